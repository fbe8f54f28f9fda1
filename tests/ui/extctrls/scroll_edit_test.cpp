// The scrolling text edit on the headless back end: it is always editing while it has the focus,
// Esc on an untouched text goes on to the form and a new edit starts at once, keys stay inside
// the edit, and clicks on its client panel place the caret.
#include "ui/extctrls/scroll_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/ui_wiring.h"
#include "ui_fixture.h"

namespace kr {
namespace {

// A panel that stands for the form: it moves the focus to its children and hears the keys they
// leave to it.
class TProbeForm : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  TKRCustomForm* AsForm() override { return reinterpret_cast<TKRCustomForm*>(this); }
  void FormFocusChild(TKRCustomPanel* control) override { control->plat::TWinControl::SetFocus(); }
  bool FormWantsChildKeys() const override { return true; }
  std::vector<std::uint16_t> Keys;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override {
    Keys.push_back(key);
    TKRCustomPanel::KeyDown(key, shift);
  }
};

class ScrollEditTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Services.emplace(BuildUiEngineServices());
    Form = std::make_unique<TProbeForm>();
    Form->SetBounds(0, 0, 200, 150);
    Form->ShowOnScreen();
    Edit = new TKREdit3(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(10, 10, 150, 60);
    Edit->Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft | tsMultiline);
    Edit->Text().SetText("hello");
    Other = new TKREdit(Form.get());
    Other->SetParent(Form.get());
    Other->SetBounds(10, 100, 150, 121);
    Pump();
  }
  void TearDown() override {
    Form.reset();
    Services.reset();
    UiTest::TearDown();
  }
  void Pump() { App().ProcessMessages(); }
  void Press(std::uint16_t key, plat::TShiftState shift = 0) {
    if (shift & plat::ssShift) Backend->KeyDown(plat::VK_SHIFT);
    if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key);
    if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    if (shift & plat::ssShift) Backend->KeyUp(plat::VK_SHIFT);
    Pump();
  }
  void Type(const std::string& text) {
    Backend->TypeText(plat::AnsiToUtf8(text));
    Pump();
  }
  void FocusEdit() {
    Edit->SetFocus();
    Pump();
  }
  std::string Selected() { return Edit->Text().GetSelectedText(); }

  std::optional<plat::TScopedEngineServices> Services;
  std::unique_ptr<TProbeForm> Form;
  TKREdit3* Edit = nullptr;
  TKREdit* Other = nullptr;
};

TEST_F(ScrollEditTest, FocusStartsAnEditWithTheWholeTextSelected) {
  EXPECT_FALSE(Edit->IsEditing());
  FocusEdit();
  EXPECT_TRUE(Edit->IsEditing());
  EXPECT_TEXT_EQ("hello", Selected());
  Type("bye");
  EXPECT_TEXT_EQ("bye", Edit->Text().Text());
  // Leaving ends the edit; coming back starts a new one.
  Other->SetFocus();
  Pump();
  EXPECT_FALSE(Edit->IsEditing());
  EXPECT_TEXT_EQ("bye", Edit->Text().Text());
  Edit->SelectAllOnEdit = false;
  FocusEdit();
  EXPECT_TRUE(Edit->IsEditing());
  EXPECT_TEXT_EQ("", Selected());
}

TEST_F(ScrollEditTest, EditStartsOnlyWhereAllowed) {
  struct TCase {
    const char* Name;
    bool EditOnFocus;
    bool ReadOnly;
    bool Editing;
  };
  const TCase cases[] = {{"default", true, false, true},
                         {"read-only", true, true, false},
                         {"no edit on focus", false, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Other->SetFocus();
    Pump();
    Edit->EditOnFocus = c.EditOnFocus;
    Edit->SetOption(16, c.ReadOnly);  // poReadOnly
    FocusEdit();
    EXPECT_EQ(c.Editing, Edit->IsEditing());
  }
  // Asked directly, an edit starts without the focus setting, and not twice.
  Other->SetFocus();
  Pump();
  Edit->SetOption(16, false);
  EXPECT_TRUE(Edit->BeginEdit());
  EXPECT_TRUE(Edit->Focused());
  EXPECT_FALSE(Edit->BeginEdit());
}

TEST_F(ScrollEditTest, EscOnAnUntouchedTextReachesTheFormAndEditingGoesOn) {
  struct TCase {
    const char* Name;
    bool Modify;
    bool FormGetsEsc;
    const char* Text;
  };
  // The first Esc on a changed text only takes the change back.
  const TCase cases[] = {{"untouched", false, true, "hello"}, {"modified", true, false, "hello"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Other->SetFocus();
    Pump();
    Edit->Text().SetText("hello");
    FocusEdit();
    if (c.Modify) Type("x");
    Form->Keys.clear();
    Press(plat::VK_ESCAPE);
    const bool formGotEsc =
        std::find(Form->Keys.begin(), Form->Keys.end(), plat::VK_ESCAPE) != Form->Keys.end();
    EXPECT_EQ(c.FormGetsEsc, formGotEsc);
    EXPECT_TRUE(Edit->Focused());
    EXPECT_TRUE(Edit->IsEditing());
    EXPECT_TEXT_EQ(c.Text, Edit->Text().Text());
    EXPECT_FALSE(Edit->Text().Modified);
  }
}

TEST_F(ScrollEditTest, EnterEndsOneEditAndStartsTheNext) {
  Edit->Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft);
  FocusEdit();
  Type("one");
  Press(plat::VK_RETURN);
  EXPECT_TEXT_EQ("one", Edit->Text().Text());
  EXPECT_TRUE(Edit->IsEditing());
  EXPECT_FALSE(Edit->Text().Modified);
  EXPECT_TEXT_EQ("one", Selected());
}

TEST_F(ScrollEditTest, TabAndArrowsStayInsideTheEdit) {
  Edit->SelectAllOnEdit = false;
  FocusEdit();
  for (std::uint16_t key : {plat::VK_TAB, plat::VK_DOWN, plat::VK_UP, plat::VK_RIGHT}) {
    SCOPED_TRACE(key);
    Press(key);
    EXPECT_TRUE(Edit->Focused());
    EXPECT_TRUE(Edit->IsEditing());
  }
}

TEST_F(ScrollEditTest, ClickPlacesTheCaretInTheClientPanel) {
  Edit->SelectAllOnEdit = false;
  Edit->Text().SetText("abcdef");
  FocusEdit();
  Press(plat::VK_END);
  ASSERT_EQ(7, Edit->Text().CaretPos());
  // A click at the text's left end puts the caret before the first character.
  const plat::TRect content = Edit->ClientPanel()->GetContentRect();
  const plat::TPoint at = Edit->ClientPanel()->ClientToScreen(
      {content.Left + Edit->Text().Margins().Left, content.Top + 3});
  Backend->Click(at);
  Pump();
  EXPECT_EQ(1, Edit->Text().CaretPos());
  EXPECT_TRUE(Edit->IsEditing());
}

}  // namespace
}  // namespace kr
