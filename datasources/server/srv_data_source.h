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
#include <functional>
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
class TCachedReader;
class TContext;
class TDSSortingProps;
class TStructVal;
class TType;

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

  // --- where the list comes from ---
  // The parts ResolveList hands out.
  static constexpr int kPartOwner = 1, kPartListPath = 2, kPartOrderPath = 4, kPartOrderAddr = 8,
                       kPartLink = 16;
  struct TListParts {
    std::unique_ptr<TOMDObjAddr> Owner;      // the object holding the list
    std::unique_ptr<TOMAttrAddr> ListPath;   // on the owner's class
    std::unique_ptr<TOMAttrAddr> OrderPath;  // on the element class; nil unordered
    std::unique_ptr<TOMAttrAddr> OrderAddr;  // what the list is ordered by (a sorting or the key)
    TDSLink* Link = nullptr;
  };
  // The master link the list is reached through (it becomes the active one); nil when none.
  TDSLink* ChooseListLink();
  // "Не удалось получить список объектов" without a link; nothing but the link without a master
  // object on it.
  TListParts ResolveList(const TOMAttrAddr* sortAttr, int wanted);
  const TOMDObjAddr* ListOwner() const { return FOwner.get(); }
  const TOMAttrAddr* ListPath() const { return FListPath.get(); }
  // Builds the sortings that were found missing when a list was opened, in one write block;
  // "Список не удалось построить" when one fails.
  void RunListRecalcs();
  int PendingRecalcs() const { return static_cast<int>(FRecalcs.size()); }
  // The object of a single-object data source: the current one, or, re-resolving, the one its
  // masters give.
  std::vector<std::unique_ptr<TOMDObjAddr>> SingleObject(bool reResolve);
  // Objects opened for the list's reads since the data source was made (window and search
  // work must stay near a window's worth).
  int ObjectLoads() const { return FLoads; }
  // Handlers of the external filter; each may clear the flag to drop the object.
  std::vector<std::function<void(const TOMDObjAddr* object, bool& passes)>> ExternalFilter;
  // The extra filter of the slot (0-based); nil when the slot is empty.
  TDSFilter* ExtraFilter(int slot);
  // A script context in which a script runs on the object: under the server session's root for
  // client scripts, with the data access record over the reader (not owned) and the object as
  // "__CUROBJECT".
  std::unique_ptr<TContext> CreateScriptContext(const TOMDObjAddr* object, TCachedReader* reader);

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
  TDSModifyType ModifyType() const { return FModifyType; }

  // --- overrides ---
  void ParamChanged(TConstRoute path) override;
  void CurrentChanged(TDSLink* link) override;
  void LinkChanged(TDSLink* link) override;
  void UpdateSlaves() override;

 protected:
  // The list value the data source reads (caller owns); nil when there is none. By default the
  // list attribute of the resolved owner, read in the calling thread's block of data.
  virtual std::unique_ptr<TListVal> ReadListValue();
  // The value of the attribute path on the object, with the outgoing functional (0 none).
  virtual std::unique_ptr<TAtomValue> ReadObjectValue(const TOMDObjAddr& object,
                                                      const TOMAttrAddr& attr, std::int32_t funcID);
  // The order attribute of the list (nil unordered).
  virtual const TOMAttrAddr* OrderAttr() const { return FOrderPath.get(); }
  // The class of the object; nil when it cannot be read.
  virtual TType* ReadObjectClass(const TOMDObjAddr& object);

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
  TStructVal* LoadObject(const TOMDObjAddr& object);
  bool PassesScriptFilter(const TOMDObjAddr* object);
  void ReadExtraFilter(int slot);
  const TDSSortingProps& SortingProps();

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

  std::unique_ptr<TOMDObjAddr> FOwner;
  std::unique_ptr<TOMAttrAddr> FListPath, FOrderPath, FOrderAddr;
  TDSLink* FListLink = nullptr;
  bool FResolved = false;
  std::vector<std::pair<std::unique_ptr<TOMDObjAddr>, std::unique_ptr<TOMAttrAddr>>> FRecalcs;
  TType* FNarrowClass = nullptr;
  std::int32_t FNarrowElem = 0;
  std::vector<std::unique_ptr<TDSFilter>> FExtraFilters;
  struct TScriptFilter;
  std::unique_ptr<TScriptFilter> FScript;
  std::unique_ptr<TDSSortingProps> FSortingProps;
  std::unique_ptr<TStructVal> FLoaded;
  int FLoads = 0;
};

}  // namespace kr
