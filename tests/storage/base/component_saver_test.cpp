/*
 * Checks how objects are stored in a cell tree as records of named values and read back.
 * StoreKeyedValue and FindKeyedValue are the lower layer: they keep entries sorted by name behind
 * an empty first child and look them up. TComponentSaver works on top of them, driven either by
 * the published properties of an object or by a field table. The small classes below supply the
 * property and field forms, and EntryNames shows which names a record really holds. Records are
 * also built or damaged by hand, to reach states that saving does not produce.
 */
#include "storage/base/component_saver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/class_list.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "platform/codepage.h"
#include "platform/collation.h"
#include "support/text_print.h"

namespace kr {
namespace {

using plat::TEnumType;

// --- A small component with properties of every stored kind ---

class TTestValue : public TCustomValue {
 public:
  // The smallest useful value class: one integer, enough to see whether a value was stored, made
  // anew or loaded in place.
  KR_CLASS(TTestValue, TCustomValue)
  std::int32_t Number = 0;
  std::uint8_t GetKind() const override { return 201; }
  // Zero counts as empty, and the saver leaves out a property whose value is empty.
  bool IsEmpty() const override { return Number == 0; }
  // Has to agree with the 4 bytes that WriteBinary puts out and ReadBinary takes in.
  std::size_t DataSize() const override { return 4; }
  void WriteBinary(std::uint8_t*& place) const override { WriteValueBytes(place, &Number, 4); }
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override {
    ReadValueBytes(place, end, &Number, 4);
  }
  void CopyFrom(const TCustomValue& source) override {
    // The cast to a reference raises std::bad_cast when the source is of an unrelated class; a
    // TOtherValue passes, being derived from this one.
    Number = dynamic_cast<const TTestValue&>(source).Number;
  }
};

// Has the same data as its base but another kind. A cell made from it must be refused by a
// property declared as TTestValue, even though the bytes would fit.
class TOtherValue : public TTestValue {
 public:
  KR_CLASS(TOtherValue, TTestValue)
  std::uint8_t GetKind() const override { return 202; }
};

enum class TAlign { alNone, alTop, alClient };
// The names stand in the order of the enumerators, since a property is stored by number: alClient
// is 2, and 3 is already out of range.
const TEnumType kAlignType("TAlign", {"alNone", "alTop", "alClient"});
// A set is held as bits, where bit n stands for the n-th name from zero: 0b1010 is written as
// "akTop,akBottom".
const TEnumType kAnchorType("TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"});
const TEnumType kStyleType("TFontStyle", {"fsBold", "fsItalic"});

// The nested object of TTestControl. With only FName changed its record holds "Name" and "Style":
// Size still has its default, whereas a set is stored even when empty.
class TTestFont : public TPersistent {
 public:
  KR_PUBLISHED(TTestFont, TPersistent,
               plat::StringProp<&TTestFont::FName, &TTestFont::FName>("Name"),
               plat::IntegerProp<&TTestFont::FSize, &TTestFont::FSize>("Size", 8),
               plat::SetProp<&TTestFont::FStyle, &TTestFont::FStyle>("Style", kStyleType))
  std::string FName;
  // Equals the default declared in the table. A default is not stored, so a fresh object must
  // start with the same number to come back equal.
  std::int32_t FSize = 8;
  std::uint32_t FStyle = 0;
};

// Has one or more properties of each stored kind. Left is the one integer without a declared
// default, which makes its zero a stored value, unlike the zero of Tag.
class TTestControl : public TPersistent {
 public:
  KR_PUBLISHED(
      TTestControl, TPersistent,
      plat::IntegerProp<&TTestControl::FLeft, &TTestControl::FLeft>("Left"),
      plat::IntegerProp<&TTestControl::FWidth, &TTestControl::FWidth>("Width", 100),
      plat::IntegerProp<&TTestControl::FTag, &TTestControl::FTag>("Tag", 0),
      plat::BooleanProp<&TTestControl::FVisible, &TTestControl::FVisible>("Visible", true),
      plat::EnumProp<&TTestControl::FAlign, &TTestControl::FAlign>("Align", kAlignType,
                                                                   TAlign::alNone),
      plat::StringProp<&TTestControl::FCaption, &TTestControl::FCaption>("Caption"),
      plat::StringProp<&TTestControl::FHint, &TTestControl::FHint>("Hint"),
      plat::SetProp<&TTestControl::FAnchors, &TTestControl::FAnchors>("Anchors", kAnchorType),
      plat::ObjectProp<&TTestControl::Value, &TTestControl::SetValue>("Value"),
      plat::ObjectProp<&TTestControl::Font, &TTestControl::SetFont>("Font"))

  TTestControl() : FFont(std::make_unique<TTestFont>()) {}

