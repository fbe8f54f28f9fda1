/*
 * Common ground of the object services: access to header words of a record, parameter loading,
 * error reporting, and the bases of handles, states and the service itself. Header words are
 * reached through UserDataOf, which checks the sizes first. RaiseServiceError and ServiceNotice
 * log before they throw. States count themselves in their service while they live, and a nested
 * write state takes the service from its parent. Handles go back through Release, with errors
 * passed on by ReleaseAccess or logged by the smart pointer's deleter.
 */
#include "storage/service/object_service.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/base/byte_coding.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/stream.h"
#include "platform/file.h"

namespace kr {

// The log is a function-local static, built on the first call, so code running during static
// initialization can use it too.
const TSysLog& ObjServiceLog() {
  static const TSysLog log{std::string(kObjServiceLogName)};
  return log;
}

const TSysLog& ControlAccessLog() {
  static const TSysLog log{std::string(kControlAccessLogName)};
  return log;
}

namespace {

// The hidden service error is never logged by the exception log.
const bool kHiddenRegistered = [] {
  AddSilentExceptionClass<EKRServiceHidden>();
  return true;
}();

// Writes a log line and swallows what the log raises: a failing log must not change the error
// being reported.
void WriteLogQuietly(const TSysLog& log, std::string_view text) {
  try {
    log.Write(text);
  } catch (...) {
  }
}

// The user-data cell of a tree: its size field and the data after it, when the tree is big
// enough to hold them.
const std::uint8_t* UserDataOf(PConstCellTree record, std::uint32_t& size) {
  size = 0;
  if (!record || CellSize(record) < 12) return nullptr;
  const auto* p = reinterpret_cast<const std::uint8_t*>(record);
  const PConstCell userCell = reinterpret_cast<PConstCell>(p + 8);
  const std::uint32_t cellSize = CellSize(userCell);
  // A cell size counts its own 4-byte size field, so anything below 4 would wrap the subtraction
  // that follows. The sum is taken in 64 bits so that a huge size cannot wrap past the check. A
  // cell of 36 bytes gives 32 data bytes and needs a record of at least 44.
  if (cellSize < 4 || 8 + static_cast<std::uint64_t>(cellSize) > CellSize(record)) return nullptr;
  size = cellSize - 4;
  return p + 12;
}

[[noreturn]] void RaiseServiceException(std::string message, int code, bool critical,
                                        bool hidden) {
  if (hidden) throw EKRServiceHidden(std::move(message), code, 1, critical ? 1 : 0);
  throw EKRService(std::move(message), code, 0, critical ? 1 : 0);
}

void ClearSound(TObject* control) {
  // The cast yields nil for a nil control or one of another class, so callers may pass either and
  // nothing happens.
  if (auto* c = dynamic_cast<TCustomServiceControl*>(control)) c->Sound.store(0);
}

}  // namespace

// --- Object records ----------------------------------------------------------------------------

void TCellTreeDeleter::operator()(TCell* tree) const noexcept {
  PCellTree t = tree;
  FreeCellTree(t);
}

std::uint32_t CustomObjGetID(PConstCellTree record) { return ObjHeaderWord(record, 0); }

std::uint32_t ObjHeaderNumber(PConstCellTree record) { return ObjHeaderWord(record, 0); }

std::uint8_t* ObjCellData(PCellTree record) {
  return const_cast<std::uint8_t*>(ObjCellData(static_cast<PConstCellTree>(record)));
}

const std::uint8_t* ObjCellData(PConstCellTree record) {
  std::uint32_t size;
  return UserDataOf(record, size);
}

std::uint32_t ObjHeaderWord(PConstCellTree record, std::uint32_t offset) {
  std::uint32_t size;
  const std::uint8_t* data = UserDataOf(record, size);
  // A missing word reads as 0, so callers cannot tell it from a stored zero. In a 20-byte header
  // offset 16 is the last full word, and offset 20 answers 0.
  if (!data || static_cast<std::uint64_t>(offset) + 4 > size) return 0;
  return LoadLE32(data + offset);
}

void SetObjHeaderWord(PCellTree record, std::uint32_t offset, std::uint32_t value) {
  std::uint32_t size;
  std::uint8_t* data = const_cast<std::uint8_t*>(UserDataOf(record, size));
  // Unlike the read, a write without room raises, because a silently lost header word would leave
  // the record with a wrong number.
  if (!data || static_cast<std::uint64_t>(offset) + 4 > size)
    RaiseError("Нет места для слова заголовка объекта");
  StoreLE32(data + offset, value);
}

PCellTree NewObjHeaderCell(const void* source32) {
  PCellTree tree = NewCellTree(kObjHeaderSize);
  // The source must hold the full 32 bytes, since its length is not checked.
  if (source32) std::memcpy(CellTreeUserData(tree), source32, kObjHeaderSize);
  return tree;
}

PCellTree NewShortHeaderCell(const std::uint32_t* source5) {
  PCellTree tree = NewCellTree(kShortHeaderSize);
  if (source5) std::memcpy(CellTreeUserData(tree), source5, kShortHeaderSize);
  return tree;
}

int RelationToInt(std::uint8_t relation) {
  switch (relation) {
    case 0: return -1;
    case 2: return 1;
    // Relation 1 lands here as 0, and so does every value other than 0 and 2.
    default: return 0;
  }
}

// --- Parameters --------------------------------------------------------------------------------

std::int32_t StateTableSizeFor(std::int32_t configured, std::int32_t clients) {
  constexpr std::int64_t kLargest = 0xFFFF;
  // The current version and a writer's beside the connections' own.
  const std::int64_t wanted = clients > 0 ? std::int64_t{clients} * kStateRecordsPerClient + 2 : 0;
  // The larger of the two sizes wins, then the cap applies: 500 configured without clients stays
  // 500, while 100000 becomes 65535. The product is formed in 64 bits, so a large client count
  // reaches the cap instead of overflowing.
  return static_cast<std::int32_t>(std::min(kLargest, std::max<std::int64_t>(configured, wanted)));
}

std::unique_ptr<TObjServParams> CreateObjServParams() { return std::make_unique<TObjServParams>(); }

// Overwrites the listed fields in place; any other field keeps the value it had before the call.
void LoadObjServParamsFromConfig(TObjServParams& p) {
  const TKRGlobalInfo& info = GlobalInfo();
  p.WaitGetObject = ReadRangedSetting("SESSION", "WAIT_GETOBJECT", 100000, 100, 1000);
  p.WaitOpenSession = ReadRangedSetting("SESSION", "WAIT_OPENSESSION", 100000, 100, 1000);
  p.WaitCloseTS = ReadRangedSetting("SESSION", "WAIT_CLOSETS", 600000, 1, 10000);
  p.CacheSize = ReadRangedSetting("CACHE", "CH_SIZE", 0x40000000, 1, 0x3200000);
  p.CacheStaticObjMaxSize =
      ReadRangedSetting("CACHE", "CH_STATICOBJMAXSIZE", 0xA00000, 1, 0x8000);
  p.CellTableSize = ReadRangedSetting("SESSION", "SES_CATABLESIZE", 0xFFFFF, 1, 0xFFFFF);
  p.SessionCount = ReadRangedSetting("SESSION", "SES_SESSIONCOUNT", 200, 5, 10);
  p.WorkPath = info.WorkPath();
  p.RollbackPath = info.RollbackPath();
  p.FullJournalPath = info.FullJournalPath();
  p.PointsLimit = info.PointsLimit();
  p.PointsLimit2 = info.PointsLimit2();
  p.ClasterSize = info.ClasterSize();
  p.ClastersByBank = info.ClastersByBank();
  p.RollBackPointFrequency = info.RollBackPointFrequency();
  p.NotArc = info.NotArc() ? 1 : 0;
  p.BackUpDir = info.BackUpDir();
  p.ArchiveDeep = info.ArchiveDeep();
  p.TransactionsFile = info.TransactionsFile();
  // These two steer WithServiceRetries. With a count of 3 and a pause of 50 it sleeps 50 ms, then
  // 100 ms, and raises on the third failure.
  p.CellTryCount = info.CellTryCount();
  p.CellTryPause = info.CellTryPause();
  // The limit on open tries is taken from the setting called ObjectServiceConstant.
  p.OpenTryCount = info.ObjectServiceConstant();
  p.SimpleStoreKind = info.SimpleStoreKind();
  p.CanMultiCut = info.CanMultiCut() ? 1 : 0;
  p.ClearTrans = info.ClearTrans() ? 1 : 0;
}

// --- Service errors ----------------------------------------------------------------------------

EKRService::~EKRService() = default;
EKRServiceHidden::~EKRServiceHidden() = default;

std::string TCustomObjService::JournalName() { return MakeAbsolutePath(Params().RollbackPath); }

bool IsServiceFailure(const std::exception& error) {
  return dynamic_cast<const EKRService*>(&error) || dynamic_cast<const plat::EInOutError*>(&error) ||
         dynamic_cast<const plat::EStreamError*>(&error);
}

// Hidden errors skip the log. With raise false the call only logs, and the control's Sound stays
// as it is even for a critical error. Otherwise a critical error sets Sound to 0 before the throw,
// so whoever catches it already sees the control marked.
void RaiseServiceError(TObject* control, std::string_view message, int code, bool critical,
                       bool hidden, bool raise) {
  if (!hidden)
    WriteLogQuietly(ControlAccessLog(),
                    "Error #" + std::to_string(code) + " : " + std::string(message));
  if (!raise) return;
  if (critical) ClearSound(control);
  RaiseServiceException(std::string(message), code, critical, hidden);
}

void ServiceNotice(TObject* object, std::string_view message, bool raise, bool hidden) {
  if (!hidden) WriteLogQuietly(ControlAccessLog(), "Error or Info : " + std::string(message));
  if (!raise) return;
  ClearSound(object);
  // A raised notice has code 1 and is critical, so WithServiceRetries passes a visible one on at
  // once instead of trying again.
  RaiseServiceException(std::string(message), 1, true, hidden);
}

// --- Handles -----------------------------------------------------------------------------------

int TSpreadCounter::SlotOfCaller() {
  static std::atomic<int> next{0};
  // Each thread takes a slot on its first call and keeps it. Numbers are dealt in turn modulo
  // kSlots, so with more threads than slots some threads share one.
  thread_local const int slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return slot;
}

// One slot alone means little: a handle made on one thread and released on another may leave +1 in
// one slot and -1 in another, which sum to 0. Adding as unsigned keeps wraparound defined. Slots
// are read one after another, so the total is no exact snapshot while other threads are counting.
std::int32_t TSpreadCounter::load() const {
  std::uint32_t sum = 0;
  for (const TSlot& slot : Slots_) sum += static_cast<std::uint32_t>(slot.Value.load());
  return static_cast<std::int32_t>(sum);
}

TSpreadCounter ObjAccessAlive;
TSpreadCounter ObjAccessMade;

TObjAccess2::TObjAccess2() {
  ObjAccessAlive.Add(1);
  ObjAccessMade.Add(1);
}

TObjAccess2::~TObjAccess2() { ObjAccessAlive.Add(-1); }

void TObjAccess2::Release() {
  // Ownership is taken before ReleaseHold runs, so the handle is deleted even when that raises.
  // The handle must come from new and must not be touched after this call.
  std::unique_ptr<TObjAccess2> self(this);
  ReleaseHold();
}

// Runs inside smart pointer destructors and is noexcept, so an escaping exception would end the
// program; errors are logged instead.
void TObjAccess2Releaser::operator()(TObjAccess2* access) const noexcept {
  if (!access) return;
  try {
    access->Release();
  } catch (const std::exception& e) {
    WriteLogQuietly(ObjServiceLog(), std::string("Ошибка освобождения объекта: ") + e.what());
  } catch (...) {
    WriteLogQuietly(ObjServiceLog(), "Ошибка освобождения объекта");
  }
}

void ReleaseAccess(TObjAccess2Ptr access) {
  // Taking the pointer out first keeps the deleter from running, so an error in Release reaches
  // the caller.
  if (TObjAccess2* a = access.release()) a->Release();
}

// --- States ------------------------------------------------------------------------------------

TState2::TState2(TCustomObjService* service) : Service(service) {}

TState2::~TState2() = default;

void TState2::ExternalDBVersionset(std::int32_t version) {
  WriteLogQuietly(ObjServiceLog(), "TState2.ExternalDBVersionset - не реализована");
}

TReadState2::TReadState2(TCustomObjService* service) : TState2(service) {
  if (Service) ++Service->ReadStateCount;
}

TReadState2::~TReadState2() {
  // Goes through the pointer stored at construction, so the service must outlive its states.
  if (Service) --Service->ReadStateCount;
}

TCustomWriteState2::TCustomWriteState2(TCustomObjService* service) : TState2(service) {}

TCustomWriteState2::TCustomWriteState2(TState2* parent)
    : TState2(parent ? parent->Service : nullptr), Parent(parent) {}

void TCustomWriteState2::ObjPutPacked(TObjId id, TCellTreeHolder& record) {
  ObjPut(id, record.get());
  // Reset only after ObjPut returns: if the put raises, the caller's holder still owns the record.
  record.reset();
}

void TCustomWriteState2::ReserveIDs(TObjId id) {
  // Each call issues one identifier, so the loop ends after at most id - bound calls; a state
  // whose bound does not move (a broken engine) would loop, so it is stopped there.
  for (;;) {
    // Compared as unsigned, so a bound above 0x7FFFFFFF, negative as a signed number, still ranks
    // above small ids.
    const auto bound = static_cast<std::uint32_t>(GetObjIdBound());
    if (bound >= id) return;
    NewId(kObjectIdKind);
    if (static_cast<std::uint32_t>(GetObjIdBound()) == bound)
      RaiseError("Не удалось зарезервировать идентификаторы объектов");
  }
}

TWriteState2::TWriteState2(TCustomObjService* service) : TCustomWriteState2(service) {
  if (Service) ++Service->WriteStateCount;
}

TWriteState2::TWriteState2(TState2* parent) : TCustomWriteState2(parent) {
  if (Service) ++Service->WriteStateCount;
}

TWriteState2::~TWriteState2() {
  if (Service) --Service->WriteStateCount;
}

TTempState2::TTempState2(TCustomObjService* service) : TCustomWriteState2(service) {
  Temporary_ = true;
  if (Service) ++Service->TempStateCount;
}

TTempState2::TTempState2(TState2* parent) : TCustomWriteState2(parent) {
  Temporary_ = true;
  if (Service) ++Service->TempStateCount;
}

TTempState2::~TTempState2() {
  if (Service) --Service->TempStateCount;
}

// The state is owned here and destroyed on the way out, also when ApplyAndFree raises. Nil is
// accepted and does nothing.
void ApplyAndFreeState(std::unique_ptr<TCustomWriteState2> state) {
  if (state) state->ApplyAndFree();
}

// --- The service -------------------------------------------------------------------------------

int ObjServiceKindFromConfig() {
  return GlobalInfo().Personal() ? kPersonalServiceKind : kEnterpriseServiceKind;
}

void CheckObjServiceKind(int kind) {
  if (kind != kPersonalServiceKind && kind != kEnterpriseServiceKind)
    RaiseCaseOutOfRangeProc("AServiceKind");
}

// Nil parameters are replaced by a default set, here and in SetParams, so Params_ is not left
// empty.
TCustomObjService::TCustomObjService(std::unique_ptr<TObjServParams> params)
    : Params_(params ? std::move(params) : CreateObjServParams()) {
  Started = 0;
  InstanceGuid = NewGuidString();
}

TCustomObjService::~TCustomObjService() = default;

std::string TCustomObjService::GetInfo() { return "Информация не задана"; }

std::int32_t TCustomObjService::GetDataVersion() {
  // The version is the first header word of the held record; while none is held this answers 0.
  return static_cast<std::int32_t>(ObjHeaderNumber(HeldVersion_.get()));
}

void TCustomObjService::Unsupported(std::string_view text) { RaiseError("не реализовано"); }

bool TCustomObjService::IsType0Id(TObjId id) { return IdKind(id) == kListIdKind; }

bool TCustomObjService::IsType1Id(TObjId id) { return IdKind(id) == kObjectIdKind; }

std::unique_ptr<TCustomWriteState2> TCustomObjService::CreateStateFrom(TState2* parent) {
  if (dynamic_cast<TWriteState2*>(parent)) return CreateWriteStateFrom(parent);
  if (dynamic_cast<TTempState2*>(parent)) return CreateTempStateFrom(parent);
  // Reached for a nil parent and for a read state, since neither cast matches them.
  RaiseUnexpectedBranch("AParent is...");
}

std::int32_t TCustomObjService::PutTransactionCopy(std::int32_t number, PConstCellTree record,
                                                   bool noFlush) {
  // The number is stamped into a copy, so the caller's record stays unchanged. The holder frees
  // the copy when this function ends, also when PutTransaction raises.
  TCellTreeHolder copy(PackCellTree(record));
  if (!copy) RaiseError("Передан пустой указатель");
  SetObjHeaderWord(copy.get(), kObjHeaderIdOffset, static_cast<std::uint32_t>(number));
  return PutTransaction(number, copy.get(), noFlush);
}

// Takes ownership and frees the record held before. The record passed must not be the one already
// held, because it would be freed while still kept.
void TCustomObjService::SetHeldVersion(PCellTree record) { HeldVersion_.reset(record); }

void TCustomObjService::SetParams(std::unique_ptr<TObjServParams> params) {
  // The old parameter object is destroyed here, so a reference obtained earlier from Params() must
  // not be used afterwards.
  Params_ = params ? std::move(params) : CreateObjServParams();
}

}  // namespace kr
