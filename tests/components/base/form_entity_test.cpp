#include "components/base/form_entity.h"

#include <gtest/gtest.h>

namespace kr {
namespace {

TEST(FormEntity, IsMarkedAsFormRoot) {
  TCustomFormEntity entity;
  EXPECT_NE(entity.State() & kEntityForm, 0);
  EXPECT_EQ(TEntityPlacer().Gap, 5);
}

}  // namespace
}  // namespace kr
