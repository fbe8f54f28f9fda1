// The text container's property group: which properties a mask makes (with their classes,
// categories, icons and UIDs), how each is written into a container and read back (style bits
// of clipping, multi-line and orientation, the font, the margins) with the changed part marked,
// and how UID prefixes keep groups of two adapters apart in a multi-selection.
#include "designer/properties/text_container_props.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "designer/properties/typed_props.h"
#include "platform/gui/font.h"
#include "support/text_print.h"
#include "ui/controls/text_container.h"

namespace kr {
namespace {

using comprops::TComPropAdapter;
using comprops::TComPropCustom;

// An adapter that only holds the group's properties.
class TBareAdapter : public TComPropAdapter {
 public:
  // Registers the class by name under TComPropAdapter. Accepts is false for every object, so this
  // adapter serves as a place for a group to put its properties and is not picked for a selection.
  KR_CLASS(TBareAdapter, TComPropAdapter)
  bool Accepts(TObject*) const override { return false; }
};

// Indexed by mask bit: entry 13 is the colour's suffix because 1u << 13 asks for the colour. A
// property's UID is the group's prefix followed by this suffix, so the order has to stay that of
// the bits.
constexpr const char* kSuffixes[kTextPropCount] = {
    "33E0A432470645899A715CE075C5FD5B", "DEC0288679E84A0AAA27FB1B29593114",
    "EEF50B9D9AB5413393A983038E1E23F2", "9E3507372D794119A57BF22C8A089571",
    "F3F205C4EBC2481FA30DFF38064809D4", "651FCAFA3CE24A51939D2A2234F5FEE8",
    "BA4EBED6133C428B8A365D599B4A0302", "97A22BE8757A460DA73D3705C870869E",
    "3B1DE4DB899C4A76B2B93379CD796FA8", "45B3760D744D4D7AACD0F5E2217C10CA",
    "20E5D2B5C9FF4330BBCE27D904287877", "854F58F30D614E84A1F68DD01ADD7348",
    "450B6C954349475BBD3230C54B7AAB7B", "BD426574583B4536B9CDD1EA837A51C9",
    "0638422B842E4DF48D54637B4E861EE5"};

// Walks the mask bit by bit for each case and checks a chosen property against its row, while a
// bit that is not set has to give a null property.
TEST(TextContainerProps, MaskMakesTheChosenPropertiesIntoTheAdapter) {
  // The expected traits of one property, placed at the index of its mask bit like kSuffixes.
  struct Row {
    const char* caption;
    const char* className;
    const char* category;
    const char* icon;
  };
  const Row rows[kTextPropCount] = {
      {"Текст", "TCPropString", "Вид", "caption"},
      {"Ориентация текста", "TCPropTextAlign", "Вид", "format-up-left"},
      {"Многострочное редактирование", "TCPropEnum", "Вид", "text_clip#2"},
      {"Отсечка текста", "TCPropEnum", "Вид", "text_clip#1"},
      {"Шрифт текста", "TCPropTextFont", "Вид\\Шрифт", "types\\font"},
      {"Слева", "TCPropInteger", "Вид\\Отступ", "types\\NUMBERS 41"},
      {"Сверху", "TCPropInteger", "Вид\\Отступ", "types\\NUMBERS 41"},
      {"Снизу", "TCPropInteger", "Вид\\Отступ", "types\\NUMBERS 41"},
      {"Справа", "TCPropInteger", "Вид\\Отступ", "types\\NUMBERS 41"},
      {"Жирный", "TCPropBoolean", "Вид\\Шрифт", "format-text-bold"},
      {"Наклонный", "TCPropBoolean", "Вид\\Шрифт", "format-text-italic"},
      {"Подчеркнутый", "TCPropBoolean", "Вид\\Шрифт", "format-text-underline"},
      {"Размер шрифта", "TCPropFontSize", "Вид\\Шрифт", "prop_font_size"},
      {"Цвет", "TCPropColor", "Вид\\Шрифт", "colors"},
      {"Тень", "TCPropBoolean", "Вид\\Шрифт", "shadow"},
  };
  struct Case {
    const char* label;
    std::uint16_t mask;
    const char* prefix;
  };
  // 0x21E0 is 0x2000 + 0x01E0, so bits 5 to 8 (the four margins) and bit 13 (the colour). 0x8001
  // sets bits 0 and 15; the properties end at bit 14, so that mask makes the text property alone.
  const Case cases[] = {
      {"nothing", 0, ""},
      {"everything without a prefix", kAllTextProps, ""},
      {"margins and colour under a prefix", 0x21E0, "GANTT"},
      {"bit 15 asks for nothing more", 0x8001, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the group, which gets it by reference; locals go in reverse order, so the
    // group is destroyed while the adapter still exists.
    TBareAdapter adapter;
    TTextContainerProps group(c.mask, "Вид", c.prefix, adapter);
    // Counts the properties made so far and is also the index at which the adapter should hold the
    // next one.
    int made = 0;
    for (int bit = 0; bit < kTextPropCount; ++bit) {
      TComPropCustom* prop = group.Prop(bit);
      if (!(c.mask & (1u << bit))) {
        EXPECT_EQ(prop, nullptr) << bit;
        // A bit that is not set takes no place in the adapter, so made does not advance and the
        // adapter's list has no gaps.
        continue;
      }
      ASSERT_NE(prop, nullptr) << bit;
      // Properties enter the adapter in ascending bit order. Under 0x21E0 the margins take indexes
      // 0 to 3, and the colour, bit 13, is found at index 4.
      EXPECT_EQ(adapter.GetProp(made), prop) << bit;
      ++made;
      EXPECT_EQ(group.BitOf(prop), bit);
      EXPECT_EQ(prop->Uid(), std::string(c.prefix) + kSuffixes[bit]);
      EXPECT_TEXT_EQ(prop->Caption(), rows[bit].caption);
      // Compares the exact class name because a cast would accept a derived class: TCPropEnum also
      // passes as a TCPropInteger, as the casts in the style test rely on.
      EXPECT_EQ(std::string(prop->ClassType().ClassName()), rows[bit].className) << bit;
      EXPECT_TEXT_EQ(prop->Category(), rows[bit].category);
      EXPECT_EQ(prop->Icon(), rows[bit].icon) << bit;
    }
    // Catches a property added beyond the mask, which the loop over the known bits would not
    // notice.
    EXPECT_EQ(adapter.GetPropCount(), made);
  }
}

// Mask 0x000C sets bits 2 and 3, the two enumerations. The item values matter beyond display,
// since WriteProp turns them into style bits.
TEST(TextContainerProps, EnumerationsOfferTheirItems) {
  TBareAdapter adapter;
  TTextContainerProps group(0x000C, "C", "", adapter);
  // The cast to a reference throws std::bad_cast if the property is of another class, so the test
  // stops there instead of going on with a wrong object.
  const auto& multiline = dynamic_cast<TCPropEnum&>(*group.Prop(2)).Items();
  // An ASSERT, because the lines below index the items and would read past the end of a shorter
  // list.
  ASSERT_EQ(multiline.size(), 3u);
  EXPECT_TEXT_EQ(multiline[1].Caption, "Ctrl+Enter - новая строка");
  EXPECT_TEXT_EQ(multiline[2].Caption, "Enter - традиционно");
  EXPECT_EQ(multiline[2].ImageAddr, "");
  const auto& clipping = dynamic_cast<TCPropEnum&>(*group.Prop(3)).Items();
  ASSERT_EQ(clipping.size(), 3u);
  const char* captions[] = {"Без отсечки", "Многоточие", "Перенос по словам"};
  const char* images[] = {"text_clip", "text_clip#1", "text_clip#2"};
  for (int i = 0; i < 3; ++i) {
    // Each clipping item's value equals its index: 0 is no clipping, 1 the ellipsis, 2 word wrap.
    // The style rows further down write these same numbers.
    EXPECT_EQ(clipping[i].Value, i);
    EXPECT_TEXT_EQ(clipping[i].Caption, captions[i]);
    EXPECT_EQ(clipping[i].ImageAddr, images[i]);
  }
}

// --- Writing and reading -------------------------------------------------------------------------

class TextGroupTest : public ::testing::Test {
 protected:
  // Has to stay above Group: members are built in the order of declaration, and Group puts its
  // properties into this adapter while it is being built.
  TBareAdapter Adapter;
  // The full mask, so Prop(bit) is not null for any bit from 0 to 14 and the tests can dereference
  // it without a check.
  TTextContainerProps Group{kAllTextProps, "C", "", Adapter};
  TKRTextContainer Text;

  // Gives the property of a bit in its own class. A wrong pairing of T and bit throws
  // std::bad_cast and fails the test at that call.
  template <class T>
  T& P(int bit) {
    return dynamic_cast<T&>(*Group.Prop(bit));
  }
};

// Every row starts from a given style word, writes one property into it, compares the whole word,
// and then reads the property back from the container.
TEST_F(TextGroupTest, StyleBitsAreWrittenAndReadBack) {
  struct Case {
    const char* label;
    TTextStyle before;
    int bit;
    std::int32_t value;  // an integer, an enumeration, an alignment or a flag (0/1)
    TTextStyle after;
    // Differs from value where the container cannot hold what was written: orientation 0xFFFF
    // comes back as 0x3F, and clipping 7 comes back as 0.
    std::int32_t readBack;
  };
  // Flags that lie above the six alignment bits. Rows that start from them show which neighbours a
  // write has to leave alone.
  const TTextStyle upper = tsWordWrap | tsEllipsis | tsShadow | tsMultiline | tsVertical;
  // Orientation 36 over upper | 9 gives upper | 36: the old top left bits go and the high bits
  // stay. Clipping and multi-line each clear their own pair of bits first and then set at most one
  // of them, so moving from tsWordWrap to clipping 1 leaves tsEllipsis alone.
  const Case cases[] = {
      {"orientation keeps bits 6 to 15", upper | tsVertAlignTop | tsHorizAlignLeft, 1, 36,
       upper | 36, 36},
      {"orientation takes the low six bits only", 0, 1, 0xFFFF, 0x3F, 0x3F},
      {"clipping 0 clears ellipsis and word wrap only", upper | 18, 3, 0,
       tsShadow | tsMultiline | tsVertical | 18, 0},
      {"clipping 1 is the ellipsis", tsWordWrap, 3, 1, tsEllipsis, 1},
      {"clipping 2 is word wrap", tsEllipsis | 9, 3, 2, tsWordWrap | 9, 2},
      {"clipping of another value clears both", upper, 3, 7,
       tsShadow | tsMultiline | tsVertical, 0},
      {"multi-line 1: Enter ends, Ctrl+Enter breaks", tsMultiline | tsShadow, 2, 1,
       tsSemiMultiline | tsShadow, 1},
      {"multi-line 2: Ctrl+Enter ends, Enter breaks", tsSemiMultiline, 2, 2, tsMultiline, 2},
      {"multi-line 0 clears both", tsSemiMultiline | tsMultiline | tsEllipsis, 2, 0, tsEllipsis,
       0},
      {"shadow on", tsEllipsis, 14, 1, tsEllipsis | tsShadow, 1},
      {"shadow off", tsShadow | 12, 14, 0, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Text.SetTextStyle(c.before);
    // Drops the marks from the setup and from the row before, so that the check below sees just
    // what this write marked.
    Text.ModifyFlags = 0;
    TComPropCustom* prop = Group.Prop(c.bit);
    // The three branches follow the setters: alignment takes a style word, a flag takes a bool,
    // and what remains takes an integer.
    if (auto* align = dynamic_cast<TCPropTextAlign*>(prop)) {
      align->SetValue(static_cast<TTextStyle>(c.value));
    } else if (auto* flag = dynamic_cast<TCPropBoolean*>(prop)) {
      flag->SetValue(c.value != 0);
    } else {
      // The enumerations of bits 2 and 3 come through here as well, as TCPropEnum can be cast to
      // TCPropInteger.
      dynamic_cast<TCPropInteger&>(*prop).SetValue(c.value);
    }
    Group.WriteProp(prop, Text);
    EXPECT_EQ(Text.TextStyle(), c.after);
    // Equality rather than a bit test, so marking some other part of the container too would fail.
    EXPECT_EQ(Text.ModifyFlags, tmfTextStyle);
    // The property still holds c.value at this point. The rows whose readBack differs from value
    // prove that the read replaces it with what the container has.
    Group.ReadProp(prop, Text);
    if (auto* align = dynamic_cast<TCPropTextAlign*>(prop)) {
      EXPECT_EQ(align->Value(), c.readBack);
    } else if (auto* flag = dynamic_cast<TCPropBoolean*>(prop)) {
      EXPECT_EQ(flag->Value(), c.readBack != 0);
    } else {
      EXPECT_EQ(dynamic_cast<TCPropInteger&>(*prop).Value(), c.readBack);
    }
  }
}

// A style word can hold both bits of a pair, although a write through the group leaves one at
// most. The read then has to choose: the ellipsis (1) wins over word wrap, and tsMultiline (2)
// wins over tsSemiMultiline.
TEST_F(TextGroupTest, ClippingWithBothBitsReadsAsEllipsis) {
  Text.SetTextStyle(tsEllipsis | tsWordWrap);
  Group.ReadProp(Group.Prop(3), Text);
  EXPECT_EQ(P<TCPropEnum>(3).Value(), 1);
  Text.SetTextStyle(tsSemiMultiline | tsMultiline);
  Group.ReadProp(Group.Prop(2), Text);
  EXPECT_EQ(P<TCPropEnum>(2).Value(), 2);
}

TEST_F(TextGroupTest, MarginsReplaceOneSide) {
  Text.SetMargins({1, 2, 3, 4});
  struct Case {
    int bit;
    std::int32_t value;
    // In the order left, top, right, bottom, which is not the order of the bits: bit 7 changes the
    // fourth number and bit 8 the third.
    plat::TRect after;
  };
  // Bit 7 is the bottom side, bit 8 the right one.
  const Case cases[] = {{5, 10, {10, 2, 3, 4}},
                        {6, 20, {10, 20, 3, 4}},
                        {7, 40, {10, 20, 3, 40}},
                        {8, 30, {10, 20, 30, 40}},
                        {5, -3, {-3, 20, 30, 40}}};
  // The margins are not reset between rows, so each expected rectangle carries the earlier writes:
  // after left 10 and top 20, writing bottom 40 gives {10, 20, 3, 40}. The last row shows that a
  // negative margin is kept as it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    Text.ModifyFlags = 0;
    P<TCPropInteger>(c.bit).SetValue(c.value);
    Group.WriteProp(Group.Prop(c.bit), Text);
    EXPECT_EQ(Text.Margins(), c.after);
    EXPECT_EQ(Text.ModifyFlags, tmfMargins);
  }
  // Four different values, so a read that took the wrong side could not pass by chance.
  Text.SetMargins({7, 8, 9, 11});
  const std::int32_t read[] = {7, 8, 11, 9};  // left, top, bottom, right
  for (int bit = 5; bit <= 8; ++bit) {
    Group.ReadProp(Group.Prop(bit), Text);
    // The array starts at bit 5, hence bit - 5: bit 7 looks at read[2], the bottom margin 11.
    EXPECT_EQ(P<TCPropInteger>(bit).Value(), read[bit - 5]) << bit;
  }
}

// The container starts without a font and gets one on the first write of a font property. The
// later steps work on that same font, so their order matters.
TEST_F(TextGroupTest, FontPropertiesGiveTheContainerAFontOfItsOwn) {
  ASSERT_EQ(Text.Font(), nullptr);
  // Read without a font: empty name, nothing set.
  Group.ReadProp(Group.Prop(4), Text);
  EXPECT_EQ(P<TCPropTextFont>(4).Value(), "");
  P<TCPropTextFont>(4).SetValue("Tahoma");
  Group.WriteProp(Group.Prop(4), Text);
  ASSERT_NE(Text.Font(), nullptr);
  // The font made by the write belongs to the container, which the flag records.
  EXPECT_TRUE(Text.OwnsFont);
  EXPECT_EQ(Text.Font()->Name(), "Tahoma");
  EXPECT_EQ(Text.ModifyFlags, tmfFont);

  struct Case {
    int bit;
    plat::TFontStyle style;
  };
  const Case styles[] = {{9, plat::fsBold}, {10, plat::fsItalic}, {11, plat::fsUnderline}};
  for (const Case& c : styles) {
    SCOPED_TRACE(c.bit);
    // Writing true has to add the style bit. The property is then set to false before the read, so
    // a true value afterwards can only have come from the font.
    P<TCPropBoolean>(c.bit).SetValue(true);
    Group.WriteProp(Group.Prop(c.bit), Text);
    EXPECT_TRUE(Text.Font()->Style().Contains(c.style));
    P<TCPropBoolean>(c.bit).SetValue(false);
    Group.ReadProp(Group.Prop(c.bit), Text);
    EXPECT_TRUE(P<TCPropBoolean>(c.bit).Value());
    // The read has just put true back into the property, so it is cleared once more before the
    // write that removes the bit.
    P<TCPropBoolean>(c.bit).SetValue(false);
    Group.WriteProp(Group.Prop(c.bit), Text);
    EXPECT_FALSE(Text.Font()->Style().Contains(c.style));
  }
  // Clearing one style bit keeps the others.
  P<TCPropBoolean>(9).SetValue(true);
  Group.WriteProp(Group.Prop(9), Text);
  P<TCPropBoolean>(11).SetValue(true);
  Group.WriteProp(Group.Prop(11), Text);
  P<TCPropBoolean>(9).SetValue(false);
  Group.WriteProp(Group.Prop(9), Text);
  // Bold and underline were both set and bold was then written as false. A write that replaced the
  // whole set would have lost underline.
  EXPECT_EQ(Text.Font()->Style(), plat::TFontStyles({plat::fsUnderline}));

  P<TCPropFontSize>(12).SetValue(14);
  Group.WriteProp(Group.Prop(12), Text);
  EXPECT_EQ(Text.Font()->Size(), 14);
  P<TCPropColor>(13).SetValue(0x0000FF);
  Group.WriteProp(Group.Prop(13), Text);
  EXPECT_EQ(Text.Font()->Color(), 0x0000FF);
  // Zeroes both properties so that the 14 and 0x0000FF expected below have to be read from the
  // font.
  P<TCPropFontSize>(12).SetValue(0);
  P<TCPropColor>(13).SetValue(0);
  Group.ReadProp(Group.Prop(12), Text);
  Group.ReadProp(Group.Prop(13), Text);
  EXPECT_EQ(P<TCPropFontSize>(12).Value(), 14);
  EXPECT_EQ(P<TCPropColor>(13).Value(), 0x0000FF);
}

TEST_F(TextGroupTest, TextIsWrittenAndOtherPropertiesAreIgnored) {
  P<TCPropString>(0).SetValue("Привет");
  Group.WriteProp(Group.Prop(0), Text);
  EXPECT_TEXT_EQ(Text.Text(), "Привет");
  EXPECT_EQ(Text.ModifyFlags, tmfText);

  // The group knows its properties by object, not by UID, so a property with an equal UID must
  // pass through WriteProp and ReadProp without effect.
  TCPropString stranger(std::string(kSuffixes[0]), "C");  // the same UID, not the group's
  stranger.SetValue("чужой");
  Group.WriteProp(&stranger, Text);
  Group.ReadProp(&stranger, Text);
  // A null property is also ignored by WriteProp, without an exception.
  Group.WriteProp(nullptr, Text);
  EXPECT_TEXT_EQ(Text.Text(), "Привет");
  // Had ReadProp taken the stranger for its own text property, this value would now be the
  // container's text.
  EXPECT_TEXT_EQ(stranger.Value(), "чужой");
  EXPECT_EQ(Text.ModifyFlags, tmfText);
}

// --- Two adapters in a multi-selection -----------------------------------------------------------

// Objects with a text container, of two kinds that two adapters describe.
struct TTextObject : TObject {
  // Held in the common base, so one adapter template can reach the container of either kind of
  // object.
  TKRTextContainer Text;
};
// Two empty kinds that differ in type alone, which is enough for the dynamic_cast in Accepts to
// tell them apart.
struct TFirstObject : TTextObject {};
struct TSecondObject : TTextObject {};

// The adapter of each kind: a group of the mask and prefix its class gives.
template <class TObjectKind>
class TTextGroupAdapter : public TComPropAdapter {
 public:
  // Passing *this here works because the TComPropAdapter base is complete before FGroup is built,
  // so the group can already add its properties to it.
  explicit TTextGroupAdapter(std::uint16_t mask, const char* prefix)
      : FGroup(mask, "C", prefix, *this) {}
  // The pointer turns into the answer: non-null for TObjectKind and what derives from it, null for
  // the other kind.
  bool Accepts(TObject* object) const override { return dynamic_cast<TObjectKind*>(object); }
  void ReadProp(TComPropCustom* prop) override {
    // The static_cast checks nothing. It relies on the entity being one that Accepts let through,
    // which is a TTextObject for both kinds.
    FGroup.ReadProp(prop, static_cast<TTextObject*>(Entity())->Text);
  }
  void WriteProp(TComPropCustom* prop) override {
    FGroup.WriteProp(prop, static_cast<TTextObject*>(Entity())->Text);
  }

 private:
  TTextContainerProps FGroup;
};

// All properties, no prefix (as the visual text adapter).
class TAllAdapter : public TTextGroupAdapter<TFirstObject> {
 public:
  // Names TComPropAdapter as the parent class, because the template in between has no KR_CLASS of
  // its own.
  KR_CLASS(TAllAdapter, TComPropAdapter)
  TAllAdapter() : TTextGroupAdapter(kAllTextProps, "") {}
};
// Text, alignment and colour without a prefix.
class TFewAdapter : public TTextGroupAdapter<TSecondObject> {
 public:
  // The mask 0x2003 below is 0x2000 + 2 + 1, so bits 13, 1 and 0.
  KR_CLASS(TFewAdapter, TComPropAdapter)
  TFewAdapter() : TTextGroupAdapter(0x2003, "") {}
};
// Text, alignment and colour under a prefix of their own.
class TPrefixedAdapter : public TTextGroupAdapter<TSecondObject> {
 public:
  KR_CLASS(TPrefixedAdapter, TComPropAdapter)
  TPrefixedAdapter() : TTextGroupAdapter(0x2003, "GANTT") {}
};

// Properties of different adapters count as common when their UIDs are equal. The first block
// pairs adapters whose UIDs differ by the prefix, the second pairs adapters that share three UIDs.
TEST(TextContainerSelection, PrefixesKeepGroupsApartWhileEqualUidsMerge) {
  TFirstObject first;
  TSecondObject second;
  {
    // In a block of its own, so this manager and its registrations are gone before the second pair
    // of adapters is tried.
    comprops::TPropMan manager;
    manager.RegisterAdapters({&TAllAdapter::ClassInfo(), &TPrefixedAdapter::ClassInfo()});
    auto selection = manager.GetSelectionProps({&first, &second});
    // The list exists even when the two objects have nothing in common; it just holds no
    // properties.
    ASSERT_NE(selection->GetFirstProps(), nullptr);
    EXPECT_EQ(selection->GetFirstProps()->Count(), 0);
  }
  comprops::TPropMan manager;
  manager.RegisterAdapters({&TAllAdapter::ClassInfo(), &TFewAdapter::ClassInfo()});
  auto selection = manager.GetSelectionProps({&first, &second});
  comprops::TPropList* common = selection->GetFirstProps();
  ASSERT_NE(common, nullptr);
  // The first object offers fifteen properties and the second three, so the common list is their
  // intersection, not their union.
  ASSERT_EQ(common->Count(), 3);
  EXPECT_NE(common->FindProp(kSuffixes[0]), nullptr);
  EXPECT_NE(common->FindProp(kSuffixes[1]), nullptr);
  EXPECT_NE(common->FindProp(kSuffixes[13]), nullptr);

  // An edit of the common text reaches both objects, each marked as changed.
  auto& text = dynamic_cast<TCPropString&>(*common->FindProp(kSuffixes[0]));
  text.WriteValue("общий");
  text.NotifyEdited();
  // The common property stands for one property in each adapter, and the edit goes through both
  // adapters into two separate containers.
  EXPECT_TEXT_EQ(first.Text.Text(), "общий");
  EXPECT_TEXT_EQ(second.Text.Text(), "общий");
  EXPECT_EQ(first.Text.ModifyFlags, tmfText);
  EXPECT_EQ(second.Text.ModifyFlags, tmfText);
}

}  // namespace
}  // namespace kr
