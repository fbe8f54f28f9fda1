#include "datasources/client/cl_data_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_links.h"
#include "cl_fixture.h"
#include "platform/exception.h"
#include "runtime/transport/distributed_maker.h"
#include "support/text_print.h"
#include "runtime/session/client_session.h"
#include "script/core/script_hooks.h"
#include "script/core/script_values.h"

namespace kr::test {
namespace {

using TLog = std::vector<std::string>;

TEST_F(ClDsTest, GroupMakesAndFreesServerHalves) {
  TClDataSource* source = NewSource();
  EXPECT_EQ(TLog{"G100 1"}, TakeLog());
  EXPECT_EQ(source, Group.GetClSource(1));
  struct TWatch : TObject {
    TLog Heard;
    void Destroying(TObject*, std::intptr_t) { Heard.push_back("destroying"); }
    void Freeing(TObject*, std::intptr_t) { Heard.push_back("freeing"); }
  } watch;
  source->FreeingSignal().Connect(SignalHandler<&TWatch::Freeing>(&watch));
  source->DestroyingSignal().Connect(SignalHandler<&TWatch::Destroying>(&watch));
  Sources.clear();
  EXPECT_EQ((TLog{"destroying", "freeing"}), watch.Heard);
  EXPECT_EQ(TLog{"G101 1"}, TakeLog());
  EXPECT_EQ(nullptr, Group.GetClSource(1));

  // A refused request 100 frees the new data source; its slot is free again.
  Core.UnregisterHandler(kSrvDSGroupName);
  Core.RegisterHandler(kSrvDSGroupName, [](void*, int, TObjMaker&, TObjMaker*) {
    RaiseError("нет места");
  });
  EXPECT_THROW(Group.CreateSource(), std::exception);
  EXPECT_EQ(nullptr, Group.GetSource(1));
}

TEST_F(ClDsTest, RequestSequencesOfTheOperations) {
  TClDataSource* source = NewSource();
  Group.RefreshAll();
  TakeLog();
  TOMAttrAddr attr(3, 4, 0);

  source->SetAttrValue(attr, nullptr, true, 2);
  EXPECT_FALSE(source->IsChanged()) << "quiet leaves the changed flag";
  source->ClearAttr(attr);
  EXPECT_TRUE(source->IsChanged());
  EXPECT_TRUE(source->Locate(attr, "abc"));
  source->DeleteCurrent();
  EXPECT_EQ((TLog{"1:15 c - T 2", "1:18 c T", "1:13 c abc", "G102 1 FF", "1:11", "G102 1 FF"}),
            TakeLog());

  // A modification: BeginModify synchronises and asks; Move applies it (with the required check
  // twice) and then moves without reuse.
  Fakes[1].Modify = dmtEdit;
  source->BeginModify(dmtEdit, nullptr, false);
  EXPECT_TRUE(source->IsModifying());
  EXPECT_THROW(source->BeginModify(dmtEdit, nullptr, false), std::exception);
  TakeLog();
  Fakes[1].Modify = dmtNone;
  source->Move(0, 1);
  EXPECT_EQ((TLog{"1:17", "1:17", "1:9 T F", "1:7 0 1 F", "G102 1 FF"}), TakeLog());
  EXPECT_FALSE(source->IsModifying());
  source->Move(1, -1);
  EXPECT_EQ((TLog{"1:7 1 -1 T", "G102 1 FF"}), TakeLog());

  // Without a modification: EndModify refuses; BeginModify for editing needs a current object.
  try {
    source->EndModify(true, false);
    ADD_FAILURE();
  } catch (const std::exception& error) {
    EXPECT_STREQ("Модификации не было", error.what());
  }
  Fakes[1].Rows = 0;
  Group.RefreshAll();
  try {
    source->BeginModify(dmtEdit, nullptr, false);
    ADD_FAILURE();
  } catch (const std::exception& error) {
    EXPECT_STREQ("Нет объекта для модификации", error.what());
  }
}

// Everything a synchronisation writes into the shared record (the first synchronisation's
// InvertList, the sorting settings, the default sorting attribute) reaches the server half as one
// batch; the contexts travel beside it as request 2.
TEST_F(ClDsTest, SyncRecordSendsOneBatch) {
  TClDataSource* source = NewSource();
  std::vector<std::string> batches;
  const std::string peer = source->Record().PeerName;
  ASSERT_NE(nullptr, source->Connection());
  ASSERT_NE(source->Connection()->RemoteName(), peer);
  Core.RegisterHandler(peer, [&](void*, int command, TObjMaker&, TObjMaker*) {
    batches.push_back(std::to_string(command));
  });
  TAttrSelectionContext context(source, std::make_unique<TOMAttrAddr>(3, 4, 0));
  source->SetDefInvertList(true);
  source->SortingProps().SetDefSortingAttr(std::make_unique<TOMAttrAddr>(3, 5, 0));
  source->SortingProps().SetChanged(true);
  TakeLog();
  source->SyncRecord();
  Pump();
  EXPECT_EQ(std::vector<std::string>{"2"}, batches);
  EXPECT_EQ(TLog{"1:2 c"}, TakeLog());
  EXPECT_TRUE(source->GetInvertList());
  ASSERT_NE(nullptr, source->GetSortAttr());
  EXPECT_EQ(5, source->GetSortAttr()->IDA);
  // Nothing changed since: nothing is sent.
  source->ClearFirstSync();
  source->SyncRecord();
  Pump();
  EXPECT_EQ(std::vector<std::string>{"2"}, batches);
  EXPECT_TRUE(TakeLog().empty());
  Core.UnregisterHandler(peer);
}

// A link reaches the server half: request 5 makes the server's own link first, and the link's
// settings (master id, references) follow in the data source's record. A data source that is not
// connected has no server half to carry a link, neither now nor later: it refuses the link and
// keeps none of its own.
TEST_F(ClDsTest, ALinkReachesTheServerHalfAndAnUnconnectedSourceRefusesIt) {
  TClDataSource* master = NewSource();
  TClDataSource* slave = NewSource();
  // The server half's copy of the slave's record.
  TDistributedMaker peer;
  peer.PeerName = slave->Record().Name();
  peer.SetName(slave->Record().PeerName);
  peer.SetTransport(&Core);
  TakeLog();
  const TOMAttrAddr reference(3, 4, 0);
  TDSLink* link = slave->AddMasterLink(master, &reference, false);
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(master, link->Master());
  Pump();
  EXPECT_EQ(TLog{"2:5"}, TakeLog());
  peer.EnterPath({dsf::Links, 1}, true);
  EXPECT_EQ(master->Id(), peer.ReadInteger(lnkf::MasterId));
  std::unique_ptr<TCustomValue> sent = CellToValue(peer.CellAt(lnkf::MasterRefAddr));
  auto* sentReference = dynamic_cast<TOMAttrAddr*>(sent.get());
  ASSERT_NE(nullptr, sentReference);
  EXPECT_EQ(4, sentReference->IDA);
  peer.SetTransport(nullptr);

  TClDataSource standalone;
  TDSClGroup offline;  // a group without a transport connects nothing
  std::unique_ptr<TClDataSource> grouped(
      static_cast<TClDataSource*>(offline.CreateDataSource(&TClDataSource::ClassInfo(), 0)));
  struct TCase {
    const char* Name;
    TClDataSource* Source;
  };
  for (const TCase& c : {TCase{"made alone", &standalone}, TCase{"made by an offline group", grouped.get()}}) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(nullptr, c.Source->Connection());
    EXPECT_THROW_MSG(c.Source->CreateLink(), plat::Exception, "Источник данных не подключен");
    EXPECT_THROW_MSG(c.Source->AddMasterLink(master, &reference, false), plat::Exception,
                     "Источник данных не подключен");
    EXPECT_EQ(0, c.Source->MasterLinks().Count());
    EXPECT_EQ(1, master->SlaveLinks().Count()) << "the master got a link nobody carries";
  }
  Pump();
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(ClDsTest, EndModifyAndFinishEditKinds) {
  TClDataSource* source = NewSource();
  Group.RefreshAll();
  source->SetAutoApplyMode(aamApplyAndClose);
  bool asked = false;
  struct TCloser : TObject {
    bool* Asked = nullptr;
    void Closing(TObject*, std::intptr_t parameter) {
      *Asked = true;
      *reinterpret_cast<bool*>(parameter) = true;
    }
  } closer;
  closer.Asked = &asked;
  source->ApplyAndCloseSignal().Connect(SignalHandler<&TCloser::Closing>(&closer));
  Fakes[1].Modify = dmtNew;
  source->BeginModify(dmtNew, nullptr, false);
  TakeLog();
  source->EndModify(true, false);
  EXPECT_EQ((TLog{"1:17", "1:9 T F"}), TakeLog()) << "applied and closed: no re-read";
  EXPECT_TRUE(asked);
  EXPECT_TRUE(source->IsClosed());

  struct TCase {
    int Kind;
    bool Defers;
    const char* Request;
  };
  const TCase cases[] = {{0, true, "1:9 T F"}, {1, false, "1:9 T F"}, {2, true, "1:9 F F"}};
  source->SetAutoApplyMode(aamOff);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    source->SetDeferListRead(false);
    Fakes[1].Modify = dmtEdit;
    source->BeginModify(dmtEdit, nullptr, false);
    Fakes[1].Modify = dmtNone;
    TakeLog();
    source->FinishEdit(c.Kind);
    EXPECT_EQ(c.Defers, source->GetDeferListRead());
    TLog log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), c.Request));
    EXPECT_FALSE(source->IsModifying());
  }
}

