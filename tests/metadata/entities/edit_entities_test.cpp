// Editable type, attribute, socket and role entities, and value-source connections, saved through
// the metadata constructor over a keeper that keeps the real declaration record.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "meta_constructor_test_support.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_role.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/relations.h"
#include "metadata/constructor/relation_ops.h"
#include "metadata/constructor/type_plugins.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/source_connections.h"
#include "metadata/entities/virtual_meta_funcs.h"
#include "struct_alteration_hook_fake.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddUserClass;

// Saves by writing the declaration record and loads by reading it back: a rollback returns
// exactly what the last commit saved.
class TEntityRecordKeeper : public TCustomMetaDeclKeeper {
 public:
  // Saving at once gives Load a record to read from the start, which is why HasStoredData can
  // answer true without looking.
  explicit TEntityRecordKeeper(const TDeclaration& first) { Save(first); }
  ~TEntityRecordKeeper() override { FreeCellTree(FTree); }
  std::unique_ptr<TDeclaration> Load() override {
    return TomDeclarationKeeper::LoadFromRecord(FTree);
  }
  void Save(const TDeclaration& declaration) override {
    // The new record is complete before the old one is freed. If building it throws, FTree still
    // holds the last saved record and a rollback can read it.
    PCellTree next = TomDeclarationKeeper::SaveToRecord(declaration);
    FreeCellTree(FTree);
    FTree = next;
  }
  void GetStoredVersion(std::string& text) override { text.clear(); }
  void CancelSave() override {}
  bool IsSaving() override { return false; }
  void WaitForSave() override {}
  bool HasStoredData() override { return true; }
  void SaveRecord(const TCell*) override {}
  PCell LoadRecord() override { return nullptr; }

 private:
  PCellTree FTree = nullptr;
};

using test::TPlainMarks;

// The standard slots the entity rules look at, then classes A (32), B (33), C (34):
//   A.ref(5) -> B, A.calc(6) a number, A.name(7) a string;
//   B.ref(5) -> C, B.backA(6) a list of A, B.val(7) a number;
//   C.val(5) a number, C.backB(6) a list of B.
class EntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto decl = test::NewUserDeclaration();
    // Rewrites a type that already stands in the declaration, so its IDT is kept. An ancestor of 0
    // means none. Ancestors are added to whatever the type already has, so calling it twice for
    // one type would add a second entry.
    auto set = [&](std::int32_t idt, const char* name, std::uint8_t kind, std::int32_t ancestor) {
      TType* type = decl->TypeByIDT(idt);
      type->Name = name;
      type->Kind = kind;
      if (ancestor) type->Ancestors->Add(decl->TypeByIDT(ancestor));
    };
    set(2, "Атомарные", tkAtomic, 0);
    set(3, "Перечисления", tkEnumeration, 2);
    set(4, "Логический", tkEnumeration, 3);
    set(9, "Неограниченные", tkUnbounded, 2);
    set(10, "Строка", tkUnbounded, 9);
    set(11, "Дата", tkUnbounded, 9);
    set(14, "Числовые типы", tkUnbounded, 9);
    set(15, "Число", tkUnbounded, 14);
    set(16, "Сущность модели", tkAtomic, 2);
    set(20, "Временные дискреты", tkAtomic, 2);
    set(29, "Классы", tkClass, 0);
    set(30, "Суперкласс", tkClass, 29);
    set(31, "Стандартный класс", tkClass, 29);
    for (std::int32_t idt = 1; idt <= 31; ++idt) decl->TypeByIDT(idt)->GUID = "{G" + std::to_string(idt) + "}";
    TType* a = AddUserClass(*decl, "A");
    TType* b = AddUserClass(*decl, "B");
    TType* c = AddUserClass(*decl, "C");
    // Ordinary user classes (not settings classes): under the standard class.
    for (TType* type : {a, b, c}) type->Ancestors->Add(decl->TypeByIDT(31));
    TType* number = decl->TypeByIDT(15);
    // The user classes get IDT 32, 33 and 34, and their first own attribute lands in slot 5, after
    // the slots each user class starts with. The tests address everything by these numbers, so a
    // new attribute belongs at the end of its class.
    AddBaseAttr(*a, "ref", b)->Physic = PhysSingleRef;
    AddBaseAttr(*a, "calc", number);
    AddBaseAttr(*a, "name", decl->TypeByIDT(10));
    AddBaseAttr(*b, "ref", c)->Physic = PhysSingleRef;
    AddBaseAttr(*b, "backA", a)->Physic = PhysOuterListRef;
    AddBaseAttr(*b, "val", number);
    AddBaseAttr(*c, "val", number);
    AddBaseAttr(*c, "backB", b)->Physic = PhysOuterListRef;
    // The references are relation ends (single, own side), so active routes may pass them.
    const TAttrLink end = SetLinkRole(SetLinkRelKind(SetLinkMultiplicity(0, 1), rkSingle), 1);
    for (TAttr* ref : {a->Attrs->AttrByIDA(5), b->Attrs->AttrByIDA(5), b->Attrs->AttrByIDA(6),
                       c->Attrs->AttrByIDA(6)})
      ref->X1 = end;
    // Fills in what the attributes still lack: a storage mode, and a value type where none is set.
    // The self slot gets its own class and the others the number type. The override for A.calc
    // must follow the general assignment, which would otherwise overwrite it.
    for (TType* type : {a, b, c})
      for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
        TAttr* attr = type->Attrs->AttrByIDA(ida);
        attr->Store = 1;
        if (type == a && ida == 6) attr->Store = 0;  // A.calc is stored, so its sources may be active
        if (!attr->AType) attr->AType = ida == IDA_SELF ? type : number;
      }
    // The functional declarations are installed before the constructor is made and loads. The
    // keeper turns decl into a record, and the reload builds another declaration from it, so a, b,
    // c and the other pointers of this method are of no use to the tests; they go through Type and
    // Attr.
    installed_.emplace(test::WithFunctionalDecls(&marks));
    keeper = std::make_unique<TEntityRecordKeeper>(*decl);
    constructor = std::make_unique<TMetaConstructor>(true, false);
    constructor->SetKeeper(keeper.get());
    constructor->ReloadFromKeeper(false);
  }
  void TearDown() override {
    // The constructor goes first, while the installed services and the keeper it was given by raw
    // pointer still exist.
    constructor.reset();
    installed_.reset();
  }

  // Asks the constructor on each call and keeps no reference, because a reload or a rollback can
  // put another declaration in place. Type and Attr build on it, so their results should be
  // fetched again after either.
  TDeclaration& Decl() { return *constructor->GetDeclaration(); }
  TType* Type(std::int32_t idt) { return Decl().TypeByIDT(idt); }
  TAttr* Attr(std::int32_t idt, std::int32_t ida) { return Type(idt)->Attrs->AttrByIDA(ida); }
  TMetaConstructor* C() { return constructor.get(); }

  // A connection feeding A.calc (calculating functional, parameter 1) along the route.
  std::unique_ptr<TConnection> NewConnection(std::unique_ptr<TMetaRoute> route) {
    auto connection = std::make_unique<TConnection>(C(), false, nullptr);
    connection->SetElemAddr(std::make_unique<TElemAddr>(32, 6, 0));
    connection->FuncKind = fkCalc;
    connection->ParamNo = 1;
    connection->SetRoute(std::move(route));
    return connection;
  }

  TPlainMarks marks;
  std::optional<plat::TScopedEngineServices> installed_;
  std::unique_ptr<TEntityRecordKeeper> keeper;
  std::unique_ptr<TMetaConstructor> constructor;
};

// A -> B -> C.val with explicit ways back.
std::unique_ptr<TMetaRoute> TwoStepRoute(std::int32_t transportCount) {
  auto route = std::make_unique<TMetaRoute>(5, 0, 0, 0);
  route->Path->AddStep(5, 0, 0, 0, 0, 0, 0)->BackIDA = 6;
  route->Path->AddStep(5, 0, 0, 0, 0, 0, 0)->BackIDA = 6;
  route->TransportCount = transportCount;
  return route;
}

TEST_F(EntityTest, NewEntitiesRefuseDeleteAndReloadAndNameThemselves) {
  // A null address makes a new entity, an address makes a bound one. Deleting or reloading needs
  // something stored to act on, so both are refused here, while the bound type below has its
  // properties loaded by the constructor.
  TVAttr attr(C(), false, nullptr);
  EXPECT_TEXT_EQ("TVAttr isNew", attr.Description());
  EXPECT_THROW_MSG(attr.Delete(), EKRException, "попытка удаления новой сущности (еще не примененной)");
  EXPECT_THROW_MSG(attr.Reload(), EKRException,
                   "виртуальная сущность не может быть обновлена, так как она не применена");
  TVType bound(C(), true, TTypeAddr::CreateForIDT(32));
  EXPECT_TEXT_EQ("TVType", bound.Description());
  EXPECT_TEXT_EQ("A", bound.Props->Name);
}

