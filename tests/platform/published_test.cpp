/*
 * Checks the tables of published properties that KR_PUBLISHED builds for a class, using two test
 * classes where TDerived extends the table of TBase. A caller asks an object for its table, finds
 * an entry by name and reads or writes the object through that entry, which leads to a field or to
 * a getter and setter. Values outside the type and access of the wrong kind raise, and a refused
 * value leaves the object as it was. A last test turns sets into text and back.
 */
#include "platform/published.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/exception.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

enum class TAlign { alNone, alTop, alBottom };
// A name's position is its ordinal, so the list must follow the order of TAlign; three names make
// 0 to 2 the valid range.
const TEnumType kAlignType("TAlign", {"alNone", "alTop", "alBottom"});
// As a set, position n is bit n: fsBold is 1, fsItalic 2, fsUnderline 4.
const TEnumType kStyleType("TFontStyle", {"fsBold", "fsItalic", "fsUnderline"});

// A set kept in a class of its own, as the drawing layer keeps font styles.
class TStyles {
 public:
  std::uint8_t Bits = 0;
};

}  // namespace

// The unnamed namespace is closed around this because a template can be specialised only in a
// namespace that encloses it. SetProp on a TStyles field needs these conversions, so they come
// before TDerived.
template <>
struct TSetBits<TStyles> {
  static std::uint64_t ToBits(const TStyles& styles) { return styles.Bits; }
  static TStyles FromBits(std::uint64_t bits) { return TStyles{static_cast<std::uint8_t>(bits)}; }
};

namespace {

class TThing : public TObject {};
class TOtherThing : public TObject {};

// A class reference as the class-list layer declares it.
struct TFakeClassInfo {};
class TReferencedThing : public TObject {
 public:
  // The function-local static gives one address for the whole run, and the test compares that
  // address.
  static const TFakeClassInfo& ClassInfo() {
    static const TFakeClassInfo info;
    return info;
  }
};

class TBase : public TPersistent {
 public:
  // The three entries differ in access: Width reads the field but writes through SetWidth, Visible
  // uses the field both ways, and Caption goes through methods both ways.
  KR_PUBLISHED(TBase, TPersistent,
               IntegerProp<&TBase::FWidth, &TBase::SetWidth>("Width", 100),
               BooleanProp<&TBase::FVisible, &TBase::FVisible>("Visible", true),
               StringProp<&TBase::Caption, &TBase::SetCaption>("Caption"))

  std::int32_t FWidth = 100;
  bool FVisible = true;
  std::string FCaption;
  int WidthSets = 0;

  void SetWidth(std::int32_t value) {
    FWidth = value;
    ++WidthSets;
  }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value) { FCaption = value; }
};

class TDerived : public TBase {
 public:
  // Styles keeps its set in a plain integer and ClassStyles in a class. The second Width entry
  // changes the default in the table from 100 to 200 but not the field, which still starts at 100.
  KR_PUBLISHED(TDerived, TBase,
               EnumProp<&TDerived::FAlign, &TDerived::FAlign>("Align", kAlignType, TAlign::alNone),
               SetProp<&TDerived::FStyles, &TDerived::FStyles>("Styles", kStyleType),
               Int64Prop<&TDerived::FBig, &TDerived::FBig>("Big"),
               FloatProp<&TDerived::FRatio, &TDerived::FRatio>("Ratio"),
               ObjectProp<&TDerived::FThing, &TDerived::FThing>("Thing"),
               ObjectProp<&TDerived::FRef, &TDerived::FRef>("Ref"),
               SetProp<&TDerived::FClassStyles, &TDerived::FClassStyles>("ClassStyles",
                                                                          kStyleType),
               // Declared again with another default.
               IntegerProp<&TDerived::FWidth, &TDerived::SetWidth>("Width", 200))

  TAlign FAlign = TAlign::alNone;
  std::uint32_t FStyles = 0;
  std::int64_t FBig = 0;
  double FRatio = 0;
  TThing* FThing = nullptr;
  TReferencedThing* FRef = nullptr;
  TStyles FClassStyles;
};

std::vector<std::string> Names(const TPublishedClass& type) {
  std::vector<std::string> names;
  for (const TPropInfo& prop : type.Props()) names.push_back(prop.Name);
  return names;
}

