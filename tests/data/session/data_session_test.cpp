/*
 * Exercises the per-thread data session over an object service that is started for each fixture
 * test, with a fake engine and a fake transaction standing behind it. A session does its work in
 * blocks, each on a storage state; the helpers reach objects through whichever session is current
 * on the thread, so a test makes its session current and gives it a block before it reads or
 * writes. A commit is then checked from a second session whose state was opened later, because
 * states opened earlier keep the old data. Actions go from the session to the engine, which writes
 * payloads into the open write state, and from there to the transaction, which can list them again
 * for replay. The last group of tests uses bare sessions without engine or service, for the
 * counters, stacks and trace.
 */
#include "data/session/data_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/session/engine_params.h"
#include "data/session/session_services.h"
#include "data/actions/transact_actions.h"
#include "data/actions/transact_errors.h"
#include "data/values/value_tree.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "storage/personal/data_object_cache.h"
#include "storage/service/data_object_base.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

// A test object: the 32-byte header with the id, and the payload as the 4-byte value of node 1
// (a data node in the value state, as object values store it).
PCellTree ValueRecord(TObjId id, std::int32_t payload) {
  // The caller owns the returned tree; the callers here hand it straight to a TCellTreeHolder. The
  // route is a separate allocation that is freed by hand once the cell is set.
  PCellTree record = NewObjHeaderCell();
  SetObjHeaderWord(record, kObjHeaderIdOffset, id);
  TRoute path = RouteFromArray({1});
  SetCellAtPath(record, path, MakeCell(kDataStateValue, &payload, 4));
  FreeRoute(path);
  return record;
}

// Gives -1 when node 1 is missing or its data is not exactly 4 bytes, so a wrong record shows up
// as a failed comparison instead of a bad read. No test uses -1 as a payload, which keeps the two
// cases apart.
std::int32_t ValuePayload(PConstCellTree record) {
  TRoute path = RouteFromArray({1});
  PConstCell cell = GetCellAtPath(record, path);
  FreeRoute(path);
  std::int32_t payload = -1;
  if (cell && CellDataSize(cell) == 4) std::memcpy(&payload, CellData(cell), 4);
  return payload;
}

// An action of the tests: the fake engine writes its payload into its object, or fails.
class TPayloadAction : public TCustomTransactionAction {
 public:
  KR_CLASS(TPayloadAction, TCustomTransactionAction)
  void Execute() override {}
  // The engine's call log is built from GetText(), for which the tests expect "нет описания", so
  // this caption does not turn up in the expected logs.
  void GetCaption(std::string& text) const override { text = "Запись " + std::to_string(Id); }
  TObjId Id = 0;
  std::int32_t Payload = 0;
  bool Fails = false;
};

// Tests often pass the result as *Payload(...), a temporary that dies at the end of the statement.
// Whatever has to remember the action must therefore copy its fields, as
// TFakeTransaction::AddExecuted does.
std::unique_ptr<TPayloadAction> Payload(TObjId id, std::int32_t payload, bool fails = false) {
  auto action = std::make_unique<TPayloadAction>();
  action->Id = id;
  action->Payload = payload;
  action->Fails = fails;
  return action;
}

// A data engine that writes the payload actions into the thread's session's write state and
// records its calls.
class TFakeEngine : public TSessionDataEngine {
 public:
  // Takes the write state from the thread's current session, not from an argument, so an action
  // can run only while its session is current and has a write block open. An action of another
  // class ends in std::bad_cast from the reference cast.
  void ExecuteAction(TOMDataAction& action, int mode) override {
    // Logged before the failure check, so failed attempts count too: a replay whose second of
    // three actions fails still shows 3 calls when it goes on, and 2 when it stops there.
    Calls.push_back(action.GetText() + " mode " + std::to_string(mode));
    auto& payload = dynamic_cast<TPayloadAction&>(action);
    if (payload.Fails) RaiseError("отказ");
    auto* writer = dynamic_cast<TCustomWriteState2*>(CurrentSessionContext()->GetOpenState());
    TCellTreeHolder record(ValueRecord(payload.Id, payload.Payload));
    writer->ObjPut(payload.Id, record.get());
    // The record is already written at this point; the flag only tells the session to treat the
    // action as one without effect, which must then be neither counted, stamped nor recorded.
    if (NoEffect) payload.NoEffect = 1;
  }
  // Notes the action number and returns the number before it, which comes back to the transaction
  // as the link. The second action has number 2, so its entry carries link 1.
  std::uint32_t StampTarget(TStructVal*, const TAtomValue*, std::uint32_t actionNo,
                            std::uint32_t) override {
    Stamps.push_back(actionNo);
    return actionNo - 1;
  }
  TDeclaration* GetDeclaration() override { return Declaration; }
  // One entry per ExecuteAction call, in order, as the action's text followed by " mode " and the
  // number, for example "нет описания mode 3".
  std::vector<std::string> Calls;
  std::vector<std::uint32_t> Stamps;
  bool NoEffect = false;
  // Not freed here. It stays null except in the test with declared attributes, which points it at
  // the declaration built by its metadata constructor.
  TDeclaration* Declaration = nullptr;
};

// A transaction that keeps the executed payload actions and gives them back for replay.
class TFakeTransaction : public TSessionTransaction {
 public:
  // Holds the fields of an executed action by value, because the action object itself may be gone
  // by the time of a replay. GetAction builds a new action from them.
  struct TEntry {
    TObjId Id;
    std::int32_t Payload;
    bool Fails;
    std::uint32_t Link;
  };
  // Works on its own copy of the entries, so a list already handed out does not change when the
  // transaction's vectors grow.
  class TList : public TSessionActionList {
   public:
    explicit TList(std::vector<TEntry> entries) : Entries(std::move(entries)) {}
    int Count() override { return static_cast<int>(Entries.size()); }
    // Indexes count from 1. Zero or an index past Count() makes at() throw std::out_of_range. Each
    // call builds a new action, and the link is not carried over into it.
    std::unique_ptr<TCustomTransactionAction> GetAction(int i) override {
      const TEntry& e = Entries.at(i - 1);
      return Payload(e.Id, e.Payload, e.Fails);
    }
    // The key is the same 1-based index that GetAction takes. Null means there is nothing under
    // that entry. The list returned gets no nested map of its own, so nesting goes one level deep.
    std::unique_ptr<TSessionActionList> NestedList(int i) override {
      auto found = Nested.find(i);
      return found == Nested.end() ? nullptr : std::make_unique<TList>(found->second);
    }
    std::vector<TEntry> Entries;
    std::map<int, std::vector<TEntry>> Nested;  // entries under an entry
  };

