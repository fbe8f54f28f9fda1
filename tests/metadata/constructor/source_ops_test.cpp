// The constructor's operations that create relations and connections, find and delete the value
// source of a socket, and find sortings, over a bootstrapped declaration.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "bootstrapped_constructor.h"
#include "foundation/base/errors.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/relations.h"
#include "metadata/entities/source_connections.h"
#include "storage/base/atom_value_base.h"
#include "platform/exception.h"
#include "struct_alteration_hook_fake.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr const char* kClosedSession =
    "Сесиия модификации метаданных должна быть открыта (not hvAlteration)";

using test::TPlainMarks;

// Classes A (32) and B (33) under the standard class, each with the superobject link (IDA 4);
// A.num (5) a number, A.text (6) a string, A.calc (7) a number fed by connections.
class SourceOpsTest : public test::BootstrappedConstructorTest {
 protected:
  void SetUp() override {
    installed_.emplace(test::WithFunctionalDecls(&marks));
    BootstrappedConstructorTest::SetUp();
    a = UserClass("A");
    b = UserClass("B");
    mc->CreateSimpleAttr(a->IDT, "num", 0, 0, 15);
    mc->CreateSimpleAttr(a->IDT, "text", 0, 0, 10);
    mc->CreateSimpleAttr(a->IDT, "calc", 0, 0, 15);
  }
  void TearDown() override {
    BootstrappedConstructorTest::TearDown();
    mc.reset();
    installed_.reset();
  }

  TAttr* Attr(TType* type, std::int32_t ida) { return type->Attrs->AttrByIDA(ida); }
  // A single relation A.own -> B with its list end in B; returns A's end.
  TAttr* SingleRelation(std::int32_t keyAttrA = 0) {
    return mc->CreateRelationEnd(a, 0, keyAttrA, 0, 0, 1, 0, rkSingle, "other", "own", b);
  }
  std::int32_t NewSocket(TType* type, std::int32_t ida, std::uint8_t kind, std::uint8_t vector,
                         std::int32_t paramNo) {
    TSocket record;
    record.Kind = kind;
    record.Vector = vector;
    record.FuncKind = fkCalc;
    record.ParamNo = paramNo;
    return mc->WriteNewSocket(type->IDT, ida, record);
  }

  TPlainMarks marks;
  std::optional<plat::TScopedEngineServices> installed_;
  TType* a = nullptr;
  TType* b = nullptr;
};

// --- Relations ------------------------------------------------------------------------------

TEST_F(SourceOpsTest, RelationIsKeptOnlyWhenAskedAndItsEndIsInClassA) {
  for (bool keep : {true, false}) {
    const std::int32_t before = a->AttrCount();
    const std::string own = keep ? "own" : "own2";
    const std::string otherName = keep ? "other" : "other2";
    std::unique_ptr<TRelation> relation =
        mc->CreateRelation(keep, a, 0, 0, 0, 0, 1, 0, rkSingle, otherName, own, b);
    EXPECT_EQ(keep, relation != nullptr);
    ASSERT_EQ(before + 1, a->AttrCount());
    TAttr* end = Attr(a, a->AttrCount());
    EXPECT_TEXT_EQ(own, end->Name);
    EXPECT_EQ(b, end->AType);
    TType* otherType = nullptr;
    TAttr* other = mc->OppositeAttr(a, end->IDA, &otherType);
    EXPECT_EQ(b, otherType);
    EXPECT_TEXT_EQ(otherName, other->Name);
    EXPECT_EQ(a, other->AType);
    if (relation) {
      EXPECT_EQ(end, relation->GetAttr());
    }
  }
  TAttr* end = SingleRelation();
  ASSERT_NE(nullptr, end);
  EXPECT_EQ(end, Attr(a, end->IDA));
  EXPECT_EQ(b, end->AType);
  EXPECT_TRUE(TMetaConstructor::IsRelationAttr(end));
}

