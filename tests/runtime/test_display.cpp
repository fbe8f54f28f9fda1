#include "test_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/exception.h"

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
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return number;
    number += c;
  }
}

}  // namespace

TTestDisplay::~TTestDisplay() {
  if (Display_) XCloseDisplay(Dpy(Display_));
  if (Server_.IsStarted()) Server_.Terminate(5000);
}

bool TTestDisplay::Start(const std::string& logFile, std::string& why) {
  int ready[2];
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
    why = "Xvfb does not start (not installed?): " + std::string(e.what());
  }
  ::close(ready[1]);
  if (log >= 0) ::close(log);
  if (!Server_.IsStarted()) {
    ::close(ready[0]);
    return false;
  }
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
  if (!XTestQueryExtension(Dpy(Display_), &event, &error, &major, &minor)) {
    why = "the X server on " + Name_ + " has no XTEST extension";
    return false;
  }
  return true;
}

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
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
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

void TTestDisplay::Key(unsigned long keysym, unsigned long modifier) {
  Display* dpy = Dpy(Display_);
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  if (code == 0) throw plat::Exception("no key gives the key symbol " + std::to_string(keysym));
  const bool shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != keysym &&
                     XkbKeycodeToKeysym(dpy, code, 0, 1) == keysym;
  const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
  const KeyCode modifierCode = modifier ? XKeysymToKeycode(dpy, modifier) : 0;
  if (modifier && modifierCode == 0) {
    throw plat::Exception("no key gives the key symbol " + std::to_string(modifier));
  }
  // A short pause before each press, as a typist makes (the server waits, not this process).
  constexpr unsigned long kPauseMs = 15;
  const bool held = shift || modifierCode;
  if (modifierCode) XTestFakeKeyEvent(dpy, modifierCode, True, kPauseMs);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, modifierCode ? 0 : kPauseMs);
  XTestFakeKeyEvent(dpy, code, True, held ? 0 : kPauseMs);
  XTestFakeKeyEvent(dpy, code, False, 0);
  if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, 0);
  if (modifierCode) XTestFakeKeyEvent(dpy, modifierCode, False, 0);
  XSync(dpy, False);
}

void TTestDisplay::Type(const std::string& text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) throw plat::Exception("only printable ASCII is typed");
    Key(static_cast<unsigned char>(c));
  }
}

void TTestDisplay::Press(const std::string& keyName) {
  const KeySym keysym = XStringToKeysym(keyName.c_str());
  if (keysym == NoSymbol) throw plat::Exception("no key named " + keyName);
  Key(keysym);
}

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

void TTestDisplay::PressWith(const std::string& modifierName, const std::string& keyName) {
  const KeySym modifier = XStringToKeysym(modifierName.c_str());
  const KeySym keysym = XStringToKeysym(keyName.c_str());
  if (modifier == NoSymbol) throw plat::Exception("no key named " + modifierName);
  if (keysym == NoSymbol) throw plat::Exception("no key named " + keyName);
  Key(keysym, modifier);
}

void TTestDisplay::Click(int x, int y, unsigned button) {
  Display* dpy = Dpy(Display_);
  // The pointer comes to rest before the press, as a hand's does.
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XTestFakeButtonEvent(dpy, button, True, 50);
  XTestFakeButtonEvent(dpy, button, False, 30);
  XSync(dpy, False);
}

}  // namespace kr::test
