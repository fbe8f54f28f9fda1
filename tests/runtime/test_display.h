// An X display of a test's own for driving the real program as a person does: a private Xvfb
// server (so that no window of another test, running at the same time on a shared display, covers
// the program or takes its key presses), the screen read back through Xlib, and key presses
// made through the XTEST extension, which the server delivers as if typed.
//
// Also the fixture of the tests that drive the real programs on such a display: the programs
// started in data folders made as start.sh makes them, the screen read until it shows what a step
// waits for, a failure naming what the screen showed (with a screenshot and the programs' output),
// and the steps that many of them take (the designer's login by its quick button, Ctrl+Q).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "screen_dialogs.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace kr::test {

class TTestDisplay {
 public:
  TTestDisplay() = default;
  ~TTestDisplay();
  TTestDisplay(const TTestDisplay&) = delete;
  TTestDisplay& operator=(const TTestDisplay&) = delete;

  // Starts Xvfb (1280x800, 24 bits) on a display number it finds free and connects to it; its
  // messages go to `logFile`. False with the reason when Xvfb is not installed or does not start.
  bool Start(const std::string& logFile, std::string& why);
  // ":N", for DISPLAY.
  const std::string& Name() const { return Name_; }

  // The whole screen as it is now.
  TScreenImage Grab();
  // Gives the keyboard focus to the largest window shown; false when none is.
  bool FocusLargestWindow();
  // Moves the largest window shown to the screen's corner and gives it the size, as the user
  // resizes the program's window by its frame; false when no window is shown.
  bool ResizeLargestWindow(int width, int height);
  // Presses and releases the keys of printable ASCII text (with Shift where the character needs
  // it), then of a key named by its X key name ("Tab", "Return").
  void Type(const std::string& text);
  // Types engine text (code page 1251), letters of any alphabet: a character no key gives is
  // bound to a spare key of the keyboard map first (its lower case unshifted, its upper case
  // with Shift), which the program receives as typed text, as from an input method; the binding
  // stays for the display's life.
  void TypeText(const std::string& text);
  void Press(const std::string& keyName);
  // Presses a key while a modifier key is held, both by their X key names ("Control_L", "b").
  void PressWith(const std::string& modifierName, const std::string& keyName);
  // The same with two modifier keys held, pressed in order ("Control_L", "Alt_L", "a").
  void PressWithBoth(const std::string& firstName, const std::string& secondName,
                     const std::string& keyName);
  // A key pressed and kept down until KeyUp, by its X key name: a modifier held over several
  // steps (Ctrl held while Tab is pressed and the screen is read).
  void KeyDown(const std::string& keyName);
  void KeyUp(const std::string& keyName);
  // Moves the pointer to the screen point and clicks a button there (1 left, 3 right).
  void Click(int x, int y, unsigned button = 1);
  // The same with a modifier key held around the click, by its X key name ("Shift_L").
  void ClickWith(const std::string& modifierName, int x, int y);
  // Presses the left button at one point, moves the pointer to the other in `steps` even steps
  // (as a hand drags) and releases it there.
  void Drag(int fromX, int fromY, int toX, int toY, int steps = 10);

 private:
  // With `modifier` (a key symbol, 0 for none) held around the press.
  void Key(unsigned long keysym, unsigned long modifier = 0);
  // A key code pressed and released, with Shift held around it when asked.
  void PressCode(unsigned char code, bool shift, unsigned char modifierCode = 0);
  // The key and shift that type the character (1251), bound to a spare key when none gives it.
  std::pair<unsigned char, bool> CharKey(char c);

  plat::TProcess Server_;
  void* Display_ = nullptr;  // Display*
  std::string Name_;
  // Characters bound to spare keys by TypeText: the key code and whether Shift gives it.
  std::map<char, std::pair<unsigned char, bool>> Bound_;
};

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& file);
// The last lines of a file.
std::string Tail(const std::filesystem::path& file, std::size_t lines = 25);
// Whether a program of the name is found on PATH.
bool OnPath(const std::string& program);

