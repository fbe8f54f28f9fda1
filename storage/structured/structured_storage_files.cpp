/*
 * Does the work behind the storage's paths: folders, files and attribute lists read and written
 * over chains of blocks. A file keeps its place in its chain; a change of size goes to the entry
 * in its parent folder, which saves itself and may report a new size in turn, up to the root,
 * whose size is kept in the header. A folder is itself such a file, holding its entry list. The
 * cache keeps one object per loaded folder and counts accesses, which files, child folders and
 * file-info objects hold on their folder. Close cuts these ties in a fixed order before the core
 * goes.
 */
#include "storage/structured/structured_storage_files.h"

#include <algorithm>

#include "platform/collation.h"
#include "platform/format.h"

namespace kr {

namespace {

bool SameName(std::string_view a, std::string_view b) { return plat::AnsiSameText(a, b); }

template <class T>
void Unregister(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// --- TZqStructuredFolderCache --------------------------------------------------------------

TZqStructuredFolder* TZqStructuredFolderCache::Lookup(TZqStructuredFolder* parent,
                                                      std::string_view name) const {
  auto it = Children_.find(parent);
  if (it == Children_.end()) return nullptr;
  for (const auto& child : it->second)
    if (SameName(child->Name(), name)) return child.get();
  return nullptr;
}

// Takes ownership. The parent must be the one the folder itself names, because Take searches under
// that pointer. A duplicate is refused: two objects for one folder would keep separate entry
// lists, and the later Save would undo the other's changes.
void TZqStructuredFolderCache::Insert(TZqStructuredFolder* parent,
                                      std::unique_ptr<TZqStructuredFolder> folder) {
  if (folder->Parent() != parent)
    throw plat::Exception("TZqStructuredStorage: Folder insertion problem; parent <> parent");
  if (Lookup(parent, folder->Name()))
    throw plat::Exception(
        plat::Format("TZqStructuredStorage: Folder %s/%s is already stored in the cache.",
                     {parent ? parent->Name() : std::string(), folder->Name()}));
  Children_[parent].push_back(std::move(folder));
}

// A folder waiting in Released_ is taken off that list, so that it cannot be freed while in use
// again.
void TZqStructuredFolderCache::AddAccess(TZqStructuredFolder* folder) {
  if (!folder || !folder->Parent()) return;  // the root is never released
  if (folder->InReleased_) {
    Released_.erase(folder->ReleasedItem_);
    folder->InReleased_ = false;
  }
  folder->AccessCount_++;
}

// At a count of 0 the folder is not freed but put at the front of Released_, so a path used again
// soon finds it loaded. Beyond kMaxReleased the one released longest ago is freed. It has no
// cached children, since a child holds an access on its parent. Freeing "\a\b\" can bring "\a\" to
// 0 and so enter Release again from inside the loop. During FreeAll the call does nothing.
void TZqStructuredFolderCache::Release(TZqStructuredFolder* folder) {
  if (!folder || !folder->Parent() || Closing_) return;
  if (folder->AccessCount_ <= 0)
    throw plat::Exception(plat::Format(
        "TZqStructuredStorage: Trying do decrement access count for folder %s below 0.",
        {folder->Name()}));
  if (--folder->AccessCount_ > 0) return;
  Released_.push_front(folder);
  folder->ReleasedItem_ = Released_.begin();
  folder->InReleased_ = true;
  while (Released_.size() > kMaxReleased) {
    TZqStructuredFolder* oldest = Released_.back();
    Released_.pop_back();
    oldest->InReleased_ = false;
    // Taken out first: freeing it gives back its access on the parent, which may release more.
    std::unique_ptr<TZqStructuredFolder> freed = Take(oldest);
    freed.reset();
  }
}

// Hands ownership to the caller and leaves the count and the place in Released_ alone. An emptied
// child list is removed from the map, because Evict reads a key there as a folder with cached
// children.
std::unique_ptr<TZqStructuredFolder> TZqStructuredFolderCache::Take(TZqStructuredFolder* folder) {
  auto it = Children_.find(folder->Parent());
  if (it == Children_.end()) return nullptr;
  auto& children = it->second;
  for (auto c = children.begin(); c != children.end(); ++c) {
    if (c->get() != folder) continue;
    std::unique_ptr<TZqStructuredFolder> taken = std::move(*c);
    children.erase(c);
    if (children.empty()) Children_.erase(it);
    return taken;
  }
  return nullptr;
}

void TZqStructuredFolderCache::Rename(TZqStructuredFolder* parent, std::string_view name,
                                      std::string_view newName) {
  if (TZqStructuredFolder* folder = Lookup(parent, name)) folder->Name_ = std::string(newName);
}

// The folder's own children need no change, as they are keyed by the object and not by its path.
// Take must run while Parent_ is still the old one, since it searches there. The access held on
// the parent moves along: taken on the new one first, given back on the old one last, because that
// may free folders.
void TZqStructuredFolderCache::Move(TZqStructuredFolder* parent, std::string_view name,
                                    TZqStructuredFolder* newParent, std::string_view newName) {
  TZqStructuredFolder* folder = Lookup(parent, name);
  if (!folder) return;
  std::unique_ptr<TZqStructuredFolder> taken = Take(folder);
  taken->Name_ = std::string(newName);
  taken->Parent_ = newParent;
  AddAccess(newParent);
  Children_[newParent].push_back(std::move(taken));
  Release(parent);
}

// Frees the object at once instead of letting it wait for reuse, unless someone holds it or a
// child of it is cached. It leaves Released_ first, or that list would keep a dangling pointer.
void TZqStructuredFolderCache::Evict(TZqStructuredFolder* folder) {
  if (folder->AccessCount_ != 0 || Children_.count(folder)) return;
  if (folder->InReleased_) {
    Released_.erase(folder->ReleasedItem_);
    folder->InReleased_ = false;
  }
  Take(folder).reset();
}

// Goes depth first, because a child's destructor still reads its parent through Release. The list
// is moved out and its key erased beforehand, so that the recursion, which changes the map, does
// not disturb this loop.
void TZqStructuredFolderCache::FreeChildren(TZqStructuredFolder* parent) {
  auto it = Children_.find(parent);
  if (it == Children_.end()) return;
  std::vector<std::unique_ptr<TZqStructuredFolder>> children = std::move(it->second);
  Children_.erase(it);
  for (auto& child : children) {
    FreeChildren(child.get());
    child.reset();
  }
}

void TZqStructuredFolderCache::FreeAll() {
  // While this is set, Release returns early when the destructors call it, so folders are freed
  // whatever their count and nothing is put back into Released_.
  Closing_ = true;
  Released_.clear();
  while (!Children_.empty()) {
    // Start from a parent that is not itself cached (the root, or an orphaned subtree).
    TZqStructuredFolder* top = Children_.begin()->first;
    for (bool moved = true; moved;) {
      moved = false;
      if (top && top->Parent() && Lookup(top->Parent(), top->Name()) == top) {
        top = top->Parent();
        moved = true;
      }
    }
    FreeChildren(top);
  }
  Closing_ = false;
}

// --- TZqStructuredStorageCore --------------------------------------------------------------

TZqStructuredStorageCore::~TZqStructuredStorageCore() = default;

void TZqStructuredStorageCore::OpenOrCreate() {
  // Less than one whole block counts as a new storage, not as a damaged one, so an empty file
  // becomes an empty storage.
  if (View.ByteSize() >= kZqBlockSize) {
    if (!Header.Load()) throw EZqStructuredStorage("Failed to load header.");
    if (static_cast<uint32_t>(Header.Get(hfVersion)) != kZqVersion)
      throw EZqStructuredStorage(plat::Format("Invalid version (%x, expected %x).",
                                              {Header.Get(hfVersion), kZqVersion}));
    FAT.Load();
    // Runs before the root's chain is followed. FATReady is set after it, and Close compacts the
    // FAT only when that flag is true.
    ZqCheckStructuredStorage(View, Header, FAT);
    FATReady = true;
    Root = std::make_unique<TZqStructuredFolder>(this, nullptr, std::string(),
                                                 Header.Get(hfRootFolderFirstBlock),
                                                 Header.Get(hfRootFolderSize));
    Root->Load();
    return;
  }
  if (!Header.Create())
    throw EZqStructuredStorage("Failed to create structured storage header.");
  Header.Set(hfVersion, static_cast<int32_t>(kZqVersion));
  View.SetSizeInBlocks(1);
  Header.Set(hfInitialBlockCount, View.SizeInBlocks());
  Header.Set(hfFirstFreeBlock, 0);
  FAT.Create();
  FATReady = true;
  const int32_t rootBlock = FAT.AllocateBlock();
  Header.Set(hfRootFolderFirstBlock, rootBlock);
  Root = std::make_unique<TZqStructuredFolder>(this, nullptr, std::string(), rootBlock, 0);
  Root->Save();
  // The root has no entry in a parent, so the first block and size of its attribute file live in
  // the header. Size 0 reads as no attributes.
  Header.Set(hfRootAttrFirstBlock, FAT.AllocateBlock());
  Header.Set(hfRootAttrSize, 0);
}

// The order matters. File-info objects give back their accesses while the folders still exist.
// Open files are cut loose: their owners free them later, and with Core_ null their destructors
// touch nothing. Then the cached folders go, then the root above them, and the FAT is compacted
// when no folder or file uses it any more. Clearing FATReady first keeps a second Close from
// compacting again.
void TZqStructuredStorageCore::Close() {
  for (TZqStructuredFileInfo* info : std::vector<TZqStructuredFileInfo*>(FileInfos)) info->Detach();
  FileInfos.clear();
  for (TZqStructuredFile* file : std::vector<TZqStructuredFile*>(OpenFiles)) file->Detach();
  OpenFiles.clear();
  Cache.FreeAll();
  Root.reset();
  if (FATReady) {
    FATReady = false;
    FAT.CompactOnClose();
  }
}

// --- TZqStructuredFile ---------------------------------------------------------------------

TZqStructuredFile::TZqStructuredFile(TZqStructuredStorageCore* core, TZqStructuredFolder* parent,
                                     std::string name, TZqFileKind kind, int32_t firstBlock,
                                     int32_t size)
    : Core_(core),
      Parent_(parent),
      Name_(std::move(name)),
      Kind_(kind),
      FirstBlock_(firstBlock),
      Size_(size),
      Block_(firstBlock) {
  // Keeps the parent's object in the cache as long as this file lives; the destructor gives the
  // access back.
  if (Parent_) Core_->Cache.AddAccess(Parent_);
}

TZqStructuredFile::~TZqStructuredFile() {
  if (!Core_) return;
  if (Kind_ == fkDataFile) {
    Unregister(Core_->OpenFiles, this);
    if (Parent_) Parent_->OpenFileCount_--;
  }
  try {
    if (Parent_) Core_->Cache.Release(Parent_);
  } catch (...) {
  }
}

void TZqStructuredFile::Detach() {
  Core_ = nullptr;
  Parent_ = nullptr;
}

void TZqStructuredFile::CheckAttached() const {
  if (!Core_) throw EZqStructuredStorage("Structured storage is already destroyed");
}

// Moves from the end of the current block to the start of the next one of the chain.
void TZqStructuredFile::EnterNextBlock() {
  const int32_t next = Core_->FAT.NextBlock(Block_);
  if (next == 0)
    throw plat::Exception(plat::Format(
        "TZqStructuredStorage: Failed to resolve offset %d inside chain %d.",
        {Position_, FirstBlock_}));
  Block_ = next;
  Offset_ = 0;
}

// Stops at Size_, so fewer bytes than asked for, or 0, can come back. Moving to the next block
// waits until more bytes are wanted: after a file of exactly one block is read, Offset_ equals
// kZqBlockSize and no next block exists, so moving on at once would raise.
int64_t TZqStructuredFile::Read(void* buffer, int64_t count) {
  CheckAttached();
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (count > 0 && Position_ < Size_) {
    if (Offset_ == kZqBlockSize) EnterNextBlock();
    const int32_t n = static_cast<int32_t>(
        std::min<int64_t>({count, kZqBlockSize - Offset_, Size_ - Position_}));
    Core_->View.ReadAt(Block_, Offset_, p + done, n);
    done += n;
    count -= n;
    Position_ += n;
    Offset_ += n;
  }
  return done;
}

// The file is grown before any byte is written, so the chain already has the blocks that
// EnterNextBlock asks for. With Size_ 100, Position_ 90 and count 30, SetSize(120) runs first;
// with count 10 the size stays.
int64_t TZqStructuredFile::Write(const void* buffer, int64_t count) {
  CheckAttached();
  if (count <= 0) return 0;
  if (Position_ + count > Size_) SetSize(Position_ + count);
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (Offset_ == kZqBlockSize) EnterNextBlock();
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, kZqBlockSize - Offset_));
    Core_->View.WriteAt(Block_, Offset_, p + done, n);
    done += n;
    Position_ += n;
    Offset_ += n;
  }
  return count;
}

