/*
 * Runs the data engine's operations on stored objects: actions with their sub-actions, value and
 * list changes, recalculation, clearing, and the path of an object from deletion to release. The
 * entry points that take a path or an address open a structure value, resolve the attribute and
 * element on it and hand both to shared routines. Value and list changes become a reverse impulse
 * for ReverseOut, while ClearElement and the header marks write directly. The session context is
 * the shared state: its current object, its blocks with their action stacks, and the list that
 * records actions. A session must therefore be current before actions or current-object calls are
 * made, and metadata must be installed before types can be looked up.
 */
#include "data/engine/data_engine.h"

#include <cmath>
#include <cstring>

#include "data/values/atom_values.h"
#include "data/engine/change_waves.h"
#include "data/values/data_list.h"
#include "data/values/list_help.h"
#include "data/values/list_values.h"
#include "data/engine/object_trash.h"
#include "data/engine/om_readers.h"
#include "data/engine/period_lock.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_actions.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "platform/datetime.h"
#include "metadata/model/decl_attr.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/model/declaration.h"

namespace kr {

// The address is built on the first call and lives until the program ends, so callers may keep the
// reference.
const TAtomDataAddr& SuperObjectAddr() {
  static const std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateID(kSuperObjectId);
  return *addr;
}

// A missing session becomes an error here, which lets callers use the result without a null check.
TSessionContext& RequireSession() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx) RaiseError("Нет текущей сессии данных");
  return *ctx;
}

// A session whose engine is of another class fails the cast and is reported just like a session
// with no engine.
TDataEngine& CurrentDataEngine() {
  auto* engine = dynamic_cast<TDataEngine*>(RequireSession().DataEngine);
  if (!engine) RaiseError("Движок данных сессии не задан");
  return *engine;
}

// Null parameters mean defaults, so FParams can be dereferenced everywhere without a check. The
// waves object receives the engine while it is still under construction; that works because its
// constructor only stores the reference.
TDataEngine::TDataEngine(std::unique_ptr<TDataEngineParams> params)
    : FParams(params ? std::move(params) : std::make_unique<TDataEngineParams>()),
      FOwnWaves(std::make_unique<TChangeWaves>(*this)) {
  FTraceModify = FParams->LogDataModify || FParams->LogListDataModify;
  FTrash = std::make_unique<TDObjTrash>(
      std::make_unique<TDObjTrashParams>(FParams->ClearMinimum, FParams->KeepMinimum));
  FLocker = std::make_unique<TModifyLocker>();
}

TDataEngine::~TDataEngine() = default;

// The trace flag is a cached combination of two parameters and has to be derived again with each
// new set. The trash is not rebuilt here.
void TDataEngine::SetParams(std::unique_ptr<TDataEngineParams> params) {
  FParams = params ? std::move(params) : std::make_unique<TDataEngineParams>();
  FTraceModify = FParams->LogDataModify || FParams->LogListDataModify;
}

// Work outside a session counts as well; only a temporary session turns statistics off.
bool TDataEngine::StatsEnabled() const {
  TSessionContext* ctx = CurrentSessionContext();
  return !ctx || !ctx->IsTempSession();
}

void TDataEngine::EmptyOperation() { RaiseError("пусто"); }

// The flag passes ownership of the holder to the engine. An object of the wrong class is deleted
// when it was handed over and then reported, before the installed metadata is touched. Null simply
// removes the present metadata.
void TDataEngine::InstallMetadata(TObject* meta, bool flag) {
  auto* holder = dynamic_cast<TMetaObj*>(meta);
  if (meta && !holder) {
    if (flag) delete meta;
    RaiseError("Метаданные движка данных должны быть держателем декларации");
  }
  // The previous reference goes first (freeing its holder when it owned it).
  FMetadata.reset();
  FUserLogins.Reset();
  if (holder) FMetadata = std::make_unique<TMetaObjectRef>(holder, flag);
}

// Installed metadata takes precedence over the plain declaration pointer. The result can be null,
// which is why the type lookups in this class test it first.
TDeclaration* TDataEngine::GetDeclaration() {
  if (FMetadata) return FMetadata->Obj();
  return FDeclaration;
}

// Enter has to be matched by Leave on both ways out, so an exception from the count leaves the
// trash first and then travels on.
std::int32_t TDataEngine::TrashObjCount() {
  FTrash->Enter();
  std::int32_t count = 0;
  try {
    count = FTrash->Count();
  } catch (...) {
    FTrash->Leave();
    throw;
  }
  FTrash->Leave();
  return count;
}

std::int32_t TDataEngine::TrashRelease(std::int32_t n) { return FTrash->Release(n); }

// --- the action entry -------------------------------------------------------------------------

namespace {

// Sub-actions and pending actions run recorded when the action is a derived transaction action.
int SubActionMode(const TOMDataAction& action) {
  const auto* transact = dynamic_cast<const TCustomTransactionAction*>(&action);
  return transact && transact->Derived ? 1 : 0;
}

}  // namespace

