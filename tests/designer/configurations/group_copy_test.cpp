// The group copy wizard over the fixture's model and forms: the list with inherited and
// overridden forms, marking by hand (a single selection flips, several are set or cleared), the
// dependency analysis (default forms of every class, forms naming each other, an inherited
// form's declaration), recording opened forms, OK on the second page with its questions and
// counts, and the close question.

#include "designer/configurations/group_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "conf_sync_fixture.h"
#include "designer/configurations/form_sync.h"
#include "designer_om/forms/form_confs.h"
#include "foundation/cells/values.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/image_panel.h"

namespace kr {
namespace {

class GroupCopyTest : public test::ConfSyncTest {
 protected:
  // A shown wizard owned by the session, on its first page; nil (and a failure) otherwise.
  TFormSelectionDialog* Open() {
    auto* dialog = new TFormSelectionDialog(Session());
    dialog->SetParent(App->MainForm());
    dialog->SetBounds(0, 0, 800, 600);
    dialog->Show();
    Run();
    EXPECT_EQ(dialog->FormsPage(), dialog->CurrentPage());
    return dialog;
  }
  TKRCustomTreeItem* Item(TFormSelectionDialog& dialog, std::int32_t idt, const TGUID& guid) {
    return dialog.FindFormItem(TOMFormAddr(idt, guid));
  }
  TKRCustomTreeItem* Item(TFormSelectionDialog& dialog, const TOMFormAddr& address) {
    return dialog.FindFormItem(address);
  }
  static std::string Text(TKRCustomTreeItem* item) {
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    return treeItem ? treeItem->Text() : std::string("<none>");
  }
  // The marked items' texts in list order.
  static std::vector<std::string> Marked(TFormSelectionDialog& dialog) {
    std::vector<std::string> marked;
    for (TKRCustomTreeItem* item : dialog.FormItems()) {
      if (TFormSelectionDialog::IsMarked(item)) marked.push_back(Text(item));
    }
    return marked;
  }
  // Writes a report form (no class's default) of the class into the active configuration whose
  // resource names the forms.
  TGUID FormNaming(std::int32_t idt, const std::string& name,
                   const std::vector<const TOMFormAddr*>& named) {
    const TGUID guid = NewGuid();
    const TFormKey key = MakeFormKey(idt, guid);
    PutForm(Confs().ActiveConfiguration()->GUID, key, name, std::vector<int>{1}, ftReport);
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, name);
    for (std::size_t i = 0; i < named.size(); ++i)
      maker.SetCellAt(static_cast<int>(i) + 2, ValueToCell(named[i]));
    TCellHolder resource(maker.DetachTree(true));
    Confs().WriteFormRecord(kFormRecordRes, key, Confs().ActiveConfiguration()->GUID,
                            resource.get());
    OMGlobal().ResetFormCaches();
    return guid;
  }
};

// Every form of every class under its class item, inherited and overridden ones told apart.
TEST_F(GroupCopyTest, ListMarksInheritedAndOverriddenForms) {
  // "ВИП-клиент" overrides the list form: its own declaration under the same GUID.
  PutForm(Base(), MakeFormKey(Model.Vip, Model.ClientList->FormGUID), "Список ВИП",
          std::vector<int>{1}, ftClass);
  TFormSelectionDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  struct TCase {
    const char* Name;
    std::int32_t Class;
    TGUID Form;
    std::string Want;
  };
  const TCase cases[] = {
      {"own", Model.Client, Model.ClientCard->FormGUID, "Карточка клиента"},
      {"inherited", Model.Vip, Model.ClientCard->FormGUID, "Карточка клиента (унаследована)"},
      {"overridden", Model.Vip, Model.ClientList->FormGUID, "Список ВИП (переопределена)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRCustomTreeItem* item = Item(*dialog, c.Class, c.Form);
    ASSERT_NE(nullptr, item);
    EXPECT_TEXT_EQ(c.Want, Text(item));
    EXPECT_EQ("", ColumnImage(item, 1));
    EXPECT_NE(nullptr, ControlEntityAddr(item->GetParentItem())) << "the class item";
  }
  EXPECT_TEXT_EQ("Ничего не выделено", dialog->StatusLabel()->Text().Text());
  EXPECT_FALSE(dialog->ActionOk->Enabled());
  delete dialog;
}

// Marking by hand: one selected item flips, several are all set or all cleared; the label
// counts the marks.
TEST_F(GroupCopyTest, SingleSelectionFlipsSeveralAreSetOrCleared) {
  TFormSelectionDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  TKRTree* tree = dialog->FormTree();
  TKRCustomTreeItem* card = Item(*dialog, *Model.ClientCard);
  TKRCustomTreeItem* list = Item(*dialog, *Model.ClientList);
  TKRCustomTreeItem* vipCard = Item(*dialog, Model.Vip, Model.ClientCard->FormGUID);
  ASSERT_TRUE(card && list && vipCard);

  ClickItem(tree, card);
  ClickAction(dialog, dialog->MarkAction());
  EXPECT_TRUE(TFormSelectionDialog::IsMarked(card));
  EXPECT_EQ("res>ok", ColumnImage(card, 1));
  EXPECT_TEXT_EQ("Выделено 1 форм(а)", dialog->StatusLabel()->Text().Text());
  // A single selection flips, whichever of the two actions runs.
  ClickAction(dialog, dialog->MarkAction());
  EXPECT_FALSE(TFormSelectionDialog::IsMarked(card));
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_TRUE(TFormSelectionDialog::IsMarked(card));

  ClickItem(tree, list, true);
  ClickItem(tree, vipCard, true);
  ASSERT_EQ(3, tree->SelectedCount());
  ClickAction(dialog, dialog->MarkAction());
  EXPECT_EQ(3, dialog->MarkCount());
  EXPECT_TEXT_EQ("Выделено 3 форм(а)", dialog->StatusLabel()->Text().Text());
  ClickItem(tree, list);
  ClickAction(dialog, dialog->UnmarkAction());
  ClickItem(tree, card);
  ClickItem(tree, list, true);
  ClickItem(tree, vipCard, true);
  ClickAction(dialog, dialog->UnmarkAction());
  EXPECT_EQ(0, dialog->MarkCount());
  EXPECT_TRUE(Marked(*dialog).empty());
  EXPECT_TEXT_EQ("Ничего не выделено", dialog->StatusLabel()->Text().Text());
  delete dialog;
}

// The analysis: always the default forms of every class; the forms a form's resources name,
// forms naming each other (the analysis ends), and an inherited form's declaring form.
TEST_F(GroupCopyTest, DependencyAnalysisMarksWhatAFormUses) {
  const TOMFormAddr desktop1 = *Model.Desktop1;
  const TGUID second = NewGuid();
  const TOMFormAddr secondAddr(Model.Group, second);
  const TGUID first = FormNaming(Model.Group, "Первая", {&secondAddr});
  const TOMFormAddr firstAddr(Model.Group, first);
  // The second names the first back, and the first desktop; a non-form address is ignored.
  {
    const TFormKey key = MakeFormKey(Model.Group, second);
    PutForm(Confs().ActiveConfiguration()->GUID, key, "Вторая", std::vector<int>{1}, ftReport);
    TObjMaker maker(TObjMaker::CreateNew);
    maker.SetCellAt(2, ValueToCell(&firstAddr));
    maker.SetCellAt(3, ValueToCell(&desktop1));
    const TOMTypeAddr classAddr(Model.Order);
    maker.SetCellAt(4, ValueToCell(&classAddr));
    TCellHolder resource(maker.DetachTree(true));
    Confs().WriteFormRecord(kFormRecordRes, key, Confs().ActiveConfiguration()->GUID,
                            resource.get());
    OMGlobal().ResetFormCaches();
  }
  const std::vector<std::string> defaults = {"Карточка клиента", "Список клиентов"};
  struct TCase {
    const char* Name;
    TOMFormAddr Start;
    std::vector<std::string> Want;
  };
  const TCase cases[] = {
      {"a form naming none", *Model.Desktop2, {"Рабочий стол 2"}},
      {"forms naming each other", firstAddr, {"Первая", "Вторая", "Рабочий стол 1"}},
      {"an inherited form", TOMFormAddr(Model.Vip, Model.ClientList->FormGUID), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormAddrList list;
    CollectClassDefaultForms(list);
    CollectFormDependencies(OMGlobal().FormByAddr(c.Start), list);
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i)
      got.push_back(EntityCaption(OMGlobal().FormByAddr(list.At(i))));
    std::vector<std::string> want = defaults;
    want.insert(want.end(), c.Want.begin(), c.Want.end());
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got);
    // Inherited forms enter by their declaring form only.
    for (int i = 0; i < list.Count(); ++i) EXPECT_NE(Model.Vip, list.At(i).IDT);
  }
  // Through the wizard: the selected inherited item marks the declaring forms.
  TFormSelectionDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  EXPECT_FALSE(dialog->MarkUsedAction()->Enabled());
  ClickItem(dialog->FormTree(), Item(*dialog, Model.Vip, Model.ClientList->FormGUID));
  ASSERT_TRUE(dialog->MarkUsedAction()->Enabled());
  ClickAction(dialog, dialog->MarkUsedAction());
  EXPECT_EQ(defaults, Marked(*dialog));
  EXPECT_FALSE(TFormSelectionDialog::IsMarked(
      Item(*dialog, Model.Vip, Model.ClientList->FormGUID)));
  delete dialog;
}

// While recording, each form the session opens marks its declaring form's item, which becomes
// the only selected one; off, nothing is marked.
TEST_F(GroupCopyTest, RecordingMarksOpenedForms) {
  TFormSelectionDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  OpenForm(*Model.ClientList);
  Run();
  EXPECT_TRUE(Marked(*dialog).empty()) << "recording is off at start";
  ClickAction(dialog, dialog->RecordAction());
  ASSERT_TRUE(dialog->RecordAction()->Checked());
  OpenForm(*Model.ClientCard);
  Run();
  EXPECT_EQ(std::vector<std::string>{"Карточка клиента"}, Marked(*dialog));
  ASSERT_EQ(1, dialog->FormTree()->SelectedCount());
  EXPECT_EQ(Item(*dialog, *Model.ClientCard), dialog->FormTree()->FirstSelected());
  EXPECT_TEXT_EQ("Выделено 1 форм(а)", dialog->StatusLabel()->Text().Text());
  delete dialog;
}

// OK on the second page once a target is chosen: equal histories are skipped unasked, an older
// form copied only on Yes, a conflict likewise, new and newer forms copied; the count; the
// source unchanged; the wizard closes without the close question.
TEST_F(GroupCopyTest, OkCopiesIntoTheChosenTargetWithQuestions) {
  const std::string target = AddConf("Внешняя", Base(), 1);
  struct TForm {
    const char* Name;
    std::vector<int> Source;
    THistory Target;
    bool Copied;
  };
  const TForm forms[] = {
      {"Равная", {1, 2}, std::vector<int>{1, 2}, false},
      {"Старее, ответ Нет", {1}, std::vector<int>{1, 2}, false},
      {"Конфликт, ответ Да", {1, 3}, std::vector<int>{1, 2}, true},
      {"Новая", {5}, std::nullopt, true},
      {"Новее", {1, 2, 3}, std::vector<int>{1}, true},
  };
  std::map<std::string, TFormKey> keys;
  for (const TForm& form : forms) {
    const TFormKey key = MakeFormKey(Model.Order, NewGuid());
    PutForm(Base(), key, form.Name, form.Source);
    if (form.Target) PutForm(target, key, form.Name, form.Target);
    keys[form.Name] = key;
  }
  const std::vector<std::string> baseBefore = Records(Base(), Model.Order);

  TFormSelectionDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  TKRTree* tree = dialog->FormTree();
  bool first = true;
  for (const TForm& form : forms) {
    ClickItem(tree, Item(*dialog, Model.Order, keys[form.Name].FormGUID), !first);
    first = false;
  }
  ClickAction(dialog, dialog->MarkAction());
  ASSERT_EQ(5, dialog->MarkCount());
  EXPECT_FALSE(dialog->ActionOk->Enabled()) << "the first page";
  ClickAction(dialog, dialog->ForwardAction());
  ASSERT_EQ(static_cast<TKRMasterPage*>(dialog->TargetPage()), dialog->CurrentPage());
  EXPECT_EQ(nullptr, dialog->TargetPage()->GetSelectedConf());
  EXPECT_FALSE(dialog->ActionOk->Enabled()) << "no target chosen";
  TFormConfsTree* confs = dialog->TargetPage()->Tree();
  ClickItem(confs, confs->FindItem(&ConfigurationOfGUID(target)));
  ASSERT_TRUE(dialog->ActionOk->Enabled());

  std::vector<std::string> asked;
  AnswerStep(mrNo, &asked);
  AnswerStep(mrYes, &asked);
  ClickNow(Centre(dialog->ButtonOk));
  Run();
  EXPECT_TRUE(Script.Steps.empty());
  EXPECT_FALSE(Script.Stalled) << "an unexpected question";
  ASSERT_EQ(2u, asked.size());
  EXPECT_TEXT_EQ("Копируемая форма \"Заказ.Старее, ответ Нет\" старее. Перезаписать?", asked[0]);
  EXPECT_TEXT_EQ(
      "Копируемая форма \"Заказ.Конфликт, ответ Да\" конфликтует с существующей. Перезаписать?",
      asked[1]);
  EXPECT_TRUE(watch.Gone) << "OK closes without the close question";
  ASSERT_NE(nullptr, TKRPopupWindow::Instance());
  EXPECT_TEXT_EQ("Скопировано 3 форм в конфигурацию \"Внешняя\"",
                 TKRPopupWindow::Instance()->TextPanel()->Text().Text());
  for (const TForm& form : forms) {
    SCOPED_TRACE(form.Name);
    const THistory want = form.Copied ? THistory(form.Source) : form.Target;
    EXPECT_EQ(want, HistoryIn(target, keys[form.Name]));
  }
  EXPECT_EQ(baseBefore, Records(Base(), Model.Order));
  for (const TForm& form : forms)
    EXPECT_EQ(THistory(form.Source), HistoryIn(Base(), keys[form.Name]));
}

// A target deleted while the wizard waits on its second page is refused on OK: the error is
// shown and the wizard stays open with its marks.
TEST_F(GroupCopyTest, OkRefusesATargetDeletedMeanwhile) {
  const std::string target = AddConf("Удаляемая", Base());
  TFormSelectionDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  ClickItem(dialog->FormTree(), Item(*dialog, *Model.ClientCard));
  ClickAction(dialog, dialog->MarkAction());
  ClickAction(dialog, dialog->ForwardAction());
  TFormConfsTree* confs = dialog->TargetPage()->Tree();
  ClickItem(confs, confs->FindItem(&ConfigurationOfGUID(target)));
  ASSERT_TRUE(dialog->ActionOk->Enabled());
  Confs().DeleteConfiguration(target);
  ClickNow(Centre(dialog->ButtonOk));
  Run();
  ASSERT_NE(nullptr, TKRPopupWindow::Instance()) << "no error was shown";
  EXPECT_TEXT_EQ("Неверный GUID конфигурации",
                 TKRPopupWindow::Instance()->TextPanel()->Text().Text());
  EXPECT_FALSE(watch.Gone);
  EXPECT_EQ(1, dialog->MarkCount());
  delete dialog;
}

// Closing with marked forms asks; No keeps the wizard, Yes closes it; without marks it closes
// at once.
TEST_F(GroupCopyTest, CloseAsksWhileFormsAreMarked) {
  struct TCase {
    const char* Name;
    bool Mark;
    std::int32_t Answer;
    bool Closed;
  };
  const TCase cases[] = {
      {"marked, No", true, mrNo, false},
      {"marked, Yes", true, mrYes, true},
      {"nothing marked", false, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormSelectionDialog* dialog = Open();
    plat::TFreeWatch watch(dialog);
    if (c.Mark) {
      ClickItem(dialog->FormTree(), Item(*dialog, *Model.ClientCard));
      ClickAction(dialog, dialog->MarkAction());
    }
    std::vector<std::string> asked;
    if (c.Answer) AnswerStep(c.Answer, &asked);
    ClickNow(Centre(dialog->ButtonCancel));
    Run();
    EXPECT_TRUE(Script.Steps.empty());
    Script.Steps.clear();
    EXPECT_EQ(c.Answer ? 1u : 0u, asked.size());
    if (!asked.empty()) EXPECT_TEXT_EQ("Есть выделенные формы. Продолжить?", asked[0]);
    EXPECT_EQ(c.Closed, watch.Gone);
    if (!watch.Gone) delete dialog;
    Run();
  }
}

}  // namespace
}  // namespace kr
