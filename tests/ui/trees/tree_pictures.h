// The pictures that trees take from the default "sys" store: "tree_status" (frame 0 the
// collapsed button, frame 1 the expanded one), "radio" (off, on) and "tree_check" for check
// items (off, on). The client's start registers the store; here it is registered the same way
// and its pictures live in a registry file of the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/registry/registry.h"
#include "images/image_fixture.h"
#include "support/store_pictures.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_stores.h"
#include "ui/images/kr_bitmap.h"

namespace kr::test {

constexpr std::uint32_t kPictureInk = 0xFF404040;    // dark grey, opaque (BGRA)
constexpr std::uint32_t kPictureFace = 0xFFFFFFFF;   // white, opaque
constexpr std::uint32_t kPictureClear = 0x00000000;  // transparent

// A 9 x 9 box with a plus (frame 0) or a minus (frame 1).
inline std::uint32_t StatusPixel(std::int32_t frame, std::int32_t x, std::int32_t y) {
  if (x == 0 || y == 0 || x == 8 || y == 8) return kPictureInk;
  if (y == 4 && x >= 2 && x <= 6) return kPictureInk;
  if (frame == 0 && x == 4 && y >= 2 && y <= 6) return kPictureInk;
  return kPictureFace;
}

// A 12 x 12 ring, with a dot when on (frame 1).
inline std::uint32_t RadioPixel(std::int32_t frame, std::int32_t x, std::int32_t y) {
  const int dx = 2 * x - 11, dy = 2 * y - 11;  // twice the distance from the centre
  const int d2 = dx * dx + dy * dy;
  if (d2 > 121) return kPictureClear;
  if (d2 > 81) return kPictureInk;
  if (frame == 1 && d2 <= 25) return kPictureInk;
  return kPictureFace;
}

// A 12 x 12 square, with a cross when on (frame 1).
inline std::uint32_t CheckPixel(std::int32_t frame, std::int32_t x, std::int32_t y) {
  if (x == 0 || y == 0 || x == 11 || y == 11) return kPictureInk;
  if (frame == 1 && x >= 3 && x <= 8 && (x == y || x == 11 - y)) return kPictureInk;
  return kPictureFace;
}

// Opens a registry file at the path, registers "sys" (and "col") when the process has not yet,
// and writes the pictures into "sys"; closes the registry file when it goes.
class TTreePictures {
 public:
  explicit TTreePictures(const std::string& registryPath) {
    Opened = OpenRegistryFile(registryPath, 0);
    EXPECT_TRUE(Opened) << "registry file";
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() < 2 || !man.GetStore(2)) RegisterRegistryImageStores();
    PutStorePicture("tree_status", MakeBitmapCell({.Width = 9, .Height = 9, .Frames = 2,
                                                   .Alpha = true},
                                                  StatusPixel));
    PutStorePicture("radio", MakeBitmapCell({.Width = 12, .Height = 12, .Frames = 2, .Alpha = true},
                                            RadioPixel));
    PutStorePicture("tree_check", MakeBitmapCell({.Width = 12, .Height = 12, .Frames = 2,
                                                  .Alpha = true},
                                                 CheckPixel));
  }
  // The pictures leave the caches with the registry file, so that a later test in the same
  // process sees the store as it finds it.
  ~TTreePictures() {
    TKRImageMan& man = ImageMan();
    for (const char* name : {"tree_status", "radio", "tree_check"}) {
      man.SourceMan().Forget(man.GetStore(2), name);
    }
    if (Opened) CloseRegistryFile();
  }
  TTreePictures(const TTreePictures&) = delete;
  TTreePictures& operator=(const TTreePictures&) = delete;

 private:
  bool Opened = false;
};

}  // namespace kr::test
