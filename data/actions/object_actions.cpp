/*
 * Turns stored or freshly made object actions into calls on the current action engine and words
 * their trace lines. An Execute takes its address through Address(), which insists on one, while
 * the trace texts use AddressText(), which accepts a missing one. Results come back in the action
 * itself: whether it had an effect, or the id of a created object.
 */
#include "data/actions/object_actions.h"

#include "data/actions/action_engine.h"
#include "data/actions/action_params.h"
#include "platform/format.h"

namespace kr {

namespace {

std::string TextOf(const TAtomValue* value) { return value ? value->GetText() : std::string(); }

}  // namespace

// ---- TActionDObjCustom

const TAtomDataAddr& TActionDObjCustom::Address() const {
  return RequireParam(*this, FObjAddr.get(), "адрес объекта");
}

// Gives an empty text when no address is set, so an incomplete action can still be traced although
// Address() would raise for it.
std::string TActionDObjCustom::AddressText() const { return TextOf(FObjAddr.get()); }

// ---- members

void TActionDObjSetCurrent::Execute() {
  NoEffect = CurrentActionEngine().SetCurrentObject(Address()) ? 0 : 1;
}

void TActionDObjSetCurrent::GetTraceText(std::string& text) const {
  // The first letter is the Cyrillic "с", as the stored trace texts have it.
  text = plat::Format("сurr: obj=%s", {AddressText()});
}

void TActionDObjDelete::Execute() { CurrentActionEngine().DeleteObject(Address(), false); }

void TActionDObjDelete::GetTraceText(std::string& text) const { text = "del: " + AddressText(); }

void TActionDObjDeleteOptional::Execute() { CurrentActionEngine().DeleteObject(Address(), true); }

void TActionDObjDeleteOptional::GetTraceText(std::string& text) const {
  // Prints "-1" for this class, whose IsOptional() is true; "0" can appear only for a descendant
  // that overrides it.
  text = "[SYSTEM] удалить опционально: " + AddressText() + " isOptional = " +
         (IsOptional() ? "-1" : "0");
}

// The engine gets the same call as for TActionDObjDelete: AttrLink and OwnerAddr are not passed
// on.
void TActionDObjDeleteEx::Execute() { CurrentActionEngine().DeleteObject(Address(), false); }

void TActionDObjDeleteEx::GetTraceText(std::string& text) const {
  text = "[SYSTEM] удалить: " + AddressText();
}

void TActionNewObjState::Execute() {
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
  // ObjID is both request and result: 0 goes in on a first run and the engine's id replaces it, so
  // a trace taken before the run shows ido=0.
  ObjID = CurrentActionEngine().CreateObjectOfType(ObjClass, ObjID);
}

void TActionCreateNewObject::GetTraceText(std::string& text) const {
  // ObjID is unsigned; widening it to 64 bits keeps an id above 2147483647 from turning negative.
  text = plat::Format("new: type=%d ido=%d", {ObjClass, static_cast<std::int64_t>(ObjID)});
}

void TActionCreateNewObject::Reset() {
  // ObjClass is kept, so the next run creates an object of the same type.
  TCustomTransactionAction::Reset();
  ObjID = 0;
}

// ---- TDisappearObj

void TDisappearObj::Execute() { CurrentActionEngine().DisappearObject(ObjID, *this); }

// ---- TActionObjInit

void TActionObjInit::Execute() {
  // Object is borrowed and starts as null; its creator must set it before running the action, as
  // CreateNested does.
  RequireParam(*this, static_cast<const TStructVal*>(Object), "объект");
  CurrentActionEngine().InitObject(Object);
}

// ---- TActionPeriodClosing

void TActionPeriodClosing::Execute() { CurrentActionEngine().EmptyOperation(); }

}  // namespace kr
