#include "data/transactions/transaction_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "data/transactions/late_file.h"
#include "data/actions/meta_actions.h"
#include "data/session/session_services.h"
#include "foundation/base/commit_outcome.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/model/model_use.h"
#include "platform/codepage.h"
#include "platform/folder.h"
#include "support/gate.h"
#include "support/text_print.h"
#include "transaction_engine_support.h"

namespace kr::test {
namespace {

class TransactionEngineTest : public TxEngineBase {
 protected:
  void SetUp() override {
    auto service = std::make_unique<TJournalService>(SmallObjServParams());
    Service = service.get();
    Engine = MakeEngine(std::move(service));
    ASSERT_TRUE(Engine->OpenService(false, false, false, true));
  }
  void TearDown() override {
    SetCurrentSessionContext(nullptr);
    Engine->ObjectService().Shutdown(false);
  }

  TSessionContext& Ctx() {
    TSessionContext* ctx = CurrentSessionContext();
    EXPECT_NE(nullptr, ctx);
    return *ctx;
  }
  TObjId Create(std::string_view name) {
    return CreateClient(*Engine, Model.client->IDT, Model.name, name);
  }
  std::string Name(TObjId id) { return ReadText(*Engine, id, Model.name); }
  // Ends the thread's write block with a commit that must fail, with an error that does or does
  // not say that the change may be stored.
  void ExpectFailedCommit(bool mayBeStored) {
    try {
      Engine->EndWrite(true);
      ADD_FAILURE() << "the commit did not fail";
    } catch (const std::exception& e) {
      EXPECT_EQ(mayBeStored, IsMayBeStoredError(e)) << plat::AnsiToUtf8(e.what());
    }
  }
  // Within the thread's write block: renames the object.
  void Rename(TObjId id, std::string_view name) {
    Ctx().ExecuteAction(*SetCurrentAction(id));
    Ctx().ExecuteAction(*SetTextAction(Model.name, name));
  }