  std::int32_t FLeft = 0;
  // Starts at the declared default of 100; zero is therefore a change for this property and gets
  // stored.
  std::int32_t FWidth = 100;
  std::int32_t FTag = 0;
  bool FVisible = true;
  TAlign FAlign = TAlign::alNone;
  std::string FCaption;
  std::string FHint;
  std::uint32_t FAnchors = 0;
  // Starts as nil. Loading a stored value makes an object here, or fills the one already present.
  std::unique_ptr<TTestValue> FValue;
  std::unique_ptr<TTestFont> FFont;

  TTestValue* Value() const { return FValue.get(); }
  void SetValue(TTestValue* value) { FValue.reset(value); }  // takes the object over
  TTestFont* Font() const { return FFont.get(); }
  // Takes the object over as SetValue does, and destroys the font held before.
  void SetFont(TTestFont* font) { FFont.reset(font); }
};

// Properties of kinds that are not stored, after one that is.
class TOddControl : public TPersistent {
 public:
  KR_PUBLISHED(TOddControl, TPersistent,
               plat::IntegerProp<&TOddControl::FCount, &TOddControl::FCount>("Count", 0),
               plat::Int64Prop<&TOddControl::FBig, &TOddControl::FBig>("Big"),
               plat::FloatProp<&TOddControl::FRatio, &TOddControl::FRatio>("Ratio"))
  std::int32_t FCount = 0;
  std::int64_t FBig = 0;
  double FRatio = 0;
};

class TBareObject : public TObject {};

// Declares its property as plain TObject, so that it can hold an object the saver has no way to
// store. The pointer is not owned; the test puts a local object there.
class THolder : public TPersistent {
 public:
  KR_PUBLISHED(THolder, TPersistent,
               plat::ObjectProp<&THolder::FObject, &THolder::FObject>("Object"))
  TObject* FObject = nullptr;
};

// --- Helpers ---

// The names of entries 1 .. N of the maker's current node; "" for a slot without a pair.
std::vector<std::string> EntryNames(TObjMaker& maker) {
  std::vector<std::string> names;
  // Index 0 means the current node itself, so ChildCount(0) counts its entries; the entries are
  // numbered from 1.
  for (int n = 1; n <= maker.ChildCount(0); ++n) {
    if (!maker.IsNode(n)) {
      names.emplace_back();
      continue;
    }
    // An entry is a node with its name in child 1. Entering moves the maker's current node, so
    // each entry must be left again or the next index would count inside it.
    maker.EnterChild(n);
    names.push_back(maker.ReadString(1));
    maker.LeaveChild();
  }
  return names;
}

using Names = std::vector<std::string>;

// --- Keyed values ---

TEST(KeyedValueTest, StoresInSortedOrderWithChildOneEmpty) {
  // Stored out of order as b, a, c, to show that the record does the sorting and not the caller.
  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "b", IntegerToCell(2));
  StoreKeyedValue(maker, "a", IntegerToCell(1));
  StoreKeyedValue(maker, "c", IntegerToCell(3));
  // A sorted record keeps child 1 empty and begins its entries at child 2. This is the empty name
  // at the head of the expected lists in this file.
  EXPECT_EQ(maker.CellAt(1), nullptr);
  EXPECT_EQ(EntryNames(maker), (Names{"", "a", "b", "c"}));
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "a")), 1);
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "b")), 2);
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "c")), 3);
  // These names fall before, between and after the stored ones, and "B" differs in case alone. A
  // search that ends without a match gives nil, not an error.
  for (const char* missing : {"", "0", "aa", "B", "d"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(FindKeyedValue(maker, missing), nullptr);
  }
}

TEST(KeyedValueTest, EmptyRecordFindsNothing) {
  // This maker has no tree at all, the next one has a tree without entries; a search must bear
  // both.
  TObjMaker noTree;
  EXPECT_EQ(FindKeyedValue(noTree, "Caption"), nullptr);
  TObjMaker maker(TObjMaker::CreateNew);
  EXPECT_EQ(FindKeyedValue(maker, "Caption"), nullptr);
}

TEST(KeyedValueTest, StoringANameAgainReplacesTheValue) {
  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "Caption", StringToCell("первый"));
  StoreKeyedValue(maker, "Align", IntegerToCell(1));
  StoreKeyedValue(maker, "Caption", StringToCell("второй"));
  // Still two entries: the second "Caption" took the place of the first and did not add a
  // duplicate.
  EXPECT_EQ(EntryNames(maker), (Names{"", "Align", "Caption"}));
  EXPECT_TEXT_EQ(CellToString(FindKeyedValue(maker, "Caption")), "второй");
  // Nil is a value like any other: the entry stays, its value is gone.
  StoreKeyedValue(maker, "Align", nullptr);
  EXPECT_EQ(EntryNames(maker), (Names{"", "Align", "Caption"}));
  // The search gives nil for an entry with a nil value just as for a missing name, so the list of
  // names is needed to tell the two apart.
  EXPECT_EQ(FindKeyedValue(maker, "Align"), nullptr);
}

