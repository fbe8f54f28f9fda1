// A fake of the functional declarations for the alteration and cache tests: every answer is a
// field the test sets; installed for the life of the object.
#pragma once

#include <memory>
#include <set>

#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata_services_scope.h"

namespace kr::test {

// The functional layer's marks, as plain as they come: nothing always active, no outgoing
// functional known, and every parameter takes any number of sources over any chain, so the
// structure alone decides which source may be active, as it does when no declarations are known.
class TPlainMarks : public TFunctionalDecls {
 public:
  bool IsListParam(const TFunctional&, int) const override { return true; }
  bool IsAlwaysActive(const TFunctional&) const override { return false; }
  bool IsActiveParam(const TFunctional&, int) const override { return false; }
  std::int32_t OutFuncIndex(std::string_view) const override { return 0; }
};

class TFakeOutFunc : public TFunctionalClass<TFakeOutFunc> {
 public:
  bool List = false;
};

class TFakeDecls : public TFunctionalDecls {
 public:
  bool Param = true;
  bool ListParam = false;
  bool Reverse = true;
  bool ReverseOnList = true;
  bool Option3 = false;
  bool Option4 = false;
  bool AnyDirectOrigin = true;
  bool ParamKind = true;
  std::uint32_t Mask = ~0u;
  int Shape = 0;
  TType* ParamType = nullptr;
  bool ActiveParam = false;
  bool Reversible = false;
  std::set<int> Paired;
  bool OutDecl = true;
  bool Activity = true;
  bool BarsDirect = false;
  bool Shape1 = true;
  bool HasPointFlags = false;
  std::uint32_t OutPointFlags = 0;
  TType* OutResultType = nullptr;
  std::uint32_t SourceFlags = 0;
  mutable int DefaultsMade = 0;

  bool HasParam(const TFunctional&, int) const override { return Param; }
  bool IsListParam(const TFunctional&, int) const override { return ListParam; }
  bool AllowsReverseSockets(const TFunctional&, int) const override { return Reverse; }
  bool AllowsReverseOnListChains(const TFunctional&, int) const override { return ReverseOnList; }
  bool NeedsChainOption3(const TFunctional&, int) const override { return Option3; }
  bool NeedsChainOption4(const TFunctional&, int) const override { return Option4; }
  bool AcceptsAnyDirectOrigin(const TFunctional&, int) const override { return AnyDirectOrigin; }
  bool SupportsParamKind(const TFunctional&, int) const override { return ParamKind; }
  std::uint32_t ResultKindMask(const TFunctional&, int, const TFuncPnt&) const override {
    return Mask;
  }
  int ResultShape(const TFunctional&, int, const TFuncPnt&) const override { return Shape; }
  TType* ParamAttrType(const TFunctional&, int, const TFuncPnt&) const override {
    return ParamType;
  }
  bool IsActiveParam(const TFunctional&, int) const override { return ActiveParam; }
  bool IsReversibleParam(const TFunctional&, int) const override { return Reversible; }
  bool MarksPairedParam(const TFunctional&, int param) const override {
    return Paired.count(param) != 0;
  }
  bool HasOutDecl(const TFunctional&) const override { return OutDecl; }
  bool AllowsActivity(const TFunctional&) const override { return Activity; }
  bool BarsDirectMode(const TFunctional&) const override { return BarsDirect; }
  bool AllowsShape1(const TFunctional&) const override { return Shape1; }
  bool PointFlags(const TFunctional&, const TFuncPnt&, std::uint32_t& flags) const override {
    flags = OutPointFlags;
    return HasPointFlags;
  }
  bool ResultType(const TFunctional&, const TFuncPnt&, TType*& type) const override {
    type = OutResultType;
    return OutResultType != nullptr;
  }
  std::uint32_t SourceKindFlags(const TFunctional&) const override { return SourceFlags; }
  bool IsGenericFunctional(const TFunctional&) const override { return false; }
  std::unique_ptr<TFunctional> CreateDefaultOutFunc(bool isList) const override {
    ++DefaultsMade;
    auto func = std::make_unique<TFakeOutFunc>();
    func->List = isList;
    return func;
  }

 private:
  plat::TScopedEngineServices FInstalled{WithFunctionalDecls(this)};
};

}  // namespace kr::test
