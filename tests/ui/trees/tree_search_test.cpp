// The tree's text sorting and quick search on the headless back end, driven by synthetic keys:
// Cyrillic texts sort by the collation with case ignored, searches reach items under collapsed
// parents and open them, F3 walks on from the selection until the notice, and typing into the
// tree starts a search only while the quick-search action is enabled.
#include "ui/trees/tree_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/ui_module.h"
#include "ui_fixture.h"

namespace kr {
namespace {

constexpr std::uint16_t kF3 = plat::VK_F1 + 2;

// A panel that stands for the form: it moves the focus to its children.
class THostForm : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  TKRCustomForm* AsForm() override { return reinterpret_cast<TKRCustomForm*>(this); }
  void FormFocusChild(TKRCustomPanel* control) override { control->plat::TWinControl::SetFocus(); }
};

class TreeSearchTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Services.emplace(test::ComposeEngineUpTo(UiModule()));
    Form = std::make_unique<THostForm>();
    Form->SetBounds(0, 0, 200, 150);
    Form->ShowOnScreen();
    Tree = new TKRTree(Form.get());
    Tree->SetParent(Form.get());
    Tree->SetBounds(0, 0, 200, 150);
    NoticeCapture.emplace(plat::EngineServices().With(
        TNoticeServices{[this](const std::string& title, const std::string& text) {
          Notices.push_back(title + "|" + text);
        }}));
    Pump();
  }
  void TearDown() override {
    NoticeCapture.reset();
    Form.reset();
    Services.reset();
    UiTest::TearDown();
  }

  void Pump() { App().ProcessMessages(); }
  void Press(std::uint16_t key, plat::TShiftState shift = 0) {
    if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key);
    if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    Pump();
  }
  void Type(const std::string& text) {
    Backend->TypeText(plat::AnsiToUtf8(text));
    Pump();
  }
  void FocusTree() {
    Tree->SetFocus();
    Pump();
  }
  // The first texts of a sibling list, in order.
  static std::vector<std::string> Texts(const TKRTreeItemList& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.Count(); ++i) {
      texts.push_back(static_cast<TKRTreeItem*>(list.GetItem(i))->Text());
    }
    return texts;
  }
  static std::string TextOf(const TKRCustomTreeItem* item) {
    return item ? static_cast<const TKRTreeItem*>(item)->Text() : "(none)";
  }
  std::string Selected() const { return TextOf(Tree->FirstSelected()); }

  std::optional<plat::TScopedEngineServices> Services;
  std::unique_ptr<THostForm> Form;
  TKRTree* Tree = nullptr;  // owned by the form
  std::vector<std::string> Notices;
  std::optional<plat::TScopedEngineServices> NoticeCapture;
};

// Sorting: the collation puts lower-case "арбуз" before "Банан" and "ёлка" among the е-words,
// where the bytes of 1251 would put them elsewhere.
TEST_F(TreeSearchTest, CompareItemsFollowsTheCollationIgnoringCase) {
  struct TCase {
    const char* A;
    const char* B;
    int Expected;
  };
  const TCase cases[] = {
      {"арбуз", "Банан", -1}, {"ЛЕС", "лес", 0},   {"яблоко", "Ёлка", 1},
      {"ёлка", "ель", -1},    {"", "а", -1},        {"Ёж", "ёж", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " / " + c.B);
    TKRTreeItem a(nullptr, "", c.A);
    TKRTreeItem b(nullptr, "", c.B);
    EXPECT_EQ(c.Expected, TKRTree::CompareItems(&a, &b));
    EXPECT_EQ(-c.Expected, TKRTree::CompareItems(&b, &a));
  }
  // An item without any value compares as an empty text.
  TKRTreeItem bare;
  TKRTreeItem named(nullptr, "", "а");
  EXPECT_EQ(-1, TKRTree::CompareItems(&bare, &named));
  // Only text items can be compared.
  TKRCustomTreeItem plain;
  EXPECT_THROW_MSG(TKRTree::CompareItems(&plain, &named), plat::Exception,
                   "Invalid class typecast");
  EXPECT_THROW_MSG(TKRTree::CompareItems(&named, &plain), plat::Exception,
                   "Invalid class typecast");
}

