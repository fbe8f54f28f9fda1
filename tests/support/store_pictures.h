// Puts a picture into an image store of the running image manager for a test (store 2 is the
// default "sys" store). The source cache may already hold an empty record of the name (a control
// drawn before the store had the picture, kept for the process's life): that record takes the
// picture too. The test forgets the name again when it ends.
#pragma once

#include <string>

#include "foundation/cells/cell.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_stores.h"
#include "ui/images/kr_bitmap.h"

namespace kr::test {

inline void PutStorePicture(const std::string& name, const TCellHolder& cell,
                            std::int32_t store = 2) {
  TKRImageMan& man = ImageMan();
  man.GetStore(store)->WriteImage(cell.get(), name);
  TImageSource key;
  key.Source.StoreIndex = store;
  key.Source.Name = name;
  TSourceRec* record = man.SourceMan().Open(key);
  if (!record->Bitmap || record->Bitmap->FrameCount() == 0) {
    record->Bitmap = TKRBitmap::CreateFromCell(cell.get());
  }
  man.SourceMan().Release(record);
}

}  // namespace kr::test
