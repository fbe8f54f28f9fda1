/*
 * Keeps numbered slots of variable addresses and cached values in step with a peer through a
 * distributed record. Local changes collect in the record's open batch until FlushChanges sends
 * them together with a list of the changed slots. In the other direction PeerFieldChanged updates
 * the slots field by field, and PeerBatchApplied then fires the change signal for the listed ones.
 * Slot numbers are shared by both sides, so a removed variable leaves an empty slot and the others
 * never move. WriteToRecord and ReadFromRecord use a separate stored layout with different value
 * fields.
 */
#include "runtime/scenario/sc_var_list.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "data/facade/om_global.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "foundation/jobs/sys_log.h"
#include "platform/collation.h"
#include "platform/list.h"
#include "runtime/base/om_value.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

// Field 1 holds the change list, so slot 0 uses fields 2 and 3, and slot 5 uses fields 12 and 13.
int AddressField(int slot) { return 2 * slot + 2; }
int ValueField(int slot) { return 2 * slot + 3; }

// The variable address a value cell holds; nil when the cell holds anything else.
std::unique_ptr<TOMVarAddr> VarAddrOfCell(PConstCell cell) {
  std::unique_ptr<TCustomValue> value = CellToValue(cell);
  if (!dynamic_cast<TOMVarAddr*>(value.get())) return nullptr;
  return std::unique_ptr<TOMVarAddr>(static_cast<TOMVarAddr*>(value.release()));
}

TOMCustomVar* FacadeVar(const TOMVarAddr& address) { return OMGlobal().VarByAddr(address); }

}  // namespace

// The largest field one packed tree holds (a NODE of 4 + 4 n bytes beside the block's own 16):
// field 2s + 3 of the last slot must stay within it.
const int TSCVarList::kMaxSlots = ((static_cast<int>(kMaxCellSize) - 20) / 4 - 3) / 2 + 1;

TSCVarList::TSCVarList()
    : FChangeSignal(std::make_unique<TSignal>(this)), FRecord(std::make_unique<TDistributedMaker>()) {
  // Never closed: everything written collects into the batch that FlushChanges sends.
  FRecord->BeginUpdate();
  // The first handler runs for the fields the peer changed, the second once the batch is in, so
  // listeners hear of a change only when all its fields are in place.
  FRecord->OnField = [this](TConstRoute path) { PeerFieldChanged(path); };
  FRecord->OnChange = [this](TDistributedMaker*) { PeerBatchApplied(); };
}

TSCVarList::~TSCVarList() {
  *FAlive = false;
  // FAlive is already false here: a PeerBatchApplied loop still running further up the stack holds
  // its own pointer to the flag and stops before it touches a member.
  FChangeSignal.reset();
  FRecord.reset();
}

TOMVarAddr* TSCVarList::GetVar(int i) const {
  // Only a number outside the list raises; an empty slot within it gives nil.
  if (i < 0 || i >= GetCount()) plat::TList::Error(plat::TList::SListIndexError, i);
  return FSlots[static_cast<std::size_t>(i)].Address.get();
}

int TSCVarList::IndexOf(const TOMVarAddr* address) const {
  if (!address) return -1;
  for (int s = 0; s < GetCount(); ++s) {
    // Addresses are compared by content, so a caller's own copy finds the slot. Nil was turned
    // away above and cannot match an empty slot.
    if (TCustomValue::SameAs(FSlots[static_cast<std::size_t>(s)].Address.get(), address)) return s;
  }
  return -1;
}

void TSCVarList::EnsureSlot(int slot) {
  // Slot numbers also come from the peer and from stored records, so the limit is checked before
  // memory is taken. Growing a list of 3 for slot 7 makes 8 slots, with 3 to 6 empty. It moves the
  // TSlot entries, so references to them taken earlier become invalid.
  if (slot < 0 || slot >= kMaxSlots) {
    RaiseErrorFmt("Номер переменной вне допустимого диапазона: %d", {slot});
  }
  if (slot >= GetCount()) FSlots.resize(static_cast<std::size_t>(slot) + 1);
}

