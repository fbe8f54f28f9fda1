// Opening a form of the list or the combo for editing in a session of the form components'
// fixture: refused while scenarios run, opened through the session in edit mode; and the form
// components' entries as the designer's module record fills them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/fields/ref_button.h"
#include "components_fixture.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/forms/form_list.h"
#include "designer_om/forms/form_select.h"
#include "designer_om/forms/form_services.h"
#include "storage/forms/form_load_options.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"

namespace kr {
namespace {

class FormEditTest : public test::ComponentsTest {
 protected:
  FormEditTest() { AnswerConstructorDesktop = false; }
  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    Designer.emplace(plat::EngineServices().With(
        test::ComposeEngineUpTo(DesignerOMModule()).Get<TComponentsServices>()));
  }
  void TearDown() override {
    List.reset();
    Combo.reset();
    test::CloseFormsAfter(Session(), 0);
    Designer.reset();
    test::ComponentsTest::TearDown();
  }
  // The list of "Клиент" with the form selected.
  TOMFormListPanel& ListWith(const TOMFormAddr& form) {
    List = std::make_unique<TOMFormListPanel>();
    List->SetTypeAddr(std::make_unique<TOMTypeAddr>(Model.Client));
    TKRCustomTreeItem* item = FindEntityTreeItem(*List->Tree(), const_cast<TOMFormAddr*>(&form));
    EXPECT_NE(nullptr, item);
    if (item) List->Tree()->SelectItem(item);
    return *List;
  }

  std::optional<plat::TScopedEngineServices> Designer;
  std::unique_ptr<TOMFormListPanel> List;
  std::unique_ptr<TFormSelectCombo> Combo;
};

TEST_F(FormEditTest, EditIsRefusedWhileScenariosRunAndOpensInEditMode) {
  ASSERT_TRUE(Session()->IsRunMode());
  const int open = Session()->GetFormCount();
  TOMFormListPanel& list = ListWith(*Model.ClientCard);
  EXPECT_THROW_MSG(list.EditAction()->Execute(), plat::Exception, kEditInRunMode);
  EXPECT_EQ(open, Session()->GetFormCount());

  Session()->SetEditMode(true);
  ASSERT_FALSE(Session()->IsRunMode());
  ASSERT_TRUE(list.EditAction()->Execute());
  ASSERT_EQ(open + 1, Session()->GetFormCount());
  auto* form = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(open));
  ASSERT_NE(nullptr, form);
  ASSERT_NE(nullptr, form->FormAddr());
  EXPECT_TRUE(form->FormAddr()->IsEqualTo(*Model.ClientCard));
}

// The combo's view opens the chosen form, or for the default item the class's default form of
// the purpose; while scenarios run it is refused with its own text.
TEST_F(FormEditTest, ComboViewOpensTheChosenOrDefaultForm) {
  Combo = std::make_unique<TFormSelectCombo>();
  Combo->FormTypeFilter = ftClass;
  Combo->Purpose = 2;
  Combo->SetTypeAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  Combo->SelectForm(nullptr);
  ASSERT_TEXT_EQ(kFormDefaultItem, Combo->Combo()->GetText());
  const int open = Session()->GetFormCount();
  EXPECT_THROW_MSG(Combo->ViewAction()->Execute(), plat::Exception, kViewInRunMode);
  EXPECT_EQ(open, Session()->GetFormCount());

  Session()->SetEditMode(true);
  ASSERT_TRUE(Combo->ViewAction()->Execute());
  ASSERT_EQ(open + 1, Session()->GetFormCount());
  auto* form = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(open));
  ASSERT_NE(nullptr, form);
  // The first list form stands in for the unset default of the list purpose.
  EXPECT_TRUE(form->FormAddr()->IsEqualTo(*Model.ClientList));
}

// The module record fills every entry the forms answer; the options panel of each mode shows the
// rows of its purposes.
TEST_F(FormEditTest, ModuleRecordFillsTheFormEntries) {
  const TComponentsServices& part = plat::ServicePart<TComponentsServices>();
  ASSERT_TRUE(part.ShowFormProps && part.ShowFormExport && part.MakeFormChooser &&
              part.MakeFormOptionsPanel && part.MakeFormListPanel);
  struct Case {
    int Mode;
    bool Rows[4];
  };
  const Case cases[] = {{2, {false, true, true, true}},
                        {3, {true, true, true, true}},
                        {4, {true, true, true, true}}};
  std::unique_ptr<TFormLoadOptions> options = TFormLoadOptions::CreateForType(
      std::make_unique<TOMTypeAddr>(Model.Client).get(), FacadeFormLoadTypes());
  plat::TComponent owner(nullptr);
  for (const Case& c : cases) {
    auto* panel = dynamic_cast<TFormLoadOptPanel*>(part.MakeFormOptionsPanel(&owner, options.get(), c.Mode));
    ASSERT_NE(nullptr, panel);
    panel->LoadValues();
    for (int purpose = 0; purpose < 4; ++purpose)
      EXPECT_EQ(c.Rows[purpose], panel->Row(purpose)->Visible()) << c.Mode << " " << purpose;
  }
  auto* list = dynamic_cast<TOMFormListPanel*>(part.MakeFormListPanel(&owner, TOMTypeAddr(Model.Client)));
  ASSERT_NE(nullptr, list);
  EXPECT_NE(nullptr, FindEntityTreeItem(*list->Tree(), Model.ClientCard.get()));
  std::unique_ptr<TFormChooser> chooser = part.MakeFormChooser(&owner, fkList);
  ASSERT_NE(nullptr, chooser);
  int changes = 0;
  chooser->OnChange = [&] { ++changes; };
  const TOMTypeAddr client(Model.Client);
  chooser->SetTypeAddr(&client);
  chooser->SelectForm(Model.ClientList.get());
  std::unique_ptr<TOMFormAddr> chosen = chooser->GetSelectedForm();
  ASSERT_NE(nullptr, chosen);
  EXPECT_TRUE(chosen->IsEqualTo(*Model.ClientList));
  // Only list forms are offered; selecting from outside calls nothing.
  EXPECT_EQ(nullptr, dynamic_cast<TFormSelectCombo*>(chooser->Control())->Combo()->FindByText(
                         EntityCaption(Model.ClientCard.get())));
  EXPECT_EQ(0, changes);
  chooser.reset();
}

}  // namespace
}  // namespace kr
