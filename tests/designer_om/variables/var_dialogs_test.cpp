/*
 * Exercises the variable list panel and the dialogs that create, pick and edit variables,
 * comparing three places after each operation: the rows shown, the slots and values of the list
 * Vars, and the declarations behind Global(). Modal dialogs opened from the panel are answered by
 * script steps queued before the triggering click. Dialogs whose checks or refusals are of
 * interest are shown without a modal loop and have ApplyValues() called directly, so that its
 * exception reaches the test.
 */
#include "designer_om/variables/var_dialogs.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "foundation/base/utils.h"
#include "foundation/cells/values.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "vars_model.h"

namespace kr::test {
namespace {

class VarListTest : public VarsDesignerTest {
 protected:
  // Builds a new panel over the shared Vars and replaces the one before it, so a reference
  // returned by an earlier call is dead after the next. Vars is not reset: a later panel in the
  // same test shows what the earlier one changed. Mode and both lists are set before LoadValues(),
  // which fills the rows from them.
  TVarListPanel& OpenPanel(std::uint8_t mode) {
    Panel = std::make_unique<TVarListPanel>();
    Panel->Mode = mode;
    Panel->SetVarList(&Vars);
    Panel->SessionVars = &Session;
    ShowPanel(Panel.get());
    Panel->LoadValues();
    Run();
    return *Panel;
  }
  void TearDown() override {
    // The panel holds pointers to Vars and Session and sits on the desktop, so it goes before the
    // base fixture is taken down.
    Panel.reset();
    VarsDesignerTest::TearDown();
  }
  void SelectVar(std::int32_t id) {
    TOMVarAddr address(id);
    TKRCustomTreeItem* item = FindEntityTreeItem(*Panel->Tree(), &address);
    // A failed assertion leaves only this helper; the calling test goes on with the previous
    // selection.
    ASSERT_NE(nullptr, item);
    Panel->Tree()->SelectItem(item);
    Run();
  }
  // The variable ids the list's slots hold, 0 for a free slot.
  std::vector<std::int32_t> Slots() const {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < Vars.GetCount(); ++i) ids.push_back(Vars.GetVar(i) ? Vars.GetVar(i)->VarID : 0);
    return ids;
  }
  std::string ValueText(std::int32_t id) {
    TOMVarAddr address(id);
    // Reads the value held by Vars, not the initial value in the declaration. The result of
    // GetValue is dereferenced unchecked, so the id must have a value in the list.
    return TCustomVal::GetText(Vars.GetValue(&address)->GetVal());
  }