  // A value that the tests do not set on any session themselves, so finding 7 in a session's User
  // shows that a replay took it from the transaction.
  std::uint32_t User() override { return 7; }
  void AddExecuted(TOMDataAction& action, std::uint32_t link) override {
    auto& payload = dynamic_cast<TPayloadAction&>(action);
    Executed.push_back({payload.Id, payload.Payload, payload.Fails, link});
  }
  void AddList(TOMDataActionList& actions) override { Listed += actions.Count(); }
  // Gives null, not an empty list, when nothing has been executed; the caller owns the list.
  std::unique_ptr<TSessionActionList> ExecutedActions() override {
    return Executed.empty() ? nullptr : std::make_unique<TList>(Executed);
  }
  std::unique_ptr<TSessionActionList> SessionActions() override {
    if (Session.empty()) return nullptr;
    auto list = std::make_unique<TList>(Session);
    // Only this list carries nested entries. The list of executed actions is made without them.
    list->Nested = SessionNested;
    return list;
  }

  std::vector<TEntry> Executed;
  std::vector<TEntry> Session;
  std::map<int, std::vector<TEntry>> SessionNested;
  int Listed = 0;
};

// Object values that count how many of them live.
int gLiveValues = 0;
// The constructors written here add to gLiveValues and the destructor subtracts, so a copy that
// the session makes for a nested block has to go through one of them to be counted. The counter is
// global: each test that uses it sets it to 0 before its first value.
class TCountedValue : public TStructVal {
 public:
  KR_CLASS(TCountedValue, TStructVal)
  TCountedValue() { ++gLiveValues; }
  explicit TCountedValue(int n) : N(n) { ++gLiveValues; }
  ~TCountedValue() override { --gLiveValues; }
  int N = 0;
};

// The payload of the object under a value's point.
std::int32_t PayloadUnder(TStructVal* value) {
  // Gives -1 for a null value and for a point that is not an HDSPService. A payload other than -1
  // thus also proves that the value stands on an object of the service.
  auto* point = dynamic_cast<HDSPService*>(value ? value->Point.get() : nullptr);
  return point ? ValuePayload(point->Access()->GetObj()) : -1;
}

// Each test starts from the same committed data: object 1 with payload 10 and object 2 with
// payload 20. Sessions and states are locals of the test body, so they are destroyed before
// TearDown shuts the service down.
class DataSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service = std::make_unique<TEnterpriseObjectService>(SmallObjServParams());
    Service->Start();
    Commit({{1, 10}, {2, 20}});
  }
  void TearDown() override {
    SetCurrentSessionContext(nullptr);
    Service->Shutdown(false);
  }

  // Writes on a state of the service directly, without a session, so it works in SetUp when the
  // thread has no current session. The objects reach later states through Apply().
  // OpenState(false) has to give a TWriteState2, otherwise the reference cast throws.
  void Commit(std::initializer_list<std::pair<TObjId, std::int32_t>> objects) {
    std::unique_ptr<TState2> state = Service->OpenState(false);
    auto& writer = dynamic_cast<TWriteState2&>(*state);
    for (const auto& [id, payload] : objects) {
      TCellTreeHolder record(ValueRecord(id, payload));
      writer.ObjPut(id, record.get());
    }
    writer.Apply();
  }

  // A session made as the server seance makes it: created, bound to the engine, a block pushed
  // on a state of the service.
  std::unique_ptr<TSessionContext> Seance(TState2* state, bool tolerant = false) {
    // The session gets plain pointers to the fixture's engine and service, so it must not outlive
    // the fixture. It is not made current here; each test does that itself, which lets several
    // sessions exist side by side.
    auto ctx = std::make_unique<TSessionContext>(0, 1, tolerant);
    ctx->EngineName = "Проба";
    ctx->DataEngine = &Engine;
    ctx->ObjectService = Service.get();
    // With a null state the session has no block, and the test opens one with OpenBlockState. A
    // state passed in stays the caller's: the tests hold it in a unique_ptr declared before the
    // session, so that the session is destroyed first.
    if (state) ctx->PushBlock(state);
    return ctx;
  }

  // The object's payload read through the storage-level road of the thread's session.
  static std::int32_t ReadThroughSession(TObjId id) {
    // Attach finds the state through the thread's current session. Without one the read raises
    // "Нет текущей сессии данных", which several tests rely on.
    TDObjCustom object;
    object.Attach(id);
    return ValuePayload(object.Access->GetObj());
  }

  // Writes the payload through the thread's session.
  static void WriteThroughSession(TObjId id, std::int32_t payload) {
    TDObjCustom object;
    object.Attach(id);
    // Comes before GetObj, so that the tree changed below belongs to an object already opened for
    // modification. Nothing is committed here; that depends on how the block is closed.
    object.Access->BeginModify();
    TRoute path = RouteFromArray({1});
    SetCellAtPath(object.Access->GetObj(), path, MakeCell(kDataStateValue, &payload, 4));
    FreeRoute(path);
  }

  // The object's node 1 read and written as object values of the thread's session see it.
  static std::int32_t ReadValue(TObjId id) {
    // Makes a new object value on each call, so the result comes from the current session's state
    // and not from a value kept since an earlier read. The bytes are copied out while the value
    // still lives. As in ValuePayload, -1 stands for missing data or a wrong size.
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(id);
    std::uint32_t size = 0;
    const std::uint8_t* data = value->Point->GetDataAt(1, 0, &size);
    std::int32_t number = -1;
    if (data && size == 4) std::memcpy(&number, data, 4);
    return number;
  }
  static void WriteValue(TObjId id, std::int32_t number) {
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(id);
    // Writes the same node 1 that the storage-level helpers use, so a value written here can be
    // checked with ReadThroughSession as well.
    value->Point->SetDataAt(1, 0, &number, 4);
  }

  std::unique_ptr<TEnterpriseObjectService> Service;
  TFakeEngine Engine;
};

TEST_F(DataSessionTest, SeanceSessionReadsThroughTheStorageRoadWhileCurrent) {
  std::unique_ptr<TState2> state = Service->OpenState(true);
  std::unique_ptr<TSessionContext> ctx = Seance(state.get());
  // Creating a session and pushing a block on it does not make it the thread's current one, so the
  // storage road still raises here.
  EXPECT_FALSE(HasSessionContext());
  EXPECT_THROW_MSG(ReadThroughSession(1), plat::Exception, "Нет текущей сессии данных");

  ctx->SetUser(44);
  ctx->SetChangeCount(3);
  SetCurrentSessionContext(ctx.get());
  EXPECT_EQ(ctx.get(), CurrentSessionContext());
  EXPECT_EQ(10, ReadThroughSession(1));
  // The value tree's view of the session.
  ASSERT_NE(nullptr, CurrentValueSession());
  EXPECT_EQ(44u, CurrentValueSession()->CurrentUserObject());
  EXPECT_EQ(nullptr, CurrentValueSession()->Declaration());
  // The three stamps are checked slot by slot: the session's state version, the change count set
  // to 3 above, and the read key.
  std::uint32_t stamps[3] = {};
  CurrentValueSession()->CacheStamps(stamps);
  EXPECT_EQ(ctx->StateVersion, stamps[0]);
  EXPECT_EQ(3u, stamps[1]);
  EXPECT_EQ(1u, stamps[2]);  // the read key
  EXPECT_EQ(state.get(), ctx->GetOpenState());
  EXPECT_FALSE(ctx->IsWriteSession());
  EXPECT_FALSE(ctx->IsTempSession());
  EXPECT_TRUE(ctx->HasVersion());
  EXPECT_FALSE(ctx->IsNested());
  EXPECT_EQ(nullptr, ctx->ScriptContext);  // no script layer installed

  SetCurrentSessionContext(nullptr);
  EXPECT_FALSE(HasSessionContext());
  EXPECT_EQ(nullptr, CurrentValueSession());
  EXPECT_THROW_MSG(ReadThroughSession(1), plat::Exception, "Нет текущей сессии данных");
  // A block can be popped while its session is not current. The state is not freed by this; it
  // still belongs to the test's unique_ptr.
  ctx->PopBlock(false);
  EXPECT_EQ(nullptr, ctx->GetOpenState());
}