TEST(KeyedValueTest, SortedOrderFollowsTheSystemCollation) {
  // Mixes cases, two alphabets, a digit and an underscore, where the order of the system and the
  // order of bytes part ways.
  const Names names = {"Zeta", "alpha", "Beta", "beta", "Альфа", "яблоко", "Ёлка", "елка", "1",
                       "_x",   "Tag",   "tag",  "Ж",    "ж"};
  TObjMaker maker(TObjMaker::CreateNew);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The value is the position in the list above, so the last loop can tell whether each name
    // leads to its own entry after all the insertions.
    StoreKeyedValue(maker, names[i], IntegerToCell(static_cast<std::int32_t>(i)));
  }
  Names stored = EntryNames(maker);
  // One more than the names stored, for the empty first child; it is removed next because it takes
  // no part in the order.
  ASSERT_EQ(stored.size(), names.size() + 1);
  stored.erase(stored.begin());
  // Uses the comparison of the platform. A search by halves works only if the record was sorted by
  // the same rule that the search follows.
  EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
    return plat::AnsiCompareStr(a, b) < 0;
  }));
  // Not the byte order: lower-case "alpha" comes before "Beta".
  EXPECT_FALSE(std::is_sorted(stored.begin(), stored.end()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CellToInteger(FindKeyedValue(maker, names[i])), static_cast<std::int32_t>(i));
  }
}

TEST(KeyedValueTest, PlainRecordIsSearchedInOrderByteForByte) {
  // AddNamedValue appends entries as they come, so nothing here is sorted and a search must not
  // stop early on account of order.
  TObjMaker maker(TObjMaker::CreateNew);
  maker.AddNamedValue("Width", IntegerToCell(10));
  maker.AddNamedValue("Caption", StringToCell("x"));
  maker.AddNamedValue("Align", IntegerToCell(2));
  maker.AddNamedValue("Caption", StringToCell("second"));  // the first equal entry wins
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Width")), 10);
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Align")), 2);  // out of order: still found
  EXPECT_EQ(CellToString(FindKeyedValue(maker, "Caption")), "x");
  EXPECT_EQ(FindKeyedValue(maker, "caption"), nullptr);
  // The beginning of a stored name is no match; the whole name has to be equal.
  EXPECT_EQ(FindKeyedValue(maker, "Alig"), nullptr);

  // Storing into a plain record keeps its child 1 and the name is found afterwards.
  StoreKeyedValue(maker, "Hint", StringToCell("h"));
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Width")), 10);
  EXPECT_EQ(CellToString(FindKeyedValue(maker, "Hint")), "h");

  // A slot without a pair is passed over in the plain form.
  maker.SetCellAt(maker.ChildCount(0) + 1, IntegerToCell(7));
  maker.AddNamedValue("Tag", IntegerToCell(3));
  EXPECT_EQ(CellToInteger(FindKeyedValue(maker, "Tag")), 3);
}

