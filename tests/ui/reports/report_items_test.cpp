#include "ui/reports/report_items.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/probe_form_fixture.h"
#include "foundation/cells/cell.h"
#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "storage/base/component_saver.h"
#include "ui/controls/edit.h"
#include "ui/reports/report_page.h"
#include "ui_fixture.h"

namespace kr {
namespace {

using plat::TRect;

class ReportItemsTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Page = std::make_unique<TKRReportPageCustom>();
    Page->SetUnitScale(0.4, 0.4);
  }
  void TearDown() override {
    Page.reset();
    UiTest::TearDown();
  }

  // A new item of the class under the parent with the bounds; the parent owns it.
  template <class T = TKRReportItem>
  T* Add(TObject* parent, const TRect& bounds) {
    auto* item = new T();
    item->SetBoundsRect(bounds);
    item->SetParentObject(parent);
    return item;
  }

  std::unique_ptr<TKRReportPageCustom> Page;
};

TEST_F(ReportItemsTest, NewItemsHaveTheirDefaults) {
  TKRReportItem item;
  EXPECT_EQ(item.Bounds(), (TRect{0, 0, 100, 100}));
  EXPECT_EQ(item.Color(), 0xFFFFFF);
  EXPECT_EQ(item.FrameWidth(), 2);
  EXPECT_EQ(item.FrameColor(), 0);
  EXPECT_EQ(item.FrameSides(), 15);
  EXPECT_FALSE(item.Transparent());
  EXPECT_TRUE(item.Printable());
  EXPECT_EQ(item.StoredProps, 2047);
  EXPECT_EQ(item.Anchors, plat::akLeft | plat::akTop);

  TKRReportLabel label;
  EXPECT_EQ(label.Bounds(), (TRect{0, 0, 250, 50}));
  EXPECT_TRUE(label.Transparent());
  EXPECT_EQ(label.FrameWidth(), 0);
  EXPECT_EQ(label.Caption, "Метка");
  EXPECT_EQ(label.TextContainer()->Font()->Name(), "Arial");
  EXPECT_EQ(label.TextContainer()->Font()->Size(), 10);
  EXPECT_EQ(label.TextContainer()->TextStyle(), tsVertAlignCenter | tsHorizAlignCenter);
  EXPECT_EQ(label.TextContainer()->Margins(), (TRect{10, 0, 10, 0}));
  EXPECT_EQ(label.ImageContainer()->Style(), isStretch | isProportional);

  TKRReportPanel panel;
  EXPECT_TRUE(panel.Transparent());
  EXPECT_EQ(panel.FrameWidth(), 0);
  EXPECT_EQ(panel.PanelSides(), 10);
  EXPECT_EQ(panel.PanelType(), rptNone);
}

// The tree follows the parent links: adding, moving to another parent, ordering, freeing.
TEST_F(ReportItemsTest, ParentLinksKeepTheChildListsInStep) {
  auto* a = Add(Page.get(), {10, 20, 110, 120});
  auto* b = Add(Page.get(), {0, 0, 50, 50});
  auto* child = Add(a, {5, 6, 25, 26});
  auto* grandchild = Add(child, {1, 2, 3, 4});
  ASSERT_EQ(Page->GetItemCount(), 2);
  EXPECT_EQ(a->GetChildCount(), 1);
  EXPECT_EQ(child->GetParentItem(), a);
  EXPECT_EQ(grandchild->GetPage(), Page.get());
  EXPECT_EQ(grandchild->GetAbsoluteRect(), (TRect{16, 28, 18, 30}));
  EXPECT_EQ(grandchild->PageToItem({16, 28}), (plat::TPoint{0, 0}));
  EXPECT_EQ(b->IndexInParent(), 1);

  // Bounds given relative to the sheet are made relative to the parent, and a handler may
  // change them before they apply.
  grandchild->SetBoundsInPage({20, 30, 25, 35});
  EXPECT_EQ(grandchild->Bounds(), (TRect{5, 4, 10, 9}));
  grandchild->OnBoundsChanging = [](TObject*, TRect& r) { r.Right = r.Left + 1; };
  grandchild->SetBoundsInPage({16, 28, 18, 30});
  EXPECT_EQ(grandchild->Bounds(), (TRect{1, 2, 2, 4}));
  grandchild->OnBoundsChanging = nullptr;

  EXPECT_THROW(grandchild->GetChild(0), plat::Exception);  // no children at all

  b->MoveFirst();
  EXPECT_EQ(Page->GetItem(0), b);
  b->MoveLast();
  EXPECT_EQ(Page->GetItem(1), b);

  child->SetParentObject(b);
  EXPECT_EQ(a->GetChildCount(), 0);
  ASSERT_EQ(b->GetChildCount(), 1);
  EXPECT_EQ(b->GetChild(0), child);
  EXPECT_EQ(grandchild->GetAbsoluteRect(), (TRect{6, 8, 7, 10}));

  // Freeing an item frees its subtree and takes it out of its parent's list.
  bool grandchildGone = false;
  grandchild->Properties()->OnOwnerDestroy = [&](TObject*) { grandchildGone = true; };
  delete b;
  EXPECT_TRUE(grandchildGone);
  ASSERT_EQ(Page->GetItemCount(), 1);
  EXPECT_EQ(Page->GetItem(0), a);
}

// An item put under itself or under one of its own descendants would make a ring that no page
// holds (walking up it never ends): it is refused and the tree stays as it was.
TEST_F(ReportItemsTest, AnItemCannotBecomeItsOwnAncestor) {
  auto* a = Add(Page.get(), {10, 20, 110, 120});
  auto* child = Add(a, {5, 6, 25, 26});
  auto* grandchild = Add(child, {1, 2, 3, 4});
  const std::pair<TKRReportItem*, TKRReportItem*> moves[] = {
      {a, a}, {a, child}, {a, grandchild}, {child, grandchild}, {grandchild, grandchild}};
  for (const auto& [item, parent] : moves) {
    EXPECT_THROW(item->SetParentObject(parent), plat::Exception);
    EXPECT_EQ(a->ParentObject(), Page.get());
    EXPECT_EQ(child->ParentObject(), a);
    EXPECT_EQ(grandchild->ParentObject(), child);
    EXPECT_EQ(Page->GetItemCount(), 1);
    EXPECT_EQ(a->GetChildCount(), 1);
    EXPECT_EQ(child->GetChildCount(), 1);
    EXPECT_EQ(grandchild->GetChildCount(), 0);
    EXPECT_EQ(grandchild->GetPage(), Page.get());
  }
  // Going up the tree stays allowed.
  grandchild->SetParentObject(a);
  EXPECT_EQ(a->GetChildCount(), 2);
  EXPECT_EQ(child->GetChildCount(), 0);
}

