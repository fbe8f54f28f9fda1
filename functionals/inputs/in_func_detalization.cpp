/*
 * Turns every usable object address of a source list into a new detail object, whose back
 * reference is set to the owning object and whose auto-fill attribute, if there is one, receives
 * the source address. The handlers differ in where they take the source from and all end in
 * RunDetalization, which asks the class for the auto-fill attribute, the type attribute and the
 * sorted list. The first generation reads its source at input 1 and can postpone the work to late
 * transactions. The second reads it at input 2 and leaves input 1 to its base class.
 * RunDetalization never writes the list itself; details join it through their back references.
 */
#include "functionals/inputs/in_func_detalization.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "data/actions/action_lists.h"
#include "data/values/atom_paths.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/values/list_values.h"
#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"

namespace kr {

// The log is built on the first call, so its use does not depend on the order in which static
// objects of different files are initialised.
const TSysLog& InFuncDetalizationLog() {
  static const TSysLog log("omInFuncDetalization");
  return log;
}

namespace {

// Standard types the inputs ask for.
constexpr int kLogicType = 4;
constexpr int kNumericTypes = 14;
constexpr int kClassRoot = 29;
constexpr int kStandardClass = 31;

constexpr std::uint8_t kSimpleLists = 152;
constexpr std::uint8_t kSingleSimple = 168;

constexpr unsigned kSourceFlags = ipSeveral | ipChain3 | ipLink;
constexpr unsigned kMemberFlags = ipChain3 | ipChain4 | ipLink;

constexpr const char* kSortedCaption = "Список, сортированный по адресу объекта";
constexpr const char* kLateCaption = "Позднее создание объектов(false)";
constexpr const char* kExHint =
    "Создание списка объектов по исходному списку с указанием атрибута заполнения";

// Call this after the base FillDecl, because it replaces the type and shapes set there.
void SetFamilyDecl(TInFuncDecl& decl) {
  decl.FixedType = kClassRoot;
  decl.Shapes = kSimpleLists;
}

void SetTexts(TInFuncDecl& decl, std::string_view caption, std::string_view hint) {
  decl.Caption = caption;
  decl.Hint = hint;
}

// The fillers up to four inputs and the threshold at 5 of the first generation; each member adds
// them after its own inputs.
void FinishFirstGeneration(TInFuncDecl& decl) {
  while (decl.Params->Count() < 4) AddInput(*decl.Params, "<empty>", "<empty>", kMemberFlags);
  // The fillers keep this input at number 5, where RunDetalization reads it: the simple member
  // arrives with two inputs and gets two fillers, the extended one arrives with three and gets
  // one.
  AddInput(*decl.Params, kLateCaption, "Для огромных транзакций", kMemberFlags);
}

// The extended members' inputs: the auto-fill attribute at first, the attribute that gives the
// created type at first + 1. Both ask for a class attribute; the first a single one.
void AddExtendedInputs(TInFuncDecl& decl) {
  AddInput(*decl.Params, "атриубт для автозаполнения", "", kMemberFlags | ipSeveral);
  AddInput(*decl.Params, "Атриубт - тип создаваемого объекта.",
           "Берется тип атрибута. Атрибут должен располагаться в классе, чей список "
           "используется, как источник значения.",
           kMemberFlags | ipSeveral);
}
bool IsExtendedInput(int n, int first) { return n == first || n == first + 1; }
// Meant for numbers that IsExtendedInput has accepted; any n other than first gets the
// unrestricted shape.
std::uint8_t ExtendedInputShapes(int n, int first) {
  return n == first ? kSingleSimple : shAnything;
}

// The attribute number of the far end of the socket feeding input n, with the array flag of
// its path step; 0 when nothing feeds it.
std::int32_t BoundAttr(TFullInExec& exec, int n, bool* arrayFlag) {
  // The binding itself is the answer here, not a value: the input serves to point at an attribute
  // in the metadata. The far element has to be received but is not used.
  std::uint32_t farElement = 0;
  TAttr* attr = FindParamFarAttr(exec.Attr(), exec.FuncKind, n, exec.Element(), farElement);
  if (arrayFlag) *arrayFlag = attr && attr->IsArray();
  return attr ? attr->IDA : 0;
}

// The value at the input when it is a list; otherwise the line of the functional's class is
// logged and none is used.
std::unique_ptr<TCustomVal> SortedListAt(TIncomingFunc& functional, TFullInExec& exec, int n,
                                         const char* className) {
  // A null value fails the cast as well, so an input without a value also logs the line. The run
  // then goes on without a check for existing details.
  std::unique_ptr<TCustomVal> value = functional.GetParamValue(exec, n);
  if (dynamic_cast<TListVal*>(value.get())) return value;
  InFuncDetalizationLog().Write(std::string(className) +
                                ".GetObjSortedList: Ошибка в построеных метаданных. Источникм "
                                "значения ожидался список.");
  return nullptr;
}

// The object address an element of the source names; nil for anything else.
TAtomDataAddr* SourceAddr(TAtomValue* value) {
  // The result points into the value passed in and must not be used after that value is gone or
  // its list has moved to another position.
  auto* addr = dynamic_cast<TAtomDataAddr*>(value);
  return addr && !addr->IsUnset() && !addr->IsEmpty() ? addr : nullptr;
}

// The type to create for the source object: the value type of its attribute typeAttr when that
// is the detail type or derives from it, else the detail type.
TType* CreatedType(const TAtomDataAddr& source, std::int32_t typeAttr, TType* detail) {
  if (typeAttr == 0) return detail;
  // The object is opened to learn its own type, since the source list may hold objects of
  // different derived types and the attribute has to be looked up in each one's type.
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(source);
  TType* type = object->Type;
  TAttr* attr = type && type->HasIDA(typeAttr) ? type->AttrByIDAOrNil(typeAttr) : nullptr;
  TType* named = attr ? attr->AType : nullptr;
  // A type outside the detail type's hierarchy is ignored rather than used, so every object
  // created is of a type the list accepts.
  return named && detail && named->ISA(detail) ? named : detail;
}

// The step addresses element 0 of the attribute, and the flag tells whether that attribute is an
// array. The attribute number is cut to 16 bits by the cast.
std::unique_ptr<TAtomPath> OneStepPath(std::int32_t ida, bool flag) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(ida), 0, flag ? 1 : 0);
  return path;
}

