/*
 * Exercises socket changes on a small class family: creating, changing, deleting and renumbering
 * sockets, switching sources on and off, and following chains. Every test body runs inside an
 * alteration that SetUp opens and TearDown ends if it is still open. Tests about activity first
 * call MakeComputed, which records the ids of a source and a computed attribute, and then
 * AddSource, which connects the two. Many checks compare a base class with its descendant, because
 * a descendant shares the attribute object until it needs a copy of its own.
 */
#include "metadata/socket_alteration.h"

#include <gtest/gtest.h>

#include "meta_constructor_test_support.h"
#include "metadata/struct_alteration.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AttrRecord;
using test::ClassRecord;

// Two related classes and one unrelated to them, for testing whether sources survive a change of
// functional.
class TSumFunc : public TFunctionalClass<TSumFunc> {};
class TWeightedSumFunc : public TFunctionalClass<TWeightedSumFunc, TSumFunc> {};
class TTextFunc : public TFunctionalClass<TTextFunc> {};

class SocketAlterationTest : public ::testing::Test {
 protected:
  void SetUp() override { C().BeginAlteration(); }
  void TearDown() override {
    if (C().AlterationDepth() > 0) C().EndAlteration(true);
  }

  TMetaConstructor& C() { return *rig.constructor; }
  TMetaStructAlteration& Alt() { return C().Alteration(); }
  TDeclaration& Decl() { return rig.Decl(); }
  TType* Base() { return Decl().Types->TypeByName("Base"); }
  TType* NewClass(const char* name, TType* ancestor = nullptr) {
    return Decl().TypeByIDT(C().CreateType(*ClassRecord(name, ancestor)));
  }
  // Looks the attribute up afresh, because the object behind an id can change during a test: an
  // inherited attribute is replaced by the type's own copy once it is redefined.
  TAttr* AttrOf(TType* type, std::int32_t ida) { return type->Attrs->AttrByIDA(ida); }
  // The flag is read from the type's own socket list and not from the socket, so one socket id can
  // be active in Base and inactive in a child.
  bool Inactive(TType* type, std::int32_t ida, std::int32_t ids) {
    return (AttrOf(type, ida)->Sockets->FlagsByIDS(ids) & SocketInactiveFlag) != 0;
  }

  // A computed attribute of Base (calculating functional TSumFunc) and a source attribute with an
  // outgoing socket; sources are in main sockets fed from that socket.
  void MakeComputed() {
    // Fills in the three ids that AddSource relies on, so it must run first. The two attributes
    // are not connected yet.
    source = C().CreateAttr(Base()->IDT, *AttrRecord("Количество"));
    auto out = std::make_unique<TSocket>();
    out->Vector = svOut;
    sourceSocket = C().CreateSocket(Base()->IDT, source, *out);
    auto record = AttrRecord("Сумма");
    record->SetCalcFunc(new TSumFunc());
    computed = C().CreateAttr(Base()->IDT, *record);
  }
  // Feeds parameter 1 of the calculating functional each time, so a second source on the same type
  // competes with the first. The source side is taken from Base whatever type is passed.
  std::int32_t AddSource(TType* type) {
    auto in = std::make_unique<TSocket>();
    in->Vector = svIn;
    in->Kind = skMain;
    in->FuncKind = fkCalc;
    in->ParamNo = 1;
    in->GetA = AttrOf(Base(), source);
    in->GetS = AttrOf(Base(), source)->Sockets->SocketByIDS(sourceSocket);
    std::int32_t ids = C().CreateSocket(type->IDT, computed, *in);
    // While activity is locked this only queues the socket, and the flag keeps its value until the
    // unlock.
    Alt().RecalcSocketActivity(type, computed, ids);
    return ids;
  }

  test::TConstructorRig<test::TPendingKeeper> rig;
  std::int32_t source = 0, sourceSocket = 0, computed = 0;
};

TEST_F(SocketAlterationTest, ASocketInAnInheritedAttributeGivesTheTypeItsOwnCopy) {
  std::int32_t ida = C().CreateAttr(Base()->IDT, *AttrRecord("Имя"));
  TType* child = NewClass("Child", Base());
  TType* grand = NewClass("Grand", child);
  TAttr* shared = AttrOf(Base(), ida);

  // The child only inherits the attribute, so adding a socket here must first give it a copy;
  // writing to the shared object would change Base as well.
  std::int32_t ids = C().CreateSocket(child->IDT, ida, TSocket());

  EXPECT_EQ(1, ids);
  EXPECT_EQ(amrsRedefined, child->Attrs->StateByIDA(ida));
  EXPECT_EQ(0, shared->SocketCount());  // Base is untouched
  TAttr* copy = AttrOf(child, ida);
  EXPECT_EQ(srsBase, copy->Sockets->StateByIDS(ids));
  EXPECT_EQ(copy, AttrOf(grand, ida));  // the grandchild follows the copy
  EXPECT_EQ(amrsInherited, grand->Attrs->StateByIDA(ida));
  // A socket of Base now takes the next id over the whole family.
  EXPECT_EQ(2, C().CreateSocket(Base()->IDT, ida, TSocket()));
  // A redefined attribute still receives sockets added above it. Id 1 was already taken in the
  // child, and giving it out again in Base would make the two collide here.
  EXPECT_EQ(srsInherited, AttrOf(child, ida)->Sockets->StateByIDS(2));
}

