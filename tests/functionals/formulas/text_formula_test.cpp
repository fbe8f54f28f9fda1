// Text formulas: the grouping rule, parse errors and the previous text kept after one, evaluation
// over atom values and its errors, the X formula over a checked value, and the limit that refuses
// a value for which its formula is false, written through the real data engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/session_test_support.h"
#include "data/socket_test_support.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transactions.h"
#include "data/value_tree_test_support.h"
#include "functionals/registry/func_manager.h"
#include "functionals/functionals_module.h"
#include "functionals/formulas/limit_text_formula.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Operands keep their texts; the tests give them values by hand.
class TPlainFormula : public TAtomValueFormula {
 public:
  // EvaluateByHand casts both operands to TAtomValueItem, so this answer has to stay that class or
  // one derived from it.
  TClass ItemClass() const override { return &TAtomValueItem::ClassInfo(); }
};

// The tree with every operation in brackets; a prefix operation shows only its operand.
std::string Grouping(const TCustomFormulaItem* item) {
  // A null item stands for an empty formula and also for the missing left side of a leading minus,
  // which is how "x > -5" comes out as "(x > ( - 5))".
  if (!item) return "";
  if (!item->IsOperation()) return item->Text;
  const std::string op = item->Operator->Text;
  // The operand of a prefix operation is its second item. The first one is left out even when it
  // holds a tree, so "(a+b)* not c" shows just "(not c)".
  if (!item->Operator->Binary) return "(" + op + " " + Grouping(item->Second()) + ")";
  return "(" + Grouping(item->First()) + " " + op + " " + Grouping(item->Second()) + ")";
}

// Answers "" when the text parses. The position is written only on a parse error, so a caller can
// preset a value that no error gives; an exception of another class passes through and fails the
// test.
std::string ParseErrorOf(TTextFormula& formula, std::string_view text, int* position = nullptr) {
  try {
    formula.SetText(text);
  } catch (const EFormulaParse& e) {
    if (position) *position = e.Position;
    return e.Message;
  }
  return "";
}

// A new operator is weighed against the last one only. If it binds tighter it takes that one's
// right operand, else it takes the whole tree as its left side. In "1 + 2 * 3 * 4" the first *
// takes 2 from the +, while the second meets an equal * and takes everything before it, giving ((1
// + 2 * 3) * 4). A bracketed part counts as one operand.
TEST(TextFormulaTest, GroupsByTheLastOperationOnly) {
  struct {
    const char* Text;
    const char* Grouped;
  } const cases[] = {
      {"a + b * c", "(a + (b * c))"},
      {"1 + 2 * 3 * 4", "((1 + (2 * 3)) * 4)"},
      {"a = 1 or b = 2 and c = 3", "(((a = 1) or (b = 2)) and (c = 3))"},
      {"not x = 5", "(not (x = 5))"},
      {"(a + b) * c", "((a + b) * c)"},
      {"a * (b + c)", "(a * (b + c))"},
      {"a*(b+c)=d", "((a * (b + c)) = d)"},
      {"(a+b)* not c", "(not c)"},  // the prefix operator takes the tree so far
      {"a OR b", "a OR b"},                    // operators are matched with their case
      {"color = 1", "(col or ( = 1))"},        // a word is cut at an operator text
      {"x > -5", "(x > ( - 5))"},              // a leading minus subtracts from nothing
      {"\"a or b\" = x", "(\"a or b\" = x)"},  // quotes keep their text whole
      {"  a  ", "a"},
  };
  // Each case parses into a new formula, so no tree is carried over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Text));
    TPlainFormula formula;
    formula.SetText(c.Text);
    EXPECT_TEXT_EQ(c.Grouped, Grouping(formula.Root()));
  }
  TPlainFormula formula;
  formula.SetText("(a+b)*c = 1 and not d");
  // ItemsText puts one space on each side of a binary operator and keeps the brackets that were
  // written, without adding those of the grouping.
  EXPECT_TEXT_EQ("(a + b) * c = 1 and not d", formula.ItemsText());
  EXPECT_TEXT_EQ("((((a + b) * c) = 1) and (not d))", Grouping(formula.Root()));
  // Blank text is no parse error: it replaces the earlier formula by an empty one with no root.
  formula.SetText("   ");
  EXPECT_EQ(nullptr, formula.Root());
  EXPECT_TEXT_EQ("", formula.ItemsText());
  EXPECT_EQ(nullptr, formula.FindOperator("OR"));
  ASSERT_NE(nullptr, formula.FindOperator("<>"));
  EXPECT_EQ(afcNotEqual, formula.FindOperator("<>")->Code);
}

