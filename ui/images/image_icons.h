// The image library's type icons for the metadata: an image address made into the stored image
// cell a type keeps. Installed by the control library's wiring (ui/ui_wiring.h).
#pragma once

#include "metadata/model/icon_maker.h"

namespace kr {

const TIconMaker& ImageIconMaker();

}  // namespace kr