// Runs what AddSubAction queued while the action was running. The count is taken once, so the loop
// covers just the entries present at its start. Each sub-action goes through ExecuteAction and may
// switch the current object, so a copy is saved and put back afterwards, also on failure.
void TDataEngine::RunSubActions(TSessionContext& ctx) {
  TSessionBlock* block = ctx.CurrentBlock();
  if (!block) return;
  TOMDataActionList* list = block->ActionStack.TopList();
  if (!list || list->Count() == 0) return;
  std::unique_ptr<TStructVal> saved = block->CurObject.CopyValue();
  const int n = list->Count();
  try {
    for (int i = 1; i <= n; ++i) {
      // The list is fetched again for each item because running a sub-action pushes and pops
      // levels on this same stack. Items are numbered from 1.
      TOMDataAction& sub = *block->ActionStack.TopList()->Item(i);
      ExecuteAction(sub, SubActionMode(sub));
    }
  } catch (...) {
    // The saved object belongs to this block, so it is put back only while the block is still the
    // current one.
    if (ctx.CurrentBlock() == block) ctx.SetCurObject(std::move(saved));
    throw;
  }
  if (ctx.CurrentBlock() == block) ctx.SetCurObject(std::move(saved));
}

// Mode bit 0 records the action with its children under it, and bit 1 suppresses adding the
// finished copy. With mode 1 the children gather in the action's own list and a copy holding them
// goes to the caller's list; with mode 3 they gather but no copy is added; with mode 0 they go to
// whatever list is already in force. A failing optional action is logged and dropped, any other
// failure is rethrown.
void TDataEngine::ExecuteAction(TOMDataAction& action, int mode) {
  TSessionContext& ctx = RequireSession();
  Waves().CheckAction(action);
  if (FParams->LogActions) DataEngineLog().Write("a: " + action.GetText());

  // While actions are being re-executed nothing is recorded and the session's recording list stays
  // as it is.
  const bool recording = !ctx.Reexecution;
  const bool optional = action.IsOptional();
  TOMDataActionList* remembered = ctx.RecordingList;
  // An optional action records into its own nested block (below), which hands the list over
  // when it is closed; any other collects its children under itself with mode bit 0.
  if (recording && !optional && (mode & 1)) ctx.RecordingList = &action.SubActions();

  bool failed = false;
  bool nestedOpen = false;
  try {
    if (optional) {
      ctx.OpenBlockState(false);  // pushes the nested block
      // Set only after the block has really opened; if opening throws, the closing step below must
      // not close the parent's block instead.
      nestedOpen = true;
    }
    // Taken after the optional block is opened, so an optional action works on the nested block's
    // stack. The pointer is kept so that Push and Pop act on the same stack.
    TSessionBlock* block = ctx.CurrentBlock();
    if (!block) RaiseError("Нет открытого блока сессии данных");
    // The recording list of an optional action is its own block's.
    if (optional && recording) {
      block->RecordedActions = std::make_unique<TOMDataActionList>();
      ctx.RecordingList = block->RecordedActions.get();
    }
    // The push comes before Run because AddSubAction files pending actions under the top of this
    // stack, where RunSubActions then finds them. Each way out pops it again.
    block->ActionStack.Push(&action);
    try {
      const auto* transact = dynamic_cast<const TCustomTransactionAction*>(&action);
      // SkipExecution leaves out only the action's own Run; its pending sub-actions are still
      // carried out.
      if (!transact || !transact->SkipExecution) action.Run();
      RunSubActions(ctx);
    } catch (...) {
      block->ActionStack.Pop();
      throw;
    }
    block->ActionStack.Pop();
  } catch (const plat::Exception& e) {
    if (!optional) {
      // The caller's list returns before the exception leaves; with mode bit 0 the session would
      // otherwise keep pointing into this action's sub-actions.
      if (recording) ctx.RecordingList = remembered;
      // Transaction errors pass on without this log entry. For the others the text is built under
      // its own catch, so that a failure while describing the action cannot replace the original
      // exception.
      if (!dynamic_cast<const ETransactError*>(&e)) {
        try {
          std::string caption, classCaption;
          action.GetCaption(caption);
          action.ClassCaption(classCaption);
          DataEngineLog().Write("Ошибка действия [" + caption + "] (" + classCaption + "): " +
                                e.Message);
          if (TStructVal* cur = ctx.CurObject())
            DataEngineLog().Write("текущий объект: ido=" +
                                  (cur->Addr ? cur->Addr->GetText() : std::string()) +
                                  " type=" + (cur->Type ? cur->Type->Name : std::string()));
        } catch (...) {
        }
      }
      throw;
    }
    failed = true;
    DataEngineLog().Write("Необязательное действие не выполнено: " + e.Message);
  } catch (...) {
    if (!optional) {
      if (recording) ctx.RecordingList = remembered;
      throw;
    }
    failed = true;
  }

  std::unique_ptr<TOMDataActionList> handed;
  if (optional) {
    // The nested block is committed into its parent or dropped.
    if (nestedOpen) {
      // Closing hands the nested block's recorded actions over in the session-actions slot;
      // what the slot held already stays there.
      std::unique_ptr<TOMDataActionList> kept = ctx.TakeSessionActions();
      try {
        // True commits the nested block into its parent, false drops its changes. If closing
        // itself throws, the session-actions slot and the recording list are put back first.
        ctx.CloseWriteState(!failed);
      } catch (...) {
        ctx.SessionActions = std::move(kept);
        if (recording) ctx.RecordingList = remembered;
        throw;
      }
      handed = ctx.TakeSessionActions();
      ctx.SessionActions = std::move(kept);
    }
  }

  if (recording) {
    // The children of a successful optional action have three possible destinations: the action
    // itself when it is recorded with mode bit 0, else the caller's list, else the current block,
    // which is the parent again now that the nested one is closed.
    if (optional && !failed && handed) {
      if (mode & 1)
        action.SetSubActions(std::move(handed));
      else if (remembered)
        TOMDataActionList::MoveAll(*remembered, std::move(handed));
      else if (TSessionBlock* block = ctx.CurrentBlock()) {
        if (!block->RecordedActions)
          block->RecordedActions = std::make_unique<TOMDataActionList>();
        TOMDataActionList::MoveAll(*block->RecordedActions, std::move(handed));
      }
    }
    // Restored before the copy is added below, so that the copy lands in the caller's list and not
    // in the action's own.
    ctx.RecordingList = remembered;
    if ((mode & 1) && !(mode & 2) && !failed) {
      // The children are moved out of the running action into the copy, so the action no longer
      // holds them afterwards.
      std::unique_ptr<TOMDataAction> copy = TOMDataAction::Clone(action, true);
      copy->SetSubActions(action.TakeSubActions());
      if (ctx.RecordingList) {
        ctx.RecordingList->Add(std::move(copy));
      } else if (TSessionBlock* block = ctx.CurrentBlock()) {
        if (!block->RecordedActions)
          block->RecordedActions = std::make_unique<TOMDataActionList>();
        block->RecordedActions->Add(std::move(copy));
      }
    }
  }
  // A failed optional action returns normally to its caller but is counted neither by the counter
  // nor in ChangeCount.
  if (failed) return;

  // Counting and logging come after the work is done, so an error here is swallowed and the action
  // still succeeds.
  try {
    // The counter's message line is written on the ticks that write its count line (TickMsg);
    // the action's text is made for those only.
    if (TDECounter::Tick(&ActionsCounter)) {
      std::string message;
      if (TStructVal* cur = ctx.CurObject(); cur && cur->Type) message = cur->Type->Name + " ";
      message += action.GetText();
      DataEngineLog().Write(CounterMessageLine(ActionsCounter.Name, message));
    }
  } catch (...) {
  }
  // Sub-actions pass through this method too and count separately: an action with two simple
  // sub-actions, all successful, adds 3.
  ++ctx.ChangeCount;
}

