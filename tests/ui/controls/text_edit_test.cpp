// Editing a text container in place, driven through a small owner control on the headless back
// end with the test font (cells of 10 × 5 pixels): the caret by keys and mouse, selections, CR LF
// as one character, insertion and deletion, the end of an edit by Enter, Ctrl+Enter and Esc in
// the three line styles, the skipped character and display templates.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "support/text_print.h"
#include "ui/controls/panel.h"
#include "ui/controls/text_container.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

using plat::TPoint;
using plat::TRect;
using plat::ssCtrl;
using plat::ssShift;

constexpr std::int32_t kCellWidth = 5;
constexpr std::int32_t kLineHeight = 10;
constexpr std::int32_t kMarginLeft = 2;  // the container's default left margin
// The owner's place in the host, so screen points are client points moved by this much.
constexpr TPoint kOwnerAt{10, 10};

// A plain control that owns an edited text the way image panels and edits do: it hands its
// messages to the container while the text is edited and paints the text over its client area.
class TEditOwner : public TKRCustomPanel {
 public:
  explicit TEditOwner(plat::TWinControl* parent) {
    SetParent(parent);
    SetBounds(kOwnerAt.X, kOwnerAt.Y, 120, 60);
    SetOptions(poFocusable);
    Font().SetHeight(-kLineHeight);
    Text.SetFont(&Font());
    TTextOwnerInfo& info = Text.GetOwnerInfo();
    info.Canvas = &Canvas();
    info.Window = this;
    info.OnGetTextRect = [this](TKRTextContainer*, TRect& rect) { rect = GetClientRect(); };
    Text.OnChange = [this](TKRCustomContainer*) {
      ++Changes;
      Invalidate();
    };
    Text.OnTextChanged = [this](TKRTextContainer*) { ++TextChanges; };
    Text.OnEditEnd = [this](TKRTextContainer*, std::uint8_t& flags) { Ends.push_back(flags); };
  }

  void WndProc(plat::TMessage& message) override {
    if (Text.IsEditing()) {
      Text.HandleMessage(message);
      if (message.Result != 0) return;
    }
    TKRCustomPanel::WndProc(message);
  }
  void Paint() override {
    Canvas().Brush = plat::TBrush{plat::clWhite, plat::bsSolid};
    Canvas().FillRect(GetClientRect());
    Text.Paint(Canvas(), GetClientRect());
  }

  TKRTextContainer Text;
  int Changes = 0;
  int TextChanges = 0;
  std::vector<int> Ends;
};

// A key with the modifiers held around it.
struct TKey {
  std::uint16_t Key;
  plat::TShiftState Shift = 0;
};

const char* Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class TextEditTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Host = std::make_unique<plat::TWinControl>();
    Host->SetBounds(0, 0, 200, 150);
    Host->ShowOnScreen();
    Owner = new TEditOwner(Host.get());
    Run();
  }
  void TearDown() override {
    Host.reset();
    UiTest::TearDown();
  }

  void Run() { App().ProcessMessages(); }
  TKRTextContainer& Text() { return Owner->Text; }

  // Focuses the owner and starts editing the text with the caret at a position.
  void Start(const std::string& text, TTextStyle style = 0, std::int32_t caret = 1,
             const std::string& templateText = "*") {
    Text().DisplayTemplate = templateText;
    Text().SetText(text);
    Text().SetTextStyle(style);
    Owner->SetFocus();
    Text().StartEdit();
    Text().SetCaretToPos(caret);
    Run();
    Owner->Changes = Owner->TextChanges = 0;
    Owner->Ends.clear();
  }

  void Press(TKey key) {
    if (key.Shift & ssShift) Backend->KeyDown(plat::VK_SHIFT);
    if (key.Shift & ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key.Key);
    if (key.Shift & ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    if (key.Shift & ssShift) Backend->KeyUp(plat::VK_SHIFT);
    Run();
  }
  void PressKeys(const std::vector<TKey>& keys) {
    for (const TKey& key : keys) Press(key);
  }
  void Type(const char8_t* utf8) {
    Backend->TypeText(Utf8(utf8));
    Run();
  }

  // A client point of the owner on the screen.
  static TPoint Screen(TPoint client) { return {client.X + kOwnerAt.X, client.Y + kOwnerAt.Y}; }
  // The middle of the gap before the character in a column of a line (left-aligned text).
  static TPoint CellPoint(std::int32_t column, std::int32_t line) {
    return {kMarginLeft + column * kCellWidth + 1, line * kLineHeight + kLineHeight / 2};
  }

  std::int32_t SelAnchor() { return Text().EditContext()->SelAnchor; }
  std::int32_t SelEnd() { return Text().EditContext()->SelEnd; }

  std::unique_ptr<plat::TWinControl> Host;
  TEditOwner* Owner = nullptr;  // owned by the host
};

