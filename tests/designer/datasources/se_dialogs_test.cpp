// The entity properties dialog on the headless back end, opened through the form components'
// "SEPropsAction" entry: the pages each entity names, the bounds stored per entity class, the
// general page writing the data source, hint and name (and refusing a taken name before it
// writes anything), and the user-actions page adding, editing and deleting actions at once.
#include "designer/datasources/se_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components/data/ds_pickers.h"
#include "components/data/dp_prop.h"
#include "designer/formdesign/decor_entities.h"
#include "ds_fixture.h"
#include "platform/engine_services.h"
#include "runtime/scenario/action_ref.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// A script action as the script-action topic would make it: it keeps the source it was made
// for; its panel gives it the caption set before OK.
class TFakeScriptAction : public TKRCustomAction {
 public:
  // The class name matters: the test of an added script action expects it as text in the second
  // column of the actions tree.
  KR_CLASS(TFakeScriptAction, TKRCustomAction)
  using TKRCustomAction::TKRCustomAction;
  // Stays nullptr when the entity has no data source, which one of the cases checks.
  TScenarioDataSource* MadeFor = nullptr;
};

class TFakeScriptPanel : public TKRPropPanelCustom {
 public:
  // The panel keeps a plain pointer, so the action has to outlive it.
  TFakeScriptPanel(plat::TComponent* owner, TKRCustomAction* action)
      : TKRPropPanelCustom(owner), Action(action) {}
  void ApplyValues() override { Action->SetCaption(NextCaption); }
  TKRCustomAction* Action;
  // Static because the panel is created inside the service callback, out of a test's reach. It
  // keeps its value between tests, so each test that presses OK on this panel sets it first.
  static inline std::string NextCaption;
};

// A panel of another kind than the scenario-entity panels, and a list entity naming only it.
class TForeignPanel : public TKRPropPanelCustom {
 public:
  // Provides the ClassInfo() that TForeignPanelEntity puts in its list.
  KR_ROOT_CLASS(TForeignPanel)
  using TKRPropPanelCustom::TKRPropPanelCustom;
};

class TForeignPanelEntity : public TDPListEntity {
 public:
  KR_CLASS(TForeignPanelEntity, TDPListEntity)
  using TDPListEntity::TDPListEntity;
  // Does not call the inherited method, so the panel classes of TDPListEntity stay out of the
  // list.
  void GetPropPanelClasses(std::vector<TClass>& classes) override {
    classes.push_back(&TForeignPanel::ClassInfo());
  }
};

// Fixture with one form holding entities that differ in the pages they name, and with fake
// script-action services in place of the real ones. A test queues its Step calls first and then
// calls RunDialog, which blocks until one of the steps has closed the dialog. Pointers to the
// dialog and its pages are therefore good only inside the steps.
class SEDialogsTest : public DSDialogsTest {
 protected:
  void SetUp() override {
    DSDialogsTest::SetUp();
    if (HasFatalFailure()) return;
    Field1 = AddNameField(Form, {10, 220, 210, 244});
    Field2 = AddNameField(Form, {10, 250, 210, 274});
    Tree = AddEntity<TDPTree>(Form, Form, {220, 220, 420, 380});
    Label = AddEntity<TDecorLabel>(Form, Form, {10, 300, 110, 320});
    Foreign = AddEntity<TForeignPanelEntity>(Form, Form, {120, 300, 220, 320});
    Run();
    TSEScriptActionServices scripts;
    // Captures the fixture for its counter, so the services must not stay installed longer than
    // the fixture lives; TearDown sees to that.
    scripts.NewScriptAction = [this](TScenarioDataSource* source) {
      auto action = std::make_unique<TFakeScriptAction>();
      action->MadeFor = source;
      ++ScriptsMade;
      return std::unique_ptr<TKRCustomAction>(std::move(action));
    };
    scripts.MakeScriptActionPanel = [](plat::TComponent* owner, TKRCustomAction* action) {
      return static_cast<TKRPropPanelCustom*>(new TFakeScriptPanel(owner, action));
    };
    // Adds the fakes to the services already present instead of replacing them, since RunDialog
    // still needs the ShowEntityProps entry from the same set.
    Scripts.emplace(plat::EngineServices().With(scripts));
  }
  void TearDown() override {
    // Ends the override while the form and the application still exist. The optional is there for
    // this: a plain member would hold the fakes until after the base TearDown.
    Scripts.reset();
    DSDialogsTest::TearDown();
  }

