// The scenario notifier: its nine kinds shown as boxes (answered by synthetic clicks) or notices,
// "#" put in from the context text, its stored record, and its two panels driven by synthetic
// input in a property host dialog.
#include "components/data/scenario_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "panel_input.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

// Failures show a message as its kind and its texts in UTF-8.
void PrintTo(const TSNMessage& message, std::ostream* os) {
  *os << "{" << int(message.Kind) << ", \"" << test::Utf8(message.Caption) << "\", \""
      << test::Utf8(message.Message) << "\"}";
}

namespace test {
namespace {

using NotifierTest = PanelInputTest;

// --- Showing -----------------------------------------------------------------------------------

// Every kind of the table: questions ask Yes/No at the target and only Yes lets through; the
// dialog kinds run a box with OK centred on the main window; the notice kinds pop a notice; kind
// 0 and an unlisted kind show nothing and let through.
TEST_F(NotifierTest, EachKindShowsItsBoxOrNoticeAndOnlyNoStops) {
  enum TPress { pNone, pYes, pNo, pOk };
  struct Case {
    std::uint8_t Kind;
    TPress Press;
    bool Result;
    const char* BoxImage;     // nullptr: no box
    const char* NoticeImage;  // nullptr: no notice
  };
  const Case cases[] = {
      {0, pNone, true, nullptr, nullptr},
      {7, pYes, true, "res>help", nullptr},
      {7, pNo, false, "res>help", nullptr},
      {8, pYes, true, "res>help", nullptr},
      {8, pNo, false, "res>help", nullptr},
      {1, pNone, true, nullptr, "res>info"},
      {4, pOk, true, "res>info", nullptr},
      {2, pNone, true, nullptr, "res>warning"},
      {5, pOk, true, "res>warning", nullptr},
      {3, pNone, true, nullptr, "res>error"},
      {6, pOk, true, "res>error", nullptr},
      {99, pNone, true, nullptr, nullptr},
  };
  auto* target = new TKRButton(plat::Application().MainForm);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind) << " press " << c.Press);
    TScenarioNotifier notifier;
    notifier.Target = target;
    notifier.BeforeMessage = {c.Kind, "Заголовок", "Текст"};
    bool boxSeen = false;
    std::string caption, text, image;
    std::vector<bool> buttons;
    TObject* boxTarget = nullptr;
    Step([&] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(box, nullptr);
      boxSeen = true;
      caption = box->GetCaption()->Text();
      text = box->TextPanel->Text().Text();
      image = box->ImagePanel->Image().ImageAddr();
      boxTarget = box->Target();
      for (TKRButton* b : {box->ButtonOk, box->ButtonYes, box->ButtonNo}) buttons.push_back(b->Visible());
      TKRButton* press = c.Press == pYes ? box->ButtonYes : c.Press == pNo ? box->ButtonNo : box->ButtonOk;
      Backend->Click(Centre(press));
    });
    EXPECT_EQ(notifier.ShowBefore(), c.Result);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(RunningBox(), nullptr);
    EXPECT_EQ(boxSeen, c.BoxImage != nullptr);
    if (c.BoxImage) {
      EXPECT_TEXT_EQ(caption, "Заголовок");
      EXPECT_TEXT_EQ(text, "Текст");
      EXPECT_EQ(image, c.BoxImage);
      const bool question = c.Kind == 7 || c.Kind == 8;
      EXPECT_EQ(buttons, (std::vector<bool>{!question, question, question}));
      EXPECT_EQ(boxTarget, question ? target : nullptr);
    }
    Script.Steps.clear();
    Script.Stalled = false;
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    const bool noticeShown = notice && notice->Visible();
    EXPECT_EQ(noticeShown, c.NoticeImage != nullptr);
    if (c.NoticeImage && noticeShown) {
      EXPECT_EQ(notice->ImagePanel()->Image().ImageAddr(), c.NoticeImage);
      EXPECT_TEXT_EQ(notice->TitlePanel()->Text().Text(), "Заголовок");
      EXPECT_TEXT_EQ(notice->TextPanel()->Text().Text(), "Текст");
    }
    delete notice;
    // The after-message shows the same way; a question answered No gives false there too.
    if (c.Kind == 7 && c.Press == pNo) {
      notifier.AfterMessage = notifier.BeforeMessage;
      Step([&] { Backend->Click(Centre(RunningBox()->ButtonNo)); });
      EXPECT_FALSE(notifier.ShowAfter());
      Script.Steps.clear();
    }
  }
  delete target;
}

