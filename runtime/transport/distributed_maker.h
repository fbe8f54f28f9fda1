// A shared record: a record that exists once on each side of a transport and is kept equal on
// both. Every field changed on one side is posted to the peer's handler, which stores it and
// tells its listeners. A sub-record (a record working on a node of another shared record's tree)
// sends and receives through its root record, with paths from the root of the tree.
//
// Wire form (posts to the peer name):
//
//   command 1   parameter 1: ROUTE cell, the field's path from the root of the tree
//               parameter 2: a copy of the field's new cell; absent when the field was cleared
//   command 2   parameter 1: a packed cell tree holding every changed field at its path, a
//               cleared field as a kind-11 cell without data
//
// A field that holds a node (a NODE cell means nothing outside its own tree) is sent as command 1
// clearing the place, then its leaves as part of a batch.
//
// Received commands come from the peer and are checked before anything is applied: a parameter
// of another kind, a path with a zero step, a NODE cell standing for a field, or a path that no
// packed tree of kMaxCellSize bytes could hold is refused with "Неверная команда общей записи"
// and changes nothing; a batch is checked whole before any of it is stored. What the peer's
// commands make a record hold is capped: every record by kDefaultPeerBytes and kDefaultPeerFields,
// or the stricter caps its owner sets (SetPeerLimits), and the records of one transport together
// by its shared-record budget (TCustomTransport::kMaxSharedRecordBytes). A command after which the
// tree could hold more bytes or fields, or the transport's records more bytes, is refused whole,
// the record unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "runtime/transport/transport.h"

namespace kr {

class TCustomTransport;
class TMemoryBudget;

// Kind of a batch cell standing for a cleared field.
constexpr std::uint8_t kClearedFieldKind = 11;

// The caps of every shared record on what the peer's commands make its tree hold (cells, nodes
// included, at any depth), unless its owner sets stricter ones: room for the widest field a
// packed tree carries beside the others, low enough that one record cannot take the server's
// memory (the transport's budget bounds its records together).
inline constexpr std::size_t kDefaultPeerBytes = 2 * std::size_t{kMaxCellSize};
inline constexpr std::size_t kDefaultPeerFields = 16384;

// A path whose NODEs (4 bytes plus 4 per slot up to the step taken) with the tree block's own
// header and an empty user-data cell would not fit into one packed tree of kMaxCellSize bytes:
// no record that can travel holds such a field.
bool PathFitsPackedTree(TConstRoute path);

class TDistributedMaker : public TObjAddrMaker {
 public:
  using TFieldCallback = std::function<void(TConstRoute path)>;
  using TChangeCallback = std::function<void(TDistributedMaker* record)>;

  // A root record owning a new empty tree.
  TDistributedMaker();
  // A sub-record on a node of another record (the child-record constructor).
  TDistributedMaker(TObjMaker* other, int n, int m);
  ~TDistributedMaker() override;

  TCustomTransport* Transport() const { return FTransport; }
  // Moves the handler from the old transport to the new one.
  void SetTransport(TCustomTransport* transport);
  const std::string& Name() const { return FName; }
  // Re-registers the handler under the new name.
  void SetName(std::string_view name);
  // The handler name of the peer's copy, set by the owner.
  std::string PeerName;

  // Fired with the path (a TConstRoute as the parameter) of every field the peer changed,
  // relative to this record; the sender is the record.
  TSignal& FieldSignal() { return *FFieldSignal; }
  // Told of every field the peer changed (path relative to this record).
  TFieldCallback OnField;
  // Told once per received message that changed a field of this record.
  TChangeCallback OnChange;

  TDistributedMaker* RootRecord() const { return FRoot; }
  const std::vector<TDistributedMaker*>& Children() const { return FChildren; }
  bool ChangePending() const { return FChangePending; }
  // The fields collected during the current update; nil when none.
  PConstCellTree PendingBatch() const { return FBatch; }

  // Register or remove the handler of the own name; nothing unless a name and a transport are set.
  void RegisterHandler();
  void UnregisterHandler();