  std::unique_ptr<TVarListPanel> Panel;
};

TEST_F(VarListTest, ModeDecidesTheRowsAndTheActions) {
  struct Case {
    std::uint8_t mode;
    std::vector<std::string> names;
    bool createGlobal, others;
  };
  const Case cases[] = {
      // The global variable after a local one and a reference is still listed.
      {vlmGlobal, {"Курс", "Ставка"}, true, false},
      {vlmLocal, {"Курс", "Счетчик", "Курс", "Ставка"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    TVarListPanel& panel = OpenPanel(c.mode);
    std::vector<std::string> names = ItemTexts(panel.Tree());
    ASSERT_EQ(c.names.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TEXT_EQ(c.names[i], names[i]);
    EXPECT_EQ(c.createGlobal, panel.CreateGlobalAction()->Visible());
    // Actions that do not suit the mode are hidden but not disabled, which is why visibility and
    // the enabled state are checked apart.
    for (TKRAction* action : {panel.CreateLocalAction(), panel.AddGlobalAction(), panel.AddRefAction()})
      EXPECT_EQ(c.others, action->Visible());
    for (TKRAction* action : {panel.CreateGlobalAction(), panel.CreateLocalAction(),
                              panel.AddGlobalAction(), panel.AddRefAction()})
      EXPECT_TRUE(action->Enabled());
    // Edit and Delete need a selected row: they are off in a fresh panel and turn on once a
    // variable is selected.
    EXPECT_FALSE(panel.EditAction()->Enabled());
    EXPECT_FALSE(panel.DeleteAction()->Enabled());
    SelectVar(RateVar);
    EXPECT_TRUE(panel.EditAction()->Enabled());
    EXPECT_TRUE(panel.DeleteAction()->Enabled());
  }
  // The columns of a row: the value type and the description.
  TVarListPanel& panel = OpenPanel(vlmLocal);
  // Row 3 is RateVar, because the local mode lists the slots in order: 1, 2, 3, RateVar.
  auto* rate = static_cast<TKRTreeItem*>(panel.Tree()->Items()->GetItem(3));
  EXPECT_TEXT_EQ("Сумма", rate->ValueAt(1)->TextContainer()->Text());
  EXPECT_TEXT_EQ("Процент", rate->ValueAt(2)->TextContainer()->Text());
}

// Removing a global variable from a local list only drops it from that list, since the global
// lives on elsewhere; in the other cases the declaration is marked deleted as well. The cases
// share one Vars, so the row count before each deletion falls: 4, 3, 2, and finally 1 in the
// global mode, where only RateVar is left.
TEST_F(VarListTest, DeleteDeletesTheEntityUnlessAGlobalLeavesALocalList) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::int32_t var;
    bool entityDeleted;
  };
  const Case cases[] = {
      {"global from a local list", vlmLocal, 1, false},
      {"local from a local list", vlmLocal, 2, true},
      {"reference from a local list", vlmLocal, 3, true},
      {"global from a global list", vlmGlobal, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case deletes a variable of its own: the earlier cases' deletions do not meet it.
    const std::int32_t var = c.var == 4 ? RateVar : c.var;
    TVarListPanel& panel = OpenPanel(c.mode);
    const std::size_t rows = ItemTexts(panel.Tree()).size();
    SelectVar(var);
    Click(ToolButton(panel.ToolBar(), panel.DeleteAction()));
    Run();
    TOMVarAddr address(var);
    EXPECT_FALSE(Vars.Contains(&address));
    EXPECT_EQ(rows - 1, ItemTexts(panel.Tree()).size());
    // A deleted variable can still be fetched by its id; only its flag tells that it is gone.
    EXPECT_EQ(c.entityDeleted, Global().VarAt(var)->IsDeleted());
    // Back at 0, the depth shows that the operation closed each facade update it had opened.
    EXPECT_EQ(0, Global().UpdateDepth);
  }
}

TEST_F(VarListTest, CreateLocalByInputAddsTheVariable) {
  TVarListPanel& panel = OpenPanel(vlmLocal);
  const std::int32_t before = Global().VarCount();
  // This step fills the type and description, the next ones type the name and confirm. All are
  // queued before the click on the tool bar, which opens the dialog and lets them run in this
  // order.
  OnModal<TVarCreateDialog>([this](TVarCreateDialog& dialog) {
    EXPECT_TEXT_EQ("Создание локальной переменной", dialog.GetCaption()->Text());
    EXPECT_FALSE(dialog.SaveCheck()->Visible());
    EXPECT_FALSE(dialog.GlobalField()->Visible());
    TOMTypeAddr sum(SumType);
    dialog.TypeCombo()->SetSelectedType(&sum);
    dialog.AboutMemo()->SetTextSilently("Итог по строкам");
  });
  TypeInto([] { return ModalFormOf<TVarCreateDialog>()->NameEdit(); }, "Итог");
  ClickOk<TVarCreateDialog>();
  Click(ToolButton(panel.ToolBar(), panel.CreateLocalAction()));
  Run();
  ASSERT_EQ(before + 1, Global().VarCount());
  // Ids count from 1 without gaps here, so the new variable has the id one past the old count:
  // with 4 variables before, it is 5.
  auto* made = dynamic_cast<TOMLocalVar*>(Global().VarAt(before + 1));
  ASSERT_NE(nullptr, made);
  EXPECT_TEXT_EQ("Итог", made->Name);
  EXPECT_TEXT_EQ("Итог по строкам", made->About);
  EXPECT_EQ(SumType, made->VarTypeID);
  EXPECT_FALSE(SameGuid(made->VarGUID, TGUID{})) << "a new GUID";
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, RateVar, made->ID}), Slots());
  TOMVarAddr* selected = panel.SelectedVar();
  ASSERT_NE(nullptr, selected);
  EXPECT_EQ(made->ID, selected->VarID);
  // The stored record has it: a reload of the facade's variables finds it again.
  const std::int32_t id = made->ID;
  Global().LoadVars();
  ASSERT_NE(nullptr, Global().VarAt(id));
  EXPECT_TEXT_EQ("Итог", Global().VarAt(id)->GetName());
}

