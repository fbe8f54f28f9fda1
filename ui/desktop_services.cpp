/*
 * Fills a hook record with functions that serve the clipboard, mouse, shift state, screen and
 * character posting. All but the posting ask at each call whether they run on the window layer's
 * thread, so one hook may answer differently from one thread or moment to the next. There are two
 * clipboards: the window layer's, and a process-wide string for other callers. No text passes
 * between them here.
 */
#include "ui/desktop_services.h"

#include <mutex>
#include <string>

#include "foundation/base/utils.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/gui/screen.h"

namespace kr {

namespace {

// The window layer may be used from here: it runs and this is its thread.
bool OnRunningGuiThread() { return plat::Application().IsGuiThread(); }

// The clipboard while the window layer cannot be reached from the calling thread.
struct TProcessClipboard {
  // Guards Text, since callers on several threads may set and read it at once.
  std::mutex Lock;
  std::string Text;
};

TProcessClipboard& ProcessClipboard() {
  static TProcessClipboard clipboard;
  return clipboard;
}

void SetClipboard(const std::string& text) {
  if (OnRunningGuiThread()) return plat::SetClipboardText(text);
  TProcessClipboard& clipboard = ProcessClipboard();
  std::lock_guard<std::mutex> guard(clipboard.Lock);
  clipboard.Text = text;
}

std::string GetClipboard() {
  if (OnRunningGuiThread()) return plat::ClipboardText();
  TProcessClipboard& clipboard = ProcessClipboard();
  std::lock_guard<std::mutex> guard(clipboard.Lock);
  return clipboard.Text;
}

// On false the caller's position is left as it was.
bool GetMousePosition(TPoint& position) {
  if (!OnRunningGuiThread()) return false;
  const plat::TPoint cursor = plat::Application().Input().CursorPos();
  position = TPoint{cursor.X, cursor.Y};
  return true;
}

std::uint32_t GetShiftKeys() {
  if (!OnRunningGuiThread()) return 0;
  const plat::TShiftState shift = plat::Application().Input().ShiftState();
  std::uint32_t keys = 0;
  if (shift & plat::ssShift) keys |= kShiftStateShift;
  if (shift & plat::ssAlt) keys |= kShiftStateAlt;
  if (shift & plat::ssCtrl) keys |= kShiftStateCtrl;
  return keys;
}

TRect GetScreen(bool workArea) {
  if (!OnRunningGuiThread()) return TRect{0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
  const plat::TScreen& screen = plat::Application().Screen();
  const plat::TRect r =
      workArea ? screen.WorkAreaRect() : plat::TRect{0, 0, screen.Width(), screen.Height()};
  return TRect{r.Left, r.Top, r.Right, r.Bottom};
}

void PostChar(TWindowHandle window, char c) {
  // The cast through unsigned char keeps codes above 127 positive: a char holding 0xDF is posted
  // as 223, where a signed char would be sign-extended.
  plat::PostMessage(window, plat::WM_CHAR, static_cast<unsigned char>(c));
}

}  // namespace

TDesktopHooks WindowLayerDesktopHooks() {
  TDesktopHooks hooks;
  hooks.SetClipboardText = SetClipboard;
  hooks.GetClipboardText = GetClipboard;
  hooks.GetMousePos = GetMousePosition;
  hooks.GetShiftState = GetShiftKeys;
  hooks.GetScreenRect = GetScreen;
  hooks.PostChar = PostChar;
  return hooks;
}

}  // namespace kr
