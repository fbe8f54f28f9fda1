#include "platform/gui/sdl_backend.h"

#include <cstdlib>

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/graphics_types.h"
#include "platform/gui/keys.h"
#include "platform/gui/win_control.h"

namespace kr::plat {

namespace {

// Only one SDL back end at a time: SDL's event queue is the process's.
std::atomic<bool> gOpen{false};
// The event type of Wake, registered once per process.
std::atomic<std::uint32_t> gWakeEvent{0};

constexpr const char* kNoDisplay =
    "No display: set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to show the program's window";

// Virtual-key codes that keys.h does not name.
constexpr std::uint16_t VK_SNAPSHOT = 0x2C;
constexpr std::uint16_t VK_RWIN = 0x5C;
constexpr std::uint16_t VK_SEPARATOR = 0x6C;
constexpr std::uint16_t VK_F13 = 0x7C;
constexpr std::uint16_t VK_OEM_1 = 0xBA;       // ;:
constexpr std::uint16_t VK_OEM_PLUS = 0xBB;    // =+
constexpr std::uint16_t VK_OEM_COMMA = 0xBC;
constexpr std::uint16_t VK_OEM_MINUS = 0xBD;
constexpr std::uint16_t VK_OEM_PERIOD = 0xBE;
constexpr std::uint16_t VK_OEM_2 = 0xBF;       // /?
constexpr std::uint16_t VK_OEM_3 = 0xC0;       // `~
constexpr std::uint16_t VK_OEM_4 = 0xDB;       // [{
constexpr std::uint16_t VK_OEM_5 = 0xDC;       // \|
constexpr std::uint16_t VK_OEM_6 = 0xDD;       // ]}
constexpr std::uint16_t VK_OEM_7 = 0xDE;       // '"
constexpr std::uint16_t VK_OEM_102 = 0xE2;     // the extra key of ISO keyboards

// The virtual key of a key position. Positions, not symbols: letters keep their Latin codes
// under a Cyrillic layout, as Windows gives them. The keypad gives the navigation keys while
// Num Lock is off. 0 for keys without a code.
std::uint16_t VirtualKey(SDL_Scancode code, bool numLock) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    return static_cast<std::uint16_t>('A' + (code - SDL_SCANCODE_A));
  }
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
    return static_cast<std::uint16_t>('1' + (code - SDL_SCANCODE_1));
  }
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
    return static_cast<std::uint16_t>(VK_F1 + (code - SDL_SCANCODE_F1));
  }
  if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24) {
    return static_cast<std::uint16_t>(VK_F13 + (code - SDL_SCANCODE_F13));
  }
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
    if (numLock) return static_cast<std::uint16_t>(VK_NUMPAD0 + 1 + (code - SDL_SCANCODE_KP_1));
    static constexpr std::uint16_t nav[] = {VK_END,  VK_DOWN, VK_NEXT, VK_LEFT, 0x0C /* clear */,
                                            VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
    return nav[code - SDL_SCANCODE_KP_1];
  }
  switch (code) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_KP_0: return numLock ? VK_NUMPAD0 : VK_INSERT;
    case SDL_SCANCODE_KP_PERIOD: return numLock ? VK_DECIMAL : VK_DELETE;
    case SDL_SCANCODE_KP_COMMA: return VK_SEPARATOR;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    default: return 0;
  }
}

