/*
 * Provides the core of the script language as functions: variables, blocks, loops, flow control,
 * logic, arithmetic and comparison. Statements and loop bodies arrive unevaluated and are run by
 * the functions themselves, in the caller's context or in a local one made for the call. BREAK,
 * CONTINUE and RETURN are C++ exceptions; RunRound catches the first two for the loops and lets
 * the rest through. Binary operations first try plain numbers without making values, then a quick
 * way for exact classes, then a general Compute over atoms. Registration also marks which
 * functions are pure and which the evaluator may run by itself, so these marks must stay true when
 * a function changes.
 */
#include "script/units/system_unit.h"

#include <cmath>
#include <map>
#include <random>
#include <utility>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/numconv.h"
#include "script/units/func_units.h"
#include "script/core/script_budget.h"
#include "script/core/typed_decl.h"

namespace kr {

// Drops the fraction towards zero, 2.7 to 2 and -2.7 to -2, and raises for what does not fit. The
// range test is written as a negated "inside" so that NaN, for which both comparisons are false,
// raises too.
std::int64_t TruncToInt64(long double value) {
  const long double truncated = std::trunc(value);
  // 2^63 is exact in long double; the upper bound is exclusive.
  if (!(truncated >= -9223372036854775808.0L && truncated < 9223372036854775808.0L))
    throw plat::EConvertError("Число вне диапазона целых: " + plat::FloatToStr(value));
  return static_cast<std::int64_t>(truncated);
}

namespace {

// Each pair is a kind and a class name that narrows it. The loop body uses kUnchecked, while the
// operands of arithmetic use kAtom or kNumber.
const TValuePhys kAny{7, ""};
const TValuePhys kUnchecked{0, ""};
const TValuePhys kAtom{1, ""};
const TValuePhys kList{2, ""};
const TValuePhys kLogic{1, "TAtomLogic"};
const TValuePhys kNumber{1, "TAtomFloat"};
const TValuePhys kStringParam{1, "TAtomString"};

// Takes over the atom; the value returned owns it from then on.
TValue* NewAtom(std::unique_ptr<TAtomValue> atom) { return new TValueAtom(std::move(atom)); }
TValue* NewLogic(bool value) { return NewLogicValue(value); }
TValue* NewSystemNumber(long double value) { return NewNumberValue(value); }

// A day number moved by a count of days; a result outside the day range raises.
std::int32_t ShiftDay(std::int32_t day, std::int64_t days) {
  // Added in 64 bits, so that leaving the 32-bit range is seen and not wrapped: day 2147483647
  // moved by 1 gives 2147483648 and raises.
  const std::int64_t result = static_cast<std::int64_t>(day) + days;
  if (result < INT32_MIN || result > INT32_MAX)
    throw plat::EConvertError("Число вне диапазона целых: " + std::to_string(result));
  return static_cast<std::int32_t>(result);
}

// The list LIST evaluates to (a list written in the call is lent); nil for nil; another value
// raises.
TArgValue EvalList(TParams* args, std::string_view name, TContext* context) {
  // The holder must be kept by the caller for as long as the list is used, since it may be what
  // keeps the list alive.
  TArgValue value = TParams::ReadParam(args, name, context);
  // Callers cast the result to a list without a check of their own and rely on this one.
  if (value && value.Get()->Kind() != TValue::TKind::List)
    RaiseErrorFmt("Ожидался список в параметре %s", {std::string(name)});
  return value;
}

// Evaluates each non-nil statement of the list in context; the last statement's value.
TValue* RunStatements(TValueListCustom* list, TContext* context) {
  // Holds the latest value; assigning the next one releases it, so the results of earlier
  // statements do not pile up. A nil statement is skipped and leaves the value before it as the
  // result.
  TValueRef last;
  if (!list) return nullptr;
  if (const std::vector<TValue*>* fixed = list->FixedItems()) {
    // A list written in the script cannot change while it runs: its items are read in place.
    for (TValue* statement : *fixed)
      if (statement) last = TValueRef(statement->Evaluate(context));
    return last.Detach();
  }
  // Count is asked again on each round, because a statement may change the list it belongs to. The
  // reference taken from GetItem keeps the running statement alive even if it is removed.
  for (int i = 0; i < list->Count(); ++i) {
    TValueRef statement(list->GetItem(i));
    if (statement) last = TValueRef(statement->Evaluate(context));
  }
  return last.Detach();
}

// --- variables ---------------------------------------------------------------------------------

class TFD_NewVar : public TFD_Typed {
 public:
  // Differs from VARSET in the last argument of SetScriptVar: true declares the name in the
  // context the call runs in, even if an outer block has a variable of that name.
  TFD_NewVar()
      : TFD_Typed("NEWVAR",
                  "Объявление новой переменной в своем логическом блоке, переменной присваивается "
                  "значение VALUE. Функция возвращает переданное значение VALUE.",
                  {{"NAME", kStringParam}, {"VALUE", kAny}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // Names are brought to upper case before they are stored, so scripts may write them in any
    // case.
    const std::string name = ScriptUpperCase(GetParamStr(args, context, "NAME"));
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    // The variable gets its own reference, and the local one is passed on as the function's
    // result.
    SetScriptVar(context, name, TValue::AddRef(value.Get()), true);
    return value.Detach();
  }
};

// Looks the variable up and evaluates what it holds. Execute and ExecuteNumber share Find and
// differ in whether a number comes back as a value or as a plain number.
class TFD_Var : public TFD_Typed {
 public:
  TFD_Var()
      : TFD_Typed("VAR", "Взять значение переменной. Расширенный синтаксис: $<VARNAME>",
                  {{"NAME", kStringParam}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValue* value = Find(context, args);
    // The variable is merely lent by Find; Evaluate supplies the reference that the caller will
    // own.
    return value ? value->Evaluate(context) : nullptr;
  }
  // Returns true with the number set when the variable gives a plain number, which spares making a
  // value. Otherwise it returns false and result holds the value, nil for a variable that does not
  // exist.
  bool ExecuteNumber(TContext* context, TParams* args, long double& number,
                     TValueRef& result) override {
    TValue* value = Find(context, args);
    if (!value) {
      result.Reset();
      return false;
    }
    return value->EvaluateNumber(context, number, result);
  }

 private:
  // The variable's value, lent; nil when there is none.
  static TValue* Find(TContext* context, TParams* args) {
    // When the call has a ready key, NAME is neither evaluated nor changed to upper case on this
    // call, which matters inside loops. DerivedSite goes along with the key to the lookup.
    if (const TNameKey* key = WrittenVarKey(args))
      return GetScriptVarByKey(context, key->Ref(), args->DerivedSite());
    return GetScriptVar(context, plat::AnsiUpperCase(GetParamStr(args, context, "NAME")));
  }
};

// Has two ways to the same effect, by ready key or by evaluated name. Both evaluate VALUE before
// they store it, so $X := $X + 1 reads the old value first.
class TFD_VarSet : public TFD_Typed {
 public:
  TFD_VarSet()
      : TFD_Typed("VARSET",
                  "Установить значение переменной. Доступен расширенный синтаксис: $<VARNAME> := "
                  "<VALUE>.",
                  {{"NAME", kStringParam}, {"VALUE", kAny}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    if (const TNameKey* key = WrittenVarKey(args)) {
      TValueRef value(TParams::EvalParam(args, "VALUE", context));
      // The false in place of NEWVAR's true asks for an assignment and not for a declaration in
      // this block.
      SetScriptVarByKey(context, key->Ref(), TValue::AddRef(value.Get()), false,
                        args->DerivedSite());
      return value.Detach();
    }
    const std::string name = plat::AnsiUpperCase(GetParamStr(args, context, "NAME"));
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    SetScriptVar(context, name, TValue::AddRef(value.Get()), false);
    return value.Detach();
  }
};

// --- blocks and loops ----------------------------------------------------------------------------

class TFD_Block : public TFD_Typed {
 public:
  TFD_Block()
      : TFD_Typed("BLOCK",
                  "Исполняет последовательно каждый элемент списка list, возвращает значение "
                  "последнего элемента. Доступен расширенный синтаксис: (<BODY>).",
                  {{"LIST", kList}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // Lives on the stack for the length of the call, so variables declared by the statements go
    // away with the block.
    TContext local(context);
    // The list itself is evaluated in the caller's context; just its statements run in the local
    // one.
    TArgValue list = EvalList(args, "LIST", context);
    return RunStatements(static_cast<TValueListCustom*>(list.Get()), &local);
  }
};

// The counterpart of BLOCK without a context of its own: a NEWVAR among its statements declares
// the variable in the caller's context, where it remains after the call.
class TFD_LiteBlock : public TFD_Typed {
 public:
  TFD_LiteBlock()
      : TFD_Typed("LITEBLOCK",
                  "Исполняет последовательно каждый элемент списка list, возвращает значение "
                  "последнего элемента. Не имеет локального контекста исполнения.",
                  {{"LIST", kList}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TArgValue list = EvalList(args, "LIST", context);
    return RunStatements(static_cast<TValueListCustom*>(list.Get()), context);
  }
};

// Evaluates FUNC once in the loop context; false when BREAK ended the loop.
bool RunRound(TParams* args, TContext* loop) {
  // Each round counts as a step of the run, so a loop with an empty body still uses up the budget.
  ScriptStep();
  try {
    // The body's value is dropped; loops give back $RESULT instead. CONTINUE ends this evaluation
    // early and still counts as a finished round. RETURN and errors are not caught and leave the
    // loop.
    TValueRef result(TParams::EvalParam(args, "FUNC", loop));
  } catch (EScriptContinue&) {
  } catch (EScriptBreak&) {
    return false;
  }
  return true;
}

// The key of $CUR, set on every round of FOREACH.
const TNameKey& CurVarKey() {
  // Built on the first use and kept, so that a loop does not make the key again on every round.
  static const TNameKey key("vars/CUR");
  return key;
}

class TFD_ForEach : public TFD_Typed {
 public:
  TFD_ForEach()
      : TFD_Typed("__FOREACH",
                  "Исполнить функцию func для каждого элемента списка list. В переменной $CUR "
                  "находится значение текущего элемента. Возвращает значение переменной $RESULT. "
                  "Функция Break прерывает исполнение цикла. Доступен расширенный синтаксис: "
                  "FOREACH <LIST> DO <BODY>.",
                  {{"LIST", kList}, {"FUNC", kUnchecked}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // Holds $CUR, $RESULT and whatever the body declares, and is dropped when the loop ends.
    TContext loopContext(context);
    TContext* loop = &loopContext;
    // Declared here before the body runs, so that the loop has a $RESULT of its own that starts as
    // nil and does not pick up one from an enclosing loop.
    SetScriptVar(loop, "RESULT", nullptr, true);
    TArgValue list = EvalList(args, "LIST", loop);
    if (auto* items = static_cast<TValueListCustom*>(list.Get())) {
      // Counted afresh each round: the body may change the list.
      for (int i = 0; i < items->Count(); ++i) {
        // Keeps the item alive during the round even if the body takes it out of the list.
        TValueRef item(items->GetItem(i));
        // $CUR gets the evaluated item, not the expression as it stands in the list, and a nil
        // item makes it nil.
        SetScriptVarByKey(loop, CurVarKey().Ref(), item ? item->Evaluate(loop) : nullptr, true);
        if (!RunRound(args, loop)) break;
      }
    }
    // The variable belongs to the loop context, which is destroyed on return, so the caller needs
    // a reference of its own.
    return TValue::AddRef(GetScriptVar(loop, "RESULT"));
  }
};

class TFD_While : public TFD_Typed {
 public:
  TFD_While()
      : TFD_Typed("__WHILE",
                  "Цикл While. Исполняется, пока условние верно. Возвращает значение переменной "
                  "$RESULT. Функция Break прерывает исполнение цикла.Доступен расширенный "
                  "синтаксис в виде: WHILE <LOGIC> DO <OPERATION>",
                  {{"COND", kLogic}, {"FUNC", kAny}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TContext loopContext(context);
    TContext* loop = &loopContext;
    SetScriptVar(loop, "RESULT", nullptr, true);
    // COND is evaluated in the caller's context and the body in the loop's, so a variable declared
    // by the body is not visible to the condition. A missing COND counts as false. A BREAK raised
    // by COND itself is outside RunRound and is not caught here.
    while (GetParamBool(args, context, "COND", false))
      if (!RunRound(args, loop)) break;
    return TValue::AddRef(GetScriptVar(loop, "RESULT"));
  }
};

// --- control flow ----------------------------------------------------------------------------------

class TFD_Break : public TFD_Typed {
 public:
  TFD_Break() : TFD_Typed("BREAK", "Прервать исполнение текущего блока.", {}, kUnchecked) {}
  // Unwinds to the nearest handler: RunRound for the loops here, or the loops of other units that
  // catch it.
  TValue* Execute(TContext*, TParams*) override { throw EScriptBreak(); }
};

class TFD_Continue : public TFD_Typed {
 public:
  TFD_Continue()
      : TFD_Typed("CONTINUE", "Переход на следующую итерацию цикла.", {}, kUnchecked) {}
  // Caught at the same places as BREAK, where it ends the current round but not the loop.
  TValue* Execute(TContext*, TParams*) override { throw EScriptContinue(); }
};

class TFD_Return : public TFD_Typed {
 public:
  TFD_Return()
      : TFD_Typed("RETURN", "Выход из функции, или из программы с возвратом значения VAL.",
                  {{"VAL", kAny}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // VAL is evaluated before the throw, and the exception carries the value out. The loops here
    // do not catch it, so it leaves them all at once.
    throw EScriptReturn(TParams::EvalParam(args, "VAL", context));
  }
};

class TFD_Error : public TFD_Typed {
 public:
  TFD_Error()
      : TFD_Typed("ERROR", "Генерация ошибки исполнения скрипта.", {{"MSG", kStringParam}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // Raised as a script error with the text of MSG; the handlers of the loops let it pass.
    throw EScript(GetParamStr(args, context, "MSG"), 0);
  }
};

class TFD_If : public TFD_Typed {
 public:
  TFD_If()
      : TFD_Typed("__IF",
                  "Выполнение по условию, если Logic - true возвращается ветка true, иначе "
                  "возвращаяется ветка false. Доступен расширенный синтаксис: IF <LOGIC> THEN "
                  "<OPERATION> [ELSE <OPERATION>].",
                  {{"LOGIC", kLogic}, {"TRUE", kAny}, {"FALSE", kAny}}, kAny) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // Just the chosen branch is evaluated, so the other one has no effects. A missing LOGIC
    // selects the FALSE branch.
    const bool logic = GetParamBool(args, context, "LOGIC", false);
    return TParams::EvalParam(args, logic ? "TRUE" : "FALSE", context);
  }
};

// --- logic ---------------------------------------------------------------------------------------

class TFD_Not : public TFD_Typed {
 public:
  TFD_Not() : TFD_Typed("NOT", "Логическое \"НЕ\"", {{"VAL", kLogic}}, kLogic) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // The default is applied before the negation, so a missing VAL counts as false and gives true.
    return NewLogic(!GetParamBool(args, context, "VAL", false));
  }
};

class TFD_And : public TFD_Typed {
 public:
  TFD_And() : TFD_Typed("AND", "Логическое \"И\"", {{"A", kLogic}, {"B", kLogic}}, kLogic) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // B is evaluated only when A is true. Scripts can put a test in A that guards the expression
    // in B.
    return NewLogic(GetParamBool(args, context, "A", false) &&
                    GetParamBool(args, context, "B", false));
  }
};

class TFD_Or : public TFD_Typed {
 public:
  TFD_Or() : TFD_Typed("OR", "Логическое \"ИЛИ\"", {{"A", kLogic}, {"B", kLogic}}, kLogic) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // B is evaluated only when A is false.
    return NewLogic(GetParamBool(args, context, "A", false) ||
                    GetParamBool(args, context, "B", false));
  }
};

// --- arithmetic and comparison -------------------------------------------------------------------

// The classes the arithmetic asks for on every step, taken once.
const TClassInfo& gNumberClass = TAtomFloat::ClassInfo();
const TClassInfo& gStringClass = TAtomString::ClassInfo();

// Specialised just for the number and string classes. Using Exactly with another class needs a
// specialisation for it as well.
template <class T>
const TClassInfo& ExactClass();
template <>
const TClassInfo& ExactClass<TAtomFloat>() { return gNumberClass; }
template <>
const TClassInfo& ExactClass<TAtomString>() { return gStringClass; }

// The atom as T when its class (given) is exactly T, else nil.
template <class T>
inline const T* Exactly(const TAtomValue& atom, const TClassInfo& type) {
  // Compares the addresses of the class records, which is cheaper than asking about inheritance.
  // An atom of a derived class gives nil here and is left to the general way, where As accepts it.
  return &type == &ExactClass<T>() ? static_cast<const T*>(&atom) : nullptr;
}

// Accepts T and the classes derived from it. The same class is tested first, so that the usual
// case skips the walk up the ancestors. The atom must not be nil.
template <class T>
const T* As(const TAtomValue* atom) {
  const TClassInfo& type = atom->ClassType();
  const bool is = &type == &T::ClassInfo() || type.InheritsFrom(&T::ClassInfo());
  return is ? static_cast<const T*>(atom) : nullptr;
}

// The operands A and B of a binary operation, each a plain number when it evaluates to one (no
// value made for it), else its value.
struct TNumberOperands {
  TNumberOperands(TParams* args, TContext* context)
      : NumberA(TParams::EvalParamNumber(args, "A", context, X, A)),
        NumberB(TParams::EvalParamNumber(args, "B", context, Y, B)) {}
  bool BothNumbers() const { return NumberA && NumberB; }
  // Makes values of the operands that came as numbers, for the general way.
  void MakeValues() {
    // After this call A and B are the operands whichever way they came. The operand that was not a
    // number already has its value, or nil, from the constructor.
    if (NumberA) A.Reset(NewSystemNumber(X));
    if (NumberB) B.Reset(NewSystemNumber(Y));
  }

