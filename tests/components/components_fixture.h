// The form components' tests: a data folder after the designer's start, a small object model
// added to it through the metadata constructor, objects and forms, and a client application on
// the headless back end (manual clock, fixed-metric test font) that runs a local session.
//
//   "Клиент"       "Имя" (string); "Фото" a picture; "Заказы" the list end of a single relation
//                  to "Заказ".
//   "ВИП-клиент"   derives from "Клиент"; "Скидка" (number).
//   "Заказ"        "Сумма" (number); "Клиент" the reference end of that relation.
//   "Группа"       "Название" (string); "Родитель" a reference to the parent group, whose list
//                  end is "Подгруппы".
//   Objects: clients "Иванов" and "Петров", the VIP client "Сидоров", two orders of "Иванов",
//   groups "Все" and "Опт" (parent "Все").
//   Forms of "Клиент": "Карточка клиента" (an object form) and "Список клиентов" (a list form);
//   of the superclass: the user desktops "Рабочий стол 1" and "Рабочий стол 2".
// The system log is open on the test's folder ("test.log"); Lines reads a channel back. Form
// override files go to the program's base folder; TearDown removes those of the fixture's forms.
//
// A fixture that registers classes the application must see (form plug-ins) does so before
// ComponentsTest::SetUp. The session starts in SetUp (a designer's session unless the
// constructor of a derived fixture sets SessionKind) with no desktop chosen. Designers and users
// keep their forms in different stores: the forms are made in the store of SessionKind.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components_engine.h"
#include "constructor_desktop_answer.h"
#include "components/components_module.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/datasources_module.h"
#include "datasources/base/data_source.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/registry.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/metadata_services.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/folder.h"
#include "platform/gui/test_font.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/form_files.h"
#include "runtime/omui/image_type.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "runtime/session_fixture.h"
#include "support/engine_fixture.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"

namespace kr::test {

// The model's classes and attributes as the store numbers them, the objects and the forms.
struct TComponentsModel {
  std::int32_t Client = 0, Vip = 0, Order = 0, Group = 0;
  std::int32_t ClientName = 0, ClientPhoto = 0, ClientOrders = 0, VipDiscount = 0,
               OrderTotal = 0, OrderClient = 0, GroupName = 0, GroupParent = 0,
               GroupChildren = 0;
  TObjId Ivanov = 0, Petrov = 0, Sidorov = 0, AllGroup = 0, WholesaleGroup = 0;
  std::vector<TObjId> IvanovOrders;
  std::unique_ptr<TOMFormAddr> ClientCard, ClientList, Desktop1, Desktop2;

  // The client Ivanov's first order refers to, as stored (its id; 0 for none).
  TObjId StoredOrderClient() const {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(IvanovOrders[0], {OrderClient}, {0});
    const std::string text = TCustomVal::GetText(value.get());
    return text.empty() ? 0 : static_cast<TObjId>(std::stoul(text));
  }
};

// Frees the session's forms beyond the first count, newest first (an opened form may be linked
// to the one that opened it), ending any modification their data sources have left open.
inline void CloseFormsAfter(TClientSession* session, int count) {
  while (count >= 0 && session && session->GetFormCount() > count) {
    auto* form =
        dynamic_cast<TCustomScenarioEntity*>(session->GetForm(session->GetFormCount() - 1));
    if (!form) break;
    for (TScenarioDataSource* source : form->GetDataSources(false)) {
      auto* client = dynamic_cast<TClDataSource*>(source);
      if (client && client->IsModifying()) client->EndModify(false, false);
    }
    FreeEntity(form);
  }
}

class ComponentsTest : public SessionDataTest {
 protected:
  explicit ComponentsTest(plat::TSize screen = {800, 600}) : SessionDataTest(screen) {}

