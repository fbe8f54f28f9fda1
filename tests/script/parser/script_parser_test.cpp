/*
 * Parses short script texts and compares the resulting tree, or the error's message and position,
 * with what is written beside each text. The fixture makes one root with the script units, and its
 * helpers parse each text in a fresh child of that root: one returns the tree as a line of text,
 * the other the caught parse error. Most tests stop at the tree; the last three also evaluate it,
 * to check a result, the position of a failing call and the bound on recursion. Positions count
 * characters from 1, and the nesting counters must be back at 0 after a failure.
 */
#include "script/parser/script_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/string_tools.h"
#include "script/script_root.h"

namespace kr {
namespace {

// The statements of a parsed script, each as its info text with the common prefixes cut.
std::string Statements(TValue* script) {
  // A parsed script is one BLOCK call whose LIST argument holds the statements, even when there is
  // a single statement or none: the text "" still yields one item, shown as <nil>.
  auto* block = dynamic_cast<TValueFunction*>(script);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(block->Name(), "SYSTEM::BLOCK");
  auto* list = dynamic_cast<TValueListSimple*>(TParams::FindParam(&block->Args, "LIST"));
  std::string text;
  for (TValue* item : list->Items()) {
    if (!text.empty()) text += " | ";
    text += ValueInfoText(item);
  }
  // The prefixes go wherever they occur, nested arguments included. SYSTEM::MAX(1) and MAX(1)
  // therefore read the same here, while LIST::COUNT keeps its unit and a path keeps its TAtomPath.
  for (const char* prefix : {"SYSTEM::", "TAtomFloat: ", "TAtomString: ", "TAtomLogic: "})
    text = ReplaceAll(text, prefix, "");
  return text;
}

// Texts parsed in a root with the library's units (SYSTEM a parent; LIST and ERRORS reached
// through USE). Declared functions with parameters of their own: MAX(A, B) of numbers, and
// LIST::COUNT(LIST).
class ScriptParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterScriptUnits();
    Root = CreateAttrScriptRoot();
  }
  std::string ParseText(std::string_view text) {
    auto run = TContext::CreateChild(Root.get());
    TFunctionParser parser;
    TValueRef script(parser.Parse(run.get(), text));
    return Statements(script.Get());
  }
  // The message and position of the parse error, "" when the text parses.
  std::string ParseError(std::string_view text, int* position = nullptr) {
    // The position is written only when the parse throws, so a caller has to set a starting value
    // that no error gives, such as -1. The text carried by the exception must be the whole source,
    // as the position counts from its start.
    auto run = TContext::CreateChild(Root.get());
    TFunctionParser parser;
    try {
      TValueRef script(parser.Parse(run.get(), text));
    } catch (EParse& e) {
      if (position) *position = e.Position;
      EXPECT_EQ(e.Text, text);
      return e.Message;
    }
    return "";
  }
  // Made anew for each test. All contexts the tests parse in are children of it, except the bare
  // one that checks parsing without SYSTEM.
  std::unique_ptr<TContext> Root;
};

