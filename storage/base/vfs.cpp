#include "storage/base/vfs.h"

#include <set>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "foundation/containers/str_map.h"
#include "platform/collation.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "storage/blob/blob_file_io.h"

namespace kr {

namespace {

constexpr std::string_view kBadPath = "Ошибка в имени пути";
constexpr std::string_view kNoPath = "Путь не существует";
constexpr std::string_view kNoFile = "Файл с именем \"%s\" не найден";
constexpr std::string_view kFolderExists = "Папка с именем \"%s\" уже существует";

// The parts of a path split at "\" and "/", empty parts skipped. A path with a NUL byte or
// too long for the system is refused first, in every file system alike.
std::vector<std::string> SplitPath(std::string_view path) {
  plat::CheckPathText(path);
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Restores the maker's position when the operation ends, also on an error.
class TPositionGuard {
 public:
  explicit TPositionGuard(TObjMaker& maker) : FMaker(maker) { FMaker.PushLevel(); }
  ~TPositionGuard() { FMaker.LeaveLevels(1); }
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;

 private:
  TObjMaker& FMaker;
};

// A path part that names the folder itself or its parent never becomes an entry: a stored tree
// holding one is refused when read back (CheckedLocalFileTree), and a disk folder would read
// it as a step out.
void CheckNewEntryName(std::string_view name) {
  if (name == "." || name == "..") RaiseError(kBadPath);
}

}  // namespace

// --- Root ----------------------------------------------------------------------------------------

TVFSRoot::TVFSRoot() = default;
TVFSRoot::~TVFSRoot() = default;

void TVFSRoot::AddDrive(const std::string& name, TVFSCustom* fileSystem) {
  if (!FDrives) FDrives = std::make_unique<TStrMap>(omNone);
  FDrives->Add(name, fileSystem);
}

TVFSCustom* TVFSRoot::Resolve(std::string_view path, std::string_view& rest) const {
  const size_t colon = path.find(':');
  if (colon == std::string_view::npos) RaiseError(kBadPath);
  const std::string drive(path.substr(0, colon));
  rest = path.substr(colon + 1);
  auto* fileSystem = FDrives ? static_cast<TVFSCustom*>(FDrives->GetObject(drive)) : nullptr;
  // Drive names, like the names inside the drives, are not told apart by case: "LOCAL:\a" is
  // "local:\a". The exact name is tried first, then the drives are scanned ignoring case.
  for (int i = 0; !fileSystem && FDrives && i < FDrives->Count(); ++i) {
    if (plat::AnsiSameText(FDrives->GetEntry(i)->Key, drive)) {
      fileSystem = static_cast<TVFSCustom*>(FDrives->GetEntry(i)->Value);
    }
  }
  if (!fileSystem) RaiseErrorFmt("Диск \"%s\" не подключен", {drive});
  return fileSystem;
}

void TVFSRoot::List(std::string_view path, plat::TStringList& strings) {
  if (path.empty()) {
    for (int i = 0; FDrives && i < FDrives->Count(); ++i) {
      strings.Add(FDrives->GetEntry(i)->Key + ":");
    }
    return;
  }
  std::string_view rest;
  Resolve(path, rest)->List(rest, strings);
}

bool TVFSRoot::FolderExists(std::string_view path) {
  if (path.empty()) return true;
  std::string_view rest;
  TVFSCustom* fileSystem = Resolve(path, rest);
  if (rest.empty()) return true;
  return fileSystem->FolderExists(rest);
}

void TVFSRoot::CreateFolder(std::string_view path) {
  std::string_view rest;
  Resolve(path, rest)->CreateFolder(rest);
}

void TVFSRoot::Delete(std::string_view path) {
  std::string_view rest;
  Resolve(path, rest)->Delete(rest);
}

bool TVFSRoot::FileExists(std::string_view path) {
  std::string_view rest;
  return Resolve(path, rest)->FileExists(rest);
}

void TVFSRoot::WriteFile(std::string_view path, PConstCell cell) {
  std::string_view rest;
  Resolve(path, rest)->WriteFile(rest, cell);
}

TCellHolder TVFSRoot::ReadFile(std::string_view path) {
  std::string_view rest;
  return Resolve(path, rest)->ReadFile(rest);
}

// --- Local tree ----------------------------------------------------------------------------------

TVFSLocal::TVFSLocal() : FMaker(std::make_unique<TObjMaker>(TObjMaker::CreateNew)) {}

TVFSLocal::TVFSLocal(TCreateOverRecord, PCellTree tree, bool owned)
    : FMaker(std::make_unique<TObjMaker>(TObjMaker::CreateOn, tree, owned)) {}

TVFSLocal::~TVFSLocal() = default;

PCellTree TVFSLocal::Tree() { return FMaker->Tree(); }

void TVFSLocal::SetTree(PCellTree tree) { FMaker->SetTree(tree); }

void TVFSLocal::Clear() {
  TPositionGuard restore(*FMaker);
  for (int entry = FMaker->ChildCount(0); entry > 0; --entry) FMaker->DeleteChild(entry, true);
}

int TVFSLocal::FindEntry(std::string_view name) const {
  const int count = FMaker->ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    FMaker->EnterChild(i);
    const std::string entryName = FMaker->ReadString(1);
    FMaker->LeaveChild();
    if (plat::AnsiSameText(entryName, name)) return i;
  }
  return 0;
}

bool TVFSLocal::EntryIsFolder(int entry) const {
  FMaker->EnterChild(entry);
  const bool folder = FMaker->CellAt(2) == nullptr;
  FMaker->LeaveChild();
  return folder;
}

void TVFSLocal::AppendEntry(std::string_view name) {
  CheckNewEntryName(name);
  const int entry = FMaker->ChildCount(0) + 1;
  FMaker->EnterChild(entry);
  TPositionGuard leave(*FMaker);
  FMaker->WriteString(1, name);
  // The entry's node gets its third slot first: a new node is made only in an existing slot.
  ResizeNodeAtPath(FMaker->Tree(), FMaker->Path(), 3);
  FMaker->EnterChild(3);
  NewNodeAtPath(FMaker->Tree(), FMaker->Path(), 0);
  FMaker->LeaveChild();
  FMaker->LeaveChild();
}

bool TVFSLocal::EnterFolder(const std::vector<std::string>& parts, size_t count, TWalk mode) {
  for (size_t i = 0; i < count; ++i) {
    int entry = FindEntry(parts[i]);
    if (entry == 0) {
      if (mode == TWalk::Answer) return false;
      if (mode == TWalk::Raise) RaiseError(kNoPath);
      AppendEntry(parts[i]);
      entry = FMaker->ChildCount(0);
    } else if (!EntryIsFolder(entry)) {
      // A file cannot hold entries.
      if (mode == TWalk::Answer) return false;
      RaiseError(kNoPath);
    }
    FMaker->EnterPath({static_cast<std::uint32_t>(entry), 3u}, false);
  }
  return true;
}

void TVFSLocal::List(std::string_view path, plat::TStringList& strings) {
  TPositionGuard restore(*FMaker);
  const auto parts = SplitPath(path);
  EnterFolder(parts, parts.size(), TWalk::Raise);
  const int count = FMaker->ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    FMaker->EnterChild(i);
    strings.Add(FMaker->ReadString(1));
    FMaker->LeaveChild();
  }
}

