// Script functions: the declaration of one function (its parameters, types, compile-time hooks
// and argument readers), the call value that runs it, function units that group declarations in
// a constant context of their own, and the unit manager.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/string_list.h"
#include "platform/sync.h"
#include "script/core/script_budget.h"
#include "script/core/script_context.h"
#include "script/core/script_values.h"

namespace kr {

class TAtomPath;
class TAtomDataAddr;

// Upper-cases ASCII letters only.
std::string ScriptUpperCase(std::string_view text);

// Functions of the SYSTEM unit whose calls the evaluator runs itself, reading the call's
// arguments in place (script_direct.cpp): a call names one by its qualified name and runs so only
// while that name resolves to the declaration marked with the same operation.
enum class TDirectOp : std::uint8_t {
  None, Add, Sub, Mul, Div, Equal, NotEqual, Less, LessEqual, More, MoreEqual,
  Var, VarSet, Block, While, If, Not, And, Or,
  Count
};

class TFunctionDecl : public TObjectInfo {
 public:
  TFunctionDecl() = default;
  // Declare.
  TFunctionDecl(std::string_view name, std::string_view help,
                std::initializer_list<std::string_view> params);
  const char* ClassName() const override { return "TFunctionDecl"; }

  // Name and help as given; the parameters upper-cased (ASCII), none when the list is empty.
  void Declare(std::string_view name, std::string_view help,
               std::initializer_list<std::string_view> params);
  void Declare(std::string_view name, std::string_view help,
               const std::vector<std::string>& params);
  // Appends a name as given.
  void AddParamName(std::string_view name);

  // A new reference or nil.
  virtual TValue* Execute(TContext* context, TParams* args) = 0;
  // Execute for arithmetic: true with the number when the result is a number atom (exactly
  // TAtomFloat), else false with the result in value (TValue::EvaluateNumber). Base: Execute.
  virtual bool ExecuteNumber(TContext* context, TParams* args, long double& number,
                             TValueRef& value);
  // Base: kind 0 (nothing checked).
  virtual void GetResultType(TContext* context, TParams* args, TValuePhys& phys);
  virtual void GetParamType(TContext* context, std::string_view param, TValuePhys& phys);
  // A context the call's arguments are parsed in, or nil (base).
  virtual std::unique_ptr<TContext> CreateContext(TContext* parent) { return nullptr; }
  // Parser hooks: after each argument, and when the whole call has been parsed.
  virtual void ParamCompiled(TContext* context, TParams* args, std::string_view param) {}
  virtual void CallCompiled(TContext* context, TParams* args) {}

  // A binary operation over its evaluated operands (nil allowed), for the declarations marked
  // with an arithmetic or comparison operation; base: the internal error.
  virtual TValue* ExecuteOperands(TValue* a, TValue* b);
  // Two numbers as the operation computes them, with no value made; false leaves them to
  // ExecuteOperands (base; also a division by zero, which raises there).
  virtual bool ComputeNumbers(long double a, long double b, long double& result) { return false; }
  // Two numbers as the comparison holds for them; false leaves them to ExecuteOperands (base).
  virtual bool CompareNumbers(long double a, long double b, bool& holds) { return false; }

  // "NAME(A, B)".
  std::string GetInfoText() const override;

  // Argument readers: evaluate the argument, read it, release the temporary value. An argument
  // of the wrong kind raises the invalid cast; a number outside the integer range raises.
  static std::string GetParamStr(TParams* args, TContext* context, std::string_view name);
  static long double GetParamNum(TParams* args, TContext* context, std::string_view name);
  static std::int32_t GetParamInt(TParams* args, TContext* context, std::string_view name);
  static bool GetParamBool(TParams* args, TContext* context, std::string_view name,
                           bool defaultValue);
  static std::int32_t GetParamDayNum(TParams* args, TContext* context, std::string_view name);
  static std::unique_ptr<TAtomPath> GetParamPath(TParams* args, TContext* context,
                                                 std::string_view name);
  static std::unique_ptr<TAtomDataAddr> GetParamAddr(TParams* args, TContext* context,
                                                     std::string_view name);
  static std::uint32_t GetParamObject(TParams* args, TContext* context, std::string_view name);

  const std::string& Name() const { return FName; }
  const std::string& Help() const { return FHelp; }
  // Nil for a function without parameters.
  const std::vector<std::string>* ParamNames() const { return FParams.get(); }
  bool HasParam(std::string_view name) const;

