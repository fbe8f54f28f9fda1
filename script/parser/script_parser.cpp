/*
 * Builds the value tree by recursive descent with backtracking: a statement list asks for
 * expressions, an expression reads a term and then climbs over the operators by level, and a term
 * is found by trying the construct parsers one after another. A construct that does not apply
 * gives nil and the caller's position stays put; one that has committed itself raises instead.
 * Compile-time hooks run in the middle of this, often with another context swapped in, so what a
 * name means depends on how far parsing has got. The memory of failed places must therefore be
 * emptied whenever a hook is about to run.
 */
#include "script/parser/script_parser.h"

#include <limits>
#include <set>
#include <tuple>

#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

// Level is the binding strength. The right operand is parsed with the operator's own level as its
// lower bound, so equal levels group to the left: 1 - 2 - 3 becomes SUB(SUB(1, 2), 3). AND and OR
// share level 1, hence $A OR $B AND $C is AND(OR($A, $B), $C). In the table a longer symbol such
// as "<=" must stay ahead of "<", or the shorter one would be tried first.
struct TOperator {
  const char* Symbol;
  int Level;
  const char* Function;
};

// Tried in this order after every term.
constexpr TOperator kOperators[] = {
    {"AND", 1, "SYSTEM::AND"},       {"OR", 1, "SYSTEM::OR"},         {"=", 3, "SYSTEM::EQUAL"},
    {"<>", 3, "SYSTEM::NOTEQUAL"},   {"<=", 3, "SYSTEM::LESSEQUAL"},  {"<", 3, "SYSTEM::LESS"},
    {">=", 3, "SYSTEM::MOREEQUAL"},  {">", 3, "SYSTEM::MORE"},        {"+", 4, "SYSTEM::ADD"},
    {"-", 4, "SYSTEM::SUB"},         {"*", 6, "SYSTEM::MUL"},         {"/", 6, "SYSTEM::DIV"},
};

// Returns a raw pointer; callers must hand it straight to a TValueRef, a parameter or a list,
// which then owns it.
TValue* MakeAtomValue(std::unique_ptr<TAtomValue> atom) {
  auto* value = new TValueAtom(std::move(atom));
  value->Constant = true;
  return value;
}

TValue* MakeString(std::string_view text) { return MakeAtomValue(TAtomString::CreateStr(text)); }

}  // namespace

// One parse of one text.
class TFunctionParser::TRun : private TScriptScanner {
 public:
  TRun(TFunctionParser& owner, std::string_view text) : TScriptScanner(text), FOwner(owner) {}

  // The list ends at the first character that neither continues a statement nor separates two, so
  // "1 2" raises at position 3. An empty text still gives a block, whose list holds one nil entry.
  TValue* ParseScript() {
    int q = 0;
    TValueRef list = ParseStatements(q, ';');
    SkipBlanks(q);
    if (q < Length()) Raise("В конце лиший текст", q + 1);
    auto* block = new TValueFunction("SYSTEM::BLOCK");
    block->Constant = true;
    block->Args.SetParam("LIST", list.Detach());
    return block;
  }

 private:
  // Swaps in the context a declaration asked for while its construct is parsed.
  class TPushedContext {
   public:
    // A null context leaves the current one in force, and the destructor then merely writes the
    // same pointer back.
    TPushedContext(TRun& run, std::unique_ptr<TContext> context)
        : FRun(run), FOwned(std::move(context)), FSaved(run.FOwner.FContext) {
      if (FOwned) FRun.FOwner.FContext = FOwned.get();
    }
    // The body runs before the members are destroyed, so the parser is back on the saved context
    // before the pushed one is freed. It also runs when an error unwinds the construct.
    ~TPushedContext() { FRun.FOwner.FContext = FSaved; }
    TPushedContext(const TPushedContext&) = delete;
    TPushedContext& operator=(const TPushedContext&) = delete;

   private:
    TRun& FRun;
    std::unique_ptr<TContext> FOwned;
    TContext* FSaved;
  };

  TContext* Context() const { return FOwner.FContext; }

  // --- declarations and types -----------------------------------------------------------------------

