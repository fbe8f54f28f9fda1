/*
 * Exercises how sockets of attributes are created, changed, switched off, renumbered, deleted and
 * walked as chains while a metadata alteration is open. A fixture opens the alteration on a fresh
 * rig, the tests write classes, attributes and sockets through the constructor, and then read the
 * result through each type's own view of its attributes. That view matters because Base, a child
 * and a grandchild can share one attribute object or hold separate copies. A derived fixture adds
 * a ready-made chain across a reference attribute. One group at the end of the functional checks
 * needs no rig and works on bare socket objects.
 */
#include "metadata/alteration/socket_alteration.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "meta_constructor_test_support.h"
#include "struct_alteration_hook_fake.h"
#include "metadata/model/meta_route.h"
#include "metadata/alteration/struct_alteration.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AttrRecord;
using test::ClassRecord;

// The ancestry is what counts here: TWeightedSumFunc descends from TSumFunc and TTextFunc does
// not, which gives the replacement test one related and one unrelated class to put in place of
// TSumFunc.
class TSumFunc : public TFunctionalClass<TSumFunc> {};
class TWeightedSumFunc : public TFunctionalClass<TWeightedSumFunc, TSumFunc> {};
class TTextFunc : public TFunctionalClass<TTextFunc> {};

class SocketAlterationTest : public ::testing::Test {
 protected:
  // Every write in the tests relies on this open alteration, so a derived fixture has to run this
  // SetUp before it writes anything.
  void SetUp() override { C().BeginAlteration(); }
  void TearDown() override {
    // The depth is checked first, so a test that has already closed the alteration itself does not
    // get a second, unmatched end.
    if (C().AlterationDepth() > 0) C().EndAlteration(true);
  }

  TMetaConstructor& C() { return *rig.constructor; }
  TMetaStructAlteration& Alt() { return C().Alteration(); }
  TDeclaration& Decl() { return rig.Decl(); }
  TType* Base() { return Decl().Types->TypeByName("Base"); }
  TType* NewClass(const char* name, TType* ancestor = nullptr) {
    // The write returns only the new IDT, so the type object is looked up afterwards. A null
    // ancestor gives a class that stands apart from Base until it is attached.
    return Decl().TypeByIDT(C().WriteNewType(*ClassRecord(name, ancestor)));
  }
  TAttr* AttrOf(TType* type, std::int32_t ida) { return type->Attrs->AttrByIDA(ida); }
  // The flag is read through the given type's attribute, so the same pair of ids can give
  // different answers for Base and for a child that has its own copy.
  bool Inactive(TType* type, std::int32_t ida, std::int32_t ids) {
    return (AttrOf(type, ida)->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  }

  // A computed attribute of Base (calculating functional TSumFunc) and a source attribute with an
  // outgoing socket; sources are in main sockets fed from that socket.
  void MakeComputed() {
    // The source attribute and its out socket must exist before AddSource runs, because AddSource
    // looks both up by the ids stored here. Until then source, sourceSocket and computed are 0.
    source = C().WriteNewAttr(Base()->IDT, *AttrRecord("Количество"));
    auto out = std::make_unique<TSocket>();
    out->Vector = svOut;
    sourceSocket = C().WriteNewSocket(Base()->IDT, source, *out);
    auto record = AttrRecord("Сумма");
    record->SetCalcFunc(new TSumFunc());
    computed = C().WriteNewAttr(Base()->IDT, *record);
  }
  std::int32_t AddSource(TType* type) {
    auto in = std::make_unique<TSocket>();
    in->Vector = svIn;
    in->Kind = skMain;
    in->FuncKind = fkCalc;
    // Each source made here feeds the same parameter, 1, so two calls on one type yield two
    // candidates for one place. The competition tests are built on that.
    in->ParamNo = 1;
    // Only the in socket's link towards its source is filled. The out socket's SetA and SetS stay
    // as they were, so a test that walks downwards has to set them itself.
    in->GetA = AttrOf(Base(), source);
    in->GetS = AttrOf(Base(), source)->Sockets->SocketByIDS(sourceSocket);
    std::int32_t ids = C().WriteNewSocket(type->IDT, computed, *in);
    // Activity is requested explicitly after the write. While activity is locked the request is
    // queued instead, and the flag keeps its old value until the last unlock.
    Alt().RecalcSocketActivity(type, computed, ids);
    return ids;
  }

  test::TConstructorRig<test::TPendingKeeper> rig;
  std::int32_t source = 0, sourceSocket = 0, computed = 0;
};

TEST_F(SocketAlterationTest, ASocketInAnInheritedAttributeGivesTheTypeItsOwnCopy) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  TType* child = NewClass("Child", Base());
  TType* grand = NewClass("Grand", child);
  TAttr* shared = AttrOf(Base(), ida);