// Queues an action to run after the current one's Run has finished. The result is its position in
// the queue, counted from 1; calling this outside a running action is an error.
int TDataEngine::AddSubAction(std::unique_ptr<TOMDataAction> action) {
  TSessionContext& ctx = RequireSession();
  TSessionBlock* block = ctx.CurrentBlock();
  if (!block || block->ActionStack.Depth() == 0) RaiseError("Нет выполняемого действия");
  block->ActionStack.AddToTop(std::move(action));
  return block->ActionStack.TopList()->Count();
}

// Marks the object's header with the action number, time and user, and returns the action number
// that stood there before. Without a current object the address is opened instead. Zero is also
// the answer when there is no usable address or no header to stamp.
std::uint32_t TDataEngine::StampTarget(TStructVal* curObject, const TAtomValue* address,
                                       std::uint32_t actionNo, std::uint32_t user) {
  std::unique_ptr<TStructVal> opened;
  TStructVal* target = curObject;
  if (!target) {
    const auto* addr = dynamic_cast<const TAtomDataAddr*>(address);
    if (!addr) {
      DataEngineLog().Write("not assigned(ThreadContext.TransactObject)");
      return 0;
    }
    opened = TStructVal::CreateByAddr(*addr);
    target = opened.get();
  }
  std::uint8_t* header = target->HasPoint() ? target->GetHeaderPtr() : nullptr;
  if (!header) return 0;
  // Read before the next line overwrites it, since this is the value returned. The numbers are
  // stored little-endian, whereas the time is copied in its memory form.
  const std::uint32_t previous = LoadLE32(header + kHeaderLastAction);
  StoreLE32(header + kHeaderLastAction, actionNo);
  const plat::TDateTime now = plat::Now();
  std::memcpy(header + kHeaderLastTime, &now, sizeof now);
  StoreLE32(header + kHeaderLastUser, user);
  return previous;
}

// --- object operations --------------------------------------------------------------------------

bool TDataEngine::SetCurrentObject(const TAtomDataAddr& address) {
  TSessionContext& ctx = RequireSession();
  // When the addresses match, the current object is kept with whatever state it holds, and false
  // tells the caller that no switch took place.
  if (TStructVal* cur = ctx.CurObject(); cur && cur->Addr &&
                                         TAtomValue::CompareOp(cur->Addr.get(), 8, &address))
    return false;
  ctx.SetCurObject(TStructVal::CreateByAddr(address));
  return true;
}

