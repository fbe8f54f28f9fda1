// Keys, values and linked registries of the engine registry.
//
// A registry object hands out key handles: small numbers that are never reused within the object,
// 0 being the root key of its file. A handle is either a key of the object's own file (its place
// is the key's first key block) or a handle of a linked registry: a sub-key entry carrying the
// link mark names another registry ("reg\" + the path of another registry file), which is opened
// on demand while a path is followed; operations on such a handle are handed over to the linked
// registry. Every operation answers with false or -1 instead of raising; only opening a file that
// is not a sound registry file raises ERegistry. The objects are not thread-safe: the access layer
// (registry.h) serialises every call.
//
// Names and paths holding a zero byte are refused by every operation. A new entry's name (a value
// written, a key made, a link, a rename's new name) has at most kRegMaxNameLength bytes; a longer
// one is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/registry/registry_file.h"

namespace kr {

class TAbstractRegistry;

// The longest name a new entry takes; names handed out in value information keep at most this
// many characters (an older file may hold longer ones).
inline constexpr std::size_t kRegMaxNameLength = 255;

struct TRegValueInfo {
  std::uint32_t Kind = 0;  // as stored: value kind in bits 0-23, link mark in bit 24
  std::string Name;
  std::int32_t Tag = 0;
};

// An enumeration in progress; start from a default-made state.
struct TRegEnumState : TRegValueInfo {
  std::uint32_t Block = 0;
  TAbstractRegistry* Registry = nullptr;
  std::uint32_t Index = 0;
};

struct TRegStatistics {
  std::uint32_t FileSize = 0;
  std::uint32_t UsedBytes = 0;
  std::uint32_t HandleCount = 0;
  std::uint32_t One = 1;
  std::uint32_t FreeBlocks = 0;
  std::uint32_t FreeBytes = 0;
};

// What does not depend on a file: the handle table, the linked registries and the hand-over of
// an operation on a handle to the registry that owns it.
class TAbstractRegistry {
 public:
  // Progress of Check: position out of maximum; clearing `result` makes Check answer false.
  using TProgressEvent = std::function<void(int position, int maximum, bool& result)>;

  TAbstractRegistry(TAbstractRegistry* parent, std::string name);
  virtual ~TAbstractRegistry();
  TAbstractRegistry(const TAbstractRegistry&) = delete;
  TAbstractRegistry& operator=(const TAbstractRegistry&) = delete;

  // The text by which the parent finds it (a linked registry's target path).
  const std::string& Name() const { return Name_; }
  TAbstractRegistry* Parent() const { return Parent_; }
  bool IsOpen() const { return Open_; }
  std::size_t HandleCount() const { return Handles_.size(); }
  std::size_t LinkedCount() const { return Linked_.size(); }

  std::uint32_t GrowStep = kRegDefaultGrowStep;
  TProgressEvent OnProgress;

  // Removes a handle record; handle 0 is never removed.
  virtual bool DropKeyHandle(std::int32_t handle);
  virtual bool Open();
  // Drops every handle and frees the linked registries.
  virtual void Close();
  virtual bool Flush() = 0;
  virtual void NoOperation() = 0;

  // Opens the path below the parent key, making missing keys; -1 on failure.
  std::int32_t CreateKey(std::int32_t parent, std::string_view path);
  // Opens the path below the parent key; a missing key fails with -1. An empty path gives a new
  // handle on the parent key itself.
  std::int32_t OpenKey(std::int32_t parent, std::string_view path);
  bool CloseKey(std::int32_t handle);
  // A sub-key entry with the link mark whose data is the target path. A "reg\" target whose file
  // lies outside the folder of the registry that holds the key (see RegFileFactory) is refused.
  bool CreateLink(std::int32_t handle, std::string_view name, std::string_view targetPath);
  bool ReservedOp1(std::int32_t handle, std::string_view name, std::string_view text,
                   std::int32_t value);
  bool ReservedOp2(std::int32_t handle, std::string_view name, std::string_view text,
                   std::int32_t value);
  bool ReservedOp3(std::int32_t handle, std::string_view name, std::string_view text,
                   std::int32_t value);
  // Renames the first entry of that name; the new name is not looked for.
  bool RenameValue(std::int32_t handle, std::string_view name, std::string_view newName);
  // Deletes an entry; a sub-key with everything below it.
  bool DeleteValue(std::int32_t handle, std::string_view name);
  bool EnumFirst(std::int32_t handle, TRegEnumState& state);
  bool EnumNext(TRegEnumState& state);
  bool SetValueTag(std::int32_t handle, std::string_view name, std::int32_t tag);
  // Writing keeps the kind of an existing value: a write of another kind fails.
  bool WriteInteger(std::int32_t handle, std::string_view name, std::int32_t value);
  bool ReadInteger(std::int32_t handle, std::string_view name, std::int32_t& value);
  bool WriteString(std::int32_t handle, std::string_view name, std::string_view text);
  bool ReadString(std::int32_t handle, std::string_view name, std::string& text);
  bool WriteData(std::int32_t handle, std::string_view name, const void* bytes, std::uint32_t size);
  // Reads into a buffer of `capacity` bytes; a value larger than that fails.
  bool ReadData(std::int32_t handle, std::string_view name, void* buffer, std::uint32_t capacity);
  // The value's byte count, -1 when there is none.
  std::int32_t ValueSize(std::int32_t handle, std::string_view name);
  bool ValueInfo(std::int32_t handle, std::string_view name, TRegValueInfo& info);
  virtual void GetStatistics(TRegStatistics& statistics) = 0;
  virtual bool Check();