// A click handler may free the item it was called for (a "delete" from the item's menu): the
// click ends there, and the item has left its page.
TEST_F(ReportItemsTest, AClickHandlerMayFreeItsItem) {
  auto* item = Add(Page.get(), {10, 20, 110, 120});
  Add(item, {1, 2, 3, 4});
  int calls = 0;
  item->Properties()->OnItemClick = [&calls](TObject* owner, const TKRClickRec&) {
    ++calls;
    delete owner;
  };
  TKRReportClickRec click{};
  item->DoClick(click);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Page->GetItemCount(), 0);
}

// An item that frees another when its bounds change: a handler of a realignment's placing.
class TFreeingItem : public TKRReportItem {
 public:
  TKRReportItem* Victim = nullptr;
  void BoundsChanged() override {
    TKRReportItem::BoundsChanged();
    delete std::exchange(Victim, nullptr);
  }
};

// A child freed by a handler while its parent lays out its children is passed over; the others
// are still placed.
TEST_F(ReportItemsTest, AChildFreedDuringRealignIsPassedOver) {
  auto* parent = Add(Page.get(), {0, 0, 100, 100});
  auto* first = Add<TFreeingItem>(parent, {0, 0, 10, 10});
  auto* second = Add(parent, {0, 0, 10, 20});
  auto* third = Add(parent, {0, 0, 10, 30});
  for (TKRReportItem* child : {static_cast<TKRReportItem*>(first), second, third}) {
    child->SetAlign(1);
  }
  first->Victim = second;
  parent->SetBoundsRect({0, 0, 200, 100});
  ASSERT_EQ(parent->GetChildCount(), 2);
  EXPECT_EQ(first->Bounds(), (TRect{0, 0, 200, 10}));
  EXPECT_EQ(third->Bounds(), (TRect{0, 10, 200, 40}));
}

TEST_F(ReportItemsTest, SameBoundsChangeNothing) {
  auto* item = Add(Page.get(), {0, 0, 40, 40});
  int changes = 0;
  struct TCounter : TObject {
    int* Count = nullptr;
    void Changed(TObject*, std::intptr_t) { ++*Count; }
  } counter;
  counter.Count = &changes;
  item->BoundsSignal()->Connect(SignalHandler<&TCounter::Changed>(&counter));
  item->SetBoundsRect({0, 0, 40, 40});
  EXPECT_EQ(changes, 0);
  item->SetBoundsRect({0, 0, 41, 40});
  EXPECT_EQ(changes, 1);
  item->BoundsSignal()->DisconnectObject(&counter);
}

// Top and bottom children stack by Order (smallest first, list order within one value), the
// client child takes what is left, negative orders are never stacked.
TEST_F(ReportItemsTest, AlignmentStacksByOrder) {
  struct TChild {
    std::uint8_t align;
    std::int32_t order;
    TRect bounds;
    TRect expected;
  };
  const std::vector<TChild> children = {
      {1, 1, {0, 0, 10, 20}, {0, 30, 200, 50}},    // second of the top stack
      {1, 0, {0, 0, 10, 30}, {0, 0, 200, 30}},     // first: the smaller order
      {3, 0, {0, 0, 10, 15}, {0, 135, 200, 150}},  // bottom
      {2, 0, {0, 0, 5, 5}, {0, 50, 200, 135}},     // client: between the stacks
      {1, -1, {7, 8, 9, 10}, {7, 8, 9, 10}},       // never stacked
      {4, 0, {1, 1, 2, 2}, {1, 1, 2, 2}},          // an align above 3 is not touched
  };
  auto* parent = Add(Page.get(), {0, 0, 200, 150});
  parent->BeginUpdate();
  std::vector<TKRReportItem*> items;
  for (const TChild& c : children) {
    auto* item = Add(parent, c.bounds);
    item->SetOrder(c.order);
    item->SetAlign(c.align);
    items.push_back(item);
  }
  parent->EndUpdate();
  parent->RealignItems(nullptr);
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(items[i]->Bounds(), children[i].expected) << "child " << i;
  }
  // The parent grows: the stacks follow at once.
  parent->SetBoundsRect({0, 0, 300, 200});
  EXPECT_EQ(items[2]->Bounds(), (TRect{0, 185, 300, 200}));
  EXPECT_EQ(items[3]->Bounds(), (TRect{0, 50, 300, 185}));
}

TEST_F(ReportItemsTest, AnchorsFollowTheParentsGrowth) {
  struct TCase {
    std::uint8_t anchors;
    TRect expected;  // after the parent grows by 30 x 20
  };
  const TCase cases[] = {
      {plat::akLeft | plat::akTop, {10, 10, 40, 40}},
      {plat::akLeft | plat::akRight, {10, 10, 70, 40}},
      {plat::akRight, {40, 10, 70, 40}},
      {plat::akTop | plat::akBottom, {10, 10, 40, 60}},
      {plat::akBottom, {10, 30, 40, 60}},
      {plat::akRight | plat::akBottom, {40, 30, 70, 60}},
  };
  for (const TCase& c : cases) {
    auto* parent = Add(Page.get(), {0, 0, 100, 100});
    auto* child = Add(parent, {10, 10, 40, 40});
    child->Anchors = c.anchors;
    parent->SetBoundsRect({0, 0, 130, 120});
    EXPECT_EQ(child->Bounds(), c.expected) << "anchors " << int(c.anchors);
    // Growth is counted from the last realignment, not from the start.
    parent->SetBoundsRect({0, 0, 130, 120});
    EXPECT_EQ(child->Bounds(), c.expected);
    delete parent;
  }
}

