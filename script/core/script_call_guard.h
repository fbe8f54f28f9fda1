// The frame of every function call a script makes, whether the evaluator runs the operation
// itself or goes through the declaration: the budget's step, the nesting bound, the purity count,
// and errors placed at the call. Included by the files that define the call paths.
#pragma once

#include <exception>
#include <utility>
#include <vector>

#include "script/core/script_budget.h"
#include "script/core/script_context.h"
#include "script/core/script_units.h"
#include "script/core/script_values.h"

namespace kr {

// Evaluates the statements of a user function's body in its call's context: the last one's
// value (a new reference or nil). The evaluator's own operations in the body find their
// declarations once for every call of the same declaration on this thread while the names stay:
// a call's context holds only its parameters, under bare names, so an operation's qualified name
// resolves from every call's context as it does through the declaration's own context. owner is
// the declaration; shared: its parameters' names cannot hide an operation's qualified name.
TValue* EvaluateFunctionBody(const void* owner, bool shared,
                             const std::vector<TValue*>& statements, TContext* call);

template <class Find, class Step>
auto TValueFunction::RunGuarded(Find&& find, Step&& step) -> decltype(step(nullptr)) {
  try {
    ScriptStep();
    TScriptNesting nesting(TNestingKind::Call, [this] {
      throw EScript(kScriptNestingError, EndPos);
    });
    TFunctionDecl* decl = find();
    if (!decl->Pure) ++TScriptPurity::ImpureCalls;
    return step(decl);
  } catch (EScriptHidden&) {
    throw;
  } catch (EScript& e) {
    // The error keeps its class (a unit's own error stays recognisable); it only gets a place.
    if (e.Position == 0) e.Position = EndPos;
    throw;
  } catch (std::exception&) {
    throw EScript(kScriptInternalError, EndPos);
  }
}

}  // namespace kr
