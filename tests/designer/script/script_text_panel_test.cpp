// The script text panel on the headless back end: its hot keys pressed while the editor has the
// focus, the syntax check and its error line, the modified flag, insertions through the
// clipboard, search and replace with the stored options and the replace question, the function
// help window and a blocked panel. Every dialog is answered by synthetic input.
#include "designer/script/script_text_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "designer/script/insert_dialogs.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "help_units.h"
#include "prop_host_fixture.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "script/core/script_context.h"
#include "script/parser/script_scanner.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {
namespace {

class ScriptTextPanelTest : public PropHostTest {
 protected:
  void SetUp() override {
    PropHostTest::SetUp();
    if (HasFatalFailure()) return;
    Context = MakeHelpUnitsContext();
    Text = new TScriptTextPanel();
    Text->SetBounds(0, 0, 460, 300);
    Text->ScriptContext = Context.get();
    Text->SetStartClass(std::make_unique<TOMTypeAddr>(Model.Order));
    Text->OnModifiedChanged = [this](TObject*) { ++ModifiedEvents; };
    Text->OnSave = [this](TObject*) { ++Saves; };
    HostControl(Text, 460);
    Focus();
  }
  void TearDown() override {
    // The help window goes before the context its panel lists.
    if (Text && Text->HelpPanel()) delete Text->HelpPanel()->Owner();
    Host.reset();
    Context.reset();
    PropHostTest::TearDown();
  }
  void Focus() {
    Text->Editor()->SetFocus();
    Run();
  }
  void KeyWith(std::uint16_t key, plat::TShiftState shift) {
    if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
    if (shift & plat::ssAlt) Backend->KeyDown(plat::VK_MENU);
    Backend->Key(key);
    if (shift & plat::ssAlt) Backend->KeyUp(plat::VK_MENU);
    if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    Run();
  }
  // The selection's text, the caret's line and column.
  std::string Selected() const { return Text->Editor()->SelText(); }

