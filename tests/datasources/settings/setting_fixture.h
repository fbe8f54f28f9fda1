// Reference settings with both halves in one process: the selector's model and store
// (rvs_fixture.h) with a form store in a temporary folder holding a list form of "Товар" and of
// "Клиент", a client group and a server group on the two ends of a transport pair, the headless
// window layer (the loopback posts of the client data sources run from its message loop), and a
// form plug-in for the tests (the open-form callback) whose selection forms hold one list data
// source of the form's class.
//
// Objects: clients C1, C2 in the super object's list of clients; goods G1 "Молоко", G2 "Масло"
// of supplier C1 and G3 "Масло сливочное" of supplier C2, in the super object's list of goods and in their
// suppliers' lists; order O1 whose "Товар" is G1 and order Empty without one. The field being set
// is a client data source of "Заказ" whose server half stands on an order.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/engine/tuple_reader.h"
#include "data/facade/om_forms.h"
#include "datasources/base/ds_links.h"
#include "foundation/base/utils.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/server/srv_data_source.h"
#include "datasources/settings/cl_setting.h"
#include "datasources/settings/srv_setting.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/transport/client_transport.h"
#include "runtime/transport_pair.h"
#include "support/text_print.h"
#include "../selector/rvs_fixture.h"

namespace kr::test {

// A selection form of the tests: an entity whose directory holds the list data sources it owns.
class TTestSelectForm : public TScenarioEntity {
 public:
  explicit TTestSelectForm(plat::TComponent* owner) : TScenarioEntity(owner) {
    SetDirectory(std::make_unique<TDSDirectory>());
  }
  ~TTestSelectForm() override { Sources.clear(); }
  std::vector<std::unique_ptr<TClDataSource>> Sources;
  std::int32_t FormIDT = 0;
};

class TSettingRouter : public TObject {
 public:
  TLoobBackTransport* Loopback = nullptr;
  void Route(TObject*, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<TAppMessage*>(parameter);
    if (!message.Handled && Loopback) Loopback->HandleMessage(message.Message, message.Handled);
  }
};

// What the client half told the field and the forms.
class TSettingListener : public TObject {
 public:
  void Result(TObject*, std::intptr_t parameter) {
    ++Results;
    auto* result = reinterpret_cast<TSettingResult*>(parameter);
    Chosen = result && result->Object ? static_cast<TObjId>(result->Object->ObjectID()) : 0;
    ChosenAttr = result && result->Attr ? result->Attr->IDA : 0;
  }
  void Form(TObject*, std::intptr_t parameter) {
    auto* state = reinterpret_cast<TSettingFormState*>(parameter);
    auto* form = dynamic_cast<TTestSelectForm*>(state->Form);
    States.push_back(std::to_string(form ? form->FormIDT : 0) + ":" + std::to_string(state->State));
  }
  int Results = 0;
  TObjId Chosen = 0;
  std::int32_t ChosenAttr = 0;
  std::vector<std::string> States;
};

class SettingTest : public RvsTest {
 protected:
  void SetUp() override {
    RvsTest::SetUp();
    char pattern[] = "/tmp/kr-setting-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    Folder = pattern;
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{200, 200}),
                                   std::make_unique<plat::TManualClock>(1000));
    InstallAppSignals();
    Router.Loopback = &Loopback;
    AppSignals().MessageSignal().Connect(SignalHandler<&TSettingRouter::Route>(&Router));
    Loopback.SetOpen(true);
    OMGlobal().Close();
    OMGlobal().OpenWithStore(Model.mc.get(), 0, "", (Folder / "Scenario.stg").string(),
                             (Folder / "Forms").string());
    GoodsForm = NewForm(Model.Goods);
    ClientForm = NewForm(Model.Client);
    ClGroup.SetTransport(&Pair.Client);
    SrvGroup.SetTransport(&Pair.Server);
    MakeObjects();
    Field.reset(ClGroup.CreateSource());
    Field->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    StandOn(O1);
  }
  void TearDown() override {
    Setting.reset();
    FormOwner.DestroyComponents();
    Field.reset();
    SrvOwner.DestroyComponents();
    AppSignals().MessageSignal().DisconnectObject(&Router);
    plat::Application().Finalize();
    OMGlobal().Close();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
    RvsTest::TearDown();
  }

  TGUID NewForm(std::int32_t idt) {
    TFormModifier modifier(OMGlobal(), idt);
    modifier.Decl->Name = "Выбор";
    modifier.Decl->FormType = ftClass;
    modifier.Decl->FormKind = fkList;
    modifier.SaveDecl();
    OMGlobal().ResetFormCaches();
    return modifier.Decl->GUID;
  }
  void SetName(TObjId object, const std::string& name) {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(object));
    EXPECT_TRUE(QSetStrValue(Model.GoodsName, 0, name));
    block.End(true);
  }
  std::int32_t SuperList(std::int32_t idt) {
    return Model.mc->OppositeIDA(Model.TypeOf(idt), IDA_SUPEROBJECT);
  }
  void MakeObjects() {
    C1 = NewObject(Model.Client);
    C2 = NewObject(Model.Client);
    G1 = NewObject(Model.Goods);
    G2 = NewObject(Model.Goods);
    G3 = NewObject(Model.Goods);
    O1 = NewObject(Model.Order);
    Empty = NewObject(Model.Order);
    SetName(G1, "Молоко");
    SetName(G2, "Масло");
    SetName(G3, "Масло сливочное");
    SetRef(G1, Model.Supplier, C1);
    SetRef(G2, Model.Supplier, C1);
    SetRef(G3, Model.Supplier, C2);
    SetRef(O1, Model.OrderGoods, G1);
    SetList(kSuperObjectId, SuperList(Model.Client), {C1, C2});
    SetList(kSuperObjectId, SuperList(Model.Goods), {G1, G2, G3});
    // The suppliers' lists, when the relation did not fill them.
    if (ListCount(C1, Model.SupplierGoods) == 0) {
      SetList(C1, Model.SupplierGoods, {G1, G2});
      SetList(C2, Model.SupplierGoods, {G3});
    }
  }
  int ListCount(TObjId object, std::int32_t ida) {
    TReadBlock block(*Blocks);
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object);
    std::unique_ptr<TCustomVal> list = ReadPathValue(*value, *PathOf({static_cast<std::uint16_t>(ida)}), 0, nullptr, nullptr);
    auto* read = dynamic_cast<TListVal*>(list.get());
    return read ? static_cast<int>(read->Count()) : 0;
  }
  // The field's server half stands on the order.
  void StandOn(TObjId order) {
    SrvGroup.GetSrvSource(Field->Id())->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
  }

  // The form plug-in of the tests: a form of the form address's class with one list data source
  // of that class.
  void OpenTestForm(TFormLoadParams& request) {
    auto* address = dynamic_cast<TOMFormAddr*>(request.Value());
    ASSERT_NE(nullptr, address);
    // The user may take his time picking the form: no read of the store waits for him (it would
    // hold back the clean-up of every commit meanwhile).
    TSessionContext* session = CurrentSessionContext();
    EXPECT_FALSE(session && session->IsReading()) << "a read of the store is open while a form opens";
    Opened.push_back(SameGuid(address->FormGUID, GoodsForm)   ? "goods"
                     : SameGuid(address->FormGUID, ClientForm)? "clients"
                                                       : "other");
    auto* form = new TTestSelectForm(&FormOwner);
    form->FormIDT = address->IDT;
    std::unique_ptr<TClDataSource> source(ClGroup.CreateSource());
    source->SetLoopback(&Loopback);
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(address->IDT));
    source->SetIsList(true);
    source->SetPageSize(20);
    form->GetDirectory()->RegisterDataSource(source.get(), true);
    form->Sources.push_back(std::move(source));
    request.Entity = form;
  }

  // A client half on the pair's client end and its server half (owned by SrvOwner), numbered
  // alike, for the field's data source and the reference attribute; options as given (nil:
  // none).
  TClientSetting* NewSetting(std::int32_t ida, std::unique_ptr<TSettingOptions> options) {
    ++Number;
    Setting.reset(static_cast<TClientSetting*>(MakeClientSetting(
        nullptr, Number, &Pair.Client, &ClGroup,
        [this](TFormLoadParams& request) { OpenTestForm(request); })));
    MakeServerSetting(&SrvOwner, Number, &Pair.Server, &SrvGroup);
    Setting->SetDataSource(Field.get());
    Setting->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Order, ida, 0));
    Setting->SetOptions(std::move(options));
    Setting->ResultSignal().Connect(SignalHandler<&TSettingListener::Result>(&Listener));
    Setting->FormSignal().Connect(SignalHandler<&TSettingListener::Form>(&Listener));
    return Setting.get();
  }
  TServerSetting* Server() {
    return SrvOwner.ComponentCount() ? dynamic_cast<TServerSetting*>(SrvOwner.Components(0)) : nullptr;
  }
  // The chain of the order's goods picked through their supplier: step 1 the goods (reference
  // "Товар" of the order), step 2 the clients (reference "Поставщик" of the goods), each with its
  // list form.
  std::unique_ptr<TSettingOptions> TwoSteps() {
    auto options = std::make_unique<TSettingOptions>();
    const auto step = [&](std::int32_t idt, std::int32_t attrIDT, std::int32_t ida, const TGUID& form) {
      auto option = std::make_unique<TSettingOption>();
      option->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
      option->SetValue(std::make_unique<TOMAttrAddr>(attrIDT, ida, 0));
      option->Used = true;
      auto choice = std::make_unique<TSettingForm>();
      choice->SetClass(std::make_unique<TOMTypeAddr>(idt));
      choice->SetForm(std::make_unique<TOMFormAddr>(idt, form));
      option->AddForm(std::move(choice));
      options->Add(std::move(option));
    };
    step(Model.Goods, Model.Order, Model.OrderGoods, GoodsForm);
    step(Model.Client, Model.Goods, Model.Supplier, ClientForm);
    return options;
  }
  // The selection form of the class that is open; nil when none.
  TTestSelectForm* FormOf(std::int32_t idt) {
    for (int i = 0; i < FormOwner.ComponentCount(); ++i) {
      auto* form = dynamic_cast<TTestSelectForm*>(FormOwner.Components(i));
      if (form && form->FormIDT == idt) return form;
    }
    return nullptr;
  }
  // The objects of the rows the form's data source received.
  std::vector<TObjId> Rows(TTestSelectForm* form) {
    std::vector<TObjId> rows;
    if (!form || form->Sources.empty()) return rows;
    TDSSelection& selection = form->Sources[0]->Selection();
    for (int i = 0; i < selection.GetRowCount(); ++i) {
      const TOMDObjAddr* address = selection.GetRow(i)->Object().Addr.get();
      rows.push_back(address ? static_cast<TObjId>(address->ObjectID()) : 0);
    }
    return rows;
  }
  // Puts the form's server half on the object, as the user's click would.
  void Pick(TTestSelectForm* form, TObjId object) {
    ASSERT_NE(nullptr, form);
    TSrvDataSource* server = SrvGroup.GetSrvSource(form->Sources[0]->Id());
    ASSERT_NE(nullptr, server);
    server->GoToObject(*TOMDObjAddr::CreateByID(object));
  }
  void Pump() { plat::Application().ProcessMessages(); }

  std::filesystem::path Folder;
  TLoobBackTransport Loopback;
  TSettingRouter Router;
  TTransportPair Pair;
  TDSClGroup ClGroup;
  TDSSrvGroup SrvGroup;
  plat::TComponent SrvOwner;
  plat::TComponent FormOwner;
  std::unique_ptr<TClDataSource> Field;
  std::unique_ptr<TClientSetting> Setting;
  TSettingListener Listener;
  std::vector<std::string> Opened;
  TGUID GoodsForm, ClientForm;
  int Number = 0;
  TObjId C1 = 0, C2 = 0, G1 = 0, G2 = 0, G3 = 0, O1 = 0, Empty = 0;
};

}  // namespace kr::test
