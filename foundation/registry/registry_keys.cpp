/*
 * Turns key paths into numbered handles and reads, writes, renames, deletes and enumerates the
 * entries behind them in the mapped heap. A handle record holds an owner and a place: for a key of
 * this registry the place is its first key block, for a key behind a link it is the handle inside
 * the linked registry. Each public handle operation looks up the record and then either passes the
 * call to that owner or runs the matching local method, which the file registry overrides.
 * Following a link reuses a linked registry or has the factories make one. Handles work only
 * between Open and Close.
 */
#include "foundation/registry/registry_keys.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "foundation/base/byte_coding.h"
#include "foundation/files/engine_paths.h"
#include "platform/paths.h"

namespace kr {

namespace {

// Names and paths hold no zero byte: a caller's text that does is refused, never cut short to
// name another entry.
bool HasZero(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A name a new entry may take: no zero byte, at most kRegMaxNameLength bytes.
bool SoundNewName(std::string_view name) {
  // The length limit is asked of new names only. Lookups test for a zero byte alone, so an entry
  // with a longer name can still be found, renamed or deleted.
  return !HasZero(name) && name.size() <= kRegMaxNameLength;
}

// Every key name of a path that CreateKey may make is a sound new name.
bool SoundNewPath(std::string_view path) {
  if (HasZero(path)) return false;
  // One leading backslash is dropped, as LocalOpenKey does, so both split the path into the same
  // names.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty()) {
    const std::size_t cut = path.find('\\');
    // With no further backslash, cut is npos and substr gives the whole rest, so the last name is
    // measured too.
    if (path.substr(0, cut).size() > kRegMaxNameLength) return false;
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return true;
}

// The backslash belongs to the prefix, so a target such as "regs\x" is not taken for a file link.
// RegFileFactory draws the same line by comparing the text before the first backslash with "reg".
constexpr std::string_view kRegFileLinkPrefix = "reg\\";

// The file a "reg\" link target of the registry names (see RegFileFactory); empty when the target
// leaves the registry's folder or is no file path.
std::string LinkedRegistryFile(const TAbstractRegistry* parent, std::string_view rest) {
  // The linked file lies in the folder of the registry that links to it (the base folder for a
  // registry without a file): a relative path resolves there, and a path that leaves that folder,
  // directly or through a link, is refused.
  const auto* owner = dynamic_cast<const TRegistry*>(parent);
  // A null parent, a parent of another class and a registry with an empty FileName all end up with
  // the base folder, because dynamic_cast gives null for the first two.
  const std::string folder = owner != nullptr && !owner->FileName.empty()
                                 ? ExtractFileDir(MakeAbsolutePath(owner->FileName))
                                 : BaseFolder();
  try {
    return plat::ConfinePath(folder,
                             IsRelativePath(rest) ? JoinPath(folder, rest) : std::string(rest));
  } catch (const plat::Exception&) {
    // An empty text stands for refusal: CreateLink then fails and RegFileFactory makes nothing.
    return std::string();
  }
}

// An upper bound for the key blocks a heap can contain, used to end walks that would otherwise go
// round in a ring. Each block takes 272 + 8 = 280 bytes, so the 10228-byte heap of a 10240-byte
// file gives 36 + 1 = 37.
std::uint64_t KeyChainLimit(const TMemMgr& heap) {
  return heap.HeapSize() / (kKeyBlockSize + kBlockHeaderSize) + 1;
}

}  // namespace

// --- TAbstractRegistry -----------------------------------------------------------------------

TAbstractRegistry::TAbstractRegistry(TAbstractRegistry* parent, std::string name)
    : Name_(std::move(name)), Parent_(parent) {}

TAbstractRegistry::~TAbstractRegistry() = default;

// Handle 0 is the root and cannot be dropped by a caller; it goes away with Close.
bool TAbstractRegistry::DropKeyHandle(std::int32_t handle) {
  if (handle == 0) return false;
  return Handles_.erase(handle) > 0;
}

// Sets the state only. A registry with keys of its own must also call RegisterRoot, otherwise
// handle 0 is unknown and every path fails.
bool TAbstractRegistry::Open() {
  Open_ = true;
  return true;
}

// The handle records point at linked registries by raw pointer, so they are cleared before the
// registries are destroyed. NextHandle_ is left alone, which keeps numbers given out before the
// Close from being given to other keys after a new Open.
void TAbstractRegistry::Close() {
  Handles_.clear();
  Linked_.clear();
  Open_ = false;
}

const TAbstractRegistry::THandleRec* TAbstractRegistry::FindHandle(std::int32_t handle) const {
  const auto it = Handles_.find(handle);
  return it == Handles_.end() ? nullptr : &it->second;
}

// Every call gives a new number, even for a key that already has a handle, so each open is closed
// on its own.
std::int32_t TAbstractRegistry::RegisterHandle(TAbstractRegistry* owner, std::uint32_t place) {
  const std::int32_t handle = NextHandle_++;
  Handles_[handle] = {owner, place};
  return handle;
}

// The root has a fixed number so that a caller, or a registry that links here, can start from
// handle 0 without opening anything. The counter is raised to at least 1 so that RegisterHandle
// cannot overwrite it.
void TAbstractRegistry::RegisterRoot(std::uint32_t place) {
  Handles_[0] = {this, place};
  NextHandle_ = std::max(NextHandle_, 1);
}

// Takes first key blocks of this registry. Records of linked registries are skipped because their
// place is an inner handle number, which may equal a block offset by chance: inner handle 300 has
// nothing to do with a key block at offset 300.
void TAbstractRegistry::DropHandlesOn(const std::vector<std::uint32_t>& places) {
  if (places.empty()) return;
  for (auto it = Handles_.begin(); it != Handles_.end();) {
    if (it->first != 0 && it->second.Owner == this &&
        std::find(places.begin(), places.end(), it->second.Place) != places.end()) {
      it = Handles_.erase(it);
    } else {
      ++it;
    }
  }
}

// The name is compared as exact text, so two spellings of one target count as two registries.
TAbstractRegistry* TAbstractRegistry::FindLinked(std::string_view name) const {
  for (const auto& r : Linked_) {
    if (r->Name() == name) return r.get();
  }
  return nullptr;
}

TAbstractRegistry* TAbstractRegistry::AddLinked(std::unique_ptr<TAbstractRegistry> registry) {
  Linked_.push_back(std::move(registry));
  return Linked_.back().get();
}

// Handles into the registry are dropped first, as their owner pointer would dangle once the erase
// below destroys it. A caller still holding such a handle simply finds it unknown.
void TAbstractRegistry::FreeLinked(TAbstractRegistry* registry) {
  for (auto it = Handles_.begin(); it != Handles_.end();) {
    it = it->second.Owner == registry ? Handles_.erase(it) : std::next(it);
  }
  const auto it = std::find_if(Linked_.begin(), Linked_.end(),
                               [registry](const auto& r) { return r.get() == registry; });
  if (it != Linked_.end()) Linked_.erase(it);
}

// Searches the tree of linked registries depth first. The pointer asked about is compared but not
// followed, so it may belong to a registry that no longer exists.
bool TAbstractRegistry::Holds(const TAbstractRegistry* registry) const {
  if (registry == this) return true;
  for (const auto& r : Linked_) {
    if (r->Holds(registry)) return true;
  }
  return false;
}

// Each operation on a handle: a handle of a linked registry goes to that registry with its inner
// handle, a handle of this registry is done here.

std::int32_t TAbstractRegistry::CreateKey(std::int32_t parent, std::string_view path) {
  // The path is tested before the handle is looked up, so a name that is too long is refused
  // before any part of the path has been created.
  if (!SoundNewPath(path)) return -1;
  const THandleRec* rec = FindHandle(parent);
  if (rec == nullptr) return -1;
  if (rec->Owner != this) {
    TAbstractRegistry* owner = rec->Owner;
    const std::int32_t inner = owner->CreateKey(static_cast<std::int32_t>(rec->Place), path);
    // The inner handle is wrapped in a new one here, since the two number series are separate. If
    // the linked registry answers 7, the caller may get 12, whose record holds that registry and
    // 7.
    return inner < 0 ? -1 : RegisterHandle(owner, static_cast<std::uint32_t>(inner));
  }
  return LocalOpenKey(rec->Place, path, true);
}

std::int32_t TAbstractRegistry::OpenKey(std::int32_t parent, std::string_view path) {
  // No length test here: opening creates nothing, and a name that does not exist is just not
  // found.
  if (HasZero(path)) return -1;
  const THandleRec* rec = FindHandle(parent);
  if (rec == nullptr) return -1;
  if (rec->Owner != this) {
    TAbstractRegistry* owner = rec->Owner;
    const std::int32_t inner = owner->OpenKey(static_cast<std::int32_t>(rec->Place), path);
    return inner < 0 ? -1 : RegisterHandle(owner, static_cast<std::uint32_t>(inner));
  }
  return LocalOpenKey(rec->Place, path, false);
}

bool TAbstractRegistry::CloseKey(std::int32_t handle) {
  const THandleRec* rec = FindHandle(handle);
  if (rec == nullptr) return false;
  // The inner handle is closed as well, or it would stay in the linked registry's table after the
  // outer number is gone.
  if (rec->Owner != this) rec->Owner->CloseKey(static_cast<std::int32_t>(rec->Place));
  return DropKeyHandle(handle);
}

// The dispatch shared by the value operations. An unknown handle gives the failure value;
// otherwise exactly one of the two callables runs, foreign with the owner and its inner handle, or
// local with the first key block. With links behind links, the foreign call repeats this step in
// the next registry until one owns the key itself.
template <class R, class Foreign, class Local>
R TAbstractRegistry::HandOver(std::int32_t handle, R failure, Foreign foreign, Local local) {
  const THandleRec* rec = FindHandle(handle);
  if (rec == nullptr) return failure;
  if (rec->Owner != this) return foreign(*rec->Owner, static_cast<std::int32_t>(rec->Place));
  return local(rec->Place);
}

bool TAbstractRegistry::CreateLink(std::int32_t handle, std::string_view name,
                                   std::string_view targetPath) {
  // These tests come before the hand-over, so they hold for a key in a linked registry too. The
  // folder test below is left to the registry that will hold the link, because the target is
  // resolved from that registry's folder.
  if (!SoundNewName(name) || HasZero(targetPath)) return false;
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.CreateLink(inner, name, targetPath);
      },
      [&](std::uint32_t key) {
        // A registry file outside this registry's folder is never linked: following the link
        // would open it (and make an empty file a registry).
        if (targetPath.starts_with(kRegFileLinkPrefix) &&
            LinkedRegistryFile(this, targetPath.substr(kRegFileLinkPrefix.size())).empty()) {
          return false;
        }
        // The kind stored is 0x01000004, the sub-key kind with the link bit. LocalWrite demands an
        // equal kind on an existing entry, so a link can be given a new target but cannot replace
        // a plain sub-key or a value.
        return LocalWrite(key, name, kRegKindKey | kRegLinkMark, targetPath.data(),
                          static_cast<std::uint32_t>(targetPath.size()));
      });
}