  std::unique_ptr<TContext> Context;
  TScriptTextPanel* Text = nullptr;  // the host's child
  int ModifiedEvents = 0;
  int Saves = 0;
};

// The error position marks its line and puts the caret on it; 0 clears; a click or a key into
// the editor clears too. Loading a text never sets the modified flag; an edit does, once.
TEST_F(ScriptTextPanelTest, ErrorLineAndModifiedFlag) {
  Text->SetText("first\r\nsecond line\r\nthird");
  EXPECT_FALSE(Text->Modified());
  EXPECT_EQ(0, ModifiedEvents);
  struct Case {
    std::int32_t Position;
    int Line;
    int Column;
  };
  const Case cases[] = {
      {1, 1, 1},   // the very first character
      {9, 2, 2},   // "first", CR LF, "s" is 8; the "e" after it
      {21, 3, 1},  // the first character of the last line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Position);
    Text->MarkErrorPosition(c.Position);
    EXPECT_EQ(c.Line, Text->ErrorLine());
    EXPECT_EQ((TBufferCoord{c.Column, c.Line}), Text->Editor()->CaretXY());
    bool special = false;
    plat::TColor foreground = plat::clNone, background = plat::clNone;
    Text->Editor()->OnSpecialLineColors(nullptr, c.Line, special, foreground, background);
    EXPECT_TRUE(special);
    EXPECT_EQ(plat::clRed, foreground);
    EXPECT_EQ(plat::clWhite, background);
    special = false;
    Text->Editor()->OnSpecialLineColors(nullptr, c.Line % 3 + 1, special, foreground, background);
    EXPECT_FALSE(special);
  }
  const TBufferCoord caret = Text->Editor()->CaretXY();
  Text->MarkErrorPosition(0);
  EXPECT_EQ(0, Text->ErrorLine());
  EXPECT_EQ(caret, Text->Editor()->CaretXY()) << "0 only clears the mark";
  Text->MarkErrorPosition(1);
  Key(plat::VK_RIGHT);
  EXPECT_EQ(0, Text->ErrorLine()) << "a key clears the mark";
  Text->MarkErrorPosition(1);
  ClickAt(Text->Editor()->ClientToScreen({Text->Editor()->Width() / 2, 4}));
  EXPECT_EQ(0, Text->ErrorLine()) << "a click clears the mark";
  EXPECT_FALSE(Text->Modified());

  Backend->TypeText("x");
  Run();
  Backend->TypeText("y");
  Run();
  EXPECT_TRUE(Text->Modified());
  EXPECT_EQ(1, ModifiedEvents);
  Text->SetModified(false);
  EXPECT_EQ(2, ModifiedEvents);
  Backend->TypeText("z");
  Run();
  EXPECT_TRUE(Text->Modified());
  Text->SetText("again");
  EXPECT_TRUE(Text->Modified()) << "loading leaves the flag";
  KeyWith('S', plat::ssCtrl);
  EXPECT_EQ(1, Saves);
}

// F9 over a correct script says so; a wrong one marks the line of the parse error and raises it
// again for the program's error display.
TEST_F(ScriptTextPanelTest, SyntaxCheckMarksTheErrorLine) {
  Text->SetText("(* a number *)\r\n5");
  Key(plat::VK_F1 + 8);
  ASSERT_NE(nullptr, TKRPopupWindow::Instance());
  EXPECT_TEXT_EQ(kSyntaxCorrect, TKRPopupWindow::Instance()->TextPanel()->Text().Text());
  EXPECT_EQ(0, Text->ErrorLine());

  Text->SetText("(* a number *)\r\n5 5\r\n");
  std::int32_t position = -1;
  try {
    Text->CheckSyntax();
  } catch (const EParse& error) {
    position = error.Position;
  }
  ASSERT_GT(position, 0) << "the text has a parse error";
  EXPECT_EQ(Text->Editor()->CharIndexToRowCol(position - 1).Line, Text->ErrorLine());
  EXPECT_EQ(2, Text->ErrorLine());
}

// The path, class and functional insertions: the chosen entity's text at the caret, through the
// clipboard, which keeps it; a cancelled dialog inserts nothing.
TEST_F(ScriptTextPanelTest, InsertionsGoThroughTheClipboard) {
  Text->SetText("a");
  Text->Editor()->SetCaretXY({2, 1});
  CopyTextToClipboard("former");
  const TOMAttrAddr total(Model.Order, Model.OrderTotal, 0);
  Step([&] {
    auto* dialog = ModalFormOf<TSelectAttrPathDialog>();
    ASSERT_NE(nullptr, dialog);
    ASSERT_NE(nullptr, dialog->StartClass());
    EXPECT_EQ(Model.Order, dialog->StartClass()->IDT);
    TOMAttrAddr address(total);
    TKRCustomTreeItem* item = FindEntityTreeItem(*dialog->Tree(), &address);
    ASSERT_NE(nullptr, item);
    dialog->Tree()->SelectItem(item);
    Run();
    Key(plat::VK_RETURN);
  });
  KeyWith('A', plat::ssCtrl | plat::ssAlt);
  const std::string path =
      "(*" + AttrPathCaption(&total) + "*)%{" + AttrAddrAtomPathText(total) + "}";
  EXPECT_TEXT_EQ("a" + path, Text->GetText());
  EXPECT_TEXT_EQ(path, ClipboardText());
  EXPECT_TRUE(Text->Modified());

  Step([&] {
    auto* dialog = ModalFormOf<TSelectTypeDialog>();
    ASSERT_NE(nullptr, dialog);
    Key(plat::VK_ESCAPE);
  });
  KeyWith('T', plat::ssCtrl | plat::ssAlt);
  EXPECT_TEXT_EQ("a" + path, Text->GetText()) << "Cancel inserts nothing";
  EXPECT_FALSE(Script.Stalled);
}

// Search, search next and replace with the options stored per panel; F3 before any search does
// nothing; the search dialog never replaces; the replace question's four answers.
TEST_F(ScriptTextPanelTest, SearchAndReplaceWithTheStoredOptions) {
  Text->SetText("foo Foo foo\r\nfoo");
  Key(plat::VK_F1 + 2);
  EXPECT_FALSE(Text->Editor()->SelAvail()) << "no search stored";

  Step([&] {
    auto* dialog = ModalFormOf<TSearchReplaceDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(dialog->ReplaceMode());
    EXPECT_TEXT_EQ("Поиск", dialog->GetCaption()->Text());
    EXPECT_FALSE(dialog->ReplaceAllBox()->Visible());
    EXPECT_FALSE(dialog->PromptBox()->Visible());
    dialog->ReplaceAllBox()->SetChecked(true);  // hidden: never a replace
    dialog->MatchCaseBox()->SetChecked(true);
    TypeInto(dialog->SearchBox(), "Foo", plat::VK_END);
    Click(dialog->ButtonOk);
  });
  KeyWith('F', plat::ssCtrl);
  EXPECT_EQ(ssoMatchCase, Text->LastOptions());
  EXPECT_TEXT_EQ("Foo", Selected());
  EXPECT_EQ((TBufferCoord{8, 1}), Text->Editor()->CaretXY());
  EXPECT_TEXT_EQ("foo Foo foo\r\nfoo", Text->GetText());

  // Replace with the question: skip the first, replace the second, then all the rest.
  Text->Editor()->SetCaretXY({1, 1});
  Step([&] {
    auto* dialog = ModalFormOf<TSearchReplaceDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->ReplaceMode());
    EXPECT_TEXT_EQ("Замена", dialog->GetCaption()->Text());
    EXPECT_FALSE(dialog->MatchCaseBox()->Checked()) << "each mode keeps its own options";
    dialog->PromptBox()->SetChecked(true);
    dialog->ReplaceAllBox()->SetChecked(true);
    dialog->ReplaceBox()->SetFocus();
    Run();
    Backend->TypeText("bar");
    Run();
    TypeInto(dialog->SearchBox(), "foo", plat::VK_END);
    Click(dialog->ButtonOk);
  });
  std::vector<std::string> answers;
  for (const char* answer : {"Пропустить", "Заменить", "Заменить все"}) {
    Step([&, answer] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      EXPECT_TEXT_EQ("Что делать?", box->TextPanel->Text().Text());
      const std::pair<TKRButton*, TKRAction*> buttons[] = {{box->ButtonOk, box->ActionOk},
                                                           {box->ButtonYes, box->ActionYes},
                                                           {box->ButtonNo, box->ActionNo},
                                                           {box->ButtonCancel, box->ActionCancel}};
      for (const auto& [button, action] : buttons) {
        if (button && button->Visible() && action->Caption() == answer) {
          answers.push_back(answer);
          Click(button);
          return;
        }
      }
      ADD_FAILURE() << "no button " << answer;
    });
  }
  KeyWith('R', plat::ssCtrl);
  EXPECT_EQ(3u, answers.size());
  EXPECT_EQ(ssoReplace | ssoReplaceAll | ssoPrompt, Text->LastOptions());
  EXPECT_TEXT_EQ("foo bar bar\r\nbar", Text->GetText());

  // F3 repeats the replace with its options; "Отменить" stops it.
  Text->SetText("foo foo");
  Step([&] {
    auto* box = ModalFormOf<TKRMessageBox>();
    ASSERT_NE(nullptr, box);
    Click(box->ButtonCancel);
  });
  Key(plat::VK_F1 + 2);
  EXPECT_TEXT_EQ("foo foo", Text->GetText());
  EXPECT_FALSE(Script.Stalled);

  // The stored options of each mode, read back by a new dialog.
  TConfigStore search("ScriptSearchDialog");
  std::uint8_t stored = 0;
  CellToBytes(search.ReadCell(kSearchOptsKey), &stored, 1);
  EXPECT_EQ(ssoMatchCase, stored) << "the search mode sets no replace option";
}

