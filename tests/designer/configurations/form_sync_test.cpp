// The synchronisation dialog over two configurations under the base one: the statuses of the
// source's forms against the destination, the filters, the proposed marks and their changes, OK
// with and without marks; and the history comparison of histories of different lengths.

#include "designer/configurations/form_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "conf_sync_fixture.h"
#include "platform/datetime.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"

namespace kr {
namespace {

class FormSyncTest : public test::ConfSyncTest {
 protected:
  struct TForm {
    std::string Name;
    std::int32_t Class;
    THistory Source, Destination;
    int Status;
  };

  void SetUp() override {
    ConfSyncTest::SetUp();
    if (HasFatalFailure()) return;
    Src = AddConf("Источник", Base());
    Dst = AddConf("Получатель", Base());
    const std::vector<TForm> forms = {
        {"Одинаковая", Model.Client, std::vector<int>{1, 2}, std::vector<int>{1, 2}, 1},
        {"Новая", Model.Client, std::vector<int>{1}, std::nullopt, 2},
        {"Обновленная", Model.Client, std::vector<int>{1, 2, 3}, std::vector<int>{1, 2}, 3},
        {"Старая", Model.Client, std::vector<int>{1}, std::vector<int>{1, 2}, 4},
        {"Конфликт", Model.Client, std::vector<int>{1, 3}, std::vector<int>{1, 2}, 5},
        {"Без истории", Model.Client, std::nullopt, std::vector<int>{1}, 0},
        {"Второй конфликт", Model.Order, std::vector<int>{7}, std::vector<int>{8}, 5},
        {"Новый заказ", Model.Order, std::vector<int>{4}, std::nullopt, 2},
    };
    for (const TForm& form : forms) {
      const TFormKey key = MakeFormKey(form.Class, NewGuid());
      PutForm(Src, key, form.Name, form.Source);
      // A form without a history record still has its declaration on that side.
      if (form.Destination || !form.Source) PutForm(Dst, key, form.Name, form.Destination);
      Keys[form.Name] = key;
      Statuses[form.Name] = form.Status;
    }
    // Forms only the destination holds are not listed.
    PutForm(Dst, MakeFormKey(Model.Client, NewGuid()), "Чужая", std::vector<int>{1});
  }

  // A shown dialog over Src and Dst; freed by its owner, the main form, unless closed first.
  TFormSyncDialog* Open() {
    auto* dialog = new TFormSyncDialog(App->MainForm());
    dialog->SetParent(App->MainForm());
    dialog->SetBounds(0, 0, 700, 500);
    dialog->SourceGUID = Src;
    dialog->DestinationGUID = Dst;
    dialog->Show();
    Run();
    return dialog;
  }
  std::string NameOf(const TFSFormRec& rec) const {
    for (const auto& [name, key] : Keys) {
      if (key.TypeID == rec.Key.TypeID && SameGuid(key.FormGUID, rec.Key.FormGUID)) return name;
    }
    return "<unknown>";
  }
  TKRCustomTreeItem* Row(TFormSyncDialog& dialog, const std::string& name) {
    for (TKRCustomTreeItem* row : dialog.FormRows()) {
      if (NameOf(*dialog.RowRec(row)) == name) return row;
    }
    return nullptr;
  }
  // The rows' names with their marks ("+" marked).
  std::set<std::string> Shown(TFormSyncDialog& dialog) {
    std::set<std::string> shown;
    for (TKRCustomTreeItem* row : dialog.FormRows()) {
      const TFSFormRec& rec = *dialog.RowRec(row);
      shown.insert(NameOf(rec) + (rec.CopyMark ? "+" : ""));
    }
    return shown;
  }