// Positions run from 0 to Size_ inclusive and anything else raises, so seeking cannot leave a gap
// in a file. Asking for the current place, soCurrent with offset 0, skips the search of the chain;
// other calls find Block_ and Offset_ anew from the first block.
int64_t TZqStructuredFile::Seek(int64_t offset, plat::TSeekOrigin origin) {
  CheckAttached();
  int64_t result = offset;
  if (origin == plat::TSeekOrigin::soCurrent) result += Position_;
  if (origin == plat::TSeekOrigin::soEnd) result += Size_;
  if (result < 0)
    throw plat::Exception(plat::Format(
        "TZqStructuredStorage: Trying to seek before the first byte (%d) in file %s.",
        {result, Name_}));
  if (result > Size_)
    throw plat::Exception(plat::Format(
        "TZqStructuredStorage: Trying to seek past the end of file (%d; %d) in file %s.",
        {result, Size_, Name_}));
  if (result != Position_ || origin != plat::TSeekOrigin::soCurrent) {
    Core_->FAT.LocateOffset(FirstBlock_, static_cast<int32_t>(result), Block_, Offset_);
    Position_ = static_cast<int32_t>(result);
  }
  return Position_;
}

int64_t TZqStructuredFile::Size() {
  CheckAttached();
  return Size_;
}