TEST_F(ClDsTest, RequiredCheckSignalsAndRaises) {
  TClDataSource* source = NewSource();
  Group.RefreshAll();
  Fakes[1].Modify = dmtEdit;
  source->BeginModify(dmtEdit, nullptr, false);
  Required = std::make_unique<TOMAttrAddr>(3, 4, 0);
  struct TWatch : TObject {
    int Fired = 0;
    void Field(TObject*, std::intptr_t parameter) {
      if (reinterpret_cast<const TOMAttrAddr*>(parameter)->IDA == 4) ++Fired;
    }
  } watch;
  source->RequiredFieldSignal().Connect(SignalHandler<&TWatch::Field>(&watch));
  TakeLog();
  try {
    source->EndModify(true, false);
    ADD_FAILURE();
  } catch (const std::exception& error) {
    EXPECT_EQ(0u, std::string(error.what()).find("Применение невозможно:\rПоле"));
  }
  EXPECT_EQ(1, watch.Fired);
  EXPECT_TRUE(source->IsModifying()) << "nothing was sent";
  EXPECT_EQ(TLog{"1:17"}, TakeLog());
}

// Slaves apply their modifications before the master's request; a slave's BeginModify applies
// its masters (ForceMasterModifyApply).
TEST_F(ClDsTest, SlavesAppliedFirstAndMastersBeforeBeginModify) {
  TClDataSource* master = NewSource();
  TClDataSource* slave = NewSource();
  TOMAttrAddr reference(3, 4, 0);
  ASSERT_NE(nullptr, slave->AddMasterLink(master, &reference, false));
  Group.RefreshAll();
  Fakes[2].Modify = dmtNew;
  slave->BeginModify(dmtNew, nullptr, true);
  Fakes[2].Modify = dmtNone;
  TakeLog();
  master->DeleteCurrent();
  TLog log = TakeLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ((TLog{"2:17", "2:9 T F"}), TLog(log.begin(), log.begin() + 2));
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "1:11"));

  Fakes[1].Modify = dmtEdit;
  master->BeginModify(dmtEdit, nullptr, false);
  Fakes[1].Modify = dmtNone;
  TakeLog();
  slave->BeginModify(dmtNew, nullptr, false);
  log = TakeLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("1:17", log[0]);
  EXPECT_EQ("1:9 T T", log[1]) << "the master applies and keeps its object";
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "2:8 2 - F"));
}

