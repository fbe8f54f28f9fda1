// A store that keeps objects and lists only in memory: no journal, no check points, no hot
// point. The service control opens it instead of the standard store when the service's
// parameters ask for the memory store.
//
// Objects are kept by index (an object id is its own index; list id 0x7FFFFFFF is list index 1).
// Each kind has a count, the highest index written or deleted so far: an id whose index lies
// within it reads as nil when it has no entry (never written, or deleted), and an id beyond it
// raises the list's index error. Only an id with an entry exists: a deleted object is gone, as
// it is in the standard store. Entries are held sparsely, so a large id costs no more memory
// than a small one.
#pragma once

#include <cstdint>
#include <map>

#include "storage/service/object_service.h"
#include "storage/store/store_interface.h"

namespace kr {

class TMemoryKRStore : public TCustomKRStore {
 public:
  explicit TMemoryKRStore(const TKRSParams& params = {});
  ~TMemoryKRStore() override;

  // True when the id has an entry (written and not deleted since).
  bool ObjExists(TObjId id) override;
  // The count grows to the index and the entry becomes nil.
  void ObjDelete(TObjId id) override;

  bool ReexecNext() override { return false; }
  bool HotPointNext() override { return false; }
  void ResetHotPoint() override {}
  void TruncateHotPoint(std::uint32_t n) override {}
  // Empties both kinds.
  void ClearData() override;
  void FlushHotPoint() override {}

  // The count of object and of list indexes.
  std::uint32_t ObjectCount() const { return Objects.Count; }
  std::uint32_t ListCount() const { return Lists.Count; }

 protected:
  // A packed copy of the stored tree (the caller frees it), nil for a deleted entry; an index
  // beyond the count raises the list's index error.
  PCellTree DoObjRead(TObjId id) override;
  // A packed copy of the tree replaces the entry.
  void DoObjWrite(TObjId id, PConstCellTree tree) override;
  void CommitVersion(std::uint32_t n, PConstCellTree tree, bool flush) override {}
  PCellTree GetLastTransaction() override { return nullptr; }
  std::uint32_t GetLastTransactionNo() override { return 0; }
  void Init(bool flag) override {}
  std::uint8_t Start() override { return kStarted; }
  void Shutdown() override {}
  void EraseFiles() override;
  void Close() override {}
  PConstCellTree GetHotPointTransaction() override { return nullptr; }
  PConstCellTree GetHotPointLast() override { return nullptr; }
  PCellTree FindTransaction(std::uint32_t n) override { return nullptr; }

 private:
  struct TTreeList {
    std::uint32_t Count = 0;
    std::map<std::uint32_t, TCellTreeHolder> Items;
    void Clear() {
      Count = 0;
      Items.clear();
    }
  };
  TTreeList& ListOf(TObjId id) { return IdKind(id) == kObjectIdKind ? Objects : Lists; }

  TTreeList Objects;
  TTreeList Lists;
};

}  // namespace kr
