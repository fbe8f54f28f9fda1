// The image selector: the six regions and their hit test (the centre before the corners, the
// base last), the square inside the margin with rounding to even, spreading a composite image over
// the nearest regions and reading it back without empty parts, the hot outline, right clicks that
// clear, and left clicks that pick through a modal image browser restricted to the selector's
// stores (a store address, an embedded picture, or a composite icon).
#include "ui/dialogs/image_selector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image_dialog_fixture.h"
#include "support/text_print.h"
#include "ui/trees/tree_search.h"
#include "ui/dialogs/image_dialog.h"

namespace kr {
namespace {

using plat::TPoint;
using plat::TRect;

class ImageSelectorTest : public test::ImageDialogTest {
 protected:
  // A selector whose square is `side` pixels (the control's margin 5 around it).
  TKRImageSelector* MakeSelector(std::int32_t side) {
    Selector = new TKRImageSelector(Desktop.get());
    Selector->SetParent(Desktop.get());
    Selector->SetBounds(20, 20, 300, 300);
    const TRect content = Selector->GetContentRect();
    const std::int32_t extraW = Selector->Width() - (content.Right - content.Left);
    const std::int32_t extraH = Selector->Height() - (content.Bottom - content.Top);
    Selector->SetBounds(20, 20, side + 10 + extraW, side + 10 + extraH);
    Selector->SetLayoutVisible(true);
    Selector->OnChange = [this](TObject*) { ++Changes; };
    Run();
    return Selector;
  }
  // A point of the square given in its 1000 x 1000 space, in client coordinates.
  TPoint At(std::int32_t x, std::int32_t y) {
    const TRect square = Selector->SquareRect();
    return {square.Left + x * (square.Right - square.Left) / 1000,
            square.Top + y * (square.Bottom - square.Top) / 1000};
  }
  TPoint Screen(TPoint client) { return Selector->ClientToScreen(client); }
  void ClickAt(TPoint client, int button) {
    Backend->Click(Screen(client), button);
    Run();
    Clock->Advance(1000);
  }
  static std::string SourceOf(const TImagePart* part) {
    const TKRImageSource source = part->GetSource();
    return std::to_string(source.StoreIndex) + ">" + source.Name;
  }

