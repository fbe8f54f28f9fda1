// The evaluator's own run of the SYSTEM unit's arithmetic, comparisons, logic, variables, blocks,
// loops and IF: the same steps as the declarations' Execute (system_unit.cpp), with the
// arguments read in place, numbers and logic values passed without values made for them, and
// the declarations found once per evaluation (TValueFunction::TDirectFrame) instead of at each
// call. Budget steps, nesting, purity counts and the placing of errors stay those of RunCall.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <typeinfo>

#include "data/values/atom_values.h"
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
  // An assignment of arithmetic to a variable whose cell holds a number value that nothing else
  // holds: the number is written into that value, so a loop's counter and sum make no value per
  // step. Arithmetic gives a new value anyway, so no one can tell the kept value from a new one.
  // False when this does not apply (nothing evaluated); else true with the value assigned in
  // result when one is wanted (nil result).
  static bool StoreArithmetic(TValue* expression, TContext* context, TFrame& frame,
                              const TNameRef& key, std::uint64_t site, TValueRef* result) {
    TValueFunction* call = DirectCall(expression);
    if (!call || !IsArithmetic(call->FDirect)) return false;
    TContext* holder = nullptr;
    TVarValueHolder* cell = context->LocateVar(key, &holder, site);
    if (!cell || !ExclusiveNumber(cell->Value.Get()) || !holder || holder->Constant) return false;
    long double number = 0;
    TValueRef value;
    const std::uint64_t epoch = ScriptVarEpoch();
    if (call->EvaluateNumberIn(context, frame, number, value)) {
      // The arithmetic may have run anything (a user function in an operand): unless no
      // variable was made or removed meanwhile, the cell is looked up again, and it is written
      // in place only when it is still the sole holder of its value.
      TVarValueHolder* again =
          ScriptVarEpoch() == epoch ? cell : context->LocateVar(key, &holder, site);
      if (again == cell && holder && !holder->Constant && ExclusiveNumber(cell->Value.Get())) {
        static_cast<TValueAtomInline<TAtomFloat>*>(cell->Value.Get())->Atom().SetValue(number);
        if (result) result->Reset(TValue::AddRef(cell->Value.Get()));
        return true;
      }
      value.Reset(NewNumberValue(number));
    }
    SetScriptVarByKey(context, key, result ? TValue::AddRef(value.Get()) : value.Detach(), false,
                      site);
    if (result) *result = std::move(value);
    return true;
  }
  // A number value made by arithmetic and held by one owner only.
  static bool ExclusiveNumber(TValue* value) {
    return value && value->RefCount() == 1 && !value->Constant &&
           typeid(*value) == typeid(TValueAtomInline<TAtomFloat>);
  }
  // TFD_VarSet::Execute, the call's declaration found; nil when the value is not wanted.
  static TValue* Assign(TValueFunction* call, TFunctionDecl* decl, TContext* context,
                        TFrame& frame, bool wanted) {
    TParams& args = call->Args;
    const TNameKey* key = WrittenVarKey(&args);
    if (!key) return decl->Execute(context, &args);
    TValue* expression = TParams::FindParam(&args, "VALUE");
    TValueRef stored;
    if (StoreArithmetic(expression, context, frame, key->Ref(), args.DerivedSite(),
                        wanted ? &stored : nullptr))
      return stored.Detach();
    TValueRef value(Value(expression, context, frame));
    if (!wanted) {
      SetScriptVarByKey(context, key->Ref(), value.Detach(), false, args.DerivedSite());
      return nullptr;
    }
    SetScriptVarByKey(context, key->Ref(), TValue::AddRef(value.Get()), false,
                      args.DerivedSite());
    return value.Detach();
  }
  // Evaluates a statement whose value is not wanted: an assignment makes no reference to give.
  static void Run(TValue* statement, TContext* context, TFrame& frame) {
    TValueFunction* call = DirectCall(statement);
    if (!call || call->FDirect != TDirectOp::VarSet) {
      TValueRef discarded(Value(statement, context, frame));
      return;
    }
    TFunctionDecl* decl = call->DirectDecl(context, frame);
    if (!decl && !frame.Live) {
      TFrame own(ScriptNameEpoch());
      Run(statement, context, own);
      return;
    }
    if (!decl) {
      TValueRef discarded(call->EvaluateGeneric(context));
      return;
    }
    TValueRef discarded(
        call->RunDirect(decl, [&] { return Assign(call, decl, context, frame, false); }));
  }
  // The statements of a block in order, the value of the last one that is there (a new
  // reference or nil). A statement's value is released when the next one has run, as the
  // block's declaration does; an assignment's, which the variable holds, is not made.
  static TValue* Statements(const std::vector<TValue*>& statements, TContext* context,
                            TFrame& frame) {
    std::size_t end = statements.size();
    while (end > 0 && !statements[end - 1]) --end;
    TValueRef last;
    for (std::size_t i = 0; i < end; ++i) {
      TValue* statement = statements[i];
      if (!statement) continue;
      if (i + 1 < end && DirectCall(statement) &&
          DirectCall(statement)->FDirect == TDirectOp::VarSet) {
        Run(statement, context, frame);
        last.Reset();
      } else {
        last = TValueRef(Value(statement, context, frame));
      }
    }
    return last.Detach();
  }
  // EvaluateFunctionBody.
  static TValue* Body(const void* owner, bool shared, const std::vector<TValue*>& statements,
                      TContext* call);
  // TParams::ReadParam over the expression found.
  static TArgValue ReadExpression(TValue* expression, TContext* context) {
    if (!expression) return {};
    if (expression->Kind() == TValue::TKind::Atom || expression->Kind() == TValue::TKind::List)
      return {expression, false};
    return {expression->Evaluate(context), true};
  }
};