TEST_F(TreeSearchTest, SortedKeepsTheItemsThereAndSortsNewOnesAndSortAllEverything) {
  for (const char* text : {"яблоко", "Банан", "арбуз"}) new TKRTreeItem(Tree, "", text);
  auto* parent = static_cast<TKRTreeItem*>(Tree->Items()->GetItem(0));
  for (const char* text : {"ель", "Вишня", "ёлка"}) new TKRTreeItem(parent, "", text);

  Tree->SetSorted(true);
  EXPECT_TRUE(Tree->Sorted());
  EXPECT_TRUE(Tree->Sorting());
  EXPECT_EQ((std::vector<std::string>{"яблоко", "Банан", "арбуз"}), Texts(*Tree->Items()))
      << "turning sorting on leaves the items where they are";

  new TKRTreeItem(Tree, "", "ёлка");
  EXPECT_EQ((std::vector<std::string>{"арбуз", "Банан", "ёлка", "яблоко"}),
            Texts(*Tree->Items()))
      << "an inserted item sorts its sibling list";
  EXPECT_EQ((std::vector<std::string>{"ель", "Вишня", "ёлка"}), Texts(*parent->ChildList()))
      << "other lists stay as they are";

  Tree->SortAll();
  EXPECT_EQ((std::vector<std::string>{"Вишня", "ёлка", "ель"}), Texts(*parent->ChildList()));

  // A changed text moves its item.
  parent->FirstValue()->GetTextContainer()->SetText("АААА");
  EXPECT_EQ((std::vector<std::string>{"АААА", "арбуз", "Банан", "ёлка"}), Texts(*Tree->Items()));

  Tree->SetSorted(false);
  EXPECT_FALSE(Tree->Sorting());
  new TKRTreeItem(Tree, "", "Ааа");
  EXPECT_TEXT_EQ("Ааа", Texts(*Tree->Items()).back()) << "unsorted again: appended";
}

// The tree the searches run in: collapsed parents, a nested match, a row with two values and a
// text with characters that mean something in a regular expression.
class TreeSearchFindTest : public TreeSearchTest {
 protected:
  void SetUp() override {
    TreeSearchTest::SetUp();
    Docs = new TKRTreeItem(Tree, "", "Документы");
    March = new TKRTreeItem(Docs, "", "Отчёт за март");
    Contract = new TKRTreeItem(Docs, "", "Договор АБ-12");
    Draft = new TKRTreeItem(Docs, "", "Итог (черновик)");
    Archive = new TKRTreeItem(Tree, "", "Архив");
    Old = new TKRTreeItem(Archive, "", "Старое");
    OldReport = new TKRTreeItem(Old, "", "Старый ОТЧЁТ");
    Letter = new TKRTreeItem(Tree, "", "Письмо");
    Letter->GetValue(2)->GetTextContainer()->SetText("ab note");  // slot 1 stays empty
    Pump();
  }
  TKRTreeItem* ByText(const std::string& text) {
    for (TKRCustomTreeItem* item : Tree->AllItems()) {
      if (TextOf(item) == text) return static_cast<TKRTreeItem*>(item);
    }
    return nullptr;
  }

  TKRTreeItem *Docs, *March, *Contract, *Draft, *Archive, *Old, *OldReport, *Letter;
};

