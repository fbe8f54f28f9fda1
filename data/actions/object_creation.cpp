// Object creation and the initialisation of attributes: new objects, nested objects, filling an
// empty reference with a new object, and the super object.
#include "data/engine/data_engine.h"
#include "data/engine/modify_notes.h"
#include "data/session/engine_params.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/values/atom_values.h"
#include "data/values/storage_strategies.h"
#include "data/actions/meta_actions.h"
#include "data/actions/object_actions.h"
#include "data/actions/transact_actions.h"
#include "data/actions/value_actions.h"
#include "storage/personal/data_object_cache.h"
#include "foundation/base/errors.h"
#include "metadata/model/cache_sweeps.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

bool NeedsInit(TStructVal& object, const TAttr& attr, std::uint32_t element) {
  const std::uint8_t state = object.GetAttrState(attr.IDA, element);
  return state == kDataStateAbsent || state == kDataStateNil;
}

// Every plain attribute element written as nil; only nested objects stay absent.
void PrepareStates(TStructVal& object) {
  if (!object.Type) return;
  TAttr* attr = nullptr;
  while (object.Type->NextAttr(attr)) {
    if (TStructVal::IsNestedAttr(attr) || !StrategyOfAttr(*attr).IsStored()) continue;
    const std::uint32_t first = attr->IsArray() ? 1 : 0;
    const std::uint32_t last = attr->IsArray() ? static_cast<std::uint32_t>(attr->ElementCount) : 0;
    for (std::uint32_t e = first; e <= last; ++e)
      if (object.GetAttrState(attr->IDA, e) == kDataStateAbsent)
        object.SetAttrState(attr->IDA, e, kDataStateNil);
  }
}

// What creating an object of a class does with each of its attributes, found once per class:
// the stored attributes, whether their absent elements become nil first, and whether
// initialising acts on them whatever their functionals (InitAttrElem does nothing for a stored
// attribute that none of its cases fits). A plan holds while the declaration's cache stays valid
// and no sweep has run since it was made; what may change without a sweep (the functionals bound
// and the options) is asked at each creation.
struct TCreationStep {
  TAttr* Attr = nullptr;
  bool PrepareNil = false;
  bool AlwaysInit = false;
};
using TCreationPlan = std::vector<TCreationStep>;

// The cases of InitAttrElem (mode 0) that the attribute's place in the declaration decides.
bool CreationAlwaysInitialises(const TAttr& attr) {
  if (attr.IDA == 1 || attr.IDA == 3 || TStructVal::IsNestedAttr(&attr)) return true;
  const TType* valueType = attr.ValueType();
  return valueType && valueType->IsSuperclass() && !attr.IsList();
}

// The other cases: an initialising or computing functional, or a late fill.
bool CreationInitialisesNow(const TAttr& attr) {
  return attr.GetInFunc(1) || attr.GetInFunc(2) || attr.HasOption(aoIsLateFill);
}

// The plan of the class; nil while the declaration's cache is not valid (it may be changing).
const TCreationPlan* CreationPlanOf(TType& type, const TDeclaration* decl) {
  if (!decl || !decl->CacheValid) return nullptr;
  // Per thread: sessions create objects on their own threads.
  thread_local std::uint64_t planSweeps = ~std::uint64_t{0};
  thread_local std::unordered_map<const TType*, TCreationPlan> plans;
  const std::uint64_t sweeps = DeclarationCacheSweeps();
  if (sweeps != planSweeps) {
    plans.clear();
    planSweeps = sweeps;
  }
  auto [at, made] = plans.try_emplace(&type);
  if (made) {
    TAttr* attr = nullptr;
    while (type.NextAttr(attr)) {
      if (!StrategyOfAttr(*attr).IsStored()) continue;
      TCreationStep step;
      step.Attr = attr;
      step.PrepareNil = !TStructVal::IsNestedAttr(attr);
      step.AlwaysInit = CreationAlwaysInitialises(*attr);
      at->second.push_back(step);
    }
  }
  return &at->second;
}