TEST_F(ReportItemsTest, StoredKeysFollowStoredPropsAndLoadBack) {
  TKRReportItem item;
  item.SetBoundsRect({1, 2, 30, 40});
  item.SetColor(0x0000FF);
  item.SetFrameStyle(fsDash);
  item.SetFrameColor(0x123456);
  item.SetFrameWidth(3);
  item.SetFrameSides(5);
  item.SetTransparent(true);
  item.SetOrder(7);
  item.SetAlign(3);
  item.MultiPrint = true;

  {
    TObjMaker maker(TObjMaker::CreateNew);
    item.SaveToMaker(maker);
    for (const char* key : {"BoundsRect", "Color", "FrameStyle", "FrameColor", "FrameWidth",
                            "FrameSides", "Transparent", "Order", "Align", "MultiPrint"}) {
      EXPECT_NE(FindKeyedValue(maker, key), nullptr) << key;
    }
    // Left and top anchors are the default and are not stored.
    EXPECT_EQ(FindKeyedValue(maker, "Anchors"), nullptr);
    EXPECT_TRUE(CellToBoolean(FindKeyedValue(maker, "Transparent"), false));

    TKRReportItem copy;
    copy.LoadFromMaker(maker);
    EXPECT_EQ(copy.Bounds(), (TRect{1, 2, 30, 40}));
    EXPECT_EQ(copy.Color(), 0x0000FF);
    EXPECT_EQ(copy.FrameStyle(), fsDash);
    EXPECT_EQ(copy.FrameColor(), 0x123456);
    EXPECT_EQ(copy.FrameWidth(), 3);
    EXPECT_EQ(copy.FrameSides(), 5);
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.Order(), 7);
    EXPECT_EQ(copy.Align(), 3);
    EXPECT_TRUE(copy.MultiPrint);
  }
  {
    item.Anchors = plat::akRight;
    item.StoredProps = rspAll & ~rspBounds;
    TObjMaker maker(TObjMaker::CreateNew);
    item.SaveToMaker(maker);
    EXPECT_EQ(FindKeyedValue(maker, "BoundsRect"), nullptr);
    ASSERT_NE(FindKeyedValue(maker, "Anchors"), nullptr);
    TKRReportItem copy;
    copy.LoadFromMaker(maker);
    EXPECT_EQ(copy.Anchors, plat::akRight);
  }
  {
    // Stored bounds whose size does not fit 32 bits are not taken; swapped corners are (their
    // size counts as nothing).
    const std::pair<TRect, TRect> cases[] = {
        {{INT32_MIN, 0, INT32_MAX, 10}, {0, 0, 100, 100}},
        {{0, INT32_MIN, 10, 1}, {0, 0, 100, 100}},
        {{INT32_MAX, 0, INT32_MIN, 10}, {0, 0, 100, 100}},
        {{30, 40, 10, 20}, {30, 40, 10, 20}},
    };
    for (const auto& [stored, loaded] : cases) {
      TObjMaker maker(TObjMaker::CreateNew);
      StoreKeyedValue(maker, "BoundsRect",
                      RectToCell({stored.Left, stored.Top, stored.Right, stored.Bottom}));
      TKRReportItem copy;
      copy.LoadFromMaker(maker);
      EXPECT_EQ(copy.Bounds(), loaded) << stored.Left << "," << stored.Right;
      EXPECT_GE(copy.GetAbsoluteRect().Width(), 0);
    }
  }
  {
    // Stored values outside their kinds load as the first kind.
    const std::uint8_t styles[] = {fsSunken, fsSunken + 1, 255};
    for (const std::uint8_t style : styles) {
      TObjMaker maker(TObjMaker::CreateNew);
      StoreKeyedValue(maker, "FrameStyle", BytesToCell(&style, 1));
      TKRReportItem copy;
      copy.SetFrameStyle(fsDash);
      copy.LoadFromMaker(maker);
      EXPECT_EQ(copy.FrameStyle(), style == fsSunken ? fsSunken : fsSolid) << int{style};
    }
    const std::int32_t types[] = {rptFirstFooter, rptFirstFooter + 1, -1, 256 + rptFooter};
    for (const std::int32_t type : types) {
      TObjMaker maker(TObjMaker::CreateNew);
      StoreKeyedValue(maker, "PanelType", IntegerToCell(type));
      TKRReportPanel panel;
      panel.SetPanelType(rptFooter);
      panel.LoadFromMaker(maker);
      EXPECT_EQ(panel.PanelType(), type == rptFirstFooter ? rptFirstFooter : rptNone) << type;
    }
  }
  {
    // A one-byte setting of another length stops the loading.
    TObjMaker maker(TObjMaker::CreateNew);
    const std::uint8_t two[2] = {1, 2};
    StoreKeyedValue(maker, "FrameSides", BytesToCell(two, 2));
    TKRReportItem copy;
    EXPECT_THROW(copy.LoadFromMaker(maker), plat::Exception);
  }
}

TEST_F(ReportItemsTest, LabelAndPanelStoreTheirOwnKeys) {
  TKRReportLabel label;
  label.TextContainer()->SetText("Итого");
  TKRReportPanel panel;
  panel.SetPanelType(rptFooter);
  panel.HideLastFooter = true;

  TObjMaker labelMaker(TObjMaker::CreateNew);
  label.SaveToMaker(labelMaker);
  EXPECT_NE(FindKeyedValue(labelMaker, "Text"), nullptr);
  EXPECT_EQ(FindKeyedValue(labelMaker, "Image"), nullptr);
  TKRReportLabel labelCopy;
  labelCopy.LoadFromMaker(labelMaker);
  EXPECT_EQ(labelCopy.TextContainer()->Text(), "Итого");

  TObjMaker panelMaker(TObjMaker::CreateNew);
  panel.SaveToMaker(panelMaker);
  EXPECT_EQ(FindKeyedValue(panelMaker, "HideFirstHeader"), nullptr);
  EXPECT_NE(FindKeyedValue(panelMaker, "HideLastFooter"), nullptr);
  EXPECT_EQ(CellToInteger(FindKeyedValue(panelMaker, "PanelType")), rptFooter);
  TKRReportPanel panelCopy;
  panelCopy.LoadFromMaker(panelMaker);
  EXPECT_EQ(panelCopy.PanelType(), rptFooter);
  EXPECT_TRUE(panelCopy.HideLastFooter);
  EXPECT_FALSE(panelCopy.HideFirstHeader);
}

// The whole record of an item, packed.
std::string ReportItemRecordHex(TKRReportItem& item) {
  TObjMaker maker(TObjMaker::CreateNew);
  item.SaveToMaker(maker);
  TCellHolder cell(maker.DetachTree(true));
  return CellToHex(cell.get());
}

void LoadReportItemRecordHex(TKRReportItem& item, const std::string& hex) {
  const std::vector<std::uint8_t> bytes = HexToBytes(hex);
  TObjMaker maker(TObjMaker::CreateOn, CopyCell(reinterpret_cast<PConstCell>(bytes.data())), true);
  item.LoadFromMaker(maker);
}

