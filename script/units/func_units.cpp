/*
 * Lets scripts define functions, link in units and run other script texts. Much of it runs twice:
 * the parser calls ParamCompiled and CallCompiled, so that the text that follows can use the new
 * names, and Execute does the same work again when the tree runs. This is needed because ParseIn
 * compiles in a temporary context that is dropped afterwards. A call of a defined function gets a
 * context of its own, filled with TFunctionParam objects that evaluate their arguments in the
 * caller's context when the body reads them. Units are linked by adding their context as a further
 * parent.
 */
#include "script/units/func_units.h"

#include "foundation/cells/cell.h"
#include "platform/engine_services.h"
#include "script/core/script_call_guard.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

const TValuePhys kString{1, "TAtomString"};

// A runner set in TNestedScriptHooks takes precedence over RunScriptFunction. Both get the source
// text along with the tree.
TValue* RunScript(TContext* context, TValue* script, std::string_view text) {
  auto* run = plat::ServicePart<TNestedScriptHooks>().Run;
  return run ? run(context, script, text) : RunScriptFunction(context, script, text);
}

TContext* GlobalRootContext() {
  auto* root = plat::ServicePart<TNestedScriptHooks>().Root;
  return root ? root() : RootScriptContext();
}

// What gets defined in the temporary child during parsing goes away with it, so context itself
// gains no names from a parse. The tree is returned and has to stand without that child.
TValue* ParseIn(TContext* context, std::string_view text) {
  std::unique_ptr<TContext> temporary = TContext::CreateChild(context);
  TFunctionParser parser;
  return parser.Parse(temporary.get(), text);
}

// The parameter of a running call with its holder, made in one piece on every call. Only the
// call's own context holds it, and the parser never replaces an item of that context, so it is
// held alone (the placeholders the parser reads while it parses a body are shared holders).
class TCallParamHolder : public TRefObjCustom {
 public:
  // Param.RegContext is where the argument is evaluated, so it must be the caller and not the
  // call's own context. With F(X) called for a parameter also named X, the callee's context would
  // find the new parameter instead of the caller's X.
  TCallParamHolder(const std::string& name, TValue* argument, TContext* caller)
      : Param(name, argument) {
    Param.RegContext = caller;
  }
  TObject* GetObject() override { return &Param; }
  // The holder keeps its parameter.
  void SetObject(TObject*) override { throw EScript(kScriptInternalError); }

  TFunctionParam Param;
};

// Stores a parameter in the context under its bare name only: a parameter must not take over a
// unit-qualified name (a parameter ADD would otherwise replace SYSTEM::ADD, and so "+", in the
// body). The argument is evaluated in caller.
void StoreParam(TContext* context, const std::string& name, const TNameKey& key,
                TValue* argument, TContext* caller, bool fresh) {
  // Fresh means a running call, which needs one allocation for holder and parameter together.
  // Otherwise it is a placeholder for the parser, wrapped in a shared holder.
  if (fresh) {
    auto holder = std::make_unique<TCallParamHolder>(name, argument, caller);
    // The pointer is taken before the holder is moved away; afterwards holder is empty.
    TFunctionDecl* decl = &holder->Param;
    context->SetFunctionItem(key.Ref(), std::move(holder), decl, true);
    return;
  }
  auto param = std::make_unique<TFunctionParam>(name, argument);
  param->RegContext = caller;
  TFunctionDecl* decl = param.get();
  context->SetFunctionItem(key.Ref(), std::make_unique<TSharedObj>(param.release()), decl, false);
}

void StoreParam(TContext* context, const std::string& name, TValue* argument, TContext* caller,
                bool fresh) {
  StoreParam(context, name, TNameKey("funcs/" + name), argument, caller, fresh);
}

}  // namespace

// Runs a parsed tree to its end. RETURN travels as an exception and its value becomes the result;
// BREAK or CONTINUE outside a loop ends the script with null, as does a null tree. Other
// exceptions pass through to the caller.
TValue* RunNestedScript(TContext* context, TValue* script, std::string_view) {
  try {
    return script ? script->Evaluate(context) : nullptr;
  } catch (EScriptReturn& e) {
    return e.TakeValue();
  } catch (EScriptBreak&) {
    return nullptr;
  } catch (EScriptContinue&) {
    return nullptr;
  }
}

// --- user functions ------------------------------------------------------------------------------