TEST_F(TextEditTest, CaretMovesByKeys) {
  const TKey Left{plat::VK_LEFT}, Right{plat::VK_RIGHT}, Up{plat::VK_UP}, Down{plat::VK_DOWN};
  const TKey Home{plat::VK_HOME}, End{plat::VK_END};
  const TKey WordLeft{plat::VK_LEFT, ssCtrl}, WordRight{plat::VK_RIGHT, ssCtrl};
  struct {
    const char* Name;
    const char* Text;
    std::int32_t Start;
    std::vector<TKey> Keys;
    std::int32_t Expected;
  } const cases[] = {
      {"right", "abc def", 1, {Right, Right}, 3},
      {"left at the start stays", "abc def", 1, {Left}, 1},
      {"right at the end stays", "abc def", 8, {Right}, 8},
      {"home", "abc def", 5, {Home}, 1},
      {"end", "abc def", 2, {End}, 8},
      {"word right to the next word", "abc  def", 2, {WordRight}, 6},
      {"word right to the end", "abc def", 5, {WordRight}, 8},
      {"word left to the word's start", "abc def", 7, {WordLeft}, 5},
      {"word left over separators", "abc, def", 6, {WordLeft}, 1},
      {"word steps over Cyrillic words", "привет, мир", 1, {WordRight, WordRight}, 12},
      {"digits and brackets are word characters", "a[1]_b c", 1, {WordRight}, 8},
      {"empty text: word right", "", 1, {WordRight}, 1},
      {"empty text: word left", "", 1, {WordLeft}, 1},
      {"empty text: other keys", "", 1, {Left, Right, Home, End, Up, Down}, 1},
      {"left over CR LF", "ab\r\ncd", 5, {Left}, 3},
      {"right over CR LF", "ab\r\ncd", 3, {Right}, 5},
      {"a lone LF is one step", "ab\ncd", 4, {Left, Left}, 2},
      {"down keeps the column", "abc\r\nxyz", 3, {Down}, 8},
      {"up keeps the column", "abc\r\nxyz", 8, {Up}, 3},
      {"up on the first line stays", "abc\r\nxyz", 2, {Up}, 2},
      {"down on the last line stays", "abc\r\nxyz", 7, {Down}, 7},
      {"down to a shorter line goes to its end", "abcdef\r\nab\r\nabcdef", 6, {Down}, 11},
      {"and on down returns to the pixel place", "abcdef\r\nab\r\nabcdef", 6, {Down, Down}, 18},
      {"and back up as well", "abcdef\r\nab\r\nabcdef", 18, {Up, Up}, 6},
      {"end of an empty last line", "ab\r\n", 1, {Down, End}, 5},
      {"word right across a line break", "ab\r\ncd", 1, {WordRight}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Text, 0, c.Start);
    ASSERT_EQ(c.Start, Text().CaretPos());
    PressKeys(c.Keys);
    EXPECT_EQ(c.Expected, Text().CaretPos());
    EXPECT_TRUE(Text().IsEditing());
    EXPECT_EQ(0, Owner->TextChanges);
    Text().CancelEdit();
  }
}