// The chain of the late fill whose object is being made on this thread (nil when none): the late
// fills queued meanwhile inherit it. A late-filled reference whose type late-fills a reference of
// the same (type, attribute) again would make objects for ever when the block closes; a fill
// whose own pair is already in its chain is skipped, so every chain ends after at most as many
// steps as the declaration has late-fill attributes.
using TLateFillChain = std::vector<std::pair<std::int32_t, std::int32_t>>;
thread_local const TLateFillChain* tLateFillChain = nullptr;

class TLateFillScope {
 public:
  explicit TLateFillScope(const TLateFillChain* chain) : FPrevious(tLateFillChain) {
    tLateFillChain = chain;
  }
  ~TLateFillScope() { tLateFillChain = FPrevious; }
  TLateFillScope(const TLateFillScope&) = delete;
  TLateFillScope& operator=(const TLateFillScope&) = delete;

 private:
  const TLateFillChain* FPrevious;
};

}  // namespace

std::unique_ptr<TStructVal> TDataEngine::CreateObject(TType& type, TObjId requested) {
  TSessionContext& ctx = RequireSession();
  if (FParams->LogDataModify)
    DataEngineLog().Write("." + ctx.TraceIndent() + " СОЗДАНИЕ ОБЪЕКТА: Тип=" + type.Name);
  std::unique_ptr<TStructVal> object = TStructVal::CreateNew(&type, requested);
  if (TModifyNotes* notes = CurrentModifyNotes()) notes->NoteCreated(object->Addr->GetObjectID());
  // The plan does what PrepareStates and InitObjectAttrs do, without visiting the attributes
  // they pass over; a debug hook hears of every attribute, so it gets the full walk.
  const TCreationPlan* plan =
      object->Type == &type && !FDebugHook.IsSet() ? CreationPlanOf(type, GetDeclaration()) : nullptr;
  if (plan) {
    for (const TCreationStep& step : *plan) {
      if (!step.PrepareNil) continue;
      const TAttr& attr = *step.Attr;
      const std::uint32_t first = attr.IsArray() ? 1 : 0;
      const std::uint32_t last = attr.IsArray() ? static_cast<std::uint32_t>(attr.ElementCount) : 0;
      for (std::uint32_t e = first; e <= last; ++e)
        if (object->GetAttrState(attr.IDA, e) == kDataStateAbsent)
          object->SetAttrState(attr.IDA, e, kDataStateNil);
    }
    for (const TCreationStep& step : *plan)
      if (step.AlwaysInit || CreationInitialisesNow(*step.Attr)) InitAttr(*object, *step.Attr, 0);
  } else {
    PrepareStates(*object);
    InitObjectAttrs(*object, 0);
  }
  CreatedCounter.Tick();
  CountUse(type.CreatedObjects);
  return object;
}

void TDataEngine::InitObject(TStructVal* object) {
  if (!object) RaiseError("Объект инициализации не задан");
  PrepareStates(*object);
  InitObjectAttrs(*object, 0);
}

void TDataEngine::LateFillObject(const TAtomDataAddr& address) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  InitObjectAttrs(*object, 1);
}

void TDataEngine::InitObjectAttrs(TStructVal& object, int mode) {
  if (!object.Type) return;
  TAttr* attr = nullptr;
  while (object.Type->NextAttr(attr)) InitAttr(object, *attr, mode);
}

void TDataEngine::InitAttr(TStructVal& object, TAttr& attr, int mode) {
  if (attr.IsArray()) {
    for (std::int32_t e = 1; e <= attr.ElementCount; ++e)
      InitAttrElem(object, attr, mode, nullptr, static_cast<std::uint32_t>(e));
  } else {
    InitAttrElem(object, attr, mode, nullptr, 0);
  }
}

