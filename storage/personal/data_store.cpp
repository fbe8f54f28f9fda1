/*
 * Stores each object or list as one file named by its id, with a data version beside them in
 * "dbstate". A commit runs as BeginCommit, then writes and deletes, then Commit, which raises the
 * version by one and saves it. During a commit the former content of each changed file is kept in
 * memory, so TakeBackLastCommit can restore the files and lower the version. The version file and
 * the restored files are replaced through "tmp" and "new" names, and a replacement cut short is
 * completed by FinishReplacement.
 */
#include "storage/personal/data_store.h"

#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/files/folders.h"
#include "foundation/files/engine_paths.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/stream.h"

namespace kr {

namespace {

constexpr std::uint32_t kObjVersionOffset = 8;  // within the user data

// n in decimal, left-padded with zeros to the width; a longer number unpadded.
std::string Padded(std::uint32_t n, std::size_t width) {
  // Padded(7, 3) gives "007" and Padded(1171, 3) gives "1171".
  std::string text = std::to_string(n);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Writes the bytes to path + "tmp", flushes it, moves it to path + "new" and then over the path,
// flushing the folder after each move; a "new" file left by a crash is taken by ReplaceFromNew.
void WriteFileDurably(const std::string& path, const void* bytes, std::size_t count) {
  const std::string tmp = path + "tmp";
  {
    plat::TFile file(tmp, plat::fmCreate);
    file.Write(bytes, static_cast<std::int64_t>(count));
    file.Flush();
  }
  // The inner block has closed the file by now, so it is renamed when complete, flushed and no
  // longer open here.
  ReplaceFromTmp(path);
}

}  // namespace

void FinishReplacement(const std::string& path) {
  const std::string next = path + "new";
  if (!plat::FileExists(next)) return;
  // A "new" file is complete by the time it has that name, so the old file may go first. A stop
  // between the delete and the rename leaves just "new", and the next call finishes the move.
  if (plat::FileExists(path) && !plat::DeleteFile(path)) RaiseError("not Delete");
  if (!plat::RenameFile(next, path)) RaiseError("not RenameFile 1");
  plat::FlushFolder(ExtractFileDir(path));
}

void ReplaceFromTmp(const std::string& path) {
  if (!plat::RenameFileReplace(path + "tmp", path + "new")) RaiseError("not RenameFile 1");
  plat::FlushFolder(ExtractFileDir(path));
  FinishReplacement(path);
}

const TSysLog& DataStoreLog() {
  static const TSysLog log("DataStore");
  return log;
}

bool IndexAbove(TObjId a, TObjId b) { return IdIndex(a) > IdIndex(b); }

void CopyFileToFolder(std::string_view folder, std::string_view file) {
  plat::ForceDirectories(folder);
  const std::string target = JoinPath(folder, ExtractFileName(file));
  // Copied beside the target and flushed first, so a kill never leaves a part of the file under
  // the target's name.
  const std::string tmp = target + "tmp";
  if (!plat::CopyFile(file, tmp, false)) RaiseError("не удалось копировать файл");
  try {
    plat::TFile(tmp, plat::fmOpenRead | plat::fmShareDenyNone).Flush();
    if (!plat::RenameFileReplace(tmp, target)) RaiseError("не удалось копировать файл");
  } catch (...) {
    plat::DeleteFile(tmp);
    throw;
  }
  plat::FlushFolder(folder);
}

std::string KindFolder(std::uint8_t kind) {
  switch (kind) {
    case kObjectIdKind: return "Objects";
    case kListIdKind: return "Lists";
    default: return RaiseCaseOutOfRange("AType");
  }
}

std::uint32_t TreeObjVersion(PConstCellTree tree) {
  // The user data cell starts at byte 8 of the tree and its data at byte 12, so the version word
  // is at bytes 20 to 23. Its length can be read once the tree has 12 bytes; the second check then
  // makes sure that the word exists and the cell ends inside the tree.
  if (!tree || CellSize(tree) < 12) return 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(tree);
  const PConstCell userData = reinterpret_cast<PConstCell>(p + 8);
  if (CellDataSize(userData) < kObjVersionOffset + 4 || 8 + CellSize(userData) > CellSize(tree)) {
    return 0;
  }
  return LoadLE32(p + 12 + kObjVersionOffset);
}

void SetTreeObjVersion(PCellTree tree, std::uint32_t version) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(tree);
  const PConstCell userData = tree ? reinterpret_cast<PConstCell>(p + 8) : nullptr;
  if (!userData || CellDataSize(userData) < kObjVersionOffset + 4) {
    RaiseError("Заголовок объекта короче 12 байт");
  }
  StoreLE32(CellTreeUserData(tree) + kObjVersionOffset, version);
}

void TCustomDataStore::Write(TObjId, PConstCellTree tree) {
  ++WriteCount;
  WrittenBytes += static_cast<std::int32_t>(CellTreePackedSize(tree));
}

void TCustomDataStore::Commit() { SetVersion(Version + 1); }

void TCustomDataStore::Clear() {
  // Version is set directly and not through SetVersion, so no state is saved here;
  // TFileStore::Clear removes the folder right afterwards.
  NextListId = kFirstListId;
  NextObjectId = 1;
  Version = 0;
}

void TCustomDataStore::SetVersion(std::int32_t v) {
  if (v == Version) return;
  // Assigned before the call, because SaveState writes the Version member.
  Version = v;
  SaveState();
}

void TCustomDataStore::WriteAtNextVersion(TObjId id, PCellTree tree) {
  // The stamp anticipates the coming Commit: at Version 41 the tree is marked 42, and Commit then
  // makes the store's version 42.
  SetTreeObjVersion(tree, static_cast<std::uint32_t>(Version + 1));
  Write(id, tree);
}

TFileStore::TFileStore(std::string_view folder) : Base(folder) {
  if (Base.empty() || (Base.back() != '/' && Base.back() != '\\')) Base += '/';
  if (!plat::DirectoryExists(Base) && !plat::CreateDir(Base)) {
    throw plat::EInOutError(plat::Format("Cannot create folder \"%s\"", {std::string_view(Base)}),
                            EIO);
  }
  StatePath = JoinPath(Base, "dbstate");
  // Must come before the check for the file: a crash may have left just "dbstatenew", and the
  // store would otherwise open at version 0 as if it were new.
  FinishReplacement(StatePath);
  if (plat::FileExists(StatePath)) {
    plat::TFile file(StatePath, plat::fmOpenRead | plat::fmShareDenyWrite);
    std::uint8_t bytes[4] = {};
    if (file.Read(bytes, 4) != 4) {
      RaiseErrorFmt("Файл %s поврежден: короче 4 байт", {std::string_view(StatePath)});
    }
    Version = LoadLE<std::int32_t>(bytes);
  }
  DataStoreLog().Write("НЕ РЕАЛИЗОВАНО");
  DataStoreLog().Write("НЕ РЕАЛИЗОВАНО");
}

void TFileStore::SaveState() {
  std::uint8_t bytes[4];
  StoreLE<std::int32_t>(bytes, Version);
  // The folder may be gone, since Clear removes it while the store object lives on.
  plat::ForceDirectories(Base);
  WriteFileDurably(StatePath, bytes, 4);
}

std::string TFileStore::ObjectPath(TObjId id) const {
  const std::uint8_t kind = IdKind(id);
  const std::uint32_t n = IdIndex(id);
  // The group numbers are shifted but not masked, so they can outgrow three digits. Object 70000
  // is "Objects/000/001/273/000070000.kro"; for 300000 the third group is 1171. Changing this
  // would make existing files unreachable.
  return JoinPath(Base, KindFolder(kind)) + "/" + Padded(n >> 24, 3) + "/" + Padded(n >> 16, 3) +
         "/" + Padded(n >> 8, 3) + "/" + Padded(n, 9) + ".kro";
}

PCellTree TFileStore::Read(TObjId id) { return LoadCellTreeFromFile(ObjectPath(id)); }

void TFileStore::Write(TObjId id, PConstCellTree tree) {
  // The former bytes must be taken before the save overwrites them.
  RememberFormer(id);
  TCustomDataStore::Write(id, tree);
  SaveCellTreeToFile(tree, ObjectPath(id));
}

void TFileStore::Delete(TObjId id) {
  RememberFormer(id);
  plat::DeleteFile(ObjectPath(id));
}

void TFileStore::BeginCommit() {
  // From here on the previous commit can no longer be taken back, as its former contents are
  // dropped.
  FFormer.clear();
  FFormerIds.clear();
  FUndoVersion = 0;
  FInCommit = true;
}

void TFileStore::Commit() {
  FInCommit = false;
  TCustomDataStore::Commit();
  // Set after the new version has been saved, so a commit whose save raised is not offered for
  // taking back.
  FUndoVersion = Version;
}

void TFileStore::RememberFormer(TObjId id) {
  if (!FInCommit) return;
  if (FFormerIds.count(id) != 0) return;  // the first change of the commit holds what was there
  TFormer former;
  former.Id = id;
  const std::string path = ObjectPath(id);
  if (plat::FileExists(path)) {
    former.Existed = true;
    plat::TFile file(path, plat::fmOpenRead | plat::fmShareDenyWrite);
    const std::int64_t size = file.Size();
    former.Bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && file.Read(former.Bytes.data(), size) != size)
      RaiseErrorFmt("Файл %s прочитан не полностью", {std::string_view(path)});
  }
  // A file that did not exist is recorded too, with Existed false, so that taking the commit back
  // deletes what the commit created.
  FFormer.push_back(std::move(former));
  FFormerIds.insert(id);
}

