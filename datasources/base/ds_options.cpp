/*
 * Keeps a list of attribute options tied to one class and converts it to and from a cell tree.
 * Changes made through an option's setters are reported to the list that owns it. When the class
 * changes or a record is read, the option addresses are rebased onto the list's class, and options
 * that no longer fit are dropped. Reading builds everything aside first, so a bad record raises
 * without changing the list.
 */
#include "datasources/base/ds_options.h"

#include <exception>
#include <utility>

#include "datasources/base/data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/packed_atom.h"
#include "storage/base/atom_value_base.h"

namespace kr {

namespace {

[[noreturn]] void RaiseBadOptions(std::string_view reason) {
  RaiseErrorFmt("Неверная запись параметров атрибутов: %s", {std::string(reason)});
}

// A missing field means false, but a field of another kind raises instead of being taken as false.
bool OptionBoolOf(const TObjMaker& record, int field) {
  PConstCell cell = record.CellAt(field);
  if (!cell) return false;
  if (CellKind(cell) != kCellBool) RaiseBadOptions("поле неверного вида");
  return CellToBoolean(cell, false);
}

}  // namespace

// --- TDSAttrOption ---------------------------------------------------------------------------

TDSAttrOption::TDSAttrOption() = default;
TDSAttrOption::~TDSAttrOption() = default;

// An option without an owner, such as a fresh clone or one still being read, changes silently.
void TDSAttrOption::Changed() {
  if (FOwner) FOwner->MarkChanged();
}

void TDSAttrOption::SetRequired(bool value) {
  FRequired = value;
  Changed();
}

void TDSAttrOption::SetDefValue(std::unique_ptr<TAtomValue> value) {
  FDefValue = std::move(value);
  Changed();
}

void TDSAttrOption::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
  Changed();
}

void TDSAttrOption::SetNoLinkInit(bool value) {
  FNoLinkInit = value;
  Changed();
}

// The copy has its own value and address and no owner; Add gives it one.
std::unique_ptr<TDSAttrOption> TDSAttrOption::Clone() const {
  auto copy = std::make_unique<TDSAttrOption>();
  copy->FRequired = FRequired;
  copy->FDefValue = TAtomValue::Copy(FDefValue.get());
  copy->FAttrAddr = CloneOMAddr(FAttrAddr.get());
  copy->FNoLinkInit = FNoLinkInit;
  return copy;
}

// Fields 3 and 4 are written only when set, and ReadFromMaker takes their absence as null and
// false.
void TDSAttrOption::WriteToMaker(TObjMaker& record) const {
  record.WriteCell(1, ValueToCell(FAttrAddr.get()));
  record.WriteBoolean(2, FRequired);
  if (FDefValue) record.WriteCell(3, AtomValueToCell(*FDefValue));
  if (FNoLinkInit) record.WriteBoolean(4, true);
}

// All four fields are decoded into locals before any member is assigned, so an error midway leaves
// the option as it was.
void TDSAttrOption::ReadFromMaker(TObjMaker& record) {
  std::unique_ptr<TOMAttrAddr> address;
  if (PConstCell cell = record.CellAt(1)) {
    std::unique_ptr<TCustomValue> value;
    try {
      value = CellToValue(cell);
    } catch (const std::exception& error) {
      // Decoder errors are raised again as the bad-record error, so a caller sees one kind of
      // failure for a malformed record.
      RaiseBadOptions(error.what());
    }
    if (!dynamic_cast<TOMAttrAddr*>(value.get())) RaiseBadOptions("адрес неверного класса");
    address.reset(static_cast<TOMAttrAddr*>(value.release()));
  }
  const bool required = OptionBoolOf(record, 2);
  std::unique_ptr<TAtomValue> defValue;
  if (PConstCell cell = record.CellAt(3)) {
    try {
      defValue = CellToAtomValue(cell);
    } catch (const std::exception& error) {
      RaiseBadOptions(error.what());
    }
  }
  const bool noLinkInit = OptionBoolOf(record, 4);
  FAttrAddr = std::move(address);
  FRequired = required;
  FDefValue = std::move(defValue);
  FNoLinkInit = noLinkInit;
  Changed();
}

// --- TDSAttrOptions --------------------------------------------------------------------------

TDSAttrOptions::TDSAttrOptions() = default;
TDSAttrOptions::~TDSAttrOptions() = default;

// The list takes ownership. The returned pointer survives later additions, because growth moves
// the owning pointers and not the options.
TDSAttrOption* TDSAttrOptions::Add(std::unique_ptr<TDSAttrOption> option) {
  option->SetOwner(this);
  FItems.push_back(std::move(option));
  MarkChanged();
  return FItems.back().get();
}