  TJournalService* Service = nullptr;
  std::unique_ptr<TTransactionEngine> Engine;
};

// --- blocks and their nesting ------------------------------------------------------------------

TEST_F(TransactionEngineTest, NestedWriteBlocksApplyOnceAtTheOutermostEnd) {
  Engine->BeginWrite(5, false, 0);
  TSessionContext* session = &Ctx();
  Engine->BeginWrite(5, false, 0);
  EXPECT_EQ(session, &Ctx()) << "a nested block reuses the thread's session";
  auto create = CreateAction(Model.client->IDT);
  Ctx().ExecuteAction(*create);
  Ctx().ExecuteAction(*SetTextAction(Model.name, "Иван"));
  // A read block inside a write block is allowed and nests in the same session.
  Engine->BeginRead(0, 0);
  EXPECT_EQ(session, &Ctx());
  EXPECT_EQ(1, Ctx().ReadDeep);
  Engine->EndRead();
  Engine->EndWrite(true);
  EXPECT_EQ(0u, Service->JournalSize()) << "nothing is applied at a nested end";
  EXPECT_EQ(session, CurrentSessionContext());
  Engine->EndWrite(true);
  EXPECT_EQ(nullptr, CurrentSessionContext());
  ASSERT_EQ(1u, Service->JournalSize());
  EXPECT_TEXT_EQ("Иван", Name(create->ObjID));
  EXPECT_EQ(2u, Engine->LastTransactionID());
  EXPECT_EQ(1u, Engine->ModifyCount());
}

TEST_F(TransactionEngineTest, AWriteInsideAPureReadIsRefused) {
  const TObjId id = Create("Иван");
  Engine->BeginRead(0, 0);
  EXPECT_THROW_MSG(Engine->BeginWrite(0, false, 0), plat::Exception,
                   "модификация при незакрытом чтении");
  EXPECT_EQ(1, Ctx().ReadDeep);
  EXPECT_EQ(0, Ctx().ModifyDeep);
  Engine->EndRead();
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_TEXT_EQ("Иван", Name(id));
}

TEST_F(TransactionEngineTest, ASessionOfAnotherEngineOrABadModeIsRefused) {
  auto other = MakeEngine(std::make_unique<TJournalService>(SmallObjServParams()));
  other->OpenService(false, false, false, true);
  std::unique_ptr<TSessionContext> foreign = other->OpenReadSession(0, 0);
  EXPECT_THROW_MSG(Engine->EnterSession(foreign.get(), 0), plat::Exception,
                   "Открытие доступа к сессии KRB: передан чужой контекст");
  other->EnterSession(foreign.get(), 0);
  EXPECT_THROW_MSG(Engine->LeaveSession(0), plat::Exception,
                   "Закрытие доступа к сессии KRB: передан чужой контекст");
  EXPECT_THROW(other->LeaveSession(2), plat::Exception);
  other->LeaveSession(0);
  other->CloseReadSession(std::move(foreign));
  other->ObjectService().Shutdown(false);
}

TEST_F(TransactionEngineTest, SessionsOfTwoEnginesNestOnOneThread) {
  auto other = MakeEngine(std::make_unique<TJournalService>(SmallObjServParams()));
  other->OpenService(false, false, false, true);
  Engine->BeginWrite(0, false, 0);
  TSessionContext* outer = &Ctx();
  auto create = CreateAction(Model.client->IDT);
  Ctx().ExecuteAction(*create);
  const TObjId inner = CreateClient(*other, Model.client->IDT, Model.name, "Внутри");
  EXPECT_EQ(outer, CurrentSessionContext()) << "the other engine's session gave this one back";
  Ctx().ExecuteAction(*SetTextAction(Model.name, "Снаружи"));
  Engine->EndWrite(true);
  EXPECT_TEXT_EQ("Снаружи", Name(create->ObjID));
  EXPECT_TEXT_EQ("Внутри", ReadText(*other, inner, Model.name));
  other->ObjectService().Shutdown(false);
}

// --- numbering and the stored transaction -----------------------------------------------------

TEST_F(TransactionEngineTest, AppliedSessionIsStoredAndReadsBack) {
  Engine->BeginWrite(7, false, 45000.25);
  auto create = CreateAction(Model.client->IDT);
  Ctx().ExecuteAction(*create);
  Ctx().ExecuteAction(*SetTextAction(Model.name, "Иван"));
  const std::uint32_t version = Ctx().StateVersion;
  Engine->EndWrite(true);

  ASSERT_EQ(1u, Service->JournalSize());
  std::unique_ptr<TTransaction> stored = Service->Transaction(0);
  const TTransactionHeader header = stored->GetHeader();
  EXPECT_EQ(version, header.Version);
  EXPECT_EQ(static_cast<std::int32_t>(version), Service->Journal[0].first);
  EXPECT_EQ(1u, header.ID);
  EXPECT_EQ(7u, header.User);
  EXPECT_DOUBLE_EQ(45000.25, header.Time);
  ASSERT_EQ(2, stored->Executed().Count());
  std::unique_ptr<TCustomTransactionAction> first = stored->Executed().GetAction(1);
  auto* created = dynamic_cast<TActionCreateNewObject*>(first.get());
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(create->ObjID, created->ObjID);
  EXPECT_NE(nullptr, dynamic_cast<TActionSetAtomValue*>(stored->Executed().GetAction(2).get()));
}

// A session whose only work is a deferred action still commits, so that the action runs; with
// nothing deferred an empty session is cancelled.
TEST_F(TransactionEngineTest, ASessionWithOnlyADeferredActionIsApplied) {
  const TObjId id = Create("Иван");
  const std::size_t journal = Service->JournalSize();
  Engine->BeginWrite(0, false, 0);
  Engine->EndWrite(true);
  EXPECT_EQ(journal, Service->JournalSize()) << "an empty session is not applied";

  Engine->BeginWrite(0, false, 0);
  Ctx().AddPendingAction(SetCurrentAction(id));
  Ctx().AddPendingAction(SetTextAction(Model.name, "Пётр"));
  Engine->EndWrite(true);
  EXPECT_TEXT_EQ("Пётр", Name(id));
}

TEST_F(TransactionEngineTest, NumbersFollowTheServiceAndComeBackFromACancel) {
  const TObjId id = Create("Иван");
  Service->Journal.clear();
  // The service's last transaction: id 8 with three actions, so the last number is 10.
  Service->Journal.emplace_back(
      4, TCellTreeHolder(StoredTransaction(4, 8, 0,
                                           Actions(CreateAction(Model.client->IDT),
                                                   SetTextAction(Model.name, "а"),
                                                   SetTextAction(Model.name, "б")))));
  Engine->ReadLastActionNumber();
  ASSERT_EQ(10u, Engine->LastTransactionID());
  Service->Journal.clear();

  // A cancelled session gives its numbers back.
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  Engine->EndWrite(false);
  EXPECT_EQ(10u, Engine->LastTransactionID());
  EXPECT_TEXT_EQ("Иван", Name(id));

  // A session that executed nothing is not committed.
  Engine->BeginWrite(0, false, 0);
  Engine->EndWrite(true);
  EXPECT_EQ(10u, Engine->LastTransactionID());
  EXPECT_EQ(0u, Service->JournalSize());

  // Three actions after 10: id 11, the engine at 13.
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  Ctx().ExecuteAction(*SetTextAction(Model.name, "Павел"));
  Engine->EndWrite(true);
  EXPECT_EQ(13u, Engine->LastTransactionID());
  ASSERT_EQ(1u, Service->JournalSize());
  EXPECT_EQ(11u, Service->Transaction(0)->GetID());
  EXPECT_EQ(3, Service->Transaction(0)->Executed().Count());

  // The number read back from the service is the last stored action's.
  Engine->ReadLastActionNumber();
  EXPECT_EQ(13u, Engine->LastTransactionID());
}

TEST_F(TransactionEngineTest, FailedActionTurnsTheApplyIntoASilentCancel) {
  TLogCapture log;
  const TObjId id = Create("Иван");
  const std::uint32_t last = Engine->LastTransactionID();
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  // An attribute the class does not have: the data engine refuses it.
  EXPECT_THROW(Ctx().ExecuteAction(*SetTextAction(99, "x")), std::exception);
  EXPECT_NO_THROW(Engine->EndWrite(true));
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_TEXT_EQ("Иван", Name(id));
  EXPECT_EQ(last, Engine->LastTransactionID());
  EXPECT_EQ(1u, Service->JournalSize());
  EXPECT_TRUE(log.Has("omSessionContext",
                      "Применение сессии данных отменено, так как при исполнении действий были "
                      "ошибки данных."));
}

// Write-ahead: the record is journalled before the state is applied. A record that cannot be
// written leaves the data and the numbers as they were; one that is written while its apply
// cannot be finished leaves the engine refusing changes until the next start re-executes it.
TEST_F(TransactionEngineTest, AJournalWriteThatFailsLeavesTheDataAsItWas) {
  const TObjId id = Create("Иван");
  const std::uint32_t last = Engine->LastTransactionID();
  Service->PutsBeforeFailure = 0;
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  ExpectFailedCommit(false);
  Service->PutsBeforeFailure = -1;
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_TEXT_EQ("Иван", Name(id));
  EXPECT_EQ(last, Engine->LastTransactionID());
  EXPECT_EQ(1u, Service->JournalSize());
  // The next change takes the version and the numbers the failed one did not use.
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Павел");
  Engine->EndWrite(true);
  EXPECT_TEXT_EQ("Павел", Name(id));
  ASSERT_EQ(2u, Service->JournalSize());
  EXPECT_EQ(Service->Journal[0].first + 1, Service->Journal[1].first);
  EXPECT_EQ(last + 1, Service->Transaction(1)->GetID());
}

TEST_F(TransactionEngineTest, AJournalledChangeThatIsNotAppliedStopsChangesUntilTheNextStart) {
  const TObjId id = Create("Иван");
  const std::uint32_t last = Engine->LastTransactionID();
  Service->PutMayBeStored = true;
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  ExpectFailedCommit(true);
  Service->PutMayBeStored = false;
  EXPECT_EQ(2u, Service->JournalSize());
  // Its numbers are not given again.
  EXPECT_EQ(last + 2, Engine->LastTransactionID());
  // Another change would take the journalled one's version: it is refused before it begins.
  EXPECT_THROW_MSG(Engine->BeginWrite(0, false, 0), plat::Exception,
                   "Изменения не принимаются до перезапуска данных: транзакция записана в журнал, "
                   "но не применена (Изменения могли быть сохранены: сбой после записи журнала)");
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_EQ(2u, Service->JournalSize());
  EXPECT_NO_THROW(Name(id)) << "reads go on";
}

TEST_F(TransactionEngineTest, EmergencyCloseEndsReadsAndCancelsTheModifySession) {
  TLogCapture log;
  const TObjId id = Create("Иван");
  Engine->EmergencyClose();  // nothing open: nothing happens
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  Engine->BeginRead(0, 0);
  Engine->BeginRead(0, 0);
  Engine->EmergencyClose();
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_TEXT_EQ("Иван", Name(id));
  EXPECT_EQ(1u, Service->JournalSize());
  const std::vector<std::string> lines = log.Lines("omSessionContext");
  std::string joined;
  for (const std::string& line : lines) joined += line + "|";
  EXPECT_TEXT_EQ(std::string(49, '+') +
                     "|ВНИМАНИЕ: аварийное закрытие сессии|Количество открытий на чтение = 2|"
                     "Количество открытий на модификацию = 1|"
                     "ВНИМАНИЕ: ВЫПОЛНЕНО аварийное закрытие сессии|",
                 joined);
  // The engine is usable afterwards.
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Павел");
  Engine->EndWrite(true);
  EXPECT_TEXT_EQ("Павел", Name(id));
}

TEST_F(TransactionEngineTest, ReexecutionModeIsEnteredAndLeftOnce) {
  Engine->EnterReexecMode();
  EXPECT_THROW_MSG(Engine->EnterReexecMode(), plat::Exception,
                   "Попытка повторного входа в режим переисполнения");
  Engine->LeaveReexecMode();
  EXPECT_THROW_MSG(Engine->LeaveReexecMode(), plat::Exception,
                   "Попытка повторного выхода из режима переисполнения");
}

// --- the apply lock with several threads --------------------------------------------------------

TEST_F(TransactionEngineTest, SessionsOfManyThreadsAreNumberedWithoutGapsOrOverlaps) {
  constexpr int kThreads = 4;
  constexpr int kSessions = 25;
  std::vector<std::thread> threads;
  std::vector<std::vector<TObjId>> made(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int s = 0; s < kSessions; ++s)
        made[t].push_back(Create("п" + std::to_string(t) + "-" + std::to_string(s)));
      // A reader between the writers.
      for (TObjId id : made[t]) ReadText(*Engine, id, Model.name);
    });
  }
  for (auto& thread : threads) thread.join();

  constexpr std::uint32_t kTotal = kThreads * kSessions;
  EXPECT_EQ(2 * kTotal, Engine->LastTransactionID());
  ASSERT_EQ(kTotal, Service->JournalSize());
  std::set<std::int32_t> versions;
  std::uint32_t next = 1;
  for (std::size_t i = 0; i < kTotal; ++i) {
    std::unique_ptr<TTransaction> stored = Service->Transaction(i);
    EXPECT_EQ(next, stored->GetID()) << "transaction " << i;
    next = stored->GetID() + static_cast<std::uint32_t>(stored->Executed().Count());
    EXPECT_EQ(static_cast<std::uint32_t>(Service->Journal[i].first), stored->GetHeader().Version);
    versions.insert(Service->Journal[i].first);
  }
  EXPECT_EQ(kTotal, versions.size());
  for (int t = 0; t < kThreads; ++t)
    for (int s = 0; s < kSessions; ++s)
      EXPECT_TEXT_EQ("п" + std::to_string(t) + "-" + std::to_string(s),
                     Name(made[t][static_cast<std::size_t>(s)]));
}

