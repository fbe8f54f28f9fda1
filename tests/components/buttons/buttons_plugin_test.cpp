// The buttons plug-in in a user's session: where its eight place actions are offered (and the
// scenario designer's text and label actions on a button, once that designer registered them),
// what each action places and where, and a failed placing that leaves nothing behind.
#include "components/buttons/buttons_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "buttons_fixture.h"
#include "components/buttons/script_button.h"
#include "components/buttons/standard_buttons.h"
#include "components/fields/fields_plugin.h"
#include "components/grid/grid.h"
#include "grid_list_form.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/control_interface.h"

namespace kr {
namespace buttons_plugin_test {

// Stands for the scenario designer's decor panel: a panel on a form that answers its parent's
// item kind.
class TTestDecorPanel : public TScenarioEntity {
 public:
  KR_CLASS(TTestDecorPanel, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  int GetItemKind() const override {
    return ParentEntity() ? ParentEntity()->GetItemKind() : 0;
  }
  void CreateView() override {
    TScenarioEntity::CreateView();
    auto* panel = new TKRPanel(this);
    if (TKRCustomPanel* host = GetParentClientPanel()) panel->SetParent(host);
    panel->SetBounds(300, 20, 200, 150);
    SetControl(panel);
  }
};

class ButtonsPluginTest : public test::ButtonsTest {
 protected:
  void SetUp() override {
    test::ButtonsTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TActionButtonsPlugin*>(
        App->FindPluginByClass(&TActionButtonsPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
  }
  void TearDown() override {
    if (Session()) Session()->Selection()->SetSelected(nullptr);
    test::ButtonsTest::TearDown();
  }

  // The scenario designer's two actions, as it registers them.
  void AddDesignerActions() {
    for (const char* name : {kEditTextAction, kCreateLabelAction}) {
      Session()->RegisterAction(new TDesignAction(&Owner, 0, nullptr, "", "", name, name, 4));
    }
  }
  bool Offered(const char* name) {
    TKRCustomAction* action = Session()->SessionActions()->FindByName(name);
    return action && Session()->ContextActions().IsVisible(action);
  }
  // Which of the eight place actions are offered: all, none, or a mixture (-1).
  int PlacesOffered() {
    int offered = 0;
    for (const TButtonPlaceAction& place : ButtonPlaceActions()) offered += Offered(place.Name);
    return offered == 0 ? 0 : offered == kButtonPlaceActionCount ? 1 : -1;
  }
  void Select(TScenarioEntity* entity, plat::TPoint point = {}) {
    Session()->Selection()->SetSelected(entity);
    Session()->Selection()->Point = point;
    Session()->MapContextActions();
  }

  TActionButtonsPlugin* Plugin = nullptr;
  plat::TComponent Owner;
};

// Offered on designer forms, desktops and decor panels on them, never on a grid or a button; the
// text action only on a button, the label action on a button and (as a decoration, by the
// object-model components' mapper) on forms and panels, each only once the scenario designer
// registered them.
TEST_F(ButtonsPluginTest, PlaceActionsAreOfferedOnFormsDesktopsAndDecorPanelsButNotOnAGrid) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  TDesignForm* list = OpenList(Model.Ivanov);
  auto* desktop = dynamic_cast<TDesignCustomForm*>(OpenForm(*Model.Desktop1));
  Run();
  ASSERT_NE(nullptr, card);
  ASSERT_NE(nullptr, list);
  ASSERT_NE(nullptr, desktop);
  TDGrid* grid = test::FormGrid(*list);
  ASSERT_NE(nullptr, grid);
  auto* decor = new TTestDecorPanel(card);
  decor->SetParentEntity(card);
  decor->BuildView();
  decor->ShowView();
  auto* button = AddButton<TDOkButton>(card);
  // Outside every designer form.
  auto* loose = new TScenarioEntity(Session()->EntityOwner());
  loose->SetSession(Session());

  struct TCase {
    const char* Name;
    TScenarioEntity* Selected;
    int Places;  // 1: all eight, 0: none
    // The designer's text and label actions, once registered: the label action is a decoration
    // on forms, desktops and panels, and the grid tools offer it on a grid too.
    bool Text, Label;
  };
  const TCase cases[] = {
      {"an object form", card, 1, false, true},
      {"a list form", list, 1, false, true},
      {"a desktop", desktop, 1, false, true},
      {"a decor panel on a form", decor, 1, false, true},
      {"a grid", grid, 0, false, true},
      {"a button", button, 0, true, true},
      {"an entity in no designer form", loose, 0, false, false},
      {"nothing", nullptr, 0, false, false},
  };
  for (bool registered : {false, true}) {
    if (registered) AddDesignerActions();
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (registered ? ", designer actions registered" : ""));
      Select(c.Selected);
      EXPECT_EQ(c.Places, PlacesOffered());
      EXPECT_EQ(c.Text && registered, Offered(kEditTextAction));
      EXPECT_EQ(c.Label && registered, Offered(kCreateLabelAction));
    }
  }
  Select(nullptr);
  FreeEntity(loose);
}

// Each action puts a new button of its class onto the selected entity, over the session's
// selected data source, where the designer clicked.
TEST_F(ButtonsPluginTest, EachPlaceActionPutsItsButtonWhereTheDesignerClicked) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  // Where the card's children stand.
  auto* cardControl = dynamic_cast<TKRCustomPanel*>(card->GetControl());
  ASSERT_NE(nullptr, cardControl);
  TKRCustomPanel* client = cardControl->GetChildHost();
  ASSERT_NE(nullptr, client);
  const std::vector<TClass> classes = {
      &TDOkButton::ClassInfo(),       &TDCancelButton::ClassInfo(),
      &TDApplyButton::ClassInfo(),    &TDCreateButton::ClassInfo(),
      &TGridCreateButton::ClassInfo(), &TDModifyButton::ClassInfo(),
      &TDDeleteButton::ClassInfo(),   &TDScriptButton::ClassInfo()};
  ASSERT_EQ(classes.size(), ButtonPlaceActions().size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const TButtonPlaceAction& place = ButtonPlaceActions()[i];
    SCOPED_TRACE(place.Name);
    EXPECT_EQ(classes[i], place.ButtonClass);
    // The designer clicks into the card's client area, a little further down each time.
    const plat::TPoint at{40, 20 + 30 * static_cast<int>(i)};
    Select(card, client->ClientToScreen(at));
    const int children = card->GetChildCount();
    TKRCustomAction* action = Session()->SessionActions()->FindByName(place.Name);
    ASSERT_NE(nullptr, action);
    ASSERT_TRUE(action->Execute()) << "the action was not offered";
    Run();
    ASSERT_EQ(children + 1, card->GetChildCount());
    auto* button = dynamic_cast<TDActionButton*>(card->GetChild(children));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(classes[i], &button->ClassType());
    EXPECT_EQ(card, button->Owner());
    EXPECT_EQ(Session(), button->GetSession());
    EXPECT_EQ(card->DataSource(), button->DataSource());
    ASSERT_NE(nullptr, button->Button());
    EXPECT_TRUE(button->Button()->Visible());
    EXPECT_EQ(client, button->Button()->Parent());
    // On the placer's grid of 5 at the click.
    EXPECT_NEAR(at.X, button->Button()->Left(), 2);
    EXPECT_NEAR(at.Y, button->Button()->Top(), 2);
  }
}

// A button placed on a decor panel takes the data source that the panel's chain provides: the
// panel's own reference, else the nearest own sources up the chain (the form's).
TEST_F(ButtonsPluginTest, AButtonOnADecorPanelGetsTheSourceOfItsChain) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  ASSERT_NE(nullptr, card->DataSource());
  auto* decor = new TTestDecorPanel(card);
  decor->SetParentEntity(card);
  decor->BuildView();
  decor->ShowView();
  auto* inner = new TTestDecorPanel(decor);
  inner->SetParentEntity(decor);
  inner->BuildView();
  inner->ShowView();
  for (TScenarioEntity* panel : std::vector<TScenarioEntity*>{decor, inner}) {
    SCOPED_TRACE(panel == decor ? "a panel on the form" : "a panel on a panel");
    auto* control = dynamic_cast<TKRCustomPanel*>(panel->GetControl());
    ASSERT_NE(nullptr, control);
    Select(panel, control->ClientToScreen({10, 10}));
    const int children = panel->GetChildCount();
    TKRCustomAction* action = Session()->SessionActions()->FindByName(ButtonPlaceActions()[0].Name);
    ASSERT_NE(nullptr, action);
    ASSERT_TRUE(action->Execute()) << "the action was not offered";
    Run();
    ASSERT_EQ(children + 1, panel->GetChildCount());
    auto* button = dynamic_cast<TDActionButton*>(panel->GetChild(children));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(card->DataSource(), button->DataSource());
  }
}

// Placing onto an entity without a view fails: the error passes on and no button stays.
TEST_F(ButtonsPluginTest, AFailedPlacingLeavesNoButton) {
  auto* bare = new TScenarioEntity(Session()->EntityOwner());
  bare->SetSession(Session());
  Session()->Selection()->SetSelected(bare);
  const int components = bare->ComponentCount();
  EXPECT_ANY_THROW(PlaceButton(*Session(), &TDOkButton::ClassInfo()));
  EXPECT_EQ(0, bare->GetChildCount());
  EXPECT_EQ(components, bare->ComponentCount());
  Session()->Selection()->SetSelected(nullptr);
  EXPECT_EQ(nullptr, PlaceButton(*Session(), &TDOkButton::ClassInfo())) << "nothing selected";
  FreeEntity(bare);
}

}  // namespace buttons_plugin_test
}  // namespace kr
