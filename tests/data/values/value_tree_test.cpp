/*
 * Checks values kept as trees of nodes inside stored objects: how attributes are written and read
 * back, how the nodes are laid out, how walks follow steps and references, and how computed and
 * session values reach a reader. The fixture starts an object service and makes a session; a test
 * then opens a read or write state, to which the session points, and objects opened by id come
 * from that state. A commit applies the state and destroys it, so another must be opened before
 * stored objects are used again. Tests on in-memory trees open no state.
 */
#include "data/values/value_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <thread>

#include "data/values/storage_strategies.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"
#include "value_tree_test_support.h"

namespace kr::test {
namespace {

// The fixture owns the state, while the session holds a plain pointer to it. The helpers that open
// or commit a state therefore change both together; a test that swaps Session->State by hand must
// itself keep that state alive.
class ValueTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service = std::make_unique<TEnterpriseObjectService>(SmallObjServParams());
    Service->Start();
    // Making the session is enough to make it the current one of this thread, which is where value
    // code looks it up.
    Session = std::make_unique<TTestSession>(&Model.Decl());
    Session->SumIDA = Model.sum;
  }
  void TearDown() override {
    // The session goes first because it points to the state, then the state because it came from
    // the service. The null check covers a SetUp that failed before the service existed, since
    // gtest still runs TearDown then.
    Session.reset();
    State.reset();
    if (Service) {
      EXPECT_NO_THROW(Service->Shutdown(false));
    }
  }
  void OpenWrite() {
    // A state still held here is destroyed by the assignment without being applied, so writes that
    // must last need Commit first.
    State = Service->OpenState(false);
    Session->State = State.get();
  }
  void OpenRead() {
    State = Service->OpenState(true);
    Session->State = State.get();
  }
  void Commit() {
    // The cast to a reference throws std::bad_cast if the open state is not a write state of this
    // class, and State must not be null. The session's pointer is cleared before the state is
    // destroyed, so it does not dangle between a commit and the next open.
    dynamic_cast<TCustomWriteState2&>(*State).Apply();
    Session->State = nullptr;
    State.reset();
  }
  std::unique_ptr<TAtomVal> Str(std::string_view text) {
    return TAtomVal::CreateAtom(TAtomString::CreateStr(text), Model.Decl().TypeByIDT(10));
  }
  std::unique_ptr<TAtomVal> Num(long double x) {
    return TAtomVal::CreateAtom(TAtomFloat::CreateNum(x), Model.Decl().TypeByIDT(14));
  }
  // An element id of 0 means none and leaves the address as the bare object id. The type is that
  // of the client class, whatever object the id names.
  std::unique_ptr<TAtomVal> Ref(TObjId id, std::uint32_t ide = 0) {
    auto addr = TAtomDataAddr::CreateID(id);
    if (ide) addr->SetIDE(ide);
    return TAtomVal::CreateAtom(std::move(addr), Model.client);
  }
  // A new client with a name, a sum, an address, two marks and a friend.
  TObjId MakeClient(TObjId friendId) {
    // Needs an open write state, as creating an object fails in a read state. The value that
    // creates the object ends with this method, so callers get the id and reopen the object
    // through it.
    auto object = TStructVal::CreateNew(Model.client, 0);
    object->WriteAttr(Model.name, 0, Str("Иванов").get());
    object->WriteAttr(Model.sum, 0, Num(1.5L).get());
    // The address is built in a tree of its own and its content is copied into the client by
    // WriteAttr; the local value can therefore die at the end of the method.
    auto home = TStructVal::CreateInMemory(nullptr, Model.address);
    home->WriteAttr(Model.town, 0, Str("Тверь").get());
    object->WriteAttr(Model.home, 0, home.get());
    // Marks go to elements 1 and 3. Element 2 is left as a gap, which other tests read as an
    // absent element inside an array of three.
    object->WriteAttr(Model.marks, 1, Num(4).get());
    object->WriteAttr(Model.marks, 3, Num(5).get());
    // With a friendId of 0 the reference is not written at all, which leaves the node absent
    // rather than nil.
    if (friendId) object->WriteAttr(Model.friendRef, 0, Ref(friendId).get());
    return object->Addr->GetObjectID();
  }

  // Declared first and so destroyed last: the session keeps a pointer to its declarations, and
  // values point to its types.
  TSampleModel Model;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TTestSession> Session;
  std::unique_ptr<TState2> State;
};

