/*
 * Tests the walks that lead from an object's attribute over chains of sockets to other objects,
 * and the reads of stored and parameter values built on them. The base fixture stores three
 * addresses with their towns and a client living at the first, so an expected text shows which
 * object a walk reached. Many tests wire extra sockets by hand, linking an attribute and a socket
 * per hop, then step an iterator to its end. The parameter tests add three sockets feeding one
 * parameter and keep a change of the client open from SetUp to TearDown. Some tests alter shared
 * model sockets or flags for a few lines and put them back.
 */
#include "data/engine/value_iterators.h"

#include <gtest/gtest.h>

#include "wave_fixture_support.h"

namespace kr {
namespace {

using test::ValText;
using test::WaveFixture;

using Lines = std::vector<std::string>;

class ValueIteratorsTest : public WaveFixture {
 protected:
  // Three addresses, each in a town of its own; a client at the first.
  void SetUp() override {
    // The base SetUp has to run first, because the lines below already use Model and New.
    WaveFixture::SetUp();
    for (const char* street : {"Первая", "Вторая", "Третья"}) {
      TStructVal& town = New(Model.town);
      SetText(town, Model.townName, std::string("город на ") + street);
      TStructVal& address = New(Model.address);
      SetText(address, Model.street, street);
      // Address and town are created in the same pass, so Addresses[i] always leads to the town
      // named after the same street.
      SetRef(address, Model.townRef, &town);
      Addresses.push_back(&address);
    }
    Client = &New(Model.client);
    // Walks that get no list of their own start from this reference, which is why they end at
    // "Первая" or "город на Первая".
    SetRef(*Client, Model.home, Addresses[0]);
    SetText(*Client, Model.name, "Анна");
    Take();
  }
  TObjId Id(TStructVal* object) { return object->Addr->GetObjectID(); }
  std::unique_ptr<TInnerListVal> ListOf(const std::vector<TObjId>& ids) {
    return test::AddressList(Model.Decl(), Model.address, ids);
  }
  // The type names and values a get iterator yields.
  Lines Walk(TGetIterator& sources) {
    Lines seen;
    // Runs the iterator to its end, so it can't be stepped again afterwards. An address on the
    // second street gives the line "Адрес:Вторая".
    while (sources.Step())
      seen.push_back(sources.CurObject->Type->Name + ":" + test::RefText(sources.Value.get()));
    return seen;
  }