std::uint32_t TDataEngine::CreateObjectOfType(std::int32_t idt, std::uint32_t ido) {
  TDeclaration* decl = GetDeclaration();
  TType* type = decl && decl->Types->HasIDT(idt) ? decl->Types->TypeByIDT(idt) : nullptr;
  if (!type) RaiseErrorFmt("Тип %d не найден", {idt});
  // Rights are checked before the object exists, so a refusal leaves nothing behind.
  CheckCreateRights(RequireSession(), *type);
  std::unique_ptr<TStructVal> object = CreateObject(*type, ido);
  // The id has to be read before the next line moves the object into the session.
  const TObjId id = object->Addr->GetObjectID();
  RequireSession().SetCurObject(std::move(object));
  return id;
}

namespace {

TStructVal& RequireCurObject(TSessionContext& ctx) {
  TStructVal* cur = ctx.CurObject();
  if (!cur) RaiseError("Нет текущего объекта");
  return *cur;
}

TAttr& RequireAttr(TAttr* attr) {
  if (!attr) RaiseError("mep_GetIndexes: Индекс не получен");
  return *attr;
}

}  // namespace

void TDataEngine::SetValueByPath(const TAtomPath& path, const void* data, std::uint32_t size,
                                 std::int32_t func, bool& changed) {
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  // The path is followed on a copy, so the session's current object stays where it is. The copy is
  // the structure that finally holds the attribute, which is why the write goes to it.
  std::unique_ptr<TStructVal> copy =
      RequireCurObject(RequireSession()).ResolvePathCopy(path, attr, element);
  SetAttrValue(*copy, RequireAttr(attr), &changed, func, data, size, nullptr, element);
}

void TDataEngine::SetObjAttrValue(const TAtomDataAddr& address, const TAtomPath& path,
                                  std::int32_t func, std::uint32_t size, const void* data,
                                  bool& changed) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  // Here the path is followed on the object itself, which is fine because it was opened for this
  // call alone.
  object->ResolvePath(path, attr, element);
  SetAttrValue(*object, RequireAttr(attr), &changed, func, data, size, nullptr, element);
}

void TDataEngine::ListChangeByPath(bool insert, const TAtomPath& path, const void* key,
                                   std::uint32_t keySize, const void* data,
                                   std::uint32_t dataSize, int funcIndex) {
  TAttr* found = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> copy =
      RequireCurObject(RequireSession()).ResolvePathCopy(path, found, element);
  TAttr& attr = RequireAttr(found);
  std::unique_ptr<TAtomValue> dataValue =
      CreateAtomForAttr(attr.ValueType(), attr.ValComplex(), data, data ? dataSize : 0);
  // Only a list with a key type gets a key atom; for others the pointer stays null and the key
  // bytes passed in are ignored.
  std::unique_ptr<TAtomValue> keyValue;
  if (attr.KeyType)
    keyValue = CreateAtomForAttr(attr.KeyType, attr.KeyComplex, key, key ? keySize : 0);
  // The impulse is given raw pointers to the two atoms. They are declared before it and so outlive
  // both it and the ReverseOut call.
  std::unique_ptr<TIterateListReverseImpulse> impulse;
  if (insert)
    impulse = std::make_unique<TInsertListReverseImpulse>(keyValue.get(), dataValue.get());
  else
    impulse = std::make_unique<TDeleteListReverseImpulse>(keyValue.get(), dataValue.get());
  ReverseOut(*copy, attr, nullptr, nullptr, *impulse, funcIndex, element);
}

void TDataEngine::ListInsertByPath(const TAtomPath& path, const void* key, std::uint32_t keySize,
                                   const void* data, std::uint32_t dataSize, std::int32_t func) {
  ListChangeByPath(true, path, key, keySize, data, dataSize, func);
}

void TDataEngine::ListDeleteByPath(const TAtomPath& path, const void* key, std::uint32_t keySize,
                                   const void* data, std::uint32_t dataSize, std::int32_t func) {
  ListChangeByPath(false, path, key, keySize, data, dataSize, func);
}

bool TDataEngine::RecalcByPath(const TAtomPath& path) {
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> copy =
      RequireCurObject(RequireSession()).ResolvePathCopy(path, attr, element);
  return RecalcAttr(*copy, RequireAttr(attr), element);
}

bool TDataEngine::RecalcByAddr(const TAtomDataAddr& address, const TAtomPath& path) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  // Only the resolving of the path is guarded. Errors raised by the recalculation itself still
  // reach the caller.
  try {
    object->ResolvePath(path, attr, element);
  } catch (const plat::Exception&) {
    return false;  // the path cannot be followed
  }
  if (!attr) return false;
  return RecalcAttr(*object, *attr, element);
}

