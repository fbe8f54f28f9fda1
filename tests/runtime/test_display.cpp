/*
 * Runs programs on a private Xvfb server, types and clicks into them through the XTEST extension,
 * and judges them by the pixels on the screen. TTestDisplay owns the server process and one Xlib
 * connection, so Start must succeed before its other methods are used. WindowProgramTest starts
 * that display in SetUp, points the environment at it and then launches programs that inherit it.
 * Its waits grab the screen repeatedly and leave the last picture in Shown_ and the dialogs found
 * there in Seen_, from which ClickQuickButton takes its coordinates.
 */
#include "test_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "support/build_paths.h"
#include "support/wait_until.h"

// Xlib's macros (None, Status, Bool, ...) stay in this file.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kr::test {
namespace {

Display* Dpy(void* display) { return static_cast<Display*>(display); }

// The display number Xvfb writes to the descriptor once it accepts connections; empty when it
// ends or says nothing within the limit.
std::string ReadDisplayNumber(int fd, int limitMs) {
  // Gathers the digits byte by byte until the newline, so "7\n" gives "7". A number cut short by
  // the end of the pipe or by the limit is dropped, not returned in part.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    // The time left is worked out again on each pass, so bytes that arrive slowly cannot stretch
    // the total limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and an interrupted poll (-1) both go back to the deadline check, which ends
    // the loop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    // A read of 0 bytes means that no process holds the write end any more: the server has ended.
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return number;
    number += c;
  }
}

}  // namespace

// The connection closes while the server still runs. By default Xlib exits the whole process when
// it finds its connection broken, so the opposite order could end the test program.
TTestDisplay::~TTestDisplay() {
  if (Display_) XCloseDisplay(Dpy(Display_));
  if (Server_.IsStarted()) Server_.Terminate(5000);
}

// On failure returns false with the reason in `why`. A server or connection already made by then
// stays in the members, and the destructor releases it.
bool TTestDisplay::Start(const std::string& logFile, std::string& why) {
  int ready[2];
  // Both ends close on exec by default, so that programs started later do not hold the pipe open.
  // Only the write end is listed for Xvfb to inherit, because its number is passed on the command
  // line.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    why = "pipe: " + std::string(std::strerror(errno));
    return false;
  }
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  plat::TProcessStartup startup;
  startup.StdOutput = log;
  startup.StdError = log;
  startup.InheritedHandles = {ready[1]};
  try {
    // -displayfd: the server takes the first free display number and writes it when it is ready.
    // -terminate: it ends when its last client goes, so that it does not outlive a crashed test.
    Server_ = plat::CreateProcess("Xvfb",
                                  {"-displayfd", std::to_string(ready[1]), "-screen", "0",
                                   "1280x800x24", "-nolisten", "tcp", "-terminate"},
                                  startup);
  } catch (const plat::Exception& e) {
    // No return here: the descriptors opened above still have to be closed, and the IsStarted
    // check below then reports the failure.
    why = "Xvfb does not start (not installed?): " + std::string(e.what());
  }
  ::close(ready[1]);
  if (log >= 0) ::close(log);
  if (!Server_.IsStarted()) {
    ::close(ready[0]);
    return false;
  }
  // This process has closed its own write end by now. If Xvfb dies early, the read therefore meets
  // the end of the pipe at once instead of waiting out the 60 seconds.
  const std::string number = ReadDisplayNumber(ready[0], 60000);
  ::close(ready[0]);
  if (number.empty()) {
    std::ifstream in(logFile);
    std::stringstream messages;
    messages << in.rdbuf();
    why = "Xvfb named no display within 60 s; its messages:\n" + messages.str();
    return false;
  }
  Name_ = ":" + number;
  Display_ = XOpenDisplay(Name_.c_str());
  if (!Display_) {
    why = "cannot connect to Xvfb on " + Name_;
    return false;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  // The input methods below inject events through XTEST, so a server without it is refused here
  // and not at the first key press.
  if (!XTestQueryExtension(Dpy(Display_), &event, &error, &major, &minor)) {
    why = "the X server on " + Name_ + " has no XTEST extension";
    return false;
  }
  return true;
}

