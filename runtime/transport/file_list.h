// The file manifest: the client files a server offers for update, and the check of a peer's
// request for a part of one of them.
//
// An entry names a file relative to its update folder ("Client\Update", or "Client\Init" for an
// initial file, which is fetched only when it is missing on the client).
//
// Record form (a cell tree; what login command 7 answers): sub-record n (from 1) holds entry n,
//   1 STR   name, subfolders separated by "\", no leading "\"
//   2 raw   16 bytes, MD5 of the content (missing: the entry's digest stays as it was)
//   3 INT   size in bytes
//   4 BOOL  Init (true written as -1; missing: false)
// A record read from a peer is checked whole before the list changes: every sub-record a NODE,
// every field of its kind, the digest 16 bytes, the size not negative and the name a safe
// relative name (CheckRelativeFileName). The one exception: an entry whose name is sound but for
// a colon (a file the serving side holds under a name this side cannot take) is left out and
// logged, the rest of the manifest kept.
//
// Text form (the file "files.lst" beside the client program): one line per entry,
//   <name> <size in decimal> <digest as 32 upper-case hexadecimal digits> CR LF
// The name may hold blanks: a line is split at the last two blanks. Init is not kept there;
// a line that does not have this shape is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/obj_list.h"
#include "foundation/text/md5.h"

namespace kr {

// One entry of a manifest.
class TFileInfo : public TObject {
 public:
  // An empty entry (no name, size 0, all-zero digest).
  TFileInfo() = default;
  // An entry for the file: name = the path as given, size and MD5 digest read from the file
  // (opened for reading, others may read and write). The file layer's errors pass on; a file
  // larger than the 32-bit size field holds raises "Файл слишком велик: %s".
  static std::unique_ptr<TFileInfo> CreateForFile(std::string_view path);

  std::string Name;
  TMD5Digest Digest{};
  std::int32_t Size = 0;
  bool Init = false;

  // Equal names (letter case counts), sizes and digests; Init is not compared.
  bool SameAs(const TFileInfo& other) const;

  // The record form at the maker's current node. Reading checks the fields (see the format
  // above) and raises "Неверный формат списка файлов" or the name check's error, leaving the
  // entry unchanged.
  void ReadFromRecord(TObjMaker& maker);
  void WriteToRecord(TObjMaker& maker) const;
};

// A manifest: its entries in insertion order, owned by the list.
class TFileList : public TObjList {
 public:
  TFileList() : TObjList(omObject) {}

  // The entry at index (from 0); an index out of range raises the list index error.
  TFileInfo* GetItem(int index) const;
  // Appends the entry; the list owns it from then on.
  void AddItem(std::unique_ptr<TFileInfo> item);
  // The first entry whose name equals the text exactly (letter case counts), nil when none.
  TFileInfo* FindFile(std::string_view name) const;

  // Appends an entry for every file below the folder whose name holds a dot (the mask "*.*",
  // letter case ignored): in each folder its files first, in the order the file system lists
  // them, then its subfolders the same way. Names are made relative by removing the folder only
  // as their prefix, and written with "\" separators; Init is the given flag. Symbolic links
  // (to files or folders) and entries that are neither file nor folder are left out. A file that
  // cannot be read raises an error naming it relative to the folder, and nothing is added.
  void AddFolder(std::string_view folder, bool init);

  // Appends the entries of a text form file; a missing file raises the input/output error.
  void LoadFromFile(std::string_view path);
  // Writes the text form, replacing the file; the file system's error passes on.
  void SaveToFile(std::string_view path) const;

  // Reads sub-records 1..n of the maker's current node in place of the entries. The whole record
  // is checked first; a bad one raises and leaves the list as it was. An entry named with a colon
  // is left out (see above).
  void ReadFromRecord(TObjMaker& maker);
  // The same over a cell tree that the caller keeps; a cell that is no cell tree raises
  // "Неверный формат списка файлов".
  void ReadFromCell(PCellTree tree);
  // Writes sub-records 1..n at the maker's current node.
  void WriteToRecord(TObjMaker& maker) const;
  // A new packed cell tree holding the record form; the caller owns it.
  PCellTree WriteToCell() const;
};

// The largest part of a file one request may ask for: what a raw cell can carry.
inline constexpr std::int64_t kMaxFilePartSize = kMaxCellSize - 4;

// A file name relative to an update folder, as a peer or a manifest gives it, in engine form
// ("/" separators). "\" is read as "/". Refused with "Недопустимое имя файла: %s" (the name
// shortened): an empty name, a name with a NUL byte or a colon (a drive, or a stream of a
// Windows file), a leading separator, an empty, "." or ".." step, and a name longer than the
// path layer takes.
std::string CheckRelativeFileName(std::string_view name);

// The check of a request for a part of an update file (login command 8), before anything is
// opened: the name as CheckRelativeFileName takes it, which it returns; a negative offset or
// size raises "Недопустимая часть файла: смещение %d, размер %d", a size over kMaxFilePartSize
// "Размер ячейки >8Mb".
std::string CheckFilePartRequest(std::string_view name, std::int64_t offset, std::int64_t size);

// The file such a request may read: CheckFilePartRequest, then the name joined to the update
// folder (relative to the base folder), kept below that folder: a link on the way that leads out
// of it or nowhere raises the path layer's EInOutError. What ServeFilePart opens.
std::string FilePartPath(std::string_view folder, std::string_view name, std::int64_t offset,
                         std::int64_t size);

}  // namespace kr
