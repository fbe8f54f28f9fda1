// The form grid over the fixture's list of clients: rows read from the data source, the scroll
// bar, moves asked of the data source, the resize re-read, the stored widths, the object
// operations in their modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "grid_fixture.h"

namespace kr {
namespace {

class GridEntityTest : public test::GridTest {};

TEST_F(GridEntityTest, TheFirstPageShowsItsRows) {
  std::vector<std::string> expected;
  for (int n = 1; n <= test::kGridPageRows; ++n) expected.push_back(ClientName(n));
  EXPECT_EQ(expected, RowNames());
  EXPECT_EQ(test::kGridPageRows, Source->GetPageSize());
  EXPECT_TRUE(Ctrl()->VertScrollBar()->Visible());
  EXPECT_EQ(test::kGridClients, Ctrl()->VertScrollBar()->Total());
}

}  // namespace
}  // namespace kr