// "#" in the caption and the text becomes the context text; a lone "#" shows exactly the context
// text, and a text without "#" is shown as it is.
TEST_F(NotifierTest, HashMarksBecomeTheContextText) {
  struct Case {
    const char* Context;
    const char* Caption;
    const char* Message;
    const char* ShownCaption;
    const char* ShownMessage;
  };
  const Case cases[] = {
      {"Иванов", "#", "Изменить значение?", "Иванов", "Изменить значение?"},
      {"Иванов", "Клиент #", "Открыть # и снова #?", "Клиент Иванов", "Открыть Иванов и снова Иванов?"},
      {"#1", "##", "#", "#1#1", "#1"},
      {"", "Клиент #", "#", "Клиент ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    TScenarioNotifier notifier;
    notifier.ContextText = c.Context;
    notifier.AfterMessage = {snkInfoNotice, c.Caption, c.Message};
    EXPECT_TRUE(notifier.ShowAfter());
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    ASSERT_NE(notice, nullptr);
    EXPECT_TEXT_EQ(notice->TitlePanel()->Text().Text(), c.ShownCaption);
    EXPECT_TEXT_EQ(notice->TextPanel()->Text().Text(), c.ShownMessage);
    // The stored message keeps its marks.
    EXPECT_TEXT_EQ(notifier.AfterMessage.Caption, c.Caption);
    delete notice;
  }
  // The same in a question box.
  TScenarioNotifier notifier;
  notifier.ContextText = "Петров";
  notifier.BeforeMessage = {snkYesNo, "#", "Выбрать #?"};
  std::string caption, text;
  Step([&] {
    TKRMessageBox* box = RunningBox();
    ASSERT_NE(box, nullptr);
    caption = box->GetCaption()->Text();
    text = box->TextPanel->Text().Text();
    Backend->Click(Centre(box->ButtonYes));
  });
  EXPECT_TRUE(notifier.ShowBefore());
  EXPECT_TEXT_EQ(caption, "Петров");
  EXPECT_TEXT_EQ(text, "Выбрать Петров?");
}

// --- The record --------------------------------------------------------------------------------

// The notifier as a numbered record read back: kind, caption and text of each message.
struct TStoredMessage {
  bool Node = false;
  std::int32_t Kind = -1;
  bool HasCaption = false, HasMessage = false;
};
TStoredMessage StoredMessage(PConstCell record, int n) {
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(record), false);
  TStoredMessage stored;
  stored.Node = maker.IsNode(n);
  if (!stored.Node) return stored;
  maker.EnterChild(n);
  stored.Kind = maker.CellAt(1) ? maker.ReadInteger(1) : -1;
  stored.HasCaption = maker.CellAt(2) != nullptr;
  stored.HasMessage = maker.CellAt(3) != nullptr;
  maker.LeaveChild();
  return stored;
}