TEST_F(TextEditTest, CaretStandsAtTheLineEdgePlusThePixelOffset) {
  const std::int32_t textWidth = 120 - 2 * kMarginLeft;
  struct {
    const char* Name;
    const char* Text;
    TTextStyle Style;
    std::int32_t Caret;
    TPoint Expected;
  } const cases[] = {
      {"left-aligned", "hello", 0, 3, {kMarginLeft + 2 * kCellWidth, 0}},
      {"second line", "ab\r\ncd", 0, 6, {kMarginLeft + kCellWidth, kLineHeight}},
      {"right-aligned", "abc", tsHorizAlignRight, 1, {kMarginLeft + textWidth - 3 * kCellWidth, 0}},
      {"centred", "abc", tsHorizAlignCenter, 4,
       {kMarginLeft + (textWidth - 3 * kCellWidth) / 2 + 3 * kCellWidth, 0}},
      {"empty and centred", "", tsHorizAlignCenter, 1, {kMarginLeft + textWidth / 2, 0}},
      {"vertically centred", "ab", tsVertAlignCenter, 2, {kMarginLeft + kCellWidth, 25}},
      {"at the bottom", "ab\r\ncd", tsVertAlignBottom, 5, {kMarginLeft, 60 - kLineHeight}},
      {"active text is one pixel right and down", "ab", tsActive, 1, {kMarginLeft + 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Text, c.Style, c.Caret);
    EXPECT_TRUE(App().Input().CaretShown());
    EXPECT_EQ(c.Expected, App().Input().CaretPos());
    Text().CancelEdit();
    EXPECT_FALSE(App().Input().CaretShown());
  }
}

TEST_F(TextEditTest, ShiftKeysSelect) {
  struct {
    const char* Name;
    const char* Text;
    std::int32_t Start;
    std::vector<TKey> Keys;
    std::int32_t Anchor, End;
    const char* Selected;
  } const cases[] = {
      {"shift+home selects back to the line start", "hello world", 4,
       {{plat::VK_HOME, ssShift}}, 4, 1, "hel"},
      {"a following shift+end keeps the anchor", "hello world", 4,
       {{plat::VK_HOME, ssShift}, {plat::VK_END, ssShift}}, 4, 12, "lo world"},
      {"shift+right twice", "hello", 1,
       {{plat::VK_RIGHT, ssShift}, {plat::VK_RIGHT, ssShift}}, 1, 3, "he"},
      {"a move without shift empties it", "hello", 1,
       {{plat::VK_RIGHT, ssShift}, {plat::VK_RIGHT}}, 0, 0, ""},
      {"shift+ctrl+right takes a word and its space", "hello world", 1,
       {{plat::VK_RIGHT, ssShift | ssCtrl}}, 1, 7, "hello "},
      {"shift+left over CR LF takes the pair", "ab\r\ncd", 5, {{plat::VK_LEFT, ssShift}}, 5, 3,
       "\r\n"},
      {"shift+down across lines", "abc\r\nxyz", 2, {{plat::VK_DOWN, ssShift}}, 2, 7,
       "bc\r\nx"},
      {"ctrl+a selects everything", "ab\r\ncd", 3, {{'A', ssCtrl}}, 1, 7, "ab\r\ncd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Text, 0, c.Start);
    PressKeys(c.Keys);
    EXPECT_EQ(c.Anchor, SelAnchor());
    EXPECT_EQ(c.End, SelEnd());
    EXPECT_TEXT_EQ(c.Selected, Text().GetSelectedText());
    EXPECT_GT(Owner->Changes, 0);  // the owner repaints the selection
    Text().CancelEdit();
  }
  // Ctrl+A leaves the caret at the end of the text.
  Start("ab\r\ncd", 0, 3);
  Press({'A', ssCtrl});
  EXPECT_EQ(7, Text().CaretPos());
  // Not editing: nothing is selected.
  Text().CancelEdit();
  EXPECT_TEXT_EQ("", Text().GetSelectedText());
}

TEST_F(TextEditTest, MouseSetsTheCaretAndDragsASelection) {
  Start("hello world\r\nsecond line", 0, 1);
  // A press before the fourth character puts the caret there and empties the selection.
  Backend->MouseDown(Screen(CellPoint(3, 0)));
  Run();
  EXPECT_EQ(4, Text().CaretPos());
  EXPECT_EQ(4, SelAnchor());
  EXPECT_EQ(4, SelEnd());
  // Dragging moves the selection's end with the caret.
  Backend->MouseMove(Screen(CellPoint(8, 0)));
  Run();
  EXPECT_EQ(9, Text().CaretPos());
  EXPECT_TEXT_EQ("lo wo", Text().GetSelectedText());
  // Onto the second line.
  Backend->MouseMove(Screen(CellPoint(2, 1)));
  Run();
  EXPECT_TEXT_EQ("lo world\r\nse", Text().GetSelectedText());
  // Left of and above the window: signed coordinates reach the text's start.
  Backend->MouseMove(Screen({-5, -8}));
  Run();
  EXPECT_EQ(1, Text().CaretPos());
  EXPECT_TEXT_EQ("hel", Text().GetSelectedText());
  Backend->MouseUp(Screen({-5, -8}));
  Run();
  // After the release a move selects nothing more.
  Backend->MouseMove(Screen(CellPoint(6, 0)));
  Run();
  EXPECT_EQ(1, Text().CaretPos());
  EXPECT_TEXT_EQ("hel", Text().GetSelectedText());
  // A release that never came back: a move without the button selects nothing.
  Owner->Perform(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::PointToLParam(CellPoint(2, 0)));
  Owner->Perform(plat::WM_MOUSEMOVE, 0, plat::PointToLParam(CellPoint(5, 0)));
  Owner->Perform(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::PointToLParam(CellPoint(6, 0)));
  EXPECT_EQ(3, Text().CaretPos());
  EXPECT_TEXT_EQ("", Text().GetSelectedText());
  // A press below the last line goes to that line; right of it, to its end.
  Backend->Click(Screen({100, 55}));
  Run();
  EXPECT_EQ(25, Text().CaretPos());
  EXPECT_TEXT_EQ("", Text().GetSelectedText());
  EXPECT_EQ(0, Owner->TextChanges);
}

// The caret goes before the character under a pressed point, wherever the alignment puts the
// line.
TEST_F(TextEditTest, PressPutsTheCaretBeforeTheCharacterUnderThePoint) {
  struct {
    const char* Name;
    const char* Text;
    TTextStyle Style;
    TPoint Client;
    std::int32_t Expected;
  } const cases[] = {
      {"inside a character", "hello", 0, {kMarginLeft + 12, 5}, 3},
      {"on the margin", "hello", 0, {0, 5}, 1},
      {"right of the line's end", "hello", 0, {100, 5}, 6},
      {"centred line", "abc", tsHorizAlignCenter, {52 + 7, 5}, 2},
      {"left of a centred line", "abc", tsHorizAlignCenter, {10, 5}, 1},
      {"second line of a centred block", "ab\r\ncd", tsVertAlignCenter, {3, 31}, 5},
      {"above a centred block", "ab\r\ncd", tsVertAlignCenter, {13, 2}, 3},
      {"below the last line", "ab\r\ncd", 0, {8, 55}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Text, c.Style, 1);
    Backend->MouseDown(Screen(c.Client));
    Backend->MouseUp(Screen(c.Client));
    Run();
    EXPECT_EQ(c.Expected, Text().CaretPos());
    Text().CancelEdit();
    Clock->Advance(1000);  // no double click with the next case
  }
}

// Wrapped lines: the end of one line and the start of the next are the same position, and the
// keys keep the caret on the line they put it on.
TEST_F(TextEditTest, WrappedLinesKeepTheCaretOnItsLine) {
  Owner->SetWidth(64);  // 12 characters a line: "one two " and "three four"
  struct {
    const char* Name;
    std::int32_t Start;
    std::vector<TKey> Keys;
    std::int32_t Expected;
    TPoint Caret;
  } const cases[] = {
      {"home on the second line", 12, {{plat::VK_HOME}}, 9, {kMarginLeft, kLineHeight}},
      {"end of the first line", 2, {{plat::VK_END}}, 9, {kMarginLeft + 8 * kCellWidth, 0}},
      {"down", 2, {{plat::VK_DOWN}}, 10, {kMarginLeft + kCellWidth, kLineHeight}},
      {"down from the first line's end goes to the second line's end", 2,
       {{plat::VK_END}, {plat::VK_DOWN}}, 17, {kMarginLeft + 8 * kCellWidth, kLineHeight}},
      {"right from the first line's end", 2, {{plat::VK_END}, {plat::VK_RIGHT}}, 10,
       {kMarginLeft + kCellWidth, kLineHeight}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start("one two three four", tsWordWrap, c.Start);
    ASSERT_EQ(2u, Text().Lines()->Lines.size());
    PressKeys(c.Keys);
    EXPECT_EQ(c.Expected, Text().CaretPos());
    EXPECT_EQ(c.Caret, App().Input().CaretPos());
    Text().CancelEdit();
  }
  // Typing re-wraps: the caret follows its character onto the next line.
  Start("one two three four", tsWordWrap, 9);
  Type(u8"x");
  EXPECT_TEXT_EQ("one two xthree four", Text().Text());
  EXPECT_EQ(10, Text().CaretPos());
}

// The owner repaints on every change of the selection, and the container paints the selected
// characters in the highlight colours.
TEST_F(TextEditTest, SelectionIsPaintedHighlighted) {
  Start("hello", 0, 1);
  const auto cellColour = [&](std::int32_t column) {
    const TPoint at = Screen({kMarginLeft + column * kCellWidth, 0});
    bool highlight = false;
    for (std::int32_t dx = 0; dx < kCellWidth; ++dx) {
      for (std::int32_t dy = 0; dy < kLineHeight; ++dy) {
        highlight = highlight || App().Screen().Pixel(at.X + dx, at.Y + dy) ==
                                     plat::ColorToRGB(plat::clHighlight);
      }
    }
    return highlight;
  };
  EXPECT_FALSE(cellColour(1));
  PressKeys({{plat::VK_RIGHT}, {plat::VK_RIGHT, ssShift}, {plat::VK_RIGHT, ssShift}});
  EXPECT_FALSE(cellColour(0));
  EXPECT_TRUE(cellColour(1));
  EXPECT_TRUE(cellColour(2));
  EXPECT_FALSE(cellColour(3));
  // Ending the edit takes the highlight away.
  Text().AcceptEdit();
  Run();
  EXPECT_FALSE(cellColour(1));
}

TEST_F(TextEditTest, InsertsAndDeletes) {
  const TKey Back{plat::VK_BACK}, Del{plat::VK_DELETE};
  struct {
    const char* Name;
    const char* Text;
    TTextStyle Style;
    std::int32_t Start;
    std::vector<TKey> Keys;
    const char8_t* Typed;
    const char* Expected;
    std::int32_t Caret;
  } const cases[] = {
      {"typing inserts at the caret", "ac", 0, 2, {}, u8"b", "abc", 3},
      {"Cyrillic letters", "", 0, 1, {}, u8"Да", "Да", 3},
      {"typing over a selection replaces it", "hello world", 0, 1,
       {{plat::VK_RIGHT, ssShift | ssCtrl}}, u8"bye ", "bye world", 5},
      {"ctrl+a then typing replaces everything", "ab\r\ncd", 0, 3, {{'A', ssCtrl}}, u8"x", "x",
       2},
      {"backspace at the second line's start joins the lines", "ab\r\ncd", 0, 5, {Back}, u8"",
       "abcd", 3},
      {"delete before CR LF joins the lines", "ab\r\ncd", 0, 3, {Del}, u8"", "abcd", 3},
      {"backspace", "abc", 0, 3, {Back}, u8"", "ac", 2},
      {"delete", "abc", 0, 2, {Del}, u8"", "ac", 2},
      {"backspace after a lone CR takes only it", "a\rb", 0, 3, {Back}, u8"", "ab", 2},
      {"backspace deletes the selection", "hello", 0, 1,
       {{plat::VK_RIGHT, ssShift}, {plat::VK_RIGHT, ssShift}, Back}, u8"", "llo", 1},
      {"delete deletes a backward selection", "hello", 0, 6,
       {{plat::VK_LEFT, ssShift}, {plat::VK_LEFT, ssShift}, Del}, u8"", "hel", 4},
      {"tab makes no character", "ab", 0, 2, {{plat::VK_TAB}}, u8"", "ab", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Text, c.Style, c.Start);
    PressKeys(c.Keys);
    Type(c.Typed);
    EXPECT_TEXT_EQ(c.Expected, Text().Text());
    EXPECT_EQ(c.Caret, Text().CaretPos());
    const bool changed = std::string(c.Expected) != c.Text;
    EXPECT_EQ(changed, Text().Modified);
    EXPECT_EQ(changed, (Text().ModifyFlags & tmfText) != 0);
    EXPECT_EQ(changed, Owner->TextChanges > 0);
    EXPECT_EQ(SelAnchor(), SelEnd()) << "nothing stays selected";
    Text().AcceptEdit();
    Text().ModifyFlags = 0;
  }
}

TEST_F(TextEditTest, NothingToDeleteChangesNothing) {
  struct {
    const char* Text;
    std::int32_t Start;
    std::uint16_t Key;
  } const cases[] = {
      {"", 1, plat::VK_BACK}, {"", 1, plat::VK_DELETE}, {"ab", 1, plat::VK_BACK},
      {"ab", 3, plat::VK_DELETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " key " + std::to_string(c.Key));
    Start(c.Text, 0, c.Start);
    Press({c.Key});
    EXPECT_TEXT_EQ(c.Text, Text().Text());
    EXPECT_EQ(c.Start, Text().CaretPos());
    EXPECT_FALSE(Text().Modified);
    EXPECT_EQ(0, Owner->TextChanges);
    Text().CancelEdit();
  }
}

// Enter and Ctrl+Enter in the three line styles. An ending Enter on a changed text gives 7, on an
// unchanged one 5 (the edited text does not "stay" as a change).
TEST_F(TextEditTest, EnterEndsOrBreaksTheLineByStyle) {
  struct {
    const char* Name;
    TTextStyle Style;
    plat::TShiftState Shift;
    bool Ends;
    const char* Text;  // after the key (the edit typed "x" first)
  } const cases[] = {
      {"single line: enter ends", 0, 0, true, "abx"},
      {"single line: ctrl+enter is passed on", 0, ssCtrl, false, "abx"},
      {"single line: shift+enter is passed on and inserts nothing", 0, ssShift, false, "abx"},
      {"semi-multiline: enter ends", tsSemiMultiline, 0, true, "abx"},
      {"semi-multiline: ctrl+enter breaks the line", tsSemiMultiline, ssCtrl, false, "abx\r\n"},
      {"multiline: enter breaks the line", tsMultiline, 0, false, "abx\r\n"},
      {"multiline: ctrl+enter ends", tsMultiline, ssCtrl, true, "abx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start("ab", c.Style, 3);
    Type(u8"x");
    Press({plat::VK_RETURN, c.Shift});
    EXPECT_TEXT_EQ(c.Text, Text().Text());
    EXPECT_EQ(!c.Ends, Text().IsEditing());
    if (c.Ends) {
      EXPECT_EQ(std::vector<int>{efAcceptEnter}, Owner->Ends);
    } else {
      EXPECT_TRUE(Owner->Ends.empty());
      EXPECT_EQ(static_cast<std::int32_t>(std::string(c.Text).size()) + 1, Text().CaretPos());
      Text().CancelEdit();
    }
  }
  // Enter on an unchanged single-line text: bit 1 is cleared and the text stays.
  Start("ab", 0, 2);
  Press({plat::VK_RETURN});
  EXPECT_EQ(std::vector<int>{5}, Owner->Ends);
  EXPECT_TEXT_EQ("ab", Text().Text());
}

TEST_F(TextEditTest, EndFlagsAndTheSavedText) {
  // Esc after changes: the saved text is back, OnTextChanged fires, OnEditEnd gets 0.
  Start("abc", 0, 4);
  Type(u8"de");
  ASSERT_TEXT_EQ("abcde", Text().Text());
  Owner->TextChanges = 0;
  Press({plat::VK_ESCAPE});
  EXPECT_FALSE(Text().IsEditing());
  EXPECT_TEXT_EQ("abc", Text().Text());
  EXPECT_FALSE(Text().Modified);
  EXPECT_EQ(1, Owner->TextChanges);
  EXPECT_EQ(std::vector<int>{efCancel}, Owner->Ends);
  EXPECT_FALSE(App().Input().CaretShown());

  // Esc with Shift is not the cancelling key.
  Start("abc", 0, 1);
  Press({plat::VK_ESCAPE, ssShift});
  EXPECT_TRUE(Text().IsEditing());
  Text().CancelEdit();

  // Accepting: 3 keeps a changed text, 1 tells of an unchanged one; Modified stays after a
  // kept change.
  struct {
    const char8_t* Typed;
    bool Accept;
    int Flags;
    const char* Text;
  } const ends[] = {
      {u8"z", true, efAccept, "abcz"},
      {u8"", true, efAccepted, "abc"},
      {u8"z", false, efCancel, "abc"},
      {u8"", false, efCancel, "abc"},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(std::string(Utf8(e.Typed)) + (e.Accept ? " accepted" : " cancelled"));
    Start("abc", 0, 4);
    Type(e.Typed);
    EXPECT_TRUE(e.Accept ? Text().AcceptEdit() : Text().CancelEdit());
    EXPECT_EQ(std::vector<int>{e.Flags}, Owner->Ends);
    EXPECT_TEXT_EQ(e.Text, Text().Text());
    EXPECT_EQ(e.Flags == efAccept, Text().Modified);
    Text().SetText("abc");
  }
  // Typing and deleting back to the start text counts as unchanged.
  Start("abc", 0, 4);
  Type(u8"z");
  Press({plat::VK_BACK});
  Text().AcceptEdit();
  EXPECT_EQ(std::vector<int>{efAccepted}, Owner->Ends);
  EXPECT_FALSE(Text().Modified);
  // No edit, no end.
  std::uint8_t flags = efAccept;
  EXPECT_FALSE(Text().EndEdit(flags));
  EXPECT_FALSE(Text().AcceptEdit());
  EXPECT_EQ(std::vector<int>{efAccepted}, Owner->Ends);
}

TEST_F(TextEditTest, EditingDropsTheEllipsisUntilTheEnd) {
  Start("abc", tsEllipsis | tsHorizAlignCenter, 1);
  EXPECT_EQ(tsHorizAlignCenter, Text().TextStyle());
  Text().CancelEdit();
  EXPECT_EQ(tsEllipsis | tsHorizAlignCenter, Text().TextStyle());
  Start("abc", tsEllipsis, 1);
  Type(u8"x");
  Text().AcceptEdit();
  EXPECT_EQ(tsEllipsis, Text().TextStyle());
}

TEST_F(TextEditTest, StartNeedsAnOwner) {
  TKRTextContainer alone;
  alone.SetText("abc");
  EXPECT_THROW_MSG(alone.StartEdit(), EKRException, "Для редакции необходима панель-владелец");
  EXPECT_FALSE(alone.IsEditing());
  // Owner information without a window cannot hold the caret.
  alone.GetOwnerInfo().Canvas = &Owner->Canvas();
  EXPECT_THROW_MSG(alone.StartEdit(), EKRException, "Для редакции необходима панель-владелец");
  EXPECT_FALSE(alone.IsEditing());
}

TEST_F(TextEditTest, AFailingOwnerLeavesNoHalfStartedEdit) {
  Text().SetText("abc");
  Text().SetTextStyle(tsEllipsis);
  Owner->SetFocus();
  Text().OnChange = [](TKRCustomContainer*) { RaiseError("отказ"); };
  EXPECT_THROW_MSG(Text().StartEdit(), EKRException, "отказ");
  EXPECT_FALSE(Text().IsEditing());
  EXPECT_EQ(tsEllipsis, Text().TextStyle());
  EXPECT_FALSE(App().Input().CaretShown());
  // A text rectangle that cannot be given fails the start the same way.
  Text().OnChange = nullptr;
  Text().GetOwnerInfo().OnGetTextRect = [](TKRTextContainer*, TRect&) { RaiseError("нет"); };
  EXPECT_THROW_MSG(Text().StartEdit(), EKRException, "нет");
  EXPECT_FALSE(Text().IsEditing());
}

TEST_F(TextEditTest, StartPutsTheCaretAtTheStart) {
  Text().SetText("abc\r\ndef");
  Owner->SetFocus();
  Text().Modified = true;
  Text().StartEdit();
  EXPECT_TRUE(Text().IsEditing());
  EXPECT_FALSE(Text().Modified);
  EXPECT_EQ(1, Text().CaretPos());
  EXPECT_TRUE(App().Input().CaretShown());
  EXPECT_EQ((TPoint{kMarginLeft, 0}), App().Input().CaretPos());
  EXPECT_TEXT_EQ("", Text().GetSelectedText());
  EXPECT_TEXT_EQ("abc\r\ndef", Text().EditContext()->SavedText);
}

TEST_F(TextEditTest, DestroyingTheContainerStopsTheEditQuietly) {
  auto text = std::make_unique<TKRTextContainer>();
  TTextOwnerInfo& info = text->GetOwnerInfo();
  info.Canvas = &Owner->Canvas();
  info.Window = Owner;
  info.OnGetTextRect = [this](TKRTextContainer*, TRect& rect) { rect = Owner->GetClientRect(); };
  int ends = 0, changes = 0;
  text->OnEditEnd = [&](TKRTextContainer*, std::uint8_t&) { ++ends; };
  text->OnTextChanged = [&](TKRTextContainer*) { ++changes; };
  text->SetText("abc");
  changes = 0;
  text->StartEdit();
  text->InsertText("x");
  changes = 0;
  ASSERT_TRUE(App().Input().CaretShown());
  text.reset();
  EXPECT_EQ(0, ends);
  EXPECT_EQ(0, changes);
  EXPECT_FALSE(App().Input().CaretShown());
}

TEST_F(TextEditTest, SkipCharSwallowsOneCharacter) {
  // An owner that starts the edit on Enter sets SkipChar to CR: the Enter's own character does
  // not reach the new edit, the next one does.
  Start("ab", tsMultiline, 3);
  Text().SkipChar = '\r';
  Owner->Perform(plat::WM_CHAR, '\r');
  EXPECT_TEXT_EQ("ab", Text().Text());
  EXPECT_EQ(0, Text().SkipChar);
  Owner->Perform(plat::WM_CHAR, '\r');
  EXPECT_TEXT_EQ("ab\r\n", Text().Text());
  // Another character leaves the skip waiting.
  Text().SkipChar = 'q';
  Type(u8"z");
  EXPECT_TEXT_EQ("ab\r\nz", Text().Text());
  EXPECT_EQ('q', Text().SkipChar);
  Type(u8"qq");
  EXPECT_TEXT_EQ("ab\r\nzq", Text().Text());
  EXPECT_EQ(0, Text().SkipChar);
}

TEST_F(TextEditTest, ClipboardCallsWorkOnTheSelection) {
  Start("hello world", 0, 1);
  Press({plat::VK_RIGHT, ssShift | ssCtrl});
  EXPECT_TEXT_EQ("hello ", Text().GetSelectedText());
  Text().InsertText("a\r\nb ");
  EXPECT_TEXT_EQ("a\r\nb world", Text().Text());
  EXPECT_EQ(6, Text().CaretPos());
  EXPECT_TRUE(Text().Modified);
  // Deleting an empty selection does nothing.
  Owner->TextChanges = 0;
  Text().DeleteSelection();
  EXPECT_TEXT_EQ("a\r\nb world", Text().Text());
  EXPECT_EQ(0, Owner->TextChanges);
  Text().SelectAll();
  Text().DeleteSelection();
  EXPECT_TEXT_EQ("", Text().Text());
  EXPECT_EQ(1, Text().CaretPos());
}

// A template whose first positions are fixed characters: the caret never stands among them, and
// keys work through the value mask.
TEST_F(TextEditTest, TemplatesKeepTheCaretOnEditablePositions) {
  const TKey Left{plat::VK_LEFT}, Right{plat::VK_RIGHT}, Home{plat::VK_HOME}, End{plat::VK_END};
  const TKey Back{plat::VK_BACK};
  const char* const kNumber = "№ |n|999|";
  const char* const kDate = "Дата |d|D.M.CY|";
  struct {
    const char* Name;
    const char* Template;
    const char* Text;
    std::int32_t Start;
    std::vector<TKey> Keys;
    const char8_t* Typed;
    const char* Expected;
    std::int32_t Caret;
  } const cases[] = {
      {"left at the first editable position stays", kNumber, "№ 12", 3, {Left}, u8"", "№ 12", 3},
      {"home goes to the first editable position", kNumber, "№ 12", 5, {Home}, u8"", "№ 12", 3},
      {"end", kNumber, "№ 12", 3, {End}, u8"", "№ 12", 5},
      {"a digit is inserted", kNumber, "№ 12", 3, {}, u8"5", "№ 512", 4},
      {"a letter is refused", kNumber, "№ 12", 3, {}, u8"x", "№ 12", 3},
      {"backspace before the body refuses", kNumber, "№ 12", 3, {Back}, u8"", "№ 12", 3},
      {"backspace in the body", kNumber, "№ 12", 5, {Back}, u8"", "№ 1", 4},
      {"date: left at the first editable position stays", kDate, "Дата 15.03.2007", 6, {Left},
       u8"", "Дата 15.03.2007", 6},
      {"date: right skips the dot", kDate, "Дата 15.03.2007", 7, {Right}, u8"",
       "Дата 15.03.2007", 9},
      {"date: left skips the dot", kDate, "Дата 15.03.2007", 9, {Left}, u8"", "Дата 15.03.2007",
       7},
      // The mask answers false for dates even when the digit went in: it still counts.
      {"date: a typed digit overwrites", kDate, "Дата 15.03.2007", 6, {}, u8"2",
       "Дата 25.03.2007", 7},
      {"date: a letter changes nothing", kDate, "Дата 15.03.2007", 6, {}, u8"x",
       "Дата 15.03.2007", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Text, 0, c.Start, c.Template);
    PressKeys(c.Keys);
    Type(c.Typed);
    EXPECT_TEXT_EQ(c.Expected, Text().Text());
    EXPECT_EQ(c.Caret, Text().CaretPos());
    EXPECT_EQ(std::string(c.Expected) != c.Text, Text().Modified);
    Text().CancelEdit();
  }
  // A press on the prefix puts the caret on the nearest editable position.
  Start("№ 12", 0, 4, kNumber);
  Backend->Click(Screen(CellPoint(0, 0)));
  Run();
  EXPECT_EQ(3, Text().CaretPos());
}

TEST_F(TextEditTest, NearestEditablePosition) {
  Start("№ 12", 0, 3, "№ |n|999|");
  struct {
    std::int32_t Pos, Fallback, Expected;
  } const cases[] = {
      {3, 0, 3}, {1, 0, 3}, {2, 0, 3}, {5, 0, 5}, {9, 0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Expected, Text().NearestEditablePos(c.Pos, c.Fallback)) << c.Pos;
  }
  EXPECT_TRUE(Text().IsEditablePos(4));
  EXPECT_FALSE(Text().IsEditablePos(2));
  Text().CancelEdit();
  // Without a template every position is editable.
  Text().DisplayTemplate = "*";
  Text().SetText("ab");
  EXPECT_EQ(2, Text().NearestEditablePos(2, 7));
  EXPECT_TRUE(Text().IsEditablePos(1));
  // A template that accepts no position answers the fallback.
  Text().DisplayTemplate = "<|n|999|>";
  Text().SetText("<>");
  EXPECT_EQ(2, Text().NearestEditablePos(1, 7));
  Text().SetText("");
  EXPECT_EQ(7, Text().NearestEditablePos(1, 7));
}

// The edit step of the plain template, as the clipboard and the keys use it.
TEST_F(TextEditTest, EditStepWithoutTemplate) {
  struct {
    const char* Text;
    char Key;
    std::int32_t Count, Caret;
    const char* Expected;
    std::int32_t NewCaret;
  } const cases[] = {
      {"abc", 'x', 0, 2, "axbc", 3},
      {"abc", 'x', 2, 1, "xc", 2},          // count characters go first
      {"abc", '\r', 0, 4, "abc\r", 5},
      {"abc", '\t', 0, 2, "abc", 2},         // other control characters insert nothing
      {"a\r\nb", 2, 0, 2, "ab", 2},          // Delete before CR LF takes both
      {"a\rb", 2, 0, 2, "ab", 2},            // a lone CR alone
      {"a\r\nb", 8, 0, 4, "ab", 2},          // Backspace after CR LF takes both
      {"a\nb", 8, 0, 3, "ab", 2},
      {"abc", 8, 0, 1, "abc", 1},
      {"abc", 2, 0, 4, "abc", 4},
      {"abc", 2, 5, 2, "a", 2},              // a count beyond the end stops there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " key " + std::to_string(c.Key));
    std::string text = c.Text;
    std::int32_t caret = c.Caret;
    EXPECT_TRUE(Text().EditText(text, c.Key, c.Count, caret));
    EXPECT_TEXT_EQ(c.Expected, text);
    EXPECT_EQ(c.NewCaret, caret);
  }
}

}  // namespace
}  // namespace kr
