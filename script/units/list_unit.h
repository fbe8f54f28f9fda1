// The LIST function unit: reading and changing script lists (COUNT, DELETE, GET, GET2, INSERT,
// POP, PUSH, EXTRACT, INDEXOF, NEW, LAST, GETKEY, VALBYKEY). Indexes count from 0; a list
// written in a script is constant, NEW gives a variable copy.
#pragma once

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitList : public TFuncUnitCustom {
 public:
  TFuncUnitList() : TFuncUnitCustom("LIST") {}
  void RegisterFunctions() override;
};

// Adds a new LIST unit to the manager (replacing one of the same name).
void RegisterListUnit(TFuncUnitMan* manager);

}  // namespace kr
