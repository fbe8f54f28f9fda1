// What a server half puts into a selection besides the rows' values: the script values of the
// script-valued contexts, the editability marks, the reference variables it binds before its first
// selection, request 26 in a script context of the acting object, and the refusal of a selection
// that would pass the cell limit. Over a real engine on the memory store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "datasources/base/cell_streams.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_links.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "datasources/server/srv_data_source.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/server/server_script.h"
#include "runtime/transport_pair.h"
#include "script/core/script_values.h"
#include "script/script_root.h"
#include "support/text_print.h"
#include "../selector/rvs_fixture.h"

namespace kr::test {
namespace {

// Drives data source server halves directly, with no client half behind them. A test makes a
// source with NewSource, gives it a current object or a master link, adds contexts and builds,
// then checks the source's own selection, the selection decoded from the stream, or what arrives
// at the client end of the transport pair. The sources belong to one group, which needs the engine
// and the script root, so SetUp makes the group last and TearDown drops it first. Rows count from
// 0, while the contexts' script values count from 1.
class SrvSelTest : public RvsTest {
 protected:
  void SetUp() override {
    RvsTest::SetUp();
    RegisterScriptUnits();
    // Remembers whether this fixture made the root. One that was already there belongs to someone
    // else, so TearDown must leave it in place.
    OwnRoot = RootScriptContext() == nullptr;
    if (OwnRoot) SetRootScriptContext(CreateServerScriptRoot());
    Group = std::make_unique<TDSSrvGroup>();
    // The group keeps a pointer to Pair.Server, so what the sources send comes out at Pair.Client,
    // where a test can register a handler in place of the client half.
    Group->SetTransport(&Pair.Server);
  }
  void TearDown() override {
    // The server halves go while the engine is there.
    Group.reset();
    if (OwnRoot) FreeRootScriptContext();
    RvsTest::TearDown();
  }

  // The returned pointer is borrowed: the group holds the source, and it goes with Group.reset()
  // in TearDown, so a test must not delete it.
  TSrvDataSource* NewSource(std::int32_t idt, bool list = false) {
    auto* source = static_cast<TSrvDataSource*>(Group->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(list);
    // AddContext makes contexts with a bare new and no test deletes them, so the source's list has
    // to own them.
    source->Contexts().SetOwnsContexts(true);
    return source;
  }
  // A context of the source (number = its slot + 1).
  TAttrSelectionContext* AddContext(TSrvDataSource& source, std::unique_ptr<TOMAttrAddr> attr) {
    auto* context = new TAttrSelectionContext(nullptr, std::move(attr));
    source.Contexts().AddContext(context);
    return context;
  }
  // The attribute is Order.Total whatever the script says; the script's result is read separately,
  // through GetScriptValue. The order of the Add calls fixes the context's number, so putting a
  // context in front shifts the numbers the checks use.
  TAttrSelectionContext* AddScript(TSrvDataSource& source, const std::string& text) {
    TAttrSelectionContext* context = AddContext(source, std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0));
    context->SetScript(text);
    return context;
  }
  // The stream is thrown away, as callers look at source.Selection() afterwards. ASSERT_TRUE
  // returns from this helper alone: after a failed build the calling test is marked failed but
  // runs on.
  static void Build(TSrvDataSource& source) {
    TCellWriteStream stream;
    ASSERT_TRUE(source.BuildSelection(stream, false, false));
  }
  // The script value of the row's context as text; "none" when there is none.
  static std::string ScriptText(TSrvDataSource& source, int row, int number) {
    // A null cell means that the context has no script value. A script that failed does have one,
    // the error text, so the two outcomes stay apart.
    PConstCell cell = source.Selection().GetRow(row)->GetScriptValue(number);
    if (!cell) return "none";
    return CellToAtomValue(cell)->GetText();
  }
  // Gives 0 for a null value and for a value that is not an object address, so a wrong kind of
  // result shows up as a mismatch with the expected id.
  static TObjId ObjectOf(const TAtomValue* value) {
    auto* address = dynamic_cast<const TAtomDataAddr*>(value);
    return address ? address->GetObjectID() : 0;
  }