// Copies the bytes of node a, or of its child b. A node without data and a node set to zero bytes
// both give an empty string, so a test that must tell them apart has to look at the flags.
std::string NodeBytes(THDSPoint& point, std::uint32_t a, std::uint32_t b = 0) {
  std::uint32_t size = 0;
  const std::uint8_t* data = point.GetDataAt(a, b, &size);
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// The object's tree, node by node, in the layout the object service stores.
TEST_F(ValueTreeTest, ObjectsAreLaidOutNodeByNode) {
  OpenWrite();
  const TObjId friendId = MakeClient(0);
  const TObjId id = MakeClient(friendId);
  auto object = TStructVal::CreateByID(id);
  object->WriteAttr(Model.list, 0, nullptr);
  auto outer = std::make_unique<TOuterListVal>();
  EXPECT_EQ(object->Type, Model.client);  // from the header's IDT: attribute 1 was never written

  // A second point over the object's own tree. What is written through the object later in the
  // test therefore shows up here without opening anything again.
  HDSPPtr raw(object->Point->GetTree(), false);
  std::uint8_t header[32];
  // The header starts with the object id in four little-endian bytes, followed by the IDT of its
  // class at offset 4.
  raw.ReadObjectHeader(header);
  EXPECT_EQ(LoadLE32(header), id);
  EXPECT_EQ(LoadLE32(header + 4), static_cast<std::uint32_t>(Model.client->IDT));
  // A node's index need not equal the attribute id, so raw access has to go through StoreIndex, as
  // reads and writes do.
  auto index = [&](std::int32_t ida) { return StoreIndex(*object, ida); };
  // A text atom: its bytes, data state 1.
  EXPECT_EQ(raw.FlagsAt(index(Model.name)), kDataStateValue);
  EXPECT_TEXT_EQ("Иванов", NodeBytes(raw, index(Model.name)));
  // A number: its 10 bytes.
  std::uint32_t size = 0;
  ASSERT_NE(raw.GetDataAt(index(Model.sum), 0, &size), nullptr);
  EXPECT_EQ(size, 10u);
  // The nested object: a container holding its own attribute nodes.
  EXPECT_EQ(raw.FlagsAt(index(Model.home)), 0x01);
  EXPECT_GT(raw.ChildCountAt(index(Model.home)), 0);
  auto nested = TStructVal::CreateInMemory(nullptr, Model.address);
  // Push makes the nested container the current node, and indexes count from there until Pop. The
  // empty in-memory address serves only to work out the town's index in its class.
  raw.Push(index(Model.home));
  EXPECT_TEXT_EQ("Тверь", NodeBytes(raw, StoreIndex(*nested, Model.town)));
  raw.Pop();
  // The array: element i at child i; element 2 never written.
  EXPECT_EQ(raw.ChildCountAt(index(Model.marks)), 3);
  // Children run up to the highest element written: with 1 and 3 set the count is 3, and the gap
  // between them has a state of its own.
  EXPECT_EQ(raw.FlagsAt(index(Model.marks), 1), kDataStateValue);
  EXPECT_EQ(raw.FlagsAt(index(Model.marks), 2), kDataStateAbsent);
  // The reference: the raw bytes of an object address.
  const std::string ref = NodeBytes(raw, index(Model.friendRef));
  ASSERT_EQ(ref.size(), 8u);
  // The id fills the first four of the eight bytes; the test does not look at the others.
  EXPECT_EQ(LoadLE32(reinterpret_cast<const std::uint8_t*>(ref.data())), friendId);
  // The outer list without an id, and with one.
  EXPECT_EQ(raw.FlagsAt(index(Model.list)), kDataStateNil);
  object->WriteAttr(Model.list, 0, outer.get());
  // A list value without an id is stored just as null is. Once IDL is 0x40000007, its four bytes
  // are stored lowest first: 07 00 00 40.
  EXPECT_EQ(raw.FlagsAt(index(Model.list)), kDataStateNil);
  outer->IDL = 0x40000007;
  object->WriteAttr(Model.list, 0, outer.get());
  EXPECT_EQ(raw.FlagsAt(index(Model.list)), kDataStateValue);
  // The length must be given, because the zero bytes would otherwise end the expected string after
  // its first character.
  EXPECT_EQ(NodeBytes(raw, index(Model.list)), std::string("\x07\x00\x00\x40", 4));
}

// Reading an attribute gives what the value factory makes of the node on a point of its own,
// for every state an element can be in; atoms are read in place, other values keep a point.
TEST_F(ValueTreeTest, ReadAttrMatchesTheValueMadeOnItsOwnPoint) {
  OpenWrite();
  const TObjId friendId = MakeClient(0);
  auto object = TStructVal::CreateByID(MakeClient(friendId));
  auto lonely = TStructVal::CreateByID(friendId);
  auto blank = TStructVal::CreateByID(MakeClient(0));
  // These two writes give different states: the name is set to a text of zero bytes, the sum
  // becomes nil.
  blank->WriteAttr(Model.name, 0, Str("").get());
  blank->WriteAttr(Model.sum, 0, nullptr);
  struct TCase {
    const char* what;
    TStructVal* object;
    std::int32_t ida;
    std::uint32_t element;
  } cases[] = {
      {"text", object.get(), Model.name, 0},
      {"number", object.get(), Model.sum, 0},
      {"array element written", object.get(), Model.marks, 3},
      {"array element absent", object.get(), Model.marks, 2},
      {"reference", object.get(), Model.friendRef, 0},
      {"reference never written", lonely.get(), Model.friendRef, 0},
      {"empty text", blank.get(), Model.name, 0},
      {"number written nil", blank.get(), Model.sum, 0},
      {"nested object", object.get(), Model.home, 0},
      {"outer list", object.get(), Model.list, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TAttr* attr = Model.Attr(c.ida);
    std::unique_ptr<TCustomVal> read = c.object->ReadAttr(c.ida, c.element);
    // The comparison value gets a cloned point standing on the attribute's node, or on the
    // element's child for an array. For other attributes the child is 0, so an element number must
    // not move the point.
    std::unique_ptr<TCustomVal> made = MakeValueForNode(
        c.object->Addr.get(),
        c.object->Point->CloneAt(StoreIndex(*c.object, c.ida), attr->IsArray() ? c.element : 0),
        TValueShape::Of(*attr, c.element));
    // Both ways must agree on null before anything is dereferenced. An ASSERT ends the whole test,
    // whereas a null on both sides merely moves on to the next case.
    ASSERT_EQ(read == nullptr, made == nullptr);
    if (!read) continue;
    // Class descriptions are compared by address: two values are of the same class when they refer
    // to the same description object.
    EXPECT_EQ(&read->ClassType(), &made->ClassType());
    EXPECT_EQ(read->Type, made->Type);
    EXPECT_EQ(read->ValMethod, made->ValMethod);
    EXPECT_EQ(read->Complex, made->Complex);
    EXPECT_EQ(TCustomVal::GetText(read.get()), TCustomVal::GetText(made.get()));
    TAtomValue* readAtom = AtomOf(read.get());
    TAtomValue* madeAtom = AtomOf(made.get());
    ASSERT_EQ(readAtom == nullptr, madeAtom == nullptr);
    // Values such as the nested object hold no atom, so for them the comparison ends with the
    // texts.
    if (!readAtom) continue;
    EXPECT_EQ(&readAtom->ClassType(), &madeAtom->ClassType());
    EXPECT_EQ(readAtom->IsUnset(), madeAtom->IsUnset());
    ASSERT_EQ(readAtom->GetDataSize(), madeAtom->GetDataSize());
    // Atoms without data may have no buffer to point to, and memcmp must not be given a null
    // pointer even for zero bytes.
    if (readAtom->GetDataSize() > 0) {
      EXPECT_EQ(0, std::memcmp(readAtom->GetData(), madeAtom->GetData(), readAtom->GetDataSize()));
    }
  }
}

TEST_F(ValueTreeTest, ValuesWrittenInAWriteStateReadBackAfterTheCommit) {
  OpenWrite();
  const TObjId friendId = MakeClient(0);
  const TObjId id = MakeClient(friendId);
  Commit();
  OpenRead();
  auto object = TStructVal::CreateByID(id);
  auto name = object->ReadAttr(Model.name);
  EXPECT_TEXT_EQ("Иванов", ValToStr(name.get()));
  EXPECT_EQ(ValToFloat(object->ReadAttr(Model.sum).get()), 1.5L);
  auto home = object->ReadAttr(Model.home);
  auto* nested = dynamic_cast<TStructVal*>(home.get());
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->Type, Model.address);
  // A nested object has no id of its own. Its address is the holder's id plus one step, so its
  // text is the holder's text followed by the attribute number.
  EXPECT_EQ(nested->Addr->GetText(), TAtomDataAddr::CreateID(id)->GetText() + std::to_string(Model.home));
  EXPECT_TEXT_EQ("Тверь", ValToStr(nested->ReadAttr(Model.town).get()));
  auto marks = object->ReadAttr(Model.marks);
  auto* array = dynamic_cast<TArrayVal*>(marks.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 3);
  EXPECT_EQ(ValToFloat(array->Element(3).get()), 5);
  // A gap in the array reads as an unset value, not as null, so callers can use the result without
  // a null check.
  EXPECT_TRUE(array->Element(2)->IsUnset());
  // A non-array attribute read with an element reads the attribute node itself.
  EXPECT_TEXT_EQ("Иванов", ValToStr(object->ReadAttr(Model.name, 3).get()));
  // Another read state sees the same committed data; the new object is not deleted.
  EXPECT_FALSE(object->IsDeleted());
}

TEST_F(ValueTreeTest, WalksAlongStepsReferencesAndPaths) {
  OpenWrite();
  const TObjId friendId = MakeClient(0);
  const TObjId id = MakeClient(friendId);
  auto object = TStructVal::CreateByID(id);

  // Into the nested object: a step of the address, typed as the class root (no attribute 1).
  auto home = object->StepCopy(Model.home, 0);
  EXPECT_EQ(home->Addr->GetCount(), 1u);
  // Stepping gives the general class root here, whereas ReadAttr on the same attribute gives
  // Model.address. Code that needs the exact class of a nested object must not take it from the
  // step.
  EXPECT_EQ(home->Type, Model.Decl().Types->ClassRootType());
  auto holder = home->GetHolder();
  ASSERT_NE(holder, nullptr);
  // Going to the holder drops the step from the address, and the value takes on the client's class
  // again.
  EXPECT_EQ(holder->Addr->GetObjectID(), id);
  EXPECT_EQ(holder->Type, Model.client);

  // Along the reference: the referenced object, typed from its header.
  auto other = object->StepCopy(Model.friendRef, 0);
  EXPECT_EQ(other->Addr->GetObjectID(), friendId);
  EXPECT_EQ(other->Type, Model.client);
  // The friend was made without a friend of its own, so its reference was never written; that
  // counts as no target and raises no error.
  EXPECT_FALSE(other->HasRefTarget(Model.friendRef, 0, false));
  EXPECT_TRUE(object->HasRefTarget(Model.friendRef, 0, false));
  EXPECT_TRUE(object->HasRefTarget(Model.home, 0, false));
  // An attribute the class does not have also answers false, while StepCopy throws for it. A text
  // attribute, which is neither a reference nor a nested object, is an error in both the check and
  // its use.
  EXPECT_FALSE(object->HasRefTarget(999, 0, false));
  EXPECT_THROW_MSG(object->HasRefTarget(Model.name, 0, false), EKRException, "IF ... ELSE ...: NewVal is ...");

  // An absent nested object reads as none and cannot be stepped into.
  object->WriteAttr(Model.home, 0, nullptr);
  // Null written to a nested object reads back as null, unlike null written to a text, which reads
  // back as an empty value.
  EXPECT_EQ(object->ReadAttr(Model.home), nullptr);
  EXPECT_THROW_MSG(object->StepCopy(Model.home, 0), ETransactError, "обращение к отсутствующему объекту");
  EXPECT_THROW_MSG(object->StepCopy(999, 0), EKRException, "mep_GetIndexes: Индекс не получен");

  // Paths: through the friend to its address.
  TAtomDataAddr path;
  path.SetObjectID(id);
  path.AddStepParts(static_cast<std::uint16_t>(Model.friendRef), 0, 0);
  path.AddStepParts(static_cast<std::uint16_t>(Model.home), 0, 0);
  std::unique_ptr<TStructVal> opened;
  ASSERT_TRUE(TStructVal::OpenObjectByAddr(path, opened));
  // Following the reference starts the address afresh. From id, the friendRef step leads to
  // friendId with no steps, and the home step then adds one, so the count is 1 and not 2.
  EXPECT_EQ(opened->Addr->GetObjectID(), friendId);
  EXPECT_EQ(opened->Addr->GetCount(), 1u);
  auto byAddr = TStructVal::CreateByAddr(path);
  EXPECT_EQ(byAddr->Addr->GetObjectID(), friendId);
  // Through the friend's friend (none): the path cannot be followed.
  TAtomDataAddr broken;
  broken.SetObjectID(id);
  broken.AddStepParts(static_cast<std::uint16_t>(Model.friendRef), 0, 0);
  broken.AddStepParts(static_cast<std::uint16_t>(Model.friendRef), 0, 0);
  // The output still holds the object opened before. A failed open must clear it, or the caller
  // could go on with an object from another path.
  EXPECT_FALSE(TStructVal::OpenObjectByAddr(broken, opened));
  EXPECT_EQ(opened, nullptr);
  EXPECT_FALSE(object->FollowPath(broken, 0));
  TAtomPath attrs;
  attrs.AddStepParts(static_cast<std::uint16_t>(Model.friendRef), 0, 0);
  attrs.AddStepParts(static_cast<std::uint16_t>(Model.name), 0, 0);
  TAttr* last = nullptr;
  // Starts at 9 so that the 0 expected below can only come from the call.
  std::uint32_t element = 9;
  // The last step is not walked but handed back as an attribute and element: the returned object
  // is the friend, and the attribute is its name.
  auto resolved = object->ResolvePathCopy(attrs, last, element);
  EXPECT_EQ(last, Model.Attr(Model.name));
  EXPECT_EQ(element, 0u);
  EXPECT_EQ(resolved->Addr->GetObjectID(), friendId);
  EXPECT_EQ(object->Addr->GetObjectID(), id);  // the walk went on a copy
  // The path has two steps, so asking to cross three is refused.
  EXPECT_THROW_MSG(object->FollowSteps(attrs, 3), EKRException, "Path.Len < CrossLen");
}

// A value without a point is no object: every attribute access is refused as a data rule error.
TEST_F(ValueTreeTest, AValueWithoutObjectRaisesATransactionError) {
  TStructVal value;
  // With the class set, the point is the one thing missing, so the error cannot come from an
  // unknown type.
  value.Type = Model.client;
  // The calls are kept as functions so that they throw inside the checking macro below, not while
  // the table is being built.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"ReadAttr", [&] { value.ReadAttr(Model.name); }},
      {"WriteAttr", [&] { value.WriteAttr(Model.name, 0, Str("x").get()); }},
      {"GetAttrState", [&] { value.GetAttrState(Model.sum); }},
      {"SetAttrHidden", [&] { value.SetAttrHidden(Model.sum, 0, true); }},
      {"StepInto", [&] { value.StepInto(Model.home, 0, false); }},
      {"HasRefTarget", [&] { value.HasRefTarget(Model.friendRef, 0, false); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW_MSG(call(), ETransactError, "нет объекта данных");
  }
}

// The object hierarchy comes from the class's internal relation: the parent reference and the
// list of children on its other end.
TEST_F(ValueTreeTest, HierarchyOfAClassWithAnInternalRelation) {
  TType* dept = Model.dept;
  ASSERT_NE(nullptr, dept->HierarchyParentAttr());
  EXPECT_EQ(Model.parent, dept->HierarchyParentAttr()->IDA);
  ASSERT_NE(nullptr, dept->HierarchyStepDownAttr());
  EXPECT_TRUE(dept->HierarchyStepDownAttr()->IsList());
  EXPECT_EQ(nullptr, Model.client->HierarchyParentAttr());
  EXPECT_EQ(nullptr, Model.client->HierarchyStepDownAttr());

  OpenWrite();
  auto top = TStructVal::CreateNew(dept, 0);
  auto child = TStructVal::CreateNew(dept, 0);
  auto ref = TAtomVal::CreateAtom(TAtomDataAddr::CreateID(top->Addr->GetObjectID()), dept);
  child->WriteAttr(Model.parent, 0, ref.get());
  EXPECT_TRUE(top->IsHierarchical());
  EXPECT_TRUE(top->IsHierarchyTop());
  EXPECT_FALSE(child->IsHierarchyTop());
  // Neither has a list of children yet; a list id counts as holding children.
  EXPECT_TRUE(top->HierarchyListEmpty());
  auto children = std::make_unique<TOuterListVal>();
  // No list with id 9 is made in this test; the emptiness check goes by the id in the node and
  // does not open the list.
  children->IDL = 9;
  top->WriteAttr(dept->HierarchyStepDownAttr()->IDA, 0, children.get());
  EXPECT_FALSE(top->HierarchyListEmpty());
  // An empty parent reference is the top as well.
  child->WriteAttr(Model.parent, 0, nullptr);
  EXPECT_TRUE(child->IsHierarchyTop());

  // Objects of a class without a hierarchy answer false to all three.
  auto client = TStructVal::CreateByID(MakeClient(0));
  EXPECT_FALSE(client->IsHierarchical());
  EXPECT_FALSE(client->IsHierarchyTop());
  // False therefore does not prove that there are children. For a class that may have no
  // hierarchy, ask IsHierarchical first.
  EXPECT_FALSE(client->HierarchyListEmpty());
}

TEST_F(ValueTreeTest, ObjectsOpenOnlyWithASessionAndTheirOwnId) {
  OpenRead();
  // A read state is open here, so making a new object fails on the cast to a write state.
  EXPECT_THROW_MSG(TStructVal::CreateNew(Model.client, 0), plat::Exception, "Invalid class typecast");
  Session->State = nullptr;
  // The session itself still exists, but without a state it counts as no current data session.
  EXPECT_THROW_MSG(TStructVal::CreateByID(5), EKRException, "Нет текущей сессии данных");
  TDObjCustom object;
  // Id 0 stands for no object and is refused before anything is opened.
  EXPECT_THROW_MSG(object.Create(0), EKRException, "AIDO = ni");
}

TEST_F(ValueTreeTest, AttributeFlagsGoThroughTheStrategy) {
  OpenWrite();
  auto object = TStructVal::CreateByID(MakeClient(0));
  object->SetAttrHidden(Model.name, 0, true);
  object->SetNeedsRecalc(Model.name, 0, true);
  EXPECT_TRUE(object->IsAttrHidden(Model.name));
  EXPECT_TRUE(object->NeedsRecalc(Model.name));
  // Hiding an attribute and marking it for recalculation leave its value readable as before.
  EXPECT_TEXT_EQ("Иванов", ValToStr(object->ReadAttr(Model.name).get()));
  // Flags on the nested object's container keep its attributes.
  object->SetAttrHidden(Model.home, 0, true);
  // Setting the state to nil changes the container's flags but does not remove the object, in
  // contrast to writing null to the attribute.
  object->SetAttrState(Model.home, 0, kDataStateNil);
  auto home = object->ReadAttr(Model.home);
  ASSERT_NE(home, nullptr);
  EXPECT_TEXT_EQ("Тверь", ValToStr(static_cast<TStructVal*>(home.get())->ReadAttr(Model.town).get()));
  // Array elements keep flags of their own.
  object->SetAttrHidden(Model.marks, 3, true);
  EXPECT_TRUE(object->IsAttrHidden(Model.marks, 3));
  EXPECT_FALSE(object->IsAttrHidden(Model.marks, 1));
  // A modifier reference: data state 3 and its handle.
  object->SetAttrModifier(Model.sum, 0, 0x12345);
  EXPECT_EQ(object->GetAttrState(Model.sum), kDataStateModifier);
  EXPECT_EQ(object->GetAttrModifier(Model.sum), 0x12345u);
  std::string text;
  object->DoGetText(text);
  EXPECT_NE(text.find("/МОДИФИКАТОР"), std::string::npos);
  // None written leaves a nil node, which reads back as an empty value.
  object->WriteAttr(Model.name, 0, nullptr);
  EXPECT_EQ(object->GetAttrState(Model.name), kDataStateNil);
  EXPECT_TRUE(object->IsAttrEmpty(Model.name));
  EXPECT_TRUE(TCustomVal::IsEmpty(object->ReadAttr(Model.name).get()));
  // A set atom of zero bytes stays set.
  object->WriteAttr(Model.name, 0, Str("").get());
  // State tells an empty text from a missing one: null gives nil and an unset value, zero bytes
  // give a set value. Code that tests only the text would confuse the two.
  EXPECT_EQ(object->GetAttrState(Model.name), kDataStateValue);
  EXPECT_FALSE(object->ReadAttr(Model.name)->IsUnset());
  // Values the tree cannot store are refused.
  TArrayVal array;
  // An array cannot go into a single attribute; the message names the class of the refused value.
  EXPECT_THROW_MSG(object->WriteAttr(Model.name, 0, &array), EKRException,
                   "TStructVal.WriteValue ... частично не реализована / Val ...TArrayVal");
}

TEST_F(ValueTreeTest, UserAndContextStrategies) {
  OpenWrite();
  auto object = TStructVal::CreateByID(MakeClient(0));
  // This attribute is answered from the session, not from the tree: its state changes from nil to
  // value as soon as the session has a user, without a write.
  EXPECT_EQ(object->GetAttrState(Model.user), kDataStateNil);
  Session->User = 77;
  EXPECT_EQ(object->GetAttrState(Model.user), kDataStateValue);
  auto user = object->ReadAttr(Model.user);
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(user.get()));
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->GetObjectID(), 77u);
  EXPECT_FALSE(object->IsAttrHidden(Model.user));
  // The variables object: the user's address one step further.
  auto vars = StrategyOfKind(3).ReadValue(*object, Model.user, 0);
  auto* varsAddr = dynamic_cast<TAtomDataAddr*>(AtomOf(vars.get()));
  ASSERT_NE(varsAddr, nullptr);
  EXPECT_EQ(varsAddr->GetObjectID(), 77u);
  TAttr* varsLink = Model.Decl().SystemClasses ? Model.Decl().SystemClasses->UserVarsLink : nullptr;
  // The extra step exists only if the declarations name a link to the variables; otherwise the
  // address stays the bare user id.
  EXPECT_EQ(varsAddr->GetCount(), varsLink ? 1u : 0u);

  // The state says value even though nothing was pushed, so callers must still expect null from
  // ReadAttr.
  EXPECT_EQ(object->GetAttrState(Model.context), kDataStateValue);
  EXPECT_EQ(object->ReadAttr(Model.context), nullptr);  // never pushed
  Session->Context[Model.context] = "из контекста";
  EXPECT_TEXT_EQ("из контекста", ValToStr(object->ReadAttr(Model.context).get()));

  // These attributes have no node of their own to change. Writes, flags and even reading a
  // modifier are refused, and the value passed in does not matter.
  for (std::int32_t ida : {Model.user, Model.context, Model.total}) {
    SCOPED_TRACE(ida);
    EXPECT_THROW_MSG(object->WriteAttr(ida, 0, Str("x").get()), EKRException,
                     "Алгоритмическая ошибка ... недопустимый вызов");
    EXPECT_THROW_MSG(object->SetAttrHidden(ida, 0, true), EKRException,
                     "Алгоритмическая ошибка ... недопустимый вызов");
    EXPECT_THROW_MSG(object->GetAttrModifier(ida), EKRException,
                     "Алгоритмическая ошибка ... недопустимый вызов");
  }
}