// The chain is changed first, then Size_, and SizeChanged files the new size last. Growing starts
// at the block of the old end: from 2 blocks to 5 the loop runs for i = 2, 3 and 4, each new block
// hanging on the one before. A position beyond a new, smaller end is pulled back, since its block
// may no longer belong to the file.
void TZqStructuredFile::SetSize(int64_t size) {
  CheckAttached();
  if (size == Size_) return;
  if (size < 0 || size > kZqMaxBytes)
    throw EZqStructuredStorage(
        plat::Format("File %s cannot have a size of %d bytes.", {Name_, size}));
  const int32_t newSize = static_cast<int32_t>(size);
  const int32_t oldBlocks = ZqBlockCount(Size_);
  const int32_t newBlocks = ZqBlockCount(newSize);
  int32_t block = 0;
  int32_t offset = 0;
  if (newBlocks < oldBlocks) {
    Core_->FAT.LocateOffset(FirstBlock_, newSize, block, offset);
    Core_->FAT.TruncateChain(block);
  } else if (newBlocks > oldBlocks) {
    Core_->FAT.LocateOffset(FirstBlock_, Size_, block, offset);
    for (int32_t i = oldBlocks; i < newBlocks; ++i) block = Core_->FAT.AppendBlock(block);
  }
  Size_ = newSize;
  if (Position_ > Size_) {
    Position_ = Size_;
    Core_->FAT.LocateOffset(FirstBlock_, Position_, Block_, Offset_);
  }
  SizeChanged();
}

