/*
 * Implements the id arithmetic, the number at the head of a stored tree, and the state machine
 * that the public store operations pass through. A store goes from closed to initialised to
 * started or re-executing, and back the same way. Most operations first test the state against a
 * bit mask and then call the virtual method of the concrete store. The state moves on after that
 * method succeeds, so a failed step can normally be tried again. Ids for new objects and lists
 * come from two counters that the store sets with SetNextIds.
 */
#include "storage/store/store_interface.h"

#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

namespace {

const TSysLog& StoreLog() {
  static const TSysLog log("CustomKRStore");
  return log;
}

// State 2 gives the mask 4, so an operation open to states 2 and 3 passes 4 | 8 = 12.
constexpr std::uint32_t StateBit(std::uint8_t state) { return 1u << state; }

}  // namespace

std::uint8_t IdKind(TObjId id) { return id < kFirstListIdBound ? kObjectIdKind : kListIdKind; }

// List ids run downwards: n = 1 gives 0x7FFFFFFF and n = 2 gives 0x7FFFFFFE.
TObjId MakeId(std::uint8_t kind, std::uint32_t n) {
  switch (kind) {
    case kListIdKind: return 0x80000000u - n;
    case kObjectIdKind: return n;
    default: RaiseError("AType");
  }
}

std::uint32_t IdIndexOfKind(TObjId id, std::uint8_t kind) {
  switch (kind) {
    case kListIdKind: {
      // The difference is taken in 64 signed bits, because a list id below the first one would
      // wrap in unsigned arithmetic. For 0x7FFFFFFE it is -1, which gives index 2.
      const std::int64_t d = static_cast<std::int64_t>(id) - kFirstListId;
      return static_cast<std::uint32_t>((d < 0 ? -d : d) + 1);
    }
    case kObjectIdKind: return id;
    default: RaiseError("IDO2_gType(AIDO)");
  }
}

std::uint32_t IdIndex(TObjId id) { return IdIndexOfKind(id, IdKind(id)); }

// Goes through the index, so "next" means a larger object id but a smaller list id.
TObjId NextId(std::uint8_t kind, TObjId id) { return MakeId(kind, IdIndexOfKind(id, kind) + 1); }

TObjId PrevId(std::uint8_t kind, TObjId id) { return MakeId(kind, IdIndexOfKind(id, kind) - 1); }

std::uint32_t TreeHeadNumber(PConstCellTree tree) {
  // The user-data cell follows the tree header and the root reference.
  if (CellSize(tree) < 16) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(tree);
  const PConstCell userData = reinterpret_cast<PConstCell>(p + 8);
  if (CellDataSize(userData) < 4 || 8 + CellSize(userData) > CellSize(tree)) return 0;
  return LoadLE32(p + 12);
}

void SetTreeHeadNumber(PCellTree tree, std::uint32_t number) {
  auto* p = reinterpret_cast<std::uint8_t*>(tree);
  if (CellSize(tree) < 16 || CellDataSize(reinterpret_cast<PConstCell>(p + 8)) < 4)
    RaiseError("Нет места для номера в пользовательских данных дерева");
  StoreLE32(p + 12, number);
}

TKRSParams StoreParamsFromConfig() {
  const TKRGlobalInfo& info = GlobalInfo();
  TKRSParams params;
  params.WorkPath = info.WorkPath();
  params.RollbackPath = info.RollbackPath();
  params.FullJournalPath = info.FullJournalPath();
  params.PointsLimit = info.PointsLimit();
  params.PointsLimit2 = info.PointsLimit2();
  params.ClasterSize = info.ClasterSize();
  params.ClastersByBank = info.ClastersByBank();
  params.RollBackPointFrequency = info.RollBackPointFrequency();
  params.NotArc = info.NotArc();
  return params;
}

// Takes its own copy of the parameters; later changes to the caller's structure have no effect
// here.
TCustomKRStore::TCustomKRStore(const TKRSParams& params) : FParams(params) {}

TCustomKRStore::~TCustomKRStore() = default;

void TCustomKRStore::CheckState(std::uint32_t allowedStates) const {
  if ((allowedStates & StateBit(FState)) == 0)
    RaiseError("ожидолось другое состояние хранилища данных");
}

void TCustomKRStore::EraseAll() {
  CheckState(StateBit(kClosed));
  EraseFiles();
}

void TCustomKRStore::InitStore(bool flag) {
  // Erasing and initialising both demand a closed store. If Init raises, the state is still
  // closed.
  CheckState(StateBit(kClosed));
  Init(flag);
  FState = kInitialised;
}

