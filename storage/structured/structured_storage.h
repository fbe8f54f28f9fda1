// The structured storage: a tree of folders, files and attributes inside one file or stream
// (the ".stg" files of the form stores). The bytes on disk are described in
// structured_storage_format.h.
//
// Paths are absolute with "\" as separator: "\" is the root folder, a folder path ends with "\",
// and for an entry the part after the last "\" is its name. Entry names compare without regard to
// letter case; attribute names compare byte for byte.
//
// The storage object is shared (std::shared_ptr) and closes the storage when the last owner lets
// go. File streams from OpenFile belong to the caller and should be freed before the storage is
// closed or compacted; a stream or file-info object that outlives it only raises
// "Structured storage is already destroyed".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stream.h"
#include "platform/string_list.h"
#include "storage/structured/structured_storage_format.h"

namespace kr {

// Name/value attributes of one file or folder.
class IZqStructuredFileInfo {
 public:
  virtual ~IZqStructuredFileInfo();
  // Empty when the entry has no attribute file or no such attribute.
  virtual std::string GetAttribute(std::string_view name) = 0;
  // The size of the data file the object stands for.
  virtual int32_t FileSize() = 0;
  // An empty value removes the attribute.
  virtual void SetAttribute(std::string_view name, std::string_view value) = 0;
  virtual void SetFileSize(int32_t size) = 0;
  // Cleared and filled with the attribute names in file order.
  virtual void AttributeNames(plat::TStringList& list) = 0;
};

class IZqStructuredStorage {
 public:
  virtual ~IZqStructuredStorage();

  // The file name given to Initialize; empty for a stream.
  virtual std::string FileName() = 0;
  // Length in bytes of the underlying stream.
  virtual int64_t DataSize() = 0;
  // Attributes of the file or folder at the path; nullptr when there is no such entry.
  virtual std::shared_ptr<IZqStructuredFileInfo> FileInfo(std::string_view path) = 0;
  // Whether the file (stream) is a structured storage; nothing is written.
  virtual bool IsStructuredStorage(std::string_view fileName) = 0;
  virtual bool IsStructuredStorageStream(plat::TStream& stream) = 0;
  // Opens the storage in a file (mode as for plat::TFileStream; write-only opens read and
  // write), or creates a new one when the file holds no whole block.
  virtual void Initialize(std::string_view fileName, uint32_t mode) = 0;
  // The same on a caller's stream, which stays the caller's.
  virtual void InitializeStream(plat::TStream& stream) = 0;
  // A data file as a stream; with plat::fmCreate a missing file is made (an existing one is
  // opened unchanged). Folders on the way are created.
  virtual std::unique_ptr<plat::TStream> OpenFile(std::string_view path, uint32_t mode) = 0;
  // Creates the folder and any missing parents.
  virtual void CreateFolder(std::string_view path) = 0;
  // Renames or moves a file or folder; a missing destination folder is created.
  virtual void Move(std::string_view source, std::string_view destination) = 0;
  // Deletes a file, or a folder with all it holds; "\" empties the storage.
  virtual void Delete(std::string_view path) = 0;
  virtual bool FileExists(std::string_view path) = 0;
  virtual bool FolderExists(std::string_view path) = 0;
  // The names of the folder's data files (subfolders), in folder order; a missing folder is
  // created and listed empty.
  virtual void FileNames(std::string_view path, plat::TStringList& list) = 0;
  virtual void FolderNames(std::string_view path, plat::TStringList& list) = 0;
  // True when the folder does not exist or holds no entry.
  virtual bool IsFolderEmpty(std::string_view path) = 0;
  // Rewrites the whole storage without free space.
  virtual void Compact() = 0;
};

// The second interface of the storage object.
class IZqStructuredStorageDump {
 public:
  virtual ~IZqStructuredStorageDump();
  // Always raises "TZqStructuredStorage.Dump: Not supported".
  virtual void Dump() = 0;
};

// A new, uninitialised storage object.
std::shared_ptr<IZqStructuredStorage> CreateStructuredStorage();

}  // namespace kr