  // Plain pointers to objects made through New; nothing in this class deletes them.
  std::vector<TStructVal*> Addresses;
  TStructVal* Client = nullptr;
};

TEST_F(ValueIteratorsTest, AListOfReferencesYieldsItsObjectsInListOrderPassingOverObject0) {
  // Third before first is the reverse of creation order, so the result can only match if the
  // list's order is kept. The 0 in the middle shows that the walk goes on after it.
  std::unique_ptr<TInnerListVal> list = ListOf({Id(Addresses[2]), 0, Id(Addresses[0])});
  // From the client through the transport hop of its address to the town's attribute.
  TSetIterator targets(*Engine, Client, 0, Model.T1, Model.home);
  // The given list stands in for the client's stored home, which holds only the first address. The
  // iterator gets a raw pointer, so the list must live as long as the walk.
  targets.GivenValue = list.get();
  Lines reached;
  while (targets.Step()) {
    ASSERT_EQ(Model.L1, targets.CurSocket);
    ASSERT_EQ(Model.last->IDA, targets.CurAttr->IDA);
    reached.push_back(ValText(targets.CurObject->ReadAttr(Model.townName->IDA).get()));
  }
  // Two lines from three entries: Addresses[2] leads to its town, 0 is passed over, Addresses[0]
  // leads to its town.
  EXPECT_EQ((Lines{"город на Третья", "город на Первая"}), reached);
}

TEST_F(ValueIteratorsTest, ATypeConstraintOfAHopSkipsObjectsOfOtherTypes) {
  // One entry is a client and one an address, so exactly one can pass a constraint to the address
  // type.
  std::unique_ptr<TInnerListVal> list = ListOf({Id(Client), Id(Addresses[1])});
  TSetIterator targets(*Engine, Client, 0, Model.T1, Model.home);
  targets.GivenValue = list.get();
  // Set after the iterator is built but before the first Step, so the constraint has to be looked
  // up while stepping.
  Model.T1->ValueType = Model.address;
  int count = 0;
  while (targets.Step()) ++count;
  EXPECT_EQ(1, count);
  Model.T1->ValueType = nullptr;
}

TEST_F(ValueIteratorsTest, AGetIteratorWithAnImpulseNeverYieldsTheImpulsesSource) {
  std::unique_ptr<TInnerListVal> list = ListOf({Id(Addresses[0]), Id(Addresses[1])});
  // The impulse names Addresses[0] as its source, which is also the first entry of the list.
  TFullIncomingImpulse impulse(Addresses[0], nullptr, 0, nullptr, 1, Model.M1);
  TGetIterator sources(*Engine, Client, &impulse, list.get(), Client, 0, Model.G1, Model.home);
  EXPECT_EQ(Lines{"Адрес:Вторая"}, Walk(sources));
  // The same walk without an impulse gives both addresses, so the impulse alone accounts for the
  // missing one above.
  TGetIterator all(*Engine, Client, nullptr, list.get(), Client, 0, Model.G1, Model.home);
  EXPECT_EQ((Lines{"Адрес:Первая", "Адрес:Вторая"}), Walk(all));
}

TEST_F(ValueIteratorsTest, NestedLinksHandTheirValuesToTheOuterCaller) {
  // Клиент.Адрес -> Адрес.Город -> Город.Название, read from the client.
  TSocket* nameOut = test::TWaveModel::Socket(Model.townName, skMain, svOut, {});
  TSocket* hop2 = test::TWaveModel::Socket(Model.townRef, skTrpGet, svOut, {});
  // GetA and GetS name the attribute and socket where the walk continues. Here hop1 on the
  // client's home leads to hop2 on the address's town, and hop2 leads to nameOut on the town's
  // name.
  hop2->GetA = Model.townName;
  hop2->GetS = nameOut;
  TSocket* hop1 = test::TWaveModel::Socket(Model.home, skTrpGet, svOut, {});
  hop1->GetA = Model.townRef;
  hop1->GetS = hop2;
  // The source's chain end 0 reads the town's name through a socket of its own.
  TSocket* nameEnd = test::TWaveModel::Socket(Model.townName, skMain, svOut, {});
  nameOut->GetCtxA = Model.townName;
  nameOut->GetCtxS = nameEnd;
  // No list is given, so the walk begins at the stored home: Addresses[0], then its town.
  TGetIterator sources(*Engine, Client, nullptr, nullptr, Client, 0, hop1, Model.home);
  ASSERT_TRUE(sources.Step());
  // The iterator was started on hop1 at the client, yet it reports the object and socket of the
  // innermost hop, not the address in between.
  EXPECT_EQ(Model.town, sources.CurObject->Type);
  EXPECT_EQ(nameOut, sources.CurSocket);
  EXPECT_TEXT_EQ("город на Первая", test::RefText(sources.Value.get()));
  EXPECT_TEXT_EQ("город на Первая", test::RefText(sources.Side0.get()));
  EXPECT_EQ(nullptr, sources.Side1);
  EXPECT_FALSE(sources.NotReady);
  // Each reference on the way holds one object, so there is exactly one source.
  EXPECT_FALSE(sources.Step());

  // A chain end that leads back to itself is a damaged declaration, not an endless walk.
  nameOut->GetCtxS = nameOut;
  TGetIterator looped(*Engine, Client, nullptr, nullptr, Client, 0, hop1, Model.home);
  EXPECT_THROW_MSG(looped.Step(), EKRException,
                   "Зацикленная цепочка сокетов: Город.Название.1");
  // The chain is mended before the reads below, which go through hop1 as well.
  nameOut->GetCtxS = nameEnd;

  // The same through the engine's readers.
  bool notReady = true;
  std::unique_ptr<TValRef> read =
      Engine->ReadThroughSocket(*Client, *Model.home, &notReady, 0, hop1);
  EXPECT_TEXT_EQ("город на Первая", test::RefText(read.get()));
  EXPECT_FALSE(notReady);
  EXPECT_TEXT_EQ("город на Первая",
                 ValText(Engine->FirstSourceValue(*Client, *Model.home, *hop1, 0).get()));
  // With no home there is no source, and both readers answer with null, not with an empty value.
  SetRef(*Client, Model.home, nullptr);
  EXPECT_EQ(nullptr, Engine->ReadThroughSocket(*Client, *Model.home, &notReady, 0, hop1));
  EXPECT_EQ(nullptr, Engine->FirstSourceValue(*Client, *Model.home, *hop1, 0));
}

TEST_F(ValueIteratorsTest, AValueReadThroughARemovedSocketIsNone) {
  Model.G1->Removed = true;
  EXPECT_EQ(nullptr, Engine->ReadThroughSocket(*Client, *Model.home, nullptr, 0, Model.G1));
  Model.G1->Removed = false;
  // The same socket delivers the street again once the flag is cleared, so the null above came
  // from the flag and not from the data.
  EXPECT_TEXT_EQ("Первая", test::RefText(Engine->ReadThroughSocket(*Client, *Model.home, nullptr,
                                                                   0, Model.G1).get()));
}

TEST_F(ValueIteratorsTest, ASocketFunctionalWithoutAResultRejectsTheSource) {
  Model.SO->SetOutFunc(new test::TWaveOut);
  Functionals.RefuseSocket = true;
  TGetIterator sources(*Engine, Client, nullptr, nullptr, Client, 0, Model.G1, Model.home);
  // The client's home still refers to an address; the walk ends without a source only because the
  // functional gives no result.
  EXPECT_FALSE(sources.Step());
  Functionals.RefuseSocket = false;
}

TEST_F(ValueIteratorsTest, AStoredValueSeenThroughASocketFollowsTheWavePhase) {
  std::unique_ptr<TModifyCustom> point = Engine->BeginModify(*Client, *Model.name, false, false, 0);
  // The cast is unchecked and holds only while this attribute's modifier really is a
  // TSingleModifier. It is a reference, so the changes below act on the modifier held by point.
  auto& modifier = static_cast<TSingleModifier&>(point->GetModifier());
  modifier.NewVal = TAtomVal::CreateAtom(TAtomString::CreateStr("Борис"), Model.name->ValueType());
  point->StoreModifier();
  // Positions are asked from the attribute instead of written as numbers, so the cases can sit
  // exactly one step before a socket and exactly on it.
  const int s1 = Model.name->SocketOrderIndex(Model.S1);
  const int p1 = Model.name->SocketOrderIndex(Model.P1);
  struct Case {
    TWavePhase phase;
    int at;
    TSocket* socket;
    const char* seen;  // nil: not ready
  };
  // The parameter socket rows follow one change: the old value until the unset phase reaches the
  // socket, no value from there until the reset phase reaches it, then the new value. The plain
  // socket S1 switches straight from old to new in the set phase.
  const Case cases[] = {
      {wpSet, s1 - 1, Model.S1, "Анна"},  // not reached yet: the old value
      {wpSet, s1, Model.S1, "Борис"},
      {wpUnset, p1 - 1, Model.P1, "Анна"},
      {wpUnset, p1, Model.P1, nullptr},  // a parameter socket passed in the unset phase
      {wpReset, p1 - 1, Model.P1, nullptr},
      {wpReset, p1, Model.P1, "Борис"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WavePhaseName(c.phase) + " " + std::to_string(c.at));
    // No wave runs here; phase and position are written by hand to pose as a wave stopped at that
    // point.
    modifier.Phase = c.phase;
    modifier.SocketIndex = c.at;
    bool notReady = false;
    std::unique_ptr<TCustomVal> seen =
        Engine->ReadStoredValue(*Client, *Model.name, &notReady, c.socket, 0);
    // A missing value and the flag must go together: null with notReady set, or a value with it
    // clear.
    EXPECT_EQ(c.seen == nullptr, notReady);
    if (c.seen) {
      EXPECT_TEXT_EQ(c.seen, ValText(seen.get()));
    } else {
      EXPECT_EQ(nullptr, seen);
    }
  }
  // Without a socket: the modifier's value.
  EXPECT_TEXT_EQ("Борис", ValText(Engine->ReadStoredValue(*Client, *Model.name, nullptr, 0).get()));
  // A calculation record reads through its own socket.
  modifier.Phase = wpSet;
  // One step before S1 the old and new values are both visible, depending on the reader. Through
  // S1 the record gives "Анна", and without a socket it gives the modifier's "Борис".
  modifier.SocketIndex = s1 - 1;
  TOutCalcRecord record;
  record.Object = Client;
  record.Attr = Model.name;
  record.Socket = Model.S1;
  EXPECT_TEXT_EQ("Анна", ValText(Engine->ReadStoredValueAt(record, 0).get()));
  record.Socket = nullptr;
  EXPECT_TEXT_EQ("Борис", ValText(Engine->ReadStoredValueAt(record, 0).get()));
  // Ends the change opened by BeginModify at the top of the test.
  Engine->EndModify(point, false, nullptr, nullptr, false);
}

TEST_F(ValueIteratorsTest, TheFarEndOfAParameterChain) {
  // Starts at 9 so that the 0 expected below shows the search wrote the element.
  std::uint32_t element = 9;
  // Сводка's parameter 1 comes over the address from its street.
  EXPECT_EQ(Model.street, FindParamFarAttr(*Model.summary, fkCalc, 1, 0, element));
  EXPECT_EQ(0u, element);
  EXPECT_EQ(nullptr, FindParamFarAttr(*Model.summary, fkCalc, 2, 0, element));
  // The function kind is part of the key: parameter 1 has a far end under fkCalc but none under
  // fkInit.
  EXPECT_EQ(nullptr, FindParamFarAttr(*Model.summary, fkInit, 1, 0, element));
  EXPECT_EQ(Model.name, ChainFarEnd(*Model.C1, element));
  // A chain linked into a circle still ends.
  Model.S1->GetS = Model.C1;
  Model.S1->GetA = Model.copy;
  // Only the return is pinned, not which attribute comes back. Unlike the iterators, which throw
  // on a circle, this search has to end with an answer.
  EXPECT_NE(nullptr, ChainFarEnd(*Model.C1, element));
  Model.S1->GetS = nullptr;
  Model.S1->GetA = nullptr;
}

TEST_F(ValueIteratorsTest, AChainRunningInACircleIsRefusedNotWalkedForever) {
  // A client who is his own friend, and a hop over the friend that leads to itself.
  TSocket* loop = test::TWaveModel::Socket(Model.friendRef, skTrpSet, svOut, {});
  loop->SetA = Model.friendRef;
  loop->SetS = loop;
  // The data runs in a circle too, so the walk would never run out of objects; only noticing the
  // repeated socket can stop it.
  SetRef(*Client, Model.friendRef, Client);
  TSetIterator targets(*Engine, Client, 0, loop, Model.friendRef);
  EXPECT_THROW_MSG(targets.Step(), EKRException, "Зацикленная цепочка сокетов: Клиент.Друг.1");
  // The get direction follows GetA and GetS instead of SetA and SetS, so the circle is built again
  // for it. The message is the same either way.
  loop->GetA = Model.friendRef;
  loop->GetS = loop;
  TGetIterator sources(*Engine, Client, nullptr, nullptr, Client, 0, loop, Model.friendRef);
  EXPECT_THROW_MSG(sources.Step(), EKRException, "Зацикленная цепочка сокетов: Клиент.Друг.1");
}

// --- parameter values ---------------------------------------------------------------------------

class ParamValuesTest : public ValueIteratorsTest {
 protected:
  // Parameter 3 of the summary: the client's name (main), a constant, the address's street.
  void SetUp() override {
    ValueIteratorsTest::SetUp();
    // The last two arguments tie the socket to parameter 3 of the calculation. Q1, Q2 and Q3 share
    // it, and their values are expected in this order.
    Q1 = test::TWaveModel::Socket(Model.summary, skMain, svIn, {}, fkCalc, 3);
    Q1->GetA = Model.name;
    Q1->GetS = Model.S1;
    Q2 = test::TWaveModel::Socket(Model.summary, skConstant, svIn, {}, fkCalc, 3);
    Q3 = test::TWaveModel::Socket(Model.summary, skMain, svIn, {}, fkCalc, 3);
    Q3->GetA = Model.home;
    Q3->GetS = Model.G1;
    Point = Engine->BeginModify(*Client, *Model.summary, false, false, 0);
    // Matches the fkCalc given to the three sockets above.
    Point->FuncKind = fkCalc;
  }
  void TearDown() override {
    // The change is closed before the base fixture is torn down, the reverse of the order in
    // SetUp.
    Engine->EndModify(Point, false, nullptr, nullptr, false);
    ValueIteratorsTest::TearDown();
  }
  Lines Values(TFullIncomingImpulse* impulse) {
    Lines values;
    // Asks for parameter 3, the one Q1 to Q3 feed. The callback's second value is ignored.
    ForEachParamValue(*Engine, *Point, 3, impulse,
                      [&](TCustomVal* value, TCustomVal*) { values.push_back(ValText(value)); });
    return values;
  }