// The file registry has no use for the reserved operations and refuses them.
bool TAbstractRegistry::ReservedOp1(std::int32_t handle, std::string_view name,
                                    std::string_view text, std::int32_t value) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.ReservedOp1(inner, name, text, value);
      },
      [](std::uint32_t) { return false; });
}

bool TAbstractRegistry::ReservedOp2(std::int32_t handle, std::string_view name,
                                    std::string_view text, std::int32_t value) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.ReservedOp2(inner, name, text, value);
      },
      [](std::uint32_t) { return false; });
}

bool TAbstractRegistry::ReservedOp3(std::int32_t handle, std::string_view name,
                                    std::string_view text, std::int32_t value) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.ReservedOp3(inner, name, text, value);
      },
      [](std::uint32_t) { return false; });
}

bool TAbstractRegistry::RenameValue(std::int32_t handle, std::string_view name,
                                    std::string_view newName) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.RenameValue(inner, name, newName);
      },
      [&](std::uint32_t key) {
        // The old name is tested only for a zero byte, so an entry whose name is over the limit
        // can be renamed to a shorter one.
        return !HasZero(name) && SoundNewName(newName) && LocalRenameValue(key, name, newName);
      });
}

bool TAbstractRegistry::DeleteValue(std::int32_t handle, std::string_view name) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) { return owner.DeleteValue(inner, name); },
      [&](std::uint32_t key) { return !HasZero(name) && LocalDeleteValue(key, name); });
}

