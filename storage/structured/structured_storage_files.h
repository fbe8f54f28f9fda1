// The folders, files and file-info objects of an open structured storage, and the cache that
// shares folder objects. Used by the storage object (structured_storage.cpp) only.
//
// Every file or folder object holds one access on its parent folder while it lives, so the
// folders above anything open stay loaded. A folder whose access count drops to 0 stays in the
// cache among the released folders; beyond ten released folders the oldest is freed.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"
#include "platform/string_list.h"
#include "storage/structured/structured_storage.h"
#include "storage/structured/structured_storage_format.h"

namespace kr {

class TZqStructuredFile;
class TZqStructuredFolder;
class TZqStructuredFileInfo;

enum TZqFileKind : uint8_t { fkDataFile = 0, fkFolder = 1, fkAttributeFile = 2 };

class TZqStructuredFolderCache {
 public:
  inline static constexpr size_t kMaxReleased = 10;

  // The cached child folder of that name; nullptr when it is not cached.
  TZqStructuredFolder* Lookup(TZqStructuredFolder* parent, std::string_view name) const;
  void Insert(TZqStructuredFolder* parent, std::unique_ptr<TZqStructuredFolder> folder);
  void AddAccess(TZqStructuredFolder* folder);
  void Release(TZqStructuredFolder* folder);
  // A cached folder gets a new name, or moves to a new parent with a new name.
  void Rename(TZqStructuredFolder* parent, std::string_view name, std::string_view newName);
  void Move(TZqStructuredFolder* parent, std::string_view name, TZqStructuredFolder* newParent,
            std::string_view newName);
  // Frees a folder whose entry was deleted (it must hold no access).
  void Evict(TZqStructuredFolder* folder);
  // Frees every cached folder, children before their parents.
  void FreeAll();
  bool Closing() const { return Closing_; }
  size_t ReleasedCount() const { return Released_.size(); }

 private:
  std::unique_ptr<TZqStructuredFolder> Take(TZqStructuredFolder* folder);
  void FreeChildren(TZqStructuredFolder* parent);

  std::map<TZqStructuredFolder*, std::vector<std::unique_ptr<TZqStructuredFolder>>> Children_;
  std::list<TZqStructuredFolder*> Released_;  // newest first
  bool Closing_ = false;
};

// What the objects of one open storage share.
struct TZqStructuredStorageCore {
  TZqStructuredStorageCore(plat::TStream& stream, std::string fileName)
      : FileName(std::move(fileName)), View(stream), Header(View), FAT(View, Header) {}
  ~TZqStructuredStorageCore();

  // Opens the storage in the stream when it holds a whole block, else writes a new one.
  void OpenOrCreate();
  // Detaches file streams and file-info objects, frees the folders and rebuilds the free list.
  void Close();

  std::string FileName;
  TZqStructuredStream View;
  TZqStructuredHeader Header;
  TZqStructuredFAT FAT;
  TZqStructuredFolderCache Cache;
  std::unique_ptr<TZqStructuredFolder> Root;
  std::vector<TZqStructuredFile*> OpenFiles;     // data-file streams handed out
  std::vector<TZqStructuredFileInfo*> FileInfos;  // file-info objects handed out
  bool FATReady = false;
};

// A file of the storage as a stream over its block chain.
class TZqStructuredFile : public plat::TStream {
 public:
  TZqStructuredFile(TZqStructuredStorageCore* core, TZqStructuredFolder* parent, std::string name,
                    TZqFileKind kind, int32_t firstBlock, int32_t size);
  ~TZqStructuredFile() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string& Name() const { return Name_; }
  TZqFileKind Kind() const { return Kind_; }
  TZqStructuredFolder* Parent() const { return Parent_; }
  int32_t FirstBlock() const { return FirstBlock_; }
  // The storage is closing: forget it and the parent.
  void Detach();

 protected:
  friend class TZqStructuredFolderCache;
  void CheckAttached() const;
  void EnterNextBlock();
  void SizeChanged();