  TSocket *Q1 = nullptr, *Q2 = nullptr, *Q3 = nullptr;
  std::unique_ptr<TModifyCustom> Point;
};

TEST_F(ParamValuesTest, TheSocketsOfAParameterGiveTheirValuesInIdsOrder) {
  // Q1 reads the client's name, Q2 gives its constant, and Q3 goes over home to the first
  // address's street.
  EXPECT_EQ((Lines{"Анна", "константа", "Первая"}), Values(nullptr));
  // Parameter 1 is fed by the transport socket alone.
  Lines first;
  ForEachParamValue(*Engine, *Point, 1, nullptr,
                    [&](TCustomVal* value, TCustomVal*) { first.push_back(ValText(value)); });
  EXPECT_EQ(Lines{"Первая"}, first);
  // A switched-off socket gives nothing.
  Model.summary->Sockets->SetFlags(Q3->IDS, kSocketSourceInactive);
  // Only the value of the flagged Q3 drops out; the other two keep their places.
  EXPECT_EQ((Lines{"Анна", "константа"}), Values(nullptr));
}

TEST_F(ParamValuesTest, AnImpulseThroughASocketGivesItsValuesFirst) {
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "reset data");
    // The value reference takes just a raw pointer to this value. It is declared before the
    // impulse and therefore outlives it.
    std::unique_ptr<TCustomVal> carried =
        TAtomVal::CreateAtom(TAtomString::CreateStr("Импульс"), Model.name->ValueType());
    std::unique_ptr<TInImpulseData> data;
    if (direct)
      data = std::make_unique<TDirectIID>(std::make_unique<TValRef>(carried.get(), false), nullptr,
                                          nullptr);
    else
      data = std::make_unique<TURDataIID>(wpReset, true,
                                          std::make_unique<TValRef>(carried.get(), false), nullptr);
    // The impulse came from the client itself: the walk of that socket passes it over.
    TFullIncomingImpulse impulse(Client, std::move(data), 0, nullptr, 3, Q1);
    // "Импульс" stands where Q1 would have given "Анна"; the other two sockets are read as usual.
    EXPECT_EQ((Lines{"Импульс", "константа", "Первая"}), Values(&impulse));
  }
  // An unset arriving through the socket gives no value of its own.
  auto unset = std::make_unique<TURDataIID>(wpUnset, false, nullptr, nullptr);
  TFullIncomingImpulse impulse(Addresses[0], std::move(unset), 0, nullptr, 3, Q3);
  // Addresses[0] is both the impulse's source and the only object Q3 can reach, so Q3 is left with
  // nothing and "Первая" disappears.
  EXPECT_EQ((Lines{"Анна", "константа"}), Values(&impulse));
}

