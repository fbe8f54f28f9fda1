// The reference-value selector: first positioning, stepping down and up, whether a reference can
// be chosen, the filters it builds and its state dump.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "data/engine/data_engine.h"
#include "datasources/selector/ref_val_selector.h"
#include "functionals/outputs/out_equal.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/decl_socket.h"
#include "rvs_fixture.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

class RefValSelectorTest : public RvsTest {
 protected:
  void SetUp() override {
    RvsTest::SetUp();
    C1 = NewObject(Model.Client);
    G1 = NewObject(Model.Goods);
    G2 = NewObject(Model.Goods);
    G3 = NewObject(Model.Goods);
    Loose = NewObject(Model.Goods);
    O1 = NewObject(Model.Order);
    Empty = NewObject(Model.Order);
    SetRef(G1, Model.Supplier, C1);
    SetRef(G2, Model.Supplier, C1);
    SetRef(G3, Model.Supplier, C1);
    // A hierarchy G1 > G2 > G3.
    SetRef(G2, Model.GoodsParent, G1);
    SetRef(G3, Model.GoodsParent, G2);
    SetList(G1, Model.GoodsChildren, {G2});
    SetList(G2, Model.GoodsChildren, {G3});
    SetRef(O1, Model.OrderGoods, G1);
  }
  // A selector on the order's goods reference, called from the supplier level.
  std::unique_ptr<TRefValSelector> GoodsSelector(TObjId order, std::uint8_t direction,
                                                 bool withCallPath = true) {
    std::vector<std::uint16_t> call;
    if (withCallPath) call.push_back(static_cast<std::uint16_t>(Model.Supplier));
    return std::make_unique<TRefValSelector>(
        AddrOf(order), direction, PathOf(call),
        PathOf({static_cast<std::uint16_t>(Model.OrderGoods)}));
  }
  std::int32_t SuperList(std::int32_t idt) {
    return Model.mc->OppositeIDA(Model.TypeOf(idt), IDA_SUPEROBJECT);
  }
  static std::string PathText(const TAtomPath* path) { return path ? path->PathText() : "nil"; }
  static TObjId Id(const TAtomDataAddr* addr) { return addr ? addr->GetObjectID() : 0; }

  TObjId C1 = 0, G1 = 0, G2 = 0, G3 = 0, Loose = 0, O1 = 0, Empty = 0;
};

TEST_F(RefValSelectorTest, FirstPositioning) {
  const std::string goodsLevel = std::to_string(SuperList(Model.Goods));
  const std::string clientLevel = std::to_string(SuperList(Model.Client));
  const std::string ofSupplier = std::to_string(Model.SupplierGoods);
  SetRef(Empty, Model.OrderGoods, Loose);
  struct Case {
    const char* name;
    TObjId order;
    std::uint8_t direction;
    bool callPath;
    bool result;
    std::int32_t pos;
    TObjId cur;
    std::string list;
    TObjId presel;
  } cases[] = {
      {"followed into the supplier's list", O1, 1, true, true, 1, C1, ofSupplier, G1},
      {"not followed: the call path's level list", O1, 0, true, true, 2, kSuperObjectId,
       clientLevel, G1},
      {"followed without a call path", O1, 1, false, false, 1, kSuperObjectId, goodsLevel, G1},
      {"not followed without a call path", O1, 0, false, true, 1, kSuperObjectId, goodsLevel, G1},
      {"a value without an owner", Empty, 1, true, true, 1, kSuperObjectId, goodsLevel, Loose},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(c.order, c.direction, c.callPath);
    EXPECT_EQ(selector->Exec_Begin(), c.result) << c.name;
    EXPECT_EQ(selector->CurPos(), c.pos) << c.name;
    EXPECT_EQ(Id(selector->CurObjAddr()), c.cur) << c.name;
    EXPECT_EQ(PathText(selector->ListPath()), c.list) << c.name;
    EXPECT_EQ(Id(selector->PreselObjAddr()), c.presel) << c.name;
  }
}

TEST_F(RefValSelectorTest, AnEmptyReferenceStartsOnTheLevelList) {
  for (const bool callPath : {false, true}) {
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(Empty, 1, callPath);
    EXPECT_TRUE(selector->Exec_Begin());
    EXPECT_EQ(selector->CurPos(), callPath ? 2 : 1);
    EXPECT_EQ(Id(selector->CurObjAddr()), kSuperObjectId);
    EXPECT_EQ(PathText(selector->ListPath()),
              std::to_string(SuperList(callPath ? Model.Client : Model.Goods)));
    EXPECT_EQ(selector->PreselObjAddr(), nullptr);
  }
}

TEST_F(RefValSelectorTest, OneToOneValueIsNotFollowed) {
  const TObjId passport = NewObject(Model.Passport);
  SetRef(passport, Model.PassportClient, C1);
  TRefValSelector selector(AddrOf(passport), 1, PathOf({}),
                           PathOf({static_cast<std::uint16_t>(Model.PassportClient)}));
  EXPECT_TRUE(selector.Exec_Begin());
  EXPECT_EQ(PathText(selector.ListPath()), std::to_string(SuperList(Model.Client)));
  EXPECT_EQ(Id(selector.PreselObjAddr()), C1);
}

