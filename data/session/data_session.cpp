/*
 * Runs data sessions: a stack of blocks over storage states, the actions executed in them, and the
 * thread's pointer to its current session. A write opens a state with OpenBlockState, passes
 * actions through ExecuteAction, which records those that succeed, and ends in CloseWriteState,
 * which runs the pending actions before it applies the state. When an action fails in a tolerant
 * session, RollbackBlock empties the state and replays the recorded transaction. Object and
 * attribute reads reach the session through its road object, installed by
 * SetCurrentSessionContext. Enter and leave calls must be paired, since their counters live in the
 * session or its current block.
 */
#include "data/session/data_session.h"

#include "data/engine/data_engine.h"
#include "data/session/engine_params.h"
#include "data/engine/modifications.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_actions.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "platform/format.h"
#include "storage/personal/data_object_cache.h"
#include "storage/service/data_object_base.h"
#include "storage/service/object_service.h"

namespace kr {

namespace {

// Does not own the session. Each thread has its own pointer, so a session made current on one
// thread is not current on another.
thread_local TSessionContext* tCurrentContext = nullptr;

// Each thread has its own set, nil until StartSessionModule runs on that very thread; users of the
// counters must expect nil.
struct TThreadCounters {
  std::unique_ptr<TDECounter> Detail;
  std::unique_ptr<TDECounter> DetailIter;
  std::unique_ptr<TDECounter> APlusIter;
};
thread_local TThreadCounters tCounters;

// EnterDepth logs at depths 50 and 200 and raises from 201 on, so 200 is the last level that still
// runs.
constexpr std::int32_t kDepthWarning1 = 50;
constexpr std::int32_t kDepthWarning2 = 200;
constexpr std::int32_t kDepthTrap = 201;

}  // namespace

const TSysLog& SessionContextLog() {
  static const TSysLog log("omSessionContext");
  return log;
}

// --- blocks ---------------------------------------------------------------------------------------

TSessionBlock::TSessionBlock(TState2* state, std::uint8_t nested)
    : State(state), Nested(nested), RecordedActions(std::make_unique<TOMDataActionList>()) {}

// The state is not freed with the block: CloseWriteState takes it over, and PushBlock's caller
// keeps it when the push fails.
TSessionBlock::~TSessionBlock() = default;

// --- computed attributes --------------------------------------------------------------------------

namespace {

// Reading a computed attribute: the values of its constant sockets are put into the session's
// context under their keys, the evaluation depth is entered, and the computing functional runs
// on a recalculation point into a fresh modifier (a list attribute's starts with a copy of its
// stored node). Everything is undone also on an error; the answer is a copy of the result.
std::unique_ptr<TCustomVal> ComputeAttrValue(TSessionContext& ctx, TStructVal& object, TAttr& attr,
                                             std::uint32_t element) {
  TFunctional* functional = attr.CalcFunc.get();
  if (!functional) return nullptr;
  // With a data engine of another class waves stays nil: no constant sockets are pushed, but the
  // functional still runs.
  TEngineWaves* waves = nullptr;
  if (auto* engine = dynamic_cast<TDataEngine*>(ctx.DataEngine)) waves = &engine->Waves();
  int pushed = 0;
  bool depth = false;
  try {
    TSocket* socket = nullptr;
    while (waves && attr.NextSocket(socket, 0)) {
      if (!socket->IsConstant()) continue;
      const std::int32_t at = socket->Element;
      // A socket with element 0 serves every element, any other only its own: one for element 3 is
      // used when element 3 is computed and skipped for element 4. Above 255 only sockets with
      // element 0 are used.
      if (at != 0 && (element > 255 || static_cast<std::uint32_t>(at) != element)) continue;
      const TDeclEntity* key = socket->ContextKey();
      if (!key) continue;
      ctx.CloseStack().Push(key, waves->SocketParamValue(object, attr, *socket, element));
      // Counted only after the push succeeded, so that the handler below pops exactly what went
      // in, even when the value of a later socket raises.
      ++pushed;
    }
    // Set before the call on purpose: EnterDepth raises the counter before it can throw, so a
    // throw from it still needs its LeaveDepth.
    depth = true;
    ctx.EnterDepth();
    std::unique_ptr<TModifier> modifier;
    if (attr.IsList()) {
      auto list = std::make_unique<TInnerListVal>();
      std::unique_ptr<THDSPoint> node;
      if (object.Point)
        node = object.Point->CloneAt(StoreIndex(object, attr.IDA), attr.IsArray() ? element : 0);
      list->DoLoadFromPoint(node, true);
      // The list takes its value type and key rules from the attribute, so that the functional
      // fills it under the same rules as the stored list.
      list->Type = attr.ValueType();
      list->KeyType = attr.KeyType;
      list->KeyComplex = attr.KeyComplex;
      list->Unique = attr.HasOption(aoKeyUnique) ? 1 : 0;
      auto listModifier = std::make_unique<TListModifier>();
      listModifier->List = std::move(list);
      modifier = std::move(listModifier);
    } else {
      modifier = std::make_unique<TSingleModifier>();
    }
    TRecalcInExec exec(object, 2, element, attr, *modifier);
    EngineFunctionals().ExecuteRecalc(*functional, exec);
    // The modifier holds the value and is destroyed on return, so the result has to be a copy of
    // its own.
    std::unique_ptr<TCustomVal> result = TCustomVal::Copy(modifier->CurrentValue(), true);
    ctx.LeaveDepth();
    ctx.CloseStack().Pop(pushed);
    return result;
  } catch (...) {
    if (depth) ctx.LeaveDepth();
    ctx.CloseStack().Pop(pushed);
    throw;
  }
}

}  // namespace

// --- the session ----------------------------------------------------------------------------------

class TSessionContext::TThreadRoad final : public TSessionObjOpener, public TValueSession {
 public:
  // One object serves both as the opener of objects and as the source of values. It keeps only a
  // reference to the session, which is why the session's destructor takes it off the thread first.
  explicit TThreadRoad(TSessionContext& ctx) : FCtx(ctx) {}
  TState2* OpenState() override { return FCtx.GetOpenState(); }
  TDeclaration* Declaration() override { return FCtx.GetDeclaration(); }
  TObjId CurrentUserObject() override { return FCtx.User; }
  std::unique_ptr<THDSPoint> ModifierValuePoint(std::uint32_t handle) override {
    return SessionModifierValuePoint(handle);
  }
  std::unique_ptr<TCustomVal> ContextValue(const TAttr& attr) override {
    // Copied because the stacked value goes away when its ComputeAttrValue call pops the stack.
    return TCustomVal::Copy(FCtx.CloseStack().Find(attr.ContextKey()), true);
  }
  std::unique_ptr<TCustomVal> ComputeValue(TStructVal& object, TAttr& attr,
                                           std::uint32_t element) override {
    return ComputeAttrValue(FCtx, object, attr, element);
  }
  void CacheStamps(std::uint32_t (&stamps)[3]) override {
    // The version alone is not enough: changes inside an open write block leave it as it is and
    // are told apart by the change count.
    stamps[0] = FCtx.StateVersion;
    stamps[1] = static_cast<std::uint32_t>(FCtx.ChangeCount);
    stamps[2] = static_cast<std::uint32_t>(FCtx.ReadKey);
  }

