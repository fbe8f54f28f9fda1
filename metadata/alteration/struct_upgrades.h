// Structure upgrades: a stored declaration of an older structure version is brought up to the
// current one, step by step, inside one alteration. Each step repairs or converts what older
// versions stored differently; a step of bound b runs for every stored version v <= b.
// The steps are the metadata constructor's (TMetaConstructor forwards its members of the same
// names here) and run inside its alteration session.
#pragma once

#include "metadata/constructor/constructor_topic.h"

namespace kr {

// Made for one call of the constructor.
class TStructUpgrades : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  void UpgradeStructure();
  void CompactConglomerates();
  void FixEventDiscreteAncestor();
  void ConvertOldGroupings();
  void RestampOldConglomerates();
  void FixConnectionActivity();
  void ClearRelationEndNames();
  void FixCurrentUserStorage();
  void ClearOldPhysicsBits();
  void FixSelfValueTypes();
  void SyncAllSortingValueTypes();
  void FixSelfChainParams();
  void HideTrash();
  void RecomputeRestoreTriggers();
  void ActivateDynamicSources();
  void FixAdditiveAnalyticSources();
  void CorrectAllFuncs();
  void SetInternalNames();
  void ConvertSlotNumbers();
  void SetStandardGUIDs();
};

}  // namespace kr