TEST_F(RefValSelectorTest, StepsDownAndUp) {
  std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0);
  ASSERT_TRUE(selector->Exec_Begin());
  ASSERT_EQ(selector->CurPos(), 2);
  // Down into the supplier: its goods.
  EXPECT_TRUE(selector->Select_Avail(*AddrOf(C1), 2));
  EXPECT_EQ(selector->CurPos(), 2) << "the test changes nothing";
  ASSERT_TRUE(selector->Select_Exec(*AddrOf(C1), 2));
  EXPECT_EQ(selector->CurPos(), 1);
  EXPECT_EQ(Id(selector->CurObjAddr()), C1);
  EXPECT_EQ(PathText(selector->ListPath()), std::to_string(Model.SupplierGoods));
  ASSERT_NE(selector->Filters(), nullptr);
  EXPECT_EQ(selector->Filters()->CurCallPos, 1);
  // Below the reference's own level there is nothing to step into; the state stays.
  EXPECT_FALSE(selector->Select_Avail(*AddrOf(G1), 1));
  EXPECT_FALSE(selector->Select_Exec(*AddrOf(G1), 1));
  EXPECT_EQ(selector->CurPos(), 1);
  EXPECT_EQ(Id(selector->CurObjAddr()), C1);
  // Up from a good: the level list of suppliers, the supplier preselected when the super object
  // holds it.
  ASSERT_TRUE(selector->Up_Exec(*AddrOf(G1), 1));
  EXPECT_EQ(selector->CurPos(), 2);
  EXPECT_EQ(Id(selector->CurObjAddr()), kSuperObjectId);
  EXPECT_EQ(PathText(selector->ListPath()), std::to_string(SuperList(Model.Client)));
  EXPECT_EQ(selector->Filters()->CurCallPos, 2);
  // Past the call path's last step.
  EXPECT_FALSE(selector->Up_Avail(*AddrOf(C1), 2));
  EXPECT_FALSE(selector->Up_Exec(*AddrOf(C1), 2));
  EXPECT_EQ(selector->CurPos(), 2);
}

TEST_F(RefValSelectorTest, HierarchyNavigation) {
  std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0);
  ASSERT_TRUE(selector->Exec_Begin());
  ASSERT_TRUE(selector->Select_Exec(*AddrOf(C1), 2));
  // Off: a hierarchical good is like any other.
  EXPECT_FALSE(selector->Select_Avail(*AddrOf(G1), 1));
  selector->ObjHierAvail = true;
  // A good without children cannot be stepped into.
  EXPECT_FALSE(selector->Select_Avail(*AddrOf(G3), 1));
  ASSERT_TRUE(selector->Select_Exec(*AddrOf(G1), 1));
  EXPECT_EQ(selector->CurPos(), 1);
  EXPECT_EQ(Id(selector->CurObjAddr()), G1);
  EXPECT_EQ(PathText(selector->ListPath()), std::to_string(Model.GoodsChildren));
  // Up from G3 (parent G2, not at the top): the children of G1, G2 preselected.
  ASSERT_TRUE(selector->Up_Exec(*AddrOf(G3), 1));
  EXPECT_EQ(selector->CurPos(), 1);
  EXPECT_EQ(Id(selector->CurObjAddr()), G1);
  EXPECT_EQ(PathText(selector->ListPath()), std::to_string(Model.GoodsChildren));
  EXPECT_EQ(Id(selector->PreselObjAddr()), G2);
  // Off again: up from G3 leaves the goods' level.
  selector->ObjHierAvail = false;
  ASSERT_TRUE(selector->Up_Exec(*AddrOf(G3), 1));
  EXPECT_EQ(selector->CurPos(), 2);
}

TEST_F(RefValSelectorTest, ListReference) {
  TRefValSelector selector(AddrOf(C1), 1, PathOf({static_cast<std::uint16_t>(Model.Supplier)}),
                           PathOf({static_cast<std::uint16_t>(Model.SupplierGoods)}));
  EXPECT_TRUE(selector.IsListRef());
  ASSERT_TRUE(selector.Exec_Begin());
  EXPECT_EQ(selector.CurPos(), 1);
  EXPECT_EQ(Id(selector.CurObjAddr()), C1);
  EXPECT_EQ(PathText(selector.ListPath()), std::to_string(Model.SupplierGoods));
  for (std::int32_t position = 0; position <= 3; ++position)
    EXPECT_FALSE(selector.Up_Avail(*AddrOf(G1), position)) << position;
  EXPECT_FALSE(selector.Select_Avail(*AddrOf(G1), 1));
  // A list reference builds no filters.
  selector.ExtraFilters().Add(std::make_unique<TRVSFilterLocker>());
  selector.BuildFilters();
  EXPECT_EQ(selector.Filters()->GetCount(), 0);
  EXPECT_EQ(selector.ExtraFilters().GetCount(), 1);
  EXPECT_FALSE(GoodsSelector(O1, 0)->IsListRef());
}

TEST_F(RefValSelectorTest, CanSelect) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> path;
    TObjId prime;
    bool expected;
  } cases[] = {
      {"a plain reference", {static_cast<std::uint16_t>(Model.OrderGoods)}, O1, true},
      {"computed by a direct functional", {static_cast<std::uint16_t>(Model.AutoClient)}, O1,
       false},
      {"a relation end kept by its relation", {static_cast<std::uint16_t>(Model.OrderClient)}, O1,
       true},
      {"reached through a set reference",
       {static_cast<std::uint16_t>(Model.OrderGoods), static_cast<std::uint16_t>(Model.Supplier)},
       O1, true},
      {"reached through an empty reference",
       {static_cast<std::uint16_t>(Model.OrderGoods), static_cast<std::uint16_t>(Model.Supplier)},
       Empty, false},
  };
  for (const Case& c : cases) {
    TRefValSelector selector(AddrOf(c.prime), 0, PathOf({}), PathOf(c.path));
    EXPECT_EQ(selector.CanSelect(), c.expected) << c.name;
  }
}