// --- late actions and the trash ------------------------------------------------------------------

class LateActionsTest : public TransactionEngineTest {
 protected:
  void SetUp() override {
    TransactionEngineTest::SetUp();
    LateFiles.emplace(
        plat::EngineServices().With(TSessionMakers{.LateFile = &MakeSessionLateFile}));
  }
  void TearDown() override {
    LateFiles.reset();
    TransactionEngineTest::TearDown();
  }
  // Defers a rename of the object for each group, in the thread's session.
  void Defer(TObjId id, int groups) {
    for (int g = 1; g <= groups; ++g) {
      Ctx().AddLateAction(*SetCurrentAction(id), g);
      Ctx().AddLateAction(*SetTextAction(Model.name, "отложено " + std::to_string(g)), g);
    }
  }
  std::vector<int> ExecutedCounts(std::size_t from) {
    std::vector<int> counts;
    for (std::size_t i = from; i < Service->JournalSize(); ++i)
      counts.push_back(Service->Transaction(i)->Executed().Count());
    return counts;
  }

  std::optional<plat::TScopedEngineServices> LateFiles;
};

TEST_F(LateActionsTest, GroupsAreReplayedInSessionsOfAHundredGroups) {
  const TObjId id = Create("Иван");
  Engine->BeginWrite(3, false, 0);
  Defer(id, 250);
  Engine->EndWrite(true);
  // The session itself executed nothing and is not stored; the replay ran in three sessions (a
  // group's making the object current again changes nothing and is not recorded).
  EXPECT_EQ((std::vector<int>{1 + 100, 1 + 100, 1 + 50}), ExecutedCounts(1));
  EXPECT_EQ(3u, Service->Transaction(1)->GetUser());
  EXPECT_TEXT_EQ("отложено 250", Name(id));
  EXPECT_EQ(nullptr, CurrentSessionContext());
}

