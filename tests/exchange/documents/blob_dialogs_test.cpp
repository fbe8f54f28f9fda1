// The document store's dialogs and the users plug-in on the headless back end, with local data:
// the information dialog's states and its question before a take-over, the catalogue's filter
// and choose mode, the user list in both modes, the users channel, and the designers' action
// "Текущий пользователь" showing the documents the current user holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents_fixture.h"
#include "exchange/documents/blob_dialogs.h"
#include "foundation/base/errors.h"
#include "platform/engine_services.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "runtime/base/common_types.h"
#include "runtime/transport/transport.h"
#include "support/modal_forms.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// Steps queued with Step run inside the loop of a modal dialog, so a test queues them before the
// call that opens the dialog; that call returns only when a step has ended it. Dialogs the test
// builds itself are parented to the main panel and filled by Refresh, with no loop of their own.
// The helpers turn captions and tree rows into plain strings, so that an expectation compares
// whole columns at once.
class BlobDialogsTest : public DocumentsTest {
 protected:
  // A form without a caption gives an empty string, so the comparison fails with a readable text
  // instead of a null access.
  std::string Title(TKRCustomForm* form) {
    TKRTextContainer* caption = form->GetCaption();
    return caption ? caption->Text() : std::string();
  }
  // The rows' texts of a column.
  static std::vector<std::string> Column(TKRTree* tree, int column) {
    std::vector<std::string> texts;
    // An item of another type yields "?" rather than being skipped, which keeps the result as long
    // as the tree and its positions equal to the row numbers.
    for (int i = 0; i < tree->Items()->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(i));
      texts.push_back(item ? item->GetValue(column)->GetTextContainer()->Text() : "?");
    }
    return texts;
  }
  // The running question answered by a click on its button.
  void AnswerStep(bool yes) {
    // The answer has to be queued before the action that asks, because Execute does not return
    // while the question is open. The flag is captured by value since the callback runs after this
    // function has returned.
    Step([this, yes] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box);
      ClickNow(Centre(yes ? box->ButtonYes : box->ButtonNo));
    });
  }
};

TEST_F(BlobDialogsTest, TheInformationDialogShowsTheStateAndAsksBeforeATakeOver) {
  const std::int32_t id = AddDocument("Паспорт.txt", "v1");
  ActAs("user");
  // The fetch for writing is what takes the hold; the path it returns is not needed here.
  Plugin->Blob_Fetch(id, 0, kBlobOpenWrite);
  ActAs("admin");

  TBlobInfoDialog dialog(Plugin, id);
  dialog.SetParent(App->GetMainPanel());
  dialog.Refresh();
  EXPECT_TEXT_EQ("Информация о документе", Title(&dialog));
  EXPECT_TEXT_EQ("Паспорт.txt", dialog.NameField()->Text().Text());
  const std::string held = dialog.StateLabel()->Text().Text();
  // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
  // test. The label's tail after the login is left unchecked.
  EXPECT_EQ(0u, held.rfind("Модифицируется пользователем: user ", 0)) << Utf8(held);
  EXPECT_TRUE(dialog.ViewAction->Enabled());
  EXPECT_FALSE(dialog.ModifyAction->Enabled());
  // Apply and cancel belong to the holder. The document is held, but by "user" while "admin" looks
  // at it, so both stay off.
  EXPECT_FALSE(dialog.ApplyAction->Enabled());
  EXPECT_FALSE(dialog.CancelAction->Enabled());
  EXPECT_TRUE(dialog.TakeOverAction->Visible());
  // Column 0 of the history is the version number and column 1 the user who made that version:
  // "admin" added the document before "user" took it.
  EXPECT_EQ((std::vector<std::string>{"1"}), Column(dialog.History(), 0));
  EXPECT_EQ((std::vector<std::string>{"admin"}), Column(dialog.History(), 1));
  EXPECT_FALSE(dialog.RollbackAction->Enabled()) << "no version selected";

  // "No" leaves the hold; "Yes" takes the document over.
  AnswerStep(false);
  // Execute runs the whole question, including the queued "No", before it returns, so the store
  // can be checked on the next line.
  dialog.TakeOverAction->Execute();
  EXPECT_EQ(UserId("user"), Info(id).CheckOutUser);
  AnswerStep(true);
  dialog.TakeOverAction->Execute();
  // A take-over releases the hold and does not pass it to the one who asks: the holder becomes 0,
  // not "admin". That is why modify is enabled below while apply is still off.
  EXPECT_EQ(0, Info(id).CheckOutUser);
  EXPECT_TEXT_EQ("Доступен для чтения и модификации.", dialog.StateLabel()->Text().Text());
  EXPECT_FALSE(dialog.TakeOverAction->Visible());
  EXPECT_TRUE(dialog.ModifyAction->Enabled());
  EXPECT_FALSE(dialog.ApplyAction->Enabled());

  // "Модифицировать" checks it out to the current user and opens the working copy.
  dialog.ModifyAction->Execute();
  EXPECT_EQ(UserId("admin"), Info(id).CheckOutUser);
  EXPECT_EQ(0u, dialog.StateLabel()->Text().Text().rfind("Можно модифицировать. Объект взят ", 0));
  EXPECT_TRUE(dialog.ApplyAction->Enabled());
  // The start of the program is seen through the log of the fake launcher, which has to be waited
  // for; reading it at once could miss the entry.
  EXPECT_EQ(1u, WaitForFakeLaunches(LaunchLog, 1).size());
  // A version selected, the rollback is offered; refused by the store while held.
  dialog.History()->SelectItem(dialog.History()->Items()->GetItem(0));
  // The action looks at the selection only. It is enabled here although "admin" holds the
  // document.
  EXPECT_TRUE(dialog.RollbackAction->Enabled());

  // Id 0 means no document. The dialog must still refresh without an exception and offer nothing.
  TBlobInfoDialog none(Plugin, 0);
  none.SetParent(App->GetMainPanel());
  none.Refresh();
  EXPECT_TEXT_EQ("Нет объекта", none.StateLabel()->Text().Text());
  EXPECT_FALSE(none.ViewAction->Enabled());
  EXPECT_FALSE(none.ModifyAction->Enabled());
  EXPECT_FALSE(none.TakeOverAction->Visible());
}