TEST_F(RefValSelectorTest, BuildFiltersInOrder) {
  // A one-to-one reference that is also computed, narrowed and fixed: direct, locker, redefined,
  // the fixed object, then the caller's extra filters, which leave the extra chain.
  TType* passportType = Model.TypeOf(Model.Passport);
  TAttr* ref = passportType->Attrs->AttrByIDA(Model.PassportClient);
  ref->VTL_LEGAL.Add(Model.TypeOf(Model.Vip));
  // The end's own incoming socket rewired to read another attribute of the passport: the model
  // now computes the reference.
  TSocket* incoming = nullptr;
  for (TSocket* socket = nullptr; ref->NextSocket(socket, 0);)
    if (socket->IsMain() && socket->IsIn()) incoming = socket;
  ASSERT_NE(incoming, nullptr);
  TAttr* keptSource = incoming->GetA;
  incoming->GetA = passportType->Attrs->AttrByIDA(IDA_SUPEROBJECT);
  const TObjId passport = NewObject(Model.Passport);
  const TObjId client = NewObject(Model.Client);
  FixTo(Model.Passport, Model.PassportClient, client);
  TRefValSelector selector(AddrOf(passport), 0, PathOf({}),
                           PathOf({static_cast<std::uint16_t>(Model.PassportClient)}));
  selector.ExtraFilters().Add(std::make_unique<TRVSFilterRelNum>(2));
  ASSERT_TRUE(selector.Exec_Begin());
  EXPECT_EQ(selector.ExtraFilters().GetCount(), 0) << "the first positioning empties them";
  selector.ExtraFilters().Add(std::make_unique<TRVSFilterRelNum>(2));
  selector.BuildFilters();
  selector.ApplyPosition();
  const std::string vip = "ВИП-клиент(" + std::to_string(Model.Vip) + ")";
  EXPECT_EQ(selector.Filters()->DebugLines(),
            (std::vector<std::string>{
                "TRVSFilterDirect: Path=" + std::to_string(Model.ClientPassport) +
                    ", Value=" + TAtomDataAddr().GetText(),
                "TRVSFilterLocker: false",
                "TRVSFilterRedefinedReference: RedefinedType=" + vip,
                "TRVSFilterConcreteObject: Obj = " + AddrOf(client)->GetText() + " ",
                "TRVSFilterRelNum: разрешена реляция=2 ",
            }));
  EXPECT_EQ(selector.ExtraFilters().GetCount(), 0);
  // Rebuilding does not bring the extra filters back.
  selector.BuildFilters();
  EXPECT_EQ(selector.Filters()->GetCount(), 4);
  incoming->GetA = keptSource;
  ref->VTL_LEGAL.Clear();
}

TEST_F(RefValSelectorTest, NarrowedReferenceAdmitsTheNarrowedType) {
  const TObjId vip = NewObject(Model.Vip);
  TRefValSelector selector(AddrOf(O1), 0, PathOf({}),
                           PathOf({static_cast<std::uint16_t>(Model.VipRef)}));
  ASSERT_TRUE(selector.Exec_Begin());
  selector.BuildFilters();
  selector.ApplyPosition();
  BeginRead();
  EXPECT_TRUE(selector.Filters()->Accepts(*Open(vip)));
  EXPECT_FALSE(selector.Filters()->Accepts(*Open(C1)));
}

TEST_F(RefValSelectorTest, DumpAfterAFailingStep) {
  TRefValSelector selector(AddrOf(O1), 3, PathOf({7}, {2}),
                           PathOf({static_cast<std::uint16_t>(Model.OrderGoods)}));
  // An address of no object: the step fails, the test of it gives false.
  std::unique_ptr<TAtomDataAddr> missing = AddrOf(999999);
  EXPECT_FALSE(selector.Select_Avail(*missing, 1));
  EXPECT_THROW(selector.Up_Exec(*missing, 1), std::exception);
  EXPECT_EQ(selector.DumpLines("Up_Exec ACurOA=" + missing->GetText() + " ACurPos=1"),
            (std::vector<std::string>{
                "================ TRefValSelector ======================= ",
                "Up_Exec ACurOA=" + missing->GetText() + " ACurPos=1",
                "PrimeObjAddr: " + AddrOf(O1)->GetText(),
                "PrimeRefPath: " + std::to_string(Model.OrderGoods),
                "CallPath: 7.2",
                "Direction: 3",
                "ObjHierAvail: 0",
            }));
  EXPECT_EQ(selector.DumpLines("").size(), 6u) << "an empty heading is left out";
}

// Up from a good whose parent is at the top of the hierarchy: the parent's own level, owned
// through the call path's step of that level; a position outside the call path's levels is
// refused before the hierarchy is looked at.
TEST_F(RefValSelectorTest, UpToTheTopOfTheHierarchy) {
  const std::string ofSupplier = std::to_string(Model.SupplierGoods);
  const std::string goodsLevel = std::to_string(SuperList(Model.Goods));
  struct Case {
    const char* name;
    bool callPath;
    std::int32_t position;
    bool possible;
    TObjId cur;
    std::string list;
  } cases[] = {
      {"the supplier's goods", true, 1, true, C1, ofSupplier},
      {"no call path: the level list", false, 1, true, kSuperObjectId, goodsLevel},
      {"position 0", true, 0, false, 0, ""},
      {"beyond the call path's levels", true, 3, false, 0, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0, c.callPath);
    ASSERT_TRUE(selector->Exec_Begin()) << c.name;
    selector->ObjHierAvail = true;
    const std::int32_t before = selector->CurPos();
    EXPECT_EQ(selector->Up_Exec(*AddrOf(G2), c.position), c.possible) << c.name;
    if (!c.possible) {
      EXPECT_EQ(selector->CurPos(), before) << c.name;
      continue;
    }
    EXPECT_EQ(selector->CurPos(), c.position) << c.name;
    EXPECT_EQ(Id(selector->CurObjAddr()), c.cur) << c.name;
    EXPECT_EQ(PathText(selector->ListPath()), c.list) << c.name;
    EXPECT_EQ(Id(selector->PreselObjAddr()), G1) << c.name;
  }
}