  // The order of these fields matters. Members are initialised as declared, and the initialisers
  // of NumberA and NumberB write into X, Y, A and B, which must already exist by then. It also
  // makes A evaluate before B.
  long double X = 0;
  long double Y = 0;
  TValueRef A;
  TValueRef B;
  bool NumberA;
  bool NumberB;
};

// The frame of the operations on two operands. A derived class supplies Compute, and may add
// ComputeNumbers together with HasNumbers for plain numbers, and ComputeValue for a quick result.
// All ways must agree, since which one runs depends on how the operands came.
class TFD_BinaryFunction : public TFD_Typed {
 public:
  using TFD_Typed::TFD_Typed;
  // Evaluates A and B; both nil give nil; a nil operand stands for an empty atom of the other's
  // class.
  TValue* Execute(TContext* context, TParams* args) override {
    // Operations on numbers go through ExecuteNumber, and the result becomes a value just once,
    // here at the end. The others read both arguments as values.
    if (HasNumbers()) {
      long double number = 0;
      TValueRef value;
      return ExecuteNumber(context, args, number, value) ? NewSystemNumber(number)
                                                         : value.Detach();
    }
    TArgValue a = TParams::ReadParam(args, "A", context);
    TArgValue b = TParams::ReadParam(args, "B", context);
    return ExecuteValues(a.Get(), b.Get());
  }
  // Two numbers are computed without a value made for either (HasNumbers); any other operands
  // go the way of Execute.
  bool ExecuteNumber(TContext* context, TParams* args, long double& number,
                     TValueRef& value) override {
    if (!HasNumbers()) return TFD_Typed::ExecuteNumber(context, args, number, value);
    TNumberOperands operands(args, context);
    // ComputeNumbers may decline by returning false, as DIV does for a zero divisor. The operands
    // then become values and the general way decides, without evaluating the arguments a second
    // time.
    if (operands.BothNumbers() && ComputeNumbers(operands.X, operands.Y, number)) return true;
    operands.MakeValues();
    value.Reset(ExecuteValues(operands.A.Get(), operands.B.Get()));
    // A result that is exactly a number goes back as one and its value is released. A joined
    // string or a date stays in value, and false tells the caller to look there.
    if (!ExactNumberOf(value.Get(), number)) return false;
    value.Reset();
    return true;
  }
  // Whether ComputeNumbers computes: arithmetic on numbers, made on every step of a loop.
  virtual bool HasNumbers() const { return false; }
  TValue* ExecuteOperands(TValue* a, TValue* b) override { return ExecuteValues(a, b); }
  // The operation over the evaluated operands (nil allowed).
  TValue* ExecuteValues(TValue* av, TValue* bv) {
    const TAtomValue* x = AtomOf(av);
    const TAtomValue* y = AtomOf(bv);
    if (!x && !y) return nullptr;
    // Owns the empty atom that x or y may point to, so it has to live until the operation is done.
    std::unique_ptr<TAtomValue> stand;
    if (!x) {
      stand = TAtomValue::Create(&y->ClassType());
      x = stand.get();
    } else if (!y) {
      stand = TAtomValue::Create(&x->ClassType());
      y = stand.get();
    }
    // Nil means that ComputeValue does not handle these operands, not that the result is nil;
    // Compute then has to give a result or raise.
    if (TValue* quick = ComputeValue(*x, x->ClassType(), *y, y->ClassType())) return quick;
    return NewAtom(Compute(*x, *y));
  }
  virtual std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) = 0;
  // The result made directly as a value when the operands allow (numbers and comparisons, made
  // on every step of a loop); nil leaves it to Compute.
  // The operands' classes come with them, asked once.
  virtual TValue* ComputeValue(const TAtomValue& a, const TClassInfo& ca, const TAtomValue& b,
                               const TClassInfo& cb) {
    return nullptr;
  }

