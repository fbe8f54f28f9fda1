/*
 * Checks that IdvLock and IdvSavePosition are both false by default, both true from CreateDefault,
 * and otherwise follow the constructor's arguments.
 */
#include "metadata/constructor/constructor_params.h"

#include <gtest/gtest.h>

namespace kr {
namespace {

TEST(ConstructorParamsTest, DefaultsOfEachWayOfMaking) {
  const TMetaConstructorParams none;
  EXPECT_FALSE(none.IdvLock);
  EXPECT_FALSE(none.IdvSavePosition);
  const auto standard = TMetaConstructorParams::CreateDefault();
  EXPECT_TRUE(standard->IdvLock);
  EXPECT_TRUE(standard->IdvSavePosition);
  // Different values, so swapped arguments would show.
  const TMetaConstructorParams given(true, false);
  EXPECT_TRUE(given.IdvLock);
  EXPECT_FALSE(given.IdvSavePosition);
}

}  // namespace
}  // namespace kr