SDL_SystemCursor SystemCursor(TCursor cursor) {
  switch (cursor) {
    case crIBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case crHourGlass:
    case crSQLWait: return SDL_SYSTEM_CURSOR_WAIT;
    case crAppStart: return SDL_SYSTEM_CURSOR_WAITARROW;
    case crCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case crSizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case crSizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case crSizeWE:
    case crHSplit: return SDL_SYSTEM_CURSOR_SIZEWE;
    case crSizeNS:
    case crVSplit: return SDL_SYSTEM_CURSOR_SIZENS;
    case crSizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case crNo:
    case crNoDrop: return SDL_SYSTEM_CURSOR_NO;
    case crHandPoint: return SDL_SYSTEM_CURSOR_HAND;
    // SDL has no help, up-arrow or drag cursor of its own: the arrow stands for them.
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

void StopVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

// Starts SDL's video with a real driver; false with the reason otherwise. On success the
// caller owns one reference of the video subsystem.
bool StartVideo(std::string& reason) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A business program lets the screen saver run (SDL would hold it off, as games want).
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // With a display named, only the real drivers are tried: SDL would otherwise fall back to its
  // "offscreen" driver when the display server is slow to answer. A busy server gets a few
  // more tries, a short pause apart.
  const bool displayNamed = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (displayNamed && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  }
  const int tries = displayNamed ? 3 : 1;
  for (int attempt = 1;; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      const char* driver = SDL_GetCurrentVideoDriver();
      const std::string name = driver ? driver : "";
      if (!name.empty() && name != "offscreen" && name != "dummy") return true;
      StopVideo();
      reason = std::string(kNoDisplay) + " (video driver \"" + name + "\")";
    } else {
      reason = std::string(kNoDisplay) + " (" + SDL_GetError() + ")";
    }
    if (attempt >= tries) return false;
    SDL_Delay(200);
  }
}

}  // namespace

struct TSdlBackend::TState {
  SDL_Window* Window = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Texture = nullptr;
  std::map<SDL_SystemCursor, SDL_Cursor*> Cursors;
  // Events that WaitEvents took from SDL's queue; PollEvents hands them out first.
  std::deque<SDL_Event> Taken;
  TPoint Mouse;
  // The window's size changed: the screen takes the size the window has now.
  bool SizeStale = false;
  // Which side of each modifier is held, so that the layer's key goes up with the last one.
  std::array<bool, SDL_NUM_SCANCODES> Held{};
  std::array<bool, 256> KeyDown{};
  bool CursorHidden = false;
  // The displays changed or the window got the focus back: the work area is read again.
  bool WorkAreaStale = false;

  void Translate(const SDL_Event& e, const TInputSink& sink, TSize size);
  void KeyEvent(const SDL_KeyboardEvent& key, const TInputSink& sink);
  void ReleaseAllKeys(const TInputSink& sink);
  void Redraw();
};