  // The socket is written at the middle type on purpose: Base above must stay as it was, while
  // Grand below must pick up the change.
  std::int32_t ids = C().WriteNewSocket(child->IDT, ida, TSocket());

  EXPECT_EQ(1, ids);
  EXPECT_EQ(amrsRedefined, child->Attrs->StateByIDA(ida));
  EXPECT_EQ(0, shared->SocketCount());  // Base is untouched
  TAttr* copy = AttrOf(child, ida);
  EXPECT_EQ(srsBase, copy->Sockets->StateByIDS(ids));
  EXPECT_EQ(copy, AttrOf(grand, ida));  // the grandchild follows the copy
  EXPECT_EQ(amrsInherited, grand->Attrs->StateByIDA(ida));
  // A socket of Base now takes the next id over the whole family.
  EXPECT_EQ(2, C().WriteNewSocket(Base()->IDT, ida, TSocket()));
  // Id 1 was free in Base's own attribute but taken in Child's copy. Taking 2 lets the new socket
  // be inherited into that copy without a clash.
  EXPECT_EQ(srsInherited, AttrOf(child, ida)->Sockets->StateByIDS(2));
}

TEST_F(SocketAlterationTest, OnlyABaseSocketCanBeChanged) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  std::int32_t ids = C().WriteNewSocket(Base()->IDT, ida, TSocket());
  TType* child = NewClass("Child", Base());
  // Child gets its own copy of the attribute first, so the refusal below concerns the inherited
  // state of the socket and not a missing copy of the attribute.
  Alt().MakeAttrOwn(child, ida, amrsRedefined);
  auto record = ReadSocketRecord(*AttrOf(Base(), ida)->Sockets->SocketByIDS(ids));
  record->Element = 2;

  EXPECT_THROW_MSG(C().WriteSocketChange(child->IDT, ida, ids, *record), plat::Exception,
                   "менять свойства можно только у базового сокета");
  C().WriteSocketChange(Base()->IDT, ida, ids, *record);
  // The copy in Child does not cut it off from Base: an inherited socket still shows a change made
  // where the socket is the base one.
  EXPECT_EQ(2, AttrOf(child, ida)->Sockets->SocketByIDS(ids)->Element);
}

TEST_F(SocketAlterationTest, ArraySourcesBoundToDifferentElementsAreIndependent) {
  auto record = AttrRecord("Массив", PhysArray);
  record->ElementCount = 4;
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *record);
  auto constant = [&](std::int32_t element) {
    TSocket socket;
    socket.Kind = skConstant;
    socket.Vector = svIn;
    socket.Element = element;
    return C().WriteNewSocket(Base()->IDT, ida, socket);
  };
  // Elements 2 and 3 cannot overlap, so those two sources are independent. Element 0 stands for
  // the whole array and therefore also covers element 3.
  std::int32_t two = constant(2), three = constant(3), whole = constant(0);
  EXPECT_TRUE(Alt().AreIndependentSources(Base(), ida, two, three));
  EXPECT_FALSE(Alt().AreIndependentSources(Base(), ida, whole, three));  // decided by constancy
  // Passing one socket twice breaks a precondition and raises an exception. It is not answered
  // with false.
  EXPECT_THROW_MSG(Alt().AreIndependentSources(Base(), ida, two, two), plat::Exception,
                   "AIDS1 = AIDS2");
}

TEST_F(SocketAlterationTest, CompetingSourcesAndTheActivityLock) {
  MakeComputed();
  std::int32_t first = AddSource(Base());
  EXPECT_FALSE(Inactive(Base(), computed, first));

  Alt().LockActivity();
  // This source would lose to the first at once if activity were not locked. Under the lock it is
  // only recorded, so its flag is still clear.
  std::int32_t second = AddSource(Base());
  EXPECT_FALSE(Inactive(Base(), computed, second));  // deferred
  EXPECT_EQ(1u, Alt().DeferredActivity().size());
  Alt().UnlockActivity();

  // The earlier source keeps the parameter: settling the queue switches off the newcomer and
  // leaves the first one alone.
  EXPECT_TRUE(Inactive(Base(), computed, second));  // competes with the first for parameter 1
  EXPECT_FALSE(Inactive(Base(), computed, first));
  EXPECT_TRUE(Alt().DeferredActivity().empty());
}

