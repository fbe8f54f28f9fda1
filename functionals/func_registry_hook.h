// The functional registry as the metadata sees it: the metadata reads and writes the bindings of
// its sockets and attributes through this hook, because it lies below the functionals.
#pragma once

#include "functionals/func_manager.h"
#include "metadata/prop_records.h"
#include "metadata/struct_alteration_hook.h"

namespace kr {

class TFuncManagerRegistry final : public TFunctionalRegistry {
 public:
  explicit TFuncManagerRegistry(const TFuncManager& manager) : FManager(manager) {}

  std::unique_ptr<TFunctional> CreateFunctional(std::string_view key, std::uint8_t listKind) const override;
  std::string KeyOf(const TFunctional& functional) const override;
  int ParamCount(const TFunctional& functional) const override;
  std::string ParamText(const TFunctional& functional, int index) const override;
  void SetParamText(TFunctional& functional, int index, std::string_view text) const override;

 private:
  const TFuncManager& FManager;
};

// The declarations of the registry's functionals as the structure alteration and the cache sweep
// ask for them. The parameter marks come from the incoming declaration's inputs:
//   list parameter          ListParam          active parameter      ActiveLink
//   reverse sockets         ReverseAllowed     reversible parameter  ReverseAllowed
//   reverse on list chains  IterativeReverse
//   needs option 3 (4) on every transport hop: ChainOption3 (ChainOption4)
// What the declarations do not describe yet (result kinds and shapes, parameter types, the
// outgoing functionals' point flags and result types, direct-mode bars, pairing) answers so that
// it restricts nothing.
class TFuncManagerDecls final : public TFunctionalDecls {
 public:
  explicit TFuncManagerDecls(const TFuncManager& manager) : FManager(manager) {}

  bool HasParam(const TFunctional& in, int param) const override;
  bool IsListParam(const TFunctional& in, int param) const override;
  bool AllowsReverseSockets(const TFunctional& in, int param) const override;
  bool AllowsReverseOnListChains(const TFunctional& in, int param) const override;
  bool NeedsChainOption3(const TFunctional& in, int param) const override;
  bool NeedsChainOption4(const TFunctional& in, int param) const override;
  bool AcceptsAnyDirectOrigin(const TFunctional&, int) const override { return true; }
  bool SupportsParamKind(const TFunctional&, int) const override { return true; }
  std::uint32_t ResultKindMask(const TFunctional&, int, const TFuncPnt&) const override {
    return ~0u;
  }
  int ResultShape(const TFunctional&, int, const TFuncPnt&) const override { return 0; }
  TType* ParamAttrType(const TFunctional&, int, const TFuncPnt&) const override { return nullptr; }
  bool IsActiveParam(const TFunctional& in, int param) const override;
  bool IsReversibleParam(const TFunctional& in, int param) const override;
  bool MarksPairedParam(const TFunctional&, int) const override { return false; }
  bool HasOutDecl(const TFunctional& out) const override;
  bool AllowsActivity(const TFunctional&) const override { return true; }
  bool BarsDirectMode(const TFunctional&) const override { return false; }
  bool AllowsShape1(const TFunctional&) const override { return true; }
  bool PointFlags(const TFunctional&, const TFuncPnt&, std::uint32_t&) const override {
    return false;
  }
  bool ResultType(const TFunctional&, const TFuncPnt&, TType*&) const override { return false; }
  std::uint32_t SourceKindFlags(const TFunctional&) const override { return 0; }
  bool IsGenericFunctional(const TFunctional& functional) const override;
  std::unique_ptr<TFunctional> CreateDefaultOutFunc(bool isList) const override;

 private:
  const TFuncManager& FManager;
};

// Installs the registry and the declarations of FuncManager() for the metadata; called at start,
// before any metadata is read. Calling it again changes nothing.
void InstallFunctionalRegistry();

}  // namespace kr