TSdlBackend::TSdlBackend(const std::string& title, TSize size) : FState(std::make_unique<TState>()) {
  if (gOpen.exchange(true)) throw Exception("The program's window is open already");
  std::string reason;
  if (!StartVideo(reason)) {
    gOpen = false;
    throw Exception(reason);
  }
  auto fail = [this](const std::string& what) {
    const std::string message = what + ": " + SDL_GetError();
    if (FState->Renderer) SDL_DestroyRenderer(FState->Renderer);
    if (FState->Window) SDL_DestroyWindow(FState->Window);
    StopVideo();
    gOpen = false;
    throw Exception(message);
  };
  if (size.cx <= 0 || size.cy <= 0) {
    // Fits the display's usable area, leaving room for the window's frame.
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    size = {std::max(usable.w - 16, 640), std::max(usable.h - 48, 480)};
  }
  size.cx = std::min(size.cx, kMaximumSide);
  size.cy = std::min(size.cy, kMaximumSide);
  FSize = size;
  if (gWakeEvent == 0) gWakeEvent = SDL_RegisterEvents(1);
  FState->Window = SDL_CreateWindow(AnsiToUtf8(title).c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, size.cx, size.cy,
                                    SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!FState->Window) fail("Cannot open the program's window");
  // The user may resize the window, down to what a form can still be worked in.
  SDL_SetWindowMinimumSize(FState->Window, std::min(size.cx, kMinimumSize.cx),
                           std::min(size.cy, kMinimumSize.cy));
  // The software renderer: the screen is composed in memory already, and copying it into the
  // window needs no graphics driver (nor its start-up time and its leftovers at exit).
  FState->Renderer = SDL_CreateRenderer(FState->Window, -1, SDL_RENDERER_SOFTWARE);
  if (!FState->Renderer) fail("Cannot draw in the program's window");
  // The texture has the composed screen's layout: 32-bit words 0xAARRGGBB, alpha unused.
  FState->Texture = SDL_CreateTexture(FState->Renderer, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, size.cx, size.cy);
  if (!FState->Texture) fail("Cannot draw in the program's window");
  SDL_SetTextureBlendMode(FState->Texture, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(FState->Renderer, 0, 0, 0, 255);
  SDL_RenderClear(FState->Renderer);
  SDL_RenderPresent(FState->Renderer);
  SDL_StartTextInput();
  ReadWorkArea();
}

void TSdlBackend::ReadWorkArea() {
  FState->WorkAreaStale = false;
  // The screen is the window's client area: the usable area's size, as far as the screen holds
  // it, from the screen's corner.
  FWorkArea = {0, 0, FSize.cx, FSize.cy};
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  FWorkArea.Right = std::min(usable.w, FSize.cx);
  FWorkArea.Bottom = std::min(usable.h, FSize.cy);
}

TSdlBackend::~TSdlBackend() {
  for (auto& [kind, cursor] : FState->Cursors) SDL_FreeCursor(cursor);
  if (FState->CursorHidden) SDL_ShowCursor(SDL_ENABLE);
  SDL_StopTextInput();
  SDL_DestroyTexture(FState->Texture);
  SDL_DestroyRenderer(FState->Renderer);
  SDL_DestroyWindow(FState->Window);
  StopVideo();
  gOpen = false;
}

void TSdlBackend::Present(cairo_surface_t* screen, const TRect& dirty) {
  if (!screen) return;
  cairo_surface_flush(screen);
  const int width = std::min(cairo_image_surface_get_width(screen), FSize.cx);
  const int height = std::min(cairo_image_surface_get_height(screen), FSize.cy);
  const TRect r = IntersectRect(dirty, {0, 0, width, height});
  if (!r.IsEmpty()) {
    const int stride = cairo_image_surface_get_stride(screen);
    const unsigned char* data = cairo_image_surface_get_data(screen);
    const SDL_Rect area{r.Left, r.Top, r.Width(), r.Height()};
    SDL_UpdateTexture(FState->Texture, &area, data + r.Top * stride + r.Left * 4, stride);
  }
  FState->Redraw();
}

void TSdlBackend::TState::Redraw() {
  SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
  SDL_RenderPresent(Renderer);
}

bool TSdlBackend::PollEvents(const TInputSink& sink) {
  bool any = false;
  while (!FState->Taken.empty()) {
    const SDL_Event e = FState->Taken.front();
    FState->Taken.pop_front();
    FState->Translate(e, sink, FSize);
    any = true;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    FState->Translate(e, sink, FSize);
    any = true;
  }
  if (FState->SizeStale) TakeWindowSize();
  if (FState->WorkAreaStale) ReadWorkArea();
  return any;
}

void TSdlBackend::TakeWindowSize() {
  FState->SizeStale = false;
  int width = 0, height = 0;
  SDL_GetWindowSize(FState->Window, &width, &height);
  width = std::clamp(width, 1, kMaximumSide);
  height = std::clamp(height, 1, kMaximumSide);
  if (width == FSize.cx && height == FSize.cy) return;
  // A texture of the new size; without one the window goes on showing the old picture scaled.
  SDL_Texture* texture = SDL_CreateTexture(FState->Renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) return;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_DestroyTexture(FState->Texture);
  FState->Texture = texture;
  FSize = {width, height};
  // Black until the screen of the new size is presented.
  SDL_SetRenderDrawColor(FState->Renderer, 0, 0, 0, 255);
  SDL_RenderClear(FState->Renderer);
  FState->WorkAreaStale = true;
}

void TSdlBackend::SetWindowSize(TSize size) {
  SDL_SetWindowSize(FState->Window, std::clamp(size.cx, 1, kMaximumSide),
                    std::clamp(size.cy, 1, kMaximumSide));
  FState->SizeStale = true;
}

void TSdlBackend::WaitEvents(int timeoutMs) {
  if (!FState->Taken.empty()) return;
  SDL_Event e;
  const int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
  if (got) FState->Taken.push_back(e);
}

void TSdlBackend::SetTitle(const std::string& title) {
  if (FState->Window) SDL_SetWindowTitle(FState->Window, AnsiToUtf8(title).c_str());
}

void TSdlBackend::SetIcon(const TBitmap& icon) {
  if (!FState->Window || icon.Empty()) return;
  TBitmap picture;
  picture.Assign(icon);
  picture.SetPixelFormat(pf32bit);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, picture.Width(), picture.Height(), 32,
                                                        SDL_PIXELFORMAT_BGRA32);
  if (!surface) return;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * 4;
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    auto* row = static_cast<std::uint8_t*>(surface->pixels) +
                static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->pitch);
    std::memcpy(row, std::as_const(picture).ScanLine(y), rowBytes);
  }
  SDL_SetWindowIcon(FState->Window, surface);
  SDL_FreeSurface(surface);
}

