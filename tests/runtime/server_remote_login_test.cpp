// A client application of this process logs in over TCP to the real server program, as a user
// would from the login dialog, and the login ends in its desktop open: the server's metadata file
// copied to the client, the challenge login, the session started on both sides, the desktop chosen
// and built by a form plug-in. The open session then makes a data source, whose server half the
// server program's session group makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "data/actions/om_actions.h"
#include "data/transactions/data_starter.h"
#include "data/facade/om_global.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/datasources_module.h"
#include "foundation/registry/registry.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/value_physics.h"
#include "runtime/omui/packed_atom.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/process.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "runtime/session/login_plugin.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "storage/service/object_service.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "server_test_support.h"

namespace kr {
namespace {

constexpr const char* kRemoteDesktopName = "Рабочий стол кассы";

// Set while a test of this file wants its form plug-in to build the forms asked for.
bool gBuildForms = false;
int gFormsBuilt = 0;

class TRemoteDesktopForm : public TScenarioEntity {
 public:
  KR_CLASS(TRemoteDesktopForm, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
};

// Builds a bare entity for every form the session asks for.
class TRemoteFormPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TRemoteFormPlugin, TCoreClientPlugin)

  void SessionOpened() override {
    auto* application = dynamic_cast<TClientApplication*>(Application());
    auto* session = application ? dynamic_cast<TClientSession*>(application->GetClientSession())
                                : nullptr;
    if (!gBuildForms || !session) return;
    GetConnections()->Connect(session->FormLoadSignal(),
                              SignalHandler<&TRemoteFormPlugin::FormLoad>(this));
  }
  void FormLoad(TObject* sender, std::intptr_t parameter) {
    auto* session = dynamic_cast<TClientSession*>(sender);
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    if (!gBuildForms || !session || request->Entity) return;
    auto* form = new TRemoteDesktopForm(session->EntityOwner());
    form->SetSession(session);
    request->Entity = form;
    ++gFormsBuilt;
  }
};

class TQuietApplication : public TClientApplication {
 public:
  std::vector<std::string> Shown;

 protected:
  void ShowErrorMessage(const std::string& text) override { Shown.push_back(text); }
};

class ServerRemoteLoginTest : public test::ServerDataTest {
 protected:
  void SetUp() override {
    test::ServerDataTest::SetUp();
    static const bool registered = [] {
      RegisterPluginClasses({&TRemoteFormPlugin::ClassInfo()});
      return true;
    }();
    (void)registered;
    gBuildForms = true;
    gFormsBuilt = 0;
  }
  void TearDown() override {
    gBuildForms = false;
    // As at the program's end: a terminating application's session goes without a new login.
    if (App) App->Terminate();
    App.reset();
    OMGlobal().Close();
    CloseRegistryFile();
    if (Server.IsStarted()) Server.Terminate(20000);
    test::ServerDataTest::TearDown();
  }

  // Starts the server program in a folder of its own on the stopped data, waits until it
  // listens, and logs the client application in to it over TCP as "admin", choosing the
  // desktop (the desktops offered go to offered).
  void StartServerAndLogIn(TOMFormAddr& desktop, std::string& offered) {
    // The server runs in a folder of its own on the same data.
    const std::uint16_t port = test::FreePort();
    SetCommonKey("NetworkPort=" + std::to_string(port));
    MakeFolder("server");
    // The server's own form store: the client's stays the client's.
    std::string config = Get("config.ini");
    const std::string scenario = "[scenario]\npath=" + Path("scenario");
    ASSERT_NE(std::string::npos, config.find(scenario));
    config.replace(config.find(scenario), scenario.size(), "[scenario]\npath=" + Path("server"));
    Put("server/config.ini", config);
    Server = StartServerProgram(test::kKorvalentaServer, "server");
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          const plat::TSocket probe = plat::SocketCreate();
          const bool up = plat::SocketConnect(probe, plat::LoopbackAddress(), port);
          plat::SocketClose(probe);
          return up || Server.WaitFor(0) == plat::wrSignaled;
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
    // The server's metadata file reaches the client, as the README's copy step does.
    std::filesystem::copy_file(SystemPath("Client/Update/meta/MetaClient.xml"),
                               SystemPath("meta/MetaClient.xml"),
                               std::filesystem::copy_options::overwrite_existing);

    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    App = std::make_unique<TQuietApplication>();
    App->Initialize();
    auto* login = dynamic_cast<TAppLoginPlugin*>(App->FindPluginByClass(&TAppLoginPlugin::ClassInfo()));
    ASSERT_NE(nullptr, login);
    login->OnSelectDesktop = [&offered, &desktop](const std::string& uids) -> std::unique_ptr<TCustomValue> {
      offered = uids;
      return desktop.Clone();
    };
    TLoginInfoRec info;
    info.UserName = "admin";
    info.Password = test::kPeerPassword;
    info.Server = "127.0.0.1:" + std::to_string(port);
    login->LoginRemote(info);
  }