TEST_F(DataSessionTest, ACommittedWriteIsSeenByLaterReadSessionsOnly) {
  // Read and written as object values (their points on the object's HDS tree); the test objects
  // carry no declared type, so the attribute layer above the points is not involved.
  std::unique_ptr<TState2> early = Service->OpenState(true);
  std::unique_ptr<TSessionContext> before = Seance(early.get());
  // This session's state is opened before the write and kept open across the commit, to be read
  // again at the end of the test.
  SetCurrentSessionContext(before.get());
  EXPECT_EQ(10, ReadValue(1));

  std::unique_ptr<TSessionContext> writer = Seance(nullptr);
  SetCurrentSessionContext(writer.get());
  // Opens a write state and a block on it in one step, since this session was made without a
  // state.
  TState2* state = writer->OpenBlockState(false);
  EXPECT_TRUE(writer->IsWriteSession());
  EXPECT_TRUE(writer->HasVersion());
  WriteValue(1, 11);
  EXPECT_EQ(11, ReadValue(1));
  EXPECT_EQ(state, writer->GetOpenState());
  writer->CloseWriteState(true);
  EXPECT_EQ(nullptr, writer->GetOpenState());

  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> after = Seance(late.get());
  SetCurrentSessionContext(after.get());
  EXPECT_EQ(11, ReadValue(1));
  EXPECT_EQ(11, ReadThroughSession(1));
  // Back to the session whose state is older than the commit. It must still give 10 on both roads,
  // while the session opened afterwards gives 11.
  SetCurrentSessionContext(before.get());
  EXPECT_EQ(10, ReadValue(1));
  EXPECT_EQ(10, ReadThroughSession(1));
}

// The same through declared attributes: a class with a text attribute in the standard
// declaration, objects made and read as object values.
TEST_F(DataSessionTest, ACommittedAttributeIsSeenByLaterReadSessionsOnly) {
  TMetaConstructor mc(false, false);
  mc.SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
  mc.BeginAlteration();
  TType* goods = mc.CreateType("Товар", tkClass, 31);
  const std::int32_t nameIDA = mc.CreateSimpleAttr(goods->IDT, "Имя", 0, 0, 10)->IDA;
  mc.EndAlteration(true);
  // Set before any session opens a block, because creating and reading objects by type needs the
  // engine to supply the declaration.
  Engine.Declaration = mc.GetDeclaration();
  // The type is looked up again by its IDT in the declaration the engine now serves. The later
  // check of object->Type compares pointers, so it has to be the type from this declaration.
  goods = Engine.Declaration->Types->TypeByIDT(goods->IDT);

  TObjId made = 0;
  std::unique_ptr<TSessionContext> maker = Seance(nullptr);
  SetCurrentSessionContext(maker.get());
  maker->OpenBlockState(false);
  {
    // The scope ends the object value and its attribute value before the block closes, so neither
    // is left standing on a state that is gone.
    std::unique_ptr<TStructVal> object = TStructVal::CreateNew(goods, 0);
    made = object->Addr->GetObjectID();
    std::unique_ptr<TCustomVal> name = object->ReadAttr(nameIDA);
    TCustomVal::SetText(name.get(), "Стол");
    object->WriteAttr(nameIDA, 0, name.get());
  }
  maker->CloseWriteState(true);

  // Opened between the two commits, so this session must keep seeing "Стол" after the second
  // commit has changed the name to "Стул".
  std::unique_ptr<TState2> early = Service->OpenState(true);
  std::unique_ptr<TSessionContext> before = Seance(early.get());
  std::unique_ptr<TSessionContext> writer = Seance(nullptr);
  SetCurrentSessionContext(writer.get());
  writer->OpenBlockState(false);
  {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(made);
    EXPECT_EQ(goods, object->Type);
    std::unique_ptr<TCustomVal> name = object->ReadAttr(nameIDA);
    EXPECT_TEXT_EQ("Стол", TCustomVal::GetText(name.get()));
    TCustomVal::SetText(name.get(), "Стул");
    object->WriteAttr(nameIDA, 0, name.get());
  }
  writer->CloseWriteState(true);

  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> after = Seance(late.get());
  // Switches the current session first, because CreateByID resolves the object through it. The
  // same id then gives the name as the chosen session's state has it.
  const auto nameSeenBy = [&](TSessionContext* ctx) {
    SetCurrentSessionContext(ctx);
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(made);
    return TCustomVal::GetText(object->ReadAttr(nameIDA).get());
  };
  EXPECT_TEXT_EQ("Стул", nameSeenBy(after.get()));
  EXPECT_TEXT_EQ("Стол", nameSeenBy(before.get()));
}

TEST_F(DataSessionTest, AWriteClosedWithoutCommitLeavesNothing) {
  std::unique_ptr<TSessionContext> writer = Seance(nullptr);
  SetCurrentSessionContext(writer.get());
  writer->OpenBlockState(false);
  WriteThroughSession(2, 21);
  // Closing with false drops the write state. The state opened next is newer than the dropped
  // write and must still show the committed 20, not 21.
  writer->CloseWriteState(false);
  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> reader = Seance(late.get());
  SetCurrentSessionContext(reader.get());
  EXPECT_EQ(20, ReadThroughSession(2));
}