TEST_F(ParamValuesTest, TheRecordCountsItsAnswersAndStaysDone) {
  std::unique_ptr<TGetParamDataRec> record = NewParamData(*Point, 3, false, nullptr);
  int answers = 0;
  while (NextParamValue(*Engine, *record)) ++answers;
  EXPECT_EQ(3, answers);
  EXPECT_EQ(3, record->State);
  // Asking again after the end gives false once more and doesn't restart the walk.
  EXPECT_FALSE(NextParamValue(*Engine, *record));
  EXPECT_EQ(6, record->GetIndex());
  // 7 is not a state the record knows, so the next call must throw instead of quietly ending.
  record->State = 7;
  EXPECT_THROW_MSG(NextParamValue(*Engine, *record), EKRException,
                   "CASE OUT OF RANGE: ParamDataRec.State");
  // Takes the pointer by reference and leaves it null, so the variable can be filled again below.
  FreeParamData(record);
  EXPECT_EQ(nullptr, record);
  // Only the impulse's socket.
  auto data = std::make_unique<TURDataIID>(wpUnset, false, nullptr, nullptr);
  // The source is now Addresses[1], which the client's home doesn't refer to. Q3's own walk
  // therefore passes nothing over and still finds "Первая", while the unset adds no value.
  TFullIncomingImpulse impulse(Addresses[1], std::move(data), 0, nullptr, 3, Q3);
  record = NewParamData(*Point, 3, true, &impulse);
  Lines only;
  while (NextParamValue(*Engine, *record)) only.push_back(test::RefText(record->Value.get()));
  EXPECT_EQ(Lines{"Первая"}, only);
}

