/*
 * Tests a builder that collects writes by route and turns them into a cell tree in one go. The
 * main test repeats the same writes on an ordinary tree, packs it and expects identical bytes from
 * the builder. The others cover looking up and copying out what was written so far, writes that
 * are refused, and a result too large for a single cell. Trees handed out by Build and CopyOut
 * belong to the caller.
 */
#include "foundation/cells/cell_tree_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using BuilderSteps = std::vector<std::uint32_t>;
using BuilderBytes = std::vector<std::uint8_t>;

// One write: data of a kind at a route, or (tree set) a tree of cells put there.
struct TBuilderWrite {
  // No steps means the root.
  BuilderSteps route;
  std::uint8_t kind = 1;
  std::string data;
  std::vector<std::pair<BuilderSteps, std::string>> tree;  // a put: the cells of the tree put
  // Kept apart from the list of cells, because putting an empty tree is a write of its own that
  // clears the place.
  bool put = false;
};

// Meant for packed trees, where the size in the first header covers the whole block.
BuilderBytes BuilderBlockBytes(PConstCellTree tree) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tree);
  return BuilderBytes(bytes, bytes + CellSize(tree));
}

// Nil for no steps (the root).
TRoute BuilderRouteOf(const BuilderSteps& steps) { return steps.empty() ? nullptr : RouteFromArray(steps); }

// A tree holding data cells of kind 1 at the routes.
PCellTree BuilderTreeOf(const std::vector<std::pair<BuilderSteps, std::string>>& cells) {
  PCellTree tree = NewCellTree(0);
  for (const auto& [steps, text] : cells) {
    TRoute route = BuilderRouteOf(steps);
    // The tree keeps the cell, which is not freed here, while the route still belongs to this
    // function.
    SetCellAtPath(tree, route, MakeCell(1, text.data(), text.size()));
    FreeRoute(route);
  }
  return tree;
}

// The same writes on a tree cell by cell, packed, and through the builder give the same bytes.
TEST(CellTreeBuilderTest, WritesGiveTheBytesOfTheSameWritesPacked) {
  struct Case {
    const char* what;
    // Applied in order, since later writes may replace earlier ones or turn a data cell on their
    // way into a node.
    std::vector<TBuilderWrite> writes;
  } cases[] = {
      {"nothing", {}},
      {"data at the root", {{{}, 1, "r"}}},
      {"a node made on the way and widened",
       {{{3, 1, 2}, 1, "a"}, {{3, 1, 1}, 2, "b"}, {{5}, 1, ""}, {{3, 2}, 1, "c"}, {{1, 7}, 9, "d"}}},
      {"data on the way becomes a node", {{{2, 1}, 1, "a"}, {{2, 1, 4}, 1, "b"}}},
      {"data replaces a node and what was below it", {{{2, 1, 4}, 1, "b"}, {{2, 1}, 1, "a"}}},
      {"the same place written twice", {{{1, 1}, 1, "first"}, {{1, 1}, 5, "second value"}}},
      {"data at the root replaced by a node", {{{}, 1, "r"}, {{2}, 1, "x"}}},
      {"a tree put in an empty place",
       {{{1}, 1, "a"}, {{4, 2}, 1, "", {{{1}, "x"}, {{3, 2}, "y"}}, true}}},
      {"a tree put over a node", {{{4, 2, 5}, 1, "old"}, {{4, 2}, 1, "", {{{2}, "new"}}, true}}},
      {"a tree put at the root", {{{4, 2, 5}, 1, "old"}, {{}, 1, "", {{{1}, "new"}}, true}}},
      {"an empty tree empties the place", {{{4, 2}, 1, "a"}, {{4, 2}, 1, "", {}, true}}},
      {"an empty tree where nothing leads changes nothing",
       {{{4}, 1, "a"}, {{6, 1}, 1, "", {}, true}, {{4, 3, 1}, 1, "", {}, true}}},
  };
  TCellTreeBuilder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PCellTree tree = NewCellTree(0);
    builder.Clear();  // one builder for every case: nothing carries over
    for (const TBuilderWrite& w : c.writes) {
      TRoute route = BuilderRouteOf(w.route);
      // The builder takes steps and a count instead of a route; a count of 0 is the root.
      const int count = static_cast<int>(w.route.size());
      if (w.put) {
        PCellTree put = BuilderTreeOf(w.tree);
        // The place takes the put tree's cells as the same writes below it would make them.
        if (GetCellAtPath(put, nullptr)) {
          // The place is emptied first so that nothing old survives below it: with 4.2.5 written
          // before and a tree with cell 2 put at 4.2, just 4.2.2 may remain.
          SetCellAtPath(tree, route, nullptr);
          for (const auto& [steps, text] : w.tree) {
            BuilderSteps full = w.route;
            // Routes in the put tree are relative to the place: 3.2 put at 4.2 becomes 4.2.3.2.
            full.insert(full.end(), steps.begin(), steps.end());
            TRoute at = BuilderRouteOf(full);
            SetCellAtPath(tree, at, MakeCell(1, text.data(), text.size()));
            FreeRoute(at);
          }
        } else if (count == 0) {
          SetCellAtPath(tree, route, nullptr);
        } else {
          // Clearing must not make nodes on the way: after an empty tree is put at 6.1, the root
          // may not have gained a slot 6.
          ClearCellAtPath(tree, route);
        }
        builder.PutTree(w.route.data(), count, put);
        // Freed before Build is called, so the builder has to have copied what it needs.
        FreeCellTree(put);
      } else {
        SetCellAtPath(tree, route, MakeCell(w.kind, w.data.data(), w.data.size()));
        builder.SetData(w.route.data(), count, w.kind, w.data.data(),
                        static_cast<std::uint32_t>(w.data.size()));
      }
      FreeRoute(route);
    }
    PCellTree packed = PackCellTree(tree);
    PCellTree built = builder.Build();
    // Comparing whole blocks covers headers, empty slots and the order of cells, not just the
    // values.
    EXPECT_EQ(BuilderBlockBytes(packed), BuilderBlockBytes(built));
    EXPECT_TRUE(CellTreeIsPacked(built));
    FreeCellTree(packed);
    FreeCellTree(built);
    FreeCellTree(tree);
  }
}