// Without a parent the file is the root folder or the root's attribute file; no entry holds their
// sizes, so the header does.
void TZqStructuredFile::SizeChanged() {
  if (Parent_) {
    Parent_->UpdateEntrySize(Name_, Kind_, Size_);
  } else if (Kind_ == fkFolder) {
    Core_->Header.Set(hfRootFolderSize, Size_);
  } else if (Kind_ == fkAttributeFile) {
    Core_->Header.Set(hfRootAttrSize, Size_);
  }
}

// --- TZqStructuredFolder -------------------------------------------------------------------

TZqStructuredFolder::TZqStructuredFolder(TZqStructuredStorageCore* core,
                                         TZqStructuredFolder* parent, std::string name,
                                         int32_t firstBlock, int32_t size)
    : TZqStructuredFile(core, parent, std::move(name), fkFolder, firstBlock, size) {}

TZqStructuredFolder::~TZqStructuredFolder() = default;

void TZqStructuredFolder::Load() {
  if (Size_ == 0) {
    Entries_.clear();
    Save();
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(Size_));
  Seek(0, plat::TSeekOrigin::soBeginning);
  if (Read(bytes.data(), Size_) != Size_ || ZqReadFolderEntries(bytes, Entries_))
    throw EZqStructuredStorage(
        plat::Format("Damaged structured storage: the folder file of %s is damaged.", {Name_}));
}

