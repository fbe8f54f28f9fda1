/*
 * Exercises the list that holds deleted objects until they are released for good. Callers work on
 * it between Enter and Leave, which nest and belong to one thread; Put, Remove and Release also
 * work outside such a bracket, while Count does not. Changes reach the stored list that object 1
 * points to at the outermost Leave. The tests follow objects in through Put or a real deletion,
 * and out through Remove, Release, Clear or destruction, comparing the stored ids and header bytes
 * after each step.
 */
#include "data/engine/object_trash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "guard_test_support.h"

namespace kr {
namespace {

using test::GuardFixture;

// Lets the tests name objects by id where the trash expects a structure value, and prepares
// objects that Put will accept.
class ObjectTrashTest : public GuardFixture {
 protected:
  // A deleted object, as the deletion leaves it before the trash: header byte 28 set.
  TObjId DeletedNode(TSessionContext& ctx) {
    const TObjId id = Create(ctx, Model.node);
    // Put refuses an object whose deleted byte is clear, so the byte is set by hand. A real
    // deletion would not do here, because it puts the object in the trash itself.
    TStructVal::CreateByID(id)->GetHeaderPtr()[kHeaderDeleted] = 1;
    return id;
  }
  void Put(TDObjTrash& trash, TObjId id) { trash.Put(*TStructVal::CreateByID(id)); }
  // Count raises outside a bracket, so one is opened around it. Brackets nest, which lets this be
  // called inside another one too.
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
  // Inside the bracket Count already gave 1 while the stored list still looked empty; after Leave
  // the two agree.
  EXPECT_EQ(std::vector<TObjId>{id}, TrashIds());
  EXPECT_EQ(1, HeaderByte(id, kHeaderInTrash));
  // The commit lets the list outlast the writing session, so the reader opened next can find it
  // from stored data.
  Commit(writer);

  // A later session finds the stored list.
  TSessionContext& reader = Open(false);
  EXPECT_EQ(1, Engine->TrashObjCount());
  (void)reader;
}

TEST_F(ObjectTrashTest, PutRefusesPartsLiveObjectsAndObjectsAlreadyThere) {
  TSessionContext& writer = Open(true);
  const TObjId live = Create(writer, Model.node);
  const TObjId deleted = DeletedNode(writer);
  TDObjTrash& trash = Engine->Trash();
  Put(trash, deleted);

  // Each row is one put that must fail, with the exact text it raises.
  struct Case {
    const char* name;
    std::function<void()> put;
    const char* message;
  };
  const Case cases[] = {
      {"live", [&] { Put(trash, live); }, "попытка поместить в корзину действующий объект"},
      {"twice", [&] { Put(trash, deleted); }, "объект помечен, как уже присутствующий в корзине"},
      {"nested",
       [&] {
         // Stepping from the deleted node gives an object nested in it. Its container is deleted,
         // yet it is still refused, because only whole objects go into the trash.
         std::unique_ptr<TStructVal> home = TStructVal::CreateByID(deleted)->StepCopy(Model.home, 0);
         trash.Put(*home);
       },
       "попытка поместить в корзину объект - часть конгломерата"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.put();
      // Reached only when the put returned normally. It records a failure without throwing, so the
      // handler below does not swallow it.
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      EXPECT_EQ(c.message, e.Message);
    }
    // A refused put leaves the trash usable and unchanged.
    EXPECT_EQ(0, trash.Depth());
    // The one object is the node put before the loop; the second attempt to put it added no
    // duplicate.
    EXPECT_EQ(1, Count(trash));
  }
}

// With a and b inside, removing a leaves {b} and clears the in-trash byte of a. Removing a again
// finds no element and raises, and the depth still returns to 0, so a failed removal closes the
// bracket it opened.
TEST_F(ObjectTrashTest, RemoveTakesTheObjectOutAndFailsForOneNotThere) {
  TSessionContext& writer = Open(true);
  const TObjId a = DeletedNode(writer);
  const TObjId b = DeletedNode(writer);
  TDObjTrash& trash = Engine->Trash();
  Put(trash, a);
  Put(trash, b);
  trash.Remove(*TStructVal::CreateByID(a));
  EXPECT_EQ(std::vector<TObjId>{b}, TrashIds());
  EXPECT_EQ(0, HeaderByte(a, kHeaderInTrash));
  try {
    trash.Remove(*TStructVal::CreateByID(a));
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("элемент не найден", e.Message);
  }
  EXPECT_EQ(0, trash.Depth());
}

// Leave without an Enter, Count outside a bracket and Leave from another thread each raise, and
// none of them disturbs the depth.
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
  trash.Leave();
  EXPECT_EQ(0, trash.Count());
  // Another thread cannot close this thread's bracket.
  std::string other;
  // The error is caught inside the thread, since an exception escaping it would end the process.
  // The join comes before the text is read, so the string needs no lock.
  std::thread([&] {
    try {
      trash.Leave();
    } catch (const plat::Exception& e) {
      other = e.Message;
    }
  }).join();
  EXPECT_EQ("алгоритмическая ошибка", other);
  // Two Enters and one Leave give 2 - 1 = 1; the other thread's refused Leave did not lower it.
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
  // Put as 2, 0, 3, 1 but read back as 0, 1, 2, 3: the list is kept in address order, not in order
  // of arrival. Release(2) therefore takes ids[0] and ids[1].
  EXPECT_EQ(ids, TrashIds());