void TDataEngine::InitAttrElem(TStructVal& object, TAttr& attr, int mode,
                               TIncomingImpulse* impulse, std::uint32_t element) {
  if (!StrategyOfAttr(attr).IsStored()) return;
  if (!NeedsInit(object, attr, element)) return;
  if (!attr.IsArray()) element = 0;
  const std::int32_t idt = object.Type ? object.Type->IDT : 0;
  if (FDebugHook.IsSet())
    FDebugHook.Raise(5, true, nullptr, nullptr, nullptr, "", 0, static_cast<std::int32_t>(element),
                     attr.IDA, idt, object.Addr.get());
  struct TEndEvent {
    TDataEngine& Engine;
    TStructVal& Object;
    TAttr& Attr;
    std::uint32_t Element;
    std::int32_t IDT;
    ~TEndEvent() {
      if (!Engine.HasDebugHook()) return;
      try {
        Engine.DebugHook().Raise(5, false, nullptr, nullptr, nullptr, "", 0,
                                 static_cast<std::int32_t>(Element), Attr.IDA, IDT,
                                 Object.Addr.get());
      } catch (...) {
      }
    }
  } endEvent{*this, object, attr, element, idt};

  TSessionContext& ctx = RequireSession();
  if (mode == 0) {
    TType* valueType = attr.ValueType();
    if (attr.IDA == 1) {
      std::unique_ptr<TCustomVal> stored = object.ReadAttr(1, 0);
      if (!TypeByNumber(stored.get()) && object.Type) {
        std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateNum(object.Type->IDT);
        SetAttrValue(object, attr, nullptr, 0, nullptr, 0, number.get(), element);
        return;
      }
    }
    if (TStructVal::IsNestedAttr(&attr)) {
      CreateNested(object, attr, element);
      return;
    }
    if (valueType && valueType->IsSuperclass() && !object.HasAddr() && !attr.IsList()) {
      SetAttrValue(object, attr, nullptr, 0, nullptr, 0, &SuperObjectAddr(), element);
      return;
    }
    for (std::uint8_t kind : {std::uint8_t{2}, std::uint8_t{1}}) {
      TFunctional* functional = attr.GetInFunc(kind);
      if (!functional || !Waves().HasActiveSource(object, attr, kind, element)) continue;
      RecalcThrough(object, attr, true, impulse, kind, *functional, element);
      if (!NeedsInit(object, attr, element)) return;
    }
    if (attr.IDA == 3) {
      SetAttrValue(object, attr, nullptr, 0, nullptr, 0, object.Addr.get(), element);
      return;
    }
  }
  if (attr.HasOption(aoIsLateFill) && !ctx.Reexecution) {
    const auto* creation = dynamic_cast<const TActionCreateNewObject*>(ctx.TopAction());
    if (!creation || !creation->PostponeFill) {
      auto action = std::make_unique<TActionFillEmpty>();
      action->SetObjAddr(TAtomDataAddr::CopyDataAddr(object.Addr.get()));
      auto path = std::make_unique<TAtomPath>();
      path->AddStepParts(static_cast<std::uint16_t>(attr.IDA), element, 0);
      action->SetAttrPath(std::move(path));
      if (tLateFillChain) action->LateFillChain = *tLateFillChain;
      ctx.AddPendingAction(std::move(action));
    }
  }
}

void TDataEngine::CreateNested(TStructVal& holder, TAttr& attr, std::uint32_t element) {
  // The value tree follows address steps by IDA, so the nested address is built by IDA too.
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CopyDataAddr(holder.Addr.get());
  address->AddStepParts(static_cast<std::uint16_t>(attr.IDA), element, 0);
  std::unique_ptr<TStructVal> nested = TStructVal::CreateInMemory(address.get(), attr.ValueType());

  // While the nested object is initialised the element reads as that object.
  auto holding = std::make_unique<TSingleModifier>();
  holding->NewVal.reset(nested.release());
  auto* object = static_cast<TStructVal*>(holding->NewVal.get());
  const std::uint32_t handle = RegisterSessionModifier(holding.get());
  try {
    holder.SetAttrModifier(attr.IDA, element, handle);
    TActionObjInit init;
    init.Object = object;
    ExecuteAction(init, 0);
  } catch (...) {
    UnregisterSessionModifier(handle);
    holder.WriteAttr(attr.IDA, element, nullptr);
    throw;
  }
  UnregisterSessionModifier(handle);
  holder.WriteAttr(attr.IDA, element, nullptr);
  std::unique_ptr<TCustomVal> value = holding->TakeNewValue();
  ReverseWithFunc(holder, attr, nullptr, 0, value.get(), element);
}

