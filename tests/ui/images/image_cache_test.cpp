// The generic cache under the image caches: records appended up to the soft limit, then the
// oldest unreferenced record by insertion reused, appended again up to the hard limit, then the
// overflow error; counts, bad ids and double releases; and the keys of both image caches.
#include "ui/images/image_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr const char* kOverflow = "Не удалось разместить данные / Переполнение КЭШ объектов";

TSourceRec* StoreSource(const std::string& name, std::int32_t store = 2) {
  auto* record = new TSourceRec;
  record->Source.Source.StoreIndex = store;
  record->Source.Source.Name = name;
  return record;
}

TImageSource StoreKey(const std::string& name, std::int32_t store = 2) {
  TImageSource key;
  key.Source.StoreIndex = store;
  key.Source.Name = name;
  return key;
}

// Fills the cache with referenced records named "0", "1", ... up to the count.
void FillReferenced(TImageSourceCache& cache, int count) {
  for (int i = cache.Count(); i < count; ++i) cache.Add(StoreSource(std::to_string(i)));
}

std::string NameAt(TImageSourceCache& cache, std::int32_t id) {
  return static_cast<TSourceRec*>(cache.GetItem(id, false))->Source.Source.Name;
}

TEST(ImageCacheLimits, AppendsPastTheSoftLimitWhileEveryRecordIsReferenced) {
  TImageSourceCache cache;
  FillReferenced(cache, 1000);
  EXPECT_EQ(cache.Count(), 1000);
  EXPECT_EQ(cache.Add(StoreSource("new")), 1001);
  EXPECT_EQ(cache.Count(), 1001);
  EXPECT_EQ(cache.UsedCount(), 1001);
  EXPECT_EQ(cache.LockCount(), 1001);
}

TEST(ImageCacheLimits, EvictsTheEarliestAddedUnreferencedRecordHoweverOftenItWasFound) {
  TImageSourceCache cache;
  FillReferenced(cache, 1001);
  // Record 3 was added before record 5; finding it again and again does not make it younger.
  for (std::int32_t id : {5, 3}) cache.Release(id);
  for (int i = 0; i < 4; ++i) {
    const TImageSource key = StoreKey("2");
    std::int32_t found = cache.FindAndLock(&key);
    ASSERT_EQ(found, 3);
    cache.Release(found);
  }
  EXPECT_EQ(cache.Add(StoreSource("a")), 3);
  EXPECT_EQ(NameAt(cache, 3), "a");
  const TImageSource gone = StoreKey("2");
  EXPECT_EQ(cache.FindAndLock(&gone), 0) << "the evicted picture is freed";

  // The reused record is now the newest: with 3, 5 and 7 unreferenced, 5 and 7 go before it.
  for (std::int32_t id : {3, 7}) cache.Release(id);
  EXPECT_EQ(cache.Add(StoreSource("b")), 5);
  EXPECT_EQ(cache.Add(StoreSource("c")), 7);
  EXPECT_EQ(cache.Add(StoreSource("d")), 3);
  EXPECT_EQ(cache.Count(), 1001);
  // Nothing unreferenced is left: the next one is appended.
  EXPECT_EQ(cache.Add(StoreSource("e")), 1002);
}

TEST(ImageCacheLimits, RefusesAtTheHardLimitAndLeavesTheObjectToTheCaller) {
  TModifyCache cache;
  for (int i = 0; i < 10000; ++i) {
    auto* record = new TModifyRec;
    record->FrameIndex = i;
    cache.Add(record);
  }
  auto refused = std::make_unique<TModifyRec>();
  EXPECT_THROW_MSG(cache.Add(refused.get()), EKRException, kOverflow);
  EXPECT_EQ(cache.Count(), 10000);
  // Once one record is unreferenced, it is reused.
  std::int32_t id = 9000;
  cache.Release(id);
  EXPECT_EQ(cache.Add(refused.release()), 9000);
}

// A cache of plain objects that counts what it frees.
class TCountedItem : public TObject {
 public:
  explicit TCountedItem(int key, int* freed) : Key(key), Freed(freed) {}
  ~TCountedItem() override { ++*Freed; }
  int Key;
  int* Freed;
};

class TCountedCache : public TCustomCache {
 public:
  TCountedCache(std::int32_t soft, std::int32_t hard) : TCustomCache(soft, hard) {}
  ~TCountedCache() override { ClearAll(); }

 protected:
  void FreeItem(TObject* object) override { delete object; }
  bool ItemMatches(TObject* object, const void* key) override {
    return static_cast<TCountedItem*>(object)->Key == *static_cast<const int*>(key);
  }
  std::int64_t ItemSize(TObject* object) override {
    return static_cast<TCountedItem*>(object)->Key;
  }
};