// A's element attribute keys the list end in B: the element address on A's side belongs to
// class A.
TEST_F(SourceOpsTest, ElementAttributeOfASideKeysTheListEndOfB) {
  TAttr* own = SingleRelation(5);
  TType* otherType = nullptr;
  TAttr* list = mc->OppositeAttr(a, own->IDA, &otherType);
  ASSERT_TRUE(list->IsList());
  EXPECT_EQ(15, TDeclEntity::GetID(list->KeyType));
  EXPECT_EQ(nullptr, own->KeyType);
}

// The embedded class (B for direction 0, A for direction 1) has its "MountPoint" attribute
// before the relation is written; one it has already is used. The relation then ends on it: the
// container's array end finds the mount point as its opposite. Without mount points (old
// embedding) the incoming end is an ordinary reference.
TEST_F(SourceOpsTest, EmbeddingRelationGivesTheEmbeddedClassItsMountPointFirst) {
  struct TCase {
    bool OldEmbedding;
    bool MountBefore;
    std::uint8_t Direction;
  };
  for (const TCase& c : {TCase{true, false, 0}, TCase{false, true, 0}, TCase{false, false, 0},
                         TCase{false, false, 1}, TCase{true, false, 1}}) {
    SCOPED_TRACE(testing::Message() << c.OldEmbedding << c.MountBefore << int(c.Direction));
    TType* container = UserClass("Контейнер");
    TType* embedded = UserClass("Вложенный");
    TAttr* existing = c.MountBefore ? mc->CreateMountPoint(embedded->IDT) : nullptr;
    const std::int32_t count = embedded->AttrCount();
    Decl().OldEmbedding = c.OldEmbedding;
    TType* classA = c.Direction == 0 ? container : embedded;
    TType* classB = c.Direction == 0 ? embedded : container;
    TAttr* end = mc->CreateRelationEnd(classA, 0, 0, 0, 0, 2, c.Direction, rkEmbedding, "b-end",
                                       "a-end", classB);
    Decl().OldEmbedding = false;
    ASSERT_NE(nullptr, end);
    EXPECT_EQ(end, classA->Attrs->AttrByIDA(end->IDA));
    TAttr* mount = mc->MountPointAttr(embedded->IDT);
    EXPECT_EQ(!c.OldEmbedding, mount != nullptr);
    if (existing) {
      EXPECT_EQ(existing, mount);
      EXPECT_EQ(count, embedded->AttrCount());
    }
    EXPECT_EQ(nullptr, mc->MountPointAttr(container->IDT));
    TAttr* array = end;
    if (c.Direction != 0 && mount) {
      // A mount point serves every container; the relation is found from the container's side.
      EXPECT_EQ(mount, end);
      array = Attr(container, container->AttrCount());
    } else if (c.Direction != 0) {
      array = mc->OppositeAttr(classA, end->IDA);
    }
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(PhysArray, array->Physic);
    EXPECT_EQ(2, array->ElementCount);
    TAttr* incoming = mc->OppositeAttr(container, array->IDA);
    ASSERT_NE(nullptr, incoming);
    EXPECT_EQ(embedded->Attrs->AttrByIDA(incoming->IDA), incoming);
    if (mount) {
      EXPECT_EQ(mount, incoming);
      EXPECT_TEXT_EQ("MountPoint", mount->Name);
    } else {
      EXPECT_EQ(PhysSingleRef, incoming->Physic);
      EXPECT_EQ(1, TMetaConstructor::RelationDirection(incoming));
    }
  }
  mc->EndAlteration(true);
}

TEST_F(SourceOpsTest, RelationErrorsPassOn) {
  EXPECT_THROW_MSG(mc->CreateRelation(true, a, 0, 0, 0, 0, 1, 0, rkSingle, "", "", nullptr),
                   plat::Exception, "классы отношения не заданы");
  EXPECT_THROW_MSG(mc->CreateRelationEnd(nullptr, 0, 0, 0, 0, 1, 0, rkSingle, "", "", b),
                   plat::Exception, "классы отношения не заданы");
  EXPECT_THROW_MSG(mc->CreateRelation(true, a, 0, 0, 0, 0, 1, 0, 10, "", "", b), plat::Exception,
                   "Тип отношения не распознан");
  mc->EndAlteration(true);
  EXPECT_THROW_MSG(mc->CreateRelationEnd(a, 0, 0, 0, 0, 1, 0, rkSingle, "", "", b),
                   plat::Exception, kClosedSession);
}

