/*
 * The base delete calls only run the hook, which can refuse only by throwing, so it must run
 * before anything is deleted.
 */
#include "script/core/image_store_base.h"

namespace kr {

EKRImage::~EKRImage() = default;

TImageCustomStore::~TImageCustomStore() = default;

void TImageCustomStore::DeleteImage(std::string_view name) {
  if (OnBeforeDeleteImage) OnBeforeDeleteImage(this, name);
}

void TImageCustomStore::DeleteFolder(std::string_view name) {
  if (OnBeforeDeleteFolder) OnBeforeDeleteFolder(this, name);
}

void TImageCustomStore::FindFirst(std::string_view folder, TImageItemEnumRec& rec) {
  // Also drops a cursor and state left from an earlier listing.
  rec = TImageItemEnumRec();
  rec.Folder = folder;
}

}  // namespace kr