// Copies the root window, and with it the windows shown on it, into rows of 0xRRGGBB values from
// the top left. A failed read gives a default-constructed image.
TScreenImage TTestDisplay::Grab() {
  Display* dpy = Dpy(Display_);
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  TScreenImage image;
  image.Width = DisplayWidth(dpy, screen);
  image.Height = DisplayHeight(dpy, screen);
  XImage* shot = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(image.Width),
                           static_cast<unsigned>(image.Height), AllPlanes, ZPixmap);
  if (!shot) return TScreenImage{};
  // The masks of a true-colour screen: each channel scaled to 8 bits.
  auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
    // A zero mask has no set bit, so the search for the lowest one below would never find its end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // For the mask 0xF800 the shift is 11 and the maximum 31, so a channel value of 31 becomes 255
    // and 16 becomes 16 * 255 / 31 = 131. An 8-bit channel has the maximum 255 and keeps its
    // value.
    const unsigned long max = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
  };
  image.Pixels.resize(static_cast<std::size_t>(image.Width) * image.Height);
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) {
      const unsigned long p = XGetPixel(shot, x, y);
      image.Pixels[static_cast<std::size_t>(y) * image.Width + x] =
          channel(p, shot->red_mask) << 16 | channel(p, shot->green_mask) << 8 |
          channel(p, shot->blue_mask);
    }
  }
  XDestroyImage(shot);
  return image;
}

// Looks only at the direct children of the root window, which is where top-level windows sit when
// no window manager wraps them in frames. Returns false when none of them is visible.
bool TTestDisplay::ResizeLargestWindow(int width, int height) {
  Display* dpy = Dpy(Display_);
  Window root = DefaultRootWindow(dpy);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return false;
  Window best = 0;
  long bestArea = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
    // Unmapped windows and input-only windows show nothing on the screen, however large they are.
    if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
    const long area = static_cast<long>(a.width) * a.height;
    // The comparison is strict, so of two windows with equal areas the first in the list wins.
    if (area > bestArea) {
      bestArea = area;
      best = children[i];
    }
  }
  if (children) XFree(children);
  if (!best) return false;
  // From the screen's corner, as a window manager places a window it resizes to fill the screen.
  XMoveResizeWindow(dpy, best, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Waits until the server has handled the request, not until the program has redrawn itself. A
  // caller that needs the new picture has to wait for it.
  XSync(dpy, False);
  return true;
}

// Picks the window by the same rule as ResizeLargestWindow and sets the focus directly, as a
// window manager otherwise would. Injected keys go to whichever window has the focus.
bool TTestDisplay::FocusLargestWindow() {
  Display* dpy = Dpy(Display_);
  Window root = DefaultRootWindow(dpy);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return false;
  Window best = 0;
  long bestArea = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
    if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
    const long area = static_cast<long>(a.width) * a.height;
    if (area > bestArea) {
      bestArea = area;
      best = children[i];
    }
  }
  if (children) XFree(children);
  if (!best) return false;
  XSetInputFocus(dpy, best, RevertToPointerRoot, CurrentTime);
  XSync(dpy, False);
  return true;
}

// Finds the key that carries the symbol and works out whether Shift is needed. A `modifier` of 0
// means none. Both symbols are resolved before anything is pressed, so an exception leaves no key
// down.
void TTestDisplay::Key(unsigned long keysym, unsigned long modifier) {
  Display* dpy = Dpy(Display_);
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  if (code == 0) throw plat::Exception("no key gives the key symbol " + std::to_string(keysym));
  // Level 0 is the plain key and level 1 the shifted one. On a key with "a" and "A", the symbol
  // "A" differs from level 0 and equals level 1, so Shift is held; "a" equals level 0 and goes
  // without.
  const bool shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != keysym &&
                     XkbKeycodeToKeysym(dpy, code, 0, 1) == keysym;
  const KeyCode modifierCode = modifier ? XKeysymToKeycode(dpy, modifier) : 0;
  if (modifier && modifierCode == 0) {
    throw plat::Exception("no key gives the key symbol " + std::to_string(modifier));
  }
  PressCode(code, shift, modifierCode);
}