 private:
  // Nil comes back both for a nil value and for an atom value that holds no atom, so the two act
  // alike as operands. A value that is not atomic, such as a list, raises.
  static const TAtomValue* AtomOf(TValue* value) {
    if (!value) return nullptr;
    auto* atom = AsAtomValue(value);
    if (!atom) RaiseError("В операцию переданы неподдерживаемые операнды");
    return atom->GetAtom();
  }
};

[[noreturn]] void RaiseOperands(const char* format, const TAtomValue& a, const TAtomValue& b) {
  RaiseErrorFmt(format, {a.GetText(), b.GetText()});
}

}  // namespace

// The order of the tests settles mixed operands: two numbers are added, a string in front joins
// the text of anything, a number in front joins a string, and a date in front moves by whole days.
// A date plus 1.9 moves one day. A number followed by a date is refused, and so is a date followed
// by a string.
std::unique_ptr<TAtomValue> AddAtoms(const TAtomValue& a, const TAtomValue& b) {
  const auto* na = As<TAtomFloat>(&a);
  const auto* nb = As<TAtomFloat>(&b);
  if (na && nb) return TAtomFloat::CreateNum(na->GetValue() + nb->GetValue());
  // A string first joins any atom's text; a number first joins a string.
  if (As<TAtomString>(&a) || (na && As<TAtomString>(&b)))
    return TAtomString::CreateStr(a.GetText() + b.GetText());
  if (const auto* da = As<TAtomDate>(&a); da && nb)
    return TAtomDate::CreateDay(ShiftDay(da->GetDayNum(), TruncToInt64(nb->GetValue())));
  RaiseOperands("Невозможно суммировать переданные аргументы: \"%s\" и \"%s\"", a, b);
}

namespace {

class TFD_Add : public TFD_BinaryFunction {
 public:
  bool HasNumbers() const override { return true; }
  // Takes part when both operands came as plain numbers, and must give the same sum as
  // ComputeValue and AddAtoms.
  bool ComputeNumbers(long double a, long double b, long double& result) override {
    result = a + b;
    return true;
  }
  TFD_Add() : TFD_BinaryFunction("ADD", "Сумма A и B", {{"A", kAtom}, {"B", kAtom}}, kAtom) {}
  TValue* ComputeValue(const TAtomValue& a, const TClassInfo& ca, const TAtomValue& b,
                       const TClassInfo& cb) override {
    const auto* na = Exactly<TAtomFloat>(a, ca);
    const auto* nb = Exactly<TAtomFloat>(b, cb);
    if (na && nb) return NewSystemNumber(na->GetValue() + nb->GetValue());
    // Two set strings are joined without copying their texts first.
    const auto* sa = Exactly<TAtomString>(a, ca);
    const auto* sb = Exactly<TAtomString>(b, cb);
    // An unset string is left to Compute, so this way handles just two strings that hold a text.
    if (sa && sb && !sa->IsUnset() && !sb->IsUnset()) {
      // A joined text the budget has no room for is refused before it is made, and it is made
      // once: a string doubled in a loop stops at the limit.
      const std::size_t size = sa->GetValue().size() + sb->GetValue().size();
      ScriptCheckRoom(static_cast<std::int64_t>(size));
      ScriptWalk(static_cast<std::int64_t>(size));
      std::string joined;
      joined.reserve(size);
      joined += sa->GetValue();
      joined += sb->GetValue();
      return NewStringValueFrom(std::move(joined));
    }
    return nullptr;
  }
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    // The data sizes of both atoms stand for the size of the result, which is not known before it
    // is made. Room is asked for first, so a refusal costs nothing.
    const auto size = static_cast<std::int64_t>(a.GetDataSize() + b.GetDataSize());
    ScriptCheckRoom(size);
    ScriptWalk(size);
    return AddAtoms(a, b);
  }
};

// Numbers give a number, two dates give the days between them, and a date less a number gives an
// earlier date. The other pairs raise with both texts in the message.
class TFD_Sub : public TFD_BinaryFunction {
 public:
  bool HasNumbers() const override { return true; }
  bool ComputeNumbers(long double a, long double b, long double& result) override {
    result = a - b;
    return true;
  }
  TFD_Sub()
      : TFD_BinaryFunction("SUB", "Разность двух чисел A и B.",
                           {{"A", kNumber}, {"B", kNumber}}, kNumber) {}
  TValue* ComputeValue(const TAtomValue& a, const TClassInfo& ca, const TAtomValue& b,
                       const TClassInfo& cb) override {
    const auto* na = Exactly<TAtomFloat>(a, ca);
    const auto* nb = Exactly<TAtomFloat>(b, cb);
    return na && nb ? NewSystemNumber(na->GetValue() - nb->GetValue()) : nullptr;
  }
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    const auto* na = As<TAtomFloat>(&a);
    const auto* nb = As<TAtomFloat>(&b);
    if (na && nb) return TAtomFloat::CreateNum(na->GetValue() - nb->GetValue());
    if (const auto* da = As<TAtomDate>(&a)) {
      // One side is made a long double before the subtraction, so the difference of two distant
      // days cannot overflow 32 bits.
      if (const auto* db = As<TAtomDate>(&b))
        return TAtomFloat::CreateNum(static_cast<long double>(da->GetDayNum()) - db->GetDayNum());
      if (nb) {
        const std::int64_t days = TruncToInt64(nb->GetValue());
        // Called just for the exception it raises: -9223372036854775808 is far below the day
        // range, and negating it on the next line would overflow.
        if (days == INT64_MIN) (void)ShiftDay(0, days);  // cannot be negated: out of range
        // The fraction is already dropped, so a date less 2.9 moves back two days. A negative
        // number moves the date forward.
        return TAtomDate::CreateDay(ShiftDay(da->GetDayNum(), -days));
      }
    }
    RaiseOperands("Невозможно вычислить разность над переданными аргументами: \"%s\" и \"%s\"",
                  a, b);
  }
};

// Both operands as numbers, else the message.
std::pair<long double, long double> Numbers(const TAtomValue& a, const TAtomValue& b,
                                            const char* format) {
  const auto* na = As<TAtomFloat>(&a);
  const auto* nb = As<TAtomFloat>(&b);
  if (!na || !nb) RaiseOperands(format, a, b);
  return {na->GetValue(), nb->GetValue()};
}

// Shared by DIV and MOD, whose refusals read alike.
constexpr const char* kDivMessage = "Невозможно разделить переданные аргументы: \"%s\" и \"%s\"";

class TFD_Mul : public TFD_BinaryFunction {
 public:
  bool HasNumbers() const override { return true; }
  bool ComputeNumbers(long double a, long double b, long double& result) override {
    result = a * b;
    return true;
  }
  TFD_Mul()
      : TFD_BinaryFunction("MUL", "Произведение двух чисел", {{"A", kNumber}, {"B", kNumber}},
                           kNumber) {}
  TValue* ComputeValue(const TAtomValue& a, const TClassInfo& ca, const TAtomValue& b,
                       const TClassInfo& cb) override {
    const auto* na = Exactly<TAtomFloat>(a, ca);
    const auto* nb = Exactly<TAtomFloat>(b, cb);
    return na && nb ? NewSystemNumber(na->GetValue() * nb->GetValue()) : nullptr;
  }
  // Reached for operands that are not both exactly numbers by class; Numbers either unpacks them
  // or raises with their texts.
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    auto [x, y] =
        Numbers(a, b, "Невозможно перемножить переданные аргументы: \"%s\" и \"%s\"");
    return TAtomFloat::CreateNum(x * y);
  }
};

// Division by zero is the run-time library's error (a floating division would give INF).
[[noreturn]] void RaiseZeroDivide() { throw plat::EZeroDivide("Division by zero"); }

class TFD_Div : public TFD_BinaryFunction {
 public:
  bool HasNumbers() const override { return true; }
  bool ComputeNumbers(long double a, long double b, long double& result) override {
    // Declines instead of raising. BinaryFunction then makes values of the operands, and
    // ComputeValue below raises the zero division, so both ways end in the same error.
    if (b == 0) return false;
    result = a / b;
    return true;
  }
  TFD_Div()
      : TFD_BinaryFunction("DIV", "Деление двух чисел", {{"A", kNumber}, {"B", kNumber}},
                           kNumber) {}
  TValue* ComputeValue(const TAtomValue& a, const TClassInfo& ca, const TAtomValue& b,
                       const TClassInfo& cb) override {
    const auto* na = Exactly<TAtomFloat>(a, ca);
    const auto* nb = Exactly<TAtomFloat>(b, cb);
    if (!na || !nb) return nullptr;
    // Tested once the classes are known to be numbers; a divisor of another class goes on to
    // Compute and gets the message about its operands.
    if (nb->GetValue() == 0) RaiseZeroDivide();
    return NewSystemNumber(na->GetValue() / nb->GetValue());
  }
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    auto [x, y] = Numbers(a, b, kDivMessage);
    if (y == 0) RaiseZeroDivide();
    return TAtomFloat::CreateNum(x / y);
  }
};

// Works on whole numbers: both operands lose their fractions first, so 7.9 by 3.9 is 7 % 3 = 1,
// and the sign follows the dividend, -7 by 3 giving -1. A divisor such as 0.5 becomes 0 and raises
// the zero division. It has no number shortcut, so each call goes through Compute.
class TFD_Mod : public TFD_BinaryFunction {
 public:
  TFD_Mod()
      : TFD_BinaryFunction("MOD", "Остаток от деления чисел", {{"A", kNumber}, {"B", kNumber}},
                           kNumber) {}
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    auto [x, y] = Numbers(a, b, kDivMessage);
    const std::int64_t n = TruncToInt64(x);
    const std::int64_t d = TruncToInt64(y);
    if (d == 0) RaiseZeroDivide();
    // INT64_MIN % -1 overflows in the machine; the remainder is 0.
    return TAtomFloat::CreateNum(d == -1 ? 0 : static_cast<long double>(n % d));
  }
};

class TFD_Max : public TFD_BinaryFunction {
 public:
  TFD_Max()
      : TFD_BinaryFunction("MAX", "Максимум двух чисел", {{"A", kNumber}, {"B", kNumber}},
                           kNumber) {}
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    // The operands are just borrowed, so the result has to be a copy. When they compare as equal,
    // B is the one copied.
    return TAtomValue::Copy(TAtomValue::Compare(&a, &b) == 2 ? &a : &b);
  }
};