// Whole records of every item class byte for byte, as report items have always stored them;
// each loads into a fresh item of its class (with the same stored-settings mask) and saves again
// unchanged.
TEST_F(ReportItemsTest, GoldenRecordsSaveAndLoadByteForByte) {
  const auto everything = [](TKRReportItem& item) {
    item.SetBoundsRect({1, 2, 30, 40});
    item.SetColor(0x0000FF);
    item.SetFrameStyle(fsDash);
    item.SetFrameColor(0x123456);
    item.SetFrameWidth(3);
    item.SetFrameSides(5);
    item.SetTransparent(true);
    item.SetOrder(7);
    item.SetAlign(3);
    item.MultiPrint = true;
    item.Anchors = plat::akRight | plat::akBottom;
  };
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TKRReportItem>()> make;
    const char* hex;
  };
  const Case cases[] = {
      {"fresh item", [] { return std::make_unique<TKRReportItem>(); },
       "920100640c00000004000000300000fe000000003c0000005a00000089000000a7000000"
       "ca000000ea0000000a0100002d010000500100006e0100000c0000fe4800000052000000"
       "0a000008416c69676e0008000006000000000c0000fe66000000750000000f000008426f"
       "756e6473526563740014000000000000000000000064000000640000000c0000fe950000"
       "009f0000000a000008436f6c6f720008000006ffffff000c0000feb3000000c20000000f"
       "0000084672616d65436f6c6f720008000006000000000c0000fed6000000e50000000f00"
       "00084672616d65536964657300050000090f0c0000fef6000000050100000f0000084672"
       "616d655374796c650005000009000c0000fe16010000250100000f0000084672616d6557"
       "696474680008000006020000000c0000fe39010000480100000f0000084d756c74695072"
       "696e740008000005000000000c0000fe5c010000660100000a0000084f72646572000800"
       "0006000000000c0000fe7a0100008a010000100000085472616e73706172656e74000800"
       "000500000000"},
      {"every setting",
       [&] {
         auto item = std::make_unique<TKRReportItem>();
         everything(*item);
         return item;
       },
       "b30100640c00000004000000340000fe00000000400000005e0000007b000000aa000000"
       "c8000000eb0000000b0100002b0100004e010000710100008f0100000c0000fe4c000000"
       "560000000a000008416c69676e0008000006030000000c0000fe6a000000760000000c00"
       "0008416e63686f727300050000090c0c0000fe87000000960000000f000008426f756e64"
       "7352656374001400000001000000020000001e000000280000000c0000feb6000000c000"
       "00000a000008436f6c6f720008000006ff0000000c0000fed4000000e30000000f000008"
       "4672616d65436f6c6f720008000006563412000c0000fef7000000060100000f00000846"
       "72616d6553696465730005000009050c0000fe17010000260100000f0000084672616d65"
       "5374796c650005000009020c0000fe37010000460100000f0000084672616d6557696474"
       "680008000006030000000c0000fe5a010000690100000f0000084d756c74695072696e74"
       "0008000005ffffffff0c0000fe7d010000870100000a0000084f72646572000800000607"
       "0000000c0000fe9b010000ab010000100000085472616e73706172656e740008000005ff"
       "ffffff"},
      {"some settings stored",
       [&] {
         auto item = std::make_unique<TKRReportItem>();
         everything(*item);
         item->StoredProps = rspColor | rspTransparent | rspAnchors | rspAlign;
         return item;
       },
       "a10000640c00000004000000180000fe0000000024000000420000005f0000007d000000"
       "0c0000fe300000003a0000000a000008416c69676e0008000006030000000c0000fe4e00"
       "00005a0000000c000008416e63686f727300050000090c0c0000fe6b000000750000000a"
       "000008436f6c6f720008000006ff0000000c0000fe890000009900000010000008547261"
       "6e73706172656e740008000005ffffffff"},
      {"nothing stored",
       [&] {
         auto item = std::make_unique<TKRReportItem>();
         everything(*item);
         item->StoredProps = 0;
         return item;
       },
       "0c0000640000000004000000"},
      {"fresh label", [] { return std::make_unique<TKRReportLabel>(); },
       "920100640c00000004000000300000fe000000003c0000005a00000089000000a7000000"
       "ca000000ea0000000a0100002d010000500100006e0100000c0000fe4800000052000000"
       "0a000008416c69676e0008000006000000000c0000fe66000000750000000f000008426f"
       "756e64735265637400140000000000000000000000fa000000320000000c0000fe950000"
       "009f0000000a000008436f6c6f720008000006ffffff000c0000feb3000000c20000000f"
       "0000084672616d65436f6c6f720008000006000000000c0000fed6000000e50000000f00"
       "00084672616d65536964657300050000090f0c0000fef6000000050100000f0000084672"
       "616d655374796c650005000009000c0000fe16010000250100000f0000084672616d6557"
       "696474680008000006000000000c0000fe39010000480100000f0000084d756c74695072"
       "696e740008000005000000000c0000fe5c010000660100000a0000084f72646572000800"
       "0006000000000c0000fe7a0100008a010000100000085472616e73706172656e74000800"
       "0005ffffffff"},
      {"label with text",
       [&] {
         auto label = std::make_unique<TKRReportLabel>();
         everything(*label);
         label->TextContainer()->SetText("Итого");
         return std::unique_ptr<TKRReportItem>(std::move(label));
       },
       "280200640c00000004000000380000fe0000000044000000620000007f000000ae000000"
       "cc000000ef0000000f0100002f010000520100007501000093010000040200000c0000fe"
       "500000005a0000000a000008416c69676e0008000006030000000c0000fe6e0000007a00"
       "00000c000008416e63686f727300050000090c0c0000fe8b0000009a0000000f00000842"
       "6f756e647352656374001400000001000000020000001e000000280000000c0000feba00"
       "0000c40000000a000008436f6c6f720008000006ff0000000c0000fed8000000e7000000"
       "0f0000084672616d65436f6c6f720008000006563412000c0000fefb0000000a0100000f"
       "0000084672616d6553696465730005000009050c0000fe1b0100002a0100000f00000846"
       "72616d655374796c650005000009020c0000fe3b0100004a0100000f0000084672616d65"
       "57696474680008000006030000000c0000fe5e0100006d0100000f0000084d756c746950"
       "72696e740008000005ffffffff0c0000fe810100008b0100000a0000084f726465720008"
       "000006070000000c0000fe9f010000a80100000900000854657874005c0000640c000000"
       "04000000100000fe000000001c0000003d0000000c0000fe280000003800000010000008"
       "4d6f64696679466c6167730005000009010c0000fe490000005200000009000008546578"
       "74000a000008c8f2eee3ee000c0000fe1002000020020000100000085472616e73706172"
       "656e740008000005ffffffff"},
      {"fresh panel", [] { return std::make_unique<TKRReportPanel>(); },
       "b80100640c00000004000000340000fe00000000400000005e0000008d000000ab000000"
       "ce000000ee0000000e010000310100005401000072010000940100000c0000fe4c000000"
       "560000000a000008416c69676e0008000006000000000c0000fe6a000000790000000f00"
       "0008426f756e6473526563740014000000000000000000000064000000640000000c0000"
       "fe99000000a30000000a000008436f6c6f720008000006ffffff000c0000feb7000000c6"
       "0000000f0000084672616d65436f6c6f720008000006000000000c0000feda000000e900"
       "00000f0000084672616d65536964657300050000090f0c0000fefa000000090100000f00"
       "00084672616d655374796c650005000009000c0000fe1a010000290100000f0000084672"
       "616d6557696474680008000006000000000c0000fe3d0100004c0100000f0000084d756c"
       "74695072696e740008000005000000000c0000fe600100006a0100000a0000084f726465"
       "720008000006000000000c0000fe7e0100008c0100000e00000850616e656c5479706500"
       "08000006000000000c0000fea0010000b0010000100000085472616e73706172656e7400"
       "08000005ffffffff"},
      {"panel with its settings",
       [&] {
         auto panel = std::make_unique<TKRReportPanel>();
         everything(*panel);
         panel->SetPanelType(rptFirstFooter);
         panel->HideFirstHeader = true;
         panel->HideLastFooter = true;
         return std::unique_ptr<TKRReportItem>(std::move(panel));
       },
       "300200640c00000004000000400000fe000000004c0000006a00000087000000b6000000"
       "d4000000f700000017010000370100005a01000082010000a9010000cc010000ea010000"
       "0c0200000c0000fe58000000620000000a000008416c69676e0008000006030000000c00"
       "00fe76000000820000000c000008416e63686f727300050000090c0c0000fe93000000a2"
       "0000000f000008426f756e647352656374001400000001000000020000001e0000002800"
       "00000c0000fec2000000cc0000000a000008436f6c6f720008000006ff0000000c0000fe"
       "e0000000ef0000000f0000084672616d65436f6c6f720008000006563412000c0000fe03"
       "010000120100000f0000084672616d6553696465730005000009050c0000fe2301000032"
       "0100000f0000084672616d655374796c650005000009020c0000fe43010000520100000f"
       "0000084672616d6557696474680008000006030000000c0000fe660100007a0100001400"
       "00084869646546697273744865616465720008000005ffffffff0c0000fe8e010000a101"
       "000013000008486964654c617374466f6f7465720008000005ffffffff0c0000feb50100"
       "00c40100000f0000084d756c74695072696e740008000005ffffffff0c0000fed8010000"
       "e20100000a0000084f726465720008000006070000000c0000fef6010000040200000e00"
       "000850616e656c547970650008000006070000000c0000fe180200002802000010000008"
       "5472616e73706172656e740008000005ffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TKRReportItem> item = c.make();
    EXPECT_EQ(ReportItemRecordHex(*item), c.hex);
    std::unique_ptr<TKRReportItem> target = item->Create();
    target->StoredProps = item->StoredProps;
    LoadReportItemRecordHex(*target, c.hex);
    EXPECT_EQ(ReportItemRecordHex(*target), c.hex);
  }
}