// A sorted record cannot pass over a bad entry as the plain form does, since the names decide
// where the search goes on.
TEST(KeyedValueTest, DamagedSortedRecordIsRefused) {
  struct TCase {
    const char* What;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*Damage)(TObjMaker&);
  };
  // Every case harms child 3. With child 1 empty and "a" in child 2, that is the entry of "b", the
  // very name looked for afterwards.
  const TCase cases[] = {
      {"entry is not a node", [](TObjMaker& m) { m.SetCellAt(3, IntegerToCell(1)); }},
      {"entry name is not text",
       [](TObjMaker& m) {
         m.EnterChild(3);
         m.SetCellAt(1, IntegerToCell(1));
         m.LeaveChild();
       }},
      {"entry has no name",
       [](TObjMaker& m) {
         m.EnterChild(3);
         m.ClearChild(1);
         m.LeaveChild();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TObjMaker maker(TObjMaker::CreateNew);
    for (const char* name : {"a", "b", "c"}) StoreKeyedValue(maker, name, IntegerToCell(1));
    c.Damage(maker);
    EXPECT_THROW_MSG(FindKeyedValue(maker, "b"), EKRException,
                     "Повреждена запись значений по имени");
    // Storing has to find the place of the name first, so it meets the same damage and raises the
    // same error.
    EXPECT_THROW_MSG(StoreKeyedValue(maker, "b", IntegerToCell(5)), EKRException,
                     "Повреждена запись значений по имени");
  }
}

// --- The saver ---

TEST(ComponentSaverTest, DefaultsAreNotStoredButSetsAre) {
  TTestControl control;
  control.FFont.reset();  // no nested object
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver::SaveComponentProps(&control, &maker);
  // Left has no declared default: 0 is stored, only the marker value is not.
  EXPECT_EQ(EntryNames(maker), (Names{"", "Anchors", "Left"}));
  // An empty set is kept as an empty text. Loading can then clear a set, which a missing entry
  // would leave as it was.
  EXPECT_EQ(CellToString(FindKeyedValue(maker, "Anchors")), "");

  // The smallest 32-bit integer, -2147483648, is the marker; with it Left disappears from the
  // record as well.
  control.FLeft = static_cast<std::int32_t>(0x80000000u);
  control.FValue = std::make_unique<TTestValue>();  // an empty value is not stored
  TObjMaker second(TObjMaker::CreateNew);
  TComponentSaver::SaveComponentProps(&control, &second);
  EXPECT_EQ(EntryNames(second), (Names{"", "Anchors"}));
}

TEST(ComponentSaverTest, SavedValuesAndTheirCells) {
  TTestControl control;
  control.FLeft = -5;
  // Zero is stored here because the declared default is 100. In the same way Visible is stored as
  // false, its default being true.
  control.FWidth = 0;
  control.FVisible = false;
  control.FAlign = TAlign::alClient;
  control.FCaption = "Кнопка";
  control.FAnchors = 0b1010;
  control.FValue = std::make_unique<TTestValue>();
  control.FValue->Number = 42;
  control.FFont->FName = "Arial";

  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver saver(&control, &maker);
  saver.SaveProps();
  EXPECT_EQ(EntryNames(maker),
            (Names{"", "Align", "Anchors", "Caption", "Font", "Left", "Value", "Visible",
                   "Width"}));
  // Properties of integer, boolean and enumerated kinds all read back through CellToInteger: false
  // is 0 and alClient is 2.
  EXPECT_EQ(CellToInteger(saver.ReadValue("Left")), -5);
  EXPECT_EQ(CellToInteger(saver.ReadValue("Width")), 0);
  EXPECT_EQ(CellToInteger(saver.ReadValue("Visible")), 0);
  EXPECT_EQ(CellToInteger(saver.ReadValue("Align")), 2);
  EXPECT_TEXT_EQ(CellToString(saver.ReadValue("Caption")), "Кнопка");
  EXPECT_EQ(CellToString(saver.ReadValue("Anchors")), "akTop,akBottom");
  EXPECT_EQ(CellKind(saver.ReadValue("Value")), kCellRoute);
  // The nested object is one packed tree holding its own keyed record.
  PCell font = saver.ReadValue("Font");
  // Stops the test if the kind is wrong, as the lines after it read the cell as a tree.
  ASSERT_EQ(CellKind(font), kCellTree);
  EXPECT_NO_THROW(CheckCellTreeBlock(font, CellSize(font)));
  TObjMaker fontRecord(TObjMaker::CreateOn, font, false);
  EXPECT_EQ(EntryNames(fontRecord), (Names{"", "Name", "Style"}));
}

// Each property gets a value other than its initial one, so a property the saver missed would show
// up as a default in the target.
TEST(ComponentSaverTest, RoundTrip) {
  TTestControl source;
  source.FLeft = 12;
  source.FWidth = 640;
  source.FTag = 7;
  source.FVisible = false;
  source.FAlign = TAlign::alTop;
  source.FCaption = "Заголовок";
  source.FHint = "Подсказка";
  source.FAnchors = 0b0101;
  source.FValue = std::make_unique<TTestValue>();
  source.FValue->Number = 99;
  source.FFont->FName = "Sans";
  source.FFont->FSize = 12;
  source.FFont->FStyle = 0b11;

  // The holder keeps the packed cell until the end of the test. It serves two loads, so loading
  // must leave it intact.
  TCellHolder cell(TComponentSaver::SavePropsToCell(&source));
  ASSERT_EQ(CellKind(cell.get()), kCellTree);

  TTestControl target;
  TComponentSaver::LoadPropsFromCell(&target, cell.get());
  EXPECT_EQ(target.FLeft, 12);
  EXPECT_EQ(target.FWidth, 640);
  EXPECT_EQ(target.FTag, 7);
  EXPECT_FALSE(target.FVisible);
  EXPECT_EQ(target.FAlign, TAlign::alTop);
  EXPECT_TEXT_EQ(target.FCaption, "Заголовок");
  EXPECT_TEXT_EQ(target.FHint, "Подсказка");
  EXPECT_EQ(target.FAnchors, 0b0101u);
  // The value property held no object: one of its declared class was made and loaded.
  ASSERT_NE(target.FValue, nullptr);
  EXPECT_EQ(target.FValue->Number, 99);
  EXPECT_EQ(target.FFont->FName, "Sans");
  EXPECT_EQ(target.FFont->FSize, 12);
  EXPECT_EQ(target.FFont->FStyle, 0b11u);

  // An existing value object is loaded in place.
  TTestControl withValue;
  withValue.FValue = std::make_unique<TTestValue>();
  // Remembered to compare addresses after loading: an equal number alone would not tell a filled
  // object from a replaced one.
  TTestValue* existing = withValue.FValue.get();
  TComponentSaver::LoadPropsFromCell(&withValue, cell.get());
  EXPECT_EQ(withValue.FValue.get(), existing);
  EXPECT_EQ(existing->Number, 99);
}

TEST(ComponentSaverTest, LoadKeepsWhatIsNotStoredAndPassesUnknownNames) {
  // Built by hand with three names, one of which the control does not have. The saver would have
  // written "Left" and others as well.
  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "Width", IntegerToCell(300));
  StoreKeyedValue(maker, "NoSuchProperty", StringToCell("x"));
  StoreKeyedValue(maker, "Anchors", StringToCell(""));
  TTestControl control;
  control.FCaption = "keep";
  // All four bits are set beforehand, so that a cleared set can only come from the stored empty
  // text.
  control.FAnchors = 0b1111;
  control.FValue = std::make_unique<TTestValue>();
  control.FValue->Number = 5;
  TComponentSaver::LoadComponentProps(&control, &maker);
  EXPECT_EQ(control.FWidth, 300);
  EXPECT_EQ(control.FCaption, "keep");
  EXPECT_EQ(control.FAnchors, 0u);  // an empty set text is an empty set
  EXPECT_EQ(control.FValue->Number, 5);
}

