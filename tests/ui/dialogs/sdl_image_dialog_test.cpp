// The image browser in a real SDL2 window (Xvfb in CI): a folder of the "col" store with a red
// picture selected shows the picture in its grid cell and, stretched, in the preview, and the
// window shows exactly the picture the window layer composed. Skipped without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/registry/registry.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/sdl_backend.h"
#include "platform/gui/test_font.h"
#include "support/sdl_window.h"
#include "support/temp_folder.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/dialogs/sdl_desktop_fixture.h"
#include "ui/images/image_fixture.h"
#include "ui/images/image_stores.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/tree_search.h"

namespace kr::test {
namespace {

using plat::TColor;
using plat::TPoint;
using plat::TSize;

constexpr int kImageDialogWidth = 660;
constexpr int kImageDialogHeight = 500;
constexpr std::int32_t kImageCol = kSdlColStore;

class SdlImageDialogTest : public SdlDesktopTest {
 protected:
  void SetUp() override {
    SdlDesktopTest::SetUp();
    std::string why;
    if (!StartDesktop("Изображения", kImageDialogWidth, kImageDialogHeight, why))
      GTEST_SKIP() << plat::AnsiToUtf8(why);
  }
};

TEST_F(SdlImageDialogTest, BrowserShowsTheSelectedPictureInItsCellAndPreview) {
  TImageCustomStore& col = *ImageMan().GetStore(kImageCol);
  col.CreateFolder("Sdl");
  TCellHolder red = MakeSolidCell({16, 16, 1}, Bgra(0, 0, 255, 255));
  col.WriteImage(red.get(), "Sdl\\red");

  auto dialog = std::make_unique<TKRImageDialog>();
  dialog->AddStoreIndex(kImageCol);
  dialog->SetParent(Desktop.get());
  dialog->SetLayoutVisible(true);
  dialog->SetBounds(10, 10, 640, 480);
  plat::Application().ProcessMessages();
  dialog->Tree()->SelectItem(dialog->FindFolderItem(kImageCol, "Sdl"));
  dialog->Grid()->SetSelected(0);
  plat::Application().ProcessMessages();

  const std::vector<TColor> shown =
      Sdl->ReadShownPixels({0, 0, kImageDialogWidth, kImageDialogHeight});
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kImageDialogWidth * kImageDialogHeight));
  ExpectSamePixels(shown, ComposedPixels(kImageDialogWidth, kImageDialogHeight), kImageDialogWidth);
  auto at = [&](TPoint p) {
    return shown[static_cast<std::size_t>(p.Y * kImageDialogWidth + p.X)];
  };
  // Red after resampling (which may leave a channel a little off its value).
  auto isRed = [](TColor c) {
    return (c & 0xFF) >= 240 && ((c >> 8) & 0xFF) < 16 && ((c >> 16) & 0xFF) < 16;
  };

  const plat::TRect cell = dialog->Grid()->CellRect(0);
  EXPECT_TRUE(isRed(at(dialog->Grid()->ClientPanel()->ClientToScreen(
      {(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2}))));
  plat::TControl* box = dialog->PreviewBox();
  ASSERT_GT(box->Width(), 20);
  EXPECT_TRUE(isRed(at(box->ClientToScreen({box->Width() / 2, box->Height() / 2}))));
  // The preview keeps the picture square: the box's corner stays white.
  EXPECT_EQ(at(box->ClientToScreen({box->Width() - 2, 2})), 0xFFFFFFu);
  EXPECT_EQ(dialog->InfoLine()->Text().Text(), "col>red, 16x16");
}

}  // namespace
}  // namespace kr::test