TValue* TFunctionMacroDecl::Execute(TContext* context, TParams* args) {
  // The parent is the context the function was registered in, not the caller's, so the body sees
  // the names around its definition. The caller's context is used just for the arguments.
  TContext callContext(RegContext);
  TContext* call = &callContext;
  if (const std::vector<std::string>* params = ParamNames()) {
    call->HoldFewItems();
    // The prepared keys are used when there is one for each name; otherwise the key is built anew
    // for every parameter.
    const bool keys = FParamKeys.size() == params->size();
    for (std::size_t i = 0; i < params->size(); ++i) {
      const std::string& name = (*params)[i];
      // A null argument is stored as well: the name then still belongs to the parameter, and
      // reading it gives null.
      TValue* argument = TParams::FindParam(args, name);
      if (keys)
        StoreParam(call, name, FParamKeys[i], argument, context, true);
      else
        StoreParam(call, name, argument, context, true);
    }
  }
  TValue* bodyValue = FBody.Get();
  // A function without a body does nothing and gives null. Define registers such a declaration
  // while the parser has read just the parameter list.
  if (!bodyValue || bodyValue->Kind() != TValue::TKind::List) return nullptr;
  auto* body = static_cast<TValueListCustom*>(bodyValue);
  try {
    TValueRef last;
    if (const std::vector<TValue*>* fixed = body->FixedItems())
      return EvaluateFunctionBody(this, FParamsPlain, *fixed, call);
    for (int i = 0; i < body->Count(); ++i) {
      TValueRef statement(body->GetItem(i));
      // The last statement gives the result. A null item is skipped and leaves last as it was, but
      // a statement that evaluates to null replaces it with null.
      if (statement) last = TValueRef(statement->Evaluate(call));
    }
    return last.Detach();
  } catch (EScriptReturn& e) {
    return e.TakeValue();
  } catch (EScriptBreak&) {
    // A BREAK that no loop in the body took ends this function with null. It must not travel on,
    // or it would end a loop of the caller.
    return nullptr;
  } catch (EScriptContinue&) {
    return nullptr;
  }
}

// Reads the declared names, so it has to run after Declare. Parameters X and Y give the keys
// "funcs/X" and "funcs/Y", in the same order, since Execute pairs them by index. One name with a
// colon is enough to clear FParamsPlain, which is passed on to EvaluateFunctionBody.
void TFunctionMacroDecl::PrepareParamKeys() {
  FParamKeys.clear();
  FParamsPlain = true;
  if (const std::vector<std::string>* params = ParamNames()) {
    for (const std::string& name : *params) {
      FParamKeys.emplace_back("funcs/" + name);
      if (name.find(':') != std::string::npos) FParamsPlain = false;
    }
  }
}

// An argument is evaluated when the body reads it, not when the call is made. One that is not a
// call is evaluated at every read; the result of a call is kept for later reads if repeating it
// could not matter.
TValue* TFunctionParam::Execute(TContext*, TParams*) {
  if (!FArgument) return nullptr;
  if (FArgument->Kind() != TValue::TKind::Call) return FArgument->Evaluate(RegContext);
  const std::uint64_t epoch = ScriptNameEpoch();
  // FHasKept, not the value, tells whether a result is kept, so null counts as one too. A kept
  // result is good for one name epoch only.
  if (FHasKept && FKeptEpoch == epoch) return TValue::AddRef(FKept.Get());
  const std::uint64_t impure = TScriptPurity::ImpureCalls;
  TValueRef value(FArgument->Evaluate(RegContext));
  // Both counters must stand still during the evaluation. If ImpureCalls goes from 7 to 8, or the
  // epoch from 3 to 4, nothing is kept and the next read evaluates the argument again.
  if (TScriptPurity::ImpureCalls == impure && ScriptNameEpoch() == epoch) {
    FKept.Reset(TValue::AddRef(value.Get()));
    FKeptEpoch = epoch;
    FHasKept = true;
  }
  return value.Detach();
}

// Shortcut for a kept result that is an exact number: it goes out through number and value is left
// empty. In every other case the base class does the work.
bool TFunctionParam::ExecuteNumber(TContext* context, TParams* args, long double& number,
                                   TValueRef& value) {
  if (FHasKept && FKeptEpoch == ScriptNameEpoch() && ExactNumberOf(FKept.Get(), number)) {
    value.Reset();
    return true;
  }
  return TFunctionDecl::ExecuteNumber(context, args, number, value);
}

// The type is that of the argument, asked for in the caller's context. A placeholder has no
// argument, so while a body is compiled its parameters may be of any type.
void TFunctionParam::GetResultType(TContext*, TParams*, TValuePhys& phys) {
  if (FArgument)
    FArgument->GetPhys(RegContext, phys);
  else
    SetPhysAny(phys);
}

TFD_NewFunc::TFD_NewFunc() {
  Declare("NEWFUNC",
          "Определение новой функции. Расширенный синтаксис: FUNC <NAME>(<PARAM>,...) <BODY> .",
          {"NAME", "PARAMLIST", "FUNCLIST"});
}

void TFD_NewFunc::GetParamType(TContext*, std::string_view param, TValuePhys& phys) {
  if (param == "NAME")
    phys = kString;
  else if (param == "PARAMLIST")
    SetPhys(phys, 2, "TAtomString");
  else if (param == "FUNCLIST")
    SetPhys(phys, 2, "");
  else
    SetPhysUnchecked(phys);
}

