// The data-source binding as a property: which entities the adapter takes, the combo box's list
// from the selection's shared directory, the editors driven by synthetic input (no question for
// an entity without a source, the question's No keeping and showing the bound source), the
// properties button enabled only with a chosen source, the tool-bar editor of a disabled
// property, and templates that neither carry nor apply the binding.
#include "designer/datasources/ds_select_prop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "components/base/com_props.h"
#include "datasources/base/data_source.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/properties/prop_templates.h"
#include "ds_fixture.h"
#include "foundation/cells/cell.h"
#include "runtime/omui/ds_display.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

using comprops::TComPropCustom;

// An entity that makes its subtree a constructor's (design menu kind 1).
class TConstructorHolder : public TScenarioEntity {
 public:
  KR_CLASS(TConstructorHolder, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  int GetContainerKind() const override { return 1; }
};

struct TEntityFree {
  void operator()(TCustomScenarioEntity* entity) const { FreeEntity(entity); }
};

std::intptr_t ItemData(TCustomDataSource* source) {
  return reinterpret_cast<std::intptr_t>(static_cast<TDataSourceDisplay*>(source));
}

class DSSelectPropTest : public DSDialogsTest {
 protected:
  void SetUp() override {
    DSDialogsTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDSSelectPropAdapter(Man);
    Field1 = AddNameField(Form, {10, 220, 210, 244});
    Field2 = AddNameField(Form, {10, 250, 210, 274});
    Orders = AddSource(Model.Order, true, "Заказы");
    ASSERT_NE(nullptr, Orders);
    Run();
  }
  void TearDown() override {
    Lists.clear();
    DSDialogsTest::TearDown();
  }

  std::vector<TCustomDataSource*> FormSources() {
    std::vector<TCustomDataSource*> list;
    for (TScenarioDataSource* source : Form->GetDataSources(false))
      list.push_back(dynamic_cast<TCustomDataSource*>(source));
    return list;
  }
  TScenarioSelection* Selection() { return Session()->Selection(); }
  void Select(std::initializer_list<TScenarioEntity*> entities) {
    for (TScenarioEntity* entity : entities) Selection()->AddEntity(entity);
  }
  // The entity's binding property, read.
  TCPropDSSelect* PropOf(TObject* entity) {
    Lists.push_back(Man.GetEntityProps(entity));
    auto* prop = dynamic_cast<TCPropDSSelect*>(Lists.back()->FindProp(kDSSelectPropUid));
    if (prop) prop->ReadValue();
    return prop;
  }
  static std::vector<TCustomDataSource*> Offered(TSelectDSCombo* combo) {
    std::vector<TCustomDataSource*> offered;
    TKRTreeItemList* items = combo->GetItems();
    for (int i = 0; i < items->Count(); ++i) {
      for (TCustomDataSource* source : combo->DSList()) {
        if (source && ItemData(source) == items->GetItem(i)->Data) offered.push_back(source);
      }
    }
    return offered;
  }