  // A declaration kept alive while its construct is parsed: a FUNC inside the construct may
  // register the same name again in a run's context and so free the declaration found first.
  // Declarations of constant contexts (units) are never replaced and are not counted, so that
  // threads parsing at once do not touch their holders.
  struct TDeclRef {
    // Null when the name is not found or the item is not a function declaration.
    TFunctionDecl* Decl = nullptr;
    std::unique_ptr<TSharedObj> Keep;
  };

  TDeclRef FindDecl(const std::string& name) const {
    TDeclRef ref;
    TContext* holder = nullptr;
    TObject* item = Context()->Locate("funcs/" + name, &holder);
    auto* shared = dynamic_cast<TSharedObj*>(item);
    ref.Decl = dynamic_cast<TFunctionDecl*>(GetHeldObject(dynamic_cast<TRefObjCustom*>(item)));
    // The flag that counts is that of the context where the item was found, possibly a distant
    // parent, not that of the context the search began in.
    if (ref.Decl && shared && holder && !holder->Constant) ref.Keep = TSharedObj::CreateShared(shared);
    return ref;
  }

  TDeclRef RequireDeclRef(const char* name, int q) const {
    TDeclRef ref = FindDecl(name);
    if (!ref.Decl) Raise(plat::Format("Неизвестное имя функции \"%s\"", {std::string(name)}), q + 1);
    return ref;
  }

  // Takes no hold on the declaration, unlike RequireDeclRef. That is enough only while the result
  // is used before more text is parsed, as its callers do.
  TFunctionDecl* RequireDecl(const char* name, int q) const {
    TFunctionDecl* decl = FindScriptFunction(Context(), name);
    if (!decl) Raise(plat::Format("Неизвестное имя функции \"%s\"", {std::string(name)}), q + 1);
    return decl;
  }

  // Both types are worked out in the context in force at the call, which inside an argument list
  // is the pushed one. Callers pass the position they have reached, so the error points just past
  // the value; for an operator both operands are reported after the right one.
  void CheckType(TFunctionDecl* decl, std::string_view param, TValue* value, int q) const {
    TValuePhys declared;
    decl->GetParamType(Context(), param, declared);
    TValuePhys actual;
    if (value) value->GetPhys(Context(), actual);
    if (!IsPhysCompatible(declared, actual)) Raise("Недопустимый тип параметра", q + 1);
  }

  static TValueFunction* MakeCall(std::string name) {
    auto* call = new TValueFunction(std::move(name));
    call->Constant = true;
    return call;
  }

  // --- expressions ------------------------------------------------------------------------------------

