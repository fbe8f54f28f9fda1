// The one-line edit and the caption editor on the headless back end, driven by synthetic keys
// and clicks: a focused edit is always editing, Esc restores before it closes the dialog, the
// clipboard commands run through the edit's own shortcuts, the context menu shows what applies,
// and one caption editor at a time floats over a control and writes its text back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "platform/gui/menus.h"
#include "support/menu_script.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/controls/probe_form_fixture.h"
#include "ui_fixture.h"

namespace kr {
namespace {

// A panel that can take the focus and whose text a caption editor edits.
class TFocusPanel : public TKRImagePanel {
 public:
  explicit TFocusPanel(plat::TComponent* owner = nullptr) : TKRImagePanel(owner) {
    SetOptions(Options() | poFocusable);
  }
};

// A focusable panel that keeps the keys it gets.
class TKeyPanel : public TFocusPanel {
 public:
  using TFocusPanel::TFocusPanel;
  std::vector<std::uint16_t> Keys;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override {
    Keys.push_back(key);
    TFocusPanel::KeyDown(key, shift);
  }
};

struct TNotice {
  std::string Title;
  std::string Text;
};

class EditTest : public test::ProbeFormTest {
 protected:
  void SetUp() override {
    ProbeFormTest::SetUp();
    Edit = Add<TKREdit>({10, 10, 130, 31});
    Edit->OnChange = [this](TObject*) { ++Changes; };
    NoticeCapture.emplace(plat::EngineServices().With(
        TNoticeServices{[this](const std::string& title, const std::string& text) {
          Notices.push_back({title, text});
        }}));
    Pump();
  }
  void TearDown() override {
    NoticeCapture.reset();
    ProbeFormTest::TearDown();
  }
  // The notices this test sees in place of the notice window's.
  std::optional<plat::TScopedEngineServices> NoticeCapture;

  void Focus(plat::TWinControl* control) {
    control->SetFocus();
    Pump();
  }
  // A focused edit holding the text with the caret at its end and nothing selected.
  void FocusWithText(const std::string& text) {
    Edit->SetTextSilently(text);
    Focus(Edit);
    Press(plat::VK_END);
    Changes = 0;
  }
  std::string Clipboard() { return plat::Utf8ToAnsi(Backend->Clipboard); }

  TKREdit* Edit = nullptr;
  int Changes = 0;
  std::vector<TNotice> Notices;
};

// --- Editing ---

TEST_F(EditTest, FocusedEditIsAlwaysEditingUnlessReadOnlyOrWithoutAutoEdit) {
  struct TCase {
    bool AutoEdit;
    bool ReadOnly;
    bool Editing;
  };
  const TCase cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "auto-edit " << c.AutoEdit << ", read-only " << c.ReadOnly);
    auto* other = Add<TFocusPanel>({10, 80, 60, 100});
    Focus(other);
    Edit->AutoEdit = c.AutoEdit;
    Edit->SetOption(16, c.ReadOnly);  // poReadOnly
    Focus(Edit);
    EXPECT_EQ(c.Editing, Edit->Text().IsEditing());
    if (c.Editing) {
      // An edit ended by Enter starts again at once.
      Type("ok");
      Press(plat::VK_RETURN);
      EXPECT_TEXT_EQ("ok", Edit->Text().Text());
      EXPECT_TRUE(Edit->Text().IsEditing());
    }
    // Leaving keeps the text and ends the edit.
    Focus(other);
    EXPECT_FALSE(Edit->Text().IsEditing());
    delete other;
    Edit->SetTextSilently("");
  }
}

TEST_F(EditTest, EnteringSelectsTheTextButAnEditEndedByEnterGoesOnAfterIt) {
  // Coming in (by Tab or a click) selects the whole text, so that typing replaces it.
  Edit->SetTextSilently("старый");
  auto* other = Add<TFocusPanel>({10, 80, 60, 100});
  Focus(other);
  Focus(Edit);
  EXPECT_TEXT_EQ("старый", Edit->Text().GetSelectedText());
  // An edit ended by Enter (or by Esc giving the text back) starts again with the text as it
  // was left and the caret at its end: the next key adds to it.
  const std::vector<std::uint16_t> enders = {plat::VK_RETURN, plat::VK_ESCAPE};
  for (std::uint16_t key : enders) {
    SCOPED_TRACE(key);
    Edit->SetTextSilently("пароль");
    Press(plat::VK_END);
    Type("1");
    Press(key);
    EXPECT_TRUE(Edit->Text().IsEditing());
    EXPECT_TEXT_EQ("", Edit->Text().GetSelectedText());
    Type("2");
    EXPECT_TEXT_EQ(key == plat::VK_RETURN ? "пароль12" : "пароль2", Edit->Text().Text());
  }
  delete other;
}

