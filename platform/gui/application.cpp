#include "platform/gui/application.h"

#include <iostream>
#include <thread>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/gui/custom_control.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "platform/gui/win_control.h"
#include "platform/gui/window_table.h"

namespace kr::plat {

namespace {

std::size_t ThisThreadId() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

constexpr std::uintptr_t kHintShowTimer = 1;
constexpr std::uintptr_t kHintHideTimer = 2;

// The window that shows a hint: a topmost box in the tooltip colour.
class THintWindow final : public TWinControl {
 public:
  THintWindow() {
    SetColor(clInfoBk);
    SetVisible(false);
  }
  std::string Shown;
  void PaintWindow(const TPaintContext& context) override {
    auto& app = Application();
    if (app.HintPainter) app.HintPainter(context, Shown);
  }
};

}  // namespace

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::Initialize(std::unique_ptr<TBackend> backend, std::unique_ptr<TClock> clock) {
  if (Initialized()) Finalize();
  FGuiThread = ThisThreadId();
  FBackend = std::move(backend);
  FClock = clock ? std::move(clock) : std::make_unique<TSystemClock>();
  FScreen = std::make_unique<TScreen>(FBackend->ScreenSize());
  FBackendWorkArea = BackendWorkArea();
  FScreen->SetWorkAreaRect(FBackendWorkArea);
  FInput = std::make_unique<TInput>();
  FTerminated = false;
  FModalLevel = 0;
  FQueue.Clear();
  TBackend* wake = FBackend.get();
  FQueue.SetWakeHandler([wake] { wake->Wake(); });
  FHandle = AllocateHWnd([this](TMessage& m) { AppWndProc(m); });
  FHintTimerWindow = AllocateHWnd([this](TMessage& m) { HintTimer(m); });
  HintPainter = PaintHintWindow;
  HintMeasurer = MeasureHintWindow;
}

void TApplication::Finalize() {
  // Freed while the screen and the input are still there; a freed window may let go of others.
  do {
    FReleases.FreeAll();
    FWindowOwner.DestroyComponents();
  } while (FReleases.Count() > 0);
  if (!Initialized()) return;
  FHintWindow.reset();
  // Windows that outlive the GUI leave the screen while everything is still there.
  for (TWinControl* window : std::vector<TWinControl*>(FScreen->Windows())) {
    window->RemoveFromScreen();
  }
  if (FInput) FInput->DestroyCaret();
  FHintControl = nullptr;
  FHintText.clear();
  DeallocateHWnd(FHintTimerWindow);
  DeallocateHWnd(FHandle);
  FHintTimerWindow = FHandle = 0;
  FQueue.SetWakeHandler({});
  FQueue.Clear();
  FTimers = TTimerList{};
  FInput.reset();
  FScreen.reset();
  FBackend.reset();
  MainForm = nullptr;
  OnMessage = nullptr;
  OnException = nullptr;
  OnIdle = nullptr;
  HintPainter = nullptr;
  HintMeasurer = nullptr;
}

bool TApplication::IsGuiThread() const { return Initialized() && ThisThreadId() == FGuiThread; }

TBackend& TApplication::Backend() const {
  if (!FBackend) throw Exception("The window layer is not initialized");
  return *FBackend;
}

TClock& TApplication::Clock() const {
  if (!FClock) throw Exception("The window layer is not initialized");
  return *FClock;
}

TScreen& TApplication::Screen() const {
  if (!FScreen) throw Exception("The window layer is not initialized");
  return *FScreen;
}

TInput& TApplication::Input() const {
  if (!FInput) throw Exception("The window layer is not initialized");
  return *FInput;
}

void TApplication::Run() {
  while (!FTerminated) HandleMessage();
}

void TApplication::HandleMessage() {
  if (!ProcessMessage()) Idle();
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::PumpBackend() {
  FBackend->PollEvents([this](const TInputEvent& event) { FInput->QueueEvent(event); });
  // The program's window was resized: the screen takes the new size and, as the system tells
  // every top-level window of a new display size, the windows hear of it and fit themselves
  // (the main window to the new work area).
  const TSize size = FBackend->ScreenSize();
  if (size.cx > 0 && size.cy > 0 && (size.cx != FScreen->Width() || size.cy != FScreen->Height())) {
    FScreen->SetSize(size);
    FBackendWorkArea = BackendWorkArea();
    FScreen->SetWorkAreaRect(FBackendWorkArea);
    for (TWinControl* window : FScreen->Windows()) {
      if (window->HandleAllocated()) {
        PostMessage(window->HandleIfAllocated(), WM_DISPLAYCHANGE, 32, MakeLParam(size.cx, size.cy));
      }
    }
  }
  // Only a change of the back end's area counts: a work area set on the screen directly stays
  // until the back end reports another one.
  const TRect area = BackendWorkArea();
  if (area != FBackendWorkArea) {
    FBackendWorkArea = area;
    // As the system tells every top-level window of a new work area.
    FScreen->SetWorkAreaRect(area);
    for (TWinControl* window : FScreen->Windows()) {
      if (window->HandleAllocated()) {
        PostMessage(window->HandleIfAllocated(), WM_SETTINGCHANGE, SPI_SETWORKAREA);
      }
    }
  }
}

TRect TApplication::BackendWorkArea() const {
  // A work area outside the screen (a configuration that does not fit) counts as the screen.
  const TRect screen{0, 0, FScreen->Width(), FScreen->Height()};
  const TRect area = IntersectRect(FBackend->WorkArea(), screen);
  return area.IsEmpty() ? screen : area;
}

bool TApplication::ProcessMessage() {
  if (!Initialized()) return false;
  bool done = false;
  {
    struct TLevel {
      int& Level;
      explicit TLevel(int& level) : Level(level) { ++Level; }
      ~TLevel() { --Level; }
    } level(FStepLevel);
    done = Step();
  }
  // The handling of the step is over: what was let go inside it (or before it, outside every
  // step) goes now.
  if (FReleases.FreeDue(FStepLevel)) done = true;
  return done;
}

bool TApplication::Step() {
  PumpBackend();
  TMsg message;
  if (FQueue.Take(message)) {
    Dispatch(message);
    return true;
  }
  if (FScreen->NeedsPaint()) {
    try {
      FScreen->PaintAndCompose();
    } catch (...) {
      HandleException();
    }
    return true;
  }
  if (FTimers.TakeDue(FClock->NowMs(), message)) {
    Dispatch(message);
    return true;
  }
  return false;
}

void TApplication::Idle() {
  if (OnIdle) {
    try {
      OnIdle();
    } catch (...) {
      HandleException();
    }
  }
  if (FTerminated || !FQueue.Empty() || FReleases.Due(FStepLevel)) return;
  int timeout = -1;
  if (FClock->Runs()) {
    if (const auto due = FTimers.NextDue()) {
      const auto wait = *due - FClock->NowMs();
      timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 0x7FFFFFFF));
    }
  }
  FBackend->WaitEvents(timeout);
}