TEST_F(RefValSelectorTest, ReferenceFixedToAnObject) {
  std::unique_ptr<TAtomValue> five = TAtomFloat::CreateNum(5);
  const TObjId c2 = NewObject(Model.Client);
  const TObjId held = NewObject(Model.Order);
  SetRef(held, Model.FixedClient, C1);
  FixTo(Model.Order, Model.FixedClient, C1);
  struct Case {
    const char* name;
    TObjId order;
    TObjId fixedTo;
    bool canSelect;
  } cases[] = {
      {"empty, fixed to an object", Empty, C1, true},
      {"already holding a value", held, C1, false},
      {"fixed to an object that does not exist", Empty, 999999, false},
      {"a fixed value that names no object", Empty, 0, false},
  };
  for (const Case& c : cases) {
    Functionals.Fixed.back().second = c.fixedTo;
    TRefValSelector selector(AddrOf(c.order), 0, PathOf({}),
                             PathOf({static_cast<std::uint16_t>(Model.FixedClient)}));
    EXPECT_EQ(selector.CanSelect(), c.canSelect) << c.name;
  }
  // Only the fixed object is offered.
  Functionals.Fixed.back().second = C1;
  TRefValSelector selector(AddrOf(Empty), 0, PathOf({}),
                           PathOf({static_cast<std::uint16_t>(Model.FixedClient)}));
  ASSERT_TRUE(selector.Exec_Begin());
  selector.BuildFilters();
  selector.ApplyPosition();
  EXPECT_EQ(selector.Filters()->DebugLines(),
            (std::vector<std::string>{"TRVSFilterConcreteObject: Obj = " + AddrOf(C1)->GetText() +
                                      " "}));
  {
    TReadBlock read(*Blocks);
    EXPECT_TRUE(selector.Filters()->Accepts(*Open(C1)));
    EXPECT_FALSE(selector.Filters()->Accepts(*Open(c2)));
  }
  Functionals.Fixed.back().second = 0;
  EXPECT_THROW_MSG(selector.BuildFilters(), plat::Exception, "FixedIDO = ni");
}

TEST_F(RefValSelectorTest, CanSelectFollowsTheSocketsOfTheReference) {
  const TObjId passport = NewObject(Model.Passport);
  auto canSelect = [&](TObjId prime, std::int32_t ida) {
    TRefValSelector selector(AddrOf(prime), 0, PathOf({}),
                             PathOf({static_cast<std::uint16_t>(ida)}));
    return selector.CanSelect();
  };
  auto incomingOf = [](TAttr* attr) {
    TSocket* found = nullptr;
    for (TSocket* socket = nullptr; attr->NextSocket(socket, 0);)
      if (socket->IsMain() && socket->IsIn() && socket->GetA) found = socket;
    return found;
  };
  ASSERT_TRUE(canSelect(passport, Model.PassportClient));
  // The other end, in the linked class, is computed from elsewhere: so is this end.
  TType* client = Model.TypeOf(Model.Client);
  TSocket* far = incomingOf(client->Attrs->AttrByIDA(Model.ClientPassport));
  ASSERT_NE(far, nullptr);
  TAttr* farSource = far->GetA;
  far->GetA = client->Attrs->AttrByIDA(IDA_SUPEROBJECT);
  EXPECT_FALSE(canSelect(passport, Model.PassportClient)) << "the other end is computed";
  far->GetA = farSource;
  EXPECT_TRUE(canSelect(passport, Model.PassportClient));
  // An incoming socket that admits only goods links the passport to a client.
  TSocket* own = incomingOf(Model.TypeOf(Model.Passport)->Attrs->AttrByIDA(Model.PassportClient));
  ASSERT_NE(own, nullptr);
  TType* admitted = own->ValueType;
  own->ValueType = Model.TypeOf(Model.Goods);
  EXPECT_FALSE(canSelect(passport, Model.PassportClient)) << "a type the socket does not admit";
  own->ValueType = Model.TypeOf(Model.Client);
  EXPECT_TRUE(canSelect(passport, Model.PassportClient)) << "the type the socket admits";
  own->ValueType = admitted;
}

