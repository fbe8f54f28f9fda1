// The reference button on forms of the fixture's local session: the form it opens and over what
// it is linked, the creation of a missing object (the subclass question, the reverse relation),
// the modal lock, the enabled rules, design mode, the stored form options and the forms panel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/data/successor_dialog.h"
#include "components/design/design_forms.h"
#include "components/fields/ref_button.h"
#include "components_fixture.h"
#include "data/actions/om_actions.h"
#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "data/values/atom_paths.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/entity_tree_record.h"
#include "storage/base/component_saver.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/properties.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {
namespace ref_button_test {

class RefButtonTest : public test::ComponentsTest {
 protected:
  RefButtonTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    TOMType* group = OMGlobal().TypeByIDT(Model.Group);
    TOMType* order = OMGlobal().TypeByIDT(Model.Order);
    ASSERT_NE(nullptr, group);
    ASSERT_NE(nullptr, order);
    GroupCard = CreateTypeForm(*group, "Карточка группы", ftClass, fkObject);
    GroupList = CreateTypeForm(*group, "Список групп", ftClass, fkList);
    OrderCard = CreateTypeForm(*order, "Карточка заказа", ftClass, fkObject);
    Run();
    // Modal dialogs are answered by the queued steps; one left waiting is cancelled.
    Script.Install([] { return test::EndModalForms(mrCancel); }, true);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    test::CloseFormsAfter(Session(), FormsBefore);
    test::ComponentsTest::TearDown();
  }

  // Opens the form on the object (0: no object); its root.
  TDesignForm* OpenOn(const TOMFormAddr& address, TObjId object) {
    if (FormsBefore < 0) FormsBefore = Session()->GetFormCount();
    auto* form = dynamic_cast<TDesignForm*>(OpenForm(address));
    Run();
    EXPECT_NE(nullptr, form);
    if (!form) return nullptr;
    if (object != 0) {
      auto address = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(object));
      SourceOf(form)->GoToObject(address.get());
      Run();
    }
    return form;
  }
  static TClDataSource* SourceOf(TCustomScenarioEntity* form) {
    return form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr;
  }
  // A reference button on the form over the attribute of the class.
  template <class T = TDRefButton>
  T* AddButton(TDesignForm* form, std::int32_t idt, std::int32_t ida, bool canCreate = false,
               bool modal = false) {
    auto* button = new T(form);
    button->SetParentEntity(form);
    button->SetDataSource(form->DataSource());
    button->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(idt, ida, 0)));
    button->SetCanCreate(canCreate);
    button->SetModalMode(modal);
    button->BuildView();
    button->ShowView();
    // The sources read again, now with the button's value.
    if (auto* group = dynamic_cast<TDSClGroup*>(Session()->GetDSGroup())) group->RefreshAll();
    Run();
    button->RefreshView();
    return button;
  }
  static void Click(TDCustomRefButton* button) {
    TKRClickRec click;
    click.Sender = button->Button();
    button->Button()->DoClick(click);
  }
  // The form opened last; nil when none was opened since the first form of the test.
  TCustomScenarioEntity* NewestForm(int countBefore) {
    if (Session()->GetFormCount() <= countBefore) return nullptr;
    return dynamic_cast<TCustomScenarioEntity*>(
        Session()->GetForm(Session()->GetFormCount() - 1));
  }
  static std::uint32_t CurrentObject(TClDataSource* source) {
    const TOMDObjAddr* current = source ? source->GetCurrentObjAddr() : nullptr;
    auto* address = current ? dynamic_cast<TAtomDataAddr*>(&current->DataAddr()) : nullptr;
    return address ? address->GetObjectID() : 0;
  }
  // A second subclass of "Клиент" in the running metadata.
  void AddPartnerClass() {
    OMGlobal().BeginUpdate();
    GetCurrentMetaConstructor()->CreateType("Партнёр", tkClass, Model.Client);
    OMGlobal().EndUpdate();
    Run();
  }

  // An order without a client, made in the store.
  TObjId MakeOrder() {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    TWriteBlock block(engine);
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(*engine.CurrentDeclaration()->TypeByIDT(Model.Order), &id));
    EXPECT_TRUE(QSetFloatValue(Model.OrderTotal, 0, 10));
    block.End(true);
    return id;
  }
  // The object the current object of the source refers to over the attribute; 0: none.
  static std::uint32_t ReferenceOf(TClDataSource& source, std::int32_t attr) {
    const TOMDObjAddr* current = source.GetCurrentObjAddr();
    if (!current) return 0;
    const std::int32_t idt = source.GetClassAddr() ? source.GetClassAddr()->IDT : 0;
    std::unique_ptr<TCustomVal> value = source.GetAttrValue(TOMAttrAddr(idt, attr, 0), 0, current);
    auto* address = dynamic_cast<TAtomDataAddr*>(value ? AtomOf(value.get()) : nullptr);
    return address ? address->GetObjectID() : 0;
  }
  static bool ObjectLives(TObjId id) {
    TReadBlock block(GlobalTransactionEngine());
    try {
      std::unique_ptr<TStructVal> value = TStructVal::CreateByID(id);
      return value && value->Type && !value->IsDeleted();
    } catch (const std::exception&) {
      return false;
    }
  }

  std::unique_ptr<TOMFormAddr> GroupCard, GroupList, OrderCard;
  int FormsBefore = -1;
  test::TIdleScript Script;
};