// Walks the path step by step and collects the objects that hold its last attribute. With three
// steps, started at depth 1, steps 1 and 2 are followed and the objects reached at depth 3 are
// collected; step 3 is left to the caller. An empty path yields nothing, and an object reached by
// two routes is listed twice.
void TDataEngine::CollectPathTargets(TStructVal& object, const TAtomPath& path,
                                     std::uint32_t depth, std::int32_t idt,
                                     std::vector<std::unique_ptr<TAtomDataAddr>>& targets) {
  const std::uint32_t count = path.GetCount();
  if (depth > count) return;
  if (depth == count) {
    // Zero accepts an object of whatever type. Otherwise the type must be the wanted one or
    // derived from it, and an unknown type number matches nothing.
    if (idt != 0) {
      TDeclaration* decl = GetDeclaration();
      TType* wanted = decl && decl->Types->HasIDT(idt) ? decl->Types->TypeByIDT(idt) : nullptr;
      if (!object.Type || !wanted || !object.Type->ISA(wanted)) return;
    }
    targets.push_back(TAtomDataAddr::CopyDataAddr(object.Addr.get()));
    return;
  }
  const std::int32_t ida = path.GetAttr(depth);
  const std::uint32_t element = path.GetElement(depth);
  TAttr* attr = object.Type && object.Type->HasIDA(ida) ? object.Type->Attrs->AttrByIDA(ida)
                                                         : nullptr;
  if (!attr) return;
  // A nested structure lies inside the object and has no reference to follow, so the walk steps
  // into it directly. Without a value there this branch of the walk ends.
  if (TStructVal::IsNestedAttr(attr)) {
    const std::uint8_t state = object.GetAttrState(ida, element);
    if (state != kDataStateValue) return;
    std::unique_ptr<TStructVal> nested = object.StepCopy(ida, element);
    CollectPathTargets(*nested, path, depth + 1, idt, targets);
    return;
  }
  std::unique_ptr<TCustomVal> value = object.ReadAttr(ida, element);
  auto walk = [&](const TAtomValue* atom) {
    auto* addr = dynamic_cast<const TAtomDataAddr*>(atom);
    // Unset references and references to object 0 lead nowhere and are skipped without an error.
    if (!addr || addr->IsUnset() || addr->GetObjectID() == 0) return;
    std::unique_ptr<TStructVal> next = TStructVal::CreateByAddr(*addr);
    CollectPathTargets(*next, path, depth + 1, idt, targets);
  };
  // A list of references: every element's object, in the list's order.
  if (value && dynamic_cast<TListVal*>(value.get())) {
    const int count = ListCount(*value);
    for (int i = 0; i < count; ++i) walk(ListElement(*value, i).Value.get());
    return;
  }
  walk(AtomOf(value.get()));
}

void TDataEngine::ForPathTargets(const TAtomDataAddr& address, const TAtomPath& path,
                                 std::int32_t idt, bool recalc) {
  // All targets are collected before the first one is changed, so a recalculation or clearing
  // cannot disturb the references still being walked.
  std::vector<std::unique_ptr<TAtomDataAddr>> targets;
  std::unique_ptr<TStructVal> start = TStructVal::CreateByAddr(address);
  CollectPathTargets(*start, path, 1, idt, targets);
  const std::int32_t ida = path.GetLastAttr();
  const std::uint32_t element = path.GetLastElement();
  for (const auto& target : targets) {
    // Each target is opened afresh by its address, as changing an earlier one may have altered it.
    std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(*target);
    TAttr& attr = *object->FindAttr(ida);
    if (recalc)
      RecalcAttr(*object, attr, element);
    else
      ClearAttr(*object, attr, 1, element);
  }
}

void TDataEngine::RecalcOnPath(const TAtomDataAddr& address, const TAtomPath& path,
                               std::int32_t idt) {
  ForPathTargets(address, path, idt, true);
}

void TDataEngine::ClearOnPath(const TAtomDataAddr& address, const TAtomPath& path,
                              std::int32_t idt) {
  ForPathTargets(address, path, idt, false);
}

bool TDataEngine::ClearByPath(const TAtomPath& path, std::int32_t mode) {
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  std::unique_ptr<TStructVal> copy =
      RequireCurObject(RequireSession()).ResolvePathCopy(path, attr, element);
  return ClearAttr(*copy, RequireAttr(attr), mode, element);
}

// Clears the value and writes the same one back, so that the change runs through the write path
// twice. An absent or nil element has nothing to repeat and gives false.
bool TDataEngine::BlinkValue(const TAtomDataAddr& address, const TAtomPath& path) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  TAttr* found = nullptr;
  std::uint32_t element = 0;
  object->ResolvePath(path, found, element);
  TAttr& attr = RequireAttr(found);
  const std::uint8_t state = object->GetAttrState(attr.IDA, element);
  if (state == kDataStateAbsent || state == kDataStateNil) return false;
  // A modifier in the slot means this element is already in the middle of a change, and a second
  // one must not be started on top of it.
  if (state == kDataStateModifier)
    throw ETransactError("Реинициализация над модификатором", false,
                         static_cast<std::int32_t>(element), &attr,
                         TAtomValue::Copy(object->Addr.get()));
  // The value must be read before the clearing, since afterwards the object no longer holds it.
  std::unique_ptr<TCustomVal> kept = object->ReadAttr(attr.IDA, element);
  ClearAttr(*object, attr, 2, element);
  SetAttrValue(*object, attr, nullptr, 0, nullptr, 0, AtomOf(kept.get()), element);
  return true;
}

// Deletion is an ordinary write of true to attribute 2, so it passes through the same impulse as
// other value changes. RestoreObject writes false to the same attribute.
void TDataEngine::DeleteObject(const TAtomDataAddr& address, bool) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  std::unique_ptr<TAtomLogic> flag = TAtomLogic::CreateBool(true);
  SetAttrValue(*object, *object->FindAttr(2), nullptr, 0, nullptr, 0, flag.get(), 0);
}

