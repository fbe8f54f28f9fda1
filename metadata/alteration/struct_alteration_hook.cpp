#include "metadata/alteration/struct_alteration_hook.h"

#include <atomic>

#include "foundation/base/errors.h"
#include "metadata/model/value_physics.h"

namespace kr {

namespace {
std::atomic<const TFunctionalDecls*> gDecls{nullptr};
}  // namespace

TFunctionalDecls::~TFunctionalDecls() = default;

// The answers that restrict nothing, for what an implementation does not describe.
bool TFunctionalDecls::HasParam(const TFunctional&, int) const { return true; }
bool TFunctionalDecls::IsListParam(const TFunctional&, int) const { return false; }
bool TFunctionalDecls::AllowsReverseSockets(const TFunctional&, int) const { return true; }
bool TFunctionalDecls::AllowsReverseOnListChains(const TFunctional&, int) const { return true; }
bool TFunctionalDecls::NeedsChainOption3(const TFunctional&, int) const { return false; }
bool TFunctionalDecls::NeedsChainOption4(const TFunctional&, int) const { return false; }
bool TFunctionalDecls::AcceptsAnyDirectOrigin(const TFunctional&, int) const { return true; }
bool TFunctionalDecls::SupportsParamKind(const TFunctional&, int) const { return true; }
std::uint32_t TFunctionalDecls::ResultKindMask(const TFunctional&, int, const TFuncPnt&) const {
  return ~0u;
}
int TFunctionalDecls::ResultShape(const TFunctional&, int, const TFuncPnt&) const { return 0; }
TType* TFunctionalDecls::ParamAttrType(const TFunctional&, int, const TFuncPnt&) const {
  return nullptr;
}
bool TFunctionalDecls::IsActiveParam(const TFunctional&, int) const { return false; }
bool TFunctionalDecls::IsReversibleParam(const TFunctional&, int) const { return true; }
bool TFunctionalDecls::MarksPairedParam(const TFunctional&, int) const { return false; }
bool TFunctionalDecls::IsAlwaysActive(const TFunctional&) const { return false; }
TInParamMarks TFunctionalDecls::InParamMarks(const TFunctional&, int) const { return {}; }
bool TFunctionalDecls::IsApplicable(const TFunctional&, const TFuncPnt&) const { return true; }
bool TFunctionalDecls::AllowsSeveralReversed(const TFunctional&) const { return true; }
bool TFunctionalDecls::HasOutDecl(const TFunctional&) const { return true; }
bool TFunctionalDecls::AllowsActivity(const TFunctional&) const { return true; }
bool TFunctionalDecls::BarsDirectMode(const TFunctional&) const { return false; }
bool TFunctionalDecls::AllowsShape1(const TFunctional&) const { return true; }
bool TFunctionalDecls::PointFlags(const TFunctional&, const TFuncPnt&, std::uint32_t&) const {
  return false;
}
bool TFunctionalDecls::ResultType(const TFunctional&, const TFuncPnt&, TType*&) const {
  return false;
}
bool TFunctionalDecls::AcceptsReverse(const TFunctional*) const { return true; }
std::string TFunctionalDecls::OutFuncKey(std::int32_t) const { return {}; }
std::int32_t TFunctionalDecls::OutFuncIndex(std::string_view) const { return 0; }
TOutFuncMarks TFunctionalDecls::OutFuncMarks(std::string_view) const { return {}; }
std::string TFunctionalDecls::EqualityOutFuncKey(bool) const { return {}; }
std::uint32_t TFunctionalDecls::SourceKindFlags(const TFunctional&) const { return 0; }
std::string TFunctionalDecls::SourceFuncKey(std::int32_t) const { return {}; }
std::vector<std::string> TFunctionalDecls::SourceFuncDefaults(std::string_view) const {
  return {};
}
bool TFunctionalDecls::IsGenericFunctional(const TFunctional&) const { return false; }
bool TFunctionalDecls::DescribesParams(const TFunctional&) const { return true; }
std::unique_ptr<TFunctional> TFunctionalDecls::CreateDefaultOutFunc(bool) const { return nullptr; }
bool TFunctionalDecls::SupportsIntervals(const TDeclaration&, std::int32_t) const { return true; }
void TFunctionalDecls::BindFunctional(TFunctional&, const TFuncPnt&) const {}
bool TFunctionalDecls::IsCalcFunctional(const TFunctional&) const { return true; }
bool TFunctionalDecls::CalcTest(const TFunctional&, const TFuncPnt&, std::int16_t) const {
  return false;
}

void SetFunctionalDecls(const TFunctionalDecls* decls) { gDecls.store(decls); }

const TFunctionalDecls* FunctionalDecls() { return gDecls.load(); }

const TFunctionalDecls& RequireFunctionalDecls() {
  const TFunctionalDecls* decls = FunctionalDecls();
  if (!decls) RaiseErrorFmt("не установлена служба метаданных: %s", {"TFunctionalDecls"});
  return *decls;
}

std::string OutFuncKeyOf(std::int32_t index) {
  const TFunctionalDecls* decls = FunctionalDecls();
  return decls && index > 0 ? decls->OutFuncKey(index) : std::string();
}

std::int32_t OutFuncIndexOf(std::string_view key) {
  const TFunctionalDecls* decls = FunctionalDecls();
  return decls && !key.empty() ? decls->OutFuncIndex(key) : 0;
}

TOutFuncMarks OutFuncMarksOf(std::string_view key) {
  const TFunctionalDecls* decls = FunctionalDecls();
  return decls && !key.empty() ? decls->OutFuncMarks(key) : TOutFuncMarks{};
}

std::string EqualityOutFuncKeyOf(bool isList) {
  const TFunctionalDecls* decls = FunctionalDecls();
  return decls ? decls->EqualityOutFuncKey(isList) : std::string();
}

TInParamMarks InParamMarksOf(const TFunctional* functional, std::int32_t paramNo) {
  const TFunctionalDecls* decls = FunctionalDecls();
  return decls && functional ? decls->InParamMarks(*functional, paramNo) : TInParamMarks{};
}

bool FunctionalApplicable(const TFunctional& functional, const TFuncPnt& point) {
  const TFunctionalDecls* decls = FunctionalDecls();
  return !decls || decls->IsApplicable(functional, point);
}

bool TypeSupportsIntervals(const TDeclaration& declaration, std::int32_t idt) {
  const TFunctionalDecls* decls = FunctionalDecls();
  return !decls || decls->SupportsIntervals(declaration, idt);
}

std::uint32_t PhysValueFlags(std::uint8_t valPhys) {
  const std::uint8_t element = Phys_Get_Element(valPhys);
  std::uint32_t flags = element == 1 || element == 2 ? vfList : vfSingle;
  flags |= Phys_Get_Complex(valPhys) ? vfInterval : vfSimple;
  return flags;
}

}  // namespace kr
