// The image store interface: a named collection of image cells that the image library reaches by
// the store's prefix, reads one image at a time by item name and lists item by item for its image
// dialogs. Names inside a store are relative paths, folder names and the image name joined by
// "\". Stores that live below the image library (the object model's) derive from it here; the
// library's manager takes every store through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "platform/exception.h"

namespace kr {

// The image library's error: a refused or failed store, cell or picture operation.
class EKRImage : public plat::Exception {
 public:
  using Exception::Exception;
  ~EKRImage() override;
};

// The state of one enumeration of a store's items.
struct TImageItemEnumRec {
  std::string Folder;
  std::string Name;          // the item found, without its folder
  bool IsFolder = false;
  // The store's own place in its enumeration: a position, or an object it keeps (none before
  // the first FindNext).
  std::intptr_t Cursor = 0;
  std::shared_ptr<void> State;
};
using TImageEnumRec = TImageItemEnumRec;

class TImageCustomStore {
 public:
  TImageCustomStore(std::string name, std::string prefix)
      : Name(std::move(name)), Prefix(std::move(prefix)) {}
  virtual ~TImageCustomStore();
  TImageCustomStore(const TImageCustomStore&) = delete;
  TImageCustomStore& operator=(const TImageCustomStore&) = delete;

  virtual std::string GetName() const { return Name; }
  // A new cell holding the image stored under the name (a bitmap cell or a stored image).
  virtual TCellHolder ReadImage(std::string_view name) = 0;
  // The same, but none when the store holds no picture of that name: the image manager opens
  // pictures this way, since an address that names nothing is an expected answer to log in one
  // line, not an error. Failures of the store itself still raise. The base asks ReadImage.
  virtual TCellHolder FindImage(std::string_view name) { return ReadImage(name); }
  virtual void WriteImage(PConstCell cell, std::string_view name) = 0;
  // The base raises the before-delete notification (when set); stores override it to delete.
  virtual void DeleteImage(std::string_view name);
  virtual void CreateFolder(std::string_view name) = 0;
  virtual void DeleteFolder(std::string_view name);
  // Clears the record and stores the folder to list.
  virtual void FindFirst(std::string_view folder, TImageItemEnumRec& rec);
  // The next item into the record; false at the end.
  virtual bool FindNext(TImageItemEnumRec& rec) = 0;
  // Releases the store's enumeration state; also after an enumeration that ended early.
  virtual void FindClose(TImageItemEnumRec& rec) = 0;

  // Set by the image manager when the store is registered under an index: the open checks that
  // refuse deleting what is shown.
  std::function<void(TImageCustomStore* store, std::string_view path)> OnBeforeDeleteImage;
  std::function<void(TImageCustomStore* store, std::string_view path)> OnBeforeDeleteFolder;

  // The names the object-model side uses for the same operations.
  std::string GetCaption() const { return GetName(); }
  void DeleteItem(std::string_view name) { DeleteImage(name); }
  void InitEnumRec(std::string_view folder, TImageItemEnumRec& rec) { FindFirst(folder, rec); }
  bool EnumNext(TImageItemEnumRec& rec) { return FindNext(rec); }
  void EnumEnd(TImageItemEnumRec& rec) { FindClose(rec); }

  const std::string Name;
  const std::string Prefix;
};

}  // namespace kr
