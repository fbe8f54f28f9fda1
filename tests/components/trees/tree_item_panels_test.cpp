// The designer's panels and dialogs of the tree templates, fields and columns on the tree
// fixture: the list panel's sources, recursive reference and form options; the fields list; the
// text field's and the column's dialogs with and without the text-look selectors; the columns
// panel.
#include "components/trees/tree_item_panels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/data/data_part_panels.h"
#include "components/data/ds_pickers.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_items.h"
#include "data/facade/om_global.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "storage/forms/form_load_options.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "tree_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// Drives the designer's panels and dialogs in code: a test builds a template, field or column,
// hands it to a panel, works the panel's controls and reads the object back. The list panel and
// the property dialogs keep edits in working state until ApplyValues, while the fields and columns
// panels change their target at once. Where a call opens a modal window, the answer is queued with
// Step before that call, and Run follows it.
class TreeItemPanelsTest : public TreeTest {
 protected:
  // A list template of the tree's template tree (so that it knows the entity), without a source.
  TDPTreeItemDSList* NewList() {
    // The raw pointer is taken before the move because the root is gone from this variable
    // afterwards. The list belongs to the root and the root to the tree, so callers must not free
    // the result, and another SetRootTemplate would replace the template they hold.
    auto root = std::make_unique<TDPTreeItemRoot>();
    auto* list = static_cast<TDPTreeItemDSList*>(
        root->AddChild(std::make_unique<TDPTreeItemDSList>()));
    Tree->SetRootTemplate(std::move(root));
    return list;
  }
  // Gives the top level only: Texts walks one node list and does not go down into children.
  static std::vector<std::string> Rows(TKRTree* tree) { return Texts(tree->Items()); }
};

TEST_F(TreeItemPanelsTest, TheListPanelOffersTheFormsListSourcesAndTheClassesOwnReferences) {
  // A source that is no list is not offered.
  auto* single = dynamic_cast<TClDataSource*>(Form->AddDataSource(true));
  ASSERT_NE(nullptr, single);
  single->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Group));
  // The class is the same as GroupSource's, so the list flag alone can keep this source out of the
  // combo.
  single->SetIsList(false);
  TDPTreeItemDSList* list = NewList();
  TDPDSListPropPanel panel(nullptr, list);
  panel.LoadValues();
  const TDSPickList offered = panel.SourceCombo()->DSList();
  EXPECT_EQ((TDSPickList{ClientSource, GroupSource}), offered);
  EXPECT_EQ(ClientSource, panel.SourceCombo()->GetSelectedDS()) << "a new list takes the first";
  EXPECT_TRUE(panel.RecursiveCandidates().empty()) << "no relation of a client leads to a client";
  EXPECT_EQ(nullptr, panel.OptionsPanel()) << "no form-options panel without the designer's";

  // The switch from clients to groups changes the class, so the candidates and the work options
  // have to be read after it.
  panel.SourceCombo()->SelectDataSource(GroupSource);
  // A group also has the "Клиенты" end, but that leads to clients. Only "Родитель" goes from a
  // group to a group, hence one candidate.
  const std::vector<TOMAttr*> candidates = panel.RecursiveCandidates();
  ASSERT_EQ(1u, candidates.size()) << "only the outgoing relation to the class itself";
  EXPECT_TRUE(candidates[0]->AttrAddr()->IsEqualTo(GroupParentAddr()));
  ASSERT_NE(nullptr, panel.WorkOptions());
  const TOMTypeAddr group(Model.Group);
  EXPECT_TRUE(panel.WorkOptions()->ClassAddr()->IsEqualTo(group)) << "options for the new class";

  // The field's button clears a set reference and offers the candidates while empty.
  TKRButton* button = panel.RecursiveField()->GetButton();
  ASSERT_NE(nullptr, button);
  EXPECT_TEXT_EQ("Выбрать", button->Hint());
  panel.SetRecursiveRef(std::make_unique<TOMAttrAddr>(GroupParentAddr()));
  EXPECT_TEXT_EQ("Очистить", button->Hint());
  // Clicked while a reference is set, so this takes the clearing branch and needs no queued answer
  // for a choice.
  panel.RecursiveButtonClicked();
  EXPECT_EQ(nullptr, panel.RecursiveRef());
  EXPECT_TEXT_EQ("Выбрать", button->Hint());

  // Set again because the click has just cleared it, and ApplyValues has to have a reference to
  // carry over.
  panel.SetRecursiveRef(std::make_unique<TOMAttrAddr>(GroupParentAddr()));
  // Form 0 is switched off in the work options only. After ApplyValues the same form is asked for
  // through the list's own options, which shows that the content was carried over and not just an
  // object created.
  panel.WorkOptions()->Forms().SetEnabled(0, false);
  panel.DeleteBox()->SetChecked(true);
  panel.ApplyValues();
  EXPECT_EQ(GroupSource, list->DataSource());
  EXPECT_EQ(GroupSource->GetDirectoryIndex(), list->DSIndex());
  EXPECT_TRUE(list->DeleteEnabled());
  ASSERT_NE(nullptr, list->RecursiveRef());
  EXPECT_TRUE(list->RecursiveRef()->IsEqualTo(GroupParentAddr()));
  ASSERT_NE(nullptr, list->FormLoadOptions());
  EXPECT_NE(panel.WorkOptions(), list->FormLoadOptions()) << "the template gets a copy";
  EXPECT_FALSE(list->FormLoadOptions()->FormEnabled(&group, 0));
  // The caption is built from the class of the applied source, so it also shows that the list's
  // action followed the change of source.
  EXPECT_TEXT_EQ("Создать \"Группа\" в этом списке", list->CreateHereAction()->Caption());
}

