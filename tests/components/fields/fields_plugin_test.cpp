// The standard fields' designer plug-in and action mapper: which actions are offered for the
// entity selected in the designer, that the two design actions exist only while the object-model
// designer fills their hooks, and what running them shows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/design/design_forms.h"
#include "components/fields/data_fields.h"
#include "components/fields/fields_plugin.h"
#include "components/fields/ref_button.h"
#include "components_fixture.h"
#include "platform/engine_services.h"
#include "runtime/base/common_types.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/captioned_form.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {
namespace fields_plugin_test {

class FieldsPluginTest : public test::ComponentsTest {
 protected:
  FieldsPluginTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    Plugin = dynamic_cast<TDataFieldsPlugin*>(
        App->FindPluginByClass(&TDataFieldsPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
  }
  void TearDown() override {
    if (Form) FreeEntity(Form);
    Form = nullptr;
    // The stand-ins go before the services they were installed over.
    if (Hooks && App) App->StopSession();
    Hooks.reset();
    test::ComponentsTest::TearDown();
  }

  // The object-model designer's stand-ins installed, and the session started again so that the
  // plug-in offers its actions.
  void InstallHooks() {
    TComponentsServices part = plat::ServicePart<TComponentsServices>();
    part.MakeFormListPanel = [this](plat::TComponent* owner,
                                    const TOMTypeAddr& classAddr) -> TKRPropPanelCustom* {
      ListedClass = classAddr.IDT;
      return new TKRPropPanelCustom(owner);
    };
    part.ShowAttrProps = [this](const TOMAttrAddr& attribute, const plat::TRect&) {
      ShownAttr = attribute.IDA;
    };
    Hooks.emplace(plat::EngineServices().With(part));
    App->StopSession();
    App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
    Run();
    ASSERT_NE(nullptr, Session());
  }
  // The standard designer's two actions, as the scenario designer registers them.
  void AddDesignerActions() {
    for (const char* name : {kEditTextAction, kCreateLabelAction}) {
      auto* action = new TDesignAction(&Owner, 0, nullptr, "", "", name, name, 4);
      Session()->RegisterAction(action);
    }
  }
  template <class T>
  T* AddField(std::unique_ptr<TCustomDataPart> part) {
    auto* field = new T(Form);
    field->SetParentEntity(Form);
    field->SetDataSource(Form->DataSource());
    field->SetDataPart(std::move(part));
    field->BuildView();
    return field;
  }
  bool Offered(const char* name) {
    TKRCustomAction* action = Session()->SessionActions()->FindByName(name);
    return action && Session()->ContextActions().IsVisible(action);
  }

  TDataFieldsPlugin* Plugin = nullptr;
  TDesignForm* Form = nullptr;
  plat::TComponent Owner;
  std::optional<plat::TScopedEngineServices> Hooks;
  std::int32_t ListedClass = 0, ShownAttr = 0;
};

// Without the object-model designer neither design action is registered with the session.
TEST_F(FieldsPluginTest, TheDesignActionsNeedTheDesignersHooks) {
  EXPECT_TEXT_EQ("Стандартные поля ввода вывода", Plugin->Caption);
  EXPECT_EQ(nullptr, Session()->SessionActions()->FindByName(kShowFormsAction));
  EXPECT_EQ(nullptr, Session()->SessionActions()->FindByName(kAttrPropsAction));
  InstallHooks();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Plugin->ShowFormsAction(), Session()->SessionActions()->FindByName(kShowFormsAction));
  EXPECT_EQ(Plugin->AttrPropsAction(), Session()->SessionActions()->FindByName(kAttrPropsAction));
}

// The mapper offers the text action for check boxes and reference buttons and icons, the label
// action for any field on a designer form, the forms list for reference buttons and icons, and
// the attribute's properties for a field over a valid attribute; running them shows the list of
// the button's class and the field's attribute.
TEST_F(FieldsPluginTest, TheMapperOffersTheActionsThatFitTheSelectedField) {
  InstallHooks();
  ASSERT_FALSE(HasFatalFailure());
  AddDesignerActions();
  Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
  Run();
  ASSERT_NE(nullptr, Form);
  const auto attr = [this](std::int32_t ida) -> std::unique_ptr<TCustomDataPart> {
    return TDPAttr::CreateFor(TOMAttrAddr(Model.Client, ida, 0));
  };
  struct TCase {
    const char* Name;
    TScenarioEntity* Entity;
    bool EditText, CreateLabel, ShowForms, AttrProps;
  };
  const TCase cases[] = {
      {"a check box over an attribute", AddField<TDCheckField>(attr(Model.ClientName)), true, true,
       false, true},
      {"a reference button", AddField<TDRefButton>(attr(Model.ClientOrders)), true, true, true,
       true},
      {"a reference icon", AddField<TDRefIcon>(attr(Model.ClientOrders)), true, true, true, true},
      {"a list over another part", AddField<TDComboField>(std::make_unique<test::TTestDataPart>()),
       false, true, false, false},
      {"an entity that is no field", new TScenarioEntity(Form), false, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Entity->SetSession(Session());
    Session()->Selection()->SetSelected(c.Entity);
    Session()->MapContextActions();
    EXPECT_EQ(c.EditText, Offered(kEditTextAction));
    EXPECT_EQ(c.CreateLabel, Offered(kCreateLabelAction));
    EXPECT_EQ(c.ShowForms, Offered(kShowFormsAction));
    EXPECT_EQ(c.AttrProps, Offered(kAttrPropsAction));
    if (c.AttrProps) {
      ShownAttr = 0;
      ASSERT_TRUE(Plugin->AttrPropsAction()->Execute());
      EXPECT_NE(0, ShownAttr);
    }
    if (c.ShowForms) {
      ListedClass = 0;
      ASSERT_TRUE(Plugin->ShowFormsAction()->Execute());
      Run();
      EXPECT_EQ(Model.Order, ListedClass) << "the class of the referred orders";
      TKRPropHostDialog* dialog = Plugin->FormsDialog();
      ASSERT_NE(nullptr, dialog);
      EXPECT_EQ(kClassFormListDialog, dialog->Name());
      EXPECT_TEXT_EQ("Список форм класса \"Заказ\"", dialog->GetCaption()->Text());
      EXPECT_TRUE(dialog->Visible());
      EXPECT_FALSE(dialog->IsModal());
    }
    Session()->Selection()->SetSelected(nullptr);
  }
}

}  // namespace fields_plugin_test
}  // namespace kr
