// Quick print in a running client: the application makes its plug-in, the settings action sits
// on the main panel, QuickPrintFile and the mode stack reach the plug-in, and the settings dialog
// driven by synthetic input ("Сохранить" writes at once, "Закрыть" drops unsaved edits).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/keys.h"
#include "platform/process.h"
#include "reporting/quickprint/quick_print.h"
#include "reporting_fixture.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "support/scoped_env.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {
namespace quick_print_dialog_test {

// Runs quick print inside a client, with the settings file moved to a folder of the test. Store
// and StoredText use settings objects of their own, so they exchange data with the plug-in and the
// dialog only through that file. Dialog tests hand a list of steps to OpenSettings; the modal run
// works through them with synthetic keys and clicks, and the last step closes the dialog. What a
// step sees is copied into locals and compared afterwards.
class QuickPrintClientTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    if (HasFatalFailure()) return;
    QuickPrint = Plugin<TDPQuickPrint>();
    ASSERT_NE(nullptr, QuickPrint);
    // Set before any test stores settings, because SettingsPath is taken from the plug-in both for
    // writing and for reading.
    QuickPrint->SetFolder(Path("print"));
  }
  std::string StoredText() const {
    TDPQuickPrintSettings settings;
    // A missing file loads as empty settings, so an empty result alone does not prove that a file
    // exists.
    settings.LoadFromFile(QuickPrint->SettingsPath());
    return settings.ToText();
  }
  void Store(const std::string& text) const {
    TDPQuickPrintSettings settings;
    settings.FromText(text);
    settings.SaveToFile(QuickPrint->SettingsPath());
  }
  // Typed into the focused control: lines of ASCII text, each ended by Enter.
  std::function<void()> TypeLines(std::vector<std::string> lines) {
    // The lines are captured by value because the step runs later, when the argument is already
    // gone.
    return [this, lines] {
      for (const std::string& line : lines) {
        Backend->TypeText(line);
        Backend->Key(plat::VK_RETURN);
      }
      Clock->Advance(1000);
    };
  }
  // Looked up anew on each call, and null once the dialog has closed, so steps need not keep a
  // pointer to it.
  TDPQuickPrintDialog* Dialog() const { return test::ModalFormOf<TDPQuickPrintDialog>(); }
  // The tool bar's button of the save action.
  static TKRButton* SaveButton(TDPQuickPrintDialog& dialog) {
    // The dialog is searched for the button by its action; null means that no button carries it.
    for (TKRButton* button : FindControls<TKRButton>(&dialog)) {
      if (button->Action() == dialog.SaveAction()) return button;
    }
    return nullptr;
  }
  // Searches the whole tree depth first, a control before its own children. A match is searched as
  // well, since it may hold further matches.
  template <class T>
  static std::vector<T*> FindControls(plat::TWinControl* parent) {
    std::vector<T*> found;
    for (int i = 0; i < parent->ControlCount(); ++i) {
      plat::TControl* control = parent->Controls(i);
      if (auto* typed = dynamic_cast<T*>(control)) found.push_back(typed);
      if (auto* inner = dynamic_cast<plat::TWinControl*>(control)) {
        for (T* deeper : FindControls<T>(inner)) found.push_back(deeper);
      }
    }
    return found;
  }
  // Opens the settings through the plug-in's action; `steps` run inside the modal run.
  void OpenSettings(std::vector<std::function<void()>> steps) {
    // Queued before the action executes, so that the modal run finds them, and kept in the given
    // order.
    for (auto& step : steps) Script.Steps.push_back(std::move(step));
    QuickPrint->SettingsAction()->Execute();
    Run();
    EXPECT_FALSE(Script.Stalled) << "the dialog was still open after the last step";
    // Reset after reporting, so a second opening in the same test is judged by itself.
    Script.Stalled = false;
  }

  TDPQuickPrint* QuickPrint = nullptr;
};

