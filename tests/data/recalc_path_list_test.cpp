// Recalculation along a path in write blocks of ten targets, falling back to one target per block
// from the first failure on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

class RecalcPathListTest : public OmDataTest {
 protected:
  void MakeCatalogue(int count) {
    Goods = CreateGoods(count);
    Catalogue = CreateCatalogue(Goods);
  }
  bool RecalcAll() {
    return QRecalcPathList(*TAtomDataAddr::CreateID(Catalogue),
                           *BuildAttrPath({Model.list, Model.computed}, {}));
  }
  // The targets by position (1-based) in the order the computation met them.
  std::vector<int> ComputedPositions() const {
    std::vector<int> positions;
    for (TObjId id : Functionals.Computed)
      for (std::size_t i = 0; i < Goods.size(); ++i)
        if (Goods[i] == id) positions.push_back(static_cast<int>(i) + 1);
    return positions;
  }

 public:
  static std::vector<int> Range(int from, int to) {
    std::vector<int> positions;
    for (int i = from; i <= to; ++i) positions.push_back(i);
    return positions;
  }
  static std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

 protected:
  // Which targets hold their recalculated value.
  std::vector<int> StoredPositions() {
    std::vector<int> positions;
    for (std::size_t i = 0; i < Goods.size(); ++i)
      if (ReadNumber(Goods[i], Model.computed) == static_cast<long double>(Goods[i]))
        positions.push_back(static_cast<int>(i) + 1);
    return positions;
  }

  std::vector<TObjId> Goods;
  TObjId Catalogue = 0;
};

TEST_F(RecalcPathListTest, TwentyFiveTargetsAreCommittedInBlocksOfTenTenAndFive) {
  MakeCatalogue(25);
  Blocks->WriteSessions = Blocks->Commits = 0;
  EXPECT_TRUE(RecalcAll());
  EXPECT_EQ(3, Blocks->WriteSessions);
  EXPECT_EQ(3, Blocks->Commits);
  EXPECT_EQ(0, Blocks->Cancels);
  EXPECT_EQ(Range(1, 25), ComputedPositions());
  EXPECT_EQ(Range(1, 25), StoredPositions());
  EXPECT_TRUE(Lines("omQActions").empty());
}

struct TFailureCase {
  const char* Name;
  int Failing;  // the position of the target whose recalculation raises
  std::vector<int> Computed;
  int Commits;
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.Name; }

class RecalcFailureTest : public RecalcPathListTest,
                          public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(RecalcFailureTest, FallsBackToOneTargetPerBlockFromItsBatchOn) {
  const TFailureCase& c = GetParam();
  MakeCatalogue(25);
  Blocks->WriteSessions = Blocks->Commits = 0;
  Functionals.Failing = {Goods[static_cast<std::size_t>(c.Failing - 1)]};
  EXPECT_TRUE(RecalcAll());
  EXPECT_EQ(c.Computed, ComputedPositions());
  EXPECT_EQ(c.Commits, Blocks->Commits);
  // The failed batch and the failing target alone.
  EXPECT_EQ(2, Blocks->Cancels);
  std::vector<int> stored = Range(1, 25);
  stored.erase(stored.begin() + (c.Failing - 1));
  EXPECT_EQ(stored, StoredPositions());
  const std::vector<std::string> expectedLog = {
      "Внимание! При пересчете произошла ошибка.",
      "Изменен режим пересчета. Теперь по-одному объекту.",
      "Внимание! При пересчете произошла ошибка.",
  };
  EXPECT_EQ(expectedLog, Lines("omQActions"));
  EXPECT_EQ(nullptr, CurrentSessionContext());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecalcFailureTest,
    ::testing::Values(
        // 1..10 committed; 11, 12, 13 rolled back and done again one by one; 13 skipped.
        TFailureCase{"Target13", 13, RecalcFailureTest::Join({RecalcFailureTest::Range(1, 13),
                                                              RecalcFailureTest::Range(11, 25)}),
                     1 + 2 + 12},
        // A failure in the first batch redoes it from target 1.
        TFailureCase{"Target3", 3, RecalcFailureTest::Join({RecalcFailureTest::Range(1, 3),
                                                            RecalcFailureTest::Range(1, 25)}),
                     2 + 22},
        // The last target of a full batch.
        TFailureCase{"Target10", 10, RecalcFailureTest::Join({RecalcFailureTest::Range(1, 10),
                                                              RecalcFailureTest::Range(1, 25)}),
                     9 + 15},
        // The first target of a batch is done again at once.
        TFailureCase{"Target11", 11, RecalcFailureTest::Join({RecalcFailureTest::Range(1, 11),
                                                              RecalcFailureTest::Range(11, 25)}),
                     1 + 14}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return std::string(info.param.Name); });

