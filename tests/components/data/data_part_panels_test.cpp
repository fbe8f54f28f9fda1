// The data-part panels driven by synthetic input on the headless screen: the edit switch, and the
// choice of the part's kind with its loss question answered from the keyboard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "components_fixture.h"
#include "datasources/client/cl_data_source.h"
#include "platform/gui/keys.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "platform/gui/win_control.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using test::TOtherTestDataPart;
using test::TTestDataPart;

class DataPartPanelsTest : public test::ComponentsTest {
 protected:
  DataPartPanelsTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 600, 400);
    Top->ShowOnScreen();
    // Message boxes go onto the main form: the shown window stands in for the session's.
    SavedMainForm = plat::Application().MainForm;
    plat::Application().MainForm = Top.get();
    Run();
    // A question is answered from the keyboard as the test queued; with nothing queued it is
    // cancelled, so that a question the test did not expect cannot hang it.
    Script.Install(
        [this] {
          TKRMessageBox* box = RunningBox();
          // A box that was answered closes when the key arrives (the next box may reuse its
          // address once it is gone).
          if (!box) Answered = nullptr;
          if (!box || box == Answered) return false;
          Asked.push_back(box->GetCaption()->Text() + "|" + box->TextPanel->Text().Text());
          if (Answers.empty()) {
            box->SetModalResult(mrCancel);
          } else {
            // Enter presses the box's default button (Yes); Escape closes it without Yes.
            const bool yes = Answers.front() == mrYes;
            Answers.erase(Answers.begin());
            Answered = box;
            Backend->Key(yes ? plat::VK_RETURN : plat::VK_ESCAPE);
          }
          return false;
        },
        true);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    plat::Application().MainForm = SavedMainForm;
    Top.reset();
    test::ComponentsTest::TearDown();
  }

  static TKRMessageBox* RunningBox() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
    }
    return nullptr;
  }
  // The panel on the desktop, shown.
  void Show(TKRPropPanelCustom& panel) {
    panel.SetParent(Top.get());
    panel.SetBounds(10, 10, 500, 300);
    panel.SetLayoutVisible(true);
    Run();
  }
  void ClickCentre(plat::TControl* control) {
    // Far enough from any earlier click not to make a double click of it.
    Clock->Advance(1000);
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Run();
  }
  // The kind combo box moved one item down (or up) from the keyboard.
  void StepKind(TSelectDataPartPropPanel& panel, bool down) {
    panel.KindCombo()->SetFocus();
    Run();
    ASSERT_TRUE(panel.KindCombo()->Focused());
    Backend->Key(down ? plat::VK_DOWN : plat::VK_UP);
    Run();
  }
  // The client card's data source.
  TClDataSource* CardSource() {
    auto* form = dynamic_cast<TScenarioEntity*>(OpenForm(*Model.ClientCard));
    Run();
    return form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr;
  }

  std::unique_ptr<plat::TWinControl> Top;
  test::TIdleScript Script;
  std::vector<int> Answers;
  std::vector<std::string> Asked;
  TKRMessageBox* Answered = nullptr;
  plat::TWinControl* SavedMainForm = nullptr;
};

TEST_F(DataPartPanelsTest, TheEditSwitchShowsAndSetsTheEditMode) {
  TTestDataPart part;
  part.SetEditMode(dpemAlwaysOff);
  TDataPartPropPanel panel;
  Show(panel);
  panel.SetDataPart(&part);
  EXPECT_FALSE(panel.EditBox()->Checked());
  ClickCentre(panel.EditBox());
  ASSERT_TRUE(panel.EditBox()->Checked());
  EXPECT_EQ(dpemAlwaysOff, part.EditMode()) << "the switch wrote before the panel applied";
  panel.ApplyValues();
  EXPECT_EQ(dpemAuto, part.EditMode());

  // An always-on part shows as editable; unchecking makes it never editable.
  part.SetEditMode(dpemAlwaysOn);
  panel.SetDataPart(&part);
  EXPECT_TRUE(panel.EditBox()->Checked());
  ClickCentre(panel.EditBox());
  panel.ApplyValues();
  EXPECT_EQ(dpemAlwaysOff, part.EditMode());
}

TEST_F(DataPartPanelsTest, TheKindListHoldsEveryRegisteredPartByItsCaptionInListOrder) {
  TSelectDataPartPropPanel panel;
  Show(panel);
  EXPECT_TEXT_EQ("Получатель", panel.Caption());
  EXPECT_EQ("list:apply", panel.ImageAddr());
  panel.LoadValues();
  std::vector<std::string> expected, shown;
  TClassList& list = DataPartClassList();
  for (int i = 0; i < list.Count(); ++i) {
    if (!list.ClassAt(i)->CanCreate()) continue;
    expected.push_back(list.ClassAt(i)->CreateAs<TCustomDataPart>()->ClassCaption());
  }
  panel.KindCombo()->GetStrings(shown);
  EXPECT_EQ(expected, shown);
  EXPECT_NE(shown.end(), std::find(shown.begin(), shown.end(), "Другой получатель"));
}