TEST_F(LateActionsTest, ANestedEndReplaysInsideTheStillOpenSession) {
  const TObjId id = Create("Иван");
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  Engine->BeginWrite(0, false, 0);
  Defer(id, 2);
  Engine->EndWrite(true);
  EXPECT_TEXT_EQ("отложено 2", TCustomVal::GetText(
                                    TStructVal::CreateByID(id)->ReadAttr(Model.name, 0).get()));
  Engine->EndWrite(true);
  EXPECT_EQ((std::vector<int>{2 + 2}), ExecutedCounts(1)) << "one transaction holds them all";
  EXPECT_TEXT_EQ("отложено 2", Name(id));
}

TEST_F(LateActionsTest, ANestedEndWithoutCommitLeavesTheDeferredActionsToTheSession) {
  const TObjId id = Create("Иван");
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  Engine->BeginWrite(0, false, 0);
  Defer(id, 1);
  Engine->EndWrite(false);
  EXPECT_TEXT_EQ("Пётр", TCustomVal::GetText(
                              TStructVal::CreateByID(id)->ReadAttr(Model.name, 0).get()));
  Engine->EndWrite(true);
  EXPECT_TEXT_EQ("отложено 1", Name(id));
}

// A session's late file is a scratch file: it goes once its actions have run, and with a
// cancelled session, whose actions never run.
TEST_F(LateActionsTest, TheLateFileGoesOnceItsActionsRanOrWereDropped) {
  const TObjId id = Create("Иван");
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "cancelled");
    Engine->BeginWrite(0, false, 0);
    Rename(id, "Пётр");
    Defer(id, 2);
    auto* late = dynamic_cast<TLateTransactionsFile*>(Ctx().LateFile.get());
    ASSERT_NE(nullptr, late);
    const std::string name = late->FileName();
    EXPECT_TRUE(plat::FileExists(name));
    Engine->EndWrite(commit);
    EXPECT_FALSE(plat::FileExists(name)) << name;
  }
  EXPECT_TEXT_EQ("отложено 2", Name(id));
}

