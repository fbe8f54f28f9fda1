// The data value formula and the list filter: operand texts, their record form, preparing
// against a class and variables, and how a filter answers for one object.
#include "datasources/filters/ds_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "runtime/scenario/sc_var_list.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "../ds_fixture.h"

namespace kr::test {
namespace {

// The base fixture with one variable "Сумма" (a number) in the list the formulas look in.
class DsFilterTest : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    auto sum = std::make_unique<TOMLocalVar>();
    sum->Name = "Сумма";
    sum->VarTypeID = 14;
    SumVar = OMGlobal().AddVar(std::move(sum))->ID;
    Vars.AddVar(std::make_unique<TOMVarAddr>(SumVar));
  }
  void TearDown() override {
    while (Vars.GetCount() > 0 && Vars.GetVar(0)) Vars.DeleteVar(Vars.GetVar(0));
    DsTest::TearDown();
  }
  // A filter over the class, reading every attribute operand through the values given.
  std::unique_ptr<TDSFilter> NewFilter(std::int32_t idt) {
    auto filter = std::make_unique<TDSFilter>();
    filter->SetContextClass(std::make_unique<TOMTypeAddr>(idt));
    filter->SetVarList(&Vars);
    filter->ValueReader = [this](TDataFormulaItem& item) -> std::unique_ptr<TAtomValue> {
      ++Reads;
      if (ReaderThrows) RaiseError("чтение");
      if (dynamic_cast<TOMVarAddr*>(item.Addr())) return TAtomFloat::CreateNum(VarValue);
      return TAtomValue::Copy(AttrValue.get());
    };
    return filter;
  }

  TSCVarList Vars;
  std::int32_t SumVar = 0;
  std::unique_ptr<TAtomValue> AttrValue;
  long double VarValue = 0;
  bool ReaderThrows = false;
  int Reads = 0;
};

