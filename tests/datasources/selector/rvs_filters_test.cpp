// The selector's filter kinds and their chain: accepting and refusing, applicability by position,
// debug texts, copies.
#include <gtest/gtest.h>

#include "datasources/selector/rvs_filters.h"
#include "rvs_fixture.h"

namespace kr::test {
namespace {

// Small object graph shared by the tests below: two clients, one VIP client, two goods and three
// orders. The links are uneven on purpose, so each filter kind meets a candidate it takes and one
// it refuses.
class RvsFiltersTest : public RvsTest {
 protected:
  // The base SetUp comes first because the lines after it already use Model. O2 gets no client
  // reference, which supplies the empty-step case. V1 shares key "A" with C1 but holds G2, so a
  // match by key and a match by held object can be told apart. BeginRead follows the last write,
  // and the tests then only read these objects.
  void SetUp() override {
    RvsTest::SetUp();
    C1 = NewObject(Model.Client);
    C2 = NewObject(Model.Client);
    V1 = NewObject(Model.Vip);
    G1 = NewObject(Model.Goods);
    G2 = NewObject(Model.Goods);
    O1 = NewObject(Model.Order);
    O2 = NewObject(Model.Order);
    O3 = NewObject(Model.Order);
    SetRef(O1, Model.OrderClient, C1);
    SetRef(O3, Model.OrderClient, C2);
    SetList(C1, Model.Shelves, {G1}, {"A"});
    SetList(C2, Model.Shelves, {G2}, {"B"});
    SetList(V1, Model.Shelves, {G2}, {"A"});
    BeginRead();
  }
  // Asks one filter directly, without adding it to the chain, so its Active flag plays no part.
  // The chain is empty and only carries CurCallPos, from which a direct filter works out where on
  // its path the candidate stands.
  bool Accepts(TRVSFilterCustom& filter, TObjId candidate, std::int32_t position = 1) {
    TRVSFilters chain;
    chain.CurCallPos = position;
    std::unique_ptr<TStructVal> value = Open(candidate);
    return filter.Accepts(*value, chain);
  }
  TObjId C1 = 0, C2 = 0, V1 = 0, G1 = 0, G2 = 0, O1 = 0, O2 = 0, O3 = 0;
};

TEST_F(RvsFiltersTest, EveryKindAcceptsAndRefuses) {
  TRVSFilterDirect toC1(PathOf({static_cast<std::uint16_t>(Model.OrderClient)}), AddrOf(C1));
  // An empty address as the value turns the test round: the candidate passes only if its reference
  // is unset. O1, linked to C1, is refused and O2 passes.
  TRVSFilterDirect unlinked(PathOf({static_cast<std::uint16_t>(Model.OrderClient)}),
                            std::make_unique<TAtomDataAddr>());
  TRVSFilterLocker locker;
  // This kind refuses candidates whose own list already has the key. ObjType limits which
  // candidates are looked at: V1 is a VIP client, still counts as a client and is refused for its
  // "A", while G1 is no client and passes.
  TRVSFilterListKeyRestriction keyA;
  keyA.ListIDA = Model.Shelves;
  keyA.KeyVal = TAtomString::CreateStr("A");
  keyA.ObjType = Model.TypeOf(Model.Client);
  // Here the list belongs to a fixed object and the candidate is looked up among its entries: C1's
  // shelves hold G1, so G1 is refused and G2 passes.
  TRVSFilterListKeyRestriction2 inC1;
  inC1.ListObj = AddrOf(C1);
  inC1.ListIDA = Model.Shelves;
  TRVSFilterRedefinedReference vipOnly;
  vipOnly.RedefinedType = Model.TypeOf(Model.Vip);
  TRVSFilterConcreteObject onlyC1;
  onlyC1.Obj = AddrOf(C1);
  onlyC1.Equal = true;
  // Equal is left at its default, which gives the "not this object" form.
  TRVSFilterConcreteObject notC1;
  notC1.Obj = AddrOf(C1);
  struct Case {
    const char* name;
    TRVSFilterCustom* filter;
    TObjId candidate;
    bool accepted;
  } cases[] = {
      {"direct: linked to the value", &toC1, O1, true},
      {"direct: linked elsewhere", &toC1, O3, false},
      {"direct: an empty step passes", &toC1, O2, true},
      {"direct empty value: already linked", &unlinked, O1, false},
      {"direct empty value: not linked", &unlinked, O2, true},
      {"locker", &locker, C1, false},
      {"key: the list holds the key", &keyA, C1, false},
      {"key: the list lacks the key", &keyA, C2, true},
      {"key: a derived type is read too", &keyA, V1, false},
      {"key: an unrelated type passes", &keyA, G1, true},
      {"list object: held", &inC1, G1, false},
      {"list object: not held", &inC1, G2, true},
      {"redefined: the type", &vipOnly, V1, true},
      {"redefined: an ancestor", &vipOnly, C1, false},
      {"concrete =: the object", &onlyC1, C1, true},
      {"concrete =: another", &onlyC1, C2, false},
      {"concrete <>: the object", &notC1, C1, false},
      {"concrete <>: another", &notC1, C2, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Accepts(*c.filter, c.candidate), c.accepted) << c.name;
}

// The filter compares its number with the element stored in the value's address, not with anything
// in the object. The same value is therefore refused, accepted and refused again as only that
// element changes.
TEST_F(RvsFiltersTest, RelationNumberIsTheAddressElement) {
  TRVSFilterRelNum second(2);
  TRVSFilters chain;
  std::unique_ptr<TStructVal> value = Open(C1);
  EXPECT_FALSE(second.Accepts(*value, chain));
  value->Addr->SetIDE(2);
  EXPECT_TRUE(second.Accepts(*value, chain));
  value->Addr->SetIDE(1);
  EXPECT_FALSE(second.Accepts(*value, chain));
}

TEST_F(RvsFiltersTest, DirectFilterFollowsFromTheChainsPosition) {
  // At position 2 the path's first step is the caller's: the candidate (a client) is what the
  // path reaches and is compared itself.
  TRVSFilterDirect toClient(PathOf({static_cast<std::uint16_t>(Model.OrderClient)}), AddrOf(C1));
  EXPECT_TRUE(Accepts(toClient, C1, 2));
  EXPECT_FALSE(Accepts(toClient, C2, 2));
}

TEST_F(RvsFiltersTest, ChainAcceptsWhenEveryActiveFilterDoes) {
  TRVSFilters chain;
  std::unique_ptr<TStructVal> c1 = Open(C1);
  std::unique_ptr<TStructVal> c2 = Open(C2);
  EXPECT_TRUE(chain.Accepts(*c1)) << "an empty chain";
  auto notC1 = std::make_unique<TRVSFilterConcreteObject>();
  notC1->Obj = AddrOf(C1);
  // The chain takes ownership here, so filters are reached through GetFilter from now on, which
  // counts from 1.
  chain.Add(std::move(notC1));
  chain.Add(std::make_unique<TRVSFilterLocker>());
  EXPECT_TRUE(chain.Accepts(*c1)) << "inactive filters never refuse";
  // Position 1 switches both filters on. C2 would pass the first filter, so its refusal can only
  // come from the locker; once that is off, C2 passes and C1 is still refused by the first.
  chain.ApplyPosition(1);
  EXPECT_FALSE(chain.Accepts(*c2)) << "the locker";
  chain.GetFilter(2)->Active = false;
  EXPECT_TRUE(chain.Accepts(*c2));
  EXPECT_FALSE(chain.Accepts(*c1));
}

TEST_F(RvsFiltersTest, ApplicabilityByPosition) {
  const auto a = static_cast<std::uint16_t>(Model.OrderClient);
  const auto b = static_cast<std::uint16_t>(Model.Shelves);
  const auto c = static_cast<std::uint16_t>(Model.Name);
  TRVSFilters chain;
  // A direct filter stays active past position 1 only while its path agrees with the steps already
  // taken here. At position 2 the step taken is a: path a/b agrees, path b does not, and the third
  // path names element 2, which the call path does not. At position 3 a/b drops out too, since the
  // second step taken is c.
  chain.SetCallPath(PathOf({a, c}));
  chain.Add(std::make_unique<TRVSFilterDirect>(PathOf({a, b}), AddrOf(C1)));
  chain.Add(std::make_unique<TRVSFilterDirect>(PathOf({b}), AddrOf(C1)));
  chain.Add(std::make_unique<TRVSFilterDirect>(PathOf({a}, {2}), AddrOf(C1)));
  chain.Add(std::make_unique<TRVSFilterLocker>());
  chain.Add(std::make_unique<TRVSFilterListKeyRestriction>());
  chain.Add(std::make_unique<TRVSFilterListKeyRestriction2>());
  chain.Add(std::make_unique<TRVSFilterRedefinedReference>());
  chain.Add(std::make_unique<TRVSFilterConcreteObject>());
  chain.Add(std::make_unique<TRVSFilterRelNum>(1));
  // Per position 0..3, the active flags of the filters in chain order.
  const char* expected[] = {
      "000100011",
      "111111111",
      "100100011",
      "000100011",
  };
  // One chain is reused for all positions, so ApplyPosition must set flags both ways: on from 0 to
  // 1, off again from 1 to 2.
  for (int position = 0; position <= 3; ++position) {
    chain.ApplyPosition(position);
    std::string flags;
    for (std::int32_t i = 1; i <= chain.GetCount(); ++i)
      flags += chain.GetFilter(i)->Active ? '1' : '0';
    EXPECT_EQ(flags, expected[position]) << "position " << position;
    EXPECT_EQ(chain.CurCallPos, position);
  }
}

TEST_F(RvsFiltersTest, DebugTexts) {
  // Element 0 is left out of the path text and others follow a dot, hence 5/7.2.
  TRVSFilterDirect direct(PathOf({5, 7}, {0, 2}), AddrOf(15));
  TRVSFilterLocker locker;
  TRVSFilterListKeyRestriction key;
  key.ListIDA = 9;
  key.ListElem = 1;
  key.KeyVal = TAtomString::CreateStr("A");
  // Unset fields still appear in the text, as 0 or nil.
  TRVSFilterListKeyRestriction typedKey;
  typedKey.ObjType = Model.TypeOf(Model.Client);
  TRVSFilterListKeyRestriction2 key2;
  key2.ListObj = AddrOf(15);
  key2.ListIDA = 9;
  TRVSFilterRedefinedReference redefined;
  redefined.RedefinedType = Model.TypeOf(Model.Vip);
  TRVSFilterConcreteObject equal;
  equal.Obj = AddrOf(15);
  equal.Equal = true;
  TRVSFilterConcreteObject other;
  other.Obj = AddrOf(15);
  TRVSFilterRelNum relNum(3);
  const std::string client = "Клиент(" + std::to_string(Model.Client) + ")";
  const std::string vip = "ВИП-клиент(" + std::to_string(Model.Vip) + ")";
  struct Case {
    TRVSFilterCustom* filter;
    std::string text;
  } cases[] = {
      {&direct, "TRVSFilterDirect: Path=5/7.2, Value=" + AddrOf(15)->GetText()},
      {&locker, "TRVSFilterLocker: false"},
      {&key, "TRVSFilterListKeyRestriction: ListIDA=9, ListElem=1, KeyVal=A, DObjType=nil"},
      {&typedKey, "TRVSFilterListKeyRestriction: ListIDA=0, ListElem=0, KeyVal=nil, DObjType=" +
                      client},
      {&key2, "TRVSFilterListKeyRestriction2: ListObj=" + AddrOf(15)->GetText() +
                  ", ListIDA=9, ListElem=0"},
      {&redefined, "TRVSFilterRedefinedReference: RedefinedType=" + vip},
      {&equal, "TRVSFilterConcreteObject: Obj = " + AddrOf(15)->GetText() + " "},
      {&other, "TRVSFilterConcreteObject: Obj <> " + AddrOf(15)->GetText() + " "},
      {&relNum, "TRVSFilterRelNum: разрешена реляция=3 "},
  };
  for (const Case& c : cases) {
    c.filter->Active = true;
    EXPECT_EQ(c.filter->GetDebugText(), c.text);
    c.filter->Active = false;
    std::string off = c.text;
    // The first colon ends the class name, so the mark lands right after it even if the rest holds
    // more colons: "TRVSFilterLocker (off): false".
    off.insert(off.find(':'), " (off)");
    EXPECT_EQ(c.filter->GetDebugText(), off);
  }
}

TEST_F(RvsFiltersTest, ClonesAreIndependentCopies) {
  TRVSFilters chain;
  chain.SetCallPath(PathOf({4}));
  auto direct = std::make_unique<TRVSFilterDirect>(PathOf({5}), AddrOf(C1));
  // Kept because the path is changed later through the derived type; it stays valid while the
  // chain owns the filter.
  TRVSFilterDirect* original = direct.get();
  chain.Add(std::move(direct));
  auto key = std::make_unique<TRVSFilterListKeyRestriction>();
  key->ListIDA = 9;
  key->KeyVal = TAtomString::CreateStr("A");
  key->ObjType = Model.TypeOf(Model.Client);
  chain.Add(std::move(key));
  chain.Add(std::make_unique<TRVSFilterRelNum>(2));
  // Applied before cloning so that the copy has a position and active flags to carry over. A lost
  // flag would show as " (off)" in the DebugLines comparison.
  chain.ApplyPosition(1);

  std::unique_ptr<TRVSFilters> copy = TRVSFilters::Clone(&chain);
  ASSERT_EQ(copy->GetCount(), 3);
  EXPECT_EQ(copy->CurCallPos, 1);
  EXPECT_EQ(copy->CallPath->PathText(), "4");
  EXPECT_EQ(copy->DebugLines(), chain.DebugLines());
  // Compares class descriptors by address, showing that the copy keeps the derived class.
  EXPECT_EQ(&copy->GetFilter(1)->ClassType(), &TRVSFilterDirect::ClassInfo());
  // Changing the originals, 5 to 6 and 4 to 8, would show through in the copy if either path were
  // shared.
  original->Path->SetAttr(1, 6);
  chain.CallPath->SetAttr(1, 8);
  // The comma after 5 makes sure the path ends there.
  EXPECT_EQ(copy->GetFilter(1)->GetDebugText().find("Path=5,") != std::string::npos, true);
  EXPECT_EQ(copy->CallPath->PathText(), "4");
  EXPECT_EQ(TRVSFilters::Clone(nullptr), nullptr);
  EXPECT_EQ(TRVSFilterCustom::Clone(nullptr), nullptr);
  EXPECT_FALSE(TRVSFilters::HasFilters(nullptr));
  EXPECT_TRUE(TRVSFilters::HasFilters(copy.get()));
  // An emptied chain counts as having no filters, just like a null one.
  copy->Clear();
  EXPECT_FALSE(TRVSFilters::HasFilters(copy.get()));
}

}  // namespace
}  // namespace kr::test
