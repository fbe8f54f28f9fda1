/*
 * Exercises the objects that describe where a calculated attribute takes its value from (route,
 * function, grouping and direct sources) against the fixture's model. A typical test makes a new
 * source for an element address, gives it routes, then asks for a route scanner, a tree of
 * candidate routes or a description, or saves the source and loads it again by its socket address.
 * The near and far routes of a connection depend on its main route, so a test sets that one first.
 * Tests share the fixture's model and one log file, whose lines accumulate while a test runs. The
 * last tests check the conditions and the trees built for sorting keys and group creation.
 */
#include "designer_om/routes/value_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "designer_om/designer_om_module.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/model/decl_socket.h"
#include "om_designer_fixture.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

// Outgoing functionals are looked up by class name, so the tests do not depend on the index a
// functional gets at registration.
int OutId(std::string_view name) { return FuncManager().IndexOfClassName(name, fmkOutgoing); }

// The designer fixture with calculating functionals bound for the sources to feed, and the
// system log open so that the source manager's lines can be read back:
//   "Клиент"."Имя" and "Клиент"."Оценки"  plain assignment (one input);
//   "Клиент"."Остатки"                    a list kept by the additive analytics.
class ValueSourcesTest : public OmDesignerTest {
 protected:
  // The order matters: the base fixture supplies the model and the paths, the log library must be
  // loaded before the log is initialised, and the source manager's channel is opened last.
  void SetUp() override {
    OmDesignerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here, or the rest would run on a half-built fixture.
    if (HasFatalFailure()) return;
    LoadLogLibrary(kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled());
    InitSystemLog(3, Path("test.log"), "");
    OpenSourceManagerLog();
  }
  // Undoes SetUp in reverse order. GoogleTest calls TearDown even after a fatal failure in SetUp,
  // and some tests close the channel themselves, so these calls can also run when there is nothing
  // left to close.
  void TearDown() override {
    CloseSourceManagerLog();
    ShutdownSystemLog();
    UnloadLogLibrary();
    OmDesignerTest::TearDown();
  }
  void ExtendModel(TMetaConstructor& mc) override {
    mc.SetAttrFunc(Model.Client, Model.Name, fkCalc, "TInFunc_AnySimpleEqual");
    mc.SetAttrFunc(Model.Client, Model.Marks, fkCalc, "TInFunc_AnySimpleEqual");
    // The list attribute has to be created before its functional is bound, because the binding
    // needs the IDA that creation returns. Balances stays 0 until this line has run.
    Balances = mc.CreateAttr(Model.Client, "Остатки", 0, 0, {}, 0, 0, 0, "", PhysInnerList,
                             14)->IDA;
    mc.SetAttrFunc(Model.Client, Balances, fkCalc, "TInFunc_AdditiveAnalytic");
  }

  // Reads the whole log file again at each call and keeps the lines of the source manager's
  // channel. The result grows during a test, so callers compare it with everything expected so
  // far, not with the last line.
  std::vector<std::string> LogLines() const {
    return ChannelLines(SystemPath("test.log"), kSourceManagerLogName);
  }
  // Gives a new, unsaved connection for input 1 of the attribute's calculating functional. Element
  // 0 on an array attribute means the array as a whole; on a single attribute it is the plain
  // value.
  std::unique_ptr<TVSourceRoute> RouteSource(std::int32_t ida, std::int32_t element = 0) {
    return TVSourceRoute::CreateNew(std::make_unique<TElemAddr>(Model.Client, ida, element), 1,
                                    fkCalc);
  }
  // From "Клиент" through its orders to "Заказ"."Сумма", read through the functional.
  std::unique_ptr<TMetaRoute> OrdersTotal(int outFunc) {
    // The route has one step, through Orders, and ends at Total, so it starts in Client and its
    // last attribute belongs to Order. The outFunc given here is what decides which extra near and
    // far parameters the connection has; 0 serves where just the route's text matters.
    auto route = std::make_unique<TMetaRoute>(Model.Total, 0, outFunc, 0);
    route->Path->AddStep(Model.Orders, 0, 0, 0, 0, 0, 0);
    return route;
  }
  // With no steps, the route ends at an attribute of the class it starts in. Which class that is
  // depends on the destination: Client for the main and far routes, the class where the main route
  // ends for the near ones.
  std::unique_ptr<TMetaRoute> OwnAttrRoute(std::int32_t ida) {
    return std::make_unique<TMetaRoute>(ida, 0, ofAtomEqual, 0);
  }

  // Nothing was committed since `before` was read from the keeper, and the live declaration is
  // that state again (the identity stamp a reload gives a declaration without one aside).
  void ExpectRolledBack(TDeclaration& before) {
    // The stored declaration is compared first, with the original stamp. For the live one the
    // stamp is borrowed for the comparison and then put back, so that a test can pass the same
    // `before` again after its next refused operation.
    ExpectSameDeclaration(before, *Model.keeper.Load());
    const std::string stamp = before.GUID;
    before.GUID = Decl().GUID;
    ExpectSameDeclaration(before, Decl());
    before.GUID = stamp;
  }

  std::int32_t Balances = 0;
};

// The scanner's condition lists as "kind:[!]class" items (with the ids or the address of the
// conditions that hold them), kinds in order.
std::string ConditionsText(const TRouteScaner& scanner) {
  std::string text;
  for (int kind = 0; kind < RouteCndKindCount; ++kind) {
    const TCndList* list = scanner.Conditions(kind);
    // Condition lists count from 1, and a kind without conditions may have no list at all, hence
    // the check of the pointer in the loop's condition.
    for (int i = 1; list && i <= list->Count(); ++i) {
      const TCndCustom* c = list->GetCondition(i);
      text += (text.empty() ? "" : " ") + std::to_string(kind) + ":" + (c->Negate ? "!" : "") +
              c->ClassType().ClassName();
      // The held ids are written in their stored order, each followed by a comma. A negated
      // condition of kind 0 holding 2, 4 and 3 thus reads "0:!TOMC_AttrIDA{2,4,3,}", and the
      // expected strings below must keep that last comma.
      if (const auto* ids = dynamic_cast<const TOMC_AttrIDA*>(c)) {
        text += "{";
        for (std::int32_t id : ids->Ids) text += std::to_string(id) + ",";
        text += "}";
      }
      if (const auto* equal = dynamic_cast<const TOMC_AttrIsEqual*>(c))
        text += "{" + std::to_string(equal->Address()->IDT) + "." +
                std::to_string(equal->Address()->IDA) + "}";
    }
  }
  return text;
}

