// Saving and loading a panel's settings as named values of a keyed record: the keys, their cell
// kinds and bytes, the conditions under which a key is written, how loading applies them, and a
// save-load round trip of a small panel tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "platform/exception.h"
#include "storage/base/component_saver.h"
#include "ui/controls/panel_fixture.h"

// The model half's own names, apart from those of the other panel tests.
namespace kr::test::panel_model {
namespace {

using plat::TRect;

// The names of the keyed record at the maker's current node, in stored order.
std::vector<std::string> StoredNames(TObjMaker& maker) {
  // The maker counts children from 1, so the loop runs up to and including ChildCount. Children
  // that are not nodes carry no key and are skipped; in a node, position 1 holds the key's name.
  // Each EnterChild needs its LeaveChild, or the next index would be looked up one level too deep.
  std::vector<std::string> names;
  for (int i = 1; i <= maker.ChildCount(); ++i) {
    if (!maker.IsNode(i)) continue;
    maker.EnterChild(i);
    names.push_back(maker.ReadString(1));
    maker.LeaveChild();
  }
  return names;
}

// The hex text of the value stored under a key, or "absent" when the lookup returns null. The word
// can't be mistaken for hex digits, so one string comparison covers both a missing key and wrong
// bytes.
std::string StoredHex(TObjMaker& maker, const std::string& name) {
  PCell cell = FindKeyedValue(maker, name);
  return cell ? CellToHex(cell) : std::string("absent");
}

// Saves into a new maker on every call, so no key from an earlier save can linger and make a value
// look present. The tables of conditional keys rely on this.
std::string SavedHex(TKRCustomPanel& panel, const std::string& name) {
  TObjMaker maker(TObjMaker::CreateNew);
  panel.SaveToMaker(maker);
  return StoredHex(maker, name);
}

using PanelStorageTest = PanelTest;

// FrameColor2 and Transparent are left untouched here, yet both are expected in the record: plain
// settings are written even at their defaults. SkinType, Anchors and AlignClient are missing from
// the expected names because they are written only under conditions.
TEST_F(PanelStorageTest, EveryKeyIsStoredWithItsCellKindAndBytes) {
  auto* panel = Add(nullptr, {5, 6, 45, 36});
  panel->SetColor(0x123456);
  panel->SetFrame(fsDash);
  panel->SetFrameColor1(0x010203);
  panel->SetFrameWidth(3);
  panel->SetSides(fsLeft | fsRight);
  panel->KRCursor().SetName("hand");
  TObjMaker maker(TObjMaker::CreateNew);
  panel->SaveToMaker(maker);
  // The names are compared in stored order, which is alphabetical and not the order in which the
  // setters ran.
  EXPECT_EQ(StoredNames(maker),
            (std::vector<std::string>{"BoundsRect", "Color", "Cursor", "Frame", "FrameColor1",
                                      "FrameColor2", "FrameWidth", "Sides", "Transparent"}));
  struct Case {
    const char* key;
    const char* hex;
  };
  // Each literal is split into the cell's header and its data. The header's low byte is the size
  // of the whole cell and its last byte the kind. BoundsRect takes 4 + 4 * 4 = 20 = 0x14 bytes;
  // Cursor takes 4 + 5 = 9, counting the closing zero of "hand". Integers are little-endian, so
  // 0x123456 is stored as 56341200. Frame and Sides keep a single data byte, hence size 5.
  const Case cases[] = {
      {"BoundsRect", "14000000" "05000000" "06000000" "2d000000" "24000000"},
      {"Color", "08000006" "56341200"},
      {"Frame", "05000009" "02"},
      {"FrameColor1", "08000006" "03020100"},
      {"FrameColor2", "08000006" "ffffff00"},
      {"FrameWidth", "08000006" "03000000"},
      {"Sides", "05000009" "05"},
      {"Cursor", "09000008" "68616e6400"},
      {"Transparent", "08000005" "00000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredHex(maker, c.key), c.hex) << c.key;
}

TEST_F(PanelStorageTest, ConditionalKeysAreWrittenOnlyWhenTheyCarrySomething) {
  auto* panel = Add(nullptr, {5, 6, 45, 36});
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* key;
    const char* hex;
  };
  // The rows share one panel and their changes add up, so their order matters. The "skin kind
  // chosen" row only raises the flag and finds the skTab set by the row before it. Relative bounds
  // turn {5, 6, 45, 36} into {0, 0, 40, 30}, that is 0x28 by 0x1e. The last row still has
  // poRelativeBounds set, which shows that poNoStoredBounds wins when both are on. A true boolean
  // is stored with all bits set.
  const Case cases[] = {
      {"default anchors", [] {}, "Anchors", "absent"},
      {"default alignment", [] {}, "AlignClient", "absent"},
      {"skin kind from code", [&] { panel->SetSkinType(skTab); }, "SkinType", "absent"},
      {"skin kind chosen", [&] { panel->SkinTypeAssigned = true; }, "SkinType",
       "08000006" "05000000"},
      {"anchors", [&] { panel->SetAnchors(plat::akLeft | plat::akTop | plat::akRight); },
       "Anchors", "05000009" "07"},
      {"transparent", [&] { panel->SetTransparent(true); }, "Transparent", "08000005" "ffffffff"},
      {"relative bounds", [&] { panel->SetOptions(panel->Options() | poRelativeBounds); },
       "BoundsRect", "14000000" "00000000" "00000000" "28000000" "1e000000"},
      {"no stored bounds", [&] { panel->SetOptions(panel->Options() | poNoStoredBounds); },
       "BoundsRect", "absent"},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(SavedHex(*panel, c.key), c.hex) << c.what;
  }
  // Client alignment is tried on a child, since the first panel has no parent whose area it could
  // fill.
  auto* filler = Add(panel);
  filler->SetAlignClient(true);
  EXPECT_EQ(SavedHex(*filler, "AlignClient"), "08000005" "ffffffff");
}

// Every value set on the source differs from what a new panel saves, so a key that loading passed
// over would leave the target visibly different.
TEST_F(PanelStorageTest, LoadingAppliesThePresentKeysThroughTheSetters) {
  auto* source = Add(nullptr, {5, 6, 45, 36});
  source->SetColor(0x123456);
  source->SetFrame(fsSunken);
  source->SetFrameColor1(0x0000FF);
  source->SetFrameColor2(0x00FF00);
  source->SetFrameWidth(2);
  source->SetSides(fsTop | fsBottom);
  source->KRCursor().SetName("sizew");
  source->SetTransparent(true);
  source->SetSkinType(skForm);
  // Without this flag the SkinType key would not be written and the target would have nothing to
  // load. Loading the key raises the flag on the target too, so a second save keeps it.
  source->SkinTypeAssigned = true;
  source->SetAnchors(plat::akRight | plat::akBottom);
  TObjMaker maker(TObjMaker::CreateNew);
  source->SaveToMaker(maker);

  auto* target = Add(nullptr, {0, 0, 10, 10});
  target->LoadFromMaker(maker);
  EXPECT_EQ(target->BoundsRect(), (TRect{5, 6, 45, 36}));
  EXPECT_EQ(target->Color(), 0x123456);
  EXPECT_EQ(target->Frame(), fsSunken);
  EXPECT_EQ(target->FrameColor1(), 0x0000FF);
  EXPECT_EQ(target->FrameColor2(), 0x00FF00);
  EXPECT_EQ(target->FrameWidth(), 2);
  EXPECT_EQ(target->Sides(), fsTop | fsBottom);
  EXPECT_EQ(target->KRCursor().Name(), "sizew");
  EXPECT_TRUE(target->Transparent());
  EXPECT_EQ(target->SkinType(), skForm);
  EXPECT_TRUE(target->SkinTypeAssigned);
  EXPECT_EQ(target->Anchors(), plat::akRight | plat::akBottom);
}

// A missing AlignClient key means false, not "leave as it is". The key is written only when true,
// so without this rule a panel already filling its parent could never be loaded back to a free
// position.
TEST_F(PanelStorageTest, LoadingWithoutAlignClientClearsIt) {
  auto window = std::make_unique<plat::TWinControl>();
  window->SetBounds(0, 0, 80, 60);
  auto* panel = new TKRCustomPanel();
  panel->SetParent(window.get());
  panel->SetAlignClient(true);
  // Stops the test if the alignment never took hold, because the alNone check at the end would
  // then prove nothing.
  ASSERT_EQ(panel->Align(), plat::TAlign::alClient);
  // A default panel is not client aligned, so its record has no AlignClient key.
  TKRCustomPanel plain;
  TObjMaker maker(TObjMaker::CreateNew);
  plain.SaveToMaker(maker);
  panel->LoadFromMaker(maker);
  EXPECT_FALSE(panel->AlignClient());
  EXPECT_EQ(panel->Align(), plat::TAlign::alNone);
}

// The options of the panel being loaded decide how BoundsRect is read, not those of the panel that
// saved it. All three targets read the same record, which holds the full rectangle.
TEST_F(PanelStorageTest, BoundsOptionsShapeHowTheRectangleIsLoaded) {
  TObjMaker maker(TObjMaker::CreateNew);
  auto* source = Add(nullptr, {20, 30, 70, 100});
  source->SaveToMaker(maker);
  struct Case {
    const char* what;
    TPanelOptions options;
    TRect expected;
  };
  // The stored rectangle is 70 - 20 = 50 wide and 100 - 30 = 70 high. A relative target keeps its
  // corner at 3, 4 and takes only that size, giving 3 + 50 = 53 and 4 + 70 = 74. With
  // poNoStoredBounds the key is ignored even though it is present.
  const Case cases[] = {
      {"plain", 0, {20, 30, 70, 100}},
      {"relative: size only, position kept", poRelativeBounds, {3, 4, 53, 74}},
      {"not stored: skipped", poNoStoredBounds, {3, 4, 13, 14}},
  };
  for (const Case& c : cases) {
    auto* target = Add(nullptr, {3, 4, 13, 14});
    target->SetOptions(c.options);
    target->LoadFromMaker(maker);
    EXPECT_EQ(target->BoundsRect(), c.expected) << c.what;
  }
}

// Loading is not all or nothing: settings read before the bad value stay applied when the
// exception leaves LoadFromMaker. A caller that catches it holds a partly loaded panel.
TEST_F(PanelStorageTest, AValueOfTheWrongKindOrSizeRaisesAndKeepsWhatWasReadBefore) {
  struct Case {
    const char* key;
    PCell (*make)();
    const char* message;
  };
  // The messages say, in order: the cell is not an integer, the data size does not match, the cell
  // is not a boolean, the cell is not a string. Frame fails on size because an integer cell has
  // four data bytes where one is expected. Transparent fails on kind, since integer and boolean
  // cells are the same size; the number 1 is not taken for true.
  const Case cases[] = {
      {"Color", [] { return StringToCell("red"); }, "Ячейка не является целым числом"},
      {"Frame", [] { return IntegerToCell(2); }, "Несовпадение размера данных"},
      {"Transparent", [] { return IntegerToCell(1); }, "Ячейка не является булевым значением"},
      {"Cursor", [] { return IntegerToCell(1); }, "Ячейка не является строкой"},
  };
  for (const Case& c : cases) {
    TObjMaker maker(TObjMaker::CreateNew);
    // The rectangle is a valid value that is read before the faulty key, and it differs from the
    // target's starting bounds, so the last check can tell whether it was applied.
    StoreKeyedValue(maker, "BoundsRect", RectToCell({1, 2, 31, 42}));
    StoreKeyedValue(maker, c.key, c.make());
    auto* target = Add(nullptr, {0, 0, 10, 10});
    try {
      target->LoadFromMaker(maker);
      // Reached only if loading did not throw. The failure is recorded and the loop goes on to the
      // remaining keys.
      ADD_FAILURE() << c.key << ": no error";
    } catch (const plat::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.key;
    }
    EXPECT_EQ(target->BoundsRect(), (TRect{1, 2, 31, 42})) << c.key;
  }
}

// The whole record of a panel, packed.
std::string PanelRecordHex(TKRCustomPanel& panel) {
  TObjMaker maker(TObjMaker::CreateNew);
  panel.SaveToMaker(maker);
  // The holder keeps the detached tree while CellToHex reads it.
  TCellHolder cell(maker.DetachTree(true));
  return CellToHex(cell.get());
}

// Rebuilds a panel from the text that PanelRecordHex produces. The cell's own header tells its
// size, so CopyCell needs only the address, and the maker works on that copy instead of the local
// byte vector. The text must therefore be one complete cell.
void LoadPanelRecordHex(TKRCustomPanel& panel, const std::string& hex) {
  const std::vector<std::uint8_t> bytes = HexToBytes(hex);
  TObjMaker maker(TObjMaker::CreateOn, CopyCell(reinterpret_cast<PConstCell>(bytes.data())), true);
  panel.LoadFromMaker(maker);
}

// Whole records byte for byte, as the panel base has always stored them; each loads into a fresh
// panel of the same options and parent kind and saves again unchanged.
TEST_F(PanelStorageTest, GoldenRecordsSaveAndLoadByteForByte) {
  struct Case {
    const char* what;
    bool inParent;  // a child of a panel of its own (client alignment needs one)
    std::function<void(TKRCustomPanel&)> set;
    const char* hex;
  };
  const Case cases[] = {
      {"fresh", false, [](TKRCustomPanel&) {},
       "6b0100640c000000040000002c0000fe00000000380000006700000085000000a6000000"
       "c1000000e5000000090100002c010000470100000c0000fe44000000530000000f000008"
       "426f756e647352656374001400000005000000060000002d000000240000000c0000fe73"
       "0000007d0000000a000008436f6c6f7200080000060f0000800c0000fe910000009c0000"
       "000b000008437572736f72000a0000086172726f77000c0000feb2000000bc0000000a00"
       "00084672616d650005000009000c0000fecd000000dd000000100000084672616d65436f"
       "6c6f72310008000006000000000c0000fef100000001010000100000084672616d65436f"
       "6c6f72320008000006ffffff000c0000fe15010000240100000f0000084672616d655769"
       "6474680008000006000000000c0000fe38010000420100000a0000085369646573000500"
       "00090f0c0000fe5301000063010000100000085472616e73706172656e74000800000500"
       "000000"},
      {"every setting", false,
       [](TKRCustomPanel& p) {
         p.SetColor(0x123456);
         p.SetFrame(fsSunken);
         p.SetFrameColor1(0x0000FF);
         p.SetFrameColor2(0x00FF00);
         p.SetFrameWidth(2);
         p.SetSides(fsTop | fsBottom);
         p.KRCursor().SetName("sizew");
         p.SetTransparent(true);
         p.SetSkinType(skForm);
         // Needed for the SkinType key to appear in this record at all.
         p.SkinTypeAssigned = true;
         p.SetAnchors(plat::akRight | plat::akBottom);
       },
       "b10100640c00000004000000340000fe00000000400000005d0000008c000000aa000000"
       "cb000000e60000000a0100002e010000510100006c0100008d0100000c0000fe4c000000"
       "580000000c000008416e63686f727300050000090c0c0000fe69000000780000000f0000"
       "08426f756e647352656374001400000005000000060000002d000000240000000c0000fe"
       "98000000a20000000a000008436f6c6f720008000006563412000c0000feb6000000c100"
       "00000b000008437572736f72000a00000873697a6577000c0000fed7000000e10000000a"
       "0000084672616d650005000009060c0000fef200000002010000100000084672616d6543"
       "6f6c6f72310008000006ff0000000c0000fe1601000026010000100000084672616d6543"
       "6f6c6f7232000800000600ff00000c0000fe3a010000490100000f0000084672616d6557"
       "696474680008000006020000000c0000fe5d010000670100000a00000853696465730005"
       "0000090a0c0000fe78010000850100000d000008536b696e547970650008000006030000"
       "000c0000fe99010000a9010000100000085472616e73706172656e740008000005ffffff"
       "ff"},
      {"filling its parent", true, [](TKRCustomPanel& p) { p.SetAlignClient(true); },
       "930100640c00000004000000300000fe000000003c000000600000008f000000ad000000"
       "ce000000e90000000d01000031010000540100006f0100000c0000fe4800000058000000"
       "10000008416c69676e436c69656e740008000005ffffffff0c0000fe6c0000007b000000"
       "0f000008426f756e64735265637400140000000000000000000000780000005a0000000c"
       "0000fe9b000000a50000000a000008436f6c6f7200080000060f0000800c0000feb90000"
       "00c40000000b000008437572736f72000a0000086172726f77000c0000feda000000e400"
       "00000a0000084672616d650005000009000c0000fef50000000501000010000008467261"
       "6d65436f6c6f72310008000006000000000c0000fe190100002901000010000008467261"
       "6d65436f6c6f72320008000006ffffff000c0000fe3d0100004c0100000f000008467261"
       "6d6557696474680008000006000000000c0000fe600100006a0100000a00000853696465"
       "7300050000090f0c0000fe7b0100008b010000100000085472616e73706172656e740008"
       "00000500000000"},
      {"relative bounds", false,
       [](TKRCustomPanel& p) { p.SetOptions(p.Options() | poRelativeBounds); },
       "6b0100640c000000040000002c0000fe00000000380000006700000085000000a6000000"
       "c1000000e5000000090100002c010000470100000c0000fe44000000530000000f000008"
       "426f756e64735265637400140000000000000000000000280000001e0000000c0000fe73"
       "0000007d0000000a000008436f6c6f7200080000060f0000800c0000fe910000009c0000"
       "000b000008437572736f72000a0000086172726f77000c0000feb2000000bc0000000a00"
       "00084672616d650005000009000c0000fecd000000dd000000100000084672616d65436f"
       "6c6f72310008000006000000000c0000fef100000001010000100000084672616d65436f"
       "6c6f72320008000006ffffff000c0000fe15010000240100000f0000084672616d655769"
       "6474680008000006000000000c0000fe38010000420100000a0000085369646573000500"
       "00090f0c0000fe5301000063010000100000085472616e73706172656e74000800000500"
       "000000"},
      {"bounds not stored", false,
       [](TKRCustomPanel& p) {
         p.SetOptions(p.Options() | poNoStoredBounds);
         // A negative width is stored and loaded as given, with no clamping: -7 becomes f9ffffff.
         p.SetFrameWidth(-7);
       },
       "380100640c00000004000000280000fe000000003400000052000000730000008e000000"
       "b2000000d6000000f9000000140100000c0000fe400000004a0000000a000008436f6c6f"
       "7200080000060f0000800c0000fe5e000000690000000b000008437572736f72000a0000"
       "086172726f77000c0000fe7f000000890000000a0000084672616d650005000009000c00"
       "00fe9a000000aa000000100000084672616d65436f6c6f72310008000006000000000c00"
       "00febe000000ce000000100000084672616d65436f6c6f72320008000006ffffff000c00"
       "00fee2000000f10000000f0000084672616d6557696474680008000006f9ffffff0c0000"
       "fe050100000f0100000a000008536964657300050000090f0c0000fe2001000030010000"
       "100000085472616e73706172656e74000800000500000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Where the case asks for a parent, it is 120 by 90. Client alignment then replaces {5, 6, 45,
    // 36} with {0, 0, 120, 90}, and those are the bounds found in that record, as 78000000 and
    // 5a000000.
    auto* panel = Add(c.inParent ? Add(nullptr, {0, 0, 120, 90}) : nullptr, {5, 6, 45, 36});
    c.set(*panel);
    EXPECT_EQ(PanelRecordHex(*panel), c.hex);
    auto* target = Add(c.inParent ? Add(nullptr, {0, 0, 120, 90}) : nullptr, {5, 6, 45, 36});
    // The options are not among the stored keys, so they have to be copied before loading.
    // Otherwise the relative record's {0, 0, 40, 30} would be taken as an absolute position and
    // the second save would differ.
    target->SetOptions(panel->Options());
    LoadPanelRecordHex(*target, c.hex);
    EXPECT_EQ(PanelRecordHex(*target), c.hex);
  }
}

// The designer's properties of the panel base name its stored settings and write them through
// their setters.
TEST_F(PanelStorageTest, DesignerPropertiesReadAndWriteTheStoredSettings) {
  const plat::TFieldPropAdapter adapter(TKRCustomPanel::ClassFields());
  struct Case {
    const plat::TPropIdentity* identity;
    std::int64_t value;
    std::function<std::int64_t(const TKRCustomPanel&)> read;
  };
  const Case cases[] = {
      {&kPropBackColor, 0x123456, [](const TKRCustomPanel& p) { return p.Color(); }},
      {&kPropFrameStyle, fsSunken, [](const TKRCustomPanel& p) { return p.Frame(); }},
      {&kPropFrameColor, 0x0000FF, [](const TKRCustomPanel& p) { return p.FrameColor1(); }},
      {&kPropFrameWidth, 4, [](const TKRCustomPanel& p) { return p.FrameWidth(); }},
      {&kPropTransparent, 1, [](const TKRCustomPanel& p) { return p.Transparent(); }},
  };
  // Ties the table to the class: a property added to the panel base fails here until it gets a
  // row. It is an assertion because the loop checks only the properties listed.
  ASSERT_EQ(adapter.Properties().size(), std::size(cases));
  auto* panel = Add(nullptr, {5, 6, 45, 36});
  // Each value goes in through the adapter and is read back twice, by the panel's own getter and
  // by the adapter, so a property bound to the wrong setting shows up. Booleans travel as 1 here,
  // unlike the all-bits-set form in a stored cell.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.identity->Uid));
    adapter.SetOrd(*panel, c.identity->Uid, c.value);
    EXPECT_EQ(c.read(*panel), c.value);
    EXPECT_EQ(adapter.GetOrd(*panel, c.identity->Uid), c.value);
  }
}

// A panel tree in a cell tree: each panel's node holds its own record at child 1 and the nodes
// of its children, in order, under child 2.
void SaveTree(TKRCustomPanel& panel, TObjMaker& maker) {
  // The maker must be back at the node it started from when this returns, since the caller
  // continues from there. Every EnterChild is therefore matched, also around the recursive call.
  maker.EnterChild(1);
  panel.SaveToMaker(maker);
  maker.LeaveChild();
  maker.EnterChild(2);
  // Counts the panels saved, not the controls visited. Controls of other types are skipped without
  // using up a number, so the child nodes run 1, 2, 3 without gaps, as LoadTree expects.
  int n = 0;
  for (int i = 0; i < panel.ControlCount(); ++i) {
    auto* child = dynamic_cast<TKRCustomPanel*>(panel.Controls(i));
    if (!child) continue;
    maker.EnterChild(++n);
    SaveTree(*child, maker);
    maker.LeaveChild();
  }
  maker.LeaveChild();
}

// Mirrors SaveTree and must follow the same layout. The panel passed in should have no children
// yet, because the loaded ones are added to those it already has. A leaf has a count of 0, which
// ends the recursion.
void LoadTree(TKRCustomPanel& panel, TObjMaker& maker) {
  maker.EnterChild(1);
  panel.LoadFromMaker(maker);
  maker.LeaveChild();
  maker.EnterChild(2);
  const int count = maker.ChildCount();
  for (int n = 1; n <= count; ++n) {
    auto* child = new TKRCustomPanel();
    // The parent is set before the child's record is loaded, so that a stored client alignment has
    // an area to fill. Creating the children in node order also restores their order in Controls.
    child->SetParent(&panel);
    maker.EnterChild(n);
    LoadTree(*child, maker);
    maker.LeaveChild();
  }
  maker.LeaveChild();
}

// What a panel and its children show of their settings, depth first.
std::string Describe(TKRCustomPanel& panel) {
  // The skin kind is shown only when its flag is set, because otherwise it is not stored and could
  // differ after loading. Brackets enclose the children, so moving a panel to another level
  // changes the text even if its settings stay the same. The root below begins "10,10,190,140
  // c12648430 f0 w2", where 12648430 is 0x00C0FFEE.
  const TRect b = panel.BoundsRect();
  std::string text = std::to_string(b.Left) + "," + std::to_string(b.Top) + "," +
                     std::to_string(b.Right) + "," + std::to_string(b.Bottom) +
                     " c" + std::to_string(panel.Color()) + " f" + std::to_string(panel.Frame()) +
                     " w" + std::to_string(panel.FrameWidth()) +
                     " s" + std::to_string(panel.Sides()) + " " + panel.KRCursor().Name() +
                     (panel.Transparent() ? " T" : "") +
                     (panel.SkinTypeAssigned ? " k" + std::to_string(panel.SkinType()) : "") +
                     (panel.AlignClient() ? " A" : "") + " [";
  for (int i = 0; i < panel.ControlCount(); ++i) {
    if (auto* child = dynamic_cast<TKRCustomPanel*>(panel.Controls(i))) text += Describe(*child);
  }
  return text + "]";
}

// The panels differ in bounds and settings and sit on three levels, so swapped siblings, a lost
// child or a record applied to the wrong panel would alter the description.
TEST_F(PanelStorageTest, ASavedPanelTreeLoadsBackTheSame) {
  auto* root = Add(nullptr, {10, 10, 190, 140});
  root->SetFrameWidth(2);
  root->SetColor(0x00C0FFEE);
  auto* left = Add(root, {5, 5, 60, 60});
  left->SetFrame(fsDot);
  left->KRCursor().SetName("hand");
  auto* right = Add(root, {70, 5, 170, 100});
  right->SetSkinType(skGroupBox);
  right->SkinTypeAssigned = true;
  auto* inner = Add(right, {4, 4, 30, 30});
  inner->SetTransparent(true);
  inner->SetSides(fsBottom);
  const std::string before = Describe(*root);

  TObjMaker writer(TObjMaker::CreateNew);
  SaveTree(*root, writer);
  // The reader takes over the tree that the writer gives up, so the loaded panels come from the
  // stored cells alone.
  TObjMaker reader(TObjMaker::CreateOn, writer.DetachTree(true), true);
  // Starts with other bounds and no children, so everything that matches afterwards was loaded.
  auto* copy = Add(nullptr, {0, 0, 10, 10});
  LoadTree(*copy, reader);
  EXPECT_EQ(Describe(*copy), before);
}

}  // namespace
}  // namespace kr::test::panel_model
