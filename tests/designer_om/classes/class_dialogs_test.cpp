#include "designer_om/classes/class_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/entities/relations.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/exception.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_dialogs.h"
#include "support/modal_forms.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/image_selector.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "../relations/attr_panel_steps.h"

namespace kr::test {
namespace {

constexpr std::int32_t kSuperclass = 30, kStandardClass = 31, kSettingsRoot = 29;
constexpr std::int32_t kString = 10, kDate = 11, kNumbers = 14, kNumber = 15, kLogic = 4;

// The designer model with, besides it:
//   "Клиент"  "Активен" (logical) and "Метки" (an inner list of strings), which may neither
//             name its objects nor be its key;
//   "Партия"  "Номер" (string), its primary key; "Вес" (number);
//   "Артикул" and "Срок", value types derived from the string and the date type;
//   "Широкое число", derived from the numbers with an exactness an attribute may not take.
class ClassDialogsTest : public AttrPanelTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    Active = mc.CreateAttr(Model.Client, "Активен", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                           kLogic)->IDA;
    Tags = mc.CreateAttr(Model.Client, "Метки", 0, 0, {}, 0, 0, 0, "", PhysInnerList,
                         kString)->IDA;
    Batch = mc.CreateType("Партия", tkClass, kStandardClass)->IDT;
    BatchNumber = mc.CreateAttr(Batch, "Номер", 0, 0, {}, 0, 0, 0, "", PhysSingle, kString)->IDA;
    BatchWeight = mc.CreateAttr(Batch, "Вес", 0, 0, {}, 0, 0, 0, "", PhysSingle, kNumbers)->IDA;
    std::unique_ptr<TVType> batch = TVType::CreateForIDT(&mc, true, Batch);
    batch->Props->PrimaryAttr = BatchNumber;
    batch->Save();
    TType* string = mc.GetDeclaration()->TypeByIDT(kString);
    CodeType = mc.CreateType("Артикул", string->Kind, kString)->IDT;
    TType* date = mc.GetDeclaration()->TypeByIDT(kDate);
    TermType = mc.CreateType("Срок", date->Kind, kDate)->IDT;
    TType* number = mc.GetDeclaration()->TypeByIDT(kNumber);
    WideNumber = mc.CreateType("Широкое число", number->Kind, kNumber)->IDT;
  }
  void SetUp() override {
    AttrPanelTest::SetUp();
    if (HasFatalFailure()) return;
    // An exactness no attribute of a number may have, kept in the stored record as well, and the
    // declaration's identity, which a reload would otherwise make anew each time.
    DeclType(WideNumber).Exactness = 50;
    MC().EnsureDeclGUID();
    Model.keeper.Save(Decl());
    ClearStore();
  }
  void TearDown() override {
    ClearStore();
    AttrPanelTest::TearDown();
  }
  // The creation dialog's stored state is the process's: each test starts without it.
  static void ClearStore() {
    TKRRegistry key(std::string(kConfigStoreRoot) + kClassCreateDialogStore);
    for (const char* name : {kClassCreateNameAttrKey, kClassCreateAttrNameKey,
                             kClassCreateAttrTypeKey, kClassCreateTaskKey, kClassCreateAttrKeyKey,
                             "Rect", "Maximized"}) {
      if (key.ValueExists(name)) key.DeleteValue(name);
    }
  }

  // A creation dialog on the desktop, loaded by its first show.
  std::unique_ptr<TOMClassCreateDialog> OpenCreate(std::uint8_t action, std::int32_t base) {
    auto dialog = std::make_unique<TOMClassCreateDialog>();
    dialog->Action = action;
    if (base) dialog->SetBaseType(std::make_unique<TOMTypeAddr>(base));
    dialog->SetParent(Desktop.get());
    Show(dialog.get());
    return dialog;
  }
  std::unique_ptr<TOMClassPropsDialog> OpenProps(std::int32_t idt) {
    auto dialog = std::make_unique<TOMClassPropsDialog>();
    dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    dialog->SetParent(Desktop.get());
    dialog->SetBounds(0, 0, 320, 240);
    Show(dialog.get());
    return dialog;
  }

