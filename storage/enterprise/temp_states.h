// Temporary states: private scratch views of the object data.
//
// A temporary state sees the newest applied version, may change objects and make identifiers,
// but its outermost level is never applied; only states nested in it apply, into their parent.
// It takes neither the write-open lock nor a use of its version record, so any number run beside
// the readers and the writer. Its editions are dynamic cells on the heap, linked into the state's
// own chain (the outermost temporary state's chain holds one cell per object it touched, taken
// from the static edition it saw); only the static editions it reads come from the access table.
//
// A version with temporary states open on it is not absorbed; absorption waits for them, and
// closes those that are not locked, only when the state table is nearly full.
#pragma once

#include <cstdint>

#include "storage/enterprise/state_table.h"

namespace kr {

class TTempState final : public TCustomWriteState {
 public:
  // Opens an outermost temporary state on CurrentSID.
  explicit TTempState(TServiceControl* control);
  // A temporary state nested in `parent` (a temporary state).
  TTempState(TCustomWriteState* parent, TServiceControl* control);
  ~TTempState() override;

  TChainItem GetNext(TChainItem item) override;
  void SetNext(TChainItem item, TChainItem next) override;
  TChainItem GetPrev(TChainItem item) override;
  void SetPrev(TChainItem item, TChainItem prev) override;

  TChainItem InsertNewCellToState() override;
  void RemoveCellFromState(TObjAccess* cell) override;
  TObjAccess* GetFirstObjectCell(TObjId id, bool create) override;
  TObjAccess* GetVisibleEdition(TObjAccess* cell) override;
  TObjAccess* GetWorkObject(TObjAccess* cell) override;
  void CloseState() override;
  void OpenState() override;
  void ResetModifications_NS() override;
  void DetachFromTable() override;
  void SetParent(TCustomWriteState* parent) override;
  // Identifiers from the gap between the last object and the last list identifier seen at
  // opening; the store's counters are not touched. An exhausted gap raises code 70.
  TObjId NewId(std::uint8_t kind) override;
  // Applies a nested temporary state into its parent; the outermost one raises.
  void Apply() override;

  // Closes the child, drops the changes and unregisters.
  void CloseTemp();
  void Lock();
  void Unlock();
  bool IsLocked();
  bool IsActive();
  void SetActive(bool active);

  std::uint8_t Active = 0;
  std::int32_t LockCount = 0;

 private:
  TTempState* Outermost();
  // The outermost state's own cell of the identifier, or nil.
  TDynamicObjAccess* OwnCellOf(TObjId id);
};

}  // namespace kr