TEST(ComponentSaverTest, NestedObjectIsNotMadeWhenThePropertyIsNil) {
  TTestControl source;
  source.FFont->FName = "Serif";
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver::SaveComponentProps(&source, &maker);
  TTestControl target;
  // Unlike a value property, for which loading makes an object, a nil nested object stays nil and
  // its stored record is passed over without an error.
  target.FFont.reset();
  EXPECT_NO_THROW(TComponentSaver::LoadComponentProps(&target, &maker));
  EXPECT_EQ(target.FFont, nullptr);
}

TEST(ComponentSaverTest, SkipPropsLeavesNamesOutOfSavingOnly) {
  TTestControl control;
  control.FTag = 3;
  control.FHint = "hint";
  control.FCaption = "caption";
  control.FFont.reset();
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver saver(&control, &maker);
  // The names may be parted by a comma, a space or both, as this and the lists further down show.
  saver.SkipProps = "Tag, Hint";
  saver.SaveProps();
  EXPECT_EQ(EntryNames(maker), (Names{"", "Anchors", "Caption", "Left"}));

  // Names match exactly.
  TObjMaker other(TObjMaker::CreateNew);
  TComponentSaver caseSaver(&control, &other);
  // Two names differ in case and "Capt" is just the beginning of "Caption", so nothing is skipped
  // and all three appear in the record.
  caseSaver.SkipProps = "tag,hint Capt";
  caseSaver.SaveProps();
  EXPECT_EQ(EntryNames(other), (Names{"", "Anchors", "Caption", "Hint", "Left", "Tag"}));

  // Saving left these names out, so they are added by hand. The loader below has the same
  // SkipProps and must load them nevertheless.
  StoreKeyedValue(maker, "Tag", IntegerToCell(9));
  StoreKeyedValue(maker, "Hint", StringToCell("stored"));
  TTestControl target;
  TComponentSaver loader(&target, &maker);
  loader.SkipProps = "Tag, Hint";
  loader.LoadProps();
  EXPECT_EQ(target.FTag, 9);
  EXPECT_EQ(target.FHint, "stored");
}

TEST(ComponentSaverTest, UnsupportedKinds) {
  TOddControl control;
  control.FCount = 4;
  TObjMaker maker(TObjMaker::CreateNew);
  // Properties are saved in the order of the table: "Count" goes into the record before "Big"
  // raises. Saving is thus no single step, and a failure leaves a partly filled record.
  EXPECT_THROW_MSG(TComponentSaver::SaveComponentProps(&control, &maker), EKRException,
                   "Неподдерживаемый тип свойства");
  EXPECT_EQ(EntryNames(maker), (Names{"", "Count"}));  // stored before the failure: kept

  TComponentSaver skipping(&control, &maker);
  // With both names left out, the saver does not get as far as their kinds, and the object can be
  // stored.
  skipping.SkipProps = "Big Ratio";
  EXPECT_NO_THROW(skipping.SaveProps());

  // Loading raises only when a value is stored under such a name.
  TOddControl target;
  // The record holds nothing but "Count", so the two unsupported properties are not touched on
  // loading.
  EXPECT_NO_THROW(TComponentSaver::LoadComponentProps(&target, &maker));
  EXPECT_EQ(target.FCount, 4);
  StoreKeyedValue(maker, "Ratio", IntegerToCell(1));
  EXPECT_THROW_MSG(TComponentSaver::LoadComponentProps(&target, &maker), EKRException,
                   "Неподдерживаемый тип свойства");
}