// Over a client's orders: sortings keyed by the order's sum, one with a unique key, one
// without, and one with a unique key declared for VIP clients only.
TEST_F(RefValSelectorTest, UniqueSortingKeysRestrictTheCandidates) {
  auto sortingOf = [&](std::int32_t idt, bool unique) {
    auto sorting =
        TSorting::CreateNew(Model.mc.get(), std::make_unique<TAttrAddr>(idt, Model.Orders));
    sorting->KeyRoute = std::make_unique<TMetaRoute>(Model.Total, 0, 0, 0);
    sorting->KeyUnique = unique;
    sorting->Save();
    return sorting->SortingAddr->ResolveAttr(Model.Decl())->IDA;
  };
  Model.mc->BeginAlteration();
  const std::int32_t unique = sortingOf(Model.Client, true);
  sortingOf(Model.Client, false);
  const std::int32_t vipUnique = sortingOf(Model.Vip, true);
  Model.mc->EndAlteration(true);
  std::unique_ptr<TAtomValue> five = TAtomFloat::CreateNum(5);
  const TObjId c2 = NewObject(Model.Client);
  const TObjId other = NewObject(Model.Order);
  for (const TObjId order : {O1, other}) {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QSetCurrentObject(order));
    ASSERT_TRUE(QSetFloatValue(Model.Total, 0, 5));
    block.End(true);
  }
  // C1 already has an order of that sum (its sorting filled here: the test's functionals do not
  // keep sortings).
  SetRef(other, Model.OrderClient, C1);
  {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QSetCurrentObject(C1));
    ASSERT_TRUE(QListInsertByPath(five.get(), *AddrOf(other),
                                  {static_cast<std::uint16_t>(unique)}, {0}));
    block.End(true);
  }
  TRefValSelector selector(AddrOf(O1), 0, PathOf({}),
                           PathOf({static_cast<std::uint16_t>(Model.OrderClient)}));
  ASSERT_TRUE(selector.Exec_Begin());
  selector.BuildFilters();
  selector.ApplyPosition();
  const std::string client = "Клиент(" + std::to_string(Model.Client) + ")";
  const std::string vip = "ВИП-клиент(" + std::to_string(Model.Vip) + ")";
  EXPECT_EQ(selector.Filters()->DebugLines(),
            (std::vector<std::string>{
                "TRVSFilterListKeyRestriction: ListIDA=" + std::to_string(unique) +
                    ", ListElem=0, KeyVal=" + five->GetText() + ", DObjType=" + client,
                "TRVSFilterListKeyRestriction: ListIDA=" + std::to_string(vipUnique) +
                    ", ListElem=0, KeyVal=" + five->GetText() + ", DObjType=" + vip,
            }));
  {
    TReadBlock read(*Blocks);
    EXPECT_FALSE(selector.Filters()->Accepts(*Open(C1)));
    EXPECT_TRUE(selector.Filters()->Accepts(*Open(c2)));
  }
  // They apply at the reference's own level only.
  selector.Filters()->ApplyPosition(2);
  EXPECT_FALSE(selector.Filters()->GetFilter(1)->Active);
}

// The chosen goods also go into the supplier list of the order's client (an outgoing
// equal-context socket); a sorting of that list with a unique key refuses goods it holds.
TEST_F(RefValSelectorTest, UniqueSortingOfAFilledListRestrictsTheCandidates) {
  Model.mc->BeginAlteration();
  auto sorting = TSorting::CreateNew(Model.mc.get(),
                                     std::make_unique<TAttrAddr>(Model.Client, Model.SupplierGoods));
  sorting->KeyRoute = std::make_unique<TMetaRoute>(Model.GoodsName, 0, 0, 0);
  sorting->KeyUnique = true;
  sorting->Save();
  const std::int32_t unique = sorting->SortingAddr->ResolveAttr(Model.Decl())->IDA;
  Model.mc->EndAlteration(true);
  SetRef(O1, Model.OrderClient, C1);
  {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QSetCurrentObject(C1));
    ASSERT_TRUE(QListInsertByPath(TAtomString::CreateStr("A").get(), *AddrOf(G1),
                                  {static_cast<std::uint16_t>(unique)}, {0}));
    block.End(true);
  }
  TType* order = Model.TypeOf(Model.Order);
  auto* fill = new TSocket;
  fill->Kind = skMain;
  fill->Vector = svOut;
  fill->SetA = Model.TypeOf(Model.Client)->Attrs->AttrByIDA(Model.SupplierGoods);
  fill->SetCtxA = order->Attrs->AttrByIDA(Model.OrderClient);
  order->Attrs->AttrByIDA(Model.OrderGoods)->Sockets->AddSlot(srsBase, fill);
  auto linesFor = [&](TObjId prime) {
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(prime, 0, false);
    EXPECT_TRUE(selector->Exec_Begin());
    selector->BuildFilters();
    selector->ApplyPosition();
    return selector->Filters()->DebugLines();
  };
  EXPECT_TRUE(linesFor(O1).empty()) << "a plain equality fills no keyed list";
  fill->SetOutFunc(new TOutFunc_AtomEqualContext);
  EXPECT_EQ(linesFor(O1), (std::vector<std::string>{
                              "TRVSFilterListKeyRestriction2: ListObj=" + AddrOf(C1)->GetText() +
                              ", ListIDA=" + std::to_string(unique) + ", ListElem=0"}));
  EXPECT_TRUE(linesFor(Empty).empty()) << "no client: no list";
  std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0, false);
  ASSERT_TRUE(selector->Exec_Begin());
  selector->BuildFilters();
  selector->ApplyPosition();
  TReadBlock read(*Blocks);
  EXPECT_FALSE(selector->Filters()->Accepts(*Open(G1)));
  EXPECT_TRUE(selector->Filters()->Accepts(*Open(G2)));
}

// The order's shipment is a transfer relation of two elements: choosing one element excludes
// the object held at the other; without an element nothing is excluded.
TEST_F(RefValSelectorTest, TransferReferenceExcludesTheOtherElement) {
  const TObjId s1 = NewObject(Model.Shipment);
  const TObjId s2 = NewObject(Model.Shipment);
  SetRef(O1, Model.OrderShipment, s1, 1);
  struct Case {
    const char* name;
    std::uint32_t element;
    std::vector<std::string> filters;
    bool s1Accepted;
  } cases[] = {
      {"element 2: the object at element 1 is excluded", 2,
       {"TRVSFilterConcreteObject: Obj <> " + AddrOf(s1)->GetText() + " "}, false},
      {"element 1: element 2 is empty", 1, {}, true},
      {"no element", 0, {}, true},
  };
  for (const Case& c : cases) {
    TRefValSelector selector(
        AddrOf(O1), 0, PathOf({}),
        PathOf({static_cast<std::uint16_t>(Model.OrderShipment)}, {c.element}));
    selector.BuildFilters();
    selector.ApplyPosition();
    EXPECT_EQ(selector.Filters()->DebugLines(), c.filters) << c.name;
    TReadBlock read(*Blocks);
    EXPECT_EQ(selector.Filters()->Accepts(*Open(s1)), c.s1Accepted) << c.name;
    EXPECT_TRUE(selector.Filters()->Accepts(*Open(s2))) << c.name;
  }
}

