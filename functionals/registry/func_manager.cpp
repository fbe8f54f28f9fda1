/*
 * Builds the incoming, outgoing and source lists of functional declarations and translates between
 * a class, its stored name and its 1-based position. A constructor first makes the three lists and
 * then registers the classes in the order given, so the place in the array becomes the position.
 * Registering makes one object of the class, asks it for its declaration and keeps that object
 * there as the prototype. Creation runs the other way: a name or class gives a position, the
 * position a declaration, and the declaration's class a new functional. That functional points
 * back at the declaration, so the manager must outlive the functionals it creates.
 */
#include "functionals/registry/func_manager.h"

#include <vector>

#include "foundation/base/errors.h"
#include "functionals/registry/func_classes.h"
#include "functionals/core/func_kinds.h"
#include "functionals/formulas/limit_text_formula.h"
#include "functionals/outputs/blob_funcs.h"
#include "functionals/outputs/out_engine_funcs.h"
#include "functionals/outputs/out_text.h"

namespace kr {

namespace {

// The registration order: a class's position is its place here (1-based). Stored bindings and
// form components hold these positions, so entries are only ever appended.
std::vector<TClass> IncomingClasses() {
  return {
      &TInFunc_AnySimpleEqualWithoutUnset::ClassInfo(),  // 1
      &TInFunc_ListOfValues::ClassInfo(),  // 2
      &TInFunc_AnySimpleEqual::ClassInfo(),  // 3
      &TInFunc_AnyMultySimpleEqualWithClearing::ClassInfo(),  // 4
      &TInFunc_NumAdditive::ClassInfo(),  // 5
      &TInFunc_NumTotalize::ClassInfo(),  // 6
      &TInFunc_NumMultiplicative::ClassInfo(),  // 7
      &TInFunc_NumDivision::ClassInfo(),  // 8
      &TInFunc_Case::ClassInfo(),  // 9
      &TInFunc_OdnoIliDrugoe::ClassInfo(),  // 10
      &TInFunc_FirstActualValue::ClassInfo(),  // 11
      &TInFunc_AtomMinimum::ClassInfo(),  // 12
      &TInFunc_AtomMaximum::ClassInfo(),  // 13
      &TInFunc_Div::ClassInfo(),  // 14
      &TInFunc_Mod::ClassInfo(),  // 15
      &TInFunc_AnyComparison::ClassInfo(),  // 16
      &TInFunc_ListIntersection::ClassInfo(),  // 17
      &TInFunc_ListUnion::ClassInfo(),  // 18
      &TInFunc_Deleted::ClassInfo(),  // 19
      &TInFunc_Direct::ClassInfo(),  // 20
      &TInFunc_AtomBack::ClassInfo(),  // 21
      &TInLimit_NumMoreEqualZero::ClassInfo(),  // 22
      &TInLimit_NumInterval::ClassInfo(),  // 23
      &TInFunc_DetalizationSimple::ClassInfo(),  // 24
      &TInFunc_DetalizationEx::ClassInfo(),  // 25
      &TInFunc_LogicNot::ClassInfo(),  // 26
      &TInFunc_LogicAND::ClassInfo(),  // 27
      &TInFunc_LogicOR::ClassInfo(),  // 28
      &TInLimit_TextFormula::ClassInfo(),  // 29
      &TInFunc_DataShift::ClassInfo(),  // 30
      &TInFunc_DataAssembly::ClassInfo(),  // 31
      &TInFunc_DataRange::ClassInfo(),  // 32
      &TInFunc_TimeShift::ClassInfo(),  // 33
      &TInFunc_TimeAssembly::ClassInfo(),  // 34
      &TInFunc_TimeRange::ClassInfo(),  // 35
      &TInFunc_EventShift::ClassInfo(),  // 36
      &TInFunc_EventAssembly::ClassInfo(),  // 37
      &TInFunc_EventRange::ClassInfo(),  // 38
      &TInFunc_AdditiveAnalytic::ClassInfo(),  // 39
      &TInFunc_ListMaxValue::ClassInfo(),  // 40
      &TInFunc_DateLoop::ClassInfo(),  // 41
      &TInFunc_Sequence::ClassInfo(),  // 42
      &TInFunc_StrConcatenation::ClassInfo(),  // 43
      &TInFunc_StrFormat::ClassInfo(),  // 44
      &TInFunc_StringReduction::ClassInfo(),  // 45
      &TInFunc_StringUnion::ClassInfo(),  // 46
      &TInFunc_StrCopy::ClassInfo(),  // 47
      &TInFunc_StrCopyByDelim::ClassInfo(),  // 48
      &TInFunc_RegExpr::ClassInfo(),  // 49
      &TInFunc_RangeAssembly::ClassInfo(),  // 50
      &TInFunc_RangeIntersection::ClassInfo(),  // 51
      &TInFunc_RangeUnion::ClassInfo(),  // 52
      &TInFunc_RangeSubtraction::ClassInfo(),  // 53
      &TInFunc_EventShiftCustom::ClassInfo(),  // 54
      &TInFunc_EventAssemblyCustom::ClassInfo(),  // 55
      &TInFunc_DateDiscreteLimitLow::ClassInfo(),  // 56
      &TInFunc_DateDiscreteLimitHigh::ClassInfo(),  // 57
      &TInFunc_TimeDiscreteLimitLow::ClassInfo(),  // 58
      &TInFunc_TimeDiscreteLimitHigh::ClassInfo(),  // 59
      &TInFunc_EventDiscreteLimitLow::ClassInfo(),  // 60
      &TInFunc_EventDiscreteLimitHigh::ClassInfo(),  // 61
      &TInFunc_RangeSubvalues::ClassInfo(),  // 62
      &TInFunc_RefAutoFill::ClassInfo(),  // 63
      &TInFunc_ListOfNonIntersectionRange::ClassInfo(),  // 64
      &TInFunc_RangeAnySubvalues::ClassInfo(),  // 65
      &TInLimit_ChangePermission::ClassInfo(),  // 66
      &TInLimit_RelativeControl::ClassInfo(),  // 67
      &TInFunc_NotSmalle::ClassInfo(),  // 68
      &TInFunc_DetalizationExActive::ClassInfo(),  // 69
      &TInFunc_DetalizationExActive2::ClassInfo(),  // 70
      &TInFunc_Blob_Make::ClassInfo(),  // 71
      &TInLimit_FixObjectModify::ClassInfo(),  // 72
      &TInFunc_IniValue::ClassInfo(),  // 73
      &TInFunc_TextFromFile::ClassInfo(),  // 74
      &TIncomingFunc::ClassInfo(),  // 75
      &TInFunc_ListChainMaker::ClassInfo(),  // 76
      &TInLimit_ListCount::ClassInfo(),  // 77
      nullptr,  // 78 reserved
      &TInFunc_CRC::ClassInfo(),  // 79
      &TInFunc_Script::ClassInfo(),  // 80
      &TInFunc_ScriptSource::ClassInfo(),  // 81
      &TInFunc_BlinkLocker::ClassInfo(),  // 82
      &TInFunc_Info::ClassInfo(),  // 83
      &TInFunc_StringAutoInc::ClassInfo(),  // 84
      &TInFunc_CurrentUserLogin::ClassInfo(),  // 85
      &TInFunc_LastModifyUser::ClassInfo(),  // 86
      &TInFunc_LastModifyEvent::ClassInfo(),  // 87
      &TInFunc_SignalEqual::ClassInfo(),  // 88
  };
}

std::vector<TClass> OutgoingClasses() {
  // One class may hold two positions. TOutFunc_IntegralWeightUntil stands at 99 and 100: creating
  // from either gives that class, while a search by class or by name stops at the first match and
  // answers 99.
  return {
      &TOutFunc_AtomEqual::ClassInfo(),  // 1
      &TOutFunc_ListEqual::ClassInfo(),  // 2
      &TOutFunc_AtomEqualContext::ClassInfo(),  // 3
      &TOutFunc_HaveData::ClassInfo(),  // 4
      &TOutFunc_NotHaveData::ClassInfo(),  // 5
      &TOutFunc_EqualWithLogicLocker::ClassInfo(),  // 6
      &TOutFunc_LogicNot::ClassInfo(),  // 7
      &TOutFunc_ListElementCount::ClassInfo(),  // 8
      &TOutFunc_NumDistribution::ClassInfo(),  // 9
      &TOutFunc_NumberEqualZero::ClassInfo(),  // 10
      &TOutFunc_ListElementCountMoreZero::ClassInfo(),  // 11
      &TOutFunc_NumberInc::ClassInfo(),  // 12
      &TOutFunc_NumberDec::ClassInfo(),  // 13
      &TOutFunc_NumberAutoInc::ClassInfo(),  // 14
      &TOutFunc_ValBySmalleKey::ClassInfo(),  // 15
      &TOutFunc_ValByEqualOrSmalleKey::ClassInfo(),  // 16
      &TOutFunc_EqualWithKeyAndLogicLocker::ClassInfo(),  // 17
      &TOutFunc_HaveDataInList::ClassInfo(),  // 18
      &TOutFunc_NotHaveDataInList::ClassInfo(),  // 19
      &TOutFunc_AtomStoredValueInitialized::ClassInfo(),  // 20
      &TOutFunc_ValBySmalleKey_LastByNil::ClassInfo(),  // 21
      &TOutFunc_ValByEqualOrSmalleKey_LastByNil::ClassInfo(),  // 22
      &TOutFunc_SelByListLast::ClassInfo(),  // 23
      &TOutFunc_SelByListFirst::ClassInfo(),  // 24
      &TOutFunc_LastListKey::ClassInfo(),  // 25
      &TOutFunc_ValByEqualKey::ClassInfo(),  // 26
      &TOutFunc_FAR::ClassInfo(),  // 27
      &TOutFunc_ListLastElement::ClassInfo(),  // 28
      &TOutFunc_ListFirstElement::ClassInfo(),  // 29
      &TOutFunc_Recalc::ClassInfo(),  // 30
      &TOutFunc_RangeLen::ClassInfo(),  // 31
      &TOutFunc_RangeFirstVal::ClassInfo(),  // 32
      &TOutFunc_RangeSecondVal::ClassInfo(),  // 33
      &TOutFunc_DataMonthFirstDate::ClassInfo(),  // 34
      &TOutFunc_DataMonthLastDate::ClassInfo(),  // 35
      &TOutFunc_DataYearFirstDate::ClassInfo(),  // 36
      &TOutFunc_DataYearLastDate::ClassInfo(),  // 37
      &TOutFunc_InterleavingSignum::ClassInfo(),  // 38
      &TOutFunc_InterleavingOnlyComing::ClassInfo(),  // 39
      &TOutFunc_InterleavingOnlyExpense::ClassInfo(),  // 40
      &TOutFunc_ValBySmalleKeyMonth::ClassInfo(),  // 41
      &TOutFunc_ValBySmalleEqualKeyMonth::ClassInfo(),  // 42
      &TOutFunc_ValBySmalleKeyYear::ClassInfo(),  // 43
      &TOutFunc_ValBySmalleEqualKeyYear::ClassInfo(),  // 44
      &TOutFunc_AdditiveAnalytic::ClassInfo(),  // 45
      &TOutFunc_DataMonth::ClassInfo(),  // 46
      &TOutFunc_DataYear::ClassInfo(),  // 47
      &TOutFunc_DataDay::ClassInfo(),  // 48
      &TOutFunc_ObjHierTopVal::ClassInfo(),  // 49
      &TOutFunc_StrTemplate::ClassInfo(),  // 50
      &TOutFunc_NumInWords::ClassInfo(),  // 51
      &TOutFunc_NumInWordsValuta::ClassInfo(),  // 52
      &TOutFunc_DateInWords::ClassInfo(),  // 53
      &TOutFunc_DateInWordsGenitive::ClassInfo(),  // 54
      &TSessionNumInc::ClassInfo(),  // 55
      &TSessionNumIncRelative::ClassInfo(),  // 56
      &TOutFunc_ListElementPosByKey::ClassInfo(),  // 57
      &TOutFunc_ListElementPosByMoreEqualKey::ClassInfo(),  // 58
      &TOutFunc_ListElementPosByMoreKey::ClassInfo(),  // 59
      &TSessionNumIncInWords::ClassInfo(),  // 60
      &TOutFunc_EventDate::ClassInfo(),  // 61
      &TOutFunc_TimeHour::ClassInfo(),  // 62
      &TOutFunc_TimeMinute::ClassInfo(),  // 63
      &TOutFunc_TimeSecond::ClassInfo(),  // 64
      &TOutFunc_TimeIsAfterNoon::ClassInfo(),  // 65
      &TOutFunc_FirtsListKey::ClassInfo(),  // 66
      &TOutFunc_BlobCaption::ClassInfo(),  // 67
      &TOutFunc_BlobLastVersionValue::ClassInfo(),  // 68
      &TOutFunc_EventTime::ClassInfo(),  // 69
      &TListOutFunc_EqualWithLogicLocker::ClassInfo(),  // 70
      &TOutFunc_AtomEqualByElem::ClassInfo(),  // 71
      &TOutFunc_StrPadegFIOGenitive::ClassInfo(),  // 72
      &TOutFunc_StrPadegFIODative::ClassInfo(),  // 73
      &TOutFunc_StrPadegFIOAblative::ClassInfo(),  // 74
      &TOutFunc_StrFIOGetSex::ClassInfo(),  // 75
      &TOutFunc_StrUpperCase::ClassInfo(),  // 76
      &TOutFunc_StrLowerCase::ClassInfo(),  // 77
      &TOutFunc_NumberAutoInc2::ClassInfo(),  // 78
      &TOutFunc_StrPadegFIOAccusative::ClassInfo(),  // 79
      &TOutgoingFunc::ClassInfo(),  // 80
      &TOutFunc_IntegralWeightByInterval::ClassInfo(),  // 81
      &TOutFunc_IntegralGetSecondDate::ClassInfo(),  // 82
      &TOutFunc_ToStr::ClassInfo(),  // 83
      &TOutFunc_OdnoIliDrugoe::ClassInfo(),  // 84
      &TOutFunc_RangesIntersection::ClassInfo(),  // 85
      &TOutFunc_RangesUnion::ClassInfo(),  // 86
      &TOutFunc_RangesSubtraction::ClassInfo(),  // 87
      &TOutFunc_RangesMake1::ClassInfo(),  // 88
      &TOutFunc_RangesMake2::ClassInfo(),  // 89
      &TOutFunc_RangesMake3::ClassInfo(),  // 90
      &TOutFunc_RangesOffset::ClassInfo(),  // 91
      &TOutFunc_StrFileNameWOExt::ClassInfo(),  // 92
      &TOutFunc_StrFileNameExt::ClassInfo(),  // 93
      &TOutFunc_RangesChangeV1::ClassInfo(),  // 94
      &TOutFunc_RangesChangeV2::ClassInfo(),  // 95
      &TOutFunc_RangesChangeLen::ClassInfo(),  // 96
      &TOutFunc_RangesChangeAddLen::ClassInfo(),  // 97
      &TOutFunc_IntegralWeightByDates::ClassInfo(),  // 98
      &TOutFunc_IntegralWeightUntil::ClassInfo(),  // 99
      &TOutFunc_IntegralWeightUntil::ClassInfo(),  // 100
      &TOutFunc_IntegralGetSecondDate2::ClassInfo(),  // 101
      &TOutFunc_IntegralGetDays::ClassInfo(),  // 102
      &TOutFunc_ArrayGetValByIndex::ClassInfo(),  // 103
      &TOutFunc_DataKvartal::ClassInfo(),  // 104
      &TOutFunc_ListElementMax::ClassInfo(),  // 105
      &TOutFunc_ListElementMin::ClassInfo(),  // 106
      &TOutFunc_StrAnsiToUtf8::ClassInfo(),  // 107
      &TOutFunc_StrUtf8ToAnsi::ClassInfo(),  // 108
      &TOutFunc_ToSortingStr::ClassInfo(),  // 109
  };
}

std::vector<TClass> SourceClasses() {
  // The generic base TSourceFunc needs its entry at 5, because CreateGenericFunctional finds it by
  // searching this list. The incoming and outgoing lists carry their bases for the same reason, at
  // 75 and 80.
  return {
      &TAtomConstSourceFunc::ClassInfo(),  // 1
      &TAttrIDASourceFunc::ClassInfo(),  // 2
      &TSourceFunc_CurrentUserAddr::ClassInfo(),  // 3
      &TSourceFunc_SuperObjectAddr::ClassInfo(),  // 4
      &TSourceFunc::ClassInfo(),  // 5
  };
}

// Serves two purposes that must agree: the ancestor Register demands of a class of this kind, and
// the class from which a placeholder of the kind is made.
TClass GenericClassOfKind(int kind) {
  switch (kind) {
    case fmkIncoming: return &TIncomingFunc::ClassInfo();
    case fmkOutgoing: return &TOutgoingFunc::ClassInfo();
    case fmkSource: return &TSourceFunc::ClassInfo();
    default: return RaiseCaseOutOfRange("AKind");
  }
}

}  // namespace

// The lists must exist before the first Register call, because DeclList looks them up by number.
// The loop also relies on the kind constants being consecutive from 0, so that kind k ends up as
// item k + 1.
TFuncManager::TFuncManager() {
  for (int kind = fmkIncoming; kind <= fmkSource; ++kind) {
    FLists.Add(new TFuncDelcList());
  }
  for (TClass c : IncomingClasses()) Register(fmkIncoming, c);
  for (TClass c : OutgoingClasses()) Register(fmkOutgoing, c);
  for (TClass c : SourceClasses()) Register(fmkSource, c);
}

// Nothing is added to the classes passed in. A registry made this way can create placeholders of a
// kind only if that kind's generic base is among them, and the fixed positions such as ofListEqual
// mean whatever class the caller put there.
TFuncManager::TFuncManager(std::initializer_list<TClass> incoming,
                           std::initializer_list<TClass> outgoing,
                           std::initializer_list<TClass> source) {
  for (int kind = fmkIncoming; kind <= fmkSource; ++kind) {
    FLists.Add(new TFuncDelcList());
  }
  for (TClass c : incoming) Register(fmkIncoming, c);
  for (TClass c : outgoing) Register(fmkOutgoing, c);
  for (TClass c : source) Register(fmkSource, c);
}

TFuncManager::~TFuncManager() = default;

// Appends one slot to the kind's list. The slot is added for a null class too, so the positions of
// the classes after it stay as listed.
void TFuncManager::Register(int kind, TClass funcClass) {
  TFuncDelcList& list = DeclList(kind);
  if (!funcClass) {
    list.Add(nullptr);
    return;
  }
  // The class must be of the list's kind: its declaration record is the kind's.
  if (!funcClass->InheritsFrom(GenericClassOfKind(kind))) RaiseInvalidCast();
  // The declaration is obtained from an object, since CreateDecl is called on the instance and the
  // class decides what it returns. It has to be called before the move, which leaves the local
  // pointer empty.
  std::unique_ptr<TFuncEx> prototype = funcClass->CreateAs<TFuncEx>();
  std::unique_ptr<TFuncDecl> decl = prototype->CreateDecl();
  decl->SetPrototype(std::move(prototype));
  list.Add(std::move(decl));
}

// Kind numbers start at 0 and list items at 1, hence kind + 1: outgoing, kind 1, is item 2. The
// static_cast holds because the constructors put nothing but TFuncDelcList objects into FLists.
// The range test comes first so that a bad kind raises its own error, not an index error of the
// list.
TFuncDelcList& TFuncManager::DeclList(int kind) const {
  if (kind < fmkIncoming || kind > fmkSource) RaiseCaseOutOfRangeProc("AKind");
  return *static_cast<TFuncDelcList*>(FLists.GetItem(kind + 1));
}

// Compares class records by address, so a descendant of a registered class is not found. Positions
// start at 1, which leaves 0 free to mean absent. Reserved slots give a null declaration and are
// passed over.
int TFuncManager::IndexOfClass(TClass funcClass, int kind) const {
  if (!funcClass) return 0;
  const TFuncDelcList& list = DeclList(kind);
  for (int n = 1; n <= list.Count(); ++n) {
    const TFuncDecl* decl = list.GetDecl(n);
    if (decl && decl->FuncClass == funcClass) return n;
  }
  return 0;
}

// Old names are replaced before the search and whatever the kind is. In the full registry
// "TOutFunc_GetDateByWeight" becomes "TOutFunc_IntegralGetSecondDate" and gives 82 for the
// outgoing kind, but 0 for the incoming kind, where no class has that name.
int TFuncManager::IndexOfClassName(std::string_view name, int kind) const {
  if (name == "TOutFunc_WeightByInterval") {
    name = "TOutFunc_IntegralWeightByInterval";
  } else if (name == "TOutFunc_GetDateByWeight") {
    name = "TOutFunc_IntegralGetSecondDate";
  }
  // A missing name is the same as no functional, so it ends here without touching the list; an
  // invalid kind is therefore not reported for an empty name.
  if (name.empty()) return 0;
  const TFuncDelcList& list = DeclList(kind);
  for (int n = 1; n <= list.Count(); ++n) {
    const TFuncDecl* decl = list.GetDecl(n);
    if (decl && decl->FuncClass && decl->FuncClass->ClassName() == name) return n;
  }
  return 0;
}

// The answer does not say which list matched. In the full registry 5 is the result for
// TInFunc_NumAdditive, TOutFunc_NotHaveData and TSourceFunc alike, so a caller that needs the kind
// must ask IndexOfClass for each kind.
int TFuncManager::IndexOfClassAnyKind(TClass funcClass) const {
  for (int kind = fmkIncoming; kind <= fmkSource; ++kind) {
    if (int position = IndexOfClass(funcClass, kind)) return position;
  }
  return 0;
}

// Makes a fresh object from the declaration's class; the prototype is not copied, so changes to
// one functional do not reach another. The caller owns the result.
std::unique_ptr<TFuncEx> TFuncManager::CreateFunctional(int kind, int position) const {
  // Must come before the list is consulted: 0 means no functional and is not an item number. It
  // also means that position 0 gives nil even for an invalid kind.
  if (position == 0) return nullptr;
  const TFuncDecl* decl = DeclList(kind).GetDecl(position);
  if (!decl || !decl->FuncClass) return nullptr;
  std::unique_ptr<TFuncEx> functional = decl->FuncClass->CreateAs<TFuncEx>();
  // AfterConstruction is called by hand once the object is complete, and before Decl is assigned
  // below. A class that overrides it should not count on the declaration being set at that moment.
  functional->AfterConstruction();
  functional->Decl = decl;
  return functional;
}

// No check is needed between the two calls, because an unknown name gives position 0 and position
// 0 gives nil.
std::unique_ptr<TFuncEx> TFuncManager::CreateByClassName(int kind, std::string_view name) const {
  return CreateFunctional(kind, IndexOfClassName(name, kind));
}

// The generic class is searched for instead of using a fixed position, so this also works in a
// registry built from other lists. In the full one the search gives 75, 80 or 5 by kind.
std::unique_ptr<TFuncEx> TFuncManager::CreateGenericFunctional(std::string_view name,
                                                               int kind) const {
  std::unique_ptr<TFuncEx> functional =
      CreateFunctional(kind, IndexOfClass(GenericClassOfKind(kind), kind));
  // A registry without the generic class of the kind cannot keep an unknown binding.
  if (!functional) RaiseAlgorithmErrorProc("нет базового функционала вида");
  // The name is kept exactly as passed, without the replacement of old names that IndexOfClassName
  // does. This is the name stored again for the binding, so an unknown class keeps its name
  // through a load and a save.
  functional->KeptClassName = name;
  return functional;
}

// The context matters for single values only: (false, true) gives 3 and (false, false) gives 1,
// while a list gives 2 with or without context.
int TFuncManager::EqualityFunc(bool isList, bool withContext) {
  if (isList) return ofListEqual;
  return withContext ? ofAtomEqualContext : ofAtomEqual;
}

// Turns the stored "no functional" into the equality it stands for: (0, true) gives 2 and (0,
// false) gives 1. Any other position passes through unchanged, so (12, true) stays 12.
int TFuncManager::FuncOrDefault(int position, bool isList) {
  return position != 0 ? position : EqualityFunc(isList, false);
}

// Position 0 is answered with false although FuncOrDefault resolves it to an equality. A caller
// for whom an unset functional counts as equality has to resolve it first. Equality with context,
// position 3, is not included either.
bool TFuncManager::IsEqualityFunc(int position) {
  return position == ofAtomEqual || position == ofListEqual;
}

// Goes by position numbers alone, so it is meaningful for outgoing positions of a registry that
// begins like OutgoingClasses. ofAtomEqualContext is left out on purpose of the list: position 3
// gives false.
bool TFuncManager::IsBuiltinOutFunc(int position) {
  switch (position) {
    case 0:
    case ofAtomEqual:
    case ofListEqual:
    case ofHaveData:
    case ofNotHaveData:
    case ofEqualWithLogicLocker:
    case ofLogicNot:
      return true;
    default:
      return false;
  }
}

// There is no constant for this position, so it is searched for on every call. The full registry
// gives 17; one without the class gives 0, which elsewhere reads as no functional.
int TFuncManager::KeyLockerEqualityFunc() const {
  return IndexOfClass(&TOutFunc_EqualWithKeyAndLogicLocker::ClassInfo(), fmkOutgoing);
}

// The cast gives nil when the slot is reserved or its declaration is not an incoming one. The list
// must reach the default position, 1 for a single value or 2 for a list, or GetDecl raises an
// index error.
const TInFuncDecl* TFuncManager::DefaultInFuncDecl(bool isList) const {
  return dynamic_cast<const TInFuncDecl*>(InFuncDecls().GetDecl(DefaultInFunc(isList)));
}

// The full registry gives 19. A registry without the class gives 0, so compare a binding's
// position with this result only after ruling out 0, or unset bindings would match.
int TFuncManager::DeletedFuncIndex() const {
  return IndexOfClass(&TInFunc_Deleted::ClassInfo(), fmkIncoming);
}

// Judges the class and not a position, so it needs no registry and accepts descendants. Nil and a
// functional that is not a TFuncEx give false, since the cast fails for both.
bool TFuncManager::IsAssignmentFunc(const TFunctional* functional) {
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  if (!func) return false;
  const TClassInfo& c = func->ClassType();
  return c.InheritsFrom(&TInFunc_AnySimpleEqual::ClassInfo()) ||
         c.InheritsFrom(&TInFunc_AnyMultySimpleEqualWithClearing::ClassInfo()) ||
         c.InheritsFrom(&TInFunc_AnySimpleEqualWithoutUnset::ClassInfo()) ||
         c.InheritsFrom(&TInFunc_ListOfValues::ClassInfo());
}

// Compares addresses, because every functional class descends from one of these three bases and a
// test by inheritance would accept them all.
bool TFuncManager::IsGenericClass(TClass funcClass) {
  return funcClass == &TIncomingFunc::ClassInfo() || funcClass == &TOutgoingFunc::ClassInfo() ||
         funcClass == &TSourceFunc::ClassInfo();
}

// Placeholders answer true here, as CreateGenericFunctional makes them from exactly these classes.
// Nil gives false.
bool TFuncManager::IsGenericFunctional(const TFunctional* functional) {
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  return func && IsGenericClass(&func->ClassType());
}

// The local static is built by the first caller, and C++ makes other threads wait until it is
// done. Building it constructs an object of each registered class, so neither their constructors
// nor CreateDecl may call FuncManager(): that would re-enter the unfinished initialisation, which
// is undefined behaviour.
TFuncManager& FuncManager() {
  static TFuncManager manager;
  return manager;
}

}  // namespace kr
