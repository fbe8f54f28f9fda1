// The data store of the simple object service: the current packed tree of every object and list,
// by id, and a data version that counts committed changes.
//
// Folder data store layout (under the store folder):
//
//   dbstate                          4 bytes, the data version, signed little-endian
//   Objects/g1/g2/g3/nnnnnnnnn.kro   one packed cell tree per object (index n = the id)
//   Lists/g1/g2/g3/nnnnnnnnn.kro     one per list (index n = 0x80000000 - id)
//
// with g1 = n shr 24, g2 = n shr 16, g3 = n shr 8 written in decimal padded to 3 digits and n
// padded to 9 digits (longer numbers unpadded). "dbstate" is replaced through "dbstatetmp" and
// "dbstatenew", so a crash leaves the old or the new version, never a torn one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/sys_log.h"
#include "storage/store/store_interface.h"

namespace kr {

// The log channel of the data stores and the transaction journal.
const TSysLog& DataStoreLog();

// Finishes a replacement left by a crash: when path + "new" exists it takes the place of the
// file ("not Delete", "not RenameFile 1" on failure) and the folder is flushed.
void FinishReplacement(const std::string& path);
// Moves a completely written and flushed path + "tmp" to path + "new", then finishes the
// replacement, flushing the folder after each step.
void ReplaceFromTmp(const std::string& path);

// True when the index of a is greater than the index of b.
bool IndexAbove(TObjId a, TObjId b);
// Makes the folder (with missing parents) and copies the file under its own name into it,
// overwriting; a failure raises "не удалось копировать файл". The copy is written to its name
// followed by "tmp", flushed and then renamed, so the name only ever holds a whole copy.
void CopyFileToFolder(std::string_view folder, std::string_view file);
// "Objects" for kind 1, "Lists" for kind 0; another kind raises "AType".
std::string KindFolder(std::uint8_t kind);

// The word of a stored object's header that holds the data version it was written at (the third
// 32-bit word of the user data); 0 when the user data is shorter.
std::uint32_t TreeObjVersion(PConstCellTree tree);
// Writes that word; a tree with fewer than 12 bytes of user data raises.
void SetTreeObjVersion(PCellTree tree, std::uint32_t version);

class TCustomDataStore {
 public:
  TCustomDataStore() = default;
  virtual ~TCustomDataStore() = default;
  TCustomDataStore(const TCustomDataStore&) = delete;
  TCustomDataStore& operator=(const TCustomDataStore&) = delete;

  // Called whenever Version changes.
  virtual void SaveState() {}
  // A new packed tree of the object or list (the caller frees it), or nil.
  virtual PCellTree Read(TObjId id) = 0;
  // Counts the write; the tree stays the caller's.
  virtual void Write(TObjId id, PConstCellTree tree);
  virtual void Delete(TObjId id) = 0;
  virtual void BeginCommit() {}
  virtual void Commit();
  virtual void Clear();
  // Copies the store's files into a folder.
  virtual void Backup(std::string_view folder) = 0;
  // Rewrites the store, dropping what is newer than validVersion when that counts.
  virtual void Rebuild(std::int32_t validVersion) = 0;
  // An optional clean-up run once at service start.
  virtual void Compact() = 0;
  // Takes the last commit back (the data version goes back by one) when the store can: right
  // after a Commit, when the commit's journal record could not be written. False when it cannot;
  // an error when it failed on the way (the store then holds what the disk holds).
  virtual bool TakeBackLastCommit() { return false; }

  // Nothing when v is Version; else Version := v and SaveState.
  void SetVersion(std::int32_t v);
  // Stamps the tree's object header with Version + 1, then Write.
  void WriteAtNextVersion(TObjId id, PCellTree tree);

  std::int32_t WriteCount = 0;
  std::int32_t WrittenBytes = 0;
  TObjId NextListId = 0;
  TObjId NextObjectId = 0;
  std::int32_t Version = 0;
};

// One file per object or list in a folder tree (see the top of this file).
class TFileStore : public TCustomDataStore {
 public:
  // Opens the store on the folder, making it (one level) when missing; reads "dbstate".
  explicit TFileStore(std::string_view folder);

  void SaveState() override;
  // A missing file raises the file layer's input/output error.
  PCellTree Read(TObjId id) override;
  void Write(TObjId id, PConstCellTree tree) override;
  // A failure to delete is ignored.
  void Delete(TObjId id) override;
  // A commit's writes and deletes keep what the files held before, in memory, until the next
  // commit begins: the last commit can be taken back.
  void BeginCommit() override;
  void Commit() override;
  // Puts the files of the last commit back as they were and the version back by one; false
  // when no commit was made since the store was opened (or since the last take-back).
  bool TakeBackLastCommit() override;
  // Base Clear, then removes the folder with everything under it.
  void Clear() override;
  // Both raise "не реализовано".
  void Backup(std::string_view folder) override;
  void Rebuild(std::int32_t validVersion) override;
  void Compact() override {}

  // The file of an object or list.
  std::string ObjectPath(TObjId id) const;

  std::string Base;  // the store folder, ending in "/"
  std::string StatePath;

 private:
  // What an object's or list's file held before the commit changed it.
  struct TFormer {
    TObjId Id = 0;
    bool Existed = false;
    std::string Bytes;
  };
  void RememberFormer(TObjId id);
  std::vector<TFormer> FFormer;
  std::unordered_set<TObjId> FFormerIds;  // the ids in FFormer
  bool FInCommit = false;
  // The version the last commit made; 0 while none can be taken back.
  std::int32_t FUndoVersion = 0;
};

}  // namespace kr
