// The login windows on the headless desktop over the object-model fixture: the login dialog's
// rows and buttons per section "Login", its OK, Cancel and quick buttons, its histories; the
// desktop selection dialog over the superclass's desktops, limited by UIDs and remembering the
// choice; the start picture's own ending; and the program's icon from common\AppIcon. Modal runs
// are driven by an idle script, never by a real wait.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "login_dialog_script.h"
#include "omui/om_desktop_fixture.h"
#include "omui/om_tree_text.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "platform/gui/picture_files.h"
#include "platform/string_list.h"
#include "runtime/client/client_application.h"
#include "runtime/session/login_dialogs.h"
#include "runtime/client/main_form.h"
#include "shell_fixture.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/controls/desktop.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "platform/codepage.h"
#include "ui/extctrls/splitter.h"

namespace kr {
namespace {

using test::Strings;

// The form tests create their forms under this number and expect the same number in IDT of the
// chosen address.
constexpr std::int32_t kSuperclass = 30;

// The lines keep the order in which the combo box gives them, so comparing the result checks order
// and duplicates as well as content.
Strings ComboItems(TKRComboBox* combo) {
  std::vector<std::string> lines;
  combo->GetStrings(lines);
  return lines;
}

// Each test starts with an empty configuration and builds its dialogs on the inherited Desktop.
// Settings reach a dialog through UseConfig, user input through steps queued in Script before
// Execute, and the outcome is read from the dialog's getters or from the store behind StoredText.
class LoginDialogsTest : public test::OmDesktopTest {
 protected:
  void SetUp() override {
    OmDesktopTest::SetUp();
    UseConfig("");
  }
  void TearDown() override {
    // The dialogs are gone with the desktop before the configuration goes.
    Desktop.reset();
    // Config holds scoped engine services, so it is released here by hand, while what the base
    // fixture set up still stands; as a member it would otherwise outlive the base TearDown.
    Config.reset();
    OmDesktopTest::TearDown();
  }

  // Rewrites config.ini in the test's folder and loads it into Config, replacing the settings of
  // an earlier call. Table tests call it once per case, and before the dialog is created, so that
  // the dialog meets the settings of its own case.
  void UseConfig(const std::string& text) {
    Put("config.ini", text);
    test::LoadConfigOf(Path(), Config);
  }
  // The cast is to a reference, so a clock that is not the manual one throws std::bad_cast instead
  // of letting a test run on real time.
  plat::TManualClock& Clock() {
    return dynamic_cast<plat::TManualClock&>(plat::Application().Clock());
  }
  // The caller owns the dialog. Held in a local of the test body it is destroyed before TearDown
  // runs, and so before the Desktop that is its parent.
  template <class T>
  std::unique_ptr<T> NewDialog() {
    auto dialog = std::make_unique<T>();
    dialog->SetParent(Desktop.get());
    return dialog;
  }
  // Runs a login dialog answered with the texts and OK (or Cancel).
  std::unique_ptr<TLoginDialog> RunLogin(const std::string& server, const std::string& user,
                                         const std::string& password, bool ok, bool& result) {
    auto dialog = NewDialog<TLoginDialog>();
    // Queued before Execute, because Execute returns only when the modal run has ended; a step
    // pushed after it would come too late to answer.
    Script.Steps.push_back(test::AnswerLoginDialog(server, user, password, ok));
    result = dialog->Execute();
    EXPECT_FALSE(Script.Stalled);
    // The dialog is handed back after its run so that the caller can still read Server, UserName
    // and Password from it.
    return dialog;
  }
  static std::string StoredText(const std::string& value) {
    TConfigStore store(kLoginDialogStore);
    PConstCell cell = store.ReadCell(value);
    return cell ? CellToString(cell) : "<none>";
  }