TEST_F(SocketAlterationTest, OnlyABaseSocketCanBeChanged) {
  std::int32_t ida = C().CreateAttr(Base()->IDT, *AttrRecord("Имя"));
  std::int32_t ids = C().CreateSocket(Base()->IDT, ida, TSocket());
  TType* child = NewClass("Child", Base());
  // Gives the child its own attribute, so the refusal below is about the socket being inherited
  // and not about the attribute being shared.
  Alt().MakeAttrOwn(child, ida, amrsRedefined);
  auto record = ReadSocketRecord(*AttrOf(Base(), ida)->Sockets->SocketByIDS(ids));
  record->Element = 2;

  EXPECT_THROW_MSG(C().ChangeSocket(child->IDT, ida, ids, *record), plat::Exception,
                   "менять свойства можно только у базового сокета");
  C().ChangeSocket(Base()->IDT, ida, ids, *record);
  // The change made in Base also reaches the child's redefined copy.
  EXPECT_EQ(2, AttrOf(child, ida)->Sockets->SocketByIDS(ids)->Element);
}

TEST_F(SocketAlterationTest, ArraySourcesBoundToDifferentElementsAreIndependent) {
  auto record = AttrRecord("Массив", PhysArray);
  record->ElementCount = 4;
  std::int32_t ida = C().CreateAttr(Base()->IDT, *record);
  // The sockets differ only in Element, where 0 stands for the whole array, so the answers below
  // depend on the elements alone.
  auto constant = [&](std::int32_t element) {
    TSocket socket;
    socket.Kind = skConstant;
    socket.Vector = svIn;
    socket.Element = element;
    return C().CreateSocket(Base()->IDT, ida, socket);
  };
  std::int32_t two = constant(2), three = constant(3), whole = constant(0);
  EXPECT_TRUE(Alt().AreIndependentSources(Base(), ida, two, three));
  EXPECT_FALSE(Alt().AreIndependentSources(Base(), ida, whole, three));  // decided by constancy
  EXPECT_THROW_MSG(Alt().AreIndependentSources(Base(), ida, two, two), plat::Exception,
                   "AIDS1 = AIDS2");
}

TEST_F(SocketAlterationTest, CompetingSourcesAndTheActivityLock) {
  MakeComputed();
  std::int32_t first = AddSource(Base());
  EXPECT_FALSE(Inactive(Base(), computed, first));

  Alt().LockActivity();
  std::int32_t second = AddSource(Base());
  EXPECT_FALSE(Inactive(Base(), computed, second));  // deferred
  EXPECT_EQ(1u, Alt().DeferredActivity().size());
  Alt().UnlockActivity();

  // Unlocking works through the queue. The source that was already active keeps the parameter and
  // the newcomer gives way.
  EXPECT_TRUE(Inactive(Base(), computed, second));  // competes with the first for parameter 1
  EXPECT_FALSE(Inactive(Base(), computed, first));
  EXPECT_TRUE(Alt().DeferredActivity().empty());
}

TEST_F(SocketAlterationTest, ReplacingTheFunctionalByAnUnrelatedClassSwitchesSourcesOff) {
  MakeComputed();
  std::int32_t ids = AddSource(Base());
  TType* child = NewClass("Child", Base());
  // The cases build on each other: the source must still be active after the first, and the second
  // replaces TWeightedSumFunc, not TSumFunc. Changing their order would change what is tested.
  struct TCase {
    const char* title;
    TFunctional* functional;
    bool inactive;
  };
  // A descendant class keeps the source; an unrelated class switches it off everywhere.
  for (const TCase& tc : {TCase{"descendant class", new TWeightedSumFunc(), false},
                          TCase{"unrelated class", new TTextFunc(), true}}) {
    SCOPED_TRACE(tc.title);
    auto record = ReadAttrRecord(*AttrOf(Base(), computed));
    record->SetCalcFunc(tc.functional);
    C().ChangeAttr(Base()->IDT, computed, *record);
    EXPECT_EQ(tc.inactive, Inactive(Base(), computed, ids));
    EXPECT_EQ(tc.inactive, Inactive(child, computed, ids));
  }
}

TEST_F(SocketAlterationTest, SwitchingASourceToItsPresentValueChangesNothing) {
  MakeComputed();
  std::int32_t ids = AddSource(Base());
  TType* child = NewClass("Child", Base());
  // The source is already active in the child, so the call must stop before it makes a copy of the
  // attribute.
  Alt().SetSocketInactive(child, computed, ids, false, true);
  EXPECT_EQ(amrsInherited, child->Attrs->StateByIDA(computed));  // no copy was made

  // A real change needs a copy in the child, which lets Base keep its source active.
  Alt().SetSocketInactive(child, computed, ids, true, true);
  EXPECT_TRUE(Inactive(child, computed, ids));
  EXPECT_FALSE(Inactive(Base(), computed, ids));
  EXPECT_EQ(amrsRedefined, child->Attrs->StateByIDA(computed));
}

