// An X display of a test's own for driving the real program as a person does: a private Xvfb
// server (so that no window of another test, running at the same time on a shared display, covers
// the program or takes its key presses), the screen read back through Xlib, and key presses
// made through the XTEST extension, which the server delivers as if typed.
#pragma once

#include <string>

#include "platform/process.h"
#include "screen_dialogs.h"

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
  // Presses and releases the keys of printable ASCII text (with Shift where the character needs
  // it), then of a key named by its X key name ("Tab", "Return").
  void Type(const std::string& text);
  void Press(const std::string& keyName);
  // Presses a key while a modifier key is held, both by their X key names ("Control_L", "b").
  void PressWith(const std::string& modifierName, const std::string& keyName);
  // The same with two modifier keys held, pressed in order ("Control_L", "Alt_L", "a").
  void PressWithBoth(const std::string& firstName, const std::string& secondName,
                     const std::string& keyName);
  // Moves the pointer to the screen point and clicks a button there (1 left, 3 right).
  void Click(int x, int y, unsigned button = 1);

 private:
  // With `modifier` (a key symbol, 0 for none) held around the press.
  void Key(unsigned long keysym, unsigned long modifier = 0);

  plat::TProcess Server_;
  void* Display_ = nullptr;  // Display*
  std::string Name_;
};

}  // namespace kr::test
