/*
 * Binds the logging library at run time and passes engine text to it as UTF-8 lines. Loading,
 * opening, closing and unloading run under gLogLock, while a write loads the LogWrite2 pointer
 * once and drops its line when that is null. InitSystemLog loads the library itself when
 * LogInitialize is unbound. The open state lives here in gInitialized and gFileName and is not
 * asked of the library. TLogThrottle stands in front of a channel and lets its TRateWindow decide
 * which lines pass.
 */
#include "foundation/jobs/sys_log.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace kr {
namespace {

// The entries of the logging library (C calling convention, zero-terminated UTF-8 texts).
using TLogInitialize = int (*)(std::uint32_t flags, const char* fileName, const char* address);
using TLogShutdown = void (*)();
using TLogWrite2 = void (*)(const char* source, std::uint32_t flags, const char* text);
using TLogSetLimit = void (*)(std::uint64_t maxBytes, std::uint32_t keepFiles);

// Writes read the entries without a lock; loading, unloading, opening and closing the log are
// serialised by gLogLock.
std::mutex gLogLock;
void* gLibrary = nullptr;
std::atomic<TLogInitialize> gLogInitialize{nullptr};
std::atomic<TLogShutdown> gLogShutdown{nullptr};
std::atomic<TLogWrite2> gLogWrite2{nullptr};
std::atomic<void*> gLogWriteDirect{nullptr};
std::atomic<TLogSetLimit> gLogSetLimit{nullptr};

// Guarded by gLogLock, like gFileName. It can be true with no library loaded, so it does not tell
// whether lines reach a file; TSysLog::Enabled tells that.
bool gInitialized = false;
std::string gFileName;

// The system path of the running program, or empty.
const std::string& ProgramSystemPath() {
  static const std::string path = [] {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error, so a result that fills all 4096 bytes may be
    // incomplete and counts as unreadable.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }();
  return path;
}

// The program file's name without folder and extension, as engine text.
std::string ProgramName() {
  std::string name = ProgramSystemPath();
  if (name.empty()) name = program_invocation_short_name;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  // Just the last extension goes: "server.bin" gives "server" and "a.b.c" gives "a.b". A dot in
  // first place stays, or ".tool" would become an empty name.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return plat::FromSystemPath(name);
}

// The caller holds gLogLock, which is not recursive, so the public functions that lock it cannot
// be called from here. LogShutdown must run while the library is still mapped, and the entries
// become null before dlclose so that a later write finds null and not an address in unmapped code.
void UnloadLocked() {
  if (gInitialized) {
    if (const TLogShutdown shutdown = gLogShutdown.load()) shutdown();
    gInitialized = false;
    gFileName.clear();
  }
  gLogInitialize.store(nullptr);
  gLogShutdown.store(nullptr);
  gLogWrite2.store(nullptr);
  gLogWriteDirect.store(nullptr);
  gLogSetLimit.store(nullptr);
  if (gLibrary != nullptr) ::dlclose(gLibrary);
  gLibrary = nullptr;
}

void LoadLocked(std::string_view systemPath) {
  UnloadLocked();
  const std::string path =
      systemPath.empty() ? ProgramLibraryPath(kLogLibraryName) : std::string(systemPath);
  if (path.empty()) return;
  // RTLD_NOW resolves the library's functions here, so one with a missing dependency fails at
  // loading and not in the middle of a later call. After a failure every entry stays null.
  gLibrary = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (gLibrary == nullptr) return;
  gLogInitialize.store(reinterpret_cast<TLogInitialize>(::dlsym(gLibrary, "LogInitialize")));
  gLogShutdown.store(reinterpret_cast<TLogShutdown>(::dlsym(gLibrary, "LogShutdown")));
  gLogWriteDirect.store(::dlsym(gLibrary, "LogWriteDirect"));
  gLogSetLimit.store(reinterpret_cast<TLogSetLimit>(::dlsym(gLibrary, "LogSetLimit")));
  // Bound last: writers do not take the lock, so they start using the library only after the other
  // entries are in place.
  gLogWrite2.store(reinterpret_cast<TLogWrite2>(::dlsym(gLibrary, "LogWrite2")));
}

// The message of a log that cannot start: the engine path of the file and the system's reason
// (its text comes in the locale's charset, ASCII or UTF-8, and is converted to engine text).
std::string InitFailureText(const std::string& fileName, int errorCode) {
  std::string text = "Не удалось инициализировать системный журнал: " + fileName;
  if (errorCode != 0) {
    char buffer[256];
    text += ": ";
    // This strerror_r returns the text's address, which need not be the buffer, so the result is
    // used and not the buffer.
    text += plat::Utf8ToAnsi(::strerror_r(errorCode, buffer, sizeof buffer));
  }
  return text;
}

}  // namespace

std::string ProgramLibraryPath(std::string_view fileName) {
  const std::string& program = ProgramSystemPath();
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  // The slash is kept: for "/opt/app/server" and "liblog.so" the result is "/opt/app/liblog.so".
  return program.substr(0, slash + 1) + std::string(fileName);
}

void LoadLogLibrary(std::string_view systemPath) {
  std::lock_guard<std::mutex> lock(gLogLock);
  LoadLocked(systemPath);
}

void UnloadLogLibrary() {
  std::lock_guard<std::mutex> lock(gLogLock);
  UnloadLocked();
}

void InitSystemLog(std::uint8_t flags, std::string_view fileName, std::string_view address) {
  std::lock_guard<std::mutex> lock(gLogLock);
  if (gInitialized) throw plat::Exception("Лог уже инициализирован");
  // The log lies in the base folder, not necessarily beside the program.
  const std::string name =
      fileName.empty() ? plat::ResolvePath(ProgramName() + ".log") : std::string(fileName);
  // A library loaded earlier from another path stays in use.
  if (gLogInitialize.load() == nullptr) LoadLocked({});
  if (const TLogInitialize initialize = gLogInitialize.load()) {
    // For example, flags 0x07 become 0x03 | 0x10 = 0x13, and 0x08 becomes 0.
    const std::uint32_t libraryFlags = (flags & 0x03u) | ((flags & 0x04u) << 2);
    const std::string systemName = plat::ToSystemPath(name);
    const std::string systemAddress = plat::AnsiToUtf8(address);
    // Cleared so that an error left by some earlier call is not reported as the library's reason.
    errno = 0;
    if (initialize(libraryFlags, systemName.c_str(), systemAddress.c_str()) == 0)
      throw plat::Exception(InitFailureText(name, errno));
  }
  // Set after the library has accepted the file, so a failed start leaves the log closed and
  // InitSystemLog may be called again.
  gFileName = name;
  gInitialized = true;
}

void SetSystemLogLimit(std::uint64_t maxBytes, std::uint32_t keepFiles) {
  std::lock_guard<std::mutex> lock(gLogLock);
  if (gLogInitialize.load() == nullptr) LoadLocked({});
  if (const TLogSetLimit setLimit = gLogSetLimit.load()) setLimit(maxBytes, keepFiles);
}

void ShutdownSystemLog() {
  std::lock_guard<std::mutex> lock(gLogLock);
  if (!gInitialized) return;
  // The library stays loaded and its entries bound, so the log can be opened again without another
  // load.
  if (const TLogShutdown shutdown = gLogShutdown.load()) shutdown();
  gInitialized = false;
  gFileName.clear();
}

bool SystemLogInitialized() {
  std::lock_guard<std::mutex> lock(gLogLock);
  return gInitialized;
}

std::string SystemLogFileName() {
  std::lock_guard<std::mutex> lock(gLogLock);
  return gFileName;
}

void TSysLog::Write(std::string_view text) const {
  WriteAs(SourceName, text);
}

void TSysLog::WriteIf(std::string_view text, bool condition, bool swallowErrors) const {
  if (!condition) return;
  if (!swallowErrors) {
    Write(text);
    return;
  }
  try {
    Write(text);
  } catch (...) {
    // The caller asked that logging never disturb it.
  }
}

void TSysLog::WriteFmt(std::string_view format, std::initializer_list<plat::TVarRec> args) const {
  Write(plat::Format(format, args));
}

void TSysLog::WriteAs(std::string_view source, std::string_view text) {
  // Loaded once, so the check and the call use the same pointer. Returning here also spares the
  // conversions when no library is bound.
  const TLogWrite2 write = gLogWrite2.load();
  if (write == nullptr) return;
  const std::string utf8Source = plat::AnsiToUtf8(source);
  const std::string utf8Text = plat::AnsiToUtf8(text);
  write(utf8Source.c_str(), 0, utf8Text.c_str());
}

void TSysLog::WriteFmtAs(std::string_view source, std::string_view format,
                         std::initializer_list<plat::TVarRec> args) {
  WriteAs(source, plat::Format(format, args));
}

bool TSysLog::Enabled() {
  return gLogWrite2.load() != nullptr;
}

std::string ShortLogText(std::string_view text, std::size_t maxChars) {
  if (text.size() <= maxChars) return std::string(text);
  // The dots come on top of the limit: with 64, a text of 65 bytes gives 64 bytes and "...", 67 in
  // all.
  std::string shortened(text.substr(0, maxChars));
  shortened += "...";
  return shortened;
}

void TLogThrottle::Write(const TSysLog& log, std::string_view text) {
  std::uint64_t told = 0;
  {
    // The lock covers the counting alone, so a slow write does not hold up other threads. Their
    // lines may therefore fall between the notice and the line it precedes.
    std::lock_guard<std::mutex> lock(FLock);
    if (!FWindow.Admit()) return;
    told = FWindow.TakeUntold();
  }
  try {
    if (told > 0) {
      log.Write("Пропущено строк журнала: " + std::to_string(told));
    }
    log.Write(text);
  } catch (...) {
    // A line that cannot be written never disturbs the writer.
  }
}

std::uint64_t TLogThrottle::HeldBack() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWindow.LeftOut();
}

// A period starts with the first event after the previous one ran out, not at fixed clock times.
// With 3 per 1000 ms, events at 0, 100 and 200 pass, one at 300 is counted as left out, and one at
// 1000 opens a new period.
bool TRateWindow::Admit() {
  const std::uint32_t now = plat::GetTickCount();
  if (!FStarted || plat::ElapsedTicks(FPeriodStart, now) >= FPeriodMs) {
    FStarted = true;
    FPeriodStart = now;
    FAdmitted = 0;
  }
  if (FAdmitted >= FPerPeriod) {
    ++FUntold;
    ++FLeftOut;
    return false;
  }
  ++FAdmitted;
  return true;
}

}  // namespace kr
