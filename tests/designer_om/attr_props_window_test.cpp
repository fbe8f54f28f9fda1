// A designer adds an element to an array attribute in a real SDL2 window (Xvfb in CI): the form
// components' session with the object-model designer's entries, the client card open with an
// edit field over "Телефоны" selected. "AttrPropsAction" shows the attribute properties dialog,
// where the designer picks the "Элементы" page, presses "Добавить элемент", types the name,
// presses OK and then "Применить". The new row is read back from the window's pixels and the
// element is stored.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "components/fields/fields_plugin.h"
#include "components_window.h"
#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/designer_om_module.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "runtime/base/common_types.h"
#include "support/engine_fixture.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "support/window_shot.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

class AttrPropsWindowTest : public test::ComponentsWindowTest {
 protected:
  AttrPropsWindowTest() {
    ExtendModel = [this](TMetaConstructor& mc) {
      Phones = mc.CreateAttr(Model.Client, "Телефоны", 0, 0, {"Домашний", "Рабочий"}, 2, 0, 0,
                             "", PhysArray, 10)->IDA;
    };
  }
  void SetUp() override {
    test::ComponentsWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The form components' entries as the object-model designer's module record fills them; the
    // session starts again, so that the data-field plug-in offers "AttrPropsAction".
    const TComponentsServices designer =
        test::ComposeEngineUpTo(DesignerOMModule()).Get<TComponentsServices>();
    Designer.emplace(plat::EngineServices().With(designer));
    App->StopSession();
    App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
    Settle();
    ASSERT_NE(nullptr, Session());
    Script.Install([] { return test::EndModalForms(-99); }, true);
  }
  void TearDown() override {
    if (!Started) return;
    plat::Application().OnIdle = nullptr;
    for (TOMAttrPropDialog* dialog : Dialogs()) delete dialog;
    if (Session()) Session()->Selection()->SetSelected(nullptr);
    if (Form) FreeEntity(Form);
    Form = nullptr;
    if (App) App->StopSession();
    Designer.reset();
    test::ComponentsWindowTest::TearDown();
  }

  static std::vector<TOMAttrPropDialog*> Dialogs() {
    std::vector<TOMAttrPropDialog*> found;
    for (TKRCustomPanel* panel : PanelRegistry())
      if (auto* dialog = dynamic_cast<TOMAttrPropDialog*>(panel)) found.push_back(dialog);
    return found;
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  static plat::TPoint Middle(const plat::TRect& r) {
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  static plat::TPoint Middle(plat::TControl* control) {
    return Middle(test::ControlScreenRect(control));
  }
  // The screen rectangle of a tree item's row.
  static plat::TRect RowRect(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    const plat::TRect rect = tree->ItemDisplayRect(item);
    const plat::TPoint origin = tree->ClientPanel()->ClientToScreen({0, 0});
    return {origin.X + rect.Left, origin.Y + rect.Top, origin.X + rect.Right,
            origin.Y + rect.Bottom};
  }
  void ClickRow(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    const plat::TRect row = RowRect(tree, item);
    test::PushSdlClick({row.Left + tree->Indent() + 4, (row.Top + row.Bottom) / 2});
    Settle();
  }

  std::int32_t Phones = 0;
  TDesignForm* Form = nullptr;
  std::optional<plat::TScopedEngineServices> Designer;
  test::TIdleScript Script;
};

TEST_F(AttrPropsWindowTest, AddedElementIsShownAndStored) {
  Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
  ASSERT_NE(nullptr, Form);
  auto* field = new TDEditField(Form);
  field->SetParentEntity(Form);
  field->SetDataSource(Form->DataSource());
  field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Phones, 0)));
  field->BuildView();
  field->SetSession(Session());
  Settle();
  Session()->Selection()->SetSelected(field);
  TKRCustomAction* action = Session()->SessionActions()->FindByName(kAttrPropsAction);
  ASSERT_NE(nullptr, action);
  ASSERT_TRUE(action->Execute());
  Settle();
  const std::vector<TOMAttrPropDialog*> shown = Dialogs();
  ASSERT_EQ(1u, shown.size());
  TOMAttrPropDialog* dialog = shown[0];
  EXPECT_TRUE(dialog->Visible());
  EXPECT_FALSE(dialog->IsModal());

  TKRTreePageControl* pages = dialog->PageControl();
  ClickRow(pages->Tree(), pages->PageItem(dialog->ElementsPage()));
  ASSERT_EQ(dialog->ElementsPage(), pages->ActivePage());

  Step([] {
    auto* input = test::ModalFormOf<TKRInputDialog>();
    ASSERT_NE(nullptr, input);
    test::PushSdlText(test::Utf8("Мобильный"));
  });
  Step([] {
    auto* input = test::ModalFormOf<TKRInputDialog>();
    ASSERT_NE(nullptr, input);
    test::PushSdlClick(Middle(input->ButtonOk));
  });
  Step([] {});
  test::PushSdlClick(Middle(dialog->AddElementButton()));
  Settle();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(3, dialog->ElementList()->Items()->Count());

  test::PushSdlClick(Middle(dialog->ButtonApply));
  Settle();
  const TAttr* stored = OMGlobal().Declaration()->TypeByIDT(Model.Client)->AttrByIDAOrNil(Phones);
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(3, stored->ElementCount);
  ASSERT_EQ(3, stored->ElementNames.Count());
  EXPECT_TEXT_EQ("Мобильный", stored->ElementNames.Strings(2));

  // The reloaded list shows the third row: its number and the name, read from the pixels.
  TKRCustomTreeItem* row = dialog->ElementList()->Items()->GetItem(2);
  const plat::TRect rect = RowRect(dialog->ElementList(), row);
  Settle();
  test::TWindowShot shot = test::ShownShot(*Sdl, kWidth, kHeight);
  if (!shot.Empty()) test::SaveShotPng(shot, "/tmp/korvalenta-attr-props-window.png");
  EXPECT_EQ((std::vector<int>{1, 9}), test::ShotWordLengths(shot, rect, 1));
}

}  // namespace
}  // namespace kr