TEST_F(EntityTest, NewTypeTakesItsAncestorsKindWithinTheRules) {
  struct TCase {
    std::int32_t Ancestor;
    const char* Error;  // nullptr: accepted
  };
  // The ancestor decides, not the kind asked for: every case requests tkClass. Type 9 is refused
  // although type 15 below it is accepted, so a check on ancestry alone would not be enough. The
  // numbers in the messages tell which rule refused.
  const TCase cases[] = {
      {4, "недопустим такой предок"},       // an enumeration
      {9, "недопустим такой предок (3)"},   // the unbounded root itself
      {20, "недопустим такой предок (2)"},  // time discretes
      {16, "недопустим такой предок (2)"},  // model entity
      {15, nullptr},                        // "Число"
      {0, "недопустим такой предок"},       // none at all: refused, not followed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ancestor);
    // Each case has its own alteration and rolls it back, so the name N is free again for the
    // next. With true as the second argument CreateNew saves at once, which is why the refusal
    // comes from the call itself.
    C()->BeginAlteration();
    if (c.Error) {
      EXPECT_THROW_MSG(TVType::CreateNew(C(), true, 0, {c.Ancestor}, tkClass, "N"), EKRException,
                       c.Error);
    } else {
      auto type = TVType::CreateNew(C(), true, 0, {c.Ancestor}, tkClass, "N");
      ASSERT_NE(nullptr, type);
      ASSERT_NE(nullptr, type->GetType());
      // The class kind passed in gave way to the unbounded kind of the ancestor.
      EXPECT_EQ(tkUnbounded, type->GetType()->Kind);
      EXPECT_FALSE(type->IsNew);
      EXPECT_FALSE(type->GetType()->GUID.empty());
    }
    C()->EndAlteration(false);
  }
  // Inside system building the protected ancestors are accepted.
  C()->BeginAlteration();
  {
    // The scope is closed before the alteration ends. The call is the one refused with ancestor 9
    // in the table above, so the scope is the one thing that makes the difference.
    TSystemBuildingScope building(Decl());
    EXPECT_NO_THROW(TVType::CreateNew(C(), true, 0, {9}, tkClass, "U"));
  }
  C()->EndAlteration(false);
}

TEST_F(EntityTest, BoundTypeRefusesAKindChangeAndMakesItsNameUnique) {
  C()->BeginAlteration();
  auto type = TVType::CreateForIDT(C(), true, 33);
  // The refused save leaves the entity usable: Kind is put back and the same object is saved with
  // another name. That name belongs to class 32, so a number is appended and the result is "A 1".
  type->Props->Kind = tkStructure;
  EXPECT_THROW_MSG(type->Save(), EKRException, "запрещено менять свойтсво Kind");
  type->Props->Kind = tkClass;
  type->Props->Name = "A";
  type->Save();
  EXPECT_TEXT_EQ("A 1", Type(33)->Name);
  C()->EndAlteration(true);
}

TEST(ExactnessRulesTest, TableOfTypesAndValues) {
  TDeclaration decl;
  test::AddPlainTypes(decl, 16);
  for (std::int32_t idt : {11, 12, 13, 14, 15}) decl.TypeByIDT(idt)->Kind = tkUnbounded;
  // Type 15 is placed under type 14 as in the fixture, and type 16 keeps the atomic kind from
  // AddPlainTypes, for which even 99 is accepted.
  decl.TypeByIDT(15)->Ancestors->Add(decl.TypeByIDT(14));
  struct TCase {
    std::int32_t IDT;
    std::int16_t Exactness;
    const char* Error;
  };
  // The rows sit close to the limits: a date takes 3 and refuses 4, while a time takes 6 and
  // refuses 3. The trace number joins both columns, so type 15 with exactness 11 shows as 1511 and
  // with -10 as 1490.
  const TCase cases[] = {
      {15, 11, "указана недопустимая точность значения для числового типа"},
      {15, -10, ""},
      {11, 4, "указана недопустимая точность значения для даты"},
      {11, 3, ""},
      {12, 3, "указана недопустимая точность значения для времени"},
      {12, 6, ""},
      {13, 7, "указана недопустимая точность значения для события"},
      {16, 99, ""},  // atomic kind: anything
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.IDT * 100 + c.Exactness);
    EXPECT_TEXT_EQ(c.Error, ExactnessError(decl.TypeByIDT(c.IDT), c.Exactness));
  }
}

TEST(TriggerTableTest, DefaultsAndMasks) {
  EXPECT_EQ(3, TriggerDefault(rkAccordance, 1, 0));
  EXPECT_EQ(3, DeleteRestoreTriggerFor(rkAccordance, 1));
  EXPECT_EQ(2, LackRestoreTriggerFor(rkAccordance, 1));
  // A mask has one bit per trigger value. 59 is 32 + 16 + 8 + 2 + 1, so values 0, 1, 3, 4 and 5
  // are allowed and 2 is not. The unknown kind 10 allows nothing.
  EXPECT_EQ(59, TriggerMask(rkSingle, 0, 0));
  EXPECT_EQ(0, TriggerMask(10, 0, 0));
}

TEST_F(EntityTest, AttributeChecksRefuseBadRelationsAndPlaces) {
  C()->BeginAlteration();
  // Gives every check a fresh unsaved reference to class B, so a wrong value set for one case
  // cannot cause the refusal in the next. With false as the second argument nothing is written
  // until Save.
  auto make = [&](std::int32_t owner) {
    return TVAttr::CreateNew(C(), false, 0, 33, PhysSingleRef, "r", TTypeAddr::CreateForIDT(owner));
  };
  auto single = make(32);
  single->SetRelationKind(rkSingle);
  single->SetMultiplicity(2);
  EXPECT_THROW_MSG(single->Save(), EKRException, "для унитарной ссылки кратность должна быть = 1");
  auto transfer = make(32);
  transfer->SetRelationKind(rkTransfer);
  transfer->SetMultiplicity(2);
  // The multiplicity is right at 2, so the array size of 3 is the one thing left to refuse.
  transfer->Props->ElementCount = 3;
  EXPECT_THROW_MSG(transfer->Save(), EKRException,
                   "для передаточной ссылки размерность массива должна быть равна 2");
  auto trigger = make(32);
  trigger->SetRelationKind(rkSingle);
  trigger->SetMultiplicity(1);
  // The defaults are filled in first so that the other triggers are valid; then the deletion
  // trigger alone is spoiled.
  trigger->SetTriggerDefaults();
  trigger->Props->DelTrigger = 2;  // mask 59 has no bit 2
  EXPECT_THROW_MSG(trigger->Save(), EKRException, "задано недопустимое значение триггера удаления");
  // The standard class 31 is refused as a place for attributes even though the reference itself is
  // of the same form as the others.
  auto standard = make(31);
  EXPECT_THROW_MSG(standard->Save(), EKRException,
                   "атрибуты можно создавать только в суперклассе и пользовательском классе");
  auto exact = TVAttr::CreateNew(C(), false, 11, 15, PhysSingle, "x", TTypeAddr::CreateForIDT(32));
  EXPECT_THROW_MSG(exact->Save(), EKRException,
                   "указана недопустимая точность значения для числового типа");
  C()->EndAlteration(false);
}