TEST_F(RecalcPathListTest, AOneStepPathIsOneBlockAndAFailureAnswersFalse) {
  MakeCatalogue(2);
  Blocks->WriteSessions = Blocks->Commits = 0;
  std::unique_ptr<TAtomPath> path = BuildAttrPath({Model.computed}, {});
  EXPECT_TRUE(QRecalcPathList(*TAtomDataAddr::CreateID(Goods[0]), *path));
  EXPECT_EQ(1, Blocks->Commits);
  EXPECT_EQ(static_cast<long double>(Goods[0]), ReadNumber(Goods[0], Model.computed));

  Functionals.Failing = {Goods[1]};
  EXPECT_FALSE(QRecalcPathList(*TAtomDataAddr::CreateID(Goods[1]), *path));
  EXPECT_EQ(1, Blocks->Cancels);
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_EQ(0.0L, ReadNumber(Goods[1], Model.computed));
}

TEST_F(RecalcPathListTest, InsideAnOuterBlockTheBatchesJoinIt) {
  MakeCatalogue(12);
  Blocks->WriteSessions = Blocks->Commits = 0;
  TWriteBlock outer(*Blocks);
  EXPECT_TRUE(RecalcAll());
  EXPECT_EQ(0, Blocks->Commits);
  outer.End(true);
  EXPECT_EQ(1, Blocks->WriteSessions);
  EXPECT_EQ(1, Blocks->Commits);
  EXPECT_EQ(Range(1, 12), StoredPositions());
}

TEST_F(RecalcPathListTest, TargetsAreCollectedThroughReferencesAndAFailedLevelEndsAlone) {
  MakeCatalogue(3);
  const TObjId gone = CreateGoods(1)[0];
  {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(Goods[0]));
    ASSERT_TRUE(QSetRefValue(Model.next, 0, Goods[1]));
    ASSERT_TRUE(QMakeObjectCurrent(Goods[1]));
    ASSERT_TRUE(QSetRefValue(Model.next, 0, gone));
    ASSERT_TRUE(QMakeObjectCurrent(Goods[2]));
    ASSERT_TRUE(QSetRefValue(Model.next, 0, Goods[0]));
    block.End(true);
  }
  {
    // The referred object's records are released: the reference leads nowhere.
    Blocks->CommitEmpty = true;  // an engine-internal action is not recorded
    TWriteBlock block(*Blocks);
    TDisappearObj release;
    release.ObjID = gone;
    ASSERT_TRUE(CurrentSessionContext()->ExecuteAction(release));
    block.End(true);
  }
  TReadBlock block(*Blocks);
  std::vector<TRecalcElem> targets = CollectRecalcTargets(
      *TAtomDataAddr::CreateID(Catalogue), *BuildAttrPath({Model.list, Model.next, Model.computed}, {0, 0, 0}));
  ASSERT_EQ(2u, targets.size());
  EXPECT_EQ(Goods[1], targets[0].Addr->GetObjectID());
  EXPECT_EQ(Goods[0], targets[1].Addr->GetObjectID());
  EXPECT_EQ(Model.computed, targets[1].Attr);
  EXPECT_EQ(0u, targets[1].Element);
  // An empty path has no target.
  EXPECT_TRUE(CollectRecalcTargets(*TAtomDataAddr::CreateID(Catalogue), TAtomPath()).empty());
}

// The one action of a path recalculation (the engine's walk, as a server runs a list's
// recalculation in one block): every object of the list on the way is reached, in the list's
// order, also through a further reference after the list; an empty list reaches none.
TEST_F(RecalcPathListTest, OneActionReachesEveryObjectOfAListOnThePath) {
  struct TCase {
    const char* Name;
    int Goods;
    bool ThroughNext;  // list, then each good's "next" reference, then the computed attribute
    std::vector<int> Computed;
  };
  const TCase cases[] = {
      {"an empty list", 0, false, {}},
      {"the list's objects", 4, false, Range(1, 4)},
      {"the objects the list's objects refer to", 3, true, {2, 3, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Functionals.Computed.clear();
    MakeCatalogue(c.Goods);
    std::vector<std::int32_t> attrs{Model.list, Model.computed};
    if (c.ThroughNext) {
      TWriteBlock block(*Blocks);
      for (std::size_t i = 0; i < Goods.size(); ++i) {
        ASSERT_TRUE(QMakeObjectCurrent(Goods[i]));
        ASSERT_TRUE(QSetRefValue(Model.next, 0, Goods[(i + 1) % Goods.size()]));
      }
      block.End(true);
      attrs = {Model.list, Model.next, Model.computed};
    }
    {
      TWriteBlock block(*Blocks);
      ASSERT_TRUE(QRecalcPath(*TAtomDataAddr::CreateID(Catalogue), *BuildAttrPath(attrs, {})));
      block.End(true);
    }
    EXPECT_EQ(c.Computed, ComputedPositions());
    std::vector<int> stored = c.Computed;
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, StoredPositions());
  }
}

}  // namespace
}  // namespace kr
