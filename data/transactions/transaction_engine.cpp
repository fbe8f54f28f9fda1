#include "data/transactions/transaction_engine.h"

#include <exception>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/engine/data_engine.h"
#include "data/transactions/late_file.h"
#include "data/actions/object_actions.h"
#include "data/engine/object_trash.h"
#include "data/transactions/reexecution.h"
#include "data/transactions/transactions.h"
#include "data/actions/value_actions.h"
#include "data/values/value_tree.h"
#include "foundation/base/commit_outcome.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/config/app_config.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/model/declaration.h"
#include "metadata/model/model_use.h"
#include "storage/base/vfs.h"
#include "storage/personal/data_object_cache.h"
#include "storage/service/object_service.h"

namespace kr {

namespace {

const TSysLog& EngineLog() { return SessionContextLog(); }

// Leaves a read or modify block of the engine when the scope ends, also on an error (then the
// error of the leave itself is dropped so that the first error goes on).
class TBlockGuard {
 public:
  TBlockGuard(TTransactionEngine& engine, bool write, bool commit = false)
      : FEngine(engine), FWrite(write), FCommit(commit) {}
  ~TBlockGuard() noexcept(false) {
    if (std::uncaught_exceptions() > FUncaught) {
      try {
        End(false);
      } catch (...) {
      }
    } else {
      End(FCommit);
    }
  }
  TBlockGuard(const TBlockGuard&) = delete;
  TBlockGuard& operator=(const TBlockGuard&) = delete;

 private:
  void End(bool commit) {
    if (FWrite)
      FEngine.EndWrite(commit);
    else
      FEngine.EndRead();
  }
  TTransactionEngine& FEngine;
  bool FWrite;
  bool FCommit;
  int FUncaught = std::uncaught_exceptions();
};

// A one-step path to the attribute element.
std::unique_ptr<TAtomPath> OneStepPath(std::int32_t ida, std::uint32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  return path;
}

// A late-filled attribute of a class type with a linked attribute on the other side: the
// metadata check fills it on the super object when it is empty.
bool RefillsOnMetadata(const TAttr& attr) {
  const TType* type = attr.ValueType();
  return attr.HasOption(aoIsLateFill) && type && type->IsClass() &&
         attr.Cached.OppositeAttr != nullptr;
}

// The attribute's value on the object is empty (a list without elements too).
bool IsEmptyOn(TStructVal& object, const TAttr& attr) {
  return TCustomVal::IsEmpty(object.ReadAttr(attr.IDA, 0).get());
}

// The text of the exception being handled.
std::string CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

// The idle session's block drops what it still queued.
void ResetBlock(TSessionBlock& block) {
  block.CurObject.SetValue(nullptr, true);
  block.ActionStack.Clear();
  block.PendingActions.Clear();
  block.WaveCount = 0;
}

}  // namespace

plat::TCriticalSection& ApplyLock() {
  static plat::TCriticalSection lock;
  return lock;
}

std::unique_ptr<TTransactionEngineParams> TTransactionEngineParams::FromConfig() {
  return std::make_unique<TTransactionEngineParams>(
      ConfigValueAsBool(ConfigValue("objtrash", "autoclear"), false));
}

TEngineTrash::~TEngineTrash() = default;

namespace {

// The data engine's object trash. A declaration without the trash attribute, or a store whose
// object 1 is not made yet or is no super object, has no trash to clear.
class TDataEngineTrash : public TEngineTrash {
 public:
  explicit TDataEngineTrash(TDataEngine& engine) : FEngine(engine) {}
  bool NeedsClearing() override { return HasTrash() && FEngine.Trash().NeedsClearing(); }
  std::int32_t Clear() override { return FEngine.Trash().Clear(); }

 private:
  static bool HasTrash() {
    TSessionContext* ctx = CurrentSessionContext();
    TDeclaration* decl = ctx ? ctx->GetDeclaration() : nullptr;
    if (!decl || !decl->SystemClasses || !decl->SystemClasses->Trash) return false;
    TState2* state = ctx->GetOpenState();
    if (!state || !state->ObjExists(kSuperObjectId)) return false;
    std::unique_ptr<TStructVal> super = TStructVal::CreateByID(kSuperObjectId);
    return super->Type && super->Type->IDT == kSuperclassIDT;
  }

