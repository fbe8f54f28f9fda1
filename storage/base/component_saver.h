// Keyed records and the component saver.
//
// A keyed record is the record maker's current node; its entries pair a name with a value cell:
//
//   record (NODE)                      entry (NODE)
//   +---------+---------+-----+        +---------------+------------------+
//   | child 1 | child 2 | ... |        | 1: name (STR) | 2: value (any)   |
//   +---------+---------+-----+        +---------------+------------------+
//
//   sorted form: child 1 empty, entries 2 .. N ascending by name in the system collation with
//                letter case counting (AnsiCompareStr); written by StoreKeyedValue
//   plain form:  child 1 holds an entry, entries 1 .. N as written (the maker's own named
//                values); searched one by one, names compared byte for byte
//
// A record without children counts as sorted. Settings of controls, entities, configurations
// and form load options are stored this way.
//
// The component saver writes all published properties of an object into a keyed record, one
// entry per property named exactly as published, and reads them back:
//
//   Integer, Enumeration (Boolean included)  INT cell with the ordinal; stored when it differs
//                                            from the declared default
//   String                                   STR cell; stored when not empty
//   Set                                      STR cell, member names joined by commas; always
//   Class, a TCustomValue                    kind-10 value cell; stored when not empty
//   Class, another persistent object         a packed cell tree holding the object's own keyed
//                                            record; stored when the object exists
//   any other kind                           "Неподдерживаемый тип свойства"
//
// It also saves and loads the fields of a field table (platform/published.h) that have a stored
// name, one entry per field:
//
//   Integer  INT cell          Byte  FLAGS cell of 1 byte     Rect   rectangle cell (16 bytes)
//   Boolean  BOOL cell, -1/0   Text  STR cell                 Bytes  FLAGS cell of the bytes
//   Value    "Неподдерживаемый тип свойства"
//
// A field is saved while its When predicate holds, unless it omits its default and holds it.
// Loading takes the present entries in table order through the fields' writers; a stored
// ordinal outside the field's range loads the default, and so does a missing entry of a field
// that resets when missing.
#pragma once

#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/root_object.h"
#include "platform/published.h"

namespace kr {

using plat::TPersistent;

// The value cell stored under the name in the maker's current node, or nil; the record keeps it.
// In the sorted form an entry that is not a NODE whose child 1 is a STR cell raises "Повреждена
// запись значений по имени" (the halving search cannot go on); the plain form passes such slots.
PCell FindKeyedValue(TObjMaker& maker, std::string_view name);
// Stores the value under the name (a new entry at its sorted place, or the old entry's value
// replaced); the record takes the cell over, also when this fails.
void StoreKeyedValue(TObjMaker& maker, std::string_view name, PCell value);

class TComponentSaver : public TObject {
 public:
  // A saver over a record, without an object: for named reads and writes.
  explicit TComponentSaver(TObjMaker* maker);
  TComponentSaver(TPersistent* object, TObjMaker* maker);
  ~TComponentSaver() override;

  TPersistent* Object() const { return FObject; }
  TObjMaker* Record() const { return FRecord; }

  // Property names that saving leaves out, separated by spaces or commas; matched exactly.
  std::string SkipProps;

  PCell ReadValue(std::string_view name) const;
  void WriteValue(std::string_view name, PCell cell);
  PCell GetNamedValue(std::string_view name) const { return ReadValue(name); }
  void SetNamedValue(std::string_view name, PCell cell) { WriteValue(name, cell); }

  // Every published property of the object into the record / from the record.
  void SaveProps();
  void LoadProps();

  // The table's stored fields of the object into the record / from the record.
  void SaveFields(const plat::TObject& object, const plat::TFieldTable& table);
  void LoadFields(plat::TObject& object, const plat::TFieldTable& table);

  static void SaveComponentProps(TPersistent* object, TObjMaker* maker);
  static void LoadComponentProps(TPersistent* object, TObjMaker* maker);
  // LoadComponentProps on a maker over the cell, a packed cell tree (the cell stays the
  // caller's); a cell that is not a sound cell tree raises "Повреждено дерево ячеек: ...".
  static void LoadPropsFromCell(TPersistent* object, PConstCell cell);
  // SaveComponentProps into a new cell tree, returned packed (the caller owns it).
  static PCell SavePropsToCell(TPersistent* object);

 private:
  bool Skipped(std::string_view name) const;
  PCell MakeValueCell(const plat::TPropInfo& prop) const;
  void LoadProp(const plat::TPropInfo& prop, PConstCell cell);

  TPersistent* FObject = nullptr;
  TObjMaker* FRecord = nullptr;
};

}  // namespace kr