// Emptiness counts the texts too, so kind 0 with a caption is stored; the record round-trips
// and writes a text field only when the text is not empty.
TEST_F(NotifierTest, RecordRoundTripsAndWritesTextsOnlyWhenNotEmpty) {
  struct Case {
    const char* Name;
    TSNMessage Before, After;
    bool Empty;
  };
  const Case cases[] = {
      {"nothing", {}, {}, true},
      {"kind 0 with a caption", {snkNone, "Внимание", ""}, {}, false},
      {"kind 0 with a text", {}, {snkNone, "", "Готово"}, false},
      {"a kind alone", {snkErrorBox, "", ""}, {}, false},
      {"both full", {snkYesNo, "Вопрос #", "Сохранить #?"}, {snkInfoNotice, "Готово", "#"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScenarioNotifier notifier;
    notifier.BeforeMessage = c.Before;
    notifier.AfterMessage = c.After;
    EXPECT_EQ(notifier.IsEmpty(), c.Empty);

    TCellHolder record = notifier.SaveToCell();
    ASSERT_NE(record, nullptr);
    const TSNMessage* messages[] = {&c.Before, &c.After};
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n);
      const TStoredMessage stored = StoredMessage(record.get(), n);
      EXPECT_TRUE(stored.Node);
      EXPECT_EQ(stored.Kind, messages[n - 1]->Kind);
      EXPECT_EQ(stored.HasCaption, !messages[n - 1]->Caption.empty());
      EXPECT_EQ(stored.HasMessage, !messages[n - 1]->Message.empty());
    }

    // Read into a notifier that held other messages: nothing of them is left.
    TScenarioNotifier read;
    read.BeforeMessage = {snkOkCancel, "Старый", "Старый"};
    read.AfterMessage = {snkErrorNotice, "Старый", "Старый"};
    read.LoadFromCell(record.get());
    EXPECT_EQ(read.BeforeMessage, c.Before);
    EXPECT_EQ(read.AfterMessage, c.After);
    EXPECT_EQ(read.IsEmpty(), c.Empty);
  }
}

