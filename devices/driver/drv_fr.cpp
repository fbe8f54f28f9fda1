/*
 * Supplies the control behind TDrvFR, either over a shared library loaded at run time or as a
 * control that has no driver. CreateDrvFR loads the library, has it make a driver and checks that
 * the needed entry points were found; a failure at any of these steps gives the driverless
 * control, not an error. The library control then owns both the handle and the driver, and passes
 * slots and dispatch ids to them unchanged. A failed method shows in its result code, while a
 * failed property access in the library control raises.
 */
#include "devices/driver/drv_fr.h"

#include <dlfcn.h>

#include <vector>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

const char* const kNoDriverText = "Драйвер фискального регистратора не установлен (нет libfrdrv.so)";

namespace {

// A text read from the driver is not believed past this length.
constexpr int kMaxDriverText = 1 << 20;

[[noreturn]] void RaiseProperty(int dispId) {
  RaiseErrorFmt("Свойство %d драйвера фискального регистратора недоступно", {dispId});
}

// The control without a driver: every method fails and says why.
class TAbsentDrvFR : public TDrvFR {
 public:
  std::int32_t Invoke(int) override { return frdrv::kNoDriver; }
  std::int64_t GetInteger(int) override { return 0; }
  // Writes are dropped without raising, so a caller can set its arguments as usual and meets the
  // failure at the method call, as kNoDriver.
  void SetInteger(int, std::int64_t) override {}
  double GetFloat(int) override { return 0; }
  void SetFloat(int, double) override {}
  std::string GetText(int dispId) override {
    return dispId == frdrv::kResultText ? std::string(kNoDriverText) : std::string();
  }
  void SetText(int, std::string_view) override {}
};

// The control over the driver library.
class TLibraryDrvFR : public TDrvFR {
 public:
  // Takes the library handle and the driver made by it.
  TLibraryDrvFR(void* library, KrFrDriver* driver) : FLibrary(library), FDriver(driver) {
    // dlsym gives null for a name the library lacks. The constructor does not fail on that;
    // CreateDrvFR asks Complete before handing the control out.
    FFree = Entry<KrFrDriverFree>(frdrv::kEntryFree);
    FCall = Entry<KrFrDriverCall>(frdrv::kEntryCall);
    FGetInt = Entry<KrFrDriverGetInt>(frdrv::kEntryGetInt);
    FSetInt = Entry<KrFrDriverSetInt>(frdrv::kEntrySetInt);
    FGetFloat = Entry<KrFrDriverGetFloat>(frdrv::kEntryGetFloat);
    FSetFloat = Entry<KrFrDriverSetFloat>(frdrv::kEntrySetFloat);
    FGetText = Entry<KrFrDriverGetText>(frdrv::kEntryGetText);
    FSetText = Entry<KrFrDriverSetText>(frdrv::kEntrySetText);
  }
  ~TLibraryDrvFR() override {
    // The driver goes before the library is closed, because the code of FFree lies in that
    // library. FFree is null here if the library has no such entry.
    if (FFree) FFree(FDriver);
    ::dlclose(FLibrary);
  }
  // A copy would free the driver and close the handle a second time.
  TLibraryDrvFR(const TLibraryDrvFR&) = delete;
  TLibraryDrvFR& operator=(const TLibraryDrvFR&) = delete;

  // Must hold before any method or property is used, since those call through the pointers without
  // checking them.
  bool Complete() const {
    return FFree && FCall && FGetInt && FSetInt && FGetFloat && FSetFloat && FGetText && FSetText;
  }

  std::int32_t Invoke(int slot) override { return FCall(FDriver, slot); }
  std::int64_t GetInteger(int dispId) override {
    std::int64_t value = 0;
    if (FGetInt(FDriver, dispId, &value) != 0) RaiseProperty(dispId);
    return value;
  }
  void SetInteger(int dispId, std::int64_t value) override {
    if (FSetInt(FDriver, dispId, value) != 0) RaiseProperty(dispId);
  }
  double GetFloat(int dispId) override {
    double value = 0;
    if (FGetFloat(FDriver, dispId, &value) != 0) RaiseProperty(dispId);
    return value;
  }
  void SetFloat(int dispId, double value) override {
    if (FSetFloat(FDriver, dispId, value) != 0) RaiseProperty(dispId);
  }
  // A reported length above the buffer's size is taken as the size needed, and the text is asked
  // for again. With a length of 600 the first pass has 256 bytes, grows the buffer to 600, and the
  // second pass returns the text. A text that has grown between the two calls just costs another
  // pass.
  std::string GetText(int dispId) override {
    std::vector<char> buffer(256);
    for (;;) {
      int length = 0;
      // The length is checked before it is used as a size: a negative one would turn into a huge
      // unsigned number, and the upper bound limits what resize may allocate.
      if (FGetText(FDriver, dispId, buffer.data(), static_cast<int>(buffer.size()), &length) != 0 ||
          length < 0 || length > kMaxDriverText) {
        RaiseProperty(dispId);
      }
      if (static_cast<std::size_t>(length) <= buffer.size()) {
        // Built from the reported length, so zero bytes inside the text are kept and no terminator
        // is needed.
        return std::string(buffer.data(), static_cast<std::size_t>(length));
      }
      buffer.resize(static_cast<std::size_t>(length));
    }
  }
  void SetText(int dispId, std::string_view value) override {
    // The size is tested first, which keeps the cast to int below exact. The length travels with
    // the pointer because a string_view need not end in a zero byte.
    if (value.size() > static_cast<std::size_t>(kMaxDriverText) ||
        FSetText(FDriver, dispId, value.data(), static_cast<int>(value.size())) != 0) {
      RaiseProperty(dispId);
    }
  }

 private:
  template <class F>
  F Entry(const char* name) const {
    return reinterpret_cast<F>(::dlsym(FLibrary, name));
  }

  void* FLibrary;
  KrFrDriver* FDriver;
  KrFrDriverFree FFree = nullptr;
  KrFrDriverCall FCall = nullptr;
  KrFrDriverGetInt FGetInt = nullptr;
  KrFrDriverSetInt FSetInt = nullptr;
  KrFrDriverGetFloat FGetFloat = nullptr;
  KrFrDriverSetFloat FSetFloat = nullptr;
  KrFrDriverGetText FGetText = nullptr;
  KrFrDriverSetText FSetText = nullptr;
};

}  // namespace

std::unique_ptr<TDrvFR> CreateDrvFR(std::string_view libraryPath) {
  const std::string path = libraryPath.empty() ? ProgramLibraryPath(frdrv::kLibraryName)
                                               : std::string(libraryPath);
  // RTLD_NOW makes a library with unresolved functions fail here, where the driverless control can
  // still be chosen, and not at a later call. RTLD_LOCAL keeps its symbols out of the lookup for
  // libraries loaded afterwards.
  void* library = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::make_unique<TAbsentDrvFR>();
  const auto create = reinterpret_cast<KrFrDriverCreate>(::dlsym(library, frdrv::kEntryCreate));
  KrFrDriver* driver = create ? create() : nullptr;
  if (!driver) {
    ::dlclose(library);
    return std::make_unique<TAbsentDrvFR>();
  }
  auto control = std::make_unique<TLibraryDrvFR>(library, driver);
  // No dlclose here, unlike the branch above: the control already owns the handle, and its
  // destructor closes it on this return.
  if (!control->Complete()) return std::make_unique<TAbsentDrvFR>();
  return control;
}

}  // namespace kr
