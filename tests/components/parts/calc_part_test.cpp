// The calculated part over the fixture's local session: a product of attribute paths following
// the current row and the rows of a list, the binding of the operators, variables, literals and
// escapes, the refused formulas (the previous one stays, also one read from a record), the part
// never being editable, its record, and its panel with and without the formula editor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/base/components_services.h"
#include "components/attr/dp_attr.h"
#include "components/parts/calc_part.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "panel_input.h"
#include "parts_fixture.h"
#include "platform/engine_services.h"
#include "runtime/omui/attr_path.h"
#include "support/text_print.h"
#include "test_field.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {
namespace {

class CalcPartTest : public test::PartsTest {
 protected:
  // A calculated part on the source with the formula, the source re-read.
  TDPCalc* Calc(TClDataSource* source, const std::string& text) {
    auto* part = Keep(std::make_unique<TDPCalc>(), source);
    part->SetFormula(text);
    Reread();
    return part;
  }
  std::string TotalPath() const {
    TOMAttrAddr address(Model.Order, Model.OrderTotal, 0);
    return AttrPathText(&address);
  }
};

TEST_F(CalcPartTest, AProductOfAttributesFollowsTheCurrentRowAndTheListRows) {
  TClDataSource* source = Source(Model.Order);
  SetVarText(source, RateVar, "3");
  const std::string total = "%{" + TotalPath() + "}";
  TDPCalc* square = Calc(source, total + " * " + total);
  TDPCalc* rated = Calc(source, total + " * ${Курс}");
  ASSERT_EQ(2, source->Selection().GetRowCount());
  EXPECT_TEXT_EQ("10000", square->GetValueText());
  EXPECT_TEXT_EQ("300", rated->GetValueText());

  int changes = 0;
  square->OnValueChanged = [&](TCustomDataPart*) { ++changes; };
  source->Move(0, 1);
  Run();
  EXPECT_GE(changes, 1) << "a change of the source is a change of the value";
  EXPECT_TEXT_EQ("62500", square->GetValueText());
  EXPECT_TEXT_EQ("750", rated->GetValueText());

  // In a list each row is read by the row index.
  square->SetListMode(true);
  Reread();
  square->SetIsCurrentRow(false);
  const char* expected[] = {"10000", "62500"};
  for (int row = 0; row < 2; ++row) {
    square->SetRow(row);
    EXPECT_TEXT_EQ(expected[row], square->GetValueText()) << "row " << row;
  }
}

// An operand with an outgoing function reads the function's result, as an attribute part with
// that function shows it.
TEST_F(CalcPartTest, AnOperandWithAFunctionReadsTheFunctionsResult) {
  constexpr std::int32_t kInWords = 51;  // "Прописью": a text
  TClDataSource* source = Source(Model.Order);
  TDPCalc* words = Calc(source, "%{" + TotalPath() + "|" + std::to_string(kInWords) + "}");
  auto attr = TDPAttr::CreateFor(TOMAttrAddr(Model.Order, Model.OrderTotal, 0));
  attr->SetOutFunc(kInWords);
  TDPAttr* reader = Keep(std::move(attr), source);
  reader->OutFuncChanged();
  Reread();
  const std::string expected = reader->GetValueText();
  EXPECT_FALSE(expected.empty());
  EXPECT_NE("100", expected);
  EXPECT_TEXT_EQ(expected, words->GetValueText());
}

// The operators' levels: or 0, and 1, not 2, comparisons 3, + - 4, * / 5. A higher operator
// takes the right operand of the one before it; any other takes the whole expression so far.
TEST_F(CalcPartTest, OperatorsBindByTheirLevels) {
  TClDataSource* source = Source(Model.Order);
  SetVarText(source, RateVar, "3");
  struct Case {
    std::string Text;
    const char* Result;
  };
  const Case cases[] = {
      {"2 + 3 * 4", "14"},
      {"2 * 3 + 4", "10"},
      {"(2 + 3) * 4", "20"},
      {"10 - 4 - 3", "3"},
      {"1 < 2 and 2 < 3", "true"},
      {"1 < 2 and 3 < 2", "false"},
      {"not 1 > 2", "true"},
      // "or" is weaker than "and" but read before it: the whole "or" becomes the left operand.
      {"1 = 1 or 1 = 2 and 1 = 2", "false"},
      {"${курс} * 2", "6"},
      {"${КУРС} + 1 > 3", "true"},
      {"\"a\\7bb\" + \"c\"", "a{bc"},
      // "Сумма" written with escapes inside the braces.
      {"%{\\d1\\f3\\ec\\ec\\e0} / 4", "25"},
      // A value that cannot be computed shows nothing rather than failing every redraw.
      {"1 / 0", ""},
      {"\"a\" * 2", ""},
  };
  for (const Case& c : cases) {
    TDPCalc* part = Calc(source, c.Text);
    EXPECT_TEXT_EQ(c.Result, part->GetValueText()) << test::Utf8(c.Text);
    EXPECT_FALSE(part->CanEdit());
  }
}

TEST_F(CalcPartTest, ARefusedFormulaLeavesThePreviousOne) {
  TClDataSource* source = Source(Model.Order);
  const std::string kept = "%{" + TotalPath() + "} * 2";
  TDPCalc* part = Calc(source, kept);
  ASSERT_TEXT_EQ("200", part->GetValueText());
  // The same formula read from a record has no text of its own to go back to.
  auto loaded = std::make_unique<TDPCalc>();
  TCellHolder record(part->SaveToCell());
  loaded->LoadFromCell(record.get());
  TDPCalc* fromRecord = Keep(std::move(loaded), source);
  Reread();
  ASSERT_TEXT_EQ("200", fromRecord->GetValueText());

  struct Case {
    std::string Text;
    const char* Error;
  };
  const Case cases[] = {
      {"%{" + TotalPath() + "|}", "Ошибка в синтаксисе"},
      {"%{" + TotalPath() + "|x1}", "Ошибка в синтаксисе"},
      {"%{Нет такого}", "Не найден атрибут \"Нет такого\""},
      {"${Нет} + 1", "Не найдена переменная \"Нет\""},
      {"(1 + 2", "Ожидается \")\""},
      {"1 + 2)", "В хвосте белиберда!"},
  };
  for (TDPCalc* each : {part, fromRecord}) {
    const std::string shown = each->GetDisplayName();
    for (const Case& c : cases) {
      try {
        each->SetFormula(c.Text);
        ADD_FAILURE() << "accepted " << test::Utf8(c.Text);
      } catch (const std::exception& error) {
        EXPECT_TEXT_EQ(c.Error, error.what()) << test::Utf8(c.Text);
      }
      EXPECT_TEXT_EQ(shown, each->GetDisplayName()) << test::Utf8(c.Text);
      Reread();
      EXPECT_TEXT_EQ("200", each->GetValueText()) << test::Utf8(c.Text);
    }
  }
}

TEST_F(CalcPartTest, APartIsNeverEditableAndItsFieldShowsOnlyTheResult) {
  test::RegisterTestFields();
  TClDataSource* source = Source(Model.Order);
  for (TDPEditMode mode : {dpemAuto, dpemAlwaysOn, dpemAlwaysOff}) {
    TDPCalc* part = Calc(source, "1 + 1");
    part->SetEditMode(mode);
    EXPECT_FALSE(part->CanEdit()) << int(mode);
    part->SetValueText("5");
    EXPECT_TEXT_EQ("2", part->GetValueText()) << int(mode);
  }
  std::unique_ptr<test::TTestField, void (*)(test::TTestField*)> field(
      new test::TTestField(), [](test::TTestField* made) { FreeEntity(made); });
  field->SetSession(Session());
  field->SetDataSource(source);
  auto part = std::make_unique<TDPCalc>();
  part->SetFormula("2 * 21");
  field->SetDataPart(std::move(part));
  EXPECT_FALSE(field->IsEditable());
  EXPECT_TEXT_EQ("42", field->DataPart()->GetValueText());
}

// A form's sources may go before its fields: the part then reads nothing and frees cleanly.
TEST_F(CalcPartTest, ASourceFreedBeforeThePartLeavesItEmpty) {
  std::unique_ptr<TScenarioDataSource> owned = Session()->CreateDataSource();
  auto* source = dynamic_cast<TClDataSource*>(owned.get());
  ASSERT_NE(nullptr, source);
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  source->Vars().AddVar(std::make_unique<TOMVarAddr>(RateVar));
  auto part = std::make_unique<TDPCalc>();
  part->SetSession(Session());
  part->SetDataSource(source);
  part->SetFormula("%{" + TotalPath() + "} * ${Курс}");
  Reread();
  owned.reset();
  EXPECT_EQ(nullptr, part->DataSource());
  EXPECT_EQ(nullptr, part->Formula().DataSource());
  EXPECT_TEXT_EQ("", part->GetValueText());
  part.reset();
}

TEST_F(CalcPartTest, TheRecordKeepsTheFormula) {
  TClDataSource* source = Source(Model.Order);
  SetVarText(source, RateVar, "2");
  const std::string text = "%{" + TotalPath() + "} * ${Курс} + 1";
  TDPCalc* part = Calc(source, text);
  ASSERT_TEXT_EQ("201", part->GetValueText());
  TCellHolder record(part->SaveToCell());

  auto copy = std::make_unique<TDPCalc>();
  copy->LoadFromCell(record.get());
  TDPCalc* loaded = Keep(std::move(copy), source);
  Reread();
  EXPECT_TEXT_EQ("201", loaded->GetValueText());
  EXPECT_FALSE(loaded->GetDisplayName().empty());

  // An empty formula writes no record of its own.
  TDPCalc empty;
  TCellHolder emptyRecord(empty.SaveToCell());
  TObjMaker maker(TObjMaker::CreateNew);
  OpenCheckedRecord(emptyRecord.get(), maker);
  EXPECT_EQ(nullptr, FindKeyedValue(maker, kCalcFormulaKey));
  EXPECT_TEXT_EQ("", empty.GetValueText());
}

// --- The panel -----------------------------------------------------------------------------------

// The upper layer's formula editor as a plain edit.
class TEditFormulaEditor : public TFormulaTextEditor {
 public:
  explicit TEditFormulaEditor(plat::TComponent* owner) : FEdit(new TKREdit(owner)) {
    FEdit->SetBounds(0, 0, 300, 24);
  }
  TKRCustomPanel* Control() const override { return FEdit; }
  void SetDataSource(TClDataSource* source) override { Source = source; }
  std::string Text() const override { return FEdit->Text().Text(); }
  void SetText(const std::string& text) override { FEdit->SetTextSilently(text); }