// In each mode a refused creation must leave no trace: the same variable count, no result address
// and no open facade update.
TEST_F(VarListTest, CreateRefusesAMissingTypeOrTarget) {
  struct Case {
    std::uint8_t mode;
    const char* error;
  };
  const Case cases[] = {
      {vcmLocal, kNoVarType},
      {vcmGlobal, kNoVarType},
      {vcmReference, "Необходимо указать глобальную переменную"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    const std::int32_t before = Global().VarCount();
    auto dialog = std::make_unique<TVarCreateDialog>();
    dialog->Mode = c.mode;
    dialog->SetParent(Desktop.get());
    Show(dialog.get());
    // A name is given so that the missing type or target is the thing left to refuse.
    dialog->NameEdit()->SetTextSilently("Без типа");
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.error);
    EXPECT_EQ(before, Global().VarCount());
    EXPECT_EQ(nullptr, dialog->Result());
    EXPECT_EQ(0, Global().UpdateDepth);
  }
}

// A reference takes its name, type and description from the global it points to, so its dialog
// hides those rows and offers the target and the initialisation mode instead. The save flag is
// shown for a global variable alone.
TEST_F(VarListTest, CreateDialogRowsByMode) {
  struct Case {
    std::uint8_t mode;
    const char* caption;
    bool name, type, init, global, save, initMode, about;
  };
  const Case cases[] = {
      {vcmLocal, "Создание локальной переменной", true, true, true, false, false, false, true},
      {vcmGlobal, "Создание глобальной переменной", true, true, true, false, true, false, true},
      {vcmReference, "Создание ссылки на глобальную переменную", false, false, false, true, false,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto dialog = std::make_unique<TVarCreateDialog>();
    dialog->Mode = c.mode;
    dialog->SetParent(Desktop.get());
    Show(dialog.get());
    EXPECT_TEXT_EQ(c.caption, dialog->GetCaption()->Text());
    EXPECT_EQ(c.name, dialog->NameEdit()->Visible());
    EXPECT_EQ(c.type, dialog->TypeCombo()->Visible());
    EXPECT_EQ(c.init, dialog->InitField()->Visible());
    EXPECT_EQ(c.global, dialog->GlobalField()->Visible());
    EXPECT_EQ(c.save, dialog->SaveCheck()->Visible());
    EXPECT_EQ(c.initMode, dialog->InitModeCombo()->Visible());
    EXPECT_EQ(c.about, dialog->AboutMemo()->Visible());
  }
}

TEST_F(VarListTest, AddReferencePicksTheGlobalByItsButton) {
  TVarListPanel& panel = OpenPanel(vlmLocal);
  const std::int32_t before = Global().VarCount();
  // The field's "view" button opens the picker over the session's variables.
  Fit<TVarCreateDialog>();
  // Two modal dialogs are nested here. Clicking the field's button opens the picker above the
  // creation dialog, the following two steps serve the picker, and after its OK the remaining
  // steps find the creation dialog on top again.
  OnModal<TVarCreateDialog>([this](TVarCreateDialog& dialog) {
    ASSERT_NE(nullptr, dialog.GlobalField()->GetButton());
    Click(dialog.GlobalField()->GetButton());
  });
  Fit<TOMSelectDialog>();
  OnModal<TOMSelectDialog>([this](TOMSelectDialog& picker) {
    EXPECT_TEXT_EQ("Выбор переменной", picker.GetCaption()->Text());
    EXPECT_EQ(2, picker.Tree()->Items()->Count());
    // The picker offers Session, which holds 1 and RateVar, so item 1 is RateVar.
    picker.Tree()->SelectItem(picker.Tree()->Items()->GetItem(1));
    Click(picker.ButtonOk);
  });
  OnModal<TVarCreateDialog>([](TVarCreateDialog& dialog) {
    dialog.InitModeCombo()->SelectByData(kInitLookup);
  });
  ClickOk<TVarCreateDialog>();
  Click(ToolButton(panel.ToolBar(), panel.AddRefAction()));
  Run();
  ASSERT_EQ(before + 1, Global().VarCount());
  auto* ref = dynamic_cast<TOMRefVar*>(Global().VarAt(before + 1));
  ASSERT_NE(nullptr, ref);
  EXPECT_EQ(RateVar, ref->TargetID);
  EXPECT_EQ(kInitLookup, ref->InitMode);
  // The name was never typed: a reference answers with the name of its target.
  EXPECT_TEXT_EQ("Ставка", ref->GetName());
}

TEST_F(VarListTest, AddExistingGlobalOnlyOnce) {
  // RateVar is taken out first, so that round 0 really adds it and round 1 picks one already
  // present. Both rounds must end with the same four slots and with RateVar selected. The
  // temporary address lives until the end of this statement, long enough for the call.
  Vars.DeleteVar(std::make_unique<TOMVarAddr>(RateVar).get());
  TVarListPanel& panel = OpenPanel(vlmLocal);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Fit<TOMSelectDialog>();
    OnModal<TOMSelectDialog>([this](TOMSelectDialog& picker) {
      picker.Tree()->SelectItem(picker.Tree()->Items()->GetItem(1));
      Click(picker.ButtonOk);
    });
    panel.AddGlobalAction()->Execute();
    Run();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, RateVar}), Slots());
    EXPECT_EQ(4u, ItemTexts(panel.Tree()).size());
    ASSERT_NE(nullptr, panel.SelectedVar());
    EXPECT_EQ(RateVar, panel.SelectedVar()->VarID);
  }
}

