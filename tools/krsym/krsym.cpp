// The symbol library: names a code address of the running process from the modules' symbol
// tables and debug information (libdw of elfutils), so that static functions, which no module
// exports, are named too, and with debug information the source file and line.
//
// Exported C entry (the engine binds it by name with dlsym):
//   void DS_GetInfoByAddr(const void* address, char* buffer, int size)
//        writes a zero-terminated description of the address into buffer (at most size bytes,
//        cut when longer). The caller passes the address to describe as it is: for a return
//        address it passes the address minus 1, so that it lies inside the call.
//
// Text: "function+0xOFFSET (module) file:line", with the C++ name demangled and the module and
// the source file named without their folders. Without line information the text ends after
// "(module)"; without a symbol around the address it is "module+0xOFFSET file:line" (the offset
// from the module's start); in no module at all it is "$ADDRESS" (16 hex digits).
//
// One libdw session serves the process: opened at the first call, it reports the modules mapped
// then and reports them again when an address lies in none of them (a library loaded later).
// libdw is not safe for threads, so calls take turns.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#define KRSYM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* BaseName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

class TSymbols {
 public:
  TSymbols() = default;
  ~TSymbols() {
    if (dwfl_ != nullptr) dwfl_end(dwfl_);
  }
  TSymbols(const TSymbols&) = delete;
  TSymbols& operator=(const TSymbols&) = delete;

  void Describe(const void* address, char* buffer, std::size_t size) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto at = static_cast<Dwarf_Addr>(reinterpret_cast<std::uintptr_t>(address));
    Dwfl_Module* module = FindModule(at);
    if (module == nullptr) {
      std::snprintf(buffer, size, "$%016llX", static_cast<unsigned long long>(at));
      return;
    }
    Dwarf_Addr start = 0;
    const char* moduleName =
        dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    char place[160] = "";
    if (Dwfl_Line* line = dwfl_module_getsrc(module, at)) {
      int lineNo = 0;
      const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr);
      if (file != nullptr && lineNo > 0) {
        std::snprintf(place, sizeof place, " %s:%d", BaseName(file), lineNo);
      }
    }
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* name =
        dwfl_module_addrinfo(module, at, &offset, &symbol, nullptr, nullptr, nullptr);
    if (name != nullptr) {
      int status = -1;
      std::unique_ptr<char, void (*)(void*)> demangled(
          abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
      const char* shown = status == 0 && demangled ? demangled.get() : name;
      std::snprintf(buffer, size, "%s+0x%llx (%s)%s", shown,
                    static_cast<unsigned long long>(offset), BaseName(moduleName), place);
    } else {
      std::snprintf(buffer, size, "%s+0x%llx%s", BaseName(moduleName),
                    static_cast<unsigned long long>(at - start), place);
    }
  }

 private:
  // The module holding the address; the modules are reported again once when none holds it, or
  // when the one found is not the file the loader says the address lies in: a module's range
  // spans the holes between its segments, and a library loaded later may sit in such a hole.
  Dwfl_Module* FindModule(Dwarf_Addr at) {
    if (dwfl_ == nullptr) {
      dwfl_ = dwfl_begin(&kCallbacks);
      if (dwfl_ == nullptr) return nullptr;
      Report();
    }
    Dwfl_Module* module = dwfl_addrmodule(dwfl_, at);
    if (module == nullptr || !LoaderAgrees(module, at)) {
      Report();
      module = dwfl_addrmodule(dwfl_, at);
    }
    return module;
  }

  // False when the loader places the address in a file of another name than the module's.
  static bool LoaderAgrees(Dwfl_Module* module, Dwarf_Addr at) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(at), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
      return true;
    const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return name == nullptr || std::strcmp(BaseName(name), BaseName(info.dli_fname)) == 0;
  }

  // Reports the modules mapped now: modules reported before and still mapped keep what libdw has
  // read of them; modules no longer mapped are dropped.
  void Report() {
    dwfl_report_begin(dwfl_);
    dwfl_linux_proc_report(dwfl_, ::getpid());
    dwfl_report_end(dwfl_, nullptr, nullptr);
  }

  static inline const Dwfl_Callbacks kCallbacks = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = nullptr,
  };

  std::mutex lock_;
  Dwfl* dwfl_ = nullptr;
};

TSymbols& Symbols() {
  static TSymbols symbols;
  return symbols;
}

}  // namespace

KRSYM_EXPORT void DS_GetInfoByAddr(const void* address, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = '\0';
  Symbols().Describe(address, buffer, static_cast<std::size_t>(size));
}
