// The reference functional through the data engine: a document's reference to a group object is
// gathered from reference attributes of the same document fed to its inputs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/object_actions.h"
#include "data/actions/transact_errors.h"
#include "data/actions/value_actions.h"
#include "functionals/functionals_module.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/decl_address.h"
#include "func_engine_fixture.h"
#include "functionals/registry/func_registry_hook.h"
#include "functionals/inputs/in_func_direct.h"
#include "metadata/model/decl_socket.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "test_log.h"

namespace kr {
namespace {

using test::FuncEngineTest;
using test::TFuncModel;

// The document "Док" refers to a group ("Группа", with the descendant "ГруппаОсобая") through
// "Ссылка", computed by the reference functional. Each source is an attribute of the document
// fed to one input: references for inputs 1-5 and 7, logic values for 6, 9 and 10. A source of
// input 1 or 2 is active unless it is named with a leading "~".
class DirectTest : public FuncEngineTest {
 protected:
  struct TFeed {
    int Input;
    std::string Name;
  };

  void Build(const std::vector<TFeed>& feeds) {
    group = model.mc->CreateType("Группа", tkClass, 31);
    special = model.mc->CreateType("ГруппаОсобая", tkClass, group->IDT);
    category = model.mc->CreateType("Категория", tkClass, 31);
    kind = model.mc->CreateAttr(category->IDT, "Вид", 0, 0, {}, 0, 0, 0, "", PhysSingleRef,
                                special->IDT);
    ref = model.Attr("Ссылка", group->IDT, PhysSingleRef);
    link = model.Attr("Категория", category->IDT, PhysSingleRef);
    std::vector<std::pair<TFeed, TAttr*>> made;
    for (const TFeed& feed : feeds) {
      const bool logic = feed.Input == 6 || feed.Input == 9 || feed.Input == 10;
      const std::string name = feed.Name[0] == '~' ? feed.Name.substr(1) : feed.Name;
      TAttr* attr =
          logic ? model.Attr(name, 4) : model.Attr(name, group->IDT, PhysSingleRef);
      made.emplace_back(feed, attr);
      sources[name] = attr;
    }
    model.Close();
    direct = dynamic_cast<TInFunc_Direct*>(model.Bind(ref, "TInFunc_Direct"));
    for (auto& [feed, attr] : made) {
      TSocket* in = model.Feed(attr, ref, feed.Input);
      if (feed.Name[0] == '~') in->GetS->SetOption(2, false);
    }
    model.Finish();
    Start(model);
    doc = &New();
    for (int n = 0; n < 4; ++n) groups.push_back(Id(New(group)));
  }
  static TObjId Id(TStructVal& object) { return object.Addr->GetObjectID(); }
  std::unique_ptr<TStructVal> Open(TObjId id) {
    return TStructVal::CreateByAddr(*TAtomDataAddr::CreateID(id));
  }
  // The change as a user's action on the document: its follow-up actions run right after it.
  void Write(TAttr* attr, const TAtomValue* value) {
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->SetObjAddr(TAtomDataAddr::CopyDataAddr(doc->Addr.get()));
    auto path = std::make_unique<TAtomPath>();
    path->AddStepParts(static_cast<std::uint16_t>(attr->IDA), 0, 0);
    action->SetAttrPath(std::move(path));
    if (value)
      action->SetRawValue(value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
    ASSERT_TRUE(Ctx->ExecuteAction(*action));
  }
  // A reference to the object (0: empties the attribute).
  void Refer(const std::string& source, TObjId id) {
    std::unique_ptr<TAtomDataAddr> value = id ? TAtomDataAddr::CreateID(id) : nullptr;
    Write(source == "Ссылка" ? ref : sources.at(source), value.get());
  }
  void Flag(const std::string& source, bool value) {
    Write(sources.at(source), TAtomLogic::CreateBool(value).get());
  }
  // The object the document refers to; 0 for none.
  TObjId Referred() {
    std::unique_ptr<TCustomVal> value = Open(Id(*doc))->ReadAttr(ref->IDA, 0);
    auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    return addr && !addr->IsUnset() ? addr->GetObjectID() : 0;
  }
  void Recalc() { Engine->RecalcAttr(*doc, *ref, 0); }
  bool IsDeleted(TObjId id) {
    std::unique_ptr<TCustomVal> value = Open(id)->ReadAttr(IDA_DELETED, 0);
    return value && ValToBool(value.get());
  }
  int Pending() { return Ctx->CurrentBlock()->PendingActions.Count(); }

  TFuncModel model;
  TType* group = nullptr;
  TType* special = nullptr;
  TType* category = nullptr;
  TAttr* kind = nullptr;
  TAttr* ref = nullptr;
  TAttr* link = nullptr;
  TInFunc_Direct* direct = nullptr;
  std::map<std::string, TAttr*> sources;
  TStructVal* doc = nullptr;
  std::vector<TObjId> groups;
};

// Sources of input 1 in socket order: Р1 and Р2 inactive, А1 and А2 active (only an active
// source's change reaches the reference at once; the others are read by a full calculation).
// Each case sets two sources (to groups A and B: 0 and 1) and names the group referred to.
TEST_F(DirectTest, TheConflictRuleKeepsWhatAnActiveSourceGave) {
  Build({{1, "~Р1"}, {1, "А1"}, {1, "~Р2"}, {1, "А2"}});
  struct TCase {
    const char* First;
    const char* Second;
    int Expected;
  };
  const TCase cases[] = {
      {"Р1", "Р2", 1},  // two inactive sources: the later one
      {"А1", "Р2", 0},  // an active one before an inactive one stays
      {"Р1", "А1", 1},  // an active one after an inactive one wins
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.First) + " " + c.Second);
    for (const char* name : {"Р1", "А1", "Р2", "А2", "Ссылка"}) Refer(name, 0);
    Refer(c.First, groups[0]);
    Refer(c.Second, groups[1]);
    Recalc();
    EXPECT_EQ(groups[c.Expected], Referred());
  }
  // Two active sources naming different objects break the referential integrity.
  for (const char* name : {"Р1", "А1", "Р2", "А2"}) Refer(name, 0);
  Refer("А1", groups[0]);
  Refer("А2", groups[0]);
  EXPECT_EQ(groups[0], Referred());
  auto action = std::make_unique<TActionSetAtomValue2>();
  action->SetObjAddr(TAtomDataAddr::CopyDataAddr(doc->Addr.get()));
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(sources["А2"]->IDA), 0, 0);
  action->SetAttrPath(std::move(path));
  std::unique_ptr<TAtomDataAddr> other = TAtomDataAddr::CreateID(groups[1]);
  action->SetRawValue(other->GetData(), static_cast<std::uint32_t>(other->GetDataSize()));
  try {
    Ctx->ExecuteAction(*action);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ("Значение не может быть присвоено (Нарушение ссылочной целостности)",
                   e.MessageText());
    EXPECT_EQ(ref, e.Attr());
  }
}