  bool OwnRoot = false;
  TTransportPair Pair;
  std::unique_ptr<TDSSrvGroup> Group;
};

TEST_F(SrvSelTest, ScriptValuesOfTheRowsAndTheirErrors) {
  const TObjId order = NewObject(Model.Order);
  TSrvDataSource* source = NewSource(Model.Order);
  source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
  AddContext(*source, std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0));
  AddScript(*source, "1 + 2");
  // A failing script must not fail the build. Its error becomes the value of its own context, and
  // the contexts after it, numbers 5 to 7, are still evaluated.
  AddScript(*source, "1 / 0");
  AddScript(*source, "1 +");
  AddScript(*source, "$__CUROBJECT");
  AddScript(*source, "USE LIST; NEW([1, 2])");
  AddScript(*source, "USE DS; REPRECURSLEVEL()");
  Build(*source);
  ASSERT_EQ(source->Selection().GetRowCount(), 1);
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 1), "none") << "a context without a script";
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 2), "3");
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 3), "### ошибка вычисления") << "a script that raises";
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 4), "### ошибка вычисления") << "a script that does not parse";
  PConstCell current = source->Selection().GetRow(0)->GetScriptValue(5);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(ObjectOf(CellToAtomValue(current).get()), order);
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 6), "none") << "a result that is no atom";
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 7), "0") << "the data source is bound as \"datasource\"";
  // Checked after scripts that raised as well as ones that succeeded: neither may leave its
  // session context behind on the thread.
  EXPECT_FALSE(HasSessionContext());
}

TEST_F(SrvSelTest, AScriptIsParsedAgainOnlyWhenItsTextChanged) {
  const TObjId order = NewObject(Model.Order);
  TSrvDataSource* source = NewSource(Model.Order);
  source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
  TAttrSelectionContext* sum = AddScript(*source, "2 * 3");
  // A text that does not parse is counted too, and its failure has to be remembered like a
  // success. Otherwise each build would parse it again and the count would pass 2.
  AddScript(*source, "1 +");
  Build(*source);
  EXPECT_EQ(source->ScriptParses(), 2);
  Build(*source);
  Build(*source);
  EXPECT_EQ(source->ScriptParses(), 2) << "neither text changed, the failing one included";
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 1), "6");
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 2), "### ошибка вычисления");
  // One text of the two changes, so the count goes from 2 to 3 and not to 4: the parses are kept
  // per context.
  sum->SetScript("2 * 4");
  Build(*source);
  EXPECT_EQ(source->ScriptParses(), 3);
  EXPECT_TEXT_EQ(ScriptText(*source, 0, 1), "8");
  // The same text again is the same digest as the one stored: nothing to parse.
  sum->SetScript("2 * 4");
  Build(*source);
  EXPECT_EQ(source->ScriptParses(), 3);
}

TEST_F(SrvSelTest, EveryRowOfAListGetsTheScriptValueOfItsObject) {
  const TObjId client = NewObject(Model.Client);
  std::vector<TObjId> orders;
  for (int n = 0; n < 3; ++n) orders.push_back(NewObject(Model.Order));
  SetList(client, Model.Orders, orders);
  TSrvDataSource* master = NewSource(Model.Client);
  master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(client));
  TSrvDataSource* list = NewSource(Model.Order, true);
  const TOMAttrAddr ordersOf(Model.Client, Model.Orders, 0);
  // The list has no current object of its own: its rows come from the client's Orders through this
  // link, so the master must already stand on the client.
  ASSERT_NE(list->AddMasterLink(master, &ordersOf, false), nullptr);
  // More than the three orders, so all of them fall on one page.
  list->SetPageSize(10);
  AddScript(*list, "$__CUROBJECT");
  Build(*list);
  ASSERT_EQ(list->Selection().GetRowCount(), 3);
  std::vector<TObjId> seen;
  for (int row = 0; row < 3; ++row) {
    PConstCell cell = list->Selection().GetRow(row)->GetScriptValue(1);
    ASSERT_NE(cell, nullptr);
    seen.push_back(ObjectOf(CellToAtomValue(cell).get()));
    // Compared with the address of the same row and not with orders[row], so the check does not
    // depend on the order in which the list returns its objects.
    EXPECT_EQ(seen.back(), list->Selection().GetRow(row)->Object().Addr->ObjectID());
  }
  EXPECT_EQ(list->ScriptParses(), 1) << "one parse for every row";
}