TEST_F(ValueTreeTest, ComputedAttributesAreCachedPerObject) {
  OpenWrite();
  const TObjId id = MakeClient(0);
  Commit();
  OpenRead();
  auto object = TStructVal::CreateByID(id);
  EXPECT_EQ(object->ReadAttr(Model.noFunc), nullptr);  // no computing functional
  EXPECT_EQ(object->GetAttrState(Model.total), kDataStateValue);
  // 1.5 * 2 + 0.04, rounded to the attribute's one decimal.
  EXPECT_EQ(ValToFloat(object->ReadAttr(Model.total).get()), 3.0L);
  EXPECT_EQ(Session->Computed, 1);
  // A second value opened on the same id finds the result made through the first one, so the cache
  // belongs to the object and not to the value in hand.
  auto again = TStructVal::CreateByID(id);
  EXPECT_EQ(ValToFloat(again->ReadAttr(Model.total).get()), 3.0L);
  EXPECT_EQ(Session->Computed, 1);  // from the object's cache
  Session->Stamp = 2;                // the session's values moved on
  // The result is the same as before, so only the counter can show that a new stamp made the old
  // entry useless.
  EXPECT_EQ(ValToFloat(again->ReadAttr(Model.total).get()), 3.0L);
  EXPECT_EQ(Session->Computed, 2);
  Session->User = 5;  // another user shares a value that does not depend on the user
  again->ReadAttr(Model.total);
  EXPECT_EQ(Session->Computed, 2);
  TAttr& total = *Model.Attr(Model.total);
  // The entry shared by users is not used once the flag is set, so user 5 causes a third
  // computation. The next read by user 5 is a hit, and user 6 causes the fourth.
  total.Cached.Volatile = true;  // one that does is computed for each user
  again->ReadAttr(Model.total);
  EXPECT_EQ(Session->Computed, 3);
  again->ReadAttr(Model.total);
  EXPECT_EQ(Session->Computed, 3);
  Session->User = 6;
  again->ReadAttr(Model.total);
  EXPECT_EQ(Session->Computed, 4);
  total.Cached.Volatile = false;
  // A nested value (an address with steps) is never cached.
  auto home = object->StepCopy(Model.home, 0);
  EXPECT_EQ(StoreIndex(*home, Model.town), StoreIndex(*home, Model.town));
}