TEST(ImageCacheCounts, ReleaseErrorsAndBadIds) {
  int freed = 0;
  TCountedCache cache(4, 8);
  std::int32_t first = cache.Add(new TCountedItem(10, &freed));
  std::int32_t second = cache.Add(new TCountedItem(20, &freed));
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);

  struct TCase {
    std::function<void(TCountedCache&)> Call;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {[](TCountedCache& c) { std::int32_t id = 0; c.Release(id); }, "Некорректный ID=0"},
      {[](TCountedCache& c) { std::int32_t id = 3; c.Release(id); }, "Некорректный ID=3"},
      {[](TCountedCache& c) { std::int32_t id = -1; c.Release(id); }, "Некорректный ID=-1"},
      {[](TCountedCache& c) { c.GetItem(0, false); }, "Некорректный ID=0"},
      {[](TCountedCache& c) { c.IsShared(7); }, "Некорректный ID=7"},
  };
  for (const TCase& c : cases) EXPECT_THROW_MSG(c.Call(cache), EKRException, c.Message);

  // The release clears the caller's variable, so a second release of it names id 0.
  std::int32_t id = first;
  cache.Release(id);
  EXPECT_EQ(id, 0);
  EXPECT_THROW_MSG(cache.Release(id), EKRException, "Некорректный ID=0");
  // A copy of the id kept elsewhere finds the count already at 0.
  std::int32_t copy = first;
  EXPECT_THROW_MSG(cache.Release(copy), EKRException, "Счетчик объекта уже равен 0");
  EXPECT_EQ(copy, first);

  // An unreferenced record keeps its object until it is evicted.
  const int key = 10;
  EXPECT_EQ(cache.FindAndLock(&key), first);
  EXPECT_TRUE(cache.IsShared(second) == false);
  cache.GetItem(second, true);
  EXPECT_TRUE(cache.IsShared(second));
  EXPECT_EQ(cache.UsedCount(), 2);
  EXPECT_EQ(cache.LockCount(), 3);
  EXPECT_EQ(cache.TotalSize(), 30);
  EXPECT_EQ(cache.RecordAt(1).Count, 2);
  EXPECT_THROW(cache.RecordAt(2), plat::Exception);
  EXPECT_EQ(freed, 0);
}

TEST(ImageCacheCounts, FreeingTheCacheFreesEveryObjectWhateverItsCount) {
  int freed = 0;
  {
    TCountedCache cache(2, 4);
    cache.Add(new TCountedItem(1, &freed));
    std::int32_t id = cache.Add(new TCountedItem(2, &freed));
    cache.Release(id);
    cache.Add(new TCountedItem(3, &freed));  // over the soft limit: record 2 is reused
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 3);
}

TEST(ImageCacheKeys, SameImageSourceComparesDigestsOfEmbeddedPicturesElseIndexAndName) {
  auto source = [](bool embedded, std::int32_t store, const char* name, std::uint8_t digest) {
    TImageSource s;
    s.Source.Embedded = embedded;
    s.Source.StoreIndex = store;
    s.Source.Name = name;
    s.Digest.fill(digest);
    return s;
  };
  struct TCase {
    TImageSource Cached, Key;
    bool Same;
  };
  const std::vector<TCase> cases = {
      {source(false, 2, "a\\b", 0), source(false, 2, "a\\b", 0), true},
      {source(false, 2, "a\\b", 0), source(false, 2, "A\\b", 0), false},  // letter case counts
      {source(false, 2, "help", 0), source(false, 1, "help", 0), false},
      {source(true, 0, "", 7), source(true, 0, "", 7), true},
      {source(true, 2, "x", 7), source(true, 0, "", 7), true},  // only the digest counts
      {source(true, 0, "", 7), source(true, 0, "", 8), false},
      // A picture handed in never answers a store address with the same index and name.
      {source(false, 0, "", 0), source(true, 0, "", 7), false},
      {source(true, 0, "", 0), source(false, 0, "", 0), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(SameImageSource(cases[i].Cached, cases[i].Key), cases[i].Same) << "case " << i;
  }
}

TEST(ImageCacheKeys, ResizedBitmapsAnswerTheirSourceFrameAndSize) {
  TModifyCache cache;
  auto record = [](const char* name, std::int32_t frame, std::int32_t width) {
    auto r = std::make_unique<TModifyRec>();
    r->Source = StoreKey(name);
    r->FrameIndex = frame;
    r->Modifications.Value[5] = width;
    r->Modifications.Argument[5] = 16;
    return r;
  };
  const std::int32_t id = cache.Add(record("a", 0, 16).release());
  EXPECT_EQ(cache.FindAndLock(record("a", 0, 16).get()), id);
  EXPECT_EQ(cache.FindAndLock(record("a", 1, 16).get()), 0);
  EXPECT_EQ(cache.FindAndLock(record("a", 0, 17).get()), 0);
  EXPECT_EQ(cache.FindAndLock(record("b", 0, 16).get()), 0);
  EXPECT_EQ(cache.TotalSize(), static_cast<std::int64_t>(sizeof(TModifyRec)));
}

}  // namespace
}  // namespace kr