bool TAbstractRegistry::EnumFirst(std::int32_t handle, TRegEnumState& state) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) { return owner.EnumFirst(inner, state); },
      [&](std::uint32_t key) {
        // The state keeps a block, a slot and the registry that owns them, not the handle. The
        // innermost registry fills it in, so EnumNext can find its way back without a handle.
        state.Block = key;
        state.Registry = this;
        state.Index = 0;
        return LocalEnumNext(state);
      });
}

bool TAbstractRegistry::EnumNext(TRegEnumState& state) {
  if (state.Registry == this) return LocalEnumNext(state);
  // The state may name a linked registry that has been freed since; only a live one is asked.
  for (const auto& r : Linked_) {
    // Holds picks the branch that contains the registry, and the call goes down one level at a
    // time until the first test of this method matches.
    if (r->Holds(state.Registry)) return r->EnumNext(state);
  }
  return false;
}

bool TAbstractRegistry::SetValueTag(std::int32_t handle, std::string_view name, std::int32_t tag) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.SetValueTag(inner, name, tag);
      },
      [&](std::uint32_t key) { return !HasZero(name) && LocalSetValueTag(key, name, tag); });
}

bool TAbstractRegistry::WriteInteger(std::int32_t handle, std::string_view name,
                                     std::int32_t value) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.WriteInteger(inner, name, value);
      },
      [&](std::uint32_t key) {
        std::uint8_t bytes[4];
        // The bytes are laid out low byte first, as the file format asks, whatever the machine's
        // own order: 258 is stored as 02 01 00 00.
        StoreLE32(bytes, static_cast<std::uint32_t>(value));
        return SoundNewName(name) && LocalWrite(key, name, kRegKindInteger, bytes, 4);
      });
}