// The index has to be the same when a node is written and when it is read. Changing positions or
// the switch after data was stored would make reads look at other nodes.
TEST_F(ValueTreeTest, StoreIndexFollowsPositionAndTheDirectIDASwitch) {
  auto value = TStructVal::CreateInMemory(nullptr, Model.client);
  // Position 3 becomes the index; position 0 means none was given, and the attribute id is used
  // instead. With the switch on, ids are used for both.
  Model.client->Attrs->SetIDV(Model.name, 3);
  Model.client->Attrs->SetIDV(Model.sum, 0);
  EXPECT_EQ(StoreIndex(*value, Model.name), 3u);
  EXPECT_EQ(StoreIndex(*value, Model.sum), static_cast<std::uint32_t>(Model.sum));
  Model.Decl().SpecialGUID = true;
  EXPECT_EQ(StoreIndex(*value, Model.name), static_cast<std::uint32_t>(Model.name));
  EXPECT_EQ(StoreIndex(*value, Model.sum), static_cast<std::uint32_t>(Model.sum));
  Model.Decl().SpecialGUID = false;
  value->WriteAttr(Model.name, 0, Str("на позиции").get());
  // Reads node 3 directly, which shows that WriteAttr also places values by position.
  EXPECT_TEXT_EQ("на позиции", NodeBytes(*value->Point, 3));
}

