/*
 * Turns a packed cell tree into typed field values and raises when a cell does not have the
 * expected form. The constructor checks the block once and finds its root node; the Read methods
 * then use Child to turn a slot number into a cell pointer, and test kind and size before
 * converting. A missing cell gives a default or an empty result. Returned pointers lead into the
 * caller's block, which must outlive the reader.
 */
#include "storage/forms/form_record_reader.h"

#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"

namespace kr {

void RaiseDamagedFormRecord(std::string_view what, std::string_view detail) {
  RaiseError("Повреждена запись формы (" + std::string(what) + "): " + std::string(detail));
}

TFormRecordReader::TFormRecordReader(PConstCell record, std::string_view what) : FWhat(what) {
  if (!record) return;
  if (CellKind(record) != kCellTree) RaiseDamaged(std::string_view("не дерево ячеек"));
  // Every reference of the block is checked here, so the reads below stay inside it.
  CheckCellTreeBlock(record, CellSize(record));
  FTree = record;
  // The root reference is a little-endian byte offset from the start of the record, held in bytes
  // 4 to 7. Zero means a tree without a root: FRoot stays null and field reads behave as for an
  // empty record.
  const std::uint32_t rootRef = LoadLE32(reinterpret_cast<const std::uint8_t*>(record) + 4);
  if (rootRef == 0) return;
  PConstCell root = reinterpret_cast<const TCell*>(reinterpret_cast<const std::uint8_t*>(record) + rootRef);
  if (CellKind(root) != kCellNode) RaiseDamaged(std::string_view("корень не узел"));
  FRoot = root;
}

int TFormRecordReader::ChildCount(PConstCell node) {
  if (CellKind(node) != kCellNode) return 0;
  return static_cast<int>(CellDataSize(node) / 4);
}

PConstCell TFormRecordReader::Child(PConstCell node, int i) const {
  if (!FTree || i < 1 || i > ChildCount(node)) return nullptr;
  // Slots are 4 bytes each and i counts from 1, so i = 3 reads data bytes 8 to 11. The reference
  // counts from the start of the whole block, not from the node, so a node of another record must
  // not be passed in.
  const std::uint32_t ref = LoadLE32(CellData(node) + 4 * (i - 1));
  if (ref == 0) return nullptr;
  return reinterpret_cast<const TCell*>(reinterpret_cast<const std::uint8_t*>(FTree) + ref);
}

void TFormRecordReader::RaiseDamaged(std::string_view field) const {
  RaiseDamagedFormRecord(FWhat, field);
}

void TFormRecordReader::RaiseDamaged(int field) const {
  RaiseDamaged(std::string_view("поле " + std::to_string(field)));
}

bool TFormRecordReader::ReadBoolean(PConstCell node, int i, bool defaultValue) const {
  PConstCell cell = Child(node, i);
  if (!cell) return defaultValue;
  if (CellKind(cell) != kCellBool || CellDataSize(cell) != 4) RaiseDamaged(i);
  return CellToBoolean(cell, defaultValue);
}

std::int32_t TFormRecordReader::ReadInteger(PConstCell node, int i,
                                            std::int32_t defaultValue) const {
  PConstCell cell = Child(node, i);
  if (!cell) return defaultValue;
  return IntegerOf(cell, "поле " + std::to_string(i));
}

double TFormRecordReader::ReadFloat(PConstCell node, int i, double defaultValue) const {
  PConstCell cell = Child(node, i);
  if (!cell) return defaultValue;
  if (CellKind(cell) != kCellFloat || CellDataSize(cell) != 11) RaiseDamaged(i);
  return static_cast<double>(CellToFloat(cell, defaultValue));
}

std::string TFormRecordReader::ReadString(PConstCell node, int i) const {
  PConstCell cell = Child(node, i);
  if (!cell) return std::string();
  return StringOf(cell, "поле " + std::to_string(i));
}

bool TFormRecordReader::ReadGuid(PConstCell node, int i, TGUID& guid) const {
  PConstCell cell = Child(node, i);
  if (!cell) return false;
  if (CellKind(cell) != kCellGuid || CellDataSize(cell) != 16) RaiseDamaged(i);
  guid = CellToGuid(cell);
  return true;
}

PConstCell TFormRecordReader::ReadNode(PConstCell node, int i) const {
  PConstCell cell = Child(node, i);
  if (cell && CellKind(cell) != kCellNode) RaiseDamaged(i);
  return cell;
}

std::string TFormRecordReader::StringOf(PConstCell cell, std::string_view field) const {
  if (!cell) return std::string();
  // The size counts the terminator: "abc" has size 4 and gives 3 characters. Size 0 is refused
  // before size - 1 is used, since the unsigned subtraction would wrap.
  const std::uint32_t size = CellDataSize(cell);
  // A STR cell ends with its terminator and holds no other zero byte.
  if (CellKind(cell) != kCellStr || size == 0 || CellData(cell)[size - 1] != 0 ||
      std::memchr(CellData(cell), 0, size - 1) != nullptr)
    RaiseDamaged(field);
  return std::string(reinterpret_cast<const char*>(CellData(cell)), size - 1);
}

std::int32_t TFormRecordReader::IntegerOf(PConstCell cell, std::string_view field) const {
  // Null gives 0 here, so ReadInteger handles a missing field itself to return its own default.
  if (!cell) return 0;
  if (CellKind(cell) != kCellInt || CellDataSize(cell) != 4) RaiseDamaged(field);
  return CellToInteger(cell);
}

}  // namespace kr