TEST_F(TreeSearchFindTest, FindByMaskMatchesAnyPartOfAnyValueIgnoringCase) {
  struct TCase {
    const char* Mask;
    const char* Start;  // nullptr: from the top
    const char* Found;  // nullptr: nothing
  };
  const TCase cases[] = {
      {"аб", nullptr, "Договор АБ-12"},
      {"ОТЧЁТ", nullptr, "Отчёт за март"},
      {"отчёт", "Отчёт за март", "Старый ОТЧЁТ"},
      {"отчёт", "Старый ОТЧЁТ", nullptr},
      {"до*12", nullptr, "Договор АБ-12"},
      {"(ч", nullptr, "Итог (черновик)"},
      {".", nullptr, nullptr},  // a dot is a dot
      {"АБ-1?", nullptr, nullptr},
      {"NOTE", nullptr, "Письмо"},  // the third value
      {"", nullptr, "Документы"},
      {"", "Письмо", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mask) + " from " + (c.Start ? c.Start : "the top"));
    TKRTreeItem* start = c.Start ? ByText(c.Start) : nullptr;
    EXPECT_EQ(c.Found ? ByText(c.Found) : nullptr, Tree->FindByMask(c.Mask, start));
  }
  // A start item of another tree counts as none.
  TKRTreeItem stranger(nullptr, "", "чужой");
  EXPECT_EQ(Contract, Tree->FindByMask("аб", &stranger));
  EXPECT_FALSE(Docs->Expanded()) << "finding alone opens nothing";
}

TEST_F(TreeSearchFindTest, FindNextByTextWantsTheWholeFirstTextInItsCase) {
  new TKRTreeItem(Tree, "", "Архив");
  const TKRCustomTreeItem* second = Tree->Items()->GetItem(3);
  EXPECT_EQ(Archive, Tree->FindNextByText("Архив", nullptr));
  EXPECT_EQ(second, Tree->FindNextByText("Архив", Archive));
  EXPECT_EQ(nullptr, Tree->FindNextByText("Архив", second));
  EXPECT_EQ(nullptr, Tree->FindNextByText("архив", nullptr));
  EXPECT_EQ(nullptr, Tree->FindNextByText("Архи", nullptr));
  EXPECT_EQ(nullptr, Tree->FindNextByText("ab note", nullptr)) << "only the first value";
}

TEST_F(TreeSearchFindTest, QuickSearchSelectsTheFirstMatchOrNothing) {
  Tree->SelectItem(Letter);
  Tree->QuickSearch("аб");
  EXPECT_TEXT_EQ("*аб", Tree->SearchText());
  EXPECT_EQ(Contract, Tree->FirstSelected()) << "from the top, not from the selection";
  Tree->QuickSearch("нет такого");
  EXPECT_EQ(nullptr, Tree->FirstSelected());
  EXPECT_TRUE(Notices.empty());
}

// Ctrl+F, the typed text and Enter find the first match under its collapsed parent; F3 walks on
// to a match two collapsed levels down, then reports the end, clears the selection and starts
// again from the top.
TEST_F(TreeSearchFindTest, CtrlFThenF3WalksTheMatchesAndStartsOverAfterTheNotice) {
  FocusTree();
  Press('F', plat::ssCtrl);
  TKRCaptionEditor* editor = Tree->SearchEditor();
  ASSERT_NE(nullptr, editor);
  EXPECT_TRUE(editor->Focused());
  Type("отчёт");
  Press(plat::VK_RETURN);
  EXPECT_TEXT_EQ("отчёт", Tree->SearchText());
  EXPECT_EQ(March, Tree->FirstSelected());
  EXPECT_TRUE(Docs->Expanded());
  EXPECT_FALSE(Archive->Expanded());
  EXPECT_EQ(nullptr, Tree->SearchEditor()) << "closed and forgotten";
  EXPECT_TRUE(Tree->Focused()) << "the focus came back";

  struct TStep {
    const char* Selected;
    std::vector<std::string> Notices;
  };
  const TStep steps[] = {
      {"Старый ОТЧЁТ", {}},
      {"(none)", {"|Поиск завершен"}},
      {"Отчёт за март", {"|Поиск завершен"}},
  };
  for (const TStep& step : steps) {
    Press(kF3);
    EXPECT_TEXT_EQ(step.Selected, Selected());
    EXPECT_EQ(step.Notices, Notices);
  }
  EXPECT_TRUE(Archive->Expanded());
  EXPECT_TRUE(Old->Expanded());

  // From no selection, a text nowhere in the tree.
  Tree->SelectItem(nullptr);
  Notices.clear();
  Tree->QuickSearch("нет такого");
  Tree->FindNext();
  EXPECT_EQ((std::vector<std::string>{"|Ничего не найдено"}), Notices);
}

