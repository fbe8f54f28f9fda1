/*
 * Keeps named critical sections in a table of groups and logs their use and any left behind. An
 * object registers itself on construction, and the table finds or makes the group by name under
 * its lock, which is taken again inside and so must be re-entrant. Either side may go first: a
 * dying object unregisters, while a closing table clears the pointers of the objects left.
 */
#include "foundation/jobs/named_sync.h"

#include <typeinfo>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/base/utils.h"
#include "platform/format.h"
#include "platform/thread.h"

namespace kr {

namespace {

// The module's log channel. Written through by name, so that the closing lines of the
// process-wide table, freed at the process end, need no channel object that may be gone.
constexpr char kSyncChannel[] = "KRSync";

}  // namespace

// --- TKRCustomSync ---------------------------------------------------------------------------

TKRCustomSync::TKRCustomSync(TSyncTable* table) : FTable(table ? table : &SyncTable()) {
  FTable->Register(this);
}

TKRCustomSync::~TKRCustomSync() {
  if (!FTable || !FGroup) return;
  try {
    FTable->Unregister(this);
  } catch (...) {
    // An object taken out of its group by hand has nothing left to undo.
  }
}

void TKRCustomSync::SetName(std::string_view name) {
  if (name == FName) return;
  FName.assign(name);
  if (FTable) {
    FTable->Unregister(this);
    FTable->Register(this);
  }
}

void TKRCustomSync::SetGroupName(std::string_view groupName) {
  if (groupName == FGroupName) return;
  // May change before Unregister, which goes by the FGroup pointer and not by the name. The old
  // group stays in the table even when empty, keeping its trace switch.
  FGroupName.assign(groupName);
  if (FTable) {
    FTable->Unregister(this);
    FTable->Register(this);
  }
}

bool TKRCustomSync::Tracing() const {
  const TSyncGroup* group = FGroup;
  return group && group->TraceSwitch() && !Quiet();
}

void TKRCustomSync::Trace(std::string_view text) const {
  TSysLog::WriteFmtAs(kSyncChannel, "%d %s (%s.%s) : %s",
                      {plat::GetCurrentThreadId(), ClassNameOf(typeid(*this)), FGroupName, FName, text});
}

// --- TKRCriticalSection ----------------------------------------------------------------------

void TKRCriticalSection::Enter() {
  // Read once, so that "входим" and "вошли" come as a pair even if the switch changes during the
  // wait.
  const bool tracing = Tracing();
  if (tracing) {
    if (!IsFree()) Trace("возможна блокировка при входе!!!");
    Trace("входим...");
  }
  FSection.Enter();
  ++FCount;
  if (tracing) Trace("вошли");
}

void TKRCriticalSection::Leave() {
  if (Tracing()) Trace("выходим");
  // Lowered while the section is still held; after the leave another thread may already be
  // counting itself in.
  --FCount;
  try {
    FSection.Leave();
  } catch (...) {
    ++FCount;  // not held by this thread: nothing was left
    throw;
  }
}

bool TKRCriticalSection::IsFree() {
  if (!FSection.TryEnter()) return false;
  // Undoes just the one entry made by the probe, so a caller already inside keeps its depth.
  // FCount is not touched.
  FSection.Leave();
  return true;
}

std::string TKRCriticalSection::StateText() const {
  return IsInUse() ? "Секция используется" : "Секция не используется";
}

// --- TSyncGroup and TSyncTable ---------------------------------------------------------------

TSyncGroup::~TSyncGroup() {
  for (int i = 0; i < Count(); ++i) {
    auto* object = static_cast<TKRCustomSync*>(Get(i));
    try {
      TSysLog::WriteFmtAs(kSyncChannel,
                          "Не освобожден объект синхронизации \"%s.%s\" до закрытия таблицы",
                          {FGroupName, object->FName});
    } catch (...) {
      // Closing goes on: each object left is still detached.
    }
    // With both pointers cleared, the object's own destructor returns at once instead of reaching
    // into a freed table.
    object->FGroup = nullptr;
    object->FTable = nullptr;
  }
}

TSyncTable::~TSyncTable() {
  plat::TCriticalSectionGuard guard(FLock);
  // Emptied here because the base destructor runs only after FLock is gone.
  Clear();
}

TSyncGroup* TSyncTable::FindGroup(std::string_view groupName) const {
  plat::TCriticalSectionGuard guard(FLock);
  for (int i = 0; i < Count(); ++i) {
    auto* group = static_cast<TSyncGroup*>(Get(i));
    if (group->GroupName() == groupName) return group;
  }
  return nullptr;
}

void TSyncTable::Register(TKRCustomSync* object) {
  plat::TCriticalSectionGuard guard(FLock);
  TSyncGroup* group = FindGroup(object->FGroupName);
  if (!group) {
    // Held by the unique_ptr until Add has succeeded, so a raising Add does not leak the group.
    auto made = std::make_unique<TSyncGroup>(object->FGroupName);
    Add(made.get());
    group = made.release();
  }
  group->Add(object);
  object->FGroup = group;
}

void TSyncTable::Unregister(TKRCustomSync* object) {
  plat::TCriticalSectionGuard guard(FLock);
  TSyncGroup* group = object->FGroup;
  if (!group || group->Remove(object) < 0) RaiseError("Синхронизатор в таблице не найден");
  object->FGroup = nullptr;
}

TSyncTable& SyncTable() {
  static TSyncTable table;
  return table;
}

}  // namespace kr