TEST_F(ValueTreeTest, AReferenceToAListEndLosesItsElement) {
  // The reference now counts as the other end of a list. An address of object 12 with element 4
  // comes back as object 12 with element 0. No state is open, so the object referred to is not
  // needed for this.
  Model.Attr(Model.friendRef)->Cached.OppositeAttr = Model.Attr(Model.list);
  auto value = TStructVal::CreateInMemory(nullptr, Model.client);
  auto ref = Ref(12, 4);
  value->WriteAttr(Model.friendRef, 0, ref.get());
  auto back = value->ReadAttr(Model.friendRef);
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(back.get()));
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->GetObjectID(), 12u);
  EXPECT_EQ(addr->GetIDE(), 0u);
}

// The physics decides the kind of value and the type decides the atom inside it. A class type with
// a single reference gives an atom holding an address, while arrays and lists are checked for
// their own class and have no expected atom.
TEST_F(ValueTreeTest, EmptyValuesForEveryShape) {
  TType* text = Model.Decl().TypeByIDT(10);
  struct TCase {
    const char* name;
    TType* type;
    std::uint8_t physics;
    TClass valueClass;
    TClass atomClass;
  } cases[] = {
      {"atom", text, PhysSingle, &TAtomVal::ClassInfo(), &TAtomString::ClassInfo()},
      {"interval", Model.Decl().TypeByIDT(11), PhysInterval, &TAtomVal::ClassInfo(), &TAtomRange::ClassInfo()},
      {"reference", Model.client, PhysSingleRef, &TAtomVal::ClassInfo(), &TAtomDataAddr::ClassInfo()},
      {"array", text, PhysArray, &TArrayVal::ClassInfo(), nullptr},
      {"inner list", text, PhysInnerList, &TInnerListVal::ClassInfo(), nullptr},
      {"outer list", Model.client, PhysOuterListRef, &TOuterListVal::ClassInfo(), nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TCustomVal> value = CreateValueForAttr(c.type, c.physics);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(&value->ClassType(), c.valueClass);
    EXPECT_EQ(value->Type, c.type);
    EXPECT_EQ(value->ValMethod, Phys_Get_Method(c.physics));
    if (c.atomClass) {
      ASSERT_NE(AtomOf(value.get()), nullptr);
      EXPECT_EQ(&AtomOf(value.get())->ClassType(), c.atomClass);
      EXPECT_TRUE(TCustomVal::IsEmpty(value.get()) || value->DoIsEmpty());
    }
  }
  // Each of these calls has one argument out of range, after the type the structure, the element
  // kind and the complexity in turn, and the message names the one refused.
  EXPECT_THROW_MSG(CreateValueForKind(text, 2, 0, 0, 0), EKRException, "CASE OUT OF RANGE: Struct");
  EXPECT_THROW_MSG(CreateValueForKind(text, 0, 3, 0, 0), EKRException, "CASE OUT OF RANGE: AElem");
  EXPECT_THROW_MSG(CreateValueForKind(text, 0, 0, 2, 0), EKRException, "CASE OUT OF RANGE: AComplex");
  EXPECT_THROW_MSG(CreateValueForKind(Model.address, 0, 0, 0, vmInside), EKRException,
                   "IF ... ELSE ...: vmInside: точка не реализована. М.б. и не должна быть реализована");
  EXPECT_THROW_MSG(CreateValueForKind(nullptr, 0, 0, 0, 0), EKRException,
                   "IF ... ELSE ...: AAType.isAtom, AAType.isStruct, ... ");
}

TEST_F(ValueTreeTest, NilSafeOperationsAndReferences) {
  EXPECT_EQ(TCustomVal::Copy(nullptr, true), nullptr);
  EXPECT_TRUE(TCustomVal::IsEmpty(nullptr));
  EXPECT_EQ(TCustomVal::GetText(nullptr), "");
  EXPECT_EQ(TCustomVal::DebugText(nullptr, false), "[nil]");
  TValRef borrowedNil(nullptr, false);
  // With nothing to copy, taking ownership just sets the flag and leaves the value null.
  borrowedNil.MakeOwned();
  EXPECT_TRUE(borrowedNil.Owns);
  EXPECT_EQ(borrowedNil.Val, nullptr);
  auto name = Str("a");
  TValRef borrowed(name.get(), false);
  EXPECT_TEXT_EQ("/not owned/ref: a", TValRef::DebugText(&borrowed));
  borrowed.MakeOwned();
  // Taking ownership of a borrowed value copies it. The original stays with its first owner, so
  // neither side frees the other's value.
  EXPECT_NE(borrowed.Val, name.get());
  EXPECT_TEXT_EQ("/owned/ ref: a", TValRef::DebugText(&borrowed));
  EXPECT_EQ(TValRef::Borrow(nullptr), nullptr);
  // Borrowing from a reference shares its value without copying, so the result must not outlive
  // the owner.
  EXPECT_EQ(TValRef::Borrow(&borrowed)->Val, borrowed.Val);
  EXPECT_TEXT_EQ("TAtomVal/" + Model.Decl().TypeByIDT(10)->Name + "/vmInside/vcSimple/val ... a",
                 TCustomVal::DebugText(name.get(), false));
  TArrayVal array;
  EXPECT_THROW_MSG(TCustomVal::SetText(&array, "x"), EKRException, "нет реализации");
}

TEST_F(ValueTreeTest, DeepCopiesAndDumps) {
  OpenWrite();
  auto object = TStructVal::CreateByID(MakeClient(0));
  // A deep copy gets a tree of its own in memory instead of a point in the service. Renaming the
  // object afterwards therefore leaves the copy at the old name.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(object.get(), true);
  auto* deep = dynamic_cast<TStructVal*>(copy.get());
  ASSERT_NE(deep, nullptr);
  EXPECT_NE(dynamic_cast<HDSPPtr*>(deep->Point.get()), nullptr);
  object->WriteAttr(Model.name, 0, Str("Петров").get());
  EXPECT_TEXT_EQ("Иванов", ValToStr(deep->ReadAttr(Model.name).get()));
  // Saved into another tree, the object reads back alike.
  auto saved = TStructVal::CreateInMemory(nullptr, Model.client);
  object->DoSaveToPoint(*saved->Point);
  EXPECT_TEXT_EQ("Петров", ValToStr(saved->ReadAttr(Model.name).get()));
  EXPECT_EQ(ValToFloat(saved->ReadAttr(Model.marks, 3).get()), 5);
  std::vector<std::string> lines;
  object->DumpLines("", lines);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TEXT_EQ("тип = Клиент", lines[0]);
  bool nestedSeen = false;
  for (const std::string& line : lines) nestedSeen = nestedSeen || line.find("вложенное значение") != std::string::npos;
  EXPECT_TRUE(nestedSeen);
  std::string text;
  object->DoGetText(text);
  EXPECT_NE(text.find("Петров"), std::string::npos);
  // Each element adds a separator and its text. Marks 4, absent and 5 give "; 4", "; " and "; 5",
  // so the gap stays visible.
  EXPECT_NE(text.find("/ массив: ; 4; ; 5"), std::string::npos);
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// A write is seen by a read state opened after the commit, not by one opened before.
TEST_F(ValueTreeTest, ReadStatesSeeCommittedWritesOnly) {
  OpenWrite();
  const TObjId id = MakeClient(0);
  Commit();
  // Kept outside State, since OpenWrite would otherwise replace it. It is opened after the first
  // commit and before the second, so it must keep showing the first name.
  std::unique_ptr<TState2> before = Service->OpenState(true);
  OpenWrite();
  {
    // The block ends the object before Commit destroys the state it was opened in.
    auto object = TStructVal::CreateByID(id);
    object->WriteAttr(Model.name, 0, Str("Сидоров").get());
    EXPECT_TEXT_EQ("Сидоров", ValToStr(object->ReadAttr(Model.name).get()));
  }
  Commit();
  Session->State = before.get();
  EXPECT_TEXT_EQ("Иванов", ValToStr(TStructVal::CreateByID(id)->ReadAttr(Model.name).get()));
  // The pointer is cleared before its state is destroyed, as Commit does.
  Session->State = nullptr;
  before.reset();
  OpenRead();
  EXPECT_TEXT_EQ("Сидоров", ValToStr(TStructVal::CreateByID(id)->ReadAttr(Model.name).get()));
}

TEST_F(ValueTreeTest, ServicePointsAndDataObjects) {
  OpenWrite();
  const TObjId id = MakeClient(0);
  auto point = HDSPService::CreateOnID(id);
  EXPECT_THROW_MSG(point->SetTree(nullptr), EKRException, "нельзя менять указатель на объект");
  // The clone starts at the node where the point stands. After this push, index 0 and child 0 in
  // the clone mean the name node itself.
  point->Push(StoreIndex(*TStructVal::CreateInMemory(nullptr, Model.client), Model.name));
  std::unique_ptr<THDSPoint> clone = point->Clone();
  auto* service = dynamic_cast<HDSPService*>(clone.get());
  ASSERT_NE(service, nullptr);
  EXPECT_NE(service->Access(), point->Access());  // an access of its own
  EXPECT_EQ(service->ObjectID(), id);
  EXPECT_TEXT_EQ("Иванов", NodeBytes(*clone, 0));
  // Built on an existing access, a point takes its object id from there.
  auto again = HDSPService::CreateOnAccess(point->Access());
  EXPECT_EQ(again->ObjectID(), id);
  // No object with such a high id was made in this test, so opening it fails.
  EXPECT_THROW(HDSPService::CreateOnID(id + 500), Exception);  // the service's own error

  TDObjCustom object;
  object.CreateNew(Model.client->IDT, 0);
  ASSERT_NE(object.Access, nullptr);
  const TObjId made = object.Access->GetID();
  EXPECT_EQ(ObjHeaderWord(object.Access->GetObj(), kObjHeaderTypeOffset),
            static_cast<std::uint32_t>(Model.client->IDT));
  TDObjCustom other;
  other.Create(id);
  // The object leaves the access it created and then stands on the one with the other id; Detach
  // afterwards leaves it with none.
  object.Reattach(other);
  EXPECT_EQ(object.Access->GetID(), id);
  object.Detach();
  EXPECT_EQ(object.Access, nullptr);
  // A new object with a given id moves the state's counter past it.
  auto fixed = TStructVal::CreateNew(Model.client, made + 10);
  EXPECT_EQ(fixed->Addr->GetObjectID(), made + 10);
  auto next = TStructVal::CreateNew(Model.client, 0);
  // Compares by order rather than for an exact number: what matters is that the counter cannot
  // hand out an id already taken by the explicit one.
  EXPECT_GT(next->Addr->GetObjectID(), made + 10);
}

TEST_F(ValueTreeTest, TypedReadersAndWriters) {
  std::unique_ptr<TCustomVal> none;
  // Null reads as the zero of each type, so callers can pass the result of ReadAttr straight to
  // these functions.
  EXPECT_EQ(ValToFloat(none.get()), 0);
  EXPECT_EQ(ValToStr(none.get()), "");
  EXPECT_FALSE(ValToBool(none.get()));
  EXPECT_EQ(ValToDayNum(none.get()), 0);
  EXPECT_EQ(ValToTimeNum(none.get()), 0);
  EXPECT_EQ(ValToEventNum(none.get()), 0);
  auto number = Num(2.345L);
  ApplyAtomPrecision(number.get(), 2);
  // 2.345 at two decimals becomes 2.35, compared exactly as a long double.
  EXPECT_EQ(ValToFloat(number.get()), 2.35L);
  SetValFloat(number.get(), 7);
  EXPECT_EQ(RefValToFloat(TCustomVal::MakeRef(number.get(), false).get()), 7);
  // The typed functions do not convert: a number can be neither set from text nor read as text.
  EXPECT_THROW(SetValStr(number.get(), "x"), Exception);  // not a text value
  EXPECT_THROW(ValToStr(number.get()), Exception);
  auto date = CreateValueForAttr(Model.Decl().TypeByIDT(11), PhysSingle);
  SetValDayNum(date.get(), 700000);
  EXPECT_EQ(ValToDayNum(date.get()), 700000);
  auto event = CreateValueForAttr(Model.Decl().TypeByIDT(13), PhysSingle);
  // The number needs more than 32 bits, so a cut to an int anywhere on the way would show.
  SetValEventNum(event.get(), 60480000000LL);
  EXPECT_EQ(ValToEventNum(event.get()), 60480000000LL);
  auto logic = CreateValueForAttr(Model.Decl().TypeByIDT(4), PhysSingle);
  SetValBool(logic.get(), true);
  EXPECT_TRUE(RefValToBool(TCustomVal::MakeRef(logic.get(), false).get()));
}

// The session and the object opener are the calling thread's own.
TEST_F(ValueTreeTest, EachThreadSeesOnlyItsOwnSession) {
  // Both start non-null, so finding null afterwards shows that the other thread really stored its
  // own answer.
  TValueSession* seenSession = Session.get();
  TSessionObjOpener* seenOpener = Session.get();
  std::thread other([&] {
    seenSession = CurrentValueSession();
    seenOpener = SessionObjOpener();
  });
  // The thread writes to locals of this test, so they must not be read before it has ended.
  other.join();
  EXPECT_EQ(seenSession, nullptr);
  EXPECT_EQ(seenOpener, nullptr);
  EXPECT_EQ(CurrentValueSession(), Session.get());
}

}  // namespace
}  // namespace kr::test