  // Runs the dialog for the entity through the form components' entry, answering it with the
  // steps queued before; the dialog's answer.
  bool RunDialog(TScenarioEntity* entity) {
    const auto& services = plat::ServicePart<TComponentsServices>();
    EXPECT_TRUE(services.ShowEntityProps) << "the designer fills the entry";
    // Calling an empty entry would throw. The failure is already recorded above, so a caller that
    // expects false does not hide it.
    if (!services.ShowEntityProps) return false;
    const bool ok = services.ShowEntityProps(entity, App->GetMainPanel(), {10, 10, 10, 10});
    Run();
    EXPECT_FALSE(Script.Stalled) << "a step did not end its dialog";
    return ok;
  }
  // ASSERT cannot be used in a function that returns a value, so a missing dialog is recorded as a
  // failure and nullptr is returned for the caller to stop on.
  TSEPropDialog* Dialog() {
    auto* dialog = ModalFormOf<TSEPropDialog>();
    EXPECT_NE(nullptr, dialog);
    return dialog;
  }
  // The page of the class; nil when the dialog has none.
  template <class TPage>
  static TPage* PageOf(TSEPropDialog* dialog) {
    // Pages are reached through the items of the page control's tree. The cast also accepts a
    // class derived from TPage, and the first match is returned.
    TKRTreeItemList* items = dialog->PageControl()->Tree()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      if (auto* page = dynamic_cast<TPage*>(dialog->PageControl()->ItemPage(items->GetItem(i))))
        return page;
    }
    return nullptr;
  }
  // Captions come in tree order; an item whose page is not a property panel adds nothing.
  static std::vector<std::string> PageCaptions(TSEPropDialog* dialog) {
    std::vector<std::string> captions;
    TKRTreeItemList* items = dialog->PageControl()->Tree()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      if (auto* page = dynamic_cast<TKRPropPanelCustom*>(
              dialog->PageControl()->ItemPage(items->GetItem(i))))
        captions.push_back(page->Caption());
    }
    return captions;
  }
  // Shows the page as a click on its tree item would.
  void ShowPage(TSEPropDialog* dialog, plat::TControl* page) {
    TKRTreePageControl* pages = dialog->PageControl();
    // The selection has to come first, because ShowSelectedPage takes the page from it.
    pages->Tree()->SelectItem(pages->PageItem(page));
    pages->ShowSelectedPage();
  }
  // A source that is not a TCustomDataSource becomes a null entry instead of being dropped, so the
  // size still equals the number of sources the form returned.
  std::vector<TCustomDataSource*> FormSources() {
    std::vector<TCustomDataSource*> list;
    for (TScenarioDataSource* source : Form->GetDataSources(false))
      list.push_back(dynamic_cast<TCustomDataSource*>(source));
    return list;
  }
  // A row of another kind, a missing value or a value without text all give an empty string, so a
  // failed comparison shows the text and does not crash.
  static std::string CellText(TKRCustomTreeItem* row, int column) {
    auto* item = dynamic_cast<TKRTreeItem*>(row);
    TKRItemValue* value = item ? item->ValueAt(column) : nullptr;
    TKRTextContainer* text = value ? value->TextContainer() : nullptr;
    return text ? text->Text() : std::string();
  }

  TDEditField* Field1 = nullptr;
  TDEditField* Field2 = nullptr;
  TDPTree* Tree = nullptr;
  TDecorLabel* Label = nullptr;
  TForeignPanelEntity* Foreign = nullptr;
  // Counts calls of the fake factory, so a test can also prove that no script action was made.
  int ScriptsMade = 0;
  std::optional<plat::TScopedEngineServices> Scripts;
};

TEST_F(SEDialogsTest, EachEntityGetsThePagesItNames) {
  struct TCase {
    const char* Name;
    TScenarioEntity* Entity;
    bool General;
    bool Actions;
  };
  for (const TCase& c : {TCase{"a text field", Field1, true, true},
                         TCase{"a tree", Tree, true, false},
                         TCase{"a label", Label, false, true},
                         TCase{"an entity naming no entity panel", Foreign, false, false}}) {
    SCOPED_TRACE(c.Name);
    // Filled inside the step and compared after RunDialog, when the dialog can no longer be asked.
    std::vector<std::string> captions;
    std::string section;
    Step([&] {
      TSEPropDialog* dialog = Dialog();
      ASSERT_NE(nullptr, dialog);
      EXPECT_EQ(c.Entity, dialog->Entity());
      captions = PageCaptions(dialog);
      section = dialog->StateSection();
      Press(dialog->ButtonCancel);
    });
    // The step presses Cancel, so the answer is false for every case.
    EXPECT_FALSE(RunDialog(c.Entity));
    const auto has = [&](const char* caption) {
      return std::find(captions.begin(), captions.end(), caption) != captions.end();
    };
    EXPECT_EQ(c.General, has("Общие свойства"));
    EXPECT_EQ(c.Actions, has("Пользовательские действия"));
    if (!c.General && !c.Actions) EXPECT_TRUE(captions.empty());
    // The section is the class name plus a suffix: the tree gives "TDPTree_PropDialog". This is
    // what keeps the stored state of different entity classes apart.
    EXPECT_TEXT_EQ(std::string(c.Entity->ClassType().ClassName()) + "_PropDialog", section);
  }
}