// Writes the whole list again, so a change to Entries_ has to be followed by a call. Writing grows
// the file as needed but does not shrink it, so after a deletion the rest is cut off here.
void TZqStructuredFolder::Save() {
  const std::vector<uint8_t> bytes = ZqWriteFolderEntries(Entries_);
  Seek(0, plat::TSeekOrigin::soBeginning);
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (Size_ > static_cast<int64_t>(bytes.size())) SetSize(static_cast<int64_t>(bytes.size()));
}

// A file or folder and its attribute file stand in the same list under the same name, and the flag
// tells which is meant; with false, data files and folders both match. The index holds until an
// entry before it is erased.
int TZqStructuredFolder::FindEntry(std::string_view name, bool attributeFile) const {
  for (size_t i = 0; i < Entries_.size(); ++i) {
    const TZqStructuredFolderEntry& e = Entries_[i];
    if (((e.Attributes & kZqAttrAttributeFile) != 0) == attributeFile && SameName(e.Name, name))
      return static_cast<int>(i);
  }
  return -1;
}

// Data files and folders share one set of names, so a hit of the other kind raises or gives -1, as
// raiseOnMismatch says. A new entry gets its first block at once, with size 0, so FirstBlock is
// usable before anything is written.
int TZqStructuredFolder::FindOrCreateEntry(std::string_view name, bool create,
                                           bool raiseOnMismatch, uint8_t attributes) {
  if (name.empty()) throw plat::Exception("Trying to access entry with empty name");
  const int index = FindEntry(name, (attributes & kZqAttrAttributeFile) != 0);
  if (index < 0) {
    if (!create) return -1;
    if (name.size() > 0xFFFF)
      throw EZqStructuredStorage(plat::Format("Entry name %s is too long.", {name}));
    const int32_t block = Core_->FAT.AllocateBlock();
    Entries_.push_back({std::string(name), attributes, block, 0});
    Save();
    return static_cast<int>(Entries_.size() - 1);
  }
  if ((Entries_[static_cast<size_t>(index)].Attributes & kZqAttrFolder) !=
      (attributes & kZqAttrFolder)) {
    if (raiseOnMismatch)
      throw EZqStructuredStorage(
          plat::Format("Entry %s already exists with different attributes.", {name}));
    return -1;
  }
  return index;
}

void TZqStructuredFolder::UpdateEntrySize(std::string_view name, TZqFileKind kind, int32_t size) {
  for (TZqStructuredFolderEntry& e : Entries_) {
    // The kind is compared with the stored attribute byte, so the values of TZqFileKind must stay
    // equal to those attributes: fkDataFile has to match the 0 that OpenDataFile stores.
    if (e.Attributes == kind && SameName(e.Name, name)) {
      e.Size = size;
      Save();
      return;
    }
  }
  throw plat::Exception(plat::Format(
      "TZqStructuredStorage: Trying to update size for unexistent file %s", {name}));
}

