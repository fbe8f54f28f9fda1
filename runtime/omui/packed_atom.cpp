/*
 * Converts atom values to and from one self-describing raw cell by way of a process-wide table
 * that maps small integer codes to classes. Packing looks up the code of the value's exact class
 * and copies the raw bytes behind it; reading first checks the cell and splits it into class,
 * bytes and size, then creates or sets a value. The table is built on first use, guarded by its
 * own mutex, and grows as further classes register, which must happen before their values are
 * packed or read.
 */
#include "runtime/omui/packed_atom.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "storage/base/atom_value_base.h"

namespace kr {

namespace {

constexpr std::size_t kCodeSize = 4;

// The code table: index = code, nil for a free code. Filled with the standard codes on first use.
struct TCodeTable {
  std::mutex Lock;
  std::vector<TClass> Classes;

  TCodeTable() {
    // The position in this list plus one is the code stored in cells, since slot 0 is filled
    // first: TAtomString stands fourth and gets 4. Reordering or inserting would make existing
    // cells read back as another class.
    const TClass standard[] = {
        &TAtomLogic::ClassInfo(),       &TAtomDayOfWeek::ClassInfo(), &TAtomMonthOfYear::ClassInfo(),
        &TAtomString::ClassInfo(),      &TAtomFloat::ClassInfo(),     &TAtomDate::ClassInfo(),
        &TAtomTime::ClassInfo(),        &TAtomPath::ClassInfo(),      &TAtomDataAddr::ClassInfo(),
        &TAtomExternal::ClassInfo()};
    Classes.push_back(nullptr);  // code 0 is never used
    for (TClass c : standard) Classes.push_back(c);
  }
};

TCodeTable& CodeTable() {
  static TCodeTable table;
  return table;
}

// The code and the raw bytes of a packed cell, checked.
struct TPacked {
  TClass Class = nullptr;
  const std::uint8_t* Bytes = nullptr;
  std::size_t Size = 0;
};

// Bytes points into the cell and nothing is copied, so the result must not outlive the cell. A
// 12-byte cell with code 5 gives TAtomFloat and 8 bytes.
TPacked Unpack(PConstCell cell) {
  if (CellKind(cell) != kCellNone || CellDataSize(cell) < kCodeSize)
    RaiseError("Неверная ячейка значения");
  const std::uint8_t* data = CellData(cell);
  const auto code = static_cast<std::int32_t>(LoadLE32(data));
  TPacked packed;
  packed.Class = AtomClassByCode(code);
  if (!packed.Class) RaiseErrorFmt("Неизвестный код класса значения: %d", {code});
  packed.Size = CellDataSize(cell) - kCodeSize;
  // A cell that holds only its code gives a null pointer, not one past the end of the data.
  packed.Bytes = packed.Size ? data + kCodeSize : nullptr;
  return packed;
}

}  // namespace

void RegisterAtomClassCode(TClass valueClass, std::int32_t code) {
  if (code < 1) RaiseErrorFmt("Неверный код класса значения: %d", {code});
  TCodeTable& table = CodeTable();
  std::lock_guard<std::mutex> lock(table.Lock);
  const auto at = static_cast<std::size_t>(code);
  // A taken slot raises even for the same class. One class may hold several codes; AtomClassCode
  // then answers the lowest.
  if (at < table.Classes.size() && table.Classes[at])
    RaiseError("Класс уже зарегистрирован под переданной константой");
  // Skipped codes stay free: registering 20 on the standard table of 11 slots grows it to 21 and
  // leaves 11 to 19 nil.
  if (at >= table.Classes.size()) table.Classes.resize(at + 1, nullptr);
  table.Classes[at] = valueClass;
}

TClass AtomClassByCode(std::int32_t code) {
  TCodeTable& table = CodeTable();
  std::lock_guard<std::mutex> lock(table.Lock);
  if (code < 1 || static_cast<std::size_t>(code) >= table.Classes.size()) return nullptr;
  return table.Classes[static_cast<std::size_t>(code)];
}

std::int32_t AtomClassCode(TClass valueClass) {
  if (!valueClass) return -1;
  TCodeTable& table = CodeTable();
  std::lock_guard<std::mutex> lock(table.Lock);
  for (std::size_t i = 1; i < table.Classes.size(); ++i)
    if (table.Classes[i] == valueClass) return static_cast<std::int32_t>(i);
  return -1;
}

PCell AtomValueToCell(const TAtomValue& value) {
  const std::int32_t code = AtomClassCode(&value.ClassType());
  if (code < 0) RaiseErrorFmt("Нет кода для класса значения %s", {value.ClassType().ClassName()});
  const std::size_t size = value.GetDataSize();
  PCell cell = MakeCell(kCellNone, nullptr, kCodeSize + size);
  std::uint8_t* data = CellData(cell);
  StoreLE32(data, static_cast<std::uint32_t>(code));
  if (size) std::memcpy(data + kCodeSize, value.GetData(), size);
  return cell;
}

std::unique_ptr<TAtomValue> CellToAtomValue(PConstCell cell) {
  const TPacked packed = Unpack(cell);
  return TAtomValue::CreateData(packed.Class, packed.Bytes, packed.Size);
}

bool LoadAtomValueFromCell(TAtomValue& value, PConstCell cell) {
  const TPacked packed = Unpack(cell);
  TClass own = &value.ClassType();
  if (const auto* range = dynamic_cast<const TAtomRange*>(&value)) own = range->GetElementClass();
  if (own != packed.Class) RaiseError("Несовпадение типов");
  value.SetData(packed.Bytes, packed.Size);
  return packed.Size != 0;
}

std::unique_ptr<TAtomValue> AttrRangeFromCell(const TAttr& attr, PConstCell cell) {
  // The attribute alone decides between atom and range, so the value is created empty first; a
  // cell of another class then raises instead of changing the kind.
  std::unique_ptr<TAtomValue> value =
      CreateAtomForAttr(attr.ValueType(), static_cast<std::uint8_t>(attr.ValComplex()), nullptr, 0);
  LoadAtomValueFromCell(*value, cell);
  return value;
}

}  // namespace kr
