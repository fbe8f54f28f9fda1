/*
 * Checks that choices made in modal pickers end up as reference text in a formula panel, and that
 * the data-source formula parser turns such text back into the same choices. The fixture ties one
 * panel to one data source of the order class holding two variables. Where a picker opens, the
 * test queues script steps first and triggers the insert afterwards, because the picker runs
 * modally and the queued steps are what answers it. The panel's text is compared once the picker
 * has closed.
 */
#include "designer_om/variables/formula_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components/parts/calc_part.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/filters/ds_filter.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "platform/engine_services.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "vars_model.h"

namespace kr::test {
namespace {

class FormulaPanelTest : public VarsDesignerTest {
 protected:
  void SetUp() override {
    VarsDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    Source = std::make_unique<TClDataSource>();
    Source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    // The order matters: id 2 becomes row 0 of the variable picker and RateVar row 1, which the
    // insertion test selects by index.
    for (std::int32_t id : {2, RateVar}) Source->Vars().AddVar(std::make_unique<TOMVarAddr>(id));
    Panel = std::make_unique<TFormulaTextPanel>();
    Panel->SetDataSource(Source.get());
    ShowPanel(Panel.get());
  }
  void TearDown() override {
    // The panel was given a plain pointer to Source, so it goes first. Both go before the base
    // TearDown, which takes the value session away.
    Panel.reset();
    Source.reset();
    VarsDesignerTest::TearDown();
  }

  // Script steps that choose the attribute by its address and the function item at the index
  // in the picker, then press OK.
  void PickAttr(TOMAttrAddr address, int funcIndex) {
    Fit<TSelectAttrAndFuncDialog>();
    // The address and index are captured by value: the step runs only after PickAttr has returned
    // and its parameters are gone.
    OnModal<TSelectAttrAndFuncDialog>([this, address, funcIndex](TSelectAttrAndFuncDialog& dialog) {
      dialog.Manager()->SelectEntity(const_cast<TOMAttrAddr*>(&address));
      ASSERT_NE(nullptr, dialog.GetAttrAddr());
      // Item 0 is the "no function" entry, so index n picks functions[n - 1] of SumFunctions():
      // index 1 gives functions[0].
      ASSERT_LT(funcIndex, dialog.FuncTree()->Items()->Count());
      dialog.FuncTree()->SelectItem(dialog.FuncTree()->Items()->GetItem(funcIndex));
      Click(dialog.ButtonOk);
    });
  }
  // The operands of the formula text as the data-source formula parser reads them.
  std::vector<TDataFormulaItem*> Operands(TDataValueFormula& formula, const std::string& text) {
    formula.SetContextClass(std::make_unique<TOMTypeAddr>(Model.Order));
    formula.SetVarList(&Source->Vars());
    formula.SetText(text);
    std::vector<TDataFormulaItem*> operands;
    // Depth-first walk with an explicit stack. The second child is pushed before the first, so the
    // first is popped earlier and the operands come out left to right: "a + b + c" gives a, b, c.
    // Missing children are pushed as null and skipped. The returned pointers lead into the
    // formula's own tree, so the formula must outlive them.
    std::vector<TCustomFormulaItem*> stack{formula.Root()};
    while (!stack.empty()) {
      TCustomFormulaItem* item = stack.back();
      stack.pop_back();
      if (!item) continue;
      if (!item->IsOperation()) operands.push_back(static_cast<TDataFormulaItem*>(item));
      stack.push_back(item->Second());
      stack.push_back(item->First());
    }
    return operands;
  }
  // The outgoing functionals the picker offers for the order's sum, by their ids.
  std::vector<std::int32_t> SumFunctions() {
    // The test asks the constructor with the attribute's storage and value type, so the expected
    // list follows the registered functionals and is not a fixed set of ids.
    return Global().Constructor()->ListOutFuncs(DeclAttr(Model.Order, Model.Total).Physic,
                                                DeclAttr(Model.Order, Model.Total).ValueType());
  }

