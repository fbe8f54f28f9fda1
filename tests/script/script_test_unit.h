// A small stand-in for the SYSTEM unit, enough to parse every construct and run a few trees: the
// operators and constructs with typed parameters, BLOCK, VAR, VARSET, a USE that attaches units
// of the root's manager, a NEWFUNC that defines functions while parsing, F(A, B), FAIL and CALLS.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_values.h"
#include "script/core/script_context.h"
#include "script/parser/script_parser.h"
#include "script/core/script_units.h"

namespace kr::test {

using TExecute = TValue* (*)(TContext*, TParams*);

// A declaration driven by its constructor arguments: one fixed result type, a map of parameter
// types and a plain function pointer. Units can thus add a function with one line, and a subclass
// is needed only for work done while parsing.
class TTestDecl : public TFunctionDecl {
 public:
  TTestDecl(std::string_view name, std::initializer_list<std::string_view> params,
            TValuePhys result, std::map<std::string, TValuePhys> types, TExecute execute)
      : TFunctionDecl(name, "", params),
        FResult(std::move(result)),
        FTypes(std::move(types)),
        FExecute(execute) {}

  // With no function pointer the call still parses and has its types, but running it gives null.
  TValue* Execute(TContext* context, TParams* args) override {
    return FExecute ? FExecute(context, args) : nullptr;
  }
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { phys = FResult; }
  // The map needs only the parameters with a special type. For __IF it holds LOGIC alone, so TRUE
  // and FALSE come back as {7, ""}, the same pair as Any().
  void GetParamType(TContext*, std::string_view param, TValuePhys& phys) override {
    auto it = FTypes.find(std::string(param));
    phys = it == FTypes.end() ? TValuePhys{7, ""} : it->second;
  }

 private:
  TValuePhys FResult;
  std::map<std::string, TValuePhys> FTypes;
  TExecute FExecute;
};

inline TValuePhys Logic() { return {1, "TAtomLogic"}; }
inline TValuePhys Number() { return {1, "TAtomFloat"}; }
inline TValuePhys Any() { return {7, ""}; }
inline TValuePhys Unchecked() { return {0, ""}; }

inline TValue* NewNumber(long double x) { return new TValueAtom(TAtomFloat::CreateNum(x)); }

// Evaluates the statements in order in the caller's context and keeps only the last result. For
// "$x := 2; $x + 3" the 2 from the assignment is dropped when ADD's 5 replaces it. A null item
// also replaces the result, so a null last item makes the block null, as does a LIST that is not a
// simple list.
inline TValue* ExecBlock(TContext* context, TParams* args) {
  TValueRef list(TParams::EvalParam(args, "LIST", context));
  auto* items = dynamic_cast<TValueListSimple*>(list.Get());
  TValueRef last;
  if (items)
    for (TValue* item : items->Items()) last = TValueRef(item ? item->Evaluate(context) : nullptr);
  return last.Detach();
}

inline TValue* ExecAdd(TContext* context, TParams* args) {
  return NewNumber(TFunctionDecl::GetParamNum(args, context, "A") +
                   TFunctionDecl::GetParamNum(args, context, "B"));
}

// The extra reference is for the caller, who releases the result; the variable keeps its own.
// Names are upper-cased here and in ExecVarSet, so both must change together or $x would no longer
// be found.
inline TValue* ExecVar(TContext* context, TParams* args) {
  return TValue::AddRef(
      GetScriptVar(context, ScriptUpperCase(TFunctionDecl::GetParamStr(args, context, "NAME"))));
}

// One evaluated value ends up with two owners: the added reference goes to the variable, the
// detached one to the caller. This lets an assignment serve as an expression or as the last
// statement of a block.
inline TValue* ExecVarSet(TContext* context, TParams* args) {
  TValueRef value(TParams::EvalParam(args, "VALUE", context));
  SetScriptVar(context, ScriptUpperCase(TFunctionDecl::GetParamStr(args, context, "NAME")),
               TValue::AddRef(value.Get()), false);
  return value.Detach();
}

// Arguments are evaluated by name on request, so only the chosen branch runs and the other has no
// side effects.
inline TValue* ExecIf(TContext* context, TParams* args) {
  const bool logic = TFunctionDecl::GetParamBool(args, context, "LOGIC", false);
  return TParams::EvalParam(args, logic ? "TRUE" : "FALSE", context);
}

// Throws a plain Exception, not an EScript, so that tests can see how a call turns a foreign error
// into a script error.
inline TValue* ExecFail(TContext*, TParams*) { throw Exception("plain failure"); }

// A user function defined by the test NEWFUNC: runs its body in a child context with the
// arguments as local variables.
class TTestUserFunc : public TFunctionDecl {
 public:
  // The body may be null: NEWFUNC first declares a function by its name and parameters alone.
  TTestUserFunc(std::string_view name, const std::vector<std::string>& params, TValue* body)
      : FBody(body) {
    Declare(name, "", params);
  }
  TValue* Execute(TContext* context, TParams* args) override {
    auto local = TContext::CreateChild(context);
    // Arguments are evaluated in the caller's context but stored in the child. A parameter named
    // like a caller's variable therefore neither overwrites it nor hides it while the remaining
    // arguments are evaluated.
    if (ParamNames())
      for (const std::string& param : *ParamNames())
        SetScriptVar(local.get(), param, TParams::EvalParam(args, param, context), true);
    // Hands the stored BLOCK call's arguments straight to ExecBlock, so the statements run in the
    // child context and see the parameters.
    return FBody ? ExecBlock(local.get(), &Body()->Args) : nullptr;
  }
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { SetPhysAny(phys); }
  void SetBody(TValue* body) { FBody.Reset(body); }