TEST_F(VarListTest, SelectGlobalVarGivesACopyOrNothing) {
  Fit<TOMSelectDialog>();
  OnModal<TOMSelectDialog>([this](TOMSelectDialog& picker) { Click(picker.ButtonCancel); });
  EXPECT_EQ(nullptr, SelectGlobalVar(&Session));
  Fit<TOMSelectDialog>();
  OnModal<TOMSelectDialog>([this](TOMSelectDialog& picker) {
    picker.Tree()->SelectItem(picker.Tree()->Items()->GetItem(0));
    Click(picker.ButtonOk);
  });
  std::unique_ptr<TOMVarAddr> chosen = SelectGlobalVar(&Session);
  ASSERT_NE(nullptr, chosen);
  EXPECT_EQ(1, chosen->VarID);
  // The caller owns the returned address and will free it, so it must not be the object that
  // Session itself holds.
  EXPECT_NE(Session.GetVar(0), chosen.get());
}

class VarPropsTest : public VarListTest {
 protected:
  // The address and list are set before the dialog is shown. The caller owns the dialog, which is
  // destroyed at the end of the test body and so before TearDown releases the fixture.
  std::unique_ptr<TVarPropsDialog> OpenProps(std::int32_t id) {
    auto dialog = std::make_unique<TVarPropsDialog>();
    dialog->SetVarAddr(std::make_unique<TOMVarAddr>(id));
    dialog->SetVarList(&Vars);
    dialog->SetParent(Desktop.get());
    Show(dialog.get());
    return dialog;
  }
};