// --- Connections ----------------------------------------------------------------------------

TEST_F(SourceOpsTest, ConnectionReadsAnAttributeOfTheSameObjectWithItsParameterRoutes) {
  TSocketPlace place = mc->CreateConnection(0, a->IDT, fkCalc,
                                            std::make_unique<TMetaRoute>(6, 0, 0, 0),
                                            std::make_unique<TMetaRoute>(6, 0, 0, 0), 0, 0, 0, 5,
                                            0, 3, 0, 7);
  EXPECT_EQ(a->IDT, place.IDT);
  EXPECT_EQ(7, place.IDA);
  TSocket* target = mc->Alteration().SocketByIDs(place.IDT, place.IDA, place.IDS);
  ASSERT_NE(nullptr, target);
  EXPECT_EQ(skMain, target->Kind);
  EXPECT_EQ(svIn, target->Vector);
  EXPECT_EQ(fkCalc, target->FuncKind);
  EXPECT_EQ(3, target->ParamNo);
  ASSERT_NE(nullptr, target->GetS);
  EXPECT_EQ(Attr(a, 5), target->GetA);

  std::unique_ptr<TCustomSource> source =
      mc->SourceEntityFor(TSocketAddr(place.IDT, place.IDA, place.IDS));
  auto* connection = dynamic_cast<TConnection*>(source.get());
  ASSERT_NE(nullptr, connection);
  ASSERT_NE(nullptr, connection->Route);
  EXPECT_EQ(0, connection->Route->Path->Count());
  EXPECT_EQ(5, connection->Route->Last->IDA);
  EXPECT_EQ(0, connection->Activity);
  ASSERT_NE(nullptr, connection->TargetParamRoute);
  EXPECT_EQ(6, connection->TargetParamRoute->Last->IDA);
  ASSERT_NE(nullptr, connection->SourceParamRoute);
  EXPECT_EQ(6, connection->SourceParamRoute->Last->IDA);
}

// The parameter of a source functional names an attribute by its number; the value read must
// fit that attribute's type.
TEST_F(SourceOpsTest, SourceFunctionalConnectionIsInactiveAndChecksItsParameter) {
  const std::int32_t number = static_cast<std::int32_t>(Attr(a, 5)->UID);
  TSocketPlace place = mc->CreateSourceFuncConnection(number, a->IDT, 0, 0, 0, 5, 0, 7);
  TSocket* target = mc->Alteration().SocketByIDs(place.IDT, place.IDA, place.IDS);
  ASSERT_NE(nullptr, target);
  EXPECT_EQ(4, target->FuncKind);
  EXPECT_EQ(number, target->ParamNo);
  TConnection loaded(mc.get(), true,
                     std::make_unique<TSocketAddr>(place.IDT, place.IDA, place.IDS));
  EXPECT_EQ(2, loaded.Activity);
  EXPECT_EQ(nullptr, loaded.TargetParamRoute);
  EXPECT_EQ(nullptr, loaded.SourceParamRoute);

  const std::int32_t text = static_cast<std::int32_t>(Attr(a, 6)->UID);
  EXPECT_THROW_MSG(mc->CreateSourceFuncConnection(text, a->IDT, 0, 0, 0, 5, 0, 7),
                   plat::Exception, "попытка построить несовместимый источник данных");
}