void TApplication::Dispatch(TMsg& message) {
  try {
    if (message.message == WM_QUIT) {
      Terminate();
      return;
    }
    if (message.hwnd == kRawInputWindow) {
      FInput->RouteRawInput(message);
      return;
    }
    bool handled = false;
    if (OnMessage) OnMessage(message, handled);
    if (handled) return;
    if (TWindowTarget* target = FindWindowTarget(message.hwnd)) {
      TMessage m{message.message, message.wParam, message.lParam, 0};
      target->DispatchWindowMessage(m);
    }
  } catch (...) {
    HandleException();
  }
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    if (OnException) {
      OnException(error);
    } else {
      std::cerr << AnsiToUtf8(error.what()) << '\n';
    }
  } catch (...) {
    if (OnException) {
      OnException(Exception("Unknown exception"));
    } else {
      std::cerr << "Unknown exception\n";
    }
  }
}

void TApplication::Terminate() {
  FTerminated = true;
  if (FBackend) FBackend->Wake();
}

void TApplication::AppWndProc(TMessage& message) {
  // The application window takes no messages of its own; the hook handles the program's.
}

// --- Hints ---

void TApplication::StartHintTimer(TControl* control) {
  if (control == FHintControl) return;
  CancelHint();
  FHintControl = control;
  if (control && ShowHint && control->ShowHint() && !control->Hint().empty()) {
    plat::SetTimer(FHintTimerWindow, kHintShowTimer, HintPause);
  }
}

void TApplication::CancelHint() {
  KillTimer(FHintTimerWindow, kHintShowTimer);
  KillTimer(FHintTimerWindow, kHintHideTimer);
  if (FHintWindow && FHintWindow->Visible()) FHintWindow->Hide();
  FHintText.clear();
  FHintControl = nullptr;
}

void TApplication::ActivateHint(TControl* control) {
  CancelHint();
  StartHintTimer(control);
}

void TApplication::HintTimer(TMessage& message) {
  if (message.Msg != WM_TIMER) return;
  KillTimer(FHintTimerWindow, message.WParam);
  if (message.WParam == kHintHideTimer) {
    if (FHintWindow) FHintWindow->Hide();
    FHintText.clear();
    return;
  }
  if (!FHintControl || !FHintControl->Showing()) return;
  if (!FHintWindow) {
    FHintWindow = std::make_unique<THintWindow>();
    FHintWindow->ShowOnScreen(true);
  }
  auto* window = static_cast<THintWindow*>(FHintWindow.get());
  window->Shown = FHintText = FHintControl->Hint();
  const TSize size = HintMeasurer ? HintMeasurer(FHintText)
                                  : TSize{static_cast<std::int32_t>(FHintText.size()) * 6 + 8, 19};
  // Below the cursor, kept on the screen.
  const TPoint cursor = FInput->CursorPos();
  std::int32_t x = std::min(cursor.X, FScreen->Width() - size.cx);
  std::int32_t y = cursor.Y + 20;
  if (y + size.cy > FScreen->Height()) y = cursor.Y - size.cy - 4;
  window->SetBounds(std::max(x, 0), std::max(y, 0), size.cx, size.cy);
  window->Show();
  window->BringToFront();
  window->Invalidate();
  plat::SetTimer(FHintTimerWindow, kHintHideTimer, HintHidePause);
}

// --- Free functions ---

TApplication& Application() {
  static TApplication application;
  return application;
}

bool PostMessage(HWND window, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  auto& app = Application();
  if (!IsWindow(window)) return false;
  TMsg message;
  message.hwnd = window;
  message.message = msg;
  message.wParam = wParam;
  message.lParam = lParam;
  // The clock is read without the GUI thread's help: the clocks are safe to read anywhere.
  message.time = app.Initialized() ? app.Clock().NowMs() : 0;
  return app.Queue().Post(message);
}

LRESULT SendMessage(HWND window, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  auto& app = Application();
  if (app.Initialized() && !app.IsGuiThread()) {
    throw Exception("SendMessage called outside the GUI thread");
  }
  TWindowTarget* target = FindWindowTarget(window);
  if (!target) return 0;
  TMessage m{msg, wParam, lParam, 0};
  target->DispatchWindowMessage(m);
  return m.Result;
}

}  // namespace kr::plat
