/*
 * Implements transaction actions on data objects: Execute calls the current action engine, while
 * the other methods move an action's parameters into a numbered parameter point, back out of it,
 * or across from another action. The address-based actions share FObjAddr from TActionDObjCustom,
 * which is parameter 1; TActionDObjDeleteEx calls the base method first and adds its own
 * parameters from 2 on. WriteToPoint and ReadFromPoint of a type have to agree on the numbers, or
 * a parameter is read back into the wrong field.
 */
#include "data/object_actions.h"

#include "data/action_engine.h"
#include "data/action_params.h"
#include "platform/format.h"

namespace kr {

namespace {

// A missing atom gives empty text, so a trace line can be built even for an action that has no
// address.
std::string TextOf(const TAtomValue* value) { return value ? value->GetText() : std::string(); }

}  // namespace

// ---- TActionDObjCustom

void TActionDObjCustom::WriteToPoint(TActionParamPoint& point) const {
  WriteAtomParam(point, 1, 0, FObjAddr.get());
}

void TActionDObjCustom::ReadFromPoint(const TActionParamPoint& point) {
  FObjAddr = ReadAtomAs<TAtomDataAddr>(point, 1);
}

// The address is taken over only when the source is also a TActionDObjCustom; from an action of
// another type just the base part is copied.
void TActionDObjCustom::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionDObjCustom*>(&source))
    FObjAddr = CopyAtomAs(from->FObjAddr.get());
}

// The Execute methods reach the address through this check, whereas the trace texts use
// AddressText, which accepts a missing one.
const TAtomDataAddr& TActionDObjCustom::Address() const {
  return RequireParam(*this, FObjAddr.get(), "адрес объекта");
}

std::string TActionDObjCustom::AddressText() const { return TextOf(FObjAddr.get()); }

// ---- members

void TActionDObjSetCurrent::Execute() {
  // NoEffect is the inverted answer: 0 when SetCurrentObject reports true, 1 when it reports
  // false.
  NoEffect = CurrentActionEngine().SetCurrentObject(Address()) ? 0 : 1;
}

void TActionDObjSetCurrent::GetTraceText(std::string& text) const {
  // The first letter is the Cyrillic "с", as the stored trace texts have it.
  text = plat::Format("сurr: obj=%s", {AddressText()});
}

void TActionDObjDelete::Execute() { CurrentActionEngine().DeleteObject(Address(), false); }

void TActionDObjDelete::GetTraceText(std::string& text) const { text = "del: " + AddressText(); }

// The second argument is what sets this apart from TActionDObjDelete and TActionDObjDeleteEx,
// which pass false.
void TActionDObjDeleteOptional::Execute() { CurrentActionEngine().DeleteObject(Address(), true); }

void TActionDObjDeleteOptional::GetTraceText(std::string& text) const {
  text = "[SYSTEM] удалить опционально: " + AddressText() + " isOptional = " +
         (IsOptional() ? "-1" : "0");
}

void TActionDObjDeleteEx::Execute() { CurrentActionEngine().DeleteObject(Address(), false); }

void TActionDObjDeleteEx::GetTraceText(std::string& text) const {
  text = "[SYSTEM] удалить: " + AddressText();
}

void TActionDObjDeleteEx::WriteToPoint(TActionParamPoint& point) const {
  TActionDObjCustom::WriteToPoint(point);
  WriteIntParam(point, 2, 0, AttrLink);
  WriteAtomParam(point, 3, 0, OwnerAddr.get());
}

void TActionDObjDeleteEx::ReadFromPoint(const TActionParamPoint& point) {
  TActionDObjCustom::ReadFromPoint(point);
  AttrLink = ReadIntParam(point, 2, 0);
  OwnerAddr = ReadAtomAs<TAtomDataAddr>(point, 3);
}

void TActionDObjDeleteEx::CopyFrom(const TOMDataAction& source, bool allowed) {
  TActionDObjCustom::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionDObjDeleteEx*>(&source)) {
    AttrLink = from->AttrLink;
    OwnerAddr = CopyAtomAs(from->OwnerAddr.get());
  }
}

void TActionNewObjState::Execute() {
  // Only the value 1 passes true, which the trace text describes as the step to deleted; any other
  // value passes false and reads as the way back.
  CurrentActionEngine().ApplyObjectState(Address(), NewState == 1);
}