  TDataEngine& FEngine;
};

}  // namespace

// --- construction ---------------------------------------------------------------------------------

TTransactionEngine::TTransactionEngine(std::unique_ptr<TDataEngine> dataEngine,
                                       std::unique_ptr<TTransactionEngineParams> params,
                                       std::uint8_t modeFlags,
                                       std::unique_ptr<TKRBlobStoreCustom> blobStore,
                                       std::unique_ptr<TCustomObjService> objectService)
    : FDataEngine(std::move(dataEngine)),
      FObjectService(std::move(objectService)),
      FBlobStore(std::move(blobStore)),
      FModeFlags(modeFlags),
      FParams(params ? std::move(params) : std::make_unique<TTransactionEngineParams>()),
      FName(NewGuidString()),
      FRoot(std::make_unique<TVFSRoot>()) {
  if (!FDataEngine) RaiseError("Движок транзакций: не задан движок данных");
  if (!FObjectService) RaiseError("Движок транзакций: не задан объектный сервис");
  FDataEngineTrash = std::make_unique<TDataEngineTrash>(*FDataEngine);
  FTrash = FDataEngineTrash.get();
}

TTransactionEngine::~TTransactionEngine() {
  FRoot.reset();
  FDataEngine.reset();
  FObjectService.reset();
  if (FBlobStore) {
    try {
      if (FBlobStore->Started) FBlobStore->StopWork();
    } catch (const std::exception& e) {
      EngineLog().Write(std::string("Ошибка закрытия хранилища документов: ") + e.what());
    }
    FBlobStore.reset();
  }
  FParams.reset();
  FVFSLocal.reset();
  FName = "РАЗРУШЕНО!!! " + FName;
}

void TTransactionEngine::SetVFSLocal(std::unique_ptr<TVFSLocal> fs) {
  // The root keeps a pointer to the mounted file system: a new root mounts the new one.
  FRoot = std::make_unique<TVFSRoot>();
  FVFSLocal = std::move(fs);
  if (FVFSLocal) FRoot->AddDrive("om", FVFSLocal.get());
}

// --- blocks ---------------------------------------------------------------------------------------

namespace {

// Every block begin holds the model in use until its end, whatever the begin or the end raises:
// the thread's outermost block keeps model changes of other threads out while it runs (see
// metadata/model/model_use.h). Nested blocks only count.
class TBlockModelUse {
 public:
  TBlockModelUse() { ModelUseLock().EnterUse(); }
  ~TBlockModelUse() {
    if (!FKept) ModelUseLock().LeaveUse();
  }
  TBlockModelUse(const TBlockModelUse&) = delete;
  TBlockModelUse& operator=(const TBlockModelUse&) = delete;
  // The block is open: the use lasts until its end.
  void Keep() { FKept = true; }