 private:
  // The unchecked cast holds only while every body given to this class is a TValueFunction, as the
  // one built in TTestNewFunc::Make is.
  TValueFunction* Body() const { return static_cast<TValueFunction*>(FBody.Get()); }
  TValueRef FBody;  // a BLOCK call over the statements
};

// Registers the function in two steps during parsing: a bare declaration once PARAMLIST is known,
// then one with its body when the whole call is compiled.
class TTestNewFunc : public TTestDecl {
 public:
  TTestNewFunc() : TTestDecl("NEWFUNC", {"NAME", "PARAMLIST", "FUNCLIST"}, Any(), {}, nullptr) {}
  std::unique_ptr<TContext> CreateContext(TContext* parent) override {
    return TContext::CreateChild(parent);
  }
  void ParamCompiled(TContext* context, TParams* args, std::string_view param) override {
    // Registering before FUNCLIST is compiled makes the name known early, so the body can call its
    // own function. FUNCLIST is not among the arguments yet, so Make leaves the body null.
    if (param == "PARAMLIST") RegisterScriptFunction(context, Make(context, args));
  }
  void CallCompiled(TContext* context, TParams* args) override {
    RegisterScriptFunction(context, Make(context, args));
  }

 private:
  // Serves both steps. Only PARAMLIST is evaluated, to get the names as texts; FUNCLIST is taken
  // as an unevaluated tree, since its statements must run at each call and not at the definition.
  static std::unique_ptr<TFunctionDecl> Make(TContext* context, TParams* args) {
    std::vector<std::string> params;
    TValueRef list(TParams::EvalParam(args, "PARAMLIST", context));
    if (auto* items = dynamic_cast<TValueListSimple*>(list.Get()))
      for (TValue* item : items->Items()) params.push_back(ValueText(item));
    auto func = std::make_unique<TTestUserFunc>(
        TFunctionDecl::GetParamStr(args, context, "NAME"), params, nullptr);
    if (TValue* body = TParams::FindParam(args, "FUNCLIST")) {
      auto* block = new TValueFunction("SYSTEM::BLOCK");
      // The parsed call keeps its reference to the statements, and the block needs one of its own
      // because the function may outlive that call.
      block->Args.SetParam("LIST", TValue::AddRef(body));
      func->SetBody(block);
    }
    return func;
  }
};

class TTestUse : public TTestDecl {
 public:
  TTestUse() : TTestDecl("__USE", {"LIST"}, Any(), {}, nullptr) {}
  // Attaching happens at compile time so that the text after USE can already name the unit's
  // functions. Running the call does nothing more, as no execute function is given.
  void CallCompiled(TContext* context, TParams* args) override {
    TValueRef list(TParams::EvalParam(args, "LIST", context));
    auto* items = dynamic_cast<TValueListSimple*>(list.Get());
    if (!items) return;  // a direct call without a list of names
    for (TValue* item : items->Items()) {
      TFuncUnitMan* manager = GetUnitManager(context);
      TFuncUnitCustom* unit = manager ? manager->FindUnit(ValueText(item)) : nullptr;
      // A context without a manager and an unknown name end in the same error. Units named earlier
      // in the list are attached by then and stay so.
      if (!unit) RaiseErrorFmt("Не найден модуль \"%s\"", {ValueText(item)});
      context->AddParent(unit->GetContext());
    }
  }
};

class TTestSystemUnit : public TFuncUnitCustom {
 public:
  TTestSystemUnit() : TFuncUnitCustom("SYSTEM") {}
  // Entries without an execute function are there for parsing and type checks only. Of the
  // arithmetic, ADD alone computes: "2 * 3" parses, but MUL gives null when run.
  void RegisterFunctions() override {
    TContext* c = OwnContext();
    auto add = [c](std::string_view name, std::initializer_list<std::string_view> params,
                   TValuePhys result, std::map<std::string, TValuePhys> types,
                   TExecute execute = nullptr) {
      RegisterScriptFunction(c, std::make_unique<TTestDecl>(name, params, result, types, execute));
    };
    for (const char* name : {"AND", "OR"})
      add(name, {"A", "B"}, Logic(), {{"A", Logic()}, {"B", Logic()}});
    for (const char* name : {"EQUAL", "NOTEQUAL", "LESSEQUAL", "LESS", "MOREEQUAL", "MORE"})
      add(name, {"A", "B"}, Logic(), {});
    add("ADD", {"A", "B"}, Number(), {}, ExecAdd);
    for (const char* name : {"SUB", "MUL", "DIV"}) add(name, {"A", "B"}, Number(), {});
    add("NOT", {"VAL"}, Logic(), {{"VAL", Logic()}});
    add("NEG", {"VAL"}, Number(), {});
    add("BLOCK", {"LIST"}, Any(), {}, ExecBlock);
    add("VAR", {"NAME"}, Any(), {}, ExecVar);
    add("VARSET", {"NAME", "VALUE"}, Any(), {}, ExecVarSet);
    add("__IF", {"LOGIC", "TRUE", "FALSE"}, Any(), {{"LOGIC", Logic()}}, ExecIf);
    add("__FOREACH", {"LIST", "FUNC"}, Any(), {{"LIST", {2, ""}}});
    add("__WHILE", {"COND", "FUNC"}, Any(), {{"COND", Logic()}});
    add("BREAK", {}, Unchecked(), {});
    add("F", {"A", "B"}, Any(), {});
    add("FAIL", {}, Any(), {}, ExecFail);
    // These two need classes of their own because they act from the compile hooks, which a
    // TTestDecl entry in the table above cannot do.
    RegisterScriptFunction(c, std::make_unique<TTestUse>());
    RegisterScriptFunction(c, std::make_unique<TTestNewFunc>());
  }
};

// Its single function has no execute part; the unit is there to be found by name and attached.
class TTestStrUnit : public TFuncUnitCustom {
 public:
  TTestStrUnit() : TFuncUnitCustom("STR") {}
  void RegisterFunctions() override {
    RegisterScriptFunction(OwnContext(),
                           std::make_unique<TTestDecl>("UPPER", std::initializer_list<std::string_view>{"S"},
                                                       Any(), std::map<std::string, TValuePhys>{}, nullptr));
  }
};

// A root with the test units: SYSTEM is a parent, STR is reached through USE.
struct TTestRoot {
  // SYSTEM must be added before FindUnit asks for it, since the result is used without a null
  // check. STR is only added to the manager, so its names stay out of reach until a script
  // attaches it.
  TTestRoot() {
    auto* manager = new TFuncUnitMan();
    manager->SetLocking(true);
    manager->AddUnit(std::make_unique<TTestSystemUnit>());
    manager->AddUnit(std::make_unique<TTestStrUnit>());
    SetUnitManager(&Root, manager, true);
    Root.AddParent(manager->FindUnit("SYSTEM")->GetContext());
  }
  TContext Root;
};

}  // namespace kr::test
