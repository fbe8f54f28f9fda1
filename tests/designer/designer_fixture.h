// The scenario designer's tests: the form components' session fixture (a designer's local
// session on the headless back end with the manual clock, the small model and its forms), with
// the engine services composed up to the designer's module, so that the form components reach
// the designer's entries (caption labels and their texts).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/buttons/script_button.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "components/grid/grid.h"
#include "components/trees/data_tree.h"
#include "components_engine.h"
#include "components_fixture.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "runtime/client/main_form.h"
#include "support/engine_fixture.h"

namespace kr::test {

// Installs the form components' part as the designer's module (or a module above it) fills it,
// over the services a form components' fixture installed in real (after that fixture's SetUp).
inline void UseDesignerServices(std::optional<plat::TScopedEngineServices>& real,
                                const plat::TEngineModule& top = DesignerModule()) {
  const plat::TEngineServices composed = ComposeEngineUpTo(top);
  real.reset();
  real.emplace(ComponentsEngineServices().With(composed.Get<TComponentsServices>()));
}

class DesignerTest : public ComponentsTest {
 protected:
  explicit DesignerTest(plat::TSize screen = {800, 600}) : ComponentsTest(screen) {}

  void SetUp() override {
    // Registers the designer's classes (and those of every module below) before the
    // application starts, so that stored forms can name them.
    const plat::TEngineServices composed = ComposeEngineUpTo(DesignerModule());
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    UseDesignerServices(Real);
  }

  // Synthetic input: each step after a second of the manual clock, the messages run after it.
  void Advance() { Clock->Advance(1000); }

  // The main window shown (the application counts as started, so no login runs), so that
  // forms paint and take synthetic input.
  void ShowMainWindow() {
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
  }

  // A new entity of the class under the parent, over the form's data source, owned by its parent
  // as the designer makes it, its control at the bounds and shown.
  template <class T>
  T* AddEntity(TCustomScenarioEntity* form, TCustomScenarioEntity* parent,
               const plat::TRect& bounds) {
    auto* entity = new T(parent);
    entity->SetParentEntity(parent);
    entity->SetDataSource(form->DataSource());
    entity->BuildView();
    if (auto* control = dynamic_cast<plat::TControl*>(entity->GetControl())) {
      control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                         bounds.Bottom - bounds.Top);
    }
    entity->ShowView();
    return entity;
  }
  // A text field over the client's name.
  TDEditField* AddNameField(TDesignForm* form, const plat::TRect& bounds) {
    auto* field = new TDEditField(form);
    field->SetParentEntity(form);
    field->SetDataSource(form->DataSource());
    field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientName, 0)));
    field->BuildView();
    if (auto* control = dynamic_cast<plat::TControl*>(field->GetControl())) {
      control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                         bounds.Bottom - bounds.Top);
    }
    field->ShowView();
    return field;
  }

  // The designed form: the client list with its grid, a text field over the name, a tree and a
  // script button. Nil (and a failure) when the form did not open.
  struct TDesignedForm {
    TDesignListForm* Form = nullptr;
    TDEditField* NameField = nullptr;
    TDGrid* Grid = nullptr;
    TDPTree* Tree = nullptr;
    TDScriptButton* Button = nullptr;
  };
  TDesignedForm OpenDesignedForm() {
    TDesignedForm designed;
    designed.Form = dynamic_cast<TDesignListForm*>(OpenForm(*Model.ClientList));
    Run();
    EXPECT_NE(nullptr, designed.Form) << "the list form did not open";
    if (!designed.Form) return designed;
    TDesignListForm* form = designed.Form;
    // A new list form comes with its grid.
    for (int i = 0; i < form->GetChildCount() && !designed.Grid; ++i) {
      designed.Grid = dynamic_cast<TDGrid*>(form->GetChild(i));
    }
    designed.NameField = AddNameField(form, {10, 220, 210, 244});
    designed.Tree = AddEntity<TDPTree>(form, form, {220, 220, 420, 380});
    designed.Button = AddEntity<TDScriptButton>(form, form, {10, 260, 110, 290});
    Run();
    return designed;
  }

  // The generated form: the client card's window at 1280 x 800 holding the entities in a
  // grid of cells, labels, panels, shapes and text fields in turn. Nil (and a failure) when the
  // card did not open.
  static constexpr int kGeneratedCount = 500;
  static constexpr int kGeneratedColumns = 25;
  static constexpr int kCellWidth = 50, kCellHeight = 36;
  static constexpr int kEntityWidth = 40, kEntityHeight = 24;
  TDesignForm* OpenGeneratedForm(std::vector<TScenarioEntity*>& entities,
                                 int count = kGeneratedCount) {
    auto* form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    EXPECT_NE(nullptr, form) << "the card did not open";
    if (!form) return nullptr;
    if (form->Window()) form->Window()->SetBounds(0, 0, 1280, 800);
    for (int i = 0; i < count; ++i) {
      const int x = 5 + (i % kGeneratedColumns) * kCellWidth;
      const int y = 5 + (i / kGeneratedColumns) * kCellHeight;
      const plat::TRect bounds{x, y, x + kEntityWidth, y + kEntityHeight};
      switch (i % 4) {
        case 0: entities.push_back(AddEntity<TDecorLabel>(form, form, bounds)); break;
        case 1: entities.push_back(AddEntity<TDecorPanel>(form, form, bounds)); break;
        case 2: entities.push_back(AddEntity<TDecorShape>(form, form, bounds)); break;
        default: entities.push_back(AddNameField(form, bounds)); break;
      }
    }
    Run();
    return form;
  }
};

}  // namespace kr::test