 private:
  bool FKept = false;
};

// A block end gives its use back on the way out, after everything the end does (the apply, the
// trash and the deferred actions of an outermost write run while the model is still in use).
struct TBlockEndModelUse {
  TBlockEndModelUse() = default;
  ~TBlockEndModelUse() { ModelUseLock().LeaveUse(); }
  TBlockEndModelUse(const TBlockEndModelUse&) = delete;
  TBlockEndModelUse& operator=(const TBlockEndModelUse&) = delete;
};

}  // namespace

void TTransactionEngine::BeginRead(std::uint32_t user, std::int32_t readKey) {
  TBlockModelUse use;
  TSessionContext* ctx = CurrentSessionContext();
  if (ctx && SameEngine(*ctx)) {
    EnterSession(ctx, 0);
    use.Keep();
    return;
  }
  std::unique_ptr<TSessionContext> session = OpenReadSession(user, readKey);
  EnterSession(session.get(), 0);
  // From here the session lives while its blocks are open; the outermost end frees it.
  session.release();
  use.Keep();
}

void TTransactionEngine::EndRead() {
  TBlockEndModelUse use;
  TSessionContext* ctx = LeaveSession(0);
  if (ctx->IsIdle()) CloseReadSession(std::unique_ptr<TSessionContext>(ctx));
}

void TTransactionEngine::BeginWrite(std::uint32_t user, bool tolerant, plat::TDateTime time) {
  // Before the version check: it reads the declaration.
  TBlockModelUse use;
  CheckMetadataVersion();
  TSessionContext* ctx = CurrentSessionContext();
  if (ctx && SameEngine(*ctx)) {
    if (ctx->IsReading() && !ctx->IsModifying()) RaiseError("модификация при незакрытом чтении");
    EnterSession(ctx, 1);
    use.Keep();
    return;
  }
  std::unique_ptr<TSessionContext> session = OpenModifySession(user, tolerant, time);
  EnterSession(session.get(), 1);
  // From here the session lives while its blocks are open; the outermost end applies it.
  session.release();
  use.Keep();
}

void TTransactionEngine::EndWrite(bool commit) {
  TBlockEndModelUse use;
  TSessionContext* current = CurrentSessionContext();
  const bool clearTrash = commit && FParams->AutoClear && !FReexecution && FTrash && current &&
                          SameEngine(*current) && !current->NoTrash && FTrash->NeedsClearing();
  TSessionContext* ctx = LeaveSession(1);
  const bool idle = ctx->IsIdle();
  // The file object goes with this scope whatever happens, and the file with it unless it is
  // kept for the next start. A nested end without commit decides nothing: the session keeps what
  // it deferred.
  std::unique_ptr<TSessionLateFile> late;
  if (idle || commit) late = ctx->TakeLateFile();
  auto* lateFile = dynamic_cast<TLateTransactionsFile*>(late.get());
  const std::uint32_t user = ctx->User;
  bool kept = commit;
  if (idle) kept = ApplySession(std::unique_ptr<TSessionContext>(ctx), commit, lateFile);
  std::exception_ptr failure;
  if (clearTrash) {
    try {
      ClearTrash();
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
  }
  // The actions that a cancelled session deferred belong to its cancelled work. After a failed
  // trash session they still run: they are a part of the stored commit.
  if (lateFile && kept) {
    bool refused = false;
    try {
      // A session that stored nothing itself: the file is live once its first write session is.
      if (idle && !lateFile->Tied())
        lateFile->Tie(LateJournalKey(FObjectService->JournalName()), 0, user);
      lateFile->Rewind();
      ReplayLateFile(*lateFile, user, refused);
    } catch (const std::exception&) {
      // What the data refused never runs; what the service, the disk or the apply stopped is run
      // by the next start.
      if (idle && !refused && lateFile->Tied()) lateFile->Keep();
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      // The session's own transaction is stored already: the caller must not take the error for
      // a change that was not made and apply it again.
      if (idle && kept) RaiseMayBeStored(e.what());
      throw;
    }
  }
}

void TTransactionEngine::ClearTrash() {
  BeginWrite(0, false, 0);
  std::int32_t released = 0;
  try {
    CurrentSessionContext()->SetNoTrash(true);
    released = FTrash->Clear();
  } catch (...) {
    try {
      EndWrite(false);
    } catch (...) {
    }
    throw;
  }
  // A release that sent nothing is cancelled; the late actions are replayed all the same.
  EndWrite(released > 0);
}

void TTransactionEngine::ReplayLateFile(TLateTransactionsFile& late, std::uint32_t user,
                                        bool& refused) {
  refused = false;
  const bool tied = late.Tied();
  int countdown = 0;
  std::int64_t lastGroup = -1;
  bool open = false;
  // Ends the write session that ran the records up to the data offset; a tied file notes it
  // before its record is written, and whether it was stored after.
  const auto endSession = [&](std::int64_t end) {
    open = false;
    if (tied) {
      try {
        late.NoteStoring(end, CurrentSessionContext()->StateVersion);
      } catch (...) {
        try {
          EndWrite(false);
        } catch (...) {
        }
        throw;
      }
    }
    try {
      EndWrite(true);
    } catch (const std::exception& e) {
      if (tied) {
        if (IsMayBeStoredError(e))
          late.NoteStored();
        else
          late.NoteNotStored();
      }
      throw;
    }
    if (tied) late.NoteStored();
  };
  try {
    for (;;) {
      const std::int64_t start = late.Position();
      if (!late.ReadNext()) break;
      if (late.Group() != lastGroup) {
        --countdown;
        lastGroup = late.Group();
      }
      if (countdown <= 0) {
        countdown = kLateGroupsPerSession;
        if (open) endSession(start);
        BeginWrite(user, false, 0);
        open = true;
        EngineLog().Write("Отложенные транзакции... итерация № " + std::to_string(late.Group()));
      }
      try {
        CurrentSessionContext()->ExecuteAction(*late.Action());
      } catch (const std::exception& e) {
        refused = !IsServiceFailure(e);
        throw;
      }
    }
    if (open) endSession(late.Position());
  } catch (...) {
    if (open) {
      try {
        EndWrite(false);
      } catch (...) {
      }
    }
    throw;
  }
}

int TTransactionEngine::RunLeftLateFiles() {
  std::uint32_t dataVersion = 0;
  {
    BeginRead(0, 0);
    TBlockGuard block(*this, false);
    dataVersion = CurrentSessionContext()->StateVersion;
  }
  std::vector<std::unique_ptr<TLateTransactionsFile>> files =
      TakeLeftLateFiles(LateJournalKey(FObjectService->JournalName()), dataVersion);
  for (std::unique_ptr<TLateTransactionsFile>& file : files) {
    EngineLog().Write("Отложенные транзакции файла \"" + file->FileName() +
                      "\" выполняются после перезапуска");
    bool refused = false;
    try {
      ReplayLateFile(*file, file->TieInfo().User, refused);
    } catch (const std::exception& e) {
      std::string action;
      if (const TCustomTransactionAction* last = file->Action()) last->ClassCaption(action);
      RaiseErrorFmt(
          "Файл отложенных транзакций \"%s\", действие [%s] в позиции %d не выполнено: %s. Файл "
          "оставлен, следующий старт выполнит его",
          {file->FileName(), action, file->ActionPosition(), std::string(e.what())});
    }
    file->RemoveWhenDone();
  }
  return static_cast<int>(files.size());
}

void TTransactionEngine::EmergencyClose() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx) return;
  EngineLog().Write(std::string(49, '+'));
  EngineLog().Write("ВНИМАНИЕ: аварийное закрытие сессии");
  EngineLog().WriteFmt("Количество открытий на чтение = %d", {ctx->ReadDeep});
  EngineLog().WriteFmt("Количество открытий на модификацию = %d", {ctx->ModifyDeep});
  while ((ctx = CurrentSessionContext()) && SameEngine(*ctx) && ctx->IsReading()) EndRead();
  while ((ctx = CurrentSessionContext()) && SameEngine(*ctx) && ctx->IsModifying())
    EndWrite(false);
  EngineLog().Write("ВНИМАНИЕ: ВЫПОЛНЕНО аварийное закрытие сессии");
}