 private:
  TSessionContext& FCtx;
};

TSessionContext::TSessionContext(std::uint32_t user, std::int32_t readKey, bool tolerant)
    : Tolerant(tolerant ? 1 : 0),
      User(user),
      ReadKey(readKey),
      FRoad(std::make_unique<TThreadRoad>(*this)),
      FCloseStack(std::make_unique<TCloseCtxStack>()) {
  // The script context comes from a registered factory; without one it stays nil and the session
  // works on.
  if (const TScriptContextFactory factory = SessionMakers().ScriptContext) ScriptContext = factory();
  Statistics = std::make_unique<TSimpleStatistic>();
}

TSessionContext::~TSessionContext() {
  // A session must not stay the thread's road to object data once it is gone.
  if (tCurrentContext == this) SetCurrentSessionContext(nullptr);
  DataLists.reset();
  SessionActions.reset();
  Transaction.reset();
  // The enclosing blocks are freed with the session (none of them owns its state).
  while (!FSavedBlocks.empty()) FSavedBlocks.pop_back();
  FCurrentBlock.reset();
  FNumIncs.reset();
  FCloseStack.reset();
  FSavedNumIncs.clear();
  EngineName = "РАЗРУШЕНО! " + EngineName;
  ScriptContext.reset();
  FPreviousContexts.clear();
  LateFile.reset();
  FTraceStack.clear();
  Statistics.reset();
}

TState2* TSessionContext::OpenBlockState(bool read) {
  if (!ObjectService) RaiseError("Сессия данных не связана с объектным сервисом");
  std::unique_ptr<TState2> state;
  // Inside an open block the parent's state decides the kind of the new one and `read` is ignored:
  // a write state begets a write state, a temporary one a temporary one, and any other parent
  // raises. Only the outermost block is opened by `read`.
  if (FCurrentBlock) {
    TState2* parent = FCurrentBlock->State;
    if (dynamic_cast<TWriteState2*>(parent))
      state = ObjectService->CreateWriteStateFrom(parent);
    else if (dynamic_cast<TTempState2*>(parent))
      state = ObjectService->CreateTempStateFrom(parent);
    else
      RaiseError("AParent is...");
  } else {
    state = ObjectService->OpenState(read);
  }
  PushBlock(state.get());  // frees the state again when it raises
  // From here on the block holds a plain pointer and the state must be freed by whoever closes the
  // block.
  return state.release();
}

void TSessionContext::PushBlock(TState2* state) {
  // Only the outermost block sets StateVersion; nested ones keep it, so the version stays the one
  // the whole stack was opened at. A nil state is accepted here and gives version 0.
  if (!FCurrentBlock) {
    FCurrentBlock = std::make_unique<TSessionBlock>(state, 0);
    StateVersion = state ? static_cast<std::uint32_t>(state->GetDBVersion()) : 0;
    return;
  }
  // Nesting needs a modifying state outside; a nil state fails the cast as well and raises.
  if (!dynamic_cast<TCustomWriteState2*>(FCurrentBlock->State))
    RaiseError("попытка открыть вложенный блок в немодифицирующем блоке");
  // The new block is current before the copy, so that the copy opens its object in the new
  // block's state.
  TSessionBlock* outer = FCurrentBlock.get();
  FSavedBlocks.push_back(std::move(FCurrentBlock));
  FCurrentBlock = std::make_unique<TSessionBlock>(state, 1);
  try {
    FCurrentBlock->CurObject.SetOwned(outer->CurObject.CopyValue());
  } catch (...) {
    // The new block is dropped and the outer one becomes current again, so after an error the
    // session is as it was before the call.
    FCurrentBlock = std::move(FSavedBlocks.back());
    FSavedBlocks.pop_back();
    throw;
  }
}

void TSessionContext::PopBlock(bool runPending) {
  if (!FCurrentBlock) RaiseError("Нет открытого блока сессии данных");
  if (runPending) {
    TOMDataActionList& pending = FCurrentBlock->PendingActions;
    // The count is read anew on each pass, so actions that a pending action adds to this list run
    // too. An action leaves the list only after it succeeded; when it raises, it stays first and
    // the block stays current.
    while (pending.Count() > 0) {
      if (!DataEngine) RaiseError("Сессия данных не связана с движком данных");
      TOMDataAction& action = *pending.Item(1);
      const auto* transact = dynamic_cast<const TCustomTransactionAction*>(&action);
      // Goes straight to the engine, not through the session's own ExecuteAction, so pending
      // actions are neither counted nor added to the transaction at this point.
      DataEngine->ExecuteAction(action, transact && transact->Derived ? 1 : 0);
      pending.DeleteFirst();
    }
  }
  // Replaces the list of the previously closed block, also when nothing was run.
  // StoreSessionActions has to be called before the next block closes to keep it.
  SessionActions = std::move(FCurrentBlock->RecordedActions);
  // Held until the end of the function, so the closed block is freed only after the enclosing one
  // is current again.
  std::unique_ptr<TSessionBlock> popped = std::move(FCurrentBlock);
  if (!FSavedBlocks.empty()) {
    FCurrentBlock = std::move(FSavedBlocks.back());
    FSavedBlocks.pop_back();
  }
}

void TSessionContext::CloseWriteState(bool commit, const std::function<void()>& beforeApply) {
  if (!FCurrentBlock) RaiseError("Нет открытого блока сессии данных");
  std::unique_ptr<TState2> state(FCurrentBlock->State);
  try {
    PopBlock(commit);
  } catch (...) {
    // The block stays current with its state; the caller decides what to do with both.
    state.release();
    throw;
  }
  // Without commit the state is simply freed here, and its changes with it.
  if (!commit) return;
  // Runs when the pending actions are done and the block is closed, but nothing is stored yet: an
  // error raised here still prevents the Apply.
  if (beforeApply) beforeApply();
  // Only a real write state is applied; a temporary one is freed with its changes even on commit.
  if (auto* writer = dynamic_cast<TWriteState2*>(state.get())) writer->Apply();
}

bool TSessionContext::IsWriteSession() const {
  return dynamic_cast<TCustomWriteState2*>(GetOpenState()) != nullptr;
}

bool TSessionContext::IsTempSession() const {
  const TState2* state = GetOpenState();
  return state && state->IsTemporary();
}

bool TSessionContext::IsNested() const {
  // Nested means an enclosing block or an action started by another one: a single running action
  // in the outermost block has depth 1 and does not count, the action it starts makes 2.
  return !FSavedBlocks.empty() || (FCurrentBlock && FCurrentBlock->ActionStack.Depth() > 1);
}

int TSessionContext::DeferAction(std::unique_ptr<TOMDataAction> action) {
  return AddPendingAction(std::move(action));
}

int TSessionContext::AddPendingAction(std::unique_ptr<TOMDataAction> action) {
  if (!FCurrentBlock) RaiseError("Нет открытого блока сессии данных");
  return FCurrentBlock->PendingActions.Add(std::move(action));
}

TOMDataAction* TSessionContext::TopAction() const {
  return FCurrentBlock ? FCurrentBlock->ActionStack.Top() : nullptr;
}

TStructVal* TSessionContext::CurObject() const {
  return FCurrentBlock ? FCurrentBlock->CurObject.Value() : nullptr;
}

void TSessionContext::SetCurObject(std::unique_ptr<TStructVal> value) {
  if (!FCurrentBlock) RaiseError("Нет открытого блока сессии данных");
  FCurrentBlock->CurObject.SetOwned(std::move(value));
}

std::unique_ptr<TStructVal> TSessionContext::TakeCurObject() {
  // The object leaves the block and belongs to the caller, while CurObject only lends it.
  return FCurrentBlock ? FCurrentBlock->CurObject.Take() : nullptr;
}

// --- actions --------------------------------------------------------------------------------------

bool TSessionContext::ExecuteAction(TCustomTransactionAction& action) {
  if (!DataEngine) RaiseError("Сессия данных не связана с движком данных");
  try {
    DataEngine->ExecuteAction(action, 3);
  } catch (const plat::Exception& e) {
    ++FailedActions;
    // An error while building the caption or writing the log is swallowed, so that it cannot take
    // the place of the action's own error.
    try {
      std::string caption;
      action.ClassCaption(caption);
      SessionContextLog().WriteFmt("Действие [%s] не выполнено. Причина - [%s]",
                                   {caption, e.Message});
    } catch (...) {
    }
    if (!Tolerant) {
      // The mark stays on the block after the error has left, so whoever closes the block can
      // still see that an action failed in it.
      if (FCurrentBlock) FCurrentBlock->Failed = 1;
      throw;
    }
    SessionContextLog().Write("откат...");
    // The whole block is undone, not just this action, and then rebuilt from the transaction. An
    // error in the rebuilding leaves from here in place of the answer false.
    RollbackBlock();
    return false;
  }
  // Replayed actions are in the transaction already; counting or adding them again would double
  // them. Actions without effect are left out as well.
  if (!RollingBack && !Reexecution && !action.NoEffect) {
    ++ActionCounter;
    // The link stays 0 for an action that uses no transaction object. Otherwise the target is
    // stamped with the counter just raised, and the stamp's result is recorded with the action.
    std::uint32_t link = 0;
    if (action.UsesTransactObject())
      link = DataEngine->StampTarget(CurObject(), action.GetTargetObject(), ActionCounter, User);
    if (Transaction) Transaction->AddExecuted(action, link);
  }
  return true;
}

void TSessionContext::RollbackBlock() {
  // During the replay a failing action of a tolerant session comes back to this method and raises
  // here, so a rollback cannot start another one inside itself.
  if (RollingBack) RaiseError("попытка двойного отката");
  if (!FCurrentBlock) RaiseError("Нет открытого блока сессии данных");
  auto* writer = dynamic_cast<TWriteState2*>(FCurrentBlock->State);
  // Only a write state can be reset, so a block over a temporary or read state raises before
  // anything is changed.
  if (!writer) RaiseCaseOutOfRangeProc("ABlock.State");
  RollingBack = 1;
  try {
    // The current object is dropped before the reset because it was opened in the state that is
    // about to be emptied.
    FCurrentBlock->CurObject.SetValue(nullptr, true);
    writer->Reset();
    // The failed run left its action stack, pending actions and waves behind; they are cleared so
    // that the replay starts as in a fresh block.
    FCurrentBlock->ActionStack.Clear();
    FCurrentBlock->PendingActions.Clear();
    FCurrentBlock->WaveCount = 0;
    // Brings back what had succeeded before the failure, nested lists included. Without a
    // transaction the block just stays empty.
    if (Transaction) ReexecuteTransaction(this, *Transaction, false);
  } catch (...) {
    RollingBack = 0;
    throw;
  }
  RollingBack = 0;
}

void TSessionContext::ReexecuteList(TSessionActionList& list, bool executedOnly) {
  const int count = list.Count();
  for (int i = 1; i <= count; ++i) {
    std::unique_ptr<TCustomTransactionAction> action = list.GetAction(i);
    try {
      // A tolerant session answers false instead of raising; turned into an error, both kinds of
      // failure reach the one handler below.
      if (!ExecuteAction(*action)) RaiseError("действие не выполнено");
    } catch (const plat::Exception& e) {
      // ExecuteAction counted and logged the failure already (once per failed action). In
      // re-execution an action the data refuses only counts; one the service failed stops the
      // replay, which must not pass over a change that was stored.
      if (!Reexecution) throw;
      if (IsServiceFailure(e)) {
        std::string caption;
        action->ClassCaption(caption);
        RaiseErrorFmt("действие № %d [%s] не выполнено: %s", {i, caption, e.Message});
      }
    }
    action.reset();
    // With executedOnly just this level is run and the nested lists are left alone.
    if (executedOnly) continue;
    std::unique_ptr<TSessionActionList> nested = list.NestedList(i);
    if (!nested) continue;
    // The nested actions start from the object their parent left current and may change it. It is
    // put back afterwards, also on an error, so that action i + 1 finds what action i left.
    std::unique_ptr<TStructVal> saved =
        FCurrentBlock ? FCurrentBlock->CurObject.CopyValue() : nullptr;
    try {
      ReexecuteList(*nested, executedOnly);
    } catch (...) {
      if (FCurrentBlock) FCurrentBlock->CurObject.SetOwned(std::move(saved));
      throw;
    }
    if (FCurrentBlock) FCurrentBlock->CurObject.SetOwned(std::move(saved));
  }
}

void ReexecuteTransaction(TSessionContext* ctx, TSessionTransaction& transaction,
                          bool executedOnly) {
  if (!ctx) RaiseError("Нет текущей сессии данных");
  // The replayed actions run under the transaction's user, and the session keeps that user
  // afterwards.
  ctx->User = transaction.User();
  if (std::unique_ptr<TSessionActionList> executed = transaction.ExecutedActions())
    ctx->ReexecuteList(*executed, executedOnly);
  if (executedOnly) return;
  if (std::unique_ptr<TSessionActionList> session = transaction.SessionActions())
    ctx->ReexecuteList(*session, executedOnly);
}

void TSessionContext::StoreSessionActions() {
  // Takes the list that PopBlock left in the session, so it has something to store only after a
  // block has been closed.
  if (!SessionActions || !Transaction) return;
  Transaction->AddList(*SessionActions);
}

void TSessionContext::AddLateAction(TOMDataAction& action, std::int32_t group) {
  // The file is made with the first late action, so a session without any needs no registered
  // factory.
  if (!LateFile) {
    const TLateFileFactory factory = SessionMakers().LateFile;
    if (!factory) RaiseError("Файл отложенных транзакций недоступен");
    LateFile = factory();
  }
  LateFile->AddAction(action, group);
}

// --- depth counters -------------------------------------------------------------------------------

void TSessionContext::LeaveRead() {
  // Tested before the decrement: a leave without its enter raises and the counter stays at 0.
  if (ReadDeep == 0) RaiseError("FReadDeep = 0");
  --ReadDeep;
}

void TSessionContext::LeaveModify() {
  if (ModifyDeep == 0) RaiseError("FModifyDeep = 0");
  --ModifyDeep;
}

void TSessionContext::EnterWave() {
  if (!FCurrentBlock) RaiseError("Нет открытого блока сессии данных");
  // The count belongs to the block, so a wave must be left in the block it was entered in; a
  // nested block starts its own.
  ++FCurrentBlock->WaveCount;
}

void TSessionContext::LeaveWave() {
  if (!FCurrentBlock) RaiseError("Нет открытого блока сессии данных");
  if (FCurrentBlock->WaveCount <= 0)
    RaiseError("алгоритимическая ошибка ... FModifyWaveCount < 0");
  --FCurrentBlock->WaveCount;
}

void TSessionContext::EnterDepth() {
  // Raised before the checks and not lowered when the trap throws, so the caller owes a LeaveDepth
  // in that case too.
  ++Depth;
  if (Depth == kDepthWarning1 || Depth == kDepthWarning2)
    SessionContextLog().WriteFmt("предупреждение: глубина стека = %d", {Depth});
  if (Depth >= kDepthTrap)
    throw ETransactError("ловушка зацикливания прерывает отработку N = " +
                         std::to_string(Depth));
}

// --- previous contexts ----------------------------------------------------------------------------

void TSessionContext::PushContext(TSessionContext* ctx, TSessionContext* previous) {
  // A nil previous context is stored as well, which keeps pushes and pops in step. PopContext
  // therefore answers nil both for such an entry and for an empty stack.
  if (ctx) ctx->FPreviousContexts.push_back(previous);
}

TSessionContext* TSessionContext::PopContext(TSessionContext* ctx) {
  if (!ctx || ctx->FPreviousContexts.empty()) return nullptr;
  TSessionContext* previous = ctx->FPreviousContexts.back();
  ctx->FPreviousContexts.pop_back();
  return previous;
}

// --- other operations -----------------------------------------------------------------------------

TDeclaration* TSessionContext::GetDeclaration() const {
  return DataEngine ? DataEngine->GetDeclaration() : nullptr;
}

void TSessionContext::InstallMetadata(TObject* meta, bool flag) {
  if (!DataEngine) RaiseError("Сессия данных не связана с движком данных");
  DataEngine->InstallMetadata(meta, flag);
}

PCell TSessionContext::ReadMetadataCell() {
  // A store at version 0 is answered with nil before the thread's session is switched.
  if (StateVersion == 0) return nullptr;
  // The record object opens through the thread's session, so this one is current meanwhile.
  struct TCurrentGuard {
    TSessionContext* Previous = CurrentSessionContext();
    // Runs on every way out, so the thread gets its former session back even when reading the
    // record raises.
    ~TCurrentGuard() { SetCurrentSessionContext(Previous); }
  } guard;
  SetCurrentSessionContext(this);
  TMDObj record;
  record.Attach(kMetadataRecordId);
  return record.ReadData();
}

std::int32_t TSessionContext::StateIDCounter() const {
  TState2* state = GetOpenState();
  return state ? state->GetObjIdBound() : 0;
}

void TSessionContext::DeleteObjectRecord(TObjId id) {
  auto* writer = dynamic_cast<TCustomWriteState2*>(GetOpenState());
  if (!writer) RaiseError("Удаление объекта возможно только в модифицирующей сессии");
  writer->ObjDelete(id);
}

TObjId NewObjectID() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx) RaiseError("Нет текущей сессии данных");
  auto* writer = dynamic_cast<TCustomWriteState2*>(ctx->GetOpenState());
  // The id comes from the state of the thread's open block, so a read block or no block at all
  // raises here.
  if (!writer) RaiseInvalidCast();
  return writer->NewId(1);
}

