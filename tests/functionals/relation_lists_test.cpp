// Relation lists kept through the real data engine with everything the wiring point installs:
// the superobject's class lists (filled through each class's superobject link) and the reverse
// list of a reference relation. The changes run as actions of the transaction engine, over the
// memory store and over a data folder brought up by the data starter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "data/session/builtin_users.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/actions/meta_actions.h"
#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transaction_engine.h"
#include "data/actions/value_actions.h"
#include "data_starter_support.h"
#include "functionals/functionals_module.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/declaration.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

using TIds = std::vector<TObjId>;

// The ids of the objects a list of references holds, in list order.
TIds ListIds(TObjId owner, const TAttr* list) {
  if (!list) return {};
  std::unique_ptr<TCustomVal> value = ReadObjAttrByID(owner, list->IDA, 0);
  TIds ids;
  const int count = value ? ListCount(*value) : 0;
  for (int i = 0; i < count; ++i) ids.push_back(AddrObjectID(ListElement(*value, i).Value.get()));
  return ids;
}

// The system classes, "Склад" and "Товар", and the relation Товар."Склад" (a reference) with
// its reverse list Склад."Товары". Built with the real functionals installed, so that the
// constructor binds them.
struct TRelationModel {
  explicit TRelationModel(const std::function<void(TRelationModel&)>& extend = {}) {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    store = mc->CreateType("Склад", tkClass, 31);
    goods = mc->CreateType("Товар", tkClass, 31);
    ref = mc->CreateRelationEnd(goods, 0, 0, 0, 0, 1, 0, rkSingle, "Товары", "Склад", store);
    if (extend) extend(*this);
    mc->EndAlteration(true);
    back = mc->OppositeAttr(goods, ref->IDA);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* store = nullptr;
  TType* goods = nullptr;
  TAttr* ref = nullptr;
  TAttr* back = nullptr;
};

class RelationListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed.emplace(test::ComposeEngineUpTo(FunctionalsModule()));
    Model = std::make_unique<TRelationModel>(ExtendModel);
    ASSERT_NE(nullptr, Model->back);
    Engine = std::make_unique<TTransactionEngine>(
        std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()),
        std::make_unique<TTransactionEngineParams>(false), 0, nullptr,
        std::make_unique<TEnterpriseObjectService>(test::SmallObjServParams()));
    Engine->DataEngine().SetDeclaration(&Model->Decl());
    ASSERT_TRUE(Engine->OpenService(false, false, false, true));
    Previous = SetGlobalTransactionEngine(Engine.get());
    // The first session of the store: the metadata image, the reserved objects, the super object.
    TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(Model->Decl()));
    TWriteBlock block(*Engine);
    TActionNewMeta action;
    action.SetMetaRecord(record.get());
    RequireSession().ExecuteAction(action);
    block.End(true);
    // The action installed the declaration read back from its image; the changes below run on
    // the one the constructor built.
    Engine->SetMetadata(&Model->Decl(), false);
    ASSERT_EQ(&Model->Decl(), Engine->CurrentDeclaration());
  }
  void TearDown() override {
    SetGlobalTransactionEngine(Previous);
    SetCurrentSessionContext(nullptr);
    Engine->ObjectService().Shutdown(false);
    Engine.reset();
    Model.reset();
    Installed.reset();
  }

  // Each change in a write block of its own.
  TObjId Create(const TType& type) {
    TWriteBlock block(*Engine);
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(type, &id));
    block.End(true);
    return id;
  }
  void SetRef(TObjId id, TObjId target) {
    TWriteBlock block(*Engine);
    ASSERT_TRUE(QSetCurrentObject(id));
    if (target != 0) {
      ASSERT_TRUE(QSetRefValue(Model->ref->IDA, 0, target));
    } else {
      TActionSetAtomValue clear;
      auto path = std::make_unique<TAtomPath>();
      path->AddStepParts(static_cast<std::uint16_t>(Model->ref->IDA), 0, 0);
      clear.SetAttrPath(std::move(path));
      RequireSession().ExecuteAction(clear);
    }
    block.End(true);
  }
  void Delete(TObjId id) {
    TWriteBlock block(*Engine);
    ASSERT_TRUE(QDeleteObject(id));
    block.End(true);
  }
  void Restore(TObjId id) {
    TWriteBlock block(*Engine);
    TActionDObjRestore restore;
    restore.SetObjAddr(TAtomDataAddr::CreateID(id));
    RequireSession().ExecuteAction(restore);
    block.End(true);
  }
  TIds ClassList(const TType& type) {
    TReadBlock block(*Engine);
    return ListIds(kSuperObjectId, ClassListAttr(type));
  }
  TIds Goods(TObjId store) {
    TReadBlock block(*Engine);
    return ListIds(store, Model->back);
  }

  // Adds to the model before its alteration ends (a suite sets it in its constructor).
  std::function<void(TRelationModel&)> ExtendModel;
  std::optional<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TRelationModel> Model;
  std::unique_ptr<TTransactionEngine> Engine;
  TTransactionBlocks* Previous = nullptr;
};

