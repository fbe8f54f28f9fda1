// The selection: one page of rows as the server half computed it and the client half shows it,
// with the current row, counts, permissions, navigation bits and editability marks; and the
// scroll map with which the server half tells which rows of a moved page must be sent again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "datasources/base/data_source.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TAttrSelectionContext;

// Permission bits.
constexpr std::uint8_t kDSCanCreate = 0x01, kDSCanEdit = 0x02, kDSCanDelete = 0x04;
// Navigation bits.
constexpr std::uint8_t kDSNavBefore = 0x01, kDSNavAfter = 0x02, kDSNavPrev = 0x04,
                       kDSNavNext = 0x08;

class TDSScrollMap : public TObject {
 public:
  int Count() const { return static_cast<int>(FMarks.size()); }
  // Sets the number of marks (0..kMaxDSSlots); marks added at the end are true.
  void Resize(int count);
  // Marks exactly the rows that have no old row after the page moved by the amount at the
  // position.
  void Shift(int position, int amount);
  void SetMark(int row);
  // False beyond the array.
  bool GetMark(int row) const;
  int ShiftPosition() const { return FShiftPos; }
  int ShiftAmount() const { return FShiftAmount; }
  // Takes a map as the peer sent it: the shift and one mark per row (at most kMaxDSSlots).
  void Load(int position, int amount, std::vector<bool> marks);

 private:
  std::vector<bool> FMarks;
  int FShiftPos = 0;
  int FShiftAmount = 0;
};

class TDSSelectionObj : public TObject {
 public:
  ~TDSSelectionObj() override;
  // The packed values the tuple query read for the object (owned).
  TCellHolder Values;
  std::unique_ptr<TOMDObjAddr> Addr;
};

class TDSSelectionRow : public TObject {
 public:
  TDSSelectionRow();
  ~TDSSelectionRow() override;
  TDSSelectionObj& Object() { return FObject; }
  int LinkedCount() const { return static_cast<int>(FLinked.size()); }
  TDSSelectionObj* Linked(int index) const { return FLinked.at(static_cast<std::size_t>(index)).get(); }
  // The linked object with that address, appended when missing.
  TDSSelectionObj* FindOrAddObject(const TOMDObjAddr& address);
  // Nil when none.
  PConstCell GetScriptValue(int number) const;
  // Takes the cell over; nil clears. A number outside 1..kMaxDSSlots raises.
  void SetScriptValue(int number, PCell cell);
  // The highest number that may hold a script value (0 when none was set).
  int ScriptCount() const;

 private:
  TDSSelectionObj FObject;
  std::vector<std::unique_ptr<TDSSelectionObj>> FLinked;
  TObjMaker FScripts;
};

class TDSSelection : public TObject {
 public:
  TDSSelection();
  ~TDSSelection() override;

  int GetRowCount() const { return FRowCount; }
  // 0..kMaxDSSlots, else "Неверное число строк выборки: %d".
  void SetRowCount(int count);
  // Made on first access; an index outside 0..kMaxDSSlots - 1 raises.
  TDSSelectionRow* GetRow(int index);
  // Nil when the current index is not below the row count.
  TDSSelectionRow* GetCurrentRow();

  bool Filtered = false;
  int CurrentIndex = 0;
  int CurrentPos = 0;
  int TotalCount = 0;
  std::uint8_t Permissions = 0;
  TDSModifyType ModifyType = dmtNone;
  std::uint8_t Navigation = 0;
  std::uint32_t Serial = 0;
  int ActiveLinkPos = 0;
  bool IsAnswer = false;

  const TOMAttrAddr* OrderAttr() const { return FOrderAttr.get(); }
  void SetOrderAttr(std::unique_ptr<TOMAttrAddr> address) { FOrderAttr = std::move(address); }
  TDSScrollMap* ScrollMap() const { return FScrollMap.get(); }
  void SetScrollMap(std::unique_ptr<TDSScrollMap> map) { FScrollMap = std::move(map); }

  // Editability of a context's edit address on the current object.
  void ClearMarks() { FMarks.reset(); }
  void SetMark(const TAttrSelectionContext& context, bool value);
  bool GetMark(const TAttrSelectionContext& context) const;
  TObjMaker* Marks() const { return FMarks.get(); }
  // Takes over a checked, packed marks tree; nil clears.
  void SetMarksTree(PCellTree tree);

  // Moving rows between selections: the row is handed over (nil when it was never made);
  // PutRow replaces (and frees) the row at the index; SwapRows exchanges all rows.
  std::unique_ptr<TDSSelectionRow> TakeRow(int index);
  void PutRow(int index, std::unique_ptr<TDSSelectionRow> row);
  void SwapRows(TDSSelection& other) { FRows.swap(other.FRows); }

 private:
  std::vector<std::unique_ptr<TDSSelectionRow>> FRows;
  int FRowCount = 0;
  std::unique_ptr<TOMAttrAddr> FOrderAttr;
  std::unique_ptr<TDSScrollMap> FScrollMap;
  std::unique_ptr<TObjMaker> FMarks;
};

}  // namespace kr