// Records are input: missing fields and children read as empty, a kind beyond a byte does not
// wrap onto a listed kind, and a cell that is not a record tree is refused.
TEST_F(NotifierTest, ReadingTakesMissingFieldsAsEmptyAndRefusesDamage) {
  struct Case {
    const char* Name;
    std::function<void(TObjMaker&)> Write;
    TSNMessage Before, After;
  };
  const Case cases[] = {
      {"empty record", [](TObjMaker&) {}, {}, {}},
      {"only the after-message, only its caption",
       [](TObjMaker& m) {
         m.EnterChild(2);
         m.WriteString(2, "Готово");
         m.LeaveChild();
       },
       {},
       {snkNone, "Готово", ""}},
      {"kind only",
       [](TObjMaker& m) {
         m.EnterChild(1);
         m.WriteInteger(1, snkOkCancel);
         m.LeaveChild();
       },
       {snkOkCancel, "", ""},
       {}},
      {"a message that is not a record",
       [](TObjMaker& m) {
         m.WriteInteger(1, snkYesNo);
         m.EnterChild(2);
         m.WriteInteger(1, snkErrorNotice);
         m.LeaveChild();
       },
       {},
       {snkErrorNotice, "", ""}},
      // 263 would wrap to 7, a question that could stop every change.
      {"kinds beyond a byte",
       [](TObjMaker& m) {
         m.EnterChild(1);
         m.WriteInteger(1, 263);
         m.LeaveChild();
         m.EnterChild(2);
         m.WriteInteger(1, -249);
         m.LeaveChild();
       },
       {},
       {}},
      {"an unlisted kind in a byte is kept",
       [](TObjMaker& m) {
         m.EnterChild(1);
         m.WriteInteger(1, 99);
         m.LeaveChild();
       },
       {99, "", ""},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker maker(TObjMaker::CreateNew);
    c.Write(maker);
    TCellHolder record(maker.DetachTree(true));
    TScenarioNotifier notifier;
    notifier.BeforeMessage = {snkInfoBox, "Старый", "Старый"};
    notifier.LoadFromCell(record.get());
    EXPECT_EQ(notifier.BeforeMessage, c.Before);
    EXPECT_EQ(notifier.AfterMessage, c.After);
  }

  // No record reads as two empty messages.
  TScenarioNotifier notifier;
  notifier.BeforeMessage = {snkInfoBox, "Старый", ""};
  notifier.LoadFromCell(nullptr);
  EXPECT_TRUE(notifier.IsEmpty());

  // A cell that is not a record tree, and a tree cut short, are refused and change nothing.
  notifier.BeforeMessage = {snkInfoBox, "Старый", ""};
  TCellHolder text(StringToCell("ValueChangeNotifier"));
  EXPECT_THROW(notifier.LoadFromCell(text.get()), std::exception);
  TScenarioNotifier full;
  full.BeforeMessage = {snkYesNo, "Вопрос", "Текст"};
  TCellHolder record = full.SaveToCell();
  std::vector<std::uint8_t> bytes(CellData(record.get()) - reinterpret_cast<std::uint8_t*>(record.get()) +
                                  CellDataSize(record.get()));
  std::memcpy(bytes.data(), record.get(), bytes.size());
  SetCellSize(reinterpret_cast<PCell>(bytes.data()), static_cast<std::uint32_t>(bytes.size() - 4));
  EXPECT_THROW(notifier.LoadFromCell(reinterpret_cast<PCell>(bytes.data())), std::exception);
  EXPECT_EQ(notifier.BeforeMessage, (TSNMessage{snkInfoBox, "Старый", ""}));
}

// --- The panels --------------------------------------------------------------------------------

class NotifierPanelTest : public NotifierTest {
 protected:
  void SetUp() override {
    NotifierTest::SetUp();
    if (HasFatalFailure()) return;
    Dialog = new TKRPropHostDialog();
    Dialog->SetParent(plat::Application().MainForm);
    Dialog->SetBounds(0, 0, 500, 560);
    Panel = new TScenarioNotifierPropPanel(Dialog);
    Panel->SetNotifier(&Notifier);
    Dialog->SetPanel(Panel);
  }
  void TearDown() override {
    delete Dialog;
    NotifierTest::TearDown();
  }

  TScenarioNotifier Notifier;
  TKRPropHostDialog* Dialog = nullptr;
  TScenarioNotifierPropPanel* Panel = nullptr;
};

TEST_F(NotifierPanelTest, PanelLooksAsItShouldAndListsTheKindsInOrder) {
  EXPECT_TEXT_EQ(Panel->Caption(), "Настройка оповещения пользователя");
  EXPECT_EQ(Panel->ImageAddr(), "bell");
  EXPECT_TEXT_EQ(Panel->BeforeGroup()->Caption().Text(), "Сообщение перед действием");
  EXPECT_TEXT_EQ(Panel->AfterGroup()->Caption().Text(), "Сообщение после действия");
  EXPECT_EQ(Panel->BeforePanel()->Parent(), Panel->BeforeGroup());
  EXPECT_EQ(Panel->AfterPanel()->Parent(), Panel->AfterGroup());
  struct Item {
    std::string Text, Image;
    std::intptr_t Data;
    bool operator==(const Item&) const = default;
  };
  const std::vector<Item> expected = {
      {"Нет сообщения", "", 0},
      {"Вопрос \"Oк/Отмена\" (диалог)", "res>help", 7},
      {"Вопрос \"Да/Нет\" (диалог)", "res>help", 8},
      {"Информация (всплыв. окно)", "res>info", 1},
      {"Информация (диалог)", "res>info", 4},
      {"Предупреждение (всплыв. окно)", "res>warning", 2},
      {"Предупреждение (диалог)", "res>warning", 5},
      {"Ошибка (всплыв. окно)", "res>error", 3},
      {"Ошибка (диалог)", "res>error", 6},
  };
  for (TSNMessagePropPanel* panel : {Panel->BeforePanel(), Panel->AfterPanel()}) {
    std::vector<Item> items;
    TKRTreeItemList* list = panel->KindCombo()->GetItems();
    for (int i = 0; i < list->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(list->GetItem(i));
      ASSERT_NE(item, nullptr);
      items.push_back({item->Text(), item->GetImageContainer()->ImageAddr(), item->Data});
    }
    EXPECT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < std::min(items.size(), expected.size()); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TEXT_EQ(items[i].Text, expected[i].Text);
      EXPECT_EQ(items[i].Image, expected[i].Image);
      EXPECT_EQ(items[i].Data, expected[i].Data);
    }
    EXPECT_TEXT_EQ(GetCaptionLabel(panel->KindCombo())->Text().Text(), "Тип сообщения");
    EXPECT_TEXT_EQ(GetCaptionLabel(panel->CaptionEdit())->Text().Text(), "Заголовок");
    EXPECT_TEXT_EQ(GetCaptionLabel(panel->MessageEdit())->Text().Text(), "Сообщение");
  }
}

