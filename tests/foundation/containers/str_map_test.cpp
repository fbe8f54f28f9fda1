/*
 * Checks an ordered map from string keys to pointers, and the binary finder that locates keys in
 * such a list. The tests change a map by key, then look at it by position through Keys, so both
 * lookup and order are covered. With omNone the values are plain numbers cast to pointers; with
 * omObject they are heap objects the map must release. Releases are counted through an int owned
 * by the test, so each expectation on it pins the moment when a value dies.
 */
#include "foundation/containers/str_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/collation.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The destructor writes through the reference, so the counter must outlive the object. The tests
// declare it before the map, and reverse destruction order then keeps it valid while the map
// releases its values.
class TrackedValue : public TObject {
 public:
  explicit TrackedValue(int& freed) : freed_(freed) {}
  ~TrackedValue() override { ++freed_; }

 private:
  int& freed_;
};

std::vector<std::string> Keys(const TStrMap& map) {
  std::vector<std::string> keys;
  for (int i = 0; i < map.Count(); ++i) keys.push_back(map.GetEntry(i)->Key);
  return keys;
}

std::string Joined(const std::vector<std::string>& keys) {
  std::string s;
  for (const auto& k : keys) s += (s.empty() ? "" : " ") + k;
  return s;
}

// These pointers are only compared, never dereferenced. They fit omNone maps alone: an omObject
// map would try to delete them.
void* PtrOf(std::intptr_t n) {
  return reinterpret_cast<void*>(n);
}

TEST(StrMap, KeepsKeysInOrderAndRefusesDuplicates) {
  TStrMap map(omNone);
  map.Add("b", PtrOf(2));
  map.Add("a", PtrOf(1));
  map.Add("c", PtrOf(3));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Keys(map));
  // A refused Add must leave the entry as it was: "b" still holds 2, not 9, and the count stays 3.
  EXPECT_THROW_MSG(map.Add("b", PtrOf(9)), EKRException, "В словаре уже имеется запись с таким именем 'b'");
  EXPECT_EQ(PtrOf(2), map.GetObject("b"));
  EXPECT_EQ(nullptr, map.GetObject("B"));
  EXPECT_EQ(nullptr, map.FindEntry("B"));
  EXPECT_EQ(PtrOf(3), map.FindEntry("c")->Value);
  EXPECT_EQ(3, map.Count());
}

TEST(StrMap, RussianKeysFollowTheSystemCollation) {
  TStrMap map(omNone);
  for (const char* key : {"жук", "ёж", "еда", "Ёлка", "яма", "ель", "Еда", "ж", "ё", "е", "Я", "я"}) {
    map.Add(key, nullptr);
  }
  const std::vector<std::string> keys = Keys(map);
  // ё sorts between е and ж; letter case counts only where nothing else differs.
  EXPECT_TEXT_EQ("е ё еда Еда ёж Ёлка ель ж жук я Я яма", Joined(keys));
  // is_sorted fails when a later key compares below an earlier one, so this ties the literal order
  // above to the platform's own comparison.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return plat::AnsiCompareStr(a, b) < 0;
  }));
  for (const auto& key : keys) EXPECT_NE(nullptr, map.FindEntry(key)) << test::Utf8(key);
}

TEST(StrMap, TextsTheCollatorFindsEqualAreStillDifferentKeys) {
  // The soft hyphen (0xAD) is ignored by the collator; byte order breaks the tie.
  TStrMap map(omNone);
  map.Add("аб", PtrOf(1));
  map.Add("а\xAD" "б", PtrOf(2));
  EXPECT_EQ(2, map.Count());
  EXPECT_EQ(PtrOf(1), map.GetObject("аб"));
  EXPECT_EQ(PtrOf(2), map.GetObject("а\xAD" "б"));
  // Only a key with exactly the same bytes is a duplicate, even where the collator sees no
  // difference.
  EXPECT_THROW(map.Add("а\xAD" "б", PtrOf(3)), EKRException);
}

TEST(StrMap, ManyKeysStayOrderedAndFound) {
  // The fixed seed yields the same keys on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string letters = "aAbBzZ09 -_абвгдеёжзийЁЖЯя";
  std::vector<std::string> added;
  TStrMap map(omNone);
  for (int i = 0; i < 400; ++i) {
    std::string key;
    // Lengths run from 0 to 4. Such short keys repeat now and then, and a repeat is skipped below
    // because Add would throw on it.
    const int length = static_cast<int>(random() % 5);
    for (int j = 0; j < length; ++j) key += letters[random() % letters.size()];
    if (std::find(added.begin(), added.end(), key) != added.end()) continue;
    // The value is the key's place in `added` plus one, so the first key gets 1 and no value is
    // null. The last loop recomputes it to prove that each key kept its own value.
    map.Add(key, PtrOf(static_cast<std::intptr_t>(added.size()) + 1));
    added.push_back(key);
  }
  ASSERT_EQ(static_cast<int>(added.size()), map.Count());
  for (int i = 1; i < map.Count(); ++i) {
    // Strictly less: two neighbours that compared equal would leave their order undefined.
    EXPECT_LT(plat::AnsiCompareStr(map.GetEntry(i - 1)->Key, map.GetEntry(i)->Key), 0);
  }
  for (size_t i = 0; i < added.size(); ++i) {
    EXPECT_EQ(PtrOf(static_cast<std::intptr_t>(i) + 1), map.GetObject(added[i]));
  }
}