TEST(PublishedTest, TablesInheritInDeclarationOrder) {
  EXPECT_EQ(Names(TPersistent::PublishedInfo()), std::vector<std::string>{});
  EXPECT_EQ(Names(TBase::PublishedInfo()),
            (std::vector<std::string>{"Width", "Visible", "Caption"}));
  EXPECT_EQ(Names(TDerived::PublishedInfo()),
            (std::vector<std::string>{"Width", "Visible", "Caption", "Align", "Styles", "Big",
                                      "Ratio", "Thing", "Ref", "ClassStyles"}));
  // Comparing addresses relies on PublishedInfo returning one lasting table per class.
  EXPECT_EQ(TDerived::PublishedInfo().Parent(), &TBase::PublishedInfo());
  EXPECT_EQ(TDerived::PublishedInfo().ClassName(), "TDerived");

  // The redeclared property keeps its place and takes the new default; the parent keeps its own.
  EXPECT_EQ(TDerived::PublishedInfo().Find("Width")->Default, 200);
  EXPECT_EQ(TBase::PublishedInfo().Find("Width")->Default, 100);

  // The object's actual class gives the table.
  TDerived derived;
  const TPersistent& asBase = derived;
  EXPECT_EQ(&asBase.PublishedType(), &TDerived::PublishedInfo());
}

TEST(PublishedTest, FindIgnoresAsciiCaseOnly) {
  const TPublishedClass& type = TDerived::PublishedInfo();
  ASSERT_NE(type.Find("caption"), nullptr);
  EXPECT_EQ(type.Find("caption")->Name, "Caption");
  // The whole name has to match; a prefix or an empty text finds nothing.
  EXPECT_EQ(type.Find("Captio"), nullptr);
  EXPECT_EQ(type.Find(""), nullptr);
}

TEST(PublishedTest, KindsDefaultsAndReferences) {
  const TPublishedClass& type = TDerived::PublishedInfo();
  struct TCase {
    const char* Name;
    TPropKind Kind;
    std::int64_t Default;
  };
  // A Boolean counts as an enumeration with its own type, so a default of true is stored as 1.
  // Where a property has no default, kNoDefault stands in its place.
  const TCase cases[] = {
      {"Width", TPropKind::Integer, 200},    {"Visible", TPropKind::Enumeration, 1},
      {"Caption", TPropKind::String, kNoDefault}, {"Align", TPropKind::Enumeration, 0},
      {"Styles", TPropKind::Set, kNoDefault}, {"Big", TPropKind::Int64, kNoDefault},
      {"Ratio", TPropKind::Float, kNoDefault}, {"Thing", TPropKind::Class, kNoDefault},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPropInfo* prop = type.Find(c.Name);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Kind, c.Kind);
    EXPECT_EQ(prop->Default, c.Default);
  }
  // The marker is the lowest 32-bit integer, -2147483648, so a real default of that value could
  // not be told from none.
  EXPECT_EQ(kNoDefault, static_cast<std::int32_t>(0x80000000u));
  EXPECT_EQ(type.Find("Visible")->EnumType, &BooleanType());
  EXPECT_EQ(type.Find("Align")->EnumType, &kAlignType);
  EXPECT_EQ(type.Find("Thing")->ClassReference, nullptr);
  EXPECT_EQ(type.Find("Ref")->ClassReference, &TReferencedThing::ClassInfo());
  ASSERT_NE(type.Find("Ref")->ClassReferenceType, nullptr);
  EXPECT_EQ(*type.Find("Ref")->ClassReferenceType, typeid(TFakeClassInfo));
  EXPECT_EQ(type.Find("Thing")->ClassReferenceType, nullptr);
}