void TSCVarList::ResetSlot(int slot) {
  TSlot& entry = FSlots[static_cast<std::size_t>(slot)];
  // The entry is emptied, not erased: erasing would renumber the later slots and break their match
  // with the record's fields.
  entry.Address.reset();
  entry.Value.reset();
}

void TSCVarList::MarkChanged(int slot) {
  // A slot appears once, at the place of its latest change: marking 1, 2, 1 leaves 2, 1.
  FChangeList.erase(std::remove(FChangeList.begin(), FChangeList.end(), slot), FChangeList.end());
  FChangeList.push_back(slot);
  FChanged = true;
}

int TSCVarList::AddVar(std::unique_ptr<TOMVarAddr> address) {
  if (!address) RaiseError("Не передан адрес переменной");
  int slot = 0;
  while (slot < GetCount() && FSlots[static_cast<std::size_t>(slot)].Address) ++slot;
  // The lowest empty slot is reused; the list grows only when there is none.
  EnsureSlot(slot);
  TSlot& entry = FSlots[static_cast<std::size_t>(slot)];
  entry.Address = std::move(address);
  entry.Value.reset();
  FRecord->SetAddrField(AddressField(slot), entry.Address.get());
  MarkChanged(slot);
  return slot;
}

void TSCVarList::DeleteVar(const TOMVarAddr* address) {
  const int slot = IndexOf(address);
  if (slot < 0) return;
  FRecord->SetCellAt(AddressField(slot), nullptr);
  FRecord->SetCellAt(ValueField(slot), nullptr);
  // The address passed in may be the slot's own, as GetVar returns it, and is freed here, so it
  // must not be used from this point on.
  ResetSlot(slot);
  // The slot is not put on the change list, as it has no address left to signal. The flag alone
  // makes FlushChanges send the removal.
  FChanged = true;
}

TOMValue* TSCVarList::GetValue(const TOMVarAddr* address) {
  const int slot = IndexOf(address);
  if (slot < 0) return nullptr;
  TSlot& entry = FSlots[static_cast<std::size_t>(slot)];
  // The value is built on first use and then kept. The pointer lasts until the slot is reset or
  // the peer sends a new value, so callers should not hold on to it.
  if (entry.Value) return entry.Value.get();
  TOMCustomVar* var = FacadeVar(*entry.Address);
  if (!var) RaiseErrorFmt("Переменная не найдена: %s", {entry.Address->ToText()});
  TOMType* type = var->GetType();
  auto value = std::make_unique<TOMValue>(type ? type->ID : 0, var->GetValPhys());
  // The variable's current value is only the starting point; a value in the record replaces it. If
  // reading that fails, nothing is cached and the next call tries again.
  if (PConstCell cell = FRecord->CellAt(ValueField(slot))) LoadValueFromCell(*value, cell);
  entry.Value = std::move(value);
  return entry.Value.get();
}

void TSCVarList::VarChanged(const TOMVarAddr* address) {
  const int slot = IndexOf(address);
  if (slot < 0) return;
  // Marked before the signal fires, so a listener that calls FlushChanges sends this slot too.
  MarkChanged(slot);
  FChangeSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(address));
}

void TSCVarList::FlushChanges() {
  if (!FChanged) return;
  FChanged = false;
  // Four bytes per slot, low byte first: slots 2 and 1 become 02 00 00 00 01 00 00 00. After
  // removals alone the list may be empty, and the batch is still sent.
  std::vector<std::uint8_t> numbers(FChangeList.size() * 4);
  for (std::size_t i = 0; i < FChangeList.size(); ++i) {
    StoreLE32(numbers.data() + 4 * i, static_cast<std::uint32_t>(FChangeList[i]));
  }
  // Cleared first, so that a list equal to the last one sent still travels with this batch:
  // the peer fires its signals only for a list that came with the batch.
  FRecord->SetCellAt(1, nullptr);
  FRecord->SetCellAt(1, BytesToCell(numbers.data(), numbers.size()));
  for (std::int32_t slot : FChangeList) {
    if (slot >= GetCount()) continue;
    // Only a cached value can hold local edits; without one the record's field stands as it is.
    const TOMValue* value = FSlots[static_cast<std::size_t>(slot)].Value.get();
    if (value) FRecord->SetCellAt(ValueField(slot), ValueToCell(value));
  }
  FChangeList.clear();
  FRecord->SendBatch();
}

