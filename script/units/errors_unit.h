// The ERRORS unit: SKIP runs a block and swallows its errors (logged under
// "FunctionUnitErrors"); control flow (RETURN, BREAK, CONTINUE) passes on.
#pragma once

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitErrors : public TFuncUnitCustom {
 public:
  TFuncUnitErrors() : TFuncUnitCustom("ERRORS") {}
  void RegisterFunctions() override;
};

// Adds a new ERRORS unit to the manager.
void RegisterErrorsUnit(TFuncUnitMan& manager);

}  // namespace kr
