#include "foundation/jobs/debug_hooks.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace kr {

namespace debug_hooks_detail {
// In debug_hooks_throw.cpp, which holds the program's __cxa_throw.
void LinkRaiseEntry() noexcept;
void OnRaise(void* object, const std::type_info* type, const void* address) noexcept;
}  // namespace debug_hooks_detail

namespace {

// How long a raising thread waits for another thread to finish logging its exception.
constexpr std::uint32_t kHookLockWaitMs = 1000;

// --- Symbols ---

using TSymbolInfoProc = void (*)(const void* address, char* buffer, int size);

std::mutex gSymbolLock;  // loading and unloading
void* gSymbolLibrary = nullptr;
std::atomic<TSymbolInfoProc> gSymbolInfo{nullptr};

// The program's own symbols: "name+0xOFFSET (module)", or "module+0xOFFSET" for an address with
// no exported name around it; the text is engine text like every other.
void OwnSymbolInfo(const void* address, char* buffer, int size) {
  if (size <= 0) return;
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    std::snprintf(buffer, static_cast<size_t>(size), "$%016zX",
                  static_cast<size_t>(reinterpret_cast<std::uintptr_t>(address)));
    return;
  }
  const char* file = std::strrchr(info.dli_fname, '/');
  const std::string module = plat::FromSystemPath(file != nullptr ? file + 1 : info.dli_fname);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
    int status = -1;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
    const char* name = status == 0 && demangled ? demangled.get() : info.dli_sname;
    std::snprintf(buffer, static_cast<size_t>(size), "%s+0x%zx (%s)", name,
                  static_cast<size_t>(at - reinterpret_cast<std::uintptr_t>(info.dli_saddr)),
                  module.c_str());
  } else {
    std::snprintf(buffer, static_cast<size_t>(size), "%s+0x%zx", module.c_str(),
                  static_cast<size_t>(at - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
  }
}

void UnloadSymbolsLocked() {
  gSymbolInfo.store(nullptr);
  if (gSymbolLibrary != nullptr) ::dlclose(gSymbolLibrary);
  gSymbolLibrary = nullptr;
}

// --- Exception log state ---

struct THookState {
  std::shared_mutex listLock;  // the two lists
  std::vector<const std::type_info*> silentClasses;
  std::vector<TExceptionLogFilter> filters;
  // One exception's lines at a time: signalled while no thread writes them (an automatic-reset
  // event serves as a lock that can be waited for with a limit).
  plat::TEvent hookTurn{false, true};
  std::mutex stackLock;  // one LogStackTrace at a time
};

// Never destroyed: a throw during the program's exit may still reach the hook.
THookState& State() {
  static THookState* const state = new THookState;
  return *state;
}

std::atomic<bool> gHooksInstalled{false};

// Set while this thread is inside the exception log (or changes its lists): a throw meanwhile
// is passed on without being logged, so the hook never recurses or waits for itself.
thread_local bool tInHook = false;
// The TUnloggedRaises scopes open on this thread.
thread_local int tUnloggedDepth = 0;
// The innermost TLimitedRaises scope of this thread.
thread_local TLimitedRaises* tRaiseLimit = nullptr;

class TInHookScope {
 public:
  TInHookScope() : previous_(tInHook) { tInHook = true; }
  ~TInHookScope() { tInHook = previous_; }
  TInHookScope(const TInHookScope&) = delete;
  TInHookScope& operator=(const TInHookScope&) = delete;

 private:
  bool previous_;
};

// Hands the exception log's turn to the next thread when the scope ends.
class TTurnGuard {
 public:
  explicit TTurnGuard(plat::TEvent& turn) : turn_(turn) {}
  ~TTurnGuard() { turn_.SetEvent(); }
  TTurnGuard(const TTurnGuard&) = delete;
  TTurnGuard& operator=(const TTurnGuard&) = delete;

 private:
  plat::TEvent& turn_;
};

std::string_view MessageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const plat::Exception*>(&error)) return own->Message;
  const char* text = error.what();
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// True when `type` is `base` or publicly descends from it. The run time's own catch matching
// answers this; `object` is the object of `type` (null works: then no base is actually reached).
bool IsOfClass(const std::type_info& type, const std::type_info& base, const void* object) {
  void* adjusted = const_cast<void*>(object);
  return base.__do_catch(&type, &adjusted, 1);
}

const void* Before(const void* address) {
  return static_cast<const char*>(address) - 1;
}