TEST_F(DsFilterTest, OperandTextsParseAndWriteBack) {
  struct Case {
    const char* text;
    const char* written;  // ItemsText after preparing
  };
  const Case cases[] = {
      {"%{Имя} = \"Иван\"", "%{Имя} = \"Иван\""},
      // Blanks and operator signs inside the braces stay in the operand.
      {"%{ Имя } = \"a and b\"", "%{Имя} = \"a and b\""},
      {"%{Имя|12} = 1", "%{Имя|12} = 1"},
      // Letter case of a variable name does not count; the name written is the variable's own.
      {"${сумма} > 5", "${Сумма} > 5"},
      {"(%{Имя} = \"x\") or not (${Сумма} <= 3)", "(%{Имя} = \"x\") or not (${Сумма} <= 3)"},
      // A quote and a backslash inside a string are written escaped, so the text parses again.
      {"%{Имя} = \"a\\22b\\5cc\"", "%{Имя} = \"a\\22b\\5cc\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    auto formula = NewFilter(Model.Client);
    formula->SetText(c.text);
    EXPECT_TEXT_EQ(c.written, formula->ItemsText());
  }
  // The string's value survives the text written and parsed again.
  auto quoted = NewFilter(Model.Client);
  const auto stringValue = [&quoted]() -> std::string {
    const auto* item = static_cast<TDataFormulaItem*>(quoted->Root()->Second());
    return item && item->Value() ? item->Value()->GetText() : "(no value)";
  };
  quoted->SetText("%{Имя} = \"a\\22b\\5cc\"");
  EXPECT_TEXT_EQ("a\"b\\c", stringValue());
  quoted->SetText(quoted->ItemsText());
  EXPECT_TEXT_EQ("a\"b\\c", stringValue());
  auto filter = NewFilter(Model.Client);
  filter->SetText("%{Имя|12} = 1");
  auto* operand = static_cast<TDataFormulaItem*>(filter->Root()->First());
  EXPECT_EQ(12, operand->FuncID);
  auto* attr = dynamic_cast<TOMAttrAddr*>(operand->Addr());
  ASSERT_NE(nullptr, attr);
  EXPECT_EQ(Model.Name, attr->IDA);
}

TEST_F(DsFilterTest, BadOperandsRaiseTheirErrors) {
  struct Case {
    std::int32_t idt;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {0, "%{Имя|} = 1", "Ошибка в синтаксисе"},
      {0, "%{Имя|x} = 1", "Ошибка в синтаксисе"},
      {0, "%{|3} = 1", "Ошибка в синтаксисе"},
      {0, "%{Имя = 1", "Ошибка в синтаксисе"},
      {0, "%{Нет} = 1", "Не найден атрибут \"Нет\""},
      // An escaped bar is part of the path, not the functional's separator.
      {0, "%{Им\\7cя} = 1", "Не найден атрибут \"Им|я\""},
      {0, "${Нет} = 1", "Не найдена переменная \"Нет\""},
      {1, "%{Сумма} + 1", "Результат фильтра не логика"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    auto filter = NewFilter(c.idt ? Model.Order : Model.Client);
    EXPECT_THROW_MSG(filter->SetText(c.text), plat::Exception, c.error);
    EXPECT_EQ(nullptr, filter->Root()) << "the previous (empty) text is put back";
  }
}

TEST_F(DsFilterTest, FormatFormulaAddrEscapesAndRefusesOtherAddresses) {
  EXPECT_TEXT_EQ("%{Имя|7}", TDataValueFormula::FormatFormulaAddr(Attr(Model.Client, Model.Name).get(), 7));
  EXPECT_TEXT_EQ("%{Имя}", TDataValueFormula::FormatFormulaAddr(Attr(Model.Client, Model.Name).get(), 0));
  TOMVarAddr var(SumVar);
  EXPECT_TEXT_EQ("${Сумма}", TDataValueFormula::FormatFormulaAddr(&var, 0));
  EXPECT_TEXT_EQ("", TDataValueFormula::FormatFormulaAddr(nullptr, 0));
  TOMTypeAddr type(Model.Client);
  EXPECT_THROW_MSG(TDataValueFormula::FormatFormulaAddr(&type, 0), plat::Exception, "Неверный адрес");
}

TEST_F(DsFilterTest, IsTrueForOneObject) {
  struct Case {
    const char* text;
    const char* value;  // the attribute's value; nil: none
    bool throws;
    bool expected;
  };
  const Case cases[] = {
      {"", "Иван", false, true},
      {"%{Имя} = \"Иван\"", "Иван", false, true},
      {"%{Имя} = \"Иван\"", "Петр", false, false},
      {"%{Имя} = \"Иван\" or ${Сумма} > 5", "Петр", false, true},
      // An error while reading rejects the object.
      {"%{Имя} = \"Иван\"", "Иван", true, false},
  };
  VarValue = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    auto filter = NewFilter(Model.Client);
    filter->SetText(c.text);
    AttrValue = c.value ? TAtomString::CreateStr(c.value) : nullptr;
    ReaderThrows = c.throws;
    EXPECT_EQ(c.expected, filter->IsTrue());
  }
  // A filter whose preparing failed (a numeric record) keeps its tree but lets everything pass.
  TDataValueFormula numeric;
  numeric.SetContextClass(std::make_unique<TOMTypeAddr>(Model.Order));
  numeric.SetText("%{Сумма} + 1");
  PCellTree record = numeric.WriteToRecord();
  auto filter = NewFilter(Model.Order);
  filter->ReadFromRecord(record);
  FreeCellTree(record);
  EXPECT_NE(nullptr, filter->Root());
  EXPECT_FALSE(filter->Valid());
  AttrValue = TAtomFloat::CreateNum(3);
  EXPECT_TRUE(filter->IsTrue());
}

TEST_F(DsFilterTest, DeactivatedComparisonsCountAsTrue) {
  auto filter = NewFilter(Model.Client);
  filter->SetText("%{Имя} = \"Иван\" and ${Сумма} > 5");
  AttrValue = TAtomString::CreateStr("Петр");
  VarValue = 9;
  ASSERT_FALSE(filter->IsTrue());
  auto* first = static_cast<TDataFormulaItem*>(filter->Root()->First());
  first->SetActive(false);
  EXPECT_FALSE(static_cast<TDataFormulaItem*>(first->First())->Active) << "operands below too";
  Reads = 0;
  EXPECT_TRUE(filter->IsTrue());
  EXPECT_EQ(1, Reads) << "the deactivated comparison reads nothing";
  VarValue = 1;
  EXPECT_FALSE(filter->IsTrue()) << "the active comparison still decides";
  first->SetActive(true);
  VarValue = 9;
  EXPECT_FALSE(filter->IsTrue());
}

TEST_F(DsFilterTest, RecordsReadBackEqual) {
  const char* texts[] = {
      "%{Имя} = \"Иван\"",
      "%{Имя|12} = 1 and (${Сумма} >= 2.5 or not (%{Имя} <> \"x\"))",
      "${Сумма} * 2 + 1 > 7",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(Utf8(text));
    auto source = NewFilter(Model.Client);
    source->SetText(text);
    PCellTree record = source->WriteToRecord();
    ASSERT_NE(nullptr, record);
    auto copy = NewFilter(Model.Client);
    copy->ReadFromRecord(record);
    EXPECT_TEXT_EQ(source->ItemsText(), copy->ItemsText());
    EXPECT_TRUE(copy->Valid());
    FreeCellTree(record);
  }
  auto empty = NewFilter(Model.Client);
  EXPECT_EQ(nullptr, empty->WriteToRecord());
}

TEST_F(DsFilterTest, AnOperandWithoutFunctionalWritesNoOutFuncKey) {
  auto filter = NewFilter(Model.Client);
  filter->SetText("%{Имя} = %{Имя|3}");
  PCellTree record = filter->WriteToRecord();
  TObjMaker maker(TObjMaker::CreateOn, record, true);
  maker.EnterPath({2, 1, 1}, true);
  EXPECT_NE(nullptr, FindKeyedValue(maker, "Addr"));
  EXPECT_EQ(nullptr, FindKeyedValue(maker, "OutFunc"));
  EXPECT_EQ(nullptr, FindKeyedValue(maker, "Value"));
  maker.LeaveLevels(1);
  maker.EnterPath({2, 2, 1}, true);
  ASSERT_NE(nullptr, FindKeyedValue(maker, "OutFunc"));
  EXPECT_EQ(3, CellToInteger(FindKeyedValue(maker, "OutFunc")));
}

TEST_F(DsFilterTest, DamagedOrTooDeepRecordsLeaveTheFilterEmpty) {
  // A chain of "and" nests to the left, one record level per operator.
  const auto chain = [](int n) {
    std::string text = "${Сумма} > 1";
    for (int i = 0; i < n; ++i) text += " and ${Сумма} > 1";
    return text;
  };
  auto deep = NewFilter(Model.Client);
  deep->SetText(chain(TDataValueFormula::kMaxRecordDepth - 2));
  PCellTree fits = deep->WriteToRecord();
  auto copy = NewFilter(Model.Client);
  copy->ReadFromRecord(fits);
  EXPECT_NE(nullptr, copy->Root());
  FreeCellTree(fits);

  deep->SetText(chain(TDataValueFormula::kMaxRecordDepth + 10));
  PCellTree tooDeep = deep->WriteToRecord();
  copy->ReadFromRecord(tooDeep);
  EXPECT_EQ(nullptr, copy->Root());
  EXPECT_TRUE(copy->IsTrue());
  FreeCellTree(tooDeep);

  // Cells that are no formula record: an integer, a tree whose item has no "AType".
  PCell number = IntegerToCell(5);
  copy->ReadFromRecord(number);
  EXPECT_EQ(nullptr, copy->Root());
  FreeCellAndNil(number);
  TObjMaker maker(TObjMaker::CreateNew);
  maker.EnterChild(1);
  StoreKeyedValue(maker, "InBrackets", BooleanToCell(-1));
  maker.LeaveChild();
  PCellTree noKind = maker.DetachTree(true);
  copy->ReadFromRecord(noKind);
  EXPECT_EQ(nullptr, copy->Root());
  FreeCellTree(noKind);
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// An operand read through an outgoing functional yields what the functional gives, not the
// attribute's own value.
TEST_F(DsFilterTest, AnOperandWithAFunctionalTakesTheFunctionalsResultClass) {
  struct Case {
    const char* text;
    TClass expected;
  };
  const Case cases[] = {
      {"%{Сумма}", &TAtomFloat::ClassInfo()},
      {"%{Сумма|4}", &TAtomLogic::ClassInfo()},  // "has data": a logic value
      {"%{Сумма|99999}", nullptr},                // no such functional
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDataValueFormula formula;
    formula.SetContextClass(std::make_unique<TOMTypeAddr>(Model.Order));
    formula.SetText(c.text);
    ASSERT_NE(nullptr, formula.Root());
    EXPECT_EQ(c.expected, static_cast<TDataFormulaItem*>(formula.Root())->ValueClass);
  }
  // A filter of that operand alone is a logic filter.
  auto filter = NewFilter(Model.Order);
  filter->SetText("%{Сумма|4}");
  EXPECT_TRUE(filter->Valid());
}

}  // namespace
}  // namespace kr::test