  EXPECT_EQ(2, trash.Release(2));
  EXPECT_EQ((std::vector<TObjId>{ids[2], ids[3]}), TrashIds());
  // Every release is a stored action of the session.
  std::unique_ptr<TSessionActionList> executed = writer.Transaction->ExecutedActions();
  ASSERT_NE(nullptr, executed);
  std::vector<TObjId> disappeared;
  // Executed actions are numbered from 1, so the loop includes Count() itself.
  for (int i = 1; i <= executed->Count(); ++i) {
    std::unique_ptr<TCustomTransactionAction> action = executed->GetAction(i);
    // The session's list can hold actions of other classes as well; only the disappearances stand
    // for releases, and their order shows the order of release.
    if (auto* gone = dynamic_cast<TDisappearObj*>(action.get())) disappeared.push_back(gone->ObjID);
  }
  EXPECT_EQ((std::vector<TObjId>{ids[0], ids[1]}), disappeared);

  // More than the trash holds releases what is there; an empty trash releases nothing.
  EXPECT_EQ(2, trash.Release(10));
  EXPECT_EQ(0, trash.Release(10));
  EXPECT_TRUE(TrashIds().empty());
}

// A write state that records the records deleted through it.
class TDeleteRecordingState : public TWriteState2 {
 public:
  // The inner state is held by reference and is not owned, so it must outlive the recorder. Every
  // call is forwarded to it, which keeps the session working as before while deletions are noted.
  explicit TDeleteRecordingState(TCustomWriteState2& inner)
      : TWriteState2(inner.Service), Inner(inner) {}
  std::int32_t GetListIdBound() override { return Inner.GetListIdBound(); }
  std::int32_t GetObjIdBound() override { return Inner.GetObjIdBound(); }
  std::int32_t GetDBVersion() override { return Inner.GetDBVersion(); }
  TObjAccess2Ptr ObjGet(TObjId id) override { return Inner.ObjGet(id); }
  bool ObjExists(TObjId id) override { return Inner.ObjExists(id); }
  bool IsApplied() override { return Inner.IsApplied(); }
  void ObjPut(TObjId id, PConstCellTree record) override { Inner.ObjPut(id, record); }
  void ObjDelete(TObjId id) override {
    Deleted.push_back(id);
    Inner.ObjDelete(id);
  }
  TObjId NewId(std::uint8_t kind) override { return Inner.NewId(kind); }
  void Reset() override { Inner.Reset(); }
  void ApplyAndFree() override { Inner.ApplyAndFree(); }
  std::int32_t Apply() override { return Inner.Apply(); }

  TCustomWriteState2& Inner;
  std::vector<TObjId> Deleted;
};

TEST_F(ObjectTrashTest, ReleasingAnObjectFreesThePagesOfItsOuterList) {
  TSessionContext& writer = Open(true);
  const TObjId owner = Create(writer, Model.node);
  std::vector<TObjId> listed;
  // Enough elements for a list of several pages.
  for (int i = 0; i < 80; ++i) listed.push_back(Create(writer, Model.node));
  FillList(owner, Model.items, listed);
  std::unique_ptr<TCustomVal> value = TStructVal::CreateByID(owner)->ReadAttr(Model.items, 0);
  const TObjId idl = dynamic_cast<TOuterListVal&>(*value).IDL;
  // Without a list id the search for the root page below would prove nothing.
  ASSERT_NE(0u, idl);
  value.reset();
  ASSERT_TRUE(Delete(writer, owner));
  ASSERT_EQ(std::vector<TObjId>{owner}, TrashIds());

  TSessionBlock& block = *writer.CurrentBlock();
  TDeleteRecordingState recorder(dynamic_cast<TCustomWriteState2&>(*block.State));
  // Sends the release's deletions through the recorder, which is a local. The block must get its
  // inner state back before the test returns, so the result is stored first and asserted only
  // after the swap back: a failing ASSERT returns at once.
  block.State = &recorder;
  const std::int32_t released = Engine->Trash().Release(1);
  block.State = &recorder.Inner;
  ASSERT_EQ(1, released);
  EXPECT_TRUE(TrashIds().empty());
  // The list's pages (its root first among them) went with the object's record; the listed
  // objects stay.
  std::vector<TObjId> pages;
  for (TObjId id : recorder.Deleted)
    if (id != owner) pages.push_back(id);
  // At least three pages show that the 80 elements did not fit in one, so the release had to go
  // beyond the list's root.
  EXPECT_GT(pages.size(), 2u);
  EXPECT_NE(pages.end(), std::find(pages.begin(), pages.end(), idl));
  for (TObjId id : pages) EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), id));
  EXPECT_NE(recorder.Deleted.end(), std::find(recorder.Deleted.begin(), recorder.Deleted.end(), owner));
  EXPECT_FALSE(IsDeleted(listed[0]));
}