  // Stores the cell; a cell that differs from the old one (SameCell) is sent to the peer.
  void SetCellAt(int n, PCell cell) override;
  // Stores the address; a changed field is sent to the peer.
  void SetAddrField(int n, const TOMAddr* address) override;
  // On a node of another shared record: becomes a child of that record's root.
  void AssignNode(TObjMaker* other, int a, int b) override;
  // Leaves the root record as well.
  void Clear() override;

  // Sends field N of the current node (immediately, or into the root's batch while updating).
  // Callers that wrote the tree past SetCellAt (CopyInto, raw tree calls) call it themselves.
  virtual void FieldChanged(int n);

  void BeginUpdate();
  // The outermost end of this record sends its batch; then the same for the root chain.
  void EndUpdate();
  // Posts the pending batch as command 2 and frees it; nothing without one.
  void SendBatch();
  bool IsUpdating() const { return FUpdateCount > 0; }
  // The first empty field of the current node, or one past the last when none is empty.
  int FirstFreeField() const;

  // Caps on the record's tree that the peer's commands must keep to: the bytes of its cells
  // (nodes included) and the number of its fields, at any depth. A cap of 0 or above the default
  // (kDefaultPeerBytes, kDefaultPeerFields) is the default. A command that could take the tree
  // beyond either raises "Изменение общей записи отклонено: ..." and changes nothing; the peer
  // may still clear or replace fields. The growth is counted conservatively (a node replaced by
  // a field does not count as freed). The tree's bytes are also charged, after each command of
  // the peer, to the transport's shared-record budget, which refuses a command the same way once
  // the transport's records together would pass it.
  void SetPeerLimits(std::size_t maxBytes, std::size_t maxFields);
  std::size_t MaxPeerBytes() const { return FMaxPeerBytes; }
  std::size_t MaxPeerFields() const { return FMaxPeerFields; }

  // The handler of the own name: applies a command of the peer. Unknown commands raise
  // "Неизвестная команда"; bad parameters "Неверная команда общей записи".
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer);
  // Calls Changed for this record and every child whose change is pending; errors are ignored.
  // A listener may free this record or its children. False when this record was freed.
  bool FlushNotifications();

 protected:
  virtual void Changed();
  // Forgets the cached address of the path's first field, fires the field signal, calls OnField.
  void NotifyField(TConstRoute path);

 private:
  TDistributedMaker& SendingRecord() { return FRoot ? *FRoot : *this; }
  void LeaveRoot();
  void DetachChildren();
  // Tells the record that the path lies in of a change of the peer. False when a listener freed
  // this record meanwhile.
  bool RouteChange(TConstRoute path);
  void Post(int command, PCell first, PCell second);
  void StoreInBatch(TConstRoute path, PCell cell);
  // Raises when the tree, grown by these bytes and fields, would pass the peer limits or its
  // transport's budget; otherwise charges the grown tree to that budget.
  void CheckPeerGrowth(std::int64_t bytes, std::int64_t fields);
  [[noreturn]] void RefuseChange(const std::string& refusal);
  // Gives back whatever the record is charged with.
  void ReleaseCharge();

  TCustomTransport* FTransport = nullptr;
  std::string FName;
  // Cleared by the destructor: a listener may free the record while its handler runs.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  std::unique_ptr<TSignal> FFieldSignal;
  TDistributedMaker* FRoot = nullptr;
  std::vector<TDistributedMaker*> FChildren;
  int FUpdateCount = 0;
  PCellTree FBatch = nullptr;
  bool FChangePending = false;
  bool FRegistered = false;
  std::size_t FMaxPeerBytes = kDefaultPeerBytes;
  std::size_t FMaxPeerFields = kDefaultPeerFields;
  // The budget the tree's bytes are charged to (its transport's, kept alive while charged) and
  // how many.
  std::shared_ptr<TMemoryBudget> FChargedBudget;
  std::size_t FCharged = 0;
  TRefusalLog FRefusals{TransportLog()};
};

}  // namespace kr