  std::unique_ptr<TQuietApplication> App;
  plat::TProcess Server;
};

TEST_F(ServerRemoteLoginTest, ALoginOverTcpToTheServerProgramEndsInAnOpenDesktopThatMakesDataSources) {
  // The data: the designer's start and a desktop of the superclass.
  StartDesignerData();
  OMGlobal().Open(1, {});
  TOMType* superclass = OMGlobal().SuperclassType();
  ASSERT_NE(nullptr, superclass);
  std::unique_ptr<TOMFormAddr> desktop = CreateTypeForm(*superclass, kRemoteDesktopName, ftDesktop, fkNone);
  OMGlobal().Close();
  SetPasswords({{"admin", test::kPeerPassword}});
  DataStarter().Stop();
  std::string offered = "none";
  StartServerAndLogIn(*desktop, offered);
  if (HasFatalFailure()) return;

  auto* session = dynamic_cast<TClientSession*>(App->GetClientSession());
  ASSERT_NE(nullptr, session) << ServerErrors();
  EXPECT_FALSE(App->IsLocal());
  EXPECT_TEXT_EQ("", offered);  // the user has no desktop list: every desktop was offered
  // The desktop is open: built by the first form plug-in that answered (this file's, or one of
  // another test of the program registered before it, whose class name sorts first).
  ASSERT_NE(nullptr, session->DesktopEntity());
  EXPECT_EQ(session->DesktopEntity(), session->GetForm(0));
  EXPECT_LE(gFormsBuilt, 1);
  EXPECT_EQ(kStartModeClient, DataStarter().Mode());
  EXPECT_EQ(std::vector<std::string>{}, App->Shown);

  // A form's data source: the client half here, the server half made by the group on the
  // server's session (group request 100), refreshed (102) and freed (101); each call raises when
  // the server has no group to answer it.
  const plat::TEngineServices client = plat::TEngineComposition::UpTo(DataSourcesModule()).BuildServices();
  plat::TScopedEngineServices sources(
      plat::EngineServices().With(client.Get<TClientSessionDSServices>()));
  RegisterDataSourceClasses();
  std::unique_ptr<TScenarioDataSource> source = session->CreateDataSource();
  ASSERT_NE(nullptr, source) << ServerErrors();
  auto* group = dynamic_cast<TDSClGroup*>(session->GetDSGroup());
  ASSERT_NE(nullptr, group);
  auto* made = dynamic_cast<TClDataSource*>(source.get());
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(made, group->GetClSource(made->Id()));
  group->RefreshAll();
  const int id = made->Id();
  source.reset();
  EXPECT_EQ(nullptr, group->GetClSource(id));
  EXPECT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
}

// The rubrics of the remote data, each listing its items; an item has a price and refers to its
// rubric. Made in the designer's started data, its metadata applied to the store; every object
// stands in its class's list of the superclass object.
struct TRemoteRubrics {
  std::int32_t Rubric = 0, Item = 0, Price = 0, ItemRubric = 0, Items = 0;
  TObjId First = 0, Second = 0;
  // The items of each rubric in list order, priced 1, 2, ... and 11, 12, ...; the last item of
  // the first rubric refers to no rubric.
  std::vector<TObjId> FirstItems, SecondItems;
};

void MakeRemoteRubrics(TRemoteRubrics& m) {
  TMetaConstructor& mc = *GetCurrentMetaConstructor();
  mc.BeginAlteration();
  TType* rubric = mc.CreateType("Рубрика", tkClass, 31);
  TType* item = mc.CreateType("Позиция", tkClass, 31);
  m.Rubric = rubric->IDT;
  m.Item = item->IDT;
  m.Price = mc.CreateAttr(m.Item, "Цена", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
  m.ItemRubric = mc.CreateRelationEnd(item, 0, 0, 0, 0, 1, 0, rkSingle, "Позиции", "Рубрика", rubric)->IDA;
  m.Items = mc.OppositeIDAByIDT(m.Item, m.ItemRubric);
  mc.EndAlteration(true);
  {
    TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(*GetCurrentDeclaration()));
    QApplyNewMeta(GlobalTransactionEngine(), record.get());
  }
  TDeclaration& decl = *GlobalTransactionEngine().CurrentDeclaration();
  TWriteBlock block(GlobalTransactionEngine());
  const auto make = [&](std::int32_t idt) {
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(*decl.TypeByIDT(idt), &id));
    return id;
  };
  const auto insert = [](TObjId into, std::uint16_t list, TObjId object) {
    EXPECT_TRUE(QSetCurrentObject(into));
    EXPECT_TRUE(QListInsertByPath(nullptr, *TAtomDataAddr::CreateID(object), {list}, {0}));
  };
  m.First = make(m.Rubric);
  m.Second = make(m.Rubric);
  for (auto [rubricId, itemIds, first, count] :
       {std::tuple{m.First, &m.FirstItems, 1, 4}, std::tuple{m.Second, &m.SecondItems, 11, 2}}) {
    for (int n = 0; n < count; ++n) {
      const TObjId id = make(m.Item);
      EXPECT_TRUE(QSetFloatValue(m.Price, 0, first + n));
      itemIds->push_back(id);
      // A reference puts the item into its rubric's list; the last item of the first rubric
      // stands in the list without one.
      if (rubricId != m.First || n + 1 < count) {
        EXPECT_TRUE(QSetRefValue(m.ItemRubric, 0, rubricId));
      } else {
        insert(rubricId, static_cast<std::uint16_t>(m.Items), id);
      }
    }
  }
  block.End(true);
}

