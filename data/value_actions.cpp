/*
 * Turns parameterized data operations (setting values, changing lists, recalculating, clearing)
 * into calls on the current action engine. Parameters reach an action through its fields, through
 * CopyFrom, or through ReadFromPoint, which takes them from the numbered children that
 * WriteToPoint filled. Execute then hands them to the engine, fetching required atoms through
 * RequireParam, while the trace texts tolerate missing ones. Where an engine call tells whether
 * data changed, the answer is kept inverted in NoEffect: 0 for a change, 1 for none. The child
 * numbers form a format shared by writer and reader, so both sides must change together.
 */
#include "data/value_actions.h"

#include "data/action_engine.h"
#include "data/action_params.h"
#include "foundation/base/byte_coding.h"
#include "platform/format.h"

namespace kr {

namespace {

// A missing atom becomes an empty text, so a trace line can be built even for an action whose
// parameters are not set.
std::string AtomTextOf(const TAtomValue* value) { return value ? value->GetText() : std::string(); }

void WriteBytes(TActionParamPoint& point, std::uint32_t child,
                const std::vector<std::uint8_t>& bytes) {
  // An empty vector is written as nil with size 0, since data() of an empty vector need not be
  // nil.
  point.SetDataAt(child, 0, bytes.empty() ? nullptr : bytes.data(),
                  static_cast<std::uint32_t>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const TActionParamPoint& point, std::uint32_t child) {
  std::uint32_t size = 0;
  const std::uint8_t* bytes = point.GetDataAt(child, 0, size);
  // A child without data reads as an empty vector, so after reading, an absent value and an empty
  // one look the same. Otherwise the bytes are copied and no longer depend on the point.
  if (!bytes) return {};
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

// The returned pointer belongs to the vector and holds only until that vector is changed or
// destroyed.
const void* BytesOrNil(const std::vector<std::uint8_t>& bytes) {
  return bytes.empty() ? nullptr : bytes.data();
}

// Sizes are passed on as 32-bit numbers, so the length of a key or value must fit into 32 bits.
std::uint32_t SizeOf(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(bytes.size());
}

}  // namespace

// ---- TActionCustomSingleAttr

void TActionCustomSingleAttr::WriteToPoint(TActionParamPoint& point) const {
  // The path takes child 1. TActionListCustom and TActionSetAtomValue put their own parameters
  // into higher children, so a parameter added here must not reuse one of those numbers.
  WriteAtomParam(point, 1, 0, FAttrPath.get());
}

void TActionCustomSingleAttr::ReadFromPoint(const TActionParamPoint& point) {
  FAttrPath = ReadAtomAs<TAtomPath>(point, 1);
}

void TActionCustomSingleAttr::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  // A source of another class makes the cast yield nil, and the present path then stays as it is.
  if (auto* from = dynamic_cast<const TActionCustomSingleAttr*>(&source))
    FAttrPath = CopyAtomAs(from->FAttrPath.get());
}

const TAtomPath& TActionCustomSingleAttr::Path() const {
  // The text names the parameter for RequireParam. Callers get a reference, so Execute has no nil
  // to test for.
  return RequireParam(*this, FAttrPath.get(), "путь атрибута");
}

// Trace texts use this instead of Path(), so tracing an action without a path does not go through
// RequireParam.
std::string TActionCustomSingleAttr::PathText() const { return AtomTextOf(FAttrPath.get()); }

// ---- TActionListCustom

void TActionListCustom::WriteToPoint(TActionParamPoint& point) const {
  TActionCustomSingleAttr::WriteToPoint(point);
  // Key and data take children 2 and 3, next to the inherited path in child 1.
  WriteBytes(point, 2, Key);
  WriteBytes(point, 3, Data);
}

void TActionListCustom::ReadFromPoint(const TActionParamPoint& point) {
  TActionCustomSingleAttr::ReadFromPoint(point);
  Key = ReadBytes(point, 2);
  Data = ReadBytes(point, 3);
}

void TActionListCustom::CopyFrom(const TOMDataAction& source, bool allowed) {
  TActionCustomSingleAttr::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionListCustom*>(&source)) {
    Key = from->Key;
    Data = from->Data;
  }
}

// ---- TActionOnlyAttrPathData

void TActionOnlyAttrPathData::WriteToPoint(TActionParamPoint& point) const {
  // The path is in child 0 here, not in child 1 as in TActionCustomSingleAttr, so the two layouts
  // cannot be read in place of each other.
  WriteAtomParam(point, 0, 0, FAttrPath.get());
}

void TActionOnlyAttrPathData::ReadFromPoint(const TActionParamPoint& point) {
  FAttrPath = ReadAtomAs<TAtomPath>(point, 0);
}

void TActionOnlyAttrPathData::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionOnlyAttrPathData*>(&source))
    FAttrPath = CopyAtomAs(from->FAttrPath.get());
}

