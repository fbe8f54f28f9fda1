// The SYSTEM unit: the core functions of the script language. The parser maps blocks, IF,
// FOREACH, WHILE, variables and every operator onto them, so every context in which scripts are
// parsed or run reaches this unit's context. Its user-function and module functions (NEWFUNC,
// __USE, USEFILEUNIT, SCRIPTEXEC) live in func_units.h.
#pragma once

#include <memory>

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitSystem : public TFuncUnitCustom {
 public:
  TFuncUnitSystem() : TFuncUnitCustom("SYSTEM") {}
  void RegisterFunctions() override;
};

// Adds a new SYSTEM unit to the manager.
void RegisterSystemUnit(TFuncUnitMan& manager);

// A number truncated toward zero; outside the 64-bit integer range (or not a number) raises
// "Число вне диапазона целых: <value>".
std::int64_t TruncToInt64(long double value);

// The atom addition of ADD: numbers add; a text joins any atom's text, a number a text; a date
// plus a number moves the date by that many days; other pairs raise "Невозможно суммировать
// переданные аргументы: ...".
std::unique_ptr<TAtomValue> AddAtoms(const TAtomValue& a, const TAtomValue& b);

}  // namespace kr