bool TVFSLocal::FolderExists(std::string_view path) {
  TPositionGuard restore(*FMaker);
  const auto parts = SplitPath(path);
  if (parts.empty()) return true;
  EnterFolder(parts, parts.size() - 1, TWalk::Raise);
  const int entry = FindEntry(parts.back());
  if (entry == 0) RaiseErrorFmt(kNoFile, {parts.back()});
  return EntryIsFolder(entry);
}

void TVFSLocal::CreateFolder(std::string_view path) {
  TPositionGuard restore(*FMaker);
  const auto parts = SplitPath(path);
  if (parts.empty()) RaiseError(kBadPath);
  for (const std::string& part : parts) CheckNewEntryName(part);
  EnterFolder(parts, parts.size() - 1, TWalk::Raise);
  if (FindEntry(parts.back()) != 0) RaiseErrorFmt(kFolderExists, {parts.back()});
  AppendEntry(parts.back());
}

void TVFSLocal::Delete(std::string_view path) {
  TPositionGuard restore(*FMaker);
  const auto parts = SplitPath(path);
  if (parts.empty()) RaiseError(kBadPath);
  EnterFolder(parts, parts.size() - 1, TWalk::Raise);
  const int entry = FindEntry(parts.back());
  if (entry == 0) RaiseErrorFmt(kNoFile, {parts.back()});
  FMaker->DeleteChild(entry, true);
}

bool TVFSLocal::FileExists(std::string_view path) {
  TPositionGuard restore(*FMaker);
  const auto parts = SplitPath(path);
  if (parts.empty()) return false;
  if (!EnterFolder(parts, parts.size() - 1, TWalk::Answer)) return false;
  return FindEntry(parts.back()) != 0;
}

