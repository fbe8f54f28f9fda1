// The link rules over the fixture model: references, list ends, an embedding of three cells, a
// relation of multiplicity two, and the subclass of clients.
#include "designer/datasources/ds_link_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ds_fixture.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using TAddrs = std::vector<std::pair<std::int32_t, std::int32_t>>;  // IDA, element

// Reduces the addresses to pairs of attribute and element, so that one comparison checks content,
// order and count. The pair drops the class, so each address is checked against the expected class
// here. A wrong class fails the test, but the pair is still added and the comparison goes on.
TAddrs Flat(const TLinkAttrList& list, std::int32_t idt) {
  TAddrs flat;
  for (const auto& address : list) {
    EXPECT_EQ(idt, address->IDT);
    flat.emplace_back(address->IDA, address->Elem);
  }
  return flat;
}

class DSLinkRulesTest : public DSDialogsTest {};

// Each row asks for the attributes of the master class that lead to the slave class in one mode.
// The mode matters as much as the classes: order to client gives OrderClient when List is false
// and nothing when it is true.
TEST_F(DSLinkRulesTest, LinkAttributesFollowTheModesKindsAndMultiplicities) {
  struct TCase {
    const char* Name;
    std::int32_t Master, Slave;
    bool List;
    TAddrs Expected;
  };
  const std::vector<TCase> cases = {
      {"list end towards orders", Model.Client, Model.Order, true, {{Model.ClientOrders, 0}}},
      {"no reference to orders", Model.Client, Model.Order, false, {}},
      {"reference to the client", Model.Order, Model.Client, false, {{Model.OrderClient, 0}}},
      {"a subclass follows the reference", Model.Order, Model.Vip, false,
       {{Model.OrderClient, 0}}},
      {"a reference is no list end", Model.Order, Model.Client, true, {}},
      {"unrelated classes", Model.Order, Model.Group, false, {}},
      {"a parent reference to the own class", Model.Group, Model.Group, false,
       {{Model.GroupParent, 0}}},
      {"the children list of the own class", Model.Group, Model.Group, true,
       {{Model.GroupChildren, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The list has to be new for each row, because ListLinkAttrs adds to what the list already
    // holds.
    TLinkAttrList list;
    ListLinkAttrs(Type(c.Master), Type(c.Slave), c.List, list);
    EXPECT_EQ(c.Expected, Flat(list, c.Master));
  }
}

TEST_F(DSLinkRulesTest, AnEmbeddingOffersItsElementsOnlyAndAPairOffersItselfAndBoth) {
  TLinkAttrList cells;
  // Both modes fill one list, so the expectation covers their union and does not tell which mode
  // offered which element. An embedding of three gives elements 1, 2 and 3, with no entry for
  // element 0.
  ListLinkAttrs(Type(Store), Type(Cell), false, cells);
  ListLinkAttrs(Type(Store), Type(Cell), true, cells);
  EXPECT_EQ((TAddrs{{StoreCells, 1}, {StoreCells, 2}, {StoreCells, 3}}), Flat(cells, Store));

  TLinkAttrList couriers;
  ListLinkAttrs(Type(Model.Order), Type(Courier), false, couriers);
  ListLinkAttrs(Type(Model.Order), Type(Courier), true, couriers);
  // Unlike the embedding, the transfer relation of two also offers element 0 ahead of elements 1
  // and 2, which makes three entries.
  EXPECT_EQ((TAddrs{{OrderCouriers, 0}, {OrderCouriers, 1}, {OrderCouriers, 2}}),
            Flat(couriers, Model.Order));
  // The same results asked again add nothing twice.
  ListLinkAttrs(Type(Model.Order), Type(Courier), true, couriers);
  EXPECT_EQ(3u, couriers.size());
}

// A null class on either side leaves the list as it was, and the two class queries answer false
// and nothing. Callers need no null check of their own.
TEST_F(DSLinkRulesTest, NilClassesOfferNothing) {
  TLinkAttrList list;
  ListLinkAttrs(nullptr, Type(Model.Order), true, list);
  ListLinkAttrs(Type(Model.Client), nullptr, true, list);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(ClassHasListRelation(nullptr));
  std::vector<TOMType*> related;
  ListClassesRelatedTo(nullptr, related);
  EXPECT_TRUE(related.empty());
}

TEST_F(DSLinkRulesTest, MasterCandidatesAreRelatedOrLinkedClientSourcesButNotTheSlave) {
  TClDataSource* orders = AddSource(Model.Order, true, "Заказы");
  TClDataSource* groups = AddSource(Model.Group, false, "Группы");
  TClDataSource* vips = AddSource(Model.Vip, false, "ВИП");
  // The source without a class stands in the same directory, yet it appears in no expected list
  // below.
  TClDataSource* empty = AddSource(0, false, "Пустой");
  ASSERT_TRUE(orders && groups && vips && empty);
  struct TCase {
    const char* Name;
    std::int32_t Slave;
    TCustomDataSource* Except;
    std::vector<TCustomDataSource*> Expected;
  };
  // The comparison depends on order: the form's own Clients comes first, then the added sources in
  // the order of their creation.
  const std::vector<TCase> cases = {
      // Orders follow clients over their list end; the VIP clients' list end is inherited.
      {"orders in either mode", Model.Order, nullptr, {Clients, orders, vips}},
      // The orders' own source is left out; no source links a list of orders but over the list
      // end.
      {"the list of orders", Model.Order, orders, {Clients, vips}},
      // Related classes qualify without any link attribute.
      {"a subclass and its parent", Model.Vip, nullptr, {Clients, orders, vips}},
      {"groups follow only groups", Model.Group, nullptr, {groups}},
      {"no source of couriers", Courier, nullptr, {orders}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDSCandidateList result;
    // The exception is one source, not its class: passing orders removes that entry and leaves
    // Clients and vips.
    ListMasterCandidates(Type(c.Slave), Clients->Directory(), c.Except, result);
    EXPECT_EQ(c.Expected, result);
  }
  TDSCandidateList of;
  // Given a source instead of a class, the answer equals the second row above, so the slave's
  // class and its exclusion come from the source itself.
  ListMasterCandidatesOf(orders, of);
  EXPECT_EQ((TDSCandidateList{Clients, vips}), of);
  // Two sources of the same class: the slave's own list mode decides the link attributes, and
  // the related class lets the other in.
  TLinkAttrList between;
  ListLinkAttrsBetween(Clients, orders, between);
  EXPECT_EQ((TAddrs{{Model.ClientOrders, 0}}), Flat(between, Model.Client));
}

TEST_F(DSLinkRulesTest, ListRelationsAndRelatedClasses) {
  struct TCase {
    const char* Name;
    std::int32_t Type;
    bool HasList;
  };
  // What counts is the far end of a class's outgoing reference. OrderClient leads to a client
  // whose ClientOrders is a list, so orders answer true, while clients, seen from their own side,
  // answer false.
  const std::vector<TCase> cases = {
      {"orders reference a client holding a list", Model.Order, true},
      {"clients hold only the incoming end", Model.Client, false},
      {"groups reference a parent holding a list", Model.Group, true},
      {"an embedding's owner end holds one store", Store, false},
      {"a subclass inherits no outgoing end", Model.Vip, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.HasList, ClassHasListRelation(Type(c.Type)));
  }
  std::vector<TOMType*> toClient;
  ListClassesRelatedTo(Type(Model.Client), toClient);
  // Neither the client class itself nor its subclass is in the answer, only the class that
  // references it. Groups do appear in their own answer, through the reference to their parent.
  EXPECT_EQ((std::vector<TOMType*>{Type(Model.Order)}), toClient);
  std::vector<TOMType*> toGroup;
  ListClassesRelatedTo(Type(Model.Group), toGroup);
  EXPECT_EQ((std::vector<TOMType*>{Type(Model.Group)}), toGroup);
}

}  // namespace
}  // namespace kr::test