// A deferred part that the service stops (its write session's journal write fails) stays in its
// late file, which the next start runs; one that the data refuses goes with the error.
TEST_F(LateActionsTest, ADeferredPartTheServiceStoppedIsRunByTheNextStart) {
  struct TCase {
    const char* Name;
    bool Refused;  // the deferred action is one the data refuses
  };
  for (const TCase c : {TCase{"journal", false}, TCase{"refused", true}}) {
    SCOPED_TRACE(c.Name);
    const TObjId id = Create("Иван");
    Engine->BeginWrite(0, false, 0);
    Rename(id, "Пётр");
    if (c.Refused) {
      Ctx().AddLateAction(*SetCurrentAction(id), 1);
      Ctx().AddLateAction(*SetTextAction(99, "нет такого"), 1);
    } else {
      Defer(id, 2);
    }
    auto* late = dynamic_cast<TLateTransactionsFile*>(Ctx().LateFile.get());
    ASSERT_NE(nullptr, late);
    const std::string name = late->FileName();
    // The session's own record is written; the replay's is not.
    Service->PutsBeforeFailure = 1;
    ExpectFailedCommit(true);
    Service->PutsBeforeFailure = -1;
    EXPECT_EQ(nullptr, CurrentSessionContext());
    EXPECT_TEXT_EQ("Пётр", Name(id));
    EXPECT_EQ(!c.Refused, plat::FileExists(name)) << name;
    EXPECT_EQ(c.Refused ? 0 : 1, Engine->RunLeftLateFiles());
    EXPECT_TEXT_EQ(c.Refused ? "Пётр" : "отложено 2", Name(id));
    EXPECT_FALSE(plat::FileExists(name)) << "the file goes once its actions have run";
    EXPECT_EQ(0, Engine->RunLeftLateFiles());
  }
}

TEST_F(LateActionsTest, ACancelledSessionDoesNotRunWhatItDeferred) {
  const TObjId id = Create("Иван");
  Engine->BeginWrite(0, false, 0);
  Rename(id, "Пётр");
  Defer(id, 3);
  Engine->EndWrite(false);
  EXPECT_TEXT_EQ("Иван", Name(id));
  EXPECT_EQ(1u, Service->JournalSize());
}

// A trash that asks for clearing and releases what the test says, renaming an object in the
// release's session for each object it "releases".
class TFakeTrash : public TEngineTrash {
 public:
  bool NeedsClearing() override {
    ++Asked;
    return Needs;
  }
  std::int32_t Clear() override {
    Sessions.push_back(CurrentSessionContext());
    if (Fails) RaiseError("сбой корзины");
    for (int i = 0; i < Releases; ++i) {
      CurrentSessionContext()->ExecuteAction(*SetCurrentAction(Target));
      CurrentSessionContext()->ExecuteAction(*SetTextAction(Ida, "из корзины"));
    }
    return Releases;
  }
  bool Needs = true;
  bool Fails = false;
  int Releases = 0;
  int Asked = 0;
  TObjId Target = 0;
  std::int32_t Ida = 0;
  std::vector<TSessionContext*> Sessions;
};