// A move by rows that reuses the page sends the scroll map with the selection, and only the rows
// it marks carry values: the client holds the others already. A move that does not reuse the
// page sends every row again.
TEST_F(SrvSelTest, ARowMoveSendsOnlyTheRowsTheScrollMapMarks) {
  const TObjId client = NewObject(Model.Client);
  std::vector<TObjId> orders;
  for (int n = 0; n < 10; ++n) orders.push_back(NewObject(Model.Order));
  SetList(client, Model.Orders, orders);
  TSrvDataSource* master = NewSource(Model.Client);
  master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(client));
  TSrvDataSource* list = NewSource(Model.Order, true);
  const TOMAttrAddr ordersOf(Model.Client, Model.Orders, 0);
  ASSERT_NE(list->AddMasterLink(master, &ordersOf, false), nullptr);
  list->SetPageSize(4);
  AddContext(*list, std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0));
  // The selection as the client takes it from the stream.
  const auto sent = [&]() {
    TCellWriteStream out;
    EXPECT_TRUE(list->BuildSelection(out, false, false));
    TCellHolder written(out.TakeCell());
    TCellReadStream in(written.get());
    auto back = std::make_unique<TDSSelection>();
    ReadSelection(in, false)->TakeInto(*back);
    return back;
  };
  // Gives the indexes of the rows that arrived with values. A row without them is still in the
  // selection and still has its address.
  const auto rowsWithValues = [](TDSSelection& selection) {
    std::vector<int> rows;
    for (int i = 0; i < selection.GetRowCount(); ++i) {
      if (selection.GetRow(i)->Object().Values) rows.push_back(i);
    }
    return rows;
  };
  std::unique_ptr<TDSSelection> first = sent();
  ASSERT_EQ(4, first->GetRowCount());
  EXPECT_EQ(nullptr, first->ScrollMap());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), rowsWithValues(*first));

  // From the last row one down: the page shifts by one and brings the next order.
  list->Selection().CurrentIndex = 3;
  {
    // Move is called directly here and reads the list, so the test opens the read block itself.
    // The block closes before the next build.
    TReadBlock block(*Blocks);
    list->Move(0, 1, true);
  }
  std::unique_ptr<TDSSelection> moved = sent();
  ASSERT_EQ(4, moved->GetRowCount());
  ASSERT_NE(nullptr, moved->ScrollMap());
  // Negative because the kept rows move towards the top: the order that was in row 1 is now in row
  // 0. Row 3 is left for orders[4], the one row the client does not hold yet.
  EXPECT_EQ(-1, moved->ScrollMap()->ShiftAmount());
  EXPECT_EQ(3, moved->CurrentIndex);
  EXPECT_EQ(orders[4], moved->GetRow(3)->Object().Addr->ObjectID());
  EXPECT_EQ((std::vector<int>{3}), rowsWithValues(*moved));

  // Without reuse, and on a refresh with no move, every row again.
  {
    TReadBlock block(*Blocks);
    list->Move(0, -1, false);
  }
  std::unique_ptr<TDSSelection> whole = sent();
  EXPECT_EQ(nullptr, whole->ScrollMap());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), rowsWithValues(*whole));
  // This second call has no move before it, so it covers the plain refresh.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), rowsWithValues(*sent()));
}

