/*
 * Finds, rotates, trims, compares and deletes files on top of the platform layer, and holds the
 * folder listing, the process launcher and the folder scanner. The free functions keep no state
 * between calls: each looks at the disk anew, and both rotations end in FreeFileName, so they
 * answer a name and create nothing. TDirectory is a snapshot that changes only through Refresh,
 * which SetPath and DeleteEntry call. A scanner is driven from outside by Run, which brackets the
 * virtual Scan with BeginScan and EndScan and leaves the result in the scanner's list.
 */
#include "foundation/files/folders.h"

#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/list.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/regex.h"
#include "platform/string_list.h"
#include "platform/sync.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace kr {
namespace {

// Chunk of the content comparisons and checksums.
constexpr int64_t kChunkSize = 262144;

// Tries of FreeFileName: a folder never holds that many copies, and a name that never passes
// (an unusable folder) must end in an error, not a loop.
constexpr int64_t kMaxFreeNameTries = 100000;

// Something of that name is there (a file, a folder, a link, to something or to nothing, or
// anything else).
bool EntryExists(std::string_view path) {
  if (plat::FileExists(path) || plat::DirectoryExists(path)) return true;
  // lstat looks at the link itself and not at its target, so a link that points to nothing still
  // counts as an entry.
  struct stat st;
  return ::lstat(plat::ToSystemPath(path).c_str(), &st) == 0;
}

// The path without the extension of its file name.
std::string WithoutExtension(std::string_view path) {
  // The extension is cut with its dot, so "a/log.txt" gives "a/log" and a number can be put
  // between the two parts.
  return std::string(path.substr(0, path.size() - ExtractFileExt(path).size()));
}

// The folder to list for a file or mask path; the base folder when it has none.
std::string FolderOf(std::string_view path) {
  std::string folder = ExtractFileDir(path);
  return folder.empty() ? BaseFolder() : folder;
}

// The number n of a name "stem_n.ext" (case ignored; n written as FreeFileName writes it), or 0.
int CopyNumber(const std::string& upperName, const std::string& upperStem,
               const std::string& upperExt) {
  // All three arguments must already be in upper case. For "LOG_12.TXT" with stem "LOG" and
  // extension ".TXT" the prefix takes 4 characters and the extension 4 of the 10, which leaves
  // "12" and gives 12.
  const std::string prefix = upperStem + "_";
  // At least one character must remain between prefix and extension. This keeps the length
  // subtraction below from wrapping and makes digits[0] valid.
  if (upperName.size() <= prefix.size() + upperExt.size()) return 0;
  if (upperName.compare(0, prefix.size(), prefix) != 0) return 0;
  if (upperName.compare(upperName.size() - upperExt.size(), upperExt.size(), upperExt) != 0) return 0;
  const std::string digits =
      upperName.substr(prefix.size(), upperName.size() - prefix.size() - upperExt.size());
  // Nine digits at most (999999999) still fit an int. A leading zero is never written by
  // FreeFileName, so "LOG_01.TXT" is a foreign file and not copy 1.
  if (digits.size() > 9 || digits[0] == '0') return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Adds the matches of this folder first and then goes down, so a parent's files precede those of
// its subfolders. The mask is tested against file names only; subfolders are entered whatever
// their names.
void FindInFolder(const std::string& folder, plat::TRegExpr& expr, bool recursive,
                  plat::TStringList& list) {
  for (const plat::TSearchRec& rec :
       plat::ScanFolder(JoinPath(folder, "*"), plat::faAnyFile & ~plat::faDirectory)) {
    if (expr.Exec(rec.Name)) list.Add(JoinPath(folder, rec.Name));
  }
  if (!recursive) return;
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(folder, "*"), plat::faAnyFile)) {
    // Links to folders are skipped because one that points back up the tree would make the
    // recursion endless.
    if ((rec.Attr & plat::faDirectory) == 0 || (rec.Attr & plat::faSymLink) != 0) continue;
    FindInFolder(JoinPath(folder, rec.Name), expr, recursive, list);
  }
}