TEST(ComponentSaverTest, ObjectThatIsNeitherValueNorPersistent) {
  TBareObject bare;
  THolder holder;
  holder.FObject = &bare;
  TObjMaker maker(TObjMaker::CreateNew);
  EXPECT_THROW_MSG(TComponentSaver::SaveComponentProps(&holder, &maker), Exception,
                   "Invalid class typecast");
  // The stored cell is a mere integer. The error comes from the object the holder has, as the nil
  // case below loads the same record without one.
  StoreKeyedValue(maker, "Object", IntegerToCell(1));
  EXPECT_THROW_MSG(TComponentSaver::LoadComponentProps(&holder, &maker), Exception,
                   "Invalid class typecast");
  // Nil and a declared class without a class reference: nothing is made.
  holder.FObject = nullptr;
  EXPECT_NO_THROW(TComponentSaver::LoadComponentProps(&holder, &maker));
  EXPECT_EQ(holder.FObject, nullptr);
}

TEST(ComponentSaverTest, StoredCellsOfTheWrongShapeAreRefused) {
  TOtherValue other;
  other.Number = 1;
  // The holder keeps this cell for the whole test, and the two cases that need it take a copy
  // each, so no record shares a cell with the holder.
  PCell otherValueCell = ValueToCell(&other);
  TCellHolder otherValue(otherValueCell);

  struct TCase {
    const char* Name;
    PCell Cell;
    bool ValueMade;  // the value property holds an object before loading
    const char* Message;
  };
  // Each row puts one unfit cell under one property. For Align the numbers run from 0 to 2, so 3
  // is the first refused; a boolean property refuses -1, although a field table stores true as
  // just that.
  const TCase cases[] = {
      {"Width", StringToCell("100"), false, "Ячейка не является целым числом"},
      {"Caption", IntegerToCell(1), false, "Ячейка не является строкой"},
      {"Anchors", IntegerToCell(1), false, "Ячейка не является строкой"},
      {"Anchors", StringToCell("akLeft,akMiddle"), false, "Invalid property element: akMiddle"},
      {"Align", IntegerToCell(3), false, "Out of range value 3 for TAlign"},
      {"Visible", IntegerToCell(-1), false, "Out of range value -1 for Boolean"},
      {"Value", CopyCell(otherValueCell), true, "Несовпадение типов"},
      {"Value", CopyCell(otherValueCell), false, "Несовпадение типов"},
      {"Value", IntegerToCell(1), false, "Несовпадение типов"},
      {"Font", StringToCell("Arial"), false,
       "Повреждено дерево ячеек: ячейка не является деревом"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Message);
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, c.Name, c.Cell);
    TTestControl control;
    if (c.ValueMade) control.FValue = std::make_unique<TTestValue>();
    EXPECT_THROW_MSG(TComponentSaver::LoadComponentProps(&control, &maker), Exception, c.Message);
    if (!c.ValueMade) {
      // A value object made for loading must not stay in the property when its cell is refused.
      EXPECT_EQ(control.FValue, nullptr);
    }
  }
}

TEST(ComponentSaverTest, DamagedNestedTreeIsRefused) {
  TTestControl source;
  source.FFont->FName = "Arial";
  // Saves the font by itself, which gives the same kind of tree cell that a control stores under
  // "Font".
  TCellHolder fontCell(TComponentSaver::SavePropsToCell(source.FFont.get()));
  // Point the root reference past the end of the block.
  std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(fontCell.get()),
                                  reinterpret_cast<std::uint8_t*>(fontCell.get()) +
                                      CellSize(fontCell.get()));
  // The first 4 bytes are the header of the cell, so index 4 is where its data begins. MakeCell
  // below gets the data from there and writes a header of its own, which leaves the root reference
  // as the only damage.
  bytes[4] = 0xF0;
  bytes[5] = 0xFF;
  PCell damaged = MakeCell(kCellTree, bytes.data() + 4, bytes.size() - 4);

  TObjMaker maker(TObjMaker::CreateNew);
  StoreKeyedValue(maker, "Font", damaged);
  TTestControl target;
  // Written out by hand because only the beginning of the message is fixed; rfind with position 0
  // tests for that prefix and nothing further on.
  try {
    TComponentSaver::LoadComponentProps(&target, &maker);
    FAIL() << "no error";
  } catch (const EKRException& error) {
    EXPECT_EQ(error.Message.rfind(std::string("Повреждено дерево ячеек: "), 0), 0u)
        << plat::AnsiToUtf8(error.Message);
  }
  // The tree is refused before anything of it reaches the font, whose name is still empty.
  EXPECT_TRUE(target.FFont->FName.empty());
}