// A report row carries the object's values and its script values, as a selection row does.
TEST_F(SrvSelTest, AReportRowCarriesValuesAndScriptValues) {
  const TObjId order = NewObject(Model.Order);
  {
    // The total is written and its block ended before the source reads anything, so both the
    // report row and the later selection see 42.
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(order));
    EXPECT_TRUE(QSetFloatValue(Model.Total, 0, 42));
    block.End(true);
  }
  TSrvDataSource* source = NewSource(Model.Order);
  source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
  AddContext(*source, std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0));
  AddScript(*source, "$__CUROBJECT");
  std::vector<std::unique_ptr<TDSSelectionImage>> rows;
  // Stands in for the client half: the name is built from the source's id, so this handler
  // receives what that source sends. Other commands, and requests without a cell in field 1, are
  // passed over.
  Pair.Client.RegisterHandler("TClDataSource" + std::to_string(source->Id()),
                              [&rows](void*, int command, TObjMaker& request, TObjMaker*) {
                                if (command != dsc::ReportRow || !request.CellAt(1)) return;
                                TCellReadStream stream(request.CellAt(1));
                                rows.push_back(ReadSelection(stream, true));
                              });
  source->RepSelectionGenerate();
  ASSERT_EQ(rows.size(), 1u);
  TDSSelectionRow* row = rows[0]->Selection().GetRow(0);
  EXPECT_NE(row->Object().Values, nullptr) << "the values of the object";
  // Number 2, because the plain Total context was added first and took number 1.
  PConstCell script = row->GetScriptValue(2);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(ObjectOf(CellToAtomValue(script).get()), order);
  // The same values as the selection's current row.
  Build(*source);
  TDSSelectionRow* built = source->Selection().GetRow(0);
  ASSERT_NE(built->Object().Values, nullptr);
  // The sizes have to agree first, since memcmp reads that many bytes from both cells.
  ASSERT_EQ(CellSize(built->Object().Values.get()), CellSize(row->Object().Values.get()));
  EXPECT_EQ(std::memcmp(built->Object().Values.get(), row->Object().Values.get(),
                        CellSize(row->Object().Values.get())),
            0);
  EXPECT_FALSE(HasSessionContext());
}

TEST_F(SrvSelTest, ASelectionPastTheCellLimitFailsBeforeReadingOn) {
  const TObjId client = NewObject(Model.Client);
  constexpr int kRows = 40;
  std::vector<TObjId> orders;
  for (int n = 0; n < kRows; ++n) orders.push_back(NewObject(Model.Order));
  SetList(client, Model.Orders, orders);
  TSrvDataSource* master = NewSource(Model.Client);
  master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(client));
  TSrvDataSource* list = NewSource(Model.Order, true);
  const TOMAttrAddr ordersOf(Model.Client, Model.Orders, 0);
  ASSERT_NE(list->AddMasterLink(master, &ordersOf, false), nullptr);
  list->SetPageSize(kRows);
  // 2^18 characters per row: one row is well inside a cell, forty rows are not.
  std::string script = "USE STR; $s := \"x\";";
  // Each REPLACE doubles the string, so it has 2 characters after the first step, 4 after the
  // second and 262,144 after the eighteenth. Forty rows would carry 10,485,760 characters of
  // script values.
  for (int n = 0; n < 18; ++n) script += " $s := REPLACE($s, \"x\", \"xx\");";
  script += " $s";
  AddScript(*list, script);
  // ObjectLoads is a running count, so the loads of this build are the difference from here.
  const int loadsBefore = list->ObjectLoads();
  TCellWriteStream stream;
  try {
    list->BuildSelection(stream, false, false);
    // Reached when nothing was thrown. It records the failure without throwing, so the handler
    // below does not take it for the expected error.
    ADD_FAILURE() << "not refused";
  } catch (const plat::Exception& error) {
    EXPECT_NE(error.Message.find("Выборка источника данных больше предельного размера ячейки"),
              std::string::npos)
        << Utf8(error.Message);
  }
  const int loads = list->ObjectLoads() - loadsBefore;
  // Above zero shows that the refusal came while rows were being read, and below 40 that the
  // reading stopped there.
  EXPECT_GT(loads, 0);
  EXPECT_LT(loads, kRows) << "the rows after the limit are not read";
  EXPECT_FALSE(HasSessionContext());
  // The exception leaves BuildSelection halfway, so what it set for the time of the build must be
  // put back on that path too.
  EXPECT_FALSE(list->SlavesSuppressed());
  // A page that fits is built again.
  list->SetPageSize(10);
  TCellWriteStream small;
  EXPECT_TRUE(list->BuildSelection(small, false, false));
  EXPECT_EQ(list->Selection().GetRowCount(), 10);
}

