// Helpers shared by the cell, tree and record-maker tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "support/temp_folder.h"

namespace kr::test {

// The bytes of a whole cell, header included.
inline std::vector<std::uint8_t> BytesOf(PConstCell cell) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(cell);
  return std::vector<std::uint8_t>(p, p + CellSize(cell));
}


// A route for the length of a statement or scope: P{1, 3} is the path 1, 3.
class P {
 public:
  P(std::initializer_list<std::uint32_t> steps) : route_(RouteFromArray(steps)) {}
  ~P() { FreeRoute(route_); }
  P(const P&) = delete;
  P& operator=(const P&) = delete;
  operator TConstRoute() const { return route_; }

 private:
  TRoute route_;
};

// Owns a tree (packed or not) for the length of a scope.
struct TOwnedTree {
  explicit TOwnedTree(PCellTree tree = nullptr) : Tree(tree) {}
  ~TOwnedTree() { FreeCellTree(Tree); }
  TOwnedTree(const TOwnedTree&) = delete;
  TOwnedTree& operator=(const TOwnedTree&) = delete;
  PCellTree Tree;
};

}  // namespace kr::test