// Builds the declaration from the arguments of NEWFUNC and registers it in context. With
// placeholders set it also stores each parameter with a null argument, so that the parser knows
// the names when it reaches the body. Function and parameter names are put in upper case.
void TFD_NewFunc::Define(TContext* context, TParams* args, bool placeholders) {
  auto decl = std::make_unique<TFunctionMacroDecl>();
  const std::string name = ScriptUpperCase(GetParamStr(args, context, "NAME"));
  TValueRef list(TParams::EvalParam(args, "PARAMLIST", context));
  auto* items = dynamic_cast<TValueListCustom*>(list.Get());
  if (!items) RaiseError("Ожидался список параметров функции");
  std::vector<std::string> params;
  for (int i = 0; i < items->Count(); ++i) {
    TValueRef item(items->GetItem(i));
    if (!item) continue;
    TValueRef text(item->Evaluate(context));
    params.push_back(ScriptUpperCase(ValueText(text.Get())));
    if (placeholders) StoreParam(context, params.back(), nullptr, context, false);
  }
  // The body is taken as an unevaluated expression, unlike NAME and PARAMLIST. The declaration
  // takes a reference of its own to it further down, because it is kept beyond this call.
  TValue* body = TParams::FindParam(args, "FUNCLIST");
  if (body && !dynamic_cast<TValueListCustom*>(body)) RaiseError("Ожидался список операторов функции");
  decl->Declare(name, "", params);
  decl->PrepareParamKeys();
  decl->SetBody(TValue::AddRef(body));
  RegisterScriptFunction(context, std::move(decl));
}

TValue* TFD_NewFunc::Execute(TContext* context, TParams* args) {
  Define(context, args, false);
  return nullptr;
}

std::unique_ptr<TContext> TFD_NewFunc::CreateContext(TContext* parent) {
  return TContext::CreateChild(parent);
}

// The parameter list comes before the body in the declared order, so the function is registered
// here without one. Inside the body, its parameters and a call to itself can then be resolved.
void TFD_NewFunc::ParamCompiled(TContext* context, TParams* args, std::string_view param) {
  if (param == "PARAMLIST") Define(context, args, true);
}

// Now the body is there too, and this registers the whole function for the text that follows.
void TFD_NewFunc::CallCompiled(TContext* context, TParams* args) { Define(context, args, false); }

// --- units -----------------------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseNoManager() { RaiseError("В контексте не найден менеджер модулей"); }

}  // namespace

TFD_Use::TFD_Use() {
  Declare("__USE",
          "Использование списка LIST программных модулей. Расширенный синтаксис: USE "
          "<UNITNAME>[,... ] .",
          {"LIST"});
}

void TFD_Use::GetParamType(TContext*, std::string_view param, TValuePhys& phys) {
  if (param == "LIST")
    phys = kString;
  else
    SetPhysUnchecked(phys);
}

// A null list links nothing. Units are added one at a time, so if the second of two names is
// unknown, the first is already a parent when the error is raised.
TValue* TFD_Use::Execute(TContext* context, TParams* args) {
  TValueRef list(TParams::EvalParam(args, "LIST", context));
  if (!list) return nullptr;
  TFuncUnitMan* manager = GetUnitManager(context);
  if (!manager) RaiseNoManager();
  auto* items = dynamic_cast<TValueListCustom*>(list.Get());
  if (!items) RaiseError("Ожидался список модулей");
  for (int i = 0; i < items->Count(); ++i) {
    TValueRef item(items->GetItem(i));
    TValueRef text(item ? item->Evaluate(context) : nullptr);
    const std::string name = ValueText(text.Get());
    TFuncUnitCustom* unit = manager->FindUnit(name);
    if (!unit) RaiseErrorFmt("Не найден модуль \"%s\"", {name});
    context->AddParent(unit->GetContext());
  }
  return nullptr;
}

// Linking during the parse makes the unit's functions known to the rest of the text. The reference
// releases whatever Execute returns.
void TFD_Use::CallCompiled(TContext* context, TParams* args) {
  TValueRef result(Execute(context, args));
}

TFD_UseFileUnit::TFD_UseFileUnit() {
  Declare("USEFILEUNIT", "Подключить модуль из файла FileName.", {"FILENAME"});
}

void TFD_UseFileUnit::GetParamType(TContext*, std::string_view param, TValuePhys& phys) {
  if (param == "FILENAME")
    phys = kString;
  else
    SetPhysUnchecked(phys);
}