// Another entity replaces the pages: the dialog shows only the new entity's, bound to it.
TEST_F(SEDialogsTest, AnotherEntityReplacesThePages) {
  // The dialog is never shown here; SetEntity alone builds the pages.
  TSEPropDialog dialog;
  dialog.SetEntity(Field1);
  const std::size_t fieldPages = PageCaptions(&dialog).size();
  // The text field names both the general and the actions page. With more than one page to begin
  // with, the empty list below proves a removal.
  ASSERT_GT(fieldPages, 1u);
  dialog.SetEntity(Foreign);
  EXPECT_TRUE(PageCaptions(&dialog).empty());
  EXPECT_EQ(0, dialog.PageControl()->Tree()->Items()->Count());
  // Going from no pages to some shows that the dialog can still build them after it was emptied.
  dialog.SetEntity(Tree);
  auto* page = PageOf<TSEDSPropPanel>(&dialog);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(static_cast<TObject*>(Tree), page->Entity());
  EXPECT_TEXT_EQ("TDPTree_PropDialog", dialog.StateSection());
}

// Two text fields share the stored bounds of their class; a tree keeps its own.
TEST_F(SEDialogsTest, BoundsAreStoredPerEntityClass) {
  // Opens the dialog once, records the bounds it opened with and, unless width is 0, resizes it
  // before closing. The reference captures are valid because the step runs inside the RunDialog
  // call below.
  const auto runSizing = [&](TScenarioEntity* entity, std::int32_t width, plat::TRect& seen) {
    Step([&, width] {
      TSEPropDialog* dialog = Dialog();
      ASSERT_NE(nullptr, dialog);
      seen = dialog->BoundsRect();
      if (width) dialog->SetBounds(dialog->Left(), dialog->Top(), width, 555);
      // The dialog is cancelled, yet its bounds are expected at the next opening, so storing them
      // does not depend on OK.
      PressKey(plat::VK_ESCAPE);
    });
    RunDialog(entity);
  };
  plat::TRect first, second, tree;
  runSizing(Field1, 612, first);
  runSizing(Field2, 0, second);
  runSizing(Tree, 0, tree);
  // The second field was never resized itself; it opens at the 612 by 555 left by the first.
  EXPECT_EQ(612, second.Right - second.Left);
  EXPECT_EQ(555, second.Bottom - second.Top);
  EXPECT_NE(612, tree.Right - tree.Left);
}

// The general page shows what the entity has; OK writes the choice, none clearing the source.
TEST_F(SEDialogsTest, TheGeneralPageWritesSourceHintAndName) {
  TClDataSource* orders = AddSource(Model.Order, true, "Заказы");
  ASSERT_NE(nullptr, orders);
  Field1->SetUserHint("старая");
  struct TCase {
    const char* Name;
    TCustomDataSource* Choice;
  };
  // The cases build on each other: the first binds the field to orders, so the second starts from
  // a bound source and really clears it.
  for (const TCase& c : {TCase{"another source", orders}, TCase{"no source", nullptr}}) {
    SCOPED_TRACE(c.Name);
    Step([&] {
      TSEPropDialog* dialog = Dialog();
      ASSERT_NE(nullptr, dialog);
      auto* page = PageOf<TSEDSPropPanel>(dialog);
      ASSERT_NE(nullptr, page);
      ShowPage(dialog, page);
      // Checked before anything is chosen: the page must open with what the entity has now, which
      // in the second case is what the first one wrote.
      EXPECT_EQ(Field1->DataSource(), page->DSCombo()->GetSelectedDS());
      EXPECT_EQ(FormSources().size(), page->DSCombo()->DSList().size());
      EXPECT_TEXT_EQ(Field1->UserHint(), page->HintEdit()->Text().Text());
      EXPECT_TRUE(page->ShowDSAction()->Enabled());
      EXPECT_LT(page->ShowDSButton()->Width(), 30);
      page->DSCombo()->SelectDataSource(c.Choice);
      TypeText(page->HintEdit(), "новая подсказка");
    });
    Step([&] {
      auto* page = PageOf<TSEDSPropPanel>(Dialog());
      ASSERT_NE(nullptr, page);
      TypeText(page->NameEdit(), "ПолеИмени");
    });
    // OK is pressed in a step after the typing, and the entity is read only once RunDialog has
    // returned.
    Step([&] { Press(Dialog()->ButtonOk); });
    EXPECT_TRUE(RunDialog(Field1));
    EXPECT_EQ(static_cast<TScenarioDataSource*>(c.Choice), Field1->DataSource());
    EXPECT_TEXT_EQ("новая подсказка", Field1->UserHint());
    // In the second round the field already has this name, so OK also has to accept an entity's
    // own name as no clash.
    EXPECT_TEXT_EQ("ПолеИмени", Field1->IdentName());
  }
}