// Sends one stroke: modifier down, Shift down, key down, then the releases in reverse order. The
// key is thus pressed and released while both are held.
void TTestDisplay::PressCode(unsigned char code, bool shift, unsigned char modifierCode) {
  Display* dpy = Dpy(Display_);
  const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
  // A short pause before each press, as a typist makes (the server waits, not this process).
  constexpr unsigned long kPauseMs = 15;
  // Only the first event of a stroke carries the pause. With Shift alone, Shift waits 15 ms and
  // the key 0; with a modifier and Shift, only the modifier waits.
  const bool held = shift || modifierCode;
  if (modifierCode) XTestFakeKeyEvent(dpy, modifierCode, True, kPauseMs);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, modifierCode ? 0 : kPauseMs);
  XTestFakeKeyEvent(dpy, code, True, held ? 0 : kPauseMs);
  XTestFakeKeyEvent(dpy, code, False, 0);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, 0);
  if (modifierCode) XTestFakeKeyEvent(dpy, modifierCode, False, 0);
  XSync(dpy, False);
}

// For printable ASCII the X key symbol equals the character code, so the character is passed on as
// it is. The check runs per character: what stands before a rejected one has already been typed.
void TTestDisplay::Type(const std::string& text) {
  for (char c : text) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall
    // below 0x20, as positive ones they exceed 0x7E.
    if (c < 0x20 || c > 0x7E) throw plat::Exception("only printable ASCII is typed");
    Key(static_cast<unsigned char>(c));
  }
}

// Gives the key code and Shift state for a character that the keyboard map may lack. On first use
// it binds both cases of the letter to one spare key, and Bound_ remembers them for later calls.
std::pair<unsigned char, bool> TTestDisplay::CharKey(char c) {
  if (const auto found = Bound_.find(c); found != Bound_.end()) return found->second;
  Display* dpy = Dpy(Display_);
  // Unicode key symbols: the Unicode code point plus 0x01000000.
  const auto symbolOf = [](char ansi) -> KeySym {
    // The character U+0414, for example, gets the symbol 0x01000414.
    return 0x01000000UL | plat::AnsiCharToUnicode(static_cast<unsigned char>(ansi));
  };
  const char lower = plat::AnsiLowerChar(c), upper = plat::AnsiUpperChar(c);
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(dpy, &minCode, &maxCode);
  int perCode = 0;
  // The map is one flat array with perCode symbols for each key code. With minCode 8 and perCode
  // 7, the symbols of code 10 start at index (10 - 8) * 7 = 14.
  KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1,
                                    &perCode);
  if (!map) throw plat::Exception("the keyboard map cannot be read");
  // A key code with no symbol in the server's map and none bound here before.
  int spare = 0;
  // Searches from the highest code down and stops at the first free one; `spare` stays 0 when
  // there is none.
  for (int code = maxCode; code >= minCode && spare == 0; --code) {
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - minCode) * perCode;
    const bool empty = std::all_of(syms, syms + perCode, [](KeySym k) { return k == NoSymbol; });
    const bool taken = std::any_of(Bound_.begin(), Bound_.end(),
                                   [code](const auto& b) { return b.second.first == code; });
    if (empty && !taken) spare = code;
  }
  XFree(map);
  if (spare == 0) throw plat::Exception("no spare key to type a character on");
  // The first symbol is the plain level and the second the shifted one, which is why the upper
  // case is stored below with Shift set.
  KeySym pair[2] = {symbolOf(lower), symbolOf(upper)};
  XChangeKeyboardMapping(dpy, spare, 2, pair, 1);
  // The new binding has to be in the server before the caller presses the key.
  XSync(dpy, False);
  const auto code = static_cast<unsigned char>(spare);
  Bound_[lower] = {code, false};
  // A character without case has equal forms. Storing it again here would replace the unshifted
  // entry with a shifted one.
  if (upper != lower) Bound_[upper] = {code, true};
  return Bound_.at(c);
}