// The path names no object, so the write lands in whichever object is current when the action
// runs. It therefore has to be queued behind the creation it belongs to.
std::unique_ptr<TActionSetAtomValue> SetAction(std::int32_t ida, bool flag,
                                               const TAtomValue& value) {
  auto action = TCustomTransactionAction::CreateDerived<TActionSetAtomValue>();
  action->SetAttrPath(OneStepPath(ida, flag));
  action->SetRawValue(value.GetData(), static_cast<std::uint32_t>(value.GetDataSize()));
  return action;
}

// One detalization run: the source elements, then the single element, each turned into a
// creation, its back reference and its auto-fill, either run at once or handed to the late
// transactions.
template <class TFunc>
void RunDetalization(TFunc& functional, TFullInExec& exec, TListVal* source, TAtomValue* single,
                     TListVal* typeSource, bool firstGeneration) {
  TSessionContext* ctx = CurrentSessionContext();
  // A session that runs stored transactions again must not get a second set of details from here.
  if (!ctx || !ctx->MakesOwnObjects()) return;
  const int count = source ? source->Count() : 0;
  // The first generation works on whole lists only, so it drops a single element and stops on an
  // empty list. The second needs at least one of the two.
  if (firstGeneration) {
    if (count == 0) return;
    single = nullptr;
  } else if (single && TAtomValue::IsEmptyOrDefault(single)) {
    single = nullptr;
  }
  if (count == 0 && !single) return;

  TAttr& list = exec.Attr();
  TAttr* back = list.Cached.OppositeAttr;
  TType* detail = list.AType;
  TAtomDataAddr* master = exec.ObjectValue().Addr.get();
  // These checks follow the early exits, so incomplete metadata raises an error only when there is
  // something to detalize.
  if (!back || !detail)
    RaiseError("Детализация: у атрибута " + list.Name + " нет обратной ссылки отношения");
  if (!master || master->IsEmpty()) RaiseError("Детализация: у объекта нет адреса");

  // A run for one inserted element has no source list and passes the changed list separately, for
  // its type alone. In the other runs the source supplies the type.
  if (!typeSource) typeSource = source;
  bool autoFillFlag = false;
  // The attribute numbers and the sorted list are fetched once and hold for the whole run; 0 means
  // there is no such attribute.
  const std::int32_t autoFill = functional.GetAutoFillAttr(
      exec, detail, autoFillFlag, typeSource ? typeSource->Type : nullptr);
  const std::int32_t typeAttr = functional.GetTypeAttr(exec);
  // This variable owns the list that sorted points into, so it must live until the last element
  // has been looked up.
  std::unique_ptr<TCustomVal> sortedValue = functional.GetObjSortedList(exec);
  // Only a keyed list can hold an element keyed by a source object.
  auto* sorted = functional.UsesSortedList() ? dynamic_cast<TListVal*>(sortedValue.get())
                                             : nullptr;
  if (sorted && !sorted->HasKey()) sorted = nullptr;
  bool late = false;
  if (firstGeneration) {
    std::unique_ptr<TCustomVal> threshold = functional.GetParamValue(exec, 5);
    const long double n = threshold ? std::nearbyint(ValToFloat(threshold.get())) : 0;
    // The threshold is rounded first. With 1000, a source of 1000 elements is postponed and one of
    // 999 is not; 0.4 rounds to 0, which switches postponing off; a negative number postpones
    // every run.
    late = n != 0 && count >= n;
  }

  // Actions are only collected while the source is walked, so no creation can change the source or
  // the sorted list halfway through.
  std::vector<std::unique_ptr<TCustomTransactionAction>> actions;
  auto add = [&](const TAtomDataAddr& element, int ordinal) {
    // This lookup keeps repeated runs from making details twice. It sees the list as it was read
    // at the start of the run, so an address that occurs twice in the source is not caught by it.
    if (sorted && sorted->LocateKey(&element)) return;
    const std::size_t first = actions.size();
    // The order within the group matters: the creation makes the new object current, and the one
    // or two writes after it go to that object.
    auto create = TCustomTransactionAction::CreateDerived<TActionCreateNewObject>();
    create->SetObjClass(CreatedType(element, typeAttr, detail)->IDT);
    actions.push_back(std::move(create));
    actions.push_back(SetAction(back->IDA, back->IsArray(), *master));
    if (autoFill != 0) actions.push_back(SetAction(autoFill, autoFillFlag, element));
    if (!late) return;
    // The actions of one detail share an ordinal, its source position counted from 1. The local
    // entries are then dropped, as the loop at the end would otherwise execute them too.
    for (std::size_t i = first; i < actions.size(); ++i) ctx->AddLateAction(*actions[i], ordinal);
    actions.resize(first);
  };
  for (int i = 0; i < count; ++i) {
    source->SetPosition(i);
    if (TAtomDataAddr* element = SourceAddr(source->CurrentValue())) add(*element, i + 1);
  }
  // The single element comes after the list. Its ordinal has no effect, since only the first
  // generation postpones and it takes no single element.
  if (TAtomDataAddr* element = single ? SourceAddr(single) : nullptr) add(*element, count + 1);
  if (source) source->ResetCache();
  // A postponed run ends here with nothing left to execute, and so does one whose elements were
  // all skipped.
  if (actions.empty()) return;
  if (!ctx->DataEngine) RaiseError("Сессия данных не связана с движком данных");

  // The creations make each new object current; the caller's current object comes back, also
  // when an action fails.
  TSessionBlock* block = ctx->CurrentBlock();
  std::unique_ptr<TStructVal> saved = block ? block->CurObject.CopyValue() : nullptr;
  try {
    for (auto& action : actions) ctx->DataEngine->ExecuteAction(*action, 1);
  } catch (...) {
    // If another block is current by now, the saved object does not belong to it and is left out.
    if (block && ctx->CurrentBlock() == block) ctx->SetCurObject(std::move(saved));
    throw;
  }
  if (block && ctx->CurrentBlock() == block) ctx->SetCurObject(std::move(saved));
}