TEST(StrMap, DeleteReleasesTheValue) {
  int freed = 0;
  TStrMap map(omObject);
  map.Add("один", new TrackedValue(freed));
  map.Add("два", new TrackedValue(freed));
  // A missing key raises before anything is released, so both entries survive.
  EXPECT_THROW_MSG(map.Delete("три"), EKRException, "Запись в словаре не найдена 'три'");
  EXPECT_EQ(2, map.Count());
  map.Delete("один");
  EXPECT_EQ(1, freed);
  EXPECT_EQ((std::vector<std::string>{"два"}), Keys(map));
}

TEST(StrMap, SetObject) {
  int freed = 0;
  TStrMap map(omObject);
  auto* a = new TrackedValue(freed);
  map.SetObject("k", a);  // missing: added
  EXPECT_EQ(a, map.GetObject("k"));
  // Releasing the old value before noticing that it is the new one would leave the map with a
  // dangling pointer.
  map.SetObject("k", a);  // the value it already holds: kept alive
  EXPECT_EQ(0, freed);
  EXPECT_EQ(a, map.GetObject("k"));
  map.SetObject("k", new TrackedValue(freed));  // replaced: the old one released
  EXPECT_EQ(1, freed);
  map.SetObject("k", nullptr);  // nil keeps the key
  EXPECT_EQ(2, freed);
  EXPECT_EQ(1, map.Count());
  EXPECT_NE(nullptr, map.FindEntry("k"));
  // GetObject gives null both for a missing key and for a key with a null value; FindEntry tells
  // the two apart.
  EXPECT_EQ(nullptr, map.GetObject("k"));
  map.SetObject("k", new TrackedValue(freed));
  map.Clear();
  EXPECT_EQ(3, freed);
  EXPECT_EQ(0, map.Count());
}

TEST(StrMap, OnFreeValueComesFirstAndMayKeepTheValue) {
  int freed = 0;
  TrackedValue* kept = new TrackedValue(freed);
  std::vector<void*> seen;
  {
    TStrMap map(omObject);
    // The handler receives the value by reference. Setting it to null takes the object away from
    // the map, and the test then has to delete it.
    map.OnFreeValue = [&](void*& value) {
      seen.push_back(value);
      if (value == kept) value = nullptr;
    };
    map.Add("a", kept);
    map.Add("b", new TrackedValue(freed));
    map.Add("c", nullptr);
    map.Delete("a");
    EXPECT_EQ(0, freed);
  }
  EXPECT_EQ(1, freed);  // "b" went with the map
  // One call for "a" at Delete and two when the map dies: the null value of "c" is reported too.
  EXPECT_EQ(3u, seen.size());
  delete kept;
}

TEST(StrMap, ModeOfTheValuesAndBadPositions) {
  int freed = 0;
  {
    TStrMap map(omObject);
    map.Add("x", new TrackedValue(freed));
    // Positions run from 0 to Count() - 1, so with one entry both 1 and -1 are out of range.
    EXPECT_THROW(map.GetEntry(1), plat::EListError);
    EXPECT_THROW(map.GetEntry(-1), plat::EListError);
  }
  EXPECT_EQ(1, freed);
  // This object lives on the stack, so a map that deleted it would corrupt memory; omNone must
  // leave it alone.
  TrackedValue kept(freed);
  {
    TStrMap map(omNone);
    map.Add("x", &kept);
  }
  EXPECT_EQ(1, freed);
  EXPECT_THROW(TStrMap(7), EKRException);
}

TEST(StrMap, EmptyKeyIsAKeyLikeAnyOther) {
  TStrMap map(omNone);
  map.Add("", PtrOf(1));
  map.Add("a", PtrOf(2));
  EXPECT_EQ(PtrOf(1), map.GetObject(""));
  EXPECT_EQ("", map.GetEntry(0)->Key);
}

TEST(StrMapFind, FindsInsertionPlacesInAListOfEntries) {
  TStrMap map(omNone);
  for (const char* key : {"б", "г", "д"}) map.Add(key, nullptr);
  // The finder works on its own over the same kind of list.
  TObjList list(omObject);
  for (int i = 0; i < map.Count(); ++i) list.Add(new TStrMapRec(map.GetEntry(i)->Key, nullptr));
  TStrMapFind find(&list);
  int index = -1;
  find.FindMode = TCustomBinaryFind::bfFirstPlace;
  // "в" belongs between "б" at 0 and "г" at 1, so the index is 1. "я" follows every entry and gets
  // 3, the list's count, which is where an append would go.
  EXPECT_FALSE(find.FindKey("в", index));
  EXPECT_EQ(1, index);
  EXPECT_FALSE(find.FindKey("я", index));
  EXPECT_EQ(3, index);
  find.FindMode = TCustomBinaryFind::bfExact;
  EXPECT_TRUE(find.FindKey("д", index));
  EXPECT_EQ(2, index);
}

}  // namespace
}  // namespace kr