TEST_F(TreeItemPanelsTest, TheFieldsListAddsAPictureDirectlyAndDeletesAfterTheQuestion) {
  TDPTreeItemDSList* list = NewList();
  // The source is set before the panel exists, and the field added below is expected to report the
  // same one.
  list->SetDataSource(GroupSource);
  TDPFieldsPropPanel panel(nullptr, list);
  panel.LoadValues();
  EXPECT_TRUE(panel.AddTextAction()->Enabled());
  EXPECT_FALSE(panel.PropsAction()->Enabled());
  EXPECT_FALSE(panel.DeleteAction()->Enabled());

  panel.AddImageField();
  ASSERT_EQ(1, list->FieldCount());
  EXPECT_NE(nullptr, dynamic_cast<TDPImageField*>(list->Field(0)));
  EXPECT_EQ(GroupSource, list->Field(0)->DataSource());
  EXPECT_EQ(std::vector<std::string>{"Картинка"}, Rows(panel.Tree()));
  EXPECT_TRUE(panel.DeleteAction()->Enabled()) << "the new field is selected";

  // The refusal comes first because the field must survive it to be deleted in the second pass:
  // one field is left after mrNo, none after mrYes.
  for (std::int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    std::string text;
    // Queued before DeleteSelected, since the box exists only while that call waits for its
    // answer. The text is copied out here because the box cannot be relied on afterwards.
    Step([&] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box);
      text = box->TextPanel->Text().Text();
      box->SetModalResult(answer);
    });
    panel.DeleteSelected();
    Run();
    EXPECT_TEXT_EQ("Продолжить?", text);
    // The template and the panel's rows are checked separately, as a deletion has to reach both.
    EXPECT_EQ(answer == mrNo ? 1 : 0, list->FieldCount());
    EXPECT_EQ(answer == mrNo ? 1 : 0, panel.Tree()->Items()->Count());
  }
}

TEST_F(TreeItemPanelsTest, TheTextLookGroupsAppearOnlyWithTheDesignersSelectors) {
  TDPTextField field;
  auto part = std::make_unique<TDPAttr>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(GroupNameAddr()));
  field.SetDataPart(std::move(part));
  TDPTreeColumn column;
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    std::vector<std::pair<TKRTextContainer*, bool>> made;
    // Starts from a copy of the current services, so just the selector hook differs between the
    // two passes.
    TComponentsServices services = plat::ServicePart<TComponentsServices>();
    if (hooked) {
      // The hook only records its arguments and creates no controls, so the groups checked below
      // depend on the hook being set, not on what it makes.
      services.MakeTextLookSelectors = [&](plat::TComponent*, TKRTextContainer& text,
                                           bool withText) { made.push_back({&text, withText}); };
    }
    // Must stand before the dialogs: their groups are checked right after construction, with no
    // LoadValues between. Being declared first, it is also destroyed after them.
    plat::TScopedEngineServices installed(plat::EngineServices().With(services));
    TDPTextFieldPropDialog fieldDialog(nullptr, &field);
    TDPColumnPropDialog columnDialog(nullptr, &column);
    EXPECT_EQ(hooked, fieldDialog.ViewPage()->LookGroup() != nullptr);
    EXPECT_EQ(hooked, columnDialog.TextGroup() != nullptr);
    if (hooked) {
      // One call per dialog, in order of construction: the field's first, then the column's.
      ASSERT_EQ(2u, made.size());
      EXPECT_EQ(&fieldDialog.ViewPage()->WorkText(), made[0].first);
      EXPECT_FALSE(made[0].second) << "the field's look has no text selector";
      EXPECT_EQ(&columnDialog.WorkText(), made[1].first);
      EXPECT_TRUE(made[1].second) << "the column's header text is chosen there";
    }
  }
}