bool TSessionContext::QueryState(TObjId id) const {
  TState2* state = GetOpenState();
  if (!state) return false;
  // The service is asked when the session has one; otherwise the state itself answers.
  return ObjectService ? ObjectService->StateQuery(state, id) : state->ObjExists(id);
}

std::int32_t TSessionContext::TrashObjCount() const {
  return DataEngine ? DataEngine->TrashObjCount() : 0;
}

std::int32_t TSessionContext::TrashRelease(std::int32_t n) {
  // The rights are checked first, whether or not the session has an engine.
  CheckTrashRights(this);
  return DataEngine ? DataEngine->TrashRelease(n) : 0;
}

std::int32_t TSessionContext::SessionNumInc(std::string_view name, const TAtomValue* value) {
  if (!FNumIncs) FNumIncs = std::make_unique<TSessionNumIncs>();
  TSessionNumIncs::TSessionNumInc* entry = FNumIncs->Find(name);
  if (!entry) {
    FNumIncs->Add(name, value).Count = 1;
    return 1;
  }
  // The count starts over when the value changes, and only the last value is kept: calls with A,
  // A, B, A answer 1, 2, 1, 1. An entry that holds no value counts on regardless of the value
  // passed.
  if (entry->Value && (!value || !entry->Value->IsEqual(*value))) {
    entry->Value = TAtomValue::Copy(value);
    entry->Count = 0;
  }
  return ++entry->Count;
}

