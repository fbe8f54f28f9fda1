/*
 * Keeps an export scheme as one cell tree and reaches its class and attribute records by number.
 * Readers take a cell by its path from the maker's current node, while editors step down into the
 * nested records and step out again, so both count on the maker standing at the root between
 * calls. A record number passed in is checked before the record is entered. Load fills a second
 * scheme, checks its shape and then hands the tree over, so a bad file leaves the present scheme
 * as it was.
 */
#include "exchange/export/export_scheme.h"

#include "exchange/tables/table_driver.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "platform/format.h"

namespace kr {

namespace {

// Serves class and attribute numbers alike: CheckAttr(2, 9) reports 9 when class 2 exists but has
// fewer than nine attributes.
[[noreturn]] void RaiseNoRecord(int record) {
  RaiseError(plat::Format("Нет записи %d в схеме экспорта", {record}));
}

// The cell at the steps below the scheme's current node (nil when there is none).
PCell CellBelow(const TObjMaker& maker, std::initializer_list<std::uint32_t> steps) {
  // An empty list of steps names the current node itself, which is how CheckShape gets the root.
  // The route is a temporary and is freed here.
  TRoute route = RouteFromArray(steps);
  PCell cell = maker.CellAtPath(route);
  FreeRoute(route);
  return cell;
}

// A field that must be a string or absent.
bool IsTextOrNil(PConstCell cell) { return !cell || CellKind(cell) == kCellStr; }

}  // namespace

TExportDataScheme::TExportDataScheme() : TObjAddrMaker(CreateNew) { New(); }

void TExportDataScheme::New() {
  NewTree(kCellTree, true, 0);
  ResetChildRecords();
  // No node of classes is written, so a fresh scheme counts no class until AddClass makes the
  // first record.
  WriteString(eds::kFolder, "");
  WriteString(eds::kFormat, TTextTableDriver::FormatName());
}

int TExportDataScheme::ClassCount() const { return ChildCount(eds::kClasses); }

void TExportDataScheme::CheckClass(int record) const {
  // With three classes, 0 and 4 both raise; in a scheme without classes no number passes.
  if (record < 1 || record > ClassCount()) RaiseNoRecord(record);
}

void TExportDataScheme::CheckAttr(int record, int attr) const {
  // The class goes first, because the attribute limit is read from its record.
  CheckClass(record);
  if (attr < 1 || attr > AttrCount(record)) RaiseNoRecord(attr);
}

// The new number is one past the present count, so a third class becomes record 3. It starts
// without an attribute list.
int TExportDataScheme::AddClass(const TOMTypeAddr& address, std::string_view tableName) {
  const int record = ClassCount() + 1;
  EnterPath({eds::kClasses, static_cast<std::uint32_t>(record)}, true);
  try {
    SetAddrField(eds::kClassAddr, &address);
    WriteString(eds::kTableName, tableName);
  } catch (...) {
    // The maker must come back to the root even on failure, or later paths would be followed from
    // inside this record.
    LeaveChild();
    throw;
  }
  LeaveChild();
  return record;
}

void TExportDataScheme::DeleteClass(int record) {
  CheckClass(record);
  TMakerChildScope classes(*this, eds::kClasses);
  // The numbers above the deleted one change: with three classes, deleting 2 turns 3 into 2. Code
  // that deletes several records should go from the highest number down.
  DeleteChild(record, true);
}

const TOMTypeAddr* TExportDataScheme::ClassAddr(int record) {
  CheckClass(record);
  EnterPath({eds::kClasses, static_cast<std::uint32_t>(record)}, true);
  const TOMAddr* address = nullptr;
  try {
    address = AddrField(eds::kClassAddr);
  } catch (...) {
    LeaveChild();
    throw;
  }
  LeaveChild();
  // An address of another kind answers nil. An attribute address passes this cast, so CheckShape
  // tests for it separately.
  return dynamic_cast<const TOMTypeAddr*>(address);
}

std::string TExportDataScheme::TableName(int record) const {
  CheckClass(record);
  return CellToString(CellBelow(*this, {eds::kClasses, static_cast<std::uint32_t>(record),
                                        eds::kTableName}));
}

void TExportDataScheme::SetTableName(int record, std::string_view name) {
  CheckClass(record);
  TMakerChildScope classes(*this, eds::kClasses);
  TMakerChildScope rec(*this, record);
  WriteString(eds::kTableName, name);
}

int TExportDataScheme::AttrCount(int record) const {
  CheckClass(record);
  PCell node = CellBelow(*this, {eds::kClasses, static_cast<std::uint32_t>(record), eds::kAttrs});
  // The node's data takes four bytes per child, so 12 bytes mean three attributes. A cell that is
  // no node counts as 0, which lets AddAttr start a list.
  return CellKind(node) == kCellNode ? static_cast<int>(CellDataSize(node) / 4) : 0;
}

int TExportDataScheme::AddAttr(int record, const TOMAttrAddr& address, std::string_view columnName) {
  CheckClass(record);
  // Counted before the scopes open, because AttrCount follows its path from the root and would
  // miss the list from inside the record.
  const int attr = AttrCount(record) + 1;
  TMakerChildScope classes(*this, eds::kClasses);
  TMakerChildScope rec(*this, record);
  TMakerChildScope attrs(*this, eds::kAttrs);
  TMakerChildScope item(*this, attr);
  SetAddrField(eds::kAttrAddr, &address);
  WriteString(eds::kColumnName, columnName);
  return attr;
}

void TExportDataScheme::DeleteAttr(int record, int attr) {
  CheckAttr(record, attr);
  TMakerChildScope classes(*this, eds::kClasses);
  TMakerChildScope rec(*this, record);
  TMakerChildScope attrs(*this, eds::kAttrs);
  DeleteChild(attr, true);
}

const TOMAttrAddr* TExportDataScheme::AttrAddr(int record, int attr) {
  CheckAttr(record, attr);
  TMakerChildScope classes(*this, eds::kClasses);
  TMakerChildScope rec(*this, record);
  TMakerChildScope attrs(*this, eds::kAttrs);
  TMakerChildScope item(*this, attr);
  // The address is fetched before the scopes close in reverse order, which brings the maker back
  // to the root.
  return dynamic_cast<const TOMAttrAddr*>(AddrField(eds::kAttrAddr));
}

std::string TExportDataScheme::ColumnName(int record, int attr) const {
  CheckAttr(record, attr);
  return CellToString(CellBelow(*this, {eds::kClasses, static_cast<std::uint32_t>(record),
                                        eds::kAttrs, static_cast<std::uint32_t>(attr),
                                        eds::kColumnName}));
}

void TExportDataScheme::SetColumnName(int record, int attr, std::string_view name) {
  CheckAttr(record, attr);
  TMakerChildScope classes(*this, eds::kClasses);
  TMakerChildScope rec(*this, record);
  TMakerChildScope attrs(*this, eds::kAttrs);
  TMakerChildScope item(*this, attr);
  WriteString(eds::kColumnName, name);
}

// Goes from the outside in: a record is known to be a node before its address and names are read.
// A missing list or name passes, a missing address does not.
void TExportDataScheme::CheckShape() {
  PCell root = CellBelow(*this, {});
  if (CellKind(root) != kCellNode) RaiseError("нет записи схемы");
  if (!IsTextOrNil(CellAt(eds::kFolder))) RaiseError("каталог экспорта не является строкой");
  if (!IsTextOrNil(CellAt(eds::kFormat))) RaiseError("имя формата не является строкой");
  PCell classes = CellAt(eds::kClasses);
  if (classes && CellKind(classes) != kCellNode) RaiseError("список классов не является узлом");
  for (int r = 1; r <= ClassCount(); ++r) {
    const auto rec = static_cast<std::uint32_t>(r);
    if (CellKind(CellBelow(*this, {eds::kClasses, rec})) != kCellNode) {
      RaiseError(plat::Format("класс %d не является записью", {r}));
    }
    const TOMTypeAddr* address = nullptr;
    try {
      address = ClassAddr(r);
    } catch (const Exception&) {
      // An address that can't be read gets the same message as one that is absent.
      address = nullptr;
    }
    // The class field must name a type; an attribute address is refused although ClassAddr answers
    // it.
    if (!address || dynamic_cast<const TOMAttrAddr*>(address)) {
      RaiseError(plat::Format("класс %d не имеет адреса типа", {r}));
    }
    if (!IsTextOrNil(CellBelow(*this, {eds::kClasses, rec, eds::kTableName}))) {
      RaiseError(plat::Format("имя таблицы класса %d не является строкой", {r}));
    }
    PCell attrs = CellBelow(*this, {eds::kClasses, rec, eds::kAttrs});
    if (attrs && CellKind(attrs) != kCellNode) {
      RaiseError(plat::Format("список атрибутов класса %d не является узлом", {r}));
    }
    for (int a = 1; a <= AttrCount(r); ++a) {
      const auto at = static_cast<std::uint32_t>(a);
      if (CellKind(CellBelow(*this, {eds::kClasses, rec, eds::kAttrs, at})) != kCellNode) {
        RaiseError(plat::Format("атрибут %d класса %d не является записью", {a, r}));
      }
      const TOMAttrAddr* attrAddress = nullptr;
      try {
        attrAddress = AttrAddr(r, a);
      } catch (const Exception&) {
        attrAddress = nullptr;
      }
      if (!attrAddress) RaiseError(plat::Format("атрибут %d класса %d не имеет адреса", {a, r}));
      if (!IsTextOrNil(CellBelow(*this, {eds::kClasses, rec, eds::kAttrs, at, eds::kColumnName}))) {
        RaiseError(plat::Format("имя колонки %d класса %d не является строкой", {a, r}));
      }
    }
  }
}

void TExportDataScheme::Load(std::string_view fileName) {
  TExportDataScheme loaded;
  try {
    loaded.SetTree(LoadCellTreeFromFile(fileName));
    // Owned from here on, so that a tree failing the check is freed together with the temporary
    // scheme.
    loaded.SetOwnsTree(true);
    loaded.CheckShape();
  } catch (const Exception& error) {
    RaiseError(plat::Format("Файл %s не является схемой экспорта данных: %s",
                            {std::string(fileName), error.Message}));
  }
  // The checked tree becomes the scheme's.
  loaded.SetOwnsTree(false);
  ResetChildRecords();
  ReplaceTree(loaded.DetachTree(false), nullptr, true);
  SetOwnsTree(true);
}

}  // namespace kr