// Takes text in the ANSI code page, one byte for each character; UTF-8 would be typed as several
// wrong characters. Bytes 0x20 to 0x7E go through Key, and those from 0x80 up through CharKey.
void TTestDisplay::TypeText(const std::string& text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) throw plat::Exception("only printable characters are typed");
    if (u < 0x7F) {
      Key(u);
      continue;
    }
    const auto [code, shift] = CharKey(c);
    PressCode(code, shift);
  }
}

// Takes an X key symbol name such as "Return"; the case of the letters matters.
void TTestDisplay::Press(const std::string& keyName) {
  const KeySym keysym = XStringToKeysym(keyName.c_str());
  if (keysym == NoSymbol) throw plat::Exception("no key named " + keyName);
  Key(keysym);
}

// Resolves the three names before the first press, so an unknown name throws with no key left held
// down.
void TTestDisplay::PressWithBoth(const std::string& firstName, const std::string& secondName,
                                 const std::string& keyName) {
  Display* dpy = Dpy(Display_);
  KeyCode codes[3] = {};
  const std::string* names[3] = {&firstName, &secondName, &keyName};
  for (int i = 0; i < 3; ++i) {
    const KeySym keysym = XStringToKeysym(names[i]->c_str());
    codes[i] = keysym == NoSymbol ? 0 : XKeysymToKeycode(dpy, keysym);
    if (codes[i] == 0) throw plat::Exception("no key named " + *names[i]);
  }
  // The modifiers go down in order with a typist's pause before the first, and up in reverse.
  XTestFakeKeyEvent(dpy, codes[0], True, 15);
  XTestFakeKeyEvent(dpy, codes[1], True, 0);
  XTestFakeKeyEvent(dpy, codes[2], True, 0);
  XTestFakeKeyEvent(dpy, codes[2], False, 0);
  XTestFakeKeyEvent(dpy, codes[1], False, 0);
  XTestFakeKeyEvent(dpy, codes[0], False, 0);
  XSync(dpy, False);
}

// Leaves the stroke to Key, which also adds Shift when the named symbol sits on the shifted level.
void TTestDisplay::PressWith(const std::string& modifierName, const std::string& keyName) {
  const KeySym modifier = XStringToKeysym(modifierName.c_str());
  const KeySym keysym = XStringToKeysym(keyName.c_str());
  if (modifier == NoSymbol) throw plat::Exception("no key named " + modifierName);
  if (keysym == NoSymbol) throw plat::Exception("no key named " + keyName);
  Key(keysym, modifier);
}

namespace {

KeyCode NamedKeyCode(Display* dpy, const std::string& keyName) {
  const KeySym keysym = XStringToKeysym(keyName.c_str());
  const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(dpy, keysym);
  if (code == 0) throw plat::Exception("no key named " + keyName);
  return code;
}

}  // namespace

// The key stays down after the return, so later clicks and strokes happen with it held until KeyUp
// is called with the same name.
void TTestDisplay::KeyDown(const std::string& keyName) {
  Display* dpy = Dpy(Display_);
  XTestFakeKeyEvent(dpy, NamedKeyCode(dpy, keyName), True, 15);
  XSync(dpy, False);
}

void TTestDisplay::KeyUp(const std::string& keyName) {
  Display* dpy = Dpy(Display_);
  XTestFakeKeyEvent(dpy, NamedKeyCode(dpy, keyName), False, 15);
  XSync(dpy, False);
}

// Moves the pointer first, then holds the modifier around the whole click with button 1, so that
// both the press and the release carry the modifier state.
void TTestDisplay::ClickWith(const std::string& modifierName, int x, int y) {
  Display* dpy = Dpy(Display_);
  const KeySym modifier = XStringToKeysym(modifierName.c_str());
  const KeyCode code = modifier == NoSymbol ? 0 : XKeysymToKeycode(dpy, modifier);
  if (code == 0) throw plat::Exception("no key named " + modifierName);
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XTestFakeKeyEvent(dpy, code, True, 50);
  XTestFakeButtonEvent(dpy, 1, True, 30);
  XTestFakeButtonEvent(dpy, 1, False, 30);
  XTestFakeKeyEvent(dpy, code, False, 30);
  XSync(dpy, False);
}

