// The code editor on the headless back end: editing by keys, caret and selection by keys and
// mouse, the undo list, the clipboard, tabs, positions and words, search and replace with the
// confirmation event, lazy colouring (counted scans) and what it paints.
#include "ui/editor/syn_edit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/utils.h"
#include "platform/gui/screen.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/probe_form_fixture.h"

namespace kr {
namespace {

// A small highlighter that counts its scans: words of letters, "(*" ... "*)" comments that run
// over lines (range 1), any other character alone.
class TCountingHighlighter : public TSynCustomHighlighter {
 public:
  static constexpr int kComment = 0;
  static constexpr int kWord = 1;
  static constexpr int kOther = 2;
  static constexpr int kEol = 3;

  TCountingHighlighter() {
    Comment = AddAttribute(std::make_unique<TSynHighlighterAttributes>("Comment"));
    Comment->SetForeground(plat::RGB(0, 128, 0));
    Word = AddAttribute(std::make_unique<TSynHighlighterAttributes>("Word"));
    Word->SetForeground(plat::RGB(0, 0, 255));
  }

  void SetLine(const std::string& line, int index) override {
    FLine = line;
    FRun = 0;
    ++Scans[index];
    Next();
  }
  void Next() override {
    FStart = FRun;
    const std::size_t n = FLine.size();
    if (FRun >= n) {
      FKind = kEol;
      return;
    }
    if (FRange == 0 && FLine.compare(FRun, 2, "(*") == 0) {
      FRange = 1;
      FRun += 2;
    }
    if (FRange == 1) {
      const std::size_t close = FLine.find("*)", FRun);
      if (close == std::string::npos) {
        FRun = n;
      } else {
        FRun = close + 2;
        FRange = 0;
      }
      FKind = kComment;
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(FLine[FRun]))) {
      while (FRun < n && std::isalpha(static_cast<unsigned char>(FLine[FRun]))) ++FRun;
      FKind = kWord;
      return;
    }
    ++FRun;
    FKind = kOther;
  }
  bool GetEol() const override { return FKind == kEol; }
  std::string GetToken() const override { return FLine.substr(FStart, FRun - FStart); }
  int GetTokenKind() const override { return FKind; }
  int GetTokenPos() const override { return static_cast<int>(FStart); }
  TSynHighlighterAttributes* GetTokenAttribute() const override {
    return FKind == kComment ? Comment : FKind == kWord ? Word : nullptr;
  }
  TSynRange GetRange() const override { return FRange; }
  void SetRange(TSynRange range) override { FRange = range; }
  void ResetRange() override { FRange = 0; }
  TSynHighlighterAttributes* GetDefaultAttribute(int index) const override {
    return index == SYN_ATTR_COMMENT ? Comment : index == SYN_ATTR_IDENTIFIER ? Word : nullptr;
  }
  std::string GetLanguageName() const override { return "Counting"; }
  TSynIdentChars GetIdentChars() const override {
    TSynIdentChars chars;
    for (int c = 0; c < 256; ++c) chars.set(static_cast<std::size_t>(c), std::isalpha(c) != 0);
    return chars;
  }

  int MaxScanned() const { return Scans.empty() ? -1 : Scans.rbegin()->first; }

  std::map<int, int> Scans;  // line index -> scans
  TSynHighlighterAttributes* Comment = nullptr;
  TSynHighlighterAttributes* Word = nullptr;

 private:
  std::string FLine;
  std::size_t FRun = 0;
  std::size_t FStart = 0;
  int FKind = kEol;
  TSynRange FRange = 0;
};

std::string Lines(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) {
    if (i) all += "\r\n";
    all += text;
  }
  return all;
}

class SynEditTest : public test::ProbeFormTest {
 public:
  void SetUp() override {
    ProbeFormTest::SetUp();
    Editor = Add<TSynEdit>({0, 0, 200, 150});
    Editor->Font().SetHeight(-10);  // test cells of 5 x 10 pixels
    Editor->Gutter().Visible = false;
    Editor->GutterChanged();
    Editor->SetSearchEngine(&Search);
    Other = Add<TSynEdit>({0, 140, 20, 150});
    Pump();
  }
  void TearDown() override {
    Editor = nullptr;
    ProbeFormTest::TearDown();
  }
  void Focus() {
    Editor->SetFocus();
    Pump();
  }
  // The screen point of a buffer position's cell (its middle).
  plat::TPoint CellPoint(TBufferCoord position) {
    const plat::TPoint p = Editor->RowColumnToPixels(position);
    return Editor->ClientPanel()->ClientToScreen(
        {p.X + Editor->CharWidth() / 2, p.Y + Editor->LineHeight() / 2});
  }
  // Whether any pixel of the cell has the colour.
  bool CellHas(TBufferCoord position, plat::TColor color) {
    const plat::TPoint p = Editor->ClientPanel()->ClientToScreen(
        Editor->RowColumnToPixels(position));
    plat::TScreen& screen = App().Screen();
    screen.PaintAndCompose();
    for (int y = p.Y; y < p.Y + Editor->LineHeight(); ++y) {
      for (int x = p.X; x < p.X + Editor->CharWidth(); ++x) {
        if (screen.Pixel(x, y) == plat::ColorToRGB(color)) return true;
      }
    }
    return false;
  }
  plat::TColor ScreenPixel(plat::TPoint client) {
    plat::TScreen& screen = App().Screen();
    screen.PaintAndCompose();
    const plat::TPoint p = Editor->ClientPanel()->ClientToScreen(client);
    return screen.Pixel(p.X, p.Y);
  }