TEST_F(BlobDialogsTest, TheCataloguesUserFieldServesOnlyItsFilterAndChooseModeGivesTheRow) {
  const std::int32_t a = AddDocument("a.txt", "a");
  const std::int32_t b = AddDocument("b.txt", "b");
  ActAs("user");
  Plugin->Blob_Fetch(b, 0, kBlobOpenWrite);
  ActAs("admin");

  // The second argument is the choose mode; false gives the plain catalogue.
  TBlobListDialog list(Plugin, false);
  list.SetParent(App->GetMainPanel());
  list.Refresh();
  EXPECT_TEXT_EQ("Каталог документов в базе", Title(&list));
  EXPECT_FALSE(list.UserField()->Enabled());
  // Column 1 holds the names and column 3 the holders; a free document has an empty holder.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), Column(list.Tree(), 1));
  const std::vector<std::string> holders = Column(list.Tree(), 3);
  EXPECT_EQ("", holders[0]);
  EXPECT_EQ(0u, holders[1].rfind("user ", 0)) << Utf8(holders[1]);
  // The user set while the filter is off changes nothing.
  list.SetFilterUser(UserId("admin"));
  EXPECT_TEXT_EQ("admin", list.UserField()->Text().Text());
  EXPECT_EQ(2, list.Tree()->Items()->Count());
  // Ticking the box reloads the rows by itself, with no Refresh from the test. The user set
  // earlier now takes effect: "admin" holds nothing, so two rows become none.
  list.OnlyCheckedOut()->SetChecked(true);
  EXPECT_TRUE(list.UserField()->Enabled());
  EXPECT_EQ(0, list.Tree()->Items()->Count()) << "admin holds nothing";
  // User 0 lifts the restriction to one holder but keeps the one to held documents, so b.txt
  // remains and the free a.txt does not.
  list.SetFilterUser(0);
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), Column(list.Tree(), 1));

  // Choose mode: a row selected and Enter end the dialog with that document.
  Step([this] {
    // This dialog is the one ChooseBlob creates below, not the local list above, so it is looked
    // up while its loop runs.
    auto* dialog = ModalFormOf<TBlobListDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TEXT_EQ("Выбор документа", Title(dialog));
    dialog->Tree()->SetFocus();
    dialog->Tree()->SelectItem(dialog->Tree()->Items()->GetItem(1));
  });
  // Enter is a step of its own, so that it arrives after the previous step has set the focus and
  // selected row 1, which is b.txt.
  Step([this] { Backend->Key(plat::VK_RETURN); });
  EXPECT_EQ(b, ChooseBlob(Plugin, true, nullptr));
  // Without choose mode nothing is chosen.
  Step([this] { Backend->Key(plat::VK_ESCAPE); });
  EXPECT_EQ(0, ChooseBlob(Plugin, false, nullptr));
  // Ids of real documents differ from 0, which ChooseBlob returns for "nothing chosen".
  EXPECT_NE(0, a);
}

