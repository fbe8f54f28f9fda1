#include "designer_om/attributes/analytic_create.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_dialogs.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/routes/route_scanner.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "support/modal_forms.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "functionals/registry/func_manager.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"
#include "om_designer_fixture.h"
#include "relations/relations_model.h"
#include "platform/exception.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {
namespace {

int AnalyticOutFuncId(std::string_view name) {
  return FuncManager().IndexOfClassName(name, fmkOutgoing);
}

// The designer fixture with the attribute dialogs' log open and "Заказ" holding, besides
// "Сумма" (number), "Номер" (string, the key) and "Метки" (an outer list of strings).
// From "Клиент" its list "Заказы" leads into "Заказ".
class AnalyticCreateTest : public OmDesignerTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    Number = mc.CreateAttr(Model.Order, "Номер", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Tags = mc.CreateAttr(Model.Order, "Метки", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 10)->IDA;
  }
  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    LoadLogLibrary(kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled());
    InitSystemLog(3, Path("test.log"), "");
    OpenAttrDialogsLog();
  }
  void TearDown() override {
    CloseAttrDialogsLog();
    ShutdownSystemLog();
    UnloadLogLibrary();
    OmDesignerTest::TearDown();
  }

  std::vector<std::string> LogLines() const {
    return ChannelLines(SystemPath("test.log"), kAttrDialogsLogName);
  }
  std::unique_ptr<TOMAnalyticCreate> NewDialog() {
    auto dialog = std::make_unique<TOMAnalyticCreate>();
    dialog->SetParent(Desktop.get());
    dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(Model.Client));
    Show(dialog.get());
    return dialog;
  }
  // From "Клиент" through "Заказы" to the attribute of "Заказ".
  std::unique_ptr<TMetaRoute> ThroughOrders(std::int32_t ida, std::string_view func) {
    auto route = std::make_unique<TMetaRoute>(ida, 0, AnalyticOutFuncId(func), 0);
    route->Path->AddStep(Model.Orders, 0, 0, 0, 0, 0, 0);
    return route;
  }
  std::unique_ptr<TMetaRoute> OwnAttr(std::int32_t ida) {
    return std::make_unique<TMetaRoute>(ida, 0, ofAtomEqual, 0);
  }
  // Every leaf as (attribute ids of the steps, final attribute id, functional id).
  using TLeaf = std::tuple<std::vector<std::int32_t>, std::int32_t, std::int32_t>;
  static void CollectLeaves(const TMetaRouteTree& node, std::vector<std::int32_t> steps,
                            std::set<TLeaf>& leaves) {
    if (auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node.Unit.get())) {
      if (last->IDA != 0) leaves.insert({steps, last->IDA, last->OutFunc});  // not a cut branch
      return;
    }
    if (auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(node.Unit.get()))
      steps.push_back(step->IDA);
    for (int i = 1; i <= node.Count(); ++i) CollectLeaves(*node.Child(i), steps, leaves);
  }
  static std::set<TLeaf> Leaves(const TMetaRouteTree* tree) {
    std::set<TLeaf> leaves;
    if (tree) CollectLeaves(*tree, {}, leaves);
    return leaves;
  }

  std::int32_t Number = 0, Tags = 0;
};

