// Packed atom cells: one atom value in one raw cell, the value format of data-source requests,
// attribute options, settings and script values.
//
//   kind 0, data: u32 class code (little-endian), then the value's raw bytes (nothing for an
//   unset value)
//
// Codes: 1 TAtomLogic, 2 TAtomDayOfWeek, 3 TAtomMonthOfYear, 4 TAtomString, 5 TAtomFloat,
// 6 TAtomDate, 7 TAtomTime, 8 TAtomPath, 9 TAtomDataAddr, 10 TAtomExternal. Code 0 is never used.
// A class is found by its exact class: a descendant has no code unless it registers its own.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cells/cell.h"
#include "foundation/containers/class_list.h"

namespace kr {

class TAtomValue;
class TAttr;

// A new packed cell of the value. A value whose class has no code raises
// "Нет кода для класса значения %s".
PCell AtomValueToCell(const TAtomValue& value);
// A new value of the class the cell's code names, set from the rest of the data (unset when
// there is none). A cell that is not a raw cell or is shorter than its code raises "Неверная
// ячейка значения"; a code that names no class raises "Неизвестный код класса значения: %d";
// raw bytes the class refuses raise the class's error.
std::unique_ptr<TAtomValue> CellToAtomValue(PConstCell cell);
// Sets an existing value from the cell; the code must name the value's class, or for a range
// the class of its bounds (then the rest holds both bounds), else "Несовпадение типов". Answers
// whether the value holds data afterwards; nothing changes on an error.
bool LoadAtomValueFromCell(TAtomValue& value, PConstCell cell);
// A new value of the attribute's kind (a range for an interval attribute, else an atom of its
// value type's class) loaded from the cell.
std::unique_ptr<TAtomValue> AttrRangeFromCell(const TAttr& attr, PConstCell cell);

// The code table. Registering a code that is taken raises "Класс уже зарегистрирован под
// переданной константой"; a code below 1 raises "Неверный код класса значения: %d".
void RegisterAtomClassCode(TClass valueClass, std::int32_t code);
// Nil when the code names no class.
TClass AtomClassByCode(std::int32_t code);
// -1 when the class has none.
std::int32_t AtomClassCode(TClass valueClass);

}  // namespace kr
