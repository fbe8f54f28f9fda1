// Deletion and restore triggers: what the deletion of an object does to the objects and references
// it holds, and what its restore must do when an object it refers to is deleted or destroyed.
//
// Deleting an object is the change of its DELETED attribute (IDA 2) to true, restoring the change
// back; the end of that change records one TActionNewObjState in the running action's sub-actions
// (modifications.cpp), which calls ApplyObjectState. The triggers declared on the type's
// attributes never change data themselves: they queue actions (make current, delete, restore, set
// an empty value, clear a value, set a value state) on the same sub-action list, which run next,
// in order, each with its own modifications, waves and further triggers.
//
// Trigger codes of an attribute:
//   DelTrigger     0 none, 1 delete the referenced objects, 2 the same carrying this object as
//                  the deletion's source, 3 none here (a refusal decided elsewhere, if at all),
//                  4 cut the relation, 5 hide the references (value state dsHidden)
//   RstrDelTrgr    (a referenced object is deleted) and
//   RstrLackTrgr   (a referenced object is destroyed): 0 none, 1 refuse the restore, 2 clear the
//                  reference, 3 restore the referenced object
// A cascade does not turn back on the object that started it: while a deletion caused by a
// reference runs, the referring object is left alone by the attribute the deletion came through.
//
// Object header bytes set last, for a top-level object only: 28 deleted, 29 deleted by a cascade
// (more than two actions on the session's stack), 30 in the trash (object_trash.h).
#pragma once

#include "data/values/value_tree.h"

namespace kr {

class TDataEngine;

// TEngineWaves::ApplyObjectState: opens the object at the address and runs SetObjectDeleted.
void ApplyObjectState(TDataEngine& engine, const TAtomDataAddr& address, bool deleted);
// Queues the trigger actions of the object's attributes and updates its header and the trash.
void SetObjectDeleted(TDataEngine& engine, TStructVal& object, bool deleted);

}  // namespace kr
