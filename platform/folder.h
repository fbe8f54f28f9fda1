// Folder scans and the file and folder operations of the engine: making and removing folders,
// deleting, renaming and copying files, temporary files, free disk space, and deleting a tree.
//
// Paths are engine paths (1251); the operating system gets ToSystemPath of them, and names read
// from it come back through FromSystemPath. The routines that answer true/false leave the reason
// of a failure in errno. Times are nanoseconds since 01.01.1970 UTC. Like the path layer
// (paths.h) these routines reach the whole file system by design: a name from data, scripts or
// peers is kept below its layer's root with ConfinePath before it comes here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::plat {

// Attributes of folder entries, with the values of the Windows file attributes.
inline constexpr uint32_t faReadOnly = 0x01;   // its owner may not write it
inline constexpr uint32_t faHidden = 0x02;     // the name begins with "."
inline constexpr uint32_t faSysFile = 0x04;    // neither a file nor a folder (device, pipe,
                                               // socket, link to nothing)
inline constexpr uint32_t faVolumeID = 0x08;   // never set
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;    // every regular file
inline constexpr uint32_t faSymLink = 0x400;   // a symbolic link; the other attributes, the size
                                               // and the time are its target's. A walk through
                                               // a tree must not descend into such a folder.
inline constexpr uint32_t faAnyFile = 0x3F;

// One entry of a folder scan.
struct TSearchRec {
  std::string Name;  // without the folder
  uint32_t Attr = 0;
  int64_t Size = 0;  // bytes of a regular file, 0 for anything else
  int64_t Time = 0;  // last write
};

// Whether a name matches a Windows wildcard mask, ignoring case (1251): "*" any run of
// characters, "?" one character. A mask that ends in ".*" also matches what the mask without
// that ending matches ("*.*" every name, "name.*" also "name"); one that ends in "." matches
// names without an extension ("*." the names without a dot, "name." the name "name").
bool MatchesFileMask(std::string_view name, std::string_view mask);

// The entries of the folder named by the part of `pathMask` before its last "/" or "\" (the base
// folder when there is none) whose names match the last part (see MatchesFileMask), without "."
// and "..". As Windows' FindFirst: an entry with the hidden, system or folder attribute is listed
// only when `attr` holds that attribute; others always. Sorted by name ignoring case. Empty when
// the folder cannot be read (errno tells why).
std::vector<TSearchRec> ScanFolder(std::string_view pathMask, uint32_t attr = faAnyFile);

// Makes one folder; its parent must exist.
bool CreateDir(std::string_view path);
// Makes a folder with every missing parent; true when it exists as a folder afterwards.
bool ForceDirectories(std::string_view path);
// Removes an empty folder.
bool RemoveDir(std::string_view path);
// Deletes a file (a symbolic link itself, never its target); false for a folder.
bool DeleteFile(std::string_view path);
// Renames or moves a file or folder within one file system; false when the new name exists
// (EEXIST) or lies on another file system (EXDEV).
bool RenameFile(std::string_view oldName, std::string_view newName);
// As RenameFile, replacing a file of the new name in one atomic step: a crash leaves the one
// or the other, whole.
bool RenameFileReplace(std::string_view oldName, std::string_view newName);
// Copies a file's content, permissions and last write time. With failIfExists an existing
// target is left alone (EEXIST); otherwise it is overwritten. The source is opened
// denying writers and the target exclusively, so neither changes under the copy; a failed copy
// leaves no target behind.
bool CopyFile(std::string_view source, std::string_view target, bool failIfExists);
// Makes a new empty file with a unique name: the prefix, six random characters and ".tmp", in
// `folder` (the base folder's "temp" when empty), making the folder when missing. Returns its
// path. Raises EInOutError.
std::string GetTempFileName(std::string_view prefix, std::string_view folder = {});
// Bytes free for the program on the file system that holds the path (or its nearest existing
// parent); -1 when it cannot be read.
int64_t DiskFree(std::string_view path);
// Deletes a folder with everything below it, or a single file. Symbolic links are deleted, never
// followed, at any depth: a path with a link on its way to the last part is refused (ELOOP), and
// other file systems mounted inside the tree are left alone. Refuses (EPERM) an
// empty path, the root and the base folder or any folder that holds it. Paths that could not be
// deleted are added to `failed`. True when nothing is left at the path (also when nothing was
// there).
bool DeleteTree(std::string_view path, std::vector<std::string>* failed = nullptr);

}  // namespace kr::plat
