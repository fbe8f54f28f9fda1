/*
 * Puts a path-based front on the block-level core: a path is split, walked down from the root by
 * ReachFolder, and the folder found does the work on its entries. A TFolderRef holds that folder
 * during a call, so the cache gets its access back on return and on an exception alike. Initialize
 * or InitializeStream must have succeeded before the path calls, which raise from Core()
 * otherwise. The core works on the stream until it closes, so it is closed before the stream goes.
 * Compact copies the tree into a fresh storage and puts that in place of the old bytes.
 */
#include "storage/structured/structured_storage.h"

#include <utility>
#include <vector>

#include "foundation/files/engine_paths.h"
#include "platform/collation.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "storage/structured/structured_storage_files.h"

namespace kr {

IZqStructuredFileInfo::~IZqStructuredFileInfo() = default;
IZqStructuredStorage::~IZqStructuredStorage() = default;
IZqStructuredStorageDump::~IZqStructuredStorageDump() = default;

namespace {

// The first "\" is checked before a final one is added, so "a" raises while "\a" becomes "\a\"
// when a folder is wanted. An empty path stands for the root with asFolder and raises without it.
std::string NormalizePath(std::string_view path, bool asFolder) {
  std::string result(path);
  if (asFolder && result.empty()) result.assign(1, '\\');
  if (result.empty() || result[0] != '\\')
    throw EZqStructuredStorage(plat::Format("Relative paths are not supported: %s", {path}));
  if (asFolder && result.back() != '\\') result += '\\';
  return result;
}

// Cuts after the last "\": "\a\b" gives "\a\" and "b", while "\a\" gives "\a\" and an empty name.
// Without any "\" the folder part is empty, which ReachFolder refuses.
void SplitPath(std::string_view path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) {
    folder.clear();
    name = std::string(path);
  } else {
    folder = std::string(path.substr(0, slash + 1));
    name = std::string(path.substr(slash + 1));
  }
}

std::string DropFinalSlash(std::string_view path) {
  if (path.size() > 1 && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

class TZqStructuredStorage final : public IZqStructuredStorage, public IZqStructuredStorageDump {
 public:
  TZqStructuredStorage() = default;
  ~TZqStructuredStorage() override;

  std::string FileName() override { return FileName_; }
  int64_t DataSize() override;
  std::shared_ptr<IZqStructuredFileInfo> FileInfo(std::string_view path) override;
  bool IsStructuredStorage(std::string_view fileName) override;
  bool IsStructuredStorageStream(plat::TStream& stream) override;
  void Initialize(std::string_view fileName, uint32_t mode) override;
  void InitializeStream(plat::TStream& stream) override;
  std::unique_ptr<plat::TStream> OpenFile(std::string_view path, uint32_t mode) override;
  void CreateFolder(std::string_view path) override;
  void Move(std::string_view source, std::string_view destination) override;
  void Delete(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  bool FolderExists(std::string_view path) override;
  void FileNames(std::string_view path, plat::TStringList& list) override;
  void FolderNames(std::string_view path, plat::TStringList& list) override;
  bool IsFolderEmpty(std::string_view path) override;
  void Compact() override;
  void Dump() override { throw plat::Exception("TZqStructuredStorage.Dump: Not supported"); }

 private:
  // A folder reached by path, given back when the holder goes.
  class TFolderRef {
   public:
    // Takes over the access that ReachFolder obtained; a null folder is allowed and means the path
    // was not found. Copying is barred because two holders would give the same access back twice.
    TFolderRef(TZqStructuredStorageCore& core, TZqStructuredFolder* folder)
        : Core_(core), Folder_(folder) {}
    ~TFolderRef() { Reset(); }
    TFolderRef(const TFolderRef&) = delete;
    TFolderRef& operator=(const TFolderRef&) = delete;
    TZqStructuredFolder* operator->() const { return Folder_; }
    TZqStructuredFolder* get() const { return Folder_; }
    explicit operator bool() const { return Folder_ != nullptr; }
    void Reset() {
      if (Folder_) Core_.Cache.Release(std::exchange(Folder_, nullptr));
    }

   private:
    TZqStructuredStorageCore& Core_;
    TZqStructuredFolder* Folder_;
  };

  TZqStructuredStorageCore& Core();
  void Open(plat::TStream& stream, std::string fileName);
  void CloseCore();
  TZqStructuredFolder* ReachFolder(std::string_view path, bool create);
  void CheckStream(bool& result, plat::TStream& stream);
  static void CopyAttributeFile(TZqStructuredFolder& from, TZqStructuredFolder& to,
                                const std::string& name);
  void CopyTree(TZqStructuredStorage& target, const std::string& path);
  void CompactFile();

  std::string FileName_;
  std::unique_ptr<plat::TStream> OwnedStream_;
  plat::TStream* Stream_ = nullptr;
  // Declared after OwnedStream_ and so destroyed before it: the core must not outlive the stream
  // it works on.
  std::unique_ptr<TZqStructuredStorageCore> Core_;
};

TZqStructuredStorage::~TZqStructuredStorage() {
  try {
    CloseCore();
  } catch (...) {
  }
}

TZqStructuredStorageCore& TZqStructuredStorage::Core() {
  if (!Core_) throw EZqStructuredStorage("Structured storage is not initialized");
  return *Core_;
}

void TZqStructuredStorage::Open(plat::TStream& stream, std::string fileName) {
  auto core = std::make_unique<TZqStructuredStorageCore>(stream, std::move(fileName));
  core->OpenOrCreate();  // a failed open writes nothing more: the core is dropped unclosed
  Core_ = std::move(core);
}

// Core_ is emptied before Close runs: if Close raises, the local pointer still frees the core and
// later calls find no storage rather than a half-closed one.
void TZqStructuredStorage::CloseCore() {
  if (!Core_) return;
  std::unique_ptr<TZqStructuredStorageCore> core = std::move(Core_);
  core->Close();
}

int64_t TZqStructuredStorage::DataSize() { return Stream_ ? Stream_->Size() : 0; }

void TZqStructuredStorage::Initialize(std::string_view fileName, uint32_t mode) {
  if (Stream_) throw EZqStructuredStorage("Already initialized");
  // Opening has to read the header and the FAT before anything can be written, so a write-only
  // mode is widened to read and write while its other bits are kept.
  if (mode != plat::fmCreate && (mode & 3) == plat::fmOpenWrite)
    mode = (mode & ~3u) | plat::fmOpenReadWrite;
  auto stream = std::make_unique<plat::TFileStream>(fileName, mode);
  // The fields are filled after Open succeeds. When it raises, the local stream is freed, Stream_
  // stays null and Initialize may be tried again.
  Open(*stream, std::string(fileName));
  FileName_ = std::string(fileName);
  OwnedStream_ = std::move(stream);
  Stream_ = OwnedStream_.get();
}

void TZqStructuredStorage::InitializeStream(plat::TStream& stream) {
  if (Stream_) throw EZqStructuredStorage("Already initialized");
  Open(stream, std::string());
  FileName_.clear();
  Stream_ = &stream;
}

void TZqStructuredStorage::CheckStream(bool& result, plat::TStream& stream) {
  TZqStructuredStream view(stream);
  TZqStructuredHeader header(view);
  result = view.ByteSize() >= kZqBlockSize && header.Load() &&
           static_cast<uint32_t>(header.Get(hfVersion)) == kZqVersion;
}

bool TZqStructuredStorage::IsStructuredStorage(std::string_view fileName) {
  if (Stream_) throw EZqStructuredStorage("Already initialized");
  plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyNone);
  bool result = false;
  CheckStream(result, stream);
  return result;
}

bool TZqStructuredStorage::IsStructuredStorageStream(plat::TStream& stream) {
  if (Stream_) throw EZqStructuredStorage("Already initialized");
  bool result = false;
  CheckStream(result, stream);
  return result;
}

// Opens one component per closing "\": for "\a\b\" it opens a, then b, while for "\a\b" it stops
// at a, so folder paths need their final "\". "\" alone gives the root. Without create, a
// component that is not there, or that names a file, gives null. An empty component, as in "\\",
// raises further down. The folder returned carries an access that must be given back, which
// TFolderRef does.
TZqStructuredFolder* TZqStructuredStorage::ReachFolder(std::string_view path, bool create) {
  TZqStructuredStorageCore& core = Core();
  if (path.empty() || path[0] != '\\')
    throw plat::Exception(plat::Format("TZqStructuredStorage: Invalid folder name %s", {path}));
  TZqStructuredFolder* current = core.Root.get();
  size_t from = 1;
  for (size_t slash = path.find('\\', from); slash != std::string_view::npos;
       slash = path.find('\\', from)) {
    const std::string_view component = path.substr(from, slash - from);
    TZqStructuredFolder* child = nullptr;
    try {
      child = current->OpenChildFolder(component, create);
    } catch (...) {
      core.Cache.Release(current);
      throw;
    }
    // The child has held an access on its parent since it was built, so giving back ours cannot
    // free a folder on the way to it.
    core.Cache.Release(current);
    if (!child) {
      if (create) throw plat::Exception("TZqStructuredStorage: Result is not assigned");
      return nullptr;
    }
    current = child;
    from = slash + 1;
  }
  return current;
}

std::unique_ptr<plat::TStream> TZqStructuredStorage::OpenFile(std::string_view path,
                                                              uint32_t mode) {
  std::string folderPath, name;
  SplitPath(path, folderPath, name);
  // The new file takes its own access on the folder, so the folder stays cached after this holder
  // lets go. Any mode but fmCreate needs the file to exist.
  TFolderRef folder(Core(), ReachFolder(folderPath, true));
  std::unique_ptr<TZqStructuredFile> file = folder->OpenDataFile(name, mode == plat::fmCreate, true);
  if (!file) throw EZqStructuredStorage(plat::Format("File %s doesn't exist.", {path}));
  return file;
}

std::shared_ptr<IZqStructuredFileInfo> TZqStructuredStorage::FileInfo(std::string_view path) {
  TZqStructuredStorageCore& core = Core();
  // The root has no entry in any folder; the empty name leads OpenAttributeFile to the attribute
  // file that the header keeps for it.
  if (path.empty() || path == "\\")
    return std::make_shared<TZqStructuredFileInfo>(&core, core.Root.get(), std::string());
  std::string normal = NormalizePath(path, false);
  if (FolderExists(normal)) normal = DropFinalSlash(normal);
  std::string folderPath, name;
  SplitPath(normal, folderPath, name);
  TFolderRef folder(core, ReachFolder(folderPath, true));
  if (name.empty() || (folder->FindEntry(name, false) < 0 && folder->FindEntry(name, true) < 0))
    return nullptr;
  return std::make_shared<TZqStructuredFileInfo>(&core, folder.get(), name);
}

void TZqStructuredStorage::CreateFolder(std::string_view path) {
  if (FolderExists(path))
    throw EZqStructuredStorage(plat::Format("Folder %s already exists", {path}));
  TFolderRef folder(Core(), ReachFolder(NormalizePath(path, true), true));
  if (!folder) throw EZqStructuredStorage(plat::Format("Failed to create folder %s", {path}));
}

bool TZqStructuredStorage::FileExists(std::string_view path) {
  std::string folderPath, name;
  SplitPath(path, folderPath, name);
  TFolderRef folder(Core(), ReachFolder(folderPath, false));
  if (!folder || name.empty()) return false;
  const int index = folder->FindEntry(name, false);
  return index >= 0 && folder->Entries()[static_cast<size_t>(index)].Attributes == 0;
}

bool TZqStructuredStorage::FolderExists(std::string_view path) {
  const std::string normal = NormalizePath(path, true);
  TFolderRef folder(Core(), ReachFolder(normal, false));
  return static_cast<bool>(folder);
}

void TZqStructuredStorage::FileNames(std::string_view path, plat::TStringList& list) {
  list.Clear();
  TFolderRef folder(Core(), ReachFolder(NormalizePath(path, true), true));
  folder->List(0, list);
}

void TZqStructuredStorage::FolderNames(std::string_view path, plat::TStringList& list) {
  list.Clear();
  TFolderRef folder(Core(), ReachFolder(NormalizePath(path, true), true));
  folder->List(kZqAttrFolder, list);
}

bool TZqStructuredStorage::IsFolderEmpty(std::string_view path) {
  TFolderRef folder(Core(), ReachFolder(NormalizePath(path, true), false));
  return !folder || folder->Entries().empty();
}

// A path with a name removes that one entry, and a name not found is passed over silently. A path
// ending in "\" first empties the folder and then calls itself without the slash: "\a\b\" empties
// b, then deletes entry b from "\a\". The root has no entry to remove, so "\" leaves an empty root
// with its own attributes still in place.
void TZqStructuredStorage::Delete(std::string_view path) {
  TZqStructuredStorageCore& core = Core();
  std::string folderPath, name;
  SplitPath(path, folderPath, name);
  TFolderRef folder(core, ReachFolder(folderPath, false));
  if (!folder) return;
  if (!name.empty()) {
    folder->DeleteEntry(name);
    return;
  }
  folder->DeleteAll();
  const bool removeItself = folder->Entries().empty() && folder.get() != core.Root.get();
  // Our access has to go before the folder is deleted through its parent, because Evict does not
  // free an object that is still held.
  folder.Reset();
  if (removeItself) Delete(DropFinalSlash(folderPath));
}

void TZqStructuredStorage::Move(std::string_view source, std::string_view destination) {
  TZqStructuredStorageCore& core = Core();
  std::string from(source), to(destination);
  if (FolderExists(from)) {
    from = DropFinalSlash(from);
    to = DropFinalSlash(to);
  }
  std::string fromFolder, fromName, toFolder, toName;
  SplitPath(from, fromFolder, fromName);
  SplitPath(to, toFolder, toName);

  TFolderRef src(core, ReachFolder(fromFolder, false));
  if (!src) throw EZqStructuredStorage(plat::Format("Source folder %s does not exist", {fromFolder}));
  const int entry = fromName.empty() ? -1 : src->FindEntry(fromName, false);
  if (entry < 0 && (fromName.empty() || src->FindEntry(fromName, true) < 0))
    throw EZqStructuredStorage(plat::Format("Source object %s does not exist", {source}));
  // MoveEntries writes the new name straight into the entry, past the length test of
  // FindOrCreateEntry, so the limit is applied here.
  if (toName.empty() || toName.size() > 0xFFFF)
    throw EZqStructuredStorage(plat::Format("Invalid destination path %s", {destination}));

  TFolderRef dst(core, ReachFolder(toFolder, true));
  // Both kinds are looked up because an entry travels with its attribute file and either could
  // collide. Names compare without letter case, so renaming "\a" to "\A" counts as a taken
  // destination too.
  if (dst->FindEntry(toName, false) >= 0 || dst->FindEntry(toName, true) >= 0)
    throw EZqStructuredStorage(plat::Format("Destination object %s already exists", {destination}));

  if (entry >= 0 && src->Entries()[static_cast<size_t>(entry)].Attributes == kZqAttrFolder) {
    // A folder moved into itself would cut its whole tree off from the root.
    for (const TZqStructuredFolder* f = dst.get(); f && f != src.get(); f = f->Parent())
      if (f->Parent() == src.get() && plat::AnsiSameText(f->Name(), fromName))
        throw EZqStructuredStorage(
            plat::Format("Cannot move folder %s into itself (%s)", {source, destination}));
  } else {
    // An open file reports its size changes to the entry by name, so renaming the entry under it
    // would leave UpdateEntrySize without a match. Files inside a moved folder keep their names
    // and their folder object.
    for (TZqStructuredFile* file : core.OpenFiles)
      if (file->Parent() == src.get() && plat::AnsiSameText(file->Name(), fromName))
        throw EZqStructuredStorage(plat::Format("Cannot move file %s because it is open.", {source}));
  }
  src->MoveEntries(dst.get(), fromName, toName);
}

void TZqStructuredStorage::CopyAttributeFile(TZqStructuredFolder& from, TZqStructuredFolder& to,
                                             const std::string& name) {
  std::unique_ptr<TZqStructuredFile> source = from.OpenAttributeFile(name, false);
  if (!source) return;
  std::unique_ptr<TZqStructuredFile> target = to.OpenAttributeFile(name, true);
  std::vector<uint8_t> buffer(static_cast<size_t>(kZqBlockSize) * 16);
  target->SetSize(0);
  for (;;) {
    const int64_t n = source->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    target->WriteBuffer(buffer.data(), n);
  }
}

// Copies one folder, whose path must end in "\", and then calls itself for the subfolders. Names
// come from FolderNames and FileNames, so an attribute file without an owner is not carried over.
// The target must not hold the subfolders yet, since CreateFolder raises on an existing one.
void TZqStructuredStorage::CopyTree(TZqStructuredStorage& target, const std::string& path) {
  // The folder's own attribute file lies in its parent (the root's in the header).
  {
    std::string parentPath, name;
    SplitPath(DropFinalSlash(path), parentPath, name);
    TFolderRef from(Core(), ReachFolder(path == "\\" ? "\\" : parentPath, false));
    TFolderRef to(target.Core(), target.ReachFolder(path == "\\" ? "\\" : parentPath, true));
    CopyAttributeFile(*from.get(), *to.get(), path == "\\" ? std::string() : name);
  }
  plat::TStringList folders, files;
  FolderNames(path, folders);
  FileNames(path, files);
  for (int i = 0; i < folders.Count(); ++i) target.CreateFolder(path + folders.Strings(i) + "\\");
  std::vector<uint8_t> buffer(static_cast<size_t>(kZqBlockSize) * 64);
  for (int i = 0; i < files.Count(); ++i) {
    const std::string filePath = path + files.Strings(i);
    {
      std::unique_ptr<plat::TStream> source = OpenFile(filePath, plat::fmOpenRead);
      std::unique_ptr<plat::TStream> copy = target.OpenFile(filePath, plat::fmCreate);
      for (;;) {
        const int64_t n = source->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n <= 0) break;
        copy->WriteBuffer(buffer.data(), n);
      }
    }
    TFolderRef from(Core(), ReachFolder(path, false));
    TFolderRef to(target.Core(), target.ReachFolder(path, true));
    CopyAttributeFile(*from.get(), *to.get(), files.Strings(i));
  }
  for (int i = 0; i < folders.Count(); ++i) CopyTree(target, path + folders.Strings(i) + "\\");
}

void TZqStructuredStorage::Compact() {
  TZqStructuredStorageCore& core = Core();
  // Closing the core would cut open files off. File-info objects do not stop the compaction, but
  // it detaches them and they raise afterwards.
  if (!core.OpenFiles.empty())
    throw EZqStructuredStorage("Cannot compact the structured storage while files are open.");
  if (OwnedStream_ && !FileName_.empty()) {
    CompactFile();
    return;
  }
  // A caller's stream can only be rewritten in place.
  const std::string tempName = plat::GetTempFileName("zss");
  auto temp = std::make_unique<plat::TFileStream>(tempName, plat::fmCreate);
  bool closed = false;
  try {
    {
      TZqStructuredStorage copy;
      copy.InitializeStream(*temp);
      CopyTree(copy, "\\");
    }  // the copy closes here and gives back its free space
    CloseCore();
    closed = true;
    const int64_t length = temp->Size();
    temp->SetPosition(0);
    Stream_->SetPosition(0);
    std::vector<uint8_t> buffer(1 << 16);
    for (int64_t done = 0; done < length;) {
      const int64_t n = temp->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n <= 0) throw plat::EReadError("Stream read error");
      Stream_->WriteBuffer(buffer.data(), n);
      done += n;
    }
    // Cuts off what is left of a longer old storage: with 100 blocks compacted to 40, blocks 40 to
    // 99 go.
    Stream_->SetSize(length);
    Open(*Stream_, FileName_);
    closed = false;
  } catch (...) {
    // Tries to leave the object usable with what the stream now holds. If that fails too, Core_
    // stays null and later path calls raise; the caller gets the first error.
    if (closed && !Core_) {
      try {
        Open(*Stream_, FileName_);
      } catch (...) {
      }
    }
    temp.reset();
    plat::DeleteFile(tempName);
    throw;
  }
  temp.reset();
  plat::DeleteFile(tempName);
}

// A storage of its own file is compacted into a new file beside it, synced, which then replaces
// the old one in one rename: a crash leaves either the old or the new storage whole, never a
// half-rewritten one.
void TZqStructuredStorage::CompactFile() {
  // Kept in the same folder so that the rename stays inside one file system, where it can replace
  // the target in one step.
  const std::string tempName = FileName_ + ".compact";
  try {
    plat::TFileStream temp(tempName, plat::fmCreate);
    {
      TZqStructuredStorage copy;
      copy.InitializeStream(temp);
      CopyTree(copy, "\\");
    }  // the copy closes here and gives back its free space
    temp.File().Flush();
  } catch (...) {
    plat::DeleteFile(tempName);
    throw;
  }
  uint32_t mode = static_cast<plat::TFileStream*>(OwnedStream_.get())->File().Mode();
  // fmCreate asks for a new file, not for the one now in place, so it must not be used for opening
  // again below.
  if (mode == plat::fmCreate) mode = plat::fmOpenReadWrite | plat::fmShareExclusive;
  // Core first, then stream, as closing the core still works on it. The file itself must be closed
  // before the rename, because some platforms do not replace an open one.
  CloseCore();
  OwnedStream_.reset();
  Stream_ = nullptr;
  const bool replaced = plat::RenameFileReplace(tempName, FileName_);
  if (!replaced) plat::DeleteFile(tempName);
  else {
    const std::string folder = ExtractFileDir(FileName_);
    // Syncing the folder makes the rename itself last through a crash. A bare file name has no
    // folder part, hence the base directory.
    plat::FlushFolder(folder.empty() ? plat::BaseDirectory() : folder);
  }
  // Open again whatever is there now: the new storage, or the old one when the rename failed.
  auto stream = std::make_unique<plat::TFileStream>(FileName_, mode);
  Open(*stream, FileName_);
  OwnedStream_ = std::move(stream);
  Stream_ = OwnedStream_.get();
  // Raised last, when the old storage is open again and the object can go on being used.
  if (!replaced) throw EZqStructuredStorage("Cannot replace the structured storage file with its compacted copy.");
}

}  // namespace

std::shared_ptr<IZqStructuredStorage> CreateStructuredStorage() {
  return std::make_shared<TZqStructuredStorage>();
}

}  // namespace kr