// The marks per kind of attribute: a value on the object, a value reached through a reference,
// a value through a functional, an outgoing relation.
TEST_F(SrvSelTest, EditabilityMarksPerKindOfAttribute) {
  const TObjId goods = NewObject(Model.Goods);
  const TObjId order = NewObject(Model.Order);
  const TObjId bare = NewObject(Model.Order);
  SetRef(order, Model.OrderGoods, goods);
  // An outgoing functional that writes back and one that does not.
  std::int32_t writing = 0, reading = 0;
  TFuncDelcList& decls = FuncManager().OutFuncDecls();
  // Declaration ids start at 1 and run to Count inclusive, which lets 0 stand for "not found" here
  // and for "no functional" in the cases. The first declaration of each kind is taken.
  for (int id = 1; id <= decls.Count(); ++id) {
    auto* decl = dynamic_cast<TOutFuncDecl*>(decls.GetDecl(id));
    if (!decl) continue;
    if (decl->ReverseAllowed && !writing) writing = id;
    if (!decl->ReverseAllowed && !reading) reading = id;
  }
  ASSERT_NE(writing, 0);
  ASSERT_NE(reading, 0);
  // The last element is the attribute itself and those before it are the references to follow:
  // {OrderGoods, GoodsName} gives the address of GoodsName with one step through OrderGoods. The
  // list must not be empty, as back() is called on it.
  const auto path = [](std::int32_t idt, std::vector<std::int32_t> steps) {
    auto address = std::make_unique<TOMAttrAddr>(idt, steps.back(), 0);
    for (std::size_t n = 0; n + 1 < steps.size(); ++n) address->AddStep(steps[n], 0);
    return address;
  };
  struct TCase {
    const char* Name;
    TObjId Object;
    std::unique_ptr<TOMAttrAddr> Attr;
    std::int32_t Func;
    bool Editable;
  };
  std::vector<TCase> cases;
  cases.push_back({"a value of the object", order, path(Model.Order, {Model.Total}), 0, true});
  cases.push_back({"a value through a set reference", order,
                   path(Model.Order, {Model.OrderGoods, Model.GoodsName}), 0, true});
  cases.push_back({"a value through an empty reference", bare,
                   path(Model.Order, {Model.OrderGoods, Model.GoodsName}), 0, false});
  cases.push_back({"an attribute the class does not have", order, path(Model.Order, {999}), 0, false});
  cases.push_back({"through a functional that writes back", order, path(Model.Order, {Model.Total}), writing, true});
  cases.push_back({"through a functional that does not", order, path(Model.Order, {Model.Total}), reading, false});
  cases.push_back({"through a functional that is not there", order, path(Model.Order, {Model.Total}), 100000, false});
  cases.push_back({"an outgoing relation the user chooses", order, path(Model.Order, {Model.OrderClient}), 0, true});
  // The same relation as in the case before, and the functional does write back, yet the mark is
  // off. For a relation a functional rules out editing, while for a plain value it depends on the
  // functional.
  cases.push_back({"an outgoing relation through a functional", order, path(Model.Order, {Model.OrderClient}), writing, false});
  cases.push_back({"an outgoing relation behind a set reference", order,
                   path(Model.Order, {Model.OrderGoods, Model.Supplier}), 0, true});
  cases.push_back({"an outgoing relation behind an empty reference", bare,
                   path(Model.Order, {Model.OrderGoods, Model.Supplier}), 0, false});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new source for each case, so no context or mark of an earlier case can be found in this
    // one's selection.
    TSrvDataSource* source = NewSource(Model.Order);
    source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(c.Object));
    TAttrSelectionContext* context = AddContext(*source, CloneOMAddr(c.Attr.get()));
    context->SetEditAddr(CloneOMAddr(c.Attr.get()));
    context->SetFuncID(c.Func);
    // A context without an edit address gets no mark.
    TAttrSelectionContext* shown = AddContext(*source, path(Model.Order, {Model.Total}));
    Build(*source);
    EXPECT_EQ(source->Selection().GetMark(*context), c.Editable);
    EXPECT_FALSE(source->Selection().GetMark(*shown));
    // The mark is computed a second time, straight from the object, the attribute and the
    // functional. It has to agree with the mark the selection carries.
    EXPECT_EQ(source->EditMark(*TOMDObjAddr::CreateByID(c.Object), *c.Attr, c.Func), c.Editable);
    EXPECT_FALSE(HasSessionContext());
  }
}