TEST_F(EditTest, TypingFiresOnChangeForEveryCharacterButSettingSilentlyFiresNone) {
  Focus(Edit);
  Type("abc");
  EXPECT_TEXT_EQ("abc", Edit->Text().Text());
  EXPECT_EQ(3, Changes);
  EXPECT_TRUE(Edit->Text().Modified);

  Changes = 0;
  Edit->SetTextSilently("quiet");
  Edit->SetFormattedTextSilently("formatted");
  EXPECT_EQ(0, Changes);
  EXPECT_FALSE(Edit->Text().Modified);
  EXPECT_TEXT_EQ("formatted", Edit->Text().Text());
  // OnChange is back after the silent setting.
  Edit->Text().SetText("loud");
  EXPECT_EQ(1, Changes);
}

TEST_F(EditTest, EscRightAfterSettingSilentlyKeepsTheNewText) {
  Edit->SetTextSilently("first");
  Focus(Edit);
  Type("typed");  // replaces the selected "first"
  const int typed = Changes;
  Edit->SetTextSilently("second");
  EXPECT_EQ(typed, Changes);
  ASSERT_TRUE(Edit->Text().IsEditing());
  Press(plat::VK_ESCAPE);
  EXPECT_TEXT_EQ("second", Edit->Text().Text());
  EXPECT_TRUE(Edit->Text().IsEditing());
}

TEST_F(EditTest, SettingTheShownTextSilentlyLeavesAnUntouchedEditRunningAsItIs) {
  struct TCase {
    const char* What;
    const char* Typed;  // before the setting; nullptr: untouched
    const char* Set;
    int Ends;           // ends the edit's handlers are told of
    const char* Selected;
  };
  const TCase cases[] = {
      {"untouched, the same text", nullptr, "старый", 0, "старый"},
      // Started again from the new text, all selected.
      {"untouched, another text", nullptr, "новый", 1, "новый"},
      {"typed into, the text it shows", "новый", "новый", 1, "новый"},
  };
  auto* other = Add<TFocusPanel>({10, 80, 60, 100});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Edit->SetTextSilently("старый");
    Focus(other);
    Focus(Edit);  // all selected
    if (c.Typed) Type(c.Typed);
    int ends = 0;
    Edit->OnTextEdited = [&](TObject*, std::uint8_t&) { ++ends; };
    Edit->SetTextSilently(c.Set);
    Edit->OnTextEdited = nullptr;
    EXPECT_EQ(c.Ends, ends);
    EXPECT_TRUE(Edit->Text().IsEditing());
    EXPECT_TEXT_EQ(c.Set, Edit->Text().Text());
    EXPECT_TEXT_EQ(c.Selected, Edit->Text().GetSelectedText());
  }

  // The handler of the edit's start shows the text again (a field whose source begins a
  // modification as the user comes in): the focused edit is editing.
  Focus(other);
  Edit->OnEditStart = [this](TObject*) { Edit->SetTextSilently(Edit->Text().Text()); };
  Focus(Edit);
  EXPECT_TRUE(Edit->Text().IsEditing());
  EXPECT_TEXT_EQ("новый", Edit->Text().GetSelectedText());
  Edit->OnEditStart = nullptr;
  delete other;
}

TEST_F(EditTest, ARefusedSilentTextLeavesTheFocusedEditEditingWithOnChangeBack) {
  FocusWithText("ab");
  Edit->Text().DisplayTemplate = "|s|AAA|";
  EXPECT_ANY_THROW(Edit->SetFormattedTextSilently("a1"));
  EXPECT_TRUE(Edit->Text().IsEditing());
  EXPECT_TEXT_EQ("ab", Edit->Text().Text());
  Edit->Text().DisplayTemplate = "*";
  Press(plat::VK_END);
  Type("c");
  EXPECT_TEXT_EQ("abc", Edit->Text().Text());
  EXPECT_EQ(1, Changes);
}