  // Nil when no expression starts at q (nothing consumed). Errors other than EParse become EParse
  // at the expression's start.
  TValueRef ParseExpr(int& p, int minLevel) {
    int q = p;
    SkipBlanks(q);
    const int start = q;
    // Counts one step for the recursion itself and raises through the scanner, so too deep a text
    // ends as an EParse.
    TScriptNesting nesting(TNestingKind::Parse, [&] { Raise(kScriptNestingError, start + 1); });
    // The level is part of the key because a place can fail at one level and succeed at another:
    // "-$A" is no expression at level 4, where the prefix minus is not accepted, but is one at
    // level 0.
    const std::tuple<int, int, TContext*> place(start, minLevel, Context());
    if (FFailed.count(place) != 0) return {};
    // Each operator taken deepens the tree by one: it counts as a nesting step until this
    // expression ends, so that a long chain (1 + 1 + ... + 1) cannot build a tree deeper than
    // releasing or evaluating it can follow.
    struct TChainSteps {
      int Count = 0;
      // Gives back exactly the steps this chain took, also when an exception leaves the
      // expression; 1 + 1 + 1 takes two.
      ~TChainSteps() { TScriptNesting::ParseLevel -= Count; }
    } chain;
    try {
      TValueRef left = ParseTerm(q, minLevel);
      if (!left) {
        FFailed.insert(place);
        return {};
      }
      left->StartPos = start + 1;
      // Positions are 1-based and EndPos is the one just past the expression: in "  12" the number
      // has StartPos 3 and EndPos 5.
      left->EndPos = q + 1;
      left->Constant = true;
      // The table is scanned again from its start after an operator is taken; a pass that takes
      // none ends the expression.
      for (bool taken = true; taken;) {
        taken = false;
        for (const TOperator& op : kOperators) {
          // Leaves weaker or equal operators to the enclosing call. In 1 + 2 * 3 the right side is
          // parsed at level 4 and takes "*" itself, giving ADD(1, MUL(2, 3)); in 2 * 3 + 1 it is
          // parsed at level 6 and refuses "+", giving ADD(MUL(2, 3), 1).
          if (op.Level <= minLevel) continue;
          int r = q;
          SkipBlanks(r);
          if (!Match(r, op.Symbol)) continue;
          TValueRef right = ParseExpr(r, op.Level);
          // A symbol with no operand after it is not consumed: q still stands before it, so for "1
          // +" the expression is 1 and ParseScript raises at the "+".
          if (!right) continue;
          // The right operand has already given back its own steps, so the level seen here is that
          // of the enclosing expressions plus this chain.
          if (TScriptNesting::ParseLevel >= TScriptNesting::kParseLimit)
            Raise(kScriptNestingError, r + 1);
          ++TScriptNesting::ParseLevel;
          ++chain.Count;
          TFunctionDecl* decl = RequireDecl(op.Function, r);
          CheckType(decl, "A", left.Get(), r);
          CheckType(decl, "B", right.Get(), r);
          TValueRef call(MakeCall(op.Function));
          auto* function = static_cast<TValueFunction*>(call.Get());
          function->Args.SetParam("A", left.Detach());
          function->Args.SetParam("B", right.Detach());
          // The new call spans from the first operand of the chain, since it takes the whole left
          // side in as A.
          call->StartPos = start + 1;
          call->EndPos = r + 1;
          left = std::move(call);
          q = r;
          taken = true;
          break;
        }
      }
      // The caller's position moves only on success; the nil returns above leave it untouched.
      p = q;
      return left;
    } catch (EParse&) {
      // An EParse already carries the innermost position. Letting it fall into the next handler
      // would move it out to the start of an enclosing expression.
      throw;
    } catch (std::exception& e) {
      Raise(e.what(), start + 1);
    }
  }

  TValueRef RequireExpr(int& q, int minLevel) {
    TValueRef value = ParseExpr(q, minLevel);
    if (!value) {
      int r = q;
      SkipBlanks(r);
      Raise("Ожидается значение", r + 1);
    }
    return value;
  }

  // Expressions separated by the separator, each optional (nil entries).
  TValueRef ParseStatements(int& q, char separator) {
    TValueRef list(new TValueListSimple());
    auto* items = static_cast<TValueListSimple*>(list.Get());
    for (;;) {
      // ParseExpr leaves q alone on nil, so an empty entry keeps its place in the list: "1;;2"
      // gives 1, nil, 2, and "1;" gives 1, nil.
      items->Add(ParseExpr(q, 0).Detach());
      int r = q;
      SkipBlanks(r);
      if (At(r) != separator) break;
      q = r + 1;
    }
    list->Constant = true;
    return list;
  }

  // q stands after blanks. Nil when no alternative takes the text.
  TValueRef ParseTerm(int& p, int minLevel) {
    using Alternative = TValueRef (TRun::*)(int&, int);
    // The order decides meaning. Literals precede calls, so TRUE is not looked up as a function;
    // assignment precedes the plain variable, which would otherwise take "$A" and strand the ":=".
    // Calls precede the key words, so IF reaches ParseIf only when no function of that name is
    // visible.
    static constexpr Alternative kAlternatives[] = {
        &TRun::ParsePrefix, &TRun::ParseLiteral, &TRun::ParseList,   &TRun::ParseCall,
        &TRun::ParseBlock,  &TRun::ParseAssign,  &TRun::ParseVar,    &TRun::ParseIf,
        &TRun::ParseUse,    &TRun::ParseFunc,    &TRun::ParseForeach, &TRun::ParseWhile,
    };
    for (Alternative alternative : kAlternatives) {
      // An alternative may move its position before giving up, as ParseCall does after reading an
      // unknown name, so the next one needs a fresh copy.
      int q = p;
      TValueRef value = (this->*alternative)(q, minLevel);
      if (value) {
        p = q;
        return value;
      }
    }
    return {};
  }