const TAtomPath& TActionOnlyAttrPathData::Path() const {
  return RequireParam(*this, FAttrPath.get(), "путь атрибута");
}

std::string TActionOnlyAttrPathData::PathText() const { return AtomTextOf(FAttrPath.get()); }

// ---- TActionAttrOfObjectCustom

void TActionAttrOfObjectCustom::WriteToPoint(TActionParamPoint& point) const {
  // The address takes child 1 and the path child 2; TActionRecalcPath and TActionClearPath add
  // their mode as child 3.
  WriteAtomParam(point, 1, 0, FObjAddr.get());
  WriteAtomParam(point, 2, 0, FAttrPath.get());
}

void TActionAttrOfObjectCustom::ReadFromPoint(const TActionParamPoint& point) {
  FObjAddr = ReadAtomAs<TAtomDataAddr>(point, 1);
  FAttrPath = ReadAtomAs<TAtomPath>(point, 2);
}

void TActionAttrOfObjectCustom::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionAttrOfObjectCustom*>(&source)) {
    FObjAddr = CopyAtomAs(from->FObjAddr.get());
    FAttrPath = CopyAtomAs(from->FAttrPath.get());
  }
}

const TAtomDataAddr& TActionAttrOfObjectCustom::Address() const {
  return RequireParam(*this, FObjAddr.get(), "адрес объекта");
}

const TAtomPath& TActionAttrOfObjectCustom::Path() const {
  return RequireParam(*this, FAttrPath.get(), "путь атрибута");
}

// Works from the fields rather than from Address() and Path(), so a missing part prints as
// nothing: without an address the text starts with "obj= path=".
std::string TActionAttrOfObjectCustom::ObjPathText() const {
  return plat::Format("obj=%s path=%s", {AtomTextOf(FObjAddr.get()), AtomTextOf(FAttrPath.get())});
}

// ---- TActionSetAtomValue

void TActionSetAtomValue::Execute() {
  // Starts as false, so a call that leaves it untouched counts as having no effect.
  bool changed = false;
  CurrentActionEngine().SetValueByPath(Path(), BytesOrNil(Value), ValueSize(), OutFunc, changed);
  NoEffect = changed ? 0 : 1;
}

void TActionSetAtomValue::GetTraceText(std::string& text) const {
  text = plat::Format("set: path=%s size=%d outfunc=%d",
                      {PathText(), static_cast<std::int64_t>(ValueSize()), OutFunc});
}

void TActionSetAtomValue::WriteToPoint(TActionParamPoint& point) const {
  TActionCustomSingleAttr::WriteToPoint(point);
  // The value goes to child 3 and the functional to child 5; child 4 is left for the address that
  // TActionSetAtomValue2 writes.
  WriteBytes(point, 3, Value);
  WriteIntParam(point, 5, 0, OutFunc);
}

void TActionSetAtomValue::ReadFromPoint(const TActionParamPoint& point) {
  TActionCustomSingleAttr::ReadFromPoint(point);
  Value = ReadBytes(point, 3);
  // Older writers left child 5 out or gave it another size: the default functional then.
  std::uint32_t size = 0;
  // A child of exactly four bytes is decoded lowest byte first: 02 00 00 00 gives 2.
  const std::uint8_t* func = point.GetDataAt(5, 0, size);
  OutFunc = func && size == 4 ? static_cast<std::int32_t>(LoadLE32(func)) : 0;
}

void TActionSetAtomValue::CopyFrom(const TOMDataAction& source, bool allowed) {
  TActionCustomSingleAttr::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionSetAtomValue*>(&source)) Value = from->Value;
}