TValue* EvaluateFunctionBody(const void* owner, bool shared,
                             const std::vector<TValue*>& statements, TContext* call) {
  return TDirectArgs::Body(owner, shared, statements, call);
}

TValue* TDirectArgs::Body(const void* owner, bool shared, const std::vector<TValue*>& statements,
                          TContext* call) {
  // What the operations of a user function's body found, per thread, by declaration: a call
  // copies its slot's frame, runs with its copy (calls nested inside run with their own) and
  // puts it back.
  struct TSlot {
    const void* Owner = nullptr;
    std::optional<TFrame> Frame;
  };
  constexpr std::size_t kSlots = 64;
  thread_local std::array<TSlot, kSlots> slots{};
  TSlot& slot = slots[(reinterpret_cast<std::uintptr_t>(owner) >> 4) % kSlots];
  const std::uint64_t epoch = ScriptNameEpoch();
  // A declaration made at a freed one's address comes with a new name epoch.
  const bool kept = shared && slot.Owner == owner && slot.Frame && slot.Frame->Epoch == epoch;
  TFrame frame = kept ? *slot.Frame : TFrame(epoch);
  TValueRef last(Statements(statements, call, frame));
  if (shared && frame.Live && ScriptNameEpoch() == frame.Epoch) {
    slot.Owner = owner;
    slot.Frame = frame;
  }
  return last.Detach();
}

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

namespace {

// The operands A and B of a binary declaration: true when both are numbers and `onNumbers`
// answers from them; otherwise the numbers among them are boxed and the declaration's own
// operation runs, its value left in `value`.
template <class OnNumbers>
bool RunBinaryOperands(TFunctionDecl* decl, const TParams& args, TContext* context,
                       TDirectArgs::TFrame& frame, TValueRef& value, OnNumbers onNumbers) {
  long double x = 0;
  long double y = 0;
  TValueRef a;
  TValueRef b;
  const bool numberA = TDirectArgs::Number(TParams::FindParam(&args, "A"), context, frame, x, a);
  const bool numberB = TDirectArgs::Number(TParams::FindParam(&args, "B"), context, frame, y, b);
  if (numberA && numberB && onNumbers(x, y)) return true;
  if (numberA) a.Reset(NewNumberValue(x));
  if (numberB) b.Reset(NewNumberValue(y));
  value.Reset(decl->ExecuteOperands(a.Get(), b.Get()));
  return false;
}

}  // namespace

bool TValueFunction::RunDirectNumbers(TFunctionDecl* decl, TContext* context, TDirectFrame& frame,
                                      long double& number, TValueRef& value) {
  // TFD_BinaryFunction::ExecuteNumber.
  if (RunBinaryOperands(decl, Args, context, frame, value, [&](long double x, long double y) {
        return decl->ComputeNumbers(x, y, number);
      }))
    return true;
  if (!ExactNumberOf(value.Get(), number)) return false;
  value.Reset();
  return true;
}

bool TValueFunction::RunDirectCompare(TFunctionDecl* decl, TContext* context, TDirectFrame& frame,
                                      bool& logic, TValueRef& value) {
  // TFD_CompareCustom::Execute.
  return RunBinaryOperands(decl, Args, context, frame, value, [&](long double x, long double y) {
    return decl->CompareNumbers(x, y, logic);
  });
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
    case TDirectOp::VarSet:
      return TDirectArgs::Assign(this, decl, context, frame, true);
    case TDirectOp::Block: {
      // TFD_Block::Execute over a list written in the script.
      TValue* list = TParams::FindParam(&Args, "LIST");
      const std::vector<TValue*>* statements =
          list && list->Kind() == TKind::List ? static_cast<TValueListCustom*>(list)->FixedItems()
                                              : nullptr;
      if (!statements) return decl->Execute(context, &Args);
      TContext local(context);
      return TDirectArgs::Statements(*statements, &local, frame);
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
          TDirectArgs::Run(body, loop, frame);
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
