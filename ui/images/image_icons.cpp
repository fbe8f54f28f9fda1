/*
 * Turns an image address into a saved cell through one stateless maker, built on first use and
 * shared afterwards.
 */
#include "ui/images/image_icons.h"

#include "ui/images/image.h"

namespace kr {

namespace {

class TImageIconMaker final : public TIconMaker {
 public:
  PCell IconCellFromAddress(std::string_view address, std::int32_t defaultStore) const override {
    auto image = TKRImage::CreateFromAddr(address, defaultStore);
    // The holder gives up the cell here, so the caller must free it.
    return image->SaveToCell().release();
  }
};

}  // namespace

const TIconMaker& ImageIconMaker() {
  static const TImageIconMaker maker;
  return maker;
}

}  // namespace kr