void WriteSymbolLines(std::string_view source, const TStackList& stack) {
  for (int i = 0; i < stack.Count; ++i) {
    char text[kSymbolInfoSize] = {};
    SymbolInfo(Before(stack.Addresses[i]), text, sizeof text);
    if (text[0] == '\0') {
      TSysLog::WriteAs(source, plat::Format("$%p", {stack.Addresses[i]}));
    } else {
      TSysLog::WriteAs(source, text);
    }
  }
}

void WriteExceptionLines(const std::exception& error, const void* address) {
  const bool symbols = HasSymbols();
  const int thread = static_cast<int>(plat::GetCurrentThreadId());
  TSysLog::WriteAs("Debug", "-");
  if (symbols) {
    char text[kSymbolInfoSize] = {};
    SymbolInfo(Before(address), text, sizeof text);
    TSysLog::WriteAs("Debug", plat::Format("Exception at addr $%p (thread #%d) %s",
                                           {address, thread, static_cast<const char*>(text)}));
  } else {
    TSysLog::WriteAs("Debug", plat::Format("Exception at addr $%p (thread #%d)", {address, thread}));
  }
  std::string quoted;
  const std::string_view message = MessageOf(error);
  quoted.reserve(message.size() + 2);
  quoted += '"';
  quoted += message;
  quoted += '"';
  TSysLog::WriteAs("Debug", quoted);
  if (!symbols) return;
  try {
    WriteSymbolLines("Stack", CaptureStack(address));
  } catch (...) {
    // A stack that cannot be written is left out; the exception's own lines are there.
  }
}

}  // namespace

// --- Symbols ---

void LoadSymbolLibrary() {
  LoadSymbolLibrary(ProgramLibraryPath(kSymbolLibraryName));
}

void LoadSymbolLibrary(std::string_view systemPath) {
  std::lock_guard<std::mutex> lock(gSymbolLock);
  UnloadSymbolsLocked();
  const std::string path(systemPath);
  if (!path.empty()) gSymbolLibrary = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  TSymbolInfoProc entry = nullptr;
  if (gSymbolLibrary != nullptr) {
    entry = reinterpret_cast<TSymbolInfoProc>(::dlsym(gSymbolLibrary, "DS_GetInfoByAddr"));
    if (entry == nullptr) {
      ::dlclose(gSymbolLibrary);
      gSymbolLibrary = nullptr;
    }
  }
  gSymbolInfo.store(entry != nullptr ? entry : &OwnSymbolInfo);
}

void UnloadSymbolLibrary() {
  std::lock_guard<std::mutex> lock(gSymbolLock);
  UnloadSymbolsLocked();
}

bool HasSymbols() {
  return gSymbolInfo.load() != nullptr;
}

void SymbolInfo(const void* address, char* buffer, std::size_t size) {
  const TSymbolInfoProc info = gSymbolInfo.load();
  if (info == nullptr || buffer == nullptr || size == 0) return;
  info(address, buffer, static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF)));
  buffer[size - 1] = '\0';
}

// --- Stacks ---

__attribute__((noinline)) TStackList CaptureStack(const void* from) {
  // Room for the frames of the code that asks (the hook, the logger) on top of the stack kept.
  constexpr int kSpare = 28;
  void* frames[kMaxStackFrames + kSpare];
  const int count = ::backtrace(frames, kMaxStackFrames + kSpare);
  int first = count > 0 ? 1 : 0;  // frames[0] lies in CaptureStack itself
  if (from != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (frames[i] == from) {
        first = i;
        break;
      }
    }
  }
  TStackList stack;
  for (int i = first; i < count && stack.Count < kMaxStackFrames; ++i)
    stack.Addresses[static_cast<size_t>(stack.Count++)] = frames[i];
  return stack;
}

__attribute__((noinline)) void LogStackTrace(std::string_view source, std::string_view text) {
  const void* caller = __builtin_return_address(0);
  if (!TSysLog::Enabled()) return;
  const std::string_view channel = source.empty() ? std::string_view("Stack") : source;
  std::lock_guard<std::mutex> lock(State().stackLock);
  if (!text.empty()) TSysLog::WriteAs(channel, text);
  WriteSymbolLines(channel, CaptureStack(caller));
}

// --- Exception log ---

void AddSilentExceptionClass(const std::type_info& exceptionClass) {
  TInHookScope inHook;
  THookState& state = State();
  std::unique_lock<std::shared_mutex> lock(state.listLock);
  for (const std::type_info* listed : state.silentClasses) {
    if (IsOfClass(exceptionClass, *listed, nullptr)) return;
  }
  state.silentClasses.push_back(&exceptionClass);
}

