/*
 * Exercises the trash of deleted objects on a real engine over the memory store: objects go in by
 * Put, leave by Remove, Release or Clear, and their header bytes must follow. Enter and Leave form
 * a nestable bracket around the open list, and object 1 gets the list id at the outermost Leave.
 * Calls such as Put and Remove also work without an outer bracket, while Count needs one. The
 * trash works in the current session, so a test opens one before touching it.
 */
#include "data/object_trash.h"

#include <gtest/gtest.h>

#include <thread>

#include "guard_test_support.h"

namespace kr {
namespace {

using test::GuardFixture;

// Builds objects in the state Put expects without running the delete action, since that action
// puts the object in the trash by itself.
class ObjectTrashTest : public GuardFixture {
 protected:
  // A deleted object, as the deletion leaves it before the trash: header byte 28 set.
  TObjId DeletedNode(TSessionContext& ctx) {
    const TObjId id = Create(ctx, Model.node);
    // The temporary wrapper dies at the end of this statement, but the byte is written into the
    // object's own header, where the later Put finds it.
    TStructVal::CreateByID(id)->GetHeaderPtr()[kHeaderDeleted] = 1;
    return id;
  }
  void Put(TDObjTrash& trash, TObjId id) { trash.Put(*TStructVal::CreateByID(id)); }
  // Count raises outside a bracket, so this helper opens one of its own; inside an outer bracket
  // it merely nests.
  int Count(TDObjTrash& trash) {
    trash.Enter();
    const int n = trash.Count();
    trash.Leave();
    return n;
  }
};

TEST_F(ObjectTrashTest, TheFirstPutMakesTheListAndStoresItsIdInObjectOne) {
  TSessionContext& writer = Open(true);
  const TObjId id = DeletedNode(writer);
  TDObjTrash& trash = Engine->Trash();
  trash.Enter();
  EXPECT_EQ(0, trash.Count());
  Put(trash, id);
  EXPECT_EQ(1, trash.Count());
  // Object 1 learns the list id only at the outermost Leave.
  EXPECT_TRUE(TrashIds().empty());
  trash.Leave();
  EXPECT_EQ(std::vector<TObjId>{id}, TrashIds());
  EXPECT_EQ(1, HeaderByte(id, kHeaderInTrash));
  Commit(writer);

  // A later session finds the stored list.
  TSessionContext& reader = Open(false);
  // Called with no Enter here: the engine's count needs only a current session, which Open has
  // just made.
  EXPECT_EQ(1, Engine->TrashObjCount());
  (void)reader;
}

TEST_F(ObjectTrashTest, PutRefusesPartsLiveObjectsAndObjectsAlreadyThere) {
  TSessionContext& writer = Open(true);
  const TObjId live = Create(writer, Model.node);
  const TObjId deleted = DeletedNode(writer);
  TDObjTrash& trash = Engine->Trash();
  Put(trash, deleted);

  struct Case {
    const char* name;
    std::function<void()> put;
    const char* message;
  };
  // Each case breaks one precondition of Put: a deleted mark on the object, no in-trash mark yet,
  // and a whole object instead of a part of one.
  const Case cases[] = {
      {"live", [&] { Put(trash, live); }, "попытка поместить в корзину действующий объект"},
      {"twice", [&] { Put(trash, deleted); }, "объект помечен, как уже присутствующий в корзине"},
      {"nested",
       [&] {
         // The part lies in an object that is already in the trash, yet the expected error is the
         // one about parts.
         std::unique_ptr<TStructVal> home = TStructVal::CreateByID(deleted)->StepCopy(Model.home, 0);
         trash.Put(*home);
       },
       "попытка поместить в корзину объект - часть конгломерата"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.put();
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      EXPECT_EQ(c.message, e.Message);
    }
    // A refused put leaves the trash usable and unchanged.
    EXPECT_EQ(0, trash.Depth());
    // The single entry is the object put before the loop; counting again also shows that the
    // bracket can be reopened after the error.
    EXPECT_EQ(1, Count(trash));
  }
}

TEST_F(ObjectTrashTest, RemoveTakesTheObjectOutAndFailsForOneNotThere) {
  TSessionContext& writer = Open(true);
  const TObjId a = DeletedNode(writer);
  const TObjId b = DeletedNode(writer);
  TDObjTrash& trash = Engine->Trash();
  Put(trash, a);
  Put(trash, b);
  trash.Remove(*TStructVal::CreateByID(a));
  // Both puts and the removal ran outside a bracket, yet the list read through object 1 is already
  // up to date.
  EXPECT_EQ(std::vector<TObjId>{b}, TrashIds());
  EXPECT_EQ(0, HeaderByte(a, kHeaderInTrash));
  try {
    // The second removal must raise, not pass silently, and must still close whatever bracket it
    // opened, as the depth check below shows.
    trash.Remove(*TStructVal::CreateByID(a));
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("элемент не найден", e.Message);
  }
  EXPECT_EQ(0, trash.Depth());
}

TEST_F(ObjectTrashTest, UnbalancedUseIsRefused) {
  Open(true);
  TDObjTrash& trash = Engine->Trash();
  try {
    trash.Leave();
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("алгоритмическая ошибка", e.Message);
  }
  try {
    trash.Count();
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("некорректный доступ к корзине ", e.Message);
  }
  // Nesting is allowed; the list stays open until the outermost Leave.
  trash.Enter();
  trash.Enter();
  // Two Enters and one Leave keep the depth at 1, so Count still works.
  trash.Leave();
  EXPECT_EQ(0, trash.Count());
  // Another thread cannot close this thread's bracket.
  std::string other;
  // The exception is caught inside the thread, because one escaping a thread function would end
  // the process. Joining before the text is read keeps the two threads from racing on it.
  std::thread([&] {
    try {
      trash.Leave();
    } catch (const plat::Exception& e) {
      other = e.Message;
    }
  }).join();
  EXPECT_EQ("алгоритмическая ошибка", other);
  // The refused Leave must not have lowered the depth, or this thread's own Leave below would
  // fail.
  EXPECT_EQ(1, trash.Depth());
  trash.Leave();
  EXPECT_EQ(0, trash.Depth());
}

TEST_F(ObjectTrashTest, ReleaseGoesFromTheSmallestAddressAndDisappearsTheObjects) {
  TSessionContext& writer = Open(true);
  std::vector<TObjId> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(DeletedNode(writer));
  TDObjTrash& trash = Engine->Trash();
  // Put in another order than the addresses.
  for (int i : {2, 0, 3, 1}) Put(trash, ids[static_cast<std::size_t>(i)]);
  // The puts came in the order 2, 0, 3, 1, but the list reads back in creation order: it is kept
  // sorted by address, and the test relies on later objects getting larger ids.
  EXPECT_EQ(ids, TrashIds());

  EXPECT_EQ(2, trash.Release(2));
  EXPECT_EQ((std::vector<TObjId>{ids[2], ids[3]}), TrashIds());
  // Every release is a stored action of the session.
  std::unique_ptr<TSessionActionList> executed = writer.Transaction->ExecutedActions();
  ASSERT_NE(nullptr, executed);
  std::vector<TObjId> disappeared;
  // Actions are numbered from 1, so the loop runs up to and including Count. The cast picks the
  // disappearances out of whatever else the session executed.
  for (int i = 1; i <= executed->Count(); ++i) {
    std::unique_ptr<TCustomTransactionAction> action = executed->GetAction(i);
    if (auto* gone = dynamic_cast<TDisappearObj*>(action.get())) disappeared.push_back(gone->ObjID);
  }
  EXPECT_EQ((std::vector<TObjId>{ids[0], ids[1]}), disappeared);

  // More than the trash holds releases what is there; an empty trash releases nothing.
  EXPECT_EQ(2, trash.Release(10));
  EXPECT_EQ(0, trash.Release(10));
  EXPECT_TRUE(TrashIds().empty());
}

TEST_F(ObjectTrashTest, ClearingStartsAboveKeepPlusClearAndReleasesDownToKeep) {
  // The defaults: keep minimum 1000, clear minimum 200.
  TSessionContext& writer = Open(true);
  TDObjTrash& trash = Engine->Trash();
  trash.Enter();
  // 1200 is exactly keep plus clear (1000 + 200), the largest count that needs no clearing. One
  // more object makes 1201, and Clear then releases 1201 - 1000 = 201.
  for (int i = 0; i < 1200; ++i) Put(trash, DeletedNode(writer));
  EXPECT_FALSE(trash.NeedsClearing());
  EXPECT_EQ(0, trash.Clear());
  EXPECT_EQ(1200, trash.Count());
  Put(trash, DeletedNode(writer));
  EXPECT_TRUE(trash.NeedsClearing());
  EXPECT_EQ(201, trash.Clear());
  EXPECT_EQ(1000, trash.Count());
  trash.Leave();
  // Read after the outermost Leave, so this checks the stored list and not just the open one.
  EXPECT_EQ(1000, Engine->TrashObjCount());
}

class ObjectTrashCapTest : public ObjectTrashTest {
 protected:
  // The fixture's SetUp builds the engine through this override, so the limits are in force before
  // the test body runs.
  std::unique_ptr<TDataEngineParams> MakeParams() override {
    auto params = std::make_unique<TDataEngineParams>();
    params->KeepMinimum = 10;
    params->ClearMinimum = 0;
    return params;
  }
};

TEST_F(ObjectTrashCapTest, OneClearReleasesAtMostAThousand) {
  TSessionContext& writer = Open(true);
  TDObjTrash& trash = Engine->Trash();
  trash.Enter();
  for (int i = 0; i < 1100; ++i) Put(trash, DeletedNode(writer));
  // The surplus is 1100 - 10 = 1090, but one call stops at 1000 and leaves 100. The next call
  // takes the remaining 90, so a large backlog needs repeated calls.
  EXPECT_EQ(1000, trash.Clear());
  EXPECT_EQ(100, trash.Count());
  EXPECT_EQ(90, trash.Clear());
  EXPECT_EQ(10, trash.Count());
  trash.Leave();
}

// SetUp has committed its own session, so none is current until Open is called below.
TEST_F(ObjectTrashTest, WithoutASessionTheTrashSaysWhyAndStaysClosed) {
  try {
    Engine->TrashObjCount();
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("Нет текущей сессии данных", e.Message);
  }
  // A failed count must not leave a bracket behind; the same trash then works once a session
  // exists.
  EXPECT_EQ(0, Engine->Trash().Depth());
  Open(true);
  EXPECT_EQ(0, Engine->TrashObjCount());
}

TEST_F(ObjectTrashTest, DestroyingAnObjectTakesItOutOfTheTrash) {
  TSessionContext& writer = Open(true);
  const TObjId id = Create(writer, Model.node);
  ASSERT_TRUE(Delete(writer, id));
  EXPECT_EQ(std::vector<TObjId>{id}, TrashIds());
  TActionDObjDestroy destroy;
  destroy.SetObjAddr(Addr(id));
  ASSERT_TRUE(writer.ExecuteAction(destroy));
  EXPECT_TRUE(TrashIds().empty());
  // The header can still be read after destruction: the in-trash mark is cleared and the destroyed
  // mark set.
  EXPECT_EQ(0, HeaderByte(id, kHeaderInTrash));
  EXPECT_EQ(1, HeaderByte(id, kHeaderDestroyed));
}

}  // namespace
}  // namespace kr
