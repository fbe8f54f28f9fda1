// The scenario conversion tests: the small object model of om_model.h with old forms added as
// resources of its classes, the system log in the test's folder (to read the conversion's
// lines), the engine registry on a file of that folder, and helpers that build old records and
// read the converted stores.
//
// Old forms (IDF: name, form type and kind):
//   "Клиент"      1 "Карточка" (class, object; its modify form), 2 "Список" (class, list; its list
//                 form), 3 "Удаленная" (deleted)
//   "ВИП-клиент"  1 inherited, 2 "Список ВИП" redefining 2 (its list form), 3 inherited,
//                 4 "Отчет" (report, object)
//   "Заказ"       1 "Заказ" (class, object)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/utils.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/registry.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "runtime/convert/conv_map.h"
#include "runtime/convert/old_forms.h"
#include "runtime/convert/scenario_conversion.h"
#include "runtime/omui/om_model.h"
#include "storage/forms/form_declarations.h"
#include "storage/forms/form_store.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"

namespace kr::test {

// An address found in a converted record: its kind, class id and GUID (form addresses) or index
// (old form addresses).
struct TFoundAddr {
  std::uint8_t Kind = 0;
  std::int32_t IDT = 0;
  TGUID GUID;
  std::int32_t Index = 0;
};

class ConvertTest : public SysLogFolderTest {
 protected:
  void SetUp() override {
    SysLogFolderTest::SetUp();
    RegistryOpened = OpenRegistryFile(Path("kr.krr"), 0);
    AddOldForms();
  }
  void TearDown() override {
    FreeConvertMap();
    CorrectGlobalConf().FreeStore();
    CorrectGlobalConf().Declaration = nullptr;
    if (RegistryOpened) CloseRegistryFile();
    SysLogFolderTest::TearDown();
  }

  TDeclaration& Decl() { return Model.Decl(); }
  TResource& Res(std::int32_t idt, std::int32_t idf) {
    return *Decl().TypeByIDT(idt)->Resources->ResourceByIDF(idf);
  }
  std::int32_t UID(std::int32_t idt, std::int32_t idf) { return Res(idt, idf).UID; }

  // A run of a session that is not a designer's (unless told), over the test's folder.
  void Run(bool designer = false) { ConvertScenarios(designer, Decl(), Path(), Path()); }
  // The conversion context over the test's folder, for the operations used without a run.
  void UseContext() { CorrectGlobalConf().Fill(false, Path(), Path(), &Decl()); }

  // An old form record: a caption and the old form addresses (IDT, IDF) in order.
  static PCell OldRecord(std::initializer_list<std::pair<std::int32_t, std::int32_t>> addrs) {
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, "Форма");
    int n = 2;
    for (const auto& [idt, idf] : addrs) {
      TOMFormAddrOld address(idt, idf);
      maker.SetCellAt(n++, ValueToCell(&address));
    }
    return maker.DetachTree(true);
  }
  static std::vector<TFoundAddr> Addrs(PConstCell record) {
    std::vector<TFoundAddr> found;
    VisitRecordAddrs(record, nullptr,
                     TRecordAddrCallback([&](const TCustomValue& value, void*, PCell&) {
                       if (auto* form = dynamic_cast<const TOMFormAddr*>(&value))
                         found.push_back({form->GetKind(), form->IDT, form->FormGUID, 0});
                       else if (auto* old = dynamic_cast<const TOMFormAddrOld*>(&value))
                         found.push_back({old->GetKind(), old->IDT, TGUID{}, old->Index});
                     }));
    return found;
  }

  // Writes an old configuration record and the old records (IDT, IDF, record) into a store.
  static void PutOldConfiguration(TFROldStoreCustom& store, const std::string& guid,
                                  const std::string& name, std::int32_t type) {
    TFROldConfiguration configuration;
    configuration.GUID = guid;
    configuration.Name = name;
    configuration.ParentGUID = guid == "Forms" ? "" : "Forms";
    configuration.Type = type;
    store.WriteConfiguration(configuration);
  }
  static void PutOldRes(TFROldStoreCustom& store, const std::string& conf, std::int32_t idt,
                        std::int32_t idf, PCell record) {
    TCellHolder holder(record);
    store.WriteRes(idt, idf, conf, holder.get());
  }