TEST_F(DataSessionTest, TheStateQueryFollowsTheBlockStateAndNewIdsNeedAWriteState) {
  std::unique_ptr<TSessionContext> ctx = Seance(nullptr);
  EXPECT_FALSE(ctx->QueryState(1));  // no block: no state to ask
  // An id comes from the write state of the thread's current session, so without a current session
  // the call raises, even though ctx already exists.
  EXPECT_THROW_MSG(NewObjectID(), plat::Exception, "Нет текущей сессии данных");
  SetCurrentSessionContext(ctx.get());
  ctx->OpenBlockState(false);
  EXPECT_TRUE(ctx->QueryState(1));
  // No object was put under id 77, whereas object 1 was committed by the fixture and is found
  // through the new write state.
  EXPECT_FALSE(ctx->QueryState(77));

  // A new object id of the write state's counter, never given twice (the fixture's objects were
  // put under ids of their own, past the counter).
  const TObjId first = NewObjectID();
  const TObjId second = NewObjectID();
  EXPECT_NE(0u, first);
  EXPECT_NE(first, second);
  // The counter stands at the id given last, not at the next free one.
  EXPECT_EQ(static_cast<std::int32_t>(second), ctx->StateIDCounter());

  // A record deleted in the block is unknown to it at once, and to no one else before commit.
  ctx->DeleteObjectRecord(2);
  EXPECT_FALSE(ctx->QueryState(2));
  {
    // A state opened while the deletion is still pending must know object 2. After the commit
    // below, a new state no longer does.
    std::unique_ptr<TState2> other = Service->OpenState(true);
    EXPECT_TRUE(Service->ObjExists(other.get(), 2));
  }
  ctx->CloseWriteState(true);

  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> reader = Seance(late.get());
  SetCurrentSessionContext(reader.get());
  EXPECT_TRUE(reader->QueryState(1));
  EXPECT_FALSE(reader->QueryState(2));
  // A read state gives no ids.
  EXPECT_THROW(NewObjectID(), plat::Exception);
  // Every session holds its statistics from the start.
  ASSERT_NE(nullptr, reader->Statistics);
  EXPECT_EQ(0, reader->Statistics->Lines.Count());
}

// Follows two objects through two nested blocks. Object 1 goes 10, 11 in the outer block, 12 in
// the dropped one, then 11 again. Object 2 is set to 22 in a nested block that is committed.
// Storage ends up with 11 and 22.
TEST_F(DataSessionTest, NestedWriteBlocksCommitIntoTheirParentOrDrop) {
  std::unique_ptr<TSessionContext> ctx = Seance(nullptr);
  SetCurrentSessionContext(ctx.get());
  TState2* outer = ctx->OpenBlockState(false);
  WriteThroughSession(1, 11);

  TState2* dropped = ctx->OpenBlockState(false);
  EXPECT_NE(outer, dropped);
  EXPECT_TRUE(ctx->IsNested());
  // Opening the nested block saves the outer one; the saved blocks do not include the current one.
  EXPECT_EQ(1, ctx->SavedBlockCount());
  EXPECT_EQ(1, ctx->CurrentBlock()->Nested);
  EXPECT_EQ(11, ReadThroughSession(1));  // the nested state sees its parent's change
  WriteThroughSession(1, 12);
  ctx->CloseWriteState(false);
  // Closing the nested block puts the very same outer state back, with the outer block's own
  // change intact.
  EXPECT_EQ(outer, ctx->GetOpenState());
  EXPECT_EQ(11, ReadThroughSession(1));

  ctx->OpenBlockState(false);
  WriteThroughSession(2, 22);
  // This commit reaches the parent state only. The change gets to the storage with the outer
  // block's own commit below, and dropping that one would lose it too.
  ctx->CloseWriteState(true);
  EXPECT_FALSE(ctx->IsNested());
  EXPECT_EQ(22, ReadThroughSession(2));
  ctx->CloseWriteState(true);

  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> reader = Seance(late.get());
  SetCurrentSessionContext(reader.get());
  EXPECT_EQ(11, ReadThroughSession(1));
  EXPECT_EQ(22, ReadThroughSession(2));
}

TEST_F(DataSessionTest, TemporaryBlocksNestTemporaryStatesAndAreNeverCommitted) {
  std::unique_ptr<TTempState2> temp = Service->CreateTempState();
  std::unique_ptr<TSessionContext> ctx = Seance(temp.get());
  SetCurrentSessionContext(ctx.get());
  EXPECT_TRUE(ctx->IsTempSession());
  EXPECT_TRUE(ctx->IsWriteSession());
  WriteThroughSession(1, 13);
  // A block opened inside a temporary one gets a temporary state as well, and sees the 13 written
  // in its parent.
  ctx->OpenBlockState(false);
  EXPECT_TRUE(ctx->IsTempSession());
  EXPECT_EQ(13, ReadThroughSession(1));
  ctx->CloseWriteState(true);
  EXPECT_EQ(temp.get(), ctx->GetOpenState());
  // The block is popped before the state is freed, so the session does not keep a pointer to a
  // deleted state.
  ctx->PopBlock(false);
  temp.reset();

  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> reader = Seance(late.get());
  SetCurrentSessionContext(reader.get());
  // Storage still has 10, although the nested temporary block was closed with true: what is
  // written under a temporary state does not get past it.
  EXPECT_EQ(10, ReadThroughSession(1));
}

TEST_F(DataSessionTest, NoNestedBlockInsideAReadBlock) {
  std::unique_ptr<TState2> state = Service->OpenState(true);
  std::unique_ptr<TSessionContext> ctx = Seance(state.get());
  EXPECT_THROW_MSG(ctx->OpenBlockState(false), plat::Exception, "AParent is...");
  std::unique_ptr<TWriteState2> nested = Service->CreateWriteState();
  // PushBlock refuses with a message of its own, even for a ready write state made outside the
  // session. After both refusals the session must still stand on its read state with no block
  // saved.
  EXPECT_THROW_MSG(ctx->PushBlock(nested.get()), plat::Exception,
                   "попытка открыть вложенный блок в немодифицирующем блоке");
  EXPECT_EQ(state.get(), ctx->GetOpenState());
  EXPECT_EQ(0, ctx->SavedBlockCount());
}

TEST_F(DataSessionTest, EachThreadSeesOnlyItsOwnSession) {
  std::unique_ptr<TSessionContext> writer = Seance(nullptr);
  std::unique_ptr<TState2> readState = Service->OpenState(true);
  std::unique_ptr<TSessionContext> reader = Seance(readState.get());
  std::int32_t writerSaw = 0, readerSaw = 0;
  bool writerOwn = false, readerOwn = false;
  // The current session belongs to the thread, so this one is set and cleared inside the thread
  // itself. The fixture's TearDown clears it for the test's own thread only.
  std::thread a([&] {
    SetCurrentSessionContext(writer.get());
    writer->OpenBlockState(false);
    WriteThroughSession(1, 31);
    writerSaw = ReadThroughSession(1);
    writerOwn = CurrentSessionContext() == writer.get();
    writer->CloseWriteState(false);
    SetCurrentSessionContext(nullptr);
  });
  // Each thread is joined before its results are read. That also makes the plain variables written
  // by the thread visible here without a lock.
  a.join();
  std::thread b([&] {
    // A new thread starts without a session, whatever the thread before it had set.
    EXPECT_FALSE(HasSessionContext());
    SetCurrentSessionContext(reader.get());
    readerSaw = ReadThroughSession(1);
    readerOwn = CurrentSessionContext() == reader.get();
    SetCurrentSessionContext(nullptr);
  });
  b.join();
  EXPECT_EQ(31, writerSaw);
  EXPECT_EQ(10, readerSaw);
  EXPECT_TRUE(writerOwn && readerOwn);
  EXPECT_FALSE(HasSessionContext());  // the test's thread never had one

  // Both at once: each thread's road opens objects in its own session's state.
  std::unique_ptr<TSessionContext> second = Seance(nullptr);
  SetCurrentSessionContext(second.get());
  second->OpenBlockState(false);
  // The uncommitted 41 stays in this thread's session, which remains current while thread c reads
  // the committed 20 through its own.
  WriteThroughSession(2, 41);
  std::thread c([&] {
    SetCurrentSessionContext(reader.get());
    readerSaw = ReadThroughSession(2);
    SetCurrentSessionContext(nullptr);
  });
  c.join();
  EXPECT_EQ(20, readerSaw);
  EXPECT_EQ(41, ReadThroughSession(2));
  EXPECT_EQ(second.get(), CurrentSessionContext());
  second->CloseWriteState(false);
}