void TSdlBackend::BringToFront() {
  if (!FState->Window) return;
  if (SDL_GetWindowFlags(FState->Window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(FState->Window);
  SDL_RaiseWindow(FState->Window);
}

void TSdlBackend::Wake() {
  SDL_Event e{};
  e.type = gWakeEvent;
  SDL_PushEvent(&e);
}

void TSdlBackend::TState::Translate(const SDL_Event& e, const TInputSink& sink, TSize size) {
  using K = TInputEvent::TKind;
  TInputEvent event;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      Mouse = {e.motion.x, e.motion.y};
      event.Kind = K::MouseMove;
      event.Pos = Mouse;
      sink(event);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int button;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: button = 0; break;
        case SDL_BUTTON_RIGHT: button = 1; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        default: return;
      }
      Mouse = {e.button.x, e.button.y};
      event.Kind = e.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp;
      event.Pos = Mouse;
      event.Button = button;
      sink(event);
      return;
    }
    case SDL_MOUSEWHEEL: {
      int steps = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      if (steps == 0) return;
      event.Kind = K::Wheel;
      event.Pos = Mouse;
      event.WheelDelta = std::clamp(steps, -1000, 1000) * 120;
      sink(event);
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      KeyEvent(e.key, sink);
      return;
    case SDL_TEXTINPUT: {
      // Ctrl and Alt combinations are shortcuts, not typing (Windows sends no WM_CHAR for
      // them either); AltGr, which some layouts need for characters, counts as typing.
      const SDL_Keymod mods = SDL_GetModState();
      if ((mods & KMOD_CTRL) || (mods & KMOD_LALT)) return;
      event.Kind = K::Text;
      event.Text = e.text.text;
      sink(event);
      return;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          Redraw();
          return;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          SizeStale = true;
          return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys released while another window has the keyboard never reach us.
          ReleaseAllKeys(sink);
          return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // SDL tells of no change of the usable bounds: a panel may have moved meanwhile.
          WorkAreaStale = true;
          return;
        default:
          return;
      }
    case SDL_DISPLAYEVENT:
      WorkAreaStale = true;
      return;
    case SDL_QUIT: {
      // The window's close button: the main form is asked to close, as the system menu's
      // Close does; without one the program ends.
      auto& app = Application();
      if (app.MainForm && app.MainForm->HandleAllocated()) {
        PostMessage(app.MainForm->HandleIfAllocated(), WM_CLOSE);
      } else {
        app.Terminate();
      }
      return;
    }
    default:
      return;  // Wake and everything else
  }
}

