/*
 * Implements script functions that reach out of the script into the metadata, the session's object
 * trash and the data source. Each function class declares its name and parameters to TFD_Typed and
 * does its work in Execute, reading arguments by name through the GetParam helpers. The small
 * helpers ahead of the classes turn a missing constructor, attribute, session, hook or data source
 * into a script error, so the Execute bodies can work with what they return without further
 * checks. The RegisterFunctions methods at the end put each function into its unit's own context.
 */
#include "script/units/om_units.h"

#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/data_starter.h"
#include "data/session/session_rights.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "script/core/script_hooks.h"
#include "script/core/typed_decl.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

// Returns a reference because absence ends in the script error here; callers need no nil check of
// their own.
TMetaConstructor& RunningConstructor() {
  TMetaConstructor* constructor = GetCurrentMetaConstructor();
  if (!constructor) RaiseScriptError("Метаданные службы данных не загружены");
  return *constructor;
}

// Looks the type up first, then the attribute inside it, asking HasIDT and HasIDA before each
// fetch. A nil declaration is reported as a missing type, so callers may pass GetDeclaration's
// result unchecked.
TAttr& FindAttr(TDeclaration* decl, std::int32_t idt, std::int32_t ida) {
  TType* type = decl && decl->Types->HasIDT(idt) ? decl->TypeByIDT(idt) : nullptr;
  if (!type) RaiseScriptError(plat::Format("Не найден тип IDT=%d", {idt}));
  TAttr* attr = type->HasIDA(ida) ? type->AttrByIDAOrNil(ida) : nullptr;
  if (!attr) RaiseScriptError(plat::Format("Не найден атрибут IDT=%d IDA=%d", {idt, ida}));
  return *attr;
}

// The socket option bit a flag name stands for: "set" 2, "reset" 4, "unset" 3 (listed as the
// letters S, R and U); exact and case-sensitive.
int SocketFlagBit(const std::string& flag) {
  if (flag == "set") return 2;
  if (flag == "reset") return 4;
  if (flag == "unset") return 3;
  RaiseUnexpectedBranch("FLAG = " + flag);
}

class TFD_SocketSetFlag : public TFD_Typed {
 public:
  TFD_SocketSetFlag()
      : TFD_Typed("SOCKETSETFLAG",
                  "Установить флаг сокету. Флаги: \"set\"/\"reset\"/\"unset\". Значения: true/false",
                  {{"IDT", kPhysUnchecked},
                   {"IDA", kPhysUnchecked},
                   {"IDS", kPhysUnchecked},
                   {"FLAG", kPhysString},
                   {"VALUE", kPhysLogic}},
                  kPhysAny) {}
  const char* ClassName() const override { return "TFD_SocketSetFlag"; }
  // One alteration of its own: saved when it is the outermost, dropped on any error.
  TValue* Execute(TContext* context, TParams* args) override {
    // The rights check precedes BeginAlteration, so a refused user leaves no alteration to undo.
    if (ActsForOrdinaryUser(CurrentSessionContext())) RaiseScriptError(kNoRightsMetadataText);
    TMetaConstructor& constructor = RunningConstructor();
    // Opened before the arguments are evaluated: an error in an argument expression, an unknown
    // socket or a bad flag name all land in the catch below and close the alteration without
    // saving.
    constructor.BeginAlteration();
    try {
      const std::int32_t idt = GetParamInt(args, context, "IDT");
      const std::int32_t ida = GetParamInt(args, context, "IDA");
      const std::int32_t ids = GetParamInt(args, context, "IDS");
      const std::string flag = GetParamStr(args, context, "FLAG");
      const bool value = GetParamBool(args, context, "VALUE", false);
      TAttr& attr = FindAttr(constructor.GetDeclaration(), idt, ida);
      TSocket* socket = attr.Sockets->HasIDS(ids) ? attr.Sockets->SocketByIDSOrNil(ids) : nullptr;
      if (!socket)
        RaiseScriptError(plat::Format("Не найден сокет IDT=%d IDA=%d IDS=%d", {idt, ida, ids}));
      // The flag name is turned into its bit before SetOption runs, so an unknown name raises with
      // the socket untouched. FLAG "reset" with VALUE true becomes SetOption(4, true).
      socket->SetOption(SocketFlagBit(flag), value);
    } catch (...) {
      constructor.EndAlteration(false);
      throw;
    }
    // Kept outside the try: if saving raises, the catch is not entered and the alteration is not
    // ended a second time.
    constructor.EndAlteration(true);
    return nullptr;
  }
};