  // The operand level sets how far the prefix reaches. NOT uses 2, so NOT $A = $B negates the
  // comparison while a following AND stays outside. Minus uses 4, so -2 * 3 is NEG(MUL(2, 3)) but
  // -2 + 3 is ADD(NEG(2), 3).
  TValueRef ParsePrefix(int& q, int minLevel) {
    const char* function = nullptr;
    int operandLevel = 0;
    int r = q;
    if (minLevel < 2 && Match(r, "NOT")) {
      function = "SYSTEM::NOT";
      operandLevel = 2;
    } else if (minLevel < 4 && At(r) == '-') {
      ++r;
      function = "SYSTEM::NEG";
      operandLevel = 4;
    } else {
      return {};
    }
    TValueRef operand = RequireExpr(r, operandLevel);
    TFunctionDecl* decl = RequireDecl(function, r);
    CheckType(decl, "VAL", operand.Get(), r);
    TValueRef call(MakeCall(function));
    static_cast<TValueFunction*>(call.Get())->Args.SetParam("VAL", operand.Detach());
    q = r;
    return call;
  }

  TValueRef ParseLiteral(int& q, int) {
    if (Match(q, "TRUE")) return TValueRef(MakeAtomValue(TAtomLogic::CreateBool(true)));
    if (Match(q, "FALSE")) return TValueRef(MakeAtomValue(TAtomLogic::CreateBool(false)));
    if (At(q) == '"') return ParseString(q);
    if (At(q) == '%' && At(q + 1) == '{') return ParsePath(q);
    return ParseNumber(q);
  }

  TValueRef ParseNumber(int& q) {
    int r = q;
    std::string text;
    // Reached with a minus only where ParsePrefix declined it, at level 4 or above: in 2 * -3 the
    // sign belongs to the literal.
    if (At(r) == '-') {
      text += '-';
      ++r;
    }
    if (!IsDecimalDigit(At(r))) return {};
    while (IsDecimalDigit(At(r))) text += At(r++);
    // The point belongs to the number only when a digit follows; in "1." the number ends after the
    // 1. Scripts write ".", which is replaced by the platform's separator before conversion.
    if (At(r) == '.' && IsDecimalDigit(At(r + 1))) {
      text += plat::kDecimalSeparator;
      ++r;
      while (IsDecimalDigit(At(r))) text += At(r++);
    }
    TValueRef value(MakeAtomValue(TAtomFloat::CreateNum(plat::StrToFloat(text))));
    q = r;
    return value;
  }

  // Reads up to the closing quote or the end of the text. An escaped n becomes CR LF, and a
  // backslash before a character not listed below adds nothing, both characters being skipped.
  TValueRef ParseString(int& q) {
    int r = q + 1;
    std::string text;
    while (r < Length() && At(r) != '"') {
      if (At(r) != '\\') {
        text += At(r++);
        continue;
      }
      if (r + 1 >= Length()) {
        ++r;
        break;
      }
      switch (At(r + 1)) {
        case '\\': text += '\\'; break;
        case 'n': text += "\r\n"; break;
        case 't': text += '\t'; break;
        case '"': text += '"'; break;
        default: break;
      }
      r += 2;
    }
    if (r < Length()) ++r;  // the closing quote
    q = r;
    return TValueRef(MakeString(text));
  }

  // A run of 1 to 10 digits that fits a signed 32-bit number.
  std::int64_t ReadPathInt(int& q) const {
    const int start = q;
    std::int64_t value = 0;
    while (IsDecimalDigit(At(q)) && q - start <= 10) value = value * 10 + (At(q++) - '0');
    // The loop above reads up to eleven digits, one more than allowed, so that a longer number is
    // noticed here; eleven digits still fit the 64-bit value. 2147483647 passes and 2147483648
    // raises.
    const int digits = q - start;
    if (digits == 0 || digits > 10 || value > std::numeric_limits<std::int32_t>::max())
      Raise("Ожидается целое число", q + 1);
    return value;
  }

