/*
 * Gives scripts decimal rounding and a set of commands for taking a text apart piece by piece.
 * MAKE wraps a scanner in an atom value, which the script keeps and passes to the other commands
 * as their PARSER argument. The scanner's position and the last number read live in that value, so
 * what a command returns depends on the commands run before it. A shared base class checks the
 * PARSER argument and then calls the command, most of which are short lambdas listed in the
 * registration routine.
 */
#include "script/units/math_units.h"

#include <string>
#include <vector>

#include "foundation/text/number_format.h"
#include "script/core/script_budget.h"
#include "script/core/typed_decl.h"

namespace kr {

namespace {

// The relative error allowed when deciding a half: twice that of the rounding pack the scripts
// were written against.
constexpr long double kRoundMaxRelErr = 2 * 1.3383120566796875e-19L;

// Being marked as not returning, it lets the overrides below consist of this one call.
[[noreturn]] void RaiseNotAllowed() { RaiseError("Недопустимое действие"); }

class TMath_Round : public TFD_Typed {
 public:
  TMath_Round()
      : TFD_Typed("ROUND", "Округлить число до заданной точности.",
                  {{"VALUE", kPhysNumber}, {"EXACTNESS", kPhysNumber}}, kPhysNumber) {}
  // The rounding's own messages reach the script as they are.
  TValue* Execute(TContext* context, TParams* args) override {
    const long double value = GetParamNum(args, context, "VALUE");
    // The precision is taken as a 32-bit integer and passed on without a range check here.
    const std::int32_t exactness = GetParamInt(args, context, "EXACTNESS");
    // The rounding runs inside the lambda, so that a message raised by it passes through
    // PassErrorTexts; calling DecimalRound outside would bypass that.
    return NewNumberValue(
        PassErrorTexts([&] { return DecimalRound(value, exactness, kRoundMaxRelErr); }));
  }
};

// Used both as the result type of MAKE and as the type of PARSER, so the result of one fits the
// argument of the others.
const TValuePhys kPhysParser{1, "TStrParserAtomValue"};

class TStrParser_Make : public TFD_Typed {
 public:
  TStrParser_Make()
      : TFD_Typed("MAKE", "Создать парсер. TEXT - текст для разбора.", {{"TEXT", kPhysString}},
                  kPhysParser) {}
  // The parser keeps a copy of the text, charged to the value before it is made.
  TValue* Execute(TContext* context, TParams* args) override {
    const TTextArg text(args, context, "TEXT");
    auto parser = std::make_unique<TStrParserAtomValue>();
    // This reference is taken before the move on the next line, which empties the unique_ptr. It
    // stays valid as long as the value owns the parser.
    TStrParserAtomValue& made = *parser;
    TValueRef value(NewAtomValue(std::move(parser)));
    // The steps and the memory are accounted for before the text is copied, so a script that goes
    // over its budget is stopped before the copy is made, and the holder frees the new value.
    ScriptWalk(text.Size());
    ChargeScriptMemory(value.Get(), text.Size());
    made.Parser().SetText(std::string(text.Text()));
    return value.Detach();
  }
};

// The base of every command on a scanner: "PARSER" comes first among the parameters.
class TStrParser_ParserCmdCustom : public TFD_Typed {
 public:
  TStrParser_ParserCmdCustom(std::string_view name, std::string_view help,
                             std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
                             TValuePhys result)
      : TFD_Typed(name, help, params, std::move(result)) {
    // Derived commands leave PARSER out of their own lists; putting it first makes it the first
    // argument of each of them.
    PrependParam("PARSER", kPhysParser);
  }
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(TParams::EvalParam(args, "PARSER", context));
    // The function's name goes into the message, so a script author can see which command lacked
    // its parser. A value of another kind gets the cast error below.
    if (!value) RaiseScriptError(Name() + ": не передан парсер PARSER");
    // The static_cast relies on ValueAtomOf having matched the class info, and gives nil when it
    // did not.
    auto* parser = static_cast<TStrParserAtomValue*>(
        ValueAtomOf(value.Get(), &TStrParserAtomValue::ClassInfo()));
    if (!parser) RaiseInvalidCast();
    return Run(*parser, context, args);
  }
  // The command on the scanner; the value holding it lives until the command returns.
  virtual TValue* Run(TStrParserAtomValue& parser, TContext* context, TParams* args) = 0;
};

// A command given as a function of the scanner and the call.
class TStrParserCmd : public TStrParser_ParserCmdCustom {
 public:
  using TRun = TValue* (*)(TStrParserAtomValue&, TContext*, TParams*);
  // The command is a plain function pointer, so a lambda passed here must capture nothing; all it
  // needs comes in through the scanner, the context and the arguments.
  TStrParserCmd(std::string_view name, std::string_view help,
                std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
                TValuePhys result, TRun run)
      : TStrParser_ParserCmdCustom(name, help, params, std::move(result)), FRun(run) {}
  TValue* Run(TStrParserAtomValue& parser, TContext* context, TParams* args) override {
    return FRun(parser, context, args);
  }

 private:
  TRun FRun;
};

bool ParamLogic(TParams* args, TContext* context, std::string_view name) {
  return TFunctionDecl::GetParamBool(args, context, name, false);
}

std::string ParamText(TParams* args, TContext* context, std::string_view name) {
  return TFunctionDecl::GetParamStr(args, context, name);
}

}  // namespace

// Text can't be assigned to a parser value; MAKE sets it through Parser() instead.
void TStrParserAtomValue::SetText(std::string_view) { RaiseNotAllowed(); }