  TSynEditSearch Search;
  TSynEdit* Editor = nullptr;
  TSynEdit* Other = nullptr;
};

// --- Editing by keys ---

struct TKeyStep {
  std::uint16_t Key;        // 0: type Text instead
  plat::TShiftState Shift;
  const char* Text;
};

TEST_F(SynEditTest, KeysEditTheText) {
  struct TCase {
    const char* Name;
    const char* Text;
    TBufferCoord Caret;
    std::vector<TKeyStep> Steps;
    const char* Expected;
    TBufferCoord ExpectedCaret;
  };
  const std::uint16_t L = plat::VK_LEFT, R = plat::VK_RIGHT, U = plat::VK_UP, D = plat::VK_DOWN;
  const TCase cases[] = {
      {"typing inserts at the caret", "ac", {2, 1}, {{0, 0, "b"}}, "abc", {3, 1}},
      {"Cyrillic bytes are typed as they are", "", {1, 1}, {{0, 0, "Жук"}}, "Жук", {4, 1}},
      {"Enter splits the line", "abcd", {3, 1}, {{plat::VK_RETURN, 0, nullptr}}, "ab\r\ncd",
       {1, 2}},
      {"Backspace at a line start joins the lines", "ab\r\ncd", {1, 2},
       {{plat::VK_BACK, 0, nullptr}}, "abcd", {3, 1}},
      {"Delete at a line end joins the lines", "ab\r\ncd", {3, 1},
       {{plat::VK_DELETE, 0, nullptr}}, "abcd", {3, 1}},
      {"Backspace at the very start does nothing", "ab", {1, 1}, {{plat::VK_BACK, 0, nullptr}},
       "ab", {1, 1}},
      {"Ctrl+Backspace takes the word before", "one two", {8, 1},
       {{plat::VK_BACK, plat::ssCtrl, nullptr}}, "one ", {5, 1}},
      {"a selection is replaced by what is typed", "hello world", {1, 1},
       {{R, plat::ssShift, nullptr}, {R, plat::ssShift, nullptr}, {0, 0, "J"}}, "Jllo world",
       {2, 1}},
      {"Shift+Ctrl+Right selects a word, Delete takes it", "one two", {1, 1},
       {{R, plat::ssShift | plat::ssCtrl, nullptr}, {plat::VK_DELETE, 0, nullptr}}, "two",
       {1, 1}},
      {"up and down keep the column over a shorter line", "abcdef\r\nab\r\nabcdef", {5, 1},
       {{D, 0, nullptr}, {D, 0, nullptr}, {0, 0, "X"}}, "abcdef\r\nab\r\nabcdXef", {6, 3}},
      {"Left at a line start goes to the end of the line above", "ab\r\ncd", {1, 2},
       {{L, 0, nullptr}, {0, 0, "X"}}, "abX\r\ncd", {4, 1}},
      {"Right at a line end goes to the next line", "ab\r\ncd", {3, 1},
       {{R, 0, nullptr}, {0, 0, "X"}}, "ab\r\nXcd", {2, 2}},
      {"Up on the first line stays on it", "ab", {2, 1}, {{U, 0, nullptr}, {0, 0, "X"}}, "aXb",
       {3, 1}},
      {"Home, End, Ctrl+End", "ab\r\ncd", {2, 1},
       {{plat::VK_HOME, 0, nullptr}, {0, 0, "<"}, {plat::VK_END, 0, nullptr}, {0, 0, ">"},
        {plat::VK_END, plat::ssCtrl, nullptr}, {0, 0, "!"}},
       "<ab>\r\ncd!", {4, 2}},
      {"Ctrl+A then typing replaces everything", "ab\r\ncd", {1, 1},
       {{'A', plat::ssCtrl, nullptr}, {0, 0, "z"}}, "z", {2, 1}},
      {"control characters are not typed", "ab", {1, 1}, {{0, 0, "\x01\x7f"}}, "ab", {1, 1}},
  };
  Focus();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Editor->SetText(c.Text);
    Editor->SetCaretXY(c.Caret);
    for (const TKeyStep& step : c.Steps) {
      if (step.Key) {
        Press(step.Key, step.Shift);
      } else {
        Type(step.Text);
      }
    }
    EXPECT_TEXT_EQ(c.Expected, Editor->GetText());
    EXPECT_EQ(c.ExpectedCaret, Editor->CaretXY());
    EXPECT_TRUE(Editor->Focused());
  }
}

TEST_F(SynEditTest, ReadOnlyEditorTakesNoEdits) {
  Editor->SetText("abc");
  Editor->ReadOnly = true;
  Focus();
  Type("x");
  Press(plat::VK_DELETE);
  Press(plat::VK_RETURN);
  Editor->SelectAll();
  Editor->SetSelText("y");
  EXPECT_TEXT_EQ("abc", Editor->GetText());
  EXPECT_FALSE(Editor->Modified);
  EXPECT_FALSE(Editor->CanUndo());
}

TEST_F(SynEditTest, BlockedEditorTakesNoInputUntilTheBlockEnds) {
  Editor->SetText("ab");
  Focus();
  Editor->SetCaretXY({3, 1});
  Editor->SetEnabled(false);
  Type("x");
  Press(plat::VK_BACK);
  Press(plat::VK_HOME);
  Backend->Click(CellPoint({1, 1}));
  Pump();
  EXPECT_TEXT_EQ("ab", Editor->GetText());
  EXPECT_EQ((TBufferCoord{3, 1}), Editor->CaretXY());
  Editor->SetEnabled(true);
  Focus();
  Type("x");
  EXPECT_TEXT_EQ("abx", Editor->GetText());
}

