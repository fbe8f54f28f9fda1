// The evaluator's own run of the SYSTEM unit's arithmetic, comparisons, logic, variables, blocks,
// loops and IF: the same steps as the declarations' Execute (system_unit.cpp), with the
// arguments read in place, numbers and logic values passed without values made for them, and
// the declarations found once per evaluation (TValueFunction::TDirectFrame) instead of at each
// call. Budget steps, nesting, purity counts and the placing of errors stay those of RunCall.
#include <cstring>

#include "script/core/script_budget.h"
#include "script/core/script_call_guard.h"
#include "script/core/script_units.h"

namespace kr {

namespace {

struct TDirectName {
  const char* Name;
  TDirectOp Op;
};

constexpr TDirectName kDirectNames[] = {
    {"SYSTEM::ADD", TDirectOp::Add},           {"SYSTEM::SUB", TDirectOp::Sub},
    {"SYSTEM::MUL", TDirectOp::Mul},           {"SYSTEM::DIV", TDirectOp::Div},
    {"SYSTEM::EQUAL", TDirectOp::Equal},       {"SYSTEM::NOTEQUAL", TDirectOp::NotEqual},
    {"SYSTEM::LESS", TDirectOp::Less},         {"SYSTEM::LESSEQUAL", TDirectOp::LessEqual},
    {"SYSTEM::MORE", TDirectOp::More},         {"SYSTEM::MOREEQUAL", TDirectOp::MoreEqual},
    {"SYSTEM::VAR", TDirectOp::Var},           {"SYSTEM::VARSET", TDirectOp::VarSet},
    {"SYSTEM::BLOCK", TDirectOp::Block},       {"SYSTEM::__WHILE", TDirectOp::While},
    {"SYSTEM::__IF", TDirectOp::If},           {"SYSTEM::NOT", TDirectOp::Not},
    {"SYSTEM::AND", TDirectOp::And},           {"SYSTEM::OR", TDirectOp::Or},
};

bool IsArithmetic(TDirectOp op) { return op >= TDirectOp::Add && op <= TDirectOp::Div; }
bool IsComparison(TDirectOp op) { return op >= TDirectOp::Equal && op <= TDirectOp::MoreEqual; }
bool IsLogic(TDirectOp op) { return op >= TDirectOp::Not && op <= TDirectOp::Or; }

}  // namespace

// Reading a call's arguments as the declarations do, running the evaluator's own operations of
// the arguments in the same frame.
struct TDirectArgs {
  using TFrame = TValueFunction::TDirectFrame;