void TTestDisplay::Drag(int fromX, int fromY, int toX, int toY, int steps) {
  Display* dpy = Dpy(Display_);
  // At least one step avoids a division by zero and guarantees a move that ends exactly on the
  // target.
  steps = std::max(steps, 1);
  XTestFakeMotionEvent(dpy, -1, fromX, fromY, 0);
  XTestFakeButtonEvent(dpy, 1, True, 50);
  // The server spaces the moves as a hand does; the program sees each one.
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing keeps the rounding from adding up: from 10 to 20 in 4 steps
    // gives 12, 15, 17 and 20.
    XTestFakeMotionEvent(dpy, -1, fromX + (toX - fromX) * i / steps,
                         fromY + (toY - fromY) * i / steps, 40);
  }
  XTestFakeButtonEvent(dpy, 1, False, 100);
  XSync(dpy, False);
}

void TTestDisplay::Click(int x, int y, unsigned button) {
  Display* dpy = Dpy(Display_);
  // The pointer comes to rest before the press, as a hand's does.
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XTestFakeButtonEvent(dpy, button, True, 50);
  XTestFakeButtonEvent(dpy, button, False, 30);
  XSync(dpy, False);
}

// A file that is missing or cannot be opened gives an empty string, so failure reports can call
// this without a check.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Walks back from the end until it has passed lines + 1 newlines, because the newline that closes
// the last line counts too. For "a\nb\nc\n" and 2 lines it stops at the newline after "a" and
// returns "b\nc\n".
std::string Tail(const std::filesystem::path& file, std::size_t lines) {
  const std::string text = ReadText(file);
  std::size_t at = text.size();
  for (std::size_t n = 0; at > 0 && n <= lines; ) {
    if (text[--at] == '\n') ++n;
  }
  return text.substr(at == 0 ? 0 : at + 1);
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // Empty entries in PATH are skipped, and an unset PATH finds nothing.
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// --- WindowProgramTest ---------------------------------------------------------------------------

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WindowProgramTest::SetUp() {
  TempFolderTest::SetUp();
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  std::string why;
  ASSERT_TRUE(Display_.Start(SystemPath("xvfb.log").string(), why)) << why;
  // The single-instance markers of the programs in a folder of the test's own: the
  // configuration's appname must not meet a program of that name running elsewhere.
  fs::create_directory(SystemPath("xdg"));
  // Sets exactly owner-only access whatever the umask left, as the XDG base directory
  // specification demands of a runtime folder.
  fs::permissions(SystemPath("xdg"), fs::perms::owner_all, fs::perm_options::replace);
  // Set only now because the display's name is known once the server runs, and before any program
  // starts, since a child takes its environment at launch.
  DisplayEnv_.emplace("DISPLAY", Display_.Name());
  WaylandEnv_.emplace("WAYLAND_DISPLAY", "");
  RuntimeEnv_.emplace("XDG_RUNTIME_DIR", SystemPath("xdg").string());
}

void WindowProgramTest::TearDown() {
  // The clients before the server, each asked to end first.
  for (auto it = Running_.rbegin(); it != Running_.rend(); ++it) {
    // Goes through the programs in reverse order of starting, so that one started later, which may
    // depend on an earlier one, ends first. Programs that have already ended are skipped.
    if (it->Process.IsStarted()) it->Process.Terminate(kStopGraceMs);
  }
  RuntimeEnv_.reset();
  WaylandEnv_.reset();
  DisplayEnv_.reset();
  TempFolderTest::TearDown();
}

// Launches the program and returns without waiting for it. The name also names the output file, so
// a second start under the same name in one test overwrites the first one's output.
WindowProgramTest::TRunning& WindowProgramTest::Start(const std::string& name,
                                                      const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      const std::string& folder,
                                                      const fs::path& logFolder,
                                                      const std::string& input) {
  TRunning running;
  running.Name = name;
  running.Output = SystemPath(name + ".out");
  running.LogFolder = logFolder;
  const int fd = ::open(running.Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int inputFd = input.empty() ? -1 : ::open(SystemPath(input).c_str(), O_RDONLY | O_CLOEXEC);
  plat::TProcessStartup startup;
  startup.CurrentDirectory = Path(folder);
  // Both streams share one descriptor and so one file position, which keeps their lines in the
  // order written.
  startup.StdOutput = fd;
  startup.StdError = fd;
  startup.StdInput = inputFd;
  running.Process = plat::CreateProcess(program, args, startup);
  ::close(fd);
  if (inputFd >= 0) ::close(inputFd);
  Running_.push_back(std::move(running));
  return Running_.back();
}

// Gathers the evidence for a failure message: the full output of each program started, then the
// tail of the .log files under their log folders.
std::string WindowProgramTest::Diagnosis() const {
  std::string text;
  std::vector<fs::path> logs;
  for (const TRunning& r : Running_) {
    text += "\n--- output of " + r.Name + ":\n" + ReadText(r.Output);
    // With the error code, a log folder that does not exist yields an empty walk instead of an
    // exception that would hide the real failure.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(r.LogFolder, ec)) {
      // Programs may share a log folder, so a log that is already in the list is not added again.
      if (entry.path().extension() == ".log" &&
          std::find(logs.begin(), logs.end(), entry.path()) == logs.end()) {
        logs.push_back(entry.path());
      }
    }
  }
  for (const fs::path& log : logs) text += "\n--- end of " + log.string() + ":\n" + Tail(log);
  return text;
}

void WindowProgramTest::MakeDataFolder(const std::string& folder, const std::string& defaults) {
  MakeFolder(folder);
  // copy_file without options fails when the target exists, so each folder can be prepared only
  // once.
  fs::copy_file(fs::path(defaults) / "config.ini", SystemPath(folder + "/config.ini"));
  // The report viewer, which the engine looks for in the base folder by this name.
  fs::create_symlink(kListavo, SystemPath(folder + "/listavo.exe"));
}

// Runs the program to its end before returning. The ASSERT macros leave only this function, so a
// caller that must not go on after a failure has to check for one itself.
void WindowProgramTest::DataStart(const std::string& folder, bool server) {
  std::vector<std::string> args = {"--data-start"};
  if (server) args.push_back("--server");
  TRunning& start = Start(folder + "-data-start", kKorvalenta, args, folder, SystemPath(folder));
  ASSERT_TRUE(WaitUntil([&] { return start.Process.WaitFor(0) == plat::wrSignaled; },
                        kDataStartLimit))
      << "the data start of " << folder << " did not end within " << kDataStartLimit.count()
      << " s" << Diagnosis();
  ASSERT_EQ(0, start.Process.ExitCode()) << "the data start of " << folder << " failed"
                                         << Diagnosis();
}

::testing::AssertionResult WindowProgramTest::WaitForScreen(
    const std::string& what, const std::function<bool(const std::vector<TScreenDialog>&)>& wanted,
    TRunning& program, std::chrono::seconds limit) {
  // The picture passed to the predicate can be ignored because WaitForPicture fills Seen_ from
  // that same picture before it calls the predicate.
  return WaitForPicture(
      what, [&](const TScreenImage&) { return wanted(Seen_); }, program, limit);
}

::testing::AssertionResult WindowProgramTest::WaitForPicture(
    const std::string& what, const std::function<bool(const TScreenImage&)>& wanted,
    TRunning& program, std::chrono::seconds limit,
    const std::function<std::string(const TScreenImage&)>& explain) {
  std::vector<TScreenDialog>& dialogs = Seen_;
  TScreenImage& image = Shown_;
  int seen = 0;
  bool ended = false;
  WaitUntil(
      [&] {
        std::this_thread::sleep_for(200ms);  // the pace of the reads, not a wait for something
        image = Display_.Grab();
        dialogs = FindDialogs(image);
        // Two matching reads in a row are required, so that a picture caught in the middle of
        // drawing does not count. Match, miss, match, match counts 1, 0, 1, 2.
        seen = wanted(image) ? seen + 1 : 0;
        ended = program.Process.WaitFor(0) == plat::wrSignaled;
        return seen >= 2 || ended;
      },
      limit);
  // A program that has ended fails the wait even if its last picture matched.
  if (seen >= 2 && !ended) return ::testing::AssertionSuccess();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The screenshot goes to the current directory under the test's name, so a later failure of the
  // same test replaces it.
  const fs::path shot = fs::current_path() / ("first_start_" + std::string(info->name()) + ".png");
  const bool saved = SaveScreenPng(image, shot.string());
  auto failure = ::testing::AssertionFailure();
  if (ended) {
    failure << program.Name << " ended (exit code " << program.Process.ExitCode()
            << ") while the test waited for " << what;
  } else {
    failure << "no " << what << " after "
            << std::chrono::duration_cast<std::chrono::seconds>(ScaledTestTime(limit)).count()
            << " s";
  }
  failure << "; the screen shows:\n" << DescribeDialogs(dialogs);
  if (explain) failure << "\n" << explain(image);
  failure << "\nscreenshot: " << (saved ? shot.string() : "not written") << Diagnosis();
  return failure;
}

::testing::AssertionResult WindowProgramTest::WaitForLoginDialog(TRunning& client) {
  return WaitForScreen(
      "login dialog",
      [](const std::vector<TScreenDialog>& d) {
        return std::any_of(d.begin(), d.end(),
                           [](const TScreenDialog& one) { return one.Kind == TDialogKind::Login; });
      },
      client, kLoginDialogLimit);
}

// Finds the quick buttons by their blue pictures in the left half of the dialog, in a strip 45 to
// 6 pixels above its bottom. Returns the first and last column of each picture, from left to
// right.
std::vector<std::pair<int, int>> WindowProgramTest::QuickButtonRuns(const TScreenImage& image,
                                                                    const TScreenDialog& login) {
  std::vector<std::pair<int, int>> runs;
  int runStart = -1, last = -1;
  for (int x = login.Left; x < login.Left + login.Width() / 2; ++x) {
    bool blue = false;
    for (int y = login.Bottom - 45; y < login.Bottom - 5 && !blue; ++y) {
      const std::uint32_t p = image.At(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Blue must be strong and clearly ahead of the other channels: (40, 90, 200) passes, while
      // the pale (200, 200, 255) fails because blue leads red by only 55.
      blue = b >= 150 && b - r >= 100 && b - g >= 50;
    }
    if (!blue) continue;
    // Gaps of up to two columns stay inside a picture. Blue columns 10-20, 23-30 and 40-50 give
    // the runs (10, 30) and (40, 50).
    if (runStart < 0 || x - last > 3) {
      if (runStart >= 0) runs.emplace_back(runStart, last);
      runStart = x;
    }
    last = x;
  }
  // The last run has no later column to close it, so it is added here.
  if (runStart >= 0) runs.emplace_back(runStart, last);
  return runs;
}

::testing::AssertionResult WindowProgramTest::ClickQuickButton(TRunning& client,
                                                               std::size_t button) {
  // `button` counts from 0 at the left and must be below the number of runs found; the check below
  // guarantees only 0 and 1.
  auto shown = WaitForLoginDialog(client);
  if (!shown) return shown;
  const TScreenDialog* login = nullptr;
  // The successful wait guarantees a login dialog in Seen_, so `login` is set after this loop.
  for (const TScreenDialog& d : Seen_) {
    if (d.Kind == TDialogKind::Login) login = &d;
  }
  const auto runs = QuickButtonRuns(Shown_, *login);
  if (runs.size() < 2) {
    return ::testing::AssertionFailure()
           << runs.size() << " quick button pictures found on the login dialog";
  }
  // Clicks the middle of the picture, column 20 for the run (10, 30), at half the height of the
  // searched strip.
  Display_.Click((runs[button].first + runs[button].second) / 2, login->Bottom - 25);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowProgramTest::LogInAsDesigner(TRunning& client) {
  auto clicked = ClickQuickButton(client, 1);
  if (!clicked) return clicked;
  // The login dialog is itself in the list while it shows, so an empty list means that it has
  // closed and no other dialog has followed.
  return WaitForScreen(
      "the designer's desktop after the quick button \"Дизайнер\"",
      [](const std::vector<TScreenDialog>& d) { return d.empty(); }, client,
      kDesktopChoiceLimit);
}

::testing::AssertionResult WindowProgramTest::LogInAsUser(TRunning& client) {
  auto clicked = ClickQuickButton(client, 0);
  if (!clicked) return clicked;
  auto choice = WaitForScreen(
      plat::AnsiToUtf8("the desktop choice after the quick button \"Пользователь\""),
      [](const std::vector<TScreenDialog>& d) {
        // all_of is true for an empty list, so the moment between the two dialogs has to be ruled
        // out separately. A login dialog still on the screen also keeps the wait going.
        return !d.empty() && std::all_of(d.begin(), d.end(), [](const TScreenDialog& one) {
          return one.Kind == TDialogKind::DesktopChoice;
        });
      },
      client, kDesktopChoiceLimit);
  if (!choice) return choice;
  // Accepts the choice as it stands and returns at once; waiting for the desktop is left to the
  // caller.
  Display_.Press("Return");
  return ::testing::AssertionSuccess();
}

bool WindowProgramTest::ShowsSmallDialog(const std::vector<TScreenDialog>& dialogs) {
  for (const TScreenDialog& d : dialogs) {
    // Goes by height alone, whatever the dialog's kind: 349 pixels count as small and 350 do not.
    if (d.Height() < 350) return true;
  }
  return false;
}

::testing::AssertionResult WindowProgramTest::WaitForSmallDialog(const std::string& what,
                                                                 TRunning& client, bool shown) {
  // With `shown` false this waits for the small dialogs to disappear.
  return WaitForScreen(
      what, [shown](const std::vector<TScreenDialog>& d) { return ShowsSmallDialog(d) == shown; },
      client, kStepLimit);
}

::testing::AssertionResult WindowProgramTest::Quit(TRunning& client) {
  // The shortcut reaches the program only if its window has the focus, and no window manager is
  // started here to give it.
  if (!Display_.FocusLargestWindow()) return ::testing::AssertionFailure() << "no window";
  Display_.PressWith("Control_L", "q");
  auto asked = WaitForSmallDialog("the question \"Вы уверены ?\" after Ctrl+Q", client, true);
  if (!asked) return asked;
  Display_.Press("Return");
  if (!WaitUntil([&] { return client.Process.WaitFor(0) == plat::wrSignaled; }, kStepLimit)) {
    return ::testing::AssertionFailure() << "the program did not end after \"Да\""
                                         << Diagnosis();
  }
  // The sanitizer build's leak check at the end names what system libraries keep to the end
  // (SDL leaves libdbus open; a library unloaded before the check leaves no names): a leak of
  // this program's own code shows its functions.
  const int code = client.Process.ExitCode();
  const std::string output = ReadText(client.Output);
  // Exit code 1 is forgiven only for a pure leak report: no stack frame in this program's
  // namespace, which would read " in kr::", and no other sanitizer error in the output. Any other
  // nonzero code fails.
  const bool systemLeaksOnly =
      code == 1 && output.find("LeakSanitizer: detected memory leaks") != std::string::npos &&
      output.find(" in kr::") == std::string::npos &&
      output.find("ERROR: AddressSanitizer") == std::string::npos &&
      output.find("runtime error") == std::string::npos;
  if (code != 0 && !systemLeaksOnly) {
    return ::testing::AssertionFailure() << "the program ended with " << code << Diagnosis();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kr::test