TEST_F(QuickPrintClientTest, ThePluginDescribesItselfAndItsActionSitsOnTheMainPanel) {
  EXPECT_TEXT_EQ("Быстрая печать", QuickPrint->Caption);
  EXPECT_TEXT_EQ("Настройка быстрой печати", QuickPrint->Description);
  EXPECT_TEXT_EQ("Системные", QuickPrint->Category);
  EXPECT_TEXT_EQ("printer", QuickPrint->ImageName);
  TKRAction* action = QuickPrint->SettingsAction();
  ASSERT_NE(nullptr, action);
  EXPECT_TEXT_EQ("Быстрая печать", action->Caption());
  EXPECT_TEXT_EQ("Настройка быстрой печати", action->Hint());
  EXPECT_TEXT_EQ("printer", action->ImageAddr());
  EXPECT_TEXT_EQ("Системные", action->Category());
  EXPECT_TEXT_EQ(kQuickPrintActionName, action->Name());
  bool listed = false;
  for (int i = 0; i < App->GetMainActions()->Count(); ++i) {
    listed = listed || App->GetMainActions()->GetAction(i) == action;
  }
  EXPECT_TRUE(listed);
  // The session offers it as a tool for its tool bars.
  TSCToolbarManager* tools = Session()->ToolbarManager();
  ASSERT_NE(nullptr, tools);
  // Counted rather than flagged, so a tool registered twice fails as well as a missing one.
  int found = 0;
  for (int i = 0; i < tools->GetToolCount(); ++i) {
    found += tools->GetTool(i)->GUID() ==
                     std::string(TActionTool::kGUIDPrefix) + kQuickPrintActionName
                 ? 1
                 : 0;
  }
  EXPECT_EQ(1, found);
}

// The module's functions reach the running application's plug-in.
TEST_F(QuickPrintClientTest, QuickPrintFileAndTheModeStackGoThroughTheApplicationsPlugin) {
  const std::string log = Path("launches.log");
  // Set before anything is started, because a started program inherits the environment of that
  // moment.
  test::TScopedEnv logEnv("KR_FAKE_LAUNCH_LOG", log);
  std::filesystem::create_directories(SystemPath("print"));
  std::filesystem::create_directories(SystemPath("r"));
  Put("r/a.lst", "text");
  // Three lines make one record: extension, program, parameters. The upper-case extension must
  // still match a.lst.
  Store(".LST\r\n" + std::string(test::kFakeLauncher) + "\r\n-p %s\r\n");
  // Outside quick-print mode the record does not count, so this call returns false and starts
  // nothing.
  EXPECT_FALSE(QuickPrintFile(Path("r/a.lst")));
  QuickPrintPushSettings(true);
  EXPECT_TRUE(QuickPrint->QuickPrintMode());
  EXPECT_TRUE(QuickPrintFile(Path("r/a.lst")));
  QuickPrintPopSettings();
  EXPECT_FALSE(QuickPrint->QuickPrintMode());
  // One push and one pop have emptied the stack, so a further pop must raise.
  EXPECT_ANY_THROW(QuickPrintPopSettings());
  const std::vector<test::TFakeLaunch> launches = test::WaitForFakeLaunches(log, 1);
  // The program is not waited for, so its log is polled. One entry for two PrintFile calls also
  // shows that the first started nothing; "-p %s" arrives as two arguments with the path filled
  // in.
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ((std::vector<std::string>{"-p", Path("r/a.lst")}), launches[0].Args);
}

