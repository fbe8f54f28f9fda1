// Stored transactions: the record of one applied modify session, a tree of the hierarchical data
// store handed to the object service as one packed tree and read back to re-execute it.
//
// User data (20 bytes, little-endian):
//
//   0   u32  version: the state version it was stored under (0 in memory)
//   4   u32  id: the number of its first executed action
//   8   u32  user: object id of the user (0 the built-in system user)
//   12  f64  time (plat::TDateTime)
//
// Root:
//   1  executed actions, in execution order (entry k is action number id + k - 1)
//   2  session actions, in recording order
//
// An action list node has one entry per action, 1..N:
//   entry.1  {u32 class index: 1-based registry position; u32 link}
//   entry.2  the action's own parameters (WriteToPoint / ReadFromPoint)
//   entry.3  optional: a nested action list of the same form, the action's sub-actions
//
// The link of an executed action is the number of the action that changed the same object
// before it (0 for none); session and nested actions carry 0. Only registered action classes are
// stored: any other is refused with its class name.
#pragma once

#include <cstdint>
#include <memory>

#include "data/session/session_services.h"
#include "data/actions/transact_actions.h"
#include "platform/datetime.h"
#include "storage/service/data_object_base.h"

namespace kr {

struct TTransactionHeader {
  std::uint32_t Version = 0;
  std::uint32_t ID = 0;
  std::uint32_t User = 0;
  plat::TDateTime Time = 0;
};
inline constexpr std::uint32_t kTransactionHeaderSize = 20;

struct TActionEntry {
  std::uint32_t ClassIndex = 0;
  std::uint32_t Link = 0;
};

// Nested action lists deeper than this are refused when read (the session's depth trap keeps
// real nesting far below it).
inline constexpr int kMaxActionNesting = 256;

// The action parameter point over a hierarchical data point (not owned).
class THDSActionParamPoint : public TActionParamPoint {
 public:
  explicit THDSActionParamPoint(THDSPoint& point) : FPoint(point) {}
  void SetDataAt(std::uint32_t child, std::uint32_t subchild, const void* bytes,
                 std::uint32_t size) override;
  const std::uint8_t* GetDataAt(std::uint32_t child, std::uint32_t subchild,
                                std::uint32_t& size) const override;

 private:
  THDSPoint& FPoint;
};

// One stored list of actions, positions 1-based.
class TActionList : public TSessionActionList {
 public:
  // With owned the point is freed with the list. Depth: how deep the list is nested.
  TActionList(THDSPoint* point, bool owned, int depth = 0);
  ~TActionList() override;
  TActionList(const TActionList&) = delete;
  TActionList& operator=(const TActionList&) = delete;

  // Entries of the node; 0 for a missing node.
  int Count() override;
  // Writes the record into entry Count + 1 and answers that position.
  int AddEntry(std::uint32_t classIndex, std::uint32_t link);
  // The entry's record; a record that is not 8 bytes raises.
  TActionEntry GetEntry(int position);
  // A new point on the entry's parameters (the caller owns it).
  std::unique_ptr<THDSPoint> DataPoint(int position);
  // The action recreated from the entry (the caller owns it); the link is not given to it.
  std::unique_ptr<TCustomTransactionAction> GetAction(int position) override;
  bool HasNested(int position);
  // A new list over the entry's nested list, owning its point.
  std::unique_ptr<TActionList> NestedListOf(int position);
  // NestedListOf, or nil when the entry has none.
  std::unique_ptr<TSessionActionList> NestedList(int position) override;
  // Removes the entry (later ones move up); for an entry whose writing failed.
  void DeleteEntry(int position);

  THDSPoint& Point() { return *FPoint; }

 private:
  void CheckPosition(int position);

  THDSPoint* FPoint;
  bool FOwned;
  int FDepth;
};

class TTransaction : public TSessionTransaction {
 public:
  // A new in-memory tree with a zeroed header holding id and time.
  static std::unique_ptr<TTransaction> CreateNew(std::uint32_t id, plat::TDateTime time);
  // Over a stored packed tree, which is checked first; with owned the tree is freed with the
  // transaction. A tree without the 20-byte header raises.
  static std::unique_ptr<TTransaction> CreateFromData(PCellTree data, bool owned);
  ~TTransaction() override;

  void SetUser(std::uint32_t user);
  TTransactionHeader GetHeader();
  std::uint32_t GetID() { return GetHeader().ID; }
  std::uint32_t GetUser() { return GetHeader().User; }
  std::uint32_t GetUserName() { return GetUser(); }
  plat::TDateTime GetTime() { return GetHeader().Time; }

  // Appends to the executed list.
  void AddExecuted(TOMDataAction& action, std::uint32_t link) override;
  // Appends the action with its sub-actions nested below it, to any depth. An action that is no
  // transaction action raises the invalid-cast error, one of an unregistered class (itself or a
  // sub-action) "Класс действия \"%s\" не зарегистрирован"; nothing is appended then.
  void AddAction(TActionList& list, TOMDataAction& action, std::uint32_t link);
  // Every action of the data-action list, in order, with link 0.
  void AddList(TOMDataActionList& actions, TActionList& list);
  // Into the session list.
  void AddList(TOMDataActionList& actions) override;

  TActionList& Executed() { return *FExecuted; }
  TActionList& Session() { return *FSession; }

  // Frees the two lists and hands the tree point out; the transaction keeps nothing and may
  // only be freed afterwards.
  std::unique_ptr<HDSPPtr> TakeTree();

  // TSessionTransaction.
  std::uint32_t User() override { return GetUser(); }
  std::unique_ptr<TSessionActionList> ExecutedActions() override;
  std::unique_ptr<TSessionActionList> SessionActions() override;

 private:
  explicit TTransaction(std::unique_ptr<HDSPPtr> point);
  HDSPPtr& Point();

  std::unique_ptr<HDSPPtr> FPoint;
  std::unique_ptr<TActionList> FExecuted;
  std::unique_ptr<TActionList> FSession;
};

// Raises unless the action and all its sub-actions are transaction actions of registered
// classes (see TTransaction.AddAction); answers the action's registry position.
int CheckStorableAction(const TOMDataAction& action);

}  // namespace kr
