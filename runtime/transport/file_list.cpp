#include "runtime/transport/file_list.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "foundation/jobs/sys_log.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/string_list.h"

namespace kr {

namespace {

constexpr const char* kBadManifest = "Неверный формат списка файлов";

// A name, a blank, the size, a blank and the digest in upper-case digits; the name group is
// greedy, so a name may hold blanks.
constexpr const char* kLinePattern = "^(.+)\\s([0-9]+)\\s([0-9A-F]{32})$";

[[noreturn]] void RaiseBadName(std::string_view name) {
  RaiseErrorFmt("Недопустимое имя файла: %s", {plat::ShortName(name)});
}

// The field's cell when it is absent or of the kind and data size asked (0: any size); another
// raises the manifest's format error.
PCell FieldOfKind(const TObjMaker& maker, int n, std::uint8_t kind, std::uint32_t dataSize) {
  PCell cell = maker.CellAt(n);
  if (!cell) return nullptr;
  if (CellKind(cell) != kind || (dataSize != 0 && CellDataSize(cell) != dataSize)) {
    RaiseError(kBadManifest);
  }
  return cell;
}

// A name that is sound but for a colon: a file the serving side has on its disk under a name
// this side cannot take (a drive or a stream of a Windows file). Its entry is left out of the
// manifest rather than the manifest refused; other bad names refuse it whole.
bool HasOnlyAColonAgainstIt(const TObjMaker& maker) {
  PCell name = maker.CellAt(1);
  if (!name || CellKind(name) != kCellStr) return false;
  std::string text = CellToString(name);
  if (text.find(':') == std::string::npos) return false;
  std::replace(text.begin(), text.end(), ':', '_');
  try {
    CheckRelativeFileName(text);
  } catch (const EKRException&) {
    return false;
  }
  return true;
}

// The name of a file below the update folder as a manifest writes it: the folder's text taken off
// the front, "\\" between the parts.
std::string ManifestName(const std::string& root, std::string_view path) {
  std::string name(path);
  if (name.starts_with(root)) name.erase(0, root.size());
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// Every file below the folder whose name holds a dot, the folder's files before its subfolders.
// Symbolic links are left out, files and folders alike: the manifest shows what lies in the update
// folder, never the size and digest of a file elsewhere that a link leads to. Neither are devices,
// pipes and sockets listed, whose reading could block or never end. A file that cannot be read
// raises with its name relative to the update folder.
void ListUpdateFiles(const std::string& root, const std::string& folder, bool init,
                     std::vector<std::unique_ptr<TFileInfo>>& made) {
  const std::vector<plat::TSearchRec> entries = plat::ScanFolder(JoinPath(folder, "*"));
  for (const plat::TSearchRec& entry : entries) {
    if ((entry.Attr & (plat::faSymLink | plat::faSysFile | plat::faDirectory)) != 0) continue;
    if (entry.Name.find('.') == std::string::npos) continue;
    const std::string path = JoinPath(folder, entry.Name);
    const std::string name = ManifestName(root, path);
    if (entry.Size > std::numeric_limits<std::int32_t>::max()) {
      RaiseErrorFmt("Файл слишком велик: %s", {plat::ShortName(name)});
    }
    std::unique_ptr<TFileInfo> info;
    try {
      info = TFileInfo::CreateForFile(path);
    } catch (const plat::EInOutError& error) {
      throw plat::EInOutError(plat::Format("Не удалось прочитать файл обновления %s: %s",
                                           {plat::ShortName(name),
                                            plat::FileErrorText(error.ErrorCode)}),
                              error.ErrorCode);
    }
    info->Name = name;
    info->Init = init;
    made.push_back(std::move(info));
  }
  for (const plat::TSearchRec& entry : entries) {
    if ((entry.Attr & plat::faDirectory) == 0 || (entry.Attr & plat::faSymLink) != 0) continue;
    ListUpdateFiles(root, JoinPath(folder, entry.Name), init, made);
  }
}

}  // namespace

// --- TFileInfo -----------------------------------------------------------------------------------

std::unique_ptr<TFileInfo> TFileInfo::CreateForFile(std::string_view path) {
  auto info = std::make_unique<TFileInfo>();
  info->Name = std::string(path);
  const std::int64_t size = GetFileSize64(path);
  if (size > std::numeric_limits<std::int32_t>::max()) {
    RaiseErrorFmt("Файл слишком велик: %s", {plat::ShortName(path)});
  }
  info->Size = static_cast<std::int32_t>(size);
  MD5OfFile(path, info->Digest);
  return info;
}

bool TFileInfo::SameAs(const TFileInfo& other) const {
  return Name == other.Name && Size == other.Size && SameDigest(Digest, other.Digest);
}

void TFileInfo::ReadFromRecord(TObjMaker& maker) {
  PCell name = FieldOfKind(maker, 1, kCellStr, 0);
  PCell digest = FieldOfKind(maker, 2, kCellNone, sizeof(TMD5Digest));
  PCell size = FieldOfKind(maker, 3, kCellInt, 4);
  PCell init = FieldOfKind(maker, 4, kCellBool, 4);
  const std::int32_t bytes = CellToInteger(size);
  if (bytes < 0) RaiseError(kBadManifest);
  // Last, so that a refused name tells the caller the rest of the entry is sound.
  std::string text = CellToString(name);
  CheckRelativeFileName(text);
  Name = std::move(text);
  if (digest) CellToBytes(digest, Digest.data(), Digest.size());
  Size = bytes;
  Init = CellToBoolean(init, false);
}

void TFileInfo::WriteToRecord(TObjMaker& maker) const {
  maker.WriteString(1, Name);
  maker.SetCellAt(2, Bytes16ToCell(Digest.data()));
  maker.WriteInteger(3, Size);
  maker.WriteBoolean(4, Init);
}

// --- TFileList -----------------------------------------------------------------------------------

TFileInfo* TFileList::GetItem(int index) const {
  return static_cast<TFileInfo*>(static_cast<TObject*>(Get(index)));
}

void TFileList::AddItem(std::unique_ptr<TFileInfo> item) {
  Add(static_cast<TObject*>(item.get()));
  item.release();
}

TFileInfo* TFileList::FindFile(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    TFileInfo* info = GetItem(i);
    if (info->Name == name) return info;
  }
  return nullptr;
}

void TFileList::AddFolder(std::string_view folder, bool init) {
  // The listing names every file as its folder text joined to the rest; only that leading text is
  // taken off, so a folder name that recurs deeper in a path stays there.
  const std::string mask = JoinPath(folder, "*.*");
  std::string root = ExtractFileDir(mask);
  if (root.empty()) root = BaseFolder();
  std::vector<std::unique_ptr<TFileInfo>> made;
  ListUpdateFiles(root, root, init, made);
  for (auto& info : made) AddItem(std::move(info));
}

void TFileList::LoadFromFile(std::string_view path) {
  plat::TStringList lines;
  lines.LoadFromFile(path);
  plat::TRegExpr line(kLinePattern);
  for (int i = 0; i < lines.Count(); ++i) {
    bool matched = false;
    try {
      matched = line.Exec(lines.Strings(i));
    } catch (const plat::ERegExpr&) {
      // A line the matcher gives up on is as malformed as one it refuses.
    }
    if (!matched) continue;
    std::int32_t size = 0;
    if (!plat::TryStrToInt(line.Match(2), size)) continue;
    auto info = std::make_unique<TFileInfo>();
    info->Name = line.Match(1);
    info->Size = size;
    HexToDigest(line.Match(3), info->Digest);
    AddItem(std::move(info));
  }
}

void TFileList::SaveToFile(std::string_view path) const {
  plat::TStringList lines;
  for (int i = 0; i < Count(); ++i) {
    const TFileInfo* info = GetItem(i);
    lines.Add(plat::Format("%s %d %s", {info->Name, info->Size, DigestToHex(info->Digest)}));
  }
  lines.SaveToFile(path);
}

void TFileList::ReadFromRecord(TObjMaker& maker) {
  const int count = maker.ChildCount(0);
  std::vector<std::unique_ptr<TFileInfo>> read;
  std::vector<std::string> skipped;
  for (int n = 1; n <= count; ++n) {
    PCell record = maker.CellAt(n);
    if (CellKind(record) != kCellNode) RaiseError(kBadManifest);
    TMakerChildScope scope(maker, n);
    auto info = std::make_unique<TFileInfo>();
    try {
      info->ReadFromRecord(maker);
    } catch (const EKRException& e) {
      // The name is checked after every other field: an error other than the format's is the
      // name's, and the entry is otherwise sound.
      if (e.Message == kBadManifest || !HasOnlyAColonAgainstIt(maker)) throw;
      skipped.push_back(CellToString(maker.CellAt(1)));
      continue;
    }
    read.push_back(std::move(info));
  }
  Clear();
  for (auto& info : read) AddItem(std::move(info));
  for (const std::string& name : skipped)
    TSysLog::WriteFmtAs("FileList", "Файл пропущен, его имя здесь недопустимо: %s",
                        {plat::ShortName(name)});
}

void TFileList::ReadFromCell(PCellTree tree) {
  if (CellKind(tree) != kCellTree) RaiseError(kBadManifest);
  TObjMaker maker(TObjMaker::CreateOn, tree, false);
  PCell root = maker.CellAt(0);
  if (root && CellKind(root) != kCellNode) RaiseError(kBadManifest);
  ReadFromRecord(maker);
}

void TFileList::WriteToRecord(TObjMaker& maker) const {
  for (int i = 0; i < Count(); ++i) {
    TMakerChildScope scope(maker, i + 1);
    GetItem(i)->WriteToRecord(maker);
  }
}

PCellTree TFileList::WriteToCell() const {
  TObjMaker maker(TObjMaker::CreateNew);
  WriteToRecord(maker);
  return maker.DetachTree(true);
}

// --- Requests from peers -------------------------------------------------------------------------

std::string CheckRelativeFileName(std::string_view name) {
  if (name.empty() || name.size() > plat::kMaxPathText) RaiseBadName(name);
  if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos) {
    RaiseBadName(name);
  }
  std::string path = plat::NormalizeSeparators(name);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view step = std::string_view(path).substr(start, end - start);
    if (step.empty() || step == "." || step == ".." || step.size() > plat::kMaxNameText) {
      RaiseBadName(name);
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  return path;
}

std::string CheckFilePartRequest(std::string_view name, std::int64_t offset, std::int64_t size) {
  std::string path = CheckRelativeFileName(name);
  if (offset < 0 || size < 0) {
    RaiseErrorFmt("Недопустимая часть файла: смещение %d, размер %d", {offset, size});
  }
  if (size > kMaxFilePartSize) RaiseError("Размер ячейки >8Mb");
  return path;
}

std::string FilePartPath(std::string_view folder, std::string_view name, std::int64_t offset,
                         std::int64_t size) {
  const std::string relative = CheckFilePartRequest(name, offset, size);
  const std::string root = MakeAbsolutePath(folder);
  return plat::ConfinePath(root, JoinPath(root, relative));
}

}  // namespace kr