// --- stored values ------------------------------------------------------------------------------

TEST_F(ValueIteratorsTest, AttributeElementsAreWalkedByShape) {
  // Fills only element 2 of the array, so elements 1 and 3 show how unfilled ones are walked.
  SetNumber(*Client, Model.marks, 7, 2);
  struct Case {
    TAttr* attr;
    Lines expected;  // element=value
  };
  // A single value is reported as element 0, while array elements count from 1. Unfilled elements
  // are still visited and give an empty text, as in "1=".
  const Case cases[] = {
      {Model.name, {"0=Анна"}},
      {Model.marks, {"1=", "2=7", "3="}},
      {Model.none, {}},  // an array of no elements
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr->Name);
    TAttrElmValsIterator elements(*Engine, *Client, c.attr->IDA);
    Lines seen;
    while (elements.Next())
      seen.push_back(std::to_string(elements.GetElement()) + "=" + ValText(elements.GetList()));
    EXPECT_EQ(c.expected, seen);
    EXPECT_FALSE(elements.Next());
    // The attribute can still be asked for after the walk has ended.
    EXPECT_EQ(c.attr, elements.GetAttr());
  }
}

TEST_F(ValueIteratorsTest, ObjectsAreFoundThroughValuesAndLists) {
  // A single reference.
  TDObjIterator single(std::make_unique<TAllAttrValsIterator>(*Engine, *Client, Model.home->IDA));
  ASSERT_TRUE(single.Next());
  EXPECT_EQ(Id(Addresses[0]), single.Current()->Addr->GetObjectID());
  EXPECT_FALSE(single.Next());
  EXPECT_EQ(1, single.Count());

  // A list with an address of object 0 in the middle.
  std::unique_ptr<TInnerListVal> list = ListOf({Id(Addresses[1]), 0, Id(Addresses[2])});
  TDObjIterator listed(std::make_unique<TValueValsIterator>(list.get()));
  std::vector<TObjId> seen;
  while (listed.Next()) seen.push_back(listed.Current()->Addr->GetObjectID());
  EXPECT_EQ((std::vector<TObjId>{Id(Addresses[1]), Id(Addresses[2])}), seen);
  // Counts the objects handed out, not the entries: three entries with one 0 make 2.
  EXPECT_EQ(2, listed.Count());
  // The same through a list of the list store (kept in address order).
  TOuterListVal outer;
  outer.Type = Model.address;
  // Inserted as third, 0, first-but-one, yet the second address is expected before the third,
  // because the store sorts its entries.
  for (TObjId id : {Id(Addresses[2]), TObjId{0}, Id(Addresses[1])})
    outer.Insert(nullptr, TAtomDataAddr::CreateID(id).get());
  TDObjIterator stored(std::make_unique<TValueValsIterator>(&outer));
  seen.clear();
  while (stored.Next()) seen.push_back(stored.Current()->Addr->GetObjectID());
  EXPECT_EQ((std::vector<TObjId>{Id(Addresses[1]), Id(Addresses[2])}), seen);

  // An object value is handed out itself.
  TValueValsIterator value(Client);
  ASSERT_TRUE(value.Next());
  // The very same pointer comes back, not a copy, and only once.
  EXPECT_EQ(Client, value.CurrentRef());
  EXPECT_FALSE(value.Next());
  // A list without entries ends at the first Next.
  std::unique_ptr<TInnerListVal> none = ListOf({});
  TValueValsIterator empty(none.get());
  EXPECT_FALSE(empty.Next());
}

}  // namespace
}  // namespace kr