TEST_F(TreeItemPanelsTest, DialogsWriteTheirSettingsOnlyWhenApplied) {
  TDPTextField field;
  auto part = std::make_unique<TDPAttr>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(GroupNameAddr()));
  field.SetDataPart(std::move(part));
  {
    TDPTextFieldPropDialog dialog(nullptr, &field);
    dialog.LoadValues();
    EXPECT_EQ(1, dialog.ViewPage()->TemplateField()->Kind()) << "a text value";
    dialog.ViewPage()->HideZeroBox()->SetChecked(true);
    // The style goes into the page's work text; the field's own TextOptions are compared only
    // after ApplyValues.
    dialog.ViewPage()->WorkText().SetTextStyle(tsHorizAlignRight);
    EXPECT_FALSE(field.HideZeroValue()) << "nothing before the dialog applies";
    dialog.ApplyValues();
  }
  // Read after the dialog is destroyed, so the settings must live in the field itself.
  EXPECT_TRUE(field.HideZeroValue());
  EXPECT_EQ(tsHorizAlignRight, field.TextOptions().TextStyle());
  ASSERT_NE(nullptr, field.DataPart()) << "the part chosen on the data-part page";

  TDPTreeColumn column;
  {
    TDPColumnPropDialog dialog(nullptr, &column);
    dialog.LoadValues();
    EXPECT_EQ(100.0, dialog.WidthEdit()->Value());
    EXPECT_EQ(10.0, dialog.WidthEdit()->Step);
    dialog.WidthEdit()->SetValue(20000);
    EXPECT_EQ(10000.0, dialog.WidthEdit()->Value()) << "at most 10000";
    // A fractional width is rounded to the nearest whole number, not cut: 137.6 gives 138 in the
    // column.
    dialog.WidthEdit()->SetValue(137.6);
    dialog.WorkText().SetText("Группа");
    dialog.ApplyValues();
  }
  EXPECT_EQ(138, column.Width());
  EXPECT_TEXT_EQ("Группа", column.Text().Text());

  TDPTreeItemLabel label;
  label.SetText("Метка");
  TDPLabelPropDialog labelDialog(nullptr, &label);
  labelDialog.LoadValues();
  EXPECT_TEXT_EQ("Метка", labelDialog.Page()->TextEdit()->Text().Text());
  labelDialog.Page()->TextEdit()->SetTextSilently("Клиенты");
  labelDialog.ApplyValues();
  EXPECT_TEXT_EQ("Клиенты", label.Text());
}

TEST_F(TreeItemPanelsTest, TheColumnsPanelListsHeadersOrPositionsAndActsOnTheEntityAtOnce) {
  // The second caption is empty on purpose: such a column is listed by its position counted from
  // one, here "2".
  for (const char* caption : {"Название", ""}) {
    auto column = std::make_unique<TDPTreeColumn>();
    column->Text().SetText(caption);
    Tree->Columns().AddColumn(std::move(column));
  }
  TTreeColumnsPropPanel panel;
  // Setting the entity is enough to fill the list; this test calls neither LoadValues nor
  // ApplyValues on the panel.
  panel.SetEntity(Tree);
  EXPECT_EQ((std::vector<std::string>{"Название", "2"}), Rows(panel.List()));
  EXPECT_TRUE(panel.AddAction()->Enabled());
  EXPECT_FALSE(panel.PropsAction()->Enabled());

  // Added through its dialog when confirmed, not otherwise.
  for (std::int32_t answer : {mrCancel, mrOk}) {
    SCOPED_TRACE(answer);
    Step([&] {
      auto* dialog = ModalFormOf<TDPColumnPropDialog>();
      ASSERT_NE(nullptr, dialog);
      dialog->WidthEdit()->SetValue(60);
      dialog->SetModalResult(answer);
    });
    panel.AddColumn(panel.AddAction());
    Run();
  }
  ASSERT_EQ(3, Tree->Columns().Count());
  EXPECT_EQ(60, Tree->Columns().Column(2)->Width());
  EXPECT_EQ((std::vector<std::string>{"Название", "2", "3"}), Rows(panel.List()));

  // Deleting works on the selected row, so "Название" is selected explicitly and not left to
  // whatever the additions selected.
  panel.List()->SelectItem(panel.List()->Items()->GetItem(0));
  EXPECT_TRUE(panel.DeleteAction()->Enabled());
  Step([&] {
    TKRMessageBox* box = RunningBox();
    ASSERT_NE(nullptr, box);
    EXPECT_TEXT_EQ("Продолжить ?", box->TextPanel->Text().Text());
    box->SetModalResult(mrYes);
  });
  panel.DeleteSelected();
  Run();
  ASSERT_EQ(2, Tree->Columns().Count());
  // With "Название" gone, the two columns without a caption move from positions 2 and 3 to 1 and
  // 2, and their rows are renamed accordingly.
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), Rows(panel.List()))
      << "the positions follow the removal";
}

}  // namespace
}  // namespace kr::test
