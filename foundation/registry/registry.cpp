/*
 * Puts the process's single TRegistry behind one lock and offers it as flat functions and as the
 * key object TKRRegistry. Each flat operation on keys and values goes through Locked, which
 * answers with the given failure value when no registry exists. TKRRegistry keeps a handle and
 * calls the flat functions, turning their failures into exceptions. A method of it that makes two
 * calls, such as a size query followed by a read, takes the lock twice, and other threads may run
 * in between. OpenRegistryFile must succeed before the rest can do anything.
 */
#include "foundation/registry/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/sync.h"

namespace kr {

namespace {

// The registry object and its lock; the object goes first at module end, the lock after it.
struct TRegistryModule {
  plat::TCriticalSection Lock;
  std::unique_ptr<TRegistry> Registry;
  // The registry is destroyed in the body, while the Lock member still exists.
  ~TRegistryModule() { Registry.reset(); }
};

TRegistryModule& Module() {
  // Built at the first call, so code that runs during static initialisation elsewhere can already
  // use it.
  static TRegistryModule module;
  return module;
}

// Runs `op` on the open registry under the lock; `failure` when none is open.
template <class R, class Op>
R Locked(R failure, Op op) {
  // The type of `failure` fixes the result type, which is why callers write std::int32_t{-1}. `op`
  // gets the TRegistry itself and calls its methods directly, so a sequence of several steps runs
  // under one hold of the lock.
  TRegistryModule& m = Module();
  plat::TCriticalSectionGuard guard(m.Lock);
  if (!m.Registry) return failure;
  return op(*m.Registry);
}

// Closes a key handle on every way out.
class TKeyCloser {
 public:
  // Holds a reference to the registry, so it must live inside a Locked operation, where the object
  // cannot be closed by another thread.
  TKeyCloser(TRegistry& registry, std::int32_t handle) : Registry_(registry), Handle_(handle) {}
  ~TKeyCloser() { Registry_.CloseKey(Handle_); }
  TKeyCloser(const TKeyCloser&) = delete;
  TKeyCloser& operator=(const TKeyCloser&) = delete;