TEST_F(DataSessionTest, SessionsOfTwoEnginesNestOnOneThread) {
  std::unique_ptr<TState2> first = Service->OpenState(true);
  std::unique_ptr<TSessionContext> outer = Seance(first.get());
  SetCurrentSessionContext(outer.get());

  std::unique_ptr<TSessionContext> inner = Seance(nullptr);
  inner->EngineName = "Другой";
  // Remembers the outer session on the inner one. The push does not switch sessions, and it has to
  // come before the switch, because afterwards CurrentSessionContext() would already be the inner
  // session.
  TSessionContext::PushContext(inner.get(), CurrentSessionContext());
  SetCurrentSessionContext(inner.get());
  inner->OpenBlockState(false);
  WriteThroughSession(1, 51);
  EXPECT_EQ(51, ReadThroughSession(1));
  inner->CloseWriteState(false);
  // PopContext returns the remembered session but does not make it current, so its result is
  // passed on to SetCurrentSessionContext.
  SetCurrentSessionContext(TSessionContext::PopContext(inner.get()));

  EXPECT_EQ(outer.get(), CurrentSessionContext());
  EXPECT_EQ(10, ReadThroughSession(1));  // the road is the outer session's again
  EXPECT_EQ(0, inner->PreviousContextCount());
  TSessionContext::PushContext(nullptr, outer.get());  // nothing for a nil session
  EXPECT_EQ(nullptr, TSessionContext::PopContext(nullptr));
}

TEST_F(DataSessionTest, ASessionDestroyedWhileCurrentLeavesTheThreadWithout) {
  std::unique_ptr<TState2> state = Service->OpenState(true);
  std::unique_ptr<TSessionContext> ctx = Seance(state.get());
  SetCurrentSessionContext(ctx.get());
  // The destructor has to clear the thread's current session; otherwise the read below would go
  // through a deleted object instead of raising.
  ctx.reset();
  EXPECT_FALSE(HasSessionContext());
  EXPECT_THROW_MSG(ReadThroughSession(1), plat::Exception, "Нет текущей сессии данных");
}

TEST_F(DataSessionTest, ANestedBlockWorksOnACopyOfTheCurrentObjectInItsOwnState) {
  std::unique_ptr<TSessionContext> ctx = Seance(nullptr);
  SetCurrentSessionContext(ctx.get());
  ctx->OpenBlockState(false);
  // The block takes the value over. The plain pointer read back on the next line stays valid while
  // the outer block is saved under the nested one.
  ctx->SetCurObject(TStructVal::CreateByID(1));
  TStructVal* outer = ctx->CurObject();
  // Opening the nested block copies the current object: a different value with the same object id,
  // standing on the nested state.
  ctx->OpenBlockState(false);
  TStructVal* inner = ctx->CurObject();
  ASSERT_NE(nullptr, inner);
  EXPECT_NE(outer, inner);
  EXPECT_EQ(1u, inner->Addr->GetObjectID());
  EXPECT_EQ(10, PayloadUnder(inner));  // on the object in the service, not a detached tree
  // Written through the nested copy: only the nested state sees it until it is committed.
  const std::int32_t five = 5;
  inner->Point->SetDataAt(1, 0, &five, 4);
  EXPECT_EQ(5, PayloadUnder(inner));
  EXPECT_EQ(10, PayloadUnder(outer));
  ctx->CloseWriteState(false);
  // After the drop the original value is current again, not a new copy, and it still reads 10.
  // Closing the last block then leaves no current object.
  EXPECT_EQ(outer, ctx->CurObject());
  EXPECT_EQ(10, PayloadUnder(ctx->CurObject()));
  ctx->CloseWriteState(false);
  EXPECT_EQ(nullptr, ctx->CurObject());
}

TEST_F(DataSessionTest, BlocksAreFreedWithTheSession) {
  gLiveValues = 0;
  // The states are collected because this session is destroyed with its blocks still open, without
  // CloseWriteState, so the test has to delete them itself.
  std::vector<TState2*> states;
  std::unique_ptr<TSessionContext> ctx = Seance(nullptr);
  SetCurrentSessionContext(ctx.get());
  states.push_back(ctx->OpenBlockState(false));
  ctx->SetCurObject(std::make_unique<TCountedValue>(1));
  states.push_back(ctx->OpenBlockState(false));
  ASSERT_NE(nullptr, ctx->CurObject());  // a copy of the same class
  EXPECT_NE(nullptr, dynamic_cast<TCountedValue*>(ctx->CurObject()));
  states.push_back(ctx->OpenBlockState(false));
  // One original and two copies: each of the two nested blocks received its own copy of the
  // current object.
  EXPECT_EQ(3, gLiveValues);
  EXPECT_EQ(2, ctx->SavedBlockCount());

  // Ownership passes to the caller, and the value is cleared in the innermost block only. Freeing
  // it brings the count from 3 to 2, the two values of the saved blocks.
  std::unique_ptr<TStructVal> taken = ctx->TakeCurObject();
  EXPECT_EQ(nullptr, ctx->CurObject());
  EXPECT_EQ(nullptr, ctx->TakeCurObject());  // the reference owns nothing now
  taken.reset();
  EXPECT_EQ(2, gLiveValues);

  // Destroyed with three blocks open, two of them saved: every block goes with it.
  ctx.reset();
  EXPECT_EQ(0, gLiveValues);
  // The states are not the blocks': their opener frees them, innermost first.
  for (auto it = states.rbegin(); it != states.rend(); ++it) delete *it;
}

