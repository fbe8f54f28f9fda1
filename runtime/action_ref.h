// The action reference: a user action of a scenario entity that stands for the actions of another
// entity of the same form. It has a caption and a hot key like any action but no handler of its
// own: executed, it asks the entity that owns it (its resolver) to run every action captioned
// ActionName of the entity named EntityName. A reference whose target is gone does nothing.
//
// Stored form (the action's own record): keyed values "Caption", "ShortCut" (each only when set),
// "EntityName" and "ActionName".
#pragma once

#include <string>

#include "runtime/scenario_entity.h"
#include "ui/actions/kr_action.h"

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

// Registers the reference in the action class list; once however often it is called.
void RegisterActionRefClasses();

}  // namespace kr