TEST_F(SocketAlterationTest, AConflictingSocketIdMovesToAFreshId) {
  // Type declares its own attribute at the IDA of Base's attribute, each with its own socket 1.
  std::int32_t ida = C().CreateAttr(Base()->IDT, *AttrRecord("Имя"));
  std::int32_t baseSocket = C().CreateSocket(Base()->IDT, ida, TSocket());
  TType* type = NewClass("Type");
  Alt().CreateAttr(type->IDT, *AttrRecord("Иное"), ida);
  TSocket ownRecord;
  ownRecord.Element = 7;
  // The test needs both attributes to use socket id 1, so it stops here if the ids do not clash;
  // the literal ids below rest on this.
  ASSERT_EQ(baseSocket, Alt().CreateSocket(type->IDT, ida, ownRecord, 1));
  TSocket* own = AttrOf(type, ida)->Sockets->SocketByIDS(1);

  C().AddAncestor(type->IDT, Base()->IDT);

  TAttr* attr = AttrOf(type, ida);
  ASSERT_EQ(2, attr->SocketCount());
  EXPECT_EQ(srsInherited, attr->Sockets->StateByIDS(1));
  EXPECT_EQ(AttrOf(Base(), ida)->Sockets->SocketByIDS(1), attr->Sockets->SocketByIDS(1));
  EXPECT_EQ(srsBase, attr->Sockets->StateByIDS(2));
  // The type's own socket is renumbered and not recreated: pointers to it stay good, but an id
  // noted earlier now finds Base's socket.
  EXPECT_EQ(own, attr->Sockets->SocketByIDS(2));
  EXPECT_EQ(2, own->IDS);
}

TEST_F(SocketAlterationTest, MarkedSocketsAreHiddenFromTheIteratorsUntilTheEnd) {
  std::int32_t ida = C().CreateAttr(Base()->IDT, *AttrRecord("Имя"));
  Alt().BeginSocketMarking();
  std::int32_t ids = C().CreateSocket(Base()->IDT, ida, TSocket());
  // Serves as both cursor and result: 0 asks for the first socket, and a successful call leaves
  // the id it found here.
  std::int32_t seen = 0;
  EXPECT_FALSE(AttrOf(Base(), ida)->NextSocketID(seen, 0));
  Alt().EndSocketMarking();
  EXPECT_TRUE(AttrOf(Base(), ida)->NextSocketID(seen, 0));
  EXPECT_EQ(ids, seen);
}

TEST_F(SocketAlterationTest, DeletingASocketDeletesItsConglomerate) {
  std::int32_t ida = C().CreateAttr(Base()->IDT, *AttrRecord("Имя"));
  Alt().BeginConglomerate(0);
  std::int32_t first = C().CreateSocket(Base()->IDT, ida, TSocket());
  // Created between the same begin and end as the socket, so it is deleted along with it. The
  // attribute that holds the socket was created earlier and stays.
  std::int32_t helper = C().CreateAttr(Base()->IDT, *AttrRecord("Служебный"));
  Alt().EndConglomerate();
  C().DeleteSocket(Base()->IDT, ida, first);
  EXPECT_TRUE(AttrOf(Base(), ida)->Sockets->SocketByIDS(first)->Deleted);
  EXPECT_TRUE(AttrOf(Base(), helper)->Deleted);
  EXPECT_FALSE(AttrOf(Base(), ida)->Deleted);
}

TEST_F(SocketAlterationTest, ChainsAreWalkedBothWays) {
  MakeComputed();
  std::int32_t ids = AddSource(Base());
  TSocket* out = AttrOf(Base(), source)->Sockets->SocketByIDS(sourceSocket);
  // AddSource sets only the link from the input back to its source. Walking down needs the
  // opposite link, so it is written by hand here.
  out->SetA = AttrOf(Base(), computed);
  out->SetS = AttrOf(Base(), computed)->Sockets->SocketByIDS(ids);

  // The walk moves these three in place: up to the source, then from there back down to the
  // starting socket, which has no target and so ends the chain.
  std::int32_t idt = Base()->IDT, ida = computed, at = ids;
  EXPECT_TRUE(Alt().ChainOrigin(idt, ida, at));
  EXPECT_EQ(source, ida);
  EXPECT_EQ(sourceSocket, at);
  EXPECT_TRUE(Alt().ChainEnd(idt, ida, at));
  EXPECT_EQ(computed, ida);
  EXPECT_EQ(ids, at);
  EXPECT_FALSE(Alt().ChainStepDown(idt, ida, at));
}

}  // namespace
}  // namespace kr