class TFD_Min : public TFD_BinaryFunction {
 public:
  TFD_Min()
      : TFD_BinaryFunction("MIN", "Минимум двух чисел", {{"A", kNumber}, {"B", kNumber}},
                           kNumber) {}
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    // Result 0 means A is less; for equal operands B is copied, as in MAX.
    return TAtomValue::Copy(TAtomValue::Compare(&a, &b) == 0 ? &a : &b);
  }
};

// Lists exact classes by the address of their records, so a class derived from one of these is not
// accepted until it is added here.
bool IsComparableClass(const TClassInfo& type) {
  return &type == &TAtomFloat::ClassInfo() || &type == &TAtomString::ClassInfo() ||
         &type == &TAtomLogic::ClassInfo() || &type == &TAtomEvent::ClassInfo() ||
         &type == &TAtomDate::ClassInfo() || &type == &TAtomTime::ClassInfo() ||
         &type == &TAtomDataAddr::ClassInfo();
}

// One comparison serves six functions, which differ in the mask. For LESSEQUAL, 0b011, comparing 2
// with 5 gives order 0 and bit 0 is set: true. Comparing 5 with 2 gives order 2, and that bit is
// clear: false.
class TFD_CompareCustom : public TFD_BinaryFunction {
 public:
  // mask: bit k set when a Compare result of k gives true.
  TFD_CompareCustom(std::string_view name, std::string_view help, int mask)
      : TFD_BinaryFunction(name, help, {{"A", kAtom}, {"B", kAtom}}, kLogic), FMask(mask) {}
  // Two numbers are compared without a value made for either.
  TValue* Execute(TContext* context, TParams* args) override {
    // Has its own Execute because the result is logical: the number way of the base class gives
    // back a number and does not fit here.
    TNumberOperands operands(args, context);
    bool holds = false;
    if (operands.BothNumbers() && CompareNumbers(operands.X, operands.Y, holds)) {
      return NewLogic(holds);
    }
    operands.MakeValues();
    return ExecuteValues(operands.A.Get(), operands.B.Get());
  }
  bool CompareNumbers(long double x, long double y, bool& holds) override {
    // As two number atoms compare: nearly equal is equal.
    const int order = TAtomFloat::SameNumber(x, y) ? 1 : y >= x ? 0 : 2;
    // The order is used as a bit number, so it must stay within the three bits that the masks
    // describe.
    holds = ((FMask >> order) & 1) != 0;
    return true;
  }
  TValue* ComputeValue(const TAtomValue& a, const TClassInfo& ca, const TAtomValue& b,
                       const TClassInfo& cb) override {
    // Settles the operands fully, by a result or by an exception, with no case left to Compute on
    // purpose.
    return NewLogic(Holds(a, ca, b, cb));
  }
  std::unique_ptr<TAtomValue> Compute(const TAtomValue& a, const TAtomValue& b) override {
    return TAtomLogic::CreateBool(Holds(a, a.ClassType(), b, b.ClassType()));
  }