[[noreturn]] void RaiseShortRead(int which) {
  RaiseError(which == 1 ? "FS1.Read(P1, Sz) <> Sz" : "FS1.Read(P2, Sz) <> Sz");
}

}  // namespace

// --- File utilities ------------------------------------------------------------------------------

bool IsFileWritable(std::string_view file) {
  if (!EntryExists(file)) return true;
  plat::TFile f;
  // The file is opened only to see whether that succeeds (0), and the handle closes again when f
  // goes out of scope, so the answer describes the moment of the call.
  return f.TryOpen(file, plat::fmOpenWrite | plat::fmShareExclusive) == 0;
}

std::string FreeFileName(std::string_view file, bool needWritable) {
  // The path layer refuses a NUL or an overlong name here, before the loop: the system would
  // see a NUL-cut name that always exists.
  plat::CheckPathText(file);
  const auto passes = [needWritable](const std::string& name) {
    return needWritable ? IsFileWritable(name) : !EntryExists(name);
  };
  std::string name(file);
  if (passes(name)) return name;
  const std::string stem = WithoutExtension(file);
  const std::string ext = ExtractFileExt(file);
  // Each try starts from the original stem, not from the previous try, so the numbers do not pile
  // up. The lowest free number wins: with "log.txt" and "log_2.txt" present the answer is
  // "log_1.txt".
  for (int64_t n = 1; n <= kMaxFreeNameTries; ++n) {
    name = stem + "_" + std::to_string(n) + ext;
    if (passes(name)) return name;
  }
  RaiseErrorFmt("Нет свободного имени для файла \"%s\"", {plat::ShortName(file)});
}

std::string FreeWritableFileName(std::string_view file) {
  return FreeFileName(file, true);
}

// Deletes first and picks the name afterwards, so a place freed by the rotation can be used again.
// With keep 3 and the five files "log.txt" to "log_4.txt", the two oldest go; if "log.txt" is one
// of them, its name is returned. Numbers are therefore no measure of age, which is why the write
// time decides. The file the caller then creates comes on top of the keep files left.
std::string RotateFilesAndFreeName(std::string_view file, int keep) {
  const std::string dir = ExtractFileDir(file);
  const std::string name = ExtractFileName(file);
  const std::string upperName = plat::AnsiUpperCase(name);
  const std::string upperExt = plat::AnsiUpperCase(ExtractFileExt(name));
  const std::string upperStem = upperName.substr(0, upperName.size() - upperExt.size());

  struct TCopy {
    std::string Path;
    int64_t Time;
    int Number;
  };
  std::vector<TCopy> copies;
  // With an empty name the stem and extension would be empty too, and unrelated files such as "_5"
  // would pass as copies.
  if (!name.empty()) {
    for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(FolderOf(file), "*"))) {
      if ((rec.Attr & plat::faDirectory) != 0) continue;
      const std::string upper = plat::AnsiUpperCase(rec.Name);
      int number = 0;
      // Number 0 stands for the file itself, which skips the CopyNumber test; for another name a 0
      // from CopyNumber means it is no copy, and it is left alone.
      if (upper != upperName && (number = CopyNumber(upper, upperStem, upperExt)) == 0) continue;
      copies.push_back({JoinPath(dir, rec.Name), rec.Time, number});
    }
  }
  // A negative keep must become 0 before the subtraction below: with 3 copies and keep -1 the
  // excess would come out as 4 and the loop would run past the end of the list.
  if (keep < 0) keep = 0;
  if (static_cast<int64_t>(copies.size()) > keep) {
    std::stable_sort(copies.begin(), copies.end(), [](const TCopy& a, const TCopy& b) {
      // With equal times the lower number goes first, so the unnumbered file goes before its
      // copies.
      return a.Time != b.Time ? a.Time < b.Time : a.Number < b.Number;
    });
    const size_t excess = copies.size() - static_cast<size_t>(keep);
    for (size_t i = 0; i < excess; ++i) plat::DeleteFile(copies[i].Path);  // failures ignored
  }
  return FreeFileName(file, false);
}