  // Optional so that UseConfig can fill it after construction and TearDown can empty it at a
  // chosen moment.
  std::optional<plat::TScopedEngineServices> Config;
};

// --- The login dialog ---

TEST_F(LoginDialogsTest, TheConfigurationShowsTheQuickButtonsAndTheNameRows) {
  struct TCase {
    const char* Config;
    bool Buttons;
    bool NameRows;
  };
  // The empty configuration shows both groups, which fixes the defaults as shown. The other cases
  // switch them off one by one and then together, and spell the off value as false, 0 and no.
  const TCase cases[] = {
      {"", true, true},
      {"[Login]\nShowUserButtons=false\n", false, true},
      {"[Login]\nShowUserLogin=0\n", true, false},
      {"[Login]\nShowUserButtons=no\nShowUserLogin=no\n", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Config);
    UseConfig(c.Config);
    // A new dialog for each case, created after UseConfig, so nothing shown for the previous
    // settings carries over.
    auto dialog = NewDialog<TLoginDialog>();
    Show(dialog.get());
    EXPECT_TEXT_EQ("", dialog->GetCaption()->Text());
    EXPECT_EQ(dialog->GetIcon()->ImageAddr(), "accessuser");
    EXPECT_EQ(dialog->PictureLabel()->Image().ImageAddr(), "ext\\login");
    EXPECT_TRUE(dialog->ServerCombo()->Visible());
    EXPECT_TRUE(dialog->ServerCombo()->Editable());
    EXPECT_EQ(dialog->UserButton()->Visible(), c.Buttons);
    EXPECT_EQ(dialog->DesignerButton()->Visible(), c.Buttons);
    EXPECT_EQ(dialog->NameCombo()->Visible(), c.NameRows);
    EXPECT_EQ(dialog->PasswordEdit()->Visible(), c.NameRows);
    // The caption is a control of its own beside the edit, so hiding the edit alone would leave a
    // label without a field.
    EXPECT_EQ(GetCaptionLabel(dialog->PasswordEdit())->Visible(), c.NameRows)
        << "the caption goes with its row";
    EXPECT_TRUE(dialog->ButtonOk->Visible());
    EXPECT_TRUE(dialog->ButtonCancel->Visible());
  }
}

TEST_F(LoginDialogsTest, ThePasswordIsMaskedWithTheWingdingsBullet) {
  auto dialog = NewDialog<TLoginDialog>();
  TKRTextContainer& text = dialog->PasswordEdit()->Text();
  // Five letters give a mask of five "l": the mask counts characters, and in Wingdings the letter
  // l is drawn as a filled round bullet. Without that font the user would see plain letters.
  dialog->PasswordEdit()->SetTextSilently("тайна");
  EXPECT_EQ(text.MaskText(), "lllll");
  ASSERT_NE(text.Font(), nullptr);
  EXPECT_EQ(text.Font()->Name(), "Wingdings");
  EXPECT_EQ(text.Font()->Size(), 8);
  EXPECT_EQ(dialog->FocusedControl(), dialog->PasswordEdit()) << "the password takes the focus";
}

TEST_F(LoginDialogsTest, OkTakesTheTypedTextsAndCancelTakesNothing) {
  // OK runs first and Cancel second, so the store checks after the loop also show that a cancelled
  // run does not wipe what the accepted one kept.
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    // Starts as the opposite of the expected answer, so a result that was never assigned fails the
    // comparison below.
    bool result = !ok;
    auto dialog = RunLogin("srv:7000", "Иванов", "пароль", ok, result);
    EXPECT_EQ(result, ok);
    // The same texts are typed in both runs; after Cancel the getters are empty although the rows
    // had been filled.
    EXPECT_TEXT_EQ(ok ? "srv:7000" : "", dialog->Server());
    EXPECT_TEXT_EQ(ok ? "Иванов" : "", dialog->UserName());
    EXPECT_TEXT_EQ(ok ? "пароль" : "", dialog->Password());
  }
  // Only the run ended with OK wrote the histories.
  EXPECT_TEXT_EQ("srv:7000", StoredText("ServerCombo"));
  EXPECT_TEXT_EQ("Иванов", StoredText("NameCombo"));
}

TEST_F(LoginDialogsTest, TheQuickButtonsLogInAsUserOrDesigner) {
  struct TCase {
    const char* Button;
    const char* User;
    const char* Password;
  };
  // The user button logs in as "user" with an empty password, even though one was typed. The
  // designer button logs in as "designer" and passes the typed password on.
  const TCase cases[] = {
      {"Пользователь", "user", ""},
      {"Дизайнер", "designer", "секрет"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button);
    auto dialog = NewDialog<TLoginDialog>();
    TKRButton* button =
        std::string(c.Button) == "Пользователь" ? dialog->UserButton() : dialog->DesignerButton();
    EXPECT_TEXT_EQ(c.Button, button->Hint());
    // Fills both rows before the button is clicked, so the checks show which typed text each
    // button replaces: "Петров" is dropped by both, "секрет" only by the user button. Capturing by
    // reference works because Execute runs the step while these locals are alive.
    Script.Steps.push_back([&] {
      dialog->NameCombo()->Text().SetText("Петров");
      dialog->PasswordEdit()->SetTextSilently("секрет");
    });
    // A step of its own after the filling one, so the click finds the texts already in the rows.
    Script.Steps.push_back(ClickStep(button));
    EXPECT_TRUE(dialog->Execute());
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ(c.User, dialog->UserName());
    EXPECT_TEXT_EQ(c.Password, dialog->Password());
  }
}

TEST_F(LoginDialogsTest, HiddenNameRowsTakeUserAndPasswordFromTheConfiguration) {
  UseConfig("[Login]\nShowUserLogin=false\nUser=Кассир\nPassword=1234\n");
  bool result = false;
  // The script still offers a name and a password, but with the rows hidden the login must take
  // "Кассир" and "1234" from the section; only the server comes from the typed text.
  auto dialog = RunLogin("srv", "Петров", "секрет", true, result);
  EXPECT_TRUE(result);
  EXPECT_TEXT_EQ("srv", dialog->Server());
  EXPECT_TEXT_EQ("Кассир", dialog->UserName());
  EXPECT_TEXT_EQ("1234", dialog->Password());
}

TEST_F(LoginDialogsTest, TheServerHistoryGainsANewTextOnceWhateverItsCase) {
  struct TStep {
    const char* Typed;
    Strings Items;  // the history after OK
  };
  // The steps build on each other through the store, so their order matters. After "alpha" and
  // "Beta", typing "BETA" adds no item and leaves the first spelling in the list; "ГАММА" after
  // "Гамма" checks the same for Cyrillic letters.
  const TStep steps[] = {
      {"alpha", {"alpha"}},
      {"Beta", {"alpha", "Beta"}},
      {"BETA", {"alpha", "Beta"}},
      {"ALPHA", {"alpha", "Beta"}},
      {"Гамма", {"alpha", "Beta", "Гамма"}},
      {"ГАММА", {"alpha", "Beta", "Гамма"}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Typed);
    bool result = false;
    auto dialog = RunLogin(s.Typed, "user", "", true, result);
    ASSERT_TRUE(result);
    plat::TStringList stored;
    // The history is one text with an item on each line, so the string list splits it back into
    // items.
    stored.SetText(StoredText("ServerComboList"));
    Strings lines;
    for (int i = 0; i < stored.Count(); ++i) lines.push_back(stored.Strings(i));
    EXPECT_EQ(lines, s.Items);
    // The last text is kept exactly as typed, apart from the list: after "BETA" the list still
    // holds "Beta" while this value is "BETA".
    EXPECT_TEXT_EQ(s.Typed, StoredText("ServerCombo"));
  }
  // The next dialog starts from the history: the items in order and the last text.
  auto dialog = NewDialog<TLoginDialog>();
  Show(dialog.get());
  // Two different values are restored: the items from the list, and the field from the last text,
  // which here is "ГАММА" although the list spells it "Гамма".
  EXPECT_EQ(ComboItems(dialog->ServerCombo()), (Strings{"alpha", "Beta", "Гамма"}));
  EXPECT_TEXT_EQ("ГАММА", dialog->ServerCombo()->GetText());
  // "user" was accepted in all six runs and is still a single item.
  EXPECT_EQ(ComboItems(dialog->NameCombo()), Strings{"user"});
  EXPECT_TEXT_EQ("user", dialog->NameCombo()->GetText());
}

TEST_F(LoginDialogsTest, TheServerFieldStartsWithTheConfiguredServerUntilOneWasTyped) {
  struct TCase {
    const char* Name;
    const char* Config;
    const char* LastText;  // the history's last server text; nil: no history
    const char* Shown;
  };
  const TCase cases[] = {
      {"configured, no history", "[Login]\nServer=127.0.0.1\n", nullptr, "127.0.0.1"},
      {"the history's last text wins", "[Login]\nServer=127.0.0.1\n", "сервер:11001",
       "сервер:11001"},
      {"a history whose last text is empty", "[Login]\nServer=127.0.0.1\n", "", "127.0.0.1"},
      {"nothing configured", "", nullptr, ""},
      {"configured empty", "[Login]\nServer=\n", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    UseConfig(c.Config);
    {
      TConfigStore store(kLoginDialogStore);
      // Both values are written in every case, as empty texts when LastText is nullptr, so the
      // history of the previous case cannot leak in. An empty but non-null LastText still gets the
      // item "другой", which shows that a list item alone does not displace the configured server.
      store.WriteCell("ServerComboList", StringToCell(c.LastText ? "другой\r\n" : ""));
      store.WriteCell("ServerCombo", StringToCell(c.LastText ? c.LastText : ""));
    }
    auto dialog = NewDialog<TLoginDialog>();
    Show(dialog.get());
    EXPECT_TEXT_EQ(c.Shown, dialog->ServerCombo()->GetText());
  }
  // OK without touching the field takes the configured server.
  UseConfig("[Login]\nServer=127.0.0.1\n");
  {
    TConfigStore store(kLoginDialogStore);
    // An empty last text makes the field fall back on the configured server, which is what the
    // untouched OK below has to take.
    store.WriteCell("ServerCombo", StringToCell(""));
  }
  auto dialog = NewDialog<TLoginDialog>();
  // Runs the OK action without typing anything. The dialog is looked up as the current modal form,
  // and nothing happens if that is not a login dialog.
  Script.Steps.push_back([] {
    if (TLoginDialog* shown = test::ModalFormOf<TLoginDialog>()) shown->ActionOk->Execute();
  });
  EXPECT_TRUE(dialog->Execute());
  EXPECT_TEXT_EQ("127.0.0.1", dialog->Server());
}

TEST_F(LoginDialogsTest, LoadingSkipsEmptyLinesAndIgnoresWhatCannotBeRead) {
  {
    TConfigStore store(kLoginDialogStore);
    // Blank lines stand at the start and in the middle; the combo box must show just "one" and
    // "two", with no empty item between them.
    store.WriteCell("ServerComboList", StringToCell("\r\none\r\n\r\ntwo\r\n"));
    store.WriteCell("ServerCombo", StringToCell("two"));
    // A value of another kind than text: a tree.
    PCellTree tree = NewCellTree(0);
    // Reading text from this value fails, and the effect must stay within the name list: it comes
    // up empty while the server row loads as usual.
    store.WriteCell("NameComboList", tree);
  }
  auto dialog = NewDialog<TLoginDialog>();
  Show(dialog.get());
  EXPECT_EQ(ComboItems(dialog->ServerCombo()), (Strings{"one", "two"}));
  EXPECT_TEXT_EQ("two", dialog->ServerCombo()->GetText());
  EXPECT_TRUE(ComboItems(dialog->NameCombo()).empty());
  EXPECT_TRUE(dialog->Visible()) << "a bad history does not stop the dialog";
}

// --- The keyboard ---

TEST_F(LoginDialogsTest, TheFirstFocusIsThePasswordOnceTheNameIsKnown) {
  // The values index the rows array below, so the two must keep the same order.
  enum TRow { rServer, rName, rPassword };
  struct TCase {
    const char* Name;
    const char* Config;
    const char* StoredName;
    TRow Expected;
  };
  // The focus goes to the first thing still to be filled in: the name when none is remembered, the
  // password when one is. With the name rows hidden the remembered "admin" plays no part and the
  // server row takes it.
  const TCase cases[] = {
      {"a first start", "", "", rName},
      {"a name from the history", "", "admin", rPassword},
      {"the name rows hidden", "[Login]\nShowUserLogin=0\n", "admin", rServer},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    UseConfig(c.Config);
    // Written even when empty, so that no stored name is left from the previous case to move the
    // focus.
    TConfigStore(kLoginDialogStore).WriteCell("NameCombo", StringToCell(c.StoredName));
    auto dialog = NewDialog<TLoginDialog>();
    Show(dialog.get());
    TKRCustomPanel* const rows[] = {dialog->ServerCombo(), dialog->NameCombo(),
                                    dialog->PasswordEdit()};
    // The dialog's own record of the focus and the platform's must agree, since keys go to the
    // control that really has the focus.
    EXPECT_EQ(dialog->FocusedControl(), rows[c.Expected]);
    EXPECT_EQ(plat::GetFocus(), rows[c.Expected]);
  }
}

// Keys as a user gives them: text typed into the focused row, or a key with Shift or Alt held.
struct TKeyStep {
  const char* Typed;  // typed text; nullptr for a key
  std::uint16_t Key;
  std::uint16_t Held;  // 0, plat::VK_SHIFT or plat::VK_MENU
};

TEST_F(LoginDialogsTest, TheKeyboardAloneLogsIn) {
  using plat::VK_DOWN;
  using plat::VK_ESCAPE;
  using plat::VK_MENU;
  using plat::VK_RETURN;
  using plat::VK_SHIFT;
  using plat::VK_TAB;
  struct TCase {
    const char* Name;
    std::vector<TKeyStep> Steps;
    bool Ok;
    const char* Server;
    const char* User;
    const char* Password;
  };
  // With no name stored, every case starts in the name row. That is why Shift+Tab leads back to
  // the server. In the pick from the history Alt+Down opens the list, Down moves to "Петров", the
  // first Enter takes it and closes the list, and only the second Enter runs OK.
  const TCase cases[] = {
      {"name, Tab, password, Enter",
       {{"admin", 0, 0}, {nullptr, VK_TAB, 0}, {"250963", 0, 0}, {nullptr, VK_RETURN, 0}},
       true, "", "admin", "250963"},
      {"Enter in the name", {{"user", 0, 0}, {nullptr, VK_RETURN, 0}}, true, "", "user", ""},
      {"Enter in the server",
       {{nullptr, VK_TAB, VK_SHIFT}, {"srv", 0, 0}, {nullptr, VK_RETURN, 0}}, true, "srv", "", ""},
      {"Enter after a pick from the history",
       {{nullptr, VK_DOWN, VK_MENU}, {nullptr, VK_DOWN, 0}, {nullptr, VK_RETURN, 0},
        {nullptr, VK_RETURN, 0}},
       true, "", "Петров", ""},
      {"Escape", {{nullptr, VK_ESCAPE, 0}}, false, "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // An accepted run stores its texts, so the values are set anew for each case. Without this
      // the "admin" of the first case would be remembered, and the second would start in the
      // password row.
      TConfigStore store(kLoginDialogStore);
      store.WriteCell("NameComboList", StringToCell("Петров\r\n"));
      store.WriteCell("NameCombo", StringToCell(""));
      store.WriteCell("ServerCombo", StringToCell(""));
    }
    auto dialog = NewDialog<TLoginDialog>();
    for (const TKeyStep& step : c.Steps) {
      // The step is captured by value, because the script runs it inside Execute, when the loop
      // variable it came from is gone.
      Script.Steps.push_back([this, step] {
        if (step.Typed) {
          // The source literals are in the ANSI code page, while the backend takes typed text as
          // UTF-8.
          Backend->TypeText(plat::AnsiToUtf8(step.Typed));
          return;
        }
        // The held key goes down before the key and up after it, so it counts for this one key and
        // does not stay pressed for the next step.
        if (step.Held) Backend->KeyDown(step.Held);
        Backend->Key(step.Key);
        if (step.Held) Backend->KeyUp(step.Held);
      });
    }
    EXPECT_EQ(dialog->Execute(), c.Ok);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ(c.Server, dialog->Server());
    EXPECT_TEXT_EQ(c.User, dialog->UserName());
    EXPECT_TEXT_EQ(c.Password, dialog->Password());
    // Steps left over from this case would otherwise be played into the next dialog.
    Script.Steps.clear();
  }
}

// The name remembered from the last login is replaced by the one typed over it, whether the
// name row is entered by Shift+Tab or by a click, and also while its history list is open: the
// login takes the typed name, never the remembered one or a history item.
TEST_F(LoginDialogsTest, ANameTypedOverTheRememberedOneIsTheOneTaken) {
  using plat::VK_DOWN;
  using plat::VK_MENU;
  using plat::VK_RETURN;
  using plat::VK_SHIFT;
  using plat::VK_TAB;
  struct TCase {
    const char* Name;
    bool Click;  // the name row entered by a click instead of Shift+Tab
    std::vector<TKeyStep> Steps;
    const char* User;
  };
  // These keys follow the step that enters the name row. In the last case "us" is the beginning of
  // the item "user" in the open list, and Enter must still take "us" and not complete it to the
  // item.
  const TCase cases[] = {
      {"Shift+Tab, Enter", false, {{"designer", 0, 0}, {nullptr, VK_RETURN, 0}}, "designer"},
      {"a click, Tab, Enter", true,
       {{"designer", 0, 0}, {nullptr, VK_TAB, 0}, {nullptr, VK_RETURN, 0}}, "designer"},
      {"the history open", false,
       {{nullptr, VK_DOWN, VK_MENU}, {"designer", 0, 0}, {nullptr, VK_RETURN, 0}}, "designer"},
      {"the history open, the start of an item", true,
       {{nullptr, VK_DOWN, VK_MENU}, {"us", 0, 0}, {nullptr, VK_RETURN, 0}}, "us"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TConfigStore store(kLoginDialogStore);
      store.WriteCell("NameComboList", StringToCell("user\r\nadmin\r\n"));
      // A remembered name puts the first focus on the password, so the name row has to be entered
      // on purpose, and it then holds "user" as the text to be typed over.
      store.WriteCell("NameCombo", StringToCell("user"));
    }
    auto dialog = NewDialog<TLoginDialog>();
    TKRComboBox* name = dialog->NameCombo();
    // Goes from the password to the name row, either by a click inside the row or by Shift+Tab,
    // which moves back one row. It is queued ahead of the case's own keys.
    Script.Steps.push_back([this, &c, name] {
      if (c.Click) {
        Backend->Click(name->ClientToScreen({name->Width() / 4, name->Height() / 2}));
        return;
      }
      Backend->KeyDown(VK_SHIFT);
      Backend->Key(VK_TAB);
      Backend->KeyUp(VK_SHIFT);
    });
    for (const TKeyStep& step : c.Steps) {
      Script.Steps.push_back([this, step] {
        if (step.Typed) {
          Backend->TypeText(plat::AnsiToUtf8(step.Typed));
          return;
        }
        if (step.Held) Backend->KeyDown(step.Held);
        Backend->Key(step.Key);
        if (step.Held) Backend->KeyUp(step.Held);
      });
    }
    EXPECT_TRUE(dialog->Execute());
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ(c.User, dialog->UserName());
    // The typed name also becomes the remembered one, so the next login does not start from the
    // replaced "user" again.
    EXPECT_EQ(StoredText("NameCombo"), c.User);
    Script.Steps.clear();
  }
}

TEST_F(LoginDialogsTest, TabWalksTheRowsAndButtonsAndTheFocusIsAlwaysDrawn) {
  auto dialog = NewDialog<TLoginDialog>();
  Show(dialog.get());
  // The walk starts in the name row because no name is stored, and wraps from Cancel to the
  // server. The name stands at both ends: eight entries, seven presses of Tab, one full round.
  const std::vector<TKRCustomPanel*> order = {
      dialog->NameCombo(),      dialog->PasswordEdit(), dialog->UserButton(),
      dialog->DesignerButton(), dialog->ButtonOk,       dialog->ButtonCancel,
      dialog->ServerCombo(),    dialog->NameCombo()};
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    // The first pass presses nothing and checks where the focus starts.
    if (i > 0) {
      Backend->Key(plat::VK_TAB);
      Run();
    }
    TKRCustomPanel* focused = order[i];
    // An assertion that ends the test, since after one wrong stop every later row would be
    // compared out of step.
    ASSERT_EQ(plat::GetFocus(), focused);
    EXPECT_NE(focused->DrawState() & dsFocused, 0);
    // The quick buttons are flat: focused, they show as buttons (without their pictures too).
    if (auto* button = dynamic_cast<TKRButton*>(focused)) {
      EXPECT_EQ(button->SkinType(), 2);
    }
  }
}

TEST_F(LoginDialogsTest, ThePictureAndItsSplitterShowOnlyTogether) {
  // A picture address that names nothing: neither the picture nor its splitter shows.
  auto bare = NewDialog<TLoginDialog>();
  // Set before Show, so that the dialog is laid out with the picture already known to be absent.
  bare->PictureLabel()->Image().SetImageAddr("нет такой картинки");
  Show(bare.get());
  EXPECT_FALSE(bare->PictureLabel()->Visible()) << "no picture in the image store";
  EXPECT_FALSE(bare->PictureSplitter()->Visible());
  EXPECT_EQ(bare->ServerCombo()->Parent()->Top(), 0) << "the rows start under the caption bar";

  // The dialog's own built-in picture takes its own height, with the splitter right under it,
  // and the dialog grows by them.
  auto dialog = NewDialog<TLoginDialog>();
  Show(dialog.get());
  TKRImagePanel* label = dialog->PictureLabel();
  TKRSpacer* splitter = dialog->PictureSplitter();
  ASSERT_TRUE(label->Visible());
  EXPECT_TRUE(splitter->Visible());
  EXPECT_GT(label->Height(), 0);
  // The row takes exactly the height the picture asks for, so it is neither cut nor padded.
  EXPECT_EQ(label->Height(), label->GetPreferredSize().cy);
  EXPECT_EQ(splitter->Top(), label->BoundsRect().Bottom);
  // The dialog without a picture serves as the measure: the two may differ only by the picture and
  // its splitter, and the rows below must not be squeezed or stretched.
  EXPECT_EQ(dialog->Height(), bare->Height() + label->Height() + splitter->Height());
}

// --- The desktop selection dialog ---

class SelectDesktopTest : public LoginDialogsTest {
 protected:
  void SetUp() override {
    LoginDialogsTest::SetUp();
    ASSERT_NE(Global().SuperclassType(), nullptr);
    // Three live desktops should be listed. The report differs in form type, and "Стол старый" is
    // deleted again below while its GUID is kept, so that tests can ask for it by UID.
    DeskA = NewForm(kSuperclass, "Стол А", ftDesktop, fkNone, 201);
    DeskB = NewForm(kSuperclass, "Стол Б", ftDesktop, fkNone, 202);
    Report = NewForm(kSuperclass, "Отчет", ftReport, fkObject, 203);
    Gone = NewForm(kSuperclass, "Стол старый", ftDesktop, fkNone, 204);
    Form(kSuperclass, Gone).Delete();
    DeskC = NewForm(kSuperclass, "Стол В", ftDesktop, fkNone, 205);
    // Comes after the additions and the deletion, so the dialogs do not work from form lists
    // cached before them.
    Global().ResetFormCaches();
  }