void TVFSLocal::WriteFile(std::string_view path, PConstCell cell) {
  // A NODE holds references into its own tree and means nothing outside it.
  if (CellKind(cell) == kCellNode) RaiseError("Ячейка NODE не может быть файлом");
  TPositionGuard restore(*FMaker);
  const auto parts = SplitPath(path);
  if (parts.empty()) RaiseError(kBadPath);
  // Refused before any folder is made on the way.
  for (const std::string& part : parts) CheckNewEntryName(part);
  EnterFolder(parts, parts.size() - 1, TWalk::Make);
  int entry = FindEntry(parts.back());
  if (entry != 0 && EntryIsFolder(entry)) RaiseErrorFmt(kFolderExists, {parts.back()});
  // A nil cell is kept as an empty raw cell, so that the entry stays a file.
  TCellHolder copy(cell ? CopyCell(cell) : MakeCell(kCellNone, nullptr, 0));
  if (entry == 0) {
    entry = FMaker->ChildCount(0) + 1;
    FMaker->EnterChild(entry);
    FMaker->WriteString(1, parts.back());
  } else {
    FMaker->EnterChild(entry);
  }
  FMaker->SetCellAt(2, copy.release());
  FMaker->LeaveChild();
}

TCellHolder TVFSLocal::ReadFile(std::string_view path) {
  TPositionGuard restore(*FMaker);
  const auto parts = SplitPath(path);
  if (parts.empty()) RaiseError(kBadPath);
  EnterFolder(parts, parts.size() - 1, TWalk::Raise);
  const int entry = FindEntry(parts.back());
  if (entry == 0 || EntryIsFolder(entry)) RaiseErrorFmt(kNoFile, {parts.back()});
  FMaker->EnterChild(entry);
  TCellHolder copy(CopyCell(FMaker->CellAt(2)));
  FMaker->LeaveChild();
  return copy;
}

// --- Disk folder ---------------------------------------------------------------------------------

TVFSFile::TVFSFile(std::string base) : FBase(std::move(base)) {}
TVFSFile::~TVFSFile() = default;

std::string TVFSFile::LocalPath(std::string_view path) {
  // The path layer refuses a NUL or an overlong text before anything looks at the parts.
  plat::CheckPathText(path);
  if (!FBase.empty()) {
    // A folder with a base keeps its paths inside it: no part climbs out, and no link on the way
    // leads out of the base.
    for (const std::string& part : SplitPath(path)) {
      if (part == "..") RaiseError(kBadPath);
    }
    return plat::ConfinePath(FBase, JoinPath(FBase, path));
  }
  std::lock_guard<std::mutex> lock(FLock);
  if (!FDrivePattern) {
    FDrivePattern = std::make_unique<plat::TRegExpr>(R"((?i)^\\([a-z])(\\.+)?$)");
  }
  if (FDrivePattern->Exec(path)) {
    return FDrivePattern->Match(1) + ":" + FDrivePattern->Match(2);
  }
  return std::string(path);
}

void TVFSFile::List(std::string_view path, plat::TStringList& strings) {
  if (FBase.empty() && path.empty()) {
    // Every drive letter names the one root of this system.
    strings.Add("C");
    return;
  }
  const std::string local = LocalPath(path);
  if (!plat::DirectoryExists(local)) RaiseError(kNoPath);
  for (const auto& entry : plat::ScanFolder(JoinPath(local, "*"), plat::faAnyFile)) {
    strings.Add(entry.Name);
  }
}

bool TVFSFile::FolderExists(std::string_view path) {
  if (FBase.empty()) {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FLoneDrivePattern) {
      FLoneDrivePattern = std::make_unique<plat::TRegExpr>(R"((?i)^(\\)?[a-z](\\)?$)");
    }
    if (FLoneDrivePattern->Exec(path)) return true;
  }
  return plat::DirectoryExists(LocalPath(path));
}

void TVFSFile::CreateFolder(std::string_view path) {
  const std::string local = LocalPath(path);
  if (plat::DirectoryExists(local) || plat::FileExists(local)) {
    RaiseErrorFmt(kFolderExists, {plat::ShortName(ExtractFileName(local))});
  }
  const std::string parent = ExtractFileDir(plat::ResolvePath(local));
  if (!plat::DirectoryExists(parent)) RaiseError(kNoPath);
  if (!plat::CreateDir(local)) {
    RaiseErrorFmt("Не удалось создать папку \"%s\": %s",
                  {plat::ShortName(local), plat::FileErrorText(errno)});
  }
}

void TVFSFile::Delete(std::string_view path) {
  if (FBase.empty()) {
    RemoveFileOrDir(LocalPath(path));
    return;
  }
  // The last part is deleted by its own name: a link there goes, not what it points to. The base
  // itself is never deleted through its file system.
  plat::CheckPathText(path);
  const std::vector<std::string> parts = SplitPath(path);
  if (parts.empty()) RaiseError(kBadPath);
  std::string parent;
  for (size_t i = 0; i + 1 < parts.size(); ++i) parent += parts[i] + "\\";
  const std::string target = JoinPath(LocalPath(parent), parts.back());
  if (parts.back() == ".." || plat::ResolvePath(target) == plat::ConfinePath(FBase, FBase)) {
    RaiseError(kBadPath);
  }
  RemoveFileOrDir(target);
}