// Works on one listing of the folder taken before anything is deleted: entries holds the files
// that count, regularNames all regular files, so that a companion can be looked up without asking
// the disk again. Companions that do not match the mask do not count towards keep.
std::string RotateFilesAndFreeName(std::string_view file, int keep, std::string_view mask,
                                   std::string_view companionExt) {
  const std::string dir = ExtractFileDir(file);
  const std::string folder = FolderOf(file);
  plat::TRegExpr expr(MaskToRegExpr(mask) + "$");
  // Only a regular file counts or goes: a link (to a file or a folder) stays where it is.
  auto regular = [](const plat::TSearchRec& rec) {
    return (rec.Attr & (plat::faDirectory | plat::faSymLink)) == 0;
  };
  struct TEntry {
    std::string Name;
    int64_t Time;
  };
  std::vector<TEntry> entries;
  std::vector<std::string> regularNames;
  for (const plat::TSearchRec& rec : plat::ScanFolder(JoinPath(folder, "*"))) {
    if (!regular(rec)) continue;
    // Noted before the mask is tested, since a companion usually has another extension and would
    // not match the mask.
    regularNames.push_back(rec.Name);
    if (expr.Exec(rec.Name)) entries.push_back({rec.Name, rec.Time});
  }
  if (keep < 0) keep = 0;
  if (static_cast<int64_t>(entries.size()) > keep) {
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
      return a.Time != b.Time ? a.Time < b.Time : a.Name < b.Name;
    });
    const size_t excess = entries.size() - static_cast<size_t>(keep);
    for (size_t i = 0; i < excess; ++i) {
      plat::DeleteFile(JoinPath(dir, entries[i].Name));  // failures ignored
      if (companionExt.empty()) continue;
      const std::string& name = entries[i].Name;
      // For "run.log" and the companion extension ".idx" this gives "run.idx"; the extension must
      // be passed with its dot.
      const std::string companion =
          name.substr(0, name.size() - ExtractFileExt(name).size()) + std::string(companionExt);
      // The first test covers a companion extension equal to the file's own, where the file has
      // just been dealt with. The lookup compares names exactly, letter case included, and
      // confines the deletion to regular files.
      if (companion != name &&
          std::find(regularNames.begin(), regularNames.end(), companion) != regularNames.end()) {
        plat::DeleteFile(JoinPath(dir, companion));
      }
    }
  }
  return FreeFileName(file, false);
}

void FindFilesByMask(std::string_view maskPath, bool recursive, plat::TStringList& list) {
  // The "$" ties the match to the end of the name, so that "*.txt" does not accept "a.txt.bak".
  plat::TRegExpr expr(MaskToRegExpr(ExtractFileName(maskPath)) + "$");
  FindInFolder(FolderOf(maskPath), expr, recursive, list);
}

void RemoveDirEx(std::string_view folder) {
  std::vector<std::string> failed;
  if (plat::DeleteTree(folder, &failed)) return;
  // errno is saved at once, because building the message below may change it.
  const int error = errno;
  // When no single name was reported, the folder itself is named, so the message is never left
  // without a path.
  if (failed.empty()) failed.emplace_back(folder);
  std::string names;
  for (const std::string& f : failed) names += (names.empty() ? "" : ", ") + f;
  throw plat::EInOutError(plat::Format("RemoveDirEx: не удалось удалить файлы: %s", {names}),
                          error != 0 ? error : EIO);
}

void RemoveFileOrDir(std::string_view path) {
  if (plat::DirectoryExists(path)) {
    RemoveDirEx(path);
  } else if (plat::FileExists(path)) {
    if (!plat::DeleteFile(path)) {
      const int error = errno;
      throw plat::EInOutError(plat::Format("RemoveFileOrDir: ошибка удаления %s", {path}),
                              error != 0 ? error : EIO);
    }
  }
}