// --- Opening ---------------------------------------------------------------------------------------

// A single reference opens the object form of the referenced object, an incoming relation the
// class's list form; the opened form follows the field's source over the attribute.
TEST_F(RefButtonTest, OpensTheFormOfTheReferenceLinkedOverTheAttribute) {
  struct TCase {
    const char* Name;
    std::int32_t Attr;
    TObjId On;
    const TOMFormAddr* Opens;
    TObjId Current;  // the opened form's current object; 0: not checked
  };
  const TCase cases[] = {
      {"the parent group", Model.GroupParent, Model.WholesaleGroup, GroupCard.get(),
       Model.AllGroup},
      {"the subgroups", Model.GroupChildren, Model.AllGroup, GroupList.get(), Model.WholesaleGroup},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDesignForm* form = OpenOn(*GroupCard, c.On);
    ASSERT_NE(nullptr, form);
    auto* button = AddButton(form, Model.Group, c.Attr);
    const int before = Session()->GetFormCount();
    Click(button);
    Run();
    auto* opened = dynamic_cast<TCustomFormEntity*>(NewestForm(before));
    ASSERT_NE(nullptr, opened);
    ASSERT_NE(nullptr, opened->FormAddr());
    EXPECT_TRUE(opened->FormAddr()->IsEqualTo(*c.Opens));
    TClDataSource* linked = SourceOf(opened);
    ASSERT_NE(nullptr, linked);
    ASSERT_LT(0, linked->MasterLinks().Count()) << "the form's source was not linked";
    EXPECT_EQ(SourceOf(form), linked->MasterLinks().GetLink(0)->Master());
    EXPECT_EQ(static_cast<std::uint32_t>(c.Current), CurrentObject(SourceOf(opened)));
    FreeEntity(opened);
    FreeEntity(form);
    Run();
  }
}

// In design mode a click whose form is open already brings that form to the front and opens no
// second one.
TEST_F(RefButtonTest, InDesignModeAnOpenFormIsBroughtToTheFront) {
  TDesignForm* form = OpenOn(*GroupCard, 0);
  TDesignForm* target = OpenOn(*GroupList, 0);
  ASSERT_NE(nullptr, form);
  ASSERT_NE(nullptr, target);
  auto* button = AddButton(form, Model.Group, Model.GroupChildren);
  Session()->SetEditMode(true);
  Run();
  ASSERT_FALSE(Session()->IsRunMode());
  // The button's own form comes to the front; the click raises the open list over it again.
  if (auto* window = dynamic_cast<plat::TControl*>(form->GetControl())) window->BringToFront();
  const int before = Session()->GetFormCount();
  // A click in design mode is also the designer's (its menu): the button's own action clicks.
  ASSERT_TRUE(button->ClickAction()->Execute());
  Run();
  EXPECT_EQ(before, Session()->GetFormCount()) << "no second copy";
  auto* list = dynamic_cast<plat::TWinControl*>(target->GetControl());
  ASSERT_NE(nullptr, list);
  plat::TWinControl* desk = list->Parent();
  ASSERT_NE(nullptr, desk);
  EXPECT_EQ(list, desk->Controls(desk->ControlCount() - 1)) << "the open list is in front";
  Session()->SetEditMode(false);
  Run();
}

// --- Creation --------------------------------------------------------------------------------------