  static TValueFunction* DirectCall(TValue* expression) {
    if (!expression || expression->Kind() != TValue::TKind::Call) return nullptr;
    auto* call = static_cast<TValueFunction*>(expression);
    return call->FDirect != TDirectOp::None ? call : nullptr;
  }
  // TParams::EvalParam.
  static TValue* Value(TValue* expression, TContext* context, TFrame& frame) {
    if (TValueFunction* call = DirectCall(expression)) return call->EvaluateIn(context, frame);
    return expression ? expression->Evaluate(context) : nullptr;
  }
  // TParams::EvalParamNumber.
  static bool Number(TValue* expression, TContext* context, TFrame& frame, long double& number,
                     TValueRef& value) {
    if (TValueFunction* call = DirectCall(expression))
      return call->EvaluateNumberIn(context, frame, number, value);
    if (!expression) {
      value.Reset();
      return false;
    }
    return expression->EvaluateNumber(context, number, value);
  }
  // TFunctionDecl::GetParamBool.
  static bool Logic(TValue* expression, TContext* context, TFrame& frame, bool defaultValue) {
    if (TValueFunction* call = DirectCall(expression)) {
      bool logic = false;
      TValueRef value;
      if (call->EvaluateLogicIn(context, frame, logic, value)) return logic;
      return ValueBool(value.Get());
    }
    TArgValue value = ReadExpression(expression, context);
    return value ? ValueBool(value.Get()) : defaultValue;
  }
  // TParams::ReadParam over the expression found.
  static TArgValue ReadExpression(TValue* expression, TContext* context) {
    if (!expression) return {};
    if (expression->Kind() == TValue::TKind::Atom || expression->Kind() == TValue::TKind::List)
      return {expression, false};
    return {expression->Evaluate(context), true};
  }
};

TDirectOp TValueFunction::DirectOpOf(std::string_view name) {
  if (name.size() < 9 || name.compare(0, 8, "SYSTEM::") != 0) return TDirectOp::None;
  for (const TDirectName& each : kDirectNames)
    if (name == each.Name) return each.Op;
  return TDirectOp::None;
}

TFunctionDecl* TValueFunction::DirectDecl(TContext* context, TDirectFrame& frame) {
  if (!frame.Live) return nullptr;
  if (ScriptNameEpoch() != frame.Epoch) {
    frame.Live = false;
    return nullptr;
  }
  const int op = static_cast<int>(FDirect);
  const std::uint32_t bit = std::uint32_t{1} << op;
  if ((frame.Found & bit) != 0) return frame.Decls[op];
  if ((frame.Refused & bit) != 0) return nullptr;
  TFunctionDecl* decl = context->LocateFunction(FKey.Ref(), FSite);
  if (!decl || decl->Direct != FDirect) {
    frame.Refused |= bit;
    return nullptr;
  }
  frame.Found |= bit;
  frame.Decls[op] = decl;
  return decl;
}

template <class Step>
auto TValueFunction::RunDirect(TFunctionDecl* decl, Step&& step) -> decltype(step()) {
  return RunGuarded([decl] { return decl; }, [&](TFunctionDecl*) { return step(); });
}

TValue* TValueFunction::EvaluateIn(TContext* context, TDirectFrame& frame) {
  TFunctionDecl* decl = DirectDecl(context, frame);
  if (!decl && !frame.Live) {
    TDirectFrame own(ScriptNameEpoch());
    return EvaluateIn(context, own);
  }
  if (!decl) return EvaluateGeneric(context);
  return RunDirect(decl, [&] { return RunDirectValue(decl, context, frame); });
}

bool TValueFunction::EvaluateNumberIn(TContext* context, TDirectFrame& frame, long double& number,
                                      TValueRef& value) {
  TFunctionDecl* decl = DirectDecl(context, frame);
  if (!decl && !frame.Live) {
    TDirectFrame own(ScriptNameEpoch());
    return EvaluateNumberIn(context, own, number, value);
  }
  if (!decl) return EvaluateNumberGeneric(context, number, value);
  TDirectFrame* used = &frame;
  return RunDirect(decl, [&] {
    if (IsArithmetic(FDirect)) return RunDirectNumbers(decl, context, *used, number, value);
    if (FDirect == TDirectOp::Var) {
      const TNameKey* key = WrittenVarKey(&Args);
      if (!key) return decl->ExecuteNumber(context, &Args, number, value);
      TValue* held = GetScriptVarByKey(context, key->Ref(), Args.DerivedSite());
      if (!held) {
        value.Reset();
        return false;
      }
      return held->EvaluateNumber(context, number, value);
    }
    // As TFunctionDecl::ExecuteNumber over the value.
    value.Reset(RunDirectValue(decl, context, *used));
    if (!ExactNumberOf(value.Get(), number)) return false;
    value.Reset();
    return true;
  });
}

bool TValueFunction::EvaluateLogicIn(TContext* context, TDirectFrame& frame, bool& logic,
                                     TValueRef& value) {
  TFunctionDecl* decl = DirectDecl(context, frame);
  if (!decl && !frame.Live) {
    TDirectFrame own(ScriptNameEpoch());
    return EvaluateLogicIn(context, own, logic, value);
  }
  if (!decl) {
    value.Reset(EvaluateGeneric(context));
    return false;
  }
  TDirectFrame* used = &frame;
  return RunDirect(decl, [&] {
    if (IsComparison(FDirect)) return RunDirectCompare(decl, context, *used, logic, value);
    if (IsLogic(FDirect)) {
      logic = RunDirectLogic(context, *used);
      return true;
    }
    value.Reset(RunDirectValue(decl, context, *used));
    return false;
  });
}

bool TValueFunction::RunDirectNumbers(TFunctionDecl* decl, TContext* context, TDirectFrame& frame,
                                      long double& number, TValueRef& value) {
  // TFD_BinaryFunction::ExecuteNumber.
  long double x = 0;
  long double y = 0;
  TValueRef a;
  TValueRef b;
  const bool numberA = TDirectArgs::Number(TParams::FindParam(&Args, "A"), context, frame, x, a);
  const bool numberB = TDirectArgs::Number(TParams::FindParam(&Args, "B"), context, frame, y, b);
  if (numberA && numberB && decl->ComputeNumbers(x, y, number)) return true;
  if (numberA) a.Reset(NewNumberValue(x));
  if (numberB) b.Reset(NewNumberValue(y));
  value.Reset(decl->ExecuteOperands(a.Get(), b.Get()));
  if (!ExactNumberOf(value.Get(), number)) return false;
  value.Reset();
  return true;
}

bool TValueFunction::RunDirectCompare(TFunctionDecl* decl, TContext* context, TDirectFrame& frame,
                                      bool& logic, TValueRef& value) {
  // TFD_CompareCustom::Execute.
  long double x = 0;
  long double y = 0;
  TValueRef a;
  TValueRef b;
  const bool numberA = TDirectArgs::Number(TParams::FindParam(&Args, "A"), context, frame, x, a);
  const bool numberB = TDirectArgs::Number(TParams::FindParam(&Args, "B"), context, frame, y, b);
  if (numberA && numberB && decl->CompareNumbers(x, y, logic)) return true;
  if (numberA) a.Reset(NewNumberValue(x));
  if (numberB) b.Reset(NewNumberValue(y));
  value.Reset(decl->ExecuteOperands(a.Get(), b.Get()));
  return false;
}

bool TValueFunction::RunDirectLogic(TContext* context, TDirectFrame& frame) {
  // TFD_Not, TFD_And and TFD_Or.
  if (FDirect == TDirectOp::Not)
    return !TDirectArgs::Logic(TParams::FindParam(&Args, "VAL"), context, frame, false);
  const bool a = TDirectArgs::Logic(TParams::FindParam(&Args, "A"), context, frame, false);
  if (FDirect == TDirectOp::And)
    return a && TDirectArgs::Logic(TParams::FindParam(&Args, "B"), context, frame, false);
  return a || TDirectArgs::Logic(TParams::FindParam(&Args, "B"), context, frame, false);
}

TValue* TValueFunction::RunDirectValue(TFunctionDecl* decl, TContext* context,
                                       TDirectFrame& frame) {
  switch (FDirect) {
    case TDirectOp::Add:
    case TDirectOp::Sub:
    case TDirectOp::Mul:
    case TDirectOp::Div: {
      // TFD_BinaryFunction::Execute.
      long double number = 0;
      TValueRef value;
      return RunDirectNumbers(decl, context, frame, number, value) ? NewNumberValue(number)
                                                                   : value.Detach();
    }
    case TDirectOp::Equal:
    case TDirectOp::NotEqual:
    case TDirectOp::Less:
    case TDirectOp::LessEqual:
    case TDirectOp::More:
    case TDirectOp::MoreEqual: {
      bool logic = false;
      TValueRef value;
      return RunDirectCompare(decl, context, frame, logic, value) ? NewLogicValue(logic)
                                                                  : value.Detach();
    }
    case TDirectOp::Not:
    case TDirectOp::And:
    case TDirectOp::Or:
      return NewLogicValue(RunDirectLogic(context, frame));
    case TDirectOp::Var: {
      // TFD_Var::Execute.
      const TNameKey* key = WrittenVarKey(&Args);
      if (!key) return decl->Execute(context, &Args);
      TValue* held = GetScriptVarByKey(context, key->Ref(), Args.DerivedSite());
      return held ? held->Evaluate(context) : nullptr;
    }
    case TDirectOp::VarSet: {
      // TFD_VarSet::Execute.
      const TNameKey* key = WrittenVarKey(&Args);
      if (!key) return decl->Execute(context, &Args);
      TValueRef value(TDirectArgs::Value(TParams::FindParam(&Args, "VALUE"), context, frame));
      SetScriptVarByKey(context, key->Ref(), TValue::AddRef(value.Get()), false,
                        Args.DerivedSite());
      return value.Detach();
    }
    case TDirectOp::Block: {
      // TFD_Block::Execute over a list written in the script.
      TValue* list = TParams::FindParam(&Args, "LIST");
      const std::vector<TValue*>* statements =
          list && list->Kind() == TKind::List ? static_cast<TValueListCustom*>(list)->FixedItems()
                                              : nullptr;
      if (!statements) return decl->Execute(context, &Args);
      TContext local(context);
      TValueRef last;
      for (TValue* statement : *statements)
        if (statement) last = TValueRef(TDirectArgs::Value(statement, &local, frame));
      return last.Detach();
    }
    case TDirectOp::While: {
      // TFD_While::Execute: the condition in the caller's context, the body in the loop's.
      TContext loopContext(context);
      TContext* loop = &loopContext;
      SetScriptVar(loop, "RESULT", nullptr, true);
      TValue* condition = TParams::FindParam(&Args, "COND");
      TValue* body = TParams::FindParam(&Args, "FUNC");
      while (TDirectArgs::Logic(condition, context, frame, false)) {
        ScriptStep();
        try {
          TValueRef result(TDirectArgs::Value(body, loop, frame));
        } catch (EScriptContinue&) {
        } catch (EScriptBreak&) {
          break;
        }
      }
      return TValue::AddRef(GetScriptVar(loop, "RESULT"));
    }
    case TDirectOp::If: {
      // TFD_If::Execute.
      const bool logic = TDirectArgs::Logic(TParams::FindParam(&Args, "LOGIC"), context, frame,
                                            false);
      return TDirectArgs::Value(TParams::FindParam(&Args, logic ? "TRUE" : "FALSE"), context,
                                frame);
    }
    default:
      return decl->Execute(context, &Args);
  }
}

}  // namespace kr