// A name another entity of the form has is refused before the source and the hint are written.
TEST_F(SEDialogsTest, ATakenNameIsRefusedBeforeAnythingIsWritten) {
  TClDataSource* orders = AddSource(Model.Order, true, "Заказы");
  ASSERT_NE(nullptr, orders);
  Field1->SetIdentName("Занято");
  Field2->SetUserHint("прежняя");
  TScenarioDataSource* before = Field2->DataSource();
  // The panel is used without its dialog, so the exception from ApplyValues reaches the test
  // directly.
  TSEDSPropPanel panel;
  panel.SetEntity(Field2);
  EXPECT_EQ(before, panel.DSCombo()->GetSelectedDS());
  panel.DSCombo()->SelectDataSource(orders);
  panel.HintEdit()->SetTextSilently("другая");
  panel.NameEdit()->SetTextSilently("Занято");
  // The source and the hint were changed on the panel as well, so the three checks below would
  // show a write made before the name was tested.
  EXPECT_THROW_MSG(panel.ApplyValues(), Exception, kSEDuplicateName);
  EXPECT_EQ(before, Field2->DataSource());
  EXPECT_TEXT_EQ("прежняя", Field2->UserHint());
  EXPECT_TEXT_EQ("", Field2->IdentName());
  // Its own name again, or an empty one, is no clash.
  for (const char* name : {"", "Свободно"}) {
    panel.NameEdit()->SetTextSilently(name);
    // The panel keeps the choice made before the refusal, so the first accepted call also writes
    // orders to the field.
    panel.ApplyValues();
    EXPECT_TEXT_EQ(name, Field2->IdentName());
    EXPECT_EQ(static_cast<TScenarioDataSource*>(orders), Field2->DataSource());
  }
}

// An added action stays when the dialog is cancelled; a script action is made for the entity's
// data source, none for an entity without one.
TEST_F(SEDialogsTest, AnAddedScriptActionStaysAfterCancel) {
  struct TCase {
    const char* Name;
    TScenarioDataSource* Source;
  };
  for (const TCase& c : {TCase{"with the form's source", Clients}, TCase{"without", nullptr}}) {
    SCOPED_TRACE(c.Name);
    Field1->SetDataSource(c.Source);
    // The field keeps the action from the first case, so this is 0 in the first round and 1 in the
    // second; the new row is then at index before.
    const int before = Field1->UserActions().Count();
    // Shared by the steps, and declared outside them because the page is found once and used again
    // after the script dialog has closed.
    TSEUserActionsPanel* page = nullptr;
    // Each case gets its own caption, so the row left by the first cannot pass for the second's.
    TFakeScriptPanel::NextCaption = std::string("Пересчитать ") + c.Name;
    Step([&] {
      TSEPropDialog* dialog = Dialog();
      ASSERT_NE(nullptr, dialog);
      page = PageOf<TSEUserActionsPanel>(dialog);
      ASSERT_NE(nullptr, page);
      ShowPage(dialog, page);
      EXPECT_TRUE(page->AddScriptAction()->Enabled());
      EXPECT_TRUE(page->AddRefAction()->Enabled());
      // No row is selected when the page opens, not even in the second round, where the list
      // already has one.
      EXPECT_FALSE(page->EditAction()->Enabled());
      EXPECT_FALSE(page->DeleteAction()->Enabled());
      page->AddScriptAction()->Execute();
    });
    Step([&] {
      auto* host = ModalFormOf<TKRPropHostDialog>();
      ASSERT_NE(nullptr, host);
      EXPECT_TEXT_EQ(kScriptActionDialogName, host->Name());
      EXPECT_NE(nullptr, dynamic_cast<TFakeScriptPanel*>(host->Panel()));
      Press(host->ButtonOk);
    });
    Step([&] {
      ASSERT_NE(nullptr, page);
      // The row is in the tree as soon as the script dialog is accepted, while the properties
      // dialog is still open.
      ASSERT_EQ(before + 1, page->Tree()->Items()->Count());
      TKRCustomTreeItem* row = page->Tree()->Items()->GetItem(before);
      EXPECT_TEXT_EQ(TFakeScriptPanel::NextCaption, CellText(row, 0));
      EXPECT_TEXT_EQ("TFakeScriptAction", CellText(row, 1));
      // Nothing was pressed in the tree, so the page itself must have selected the new row.
      EXPECT_TRUE(page->EditAction()->Enabled());
      Press(Dialog()->ButtonCancel);
    });
    // Cancel gives false but does not take the action back: the count below is still before + 1.
    EXPECT_FALSE(RunDialog(Field1));
    ASSERT_EQ(before + 1, Field1->UserActions().Count());
    auto* added = dynamic_cast<TFakeScriptAction*>(Field1->UserActions().GetAction(before));
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(c.Source, added->MadeFor);
    EXPECT_TEXT_EQ(TFakeScriptPanel::NextCaption, added->Caption());
  }
}