TEST(CellTreeBuilderTest, KindsAndCopiesOfWhatWasWritten) {
  TCellTreeBuilder builder;
  const BuilderSteps deep{2, 3, 1};
  builder.SetData(deep.data(), 3, 5, "v", 1);
  std::uint8_t kind = 0;
  // The count picks how much of the route is used: 3 reaches the data cell, 2 and 1 the nodes 2.3
  // and 2 made on the way to it.
  ASSERT_TRUE(builder.KindAt(deep.data(), 3, kind));
  EXPECT_EQ(5, kind);
  ASSERT_TRUE(builder.KindAt(deep.data(), 2, kind));
  EXPECT_EQ(kCellNode, kind);
  ASSERT_TRUE(builder.KindAt(deep.data(), 1, kind));
  EXPECT_EQ(kCellNode, kind);
  const BuilderSteps elsewhere{2, 4};
  EXPECT_FALSE(builder.KindAt(elsewhere.data(), 2, kind));
  const BuilderSteps below{2, 3, 1, 1};
  EXPECT_FALSE(builder.KindAt(below.data(), 4, kind)) << "a data cell has no children";

  // The copy is rooted at 2.3, so the cell written at 2.3.1 is found at path 1 in it.
  PCellTree copy = builder.CopyOut(deep.data(), 2);
  TRoute one = RouteFromArray({1});
  PCell cell = GetCellAtPath(copy, one);
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(5, CellKind(cell));
  EXPECT_EQ('v', CellData(cell)[0]);
  FreeRoute(one);
  FreeCellTree(copy);
  copy = builder.CopyOut(elsewhere.data(), 2);
  // For a place that was not written, the copy is a tree without a root cell, and it is freed like
  // the others.
  EXPECT_EQ(nullptr, GetCellAtPath(copy, nullptr));
  FreeCellTree(copy);
}

TEST(CellTreeBuilderTest, BadWritesAreRefusedAndChangeNothing) {
  TCellTreeBuilder builder;
  const BuilderSteps good{1, 1};
  builder.SetData(good.data(), 2, 1, "a", 1);
  // Building does not use up the builder: the second Build below must give the same bytes, which
  // also shows that the refused writes left no trace.
  PCellTree before = builder.Build();
  // Steps count from 1, so a 0 anywhere makes the route invalid.
  const BuilderSteps zero{1, 0};
  EXPECT_THROW_MSG(builder.SetData(zero.data(), 2, 1, "b", 1), plat::Exception, "Задан неверный путь к ячейке");
  // The node at 1 would need 3145728 slots, so the write is refused for the node's size, not for
  // its one byte of data.
  const BuilderSteps wide{1, 0x300000};
  EXPECT_THROW_MSG(builder.SetData(wide.data(), 2, 1, "b", 1), plat::Exception, "Размер ячейки >8Mb");
  // The length alone is refused here, as the header no longer fits beside that much data.
  EXPECT_THROW_MSG(builder.SetData(good.data(), 2, 1, nullptr, kMaxCellSize), plat::Exception,
                   "Размер ячейки >8Mb");
  PCellTree after = builder.Build();
  EXPECT_EQ(BuilderBlockBytes(before), BuilderBlockBytes(after));
  FreeCellTree(before);
  FreeCellTree(after);
}

// A tree larger than a cell may be is handed out unpacked, with every cell in place.
TEST(CellTreeBuilderTest, ATreeTooLargeForOneCellIsHandedOutUnpacked) {
  TCellTreeBuilder builder;
  // Either cell is within the limit, but the data of the two reaches it before any header is
  // counted.
  const std::uint32_t size = kMaxCellSize / 2;
  // The address of one number serves as a route of one step; with no data given, the length alone
  // sets the cell's size.
  for (std::uint32_t slot : {1u, 3u}) builder.SetData(&slot, 1, 1, nullptr, size);
  PCellTree tree = builder.Build();
  EXPECT_FALSE(CellTreeIsPacked(tree));
  for (std::uint32_t slot : {1u, 3u}) {
    TRoute route = RouteFromArray({slot});
    // Cells are still reached by path in the unpacked tree, and their size includes the 4-byte
    // header.
    EXPECT_EQ(size + 4, CellSize(GetCellAtPath(tree, route)));
    FreeRoute(route);
  }
  // The count runs to the highest slot used, so the empty slot 2 is included.
  EXPECT_EQ(3, CellTreeChildCount(tree, nullptr));
  FreeCellTree(tree);
}

}  // namespace
}  // namespace kr