  void SetUp() override {
    // The override files live in the base folder's "Forms", which every test process shares
    // (the object-model form-file tests count what it holds): such tests take turns.
    FormsLock = ::open(JoinPath(BaseFolder(), "form_files_test.lock").c_str(),
                       O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(FormsLock, 0);
    ASSERT_EQ(0, ::flock(FormsLock, LOCK_EX));
    plat::UseTestFont(true);
    SessionDataTest::SetUp();
    // The real metadata and data services and the parts of the modules up to the form
    // components, as the program's start composes them.
    Real.reset();
    Real.emplace(ComponentsEngineServices());
    Backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
    Clock = dynamic_cast<plat::TManualClock*>(&plat::Application().Clock());
    // The system log in the test's folder, read back through Lines.
    LoadLogLibrary(kLogLibrary);
    InitSystemLog(3, Path("test.log"), "");

    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    MakeModel();
    if (HasFatalFailure()) return;
    MakeObjects();
    if (HasFatalFailure()) return;
    // Designers and users keep their forms in stores of their own: the forms go to the store of
    // the session's kind.
    OMGlobal().Open(SessionKind == lkDesigner ? 0 : 1, {});
    MakeForms();
    OMGlobal().Close();
    DataStarter().Stop();

    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    if (AnswerConstructorDesktop) ConstructorDesktop = std::make_unique<TConstructorDesktopAnswer>(*App);
    App->StartSession(true, TUserLoginInfo{"admin", "250963", SessionKind, ""});
    Run();
    ASSERT_NE(nullptr, Session());
  }
  void TearDown() override {
    // Override files live in the program's base folder, not the test's: the forms' go again.
    for (const auto* form : {Model.ClientCard.get(), Model.ClientList.get(), Model.Desktop1.get(),
                             Model.Desktop2.get()}) {
      if (form) plat::DeleteFile(FormOverrideFileName(form->FormGUID));
    }
    plat::RemoveDir(FormsFolder());
    if (App) App->StopSession();
    ConstructorDesktop.reset();
    App.reset();
    if (RegistryOpen) CloseRegistryFile();
    OMGlobal().Close();
    ShutdownSystemLog();
    UnloadLogLibrary();
    SessionDataTest::TearDown();
    plat::UseTestFont(false);
    if (FormsLock >= 0) ::close(FormsLock);
  }

  // The texts logged on the channel (a source name) so far.
  std::vector<std::string> Lines(std::string_view channel) const {
    return ChannelLines(SystemPath("test.log"), channel);
  }

  void Run() { plat::Application().ProcessMessages(); }
  TClientSession* Session() const {
    return App ? dynamic_cast<TClientSession*>(App->GetClientSession()) : nullptr;
  }
  TOMForm& Form(const TOMFormAddr& address) {
    TOMForm* form = OMGlobal().FormByAddr(address);
    if (!form) throw std::runtime_error("no form");
    return *form;
  }
  // Opens the form through the session's form-open request; the root entity.
  plat::TComponent* OpenForm(const TOMFormAddr& address, bool noView = false) {
    TFormLoadParams request;
    request.SetValue(address.Clone());
    request.NoView = noView;
    Session()->RegisterForm(request);
    return request.Entity;
  }

  // Login kind of the session SetUp starts.
  std::uint8_t SessionKind = lkDesigner;
  // Whether a stand-in builds the constructor's desktop that a designer's session opens.
  bool AnswerConstructorDesktop = true;
  // Classes and attributes a suite adds to the model, before it is stored and filled.
  std::function<void(TMetaConstructor&)> ExtendModel;
  TComponentsModel Model;
  plat::THeadlessBackend* Backend = nullptr;
  // The application's clock: timers run when a test advances it (then Run).
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<TConstructorDesktopAnswer> ConstructorDesktop;
  bool RegistryOpen = false;
  int FormsLock = -1;

 private:
  void MakeModel() {
    TMetaConstructor& constructor = *GetCurrentMetaConstructor();
    constructor.BeginAlteration();
    TType* client = constructor.CreateType("Клиент", tkClass, 31);
    TType* order = constructor.CreateType("Заказ", tkClass, 31);
    TType* group = constructor.CreateType("Группа", tkClass, 31);
    Model.Client = client->IDT;
    Model.Order = order->IDT;
    Model.Group = group->IDT;
    const TType* picture = RegisteredImageType(*constructor.GetDeclaration());
    if (!picture) picture = constructor.GetDeclaration()->Types->TypeByGUID(ExternalDataTypeGUID);
    ASSERT_NE(nullptr, picture);
    Model.ClientName = constructor.CreateAttr(Model.Client, "Имя", 0, 0, {}, 0, 0, 0, "",
                                              PhysSingle, 10)->IDA;
    Model.ClientPhoto = constructor.CreateAttr(Model.Client, "Фото", 0, 0, {}, 0, 0, 0, "",
                                               PhysSingle, picture->IDT)->IDA;
    Model.OrderTotal = constructor.CreateAttr(Model.Order, "Сумма", 0, 0, {}, 0, 0, 0, "",
                                              PhysSingle, 14)->IDA;
    Model.OrderClient = constructor.CreateRelationEnd(order, 0, 0, 0, 0, 1, 0, rkSingle,
                                                      "Заказы", "Клиент", client)->IDA;
    Model.ClientOrders = constructor.OppositeIDAByIDT(Model.Order, Model.OrderClient);
    Model.GroupName = constructor.CreateAttr(Model.Group, "Название", 0, 0, {}, 0, 0, 0, "",
                                             PhysSingle, 10)->IDA;
    Model.GroupParent = constructor.CreateRelationEnd(group, 0, 0, 0, 0, 1, 0, rkSingle,
                                                      "Подгруппы", "Родитель", group)->IDA;
    Model.GroupChildren = constructor.OppositeIDAByIDT(Model.Group, Model.GroupParent);
    Model.Vip = constructor.CreateType("ВИП-клиент", tkClass, Model.Client)->IDT;
    Model.VipDiscount = constructor.CreateAttr(Model.Vip, "Скидка", 0, 0, {}, 0, 0, 0, "",
                                               PhysSingle, 14)->IDA;
    if (ExtendModel) ExtendModel(constructor);
    constructor.EndAlteration(true);
    constructor.WaitForSave();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*constructor.GetDeclaration());
    QApplyNewMeta(GlobalTransactionEngine(), record);
    FreeCellAndNil(record);
  }