bool TAbstractRegistry::ReadInteger(std::int32_t handle, std::string_view name,
                                    std::int32_t& value) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.ReadInteger(inner, name, value);
      },
      [&](std::uint32_t key) { return !HasZero(name) && LocalReadInteger(key, name, value); });
}

bool TAbstractRegistry::WriteString(std::int32_t handle, std::string_view name,
                                    std::string_view text) {
  // Must come before the cast to 32 bits below, which would turn a length of 2^32 + 5 into 5 and
  // store a cut text as if it were whole.
  if (text.size() > kRegMaxHeapSize) return false;
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.WriteString(inner, name, text);
      },
      [&](std::uint32_t key) {
        return SoundNewName(name) && LocalWrite(key, name, kRegKindString, text.data(),
                          static_cast<std::uint32_t>(text.size()));
      });
}

bool TAbstractRegistry::ReadString(std::int32_t handle, std::string_view name, std::string& text) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.ReadString(inner, name, text);
      },
      [&](std::uint32_t key) { return !HasZero(name) && LocalReadString(key, name, text); });
}

bool TAbstractRegistry::WriteData(std::int32_t handle, std::string_view name, const void* bytes,
                                  std::uint32_t size) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.WriteData(inner, name, bytes, size);
      },
      [&](std::uint32_t key) { return SoundNewName(name) && LocalWrite(key, name, kRegKindCell, bytes, size); });
}

bool TAbstractRegistry::ReadData(std::int32_t handle, std::string_view name, void* buffer,
                                 std::uint32_t capacity) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.ReadData(inner, name, buffer, capacity);
      },
      [&](std::uint32_t key) { return !HasZero(name) && LocalReadData(key, name, buffer, capacity); });
}

std::int32_t TAbstractRegistry::ValueSize(std::int32_t handle, std::string_view name) {
  // Failure is -1, which keeps a missing value apart from an empty one, whose size is 0.
  return HandOver(
      handle, std::int32_t{-1},
      [&](TAbstractRegistry& owner, std::int32_t inner) { return owner.ValueSize(inner, name); },
      [&](std::uint32_t key) { return HasZero(name) ? -1 : LocalValueSize(key, name); });
}

bool TAbstractRegistry::ValueInfo(std::int32_t handle, std::string_view name, TRegValueInfo& info) {
  return HandOver(
      handle, false,
      [&](TAbstractRegistry& owner, std::int32_t inner) {
        return owner.ValueInfo(inner, name, info);
      },
      [&](std::uint32_t key) { return !HasZero(name) && LocalValueInfo(key, name, info); });
}

// There is nothing to walk here, so the handler is told once that all 100 steps are done, and what
// it leaves in result is the answer.
bool TAbstractRegistry::Check() {
  bool result = true;
  if (OnProgress) OnProgress(100, 100, result);
  return result;
}

// Without a file of its own an abstract registry has no local keys.
std::int32_t TAbstractRegistry::LocalOpenKey(std::uint32_t, std::string_view, bool) { return -1; }
bool TAbstractRegistry::LocalWrite(std::uint32_t, std::string_view, std::uint32_t, const void*,
                                   std::uint32_t) {
  return false;
}
bool TAbstractRegistry::LocalReadInteger(std::uint32_t, std::string_view, std::int32_t&) {
  return false;
}
bool TAbstractRegistry::LocalReadString(std::uint32_t, std::string_view, std::string&) {
  return false;
}
bool TAbstractRegistry::LocalReadData(std::uint32_t, std::string_view, void*, std::uint32_t) {
  return false;
}
bool TAbstractRegistry::LocalRenameValue(std::uint32_t, std::string_view, std::string_view) {
  return false;
}
bool TAbstractRegistry::LocalDeleteValue(std::uint32_t, std::string_view) { return false; }
bool TAbstractRegistry::LocalEnumNext(TRegEnumState&) { return false; }
bool TAbstractRegistry::LocalSetValueTag(std::uint32_t, std::string_view, std::int32_t) {
  return false;
}
std::int32_t TAbstractRegistry::LocalValueSize(std::uint32_t, std::string_view) { return -1; }
bool TAbstractRegistry::LocalValueInfo(std::uint32_t, std::string_view, TRegValueInfo&) {
  return false;
}

// --- TRegistry -------------------------------------------------------------------------------

TRegistry::TRegistry(TAbstractRegistry* parent, std::string name)
    : TAbstractRegistry(parent, std::move(name)) {}

// Closing must happen here, while File_ still exists; the base destructor runs after File_ is
// gone.
TRegistry::~TRegistry() { Close(); }

bool TRegistry::Open() {
  if (Open_) return false;
  // Raises ERegistry when the file cannot be used. Open_ is still false at that point and no root
  // is registered, so the object stays closed and may be opened again later.
  File_.Open(FileName, GrowStep);
  TAbstractRegistry::Open();
  // The root's place is known only now, because opening the file also gives an empty registry its
  // root key.
  RegisterRoot(File_.RootKey());
  return true;
}