// The cache is asked first, so that a folder has one object and one entry list. A new object
// enters the cache after Load succeeds; if Load raises, the unique_ptr frees it and its access on
// this folder goes back.
TZqStructuredFolder* TZqStructuredFolder::OpenChildFolder(std::string_view name, bool create) {
  TZqStructuredFolderCache& cache = Core_->Cache;
  if (TZqStructuredFolder* cached = cache.Lookup(this, name)) {
    cache.AddAccess(cached);
    return cached;
  }
  const int index = create ? FindOrCreateEntry(name, true, true, kZqAttrFolder)
                           : FindOrCreateEntry(name, false, false, kZqAttrFolder);
  if (index < 0) return nullptr;
  const TZqStructuredFolderEntry& e = Entries_[static_cast<size_t>(index)];
  auto folder = std::make_unique<TZqStructuredFolder>(Core_, this, e.Name, e.FirstBlock, e.Size);
  folder->Load();
  TZqStructuredFolder* result = folder.get();
  cache.Insert(this, std::move(folder));
  return result;
}

std::unique_ptr<TZqStructuredFile> TZqStructuredFolder::OpenDataFile(std::string_view name,
                                                                     bool create,
                                                                     bool raiseOnMismatch) {
  if (name.empty()) throw EZqStructuredStorage("Trying to open file with empty name");
  const int index = FindOrCreateEntry(name, create, raiseOnMismatch, 0);
  if (index < 0) return nullptr;
  const TZqStructuredFolderEntry& e = Entries_[static_cast<size_t>(index)];
  auto file = std::make_unique<TZqStructuredFile>(Core_, this, e.Name, fkDataFile, e.FirstBlock,
                                                  e.Size);
  // The caller owns the file, and its destructor takes both marks back. Moving, deleting and
  // compacting consult OpenFiles to refuse work on files in use.
  OpenFileCount_++;
  Core_->OpenFiles.push_back(file.get());
  return file;
}

std::unique_ptr<TZqStructuredFile> TZqStructuredFolder::OpenAttributeFile(std::string_view name,
                                                                          bool create) {
  // The root's own attribute file has no entry and is found through the header. Unlike data files,
  // attribute files do not enter OpenFiles, so Close does not detach them and whoever opens one
  // must free it before the storage closes.
  if (!Parent_ && name.empty())
    return std::make_unique<TZqStructuredFile>(Core_, nullptr, std::string(), fkAttributeFile,
                                               Core_->Header.Get(hfRootAttrFirstBlock),
                                               Core_->Header.Get(hfRootAttrSize));
  const int index = FindOrCreateEntry(name, create, false, kZqAttrAttributeFile);
  if (index < 0) return nullptr;
  const TZqStructuredFolderEntry& e = Entries_[static_cast<size_t>(index)];
  return std::make_unique<TZqStructuredFile>(Core_, this, e.Name, fkAttributeFile, e.FirstBlock,
                                             e.Size);
}

bool TZqStructuredFolder::Contains(const TZqStructuredFolder* other) const {
  for (const TZqStructuredFolder* f = other; f; f = f->Parent_)
    if (f == this) return true;
  return false;
}

// For a folder, open files at any depth are looked for before anything is changed. Then the
// file-info objects inside are detached, the contents deleted and the cached object freed, and
// after that the attribute file and the entry give back their chains. An attribute file alone does
// not count as the entry and gives false.
bool TZqStructuredFolder::DeleteEntry(std::string_view name) {
  const int index = FindEntry(name, false);
  if (index < 0) return false;
  const std::string entryName = Entries_[static_cast<size_t>(index)].Name;
  if (Entries_[static_cast<size_t>(index)].Attributes == kZqAttrFolder) {
    TZqStructuredFolder* child = OpenChildFolder(entryName, false);
    if (child) {
      bool openInside = false;
      for (TZqStructuredFile* file : Core_->OpenFiles)
        openInside = openInside || child->Contains(file->Parent());
      if (openInside) {
        Core_->Cache.Release(child);
        throw EZqStructuredStorage(
            plat::Format("Cannot delete folder %s/%s because it contains open files.",
                         {Name_, entryName}));
      }
      // File-info objects inside the folder would otherwise write into freed blocks.
      for (TZqStructuredFileInfo* info : std::vector<TZqStructuredFileInfo*>(Core_->FileInfos))
        if (child->Contains(info->Folder())) {
          info->Detach();
          Unregister(Core_->FileInfos, info);
        }
      try {
        child->DeleteAll();
      } catch (...) {
        Core_->Cache.Release(child);
        throw;
      }
      Core_->Cache.Release(child);
      // Its blocks are given back below; the cached object must not serve a later folder.
      Core_->Cache.Evict(child);
    }
  } else {
    for (TZqStructuredFile* file : Core_->OpenFiles)
      if (file->Parent() == this && SameName(file->Name(), entryName))
        throw EZqStructuredStorage(plat::Format(
            "Cannot delete file %s/%s because it is open.", {Name_, entryName}));
  }
  const int attrIndex = FindEntry(entryName, true);
  if (attrIndex >= 0) {
    Core_->FAT.ReleaseChain(Entries_[static_cast<size_t>(attrIndex)].FirstBlock);
    Entries_.erase(Entries_.begin() + attrIndex);
  }
  // Looked up again because the erase may have shifted it: with the attribute file at 2 and the
  // entry at 3, the entry is now at 2.
  const int again = FindEntry(entryName, false);
  Core_->FAT.ReleaseChain(Entries_[static_cast<size_t>(again)].FirstBlock);
  Entries_.erase(Entries_.begin() + again);
  Save();
  return true;
}