 private:
  bool Holds(const TAtomValue& a, const TClassInfo& ca, const TAtomValue& b,
             const TClassInfo& cb) const {
    // Both atoms must be of one class, so a number against a string raises instead of being
    // converted. A nil operand passes, because ExecuteValues has put an empty atom of the other's
    // class in its place.
    if (&ca != &cb || !IsComparableClass(ca))
      RaiseErrorFmt("Невозможно сравнить переданные аргументы: [%s и %s] \"%s\" и \"%s\"",
                    {ca.ClassName(), cb.ClassName(), a.GetText(), b.GetText()});
    return (FMask >> TAtomValue::Compare(&a, &b)) & 1;
  }
  int FMask;
};

// Compare gives 0 less, 1 equal, 2 greater.
class TFD_Equal : public TFD_CompareCustom {
 public:
  TFD_Equal() : TFD_CompareCustom("EQUAL", "Равенство двух значений", 0b010) {}
};
class TFD_NotEqual : public TFD_CompareCustom {
 public:
  // Bits 0 and 2 are set: less and greater are both true, and equal alone is false.
  TFD_NotEqual() : TFD_CompareCustom("NOTEQUAL", "Неравенство двух значений", 0b101) {}
};
class TFD_Less : public TFD_CompareCustom {
 public:
  TFD_Less() : TFD_CompareCustom("LESS", "Значение A меньше B", 0b001) {}
};
class TFD_LessEqual : public TFD_CompareCustom {
 public:
  TFD_LessEqual() : TFD_CompareCustom("LESSEQUAL", "Значение A меньше или равно B", 0b011) {}
};
class TFD_More : public TFD_CompareCustom {
 public:
  TFD_More() : TFD_CompareCustom("MORE", "Значение A больше B", 0b100) {}
};
class TFD_MoreEqual : public TFD_CompareCustom {
 public:
  TFD_MoreEqual() : TFD_CompareCustom("MOREEQUAL", "Значение A больше или равно B", 0b110) {}
};