// The tables fill this struct by position, so the field order is part of every row. Two swapped
// flags would still compile and test the wrong property. In "client, 10, 168, five times false, 1,
// 3, ofmAll", the 1 and the 3 are the minimum and maximum depth.
struct TScannerExpect {
  std::int32_t StartType, TargetType;
  int ResultShapes;
  bool StartInWholeArray, AllowLists, ContextOnly, AllowParamFuncs, NoElementExpansion;
  std::uint32_t MinDepth, MaxDepth;
  std::uint8_t FuncSetMode;
  std::string Conditions;
};

// Non-fatal checks are used so that one run reports every property that differs. NoSubtypes has no
// column in the tables because it must be false in each case.
void ExpectScanner(const TRouteScaner& s, const TScannerExpect& e) {
  EXPECT_EQ(e.StartType, s.StartType);
  EXPECT_EQ(e.TargetType, s.TargetType);
  EXPECT_EQ(e.ResultShapes, s.ResultShapes);
  EXPECT_EQ(e.StartInWholeArray, s.StartInWholeArray);
  EXPECT_EQ(e.AllowLists, s.AllowLists);
  EXPECT_EQ(e.ContextOnly, s.ContextOnly);
  EXPECT_EQ(e.AllowParamFuncs, s.AllowParamFuncs);
  EXPECT_EQ(e.NoElementExpansion, s.NoElementExpansion);
  EXPECT_FALSE(s.NoSubtypes);
  EXPECT_EQ(e.MinDepth, s.MinDepth());
  EXPECT_EQ(e.MaxDepth, s.MaxDepth);
  EXPECT_EQ(e.FuncSetMode, s.FuncSet().Mode);
  EXPECT_EQ(e.Conditions, ConditionsText(s));
}

// Each row builds a scanner and lists its complete set-up. The rows hold functions instead of
// finished scanners, so that a scanner is made inside the trace naming its row and an exception or
// failure points to the right case.
TEST_F(ValueSourcesTest, ScannerSetUpsFollowTheSourceAndItsDestination) {
  const std::int32_t client = Model.Client, order = Model.Order;
  const std::string ownName = "{" + std::to_string(client) + "." + std::to_string(Model.Name) + "}";
  const std::string ownMarks = "{" + std::to_string(client) + "." + std::to_string(Model.Marks) + "}";
  TEmbedPath path;
  path.AddStep(client, Model.Stores, 1);
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TRouteScaner>()> Make;
    TScannerExpect Expect;
  };
  const TCase cases[] = {
      {"direct, single attribute",
       [&] {
         // A direct source passes just the maximum depth; the minimum is expected to be 1. The
         // conditions keep a route from ending at the attributes 2, 4 and 3, or at the sourced
         // attribute itself.
         return TVSourceDirect::CreateNew(std::make_unique<TElemAddr>(client, Model.Name, 0), fkCalc)
             ->Scanner(3, &path);
       },
       {client, 10, 168, false, false, false, false, false, 1, 3, ofmAll,
        "0:!TOMC_AttrIDA{2,4,3,} 0:!TOMC_AttrIsEqual" + ownName + " 5:!TOMC_ElemIsArrayMain"}},
      {"direct, whole array",
       [&] {
         return TVSourceDirect::CreateNew(std::make_unique<TElemAddr>(client, Model.Marks, 0), fkCalc)
             ->Scanner(2, nullptr);
       },
       {client, 14, 168, true, false, false, false, false, 1, 2, ofmAll,
        "0:!TOMC_AttrIDA{2,4,3,} 0:!TOMC_AttrIsEqual" + ownMarks + " 5:!TOMC_ElemIsArrayMain"}},
      {"grouping key, one element",
       [&] {
         // Differs from the next row in the element alone. With element 2 the scanner does not
         // start in a whole array and carries the extra kind 5 condition against whole arrays;
         // with element 0 the flag turns true and that condition is gone.
         return TVSourceGrouping::CreateNew(std::make_unique<TElemAddr>(client, Model.Marks, 2),
                                            fkCalc)
             ->KeyScanner(2, nullptr);
       },
       {client, 14, 184, false, false, false, false, false, 1, 2, ofmAll,
        "0:TOMC_AttrIsUniqueKey_ListOnly 0:!TOMC_AttrIsEqual" + ownMarks +
            " 0:!TOMC_AttrIDA{3,} 4:!TOMC_AttrIsEqual" + ownMarks + " 5:!TOMC_ElemIsArrayMain"}},
      {"grouping key, whole array: steps may take whole arrays",
       [&] {
         return TVSourceGrouping::CreateNew(std::make_unique<TElemAddr>(client, Model.Marks, 0),
                                            fkCalc)
             ->KeyScanner(2, nullptr);
       },
       {client, 14, 184, true, false, false, false, false, 1, 2, ofmAll,
        "0:TOMC_AttrIsUniqueKey_ListOnly 0:!TOMC_AttrIsEqual" + ownMarks +
            " 0:!TOMC_AttrIDA{3,} 4:!TOMC_AttrIsEqual" + ownMarks}},
      {"connection, main route",
       [&] { return RouteSource(Model.Name)->Scanner(rdMain, 4, 2, nullptr); },
       {client, 10, 168, false, false, false, true, false, 2, 4, ofmAll, ""}},
      {"connection, main route of an array's whole",
       [&] { return RouteSource(Model.Marks)->Scanner(rdMain, 4, 0, nullptr); },
       {client, 14, 168, true, false, false, true, false, 0, 4, ofmAll, ""}},
      {"connection, near route: from where the main route ends",
       [&] {
         // The main route runs from Client through Orders to Total, so a near route starts in
         // Order. The source is local to this function and is destroyed on return, so the scanner
         // has to stand on its own afterwards.
         auto source = RouteSource(Model.Name);
         source->SetRoute(rdMain, OrdersTotal(OutId("TOutFunc_NumDistribution")));
         return source->Scanner(rdNear, 3, 0, nullptr);
       },
       {order, 14, 168, true, false, false, false, false, 0, 3, ofmAll, ""}},
      {"connection, far route: from the sourced class",
       [&] {
         // The far route starts in Client although the main route ends in Order. The source is for
         // element 2 of the array, so the scan is not expected to start in a whole array.
         auto source = RouteSource(Model.Marks, 2);
         source->SetRoute(rdMain, OrdersTotal(OutId("TOutFunc_NumDistribution")));
         return source->Scanner(rdFar, 3, 0, nullptr);
       },
       {client, 14, 168, false, false, false, false, false, 0, 3, ofmAll, ""}},
      {"connection, second near route: the lock of the keyed logic locker",
       [&] {
         auto source = RouteSource(Model.Name);
         source->SetRoute(rdMain, OrdersTotal(OutId("TOutFunc_EqualWithKeyAndLogicLocker")));
         return source->Scanner(rdNear2, 3, 0, nullptr);
       },
       {order, 4, 168, false, false, false, false, false, 0, 3, ofmAll, ""}},
      {"connection, near route: the key of the keyed logic locker, any single value",
       [&] {
         // The same main functional as in the previous row, with the other near destination: here
         // the target type is 1 and the start is in whole arrays, while the second near route has
         // target type 4 and no whole array.
         auto source = RouteSource(Model.Name);
         source->SetRoute(rdMain, OrdersTotal(OutId("TOutFunc_EqualWithKeyAndLogicLocker")));
         return source->Scanner(rdNear, 3, 0, nullptr);
       },
       {order, 1, 172, true, false, false, false, false, 0, 3, ofmAll, ""}},
      {"connection, near and far routes: the locks of the logic lockers",
       [&] {
         // For this functional the near and the far route share target type 4, but they differ in
         // start class, result shapes and whole-array start, so each needs its own row.
         auto source = RouteSource(Model.Name);
         source->SetRoute(rdMain, OrdersTotal(OutId("TOutFunc_EqualWithLogicLocker")));
         return source->Scanner(rdNear, 3, 0, nullptr);
       },
       {order, 4, 232, true, false, false, false, false, 0, 3, ofmAll, ""}},
      {"connection, far route of the logic locker",
       [&] {
         auto source = RouteSource(Model.Name);
         source->SetRoute(rdMain, OrdersTotal(OutId("TOutFunc_EqualWithLogicLocker")));
         return source->Scanner(rdFar, 3, 0, nullptr);
       },
       {client, 4, 168, false, false, false, false, false, 0, 3, ofmAll, ""}},
      {"connection, near route of the list logic locker",
       [&] {
         auto source = RouteSource(Model.Name);
         source->SetRoute(rdMain, OrdersTotal(OutId("TListOutFunc_EqualWithLogicLocker")));
         return source->Scanner(rdNear, 3, 0, nullptr);
       },
       {order, 4, 232, true, false, false, false, false, 0, 3, ofmAll, ""}},
      {"connection, far route of the list logic locker",
       [&] {
         auto source = RouteSource(Model.Name);
         source->SetRoute(rdMain, OrdersTotal(OutId("TListOutFunc_EqualWithLogicLocker")));
         return source->Scanner(rdFar, 3, 0, nullptr);
       },
       {client, 4, 168, false, false, false, false, false, 0, 3, ofmAll, ""}},
  };
  // A missing scanner has to end the test at once, because the comparison that follows
  // dereferences it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TRouteScaner> scanner = c.Make();
    ASSERT_NE(nullptr, scanner);
    ExpectScanner(*scanner, c.Expect);
  }
  // The embedding path is the scanner's own copy.
  auto direct =
      TVSourceDirect::CreateNew(std::make_unique<TElemAddr>(client, Model.Name, 0), fkCalc)
          ->Scanner(3, &path);
  ASSERT_NE(nullptr, direct->EmbedPath());
  EXPECT_NE(&path, direct->EmbedPath());
  EXPECT_EQ(path.GetText(), direct->EmbedPath()->GetText());
  // Set-ups that succeed write nothing to the channel. This is the counterpart of the test below
  // in which each refused destination leaves a line.
  EXPECT_TRUE(LogLines().empty());
}

