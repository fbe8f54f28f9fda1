// The form buttons' tests: a user's session of the components fixture with the main window shown,
// the client card ("Карточка клиента") and the client list ("Список клиентов") opened on a chosen
// client, and buttons put on them through the API, as the designer's place actions do: owner and
// parent the form, its data source, the view built, placed and shown. The application's clock is
// the manual one: each click moves it on, so that two clicks never make a double click. Modal
// dialogs are answered by queued steps (PanelInputTest); a dialog left waiting ends with
// kStalled. Forms opened by a test are freed, newest first, in TearDown.
//
// A suite changes the session's kind by setting SessionKind in its constructor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "components/buttons/action_buttons.h"
#include "components/design/design_forms.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "metadata/addr/om_addr.h"
#include "panel_input.h"
#include "platform/gui/keys.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/controls/properties.h"

namespace kr::test {

// Where a button goes on a form unless a test says otherwise.
inline constexpr plat::TRect kButtonBounds{20, 100, 120, 130};

class ButtonsTest : public PanelInputTest {
 protected:
  ButtonsTest() { SessionKind = lkUser; }

  void SetUp() override {
    PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    Run();
    FormsBefore = Session()->GetFormCount();
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    CloseFormsAfter(Session(), FormsBefore);
    PanelInputTest::TearDown();
  }

  // --- Forms ---
  // Opens the form on the object (0: none); its root, nil (and a failure) when none came.
  TDesignForm* OpenOn(const TOMFormAddr& address, TObjId object) {
    auto* form = dynamic_cast<TDesignForm*>(OpenForm(address));
    Run();
    EXPECT_NE(nullptr, form) << "the form did not open";
    if (!form) return nullptr;
    if (object != 0) {
      auto objectAddr = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(object));
      SourceOf(form)->GoToObject(objectAddr.get());
      Run();
    }
    return form;
  }
  TDesignForm* OpenCard(TObjId object) { return OpenOn(*Model.ClientCard, object); }
  TDesignForm* OpenList(TObjId object) { return OpenOn(*Model.ClientList, object); }
  static TClDataSource* SourceOf(TCustomScenarioEntity* form) {
    return form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr;
  }
  // The object the source stands on; 0 for none.
  static TObjId CurrentObject(TClDataSource* source) {
    const TOMDObjAddr* current = source ? source->GetCurrentObjAddr() : nullptr;
    return current ? current->ObjectID() : 0;
  }

  // --- Buttons ---
  // A new button of the class on the form, over the form's data source, at the bounds.
  template <class T = TDActionButton>
  T* AddButton(TCustomScenarioEntity* form, const plat::TRect& bounds = kButtonBounds) {
    auto* button = new T(form);
    button->SetParentEntity(form);
    button->SetDataSource(form->DataSource());
    button->BuildView();
    if (TKRButton* control = button->Button()) {
      control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                         bounds.Bottom - bounds.Top);
    }
    button->ShowView();
    button->RefreshView();
    Run();
    return button;
  }
  // The entity's record (its class, fields, control and children), as a form stores it.
  static PCellTree SavedRecord(TCustomScenarioEntity* entity) {
    TObjMaker maker(TObjMaker::CreateNew);
    SaveEntity(maker, entity, 0);
    return maker.DetachTree(true);
  }
  // The record loaded as a new entity on the form, with its view; nil (and the error flags)
  // when the loader left it out.
  template <class T = TDActionButton>
  T* LoadOnto(TCustomScenarioEntity* form, PCellTree record, std::uint8_t* errors = nullptr) {
    TObjMaker maker(TObjMaker::CreateOn, record, false);
    std::uint8_t flags = 0;
    TCustomScenarioEntity* loaded =
        LoadEntity(maker, nullptr, flags, 0, form, form, Session());
    if (errors) *errors = flags;
    Run();
    return dynamic_cast<T*>(loaded);
  }

  // --- Input ---
  // A real click of the mouse button on the middle of the button's control.
  void ClickButton(TDActionButton* button,
                   plat::TMouseButton mouse = plat::TMouseButton::mbLeft) {
    ASSERT_NE(nullptr, button->Button());
    const plat::TPoint point = Centre(button->Button());
    Backend->MouseMove(point);
    Backend->Click(point, mouse == plat::TMouseButton::mbRight ? 1 : 0);
    Clock->Advance(1000);
    Run();
  }
  // Switches the session into design mode (true) or back into run mode.
  void SetDesignMode(bool design) {
    Session()->SetEditMode(design);
    Run();
    ASSERT_EQ(!design, Session()->IsRunMode());
  }

  // Forms open before the test's own.
  int FormsBefore = 0;
};

}  // namespace kr::test
