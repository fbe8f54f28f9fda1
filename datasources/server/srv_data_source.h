// The server half of a data source: the list it walks, the filters that decide which objects
// count, the window of rows around the current object and the moves the client asks for.
//
// The window is built by walking the list outwards from the current object; the list is never
// read whole. Filters are tested per object, on the list's key alone when they need nothing
// else (index-only), and comparisons of the order attribute with constants narrow the walk to a
// range of positions found by seeking.
//
// Seek modes of the list: 0 the first element whose key is not below the key, 1 the last whose
// key is not above it, 2 the last below it, 3 the first above it.
//
// Navigation bits of the selection: 1 objects before the window, 2 objects after it, 4 can move
// up, 8 can move down; bits 1 and 2 of the known byte say that the matching bit is settled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/base/data_source.h"
#include "datasources/base/ds_group.h"
#include "datasources/base/ds_selection.h"
#include "datasources/filters/ds_filter.h"

namespace kr {

class TListVal;

// Filter flags.
constexpr std::uint8_t kDSFilterUser = 1, kDSFilterExtra = 2, kDSFilterExternal = 4,
                       kDSFilterClass = 8, kDSFilterElement = 16, kDSFilterRange = 32,
                       kDSFilterScript = 64;

class TSrvDataSource;

// The server group: the data sources that must send a new selection after this request.
class TDSSrvGroup : public TDSGroup {
 public:
  // Once per source, in the group's order.
  void AddChanged(TCustomDataSource* source);
  const std::vector<TCustomDataSource*>& Changed() const { return FChanged; }
  bool IsChanged(const TCustomDataSource* source) const;
  void ClearChanged() { FChanged.clear(); }
  void DataSourceDestroyed(TCustomDataSource* source) override;

 private:
  std::vector<TCustomDataSource*> FChanged;
};

class TSrvDataSource : public TCustomDataSource {
 public:
  KR_CLASS(TSrvDataSource, TCustomDataSource)

  TSrvDataSource();
  ~TSrvDataSource() override;

  // --- the list ---
  // "DS должен быть списковым" for a single-object data source; "Список уже открыт!" when a
  // list is held at open count 0; "Список не был открыт" closing at open count 0.
  void OpenList(bool position);
  void CloseList();
  void ResetList();
  TListVal* List() const { return FList.get(); }
  int OpenCount() const { return FOpenCount; }
  int Direction() const { return FDirection; }
  // Places the open list on the object (by its order key and address); the position is kept
  // when it is not there.
  bool PositionOn(const TOMDObjAddr& address);
  bool PositionOnCurrent();

  // --- filters ---
  std::uint8_t FilterFlags();
  void ResetFilterFlags() { FFlagsKnown = false; }
  bool IndexOnly() const { return FIndexOnly; }
  int RangeFrom() const { return FRangeFrom; }
  int RangeTo() const { return FRangeTo; }
  // The object is remembered for the filters' attribute reads; nil under index-only.
  bool PassesFilters(const TOMDObjAddr* object);
  bool PassesFiltersAt(const TOMDObjAddr* address) { return PassesFilters(FIndexOnly ? nullptr : address); }
  std::unique_ptr<TAtomValue> ReadFormulaValue(TDataFormulaItem& item);
  TDSFilter* UserFilter();
  void NarrowRange();
  void CheckIndexOnly();

  // --- the window ---
  TDSSelection& Selection() { return *FSelection; }
  const std::vector<std::unique_ptr<TOMDObjAddr>>& LastWindow() const { return FLastWindow; }
  std::uint8_t Navigation() const { return FSelection->Navigation; }
  std::uint8_t KnownBits() const { return FKnown; }
  bool Moved() const { return FMoved; }
  // The addresses of the rows, also kept as the last window.
  std::vector<std::unique_ptr<TOMDObjAddr>> BuildWindow();
  // "Перемещение при модификации недопустимо" while a modification runs.
  void Move(int kind, int count, bool reuse);
  void GoToObject(const TOMDObjAddr& address);
  bool HasRows();
  // Makes the first object of the list whose attribute matches the text current (by seeking
  // when the list is ordered by that attribute); false, the current object kept, when none.
  bool Locate(const TOMAttrAddr& attr, std::string_view text);
  bool Modifying() const { return FModifyType != dmtNone; }
  void SetModifyType(TDSModifyType type) { FModifyType = type; }

  // --- overrides ---
  void ParamChanged(TConstRoute path) override;
  void CurrentChanged(TDSLink* link) override;

 protected:
  // The list value the data source reads (caller owns); nil when there is none.
  virtual std::unique_ptr<TListVal> ReadListValue() { return nullptr; }
  // The value of the attribute path on the object, with the outgoing functional (0 none).
  virtual std::unique_ptr<TAtomValue> ReadObjectValue(const TOMDObjAddr& object,
                                                      const TOMAttrAddr& attr, std::int32_t funcID) {
    return nullptr;
  }
  // The order attribute of the list (nil unordered).
  virtual const TOMAttrAddr* OrderAttr() const { return nullptr; }

 private:
  int DisplayPos();
  bool StepDisplay(int sign);
  std::unique_ptr<TOMDObjAddr> AddrAtCursor();
  bool PassesAtCursor();
  bool HasFilters() { return FilterFlags() != 0; }
  int Walk(int steps, int sign, std::vector<std::unique_ptr<TOMDObjAddr>>* taken, bool* hitEnd);
  bool FindOneMore(int sign);
  bool SeekKey(int mode, const TAtomValue* key);
  void SettleBits(std::vector<std::unique_ptr<TOMDObjAddr>>& rows);
  void MoveRows(int count, bool reuse);
  void MoveToEnd(int count);
  void Scroll(int count);
  void SetCurrentFrom(const TOMDObjAddr* address);

  std::unique_ptr<TListVal> FList;
  int FOpenCount = 0;
  int FDirection = 1;
  std::uint8_t FFilterFlags = 0;
  bool FFlagsKnown = false;
  bool FIndexOnly = false;
  int FRangeFrom = 0, FRangeTo = 0;
  const TOMDObjAddr* FFilterObject = nullptr;
  std::unique_ptr<TDSFilter> FUserFilter;
  std::unique_ptr<TDSSelection> FSelection;
  std::vector<std::unique_ptr<TOMDObjAddr>> FLastWindow;
  std::uint8_t FKnown = 0;
  bool FMoved = false;
  TDSModifyType FModifyType = dmtNone;
};

}  // namespace kr