// The goods reference's direct functional names, through its scenario rules, the shelves of the
// order's client as the list to start from; an element of the list brings a relation number.
TEST_F(RefValSelectorTest, ScenarioRulesPositionOnTheirList) {
  SetRef(O1, Model.OrderClient, C1);
  SetRef(Empty, Model.OrderGoods, G2);
  SetList(C1, Model.Shelves, {G1}, {"A"});
  TType* order = Model.TypeOf(Model.Order);
  TAttr* goods = order->Attrs->AttrByIDA(Model.OrderGoods);
  goods->SetCalcFunc(new TInFunc_Direct);
  auto* rules = new TSocket;
  rules->Kind = skMain;
  rules->Vector = svIn;
  rules->FuncKind = fkCalc;
  rules->ParamNo = 4;
  rules->GetA = Model.TypeOf(Model.Client)->Attrs->AttrByIDA(Model.Shelves);
  rules->GetCtxA = order->Attrs->AttrByIDA(Model.OrderClient);
  goods->Sockets->AddSlot(srsBase, rules);
  TSocket secondElement;
  secondElement.Element = 2;
  struct Case {
    const char* name;
    TObjId order;
    TSocket* sourceEnd;
    bool result;
    std::int32_t pos;
    TObjId cur;
    std::string list;
    TObjId presel;
    std::vector<std::string> extra;
  } cases[] = {
      {"the client's shelves", O1, nullptr, false, 1, C1, std::to_string(Model.Shelves), G1, {}},
      {"an element of the list", O1, &secondElement, false, 1, C1,
       std::to_string(Model.Shelves) + ".2", G1, {"TRVSFilterRelNum (off): разрешена реляция=2 "}},
      {"no client: the usual start", Empty, nullptr, true, 2, kSuperObjectId,
       std::to_string(SuperList(Model.Client)), G2, {}},
  };
  for (const Case& c : cases) {
    rules->GetS = c.sourceEnd;
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(c.order, 0);
    selector->ExtraFilters().Add(std::make_unique<TRVSFilterLocker>());
    EXPECT_EQ(selector->Exec_Begin(), c.result) << c.name;
    EXPECT_EQ(selector->CurPos(), c.pos) << c.name;
    EXPECT_EQ(Id(selector->CurObjAddr()), c.cur) << c.name;
    EXPECT_EQ(PathText(selector->ListPath()), c.list) << c.name;
    EXPECT_EQ(Id(selector->PreselObjAddr()), c.presel) << c.name;
    EXPECT_EQ(selector->ExtraFilters().DebugLines(), c.extra) << c.name;
    EXPECT_TRUE(selector->CanSelect()) << c.name << ": the rules restrict, they do not compute";
  }
  rules->GetS = &secondElement;
  std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0);
  ASSERT_FALSE(selector->Exec_Begin());
  selector->BuildFilters();
  selector->ApplyPosition();
  ASSERT_EQ(selector->Filters()->GetCount(), 1);
  {
    TReadBlock read(*Blocks);
    std::unique_ptr<TStructVal> g1 = Open(G1);
    g1->Addr->SetIDE(2);
    EXPECT_TRUE(selector->Filters()->Accepts(*g1));
    g1->Addr->SetIDE(1);
    EXPECT_FALSE(selector->Filters()->Accepts(*g1));
  }
  rules->GetS = nullptr;
}

// The order's client is read from the chosen goods' supplier (a transfer-get socket of the goods
// reference into the client end). When the model decides the order's client otherwise, only
// goods of that supplier are consistent.
TEST_F(RefValSelectorTest, TransferSocketsNarrowToTheDecidedValue) {
  const TObjId c2 = NewObject(Model.Client);
  const TObjId foreign = NewObject(Model.Goods);
  SetRef(foreign, Model.Supplier, c2);
  TType* order = Model.TypeOf(Model.Order);
  TAttr* goods = order->Attrs->AttrByIDA(Model.OrderGoods);
  auto* transfer = new TSocket;
  transfer->Kind = skTrpGet;
  transfer->Vector = svOut;
  transfer->GetA = Model.TypeOf(Model.Goods)->Attrs->AttrByIDA(Model.Supplier);
  transfer->SetA = order->Attrs->AttrByIDA(Model.OrderClient);
  goods->Sockets->AddSlot(srsBase, transfer);
  auto filterLines = [&] {
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0, false);
    EXPECT_TRUE(selector->Exec_Begin());
    selector->BuildFilters();
    selector->ApplyPosition();
    return selector->Filters()->DebugLines();
  };
  EXPECT_TRUE(filterLines().empty()) << "the client is the user's to choose";
  // Computed from another attribute of the order: its present value decides.
  SetRef(O1, Model.OrderClient, c2);
  auto* computing = new TSocket;
  computing->Kind = skMain;
  computing->Vector = svIn;
  computing->FuncKind = fkCalc;
  computing->ParamNo = 2;
  computing->GetA = order->Attrs->AttrByIDA(Model.Total);
  order->Attrs->AttrByIDA(Model.OrderClient)->Sockets->AddSlot(srsBase, computing);
  EXPECT_EQ(filterLines(),
            (std::vector<std::string>{"TRVSFilterDirect: Path=" + std::to_string(Model.Supplier) +
                                      ", Value=" + AddrOf(c2)->GetText()}));
  computing->GetA = transfer->SetA;
  EXPECT_TRUE(filterLines().empty()) << "fed by the goods only";
  // The first positioning from the supplier level: the level list while the client is open.
  std::unique_ptr<TRefValSelector> open = GoodsSelector(O1, 0);
  ASSERT_TRUE(open->Exec_Begin());
  EXPECT_EQ(open->CurPos(), 2);
  EXPECT_EQ(Id(open->CurObjAddr()), kSuperObjectId);
  // Fixed to C1: goods of C1 (or of no supplier) only.
  FixTo(Model.Order, Model.OrderClient, C1);
  EXPECT_EQ(filterLines(),
            (std::vector<std::string>{"TRVSFilterDirect: Path=" + std::to_string(Model.Supplier) +
                                      ", Value=" + AddrOf(C1)->GetText()}));
  // ... and narrowed back to the fixed supplier's goods once it is decided.
  std::unique_ptr<TRefValSelector> narrowed = GoodsSelector(O1, 0);
  ASSERT_TRUE(narrowed->Exec_Begin());
  EXPECT_EQ(narrowed->CurPos(), 1);
  EXPECT_EQ(Id(narrowed->CurObjAddr()), C1);
  EXPECT_EQ(PathText(narrowed->ListPath()), std::to_string(Model.SupplierGoods));
  EXPECT_EQ(Id(narrowed->PreselObjAddr()), G1);
  std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0, false);
  ASSERT_TRUE(selector->Exec_Begin());
  selector->BuildFilters();
  selector->ApplyPosition();
  TReadBlock read(*Blocks);
  EXPECT_TRUE(selector->Filters()->Accepts(*Open(G1)));
  EXPECT_TRUE(selector->Filters()->Accepts(*Open(Loose))) << "no supplier: the step is empty";
  EXPECT_FALSE(selector->Filters()->Accepts(*Open(foreign)));
}

