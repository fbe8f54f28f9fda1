// Helpers shared by the cell, tree and record-maker tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/cell.h"
#include "support/temp_folder.h"

namespace kr::test {

// The bytes of a whole cell, header included.
inline std::vector<std::uint8_t> BytesOf(PConstCell cell) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(cell);
  return std::vector<std::uint8_t>(p, p + CellSize(cell));
}


}  // namespace kr::test
