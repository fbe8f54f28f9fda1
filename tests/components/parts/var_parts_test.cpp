// The variable part and the list-value part over the fixture's local session: the lazy read
// after run mode, one part's write read by another part of the same variable after the source's
// refresh, the stored record, the parts without a variable, the inert list-value part and the
// variable panel driven by synthetic input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/fields/edit_field.h"
#include "components/parts/var_parts.h"
#include "foundation/cells/cell_tree.h"
#include "panel_input.h"
#include "runtime/omui/attr_path.h"
#include "parts_fixture.h"
#include "support/text_print.h"
#include "test_field.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

class VarPartTest : public test::PartsTest {};

struct FreeField {
  void operator()(TCustomScenarioEntity* entity) const { FreeEntity(entity); }
};

TEST_F(VarPartTest, AFieldShowsTheVariableOnceRunModeStarts) {
  test::RegisterTestFields();
  TClDataSource* source = Source(Model.Client);
  SetVarText(source, RateVar, "12,5");
  Session()->SetEditMode(true);
  ASSERT_FALSE(Session()->IsRunMode());

  auto* field = new test::TTestField();
  std::unique_ptr<test::TTestField, FreeField> owned(field);
  field->SetSession(Session());
  field->SetDataSource(source);
  field->SetDataPart(std::make_unique<TDPVar>(TOMVarAddr(RateVar)));
  field->BuildView();
  auto* part = dynamic_cast<TDPVar*>(field->DataPart());
  ASSERT_NE(nullptr, part);
  EXPECT_EQ(source, part->DataSource());
  const int shownBefore = field->ShowValueCount;

  Session()->SetEditMode(false);
  ASSERT_TRUE(Session()->IsRunMode());
  EXPECT_GT(field->ShowValueCount, shownBefore) << "entering run mode reports a value change";
  EXPECT_TEXT_EQ("12,5", part->GetValueText());
  EXPECT_TRUE(part->ValueRead());
  EXPECT_TRUE(field->IsEditable());
}

// A text field over a variable is typed into: the part edits directly, so the editor is not left
// read-only as for a part whose typing only runs an action.
TEST_F(VarPartTest, ATextFieldOverAVariableTakesTypedText) {
  TClDataSource* source = Source(Model.Client);
  Reread();
  ASSERT_TRUE(Session()->IsRunMode());
  auto* field = new TDEditField();
  std::unique_ptr<TDEditField, FreeField> owned(field);
  field->SetSession(Session());
  field->SetDataSource(source);
  field->SetDataPart(std::make_unique<TDPVar>(TOMVarAddr(RateVar)));
  field->BuildView();
  field->ShowView();
  ASSERT_NE(nullptr, field->Editor());
  EXPECT_FALSE(field->Editor()->HasOptions(poReadOnly));
}

TEST_F(VarPartTest, AWrittenValueIsReadByEveryPartOfTheVariableAfterTheRefresh) {
  TClDataSource* source = Source(Model.Client);
  Reread();
  auto* writer = Keep(std::make_unique<TDPVar>(TOMVarAddr(NoteVar)), source);
  auto* reader = Keep(std::make_unique<TDPVar>(TOMVarAddr(NoteVar)), source);
  auto* other = Keep(std::make_unique<TDPVar>(TOMVarAddr(RateVar)), source);
  EXPECT_TEXT_EQ("", reader->GetValueText());
  EXPECT_TEXT_EQ("", other->GetValueText());
  int readerChanges = 0, otherChanges = 0;
  reader->OnValueChanged = [&](TCustomDataPart*) { ++readerChanges; };
  other->OnValueChanged = [&](TCustomDataPart*) { ++otherChanges; };

  writer->SetValueText("Звонить после обеда");
  EXPECT_TEXT_EQ("Звонить после обеда", VarText(source, NoteVar));
  EXPECT_TRUE(source->RefreshPending()) << "the source re-reads itself";
  Run();
  EXPECT_FALSE(source->RefreshPending());
  EXPECT_GE(readerChanges, 1);
  EXPECT_TEXT_EQ("Звонить после обеда", reader->GetValueText());
  // Another variable's part is not told its value changed by the write.
  EXPECT_TEXT_EQ("", other->GetValueText());

  // A change of the variable from elsewhere reaches the parts as well.
  SetVarText(source, NoteVar, "Не звонить");
  EXPECT_FALSE(reader->ValueRead());
  EXPECT_TEXT_EQ("Не звонить", reader->GetValueText());
  EXPECT_TEXT_EQ("Не звонить", writer->GetValueText());
}