void DeleteFileRetry(std::string_view file, int milliseconds) {
  // The division rounds down: 250 ms gives two attempts with one pause between them, and less than
  // 100 ms gives no attempt at all.
  const int attempts = milliseconds / 100;
  for (int i = 0; i < attempts; ++i) {
    if (plat::DeleteFile(file)) return;
    // A file that is not there counts as done; after other errors the next attempt may succeed,
    // for example once another process has closed the file.
    if (errno == ENOENT || errno == ENOTDIR) return;
    if (i + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TrimFileHead(std::string_view file, int64_t limit, int64_t keep) {
  if (!plat::FileExists(file)) return;
  // After these two lines keep lies between 0 and limit, or is 0 for a negative limit. As the size
  // is at least limit further on, size - keep cannot be negative. With limit 1000, keep 400 and a
  // file of 1500 bytes, the copy starts at 1100 and takes the last 400.
  if (keep > limit) keep = limit;
  if (keep < 0) keep = 0;
  // Held open (exclusively) until the trimmed copy has replaced it, so that no other writer of
  // the engine appends to the old file meanwhile.
  plat::TFile source(file, plat::fmOpenReadWrite);
  const int64_t size = source.Size();
  if (size < limit) return;
  const std::string tmp = std::string(file) + "tmp";
  try {
    plat::TFile target(tmp, plat::fmCreate);
    source.Seek(size - keep, 0);
    // With keep 0 the buffer is empty and the loop does not run, so the file is replaced by an
    // empty one.
    std::vector<char> buffer(static_cast<size_t>(std::min(keep, kChunkSize)));
    for (int64_t left = keep; left > 0;) {
      const int64_t n = source.Read(buffer.data(), std::min<int64_t>(left, buffer.size()));
      // A read that gives nothing before the tail is complete must stop here: left would no longer
      // shrink and the loop would not end.
      if (n <= 0) RaiseErrorFmt("TrimFileHead: файл %s изменился при чтении", {file});
      target.Write(buffer.data(), n);
      left -= n;
    }
    // The order matters: the tail has to be on the disk before the rename puts it in the place of
    // the old file, otherwise a crash could leave the name pointing at incomplete data.
    target.Flush();
    target.Close();
    if (!plat::RenameFileReplace(tmp, file)) {
      const int error = errno;
      throw plat::EInOutError(plat::Format("TrimFileHead: не удалось заменить файл %s", {file}),
                              error != 0 ? error : EIO);
    }
  } catch (...) {
    // The old file still stands under its own name here, so only the partial copy is removed
    // before the error goes on.
    plat::DeleteFile(tmp);
    throw;
  }
}

bool SameFileContents(std::string_view a, std::string_view b) {
  const bool hasA = plat::FileExists(a);
  const bool hasB = plat::FileExists(b);
  if (!hasA && !hasB) return true;
  if (hasA != hasB) return false;
  plat::TFile fa(a, plat::fmOpenRead | plat::fmShareDenyNone);
  plat::TFile fb(b, plat::fmOpenRead | plat::fmShareDenyNone);
  const int64_t size = fa.Size();
  // Different sizes settle the answer before any byte is read. Two empty files pass this test,
  // skip the loop and are equal.
  if (size != fb.Size()) return false;
  std::vector<char> bufA(static_cast<size_t>(std::min(size, kChunkSize)));
  std::vector<char> bufB(bufA.size());
  for (int64_t left = size; left > 0;) {
    // The last chunk may be shorter: 600000 bytes are read as 262144, 262144 and 75712. Only the
    // first sz bytes are compared, as the rest of the buffers still holds the previous chunk.
    const int64_t sz = std::min<int64_t>(left, bufA.size());
    if (fa.Read(bufA.data(), sz) != sz) RaiseShortRead(1);
    if (fb.Read(bufB.data(), sz) != sz) RaiseShortRead(2);
    if (!std::equal(bufA.begin(), bufA.begin() + sz, bufB.begin())) return false;
    left -= sz;
  }
  return true;
}

uint32_t FileChecksum(std::string_view file) {
  if (!plat::FileExists(file)) return 0;
  plat::TFile f(file, plat::fmOpenRead | plat::fmShareDenyNone);
  // BufferChecksum's rule (xor each byte in, rotate left by one; a final 0 given as 1), run over
  // the file in chunks instead of one block of its whole size.
  std::vector<uint8_t> buffer(kChunkSize);
  // The value carries over from chunk to chunk, so the chunk size has no influence on the result.
  // The bytes 1 and 2 show the rule: 0 xor 1 is 1, rotated 2; 2 xor 2 is 0, rotated 0; the final 0
  // is given as 1. An empty file also gives 1, which keeps 0 free to mean a missing file.
  uint32_t value = 0;
  for (;;) {
    const int64_t n = f.Read(buffer.data(), kChunkSize);
    if (n <= 0) break;
    for (int64_t i = 0; i < n; ++i) {
      value ^= buffer[static_cast<size_t>(i)];
      value = value << 1 | value >> 31;
    }
  }
  return value == 0 ? 1 : value;
}

int64_t GetFileSize64(std::string_view file) {
  plat::TFile f(file, plat::fmOpenRead | plat::fmShareDenyWrite);
  return f.Size();
}

bool DriveAvailable(std::string_view path) {
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
  if (!drive) return true;
  // For "C:\logs" the root "C:\" is asked; a negative answer means that the size could not be
  // read. Paths without a drive letter were answered true above without a look at the disk.
  return plat::DiskFree(std::string(path.substr(0, 2)) + "\\") >= 0;
}

void SaveTextLines(std::string_view file, std::string_view text) {
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos)
    text = text.substr(0, zero);
  plat::TStringList lines;
  lines.SetText(text);
  lines.SaveToFile(file);
}

// --- Folder listing ------------------------------------------------------------------------------

TDirectory::TDirectory(std::string_view folder) {
  SetPath(folder);
}

void TDirectory::SetPath(std::string_view folder) {
  FPath = folder;
  Refresh();
}

void TDirectory::Refresh() {
  // The old entries go first, so references and pointers obtained from EntryAt, FileAt or
  // LastFolder are invalid after a refresh.
  FEntries.clear();
  if (FPath.empty()) return;
  for (plat::TSearchRec& rec : plat::ScanFolder(JoinPath(FPath, "*.*"), plat::faAnyFile)) {
    TDirRec entry;
    entry.Name = std::move(rec.Name);
    entry.Kind = (rec.Attr & plat::faDirectory) != 0 ? 1 : 0;
    entry.Attr = rec.Attr;
    entry.Size = rec.Size;
    entry.Time = rec.Time;
    FEntries.push_back(std::move(entry));
  }
}

int TDirectory::FolderCount() const {
  return static_cast<int>(
      std::count_if(FEntries.begin(), FEntries.end(), [](const TDirRec& e) { return e.Kind == 1; }));
}

int TDirectory::FileCount() const {
  // Whatever is not a folder counts as a file, the same rule FileAt uses, so FileAt answers an
  // entry for 1 to FileCount.
  return EntryCount() - FolderCount();
}

const TDirRec& TDirectory::EntryAt(int index) const {
  if (index < 1 || index > EntryCount()) {
    throw plat::EListError(plat::Format("List index out of bounds (%d)", {index}));
  }
  return FEntries[static_cast<size_t>(index - 1)];
}

const TDirRec* TDirectory::FileAt(int n) const {
  if (n < 1) return nullptr;
  for (const TDirRec& e : FEntries) {
    // n is lowered only for entries that are not folders. In the order folder, file, folder, file,
    // FileAt(2) passes the first file with n at 1 and answers the fourth entry.
    if (e.Kind != 1 && --n == 0) return &e;
  }
  return nullptr;
}

const TDirRec* TDirectory::LastFolder() const {
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (it->Kind == 1) return &*it;
  }
  return nullptr;
}

void TDirectory::DeleteEntry(int index) {
  // The path is built before anything is deleted, because the refresh replaces the entries. A bad
  // index raises here, with disk and listing unchanged.
  const std::string path = JoinPath(FPath, EntryAt(index).Name);
  try {
    RemoveFileOrDir(path);
  } catch (...) {
    // A failed deletion may already have removed part of a folder's contents, so the listing is
    // renewed before the error goes on.
    Refresh();
    throw;
  }
  Refresh();
}

std::unique_ptr<TDirectory> TDirectory::SubDirectory(std::string_view name, bool make) const {
  const std::string path = JoinPath(FPath, name);
  if (make && !plat::ForceDirectories(path)) RaiseError("not ForceDirectories");
  return std::make_unique<TDirectory>(path);
}

void TDirectory::Summary(TFolderSummary& summary) const {
  // Reset first, so a summary used before does not add its old totals.
  summary = TFolderSummary();
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TDirRec& e = FEntries[i];
    switch (e.Kind) {
      case 0:
        ++summary.FileCount;
        summary.FileBytes += e.Size;
        break;
      case 1:
        ++summary.FolderCount;
        // This is the size the listing gives for the folder entry itself; the contents of
        // subfolders are not added up.
        summary.FolderBytes += e.Size;
        break;
      default:
        RaiseCaseOutOfRange("Rec[i].Kind");
    }
  }
}

