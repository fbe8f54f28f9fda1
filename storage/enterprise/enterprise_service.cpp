/*
 * Runs the object service on one owned TServiceControl: Start creates and initialises it, Shutdown
 * closes and drops it, and calls that need it in between go through GetControl, which raises when
 * there is none. States made here reach their engine states through TEnterpriseStateBinding, which
 * turns a service into its control and a parent state into its engine state. Objects come back as
 * TEOSObjAccess handles, which hold one use of an engine cell. ObjGet and OpenState add retries,
 * and several version methods leave their result in the held version.
 */
#include "storage/enterprise/enterprise_service.h"

#include "foundation/base/errors.h"
#include "platform/format.h"
#include "platform/thread.h"

namespace kr {

namespace {

const TSysLog& ServiceLog() {
  static const TSysLog log{std::string(kEnterpriseServiceLogName)};
  return log;
}

// Swallows whatever the log throws. ObjGet calls it just before raising and OpenState while
// handling a timeout, and a failed log write must not take that error's place.
void LogServiceQuietly(std::string_view text) {
  try {
    ServiceLog().Write(text);
  } catch (...) {
  }
}

// The cast is unchecked, so the service has to be a TEnterpriseObjectService.
TServiceControl& ControlOf(TCustomObjService* service) {
  return static_cast<TEnterpriseObjectService*>(service)->GetControl();
}

TObjAccess2Ptr WrapCell(TObjAccess* cell) {
  // The handle is made before it can fail to take the cell's use over.
  TObjAccess2Ptr access;
  try {
    access.reset(new TEOSObjAccess(cell));
  } catch (...) {
    // The caller passed in one use of the cell. No handle exists to give it back later, so it is
    // released here.
    if (cell) cell->Release();
    throw;
  }
  return access;
}

}  // namespace

// --- Handles ------------------------------------------------------------------------------------

TEOSObjAccess::~TEOSObjAccess() = default;

PCellTree TEOSObjAccess::GetObj() { return Cell ? Cell->GetObject() : nullptr; }

TObjId TEOSObjAccess::GetID() { return Cell ? Cell->GetIDO() : 0; }

// The lock covers only the read of the pointer. The cell keeps ownership, so the result goes stale
// once the cell is reset or SetAttached puts another object in its place.
TObject* TEOSObjAccess::GetAttached() {
  if (!Cell) return nullptr;
  TReentrantGuard lock(Cell->Table().Mutex);
  return Cell->Attached.get();
}

void TEOSObjAccess::SetAttached(TObject* attached) {
  // Ownership is taken first, so an object given to a handle without a cell is freed on return
  // instead of leaking.
  std::unique_ptr<TObject> owned(attached);
  if (!Cell) return;
  TReentrantGuard lock(Cell->Table().Mutex);
  // The cell already owns this object. Moving it in again would delete the old pointer, which is
  // the same object, and leave the cell with a dangling one, so the second claim is dropped.
  if (Cell->Attached.get() == attached) {
    owned.release();
    return;
  }
  Cell->Attached = std::move(owned);
}

void TEOSObjAccess::BeginModify() {
  if (!Cell) RaiseError("Нет объекта для изменения");
  Cell->BeginModify();
}

// Cell is cleared before the release, so a second call finds null and the use is given back once.
void TEOSObjAccess::ReleaseHold() {
  TObjAccess* cell = Cell;
  Cell = nullptr;
  if (cell) cell->Release();
}

// The result is null when the matching state holds no engine state. A null or foreign argument
// fails all three casts and raises.
TState* TEnterpriseObjectService::EngineStateOf(TState2* state) {
  if (auto* read = dynamic_cast<TEOSReadState*>(state)) return read->EngineState.get();
  if (auto* write = dynamic_cast<TEOSWriteState*>(state)) return write->EngineState.get();
  if (auto* temp = dynamic_cast<TEOSTempState*>(state)) return temp->EngineState.get();
  RaiseUnexpectedBranch("AState is...");
}

// --- States -------------------------------------------------------------------------------------

const TSysLog& TEnterpriseStateBinding::Log() { return ServiceLog(); }

void TEnterpriseStateBinding::Open(TCustomObjService* service, std::unique_ptr<TReadState>& engine) {
  engine = std::make_unique<TReadState>(&ControlOf(service));
}

void TEnterpriseStateBinding::Open(TCustomObjService* service, std::unique_ptr<TWriteState>& engine) {
  engine = std::make_unique<TWriteState>(&ControlOf(service));
}

void TEnterpriseStateBinding::Open(TCustomObjService* service, std::unique_ptr<TTempState>& engine) {
  engine = std::make_unique<TTempState>(&ControlOf(service));
}

void TEnterpriseStateBinding::Nest(TState2* parent, TCustomObjService* service,
                                   std::unique_ptr<TWriteState>& engine) {
  // dynamic_cast passes null through, so a parent without an engine state raises the same error as
  // a parent of another kind.
  auto* engineParent = dynamic_cast<TWriteState*>(TEnterpriseObjectService::EngineStateOf(parent));
  if (!engineParent) RaiseError("Состояние записи вкладывается только в состояние записи");
  engine = std::make_unique<TWriteState>(engineParent, &ControlOf(service));
}

void TEnterpriseStateBinding::Nest(TState2* parent, TCustomObjService* service,
                                   std::unique_ptr<TTempState>& engine) {
  auto* engineParent = dynamic_cast<TTempState*>(TEnterpriseObjectService::EngineStateOf(parent));
  if (!engineParent) RaiseError("Временное состояние вкладывается только во временное");
  engine = std::make_unique<TTempState>(engineParent, &ControlOf(service));
}

std::int32_t TEnterpriseStateBinding::ListIdBound(TState& engine) {
  return static_cast<std::int32_t>(engine.ListIdBound);
}
std::int32_t TEnterpriseStateBinding::ObjIdBound(TState& engine) {
  return static_cast<std::int32_t>(engine.ObjIdBound);
}
std::int32_t TEnterpriseStateBinding::DBVersion(TState& engine) {
  return static_cast<std::int32_t>(engine.Version);
}
TObjAccess2Ptr TEnterpriseStateBinding::ObjGet(TState& engine, TObjId id) {
  return WrapCell(engine.ObjGet(id));
}
bool TEnterpriseStateBinding::ObjExists(TState& engine, TObjId id) { return engine.ObjExists(id); }

// The engine comes as a pointer because the state may be closed already. The version is converted
// to unsigned, so -1 reaches the engine as 4294967295.
void TEnterpriseStateBinding::ExternalDBVersionset(TState2&, TState* engine, std::int32_t version) {
  if (!engine) RaiseError(kClosedText);
  engine->ExternalDBVersionset(static_cast<std::uint32_t>(version));
}

void TEnterpriseStateBinding::ObjPut(TCustomWriteState& engine, TObjId id, PConstCellTree record) {
  engine.ObjPut(id, const_cast<PCellTree>(record), true);
}
void TEnterpriseStateBinding::ObjPutPacked(TCustomWriteState& engine, TObjId id,
                                           TCellTreeHolder& record) {
  engine.ObjPutPacked(id, record);
}
void TEnterpriseStateBinding::ObjDelete(TCustomWriteState& engine, TObjId id) {
  engine.ObjDelete(id);
}
TObjId TEnterpriseStateBinding::NewId(TCustomWriteState& engine, std::uint8_t kind) {
  return engine.NewId(kind);
}
void TEnterpriseStateBinding::Reset(TCustomWriteState& engine) { engine.Reset(); }

// The result is 0 on every return, so a failure can reach the caller only as an exception.
std::int32_t TEnterpriseStateBinding::Apply(TCustomWriteState& engine) {
  engine.Apply();
  return 0;
}

// The engine's own flag decides; the second argument plays no part. A closed state raises here,
// whereas IsActive answers false for a missing engine.
bool TEnterpriseStateBinding::IsApplied(TCustomWriteState* engine, bool) {
  if (!engine) RaiseError(kClosedText);
  return engine->Applied != 0;
}

bool TEnterpriseStateBinding::IsActive(TTempState* engine) { return engine && engine->IsActive(); }
void TEnterpriseStateBinding::SetActive(TTempState& engine, bool active) { engine.SetActive(active); }
bool TEnterpriseStateBinding::IsLocked(TTempState& engine) { return engine.IsLocked(); }
void TEnterpriseStateBinding::Lock(TTempState& engine) { engine.Lock(); }
void TEnterpriseStateBinding::Unlock(TTempState& engine) { engine.Unlock(); }

// --- The service --------------------------------------------------------------------------------

TEnterpriseObjectService::TEnterpriseObjectService(std::unique_ptr<TObjServParams> params)
    : TCustomObjService(std::move(params)) {}

TEnterpriseObjectService::~TEnterpriseObjectService() = default;

TServiceControl& TEnterpriseObjectService::GetControl() {
  if (!Control) RaiseError("Сервис объектов не запущен");
  return *Control;
}

// A null argument leaves the service without a control, and GetControl raises from then on.
void TEnterpriseObjectService::SetControl(std::unique_ptr<TServiceControl> control) {
  Control = std::move(control);
}

std::unique_ptr<TServiceControl> TEnterpriseObjectService::MakeControl() {
  return std::make_unique<TServiceControl>();
}

bool TEnterpriseObjectService::IsOptimizerOn() { return GetControl().OptimizerWanted(); }

std::int32_t TEnterpriseObjectService::PutTransaction(std::int32_t number, PCellTree record,
                                                      bool noFlush) {
  GetControl().StoreTransaction(number, record);
  return number;
}

std::string TEnterpriseObjectService::GetInfo() {
  return "TEnterpriseObjectService.GetInfo - не реализована";
}

void TEnterpriseObjectService::MakeCheckPoint(const std::string& comment, std::int32_t number) {
  GetControl().CheckPoint(comment, number);
}

std::int32_t TEnterpriseObjectService::GetLastTransactNo() {
  return static_cast<std::int32_t>(GetControl().LastTransactionNo());
}

std::int32_t TEnterpriseObjectService::GetDataVersion() {
  return static_cast<std::int32_t>(GetControl().HotLastNo());
}

void TEnterpriseObjectService::Transact_TructFrom(std::int32_t number) {
  LogServiceQuietly("TEnterpriseObjectService.Transact_TructFrom - не реализована");
}

void TEnterpriseObjectService::MakeArchive(const std::string& folder, const std::string& comment) {
  RaiseError("не реализовано");
}

// The control is installed before Init runs, so GetControl already works during it. Started is set
// last: if Init throws, the flag is not set here although the control is in place.
void TEnterpriseObjectService::Start() {
  SetControl(MakeControl());
  Control->Init(Params());
  Started = 1;
}

// A second call, or one before Start, finds no control and does nothing. If closing throws, reset
// is not reached and the control stays.
void TEnterpriseObjectService::Shutdown(bool flag) {
  if (Control) Control->Shutdown(flag);
  Control.reset();
}

void TEnterpriseObjectService::ResetDataStore() { GetControl().ResetStore(); }

void TEnterpriseObjectService::ClearTransactions() { RaiseError("не реализовано"); }

void TEnterpriseObjectService::ResetShutdownFlag() {
  if (Control) Control->Sound.store(0);
}

std::unique_ptr<TReadState2> TEnterpriseObjectService::CreateReadState() {
  return std::make_unique<TEOSReadState>(this);
}

std::unique_ptr<TWriteState2> TEnterpriseObjectService::CreateWriteState() {
  return std::make_unique<TEOSWriteState>(this);
}

std::unique_ptr<TTempState2> TEnterpriseObjectService::CreateTempState() {
  return std::make_unique<TEOSTempState>(this);
}

std::unique_ptr<TWriteState2> TEnterpriseObjectService::CreateWriteStateFrom(TState2* parent) {
  return std::make_unique<TEOSWriteState>(parent);
}

std::unique_ptr<TTempState2> TEnterpriseObjectService::CreateTempStateFrom(TState2* parent) {
  return std::make_unique<TEOSTempState>(parent);
}

std::int32_t TEnterpriseObjectService::GetReexecLast() {
  return static_cast<std::int32_t>(GetControl().ReexecLast());
}

std::int32_t TEnterpriseObjectService::GetReexecFirst() {
  return static_cast<std::int32_t>(GetControl().ReexecFirst());
}

// The hot transaction is read after the step, so the held version is what the step left behind. It
// is replaced even when the step returns false.
bool TEnterpriseObjectService::RefreshVersionForRead() {
  TServiceControl& control = GetControl();
  const bool result = control.ReexecStep();
  SetHeldVersion(PackCellTree(control.HotTransaction()));
  return result;
}

bool TEnterpriseObjectService::RefreshVersionForWrite() { return RefreshVersionForRead(); }

bool TEnterpriseObjectService::HasReexecLog() { return GetControl().InReexecMode(); }

PConstCellTree TEnterpriseObjectService::GetHotVersion() { return GetControl().HotTransaction(); }

std::int32_t TEnterpriseObjectService::GetHotVersionNo() {
  return static_cast<std::int32_t>(GetControl().HotTransactionNo());
}

// The found transaction goes into the held version and the returned holder is empty on every call,
// so callers must read the held version.
TCellTreeHolder TEnterpriseObjectService::GetVersionAt(std::int32_t number) {
  SetHeldVersion(GetControl().FindTransaction(static_cast<std::uint32_t>(number)));
  return nullptr;
}

void TEnterpriseObjectService::ClearVersion() { RaiseError("Не реализовано"); }

void TEnterpriseObjectService::UseLastCheckPoint() {
  // The store hands out a copy of its own.
  SetHeldVersion(GetControl().LastTransaction());
}

// The lambda is one complete attempt and keeps nothing from an earlier one, so WithServiceRetries
// can run it again.
TObjAccess2Ptr TEnterpriseObjectService::ObjGet(TState2* state, TObjId id) {
  return WithServiceRetries(
      Params(), ServiceLog(), "Некритичная ошибка сервиса:",
      "ObjGet. не удалось получить объект из сервиса, исполнено %d попыток", "ObjGet. Sleep %d ms",
      "ObjGet. непредусмотренный способ выхода из функции", [&]() -> TObjAccess2Ptr {
        TObjAccess2Ptr access = state->ObjGet(id);
        // A handle alone does not prove the right object was found, so the id inside the record is
        // compared with the one asked for. If 70 was asked for and the record carries 71, the
        // error names both.
        const TObjId got = CustomObjGetID(access->GetObj());
        if (got != id) {
          const std::string text = plat::Format(
              "TEnterpriseObjectService.ObjGet: по переданному ID=%d сервис вернул объект с другим "
              "ID=%d",
              {static_cast<std::int64_t>(id), static_cast<std::int64_t>(got)});
          auto* handle = dynamic_cast<TEOSObjAccess*>(access.get());
          if (handle && !handle->Cell) LogServiceQuietly("Ячейка = nil");
          access.reset();
          RaiseError(text);
        }
        return access;
      });
}

// Only a timeout is tried again; other errors pass straight through. The wait grows by 200 ms per
// try: with OpenTryCount 3 it sleeps 200 and 400 ms, and the third timeout leads to the final
// error. A count of 0 or less opens nothing and raises at once.
std::unique_ptr<TState2> TEnterpriseObjectService::OpenState(bool read) {
  const std::int32_t tries = Params().OpenTryCount;
  for (std::int32_t n = 1; n <= tries; ++n) {
    try {
      if (read) return CreateReadState();
      return CreateWriteState();
    } catch (const EKRService& e) {
      if (e.HelpContext != kSrvErrTimeout) throw;
      if (n == tries) break;  // no use waiting after the last try
      LogServiceQuietly(plat::Format("Не удалось открыть состояние. Ждем %d ms", {n * 200}));
      plat::Sleep(static_cast<std::uint32_t>(n * 200));
    }
  }
  RaiseErrorFmt(
      "Сервер был занят. Попробуйте выполнить действие позднее. (Выполнено %d попыток исполнить "
      "действие)",
      {tries});
}

bool TEnterpriseObjectService::ObjExists(TState2* state, TObjId id) { return state->ObjExists(id); }

void TEnterpriseObjectService::StartOptimizer() { GetControl().EnableOptimizer(); }

void TEnterpriseObjectService::StopOptimizer() { GetControl().DisableOptimizer(); }

// Type 0 ids are list ids, and type 1 ids, below, are object ids.
bool TEnterpriseObjectService::IsType0Id(TObjId id) { return TServiceControl::IsListId(id); }

bool TEnterpriseObjectService::IsType1Id(TObjId id) { return TServiceControl::IsObjectId(id); }

}  // namespace kr
