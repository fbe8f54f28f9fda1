// The server's state of a running reference setting, one executed record per step of the chain,
// and what travels between the two halves beside the options: the command numbers and the
// visibility array.
//
// Visibility array (a raw cell of records back to back, 8 bytes each): 4-byte little-endian
// data-source id, 1-byte shown flag, 3 bytes not used. At most kMaxSettingOptions records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_paths.h"
#include "datasources/selector/rvs_filters.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "foundation/containers/record_array.h"
#include "metadata/addr/om_addr.h"
#include "runtime/setting/setting_options.h"

namespace kr {

class TSettingExecRecs;

// Commands between the halves of a setting.
namespace stc {
constexpr int Setup = 1, Free = 2, Result = 3, OpenForm = 4, DropSource = 6, Visibility = 7,
              Action = 8, Cancel = 9, State = 10;
}  // namespace stc

// State bits of command 10.
constexpr std::uint8_t kSettingFirstOpen = 1, kSettingAlways = 4, kSettingCanDown = 8,
                       kSettingCanUp = 16;

class TSettingExecRec : public TObject {
 public:
  TSettingExecRec();
  ~TSettingExecRec() override;

  int Index() const { return FIndex; }
  TSettingExecRecs* List() const { return FList; }
  const TSettingOption* Option() const { return FOption.get(); }
  void SetOption(std::unique_ptr<TSettingOption> option) { FOption = std::move(option); }
  const TOMDObjAddr* ChosenObject() const { return FChosen.get(); }
  void SetChosenObject(std::unique_ptr<TOMDObjAddr> object) { FChosen = std::move(object); }
  // The id in the session's group of the server data source that shows the step's candidates;
  // 0 until its form is open. (An id rather than a pointer: the client may close the form, and
  // with it the data source, at any time.)
  int DataSourceId = 0;
  // The index of the data source's master link used for the step; -1 when none.
  int LinkNumber = -1;
  TRVSFilters* Filters() const { return FFilters.get(); }
  void SetFilters(std::unique_ptr<TRVSFilters> filters) { FFilters = std::move(filters); }
  const TOMDObjAddr* OwnerObject() const { return FOwner.get(); }
  void SetOwnerObject(std::unique_ptr<TOMDObjAddr> object) { FOwner = std::move(object); }
  const TOMAttrAddr* OwnerAttr() const { return FOwnerAttr.get(); }
  void SetOwnerAttr(std::unique_ptr<TOMAttrAddr> attr) { FOwnerAttr = std::move(attr); }
  bool Shown = false;

  // Neighbours in the list; nil at the ends.
  TSettingExecRec* Next() const;
  TSettingExecRec* Prev() const;
  // The attribute of the next record's option; nil when none.
  const TOMAttrAddr* NextOptionAttr() const;
  // The number of the first relation-number filter of the filters; 0 when none.
  std::uint32_t RelNumFilter() const;

 private:
  friend class TSettingExecRecs;
  int FIndex = 0;
  TSettingExecRecs* FList = nullptr;
  std::unique_ptr<TSettingOption> FOption;
  std::unique_ptr<TOMDObjAddr> FChosen;
  std::unique_ptr<TRVSFilters> FFilters;
  std::unique_ptr<TOMDObjAddr> FOwner;
  std::unique_ptr<TOMAttrAddr> FOwnerAttr;
};

class TSettingExecRecs : public TObject {
 public:
  TSettingExecRecs();
  ~TSettingExecRecs() override;
  TSettingExecRecs(const TSettingExecRecs&) = delete;
  TSettingExecRecs& operator=(const TSettingExecRecs&) = delete;

  // Sets the record's index and list.
  TSettingExecRec* Add(std::unique_ptr<TSettingExecRec> record);
  int Count() const { return static_cast<int>(FItems.size()); }
  TSettingExecRec* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
  // 0-based; nil outside.
  TSettingExecRec* Get(int index) const;
  // The record whose data source has the id; nil when none (or for id 0).
  TSettingExecRec* FindByDataSource(int dataSourceId) const;
  // One record per option, each with a clone of it, in order (the records held before go).
  void FromOptions(const TSettingOptions& options);
  // The path of the attributes of the options of records 2..n in order; an attribute address
  // that holds a path itself raises "Недопустимый адрес с путями". One record: an empty path.
  std::unique_ptr<TAtomPath> BuildPath() const;

 private:
  std::vector<std::unique_ptr<TSettingExecRec>> FItems;
};

// One entry of the visibility array.
struct TDSVisibleRec {
  std::int32_t Id = 0;
  bool Shown = false;
};

class TDSVisibleArray : public TRecordArray {
 public:
  static constexpr int kRecordSize = 8;
  TDSVisibleArray() : TRecordArray(kRecordSize) {}

  void AddRec(const TDSVisibleRec& record);
  TDSVisibleRec GetRec(int index) const;
  // A new raw cell of the records.
  PCell ToCell() const;
  // Replaces the records by those of the raw cell; a cell of another kind, a size that is not a
  // whole number of records or more than kMaxSettingOptions records raise "Неверный массив
  // видимости: <reason>" and leave the array as it was.
  void FromCell(PConstCell cell);
};

// A field of a setting command: the address in it as an object of exactly the class T; nil
// when the field is absent; "Неверное поле настройки: <what>" for anything else.
template <class T>
std::unique_ptr<T> ReadExactAddr(const TObjMaker& request, int field, const char* what) {
  PConstCell cell = request.CellAt(field);
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CellToValue(cell);
  if (!value || &value->ClassType() != &T::ClassInfo())
    RaiseErrorFmt("Неверное поле настройки: %s", {std::string(what)});
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

}  // namespace kr