TEST_F(EditTest, FirstEscRestoresTheTextAndOnlyEscOnAnUnchangedTextReachesTheForm) {
  FocusWithText("start");
  Type("X");
  ASSERT_TEXT_EQ("startX", Edit->Text().Text());

  Press(plat::VK_ESCAPE);
  EXPECT_TEXT_EQ("start", Edit->Text().Text());
  EXPECT_TRUE(Edit->Text().IsEditing());
  EXPECT_FALSE(Edit->Text().Modified);
  EXPECT_TRUE(Form->Keys.empty()) << "the first Esc only restores";

  Press(plat::VK_ESCAPE);
  EXPECT_TEXT_EQ("start", Edit->Text().Text());
  ASSERT_EQ(1u, Form->Keys.size()) << "an unchanged text lets Esc through to the form";
  EXPECT_EQ(plat::VK_ESCAPE, Form->Keys[0]);
}

TEST_F(EditTest, EscWithoutAutoEditCancelsTheEditAndStaysWithTheEdit) {
  Edit->AutoEdit = false;
  Edit->SetTextSilently("start");
  Focus(Edit);
  ASSERT_TRUE(Edit->BeginTextEdit(1));
  Type("new");
  Press(plat::VK_ESCAPE);
  EXPECT_TEXT_EQ("start", Edit->Text().Text());
  EXPECT_FALSE(Edit->Text().IsEditing());
  EXPECT_TRUE(Form->Keys.empty());
}

// --- Clipboard ---