TEST_F(VarPartTest, WritingOutsideRunModeIsRefusedAndLeavesTheVariable) {
  TClDataSource* source = Source(Model.Client);
  Reread();
  auto* part = Keep(std::make_unique<TDPVar>(TOMVarAddr(RateVar)), source);
  SetVarText(source, RateVar, "3");
  Session()->SetEditMode(true);
  EXPECT_THROW_MSG(part->SetValueText("4"), EKRException, "Не допустима модификация");
  EXPECT_TEXT_EQ("3", VarText(source, RateVar));
}

// A variable does not belong to an object: a source without rows (a filter that leaves none) still
// takes the typed value.
TEST_F(VarPartTest, AVariableIsWrittenAlsoWithoutACurrentObject) {
  TClDataSource* source = Source(Model.Client);
  TOMAttrAddr name(Model.Client, Model.ClientName, 0);
  source->SetUserFilterText("%{" + AttrPathText(&name) + "} = \"Никто\"");
  source->SetUserFilterUsed(true);
  Reread();
  ASSERT_EQ(0, source->Selection().GetRowCount());
  auto* part = Keep(std::make_unique<TDPVar>(TOMVarAddr(RateVar)), source);
  part->SetValueText("8");
  EXPECT_TEXT_EQ("8", VarText(source, RateVar));
  EXPECT_FALSE(source->IsModifying());
  Run();
  EXPECT_TEXT_EQ("8", part->GetValueText());
}

TEST_F(VarPartTest, APartWithoutAVariableOrSourceShowsNothing) {
  TClDataSource* source = Source(Model.Client);
  auto* none = Keep(std::make_unique<TDPVar>(), source);
  EXPECT_FALSE(none->IsEditable());
  EXPECT_EQ(nullptr, none->GetVal());
  EXPECT_TEXT_EQ("", none->GetTemplate());
  EXPECT_TEXT_EQ("", none->GetDisplayName());

  SetVarText(source, RateVar, "7");
  auto* unbound = Keep(std::make_unique<TDPVar>(TOMVarAddr(RateVar)), nullptr);
  EXPECT_TRUE(unbound->IsEditable());
  EXPECT_TEXT_EQ("", unbound->GetValueText());
  EXPECT_TEXT_EQ("Курс", unbound->GetDisplayName());
  // Bound later, the part reads the source's value.
  unbound->SetDataSource(source);
  EXPECT_TEXT_EQ("7", unbound->GetValueText());
}

// A source freed before the part: the part shows nothing rather than the freed source's value,
// and reads the next source it is given.
TEST_F(VarPartTest, ASourceFreedBeforeThePartIsForgotten) {
  TClDataSource* doomed = Source(Model.Client);
  SetVarText(doomed, RateVar, "7");
  auto* part = Keep(std::make_unique<TDPVar>(TOMVarAddr(RateVar)), doomed);
  ASSERT_TEXT_EQ("7", part->GetValueText());
  Sources.clear();
  EXPECT_EQ(nullptr, part->DataSource());
  EXPECT_TEXT_EQ("", part->GetValueText());

  TClDataSource* next = Source(Model.Client);
  SetVarText(next, RateVar, "9");
  part->SetDataSource(next);
  EXPECT_TEXT_EQ("9", part->GetValueText());
  Parts.clear();
}