  comprops::TPropMan Man;
  std::vector<std::unique_ptr<comprops::TPropList>> Lists;
  TDEditField* Field1 = nullptr;
  TDEditField* Field2 = nullptr;
  TClDataSource* Orders = nullptr;
};

TEST_F(DSSelectPropTest, TheAdapterTakesEntitiesOutsideConstructors) {
  std::unique_ptr<TConstructorHolder, TEntityFree> holder(new TConstructorHolder());
  auto* inside = new TConstructorHolder(holder.get());
  inside->SetParentEntity(holder.get());
  auto* label = AddEntity<TDecorLabel>(Form, Form, {10, 300, 110, 320});
  struct TCase {
    const char* Name;
    TObject* Object;
    bool Taken;
  };
  for (const TCase& c : {TCase{"a text field", Field1, true}, TCase{"a label", label, true},
                         TCase{"an entity inside a constructor", inside, false},
                         TCase{"a data source", Orders, false}}) {
    SCOPED_TRACE(c.Name);
    TCPropDSSelect* prop = PropOf(c.Object);
    EXPECT_EQ(c.Taken, prop != nullptr);
    if (!prop) continue;
    EXPECT_TEXT_EQ(kDSSelectCaption, prop->Caption());
    EXPECT_TEXT_EQ(kDSSelectCategory, prop->Category());
    EXPECT_EQ(static_cast<TCustomScenarioEntity*>(c.Object)->DataSource(), prop->DataSource());
  }
}

TEST(DSSelectPropModule, DesignerStartRegistersTheAdapterWithTheProgramsManager) {
  const bool made = comprops::GlobalPropMan() == nullptr;
  comprops::MakeGlobalPropMan();
  ASSERT_TRUE(DesignerModule().Start);
  DesignerModule().Start();
  DesignerModule().Start();
  EXPECT_TRUE(comprops::GlobalPropMan()->Classes().Contains(&TDSSelectAdapter::ClassInfo()));
  if (made) comprops::FreeGlobalPropMan();
}

// The list is the directory the selected entities share; entities of two forms share none, and
// the source shown is then the only item.
TEST_F(DSSelectPropTest, TheListFollowsTheSharedDirectory) {
  auto* card = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
  Run();
  ASSERT_NE(nullptr, card);
  TDEditField* cardField = AddNameField(card, {10, 10, 210, 34});
  TSelectDSCombo combo;
  struct TCase {
    const char* Name;
    std::vector<TScenarioEntity*> Selected;
    TScenarioDataSource* Shown;
    std::vector<TCustomDataSource*> Offered;
  };
  const std::vector<TCustomDataSource*> formSources = FormSources();
  for (const TCase& c :
       {TCase{"nothing selected", {}, nullptr, {}},
        TCase{"nothing selected, a source shown", {}, Orders, {Orders}},
        TCase{"two fields of the form", {Field1, Field2}, Clients, formSources},
        TCase{"fields of two forms", {Field1, cardField}, Clients, {Clients}}}) {
    SCOPED_TRACE(c.Name);
    while (Selection()->GetCount() > 0) Selection()->RemoveEntity(Selection()->GetItem(0));
    Selection()->SetSelected(nullptr);
    for (TScenarioEntity* entity : c.Selected) Selection()->AddEntity(entity);
    combo.ShowDataSource(c.Shown);
    EXPECT_EQ(c.Offered, Offered(&combo));
    EXPECT_EQ(c.Shown, static_cast<TScenarioDataSource*>(combo.SelectedDataSource()));
    EXPECT_EQ(c.Shown != nullptr, combo.PropsAction()->Enabled());
  }
  Run();
}

// Choosing for an entity without a source asks nothing; another source than the bound one asks,
// and No keeps the bound one, written nowhere and shown again.
TEST_F(DSSelectPropTest, ChoosingAsksOnlyWhenABoundSourceChanges) {
  Field1->SetDataSource(nullptr);
  Select({Field1});
  TCPropDSSelect* prop = PropOf(Field1);
  ASSERT_NE(nullptr, prop);
  TWriteCounter writes(*prop);
  auto* editor = dynamic_cast<TDSSelectListEditor*>(ListEditorOf(*prop));
  ASSERT_NE(nullptr, editor);
  TSelectDSCombo* combo = editor->Combo();
  EXPECT_EQ(nullptr, combo->SelectedDataSource());
  EXPECT_FALSE(combo->PropsAction()->Enabled());

  Choose(combo, ItemData(Clients));
  EXPECT_EQ(nullptr, ModalFormOf<TKRMessageBox>());
  EXPECT_EQ(1, writes.Count);
  EXPECT_EQ(static_cast<TScenarioDataSource*>(Clients), Field1->DataSource());
  EXPECT_TRUE(combo->PropsAction()->Enabled());

  struct TCase {
    const char* Name;
    bool Yes;
    TScenarioDataSource* After;
    int Writes;
  };
  for (const TCase& c : {TCase{"No", false, Clients, 1}, TCase{"Yes", true, Orders, 2}}) {
    SCOPED_TRACE(c.Name);
    std::string question;
    Step([&] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      question = box->TextPanel->Text().Text();
      PressKey(c.Yes ? plat::VK_RETURN : plat::VK_ESCAPE);
    });
    Choose(combo, ItemData(Orders));
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ(kDSChangeText, question);
    EXPECT_EQ(c.Writes, writes.Count);
    EXPECT_EQ(c.After, Field1->DataSource());
    EXPECT_EQ(c.After, prop->DataSource());
    // The combo shows what the entity is bound to.
    EXPECT_EQ(c.After, static_cast<TScenarioDataSource*>(combo->SelectedDataSource()));
  }
}