// The designer's properties of report items share their identities with the panel base's and
// write through the items' setters.
TEST_F(ReportItemsTest, DesignerPropertiesReadAndWriteTheStoredSettings) {
  const plat::TFieldPropAdapter adapter(TKRReportPanel::ClassFields());
  struct Case {
    const plat::TPropIdentity* identity;
    std::int64_t value;
    std::function<std::int64_t(const TKRReportItem&)> read;
  };
  const Case cases[] = {
      {&kPropBackColor, 0x123456, [](const TKRReportItem& i) { return i.Color(); }},
      {&kPropFrameStyle, fsDashDot, [](const TKRReportItem& i) { return i.FrameStyle(); }},
      {&kPropFrameColor, 0x0000FF, [](const TKRReportItem& i) { return i.FrameColor(); }},
      {&kPropFrameWidth, 4, [](const TKRReportItem& i) { return i.FrameWidth(); }},
      {&kPropTransparent, 1, [](const TKRReportItem& i) { return i.Transparent(); }},
  };
  ASSERT_EQ(adapter.Properties().size(), std::size(cases));
  TKRReportPanel panel;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.identity->Uid));
    adapter.SetOrd(panel, c.identity->Uid, c.value);
    EXPECT_EQ(c.read(panel), c.value);
    EXPECT_EQ(adapter.GetOrd(panel, c.identity->Uid), c.value);
  }
}

TEST_F(ReportItemsTest, GripsOfASelectedItem) {
  struct TCase {
    TRect pixels;
    std::uint8_t sizable;
    std::size_t grips;
    plat::TPoint probe;
    std::uint8_t side;
  };
  const TCase cases[] = {
      {{10, 10, 24, 40}, 15, 4, {10, 25}, 1},   // 14 wide: four grips
      {{10, 10, 25, 25}, 15, 8, {24, 24}, 12},  // 15 x 15: corners too
      {{10, 10, 25, 25}, 15, 8, {17, 10}, 2},
      {{10, 10, 25, 25}, 4 | 8, 8, {10, 10}, 0},  // the top-left grip is not there
      {{10, 10, 25, 25}, 4 | 8, 8, {24, 17}, 4},
      {{10, 10, 25, 25}, 15, 8, {17, 17}, 0},  // inside, no grip
  };
  for (const TCase& c : cases) {
    auto* item = Add(Page.get(), {0, 0, 10, 10});
    item->SetSizableSides(c.sizable);
    item->SetPixelRect(c.pixels);
    EXPECT_TRUE(item->Grips().empty());
    item->SetSelected(true);
    ASSERT_EQ(item->Grips().size(), c.grips);
    EXPECT_EQ(item->HitTestGrips(c.probe), c.side)
        << c.probe.X << "," << c.probe.Y << " sizable " << int(c.sizable);
    EXPECT_EQ(Page->GetSelectedCount(), 1);
    item->SetSelected(false);
    EXPECT_TRUE(item->Grips().empty());
    EXPECT_EQ(Page->GetSelectedCount(), 0);
    delete item;
  }
}

TEST_F(ReportItemsTest, FindSelectedAncestorWalksUp) {
  auto* top = Add(Page.get(), {0, 0, 100, 100});
  auto* middle = Add(top, {0, 0, 50, 50});
  auto* leaf = Add(middle, {0, 0, 10, 10});
  EXPECT_EQ(leaf->FindSelectedAncestor(), nullptr);
  top->SetSelected(true);
  EXPECT_EQ(leaf->FindSelectedAncestor(), top);
  middle->SetSelected(true);
  EXPECT_EQ(leaf->FindSelectedAncestor(), middle);
  // Freeing a selected item takes it out of the page's selection.
  delete middle;
  ASSERT_EQ(Page->GetSelectedCount(), 1);
  EXPECT_EQ(Page->GetSelected(0), top);
}