void FolderSummary(std::string_view folder, TFolderSummary& summary) {
  TDirectory(folder).Summary(summary);
}

// --- Shell launcher ------------------------------------------------------------------------------

int TFileExecuter::Execute() {
  plat::TProcess process = plat::ShellExecute(File, Parameters, Folder);
  // Without kWait a 0 says only that the start succeeded, so Run can report a failing exit code
  // only when kWait is set.
  if ((Flags & kWait) == 0) return 0;
  process.WaitFor(plat::INFINITE);
  return process.ExitCode();
}

void TFileExecuter::Run() {
  const int code = Execute();
  if (code != 0) RaiseErrorFmt("Приложение \"%s\" вернуло ошибку %d", {File, code});
}

// --- Scanners ------------------------------------------------------------------------------------

TCustomScaner::~TCustomScaner() = default;

// An override that answers false must not leave running set, since Run then returns without
// calling EndScan.
bool TCustomScaner::BeginScan() {
  FRunning = true;
  return true;
}

void TCustomScaner::EndScan() {
  FRunning = false;
}

void TCustomScaner::Run() {
  // The job lives as a local until Run returns or raises, so it also covers BeginScan and EndScan.
  const TLongJob job("{D6D60448-8D62-41DE-984C-E9CE108DD991}", "Сканирование", 1, 0, 0);
  if (!BeginScan()) return;
  try {
    Scan();
  } catch (...) {
    EndScan();
    throw;
  }
  EndScan();
}