bool TVFSFile::FileExists(std::string_view path) { return plat::FileExists(LocalPath(path)); }

void TVFSFile::WriteFile(std::string_view path, PConstCell cell) {
  const std::string local = plat::ResolvePath(LocalPath(path));
  if (!plat::DirectoryExists(ExtractFileDir(local))) RaiseError(kNoPath);
  std::size_t size = CellDataSize(cell);
  const std::uint8_t* data = CellData(cell);
  if (CellKind(cell) == kCellStr && size > 0 && data[size - 1] == 0) --size;
  WriteFileReplacing(local, data, size, false);
}

TCellHolder TVFSFile::ReadFile(std::string_view path) {
  const std::string bytes = ReadWholeFile(LocalPath(path), kMaxCellSize - 5);
  TCellHolder cell(MakeCell(kCellStr, nullptr, bytes.size() + 1));
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), CellData(cell.get()));
  return cell;
}

void TVFSFile::SaveText(std::string_view text) {
  plat::TStringList lines;
  lines.SetText(text);
  lines.SaveToFile(FileURLToPath(FBase));
}

// --- Helpers -------------------------------------------------------------------------------------

std::string MakeFileURL(std::string_view path) {
  std::string url = "file:\\";
  if (path.size() > 1) {
    url += path[0];
    url += path.substr(2);
  } else {
    url += path;
  }
  return url;
}

std::string FileURLToPath(std::string_view text) {
  std::string path(text);
  const size_t at = path.find("file:\\");
  if (at != std::string::npos) path.erase(at, 6);
  if (!path.empty()) path.insert(1, ":");
  return path;
}

bool VFSFolderHasEntries(TVFSCustom& fileSystem, std::string_view path) {
  if (!fileSystem.FolderExists(path)) return false;
  plat::TStringList names;
  fileSystem.List(path, names);
  return names.Count() > 0;
}

// --- Stored file trees ----------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseBadFileTree(const char* reason) {
  RaiseError(std::string(kBadFileTree) + ": " + reason);
}

void CheckEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/") != std::string::npos) {
    RaiseBadFileTree("неверное имя");
  }
  try {
    plat::CheckPathText(name);  // a NUL byte or an overlong name
  } catch (const std::exception&) {
    RaiseBadFileTree("неверное имя");
  }
}

// Checks the folder record the maker stands on and every folder below it.
void CheckLocalFolder(TObjMaker& maker, int depth, std::string_view mainFile) {
  PCell folder = maker.CellAt(0);
  if (!folder) return;  // an empty folder
  if (CellKind(folder) != kCellNode) RaiseBadFileTree("папка не является узлом");
  if (depth > kMaxFileTreeDepth) RaiseBadFileTree("слишком глубокая вложенность");
  // Lookups find an entry by the collation that ignores case: a second entry of the same name
  // could never be reached.
  std::set<std::string> seen;
  const int count = maker.ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    if (!maker.IsNode(i)) RaiseBadFileTree("запись не является узлом");
    TMakerChildScope entry(maker, i);
    PCell name = maker.CellAt(1);
    if (!name || CellKind(name) != kCellStr) RaiseBadFileTree("нет имени");
    const std::string text = CellToString(name);
    CheckEntryName(text);
    if (!seen.insert(plat::CollationKey(text, true)).second) {
      RaiseBadFileTree("повторяющееся имя");
    }
    const bool main = depth == 0 && !mainFile.empty() && plat::AnsiSameText(text, mainFile);
    PCell file = maker.CellAt(2);
    PCell subfolder = maker.CellAt(3);
    if (file) {
      if (subfolder) RaiseBadFileTree("запись одновременно файл и папка");
      if (CellKind(file) == kCellNode) RaiseBadFileTree("файл является узлом");
      if (main && CellKind(file) != kCellStr) RaiseBadFileTree("скрипт не является текстом");
      continue;
    }
    if (!subfolder || CellKind(subfolder) != kCellNode) RaiseBadFileTree("папка без записи");
    if (main) RaiseBadFileTree("скрипт является папкой");
    TMakerChildScope inner(maker, 3);
    CheckLocalFolder(maker, depth + 1, mainFile);
  }
}

}  // namespace

PCellTree CheckedLocalFileTree(PConstCell record, std::string_view mainFile) {
  if (CellKind(record) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  }
  CheckCellTreeBlock(record, CellSize(record));
  {
    TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(record), false);
    CheckLocalFolder(maker, 0, mainFile);
  }
  return PackCellTree(static_cast<PConstCellTree>(record));
}

}  // namespace kr
