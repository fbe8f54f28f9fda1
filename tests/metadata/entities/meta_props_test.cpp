// The property lists of types and attributes: their order (a settings file addresses them by
// number), their levels, and the guards of the level accessors.
#include "metadata/entities/meta_props.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/exception.h"
#include "platform/list.h"
#include "support/text_print.h"

namespace kr {
namespace {

// One expected property: n is its number counted from 1, and level0 and level1 are the levels for
// modes 0 and 1 in that order, the reverse of the order AddProp takes them.
struct TRowCase {
  int n;
  const char* name;
  const char* caption;
  std::uint8_t level0, level1;
};

// Reaches each property by number and again by name. Comparing the pointers proves that both ways
// lead to one object, and LevelOf must agree with GetLevel for both modes.
void ExpectRows(const TMeta& meta, std::initializer_list<TRowCase> rows) {
  for (const TRowCase& row : rows) {
    SCOPED_TRACE(row.name);
    const TMetaProp* prop = meta.PropAt(row.n);
    EXPECT_TEXT_EQ(row.name, prop->Name);
    EXPECT_TEXT_EQ(row.caption, prop->Caption);
    EXPECT_EQ(row.level0, prop->GetLevel(0));
    EXPECT_EQ(row.level1, prop->GetLevel(1));
    EXPECT_EQ(prop, meta.PropByName(row.name));
    EXPECT_EQ(row.level0, meta.LevelOf(row.name, 0));
    EXPECT_EQ(row.level1, meta.LevelOf(row.name, 1));
  }
}

// The set refuses a repeated name, so a duplicate fails with its text. Names that differ only in
// case count as different here.
void ExpectUniqueNames(const TMeta& meta) {
  std::set<std::string> names;
  for (int n = 1; n <= meta.PropCount(); ++n)
    EXPECT_TRUE(names.insert(meta.PropAt(n)->Name).second) << meta.PropAt(n)->Name;
}

// The sampled rows include the first and last number of each list. Inserting or removing a
// property in between shifts the later numbers and breaks a row as well as the count.
TEST(MetaPropsTest, TheListsHoldThePropertiesInTheirFixedOrder) {
  TPropMan manager;
  const TMeta& types = *manager.TypeProps;
  const TMeta& attrs = *manager.AttrProps;
  ASSERT_EQ(17, types.PropCount());
  ASSERT_EQ(29, attrs.PropCount());
  ExpectRows(types, {{1, "name", "имя", 2, 2},
                     {3, "Exactness", "точность", 1, 3},
                     {4, "Ancestors", "предки", 0, 0},
                     {13, "IOMask", "маска в/в", 1, 3},
                     {17, "PrimaryAttr", "Первичный атрибут", 2, 2}});
  ExpectRows(attrs, {{1, "Name", "имя", 1, 3},
                     {2, "Physic", "физика", 1, 1},
                     {17, "Sockets", "сокеты", 0, 0},
                     {20, "VTL_TABOO", "информирование ... запрещенные типы ", 1, 3},
                     {24, "IOMask", "маска ВВ", 1, 3},
                     {28, "isHidden", "признак скрытости", 1, 3},
                     {29, "GUID", "уникальный ID", 2, 2}});
  ExpectUniqueNames(types);
  ExpectUniqueNames(attrs);
  // Names compare exactly: the type's "name" is not the attribute's "Name".
  EXPECT_EQ(nullptr, types.PropByName("Name"));
  // An unknown name gives level 0 instead of an exception. A known property such as "Ancestors"
  // can also have level 0, so only PropByName tells the two apart.
  EXPECT_EQ(0, types.LevelOf("Name", 0));
  EXPECT_EQ(nullptr, attrs.PropByName("нет такого"));
}

TEST(MetaPropsTest, LevelsAreGivenInTheirOwnOrderAndGuarded) {
  TMeta meta;
  TMetaProp* prop = meta.AddProp("Icon", "икона", 3, 1);  // level of mode 1 first
  EXPECT_EQ(1, meta.PropCount());
  EXPECT_EQ(prop, meta.PropAt(1));
  EXPECT_EQ(1, prop->Level[0]);
  EXPECT_EQ(3, prop->Level[1]);
  // The constructor takes the levels in the same order as AddProp: 2 belongs to mode 1 and 0 to
  // mode 0.
  const TMetaProp made("Task", 2, 0, "задача");
  EXPECT_EQ(0, made.GetLevel(0));
  EXPECT_EQ(2, made.GetLevel(1));

  prop->SetLevel(1, 0);
  prop->SetLevel(0, 3);
  EXPECT_EQ(3, prop->GetLevel(0));
  EXPECT_EQ(0, prop->GetLevel(1));
  for (int mode : {-1, 2}) {
    EXPECT_THROW_MSG(prop->GetLevel(mode), plat::Exception, "CASE OUT OF RANGE: Mode");
    EXPECT_THROW_MSG(prop->SetLevel(mode, 1), plat::Exception, "CASE OUT OF RANGE: Mode");
  }
  EXPECT_THROW_MSG(prop->SetLevel(0, 4), plat::Exception, "неверный уровень свойства \"Icon\"");
  EXPECT_EQ(3, prop->GetLevel(0));  // a refused level changes nothing
  // With one property in the list only number 1 is valid, so 0 and 2 test both edges.
  for (int n : {0, 2}) {
    EXPECT_THROW_MSG(meta.PropAt(n), plat::EListError,
                     "List index out of bounds (" + std::to_string(n) + ")");
  }
}

}  // namespace
}  // namespace kr