  std::int32_t TypeCount() { return Decl().Types->Count(); }
  TType* TypeNamed(const std::string& name) { return Decl().Types->TypeByName(name); }
  // The live declaration as its record reads back: compared with a later one to show that
  // nothing changed.
  std::unique_ptr<TDeclaration> Snapshot() { return RoundTrip(Decl()); }
  void ExpectUnchanged(const TDeclaration& before) {
    ExpectSameDeclaration(before, *Snapshot());
    ExpectSameDeclaration(before, *Stored());
    EXPECT_EQ(0, Global().UpdateDepth);
  }
  // Answers the message box now running: Enter presses "Да", Escape declines.
  void AnswerStep(bool yes) {
    Step([this, yes] {
      ASSERT_NE(nullptr, ModalFormOf<TKRMessageBox>()) << "no question asked";
      Backend->Key(yes ? plat::VK_RETURN : plat::VK_ESCAPE);
    });
  }
  // Confirms the modal dialog now running by Ctrl+Enter, its OK shortcut (dialogs open next to
  // their caller, which may lie off the small test screen).
  void OkStep() {
    Step([this] {
      Backend->KeyDown(plat::VK_CONTROL);
      Backend->Key(plat::VK_RETURN);
      Backend->KeyUp(plat::VK_CONTROL);
    });
  }
  // Shows the page that holds the control by a click on its item in the page tree.
  void ShowPageOf(TOMClassPropsDialog& dialog, plat::TControl* control) {
    TKRTreePageControl* pages = dialog.PageControl();
    TKRCustomTreeItem* item = nullptr;
    for (plat::TControl* c = control; c && !item; c = c->Parent()) item = pages->PageItem(c);
    ClickItem(pages->Tree(), item);
    ASSERT_TRUE(control->Visible());
  }

  std::int32_t Active = 0, Tags = 0, Batch = 0, BatchNumber = 0, BatchWeight = 0;
  std::int32_t CodeType = 0, TermType = 0, WideNumber = 0;
};

// --- creation ------------------------------------------------------------------------------------

TEST_F(ClassDialogsTest, CreationShowsWhatTheActionOffers) {
  struct Case {
    std::uint8_t action;
    const char* caption;
    const char* name;
    bool checkShown, typeShown;
  };
  const Case cases[] = {
      {ccaSubclass, "Создание наследника", "Наследник", false, false},
      {ccaTopClass, "Создание класса", "Класс", true, true},
      {ccaSettings, "Создание настройки", "Настройка", false, true},
      {ccaRole, "Создание роли", "Роль", false, true},
      {ccaUnitary, "Создание унитарного класса", "Класс", false, true},
      {ccaTransfer, "Создание передаточного класса", "Класс", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.caption));
    auto dialog = OpenCreate(c.action, c.action == ccaTopClass ? kSuperclass : Model.Client);
    EXPECT_TEXT_EQ(c.caption, dialog->GetCaption()->Text());
    // The default name, made unique among the type names.
    const std::string name = dialog->NameEdit()->Text().Text();
    EXPECT_EQ(0u, name.find(c.name)) << Utf8(name);
    EXPECT_TRUE(Decl().Types->IsTypeNameFree(name, nullptr)) << Utf8(name);
    EXPECT_EQ(c.checkShown, dialog->CreateAttrCheck()->Visible());
    EXPECT_EQ(c.checkShown, dialog->KeyCheck()->Visible());
    EXPECT_EQ(c.typeShown, dialog->AttrTypeCombo()->Visible());
    // The attribute's defaults: "Наименование" of the string type.
    EXPECT_TEXT_EQ("Наименование", dialog->AttrNameEdit()->Text().Text());
    ASSERT_NE(nullptr, dialog->AttrTypeCombo()->GetSelectedType());
    EXPECT_EQ(kString, dialog->AttrTypeCombo()->GetSelectedType()->IDT);
    // Unticked, the attribute's group is hidden.
    EXPECT_FALSE(dialog->AttrGroup()->Visible());
  }
  // "Наследник" is free in the model: it stands as it is.
  EXPECT_TEXT_EQ("Наследник", OpenCreate(ccaSubclass, Model.Client)->NameEdit()->Text().Text());
}

TEST_F(ClassDialogsTest, TheAttributeGroupFollowsTheCheckBox) {
  auto dialog = OpenCreate(ccaTopClass, kSuperclass);
  dialog->SetBounds(0, 0, 320, 240);
  Run();
  Click(dialog->CreateAttrCheck());
  Run();
  EXPECT_TRUE(dialog->CreateAttrCheck()->Checked());
  EXPECT_TRUE(dialog->AttrGroup()->Visible());
  Click(dialog->CreateAttrCheck());
  Run();
  EXPECT_FALSE(dialog->AttrGroup()->Visible());
}