// The reference source counts only while no other source names an object; the initial value
// only while the reference is empty.
TEST_F(DirectTest, TheReferenceSourceAndTheInitialValueFillOnlyAnEmptyReference) {
  Build({{1, "Р1"}, {3, "Нач"}, {7, "Ист"}});
  Refer("Ист", groups[2]);
  EXPECT_EQ(groups[2], Referred());
  Refer("Р1", groups[0]);
  EXPECT_EQ(groups[0], Referred());
  Refer("Р1", 0);
  EXPECT_EQ(groups[2], Referred());

  // The initial value does not replace a reference.
  Refer("Нач", groups[3]);
  EXPECT_EQ(groups[2], Referred());
  // A full calculation with no source naming an object falls back to it.
  Refer("Ист", 0);
  Refer("Ссылка", 0);
  EXPECT_EQ(0u, Referred());
  Recalc();
  EXPECT_EQ(groups[3], Referred());
}

// With nothing naming an object and no grouping, a full calculation keeps the reference and a
// direct change of a source empties it.
TEST_F(DirectTest, NothingNamedKeepsOnAFullCalculationAndEmptiesOnAChange) {
  Build({{1, "Р1"}});
  Refer("Ссылка", groups[1]);
  Recalc();
  EXPECT_EQ(groups[1], Referred());
  Refer("Р1", groups[0]);
  EXPECT_EQ(groups[0], Referred());
  Refer("Р1", 0);
  EXPECT_EQ(0u, Referred());
  // Nothing was created on the way.
  EXPECT_EQ(0, Pending());
}