// Moves the counters away, so numbering starts from nothing until RestoreNumIncs brings them back.
// The saves form a stack and may be nested.
void TSessionContext::SaveNumIncs() { FSavedNumIncs.push_back(std::move(FNumIncs)); }

void TSessionContext::RestoreNumIncs() {
  if (FSavedNumIncs.empty()) {
    // A restore without a save clears the current counters instead of raising.
    FNumIncs.reset();
    return;
  }
  FNumIncs = std::move(FSavedNumIncs.back());
  FSavedNumIncs.pop_back();
}

// --- trace ----------------------------------------------------------------------------------------

void TSessionContext::EnterLogLevel(std::string_view text) {
  FTraceIndent += "  ";
  if (!text.empty()) FTraceStack.emplace_back(text);
}

void TSessionContext::LeaveLogLevel() {
  if (FTraceIndent.size() > 1) FTraceIndent.resize(FTraceIndent.size() - 2);
  if (!FTraceStack.empty()) FTraceStack.pop_back();
}

std::vector<std::string> TSessionContext::TraceLines() const {
  std::vector<std::string> lines;
  // The oldest level comes first with the highest number: for an outer and an inner level the
  // lines carry 2 and 1, so 1 is the innermost.
  const std::size_t count = FTraceStack.size();
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back(".  " + std::to_string(count - i) + " - " + FTraceStack[i]);
  return lines;
}