// Reads ElementCount through the same FindAttr lookup as SOCKETSETFLAG, but opens no alteration
// because nothing changes. IDA is declared before IDT, while Execute fetches both by name, so the
// order of the reads need not follow the declaration.
class TFD_AttrUnitCount : public TFD_Typed {
 public:
  TFD_AttrUnitCount()
      : TFD_Typed("ATTRUNITCOUNT", "Количество юнитов в атрибуте",
                  {{"IDA", kPhysNumber}, {"IDT", kPhysNumber}}, kPhysNumber) {}
  const char* ClassName() const override { return "TFD_AttrUnitCount"; }
  TValue* Execute(TContext* context, TParams* args) override {
    const std::int32_t idt = GetParamInt(args, context, "IDT");
    const std::int32_t ida = GetParamInt(args, context, "IDA");
    return NewNumberValue(FindAttr(RunningConstructor().GetDeclaration(), idt, ida).ElementCount);
  }
};

// Gives the trash functions a session reference, or stops the script with kNoDataSession when no
// session is current.
TSessionContext& RequireSession() {
  TSessionContext* session = CurrentSessionContext();
  if (!session) RaiseScriptError(kNoDataSession);
  return *session;
}

class TFD_TrashObjCount : public TFD_Typed {
 public:
  TFD_TrashObjCount()
      : TFD_Typed("OBJCOUNT", "Количество объектов в корзине", {}, kPhysNumber) {}
  const char* ClassName() const override { return "TFD_TrashObjCount"; }
  TValue* Execute(TContext*, TParams*) override {
    return NewNumberValue(RequireSession().TrashObjCount());
  }
};

class TFD_TrashRelease : public TFD_Typed {
 public:
  TFD_TrashRelease()
      : TFD_Typed("RELEASE", "Освободить Count объектов из корзины", {{"COUNT", kPhysNumber}},
                  kPhysNumber) {}
  const char* ClassName() const override { return "TFD_TrashRelease"; }
  TValue* Execute(TContext* context, TParams* args) override {
    if (ActsForOrdinaryUser(CurrentSessionContext())) RaiseScriptError(kNoRightsTrashText);
    const std::int32_t count = GetParamInt(args, context, "COUNT");
    // Zero or a negative COUNT answers 0 without going on to the session: COUNT = -2 never reaches
    // TrashRelease, which therefore receives positive numbers only.
    if (count <= 0) return NewNumberValue(0);
    return NewNumberValue(RequireSession().TrashRelease(count));
  }
};

// --- DS ------------------------------------------------------------------------------------------

template <class THook>
THook RequireHook(THook hook) {
  // The hook is taken and returned by value, so the caller invokes its own copy, whatever callable
  // type the field has.
  if (!hook) RaiseScriptError(kNoDSHooks);
  return hook;
}

// The object held under "datasource", nil when the chain holds none.
TObject* DataSourceOf(TContext* context) {
  // The cast also turns an item of another kind under this key into nil, so callers see it the
  // same way as a missing data source.
  auto* holder = dynamic_cast<TRefObjCustom*>(context->FindItem(kDataSourceKey));
  return holder ? holder->GetObject() : nullptr;
}

// The data source the first four functions need: without one they fail as on an object of the
// wrong type.
TObject* RequireDataSource(TContext* context) {
  TObject* source = DataSourceOf(context);
  if (!source) RaiseInvalidCast();
  return source;
}