// An empty reference with CanCreate opens the object form of the class on a new object, linked
// to the field's source over the reference.
TEST_F(RefButtonTest, CreationOpensTheObjectFormOnANewObject) {
  TDesignForm* form = OpenOn(*GroupCard, Model.AllGroup);
  ASSERT_NE(nullptr, form);
  auto* button = AddButton(form, Model.Group, Model.GroupParent, true);
  EXPECT_TRUE(button->CreationPossible());
  const int before = Session()->GetFormCount();
  Click(button);
  Run();
  auto* opened = dynamic_cast<TCustomFormEntity*>(NewestForm(before));
  ASSERT_NE(nullptr, opened);
  ASSERT_NE(nullptr, opened->FormAddr());
  EXPECT_TRUE(opened->FormAddr()->IsEqualTo(*GroupCard));
  TClDataSource* created = SourceOf(opened);
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(dmtNew, created->ModifyType());
  ASSERT_NE(nullptr, created->GetClassAddr());
  EXPECT_EQ(Model.Group, created->GetClassAddr()->IDT);
  ASSERT_LT(0, created->MasterLinks().Count());
  EXPECT_EQ(SourceOf(form), created->MasterLinks().GetLink(0)->Master());
}

// A class with one subclass creates that subclass without a question; with several the user is
// asked, and Cancel opens nothing.
TEST_F(RefButtonTest, CreationAsksForTheSubclassOnlyWhenThereAreSeveral) {
  TDesignForm* form = OpenOn(*OrderCard, 0);
  ASSERT_NE(nullptr, form);
  auto* button = AddButton(form, Model.Order, Model.OrderClient, true);
  // A new order: its client is empty.
  TClDataSource* orders = SourceOf(form);
  const TOMTypeAddr orderClass(Model.Order);
  orders->BeginModify(dmtNew, &orderClass, false);
  Run();
  ASSERT_TRUE(button->CreationPossible());

  int before = Session()->GetFormCount();
  Click(button);
  Run();
  EXPECT_EQ(nullptr, test::ModalFormOf<TQuerySuccessorDialog>());
  TCustomScenarioEntity* opened = NewestForm(before);
  ASSERT_NE(nullptr, opened);
  TClDataSource* created = SourceOf(opened);
  ASSERT_NE(nullptr, created);
  ASSERT_NE(nullptr, created->GetClassAddr());
  EXPECT_EQ(Model.Vip, created->GetClassAddr()->IDT) << "the one subclass";
  EXPECT_EQ(dmtNew, created->ModifyType());
  created->EndModify(false, false);
  FreeEntity(opened);
  Run();

  AddPartnerClass();
  bool asked = false;
  Script.Steps.push_back([&asked] {
    auto* dialog = test::ModalFormOf<TQuerySuccessorDialog>();
    asked = dialog != nullptr;
    if (dialog) dialog->SetModalResult(mrCancel);
  });
  before = Session()->GetFormCount();
  Click(button);
  Run();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(before, Session()->GetFormCount()) << "Cancel opens nothing";
}

// The model with a one-to-one relation besides: the order's "Покупатель" and the client's
// "Покупка".
class RefButtonLinkBackTest : public RefButtonTest {
 protected:
  RefButtonLinkBackTest() {
    ExtendModel = [this](TMetaConstructor& constructor) {
      TDeclaration& decl = *constructor.GetDeclaration();
      Buyer = constructor.CreateRelationEnd(decl.TypeByIDT(Model.Order), 0, 0, 0, 0, 0, 0,
                                            rkChain, "Покупка", "Покупатель",
                                            decl.TypeByIDT(Model.Client))->IDA;
    };
  }
  std::int32_t Buyer = 0;
};