// Arrow keys move by the grid step; Ctrl or Alt by one unit; Shift sizes, never below zero.
TEST_F(ReportItemsTest, ArrowKeysMoveAndSizeByTheGridStep) {
  ASSERT_EQ(Page->GridStep(), 10);  // 0.4 pixels per unit: 1, 2 and 5 are closer than 4 pixels
  struct TCase {
    std::uint16_t key;
    std::vector<std::uint16_t> held;
    TRect start;
    TRect expected;
  };
  const TCase cases[] = {
      {plat::VK_RIGHT, {}, {100, 100, 150, 130}, {110, 100, 160, 130}},
      {plat::VK_UP, {}, {100, 100, 150, 130}, {100, 90, 150, 120}},
      {plat::VK_LEFT, {plat::VK_CONTROL}, {100, 100, 150, 130}, {99, 100, 149, 130}},
      {plat::VK_DOWN, {plat::VK_MENU}, {100, 100, 150, 130}, {100, 101, 150, 131}},
      {plat::VK_RIGHT, {plat::VK_SHIFT}, {100, 100, 150, 130}, {100, 100, 160, 130}},
      {plat::VK_RIGHT,
       {plat::VK_SHIFT, plat::VK_CONTROL},
       {100, 100, 150, 130},
       {100, 100, 151, 130}},
      {plat::VK_DOWN, {plat::VK_SHIFT}, {100, 100, 150, 130}, {100, 100, 150, 140}},
      {plat::VK_LEFT, {plat::VK_SHIFT}, {100, 100, 105, 130}, {100, 100, 100, 130}},
      {plat::VK_UP, {plat::VK_SHIFT}, {100, 100, 150, 104}, {100, 100, 150, 100}},
      {plat::VK_HOME, {}, {100, 100, 150, 130}, {100, 100, 150, 130}},  // not an arrow
  };
  for (const TCase& c : cases) {
    auto* item = Add(Page.get(), c.start);
    for (std::uint16_t key : c.held) App().Input().SetKeyDown(key, true);
    plat::TMessage message{plat::WM_KEYDOWN, c.key, 0, 0};
    item->KeyDown(message);
    for (std::uint16_t key : c.held) App().Input().SetKeyDown(key, false);
    EXPECT_EQ(item->Bounds(), c.expected) << "key " << c.key << " with " << c.held.size();
    // Key releases do nothing.
    plat::TMessage up{plat::WM_KEYUP, c.key, 0, 0};
    item->KeyDown(up);
    EXPECT_EQ(item->Bounds(), c.expected);
    delete item;
  }
}

TEST_F(ReportItemsTest, FramePixelWidthRoundsHalfToEven) {
  struct TCase {
    double unitScale;
    double zoom;
    std::int32_t frameWidth;
    std::int32_t pixels;
  };
  const TCase cases[] = {
      {0.4, 1.0, 2, 2},   // 1.6
      {0.25, 1.0, 1, 0},  // 0.5 rounds to 0
      {0.25, 1.0, 3, 2},  // 1.5 rounds to 2
      {0.4, 2.0, 2, 3},   // 3.2
  };
  auto* item = Add(Page.get(), {0, 0, 10, 10});
  for (const TCase& c : cases) {
    Page->SetUnitScale(c.unitScale, c.unitScale);
    Page->SetScale(c.zoom);
    item->SetFrameWidth(c.frameWidth);
    EXPECT_EQ(item->GetFramePixelWidth(), c.pixels) << c.unitScale << " " << c.zoom;
  }
}

// Frames are drawn with a geometric pen: a band of the pen width centred on the edge, square
// corners, and dash patterns that scale with the width.
TEST_F(ReportItemsTest, FramesAreDrawnWithAGeometricPen) {
  auto* item = Add(Page.get(), {0, 0, 10, 10});
  Page->SetUnitScale(1.0, 1.0);
  item->SetFrameWidth(2);  // 4 pixels
  item->SetTransparent(true);
  item->SetPixelRect({20, 20, 60, 50});
  plat::TBitmap bitmap(80, 80);
  plat::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = plat::clWhite;
  canvas.FillRect({0, 0, 80, 80});
  item->Paint(canvas, {0, 0, 80, 80});
  // The band of the left edge covers x 18..21; the corner is filled out to 18,18.
  EXPECT_EQ(canvas.Pixel(18, 18), plat::clBlack);
  EXPECT_EQ(canvas.Pixel(21, 35), plat::clBlack);
  EXPECT_EQ(canvas.Pixel(17, 35), plat::clWhite);
  EXPECT_EQ(canvas.Pixel(22, 35), plat::clWhite);
  // The right edge is drawn on Right - 1.
  EXPECT_EQ(canvas.Pixel(60, 35), plat::clBlack);
  EXPECT_EQ(canvas.Pixel(61, 35), plat::clWhite);
  EXPECT_EQ(item->GetPaintRect(), (TRect{18, 18, 61, 51}));

  // Dotted at 4 pixels: runs of 4 on, 4 off along the top edge from its capped start.
  item->SetFrameStyle(fsDot);
  item->SetFrameSides(fsTop);
  canvas.FillRect({0, 0, 80, 80});
  item->Paint(canvas, {0, 0, 80, 80});
  std::string runs;
  for (int x = 18; x < 34; ++x) runs += canvas.Pixel(x, 20) == plat::clBlack ? '#' : '.';
  EXPECT_EQ(runs, "####....####....");
  EXPECT_EQ(canvas.Pixel(20, 30), plat::clWhite);  // no left side
}