  TKRImageSelector* Selector = nullptr;
  int Changes = 0;
};

TEST_F(ImageSelectorTest, HitTestTriesTheCentreAndCornersBeforeTheBase) {
  MakeSelector(200);
  struct {
    std::int32_t X, Y;
    int Region;
  } cases[] = {
      {50, 50, 0},   {950, 500, 0},  {500, 500, 5}, {350, 350, 5}, {200, 200, 1},
      {800, 200, 2}, {800, 800, 3},  {200, 800, 4}, {450, 150, 1}, {550, 850, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Selector->HitTest(At(c.X, c.Y)), c.Region) << c.X << "," << c.Y;
  }
  const TRect square = Selector->SquareRect();
  EXPECT_EQ(Selector->HitTest({square.Left - 1, square.Top + 10}), -1);
  EXPECT_EQ(Selector->HitTest({square.Right, square.Top + 10}), -1);

  Selector->SetSingle(true);
  EXPECT_EQ(Selector->RegionCount(), 1);
  EXPECT_EQ(Selector->Image().FrameCount(), 1);
  EXPECT_EQ(Selector->HitTest(At(500, 500)), 0);
  Selector->SetSingle(false);
  EXPECT_EQ(Selector->Image().FrameCount(), 6);
  EXPECT_EQ(Selector->Image().GetFrame(5)->Left, 200);
  EXPECT_EQ(Selector->Image().GetFrame(4)->Top, 400);
}

TEST_F(ImageSelectorTest, SquareIsCentredInsideTheMarginAndRegionsRoundHalvesToEven) {
  MakeSelector(125);
  const TRect content = Selector->GetContentRect();
  const TRect square = Selector->SquareRect();
  EXPECT_EQ(square, (TRect{content.Left + 5, content.Top + 5, content.Left + 130, content.Top + 130}));
  // 125 / 1000 = 0.125: 12.5 -> 12, 37.5 -> 38, 62.5 -> 62, 87.5 -> 88, 112.5 -> 112.
  const TPoint o{square.Left, square.Top};
  EXPECT_EQ(Selector->RegionScreenRect(1), (TRect{o.X + 12, o.Y + 12, o.X + 62, o.Y + 62}));
  EXPECT_EQ(Selector->RegionScreenRect(5), (TRect{o.X + 38, o.Y + 38, o.X + 88, o.Y + 88}));
  EXPECT_EQ(Selector->RegionScreenRect(3), (TRect{o.X + 62, o.Y + 62, o.X + 112, o.Y + 112}));
  // A wider control keeps a square centred on its content.
  Selector->SetBounds(Selector->Left(), Selector->Top(), Selector->Width() + 40, Selector->Height());
  const TRect wide = Selector->SquareRect();
  EXPECT_EQ(wide.Right - wide.Left, 125);
  EXPECT_EQ(wide.Left, content.Left + 25);
  Selector->SetMargin(20);
  EXPECT_EQ(Selector->SquareRect().Right - Selector->SquareRect().Left, 95);
}

TEST_F(ImageSelectorTest, SetImageSpreadsPartsOverTheNearestRegionsAndGetImageDropsEmptyOnes) {
  MakeSelector(100);
  std::unique_ptr<TKRImage> icon = TKRImage::CreateFromAddr("view:::::tree_plus", 2);
  Selector->SetImage(icon.get());
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(0)), "2>view");
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(4)), "2>tree_plus");
  for (int region : {1, 2, 3, 5}) {
    EXPECT_TRUE(Selector->Image().GetFrame(region)->IsEmpty()) << region;
  }
  EXPECT_EQ(Changes, 0);
  std::unique_ptr<TKRImage> read = Selector->GetImage();
  ASSERT_EQ(read->FrameCount(), 2);
  EXPECT_EQ(SourceOf(read->GetFrame(0)), "2>view");
  EXPECT_EQ(SourceOf(read->GetFrame(1)), "2>tree_plus");
  EXPECT_EQ(read->GetFrame(1)->Left, 0);
  EXPECT_EQ(read->GetFrame(1)->Top, 400);

  // A second image replaces every region; none clears them all.
  std::unique_ptr<TKRImage> centre = TKRImage::CreateFromAddr("a:b", 2);
  Selector->SetImage(centre.get());
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(0)), "2>a");
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(5)), "2>b");
  EXPECT_TRUE(Selector->Image().GetFrame(4)->IsEmpty());
  // Its own picture given back keeps every region.
  Selector->SetImage(&Selector->Image());
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(0)), "2>a");
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(5)), "2>b");
  Selector->SetImage(nullptr);
  EXPECT_EQ(Selector->GetImage()->FrameCount(), 0);

  // In single mode the whole-square part fills region 0.
  Selector->SetSingle(true);
  std::unique_ptr<TKRImage> whole = TKRImage::CreateFromAddr("solo", 2);
  Selector->SetImage(whole.get());
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(0)), "2>solo");
}

TEST_F(ImageSelectorTest, HotRegionIsOutlinedAndRightClickClears) {
  MakeSelector(200);
  std::unique_ptr<TKRImage> icon = TKRImage::CreateFromAddr("view:::::tree_plus", 2);
  Selector->SetImage(icon.get());
  Backend->MouseMove(Screen(At(500, 500)));
  Run();
  EXPECT_EQ(Selector->HotRegion(), 5);
  Selector->Repaint();
  const TRect hot = Selector->RegionScreenRect(5);
  const TPoint origin = Selector->ClientOrigin();
  EXPECT_EQ(plat::Application().Screen().Pixel(origin.X + hot.Left, origin.Y + hot.Top + 20), 255u);
  EXPECT_EQ(plat::Application().Screen().Pixel(origin.X + hot.Left + 1, origin.Y + hot.Top + 20),
            255u);
  // Outside the square no region is hot.
  const TRect square = Selector->SquareRect();
  Backend->MouseMove(Screen({square.Left - 2, square.Top + 50}));
  Run();
  EXPECT_EQ(Selector->HotRegion(), -1);

  ClickAt(At(200, 800), 1);  // right: clears the bottom-left overlay
  EXPECT_TRUE(Selector->Image().GetFrame(4)->IsEmpty());
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(0)), "2>view");
  EXPECT_EQ(Changes, 1);
  ClickAt(At(200, 800), 1);  // an empty region still announces the change
  EXPECT_EQ(Changes, 2);
  ClickAt({square.Left - 2, square.Top + 50}, 1);  // no region: nothing
  EXPECT_EQ(Changes, 2);
}