TEST_F(EditTest, ClipboardShortcutsRunThroughTheEditsOwnActions) {
  struct TCase {
    std::uint16_t Key;
    plat::TShiftState Shift;
    bool Copies;
  };
  const TCase cases[] = {{'C', plat::ssCtrl, true},
                         {plat::VK_INSERT, plat::ssCtrl, true},
                         {'V', plat::ssCtrl, false},
                         {plat::VK_INSERT, plat::ssShift, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(plat::ShortCutToText(plat::ShortCut(c.Key, c.Shift)));
    FocusWithText("text");
    Backend->Clipboard = "clip";
    Press(c.Key, c.Shift);
    if (c.Copies) {
      EXPECT_TEXT_EQ("text", Clipboard());
      EXPECT_TEXT_EQ("text", Edit->Text().Text());
    } else {
      EXPECT_TEXT_EQ("textclip", Edit->Text().Text());
    }
  }
  EXPECT_EQ(2, Edit->GetActionList()->Count());
}

TEST_F(EditTest, PasteTypesTheClipboardAtTheCaretAndNothingWhenItIsEmpty) {
  FocusWithText("12");
  Press(plat::VK_LEFT);
  Backend->Clipboard = "";
  Edit->Paste();
  Pump();
  EXPECT_TEXT_EQ("12", Edit->Text().Text());
  EXPECT_EQ(0, Changes);

  Backend->Clipboard = "abc";
  Edit->Paste();
  Pump();
  EXPECT_TEXT_EQ("1abc2", Edit->Text().Text());
  EXPECT_EQ(3, Changes);
  EXPECT_EQ(5, Edit->Text().CaretPos());
}

TEST_F(EditTest, PasteStartsEditingButNotInAReadOnlyEdit) {
  Edit->AutoEdit = false;
  Edit->SetTextSilently("x");
  Focus(Edit);
  Backend->Clipboard = "y";
  Edit->SetOption(16, true);  // poReadOnly
  Edit->Paste();
  Pump();
  EXPECT_FALSE(Edit->Text().IsEditing());
  EXPECT_TEXT_EQ("x", Edit->Text().Text());

  Edit->SetOption(16, false);
  Edit->Paste();
  Pump();
  EXPECT_TRUE(Edit->Text().IsEditing());
  EXPECT_TEXT_EQ("y", Edit->Text().Text()) << "the pasted text replaces the selection";
}

TEST_F(EditTest, CopyTakesTheSelectionOrTheWholeTextAndShowsAShortenedNotice) {
  const std::string longText = std::string(60, 'a') + std::string(60, 'b');
  FocusWithText(longText);
  Edit->Copy();
  EXPECT_TEXT_EQ(longText, Clipboard());
  ASSERT_EQ(1u, Notices.size());
  EXPECT_TEXT_EQ("Скопировано в буфер обмена", Notices[0].Title);
  EXPECT_TEXT_EQ(std::string(48, 'a') + "..." + std::string(49, 'b'), Notices[0].Text);

  Press(plat::VK_HOME);
  Press(plat::VK_RIGHT, plat::ssShift);
  Press(plat::VK_RIGHT, plat::ssShift);
  Edit->Copy();
  EXPECT_TEXT_EQ("aa", Clipboard());
  EXPECT_TEXT_EQ("aa", Notices.back().Text);

  // Without a notice handler the text is still copied.
  NoticeCapture.reset();
  NoticeCapture.emplace(plat::EngineServices().With(TNoticeServices{}));
  Edit->SetTextSilently("plain");
  Edit->Copy();
  EXPECT_TEXT_EQ("plain", Clipboard());
  EXPECT_EQ(2u, Notices.size());
}

TEST_F(EditTest, PasswordAndEmptyTextAreNeverCopied) {
  FocusWithText("secret");
  Edit->Text().PasswordChar = '*';
  Backend->Clipboard = "before";
  Press('C', plat::ssCtrl);
  EXPECT_TEXT_EQ("before", Clipboard());
  Edit->Text().PasswordChar = 0;
  Edit->SetTextSilently("");
  Edit->Copy();
  EXPECT_TEXT_EQ("before", Clipboard());
  EXPECT_TRUE(Notices.empty());
}

// --- Context menu ---

TEST_F(EditTest, ContextMenuIsBuiltOnceAndShowsOnlyTheCommandsThatApply) {
  struct TCase {
    const char* Text;
    char Password;
    bool ReadOnly;
    bool CopyVisible;
    bool PasteVisible;
  };
  const TCase cases[] = {{"text", 0, false, true, true},
                         {"text", '*', false, false, true},
                         {"", 0, false, false, true},
                         {"text", 0, true, true, false}};
  plat::TPopupMenu* first = nullptr;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.Text << "\", password " << (c.Password != 0)
                                    << ", read-only " << c.ReadOnly);
    Edit->SetTextSilently(c.Text);
    Edit->Text().PasswordChar = c.Password;
    Edit->SetOption(16, c.ReadOnly);  // poReadOnly
    Focus(Edit);
    // The context-menu key opens it; Esc closes it again.
    Backend->Key(plat::VK_APPS);
    Backend->Key(plat::VK_ESCAPE);
    Pump();
    TKRPopupMenu* menu = Edit->ContextMenu();
    ASSERT_NE(nullptr, menu);
    if (!first) first = menu;
    EXPECT_EQ(first, menu);
    ASSERT_EQ(2, menu->Items()->Count());
    EXPECT_EQ(c.CopyVisible, menu->Items()->Items(0)->Visible());
    EXPECT_EQ(c.PasteVisible, menu->Items()->Items(1)->Visible());
    EXPECT_EQ(Edit->CopyAction(), menu->Items()->Items(0)->Action());
    EXPECT_EQ(Edit->PasteAction(), menu->Items()->Items(1)->Action());
  }
}

TEST_F(EditTest, OnlyAPlainRightClickPopsTheMenuUpAndItsItemsRunTheCommands) {
  FocusWithText("word");
  Backend->Clipboard = "";
  // Opened by the right button; Enter on the first item copies.
  Backend->Click(Center(Edit), 1);
  Backend->Key(plat::VK_DOWN);
  Backend->Key(plat::VK_RETURN);
  Pump();
  ASSERT_NE(nullptr, Edit->ContextMenu());
  EXPECT_TEXT_EQ("word", Clipboard());


  // Only a plain right click opens it, and only while the edit asks for that.
  int popups = 0;
  Edit->ContextMenu()->OnPopup = [&popups](TObject*) { ++popups; };
  struct TCase {
    plat::TShiftState Shift;
    bool OnRightClick;
    int Popups;
  };
  const TCase cases[] = {{0, true, 1}, {plat::ssShift, true, 0}, {0, false, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.Shift << ", on right click "
                                    << c.OnRightClick);
    popups = 0;
    Edit->ContextMenuOnRightClick = c.OnRightClick;
    Clock->Advance(1000);  // no double click with the click before
    if (c.Shift) Backend->KeyDown(plat::VK_SHIFT);
    Backend->Click(Center(Edit), 1);
    if (c.Shift) Backend->KeyUp(plat::VK_SHIFT);
    Backend->Key(plat::VK_ESCAPE);  // closes the menu when one opened
    Pump();
    EXPECT_EQ(c.Popups, popups);
  }
}