 private:
  TRegistry& Registry_;
  std::int32_t Handle_;
};

}  // namespace

bool OpenRegistryFile(std::string_view fileName, std::uint32_t growStep) {
  TRegistryModule& m = Module();
  plat::TCriticalSectionGuard guard(m.Lock);
  if (m.Registry && m.Registry->IsOpen()) return false;
  if (!m.Registry) m.Registry = std::make_unique<TRegistry>(nullptr, std::string());
  // The step and the name are set before Open, which takes no arguments.
  m.Registry->GrowStep = growStep != 0 ? growStep : kRegDefaultGrowStep;
  m.Registry->FileName = std::string(fileName);
  try {
    if (m.Registry->Open()) return true;
  } catch (...) {
    // Both ways of failing drop the object, so that Locked finds none and later calls fail
    // quietly.
    m.Registry.reset();
    throw;
  }
  m.Registry.reset();
  return false;
}

void CloseRegistryFile() {
  TRegistryModule& m = Module();
  plat::TCriticalSectionGuard guard(m.Lock);
  // A TKRRegistry may outlive this: its calls then get the failure values, and its destructor's
  // RegIntCloseKey just returns false.
  m.Registry.reset();
}

bool IsRegistryOpen() {
  return Locked(false, [](TRegistry& r) { return r.IsOpen(); });
}

std::int32_t RegIntCreateKey(std::int32_t parent, std::string_view path) {
  return Locked(std::int32_t{-1}, [&](TRegistry& r) { return r.CreateKey(parent, path); });
}

std::int32_t RegIntOpenKey(std::int32_t parent, std::string_view path) {
  return Locked(std::int32_t{-1}, [&](TRegistry& r) { return r.OpenKey(parent, path); });
}

bool RegIntCloseKey(std::int32_t handle) {
  return Locked(false, [&](TRegistry& r) { return r.CloseKey(handle); });
}

bool RegIntDeleteValue(std::int32_t handle, std::string_view name) {
  return Locked(false, [&](TRegistry& r) { return r.DeleteValue(handle, name); });
}

bool RegIntEnumFirst(std::int32_t handle, TRegEnumState* state) {
  return Locked(false,
                [&](TRegistry& r) { return state != nullptr && r.EnumFirst(handle, *state); });
}

bool RegIntEnumNext(TRegEnumState* state) {
  return Locked(false, [&](TRegistry& r) { return state != nullptr && r.EnumNext(*state); });
}

bool RegIntWriteCell(std::int32_t handle, std::string_view name, const void* cell,
                     std::uint32_t size) {
  // A null pointer with size 0 is let through and writes an empty value.
  if (cell == nullptr && size > 0) return false;
  return Locked(false, [&](TRegistry& r) { return r.WriteData(handle, name, cell, size); });
}

bool RegIntReadInteger(std::int32_t handle, std::string_view name, std::int32_t& value) {
  return Locked(false, [&](TRegistry& r) { return r.ReadInteger(handle, name, value); });
}

bool RegIntReadString(std::int32_t handle, std::string_view name, char* buffer,
                      std::size_t bufferSize) {
  return Locked(false, [&](TRegistry& r) {
    std::string text;
    // The comparison is >= because the terminating zero needs a byte too: a text of 5 characters
    // needs a buffer of at least 6. The tests run before the copy, so a refusal leaves the buffer
    // as it was.
    if (buffer == nullptr || !r.ReadString(handle, name, text) || text.size() >= bufferSize) {
      return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
  });
}

bool RegIntReadCell(std::int32_t handle, std::string_view name, void* buffer,
                    std::size_t bufferSize) {
  // Clamped rather than cast: a size of 2^32 would otherwise narrow to a capacity of 0.
  const auto capacity = static_cast<std::uint32_t>(std::min<std::size_t>(bufferSize, UINT32_MAX));
  return Locked(false, [&](TRegistry& r) { return r.ReadData(handle, name, buffer, capacity); });
}

std::int32_t RegIntCellSize(std::int32_t handle, std::string_view name) {
  return Locked(std::int32_t{-1}, [&](TRegistry& r) { return r.ValueSize(handle, name); });
}

bool RegIntValueInfo(std::int32_t handle, std::string_view name, TRegValueInfo& info) {
  return Locked(false, [&](TRegistry& r) { return r.ValueInfo(handle, name, info); });
}

bool RegIntIsValue(std::int32_t handle, std::string_view name) {
  return Locked(false, [&](TRegistry& r) {
    TRegValueInfo info;
    // A sub-key can be found under the name as well, so its kind is ruled out.
    return r.ValueInfo(handle, name, info) && info.Kind != kRegKindKey;
  });
}

std::string RegIntKeyParentPath(std::string_view path) {
  // "A\B\C" splits into the parent "A\B" here and the name "C" in RegIntKeyLastName. A plain "C"
  // has an empty parent path.
  const std::size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string RegIntKeyLastName(std::string_view path) {
  const std::size_t cut = path.rfind('\\');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool RegIntWriteCellAt(std::string_view fullPath, PConstCell cell) {
  // Tested before CellSize reads the cell's header.
  if (cell == nullptr) return false;
  return Locked(false, [&](TRegistry& r) {
    const std::int32_t key = r.CreateKey(0, RegIntKeyParentPath(fullPath));
    if (key < 0) return false;
    // Declared after the handle is known to be valid. The key is closed once WriteData has given
    // its result and before the lock is released.
    TKeyCloser closer(r, key);
    return r.WriteData(key, RegIntKeyLastName(fullPath), cell, CellSize(cell));
  });
}

PCell RegIntReadCellAt(std::string_view fullPath) {
  return Locked(PCell{nullptr}, [&](TRegistry& r) -> PCell {
    const std::int32_t key = r.OpenKey(0, RegIntKeyParentPath(fullPath));
    if (key < 0) return nullptr;
    TKeyCloser closer(r, key);
    const std::string name = RegIntKeyLastName(fullPath);
    const std::int32_t size = r.ValueSize(key, name);
    // The key exists but the value does not. The closer still closes the key when this raises.
    if (size < 0) RaiseError("Sz < 0");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!r.ReadData(key, name, bytes.data(), static_cast<std::uint32_t>(size))) {
      RaiseError("not Registry.ReadBuf");
    }
    // The caller takes the bytes for a cell; bytes that are not one are refused here.
    return ReadCellFromBytes(bytes.data(), bytes.size());
  });
}

// --- TKRRegistry -----------------------------------------------------------------------------

TKRRegistry::TKRRegistry(std::string_view path, std::int32_t parent) {
  KeyHandle_ = RegIntCreateKey(parent, path);
  // The destructor does not run after a throw here, and a negative handle leaves nothing to close.
  if (KeyHandle_ < 0) throw ERegistry("Не удалось создать ключ");
}

TKRRegistry::~TKRRegistry() {
  EnumState_.reset();
  RegIntCloseKey(KeyHandle_);
}

void TKRRegistry::SetKeyHandle(std::int32_t handle) {
  // Closing first would leave the object with a dead handle when both are the same. The new handle
  // is owned from here on and closed by the destructor.
  if (handle == KeyHandle_) return;
  RegIntCloseKey(KeyHandle_);
  KeyHandle_ = handle;
}

std::int32_t TKRRegistry::ReadInteger(std::string_view name) {
  std::int32_t value = 0;
  if (!RegIntReadInteger(KeyHandle_, name, value)) {
    throw ERegistry("Не удалось прочесть целое число");
  }
  return value;
}

std::string TKRRegistry::ReadString(std::string_view name) {
  const std::int32_t size = RegIntCellSize(KeyHandle_, name);
  if (size <= 0) return {};
  // One byte more than the stored size leaves room for the terminating zero: a size of 5 gives a
  // buffer of 6.
  std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
  if (!RegIntReadString(KeyHandle_, name, buffer.data(), buffer.size())) {
    throw ERegistry("Не удалось прочесть строку");
  }
  // Cuts the zero padding; a text with a zero inside ends there.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

PCell TKRRegistry::ReadCell(std::string_view name) {
  const std::int32_t size = RegIntCellSize(KeyHandle_, name);
  // Covers a missing value or closed registry (-1) and an empty value (0), since no cell has zero
  // bytes.
  if (size <= 0) throw ERegistry("Не удалось получить размер ячейки");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!RegIntReadCell(KeyHandle_, name, bytes.data(), bytes.size())) {
    throw ERegistry("Не удалось прочесть ячейку");
  }
  return ReadCellFromBytes(bytes.data(), bytes.size());
}

void TKRRegistry::WriteCell(std::string_view name, PConstCell cell) {
  if (!RegIntWriteCell(KeyHandle_, name, cell, CellSize(cell))) {
    throw ERegistry("Не удалось записать ячейку");
  }
}

void TKRRegistry::FreeEnumState() { EnumState_.reset(); }

bool TKRRegistry::NextEntry() {
  bool found;
  // The state's existence tells a first step from a later one. It is kept after the last entry, so
  // only FreeEnumState starts the enumeration again.
  if (!EnumState_) {
    EnumState_ = std::make_unique<TRegEnumState>();
    found = RegIntEnumFirst(KeyHandle_, EnumState_.get());
  } else {
    found = RegIntEnumNext(EnumState_.get());
  }
  // The kind is taken from the low byte and the link mark is tested separately on the whole word.
  CurrentKind_ = static_cast<std::uint8_t>(EnumState_->Kind & 0xFF);
  CurrentIsLink_ = (EnumState_->Kind & kRegLinkMark) != 0;
  CurrentName_ = EnumState_->Name;
  return found;
}

bool TKRRegistry::ValueExists(std::string_view name) { return RegIntIsValue(KeyHandle_, name); }

int TKRRegistry::ValueKind(std::string_view name) {
  TRegValueInfo info;
  if (!RegIntValueInfo(KeyHandle_, name, info)) {
    RaiseError("Не удалось получить информацию о значении");
  }
  // The kind word is passed on only when it equals one of the four known kinds.
  switch (info.Kind) {
    case kRegKindCell:
    case kRegKindString:
    case kRegKindInteger:
    case kRegKindKey:
      return static_cast<int>(info.Kind);
    default:
      RaiseError("Неизвестный тип значения");
  }
}

void TKRRegistry::DeleteValue(std::string_view name) {
  if (!RegIntDeleteValue(KeyHandle_, name)) throw ERegistry("Ошибка удаления");
}

}  // namespace kr