  // The context the declaration was last registered in (not owned).
  TContext* RegContext = nullptr;
  // Execute has no effect beyond its result, and the result depends only on the values of the
  // arguments it evaluates (arithmetic, comparison, logic): an argument expression made of such
  // calls and constants gives the same value at each evaluation while the function names stay.
  bool Pure = false;
  // The operation the evaluator runs itself for calls of this declaration (TDirectOp).
  TDirectOp Direct = TDirectOp::None;

 private:
  std::string FName;
  std::string FHelp;
  std::unique_ptr<std::vector<std::string>> FParams;
};

// A text argument for a function that walks it: the text of a string value is read in place, not
// copied on each call; any other atom's text is made once and held against the run's budget
// while the reader lives. An argument of the wrong kind raises the invalid cast, as GetParamStr.
class TTextArg {
 public:
  TTextArg(TParams* args, TContext* context, std::string_view name);
  TTextArg(const TTextArg&) = delete;
  TTextArg& operator=(const TTextArg&) = delete;
  std::string_view Text() const { return FText; }
  std::int64_t Size() const { return static_cast<std::int64_t>(FText.size()); }

 private:
  TArgValue FValue;
  std::string FOwn;
  TScriptHeldBytes FHeld;
  std::string_view FText;
};

// Stores the declaration (taken over) under "funcs/" + NAME in the context itself and, when the
// chain holds a "unit" item, a second holder under "funcs/" + UNIT + "::" + NAME.
void RegisterScriptFunction(TContext* context, std::unique_ptr<TFunctionDecl> declaration);
// The declaration under "funcs/" + name through the chain, nil when absent; name upper-cased.
TFunctionDecl* FindScriptFunction(TContext* context, std::string_view name);
// Appends the context's own unqualified function names.
void ListScriptFunctions(TContext* context, plat::TStringList& list);

// Counts, per thread, the calls of declarations that are not pure: an evaluation during which the
// count did not move ran pure calls only.
struct TScriptPurity {
  static inline thread_local std::uint64_t ImpureCalls = 0;
};

// "vars/" + NAME upper-cased (every letter of the code page) when the NAME argument is written
// in the call: VAR and VARSET derive it once per call. Nil otherwise.
const TNameKey* WrittenVarKey(TParams* args);

// A call: the arguments (expressions, evaluated by the function as it needs them) and the name
// as the parser resolved it.
class TValueFunction : public TValue {
 public:
  explicit TValueFunction(std::string name)
      : TValue(TKind::Call), FName(std::move(name)), FKey("funcs/" + FName),
        FSite(ScriptSiteOf(FKey.Text())), FDirect(DirectOpOf(FName)) {}
  const char* ClassName() const override { return "TValueFunction"; }

  // Raises "Использование не объявленной Функции \"%s\"" when the name is not visible.
  TFunctionDecl* FindDecl(TContext* context) const;
  // Runs the declaration. An EScript without position gets this call's end position; any other
  // error (except control flow) becomes EScript "Внутренняя ошибка скрипта" here.
  TValue* Evaluate(TContext* context) override;
  // The same through the declaration's ExecuteNumber.
  bool EvaluateNumber(TContext* context, long double& number, TValueRef& value) override;
  void GetPhys(TContext* context, TValuePhys& phys) override;
  // Shares the argument expressions.
  TValue* Clone() const override;
  // "NAME(A:info, B:info)".
  std::string GetInfoText() const override;

  const std::string& Name() const { return FName; }
  TParams Args;

 private:
  // Runs a step of the call (the declaration found, ready to run) with the call's bookkeeping:
  // the budget's step, the nesting bound and the placing of errors at the call.
  template <class Step>
  auto RunCall(TContext* context, Step&& step) -> decltype(step(nullptr));
  // The frame both share (script_call_guard.h): finds the declaration inside it, then steps.
  template <class Find, class Step>
  auto RunGuarded(Find&& find, Step&& step) -> decltype(step(nullptr));