// A lock of a logic locker is a logic value: the trees offer the logic attributes, read as they
// stand ("Удален" of every class), and no attribute of another type read as it stands.
TEST_F(ValueSourcesTest, LogicLockersOfferTheLogicAttributesForTheirLocks) {
  // Lists the destinations that take a lock. With the keyed locker it is the second near route,
  // since its first near route takes the key.
  const struct {
    const char* OutFunc;
    int Destination;
  } cases[] = {
      {"TOutFunc_EqualWithLogicLocker", rdNear},
      {"TOutFunc_EqualWithLogicLocker", rdFar},
      {"TListOutFunc_EqualWithLogicLocker", rdNear},
      {"TListOutFunc_EqualWithLogicLocker", rdFar},
      {"TOutFunc_EqualWithKeyAndLogicLocker", rdNear2},
  };
  const std::int32_t equal = OutId("TOutFunc_AtomEqual");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.OutFunc) + " " + std::to_string(c.Destination));
    auto source = RouteSource(Model.Name);
    source->SetRoute(rdMain, OrdersTotal(OutId(c.OutFunc)));
    // A maximum depth of 1 keeps the tree to the start class, so its top-level leaves can be
    // looked up directly among that class's attributes.
    std::unique_ptr<TMetaRouteTree> tree = source->RouteTree(c.Destination, 1, 0, nullptr);
    ASSERT_NE(nullptr, tree);
    // The expected start class follows the destination: the far route begins at the sourced
    // Client, both near routes at Order, where the main route ends.
    const TType& start = DeclType(c.Destination == rdFar ? Model.Client : Model.Order);
    std::vector<std::string> equalities;
    for (int i = 1; i <= tree->Count(); ++i) {
      const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(tree->Child(i)->Unit.get());
      // Steps are passed over, and so are leaves read through another functional, since such a
      // functional may turn an attribute of a different type into a logic value.
      if (!last || last->OutFunc != equal) continue;
      const TAttr* attr = start.AttrByIDAOrNil(last->IDA);
      ASSERT_NE(nullptr, attr);
      equalities.push_back(Utf8(attr->Name));
      EXPECT_EQ(4, attr->ValueType()->IDT) << Utf8(attr->Name);
    }
    // The type check in the loop would also pass if no leaf had been found, so at least this one
    // logic attribute is required to be there.
    EXPECT_NE(equalities.end(), std::find(equalities.begin(), equalities.end(), Utf8("Удален")));
  }
}