// Raw data is refused in the same way, so the scanner can't be replaced from bytes.
void TStrParserAtomValue::DoSetData(const void*, std::size_t) { RaiseNotAllowed(); }

// The cast is unchecked: the caller must pass another parser value. LastNumber takes no part in
// the comparison.
bool TStrParserAtomValue::DoIsEqual(const TAtomValue& other) const {
  return static_cast<const TStrParserAtomValue&>(other).FParser == FParser;
}

// Parsers have no order among themselves, so the result distinguishes equal from not equal and
// nothing more.
std::uint8_t TStrParserAtomValue::DoCompare(const TAtomValue& other) const {
  return DoIsEqual(other) ? 1 : 0;
}

void TFuncUnitMath::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TMath_Round>());
}

void TFuncUnitStrParser::RegisterFunctions() {
  TContext* context = OwnContext();
  // Wraps a command's description and its function into a declaration for this unit's context,
  // which spares each command a class of its own.
  auto add = [context](std::string_view name, std::string_view help,
                       std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
                       TValuePhys result, TStrParserCmd::TRun run) {
    RegisterScriptFunction(context,
                           std::make_unique<TStrParserCmd>(name, help, params, result, run));
  };
  // MAKE is registered directly because it takes no PARSER argument and so can't share the command
  // base.
  RegisterScriptFunction(context, std::make_unique<TStrParser_Make>());
  add("SKIPCHARS", "SkipChars", {{"CHARS", kPhysString}}, kPhysNumber,
      [](TStrParserAtomValue& p, TContext* c, TParams* a) -> TValue* {
        // The argument is evaluated before the scanner is touched, so a raise in its expression
        // leaves the position as it was.
        const std::string chars = ParamText(a, c, "CHARS");
        return NewNumberValue(p.Parser().SkipChars(chars, 0));
      });
  add("DOSTR", "проверить строку STR, CASESENS - чуствительность к регистру символов)",
      {{"STR", kPhysString}, {"CASESENS", kPhysLogic}}, kPhysLogic,
      [](TStrParserAtomValue& p, TContext* c, TParams* a) -> TValue* {
        // Reading STR into a local fixes the order: it is evaluated before CASESENS. As two
        // arguments of one call, their order would be left to the compiler.
        const std::string token = ParamText(a, c, "STR");
        return NewLogicValue(p.Parser().Accept(token, ParamLogic(a, c, "CASESENS")));
      });
  add("GETWORD", "получение слова (от A -...)", {}, kPhysString,
      [](TStrParserAtomValue& p, TContext*, TParams*) -> TValue* {
        return NewStringValue(p.Parser().ReadWord());
      });
  add("DONUMBER",
      "получение числа, IsInt = true - целочисленное значение иначе с плавающей точкой. Само "
      "число в LastNumber",
      {{"ISINT", kPhysLogic}}, kPhysLogic,
      [](TStrParserAtomValue& p, TContext* c, TParams* a) -> TValue* {
        // A reading that finds no number leaves the last number as it was.
        long double number = 0;
        const bool read = p.Parser().ReadFloat(number, ParamLogic(a, c, "ISINT"));
        // Example: after 12 is read, a failed DONUMBER returns false and LASTNUMBER still gives
        // 12.
        if (read) p.LastNumber = number;
        return NewLogicValue(read);
      });
  add("LASTNUMBER", "Последнее число, выбранное функцией DONUMBER.", {}, kPhysNumber,
      [](TStrParserAtomValue& p, TContext*, TParams*) -> TValue* {
        // The number belongs to this parser value, so two parsers used in turn do not overwrite
        // each other's result.
        return NewNumberValue(p.LastNumber);
      });
  // Registered twice, as the unit always was: the second replaces the first.
  for (int round = 0; round < 2; ++round)
    add("EOF", "Завершен ли разбор.", {}, kPhysLogic,
        [](TStrParserAtomValue& p, TContext*, TParams*) -> TValue* {
          return NewLogicValue(p.Parser().AtEnd());
        });
  add("DOSTRTERM", "Взять строку от текущей позиции до терминального символа.",
      {{"TERM", kPhysString}}, kPhysString,
      [](TStrParserAtomValue& p, TContext* c, TParams* a) -> TValue* {
        return NewStringValue(p.Parser().ReadUntil({ParamText(a, c, "TERM")}));
      });
  add("BLOCKBEGIN",
      "Начать блок разбора. Работа с блоками.Например, с текущей позиции допустимо несколько "
      "сложных конструкций,если при разборе первого варианта возникает ошибка, можно отменить "
      "блок,и попробовать разобрать следующий вариант }",
      {}, kPhysAny, [](TStrParserAtomValue& p, TContext*, TParams*) -> TValue* {
        // A script pairs this with BLOCKEND: it marks the position, tries one reading and can then
        // give it up and try another from the same place.
        p.Parser().SavePos();
        return NewLogicValue(true);
      });
  add("BLOCKEND", "Закончить блок разбора.", {{"APPLY", kPhysLogic}}, kPhysAny,
      [](TStrParserAtomValue& p, TContext* c, TParams* a) -> TValue* {
        // APPLY is evaluated first and then passed on to decide how the block ends. The returned
        // true says nothing about whether the text inside the block matched.
        p.Parser().RestorePos(ParamLogic(a, c, "APPLY"));
        return NewLogicValue(true);
      });
}

}  // namespace kr