// Showing copies both messages in (the text fields enabled only for a kind other than 0);
// choosing a kind by the mouse enables them, typing changes them, and OK copies both back.
TEST_F(NotifierPanelTest, ShowChooseTypeAndApplyRoundTrip) {
  Notifier.BeforeMessage = {snkNone, "Оставлен", ""};
  Notifier.AfterMessage = {snkWarningBox, "Внимание", "Клиент #"};
  TSNMessagePropPanel* before = Panel->BeforePanel();
  TSNMessagePropPanel* after = Panel->AfterPanel();
  struct TState {
    std::intptr_t Kind;
    std::string Caption, Message;
    bool Enabled;
  };
  auto state = [](TSNMessagePropPanel* p) {
    return TState{p->KindCombo()->GetSelectedData(), p->CaptionEdit()->Text().Text(),
                  p->MessageEdit()->Text().Text(),
                  p->CaptionEdit()->GetEnabled() && p->MessageEdit()->GetEnabled()};
  };
  TState shownBefore{}, shownAfter{}, chosenBefore{}, chosenNone{};
  Step([&] {
    shownBefore = state(before);
    shownAfter = state(after);
  });
  ChooseSteps(before->KindCombo(), snkYesNo);
  Step([&] { chosenBefore = state(before); });
  TypeSteps(before->CaptionEdit(), "Вопрос");
  TypeSteps(before->MessageEdit(), "Изменить #?");
  // The after-message goes to kind 0: its fields are disabled but keep their texts.
  ChooseSteps(after->KindCombo(), snkNone);
  Step([&] { chosenNone = state(after); });
  ClickStep(Dialog->ButtonOk);
  EXPECT_EQ(Dialog->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);

  EXPECT_EQ(shownBefore.Kind, snkNone);
  EXPECT_TEXT_EQ(shownBefore.Caption, "Оставлен");
  EXPECT_FALSE(shownBefore.Enabled);
  EXPECT_EQ(shownAfter.Kind, snkWarningBox);
  EXPECT_TEXT_EQ(shownAfter.Message, "Клиент #");
  EXPECT_TRUE(shownAfter.Enabled);
  EXPECT_EQ(chosenBefore.Kind, snkYesNo);
  EXPECT_TRUE(chosenBefore.Enabled);
  EXPECT_EQ(chosenNone.Kind, snkNone);
  EXPECT_FALSE(chosenNone.Enabled);

  EXPECT_EQ(Notifier.BeforeMessage, (TSNMessage{snkYesNo, "Вопрос", "Изменить #?"}));
  EXPECT_EQ(Notifier.AfterMessage, (TSNMessage{snkNone, "Внимание", "Клиент #"}));
  // Kind 0 with texts left in it is still stored.
  EXPECT_FALSE(Notifier.IsEmpty());
}

// A kind the chooser does not list selects nothing, disables the fields and is kept on apply;
// a panel without a notifier does nothing.
TEST_F(NotifierPanelTest, UnlistedKindIsKeptAndNoNotifierIsHarmless) {
  Notifier.BeforeMessage = {99, "Прочее", "Текст"};
  Panel->LoadValues();
  EXPECT_EQ(Panel->BeforePanel()->KindCombo()->Selected(), nullptr);
  EXPECT_FALSE(Panel->BeforePanel()->CaptionEdit()->GetEnabled());
  Panel->ApplyValues();
  EXPECT_EQ(Notifier.BeforeMessage, (TSNMessage{99, "Прочее", "Текст"}));

  Panel->SetNotifier(nullptr);
  Panel->LoadValues();
  Panel->ApplyValues();
}

}  // namespace
}  // namespace test
}  // namespace kr