// The list is made here already, so that List() has an object to refer to before the first scan.
TKRFileScaner::TKRFileScaner() : FList(std::make_unique<plat::TStringList>()) {}

TKRFileScaner::~TKRFileScaner() = default;

void TKRFileScaner::Scan() {
  // Each scan makes a new list instead of emptying the old one, so a reference taken from List()
  // before the scan must not be used after it.
  FList = std::make_unique<plat::TStringList>();
  const std::string fileMask = FileMask.empty() ? "*.*" : FileMask;
  const std::string folderMask = FolderMask.empty() ? "*.*" : FolderMask;
  if (plat::DirectoryExists(Folder)) ScanFolder(Folder, fileMask, folderMask);
}

void TKRFileScaner::ScanFolder(const std::string& folder, const std::string& fileMask,
                               const std::string& folderMask) {
  if (ListFiles) {
    for (const plat::TSearchRec& rec :
         plat::ScanFolder(JoinPath(folder, fileMask), plat::faAnyFile & ~plat::faDirectory)) {
      FList->Add(JoinPath(folder, rec.Name));
    }
  }
  // FolderMask limits the descent as well as the listing: with "log*" a folder "log1/data" is not
  // entered, so its files are not found even if they match the file mask.
  for (const plat::TSearchRec& rec :
       plat::ScanFolder(JoinPath(folder, folderMask), plat::faAnyFile)) {
    if ((rec.Attr & plat::faDirectory) == 0) continue;
    const std::string path = JoinPath(folder, rec.Name);
    if (ListFolders) FList->Add(path);
    // A linked folder can be listed by the line above but is not entered, since a link to a parent
    // folder would make the recursion endless.
    if (Recursive && (rec.Attr & plat::faSymLink) == 0) ScanFolder(path, fileMask, folderMask);
  }
}

}  // namespace kr