TEST_F(ClassDialogsTest, ChoosingAValueTypeNamesTheAttribute) {
  struct Case {
    const char* what;
    std::int32_t type;
    const char* name;
  };
  const Case cases[] = {
      {"the string type", kString, "Наименование"},
      {"a type derived from the string", 0, "Наименование"},
      {"the date type", kDate, "Дата"},
      {"a type derived from the date", -1, "Дата"},
      {"a number leaves the name", -2, "Своё"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = OpenCreate(ccaTopClass, kSuperclass);
    // From a number, which leaves the name as it is.
    const TOMTypeAddr number(kNumber);
    dialog->AttrTypeCombo()->SetSelectedType(&number);
    dialog->AttrNameEdit()->SetTextSilently("Своё");
    const std::int32_t idt =
        c.type == 0 ? CodeType : c.type == -1 ? TermType : c.type == -2 ? WideNumber : c.type;
    const TOMTypeAddr type(idt);
    dialog->AttrTypeCombo()->SetSelectedType(&type);
    ASSERT_NE(nullptr, dialog->AttrTypeCombo()->GetSelectedType());
    EXPECT_TEXT_EQ(c.name, dialog->AttrNameEdit()->Text().Text());
  }
}

// Each action makes its class by its operation; the result names it.
TEST_F(ClassDialogsTest, EachActionMakesItsClass) {
  struct Case {
    const char* what;
    std::uint8_t action;
    bool topBase;        // the superclass as base, else "Клиент"
    std::int32_t isa;    // 0: "Клиент"
    std::uint8_t relationKind;  // of a relation to the base class; 0 none
  };
  const Case cases[] = {
      {"subclass", ccaSubclass, false, 0, 0},
      {"top-level class", ccaTopClass, true, kStandardClass, 0},
      {"settings", ccaSettings, false, kSettingsRoot, 0},
      {"unitary class", ccaUnitary, false, kStandardClass, rkSingle},
      {"transfer class", ccaTransfer, false, kStandardClass, rkTransfer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("Новый ") + c.what;
    auto dialog = OpenCreate(c.action, c.topBase ? kSuperclass : Model.Client);
    dialog->NameEdit()->SetTextSilently(name);
    dialog->TaskCombo()->SetTask("Склад");
    ASSERT_NO_THROW(dialog->ApplyValues());
    EXPECT_EQ(0, Global().UpdateDepth);
    TType* made = TypeNamed(name);
    ASSERT_NE(nullptr, made);
    ASSERT_NE(nullptr, dialog->ResultAddr());
    EXPECT_EQ(made->IDT, dialog->ResultAddr()->IDT);
    EXPECT_TRUE(made->IsClass());
    EXPECT_TRUE(made->ISA(&DeclType(c.isa ? c.isa : Model.Client)));
    EXPECT_TEXT_EQ("Склад", made->Task);
    EXPECT_EQ(nullptr, made->NameAttr);
    // The icon shown unchanged: the base class's own for a subclass, else the standard class's
    // (none), never a copy of a default picture.
    EXPECT_TRUE(SameCell(c.action == ccaSubclass ? DeclType(Model.Client).Icon
                                                 : DeclType(kStandardClass).Icon,
                         made->Icon));
    if (c.relationKind) {
      TAttr* link = nullptr;
      for (std::int32_t ida = 1; ida <= made->AttrCount() && !link; ++ida) {
        TAttr* attr = made->AttrByIDAOrNil(ida);
        if (attr && !attr->Deleted && attr->ValueType() == &DeclType(Model.Client)) link = attr;
      }
      ASSERT_NE(nullptr, link) << "no relation end to the base class";
      EXPECT_EQ(c.relationKind, LinkRelKind(link->X1));
    }
    ExpectStoredEqualsLive();
  }
}

// What the operations refuse, and the name checks: nothing is written, the update is closed.
TEST_F(ClassDialogsTest, RefusedCreationWritesNothing) {
  struct Case {
    const char* what;
    std::uint8_t action;
    std::int32_t base;  // -1: "Клиент"
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"role", ccaRole, -1, "Роль 1", "Не реализовано"},
      {"top class under a class", ccaTopClass, -1, "Верх", "ParentType только суперкласс"},
      {"unknown action", 9, -1, "Девятый", "Неверное действие для создания класса"},
      {"no base class", ccaSubclass, 0, "Сирота", "Класс не передан"},
      {"empty name", ccaSubclass, -1, "", "Имя не может быть пустым"},
      {"taken name", ccaSubclass, -1, "Заказ", "Имя не уникально"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<TDeclaration> before = Snapshot();
    const std::int32_t count = TypeCount();
    auto dialog = OpenCreate(c.action, c.base == -1 ? Model.Client : c.base);
    dialog->NameEdit()->SetTextSilently(c.name);
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.error);
    EXPECT_EQ(nullptr, dialog->ResultAddr());
    EXPECT_EQ(count, TypeCount());
    ExpectUnchanged(*before);
  }
}

// Creating a class with its object-name attribute: the string type gives "Наименование", and
// with "Основной ключ" the same attribute is the key.
TEST_F(ClassDialogsTest, TopClassWithItsNameAttribute) {
  struct Case {
    const char* what;
    std::int32_t type;
    bool key;
    const char* attrName;
  };
  const Case cases[] = {
      {"string, no key", kString, false, "Наименование"},
      {"string, key", kString, true, "Наименование"},
      {"date, key", kDate, true, "Дата"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("Справочник ") + c.what;
    auto dialog = OpenCreate(ccaTopClass, kSuperclass);
    dialog->NameEdit()->SetTextSilently(name);
    dialog->CreateAttrCheck()->SetChecked(true);
    const TOMTypeAddr type(c.type);
    dialog->AttrTypeCombo()->SetSelectedType(&type);
    dialog->KeyCheck()->SetChecked(c.key);
    ASSERT_NO_THROW(dialog->ApplyValues());
    TType* made = TypeNamed(name);
    ASSERT_NE(nullptr, made);
    ASSERT_NE(nullptr, made->NameAttr);
    EXPECT_TEXT_EQ(c.attrName, made->NameAttr->Name);
    EXPECT_EQ(c.type, made->NameAttr->ValueType()->IDT);
    EXPECT_EQ(PhysSingle, made->NameAttr->Physic);
    EXPECT_EQ(c.key ? made->NameAttr : nullptr, made->PrimaryAttr);
    ExpectStoredEqualsLive();
  }
  // The attribute is made for a top-level class only: a subclass ignores a ticked box.
  auto dialog = OpenCreate(ccaSubclass, Model.Client);
  dialog->CreateAttrCheck()->SetChecked(true);
  ASSERT_NO_THROW(dialog->ApplyValues());
  TType* sub = Decl().TypeByIDT(dialog->ResultAddr()->IDT);
  EXPECT_EQ(DeclType(Model.Client).AttrCount(), sub->AttrCount());
}

// A bad attribute stops the whole creation: the class made before it in the same update goes
// too.
TEST_F(ClassDialogsTest, ABadAttributeLeavesNoClass) {
  struct Case {
    const char* what;
    const char* attrName;
    bool wideNumber;  // the value type whose exactness the metadata refuses, else the string
    const char* error;
  };
  const Case cases[] = {
      {"no attribute name", "", false, "Не указано имя атрибута"},
      {"refused by the metadata", "Вес", true,
       "указана недопустимая точность значения для числового типа"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<TDeclaration> before = Snapshot();
    auto dialog = OpenCreate(ccaTopClass, kSuperclass);
    dialog->NameEdit()->SetTextSilently("Без атрибута");
    dialog->CreateAttrCheck()->SetChecked(true);
    const TOMTypeAddr type(c.wideNumber ? WideNumber : kString);
    dialog->AttrTypeCombo()->SetSelectedType(&type);
    ASSERT_NE(nullptr, dialog->AttrTypeCombo()->GetSelectedType());
    dialog->AttrNameEdit()->SetTextSilently(c.attrName);
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.error);
    EXPECT_EQ(nullptr, TypeNamed("Без атрибута"));
    EXPECT_EQ(nullptr, dialog->ResultAddr());
    ExpectUnchanged(*before);
  }
}

TEST_F(ClassDialogsTest, SubclassOverridesTheInheritedConstructorForm) {
  const TGUID construct = NewForm(Model.Client, "Конструктор", ftConstruct, fkNone, 110);
  Global().ResetFormCaches();
  auto dialog = OpenCreate(ccaSubclass, Model.Client);
  dialog->NameEdit()->SetTextSilently("Постоянный клиент");
  ASSERT_NO_THROW(dialog->ApplyValues());
  const std::int32_t idt = dialog->ResultAddr()->IDT;
  Global().ResetFormCaches();
  TOMForm& form = Form(idt, construct);
  EXPECT_FALSE(form.IsInherited());
  EXPECT_TRUE(form.IsOverridden());
  // A subclass of a class without one has nothing to override.
  auto plain = OpenCreate(ccaSubclass, Model.Order);
  plain->NameEdit()->SetTextSilently("Срочный заказ");
  ASSERT_NO_THROW(plain->ApplyValues());
  EXPECT_EQ(nullptr, FindTypeForm(*plain->ResultAddr(), ftConstruct, fkNone));
}

TEST_F(ClassDialogsTest, TheLastChoicesAreStored) {
  {
    auto dialog = OpenCreate(ccaTopClass, kSuperclass);
    dialog->CreateAttrCheck()->SetChecked(true);
    dialog->KeyCheck()->SetChecked(true);
    const TOMTypeAddr term(TermType);
    dialog->AttrTypeCombo()->SetSelectedType(&term);
    dialog->AttrNameEdit()->SetTextSilently("Срок действия");
    dialog->TaskCombo()->SetTask("Учёт");
  }
  TConfigStore store(kClassCreateDialogStore);
  EXPECT_EQ(true, ReadStoredBool(store, kClassCreateNameAttrKey));
  EXPECT_EQ(TermType, ReadStoredInt(store, kClassCreateAttrTypeKey));

  auto dialog = OpenCreate(ccaTopClass, kSuperclass);
  EXPECT_TRUE(dialog->CreateAttrCheck()->Checked());
  EXPECT_TRUE(dialog->KeyCheck()->Checked());
  EXPECT_TRUE(dialog->AttrGroup()->Visible());
  ASSERT_NE(nullptr, dialog->AttrTypeCombo()->GetSelectedType());
  EXPECT_EQ(TermType, dialog->AttrTypeCombo()->GetSelectedType()->IDT);
  EXPECT_TEXT_EQ("Срок действия", dialog->AttrNameEdit()->Text().Text());
  EXPECT_TEXT_EQ("Учёт", dialog->TaskCombo()->GetTask());
  dialog.reset();

  // A preset task replaces the stored one.
  auto preset = std::make_unique<TOMClassCreateDialog>();
  preset->Action = ccaTopClass;
  preset->PresetTask = "Продажи";
  preset->SetParent(Desktop.get());
  Show(preset.get());
  EXPECT_TEXT_EQ("Продажи", preset->TaskCombo()->GetTask());
}

// Stored values of another kind, or an IDT that names no type, read as missing.
TEST_F(ClassDialogsTest, DamagedStoredStateReadsAsDefaults) {
  {
    TConfigStore store(kClassCreateDialogStore);
    store.WriteCell(kClassCreateNameAttrKey, StringToCell("да"));
    store.WriteCell(kClassCreateAttrNameKey, IntegerToCell(7));
    store.WriteCell(kClassCreateAttrTypeKey, IntegerToCell(99999));
    store.WriteCell(kClassCreateTaskKey, IntegerToCell(3));
    store.WriteCell(kClassCreateAttrKeyKey, StringToCell("-1"));
  }
  auto dialog = OpenCreate(ccaTopClass, kSuperclass);
  EXPECT_FALSE(dialog->CreateAttrCheck()->Checked());
  EXPECT_FALSE(dialog->KeyCheck()->Checked());
  EXPECT_TEXT_EQ("Наименование", dialog->AttrNameEdit()->Text().Text());
  ASSERT_NE(nullptr, dialog->AttrTypeCombo()->GetSelectedType());
  EXPECT_EQ(kString, dialog->AttrTypeCombo()->GetSelectedType()->IDT);
  EXPECT_TEXT_EQ("", dialog->TaskCombo()->GetTask());
  dialog.reset();
  // Closing writes them over in their own kinds.
  TConfigStore store(kClassCreateDialogStore);
  EXPECT_EQ(kString, ReadStoredInt(store, kClassCreateAttrTypeKey));
  EXPECT_EQ(false, ReadStoredBool(store, kClassCreateNameAttrKey));
}

// The whole run by input: typed name, OK by Ctrl+Enter; a cancelled run stores nothing.
TEST_F(ClassDialogsTest, ModalRunByInput) {
  const std::unique_ptr<TDeclaration> before = Snapshot();
  {
    auto dialog = std::make_unique<TOMClassCreateDialog>();
    dialog->Action = ccaSubclass;
    dialog->SetBaseType(std::make_unique<TOMTypeAddr>(Model.Client));
    dialog->SetParent(Desktop.get());
    TypeSteps(dialog->NameEdit(), "Отменённый");
    Step([this] { Backend->Key(plat::VK_ESCAPE); });
    EXPECT_EQ(mrCancel, dialog->ShowModal());
    EXPECT_EQ(nullptr, dialog->ResultAddr());
  }
  EXPECT_EQ(nullptr, TypeNamed("Отменённый"));
  ExpectUnchanged(*before);

  auto dialog = std::make_unique<TOMClassCreateDialog>();
  dialog->Action = ccaSubclass;
  dialog->SetBaseType(std::make_unique<TOMTypeAddr>(Model.Client));
  dialog->SetParent(Desktop.get());
  TypeSteps(dialog->NameEdit(), "Оптовик");
  OkStep();
  EXPECT_EQ(mrOk, dialog->ShowModal());
  TType* made = TypeNamed("Оптовик");
  ASSERT_NE(nullptr, made);
  ASSERT_NE(nullptr, dialog->ResultAddr());
  EXPECT_EQ(made->IDT, dialog->ResultAddr()->IDT);
  EXPECT_TRUE(made->ISA(&DeclType(Model.Client)));
}

TEST_F(ClassDialogsTest, TaskComboListsEachTaskOnce) {
  for (auto [idt, task] : {std::pair{Model.Order, "Продажи"}, std::pair{Model.Store, "Склад"},
                           std::pair{Model.Client, "Продажи"}, std::pair{Batch, ""}}) {
    DeclType(idt).Task = task;
  }
  TOMClassTaskCombo combo;
  combo.Refill();
  std::vector<std::string> texts;
  combo.GetStrings(texts);
  // In type order: "Клиент" comes before "Заказ" and "Склад".
  ASSERT_EQ(2u, texts.size());
  EXPECT_TEXT_EQ("Продажи", texts[0]);
  EXPECT_TEXT_EQ("Склад", texts[1]);
  combo.SetTask("Новая");
  EXPECT_TEXT_EQ("Новая", combo.GetTask());
  EXPECT_EQ(nullptr, combo.Selected());
}

// --- properties ----------------------------------------------------------------------------------

// Left out of "Клиент": the standard attributes (the superobject among them), the array
// "Оценки", the list ends "Заказы" and "Метки", the array end "Склады", the logical "Активен".
TEST_F(ClassDialogsTest, KeyCandidatesAreSingleSimpleNonLogicalValues) {
  std::vector<std::string> names;
  for (TOMAttr* attr : ClassKeyCandidates(Type(Model.Client))) names.push_back(attr->Attr->Name);
  const std::vector<std::string> expected = {"Имя", "Код.Раздел", "Путь\\Имя"};
  ASSERT_EQ(expected.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TEXT_EQ(expected[i], names[i]);
}

TEST_F(ClassDialogsTest, PropertiesShowTheClass) {
  DeclType(Model.Client).Task = "Продажи";
  auto dialog = OpenProps(Model.Client);
  EXPECT_TEXT_EQ("Свойства класса", dialog->GetCaption()->Text());
  EXPECT_TEXT_EQ("Клиент", dialog->NameEdit()->Text().Text());
  EXPECT_TEXT_EQ("Продажи", dialog->TaskCombo()->GetTask());
  EXPECT_TEXT_EQ(std::to_string(Model.Client), dialog->IDTField()->Text().Text());
  EXPECT_EQ(0, dialog->ChosenPrimaryKey());
  EXPECT_TRUE(dialog->PrimaryKeyField()->ShowButton());
  EXPECT_TRUE(dialog->ObjectNameField()->ShowButton());
  // The stored picture of "Клиент".
  EXPECT_FALSE(dialog->IconSelector()->GetImage()->IsEmpty());

  // A class with a key shows it without the button.
  auto batch = OpenProps(Batch);
  EXPECT_EQ(BatchNumber, batch->ChosenPrimaryKey());
  EXPECT_FALSE(batch->PrimaryKeyField()->ShowButton());
  EXPECT_NE(std::string::npos, batch->PrimaryKeyField()->Text().Text().find("Номер"));
}

TEST_F(ClassDialogsTest, AnUnchangedApplyChangesNothing) {
  const std::unique_ptr<TDeclaration> before = Snapshot();
  // "Партия" has its key already: applied without the question (none is answered here).
  for (std::int32_t idt : {Model.Client, Model.Vip, Batch}) {
    SCOPED_TRACE(idt);
    auto dialog = OpenProps(idt);
    ASSERT_NO_THROW(dialog->ApplyValues());
    EXPECT_EQ(nullptr, ModalFormOf<TKRMessageBox>());
  }
  for (std::int32_t idt = 1; idt <= TypeCount(); ++idt) {
    SCOPED_TRACE(idt);
    EXPECT_TRUE(SameCell(before->TypeByIDT(idt)->Icon, Decl().TypeByIDT(idt)->Icon));
    EXPECT_EQ(before->TypeByIDT(idt)->Name, Decl().TypeByIDT(idt)->Name);
    EXPECT_EQ(TDeclEntity::GetID(before->TypeByIDT(idt)->PrimaryAttr),
              TDeclEntity::GetID(Decl().TypeByIDT(idt)->PrimaryAttr));
  }
  EXPECT_EQ(0, Global().UpdateDepth);
}

TEST_F(ClassDialogsTest, ApplyWritesNameAndTask) {
  auto dialog = OpenProps(Model.Order);
  dialog->NameEdit()->SetTextSilently("Заявка");
  dialog->TaskCombo()->SetTask("Продажи");
  ASSERT_NO_THROW(dialog->ApplyValues());
  TType& order = DeclType(Model.Order);
  EXPECT_TEXT_EQ("Заявка", order.Name);
  EXPECT_TEXT_EQ("Продажи", order.Task);
  ExpectStoredEqualsLive();
}

// A picture the user clears is stored as none.
TEST_F(ClassDialogsTest, ClearedIconIsStored) {
  ASSERT_NE(nullptr, DeclType(Model.Client).Icon);
  auto dialog = OpenProps(Model.Client);
  TKRImageSelector* icon = dialog->IconSelector();
  for (int region = 0; region < icon->RegionCount(); ++region) icon->ClearRegion(region);
  ASSERT_NO_THROW(dialog->ApplyValues());
  EXPECT_EQ(nullptr, DeclType(Model.Client).Icon);
  ExpectStoredEqualsLive();
}

TEST_F(ClassDialogsTest, ObjectNameIsChosenFromTheCandidates) {
  auto dialog = OpenProps(Model.Client);
  Step([this] {
    auto* select = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, select);
    EXPECT_TEXT_EQ("Выбор имени объекта", select->GetCaption()->Text());
    // The candidates only: three string attributes.
    EXPECT_EQ(3, select->Tree()->Items()->Count());
    TOMAttrAddr dotted(Model.Client, Model.Dotted, 0);
    select->Tree()->ClearSelection();
    select->Tree()->SelectItem(FindEntityTreeItem(*select->Tree(), &dotted));
  });
  OkStep();
  dialog->ChooseObjectName();
  EXPECT_EQ(Model.Dotted, dialog->ChosenObjectName());
  ASSERT_NO_THROW(dialog->ApplyValues());
  ASSERT_NE(nullptr, DeclType(Model.Client).NameAttr);
  EXPECT_EQ(Model.Dotted, DeclType(Model.Client).NameAttr->IDA);
  ExpectStoredEqualsLive();
}

// The key is chosen after a warning and applied after a second question; a "no" to either
// leaves it unchosen or unapplied.
TEST_F(ClassDialogsTest, PrimaryKeyIsConfirmedTwice) {
  auto dialog = OpenProps(Model.Client);
  AnswerStep(false);
  dialog->ChoosePrimaryKey();
  EXPECT_EQ(0, dialog->ChosenPrimaryKey());

  AnswerStep(true);
  Step([this] {
    auto* select = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, select);
    EXPECT_TEXT_EQ("Выбор основного ключа", select->GetCaption()->Text());
  });
  OkStep();
  dialog->ChoosePrimaryKey();
  // The first candidate was selected: "Имя".
  ASSERT_EQ(Model.Name, dialog->ChosenPrimaryKey());

  const std::unique_ptr<TDeclaration> before = Snapshot();
  AnswerStep(false);
  EXPECT_THROW(dialog->ApplyValues(), plat::EAbort);
  ExpectUnchanged(*before);

  AnswerStep(true);
  ASSERT_NO_THROW(dialog->ApplyValues());
  TType& client = DeclType(Model.Client);
  ASSERT_NE(nullptr, client.PrimaryAttr);
  EXPECT_EQ(Model.Name, client.PrimaryAttr->IDA);
  ExpectStoredEqualsLive();
}

TEST_F(ClassDialogsTest, RefusedApplyLeavesTheDeclarationEqual) {
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {{"", "Имя не может быть пустым"}, {"Заказ", "Имя не уникально"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.error));
    const std::unique_ptr<TDeclaration> before = Snapshot();
    auto dialog = OpenProps(Model.Client);
    dialog->NameEdit()->SetTextSilently(c.name);
    dialog->TaskCombo()->SetTask("Изменено");
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.error);
    ExpectUnchanged(*before);
  }
  // Its own name is no clash.
  auto dialog = OpenProps(Model.Client);
  EXPECT_NO_THROW(dialog->ApplyValues());
}

