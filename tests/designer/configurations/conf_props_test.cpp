/*
 * Exercises the configuration properties dialog through its own methods and actions against real
 * records in the form configuration manager. A test writes forms into one or both of two sibling
 * configurations, shows the dialog, selects list items and runs a command, then checks the list,
 * the notice text and the records left in the manager. Commands that ask something run modal
 * loops, so their answers are queued as script steps before the command is called. The dialog sits
 * on the main form and reads what the manager holds, so records are placed before it is shown and
 * it is destroyed before the session.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conf_fixture.h"
#include "platform/datetime.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {
namespace {

class ConfPropsTest : public ConfTest {
 protected:
  void SetUp() override {
    ConfTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check
    // AddConf would run on a session that may not be open.
    if (HasFatalFailure()) return;
    First = AddConf(kFirstGUID, Base(), "Первая");
    Second = AddConf(kSecondGUID, Base(), "Вторая");
  }
  void TearDown() override {
    // The dialog's parent is the main form, so it goes first, while the session and its window
    // still stand.
    Dialog.reset();
    ConfTest::TearDown();
  }
  // A properties dialog of the configuration, shown without waiting.
  TConfProps& Props(TFRConfiguration* configuration) {
    // The new dialog is built before the old one is destroyed, and a reference returned by an
    // earlier call dangles from here on.
    Dialog = std::make_unique<TConfProps>();
    Dialog->SetParent(App->MainForm());
    Dialog->SetConfiguration(configuration);
    Dialog->Show();
    Run();
    return *Dialog;
  }
  // The texts of the form list, a child's indented by two blanks.
  std::vector<std::string> ListTexts() const {
    std::vector<std::string> texts;
    TKRTreeItemList* roots = Dialog->FormTree()->Items();
    // NextItem walks the tree row by row, children included; an empty list starts at null and
    // yields no texts.
    for (TKRCustomTreeItem* item = roots->Count() ? roots->GetItem(0) : nullptr; item;
         item = item->NextItem()) {
      const std::string text = static_cast<TKRTreeItem*>(item)->GetTextContainer()->Text();
      texts.push_back(item->GetParentItem() ? "  " + text : text);
    }
    return texts;
  }
  // Selects the items of the forms, in that order.
  void SelectForms(const std::vector<const TOMFormAddr*>& forms) {
    TKRTree* tree = Dialog->FormTree();
    tree->ClearSelection();
    TKRTreeItemList* roots = tree->Items();
    for (const TOMFormAddr* form : forms) {
      for (TKRCustomTreeItem* item = roots->Count() ? roots->GetItem(0) : nullptr; item;
           item = item->NextItem()) {
        // Class items have no parent and are passed over, as are forms taken in an earlier round,
        // which the trial below would otherwise deselect.
        if (!item->GetParentItem() || item->Selected()) continue;
        // Items are not matched directly: each is selected on trial and kept only if the dialog's
        // selection grew and its last entry has the wanted GUID. This relies on the newly selected
        // form being reported last, so callers name forms in an order for which that holds.
        const std::size_t before = Dialog->SelectedForms().size();
        item->SetSelected(true);
        std::vector<TFormConfAddr*> now = Dialog->SelectedForms();
        if (now.size() > before && SameGuid(now.back()->Key.FormGUID, form->FormGUID)) break;
        item->SetSelected(false);
      }
    }
    Run();
    // Catches a form that is not in the list. The assertion leaves only this helper, so the
    // calling test still runs on.
    ASSERT_EQ(forms.size(), Dialog->SelectedForms().size());
  }

  // Not owned here: AddConf gives the object to the manager and returns a plain pointer to it.
  TFRConfiguration* First = nullptr;
  TFRConfiguration* Second = nullptr;
  std::unique_ptr<TConfProps> Dialog;
};

TEST_F(ConfPropsTest, NewExistingAndBaseDialogs) {
  // This one form makes two rows, its class and itself, which is the 2 expected for the existing
  // configuration.
  PlaceForm(First, *Model.ClientCard, {1});
  struct TCase {
    const char* Name;
    bool New;
    TFRConfiguration* Configuration;
    const char* Caption;
    bool PackVisible;
    bool NameEnabled;
    bool ExternalEnabled;
    int ListItems;  // -1: not counted
  };
  const TCase cases[] = {
      {"a new one", true, nullptr, "Новая конфигурация", false, true, true, 0},
      {"an existing one", false, First, "Свойства конфигурации", true, true, false, 2},
      {"the base", false, Base(), "Свойства конфигурации", true, false, false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Dialog = std::make_unique<TConfProps>();
    Dialog->SetParent(App->MainForm());
    if (c.New) {
      auto made = std::make_unique<TFRConfiguration>();
      made->GUID = "77777777777777777777777777777777";
      made->ParentGUID = First->GUID;
      made->Name = "Новая конфигурация";
      Dialog->SetNewConfiguration(std::move(made));
    } else {
      Dialog->SetConfiguration(c.Configuration);
    }
    Dialog->Show();
    Run();
    EXPECT_TEXT_EQ(c.Caption, Dialog->GetCaption()->Text());
    EXPECT_EQ(c.PackVisible, Dialog->Action(cpPack)->Visible());
    EXPECT_EQ(c.NameEnabled, Dialog->NameEdit()->Enabled());
    EXPECT_EQ(c.ExternalEnabled, Dialog->ExternalCheck()->Enabled());
    if (c.ListItems >= 0) EXPECT_EQ(static_cast<std::size_t>(c.ListItems), ListTexts().size());
    // Nothing selected: the form commands wait.
    for (int index : {cpShowForm, cpCopyForms, cpDeleteForms, cpHistory}) {
      EXPECT_FALSE(Dialog->Action(index)->Enabled());
    }
  }
  // The base's OK changes nothing, whatever the edit holds.
  const std::string name = Base()->Name;
  // The loop's last case leaves the base's dialog open, and this part works on it, so the base has
  // to stay last in the table.
  Dialog->NameEdit()->SetTextSilently("Другое имя");
  Dialog->ApplyValues();
  EXPECT_EQ(name, Base()->Name);
  // A new one's OK hands it to the manager as typed.
  Dialog = std::make_unique<TConfProps>();
  Dialog->SetParent(App->MainForm());
  auto made = std::make_unique<TFRConfiguration>();
  made->GUID = "88888888888888888888888888888888";
  made->ParentGUID = Second->GUID;
  Dialog->SetNewConfiguration(std::move(made));
  Dialog->Show();
  Run();
  Dialog->NameEdit()->SetTextSilently("Третья");
  Dialog->ApplyValues();
  TFRConfiguration* added = Manager().ConfigurationByGUID("88888888888888888888888888888888");
  ASSERT_NE(nullptr, added);
  EXPECT_EQ(Second, added->Parent());
  EXPECT_TEXT_EQ("Третья", added->Name);
  // After ApplyValues the dialog refers to the manager's object and counts as an existing
  // configuration.
  EXPECT_EQ(added, Dialog->Configuration());
  EXPECT_FALSE(Dialog->IsNew());
}

TEST_F(ConfPropsTest, ListShowsTheConfigurationsOwnFormsAndUnreadableOnes) {
  PlaceForm(First, *Model.ClientCard, {1});
  // A form of the sibling configuration; the expected list has no row for it, so a dialog that
  // listed other configurations' forms would fail.
  PlaceForm(Second, *Model.ClientList, {1});
  // A declaration record that is no declaration.
  TCellHolder damaged(StringToCell("не декларация"));
  Manager().WriteFormRecord(kFormRecordDecl, Key(*Model.Desktop1), First->GUID, damaged.get());
  Props(First);
  const std::vector<std::string> texts = ListTexts();
  TOMType* client = OMGlobal().TypeByIDT(Model.Client);
  TOMType* superclass = OMGlobal().SuperclassType();
  ASSERT_NE(nullptr, client);
  ASSERT_NE(nullptr, superclass);
  // Two pairs of class and form. The damaged record has no name to show, so its row falls back to
  // the form's UID.
  const std::vector<std::string> want = {
      EntityCaption(client), "  " + Form(*Model.ClientCard).GetFormDecl()->Name,
      EntityCaption(superclass), "  GUID=" + FormUID(Model.Desktop1->FormGUID)};
  // Classes come in declaration order; the superclass (30) may come first.
  if (superclass->ID < client->ID) {
    EXPECT_EQ((std::vector<std::string>{want[2], want[3], want[0], want[1]}), texts);
  } else {
    EXPECT_EQ(want, texts);
  }
  TKRTreeItemList* roots = Dialog->FormTree()->Items();
  for (TKRCustomTreeItem* item = roots->GetItem(0); item; item = item->NextItem()) {
    auto* tree = static_cast<TKRTreeItem*>(item);
    // True only when the text starts with the prefix, which picks out the row of the unreadable
    // declaration.
    if (tree->GetTextContainer()->Text().rfind("GUID=", 0) == 0) {
      EXPECT_TEXT_EQ("res>error", tree->GetImageContainer()->ImageAddr());
    }
  }
}

TEST_F(ConfPropsTest, CopyCountsWithANoAndWithEqualHistories) {
  struct TCase {
    const char* Name;
    std::vector<std::int32_t> CardSource, CardTarget, ListSource, ListTarget;
    int Copied;
  };
  // With {1} against {1, 2} the target's card has an entry more, so a question comes and No keeps
  // it; the list has no target yet and is copied unasked, giving 1. With equal histories nothing
  // is asked or copied, giving 0.
  const TCase cases[] = {
      // The card is older than the target's (answered No); the list is new there.
      {"an older form refused", {1}, {1, 2}, {5}, {}, 1},
      {"equal histories", {1, 2}, {1, 2}, {5}, {5}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both configurations outlive a pass, so the forms of the previous case are removed first; a
    // leftover history would change what the copy compares.
    for (TFRConfiguration* configuration : {First, Second}) {
      for (const TOMFormAddr* form : {Model.ClientCard.get(), Model.ClientList.get()}) {
        DeleteFormFromConfiguration(*configuration, Key(*form));
      }
    }
    PlaceForm(First, *Model.ClientCard, c.CardSource, true);
    PlaceForm(First, *Model.ClientList, c.ListSource, true);
    if (!c.CardTarget.empty()) PlaceForm(Second, *Model.ClientCard, c.CardTarget, true);
    if (!c.ListTarget.empty()) PlaceForm(Second, *Model.ClientList, c.ListTarget, true);
    TCellHolder before(Manager().ReadFormRecord(kFormRecordHistory, Key(*Model.ClientCard),
                                                Second->GUID));
    Props(First);
    SelectForms({Model.ClientCard.get(), Model.ClientList.get()});
    EXPECT_TRUE(Dialog->Action(cpCopyForms)->Enabled());
    // The steps run in the order queued: the chooser of the target comes first, then the question
    // about the older card.
    Choose(Second);
    // Only the first case raises a question, and its expected count of 1 is what tells it apart
    // here.
    if (c.Copied == 1) Answer(mrNo);
    EXPECT_EQ(c.Copied, Dialog->CopyForms());
    Run();
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ("Скопировано " + std::to_string(c.Copied) +
                       " форм в конфигурацию \"Вторая\"",
                   NoticeText());
    // The refused or equal card's history in the target is as it was.
    TCellHolder after(Manager().ReadFormRecord(kFormRecordHistory, Key(*Model.ClientCard),
                                               Second->GUID));
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(0, CompareCells(before.get(), after.get()));
    EXPECT_TRUE(Holds(Second, *Model.ClientList));
  }
}

TEST_F(ConfPropsTest, DeletingTheLastFormOfAClassRemovesTheClassItem) {
  PlaceForm(First, *Model.ClientCard, {1});
  PlaceForm(First, *Model.Desktop1, {1});
  Props(First);
  // Two classes with one form each; deleting the card must take its class row too, leaving 2.
  ASSERT_EQ(4u, ListTexts().size());
  SelectForms({Model.ClientCard.get()});
  // Queued beforehand because DeleteForms waits for the confirmation before it returns.
  Answer(mrYes);
  Dialog->DeleteForms();
  Run();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_FALSE(Holds(First, *Model.ClientCard));
  EXPECT_TRUE(Holds(First, *Model.Desktop1));
  const std::vector<std::string> texts = ListTexts();
  ASSERT_EQ(2u, texts.size());
  EXPECT_TEXT_EQ(EntityCaption(OMGlobal().SuperclassType()), texts[0]);
  EXPECT_TEXT_EQ("Удалено 1 форм", NoticeText());
  EXPECT_FALSE(Dialog->Action(cpDeleteForms)->Enabled());
}

TEST_F(ConfPropsTest, HistoryListsEveryEntryOrNothing) {
  struct TCase {
    const char* Name;
    std::vector<std::int32_t> History;
  };
  const TCase cases[] = {
      {"three entries", {1, 2, 3}},
      {"a single one", {7}},
      {"no history record", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // PlaceForm writes no history record for an empty list, so without this the last case would
    // still find the {7} of the pass before.
    DeleteFormFromConfiguration(*First, Key(*Model.ClientCard));
    PlaceForm(First, *Model.ClientCard, c.History);
    Props(First);
    SelectForms({Model.ClientCard.get()});
    TFormHistoryDialog* history = Dialog->ShowHistory();
    ASSERT_NE(nullptr, history);
    Run();
    TKRTreeItemList* rows = history->Tree()->Items();
    ASSERT_EQ(static_cast<int>(c.History.size()), rows->Count());
    for (int i = 0; i < rows->Count(); ++i) {
      auto* row = static_cast<TKRTreeItem*>(rows->GetItem(i));
      // WriteHistory dates an entry 45000 plus its checksum, so {1, 2, 3} must give rows for
      // 45001, 45002 and 45003, in stored order. The date also ties each row to its own entry, as
      // the author is the same throughout.
      EXPECT_EQ(plat::DateTimeToStr(45000.0 + c.History[static_cast<std::size_t>(i)]),
                row->GetTextContainer()->Text());
      EXPECT_TEXT_EQ("Автор", row->GetValue(1)->GetTextContainer()->Text());
    }
  }
}

TEST_F(ConfPropsTest, ShowFormOnlyFromTheActiveConfiguration) {
  // Placed without a resource record, since the one PlaceForm can write is no form tree and would
  // keep the form from opening.
  PlaceForm(First, *Model.ClientCard, {1});
  Props(First);
  SelectForms({Model.ClientCard.get()});
  EXPECT_FALSE(Dialog->Action(cpShowForm)->Enabled());
  Manager().SetActiveConfiguration(First);
  // The action's state is worked out anew here, after the active configuration was changed behind
  // the open dialog.
  Dialog->UpdateActions();
  EXPECT_TRUE(Dialog->Action(cpShowForm)->Enabled());
  Dialog->ShowForm();
  Run();
  TCustomFormEntity* form = OpenFormOf(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  // The base declares the same form, so finding it open is not enough; its configuration shows
  // which one it was opened from.
  EXPECT_EQ(First->GUID, form->ConfigID());
}

}  // namespace
}  // namespace kr::test
