/*
 * Holds the fallback answers for questions about functionals and the lookup that chooses between
 * them and an installed implementation. A call goes through an accessor, which reads the matching
 * pointer in the shared metadata services and returns either that object or a base instance.
 * Virtual dispatch then lets an implementation override some answers and inherit the others. The
 * Require accessors do the same lookup but raise first when nothing at all is installed. The free
 * functions at the end also screen out empty keys, indexes below 1 or a nil functional before they
 * ask.
 */
#include "metadata/alteration/struct_alteration_hook.h"

#include "foundation/base/errors.h"

namespace kr {

TIncomingDecls::~TIncomingDecls() = default;
TOutgoingDecls::~TOutgoingDecls() = default;
TSourceDecls::~TSourceDecls() = default;
TFuncCatalogue::~TFuncCatalogue() = default;
TFuncBinder::~TFuncBinder() = default;

// The answers that restrict nothing, for what an implementation does not describe.
bool TIncomingDecls::HasParam(const TFunctional&, int) const { return true; }
bool TIncomingDecls::IsListParam(const TFunctional&, int) const { return false; }
bool TIncomingDecls::AllowsReverseSockets(const TFunctional&, int) const { return true; }
bool TIncomingDecls::AllowsReverseOnListChains(const TFunctional&, int) const { return true; }
bool TIncomingDecls::NeedsChainOption3(const TFunctional&, int) const { return false; }
bool TIncomingDecls::NeedsChainOption4(const TFunctional&, int) const { return false; }
bool TIncomingDecls::AcceptsAnyDirectOrigin(const TFunctional&, int) const { return true; }
bool TIncomingDecls::SupportsParamKind(const TFunctional&, int) const { return true; }
// All 32 bits are set, so masking a source's flags with this answer leaves them unchanged; a 0
// here would match no flag at all.
std::uint32_t TIncomingDecls::ResultKindMask(const TFunctional&, int, const TFuncPnt&) const {
  return ~0u;
}
int TIncomingDecls::ResultShape(const TFunctional&, int, const TFuncPnt&) const { return 0; }
TType* TIncomingDecls::ParamAttrType(const TFunctional&, int, const TFuncPnt&) const {
  return nullptr;
}
bool TIncomingDecls::IsActiveParam(const TFunctional&, int) const { return false; }
bool TIncomingDecls::IsReversibleParam(const TFunctional&, int) const { return true; }
bool TIncomingDecls::MarksPairedParam(const TFunctional&, int) const { return false; }
bool TIncomingDecls::IsAlwaysActive(const TFunctional&) const { return false; }
// The empty braces still apply the member initializers: Known is false, but both activity permits
// are true.
TInParamMarks TIncomingDecls::InParamMarks(const TFunctional&, int) const { return {}; }
bool TFuncBinder::IsApplicable(const TFunctional&, const TFuncPnt&) const { return true; }
bool TIncomingDecls::AllowsSeveralReversed(const TFunctional&) const { return true; }
bool TOutgoingDecls::HasOutDecl(const TFunctional&) const { return true; }
bool TOutgoingDecls::AllowsActivity(const TFunctional&) const { return true; }
bool TOutgoingDecls::BarsDirectMode(const TFunctional&) const { return false; }
bool TOutgoingDecls::AllowsShape1(const TFunctional&) const { return true; }
// The flags argument is left unwritten, so a caller may read it after a false answer only if it
// set the value itself.
bool TOutgoingDecls::PointFlags(const TFunctional&, const TFuncPnt&, std::uint32_t&) const {
  return false;
}
bool TOutgoingDecls::ResultType(const TFunctional&, const TFuncPnt&, TType*&) const {
  return false;
}
bool TOutgoingDecls::AcceptsReverse(const TFunctional*) const { return true; }
std::string TOutgoingDecls::OutFuncKey(std::int32_t) const { return {}; }
// 0 can stand for an unknown key because valid indexes start at 1.
std::int32_t TOutgoingDecls::OutFuncIndex(std::string_view) const { return 0; }
TOutFuncMarks TOutgoingDecls::OutFuncMarks(std::string_view) const { return {}; }
std::string TOutgoingDecls::EqualityOutFuncKey(bool) const { return {}; }
std::uint32_t TSourceDecls::SourceKindFlags(const TFunctional&) const { return 0; }
std::string TSourceDecls::SourceFuncKey(std::int32_t) const { return {}; }
std::vector<std::string> TSourceDecls::SourceFuncDefaults(std::string_view) const {
  return {};
}
bool TFuncCatalogue::IsGenericFunctional(const TFunctional&) const { return false; }
// The result may be nil, so the caller has to test it before use; a non-nil one belongs to the
// caller.
std::unique_ptr<TFunctional> TFuncCatalogue::CreateDefaultOutFunc(bool) const { return nullptr; }
bool TFuncCatalogue::SupportsIntervals(const TDeclaration&, std::int32_t) const { return true; }
void TFuncBinder::BindFunctional(TFunctional&, const TFuncPnt&) const {}
bool TFuncBinder::IsCalcFunctional(const TFunctional&) const { return true; }
bool TFuncBinder::CalcTest(const TFunctional&, const TFuncPnt&, std::int16_t) const {
  return false;
}
void TFuncBinder::SetDirectGrouping(TFunctional&, const TDirectGrouping&) const {}

// Each assignment converts the one pointer to a different base class. A nil argument stays nil in
// all five, which uninstalls everything, including an interface that was installed on its own.
// Nothing here takes ownership, so the object must outlive its installation.
void TMetadataServices::SetFunctionalDecls(const TFunctionalDecls* decls) {
  IncomingDecls = decls;
  OutgoingDecls = decls;
  SourceDecls = decls;
  FuncCatalogue = decls;
  FuncBinder = decls;
}

// One pointer is enough. With only FuncBinder set this is true, and IncomingDecls() then still
// answers from its base.
bool HasFunctionalDecls() {
  const TMetadataServices& services = MetadataServices();
  return services.IncomingDecls || services.OutgoingDecls || services.SourceDecls ||
         services.FuncCatalogue || services.FuncBinder;
}

namespace {

// The installed interface, or its base, whose answers restrict nothing.
template <class TDecls>
const TDecls& InstalledOrBase(const TDecls* installed) {
  // Each interface type gets its own instance, built on first use and kept until the program ends,
  // so the returned reference does not dangle. The bases hold no state, so sharing one instance
  // among callers is harmless.
  static const TDecls base;
  return installed ? *installed : base;
}

// Tests for any interface, not for the one the caller wants: with only SourceDecls installed,
// RequireFuncBinder() passes and returns the base binder.
void RequireDecls() {
  if (!HasFunctionalDecls()) {
    RaiseErrorFmt("не установлена служба метаданных: %s", {"TFunctionalDecls"});
  }
}

}  // namespace

// The pointer is read anew on every call, so a later installation takes effect at the next call,
// while a reference kept from before does not follow it.
const TIncomingDecls& IncomingDecls() {
  return InstalledOrBase(MetadataServices().IncomingDecls);
}
const TOutgoingDecls& OutgoingDecls() {
  return InstalledOrBase(MetadataServices().OutgoingDecls);
}
const TSourceDecls& SourceDecls() { return InstalledOrBase(MetadataServices().SourceDecls); }
const TFuncCatalogue& FuncCatalogue() {
  return InstalledOrBase(MetadataServices().FuncCatalogue);
}
const TFuncBinder& FuncBinder() { return InstalledOrBase(MetadataServices().FuncBinder); }

const TIncomingDecls& RequireIncomingDecls() {
  RequireDecls();
  return IncomingDecls();
}
const TOutgoingDecls& RequireOutgoingDecls() {
  RequireDecls();
  return OutgoingDecls();
}
const TSourceDecls& RequireSourceDecls() {
  RequireDecls();
  return SourceDecls();
}
const TFuncCatalogue& RequireFuncCatalogue() {
  RequireDecls();
  return FuncCatalogue();
}
const TFuncBinder& RequireFuncBinder() {
  RequireDecls();
  return FuncBinder();
}

// An index of 0 or below gives an empty key without reaching the implementation, which therefore
// sees only positive indexes from here. An index past the end of the list is still passed on.
std::string OutFuncKeyOf(std::int32_t index) {
  return HasFunctionalDecls() && index > 0 ? OutgoingDecls().OutFuncKey(index) : std::string();
}

// Mirrors OutFuncKeyOf for the absent case: index 0 gives an empty key, and an empty key gives 0
// again.
std::int32_t OutFuncIndexOf(std::string_view key) {
  return HasFunctionalDecls() && !key.empty() ? OutgoingDecls().OutFuncIndex(key) : 0;
}

TOutFuncMarks OutFuncMarksOf(std::string_view key) {
  return HasFunctionalDecls() && !key.empty() ? OutgoingDecls().OutFuncMarks(key)
                                              : TOutFuncMarks{};
}

std::string EqualityOutFuncKeyOf(bool isList) {
  return HasFunctionalDecls() ? OutgoingDecls().EqualityOutFuncKey(isList) : std::string();
}

// The nil test has to stay ahead of the dereference. The parameter number is passed on unchecked.
TInParamMarks InParamMarksOf(const TFunctional* functional, std::int32_t paramNo) {
  return HasFunctionalDecls() && functional ? IncomingDecls().InParamMarks(*functional, paramNo)
                                            : TInParamMarks{};
}

bool FunctionalApplicable(const TFunctional& functional, const TFuncPnt& point) {
  return !HasFunctionalDecls() || FuncBinder().IsApplicable(functional, point);
}

bool TypeSupportsIntervals(const TDeclaration& declaration, std::int32_t idt) {
  return !HasFunctionalDecls() || FuncCatalogue().SupportsIntervals(declaration, idt);
}

}  // namespace kr