bool TDataEngine::FillEmpty(const TAtomDataAddr& address, const TAtomPath& path) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  TAttr* attr = nullptr;
  std::uint32_t element = 0;
  object->ResolvePath(path, attr, element);
  if (!attr) RaiseError("mep_GetIndexes: Индекс не получен");
  if (!NeedsInit(*object, *attr, element)) return false;
  TType* valueType = attr->ValueType();
  // A late fill run from the block's pending actions: its chain decides whether it may make an
  // object (see TLateFillScope).
  const auto* running = dynamic_cast<const TActionFillEmpty*>(RequireSession().TopAction());
  TLateFillChain chain = running ? running->LateFillChain : TLateFillChain{};
  const std::pair<std::int32_t, std::int32_t> step{object->Type ? object->Type->IDT : 0, attr->IDA};
  if (std::find(chain.begin(), chain.end(), step) != chain.end()) {
    DataEngineLog().WriteFmt(
        "Отложенное заполнение %s.%s не выполнено: его объект создан таким же заполнением",
        {TypeNameOf(object->Type), attr->GetDisplayName()});
    return false;
  }
  chain.push_back(step);
  TLateFillScope scope(&chain);
  CreateAndLink(address, path, valueType ? valueType->IDT : 0);
  return true;
}

void TDataEngine::CreateAndLink(const TAtomDataAddr& address, const TAtomPath& path,
                                std::int32_t idt) {
  if (RequireSession().Reexecution) return;
  TActionCreateNewObject create;
  create.SetObjClass(idt);
  ExecuteAction(create, 1);
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateID(create.ObjID);
  TActionDObjSetCurrent setCurrent;
  setCurrent.SetObjAddr(TAtomDataAddr::CopyDataAddr(&address));
  ExecuteAction(setCurrent, 1);
  TActionSetAtomValue set;
  set.SetAttrPath(std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(TAtomValue::Copy(&path).release())));
  set.SetRawValue(created->GetData(), static_cast<std::uint32_t>(created->GetDataSize()));
  ExecuteAction(set, 1);
}

void TDataEngine::InitMetaData(PConstCell image, std::uint32_t size) {
  TSessionContext& ctx = RequireSession();
  const bool initial = ctx.IsInitialVersion();
  if (initial) {
    auto* writer = dynamic_cast<TCustomWriteState2*>(ctx.GetOpenState());
    if (!writer) RaiseError("Метаданные записываются только в модифицирующей сессии");
    for (TObjId expected = 1; expected <= 3; ++expected)
      if (writer->NewId(1) != expected)
        RaiseError("ошибка при резервировании дескрипторов " + std::to_string(expected));
  }
  {
    TMDObj record;
    if (initial)
      record.CreateNew(1, kMetaRecordId2);
    else
      record.Attach(kMetaRecordId2);
    record.WriteData(image, size);
  }
  if (initial) {
    TMDObj empty;
    empty.CreateNew(1, kMetaRecordId3);
    TActionCreateNewObject super;
    super.SetObjClass(kSuperclassIDT);
    super.ObjID = kSuperObjectId;
    ExecuteAction(super, 0);
  }
}

void TDataEngine::InitSuperObject() {
  std::unique_ptr<TStructVal> object = OpenSuperObject();
  if (!object->Type) return;
  TAttr* attr = nullptr;
  while (object->Type->NextAttr(attr)) {
    TType* valueType = attr->ValueType();
    if (valueType && valueType->IsClass() && attr->Cached.OppositeAttr &&
        attr->HasOption(aoIsLateFill))
      InitAttrElem(*object, *attr, 0, nullptr, 0);
  }
}

}  // namespace kr