  // Collects the texts of the top items in display order. The cast relies on the dialog filling
  // its tree with TKRTreeItem objects.
  static Strings Rows(TSelectDesktopDialog& dialog) {
    Strings rows;
    TKRTreeItemList* items = dialog.Tree()->Items();
    for (int i = 0; i < items->Count(); ++i)
      rows.push_back(static_cast<TKRTreeItem*>(items->GetItem(i))->Text());
    return rows;
  }
  static std::string Uid(const TGUID& guid) { return Bytes16ToHex(&guid); }

  TGUID DeskA, DeskB, DeskC, Report, Gone;
};

TEST_F(SelectDesktopTest, ItListsTheSuperclassDesktopsLimitedToTheGivenUIDs) {
  std::string lowerB = Uid(DeskB);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF. The lower-case UID then checks that letter case does not matter when the list
  // is matched.
  for (char& ch : lowerB) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct TCase {
    const char* Name;
    std::optional<std::vector<std::string>> UIDs;
    Strings Rows;
  };
  // No list and an empty list are opposites: the first shows every desktop, the second none. The
  // list only filters and does not sort: given В before Б, the rows still come as Б, В. Entries
  // that name a report, a deleted form or no UID at all add no row.
  const TCase cases[] = {
      {"no list", std::nullopt, {"Стол А", "Стол Б", "Стол В"}},
      {"two UIDs", std::vector<std::string>{Uid(DeskC), lowerB}, {"Стол Б", "Стол В"}},
      {"not desktops, deleted, not UIDs",
       std::vector<std::string>{Uid(Report), Uid(Gone), "Стол А", ""},
       {}},
      {"an empty list", std::vector<std::string>{}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TStringList uids;
    if (c.UIDs)
      for (const std::string& uid : *c.UIDs) uids.Add(uid);
    auto dialog = NewDialog<TSelectDesktopDialog>();
    // nullptr stands for no restriction, so it must not be replaced by a pointer to the empty
    // list.
    dialog->SetDesktopUIDs(c.UIDs ? &uids : nullptr);
    Show(dialog.get());
    EXPECT_TEXT_EQ("Выбор рабочего стола", dialog->GetCaption()->Text());
    EXPECT_EQ(Rows(*dialog), c.Rows);
    // The first row is chosen; with no row OK cannot run.
    EXPECT_EQ(dialog->ActionOk->Enabled(), !c.Rows.empty());
    TOMFormAddr* chosen = dialog->GetSelectedAddr();
    EXPECT_EQ(chosen != nullptr, !c.Rows.empty());
    if (chosen) EXPECT_EQ(chosen->IDT, kSuperclass);
    // With the selection cleared there is no address to return, and OK must follow at once,
    // whether or not the list has rows.
    dialog->Tree()->ClearSelection();
    EXPECT_FALSE(dialog->ActionOk->Enabled());
    EXPECT_EQ(dialog->GetSelectedAddr(), nullptr);
  }
}

TEST_F(SelectDesktopTest, TheKeyboardChoosesAndTheCaptionIsWhole) {
  struct TCase {
    const char* Name;
    std::vector<std::uint16_t> Keys;
    bool Ok;
    const TGUID* Chosen;
  };
  const TCase cases[] = {
      {"Enter takes the first row", {plat::VK_RETURN}, true, &DeskA},
      {"Down and Enter take the second", {plat::VK_DOWN, plat::VK_RETURN}, true, &DeskB},
      {"Escape", {plat::VK_ESCAPE}, false, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = NewDialog<TSelectDesktopDialog>();
    TKRFormHeader* bar = dialog->Header();
    plat::TRect title;
    plat::TSize text;
    // The first step measures while the dialog is shown and before a key closes it; the values are
    // kept in locals and compared after the run.
    Script.Steps.push_back([&] {
      title = bar->TitleRect(0);
      text = dialog->GetCaption()->MeasureText(bar->Canvas(), bar->GetContentRect());
    });
    for (std::uint16_t key : c.Keys) Script.Steps.push_back([this, key] { Backend->Key(key); });
    EXPECT_EQ(dialog->Execute(), c.Ok);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_GE(title.Width(), text.cx) << "\"Выбор рабочего стола\" has room in the caption bar";
    if (c.Chosen) {
      ASSERT_NE(dialog->GetSelectedAddr(), nullptr);
      EXPECT_TRUE(SameGuid(dialog->GetSelectedAddr()->FormGUID, *c.Chosen));
    }
    Script.Steps.clear();
  }
}

TEST_F(SelectDesktopTest, TheChosenDesktopIsSelectedAgainNextTime) {
  auto dialog = NewDialog<TSelectDesktopDialog>();
  // The argument is the index of the row to choose, so 1 means "Стол Б"; -1, used further down,
  // cancels.
  Script.Steps.push_back(test::AnswerSelectDesktop(1));
  ASSERT_TRUE(dialog->Execute());
  EXPECT_FALSE(Script.Stalled);
  ASSERT_NE(dialog->GetSelectedAddr(), nullptr);
  EXPECT_TRUE(SameGuid(dialog->GetSelectedAddr()->FormGUID, DeskB));

  // Shown again, over every desktop and over a list that holds it, it starts on that desktop.
  plat::TStringList withB, withoutB;
  // "Стол Б" is in the first list and missing from the second. In the second the remembered choice
  // cannot be found, and the selection falls back on the first row, "Стол А".
  for (const TGUID& guid : {DeskC, DeskB}) withB.Add(Uid(guid));
  for (const TGUID& guid : {DeskC, DeskA}) withoutB.Add(Uid(guid));
  struct TCase {
    const char* Name;
    const plat::TStringList* UIDs;
    TGUID Expected;
  };
  const TCase cases[] = {
      {"every desktop", nullptr, DeskB},
      {"a list with it", &withB, DeskB},
      {"a list without it: the first row", &withoutB, DeskA},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto next = NewDialog<TSelectDesktopDialog>();
    next->SetDesktopUIDs(c.UIDs);
    Show(next.get());
    ASSERT_NE(next->GetSelectedAddr(), nullptr);
    EXPECT_TRUE(SameGuid(next->GetSelectedAddr()->FormGUID, c.Expected));
  }

  // Choosing another row and cancelling stores nothing.
  auto cancelled = NewDialog<TSelectDesktopDialog>();
  // Moves the selection to the third row, "Стол В", before cancelling. If Cancel stored the
  // selection, the last dialog would open there and not on "Стол Б".
  Script.Steps.push_back([&] {
    cancelled->Tree()->ClearSelection();
    cancelled->Tree()->SelectItem(cancelled->Tree()->Items()->GetItem(2));
  });
  Script.Steps.push_back(test::AnswerSelectDesktop(-1));
  EXPECT_FALSE(cancelled->Execute());
  EXPECT_FALSE(Script.Stalled);
  auto last = NewDialog<TSelectDesktopDialog>();
  Show(last.get());
  ASSERT_NE(last->GetSelectedAddr(), nullptr);
  EXPECT_TRUE(SameGuid(last->GetSelectedAddr()->FormGUID, DeskB));
}

TEST_F(SelectDesktopTest, EnterAndADoubleClickOnTheListExecuteOK) {
  for (bool doubleClick : {false, true}) {
    SCOPED_TRACE(doubleClick);
    auto dialog = NewDialog<TSelectDesktopDialog>();
    // Row 2 is chosen and not the default first row, so the result shows that the confirmed row is
    // the selected one. The tree gets the focus before Enter, so the key goes through the list and
    // not through another control.
    Script.Steps.push_back([&] {
      TKRTree* tree = dialog->Tree();
      tree->ClearSelection();
      tree->SelectItem(tree->Items()->GetItem(2));
      if (!doubleClick) {
        tree->SetFocus();
        Backend->Key(plat::VK_RETURN);
        return;
      }
      TKRCustomTreeItem* item = tree->Items()->GetItem(2);
      const plat::TRect rect = tree->ItemDisplayRect(item);
      // The item's rectangle is in the coordinates of the tree's client panel, so that panel
      // converts it. The point lies 5 pixels in from the left edge and halfway down the row.
      const plat::TPoint point = tree->ClientPanel()->ClientToScreen(
          {rect.Left + 5, (rect.Top + rect.Bottom) / 2});
      // The manual clock does not move between the two clicks, so they fall within one
      // double-click interval.
      Backend->Click(point);
      Backend->Click(point);
    });
    EXPECT_TRUE(dialog->Execute());
    EXPECT_FALSE(Script.Stalled);
    ASSERT_NE(dialog->GetSelectedAddr(), nullptr);
    EXPECT_TRUE(SameGuid(dialog->GetSelectedAddr()->FormGUID, DeskC));
    // Moves the time on, so that clicks of one run cannot pair with those of the next.
    Clock().Advance(1000);
  }
}

// A store value of another kind (here a key where a value should be) and a switch that is no
// Boolean cost the remembered texts or the switch, never the login.
TEST_F(SelectDesktopTest, UnwritableStoresAndBadSwitchesDoNotStopTheLogin) {
  // Neither word is a Boolean, so both switches keep their default and the buttons and name rows
  // are shown.
  UseConfig("[Login]\nShowUserButtons=maybe\nShowUserLogin=sometimes\n");
  // These objects stay in scope for the whole test, so both places are already occupied when the
  // dialogs try to write their values there.
  TKRRegistry blockList(std::string(kConfigStoreRoot) + kLoginDialogStore + "\\ServerComboList");
  TKRRegistry blockSelected(std::string(kConfigStoreRoot) + kSelectDesktopStore + "\\Selected");

  bool result = false;
  auto login = RunLogin("srv", "Иванов", "пароль", true, result);
  EXPECT_TRUE(result);
  EXPECT_TRUE(login->UserButton()->Visible()) << "the default holds";
  EXPECT_TRUE(login->NameCombo()->Visible());
  EXPECT_TEXT_EQ("srv", login->Server());
  EXPECT_TEXT_EQ("Иванов", login->UserName());
  EXPECT_TEXT_EQ("пароль", login->Password());
  // A write that fails for the server list does not cut short the saving of the remaining values.
  EXPECT_TEXT_EQ("Иванов", StoredText("NameCombo")) << "the other history is still kept";

  auto select = NewDialog<TSelectDesktopDialog>();
  Script.Steps.push_back(test::AnswerSelectDesktop(2));
  EXPECT_TRUE(select->Execute());
  EXPECT_FALSE(Script.Stalled);
  ASSERT_NE(select->GetSelectedAddr(), nullptr);
  // The choice is still returned for this run although it could not be remembered.
  EXPECT_TRUE(SameGuid(select->GetSelectedAddr()->FormGUID, DeskC));
}

// --- The start picture ---

TEST_F(LoginDialogsTest, TheStartPictureHidesByItselfAfterTwentyTicks) {
  auto splash = std::make_unique<TSplashWindow>();
  splash->SetImage("ext\\splash");
  EXPECT_EQ(splash->Picture()->Image().ImageAddr(), "ext\\splash");
  // Setting the image does not show the window; only ShowSplash does.
  EXPECT_FALSE(splash->Visible());
  splash->ShowSplash();
  EXPECT_TRUE(splash->Visible());
  EXPECT_TRUE(splash->IsTopLevel());
  EXPECT_TRUE(splash->TopMost());
  EXPECT_FALSE(splash->Header()->Visible()) << "no caption bar";
  const plat::TSize screen = plat::Application().Backend().ScreenSize();
  EXPECT_EQ(splash->Left(), (screen.cx - splash->Width()) / 2);
  EXPECT_EQ(splash->Top(), (screen.cy - splash->Height()) / 2);
  // Stops one tick short of the limit. Each step moves the clock by one period and then runs the
  // message loop, so ticks are delivered one by one and the count can be checked exactly.
  for (int tick = 1; tick < kSplashTicks; ++tick) {
    Clock().Advance(kSplashTickMs);
    Run();
  }
  EXPECT_EQ(splash->Ticks(), kSplashTicks - 1);
  EXPECT_TRUE(splash->Visible());
  Clock().Advance(kSplashTickMs);
  Run();
  EXPECT_FALSE(splash->Visible());
  // The tick stopped with it.
  Clock().Advance(10 * kSplashTickMs);
  Run();
  EXPECT_EQ(splash->Ticks(), kSplashTicks);
}

TEST_F(LoginDialogsTest, TheStartPictureHidesOnAClickAndWhenAnotherFormComesForward) {
  struct TCase {
    const char* Name;
    std::function<void(TSplashWindow&)> Act;
  };
  // Declared outside the loop because the action only fills it: the form has to stay alive while
  // the picture's state is checked.
  std::unique_ptr<TKRForm> other;
  const TCase cases[] = {
      {"a click on the picture",
       [this](TSplashWindow& splash) {
         Backend->Click(splash.ClientToScreen({splash.Width() / 2, splash.Height() / 2}));
         Run();
       }},
      {"another form brought forward",
       [&](TSplashWindow&) {
         other = std::make_unique<TKRForm>();
         other->SetParent(Desktop.get());
         FormManager().Activate(other.get());
       }},
      {"hidden by its creator", [](TSplashWindow& splash) { splash.HideSplash(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto splash = std::make_unique<TSplashWindow>();
    // A fixed size, since no image is set here; the click in the first case then lands in the
    // middle, at 20, 15.
    splash->SetBounds(0, 0, 40, 30);
    splash->ShowSplash();
    ASSERT_TRUE(splash->Visible());
    c.Act(*splash);
    EXPECT_FALSE(splash->Visible());
    // The count at the moment of hiding is the reference: five more periods must not change it,
    // whichever way the window was hidden.
    const int ticks = splash->Ticks();
    Clock().Advance(5 * kSplashTickMs);
    Run();
    EXPECT_EQ(splash->Ticks(), ticks) << "no tick after hiding";
    // The form is taken out of the form manager before it is destroyed, so the manager keeps no
    // pointer to it for the next case.
    if (other) FormManager().Remove(other.get());
    other.reset();
  }
}

TEST_F(LoginDialogsTest, AStartPictureFreedWhileShownLeavesNothingBehind) {
  auto splash = std::make_unique<TSplashWindow>();
  splash->ShowSplash();
  // Destroyed without HideSplash, so the destructor alone has to undo what ShowSplash set up.
  splash.reset();
  // Neither its tick nor the form manager's signal reach the freed window.
  Clock().Advance(3 * kSplashTickMs);
  Run();
  auto other = std::make_unique<TKRForm>();
  other->SetParent(Desktop.get());
  // Bringing a form forward is what hides a shown picture, so this raises that signal once the
  // window no longer exists.
  FormManager().Activate(other.get());
  FormManager().Remove(other.get());
}

// --- The program's icon ---

class AppIconTest : public test::ShellTest {
 protected:
  // A 5 x 3 picture file of the kind its extension names.
  void PutPicture(const std::string& name) {
    plat::TBitmap bitmap(5, 3, plat::pf32bit);
    // The bytes are PNG whatever the name, so the name passed should end in .png.
    const std::vector<std::uint8_t> bytes = plat::WritePng(bitmap);
    // Built from a byte range, since PNG data contains zero bytes that would end a C string.
    Put(name, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(AppIconTest, TheIconComesFromTheConfiguredFileAndABadOneDoesNotStopTheStart) {
  PutPicture("app.png");
  Put("broken.ico", "not an icon at all");
  Put("empty.png", "");
  Put("icon.txt", "text");
  struct TCase {
    std::string Config;
    bool HasIcon;
  };
  // No setting, a missing file, broken content, an empty file and a file that is no picture all
  // lead to the same result: no icon and a normal start.
  const TCase cases[] = {
      {"", false},
      {"[common]\nAppIcon=" + Path("app.png") + "\n", true},
      {"[common]\nAppIcon=" + Path("missing.ico") + "\n", false},
      {"[common]\nAppIcon=" + Path("broken.ico") + "\n", false},
      {"[common]\nAppIcon=" + Path("empty.png") + "\n", false},
      {"[common]\nAppIcon=" + Path("icon.txt") + "\n", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Config);
    UseConfig(c.Config);
    // Cleared for each case, so an icon set by the previous application cannot pass for one set by
    // this one.
    Backend->Icon.reset();
    TClientApplication app;
    ASSERT_NO_THROW(app.Initialize());
    ASSERT_NE(app.MainForm(), nullptr);
    EXPECT_EQ(app.MainForm()->Icon() != nullptr, c.HasIcon);
    // The icon has to arrive in both places, the main form and the backend, or in neither.
    EXPECT_EQ(Backend->Icon != nullptr, c.HasIcon);
    if (c.HasIcon) {
      // The size of 5 x 3 comes from app.png, so it shows that the configured file was loaded and
      // not some default icon.
      EXPECT_EQ(Backend->Icon->Width(), 5);
      EXPECT_EQ(Backend->Icon->Height(), 3);
      EXPECT_EQ(app.MainForm()->Icon()->Width(), 5);
    }
  }
}

}  // namespace
}  // namespace kr