// The class list of a type holds its objects, in the order they were made; a deleted object
// leaves it, a restored one comes back, and the lists of other types are not touched.
TEST_F(RelationListsTest, ObjectsOfAClassAreListedOnTheSuperObjectWhileTheyLive) {
  EXPECT_TRUE(ClassList(*Model->goods).empty());
  const TObjId a = Create(*Model->goods);
  const TObjId b = Create(*Model->goods);
  const TObjId s = Create(*Model->store);
  EXPECT_EQ((TIds{a, b}), ClassList(*Model->goods));
  EXPECT_EQ((TIds{s}), ClassList(*Model->store));
  Delete(a);
  EXPECT_EQ((TIds{b}), ClassList(*Model->goods));
  EXPECT_EQ((TIds{s}), ClassList(*Model->store));
  Restore(a);
  TIds restored = ClassList(*Model->goods);
  std::sort(restored.begin(), restored.end());
  EXPECT_EQ((TIds{a, b}), restored);
}

// A reference puts its object into the reverse list of the object it names, moves it when it
// changes and takes it out when cleared or when the referring object is deleted.
TEST_F(RelationListsTest, AReferenceKeepsTheReverseListOfTheObjectItNames) {
  const TObjId first = Create(*Model->store);
  const TObjId second = Create(*Model->store);
  const TObjId a = Create(*Model->goods);
  const TObjId b = Create(*Model->goods);
  struct TStep {
    const char* What;
    TObjId Object;
    TObjId Target;  // 0: the reference is cleared; the object itself: it is deleted
    TIds First, Second;
  };
  const TStep steps[] = {
      {"a names the first", a, first, {a}, {}},
      {"b names the first", b, first, {a, b}, {}},
      {"a moves to the second", a, second, {b}, {a}},
      {"b is cleared", b, 0, {}, {a}},
      {"b names the second", b, second, {}, {a, b}},
      {"a is deleted", a, a, {}, {b}},
  };
  for (const TStep& step : steps) {
    if (step.Target == step.Object)
      Delete(step.Object);
    else
      SetRef(step.Object, step.Target);
    EXPECT_EQ(step.First, Goods(first)) << step.What;
    EXPECT_EQ(step.Second, Goods(second)) << step.What;
  }
  // The class lists kept on beside the relation.
  EXPECT_EQ((TIds{b}), ClassList(*Model->goods));
}

// A good's reference to its store restricts the good's deletion, while deleting the store
// deletes its goods: the cascade comes through that very reference and passes.
TEST_F(RelationListsTest, ACascadePassesTheReferenceThatRestrictsDeletion) {
  Model->ref->DelTrigger = 3;
  Model->back->DelTrigger = 1;
  const TObjId store = Create(*Model->store);
  const TObjId a = Create(*Model->goods);
  const TObjId b = Create(*Model->goods);
  const TObjId loose = Create(*Model->goods);
  SetRef(a, store);
  SetRef(b, store);
  {
    TWriteBlock block(*Engine);
    EXPECT_THROW_MSG(QDeleteObject(a), ETransactError,
                     "Объект не может быть удален, так как связан значением: " +
                         Model->ref->GetDisplayName());
    block.End(false);
  }
  Delete(loose);
  EXPECT_EQ((TIds{a, b}), ClassList(*Model->goods));
  Delete(store);
  EXPECT_TRUE(ClassList(*Model->goods).empty());
  EXPECT_TRUE(ClassList(*Model->store).empty());
  TReadBlock block(*Engine);
  for (TObjId id : {a, b}) EXPECT_TRUE(TStructVal::CreateByID(id)->IsDeleted()) << id;
}

// The built-in users are listed on the super object through their class's superobject link, so
// the login check finds them; made once, they are not made again.
TEST_F(RelationListsTest, TheBuiltInUsersAreListedAndLogIn) {
  EnsureBuiltinUsers();
  const TUserEntities users = UserEntitiesOf(&Model->Decl());
  ASSERT_NE(nullptr, users.UsersListAttr);
  const TIds listed = ClassList(*users.UserClass);
  ASSERT_EQ(static_cast<std::size_t>(kBuiltinUserCount), listed.size());
  {
    TReadBlock block(*Engine);
    EXPECT_EQ(listed, GetUserIDList());
    TObjId id = 0;
    EXPECT_TRUE(CheckUserLogin("admin", "250963", &id));
    EXPECT_NE(0u, id);
    EXPECT_FALSE(CheckUserLogin("admin", "неверный"));
  }
  EnsureBuiltinUsers();
  EXPECT_EQ(listed, ClassList(*users.UserClass));
}