TEST_F(SynEditTest, CaretFollowsTheFocusBetweenEditors) {
  auto* second = Add<TSynEdit>({100, 0, 200, 60});
  second->Font().SetHeight(-10);
  second->SetText("abc");
  Editor->SetText("abc");
  Pump();
  Focus();
  Editor->SetCaretXY({3, 1});
  EXPECT_TRUE(App().Input().CaretShown());
  EXPECT_EQ(Editor->RowColumnToPixels({3, 1}), App().Input().CaretPos());
  second->SetFocus();
  Pump();
  second->SetCaretXY({2, 1});
  EXPECT_TRUE(App().Input().CaretShown());
  EXPECT_EQ(second->RowColumnToPixels({2, 1}), App().Input().CaretPos());
  // Moving the caret of the editor without the focus leaves the caret where it is.
  Editor->SetCaretXY({1, 1});
  EXPECT_EQ(second->RowColumnToPixels({2, 1}), App().Input().CaretPos());
  EXPECT_TRUE(App().Input().CaretShown());
}

// --- Tabs ---

TEST_F(SynEditTest, TabsFollowTheTabWidthAndStayInTheEditorWhenWanted) {
  Editor->SetTabWidth(4);
  Editor->SetText("\tx\r\nab\tc");
  // A tab reaches the next tab stop: display columns, and back.
  EXPECT_EQ(5, Editor->BufferToDisplayX({2, 1}));
  EXPECT_EQ(5, Editor->BufferToDisplayX({4, 2}));
  EXPECT_EQ(6, Editor->BufferToDisplayX({5, 2}));
  EXPECT_EQ(3, Editor->DisplayToBufferX(2, 3));
  EXPECT_EQ(4, Editor->DisplayToBufferX(2, 5));
  EXPECT_EQ(5, Editor->DisplayToBufferX(2, 9));
  // Down from column 5 of line 1 (after the tab) lands after the tab of line 2.
  Focus();
  Editor->SetCaretXY({2, 1});
  Press(plat::VK_DOWN);
  EXPECT_EQ((TBufferCoord{4, 2}), Editor->CaretXY());

  // With WantTabs, Tab types blanks to the next stop and the focus stays; without, it moves on.
  Editor->WantTabs = true;
  Editor->SetTabWidth(2);
  Editor->SetText("abc");
  Editor->SetCaretXY({2, 1});
  Press(plat::VK_TAB);
  EXPECT_TEXT_EQ("a bc", Editor->GetText());
  Press(plat::VK_TAB);
  EXPECT_TEXT_EQ("a   bc", Editor->GetText());
  EXPECT_TRUE(Editor->Focused());
  for (std::uint16_t key : {plat::VK_LEFT, plat::VK_RIGHT, plat::VK_UP, plat::VK_DOWN}) {
    Press(key);
    EXPECT_TRUE(Editor->Focused()) << key;
  }
  EXPECT_TRUE(Form->Keys.empty());
  Editor->WantTabs = false;
  Press(plat::VK_TAB);
  EXPECT_TEXT_EQ("a   bc", Editor->GetText());
}

// --- Undo ---

TEST_F(SynEditTest, UndoTakesBackEntriesAndEveryEntryMarksTheTextChanged) {
  int added = 0;
  Editor->UndoList().OnAddedUndo = [&](TObject*) { ++added; };
  Editor->SetText("one\r\ntwo");
  EXPECT_EQ(0, added);
  EXPECT_FALSE(Editor->Modified);
  EXPECT_FALSE(Editor->CanUndo());
  Focus();
  Editor->SetCaretXY({4, 1});
  Type("abc");  // typing joins into one entry
  EXPECT_EQ(3, added);
  EXPECT_TRUE(Editor->Modified);
  EXPECT_EQ(1, Editor->UndoList().Count());
  Press(plat::VK_RETURN);
  Editor->SetSelection({1, 2}, {4, 3});
  Press(plat::VK_DELETE);  // takes a selection over a line break
  EXPECT_TEXT_EQ("oneabc\r\n", Editor->GetText());
  EXPECT_EQ(3, Editor->UndoList().Count());

  Press('Z', plat::ssCtrl);
  EXPECT_TEXT_EQ("oneabc\r\n\r\ntwo", Editor->GetText());
  EXPECT_EQ((TBufferCoord{4, 3}), Editor->CaretXY());
  EXPECT_EQ((TBufferCoord{1, 2}), Editor->BlockBegin());
  Press('Z', plat::ssCtrl);
  EXPECT_TEXT_EQ("oneabc\r\ntwo", Editor->GetText());
  EXPECT_EQ((TBufferCoord{7, 1}), Editor->CaretXY());
  Press('Z', plat::ssCtrl);
  EXPECT_TEXT_EQ("one\r\ntwo", Editor->GetText());
  EXPECT_EQ((TBufferCoord{4, 1}), Editor->CaretXY());
  EXPECT_FALSE(Editor->CanUndo());
  Press('Z', plat::ssCtrl);  // nothing left: nothing happens
  EXPECT_TEXT_EQ("one\r\ntwo", Editor->GetText());
  // Undoing enters nothing into the list.
  EXPECT_EQ(5, added);

  // Typing after a caret move starts a new entry.
  Type("x");
  Editor->SetCaretXY({1, 2});
  Type("y");
  EXPECT_EQ(2, Editor->UndoList().Count());
}