TEST_F(LateActionsTest, TheTrashIsEmptiedAfterACommitAndLateActionsRunEvenWhenItReleasedNothing) {
  auto service = std::make_unique<TJournalService>(SmallObjServParams());
  TJournalService* journal = service.get();
  auto engine = MakeEngine(std::move(service), true);
  engine->OpenService(false, false, false, true);
  const TObjId first = CreateClient(*engine, Model.client->IDT, Model.name, "первый");
  const TObjId second = CreateClient(*engine, Model.client->IDT, Model.name, "второй");
  TFakeTrash trash;
  trash.Target = first;
  trash.Ida = Model.name;
  engine->SetTrash(&trash);

  // Every committed end asks again, the late replay's too: with one object released each time
  // the round stores the session, a trash session, the replay and a trash session after it.
  struct TCase {
    int Releases;
    std::size_t Stored;  // transactions stored by the round
  };
  for (const TCase c : {TCase{0, 2}, TCase{1, 4}}) {
    SCOPED_TRACE(c.Releases);
    CreateClient(*engine, Model.client->IDT, Model.name, "старт");
    const std::size_t before = journal->JournalSize();
    trash.Releases = c.Releases;
    engine->BeginWrite(0, false, 0);
    CurrentSessionContext()->ExecuteAction(*SetCurrentAction(second));
    CurrentSessionContext()->ExecuteAction(*SetTextAction(Model.name, "снова"));
    CurrentSessionContext()->AddLateAction(*SetCurrentAction(second), 1);
    CurrentSessionContext()->AddLateAction(*SetTextAction(Model.name, "отложено"), 1);
    engine->EndWrite(true);
    EXPECT_EQ(c.Stored, journal->JournalSize() - before);
    EXPECT_TEXT_EQ("отложено", ReadText(*engine, second, Model.name));
    EXPECT_TEXT_EQ(c.Releases ? "из корзины" : "первый", ReadText(*engine, first, Model.name));
  }
  // Without a commit, or with the params off, the trash is not asked.
  const int asked = trash.Asked;
  engine->BeginWrite(0, false, 0);
  engine->EndWrite(false);
  EXPECT_EQ(asked, trash.Asked);

  // A failing release cancels the trash session and reaches the caller, told that the session's
  // own change is stored (it must not be applied again).
  trash.Fails = true;
  engine->BeginWrite(0, false, 0);
  CurrentSessionContext()->ExecuteAction(*SetCurrentAction(second));
  CurrentSessionContext()->ExecuteAction(*SetTextAction(Model.name, "последний"));
  try {
    engine->EndWrite(true);
    ADD_FAILURE() << "the failing release did not reach the caller";
  } catch (const plat::Exception& e) {
    EXPECT_TRUE(IsMayBeStoredError(e)) << plat::AnsiToUtf8(e.what());
    EXPECT_NE(std::string(e.what()).find("сбой корзины"), std::string::npos);
  }
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_TEXT_EQ("последний", ReadText(*engine, second, Model.name));
  engine->ObjectService().Shutdown(false);
}

// The engine's own trash: a committed deletion puts the object into the data engine's trash, and
// once the trash holds more than its keep minimum the trash session after the commit releases the
// object with the smallest address for good.
// Leaves the system classes' computed attributes as they are.
class TQuietFunctionals : public TPassFunctionals {
 public:
  void ExecuteIncoming(TFunctional&, TFullInExec&) override {}
};

TEST_F(LateActionsTest, TheTrashSessionReleasesObjectsOfTheDataEnginesTrash) {
  TQuietFunctionals quiet;
  TDataServices data;
  data.Functionals = &quiet;
  plat::TScopedEngineServices installed(plat::EngineServices().With(data));
  auto dataParams = std::make_unique<TDataEngineParams>();
  dataParams->KeepMinimum = 1;
  dataParams->ClearMinimum = 0;
  auto service = std::make_unique<TJournalService>(SmallObjServParams());
  TJournalService* journal = service.get();
  TTransactionEngine engine(std::make_unique<TDataEngine>(std::move(dataParams)),
                            std::make_unique<TTransactionEngineParams>(true), 0, nullptr,
                            std::move(service));
  engine.DataEngine().SetDeclaration(&Model.Decl());
  ASSERT_TRUE(engine.OpenService(false, false, false, true));
  // Object 1, the super object holding the trash list.
  TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(Model.Decl()));
  engine.BeginWrite(0, false, 0);
  TActionNewMeta meta;
  meta.SetMetaRecord(record.get());
  CurrentSessionContext()->ExecuteAction(meta);
  engine.EndWrite(true);

  const TObjId first = CreateClient(engine, Model.client->IDT, Model.name, "первый");
  const TObjId second = CreateClient(engine, Model.client->IDT, Model.name, "второй");
  const auto remove = [&](TObjId id) {
    engine.BeginWrite(0, false, 0);
    TActionDObjDelete action;
    action.SetObjAddr(TAtomDataAddr::CreateID(id));
    const bool done = CurrentSessionContext()->ExecuteAction(action);
    engine.EndWrite(true);
    return done;
  };
  const auto trashed = [&] {
    engine.BeginRead(0, 0);
    const std::int32_t count = engine.DataEngine().TrashObjCount();
    engine.EndRead();
    return count;
  };
  // The objects made to disappear by the stored transactions, in order.
  const auto disappeared = [&] {
    std::vector<TObjId> ids;
    for (std::size_t i = 0; i < journal->JournalSize(); ++i) {
      std::unique_ptr<TTransaction> stored = journal->Transaction(i);
      TActionList& executed = stored->Executed();
      for (int a = 1; a <= executed.Count(); ++a) {
        std::unique_ptr<TCustomTransactionAction> action = executed.GetAction(a);
        if (auto* gone = dynamic_cast<TDisappearObj*>(action.get())) ids.push_back(gone->ObjID);
      }
    }
    return ids;
  };
  // One object in the trash is within the keep minimum.
  ASSERT_TRUE(remove(second));
  EXPECT_EQ(1, trashed());
  EXPECT_TRUE(disappeared().empty());
  // Two are above it: a trash session of its own releases the smaller address, and the other
  // stays in the trash.
  const std::size_t before = journal->JournalSize();
  ASSERT_TRUE(remove(first));
  EXPECT_EQ(before + 2, journal->JournalSize());
  EXPECT_EQ(std::vector<TObjId>{first}, disappeared());
  EXPECT_EQ(1, trashed());
  engine.ObjectService().Shutdown(false);
}


