/*
 * Forwards execution to the resolver and stores the reference as keyed values, which saving and
 * loading must name identically.
 */
#include "runtime/action_ref.h"

#include <mutex>

#include "foundation/cells/cell.h"
#include "storage/base/component_saver.h"

namespace kr {

TKRActionEntityRef::TKRActionEntityRef(plat::TComponent* owner) : TKRCustomAction(owner) {
  // FResolver is read when the action runs, not when the handler is made, so a resolver set later
  // still takes effect; while it is null, executing does nothing.
  OnExecute = [this](TObject*) {
    if (FResolver) FResolver->ResolveEntityRef(this);
  };
}

TKRActionEntityRef::~TKRActionEntityRef() = default;

void TKRActionEntityRef::SaveToMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (!Caption().empty()) saver.WriteValue("Caption", StringToCell(Caption()));
  if (ShortCut() != 0) saver.WriteValue("ShortCut", IntegerToCell(ShortCut()));
  saver.WriteValue("EntityName", StringToCell(EntityName));
  saver.WriteValue("ActionName", StringToCell(ActionName));
}

void TKRActionEntityRef::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  // Load assigns all four fields, including the two that saving may omit, so values held before
  // the load are overwritten.
  SetCaption(CellToString(saver.ReadValue("Caption")));
  SetShortCut(static_cast<plat::TShortCut>(CellToInteger(saver.ReadValue("ShortCut"))));
  EntityName = CellToString(saver.ReadValue("EntityName"));
  ActionName = CellToString(saver.ReadValue("ActionName"));
}

void RegisterActionRefClasses() {
  static std::once_flag once;
  std::call_once(once, [] { ActionClassList().RegisterClasses({&TKRActionEntityRef::ClassInfo()}); });
}

}  // namespace kr