TEST_F(SynEditTest, UndoListIsBounded) {
  Focus();
  for (int i = 0; i < TSynEditUndoList::kMaxUndo + 10; ++i) {
    Editor->SetCaretXY({1, 1});
    Editor->SetSelText("x");
  }
  EXPECT_EQ(TSynEditUndoList::kMaxUndo, Editor->UndoList().Count());
}

// --- Clipboard ---

TEST_F(SynEditTest, ClipboardCopiesCutsAndPastesLines) {
  Focus();
  Editor->SetText("first\r\nsecond");
  Backend->Clipboard = "before";
  Editor->SetCaretXY({2, 1});
  Press('C', plat::ssCtrl);  // nothing selected: the clipboard keeps its text
  EXPECT_EQ("before", Backend->Clipboard);
  Editor->SetSelection({3, 1}, {4, 2});
  Press('C', plat::ssCtrl);
  EXPECT_TEXT_EQ("rst\r\nsec", ClipboardText());
  Press('X', plat::ssCtrl);
  EXPECT_TEXT_EQ("fiond", Editor->GetText());
  Press(plat::VK_END);
  Press('V', plat::ssCtrl);
  EXPECT_TEXT_EQ("fiondrst\r\nsec", Editor->GetText());
  EXPECT_EQ((TBufferCoord{4, 2}), Editor->CaretXY());
  Press(plat::VK_INSERT, plat::ssShift);
  EXPECT_TEXT_EQ("fiondrst\r\nsecrst\r\nsec", Editor->GetText());
  // Cyrillic text goes through the clipboard unchanged.
  Editor->SetText("Привет");
  Press('A', plat::ssCtrl);
  Press(plat::VK_INSERT, plat::ssCtrl);
  EXPECT_TEXT_EQ("Привет", ClipboardText());
  // An empty clipboard pastes nothing and enters nothing into the undo list.
  Backend->Clipboard.clear();
  Editor->SetText("abc");
  Press('V', plat::ssCtrl);
  EXPECT_TEXT_EQ("abc", Editor->GetText());
  EXPECT_FALSE(Editor->CanUndo());
}

// --- Mouse ---

TEST_F(SynEditTest, MousePlacesTheCaretSelectsAndPicksWords) {
  Editor->SetText("alpha beta\r\ngamma");
  Pump();
  // A click on the right half of a cell puts the caret after that character.
  const plat::TPoint b = CellPoint({8, 1});
  Backend->Click({b.X + 1, b.Y});
  Pump();
  EXPECT_TRUE(Editor->Focused());
  EXPECT_EQ((TBufferCoord{9, 1}), Editor->CaretXY());
  // Shift+click extends the selection from the caret.
  Backend->KeyDown(plat::VK_SHIFT);
  Backend->Click(CellPoint({3, 2}));
  Backend->KeyUp(plat::VK_SHIFT);
  Pump();
  EXPECT_TEXT_EQ("ta\r\nga", Editor->SelText());
  // A drag selects from the press to the release.
  Backend->MouseDown(CellPoint({1, 1}));
  Backend->MouseMove(CellPoint({3, 1}));
  Backend->MouseUp(CellPoint({3, 1}));
  Pump();
  EXPECT_TEXT_EQ("al", Editor->SelText());
  // A click below the last line goes to that line; past its end to its end.
  Backend->Click(Editor->ClientPanel()->ClientToScreen({190, 120}));
  Pump();
  EXPECT_EQ((TBufferCoord{6, 2}), Editor->CaretXY());
  // A double click selects the word.
  Clock->Advance(1000);
  Backend->Click(CellPoint({8, 1}));
  Backend->Click(CellPoint({8, 1}));
  Pump();
  EXPECT_TEXT_EQ("beta", Editor->SelText());
}

// --- Positions and words ---

TEST_F(SynEditTest, CharIndexesAndPositionsMapBothWays) {
  Editor->SetText("ab\r\n\r\ncde");
  struct TCase {
    int Index;
    TBufferCoord Position;
  };
  // Indexes count the line break as two characters; one inside it names the line's end.
  const TCase cases[] = {{0, {1, 1}},  {2, {3, 1}},  {3, {3, 1}}, {4, {1, 2}},
                         {6, {1, 3}},  {9, {4, 3}},  {99, {4, 3}}, {-5, {1, 1}}};
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Position, Editor->CharIndexToRowCol(c.Index)) << c.Index;
  }
  for (int index : {0, 2, 4, 6, 9}) {
    EXPECT_EQ(index, Editor->RowColToCharIndex(Editor->CharIndexToRowCol(index))) << index;
  }
  // The indexes agree with the whole text.
  const std::string text = Editor->GetText();
  EXPECT_EQ('c', text[static_cast<std::size_t>(Editor->RowColToCharIndex({1, 3}))]);
}

TEST_F(SynEditTest, WordAtAPositionUsesTheWordCharacters) {
  Editor->SetText("if (x1_y) Жук");
  struct TCase {
    TBufferCoord Position;
    const char* Word;
  };
  const TCase cases[] = {{{1, 1}, "if"},     {{3, 1}, "if"}, {{4, 1}, ""},  {{6, 1}, "x1_y"},
                         {{9, 1}, "x1_y"},   {{10, 1}, ""},  {{11, 1}, ""}, {{1, 5}, ""}};
  for (const TCase& c : cases) {
    EXPECT_TEXT_EQ(c.Word, Editor->GetWordAtRowCol(c.Position))
        << c.Position.Char << ":" << c.Position.Line;
  }
  Editor->SetCaretXY({7, 1});
  EXPECT_TEXT_EQ("x1_y", Editor->WordAtCursor());
  // A highlighter's word characters replace the default ones (its words have no digits).
  TCountingHighlighter highlighter;
  Editor->SetHighlighter(&highlighter);
  EXPECT_FALSE(Editor->IsIdentChar('1'));
}

