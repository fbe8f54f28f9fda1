// The file store of scripts: a virtual file root with three drives, "om" (the global transaction
// engine's metadata file tree, when an engine runs), "file" (the whole local file system) and
// "work" (the base folder). The two file-system drives are made once for the process.
//
// CreateFileStoreContext hands the root to the script layer, which wraps it in a script context
// (a child of the global context holding the root as "filestore"); the script layer installs that
// factory in TFileStoreServices. Without it no context is made.
#pragma once

#include <memory>

#include "foundation/containers/root_object.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"

namespace kr {

// Makes the script context over the shared root.
class TFileStoreContextFactory {
 public:
  virtual ~TFileStoreContextFactory();
  virtual std::unique_ptr<TObject> MakeFileStoreContext(std::unique_ptr<TSharedObj> root) = 0;
};

struct TFileStoreServices {
  TFileStoreContextFactory* Contexts = nullptr;  // nil: no context is made
};

// The process's drives "file" (whole file system) and "work" (base folder).
TVFSFile& FileStoreFileDrive();
TVFSFile& FileStoreWorkDrive();

// A new root with the drives; "om" only when the global engine has a metadata file tree.
std::unique_ptr<TVFSRoot> CreateFileStoreRoot();

// The root in a shared holder, wrapped by the installed factory; nil without a factory.
std::unique_ptr<TObject> CreateFileStoreContext();

}  // namespace kr