void TRegistry::Close() {
  if (!Open_) return;
  // Handles and linked registries go before the file. This call also clears Open_, so closing
  // twice, or closing and then destroying, does nothing the second time.
  TAbstractRegistry::Close();
  File_.Close();
}

bool TRegistry::Flush() { return Open_ && File_.Flush(); }

void TRegistry::GetStatistics(TRegStatistics& statistics) {
  // On a closed registry the caller's record is left as it was.
  if (!Open_) return;
  const TFreeStatistics free = File_.Heap().FreeStatistics();
  statistics.FileSize = static_cast<std::uint32_t>(File_.MappedSize());
  statistics.UsedBytes = free.UsedBytes;
  statistics.HandleCount = static_cast<std::uint32_t>(HandleCount());
  statistics.One = 1;
  statistics.FreeBlocks = free.FreeBlocks;
  statistics.FreeBytes = free.FreeBytes;
}

bool TRegistry::Check() {
  if (!Open_) return false;
  bool result = true;
  TMemMgr& heap = File_.Heap();
  if (OnProgress) {
    heap.OnProgress = [this, &result](std::uint32_t offset, std::uint32_t size) {
      // The heap walk covers 0 to 500 of the 1000 steps: offset 5114 in a heap of 10228 bytes
      // gives 250. The 64-bit factor is needed because an offset of 10,000,000 already makes the
      // product 5,000,000,000, more than 32 bits hold.
      const int position = size == 0 ? 0 : static_cast<int>(500ull * offset / size);
      OnProgress(position, 1000, result);
    };
  }
  const bool sound = heap.CheckHeap();
  // The callback refers to the local result, so it must not stay in the heap manager after this
  // method returns.
  heap.OnProgress = nullptr;
  return sound && result;
}

// Gives the value's bytes and their length as kept in the block header. Null means no data block
// or a range outside the heap. The pointer goes straight into the mapping, so copy from it before
// anything allocates.
const std::uint8_t* TRegistry::ValueBytes(std::uint32_t data, std::uint32_t& size) const {
  size = File_.Heap().RequestedSize(data);
  return data == 0 ? nullptr : File_.Heap().Bytes(data, size);
}

// Follows the path one name at a time, with key holding the first block of the key reached. An
// empty path or a lone backslash gives a new handle on the starting key. For "a\b\c" with b a
// link, a is entered here, and "c" is handed to the root of the registry b points to.
std::int32_t TRegistry::LocalOpenKey(std::uint32_t key, std::string_view path, bool create) {
  TMemMgr& heap = File_.Heap();
  std::string_view rest = path;
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  bool more = !rest.empty();
  while (more) {
    const std::size_t cut = rest.find('\\');
    const std::string_view part = rest.substr(0, cut);
    const std::string_view after =
        cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Tells whether a separator followed, not whether text is left, so "a\" has two names, "a" and
    // an empty one.
    more = cut != std::string_view::npos;

    TEntryPlace place;
    if (!FindEntry(heap, key, part, place)) {
      if (!create) return -1;
      // The key block is made first, so that the new entry has something to refer to, and is given
      // back if the entry cannot be added. Keys already made for earlier names of the path stay.
      const std::uint32_t block = NewKeyBlock(heap);
      if (block == 0) return -1;
      if (!AddEntry(heap, key, {kRegKindKey, 0, 0, block}, part, &place)) {
        heap.Release(block);
        return -1;
      }
    }
    const TRegEntry entry = GetEntry(heap, place);
    // The mask removes the link bit, so plain sub-keys and links both pass. A value of that name
    // ends the walk, also when creating.
    if ((entry.Kind & kRegKindMask) != kRegKindKey) return -1;
    if ((entry.Kind & kRegLinkMark) != 0) {
      std::uint32_t size = 0;
      const std::uint8_t* bytes = ValueBytes(entry.Data, size);
      if (bytes == nullptr) return -1;
      // Copied out of the mapping, because the text is still needed for the search and the
      // factories below.
      const std::string target(reinterpret_cast<const char*>(bytes), size);
      TAbstractRegistry* linked = FindLinked(target);
      // A second pass through the same link must reuse the open registry: a file already open in
      // this process cannot be opened again.
      if (linked == nullptr) {
        std::unique_ptr<TAbstractRegistry> made = MakeRegistryForPath(this, target);
        if (!made) return -1;
        linked = AddLinked(std::move(made));
      }
      // Handle 0 is the linked registry's root. When nothing follows the link, after is empty and
      // the call gives a fresh handle on that root.
      const std::int32_t inner = create ? linked->CreateKey(0, after) : linked->OpenKey(0, after);
      return inner < 0 ? -1 : RegisterHandle(linked, static_cast<std::uint32_t>(inner));
    }
    // The data of a plain sub-key is the reference of its first key block, so going down one level
    // is just this assignment.
    key = entry.Data;
    rest = after;
  }
  return RegisterHandle(this, key);
}