  // "%{12:3.4}" gives the numbers 12 and 4 with the second parts 3 and 0. Blanks are accepted
  // after the opening brace and before the closing one, but not around ":" or ".".
  TValueRef ParsePath(int& q) {
    int r = q + 2;
    SkipBlanks(r);
    std::vector<std::uint16_t> idas;
    std::vector<std::uint32_t> ides;
    for (;;) {
      // The attribute number keeps its low 16 bits, as the path's own text reader does.
      idas.push_back(static_cast<std::uint16_t>(ReadPathInt(r)));
      // A missing second part is stored as 0, which keeps both arrays the same length.
      std::uint32_t ide = 0;
      if (At(r) == ':') {
        ++r;
        ide = static_cast<std::uint32_t>(ReadPathInt(r));
      }
      ides.push_back(ide);
      if (At(r) != '.') break;
      ++r;
    }
    Expect(r, "}");
    q = r;
    return TValueRef(MakeAtomValue(TAtomPath::CreateFromArrays(idas, ides)));
  }

  TValueRef ParseList(int& q, int) {
    if (At(q) != '[') return {};
    ++q;
    TValueRef list = ParseStatements(q, ',');
    Expect(q, "]");
    return list;
  }

  // Grouping brackets leave a trace in the tree: (1 + 2) becomes a SYSTEM::BLOCK call with a
  // one-entry LIST, the same shape as a whole script.
  TValueRef ParseBlock(int& q, int) {
    if (At(q) != '(') return {};
    ++q;
    TValueRef list = ParseStatements(q, ';');
    Expect(q, ")");
    TValueRef call(MakeCall("SYSTEM::BLOCK"));
    static_cast<TValueFunction*>(call.Get())->Args.SetParam("LIST", list.Detach());
    return call;
  }

  TValueRef ParseCall(int& q, int) {
    const std::string name = plat::AnsiUpperCase(ReadQualifiedName(q));
    if (name.empty()) return {};
    const TDeclRef declRef = FindDecl(name);
    TFunctionDecl* decl = declRef.Decl;
    // An unknown name is no error yet, because it may be a key word that a later alternative
    // takes.
    if (!decl) return {};
    TValueRef call(MakeCall(name));
    TParams& args = static_cast<TValueFunction*>(call.Get())->Args;
    {
      // The remembered places hold raw context addresses, and a new context may be given the
      // address of one already freed. A stale match would make a valid expression look absent.
      Forget();
      TPushedContext pushed(*this, decl->CreateContext(Context()));
      int r = q;
      SkipBlanks(r);
      // The argument list is optional. Without it q stays right after the name and the call has no
      // arguments.
      if (At(r) == '(') {
        q = r + 1;
        ParseArguments(q, decl, args);
        Expect(q, ")");
      }
    }
    Forget();
    // Runs in the caller's context, after the one made for the arguments is gone, so what it
    // changes there is visible to the text that follows.
    decl->CallCompiled(Context(), &args);
    return call;
  }

  void ParseArguments(int& q, TFunctionDecl* decl, TParams& args) {
    int r = q;
    SkipBlanks(r);
    if (At(r) == ')') {
      q = r;
      return;
    }
    // Counts positional arguments only; named ones do not advance it. With parameters A, B, C the
    // list (C: 1, 2) puts 2 in A.
    int positional = 0;
    for (;;) {
      int n = q;
      SkipBlanks(n);
      std::string key = ReadName(n);
      bool named = false;
      if (!key.empty()) {
        SkipBlanks(n);
        // A single colon marks a named argument, while "::" means the word was the unit part of a
        // qualified name. In that case q has not moved, and the word is read again as part of the
        // expression.
        if (At(n) == ':' && At(n + 1) != ':') {
          named = true;
          q = n + 1;
        }
      }
      TValueRef value = ParseExpr(q, 0);
      if (!value) {
        // After a positional argument a missing value is an error. Otherwise the list just ends
        // here and the caller's check for ")" judges what follows.
        if (positional > 0) {
          int e = q;
          SkipBlanks(e);
          Raise("Ожидается параметр", e + 1);
        }
        return;
      }
      if (named) {
        key = ScriptUpperCase(key);
        if (!decl->HasParam(key))
          Raise(plat::Format("Неверное имя параметра \"%s\"", {key}), q + 1);
      } else {
        const std::vector<std::string>* params = decl->ParamNames();
        if (!params || positional >= static_cast<int>(params->size()))
          Raise("Лишний параметр, несоответствие декларации", q + 1);
        key = (*params)[static_cast<std::size_t>(positional++)];
      }
      CheckType(decl, key, value.Get(), q);
      args.SetParam(key, value.Detach());
      Forget();
      // The hook sees the parameters set so far, this one included, and runs before the next
      // argument is parsed, so it can affect how that one resolves.
      decl->ParamCompiled(Context(), &args, key);
      int s = q;
      SkipBlanks(s);
      if (At(s) != ',') return;
      q = s + 1;
    }
  }