  // --- the evaluator's own operations (script_direct.cpp) ---
  // What the calls of one evaluation entered through Evaluate or EvaluateNumber share: the
  // declarations each operation's name resolved to, found once. The contexts the operations
  // make on the way (blocks, loops) hold no functions, so a name resolves alike in all of them
  // while the name epoch stays; once it moves the frame is dropped.
  struct TDirectFrame {
    explicit TDirectFrame(std::uint64_t epoch) : Epoch(epoch) {}
    std::uint64_t Epoch;
    bool Live = true;
    std::uint32_t Found = 0;    // a bit per operation whose declaration is in Decls
    std::uint32_t Refused = 0;  // a bit per operation whose name resolves elsewhere
    TFunctionDecl* Decls[static_cast<int>(TDirectOp::Count)];
  };
  static TDirectOp DirectOpOf(std::string_view name);
  // The declaration marked with this call's operation that its name resolves to, or nil: the
  // call then goes the generic way (refused) or starts a frame of its own (frame dropped).
  TFunctionDecl* DirectDecl(TContext* context, TDirectFrame& frame);
  // RunCall for a declaration already found.
  template <class Step>
  auto RunDirect(TFunctionDecl* decl, Step&& step) -> decltype(step());
  TValue* EvaluateIn(TContext* context, TDirectFrame& frame);
  bool EvaluateNumberIn(TContext* context, TDirectFrame& frame, long double& number,
                        TValueRef& value);
  // The logic of the call: true with it when it is computed without a value (comparisons of
  // numbers, NOT, AND, OR), else false with the result in value.
  bool EvaluateLogicIn(TContext* context, TDirectFrame& frame, bool& logic, TValueRef& value);
  TValue* EvaluateGeneric(TContext* context);
  bool EvaluateNumberGeneric(TContext* context, long double& number, TValueRef& value);
  // The operations themselves, the declaration found.
  TValue* RunDirectValue(TFunctionDecl* decl, TContext* context, TDirectFrame& frame);
  bool RunDirectNumbers(TFunctionDecl* decl, TContext* context, TDirectFrame& frame,
                        long double& number, TValueRef& value);
  bool RunDirectCompare(TFunctionDecl* decl, TContext* context, TDirectFrame& frame,
                        bool& logic, TValueRef& value);
  bool RunDirectLogic(TContext* context, TDirectFrame& frame);
  friend struct TDirectArgs;

  std::string FName;
  TNameKey FKey;       // "funcs/" + name
  std::uint64_t FSite;  // what lookups of the name keep is known by it (ScriptSiteOf)
  TDirectOp FDirect;    // the operation the name stands for, if any
};

inline constexpr const char* kScriptInternalError = "Внутренняя ошибка скрипта";

// A group of declarations with a constant context of its own, built on first use.
class TFuncUnitCustom : public TObject {
 public:
  explicit TFuncUnitCustom(std::string name) : Name(std::move(name)) {}
  ~TFuncUnitCustom() override;

  // Creates the declarations and registers them in the unit's own context.
  virtual void RegisterFunctions() = 0;

  // Under the unit's lock when locking is on: on first use makes the context with "unit" and
  // the declarations; marks it constant and returns it.
  TContext* GetContext();
  void SetLocking(bool on);
  bool Locking() const { return FLocking; }

  std::string Name;

 protected:
  // The own context as it is being built (RegisterFunctions registers into it).
  TContext* OwnContext() const { return FContext.get(); }
  // Replaces the own context (units made from script files build theirs differently).
  void ReplaceContext(std::unique_ptr<TContext> context) { FContext = std::move(context); }

 private:
  bool FLocking = false;
  std::unique_ptr<plat::TCriticalSection> FLock;
  std::unique_ptr<TContext> FContext;
};

// The units by upper-cased name; owns them.
class TFuncUnitMan : public TObject {
 public:
  TFuncUnitMan() = default;
  ~TFuncUnitMan() override;
  TFuncUnitMan(const TFuncUnitMan&) = delete;
  TFuncUnitMan& operator=(const TFuncUnitMan&) = delete;

  // Replaces (and frees) a unit of the same name; gives the unit the manager's locking.
  void AddUnit(std::unique_ptr<TFuncUnitCustom> unit);
  TFuncUnitCustom* FindUnit(std::string_view name);
  void ListUnitNames(plat::TStringList& list);
  // Set before units are added: AddUnit passes it on.
  void SetLocking(bool on);
  bool Locking() const { return FLocking; }

 private:
  bool FLocking = false;
  std::unique_ptr<plat::TCriticalSection> FLock;
  std::map<std::string, std::unique_ptr<TFuncUnitCustom>, std::less<>> FUnits;
};

}  // namespace kr