// Positions count from zero. For an unclosed bracket or quote the position is the length of the
// text, 6 for "(a + b"; for an extra closing bracket it is the index of that bracket, 5 in "a + b)
// c".
TEST(TextFormulaTest, ParseErrorsKeepThePreviousText) {
  struct {
    const char* Text;
    const char* Message;
    int Position;
  } const cases[] = {
      {"(a + b", "Ожидается \")\"", 6},
      {"a + b) c", "В хвосте белиберда!", 5},
      {"\"abc", "Ожидается '\"'", 4},
      {"((a)", "Ожидается \")\"", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Text));
    TPlainFormula formula;
    // A valid formula goes in first, so that the failed SetText has a text and a tree to leave
    // untouched. Both are checked below, since either could be replaced without the other.
    formula.SetText("a = b");
    int position = -1;
    EXPECT_TEXT_EQ(c.Message, ParseErrorOf(formula, c.Text, &position));
    EXPECT_EQ(c.Position, position);
    EXPECT_TEXT_EQ("a = b", formula.Text());
    EXPECT_TEXT_EQ("(a = b)", Grouping(formula.Root()));
  }
  // Brackets nest only so deep; deeper ones are a parse error, not a crash.
  TPlainFormula formula;
  // The limit is inclusive: kMaxNesting brackets still parse and one more is refused.
  const int deep = TTextFormula::kMaxNesting + 1;
  EXPECT_TEXT_EQ("Превышен максимальный уровень вложенности скобок",
                 ParseErrorOf(formula, std::string(deep, '(') + "a" + std::string(deep, ')')));
  // This formula had no earlier text, so after the failure it is still empty and holds no
  // half-built tree.
  EXPECT_EQ(nullptr, formula.Root());
  const int fine = TTextFormula::kMaxNesting;
  EXPECT_TEXT_EQ("", ParseErrorOf(formula, std::string(fine, '(') + "a" + std::string(fine, ')')));
}

// Values by hand, as callers set them: each case gives the operand classes and texts.
struct TByHand {
  // Has to be one binary operation over two plain operands, because values are given to both sides
  // of the root.
  const char* Text;
  TClass Left;
  const char* LeftText;
  TClass Right;
  const char* RightText;
  // On success the class name of the result, a space and its text, such as "TAtomFloat 3,5", so a
  // result of the right text but the wrong class fails too.
  const char* Result;  // "! message" for an error
};

// Parses the text, puts a value into each side of the root and evaluates. Only the evaluation is
// inside the try: an exception from parsing or from reading an operand's text fails the test and
// is not taken for an expected message.
std::string EvaluateByHand(const TByHand& c) {
  TPlainFormula formula;
  formula.SetText(c.Text);
  // Sets the class of the operand along with its value, as the item holds the two separately; the
  // value itself is handed over to the item.
  const auto give = [](TCustomFormulaItem* item, TClass valueClass, const char* text) {
    auto& operand = static_cast<TAtomValueItem&>(*item);
    std::unique_ptr<TAtomValue> value = TAtomValue::Create(valueClass);
    value->SetText(text);
    operand.ValueClass = valueClass;
    operand.SetValue(std::move(value));
  };
  give(formula.Root()->First(), c.Left, c.LeftText);
  give(formula.Root()->Second(), c.Right, c.RightText);
  try {
    const TAtomValue* result = formula.GetResult();
    // The result is reached by a plain pointer, so its class name and text are copied into the
    // string while the formula still exists.
    return std::string(result->ClassType().ClassName()) + " " + result->GetText();
  } catch (const plat::Exception& e) {
    return "! " + e.Message;
  }
}