// The list of the attribute element, stored or held by the session's modifier, has no element;
// true also when the element holds nothing at all.
bool DetailMissing(TStructVal& object, TAttr& attr, std::uint32_t element) {
  // The state decides where the list is found: in a modifier when the session holds a change for
  // the element, otherwise in storage.
  const std::uint8_t state = object.GetAttrState(attr.IDA, element);
  if (state == kDataStateAbsent || state == kDataStateNil) return true;
  std::unique_ptr<TCustomVal> stored;
  // Points either into the modifier or at the value held by stored, and owns neither.
  TCustomVal* value = nullptr;
  if (state == kDataStateModifier) {
    TModifier* modifier = SessionModifier(object.GetAttrModifier(attr.IDA, element));
    value = modifier ? modifier->CurrentValue() : nullptr;
  } else {
    stored = object.ReadAttr(attr.IDA, element);
    value = stored.get();
  }
  auto* list = dynamic_cast<TListVal*>(value);
  // Only a real list with no elements counts as missing at this point; a modifier without a value,
  // or a value that is no list, gives false.
  return list && list->Count() == 0;
}

// The phase of an event or data impulse: 4 detalizes, 0 does nothing, others raise.
bool Arrived(TWavePhase phase) {
  if (phase == wpReset) return true;
  if (phase == wpUnset) return false;
  RaiseCaseOutOfRangeProc("D.Phase");
}

