// The system log: named channels that write (source name, text) lines through the logging
// library.
//
// The logging library is a shared library, "liblog.so", loaded at run time from the program's
// folder (the folder of /proc/self/exe) and bound by its entries' names. Without it every write is
// dropped and the program runs as usual. The library adds date, time and thread to each line and
// appends it to the log file named at initialisation (tools/krlog).
//
// Texts handed to the library are UTF-8: the engine's 1251 source names and texts are converted
// here, and the log file name is passed as the operating system's name of the file.
//
// The log file is by default the program file's name without folder and extension, followed by
// ".log", in the base folder (which need not be the program's folder).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/format.h"

namespace kr {

// The file name of the logging library in the program's folder.
inline constexpr std::string_view kLogLibraryName = "liblog.so";

// The system path (UTF-8) of `fileName` in the folder of the running program; empty when the
// program's own path cannot be read.
std::string ProgramLibraryPath(std::string_view fileName);

// Loads the logging library and binds its entries "LogInitialize", "LogShutdown", "LogWrite2" and
// "LogWriteDirect" (the last is bound and never called). `systemPath` empty: kLogLibraryName in
// the program's folder; else that file (a system path). A missing library or entry leaves the
// entry unbound; a library already loaded is unloaded first (see UnloadLogLibrary). InitSystemLog
// calls it when LogInitialize is unbound.
void LoadLogLibrary(std::string_view systemPath = {});

// Closes the log when it is open (as ShutdownSystemLog), unbinds the entries and unloads the
// library. No write may be running meanwhile.
void UnloadLogLibrary();

// Opens the system log (once per process until ShutdownSystemLog):
// - a log already open raises "Лог уже инициализирован" and the open one stays in use;
// - an empty `fileName` becomes the program's name without folder and extension with ".log",
//   made absolute against the base folder;
// - the library's LogInitialize gets the flags with bits 0 and 1 kept and bit 2 moved to bit 4
//   (other bits dropped), the file name and `address`; without the entry this counts as success,
//   a result of 0 raises "Не удалось инициализировать системный журнал: <file>: <reason>", the
//   reason being the system's text of the errno the library left (only the file when it left
//   none), so that a log that cannot start says which file and why.
// `fileName` and `address` are engine text (1251).
void InitSystemLog(std::uint8_t flags, std::string_view fileName, std::string_view address);

// Caps the log file: a line that would take the file past `maxBytes` first moves it to
// "<file>.1" (an older "<file>.1" to "<file>.2", and so on; at most `keepFiles` old files are
// kept, at least one) and the line begins a new file. 0 bytes: no cap. Through the library's entry
// "LogSetLimit" (bound with the others when the library has it; nothing without it). The cap
// stays for the files the library opens later.
void SetSystemLogLimit(std::uint64_t maxBytes, std::uint32_t keepFiles);

// Calls the library's LogShutdown when the log was opened, and marks it closed.
void ShutdownSystemLog();

// Whether InitSystemLog has succeeded (and ShutdownSystemLog not been called since).
bool SystemLogInitialized();

// The log file name in use (engine path), empty while the log is closed.
std::string SystemLogFileName();

// A named log channel. Channels hold nothing besides their name, so writes from any thread go
// straight to the library, which accepts concurrent calls.
class TSysLog {
 public:
  explicit TSysLog(std::string sourceName) : SourceName(std::move(sourceName)) {}

  // WriteAs with the channel's source name.
  void Write(std::string_view text) const;
  // Writes only when `condition` holds; with `swallowErrors` a failure of the write (of the
  // conversion or of the library) is ignored.
  void WriteIf(std::string_view text, bool condition, bool swallowErrors) const;
  // Formats with plat::Format, then Write. A bad format raises as Format does.
  void WriteFmt(std::string_view format, std::initializer_list<plat::TVarRec> args) const;

  // One line (source, text) through the library's LogWrite2; nothing when it is unbound.
  static void WriteAs(std::string_view source, std::string_view text);
  // Formats, then WriteAs.
  static void WriteFmtAs(std::string_view source, std::string_view format,
                         std::initializer_list<plat::TVarRec> args);
  // True when lines reach a library (LogWrite2 is bound); callers may skip building lines that
  // would be dropped.
  static bool Enabled();

  std::string SourceName;
};

// At most `maxChars` characters of a text that comes from outside (a peer's user name, an error
// naming what a peer sent), with "..." where it was cut, so that a log line stays short.
std::string ShortLogText(std::string_view text, std::size_t maxChars = 64);

// The events of fixed periods of `periodMs` milliseconds: the first `perPeriod` of a period are
// admitted, the rest are counted as left out until the owner tells them. Not thread-safe: the
// owner guards it.
class TRateWindow {
 public:
  TRateWindow(int perPeriod, std::uint32_t periodMs) : FPerPeriod(perPeriod), FPeriodMs(periodMs) {}
  // Whether one more event fits the present period; one that does not is counted.
  bool Admit();
  // Left out and not told yet; TakeUntold also counts them as told.
  std::uint64_t Untold() const { return FUntold; }
  std::uint64_t TakeUntold() { return std::exchange(FUntold, 0); }
  // Left out since the window was made.
  std::uint64_t LeftOut() const { return FLeftOut; }

 private:
  const int FPerPeriod;
  const std::uint32_t FPeriodMs;
  std::uint32_t FPeriodStart = 0;
  int FAdmitted = 0;
  bool FStarted = false;
  std::uint64_t FUntold = 0;
  std::uint64_t FLeftOut = 0;
};

// Lets at most `lines` lines through per `periodMs` milliseconds, for lines that outside peers
// can make as often as they like. The lines held back are counted; the first line let through
// after them is preceded by "Пропущено строк журнала: N". Any thread may write.
class TLogThrottle {
 public:
  TLogThrottle(int lines, std::uint32_t periodMs) : FWindow(lines, periodMs) {}
  // Writes through the channel unless the period's lines are spent; never raises.
  void Write(const TSysLog& log, std::string_view text);
  // Lines held back since the throttle was made.
  std::uint64_t HeldBack() const;

 private:
  mutable std::mutex FLock;
  TRateWindow FWindow;  // under FLock
};

}  // namespace kr