bool TRegistry::LocalWrite(std::uint32_t key, std::string_view name, std::uint32_t kind,
                           const void* bytes, std::uint32_t size) {
  TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  const bool found = FindEntry(heap, key, name, place);
  // The new data is allocated and filled before the old is touched, so a full heap leaves the old
  // value whole. Alloc may move the mapping, but place stays good because it holds offsets. An
  // empty value gets a block too, since reference 0 means none.
  const std::uint32_t data = heap.Alloc(size);
  if (data == 0) return false;
  if (size > 0) std::memcpy(heap.Bytes(data, size), bytes, size);
  if (!found) {
    if (!AddEntry(heap, key, {kind, 0, 0, data}, name)) {
      heap.Release(data);
      return false;
    }
  } else {
    TRegEntry entry = GetEntry(heap, place);
    // The kinds must be equal, link bit included. Writing an integer (3) over a string (2) of the
    // same name frees the new block and fails. The kind is compared first, so the old data is
    // released only when the write will go through.
    if (entry.Kind != kind || !heap.Release(entry.Data)) {
      heap.Release(data);
      return false;
    }
    entry.Data = data;
    SetEntry(heap, place, entry);
  }
  // The bytes change through a memory mapping, not a file write, so the file's time is set
  // explicitly.
  File_.Touch();
  return true;
}

// A read takes a value of the asked kind, or a link entry (whose bytes are its target path); it
// never copies more than the asked kind holds.
bool TRegistry::LocalReadInteger(std::uint32_t key, std::string_view name, std::int32_t& value) {
  const TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  if (!FindEntry(heap, key, name, place)) return false;
  const TRegEntry entry = GetEntry(heap, place);
  if ((entry.Kind & kRegKindMask) != kRegKindInteger && (entry.Kind & kRegLinkMark) == 0) {
    return false;
  }
  std::uint32_t size = 0;
  const std::uint8_t* bytes = ValueBytes(entry.Data, size);
  if (bytes == nullptr) return false;
  std::uint8_t word[4] = {};
  // At most four bytes are copied into a zeroed word, so shorter data reads as if padded with
  // zeros. A link whose target is "ab" gives 61 62 00 00, that is 25185.
  std::memcpy(word, bytes, std::min<std::uint32_t>(size, 4));
  value = static_cast<std::int32_t>(LoadLE32(word));
  return true;
}

bool TRegistry::LocalReadString(std::uint32_t key, std::string_view name, std::string& text) {
  const TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  if (!FindEntry(heap, key, name, place)) return false;
  const TRegEntry entry = GetEntry(heap, place);
  if ((entry.Kind & kRegKindMask) != kRegKindString && (entry.Kind & kRegLinkMark) == 0) {
    return false;
  }
  std::uint32_t size = 0;
  const std::uint8_t* bytes = ValueBytes(entry.Data, size);
  if (bytes == nullptr) return false;
  // Takes the length from the block header because the text is stored without a zero. The caller
  // gets its own copy, which later remapping does not affect.
  text.assign(reinterpret_cast<const char*>(bytes), size);
  return true;
}

bool TRegistry::LocalReadData(std::uint32_t key, std::string_view name, void* buffer,
                              std::uint32_t capacity) {
  const TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  if (!FindEntry(heap, key, name, place)) return false;
  const TRegEntry entry = GetEntry(heap, place);
  if ((entry.Kind & kRegKindMask) != kRegKindCell && (entry.Kind & kRegLinkMark) == 0) {
    return false;
  }
  std::uint32_t size = 0;
  const std::uint8_t* bytes = ValueBytes(entry.Data, size);
  // All or nothing: a value of 10 bytes with a capacity of 8 fails and leaves the buffer
  // untouched, so ask ValueSize first. A null buffer is accepted for an empty value.
  if (bytes == nullptr || size > capacity || (size > 0 && buffer == nullptr)) return false;
  if (size > 0) std::memcpy(buffer, bytes, size);
  return true;
}