// The input the execution's impulse arrived at; 0 without one.
int ImpulseInput(TFullInExec& exec) {
  // An impulse of another class gives 0 too, and CarriesSource then treats it like an execution
  // without an impulse and lets it detalize.
  auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
  return impulse ? impulse->ParamNo : 0;
}

// Only a change that comes through the source input detalizes. The other inputs carry no source
// objects, and a change there (a switch, the sorted list, the relation's own feed as the new
// details join the list) would detalize the whole source again: duplicate details, or a loop
// that makes objects until the propagation trap stops it.
bool CarriesSource(TFullInExec& exec, int source) {
  const int input = ImpulseInput(exec);
  return input == 0 || input == source;
}

// The current value of the source input. While an element insert or delete of the source list
// is on its way the source reads as not ready, and the list the change names stands for it.
std::unique_ptr<TCustomVal> CurrentSource(TIncomingFunc& functional, TFullInExec& exec,
                                          int source) {
  std::unique_ptr<TCustomVal> value = functional.GetParamValue(exec, source);
  if (value) return value;
  TInImpulseData* data = exec.Impulse ? exec.Impulse->Data.get() : nullptr;
  auto* change = dynamic_cast<TListInsDelIID*>(data);
  // The list belongs to the impulse, so the caller receives its own copy. Without such a change
  // the result is null, and RunDetalization then does nothing.
  return change && change->List ? TCustomVal::Copy(change->List, true) : nullptr;
}

}  // namespace

// --- First generation ---------------------------------------------------------------------------

void TInFunc_DetalizationCustom::FillDecl(TInFuncDecl& decl) const {
  TInFunc_CustomListRef::FillDecl(decl);
  SetFamilyDecl(decl);
  // The base class's inputs are removed so that the source becomes input 1. The second generation
  // keeps its base input, and its source is therefore number 2.
  decl.Params->Clear();
  AddInput(*decl.Params, "исходный список", "", kSourceFlags);
}

// Inputs 2 to 4 belong to the derived members, which must answer for their own numbers before they
// call this. A number nobody answers for raises, and the fillers are among these.
TType* TInFunc_DetalizationCustom::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1: return StandardTypeOf(point, kStandardClass);
    case 5: return StandardTypeOf(point, kNumericTypes);
    default: return RaiseCaseOutOfRange("Param");
  }
}

std::uint8_t TInFunc_DetalizationCustom::GetParamShapes(int n, const TFuncPnt&) const {
  switch (n) {
    case 1: return kSimpleLists;
    case 5: return kSingleSimple;
    default: return RaiseCaseOutOfRange("Index");
  }
}

// The result 0 makes RunDetalization leave out the auto-fill write; members that have such an
// attribute override this.
std::int32_t TInFunc_DetalizationCustom::GetAutoFillAttr(TFullInExec&, TType*, bool& pathFlag,
                                                         TType*) {
  pathFlag = false;
  return 0;
}

bool TInFunc_DetalizationCustom::CheckDetail(TStructVal& object, TAttr& attr,
                                             std::uint32_t element, int) {
  return DetailMissing(object, attr, element);
}

// A null source or one that is no list becomes null in the cast, and the run ends quietly.
void TInFunc_DetalizationCustom::Detalize(TFullInExec& exec, TCustomVal* source) {
  RunDetalization(*this, exec, dynamic_cast<TListVal*>(source), nullptr, nullptr, true);
}

