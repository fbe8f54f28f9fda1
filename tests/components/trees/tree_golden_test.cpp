// The data tree as the user sees it, compared with a stored picture (KR_UPDATE_GOLDEN=1 writes it
// anew): the groups nesting by "Родитель" under a header of two columns of their own widths and
// texts, with tree lines and every second row grey, two levels expanded.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "components/attr/dp_attr.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_items.h"
#include "support/build_paths.h"
#include "support/screen_golden.h"
#include "support/store_pictures.h"
#include "tree_fixture.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_fixture.h"
#include "ui/images/image_stores.h"

namespace kr {
namespace {

// A 9 x 9 box with a plus (frame 0, collapsed) or a minus (frame 1, expanded), dark grey on white.
std::uint32_t StatusPixel(std::int32_t frame, std::int32_t x, std::int32_t y) {
  constexpr std::uint32_t kInk = 0xFF404040, kFace = 0xFFFFFFFF;  // opaque (BGRA)
  if (x == 0 || y == 0 || x == 8 || y == 8) return kInk;
  if (y == 4 && x >= 2 && x <= 6) return kInk;
  if (frame == 0 && x == 4 && y >= 2 && y <= 6) return kInk;
  return kFace;
}

// The expand buttons' picture "tree_status" of the default "sys" store, which the client's data
// folder brings: written into the store for the test and forgotten after it, so that later tests
// find the store as it was.
class TreeGoldenTest : public test::TreeTest {
 protected:
  void SetUp() override {
    test::TreeTest::SetUp();
    if (HasFatalFailure()) return;
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() < 2 || !man.GetStore(2)) RegisterRegistryImageStores();
    const TCellHolder cell = test::MakeBitmapCell(
        {.Width = 9, .Height = 9, .Frames = 2, .Alpha = true}, StatusPixel);
    test::PutStorePicture(kStatus, cell);
  }
  void TearDown() override {
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() >= 2 && man.GetStore(2)) man.SourceMan().Forget(man.GetStore(2), kStatus);
    test::TreeTest::TearDown();
  }

  static constexpr const char* kStatus = "tree_status";
};

TEST_F(TreeGoldenTest, ATreeWithHeaderColumnsLinesAndGreyRows) {
  Tree->SetColumnsVisible(true);
  Tree->SetShowGrayRows(true);
  ASSERT_TRUE(Tree->ShowLines());
  const struct {
    std::int32_t Width;
    const char* Text;
  } columns[] = {{170, "Группа"}, {110, "Родитель"}};
  for (const auto& c : columns) {
    auto column = std::make_unique<TDPTreeColumn>();
    column->SetWidth(c.Width);
    column->Text().SetText(c.Text);
    Tree->Columns().AddColumn(std::move(column));
  }
  auto list = std::make_unique<TDPTreeItemDSList>();
  list->SetDSIndex(GroupSource->GetDirectoryIndex());
  list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(GroupParentAddr()));
  for (const TOMAttrAddr& address : {GroupNameAddr(), GroupParentAddr()}) {
    auto field = std::make_unique<TDPTextField>();
    field->SetDataPart(TDPAttr::CreateFor(address));
    list->AddField(std::move(field));
  }
  auto root = std::make_unique<TDPTreeItemRoot>();
  root->AddChild(std::move(list));
  Tree->SetRootTemplate(std::move(root));
  Refresh();
  ASSERT_EQ(2, Ctrl()->ColumnCount());
  ASSERT_EQ(4u, TopTexts().size());

  // "Все" open, and "Опт" below it.
  TKRCustomTreeItem* all = FindNode("Все");
  ASSERT_NE(nullptr, all);
  all->SetExpanded(true);
  Run();
  ASSERT_EQ(2, all->ChildCount());
  TKRCustomTreeItem* wholesale = all->Child(0);
  wholesale->SetExpanded(true);
  Run();
  ASSERT_EQ(1, wholesale->ChildCount());
  EXPECT_TEXT_EQ("Мелкий опт", dynamic_cast<TKRTreeItem*>(wholesale->Child(0))->Text());
  test::ExpectScreenMatchesPng(plat::Application().Screen(),
                               std::string(test::kComponentsGoldenDir) + "/tree_columns.png");
}

}  // namespace
}  // namespace kr