void TActionNewObjState::GetTraceText(std::string& text) const {
  // "норама" is the stored text as it stands.
  text = "[SYSTEM] смена состояния объекта : " + AddressText() +
         (NewState == 1 ? " / норама -> удален" : " / удален -> норама");
}

void TActionDObjRestore::Execute() { CurrentActionEngine().RestoreObject(Address()); }

void TActionDObjRestore::GetTraceText(std::string& text) const {
  text = "восстановить: " + AddressText();
}

void TActionDObjDestroy::Execute() { CurrentActionEngine().DestroyObject(Address()); }

void TActionDObjDestroy::GetTraceText(std::string& text) const {
  text = "уничтожить: " + AddressText();
}

void TActionObjReLateFill::Execute() { CurrentActionEngine().LateFillObject(Address()); }

// ---- TActionCreateNewObject

void TActionCreateNewObject::Execute() {
  // The engine receives the id held so far and its answer replaces it, so a second Execute passes
  // the id of the first unless Reset has put it back to 0.
  ObjID = CurrentActionEngine().CreateObjectOfType(ObjClass, ObjID);
}

void TActionCreateNewObject::GetTraceText(std::string& text) const {
  // Widening to 64 bits keeps an id with its top bit set from turning negative among the format
  // arguments.
  text = plat::Format("new: type=%d ido=%d", {ObjClass, static_cast<std::int64_t>(ObjID)});
}

void TActionCreateNewObject::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionCreateNewObject*>(&source)) {
    ObjClass = from->ObjClass;
    ObjID = from->ObjID;
  }
}

// ObjClass is kept, so the action still knows which class to create after a reset.
void TActionCreateNewObject::Reset() {
  TCustomTransactionAction::Reset();
  ObjID = 0;
}

void TActionCreateNewObject::WriteToPoint(TActionParamPoint& point) const {
  WriteIntParam(point, 1, 0, ObjClass);
  // The id is cast to signed here and back to unsigned in ReadFromPoint, so large ids survive the
  // trip: 4294967295 is written as -1 and read as 4294967295 again.
  WriteIntParam(point, 2, 0, static_cast<std::int32_t>(ObjID));
}

void TActionCreateNewObject::ReadFromPoint(const TActionParamPoint& point) {
  ObjClass = ReadIntParam(point, 1, 0);
  ObjID = static_cast<std::uint32_t>(ReadIntParam(point, 2, 0));
}

// ---- TDisappearObj

void TDisappearObj::Execute() { CurrentActionEngine().DisappearObject(ObjID, *this); }

void TDisappearObj::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TDisappearObj*>(&source)) ObjID = from->ObjID;
}

void TDisappearObj::WriteToPoint(TActionParamPoint& point) const {
  WriteIntParam(point, 1, 0, static_cast<std::int32_t>(ObjID));
}

void TDisappearObj::ReadFromPoint(const TActionParamPoint& point) {
  ObjID = static_cast<std::uint32_t>(ReadIntParam(point, 1, 0));
}

// ---- TActionObjInit

void TActionObjInit::Execute() {
  // The result is not needed; the call is there to check for a missing object before InitObject
  // gets the pointer.
  RequireParam(*this, static_cast<const TStructVal*>(Object), "объект");
  CurrentActionEngine().InitObject(Object);
}

// ---- TActionPeriodClosing

void TActionPeriodClosing::Execute() { CurrentActionEngine().EmptyOperation(); }

// The period bounds take no part in Execute, which calls EmptyOperation without arguments; they
// travel by this copy and as parameters 1 and 2.
void TActionPeriodClosing::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  if (auto* from = dynamic_cast<const TActionPeriodClosing*>(&source)) {
    From = CopyAtomAs(from->From.get());
    To = CopyAtomAs(from->To.get());
  }
}

void TActionPeriodClosing::WriteToPoint(TActionParamPoint& point) const {
  WriteAtomParam(point, 1, 0, From.get());
  WriteAtomParam(point, 2, 0, To.get());
}

void TActionPeriodClosing::ReadFromPoint(const TActionParamPoint& point) {
  From = ReadAtomAs<TAtomEvent>(point, 1);
  To = ReadAtomAs<TAtomEvent>(point, 2);
}

}  // namespace kr