TEST_F(SocketAlterationTest, ReplacingTheFunctionalByAnUnrelatedClassSwitchesSourcesOff) {
  MakeComputed();
  std::int32_t ids = AddSource(Base());
  TType* child = NewClass("Child", Base());
  struct TCase {
    const char* title;
    TFunctional* functional;
    bool inactive;
  };
  // A descendant class keeps the source; an unrelated class switches it off everywhere.
  for (const TCase& tc : {TCase{"descendant class", new TWeightedSumFunc(), false},
                          TCase{"unrelated class", new TTextFunc(), true}}) {
    SCOPED_TRACE(tc.title);
    // The record is read afresh on each pass, so the cases build on each other: the first replaces
    // TSumFunc by its descendant, the second replaces that descendant by TTextFunc.
    auto record = ReadAttrRecord(*AttrOf(Base(), computed));
    record->SetCalcFunc(tc.functional);
    C().WriteAttrChange(Base()->IDT, computed, *record);
    EXPECT_EQ(tc.inactive, Inactive(Base(), computed, ids));
    // Child has no copy of its own, so the outcome has to reach it through the inherited
    // attribute.
    EXPECT_EQ(tc.inactive, Inactive(child, computed, ids));
  }
}

TEST_F(SocketAlterationTest, SwitchingASourceToItsPresentValueChangesNothing) {
  MakeComputed();
  std::int32_t ids = AddSource(Base());
  TType* child = NewClass("Child", Base());
  // The socket is already active, so asking for inactive = false is a no-op. It must return before
  // Child is given its own attribute, or needless redefinitions would pile up.
  Alt().SetSocketInactive(child, computed, ids, false, true);
  EXPECT_EQ(amrsInherited, child->Attrs->StateByIDA(computed));  // no copy was made

  // A real change in Child needs a separate copy, since writing the flag into the shared attribute
  // would switch the source off in Base too.
  Alt().SetSocketInactive(child, computed, ids, true, true);
  EXPECT_TRUE(Inactive(child, computed, ids));
  EXPECT_FALSE(Inactive(Base(), computed, ids));
  EXPECT_EQ(amrsRedefined, child->Attrs->StateByIDA(computed));
}

TEST_F(SocketAlterationTest, AConflictingSocketIdMovesToAFreshId) {
  // Type declares its own attribute at the IDA of Base's attribute, each with its own socket 1.
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  std::int32_t baseSocket = C().WriteNewSocket(Base()->IDT, ida, TSocket());
  TType* type = NewClass("Type");
  // CreateAttr takes the IDA from the caller, unlike WriteNewAttr, which returns one. That is how
  // the clash with Base's attribute is forced.
  Alt().CreateAttr(type->IDT, *AttrRecord("Иное"), ida);
  TSocket ownRecord;
  ownRecord.Element = 7;
  ASSERT_EQ(baseSocket, Alt().CreateSocket(type->IDT, ida, ownRecord, 1));
  // The pointer is kept to show later that the same socket object is renumbered, not deleted and
  // created again.
  TSocket* own = AttrOf(type, ida)->Sockets->SocketByIDS(1);

  // On attaching, the ancestor's socket keeps id 1, and Type's own socket moves to 2, the first id
  // above those in use. The moved socket stays a base socket of Type.
  C().AttachAncestor(type->IDT, Base()->IDT);

  TAttr* attr = AttrOf(type, ida);
  ASSERT_EQ(2, attr->SocketCount());
  EXPECT_EQ(srsInherited, attr->Sockets->StateByIDS(1));
  EXPECT_EQ(AttrOf(Base(), ida)->Sockets->SocketByIDS(1), attr->Sockets->SocketByIDS(1));
  EXPECT_EQ(srsBase, attr->Sockets->StateByIDS(2));
  EXPECT_EQ(own, attr->Sockets->SocketByIDS(2));
  EXPECT_EQ(2, own->IDS);
}

TEST_F(SocketAlterationTest, MarkedSocketsAreHiddenFromTheIteratorsUntilTheEnd) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  Alt().BeginSocketMarking();
  std::int32_t ids = C().WriteNewSocket(Base()->IDT, ida, TSocket());
  // The cursor starts at 0, before the first id, and receives the id found. The same variable
  // serves both calls, so the second one shows that a failed step leaves it usable.
  std::int32_t seen = 0;
  EXPECT_FALSE(AttrOf(Base(), ida)->NextSocketID(seen, 0));
  Alt().EndSocketMarking();
  EXPECT_TRUE(AttrOf(Base(), ida)->NextSocketID(seen, 0));
  EXPECT_EQ(ids, seen);
}