TEST_F(ValueSourcesTest, ContextSourceParametersTryOnlyTheContextFunctionals) {
  // Balances is the attribute bound to the additive analytics, unlike Name and Marks, whose plain
  // assignment leaves the set of functionals at ofmAll.
  auto source = RouteSource(Balances);
  std::unique_ptr<TRouteScaner> scanner = source->Scanner(rdMain, 2, 0, nullptr);
  ASSERT_NE(nullptr, scanner);
  EXPECT_TRUE(scanner->ContextOnly);
  EXPECT_EQ(ofmListed, scanner->FuncSet().Mode);
  // The vectors are compared element by element, so the order of the listed functionals counts as
  // well as their presence.
  EXPECT_EQ((std::vector<std::int32_t>{OutId("TOutFunc_AdditiveAnalytic"),
                                       OutId("TOutFunc_AtomEqualContext"),
                                       OutId("TOutFunc_EqualWithKeyAndLogicLocker")}),
            scanner->FuncSet().Ids);
  // The comparison above would also hold if the same names gave 0 on both sides; this makes sure
  // that real functionals were found.
  for (std::int32_t id : scanner->FuncSet().Ids) EXPECT_NE(0, id);
}

// A destination can fail to apply in two ways: a near or far route has no main route to depend on,
// or the main route's functional has no such parameter. Either way the answer is nil plus a log
// line, not an exception.
TEST_F(ValueSourcesTest, DestinationsThatDoNotApplyGiveNoScannerAndOneLogLine) {
  struct TCase {
    int Destination;
    const char* OutFunc;  // of the main route; nil: no main route
    std::string_view Line;
  };
  const TCase cases[] = {
      {rdNear, nullptr, kNoMainRouteLine},
      {rdFar, nullptr, kNoMainRouteLine},
      {rdNear, "TOutFunc_AtomEqual", kNoNearParamLine},
      {rdNear2, "TOutFunc_NumDistribution", kNoNearParam2Line},
      {rdFar, "TOutFunc_AtomEqual", kNoFarParamLine},
  };
  // Kept outside the loop because the log is never emptied between rows. Scanner and RouteTree
  // each write the row's line once, so the list has 2 lines after the first row and 10 after the
  // fifth.
  std::vector<std::string> expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Destination) + (c.OutFunc ? c.OutFunc : " no route"));
    auto source = RouteSource(Model.Name);
    if (c.OutFunc) source->SetRoute(rdMain, OrdersTotal(OutId(c.OutFunc)));
    EXPECT_EQ(nullptr, source->Scanner(c.Destination, 3, 0, nullptr));
    EXPECT_EQ(nullptr, source->RouteTree(c.Destination, 3, 0, nullptr));
    expected.push_back(std::string(c.Line));
    expected.push_back(std::string(c.Line));
    EXPECT_EQ(expected, LogLines());
  }
  // Closed, the channel drops the lines; the answer stays.
  CloseSourceManagerLog();
  EXPECT_EQ(nullptr, RouteSource(Model.Name)->Scanner(rdNear, 3, 0, nullptr));
  EXPECT_EQ(expected, LogLines());

  // A value outside the known destinations is a mistake of the caller, so it throws instead of
  // answering nil. Both the scanner set-up and SetRoute have to check the range, on both ends.
  for (int destination : {-1, 4}) {
    EXPECT_THROW_MSG(RouteSource(Model.Name)->Scanner(destination, 3, 0, nullptr), EKRException,
                     "CASE OUT OF RANGE: ADestination");
    EXPECT_THROW_MSG(RouteSource(Model.Name)->SetRoute(destination, OwnAttrRoute(Model.Dotted)),
                     EKRException, "CASE OUT OF RANGE: ADestination");
  }
}

TEST_F(ValueSourcesTest, SetUpsRefuseWhatTheyCannotResolve) {
  // The sources take ownership of the address, so each case needs a new one. The attribute id 999
  // stands for one that the class does not have.
  auto gone = [&] { return std::make_unique<TElemAddr>(Model.Client, 999, 0); };
  const TSocketAddr noSocket(Model.Client, Model.Name, 999);
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    const char* Message;
  };
  // The rows cover three distinct refusals: the attribute does not exist, the attribute exists but
  // has no incoming functional, and no socket is stored at the address. Dotted serves for the
  // second, as ExtendModel binds nothing to it.
  const TCase cases[] = {
      {"connection of a missing attribute",
       [&] { TVSourceRoute::CreateNew(gone(), 1, fkCalc)->Scanner(rdMain, 2, 0, nullptr); },
       "цель источника не задана"},
      {"connection of an attribute without a functional",
       [&] { RouteSource(Model.Dotted)->Scanner(rdMain, 2, 0, nullptr); },
       "входящий функционал источника не задан"},
      {"direct of a missing attribute",
       [&] { TVSourceDirect::CreateNew(gone(), fkCalc)->Scanner(2, nullptr); },
       "цель источника не задана"},
      {"grouping key of a missing attribute",
       [&] { TVSourceGrouping::CreateNew(gone(), fkCalc)->KeyScanner(2, nullptr); },
       "цель источника не задана"},
      {"binding point of a missing attribute",
       [&] { TVSourceFunc::CreateNew(gone(), 1, fkCalc)->CreateFuncPnt(); },
       "цель источника не задана"},
      {"connection of a missing socket", [&] { TVSourceRoute::CreateFor(noSocket); },
       "сокет не найден"},
      {"function source of a missing socket", [&] { TVSourceFunc::CreateFor(noSocket); },
       "сокет не найден"},
      {"grouping of a missing socket", [&] { TVSourceGrouping::CreateFor(noSocket); },
       "сокет не найден"},
      {"direct source of a missing socket", [&] { TVSourceDirect::CreateFor(noSocket); },
       "сокет не найден"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW_MSG(c.Run(), EKRException, c.Message);
  }
}

TEST_F(ValueSourcesTest, ModuleRecordOpensAndClosesTheChannel) {
  // SetUp has already opened the channel. It is closed first so that the later check proves that
  // Start opens it, not that it was open all along.
  CloseSourceManagerLog();
  EXPECT_EQ(nullptr, SourceManagerLog());
  DesignerOMModule().Start();
  ASSERT_NE(nullptr, SourceManagerLog());
  EXPECT_EQ(kSourceManagerLogName, SourceManagerLog()->SourceName);
  DesignerOMModule().Stop();
  EXPECT_EQ(nullptr, SourceManagerLog());
}

