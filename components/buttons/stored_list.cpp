/*
 * Keeps ordered, owning lists of polymorphic items and turns them into numbered child nodes of a
 * cell tree and back. The list makes one node per item and steps the maker into it before calling
 * the item, so an item deals only with its own fields and not with its position. Copying relies on
 * the runtime class and the virtual Assign, while loading takes fresh items from the virtual
 * CreateItem, which lets the recalculation options reuse the list code unchanged. Assigning and
 * loading build the new items aside and move them in last.
 */
#include "components/buttons/stored_list.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "components/data/data_part.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "platform/list.h"

namespace kr {

namespace {

// Slot numbers inside one option's node. Saving and loading share them, so a changed number makes
// records already stored read wrongly.
constexpr int kKindField = 1;
constexpr int kDataSourceField = 2;
constexpr int kAttrField = 3;

// Indexed directly by the rk constants, so the order here must follow their values: entry 2
// belongs to rkValueList.
constexpr const char* kKindTexts[kRecalcKindCount] = {
    "Реинициализация", "Пересчет одиночного значния", "Пересчет списка значений"};

// A NODE of the given number of empty slots.
PCell NewNodeCell(std::size_t slots) { return MakeCell(kCellNode, nullptr, 4 * slots); }

}  // namespace

const char* RecalcKindText(std::uint8_t kind) {
  return kind < kRecalcKindCount ? kKindTexts[kind] : "";
}

// --- TStoredListItem -----------------------------------------------------------------------------

TStoredListItem::~TStoredListItem() = default;

// The copy gets its class from the runtime type and its content from the virtual Assign, so a
// derived item that adds fields must override Assign or its clones keep the defaults.
std::unique_ptr<TStoredListItem> TStoredListItem::Clone() const {
  std::unique_ptr<TStoredListItem> copy = ClassType().CreateAs<TStoredListItem>();
  copy->Assign(*this);
  return copy;
}

// --- TStoredList ---------------------------------------------------------------------------------

TStoredList::~TStoredList() = default;

std::unique_ptr<TStoredListItem> TStoredList::CreateItem() {
  return std::make_unique<TStoredListItem>();
}

void TStoredList::Assign(const TStoredList& source) {
  if (&source == this) return;
  // Copied aside first: a failing copy leaves the list as it was.
  std::vector<std::unique_ptr<TStoredListItem>> items;
  items.reserve(source.FItems.size());
  for (const auto& item : source.FItems) items.push_back(item->Clone());
  FItems = std::move(items);
}

// A null item is refused, which lets saving and cloning dereference every entry without a check.
TStoredListItem* TStoredList::Add(std::unique_ptr<TStoredListItem> item) {
  if (!item) return nullptr;
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

void TStoredList::Remove(TStoredListItem* item) {
  const int index = IndexOf(item);
  if (index >= 0) FItems.erase(FItems.begin() + index);
}

TStoredListItem* TStoredList::Item(int index) const {
  if (index < 0 || index >= Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FItems[static_cast<std::size_t>(index)].get();
}

// Compares pointers, not content: an equal copy of a listed item still gives -1.
int TStoredList::IndexOf(const TStoredListItem* item) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<TStoredList> TStoredList::Clone() const {
  std::unique_ptr<TStoredList> copy = ClassType().CreateAs<TStoredList>();
  copy->Assign(*this);
  return copy;
}

void TStoredList::SaveToMaker(TObjMaker& maker) const {
  // The node must exist with its slots before the children are set. Three items give a node of
  // three empty slots, filled as 1 to 3 below.
  maker.SetCellAt(0, NewNodeCell(FItems.size()));
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    maker.SetCellAt(n, NewNodeCell(0));
    TMakerChildScope child(maker, n);
    FItems[i]->SaveToMaker(maker);
  }
}

void TStoredList::LoadFromMaker(TObjMaker& maker) {
  // Read aside and taken over at the end: a failure leaves the list as it was.
  std::vector<std::unique_ptr<TStoredListItem>> items;
  const int count = maker.ChildCount(0);
  items.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int n = 1; n <= count; ++n) {
    std::unique_ptr<TStoredListItem> item = CreateItem();
    // A slot without a node still adds an item, so positions hold: node, empty, node loads as
    // three items, the second with defaults.
    if (maker.IsNode(n)) {
      TMakerChildScope child(maker, n);
      item->LoadFromMaker(maker);
    }
    items.push_back(std::move(item));
  }
  FItems = std::move(items);
}

TCellHolder TStoredList::SaveToCell() const {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveToMaker(maker);
  return TCellHolder(maker.DetachTree(true));
}

void TStoredList::LoadFromCell(PConstCell cell) {
  if (!cell) {
    Clear();
    return;
  }
  TObjMaker maker;
  // The cell is checked before any item is read, so a rejected one never reaches the list.
  OpenCheckedRecord(cell, maker);
  LoadFromMaker(maker);
}

// --- TRecalcOption -------------------------------------------------------------------------------

TRecalcOption::~TRecalcOption() = default;

void TRecalcOption::SaveToMaker(TObjMaker& maker) {
  maker.WriteInteger(kKindField, Kind);
  maker.WriteInteger(kDataSourceField, DataSourceIndex);
  if (FAttrAddr) maker.SetCellAt(kAttrField, ValueToCell(FAttrAddr.get()));
}

void TRecalcOption::LoadFromMaker(TObjMaker& maker) {
  const std::int32_t kind = maker.ReadInteger(kKindField);
  const std::int32_t index = maker.ReadInteger(kDataSourceField);
  std::unique_ptr<TOMAttrAddr> address;
  // All fields are read into locals first, because reading the address can fail and must not leave
  // the option half changed. An absent slot unsets any earlier address.
  if (PConstCell cell = maker.CellAt(kAttrField)) {
    address = std::make_unique<TOMAttrAddr>();
    LoadValueFromCell(*address, cell);
  }
  // A kind beyond a byte would otherwise wrap onto one of the three.
  Kind = (kind >= 0 && kind <= std::numeric_limits<std::uint8_t>::max())
             ? static_cast<std::uint8_t>(kind)
             : rkReinit;
  DataSourceIndex = index;
  FAttrAddr = std::move(address);
}

void TRecalcOption::Assign(const TStoredListItem& source) {
  TStoredListItem::Assign(source);
  const auto* option = dynamic_cast<const TRecalcOption*>(&source);
  if (!option || option == this) return;
  Kind = option->Kind;
  DataSourceIndex = option->DataSourceIndex;
  FAttrAddr = CloneOMAddr(option->FAttrAddr.get());
}

// --- TRecalcOptions ------------------------------------------------------------------------------

TRecalcOptions::~TRecalcOptions() = default;

std::unique_ptr<TStoredListItem> TRecalcOptions::CreateItem() {
  return std::make_unique<TRecalcOption>();
}

TRecalcOption* TRecalcOptions::Option(int index) const {
  // Add accepts any stored item, so this gives nullptr when the entry is not a recalculation
  // option; only a bad index raises.
  return dynamic_cast<TRecalcOption*>(Item(index));
}

}  // namespace kr