void TSCVarList::PeerFieldChanged(TConstRoute path) {
  // Values and addresses are whole fields; a deeper path made the field a node, which reads as
  // no address and no value.
  if (RouteLength(path) == 0) return;
  const std::uint32_t n = RouteStep(path, 0);
  if (n < 2) {
    FListReceived = true;  // the change list arrives with the batch
    return;
  }
  // Field 2 gives slot 0 and field 7 gives slot 2; even fields are addresses, odd ones values. The
  // largest possible step still fits an int here and is then refused by EnsureSlot.
  const int slot = static_cast<int>((n - 2) / 2);
  EnsureSlot(slot);
  TSlot& entry = FSlots[static_cast<std::size_t>(slot)];
  if (n % 2 == 1) {
    entry.Value.reset();  // the next GetValue loads the new value
    return;
  }
  PConstCell cell = FRecord->CellAt(static_cast<int>(n));
  if (!cell) {
    ResetSlot(slot);
    return;
  }
  std::unique_ptr<TOMVarAddr> address;
  try {
    address = VarAddrOfCell(cell);
  } catch (const std::exception& error) {
    // An unreadable address is only logged, and the slot is then emptied below, so the rest of the
    // batch can still be applied.
    TransportLog().WriteFmt("Адрес переменной %d не прочитан: %s", {slot, std::string(error.what())});
  }
  if (!address) {
    // Not a variable address: the slot holds nothing rather than something unknown.
    ResetSlot(slot);
    return;
  }
  // Compared before the old address is overwritten: the cached value survives when the same
  // variable is sent again and is dropped when the slot now means another one.
  if (!TCustomValue::SameAs(entry.Address.get(), address.get())) entry.Value.reset();
  if (entry.Address) {
    // Copying into the existing object keeps pointers from GetVar valid.
    entry.Address->CopyFrom(*address);
  } else {
    entry.Address = std::move(address);
  }
}

void TSCVarList::PeerBatchApplied() {
  if (!FListReceived) return;
  FListReceived = false;
  PConstCell list = FRecord->CellAt(1);
  const std::uint32_t size = CellDataSize(list);
  if (size % 4 != 0) {
    TransportLog().WriteFmt("Список изменений переменных отброшен: размер %d не кратен 4",
                            {static_cast<std::int32_t>(size)});
    return;
  }
  std::vector<std::uint32_t> slots(size / 4);
  // The numbers are copied out before any signal fires, since a listener may call FlushChanges and
  // so replace field 1.
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = LoadLE32(CellData(list) + 4 * i);
  const std::shared_ptr<bool> alive = FAlive;
  for (std::uint32_t slot : slots) {
    // Listeners may remove variables, or free the list: the slot is looked at again each time.
    if (!*alive) return;
    // The comparison is unsigned, so a number too large for an int is refused too and not taken as
    // negative.
    if (slot >= static_cast<std::uint32_t>(GetCount())) {
      TransportLog().WriteFmt("Список изменений переменных: нет переменной %d",
                              {static_cast<std::int32_t>(slot)});
      continue;
    }
    TOMVarAddr* address = FSlots[slot].Address.get();
    if (address) FChangeSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(address));
  }
}

TOMVarAddr* TSCVarList::FindByName(std::string_view name) const {
  for (const TSlot& entry : FSlots) {
    if (!entry.Address) continue;
    TOMCustomVar* var = FacadeVar(*entry.Address);
    // Names come from the variables, not the addresses, and compare without regard to case. An
    // address that finds no variable is passed over, and the first match in slot order wins.
    if (var && plat::AnsiSameText(var->GetName(), name)) return entry.Address.get();
  }
  return nullptr;
}

TOMVarAddr* TSCVarList::FindRefToGlobal(const TOMVarAddr* address) const {
  if (!address) return nullptr;
  auto* global = dynamic_cast<TOMGlobalVar*>(FacadeVar(*address));
  if (!global) return nullptr;
  for (const TSlot& entry : FSlots) {
    if (!entry.Address) continue;
    auto* ref = dynamic_cast<TOMRefVar*>(FacadeVar(*entry.Address));
    // The reference must point to the very same variable object, not to one that is merely equal.
    if (ref && ref->Target == global) return entry.Address.get();
  }
  return nullptr;
}