// An object nested by value is made with its holder: a class whose nested attribute would nest
// the class again would make every new object endless, so such an attribute is refused. A
// reference or a list of references makes nothing at creation and stays allowed.
TEST_F(EntityTest, NestedAttributeThatWouldNestItsOwnClassIsRefused) {
  C()->BeginAlteration();
  // All cases share one alteration, so attributes accepted earlier stay in class A while later
  // ones are checked. The two refusals come first, and the last case nests C in B, where no path
  // leads back to B.
  const struct {
    const char* Name;
    std::int32_t Owner, Type;
    std::uint8_t Physic;
    bool Refused;
  } cases[] = {
      {"the class itself", 32, 32, PhysSingle, true},
      {"an array of itself", 32, 32, PhysArray, true},
      {"a reference to itself", 32, 32, PhysSingleRef, false},
      {"a list of references to itself", 32, 32, PhysOuterListRef, false},
      {"an unrelated class", 33, 34, PhysSingle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto attr = TVAttr::CreateNew(C(), false, 0, c.Type, c.Physic, "n",
                                  TTypeAddr::CreateForIDT(c.Owner));
    if (c.Refused) {
      EXPECT_THROW_MSG(attr->Save(), EKRException,
                       "вложенное значение атрибута содержало бы объект его же класса");
    } else {
      EXPECT_NO_THROW(attr->Save());
    }
  }
  C()->EndAlteration(false);
}

TEST_F(EntityTest, AttributeSavedCommittedAndReadBackFromTheRecord) {
  C()->BeginAlteration();
  // The empty name is replaced while saving by the name of the value type. Class A ends at slot 7
  // in the fixture, so the new attribute must get a higher number.
  auto attr = TVAttr::CreateNew(C(), true, 2, 15, PhysSingle, "", TTypeAddr::CreateForIDT(32));
  ASSERT_FALSE(attr->IsNew);
  std::int32_t ida = attr->Addr->IDA;
  EXPECT_GT(ida, 7);
  EXPECT_TEXT_EQ("Число", attr->GetAttr()->Name);  // named after its value type
  C()->EndAlteration(true);
  // The number is kept and not the pointer: after the reload the attribute is another object, read
  // from the record. The exactness of 2 and the name made up during saving must both have gone
  // through it.
  C()->ReloadFromKeeper(false);
  TVAttr loaded(C(), true, std::make_unique<TAttrAddr>(32, ida));
  EXPECT_TEXT_EQ("Число", loaded.Props->Name);
  EXPECT_EQ(2, loaded.Props->Exactness);
}

TEST_F(EntityTest, PrimaryAttributeCannotBeDeletedAlone) {
  C()->BeginAlteration();
  // The primary attribute is set straight on the model, since the fixture sets none itself. Slot 7
  // is A.name, and the refusal must come before anything is deleted.
  Type(32)->PrimaryAttr = Attr(32, 7);
  TVAttr name(C(), true, std::make_unique<TAttrAddr>(32, 7));
  EXPECT_THROW_MSG(name.Delete(), EKRException,
                   "Первичный атрибут класса можно удалить только вместе с классом.");
  C()->EndAlteration(false);
}

TEST_F(EntityTest, NewRoleGetsAGUIDAndAUniqueName) {
  C()->BeginAlteration();
  TVRole first(C(), false, nullptr);
  first.Props->Name = "R";
  first.Save();
  // Both roles are saved in one alteration, so the search for a free name has to see the first one
  // before any commit. It uses the same scheme as types: a space and a number.
  TVRole second(C(), false, nullptr);
  second.Props->Name = "R";
  second.Save();
  ASSERT_NE(nullptr, second.GetRole());
  EXPECT_TEXT_EQ("R 1", second.GetRole()->Name);
  EXPECT_FALSE(second.GetRole()->GUID.empty());
  C()->EndAlteration(true);
}

TEST_F(EntityTest, ConnectionWithoutRouteIsRefused) {
  C()->BeginAlteration();
  // The missing route is accepted when it is set and refused by Save, so an entity can be filled
  // in any order before it is checked.
  auto connection = NewConnection(nullptr);
  EXPECT_THROW_MSG(connection->Save(), EKRException, "Источник значения(ий) не задан");
  C()->EndAlteration(false);
}

TEST_F(EntityTest, ConnectionIsWrittenAsASocketChainAndReadBack) {
  C()->BeginAlteration();
  auto connection = NewConnection(TwoStepRoute(1));
  connection->Save();
  ASSERT_NE(nullptr, connection->StartSocket);
  // From the target on A.calc the GetS pointers lead towards the source: the get socket on A.ref,
  // the one on B.ref, then the outgoing main socket on C.val. The SetS pointers lead home from
  // there, through C.backB and B.backA to the target.
  TSocket* target = connection->Socket();
  ASSERT_NE(nullptr, target);
  EXPECT_EQ(skMain, target->Kind);
  EXPECT_EQ(svIn, target->Vector);
  // First step: get socket on A.ref with the activity options (transport count 1).
  TSocket* get1 = target->GetS;
  ASSERT_NE(nullptr, get1);
  EXPECT_EQ(skTrpGet, get1->Kind);
  // The transport count of 1 puts options 3 and 4 on the first get socket, and the second one
  // stays without them.
  EXPECT_TRUE(get1->HasOption(3) && get1->HasOption(4));
  TSocket* get2 = get1->GetS;
  ASSERT_NE(nullptr, get2);
  EXPECT_FALSE(get2->HasOption(3) || get2->HasOption(4));
  TSocket* final = get2->GetS;
  ASSERT_NE(nullptr, final);
  EXPECT_EQ(skMain, final->Kind);
  EXPECT_TRUE(final->HasOption(2));
  // Ways back: the second step's set socket (on C.backB) carries the options, the first not.
  TSocket* set2 = final->SetS;
  ASSERT_NE(nullptr, set2);
  EXPECT_EQ(skTrpSet, set2->Kind);
  // On the way back the marking is mirrored: the socket nearest the source has the options and the
  // one nearest the target has none. With a count of 1 over two steps, each direction has one
  // marked socket.
  EXPECT_TRUE(set2->HasOption(3) && set2->HasOption(4));
  TSocket* set1 = set2->SetS;
  ASSERT_NE(nullptr, set1);
  EXPECT_FALSE(set1->HasOption(3) || set1->HasOption(4));
  EXPECT_EQ(target, set1->SetS);
  EXPECT_EQ(set1, get2->SetS);  // each level's way back, as the declaration record binds it
  // The CID is what ties the chain together as one conglomerate. It has to be the same at the
  // target, at the source end and on the way back, and not 0.
  std::int32_t cid = target->CID;
  EXPECT_NE(0, cid);
  EXPECT_EQ(cid, final->CID);
  EXPECT_EQ(cid, set1->CID);
  C()->EndAlteration(true);

  // Read back from the saved record: the same routes, and the entity agrees with its sockets.
  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  // The address in StartSocket is plain numbers and survives the reload, unlike target and the
  // other socket pointers above, which belong to the declaration before it.
  TConnection loaded(C(), true, TSocketAddr::Copy(*connection->StartSocket));
  ASSERT_NE(nullptr, loaded.Route);
  EXPECT_TRUE(TMetaRoute::SameRoute(loaded.Route.get(), TwoStepRoute(1).get(), false));
  EXPECT_EQ(0, loaded.Activity);
  EXPECT_TRUE(loaded.RouteAgrees());
  // Rewritten in place: the sockets are reused.
  std::int32_t ids = loaded.StartSocket->IDS;
  // Lowering the activity changes options and leaves the route alone, so the stored sockets still
  // agree and are rewritten where they stand. The socket number stays and option 2 goes from the
  // source end.
  loaded.Activity = 1;
  loaded.Save();
  EXPECT_EQ(ids, loaded.StartSocket->IDS);
  EXPECT_FALSE(loaded.Socket()->GetS->GetS->GetS->HasOption(2));
  C()->EndAlteration(true);
}

TEST_F(EntityTest, RewritingAConnectionWithAnotherStepIsRefused) {
  C()->BeginAlteration();
  auto connection = NewConnection(TwoStepRoute(0));
  connection->Save();
  C()->EndAlteration(true);

  C()->BeginAlteration();
  TConnection loaded(C(), true, TSocketAddr::Copy(*connection->StartSocket));
  auto changed = TwoStepRoute(0);
  // Changing the element of one step is enough to break the agreement between the entity and its
  // sockets, even though every attribute on the route is the same.
  changed->Path->Item(2)->GetElement = 1;  // the second step differs from the stored one
  loaded.SetRoute(std::move(changed));
  // The chain no longer agrees, so the source is deleted and written anew.
  EXPECT_FALSE(loaded.RouteAgrees());
  loaded.Save();
  EXPECT_TRUE(loaded.RouteAgrees());
  C()->EndAlteration(true);

  // Writing over a stored chain that differs in a step is refused.
  C()->BeginAlteration();
  // Bound to the address after the rewrite, since the first chain was replaced. WriteToMeta is
  // called directly, without the delete and rebuild that Save does for a changed route, so a
  // mismatch has to be refused here.
  TConnection again(C(), true, TSocketAddr::Copy(*loaded.StartSocket));
  auto other = TwoStepRoute(0);
  other->Path->Item(2)->GetElement = 2;
  again.SetRoute(std::move(other));
  EXPECT_THROW_MSG(again.WriteToMeta(), EKRException, "Неподдерживаемая модификация соединения.");
  // A step more or less cannot be written over the stored chain either: the old sockets would
  // be left behind.
  auto shorter = std::make_unique<TMetaRoute>(5, 0, 0, 0);
  shorter->Path->AddStep(5, 0, 0, 0, 0, 0, 0)->BackIDA = 6;
  again.SetRoute(std::move(shorter));
  EXPECT_THROW_MSG(again.WriteToMeta(), EKRException, "Неподдерживаемая модификация соединения.");
  C()->EndAlteration(false);
}

TEST_F(EntityTest, ActivityTwoWritesTheTargetParameterChainWithoutOptions) {
  C()->BeginAlteration();
  auto connection = NewConnection(std::make_unique<TMetaRoute>(7, 0, 0, 0));
  connection->Activity = 2;
  // The count of 1 would mark the first step in an active connection, as the chain test above
  // shows. Activity 2 must suppress options 3 and 4 on the parameter chain in spite of it.
  auto param = std::make_unique<TMetaRoute>(5, 0, 0, 0);
  param->Path->AddStep(5, 0, 0, 0, 0, 0, 0);
  param->TransportCount = 1;
  connection->SetTargetParamRoute(std::move(param));
  connection->Save();
  TSocket* target = connection->Socket();
  // The parameter chain hangs on the context pointer of the target socket, beside the value chain
  // that starts at GetS.
  ASSERT_NE(nullptr, target->GetCtxS);
  EXPECT_EQ(skTrpGet, target->GetCtxS->Kind);
  EXPECT_FALSE(target->GetCtxS->HasOption(3) || target->GetCtxS->HasOption(4));
  C()->EndAlteration(true);
}

// A functional layer that knows one outgoing functional needing a source parameter.
class TFakeDeclInfo : public TPlainMarks {
 public:
  // The two lookups are inverses for index 9 and give an empty key or 0 for anything else.
  // OutFuncMarks ignores its key, so every functional asked about has a required source parameter,
  // which the value 2 stands for.
  std::string OutFuncKey(std::int32_t index) const override { return index == 9 ? "TOutFunc_Need" : ""; }
  std::int32_t OutFuncIndex(std::string_view key) const override { return key == "TOutFunc_Need" ? 9 : 0; }
  TOutFuncMarks OutFuncMarks(std::string_view) const override {
    TOutFuncMarks marks;
    marks.Known = true;
    marks.SourceParamNeed = 2;
    return marks;
  }
};

TEST_F(EntityTest, RequiredSourceParameterMissingIsRefused) {
  TFakeDeclInfo info;
  // Installed over the declarations of the fixture for this test alone. The object it points to is
  // declared first and so is destroyed after the scope.
  plat::TScopedEngineServices installed(test::WithFunctionalDecls(&info));
  C()->BeginAlteration();
  // The third argument is the index of the outgoing functional, here 9. Its source parameter is
  // left unset, so the refusal is the expected result.
  auto connection = NewConnection(std::make_unique<TMetaRoute>(7, 0, 9, 0));
  EXPECT_THROW_MSG(connection->Save(), EKRException, "праметр источника необходим, но не задан");
  C()->EndAlteration(false);
}

// --- Relations ------------------------------------------------------------------------------

std::unique_ptr<TRelation> NewRelation(TMetaConstructor* c, std::int32_t own, std::int32_t other,
                                       std::uint8_t kind) {
  // Direction and multiplicity are left at their defaults, which read back as 0 and 1 for a single
  // relation. The names go to the two ends, so a test can tell which attribute it got.
  auto relation = std::make_unique<TRelation>(c, false, nullptr);
  relation->SetOwnClass(TTypeAddr::CreateForIDT(own));
  relation->SetOtherClass(TTypeAddr::CreateForIDT(other));
  relation->Kind = kind;
  relation->NameOwn = "own";
  relation->NameOther = "other";
  return relation;
}

TEST_F(EntityTest, RelationRefusesAnUnknownKindAndABadCondition) {
  C()->BeginAlteration();
  // Kind 10 is the unknown kind that also has an empty trigger mask. The second relation has a
  // proper kind, so its condition attribute is the one thing to refuse.
  auto relation = NewRelation(C(), 32, 33, 10);
  EXPECT_TEXT_EQ("TRelation isNew", relation->Description());
  EXPECT_THROW_MSG(relation->Save(), EKRException, "Тип отношения не распознан");
  auto conditioned = NewRelation(C(), 32, 33, rkSingle);
  conditioned->ConditionAttr = 7;  // A.name, a string
  EXPECT_THROW_MSG(conditioned->Save(), EKRException,
                   "Условие к ссылке должно быть логическим атрибутом с унитарным элементом");
  C()->EndAlteration(false);
}

TEST_F(EntityTest, NewTransferRelationGetsMultiplicityTwo) {
  C()->BeginAlteration();
  auto relation = NewRelation(C(), 32, 33, rkTransfer);
  // The wrong number is corrected and not refused: the relation writes 2 both into the link word
  // and as the size of the reference array. A plain attribute entity with a wrong array size is
  // refused instead.
  relation->Multiplicity = 7;
  relation->Save();
  TAttr* own = relation->GetAttr();
  ASSERT_NE(nullptr, own);
  EXPECT_EQ(2, LinkMultiplicity(own->X1));
  EXPECT_EQ(PhysArrayRef, own->Physic);
  EXPECT_EQ(2, own->ElementCount);
  C()->EndAlteration(true);
}

TEST_F(EntityTest, RelationSavedLoadedAndChangedBack) {
  C()->BeginAlteration();
  // Both ends lie in class A, so the number of the own end is kept to find the same side again
  // after each reload. The single reference is the own end and the list is the opposite one.
  auto relation = NewRelation(C(), 32, 32, rkSingle);  // a class referring to itself
  relation->Save();
  ASSERT_NE(nullptr, relation->AttrAddr);
  const std::int32_t ida = relation->AttrAddr->IDA;
  TAttr* own = relation->GetAttr();
  TAttr* other = relation->GetOppositeAttr();
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(PhysSingleRef, own->Physic);
  EXPECT_EQ(PhysOuterListRef, other->Physic);
  EXPECT_EQ(own->CID, other->CID);  // one conglomerate
  C()->EndAlteration(true);

  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  TRelation loaded(C(), true, std::make_unique<TAttrAddr>(32, ida));
  EXPECT_TEXT_EQ("own", loaded.NameOwn);
  EXPECT_TEXT_EQ("other", loaded.NameOther);
  EXPECT_EQ(rkSingle, loaded.Kind);
  EXPECT_EQ(0, loaded.Direction);
  EXPECT_EQ(1, loaded.Multiplicity);
  EXPECT_EQ(32, loaded.OtherClass->IDT);
  // The chain kind is refused and the internal kind accepted, and the same entity is used for
  // both: a refused save leaves it fit for another try. The move from single to internal is
  // possible here because the class refers to itself.
  loaded.Kind = rkChain;
  EXPECT_THROW_MSG(loaded.Save(), EKRException, "запрещено менять вид отношения");
  loaded.Kind = rkInternal;
  loaded.Save();
  EXPECT_EQ(rkInternal, LinkRelKind(loaded.GetAttr()->X1));
  C()->EndAlteration(true);

  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  // Goes the way back, from internal to single, on an entity loaded from the record. The last part
  // checks the link word of the opposite end as well, since a change of kind has to reach both.
  TRelation back(C(), true, std::make_unique<TAttrAddr>(32, ida));
  EXPECT_EQ(rkInternal, back.Kind);
  back.Kind = rkSingle;
  back.Save();
  C()->EndAlteration(true);

  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  TRelation again(C(), true, std::make_unique<TAttrAddr>(32, ida));
  EXPECT_EQ(rkSingle, again.Kind);
  EXPECT_TEXT_EQ("other", again.NameOther);
  EXPECT_EQ(rkSingle, LinkRelKind(again.GetOppositeAttr()->X1));
  C()->EndAlteration(false);
}

// Direction 1 writes the relation from its incoming side: the own end (class A) is the list fed
// by the connection (direction byte 1), the other end (class B) the single reference. Committed
// (the cache sweep reads every end's opposite), read back from the record, saved again.
TEST_F(EntityTest, DirectionOneRelationIsFedOnItsOwnEndAndReadsBack) {
  C()->BeginAlteration();
  auto relation = NewRelation(C(), 32, 33, rkSingle);
  // Direction turns the roles round but not the sides: the entity still belongs to class A, which
  // now holds the list, while the single reference is made in class B.
  relation->Direction = 1;
  relation->Save();
  ASSERT_NE(nullptr, relation->AttrAddr);
  EXPECT_EQ(32, relation->AttrAddr->IDT);
  const std::int32_t ida = relation->AttrAddr->IDA;
  TAttr* own = relation->GetAttr();
  TType* otherType = nullptr;
  // The last argument receives the class in which the opposite attribute was found; an IDA means
  // nothing without it. The check further down goes from B back to A, so the link must be found
  // from either end.
  TAttr* other = C()->OppositeAttr(Type(32), ida, &otherType);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(Type(33), otherType);
  EXPECT_TEXT_EQ("own", own->Name);
  EXPECT_TEXT_EQ("other", other->Name);
  EXPECT_EQ(Type(33), own->AType);
  EXPECT_EQ(1, LinkDirection(own->X1));
  EXPECT_EQ(0, LinkDirection(other->X1));
  EXPECT_EQ(PhysOuterListRef, own->Physic);
  EXPECT_EQ(PhysSingleRef, other->Physic);
  EXPECT_EQ(own, C()->OppositeAttr(Type(33), other->IDA));
  C()->EndAlteration(true);

  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  TRelation loaded(C(), true, std::make_unique<TAttrAddr>(32, ida));
  EXPECT_TEXT_EQ("own", loaded.NameOwn);
  EXPECT_TEXT_EQ("other", loaded.NameOther);
  EXPECT_EQ(1, loaded.Direction);
  EXPECT_EQ(rkSingle, loaded.Kind);
  EXPECT_EQ(32, loaded.OwnClass->IDT);
  EXPECT_EQ(33, loaded.OtherClass->IDT);
  // FirstClass gives the side that holds the reference. For direction 1 that is B, although
  // OwnClass is A.
  EXPECT_EQ(33, loaded.FirstClass()->IDT);
  // Renames the opposite end through the relation. Looking it up again after a commit and a reload
  // shows that the name reached the attribute in class B and that the two ends still find each
  // other.
  loaded.NameOther = "other2";
  loaded.Save();
  C()->EndAlteration(true);

  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  TAttr* back = C()->OppositeAttr(Type(32), ida);
  ASSERT_NE(nullptr, back);
  EXPECT_TEXT_EQ("other2", back->Name);
  EXPECT_EQ(Attr(32, ida), C()->OppositeAttr(Type(33), back->IDA));
  C()->EndAlteration(false);
}

// An embedding relation ends on the embedded class's mount point: the class of the incoming end,
// B for direction 0 and A (the own class) for direction 1. The container's array end finds the
// mount point as its opposite, before and after the commit.
// A configuration that nests data objects the new way (through mount points).
void UseNewEmbedding(TDeclaration& decl) {
  // Both tests call this inside the alteration and before they create a mount point, so the mount
  // point and the relation are made under the same setting.
  decl.GUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
  decl.OldEmbedding = false;
}

TEST_F(EntityTest, EmbeddingRelationEndsOnTheMountPointOfItsIncomingSide) {
  for (std::uint8_t direction : {0, 1}) {
    C()->BeginAlteration();
    UseNewEmbedding(Decl());
    // Direction 0 embeds B (33) in A (32), direction 1 embeds A in B. The mount point must exist
    // in the embedded class before the relation is saved.
    const std::int32_t embedded = direction == 0 ? 33 : 32;
    const std::int32_t container = direction == 0 ? 32 : 33;
    const std::int32_t mountIDA = C()->CreateMountPoint(embedded)->IDA;
    auto relation = NewRelation(C(), 32, 33, rkEmbedding);
    relation->Direction = direction;
    relation->Multiplicity = 3;
    relation->Save();
    TAttr* array = nullptr;
    // There is no break, so the match with the highest number is kept. The second round starts
    // from what the first one committed, and class B then already has its mount point from that
    // round.
    for (std::int32_t ida = 1; ida <= Type(container)->AttrCount(); ++ida)
      if (LinkRelKind(Attr(container, ida)->X1) == rkEmbedding) array = Attr(container, ida);
    ASSERT_NE(nullptr, array) << int(direction);
    EXPECT_EQ(PhysArray, array->Physic);
    EXPECT_EQ(3, array->ElementCount);
    EXPECT_EQ(Type(embedded), array->AType);
    // The own class is A in both rounds. For direction 0 it is the container, so the relation
    // returns the array; for direction 1 it is the embedded class, so the relation returns the
    // mount point.
    EXPECT_EQ(direction == 0 ? array : Attr(embedded, mountIDA), relation->GetAttr());
    TAttr* mount = C()->OppositeAttr(Type(container), array->IDA);
    ASSERT_NE(nullptr, mount);
    EXPECT_EQ(mountIDA, mount->IDA);
    // Kept as a number because the reload below replaces the attribute that array points to.
    const std::int32_t arrayIDA = array->IDA;
    C()->EndAlteration(true);
    C()->ReloadFromKeeper(false);
    EXPECT_EQ(mountIDA, C()->OppositeIDA(Type(container), arrayIDA)) << int(direction);
  }
}

TEST_F(EntityTest, EmbeddingRelationNeedsTheMountPointOfItsIncomingSide) {
  C()->BeginAlteration();
  UseNewEmbedding(Decl());
  C()->CreateMountPoint(33);  // on the other class, which direction 1 does not embed
  auto relation = NewRelation(C(), 32, 33, rkEmbedding);
  relation->Direction = 1;
  EXPECT_THROW_MSG(relation->Save(), EKRException, "В классе [A] нет точки подключения");
  C()->EndAlteration(false);
}

// --- Sources and sortings -------------------------------------------------------------------

// A relation A.own -> B with its list end B.other; returns B.other's IDA.
std::int32_t MakeListRelation(TMetaConstructor* c) {
  // The relation entity is gone when this returns; the attributes it saved stay in the
  // declaration, and the number is enough to find the list end in class B.
  auto relation = NewRelation(c, 32, 33, rkSingle);
  relation->Save();
  return relation->GetOppositeAttr()->IDA;
}

// False both for an address that leads to no socket and for a socket that is marked deleted, so
// callers need not tell the two apart.
bool SocketAlive(TDeclaration& decl, const TSocketAddr& address) {
  TSocket* socket = address.ResolveSocket(decl);
  return socket && !socket->Deleted;
}

TEST_F(EntityTest, SortingIsBuiltInOneConglomerateReadBackAndDeletedWhole) {
  C()->BeginAlteration();
  std::int32_t base = MakeListRelation(C());
  auto sorting = TSorting::CreateNew(C(), std::make_unique<TAttrAddr>(33, base));
  EXPECT_THROW_MSG(sorting->Save(), EKRException, "ключ или блокиратор должен быть указан");
  // The list stands in class B, but its elements are objects of A. Key and filter routes are
  // therefore read from A, where 6 is A.calc, and its name goes into "sort_by_calc".
  sorting->KeyRoute = std::make_unique<TMetaRoute>(6, 0, 0, 0);  // A.calc
  sorting->Save();
  EXPECT_TEXT_EQ("sort_by_calc", sorting->Name);
  TAttr* attr = sorting->SortingAddr->ResolveAttr(Decl());
  ASSERT_NE(nullptr, attr);
  EXPECT_EQ(lrSorting, LinkRole(attr->X1));
  EXPECT_EQ(15, TDeclEntity::GetID(attr->KeyType));
  TSocket* target = nullptr;
  // A null socket makes NextSocket start at the beginning, so this takes the first socket of the
  // sorting, the one its list is fed through.
  ASSERT_TRUE(attr->NextSocket(target, 0));
  EXPECT_EQ(attr->CID, target->CID);
  ASSERT_NE(nullptr, target->GetS);
  ASSERT_NE(nullptr, target->GetS->GetS);
  // The key is a parameter of the source end: two steps along GetS, then sideways through the
  // context pointer. It shares the CID of the sorting, so deleting by conglomerate reaches it.
  TSocket* key = target->GetS->GetS->GetCtxS;
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(skParam, key->Kind);
  EXPECT_EQ(attr->CID, key->CID);
  const std::int32_t sortingIDA = attr->IDA;
  C()->EndAlteration(true);

  C()->ReloadFromKeeper(false);
  C()->BeginAlteration();
  // The older sorting entity is still read below. It holds addresses and routes of its own, so the
  // reload does not affect them.
  TSorting loaded(C(), true, std::make_unique<TAttrAddr>(33, sortingIDA));
  EXPECT_TEXT_EQ("sort_by_calc", loaded.Name);
  EXPECT_EQ(base, loaded.BaseAddr->IDA);
  EXPECT_TRUE(TMetaRoute::SameRoute(loaded.KeyRoute.get(), sorting->KeyRoute.get(), false));
  EXPECT_EQ(nullptr, loaded.FilterRoute);
  std::unique_ptr<TVAttr> keyEntity = loaded.KeyAttrEntity();
  ASSERT_NE(nullptr, keyEntity);
  EXPECT_TEXT_EQ("calc", keyEntity->Props->Name);
  // Read before the deletion, because the sweep below needs it to recognise what belonged to the
  // sorting.
  std::int32_t cid = loaded.SortingAddr->ResolveAttr(Decl())->CID;
  loaded.Delete();
  // Nothing of the conglomerate is left alive.
  for (std::int32_t idt = 32; idt <= 33; ++idt) {
    TType* type = Type(idt);
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      TAttr* a = type->Attrs->AttrByIDA(ida);
      if (!a) continue;
      if (a->CID == cid) {
        EXPECT_TRUE(a->Deleted) << idt << "." << ida;
      }
      for (std::int32_t ids = 1; ids <= a->SocketCount(); ++ids) {
        TSocket* s = a->Sockets->SocketByIDS(ids);
        if (s && s->CID == cid) {
          EXPECT_TRUE(s->Deleted) << idt << "." << ida << "." << ids;
        }
      }
    }
  }
  C()->EndAlteration(false);
}