// Applying the new object's form links it back: the order whose empty reference made it holds it
// after the order's source reads again, for a relation whose other end lists the orders and for a
// one-to-one relation; Cancel leaves the reference empty and keeps no object.
TEST_F(RefButtonLinkBackTest, TheCreatedObjectIsLinkedBackOnApply) {
  const std::int32_t buyer = Buyer;
  struct TCase {
    const char* Name;
    std::int32_t Attr;
    bool Apply;
  };
  const TCase cases[] = {
      {"the other end lists the orders", Model.OrderClient, true},
      {"one to one", buyer, true},
      {"cancelled", Model.OrderClient, false},
      {"one to one, cancelled", buyer, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TObjId order = MakeOrder();
    TDesignForm* form = OpenOn(*OrderCard, order);
    ASSERT_NE(nullptr, form);
    auto* button = AddButton(form, Model.Order, c.Attr, true);
    ASSERT_TRUE(button->CreationPossible());
    const int before = Session()->GetFormCount();
    Click(button);
    Run();
    TCustomScenarioEntity* opened = NewestForm(before);
    ASSERT_NE(nullptr, opened);
    TClDataSource* created = SourceOf(opened);
    ASSERT_NE(nullptr, created);
    ASSERT_EQ(dmtNew, created->ModifyType());
    const TObjId made = CurrentObject(created);
    ASSERT_NE(0u, made);
    created->SetAttrValue(TOMAttrAddr(Model.Client, Model.ClientName, 0),
                          AtomValueToCell(*TAtomString::CreateStr("Новиков")), false, 0);
    created->EndModify(c.Apply, false);
    Run();
    TClDataSource* orders = SourceOf(form);
    orders->Refresh();
    Run();
    EXPECT_EQ(c.Apply ? made : 0u, ReferenceOf(*orders, c.Attr));
    EXPECT_EQ(c.Apply, ObjectLives(made));
    FreeEntity(opened);
    FreeEntity(form);
    Run();
  }
}

// --- Modal mode ------------------------------------------------------------------------------------

// With ModalMode the button's form takes no input while the opened form exists.
TEST_F(RefButtonTest, ModalModeLocksTheFormUntilTheOpenedFormGoes) {
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "modal" : "not modal");
    TDesignForm* form = OpenOn(*GroupCard, Model.WholesaleGroup);
    ASSERT_NE(nullptr, form);
    auto* button = AddButton(form, Model.Group, Model.GroupParent, false, modal);
    const int before = Session()->GetFormCount();
    Click(button);
    Run();
    TCustomScenarioEntity* opened = NewestForm(before);
    ASSERT_NE(nullptr, opened);
    EXPECT_EQ(!modal, form->Window()->GetEnabled());
    EXPECT_EQ(modal ? opened : nullptr, button->ModalForm());
    FreeEntity(opened);
    Run();
    EXPECT_TRUE(form->Window()->GetEnabled());
    EXPECT_EQ(nullptr, button->ModalForm());
    FreeEntity(form);
    Run();
  }
}

// --- Enabled rules ---------------------------------------------------------------------------------