// --- other functions -----------------------------------------------------------------------------

class TFD_Neg : public TFD_Typed {
 public:
  TFD_Neg() : TFD_Typed("NEG", "Отрицание (минус)", {{"VAL", kNumber}}, kNumber) {}
  TValue* Execute(TContext* context, TParams* args) override {
    return NewSystemNumber(-GetParamNum(args, context, "VAL"));
  }
};

class TFD_IsNil : public TFD_Typed {
 public:
  TFD_IsNil()
      : TFD_Typed("ISNIL", "Проверка на nil значения VALUE", {{"VALUE", kAny}}, kLogic) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    // Looks at the reference alone, not at what the value holds; ISEMPTY is the function that
    // examines the content.
    return NewLogic(!value);
  }
};

class TFD_IsEmpty : public TFD_Typed {
 public:
  TFD_IsEmpty()
      : TFD_Typed("ISEMPTY",
                  "Проверка на пустоту значения VALUE. Для чисел = 0, для строк - пустая строка, "
                  "для списков - отсутствие элементов, для ссылок - пустой указатель.",
                  {{"VALUE", kAny}}, kLogic) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    // Nil counts as empty. The test must come first, since the ones below read the value.
    if (!value) return NewLogic(true);
    if (auto* atom = AsAtomValue(value.Get()))
      return NewLogic(TAtomValue::IsEmptyOrDefault(atom->GetAtom()));
    if (value->Kind() == TValue::TKind::List)
      return NewLogic(static_cast<TValueListCustom*>(value.Get())->Count() == 0);
    // Reached by values that are neither atoms nor lists: emptiness has no meaning for them here,
    // so the call raises instead of guessing.
    throw EScript("Ожидалось атомарное значение или список");
  }
};