  TZqStructuredStorageCore* Core_;
  TZqStructuredFolder* Parent_;
  std::string Name_;
  TZqFileKind Kind_;
  int32_t FirstBlock_;
  int32_t Size_;
  int32_t Position_ = 0;
  int32_t Block_;
  int32_t Offset_ = 0;
};

class TZqStructuredFolder : public TZqStructuredFile {
 public:
  TZqStructuredFolder(TZqStructuredStorageCore* core, TZqStructuredFolder* parent,
                      std::string name, int32_t firstBlock, int32_t size);
  ~TZqStructuredFolder() override;

  // Reads the entry list (a folder of size 0 gets the empty list written).
  void Load();
  // Writes the entry list and cuts the folder file to it.
  void Save();

  const std::vector<TZqStructuredFolderEntry>& Entries() const { return Entries_; }
  int AccessCount() const { return AccessCount_; }
  int OpenFileCount() const { return OpenFileCount_; }

  // The first entry of the name whose attribute-file bit is as asked; -1 when none.
  int FindEntry(std::string_view name, bool attributeFile) const;
  // As FindEntry, creating the entry (attributes) when missing and create is set. An entry whose
  // folder bit differs raises "Entry %s already exists with different attributes." when
  // raiseOnMismatch, else gives -1.
  int FindOrCreateEntry(std::string_view name, bool create, bool raiseOnMismatch,
                        uint8_t attributes);
  void UpdateEntrySize(std::string_view name, TZqFileKind kind, int32_t size);

  // The child folder (with one access for the caller); nullptr when it is missing.
  TZqStructuredFolder* OpenChildFolder(std::string_view name, bool create);
  std::unique_ptr<TZqStructuredFile> OpenDataFile(std::string_view name, bool create,
                                                  bool raiseOnMismatch);
  // The attribute file of the entry (the root attribute file for the root folder and "").
  std::unique_ptr<TZqStructuredFile> OpenAttributeFile(std::string_view name, bool create);
  // False when no entry (but an attribute file) of the name exists.
  bool DeleteEntry(std::string_view name);
  void DeleteAll();
  // Gives the entries of name (the object and its attribute file) a new name in `destination`
  // (this folder or another).
  void MoveEntries(TZqStructuredFolder* destination, std::string_view name,
                   std::string_view newName);
  void List(uint8_t attributes, plat::TStringList& list) const;

  // True when `other` is this folder or lies inside it.
  bool Contains(const TZqStructuredFolder* other) const;

 private:
  friend class TZqStructuredFolderCache;
  friend class TZqStructuredFile;

  std::vector<TZqStructuredFolderEntry> Entries_;
  int AccessCount_ = 1;
  int OpenFileCount_ = 0;
  bool InReleased_ = false;
  std::list<TZqStructuredFolder*>::iterator ReleasedItem_;
};

class TZqStructuredFileInfo : public IZqStructuredFileInfo {
 public:
  TZqStructuredFileInfo(TZqStructuredStorageCore* core, TZqStructuredFolder* folder,
                        std::string name);
  ~TZqStructuredFileInfo() override;

  std::string GetAttribute(std::string_view name) override;
  int32_t FileSize() override;
  void SetAttribute(std::string_view name, std::string_view value) override;
  void SetFileSize(int32_t size) override;
  void AttributeNames(plat::TStringList& list) override;

  TZqStructuredFolder* Folder() const { return Folder_; }
  void Detach();

 private:
  void CheckAttached() const;
  std::unique_ptr<TZqStructuredFile> DataFile();

  TZqStructuredStorageCore* Core_;
  TZqStructuredFolder* Folder_;
  std::string Name_;
};

// The attributes of an attribute file, raising EZqStructuredStorage when it is damaged.
std::vector<TZqAttribute> ZqLoadAttributes(TZqStructuredFile& file);

}  // namespace kr