TEST_F(ValueSourcesTest, RoutesGoToTheirDestinations) {
  auto source = RouteSource(Model.Name);
  EXPECT_TRUE(source->IsNew());
  EXPECT_EQ(fkCalc, source->FuncKind());
  EXPECT_EQ(1, source->ParamIndex());
  // WholeArray is derived from the address: 0 for the single attribute Name, 1 for the array Marks
  // with element 0, and 0 again for Marks with element 1.
  EXPECT_EQ(0, source->Connection().WholeArray);
  EXPECT_EQ(1, RouteSource(Model.Marks)->Connection().WholeArray);
  EXPECT_EQ(0, RouteSource(Model.Marks, 1)->Connection().WholeArray);

  // The four routes end at attributes chosen for their start classes: Total and OrderClient belong
  // to Order, where the main route ends, and Dotted belongs to Client. The main and near routes
  // both end at Total, while the other two differ, so a mix-up of destinations shows.
  source->SetRoute(rdMain, OrdersTotal(ofAtomEqual));
  source->SetRoute(rdNear, OwnAttrRoute(Model.Total));
  source->SetRoute(rdNear2, OwnAttrRoute(Model.OrderClient));
  source->SetRoute(rdFar, OwnAttrRoute(Model.Dotted));
  EXPECT_EQ(Model.Total, source->MainRoute()->Last->IDA);
  EXPECT_EQ(Model.Total, source->NearRoute()->Last->IDA);
  EXPECT_EQ(Model.OrderClient, source->Near2Route()->Last->IDA);
  EXPECT_EQ(Model.Dotted, source->FarRoute()->Last->IDA);
  // The target type is the class that owns the main route's last attribute, here Order, and not
  // the type of the attribute's value.
  EXPECT_EQ(Model.Order, source->MainTargetType()->IDT);

  // A leaf of a tree gives the route from the top down to it.
  TMetaRouteTree tree;
  // The tree owns its nodes; AddChild hands back a plain pointer to the added one. The root holds
  // no unit, so the route read from the leaf is the Orders step followed by Total, the same as
  // OrdersTotal gives.
  TMetaRouteTree* step = tree.AddChild(std::make_unique<TMetaRouteTree>(
      std::make_unique<TInterimMetaRouteUnit>(Model.Orders, 0, 0, 0, 0, 0, 0)));
  TMetaRouteTree* leaf = step->AddChild(std::make_unique<TMetaRouteTree>(
      std::make_unique<TLastMetaRouteUnit>(Model.Total, ofAtomEqual, 0, 0)));
  // Replaces the Dotted route set above for the same destination. Only the leaf is passed, so the
  // steps before it have to be found from the leaf.
  source->SetRouteFromTree(rdFar, leaf);
  EXPECT_TRUE(TMetaRoute::SameRoute(OrdersTotal(ofAtomEqual).get(), source->FarRoute(), true));
  // Passing nil clears a destination, and without a main route there is no target type.
  source->SetRoute(rdMain, nullptr);
  EXPECT_EQ(nullptr, source->MainTargetType());
}

TEST_F(ValueSourcesTest, DescriptionsInOneLine) {
  // The expected route texts come from the same text function the descriptions are compared with,
  // each with the class its route starts in: Client for the main and far routes, Order for the
  // near one.
  const std::string ordersTotal = GetMetaRouteText(&DeclType(Model.Client), OrdersTotal(0).get());
  const std::string dotted = GetMetaRouteText(&DeclType(Model.Client), OwnAttrRoute(Model.Dotted).get());
  const std::string orderClient =
      GetMetaRouteText(&DeclType(Model.Order), OwnAttrRoute(Model.OrderClient).get());
  auto address = [&] { return std::make_unique<TElemAddr>(Model.Client, Model.Name, 0); };

  auto route = RouteSource(Model.Name);
  // Pairs of expected and actual text. Each description is taken at once as a string, because the
  // same source is changed further and described again.
  std::vector<std::pair<std::string, std::string>> cases;
  cases.emplace_back("Src:[nil]", route->GetDescription());
  route->SetRoute(rdMain, OrdersTotal(0));
  route->SetRoute(rdNear, OwnAttrRoute(Model.OrderClient));
  cases.emplace_back("Src:" + ordersTotal + " /srcp:" + orderClient, route->GetDescription());
  route->SetRoute(rdFar, OwnAttrRoute(Model.Dotted));
  // The far route's text comes before the near one's, although it was set later: the order in the
  // description is fixed and does not follow the calls.
  cases.emplace_back("Src:" + ordersTotal + " /tgtp:" + dotted + " /srcp:" + orderClient,
                     route->GetDescription());

  auto func = TVSourceFunc::CreateNew(address(), 1, fkCalc);
  cases.emplace_back("внешний источник [Функция не определена]", func->GetDescription());
  const int constant = FuncManager().IndexOfClassName("TAtomConstSourceFunc", fmkSource);
  func->SetFunc(constant);
  const std::string caption = FuncManager().SourceFuncDecls().GetDecl(constant)->Caption;
  cases.emplace_back("внешний источник " + caption, func->GetDescription());

  auto grouping = TVSourceGrouping::CreateNew(address(), fkCalc);
  cases.emplace_back("Grouping: [nil] key=[nil][CAN CREATE]", grouping->GetDescription());
  // The ending of the text follows the back settings. A new grouping reads "[CAN CREATE]"; a
  // constant turned false gives "[CREATION LOCKED]"; once BackIsConstant is false, the route
  // decides and is shown after "CAN CREATE =", even though BackConstant is still false.
  grouping->Grouping().Route = OrdersTotal(0);
  grouping->Grouping().ContextRoute = OwnAttrRoute(Model.Dotted);
  grouping->Grouping().BackConstant = false;
  cases.emplace_back("Grouping: " + ordersTotal + " key=" + dotted + "[CREATION LOCKED]",
                     grouping->GetDescription());
  grouping->Grouping().BackIsConstant = false;
  grouping->Grouping().BackRoute = OwnAttrRoute(Model.Dotted);
  cases.emplace_back("Grouping: " + ordersTotal + " key=" + dotted + "[CAN CREATE = " + dotted + "]",
                     grouping->GetDescription());

  auto direct = TVSourceDirect::CreateNew(address(), fkCalc);
  cases.emplace_back("direct: [nil]", direct->GetDescription());
  direct->Direct().Route = OrdersTotal(0);
  cases.emplace_back("direct: " + ordersTotal, direct->GetDescription());

  for (const auto& [expected, actual] : cases) EXPECT_TEXT_EQ(expected, actual);

  // Each kind of source reports the class of the entity it edits, and the four must be different
  // ones.
  EXPECT_EQ(typeid(TConnection), route->MetaClass());
  EXPECT_EQ(typeid(edit::TSourceFunc), func->MetaClass());
  EXPECT_EQ(typeid(TGrouping), grouping->MetaClass());
  EXPECT_EQ(typeid(TDirect), direct->MetaClass());
}