TEST_F(ClassDialogsTest, AncestorListMarksThePriorityAncestor) {
  // "Учебник" derives from "Книга"; give it "Диск" too.
  MC().Alter([&] { MC().AddAncestor(Textbook, Disc); });
  auto dialog = OpenProps(Textbook);
  TKRTree* tree = dialog->AncestorTree();
  ASSERT_EQ(2, tree->Items()->Count());
  auto row = [&](int i) { return static_cast<TKRTreeItem*>(tree->Items()->GetItem(i)); };
  auto marked = [&](int i) {
    TKRItemValue* value = row(i)->ValueAt(0);
    return value && value->ImageCount() > 0 && value->ImageContainer(0)->ImageAddr() == "ok";
  };
  EXPECT_TEXT_EQ("Книга", row(0)->ValueAt(1)->TextContainer()->Text());
  EXPECT_TEXT_EQ("Диск", row(1)->ValueAt(1)->TextContainer()->Text());
  // An unmarked row has its height too (the first column sizes the rows).
  for (int i : {0, 1}) EXPECT_EQ(tree->ItemHeight(), row(i)->GetSize().cy);
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));
  EXPECT_FALSE(dialog->DeleteAncestorAction()->Enabled());
  EXPECT_FALSE(dialog->DefaultAncestorAction()->Enabled());

  ShowPageOf(*dialog, tree);
  ClickItem(tree, row(1));
  EXPECT_EQ(Disc, dialog->SelectedAncestor());
  EXPECT_TRUE(dialog->DeleteAncestorAction()->Enabled());
  dialog->DefaultAncestorAction()->Execute();
  EXPECT_EQ(Disc, DeclType(Textbook).PriorAnc);
  EXPECT_FALSE(marked(0));
  EXPECT_TRUE(marked(1));
  ExpectStoredEqualsLive();

  dialog->DeleteAncestorAction()->Execute();
  ASSERT_EQ(1, tree->Items()->Count());
  EXPECT_FALSE(DeclType(Textbook).HasDirectAncestor(&DeclType(Disc)));
  EXPECT_TRUE(marked(0));
  ExpectStoredEqualsLive();
}

