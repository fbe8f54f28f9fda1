/*
 * Loads a shared library at run time and calls two of its functions to decline names and tell the
 * sex. Loading and unloading replace the global handle, entries and ready flag under one mutex.
 * The two query functions read those globals without it, so a load or unload must not overlap a
 * query. Negative answers from the library become exceptions.
 */
#include "functionals/core/padeg.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "foundation/jobs/sys_log.h"
#include "platform/exception.h"

namespace kr {

namespace {

using TGetFIOPadegFSAS = int (*)(const char*, int, char*, int*);
using TGetSex = int (*)(const char*);

// Set at start and cleared at the end; calls in between read the entries without the lock.
std::mutex gPadegLock;
void* gPadegLibrary = nullptr;
TGetFIOPadegFSAS gGetFIOPadegFSAS = nullptr;
TGetSex gGetSex = nullptr;
bool gPadegReady = false;

// The caller must hold gPadegLock, which is not recursive. The entries are cleared before dlclose
// because they point into the library; with nothing loaded this only resets the globals.
void UnloadLocked() {
  gPadegReady = false;
  gGetFIOPadegFSAS = nullptr;
  gGetSex = nullptr;
  if (gPadegLibrary) ::dlclose(gPadegLibrary);
  gPadegLibrary = nullptr;
}

[[noreturn]] void RaiseNotReady() {
  throw plat::Exception("Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll.");
}

[[noreturn]] void RaiseResultCode(int code) {
  switch (code) {
    case -1: throw plat::Exception("Недопустимое значение падежа");
    case -2: throw plat::Exception("Недопустимое значение рода");
    case -3:
      throw plat::Exception(
          "Размер буфера недостаточен для размещения результата преобразования ФИО");
    default: throw plat::Exception("Неизвестная ошибка");
  }
}

}  // namespace

void LoadPadegLibrary(std::string_view systemPath) {
  std::lock_guard<std::mutex> lock(gPadegLock);
  UnloadLocked();
  const std::string path =
      systemPath.empty() ? ProgramLibraryPath(kPadegLibraryName) : std::string(systemPath);
  if (path.empty()) return;
  gPadegLibrary = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!gPadegLibrary) return;
  if (!::dlsym(gPadegLibrary, "GetFIOPadeg")) {
    UnloadLocked();
    return;
  }
  // Either lookup may give null while the library still counts as ready, so each query also tests
  // its own entry.
  gGetFIOPadegFSAS = reinterpret_cast<TGetFIOPadegFSAS>(::dlsym(gPadegLibrary, "GetFIOPadegFSAS"));
  gGetSex = reinterpret_cast<TGetSex>(::dlsym(gPadegLibrary, "GetSex"));
  gPadegReady = true;
}

void UnloadPadegLibrary() {
  std::lock_guard<std::mutex> lock(gPadegLock);
  UnloadLocked();
}

bool PadegReady() { return gPadegReady; }

std::string PadegDeclineFIO(std::string_view name, int caseNumber) {
  if (!gPadegReady || !gGetFIOPadegFSAS) RaiseNotReady();
  // The library reads up to a terminating zero, so the text is cut at the first one; without one,
  // find gives npos and the whole name is kept.
  const std::string text(name.substr(0, name.find('\0')));
  // Leaves 20 bytes for a longer ending: a 30-byte name gets a 50-byte buffer.
  std::vector<char> buffer(text.size() + 20, '\0');
  int length = static_cast<int>(buffer.size());
  const int code = gGetFIOPadegFSAS(text.c_str(), caseNumber, buffer.data(), &length);
  if (code < 0) RaiseResultCode(code);
  // A library that answers a length beyond its buffer is not believed past the buffer.
  if (length < 0) length = 0;
  if (static_cast<std::size_t>(length) > buffer.size()) length = static_cast<int>(buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool PadegIsMale(std::string_view text) {
  if (!gPadegReady || !gGetSex) RaiseNotReady();
  const std::string s(text.substr(0, text.find('\0')));
  const int code = gGetSex(s.c_str());
  // Tested before the general error path, where -1 would raise the message about a bad case.
  if (code == -1) return true;
  if (code < 0) RaiseResultCode(code);
  return code != 0;
}

}  // namespace kr