  // The GUID of the conversion map entry of an old form in the store's "conv_map" record.
  static TConvertMap StoredMap(TFRStoreZQSS& store) {
    TConvertMap map;
    TCellHolder cell(store.ReadConvMap());
    map.LoadFromRecord(cell.get());
    return map;
  }
  static std::unique_ptr<TFormDecl> DeclOf(TFRStoreZQSS& store, const std::string& conf,
                                           std::int32_t idt, const TGUID& guid) {
    TCellHolder cell(store.ReadFormRecord(kFormRecordDecl, MakeFormKey(idt, guid), conf));
    if (!cell) return nullptr;
    auto decl = std::make_unique<TFormDecl>();
    decl->LoadFromRecord(cell.get());
    return decl;
  }
  static std::vector<TFoundAddr> ResAddrs(TFRStoreZQSS& store, const std::string& conf,
                                          std::int32_t idt, const TGUID& guid) {
    TCellHolder cell(store.ReadFormRecord(kFormRecordRes, MakeFormKey(idt, guid), conf));
    EXPECT_TRUE(cell) << "no resource";
    return cell ? Addrs(cell.get()) : std::vector<TFoundAddr>{};
  }
  static std::int32_t VersionOf(TFRStoreZQSS& store, const std::string& conf) {
    std::unique_ptr<TFRConfiguration> configuration = store.ReadConfiguration(conf);
    return configuration ? configuration->Version : -1;
  }

  TOmModel Model;
  bool RegistryOpened = false;

 private:
  TResource* NewRes(const char* name, TFormType type, TFormKind kind) {
    auto* resource = new TResource();
    resource->Name = name;
    resource->Setting1 = static_cast<std::uint8_t>(type);
    resource->Setting2 = static_cast<std::uint8_t>(kind);
    return resource;
  }
  void AddOldForms() {
    TType* client = Decl().TypeByIDT(Model.Client);
    TType* vip = Decl().TypeByIDT(Model.Vip);
    TType* order = Decl().TypeByIDT(Model.Order);
    client->Resources->AddSlot(rrsBase, NewRes("Карточка", ftClass, fkObject));
    client->Resources->AddSlot(rrsBase, NewRes("Список", ftClass, fkList));
    TResource* deleted = NewRes("Удаленная", ftClass, fkObject);
    deleted->Deleted = true;
    client->Resources->AddSlot(rrsBase, deleted);
    client->FormModify = client->Resources->ResourceByIDF(1);
    client->FormList = client->Resources->ResourceByIDF(2);
    vip->Resources->AddSlot(rrsInherited, client->Resources->ResourceByIDF(1));
    std::unique_ptr<TResource> redefined = CloneResourceFresh(client->Resources->ResourceByIDF(2));
    redefined->Name = "Список ВИП";
    vip->Resources->AddSlot(rrsRedefined, redefined.release());
    vip->Resources->AddSlot(rrsInherited, client->Resources->ResourceByIDF(3));
    vip->Resources->AddSlot(rrsBase, NewRes("Отчет", ftReport, fkObject));
    vip->FormList = vip->Resources->ResourceByIDF(2);
    order->Resources->AddSlot(rrsBase, NewRes("Заказ", ftClass, fkObject));
    for (auto [idt, idf] : {std::pair{Model.Client, 1}, {Model.Client, 2}, {Model.Client, 3},
                            {Model.Vip, 2}, {Model.Vip, 4}, {Model.Order, 1}})
      ASSERT_NE(UID(idt, idf), 0) << idt << "." << idf;
  }
};

}  // namespace kr::test