TEST_F(EntityTest, SortingWithOnlyAFilterIsNamedAfterIt) {
  C()->BeginAlteration();
  std::int32_t base = MakeListRelation(C());
  auto sorting = TSorting::CreateNew(C(), std::make_unique<TAttrAddr>(33, base));
  // Without a key the name is taken from the filter, with the prefix changed to match. Attribute 7
  // of class A is "name", which gives "filter_by_name".
  sorting->FilterRoute = std::make_unique<TMetaRoute>(7, 0, 0, 0);  // A.name
  sorting->Save();
  EXPECT_TEXT_EQ("filter_by_name", sorting->Name);
  C()->EndAlteration(false);
}

TEST_F(EntityTest, BoundConstantSourceIsRebuiltAndAnOldGroupingComesBackOnRollback) {
  C()->BeginAlteration();
  edit::TSourceFunc source(C(), false, nullptr);
  source.SetElemAddr(std::make_unique<TElemAddr>(32, 6, 0));
  source.FuncKind = fkCalc;
  source.ParamNo = 3;
  source.FuncProps->Key = "TAtomConstSourceFunc";
  source.FuncProps->SetParam(1, "5");
  source.Save();
  // Copied as three numbers, so it keeps naming the first socket after the entity that made it has
  // moved on to another one.
  TSocketAddr first(source.StartSocket->IDT, source.StartSocket->IDA, source.StartSocket->IDS);
  EXPECT_EQ(skConstant, source.Socket()->Kind);
  C()->EndAlteration(true);

  C()->BeginAlteration();
  edit::TSourceFunc bound(C(), true, TSocketAddr::Copy(first));
  EXPECT_EQ(3, bound.ParamNo);
  ASSERT_EQ(1, bound.FuncProps->ParamCount());
  EXPECT_TEXT_EQ("5", bound.FuncProps->ParamAt(1));
  // A bound source of this sort is rebuilt even when nothing changed. The old address is dead
  // afterwards and StartSocket names the new socket, so code that keeps an address must take it
  // again after Save.
  bound.Save();  // unchanged, still deleted and written anew
  EXPECT_FALSE(SocketAlive(Decl(), first));
  EXPECT_TRUE(SocketAlive(Decl(), *bound.StartSocket));
  C()->EndAlteration(true);

  C()->BeginAlteration();
  TGroupingVersion_Zero old(C(), true, TSocketAddr::Copy(*bound.StartSocket));
  // The old socket is deleted before the write is refused, as the next check shows. A caller that
  // catches this error must roll back, which brings the socket back; a commit would keep the loss.
  EXPECT_THROW_MSG(old.Save(), EKRException, "старая версия, создание не поддерживается");
  EXPECT_FALSE(SocketAlive(Decl(), *bound.StartSocket));
  C()->EndAlteration(false);
  EXPECT_TRUE(SocketAlive(Decl(), *bound.StartSocket));
}