// --- lower operations -----------------------------------------------------------------------------

std::unique_ptr<TSessionContext> TTransactionEngine::OpenReadSession(std::uint32_t user,
                                                                     std::int32_t readKey) {
  auto ctx = std::make_unique<TSessionContext>(user, readKey, false);
  InitSession(*ctx);
  ctx->OpenBlockState(true);
  ++FReadCount;
  return ctx;
}

std::unique_ptr<TSessionContext> TTransactionEngine::OpenModifySession(std::uint32_t user,
                                                                       bool tolerant,
                                                                       plat::TDateTime time) {
  auto ctx = std::make_unique<TSessionContext>(user, 0, tolerant);
  InitSession(*ctx);
  ctx->OpenBlockState(false);
  try {
    std::uint32_t last;
    {
      // The write state is open: a session applied before it has its number stored by now, or
      // is storing it under the lock.
      plat::TCriticalSectionGuard lock(ApplyLock());
      if (!FJournalAhead.empty())
        RaiseError("Изменения не принимаются до перезапуска данных: транзакция записана в журнал, "
                   "но не применена (" + FJournalAhead + ")");
      last = FLastActionNumber.load();
    }
    ctx->InitialActionNumber = last;
    ctx->ActionCounter = last;
    std::unique_ptr<TTransaction> transaction =
        TTransaction::CreateNew(last + 1, time != 0 ? time : plat::Now());
    transaction->SetUser(user);
    ctx->Transaction = std::move(transaction);
  } catch (...) {
    try {
      ctx->CloseWriteState(false);
    } catch (...) {
    }
    throw;
  }
  ++FModifyCount;
  return ctx;
}

void TTransactionEngine::CloseReadSession(std::unique_ptr<TSessionContext> ctx) {
  ctx->CloseWriteState(true);
}