TEST_F(BlobDialogsTest, TheUsersChannelAndTheUserList) {
  const std::vector<std::int32_t> users = Users->GetUserIDs();
  for (const char* login : {"system", "admin", "designer", "user"}) {
    EXPECT_NE(users.end(), std::find(users.begin(), users.end(), UserId(login))) << login;
    // A login whose id is 0 is left out here, since GetUserLogin refuses 0, as the next check
    // shows.
    if (UserId(login) != 0) EXPECT_TEXT_EQ(login, Users->GetUserLogin(UserId(login)));
  }
  EXPECT_THROW_MSG(Users->GetUserLogin(0), EKRException, "AIDO = ni");
  EXPECT_THROW(Users->GetUserLogin(999999), EKRException);
  // Other numbers get an empty answer.
  EXPECT_EQ(0, Users->Channel()->Call(7, {}).ChildCount());

  // Looking: every user by login, the OK button closes.
  Step([this, count = users.size()] {
    // The number of users is copied into the step and compared with the rows, so a user missing
    // from the dialog fails the test.
    auto* dialog = ModalFormOf<TUserList>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TEXT_EQ("Список пользователей", Title(dialog));
    EXPECT_EQ(static_cast<int>(count), dialog->Tree()->Items()->Count());
    EXPECT_FALSE(dialog->ButtonCancel->Visible());
    EXPECT_TEXT_EQ("Закрыть", dialog->ActionOk->Caption());
    dialog->SetModalResult(1);
  });
  // The dialog was ended with result 1, yet the answer is 0: the result comes from the selected
  // row, not from the way of closing.
  EXPECT_EQ(0, ShowUserList(false, nullptr)) << "nothing selected";
  // Choosing: Enter on the selected row gives its user; OK without a row gives 0.
  Step([this] {
    auto* dialog = ModalFormOf<TUserList>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TEXT_EQ("Выбор пользователя", Title(dialog));
    for (int i = 0; i < dialog->Tree()->Items()->Count(); ++i) {
      TKRCustomTreeItem* item = dialog->Tree()->Items()->GetItem(i);
      // A row carries its user's id in Data, so the row is found by id and the test does not
      // depend on the sort order.
      if (item->Data == UserId("user")) dialog->Tree()->SelectItem(item);
    }
    dialog->Tree()->SetFocus();
  });
  Step([this] { Backend->Key(plat::VK_RETURN); });
  EXPECT_EQ(UserId("user"), ShowUserList(true, nullptr));
  Step([] { ModalFormOf<TUserList>()->SetModalResult(1); });
  EXPECT_EQ(0, ShowUserList(true, nullptr));
}

TEST_F(BlobDialogsTest, TheCurrentUserActionShowsTheDocumentsTheUserHolds) {
  const std::int32_t a = AddDocument("a.txt", "a");
  AddDocument("b.txt", "b");
  Plugin->Blob_Fetch(a, 0, kBlobOpenWrite);
  ASSERT_NE(nullptr, Users->Action());
  EXPECT_TRUE(Users->Action()->Enabled()) << "a designer's session";
  EXPECT_TRUE(Users->Action()->HasShortCut(plat::scCtrl | plat::scAlt | 'U'));
  // Expectations inside a step count for nothing if the step never meets its dialog. The flag
  // proves that it did. Capturing it by reference is sound because Execute returns only after the
  // dialog has ended.
  bool shown = false;
  Step([this, &shown] {
    auto* dialog = ModalFormOf<TUserBlobsObjectDialog>();
    ASSERT_NE(nullptr, dialog);
    shown = true;
    EXPECT_TEXT_EQ("Объекты, модифицируемые пользователем: admin", Title(dialog));
    EXPECT_EQ((std::vector<std::string>{"a.txt"}), Column(dialog->Tree(), 1));
    dialog->SetModalResult(1);
  });
  Users->Action()->Execute();
  EXPECT_TRUE(shown);
}

