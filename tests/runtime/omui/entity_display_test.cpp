#include <gtest/gtest.h>

#include "om_fixture.h"
#include "runtime/omui/entity_display.h"

namespace kr {
namespace {

class EntityDisplayTest : public test::OmTest {};

TEST_F(EntityDisplayTest, FixtureModelIsOpen) {
  EXPECT_TEXT_EQ("Клиент", Type(Model.Client).Type->Name);
  EXPECT_EQ(Model.Client, Attr(Model.Order, Model.OrderClient).ValueType->ID);
  EXPECT_EQ(Model.Order, Attr(Model.Client, Model.Orders).ValueType->ID);
  EXPECT_EQ(Model.Store, Attr(Model.Client, Model.Stores).ValueType->ID);
  EXPECT_TRUE(Type(Model.Archive).IsDeleted());
  EXPECT_EQ(4, Type(Model.Client).FormCount());
  EXPECT_TRUE(Form(Model.Client, OldForm).IsDeleted());
}

}  // namespace
}  // namespace kr
