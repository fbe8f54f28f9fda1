// The action reference: a user action of a scenario entity that stands for the actions of another
// entity of the same form. It has a caption and a hot key like any action but no handler of its
// own: executed, it asks the entity that owns it (its resolver) to run every action captioned
// ActionName of the entity named EntityName. A reference whose target is gone does nothing.
//
// Stored form (the action's own record): keyed values "Caption", "ShortCut" (each only when set),
// "EntityName" and "ActionName".
#pragma once

#include <string>

#include "runtime/scenario/scenario_entity.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRActionEntityRef : public TKRCustomAction, public IEntityRefAction {
 public:
  KR_CLASS(TKRActionEntityRef, TKRCustomAction)
  explicit TKRActionEntityRef(plat::TComponent* owner = nullptr);
  ~TKRActionEntityRef() override;

  // The unique name (IdentName) of the target entity.
  std::string EntityName;
  // The caption of the target actions in that entity's action list.
  std::string ActionName;

  std::string RefEntityName() const override { return EntityName; }
  std::string RefActionName() const override { return ActionName; }
  void SetResolver(TCustomScenarioEntity* resolver) override { FResolver = resolver; }
  TCustomScenarioEntity* Resolver() const { return FResolver; }

  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  TCustomScenarioEntity* FResolver = nullptr;
};

// Picks the target of a reference: the entities of the form of the given entity (from its nearest
// directory owner, depth first in child order) that have a unique name and at least one action,
// each with its actions beneath it in action-list order. OK is enabled only while an action (an
// item with a parent) is selected.
class TSelectActionDialog : public TKRCustomListDialog {
 public:
  explicit TSelectActionDialog(plat::TComponent* owner = nullptr);

  // The entity being edited (not owned); the list is filled from its form when shown.
  void SetEntity(TCustomScenarioEntity* entity) { FEntity = entity; }
  void LoadValues() override;

  // The chosen entity and action names; empty while no action is selected.
  std::string SelectedEntityName() const;
  std::string SelectedActionName() const;

 private:
  void UpdateOK();

  TCustomScenarioEntity* FEntity = nullptr;
};

// Edits one reference: its caption, its hot key (as text) and, through TSelectActionDialog, its
// target shown as "entity.action".
class TKRActionEntityRefPropPanel : public TKRPropPanelCustom {
 public:
  explicit TKRActionEntityRefPropPanel(plat::TComponent* owner = nullptr);

  // The edited reference (not owned); LoadValues reads it, ApplyValues writes it.
  void SetAction(TKRActionEntityRef* action) { FAction = action; }
  void LoadValues() override;
  // An unknown hot-key text gives no hot key.
  void ApplyValues() override;
  // Opens the selection dialog over the edited reference's entity; on OK takes the chosen names.
  void ChooseAction();

  TKREdit* CaptionEdit() const { return FCaptionEdit; }
  TKREdit* HotKeyEdit() const { return FHotKeyEdit; }
  TKREdit* ActionEdit() const { return FActionEdit; }
  const std::string& EntityName() const { return FEntityName; }
  const std::string& ActionName() const { return FActionName; }
  void SetTarget(const std::string& entityName, const std::string& actionName);

 private:
  TKRActionEntityRef* FAction = nullptr;
  TKREdit* FCaptionEdit = nullptr;  // children of the panel
  TKREdit* FHotKeyEdit = nullptr;
  TKREdit* FActionEdit = nullptr;
  std::string FEntityName;
  std::string FActionName;
};

// Registers the reference in the action class list; once however often it is called.
void RegisterActionRefClasses();

}  // namespace kr