bool TTransactionEngine::ApplySession(std::unique_ptr<TSessionContext> ctx, bool commit,
                                      TLateTransactionsFile* late) {
  TSessionContext* session = ctx.get();
  EnterSession(session, 1);
  struct TLeave {
    TTransactionEngine& Engine;
    ~TLeave() {
      try {
        Engine.LeaveSession(1);
      } catch (...) {
      }
    }
  } leave{*this};

  bool kept = commit;
  TSessionBlock* block = session->CurrentBlock();
  // In re-execution a failed action only counts: the rest of the stored transaction is kept.
  if (commit && block && block->Failed && !session->Reexecution) {
    commit = false;
    kept = false;
    ResetBlock(*block);
    EngineLog().Write(
        "Применение сессии данных отменено, так как при исполнении действий были ошибки данных.");
  }

  plat::TCriticalSectionGuard lock(ApplyLock());
  auto* transaction = dynamic_cast<TTransaction*>(session->Transaction.get());
  // A session that executed nothing is not committed, unless its block still holds deferred
  // actions: those run only on a commit, and cancelling would drop them while the caller's block
  // ended as applied.
  const bool hasPending = block && block->PendingActions.Count() > 0;
  if (!session->Reexecution && (!transaction || transaction->Executed().Count() == 0) &&
      !hasPending)
    commit = false;
  const auto version = static_cast<std::int32_t>(session->StateVersion);
  // Write-ahead: the record is journalled once the block is popped (its pending actions have run)
  // and before the state is applied. A journal that answers "may be stored" may hold the record:
  // it counts as written.
  bool journalled = false;
  const auto journal = [&] {
    if (session->Reexecution) {
      if (FReexecData) FObjectService->PutTransactionCopy(version, FReexecData, false);
    } else if (transaction) {
      session->StoreSessionActions();
      std::unique_ptr<HDSPPtr> tree = transaction->TakeTree();
      if (late) late->Tie(LateJournalKey(FObjectService->JournalName()), session->StateVersion,
                          session->User);
      try {
        FObjectService->PutTransactionCopy(version, tree->GetTree(), false);
      } catch (const std::exception& e) {
        journalled = IsMayBeStoredError(e);
        // Another commit may take the version now: the file must not claim it.
        if (late && !journalled) {
          try {
            late->Untie();
          } catch (...) {
          }
        }
        throw;
      }
    }
    journalled = true;
  };
  try {
    session->CloseWriteState(commit, journal);
  } catch (...) {
    if (journalled) {
      // The next start re-executes the record; this process's data lags it meanwhile.
      FLastActionNumber.store(session->ActionCounter);
      FJournalAhead = CurrentErrorText();
      EngineLog().Write("Транзакция записана в журнал, но не применена: " + FJournalAhead);
      if (late) late->Keep();
      RaiseMayBeStored(FJournalAhead);
    }
    FLastActionNumber.store(session->InitialActionNumber);
    if (session->CurrentBlock()) {
      try {
        session->CloseWriteState(false);
      } catch (...) {
      }
    }
    throw;
  }
  FLastActionNumber.store(commit ? session->ActionCounter : session->InitialActionNumber);
  session->TakeTransaction();
  return kept;
}

void TTransactionEngine::EnterSession(TSessionContext* ctx, int mode) {
  if (!ctx || !SameEngine(*ctx)) RaiseError("Открытие доступа к сессии KRB: передан чужой контекст");
  if (mode != 0 && mode != 1) RaiseCaseOutOfRangeProc("AMode");
  TSessionContext::PushContext(ctx, CurrentSessionContext());
  SetCurrentSessionContext(ctx);
  if (mode == 0)
    ctx->EnterRead();
  else
    ctx->EnterModify();
}

TSessionContext* TTransactionEngine::LeaveSession(int mode) {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx || !SameEngine(*ctx)) RaiseError("Закрытие доступа к сессии KRB: передан чужой контекст");
  if (mode != 0 && mode != 1) RaiseCaseOutOfRangeProc("AMode");
  if (mode == 0)
    ctx->LeaveRead();
  else
    ctx->LeaveModify();
  SetCurrentSessionContext(TSessionContext::PopContext(ctx));
  return ctx;
}

void TTransactionEngine::InitSession(TSessionContext& ctx) {
  ctx.EngineName = FName;
  ctx.DataEngine = FDataEngine.get();
  ctx.ObjectService = FObjectService.get();
  ctx.BlobStore = FBlobStore.get();
  ctx.Reexecution = FReexecution;
}