TEST_F(SrvSelTest, AWriteTheMarksRefuseIsRefused) {
  const TObjId order = NewObject(Model.Order);
  TSrvDataSource* source = NewSource(Model.Order);
  source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
  std::int32_t reading = 0;
  TFuncDelcList& decls = FuncManager().OutFuncDecls();
  for (int id = 1; id <= decls.Count() && !reading; ++id) {
    auto* decl = dynamic_cast<TOutFuncDecl*>(decls.GetDecl(id));
    if (decl && !decl->ReverseAllowed) reading = id;
  }
  ASSERT_NE(reading, 0);
  const TOMAttrAddr total(Model.Order, Model.Total, 0);
  const std::unique_ptr<TAtomValue> number = TAtomFloat::CreateNum(5);
  // The refusal comes from the functional alone: the same attribute and number are accepted below
  // with functional 0.
  EXPECT_THROW(source->SetAttr(total, number.get(), false, reading), plat::Exception);
  EXPECT_FALSE(HasSessionContext());
  source->SetAttr(total, number.get(), false, 0);
  TReadBlock block(*Blocks);
  EXPECT_TRUE(source->AttrWritable(*TOMDObjAddr::CreateByID(order), total, 0));
  EXPECT_FALSE(source->AttrWritable(*TOMDObjAddr::CreateByID(order), total, reading));
}

