// Undo and redo of form edits in a designer's session on the headless back end: the client card
// in design mode with a label on it; each edit moves the label, the snapshot timer runs on the
// manual clock, Ctrl+Z and Ctrl+Shift+Z step through the history, and the snapshot list jumps
// to any snapshot. A user's session has no undo file and no enabled undo action.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "datasources/base/data_source.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/form_undo_plugin.h"
#include "designer_fixture.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/gui/keys.h"
#include "platform/gui/timers.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/controls/panel.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

// The size of the file on disk.
std::uintmax_t FileBytes(const std::string& name) {
  return std::filesystem::file_size(std::filesystem::path(test::Utf8(name)));
}

class FormUndoTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TScenarioUndoPlugin*>(
        App->FindPluginByClass(&TScenarioUndoPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    ShowMainWindow();
    Session()->SetEditMode(true);
    Run();
    ASSERT_FALSE(Session()->IsRunMode());
    Card = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Card);
    AddEntity<TDecorLabel>(Card, Card, {10, 10, 110, 30});
    Run();
    ASSERT_EQ(Card, TScenarioUndoPlugin::CurrentForm());
  }
  // The card's first label (a restore makes it anew).
  TDecorLabel* Label() const {
    for (int i = 0; i < Card->GetChildCount(); ++i) {
      if (auto* label = dynamic_cast<TDecorLabel*>(Card->GetChild(i))) return label;
    }
    return nullptr;
  }
  int LabelLeft() const {
    TDecorLabel* label = Label();
    return label ? label->Panel()->Left() : -1;
  }
  void MoveLabel(int left) {
    TDecorLabel* label = Label();
    ASSERT_NE(nullptr, label);
    label->Panel()->SetLeft(left);
    Run();
  }
  // The snapshot timer's period passes.
  void Tick() {
    Clock->Advance(kSnapshotInterval);
    Run();
  }
  // The chord typed while the card's window has the focus.
  void Chord(std::uint16_t key, bool shift) {
    if (!Card->Window()->Focused()) {
      Card->Window()->SetFocus();
      Run();
    }
    Backend->KeyDown(plat::VK_CONTROL);
    if (shift) Backend->KeyDown(plat::VK_SHIFT);
    Backend->Key(key);
    if (shift) Backend->KeyUp(plat::VK_SHIFT);
    Backend->KeyUp(plat::VK_CONTROL);
    Run();
  }
  TFormSnapList* History() const { return Plugin->Snaps()->ListFor(FormSnapAddr(*Card)); }

  TScenarioUndoPlugin* Plugin = nullptr;
  TDesignForm* Card = nullptr;
};