// An ordinary user's session: the designers' action is not offered, the store still serves.
class UserSessionDocumentsTest : public DocumentsTest {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp, so the session kind is already set
  // when the set-up begins.
  UserSessionDocumentsTest() { SessionKind = lkUser; }
};

TEST_F(UserSessionDocumentsTest, TheCurrentUserActionIsForDesignersOnly) {
  ASSERT_NE(nullptr, Users->Action());
  EXPECT_FALSE(Users->Action()->Enabled());
  // No step is queued, because a disabled action must return false without opening a dialog; a
  // dialog opened here would have nobody to close it.
  EXPECT_FALSE(Users->Action()->Execute());
  EXPECT_EQ(nullptr, ModalFormOf<TUserBlobsObjectDialog>());
  const std::int32_t id = AddDocument("u.txt", "u");
  EXPECT_EQ(std::vector<std::int32_t>{id}, Plugin->Blob_ListAll());
}

TEST_F(BlobDialogsTest, TheCatalogueActionAndAddingAChosenFile) {
  ASSERT_NE(nullptr, Plugin->CatalogueAction());
  EXPECT_TEXT_EQ("TBlobStorePlugin", Plugin->CatalogueAction()->Caption());
  // The open-file chooser answers the test's file, then nothing (cancelled).
  std::vector<std::string> chosen{Path("Новый.txt"), ""};
  // The current hooks are copied and one is replaced, so the others keep working as before.
  plat::TGuiHooks hooks = plat::GuiHooks();
  // Each call takes the first answer off the list, and an empty name reports a cancelled chooser.
  // There are two answers for the two AddAction calls below; a further call needs a further entry,
  // since front() on an empty vector is undefined.
  hooks.OpenFile = [&chosen](const plat::TFileDialogOptions&, std::string& fileName) {
    fileName = chosen.front();
    chosen.erase(chosen.begin());
    return !fileName.empty();
  };
  // The replaced services last until the end of this scope. The hook refers to "chosen", which is
  // declared earlier and is therefore destroyed later.
  plat::TScopedEngineServices services(plat::EngineServices().With(hooks));
  Put("Новый.txt", "содержимое");
  bool shown = false;
  Step([this, &shown] {
    auto* dialog = ModalFormOf<TBlobListDialog>();
    ASSERT_NE(nullptr, dialog);
    shown = true;
    EXPECT_TEXT_EQ("Каталог документов в базе", Title(dialog));
    EXPECT_FALSE(dialog->ButtonCancel->Visible());
    EXPECT_TEXT_EQ("Закрыть", dialog->ActionOk->Caption());
    EXPECT_EQ(0, dialog->Tree()->Items()->Count());
    EXPECT_FALSE(dialog->ViewAction->Enabled());
    dialog->AddAction->Execute();
    // The new row appears without a Refresh from the test, so the add action reloads the list
    // itself.
    EXPECT_EQ((std::vector<std::string>{"Новый.txt"}), Column(dialog->Tree(), 1));
    dialog->AddAction->Execute();  // cancelled: nothing more
    EXPECT_EQ(1, dialog->Tree()->Items()->Count());
    dialog->SetModalResult(1);
  });
  Plugin->CatalogueAction()->Execute();
  EXPECT_TRUE(shown);
  ASSERT_EQ(1u, Plugin->Blob_ListAll().size());
  // Reading the document back through a fetch shows that the file's content was stored, not just
  // its name.
  EXPECT_EQ("содержимое", ReadFile(Plugin->Blob_Fetch(Plugin->Blob_ListAll()[0], 0, kBlobOpenRead)));
  EXPECT_THROW_MSG(Plugin->Blob_AddFromFile(Path("нет.txt")), EKRException,
                   "not FileExists(AFullFileName)");
}

}  // namespace
}  // namespace kr::test