// F1 opens the help on the word at the caret; F1 again focuses the same window; the help's insert
// command puts the selected function's call at the caret; closing the window forgets it.
TEST_F(ScriptTextPanelTest, FunctionHelpOpensOnceAndInsertsTheCall) {
  Text->SetText("$a := LEFTP");
  Text->Editor()->SetCaretXY({12, 1});
  Key(plat::VK_F1);
  TFuncHelpPanel* help = Text->HelpPanel();
  ASSERT_NE(nullptr, help);
  EXPECT_TEXT_EQ(kFuncHelpDialogName, help->Owner()->Name());
  auto* row = dynamic_cast<TKRTreeItem*>(help->Tree()->FirstSelected());
  ASSERT_NE(nullptr, row) << "the word at the caret found its function";
  EXPECT_TEXT_EQ("LEFTPART", row->Text());
  Focus();
  Key(plat::VK_F1);
  EXPECT_EQ(help, Text->HelpPanel()) << "one help window per panel";

  Text->Editor()->SetCaretXY({1, 1});
  help->InsertSignal().Emit();
  Run();
  EXPECT_TEXT_EQ(help->GetCallText() + "$a := LEFTP", Text->GetText());
  EXPECT_TRUE(Text->Editor()->Focused());

  delete help->Owner();
  Run();
  EXPECT_EQ(nullptr, Text->HelpPanel());

  // The help left open goes with its panel: nothing else would insert its calls.
  Key(plat::VK_F1);
  ASSERT_NE(nullptr, Text->HelpPanel());
  const plat::TFreeWatch helpGone(Text->HelpPanel()->Owner());
  delete Text;
  Text = nullptr;
  Run();
  EXPECT_TRUE(helpGone.Gone);
}