// The grouping gives no object: a new group object is made and referred to, and with MustDel
// the one it replaces is deleted; without permission nothing is made. (The model has no super
// object, whose trash a deletion needs: the deletion is seen as the action run for it.)
TEST_F(DirectTest, AGroupingThatFindsNoObjectMakesOneAndDeletesTheReplacedOne) {
  test::TTestLog log;
  log.Open();
  Build({{5, "Гр"}, {6, "Можно"}, {9, "Удалять"}});
  Engine->Params().LogActions = true;
  // The new document's empty grouping made a group object already.
  const TObjId first = Referred();
  ASSERT_NE(0u, first);
  const int pending = Pending();
  Refer("Гр", groups[0]);
  EXPECT_EQ(groups[0], Referred());
  Flag("Удалять", true);
  Flag("Можно", false);
  const std::int32_t created = group->CreatedObjects;
  Refer("Гр", 0);
  EXPECT_EQ(0u, Referred());
  EXPECT_EQ(created, group->CreatedObjects);

  Refer("Гр", groups[0]);
  Flag("Можно", true);
  Refer("Гр", 0);
  const TObjId made = Referred();
  ASSERT_NE(0u, made);
  for (TObjId id : groups) EXPECT_NE(id, made);
  EXPECT_NE(first, made);
  EXPECT_EQ(group, Open(made)->Type);
  EXPECT_EQ(created + 1, group->CreatedObjects);
  const std::string deletion = "удалить опционально: " + std::to_string(groups[0]) + " ";
  int deletions = 0;
  for (const std::string& line : log.Lines("omDataEngine"))
    if (line.find(deletion) != std::string::npos) ++deletions;
  EXPECT_EQ(1, deletions);
  // Everything ran with the user's actions: nothing more waits for the block.
  EXPECT_EQ(pending, Pending());
}

// Stored transactions run again, or a session that suppresses creation: nothing is made and no
// action is added.
TEST_F(DirectTest, NoObjectIsMadeWhileCreationIsSuppressed) {
  Build({{5, "Гр"}, {9, "Удалять"}});
  Flag("Удалять", true);
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode == 0 ? "re-execution" : "suppression");
    Refer("Гр", groups[mode]);
    EXPECT_EQ(groups[mode], Referred());
    const std::int32_t created = group->CreatedObjects;
    const int pending = Pending();
    if (mode == 0) Ctx->Reexecution = 1;
    else Ctx->SuppressCreation = 1;
    Engine->SetAttrValue(*doc, *sources["Гр"], nullptr, 0, nullptr, 0, nullptr, 0);
    Ctx->Reexecution = 0;
    Ctx->SuppressCreation = 0;
    EXPECT_EQ(created, group->CreatedObjects);
    EXPECT_EQ(0u, Referred());
    EXPECT_EQ(pending, Pending());
  }
}

// Input 10 true makes an object for an empty reference even without a grouping; a set reference
// stays.
TEST_F(DirectTest, CreateByTrueMakesAnObjectOnlyForAnEmptyReference) {
  Build({{10, "Создать"}});
  EXPECT_TRUE(direct->CreationSwitchBound);
  Refer("Ссылка", groups[1]);
  Flag("Создать", true);
  EXPECT_EQ(groups[1], Referred());
  Refer("Ссылка", 0);
  Recalc();
  const TObjId made = Referred();
  ASSERT_NE(0u, made);
  EXPECT_EQ(group, Open(made)->Type);
}

// With a grouping set, a new object takes the narrower type that the category the document
// refers to names; without a category the attribute's own value type.
TEST_F(DirectTest, TheGroupingNarrowsTheTypeOfANewObject) {
  Build({{10, "Создать"}});
  direct->GroupingListAttr = link->IDA;
  direct->GroupingAttr = kind->IDA;
  Flag("Создать", true);
  const TObjId plain = Referred();
  ASSERT_NE(0u, plain);
  EXPECT_EQ(group, Open(plain)->Type);

  const TObjId cat = Id(New(category));
  Write(link, TAtomDataAddr::CreateID(cat).get());
  Refer("Ссылка", 0);
  Recalc();
  const TObjId narrowed = Referred();
  ASSERT_NE(0u, narrowed);
  EXPECT_EQ(special, Open(narrowed)->Type);
}

