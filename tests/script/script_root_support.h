// Stand-in units for the tests of the roots, the runner and the cache: the test SYSTEM unit with
// control flow and errors added, registered under the registry's names.
#pragma once

#include <atomic>
#include <memory>

#include "script/script_root.h"
#include "script_test_unit.h"

namespace kr::test {

// Counts the parses of COUNTED calls.
inline std::atomic<int> CountedParses{0};

class TCountedDecl : public TTestDecl {
 public:
  TCountedDecl() : TTestDecl("COUNTED", {"A"}, Any(), {}, nullptr) {}
  void CallCompiled(TContext*, TParams*) override { ++CountedParses; }
  TValue* Execute(TContext* context, TParams* args) override {
    return TParams::EvalParam(args, "A", context);
  }
};

inline TValue* ExecReturn(TContext* context, TParams* args) {
  throw EScriptReturn(TParams::EvalParam(args, "VAL", context));
}
inline TValue* ExecBreak(TContext*, TParams*) { throw EScriptBreak(); }
inline TValue* ExecContinue(TContext*, TParams*) { throw EScriptContinue(); }
// An EScript at the position given (0: at the call).
inline TValue* ExecErrAt(TContext* context, TParams* args) {
  RaiseScriptErrorAt("boom", TFunctionDecl::GetParamInt(args, context, "POS"));
}

class TFlowSystemUnit : public TTestSystemUnit {
 public:
  void RegisterFunctions() override {
    TTestSystemUnit::RegisterFunctions();
    auto add = [this](std::string_view name, std::initializer_list<std::string_view> params,
                      TExecute execute) {
      RegisterScriptFunction(OwnContext(),
                             std::make_unique<TTestDecl>(name, params, Any(),
                                                         std::map<std::string, TValuePhys>{}, execute));
    };
    add("RET", {"VAL"}, ExecReturn);
    add("BRK", {}, ExecBreak);
    add("CONT", {}, ExecContinue);
    add("ERRAT", {"POS"}, ExecErrAt);
    RegisterScriptFunction(OwnContext(), std::make_unique<TCountedDecl>());
  }
};

// Until the real units are built, SYSTEM and STR of the roots are these stand-ins.
inline void RegisterStandInUnits() {
  RegisterFuncUnit("SYSTEM", [] { return std::make_unique<TFlowSystemUnit>(); });
  RegisterFuncUnit("STR", [] { return std::make_unique<TTestStrUnit>(); });
}

// Runs a script value in a fresh child of the root; the result as its info text.
inline std::string RunInChild(TContext* root, TValue* script, std::string_view text) {
  auto run = TContext::CreateChild(root);
  TValueRef result(RunScriptFunction(run.get(), script, text));
  return ValueInfoText(result.Get());
}

}  // namespace kr::test