void TDataEngine::RestoreObject(const TAtomDataAddr& address) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  std::unique_ptr<TAtomLogic> flag = TAtomLogic::CreateBool(false);
  SetAttrValue(*object, *object->FindAttr(2), nullptr, 0, nullptr, 0, flag.get(), 0);
}

// Only marks the header as destroyed; the object's parts and record are released by
// DisappearObject. A repeated call finds the mark and returns.
void TDataEngine::DestroyObject(const TAtomDataAddr& address) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  if (object->GetHeaderPtr()[kHeaderDestroyed] != 0) return;
  if (object->HasAddr())
    RaiseError("попытка перевести в состояние \"уничтожен\" вложенный объект");
  // A living object is deleted first, then opened again so that the checks below see the header as
  // the deletion left it.
  if (object->GetHeaderPtr()[kHeaderDeleted] == 0) {
    DeleteObject(address, false);
    object = TStructVal::CreateByAddr(address);
  }
  // Taken out of the trash before the mark is set, while the header still says that it lies there.
  if (object->GetHeaderPtr()[kHeaderInTrash] != 0) FTrash->Remove(*object);
  object->GetHeaderPtr()[kHeaderDestroyed] = 1;
}

void TDataEngine::ApplyObjectState(const TAtomDataAddr& address, bool deleted) {
  Waves().ApplyObjectState(address, deleted);
}

void TDataEngine::SetValueStateCur(std::int32_t ida, std::int32_t element, std::uint8_t state) {
  SetValueState(RequireCurObject(RequireSession()), ida, state,
                static_cast<std::uint32_t>(element));
}

// Writes the changed value straight back to the object and does not go through ReverseOut. Key and
// data choose the list element to remove; for an attribute that is not a list they are ignored and
// the whole value is emptied.
void TDataEngine::ClearElement(std::int32_t ida, std::int32_t elem, const TAtomValue* key,
                               const TAtomValue* data) {
  const auto element = static_cast<std::uint32_t>(elem);
  TStructVal& object = RequireCurObject(RequireSession());
  TAttr& attr = *object.FindAttr(ida);
  std::unique_ptr<TCustomVal> value = ReadStoredValue(object, attr, nullptr, element);
  if (!value) return;
  if (attr.IsList()) {
    // Only the element the list's locate finds exactly goes; anything else stays as it is.
    if (!ListEditing().RemoveExact(*value, const_cast<TAtomValue*>(key),
                                   const_cast<TAtomValue*>(data)))
      return;
  } else {
    value->DeleteAll();
  }
  object.WriteAttr(ida, element, value.get());
}

// The value in the object carries only the list's number, while its pages are kept apart and would
// remain after the object's record is gone. Number 0 means that there are no pages to free.
void TDataEngine::DestroyOuterList(TStructVal& object, TAttr& attr, std::uint32_t element) {
  std::unique_ptr<TCustomVal> value = object.ReadAttr(attr.IDA, element);
  auto* list = dynamic_cast<TOuterListVal*>(value.get());
  if (!list || list->IDL == 0) return;
  TSessionContext& ctx = RequireSession();
  // A damaged list keeps its pages: the object goes all the same, as a page walk must not hold
  // up the release of the trash.
  try {
    TDataList::CreateOpen(ctx.GetOpenState(), SessionDataListMan(&ctx), list->IDL)->DestroyList();
  } catch (const plat::Exception& e) {
    DataEngineLog().WriteFmt("WARNING! Страницы списка IDL = %d не освобождены: %s",
                             {static_cast<std::int64_t>(list->IDL), std::string_view(e.Message)});
  }
}

// Frees what the object's record refers to outside itself, going down into nested structures,
// whose own lists would otherwise be missed. Attributes that are not stored are skipped, as they
// keep nothing in the record.
void TDataEngine::ReleaseObjectParts(TStructVal& object) {
  if (!object.Type) return;
  TAttr* attr = nullptr;
  while (object.Type->NextAttr(attr)) {
    if (!StrategyOfAttr(*attr).IsStored()) continue;
    // Element numbers run from 1 in arrays, and a plain attribute uses 0. An array of three is
    // walked as 1, 2, 3 and a plain attribute as the single pass 0.
    const std::uint32_t first = attr->IsArray() ? 1 : 0;
    const std::uint32_t last = attr->IsArray() ? static_cast<std::uint32_t>(attr->ElementCount) : 0;
    for (std::uint32_t e = first; e <= last; ++e) {
      const std::uint8_t state = object.GetAttrState(attr->IDA, e);
      // An unfinished change occupies the slot in place of a value, so there is nothing to release
      // here; the log notes it and the walk goes on.
      if (state == kDataStateModifier) {
        DataEngineLog().Write("WARNING! В объекте засел модификатор");
        continue;
      }
      if (attr->ElementKind() == 2 && state == kDataStateValue) {
        DestroyOuterList(object, *attr, e);
      } else if (TStructVal::IsNestedAttr(attr) && attr->IsSingle() && state == kDataStateValue) {
        std::unique_ptr<TStructVal> nested = object.StepCopy(attr->IDA, e);
        ReleaseObjectParts(*nested);
      }
    }
  }
}