// Draws a whole number from 0 to RANGE - 1. RANGE loses its fraction first, so 6.9 gives 0 to 5.
class TFD_Random : public TFD_Typed {
 public:
  TFD_Random() : TFD_Typed("RANDOM", "Random", {{"RANGE", kNumber}}, kNumber) {}
  TValue* Execute(TContext* context, TParams* args) override {
    const std::int64_t range = TruncToInt64(GetParamNum(args, context, "RANGE"));
    // The distribution needs an upper bound not below its lower one, and a range of 0 would ask
    // for 0 to -1.
    if (range <= 1) return NewSystemNumber(0);  // a range below 1 has only 0 to give
    // Each thread has its own generator, seeded on its first draw, so threads need no lock and
    // share no sequence.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> draw(0, range - 1);
    return NewSystemNumber(static_cast<long double>(draw(generator)));
  }
};

}  // namespace

// Builds the declarations and marks them on the way: direct returns the declaration so that it can
// be wrapped by pure or add, which hand it to the context. A function run directly by the
// evaluator has its behaviour in two places, and a change here has to be made there as well.
void TFuncUnitSystem::RegisterFunctions() {
  TContext* context = OwnContext();
  auto add = [context](std::unique_ptr<TFunctionDecl> decl) {
    RegisterScriptFunction(context, std::move(decl));
  };
  // Arithmetic, comparison and logic: their value follows from their arguments alone.
  auto pure = [&add](std::unique_ptr<TFunctionDecl> decl) {
    // Must be set before the declaration is moved away. A function that reads variables, keeps
    // state or throws for flow control does not belong here.
    decl->Pure = true;
    add(std::move(decl));
  };
  // The evaluator runs these itself (script_direct.cpp), with the same results.
  auto direct = [](TDirectOp op, std::unique_ptr<TFunctionDecl> decl) {
    decl->Direct = op;
    return decl;
  };
  add(std::make_unique<TFD_Use>());
  add(std::make_unique<TFD_NewVar>());
  add(direct(TDirectOp::Var, std::make_unique<TFD_Var>()));
  add(direct(TDirectOp::VarSet, std::make_unique<TFD_VarSet>()));
  add(direct(TDirectOp::Block, std::make_unique<TFD_Block>()));
  add(std::make_unique<TFD_LiteBlock>());
  add(std::make_unique<TFD_ForEach>());
  add(direct(TDirectOp::While, std::make_unique<TFD_While>()));
  add(std::make_unique<TFD_Break>());
  add(std::make_unique<TFD_Continue>());
  add(std::make_unique<TFD_Return>());
  add(std::make_unique<TFD_Error>());
  pure(direct(TDirectOp::If, std::make_unique<TFD_If>()));
  add(std::make_unique<TFD_NewFunc>());
  pure(direct(TDirectOp::Not, std::make_unique<TFD_Not>()));
  pure(std::make_unique<TFD_Neg>());
  pure(direct(TDirectOp::Add, std::make_unique<TFD_Add>()));
  pure(direct(TDirectOp::Sub, std::make_unique<TFD_Sub>()));
  pure(direct(TDirectOp::Mul, std::make_unique<TFD_Mul>()));
  pure(std::make_unique<TFD_Max>());
  pure(std::make_unique<TFD_Min>());
  pure(direct(TDirectOp::Div, std::make_unique<TFD_Div>()));
  pure(std::make_unique<TFD_Mod>());
  pure(direct(TDirectOp::And, std::make_unique<TFD_And>()));
  pure(direct(TDirectOp::Or, std::make_unique<TFD_Or>()));
  pure(direct(TDirectOp::Equal, std::make_unique<TFD_Equal>()));
  pure(direct(TDirectOp::NotEqual, std::make_unique<TFD_NotEqual>()));
  pure(direct(TDirectOp::Less, std::make_unique<TFD_Less>()));
  pure(direct(TDirectOp::LessEqual, std::make_unique<TFD_LessEqual>()));
  pure(direct(TDirectOp::More, std::make_unique<TFD_More>()));
  pure(direct(TDirectOp::MoreEqual, std::make_unique<TFD_MoreEqual>()));
  pure(std::make_unique<TFD_IsNil>());
  pure(std::make_unique<TFD_IsEmpty>());
  // Added without the pure mark, since the same RANGE gives a different number on each call.
  add(std::make_unique<TFD_Random>());
  add(std::make_unique<TFD_UseFileUnit>());
  add(std::make_unique<TFD_ScriptExec>());
}

// The manager takes over the unit.
void RegisterSystemUnit(TFuncUnitMan& manager) {
  manager.AddUnit(std::make_unique<TFuncUnitSystem>());
}

}  // namespace kr