void TSdlBackend::TState::KeyEvent(const SDL_KeyboardEvent& key, const TInputSink& sink) {
  const SDL_Scancode code = key.keysym.scancode;
  const std::uint16_t vk = VirtualKey(code, (key.keysym.mod & KMOD_NUM) != 0);
  if (vk == 0 || code < 0 || code >= SDL_NUM_SCANCODES) return;
  const bool down = key.type == SDL_KEYDOWN;
  Held[code] = down;
  if (!down && (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU)) {
    // The layer's modifier stays down while the other side is still held.
    for (int other = 0; other < SDL_NUM_SCANCODES; ++other) {
      if (Held[other] && VirtualKey(static_cast<SDL_Scancode>(other), false) == vk) return;
    }
  }
  KeyDown[vk & 0xFF] = down;
  TInputEvent event;
  event.Kind = down ? TInputEvent::TKind::KeyDown : TInputEvent::TKind::KeyUp;
  event.Key = vk;
  sink(event);
}

void TSdlBackend::TState::ReleaseAllKeys(const TInputSink& sink) {
  Held.fill(false);
  for (int vk = 0; vk < 256; ++vk) {
    if (!KeyDown[vk]) continue;
    KeyDown[vk] = false;
    TInputEvent event;
    event.Kind = TInputEvent::TKind::KeyUp;
    event.Key = static_cast<std::uint16_t>(vk);
    sink(event);
  }
}

void TSdlBackend::SetCursor(TCursor cursor) {
  if (cursor == crNone) {
    SDL_ShowCursor(SDL_DISABLE);
    FState->CursorHidden = true;
    return;
  }
  if (FState->CursorHidden) {
    SDL_ShowCursor(SDL_ENABLE);
    FState->CursorHidden = false;
  }
  const SDL_SystemCursor kind = SystemCursor(cursor);
  SDL_Cursor*& shape = FState->Cursors[kind];
  if (!shape) shape = SDL_CreateSystemCursor(kind);
  if (shape) SDL_SetCursor(shape);
}

std::string TSdlBackend::ClipboardText() {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string result = text;
  SDL_free(text);
  return result;
}

void TSdlBackend::SetClipboardText(const std::string& utf8) {
  SDL_SetClipboardText(utf8.c_str());
}

void TSdlBackend::StartTextInput(const TRect& caret) {
  SDL_Rect r{caret.Left, caret.Top, caret.Width(), caret.Height()};
  SDL_SetTextInputRect(&r);
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

void TSdlBackend::StopTextInput() {}

std::vector<TColor> TSdlBackend::ReadShownPixels(const TRect& rect) {
  const TRect r = IntersectRect(rect, {0, 0, FSize.cx, FSize.cy});
  if (r.IsEmpty()) return {};
  // What the window shows is drawn again before reading: after a present the renderer's
  // buffer may hold anything.
  SDL_RenderCopy(FState->Renderer, FState->Texture, nullptr, nullptr);
  std::vector<std::uint32_t> words(static_cast<std::size_t>(r.Width()) * r.Height());
  const SDL_Rect area{r.Left, r.Top, r.Width(), r.Height()};
  if (SDL_RenderReadPixels(FState->Renderer, &area, SDL_PIXELFORMAT_ARGB8888, words.data(),
                           r.Width() * 4) != 0) {
    throw Exception(std::string("Cannot read the program's window: ") + SDL_GetError());
  }
  std::vector<TColor> colors;
  colors.reserve(words.size());
  for (std::uint32_t w : words) colors.push_back(PixelToColor(w));
  return colors;
}

bool DisplayAvailable(std::string* reason) {
  if (gOpen) return true;
  std::string why;
  if (!StartVideo(why)) {
    if (reason) *reason = why;
    return false;
  }
  StopVideo();
  return true;
}

std::unique_ptr<TBackend> CreateDisplayBackend(const std::string& title, TSize size) {
  return std::make_unique<TSdlBackend>(title, size);
}

}  // namespace kr::plat
