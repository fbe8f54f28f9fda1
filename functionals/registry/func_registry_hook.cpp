/*
 * Lets the metadata model work with functionals through string keys, parameter numbers and plain
 * marks. TFuncManagerRegistry converts between a functional and its stored name and texts, using
 * the binding functions. TFuncManagerDecls answers from the declarations in FManager, or asks the
 * functional itself when its class has behaviour of its own; otherwise it falls back on
 * TFunctionalDecls. Positions outside a list, and reserved ones, are filtered out before the list
 * is read, so such questions get an empty or false answer and raise nothing.
 */
#include "functionals/registry/func_registry_hook.h"

#include "functionals/registry/func_binding.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_kinds.h"
#include "functionals/inputs/in_func_direct.h"
#include "metadata/model/value_shapes.h"

namespace kr {

// An unknown name gives nil and no placeholder is made here. Old names are mapped on the way, so
// KeyOf may return another key than the one passed in: "TInFunc_AnyMultySimpleEqualWithoutUnset"
// comes back as "TInFunc_AtomBack".
std::unique_ptr<TFunctional> TFuncManagerRegistry::CreateFunctional(std::string_view key,
                                                                    std::uint8_t listKind) const {
  return CreateForStoredName(listKind, key, FManager);
}

std::string TFuncManagerRegistry::KeyOf(const TFunctional& functional) const {
  return FuncBindingOf(functional).ClassName;
}

// Counts the texts that would be stored, not the inputs of the declaration. The whole binding is
// built for each call, so a loop over the parameters rebuilds it every time.
int TFuncManagerRegistry::ParamCount(const TFunctional& functional) const {
  return static_cast<int>(FuncBindingOf(functional).ParamTexts.size());
}

std::string TFuncManagerRegistry::ParamText(const TFunctional& functional, int index) const {
  const TFuncBinding binding = FuncBindingOf(functional);
  // The lower bound needs its own test: 0 would pass the size comparison and read the element
  // before the first. With two texts, index 2 reads ParamTexts[1], while 0 and 3 give an empty
  // string, which looks the same as a parameter whose text is empty.
  if (index < 1 || static_cast<std::size_t>(index) > binding.ParamTexts.size()) return std::string();
  return binding.ParamTexts[index - 1];
}

// A functional that is not a TFuncEx has no parameter texts and is left as it is, without an
// error. A text the value cannot read does raise.
void TFuncManagerRegistry::SetParamText(TFunctional& functional, int index, std::string_view text) const {
  if (auto* func = dynamic_cast<TFuncEx*>(&functional)) SetStoredParamText(*func, index, text);
}

namespace {

// The input declaration of an incoming functional; nil for another functional, one without a
// declaration, or a parameter number outside its inputs.
const TInParam* InputOf(const TFunctional& functional, int param) {
  // Each step may end in nil: the wrong sort of functional, no declaration, or a declaration
  // without inputs. The range test then keeps GetParam within 1 to Count, so the callers below can
  // pass a number they have not checked.
  const auto* in = dynamic_cast<const TIncomingFunc*>(&functional);
  const TInFuncDecl* decl = in ? in->GetInDecl() : nullptr;
  if (!decl || !decl->Params || param < 1 || param > decl->Params->Count()) return nullptr;
  return decl->Params->GetParam(param);
}

// The declaration at a 1-based position of a registry list; nil outside the list or for a
// reserved position.
const TFuncDecl* DeclAt(const TFuncDelcList& list, std::int32_t index) {
  // The bounds are tested first because GetDecl raises beyond the end of the list. Index 0, the
  // usual "no functional", therefore gives nil as well.
  return index >= 1 && index <= list.Count() ? list.GetDecl(index) : nullptr;
}

std::string ClassKeyOf(const TFuncDecl* decl) {
  return decl && decl->FuncClass ? decl->FuncClass->ClassName() : std::string();
}

}  // namespace

namespace {

// The functional as a class of the kind with a behaviour of its own: nil for another kind, a
// placeholder or the kind's generic base.
template <typename T>
const T* Built(const TFunctional& functional) {
  // The order matters: the cast must succeed before the object can be asked whether it is a
  // placeholder. Where this gives nil, the methods below use the answer of TFunctionalDecls, since
  // a generic class knows nothing about the functional it stands for.
  const auto* func = dynamic_cast<const T*>(&functional);
  if (!func || func->IsPlaceholder() || TFuncManager::IsGenericFunctional(func)) return nullptr;
  return func;
}

// The class's answer, or the fallback when the class leaves that operation abstract.
template <typename F, typename R>
R OwnOr(F&& own, R fallback) {
  try {
    return own();
  } catch (const EKRException& e) {
    // The abstract case is recognised by the message text alone, so this string must stay
    // identical to the one raised for an abstract call. Every other error is passed on, so that a
    // real failure is not mistaken for a missing answer.
    if (e.Message != "вызов абстрактной функции") throw;
    return fallback;
  }
}

}  // namespace

bool TFuncManagerDecls::HasParam(const TFunctional& in, int param) const {
  return InputOf(in, param) != nullptr;
}

// False means either a single-value input or no such input; HasParam tells the two apart.
bool TFuncManagerDecls::IsListParam(const TFunctional& in, int param) const {
  const TInParam* input = InputOf(in, param);
  return input && input->ListParam != 0;
}

bool TFuncManagerDecls::AllowsReverseSockets(const TFunctional& in, int param) const {
  const TInParam* input = InputOf(in, param);
  return input && input->ReverseAllowed != 0;
}

bool TFuncManagerDecls::AllowsReverseOnListChains(const TFunctional& in, int param) const {
  const TInParam* input = InputOf(in, param);
  return input && input->IterativeReverse != 0;
}

// ChainOption3 (4) set lets the input take chains whose transport hops do not all carry option
// 3 (4); clear, every hop would have to carry it. The relation chains the constructor builds
// have a get hop without either option in direct mode, which that reading would refuse for the
// assignment family's input (ChainOption4 clear), so the hop options are left to the structure.
bool TFuncManagerDecls::NeedsChainOption3(const TFunctional&, int) const { return false; }

bool TFuncManagerDecls::NeedsChainOption4(const TFunctional&, int) const { return false; }

bool TFuncManagerDecls::IsActiveParam(const TFunctional& in, int param) const {
  const TInParam* input = InputOf(in, param);
  return input && input->ActiveLink != 0;
}

// Reads the same declaration field as AllowsReverseSockets, so the two answers agree for every
// functional and parameter.
bool TFuncManagerDecls::IsReversibleParam(const TFunctional& in, int param) const {
  const TInParam* input = InputOf(in, param);
  return input && input->ReverseAllowed != 0;
}

bool TFuncManagerDecls::HasOutDecl(const TFunctional& out) const {
  const auto* func = dynamic_cast<const TOutgoingFunc*>(&out);
  return func && func->GetOutDecl();
}

// Known separates an input without a caption from a parameter that is not declared, which leaves
// the marks at their defaults.
TInParamMarks TFuncManagerDecls::InParamMarks(const TFunctional& in, int param) const {
  TInParamMarks marks;
  if (const TInParam* input = InputOf(in, param)) {
    marks.Known = true;
    marks.Name = input->Caption;
  }
  return marks;
}

bool TFuncManagerDecls::IsApplicable(const TFunctional& functional, const TFuncPnt& point) const {
  const auto* in = dynamic_cast<const TIncomingFunc*>(&functional);
  const TInFuncDecl* decl = in ? in->GetInDecl() : nullptr;
  // Without a declaration there is nothing to restrict the point, so the answer is true.
  // InFuncDeclApplicable, which starts from a list position, answers false in that case.
  return !decl || decl->IsApplicable(point);
}

// Nil stands for the default equality of a single value: FuncOrDefault(0, false) gives 1, and that
// declaration decides. A functional that is not an outgoing one, or has no declaration, is not
// held back.
bool TFuncManagerDecls::AcceptsReverse(const TFunctional* out) const {
  const TOutFuncDecl* decl = nullptr;
  if (out) {
    const auto* func = dynamic_cast<const TOutgoingFunc*>(out);
    if (!func) return true;  // not described
    decl = func->GetOutDecl();
  } else {
    decl = dynamic_cast<const TOutFuncDecl*>(
        DeclAt(FManager.OutFuncDecls(), TFuncManager::FuncOrDefault(0, false)));
  }
  return !decl || decl->ReverseAllowed != 0;
}

std::string TFuncManagerDecls::OutFuncKey(std::int32_t index) const {
  return ClassKeyOf(DeclAt(FManager.OutFuncDecls(), index));
}

// Because old names are mapped, OutFuncKey of the result can differ from the key given:
// "TOutFunc_WeightByInterval" leads to "TOutFunc_IntegralWeightByInterval". An unknown key gives
// 0.
std::int32_t TFuncManagerDecls::OutFuncIndex(std::string_view key) const {
  return FManager.IndexOfClassName(key, fmkOutgoing);
}

TOutFuncMarks TFuncManagerDecls::OutFuncMarks(std::string_view key) const {
  TOutFuncMarks marks;
  // An unknown key becomes index 0, for which DeclAt gives nil, so the marks return with their
  // defaults and no separate check of the key is needed.
  const auto* decl =
      dynamic_cast<const TOutFuncDecl*>(DeclAt(FManager.OutFuncDecls(), OutFuncIndex(key)));
  if (!decl) return marks;
  marks.Known = true;
  marks.IterativeMemory = decl->IterativeMemory != 0;
  // The generic base, which stands for stored names that are not registered, leaves its modes
  // at 0; that would bar the parameter routes the stored binding had.
  const TFuncEx* prototype = decl->Prototype();
  if (prototype && Built<TOutgoingFunc>(*prototype)) {
    marks.SourceParamNeed = decl->NearParamMode;
    marks.TargetParamNeed = decl->FarParamMode;
    // The sense is reversed here: a functional that takes the whole value does not allow activity.
    marks.AllowsActivity = decl->WholeValue == 0;
  }
  return marks;
}

std::string TFuncManagerDecls::EqualityOutFuncKey(bool isList) const {
  return OutFuncKey(TFuncManager::FuncOrDefault(0, isList));
}

std::string TFuncManagerDecls::SourceFuncKey(std::int32_t index) const {
  return ClassKeyOf(DeclAt(FManager.SourceFuncDecls(), index));
}

std::vector<std::string> TFuncManagerDecls::SourceFuncDefaults(std::string_view key) const {
  if (key.empty()) return {};
  // The defaults are not recorded anywhere as texts, so a temporary functional is created and
  // asked what it would store. An unknown key gives an empty list, just as a class without
  // parameters does.
  std::unique_ptr<TFuncEx> func = FManager.CreateByClassName(fmkSource, key);
  return func ? FuncBindingOf(*func).ParamTexts : std::vector<std::string>();
}

bool TFuncManagerDecls::IsGenericFunctional(const TFunctional& functional) const {
  return TFuncManager::IsGenericFunctional(&functional);
}

// The caller owns the result, which is made from position 2 for a list and from position 1
// otherwise. The outgoing list must reach that position, or the creation raises.
std::unique_ptr<TFunctional> TFuncManagerDecls::CreateDefaultOutFunc(bool isList) const {
  return FManager.CreateFunctional(fmkOutgoing, TFuncManager::FuncOrDefault(0, isList));
}

void TFuncManagerDecls::BindFunctional(TFunctional& functional, const TFuncPnt& point) const {
  if (auto* func = dynamic_cast<TFuncEx*>(&functional)) func->Prepare(point);
}

bool TFuncManagerDecls::IsCalcFunctional(const TFunctional& in) const {
  return dynamic_cast<const TCalcIncomingFunc*>(&in) != nullptr;
}


bool TFuncManagerDecls::CalcTest(const TFunctional& in, const TFuncPnt& point,
                                 std::int16_t sourceExactness) const {
  // The signed exactness is passed on as the same 16 bits read as unsigned, so -1 arrives as
  // 65535.
  const auto* calc = Built<TCalcIncomingFunc>(in);
  return calc && calc->MarksSocket(point, point.GetParam(),
                                   static_cast<std::uint16_t>(sourceExactness));
}

// All five fields are overwritten together, so no part of an earlier grouping survives a second
// call. For a functional other than TInFunc_Direct the call does nothing.
void TFuncManagerDecls::SetDirectGrouping(TFunctional& calc,
                                          const TDirectGrouping& grouping) const {
  auto* direct = dynamic_cast<TInFunc_Direct*>(&calc);
  if (!direct) return;
  direct->GroupingListAttr = grouping.ListAttr;
  direct->GroupingElement = grouping.Element;
  direct->GroupingAttr = grouping.GroupingAttr;
  direct->GroupingPerElement = grouping.PerElement;
  direct->GroupingByPointElement = grouping.ByPointElement;
}

bool TFuncManagerDecls::SupportsParamKind(const TFunctional& in, int param) const {
  const auto* func = Built<TIncomingFunc>(in);
  return func ? func->SupportsKind(param) : TFunctionalDecls::SupportsParamKind(in, param);
}

std::uint32_t TFuncManagerDecls::ResultKindMask(const TFunctional& in, int param,
                                                const TFuncPnt& point) const {
  const auto* func = Built<TIncomingFunc>(in);
  if (!func) return TFunctionalDecls::ResultKindMask(in, param, point);
  // The fallback is an argument, so it is worked out before the class is asked, even when the
  // class then answers for itself.
  return OwnOr([&] { return std::uint32_t{func->GetParamShapes(param, point)}; },
               TFunctionalDecls::ResultKindMask(in, param, point));
}

int TFuncManagerDecls::ResultShape(const TFunctional& in, int param, const TFuncPnt& point) const {
  const auto* func = Built<TIncomingFunc>(in);
  // Unlike ResultKindMask, this call is not wrapped in OwnOr, so whatever the class raises reaches
  // the caller.
  return func ? func->GetResultShape(param) : TFunctionalDecls::ResultShape(in, param, point);
}

TType* TFuncManagerDecls::ParamAttrType(const TFunctional& in, int param,
                                        const TFuncPnt& point) const {
  const auto* func = Built<TIncomingFunc>(in);
  TType* fallback = TFunctionalDecls::ParamAttrType(in, param, point);
  // A class that leaves GetParamType abstract is treated like a placeholder and gets the fallback
  // type. A nil type returned by the class is kept as its answer and not replaced.
  return func ? OwnOr([&] { return func->GetParamType(param, point); }, fallback) : fallback;
}

bool TFuncManagerDecls::PointFlags(const TFunctional& out, const TFuncPnt& point,
                                   std::uint32_t& flags) const {
  const auto* func = Built<TOutgoingFunc>(out);
  // The class can be asked only about a point that has an attribute. Without one the base decides
  // both the flags and whether they are valid.
  if (!func || !point.GetAttr()) return TFunctionalDecls::PointFlags(out, point, flags);
  flags = func->PointFlags(point);
  return true;
}

bool TFuncManagerDecls::ResultType(const TFunctional& out, const TFuncPnt& point,
                                   TType*& type) const {
  const auto* func = Built<TOutgoingFunc>(out);
  if (!func || !point.GetAttr()) return TFunctionalDecls::ResultType(out, point, type);
  // The output is assigned even when the class has no type to offer: type is then nil and the
  // result false, so a value the caller had put there is lost.
  type = func->ResultTypeFor(point);
  return type != nullptr;
}

std::uint32_t TFuncManagerDecls::SourceKindFlags(const TFunctional& source) const {
  const auto* func = Built<TSourceFunc>(source);
  return func ? PhysValueFlags(func->GetValuePhys()) : TFunctionalDecls::SourceKindFlags(source);
}

// --- Functional lists -------------------------------------------------------------------------

std::int32_t TFuncManagerDecls::InFuncDeclCount() const { return FManager.InFuncDecls().Count(); }

std::int32_t TFuncManagerDecls::OutFuncDeclCount() const {
  return FManager.OutFuncDecls().Count();
}

TFuncCatalogue::TInFuncDeclInfo TFuncManagerDecls::InFuncDeclInfo(std::int32_t index) const {
  TInFuncDeclInfo info;
  // Known stays unset for an index outside the list and for the reserved position 78, so a caller
  // walking from 1 to InFuncDeclCount must test it before using the rest.
  const auto* decl = dynamic_cast<const TInFuncDecl*>(DeclAt(FManager.InFuncDecls(), index));
  if (!decl || !decl->FuncClass) return info;
  info.Known = true;
  info.Shapes = decl->Shapes;
  // Usage and visibility are answers of the functional object and not fields of the declaration,
  // so they are asked of the prototype; no functional has to be created for it.
  if (const TFuncEx* prototype = decl->Prototype()) {
    info.UsageFlags = prototype->GetUsageFlags();
    info.Hidden = prototype->IsHidden();
  }
  // Decided by descent from TLimitIncomingFunc, not by the spelling of the class name or the
  // position in the list.
  info.Limiting = decl->FuncClass->InheritsFrom(&TLimitIncomingFunc::ClassInfo());
  return info;
}

TFuncCatalogue::TOutFuncDeclInfo TFuncManagerDecls::OutFuncDeclInfo(std::int32_t index) const {
  TOutFuncDeclInfo info;
  // A declaration of another type is treated like an empty slot: the cast gives nil and the caller
  // receives the defaults.
  const auto* decl = dynamic_cast<const TOutFuncDecl*>(DeclAt(FManager.OutFuncDecls(), index));
  if (!decl || !decl->FuncClass) return info;
  info.Known = true;
  info.Shapes = decl->Shapes;
  info.SourceType = decl->SourceType;
  return info;
}

bool TFuncManagerDecls::InFuncDeclApplicable(std::int32_t index, const TFuncPnt& point) const {
  // A reserved or missing position is never applicable, so a list of choices built with this test
  // leaves it out by itself.
  const auto* decl = dynamic_cast<const TInFuncDecl*>(DeclAt(FManager.InFuncDecls(), index));
  return decl && decl->IsApplicable(point);
}

// The reserved position gives an empty key, for example index 78 in the full registry, as does any
// index outside the list.
std::string TFuncManagerDecls::InFuncKey(std::int32_t index) const {
  return ClassKeyOf(DeclAt(FManager.InFuncDecls(), index));
}

}  // namespace kr