class WindowProgramTest : public TempFolderTest {
 protected:
  // Limits for the sanitizer build on a loaded machine (a plain build needs a few seconds for
  // each step); a step that fails ends the test well within CTest's limit of 600 s.
  static constexpr std::chrono::seconds kDataStartLimit{150};
  static constexpr std::chrono::seconds kLoginDialogLimit{120};
  static constexpr std::chrono::seconds kDesktopChoiceLimit{150};
  static constexpr std::chrono::seconds kStepLimit{90};
  static constexpr std::uint32_t kStopGraceMs = 30000;

  // Starts Xvfb (the test is skipped without it) and points the programs at it.
  void SetUp() override;
  // Ends the programs still running, the last started first, each asked to end first.
  void TearDown() override;

  // A program started by the test, its standard output and error in one file.
  struct TRunning {
    std::string Name;
    plat::TProcess Process;
    std::filesystem::path Output;
    std::filesystem::path LogFolder;  // where its log file is looked for
  };

  // Starts a program (an engine path) with arguments in a folder of the temporary folder.
  // The standard input is the file `input` of the test's folder when one is named.
  TRunning& Start(const std::string& name, const std::string& program,
                  const std::vector<std::string>& args, const std::string& folder,
                  const std::filesystem::path& logFolder, const std::string& input = {});
  // What the programs said: their output and the end of their log files.
  std::string Diagnosis() const;
  // A data folder as start.sh makes it: the folder with the configuration of `defaults`.
  void MakeDataFolder(const std::string& folder, const std::string& defaults);
  // The designer's data start of a folder, as start.sh runs it ("korvalenta --data-start", with
  // "--server" for the server's folder).
  void DataStart(const std::string& folder, bool server = false);

  // Reads the screen until `wanted` holds of its dialogs on two reads in a row (the picture has
  // settled), while the program runs. On failure: what the screen shows, a screenshot and the
  // programs' output.
  ::testing::AssertionResult WaitForScreen(
      const std::string& what, const std::function<bool(const std::vector<TScreenDialog>&)>& wanted,
      TRunning& program, std::chrono::seconds limit);
  // The same for any reading of the whole picture (the dialogs on it are in Seen_ before
  // `wanted` runs; the picture is in Shown_ afterwards). A failure also says what `explain`
  // tells of the last picture.
  ::testing::AssertionResult WaitForPicture(
      const std::string& what, const std::function<bool(const TScreenImage&)>& wanted,
      TRunning& program, std::chrono::seconds limit,
      const std::function<std::string(const TScreenImage&)>& explain = {});
  ::testing::AssertionResult WaitForLoginDialog(TRunning& client);

  // The pictures of the blue people on the login dialog's quick buttons, left to right: the
  // runs of columns with such pixels in the dialog's lower band, left of its middle.
  static std::vector<std::pair<int, int>> QuickButtonRuns(const TScreenImage& image,
                                                          const TScreenDialog& login);
  // The login by a quick button of the login dialog (0 "Пользователь", 1 "Дизайнер").
  ::testing::AssertionResult ClickQuickButton(TRunning& client, std::size_t button);
  // The designer's login by the second quick button, then the designer's desktop: no dialog
  // left on the screen.
  ::testing::AssertionResult LogInAsDesigner(TRunning& client);
  // The user's login by the first quick button, then the desktop choice taken with Enter: the
  // first desktop it offers (the example's "Каталог").
  ::testing::AssertionResult LogInAsUser(TRunning& client);
  // A dialog smaller than the browser over it (the creation dialogs, the question at the end).
  static bool ShowsSmallDialog(const std::vector<TScreenDialog>& dialogs);
  ::testing::AssertionResult WaitForSmallDialog(const std::string& what, TRunning& client,
                                                bool shown);
  // Ctrl+Q, "Да" (the question's first button, Enter), and the program's end.
  ::testing::AssertionResult Quit(TRunning& client);

  TTestDisplay Display_;
  TScreenImage Shown_;               // the last read of the screen
  std::vector<TScreenDialog> Seen_;  // its dialogs
  std::optional<TScopedEnv> DisplayEnv_, WaylandEnv_, RuntimeEnv_;
  std::deque<TRunning> Running_;  // a deque: the references Start gives stay valid
};

}  // namespace kr::test