TEST_F(ClDsTest, PostRefreshIsCoalescedAndTheUpdateLockHoldsBack) {
  TClDataSource* source = NewSource();
  Group.RefreshAll();
  TakeLog();
  source->PostRefresh(1);
  source->PostRefresh(2);
  EXPECT_TRUE(source->RefreshPending());
  EXPECT_TRUE(TakeLog().empty());
  Pump();
  EXPECT_EQ(TLog{"G102 1 FF"}, TakeLog());
  EXPECT_FALSE(source->RefreshPending());

  source->LockUpdates();
  source->NotifyChanged(true);
  source->PostRefresh(0);
  Pump();
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_FALSE(source->RefreshPending());
  source->UnlockUpdates();
  source->NotifyChanged(false);
  EXPECT_EQ(TLog{"G102 1 FF"}, TakeLog());
}

// RefreshSources asks for masters before slaves in one request; a handler that frees another
// data source during the delivery takes it off the delivery.
TEST_F(ClDsTest, RefreshSourcesOrdersAndSurvivesAFreedSource) {
  TClDataSource* master = NewSource();
  TClDataSource* slave = NewSource();
  TClDataSource* other = NewSource();
  TOMAttrAddr reference(3, 4, 0);
  ASSERT_NE(nullptr, slave->AddMasterLink(master, &reference, false));
  TakeLog();
  Group.RefreshSources({other, slave, master}, false, false);
  TLog log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ("G102 3 1 2 FF", log.back());
  EXPECT_FALSE(master->FirstSync());

  struct TFreer : TObject {
    std::vector<std::unique_ptr<TClDataSource>>* Sources = nullptr;
    TClDataSource* Victim = nullptr;
    void Changed(TObject*, std::intptr_t) {
      for (auto& source : *Sources) {
        if (source.get() == Victim) source.reset();
      }
    }
  } freer;
  freer.Sources = &Sources;
  freer.Victim = other;
  const int versionBefore = master->DataVersion();
  master->ChangeSignal().Connect(SignalHandler<&TFreer::Changed>(&freer));
  Group.RefreshSources({other, master}, false, false);
  EXPECT_EQ(versionBefore + 1, master->DataVersion());
  EXPECT_EQ(nullptr, Group.GetClSource(3));

  // A broken answer changes no selection.
  const int slaveVersion = slave->DataVersion();
  const std::uint32_t serial = slave->Selection().Serial;
  Fakes[2].Serial = 77;
  BreakGroupAnswer = true;
  EXPECT_THROW(Group.RefreshSources({slave}, false, false), std::exception);
  EXPECT_EQ(slaveVersion, slave->DataVersion());
  EXPECT_EQ(serial, slave->Selection().Serial);
  BreakGroupAnswer = false;

  TakeLog();
  Group.RecheckAndRefresh();
  log = TakeLog();
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("G104", log[0]);
  EXPECT_EQ(9, Group.StateNumber());
}