std::vector<TObjId> RemoteRowIds(TClDataSource& source) {
  std::vector<TObjId> ids;
  for (int i = 0; i < source.Selection().GetRowCount(); ++i) {
    const TOMDObjAddr* address = source.Selection().GetRow(i)->Object().Addr.get();
    ids.push_back(address ? address->ObjectID() : 0);
  }
  return ids;
}

// The rubrics made in the designer's data, the server program started on them and the client
// logged in; data sources of the client's session made by Source (a list of 10 rows or a
// single-object one).
class RemoteRubricsTest : public ServerRemoteLoginTest {
 protected:
  void TearDown() override {
    Made.clear();
    Sources.reset();
    ServerRemoteLoginTest::TearDown();
  }
  void StartRubrics() {
    StartDesignerData();
    MakeRemoteRubrics(M);
    if (HasFailure()) return;
    OMGlobal().Open(1, {});
    std::unique_ptr<TOMFormAddr> desktop =
        CreateTypeForm(*OMGlobal().SuperclassType(), kRemoteDesktopName, ftDesktop, fkNone);
    OMGlobal().Close();
    SetPasswords({{"admin", test::kPeerPassword}});
    DataStarter().Stop();
    std::string offered;
    StartServerAndLogIn(*desktop, offered);
    if (HasFatalFailure()) return;
    Session = dynamic_cast<TClientSession*>(App->GetClientSession());
    ASSERT_NE(nullptr, Session) << ServerErrors();
    const plat::TEngineServices client = plat::TEngineComposition::UpTo(DataSourcesModule()).BuildServices();
    Sources = std::make_unique<plat::TScopedEngineServices>(
        plat::EngineServices().With(client.Get<TClientSessionDSServices>()));
    RegisterDataSourceClasses();
    Group = dynamic_cast<TDSClGroup*>(Session->GetDSGroup());
    ASSERT_NE(nullptr, Group);
  }
  TClDataSource* Source(std::int32_t idt, bool list) {
    Made.push_back(Session->CreateDataSource());
    auto* typed = dynamic_cast<TClDataSource*>(Made.back().get());
    EXPECT_NE(nullptr, typed) << ServerErrors();
    if (!typed) return typed;
    typed->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    typed->SetIsList(list);
    if (list) typed->SetPageSize(10);
    return typed;
  }

  TRemoteRubrics M;
  TClientSession* Session = nullptr;
  TDSClGroup* Group = nullptr;
  std::unique_ptr<plat::TScopedEngineServices> Sources;
  std::vector<std::unique_ptr<TScenarioDataSource>> Made;
};