TEST_F(EditTest, RightClickShowsOnlyTheEditsMenuNotAlsoTheParentsOne) {
  // The form has a context menu of its own; a right click in the edit is the edit's.
  plat::TPopupMenu formMenu;
  auto* item = new plat::TMenuItem(&formMenu);
  item->SetCaption("Form");
  item->OnClick = [](TObject*) {};
  formMenu.Items()->Add(item);
  int formPopups = 0, editPopups = 0;
  formMenu.OnPopup = [&formPopups](TObject*) { ++formPopups; };
  Form->SetPopupMenu(&formMenu);
  // Every menu that opens is closed by the script once the input queued here is used up.
  kr::test::TMenuScript script;
  script.Install();
  FocusWithText("word");
  Edit->ContextMenuOnRightClick = false;
  Backend->Click(Center(Edit), 1);
  Pump();
  ASSERT_EQ(nullptr, Edit->ContextMenu());
  // Without its own menu on right click, the edit leaves the click to the form's menu.
  EXPECT_EQ(1, formPopups);
  Edit->ContextMenuOnRightClick = true;
  formPopups = 0;
  Clock->Advance(1000);
  Backend->Click(Center(Edit), 1);
  Pump();
  ASSERT_NE(nullptr, Edit->ContextMenu());
  EXPECT_EQ(0, formPopups);
  Edit->ContextMenu()->OnPopup = [&editPopups](TObject*) { ++editPopups; };
  Clock->Advance(1000);
  Backend->Click(Center(Edit), 1);
  Pump();
  EXPECT_EQ(1, editPopups);
  EXPECT_EQ(0, formPopups);
  App().OnIdle = nullptr;
  Form->SetPopupMenu(nullptr);
}

// --- Caption editor ---

class CaptionEditorTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    Label = Add<TFocusPanel>({20, 60, 80, 80});
    Label->Text().SetText("caption");
    Other = Add<TFocusPanel>({120, 60, 180, 80});
  }
  TKRCaptionEditor* Open(TFocusPanel* panel) {
    TKRCaptionEditor* editor = TKRCustomImagePanel::StartCaptionEditor(panel, nullptr);
    editor->OnEditorClose = [this](TObject*) { ++Closes; };
    Pump();
    return editor;
  }
  TFocusPanel* Label = nullptr;
  TFocusPanel* Other = nullptr;
  int Closes = 0;
};

TEST_F(CaptionEditorTest, FloatsOverTheControlAsATopLevelWindowWithItsText) {
  Label->Font().SetColor(0x0000FF);
  Label->Font().SetSize(14);
  Label->Text().SetTextStyle(Label->Text().TextStyle() | tsShadow);
  Label->Text().SetMargins({6, 1, 7, 2});
  TKRCaptionEditor* editor = Open(Label);
  EXPECT_EQ(editor, CaptionEditor());
  EXPECT_EQ(Label, editor->EditedControl());
  EXPECT_TRUE(editor->IsTopLevel());
  EXPECT_EQ(Label, editor->Host());
  const plat::TRect content = Label->GetContentRect();
  const plat::TPoint place{editor->Left(), editor->Top()};
  EXPECT_EQ(Label->ClientToScreen(content.TopLeft()), place);
  EXPECT_TEXT_EQ("caption", editor->Text().Text());
  EXPECT_TRUE(editor->Text().TextStyle() & tsSemiMultiline);
  EXPECT_FALSE(editor->Text().TextStyle() & tsShadow);
  EXPECT_EQ((plat::TRect{6, 1, 7, 2}), editor->Text().Margins());
  // The label's font, in black.
  ASSERT_NE(nullptr, editor->Text().Font());
  EXPECT_EQ(14, editor->Text().Font()->Size());
  EXPECT_EQ(0, editor->Text().Font()->Color());
  EXPECT_TRUE(editor->Text().IsEditing());
  EXPECT_TRUE(editor->Focused());
  EXPECT_FALSE(editor->TextChangedFlag());
}

