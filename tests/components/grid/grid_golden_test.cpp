// The form grid as the user sees it, compared with a stored picture (KR_UPDATE_GOLDEN=1 writes
// it anew): the fixture's list filtered and sorted by a search of the name column, a number
// column whose template refuses the larger numbers, and the current object being changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "grid_fixture.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"
#include "support/store_pictures.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_fixture.h"
#include "ui/images/image_stores.h"

namespace kr {
namespace {

constexpr std::uint32_t kInk = 0xFF404040;   // dark grey, opaque (BGRA)
constexpr std::uint32_t kFace = 0xFFFFFFFF;  // white, opaque
constexpr std::uint32_t kClear = 0x00000000;

// The pictures the grid takes from the default "sys" store, which the client's data folder
// brings: "checkbox" (frame 0 off, frame 1 on) and "filter" (a funnel). Written into the store
// for the test and forgotten after it, so that later tests find the store as it was.
class GridGoldenTest : public test::GridTest {
 protected:
  void SetUp() override {
    test::GridTest::SetUp();
    if (HasFatalFailure()) return;
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() < 2 || !man.GetStore(2)) RegisterRegistryImageStores();
    const auto checkbox = [](std::int32_t frame, std::int32_t x, std::int32_t y) {
      if (x == 0 || y == 0 || x == 11 || y == 11) return kInk;
      const bool cross = x >= 3 && x <= 8 && (x == y || x == 11 - y);
      return frame == 1 && cross ? kInk : kFace;
    };
    const auto filter = [](std::int32_t, std::int32_t x, std::int32_t y) {
      // A funnel: wide at the top, a stem below.
      const int half = y < 5 ? 4 - y : 0;
      return x >= 4 - half && x <= 4 + half ? kInk : kClear;
    };
    test::PutStorePicture(
        "checkbox",
        test::MakeBitmapCell({.Width = 12, .Height = 12, .Frames = 2, .Alpha = true}, checkbox));
    test::PutStorePicture(
        "filter",
        test::MakeBitmapCell({.Width = 9, .Height = 9, .Frames = 1, .Alpha = true}, filter));
  }
  void TearDown() override {
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() >= 2 && man.GetStore(2)) {
      for (const char* name : {"checkbox", "filter"}) man.SourceMan().Forget(man.GetStore(2), name);
    }
    test::GridTest::TearDown();
  }

};

// The header shows the sort icon and the filter icon over the name column; the current row of
// the modification is highlighted; a number of two digits shows "###" on a reddish cell.
TEST_F(GridGoldenTest, AGridInModification) {
  // One digit only: "Клиент 10" and later cannot be shown.
  NumberColumn->SetTemplate("|n|9|");
  FocusGrid();
  ASSERT_EQ(NameColumn, Grid->CurrentColumnEntity());
  // A typed letter opens the search of the name column; the rest goes into its editor.
  TypeText("К");
  ASSERT_NE(nullptr, NameColumn->Editor()) << "the search did not open";
  TypeText("лиент*");
  ASSERT_NE(nullptr, NameColumn->Editor());
  EXPECT_TEXT_EQ("Клиент*", NameColumn->Editor()->Text().Text());
  Press(plat::VK_RETURN);
  ASSERT_TRUE(NameColumn->DataPart()->HasFilter());
  ASSERT_EQ(gssAscending, NameColumn->SortState());
  // A page with names before and after "Клиент 10".
  auto address = TOMDObjAddr::CreateByID(Clients[8]);
  Source->GoToObject(address.get());
  Settle();
  Source->BeginModify(dmtEdit, nullptr, false);
  Settle();
  ASSERT_TRUE(Source->IsModifying());

  const int current = Ctrl()->CurrentCell().Y;
  ASSERT_GE(current, 0);
  EXPECT_TEXT_EQ(ClientName(9), CellText(0, current));
  EXPECT_EQ(kGridModifyColor, Ctrl()->GetCell({0, current})->Color());
  int hashes = 0;
  for (int row = 0; row < Ctrl()->RowCount(); ++row) {
    if (CellText(1, row) == kGridInvalidText) ++hashes;
  }
  EXPECT_GT(hashes, 0);
  EXPECT_LT(hashes, Ctrl()->RowCount());
  test::ExpectScreenMatchesPng(plat::Application().Screen(),
                               std::string(test::kComponentsGoldenDir) + "/grid_modifying.png");
}

}  // namespace
}  // namespace kr