  std::string Src, Dst;
  std::map<std::string, TFormKey> Keys;
  std::map<std::string, int> Statuses;
};

// The statuses of the source's own forms, the rows the toggles keep (statuses 0 and 5 always),
// the proposed marks (new and newer), the class items only for classes with kept rows, and
// the row's columns.
TEST_F(FormSyncTest, StatusesFiltersAndProposedMarks) {
  struct TCase {
    const char* Name;
    std::vector<int> Off;
    std::set<std::string> Want;
  };
  const std::set<std::string> all = {"Одинаковая",   "Новая+",          "Обновленная+",
                                     "Старая",       "Конфликт",        "Без истории",
                                     "Второй конфликт", "Новый заказ+"};
  const TCase cases[] = {
      {"every toggle on", {}, all},
      {"every toggle off", {sfEqual, sfNew, sfNewer, sfOlder},
       {"Конфликт", "Без истории", "Второй конфликт"}},
      {"new forms hidden", {sfNew},
       {"Одинаковая", "Обновленная+", "Старая", "Конфликт", "Без истории", "Второй конфликт"}},
      {"equal and older hidden", {sfEqual, sfOlder},
       {"Новая+", "Обновленная+", "Конфликт", "Без истории", "Второй конфликт", "Новый заказ+"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormSyncDialog* dialog = Open();
    plat::TFreeWatch watch(dialog);
    for (int filter : c.Off) {
      ClickAction(dialog, dialog->FilterAction(filter));
      EXPECT_FALSE(dialog->FilterAction(filter)->Checked());
    }
    EXPECT_EQ(c.Want, Shown(*dialog));
    for (TKRCustomTreeItem* row : dialog->FormRows()) {
      const TFSFormRec& rec = *dialog->RowRec(row);
      const std::string name = NameOf(rec);
      SCOPED_TRACE(name);
      EXPECT_EQ(Statuses[name], rec.Status);
      EXPECT_EQ(FormStatusImage(rec.Status), ColumnImage(row, 1));
      EXPECT_EQ(rec.CopyMark ? "right" : "", ColumnImage(row, 2));
      EXPECT_TEXT_EQ(name, ColumnText(row, 0));
      // A form missing in the destination shows an empty destination column.
      EXPECT_TEXT_EQ(rec.Status == 2 ? "" : name, ColumnText(row, 3));
      EXPECT_NE(nullptr, row->GetParentItem());
    }
    const bool orders = c.Want.count("Второй конфликт") || c.Want.count("Новый заказ+");
    EXPECT_EQ(orders ? 2 : 1, dialog->Tree()->Items()->Count()) << "class items";
    delete dialog;
    Run();
  }
}

// "Скопировать" (Enter or a double click on a row) flips the row's mark; "Скопировать все" and
// "Отменить все" set or clear the marks of every row of the selected row's status and no other;
// a toggle rebuilds the list with the proposed marks again. The commands need a form row.
TEST_F(FormSyncTest, MarksFlipFollowTheStatusAndComeBackAfterAToggle) {
  TFormSyncDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  TKRTree* tree = dialog->Tree();
  ClickItem(tree, tree->Items()->GetItem(0));
  for (TKRAction* action : {dialog->CompareAction(), dialog->CopyAction(),
                            dialog->CopyAllAction(), dialog->CancelAllAction(),
                            dialog->ShowFormAction()}) {
    EXPECT_FALSE(action->Enabled()) << "a class item is selected";
  }

  ClickItem(tree, Row(*dialog, "Конфликт"));
  EXPECT_TRUE(dialog->CopyAllAction()->Enabled());
  ClickAction(dialog, dialog->CopyAllAction());
  EXPECT_EQ((std::set<std::string>{"Одинаковая", "Новая+", "Обновленная+", "Старая",
                                   "Конфликт+", "Без истории", "Второй конфликт+",
                                   "Новый заказ+"}),
            Shown(*dialog));
  EXPECT_EQ("right", ColumnImage(Row(*dialog, "Второй конфликт"), 2));

  ClickItem(tree, Row(*dialog, "Новый заказ"));
  ClickAction(dialog, dialog->CancelAllAction());
  Backend->Key(plat::VK_RETURN);  // flips the selected row back on
  Run();
  ClickItem(tree, Row(*dialog, "Старая"));
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ((std::set<std::string>{"Одинаковая", "Новая", "Обновленная+", "Старая+",
                                   "Конфликт+", "Без истории", "Второй конфликт+",
                                   "Новый заказ+"}),
            Shown(*dialog));

  ClickAction(dialog, dialog->FilterAction(sfEqual));
  ClickAction(dialog, dialog->FilterAction(sfEqual));
  EXPECT_EQ((std::set<std::string>{"Одинаковая", "Новая+", "Обновленная+", "Старая",
                                   "Конфликт", "Без истории", "Второй конфликт",
                                   "Новый заказ+"}),
            Shown(*dialog));
  delete dialog;
}

// OK copies the marked forms with their histories into the destination and closes; the source
// stays as it was; with no marks OK copies nothing and still closes.
TEST_F(FormSyncTest, OkCopiesTheMarkedFormsOnly) {
  struct TCase {
    const char* Name;
    bool ClearMarks;
    std::set<std::string> Copied;
  };
  const TCase cases[] = {
      {"the proposal", false, {"Новая", "Обновленная", "Новый заказ"}},
      {"no marks", true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> sourceBefore = Records(Src, Model.Client);
    std::map<std::string, THistory> before;
    for (const auto& [name, key] : Keys) before[name] = HistoryIn(Dst, key);
    TFormSyncDialog* dialog = Open();
    plat::TFreeWatch watch(dialog);
    if (c.ClearMarks) {
      for (const char* name : {"Новая", "Новый заказ"}) {
        ClickItem(dialog->Tree(), Row(*dialog, name));
        ClickAction(dialog, dialog->CancelAllAction());
      }
      ClickItem(dialog->Tree(), Row(*dialog, "Обновленная"));
      ClickAction(dialog, dialog->CopyAction());
      ASSERT_EQ(std::set<std::string>{}, [&] {
        std::set<std::string> marked;
        for (const std::string& shown : Shown(*dialog))
          if (shown.back() == '+') marked.insert(shown);
        return marked;
      }());
    }
    ClickNow(Centre(dialog->ButtonOk));
    Run();
    EXPECT_TRUE(watch.Gone) << "OK closes";
    if (!watch.Gone) delete dialog;
    for (const auto& [name, key] : Keys) {
      SCOPED_TRACE(name);
      const THistory want = c.Copied.count(name) ? HistoryIn(Src, key) : before[name];
      EXPECT_EQ(want, HistoryIn(Dst, key));
      EXPECT_EQ(c.Copied.count(name) || before[name] || Statuses[name] == 0, HasDecl(Dst, key));
    }
    EXPECT_EQ(sourceBefore, Records(Src, Model.Client));
    // The next case starts from the destination as it was.
    for (const std::string& name : c.Copied) {
      Confs().DeleteFormRecord(kFormRecordDecl, Keys[name], Dst);
      Confs().DeleteFormRecord(kFormRecordRes, Keys[name], Dst);
      Confs().DeleteFormRecord(kFormRecordHistory, Keys[name], Dst);
      if (before[name]) PutForm(Dst, Keys[name], name, before[name]);
    }
  }
}

// The history comparison: one row per position up to the longer history, a missing history
// counting as empty; the state of each position and the entries' texts.
TEST_F(FormSyncTest, HistoryComparisonOfDifferentLengths) {
  struct TCase {
    const char* Name;
    THistory Source, Destination;
    std::vector<std::string> States;
  };
  const TCase cases[] = {
      {"the destination longer", std::vector<int>{1, 2, 3}, std::vector<int>{1, 2, 3, 4, 5},
       {"equal", "equal", "equal", "down2_red", "down2_red"}},
      {"the source longer", std::vector<int>{1, 2, 3, 4}, std::vector<int>{1, 2},
       {"equal", "equal", "up2", "up2"}},
      {"a difference", std::vector<int>{1, 9}, std::vector<int>{1, 2}, {"equal", "res>cancel"}},
      {"no source history", std::nullopt, std::vector<int>{5, 6}, {"down2_red", "down2_red"}},
      {"no histories", std::nullopt, std::nullopt, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFormKey key = MakeFormKey(Model.Group, NewGuid());
    PutForm(Src, key, "История", c.Source);
    PutForm(Dst, key, "История", c.Destination);
    auto* dialog = new TFormSyncHistoryDialog(App->MainForm());
    plat::TFreeWatch watch(dialog);
    dialog->SetParent(App->MainForm());
    dialog->SourceGUID = Src;
    dialog->DestinationGUID = Dst;
    dialog->Key = key;
    dialog->Show();
    Run();
    EXPECT_EQ(500, dialog->Width());
    TKRTreeItemList* rows = dialog->Tree()->Items();
    ASSERT_EQ(static_cast<int>(c.States.size()), rows->Count());
    for (int i = 0; i < rows->Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.States[i], ColumnImage(rows->GetItem(i), 1));
      const auto text = [&](const THistory& history) {
        if (!history || i >= static_cast<int>(history->size())) return std::string(" ");
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "%08X", (*history)[i]);
        return plat::DateTimeToStr(46000.0 + i) + " " + checksum + " admin";
      };
      EXPECT_TEXT_EQ(text(c.Source), ColumnText(rows->GetItem(i), 0));
      EXPECT_TEXT_EQ(text(c.Destination), ColumnText(rows->GetItem(i), 2));
    }
    delete dialog;
    Run();
  }
}

// "Сравнить истории" opens the comparison of the selected row's form beside the dialog.
TEST_F(FormSyncTest, CompareOpensTheHistoryOfTheSelectedRow) {
  TFormSyncDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  ClickItem(dialog->Tree(), Row(*dialog, "Старая"));
  ClickAction(dialog, dialog->CompareAction());
  TFormSyncHistoryDialog* history = nullptr;
  for (TKRCustomPanel* panel : PanelRegistry()) {
    if (auto* found = dynamic_cast<TFormSyncHistoryDialog*>(panel)) history = found;
  }
  ASSERT_NE(nullptr, history);
  EXPECT_EQ(dialog, history->Owner());
  EXPECT_TRUE(history->Visible());
  ASSERT_EQ(2u, history->Rows().size());
  EXPECT_EQ("down2_red", FormHistoryStateImage(*history->Rows()[1]));
  delete dialog;
}

// "Показать форму" opens the selected row's form in the designer, as the object model finds it.
TEST_F(FormSyncTest, ShowFormOpensTheRowsForm) {
  const TFormKey card = MakeFormKey(Model.ClientCard->IDT, Model.ClientCard->FormGUID);
  CopyFormBetweenConfigurations(Base(), Src, card, false);
  Keys["Карточка клиента"] = card;
  TFormSyncDialog* dialog = Open();
  plat::TFreeWatch watch(dialog);
  const int before = Session()->GetFormCount();
  ClickItem(dialog->Tree(), Row(*dialog, "Карточка клиента"));
  ASSERT_TRUE(dialog->ShowFormAction()->Enabled());
  // The command is in the list's popup menu only.
  ASSERT_TRUE(dialog->ShowFormAction()->Execute());
  Run();
  ASSERT_EQ(before + 1, Session()->GetFormCount());
  auto* form = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(before));
  ASSERT_NE(nullptr, form);
  const TOMFormAddr* address = form->FormAddr();
  ASSERT_NE(nullptr, address);
  EXPECT_TRUE(address->IsEqualTo(*Model.ClientCard));
  delete dialog;
}

}  // namespace
}  // namespace kr
