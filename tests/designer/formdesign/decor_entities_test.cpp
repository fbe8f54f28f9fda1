// Decoration entities on the client card of a session (the form buttons' fixture, with the
// designer's entries installed): the bound caption across the session's modes, hidden and locked
// decorations in design mode, the designer's text against the default text, the item kind of
// panels and shapes, and caption labels placed beside an entity.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "buttons/buttons_fixture.h"
#include "components/attr/dp_attr.h"
#include "data/values/atom_values.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/shape.h"
#include "designer_fixture.h"
#include "metadata/addr/om_addr.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/image_panel.h"

namespace kr {
namespace {

using test::TTestDataPart;

TTestDataPart* Bind(TDPProp* prop, TClass holder, const std::string& text) {
  auto part = std::make_unique<TTestDataPart>();
  part->HolderClass = holder;
  part->InitialText = text;
  TTestDataPart* raw = part.get();
  prop->SetReceiver(std::move(part));
  return raw;
}

class DecorTest : public test::ButtonsTest {
 protected:
  void SetUp() override {
    test::ComposeEngineUpTo(DesignerModule());
    test::ButtonsTest::SetUp();
    if (HasFatalFailure()) return;
    test::UseDesignerServices(Real);
    test::RegisterTestDataParts();
  }

  // A new decoration of the class on the form, over its data source, at the bounds, shown.
  template <class T>
  T* AddDecor(TCustomScenarioEntity* form, const plat::TRect& bounds) {
    auto* decor = new T(form);
    decor->SetParentEntity(form);
    decor->SetDataSource(form->DataSource());
    decor->BuildView();
    if (auto* control = dynamic_cast<plat::TControl*>(decor->GetControl())) {
      control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                         bounds.Bottom - bounds.Top);
    }
    decor->ShowView();
    decor->RefreshView();
    Run();
    return decor;
  }
};

TEST_F(DecorTest, NewDecorationsTakeTheirViewDefaults) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  auto* label = new TDecorLabel(card);
  label->SetParentEntity(card);
  label->BuildView();
  ASSERT_NE(nullptr, label->Panel());
  EXPECT_EQ(100, label->Panel()->Width());
  EXPECT_EQ(20, label->Panel()->Height());
  auto* panel = AddDecor<TDecorPanel>(card, {10, 10, 110, 60});
  EXPECT_EQ(fsSunken, panel->Panel()->Frame());
  EXPECT_TRUE(panel->Panel()->HasOptions(poDesignGrid | poFrameSelect));
  auto* shape = AddDecor<TDecorShape>(card, {10, 70, 60, 120});
  ASSERT_NE(nullptr, shape->Shape());
  EXPECT_EQ(2, shape->GetPropList()->GetCount());
  EXPECT_EQ(3, label->GetPropList()->GetCount());
  // Panels and shapes answer the item kind of the container they stand in.
  EXPECT_EQ(card->GetItemKind(), panel->GetItemKind());
  EXPECT_EQ(card->GetItemKind(), shape->GetItemKind());
  FreeEntity(label);
  FreeEntity(panel);
  FreeEntity(shape);
}

TEST_F(DecorTest, ABoundCaptionShowsTheValueInRunModeAndTheDesignersTextInDesignMode) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  auto* label = AddDecor<TDecorLabel>(card, {20, 20, 120, 40});
  label->SetText("Имя клиента");
  label->CaptionProp()->SetReceiver(
      TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientName, 0)));
  label->RefreshView();
  SourceOf(card)->NotifyChanged(true);
  Run();
  EXPECT_TEXT_EQ("Иванов", label->Panel()->Text().Text());
  label->RefreshView();
  EXPECT_TEXT_EQ("Иванов", label->Panel()->Text().Text());
  SetDesignMode(true);
  EXPECT_TEXT_EQ("Имя клиента", label->Panel()->Text().Text());
  EXPECT_TRUE(label->Panel()->HasOptions(poFocusable));
  SetDesignMode(false);
  EXPECT_FALSE(label->Panel()->HasOptions(poFocusable));
  FreeEntity(label);
}

TEST_F(DecorTest, AHiddenLockedDecorationIsShownAndEnabledInDesignMode) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  auto* label = AddDecor<TDecorLabel>(card, {20, 20, 120, 40});
  auto* shape = AddDecor<TDecorShape>(card, {20, 50, 120, 90});
  for (TDPProp* prop : {label->VisibleProp(), label->UnlockedProp(), shape->VisibleProp(),
                        shape->UnlockedProp()}) {
    Bind(prop, &TAtomLogic::ClassInfo(), "false")->NotifyValueChanged();
  }
  for (plat::TControl* control :
       {static_cast<plat::TControl*>(label->Panel()), static_cast<plat::TControl*>(shape->Shape())}) {
    EXPECT_FALSE(control->Visible());
    EXPECT_FALSE(control->GetEnabled());
  }
  SetDesignMode(true);
  for (plat::TControl* control :
       {static_cast<plat::TControl*>(label->Panel()), static_cast<plat::TControl*>(shape->Shape())}) {
    EXPECT_TRUE(control->Visible());
    EXPECT_TRUE(control->GetEnabled());
  }
  SetDesignMode(false);
  FreeEntity(label);
  FreeEntity(shape);
}