// --- Search and replace ---

TEST_F(SynEditTest, SearchOptionBitsSelectTheOccurrence) {
  struct TCase {
    const char* Name;
    TBufferCoord Caret;
    TBufferCoord Anchor;  // {0, 0}: no selection
    const char* Pattern;
    TSynSearchOptions Options;
    int Found;
    TBufferCoord SelBegin;
  };
  // Line 1: "Cat cat catalog", line 2: "dog cat".
  const TCase cases[] = {
      {"from the caret, ignoring case", {1, 1}, {0, 0}, "cat", 0, 1, {1, 1}},
      {"matching case", {1, 1}, {0, 0}, "cat", ssoMatchCase, 1, {5, 1}},
      {"whole words only", {6, 1}, {0, 0}, "cat", ssoWholeWord, 1, {5, 2}},
      {"on from the caret to the next line", {10, 1}, {0, 0}, "cat", 0, 1, {5, 2}},
      {"backwards from the caret", {10, 1}, {0, 0}, "cat", ssoBackwards, 1, {5, 1}},
      {"the whole text from its start", {5, 2}, {0, 0}, "cat", ssoEntireScope, 1, {1, 1}},
      {"only inside the selection", {3, 2}, {7, 1}, "cat", ssoSelectedOnly, 1, {9, 1}},
      {"nothing after the caret", {8, 2}, {0, 0}, "cat", 0, 0, {8, 2}},
      {"an empty pattern finds nothing", {1, 1}, {0, 0}, "", 0, 0, {1, 1}},
      {"Cyrillic letters ignoring case", {1, 1}, {0, 0}, "ЁЖ", 0, 0, {1, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Editor->SetText("Cat cat catalog\r\ndog cat");
    if (c.Anchor.Line) {
      Editor->SetSelection(c.Anchor, c.Caret);
    } else {
      Editor->SetCaretXY(c.Caret);
    }
    EXPECT_EQ(c.Found, Editor->SearchReplace(c.Pattern, "", c.Options));
    EXPECT_EQ(c.SelBegin, Editor->BlockBegin());
    if (c.Found) EXPECT_EQ(3, Editor->SelText().size());
  }
  Editor->SetText("жук ЖУК");
  EXPECT_EQ(1, Editor->SearchReplace("Жук", "", ssoWholeWord));
  EXPECT_EQ((TBufferCoord{1, 1}), Editor->BlockBegin());
  EXPECT_EQ(1, Editor->SearchReplace("Жук", "", 0));  // the next one, after the selection
  EXPECT_EQ((TBufferCoord{5, 1}), Editor->BlockBegin());
  // Without a search engine nothing is searched.
  Editor->SetSearchEngine(nullptr);
  Editor->SetCaretXY({1, 1});
  EXPECT_EQ(0, Editor->SearchReplace("жук", "", 0));
}

TEST_F(SynEditTest, ReplaceAsksTheEventAndFollowsItsAnswers) {
  using A = TSynReplaceAction;
  struct TCase {
    const char* Name;
    TSynSearchOptions Options;
    std::vector<A> Answers;  // given in turn while ssoPrompt is set
    const char* Expected;
    int Count;
  };
  const TSynSearchOptions replace = ssoReplace | ssoEntireScope;
  const TCase cases[] = {
      {"one replacement", replace, {}, "X a a\r\na", 1},
      {"all of them", replace | ssoReplaceAll, {}, "X X X\r\nX", 4},
      {"all, each confirmed", replace | ssoReplaceAll | ssoPrompt,
       {A::raReplace, A::raSkip, A::raReplace, A::raReplace}, "X a X\r\nX", 3},
      {"replace all from the question on", replace | ssoReplaceAll | ssoPrompt,
       {A::raSkip, A::raReplaceAll}, "a X X\r\nX", 3},
      {"cancel stops", replace | ssoReplaceAll | ssoPrompt, {A::raReplace, A::raCancel},
       "X a a\r\na", 1},
      {"a skip without replace-all goes on to the next one", replace | ssoPrompt,
       {A::raSkip, A::raReplace}, "a X a\r\na", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Editor->SetText("a a a\r\na");
    std::size_t asked = 0;
    std::vector<TBufferCoord> places;
    Editor->OnReplaceText = [&](TObject*, const std::string& search, const std::string& with,
                                int line, int column, A& action) {
      EXPECT_TEXT_EQ("a", search);
      EXPECT_TEXT_EQ("X", with);
      EXPECT_EQ(A::raReplace, action);
      // The occurrence asked about is selected.
      EXPECT_TEXT_EQ("a", Editor->SelText());
      places.push_back({column, line});
      action = asked < c.Answers.size() ? c.Answers[asked] : A::raReplace;
      ++asked;
    };
    EXPECT_EQ(c.Count, Editor->SearchReplace("a", "X", c.Options));
    EXPECT_TEXT_EQ(c.Expected, Editor->GetText());
    EXPECT_EQ(c.Answers.size(), asked);
    if (!places.empty()) EXPECT_EQ((TBufferCoord{1, 1}), places.front());
  }
  // A replace of all is one step of the undo list.
  Editor->OnReplaceText = nullptr;
  Editor->SetText("a a\r\na");
  EXPECT_EQ(3, Editor->SearchReplace("a", "bb", replace | ssoReplaceAll));
  EXPECT_TEXT_EQ("bb bb\r\nbb", Editor->GetText());
  Editor->Undo();
  EXPECT_TEXT_EQ("a a\r\na", Editor->GetText());
  // A replacement that holds the pattern is not searched again.
  Editor->SetText("a a");
  EXPECT_EQ(2, Editor->SearchReplace("a", "aa", replace | ssoReplaceAll));
  EXPECT_TEXT_EQ("aa aa", Editor->GetText());
  // Inside a selection only what it covers is replaced.
  Editor->SetText("a a a a");
  Editor->SetSelection({3, 1}, {6, 1});
  EXPECT_EQ(2, Editor->SearchReplace("a", "XY", ssoReplace | ssoReplaceAll | ssoSelectedOnly));
  EXPECT_TEXT_EQ("a XY XY a", Editor->GetText());
}

// An occurrence that overlaps one before the position is still found from the position, both
// ways, and a replacement that runs into the rest of the line leaves no occurrence behind.
TEST_F(SynEditTest, SearchFromAPositionFindsOverlappingOccurrences) {
  struct TCase {
    const char* Name;
    TBufferCoord Caret;
    TSynSearchOptions Options;
    TBufferCoord SelBegin;
  };
  const TCase cases[] = {
      {"forwards from inside an earlier occurrence", {2, 1}, 0, {2, 1}},
      {"backwards from the line's end", {4, 1}, ssoBackwards, {2, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Editor->SetText("aaa");
    Editor->SetCaretXY(c.Caret);
    EXPECT_EQ(1, Editor->SearchReplace("aa", "", c.Options));
    EXPECT_EQ(c.SelBegin, Editor->BlockBegin());
    EXPECT_TEXT_EQ("aa", Editor->SelText());
  }
  Editor->SetText("aaaaaaaaa");
  EXPECT_EQ(3, Editor->SearchReplace("aaa", "aaaa", ssoReplace | ssoReplaceAll | ssoEntireScope));
  EXPECT_TEXT_EQ("aaaaaaaaaaaa", Editor->GetText());
}

TEST_F(SynEditTest, EditorFreedByTheReplaceEventStopsAtOnce) {
  Editor->SetText("a a a");
  TSynEdit* editor = Editor;
  Editor = nullptr;
  editor->OnReplaceText = [&](TObject*, const std::string&, const std::string&, int, int,
                              TSynReplaceAction& action) {
    action = TSynReplaceAction::raReplace;
    delete editor;
  };
  EXPECT_EQ(1, editor->SearchReplace("a", "b", ssoReplace | ssoReplaceAll | ssoPrompt));
}

// --- Keys the editor leaves to others ---

TEST_F(SynEditTest, ShortcutsOfParentsStillWorkWhileEditingKeysStayInTheEditor) {
  int saved = 0;
  Form->AddActions({TKRAction::CreateWithShortCutNamed(
      Form.get(), [&](TObject*) { ++saved; }, plat::ShortCut('S', plat::ssCtrl), "", "save",
      "save")});
  Editor->SetText("ab");
  Focus();
  Press('S', plat::ssCtrl);
  EXPECT_EQ(1, saved);
  EXPECT_TEXT_EQ("ab", Editor->GetText());
  // Enter and Ctrl+Z are the editor's: the form hears neither.
  Form->Keys.clear();
  Press(plat::VK_RETURN);
  Press('Z', plat::ssCtrl);
  for (std::uint16_t key : Form->Keys) {
    EXPECT_TRUE(key == plat::VK_CONTROL) << key;
  }
  EXPECT_TEXT_EQ("ab", Editor->GetText());
  // The editor's own OnKeyDown still hears every key (an owner clears a mark on any key).
  std::vector<std::uint16_t> heard;
  Editor->OnKeyDown = [&](TObject*, std::uint16_t& key, plat::TShiftState) {
    heard.push_back(key);
  };
  Press(plat::VK_LEFT);
  Press(plat::VK_F1 + 8);
  EXPECT_EQ((std::vector<std::uint16_t>{plat::VK_LEFT, plat::VK_F1 + 8}), heard);
}

// --- Lazy colouring ---

class SynEditColouringTest : public SynEditTest {
 public:
  void SetUp() override {
    SynEditTest::SetUp();
    Editor->SetHighlighter(&Highlighter);
    Editor->SetText(Lines(300, "word x"));
    Pump();
  }
  int LastVisible() { return Editor->TopLine() - 1 + Editor->LinesInWindow(); }

  TCountingHighlighter Highlighter;
};

TEST_F(SynEditColouringTest, OnlyLinesInViewAreScanned) {
  ASSERT_GT(Editor->LinesInWindow(), 5);
  EXPECT_EQ(0, Highlighter.Scans.begin()->first);
  EXPECT_LE(Highlighter.MaxScanned(), LastVisible());
  for (const auto& [line, scans] : Highlighter.Scans) EXPECT_EQ(1, scans) << line;
  // A keystroke that keeps the line's end state scans that line only.
  Focus();
  Editor->SetCaretXY({1, 3});
  Pump();
  Highlighter.Scans.clear();
  Type("a");
  EXPECT_EQ((std::map<int, int>{{2, 1}}), Highlighter.Scans);
}

TEST_F(SynEditColouringTest, KeystrokeScansNoLineBelowTheWindowAndScrollingNoLineTwice) {
  Focus();
  Editor->SetTopLine(100);
  Editor->SetCaretXY({1, 103});
  Pump();
  Highlighter.Scans.clear();
  // Opening a block comment changes the end state of every following line.
  Type("(");
  Type("*");
  EXPECT_GE(Highlighter.MaxScanned(), LastVisible() - 1);
  EXPECT_LE(Highlighter.MaxScanned(), LastVisible());
  EXPECT_EQ(102, Highlighter.Scans.begin()->first);
  TSynRange range = 0;
  EXPECT_TRUE(Editor->LineEndRange(LastVisible() - 1, range));
  EXPECT_EQ(1, range);
  EXPECT_FALSE(Editor->LineEndRange(LastVisible() + 1, range));

  // One screen per step down to the end: each line is scanned once, in view.
  Highlighter.Scans.clear();
  const int step = Editor->LinesInWindow();
  while (Editor->TopLine() + step <= Editor->LineCount()) {
    Editor->SetTopLine(Editor->TopLine() + step);
    Pump();
    EXPECT_LE(Highlighter.MaxScanned(), LastVisible());
  }
  for (const auto& [line, scans] : Highlighter.Scans) EXPECT_EQ(1, scans) << line;
  for (int line = 103; line < Editor->LineCount(); ++line) {
    ASSERT_TRUE(Editor->LineEndRange(line, range)) << line;
    EXPECT_EQ(1, range) << line;
  }

  // Closing the comment again: lines far above and below the window are left alone; lines that
  // come into view later end in their old state again and the marking stops there.
  Editor->SetCaretXY({3, 103});
  Pump();
  Highlighter.Scans.clear();
  Type("*)");
  EXPECT_LE(Highlighter.MaxScanned(), LastVisible());
  Editor->SetTopLine(Editor->LineCount());
  Pump();
  for (int line = 102; line < Editor->LineCount(); ++line) {
    ASSERT_TRUE(Editor->LineEndRange(line, range)) << line;
    EXPECT_EQ(0, range) << line;
  }
}

TEST_F(SynEditColouringTest, JumpingFarDownScansTheLinesBetweenOnceForTheirStates) {
  Editor->SetText("(*\r\n" + Lines(299, "x"));
  Pump();
  Highlighter.Scans.clear();
  Editor->SetTopLine(250);
  Pump();
  for (const auto& [line, scans] : Highlighter.Scans) EXPECT_EQ(1, scans) << line;
  TSynRange range = 0;
  ASSERT_TRUE(Editor->LineEndRange(260, range));
  EXPECT_EQ(1, range);
  // The painted lines carry the comment colour.
  EXPECT_TRUE(CellHas({1, 251}, Highlighter.Comment->Foreground()));
}

TEST_F(SynEditColouringTest, StatesAfterRandomEditsAreThoseOfAFullScan) {
  std::mt19937 random(94);
  const char* const pieces[] = {"(*", "*)", "\r\n", "ab", " ", "(*x\r\ny*)"};
  auto pick = [&](int count) {
    return static_cast<int>(random() % static_cast<unsigned>(count));
  };
  for (int round = 0; round < 6; ++round) {
    for (int step = 0; step < 40; ++step) {
      const int line = 1 + pick(Editor->LineCount());
      const int length = static_cast<int>(Editor->Line(line - 1).size());
      const TBufferCoord at{1 + pick(length + 1), line};
      if (pick(3) == 0) {
        Editor->SetSelection(at, {at.Char, std::min(Editor->LineCount(), line + pick(3))});
        Editor->SetSelText(std::string());
      } else {
        Editor->SetCaretXY(at);
        Editor->SetSelText(pieces[pick(6)]);
      }
      if (pick(4) == 0) {
        Editor->SetTopLine(1 + pick(Editor->LineCount()));
        Pump();
      }
    }
    // Every line through the view, then each end state against a scan of the whole text.
    Editor->SetTopLine(1);
    Pump();
    while (Editor->TopLine() + Editor->LinesInWindow() <= Editor->LineCount()) {
      Editor->SetTopLine(Editor->TopLine() + Editor->LinesInWindow());
      Pump();
    }
    TCountingHighlighter reference;
    reference.ResetRange();
    for (int i = 0; i < Editor->LineCount(); ++i) {
      reference.SetLine(Editor->Line(i), i);
      while (!reference.GetEol()) reference.Next();
      TSynRange range = 0;
      ASSERT_TRUE(Editor->LineEndRange(i, range)) << "round " << round << ", line " << i;
      ASSERT_EQ(reference.GetRange(), range) << "round " << round << ", line " << i;
    }
  }
}

TEST_F(SynEditColouringTest, HighlighterFreedLeavesPlainText) {
  auto highlighter = std::make_unique<TCountingHighlighter>();
  Editor->SetHighlighter(highlighter.get());
  highlighter.reset();
  EXPECT_EQ(nullptr, Editor->Highlighter());
  Editor->SetText("word");
  Pump();
  TSynRange range = 0;
  EXPECT_FALSE(Editor->LineEndRange(0, range));
  EXPECT_TRUE(CellHas({1, 1}, Editor->Font().Color()));
}

// --- What it paints ---

TEST_F(SynEditTest, PaintsGutterActiveLineSpecialLineTokensAndSelection) {
  TCountingHighlighter highlighter;
  Editor->SetHighlighter(&highlighter);
  TSynGutter& gutter = Editor->Gutter();
  gutter.Visible = true;
  gutter.ShowLineNumbers = true;
  gutter.Gradient = true;
  gutter.AutoSize = true;
  gutter.GradientStartColor = plat::RGB(255, 255, 255);
  gutter.GradientEndColor = plat::RGB(0, 0, 128);
  Editor->GutterChanged();
  const plat::TColor active = plat::RGB(245, 245, 254);
  Editor->SetActiveLineColor(active);
  Editor->OnSpecialLineColors = [](TObject*, int line, bool& special, plat::TColor& fore,
                                   plat::TColor& back) {
    if (line != 2) return;
    special = true;
    fore = plat::clRed;
    back = plat::RGB(255, 255, 0);
  };
  Editor->SetText("ab cd\r\nef gh\r\nij (*k*)\r\nmn");
  Editor->SetCaretXY({1, 1});
  Pump();

  // The gutter: four digits wide at least, a gradient left to right, numbers right-aligned.
  const int width = Editor->GutterWidth();
  EXPECT_EQ(gutter.LeftOffset + gutter.RightOffset + 4 * Editor->CharWidth(), width);
  const int lineH = Editor->LineHeight();
  EXPECT_EQ(plat::RGB(255, 255, 255), ScreenPixel({0, lineH / 2}));
  EXPECT_EQ(plat::RGB(0, 0, 128), ScreenPixel({width - 1, lineH / 2}));
  bool numberShown = false;
  for (int x = width - gutter.RightOffset - Editor->CharWidth(); x < width; ++x) {
    for (int y = lineH; y < 2 * lineH; ++y) {
      numberShown |= ScreenPixel({x, y}) == plat::ColorToRGB(gutter.NumberColor);
    }
  }
  EXPECT_TRUE(numberShown);

  const int right = Editor->ClientPanel()->GetContentRect().Right - 1;
  // The caret's line has the active face; another line the editor's own.
  EXPECT_EQ(active, ScreenPixel({right, lineH / 2}));
  EXPECT_EQ(plat::ColorToRGB(Editor->Color()), ScreenPixel({right, 2 * lineH + lineH / 2}));
  // The special line takes the event's colours over its tokens' own.
  EXPECT_EQ(plat::RGB(255, 255, 0), ScreenPixel({right, lineH + lineH / 2}));
  EXPECT_TRUE(CellHas({1, 2}, plat::clRed));
  EXPECT_FALSE(CellHas({1, 2}, highlighter.Word->Foreground()));
  // Tokens in their attributes' colours.
  EXPECT_TRUE(CellHas({1, 3}, highlighter.Word->Foreground()));
  EXPECT_TRUE(CellHas({5, 3}, highlighter.Comment->Foreground()));
  EXPECT_TRUE(CellHas({2, 1}, highlighter.Word->Foreground()));

  // A selection in the selection colours; the active face moves with the caret.
  Editor->SetSelection({1, 4}, {2, 4});
  Pump();
  EXPECT_TRUE(CellHas({1, 4}, plat::clHighlight));
  EXPECT_FALSE(CellHas({2, 4}, plat::clHighlight));
  EXPECT_EQ(plat::ColorToRGB(Editor->Color()), ScreenPixel({right, lineH / 2}));
  EXPECT_EQ(active, ScreenPixel({right, 3 * lineH + lineH / 2}));
}

TEST_F(SynEditTest, ScrollingFollowsTheCaretAndKeepsTheGutterInPlace) {
  Editor->Gutter().Visible = true;
  Editor->Gutter().ShowLineNumbers = true;
  Editor->GutterChanged();
  Editor->SetText(Lines(50, std::string(100, 'x')));
  Focus();
  Pump();
  Press(plat::VK_END, plat::ssCtrl);
  Pump();
  EXPECT_EQ(50, Editor->CaretY());
  EXPECT_EQ(50, Editor->TopLine() + Editor->LinesInWindow() - 1);
  EXPECT_GT(Editor->LeftChar(), 1);
  // The caret's cell is inside the text area, and the caret is shown there.
  const plat::TPoint caret = Editor->RowColumnToPixels(Editor->CaretXY());
  EXPECT_GE(caret.X, Editor->GutterWidth());
  EXPECT_LT(caret.X, Editor->ClientPanel()->GetContentRect().Right);
  EXPECT_EQ(caret, App().Input().CaretPos());
  EXPECT_TRUE(App().Input().CaretShown());
  Press(plat::VK_HOME, plat::ssCtrl);
  Pump();
  EXPECT_EQ(1, Editor->TopLine());
  EXPECT_EQ(1, Editor->LeftChar());
  // A caret a few columns past the right edge scrolls the text alone by those columns: it
  // moves left under the gutter, which stays whole on the other lines (face and number).
  Editor->SetCaretXY({Editor->CharsInWindow() + 3, 1});
  Pump();
  ASSERT_GT(Editor->LeftChar(), 1);
  const int lineH = Editor->LineHeight();
  const int gutter = Editor->GutterWidth();
  const plat::TColor face = plat::ColorToRGB(Editor->Gutter().Color);
  const plat::TColor number = plat::ColorToRGB(Editor->Gutter().NumberColor);
  int numberPixels = 0;
  App().Screen().PaintAndCompose();
  for (int y = lineH; y < 2 * lineH; ++y) {
    for (int x = 0; x < gutter; ++x) {
      const plat::TPoint at = Editor->ClientPanel()->ClientToScreen({x, y});
      const plat::TColor pixel = App().Screen().Pixel(at.X, at.Y);
      EXPECT_TRUE(pixel == face || pixel == number) << x << "," << y;
      numberPixels += pixel == number;
    }
  }
  EXPECT_GT(numberPixels, 0);
  EXPECT_TRUE(CellHas({Editor->LeftChar(), 2}, Editor->Font().Color()));
  Press(plat::VK_HOME);
  // Page down moves view and caret by one screen.
  Press(plat::VK_NEXT);
  EXPECT_EQ(1 + Editor->LinesInWindow(), Editor->TopLine());
  EXPECT_EQ(1 + Editor->LinesInWindow(), Editor->CaretY());
}

}  // namespace
}  // namespace kr