// Clearing needs more than 1000 + 200 = 1200 objects. At exactly 1200 Clear returns 0; the 1201st
// tips it over, and 1201 - 1000 = 201 are released.
TEST_F(ObjectTrashTest, ClearingStartsAboveKeepPlusClearAndReleasesDownToKeep) {
  // The defaults: keep minimum 1000, clear minimum 200.
  TSessionContext& writer = Open(true);
  TDObjTrash& trash = Engine->Trash();
  trash.Enter();
  for (int i = 0; i < 1200; ++i) Put(trash, DeletedNode(writer));
  EXPECT_FALSE(trash.NeedsClearing());
  EXPECT_EQ(0, trash.Clear());
  EXPECT_EQ(1200, trash.Count());
  Put(trash, DeletedNode(writer));
  EXPECT_TRUE(trash.NeedsClearing());
  EXPECT_EQ(201, trash.Clear());
  EXPECT_EQ(1000, trash.Count());
  trash.Leave();
  EXPECT_EQ(1000, Engine->TrashObjCount());
}

// With a keep minimum of 10 and a clear minimum of 0, clearing starts above 10, so a modest number
// of objects is enough to reach the limit on a single Clear.
class ObjectTrashCapTest : public ObjectTrashTest {
 protected:
  std::unique_ptr<TDataEngineParams> MakeParams() override {
    auto params = std::make_unique<TDataEngineParams>();
    params->KeepMinimum = 10;
    params->ClearMinimum = 0;
    return params;
  }
};

// Of 1100 objects 1100 - 10 = 1090 are due, but the first Clear stops at 1000 and leaves 100. The
// second releases 100 - 10 = 90, so a large backlog takes several calls.
TEST_F(ObjectTrashCapTest, OneClearReleasesAtMostAThousand) {
  TSessionContext& writer = Open(true);
  TDObjTrash& trash = Engine->Trash();
  trash.Enter();
  for (int i = 0; i < 1100; ++i) Put(trash, DeletedNode(writer));
  EXPECT_EQ(1000, trash.Clear());
  EXPECT_EQ(100, trash.Count());
  EXPECT_EQ(90, trash.Clear());
  EXPECT_EQ(10, trash.Count());
  trash.Leave();
}

// The count fails for want of a session, and the depth must still be 0 afterwards; otherwise later
// use would start inside a bracket that nobody closes.
TEST_F(ObjectTrashTest, WithoutASessionTheTrashSaysWhyAndStaysClosed) {
  try {
    Engine->TrashObjCount();
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("Нет текущей сессии данных", e.Message);
  }
  EXPECT_EQ(0, Engine->Trash().Depth());
  Open(true);
  EXPECT_EQ(0, Engine->TrashObjCount());
}

// Here Delete fills the trash by the ordinary route. Destroying the object then takes it out of
// the list, clears its in-trash byte and sets the destroyed one.
TEST_F(ObjectTrashTest, DestroyingAnObjectTakesItOutOfTheTrash) {
  TSessionContext& writer = Open(true);
  const TObjId id = Create(writer, Model.node);
  ASSERT_TRUE(Delete(writer, id));
  EXPECT_EQ(std::vector<TObjId>{id}, TrashIds());
  TActionDObjDestroy destroy;
  destroy.SetObjAddr(Addr(id));
  ASSERT_TRUE(writer.ExecuteAction(destroy));
  EXPECT_TRUE(TrashIds().empty());
  EXPECT_EQ(0, HeaderByte(id, kHeaderInTrash));
  EXPECT_EQ(1, HeaderByte(id, kHeaderDestroyed));
}

}  // namespace
}  // namespace kr