void TActionSetAtomValue::SetRawValue(const void* data, std::uint32_t size) {
  // Either sign of emptiness clears the value, whatever the other argument says: nil with size 8
  // never reaches the copy below.
  if (!data || size == 0) {
    Value.clear();
    return;
  }
  // The old bytes are replaced by a copy, so the caller may free its buffer afterwards. The data
  // must not lie inside Value itself, because assign forbids a source range within the vector it
  // fills.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  Value.assign(bytes, bytes + size);
}

// ---- TActionSetAtomValue2

void TActionSetAtomValue2::Execute() {
  bool changed = false;
  // The address is demanded when the action runs, not when it is read or copied, so an incomplete
  // action can still be stored and traced.
  CurrentActionEngine().SetObjAttrValue(RequireParam(*this, FObjAddr.get(), "адрес объекта"),
                                        Path(), 0, ValueSize(), BytesOrNil(Value), changed);
  NoEffect = changed ? 0 : 1;
}

void TActionSetAtomValue2::GetTraceText(std::string& text) const {
  // The inherited method overwrites the text, so it has to run before the address is appended.
  TActionSetAtomValue::GetTraceText(text);
  text += plat::Format(" / obj = %s", {AtomTextOf(FObjAddr.get())});
}

void TActionSetAtomValue2::WriteToPoint(TActionParamPoint& point) const {
  TActionSetAtomValue::WriteToPoint(point);
  // Child 4 is free in the inherited layout, so the base method still finds its path, value and
  // functional in a point written here.
  WriteAtomParam(point, 4, 0, FObjAddr.get());
}

void TActionSetAtomValue2::ReadFromPoint(const TActionParamPoint& point) {
  TActionSetAtomValue::ReadFromPoint(point);
  FObjAddr = ReadAtomAs<TAtomDataAddr>(point, 4);
}

void TActionSetAtomValue2::CopyFrom(const TOMDataAction& source, bool allowed) {
  TActionSetAtomValue::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionSetAtomValue2*>(&source))
    FObjAddr = CopyAtomAs(from->FObjAddr.get());
}

// ---- lists

void TActionListInsert::Execute() {
  // Key and data travel as separate pairs of pointer and size, nil with 0 when empty. No result is
  // taken from the call, so NoEffect keeps the value it had.
  CurrentActionEngine().ListInsertByPath(Path(), BytesOrNil(Key), SizeOf(Key), BytesOrNil(Data),
                                         SizeOf(Data), 0);
}

void TActionListInsert::GetTraceText(std::string& text) const {
  // Key and data appear as sizes only, so the line stays short however large the entry is and does
  // not show its contents.
  text = plat::Format("вставка в список: path=%s keyS=%d DataS=%d",
                      {PathText(), static_cast<std::int64_t>(Key.size()),
                       static_cast<std::int64_t>(Data.size())});
}

void TActionListDelete::Execute() {
  // Takes the same arguments as the insertion; the engine call alone makes the difference, and
  // again no result is taken.
  CurrentActionEngine().ListDeleteByPath(Path(), BytesOrNil(Key), SizeOf(Key), BytesOrNil(Data),
                                         SizeOf(Data), 0);
}

void TActionListDelete::GetTraceText(std::string& text) const {
  text = plat::Format("удаление из списка: path=%s keyS=%d DataS=%d",
                      {PathText(), static_cast<std::int64_t>(Key.size()),
                       static_cast<std::int64_t>(Data.size())});
}

// ---- by path from the current object

void TActionRecalc::Execute() { NoEffect = CurrentActionEngine().RecalcByPath(Path()) ? 0 : 1; }

void TActionRecalc::GetTraceText(std::string& text) const {
  text = plat::Format("перерасчет: path=%s", {PathText()});
}

// The second argument, 2, is what separates this action from TActionScenarioClear, which makes the
// same call with 0.
void TActionClear::Execute() { NoEffect = CurrentActionEngine().ClearByPath(Path(), 2) ? 0 : 1; }

void TActionClear::GetTraceText(std::string& text) const {
  text = plat::Format("очистить: path=%s", {PathText()});
}

void TActionScenarioClear::Execute() {
  NoEffect = CurrentActionEngine().ClearByPath(Path(), 0) ? 0 : 1;
}

void TActionScenarioClear::GetTraceText(std::string& text) const {
  text = plat::Format("очистить сценарно: path=%s", {PathText()});
}

