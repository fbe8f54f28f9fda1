// The base of an image store as the image library sees one: a named source of images that the
// library reaches by the store's prefix, reads one image at a time by item name and lists item by
// item for its image dialogs. Stores that live below the image library derive from this base; the
// library's manager takes them as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "platform/exception.h"

namespace kr {

// An error of the image model: a refused or failed store operation.
class EKRImageStore : public plat::Exception {
 public:
  using Exception::Exception;
  ~EKRImageStore() override;
};

// The state of one enumeration of a store's items.
struct TImageEnumRec {
  std::string FolderPath;
  std::string ItemName;
  std::uint8_t IsFolder = 0;
  // The store's own place in its enumeration (0 before the first item).
  std::intptr_t Cursor = 0;
};

class TImageStoreBase {
 public:
  TImageStoreBase(std::string caption, std::string prefix)
      : Caption(std::move(caption)), Prefix(std::move(prefix)) {}
  virtual ~TImageStoreBase();
  TImageStoreBase(const TImageStoreBase&) = delete;
  TImageStoreBase& operator=(const TImageStoreBase&) = delete;

  virtual std::string GetCaption() const { return Caption; }
  // A new cell holding the image stored under the name, or nil.
  virtual TCellHolder ReadImage(std::string_view name) = 0;
  virtual void WriteImage(PConstCell cell, std::string_view name) = 0;
  virtual void DeleteItem(std::string_view name) = 0;
  virtual void CreateFolder(std::string_view path) = 0;
  virtual void DeleteFolder(std::string_view path) = 0;
  // Clears the record and stores the folder to list.
  virtual void InitEnumRec(std::string_view folder, TImageEnumRec& rec);
  // The next item into the record; false at the end.
  virtual bool EnumNext(TImageEnumRec& rec) = 0;
  virtual void EnumEnd(TImageEnumRec& rec) = 0;

  const std::string Caption;
  const std::string Prefix;
};

}  // namespace kr