void TSessionContext::DumpTrace() const {
  for (const std::string& line : TraceLines()) SessionContextLog().Write(line);
}

// --- the thread's session -------------------------------------------------------------------------

TSessionContext* CurrentSessionContext() { return tCurrentContext; }

bool HasSessionContext() { return tCurrentContext != nullptr; }

void SetCurrentSessionContext(TSessionContext* ctx) {
  // The pointer and the two roads are switched together; if they differed, objects would be opened
  // in one session while code asked another. Nil takes all three off the thread.
  tCurrentContext = ctx;
  SetSessionObjOpener(ctx ? ctx->FRoad.get() : nullptr);
  SetValueSession(ctx ? ctx->FRoad.get() : nullptr);
}

TDECounter* DetailCounter() { return tCounters.Detail.get(); }
TDECounter* DetailIterCounter() { return tCounters.DetailIter.get(); }
TDECounter* APlusIterCounter() { return tCounters.APlusIter.get(); }

void DumpCurrentTrace() {
  if (TSessionContext* ctx = CurrentSessionContext()) ctx->DumpTrace();
}

void StartSessionModule() {
  // Fills the set of the calling thread only; a second call replaces the counters, and pointers
  // taken before it become invalid.
  tCounters.Detail = std::make_unique<TDECounter>("детализация", false, 100);
  tCounters.DetailIter = std::make_unique<TDECounter>("итераций детализации", false, 1000);
  tCounters.APlusIter = std::make_unique<TDECounter>("итераций A+", false, 1000);
}

void StopSessionModule() {
  // Assigning an empty set frees the calling thread's counters, after which the three accessors
  // answer nil on it again.
  tCounters = TThreadCounters();
}

}  // namespace kr
