#include "designer_om/attributes/attr_create_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_physics.h"
#include "om_designer_fixture.h"
#include "platform/exception.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_tree_managers.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// The designer fixture with the stored dialog states in a registry of its own and:
//   "Клиент"   gains "Атрибут" and "Атрибут 1";
//   "Журнал"   a user class outside the standard class (its attributes may be user variables);
//              its subclass "Подшивка" holds "Атрибут".
class AttrCreateDialogTest : public OmDesignerTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    mc.CreateAttr(Model.Client, "Атрибут", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    mc.CreateAttr(Model.Client, "Атрибут 1", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    Journal = mc.CreateType("Журнал", tkClass, 29)->IDT;
    Binder = mc.CreateType("Подшивка", tkClass, Journal)->IDT;
    mc.CreateAttr(Binder, "Атрибут", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
  }
  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    if (!IsRegistryOpen()) {
      ASSERT_TRUE(OpenRegistryFile(Path("dialogs.krr"), 0));
      OwnRegistry = true;
    }
  }
  void TearDown() override {
    if (OwnRegistry) CloseRegistryFile();
    OmDesignerTest::TearDown();
  }

  std::unique_ptr<TOMAttrCreateDialog> NewDialog(std::int32_t owner) {
    auto dialog = std::make_unique<TOMAttrCreateDialog>();
    dialog->SetParent(Desktop.get());
    dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(owner));
    return dialog;
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // The focused edit has its text selected, the typed text replaces it and Tab ends the edit.
  void TypeSteps(TKREdit* edit, const std::string& text) {
    Step([edit] { edit->SetFocus(); });
    Step([this, text] {
      Backend->TypeText(Utf8(text));
      Backend->Key(plat::VK_TAB);
    });
  }
  void Press(plat::TControl* control) { Backend->Click(control->ClientToScreen({5, 5})); }
  static void SelectType(TOMAttrCreateDialog& dialog, std::int32_t idt) {
    const TOMTypeAddr address(idt);
    dialog.TypeCombo()->SetSelectedType(&address);
  }
  static std::vector<std::intptr_t> StorageItems(TOMAttrCreateDialog& dialog) {
    std::vector<std::intptr_t> data;
    TKRTreeItemList* items = dialog.StorageCombo()->GetItems();
    for (int i = 0; i < items->Count(); ++i)
      data.push_back(items->GetItem(i)->Data);
    return data;
  }
  TAttr* AttrNamed(std::int32_t idt, const std::string& name) {
    return DeclType(idt).AttrByName(name);
  }

  std::int32_t Journal = 0, Binder = 0;
  bool OwnRegistry = false;
};

