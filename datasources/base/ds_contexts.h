// Attribute selection contexts: a form part tells its data source which attribute it reads
// (with an optional outgoing functional, compare and key values, an editability check or a
// script). The client half collects the contexts in a TASCList and posts the list to the server
// half, which reads those attributes for the current row or for every row.
//
// Record form of a context (fields of its node; 1 to 3 always written, 4 to 9 only when set):
//
//   1 INT mode (0 the current row, 1 every row)   2 INT number   3 INT functional id
//   4 value cell attribute address   5 value cell edit address   6 value cell compare value
//   7 value cell key value           8 value cell object address 9 STR script text
//
// Record form of a list: a packed cell tree whose child i + 1 holds the context of slot i (empty
// slots write nothing). A list read from the peer is checked whole before the list changes: more
// than kMaxDSSlots children, a field of another kind or a value cell of another class raise
// "Неверная запись контекста %d: %s" and leave the list as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TAtomPath;
class TCustomDataSource;
class TOMValue;

class TAttrSelectionContext : public TObject {
 public:
  // Joins the data source's list (when given); takes the address over.
  TAttrSelectionContext(TCustomDataSource* source, std::unique_ptr<TOMAttrAddr> address);
  TAttrSelectionContext() : TAttrSelectionContext(nullptr, nullptr) {}
  // Leaves its data source's list.
  ~TAttrSelectionContext() override;
  TAttrSelectionContext(const TAttrSelectionContext&) = delete;
  TAttrSelectionContext& operator=(const TAttrSelectionContext&) = delete;

  TCustomDataSource* DataSource() const { return FDataSource; }
  // Leaves the old data source's list and joins the new one's.
  void SetDataSource(TCustomDataSource* source);
  // Names the data source whose list already holds the context (a list read from the peer's
  // record): the list, the slot and the number stay as they are.
  void SetListOwner(TCustomDataSource* source) { FDataSource = source; }
  // Set by the list.
  int Number() const { return FNumber; }
  void SetNumber(int number) { FNumber = number; }
  bool IsChanged() const { return FChanged; }
  void SetChanged(bool value) { FChanged = value; }
  void MarkChanged() { FChanged = true; }

  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* EditAddr() const { return FEditAddr.get(); }
  void SetEditAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMValue* CompareValue() const { return FCompareValue.get(); }
  void SetCompareValue(std::unique_ptr<TOMValue> value);
  const TOMValue* KeyValue() const { return FKeyValue.get(); }
  void SetKeyValue(std::unique_ptr<TOMValue> value);
  const TOMDObjAddr* ObjAddr() const { return FObjAddr.get(); }
  void SetObjAddr(std::unique_ptr<TOMDObjAddr> address);
  std::uint8_t Mode() const { return FMode; }
  void SetMode(std::uint8_t mode);
  std::int32_t FuncID() const { return FFuncID; }
  void SetFuncID(std::int32_t id);
  const std::string& Script() const { return FScript; }
  void SetScript(const std::string& text);
  // The older name of the same setter.
  void SetScriptText(const std::string& text) { SetScript(text); }

  // The atom path of the attribute address, made on first use; nil without an address.
  const TAtomPath* GetAttrPath();
  // 0 when both the compare and the key value are empty, else the number.
  int GetColumnNumber() const;

  void WriteToMaker(TObjMaker& record) const;
  // Reads a node written by WriteToMaker; checks every field before anything changes.
  void ReadFromMaker(TObjMaker& record);

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  int FNumber = 0;
  std::uint8_t FMode = 0;
  bool FChanged = false;
  TCustomDataSource* FDataSource = nullptr;
  std::unique_ptr<TAtomPath> FAttrPath;
  std::int32_t FFuncID = 0;
  std::unique_ptr<TOMValue> FCompareValue;
  std::unique_ptr<TOMValue> FKeyValue;
  std::unique_ptr<TOMAttrAddr> FEditAddr;
  std::unique_ptr<TOMDObjAddr> FObjAddr;
  std::string FScript;
};

// The contexts of one data source by number: slot i holds context i + 1, empty slots nil.
class TASCList {
 public:
  explicit TASCList(bool ownsContexts = false) : FOwns(ownsContexts) {}
  ~TASCList();
  TASCList(const TASCList&) = delete;
  TASCList& operator=(const TASCList&) = delete;

  bool OwnsContexts() const { return FOwns; }
  void SetOwnsContexts(bool value) { FOwns = value; }
  int Count() const { return static_cast<int>(FSlots.size()); }
  // 0-based; nil for an empty slot or an index out of range.
  TAttrSelectionContext* GetContext(int index) const;
  // Whether the list frees the context in the slot (0-based); false out of range.
  bool IsOwned(int index) const {
    return index >= 0 && index < Count() && FOwned[static_cast<std::size_t>(index)];
  }
  // Into the first empty slot, or appended; the number becomes the 1-based slot.
  void AddContext(TAttrSelectionContext* context);
  // Empties its slot and sets its number to 0 (the context is not freed).
  void RemoveContext(TAttrSelectionContext* context);
  // The list flag or any context's.
  bool IsChanged() const;
  void SetChanged(bool value);
  // Frees the owned contexts and empties the list; attached contexts forget the data source.
  void Clear();

  PCellTree WriteToRecord() const;
  // Replaces the contexts by those of a packed record; checked whole first (see above). The
  // contexts it makes belong to the list and to no data source.
  void ReadFromRecord(PConstCell record);

 private:
  std::vector<TAttrSelectionContext*> FSlots;
  // Per slot: the list frees the context (it was added while the list owns its contexts, or
  // made by ReadFromRecord).
  std::vector<bool> FOwned;
  bool FChanged = false;
  bool FOwns = false;
};

}  // namespace kr
