/*
 * Refuses changes that touch closed periods and references whose target type an attribute does not
 * accept. For an action, CheckAction first lets Prepare switch the lock on or off and mark types
 * in the shared metadata, then CheckObject and CheckDate compare the object's existing event date
 * with the lock dates. CheckModify judges a date about to be written and relies on marks that
 * Prepare has already left. The domain checks keep no state: a value is reduced to a type, and
 * CheckTypeDomain decides. A refusal leaves as an ETransactError or ETransactValueDomain, except
 * that a quiet domain check answers false.
 */
#include "data/engine/period_lock.h"

#include <vector>

#include "data/values/atom_dates.h"
#include "data/engine/data_engine.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"

namespace kr {

namespace {

// Whether the session runs nested: a saved block, or more than one action on the stack.
bool SessionNested() {
  TSessionContext* ctx = CurrentSessionContext();
  return ctx && ctx->IsNested();
}

bool SessionReexecutes() {
  TSessionContext* ctx = CurrentSessionContext();
  return ctx && ctx->Reexecution;
}

bool IsDateTyped(const TDeclaration& decl, const TAttr& attr) {
  TType* date = decl.Types->DateType();
  TType* type = attr.ValueType();
  return date && type && type->ISA(date);
}

bool IsPlainDateAttr(const TDeclaration& decl, const TAttr* attr) {
  return attr && attr->IsSingle() && attr->IsNotArray() && IsDateTyped(decl, *attr);
}

// Kinds 1 and 2 name one particular functional of the attribute; for another kind it is enough
// that either InitFunc or CalcFunc is an assignment. Without a functionals service nothing counts
// as assigned.
bool FedByAssignment(const TAttr& attr, const TSocket& in) {
  const TEngineFunctionals* functionals = plat::ServicePart<TDataServices>().Functionals;
  if (!functionals) return false;
  auto* layer = const_cast<TEngineFunctionals*>(functionals);
  if (in.FuncKind == 1 || in.FuncKind == 2) {
    TFunctional* functional = attr.GetInFunc(in.FuncKind);
    return functional && layer->IsAssignmentFunc(*functional);
  }
  return (attr.InitFunc && layer->IsAssignmentFunc(*attr.InitFunc)) ||
         (attr.CalcFunc && layer->IsAssignmentFunc(*attr.CalcFunc));
}

// The types that hold the attribute in a slot of their own (base or redefined).
std::vector<TType*> OwnersOf(const TDeclaration& decl, const TAttr& attr) {
  std::vector<TType*> owners;
  TType* type = nullptr;
  while (decl.NextType(type)) {
    if (!type->HasIDA(attr.IDA)) continue;
    const TAttrsRecState state = type->Attrs->StateByIDA(attr.IDA);
    // The pointer comparison leaves out a type that has the same IDA but resolves it to a
    // different TAttr, for example through its own redefinition.
    if ((state == amrsBase || state == amrsRedefined) && type->Attrs->AttrByIDA(attr.IDA) == &attr)
      owners.push_back(type);
  }
  return owners;
}

void Mark(TType& type, std::int32_t ida) {
  type.LockEventClass = true;
  type.LockEventAttr = ida;
}

// Marks every descendant not yet marked with the same event date; answers whether any was new.
bool MarkDescendants(TType& type) {
  bool added = false;
  for (TType* child : type.ChildTypes()) {
    // A child marked earlier keeps its own event date and its subtree is skipped here; the loop in
    // Prepare visits that child as a marked type and spreads from it separately.
    if (!child || child->LockEventClass) continue;
    Mark(*child, type.LockEventAttr);
    added = true;
    MarkDescendants(*child);
  }
  return added;
}

// Marks the owners of the date attributes that the type's event date is assigned to.
bool MarkAssignedDates(const TDeclaration& decl, TType& type) {
  bool added = false;
  // The event date is looked up in the type itself, so a descendant uses its own version of the
  // attribute, with that version's sockets.
  TAttr* date = type.HasIDA(type.LockEventAttr) ? type.Attrs->AttrByIDA(type.LockEventAttr)
                                                : nullptr;
  if (!date || !date->Sockets) return false;
  TSocket* socket = nullptr;
  while (date->NextSocket(socket, 0)) {
    // Follows outgoing main sockets from the date to the attribute it feeds: SetA is that target
    // and SetS the receiving socket, whose FuncKind tells which functional fills it.
    if (!socket->IsMain() || !socket->IsOut()) continue;
    TAttr* target = socket->SetA;
    TSocket* in = socket->SetS;
    if (!target || !in || !in->IsMain() || !IsPlainDateAttr(decl, target) ||
        !FedByAssignment(*target, *in))
      continue;
    for (TType* owner : OwnersOf(decl, *target)) {
      // The first mark wins. Dates assigned to each other in a circle therefore cannot mark the
      // same types again and again.
      if (owner->LockEventClass) continue;
      Mark(*owner, target->IDA);
      added = true;
    }
  }
  return added;
}

// The lock date read along the configured path; nil for none or a value that is no date.
std::unique_ptr<TAtomValue> PathDate(TDataEngine& engine) {
  const TAtomValue* path = engine.Params().LockDatePath();
  // This test comes before the reader is looked up, so an engine with no path configured does not
  // need the reader service.
  if (!path) return nullptr;
  const TLockPathDateReader reader = plat::ServicePart<TPeriodLockServices>().PathDateReader;
  if (!reader)
    RaiseError(
        "Дата отсечки по пути lockdatepath недоступна: чтение значения по пути не подключено");
  std::unique_ptr<TAtomValue> date = reader(*path);
  // The cast also yields nil for a nil atom, so "no date" and "not a date" end the same way.
  if (!dynamic_cast<TAtomDate*>(date.get())) return nullptr;
  return date;
}

bool OnOrBefore(const TAtomValue& date, const TAtomValue& lock) {
  return TAtomValue::Compare(&date, &lock) <= 1;
}

// The error carries its own copy of the address because the object may be the one CheckObject
// opened, which is destroyed while the exception unwinds.
[[noreturn]] void RaiseLocked(std::string_view message, const TAtomValue& lock, TStructVal& object) {
  throw ETransactError(std::string(message) + " / Ограничено датой = " + lock.GetText(), false, 0,
                       nullptr, TAtomValue::Copy(object.Addr.get()));
}

// The fallback matters for callers that reach CheckDate or CheckModify without Prepare having
// filled in the default text.
std::string LockMessage(TDataEngine& engine) {
  const std::string& text = engine.Params().ErrorStr();
  return text.empty() ? std::string(kLockDefaultError) : text;
}

}  // namespace

TModifyLocker::~TModifyLocker() = default;

void TModifyLocker::CheckAction(TDataEngine& engine, TDeclaration* decl, TOMDataAction& action) {
  if (!decl || SessionReexecutes() || SessionNested()) return;
  try {
    // Must run before Active() is asked, since this call sets the flag for the engine's current
    // settings.
    Prepare(engine, *decl);
    if (Active()) CheckObject(engine, *decl, action);
  } catch (const ETransactError&) {
    // Kept ahead of the general handler so that a refusal reaches the caller and does not end as a
    // log line.
    throw;
  } catch (const plat::Exception& e) {
    DataEngineLog().Write("Ошибка в блокераторе модификации: " + e.Message);
  }
}

void TModifyLocker::Prepare(TDataEngine& engine, TDeclaration& decl) {
  std::lock_guard<std::mutex> guard(FLock);
  TDataEngineParams& params = engine.Params();
  const std::int32_t eventClass = params.EventClass();
  const std::int32_t eventAttr = params.EventAttr();
  const bool configured =
      eventClass != 0 && eventAttr != 0 && (params.LockDate() || params.LockDatePath());
  // The activity follows this engine's settings even when another engine sharing the
  // declaration marked it first; the marks are made once per declaration.
  FActive = configured;
  // Done before the early return below, so an engine that finds the declaration already marked
  // still gets its message.
  if (configured && params.ErrorStr().empty()) params.SetErrorStr(kLockDefaultError);
  if (decl.LockPrepared) return;
  if (configured) {
    // Type numbers run from 1 to Count. With 40 types, a setting of 41 or -1 gives nil and marks
    // nothing, and CheckObject then passes objects because their types carry no flag.
    TType* type = eventClass > 0 && eventClass <= decl.Types->Count()
                      ? decl.Types->TypeByIDT(eventClass)
                      : nullptr;
    TAttr* date = type && !type->Deleted && type->HasIDA(eventAttr)
                      ? type->Attrs->AttrByIDA(eventAttr)
                      : nullptr;
    if (date && IsPlainDateAttr(decl, date)) {
      Mark(*type, eventAttr);
      // Spread until a round adds no mark; every round marks at least one more type, so this
      // ends within the number of types.
      bool added = true;
      // One round may not be enough: if A's date is assigned to a date of C and C is enumerated
      // before A, C is marked after its turn, and its descendants are reached in the second round.
      while (added) {
        added = false;
        TType* marked = nullptr;
        while (decl.NextType(marked)) {
          if (!marked->LockEventClass) continue;
          // The call stands left of || so that it runs even when added is already true.
          // Descendants go first, so a type that is both a descendant and an assignment target
          // takes the inherited event date.
          added = MarkDescendants(*marked) || added;
          added = MarkAssignedDates(decl, *marked) || added;
        }
      }
      DataEngineLog().WriteFmt("Дата отсечки событий: %s.%s",
                               {type->Name, date->GetDisplayName()});
    }
  }
  decl.LockPrepared = true;
}

void TModifyLocker::CheckObject(TDataEngine& engine, TDeclaration&, TOMDataAction& action) {
  if (SessionNested()) return;
  TSessionContext& ctx = RequireSession();
  // Declared outside the branch so that an object opened from the action's address lives until
  // both date checks are done.
  std::unique_ptr<TStructVal> opened;
  TStructVal* object = ctx.CurObject();
  if (!object) {
    const auto* transact = dynamic_cast<const TCustomTransactionAction*>(&action);
    const auto* address =
        transact ? dynamic_cast<const TAtomDataAddr*>(transact->GetTargetObject()) : nullptr;
    // With no current object and no usable target address there is nothing to compare, and the
    // action passes.
    if (!address || address->GetObjectID() == 0) return;
    opened = TStructVal::CreateByAddr(*address);
    object = opened.get();
  }
  if (!object->Type || !object->Type->LockEventClass) return;
  CheckDate(engine, *object, engine.Params().LockDate());
  // Both lock dates apply. With a fixed date of 1 January and a path date of 1 March, an event
  // date of 10 February passes the first check and is refused by the second.
  if (engine.Params().LockDatePath()) {
    std::unique_ptr<TAtomValue> date = PathDate(engine);
    CheckDate(engine, *object, date.get());
  }
}

void TModifyLocker::CheckDate(TDataEngine& engine, TStructVal& object, const TAtomValue* lockDate) {
  if (TAtomValue::IsEmptyOrDefault(lockDate) || !object.Type) return;
  const std::int32_t ida = object.Type->LockEventAttr;
  if (!object.Type->HasIDA(ida)) return;
  TAttr* attr = object.Type->Attrs->AttrByIDA(ida);
  if (!attr) return;
  // This is the date the object holds before the action; the date an action writes is judged in
  // CheckModify.
  std::unique_ptr<TCustomVal> value = engine.ReadStoredValue(object, *attr, nullptr, 0);
  const TAtomValue* date = AtomOf(value.get());
  // An object whose event date is not filled in belongs to no period and is not locked.
  if (TAtomValue::IsEmptyOrDefault(date)) return;
  if (OnOrBefore(*date, *lockDate)) RaiseLocked(LockMessage(engine), *lockDate, object);
}

void TModifyLocker::CheckModify(TDataEngine& engine, TModifyCustom& point) {
  // Replaying stored transactions must not be refused by a lock date set after they were made.
  if (SessionNested() || SessionReexecutes()) return;
  TType* type = point.Object.Type;
  // Changes to other attributes pass here; for them the lock works through the object's existing
  // date in CheckAction.
  if (!type || !type->LockEventClass || point.Attr.IDA != type->LockEventAttr) return;
  if (!point.HasModifier()) return;
  // A new value that is nil or not a date, such as when the date is cleared, is not compared.
  const auto* date = dynamic_cast<const TAtomDate*>(AtomOf(point.GetModifier().CurrentValue()));
  if (!date) return;
  const TAtomValue* lock = engine.Params().LockDate();
  if (!TAtomValue::IsEmptyOrDefault(lock) && OnOrBefore(*date, *lock))
    RaiseLocked(LockMessage(engine), *lock, point.Object);
  if (engine.Params().LockDatePath()) {
    std::unique_ptr<TAtomValue> pathDate = PathDate(engine);
    if (!TAtomValue::IsEmptyOrDefault(pathDate.get()) && OnOrBefore(*date, *pathDate))
      RaiseLocked(kLockPathError, *pathDate, point.Object);
  }
}

// --- domain checks --------------------------------------------------------------------------------

bool IsDomainChecked(const TAttr& attr) {
  if (attr.IsSelfAttr()) return false;
  if (attr.AType && attr.AType->IsSuperclass()) return false;
  TType* type = attr.ValueType();
  return type && type->IsClass();
}

// The tests run in order and the first failure gives the code: a type outside the permitted list
// that is also forbidden reports 2, not 3. A nil type reports 1.
bool CheckTypeDomain(TDataEngine& engine, TAttr& attr, TType* type, bool quiet) {
  if (!IsDomainChecked(attr)) return true;
  int code = 0;
  // Code 1 against the declared type: the permitted list (whose first type the value type is)
  // is code 2's matter.
  TType* declared = attr.AType ? attr.AType : attr.ValueType();
  if (!type || !type->ISA(declared))
    code = 1;
  else if (!type->ISAAny(&attr.VTL_LEGAL, true))
    code = 2;
  else if (type->ISAAny(&attr.VTL_TABOO, false))
    code = 3;
  if (code == 0) return true;
  // Logging comes before the quiet test, so a mismatch answered with false is logged too when
  // LogDomain is on.
  if (engine.Params().LogDomain) {
    TSessionContext* ctx = CurrentSessionContext();
    const std::string indent = ctx ? ctx->TraceIndent() : std::string();
    const char* narrowing = code == 2 ? "Сужение домена" : code == 3 ? "Запрет домена" : "";
    DataEngineLog().Write(indent + "Тип значения не соответствует типу атрибута! " + narrowing);
    DataEngineLog().Write("." + indent +
                          plat::Format("Тип занчения [%s]", {TypeNameOf(type)}));
    DataEngineLog().Write("." + indent +
                          plat::Format("Тип атрибута [%s]", {TypeNameOf(attr.ValueType())}));
    DataEngineLog().Write("." + indent + "Атрибут: " + attr.GetDisplayName());
  }
  if (quiet) return false;
  throw ETransactValueDomain("код " + std::to_string(code), false, 0, &attr, nullptr);
}

bool CheckRefDomain(TDataEngine& engine, TAttr& attr, const TAtomValue* atom, bool quiet) {
  if (!IsDomainChecked(attr) || !atom || atom->IsUnset()) return true;
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  // An atom of another kind is a caller's error rather than a domain mismatch, so it raises even
  // when quiet is set.
  if (!address) RaiseAlgorithmErrorProc("AValue is TAtomDataAddr");
  if (address->GetObjectID() == 0) return true;
  TType* type = nullptr;
  // A reference to an object that does not exist has no type: it fails as code 1 instead of
  // the store's refusal to open the object.
  TSessionContext* ctx = CurrentSessionContext();
  TState2* state = ctx ? ctx->GetOpenState() : nullptr;
  // Without a session state the existence cannot be asked, and the object is opened directly.
  if (!state || state->ObjExists(address->GetObjectID())) {
    std::unique_ptr<TStructVal> target = TStructVal::CreateByAddr(*address);
    type = target->Type;
  }
  return CheckTypeDomain(engine, attr, type, quiet);
}

bool CheckValueDomain(TDataEngine& engine, TAttr& attr, TCustomVal* value, bool quiet) {
  if (!IsDomainChecked(attr) || !value) return true;
  if (auto* object = dynamic_cast<TStructVal*>(value))
    return CheckTypeDomain(engine, attr, object->Type, quiet);
  if (auto* atom = dynamic_cast<TAtomVal*>(value))
    return CheckRefDomain(engine, attr, atom->GetAtom(), quiet);
  // Reached for a value that is neither an object nor an atom; quiet does not suppress this error.
  RaiseAlgorithmErrorProc("AValue is " + ClassNameOf(value));
}

// --- entry points ---------------------------------------------------------------------------------

void CheckLockAction(TDataEngine& engine, TOMDataAction& action) {
  engine.ModifyLocker().CheckAction(engine, engine.GetDeclaration(), action);
}

void CheckLockModify(TDataEngine& engine, TModifyCustom& point) {
  // Unlike CheckLockAction, this path does not call Prepare; on a declaration with no marks yet,
  // the modification passes.
  engine.ModifyLocker().CheckModify(engine, point);
}

void CheckValueDomain(TDataEngine& engine, TModifyCustom& point, TCustomVal* value) {
  // With quiet false a mismatch raises, so the boolean answer can be dropped.
  CheckValueDomain(engine, point.Attr, value, false);
}

}  // namespace kr
