// Files and folders as the stores, the log maintenance and the report jobs use them: free file
// names and rotation of numbered copies, deletion (with retries), tail trimming, content
// comparison and checksums, the in-memory folder listing TDirectory, the shell launcher
// TFileExecuter, texts written as lines (SaveTextLines), and the scanners (TCustomScaner and the
// folder scanner TKRFileScaner).
//
// Paths are engine paths (1251; see foundation/files/engine_paths.h). Numbered copies of a file "name.ext" are
// "name_1.ext", "name_2.ext", ... (the "%s_%d%s" form of FreeFileName).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/string_list.h"

namespace kr {

// --- File utilities ------------------------------------------------------------------------------

// True when the file does not exist or can be opened for writing with exclusive sharing.
bool IsFileWritable(std::string_view file);
// The file name itself when no such file exists (with needWritable: when IsFileWritable);
// else the first of "name_1.ext", "name_2.ext", ... that passes the same test. Any entry counts as
// there, a link to nothing too. A name with a NUL byte or too long is refused (EInOutError), and
// when no name passes within 100000 tries the error "Нет свободного имени для файла" is raised.
std::string FreeFileName(std::string_view file, bool needWritable);
// FreeFileName (file, true).
std::string FreeWritableFileName(std::string_view file);
// Rotation of a file's numbered copies: the file itself and its numbered copies in its folder are
// counted; when there are more than keep, the oldest of them (by last write time) are deleted
// until keep are left (failures ignored). Other files of the folder are never touched. Returns
// FreeFileName (file, false).
std::string RotateFilesAndFreeName(std::string_view file, int keep);
// Rotation of the files of one kind in the file's folder: the regular files whose names match
// the mask ("*" any run of characters, letter case ignored) count; when there are more than
// keep, the oldest of them (by last write time, then by name) are deleted until keep are left,
// each with its companion, the file of the same name with the companion extension in place of
// its own (when companionExt is not empty and that is a regular file). Folders, symbolic links
// and files the mask does not match are never touched; failures are ignored. Returns
// FreeFileName (file, false).
std::string RotateFilesAndFreeName(std::string_view file, int keep, std::string_view mask,
                                   std::string_view companionExt);
// Adds to the list the full path of every file (folders excluded) in the mask path's folder whose
// name matches the mask path's name part ("*" any run of characters, every other character
// itself, letter case ignored); with recursive, then the same in every subfolder (symbolic links
// to folders are not followed). A mask path without a folder searches the base folder.
void FindFilesByMask(std::string_view maskPath, bool recursive, plat::TStringList& list);

// Deletes everything below the folder and the folder itself. Names that could not be deleted
// are joined with ", " and raised as EInOutError "RemoveDirEx: не удалось удалить файлы: %s".
// The base folder and the folders that hold it are refused that way.
void RemoveDirEx(std::string_view folder);
// A folder: RemoveDirEx. An existing file: deleted; a failure raises EInOutError
// "RemoveFileOrDir: ошибка удаления %s". Nothing there: nothing.
void RemoveFileOrDir(std::string_view path);
// Up to (milliseconds div 100) attempts to delete the file, 100 ms apart; stops on success or
// when the file or its folder does not exist. Never raises.
void DeleteFileRetry(std::string_view file, int milliseconds);
// When the file exists and holds at least limit bytes, keeps only its last min (keep, limit)
// bytes. The tail is written to the file name followed by "tmp", flushed, and then replaces the
// file in one atomic rename, so a crash leaves the old file or the trimmed one, never neither.
void TrimFileHead(std::string_view file, int64_t limit, int64_t keep);
// True when neither file exists; false when only one does; else true when both have the same
// size and bytes. A short read raises "FS1.Read(P1, Sz) <> Sz" (first file) or
// "FS1.Read(P2, Sz) <> Sz" (second file).
bool SameFileContents(std::string_view a, std::string_view b);
// BufferChecksum (foundation/base/utils.h) of the whole file; 0 when the file does not exist.
uint32_t FileChecksum(std::string_view file);
// The file's size; the file is opened for reading, others allowed to read, and a failure raises
// the file layer's EInOutError.
int64_t GetFileSize64(std::string_view file);
// True when the path has no drive part (a letter and a colon) or that drive's size can be read.
bool DriveAvailable(std::string_view path);
// Creates or replaces the file with the text as lines: the text ends at its first character of
// code 0 and splits at CR LF, a lone CR and a lone LF; each line is written with CR LF after it,
// bytes as they stand. An empty text gives an empty file. A failure raises the file layer's
// EInOutError.
void SaveTextLines(std::string_view file, std::string_view text);

// --- Folder listing ------------------------------------------------------------------------------

// One entry of a folder listing.
struct TDirRec {
  std::string Name;
  uint8_t Kind = 0;   // 0 a file, 1 a folder
  uint32_t Attr = 0;  // as the listing gives them (platform/folder.h: faDirectory, ...)
  int64_t Size = 0;   // bytes of a file (64-bit, so large files are counted right)
  int64_t Time = 0;   // last write, as the listing gives it (nanoseconds since 1970, UTC)
};

struct TFolderSummary {
  int32_t FileCount = 0;
  int64_t FileBytes = 0;
  int32_t FolderCount = 0;
  int64_t FolderBytes = 0;
};

// The entries of one folder, hidden ones and folders included, "." and ".." left out, in the
// order of the system listing. Entries are numbered from 1.
class TDirectory {
 public:
  // An empty listing.
  TDirectory() = default;
  // Lists the folder at once.
  explicit TDirectory(std::string_view folder);

