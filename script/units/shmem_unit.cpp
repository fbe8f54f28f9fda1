/*
 * Gives scripts a shared memory of named values and job objects that report progress. The shared
 * memory is itself a TContext, kept by the session as a plain object and linked into a script's
 * context under kShMemKey; the link must be set before GET, SET or ADD runs. Those functions find
 * it through GetShMemContext and treat its script variables as the store. Jobs travel through
 * scripts as TValueLongJob values, which are passed on by reference and cannot be cloned.
 */
#include "script/units/shmem_unit.h"

#include "data/values/atom_values.h"
#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "data/session/session_services.h"
#include "foundation/base/utils.h"
#include "platform/format.h"
#include "script/units/system_unit.h"
#include "script/core/typed_decl.h"
#include "storage/service/object_holders.h"

namespace kr {

// Stores a reference object rather than the memory itself, because GetShMemContext expects a
// holder under this key and unwraps it.
void SetShMemContext(TContext* context, TContext* sharedMemory) {
  context->SetItem(kShMemKey, std::make_unique<TRefObj>(sharedMemory), true);
}

// No item, an item that is not a holder, and a holder of something other than a TContext all end
// in the same error, so the result is never nil.
TContext* GetShMemContext(TContext* context) {
  auto* holder = dynamic_cast<TRefObjCustom*>(context->FindItem(kShMemKey));
  auto* memory = holder ? dynamic_cast<TContext*>(holder->GetObject()) : nullptr;
  if (!memory) RaiseScriptError("Не инициализирована общая память");
  return memory;
}

// Nil without a session, and also when the session's object is missing or is not a TContext.
// Callers must handle nil before linking the result into a context.
TContext* SessionShMem(TSessionContext* session) {
  return session ? dynamic_cast<TContext*>(session->ScriptContext.get()) : nullptr;
}

// The concrete type must stay a TContext or a class derived from it: SessionShMem recovers it with
// a cast and would otherwise return nil.
std::unique_ptr<TObject> MakeSessionShMem() { return std::make_unique<TContext>(); }

namespace {

// The same pair, 1 and "TValueLongJob", is reported by TValueLongJob::GetPhys; change both
// together so declared parameters and actual values keep matching.
const TValuePhys kPhysJob{1, "TValueLongJob"};

// The value of NAME in the shared memory (lent), nil when none.
TValue* StoredValue(TContext* memory, const std::string& name) { return GetScriptVar(memory, name); }

// The atom of an atom value, nil for nil; any other value is of the wrong type.
TAtomValue* AtomOf(TValue* value) {
  if (!value) return nullptr;
  TValueAtomCustom* atom = AsAtomValue(value);
  if (!atom) RaiseInvalidCast();
  return atom->GetAtom();
}

class TFD_ShmemGet : public TFD_Typed {
 public:
  TFD_ShmemGet()
      : TFD_Typed("GET", "Получение значения по имени NAME из общей памяти.",
                  {{"NAME", kPhysString}}, kPhysAny) {}
  const char* ClassName() const override { return "TFD_Get"; }
  // The stored value itself with a new reference, not a copy.
  TValue* Execute(TContext* context, TParams* args) override {
    TContext* memory = GetShMemContext(context);
    // The stored value is only lent by the memory, so the extra reference lets the script's result
    // outlive a later SET of the same name.
    return TValue::AddRef(StoredValue(memory, GetParamStr(args, context, "NAME")));
  }
};

class TFD_ShmemSet : public TFD_Typed {
 public:
  TFD_ShmemSet()
      : TFD_Typed("SET", "Размещение значения c именем NAME в общей памяти.",
                  {{"NAME", kPhysString}, {"VALUE", kPhysAny}}, kPhysAny) {}
  const char* ClassName() const override { return "TFD_Set"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TContext* memory = GetShMemContext(context);
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    const std::string name = GetParamStr(args, context, "NAME");
    // Two references to one value: the added one goes to the shared memory, the original is
    // detached as the result. The script thus gets the very object that is stored, unlike ADD,
    // which returns a clone.
    SetScriptVar(memory, name, TValue::AddRef(value.Get()), true);
    return value.Detach();
  }
};

class TFShMem_Add : public TFD_Typed {
 public:
  TFShMem_Add()
      : TFD_Typed("ADD", "Добавление значения к текущему значению в глобальной памяти.",
                  {{"NAME", kPhysString}, {"VALUE", kPhysAny}}, kPhysAny) {}
  const char* ClassName() const override { return "TFShMem_Add"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TContext* memory = GetShMemContext(context);
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    const std::string name = GetParamStr(args, context, "NAME");
    // Looked up only after VALUE and NAME are evaluated, since those expressions may themselves
    // change the shared memory and leave an earlier lent pointer stale.
    const TAtomValue* stored = AtomOf(StoredValue(memory, name));
    const TAtomValue* added = AtomOf(value.Get());
    std::unique_ptr<TAtomValue> sum;
    // A nil side counts as nothing to add: the other side is copied, so the new value never shares
    // an atom with the old one. With 5 stored and VALUE 3, AddAtoms gets 5 as its left operand and
    // 3 as its right.
    if (!added)
      sum = TAtomValue::Copy(stored);
    else if (!stored)
      sum = TAtomValue::Copy(added);
    else
      sum = AddAtoms(*stored, *added);
    TValue* result = NewAtomValue(std::move(sum));
    // The sum is complete before the old value is replaced, because the stored atom is read in
    // place. An error during the addition leaves the memory as it was.
    SetScriptVar(memory, name, result, true);
    return result->Clone();
  }
};

// --- LONGJOB -------------------------------------------------------------------------------------

TValueLongJob* EvalJob(TParams* args, TContext* context, TValueRef& holder) {
  // The caller supplies the holder because the returned pointer owns nothing: it is valid only
  // while the holder keeps its reference. A value that is not a job, nil included, raises.
  holder.Reset(TParams::EvalParam(args, "JOB", context));
  auto* job = dynamic_cast<TValueLongJob*>(holder.Get());
  if (!job) RaiseInvalidCast();
  return job;
}

// A new job value; when the job cannot be made the value is freed and the error passes on.
TValue* NewJobValue(const std::string& caption, std::uint8_t displayKind, bool canCancel,
                    std::int32_t count) {
  TValueRef value(new TValueLongJob());
  // Making the job can raise, so the value already sits in a TValueRef and is handed out by Detach
  // only once the job is in place.
  static_cast<TValueLongJob*>(value.Get())->Job = std::make_unique<TLongJob>(
      NewGuidHex(), caption, displayKind, canCancel ? 4 : 0, count);
  return value.Detach();
}

class TFD_NewJob : public TFD_Typed {
 public:
  TFD_NewJob()
      : TFD_Typed("NEWJOB",
                  "Создает объект простой работы с неизвестным временем исполнения и количеством "
                  "шагов. Объект нужно сохранить в переменную, иначе он сразу освободится. "
                  "CanCancel - возможность прервать работу (см. ф-ю LONGJOB::CANCELED).",
                  {{"CAPTION", kPhysString}, {"CANCANCEL", kPhysLogic}}, kPhysJob) {}
  const char* ClassName() const override { return "TFD_NewJob"; }
  TValue* Execute(TContext* context, TParams* args) override {
    const bool canCancel = GetParamBool(args, context, "CANCANCEL", false);
    // The step count is passed as 0 because this kind of job has none known; display kind 2 sets
    // it apart from NEWCOUNTEDJOB, which passes 0 and the script's COUNT.
    return NewJobValue(GetParamStr(args, context, "CAPTION"), 2, canCancel, 0);
  }
};

class TFD_NewCountedJob : public TFD_Typed {
 public:
  TFD_NewCountedJob()
      : TFD_Typed("NEWCOUNTEDJOB",
                  "Создает объект работы с известным количеством шагов COUNT. Объект нужно "
                  "сохранить в переменную, иначе он сразу освободится. CanCancel - возможность "
                  "прервать работу (см. ф-ю LONGJOB::CANCELED).",
                  {{"CAPTION", kPhysString}, {"COUNT", kPhysNumber}, {"CANCANCEL", kPhysLogic}},
                  kPhysJob) {}
  const char* ClassName() const override { return "TFD_NewCountedJob"; }
  TValue* Execute(TContext* context, TParams* args) override {
    const bool canCancel = GetParamBool(args, context, "CANCANCEL", false);
    const std::string caption = GetParamStr(args, context, "CAPTION");
    // COUNT is evaluated last, after CANCANCEL and CAPTION, and goes to the job unchanged.
    return NewJobValue(caption, 0, canCancel, GetParamInt(args, context, "COUNT"));
  }
};

class TFD_JobCanceled : public TFD_Typed {
 public:
  TFD_JobCanceled()
      : TFD_Typed("CANCELED", "Возвращает true, если работа JOB прервана пользователем.",
                  {{"JOB", kPhysJob}}, kPhysLogic) {}
  const char* ClassName() const override { return "TFD_JobCanceled"; }
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef holder;
    TValueLongJob* job = EvalJob(args, context, holder);
    // A job value with no job inside answers false instead of raising.
    return NewLogicValue(job->Job && job->Job->StopRequested());
  }
};

class TFD_JobSetCount : public TFD_Typed {
 public:
  TFD_JobSetCount()
      : TFD_Typed("SETCOUNT", "Установить очередной шаг в COUNT работы JOB. Возвращает переданную JOB.",
                  {{"JOB", kPhysJob}, {"COUNT", kPhysNumber}}, kPhysJob) {}
  const char* ClassName() const override { return "TFD_JobSetCount"; }
  // COUNT must be a plain number value: a live value of object data is refused.
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef holder;
    TValueLongJob* job = EvalJob(args, context, holder);
    TValueRef count(TParams::EvalParam(args, "COUNT", context));
    // Two casts: the first admits only a plain atom value, the second only a float atom. Text, nil
    // or another kind of value fails as an invalid cast before the job is touched.
    auto* plain = dynamic_cast<TValueAtom*>(count.Get());
    auto* number = plain ? dynamic_cast<TAtomFloat*>(plain->GetAtom()) : nullptr;
    if (!number) RaiseInvalidCast();
    // A fractional COUNT is rounded, so 2.6 sets step 3. The value is the position reached, not an
    // increment. A value without a job is passed over silently.
    if (job->Job) job->Job->SetProgress(RoundToInt32(number->GetValue()), "");
    // Hands the reference taken by EvalJob to the caller, so the script gets the same job back
    // without the cloning that job values refuse.
    return holder.Detach();
  }
};

}  // namespace

// The functions go into the unit's own context, which keeps short names such as GET and SET within
// this unit.
void TFuncUnitShMem::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_ShmemGet>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_ShmemSet>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFShMem_Add>());
}

void TFuncUnitLongJobs::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_NewJob>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_NewCountedJob>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_JobCanceled>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_JobSetCount>());
}

// Gives "TValueLongJob(nil)" for a value whose job was not set, so it can be called on an empty
// one.
std::string TValueLongJob::GetInfoText() const {
  return plat::Format("TValueLongJob(%s)", {Job ? Job->Caption() : std::string("nil")});
}

// Raises for every job value, so code handling jobs must add references, as SETCOUNT does by
// returning its holder's value.
TValue* TValueLongJob::Clone() const {
  RaiseScriptError("Это значение не поддерживает копирование");
}

void TValueLongJob::GetPhys(TContext*, TValuePhys& phys) { SetPhys(phys, 1, "TValueLongJob"); }

}  // namespace kr
