// Screenshots: the primary screen with the mouse pointer as a JPEG picture in a cell.
//
// The screen is the window layer's composed screen root, so it holds the windows of this process
// (the windows of other programs are out of reach on this platform).
#pragma once

#include <memory>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"

namespace kr {

namespace plat {
class TBitmap;
}

class TScreenShot : public TObject {
 public:
  TScreenShot();
  ~TScreenShot() override;

  // The one instance of the program, made at the first call.
  static TScreenShot& Shared();

  // A new raw cell (kind 0) holding the JPEG bytes (quality 60) of the screen with the arrow
  // cursor drawn at the mouse position. Raises when the window layer is not running.
  PCell Capture();

 private:
  std::unique_ptr<plat::TBitmap> FBitmap;  // kept between captures
  std::unique_ptr<plat::TBitmap> FArrow;   // the arrow cursor, made once (alpha 0 = transparent)
};

}  // namespace kr