TEST_F(ScriptParserTest, TreesOfTheConstructs) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // Arguments print in the order of their names, not as written, so IF shows FALSE, LOGIC, TRUE.
  // AND and OR share one level and group from the left; a leading minus takes in a product but not
  // a sum; NOT takes in a comparison but not an AND. In MAX(B: 1, 2) the unnamed 2 goes to A
  // though it stands second, and in MAX(1, A: 2) the named value replaces the 1.
  const Case cases[] = {
      {"", "<nil>"},
      {"5", "5"},
      {"1.25", "1,25"},
      {"5.", "5"},  // the point stays: "В конце" is checked below
      {"1 + 2 * 3", "ADD(A:1, B:MUL(A:2, B:3))"},
      {"1 - 2 - 3", "SUB(A:SUB(A:1, B:2), B:3)"},
      {"NOT $a = $b AND $c",
       "AND(A:NOT(VAL:EQUAL(A:VAR(NAME:a), B:VAR(NAME:b))), B:VAR(NAME:c))"},
      {"-$a * $b", "NEG(VAL:MUL(A:VAR(NAME:a), B:VAR(NAME:b)))"},
      {"-$a + $b", "ADD(A:NEG(VAL:VAR(NAME:a)), B:VAR(NAME:b))"},
      {"-5", "NEG(VAL:5)"},
      {"$a + -3", "ADD(A:VAR(NAME:a), B:-3)"},
      {"$a = -$b", "EQUAL(A:VAR(NAME:a), B:NEG(VAL:VAR(NAME:b)))"},
      {"TRUE OR FALSE AND TRUE", "AND(A:OR(A:true, B:false), B:true)"},
      {"1 < 2 AND 3 >= 4", "AND(A:LESS(A:1, B:2), B:MOREEQUAL(A:3, B:4))"},
      {"1 <> 2; 1 <= 2; 1 > 2",
       "NOTEQUAL(A:1, B:2) | LESSEQUAL(A:1, B:2) | MORE(A:1, B:2)"},
      {"iF TRUE tHeN 1 eLsE 2 + 3", "__IF(FALSE:ADD(A:2, B:3), LOGIC:true, TRUE:1)"},
      {"1 + IF $a THEN 2 ELSE 3 * 4",
       "ADD(A:1, B:__IF(FALSE:MUL(A:3, B:4), LOGIC:VAR(NAME:a), TRUE:2))"},
      {"IF TRUE THEN 1", "__IF(LOGIC:true, TRUE:1)"},
      {"$x:=1", "VARSET(NAME:x, VALUE:1)"},
      {"$x := 1 + 2", "VARSET(NAME:x, VALUE:ADD(A:1, B:2))"},
      {"(* a (* nested *) comment *) 5", "5"},
      {"// line\r\n5", "5"},
      {"5 *) ", "5"},
      {"(* unclosed", "<nil>"},
      {"\"a\\qb\"", "ab"},
      {"\"x\\\\y\\\"z\"", "x\\y\"z"},
      {"\"open", "open"},
      {"[]", "<TValueListSimple: <nil>>"},
      {"[1, \"s\", ]", "<TValueListSimple: 1; s; <nil>>"},
      {"()", "BLOCK(LIST:<TValueListSimple: <nil>>)"},
      {"(1; 2)", "BLOCK(LIST:<TValueListSimple: 1; 2>)"},
      {"%{1.2:3}", "TAtomPath: 1/2.3"},
      {"%{ 7 }", "TAtomPath: 7"},
      {"MAX(B: 1, 2)", "MAX(A:2, B:1)"},
      {"MAX(1, A: 2)", "MAX(A:2)"},
      {"MAX()", "MAX()"},
      {"MAX", "MAX()"},
      {"max (1)", "MAX(A:1)"},
      {"SYSTEM::MAX(1)", "MAX(A:1)"},
      {"FOREACH $l DO 5", "__FOREACH(FUNC:5, LIST:VAR(NAME:l))"},
      {"WHILE $go DO (BREAK)",
       "__WHILE(COND:VAR(NAME:go), FUNC:BLOCK(LIST:<TValueListSimple: BREAK()>))"},
      {"USE LIST; LIST::COUNT([1])",
       "__USE(LIST:<TValueListSimple: LIST>) | LIST::COUNT(LIST:<TValueListSimple: 1>)"},
      {"USE LIST; COUNT()", "__USE(LIST:<TValueListSimple: LIST>) | COUNT()"},
      {"NOT$a", "NOT(VAL:VAR(NAME:a))"},
      {"$u::v", "VAR(NAME:u::v)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (std::string_view(c.text) == "5.") {
      EXPECT_EQ(ParseError(c.text), "В конце лиший текст");
      continue;
    }
    EXPECT_EQ(ParseText(c.text), c.tree);
  }
}