// Plus adds two numbers and joins when one side is text and the other a number or a date. A date
// plus a number is an error, not a shift by days, and so is a logic value plus text. Comparing
// values of different classes raises an error that names both.
TEST(TextFormulaTest, OperationsOverAtomValues) {
  const TClass text = &TAtomString::ClassInfo(), number = &TAtomFloat::ClassInfo(),
               date = &TAtomDate::ClassInfo(), logic = &TAtomLogic::ClassInfo();
  // Over texts >= and <= match a mask and do not compare order: the mask is on the right for >=
  // and on the left for <=, so "xxAbCxx" >= "*abc*" holds and "xxAbxx" >= "*abc*" does not. Over
  // numbers they keep their usual meaning. In the last case the left side of "or" is already true,
  // yet the numeric right side still raises the error.
  const TByHand cases[] = {
      {"a + b", number, "1,5", number, "2", "TAtomFloat 3,5"},
      {"a + b", text, "№", number, "1,5", "TAtomString №1,5"},
      {"a + b", date, "15.03.2007", text, " г.", "TAtomString 15.03.2007 г."},
      {"a + b", text, "на ", date, "15.03.2007", "TAtomString на 15.03.2007"},
      {"a + b", date, "15.03.2007", number, "1", "! Ошибка вычисления"},
      {"a + b", logic, "true", text, "x", "! Ошибка вычисления"},
      {"a - b", text, "a", text, "b", "! Ошибка вычисления"},
      {"a * b", number, "3", number, "4", "TAtomFloat 12"},
      {"a / b", number, "3", number, "4", "TAtomFloat 0,75"},
      {"a / b", number, "3", number, "0", "! Division by zero"},
      {"a = b", number, "3", number, "3", "TAtomLogic true"},
      {"a <> b", number, "3", number, "3", "TAtomLogic false"},
      {"a > b", text, "б", text, "а", "TAtomLogic true"},
      {"a < b", date, "15.03.2007", date, "16.03.2007", "TAtomLogic true"},
      {"a = b", number, "3", text, "3", "! Ошибка атомарных типов: TAtomFloat и TAtomString"},
      {"a >= b", text, "xxAbCxx", text, "*abc*", "TAtomLogic true"},  // a mask, case ignored
      {"a >= b", text, "xxAbxx", text, "*abc*", "TAtomLogic false"},
      {"a <= b", text, "*abc*", text, "ABC", "TAtomLogic true"},
      {"a >= b", number, "3", number, "3", "TAtomLogic true"},
      {"a <= b", number, "4", number, "3", "TAtomLogic false"},
      {"a and b", logic, "true", logic, "false", "TAtomLogic false"},
      {"a or b", logic, "true", logic, "false", "TAtomLogic true"},
      {"a or b", logic, "true", number, "1", "! Ошибка вычисления"},
  };
  for (const TByHand& c : cases) {
    SCOPED_TRACE(test::Utf8(std::string(c.Text) + " " + c.LeftText + " " + c.RightText));
    EXPECT_TEXT_EQ(c.Result, EvaluateByHand(c));
  }
  // A formula that was never given a text answers null for the result and for its class, with no
  // exception, so callers have to test for null.
  TPlainFormula empty;
  EXPECT_EQ(nullptr, empty.GetResult());
  EXPECT_EQ(nullptr, empty.ResultClass());
}

// The X formula over a checked value of each kind: its result text, or the error of SetText or
// of the evaluation; and the result class computed without evaluating.
TEST(TextFormulaTest, TheXFormulaReadsConstantsAsTheCheckedValue) {
  struct {
    TClass Class;
    const char* Value;
    // Constants take the class of the checked value. Over text the 1 in "x + 1" is text too and
    // gives "abc1", and the quotes of a constant belong to it, so "abc" without quotes differs
    // from "\"abc\"".
    const char* Text;
    const char* Result;
    // The class follows from the operand classes alone: "x / 0" still answers TAtomFloat though
    // evaluating it raises, while "x - 1" over text already fails here.
    const char* ResultClass;  // "! message" when it raises
  } const cases[] = {
      {&TAtomFloat::ClassInfo(), "7", "x > 5 and x < 10", "true", "TAtomLogic"},
      {&TAtomFloat::ClassInfo(), "12", "x > 5 and x < 10", "false", "TAtomLogic"},
      {&TAtomFloat::ClassInfo(), "7", "X + 2 * 3 * 4", "52", "TAtomFloat"},
      {&TAtomFloat::ClassInfo(), "7", "value / 2", "3,5", "TAtomFloat"},
      {&TAtomFloat::ClassInfo(), "7", "self = 7 or val = 8", "true", "TAtomLogic"},
      {&TAtomFloat::ClassInfo(), "7", "not ? = 7", "false", "TAtomLogic"},
      {&TAtomFloat::ClassInfo(), "7", "x / 0", "! Division by zero", "TAtomFloat"},
      {&TAtomString::ClassInfo(), "abc", "x = \"abc\"", "false", "TAtomLogic"},
      {&TAtomString::ClassInfo(), "\"abc\"", "x = \"abc\"", "true", "TAtomLogic"},
      {&TAtomString::ClassInfo(), "abc", "x + 1", "abc1", "TAtomString"},
      {&TAtomString::ClassInfo(), "abc", "x - 1", "! Ошибка вычисления", "! Ошибка вычисления"},
      {&TAtomDate::ClassInfo(), "15.03.2007", "x > 01.01.2007", "true", "TAtomLogic"},
      {&TAtomDate::ClassInfo(), "15.03.2007", "x + 1", "! Ошибка вычисления",
       "! Ошибка вычисления"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Text));
    // The formula gets only a plain pointer to this value, so the value is declared before it and
    // outlives it.
    std::unique_ptr<TAtomValue> checked = TAtomValue::Create(c.Class);
    checked->SetText(c.Value);
    TXValueFormula formula;
    // Has to be set before SetText, which reads the constants as values of this class.
    formula.CurrentValue = checked.get();
    formula.SetText(c.Text);
    // The class is asked for before GetResult, so it cannot come from a finished evaluation. The
    // two calls have separate try blocks because both may raise in one case.
    try {
      EXPECT_TEXT_EQ(c.ResultClass, formula.ResultClass()->ClassName());
    } catch (const plat::Exception& e) {
      EXPECT_TEXT_EQ(c.ResultClass, "! " + e.Message);
    }
    try {
      EXPECT_TEXT_EQ(c.Result, formula.GetResult()->GetText());
    } catch (const plat::Exception& e) {
      EXPECT_TEXT_EQ(c.Result, "! " + e.Message);
    }
  }
  // A constant the checked value's class cannot read fails SetText; the previous text stays.
  auto number = TAtomFloat::CreateNum(7);
  TXValueFormula formula;
  formula.CurrentValue = number.get();
  formula.SetText("x > 5");
  EXPECT_ANY_THROW(formula.SetText("x > пять"));
  EXPECT_TEXT_EQ("x > 5", formula.Text());
  // The old tree is still usable after the failed SetText: 7 > 5 gives true.
  EXPECT_TEXT_EQ("true", formula.GetResult()->GetText());
}