TEST_F(ValueSourcesTest, SavedSourcesAreLoadedForTheirSocketAndDeleted) {
  auto source = RouteSource(Model.Name);
  source->SetRoute(rdMain, OwnAttrRoute(Model.Dotted));
  source->SaveSource();
  EXPECT_FALSE(source->IsNew());
  ASSERT_NE(nullptr, source->SocketAddr());
  // A save must end every alteration it began; a depth above 0 would leave later changes inside an
  // open one.
  EXPECT_EQ(0, MC().AlterationDepth());
  // The address is copied so that the lookups below do not depend on what the source object does
  // with its own address.
  const std::unique_ptr<TSocketAddr> socket = TSocketAddr::Copy(*source->SocketAddr());

  // Committed: a new wrapper reads the same source back from the saved declaration.
  MC().ReloadFromKeeper(false);
  // Only the socket address is given; the element address, the input number and the main route
  // must all come from the stored declaration.
  auto loaded = TVSourceRoute::CreateFor(*socket);
  EXPECT_FALSE(loaded->IsNew());
  EXPECT_EQ(Model.Name, loaded->ElemAddr()->IDA);
  EXPECT_EQ(1, loaded->ParamIndex());
  EXPECT_TRUE(TMetaRoute::SameRoute(OwnAttrRoute(Model.Dotted).get(), loaded->MainRoute(), true));
  EXPECT_TEXT_EQ(source->GetDescription(), loaded->GetDescription());

  // A constant feeds the same kind of input through a function source.
  auto constant = TVSourceFunc::CreateNew(std::make_unique<TElemAddr>(Model.Client, Model.Marks, 2),
                                          1, fkCalc);
  constant->SetFunc(FuncManager().IndexOfClassName("TAtomConstSourceFunc", fmkSource));
  constant->FuncProps().SetParam(1, "5");
  constant->SaveSource();
  auto constantLoaded = TVSourceFunc::CreateFor(*constant->SocketAddr());
  EXPECT_EQ(2, constantLoaded->ElemAddr()->Element);
  EXPECT_TEXT_EQ("5", constantLoaded->FuncProps().ParamAt(1));
  const std::string caption = FuncManager().SourceFuncDecls().GetDecl(
      FuncManager().IndexOfClassName("TAtomConstSourceFunc", fmkSource))->Caption;
  // The parameter values follow the function's caption after " ... ", which is how the value 5 set
  // above shows up in the text.
  EXPECT_TEXT_EQ("внешний источник " + caption + " ... 5", constantLoaded->GetDescription());
  std::unique_ptr<TFuncPnt> point = constantLoaded->CreateFuncPnt();
  EXPECT_EQ(Model.Client, point->Owner()->IDT);
  EXPECT_EQ(Model.Marks, point->GetAttr()->IDA);
  EXPECT_EQ(fkCalc, point->FuncKind());
  // The parameter of the binding point is the element number of the sourced address, here 2.
  EXPECT_EQ(2, point->GetParam());
  ASSERT_NE(nullptr, constantLoaded->InFunc());
  // The cast brings both pointers to the same base class, so the comparison tells whether they
  // refer to one and the same functional object.
  EXPECT_EQ(point->Functional(), static_cast<TFunctional*>(constantLoaded->InFunc()));

  loaded->Delete();
  EXPECT_EQ(0, MC().AlterationDepth());
  MC().ReloadFromKeeper(false);
  EXPECT_THROW(TVSourceRoute::CreateFor(*socket), EKRException);
  // Deleting the route source must leave the function source of the other attribute in place.
  EXPECT_NO_THROW(TVSourceFunc::CreateFor(*constant->SocketAddr()));
}

TEST_F(ValueSourcesTest, RefusedSaveOrDeleteLeavesTheDeclarationAndTheEntityAsTheyWere) {
  // A new source without a main route.
  std::unique_ptr<TDeclaration> before = Model.keeper.Load();
  auto source = RouteSource(Model.Name);
  EXPECT_THROW_MSG(source->SaveSource(), EKRException, "Источник значения(ий) не задан");
  // A refused first save must leave the wrapper as new, with no socket address; otherwise a later
  // delete would aim at sockets that were never stored.
  EXPECT_TRUE(source->IsNew());
  EXPECT_EQ(nullptr, source->SocketAddr());
  EXPECT_EQ(0, MC().AlterationDepth());
  ExpectRolledBack(*before);

  // Deleting a source never saved.
  EXPECT_THROW_MSG(source->Delete(), EKRException, "Попытка уделения несозданного источника");
  EXPECT_EQ(0, MC().AlterationDepth());
  ExpectRolledBack(*before);

  // A stored source whose main route is dropped: the save deletes the stored chain before the
  // checks refuse it; the declaration comes back, and the wrapper still stands for the stored
  // source, which can then be deleted.
  source->SetRoute(rdMain, OwnAttrRoute(Model.Dotted));
  source->SaveSource();
  const std::unique_ptr<TSocketAddr> socket = TSocketAddr::Copy(*source->SocketAddr());
  // The baseline is read again after the successful save, because from here on a rollback has to
  // lead back to the state with the stored source in it.
  before = Model.keeper.Load();
  source->SetRoute(rdMain, nullptr);
  EXPECT_THROW_MSG(source->SaveSource(), EKRException, "Источник значения(ий) не задан");
  EXPECT_FALSE(source->IsNew());
  ASSERT_NE(nullptr, source->SocketAddr());
  EXPECT_TRUE(socket->IsEqual(*source->SocketAddr()));
  ExpectRolledBack(*before);
  EXPECT_NO_THROW(TVSourceRoute::CreateFor(*socket));
  source->Delete();
  MC().ReloadFromKeeper(false);
  EXPECT_THROW(TVSourceRoute::CreateFor(*socket), EKRException);

  // Deleted, the wrapper stands for no stored source: it cannot be deleted twice, and saving it
  // writes the source anew instead of onto the deleted sockets.
  EXPECT_TRUE(source->IsNew());
  EXPECT_EQ(nullptr, source->SocketAddr());
  EXPECT_THROW_MSG(source->Delete(), EKRException, "Попытка уделения несозданного источника");
  // The main route was cleared earlier in this test, so it has to be set again, or this save would
  // be refused like the first one.
  source->SetRoute(rdMain, OwnAttrRoute(Model.Dotted));
  source->SaveSource();
  MC().ReloadFromKeeper(false);
  EXPECT_NO_THROW(TVSourceRoute::CreateFor(*source->SocketAddr()));
}