TEST_F(DataPartPanelsTest, ChoosingAnotherKindAsksAndReplacesTheWorkingCopy) {
  TClDataSource* source = CardSource();
  ASSERT_NE(nullptr, source);
  TTestDataPart edited;
  edited.Note = "настройка";
  edited.SetDataSource(source);
  TSelectDataPartPropPanel panel;
  Show(panel);
  panel.SetDataPart(&edited);
  panel.LoadValues();

  // The panel works on a copy of the edited part with the same source.
  TCustomDataPart* copy = panel.WorkingPart();
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(&edited, copy);
  EXPECT_TEXT_EQ("настройка", dynamic_cast<TTestDataPart&>(*copy).Note);
  EXPECT_EQ(source, copy->DataSource());
  EXPECT_TEXT_EQ("Тестовый получатель", panel.KindCombo()->GetText());
  EXPECT_EQ(nullptr, panel.PartPanel()) << "a kind without a panel got one";

  // The other kind is one step away in the list, whichever side it is on.
  const int own = panel.KindCombo()->GetItemIndex();
  const int other = panel.KindCombo()->FindByText("Другой получатель")->GetIndex();
  const bool down = other > own;
  ASSERT_EQ(1, std::abs(other - own)) << "another part kind sits between the two test kinds";

  const std::string question =
      "Изменение|Изменение типа получателя приведет \rк потере настроек текущего.\r\r"
      "Продолжить ?";
  // No: the combo box goes back and the working copy stays.
  Answers = {mrNo};
  StepKind(panel, down);
  ASSERT_EQ(1u, Asked.size());
  EXPECT_TEXT_EQ(question, Asked[0]);
  EXPECT_EQ(copy, panel.WorkingPart());
  EXPECT_TEXT_EQ("Тестовый получатель", panel.KindCombo()->GetText());

  // Yes: a new part of the chosen kind with the old part's source, hosting its own panel.
  Answers = {mrYes};
  StepKind(panel, down);
  ASSERT_EQ(2u, Asked.size());
  TCustomDataPart* chosen = panel.WorkingPart();
  ASSERT_NE(nullptr, chosen);
  EXPECT_EQ(&TOtherTestDataPart::ClassInfo(), &chosen->ClassType());
  EXPECT_EQ(source, chosen->DataSource());
  EXPECT_TEXT_EQ("", dynamic_cast<TTestDataPart&>(*chosen).Note) << "the old settings survived";
  EXPECT_TEXT_EQ("Другой получатель", panel.KindCombo()->GetText());
  ASSERT_NE(nullptr, panel.PartPanel());
  EXPECT_EQ(chosen, panel.PartPanel()->DataPart());
  EXPECT_EQ(&edited, panel.DataPart());
  EXPECT_TEXT_EQ("настройка", edited.Note) << "the edited part changed before it was taken";

  // Applying applies the hosted panel to the working part; the caller takes it over.
  Run();
  ClickCentre(panel.PartPanel()->EditBox());
  panel.ApplyValues();
  EXPECT_EQ(dpemAlwaysOff, chosen->EditMode());
  std::unique_ptr<TCustomDataPart> taken = panel.TakeDataPart();
  EXPECT_EQ(chosen, taken.get());
  EXPECT_EQ(nullptr, panel.WorkingPart());
  EXPECT_EQ(nullptr, panel.PartPanel()->DataPart()) << "the hosted panel still edits the part";
  EXPECT_NO_THROW(panel.ApplyValues());

  // Showing again starts over from the edited part.
  panel.LoadValues();
  ASSERT_NE(nullptr, panel.WorkingPart());
  EXPECT_EQ(&TTestDataPart::ClassInfo(), &panel.WorkingPart()->ClassType());
}

TEST_F(DataPartPanelsTest, WithoutAPartTheFirstChoiceAsksNothingAndTakesTheDefaultSource) {
  TClDataSource* source = CardSource();
  ASSERT_NE(nullptr, source);
  TSelectDataPartPropPanel panel;
  panel.SetDefaultDataSource(source);
  Show(panel);
  panel.LoadValues();
  EXPECT_EQ(nullptr, panel.WorkingPart());
  EXPECT_EQ(-1, panel.KindCombo()->GetItemIndex());
  StepKind(panel, true);
  EXPECT_TRUE(Asked.empty()) << "a question without a part to lose";
  ASSERT_NE(nullptr, panel.WorkingPart());
  EXPECT_EQ(DataPartClassList().ClassAt(0), &panel.WorkingPart()->ClassType());
  EXPECT_EQ(source, panel.WorkingPart()->DataSource());
}

}  // namespace
}  // namespace kr