std::unique_ptr<TObjList> TSCVarList::CopyValues() const {
  auto copies = std::make_unique<TObjList>(omObject);
  for (const TSlot& entry : FSlots) {
    // What is copied are the addresses. Empty slots are left out, so positions are not slot
    // numbers: slots 0 and 2 become items 0 and 1.
    if (entry.Address) copies->Add(static_cast<TObject*>(CloneOMAddr(entry.Address.get()).release()));
  }
  return copies;
}

PCellTree TSCVarList::WriteToRecord() const {
  TObjMaker record(TObjMaker::CreateNew);
  for (int slot = GetCount() - 1; slot >= 0; --slot) {
    const TOMVarAddr* address = FSlots[static_cast<std::size_t>(slot)].Address.get();
    if (!address) continue;
    record.SetCellAt(AddressField(slot), ValueToCell(address));
    auto* global = dynamic_cast<TOMGlobalVar*>(FacadeVar(*address));
    if (global && global->SaveValue) {
      // The value is taken from the record and not from the cache, so an edit that FlushChanges
      // has not written yet is not stored.
      if (PConstCell value = FRecord->CellAt(ValueField(slot))) {
        // In the stored layout the value precedes its address: slot 0 uses fields 1 and 2, slot 2
        // uses 5 and 6. ReadFromRecord relies on this.
        record.SetCellAt(2 * slot + 1, CopyCell(value));
      }
    }
  }
  return record.DetachTree(true);
}

void TSCVarList::ClearSlots() {
  // The peer drops them as well, so that both halves keep one list.
  for (int slot = 0; slot < GetCount(); ++slot) {
    if (!FSlots[static_cast<std::size_t>(slot)].Address) continue;
    FRecord->SetCellAt(AddressField(slot), nullptr);
    FRecord->SetCellAt(ValueField(slot), nullptr);
    // Set only when a variable was really removed, so clearing an empty list gives FlushChanges
    // nothing new to send.
    FChanged = true;
  }
  FSlots.clear();
  FChangeList.clear();
}

void TSCVarList::ReadFromRecord(PConstCell cell) {
  // Everything is read and checked before the list changes.
  struct TSaved {
    int Slot;
    std::unique_ptr<TOMVarAddr> Address;
    // Both cells point into the caller's record, which must stay unchanged until they have been
    // copied below.
    PConstCell AddressCell;
    PConstCell Value;
  };
  std::vector<TSaved> saved;
  if (cell) {
    if (CellKind(cell) != kCellTree) RaiseError("Неверный формат списка переменных");
    CheckCellTreeBlock(cell, CellSize(cell));
    TObjMaker record(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
    // The last stored field is the address of the last slot, so 6 fields mean 3 slots.
    const int count = record.ChildCount(0) / 2;
    for (int slot = count - 1; slot >= 0; --slot) {
      PConstCell addressCell = record.CellAt(AddressField(slot));
      if (!addressCell) continue;
      std::unique_ptr<TOMVarAddr> address = VarAddrOfCell(addressCell);
      if (!address) RaiseError("Неверный формат списка переменных");
      saved.push_back({slot, std::move(address), addressCell, record.CellAt(2 * slot + 1)});
    }
  }
  // A format error raised above leaves the old list untouched. A nil cell gets here with nothing
  // saved and simply empties the list.
  ClearSlots();
  for (TSaved& item : saved) {
    EnsureSlot(item.Slot);
    FSlots[static_cast<std::size_t>(item.Slot)].Address = std::move(item.Address);
    FRecord->SetCellAt(AddressField(item.Slot), CopyCell(item.AddressCell));
    // The value goes only into the record; GetValue builds the cached one from it when asked.
    if (item.Value) FRecord->SetCellAt(ValueField(item.Slot), CopyCell(item.Value));
    MarkChanged(item.Slot);
  }
}

}  // namespace kr
