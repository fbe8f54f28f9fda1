/*
 * Keeps the out-of-line destructors and the default enumeration start, which leaves everything but
 * the folder blank.
 */
#include "script/image_store_base.h"

namespace kr {

EKRImageStore::~EKRImageStore() = default;

TImageStoreBase::~TImageStoreBase() = default;

void TImageStoreBase::InitEnumRec(std::string_view folder, TImageEnumRec& rec) {
  rec = TImageEnumRec();
  rec.FolderPath = folder;
}

}  // namespace kr