// ---- by object address and path

void TActionFillEmpty::Execute() {
  // Both the address and the path must be set before the action runs, as each is fetched through
  // RequireParam.
  NoEffect = CurrentActionEngine().FillEmpty(Address(), Path()) ? 0 : 1;
}

void TActionFillEmpty::GetTraceText(std::string& text) const {
  text = "[SYSTEM] заполнить, если пусто : " + ObjPathText();
}

void TActionRecalc2::Execute() {
  // Names the object by its address, whereas TActionRecalc passes the engine a path alone.
  NoEffect = CurrentActionEngine().RecalcByAddr(Address(), Path()) ? 0 : 1;
}

void TActionRecalc2::GetTraceText(std::string& text) const {
  text = "перерасчет персональный: " + ObjPathText();
}

void TActionBlinkValue::Execute() {
  NoEffect = CurrentActionEngine().BlinkValue(Address(), Path()) ? 0 : 1;
}

void TActionBlinkValue::GetTraceText(std::string& text) const {
  text = "\"мигнуть\" значением: " + ObjPathText();
}

// Mode is handed on unchanged. Unlike TActionRecalc2, nothing is taken back from the engine, so
// NoEffect is not updated.
void TActionRecalcPath::Execute() { CurrentActionEngine().RecalcOnPath(Address(), Path(), Mode); }

void TActionRecalcPath::GetTraceText(std::string& text) const {
  text = "перерасчет пути: " + ObjPathText();
}

void TActionRecalcPath::WriteToPoint(TActionParamPoint& point) const {
  TActionAttrOfObjectCustom::WriteToPoint(point);
  WriteIntParam(point, 3, 0, Mode);
}

void TActionRecalcPath::ReadFromPoint(const TActionParamPoint& point) {
  TActionAttrOfObjectCustom::ReadFromPoint(point);
  Mode = ReadIntParam(point, 3, 0);
}

// Has the same parameters and children as TActionRecalcPath. Nothing these methods write tells the
// two apart; the class of the action that reads the point decides what is done.
void TActionClearPath::Execute() { CurrentActionEngine().ClearOnPath(Address(), Path(), Mode); }

void TActionClearPath::GetTraceText(std::string& text) const {
  text = "очистка пути: " + ObjPathText();
}

void TActionClearPath::WriteToPoint(TActionParamPoint& point) const {
  TActionAttrOfObjectCustom::WriteToPoint(point);
  WriteIntParam(point, 3, 0, Mode);
}

void TActionClearPath::ReadFromPoint(const TActionParamPoint& point) {
  TActionAttrOfObjectCustom::ReadFromPoint(point);
  Mode = ReadIntParam(point, 3, 0);
}

// ---- engine-internal

void TActionValSetState::Execute() {
  // The target is given by numbers instead of a path, so no RequireParam check stands before the
  // call and the fields must be filled beforehand.
  CurrentActionEngine().SetValueStateCur(Attr, Element, State);
}

void TActionValSetState::GetTraceText(std::string& text) const {
  text = plat::Format("[SYSTEM]состояние ссылки: ida=%d ide=%d state=%d",
                      {Attr, Element, static_cast<int>(State)});
}

void TActionValSetState::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionValSetState*>(&source)) {
    Attr = from->Attr;
    Element = from->Element;
    State = from->State;
  }
}

void TActionValClearing::Execute() {
  // Key and data are passed as they are, without RequireParam, so either may be nil here. The
  // action keeps ownership of both.
  CurrentActionEngine().ClearElement(Attr, Element, Key.get(), Data.get());
}

void TActionValClearing::GetTraceText(std::string& text) const {
  text = plat::Format(
      "[SYSTEM]несобытийная очистка значения/элемента списка: ida=%d ide=%d key=%s data=%s",
      {Attr, Element, AtomTextOf(Key.get()), AtomTextOf(Data.get())});
}

void TActionValClearing::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionValClearing*>(&source)) {
    Attr = from->Attr;
    Element = from->Element;
    // Key and data are owned objects, so they are duplicated; the copy stays usable after the
    // source action is gone.
    Key = TAtomValue::Copy(from->Key.get());
    Data = TAtomValue::Copy(from->Data.get());
  }
}

}  // namespace kr