void TZqStructuredFolder::DeleteAll() {
  while (!Entries_.empty()) {
    const TZqStructuredFolderEntry& first = Entries_.front();
    const std::string name = first.Name;
    if (first.Attributes == kZqAttrAttributeFile && FindEntry(name, false) < 0) {
      // An attribute file left without its owner.
      Core_->FAT.ReleaseChain(first.FirstBlock);
      Entries_.erase(Entries_.begin());
      Save();
      continue;
    }
    // Raising on false also ends the loop, which would otherwise meet the same first entry for
    // ever.
    if (!DeleteEntry(name))
      throw EZqStructuredStorage(
          plat::Format("TZqStructuredFolder.DeleteAll: Failed to delete %s", {name}));
  }
}

// Moves an entry together with its attribute file, so moved is 2 when it has one. The data stays
// where it is; the entry takes its first block and size along. No test for a taken newName is made
// here, so the caller must have made it.
void TZqStructuredFolder::MoveEntries(TZqStructuredFolder* destination, std::string_view name,
                                      std::string_view newName) {
  const std::string oldName(name);
  int moved = 0;
  if (destination == this) {
    for (TZqStructuredFolderEntry& e : Entries_)
      if (SameName(e.Name, oldName)) {
        e.Name = std::string(newName);
        ++moved;
      }
    if (moved == 0)
      throw EZqStructuredStorage(plat::Format("Failed to rename entry %s", {oldName}));
    Core_->Cache.Rename(this, oldName, newName);
    Save();
    return;
  }
  for (;;) {
    auto it = std::find_if(Entries_.begin(), Entries_.end(), [&](const auto& e) {
      return SameName(e.Name, oldName);
    });
    if (it == Entries_.end()) break;
    // Copied before the erase, which makes the iterator invalid. The entry leaves the source's
    // saved list before it joins the destination's, so the two lists never name the same chain.
    TZqStructuredFolderEntry entry = *it;
    Entries_.erase(it);
    Save();
    entry.Name = std::string(newName);
    destination->Entries_.push_back(entry);
    destination->Save();
    ++moved;
  }
  if (moved == 0) throw EZqStructuredStorage(plat::Format("Failed to rename entry %s", {oldName}));
  Core_->Cache.Move(this, oldName, destination, newName);
}

void TZqStructuredFolder::List(uint8_t attributes, plat::TStringList& list) const {
  for (const TZqStructuredFolderEntry& e : Entries_)
    if (e.Attributes == attributes) list.Add(e.Name);
}

// --- TZqStructuredFileInfo -----------------------------------------------------------------

std::vector<TZqAttribute> ZqLoadAttributes(TZqStructuredFile& file) {
  const int64_t size = file.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.Seek(0, plat::TSeekOrigin::soBeginning);
  std::vector<TZqAttribute> attributes;
  if (size == 0) return attributes;  // allocated, never written
  if (file.Read(bytes.data(), size) != size || !ZqReadAttributes(bytes, attributes))
    throw EZqStructuredStorage(plat::Format(
        "Damaged structured storage: the attribute file of %s is damaged.", {file.Name()}));
  return attributes;
}