TEST_F(ScriptParserTest, ErrorsAndPositions) {
  struct Case {
    const char* text;
    const char* message;
    int position;
  };
  // A missing token is reported behind what was read instead: in "(1 ]" the bracket is character 4
  // and the position 5. Text that is left over is reported where it begins, so "$a + -$b" gives 4,
  // the plus. An unknown function name is left over too, which is why calling G before its
  // definition fails at 1. An infix operator checks types after both operands (8 in "1 AND 2"), a
  // written call after each argument (6 in "AND(1, 2)").
  const Case cases[] = {
      {"(1", "Ожидается \")\"", 3},
      {"(1 ]", "Ожидается \")\"", 5},
      {"[1", "Ожидается \"]\"", 3},
      {"1)", "В конце лиший текст", 2},
      {"$a + -$b", "В конце лиший текст", 4},
      {"IF TRUE 1", "Ожидается \"THEN\"", 10},
      {"IF TRUE THEN", "Ожидается значение", 13},
      {"$x :=", "Ожидается значение", 6},
      {"$ a", "Ожидается имя", 2},
      {"USE", "Ожидается имя", 4},
      {"USE LIST,", "Ожидается имя", 10},
      {"USE NOSUCH", "Не найден модуль \"NOSUCH\"", 1},
      {"FUNC (", "Ожидается имя", 6},
      {"FUNC G X", "Ожидается \"(\"", 9},
      {"FUNC G() 1", "Ожидается \"(\"", 11},
      {"%{1.}", "Ожидается целое число", 5},
      {"%{99999999999}", "Ожидается целое число", 14},
      {"%{1", "Ожидается \"}\"", 4},
      {"MAX(1, 2, 3)", "Лишний параметр, несоответствие декларации", 12},
      {"MAX(C: 1)", "Неверное имя параметра \"C\"", 9},
      {"MAX(1, )", "Ожидается параметр", 8},
      {"MAX(,1)", "Ожидается \")\"", 6},
      {"MAX(\"a\", 1)", "Недопустимый тип параметра", 8},
      {"1 AND 2", "Недопустимый тип параметра", 8},
      {"AND(1, 2)", "Недопустимый тип параметра", 6},
      {"WHILE $go DO BREAK", "Недопустимый тип параметра", 19},
      {"FOREACH 1 DO 2", "Недопустимый тип параметра", 10},
      {"LIST::COUNT([1])", "В конце лиший текст", 1},
      {"COUNT([1])", "В конце лиший текст", 1},
      {"G(1); FUNC G(X)(G($X))", "В конце лиший текст", 1},
      {"- ", "Ожидается значение", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int position = -1;
    EXPECT_EQ(ParseError(c.text, &position), c.message);
    EXPECT_EQ(position, c.position);
  }
}

// In the nested definition the new G has a single parameter, so the 3 would be refused as one too
// many if the outer call switched to it.
TEST_F(ScriptParserTest, FunctionsDefinedWhileParsing) {
  // The body may call the function itself; code after the definition may call it too.
  EXPECT_EQ(ParseText("FUNC G(X, y)(G($X, 1)); G(2)").substr(0, 11), "NEWFUNC(FUN");
  // The argument is printed under the name X, which the parser can know only from the definition
  // it read earlier in the same text.
  EXPECT_NE(ParseText("FUNC G(X)(G($X)); G(2)").find(" | G(X:2)"), std::string::npos);
  EXPECT_EQ(ParseError("FUNC G(X)(1); G(1, 2)"), "Лишний параметр, несоответствие декларации");
  // A definition inside the arguments of a call replaces the declaration being called; the
  // call goes on with the one it found.
  EXPECT_EQ(ParseError("FUNC G(X, Y)(1); G((FUNC G(Z)(2)), 3)"), "");
  // The same replacement under a construct: FOREACH is still being read when its own function is
  // redefined without parameters, yet its list and body must find their places.
  EXPECT_EQ(ParseError("FUNC W()(1); FOREACH [FUNC __FOREACH()(1)] DO 1"), "");
}

// Operators have no meaning of their own in the parser: "+" becomes a call of SYSTEM::ADD, looked
// up by name like other functions. The start context stays recorded even though this parse fails.
TEST_F(ScriptParserTest, OperatorsNeedTheSystemUnit) {
  TContext bare;
  TFunctionParser parser;
  try {
    TValueRef script(parser.Parse(&bare, "1 + 2"));
    FAIL() << "parsed without SYSTEM";
  } catch (EParse& e) {
    EXPECT_EQ(e.Message, "Неизвестное имя функции \"SYSTEM::ADD\"");
  }
  // The start context is recorded once.
  EXPECT_NE(bare.FindOwnItem("ctxstart"), nullptr);
}

TEST_F(ScriptParserTest, PositionsOfParsedValues) {
  auto run = TContext::CreateChild(Root.get());
  TFunctionParser parser;
  TValueRef script(parser.Parse(run.get(), "  1 + (2)"));
  // The pointers taken from here on lead into the tree that the script reference holds, so it has
  // to outlive them.
  auto* list = dynamic_cast<TValueListSimple*>(
      TParams::FindParam(&static_cast<TValueFunction*>(script.Get())->Args, "LIST"));
  TValue* add = list->Items()[0];
  EXPECT_EQ(add->StartPos, 3);
  // An end position is one past the last character: the closing parenthesis is character 9. The
  // sum starts where its left operand does, at 3, after the two spaces.
  EXPECT_EQ(add->EndPos, 10);
  EXPECT_TRUE(add->Constant);
  TValue* one = TParams::FindParam(&static_cast<TValueFunction*>(add)->Args, "A");
  EXPECT_EQ(one->StartPos, 3);
  EXPECT_EQ(one->EndPos, 4);
  int column = 0;
  int row = 0;
  // Character 5 is the b; two characters precede it in the second row, which gives column 2 and
  // row 2.
  TextPosToColRow("a\n  b", 5, column, row);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(row, 2);
}

TEST_F(ScriptParserTest, DeepNestingEndsWithTheDepthError) {
  for (const char* open : {"(", "[", "MAX(", "-(", "IF TRUE THEN ", "$a := "}) {
    SCOPED_TRACE(open);
    std::string text;
    for (int i = 0; i < 5000; ++i) text += open;
    text += "1";
    int position = 0;
    EXPECT_EQ(ParseError(text, &position), kScriptNestingError);
    EXPECT_GT(position, 0);
    // The level outlives a single parser. If an error left it raised, the next parse would start
    // with part of its depth already spent.
    EXPECT_EQ(TScriptNesting::ParseLevel, 0);
  }
  // A long chain of operators builds a tree as deep as the chain: it is bounded the same way.
  std::string chain = "1";
  // Such a chain opens no brackets, but each "+1" puts the tree so far under a new ADD, and
  // whatever walks that tree later would recurse as deep.
  for (int i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_EQ(ParseError(chain), kScriptNestingError);
  EXPECT_EQ(TScriptNesting::ParseLevel, 0);
  // A nesting below the bound parses.
  std::string text(500, '(');
  text += "1" + std::string(500, ')');
  EXPECT_EQ(ParseError(text), "");
  chain = "1";
  for (int i = 0; i < 500; ++i) chain += "+1";
  EXPECT_EQ(ParseError(chain), "");
}

TEST_F(ScriptParserTest, FailingTailsAreNotParsedOverAndOver) {
  // Every enclosing operator loop tries the "+" before a WHILE that fails for want of DO; the
  // parse must not repeat the tail once per loop (that would take 2^60 steps here).
  std::string text;
  for (int i = 0; i < 60; ++i) text += "TRUE = 1 + WHILE ";
  text += "TRUE";
  int position = 0;
  EXPECT_EQ(ParseError(text, &position), "В конце лиший текст");
  // The innermost WHILE has no DO, and its failure passes outwards until the first "TRUE = 1"
  // stands as the whole script. The rest is left over from the first plus, character 10.
  EXPECT_EQ(position, 10);
}

TEST_F(ScriptParserTest, RunsATree) {
  auto run = TContext::CreateChild(Root.get());
  // The script's block is a context of its own: an assignment updates the variable where it
  // exists.
  SetScriptVar(run.get(), "X", nullptr, true);
  TFunctionParser parser;
  TValueRef script(parser.Parse(run.get(), "$x := 2; IF FALSE THEN 0 ELSE $x + 3"));
  TValueRef result(script->Evaluate(run.get()));
  EXPECT_EQ(ValueText(result.Get()), "5");
  // The script writes $x and the test reads X: variable names match without regard to case, and
  // the value lands in the outer context because X was put there beforehand.
  EXPECT_EQ(ValueText(GetScriptVar(run.get(), "X")), "2");
}

TEST_F(ScriptParserTest, CallErrorsTakeTheInnermostPosition) {
  auto run = TContext::CreateChild(Root.get());
  TFunctionParser parser;
  TValueRef script(parser.Parse(run.get(), "1 + (2; 1 / 0)"));
  try {
    TValueRef result(script->Evaluate(run.get()));
    FAIL() << "ran";
  } catch (EScript& e) {
    EXPECT_EQ(e.Message, kScriptInternalError);
    // The block and the addition around the division both end at 15. As the error passes through
    // them they must keep the position already set.
    EXPECT_EQ(e.Position, 14);  // the end of the division
  }
}

TEST_F(ScriptParserTest, RunawayRecursionEndsWithTheDepthError) {
  auto run = TContext::CreateChild(Root.get());
  TFunctionParser parser;
  TValueRef script(parser.Parse(run.get(), "FUNC R(N)(R(N + 1)); R(0)"));
  try {
    TValueRef result(script->Evaluate(run.get()));
    FAIL() << "ran";
  } catch (EScript& e) {
    EXPECT_EQ(e.Message, kScriptNestingError);
    EXPECT_GT(e.Position, 0);
  }
  // Calls at run time are counted apart from parsing levels, and this count too must unwind with
  // the exception, or later scripts would have less depth left.
  EXPECT_EQ(TScriptNesting::CallLevel, 0);
}

}  // namespace
}  // namespace kr