TEST_F(TreeSearchFindTest, TypingOpensTheEditorWithTheCharacterOnlyWhileTheActionIsEnabled) {
  FocusTree();
  Type("д");
  ASSERT_NE(nullptr, Tree->SearchEditor());
  EXPECT_TEXT_EQ("д", Tree->SearchEditor()->Text().Text()) << "the typed character went on";
  Type("о");
  Press(plat::VK_RETURN);
  EXPECT_EQ(Docs, Tree->FirstSelected());
  Press(kF3);
  EXPECT_EQ(Contract, Tree->FirstSelected());

  Tree->QuickSearchAction()->SetEnabled(false);
  FocusTree();
  Type("а");
  EXPECT_EQ(nullptr, Tree->SearchEditor());
  EXPECT_EQ(nullptr, CaptionEditor());
  EXPECT_EQ(Contract, Tree->FirstSelected());

  // A quick typist's letters are all in the queue before the first one opens the editor.
  Tree->QuickSearchAction()->SetEnabled(true);
  FocusTree();
  Type("дог");
  ASSERT_NE(nullptr, Tree->SearchEditor());
  EXPECT_TEXT_EQ("дог", Tree->SearchEditor()->Text().Text());
  Press(plat::VK_ESCAPE);
}

TEST_F(TreeSearchFindTest, F3WithoutSearchTextOpensTheEditorAndEscLeavesEverything) {
  Tree->SelectItem(Letter);
  FocusTree();
  Press(kF3);
  TKRCaptionEditor* editor = Tree->SearchEditor();
  ASSERT_NE(nullptr, editor);
  // Over the selected row, at the client panel's full width.
  const plat::TRect row = Tree->ItemDisplayRect(Letter);
  const plat::TRect content = Tree->ClientPanel()->GetContentRect();
  EXPECT_EQ(Tree->ClientPanel()->ClientToScreen({content.Left, row.Top}),
            (plat::TPoint{editor->Left(), editor->Top()}));
  EXPECT_EQ(content.Width(), editor->Width());
  Type("арх");
  Press(plat::VK_ESCAPE);
  EXPECT_EQ(nullptr, Tree->SearchEditor());
  EXPECT_TRUE(Tree->SearchText().empty());
  EXPECT_EQ(Letter, Tree->FirstSelected());
  EXPECT_TRUE(Tree->Focused());
  EXPECT_TRUE(Notices.empty());

  // Opening again replaces an open editor.
  Tree->StartQuickSearch();
  TKRCaptionEditor* first = Tree->SearchEditor();
  Tree->StartQuickSearch();
  ASSERT_NE(nullptr, Tree->SearchEditor());
  EXPECT_NE(first, Tree->SearchEditor());
  EXPECT_EQ(Tree->SearchEditor(), CaptionEditor());
  Pump();
  Press(plat::VK_ESCAPE);
  EXPECT_EQ(nullptr, Tree->SearchEditor());
  EXPECT_EQ(nullptr, CaptionEditor());
}

TEST_F(TreeSearchFindTest, ATreeFreedWithItsEditorOpenLeavesNoEditorBehind) {
  FocusTree();
  Press('F', plat::ssCtrl);
  ASSERT_NE(nullptr, Tree->SearchEditor());
  Type("арх");
  delete Tree;
  Tree = nullptr;
  Pump();
  EXPECT_EQ(nullptr, CaptionEditor());
  EXPECT_TRUE(Notices.empty());
}

}  // namespace
}  // namespace kr