  std::unique_ptr<TClDataSource> Source;
  std::unique_ptr<TFormulaTextPanel> Panel;
};

TEST_F(FormulaPanelTest, SourceWithoutClassRefusesTheAttributePicker) {
  Source->SetClassAddr(nullptr);
  Panel->SetText("1 + ");
  // The refusal comes as an exception before a dialog opens, so no script step is queued here, and
  // the half-typed text must survive it.
  EXPECT_THROW_MSG(Panel->InsertAttr(), plat::Exception, kNoSourceClass);
  EXPECT_EQ(nullptr, ModalFormOf<TSelectAttrAndFuncDialog>());
  EXPECT_TEXT_EQ("1 + ", Panel->GetText());
}

TEST_F(FormulaPanelTest, FunctionListFollowsTheAttribute) {
  const std::vector<std::int32_t> functions = SumFunctions();
  // Capturing by reference is fine here: the step runs inside InsertAttr() below, while the local
  // function list is still alive.
  OnModal<TSelectAttrAndFuncDialog>([&](TSelectAttrAndFuncDialog& dialog) {
    EXPECT_TEXT_EQ("Выбор атрибута", dialog.GetCaption()->Text());
    EXPECT_EQ(kAttrPickerOptions | kAttrInsertOptions, dialog.Manager()->Options);
    // Without an attribute: only "[Нет функции]", chosen, and OK waits for an attribute.
    ASSERT_EQ(1, dialog.FuncTree()->Items()->Count());
    EXPECT_FALSE(dialog.ActionOk->Enabled());
    TOMAttrAddr sum(Model.Order, Model.Total, 0);
    dialog.Manager()->SelectEntity(&sum);
    std::vector<std::string> texts = ItemTexts(dialog.FuncTree());
    ASSERT_EQ(functions.size() + 1, texts.size());
    EXPECT_TEXT_EQ(kNoFunctionItem, texts[0]);
    for (std::size_t i = 0; i < functions.size(); ++i) {
      auto* decl = FuncManager().OutFuncDecls().GetDecl(functions[i]);
      // Texts are shifted by one against the ids, since texts[0] is the "no function" entry:
      // functions[0] is compared with texts[1].
      EXPECT_TEXT_EQ(decl->Caption, texts[i + 1]);
    }
    EXPECT_EQ(0, dialog.GetOutFunc()) << "the first item is chosen";
    EXPECT_TRUE(dialog.ActionOk->Enabled());
    Click(dialog.ButtonCancel);
  });
  Panel->InsertAttr();
  // Cancel inserts nothing, even though an attribute had been selected and OK was enabled.
  EXPECT_TEXT_EQ("", Panel->GetText());
}

TEST_F(FormulaPanelTest, InsertedReferencesReadBackToTheChoice) {
  const std::vector<std::int32_t> functions = SumFunctions();
  ASSERT_FALSE(functions.empty()) << "the fixture offers a functional for numbers";
  Panel->SetText("1 + ");
  // Twice by the tool bar, once with a functional: the references follow each other directly.
  PickAttr(TOMAttrAddr(Model.Order, Model.Total, 0), 0);
  Click(ToolButton(Panel->ToolBar(), Panel->InsertAttrAction()));
  Run();
  PickAttr(TOMAttrAddr(Model.Order, Model.Total, 0), 1);
  Click(ToolButton(Panel->ToolBar(), Panel->InsertAttrAction()));
  Run();
  // Index 0 writes no function part and index 1 writes the id after a bar: were functions[0] equal
  // to 7, the text would be "1 + %{Сумма}%{Сумма|7}".
  const std::string expected =
      "1 + %{Сумма}%{Сумма|" + std::to_string(functions[0]) + "}";
  EXPECT_TEXT_EQ(expected, Panel->GetText());

  // A variable: the picker lists the source's variables.
  Fit<TOMSelectDialog>();
  OnModal<TOMSelectDialog>([this](TOMSelectDialog& picker) {
    EXPECT_TEXT_EQ("Выбор переменной", picker.GetCaption()->Text());
    EXPECT_EQ((std::vector<std::string>{"Счетчик", "Ставка"}), ItemTexts(picker.Tree()));
    picker.Tree()->SelectItem(picker.Tree()->Items()->GetItem(1));
    Click(picker.ButtonOk);
  });
  Click(ToolButton(Panel->ToolBar(), Panel->InsertVarAction()));
  Run();
  EXPECT_TEXT_EQ(expected + "${Ставка}", Panel->GetText());

  // Operators between them make a formula the parser reads back to the same choices.
  TDataValueFormula formula;
  std::vector<TDataFormulaItem*> operands =
      Operands(formula, "%{Сумма} + %{Сумма|" + std::to_string(functions[0]) + "} + ${Ставка}");
  ASSERT_EQ(3u, operands.size());
  auto* plain = dynamic_cast<TOMAttrAddr*>(operands[0]->Addr());
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(Model.Total, plain->IDA);
  // A reference without a bar reads back as function 0, the same value the picker reports for its
  // "no function" entry.
  EXPECT_EQ(0, operands[0]->FuncID);
  EXPECT_EQ(functions[0], operands[1]->FuncID);
  auto* var = dynamic_cast<TOMVarAddr*>(operands[2]->Addr());
  ASSERT_NE(nullptr, var);
  EXPECT_EQ(RateVar, var->VarID);
}

TEST_F(FormulaPanelTest, ModuleFillsTheCalculatedPartsEditor) {
  // The calculated part's panel obtains its editor through this service entry, so the entry is
  // checked first to tell an empty factory from a faulty editor.
  const auto& make = plat::ServicePart<TComponentsServices>().MakeFormulaEditor;
  ASSERT_TRUE(make);
  TDPCalcPropPanel panel;
  ASSERT_NE(nullptr, panel.Editor());
  panel.Editor()->SetDataSource(Source.get());
  panel.Editor()->SetText("%{Сумма}");
  EXPECT_TEXT_EQ("%{Сумма}", panel.Editor()->Text());
  EXPECT_EQ(&panel, panel.Editor()->Control()->Owner());
}

}  // namespace
}  // namespace kr::test