TEST(ComponentSaverTest, NamedReadsAndWrites) {
  TObjMaker maker(TObjMaker::CreateNew);
  // A saver may be made on a record alone. Named reads and writes then work without an object, and
  // SaveProps leaves the record as it is.
  TComponentSaver saver(&maker);
  EXPECT_EQ(saver.Object(), nullptr);
  saver.WriteValue("Maximized", BooleanToCell(1));
  saver.SetNamedValue("Caption", StringToCell("Окно"));
  EXPECT_TRUE(CellToBoolean(saver.GetNamedValue("Maximized"), false));
  EXPECT_TEXT_EQ(CellToString(saver.ReadValue("Caption")), "Окно");
  EXPECT_EQ(saver.ReadValue("Icon"), nullptr);
  EXPECT_NO_THROW(saver.SaveProps());  // no object: nothing to do
  EXPECT_EQ(EntryNames(maker), (Names{"", "Caption", "Maximized"}));

  // Having neither object nor record is accepted at construction; the error comes with the first
  // read or write.
  TComponentSaver noRecord(nullptr);
  EXPECT_THROW_MSG(noRecord.ReadValue("Caption"), EKRException, "Не передан Maker");
  EXPECT_THROW_MSG(noRecord.WriteValue("Caption", StringToCell("x")), EKRException,
                   "Не передан Maker");
}

// --- Field tables ---

struct TSaverFieldRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Declared ahead because the table in the class names this function in When. The body follows the
// class, since it reads a member and needs the complete type.
bool SaverFieldShowsCaption(const class TSaverFieldBox& box);

// A class declaring fields of every form the keyed record stores, with the options that change
// what is written and read.
class TSaverFieldBox : public TObject, public plat::TFieldOwner {
 public:
  // Saving omits Anchors, Client and Hint at their defaults, and an omitted field normally keeps
  // what the target holds on loading. Client adds ResetWhenMissing: a false saved by omission
  // would otherwise leave true in a reused object. Style lacks OmitDefault and is stored even at
  // 2.
  KR_FIELDS(TSaverFieldBox, plat::TFieldOwner,
            plat::IntegerField<&TSaverFieldBox::Color>("Color"),
            plat::BooleanField<&TSaverFieldBox::Transparent>("Transparent"),
            plat::ByteField<&TSaverFieldBox::Style>("Style").Range(0, 4).Default(2),
            plat::ByteField<&TSaverFieldBox::Anchors>("Anchors").Default(3).OmitDefault(),
            plat::BooleanField<&TSaverFieldBox::Client>("Client").OmitDefault().ResetWhenMissing(),
            plat::TextField<&TSaverFieldBox::Caption>("Caption").When<&SaverFieldShowsCaption>(),
            plat::TextField<&TSaverFieldBox::Hint>("Hint").OmitDefault(),
            plat::RectField<&TSaverFieldBox::Bounds>("Bounds"),
            plat::BytesField<&TSaverFieldBox::Pattern>("Pattern").OmitDefault(),
            plat::IntegerField<&TSaverFieldBox::Child>().At(1))

  std::int32_t Color = 0;
  bool Transparent = false;
  // This and Anchors start at the defaults declared in the table, so a fresh object agrees with a
  // record from which the default was left out.
  std::uint8_t Style = 2;
  std::uint8_t Anchors = 3;
  bool Client = false;
  // Not in the table and so not stored; it only decides through the condition whether Caption is
  // written.
  bool ShowCaption = true;
  std::string Caption;
  std::string Hint;
  TSaverFieldRect Bounds;
  std::vector<std::uint8_t> Pattern;
  std::int32_t Child = 0;  // numbered records only
};

bool SaverFieldShowsCaption(const TSaverFieldBox& box) { return box.ShowCaption; }

// A value field's class needs a copy beside it, declared before the table.
class TSaverValueBox;
std::unique_ptr<TSaverValueBox> CloneFieldValue(const TSaverValueBox*);

// Holds a value field, a form that the keyed record does not support, for the refusal at the end
// of the file.
class TSaverValueBox : public TObject, public plat::TFieldOwner {
 public:
  KR_FIELDS(TSaverValueBox, plat::TFieldOwner, plat::ValueField<&TSaverValueBox::Value>("Value"))
  std::unique_ptr<TSaverValueBox> Value;
};

std::unique_ptr<TSaverValueBox> CloneFieldValue(const TSaverValueBox*) { return nullptr; }

