// The process's engine registry and the only way into it.
//
// The process has one registry, opened at start-up on "kr.krr" in the current directory. The
// flat RegInt* operations each take the registry lock for their whole run, fail quietly (false,
// -1 or nothing) while no registry is open, and call one registry operation. TKRRegistry holds one
// key and turns failures into ERegistry. A TKRRegistry must not be shared between threads that
// enumerate with it; everything else may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "foundation/registry/registry_keys.h"

namespace kr {

// The engine registry's file name, in the current directory.
inline constexpr std::string_view kRegistryFileName = "kr.krr";

// Opens the process's registry on the file (growth step 0: 10240 bytes). False while a registry
// is open (that one stays as it is). A file that cannot be opened or is not a sound registry file
// raises ERegistry, and no registry is open afterwards.
bool OpenRegistryFile(std::string_view fileName, std::uint32_t growStep);
// Closes the registry (module end; tests reopen afterwards).
void CloseRegistryFile();
bool IsRegistryOpen();

std::int32_t RegIntCreateKey(std::int32_t parent, std::string_view path);
std::int32_t RegIntOpenKey(std::int32_t parent, std::string_view path);
bool RegIntCloseKey(std::int32_t handle);
bool RegIntDeleteValue(std::int32_t handle, std::string_view name);
// False when no state is given.
bool RegIntEnumFirst(std::int32_t handle, TRegEnumState* state);
bool RegIntEnumNext(TRegEnumState* state);
// Writes `size` bytes of the cell's image as a cell value.
bool RegIntWriteCell(std::int32_t handle, std::string_view name, const void* cell,
                     std::uint32_t size);
bool RegIntReadInteger(std::int32_t handle, std::string_view name, std::int32_t& value);
// Copies the text and a terminating zero into the buffer; false, the buffer untouched, when they
// do not fit in bufferSize bytes.
bool RegIntReadString(std::int32_t handle, std::string_view name, char* buffer,
                      std::size_t bufferSize);
// Copies the value's bytes into the buffer; false when they do not fit in bufferSize bytes.
bool RegIntReadCell(std::int32_t handle, std::string_view name, void* buffer,
                    std::size_t bufferSize);
std::int32_t RegIntCellSize(std::int32_t handle, std::string_view name);
bool RegIntValueInfo(std::int32_t handle, std::string_view name, TRegValueInfo& info);
// A value (not a sub-key) of that name exists.
bool RegIntIsValue(std::int32_t handle, std::string_view name);
// Writes the cell (its size taken from its header) under the last name of the path, into the key
// of the path before it (made when missing).
bool RegIntWriteCellAt(std::string_view fullPath, PConstCell cell);
// The cell under the full path, owned by the caller; nothing when the key is missing. A missing
// value raises "Sz < 0", a failed read "not Registry.ReadBuf", bytes that are not a cell the
// cell's own error.
PCell RegIntReadCellAt(std::string_view fullPath);

// The text before the last "\" (empty when there is none) / after it (the whole text when none).
std::string RegIntKeyParentPath(std::string_view path);
std::string RegIntKeyLastName(std::string_view path);

// One key of the engine registry.
class TKRRegistry {
 public:
  // Opens the key below the parent key (0: the root), making missing keys; raises ERegistry
  // "Не удалось создать ключ".
  explicit TKRRegistry(std::string_view path, std::int32_t parent = 0);
  ~TKRRegistry();
  TKRRegistry(const TKRRegistry&) = delete;
  TKRRegistry& operator=(const TKRRegistry&) = delete;

  std::int32_t KeyHandle() const { return KeyHandle_; }
  // Closes the held key (unless it is the same handle) and holds the new one.
  void SetKeyHandle(std::int32_t handle);

  std::int32_t ReadInteger(std::string_view name);
  // Empty for a missing or empty value.
  std::string ReadString(std::string_view name);
  // A new cell owned by the caller.
  PCell ReadCell(std::string_view name);
  void WriteCell(std::string_view name, PConstCell cell);

  // The next NextEntry starts again from the first entry.
  void FreeEnumState();
  // Steps to the next entry and takes over its kind, link mark and name; after a false step
  // they still describe the last entry.
  bool NextEntry();
  std::uint8_t CurrentKind() const { return CurrentKind_; }
  bool CurrentIsLink() const { return CurrentIsLink_; }
  const std::string& CurrentName() const { return CurrentName_; }

  bool ValueExists(std::string_view name);
  // 1 cell, 2 string, 3 integer or 4 key; raises for a missing name or another kind word.
  int ValueKind(std::string_view name);
  void DeleteValue(std::string_view name);

 private:
  std::int32_t KeyHandle_ = -1;
  std::uint8_t CurrentKind_ = 0;
  bool CurrentIsLink_ = false;
  std::string CurrentName_;
  std::unique_ptr<TRegEnumState> EnumState_;
};

}  // namespace kr
