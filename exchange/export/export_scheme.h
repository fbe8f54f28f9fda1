// The export scheme: which classes are exported, each into a table of its own, and which of their
// attributes become the table's columns. The user builds it in the export dialog and keeps it in
// a ".sde" file, which is the scheme's cell tree as the record maker saves it.
//
//   scheme          1 = export folder (STR, empty: the current folder)
//                   2 = format name of the table driver (STR)
//                   3 = NODE of class records, numbered from 1
//   class record    1 = the class's type address (serialised address value)
//                   2 = table name (STR): the file title of the class's table
//                   3 = NODE of attribute records, numbered from 1
//   attribute rec.  1 = the attribute address (serialised; may run through sub-objects)
//                   2 = column name (STR)
#pragma once

#include <string>
#include <string_view>

#include "metadata/addr/om_addr.h"

namespace kr {

// Field numbers of the records.
namespace eds {
constexpr int kFolder = 1, kFormat = 2, kClasses = 3;
constexpr int kClassAddr = 1, kTableName = 2, kAttrs = 3;
constexpr int kAttrAddr = 1, kColumnName = 2;
}  // namespace eds

// The scheme record. Class records and attribute records are numbered from 1; a number outside
// the records raises "Нет записи %d в схеме экспорта".
class TExportDataScheme : public TObjAddrMaker {
 public:
  // A new scheme (see New).
  TExportDataScheme();

  // A fresh scheme: no folder, the text driver's format name, no class.
  void New();

  std::string Folder() const { return ReadString(eds::kFolder); }
  void SetFolder(std::string_view folder) { WriteString(eds::kFolder, folder); }
  std::string DriverFormat() const { return ReadString(eds::kFormat); }
  void SetDriverFormat(std::string_view name) { WriteString(eds::kFormat, name); }

  int ClassCount() const;
  // Appends a class record; answers its number.
  int AddClass(const TOMTypeAddr& address, std::string_view tableName);
  // Removes the record with its attributes; the following records move up by one.
  void DeleteClass(int record);
  const TOMTypeAddr* ClassAddr(int record);
  std::string TableName(int record) const;
  void SetTableName(int record, std::string_view name);

  int AttrCount(int record) const;
  int AddAttr(int record, const TOMAttrAddr& address, std::string_view columnName);
  void DeleteAttr(int record, int attr);
  const TOMAttrAddr* AttrAddr(int record, int attr);
  std::string ColumnName(int record, int attr) const;
  void SetColumnName(int record, int attr, std::string_view name);

  // Reads a ".sde" file in place of the scheme. A file that is no export scheme (a damaged tree,
  // fields of other kinds, addresses that are none) raises
  // "Файл %s не является схемой экспорта данных: <reason>" and leaves the scheme as it was.
  void Load(std::string_view fileName);
  void Save(std::string_view fileName) const { SaveToFile(fileName); }

  // Checks the tree's shape as Load does; raises "<reason>" alone.
  void CheckShape();

 private:
  void CheckClass(int record) const;
  void CheckAttr(int record, int attr) const;
};

}  // namespace kr