TEST_F(FormUndoTest, ActionsAreRegisteredAndEnabledOnlyOutsideRunMode) {
  const char* names[] = {"UndoAction", "RedoAction", "ShowUndoListAction"};
  const char* shortCuts[] = {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+U"};
  for (int i = 0; i < kUndoActionCount; ++i) {
    SCOPED_TRACE(names[i]);
    TDesignAction* action = Plugin->Action(i);
    ASSERT_NE(nullptr, action);
    EXPECT_EQ(action, Session()->SessionActions()->FindByName(names[i]));
    EXPECT_EQ(plat::TextToShortCut(shortCuts[i]), action->GetShortCut(0));
    EXPECT_TRUE(action->Enabled());
  }
  EXPECT_TRUE(Plugin->Action(uaUndo)->OffersKind(1));
  EXPECT_TRUE(Plugin->Action(uaUndo)->OffersKind(4));
  EXPECT_FALSE(Plugin->Action(uaShowList)->OffersKind(1));
  EXPECT_TRUE(Plugin->Action(uaShowList)->OffersKind(2));
  EXPECT_TRUE(Plugin->Timer()->Enabled());
  Session()->SetEditMode(false);
  Run();
  ASSERT_TRUE(Session()->IsRunMode());
  for (int i = 0; i < kUndoActionCount; ++i) EXPECT_FALSE(Plugin->Action(i)->Enabled()) << i;
  // In run mode the timer takes nothing.
  const int count = History()->Count();
  MoveLabel(70);
  Tick();
  EXPECT_EQ(count, History()->Count());
}

// The timer keeps a snapshot only when the form changed since the current one.
TEST_F(FormUndoTest, TheTimerKeepsASnapshotOnlyWhenTheFormChanged) {
  Tick();
  const int count = History()->Count();
  ASSERT_GE(count, 1);
  const std::uintmax_t fileSize = FileBytes(Plugin->Snaps()->FileName());
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(count, History()->Count());
  EXPECT_EQ(count, History()->Position());
  EXPECT_EQ(fileSize, FileBytes(Plugin->Snaps()->FileName())) << "an unchanged tick wrote";
  MoveLabel(50);
  Tick();
  EXPECT_EQ(count + 1, History()->Count());
  EXPECT_EQ(count + 1, History()->Position());
  ASSERT_NE(nullptr, History()->Current());
  EXPECT_TRUE(std::regex_match(History()->Current()->Descr(), std::regex("\\d\\d:\\d\\d:\\d\\d")))
      << test::Utf8(History()->Current()->Descr());
}

// A dialog in front of the form (here its snapshot list) does not keep the timer from the form:
// an edit made meanwhile gets its own snapshot, so that one undo takes back that edit alone.
TEST_F(FormUndoTest, TheTimerTakesTheFormUnderADialog) {
  Tick();
  const int count = History()->Count();
  Chord('U', false);
  ASSERT_NE(Card->Window(), FormManager().GetForm(0)) << "the list is not in front";
  MoveLabel(50);
  Tick();
  EXPECT_EQ(count + 1, History()->Count());
  MoveLabel(80);
  Tick();
  EXPECT_EQ(count + 2, History()->Count());
  Chord('Z', false);
  EXPECT_EQ(50, LabelLeft());
}

// Each case starts from the label at 10 with the history at its first snapshot; steps move the
// label (and let the timer run), or press Ctrl+Z or Ctrl+Shift+Z; after each step the label's
// place, the position and the count are as listed.
TEST_F(FormUndoTest, UndoAndRedoStepThroughTheHistory) {
  enum TOp { opMove, opUndo, opRedo };
  struct TStep {
    TOp Op;
    int Left;  // the move's target; then the expected place
    int Position, Count;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
  };
  const TCase cases[] = {
      {"undo at position 1 does nothing", {{opUndo, 10, 1, 1}, {opRedo, 10, 1, 1}}},
      {"undo twice and redo once",
       {{opMove, 100, 2, 2},
        {opMove, 200, 3, 3},
        {opMove, 300, 4, 4},
        {opUndo, 200, 3, 4},
        {opUndo, 100, 2, 4},
        {opRedo, 200, 3, 4}}},
      {"an edit after undo cuts the redo branch",
       {{opMove, 100, 2, 2},
        {opMove, 200, 3, 3},
        {opUndo, 100, 2, 3},
        {opMove, 250, 3, 3},
        {opRedo, 250, 3, 3},
        {opUndo, 100, 2, 3}}},
      {"undo takes the unsaved present first",
       {{opMove, 100, 2, 2}, {opMove, 0, 0, 0}, {opUndo, 100, 2, 3}, {opRedo, 160, 3, 3}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh start: one label at 10 on the card.
    while (TDecorLabel* label = Label()) FreeEntity(label);
    AddEntity<TDecorLabel>(Card, Card, {10, 10, 110, 30});
    Run();
    ASSERT_EQ(Card, TScenarioUndoPlugin::CurrentForm());
    // The label's first place is the history's first snapshot.
    History()->SetPosition(0);
    Tick();
    ASSERT_EQ(1, History()->Position());
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const TStep& step = c.Steps[i];
      SCOPED_TRACE(i);
      switch (step.Op) {
        case opMove:
          // A move without the timer (Left 0): the next undo or redo snapshots it first.
          if (step.Left == 0) {
            MoveLabel(160);
            continue;
          }
          MoveLabel(step.Left);
          Tick();
          break;
        case opUndo: Chord('Z', false); break;
        case opRedo: Chord('Z', true); break;
      }
      EXPECT_EQ(step.Left, LabelLeft());
      EXPECT_EQ(step.Position, History()->Position());
      EXPECT_EQ(step.Count, History()->Count());
    }
  }
}

// A script button made anew by a restore keeps its data source, a list the designer added
// linked to the form's own, and its script as they were in the snapshot.
TEST_F(FormUndoTest, AScriptButtonKeepsItsSourceAndScriptThroughAnUndo) {
  auto* master = dynamic_cast<TCustomDataSource*>(Card->DataSource());
  ASSERT_NE(nullptr, master);
  auto* orders = dynamic_cast<TCustomDataSource*>(Card->AddDataSource(true));
  ASSERT_NE(nullptr, orders);
  orders->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  orders->SetName("Orders");
  orders->SetIsList(true);
  const TOMAttrAddr link(Model.Client, Model.ClientOrders, 0);
  ASSERT_TRUE(orders->AddMasterLink(master, &link, true));
  const int sources = Card->OwnDataSourceCount();
  auto* button = AddEntity<TDScriptButton>(Card, Card, {10, 60, 110, 90});
  button->SetDataSource(orders);
  Run();
  button->SetScriptText("MESSAGE(1);");
  Tick();
  MoveLabel(120);
  Tick();
  Chord('Z', false);
  EXPECT_EQ(10, LabelLeft());
  TDScriptButton* restored = nullptr;
  for (int i = 0; i < Card->GetChildCount(); ++i) {
    if (auto* found = dynamic_cast<TDScriptButton*>(Card->GetChild(i))) restored = found;
  }
  ASSERT_NE(nullptr, restored);
  EXPECT_EQ(sources, Card->OwnDataSourceCount());
  auto* source = dynamic_cast<TCustomDataSource*>(restored->DataSource());
  ASSERT_NE(nullptr, source);
  EXPECT_EQ("Orders", source->GetName());
  bool own = false;
  for (int i = 0; i < Card->OwnDataSourceCount(); ++i) {
    own = own || Card->OwnDataSource(i) == source;
  }
  EXPECT_TRUE(own) << "the button's source is not the card's";
  EXPECT_EQ("MESSAGE(1);", restored->ScriptText());
}

// Restoring takes the form's entities out of the selection first: the selection holds no freed
// entity afterwards.
TEST_F(FormUndoTest, RestoringClearsTheFormFromTheSelection) {
  Tick();
  MoveLabel(120);
  Tick();
  TDecorLabel* label = Label();
  Session()->Selection()->AddEntity(label);
  Session()->Selection()->SetSelected(label);
  Session()->MapContextActions();
  for (int i = 0; i < kUndoActionCount; ++i) {
    EXPECT_TRUE(Session()->ContextActions().IsVisible(Plugin->Action(i))) << i;
  }
  Chord('Z', false);
  EXPECT_EQ(10, LabelLeft());
  EXPECT_NE(label, Label()) << "the label was made anew";
  EXPECT_EQ(nullptr, Session()->Selection()->Selected());
  EXPECT_EQ(0, Session()->Selection()->GetCount());
}

// The list shows one radio item per snapshot by its time of day, the current one checked; going
// to the first snapshot (the card as it opened) and then pressing redo lands on the second; a
// click on an item's radio goes to its snapshot.
TEST_F(FormUndoTest, TheListJumpsToASnapshotAndRedoGoesOnFromThere) {
  Tick();
  for (int left : {100, 200, 300}) {
    MoveLabel(left);
    Tick();
  }
  const int count = History()->Count();
  ASSERT_GE(count, 4);
  Chord('U', false);
  TSnapListDialog* dialog = nullptr;
  for (TKRCustomPanel* panel : PanelRegistry()) {
    if (auto* found = dynamic_cast<TSnapListDialog*>(panel)) dialog = found;
  }
  ASSERT_NE(nullptr, dialog) << "Ctrl+U opened no list";
  EXPECT_EQ(Card, dialog->Form());
  EXPECT_EQ(Card, dialog->Owner());
  TKRTreeItemList* items = dialog->Tree()->Items();
  ASSERT_EQ(count, items->Count());
  for (int i = 0; i < count; ++i) {
    auto* item = dynamic_cast<TKRRadioItem*>(items->GetItem(i));
    ASSERT_NE(nullptr, item) << i;
    EXPECT_EQ(i, item->Data);
    EXPECT_EQ(i == count - 1, item->Checked()) << i;
    EXPECT_TRUE(std::regex_match(item->Text(), std::regex("\\d\\d:\\d\\d:\\d\\d"))) << i;
  }
  EXPECT_EQ(items->GetItem(count - 1), dialog->Tree()->FirstSelected());
  EXPECT_TRUE(dialog->GoAction()->Enabled());
  // The first item chosen by the keyboard: Home, then Enter runs "Перейти к снимку".
  EXPECT_TRUE(dialog->Visible());
  EXPECT_TRUE(dialog->Tree()->Focused());
  Backend->Key(plat::VK_HOME);
  Run();
  ASSERT_EQ(items->GetItem(0), dialog->Tree()->FirstSelected());
  Backend->Key(plat::VK_RETURN);
  Run();
  // The first snapshot is the card as it opened, before the label came.
  EXPECT_EQ(nullptr, Label());
  EXPECT_EQ(1, History()->Position());
  EXPECT_EQ(count, History()->Count());
  EXPECT_TRUE(dynamic_cast<TKRRadioItem*>(items->GetItem(0))->Checked());
  EXPECT_FALSE(dynamic_cast<TKRRadioItem*>(items->GetItem(count - 1))->Checked());
  // Redo from the card: the second snapshot, the label in its first place.
  Card->Window()->SetFocus();
  Run();
  ASSERT_EQ(Card, TScenarioUndoPlugin::CurrentForm());
  Chord('Z', true);
  EXPECT_EQ(10, LabelLeft());
  EXPECT_EQ(2, History()->Position());
  // The list follows on its timer.
  Clock->Advance(kSnapListRefreshInterval);
  Run();
  EXPECT_TRUE(dynamic_cast<TKRRadioItem*>(items->GetItem(1))->Checked());
  // A click on the third item's radio loads that snapshot, without taking one first.
  auto* third = dynamic_cast<TKRRadioItem*>(items->GetItem(2));
  dialog->BringToFront();
  Run();
  dialog->Tree()->VisibleItems();
  const plat::TRect value = third->ValueRect(0);
  const std::int32_t half = (value.Bottom - value.Top) / 2;
  Clock->Advance(1000);
  Backend->Click(dialog->Tree()->ClientPanel()->ClientToScreen({value.Left + half,
                                                                 value.Top + half}));
  Run();
  EXPECT_TRUE(third->Checked());
  EXPECT_EQ(100, LabelLeft());
  EXPECT_EQ(3, History()->Position());
  EXPECT_EQ(count, History()->Count());
}

// Closing the session writes the histories and deletes the undo file; the actions go off.
TEST_F(FormUndoTest, ClosingTheSessionDeletesTheUndoFile) {
  Tick();
  const std::string file = Plugin->Snaps()->FileName();
  EXPECT_EQ(MakeAbsolutePath(kUndoFileDefault), file);
  ASSERT_TRUE(plat::FileExists(file));
  App->StopSession();
  Run();
  EXPECT_FALSE(plat::FileExists(file));
  EXPECT_EQ(nullptr, Plugin->Snaps());
  EXPECT_FALSE(Plugin->Timer()->Enabled());
  for (int i = 0; i < kUndoActionCount; ++i) EXPECT_FALSE(Plugin->Action(i)->Enabled()) << i;
}

class FormUndoUserTest : public test::DesignerTest {
 protected:
  FormUndoUserTest() { SessionKind = lkUser; }
};

TEST_F(FormUndoUserTest, AUserSessionHasNoUndoFileAndNoEnabledAction) {
  auto* plugin = dynamic_cast<TScenarioUndoPlugin*>(
      App->FindPluginByClass(&TScenarioUndoPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  ShowMainWindow();
  auto* card = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
  Run();
  ASSERT_NE(nullptr, card);
  Clock->Advance(kSnapshotInterval);
  Run();
  EXPECT_EQ(nullptr, plugin->Snaps());
  EXPECT_FALSE(plat::FileExists(MakeAbsolutePath(kUndoFileDefault)));
  EXPECT_FALSE(plugin->Timer()->Enabled());
  for (int i = 0; i < kUndoActionCount; ++i) EXPECT_FALSE(plugin->Action(i)->Enabled()) << i;
  EXPECT_FALSE(plugin->TakeSnapshot());
  EXPECT_EQ(nullptr, plugin->ShowUndoList());
}

}  // namespace
}  // namespace kr
