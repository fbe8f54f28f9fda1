/*
 * Deletes and restores linked nodes and checks what the trigger codes on each reference attribute
 * do to the objects at both ends. A test sets the codes on the model, links nodes and runs the
 * action, so the codes must be in place before the deletion or restore that reads them. A hook in
 * the fixture turns the actions queued for each object into short texts. The tests compare these
 * texts, in order, and then the references, header bytes and trash that result.
 */
#include "data/engine/object_triggers.h"

#include <gtest/gtest.h>

#include "guard_test_support.h"

namespace kr {
namespace {

using test::GuardFixture;

// "delete 5 <- 4" (a deletion of 5 carrying 4 as its source), "restore 5", "current 5",
// "empty 7.0", "empty 5: 7.0", "state 7.0 = 1", "clear 7.0".
std::string Describe(const TOMDataAction& action) {
  // A missing address is written as object 0 instead of being dereferenced.
  auto id = [](const TAtomDataAddr* address) {
    return std::to_string(address ? address->GetObjectID() : 0);
  };
  auto element = [](const TAtomPath* path) {
    return path ? std::to_string(path->GetLastAttr()) + "." + std::to_string(path->GetLastElement())
                : std::string("?");
  };
  if (auto* state = dynamic_cast<const TActionNewObjState*>(&action))
    return "new state " + id(state->ObjAddr());
  // The source is written only when the deletion carries one, which is how the tests tell deletion
  // code 2 from code 1.
  if (auto* del = dynamic_cast<const TActionDObjDeleteEx*>(&action))
    return "delete " + id(del->ObjAddr()) + (del->OwnerAddr ? " <- " + id(del->OwnerAddr.get()) : "");
  if (auto* restore = dynamic_cast<const TActionDObjRestore*>(&action))
    return "restore " + id(restore->ObjAddr());
  if (auto* current = dynamic_cast<const TActionDObjSetCurrent*>(&action))
    return "current " + id(current->ObjAddr());
  // Tried before the plain set action, so an action that matches both casts keeps its object id in
  // the text.
  if (auto* set2 = dynamic_cast<const TActionSetAtomValue2*>(&action))
    return "empty " + id(set2->ObjAddr()) + ": " + element(set2->AttrPath());
  if (auto* set = dynamic_cast<const TActionSetAtomValue*>(&action))
    return "empty " + element(set->AttrPath());
  if (auto* state = dynamic_cast<const TActionValSetState*>(&action))
    return "state " + std::to_string(state->Attr) + "." + std::to_string(state->Element) + " = " +
           std::to_string(state->State);
  if (auto* clear = dynamic_cast<const TActionValClearing*>(&action))
    return "clear " + std::to_string(clear->Attr) + "." + std::to_string(clear->Element);
  // An action of another class still takes a place in the list, so an unexpected one makes the
  // comparison fail instead of going unnoticed.
  return "?";
}

// Adds to the guard fixture a record of the queued actions, builders for the expected texts, and
// shortcuts for linked and destroyed nodes.
class ObjectTriggersTest : public GuardFixture {
 protected:
  void SetUp() override {
    GuardFixture::SetUp();
    // Called with the actions the triggers queued for one object. They are turned into text at
    // once, so nothing here depends on how long the list lives. A later pass over the same object
    // replaces the earlier one: after a Delete and a Restore, only the restore's actions are left.
    Waves.OnTriggers = [this](TObjId id, const TOMDataActionList& list) {
      std::vector<std::string>& queued = Queued[id];
      queued.clear();
      for (int i = 1; i <= list.Count(); ++i) queued.push_back(Describe(*list.Item(i)));
    };
  }
  // Gives the model's own attribute, not a copy, so a code written through it governs the actions
  // that follow.
  TAttr& NodeAttr(std::int32_t ida) { return *Model.Attr(ida); }
  std::string Id(TObjId id) { return std::to_string(id); }
  // Every class's reference to object 1 is hidden with its object (its DelTrigger is 5) and
  // shown again by the restore.
  std::string SuperState(int state) {
    // State 1 hides the reference and 0 shows it, so deletions expect SuperState(1) and restores
    // SuperState(0).
    return "state " + Element(Model.node->SuperObjectAttr()->IDA) + " = " + std::to_string(state);
  }
  std::string Element(std::int32_t ida, std::uint32_t element = 0) {
    return std::to_string(ida) + "." + std::to_string(element);
  }
  // The error a deletion or restore action fails with in a non-tolerant session; empty when it
  // succeeds.
  std::string Failure(const std::function<bool()>& run) {
    // The result of the run is ignored: returning false without raising also yields an empty text,
    // so after a success the callers check the objects themselves.
    try {
      run();
    } catch (const ETransactError& e) {
      // A transaction error gives its bare text, while other platform exceptions get a prefix. The
      // expected strings thus check the class of the error as well as its message.
      return e.MessageText();
    } catch (const plat::Exception& e) {
      return "[not ETransactError] " + e.Message;
    }
    return std::string();
  }
  // Two new nodes, the first referring to the second through the attribute.
  std::pair<TObjId, TObjId> LinkedNodes(TSessionContext& ctx, std::int32_t ida) {
    const TObjId from = Create(ctx, Model.node);
    const TObjId to = Create(ctx, Model.node);
    Link(from, ida, to);
    return {from, to};
  }
  // A destroyed node (deleted first).
  TObjId DestroyedNode(TSessionContext& ctx) {
    const TObjId id = Create(ctx, Model.node);
    TActionDObjDestroy destroy;
    destroy.SetObjAddr(Addr(id));
    // EXPECT is used because a fatal ASSERT returns without a value and does not compile in a
    // function that returns an id.
    EXPECT_TRUE(ctx.ExecuteAction(destroy));
    return id;
  }