// The repaint area is where the page looks for items to paint and what an item's change
// invalidates: every pixel an item paints lies inside it, also when the pen rounds to 0 pixels
// (it is still drawn one pixel wide) and when the caps of a side reach past an unframed one.
TEST_F(ReportItemsTest, PaintRectCoversEveryPaintedPixel) {
  struct TCase {
    double unitScale;
    double zoom;
    std::int32_t frameWidth;
    TSkinBoxSides sides;
    TFrameStyle style;
    bool transparent;
  };
  const TCase cases[] = {
      {0.25, 1.0, 1, 15, fsSolid, false},       // 0.5 rounds to 0 pixels
      {0.1, 0.25, 2, 15, fsSolid, true},        // a tiny zoom: the frame alone
      {0.4, 1.0, 2, fsTop, fsSolid, true},      // 2 pixels: the cap passes the right edge
      {0.4, 1.0, 2, fsBottom, fsSolid, false},  // the background's last column and row
      {0.4, 2.0, 3, fsLeft | fsBottom, fsDash, false},
      {0.4, 1.0, 2, 15, fsDot, false},
      {0.4, 1.0, 0, 15, fsSolid, false},  // no frame: the background alone
  };
  auto* item = Add(Page.get(), {0, 0, 10, 10});
  item->SetColor(0x00FF00);
  item->SetFrameColor(0x0000FF);
  const TRect pixels{20, 20, 60, 50};
  item->SetPixelRect(pixels);
  plat::TBitmap bitmap(80, 80);
  plat::TCanvas& canvas = bitmap.Canvas();
  for (const TCase& c : cases) {
    Page->SetUnitScale(c.unitScale, c.unitScale);
    Page->SetScale(c.zoom);
    item->SetFrameWidth(c.frameWidth);
    item->SetFrameSides(c.sides);
    item->SetFrameStyle(c.style);
    item->SetTransparent(c.transparent);
    canvas.Brush.Color = plat::clWhite;
    canvas.Brush.Style = plat::bsSolid;
    canvas.FillRect({0, 0, 80, 80});
    item->Paint(canvas, {0, 0, 80, 80});
    const TRect area = item->GetPaintRect();
    int painted = 0, outside = 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        if (canvas.Pixel(x, y) == plat::clWhite) continue;
        ++painted;
        if (!area.Contains({x, y})) ++outside;
      }
    }
    EXPECT_GT(painted, 0) << c.unitScale << " " << c.frameWidth;
    EXPECT_EQ(outside, 0) << c.unitScale << " " << c.zoom << " " << c.frameWidth << " sides "
                          << int{c.sides} << " area " << area.Left << "," << area.Top << ","
                          << area.Right << "," << area.Bottom;
  }
}

// A frame's cost is the area drawn: a dotted frame of an item reaching far past the window, or a
// pen of the largest stored width, draws what the clip shows and stops.
TEST_F(ReportItemsTest, HugeItemsAndPensDrawOnlyTheClip) {
  Page->SetUnitScale(0.25, 0.25);  // width 2 gives a 1-pixel pen
  Page->SetScale(1.0);
  auto* item = Add(Page.get(), {0, 0, 10, 10});
  item->SetTransparent(true);
  item->SetFrameWidth(2);
  item->SetFrameStyle(fsDot);
  item->SetFrameSides(fsTop);
  item->SetPixelRect({-1000000001, 10, 1000000000, 40});
  plat::TBitmap bitmap(40, 40);
  plat::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = plat::clWhite;
  canvas.FillRect({0, 0, 40, 40});
  item->Paint(canvas, {0, 0, 40, 40});
  // The dots keep the phase of their start far to the left: odd offsets from it are gaps.
  std::string runs;
  for (int x = 0; x < 8; ++x) runs += canvas.Pixel(x, 10) == plat::clBlack ? '#' : '.';
  EXPECT_EQ(runs, ".#.#.#.#");

  item->SetFrameStyle(fsSolid);
  item->SetFrameSides(15);
  Page->SetUnitScale(1.0, 1.0);
  Page->SetScale(1.0);
  item->SetFrameWidth(INT32_MAX);  // twice that in pixels: the pen holds the most it can
  item->SetPixelRect({10, 10, 30, 30});
  EXPECT_EQ(item->GetFramePixelWidth(), INT32_MAX);
  const TRect area = item->GetPaintRect();
  EXPECT_LT(area.Left, 0);
  EXPECT_GT(area.Right, 40);
  canvas.FillRect({0, 0, 40, 40});
  item->Paint(canvas, {0, 0, 40, 40});
  EXPECT_EQ(canvas.Pixel(0, 0), plat::clBlack);
  EXPECT_EQ(canvas.Pixel(39, 39), plat::clBlack);
}

TEST_F(ReportItemsTest, TextContentSizeIsInPageUnitsAtEveryZoom) {
  auto* label = Add<TKRReportLabel>(Page.get(), {0, 0, 250, 50});
  label->TextContainer()->SetText("Сумма к оплате");
  plat::TSize atOne;
  label->GetContentSize(atOne);
  EXPECT_GT(atOne.cx, 0);
  EXPECT_GT(atOne.cy, 0);
  for (double zoom : {0.5, 2.0, 3.7}) {
    Page->SetScale(zoom);
    plat::TSize size;
    label->GetContentSize(size);
    EXPECT_EQ(size, atOne) << zoom;
  }
  // The font size set for drawing is put back.
  EXPECT_EQ(label->TextContainer()->Font()->Size(), 10);
  EXPECT_EQ(label->TextContainer()->Margins(), (TRect{10, 0, 10, 0}));

  // Without a unit scale (no screen width) the text is still measured, without dividing by 0.
  Page->SetUnitScale(0, 0);
  plat::TSize unscaled;
  label->GetContentSize(unscaled);
  EXPECT_GT(unscaled.cx, 0);
  EXPECT_GT(unscaled.cy, 0);

  // An item without text answers its content height.
  auto* item = Add(Page.get(), {0, 0, 40, 40});
  item->ContentHeight = 77;
  plat::TSize size;
  item->GetContentSize(size);
  EXPECT_EQ(size, (plat::TSize{0, 77}));
}