// Closing an open parameter (an attribute kept in storage mode 4) feeds the parameter's number
// with the chosen attribute of the same object: the sourced element's whole array when asked, the
// chosen array's whole value when its element 0 is not read as one value. The closing is the one
// the parameter's closings list.
TEST_F(SourceOpsTest, ClosingAnOpenParameterReadsTheChosenAttributeIntoTheParameter) {
  const std::int32_t open = mc->CreateSimpleAttr(a->IDT, "open", 4, 0, 15)->IDA;
  const std::int32_t pair =
      mc->CreateAttr(a->IDT, "pair", 0, 0, {"x", "y"}, 2, 0, 0, "", PhysArray, 15)->IDA;
  const std::int32_t number = static_cast<std::int32_t>(Attr(a, open)->UID);
  const TAttrAddr param(a->IDT, open);
  struct TCase {
    const char* What;
    bool Single, Whole;
    std::int32_t Chosen, ChosenElement, Fed;
    bool TargetWhole, ReadsWhole;
  };
  const TCase cases[] = {
      {"a plain value", true, false, 5, 0, 7, false, false},
      {"a plain value, not single", false, false, 5, 0, 7, false, false},
      {"the chosen array whole", false, false, pair, 0, 7, false, true},
      {"the chosen array as one value", true, false, pair, 0, 7, false, false},
      {"one element of the chosen array", false, false, pair, 2, 7, false, false},
      {"into the sourced array whole", true, true, 5, 0, pair, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TSocketPlace place =
        mc->CloseOpenParameter(param, a->IDT, c.Single, c.Whole, c.ChosenElement, c.Chosen, 0,
                               c.Fed);
    TSocket* target = mc->Alteration().SocketByIDs(place.IDT, place.IDA, place.IDS);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(c.Fed, place.IDA);
    EXPECT_EQ(4, target->FuncKind);
    EXPECT_EQ(number, target->ParamNo);
    EXPECT_EQ(c.TargetWhole, target->HasOption(0));
    ASSERT_NE(nullptr, target->GetS);
    EXPECT_EQ(c.Chosen, target->GetA->IDA);
    EXPECT_EQ(c.ChosenElement, target->GetS->Element);
    EXPECT_EQ(c.ReadsWhole, target->GetS->HasOption(0));
    std::unique_ptr<TAddrList> closings;
    mc->ListSourceParamSockets(a, c.Fed, closings, number, 0);
    ASSERT_EQ(1, closings->Count());
    EXPECT_EQ(place.IDS, static_cast<TSocketAddr*>(closings->Item(1))->IDS);
    mc->DeleteSource(TSocketAddr(place.IDT, place.IDA, place.IDS));
  }
  for (std::int32_t notOpen : {5, 99}) {
    EXPECT_THROW_MSG(mc->CloseOpenParameter(TAttrAddr(a->IDT, notOpen), a->IDT, true, false, 0,
                                            5, 0, 7),
                     plat::Exception, "атрибут не является открытым параметром");
  }
}

TEST_F(SourceOpsTest, ConnectionErrors) {
  EXPECT_THROW_MSG(mc->CreateConnection(0, a->IDT, fkCalc, nullptr, nullptr, 0, 0, 0, 5, 0, 1, 0,
                                        99),
                   plat::Exception, "атрибут не найден: 32.99");
  mc->EndAlteration(true);
  EXPECT_THROW_MSG(mc->CreateConnection(0, a->IDT, fkCalc, nullptr, nullptr, 0, 0, 0, 5, 0, 1, 0,
                                        7),
                   plat::Exception, kClosedSession);
}

// --- Sources of sockets ---------------------------------------------------------------------

TEST_F(SourceOpsTest, SourceEntityByTheSocketKindAndTheParameterItFeeds) {
  Attr(a, 7)->SetCalcFunc(new TFuncPlaceholder(flkIncoming, std::string(kKeyInFuncDirect)));
  Attr(a, 5)->SetCalcFunc(new TFuncPlaceholder(flkIncoming, "TInFunc_AnySimpleEqual"));
  struct TCase {
    std::int32_t IDA;
    std::uint8_t Kind, Vector;
    std::int32_t ParamNo;
    const std::type_info* Expected;  // nil: not a source socket
  };
  const TCase cases[] = {
      {7, skConstant, svIn, 3, &typeid(edit::TSourceFunc)},
      {7, skMain, svIn, 5, &typeid(TGrouping)},
      {7, skMain, svIn, 2, &typeid(TDirect)},
      {7, skMain, svIn, 1, &typeid(TConnection)},
      {5, skMain, svIn, 5, &typeid(TConnection)},  // parameter 5 of another functional
      {5, skMain, svIn, 2, &typeid(TConnection)},
      {7, skMain, svOut, 1, nullptr},
      {7, skTrpGet, svOut, 1, nullptr},
      {7, skParam, svIn, 1, nullptr},
  };
  for (const TCase& c : cases) {
    std::int32_t ids = NewSocket(a, c.IDA, c.Kind, c.Vector, c.ParamNo);
    TSocketAddr address(a->IDT, c.IDA, ids);
    if (!c.Expected) {
      EXPECT_THROW_MSG(mc->SourceEntityFor(address), plat::Exception,
                       "сокет не является сокетом источника");
      EXPECT_THROW_MSG(mc->DeleteSource(address), plat::Exception,
                       "сокет не является сокетом источника");
      continue;
    }
    std::unique_ptr<TCustomSource> source = mc->SourceEntityFor(address);
    ASSERT_NE(nullptr, source);
    const TCustomSource& entity = *source;
    EXPECT_EQ(*c.Expected, typeid(entity)) << int(c.Kind) << "/" << c.ParamNo;
    EXPECT_FALSE(source->IsNew);
    EXPECT_EQ(ids, source->StartSocket->IDS);
  }
  EXPECT_THROW_MSG(mc->SourceEntityFor(TSocketAddr(a->IDT, 7, 99)), plat::Exception,
                   "сокет не найден");
}

TEST_F(SourceOpsTest, DeletedSourceTakesItsSocketAlong) {
  TSocketPlace place =
      mc->CreateConnection(2, a->IDT, fkCalc, nullptr, nullptr, 0, 0, 0, 5, 0, 1, 0, 7);
  TSocketAddr address(place.IDT, place.IDA, place.IDS);
  mc->DeleteSource(address);
  TSocket* socket = address.ResolveSocket(Decl());
  EXPECT_TRUE(!socket || socket->Deleted);
  EXPECT_THROW_MSG(mc->DeleteSource(address), plat::Exception, "сокет не найден");
}

TEST_F(SourceOpsTest, SourceEndOfASocketAsObjectsAndAsAnEditableSocket) {
  TSocketPlace place =
      mc->CreateConnection(2, a->IDT, fkCalc, nullptr, nullptr, 1, 0, 0, 5, 0, 1, 0, 7);
  TSocket* target = mc->Alteration().SocketByIDs(place.IDT, place.IDA, place.IDS);
  TSocketObjects end = mc->SourceEndObjects(place.IDT, place.IDA, place.IDS);
  EXPECT_EQ(a, end.Type);
  EXPECT_EQ(Attr(a, 5), end.Attr);
  ASSERT_NE(nullptr, end.Socket);
  EXPECT_EQ(target->GetS, end.Socket);
  TSocketObjects none = mc->SourceEndObjects(a->IDT, 7, 99);
  EXPECT_EQ(nullptr, none.Type);
  EXPECT_EQ(nullptr, none.Attr);
  EXPECT_EQ(nullptr, none.Socket);

  std::unique_ptr<TTypeAddr> typeAddr = TTypeAddr::CreateForIDT(a->IDT);
  std::unique_ptr<TVSocket> socket = mc->SourceSocketEntity(*typeAddr, 7, place.IDS);
  ASSERT_NE(nullptr, socket);
  EXPECT_FALSE(socket->IsNew);
  EXPECT_EQ(5, socket->Addr->IDA);
  EXPECT_EQ(end.Socket->IDS, socket->Addr->IDS);
  EXPECT_EQ(1, socket->Props->Option0);
  EXPECT_THROW_MSG(mc->SourceSocketEntity(*typeAddr, 7, 99), plat::Exception, "сокет не найден");
  EXPECT_THROW_MSG(mc->SourceSocketEntity(*TTypeAddr::CreateForIDT(999), 7, place.IDS),
                   plat::Exception, "тип не найден: 999");
  // Deleted, the socket is gone for its entity too: a second delete is refused.
  socket->Delete();
  EXPECT_TRUE(end.Socket->Deleted);
  EXPECT_THROW_MSG(socket->Delete(), plat::Exception, "сокет не найден");
}

TEST_F(SourceOpsTest, EmbedPathMatchOfASocket) {
  TSocketPlace place =
      mc->CreateConnection(2, a->IDT, fkCalc, nullptr, nullptr, 0, 0, 0, 5, 0, 1, 0, 7);
  TEmbedPath empty;
  EXPECT_THROW_MSG(mc->MatchesEmbedPath(a, 7, nullptr, place.IDS), plat::Exception,
                   "(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  EXPECT_THROW_MSG(mc->MatchesEmbedPath(a, 7, &empty, place.IDS), plat::Exception,
                   "(not assigned(AEmbed)) or (AEmbed.Len = 0)");
  TEmbedPath path;
  path.AddStep(b->IDT, 4, 0);
  EXPECT_FALSE(mc->MatchesEmbedPath(a, 7, &path, place.IDS));  // no step on the way
}

// B embedded twice in A (an embedding array of two elements): a source of B's attribute saved
// through B's mount point into A, for one element, lies on that element's embedding path only.
TEST_F(SourceOpsTest, ASourceThroughTheMountPointLiesOnItsEmbeddingPath) {
  ASSERT_FALSE(Decl().OldEmbedding);
  TAttr* cells = mc->CreateRelationEnd(a, 0, 0, 0, 0, 2, 0, rkEmbedding, "Владелец", "Ячейки", b);
  const std::int32_t array = cells->IDA;
  TAttr* mount = mc->MountPointAttr(b->IDT);
  ASSERT_NE(nullptr, mount);
  const std::int32_t label = mc->CreateSimpleAttr(b->IDT, "label", 0, 0, 10)->IDA;
  // The route the designer builds for such a source: one step over the mount point into A,
  // back over A's embedding array at the element (which only A has: the mount point is declared
  // of the class root), to A.text.
  auto save = [&](std::int32_t element) {
    TConnection connection(mc.get(), false, nullptr);
    connection.SetElemAddr(std::make_unique<TElemAddr>(b->IDT, label, 0));
    connection.FuncKind = fkCalc;
    connection.ParamNo = 1;
    connection.Activity = 2;
    auto route = std::make_unique<TMetaRoute>(6, 0, 0, 0);
    route->Path->AddStep(mount->IDA, 0, 0, element, 0, a->IDT, 0)->BackIDA = array;
    connection.SetRoute(std::move(route));
    connection.Save();
    return connection.StartSocket->IDS;
  };
  const std::int32_t first = save(1), second = save(2);
  // The way back lies on A's embedding array, and the route reads back with it.
  TConnection loaded(mc.get(), true, std::make_unique<TSocketAddr>(b->IDT, label, second));
  ASSERT_NE(nullptr, loaded.Route);
  ASSERT_EQ(1, loaded.Route->Path->Count());
  const TInterimMetaRouteUnit* step = loaded.Route->Path->Item(1);
  EXPECT_EQ(mount->IDA, step->IDA);
  EXPECT_EQ(a->IDT, step->GetType);
  EXPECT_EQ(2, step->SetElement);
  EXPECT_EQ(array, step->BackIDA);
  EXPECT_EQ(6, loaded.Route->Last->IDA);
  struct TCase {
    std::int32_t IDT, IDA, Element;
    bool First, Second;
  };
  const TCase cases[] = {
      {a->IDT, array, 1, true, false}, {a->IDT, array, 2, false, true},
      {a->IDT, array, 0, false, false}, {a->IDT, 6, 1, false, false},
      {b->IDT, array, 1, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.IDT << "." << c.IDA << "[" << c.Element << "]");
    TEmbedPath path;
    path.AddStep(c.IDT, c.IDA, c.Element);
    EXPECT_EQ(c.First, mc->MatchesEmbedPath(b, label, &path, first));
    EXPECT_EQ(c.Second, mc->MatchesEmbedPath(b, label, &path, second));
  }
}

// --- Sortings -------------------------------------------------------------------------------

// A.own -> B with the list end B.other; over it a sorting keyed by A.num and one filtered by
// A.text.
class SortingOpsTest : public SourceOpsTest {
 protected:
  void SetUp() override {
    SourceOpsTest::SetUp();
    TAttr* own = SingleRelation();
    list = mc->OppositeAttr(a, own->IDA);
    keyed = MakeSorting(std::make_unique<TMetaRoute>(5, 0, 0, 0), nullptr);
    filtered = MakeSorting(nullptr, std::make_unique<TMetaRoute>(6, 0, 0, 0));
  }
  TAttr* MakeSorting(std::unique_ptr<TMetaRoute> key, std::unique_ptr<TMetaRoute> filter) {
    auto sorting = TSorting::CreateNew(mc.get(), std::make_unique<TAttrAddr>(b->IDT, list->IDA));
    sorting->KeyRoute = std::move(key);
    sorting->FilterRoute = std::move(filter);
    sorting->Save();
    return sorting->SortingAddr->ResolveAttr(Decl());
  }
  TAttr* list = nullptr;
  TAttr* keyed = nullptr;
  TAttr* filtered = nullptr;
};

TEST_F(SortingOpsTest, SortingFoundByKeyAndFilterAttribute) {
  struct TCase {
    std::int32_t Filter, Key;  // IDAs in A, 0 for none
    int Expected;              // 1 keyed, 2 filtered, 0 none
  };
  const TCase cases[] = {{0, 5, 1}, {6, 0, 2}, {0, 6, 0}, {6, 5, 0}, {5, 0, 0}};
  for (const TCase& c : cases) {
    TAttr* found = mc->FindSorting(b, list, c.Filter ? Attr(a, c.Filter) : nullptr,
                                   c.Key ? Attr(a, c.Key) : nullptr);
    TAttr* expected = c.Expected == 1 ? keyed : c.Expected == 2 ? filtered : nullptr;
    EXPECT_EQ(expected, found) << c.Filter << "/" << c.Key;
  }
  EXPECT_THROW_MSG(mc->FindSorting(b, list, nullptr, nullptr), plat::Exception,
                   "(KeyAttr = nil) and (FilterAttr = nil)");
  EXPECT_EQ(nullptr, mc->FindSorting(b, Attr(b, IDA_SELF), nullptr, Attr(a, 5)));
}

TEST_F(SortingOpsTest, SortingFoundByPathsComparedAsAtomPaths) {
  struct TCase {
    std::int32_t FilterIDA, KeyIDA;  // 0: no path
    std::int32_t KeyElement;
    std::uint8_t KeyArrayFlag;
    std::int32_t KeyOutFunc;
    int Expected;  // 1 keyed, 2 filtered, 0 none
  };
  const TCase cases[] = {
      {0, 5, 0, 0, 0, 1},
      {0, 5, 0, 1, 9, 1},  // the array flag and outgoing functional are no part of an atom path
      {0, 5, 1, 0, 0, 0},  // another element is
      {6, 0, 0, 0, 0, 2},
      {6, 5, 0, 0, 0, 0},  // the filtered sorting has no key
      {0, 6, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    auto key = c.KeyIDA ? std::make_unique<TMetaRoute>(c.KeyIDA, c.KeyArrayFlag, c.KeyOutFunc,
                                                       c.KeyElement)
                        : nullptr;
    auto filter = c.FilterIDA ? std::make_unique<TMetaRoute>(c.FilterIDA, 0, 0, 0) : nullptr;
    TAttr* found = mc->FindSortingByPaths(b, list, filter.get(), key.get());
    TAttr* expected = c.Expected == 1 ? keyed : c.Expected == 2 ? filtered : nullptr;
    EXPECT_EQ(expected, found) << c.FilterIDA << "/" << c.KeyIDA << "/" << c.KeyElement;
  }
  // A step more is another path.
  auto longer = std::make_unique<TMetaRoute>(5, 0, 0, 0);
  longer->Path->AddStep(4, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(nullptr, mc->FindSortingByPaths(b, list, nullptr, longer.get()));
  const TMetaRoute* noRoute = nullptr;
  EXPECT_THROW_MSG(mc->FindSortingByPaths(b, list, noRoute, noRoute), plat::Exception,
                   "(KeyPath = nil) and (FilterPath = nil)");

  // The data side's form: the given paths are atom values, equal (IsEqual) to the atom path of
  // the route or not; any kind of atom compares by its own equality (here raw bytes).
  const auto rawPath = [](std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> steps) {
    auto path = std::make_unique<TAtomExternal>();
    std::vector<std::uint8_t> raw;
    for (const auto& [ida, ide] : steps) {
      std::uint8_t step[8] = {};
      std::memcpy(step, &ida, 2);
      std::memcpy(step + 4, &ide, 4);
      raw.insert(raw.end(), step, step + 8);
    }
    path->SetData(raw.data(), raw.size());
    return path;
  };
  const TAtomValue* noPath = nullptr;
  EXPECT_EQ(keyed, mc->FindSortingByPaths(b, list, noPath, rawPath({{5, 0}}).get()));
  EXPECT_EQ(filtered, mc->FindSortingByPaths(b, list, rawPath({{6, 0}}).get(), noPath));
  EXPECT_EQ(nullptr, mc->FindSortingByPaths(b, list, noPath, rawPath({{5, 1}}).get()));
  EXPECT_EQ(nullptr, mc->FindSortingByPaths(b, list, noPath, rawPath({{4, 0}, {5, 0}}).get()));
  EXPECT_THROW_MSG(mc->FindSortingByPaths(b, list, noPath, noPath), plat::Exception,
                   "(KeyPath = nil) and (FilterPath = nil)");
}

TEST_F(SortingOpsTest, SortingBaseIdOfKeyedLists) {
  // A second relation whose list end is keyed by A.text, and A named by A.text.
  TAttr* keyedOwn = SingleRelation(6);
  TAttr* keyedList = mc->OppositeAttr(a, keyedOwn->IDA);
  mc->SetClassNameAttr(a, 6);
  // A reference list with a key type that is neither a relation end nor a sorting.
  TAttr* odd = mc->CreateAttr(b->IDT, "odd", 0, 0, {}, 0, 0, 15, "", PhysOuterListRef, a->IDT);
  odd->X1 = SetLinkRelKind(0, rkSingle);
  struct TCase {
    std::int32_t IDA;
    std::int32_t Expected;
  };
  const TCase cases[] = {
      {keyed->IDA, 5},     // a sorting: its key route's end
      {filtered->IDA, 0},  // no key type
      {keyedList->IDA, 6},  // a keyed sorting base: the class-name attribute of its value class
      {list->IDA, 0},      // a base without key type
      {IDA_SELF, 0},       // no list
  };
  for (const TCase& c : cases) {
    std::int32_t element = -1;
    EXPECT_EQ(c.Expected, mc->SortingBaseID(b, c.IDA, element)) << c.IDA;
    EXPECT_EQ(0, element);
  }
  std::int32_t element = -1;
  EXPECT_THROW_MSG(mc->SortingBaseID(b, odd->IDA, element), plat::Exception, "isSortingAttr(Attr)");
}

}  // namespace
}  // namespace kr
