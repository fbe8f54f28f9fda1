// A small object model for the object-model user interface tests, with the process's facade
// (OMGlobal) opened on it, a form store in the test's temporary folder, the headless window
// layer with the test font, and the "sys" image store registered.
//
//   "Клиент"      "Имя" (string); "Оценки" an array of 3 numbers named "Первая", "Вторая" (the
//                 third has no name); "Код.Раздел" (a name holding a full stop); "Путь\Имя" (a
//                 backslash); "Заказы" the list end of a single relation to "Заказ", whose
//                 reference end is "Клиент"; "Склады" the array end (3, named "Главный",
//                 "Запасной", "Дальний") of an embedding relation of "Склад", whose end is
//                 "Владелец"; a picture (the stored image of the address "picture").
//   "Заказ"       "Сумма" (number), "Клиент" (the relation's reference end).
//   "Склад"       "Адрес" (string); "Полки" an array of 2 strings named "Верхняя", "Нижняя";
//                 the embedded end of the embedding ("Owner", the class's mount point).
//   "ВИП-клиент"  derives from "Клиент"; "Скидка" (number).
//   "Архив"       a deleted class.
//   Forms of "Клиент": "Карточка" (ftClass, fkObject), an unnamed ftClass fkList form, an
//   unnamed ftReport fkObject form, a deleted "Старая" (ftClass, fkObject); of "ВИП-клиент": an
//   unnamed desktop. Variables: 1 global "Курс" (number), 2 local "Счетчик" (of "Клиент"), 3 a
//   reference to 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/value_physics.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "support/temp_folder.h"
#include "support/text_print.h"
#include "trees/tree_pictures.h"
#include "ui/images/image.h"

namespace kr::test {

// Keeps the declaration as its stored record: a cancelled update reloads what the last commit
// saved.
class TOmRecordKeeper : public TCustomMetaDeclKeeper {
 public:
  ~TOmRecordKeeper() override { FreeCellTree(FStored); }
  std::unique_ptr<TDeclaration> Load() override {
    return TomDeclarationKeeper::LoadFromRecord(FStored);
  }
  void Save(const TDeclaration& declaration) override {
    PCellTree tree = TomDeclarationKeeper::SaveToRecord(declaration);
    FreeCellTree(FStored);
    FStored = tree;
  }
  void GetStoredVersion(std::string& text) override { text.clear(); }
  void CancelSave() override {}
  bool IsSaving() override { return false; }
  void WaitForSave() override {}
  bool HasStoredData() override { return FStored != nullptr; }
  void SaveRecord(const TCell*) override {}
  PCell LoadRecord() override { return nullptr; }