  TValueRef ParseAssign(int& q, int) {
    if (At(q) != '$') return {};
    int r = q + 1;
    const std::string name = ReadQualifiedName(r);
    if (name.empty()) return {};
    SkipBlanks(r);
    // Nil here lets ParseVar read the same text as a plain variable.
    if (!Match(r, ":=")) return {};
    // Level 0 lets the value take the rest of the expression whatever stands to the left: 1 + $A
    // := 2 + 3 assigns 2 + 3 and then adds 1.
    TValueRef value = RequireExpr(r, 0);
    TValueRef call(MakeCall("SYSTEM::VARSET"));
    TParams& args = static_cast<TValueFunction*>(call.Get())->Args;
    args.SetParam("NAME", MakeString(name));
    args.SetParam("VALUE", value.Detach());
    q = r;
    return call;
  }

  TValueRef ParseVar(int& q, int) {
    if (At(q) != '$') return {};
    int r = q + 1;
    const std::string name = ReadQualifiedName(r);
    // ParseAssign gives nil for a lone "$", so the error for it comes from here.
    if (name.empty()) Raise("Ожидается имя", r + 1);
    TValueRef call(MakeCall("SYSTEM::VAR"));
    static_cast<TValueFunction*>(call.Get())->Args.SetParam("NAME", MakeString(name));
    q = r;
    return call;
  }

  TValueRef ParseIf(int& q, int) {
    int r = q;
    if (!Match(r, "IF")) return {};
    TValueRef condition = RequireExpr(r, 0);
    TFunctionDecl* decl = RequireDecl("SYSTEM::__IF", r);
    CheckType(decl, "LOGIC", condition.Get(), r);
    Expect(r, "THEN");
    TValueRef whenTrue = RequireExpr(r, 0);
    TValueRef whenFalse;
    // Looks for ELSE on a copy, so that without one the trailing blanks stay outside the
    // construct. An ELSE goes to the nearest IF, whose branch is parsed first.
    int e = r;
    SkipBlanks(e);
    if (Match(e, "ELSE")) {
      r = e;
      whenFalse = RequireExpr(r, 0);
    }
    TValueRef call(MakeCall("SYSTEM::__IF"));
    TParams& args = static_cast<TValueFunction*>(call.Get())->Args;
    args.SetParam("LOGIC", condition.Detach());
    args.SetParam("TRUE", whenTrue.Detach());
    if (whenFalse) args.SetParam("FALSE", whenFalse.Detach());
    q = r;
    return call;
  }

  // Plain names separated by ","; each one required.
  TValueRef ParseNameList(int& q, bool optional) {
    TValueRef list(new TValueListSimple());
    auto* items = static_cast<TValueListSimple*>(list.Get());
    SkipBlanks(q);
    std::string name = ReadName(q);
    if (name.empty() && !optional) Raise("Ожидается имя", q + 1);
    while (!name.empty()) {
      items->Add(MakeString(name));
      int r = q;
      SkipBlanks(r);
      if (At(r) != ',') break;
      q = r + 1;
      SkipBlanks(q);
      name = ReadName(q);
      // Even an optional list may not end in a comma; optional only permits having no names at
      // all.
      if (name.empty()) Raise("Ожидается имя", q + 1);
    }
    list->Constant = true;
    return list;
  }

  TValueRef ParseUse(int& q, int) {
    // Where the function behind USE is not visible, the word has no special meaning and the
    // alternative simply does not apply.
    TFunctionDecl* decl = FindScriptFunction(Context(), "SYSTEM::__USE");
    if (!decl) return {};
    int r = q;
    if (!Match(r, "USE")) return {};
    TValueRef call(MakeCall("SYSTEM::__USE"));
    TParams& args = static_cast<TValueFunction*>(call.Get())->Args;
    args.SetParam("LIST", ParseNameList(r, false).Detach());
    Forget();
    decl->CallCompiled(Context(), &args);
    q = r;
    return call;
  }