// Over TCP to the server program: a master list with a single-object slave and one with a list
// slave; moving the master re-selects the slave in the same group answer, and a report of the
// master brings each master row's slave rows.
TEST_F(RemoteRubricsTest, MastersWithSlavesWorkOverTcpAgainstTheServerProgram) {
  StartRubrics();
  if (HasFatalFailure() || HasFailure()) return;
  TRemoteRubrics& m = M;
  TDSClGroup* group = Group;
  const auto source = [&](std::int32_t idt, bool list) { return Source(idt, list); };
  TClDataSource* items = source(m.Item, true);
  TClDataSource* rubric = source(m.Rubric, false);
  TClDataSource* rubrics = source(m.Rubric, true);
  TClDataSource* rubricItems = source(m.Item, true);
  ASSERT_FALSE(HasFailure());
  const TOMAttrAddr reference(m.Item, m.ItemRubric, 0);
  ASSERT_NE(nullptr, rubric->AddMasterLink(items, &reference, false));
  const TOMAttrAddr list(m.Rubric, m.Items, 0);
  ASSERT_NE(nullptr, rubricItems->AddMasterLink(rubrics, &list, false));
  group->RefreshAll();
  std::vector<TObjId> all = m.FirstItems;
  all.insert(all.end(), m.SecondItems.begin(), m.SecondItems.end());
  ASSERT_EQ(all, RemoteRowIds(*items)) << ServerErrors();
  ASSERT_EQ((std::vector<TObjId>{m.First, m.Second}), RemoteRowIds(*rubrics));

  // A move of the master re-selects its slave in the same answer, the master's selection first.
  const auto move = [&](TClDataSource* master, TClDataSource* slave, TObjId to) {
    const int version = slave->DataVersion();
    master->GoToObject(TOMDObjAddr::CreateByID(to).get());
    EXPECT_EQ(to, master->GetCurrentObjAddr() ? master->GetCurrentObjAddr()->ObjectID() : 0);
    EXPECT_EQ(version + 1, slave->DataVersion());
    EXPECT_LT(master->Selection().Serial, slave->Selection().Serial);
  };
  // The first item is current already: every move goes to another item.
  std::vector<TObjId> moves = all;
  std::rotate(moves.begin(), moves.begin() + 1, moves.end());
  for (TObjId item : moves) {
    SCOPED_TRACE(item);
    move(items, rubric, item);
    const bool refers = item != m.FirstItems.back();
    const bool first = std::find(m.FirstItems.begin(), m.FirstItems.end(), item) != m.FirstItems.end();
    EXPECT_EQ(refers ? std::vector<TObjId>{first ? m.First : m.Second} : std::vector<TObjId>{},
              RemoteRowIds(*rubric));
  }
  for (TObjId to : {m.Second, m.First, m.Second}) {
    SCOPED_TRACE(to);
    move(rubrics, rubricItems, to);
    EXPECT_EQ(to == m.First ? m.FirstItems : m.SecondItems, RemoteRowIds(*rubricItems));
  }

  // The reports: each item row with its rubric's row or end mark, each rubric row with its
  // items and their end mark.
  items->RequestReportSelection();
  for (TObjId item : all) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(items->NextReportRow()) << ServerErrors();
    EXPECT_EQ(item, items->GetCurrentObjAddr()->ObjectID());
    const bool refers = item != m.FirstItems.back();
    EXPECT_EQ(refers ? kDSReportLoaded : kDSReportEnd, rubric->ReportState());
    if (refers) {
      const bool first = std::find(m.FirstItems.begin(), m.FirstItems.end(), item) != m.FirstItems.end();
      EXPECT_EQ(std::vector<TObjId>{first ? m.First : m.Second}, RemoteRowIds(*rubric));
    }
  }
  EXPECT_FALSE(items->NextReportRow());
  rubrics->RequestReportSelection();
  for (TObjId to : {m.First, m.Second}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(rubrics->NextReportRow()) << ServerErrors();
    EXPECT_EQ(to, rubrics->GetCurrentObjAddr()->ObjectID());
    std::vector<TObjId> read;
    while (rubricItems->NextReportRow()) read.push_back(rubricItems->GetCurrentObjAddr()->ObjectID());
    EXPECT_EQ(to == m.First ? m.FirstItems : m.SecondItems, read);
  }
  EXPECT_FALSE(rubrics->NextReportRow());
  Made.clear();
  EXPECT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
}