TEST_F(ImageSelectorTest, ChangeHandlerMayFreeTheSelector) {
  // An owner that rebuilds its window on every change frees the selector from the handler (its
  // own "clear" command calling ClearRegion).
  MakeSelector(200);
  int freed = 0;
  Selector->OnChange = [this, &freed](TObject*) {
    ++freed;
    TKRImageSelector* selector = Selector;
    Selector = nullptr;
    delete selector;  // last: the handler itself goes with it
  };
  Selector->ClearRegion(5);
  Run();
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(Selector, nullptr);
}

TEST_F(ImageSelectorTest, SelectorFreedWhileItsBrowserRunsTakesNothing) {
  const std::string folder = Unique("Gone");
  Col().CreateFolder(folder);
  PutPicture(folder + "\\p");
  MakeSelector(200);
  Selector->SetStores({kCol});
  Script.Steps.push_back([this, folder] {
    auto* browser = ModalForm<TKRImageDialog>();
    ASSERT_NE(browser, nullptr);
    browser->Tree()->SelectItem(browser->FindFolderItem(kCol, folder));
    browser->Grid()->SetSelected(0);
    delete Selector;  // its window closed by other code meanwhile
    Selector = nullptr;
    browser->ActionOk->Execute();
  });
  TKRImageSelector* selector = Selector;
  selector->PickRegion(5);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(Changes, 0);
}

TEST_F(ImageSelectorTest, LeftClickPicksThroughTheRestrictedBrowser) {
  const std::string folder = Unique("Sel");
  Col().CreateFolder(folder);
  PutPicture(folder + "\\plain");
  // A stored image of one embedded picture, and a stored composite icon.
  TCellHolder bitmap = test::MakeSolidCell({6, 6, 1}, test::Bgra(5, 6, 7, 255));
  TKRImage embedded;
  embedded.AddFrame()->LoadFromCell(bitmap.get());
  TCellHolder embeddedCell = embedded.SaveToCell();
  Col().WriteImage(embeddedCell.get(), folder + "\\embedded");
  std::unique_ptr<TKRImage> composite =
      TKRImage::CreateFromAddr("col>" + folder + "\\plain:::::col>" + folder + "\\plain", kCol);
  TCellHolder compositeCell = composite->SaveToCell();
  Col().WriteImage(compositeCell.get(), folder + "\\composite");

  MakeSelector(200);
  Selector->SetStores({kCol});
  std::string shownName;
  // Picks the named picture in the modal browser and confirms, or cancels with an empty name.
  auto pick = [&](const std::string& name) {
    Script.Steps.push_back([&, name] {
      auto* browser = ModalForm<TKRImageDialog>();
      ASSERT_NE(browser, nullptr);
      shownName = browser->Name();
      EXPECT_EQ(browser->Target(), Selector);
      if (name.empty()) {
        browser->ActionCancel->Execute();
        return;
      }
      browser->Tree()->SelectItem(browser->FindFolderItem(kCol, folder));
      for (int i = 0; i < browser->Grid()->Count(); ++i) {
        if (browser->Grid()->GetItem(i)->Info().Name == name) browser->Grid()->SetSelected(i);
      }
      browser->ActionOk->Execute();
    });
  };

  pick("plain");
  ClickAt(At(800, 200), 0);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(shownName, "TKRImageDialog_3");
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(2)), "3>" + folder + "\\plain");
  EXPECT_EQ(Changes, 1);

  pick("");  // cancelled: nothing changes
  ClickAt(At(800, 200), 0);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(SourceOf(Selector->Image().GetFrame(2)), "3>" + folder + "\\plain");

  pick("embedded");
  ClickAt(At(500, 500), 0);
  const TKRImageSource source = Selector->Image().GetFrame(5)->GetSource();
  EXPECT_TRUE(source.Embedded);
  EXPECT_EQ(source.StoreIndex, 0);
  EXPECT_EQ(Selector->Image().GetFrame(5)->BitmapInfo().Width, 6);
  EXPECT_EQ(Changes, 2);

  pick("composite");  // spread over the nearest regions, replacing the others
  ClickAt(At(50, 50), 0);
  // A stored image keeps its pictures embedded: the base and the bottom-left overlay.
  for (int region : {0, 4}) {
    EXPECT_TRUE(Selector->Image().GetFrame(region)->GetSource().Embedded) << region;
    EXPECT_EQ(Selector->Image().GetFrame(region)->BitmapInfo().Width, 4) << region;
  }
  EXPECT_TRUE(Selector->Image().GetFrame(2)->IsEmpty());
  EXPECT_TRUE(Selector->Image().GetFrame(5)->IsEmpty());
  EXPECT_EQ(Changes, 3);
  EXPECT_FALSE(Script.Stalled);
}

}  // namespace
}  // namespace kr