  // FUNC Add(A, B)($A + $B) gives NAME "ADD", PARAMLIST A, B and a FUNCLIST of one statement. The
  // three parameter hooks run in text order inside the pushed context, so those for the name and
  // the parameters come before the body is parsed.
  TValueRef ParseFunc(int& q, int) {
    int r = q;
    if (!Match(r, "FUNC")) return {};
    const TDeclRef declRef = RequireDeclRef("SYSTEM::NEWFUNC", r);
    TFunctionDecl* decl = declRef.Decl;
    TValueRef call(MakeCall("SYSTEM::NEWFUNC"));
    TParams& args = static_cast<TValueFunction*>(call.Get())->Args;
    {
      Forget();
      TPushedContext pushed(*this, decl->CreateContext(Context()));
      SkipBlanks(r);
      const std::string name = ReadName(r);
      if (name.empty()) Raise("Ожидается имя", r + 1);
      // Upper-cased because ParseCall looks functions up that way.
      args.SetParam("NAME", MakeString(plat::AnsiUpperCase(name)));
      Forget();
      decl->ParamCompiled(Context(), &args, "NAME");
      Expect(r, "(");
      args.SetParam("PARAMLIST", ParseNameList(r, true).Detach());
      Expect(r, ")");
      Forget();
      decl->ParamCompiled(Context(), &args, "PARAMLIST");
      Expect(r, "(");
      args.SetParam("FUNCLIST", ParseStatements(r, ';').Detach());
      Expect(r, ")");
      Forget();
      decl->ParamCompiled(Context(), &args, "FUNCLIST");
    }
    Forget();
    // The defining hook gets the outer context, since the one used for the body has been released
    // by now.
    decl->CallCompiled(Context(), &args);
    q = r;
    return call;
  }

  // FOREACH list DO body and WHILE condition DO body: without DO the construct does not apply.
  TValueRef ParseLoop(int& q, const char* keyword, const char* function, const char* head) {
    int r = q;
    if (!Match(r, keyword)) return {};
    const TDeclRef declRef = RequireDeclRef(function, r);
    TFunctionDecl* decl = declRef.Decl;
    TValueRef first = RequireExpr(r, 0);
    CheckType(decl, head, first.Get(), r);
    SkipBlanks(r);
    // Nil drops the parsed head, and the caller's position is still before the key word.
    if (!Match(r, "DO")) return {};
    TValueRef body = RequireExpr(r, 0);
    CheckType(decl, "FUNC", body.Get(), r);
    TValueRef call(MakeCall(function));
    TParams& args = static_cast<TValueFunction*>(call.Get())->Args;
    args.SetParam(head, first.Detach());
    args.SetParam("FUNC", body.Detach());
    q = r;
    return call;
  }

  TValueRef ParseForeach(int& q, int) { return ParseLoop(q, "FOREACH", "SYSTEM::__FOREACH", "LIST"); }
  TValueRef ParseWhile(int& q, int) { return ParseLoop(q, "WHILE", "SYSTEM::__WHILE", "COND"); }

  // Expressions known not to start at a place: the same text fails again there, for the same
  // level and compile context, until a hook may have made more names visible. Without it a
  // failing tail would be parsed again by every enclosing operator loop, exponentially often.
  void Forget() { FFailed.clear(); }

  TFunctionParser& FOwner;
  // Start after blanks, lower level bound and context of the failures met in this run.
  std::set<std::tuple<int, int, TContext*>> FFailed;
};

TFunctionParser::TFunctionParser() = default;
TFunctionParser::~TFunctionParser() = default;

TValue* TFunctionParser::Parse(TContext* context, std::string_view text) {
  // The search covers the parents but the item is stored locally, so a context below one that
  // already has a start keeps using that one.
  if (!context->FindItem("ctxstart")) context->SetItem("ctxstart", std::make_unique<TRefObj>(context), true);
  FContext = context;
  // The run only views the text, so the caller's buffer must stay valid until Parse returns; an
  // EParse takes its own copy.
  TRun run(*this, text);
  try {
    TValue* result = run.ParseScript();
    FContext = context;
    return result;
  } catch (...) {
    FContext = context;
    throw;
  }
}

}  // namespace kr