// With both a text and an image, placement 1 puts the image at the left and the text right of
// it, placement 3 the other way round; the image is drawn exactly as its container alone would.
TEST_F(ReportItemsTest, LabelPlacesItsImageBesideTheText) {
  Page->SetUnitScale(1.0, 1.0);
  auto* label = Add<TKRReportLabel>(Page.get(), {0, 0, 120, 30});
  label->TextContainer()->SetText("WWW");
  label->TextContainer()->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  label->ImageContainer()->SetImageAddr("res:apply");
  ASSERT_FALSE(label->ImageContainer()->IsEmpty());
  label->SetPixelRect({0, 0, 120, 30});
  const std::int32_t iw = label->ImageContainer()->GetSize(0, 30).cx;
  ASSERT_GT(iw, 0);
  ASSERT_LT(iw, 60);
  const auto blank = [](plat::TBitmap& bitmap) {
    bitmap.Canvas().Brush.Color = plat::clWhite;
    bitmap.Canvas().Brush.Style = plat::bsSolid;
    bitmap.Canvas().FillRect({0, 0, 120, 30});
  };
  const auto inked = [](plat::TBitmap& bitmap, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
      for (std::int32_t y = 0; y < 30; ++y) {
        if (bitmap.Canvas().Pixel(x, y) != plat::clWhite) return true;
      }
    }
    return false;
  };
  struct TCase {
    std::uint8_t placement;
    TRect image;
    TRect text;
  };
  const TCase cases[] = {{1, {0, 0, iw, 30}, {iw, 0, 120, 30}},
                         {3, {120 - iw, 0, 120, 30}, {0, 0, 120 - iw, 30}}};
  for (const TCase& c : cases) {
    label->SetImagePlacement(c.placement);
    plat::TBitmap painted(120, 30);
    blank(painted);
    label->Paint(painted.Canvas(), {0, 0, 120, 30});
    plat::TBitmap alone(120, 30);
    blank(alone);
    label->ImageContainer()->Paint(alone.Canvas(), c.image);
    for (std::int32_t x = c.image.Left; x < c.image.Right; ++x) {
      for (std::int32_t y = 0; y < 30; ++y) {
        ASSERT_EQ(painted.Canvas().Pixel(x, y), alone.Canvas().Pixel(x, y))
            << "placement " << int(c.placement) << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(inked(painted, c.text.Left, c.text.Right)) << int(c.placement);
  }
  // The border set for the drawing is put back.
  EXPECT_EQ(label->ImageContainer()->Border(), 0);
  // A zoom so small that the font's resolution would round to 0 still draws.
  Page->SetScale(0.001);
  plat::TBitmap tiny(120, 30);
  label->Paint(tiny.Canvas(), {0, 0, 120, 30});
  EXPECT_EQ(label->TextContainer()->Font()->Size(), 10);
}

// A panel draws dotted guide lines on its panel sides only, and nothing else without a caption.
TEST_F(ReportItemsTest, PanelDrawsDottedGuidesOnItsSides) {
  struct TCase {
    std::uint8_t sides;
    bool top, bottom, left, right;
  };
  const TCase cases[] = {{10, true, true, false, false},
                         {5, false, false, true, true},
                         {0, false, false, false, false}};
  auto* panel = Add<TKRReportPanel>(Page.get(), {0, 0, 100, 50});
  panel->SetPixelRect({10, 10, 70, 40});
  for (const TCase& c : cases) {
    panel->SetGuideFlags(c.sides);
    plat::TBitmap bitmap(80, 50);
    plat::TCanvas& canvas = bitmap.Canvas();
    canvas.Brush.Color = plat::clWhite;
    canvas.FillRect({0, 0, 80, 50});
    panel->Paint(canvas, {0, 0, 80, 50});
    const auto dotted = [&](std::int32_t x0, std::int32_t y0, std::int32_t dx, std::int32_t dy) {
      int black = 0;
      for (int i = 0; i < 20; ++i) black += canvas.Pixel(x0 + i * dx, y0 + i * dy) == plat::clBlack;
      return black > 0 && black < 20;
    };
    EXPECT_EQ(dotted(20, 10, 1, 0), c.top) << int(c.sides);
    EXPECT_EQ(dotted(20, 39, 1, 0), c.bottom) << int(c.sides);
    EXPECT_EQ(dotted(10, 15, 0, 1), c.left) << int(c.sides);
    EXPECT_EQ(dotted(69, 15, 0, 1), c.right) << int(c.sides);
    EXPECT_EQ(canvas.Pixel(40, 25), plat::clWhite);  // transparent, no frame
  }
}

// The label follows changes of its text and font made from outside, but not the ones it makes
// itself while drawing at a zoom.
TEST_F(ReportItemsTest, LabelHearsOutsideChangesOnly) {
  struct TCountingLabel : TKRReportLabel {
    int Changes = 0;
    void TextChanged() override { ++Changes; }
  };
  auto* label = Add<TCountingLabel>(Page.get(), {0, 0, 250, 50});
  label->TextContainer()->SetText("Итог");
  EXPECT_EQ(label->Changes, 1);
  label->TextContainer()->Font()->SetSize(14);
  EXPECT_EQ(label->FontSize(), 14);
  EXPECT_EQ(label->Changes, 2);
  label->SetPixelRect({0, 0, 100, 20});
  for (double zoom : {0.5, 2.0}) {
    Page->SetScale(zoom);
    plat::TBitmap bitmap(100, 20);
    label->Paint(bitmap.Canvas(), {0, 0, 100, 20});
    plat::TSize size;
    label->GetContentSize(size);
  }
  EXPECT_EQ(label->Changes, 2);
  EXPECT_EQ(label->FontSize(), 14);
  EXPECT_EQ(label->TextContainer()->Font()->Size(), 14);
}

TEST_F(ReportItemsTest, RunTimeMarksClearOverTheSubtree) {
  auto* top = Add(Page.get(), {0, 0, 100, 100});
  auto* child = Add(top, {0, 0, 50, 50});
  auto* leaf = Add(child, {0, 0, 10, 10});
  for (TKRReportItem* item : {top, child, leaf}) {
    item->PrintDone = true;
    item->LayoutDone = true;
  }
  child->ClearDoneFlags();
  EXPECT_TRUE(top->PrintDone);
  EXPECT_FALSE(child->PrintDone);
  EXPECT_FALSE(leaf->PrintDone);
  top->ClearLayoutMarks();
  for (TKRReportItem* item : {top, child, leaf}) EXPECT_FALSE(item->LayoutDone);
}

// Enter on a selected label opens the caption editor over it; Enter in the editor writes the
// typed text into the label.
class ReportLabelEditTest : public test::ProbeFormTest {};

TEST_F(ReportLabelEditTest, EnterEditsTheCaptionInPlace) {
  auto* page = Add<TKRReportPageCustom>({0, 0, 200, 150});
  page->SetUnitScale(0.2, 0.2);
  auto* label = new TKRReportLabel();
  label->SetBoundsRect({100, 100, 400, 200});
  label->SetParentObject(page);
  label->TextContainer()->SetText("Метка");
  Pump();
  page->SetFocus();
  label->SetSelected(true);
  Pump();
  ASSERT_FALSE(label->PixelRect().IsEmpty());

  Press(plat::VK_RETURN);
  TKRCaptionEditor* editor = CaptionEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->EditedText(), label->TextContainer());
  const plat::TPoint place = page->ClientPanel()->ClientToScreen(label->PixelRect().TopLeft());
  EXPECT_EQ((plat::TPoint{editor->Left(), editor->Top()}), place);
  EXPECT_TRUE(editor->Text().IsEditing());

  Type("Итог");  // the whole text was selected: typing replaces it
  Press(plat::VK_RETURN);
  EXPECT_EQ(CaptionEditor(), nullptr);
  EXPECT_EQ(label->TextContainer()->Text(), "Итог");

  // Without EditOnEnter, Enter does nothing.
  label->EditOnEnter = false;
  page->SetFocus();
  Press(plat::VK_RETURN);
  EXPECT_EQ(CaptionEditor(), nullptr);
}

}  // namespace
}  // namespace kr