// --- metadata -------------------------------------------------------------------------------------

TMetaObjectRef* TTransactionEngine::MetadataRef() const { return FDataEngine->MetadataRef(); }

TDeclaration* TTransactionEngine::CurrentDeclaration() const {
  return FDataEngine->GetDeclaration();
}

std::string TTransactionEngine::DeclarationVersionText() const {
  const TDeclaration* decl = CurrentDeclaration();
  return decl ? decl->Version : std::string();
}

void TTransactionEngine::SetMetadata(TDeclaration* declaration, bool flag) {
  // The old declaration may go: no data block of another thread may be reading it.
  TModelChange change;
  TMetaObjectRef* ref = FDataEngine->MetadataRef();
  TMetaObj* holder = ref ? ref->Meta() : nullptr;
  if (holder && holder->Owns() == flag) {
    // The same holder keeps its listeners; they hear of the new declaration.
    holder->SetObj(declaration);
  } else {
    auto fresh = std::make_unique<TMetaObj>(declaration, flag);
    FDataEngine->InstallMetadata(fresh.get(), true);
    fresh.release();
  }
  LogNestingPathMethod();
}

void TTransactionEngine::SetMetaObject(TMetaObj* meta, bool flag) {
  TModelChange change;
  FDataEngine->InstallMetadata(meta, flag);
  LogNestingPathMethod();
}

void TTransactionEngine::LogNestingPathMethod() {
  const TDeclaration* decl = CurrentDeclaration();
  if (!decl) return;
  if (decl->GUID == kOldNestingPathGuid1 || decl->GUID == kOldNestingPathGuid2) {
    EngineLog().Write("Выбран старый метод формирования пути вложения - IDA");
    FDataEngine->Params().NestedByStoreIndex = false;
  } else {
    EngineLog().Write("Выбран новый метод формирования пути вложения - IDV");
  }
}

std::unique_ptr<TDeclaration> TTransactionEngine::ReadStoredDeclaration() {
  TCellHolder image;
  {
    BeginRead(0, 0);
    TBlockGuard block(*this, false);
    image.reset(CurrentSessionContext()->ReadMetadataCell());
  }
  if (!image) return nullptr;
  // The image is kept deflated (as the new-metadata action stores it) or as a plain tree.
  if (CellKind(image.get()) == kCellZip) image.reset(DecompressCell(image.get()));
  CheckCellTreeBlock(image.get(), CellSize(image.get()));
  std::unique_ptr<TDeclaration> decl = TomDeclarationKeeper::LoadFromRecord(image.get());
  image.reset();
  RecalcDeclarationCache(decl.get());
  return decl;
}

void TTransactionEngine::ReloadMetadata() {
  // One change from the read of the stored image to the install: no block of another thread
  // runs on the old declaration meanwhile (this thread's read block passes inside the change).
  TModelChange change;
  std::unique_ptr<TDeclaration> decl = ReadStoredDeclaration();
  if (!decl) return;
  auto holder = std::make_unique<TMetaObj>(decl.get(), true);
  decl.release();
  SetMetaObject(holder.get(), true);
  holder.release();
}

void TTransactionEngine::CheckMetadataVersion() {
  if (!(FModeFlags & kEngineDesignerMode) || FReexecution) return;
  TDeclaration* decl = CurrentDeclaration();
  if (!decl) return;
  const std::string version = decl->Version;
  {
    std::lock_guard lock(FMetadataMutex);
    if (version == FLastMetadataVersion) return;
  }
  // One check at a time: the check's own write block, and other threads meanwhile, pass.
  if (FCheckingMetadata.exchange(true)) return;
  struct TGuard {
    std::atomic<bool>& Flag;
    ~TGuard() { Flag.store(false); }
  } guard{FCheckingMetadata};
  bool found = false;
  bool checked = false;
  {
    BeginRead(0, 0);
    TBlockGuard block(*this, false);
    TSessionContext* ctx = CurrentSessionContext();
    if (ctx->StateVersion != 0 && ctx->StateVersion != 1) {
      checked = true;
      std::unique_ptr<TStructVal> super = TStructVal::CreateByID(kSuperObjectId);
      if (super && super->Type) {
        TAttr* attr = nullptr;
        while (super->Type->NextAttr(attr))
          if (RefillsOnMetadata(*attr) && IsEmptyOn(*super, *attr)) found = true;
      }
    }
  }
  if (found) RefillOnMetadata();
  if (checked) {
    std::lock_guard lock(FMetadataMutex);
    FLastMetadataVersion = version;
  }
}