  TKREdit* Edit() const { return FEdit; }
  TClDataSource* Source = nullptr;

 private:
  TKREdit* FEdit;
};

class CalcPanelTest : public test::PanelInputTest {
 protected:
  CalcPanelTest() { SessionKind = lkUser; }
  void TearDown() override {
    delete Dialog;
    Dialog = nullptr;
    Part.reset();
    Source.reset();
    test::PanelInputTest::TearDown();
  }
  void Host() {
    Dialog = new TKRPropHostDialog();
    Dialog->SetParent(plat::Application().MainForm);
    Dialog->SetBounds(0, 0, 400, 300);
    Panel = new TDPCalcPropPanel(Dialog);
    Panel->SetDataPart(Part.get());
    Dialog->SetPanel(Panel);
  }
  void MakePart(const std::string& text) {
    Source = Session()->CreateDataSource();
    auto* source = dynamic_cast<TClDataSource*>(Source.get());
    ASSERT_NE(nullptr, source);
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    Part = std::make_unique<TDPCalc>();
    Part->SetSession(Session());
    Part->SetDataSource(source);
    Part->SetFormula(text);
  }

  TKRPropHostDialog* Dialog = nullptr;
  TDPCalcPropPanel* Panel = nullptr;
  std::unique_ptr<TScenarioDataSource> Source;
  std::unique_ptr<TDPCalc> Part;
};

TEST_F(CalcPanelTest, WithoutTheEditorHookThePanelOffersNothing) {
  MakePart("1 + 2");
  TComponentsServices services = plat::ServicePart<TComponentsServices>();
  services.MakeFormulaEditor = nullptr;
  plat::TScopedEngineServices installed(plat::EngineServices().With(services));
  Host();
  EXPECT_EQ(nullptr, Panel->Editor());
  EXPECT_FALSE(Panel->EditBox()->Visible());
  Panel->ApplyValues();
  EXPECT_TEXT_EQ("1 + 2", Part->GetDisplayName());
}

TEST_F(CalcPanelTest, TheEditorShowsTheFormulaAndOkSetsTheTypedOne) {
  MakePart("1 + 2");
  TEditFormulaEditor* editor = nullptr;
  TComponentsServices services = plat::ServicePart<TComponentsServices>();
  services.MakeFormulaEditor = [&editor](plat::TComponent* owner) {
    auto made = std::make_unique<TEditFormulaEditor>(owner);
    editor = made.get();
    return std::unique_ptr<TFormulaTextEditor>(std::move(made));
  };
  plat::TScopedEngineServices installed(plat::EngineServices().With(services));
  Host();
  ASSERT_NE(nullptr, editor);
  EXPECT_FALSE(Panel->EditBox()->Visible()) << "the part is never editable";

  std::string shown;
  Step([&] { shown = editor->Text(); });
  TypeSteps(editor->Edit(), "(1 + 2) * 5");
  ClickStep(Dialog->ButtonOk);
  EXPECT_EQ(Dialog->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);
  Script.Steps.clear();
  EXPECT_TEXT_EQ("1 + 2", shown);
  EXPECT_EQ(Part->DataSource(), editor->Source);
  EXPECT_TEXT_EQ("(1 + 2) * 5", Part->GetDisplayName());
  EXPECT_TEXT_EQ("15", Part->GetValueText());

  // A formula that does not parse is refused: the dialog stays open and the part keeps its own.
  delete Dialog;
  Dialog = nullptr;
  Host();
  TypeSteps(editor->Edit(), "(1 + 2");
  ClickStep(Dialog->ButtonOk);
  EXPECT_NE(Dialog->ShowModal(), mrOk);
  EXPECT_TEXT_EQ("(1 + 2) * 5", Part->GetDisplayName());
}

}  // namespace
}  // namespace kr
