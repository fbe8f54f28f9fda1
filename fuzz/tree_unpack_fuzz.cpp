// Takes arbitrary bytes as a cell-tree block handed in from outside. A block that passes the
// check must read, change, pack and free cleanly; a block that does not is still used through
// the reading operations (which must stay inside it) and through packing (which must refuse it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"

using namespace kr;

namespace {

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

// Routes taken from the bytes: up to 8 of up to 6 small steps.
std::vector<TRoute> RoutesFrom(const std::uint8_t* data, std::size_t size) {
  std::vector<TRoute> routes;
  std::size_t at = size > 16 ? size - 16 : 0;
  for (int r = 0; r < 8 && at < size; ++r) {
    TRoute route = NewRoute(0);
    const int length = data[at++] % 7;
    for (int i = 0; i < length && at < size; ++i) RouteAppend(route, data[at++] % 6 + 1);
    routes.push_back(route);
  }
  return routes;
}

// Every cell reachable from the root, by route; bounded.
void WalkAll(PCellTree tree, TRoute& path, int depth, int& budget) {
  const int count = CellTreeChildCount(tree, path);
  for (int i = 1; i <= count && budget-- > 0; ++i) {
    RouteAppend(path, static_cast<std::uint32_t>(i));
    PCell cell = GetCellAtPath(tree, path);
    (void)CellSize(cell);
    if (depth < 64) WalkAll(tree, path, depth + 1, budget);
    RoutePop(path, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxCellSize) return 0;
  std::vector<TRoute> routes = RoutesFrom(data, size);

  bool valid = true;
  try {
    CheckCellTreeBlock(data, size);
  } catch (const std::exception&) {
    valid = false;
  }

  if (size >= 12) {
    // A copy whose header tells its true size, as a reader that allocated it would hold it.
    auto* block = static_cast<std::uint8_t*>(std::malloc(size));
    std::memcpy(block, data, size);
    SetCellHeader(block, block[3], static_cast<std::uint32_t>(size));
    PCellTree tree = reinterpret_cast<PCellTree>(block);
    for (TRoute route : routes) {
      (void)GetCellAtPath(tree, route);
      (void)CellTreeChildCount(tree, route);
    }
    (void)CellTreeIsPacked(tree);
    PCellTree packed = nullptr;
    try {
      packed = PackCellTree(tree);
    } catch (const std::exception&) {
      if (valid) __builtin_trap();  // a checked block always packs
    }
    if (packed) {
      if (valid) {
        CheckCellTreeBlock(packed, CellSize(packed));  // a checked block packs into a checked block
        if (CellTreePackedSize(tree) != CellSize(packed)) __builtin_trap();
      }
      for (TRoute route : routes) (void)GetCellAtPath(packed, route);
      FreeCellTree(packed);
    }
    if (valid) {
      // Changes through the record maker, then a pack, on the tree that passed the check.
      TObjMaker maker(TObjMaker::CreateOn, tree, true);
      TRoute path = NewRoute(0);
      int budget = 4096;
      WalkAll(maker.Tree(), path, 0, budget);
      FreeRoute(path);
      for (std::size_t i = 0; i < routes.size(); ++i) {
        Try([&] { SetCellAtPath(maker.Tree(), routes[i], IntegerToCell(static_cast<std::int32_t>(i))); });
        Try([&] { InsertNodeSlot(maker.Tree(), routes[i], 0); });
        if (i % 3 == 0) Try([&] { DeleteCellAtPath(maker.Tree(), routes[i]); });
      }
      Try([&] { maker.WriteString(2, "x"); });
      Try([&] { maker.Pack(); });
      Try([&] {
        TObjMaker copy(TObjMaker::CreateNew);
        maker.CopyInto(0, &copy, 1);
      });
    } else {
      std::free(block);
    }
  }
  for (TRoute& route : routes) FreeRoute(route);
  return 0;
}