// The transfer-get sockets chain through the order: the chosen goods' supplier gives the
// order's client, and the client's region gives the order's region.
class RvsTransferChainTest : public RefValSelectorTest {
 protected:
  void SetUp() override {
    RefValSelectorTest::SetUp();
    R1 = NewObject(Model.Region);
    R2 = NewObject(Model.Region);
    C2 = NewObject(Model.Client);
    Foreign = NewObject(Model.Goods);
    SetRef(C1, Model.ClientRegion, R1);
    SetRef(C2, Model.ClientRegion, R2);
    SetRef(Foreign, Model.Supplier, C2);
    Transfer(Model.OrderGoods, Model.Goods, Model.Supplier, Model.OrderClient);
    Transfer(Model.OrderClient, Model.Client, Model.ClientRegion, Model.OrderRegion);
    // A socket back from the region to the client: the walk must not go round.
    Transfer(Model.OrderRegion, Model.Client, Model.ClientRegion, Model.OrderClient);
  }
  // A transfer-get socket of the order's attribute `from` that reads `read` of the object it
  // holds into the order's attribute `into`.
  void Transfer(std::int32_t from, std::int32_t readType, std::int32_t read, std::int32_t into) {
    TType* order = Model.TypeOf(Model.Order);
    auto* socket = new TSocket;
    socket->Kind = skTrpGet;
    socket->Vector = svOut;
    socket->GetA = Model.TypeOf(readType)->Attrs->AttrByIDA(read);
    socket->SetA = order->Attrs->AttrByIDA(into);
    order->Attrs->AttrByIDA(from)->Sockets->AddSlot(srsBase, socket);
  }
  // A selector on the order's goods reference called from the region level (supplier, then its
  // region).
  std::unique_ptr<TRefValSelector> RegionLevelSelector() {
    return std::make_unique<TRefValSelector>(
        AddrOf(O1), 0,
        PathOf({static_cast<std::uint16_t>(Model.Supplier),
                static_cast<std::uint16_t>(Model.ClientRegion)}),
        PathOf({static_cast<std::uint16_t>(Model.OrderGoods)}));
  }
  std::vector<std::string> FilterLines() {
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0, false);
    EXPECT_TRUE(selector->Exec_Begin());
    selector->BuildFilters();
    selector->ApplyPosition();
    return selector->Filters()->DebugLines();
  }
  std::string DirectLine(const std::vector<std::uint16_t>& path, TObjId value) {
    return "TRVSFilterDirect: Path=" + PathOf(path)->PathText() + ", Value=" +
           AddrOf(value)->GetText();
  }

  TObjId R1 = 0, R2 = 0, C2 = 0, Foreign = 0;
};

// The first positioning walks the call path back down as far as the model decides an owner:
// the region level's list on a fixed region, the supplier level's list once the client is
// fixed too.
TEST_F(RvsTransferChainTest, FirstPositioningNarrowsAlongTheCallPath) {
  struct Expected {
    const char* name;
    std::int32_t pos;
    TObjId cur;
    std::string list;
  };
  auto check = [&](const Expected& e) {
    std::unique_ptr<TRefValSelector> selector = RegionLevelSelector();
    ASSERT_TRUE(selector->Exec_Begin()) << e.name;
    EXPECT_EQ(selector->CurPos(), e.pos) << e.name;
    EXPECT_EQ(Id(selector->CurObjAddr()), e.cur) << e.name;
    EXPECT_EQ(PathText(selector->ListPath()), e.list) << e.name;
    EXPECT_EQ(Id(selector->PreselObjAddr()), G1) << e.name;
  };
  check({"nothing decided: the top level", 3, kSuperObjectId,
         std::to_string(SuperList(Model.Region))});
  FixTo(Model.Order, Model.OrderRegion, R1);
  check({"the region fixed: its clients", 2, R1, std::to_string(Model.RegionClients)});
  FixTo(Model.Order, Model.OrderClient, C1);
  check({"the client fixed as well: its goods", 1, C1, std::to_string(Model.SupplierGoods)});
}