// The panel as a user sees it: a script coloured by kind (a comment, keywords, a path over a
// Cyrillic attribute name, strings, plain words and digits), the line-number gutter, the caret's
// line in its own background and the marked error line in red on white.
TEST_F(ScriptTextPanelTest, ColouredScriptWithGutterActiveAndErrorLineMatchesGolden) {
  Text->SetText(
      "(* Итог заказа *)\r\n"
      "func Total(order)\r\n"
      "  if %{Заказ.Сумма} > 100 then\r\n"
      "    return \"много\"\r\n"
      "  else\r\n"
      "    return 5 5\r\n"
      "// конец");
  // The second 5 of "return 5 5" (1-based) is the error; the caret then goes to the path's line.
  const std::size_t twice = Text->GetText().find("5 5");
  ASSERT_NE(std::string::npos, twice);
  Text->MarkErrorPosition(static_cast<std::int32_t>(twice) + 3);
  ASSERT_EQ(6, Text->ErrorLine());
  Text->Editor()->SetCaretXY({5, 3});
  Run();
  ASSERT_EQ(6, Text->ErrorLine()) << "placing the caret keeps the mark";
  const plat::TPoint origin = Text->Editor()->ClientToScreen({0, 0});
  const plat::TRect area{origin.X, origin.Y, origin.X + Text->Editor()->Width(),
                         origin.Y + Text->Editor()->Height()};
  ExpectAreaMatchesPng(plat::Application().Screen(), area,
                       std::string(kDesignerGoldenDir) + "/script_text_panel.png");
}

// Tab and the arrows stay in the editor; a blocked panel's editor takes no input.
TEST_F(ScriptTextPanelTest, TabAndArrowsStayAndABlockedPanelTakesNothing) {
  Text->SetText("ab");
  Text->Editor()->SetCaretXY({2, 1});
  Key(plat::VK_TAB);
  Key(plat::VK_LEFT);
  EXPECT_TRUE(Text->Editor()->Focused());
  EXPECT_TEXT_EQ("a b", Text->GetText()) << "a tab to the next stop of two";
  EXPECT_EQ((TBufferCoord{2, 1}), Text->Editor()->CaretXY());

  Text->Block(false, 1);
  EXPECT_FALSE(Text->Editor()->GetEnabled());
  Backend->TypeText("z");
  Run();
  EXPECT_TEXT_EQ("a b", Text->GetText());
  Text->Block(true, 1);
  EXPECT_TRUE(Text->Editor()->GetEnabled());
}

}  // namespace
}  // namespace kr::test