class TFD_DSScriptExec : public TFD_Typed {
 public:
  TFD_DSScriptExec()
      : TFD_Typed("SCRIPTEXEC",
                  "Исполнить скрипт SCRIPT на сервере. Параметр PARAM на сервере доступен в "
                  "переменной $PARAM. Возвращает результат исполнения скрипта.",
                  {{"SCRIPT", kPhysString}, {"PARAM", kPhysAny}}, kPhysAny) {}
  // The reported name differs from the C++ class name here, so neither can be derived from the
  // other.
  const char* ClassName() const override { return "TFD_ScriptExec"; }
  TValue* Execute(TContext* context, TParams* args) override {
    auto hook = RequireHook(ScriptHooks().DSScriptExec);
    // PARAM is evaluated before SCRIPT although it is declared second, which matters when the
    // expressions have side effects. The reference keeps the value alive during the hook call and
    // releases it afterwards, also when the hook raises.
    TValueRef param(TParams::EvalParam(args, "PARAM", context));
    const std::string script = GetParamStr(args, context, "SCRIPT");
    return hook(RequireDataSource(context), script, param.Get());
  }
};

class TFD_Update : public TFD_Typed {
 public:
  TFD_Update()
      : TFD_Typed("UPDATE",
                  "Обновить данные источника данных. ALL: Boolean - обновить все источники "
                  "данных формы (по умолчанию false). Ничего не возвращает.",
                  {{"ALL", kPhysLogic}}, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_Update"; }
  TValue* Execute(TContext* context, TParams* args) override {
    auto hook = RequireHook(ScriptHooks().DSUpdate);
    // An omitted ALL counts as false. It is evaluated before the data source is looked up, so its
    // side effects happen even when that lookup fails.
    const bool all = GetParamBool(args, context, "ALL", false);
    hook(RequireDataSource(context), all);
    return nullptr;
  }
};

class TFD_Close : public TFD_Typed {
 public:
  TFD_Close() : TFD_Typed("CLOSE", "Закрывает DS вместе с формой.", {}, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_Close"; }
  TValue* Execute(TContext* context, TParams*) override {
    // RequireHook runs before its result's argument is evaluated, so an unfilled hook is reported
    // ahead of a missing data source. The hook's work is the whole effect; nil means no result.
    RequireHook(ScriptHooks().DSClose)(RequireDataSource(context));
    return nullptr;
  }
};

class TFD_Apply : public TFD_Typed {
 public:
  TFD_Apply() : TFD_Typed("APPLY", "Применить. Ничего не возвращает.", {}, kPhysUnchecked) {}
  const char* ClassName() const override { return "TFD_Apply"; }
  TValue* Execute(TContext* context, TParams*) override {
    RequireHook(ScriptHooks().DSApply)(RequireDataSource(context));
    return nullptr;
  }
};

class TFD_RepRecursLevel : public TFD_Typed {
 public:
  TFD_RepRecursLevel()
      : TFD_Typed("REPRECURSLEVEL",
                  "Возвращает уровень вложенности при печати в отчете рекурсивного списка.", {},
                  kPhysNumber) {}
  const char* ClassName() const override { return "TFD_RepRecursLevel"; }
  TValue* Execute(TContext* context, TParams*) override {
    auto hook = RequireHook(ScriptHooks().DSRepRecursLevel);
    std::int32_t level = 0;
    // Uses DataSourceOf rather than RequireDataSource: a missing source is passed to the hook as
    // nil, and the hook decides. When it returns false the level is not used and the script gets
    // the server-side error.
    if (!hook(DataSourceOf(context), level)) RaiseScriptError(kServerSideOnly);
    return NewNumberValue(level);
  }
};

}  // namespace

// Each unit registers into its own context, so the functions belong to that unit and not to the
// calling script's context.
void TFuncUnitOM::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_SocketSetFlag>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_AttrUnitCount>());
}

void TFuncUnitDBTrash::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_TrashObjCount>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_TrashRelease>());
}

void TFuncUnitDS::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_DSScriptExec>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_Update>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_Close>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_Apply>());
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_RepRecursLevel>());
}

}  // namespace kr
