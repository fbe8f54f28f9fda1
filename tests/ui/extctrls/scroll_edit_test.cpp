// The scrolling text edit on the headless back end: it is always editing while it has the focus,
// Esc on an untouched text goes on to the form and a new edit starts at once, keys stay inside
// the edit, and clicks on its client panel place the caret.
#include "ui/extctrls/scroll_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/controls/probe_form_fixture.h"

namespace kr {
namespace {

class ScrollEditTest : public test::ProbeFormTest {
 public:
  void SetUp() override {
    ProbeFormTest::SetUp();
    Edit = Add<TKREdit3>({10, 10, 160, 70});
    Edit->Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft | tsMultiline);
    Edit->Text().SetText("hello");
    Other = Add<TKREdit>({10, 100, 160, 121});
    Pump();
  }
  void FocusEdit() {
    Edit->SetFocus();
    Pump();
  }
  std::string Selected() { return Edit->Text().GetSelectedText(); }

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

TEST_F(ScrollEditTest, FreeingTheEditWhileEditingLeavesTheFocusSafely) {
  FocusEdit();
  Type("x");
  ASSERT_TRUE(Edit->IsEditing());
  delete Edit;
  Edit = nullptr;
  Pump();
  Other->SetFocus();
  Pump();
  EXPECT_TRUE(Other->Focused());
}

}  // namespace
}  // namespace kr
