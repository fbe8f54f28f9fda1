/*
 * Turns stored action parameters into calls on the engine returned by CurrentActionEngine. Execute
 * fetches a required path or address through accessors built on RequireParam, and passes byte
 * values as a pointer with a size. Where the engine reports whether anything changed, the answer
 * is inverted into NoEffect; the list, along-a-path and engine-internal actions leave that field
 * alone. Trace texts read the same parameters through null-tolerant helpers, so an incomplete
 * action can still be described.
 */
#include "data/actions/value_actions.h"

#include "data/actions/action_engine.h"
#include "data/actions/action_params.h"
#include "platform/format.h"

namespace kr {

namespace {

// A missing value gives an empty text, unlike Path and Address, which insist on having one.
std::string AtomTextOf(const TAtomValue* value) { return value ? value->GetText() : std::string(); }

// An empty vector may return a non-null data pointer, so emptiness is turned into null explicitly;
// the engine then gets null together with size 0.
const void* BytesOrNil(const std::vector<std::uint8_t>& bytes) {
  return bytes.empty() ? nullptr : bytes.data();
}

std::uint32_t SizeOf(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(bytes.size());
}

}  // namespace

// ---- TActionCustomSingleAttr

const TAtomPath& TActionCustomSingleAttr::Path() const {
  return RequireParam(*this, FAttrPath.get(), "путь атрибута");
}

std::string TActionCustomSingleAttr::PathText() const { return AtomTextOf(FAttrPath.get()); }

// ---- TActionOnlyAttrPathData

const TAtomPath& TActionOnlyAttrPathData::Path() const {
  return RequireParam(*this, FAttrPath.get(), "путь атрибута");
}

std::string TActionOnlyAttrPathData::PathText() const { return AtomTextOf(FAttrPath.get()); }

// ---- TActionAttrOfObjectCustom

const TAtomDataAddr& TActionAttrOfObjectCustom::Address() const {
  return RequireParam(*this, FObjAddr.get(), "адрес объекта");
}

const TAtomPath& TActionAttrOfObjectCustom::Path() const {
  return RequireParam(*this, FAttrPath.get(), "путь атрибута");
}

std::string TActionAttrOfObjectCustom::ObjPathText() const {
  return plat::Format("obj=%s path=%s", {AtomTextOf(FObjAddr.get()), AtomTextOf(FAttrPath.get())});
}

// ---- TActionSetAtomValue

void TActionSetAtomValue::Execute() {
  // Starts as false and is filled by the engine through a reference; a call that leaves it false
  // ends with NoEffect = 1.
  bool changed = false;
  CurrentActionEngine().SetValueByPath(Path(), BytesOrNil(Value), ValueSize(), OutFunc, changed);
  NoEffect = changed ? 0 : 1;
}

void TActionSetAtomValue::GetTraceText(std::string& text) const {
  text = plat::Format("set: path=%s size=%d outfunc=%d",
                      {PathText(), static_cast<std::int64_t>(ValueSize()), OutFunc});
}

void TActionSetAtomValue::SetRawValue(const void* data, std::uint32_t size) {
  // Either sign of emptiness is enough: null with size 8 clears the value just as a valid pointer
  // with size 0 does.
  if (!data || size == 0) {
    Value.clear();
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied, so the caller keeps its buffer. The source must not lie inside Value
  // itself, because assign does not accept a range from its own vector.
  Value.assign(bytes, bytes + size);
}

// ---- TActionSetAtomValue2

void TActionSetAtomValue2::Execute() {
  bool changed = false;
  // The inherited path is combined with this class's own address. OutFunc is not passed on,
  // although the inherited part of the trace still prints it.
  CurrentActionEngine().SetObjAttrValue(RequireParam(*this, FObjAddr.get(), "адрес объекта"),
                                        Path(), 0, ValueSize(), BytesOrNil(Value), changed);
  NoEffect = changed ? 0 : 1;
}

void TActionSetAtomValue2::GetTraceText(std::string& text) const {
  TActionSetAtomValue::GetTraceText(text);
  text += plat::Format(" / obj = %s", {AtomTextOf(FObjAddr.get())});
}

// ---- lists

std::string TActionListCustom::ListTraceText(const char* what) const {
  // Only the sizes are traced, not the bytes: a 4-byte key without data ends the line with "keyS=4
  // DataS=0".
  return plat::Format("%s: path=%s keyS=%d DataS=%d",
                      {what, PathText(), static_cast<std::int64_t>(Key.size()),
                       static_cast<std::int64_t>(Data.size())});
}

void TActionListInsert::Execute() {
  // Key and data travel as separate pointer and size pairs, and an empty one arrives as null and
  // 0. No result is read back, so NoEffect keeps its earlier value.
  CurrentActionEngine().ListInsertByPath(Path(), BytesOrNil(Key), SizeOf(Key), BytesOrNil(Data),
                                         SizeOf(Data), 0);
}

void TActionListInsert::GetTraceText(std::string& text) const {
  text = ListTraceText("вставка в список");
}

void TActionListDelete::Execute() {
  // Takes its arguments in the same order as the insertion, so one key and data pair can describe
  // either operation.
  CurrentActionEngine().ListDeleteByPath(Path(), BytesOrNil(Key), SizeOf(Key), BytesOrNil(Data),
                                         SizeOf(Data), 0);
}

void TActionListDelete::GetTraceText(std::string& text) const {
  text = ListTraceText("удаление из списка");
}

// ---- by path from the current object

void TActionRecalc::Execute() { NoEffect = CurrentActionEngine().RecalcByPath(Path()) ? 0 : 1; }

void TActionRecalc::GetTraceText(std::string& text) const {
  text = plat::Format("перерасчет: path=%s", {PathText()});
}

// Differs from TActionScenarioClear only in the second argument, 2 here against 0 there; the two
// must stay distinct for the engine to tell them apart.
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
  // C++ does not fix the order in which the two arguments are evaluated, so with both parameters
  // missing either one may be reported. The same holds for the other actions taking an address and
  // a path.
  NoEffect = CurrentActionEngine().FillEmpty(Address(), Path()) ? 0 : 1;
}

void TActionFillEmpty::GetTraceText(std::string& text) const {
  text = "[SYSTEM] заполнить, если пусто : " + ObjPathText();
}

void TActionRecalc2::Execute() {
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

// Nothing comes back from the engine here, so NoEffect is not updated. Mode is handed over but
// does not appear in the trace text.
void TActionRecalcPath::Execute() { CurrentActionEngine().RecalcOnPath(Address(), Path(), Mode); }

void TActionRecalcPath::GetTraceText(std::string& text) const {
  text = "перерасчет пути: " + ObjPathText();
}

void TActionClearPath::Execute() { CurrentActionEngine().ClearOnPath(Address(), Path(), Mode); }

void TActionClearPath::GetTraceText(std::string& text) const {
  text = "очистка пути: " + ObjPathText();
}

// ---- engine-internal

void TActionValSetState::Execute() {
  // Works from bare numbers instead of a path, so no RequireParam check comes before the call.
  CurrentActionEngine().SetValueStateCur(Attr, Element, State);
}

void TActionValSetState::GetTraceText(std::string& text) const {
  text = plat::Format("[SYSTEM]состояние ссылки: ida=%d ide=%d state=%d",
                      {Attr, Element, static_cast<int>(State)});
}

void TActionValClearing::Execute() {
  // Key and Data are lent as raw pointers and stay owned by the action; either may be null, and
  // the trace then shows it as empty.
  CurrentActionEngine().ClearElement(Attr, Element, Key.get(), Data.get());
}

void TActionValClearing::GetTraceText(std::string& text) const {
  text = plat::Format(
      "[SYSTEM]несобытийная очистка значения/элемента списка: ida=%d ide=%d key=%s data=%s",
      {Attr, Element, AtomTextOf(Key.get()), AtomTextOf(Data.get())});
}

}  // namespace kr
