// The application: the one GUI thread with its message queue, timers, screen and input state,
// and the message loop (Run, HandleMessage, ProcessMessages) that nested loops of modal runs and
// menus call again. One message step takes, in this order: posted and input messages (in the
// order they came), then painting, then one due timer.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/backend.h"
#include "platform/gui/clock.h"
#include "platform/gui/message_queue.h"
#include "platform/gui/messages.h"
#include "platform/gui/release_list.h"
#include "platform/gui/timers.h"

namespace kr::plat {

class TScreen;
class TInput;
class TControl;
class TWinControl;
struct TPaintContext;

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Starts the GUI on the calling thread with a back end and a clock (the system clock when
  // none). A second call starts afresh: queued messages, timers and windows on the screen are
  // forgotten.
  void Initialize(std::unique_ptr<TBackend> backend, std::unique_ptr<TClock> clock = nullptr);
  // Stops the GUI: frees what waits to be freed (ReleaseLater) and what WindowOwner owns, then
  // drops the queue, the timers and the back end.
  void Finalize();
  bool Initialized() const { return FBackend != nullptr; }
  bool IsGuiThread() const;

  TBackend& Backend() const;
  TClock& Clock() const;
  TScreen& Screen() const;
  TInput& Input() const;
  TTimerList& Timers() { return FTimers; }
  TMessageQueue& Queue() { return FQueue; }

  // The application's own window: the program's messages (deferred calls, transport packets)
  // are posted here; the message hook sees them before anything else.
  HWND Handle() const { return FHandle; }

  // Frees the component once the message being handled now is over (after the step that runs
  // the handler calling this, not inside a nested loop that handler runs); outside every message
  // step, after the next one. A component freed elsewhere first is forgotten; Finalize frees
  // what is still waiting. GUI thread.
  void ReleaseLater(TComponent* component) { FReleases.Add(component, FStepLevel); }
  const TReleaseList& Releases() const { return FReleases; }
  // The owner of windows that have no other (a notice shown before any main form): Finalize
  // frees what it owns.
  TComponent& WindowOwner() { return FWindowOwner; }

  // Handles messages until Terminate.
  void Run();
  // Handles one message, waiting for one when none is there.
  void HandleMessage();
  // Handles every message that is there now, without waiting; timers that are due now fire once.
  void ProcessMessages();
  // One step without waiting; false when there was nothing to do.
  bool ProcessMessage();
  // Ends Run and every nested loop that checks Terminated; wakes a waiting loop.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // Sees every message taken from the queue before it is dispatched; set `handled` to stop it.
  std::function<void(TMsg& message, bool& handled)> OnMessage;
  // Gets every exception that escapes a message handler (EAbort excluded); without it the
  // message is written to the standard error stream.
  std::function<void(const std::exception& error)> OnException;
  // Called with the exception being handled (inside a catch block).
  void HandleException();
  std::function<void()> OnIdle;

  // Modal runs tell the application they start and end (nesting level).
  void ModalStarted() { ++FModalLevel; }
  void ModalFinished() {
    if (FModalLevel > 0) --FModalLevel;
  }
  int ModalLevel() const { return FModalLevel; }

  TWinControl* MainForm = nullptr;
  std::string Title;

  // Hints: shown after HintPause over a control with a hint, hidden after HintHidePause.
  bool ShowHint = true;
  std::uint32_t HintPause = 500;
  std::uint32_t HintHidePause = 2500;
  void CancelHint();
  // Restarts the hint of a control now under the mouse, so that a changed hint text shows
  // without the mouse leaving the control first.
  void ActivateHint(TControl* control);
  // The hint text showing now; empty when none.
  const std::string& CurrentHint() const { return FHintText; }
  // The painter of the hint window; Initialize installs the canvas's (PaintHintWindow), and
  // without one the hint window is a plain tooltip-coloured box.
  std::function<void(const TPaintContext& context, const std::string& text)> HintPainter;
  // The hint window's size for a text; Initialize installs the canvas's (MeasureHintWindow).
  std::function<TSize(const std::string& text)> HintMeasurer;

 private:
  friend class TInput;
  void Dispatch(TMsg& message);
  // One step of ProcessMessage, without the freeing that follows it.
  bool Step();
  void PumpBackend();
  // The back end's work area, within the screen.
  TRect BackendWorkArea() const;
  void Idle();
  void AppWndProc(TMessage& message);
  void HintTimer(TMessage& message);
  void StartHintTimer(TControl* control);

  std::unique_ptr<TBackend> FBackend;
  std::unique_ptr<TClock> FClock;
  std::unique_ptr<TScreen> FScreen;
  std::unique_ptr<TInput> FInput;
  TMessageQueue FQueue;
  TTimerList FTimers;
  HWND FHandle = 0;
  TRect FBackendWorkArea;  // the back end's work area as last taken
  std::size_t FGuiThread = 0;
  bool FTerminated = false;
  int FModalLevel = 0;
  int FStepLevel = 0;  // message steps running, nested ones counted
  TReleaseList FReleases;
  TComponent FWindowOwner;
  // Hints.
  HWND FHintTimerWindow = 0;
  TControl* FHintControl = nullptr;
  std::unique_ptr<TWinControl> FHintWindow;
  std::string FHintText;
};

// The application of the process.
TApplication& Application();

// Queues a message for a window; any thread. False when the window is not live or the queue is
// full.
bool PostMessage(HWND window, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Runs a message through the window's procedure now and answers its result (GUI thread; 0 for
// a handle that is not live). From another thread it raises.
LRESULT SendMessage(HWND window, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

}  // namespace kr::plat