TEST_F(SocketAlterationTest, DeletingASocketDeletesItsConglomerate) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  Alt().BeginConglomerate(0);
  // Whatever is created between the begin and the end belongs to one group, here a socket and a
  // helper attribute. The attribute that holds the socket was written earlier and so stays
  // outside.
  std::int32_t first = C().WriteNewSocket(Base()->IDT, ida, TSocket());
  std::int32_t helper = C().WriteNewAttr(Base()->IDT, *AttrRecord("Служебный"));
  Alt().EndConglomerate();
  C().DeleteSocket(Base()->IDT, ida, first);
  // Deletion only marks the objects: both can still be found by id, which is why the flag is read
  // instead of testing for null.
  EXPECT_TRUE(AttrOf(Base(), ida)->Sockets->SocketByIDS(first)->Deleted);
  EXPECT_TRUE(AttrOf(Base(), helper)->Deleted);
  EXPECT_FALSE(AttrOf(Base(), ida)->Deleted);
}

TEST_F(SocketAlterationTest, ChainsAreWalkedBothWays) {
  MakeComputed();
  std::int32_t ids = AddSource(Base());
  TSocket* out = AttrOf(Base(), source)->Sockets->SocketByIDS(sourceSocket);
  // AddSource linked the in socket to its origin only. The opposite link is added by hand, because
  // ChainEnd follows SetA and SetS.
  out->SetA = AttrOf(Base(), computed);
  out->SetS = AttrOf(Base(), computed)->Sockets->SocketByIDS(ids);

  std::int32_t idt = Base()->IDT, ida = computed, at = ids;
  // The ids are passed by reference and overwritten with the place reached, so the next call
  // starts where this one stopped: from computed up to source, then back down again.
  EXPECT_TRUE(Alt().ChainOrigin(idt, ida, at));
  EXPECT_EQ(source, ida);
  EXPECT_EQ(sourceSocket, at);
  EXPECT_TRUE(Alt().ChainEnd(idt, ida, at));
  EXPECT_EQ(computed, ida);
  EXPECT_EQ(ids, at);
  // The walk stands on the last socket, which has no link further down, so a single step reports
  // false.
  EXPECT_FALSE(Alt().ChainStepDown(idt, ida, at));
}

// A source reached over a reference: the computed attribute's in socket S takes its value through
// the transport socket N of the reference attribute, which leads to the out socket P of the
// referred class's attribute.
class SocketChainTest : public SocketAlterationTest {
 protected:
  // Builds the chain S <- N <- P. Only computed is reused from the parent fixture; source and
  // sourceSocket stay 0, so AddSource, which looks them up, does not fit these tests.
  void SetUp() override {
    SocketAlterationTest::SetUp();
    other = NewClass("Other");
    value = C().WriteNewAttr(other->IDT, *AttrRecord("Значение"));
    TSocket out;
    out.Vector = svOut;
    p = C().WriteNewSocket(other->IDT, value, out);
    auto refRecord = AttrRecord("Ссылка");
    // Giving the attribute the type Other makes it the reference that the chain crosses: N belongs
    // to Base, while P belongs to Other.
    refRecord->AType = other;
    ref = C().WriteNewAttr(Base()->IDT, *refRecord);
    TSocket transport;
    transport.Vector = svIn;
    transport.Kind = skTrpGet;
    n = C().WriteNewSocket(Base()->IDT, ref, transport);
    auto record = AttrRecord("Итог");
    record->SetCalcFunc(new TSumFunc());
    computed = C().WriteNewAttr(Base()->IDT, *record);
    TSocket in;
    in.Vector = svIn;
    in.Kind = skMain;
    in.FuncKind = fkCalc;
    in.ParamNo = 1;
    s = C().WriteNewSocket(Base()->IDT, computed, in);
    // Links are set once all three sockets exist, directly on the stored objects and with no
    // activity recalculation. Afterwards S gets from N and N gets from P, while P sets N and N
    // sets S.
    Link(AttrOf(Base(), computed), S(), AttrOf(Base(), ref), N());
    Link(AttrOf(Base(), ref), N(), AttrOf(other, value), P());
  }
  // from takes its value from to: direction 0 of from, direction 1 of to.
  static void Link(TAttr* fromAttr, TSocket* from, TAttr* toAttr, TSocket* to) {
    // Both directions are written together, so a walk up and a walk down see the same neighbours.
    // Filling one half alone would let a chain be followed in one direction only.
    from->GetA = toAttr;
    from->GetS = to;
    to->SetA = fromAttr;
    to->SetS = from;
  }
  // The sockets are fetched by id at each call, so the tests see the object that the type's
  // attribute holds at that moment.
  TSocket* S() { return AttrOf(Base(), computed)->Sockets->SocketByIDS(s); }
  TSocket* N() { return AttrOf(Base(), ref)->Sockets->SocketByIDS(n); }
  TSocket* P() { return AttrOf(other, value)->Sockets->SocketByIDS(p); }

