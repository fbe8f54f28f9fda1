// Named synchronisation objects: critical sections that carry a name and a group name and are
// registered in one process-wide table, so that entering and leaving can be traced per group and
// objects still alive when the table closes are named in the log.
//
// Lines go to the system-log channel "KRSync": a trace line is
// "<thread id> <class> (<group>.<name>) : <text>", and closing the table writes
// "Не освобожден объект синхронизации "<group>.<name>" до закрытия таблицы" for each object left.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"
#include "platform/list.h"
#include "platform/sync.h"

namespace kr {

class TSyncGroup;
class TSyncTable;

// The base of the named objects: registered from construction to destruction, always in the
// group of its group name.
class TKRCustomSync : public TObject {
 public:
  // Registers the object under an empty group name in `table` (nil: the process-wide table).
  explicit TKRCustomSync(TSyncTable* table = nullptr);
  // Unregisters it; never raises.
  ~TKRCustomSync() override;
  TKRCustomSync(const TKRCustomSync&) = delete;
  TKRCustomSync& operator=(const TKRCustomSync&) = delete;

  virtual bool IsInUse() const { return false; }
  virtual std::string StateText() const { return {}; }

  const std::string& Name() const { return FName; }
  const std::string& GroupName() const { return FGroupName; }
  // When the name differs: stores it and registers the object again.
  void SetName(std::string_view name);
  // When it differs: stores it and registers the object again, which moves it to that group.
  void SetGroupName(std::string_view groupName);
  // The group it is registered in; nil once its table has closed.
  TSyncGroup* Group() const { return FGroup; }

  // A quiet object is never traced.
  bool Quiet() const { return FQuiet.load(); }
  void SetQuiet(bool quiet) { FQuiet = quiet; }

  // True when the object's group has its trace switch on and the object is not quiet.
  bool Tracing() const;
  // One line on "KRSync" (see above).
  void Trace(std::string_view text) const;

 private:
  friend class TSyncTable;
  friend class TSyncGroup;

  TSyncGroup* FGroup = nullptr;
  std::string FName;
  std::string FGroupName;
  std::atomic<bool> FQuiet{false};
  TSyncTable* FTable = nullptr;  // nil once the table has closed
};

// A re-entrant critical section with a name, traced when its group asks.
class TKRCriticalSection : public TKRCustomSync {
 public:
  explicit TKRCriticalSection(TSyncTable* table = nullptr) : TKRCustomSync(table) {}

  // Enters, waiting as long as needed. Traced: "возможна блокировка при входе!!!" when another
  // thread holds the section, "входим..." before and "вошли" after the wait.
  void Enter();
  // Traced: "выходим". Leaving a section the thread does not hold raises.
  void Leave();
  // True when the section is free or held by the calling thread (tried without waiting).
  bool IsFree();

  // The enter count is above 0.
  bool IsInUse() const override { return FCount.load() > 0; }
  // "Секция используется" or "Секция не используется".
  std::string StateText() const override;

 private:
  plat::TCriticalSection FSection;
  // Changed only by the holder; read by anyone.
  std::atomic<std::int32_t> FCount{0};
};

// The objects of one group name (not owning them) and the group's trace switch.
class TSyncGroup : public plat::TList {
 public:
  explicit TSyncGroup(std::string groupName) : FGroupName(std::move(groupName)) {}
  // Names every object still in the group on "KRSync" and detaches it from the table.
  ~TSyncGroup() override;

  const std::string& GroupName() const { return FGroupName; }
  bool TraceSwitch() const { return FTraceSwitch.load(); }
  void SetTraceSwitch(bool on) { FTraceSwitch = on; }

 private:
  std::string FGroupName;
  std::atomic<bool> FTraceSwitch{false};
};

// The table of groups; owns them.
class TSyncTable : public TObjList {
 public:
  TSyncTable() : TObjList(omObject) {}
  // Frees the groups (which name the objects left in them).
  ~TSyncTable() override;

  // Under the table lock: puts the object into the group of its group name (made when there is
  // none) and records the group in the object.
  void Register(TKRCustomSync* object);
  // Under the table lock: takes the object out of its group; an object not found there raises
  // "Синхронизатор в таблице не найден".
  void Unregister(TKRCustomSync* object);
  // The group of the name, nil when there is none.
  TSyncGroup* FindGroup(std::string_view groupName) const;

 private:
  mutable plat::TCriticalSection FLock;
};

// The process-wide table, made at the first use and freed at the process end.
TSyncTable& SyncTable();

}  // namespace kr