// The image is a compressed cell tree stored in the data of the object kMetadataRecordId. The test
// writes such a record in one session and reads it back through another that is not current.
TEST_F(DataSessionTest, TheMetadataImageIsReadFromItsRecordObject) {
  std::unique_ptr<TSessionContext> writer = Seance(nullptr);
  EXPECT_EQ(nullptr, writer->ReadMetadataCell());  // no state, version 0
  SetCurrentSessionContext(writer.get());
  writer->OpenBlockState(false);
  {
    auto* state = dynamic_cast<TCustomWriteState2*>(writer->GetOpenState());
    // The record has to be in the write state before TMDObj can attach to it and write the data,
    // so a bare header with the right id is put first.
    TCellTreeHolder record(NewObjHeaderCell());  // a header and no nodes yet
    SetObjHeaderWord(record.get(), kObjHeaderIdOffset, kMetadataRecordId);
    state->ObjPut(kMetadataRecordId, record.get());
    TMDObj object;
    object.Attach(kMetadataRecordId);
    // Any tree would do as the image; payload 77 makes it recognisable after it has been packed,
    // stored and unpacked.
    TCellTreeHolder image(ValueRecord(3, 77));
    TCellHolder packed(CompressCell(image.get(), 17));
    object.WriteData(packed.get(), CellSize(packed.get()));
  }
  writer->CloseWriteState(true);

  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> reader = Seance(late.get());
  // Read while another session is current: that one is current again afterwards.
  PCell cell = reader->ReadMetadataCell();
  EXPECT_EQ(writer.get(), CurrentSessionContext());
  // The holder takes the cell over before the assertion, because a failing ASSERT returns from the
  // test at once and the cell would not be freed.
  TCellHolder image(cell);
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(77, ValuePayload(reinterpret_cast<PConstCellTree>(cell)));
}

TEST_F(DataSessionTest, PendingActionsRunInOrderWhenTheBlockCloses) {
  std::unique_ptr<TSessionContext> ctx = Seance(nullptr);
  SetCurrentSessionContext(ctx.get());
  ctx->OpenBlockState(false);
  // The result is the action's place among those pending, counted from 1. DeferAction below
  // continues the same numbering and returns 2.
  EXPECT_EQ(1, ctx->AddPendingAction(Payload(1, 61)));
  auto derived = TCustomTransactionAction::CreateDerived<TPayloadAction>();
  derived->Id = 2;
  derived->Payload = 62;
  EXPECT_EQ(2, ctx->DeferAction(std::move(derived)));
  EXPECT_EQ(nullptr, ctx->TopAction());
  // The pending actions run inside this call and before the state is committed, since the later
  // reader sees their writes. The call log shows them in the order they were added.
  ctx->CloseWriteState(true);
  EXPECT_EQ((std::vector<std::string>{"нет описания mode 0", "нет описания mode 1"}),
            Engine.Calls);
  ASSERT_NE(nullptr, ctx->SessionActions);

  std::unique_ptr<TState2> late = Service->OpenState(true);
  std::unique_ptr<TSessionContext> reader = Seance(late.get());
  SetCurrentSessionContext(reader.get());
  EXPECT_EQ(61, ReadThroughSession(1));
  EXPECT_EQ(62, ReadThroughSession(2));
}

TEST_F(DataSessionTest, PendingActionsDoNotRunWhenTheBlockIsDropped) {
  std::unique_ptr<TSessionContext> ctx = Seance(nullptr);
  SetCurrentSessionContext(ctx.get());
  ctx->OpenBlockState(false);
  ctx->AddPendingAction(Payload(1, 71));
  // A dropped block discards its pending actions, so the engine is not called at all.
  ctx->CloseWriteState(false);
  EXPECT_TRUE(Engine.Calls.empty());
}

// --- actions through the engine entry -------------------------------------------------------------

class SessionActionTest : public DataSessionTest {
 protected:
  // Gives a session that is current, has an open write block and owns a fake transaction, which is
  // what ExecuteAction needs to stamp and record. A tolerant session rolls a failed action back
  // instead of passing the error on.
  std::unique_ptr<TSessionContext> ModifySession(bool tolerant) {
    std::unique_ptr<TSessionContext> ctx = Seance(nullptr, tolerant);
    auto transaction = std::make_unique<TFakeTransaction>();
    // Taken before the move, since the unique_ptr is empty afterwards. It stays valid as long as
    // the session keeps the transaction, and a second call of this method replaces it.
    Transaction = transaction.get();
    ctx->Transaction = std::move(transaction);
    SetCurrentSessionContext(ctx.get());
    ctx->OpenBlockState(false);
    return ctx;
  }
  TFakeTransaction* Transaction = nullptr;
};

TEST_F(SessionActionTest, ActionsAreNumberedStampedAndRecorded) {
  std::unique_ptr<TSessionContext> ctx = ModifySession(false);
  EXPECT_TRUE(ctx->ExecuteAction(*Payload(1, 81)));
  EXPECT_TRUE(ctx->ExecuteAction(*Payload(2, 82)));
  // The number rises with each executed action, so the engine sees stamps 1 and 2. What
  // StampTarget returns, one less each time, arrives as the link: 1 for the second action.
  EXPECT_EQ(2u, ctx->ActionCounter);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), Engine.Stamps);
  ASSERT_EQ(2u, Transaction->Executed.size());
  EXPECT_EQ(1u, Transaction->Executed[1].Link);
  EXPECT_EQ("нет описания mode 3", Engine.Calls[0]);
  ctx->CloseWriteState(false);
}

TEST_F(SessionActionTest, AnActionWithoutEffectIsNeitherCountedStampedNorRecorded) {
  std::unique_ptr<TSessionContext> ctx = ModifySession(false);
  Engine.NoEffect = true;
  EXPECT_TRUE(ctx->ExecuteAction(*Payload(1, 81)));
  // The engine did run the action; it is the NoEffect flag set during the run that keeps the
  // counter at 0 and both records empty.
  EXPECT_EQ(1u, Engine.Calls.size());
  EXPECT_EQ(0u, ctx->ActionCounter);
  EXPECT_TRUE(Engine.Stamps.empty());
  EXPECT_TRUE(Transaction->Executed.empty());
  ctx->CloseWriteState(false);
}

TEST_F(SessionActionTest, AFailureMarksTheBlockOfANonTolerantSessionForGood) {
  std::unique_ptr<TSessionContext> ctx = ModifySession(false);
  // Without tolerance the engine's error reaches the caller, and the block is marked as failed.
  // The successful action that follows is executed, but it does not clear the mark.
  EXPECT_THROW_MSG(ctx->ExecuteAction(*Payload(1, 0, true)), plat::Exception, "отказ");
  EXPECT_EQ(1, ctx->CurrentBlock()->Failed);
  EXPECT_EQ(1u, ctx->FailedActions);
  EXPECT_TRUE(ctx->ExecuteAction(*Payload(1, 91)));
  EXPECT_EQ(1, ctx->CurrentBlock()->Failed);
  ctx->CloseWriteState(false);
}

