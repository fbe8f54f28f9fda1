/*
 * Checks that the shared fixture's model opens: a mount point attribute is found, two embedding
 * types are cached and the chain's last type resolves.
 */
#include "designer_om/routes/route_scanner.h"

#include <gtest/gtest.h>

#include "om_designer_fixture.h"

namespace kr::test {
namespace {

class RouteScanerTest : public OmDesignerTest {};

TEST_F(RouteScanerTest, FixtureModelOpens) {
  EXPECT_TRUE(MC().MountPointAttr(Cell));
  EXPECT_EQ(2u, DeclType(Cell).Cached.EmbeddingTypes.size());
  EXPECT_EQ(Book, DeclAttr(Model.Order, OrderGift).ValueType()->IDT);
  EXPECT_TRUE(Global().TypeByIDT(Chain[kChainLength - 1]));
}

}  // namespace
}  // namespace kr::test