 private:
  PCellTree FStored = nullptr;
};

struct TOmModel {
  TOmModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    TType* client = mc->CreateType("Клиент", tkClass, 31);
    TType* order = mc->CreateType("Заказ", tkClass, 31);
    TType* store = mc->CreateType("Склад", tkClass, 31);
    Client = client->IDT;
    Order = order->IDT;
    Store = store->IDT;
    Name = mc->CreateAttr(Client, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Marks = mc->CreateAttr(Client, "Оценки", 0, 0, {"Первая", "Вторая"}, 3, 0, 0, "", PhysArray,
                           14)->IDA;
    Dotted = mc->CreateAttr(Client, "Код.Раздел", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Slashed = mc->CreateAttr(Client, "Путь\\Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Total = mc->CreateAttr(Order, "Сумма", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    Address = mc->CreateAttr(Store, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Shelves = mc->CreateAttr(Store, "Полки", 0, 0, {"Верхняя", "Нижняя"}, 2, 0, 0, "", PhysArray,
                             10)->IDA;
    // The order's reference to its client; the client's end lists the orders.
    OrderClient = mc->CreateRelationEnd(order, 0, 0, 0, 0, 1, 0, rkSingle, "Заказы", "Клиент",
                                        client)->IDA;
    Orders = mc->OppositeIDAByIDT(Order, OrderClient);
    // The client embeds three stores.
    Stores = mc->CreateRelationEnd(client, 0, 0, 0, 0, 3, 0, rkEmbedding, "Владелец", "Склады",
                                   store)->IDA;
    Owner = mc->OppositeIDAByIDT(Client, Stores);
    Vip = mc->CreateType("ВИП-клиент", tkClass, Client)->IDT;
    Discount = mc->CreateAttr(Vip, "Скидка", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    Archive = mc->CreateType("Архив", tkClass, 31)->IDT;
    mc->DeleteType(Archive);
    mc->EndAlteration(true);
    TAttr* stores = Decl().TypeByIDT(Client)->AttrByIDAOrNil(Stores);
    stores->ElementNames.Clear();
    for (const char* name : {"Главный", "Запасной", "Дальний"}) stores->ElementNames.Add(name);
    // The class picture: a stored image cell (kind 13) of a one-layer address.
    std::unique_ptr<TKRImage> picture = TKRImage::CreateFromAddr("picture", 2);
    Decl().TypeByIDT(Client)->Icon = picture->SaveToCell().release();
    keeper.Save(Decl());
    mc->SetKeeper(&keeper);
  }
  ~TOmModel() { mc->SetKeeper(nullptr); }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  TOmRecordKeeper keeper;
  std::unique_ptr<TMetaConstructor> mc;
  std::int32_t Client = 0, Order = 0, Store = 0, Vip = 0, Archive = 0;
  std::int32_t Name = 0, Marks = 0, Dotted = 0, Slashed = 0, Orders = 0, Stores = 0, Total = 0,
               OrderClient = 0, Address = 0, Shelves = 0, Owner = 0, Discount = 0;
};

class OmTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{320, 240});
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::make_unique<plat::TManualClock>(1000));
    Pictures = std::make_unique<TTreePictures>(Path("kr.krr"));
    Global().OpenWithStore(Model.mc.get(), 0, "", Path("Scenario.stg"), Path("Forms"));
    MakeForms();
    MakeVars();
  }
  void TearDown() override {
    Global().Close();
    Pictures.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
    TempFolderTest::TearDown();
  }

  static TOMGlobal& Global() { return OMGlobal(); }
  TOMType& Type(std::int32_t idt) {
    TOMType* type = Global().TypeByIDT(idt);
    if (!type) throw std::runtime_error("no type " + std::to_string(idt));
    return *type;
  }
  TOMAttr& Attr(std::int32_t idt, std::int32_t ida) {
    TOMAttr* attr = Type(idt).AttrByIDA(ida);
    if (!attr) throw std::runtime_error("no attribute " + std::to_string(ida));
    return *attr;
  }
  TOMForm& Form(std::int32_t idt, const TGUID& guid) {
    TOMForm* form = Type(idt).FormByGUID(guid);
    if (!form) throw std::runtime_error("no form");
    return *form;
  }
  // A new form of the type in the active configuration.
  TGUID NewForm(std::int32_t idt, const std::string& name, TFormType type, TFormKind kind,
                double created) {
    TFormModifier modifier(Global(), idt);
    modifier.Decl->Name = name;
    modifier.Decl->FormType = type;
    modifier.Decl->FormKind = kind;
    modifier.Decl->Created = created;
    modifier.SaveDecl();
    return modifier.Decl->GUID;
  }

  TOmModel Model;
  plat::THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TTreePictures> Pictures;
  TGUID CardForm, ListForm, ReportForm, OldForm, VipDesktop;

 private:
  void MakeForms() {
    CardForm = NewForm(Model.Client, "Карточка", ftClass, fkObject, 100);
    ListForm = NewForm(Model.Client, "", ftClass, fkList, 101);
    ReportForm = NewForm(Model.Client, "", ftReport, fkObject, 102);
    OldForm = NewForm(Model.Client, "Старая", ftClass, fkObject, 99);
    Form(Model.Client, OldForm).Delete();
    VipDesktop = NewForm(Model.Vip, "", ftDesktop, fkNone, 103);
    Global().ResetFormCaches();
  }
  void MakeVars() {
    auto rate = std::make_unique<TOMGlobalVar>();
    rate->Name = "Курс";
    rate->VarTypeID = 14;
    auto counter = std::make_unique<TOMLocalVar>();
    counter->Name = "Счетчик";
    counter->VarTypeID = Model.Client;
    auto ref = std::make_unique<TOMRefVar>();
    ref->TargetID = 1;
    Global().AddVar(std::move(rate));
    Global().AddVar(std::move(counter));
    Global().AddVar(std::move(ref));
    Global().SaveVars();
    Global().LoadVars();
  }
};

}  // namespace kr::test