TEST_F(VarPartTest, TheRecordKeepsTheVariable) {
  TClDataSource* source = Source(Model.Client);
  SetVarText(source, NoteVar, "Текст");
  TDPVar stored{TOMVarAddr(NoteVar)};
  stored.SetEditMode(dpemAlwaysOff);
  TCellHolder record(stored.SaveToCell());

  auto* loaded = Keep(std::make_unique<TDPVar>(TOMVarAddr(RateVar)), source);
  EXPECT_TEXT_EQ("", loaded->GetValueText());
  loaded->LoadFromCell(record.get());
  ASSERT_NE(nullptr, loaded->VarAddr());
  EXPECT_EQ(NoteVar, loaded->VarAddr()->VarID);
  EXPECT_EQ(dpemAlwaysOff, loaded->EditMode());
  EXPECT_FALSE(loaded->CanEdit());
  EXPECT_TEXT_EQ("Текст", loaded->GetValueText()) << "the holder follows the new variable's type";

  // A part without a variable stores none and loads back to none.
  TDPVar empty;
  TCellHolder emptyRecord(empty.SaveToCell());
  loaded->LoadFromCell(emptyRecord.get());
  EXPECT_EQ(nullptr, loaded->VarAddr());
  EXPECT_EQ(nullptr, loaded->GetVal());
}

TEST_F(VarPartTest, TheListValuePartIsInert) {
  TClDataSource* source = Source(Model.Client);
  auto* part = Keep(std::make_unique<TDPListValue>(), source);
  int changes = 0;
  part->OnValueChanged = [&](TCustomDataPart*) { ++changes; };
  Reread();
  EXPECT_GE(changes, 1) << "a change of the source is passed on";
  EXPECT_EQ(nullptr, part->GetVal());
  EXPECT_FALSE(part->CanEdit());
  EXPECT_TEXT_EQ("", part->GetValueText());
  EXPECT_TEXT_EQ("", part->GetDisplayName());
  EXPECT_EQ(nullptr, part->GetPropPanelClass());
  EXPECT_TEXT_EQ("Значение из списка", part->ClassCaption());
  // The data-part class list makes all three kinds by name.
  for (const char* name : {"TDPVar", "TDPCalc", "TDPListValue"}) {
    EXPECT_NE(nullptr, CreateDataPart(name)) << name;
  }
}

// --- The panel -----------------------------------------------------------------------------------

class VarPanelTest : public test::PanelInputTest {
 protected:
  VarPanelTest() { SessionKind = lkUser; }
  void TearDown() override {
    delete Dialog;
    Dialog = nullptr;
    Source.reset();
    test::PanelInputTest::TearDown();
  }

  TKRPropHostDialog* Dialog = nullptr;
  std::unique_ptr<TScenarioDataSource> Source;
};

TEST_F(VarPanelTest, TheComboListsTheSourcesVariablesAndOkTakesTheChosenOne) {
  std::int32_t ids[2] = {};
  const std::pair<const char*, std::int32_t> made[] = {{"Курс", 14}, {"Примечание", 10}};
  for (int i = 0; i < 2; ++i) {
    auto var = std::make_unique<TOMLocalVar>();
    var->Name = made[i].first;
    var->VarTypeID = made[i].second;
    ids[i] = OMGlobal().AddVar(std::move(var))->ID;
  }
  Source = Session()->CreateDataSource();
  auto* source = dynamic_cast<TClDataSource*>(Source.get());
  ASSERT_NE(nullptr, source);
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  for (std::int32_t id : ids) source->Vars().AddVar(std::make_unique<TOMVarAddr>(id));
  TDPVar part{TOMVarAddr(ids[0])};
  part.SetSession(Session());
  part.SetDataSource(source);

  Dialog = new TKRPropHostDialog();
  Dialog->SetParent(plat::Application().MainForm);
  Dialog->SetBounds(0, 0, 400, 300);
  auto* panel = new TDPVarPropPanel(Dialog);
  panel->SetDataPart(&part);
  Dialog->SetPanel(panel);
  TKRComboBox* combo = panel->VarCombo();
  std::string shown;
  Step([&] { shown = combo->GetText(); });
  ChooseSteps(combo, ids[1]);
  ClickStep(Dialog->ButtonOk);
  EXPECT_EQ(Dialog->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("Курс", shown) << "the part's variable is selected on showing";
  ASSERT_NE(nullptr, part.VarAddr());
  EXPECT_EQ(ids[1], part.VarAddr()->VarID);
  EXPECT_TEXT_EQ("Примечание", part.GetDisplayName());
  EXPECT_EQ(2, combo->GetItems()->Count());
}

}  // namespace
}  // namespace kr