TEST_F(ClassDialogsTest, AddingAnAncestor) {
  auto dialog = OpenProps(Courier);
  auto choose = [this](std::int32_t idt) {
    Step([this, idt] {
      auto* select = ModalFormOf<TKRTypeHierarchySelectDialog>();
      ASSERT_NE(nullptr, select);
      EXPECT_TEXT_EQ("Укажите класс-предок", select->GetCaption()->Text());
      const TOMTypeAddr address(idt);
      select->Manager()->SelectType(&address);
    });
    OkStep();
  };
  choose(Model.Store);
  dialog->AddAncestor();
  EXPECT_TRUE(DeclType(Courier).HasDirectAncestor(&DeclType(Model.Store)));
  EXPECT_EQ(Model.Store, dialog->SelectedAncestor());
  ExpectStoredEqualsLive();

  // The constructor's refusal reaches the caller with its reason; nothing changes.
  const std::unique_ptr<TDeclaration> before = Snapshot();
  const int rows = dialog->AncestorTree()->Items()->Count();
  choose(Model.Store);
  EXPECT_THROW_MSG(dialog->AddAncestor(), plat::Exception, "такой предок уже есть");
  EXPECT_EQ(rows, dialog->AncestorTree()->Items()->Count());
  ExpectUnchanged(*before);
}

}  // namespace
}  // namespace kr::test