// In run mode the button needs a current object, and for a single reference a value, an
// embedding, or creation allowed; in design mode it is always enabled.
TEST_F(RefButtonTest, TheDataEnabledRules) {
  struct TCase {
    const char* Name;
    std::int32_t Attr;
    TObjId On;  // 0: no current object
    bool CanCreate;
    bool Design;
    bool Enabled;
  };
  const TCase cases[] = {
      {"a set reference", Model.GroupParent, Model.WholesaleGroup, false, false, true},
      {"an empty reference", Model.GroupParent, Model.AllGroup, false, false, false},
      {"an empty reference that can be created", Model.GroupParent, Model.AllGroup, true, false,
       true},
      {"an incoming relation", Model.GroupChildren, Model.AllGroup, false, false, true},
      {"no current object", Model.GroupParent, 0, true, false, false},
      {"design mode", Model.GroupParent, Model.AllGroup, false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Session()->SetEditMode(c.Design);
    Run();
    TDesignForm* form = OpenOn(*GroupCard, c.On);
    ASSERT_NE(nullptr, form);
    auto* button = AddButton(form, Model.Group, c.Attr, c.CanCreate);
    EXPECT_EQ(c.Enabled, button->DataEnabled());
    EXPECT_EQ(c.Enabled, button->Button()->GetEnabled());
    FreeEntity(form);
    Run();
  }
}

// --- Record ----------------------------------------------------------------------------------------

// "FormOptions" is stored only when the options choose something, and read back with the choice.
TEST_F(RefButtonTest, TheFormOptionsAreStoredOnlyWhenTheyChooseSomething) {
  TDesignForm* form = OpenOn(*GroupCard, 0);
  ASSERT_NE(nullptr, form);
  auto* button = AddButton(form, Model.Group, Model.GroupParent);
  const auto save = [](TDCustomRefButton& field) {
    TObjMaker maker(TObjMaker::CreateNew);
    field.SaveToMaker(maker);
    return maker.DetachTree(false);
  };
  ASSERT_NE(nullptr, button->EnsureFormOptions());
  {
    TObjMaker record(TObjMaker::CreateOn, save(*button), true);
    TComponentSaver saver(&record);
    EXPECT_EQ(nullptr, saver.ReadValue(kRefFormOptionsKey)) << "empty options";
  }
  button->FormOptions()->Forms().SetSlot(1, CloneOMAddr(GroupList.get()));
  PCell stored = save(*button);
  auto copy = std::make_unique<TDRefButton>();
  {
    TObjMaker record(TObjMaker::CreateOn, stored, true);
    copy->LoadFromMaker(record);
  }
  ASSERT_NE(nullptr, copy->FormOptions());
  const TCustomValue* chosen = copy->FormOptions()->Forms().FormAddrAt(1);
  ASSERT_NE(nullptr, chosen);
  EXPECT_TRUE(static_cast<const TOMFormAddr*>(chosen)->IsEqualTo(*GroupList));
}

// --- The forms panel -------------------------------------------------------------------------------

// A stand-in of the object-model designer's form-options panel: the mode it was made in.
class TOptionsPanelStandIn : public TKRPropPanelCustom {
 public:
  using TKRPropPanelCustom::TKRPropPanelCustom;
  int Mode = 0;
  TFormLoadOptions* Options = nullptr;
  int Applied = 0;
  void ApplyValues() override { ++Applied; }
};

// The options panel comes from the designer's hook in mode 3, 2 or 4 by the reference; another
// attribute shows "Неизвестный тип ссылки"; the creation box is shown only for a relation that
// holds one object; the boxes write CanCreate and ModalMode.
TEST_F(RefButtonTest, TheFormsPanelShowsTheOptionsByTheKindOfReference) {
  // A reference to a group that is no relation.
  OMGlobal().BeginUpdate();
  const std::int32_t favourite =
      GetCurrentMetaConstructor()
          ->CreateAttr(Model.Client, "Любимая группа", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                       Model.Group)
          ->IDA;
  OMGlobal().EndUpdate();
  TOptionsPanelStandIn* made = nullptr;
  TComponentsServices part = plat::ServicePart<TComponentsServices>();
  part.MakeFormOptionsPanel = [&made](plat::TComponent* owner, TFormLoadOptions* options,
                                      int mode) -> TKRPropPanelCustom* {
    made = new TOptionsPanelStandIn(owner);
    made->Mode = mode;
    made->Options = options;
    return made;
  };
  plat::TScopedEngineServices hooked(plat::EngineServices().With(part));

  TDesignForm* groups = OpenOn(*GroupCard, 0);
  TDesignForm* clients = OpenOn(*Model.ClientCard, 0);
  ASSERT_NE(nullptr, groups);
  ASSERT_NE(nullptr, clients);
  struct TCase {
    const char* Name;
    TDesignForm* On;
    std::int32_t Idt, Ida;
    int Mode;           // 0: no options panel, the unknown-kind text instead
    bool CreationBox;
  };
  const TCase cases[] = {
      {"a relation to one object", groups, Model.Group, Model.GroupParent, 3, true},
      {"one object without relation", clients, Model.Client, favourite, 2, false},
      {"an incoming relation", groups, Model.Group, Model.GroupChildren, 4, false},
      {"no reference", clients, Model.Client, Model.ClientName, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    made = nullptr;
    auto* button = AddButton(c.On, c.Idt, c.Ida);
    TRefFormPanel panel;
    panel.SetEntity(button);
    EXPECT_EQ(c.Mode, panel.OptionsMode());
    if (c.Mode != 0) {
      ASSERT_NE(nullptr, made);
      EXPECT_EQ(made, panel.OptionsPanel());
      EXPECT_EQ(c.Mode, made->Mode);
      EXPECT_EQ(button->FormOptions(), made->Options);
      ASSERT_NE(nullptr, made->Options);
      ASSERT_NE(nullptr, made->Options->ClassAddr());
      EXPECT_EQ(Model.Group, static_cast<const TOMTypeAddr*>(made->Options->ClassAddr())->IDT);
    } else {
      EXPECT_EQ(nullptr, made);
      EXPECT_TRUE(panel.UnknownLabel()->Visible());
      EXPECT_TEXT_EQ("Неизвестный тип ссылки", panel.UnknownLabel()->Text().Text());
    }
    EXPECT_EQ(c.CreationBox, panel.CanCreateCheck()->Visible());

    TKRClickRec click;
    click.Sender = panel.ModalCheck();
    panel.ModalCheck()->DoClick(click);
    if (c.CreationBox) {
      click.Sender = panel.CanCreateCheck();
      panel.CanCreateCheck()->DoClick(click);
    }
    panel.ApplyValues();
    EXPECT_TRUE(button->ModalMode());
    EXPECT_EQ(c.CreationBox, button->CanCreate());
    if (made) EXPECT_EQ(1, made->Applied);
  }
}

// Without the designer's hook the panel has no options panel but keeps its boxes.
TEST_F(RefButtonTest, TheFormsPanelHasNoOptionsWithoutTheDesigner) {
  TDesignForm* form = OpenOn(*GroupCard, 0);
  ASSERT_NE(nullptr, form);
  auto* button = AddButton(form, Model.Group, Model.GroupParent);
  TRefFormPanel panel;
  panel.SetEntity(button);
  EXPECT_EQ(nullptr, panel.OptionsPanel());
  EXPECT_FALSE(panel.UnknownLabel()->Visible());
  EXPECT_TRUE(panel.CanCreateCheck()->Visible());
}

}  // namespace ref_button_test
}  // namespace kr
