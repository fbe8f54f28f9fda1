// Functions of the SYSTEM unit that let scripts grow beyond one text: NEWFUNC defines a function
// in the script language (FUNC), __USE attaches function units (USE), USEFILEUNIT loads a script
// file of the file store as a unit, SCRIPTEXEC runs another script text. Each acts while the
// script is parsed (so what it defines is visible to the rest of the text) and again when it runs.
//
// User functions are called by name: a parameter is a declaration in the call's context that
// evaluates the caller's argument expression anew, in the caller's context, at each use. A call's
// context has the definition context as its parent (scoping by definition, not by caller).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/core/script_units.h"

namespace kr {

// How nested script texts (script-file units, SCRIPTEXEC) are run, and the global root the
// script-file units start from: a part of the engine services record (platform/
// engine_services.h) that only tests fill; empty members: RunScriptFunction and
// RootScriptContext.
struct TNestedScriptHooks {
  // Runs a parsed script in the context: a new reference or nil; the text is for error logging.
  TValue* (*Run)(TContext* context, TValue* script, std::string_view text) = nullptr;
  TContext* (*Root)() = nullptr;
};
// Runs a parsed script: RETURN gives the result, BREAK and CONTINUE end it with nil.
TValue* RunNestedScript(TContext* context, TValue* script, std::string_view text);

// A function defined by a script.
class TFunctionMacroDecl : public TFunctionDecl {
 public:
  const char* ClassName() const override { return "TFunctionMacroDecl"; }
  TValue* Execute(TContext* context, TParams* args) override;
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { SetPhysAny(phys); }
  void GetParamType(TContext*, std::string_view, TValuePhys& phys) override { SetPhysAny(phys); }
  // Takes over the reference: the list of statements (nil for none).
  void SetBody(TValue* body) { FBody.Reset(body); }
  // Keeps the parameters' keys ("funcs/" + NAME) for the calls; after Declare.
  void PrepareParamKeys();

 private:
  TValueRef FBody;
  std::vector<TNameKey> FParamKeys;
  // No parameter's name is qualified (holds "::"): the operations of the body resolve alike
  // from every call's context.
  bool FParamsPlain = false;
};

// One parameter inside a call of a user function: the caller's argument expression (borrowed
// from the call, nil when none was passed), evaluated in the caller's context (RegContext).
class TFunctionParam : public TFunctionDecl {
 public:
  TFunctionParam(std::string_view name, TValue* argument) : FArgument(argument) {
    Declare(name, "", {});
    Pure = true;  // the argument's own calls count for themselves
  }
  const char* ClassName() const override { return "TFunctionParam"; }
  // An argument made of pure calls and constants is evaluated once and its value kept while
  // the function names stay (ScriptNameEpoch): each use would give the same value. Any other
  // argument is evaluated anew at each use.
  TValue* Execute(TContext* context, TParams* args) override;
  // A kept number is read in place.
  bool ExecuteNumber(TContext* context, TParams* args, long double& number,
                     TValueRef& value) override;
  void GetResultType(TContext* context, TParams* args, TValuePhys& phys) override;

 private:
  TValue* FArgument;
  TValueRef FKept;
  std::uint64_t FKeptEpoch = 0;
  bool FHasKept = false;
};

class TFD_NewFunc : public TFunctionDecl {
 public:
  TFD_NewFunc();
  const char* ClassName() const override { return "TFD_NewFunc"; }
  TValue* Execute(TContext* context, TParams* args) override;
  void GetParamType(TContext* context, std::string_view param, TValuePhys& phys) override;
  std::unique_ptr<TContext> CreateContext(TContext* parent) override;
  void ParamCompiled(TContext* context, TParams* args, std::string_view param) override;
  void CallCompiled(TContext* context, TParams* args) override;

 private:
  // Defines the function in the context; with placeholders also registers each parameter there
  // (so the body being parsed can use it).
  static void Define(TContext* context, TParams* args, bool placeholders);
};

class TFD_Use : public TFunctionDecl {
 public:
  TFD_Use();
  const char* ClassName() const override { return "TFD_Use"; }
  TValue* Execute(TContext* context, TParams* args) override;
  void GetParamType(TContext* context, std::string_view param, TValuePhys& phys) override;
  void CallCompiled(TContext* context, TParams* args) override;
};

class TFD_UseFileUnit : public TFunctionDecl {
 public:
  TFD_UseFileUnit();
  const char* ClassName() const override { return "TFD_UseFileUnit"; }
  TValue* Execute(TContext* context, TParams* args) override;
  void GetParamType(TContext* context, std::string_view param, TValuePhys& phys) override;
  void CallCompiled(TContext* context, TParams* args) override;
};

class TFD_ScriptExec : public TFunctionDecl {
 public:
  TFD_ScriptExec();
  const char* ClassName() const override { return "TFD_ScriptExec"; }
  TValue* Execute(TContext* context, TParams* args) override;
  void GetResultType(TContext* context, TParams* args, TValuePhys& phys) override;
  void GetParamType(TContext* context, std::string_view param, TValuePhys& phys) override;
};

// A function unit made from a script file: its context is a child of the base context in which
// the file's text ran, so its functions and top-level variables live there.
class TScriptUnit : public TFuncUnitCustom {
 public:
  TScriptUnit(TContext* baseContext, std::string text, std::string fileName)
      : TFuncUnitCustom(std::move(fileName)), FText(std::move(text)), FBase(baseContext) {}
  void RegisterFunctions() override;

 private:
  std::string FText;
  TContext* FBase;  // not owned
};

}  // namespace kr