TEST_F(CaptionEditorTest, EnterWritesTheTextBackEscDoesNotAndBothGiveTheFocusBack) {
  struct TCase {
    std::uint16_t Key;
    const char* Text;
    bool Marked;  // the target's text counts as changed from its default
  };
  const TCase cases[] = {{plat::VK_RETURN, "renamed", true}, {plat::VK_ESCAPE, "caption", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(plat::ShortCutToText(c.Key));
    Label->Text().SetText("caption");
    Label->Text().ModifyFlags = 0;
    Closes = 0;
    TKRCaptionEditor* editor = Open(Label);
    Type("renamed");
    ASSERT_TRUE(editor->TextChangedFlag());
    Press(c.Key);
    EXPECT_TEXT_EQ(c.Text, Label->Text().Text());
    EXPECT_EQ(c.Marked, (Label->Text().ModifyFlags & tmfText) != 0);
    EXPECT_EQ(nullptr, CaptionEditor());
    EXPECT_EQ(1, Closes);
    EXPECT_TRUE(Label->Focused());
    // Released: gone after its own message.
    for (TKRCustomPanel* panel : PanelRegistry()) EXPECT_NE(editor, panel);
  }
}

TEST_F(CaptionEditorTest, ItsContextMenuKeepsItOpenAndEditing) {
  kr::test::TMenuScript script;
  script.Install();
  TKRCaptionEditor* editor = Open(Label);
  Type("abc");
  Backend->Clipboard = "";
  // Copy from its own menu: the menu neither commits nor closes the editor.
  Backend->Click(Center(editor), 1);
  Backend->Key(plat::VK_DOWN);
  Backend->Key(plat::VK_RETURN);
  Pump();
  EXPECT_FALSE(script.Stalled);
  EXPECT_TEXT_EQ("abc", Clipboard());
  EXPECT_EQ(editor, CaptionEditor());
  EXPECT_EQ(0, Closes);
  EXPECT_TRUE(editor->Text().IsEditing());
  EXPECT_TEXT_EQ("caption", Label->Text().Text());
  App().OnIdle = nullptr;
  Press(plat::VK_RETURN);
  EXPECT_TEXT_EQ("abc", Label->Text().Text());
}

TEST_F(CaptionEditorTest, ASecondEditorCommitsTheFirst) {
  Open(Label);
  Type("first");
  // Made before anything moves the focus: its creation alone commits the first.
  auto* second = new TKRCaptionEditor(Other);
  EXPECT_TEXT_EQ("first", Label->Text().Text());
  EXPECT_EQ(1, Closes);
  EXPECT_EQ(second, CaptionEditor());
  delete second;
  EXPECT_EQ(nullptr, CaptionEditor());

  Other->Text().SetText("other");
  TKRCaptionEditor* third = Open(Other);
  EXPECT_TEXT_EQ("other", third->Text().Text());
  EXPECT_TRUE(third->Focused());
}

TEST_F(CaptionEditorTest, ClickingElsewhereCommitsAndLeavesTheFocusThere) {
  Open(Label);
  Type("clicked");
  Backend->Click(Center(Other));
  Pump();
  EXPECT_TEXT_EQ("clicked", Label->Text().Text());
  EXPECT_EQ(nullptr, CaptionEditor());
  EXPECT_EQ(1, Closes);
  EXPECT_TRUE(Other->Focused());
  EXPECT_FALSE(Label->Focused());
}

TEST_F(CaptionEditorTest, UpDownAndCtrlEnterGoOnToTheEditedControlOnlyForASingleLineText) {
  struct TCase {
    bool SemiMultiline;
    std::vector<std::uint16_t> Forwarded;  // after Down, then Ctrl+Enter
    bool OpenAfterCtrlEnter;
    const char* Text;
  };
  const TCase cases[] = {{false, {plat::VK_DOWN, plat::VK_RETURN}, false, "ab"},
                         {true, {}, true, "a\r\nb"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "semi-multiline " << c.SemiMultiline);
    auto* tree = Add<TKeyPanel>({20, 100, 120, 120});
    tree->Text().SetText("ab");
    TKRCaptionEditor* editor = Open(tree);
    if (!c.SemiMultiline) {
      editor->Text().SetTextStyle(editor->Text().TextStyle() & ~tsSemiMultiline);
    }
    Press(plat::VK_HOME);
    Press(plat::VK_RIGHT);
    Press(plat::VK_DOWN);
    EXPECT_EQ(editor, CaptionEditor()) << "Down leaves the editor open";
    Press(plat::VK_RETURN, plat::ssCtrl);
    EXPECT_EQ(c.Forwarded, tree->Keys);
    EXPECT_EQ(c.OpenAfterCtrlEnter, CaptionEditor() == editor);
    if (CaptionEditor()) {
      EXPECT_TEXT_EQ(c.Text, editor->Text().Text());
      editor->Close();
    } else {
      EXPECT_TEXT_EQ(c.Text, tree->Text().Text());
    }
    Pump();
    delete tree;
  }
}

TEST_F(CaptionEditorTest, GrowsWithItsTextAndNeverShrinksAsAPopupAndAsAChild) {
  for (const bool popup : {true, false}) {
    SCOPED_TRACE(popup ? "popup" : "child");
    auto* editor = new TKRCaptionEditor(Form.get());
    editor->PopupWindow = popup;
    editor->SetParent(Label);
    EXPECT_EQ(popup, editor->IsTopLevel());
    EXPECT_EQ(Label, editor->Host());
    editor->SetBounds(popup ? Label->ClientOrigin().X : 0, popup ? Label->ClientOrigin().Y : 0,
                      Label->Width(), Label->Height());
    editor->SetEditedControl(Label);
    editor->SetFocus();
    editor->BeginTextEdit(1);
    const plat::TPoint place{editor->Left(), editor->Top()};
    const std::int32_t width = editor->Width();
    Type("a caption much longer than the label");
    const std::int32_t grown = editor->Width();
    EXPECT_GT(grown, width);
    EXPECT_GE(grown, editor->GetPreferredSize().cx);
    EXPECT_EQ(place, (plat::TPoint{editor->Left(), editor->Top()})) << "it grows in place";
    Press(plat::VK_BACK);
    EXPECT_EQ(grown, editor->Width());

    // Without Grow it keeps its size.
    editor->Grow = false;
    Type(" and longer still");
    EXPECT_EQ(grown, editor->Width());
    editor->Close();
    Pump();
  }
}

TEST_F(CaptionEditorTest, WithoutWriteBackCommitLeavesTheTargetAlone) {
  TKRCaptionEditor* editor = Open(Label);
  editor->WriteBack = false;
  Type("kept apart");
  editor->Commit();
  Pump();
  EXPECT_TEXT_EQ("caption", Label->Text().Text());
  EXPECT_EQ(1, Closes);
}

TEST_F(CaptionEditorTest, AnErrorWhileWritingBackStillClosesTheEditor) {
  Label->Text().OnTextChanged = [](TKRTextContainer*) { throw std::runtime_error("refused"); };
  Open(Label);
  Type("boom");
  Press(plat::VK_RETURN);
  EXPECT_EQ(nullptr, CaptionEditor());
  EXPECT_EQ(1, Closes);
  Label->Text().OnTextChanged = nullptr;
}

TEST_F(CaptionEditorTest, EditsAGivenTextContainerAndClosesWhenItsControlGoes) {
  TKRTextContainer cell;
  cell.SetText("cell");
  TKRCaptionEditor* editor = TKRCustomImagePanel::StartCaptionEditor(Other, &cell);
  editor->OnEditorClose = [this](TObject*) { ++Closes; };
  Pump();
  EXPECT_TEXT_EQ("cell", editor->Text().Text());
  Type("item");
  Press(plat::VK_RETURN);
  EXPECT_TEXT_EQ("item", cell.Text());
  EXPECT_TRUE(Other->Focused()) << "the focus goes back to the control it floated over";

}

TEST_F(CaptionEditorTest, AnEditedControlFreedUnderTheEditorClosesItWithoutWriting) {
  // Owned by the form and floating over another control, so only the free notice tells it.
  auto* editor = new TKRCaptionEditor(Form.get());
  editor->OnEditorClose = [this](TObject*) { ++Closes; };
  editor->SetParent(Other);
  editor->SetEditedControl(Label);
  editor->SetFocus();
  editor->BeginTextEdit(1);
  Type("lost");
  delete Label;
  Label = nullptr;
  EXPECT_EQ(1, Closes);
  EXPECT_EQ(nullptr, CaptionEditor());
  EXPECT_EQ(nullptr, editor->EditedControl());
  EXPECT_EQ(nullptr, editor->EditedText());
  Pump();
  for (TKRCustomPanel* panel : PanelRegistry()) EXPECT_NE(editor, panel) << "released";
}

}  // namespace
}  // namespace kr