void TCustomKRStore::StartStore() {
  CheckState(StateBit(kInitialised));
  // The concrete store chooses between started and re-executing. The version it leaves in
  // FDBVersionByStart becomes the lower bound for CommitTransaction and SetDBVersionByStart.
  FState = Start();
  FVersionAtStart = FDBVersionByStart;
  // Takes up a wish made before the start, when EnableOptimizer could merely note it.
  if (FOptimizerWanted) EnableOptimizer();
  // No check point is asked for while re-executing, a state that CreateCheckPoint would refuse.
  if (FState == kStarted && FParams.RollBackPointFrequency != 0 && !FParams.ReadOnly)
    CreateCheckPoint("Очередная контрольная точка", FParams.RollBackPointFrequency);
  StoreLog().Write("Хранилище данных запущено.");
}

void TCustomKRStore::ShutdownStore() {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  // The optimiser is stopped before the files are shut down. This also drops the wish, so after
  // another start it has to be enabled again.
  DisableOptimizer();
  try {
    Shutdown();
  } catch (...) {
    // Without a recorded failure the state stays as it was and ShutdownStore can be called again.
    if (!Failure().empty()) FState = kInitialised;
    throw;
  }
  FState = kInitialised;
}

void TCustomKRStore::CloseStore() {
  CheckState(StateBit(kInitialised));
  Close();
  FState = kClosed;
}

void TCustomKRStore::CreateCheckPoint(const std::string& comment, std::int32_t n) {
  CheckState(StateBit(kInitialised) | StateBit(kStarted));
  MakeCheckPoint(comment, n);
}

PCellTree TCustomKRStore::ObjRead(TObjId id) {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  PCellTree tree = DoObjRead(id);
  if (tree && TreeHeadNumber(tree) != id) {
    // The caller does not get this tree, so it has to be freed before the error is raised.
    FreeCellTree(tree);
    RaiseError("!!! TCustomKRStore.ObjRead: Ошибка хранилища. По ID получен не тот объект.");
  }
  return tree;
}

void TCustomKRStore::ObjWrite(TObjId id, PConstCellTree tree) {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  if (!tree || TreeHeadNumber(tree) != id)
    RaiseError(
        "!!! TCustomKRStore.ObjWrite: Ошибка использования хранилища. Переданный дескриптор не "
        "соответствует заголовку.");
  DoObjWrite(id, tree);
}

void TCustomKRStore::CommitTransaction(std::uint32_t n, PCellTree tree, bool flush) {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  // With a start version of 100, transaction 100 is accepted and 99 raises.
  if (n < FVersionAtStart) RaiseError("DBVersion > AID");
  // The head is written before the version moves on, so a tree that cannot take it changes
  // nothing.
  SetTreeHeadNumber(tree, n);
  const std::uint32_t before = FDBVersion;
  // The version moves before the append, so code that asks for DBVersion during CommitVersion gets
  // n. On failure the old version returns, but the tree keeps n as its head.
  FDBVersion = n;
  try {
    CommitVersion(n, tree, flush);
  } catch (...) {
    FDBVersion = before;
    throw;
  }
}

// Moves the version by start but not FVersionAtStart, so the lower bound stays the one taken in
// StartStore.
void TCustomKRStore::SetDBVersionByStart(std::uint32_t v) {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  if (v < FVersionAtStart) RaiseError("FDBVersionByStart > AValue");
  FDBVersionByStart = v;
}

bool TCustomKRStore::ReexecStep() {
  CheckState(StateBit(kReexecuting));
  return ReexecNext();
}

PCellTree TCustomKRStore::LookupTransaction(std::uint32_t n) {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  return FindTransaction(n);
}

PCellTree TCustomKRStore::LastTransaction() {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  return GetLastTransaction();
}

std::uint32_t TCustomKRStore::LastTransactionNo() {
  CheckState(StateBit(kStarted) | StateBit(kReexecuting));
  return GetLastTransactionNo();
}

std::uint32_t TCustomKRStore::HotPointTransactionNo() {
  return TreeHeadNumber(GetHotPointTransaction());
}

std::uint32_t TCustomKRStore::HotPointLastNo() { return TreeHeadNumber(GetHotPointLast()); }

void TCustomKRStore::SetNextIds(TObjId nextObjectId, TObjId nextListId) {
  FNextObjectId = nextObjectId;
  FNextListId = nextListId;
}

// Hands out the stored id and moves the counter on: with the initial values the first calls give 1
// here and 0x7FFFFFFF in NewListId.
TObjId TCustomKRStore::NewObjectId() {
  const TObjId id = FNextObjectId;
  FNextObjectId = NextId(kObjectIdKind, id);
  return id;
}

TObjId TCustomKRStore::NewListId() {
  const TObjId id = FNextListId;
  FNextListId = NextId(kListIdKind, id);
  return id;
}

// On a read-only store not even the wish is noted. Otherwise a store that is not running yet gets
// its optimiser in StartStore.
void TCustomKRStore::EnableOptimizer() {
  if (FParams.ReadOnly) return;
  FOptimizerWanted = true;
  if (FState == kStarted || FState == kReexecuting) StartOptimizer();
}

void TCustomKRStore::DisableOptimizer() {
  FOptimizerWanted = false;
  StopOptimizer();
}

}  // namespace kr