TEST(FieldSaverTest, EachFormHasItsCellAndOptionsLeaveFieldsOut) {
  TSaverFieldBox box;
  box.Color = -7;
  box.Transparent = true;
  // The upper end of the range 0 to 4, which still counts as valid.
  box.Style = 4;
  box.Caption = "Итого";
  box.Bounds = {1, 2, 30, 40};
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver saver(&maker);
  saver.SaveFields(box, box.Fields());
  // Anchors and Client hold their defaults, Hint and Pattern are empty.
  EXPECT_EQ(EntryNames(maker),
            (Names{"", "Bounds", "Caption", "Color", "Style", "Transparent"}));
  EXPECT_EQ(CellToInteger(saver.ReadValue("Color")), -7);
  // Compared as raw bytes, because the width and the kind of the cell matter here: true is written
  // with all bits set, unlike the 0 of a boolean property above.
  EXPECT_EQ(CellToHex(saver.ReadValue("Transparent")), "08000005" "ffffffff");  // BOOL -1
  EXPECT_EQ(CellToHex(saver.ReadValue("Style")), "05000009" "04");               // FLAGS, 1 byte
  EXPECT_TEXT_EQ(CellToString(saver.ReadValue("Caption")), "Итого");
  EXPECT_EQ(CellToRect(saver.ReadValue("Bounds")).Bottom, 40);

  // Turns each option the other way: Caption drops out although it still has its text, while the
  // four fields left out before now differ from their defaults and appear.
  box.ShowCaption = false;
  box.Anchors = 12;
  box.Client = true;
  box.Hint = "h";
  box.Pattern = {9, 8};
  TObjMaker second(TObjMaker::CreateNew);
  TComponentSaver secondSaver(&second);
  secondSaver.SaveFields(box, box.Fields());
  EXPECT_EQ(EntryNames(second), (Names{"", "Anchors", "Bounds", "Client", "Color", "Hint",
                                       "Pattern", "Style", "Transparent"}));
  EXPECT_EQ(CellDataSize(secondSaver.ReadValue("Pattern")), 2u);
}

TEST(FieldSaverTest, LoadingTakesWhatIsStoredAndKeepsTheRest) {
  TSaverFieldBox source;
  source.Color = 0x123456;
  source.Transparent = true;
  source.Style = 1;
  source.Anchors = 5;
  source.Client = true;
  source.Caption = "Заголовок";
  source.Hint = "Подсказка";
  source.Bounds = {-1, -2, 3, 4};
  source.Pattern = {1, 2, 3};
  TObjMaker maker(TObjMaker::CreateNew);
  // A temporary saver will do: the entries live in the maker's record and outlast it.
  TComponentSaver(&maker).SaveFields(source, source.Fields());

  TSaverFieldBox target;
  TComponentSaver(&maker).LoadFields(target, target.Fields());
  EXPECT_EQ(target.Color, 0x123456);
  EXPECT_TRUE(target.Transparent);
  EXPECT_EQ(target.Style, 1);
  EXPECT_EQ(target.Anchors, 5);
  EXPECT_TRUE(target.Client);
  EXPECT_TEXT_EQ(target.Caption, "Заголовок");
  EXPECT_TEXT_EQ(target.Hint, "Подсказка");
  EXPECT_EQ(target.Bounds.Left, -1);
  EXPECT_EQ(target.Bounds.Bottom, 4);
  EXPECT_EQ(target.Pattern, source.Pattern);

  // An empty record keeps every field but the one that resets when missing.
  TObjMaker empty(TObjMaker::CreateNew);
  // Differs from both the stored colour and the initial zero, so the check shows that the field
  // was left alone and not loaded or reset.
  target.Color = 5;
  TComponentSaver(&empty).LoadFields(target, target.Fields());
  EXPECT_EQ(target.Color, 5);
  EXPECT_EQ(target.Style, 1);
  EXPECT_FALSE(target.Client);
}

TEST(FieldSaverTest, StoredValuesOfTheWrongShapeOrRange) {
  struct TCase {
    const char* Name;
    PCell Cell;
    const char* Message;  // nil: loads
  };
  const std::uint8_t twoBytes[2] = {1, 2};
  // One byte, the right size for Style, but above its upper limit of 4. A wrong size raises an
  // error, whereas a wrong number is quietly replaced by the default.
  const std::uint8_t outOfRange = 9;
  const TCase cases[] = {
      {"Color", StringToCell("1"), "Ячейка не является целым числом"},
      {"Caption", IntegerToCell(1), "Ячейка не является строкой"},
      {"Style", BytesToCell(twoBytes, 2), "Несовпадение размера данных"},
      {"Style", BytesToCell(&outOfRange, 1), nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker maker(TObjMaker::CreateNew);
    StoreKeyedValue(maker, c.Name, c.Cell);
    TSaverFieldBox box;
    // Neither the default 2 nor the stored 9, yet inside the range. It must survive a refused cell
    // and must change to 2 when the stored number is out of range.
    box.Style = 0;
    if (c.Message) {
      EXPECT_THROW_MSG(TComponentSaver(&maker).LoadFields(box, box.Fields()), Exception,
                       c.Message);
      EXPECT_EQ(box.Style, 0);
      continue;
    }
    TComponentSaver(&maker).LoadFields(box, box.Fields());
    EXPECT_EQ(box.Style, 2);  // outside the range: the default
  }

  TSaverValueBox holder;
  // Gives the field an object, so that there is something to save when the saver refuses its form.
  holder.Value = std::make_unique<TSaverValueBox>();
  TObjMaker maker(TObjMaker::CreateNew);
  EXPECT_THROW_MSG(TComponentSaver(&maker).SaveFields(holder, holder.Fields()), Exception,
                   "Неподдерживаемый тип свойства");
}

}  // namespace
}  // namespace kr
