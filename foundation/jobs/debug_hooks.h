// Debug hooks: the exception log, stack traces on demand and the symbol source they use.
//
// The exception log sees every C++ throw of the process (the program takes over the run time's
// raise entry, __cxa_throw, and passes each throw on unchanged). While the hooks are installed,
// each raised std::exception that ShouldLogException admits is written to the system log on
// "Debug" as three lines: "-", "Exception at addr $<address> (thread #<id>) <symbol text>" (with
// symbols; without them the line ends after the thread) and the message in double quote marks;
// with symbols the stack of the raise follows on "Stack", one line per frame. Rethrowing a caught
// exception is not a new raise and writes nothing.
//
// The hook never raises into the code that raised, and an exception raised while an exception is
// being logged (by a filter, by the log itself) is passed on without being logged. Exception
// lines of several threads do not mix: one thread logs at a time, and a thread that cannot get
// its turn within a second leaves its exception out rather than wait longer.
//
// Symbols: the outside symbol library "libdebug_symbols.so" in the program's folder, whose entry
// "DS_GetInfoByAddr" (address, buffer, size) describes a code address; the one built from
// tools/krsym names every function, static ones included, with its source file and line.
// Without it, the program's own symbol table (the names its modules export, found by dladdr, C++
// names demangled): a program linked with its symbols exported (-rdynamic) names its own
// functions; otherwise the text is the module's name and the offset in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "foundation/jobs/sys_log.h"

namespace kr {

// --- Symbols -----------------------------------------------------------------------------------

// The file name of the outside symbol library in the program's folder.
inline constexpr std::string_view kSymbolLibraryName = "libdebug_symbols.so";

// The buffer callers hand to SymbolInfo.
inline constexpr std::size_t kSymbolInfoSize = 300;

// Binds the symbol source: the outside library's DS_GetInfoByAddr when the library (in the
// program's folder, or at the system path given) and its entry are there, else the program's own
// symbol table. A source bound before is unbound first.
void LoadSymbolLibrary();
void LoadSymbolLibrary(std::string_view systemPath);
// Unbinds the symbol source (and unloads the outside library); HasSymbols is false afterwards.
void UnloadSymbolLibrary();
// Whether a symbol source is bound.
bool HasSymbols();
// Writes a zero-terminated description of the code address into the buffer (at most size bytes,
// cut when longer); leaves the buffer as it is when no source is bound. Callers pass a return
// address minus 1, so that the address lies inside the call.
void SymbolInfo(const void* address, char* buffer, std::size_t size);

// --- Stacks ------------------------------------------------------------------------------------

inline constexpr int kMaxStackFrames = 100;

// Return addresses of a call stack, innermost first.
struct TStackList {
  std::array<const void*, kMaxStackFrames> Addresses{};
  int Count = 0;
};

// The stack of the calling thread, at most kMaxStackFrames frames. It begins at the frame whose
// return address is `from` (a return address of the caller's own or of a caller further out),
// so that the frames of the code that asks are left out; when `from` is null or not on the
// stack, it begins with the caller of CaptureStack.
TStackList CaptureStack(const void* from = nullptr);

// Writes the stack of its caller on `source` (empty: "Stack"): first `text` as one line when it
// is not empty, then one line per frame with its symbol text (the address "$<hex>" when there is
// none). Calls of several threads are written one after the other.
void LogStackTrace(std::string_view source = {}, std::string_view text = {});

// --- Exception log -----------------------------------------------------------------------------

// A filter sets `veto` to keep an exception out of the log. Filters run on the raising thread,
// possibly on several threads at once; a filter must not add filters or silent classes.
using TExceptionLogFilter = std::function<void(const std::exception& error, bool& veto)>;

// Appends an exception class to the silent classes, unless it is, or publicly descends from, a
// class already listed.
void AddSilentExceptionClass(const std::type_info& exceptionClass);
template <class E>
void AddSilentExceptionClass() {
  static_assert(std::is_base_of_v<std::exception, E>, "an exception class is expected");
  AddSilentExceptionClass(typeid(E));
}
// The silent classes, in the order added.
std::vector<const std::type_info*> SilentExceptionClasses();

// Appends a filter.
void AddExceptionLogFilter(TExceptionLogFilter filter);

// False when the message is exactly "External exception 406D1388", when the exception is of a
// silent class or descends from one, or when any filter vetoes it (every filter is asked, in the
// order added, each starting with the veto flag cleared; a filter that raises does not veto);
// else true.
bool ShouldLogException(const std::exception& error);

// Writes the exception's lines (see the top of this file) when ShouldLogException admits it and
// the system log has a library to write to; `address` is the address of the raise.
void LogRaisedException(const std::exception& error, const void* address) noexcept;

// While a scope of this class lives on a thread, the raises of that thread are not logged: for
// code whose errors a network peer causes at will (a refused request, a damaged block), so that
// a peer cannot make the process write lines and stacks for each of them. Scopes nest.
class TUnloggedRaises {
 public:
  TUnloggedRaises();
  ~TUnloggedRaises();
  TUnloggedRaises(const TUnloggedRaises&) = delete;
  TUnloggedRaises& operator=(const TUnloggedRaises&) = delete;
};

// While a scope of this class lives on a thread, the raises of that thread that the log would
// write are written at most `raises` times per `periodMs` milliseconds: for a connection whose
// peer may make its handlers fail as often as it likes, so that it cannot fill the log with stacks
// or hold others up while they are written. The raises past the rate are counted and left out;
// the next one written is preceded on "Debug" by "Пропущено исключений: N (<label>)", and the
// scope's end writes that line for those still untold. The innermost scope of a thread counts;
// TUnloggedRaises within it writes and counts nothing.
class TLimitedRaises {
 public:
  TLimitedRaises(int raises, std::uint32_t periodMs, std::string label);
  ~TLimitedRaises();
  TLimitedRaises(const TLimitedRaises&) = delete;
  TLimitedRaises& operator=(const TLimitedRaises&) = delete;

  // The raises left out since the scope began (asked on the scope's thread).
  std::uint64_t Dropped() const { return FWindow.LeftOut(); }

 private:
  friend void LogRaisedException(const std::exception& error, const void* address) noexcept;
  // Writes the line of the raises left out and not told yet; under the log's turn.
  void TellDropped();

  TRateWindow FWindow;  // whether a raise may be written now; the ones left out
  const std::string FLabel;
  TLimitedRaises* const FOuter;
};

// Puts the exception log hook in place / takes it out; throws pass through unlogged meanwhile.
void InstallExceptionHooks();
void RemoveExceptionHooks();

// Module start-up: binds the symbol source, installs the hooks and makes EAbort silent.
void InitDebugHooks();
// Module end: takes the hooks out, empties the silent classes and the filters and unbinds the
// symbol source.
void DoneDebugHooks();

}  // namespace kr
