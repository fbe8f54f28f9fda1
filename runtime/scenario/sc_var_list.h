// Scenario variables: object-model variables with their current values, kept identical in the
// client half and the server half through a shared record. A session holds one for the global
// variables ("ClGlobalVars" towards "SrvGlobalVars", the server the reverse); a data source holds
// one for its own variables and saves it with itself.
//
// Slots are numbered from 0 and never shift: a removed variable leaves a free slot, which the
// next added variable takes.
//
// Shared record (the record stays in update mode for its whole life, so that the fields written
// collect into one batch that FlushChanges sends):
//
//   field 1        the change list: a raw cell of little-endian 32-bit slot numbers
//   field 2s + 2   the address of slot s as a value cell
//   field 2s + 3   the value of slot s as a value cell
//
// Saved form (WriteToRecord / ReadFromRecord): field 2s + 2 the address of slot s, field 2s + 1
// its value (only for a global variable that keeps its value); free slots write nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "runtime/transport/distributed_maker.h"

namespace kr {

class TOMValue;

class TSCVarList : public TObject {
 public:
  // The most slots a list holds: slot s needs shared field 2s + 3, which one packed tree must
  // be able to hold.
  static const int kMaxSlots;

  TSCVarList();
  ~TSCVarList() override;
  TSCVarList(const TSCVarList&) = delete;
  TSCVarList& operator=(const TSCVarList&) = delete;

  // Slots, free ones included.
  int GetCount() const { return static_cast<int>(FSlots.size()); }
  // The address of slot I, nil when free; outside 0..GetCount - 1 raises the list index error.
  TOMVarAddr* GetVar(int i) const;
  // The first slot whose address equals it; -1 when none (also for nil).
  int IndexOf(const TOMVarAddr* address) const;
  bool Contains(const TOMVarAddr* address) const { return IndexOf(address) >= 0; }
  // Takes the address into the first free slot (or a new one at the end), writes it into the
  // shared record and marks the slot changed; returns the slot.
  int AddVar(std::unique_ptr<TOMVarAddr> address);
  // Clears the slot's shared fields and frees the slot; an address not held does nothing.
  void DeleteVar(const TOMVarAddr* address);
  // The slot's value, made on first use for the variable's type and physical kind and loaded
  // from the shared record. Nil for an address not held; a variable the object model does not
  // know raises "Переменная не найдена".
  TOMValue* GetValue(const TOMVarAddr* address);
  // Marks its slot changed and fires the change signal with the address.
  void VarChanged(const TOMVarAddr* address);
  // Sends the changed slots' values and the change list to the peer.
  void FlushChanges();
  // The first address whose variable's name equals the text, letter case ignored; nil when none.
  TOMVarAddr* FindByName(std::string_view name) const;
  // The first address whose variable refers to the global variable of the given address.
  TOMVarAddr* FindRefToGlobal(const TOMVarAddr* address) const;
  // A new list owning copies of the held addresses, in slot order.
  std::unique_ptr<TObjList> CopyValues() const;
  // A new packed cell tree in the saved form.
  PCellTree WriteToRecord() const;
  // Replaces every slot by those of a saved form (a packed cell tree); a damaged one raises and
  // changes nothing.
  void ReadFromRecord(PConstCell cell);

  // Fired with a variable address (TOMVarAddr* as the parameter); the sender is the list.
  TSignal& ChangeSignal() { return *FChangeSignal; }
  TDistributedMaker& Record() { return *FRecord; }
  bool IsChanged() const { return FChanged; }
  // Slot numbers in the order of their last change.
  const std::vector<std::int32_t>& ChangeList() const { return FChangeList; }

 private:
  struct TSlot {
    std::unique_ptr<TOMVarAddr> Address;
    std::unique_ptr<TOMValue> Value;
  };

  void MarkChanged(int slot);
  void ResetSlot(int slot);
  void EnsureSlot(int slot);
  void PeerFieldChanged(TConstRoute path);
  void PeerBatchApplied();
  void ClearSlots();

  std::vector<TSlot> FSlots;
  std::vector<std::int32_t> FChangeList;
  bool FChanged = false;
  bool FListReceived = false;  // the peer's last message brought a change list
  std::unique_ptr<TSignal> FChangeSignal;
  std::unique_ptr<TDistributedMaker> FRecord;
  // Cleared by the destructor: a listener of the change signal may free the list.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace kr