TEST_F(EntityTest, GroupingWithConstantFalseStoresItAndNoBackConnection) {
  C()->BeginAlteration();
  TGrouping grouping(C(), false, nullptr);
  grouping.SetElemAddr(std::make_unique<TElemAddr>(32, 6, 0));
  grouping.FuncKind = fkCalc;
  // The route runs through A.ref to B.val. The way back is given as attribute 6, but the constant
  // takes the place of a connection along it.
  auto route = std::make_unique<TMetaRoute>(7, 0, 0, 0);
  route->Path->AddStep(5, 0, 0, 0, 0, 0, 0)->BackIDA = 6;
  grouping.Route = std::move(route);
  grouping.BackIsConstant = true;
  grouping.BackConstant = false;
  grouping.Save();
  // Read back within the same alteration. BackIsConstant and BackConstant are separate, so a
  // constant false must not be taken for no constant at all.
  TGrouping loaded(C(), true, TSocketAddr::Copy(*grouping.StartSocket));
  EXPECT_TRUE(loaded.BackIsConstant);
  EXPECT_FALSE(loaded.BackConstant);
  EXPECT_FALSE(loaded.ConstTrueParam9);
  C()->EndAlteration(false);
}

TEST_F(EntityTest, DirectSourceNeedsANonEmbeddingStep) {
  C()->BeginAlteration();
  // The single step becomes an embedding, so no step is left on which the derived connection could
  // be placed.
  Attr(32, 5)->X1 = SetLinkRelKind(Attr(32, 5)->X1, rkEmbedding);
  TDirect direct(C(), false, nullptr);
  direct.SetElemAddr(std::make_unique<TElemAddr>(32, 6, 0));
  direct.FuncKind = fkCalc;
  auto route = std::make_unique<TMetaRoute>(7, 0, 0, 0);
  route->Path->AddStep(5, 0, 0, 0, 0, 0, 0);
  direct.Route = std::move(route);
  EXPECT_THROW_MSG(direct.Save(), EKRException,
                   "цель для построения производного FAR_RULE соединения не найдена");
  C()->EndAlteration(false);
}