// Reads the source from the input instead of the impulse. Full calculations and events come this
// way, while direct and data impulses bring the value with them.
void TInFunc_DetalizationCustom::DetalizeCurrent(TFullInExec& exec) {
  if (!CarriesSource(exec, 1)) return;
  std::unique_ptr<TCustomVal> source = CurrentSource(*this, exec, 1);
  Detalize(exec, source.get());
}

void TInFunc_DetalizationCustom::CalcFull(TFullInExec& exec) { DetalizeCurrent(exec); }

// The new value is taken from the impulse, so the input is not read again.
void TInFunc_DetalizationCustom::OnDirect(TFullInExec& exec, TDirectIID& data) {
  if (CarriesSource(exec, 1)) Detalize(exec, TValRef::GetVal(data.NewValue.get()));
}

// The phase is checked before the input, so an unexpected phase raises even when the event came
// through an input that would be ignored.
void TInFunc_DetalizationCustom::OnEvent(TFullInExec& exec, TUREventIID& data) {
  if (Arrived(data.Phase())) DetalizeCurrent(exec);
}

void TInFunc_DetalizationCustom::OnData(TFullInExec& exec, TURDataIID& data) {
  if (Arrived(data.Phase()) && CarriesSource(exec, 1))
    Detalize(exec, TValRef::GetVal(data.Value.get()));
}

void TInFunc_DetalizationSimple::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  SetTexts(decl, "Детализация простая",
           "Создание списка объектов по исходному списку с поиском атрибута автозаполнения");
  AddInput(*decl.Params, "автозаполнение", "Если не задано, то TRUE", kMemberFlags);
  FinishFirstGeneration(decl);
}

TType* TInFunc_DetalizationSimple::GetParamType(int n, const TFuncPnt& point) const {
  if (n == 2) return StandardTypeOf(point, kLogicType);
  return TInFunc_DetalizationCustom::GetParamType(n, point);
}

std::uint8_t TInFunc_DetalizationSimple::GetParamShapes(int n, const TFuncPnt& point) const {
  if (n == 2) return kSingleSimple;
  return TInFunc_DetalizationCustom::GetParamShapes(n, point);
}

// Searches the detail type for an attribute able to hold a source object. The first match in
// NextAttr order wins, so when two attributes fit, their order in the type decides which one is
// filled.
std::int32_t TInFunc_DetalizationSimple::GetAutoFillAttr(TFullInExec& exec, TType* detailType,
                                                         bool& pathFlag, TType* sourceType) {
  pathFlag = false;
  std::unique_ptr<TCustomVal> wanted = GetParamValue(exec, 2);
  // Without a source type there is nothing to compare with, so no attribute is chosen even when
  // the switch is on.
  if (!detailType || !sourceType || !ValToBool(wanted.get())) return 0;
  TAttr* attr = nullptr;
  while (detailType->NextAttr(attr))
    if (attr->AType && attr->AType->ISA(sourceType)) {
      pathFlag = attr->IsArray();
      return attr->IDA;
    }
  return 0;
}

void TInFunc_DetalizationEx::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationCustom::FillDecl(decl);
  SetTexts(decl, "Детализация расширенная", kExHint);
  AddExtendedInputs(decl);
  FinishFirstGeneration(decl);
}

TType* TInFunc_DetalizationEx::GetParamType(int n, const TFuncPnt& point) const {
  if (IsExtendedInput(n, 2)) return StandardTypeOf(point, kClassRoot);
  return TInFunc_DetalizationCustom::GetParamType(n, point);
}

std::uint8_t TInFunc_DetalizationEx::GetParamShapes(int n, const TFuncPnt& point) const {
  if (IsExtendedInput(n, 2)) return ExtendedInputShapes(n, 2);
  return TInFunc_DetalizationCustom::GetParamShapes(n, point);
}

// The attribute is the one bound to input 2, and its type is not compared with the source's.
std::int32_t TInFunc_DetalizationEx::GetAutoFillAttr(TFullInExec& exec, TType*, bool& pathFlag,
                                                     TType*) {
  return BoundAttr(exec, 2, &pathFlag);
}

std::int32_t TInFunc_DetalizationEx::GetTypeAttr(TFullInExec& exec) {
  return BoundAttr(exec, 3, nullptr);
}