// Every source offered steps through a list of the owner class into its element class and ends
// there; the two scans' functionals follow "Тотализационная аналитика".
TEST_F(AnalyticCreateTest, SourceScansStepThroughAListAndFollowTotalisation) {
  const std::vector<std::int32_t> orders{Model.Orders};
  const struct {
    const char* Name;
    bool Total;
    const char* SecondFunc;  // the second scan's functional
    std::set<TLeaf> Expected;
  } cases[] = {
      {"plain", false, "TOutFunc_ListEqual",
       {{orders, Model.Total, AnalyticOutFuncId("TOutFunc_AtomEqualContext")},
        {orders, Tags, AnalyticOutFuncId("TOutFunc_ListEqual")}}},
      {"totalisation: numbers only from the first scan", true, "TOutFunc_AdditiveAnalytic",
       {{orders, Model.Total, AnalyticOutFuncId("TOutFunc_AtomEqualContext")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = NewDialog();
    dialog->TotalCheck()->SetChecked(c.Total);
    const std::set<TLeaf> leaves = Leaves(dialog->SourceRouteTree().get());
    ASSERT_FALSE(leaves.empty());
    std::set<std::int32_t> funcs;
    for (const TLeaf& leaf : leaves) {
      const auto& [steps, ida, func] = leaf;
      ASSERT_EQ(1u, steps.size());
      EXPECT_TRUE(DeclAttr(Model.Client, steps[0]).IsList()) << steps[0];
      EXPECT_GT(ida, 4);  // neither TYPE, DELETED, SELF nor the superobject
      funcs.insert(func);
    }
    for (const TLeaf& leaf : c.Expected) EXPECT_TRUE(leaves.count(leaf)) << std::get<1>(leaf);
    for (std::int32_t func : funcs)
      EXPECT_TRUE(func == AnalyticOutFuncId("TOutFunc_AtomEqualContext") ||
                  func == AnalyticOutFuncId(c.SecondFunc))
          << func;
  }
}

// The key: refused without a source; none needed for a source holding a list (one log line);
// else the element class's own attributes but the standard ones and the source itself.
TEST_F(AnalyticCreateTest, KeyChoiceNeedsASourceAndSkipsListSources) {
  auto dialog = NewDialog();
  EXPECT_THROW_MSG(dialog->KeyScanner(), plat::Exception, kNoSourceYet);
  EXPECT_THROW_MSG(dialog->ChooseKey(), plat::Exception, kNoSourceYet);

  dialog->SetSourceRoute(ThroughOrders(Tags, "TOutFunc_ListEqual"));
  EXPECT_EQ(nullptr, dialog->KeyScanner());
  dialog->ChooseKey();  // no dialog opens
  EXPECT_EQ((std::vector<std::string>{kNoKeyNeededLine, kNoKeyNeededLine}), LogLines());

  dialog->SetSourceRoute(ThroughOrders(Model.Total, "TOutFunc_AtomEqualContext"));
  std::unique_ptr<TRouteScaner> scanner = dialog->KeyScanner();
  ASSERT_NE(nullptr, scanner);
  EXPECT_EQ(Model.Order, scanner->StartType);
  std::set<std::int32_t> offered;
  for (const TLeaf& leaf : Leaves(scanner->RunAndTakeTree().get())) {
    EXPECT_TRUE(std::get<0>(leaf).empty());
    offered.insert(std::get<1>(leaf));
  }
  EXPECT_TRUE(offered.count(Number));
  for (std::int32_t never : {1, 2, 3, 4, Model.Total}) EXPECT_FALSE(offered.count(never)) << never;
}

// The key button opens the source selection dialog "Выбор ключа" over the element class with
// the key scan's routes; Cancel there leaves the key unchosen.
TEST_F(AnalyticCreateTest, KeyButtonOpensTheSelectionDialogOverTheElementClass) {
  auto dialog = NewDialog();
  dialog->SetSourceRoute(ThroughOrders(Model.Total, "TOutFunc_AtomEqualContext"));
  Script.Steps.push_back([&] {
    auto* chooser = ModalFormOf<TOMRouteTreeDialog>();
    ASSERT_NE(nullptr, chooser);
    EXPECT_TEXT_EQ("Выбор ключа", chooser->GetCaption()->Text());
    EXPECT_EQ(Model.Order, chooser->StartType);
    std::set<std::int32_t> offered;
    for (const TLeaf& leaf : Leaves(chooser->RouteTree())) offered.insert(std::get<1>(leaf));
    EXPECT_TRUE(offered.count(Number));
    EXPECT_FALSE(offered.count(Model.Total));
    Backend->Click(chooser->ButtonCancel->ClientToScreen({5, 5}));
  });
  dialog->ChooseKey();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(nullptr, dialog->KeyRoute());
  EXPECT_TRUE(dialog->KeyField()->Text().Text().empty());
}

// A new source clears the key; switching totalisation clears both; the fields show the routes.
TEST_F(AnalyticCreateTest, RoutesAreClearedBySourceAndTotalisationChanges) {
  auto dialog = NewDialog();
  dialog->SetSourceRoute(ThroughOrders(Model.Total, "TOutFunc_ListEqual"));
  dialog->SetKeyRoute(OwnAttr(Number));
  EXPECT_FALSE(dialog->SourceField()->Text().Text().empty());
  EXPECT_FALSE(dialog->KeyField()->Text().Text().empty());

  dialog->SetSourceRoute(ThroughOrders(Tags, "TOutFunc_ListEqual"));
  EXPECT_EQ(nullptr, dialog->KeyRoute());
  EXPECT_TRUE(dialog->KeyField()->Text().Text().empty());

  dialog->SetKeyRoute(OwnAttr(Number));
  // The check box pressed by synthetic input on the running dialog.
  Script.Steps.push_back(ClickStep(dialog->TotalCheck()));
  Script.Steps.push_back([&] {
    EXPECT_TRUE(dialog->TotalCheck()->Checked());
    EXPECT_EQ(nullptr, dialog->SourceRoute());
    EXPECT_EQ(nullptr, dialog->KeyRoute());
    EXPECT_TRUE(dialog->SourceField()->Text().Text().empty());
    EXPECT_TRUE(dialog->KeyField()->Text().Text().empty());
  });
  Script.Steps.push_back(ClickStep(dialog->ButtonCancel));
  EXPECT_FALSE(dialog->Execute());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(nullptr, dialog->CreatedAttr());
}

// OK makes the outer-list attribute with the source's value type, the key's type, the
// calculating functional and the route source, committed in one update.
TEST_F(AnalyticCreateTest, OkMakesAttributeCalculationAndSource) {
  const struct {
    const char* Name;
    bool Total;
    std::int32_t Source;
    const char* Func;
    bool WithKey;
    const char* Calc;
  } cases[] = {
      {"keyed values", false, Model.Total, "TOutFunc_AtomEqualContext", true,
       "TInFunc_ListOfValues"},
      {"a list source needs no key", false, Tags, "TOutFunc_ListEqual", false,
       "TInFunc_ListOfValues"},
      {"totalisation", true, Model.Total, "TOutFunc_AtomEqualContext", true,
       "TInFunc_AdditiveAnalytic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = NewDialog();
    dialog->TotalCheck()->SetChecked(c.Total);
    dialog->NameEdit()->Text().SetText(std::string("Аналитика ") + c.Name);
    dialog->SetSourceRoute(ThroughOrders(c.Source, c.Func));
    if (c.WithKey) dialog->SetKeyRoute(OwnAttr(Number));
    dialog->ApplyValues();
    ASSERT_NE(nullptr, dialog->CreatedAttr());
    EXPECT_EQ(Model.Client, dialog->CreatedAttr()->IDT);

    std::unique_ptr<TDeclaration> committed = Model.keeper.Load();
    ExpectSameDeclaration(*committed, Decl());
    TAttr* made = committed->TypeByIDT(Model.Client)->AttrByIDAOrNil(dialog->CreatedAttr()->IDA);
    ASSERT_NE(nullptr, made);
    const TAttr& source = DeclAttr(Model.Order, c.Source);
    EXPECT_EQ(PhysOuterList, made->Physic);
    EXPECT_EQ(TDeclEntity::GetID(source.AType), TDeclEntity::GetID(made->AType));
    EXPECT_EQ(source.Exactness, made->Exactness);
    const TAttr& keyFrom = c.WithKey ? DeclAttr(Model.Order, Number) : source;
    EXPECT_EQ(TDeclEntity::GetID(c.WithKey ? keyFrom.AType : keyFrom.KeyType),
              TDeclEntity::GetID(made->KeyType));
    ASSERT_NE(nullptr, made->CalcFunc);
    EXPECT_TEXT_EQ(std::string(c.Calc) + "()", FuncText(made->CalcFunc.get()));
    int sockets = 0;
    TSocket* socket = nullptr;
    while (made->NextSocket(socket, 0xFF))
      if (socket->FuncKind == fkCalc && socket->ParamNo == 1) ++sockets;
    EXPECT_EQ(1, sockets);
  }
}

// OK without a source, or with a source the metadata refuses, changes nothing.
TEST_F(AnalyticCreateTest, RefusedOkLeavesTheDeclarationEqual) {
  const struct {
    const char* Name;
    bool WithSource;
    const char* Message;
  } cases[] = {
      {"no source", false, kNoSourceYet},
      {"a single source without its key", true, "праметр источника необходим, но не задан"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDeclaration> before = Model.keeper.Load();
    const int width = DeclType(Model.Client).AttrCount();
    auto dialog = NewDialog();
    dialog->NameEdit()->Text().SetText("Аналитика");
    if (c.WithSource)
      dialog->SetSourceRoute(ThroughOrders(Model.Total, "TOutFunc_AtomEqualContext"));
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.Message);
    EXPECT_EQ(nullptr, dialog->CreatedAttr());
    EXPECT_EQ(width, DeclType(Model.Client).AttrCount());
    ExpectSameDeclaration(*before, *Model.keeper.Load());
    EXPECT_EQ(nullptr, DeclType(Model.Client).AttrByName("Аналитика"));
  }
}

TEST_F(AnalyticCreateTest, ModuleRecordOpensAndClosesTheChannel) {
  CloseAttrDialogsLog();
  EXPECT_EQ(nullptr, AttrDialogsLog());
  WriteAttrDialogsLog("dropped");
  DesignerOMModule().Start();
  ASSERT_NE(nullptr, AttrDialogsLog());
  EXPECT_EQ(kAttrDialogsLogName, AttrDialogsLog()->SourceName);
  DesignerOMModule().Stop();
  EXPECT_EQ(nullptr, AttrDialogsLog());
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// The relations' model adds "Срочный заказ" below "Заказ": some offered sources step into the
// subclass, so the next step's socket lies on the subclass's copy of an attribute while the way
// back's socket lies on "Заказ".
class AnalyticOverSubclassesTest : public OmDesignerTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override { Rel.Extend(mc, Model); }
  static void CollectLeaves(const TMetaRouteTree& node, std::vector<const TMetaRouteTree*>& out) {
    if (auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node.Unit.get()))
      if (last->IDA != 0) out.push_back(&node);
    for (int i = 1; i <= node.Count(); ++i) CollectLeaves(*node.Child(i), out);
  }
  TRelationsModel Rel;
};

// Every source the dialog offers, with and without totalisation, keyed by the client's name:
// what the one update commits is what memory holds (a set socket's link to a socket on a
// subclass's attribute was left empty in memory, while reading the record bound it).
TEST_F(AnalyticOverSubclassesTest, EveryOfferedSourceCommitsWhatMemoryHolds) {
  int applied = 0;
  for (const bool total : {false, true}) {
    for (std::size_t pick = 0;; ++pick) {
      auto dialog = std::make_unique<TOMAnalyticCreate>();
      dialog->SetParent(Desktop.get());
      dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(Model.Client));
      dialog->LoadValues();
      dialog->TotalCheck()->SetChecked(total);
      std::unique_ptr<TMetaRouteTree> tree = dialog->SourceRouteTree();
      std::vector<const TMetaRouteTree*> leaves;
      if (tree) CollectLeaves(*tree, leaves);
      if (pick >= leaves.size()) break;
      SCOPED_TRACE(std::string(total ? "totalisation" : "values") + ", source " +
                   std::to_string(pick));
      dialog->SetSourceRoute(TMetaRouteTree::MakeRoute(leaves[pick]));
      dialog->SetKeyRoute(std::make_unique<TMetaRoute>(Model.Name, 0, ofAtomEqual, 0));
      try {
        dialog->ApplyValues();
      } catch (const plat::Exception&) {
        continue;  // a source this key does not fit is refused; nothing was committed
      }
      ++applied;
      ExpectSameDeclaration(*Model.keeper.Load(), Decl());
    }
  }
  EXPECT_GE(applied, 4);
}

}  // namespace
}  // namespace kr::test