  const std::string& Path() const { return FPath; }
  // Lists the folder.
  void SetPath(std::string_view folder);
  // Lists the folder again.
  void Refresh();

  int EntryCount() const { return static_cast<int>(FEntries.size()); }
  int FolderCount() const;
  int FileCount() const;
  // index 1..EntryCount; another raises EListError "List index out of bounds (%d)".
  const TDirRec& EntryAt(int index) const;
  // The n-th entry that is not a folder (1-based); nullptr past the end.
  const TDirRec* FileAt(int n) const;
  // The last entry that is a folder; nullptr when there is none.
  const TDirRec* LastFolder() const;
  // RemoveFileOrDir of that entry, then lists the folder again.
  void DeleteEntry(int index);
  // A new listing of the subfolder; with make, the subfolder is first made with all missing
  // parents, a failure raising "not ForceDirectories".
  std::unique_ptr<TDirectory> SubDirectory(std::string_view name, bool make) const;
  // Counts the entries by kind and adds up their sizes.
  void Summary(TFolderSummary& summary) const;

 private:
  std::string FPath;
  std::vector<TDirRec> FEntries;
};

// Lists the folder and fills the summary.
void FolderSummary(std::string_view folder, TFolderSummary& summary);

// --- Shell launcher ------------------------------------------------------------------------------

// Starts a file the way the desktop does: a program is run with the parameters, any other file
// is opened with the program associated with its kind.
class TFileExecuter {
 public:
  static constexpr uint32_t kHidden = 1;  // start hidden (a window-less platform starts it as is)
  static constexpr uint32_t kWait = 2;    // wait for the end and return the exit code

  std::string Folder;      // the working folder; empty: the current one
  std::string Parameters;  // a command line
  std::string File;
  uint32_t Flags = 0;

  // Starts the file; a failing start raises the platform's EProcessError. With kWait, waits
  // without limit and returns the exit code; else returns 0.
  int Execute();
  // Execute; an exit code other than 0 raises "Приложение "%s" вернуло ошибку %d".
  void Run();
};

// --- Scanners ------------------------------------------------------------------------------------

class TCustomScaner {
 public:
  TCustomScaner() = default;
  virtual ~TCustomScaner();
  TCustomScaner(const TCustomScaner&) = delete;
  TCustomScaner& operator=(const TCustomScaner&) = delete;

  bool Running() const { return FRunning; }

  // Shown as the long job "Сканирование" while it runs: BeginScan; Scan; EndScan, also when
  // Scan raises (the error then passes on).
  void Run();

 protected:
  // Sets running; answers whether to scan.
  virtual bool BeginScan();
  // Clears running.
  virtual void EndScan();
  virtual void Scan() = 0;

 private:
  bool FRunning = false;
};

// Collects the full paths of the files (and, when asked, folders) under a root folder: in each
// folder first its files matching FileMask, then its folders matching FolderMask (each listed
// when ListFolders, entered when Recursive; symbolic links to folders are not entered). Masks
// are wildcard masks ignoring case ("*", "?"); an empty one means "*.*". A missing root gives an
// empty list.
class TKRFileScaner : public TCustomScaner {
 public:
  TKRFileScaner();
  ~TKRFileScaner() override;

  std::string Folder;
  std::string FileMask = "*.*";
  std::string FolderMask = "*.*";
  bool Recursive = false;
  bool ListFolders = false;
  bool ListFiles = true;

  // The result of the last scan (empty before the first).
  plat::TStringList& List() { return *FList; }

 protected:
  void Scan() override;

 private:
  void ScanFolder(const std::string& folder, const std::string& fileMask,
                  const std::string& folderMask);

  std::unique_ptr<plat::TStringList> FList;
};

}  // namespace kr