void TDataEngine::DisappearObject(std::uint32_t ido, TOMDataAction&) {
  TSessionContext& ctx = RequireSession();
  // The state's own query: an object it deleted already is no longer known to it.
  if (!ctx.QueryState(ido)) {
    DataEngineLog().WriteFmt("WARNING! Повторная команда на уничтожение объекта IDO = %d",
                             {static_cast<std::int64_t>(ido)});
    return;
  }
  std::unique_ptr<TStructVal> object = TStructVal::CreateByID(ido);
  // The parts go before the record because the list numbers needed to free them are read from it.
  ReleaseObjectParts(*object);
  // The structure is closed before the record beneath it is deleted.
  object.reset();
  ctx.DeleteObjectRecord(ido);
}

// --- reading ------------------------------------------------------------------------------------

std::unique_ptr<TCustomVal> TDataEngine::ReadStoredValue(TStructVal& object, TAttr& attr,
                                                         bool* notReady, std::uint32_t element) {
  // While an element is being changed, its slot holds a modifier number instead of the value. The
  // modifier's current value is then returned as a copy, so readers see the change in progress.
  if (object.GetAttrState(attr.IDA, element) == kDataStateModifier) {
    TModifier* modifier = SessionModifier(object.GetAttrModifier(attr.IDA, element));
    return modifier ? TCustomVal::Copy(modifier->CurrentValue(), true) : nullptr;
  }
  if (notReady) *notReady = false;
  return object.ReadAttr(attr.IDA, element);
}

std::unique_ptr<TCustomVal> TDataEngine::ReadOutValue(TStructVal& object, std::int32_t ida,
                                                      TAtomValue* p4, TAtomValue* p1,
                                                      int funcIndex, std::uint32_t element,
                                                      TCustomVal* farVal) {
  // Read rights are checked only when a session is current; a call without one goes straight on to
  // the calculation.
  if (TSessionContext* ctx = CurrentSessionContext()) CheckReadRights(*ctx, object, ida);
  TOutCalcRecord record;
  record.Object = &object;
  record.Attr = object.FindAttr(ida);
  record.Element = element;
  // The output functional starts from the stored value, or from the modifier's value while the
  // element is being changed. The record owns this value; the object and the parameters are only
  // borrowed.
  record.Source = ReadStoredValue(object, *record.Attr, nullptr, element);
  record.P4 = p4;
  record.P1 = p1;
  record.FarVal = farVal;
  return EngineFunctionals().Calculate(funcIndex, record);
}

std::unique_ptr<TCustomVal> TDataEngine::MakeNodeValue(
    const TAtomDataAddr* address, std::unique_ptr<THDSPoint> point, TType* valueType,
    TValMethod method, std::uint8_t complex, std::uint8_t elementKind, TType* keyType,
    std::uint8_t keyComplex, std::uint8_t unique, std::int32_t ida, std::uint32_t element) {
  TValueShape shape;
  shape.ValueType = valueType;
  shape.Method = method;
  shape.Complex = complex;
  shape.ElementKind = elementKind;
  shape.KeyType = keyType;
  shape.KeyComplex = keyComplex;
  shape.Unique = unique;
  shape.IDA = ida;
  shape.Element = element;
  return MakeValueForNode(address, std::move(point), shape);
}

std::unique_ptr<TStructVal> TDataEngine::OpenSuperObject() {
  return TStructVal::CreateByAddr(SuperObjectAddr());
}

// Gives null for a missing, unset or zero number and for one the declaration does not know. Halves
// round to the even neighbour, so 2.5 looks up type 2 and 3.5 looks up type 4.
TType* TDataEngine::TypeByNumber(TCustomVal* value) {
  const long double number = AtomOf(value) && !AtomOf(value)->IsUnset() ? ValToFloat(value) : 0;
  const long long idt = std::llrint(number);  // ties to even in the default rounding mode
  if (idt == 0) return nullptr;
  TDeclaration* decl = GetDeclaration();
  // The range is tested before the cast to 32 bits; a larger number could otherwise wrap round and
  // match an unrelated type.
  if (!decl || idt < 0 || idt > INT32_MAX || !decl->Types->HasIDT(static_cast<std::int32_t>(idt)))
    return nullptr;
  return decl->Types->TypeByIDT(static_cast<std::int32_t>(idt));
}

// Looks up the attribute by name on the superclass and reads its value from the super object. Zero
// is returned when the declaration, the class or the attribute is missing. The fraction is cut
// off, not rounded: 7.9 gives 7.
std::int32_t TDataEngine::ReadDataVersion() {
  TDeclaration* decl = GetDeclaration();
  if (!decl || !decl->Types->HasIDT(kSuperclassIDT)) return 0;
  TType* super = decl->Types->TypeByIDT(kSuperclassIDT);
  TAttr* attr = super->AttrByName("Версия данных");
  if (!attr) return 0;
  std::unique_ptr<TStructVal> object = OpenSuperObject();
  std::unique_ptr<TCustomVal> value = object->ReadAttr(attr->IDA, 0);
  return static_cast<std::int32_t>(std::trunc(ValToFloat(value.get())));
}