// --- metadata ------------------------------------------------------------------------------------

class EngineMetadataTest : public TxEngineBase {
 protected:
  void SetUp() override {
    auto service = std::make_unique<TJournalService>(SmallObjServParams());
    Service = service.get();
    Engine = MakeEngine(std::move(service), false, Mode);
    ASSERT_TRUE(Engine->OpenService(false, false, false, true));
  }
  void TearDown() override {
    SetCurrentSessionContext(nullptr);
    Engine->ObjectService().Shutdown(false);
  }
  // The first session of a store: the metadata image, the reserved objects, the super object.
  void ApplyNewMeta() {
    TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(Model.Decl()));
    Engine->BeginWrite(0, false, 0);
    TActionNewMeta action;
    action.SetMetaRecord(record.get());
    CurrentSessionContext()->ExecuteAction(action);
    Engine->EndWrite(true);
  }
  // A session that changes the super object's data version.
  void SetDataVersion(long double value) {
    Engine->BeginWrite(0, false, 0);
    CurrentSessionContext()->ExecuteAction(*SetCurrentAction(kSuperObjectId));
    TActionSetAtomValue set;
    set.SetAttrPath(PathTo(kDataVersionIda));
    std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateNum(value);
    set.SetRawValue(number->GetData(), static_cast<std::uint32_t>(number->GetDataSize()));
    CurrentSessionContext()->ExecuteAction(set);
    Engine->EndWrite(true);
  }

  static constexpr std::int32_t kDataVersionIda = 6;
  std::uint8_t Mode = 0;
  TJournalService* Service = nullptr;
  std::unique_ptr<TTransactionEngine> Engine;
};

TEST_F(EngineMetadataTest, SetMetadataKeepsTheHolderAndChoosesTheNestingPathMethod) {
  TLogCapture log;
  const std::string guid = Model.Decl().GUID;
  Engine->SetMetadata(&Model.Decl(), false);
  TMetaObj* holder = Engine->MetadataRef()->Meta();
  EXPECT_EQ(&Model.Decl(), Engine->CurrentDeclaration());
  EXPECT_TRUE(Engine->DataEngine().Params().NestedByStoreIndex);
  Model.Decl().GUID = std::string(kOldNestingPathGuid2);
  Engine->SetMetadata(&Model.Decl(), false);
  EXPECT_EQ(holder, Engine->MetadataRef()->Meta()) << "the holder's listeners stay";
  EXPECT_FALSE(Engine->DataEngine().Params().NestedByStoreIndex);
  Model.Decl().GUID = guid;
  EXPECT_TEXT_EQ(Model.Decl().Version, Engine->DeclarationVersionText());
  EXPECT_TRUE(log.Has("omSessionContext", "Выбран новый метод формирования пути вложения - IDV"));
  EXPECT_TRUE(log.Has("omSessionContext", "Выбран старый метод формирования пути вложения - IDA"));
}

TEST_F(EngineMetadataTest, ReloadMetadataBuildsTheDeclarationStoredWithTheData) {
  // An empty store holds no image: nothing changes.
  Engine->ReloadMetadata();
  EXPECT_EQ(&Model.Decl(), Engine->CurrentDeclaration());
  ApplyNewMeta();
  Engine->SetMetadata(&Model.Decl(), false);
  Engine->ReloadMetadata();
  TDeclaration* loaded = Engine->CurrentDeclaration();
  ASSERT_NE(nullptr, loaded);
  EXPECT_NE(&Model.Decl(), loaded);
  EXPECT_TEXT_EQ(Model.Decl().Version, loaded->Version);
  ASSERT_NE(nullptr, loaded->Types->TypeByIDT(Model.client->IDT));
  EXPECT_TEXT_EQ("Клиент", loaded->Types->TypeByIDT(Model.client->IDT)->Name);
  // The engine works on with it.
  const TObjId id = CreateClient(*Engine, Model.client->IDT, Model.name, "Иван");
  EXPECT_TEXT_EQ("Иван", ReadText(*Engine, id, Model.name));
}