// --- Conditions -----------------------------------------------------------------------------

TEST_F(ValueSourcesTest, ConditionsTestTheAddressTheyAreGiven) {
  const std::int32_t client = Model.Client;
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TCndCustom>()> Make;
    std::int32_t IDA, Element;
    bool Expected;
  };
  // The condition holds element 1, while the rows below expect a match for elements 0 and 3 too:
  // the class and the attribute are compared, the element is not.
  auto equal = [&] {
    return std::make_unique<TOMC_AttrIsEqual>(std::make_unique<TElemAddr>(client, Model.Name, 1));
  };
  const TCase cases[] = {
      {"ids from (2, 0, 4, 3): 2", [] { return std::make_unique<TOMC_AttrIDA>(2, 0, 4, 3); }, 2, 0, true},
      {"ids from (2, 0, 4, 3): 3", [] { return std::make_unique<TOMC_AttrIDA>(2, 0, 4, 3); }, 3, 0, true},
      {"ids from (2, 0, 4, 3): 4", [] { return std::make_unique<TOMC_AttrIDA>(2, 0, 4, 3); }, 4, 0, true},
      {"ids from (2, 0, 4, 3): 1", [] { return std::make_unique<TOMC_AttrIDA>(2, 0, 4, 3); }, 1, 0, false},
      {"list", [] { return std::make_unique<TOMC_AttrIsList>(); }, Model.Orders, 0, true},
      {"not a list", [] { return std::make_unique<TOMC_AttrIsList>(); }, Model.Name, 0, false},
      {"no such attribute", [] { return std::make_unique<TOMC_AttrIsList>(); }, 999, 0, false},
      {"unique key: single", [] { return std::make_unique<TOMC_AttrIsUniqueKey_ListOnly>(); }, Model.Name, 0, true},
      {"unique key: plain list", [] { return std::make_unique<TOMC_AttrIsUniqueKey_ListOnly>(); }, Model.Orders, 0, false},
      {"embedding end", [] { return std::make_unique<TOMC_AttrIsEmbedding>(); }, Model.Stores, 0, true},
      {"relation end of another kind", [] { return std::make_unique<TOMC_AttrIsEmbedding>(); }, Model.Orders, 0, false},
      {"own attribute, any element", equal, Model.Name, 0, true},
      {"own attribute, other element", equal, Model.Name, 3, true},
      {"another attribute", equal, Model.Dotted, 1, false},
      {"whole array", [] { return std::make_unique<TOMC_ElemIsArrayMain>(); }, Model.Marks, 0, true},
      {"array element", [] { return std::make_unique<TOMC_ElemIsArrayMain>(); }, Model.Marks, 2, false},
      {"no array", [] { return std::make_unique<TOMC_ElemIsArrayMain>(); }, Model.Name, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TElemAddr address(client, c.IDA, c.Element);
    std::unique_ptr<TCndCustom> condition = c.Make();
    // The third argument is the opposite of the expected answer, so an Evaluate that merely handed
    // it back would fail. After Negate is set, both the expected result and this argument are
    // turned round.
    EXPECT_EQ(c.Expected, TCndCustom::Evaluate(condition.get(), &address, !c.Expected));
    condition->Negate = true;
    EXPECT_EQ(!c.Expected, TCndCustom::Evaluate(condition.get(), &address, c.Expected));
    // A list copy keeps what the condition holds.
    TCndList list;
    // A new condition is made for the list because the one above is negated by now. The copy is
    // then tested, so what the condition holds, such as its ids or its address, must have been
    // carried over by Assign.
    list.Add(c.Make(), false);
    TCndList copy;
    copy.Assign(list);
    EXPECT_EQ(c.Expected, copy.Test(&address));
    // Without an object to test, each of these conditions answers false instead of failing.
    EXPECT_FALSE(c.Make()->Test(nullptr));
  }
  // A list attribute marked as unique keys passes.
  DeclAttr(client, Model.Orders).SetOption(aoKeyUnique, true);
  TElemAddr orders(client, Model.Orders, 0);
  EXPECT_TRUE(TOMC_AttrIsUniqueKey_ListOnly().Test(&orders));
  // An object of another kind is a caller's mistake.
  TTypeAddr type;
  type.IDT = client;
  EXPECT_THROW_MSG(TOMC_AttrIsList().Test(&type), plat::Exception, "Invalid class typecast");
  // An attribute address names the same array that passes above with element 0, but it carries no
  // element, so a condition about elements cannot accept it.
  TAttrAddr attr(client, Model.Marks);
  EXPECT_THROW_MSG(TOMC_ElemIsArrayMain().Test(&attr), plat::Exception, "Invalid class typecast");
}

// The set-ups' conditions at work on the fixture's model.
TEST_F(ValueSourcesTest, DirectRoutesNeverEndAtTheOwnOrSystemAttributes) {
  auto direct = TVSourceDirect::CreateNew(std::make_unique<TElemAddr>(Cell, CellCode, 0), fkCalc);
  std::unique_ptr<TMetaRouteTree> tree = direct->Scanner(2, nullptr)->RunAndTakeTree();
  ASSERT_NE(nullptr, tree);
  int ownerSteps = 0;
  // Collects the leaves directly under the root, that is, the attributes of Cell itself. Leaves
  // deeper down belong to other classes and are not held against the list of forbidden ids.
  std::vector<std::int32_t> topLeaves;
  for (int i = 1; i <= tree->Count(); ++i) {
    const TMetaRouteUnit* unit = tree->Child(i)->Unit.get();
    if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(unit)) topLeaves.push_back(last->IDA);
    if (const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(unit))
      if (step->IDA == 4) ++ownerSteps;
  }
  for (std::int32_t ida : topLeaves) {
    EXPECT_NE(CellCode, ida);
    EXPECT_NE(2, ida);
    EXPECT_NE(3, ida);
    EXPECT_NE(4, ida);
  }
  // The superobject is still stepped through: "Склад" has a string to offer.
  EXPECT_LE(1, ownerSteps);
  // Looks one level deeper for the address of the store, which proves that routes through another
  // object are really explored and not just opened.
  bool storeAddress = false;
  for (int i = 1; i <= tree->Count(); ++i) {
    const TMetaRouteTree* node = tree->Child(i);
    for (int j = 1; j <= node->Count(); ++j)
      if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node->Child(j)->Unit.get()))
        storeAddress = storeAddress || last->IDA == Model.Address;
  }
  EXPECT_TRUE(storeAddress);
}

