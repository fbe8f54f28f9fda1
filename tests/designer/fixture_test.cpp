// The designer's fixture: a designer's session over the form components' model, with the
// designer's module composed above the object-model designer.
#include <gtest/gtest.h>

#include "designer_fixture.h"
#include "platform/engine_modules.h"

#include <vector>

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

// The designed form holds its fields, grid, tree and script button with their controls; the
// generated form its entities, each with a control inside the card's window.
TEST_F(DesignerFixtureTest, TheDesignedAndTheGeneratedFormsOpenWithTheirControls) {
  ShowMainWindow();
  const TDesignedForm designed = OpenDesignedForm();
  ASSERT_NE(nullptr, designed.Form);
  for (TScenarioEntity* entity : std::vector<TScenarioEntity*>{
           designed.NameField, designed.Grid, designed.Tree, designed.Button}) {
    ASSERT_NE(nullptr, entity);
    EXPECT_NE(nullptr, entity->GetControl()) << entity->ClassType().ClassName();
  }
  std::vector<TScenarioEntity*> entities;
  TDesignForm* generated = OpenGeneratedForm(entities);
  ASSERT_NE(nullptr, generated);
  ASSERT_EQ(static_cast<std::size_t>(kGeneratedCount), entities.size());
  for (TScenarioEntity* entity : entities) {
    auto* control = dynamic_cast<plat::TControl*>(entity->GetControl());
    ASSERT_NE(nullptr, control) << entity->ClassType().ClassName();
    EXPECT_TRUE(control->Visible());
    EXPECT_LE(control->BoundsRect().Bottom, 800);
  }
  test::CloseFormsAfter(Session(), 0);
}

}  // namespace
}  // namespace kr