void TInFunc_DetalizationExActive::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationEx::FillDecl(decl);
  decl.Caption = "НЕ Использовать (просто свободный индекс)";
  // GetParam counts from 1, so this marks the source input; the second generation marks number 2
  // for the same purpose.
  decl.Params->GetParam(1)->ListParam = 1;
  AddInput(*decl.Params, kSortedCaption, "", kMemberFlags);
  AddInput(*decl.Params, kLateCaption, "Для огромных транзакций", kMemberFlags);
}

TType* TInFunc_DetalizationExActive::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 4:
    case 6: return StandardTypeOf(point, kClassRoot);
    case 7: return StandardTypeOf(point, kNumericTypes);
    default: return TInFunc_DetalizationEx::GetParamType(n, point);
  }
}

std::uint8_t TInFunc_DetalizationExActive::GetParamShapes(int n, const TFuncPnt& point) const {
  switch (n) {
    case 4:
    case 6: return kSimpleLists;
    case 7: return kSingleSimple;
    default: return TInFunc_DetalizationEx::GetParamShapes(n, point);
  }
}

std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive::GetObjSortedList(TFullInExec& exec) {
  return SortedListAt(*this, exec, 4, "TInFunc_DetalizationExActive");
}

// --- Second generation --------------------------------------------------------------------------

void TInFunc_DetalizationCustom2::FillDecl(TInFuncDecl& decl) const {
  // The input added by the base class stays as number 1, which moves the source to 2 and each
  // extended input one place up from its first-generation number.
  TInFunc_CustomListRef2::FillDecl(decl);
  SetFamilyDecl(decl);
  AddInput(*decl.Params, "Исходный список", "", kSourceFlags);
}

TType* TInFunc_DetalizationCustom2::GetParamType(int n, const TFuncPnt& point) const {
  if (n == 2) return StandardTypeOf(point, kStandardClass);
  return TInFunc_CustomListRef2::GetParamType(n, point);
}

std::uint8_t TInFunc_DetalizationCustom2::GetParamShapes(int n, const TFuncPnt& point) const {
  if (n == 2) return kSimpleLists;
  return TInFunc_CustomListRef2::GetParamShapes(n, point);
}

std::int32_t TInFunc_DetalizationCustom2::GetAutoFillAttr(TFullInExec&, TType*, bool& pathFlag,
                                                          TType*) {
  pathFlag = false;
  return 0;
}

bool TInFunc_DetalizationCustom2::CheckDetail(TStructVal& object, TAttr& attr,
                                              std::uint32_t element, int) {
  return DetailMissing(object, attr, element);
}

// Tells whether the change belongs to the base class's own input. Each handler asks this first and
// passes such a change on untouched; a change at any other input never reaches the base handlers
// from here.
bool TInFunc_DetalizationCustom2::AtValuesInput(TFullInExec& exec) {
  return ImpulseInput(exec) == 1;
}

void TInFunc_DetalizationCustom2::Detalize(TFullInExec& exec, TCustomVal* source,
                                           TAtomValue* single) {
  RunDetalization(*this, exec, dynamic_cast<TListVal*>(source), single, nullptr, false);
}

void TInFunc_DetalizationCustom2::DetalizeCurrent(TFullInExec& exec) {
  if (!CarriesSource(exec, 2)) return;
  std::unique_ptr<TCustomVal> source = CurrentSource(*this, exec, 2);
  Detalize(exec, source.get(), nullptr);
}

// An execution without an impulse has input number 0, so it detalizes the source and does not run
// the base calculation.
void TInFunc_DetalizationCustom2::CalcFull(TFullInExec& exec) {
  if (AtValuesInput(exec)) return TInFunc_CustomListRef2::CalcFull(exec);
  DetalizeCurrent(exec);
}

void TInFunc_DetalizationCustom2::OnDirect(TFullInExec& exec, TDirectIID& data) {
  if (AtValuesInput(exec)) return TInFunc_CustomListRef2::OnDirect(exec, data);
  if (CarriesSource(exec, 2)) Detalize(exec, TValRef::GetVal(data.NewValue.get()), nullptr);
}

void TInFunc_DetalizationCustom2::OnEvent(TFullInExec& exec, TUREventIID& data) {
  // Input 1 is passed on before Arrived looks at the phase, so a phase that Arrived would raise on
  // is left to the base class.
  if (AtValuesInput(exec)) return TInFunc_CustomListRef2::OnEvent(exec, data);
  if (Arrived(data.Phase())) DetalizeCurrent(exec);
}