TEST_F(ValueSourcesTest, OwnAttributeTreeOffersTheClassOwnAttributesOnly) {
  std::unique_ptr<TMetaRouteTree> tree = OwnAttrRouteTree(Model.Client, false, Model.Name);
  ASSERT_NE(nullptr, tree);
  std::vector<std::int32_t> leaves;
  for (int i = 1; i <= tree->Count(); ++i) {
    const TMetaRouteTree* node = tree->Child(i);
    if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node->Unit.get())) {
      EXPECT_EQ(ofAtomEqual, last->OutFunc);
      leaves.push_back(last->IDA);
      continue;
    }
    // A reference is cut at the first level: its step holds just the placeholder.
    ASSERT_EQ(1, node->Count());
    const auto* cut = dynamic_cast<const TLastMetaRouteUnit*>(node->Child(1)->Unit.get());
    ASSERT_NE(nullptr, cut);
    EXPECT_EQ(0, cut->IDA);
  }
  // The exact list is compared, in order, so an array, a list or a system attribute offered as a
  // leaf would fail the test. Name is in it although it is also the attribute passed to the call.
  EXPECT_EQ((std::vector<std::int32_t>{Model.Name, Model.Dotted, Model.Slashed}), leaves);
  EXPECT_THROW(OwnAttrRouteTree(Model.Client, false, 999), EKRException);
}

TEST_F(ValueSourcesTest, SortingKeysTakeElementsAndStepOnlyIntoEmbeddedObjects) {
  // The sorting is created but never saved: the trees are asked for from the object in memory.
  MC().BeginAlteration();
  std::unique_ptr<TSorting> sorting =
      TSorting::CreateNew(&MC(), std::make_unique<TAttrAddr>(Model.Client, Model.Orders));
  MC().EndAlteration(false);
  std::unique_ptr<TMetaRouteTree> tree = SortingKeyRouteTree(*sorting, 2);
  ASSERT_NE(nullptr, tree);
  std::vector<std::int32_t> helperElements, steps;
  for (int i = 1; i <= tree->Count(); ++i) {
    const TMetaRouteUnit* unit = tree->Child(i)->Unit.get();
    if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(unit)) {
      // The element is noted for the helpers array alone, because single attributes rightly come
      // with element 0 and would break the check below.
      if (last->IDA == OrderHelpers) helperElements.push_back(last->Element);
    } else if (const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(unit)) {
      steps.push_back(step->IDA);
    }
  }
  // Each helper alone, never the whole array.
  EXPECT_FALSE(helperElements.empty());
  for (std::int32_t element : helperElements) EXPECT_NE(0, element);
  // Only the embedded package is entered, not the referenced client, goods or helpers.
  EXPECT_EQ((std::vector<std::int32_t>{OrderPack}), steps);
  EXPECT_NE(nullptr, SortingFilterRouteTree(*sorting, 2));
}

TEST_F(ValueSourcesTest, CreationTreeAimsAtTheKeyOfTheGroupListsSorting) {
  // Grouped by its goods, so the grouped attribute and the key of the sorting used below have
  // different types, and a tree aimed at the wrong one would show.
  auto grouping =
      TVSourceGrouping::CreateNew(std::make_unique<TElemAddr>(Model.Order, OrderGoods, 0), fkCalc);
  // Until the grouping has a route, there is no list and hence no sorting whose key could be aimed
  // at.
  EXPECT_THROW_MSG(grouping->CreationRouteTree(3, nullptr), EKRException,
                   "источник значения не определен");

  // The clients' orders sorted by their totals; the grouping goes from an order to its client's
  // sorted list.
  std::int32_t sortingIDA = 0;
  MC().Alter([&] {
    std::unique_ptr<TSorting> sorting =
        TSorting::CreateNew(&MC(), std::make_unique<TAttrAddr>(Model.Client, Model.Orders));
    sorting->KeyRoute = std::make_unique<TMetaRoute>(Model.Total, 0, 0, 0);
    sorting->Save();
    // The IDA is read after Save and carried out of the alteration in a local variable, because
    // the sorting object itself is gone when the block ends.
    sortingIDA = sorting->SortingAddr->IDA;
  });
  // The route starts in Order, steps through OrderClient to the client, and ends at the list
  // created by the sorting, which belongs to Client.
  auto route = std::make_unique<TMetaRoute>(sortingIDA, 0, 0, 0);
  route->Path->AddStep(Model.OrderClient, 0, 0, 0, 0, 0, 0);
  grouping->Grouping().Route = std::move(route);
  std::unique_ptr<TMetaRouteTree> tree = grouping->CreationRouteTree(3, nullptr);
  ASSERT_NE(nullptr, tree);
  // Numbers, as the key is (not goods, as the grouped attribute is); and no step from an order but into its embedded package.
  std::vector<std::int32_t> leaves, steps;
  for (int i = 1; i <= tree->Count(); ++i) {
    const TMetaRouteUnit* unit = tree->Child(i)->Unit.get();
    if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(unit)) leaves.push_back(last->IDA);
    if (const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(unit)) steps.push_back(step->IDA);
  }
  for (std::int32_t ida : steps) EXPECT_EQ(OrderPack, ida);
  // Total is the key the sorting was given, so it must be among the values offered for creating a
  // group; an empty tree would pass the two loops but not this check.
  EXPECT_NE(leaves.end(), std::find(leaves.begin(), leaves.end(), Model.Total));
  for (std::int32_t ida : leaves) EXPECT_NE(OrderGoods, ida);
}

}  // namespace
}  // namespace kr::test