// Mode 0 takes the global variable's value; mode 1 the value of the nearest master that holds
// the variable, else the global one.
TEST_F(SrvSelTest, ReferenceVariablesTakeTheirValuesOnce) {
  TOMGlobal& global = OMGlobal();
  auto rate = std::make_unique<TOMGlobalVar>();
  rate->Name = "Курс";
  rate->VarTypeID = 14;
  // Taken before the move, as rate is empty afterwards. The variable itself lives on in the global
  // model.
  TOMGlobalVar* target = rate.get();
  global.AddVar(std::move(rate));
  const auto refTo = [&](std::int32_t mode) {
    auto ref = std::make_unique<TOMRefVar>();
    ref->Target = target;
    ref->TargetID = target->ID;
    ref->InitMode = mode;
    return global.AddVar(std::move(ref))->ID;
  };
  // Three different reference variables with the same target. The last is for the top master
  // alone, so the slave's inherited variable has to be matched to it by target, not by its own id.
  const std::int32_t direct = refTo(0), inherited = refTo(1), masterOwn = refTo(1);
  const auto number = [](long double value) {
    auto made = std::make_unique<TOMValue>(14, 0);
    made->SetVal(TAtomVal::CreateAtom(TAtomFloat::CreateNum(value), nullptr));
    return made;
  };
  const auto text = [](TSCVarList& list, std::int32_t id) {
    TOMVarAddr address(id);
    TOMValue* value = list.GetValue(&address);
    return value ? Utf8(TCustomVal::GetText(value->GetVal())) : std::string("none");
  };
  TSCVarList globals;
  const TOMVarAddr rateAddr(target->ID);
  globals.AddVar(std::make_unique<TOMVarAddr>(target->ID));
  // The temporary value lives to the end of this statement, so it has to be copied and not kept by
  // address.
  globals.GetValue(&rateAddr)->CopyFrom(*number(5));

  // A chain top <- middle <- slave: the top holds the variable with 7, the middle nothing.
  TSrvDataSource* top = NewSource(Model.Client);
  TSrvDataSource* middle = NewSource(Model.Client);
  TSrvDataSource* slave = NewSource(Model.Order);
  TSrvDataSource* lone = NewSource(Model.Order);
  for (TSrvDataSource* source : {top, middle, slave, lone}) source->SetGlobalVars(&globals);
  const TOMAttrAddr ordersOf(Model.Client, Model.Orders, 0);
  ASSERT_NE(middle->AddMasterLink(top, nullptr, false), nullptr);
  ASSERT_NE(slave->AddMasterLink(middle, &ordersOf, false), nullptr);
  top->Vars().AddVar(std::make_unique<TOMVarAddr>(masterOwn));
  TOMVarAddr masterOwnAddr(masterOwn);
  // 7 differs from the global 5, so the checks can tell which source a value came from.
  top->Vars().GetValue(&masterOwnAddr)->CopyFrom(*number(7));
  for (TSrvDataSource* source : {slave, lone}) {
    source->Vars().AddVar(std::make_unique<TOMVarAddr>(direct));
    source->Vars().AddVar(std::make_unique<TOMVarAddr>(inherited));
  }

  slave->BindReferenceVariables();
  lone->BindReferenceVariables();
  EXPECT_TRUE(slave->VariablesBound());
  EXPECT_EQ(text(slave->Vars(), direct), "5") << "mode 0: the global variable";
  EXPECT_EQ(text(slave->Vars(), inherited), "7") << "mode 1: the master two links up";
  EXPECT_EQ(text(lone->Vars(), direct), "5");
  EXPECT_EQ(text(lone->Vars(), inherited), "5") << "mode 1 without a master: the global variable";
  EXPECT_TRUE(slave->Vars().ChangeList().empty()) << "the changes were sent";

  // Bound once: a later change of the global variable is not taken again.
  globals.GetValue(&rateAddr)->CopyFrom(*number(9));
  // The slave is already bound, so this call changes nothing: direct stays 5 although the global
  // variable is now 9.
  slave->BindReferenceVariables();
  EXPECT_EQ(text(slave->Vars(), direct), "5");
}

TEST_F(SrvSelTest, EvaluateRunsOnTheActingObjectWithItsParameter) {
  const TObjId order = NewObject(Model.Order);
  const TObjId other = NewObject(Model.Order);
  TSrvDataSource* source = NewSource(Model.Order);
  source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
  // Sends the request as a client would: the script text first, then the parameter as a cell,
  // where a null parameter is also converted. The result comes back in field 1 of the answer.
  const auto evaluate = [&](const std::string& text, TValue* param) {
    auto request = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
    request->WriteValues(0, {text, ScriptValueToCell(param)});
    TObjMaker answer(TObjMaker::CreateNew);
    source->HandleCommand(dsc::Evaluate, *request, &answer);
    return TValueRef(CellToScriptValue(answer.CellAt(1)));
  };
  {
    TValueRef result = evaluate("$__CUROBJECT", nullptr);
    TValueAtomCustom* atom = AsAtomValue(result.Get());
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(ObjectOf(atom->GetAtom()), order);
  }
  {
    TValueRef param(NewNumberValue(20));
    TValueRef result = evaluate("$PARAM + 1", param.Get());
    EXPECT_EQ(Utf8(ValueText(result.Get())), "21");
  }
  // The data source's current object at the time of the request acts.
  source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(other));
  {
    TValueRef result = evaluate("$__CUROBJECT", nullptr);
    EXPECT_EQ(ObjectOf(AsAtomValue(result.Get())->GetAtom()), other);
  }
  auto broken = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  broken->WriteValues(0, {std::string("1 +"), ScriptValueToCell(nullptr)});
  TObjMaker answer(TObjMaker::CreateNew);
  // The text that becomes an error value in a script context raises here, because the caller asked
  // for this one result and has to learn that there is none.
  EXPECT_THROW(source->HandleCommand(dsc::Evaluate, *broken, &answer), plat::Exception);
  EXPECT_FALSE(HasSessionContext());
}

}  // namespace
}  // namespace kr::test