// One value per input: two sources of the grouping naming different objects are refused, the
// same object twice is only logged.
TEST_F(DirectTest, AnInputTakesOneValue) {
  test::TTestLog log;
  log.Open();
  Build({{5, "Г1"}, {5, "Г2"}});
  Refer("Г1", groups[0]);
  Refer("Г2", groups[0]);
  EXPECT_EQ(groups[0], Referred());
  const std::vector<std::string> lines = log.Lines("omInFuncSimplest");
  ASSERT_FALSE(lines.empty());
  EXPECT_TEXT_EQ("TInFunc_Direct.CalcParamValue: WARNING 1", lines.back());
  EXPECT_THROW_MSG(Engine->SetAttrValue(*doc, *sources["Г2"], nullptr, 0, nullptr, 0,
                                        TAtomDataAddr::CreateID(groups[1]).get(), 0),
                   EKRException, "второе значение не ожидалось");
}

// The two single ends of a chain relation follow each other: each end's reference functional
// takes the other end's change through its reference source.
TEST_F(FuncEngineTest, TheSingleEndsOfARelationFollowEachOther) {
  TFuncModel model;
  TType* group = model.mc->CreateType("Группа", tkClass, 31);
  TAttr* mine =
      model.mc->CreateRelationEnd(model.doc, 0, 0, 0, 0, 1, 0, rkChain, "Док", "Группа", group);
  model.Close();
  TAttr* theirs = mine->Cached.OppositeAttr;
  ASSERT_NE(nullptr, theirs);
  EXPECT_NE(nullptr, dynamic_cast<TInFunc_Direct*>(mine->CalcFunc.get()));
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  TStructVal& first = New(group);
  TStructVal& second = New(group);
  const auto referred = [](TStructVal& object, TAttr* attr) -> TObjId {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*object.Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(attr->IDA, 0);
    auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    return addr && !addr->IsUnset() ? addr->GetObjectID() : 0;
  };
  SetAtom(doc, mine, first.Addr.get());
  EXPECT_EQ(first.Addr->GetObjectID(), referred(doc, mine));
  EXPECT_EQ(doc.Addr->GetObjectID(), referred(first, theirs));
  SetAtom(doc, mine, second.Addr.get());
  EXPECT_EQ(doc.Addr->GetObjectID(), referred(second, theirs));
  EXPECT_EQ(0u, referred(first, theirs));
  // A second object naming the document through the one-to-one relation is refused.
  EXPECT_THROW_MSG(SetAtom(first, theirs, doc.Addr.get()), EKRException,
                   "второе значение не ожидалось");
}

