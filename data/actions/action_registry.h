// The registry of storable action classes, filled in its stored order.
#pragma once

namespace kr {

// Empties the registry and registers the 23 storable action classes in their stored numbering
// (1 TActionDObjSetCurrent ... 23 TActionClearPath). The module's start-up calls it; classes are
// only ever added at the end.
void RegisterTransactionActions();

}  // namespace kr