// Sortings by a name kept by the engine as objects are made, named, renamed, moved and
// deleted: one of the class's list on the super object, one of a store's reverse list.
class SortingListsTest : public RelationListsTest {
 protected:
  SortingListsTest() {
    ExtendModel = [this](TRelationModel& model) {
      TMetaConstructor& mc = *model.mc;
      Name = mc.CreateAttr(model.goods->IDT, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
      const auto sortingOf = [&](std::int32_t idt, std::int32_t base) {
        auto sorting = TSorting::CreateNew(&mc, std::make_unique<TAttrAddr>(idt, base));
        sorting->KeyRoute = std::make_unique<TMetaRoute>(Name->IDA, 0, 0, 0);
        sorting->Save();
        return sorting->SortingAddr->IDA;
      };
      ClassByName = sortingOf(kSuperclassIDT, ClassListAttr(*model.goods)->IDA);
      const std::int32_t back = mc.OppositeIDAByIDT(model.goods->IDT, model.ref->IDA);
      StoreByName = sortingOf(model.store->IDT, back);
    };
  }
  void SetName(TObjId id, const char* name) {
    TWriteBlock block(*Engine);
    ASSERT_TRUE(QSetCurrentObject(id));
    ASSERT_TRUE(QSetStrValue(Name->IDA, 0, name));
    block.End(true);
  }
  // The objects of a sorting list in its order, each with the key it is kept under.
  std::vector<std::pair<TObjId, std::string>> Sorted(TObjId owner, std::int32_t sorting) {
    TReadBlock block(*Engine);
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(owner, sorting, 0);
    std::vector<std::pair<TObjId, std::string>> elements;
    const int count = value ? ListCount(*value) : 0;
    for (int i = 0; i < count; ++i) {
      const auto element = ListElement(*value, i);
      elements.emplace_back(AddrObjectID(element.Value.get()),
                            element.Key ? element.Key->GetText() : std::string("<no key>"));
    }
    return elements;
  }

  TAttr* Name = nullptr;
  std::int32_t ClassByName = 0, StoreByName = 0;
};

TEST_F(SortingListsTest, ASortingFollowsTheNamesOfItsObjects) {
  const TObjId store = Create(*Model->store);
  const TObjId a = Create(*Model->goods);
  const TObjId b = Create(*Model->goods);
  const TObjId c = Create(*Model->goods);
  using TSorted = std::vector<std::pair<TObjId, std::string>>;
  struct TStep {
    const char* What;
    std::function<void()> Change;
    TSorted Class, Store;
  };
  const TStep steps[] = {
      {"named out of order",
       [&] { SetName(a, "Вишня"); SetName(b, "Арбуз"); SetName(c, "Банан"); },
       {{b, "Арбуз"}, {c, "Банан"}, {a, "Вишня"}},
       {}},
      {"in the store", [&] { SetRef(a, store); SetRef(c, store); },
       {{b, "Арбуз"}, {c, "Банан"}, {a, "Вишня"}},
       {{c, "Банан"}, {a, "Вишня"}}},
      {"renamed", [&] { SetName(a, "Абрикос"); },
       {{a, "Абрикос"}, {b, "Арбуз"}, {c, "Банан"}},
       {{a, "Абрикос"}, {c, "Банан"}}},
      {"deleted", [&] { Delete(a); },
       {{b, "Арбуз"}, {c, "Банан"}},
       {{c, "Банан"}}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Change();
    if (HasFatalFailure()) return;
    EXPECT_EQ(step.Class, Sorted(kSuperObjectId, ClassByName));
    EXPECT_EQ(step.Store, Sorted(store, StoreByName));
  }
}

// A data folder started twice by the data starter, with everything the wiring point installs:
// the first start makes the built-in users, and both starts find them through the users' list
// (were it empty, every start would make them again).
class RelationListsStartTest : public test::DataStarterFixture {
 protected:
  void SetUp() override {
    test::DataStarterFixture::SetUp();
    // The real functionals and list values over the fixture's configuration.
    const plat::TEngineServices real = test::ComposeEngineUpTo(FunctionalsModule());
    Real.emplace(plat::EngineServices()
                     .With(real.Get<TMetadataServices>())
                     .With(real.Get<TDataServices>()));
  }
  void TearDown() override {
    if (DataStarter().Started()) DataStarter().Stop();
    Real.reset();
    test::DataStarterFixture::TearDown();
  }
  TIds Users() {
    TReadBlock block(GlobalTransactionEngine());
    return GetUserIDList();
  }
  bool AdminLogsIn() {
    TReadBlock block(GlobalTransactionEngine());
    return CheckUserLogin("admin", "250963");
  }

  std::optional<plat::TScopedEngineServices> Real;
};

TEST_F(RelationListsStartTest, TheUsersListIsFilledAtTheFirstStartAndFoundAtTheNext) {
  // The designer's start makes the metadata of an empty folder; an ordinary user's follows.
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  const TIds first = Users();
  EXPECT_EQ(static_cast<std::size_t>(kBuiltinUserCount), first.size());
  EXPECT_TRUE(AdminLogsIn());
  DataStarter().Stop();

  DataStarter().StartInMode(kStartModeLocal, 3, 2);
  EXPECT_EQ(first, Users());
  EXPECT_TRUE(AdminLogsIn());
}

}  // namespace
}  // namespace kr
