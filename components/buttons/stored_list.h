// Stored lists: small ordered containers that own their items and keep them as numbered child
// records, and the recalculation options kept in one.
//
// Record of a stored list (the maker's current node):
//   1 .. n  one NODE per item, in list order, holding the record the item writes (an item that
//           writes nothing still gets its empty NODE, so the count survives a round trip)
// Loading reads every slot of the node in order; a slot that is empty or holds no NODE gives an
// item read from nothing (its defaults). A failed load leaves the list as it was.
//
// Record of a recalculation option:
//   1  kind (INT): 0 reinitialisation, 1 one value, 2 a list of values; a stored value beyond a
//      byte reads as 0
//   2  data source (INT): the data source's index in the form's data-source directory
//   3  attribute (value cell of the attribute address), only when set
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/class_list.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TObjMaker;

// Kinds of recalculation.
inline constexpr std::uint8_t rkReinit = 0;      // "Реинициализация"
inline constexpr std::uint8_t rkSingleValue = 1;  // "Пересчет одиночного значния"
inline constexpr std::uint8_t rkValueList = 2;    // "Пересчет списка значений"
inline constexpr int kRecalcKindCount = 3;
// The kind's text; "" for a kind outside the three.
const char* RecalcKindText(std::uint8_t kind);

// One item of a stored list; the base stores nothing.
class TStoredListItem : public TObject {
 public:
  KR_ROOT_CLASS(TStoredListItem)
  TStoredListItem() = default;
  ~TStoredListItem() override;
  TStoredListItem(const TStoredListItem&) = delete;
  TStoredListItem& operator=(const TStoredListItem&) = delete;

  // Writes into / reads from the maker's current node.
  virtual void SaveToMaker(TObjMaker& maker) {}
  virtual void LoadFromMaker(TObjMaker& maker) {}
  // Takes over the content of another item (nothing here).
  virtual void Assign(const TStoredListItem& source) {}

  // A new item of this item's own class with its content.
  std::unique_ptr<TStoredListItem> Clone() const;
};

// An ordered list that owns its items.
class TStoredList : public TObject {
 public:
  KR_ROOT_CLASS(TStoredList)
  TStoredList() = default;
  ~TStoredList() override;
  TStoredList(const TStoredList&) = delete;
  TStoredList& operator=(const TStoredList&) = delete;

  // A new, empty item of the list's item class.
  virtual std::unique_ptr<TStoredListItem> CreateItem();
  // Clears the list, then adds a copy of every item of the other list (each a new instance of
  // the item's own class). Assigning the list to itself changes nothing.
  virtual void Assign(const TStoredList& source);

  // Appends the item (the list owns it from then on); the item stays the caller's to look at.
  TStoredListItem* Add(std::unique_ptr<TStoredListItem> item);
  // Removes and frees the item; an item not in the list is left alone.
  void Remove(TStoredListItem* item);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  // By index from 0; outside 0 .. Count - 1 raises the list's index error.
  TStoredListItem* Item(int index) const;
  // The index of the item; -1 when it is not in the list.
  int IndexOf(const TStoredListItem* item) const;
  // A new list of this list's class with copies of the items.
  std::unique_ptr<TStoredList> Clone() const;

  // The record, as described at the top, in the maker's current node (which it replaces).
  void SaveToMaker(TObjMaker& maker) const;
  void LoadFromMaker(TObjMaker& maker);
  // A new packed cell tree of the record.
  TCellHolder SaveToCell() const;
  // From a packed cell tree; a cell that is no sound cell tree raises and changes nothing; nil
  // empties the list.
  void LoadFromCell(PConstCell cell);

 private:
  std::vector<std::unique_ptr<TStoredListItem>> FItems;
};

// One recalculation: its kind, the data source it runs on and the attribute it recomputes.
class TRecalcOption : public TStoredListItem {
 public:
  KR_CLASS(TRecalcOption, TStoredListItem)
  TRecalcOption() = default;
  ~TRecalcOption() override;

  std::uint8_t Kind = rkReinit;
  // The data source's index in the directory of the button's form.
  std::int32_t DataSourceIndex = 0;

  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  // Takes the address over and frees the previous one; nil unsets it.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { FAttrAddr = std::move(address); }

  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  // Copies kind, index and a copy of the address when the source is a recalculation option.
  void Assign(const TStoredListItem& source) override;

 private:
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
};

// The options of a recalculation button.
class TRecalcOptions : public TStoredList {
 public:
  KR_CLASS(TRecalcOptions, TStoredList)
  TRecalcOptions() = default;
  ~TRecalcOptions() override;

  std::unique_ptr<TStoredListItem> CreateItem() override;
  // The option at the index (0-based); outside the list raises the list's index error.
  TRecalcOption* Option(int index) const;
};

}  // namespace kr