TEST_F(ClDsTest, ServerCommandsSelectionAndReportRows) {
  TClDataSource* source = NewSource();
  Group.RefreshAll();
  TakeLog();

  // Command 3 loads a selection (an older number is logged, still loaded).
  TFakeSelection fake;
  fake.Serial = 50;
  fake.Rows = 2;
  Core.Post("TClDataSource1", dsc::Selection, {FakeSelectionCell(fake)});
  Pump();
  EXPECT_EQ(2, source->Selection().GetRowCount());
  fake.Serial = 10;
  fake.Rows = 3;
  Core.Post("TClDataSource1", dsc::Selection, {FakeSelectionCell(fake)});
  Pump();
  EXPECT_EQ(3, source->Selection().GetRowCount());
  EXPECT_EQ(10u, source->Selection().Serial);
  // A broken command 3 changes nothing.
  Core.Post("TClDataSource1", dsc::Selection, {MakeCell(kCellNone, "xx", 2)});
  Pump();
  EXPECT_EQ(3, source->Selection().GetRowCount());
  EXPECT_EQ(10u, source->Selection().Serial);
  Errors.clear();

  // Report rows: two rows, then the end mark; hold repeats a row without consuming it.
  source->RequestReportSelection();
  Pump();
  EXPECT_EQ(TLog{"1:20"}, TakeLog());
  fake.Rows = 1;
  Core.Post("TClDataSource1", dsc::ReportRow, {FakeSelectionCell(fake)});
  Core.Post("TClDataSource1", dsc::ReportRow, {FakeSelectionCell(fake)});
  Core.Post("TClDataSource1", dsc::ReportRow, {nullptr});
  EXPECT_TRUE(source->NextReportRow());
  EXPECT_TRUE(source->Selection().IsAnswer);
  const int queued = source->QueuedReportRows();
  source->HoldReportRow();
  EXPECT_TRUE(source->NextReportRow());
  EXPECT_EQ(queued, source->QueuedReportRows()) << "a held row consumes nothing";
  EXPECT_TRUE(source->NextReportRow());
  EXPECT_FALSE(source->NextReportRow());
  EXPECT_EQ(kDSReportEnd, source->ReportState() & kDSReportEnd);

  // A cell that is not a selection stream raises, it does not end the report quietly.
  source->RequestReportSelection();
  Core.Post("TClDataSource1", dsc::ReportRow, {MakeCell(kCellNone, "z", 1)});
  Pump();
  EXPECT_THROW(source->NextReportRow(), std::exception);

  // No row within the wait: false after the network time-out on the application's clock.
  source->RequestReportSelection();
  plat::Application().OnIdle = [this] {
    Clock->Advance(5000);
    plat::Application().Backend().Wake();
  };
  EXPECT_FALSE(source->NextReportRow());
  plat::Application().OnIdle = nullptr;
  EXPECT_EQ(0, source->QueuedReportRows());

  // Command 14 goes to the notice window; an unknown command is ignored.
  Core.Post("TClDataSource1", dsc::ServerError, {"Ошибка сервера"});
  Core.Post("TClDataSource1", 99, {});
  Pump();
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// What the module record installs: the session's group and data sources, and the DS script
// functions, each reaching the server half through the same requests.
TEST_F(ClDsTest, SessionPartAndScriptHooks) {
  const TClientSessionDSServices& part = plat::ServicePart<TClientSessionDSServices>();
  ASSERT_TRUE(part.MakeGroup && part.CreateSource);
  Group.SetTransport(nullptr);  // one client group per transport
  std::unique_ptr<TObject> group = part.MakeGroup(&Core);
  ASSERT_NE(nullptr, dynamic_cast<TDSClGroup*>(group.get()));
  std::unique_ptr<TScenarioDataSource> made = part.CreateSource(group.get(), &Loopback);
  auto* source = dynamic_cast<TClDataSource*>(made.get());
  ASSERT_NE(nullptr, source);
  EXPECT_NE(nullptr, source->LoopbackConnection());
  EXPECT_EQ(8u, source->LoopbackConnection()->LocalName().size());
  EXPECT_EQ(TLog{"G100 1"}, TakeLog());

  const TScriptHooks& hooks = plat::ServicePart<TScriptHooks>();
  ASSERT_TRUE(hooks.DSScriptExec && hooks.DSUpdate && hooks.DSClose && hooks.DSApply);
  TValueRef param(NewStringValue("p"));
  TValueRef result(hooks.DSScriptExec(source, "PARAM", param.Get()));
  ASSERT_NE(nullptr, AsAtomValue(result.Get()));
  EXPECT_EQ(TLog{"1:26 PARAM c"}, TakeLog());

  hooks.DSUpdate(source, false);
  EXPECT_EQ(TLog{"G102 1 TF"}, TakeLog());

  Fakes[1].Modify = dmtEdit;
  source->BeginModify(dmtEdit, nullptr, false);
  Fakes[1].Modify = dmtNone;
  TakeLog();
  hooks.DSApply(source);
  TLog log = TakeLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("1:9 T F", log[1]);

  struct TWatch : TObject {
    int Fired = 0;
    void Closing(TObject*, std::intptr_t) { ++Fired; }
  } watch;
  source->ApplyAndCloseSignal().Connect(SignalHandler<&TWatch::Closing>(&watch));
  hooks.DSClose(source);
  EXPECT_EQ(1, watch.Fired);

  TObject other;
  EXPECT_THROW(hooks.DSApply(&other), std::exception);
}

}  // namespace
}  // namespace kr::test