// The name offered is "Атрибут", numbered past the names of the class and of its descendants.
TEST_F(AttrCreateDialogTest, PrefilledNameIsFreeInTheClassAndItsDescendants) {
  const struct {
    const char* Name;
    std::int32_t Owner;
    const char* Expected;
  } cases[] = {
      {"no such name", Model.Order, "Атрибут"},
      {"the base and the first number taken", Model.Client, "Атрибут 2"},
      {"inherited names", Model.Vip, "Атрибут 2"},
      {"taken only in a descendant", Journal, "Атрибут 1"},
      {"taken in the class itself", Binder, "Атрибут 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = NewDialog(c.Owner);
    Show(dialog.get());
    EXPECT_TEXT_EQ(c.Expected, dialog->NameEdit()->Text().Text());
  }
}

// "Разделяется между пользователями" only for a user class outside the standard class.
TEST_F(AttrCreateDialogTest, SharedStorageIsOfferedOnlyForFreeUserClasses) {
  const struct {
    const char* Name;
    std::int32_t Owner;
    std::vector<std::intptr_t> Items;
  } cases[] = {
      {"free user class", Journal, {0, 1, 3, 4}},
      {"its subclass", Binder, {0, 1, 3, 4}},
      {"under the standard class", Model.Client, {0, 1, 4}},
      {"a class that is gone", 9999, {0, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = NewDialog(c.Owner);
    Show(dialog.get());
    EXPECT_EQ(c.Items, StorageItems(*dialog));
    EXPECT_EQ(0, dialog->StorageCombo()->GetSelectedData());
  }
}

// The physics comes from the value structure, or in the extended view from its four controls.
TEST_F(AttrCreateDialogTest, PhysicsFromStructureOrFromTheFourControls) {
  const struct {
    const char* Name;
    bool Extended;
    int Structure;
    int Array, Element, Method;
    bool Interval;
    std::uint8_t Expected;
  } cases[] = {
      {"single value", false, avsSingle, 1, 2, 1, true, 0x00},
      {"array", false, avsArray, 0, 0, 0, false, PhysArray},
      {"list is an outer list of nested simple values", false, avsList, 0, 0, 0, false,
       PhysOuterList},
      {"extended, first items", true, avsList, 0, 0, 0, false, 0x00},
      {"extended, all four set", true, avsSingle, 1, 2, 1, true, 0xAC},
      {"extended inner list by reference", true, avsSingle, 0, 1, 1, false, 0x18},
  };
  auto dialog = NewDialog(Model.Order);
  Show(dialog.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    dialog->ExtendedCheck()->SetChecked(c.Extended);
    dialog->StructureCombo()->SelectByData(c.Structure);
    dialog->PhysArrayCombo()->SetItemIndex(c.Array);
    dialog->PhysElementCombo()->SetItemIndex(c.Element);
    dialog->PhysMethodCombo()->SetItemIndex(c.Method);
    dialog->IntervalCheck()->SetChecked(c.Interval);
    EXPECT_EQ(c.Expected, dialog->ChosenPhysics());
    EXPECT_EQ(c.Extended, dialog->PhysicsGroup()->Visible());
    EXPECT_EQ(!c.Extended, dialog->StructureCombo()->Visible());
  }
}

// Typed name, chosen type, "Список": OK makes the attribute in the declaration and remembers
// the view and the type for the next dialog.
TEST_F(AttrCreateDialogTest, OkCreatesTheAttributeAndRemembersViewAndType) {
  const std::int32_t number = StandardTypeIDT("Число");
  auto dialog = NewDialog(Model.Order);
  // "Расширенный" pressed switches to the physics group; unchecked, back to the structure.
  Step(ClickStep(dialog->ExtendedCheck()));
  Step([this] {
    auto* running = ModalFormOf<TOMAttrCreateDialog>();
    EXPECT_TRUE(running->ExtendedCheck()->Checked());
    EXPECT_TRUE(running->PhysicsGroup()->Visible());
    EXPECT_FALSE(running->StructureCombo()->Visible());
    // The extended view is taller than the test screen, whose lower edge now hides the button
    // row: the way back is set directly.
    running->ExtendedCheck()->SetChecked(false);
  });
  Step([this] {
    auto* running = ModalFormOf<TOMAttrCreateDialog>();
    EXPECT_FALSE(running->ExtendedCheck()->Checked());
    EXPECT_FALSE(running->PhysicsGroup()->Visible());
    EXPECT_TRUE(running->StructureCombo()->Visible());
  });
  TypeSteps(dialog->NameEdit(), "Скидки");
  Step([this, number] {
    auto* running = ModalFormOf<TOMAttrCreateDialog>();
    ASSERT_NE(nullptr, running);
    SelectType(*running, number);
    running->StructureCombo()->SelectByData(avsList);
    running->StorageCombo()->SelectByData(asmOpenParam);
  });
  Step([this] { Press(ModalFormOf<TOMAttrCreateDialog>()->ButtonOk); });
  ASSERT_TRUE(dialog->Execute());
  ASSERT_NE(nullptr, dialog->CreatedAttr());
  EXPECT_EQ(Model.Order, dialog->CreatedAttr()->IDT);
  TAttr* attr = DeclType(Model.Order).AttrByIDAOrNil(dialog->CreatedAttr()->IDA);
  ASSERT_NE(nullptr, attr);
  EXPECT_TEXT_EQ("Скидки", attr->Name);
  EXPECT_EQ(attr->IDA, dialog->CreatedAttr()->IDA);
  EXPECT_EQ(number, TDeclEntity::GetID(attr->AType));
  EXPECT_EQ(PhysOuterList, attr->Physic);
  EXPECT_EQ(asmOpenParam, attr->Store);
  EXPECT_EQ(DeclType(number).Exactness, attr->Exactness);
  // Committed: the keeper holds it too.
  EXPECT_NE(nullptr, Model.keeper.Load()->TypeByIDT(Model.Order)->AttrByName("Скидки"));
  dialog.reset();

  auto next = NewDialog(Model.Client);
  next->ExtendedCheck()->SetChecked(false);
  Show(next.get());
  EXPECT_FALSE(next->ExtendedCheck()->Checked());
  ASSERT_NE(nullptr, next->TypeCombo()->GetSelectedType());
  EXPECT_EQ(number, next->TypeCombo()->GetSelectedType()->IDT);
  // The extended view is remembered too.
  next->ExtendedCheck()->SetChecked(true);
  next.reset();
  TConfigStore store(kAttrCreateDialogStore);
  EXPECT_TRUE(CellToBoolean(store.ReadCell(kAttrCreateExtendedKey), false));
  EXPECT_EQ(number, CellToInteger(store.ReadCell(kAttrCreateTypeKey)));
}

// The stored state is input: a value of the wrong kind reads as its default, a type that is not
// listed selects none, a class chosen last is found among all types.
TEST_F(AttrCreateDialogTest, StoredStateIsReadAsInput) {
  const struct {
    const char* Name;
    std::function<PCell()> Extended, Type;
    bool WantExtended;
    std::int32_t WantType;  // 0: none selected
  } cases[] = {
      {"both stored", [] { return BooleanToCell(-1); }, [] { return IntegerToCell(10); }, true,
       10},
      {"wrong kinds", [] { return IntegerToCell(1); }, [] { return StringToCell("10"); }, false,
       0},
      {"type beyond the declaration", [] { return BooleanToCell(0); },
       [] { return IntegerToCell(99999); }, false, 0},
      {"negative type", [] { return BooleanToCell(-1); }, [] { return IntegerToCell(-4); }, true,
       0},
      {"a class", [] { return StringToCell("x"); }, [this] { return IntegerToCell(Model.Store); },
       false, Model.Store},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TKRRegistry key(std::string(kConfigStoreRoot) + kAttrCreateDialogStore);
      for (const char* name : {kAttrCreateExtendedKey, kAttrCreateTypeKey})
        if (key.ValueExists(name)) key.DeleteValue(name);
      TConfigStore store(kAttrCreateDialogStore);
      store.WriteCell(kAttrCreateExtendedKey, c.Extended());
      store.WriteCell(kAttrCreateTypeKey, c.Type());
    }
    auto dialog = NewDialog(Model.Order);
    Show(dialog.get());
    EXPECT_EQ(c.WantExtended, dialog->ExtendedCheck()->Checked());
    EXPECT_EQ(c.WantExtended, dialog->PhysicsGroup()->Visible());
    const TOMTypeAddr* type = dialog->TypeCombo()->GetSelectedType();
    EXPECT_EQ(c.WantType, type ? type->IDT : 0);
  }
}

// The checks refuse in their order with the dialog open and the declaration as it was; a
// metadata refusal after the attribute was written cancels the whole update.
TEST_F(AttrCreateDialogTest, RefusedOkLeavesTheDeclarationEqual) {
  const struct {
    const char* Name;
    std::function<void(TOMAttrCreateDialog&)> Prepare;
    const char* Message;
  } cases[] = {
      {"empty name", [](TOMAttrCreateDialog& d) { d.NameEdit()->Text().SetText(""); },
       "Не указано имя атрибута"},
      {"no type", [](TOMAttrCreateDialog& d) { d.TypeCombo()->SetSelected(nullptr); },
       "Не указан тип данных атрибута"},
      {"no structure, extended view",
       [](TOMAttrCreateDialog& d) {
         d.ExtendedCheck()->SetChecked(true);
         d.StructureCombo()->SetItemIndex(-1);
       },
       "Не указана структура значения"},
      {"metadata validation",
       [](TOMAttrCreateDialog& d) {
         d.ExtendedCheck()->SetChecked(false);
         d.StructureCombo()->SelectByData(avsList);
         d.StorageCombo()->SelectByData(asmDynamic);
       },
       "внешний список не может быть динамическим"},
      {"user variable of a class under the standard class",
       [](TOMAttrCreateDialog& d) {
         d.StorageCombo()->AddItem("Разделяется между пользователями", "", asmUserVar);
         d.StorageCombo()->SelectByData(asmUserVar);
       },
       "атрибут не может стать пользовательской переменной"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDeclaration> before = Model.keeper.Load();
    const int width = DeclType(Model.Client).AttrCount();
    auto dialog = NewDialog(Model.Client);
    Show(dialog.get());
    SelectType(*dialog, 10);
    c.Prepare(*dialog);
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.Message);
    EXPECT_EQ(nullptr, dialog->CreatedAttr());
    EXPECT_EQ(width, DeclType(Model.Client).AttrCount());
    ExpectSameDeclaration(*before, *Model.keeper.Load());
    EXPECT_EQ(nullptr, AttrNamed(Model.Client, "Атрибут 2"));
  }
}

// A shared attribute of a free user class becomes a user variable in the same update.
TEST_F(AttrCreateDialogTest, SharedStorageMakesTheUserVariable) {
  auto dialog = NewDialog(Journal);
  Show(dialog.get());
  dialog->NameEdit()->Text().SetText("Фильтр");
  SelectType(*dialog, 10);
  dialog->StorageCombo()->SelectByData(asmUserVar);
  dialog->ApplyValues();
  ASSERT_NE(nullptr, dialog->CreatedAttr());
  const std::int32_t ida = dialog->CreatedAttr()->IDA;
  EXPECT_TRUE(MC().IsUserVar(&DeclType(Journal), ida));
  std::unique_ptr<TDeclaration> committed = Model.keeper.Load();
  TAttr* kept = committed->TypeByIDT(Journal)->AttrByName("Фильтр");
  ASSERT_NE(nullptr, kept);
  EXPECT_NE(nullptr, kept->CalcFunc);
}

}  // namespace
}  // namespace kr::test