// Each swap of a declaration, made on one thread while another thread runs a read block: the swap
// is a model change, so it waits for the block to end, and the block reads one declaration from
// its begin to its end.
class DeclarationSwapThreads : public EngineMetadataTest {};

TEST_F(DeclarationSwapThreads, ASwapWaitsForTheBlockOfAnotherThread) {
  ApplyNewMeta();  // the image ReloadMetadata reads
  TTxModel second;
  TMetaConstructor constructor(false, false);
  constructor.SetMetaObject(&Model.Decl(), false);
  const std::function<const TDeclaration*()> engineDecl = [&] {
    return Engine->CurrentDeclaration();
  };
  struct TCase {
    const char* Name;
    std::function<void()> Swap;
    std::function<const TDeclaration*()> Seen;
  };
  const TCase cases[] = {
      {"SetMetadata", [&] { Engine->SetMetadata(&second.Decl(), false); }, engineDecl},
      {"SetMetaObject",
       [&] { Engine->SetMetaObject(std::make_unique<TMetaObj>(&second.Decl(), false).release(), true); },
       engineDecl},
      {"ReloadMetadata", [&] { Engine->ReloadMetadata(); }, engineDecl},
      {"the constructor's SetMetaRef",
       [&] { constructor.SetMetaObject(&second.Decl(), false); },
       [&] { return constructor.GetDeclaration(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Engine->SetMetadata(&Model.Decl(), false);
    const TDeclaration* before = c.Seen();
    const TDeclaration* first = nullptr;
    const TDeclaration* last = nullptr;
    TGate inside;
    std::atomic<bool> swapped{false};
    std::thread reader([&] {
      Engine->BeginRead(0, 0);
      first = c.Seen();
      inside.Open();
      // Until the swap waits for this block (the lock's own count says so), or is done.
      while (ModelUseLock().WaitingChanges() == 0 && !swapped.load()) std::this_thread::yield();
      last = c.Seen();
      Engine->EndRead();
    });
    inside.Wait();
    std::string error;
    std::thread swapper([&] {
      try {
        c.Swap();
      } catch (const std::exception& e) {
        error = plat::AnsiToUtf8(e.what());
      }
      swapped = true;
    });
    reader.join();
    swapper.join();
    EXPECT_EQ("", error);
    EXPECT_EQ(before, first);
    EXPECT_EQ(first, last) << "the declaration changed under the block";
    EXPECT_NE(before, c.Seen()) << "not swapped";
  }
  Engine->SetMetadata(&Model.Decl(), false);
}

class DesignerModeTest : public EngineMetadataTest {
 protected:
  void SetUp() override {
    Mode = kEngineDesignerMode;
    // The super object's list of the clients, filled late from the other side.
    TType* super = Model.Decl().Types->TypeByIDT(kSuperclassIDT);
    TAttr* attr = nullptr;
    while (super->NextAttr(attr))
      if (attr->ValueType() == Model.client && attr->Cached.OppositeAttr) Refilled = attr;
    ASSERT_NE(nullptr, Refilled);
    EngineMetadataTest::SetUp();
  }
  // Modify sessions a BeginWrite/EndWrite pair opened (the check opens one of its own).
  std::uint32_t SessionsOfAWrite() {
    const std::uint32_t before = Engine->ModifyCount();
    Engine->BeginWrite(0, false, 0);
    Engine->EndWrite(false);
    return Engine->ModifyCount() - before;
  }

  TAttr* Refilled = nullptr;
};

TEST_F(DesignerModeTest, TheCheckRefillsOncePerMetadataVersionOnAStoreWithData) {
  ApplyNewMeta();
  Engine->SetMetadata(&Model.Decl(), false);
  EXPECT_EQ(1u, SessionsOfAWrite()) << "the store at version 1: the check does not run yet";
  SetDataVersion(1);
  EXPECT_EQ(1u, SessionsOfAWrite()) << "nothing to fill";
  // The metadata changes: the list becomes late-filled, and it is empty.
  Refilled->SetOption(aoIsLateFill, true);
  Model.Decl().SetVersion(Model.Decl().Version + ".0");
  EXPECT_EQ(2u, SessionsOfAWrite()) << "an empty late-filled list: the check fills it";
  EXPECT_EQ(1u, SessionsOfAWrite()) << "the version was seen";
  Model.Decl().SetVersion(Model.Decl().Version + ".1");
  EXPECT_EQ(2u, SessionsOfAWrite()) << "a new version is checked again";
  Model.Decl().SetVersion(Model.Decl().Version + ".2");
  Engine->EnterReexecMode();
  EXPECT_EQ(1u, SessionsOfAWrite()) << "not during re-execution";
  Engine->LeaveReexecMode();
}

}  // namespace
}  // namespace kr::test