// A direct source feeds the target (parameter 2) along its route, and the first step that is no
// embedding (parameter 4, inactive) with the object that step leads to, read in the step's value
// type (not in the step's own type). Both are committed and read back equal.
TEST_F(EntityTest, DirectSourceIsSavedWithItsDerivedConnectionAndReadBack) {
  struct Case {
    const char* name;
    bool embedFirst;                      // A.ref becomes an embedding
    std::vector<std::int32_t> steps;      // step IDAs, each through ref (5)
    std::int32_t last;                    // the end attribute
    std::int32_t derivedIDT;              // where the derived connection lands (on ref)
  };
  // In the third case A.ref is an embedding and is passed over, so the derived connection lands on
  // B.ref and the expected class is 33. In the other two the first step qualifies and the class is
  // 32.
  const Case cases[] = {
      {"A.ref -> B.val", false, {5}, 7, 32},
      {"A.ref -> B.ref -> C.val", false, {5, 5}, 5, 32},
      {"embedded B, then B.ref -> C.val", true, {5, 5}, 5, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C()->BeginAlteration();
    if (c.embedFirst) Attr(32, 5)->X1 = SetLinkRelKind(Attr(32, 5)->X1, rkEmbedding);
    TDirect direct(C(), false, nullptr);
    direct.SetElemAddr(std::make_unique<TElemAddr>(32, 6, 0));
    direct.FuncKind = fkCalc;
    auto route = std::make_unique<TMetaRoute>(c.last, 0, 0, 0);
    for (std::int32_t ida : c.steps) route->Path->AddStep(ida, 0, 0, 0, 0, 0, 0)->BackIDA = 6;
    // The entity gets a copy, so the original can be compared with what was read back after the
    // reload.
    direct.Route = TMetaRoute::Clone(route.get());
    ASSERT_NO_THROW(direct.Save());
    const TSocketAddr start(direct.StartSocket->IDT, direct.StartSocket->IDA,
                            direct.StartSocket->IDS);
    C()->EndAlteration(true);

    C()->ReloadFromKeeper(false);
    C()->BeginAlteration();
    TDirect loaded(C(), true, TSocketAddr::Copy(start));
    EXPECT_EQ(2, loaded.Socket()->ParamNo);
    EXPECT_TRUE(TMetaRoute::SameRoute(loaded.Route.get(), route.get(), false));
    TSocket* derived = nullptr;
    TSocket* s = nullptr;
    // Walks all sockets from the first and keeps the last match. The deletion at the end of a case
    // is rolled back, so sources committed by earlier cases are still there, and the CID check
    // below ties the match to the current one.
    while (Attr(c.derivedIDT, 5)->NextSocket(s, 0))
      if (!s->Deleted && s->IsMain() && s->IsIn() && s->ParamNo == 4) derived = s;
    ASSERT_NE(nullptr, derived) << "no derived connection on the step";
    EXPECT_EQ(fkCalc, derived->FuncKind);
    EXPECT_EQ(loaded.Socket()->CID, derived->CID) << "one conglomerate";
    ASSERT_TRUE(derived->GetA && derived->GetS);
    auto derivedRoute = RouteOfSocket(Type(c.derivedIDT), derived->GetA->IDA, derived->GetS->IDS);
    ASSERT_NE(nullptr, derivedRoute);
    // The derived route ends on the object itself, not on the attribute the main route reads, and
    // has the one step through ref in front of it.
    EXPECT_EQ(IDA_SELF, derivedRoute->Last->IDA);
    ASSERT_EQ(1, derivedRoute->Path->Count());
    EXPECT_EQ(5, derivedRoute->Path->Item(1)->IDA);
    // The direct source's conglomerate goes as a whole.
    loaded.Delete();
    EXPECT_TRUE(derived->Deleted);
    C()->EndAlteration(false);
  }
}

TEST_F(EntityTest, RouteTextOfOneStep) {
  auto route = std::make_unique<TMetaRoute>(7, 0, 0, 0);
  route->Path->AddStep(5, 0, 0, 0, 0, 0, 0);
  // The step is shown with its number and the end attribute without one. The text is read from the
  // target side, so the step in class A stands before the attribute in class B.
  const std::string step = Attr(32, 5)->GetDisplayName() + "[ida=5]";
  EXPECT_TEXT_EQ("  «-  " + step + "  «-  " + Attr(33, 7)->GetDisplayName(),
                 GetMetaRouteText(Type(32), route.get()));
  EXPECT_TEXT_EQ("[nil]", GetMetaRouteText(Type(32), nullptr));
}

// --- Type plug-ins --------------------------------------------------------------------------

TEST_F(EntityTest, TypePluginFindsOrCreatesItsType) {
  const char* guid = "{B6F54013-2306-41F4-BE61-3C22E4DEB694}";
  const std::int32_t count = Decl().Types->Count();
  // With true the call looks for the type and makes nothing: the result is null and the count of
  // types stays. With false a missing type is created, and then the ancestor has to exist and be
  // atomic.
  EXPECT_EQ(nullptr, TCustomTypePlugin::GetOrCreateType(*C(), true, Type(16), guid, "Изображение"));
  EXPECT_EQ(count, Decl().Types->Count());
  EXPECT_THROW_MSG(TCustomTypePlugin::GetOrCreateType(*C(), false, nullptr, guid, "Изображение"),
                   EKRException, "не удалось получить предка");
  EXPECT_THROW_MSG(TCustomTypePlugin::GetOrCreateType(*C(), false, Type(32), guid, "Изображение"),
                   EKRException, "передок не атомарный тип");
  TType* made = TCustomTypePlugin::GetOrCreateType(*C(), false, Type(16), guid, "Изображение");
  ASSERT_NE(nullptr, made);
  EXPECT_TEXT_EQ("Изображение", made->Name);
  EXPECT_EQ(tkAtomic, made->Kind);
  EXPECT_TRUE(made->HasDirectAncestor(Type(16)));
  // The type is found by its GUID, so the other name is ignored and no second type appears.
  EXPECT_EQ(made, TCustomTypePlugin::GetOrCreateType(*C(), false, Type(16), guid, "Другое"));
  EXPECT_EQ(count + 1, Decl().Types->Count());
}

TEST_F(EntityTest, ConnectionOfADynamicAttributeIsMadeInactive) {
  C()->BeginAlteration();
  auto connection = NewConnection(std::make_unique<TMetaRoute>(7, 0, 0, 0));
  connection->SetElemAddr(std::make_unique<TElemAddr>(33, 7, 0));  // B.val, dynamic
  // The target moved to class B, so the route is replaced as well: 6 is now read in B, where it is
  // B.backA. Save lowers the activity to 2 by itself and does not refuse.
  connection->SetRoute(std::make_unique<TMetaRoute>(6, 0, 0, 0));
  connection->Save();
  EXPECT_EQ(2, connection->Activity);
  C()->EndAlteration(false);
}

TEST_F(EntityTest, BaseReferenceConnectionIsNamedAndCannotBeRebuilt) {
  C()->BeginAlteration();
  auto relation = NewRelation(C(), 32, 33, rkSingle);
  relation->Save();
  TAttr* second = relation->GetOppositeAttr();
  ASSERT_NE(nullptr, second);
  // This is the socket through which the relation feeds its list end in B. Bound to it, the
  // connection describes the base link itself, and rebuilding that would cut the relation.
  TSocket* socket = RelationSocketOf(Type(33), second->IDA);
  ASSERT_NE(nullptr, socket);
  TConnection connection(C(), true, std::make_unique<TSocketAddr>(33, second->IDA, socket->IDS));
  EXPECT_TRUE(connection.IsBaseRefConnection());
  const std::string text = connection.Description();
  const std::string suffix = " базовое ссылочное соединение";
  // Checked before the subtraction below, which would wrap to a huge position if the text were
  // shorter than the suffix.
  ASSERT_GE(text.size(), suffix.size());
  EXPECT_TEXT_EQ(suffix, text.substr(text.size() - suffix.size()));
  // A changed route cannot replace it.
  connection.SetRoute(std::make_unique<TMetaRoute>(6, 0, 0, 0));
  // The message ends with the description taken before the route was changed, so the description
  // must not depend on the new route.
  EXPECT_THROW_MSG(connection.Save(), EKRException,
                   "Попытка удалить источник, не поддерживающий пересоздание. " + text);
  C()->EndAlteration(false);
}

TEST_F(EntityTest, BaseListDomainsCarryOverToItsSortings) {
  C()->BeginAlteration();
  std::int32_t base = MakeListRelation(C());
  auto sorting = TSorting::CreateNew(C(), std::make_unique<TAttrAddr>(33, base));
  sorting->KeyRoute = std::make_unique<TMetaRoute>(6, 0, 0, 0);
  sorting->Save();
  // A subclass of A is a valid restriction for a list of A. Saving the base list with it must pass
  // it on to the sorting, which has not been touched since it was saved.
  auto sub = TVType::CreateNew(C(), true, 0, {32}, tkClass, "A2");
  const std::int32_t subIDT = sub->GetType()->IDT;
  TVAttr list(C(), true, std::make_unique<TAttrAddr>(33, base));
  list.Props->Legal->AddIDT(subIDT);
  list.Save();
  TAttr* sortingAttr = sorting->SortingAddr->ResolveAttr(Decl());
  ASSERT_EQ(1, sortingAttr->VTL_LEGAL.Count());
  EXPECT_EQ(subIDT, sortingAttr->VTL_LEGAL.TypeAt(1)->IDT);
  // A sorting refuses triggers of its own.
  TVAttr own(C(), true, std::make_unique<TAttrAddr>(33, sortingAttr->IDA));
  // The sorting is opened as a plain attribute here, so the rule has to hold for attribute
  // entities too and not just for TSorting.
  own.Props->DelTrigger = 1;
  EXPECT_THROW_MSG(own.Save(), EKRException, "для сортировки запрещены триггера");
  C()->EndAlteration(false);
}

// An existing relation between two classes keeps its kind and direction, and its multiplicity
// unless it is an enumeration or an embedding; a refused change writes nothing.
TEST_F(EntityTest, ExistingRelationKeepsItsDirectionAndMultiplicity) {
  C()->BeginAlteration();
  auto relation = NewRelation(C(), 32, 33, rkSingle);
  relation->Save();
  const std::int32_t ida = relation->AttrAddr->IDA;
  C()->EndAlteration(true);

  C()->BeginAlteration();
  TRelation loaded(C(), true, std::make_unique<TAttrAddr>(32, ida));
  // Single to internal is a kind change allowed only on a class that refers to itself.
  loaded.Kind = rkInternal;
  EXPECT_THROW_MSG(loaded.Save(), EKRException, "запрещено менять вид отношения");
  loaded.Kind = rkSingle;
  loaded.Direction = 1;
  EXPECT_THROW_MSG(loaded.Save(), EKRException, "запрещено менять направление отношения");
  loaded.Direction = 0;
  loaded.Multiplicity = 3;
  EXPECT_THROW_MSG(loaded.Save(), EKRException,
                   "кратность отношения можно менять только для перечисления и вложения");
  EXPECT_EQ(0, LinkDirection(loaded.GetAttr()->X1));
  EXPECT_EQ(1, LinkMultiplicity(loaded.GetAttr()->X1));
  C()->EndAlteration(false);

  C()->BeginAlteration();
  auto enumeration = NewRelation(C(), 32, 33, rkEnumeration);
  enumeration->Multiplicity = 3;
  enumeration->Save();
  const std::int32_t enumIDA = enumeration->AttrAddr->IDA;
  C()->EndAlteration(true);
  C()->BeginAlteration();
  TRelation changed(C(), true, std::make_unique<TAttrAddr>(32, enumIDA));
  EXPECT_EQ(3, changed.Multiplicity);
  // An enumeration may change its count after it was committed, and the new number must reach the
  // link word: 3 becomes 4.
  changed.Multiplicity = 4;
  changed.Save();
  EXPECT_EQ(4, LinkMultiplicity(changed.GetAttr()->X1));
  C()->EndAlteration(false);
}

// Classes made straight under the class root have no superobject link: their slot 4 holds an
// attribute of their own. A relation between two of them is made with no settings link, and
// neither attribute 4 is taken for one, whatever it holds.
TEST_F(EntityTest, RelationBetweenClassesWithoutASuperobjectLinkGetsNoSettingsLink) {
  struct TCase {
    const char* Name;
    std::int32_t FourthType;  // the value type of each class's first own attribute
  };
  const TCase cases[] = {{"a number in slot 4", 15}, {"a reference in slot 4", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    C()->BeginAlteration();
    TType* customer = C()->CreateType("Заказчик", tkClass, 29);
    TType* request = C()->CreateType("Заявка", tkClass, 29);
    ASSERT_TRUE(C()->IsFreeUserType(customer));
    // Slots 1 to 3 stand for the root's system attributes; slot 4 of each: a number, or a
    // reference to the other class.
    for (TType* type : {customer, request}) {
      // Three number attributes fill slots 1 to 3, so the next one lands in slot 4. The assertion
      // below guards this: in another slot the attribute would not be where a superobject link is
      // looked for, and the test would prove nothing.
      for (const char* name : {"Тип", "Удален", "Объект"})
        C()->CreateAttr(type->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, 15);
      // A 0 in the table stands for the other class of the pair, which has no fixed number before
      // it is created. The storage form of the attribute follows the same choice.
      const std::int32_t valueType = c.FourthType ? c.FourthType
                                     : type == customer ? request->IDT : customer->IDT;
      TAttr* own = C()->CreateAttr(type->IDT, "Свой", 0, 0, {}, 0, 0, 0, "",
                                   c.FourthType ? PhysSingle : PhysSingleRef, valueType);
      ASSERT_EQ(IDA_SUPEROBJECT, own->IDA);
    }
    auto relation = NewRelation(C(), request->IDT, customer->IDT, rkSingle);
    EXPECT_NO_THROW(relation->Save());
    TAttr* end = relation->GetAttr();
    ASSERT_NE(nullptr, end);
    EXPECT_NE(nullptr, relation->GetOppositeAttr());
    int inits = 0;
    // Counts live incoming sockets of the initial kind on the reference end. Holes are skipped by
    // slot state before the socket is touched, and deleted sockets do not count.
    for (std::int32_t ids = 1; ids <= end->SocketCount(); ++ids) {
      if (end->Sockets->StateByIDS(ids) == srsHole) continue;
      const TSocket* socket = end->Sockets->SocketByIDS(ids);
      if (socket && !socket->Deleted && socket->IsIn() && socket->FuncKind == fkInit) ++inits;
    }
    EXPECT_EQ(0, inits) << "no settings link feeds the reference";
    C()->EndAlteration(false);
  }
}

// A functional layer whose outgoing functionals 11 to 15 declare what their parameters need.
class TParamNeedsInfo : public TPlainMarks {
 public:
  std::string OutFuncKey(std::int32_t index) const override {
    return index >= 11 && index <= 15 ? "TOutFunc_" + std::to_string(index) : "";
  }
  std::int32_t OutFuncIndex(std::string_view key) const override {
    // Uses OutFuncKey for the comparison, so the two lookups cannot drift apart. An unknown key
    // gives 0.
    for (std::int32_t index = 11; index <= 15; ++index)
      if (key == OutFuncKey(index)) return index;
    return 0;
  }
  TOutFuncMarks OutFuncMarks(std::string_view key) const override {
    TOutFuncMarks marks;
    marks.Known = true;
    // In these marks 2 means a parameter is required and 0 that it must not be given. An unknown
    // key matches no case and returns the default marks, still flagged as known.
    switch (OutFuncIndex(key)) {
      case 11: marks.TargetParamNeed = 2; break;
      case 12: marks.SourceParamNeed = marks.TargetParamNeed = 0; break;
      case 13: marks.IterativeMemory = true; break;
      case 14: marks.SourceParamNeed = 2; break;
      case 15: marks.AllowsActivity = false; break;
      default: break;
    }
    return marks;
  }
};

TEST_F(EntityTest, ConnectionChecksFollowTheDeclarationsOfItsFunctionals) {
  TParamNeedsInfo info;
  plat::TScopedEngineServices installed(test::WithFunctionalDecls(&info));
  struct TCase {
    const char* Name;
    std::int32_t MainOut;         // outgoing functional of the main route (A.ref -> B.val)
    std::int32_t MainStep;        // the main route's step: 5 a reference, 6 a number
    bool SourceParam;             // a source-parameter route (B.val)
    std::int32_t TargetParamOut;  // outgoing functional of the target-parameter route; -1 none
    std::uint8_t Activity;
    const char* Error;  // nullptr: saved
  };
  // Most rows use activity 1, so that the rules for active connections stay out of the way.
  // Functional 15 is tried at 0 and at 1, which shows that the activity alone decides. The last
  // row needs 0, because its step through a number is refused on an active route.
  const TCase cases[] = {
      {"target parameter required", 11, 5, false, -1, 1, "целевой праметр необходим, но не задан"},
      {"source parameter not used", 12, 5, true, -1, 1, "праметр источника НЕ нужен, но задан"},
      {"target parameter not used", 12, 5, false, 0, 1, "целевой праметр НЕ нужен, но задан"},
      {"parameter function with iterative memory", 0, 5, false, 13, 1,
       "функция параметра с итеративной памятью (ЗАПРЕЩЕНО)"},
      {"parameter function with parameters", 0, 5, false, 14, 1,
       "функция параметра с параметрами (ЗАПРЕЩЕНО)"},
      {"passive functional, active connection", 15, 5, false, -1, 0,
       "в активном соединении задан параметр, который не может быть активным"},
      {"passive functional, less active connection", 15, 5, false, -1, 1, nullptr},
      {"active route through a non-reference", 0, 6, false, -1, 0,
       "невозможно строить активное соединение через полуссылку или отсутствует указание "
       "оппозитного атрибута при переходе через монтирование"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    C()->BeginAlteration();
    auto route = std::make_unique<TMetaRoute>(7, 0, c.MainOut, 0);
    route->Path->AddStep(c.MainStep, 0, 0, 0, 0, 0, 0)->BackIDA = 6;
    auto connection = NewConnection(std::move(route));
    connection->Activity = c.Activity;
    if (c.SourceParam) connection->SetSourceParamRoute(std::make_unique<TMetaRoute>(7, 0, 0, 0));
    // 0 is a route without a functional and -1 is no route at all, so the test must let 0 through:
    // the third row depends on a parameter that is given but plain.
    if (c.TargetParamOut >= 0)
      connection->SetTargetParamRoute(std::make_unique<TMetaRoute>(7, 0, c.TargetParamOut, 0));
    if (c.Error) {
      EXPECT_THROW_MSG(connection->Save(), EKRException, c.Error);
      // The entity stays new after a refusal and loses the mark after a save, so the caller can
      // correct it and try again.
      EXPECT_TRUE(connection->IsNew);
    } else {
      EXPECT_NO_THROW(connection->Save());
      EXPECT_FALSE(connection->IsNew);
    }
    C()->EndAlteration(false);
  }
}

TEST_F(EntityTest, TriggerDefaultsOfAnAccordanceEndInDirectionOne) {
  TVAttr attr(C(), false, nullptr);
  attr.SetRelationKind(rkAccordance);
  attr.SetDirection(1);
  // The defaults depend on kind and direction, so both are set first. The three results are the
  // same 3, 3 and 2 that the table test reads from the trigger functions. Nothing is saved, so no
  // alteration is opened.
  attr.SetTriggerDefaults();
  EXPECT_EQ(3, attr.Props->DelTrigger);
  EXPECT_EQ(3, attr.Props->RstrDelTrgr);
  EXPECT_EQ(2, attr.Props->RstrLackTrgr);
}

// The base entity: saving runs its steps in order and clears the new mark only when all passed;
// the description turns an ordinary error into text and lets an abort through.
class TStepEntity : public TVirtualMeta {
 public:
  using TVirtualMeta::TVirtualMeta;
  // Each step adds a letter to Steps, so one string shows both which steps ran and in what order.
  void LoadFromMeta() override { Steps += "L"; }
  void WriteToMeta() override { Steps += "W"; }
  void DeleteFromMeta() override { Steps += "D"; }
  void Validate() override {
    // The letter is added before the error is raised, so a failed save leaves "V" and shows that
    // checking began and nothing followed.
    Steps += "V";
    if (FailValidate) RaiseError("неверная сущность");
  }
  void AfterWrite() override { Steps += "A"; }
  void GetText(std::string& text) const override {
    if (TextError == 1) RaiseError("нет адреса");
    if (TextError == 2) plat::Abort();
    TVirtualMeta::GetText(text);
  }
  std::string Steps;
  bool FailValidate = false;
  int TextError = 0;
};

TEST_F(EntityTest, BaseEntitySavesInOrderAndDescribesItsErrors) {
  TStepEntity entity(C(), true);
  entity.FailValidate = true;
  // The write and the step after it must not run once the check fails. The letters are cleared
  // before the second try, so "VWA" comes from that save alone.
  EXPECT_THROW_MSG(entity.Save(), EKRException, "неверная сущность");
  EXPECT_EQ("V", entity.Steps);
  EXPECT_TRUE(entity.IsNew);
  entity.FailValidate = false;
  entity.Steps.clear();
  entity.Save();
  EXPECT_EQ("VWA", entity.Steps);
  EXPECT_FALSE(entity.IsNew);
  // Reload and Delete are accepted now because the save cleared the new mark; new entities refuse
  // both. They add L and D to the same string.
  entity.Reload();
  entity.Delete();
  EXPECT_EQ("VWALD", entity.Steps);

  entity.TextError = 1;
  // An ordinary error becomes part of the description, so a caller that is putting a message
  // together does not fail on it. An abort means the work is to stop and must come through
  // unchanged.
  EXPECT_TEXT_EQ("Ошибка при получении описания: нет адреса", entity.Description());
  entity.TextError = 2;
  EXPECT_THROW(entity.Description(), plat::EAbort);
}

// A refused save changes nothing, keeps the entity new and leaves no bracket of the alteration
// open (a source that fails while building its route closes its conglomerate and marking).
TEST_F(EntityTest, RefusedSavesLeaveTheEntityNewAndNothingOpen) {
  C()->BeginAlteration();
  // Counted before the refused save; a slot left behind by a half-done write would raise the
  // number.
  const std::int32_t attrs = Type(32)->AttrCount();
  auto single = TVAttr::CreateNew(C(), false, 0, 33, PhysSingleRef, "r", TTypeAddr::CreateForIDT(32));
  single->SetRelationKind(rkSingle);
  single->SetMultiplicity(2);
  EXPECT_THROW(single->Save(), EKRException);
  EXPECT_TRUE(single->IsNew);
  EXPECT_EQ(attrs, Type(32)->AttrCount());

  // The embedding again leaves the direct source without a place for its derived connection. By
  // then it has opened a conglomerate and socket marking, and both have to be closed on the way
  // out although an error passes through.
  Attr(32, 5)->X1 = SetLinkRelKind(Attr(32, 5)->X1, rkEmbedding);
  TDirect direct(C(), false, nullptr);
  direct.SetElemAddr(std::make_unique<TElemAddr>(32, 6, 0));
  direct.FuncKind = fkCalc;
  auto route = std::make_unique<TMetaRoute>(7, 0, 0, 0);
  route->Path->AddStep(5, 0, 0, 0, 0, 0, 0);
  direct.Route = std::move(route);
  EXPECT_THROW(direct.Save(), EKRException);
  EXPECT_TRUE(direct.IsNew);
  EXPECT_FALSE(C()->Alteration().InConglomerate());
  EXPECT_FALSE(C()->Alteration().IsMarkingSockets());
  C()->EndAlteration(false);
}

// A second object-hierarchy relation of a class is only warned about: it is still created.
TEST_F(EntityTest, SecondObjectHierarchyRelationIsStillCreated) {
  C()->BeginAlteration();
  auto first = NewRelation(C(), 32, 32, rkInternal);
  first->Save();
  // The second relation gets names of its own, so the two pairs can be told apart in the one
  // class. It must receive another attribute and not reuse the first.
  auto second = NewRelation(C(), 32, 32, rkInternal);
  second->NameOwn = "own2";
  second->NameOther = "other2";
  EXPECT_NO_THROW(second->Save());
  ASSERT_NE(nullptr, second->GetAttr());
  EXPECT_NE(first->AttrAddr->IDA, second->AttrAddr->IDA);
  EXPECT_EQ(rkInternal, LinkRelKind(second->GetAttr()->X1));
  EXPECT_FALSE(second->IsNew);
  C()->EndAlteration(false);
}

}  // namespace
}  // namespace kr