TEST_F(QuickPrintClientTest, TheDialogShowsTheFileSavesTheMemoAtOnceAndStaysOpen) {
  Store(".txt\r\nlp\r\n-d office %s\r\n");
  std::string shown;
  bool looks = false;
  // Clicks are built inside a step because the buttons exist only while the dialog is open.
  // push_front puts the click ahead of the steps still waiting, so saving is done before the next
  // step reads the file.
  OpenSettings({
      [&] {
        TDPQuickPrintDialog* dialog = Dialog();
        ASSERT_NE(nullptr, dialog);
        shown = dialog->Memo()->Text().Text();
        looks = dialog->GetCaption()->Text() == "Настройки быстрой печати" &&
                dialog->ActionOk->Caption() == "Закрыть" && dialog->ButtonOk->Visible() &&
                !dialog->ActionCancel->Visible() && !dialog->ButtonCancel->Visible() &&
                dialog->SaveAction()->Caption() == "Сохранить" &&
                dialog->SaveAction()->Hint() == "Сохранить" &&
                dialog->SaveAction()->ImageAddr() == "res>apply" && SaveButton(*dialog);
        // Focus and Ctrl+End put the caret after the stored text. That text ends with a line
        // break, so ".doc" begins a new line and a second record.
        dialog->Memo()->SetFocus();
        Backend->KeyDown(plat::VK_CONTROL);
        Backend->Key(plat::VK_END);
        Backend->KeyUp(plat::VK_CONTROL);
      },
      TypeLines({".doc", "writer", "--print %s"}),
      [&] { Script.Steps.push_front(ClickStep(SaveButton(*Dialog()))); },
      [&] {
        // Saved, and the dialog is still there.
        EXPECT_TEXT_EQ(".txt\r\nlp\r\n-d office %s\r\n.doc\r\nwriter\r\n--print %s\r\n",
                       StoredText());
        EXPECT_NE(nullptr, Dialog());
      },
      [&] { Script.Steps.push_front(ClickStep(Dialog()->ButtonOk)); },
  });
  EXPECT_TEXT_EQ(".txt\r\nlp\r\n-d office %s\r\n", shown);
  EXPECT_TRUE(looks);
  EXPECT_EQ(nullptr, Dialog());
  // Read again after closing: the close button must leave the saved file as it was.
  EXPECT_TEXT_EQ(".txt\r\nlp\r\n-d office %s\r\n.doc\r\nwriter\r\n--print %s\r\n", StoredText());
}

TEST_F(QuickPrintClientTest, CloseDropsUnsavedEditsAndAnEmptyMemoSavesNoRecords) {
  Store(".txt\r\nlp\r\n%s\r\n");
  // The save button is not clicked in this run, so the three typed lines must not reach the file.
  OpenSettings({
      [&] { Dialog()->Memo()->SetFocus(); },
      TypeLines({"typed", "but", "never saved"}),
      [&] { Script.Steps.push_front(ClickStep(Dialog()->ButtonOk)); },
  });
  EXPECT_TEXT_EQ(".txt\r\nlp\r\n%s\r\n", StoredText());
  // Opened again, the memo shows the file, not what was typed; emptied and saved, the file
  // stays with no records.
  std::string shown = "-";
  OpenSettings({
      [&] {
        shown = Dialog()->Memo()->Text().Text();
        // Empties the memo without typing; the click on save that follows has to write this empty
        // text.
        Dialog()->Memo()->SetTextSilently("");
      },
      [&] { Script.Steps.push_front(ClickStep(SaveButton(*Dialog()))); },
      [&] { Script.Steps.push_front(ClickStep(Dialog()->ButtonOk)); },
  });
  EXPECT_TEXT_EQ(".txt\r\nlp\r\n%s\r\n", shown);
  // Needed beside the empty text below, which a deleted file would give too.
  ASSERT_TRUE(plat::FileExists(QuickPrint->SettingsPath()));
  EXPECT_TEXT_EQ("", StoredText());
}

TEST_F(QuickPrintClientTest, WithoutASettingsFileTheMemoIsEmpty) {
  // Starts with a dash so that an empty value proves the step has run and read the memo.
  std::string shown = "-";
  OpenSettings({
      [&] { shown = Dialog()->Memo()->Text().Text(); },
      [&] { Script.Steps.push_front(ClickStep(Dialog()->ButtonOk)); },
  });
  EXPECT_TEXT_EQ("", shown);
  // Opening and closing alone must not create the file.
  EXPECT_FALSE(plat::FileExists(QuickPrint->SettingsPath()));
}

}  // namespace quick_print_dialog_test
}  // namespace kr