  void MakeObjects() {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TDeclaration& decl = *engine.CurrentDeclaration();
    const TType& client = *decl.TypeByIDT(Model.Client);
    const TType& vip = *decl.TypeByIDT(Model.Vip);
    const TType& order = *decl.TypeByIDT(Model.Order);
    const TType& group = *decl.TypeByIDT(Model.Group);
    TWriteBlock block(engine);
    const auto make = [](const TType& type, std::int32_t nameAttr, const std::string& name) {
      TObjId id = 0;
      EXPECT_TRUE(QCreateObject(type, &id));
      EXPECT_TRUE(QSetStrValue(nameAttr, 0, name));
      return id;
    };
    Model.Ivanov = make(client, Model.ClientName, "Иванов");
    Model.Petrov = make(client, Model.ClientName, "Петров");
    Model.Sidorov = make(vip, Model.ClientName, "Сидоров");
    ASSERT_TRUE(QSetFloatValue(Model.VipDiscount, 0, 5));
    for (long double total : {100.0L, 250.0L}) {
      TObjId id = 0;
      ASSERT_TRUE(QCreateObject(order, &id));
      ASSERT_TRUE(QSetFloatValue(Model.OrderTotal, 0, total));
      ASSERT_TRUE(QSetRefValue(Model.OrderClient, 0, Model.Ivanov));
      Model.IvanovOrders.push_back(id);
    }
    Model.AllGroup = make(group, Model.GroupName, "Все");
    Model.WholesaleGroup = make(group, Model.GroupName, "Опт");
    ASSERT_TRUE(QSetRefValue(Model.GroupParent, 0, Model.AllGroup));
    block.End(true);
  }

  void MakeForms() {
    TOMType* client = OMGlobal().TypeByIDT(Model.Client);
    TOMType* superclass = OMGlobal().SuperclassType();
    ASSERT_NE(nullptr, client);
    ASSERT_NE(nullptr, superclass);
    Model.ClientCard = CreateTypeForm(*client, "Карточка клиента", ftClass, fkObject);
    Model.ClientList = CreateTypeForm(*client, "Список клиентов", ftClass, fkList);
    Model.Desktop1 = CreateTypeForm(*superclass, "Рабочий стол 1", ftDesktop, fkNone);
    Model.Desktop2 = CreateTypeForm(*superclass, "Рабочий стол 2", ftDesktop, fkNone);
  }
};

}  // namespace kr::test