// Frees the option it finds. A pointer that is not in the list does nothing and does not mark the
// list changed.
void TDSAttrOptions::Remove(TDSAttrOption* option) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (it->get() != option) continue;
    FItems.erase(it);
    MarkChanged();
    return;
  }
}

TDSAttrOption* TDSAttrOptions::GetOption(int index) const {
  if (index < 0 || index >= GetCount()) RaiseErrorFmt("Индекс списка вне границ (%d)", {index});
  return FItems[static_cast<std::size_t>(index)].get();
}

// Needs a class even when the list is empty, and raises without one. Options whose address is not
// valid are passed over.
TDSAttrOption* TDSAttrOptions::FindOption(const TOMAttrAddr* address) const {
  if (!FClass) RaiseError("Класс не передан");
  for (const auto& option : FItems) {
    if (TOMAddr::IsValid(option->AttrAddr()) && TCustomValue::SameAs(option->AttrAddr(), address)) {
      return option.get();
    }
  }
  return nullptr;
}

void TDSAttrOptions::SetClass(const TOMTypeAddr* classAddr) {
  if (TCustomValue::SameAs(FClass.get(), classAddr)) return;
  // The list builds its own address from the id, so the caller keeps its argument. With a null
  // class the options stay with their old addresses, since Retarget then does nothing.
  FClass = classAddr ? std::make_unique<TOMTypeAddr>(classAddr->IDT) : nullptr;
  Retarget();
}

void TDSAttrOptions::Retarget() {
  if (!FClass) return;
  // Runs backwards because options may be erased on the way: erasing index 2 of four shifts only
  // index 3, already handled. The test comes before the decrement, so the unsigned index stops at
  // 0 without wrapping.
  for (std::size_t i = FItems.size(); i-- > 0;) {
    TDSAttrOption* option = FItems[i].get();
    if (!TOMAddr::IsValid(option->AttrAddr())) continue;
    std::unique_ptr<TOMAttrAddr> moved;
    try {
      moved = RebaseAttrAddr(option->AttrAddr(), FClass.get());
    } catch (const std::exception&) {
      // An address the metadata cannot follow cannot be re-targeted: it stays as it is.
    }
    if (!moved) continue;
    // An address that comes back in text form costs the option its place; other results replace
    // the old address.
    if (moved->IsText) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      option->SetAttrAddr(std::move(moved));
    }
    MarkChanged();
  }
}

void TDSAttrOptions::Assign(const TDSAttrOptions& other) {
  // Without this test, clearing the items below would also empty the source.
  if (&other == this) return;
  FItems.clear();
  FClass = CloneOMAddr(other.FClass.get());
  for (const auto& option : other.FItems) Add(option->Clone());
  MarkChanged();
}

std::unique_ptr<TDSAttrOptions> TDSAttrOptions::Clone() const {
  auto copy = std::make_unique<TDSAttrOptions>();
  copy->Assign(*this);
  return copy;
}

// A null cell reads as an empty list. The class is not part of the record, so the one already set
// here is used.
void TDSAttrOptions::ReadFromRecord(PConstCell cell) {
  std::vector<std::unique_ptr<TDSAttrOption>> made;
  if (cell) {
    if (CellKind(cell) != kCellTree) RaiseBadOptions("запись не является деревом");
    try {
      // The block's structure is checked before the maker walks it, so the loop below works on a
      // well-formed tree.
      CheckCellTreeBlock(cell, CellSize(cell));
    } catch (const std::exception& error) {
      RaiseBadOptions(error.what());
    }
    TObjMaker record(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
    const int count = record.ChildCount(0);
    if (count > kMaxDSSlots) RaiseBadOptions("слишком много параметров");
    for (int n = 1; n <= count; ++n) {
      PConstCell child = record.CellAt(n);
      // Gaps are skipped and the list closes up: children 1 and 3 become options 0 and 1.
      if (!child) continue;
      if (CellKind(child) != kCellNode) RaiseBadOptions("поле неверного вида");
      auto option = std::make_unique<TDSAttrOption>();
      TMakerChildScope scope(record, n);
      option->ReadFromMaker(record);
      made.push_back(std::move(option));
    }
  }
  FItems = std::move(made);
  // Owners are set only now, so reading an option does not mark the list. The flag is cleared
  // before Retarget, so after a read the list counts as changed only if an address was moved or an
  // option dropped.
  for (auto& option : FItems) option->SetOwner(this);
  FChanged = false;
  Retarget();
}

// Option 0 becomes child 1, and so on in list order; the changed flag is left as it is.
PCellTree TDSAttrOptions::WriteToRecord() const {
  TObjMaker record(TObjMaker::CreateNew);
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    TMakerChildScope child(record, static_cast<int>(i) + 1);
    FItems[i]->WriteToMaker(record);
  }
  return record.DetachTree(true);
}

}  // namespace kr