bool TFileStore::TakeBackLastCommit() {
  // The second test refuses when the version has moved since that commit, because the remembered
  // files would no longer belong to the current version.
  if (FUndoVersion == 0 || FUndoVersion != Version) return false;
  // The last change first, although each file is named once.
  for (auto it = FFormer.rbegin(); it != FFormer.rend(); ++it) {
    const std::string path = ObjectPath(it->Id);
    if (it->Existed) {
      WriteFileDurably(path, it->Bytes.data(), it->Bytes.size());
    } else if (plat::FileExists(path) && !plat::DeleteFile(path)) {
      RaiseErrorFmt("Не удалось удалить файл %s", {std::string_view(path)});
    }
  }
  FFormer.clear();
  FFormerIds.clear();
  FUndoVersion = 0;
  // The version goes back last, after the files are restored. An error on the way leaves the
  // version and the remembered contents as they were, so another call starts again from the first
  // file.
  SetVersion(Version - 1);
  return true;
}

void TFileStore::Clear() {
  FFormer.clear();
  FFormerIds.clear();
  FUndoVersion = 0;
  FInCommit = false;
  TCustomDataStore::Clear();
  if (plat::DirectoryExists(Base)) RemoveDirEx(Base);
}

void TFileStore::Backup(std::string_view) { RaiseNotImplemented(); }

void TFileStore::Rebuild(std::int32_t) { RaiseNotImplemented(); }

}  // namespace kr