TEST_F(SessionActionTest, ATolerantSessionRollsTheFailedActionBackAndGoesOn) {
  std::unique_ptr<TSessionContext> ctx = ModifySession(true);
  ASSERT_TRUE(ctx->ExecuteAction(*Payload(1, 11)));
  ASSERT_TRUE(ctx->ExecuteAction(*Payload(2, 21)));
  // A change made outside any action is lost with the rollback: the block is rebuilt from the
  // transaction alone.
  WriteThroughSession(1, 999);
  // A tolerant session returns false instead of raising. It goes back to the start of the block
  // and replays the two recorded actions, which gives 11 and 21 and loses the 999.
  EXPECT_FALSE(ctx->ExecuteAction(*Payload(1, 0, true)));
  EXPECT_EQ(1u, ctx->FailedActions);
  EXPECT_EQ(0, ctx->RollingBack);
  // The count is still 2: the failed action was not recorded, and the replay did not add the
  // replayed ones a second time.
  EXPECT_EQ(2u, Transaction->Executed.size());
  EXPECT_EQ(11, ReadThroughSession(1));
  EXPECT_EQ(21, ReadThroughSession(2));
  EXPECT_EQ(7u, ctx->User);  // the replay takes the transaction's user
  // Still usable.
  EXPECT_TRUE(ctx->ExecuteAction(*Payload(2, 23)));
  EXPECT_EQ(3u, Transaction->Executed.size());
  EXPECT_EQ(23, ReadThroughSession(2));
  ctx->CloseWriteState(false);
}

TEST_F(SessionActionTest, RollbackDuringRollbackIsRefused) {
  std::unique_ptr<TSessionContext> ctx = ModifySession(true);
  // Set by hand to imitate a rollback in progress, and put back to 0 before the block is closed.
  ctx->RollingBack = 1;
  EXPECT_THROW_MSG(ctx->RollbackBlock(), plat::Exception, "попытка двойного отката");
  ctx->RollingBack = 0;
  ctx->CloseWriteState(false);
}

TEST_F(SessionActionTest, ReplayGoesOnAfterAFailureOnlyInReexecutionMode) {
  TFakeTransaction stored;
  // The second entry fails and the third writes 22 to the same object 2, so the payload of object
  // 2 shows whether the replay went past the failure.
  stored.Executed = {{1, 12, false, 0}, {2, 0, true, 0}, {2, 22, false, 0}};
  for (const bool reexec : {true, false}) {
    SCOPED_TRACE(reexec);
    // The engine is shared by both rounds, so the log is cleared for the call counts to be those
    // of one round.
    Engine.Calls.clear();
    std::unique_ptr<TSessionContext> ctx = ModifySession(false);
    ctx->Reexecution = reexec ? 1 : 0;
    if (reexec) {
      EXPECT_NO_THROW(ReexecuteTransaction(ctx.get(), stored, true));
      EXPECT_EQ(3u, Engine.Calls.size());
      EXPECT_EQ(22, ReadThroughSession(2));
    } else {
      EXPECT_THROW_MSG(ReexecuteTransaction(ctx.get(), stored, true), plat::Exception, "отказ");
      // Two calls: the failing one is logged too, and the third entry is not reached. Object 1
      // keeps the 12 that the first entry wrote before the error.
      EXPECT_EQ(2u, Engine.Calls.size());
    }
    EXPECT_EQ(12, ReadThroughSession(1));
    ctx->CloseWriteState(false);
  }
}

TEST_F(SessionActionTest, ReplayRunsNestedListsAroundACopyOfTheCurrentObject) {
  TFakeTransaction stored;
  stored.Executed = {{1, 12, false, 0}};
  stored.Session = {{2, 22, false, 0}, {2, 23, false, 0}};
  // Key 1 is the first session entry, the one that writes 22. One executed entry, two session
  // entries and one nested entry make the four calls expected below. All four log the same text,
  // so their order shows only in the payloads left behind.
  stored.SessionNested = {{1, {{1, 13, false, 0}}}};
  std::unique_ptr<TSessionContext> ctx = ModifySession(false);
  ctx->SetCurObject(TStructVal::CreateByID(1));
  ReexecuteTransaction(ctx.get(), stored, false);
  EXPECT_EQ((std::vector<std::string>{"нет описания mode 3", "нет описания mode 3",
                                      "нет описания mode 3", "нет описания mode 3"}),
            Engine.Calls);
  EXPECT_EQ(7u, ctx->User);
  EXPECT_EQ(13, ReadValue(1));  // the nested entry ran after its parent
  // The second session entry ran after the first, so 23 replaced 22.
  EXPECT_EQ(23, ReadValue(2));
  ASSERT_NE(nullptr, ctx->CurObject());  // put back after the nested list
  EXPECT_EQ(1u, ctx->CurObject()->Addr->GetObjectID());

  // Executed actions only: neither the session list nor nested lists.
  Engine.Calls.clear();
  // With true the session entries and those nested under them are left out, so the single executed
  // entry is the one call.
  ReexecuteTransaction(ctx.get(), stored, true);
  EXPECT_EQ(1u, Engine.Calls.size());
  ctx->CloseWriteState(false);
}

// --- counters, stacks and trace -------------------------------------------------------------------

TEST(SessionContext, DepthCountersAndTheirErrors) {
  TSessionContext ctx(0, 0, false);
  EXPECT_TRUE(ctx.IsIdle());
  // Leaving a depth that was not entered raises instead of letting the counter go below 0. Reading
  // and modifying are counted apart, and the session is idle when both are 0.
  EXPECT_THROW_MSG(ctx.LeaveRead(), plat::Exception, "FReadDeep = 0");
  EXPECT_THROW_MSG(ctx.LeaveModify(), plat::Exception, "FModifyDeep = 0");
  ctx.EnterRead();
  ctx.EnterModify();
  EXPECT_TRUE(ctx.IsReading() && ctx.IsModifying() && !ctx.IsIdle());
  ctx.LeaveRead();
  ctx.LeaveModify();
  EXPECT_TRUE(ctx.IsIdle());

  // The wave counter lives in the block, so the session needs one even without a state. The second
  // LeaveWave below raises and leaves the count at 0.
  ctx.PushBlock(nullptr);
  ctx.EnterWave();
  ctx.LeaveWave();
  EXPECT_THROW_MSG(ctx.LeaveWave(), plat::Exception,
                   "алгоритимическая ошибка ... FModifyWaveCount < 0");
  EXPECT_EQ(0, ctx.CurrentBlock()->WaveCount);
}

TEST(SessionContext, TheLoopTrapFiresAtDepth201) {
  TSessionContext ctx(0, 0, false);
  for (int i = 0; i < 200; ++i) ctx.EnterDepth();
  EXPECT_EQ(200, ctx.Depth);
  // Caught by hand, not with the macro, to check the exact error class together with the depth in
  // its message: 200 levels pass and the 201st raises.
  try {
    ctx.EnterDepth();
    ADD_FAILURE() << "no trap";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ("ловушка зацикливания прерывает отработку N = 201", e.MessageText());
  }
  EXPECT_EQ(201, ctx.Depth);  // the raise does not undo the increment
  // One leave for each enter, including the one that raised, because that one was counted as well.
  for (int i = 0; i < 201; ++i) ctx.LeaveDepth();
  EXPECT_EQ(0, ctx.Depth);
}

