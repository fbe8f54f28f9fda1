// The functional registry as the metadata sees it: the metadata reads and writes the bindings of
// its sockets and attributes through this hook, because it lies below the functionals. The
// engine's wiring (engine_wiring.h) installs both classes over FuncManager().
#pragma once

#include "functionals/registry/func_manager.h"
#include "metadata/entities/prop_records.h"
#include "metadata/alteration/struct_alteration_hook.h"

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

// The declarations of the registry's functionals as the metadata asks for them (every
// declaration interface of struct_alteration_hook.h). The parameter marks come from the incoming
// declaration's inputs:
//   list parameter          ListParam          active parameter      ActiveLink
//   reverse sockets         ReverseAllowed     reversible parameter  ReverseAllowed
//   reverse on list chains  IterativeReverse   parameter name        Caption
// The outgoing functionals are known by their position in the outgoing list and their class
// name; a value flowing back is accepted as the outgoing declaration's ReverseAllowed says, and
// the iterative-memory mark is the declaration's IterativeMemory. Binding applicability is the
// incoming declaration's test. The source functionals' defaults are the parameter texts of a
// freshly made functional of the class.
// The chain options (ChainOption3, ChainOption4) are left to the structure (see the .cpp).
// What the declarations do not describe yet answers, through the base class, so that it
// restricts nothing: result kinds and shapes, parameter types, the outgoing functionals' point
// flags, result types, activity and direct-mode bars, pairing, always-active marks, several
// reversed sockets, interval support. The outgoing declarations' parameter modes are left at
// their initial 0 by every class, which would bar every parameter route, so the parameter needs
// answer "allowed" until the classes fill them.
// For the cache sweep: a functional is bound by being prepared with its point (TFuncEx::Prepare);
// a calculating functional is one of the TCalcIncomingFunc family, and its calculation test is
// the class's MarksSocket.
// A built class answers from its operations: the parameter types (GetParamType), shapes
// (GetParamShapes), result shape (GetResultShape) and kind support (SupportsKind) of incoming
// functionals; the result kind (GetResultKind) and type (ResultTypeFor) and the parameter modes
// (NearParamMode, FarParamMode) of outgoing ones; the value physics of source functionals. A
// class registered before its behaviour is built keeps the permissive answers.
class TFuncManagerDecls final : public TFunctionalDecls {
 public:
  explicit TFuncManagerDecls(const TFuncManager& manager) : FManager(manager) {}

  bool HasParam(const TFunctional& in, int param) const override;
  bool IsListParam(const TFunctional& in, int param) const override;
  bool AllowsReverseSockets(const TFunctional& in, int param) const override;
  bool AllowsReverseOnListChains(const TFunctional& in, int param) const override;
  bool NeedsChainOption3(const TFunctional& in, int param) const override;
  bool NeedsChainOption4(const TFunctional& in, int param) const override;
  bool IsActiveParam(const TFunctional& in, int param) const override;
  bool IsReversibleParam(const TFunctional& in, int param) const override;
  TInParamMarks InParamMarks(const TFunctional& in, int param) const override;
  bool IsApplicable(const TFunctional& functional, const TFuncPnt& point) const override;
  bool HasOutDecl(const TFunctional& out) const override;
  bool AcceptsReverse(const TFunctional* out) const override;
  std::string OutFuncKey(std::int32_t index) const override;
  std::int32_t OutFuncIndex(std::string_view key) const override;
  TOutFuncMarks OutFuncMarks(std::string_view key) const override;
  std::string EqualityOutFuncKey(bool isList) const override;
  std::string SourceFuncKey(std::int32_t index) const override;
  std::vector<std::string> SourceFuncDefaults(std::string_view key) const override;
  bool IsGenericFunctional(const TFunctional& functional) const override;
  std::unique_ptr<TFunctional> CreateDefaultOutFunc(bool isList) const override;
  void BindFunctional(TFunctional& functional, const TFuncPnt& point) const override;
  bool IsCalcFunctional(const TFunctional& in) const override;
  bool CalcTest(const TFunctional& in, const TFuncPnt& point,
                std::int16_t sourceExactness) const override;
  // Stored in the direct reference functional's grouping fields; other functionals keep none.
  void SetDirectGrouping(TFunctional& calc, const TDirectGrouping& grouping) const override;
  // Of a class with a behaviour of its own, its own answers; of a placeholder or the generic
  // base, the base ones.
  bool SupportsParamKind(const TFunctional& in, int param) const override;
  std::uint32_t ResultKindMask(const TFunctional& in, int param,
                               const TFuncPnt& point) const override;
  int ResultShape(const TFunctional& in, int param, const TFuncPnt& point) const override;
  TType* ParamAttrType(const TFunctional& in, int param, const TFuncPnt& point) const override;
  bool PointFlags(const TFunctional& out, const TFuncPnt& point,
                  std::uint32_t& flags) const override;
  bool ResultType(const TFunctional& out, const TFuncPnt& point, TType*& type) const override;
  std::uint32_t SourceKindFlags(const TFunctional& source) const override;

 private:
  const TFuncManager& FManager;

  // --- Functional lists: the declarations at their positions; a class's usage flags and its
  // exclusion test come from the declaration's prototype.
 public:
  std::int32_t InFuncDeclCount() const override;
  std::int32_t OutFuncDeclCount() const override;
  TInFuncDeclInfo InFuncDeclInfo(std::int32_t index) const override;
  TOutFuncDeclInfo OutFuncDeclInfo(std::int32_t index) const override;
  bool InFuncDeclApplicable(std::int32_t index, const TFuncPnt& point) const override;
  std::string InFuncKey(std::int32_t index) const override;
};

}  // namespace kr