// Looks for the unit in the local manager, then in the global one, and reads the file only when
// neither has it. A unit made here goes into the local manager, so the next request for the same
// name finds it there.
TValue* TFD_UseFileUnit::Execute(TContext* context, TParams* args) {
  const std::string fileName = GetParamStr(args, context, "FILENAME");
  auto* local = dynamic_cast<TFuncUnitMan*>(context->FindItem("localunitman"));
  TFuncUnitCustom* unit = local ? local->FindUnit(fileName) : nullptr;
  if (!unit) {
    TFuncUnitMan* global = GetUnitManager(context);
    if (!global) RaiseNoManager();
    unit = global->FindUnit(fileName);
  }
  if (!unit) {
    if (!local) {
      local = new TFuncUnitMan();
      context->SetItem("localunitman", local, true);
    }
    TVFSCustom* store = GetFileStore(context);
    if (!store->FileExists(fileName))
      RaiseErrorFmt("UseFileUnit: Не найден файл \"%s\"", {fileName});
    TContext* base = nullptr;
    // The new unit is built on the first parent of the start context, not on the start context
    // itself, so it does not see what the running script has defined there. Without a "ctxstart"
    // item the global root serves as the base.
    if (auto* start = dynamic_cast<TRefObjCustom*>(context->FindItem("ctxstart"))) {
      auto* startContext = dynamic_cast<TContext*>(GetHeldObject(start));
      if (!startContext || startContext->ParentCount() == 0)
        RaiseError("StartCtx.MasterCount = 0");
      base = startContext->GetParent(0);
    } else {
      base = GlobalRootContext();
    }
    TCellHolder cell(store->ReadFile(fileName));
    auto made = std::make_unique<TScriptUnit>(base, CellToString(cell.get()), fileName);
    // Taken before made is moved into the manager, since made is empty afterwards.
    unit = made.get();
    local->AddUnit(std::move(made));
  }
  context->AddParent(unit->GetContext());
  return nullptr;
}

void TFD_UseFileUnit::CallCompiled(TContext* context, TParams* args) {
  TValueRef result(Execute(context, args));
}

void TScriptUnit::RegisterFunctions() {
  if (!GlobalRootContext()) throw EScript("Необходимо проинициализировать корневой контекст");
  // Parsing comes before the context is replaced, so a syntax error leaves the unit's context as
  // it was.
  TValueRef tree(ParseIn(FBase, FText));
  // The statements run directly in the unit's context, so what they define stays there.
  TValueRef lite;
  if (auto* block = dynamic_cast<TValueFunction*>(tree.Get())) {
    auto* call = new TValueFunction("SYSTEM::LITEBLOCK");
    // The reference takes the new node at once, so it is released if a later step raises.
    // Arguments and text positions are carried over from the parsed block.
    lite = TValueRef(call);
    call->Args.Assign(block->Args);
    call->StartPos = block->StartPos;
    call->EndPos = block->EndPos;
  } else {
    lite = std::move(tree);
  }
  std::unique_ptr<TContext> own = TContext::CreateChild(FBase);
  TContext* context = own.get();
  // The context is installed before the statements run, and the plain pointer was taken first
  // because own is empty after the move. If a statement raises, the half-filled context is removed
  // again and the error goes on.
  ReplaceContext(std::move(own));
  try {
    TValueRef result(RunScript(context, lite.Get(), FText));
  } catch (...) {
    ReplaceContext(nullptr);
    throw;
  }
}

// --- nested scripts --------------------------------------------------------------------------------

TFD_ScriptExec::TFD_ScriptExec() {
  Declare("SCRIPTEXEC",
          "Исполнить скрипт SCRIPT в текушем контексте исполнения. Передаваемый параметр PARAM "
          "доступен в скрипте из переменной $PARAM. Возвращает результат исполнения скрипта.",
          {"SCRIPT", "PARAM"});
}

// The script text is known only when the call runs, so nothing can be said about its result type
// in advance.
void TFD_ScriptExec::GetResultType(TContext*, TParams*, TValuePhys& phys) { SetPhysAny(phys); }

void TFD_ScriptExec::GetParamType(TContext*, std::string_view param, TValuePhys& phys) {
  if (param == "SCRIPT" || param == "PARAM")
    phys = kString;
  else
    SetPhysUnchecked(phys);
}

// The text is parsed in one child context and run in another, so it sees the names of the caller
// while its own definitions end with the run. PARAM is set in the second child only, after
// parsing. The tree is declared before run and therefore outlives it.
TValue* TFD_ScriptExec::Execute(TContext* context, TParams* args) {
  const std::string text = GetParamStr(args, context, "SCRIPT");
  TValueRef tree(ParseIn(context, text));
  std::unique_ptr<TContext> run = TContext::CreateChild(context);
  // The expression as it stands: $PARAM evaluates it anew where it is read.
  SetScriptVar(run.get(), "PARAM", TValue::AddRef(TParams::FindParam(args, "PARAM")), true);
  return RunScript(run.get(), tree.Get(), text);
}

}  // namespace kr