// A long chain nests to the left: no traversal may recurse once per operator.
TEST(TextFormulaTest, ALongChainEvaluatesAndFrees) {
  std::string text = "x";
  // Each + meets an equal + and takes the whole tree as its left side, so the tree gets 100000
  // levels deep. Parsing, evaluating, finding the class, writing the text out and freeing the tree
  // all have to cope with that depth; one call per level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) text += "+1";
  auto number = TAtomFloat::CreateNum(0);
  TXValueFormula formula;
  formula.CurrentValue = number.get();
  formula.SetText(text);
  EXPECT_TEXT_EQ("100000", formula.GetResult()->GetText());
  EXPECT_EQ(&TAtomFloat::ClassInfo(), formula.ResultClass());
  // The source text has 1 + 2 * 100000 = 200001 characters, and ItemsText adds two spaces for each
  // operator, which makes 400001.
  EXPECT_EQ(text.size() + 2 * 100000, formula.ItemsText().size());
}

//   Клиент.Формула --> the limits of Число, Текст and Дата (input 1)
class TextFormulaLimitTest : public ::testing::Test {
 protected:
  // The order matters: the attributes are made while the alteration is open, the limits and
  // sockets are bound after it ends, and the object is created last, when the engine has its
  // declaration and a session is open.
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(
        test::ComposeEngineUpTo(FunctionalsModule()));
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    client = mc->CreateType("Клиент", tkClass, 31);
    const auto attr = [&](const char* name, int idt) {
      return mc->CreateAttr(client->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, idt);
    };
    formulaAttr = attr("Формула", 10);
    number = attr("Число", 15);
    text = attr("Текст", 10);
    date = attr("Дата", 11);
    mc->EndAlteration(true);
    // The three limits read the same formula attribute, so each new formula text applies to the
    // number, the text and the date at once.
    for (TAttr* limited : {number, text, date}) {
      limited->SetLimitFunc(
          FuncManager().CreateByClassName(fmkIncoming, "TInLimit_TextFormula").release());
      // A link is a pair of sockets, each naming the other and the attribute at the far end. The
      // incoming one also says that it feeds input 1 of the limit.
      TSocket* out = test::AddSocket(formulaAttr, skMain, svOut, {2});
      TSocket* in = test::AddSocket(limited, skMain, svIn, {}, fkLimit, 1);
      out->SetA = limited;
      out->SetS = in;
      in->GetA = formulaAttr;
      in->GetS = out;
    }
    TAttr* each = nullptr;
    while (client->NextAttr(each)) each->RebuildSocketOrder();