TEST(PublishedTest, GetAndSetThroughFieldsAndMethods) {
  TDerived object;
  const TPublishedClass& type = object.PublishedType();

  type.Find("Width")->SetOrd(object, 640);
  EXPECT_EQ(object.FWidth, 640);
  EXPECT_EQ(object.WidthSets, 1);  // the setter method ran
  EXPECT_EQ(type.Find("Width")->GetOrd(object), 640);

  type.Find("Visible")->SetOrd(object, 0);
  EXPECT_FALSE(object.FVisible);
  type.Find("Caption")->SetStr(object, "Заголовок");
  EXPECT_TEXT_EQ(type.Find("Caption")->GetStr(object), "Заголовок");
  type.Find("Align")->SetOrd(object, 2);
  EXPECT_EQ(object.FAlign, TAlign::alBottom);
  // 5 is 1 + 4, fsBold and fsUnderline.
  type.Find("Styles")->SetOrd(object, 5);
  EXPECT_EQ(object.FStyles, 5u);
  // Needs more than 32 bits, so a cut to 32 would leave 0. The left operand is 64-bit because
  // shifting an int that far is undefined.
  type.Find("Big")->SetOrd(object, std::int64_t{1} << 40);
  EXPECT_EQ(object.FBig, std::int64_t{1} << 40);
  type.Find("Ratio")->SetFloat(object, 0.5L);
  EXPECT_EQ(object.FRatio, 0.5);

  // 6 is 2 + 4, fsItalic and fsUnderline, and passes through the TSetBits specialisation in both
  // directions.
  type.Find("ClassStyles")->SetOrd(object, 6);
  EXPECT_EQ(object.FClassStyles.Bits, 6);
  EXPECT_EQ(type.Find("ClassStyles")->GetOrd(object), 6);

  TThing thing;
  type.Find("Thing")->SetObject(object, &thing);
  EXPECT_EQ(object.FThing, &thing);
  EXPECT_EQ(type.Find("Thing")->GetObject(object), &thing);
  type.Find("Thing")->SetObject(object, nullptr);
  EXPECT_EQ(object.FThing, nullptr);
}

TEST(PublishedTest, RefusesValuesOutsideTheProperty) {
  TDerived object;
  const TPublishedClass& type = object.PublishedType();
  TOtherThing other;
  EXPECT_THROW_MSG(type.Find("Thing")->SetObject(object, &other), Exception,
                   "Invalid class typecast");
  EXPECT_EQ(object.FThing, nullptr);

  EXPECT_THROW_MSG(type.Find("Align")->SetOrd(object, 3), EConvertError,
                   "Out of range value 3 for TAlign");
  EXPECT_THROW(type.Find("Align")->SetOrd(object, -1), EConvertError);
  EXPECT_THROW(type.Find("Visible")->SetOrd(object, 2), EConvertError);
  // 8 is bit 3, and the three styles use bits 0 to 2.
  EXPECT_THROW(type.Find("Styles")->SetOrd(object, 8), EConvertError);
  // Cut to 32 bits this would be 0 and look valid, so the range has to be checked on the 64-bit
  // value.
  EXPECT_THROW(type.Find("Width")->SetOrd(object, std::int64_t{1} << 32), EConvertError);
  EXPECT_EQ(object.FAlign, TAlign::alNone);
  EXPECT_TRUE(object.FVisible);
  // Neither the refused write nor the table's default of 200 reached the field; 100 is its
  // initializer.
  EXPECT_EQ(object.FWidth, 100);

  // Access of another kind.
  EXPECT_THROW(type.Find("Caption")->GetOrd(object), EConvertError);
  EXPECT_THROW(type.Find("Width")->SetStr(object, "1"), EConvertError);
  EXPECT_THROW(type.Find("Ratio")->GetObject(object), EConvertError);
}

TEST(PublishedTest, SetText) {
  struct TCase {
    std::uint64_t Members;
    const char* Text;
  };
  const TCase cases[] = {
      {0, ""}, {1, "fsBold"}, {5, "fsBold,fsUnderline"}, {7, "fsBold,fsItalic,fsUnderline"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SetToString(kStyleType, c.Members), c.Text);
    EXPECT_EQ(StringToSet(kStyleType, c.Text), c.Members);
  }
  // Brackets, a space after the comma and another order are accepted: 2 + 1 = 3.
  EXPECT_EQ(StringToSet(kStyleType, "[fsItalic, fsBold]"), 3u);
  EXPECT_EQ(StringToSet(kStyleType, "[]"), 0u);
  EXPECT_THROW_MSG(StringToSet(kStyleType, "fsBold,fsStrike"), EConvertError,
                   "Invalid property element: fsStrike");
  // Names of set members match by exact case, unlike the property names that Find looks up.
  EXPECT_THROW_MSG(StringToSet(kStyleType, "fsbold"), EConvertError,
                   "Invalid property element: fsbold");
  // The trailing comma leaves an empty element, which is refused like an unknown name.
  EXPECT_THROW(StringToSet(kStyleType, "fsBold,"), EConvertError);
}

}  // namespace
}  // namespace kr::plat