TEST_F(DecorTest, TheDesignersTextOutlivesDefaultTexts) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  auto* label = AddDecor<TDecorLabel>(card, {20, 20, 120, 40});
  label->SetDefaultText("Имя");
  EXPECT_TEXT_EQ("Имя", label->Panel()->Text().Text());
  label->SetDefaultText("Фамилия");
  EXPECT_TEXT_EQ("Фамилия", label->Panel()->Text().Text());
  label->SetText("Клиент");
  label->SetDefaultText("Имя");
  EXPECT_TEXT_EQ("Клиент", label->Panel()->Text().Text());
  // The form components' entry does the same.
  plat::ServicePart<TComponentsServices>().SetLabelText(label, "Имя");
  EXPECT_TEXT_EQ("Клиент", label->Panel()->Text().Text());
  FreeEntity(label);
}

TEST_F(DecorTest, CaptionLabelsStandOnEachSideOfTheEntity) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  auto* shape = AddDecor<TDecorShape>(card, {100, 100, 200, 140});
  struct Case {
    int side;
    plat::TRect want;  // from the label's own size w x h: 100 x 20 unless the side says
  };
  TDecorLabel* probe = PlaceLabelNear(shape, "Сумма", kLabelBelow);
  ASSERT_NE(nullptr, probe);
  const std::int32_t w = probe->Panel()->Width(), h = probe->Panel()->Height();
  FreeEntity(probe);
  const Case cases[] = {
      {kLabelLeft, {100 - 5 - w, 100 + (40 - h) / 2, 100 - 5, 100 + (40 - h) / 2 + h}},
      {kLabelAbove, {100, 80, 100 + w, 100}},
      {kLabelRight, {205, 100 + (40 - h) / 2, 205 + w, 100 + (40 - h) / 2 + h}},
      {kLabelBelow, {100 + (100 - w) / 2, 140, 100 + (100 - w) / 2 + w, 140 + h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    TDecorLabel* label = PlaceLabelNear(shape, "Сумма", c.side);
    ASSERT_NE(nullptr, label);
    EXPECT_TEXT_EQ("Сумма", label->Panel()->Text().Text());
    EXPECT_EQ(c.want, label->Panel()->BoundsRect());
    EXPECT_EQ(shape->ParentEntity(), label->ParentEntity());
    EXPECT_EQ(shape, label->Link().Master());
    EXPECT_TRUE(label->Panel()->Visible());
    FreeEntity(label);
  }
  FreeEntity(shape);
}

// The plug-in registers only the panel and shape actions with the session (the mappers offer
// them); each decoration class goes onto the selected entity at the point clicked, shown.
TEST_F(DecorTest, ThePluginsActionsCreateDecorationsOnTheSelectedEntity) {
  auto* plugin =
      dynamic_cast<TDecorEntityPlugin*>(App->FindPluginByClass(&TDecorEntityPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  TKRActionList* registered = Session()->SessionActions();
  ASSERT_NE(nullptr, registered);
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  auto* cardControl = dynamic_cast<TKRCustomPanel*>(card->GetControl());
  ASSERT_NE(nullptr, cardControl);
  TKRCustomPanel* client = cardControl->GetChildHost();
  SetDesignMode(true);
  for (int i = 0; i < kDecorCreateActionCount; ++i) {
    const TDecorCreateAction& create = DecorCreateActions()[static_cast<std::size_t>(i)];
    SCOPED_TRACE(create.Name);
    TDesignAction* action = plugin->CreateAction(i);
    ASSERT_NE(nullptr, action);
    EXPECT_TRUE(action->OffersKind(2));
    EXPECT_EQ(create.Registered, registered->FindByName(create.Name) == action);
    const int before = card->GetChildCount();
    Session()->Selection()->SetSelected(card);
    Session()->Selection()->Point = client->ClientToScreen({40, 30});
    ASSERT_NE(nullptr, CreateDecorEntity(*Session(), create.EntityClass));
    Run();
    ASSERT_EQ(before + 1, card->GetChildCount());
    TCustomScenarioEntity* made = card->GetChild(before);
    EXPECT_EQ(create.EntityClass, &made->ClassType());
    auto* control = dynamic_cast<plat::TControl*>(made->GetControl());
    ASSERT_NE(nullptr, control);
    EXPECT_TRUE(control->Visible());
    FreeEntity(made);
  }
  Session()->Selection()->SetSelected(nullptr);
  SetDesignMode(false);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// A designer reads every entity's kind in words ("« Рабочий стол »" as the desktop's design
// caption), never the name of the class behind it. Every class of the entity class list that
// the engine and the designer register is made and asked.
TEST_F(DecorTest, EveryRegisteredEntityNamesItsKindInWords) {
  TClassList& list = ScenarioEntityClassList();
  ASSERT_GT(list.Count(), 10);
  for (int i = 0; i < list.Count(); ++i) {
    const TClass entityClass = list.ClassAt(i);
    const std::string name(entityClass->ClassName());
    // Classes the tests register for themselves are left to their tests.
    if (name.find("Test") != std::string::npos) continue;
    SCOPED_TRACE(name);
    std::unique_ptr<TScenarioEntity> entity = entityClass->CreateAs<TScenarioEntity>();
    ASSERT_NE(nullptr, entity);
    const std::string kind = entity->GetKindCaption();
    EXPECT_FALSE(kind.empty());
    EXPECT_NE(name, kind);
    EXPECT_EQ(std::string::npos, entity->GetDesignCaption().find(name)) << test::Utf8(kind);
  }
}

}  // namespace
}  // namespace kr