// The filters follow the chain: a fixed region admits only goods whose supplier lies in it (or
// that have no supplier); a fixed client adds its own filter in front.
TEST_F(RvsTransferChainTest, FiltersFollowTheSocketChain) {
  const auto supplier = static_cast<std::uint16_t>(Model.Supplier);
  const auto region = static_cast<std::uint16_t>(Model.ClientRegion);
  EXPECT_TRUE(FilterLines().empty()) << "nothing decided";
  FixTo(Model.Order, Model.OrderRegion, R1);
  EXPECT_EQ(FilterLines(), (std::vector<std::string>{DirectLine({supplier, region}, R1)}));
  {
    std::unique_ptr<TRefValSelector> selector = GoodsSelector(O1, 0, false);
    ASSERT_TRUE(selector->Exec_Begin());
    selector->BuildFilters();
    selector->ApplyPosition();
    TReadBlock read(*Blocks);
    EXPECT_TRUE(selector->Filters()->Accepts(*Open(G1)));
    EXPECT_TRUE(selector->Filters()->Accepts(*Open(Loose))) << "no supplier: the step is empty";
    EXPECT_FALSE(selector->Filters()->Accepts(*Open(Foreign))) << "a supplier of another region";
  }
  FixTo(Model.Order, Model.OrderClient, C1);
  EXPECT_EQ(FilterLines(), (std::vector<std::string>{DirectLine({supplier}, C1),
                                                     DirectLine({supplier, region}, R1)}));
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// "Клиент" grows "Итог" computed directly from "Промежуток", that from "Основа", and that from
// the marks array.
TEST_F(RvsTest, DirectSourcePathsFollowTheSocketChain) {
  Model.mc->BeginAlteration();
  const std::int32_t base =
      Model.mc->CreateAttr(Model.Client, "Основа", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
  const std::int32_t middle =
      Model.mc->CreateAttr(Model.Client, "Промежуток", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
  const std::int32_t total =
      Model.mc->CreateAttr(Model.Client, "Итог", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
  Model.mc->CreateConnection(0, Model.Client, fkCalc, nullptr, nullptr, 0, 0, 0, middle, 0, 1, 0,
                             total);
  Model.mc->CreateConnection(0, Model.Client, fkCalc, nullptr, nullptr, 0, 0, 0, base, 0, 1, 0,
                             middle);
  Model.mc->CreateConnection(0, Model.Client, fkCalc, nullptr, nullptr, 0, 0, 0, Model.Marks, 1,
                             1, 0, base);
  for (const std::int32_t ida : {base, middle, total})
    Model.mc->SetAttrFunc(Model.Client, ida, fkCalc, "TInFunc_Direct");
  Model.mc->EndAlteration(true);
  TRefValSelector selector(AddrOf(1), 0, PathOf({}), PathOf({}));
  std::vector<std::string> texts;
  for (const auto& path : selector.DirectSourcePaths(Model.Client, total))
    texts.push_back(path->PathText());
  const std::string marks = std::to_string(Model.Marks);
  EXPECT_EQ(texts, (std::vector<std::string>{std::to_string(middle), std::to_string(base),
                                              marks + ".1", marks + ".2", marks + ".3"}));
  EXPECT_TRUE(selector.DirectSourcePaths(Model.Client, Model.Marks).empty());
  EXPECT_TRUE(selector.DirectSourcePaths(Model.Client, 999).empty());
}

// The selector with the system log opened in a folder of its own, so that a test reads back
// what went to the selector's channel.
class RvsLogTest : public RvsTest {
 protected:
  void SetUp() override {
    RvsTest::SetUp();
    std::string folder = (std::filesystem::temp_directory_path() / "rvs_log_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    Folder = folder;
    LoadLogLibrary(kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled());
    InitSystemLog(3, (Folder / "test.log").string(), "");
  }
  void TearDown() override {
    ShutdownSystemLog();
    UnloadLogLibrary();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
    RvsTest::TearDown();
  }
  std::vector<std::string> Lines(std::string_view channel) const {
    return ChannelLines(Folder / "test.log", channel);
  }

  std::filesystem::path Folder;
};

// A first positioning that fails leaves the selector's state on its channel, headed by the
// step's name, and passes the error on.
TEST_F(RvsLogTest, FailingFirstPositioningWritesTheStateToTheChannel) {
  const TObjId order = NewObject(Model.Order);
  // No reference path: the holder of the reference cannot be found.
  TRefValSelector selector(AddrOf(order), 2, PathOf({7}, {2}), PathOf({}));
  EXPECT_THROW(selector.Exec_Begin(), std::exception);
  const std::vector<std::string> lines = Lines("omRefValSelector");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "================ TRefValSelector ======================= ");
  EXPECT_EQ(lines[1], "Exec_Begin");
  EXPECT_EQ(lines[2], "PrimeObjAddr: " + AddrOf(order)->GetText());
  EXPECT_EQ(lines[4], "CallPath: 7.2");
  EXPECT_EQ(lines[5], "Direction: 2");
  EXPECT_EQ(lines, selector.DumpLines("Exec_Begin"));
  // A successful positioning writes nothing.
  selector.SetPrimeRefPath(PathOf({static_cast<std::uint16_t>(Model.OrderGoods)}));
  selector.SetCallPath(PathOf({}));
  EXPECT_NO_THROW(selector.Exec_Begin());
  EXPECT_EQ(Lines("omRefValSelector").size(), 7u);
}

}  // namespace
}  // namespace kr::test