// The properties button opens a modal dialog over the chosen source; without one it is disabled
// and a press opens nothing.
TEST_F(DSSelectPropTest, ThePropertiesButtonNeedsAChosenSource) {
  Select({Field1});
  TCPropDSSelect* prop = PropOf(Field1);
  ASSERT_NE(nullptr, prop);
  auto* editor = dynamic_cast<TDSSelectListEditor*>(ListEditorOf(*prop));
  ASSERT_NE(nullptr, editor);
  TSelectDSCombo* combo = editor->Combo();
  ASSERT_TRUE(combo->PropsAction()->Enabled());
  bool opened = false;
  Step([&] {
    auto* dialog = ModalFormOf<TKRCustomDialog>();
    opened = dialog && dialog != Host.get() && !dynamic_cast<TKRMessageBox*>(dialog);
    PressKey(plat::VK_ESCAPE);
  });
  EXPECT_LT(combo->PropsButton()->Width(), 30);
  Click(combo->PropsButton());
  EXPECT_TRUE(opened);
  EXPECT_FALSE(Script.Stalled);

  prop->SetDataSource(nullptr);
  EXPECT_FALSE(combo->PropsAction()->Enabled());
  EXPECT_FALSE(combo->PropsButton()->Enabled());
  Click(combo->PropsButton());
  EXPECT_EQ(nullptr, ModalFormOf<TKRCustomDialog>());
}

// A disabled property drops its source; its tool-bar combo is disabled, shows nothing and hears
// nothing until the property is enabled again.
TEST_F(DSSelectPropTest, ADisabledPropertyShowsNothingOnTheToolBar) {
  Select({Field1});
  TCPropDSSelect* prop = PropOf(Field1);
  ASSERT_NE(nullptr, prop);
  TWriteCounter writes(*prop);
  auto* editor = dynamic_cast<TDSSelectTBEditor*>(BarEditorOf(*prop));
  ASSERT_NE(nullptr, editor);
  TSelectDSCombo* combo = editor->Combo();
  EXPECT_GE(combo->Width(), 200);
  EXPECT_TEXT_EQ(kDSSelectCaption, combo->Hint());
  EXPECT_TRUE(combo->Enabled());
  EXPECT_EQ(Clients, combo->SelectedDataSource());

  prop->SetEnabled(false);
  EXPECT_EQ(nullptr, prop->DataSource());
  EXPECT_FALSE(combo->Enabled());
  EXPECT_EQ(nullptr, combo->SelectedDataSource());
  EXPECT_FALSE(combo->PropsAction()->Enabled());
  combo->SelectDataSource(Orders);
  EXPECT_EQ(0, writes.Count);

  prop->SetEnabled(true);
  prop->ReadValue();
  EXPECT_TRUE(combo->Enabled());
  EXPECT_EQ(Clients, combo->SelectedDataSource());
  EXPECT_EQ(static_cast<TScenarioDataSource*>(Clients), Field1->DataSource());
}

// A source freed while the property holds it reads as none.
TEST_F(DSSelectPropTest, AFreedSourceReadsAsNone) {
  TCPropDSSelect* prop = PropOf(Field1);
  ASSERT_NE(nullptr, prop);
  TClDataSource* spare = AddSource(Model.Group, true, "Группы");
  ASSERT_NE(nullptr, spare);
  prop->SetDataSource(spare);
  EXPECT_EQ(static_cast<TScenarioDataSource*>(spare), prop->DataSource());
  Form->ExtractDataSource(spare).reset();
  EXPECT_EQ(nullptr, prop->DataSource());
}

// A template collects no binding, and applying one marked used (even taken from an entity of
// another source) keeps the binding of every entity it is applied to.
TEST_F(DSSelectPropTest, TemplatesNeverCarryTheBinding) {
  Field2->SetDataSource(Orders);
  std::unique_ptr<TComValues> values = CollectEntityValues(&Man, Field2);
  ASSERT_NE(nullptr, values);
  const TPropValue* binding = values->Find(kDSSelectPropUid);
  ASSERT_NE(nullptr, binding);
  EXPECT_EQ(nullptr, binding->Cell());
  for (int i = 0; i < values->Count(); ++i) values->Value(i)->Used = true;
  ApplyEntityValues(&Man, Field1, *values);
  EXPECT_EQ(static_cast<TScenarioDataSource*>(Clients), Field1->DataSource());
  EXPECT_EQ(static_cast<TScenarioDataSource*>(Orders), Field2->DataSource());

  TCPropDSSelect* prop = PropOf(Field1);
  ASSERT_NE(nullptr, prop);
  EXPECT_EQ(nullptr, prop->GetValueCell().get());
  TCellHolder cell(IntegerToCell(5));
  prop->SetValueCell(cell.get());
  EXPECT_EQ(static_cast<TScenarioDataSource*>(Clients), prop->DataSource());
}

}  // namespace
}  // namespace kr::test