// The road of one list over TCP to the server program: opened, paged, searched and filtered; an
// edit (8, 15, 9) seen in the next selection; a new object applied and one cancelled; a delete.
TEST_F(RemoteRubricsTest, AListIsPagedSearchedFilteredAndEditedOverTcpAgainstTheServerProgram) {
  StartRubrics();
  if (HasFatalFailure() || HasFailure()) return;
  TClDataSource* items = Source(M.Item, true);
  ASSERT_NE(nullptr, items);
  items->SetPageSize(2);
  TAttrSelectionContext price(items, std::make_unique<TOMAttrAddr>(M.Item, M.Price, 0));
  price.SetMode(0);
  const TOMAttrAddr priceAttr(M.Item, M.Price, 0);
  const auto currentPrice = [&] {
    TAtomVal holder;
    holder.Atom = TAtomFloat::CreateNum(0);
    items->ReadCurrentValue(price, holder);
    return std::stold(TCustomVal::GetText(&holder));
  };
  const auto current = [&] {
    return items->GetCurrentObjAddr() ? items->GetCurrentObjAddr()->ObjectID() : TObjId(0);
  };
  std::vector<TObjId> all = M.FirstItems;
  all.insert(all.end(), M.SecondItems.begin(), M.SecondItems.end());
  Group->RefreshAll();
  const std::vector<TObjId> first = RemoteRowIds(*items);
  ASSERT_EQ((std::vector<TObjId>{all[0], all[1]}), first) << ServerErrors();
  EXPECT_EQ(6, items->Selection().TotalCount);

  // A page on and back.
  items->Move(1, 1);
  const std::vector<TObjId> second = RemoteRowIds(*items);
  ASSERT_EQ(2u, second.size());
  EXPECT_NE(first, second);
  for (TObjId id : second) EXPECT_NE(all.end(), std::find(all.begin(), all.end(), id));
  items->Move(1, -1);
  EXPECT_EQ(first, RemoteRowIds(*items));

  // A search by price, and the user's filter.
  EXPECT_TRUE(items->Locate(priceAttr, "12"));
  Group->RefreshAll();
  EXPECT_EQ(M.SecondItems[1], current());
  EXPECT_EQ(12, currentPrice());
  EXPECT_FALSE(items->Locate(priceAttr, "99"));
  items->SetUserFilterText("%{Цена} >= 11");
  items->SetUserFilterUsed(true);
  Group->RefreshAll();
  std::vector<TObjId> passing = RemoteRowIds(*items);
  std::sort(passing.begin(), passing.end());
  EXPECT_EQ(M.SecondItems, passing);
  items->SetUserFilterUsed(false);
  Group->RefreshAll();

  // An edit: the next selection and a new reading show the new price.
  items->GoToObject(TOMDObjAddr::CreateByID(M.FirstItems[0]).get());
  items->BeginModify(dmtEdit, nullptr, false);
  items->SetAttrValue(priceAttr, AtomValueToCell(*TAtomFloat::CreateNum(7)), false, 0);
  items->EndModify(true, false);
  Group->RefreshAll();
  EXPECT_EQ(M.FirstItems[0], current());
  EXPECT_EQ(7, currentPrice());

  // A new object applied joins the list; one cancelled leaves nothing behind.
  const TOMTypeAddr itemClass(M.Item);
  items->BeginModify(dmtNew, &itemClass, false);
  items->SetAttrValue(priceAttr, AtomValueToCell(*TAtomFloat::CreateNum(99)), false, 0);
  items->EndModify(true, false);
  Group->RefreshAll();
  const TObjId added = current();
  EXPECT_EQ(all.end(), std::find(all.begin(), all.end(), added));
  EXPECT_EQ(99, currentPrice());
  EXPECT_EQ(7, items->Selection().TotalCount);
  items->BeginModify(dmtNew, &itemClass, false);
  items->SetAttrValue(priceAttr, AtomValueToCell(*TAtomFloat::CreateNum(98)), false, 0);
  items->EndModify(false, false);
  Group->RefreshAll();
  EXPECT_EQ(7, items->Selection().TotalCount);
  EXPECT_FALSE(items->Locate(priceAttr, "98"));

  // A delete.
  items->GoToObject(TOMDObjAddr::CreateByID(added).get());
  ASSERT_EQ(added, current());
  items->DeleteCurrent();
  Group->RefreshAll();
  EXPECT_EQ(6, items->Selection().TotalCount);
  EXPECT_FALSE(items->Locate(priceAttr, "99"));
  EXPECT_EQ(std::vector<std::string>{}, App->Shown);
  Made.clear();
  EXPECT_EQ(plat::wrTimeout, Server.WaitFor(0)) << ServerErrors();
}

}  // namespace
}  // namespace kr