  TType* other = nullptr;
  std::int32_t value = 0, p = 0, ref = 0, n = 0, s = 0;
};

TEST_F(SocketChainTest, OriginAndEndSocketsAcrossAReference) {
  TAttr* attr = nullptr;
  TType* type = nullptr;
  // From S's direction-0 neighbour (N, in Base) up over the reference to P in Other.
  EXPECT_EQ(P(), Alt().ChainOriginSocket(Base()->IDT, S(), &attr, &type));
  EXPECT_EQ(AttrOf(other, value), attr);
  EXPECT_EQ(other, type);
  EXPECT_EQ(P(), Alt().ChainOriginSocket(Base()->IDT, S()));  // outs not asked for
  // The out arguments still hold the result of the first call. A socket without a source must
  // clear them, or a caller could take the old place for a new answer.
  EXPECT_EQ(nullptr, Alt().ChainOriginSocket(other->IDT, P(), &attr, &type));  // no source
  EXPECT_EQ(nullptr, attr);
  EXPECT_EQ(nullptr, type);

  // Down from the transport socket (a get socket keeps the type) to S.
  TSocket* end = nullptr;
  ASSERT_TRUE(Alt().ChainEndSocket(Base()->IDT, ref, n, type, attr, end));
  EXPECT_EQ(S(), end);
  EXPECT_EQ(AttrOf(Base(), computed), attr);
  EXPECT_EQ(Base(), type);
  // Down from P the hop stays in Other, where the reference attribute does not exist: the walk
  // ends at P.
  ASSERT_TRUE(Alt().ChainEndSocket(other->IDT, value, p, type, attr, end));
  EXPECT_EQ(P(), end);
  EXPECT_EQ(other, type);
  ASSERT_TRUE(Alt().ChainEndSocket(Base()->IDT, computed, s, type, attr, end));
  EXPECT_EQ(S(), end);  // already the last socket
  // A missing socket differs from a chain that has already ended: the call returns false and nulls
  // the result, where a last socket returns true and itself.
  EXPECT_FALSE(Alt().ChainEndSocket(Base()->IDT, computed, s + 5, type, attr, end));
  EXPECT_EQ(nullptr, end);
}