TEST(SessionContext, NumberIncrementsCountPerNameAndValue) {
  TSessionContext ctx(0, 0, false);
  auto a = TAtomDataAddr::CreateID(5);
  auto b = TAtomDataAddr::CreateID(6);
  struct TStep {
    const char* Name;
    const TAtomValue* Value;
    std::int32_t Expected;
  };
  const std::vector<TStep> steps = {
      {"n", a.get(), 1}, {"n", a.get(), 2}, {"n", a.get(), 3},  // same name and value
      {"N", a.get(), 1},                                          // names are exact
      {"n", b.get(), 1}, {"n", b.get(), 2},                       // a new value restarts
  };
  for (const TStep& step : steps) EXPECT_EQ(step.Expected, ctx.SessionNumInc(step.Name, step.Value));
  // Saving puts the present counters aside and starts afresh, so "n" with b begins at 1 again.
  // Restoring brings back the saved count of 2, and the next call gives 3; the counts made in
  // between are lost.
  ctx.SaveNumIncs();
  EXPECT_EQ(1, ctx.SessionNumInc("n", b.get()));
  EXPECT_EQ(2, ctx.SessionNumInc("n", b.get()));
  ctx.RestoreNumIncs();
  EXPECT_EQ(3, ctx.SessionNumInc("n", b.get()));
  EXPECT_EQ(1, ctx.SessionNumInc("без значения", nullptr));
  EXPECT_EQ(2, ctx.SessionNumInc("без значения", a.get()));  // an entry without value keeps counting
}

TEST(SessionContext, CloseStackFindsTheLatestPairAndFreesWhatItPops) {
  // The static form accepts a null stack and finds nothing. The key here is just some address.
  EXPECT_EQ(nullptr, TCloseCtxStack::Find(nullptr, &gLiveValues));
  gLiveValues = 0;
  // Keys are told apart by address, not by content: both variables hold 0 and still name different
  // pairs.
  int keyA = 0, keyB = 0;
  {
    TCloseCtxStack stack;
    EXPECT_EQ(nullptr, stack.Find(&keyA));
    stack.Push(&keyA, std::make_unique<TCountedValue>(1));
    stack.Push(&keyB, std::make_unique<TCountedValue>(2));
    stack.Push(&keyA, std::make_unique<TCountedValue>(3));
    EXPECT_EQ(3, static_cast<TCountedValue*>(stack.Find(&keyA))->N);
    EXPECT_EQ(2, static_cast<TCountedValue*>(stack.Find(&keyB))->N);
    // Popping 0 pairs changes nothing. Popping 1 takes the last pair and frees its value 3, so
    // keyA finds the older value 1 again.
    stack.Pop(0);
    EXPECT_EQ(3, stack.PairCount());
    stack.Pop(1);
    EXPECT_EQ(2, gLiveValues);
    EXPECT_EQ(1, static_cast<TCountedValue*>(stack.Find(&keyA))->N);
  }
  // The two values still on the stack were freed with it.
  EXPECT_EQ(0, gLiveValues);
}

TEST(SessionContext, ObjectReferenceHandsOutOnlyWhatItOwns) {
  gLiveValues = 0;
  TCountedValue borrowed(1);
  TDObjRef ref;
  ref.SetValue(&borrowed, false);
  // A borrowed value cannot be taken: Take returns null and leaves the reference pointing at it.
  EXPECT_EQ(nullptr, ref.Take());
  EXPECT_EQ(&borrowed, ref.Value());
  ref.SetOwned(std::make_unique<TCountedValue>(2));  // the borrowed one is not freed
  EXPECT_EQ(2, gLiveValues);
  // Taking an owned value empties the reference, so the value is freed once, by the unique_ptr.
  // The count then drops from 2 to 1, the borrowed value on the test's own stack.
  std::unique_ptr<TObject> taken = ref.Take();
  EXPECT_EQ(nullptr, ref.Value());
  EXPECT_FALSE(ref.Owned());
  taken.reset();
  EXPECT_EQ(1, gLiveValues);
}

TEST(SessionContext, TraceLevelsAndTheirDump) {
  TSessionContext ctx(0, 0, false);
  ctx.EnterLogLevel("первый");
  ctx.EnterLogLevel("");
  ctx.EnterLogLevel("второй");
  // Six spaces, two for each of the three levels. The unnamed level counts for the indent but
  // gives no line in the dump and takes no number there: the two named ones are numbered 2 and 1,
  // the innermost last.
  EXPECT_EQ("      ", ctx.TraceIndent());
  const std::vector<std::string> expected = {".  2 - первый", ".  1 - второй"};
  EXPECT_EQ(expected, ctx.TraceLines());
  ctx.LeaveLogLevel();
  ctx.LeaveLogLevel();
  ctx.LeaveLogLevel();
  ctx.LeaveLogLevel();  // nothing left to take
  EXPECT_EQ("", ctx.TraceIndent());
  EXPECT_TRUE(ctx.TraceLines().empty());
}

TEST(SessionContext, TheScriptContextComesFromTheInstalledMaker) {
  {
    TSessionContext ctx(0, 0, false);
    EXPECT_EQ(nullptr, ctx.ScriptContext);
  }
  // Replaces the session makers for the rest of the test. The session made before this had no
  // script context, because the maker is asked while a session is being constructed.
  plat::TScopedEngineServices installed(plat::EngineServices().With(
      TSessionMakers{.ScriptContext = []() -> std::unique_ptr<TObject> {
        return std::make_unique<TCountedValue>();
      }}));
  gLiveValues = 0;
  {
    TSessionContext ctx(0, 0, false);
    ASSERT_NE(nullptr, ctx.ScriptContext);
    EXPECT_EQ(1, gLiveValues);
  }
  // The session owns what the maker returned and frees it on destruction.
  EXPECT_EQ(0, gLiveValues);
}

TEST(SessionContext, LateActionsNeedTheInstalledFile) {
  TSessionContext ctx(0, 0, false);
  auto action = Payload(1, 1);
  // The action is refused with an error when no file for late transactions is installed, and
  // afterwards there is no file to take either.
  EXPECT_THROW_MSG(ctx.AddLateAction(*action, 0), plat::Exception,
                   "Файл отложенных транзакций недоступен");
  EXPECT_EQ(nullptr, ctx.TakeLateFile());
}

TEST(SessionContext, TheModuleMakesCountersForItsOwnThreadOnly) {
  EXPECT_EQ(nullptr, DetailCounter());
  StartSessionModule();
  ASSERT_NE(nullptr, DetailCounter());
  EXPECT_EQ(100, DetailCounter()->Every);
  EXPECT_EQ(1000, DetailIterCounter()->Every);
  EXPECT_TEXT_EQ("итераций A+", APlusIterCounter()->Name);
  // Starts as a non-null pointer that is not dereferenced, so finding null afterwards proves that
  // the other thread ran and got no counter of its own.
  TDECounter* other = reinterpret_cast<TDECounter*>(1);
  std::thread([&] { other = DetailCounter(); }).join();
  EXPECT_EQ(nullptr, other);
  // Stopping removes the counters of this thread, so the test leaves it as it was found.
  StopSessionModule();
  EXPECT_EQ(nullptr, DetailCounter());
}

}  // namespace
}  // namespace kr::test
