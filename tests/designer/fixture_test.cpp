// The designer's fixture: a designer's session over the form components' model, with the
// designer's module composed above the object-model designer.
#include <gtest/gtest.h>

#include "designer_fixture.h"
#include "platform/engine_modules.h"

namespace kr {
namespace {

using DesignerFixtureTest = test::DesignerTest;

TEST_F(DesignerFixtureTest, ADesignerSessionWithTheDesignersModuleComposed) {
  ASSERT_NE(nullptr, Session());
  EXPECT_TRUE(Session()->IsDesignerSession());
  const plat::TEngineComposition engine = plat::TEngineComposition::UpTo(DesignerModule());
  EXPECT_TRUE(engine.Has("designer_om"));
  EXPECT_EQ("designer", engine.Modules().back()->Name);
}

}  // namespace
}  // namespace kr
