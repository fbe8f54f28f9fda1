/*
 * Hands the registry its complete list of storable transaction action classes in one call. A
 * class's position in the list is its stored number, so number 8 means TActionRecalc only while
 * that entry stays eighth.
 */
#include "data/actions/action_registry.h"

#include "data/actions/meta_actions.h"
#include "data/actions/object_actions.h"
#include "data/actions/transact_actions.h"
#include "data/actions/value_actions.h"

namespace kr {

void RegisterTransactionActions() {
  // Entries must not be removed or swapped, even when an action no longer does anything.
  // TActionNewScenario only logs, yet dropping it would move TActionFillEmpty from 13 to 12, and
  // stored numbers from 12 on would name the wrong class.
  FillTransactionActionList({
      &TActionDObjSetCurrent::ClassInfo(),      // 1
      &TActionDObjDelete::ClassInfo(),          // 2
      &TActionDObjRestore::ClassInfo(),         // 3
      &TActionDObjDestroy::ClassInfo(),         // 4
      &TActionSetAtomValue::ClassInfo(),        // 5
      &TActionListInsert::ClassInfo(),          // 6
      &TActionListDelete::ClassInfo(),          // 7
      &TActionRecalc::ClassInfo(),              // 8
      &TActionPeriodClosing::ClassInfo(),       // 9
      &TActionCreateNewObject::ClassInfo(),     // 10
      &TActionNewMeta::ClassInfo(),             // 11
      &TActionNewScenario::ClassInfo(),         // 12
      &TActionFillEmpty::ClassInfo(),           // 13
      &TActionClear::ClassInfo(),               // 14
      &TActionBlinkValue::ClassInfo(),          // 15
      &TActionRecalc2::ClassInfo(),             // 16
      &TActionRecalcPath::ClassInfo(),          // 17
      &TActionMetaOnNewMetaAfter::ClassInfo(),  // 18
      &TActionSetAtomValue2::ClassInfo(),       // 19
      &TActionScenarioClear::ClassInfo(),       // 20
      &TActionObjReLateFill::ClassInfo(),       // 21
      &TDisappearObj::ClassInfo(),              // 22
      &TActionClearPath::ClassInfo(),           // 23
  });
}

}  // namespace kr