// Only the name's block is exchanged. Handles on a renamed sub-key go on working, as they hold its
// first key block and not its name.
bool TRegistry::LocalRenameValue(std::uint32_t key, std::string_view name,
                                 std::string_view newName) {
  TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  // The bound on the new name keeps the length plus its closing zero within 32 bits.
  if (!FindEntry(heap, key, name, place) || newName.size() >= kRegMaxHeapSize) return false;
  const std::uint32_t size = static_cast<std::uint32_t>(newName.size()) + 1;
  const std::uint32_t ref = heap.Alloc(size);
  if (ref == 0) return false;
  // The address must be taken after Alloc, which may have moved the mapping.
  std::uint8_t* p = heap.Bytes(ref, size);
  std::memcpy(p, newName.data(), newName.size());
  p[newName.size()] = 0;
  TRegEntry entry = GetEntry(heap, place);
  // The old name is freed once the new one is complete; if that fails, the new block is given back
  // and the entry keeps its old name.
  if (!heap.Release(entry.Name)) {
    heap.Release(ref);
    return false;
  }
  entry.Name = ref;
  SetEntry(heap, place, entry);
  File_.Touch();
  return true;
}

// Removes one entry with its name and data. A plain sub-key must already be empty: its later key
// blocks were freed as they emptied, so its first block is all that is left and a single Release
// frees it. Link targets and freed key blocks are gathered for the caller to clean up after.
bool TRegistry::RemoveOne(TEntryPlace place, std::vector<std::string>& links,
                          std::vector<std::uint32_t>& freedKeys) {
  TMemMgr& heap = File_.Heap();
  const TRegEntry entry = GetEntry(heap, place);
  if ((entry.Kind & kRegLinkMark) != 0) {
    std::uint32_t size = 0;
    // The target is copied now, because its block is freed a few lines below.
    if (const std::uint8_t* bytes = ValueBytes(entry.Data, size)) {
      links.emplace_back(reinterpret_cast<const char*>(bytes), size);
    }
  }
  if (!RemoveEntry(heap, place) || !heap.Release(entry.Data)) return false;
  // Compared without the mask, so links are left out: their data is a text, not a key block.
  if (entry.Kind == kRegKindKey) freedKeys.push_back(entry.Data);
  return true;
}

// Deletes a value, a link or a whole sub-key. A link loses just its own entry; the keys in the
// file it points to are left alone.
bool TRegistry::LocalDeleteValue(std::uint32_t key, std::string_view name) {
  TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  if (!FindEntry(heap, key, name, place)) return false;

  std::vector<std::string> links;
  std::vector<std::uint32_t> freedKeys;
  bool ok = true;
  const TRegEntry entry = GetEntry(heap, place);
  if (entry.Kind == kRegKindKey) {
    // Empties the sub-key deepest first, with a stack of keys instead of recursion, so that no
    // nesting depth can exhaust the call stack.
    std::vector<std::uint32_t> keys{entry.Data};
    // A stack deeper than the number of key blocks the heap can hold means that the sub-keys form
    // a ring, and the delete then stops with failure.
    const std::uint64_t limit = KeyChainLimit(heap);
    while (ok && !keys.empty()) {
      TEntryPlace inner;
      // An emptied key is popped, and its own entry is removed on the next pass through its
      // parent. For x holding a, and a holding v: push a, remove v, pop a, remove a from x, pop x;
      // the entry of x itself goes after the loop.
      if (!FirstEntry(heap, keys.back(), inner)) {
        keys.pop_back();
        continue;
      }
      const TRegEntry first = GetEntry(heap, inner);
      TEntryPlace any;
      // Only a sub-key that still has entries is pushed. Values, links and empty sub-keys fall
      // through and are removed at once.
      if (first.Kind == kRegKindKey && FirstEntry(heap, first.Data, any)) {
        if (keys.size() > limit) {
          ok = false;
        } else {
          keys.push_back(first.Data);
        }
        continue;
      }
      ok = RemoveOne(inner, links, freedKeys);
    }
  }
  // place is still right, because the loop removed entries below this one and none from the key
  // block chain it stands in.
  if (ok) ok = RemoveOne(place, links, freedKeys);

  // Runs after a failure too, since the entries gathered so far are already gone. A link that was
  // not followed, or a target met twice, has no linked registry to find and is passed over.
  for (const std::string& target : links) {
    if (TAbstractRegistry* linked = FindLinked(target)) FreeLinked(linked);
  }
  // Handles on deleted keys would write into freed blocks.
  DropHandlesOn(freedKeys);
  if (ok) File_.Touch();
  return ok;
}

// The state names the slot to read next. In a block with two entries, slot 0 is given and Index
// becomes 1; then slot 1 is given and the state moves on to slot 0 of the next block. After the
// last block, Block is 0 and the next call gives false.
bool TRegistry::LocalEnumNext(TRegEnumState& state) {
  const TMemMgr& heap = File_.Heap();
  std::uint64_t limit = KeyChainLimit(heap);
  while (state.Block != 0 && limit-- > 0) {
    const std::uint32_t count = KeyBlockCount(heap, state.Block);
    if (state.Index < count) {
      const TRegEntry entry = GetEntry(heap, {state.Block, state.Index});
      state.Kind = entry.Kind;
      state.Name = NameAt(heap, entry.Name).substr(0, kRegMaxNameLength);
      state.Tag = static_cast<std::int32_t>(entry.Tag);
      if (++state.Index >= count) {
        state.Block = KeyBlockNext(heap, state.Block);
        state.Index = 0;
      }
      return true;
    }
    // Reached when the block has no entry at this slot, as with the first block of an empty key.
    state.Block = KeyBlockNext(heap, state.Block);
    state.Index = 0;
  }
  return false;
}