TZqStructuredFileInfo::TZqStructuredFileInfo(TZqStructuredStorageCore* core,
                                             TZqStructuredFolder* folder, std::string name)
    : Core_(core), Folder_(folder), Name_(std::move(name)) {
  // The access keeps the folder loaded while this object lives, and the registration lets Close
  // and DeleteEntry detach it.
  Core_->Cache.AddAccess(Folder_);
  Core_->FileInfos.push_back(this);
}

TZqStructuredFileInfo::~TZqStructuredFileInfo() {
  if (!Core_) return;
  Unregister(Core_->FileInfos, this);
  try {
    Core_->Cache.Release(Folder_);
  } catch (...) {
  }
}

// Does not take itself out of FileInfos: Close clears that list and DeleteEntry unregisters the
// object after this call.
void TZqStructuredFileInfo::Detach() {
  if (!Core_) return;
  Core_->Cache.Release(Folder_);
  Core_ = nullptr;
  Folder_ = nullptr;
}

void TZqStructuredFileInfo::CheckAttached() const {
  if (!Core_) throw EZqStructuredStorage("Structured storage is already destroyed");
}

std::string TZqStructuredFileInfo::GetAttribute(std::string_view name) {
  CheckAttached();
  std::unique_ptr<TZqStructuredFile> file = Folder_->OpenAttributeFile(Name_, false);
  if (!file) return {};
  for (const TZqAttribute& a : ZqLoadAttributes(*file))
    if (a.Name == name) return a.Value;
  return {};
}

// Raises for the root, whose name is empty, and for a folder, where OpenDataFile gives null
// because mismatches are not raised.
std::unique_ptr<TZqStructuredFile> TZqStructuredFileInfo::DataFile() {
  std::unique_ptr<TZqStructuredFile> file;
  if (!Name_.empty()) file = Folder_->OpenDataFile(Name_, false, false);
  if (!file) throw EZqStructuredStorage(plat::Format("File '%s' does not exist.", {Name_}));
  return file;
}

int32_t TZqStructuredFileInfo::FileSize() {
  CheckAttached();
  return static_cast<int32_t>(DataFile()->Size());
}

void TZqStructuredFileInfo::SetFileSize(int32_t size) {
  CheckAttached();
  DataFile()->SetSize(size);
}

void TZqStructuredFileInfo::SetAttribute(std::string_view name, std::string_view value) {
  CheckAttached();
  // A zero name length closes the attribute list on disk.
  if (name.empty()) throw EZqStructuredStorage("Attribute name must not be empty.");
  std::unique_ptr<TZqStructuredFile> file;
  try {
    file = Folder_->OpenAttributeFile(Name_, true);
  } catch (const EZqStructuredStorage&) {
    throw;
  } catch (const plat::Exception&) {
  }
  if (!file)
    throw plat::Exception(
        plat::Format("TZqStructuredStorage(%s): Failed to create attribute file %s.",
                     {Core_->FileName, Name_}));
  std::vector<TZqAttribute> attributes = ZqLoadAttributes(*file);
  // An attribute found is changed in place, or erased when the value is empty; one not found is
  // appended. From a=1, b=2, setting b to "" leaves a=1, and setting c to 3 then gives a=1, c=3.
  // The loop must stop after the erase, which makes the iterator invalid.
  bool found = false;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    if (it->Name != name) continue;
    found = true;
    if (value.empty())
      attributes.erase(it);
    else
      it->Value = std::string(value);
    break;
  }
  if (!found && !value.empty()) attributes.push_back({std::string(name), std::string(value)});
  const std::vector<uint8_t> bytes = ZqWriteAttributes(attributes);
  file->Seek(0, plat::TSeekOrigin::soBeginning);
  file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (file->Size() > static_cast<int64_t>(bytes.size()))
    file->SetSize(static_cast<int64_t>(bytes.size()));
}

void TZqStructuredFileInfo::AttributeNames(plat::TStringList& list) {
  CheckAttached();
  list.Clear();
  std::unique_ptr<TZqStructuredFile> file = Folder_->OpenAttributeFile(Name_, false);
  if (!file) return;
  for (const TZqAttribute& a : ZqLoadAttributes(*file)) list.Add(a.Name);
}

}  // namespace kr