    Service = std::make_unique<TEnterpriseObjectService>(test::SmallObjServParams());
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(mc->GetDeclaration());
    Sessions.Open(Engine.get(), Service.get(), true);
    Object = Engine->CreateObject(*client, 0);
  }
  void TearDown() override {
    // The object is released while its session is still open, and the service stops only after the
    // sessions are rolled back.
    Object.reset();
    Sessions.RollBackAll();
    Service->Shutdown(false);
  }
  // "" when the write passes, else the refusal's text.
  std::string Write(TAttr* attr, std::unique_ptr<TAtomValue> value) {
    // Only a transaction error counts as a refusal; another exception leaves the method and fails
    // the test.
    try {
      Engine->SetAttrValue(*Object, *attr, nullptr, 0, nullptr, 0, value.get(), 0);
    } catch (const ETransactError& e) {
      return e.MessageText();
    }
    return "";
  }
  std::string WriteText(TAttr* attr, const char* text) {
    return Write(attr, TAtomString::CreateStr(text));
  }

  // Declared first and so destroyed last: the services stay installed until the other members are
  // gone.
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TMetaConstructor> mc;
  TType* client = nullptr;
  TAttr *formulaAttr = nullptr, *number = nullptr, *text = nullptr, *date = nullptr;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  test::TTestSessions Sessions;
  std::unique_ptr<TStructVal> Object;
};

TEST_F(TextFormulaLimitTest, RefusesAValueForWhichTheFormulaIsFalse) {
  // Without a formula everything passes.
  EXPECT_TEXT_EQ("", Write(number, TAtomFloat::CreateNum(50)));
  // The number still holds 50, outside this range, and the formula is accepted all the same: a new
  // formula does not refuse the value already stored.
  EXPECT_TEXT_EQ("", WriteText(formulaAttr, " x > 5 and x < 10 "));
  EXPECT_TEXT_EQ("", Write(number, TAtomFloat::CreateNum(7)));
  // The refusal quotes the formula exactly as it was written, with its outer spaces.
  EXPECT_TEXT_EQ("Нарушение ограничения значения: Новое значение атрибута: Число, равное: 12 не "
                 "соответствует ограничению:  x > 5 and x < 10 ",
                 Write(number, TAtomFloat::CreateNum(12)));
  EXPECT_TEXT_EQ("", Write(number, nullptr));  // no value passes

  // The quotes are part of the constant, so the plain word written next differs from it and the
  // formula is true.
  EXPECT_TEXT_EQ("", WriteText(formulaAttr, "x <> \"нет\""));
  EXPECT_TEXT_EQ("", WriteText(text, "нет"));  // the constant keeps its quotes
  EXPECT_TEXT_EQ("", WriteText(formulaAttr, "x <> нет"));
  EXPECT_TEXT_EQ("", WriteText(text, "да"));
  EXPECT_NE("", WriteText(text, "нет"));

  // An empty date passes whatever the formula; a set one is checked.
  EXPECT_TEXT_EQ("", WriteText(formulaAttr, "x > 01.01.2007"));
  // This is a date object without a value, unlike the null pointer written to the number above.
  std::unique_ptr<TAtomValue> day = TAtomValue::Create(&TAtomDate::ClassInfo());
  EXPECT_TEXT_EQ("", Write(date, std::move(day)));
  day = TAtomValue::Create(&TAtomDate::ClassInfo());
  // Earlier than 01.01.2007, so the formula is false and the write is refused; the 2008 date below
  // passes.
  day->SetText("15.03.2006");
  EXPECT_NE("", Write(date, std::move(day)));
  day = TAtomValue::Create(&TAtomDate::ClassInfo());
  day->SetText("15.03.2008");
  EXPECT_TEXT_EQ("", Write(date, std::move(day)));
}

TEST(TextFormulaLimitDeclTest, Declaration) {
  std::unique_ptr<TFuncEx> limit =
      FuncManager().CreateByClassName(fmkIncoming, "TInLimit_TextFormula");
  // Checks the class before the unchecked cast on the next line; ASSERT ends the test if it is
  // another one.
  ASSERT_NE(nullptr, dynamic_cast<TInLimit_TextFormula*>(limit.get()));
  const auto* decl = static_cast<TIncomingFunc*>(limit.get())->GetInDecl();
  ASSERT_NE(nullptr, decl);
  EXPECT_TEXT_EQ("Текстовая формула", decl->Caption);
  EXPECT_TEXT_EQ("Формула", decl->ShortCaption);
  EXPECT_EQ(2, decl->FixedType);
  EXPECT_EQ(168, decl->Shapes);
  // Inputs are numbered from 1, and the count is asserted first so that GetParam(1) has an input
  // to answer.
  ASSERT_EQ(1, decl->Params->Count());
  EXPECT_TEXT_EQ("Текстовое представление Формулы", decl->Params->GetParam(1)->Hint);
  // Pins the place in the registry's list of incoming functionals: a functional added or removed
  // ahead of this one shifts the number.
  EXPECT_EQ(29, FuncManager().IndexOfClass(&TInLimit_TextFormula::ClassInfo(), fmkIncoming));
}

}  // namespace
}  // namespace kr