// What can be edited follows the kind of variable: a reference shows its target and initialisation
// mode, and its name and description are read-only because they belong to the global.
TEST_F(VarPropsTest, LoadingByKind) {
  struct Case {
    const char* what;
    std::int32_t var;
    bool init, global, save, initMode, nameReadOnly;
  };
  const Case cases[] = {
      {"local", 2, true, false, false, false, false},
      {"global", 4, true, false, true, false, false},
      {"reference", 3, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = OpenProps(c.var == 4 ? RateVar : c.var);
    EXPECT_TEXT_EQ("Свойства переменной", dialog->GetCaption()->Text());
    EXPECT_EQ(c.init, dialog->InitField()->Visible());
    EXPECT_EQ(c.global, dialog->GlobalField()->Visible());
    EXPECT_EQ(c.save, dialog->SaveCheck()->Visible());
    EXPECT_EQ(c.initMode, dialog->InitModeCombo()->Visible());
    EXPECT_EQ(c.nameReadOnly, (dialog->NameEdit()->Options() & poReadOnly) != 0);
    EXPECT_EQ(c.nameReadOnly, (dialog->AboutMemo()->Options() & poReadOnly) != 0);
  }
  auto ref = OpenProps(3);
  EXPECT_TEXT_EQ("Курс", ref->NameEdit()->Text().Text());
  EXPECT_NE(std::string::npos, ref->GlobalField()->Text().Text().find("Курс"));
  EXPECT_NE(std::string::npos, ref->TypeField()->Text().Text().find("Числовые типы"));
}

// Variable 3 refers to global 1. The typed value lands in Vars under id 3 and the mode in the
// reference's own declaration, while the global keeps its name and stays without an initial value.
TEST_F(VarPropsTest, ValueOfAReferenceGoesToTheListNotToTheGlobal) {
  auto dialog = OpenProps(3);
  dialog->ValueMemo()->SetTextSilently("42");
  dialog->InitModeCombo()->SelectByData(kInitLookup);
  dialog->ApplyValues();
  EXPECT_EQ("42", ValueText(3));
  EXPECT_EQ(kInitLookup, static_cast<TOMRefVar*>(Global().VarAt(3))->InitMode);
  auto* rate = static_cast<TOMGlobalVar*>(Global().VarAt(1));
  EXPECT_EQ(nullptr, rate->InitValue) << "the referenced global's declaration is unchanged";
  EXPECT_TEXT_EQ("Курс", rate->Name);
  EXPECT_TRUE(Vars.IsChanged());
}

TEST_F(VarPropsTest, ApplyByKind) {
  // Local and global variables take name, description and the save flag of their rows.
  auto local = OpenProps(2);
  local->NameEdit()->SetTextSilently("Номер");
  local->AboutMemo()->SetTextSilently("Порядковый");
  local->ApplyValues();
  EXPECT_TEXT_EQ("Номер", Global().VarAt(2)->GetName());
  EXPECT_TEXT_EQ("Порядковый", Global().VarAt(2)->GetAbout());

  auto global = OpenProps(RateVar);
  EXPECT_FALSE(global->SaveCheck()->Checked());
  global->SaveCheck()->SetChecked(true);
  global->NameEdit()->SetTextSilently("Ставка НДС");
  global->ValueMemo()->SetTextSilently("18");
  global->ApplyValues();
  auto* rate = static_cast<TOMGlobalVar*>(Global().VarAt(RateVar));
  EXPECT_TRUE(rate->SaveValue);
  EXPECT_TEXT_EQ("Ставка НДС", rate->Name);
  // For a global variable too, the typed value is found in Vars, while the name and save flag go
  // to the declaration.
  EXPECT_EQ("18", ValueText(RateVar));
  EXPECT_EQ(0, Global().UpdateDepth);
}

// A value text the type cannot read refuses the whole Apply: the name, description and save
// flag typed with it stay out of the facade's list as well as out of the declaration.
TEST_F(VarPropsTest, RefusedValueLeavesTheVariableAsStored) {
  // Name, description and flag are all changed before the bad value is set, so a partly applied
  // edit would show up in one of the comparisons below.
  auto dialog = OpenProps(RateVar);
  dialog->NameEdit()->SetTextSilently("Ставка НДС");
  dialog->AboutMemo()->SetTextSilently("Налог");
  dialog->SaveCheck()->SetChecked(true);
  dialog->ValueMemo()->SetTextSilently("\x02");
  EXPECT_THROW(dialog->ApplyValues(), std::exception);
  EXPECT_EQ(0, Global().UpdateDepth);
  // The variable is fetched again after the failure, so the comparison sees what the facade holds
  // now.
  auto* rate = static_cast<TOMGlobalVar*>(Global().VarAt(RateVar));
  ASSERT_NE(nullptr, rate);
  EXPECT_TEXT_EQ("Ставка", rate->Name);
  EXPECT_TEXT_EQ("Процент", rate->About);
  EXPECT_FALSE(rate->SaveValue);
}

TEST_F(VarPropsTest, EditByTheToolBarShowsTheNewName) {
  TVarListPanel& panel = OpenPanel(vlmLocal);
  // The edit action is enabled only with a row selected, so this must come before the click on its
  // button.
  SelectVar(2);
  TypeInto([] { return ModalFormOf<TVarPropsDialog>()->NameEdit(); }, "Номер");
  ClickOk<TVarPropsDialog>();
  Click(ToolButton(panel.ToolBar(), panel.EditAction()));
  Run();
  // Variable 2 is in the second slot, hence row 1; the row must show the new name without the
  // panel being reopened.
  EXPECT_TEXT_EQ("Номер", ItemTexts(panel.Tree())[1]);
  EXPECT_TEXT_EQ("Номер", Global().VarAt(2)->GetName());
}

}  // namespace
}  // namespace kr::test