std::vector<const std::type_info*> SilentExceptionClasses() {
  TInHookScope inHook;
  THookState& state = State();
  std::shared_lock<std::shared_mutex> lock(state.listLock);
  return state.silentClasses;
}

void AddExceptionLogFilter(TExceptionLogFilter filter) {
  if (!filter) return;
  TInHookScope inHook;
  THookState& state = State();
  std::unique_lock<std::shared_mutex> lock(state.listLock);
  state.filters.push_back(std::move(filter));
}

bool ShouldLogException(const std::exception& error) {
  // The thread-naming exception of the original platform; kept out should it ever appear.
  if (MessageOf(error) == "External exception 406D1388") return false;
  TInHookScope inHook;  // what the filters raise is theirs, not a raise to log
  THookState& state = State();
  std::shared_lock<std::shared_mutex> lock(state.listLock);
  const std::type_info& type = typeid(error);
  const void* object = dynamic_cast<const void*>(&error);
  for (const std::type_info* silent : state.silentClasses) {
    if (IsOfClass(type, *silent, object)) return false;
  }
  // Each filter starts from a cleared flag, so a later filter that clears the flag cannot undo
  // an earlier veto.
  bool veto = false;
  for (const TExceptionLogFilter& filter : state.filters) {
    bool filterVeto = false;
    try {
      filter(error, filterVeto);
    } catch (...) {
      filterVeto = false;
    }
    veto = veto || filterVeto;
  }
  return !veto;
}

TUnloggedRaises::TUnloggedRaises() { ++tUnloggedDepth; }
TUnloggedRaises::~TUnloggedRaises() { --tUnloggedDepth; }

TLimitedRaises::TLimitedRaises(int raises, std::uint32_t periodMs, std::string label)
    : FWindow(raises, periodMs), FLabel(std::move(label)), FOuter(tRaiseLimit) {
  tRaiseLimit = this;
}

TLimitedRaises::~TLimitedRaises() {
  tRaiseLimit = FOuter;
  if (FWindow.Untold() == 0) return;
  TInHookScope inHook;
  try {
    if (!TSysLog::Enabled()) return;
    plat::TEvent& turn = State().hookTurn;
    if (turn.WaitFor(kHookLockWaitMs) != plat::wrSignaled) return;
    const TTurnGuard giveBack(turn);
    TellDropped();
  } catch (...) {
    // The count is lost, nothing else.
  }
}

void TLimitedRaises::TellDropped() {
  if (FWindow.Untold() == 0) return;
  std::string line = "Пропущено исключений: " + std::to_string(FWindow.TakeUntold());
  if (!FLabel.empty()) line += " (" + FLabel + ")";
  TSysLog::WriteAs("Debug", line);
}

void LogRaisedException(const std::exception& error, const void* address) noexcept {
  if (tInHook || tUnloggedDepth > 0) return;
  TInHookScope inHook;
  try {
    if (!TSysLog::Enabled() || !ShouldLogException(error)) return;
    TLimitedRaises* const limit = tRaiseLimit;
    if (limit && !limit->FWindow.Admit()) return;
    plat::TEvent& turn = State().hookTurn;
    if (turn.WaitFor(kHookLockWaitMs) != plat::wrSignaled) return;
    const TTurnGuard giveBack(turn);
    if (limit) limit->TellDropped();
    WriteExceptionLines(error, address);
  } catch (...) {
    // Nothing of the log reaches the code that raised.
  }
}

void InstallExceptionHooks() {
  debug_hooks_detail::LinkRaiseEntry();
  gHooksInstalled.store(true);
}

void RemoveExceptionHooks() {
  gHooksInstalled.store(false);
}

void InitDebugHooks() {
  LoadSymbolLibrary();
  InstallExceptionHooks();
  AddSilentExceptionClass<plat::EAbort>();
}

void DoneDebugHooks() {
  RemoveExceptionHooks();
  {
    TInHookScope inHook;
    THookState& state = State();
    std::unique_lock<std::shared_mutex> lock(state.listLock);
    state.silentClasses.clear();
    state.filters.clear();
  }
  UnloadSymbolLibrary();
}

namespace debug_hooks_detail {

void OnRaise(void* object, const std::type_info* type, const void* address) noexcept {
  if (!gHooksInstalled.load(std::memory_order_relaxed) || tInHook || type == nullptr) return;
  // The thrown object seen as a std::exception, as a catch clause for it would see it.
  void* adjusted = object;
  if (!typeid(std::exception).__do_catch(type, &adjusted, 1)) return;
  LogRaisedException(*static_cast<const std::exception*>(adjusted), address);
}

}  // namespace debug_hooks_detail

}  // namespace kr
