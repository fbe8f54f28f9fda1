#include "script/units/external_db_unit.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/engine/tuple_reader.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/model_use.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/handle_table.h"
#include "platform/paths.h"
#include "script/core/typed_decl.h"
#include "storage/base/vfs.h"

namespace kr {

namespace {

constexpr const char* kOrderErrorPrefix = "Нарушение порядка работы с внешней базой данных: ";
constexpr const char* kReopenText = "Попытка повторного открытия контекста доступа";
constexpr const char* kNoContextText = "Попытка открыть доступ без контекста";
constexpr const char* kNotEnteredText = "Попытка закрыть неоткрытый доступ";
constexpr const char* kDeAccessText = "неуместный вызов deaccess";
constexpr const char* kDeAccessEndText = "неуместный вызов deaccessend";
constexpr const char* kCloseText = "Попытка закрыть отсутствующий контекст";

const TValuePhys kHandle{1, "TAtomObjectRefKRB"};

const TSysLog& ExternalDBLog() {
  static const TSysLog log("FunctionUnitExternalDB");
  return log;
}

// Runs the step; the first failure is kept in `failure` instead of passing on, so that the steps
// after it still run.
template <class TStep>
void RunKeepingFailure(std::exception_ptr& failure, TStep&& step) {
  try {
    step();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

// The base of the functions that act on a handle: KRB is always the first parameter, and any
// error that leaves them reaches the script with its own text; RETURN, BREAK and CONTINUE pass
// through unchanged.
class TFD_CustomFunction : public TFD_Typed {
 public:
  TFD_CustomFunction(std::string_view name, std::string_view help,
                     std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
                     TValuePhys handleType, TValuePhys result)
      : TFD_Typed(name, help, params, std::move(result)) {
    PrependParam("KRB", std::move(handleType));
  }
  TValue* Execute(TContext* context, TParams* args) final {
    return PassErrorTexts([&] { return ExecuteWithDB(context, args); });
  }
  virtual TValue* ExecuteWithDB(TContext* context, TParams* args) = 0;

 protected:
  // The handle the KRB argument holds, shared for the length of the call (the body of ACCESS may
  // let go of the script's own value).
  std::shared_ptr<TExternalDB> GetDB(TParams* args, TContext* context) const {
    TValueRef value(TParams::EvalParam(args, "KRB", context));
    auto* atom =
        static_cast<TAtomObjectRef*>(ValueAtomOf(value.Get(), &TAtomObjectRef::ClassInfo()));
    std::shared_ptr<TExternalDB> db;
    if (auto* owner = dynamic_cast<TAtomObjectRefKRB*>(atom)) db = owner->DB();
    if (!db && atom) {
      if (auto* found = atom->LookupObject<TExternalDB>()) db = found->shared_from_this();
    }
    if (!db)
      RaiseScriptError(plat::Format(
          "Выполнение скрипта. Функция %s не получила указатель на внешнюю базу данных", {Name()}));
    return db;
  }
};

// The access record of the call: the one visible from the context, or a new one stored in the
// context for the length of the call.
class TCallParams {
 public:
  explicit TCallParams(TContext* context) : FContext(context) {
    Record = FindFuncGetParams(context);
    if (Record) return;
    auto own = std::make_unique<TFuncGetParams>();
    Record = own.get();
    context->SetItem(kFuncGetParamsKey, std::move(own), true);
    FMade = true;
  }
  // Removes the record made for the call, or writes the kept fields back into the found one.
  void Restore(const TFuncGetParams* kept) {
    if (FMade)
      FContext->RemoveItem(kFuncGetParamsKey);
    else
      TFuncGetParams::CopyFrom(Record, kept);
  }

  TFuncGetParams* Record = nullptr;

 private:
  TContext* FContext;
  bool FMade = false;
};

class TFD_Open : public TFD_Typed {
 public:
  TFD_Open()
      : TFD_Typed("OPEN",
                  "Открыть внешнюю базу данных Korvalenta. Возвращает указатель на открытую "
                  "базу, который нужно передавать во все остальные функции данного модуя.",
                  {{"PATH", {1, "TAtomString"}}, {"OPENWRITE", {1, "TAtomLogic"}}}, kHandle) {}
  const char* ClassName() const override { return "TFD_Open"; }
  TValue* Execute(TContext* context, TParams* args) override {
    const std::string path = GetParamStr(args, context, "PATH");
    const bool openWrite = GetParamBool(args, context, "OPENWRITE", false);
    return new TValueAtom(TAtomObjectRefKRB::CreateFor(OpenExternalDB(path, openWrite)));
  }
};

// OPENREADSESSION, OPENMODIFYSESSION and CLOSEREADSESSION: the handle operation of the same name;
// the result is nil.
class TFD_SessionOperation : public TFD_CustomFunction {
 public:
  using TOperation = void (TExternalDB::*)();
  TFD_SessionOperation(std::string_view name, std::string_view help, const char* className,
                       TOperation operation)
      : TFD_CustomFunction(name, help, {}, kHandle, kPhysUnchecked),
        FClassName(className),
        FOperation(operation) {}
  const char* ClassName() const override { return FClassName; }
  TValue* ExecuteWithDB(TContext* context, TParams* args) override {
    (GetDB(args, context).get()->*FOperation)();
    return nullptr;
  }

 private:
  const char* FClassName;
  TOperation FOperation;
};

class TFD_CloseModifySession : public TFD_CustomFunction {
 public:
  TFD_CloseModifySession()
      : TFD_CustomFunction("CLOSEMODIFYSESSION", "Закрыть сессию модификации.",
                           {{"APPLY", kPhysUnchecked}}, kHandle, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_CLOSEMODIFYSession"; }
  TValue* ExecuteWithDB(TContext* context, TParams* args) override {
    std::shared_ptr<TExternalDB> db = GetDB(args, context);
    db->CloseModifySession(GetParamBool(args, context, "APPLY", false));
    return nullptr;
  }
};

class TFD_Access : public TFD_CustomFunction {
 public:
  TFD_Access()
      : TFD_CustomFunction(
            "ACCESS",
            "Исполнение BODY внутри сесии доступа к данным внешней базы. Возвращает результат "
            "исполнения BODY.Все обращения к данным внешней БД быть обрамлены данной функций, "
            "точно так же, как TransWrite. В теле данной функции все вызовы модуля DB будут "
            "обращены к внешней базе данных.",
            {{"BODY", kPhysAny}}, kPhysAny, kPhysAny) {}
  const char* ClassName() const override { return "TFD_Access"; }
  TValue* ExecuteWithDB(TContext* context, TParams* args) override {
    std::shared_ptr<TExternalDB> db = GetDB(args, context);
    // Refused before anything is touched: an outer ACCESS on the same handle still restores
    // the records it keeps.
    db->RequireState(TExternalDB::kOpen, kNoContextText);
    TCallParams params(context);
    db->SavedParams = TFuncGetParams::Clone(params.Record);
    TFuncGetParams* record = params.Record;

    auto reader = std::make_unique<TCachedReader>();
    std::unique_ptr<TAtomDataAddr> super = TAtomDataAddr::CreateID(kSuperObjectId);
    record->Reader = reader.get();
    record->CurrentObject = super.get();
    record->TypeNumber = kSuperclassIDT;

    bool entered = false;
    TValueRef result;
    std::exception_ptr failure;
    // The body works on data as a data block does: the model stays in use, on this thread, until
    // the access has ended (DEACCESS inside it included).
    std::optional<TModelUse> use;
    RunKeepingFailure(failure, [&] {
      use.emplace();
      db->Access();
      entered = true;
      result.Reset(TParams::EvalParam(args, "BODY", context));
    });
    // What the body read belongs to the other database's session: it goes while that is current.
    RunKeepingFailure(failure, [&] { reader->Clear(); });
    if (entered) RunKeepingFailure(failure, [&] { db->EndAccess(); });
    reader.reset();
    use.reset();
    RunKeepingFailure(failure, [&] { params.Restore(db->SavedParams.get()); });
    db->SavedParams.reset();
    if (failure) std::rethrow_exception(failure);
    return result.Detach();
  }
};

class TFD_DeAccess : public TFD_CustomFunction {
 public:
  TFD_DeAccess()
      : TFD_CustomFunction(
            "DEACCESS",
            "НЕ РЕАЛИЗОВАНО!. Подавление функции access. Вызывать при необходимости доступа к "
            "данным исходной базы внутри доступа к внешней базе. Позволяет реализовывать в "
            "скрипте цельные циклы, доступающиеся к двум базам данных",
            {{"BODY", kPhysAny}}, kPhysAny, kPhysAny) {}
  const char* ClassName() const override { return "TFD_DeAccess"; }
  TValue* ExecuteWithDB(TContext* context, TParams* args) override {
    std::shared_ptr<TExternalDB> db = GetDB(args, context);
    db->RequireState(TExternalDB::kEntered, kDeAccessText);
    TCallParams params(context);
    // The record as ACCESS set it, written back at the end.
    std::unique_ptr<TFuncGetParams> kept = TFuncGetParams::Clone(params.Record);
    TFuncGetParams::CopyFrom(params.Record, db->SavedParams.get());

    bool suspended = false;
    TValueRef result;
    std::exception_ptr failure;
    RunKeepingFailure(failure, [&] {
      db->DeAccess();
      suspended = true;
      result.Reset(TParams::EvalParam(args, "BODY", context));
    });
    if (suspended) RunKeepingFailure(failure, [&] { db->DeAccessEnd(); });
    RunKeepingFailure(failure, [&] { params.Restore(kept.get()); });
    if (failure) std::rethrow_exception(failure);
    return result.Detach();
  }
};

}  // namespace

// --- the handle ----------------------------------------------------------------------------------

TExternalDB::TExternalDB() : FHandle(plat::GlobalHandleTable().Register(this)) {}

TExternalDB::~TExternalDB() {
  plat::GlobalHandleTable().Remove(FHandle);
  try {
    if (Session && Engine) {
      TModelUse use;
      // A session the script left open is given up: a modify session is cancelled.
      if (Mode == 1)
        Engine->ApplySession(std::move(Session), false);
      else
        Engine->CloseReadSession(std::move(Session));
    }
  } catch (const Exception& e) {
    ExternalDBLog().Write("Закрытие сессии внешней базы: " + e.Message);
  }
  Session.reset();
  if (Engine) {
    try {
      TCustomObjService& service = Engine->ObjectService();
      if (service.Started) service.Shutdown(true);
    } catch (const Exception& e) {
      ExternalDBLog().Write("Остановка сервиса внешней базы: " + e.Message);
    }
    Engine.reset();
  }
  SavedParams.reset();
}

void TExternalDB::RequireState(TState state, std::string_view text) const {
  if (FState != state) RaiseScriptError(kOrderErrorPrefix + std::string(text));
}

void TExternalDB::OpenReadSession() {
  RequireState(kNoSession, kReopenText);
  TModelUse use;
  Session = Engine->OpenReadSession(0, 0);
  Mode = 0;
  FState = kOpen;
}

void TExternalDB::OpenModifySession() {
  RequireState(kNoSession, kReopenText);
  TModelUse use;
  Session = Engine->OpenModifySession(0, false, 0);
  Mode = 1;
  FState = kOpen;
}

void TExternalDB::Access() {
  RequireState(kOpen, kNoContextText);
  Engine->EnterSession(Session.get(), Mode);
  FState = kEntered;
}

void TExternalDB::EndAccess() {
  RequireState(kEntered, kNotEnteredText);
  Engine->LeaveSession(Mode);
  FState = kOpen;
}

void TExternalDB::DeAccess() {
  RequireState(kEntered, kDeAccessText);
  Engine->LeaveSession(Mode);
  FState = kSuspended;
}

void TExternalDB::DeAccessEnd() {
  RequireState(kSuspended, kDeAccessEndText);
  Engine->EnterSession(Session.get(), Mode);
  FState = kEntered;
}

void TExternalDB::CloseReadSession() {
  RequireState(kOpen, kCloseText);
  if (Mode != 0) RaiseScriptError(kOrderErrorPrefix + std::string(kCloseText));
  FState = kNoSession;
  TModelUse use;
  Engine->CloseReadSession(std::move(Session));
}

void TExternalDB::CloseModifySession(bool apply) {
  RequireState(kOpen, kCloseText);
  if (Mode != 1) RaiseScriptError(kOrderErrorPrefix + std::string(kCloseText));
  TModelUse use;
  // The engine frees the session whatever comes of applying it.
  FState = kNoSession;
  Engine->ApplySession(std::move(Session), apply);
}

// --- the atom ------------------------------------------------------------------------------------

std::unique_ptr<TAtomObjectRefKRB> TAtomObjectRefKRB::CreateFor(std::shared_ptr<TExternalDB> db) {
  auto atom = std::make_unique<TAtomObjectRefKRB>();
  atom->SetDB(std::move(db));
  return atom;
}

void TAtomObjectRefKRB::SetDB(std::shared_ptr<TExternalDB> db) {
  SetObject(db ? db->Handle() : 0);
  FDB = std::move(db);
}

void TAtomObjectRefKRB::DoAssign(const TAtomValue& source) {
  TAtomObjectRef::DoAssign(source);
  FDB = static_cast<const TAtomObjectRefKRB&>(source).FDB;
}

// --- OPEN ----------------------------------------------------------------------------------------

std::shared_ptr<TExternalDB> OpenExternalDB(std::string_view path, bool openWrite) {
  // The store has no passive start: it makes no check point when it starts and its optimiser is
  // not started here, whichever way the database is opened.
  (void)openWrite;
  const std::string local = path.rfind("file:\\", 0) == 0 ? FileURLToPath(path) : std::string(path);
  const std::string file = plat::ResolvePath(local);
  if (!plat::FileExists(file)) RaiseError("По переданному пути нет файлов");

  auto db = std::make_shared<TExternalDB>();
  try {
    const std::string workFolder = ExtractFileDir(file);
    std::unique_ptr<TObjServParams> params = CreateObjServParams();
    params->WorkPath = workFolder;
    std::unique_ptr<TCustomObjService> service =
        CreateObjService(kEnterpriseServiceKind, std::move(params), ExtractFileDir(workFolder));
    db->Engine = std::make_unique<TTransactionEngine>(
        std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()),
        std::make_unique<TTransactionEngineParams>(false), kEngineDesignerMode, nullptr,
        std::move(service));
    db->Engine->OpenService(false, false, false, false);
    db->Engine->ReloadMetadata();
    if (!db->Engine->HasDeclaration()) RaiseError("В сторонней базе данных отсутствую метаданные");
  } catch (const Exception& e) {
    const std::string message = e.Message;
    db.reset();
    RaiseScriptError("Подключение к внешнй базе: " + message);
  }
  return db;
}

void TFuncUnitExternalDB::RegisterFunctions() {
  TContext* context = OwnContext();
  RegisterScriptFunction(context, std::make_unique<TFD_Open>());
  RegisterScriptFunction(
      context, std::make_unique<TFD_SessionOperation>(
                   "OPENREADSESSION",
                   "Открыть сессию чтения. Внимание! Доступ к сессии выполняйте в функции "
                   "Access()",
                   "TFD_OpenReadSession", &TExternalDB::OpenReadSession));
  RegisterScriptFunction(context, std::make_unique<TFD_SessionOperation>(
                                      "CLOSEREADSESSION", "Закрыть сессию чтения.",
                                      "TFD_CLOSEReadSession", &TExternalDB::CloseReadSession));
  RegisterScriptFunction(context, std::make_unique<TFD_Access>());
  RegisterScriptFunction(
      context, std::make_unique<TFD_SessionOperation>(
                   "OPENMODIFYSESSION",
                   "Открыть сессию модификации. Внимание! Доступ к сессии выполняйте в функции "
                   "Access()",
                   "TFD_OpenMODIFYSession", &TExternalDB::OpenModifySession));
  RegisterScriptFunction(context, std::make_unique<TFD_CloseModifySession>());
  RegisterScriptFunction(context, std::make_unique<TFD_DeAccess>());
}

}  // namespace kr