 protected:
  // The operations on a key of this registry's own file, by the place of the key.
  virtual std::int32_t LocalOpenKey(std::uint32_t key, std::string_view path, bool create);
  virtual bool LocalWrite(std::uint32_t key, std::string_view name, std::uint32_t kind,
                          const void* bytes, std::uint32_t size);
  virtual bool LocalReadInteger(std::uint32_t key, std::string_view name, std::int32_t& value);
  virtual bool LocalReadString(std::uint32_t key, std::string_view name, std::string& text);
  virtual bool LocalReadData(std::uint32_t key, std::string_view name, void* buffer,
                             std::uint32_t capacity);
  virtual bool LocalRenameValue(std::uint32_t key, std::string_view name, std::string_view newName);
  virtual bool LocalDeleteValue(std::uint32_t key, std::string_view name);
  virtual bool LocalEnumNext(TRegEnumState& state);
  virtual bool LocalSetValueTag(std::uint32_t key, std::string_view name, std::int32_t tag);
  virtual std::int32_t LocalValueSize(std::uint32_t key, std::string_view name);
  virtual bool LocalValueInfo(std::uint32_t key, std::string_view name, TRegValueInfo& info);

  // A new handle number for a key: owner is this registry (place = first key block) or a linked
  // registry (place = its handle number).
  std::int32_t RegisterHandle(TAbstractRegistry* owner, std::uint32_t place);
  // Handle 0 for the root key.
  void RegisterRoot(std::uint32_t place);
  // Drops this registry's handles on the keys whose first blocks are given (deleted keys).
  void DropHandlesOn(const std::vector<std::uint32_t>& places);

  TAbstractRegistry* FindLinked(std::string_view name) const;
  TAbstractRegistry* AddLinked(std::unique_ptr<TAbstractRegistry> registry);
  // Frees a linked registry and every handle of this registry that it owns.
  void FreeLinked(TAbstractRegistry* registry);

  bool Open_ = false;

 private:
  struct THandleRec {
    TAbstractRegistry* Owner = nullptr;
    std::uint32_t Place = 0;
  };

  const THandleRec* FindHandle(std::int32_t handle) const;
  // Runs `foreign` (owner, inner handle) for a handle of a linked registry, `local` (key place)
  // for a key of this registry; `failure` for an unknown handle.
  template <class R, class Foreign, class Local>
  R HandOver(std::int32_t handle, R failure, Foreign foreign, Local local);
  // This registry or one linked below it, when it is still alive.
  bool Holds(const TAbstractRegistry* registry) const;

  std::string Name_;
  TAbstractRegistry* Parent_ = nullptr;
  std::map<std::int32_t, THandleRec> Handles_;
  std::vector<std::unique_ptr<TAbstractRegistry>> Linked_;
  std::int32_t NextHandle_ = 0;
};

// The registry over one file.
class TRegistry : public TAbstractRegistry {
 public:
  TRegistry(TAbstractRegistry* parent, std::string name);
  ~TRegistry() override;

  std::string FileName;

  // Opens FileName (false when already open) and registers handle 0 for the root key. Raises
  // ERegistry when the file cannot be opened or is not a sound registry file.
  bool Open() override;
  void Close() override;
  bool Flush() override;
  void NoOperation() override {}
  void GetStatistics(TRegStatistics& statistics) override;
  // The heap check, with progress 500 * offset / heap size out of 1000.
  bool Check() override;

  TRegistryFile& File() { return File_; }

 protected:
  std::int32_t LocalOpenKey(std::uint32_t key, std::string_view path, bool create) override;
  bool LocalWrite(std::uint32_t key, std::string_view name, std::uint32_t kind, const void* bytes,
                  std::uint32_t size) override;
  bool LocalReadInteger(std::uint32_t key, std::string_view name, std::int32_t& value) override;
  bool LocalReadString(std::uint32_t key, std::string_view name, std::string& text) override;
  bool LocalReadData(std::uint32_t key, std::string_view name, void* buffer,
                     std::uint32_t capacity) override;
  bool LocalRenameValue(std::uint32_t key, std::string_view name,
                        std::string_view newName) override;
  bool LocalDeleteValue(std::uint32_t key, std::string_view name) override;
  bool LocalEnumNext(TRegEnumState& state) override;
  bool LocalSetValueTag(std::uint32_t key, std::string_view name, std::int32_t tag) override;
  std::int32_t LocalValueSize(std::uint32_t key, std::string_view name) override;
  bool LocalValueInfo(std::uint32_t key, std::string_view name, TRegValueInfo& info) override;

 private:
  // The bytes of a value's data block, when it lies in the heap.
  const std::uint8_t* ValueBytes(std::uint32_t data, std::uint32_t& size) const;
  // Removes one entry and frees its data, noting link targets and freed keys.
  bool RemoveOne(TEntryPlace place, std::vector<std::string>& links,
                 std::vector<std::uint32_t>& freedKeys);

  TRegistryFile File_;
};

// Makes the registry that a link target names, or nothing.
using TRegistryFactory = std::function<std::unique_ptr<TAbstractRegistry>(
    TAbstractRegistry* parent, std::string_view targetPath)>;

// Appends a factory; RegFileFactory is registered from the start.
void RegisterRegistryFactory(TRegistryFactory factory);
// Asks the factories in registration order; the first object made.
std::unique_ptr<TAbstractRegistry> MakeRegistryForPath(TAbstractRegistry* parent,
                                                       std::string_view targetPath);
// "reg\" + a file path: a TRegistry on that file, opened, with the parent's growth step; nothing
// for another target or a file that does not open. The file must lie in the folder of the parent
// registry's file (the base folder when the parent has none), where a relative path resolves;
// a path that leaves that folder, directly or through a link, or a link to nothing, gives nothing
// and no file is made.
std::unique_ptr<TAbstractRegistry> RegFileFactory(TAbstractRegistry* parent,
                                                  std::string_view targetPath);

}  // namespace kr