// The declaration's inputs, as the designer and the socket checks read them.
TEST_F(DirectTest, TheDeclarationAnswersByInput) {
  Build({});
  TFuncPnt point(model.doc, ref, fkCalc, 0);
  struct TCase {
    int Input;
    TType* Type;
    int Shapes;
    bool Ignored;
    bool Kind;
  };
  TType* logic = model.Decl().TypeByIDT(4);
  TType* numeric = model.Decl().TypeByIDT(14);
  const TCase cases[] = {
      {1, group, 168, false, true},   {2, group, 168, false, true},
      {3, group, 168, false, false},  {4, group, 184, false, true},
      {5, group, 184, false, true},   {6, logic, 168, true, false},
      {7, group, 168, false, false},  {8, numeric, 168, true, false},
      {9, logic, 168, true, false},   {10, logic, 168, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(c.Type, direct->GetParamType(c.Input, point));
    EXPECT_EQ(c.Shapes, direct->GetParamShapes(c.Input, point));
    EXPECT_EQ(c.Ignored, direct->IsParamIgnored(point, c.Input));
    EXPECT_EQ(c.Kind, direct->SupportsKind(c.Input));
  }
  for (int input : {0, 11}) {
    EXPECT_THROW_MSG(direct->GetParamType(input, point), EKRException,
                     "CASE OUT OF RANGE: Param");
    EXPECT_THROW_MSG(direct->GetParamShapes(input, point), EKRException,
                     "CASE OUT OF RANGE: Param");
  }
  const auto* decl = direct->GetInDecl();
  ASSERT_NE(nullptr, decl);
  EXPECT_TEXT_EQ("Ссылка", decl->Caption);
  EXPECT_EQ(28, decl->FixedType);
  EXPECT_EQ(10, decl->Params->Count());
  EXPECT_FALSE(direct->CreationSwitchBound);
}

// Lines of a document grouped into group objects kept by the document: the line's group (a
// relation end, computed by the reference functional) is fed by a grouping along the line's
// document to the document's groups sorted by their document link. The cache sweep at the end of
// the alteration gives the line's reference functional the grouping: the document link of the
// line reaches the holder, whose group list gives the groups' type.
TEST(DirectGroupingSweepTest, TheSweptGroupingIsHeldByTheReferenceFunctional) {
  plat::TScopedEngineServices installed(test::ComposeEngineUpTo(FunctionalsModule()));
  TFuncModel model;
  TMetaConstructor& mc = *model.mc;
  TType* line = model.doc;
  TType* holder = mc.CreateType("Документ", tkClass, 31);
  TType* group = mc.CreateType("Группа", tkClass, 31);
  TAttr* code = model.Attr("Код", 15);
  TAttr* lineDoc = mc.CreateRelationEnd(line, 0, 0, 0, 0, 1, 0, rkSingle, "Строки", "Док", holder);
  TAttr* lineGroup =
      mc.CreateRelationEnd(line, 0, 0, 0, 0, 1, 0, rkSingle, "Строки", "Группа", group);
  TAttr* groupDoc =
      mc.CreateRelationEnd(group, 0, 0, 0, 0, 1, 0, rkSingle, "Группы", "Док", holder);
  ASSERT_TRUE(lineDoc && lineGroup && groupDoc);
  const std::int32_t docGroups = mc.OppositeAttr(group, groupDoc->IDA)->IDA;
  auto sorting = TSorting::CreateNew(&mc, std::make_unique<TAttrAddr>(holder->IDT, docGroups));
  sorting->KeyRoute = std::make_unique<TMetaRoute>(groupDoc->IDA, 0, 0, 0);
  sorting->Save();
  const std::int32_t sorted = sorting->SortingAddr->IDA;

  auto grouping = std::make_unique<TGrouping>(&mc, false, nullptr);
  grouping->SetElemAddr(std::make_unique<TElemAddr>(line->IDT, lineGroup->IDA, 0));
  grouping->FuncKind = fkCalc;
  grouping->Route = std::make_unique<TMetaRoute>(sorted, 0, 0, 0);
  grouping->Route->Path->AddStep(lineDoc->IDA, 0, 0, 0, 0, 0, 0);
  grouping->ContextRoute = std::make_unique<TMetaRoute>(code->IDA, 0, 0, 0);
  // No back connections: the grouping alone is what the sweep looks at.
  grouping->BackConstant = false;
  grouping->Save();
  model.Close();

  auto* direct = dynamic_cast<TInFunc_Direct*>(
      line->Attrs->AttrByIDA(lineGroup->IDA)->CalcFunc.get());
  ASSERT_NE(nullptr, direct);
  EXPECT_EQ(lineDoc->IDA, direct->GroupingListAttr);
  EXPECT_EQ(sorted, direct->GroupingAttr);
  EXPECT_EQ(0, direct->GroupingElement);
  EXPECT_FALSE(direct->GroupingPerElement);
  EXPECT_FALSE(direct->GroupingByPointElement);
}

// The functional layer keeps the grouping the metadata's sweep hands over in the reference
// functional (other functionals keep none), and a copied binding keeps it too.
TEST(DirectGroupingHookTest, TheGroupingIsStoredInTheReferenceFunctional) {
  TFuncManagerDecls decls(FuncManager());
  std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkIncoming, "TInFunc_Direct");
  auto* direct = dynamic_cast<TInFunc_Direct*>(made.get());
  ASSERT_NE(nullptr, direct);
  TDirectGrouping grouping;
  grouping.ListAttr = 7;
  grouping.Element = 2;
  grouping.GroupingAttr = 9;
  grouping.PerElement = true;
  grouping.ByPointElement = true;
  decls.SetDirectGrouping(*direct, grouping);
  EXPECT_EQ(7, direct->GroupingListAttr);
  EXPECT_EQ(2, direct->GroupingElement);
  EXPECT_EQ(9, direct->GroupingAttr);
  EXPECT_TRUE(direct->GroupingPerElement);
  EXPECT_TRUE(direct->GroupingByPointElement);

  std::unique_ptr<TFunctional> copy = CloneFunctional(direct);
  auto* copied = dynamic_cast<TInFunc_Direct*>(copy.get());
  ASSERT_NE(nullptr, copied);
  EXPECT_EQ(9, copied->GroupingAttr);
  EXPECT_TRUE(copied->GroupingByPointElement);

  std::unique_ptr<TFuncEx> other =
      FuncManager().CreateByClassName(fmkIncoming, "TInFunc_AnySimpleEqual");
  ASSERT_NE(nullptr, other);
  decls.SetDirectGrouping(*other, grouping);  // nothing to keep it in
}

}  // namespace
}  // namespace kr