void TDataEngine::DebugLogAttr(TObjId ido, std::int32_t ida, std::uint32_t element) {
  try {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(ido);
    TAttr& attr = *object->FindAttr(ida);
    DataEngineLog().Write(object->Addr->GetText() + "." +
                          (object->Type ? object->Type->Name : std::string()));
    DataEngineLog().Write("Attr = " + attr.GetDisplayName());
    DataEngineLog().Write(TCustomVal::GetText(ReadStoredValue(*object, attr, nullptr, element).get()));
  } catch (const plat::Exception& e) {
    DataEngineLog().Write(e.Message);
  }
}

// Runs the incoming calculation for its effects alone and logs nothing unless it fails.
void TDataEngine::DebugCalcAttr(TObjId ido, std::int32_t ida, std::uint32_t element) {
  try {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(ido);
    ComputeIncoming(*object, *object->FindAttr(ida), element);
  } catch (const plat::Exception& e) {
    DataEngineLog().Write(e.Message);
  }
}

// --- recalculation and clearing -----------------------------------------------------------------

bool TDataEngine::RecalcAttr(TStructVal& object, TAttr& attr, std::uint32_t element) {
  // Element 0 of an array stands for the whole array, so each element is recalculated in turn.
  if (attr.IsArray() && element == 0) {
    bool any = false;
    // The call stands to the left of the or; the other way round, the first success would keep the
    // remaining elements from being recalculated.
    for (std::int32_t i = 1; i <= attr.ElementCount; ++i)
      any = RecalcAttr(object, attr, static_cast<std::uint32_t>(i)) || any;
    return any;
  }
  TType* valueType = attr.ValueType();
  // A late-filled reference to a class with an opposite attribute, like a nested structure, is
  // rebuilt by initialisation and not by the attribute's functionals.
  const bool lateRef = attr.HasOption(aoIsLateFill) && valueType && valueType->IsClass() &&
                       attr.Cached.OppositeAttr;
  const bool nested = TStructVal::IsNestedAttr(&attr);
  if (lateRef || nested) {
    if (!nested && object.GetAttrState(attr.IDA, element) == kDataStateAbsent)
      object.SetAttrState(attr.IDA, element, kDataStateNil);
    InitAttrElem(object, attr, 0, nullptr, element);
    return true;
  }
  // With both functionals present, the initial one runs first and the calculated one after it.
  // True means that a way to recalculate existed, not that the value came out different.
  if (attr.CalcFunc) {
    if (attr.InitFunc) RecalcThrough(object, attr, false, nullptr, 1, *attr.InitFunc, element);
    RecalcThrough(object, attr, false, nullptr, 2, *attr.CalcFunc, element);
    return true;
  }
  if (attr.InitFunc) {
    RecalcThrough(object, attr, false, nullptr, 1, *attr.InitFunc, element);
    return true;
  }
  return false;
}

// Only a calculated attribute can be protected from clearing: its sources are asked and may
// refuse. Without a calculation functional the answer is always yes.
bool TDataEngine::ClearAllowed(TStructVal* object, TAttr& attr, int mode, std::uint32_t element) {
  if (!attr.CalcFunc) return true;
  // An attribute shared along an object hierarchy is cleared only at its top; the declaration
  // keeps no object hierarchies yet, so every object is a top.
  return !Waves().SourcesRefuseClearing(object, attr, mode, element);
}

// False means either that the sources refused or that the element held nothing to clear. The mode
// matters only for the permission check; the clearing itself is a write with neither bytes nor
// atom.
bool TDataEngine::ClearAttr(TStructVal& object, TAttr& attr, int mode, std::uint32_t element) {
  if (!ClearAllowed(&object, attr, mode, element)) return false;
  const std::uint8_t state = object.GetAttrState(attr.IDA, element);
  if (state == kDataStateAbsent || state == kDataStateNil) return false;
  SetAttrValue(object, attr, nullptr, 0, nullptr, 0, nullptr, element);
  return true;
}

// --- the write path -----------------------------------------------------------------------------

void TDataEngine::SetAttrValue(TStructVal& object, TAttr& attr, bool* changed, int funcIndex,
                               const void* bytes, std::size_t size, const TAtomValue* atom,
                               std::uint32_t element) {
  std::unique_ptr<TCustomVal> value;
  // An atom takes precedence over raw bytes and is copied, so the caller keeps its own. With
  // neither given, an empty value is built, which is how ClearAttr empties an element. Null bytes
  // count as size 0 whatever size was passed.
  if (atom) {
    std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(atom);
    value = WrapAtomVal(attr.ValueType(), std::move(copy), attr.ValComplex());
  } else {
    value = CreateAtomValForAttr(attr.ValueType(), attr.ValComplex(), bytes, bytes ? size : 0);
  }
  // The impulse only borrows the value, which stays owned here until ReverseOut has returned.
  TSingleReverseImpulse impulse(value.get());
  ReverseOut(object, attr, changed, nullptr, impulse, funcIndex, element);
}

}  // namespace kr