void TInFunc_DetalizationCustom2::OnData(TFullInExec& exec, TURDataIID& data) {
  if (AtValuesInput(exec)) return TInFunc_CustomListRef2::OnData(exec, data);
  if (Arrived(data.Phase()) && CarriesSource(exec, 2))
    Detalize(exec, TValRef::GetVal(data.Value.get()), nullptr);
}

// An element inserted into the source makes no detail in this class; TInFunc_DetalizationExActive2
// overrides this to add one.
void TInFunc_DetalizationCustom2::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  if (AtValuesInput(exec)) TInFunc_CustomListRef2::OnListInsert(exec, data);
}

// Removing an element from the source has no effect on the details, so those made for it earlier
// stay. The active member does not change this.
void TInFunc_DetalizationCustom2::OnListDelete(TFullInExec& exec, TListDeleteIID& data) {
  if (AtValuesInput(exec)) TInFunc_CustomListRef2::OnListDelete(exec, data);
}

void TInFunc_DetalizationEx2::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationCustom2::FillDecl(decl);
  SetTexts(decl, "Детализация расширенная", kExHint);
  // The inputs land on 3 and 4, behind the base input and the source; the type, shape and
  // attribute methods below rely on these numbers.
  AddExtendedInputs(decl);
}

TType* TInFunc_DetalizationEx2::GetParamType(int n, const TFuncPnt& point) const {
  if (IsExtendedInput(n, 3)) return StandardTypeOf(point, kClassRoot);
  return TInFunc_DetalizationCustom2::GetParamType(n, point);
}

std::uint8_t TInFunc_DetalizationEx2::GetParamShapes(int n, const TFuncPnt& point) const {
  if (IsExtendedInput(n, 3)) return ExtendedInputShapes(n, 3);
  return TInFunc_DetalizationCustom2::GetParamShapes(n, point);
}

std::int32_t TInFunc_DetalizationEx2::GetAutoFillAttr(TFullInExec& exec, TType*, bool& pathFlag,
                                                      TType*) {
  return BoundAttr(exec, 3, &pathFlag);
}

std::int32_t TInFunc_DetalizationEx2::GetTypeAttr(TFullInExec& exec) {
  return BoundAttr(exec, 4, nullptr);
}

void TInFunc_DetalizationExActive2::FillDecl(TInFuncDecl& decl) const {
  TInFunc_DetalizationEx2::FillDecl(decl);
  SetTexts(decl, "Детализация активная 2",
           "Можно ставить вместо обратной ссылки! Поддерживает целевой список в актуальном "
           "состоянии");
  // Must name the source input, which is number 2 in this generation.
  decl.Params->GetParam(2)->ListParam = 1;
  AddInput(*decl.Params, kSortedCaption, "", kMemberFlags);
}

TType* TInFunc_DetalizationExActive2::GetParamType(int n, const TFuncPnt& point) const {
  if (n == 5) return StandardTypeOf(point, kClassRoot);
  return TInFunc_DetalizationEx2::GetParamType(n, point);
}

std::uint8_t TInFunc_DetalizationExActive2::GetParamShapes(int n, const TFuncPnt& point) const {
  if (n == 5) return kSimpleLists;
  return TInFunc_DetalizationEx2::GetParamShapes(n, point);
}

// Input 5 is only read for the lookup of existing details. A change that arrives through it starts
// nothing, because CarriesSource accepts input 2 alone.
std::unique_ptr<TCustomVal> TInFunc_DetalizationExActive2::GetObjSortedList(TFullInExec& exec) {
  return SortedListAt(*this, exec, 5, "TInFunc_DetalizationExActive2");
}

// Handles just the inserted element: one new address costs one creation instead of a walk over the
// whole source. The inserted value goes in as the single element and the changed list only lends
// its type.
void TInFunc_DetalizationExActive2::OnListInsert(TFullInExec& exec, TListInsertIID& data) {
  if (AtValuesInput(exec)) return TInFunc_DetalizationEx2::OnListInsert(exec, data);
  if (CarriesSource(exec, 2)) RunDetalization(*this, exec, nullptr, data.Data, data.List, false);
}

}  // namespace kr