void TTransactionEngine::RefillOnMetadata() {
  BeginWrite(0, false, 0);
  TBlockGuard block(*this, true, true);
  TSessionContext* ctx = CurrentSessionContext();
  TActionDObjSetCurrent current;
  current.SetObjAddr(TAtomDataAddr::CreateID(kSuperObjectId));
  ctx->ExecuteAction(current);
  std::unique_ptr<TStructVal> super = TStructVal::CreateByID(kSuperObjectId);
  if (!super || !super->Type) return;
  TAttr* attr = nullptr;
  while (super->Type->NextAttr(attr)) {
    if (!RefillsOnMetadata(*attr) || !IsEmptyOn(*super, *attr)) continue;
    TActionRecalc recalc;
    recalc.SetAttrPath(OneStepPath(attr->IDA, 0));
    ctx->ExecuteAction(recalc);
  }
}

// --- service start and re-execution ---------------------------------------------------------------

bool TTransactionEngine::OpenService(bool resetStore, bool reexecute, bool startOptimizer,
                                     bool /*startData*/, PConstCellTree metadataRecord) {
  FObjectService->Start();
  if (resetStore) FObjectService->ResetDataStore();
  FReexecFailure.clear();
  if (reexecute) {
    TReexecTransactions run;
    if (!run.Run(metadataRecord, *this)) {
      FReexecFailure = run.Failure();
      return false;
    }
  }
  if (startOptimizer) FObjectService->StartOptimizer();
  ReadLastActionNumber();
  return true;
}

void TTransactionEngine::ReadLastActionNumber() {
  std::uint32_t number = 0;
  {
    BeginRead(0, 0);
    TBlockGuard block(*this, false);
    if (CurrentSessionContext()->HasVersion()) {
      FObjectService->UseLastCheckPoint();
      if (PConstCellTree held = FObjectService->HeldVersion()) {
        std::unique_ptr<TTransaction> last =
            TTransaction::CreateFromData(const_cast<PCellTree>(held), false);
        const std::uint32_t count = static_cast<std::uint32_t>(last->Executed().Count());
        if (last->GetID() + count > 0) number = last->GetID() + count - 1;
      } else {
        EngineLog().Write("Внимание! Стартер не получил последнюю транзакцию.");
      }
    }
  }
  plat::TCriticalSectionGuard lock(ApplyLock());
  FLastActionNumber.store(number);
}

bool TTransactionEngine::IsStoreEmpty() {
  BeginRead(0, 0);
  TBlockGuard block(*this, false);
  return !CurrentSessionContext()->HasVersion();
}

void TTransactionEngine::EnterReexecMode() {
  if (FReexecution) RaiseError("Попытка повторного входа в режим переисполнения");
  FReexecution = 1;
}

void TTransactionEngine::LeaveReexecMode() {
  if (!FReexecution) RaiseError("Попытка повторного выхода из режима переисполнения");
  FReexecution = 0;
}

std::uint32_t TTransactionEngine::ReexecuteStored(PConstCellTree data, bool executedOnly) {
  std::unique_ptr<TTransaction> transaction =
      TTransaction::CreateFromData(const_cast<PCellTree>(data), false);
  const TTransactionHeader header = transaction->GetHeader();
  BeginWrite(header.User, false, header.Time);
  TBlockGuard block(*this, true, true);
  TSessionContext* ctx = CurrentSessionContext();
  if (ctx->StateVersion != header.Version) {
    EngineLog().WriteFmt("Версия состояния = %d, ID транзакции = %d",
                         {ctx->StateVersion, header.Version});
    EngineLog().Write("Будет произведена корректировка версии данных.");
    if (TState2* state = ctx->GetOpenState())
      state->ExternalDBVersionset(static_cast<std::int32_t>(header.Version));
    ctx->StateVersion = header.Version;
  }
  ReexecuteTransaction(ctx, *transaction, executedOnly);
  return ctx->FailedActions;
}

}  // namespace kr