TEST_F(SocketChainTest, EmbedPathMatching) {
  // A null path and a path without steps are both caller errors with the same message, so neither
  // is reported as a mere mismatch.
  EXPECT_THROW_MSG(Alt().ChainMatchesEmbedPath(Base(), computed, s, nullptr), plat::Exception,
                   "(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  TEmbedPath empty;
  EXPECT_THROW_MSG(Alt().ChainMatchesEmbedPath(Base(), computed, s, &empty), plat::Exception,
                   "(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  // The hop N crosses the reference into Other; P, reached there, names on its way back the set
  // socket on Other's embedding attribute, element 2: the step the path must name.
  const std::int32_t holder = C().WriteNewAttr(other->IDT, *AttrRecord("Ячейки"));
  TSocket set;
  set.Vector = svOut;
  set.Kind = skTrpSet;
  set.Element = 2;
  const std::int32_t t = C().WriteNewSocket(other->IDT, holder, set);
  // This replaces P's way back to N, set up by the fixture, with the set socket on holder. The way
  // up from S through N to P is unchanged, so the hop can still be reached.
  P()->SetA = AttrOf(other, holder);
  P()->SetS = AttrOf(other, holder)->Sockets->SocketByIDS(t);
  ASSERT_EQ(2, P()->SetS->Element);
  struct Case {
    const char* name;
    std::vector<std::array<std::int32_t, 3>> steps;  // type, attribute, element
    bool matches;
  };
  const std::int32_t base = Base()->IDT, owner = other->IDT;
  const Case cases[] = {
      {"the owner's embedding attribute and element", {{owner, holder, 2}}, true},
      {"another element", {{owner, holder, 1}}, false},
      {"the whole array", {{owner, holder, 0}}, false},
      {"another attribute", {{owner, value, 2}}, false},
      {"another type", {{base, holder, 2}}, false},
      {"the place the hop starts from", {{base, computed, 0}}, false},
      {"a second hop that is no transport", {{owner, holder, 2}, {owner, holder, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmbedPath path;
    // Each step holds type, attribute and element, and all three must agree with the set socket:
    // owner, holder, 2. Changing any one of them gives a mismatch, and element 0 is not a wildcard
    // for 2.
    for (const auto& step : c.steps) path.AddStep(step[0], step[1], step[2]);
    EXPECT_EQ(c.matches, Alt().ChainMatchesEmbedPath(Base(), computed, s, &path));
  }
  {
    // Without a way back the hop cannot be followed down: it is passed over.
    P()->SetA = nullptr;
    P()->SetS = nullptr;
    TEmbedPath path;
    // This very step failed in the table as "another element". It passes now only because P no
    // longer names a place to compare it with.
    path.AddStep(owner, holder, 1);
    EXPECT_TRUE(Alt().ChainMatchesEmbedPath(Base(), computed, s, &path));
  }
  // Only an in main socket can match.
  TEmbedPath path;
  path.AddStep(owner, holder, 2);
  // N is an in socket but a transport, and P is an out socket, so each fails a different half of
  // the condition. Both give false, while an unknown kind raises an exception.
  EXPECT_FALSE(Alt().ChainMatchesEmbedPath(Base(), ref, n, &path));
  EXPECT_FALSE(Alt().ChainMatchesEmbedPath(other, value, p, &path));
  S()->Kind = 9;
  EXPECT_THROW_MSG(Alt().ChainMatchesEmbedPath(Base(), computed, s, &path), plat::Exception,
                   "CASE OUT OF RANGE: Socket.Kind");
  // The kind was changed on the stored socket, so it is put back before TearDown ends the
  // alteration.
  S()->Kind = skMain;
}

// --- Activity with functional declarations ---------------------------------------------------

TEST_F(SocketAlterationTest, TheParameterDeclarationDecidesWhetherASourceFits) {
  MakeComputed();
  std::int32_t ids;
  {
    // The fake declarations act simply by existing; they are not passed to any call. This scope
    // makes them present while the source is added and gone before the cases create their own.
    test::TFakeDecls decls;
    ids = AddSource(Base());
  }
  TSocket* socket = AttrOf(Base(), computed)->Sockets->SocketByIDS(ids);
  TSocket* origin = AttrOf(Base(), source)->Sockets->SocketByIDS(sourceSocket);
  // Each case changes the declarations, the socket or both from a state where everything is
  // permitted. withOutFunc says whether the origin carries an outgoing functional.
  struct Case {
    const char* name;
    std::function<void(test::TFakeDecls&, TSocket&)> set;
    bool withOutFunc;
    bool active;
  };
  const Case cases[] = {
      {"everything permitted", [](auto&, auto&) {}, false, true},
      {"parameter not declared", [](auto& d, auto&) { d.Param = false; }, false, false},
      {"result kinds lack single", [](auto& d, auto&) { d.Mask = sfList | sfSimple | sfInterval; },
       false, false},
      {"result kinds single simple", [](auto& d, auto&) { d.Mask = sfSingle | sfSimple; }, false,
       true},
      {"shape 1 without an outgoing functional", [](auto& d, auto&) { d.Shape = 1; }, false,
       false},
      {"shape 1 allowed by the origin", [](auto& d, auto&) { d.Shape = 1; }, true, true},
      {"shape 1 barred by the origin",
       [](auto& d, auto&) {
         // Differs from the case before only in Shape1: the origin has an outgoing functional in
         // both, but here that functional does not allow shape 1.
         d.Shape = 1;
         d.Shape1 = false;
       },
       true, false},
      {"parameter type the origin does not give", [this](auto& d, auto&) { d.ParamType = Base(); },
       false, false},
      {"parameter type given by the origin's functional",
       [this](auto& d, auto&) { d.ParamType = d.OutResultType = Base(); }, true, true},
      {"origin point flags outside the mask",
       [](auto& d, auto&) {
         // The parameter accepts single and simple, while the origin delivers a list, which is not
         // among the accepted flags.
         d.HasPointFlags = true;
         d.OutPointFlags = sfList;
         d.Mask = sfSingle | sfSimple;
       },
       true, false},
      {"reverse socket refused",
       [](auto& d, auto& s) {
         d.Reverse = false;
         s.SetOption(5, true);
       },
       false, false},
      {"option 0 on a plain parameter", [](auto&, auto& s) { s.SetOption(0, true); }, false, false},
      {"option 0 on a list parameter",
       [](auto& d, auto& s) {
         // The same option made the source unfit for a plain parameter; the list declaration alone
         // turns the answer round.
         d.ListParam = true;
         s.SetOption(0, true);
       },
       false, true},
      {"chain options are not asked in chain mode 2",
       [](auto& d, auto&) { d.Option3 = d.Option4 = true; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TFakeDecls decls;
    // Cases write options into the stored socket, so they are saved and restored. The declarations
    // need no reset because each pass builds new ones.
    const std::uint16_t options = socket->Options;
    origin->SetOutFunc(c.withOutFunc ? new test::TFakeOutFunc() : nullptr);
    c.set(decls, *socket);
    EXPECT_EQ(c.active, Alt().CanSocketBeActive(Base(), computed, ids));
    socket->Options = options;
  }
  // Removes the last case's functional. With no declarations alive either, the final check depends
  // only on how the sockets are linked and on their kinds.
  origin->SetOutFunc(nullptr);
  EXPECT_TRUE(Alt().CanSocketBeActive(Base(), computed, ids));  // no declarations: structure only
}

TEST_F(SocketAlterationTest, SourcesOfAListParameterDoNotCompete) {
  MakeComputed();
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "list parameter" : "plain parameter");
    test::TFakeDecls decls;
    decls.ListParam = list;
    std::int32_t first = AddSource(Base());
    std::int32_t second = AddSource(Base());
    EXPECT_FALSE(Inactive(Base(), computed, first));
    // For a plain parameter the second source loses to the first; for a list parameter both stay
    // active.
    EXPECT_EQ(!list, Inactive(Base(), computed, second));
    // Both sources are removed before the next pass, so that a leftover from the plain case does
    // not compete with the list case.
    C().DeleteSocket(Base()->IDT, computed, first);
    C().DeleteSocket(Base()->IDT, computed, second);
  }
}

TEST(SocketChainMode, ModesOfTheChainTowardsTheOrigin) {
  // in <- hop <- last: the hop's kind and options and the last socket's options decide.
  struct Case {
    const char* name;
    std::uint8_t inKind;
    std::uint8_t hopKind;
    int hopOption;   // -1 none
    int lastOption;  // -1 none
    std::uint8_t mode;
  } cases[] = {
      {"constant", skConstant, skTrpGet, 3, 2, 2},
      {"origin with option 2", skMain, skTrpGet, 3, 2, 0},
      {"transport with option 3", skMain, skTrpGet, 3, -1, 1},
      {"transport with option 4", skMain, skTrpSet, 4, -1, 1},
      {"option 3 on a main hop", skMain, skMain, 3, -1, 2},
      {"plain chain", skMain, skTrpGet, -1, -1, 2},
  };
  // The cases fix a precedence. A constant gives 2 whatever options follow it; option 2 on the
  // last socket gives 0 even when the hop has option 3; without it, option 3 or 4 on a transport
  // gives 1. The same option on a main hop does not count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSocket in, hop, last;
    in.Kind = c.inKind;
    hop.Kind = c.hopKind;
    if (c.hopOption >= 0) hop.SetOption(c.hopOption, true);
    if (c.lastOption >= 0) last.SetOption(c.lastOption, true);
    in.GetS = &hop;
    hop.GetS = &last;
    EXPECT_EQ(c.mode, TMetaStructAlteration::ChainMode(&in));
  }
  // A transport with option 3 met walking down from the origin.
  TSocket in, last, below;
  // The upward path holds only last. The transport hangs below it through SetS, so mode 1 can be
  // found only by also walking down from the origin.
  in.GetS = &last;
  last.SetS = &below;
  below.Kind = skTrpSet;
  below.SetOption(3, true);
  EXPECT_EQ(1, TMetaStructAlteration::ChainMode(&in));
}

TEST_F(SocketAlterationTest, DeferredActivityWaitsForTheLastUnlock) {
  MakeComputed();
  std::int32_t first = AddSource(Base());
  Alt().LockActivity();
  Alt().LockActivity();
  std::int32_t second = AddSource(Base());
  // Locks are counted: after two locks the first unlock leaves one in force, so the queue is not
  // settled yet.
  Alt().UnlockActivity();
  EXPECT_TRUE(Alt().IsActivityLocked());
  EXPECT_FALSE(Inactive(Base(), computed, second));  // still deferred
  EXPECT_EQ(1u, Alt().DeferredActivity().size());
  Alt().UnlockActivity();
  EXPECT_TRUE(Inactive(Base(), computed, second));
  EXPECT_FALSE(Inactive(Base(), computed, first));
  EXPECT_TRUE(Alt().DeferredActivity().empty());
  // Both locks are already released, so this third unlock has no partner and must raise an
  // exception instead of driving the count below zero.
  EXPECT_THROW(Alt().UnlockActivity(), plat::Exception);  // no lock left to release
}

TEST_F(SocketAlterationTest, ASocketThatStartsNoSourceIsNeitherComparedNorSwitched) {
  MakeComputed();
  std::int32_t in = AddSource(Base());
  TSocket outRecord;
  outRecord.Vector = svOut;
  // The out socket sits on the same attribute as the valid source, so its direction is what
  // disqualifies it. It is then tried in both argument positions, as each has its own check.
  std::int32_t out = C().WriteNewSocket(Base()->IDT, computed, outRecord);
  TType* child = NewClass("Child", Base());

  EXPECT_THROW_MSG(Alt().AreIndependentSources(Base(), computed, out, in), plat::Exception,
                   "not SocketIsSource(Socket1)");
  EXPECT_THROW_MSG(Alt().AreIndependentSources(Base(), computed, in, out), plat::Exception,
                   "not SocketIsSource(Socket2)");
  // Refused (only logged): the flag stays and no type gets a copy of the attribute.
  Alt().SetSocketInactive(child, computed, out, true, true);
  EXPECT_FALSE(Inactive(child, computed, out));
  EXPECT_EQ(amrsInherited, child->Attrs->StateByIDA(computed));
}

// The conflicting socket moves above every id either family uses, not only those of the
// attribute objects that meet.
TEST_F(SocketAlterationTest, AConflictingSocketMovesAboveTheIdsOfBothFamilies) {
  std::int32_t ida = C().WriteNewAttr(Base()->IDT, *AttrRecord("Имя"));
  ASSERT_EQ(1, C().WriteNewSocket(Base()->IDT, ida, TSocket()));
  TType* baseChild = NewClass("Base child", Base());
  // Ids 2 and 3 go to the child's copy only, so Base's own attribute still shows just id 1.
  // Looking at that object alone would suggest that 2 is free.
  ASSERT_EQ(2, C().WriteNewSocket(baseChild->IDT, ida, TSocket()));
  ASSERT_EQ(3, C().WriteNewSocket(baseChild->IDT, ida, TSocket()));

  TType* type = NewClass("Type");
  Alt().CreateAttr(type->IDT, *AttrRecord("Иное"), ida);
  TSocket ownRecord;
  ownRecord.Element = 7;
  ASSERT_EQ(1, Alt().CreateSocket(type->IDT, ida, ownRecord, 1));
  TSocket* own = AttrOf(type, ida)->Sockets->SocketByIDS(1);
  TType* typeChild = NewClass("Type child", type);
  ASSERT_EQ(2, C().WriteNewSocket(typeChild->IDT, ida, TSocket()));

  C().AttachAncestor(type->IDT, Base()->IDT);

  // Base's family uses 1 to 3 and Type's family 1 and 2, so the highest id is 3 and the clashing
  // socket moves to 4. Moving it to 2 would collide with sockets in both children.
  EXPECT_EQ(4, own->IDS);
  TAttr* attr = AttrOf(type, ida);
  // The expected count equals the highest id, 4, although the sockets checked in this attribute
  // are only 1 and 4, so it should not be read as a plain number of sockets here.
  ASSERT_EQ(4, attr->SocketCount());
  EXPECT_EQ(own, attr->Sockets->SocketByIDS(4));
  EXPECT_EQ(AttrOf(Base(), ida)->Sockets->SocketByIDS(1), attr->Sockets->SocketByIDS(1));
  TAttr* childAttr = AttrOf(typeChild, ida);
  EXPECT_EQ(own, childAttr->Sockets->SocketByIDS(4));
  // Type's child keeps its own socket 2 even though Base's child uses that id too: the two sit in
  // separate branches and do not meet in one attribute.
  EXPECT_EQ(srsBase, childAttr->Sockets->StateByIDS(2));
}

}  // namespace
}  // namespace kr