bool TRegistry::LocalSetValueTag(std::uint32_t key, std::string_view name, std::int32_t tag) {
  TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  if (!FindEntry(heap, key, name, place)) return false;
  TRegEntry entry = GetEntry(heap, place);
  // The tag keeps its bit pattern: -1 is stored as FFFFFFFF and comes back as -1. Nothing is
  // allocated, so the slot is rewritten in place.
  entry.Tag = static_cast<std::uint32_t>(tag);
  SetEntry(heap, place, entry);
  return true;
}

std::int32_t TRegistry::LocalValueSize(std::uint32_t key, std::string_view name) {
  const TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  if (!FindEntry(heap, key, name, place)) return -1;
  // The size asked for at allocation, without header or padding. It is 272 for a plain sub-key and
  // the length of the target for a link. Heaps stay below 2^30 bytes, so the value fits the signed
  // result.
  return static_cast<std::int32_t>(heap.RequestedSize(GetEntry(heap, place).Data));
}

bool TRegistry::LocalValueInfo(std::uint32_t key, std::string_view name, TRegValueInfo& info) {
  const TMemMgr& heap = File_.Heap();
  TEntryPlace place;
  if (!FindEntry(heap, key, name, place)) return false;
  const TRegEntry entry = GetEntry(heap, place);
  // The kind is passed on with its link bit, so a link shows as 0x01000004 and can be told from a
  // plain sub-key.
  info.Kind = entry.Kind;
  info.Name = NameAt(heap, entry.Name).substr(0, kRegMaxNameLength);
  info.Tag = static_cast<std::int32_t>(entry.Tag);
  return true;
}

// --- Factories -------------------------------------------------------------------------------

namespace {

// The list starts with the file factory, so "reg\" targets are offered to it before any factory
// registered later.
struct TFactories {
  std::mutex Lock;
  std::vector<TRegistryFactory> List{RegFileFactory};
};

TFactories& Factories() {
  // Built on first use, so a factory can be registered from a static initialiser in another source
  // file, whatever the order of initialisation.
  static TFactories factories;
  return factories;
}

}  // namespace

void RegisterRegistryFactory(TRegistryFactory factory) {
  TFactories& f = Factories();
  std::lock_guard<std::mutex> guard(f.Lock);
  f.List.push_back(std::move(factory));
}

std::unique_ptr<TAbstractRegistry> MakeRegistryForPath(TAbstractRegistry* parent,
                                                       std::string_view targetPath) {
  std::vector<TRegistryFactory> list;
  {
    TFactories& f = Factories();
    std::lock_guard<std::mutex> guard(f.Lock);
    // The factories run on a copy, outside the lock. One that registers a factory or follows
    // another link would otherwise lock the same mutex twice.
    list = f.List;
  }
  for (const TRegistryFactory& factory : list) {
    // The first factory that gives a registry wins. A null answer covers both "not my kind of
    // target" and "could not open it", and in either case the next one is asked.
    if (std::unique_ptr<TAbstractRegistry> made = factory(parent, targetPath)) return made;
  }
  return nullptr;
}

std::unique_ptr<TAbstractRegistry> RegFileFactory(TAbstractRegistry* parent,
                                                  std::string_view targetPath) {
  // "reg\data\a.kr" splits into "reg" and "data\a.kr". A target without a backslash or with
  // another first part is left to the other factories.
  const std::size_t cut = targetPath.find('\\');
  if (cut == std::string_view::npos || targetPath.substr(0, cut) != "reg") return nullptr;
  // A path that leaves the folder of the registry that links to it, directly or through a link,
  // is never opened, let alone created.
  const std::string fileName = LinkedRegistryFile(parent, targetPath.substr(cut + 1));
  if (fileName.empty()) return nullptr;
  // The registry is named by the whole target path, because FindLinked looks it up by that text
  // when the link is followed again.
  auto registry = std::make_unique<TRegistry>(parent, std::string(targetPath));
  registry->FileName = fileName;
  // A linked file grows in the same steps as the registry that links to it.
  registry->GrowStep = parent != nullptr ? parent->GrowStep : kRegDefaultGrowStep;
  try {
    // A file that cannot be opened or is not sound raises ERegistry, which is caught here as its
    // base class. Whoever follows the link sees a key that does not open, not an exception.
    if (!registry->Open()) return nullptr;
  } catch (const plat::Exception&) {
    return nullptr;
  }
  return registry;
}

}  // namespace kr
