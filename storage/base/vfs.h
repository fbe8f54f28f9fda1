// The virtual file system: one small interface through which scripts, the metadata constructor and
// the data sources read and write "files" whatever holds them.
//
// A file is a cell; a path is a text whose parts are separated by "\" (a "/" is taken the same
// way). Three file systems implement the interface:
//   TVFSRoot   several file systems mounted under drive names: "om:\a\b" goes to the drive "om"
//              with the rest "\a\b". These drives are the engine's own, not the system's.
//   TVFSLocal  a tree of records in memory (or inside stored data):
//                folder record:  child k = entry k (k = 1..count)
//                entry record:   child 1 = name (STR), child 2 = the file's cell (files only),
//                                child 3 = the folder's own record (folders only)
//   TVFSFile   a folder on disk; without a base folder ("drive mode") "\c\doc" names "c:\doc".
//
// Roots. A TVFSFile with a base keeps every path below its base: a NUL byte or an overlong text
// is refused by the path layer, a ".." part raises "Ошибка в имени пути", and a link inside the
// base is followed only when its target lies inside the base too (a link leading out, or to
// nothing, is refused); Delete removes a link itself, never what it points to, and never the base.
// The drive mode reaches the whole file system by design: it is for the engine's own use and
// must never be mounted for paths from scripts, stored data or peers.
//
// Making a folder needs its parent in every file system: a missing parent raises
// "Путь не существует".
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/root_object.h"
#include "platform/regex.h"
#include "platform/string_list.h"

namespace kr {

class TStrMap;
class TObjMaker;

class TVFSCustom : public TObject {
 public:
  // Adds the names of the entries of a folder to the list.
  virtual void List(std::string_view path, plat::TStringList& strings) = 0;
  virtual bool FolderExists(std::string_view path) = 0;
  virtual void CreateFolder(std::string_view path) = 0;
  // Deletes a file, or a folder with everything in it.
  virtual void Delete(std::string_view path) = 0;
  virtual bool FileExists(std::string_view path) = 0;
  virtual void WriteFile(std::string_view path, PConstCell cell) = 0;
  // A new cell owned by the caller.
  virtual TCellHolder ReadFile(std::string_view path) = 0;
};

// File systems mounted under drive names. A path is the drive name, ":" and the rest; a path
// without ":" raises "Ошибка в имени пути", a drive that is not mounted
// "Диск "%s" не подключен".
class TVFSRoot : public TVFSCustom {
 public:
  TVFSRoot();
  ~TVFSRoot() override;

  // Mounts the file system (not owned) under the name; a name mounted already raises the map's
  // duplicate-key error.
  void AddDrive(const std::string& name, TVFSCustom* fileSystem);
  // Nil until the first AddDrive.
  const TStrMap* Drives() const { return FDrives.get(); }

  // An empty path lists the drive names followed by ":", in sorted order.
  void List(std::string_view path, plat::TStringList& strings) override;
  // True for an empty path and for a mounted drive name with nothing after the colon.
  bool FolderExists(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  void WriteFile(std::string_view path, PConstCell cell) override;
  TCellHolder ReadFile(std::string_view path) override;

 private:
  // The drive's file system and the rest of the path.
  TVFSCustom* Resolve(std::string_view path, std::string_view& rest) const;

  std::unique_ptr<TStrMap> FDrives;
};

// Files kept as records of a cell tree (layout above). Names compare without regard to case; a
// new entry named "." or ".." raises "Ошибка в имени пути".
// Only WriteFile makes missing folders on its way; the other operations raise
// "Путь не существует" for a missing folder (FileExists answers false). The position of the
// maker is restored after every operation, also on an error.
class TVFSLocal : public TVFSCustom {
 public:
  // A new empty tree.
  TVFSLocal();
  struct TCreateOverRecord {};
  static constexpr TCreateOverRecord CreateOverRecord{};
  // Over an existing tree, freed with the file system when owned.
  TVFSLocal(TCreateOverRecord, PCellTree tree, bool owned);
  ~TVFSLocal() override;

  void List(std::string_view path, plat::TStringList& strings) override;
  bool FolderExists(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  void WriteFile(std::string_view path, PConstCell cell) override;
  TCellHolder ReadFile(std::string_view path) override;

  virtual PCellTree Tree();
  // Replaces the tree; an owned old tree is freed, the new one is owned as the old one was.
  virtual void SetTree(PCellTree tree);
  // Removes every entry.
  virtual void Clear();

  TObjMaker& Maker() { return *FMaker; }

 private:
  enum class TWalk { Raise, Answer, Make };
  // Moves the maker into the folder record of the parts; false (TWalk::Answer) when a part is
  // missing or is a file.
  bool EnterFolder(const std::vector<std::string>& parts, size_t count, TWalk mode);
  // The 1-based entry of the name in the current folder record; 0 when missing.
  int FindEntry(std::string_view name) const;
  bool EntryIsFolder(int entry) const;
  void AppendEntry(std::string_view name);

  std::unique_ptr<TObjMaker> FMaker;
};

// Files of a folder on disk, kept below the base (see Roots above); an empty base is the drive
// mode, which reaches every file of the system.
class TVFSFile : public TVFSCustom {
 public:
  // An empty base is the drive mode.
  explicit TVFSFile(std::string base);
  ~TVFSFile() override;

  const std::string& Base() const { return FBase; }

  // In drive mode with an empty path the single drive of this system, "C".
  void List(std::string_view path, plat::TStringList& strings) override;
  bool FolderExists(std::string_view path) override;
  // Makes one folder level.
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  // Creates or replaces the file with the cell's data (of a string cell without the closing
  // zero), through a temporary name so that a failed write leaves the old file.
  void WriteFile(std::string_view path, PConstCell cell) override;
  // A new string cell with the file's bytes and a closing zero.
  TCellHolder ReadFile(std::string_view path) override;

  // Writes the text as lines to the file that Base names in its "file:\" form.
  void SaveText(std::string_view text);

  // The path on disk for a path of this file system.
  std::string LocalPath(std::string_view path);

 private:
  std::mutex FLock;  // guards the expressions, which keep the state of their last match
  std::unique_ptr<plat::TRegExpr> FDrivePattern;
  std::unique_ptr<plat::TRegExpr> FLoneDrivePattern;
  std::string FBase;
};

// "file:\" followed by the path without its second character (the drive colon) when the path is
// longer than one character: c:\doc\a.txt gives file:\c\doc\a.txt.
std::string MakeFileURL(std::string_view path);
// Removes the first "file:\" and inserts ":" after the first character:
// file:\c\doc\a.txt gives c:\doc\a.txt.
std::string FileURLToPath(std::string_view text);
// The folder exists and List yields at least one name.
bool VFSFolderHasEntries(TVFSCustom& fileSystem, std::string_view path);

// --- Stored file trees ---
// A TVFSLocal record kept inside stored data (a script store of an action or a button) is input.
// CheckedLocalFileTree checks it whole and answers a packed copy the caller owns; it raises
// kBadFileTree with the reason for a record that is no sound cell tree, whose folders and
// entries do not follow the layout above, with a name the path layer refuses (NUL, overlong),
// a name holding "\" or "/" or being "." or "..", two entries of one folder whose names
// are the same ignoring case, folders nested deeper than kMaxFileTreeDepth, or (mainFile given)
// a top-level entry of that name that is no text file.
inline constexpr const char* kBadFileTree = "Повреждено дерево файлов скрипта";
inline constexpr int kMaxFileTreeDepth = 64;
PCellTree CheckedLocalFileTree(PConstCell record, std::string_view mainFile = {});

}  // namespace kr