  // Keyed by the object whose triggers ran. Looking up an id that had no pass yields an empty
  // list.
  std::map<TObjId, std::vector<std::string>> Queued;
};

// Code 1 deletes every object the attribute refers to. The queue for a makes it current, hides its
// reference to object 1, then deletes b, c and d in list order.
TEST_F(ObjectTriggersTest, AListThatDeletesItsReferencesDeletesAllFourAndMarksTheCascade) {
  NodeAttr(Model.items).DelTrigger = 1;
  TSessionContext& writer = Open(true);
  const TObjId a = Create(writer, Model.node);
  const TObjId b = Create(writer, Model.node), c = Create(writer, Model.node),
               d = Create(writer, Model.node);
  FillList(a, Model.items, {b, c, d});
  ASSERT_TRUE(Delete(writer, a));

  EXPECT_EQ((std::vector<std::string>{"current " + Id(a), SuperState(1), "delete " + Id(b),
                                      "delete " + Id(c), "delete " + Id(d)}),
            Queued[a]);
  for (TObjId id : {a, b, c, d}) {
    EXPECT_TRUE(IsDeleted(id)) << id;
    EXPECT_EQ(1, HeaderByte(id, kHeaderDeleted)) << id;
    EXPECT_EQ(1, HeaderByte(id, kHeaderInTrash)) << id;
    // Only a was deleted by request, so it alone lacks the cascade mark; the other three were
    // deleted by its trigger.
    EXPECT_EQ(id == a ? 0 : 1, HeaderByte(id, kHeaderCascadeDeleted)) << id;
  }
  EXPECT_EQ((std::vector<TObjId>{a, b, c, d}), TrashIds());

  // Restoring the first object clears its bytes and takes only it out of the trash.
  ASSERT_TRUE(Restore(writer, a));
  EXPECT_FALSE(IsDeleted(a));
  EXPECT_EQ(0, HeaderByte(a, kHeaderDeleted));
  EXPECT_EQ(0, HeaderByte(a, kHeaderInTrash));
  EXPECT_EQ((std::vector<TObjId>{b, c, d}), TrashIds());
}

// Two nodes refer to each other and both attributes delete their target. Code 2 passes the
// deleting object along as the source, so the second pass can leave it out; code 1 passes none,
// and the cycle ends because the first object is already being deleted.
TEST_F(ObjectTriggersTest, ACascadeDoesNotTurnBackOnTheObjectThatStartedIt) {
  NodeAttr(Model.ref).DelTrigger = 2;
  NodeAttr(Model.back).DelTrigger = 2;
  TSessionContext& writer = Open(true);
  const auto [a, b] = LinkedNodes(writer, Model.ref);
  Link(b, Model.back, a);
  ASSERT_TRUE(Delete(writer, a));
  EXPECT_TRUE(IsDeleted(b));
  // B is deleted with A as its source, through the back reference; B's own triggers leave A.
  EXPECT_EQ((std::vector<std::string>{"current " + Id(a), SuperState(1),
                                      "delete " + Id(b) + " <- " + Id(a)}),
            Queued[a]);
  // The back attribute has code 2 as well, yet no deletion of a is queued, since a is the source b
  // was deleted with.
  EXPECT_EQ((std::vector<std::string>{"current " + Id(b), SuperState(1)}), Queued[b]);

  // With code 1 no source is carried, so B's cascade queues A (which changes nothing).
  NodeAttr(Model.ref).DelTrigger = 1;
  NodeAttr(Model.back).DelTrigger = 1;
  const auto [c, d] = LinkedNodes(writer, Model.ref);
  Link(d, Model.back, c);
  ASSERT_TRUE(Delete(writer, c));
  // Without a source, d has nothing to tell it that c started the cascade, so the deletion of c is
  // queued.
  EXPECT_EQ((std::vector<std::string>{"current " + Id(d), SuperState(1), "delete " + Id(c)}),
            Queued[d]);
  EXPECT_TRUE(IsDeleted(c));
  EXPECT_TRUE(IsDeleted(d));
}

// Code 5 hides a reference in place and does not empty it. The target id stays stored, so the
// restore only has to show it again and a refers to b as before.
TEST_F(ObjectTriggersTest, HiddenReferencesComeBackWithTheRestore) {
  NodeAttr(Model.ref).DelTrigger = 5;
  NodeAttr(Model.pair).DelTrigger = 5;
  TSessionContext& writer = Open(true);
  const auto [a, b] = LinkedNodes(writer, Model.ref);
  Link(a, Model.pair, b, 2);  // element 1 stays empty
  ASSERT_TRUE(Delete(writer, a));
  // One action per filled element: ref at 0 and pair at 2. The empty element 1 of pair gets none.
  EXPECT_EQ((std::vector<std::string>{"current " + Id(a), SuperState(1),
                                      "state " + Element(Model.ref) + " = 1",
                                      "state " + Element(Model.pair, 2) + " = 1"}),
            Queued[a]);
  std::unique_ptr<TStructVal> object = TStructVal::CreateByID(a);
  EXPECT_TRUE(object->IsAttrHidden(Model.ref, 0));
  EXPECT_TRUE(object->IsAttrHidden(Model.pair, 2));
  EXPECT_FALSE(IsDeleted(b));

  ASSERT_TRUE(Restore(writer, a));
  object = TStructVal::CreateByID(a);
  EXPECT_FALSE(object->IsAttrHidden(Model.ref, 0));
  EXPECT_FALSE(object->IsAttrHidden(Model.pair, 2));
  EXPECT_EQ(b, RefOf(a, Model.ref));
}

// Code 4 cuts the link on the side that holds it. For the single reference, a's own value is
// emptied; for the list, the owner attribute of a listed node is emptied, but only where it names
// a. So b loses its owner, while c, whose owner is b, keeps it.
TEST_F(ObjectTriggersTest, CuttingARelationEmptiesOwnReferencesOrTheOtherSidesBackReferences) {
  NodeAttr(Model.ref).DelTrigger = 4;
  NodeAttr(Model.items).DelTrigger = 4;
  TSessionContext& writer = Open(true);
  const TObjId a = Create(writer, Model.node);
  const TObjId b = Create(writer, Model.node), c = Create(writer, Model.node);
  Link(a, Model.ref, b);
  FillList(a, Model.items, {b, c});
  Link(b, Model.owner, a);
  Link(c, Model.owner, b);  // refers elsewhere: stays
  ASSERT_TRUE(Delete(writer, a));
  EXPECT_EQ((std::vector<std::string>{"current " + Id(a), SuperState(1), "empty " + Element(Model.ref),
                                      "empty " + Id(b) + ": " + Element(Model.owner)}),
            Queued[a]);
  EXPECT_EQ(0u, RefOf(a, Model.ref));
  EXPECT_EQ(0u, RefOf(b, Model.owner));
  EXPECT_EQ(b, RefOf(c, Model.owner));
  EXPECT_FALSE(IsDeleted(b));
}

// Covers a restored object whose reference names a destroyed one, which can no longer be brought
// back. Codes 0, 1 and 3 refuse with a text of their own, 2 clears the reference and goes on, and
// 4 is out of range.
TEST_F(ObjectTriggersTest, RestoreAgainstADestroyedReference) {
  struct Case {
    std::uint8_t trigger;
    const char* failure;  // empty: the restore goes through and clears the reference
  };
  const Case cases[] = {
      {0, "объект по ссылке уничтожен, заданный триггер (Nothing) не обеспечивает ссылочной "
          "целостности => восстановление прервано"},
      {1, "объект по ссылке уничтожен => восстановление прервано в соответствии с триггером"},
      {2, ""},
      {3, "объект по ссылке уничтожен, заданный триггер (Restore) некорректен впринципе для "
          "данной ситуации => восстановление прервано"},
      {4, "[not ETransactError] CASE OUT OF RANGE: Attr.RstrLackTrigger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trigger));
    NodeAttr(Model.ref).RstrLackTrgr = c.trigger;
    TSessionContext& writer = Open(true);
    const TObjId a = Create(writer, Model.node);
    const TObjId gone = DestroyedNode(writer);
    // Linked after the destruction, so the destruction itself had no such reference to act on and
    // the restore is the first to deal with it.
    Link(a, Model.ref, gone);
    ASSERT_TRUE(Delete(writer, a));
    EXPECT_EQ(c.failure, Failure([&] { return Restore(writer, a); }));
    // Only code 2 gets this far. The reference is cleared before the one to object 1 is shown
    // again.
    if (*c.failure == 0) {
      EXPECT_FALSE(IsDeleted(a));
      EXPECT_EQ(0u, RefOf(a, Model.ref));
      EXPECT_EQ((std::vector<std::string>{"current " + Id(a), "clear " + Element(Model.ref),
                                          SuperState(0)}),
                Queued[a]);
    }
    // Closes this turn's write state before the next turn opens a writer of its own.
    writer.CloseWriteState(false);
  }
}

// Here the target is only deleted, so more outcomes are possible than with a destroyed one: 0
// restores a and keeps its reference to the deleted b, 1 refuses, 2 clears the reference, and 3
// restores b along with a.
TEST_F(ObjectTriggersTest, RestoreAgainstADeletedReference) {
  struct Case {
    std::uint8_t trigger;
    const char* failure;
    // This flag and the next are compared only when the restore succeeds; in the rows for codes 1
    // and 4 they have no effect.
    bool referenceKept;
    bool otherRestored;
  };
  const Case cases[] = {
      {0, "", true, false},
      {1, "объект по ссылке удален, восстановление прервано в соответствии с триггером", true, false},
      {2, "", false, false},
      {3, "", true, true},
      {4, "[not ETransactError] CASE OUT OF RANGE: Attr.RstrLackTrigger", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trigger));
    NodeAttr(Model.ref).RstrDelTrgr = c.trigger;
    TSessionContext& writer = Open(true);
    const auto [a, b] = LinkedNodes(writer, Model.ref);
    // b goes first, so a's reference already names a deleted object when a is restored.
    ASSERT_TRUE(Delete(writer, b));
    ASSERT_TRUE(Delete(writer, a));
    EXPECT_EQ(c.failure, Failure([&] { return Restore(writer, a); }));
    if (*c.failure == 0) {
      EXPECT_FALSE(IsDeleted(a));
      EXPECT_EQ(c.referenceKept ? b : 0u, RefOf(a, Model.ref));
      EXPECT_EQ(!c.otherRestored, IsDeleted(b));
      // A b restored along with a must leave the trash too; one left deleted stays in it.
      EXPECT_EQ(c.otherRestored ? 0 : 1, HeaderByte(b, kHeaderInTrash));
    }
    writer.CloseWriteState(false);
  }
}

// The deletion of a hides its reference by code 5, and the restore then finds the target deleted
// under code 2. Both steps are queued, the clearing first and the showing after it, so the emptied
// element is not left hidden.
TEST_F(ObjectTriggersTest, AHiddenReferenceToADeletedObjectIsClearedSilently) {
  NodeAttr(Model.ref).DelTrigger = 5;
  NodeAttr(Model.ref).RstrDelTrgr = 2;
  TSessionContext& writer = Open(true);
  const auto [a, b] = LinkedNodes(writer, Model.ref);
  ASSERT_TRUE(Delete(writer, b));
  ASSERT_TRUE(Delete(writer, a));
  ASSERT_TRUE(Restore(writer, a));
  // The lack pass comes first; then the attributes in IDA order.
  EXPECT_EQ((std::vector<std::string>{"current " + Id(a), SuperState(0),
                                      "clear " + Element(Model.ref),
                                      "state " + Element(Model.ref) + " = 0"}),
            Queued[a]);
  EXPECT_EQ(0u, RefOf(a, Model.ref));
}

TEST_F(ObjectTriggersTest, RestoringADestroyedObjectIsRefused) {
  TSessionContext& writer = Open(true);
  const TObjId gone = DestroyedNode(writer);
  try {
    Restore(writer, gone);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ("попытка восстановления уничтоженного объекта", e.MessageText());
    EXPECT_TRUE(e.Quiet);
    // The error also carries the attribute and the object it concerns. The pointers are asserted
    // before use, because an EXPECT would carry on and dereference null.
    ASSERT_NE(nullptr, e.Attr());
    EXPECT_EQ(2, e.Attr()->IDA);
    ASSERT_NE(nullptr, dynamic_cast<const TAtomDataAddr*>(e.Object()));
    EXPECT_EQ(gone, dynamic_cast<const TAtomDataAddr*>(e.Object())->GetObjectID());
  }
}

// The list holds one live, one deleted and one destroyed node, so both restore codes act within
// the same attribute, each on its own element.
TEST_F(ObjectTriggersTest, ListReferencesAreClearedElementByElementOnRestore) {
  // A destroyed element goes by the lack trigger; a deleted one clears the back reference of
  // the other side (the list's reverse is single-valued).
  NodeAttr(Model.items).RstrLackTrgr = 2;
  NodeAttr(Model.items).RstrDelTrgr = 2;
  TSessionContext& writer = Open(true);
  const TObjId a = Create(writer, Model.node);
  const TObjId kept = Create(writer, Model.node);
  const TObjId deleted = Create(writer, Model.node);
  const TObjId gone = DestroyedNode(writer);
  FillList(a, Model.items, {kept, deleted, gone});
  Link(deleted, Model.owner, a);
  ASSERT_TRUE(Delete(writer, deleted));
  ASSERT_TRUE(Delete(writer, a));
  ASSERT_TRUE(Restore(writer, a));
  // The clear names element 0 of the attribute although the destroyed node is third in the list,
  // so this text does not show which entry goes; the ids read below do.
  EXPECT_EQ((std::vector<std::string>{"current " + Id(a), "clear " + Element(Model.items),
                                      SuperState(0),
                                      "empty " + Id(deleted) + ": " + Element(Model.owner)}),
            Queued[a]);
  // Only the destroyed node leaves the list. The deleted one stays listed, and it is its owner
  // reference back to a that is emptied.
  EXPECT_EQ((std::vector<TObjId>{kept, deleted}), ListIds(a, Model.items));
  EXPECT_EQ(0u, RefOf(deleted, Model.owner));
}

// The node refers to nothing through this attribute, yet the deletion still raises: the code is
// checked even when there is no reference to act on.
TEST_F(ObjectTriggersTest, ADeletionCodeOutOfRangeStopsTheDeletion) {
  NodeAttr(Model.ref).DelTrigger = 6;
  TSessionContext& writer = Open(true);
  const TObjId a = Create(writer, Model.node);
  EXPECT_EQ("[not ETransactError] CASE OUT OF RANGE: Attr.DelTrigger",
            Failure([&] { return Delete(writer, a); }));
}

// Code 3 on the single reference and the unchanged code on the list queue nothing of their own, so
// only the two actions common to these deletions appear and b stays live.
TEST_F(ObjectTriggersTest, CodeThreeAndZeroLeaveEverythingAlone) {
  NodeAttr(Model.ref).DelTrigger = 3;
  TSessionContext& writer = Open(true);
  const auto [a, b] = LinkedNodes(writer, Model.ref);
  FillList(a, Model.items, {b});
  ASSERT_TRUE(Delete(writer, a));
  EXPECT_EQ((std::vector<std::string>{"current " + Id(a), SuperState(1)}), Queued[a]);
  EXPECT_EQ(b, RefOf(a, Model.ref));
  EXPECT_FALSE(IsDeleted(b));
}

// Marks as deleted an object nested in a node. The containing node must keep its header bytes, and
// nothing may enter the trash, which takes whole objects only.
TEST_F(ObjectTriggersTest, ANestedObjectsDeletionChangesNoHeaderAndNoTrash) {
  NodeAttr(Model.ref).DelTrigger = 1;
  TSessionContext& writer = Open(true);
  const TObjId a = Create(writer, Model.node);
  std::uint8_t before[32];
  TStructVal::CreateByID(a)->GetHeader(before);
  test::TGuardStepsAction steps;
  // Run as the body of an engine action, so there is a current block whose top action list can be
  // counted while the queued action is still in it.
  steps.Steps = [&] {
    std::unique_ptr<TStructVal> home = TStructVal::CreateByID(a)->StepCopy(Model.home, 0);
    ASSERT_TRUE(home->HasAddr());
    SetObjectDeleted(*Engine, *home, true);
    // Only the making current is queued: the nested address holds no references.
    EXPECT_EQ(1, writer.CurrentBlock()->ActionStack.TopList()->Count());
  };
  Engine->ExecuteAction(steps, 0);
  std::uint8_t after[32];
  TStructVal::CreateByID(a)->GetHeader(after);
  // Only bytes 28 to 31 are compared, the deleted mark being byte 28; a change elsewhere in the
  // header would not fail the test.
  for (int i : {28, 29, 30, 31}) EXPECT_EQ(before[i], after[i]) << i;
  EXPECT_TRUE(TrashIds().empty());
}

}  // namespace
}  // namespace kr