// Cancelling the action's own dialog adds nothing; editing shows the changed caption; deleting
// takes the action out at once, without a question.
TEST_F(SEDialogsTest, EditAndDeleteChangeTheEntityAtOnce) {
  // Made directly, not through the services, so ScriptsMade stays 0. The pointer is compared
  // later, but only before the action is deleted.
  auto* kept = new TFakeScriptAction();
  kept->SetCaption("Было");
  Field1->UserActions().AddAction(kept);
  TSEUserActionsPanel* page = nullptr;
  Step([&] {
    TSEPropDialog* dialog = Dialog();
    ASSERT_NE(nullptr, dialog);
    page = PageOf<TSEUserActionsPanel>(dialog);
    ASSERT_NE(nullptr, page);
    ShowPage(dialog, page);
    ASSERT_EQ(1, page->Tree()->Items()->Count());
    EXPECT_TEXT_EQ("Было", CellText(page->Tree()->Items()->GetItem(0), 0));
    // Opens the reference action's dialog, which the next step cancels.
    page->AddRefAction()->Execute();
  });
  Step([&] {
    auto* host = ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(nullptr, host);
    EXPECT_TEXT_EQ(kActionRefDialogName, host->Name());
    EXPECT_NE(nullptr, dynamic_cast<TKRActionEntityRefPropPanel*>(host->Panel()));
    Press(host->ButtonCancel);
  });
  Step([&] {
    // Both the tree and the entity are checked, since an action could be added to one and not the
    // other.
    EXPECT_EQ(1, page->Tree()->Items()->Count());
    EXPECT_EQ(1, Field1->UserActions().Count());
    PressItem(page->Tree(), page->Tree()->Items()->GetItem(0));
  });
  Step([&] {
    EXPECT_EQ(kept, page->SelectedAction());
    // Set before the editor opens: the fake panel copies it to the action when OK is pressed in
    // the next step.
    TFakeScriptPanel::NextCaption = "Стало";
    page->EditAction()->Execute();
  });
  Step([&] {
    auto* host = ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(nullptr, host);
    Press(host->ButtonOk);
  });
  Step([&] {
    // The row shows the new caption without the page being opened again.
    EXPECT_TEXT_EQ("Стало", CellText(page->Tree()->Items()->GetItem(0), 0));
    page->DeleteAction()->Execute();
  });
  Step([&] {
    // An open message box at this point would mean that deleting had asked first.
    EXPECT_EQ(nullptr, ModalFormOf<TKRMessageBox>());
    EXPECT_EQ(0, page->Tree()->Items()->Count());
    EXPECT_EQ(0, Field1->UserActions().Count());
    // With the last row gone there is no selected action left to delete.
    EXPECT_FALSE(page->DeleteAction()->Enabled());
    Press(Dialog()->ButtonCancel);
  });
  // Cancelling does not bring the deleted action back.
  EXPECT_FALSE(RunDialog(Field1));
  EXPECT_EQ(0, Field1->UserActions().Count());
  // Editing worked on the existing action and the reference dialog was cancelled, so the script
  // factory was not called.
  EXPECT_EQ(0, ScriptsMade);
}

}  // namespace
}  // namespace kr::test
