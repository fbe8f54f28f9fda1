// Object search: patterns, prefixes and exact matches by scanning, first keys not below the
// value by seeking, and the filter callback.
#include "datasources/server/object_search.h"

#include <gtest/gtest.h>

#include <map>

#include "data/values/atom_paths.h"
#include "data/values/list_values.h"
#include "srv_list_fixture.h"

namespace kr::test {
namespace {

class ObjectSearchTest : public DsTest {
 protected:
  // Goods n (ido 1000 + n) named Names[n]; the keyed list holds them by name, the plain one in
  // the order given.
  void Fill(std::vector<std::string> names) {
    Names = std::move(names);
    Keyed = std::make_unique<TInnerListVal>();
    Plain = std::make_unique<TInnerListVal>();
    Keyed->Type = Plain->Type = Model.Decl().TypeByIDT(Model.Goods);
    Keyed->KeyType = Model.Decl().TypeByIDT(10);
    for (std::size_t n = 0; n < Names.size(); ++n) {
      auto address = TAtomDataAddr::CreateID(TTestListSrvDS::Ido(static_cast<int>(n)));
      Keyed->Insert(TAtomString::CreateStr(Names[n]).get(), address.get());
    }
    // An unkeyed list puts each new element first.
    for (std::size_t n = Names.size(); n-- > 0;)
      Plain->Insert(nullptr, TAtomDataAddr::CreateID(TTestListSrvDS::Ido(static_cast<int>(n))).get());
    for (std::size_t n = 0; n < Names.size(); ++n) {
      Plain->SetPosition(static_cast<int>(n));
      ASSERT_EQ(TTestListSrvDS::Ido(static_cast<int>(n)),
                TOMDObjAddr::Create(TAtomValue::Copy(Plain->CurrentValue()))->ObjectID());
    }
  }
  // The number of the goods found, -1 for none.
  int Find(bool keyed, const TAtomValue& value, bool exact = false,
           std::function<bool(const TOMDObjAddr&)> filter = nullptr) {
    TObjectSearch search;
    search.List = keyed ? Keyed.get() : Plain.get();
    search.Keyed = keyed;
    search.Value = &value;
    search.ExactWanted = exact;
    search.Filter = std::move(filter);
    search.ReadValue = [this](const TOMDObjAddr& object) -> std::unique_ptr<TAtomValue> {
      ++Loads;
      return TAtomString::CreateStr(Names[static_cast<std::size_t>(TTestListSrvDS::NumberOf(object))]);
    };
    std::unique_ptr<TOMDObjAddr> found = SearchObject(search);
    ExactFound = search.ExactFound;
    return found ? TTestListSrvDS::NumberOf(*found) : -1;
  }
  static std::unique_ptr<TAtomValue> Str(const char* text) { return TAtomString::CreateStr(text); }

  std::vector<std::string> Names;
  std::unique_ptr<TListVal> Keyed, Plain;
  bool ExactFound = false;
  int Loads = 0;
};

TEST_F(ObjectSearchTest, ScansMatchPatternsAndPrefixesIgnoringCase) {
  Fill({"Петров", "axbc", "a.bc", "IVAN", "Иванова", "Иванов", "Ivanov"});
  struct Case {
    const char* value;
    bool exact;
    int expected;
    bool exactFound;
  };
  const Case cases[] = {
      {"iv*", false, 3, false},
      {"Ив*в", false, 4, false},
      {"иванов", false, 4, false},  // a prefix, whatever the case of Russian letters
      {"a.b*", false, 2, false},    // the dot is no wildcard
      {"Ivan", false, 3, false},
      {"иванов", true, 5, true},
      {"Сидоров", false, -1, false},
      {"Ivano", true, -1, false},  // exact wanted, no equal text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.value));
    EXPECT_EQ(c.expected, Find(false, *Str(c.value), c.exact));
    EXPECT_EQ(c.exactFound, ExactFound);
  }
  EXPECT_TRUE(IsWildcardValue(Str("a*").get()));
  EXPECT_FALSE(IsWildcardValue(Str("a").get()));
  EXPECT_FALSE(IsWildcardValue(TAtomFloat::CreateNum(3).get()));
}

TEST_F(ObjectSearchTest, SeeksTheFirstKeyNotBelowTheValue) {
  Fill({"Бета", "Альфа", "Гамма", "Альфа-2", "Дельта"});
  struct Case {
    const char* value;
    bool exact;
    int expected;
    bool exactFound;
  };
  const Case cases[] = {
      {"Альфа", false, 1, false},
      {"Алф", false, 1, false},    // below the first key: the first object
      {"Альфа-1", false, 3, false},
      {"Вега", false, 2, false},
      {"Яблоко", false, -1, false},  // above every key
      {"Гамма", true, 2, true},
      {"Г", true, 2, false},  // no equal key: the element found stays the answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.value));
    Loads = 0;
    EXPECT_EQ(c.expected, Find(true, *Str(c.value), c.exact));
    EXPECT_EQ(c.exactFound, ExactFound);
    EXPECT_EQ(0, Loads) << "a seek reads keys, not objects";
  }
  // A pattern scans the keys.
  EXPECT_EQ(0, Find(true, *Str("б*")));
  // The callback passes over objects that do not count.
  EXPECT_EQ(3, Find(true, *Str("Альфа"), false, [](const TOMDObjAddr& object) {
              return TTestListSrvDS::NumberOf(object) != 1;
            }));
  EXPECT_EQ(-1, Find(false, *Str("Альфа"), true, [](const TOMDObjAddr&) { return false; }));
}

TEST_F(ObjectSearchTest, AnEmptyListFindsNothing) {
  Fill({});
  EXPECT_EQ(-1, Find(true, *Str("a")));
  EXPECT_EQ(-1, Find(false, *Str("a*")));
}

}  // namespace
}  // namespace kr::test
