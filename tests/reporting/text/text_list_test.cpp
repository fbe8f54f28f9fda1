// The list of text reports over the fixture's clients and orders: a row of output for every
// object, none for an empty selection, an inner list asking for a fresh selection at every row
// of the outer one, a list without a data source, a wait for rows that times out, and the
// caption and icon its block shows.
#include "reporting/text/text_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "metadata/addr/om_addr.h"
#include "text_report_fixture.h"

namespace kr {
namespace text_list_test {

using test::TEntityPtr;

// Writes the number of the object the source's current row shows, or "-".
class TRowElement : public TScenarioEntity, public IRepTextPrintable {
 public:
  TClDataSource* Source = nullptr;
  void Print(TRTPrintContextCustom& context) override {
    const TOMDObjAddr* address = Source ? Source->GetCurrentObjAddr() : nullptr;
    context.WriteText(address ? std::to_string(address->ObjectID()) : "-");
  }
};

class TextListTest : public test::TextReportTest {
 protected:
  void SetUp() override {
    TextReportTest::SetUp();
    if (HasFatalFailure()) return;
    Group = dynamic_cast<TDSClGroup*>(Session()->GetDSGroup());
    ASSERT_NE(nullptr, Group);
    Page = NewPage();
    AddName(LineOf(Page.get(), 0), "list.txt");
  }
  void TearDown() override {
    Page.reset();
    Sources.clear();
    TextReportTest::TearDown();
  }
  // A list source of the class's objects.
  TClDataSource* Source(std::int32_t idt) {
    Sources.push_back(Session()->CreateDataSource());
    auto* source = dynamic_cast<TClDataSource*>(Sources.back().get());
    EXPECT_NE(nullptr, source);
    if (!source) return nullptr;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(true);
    source->SetPageSize(10);
    return source;
  }
  void Reread() {
    Group->RefreshAll();
    Run();
  }
  TRepTextList* AddList(TCustomScenarioEntity* parent, TClDataSource* source) {
    auto* list = Drop<TRepTextList>(parent);
    if (source) list->SetDataSource(source);
    return list;
  }
  TRowElement* AddRow(TCustomScenarioEntity* parent, TClDataSource* source) {
    auto* row = new TRowElement();
    parent->InsertComponent(row);
    row->SetParentEntity(parent);
    row->Source = source;
    return row;
  }
  std::string Print() {
    Run();
    PrintTextReportPage(*Page, &*Files);
    return Base("list.txt");
  }
  static std::string Id(TObjId id) { return std::to_string(id); }

  TDSClGroup* Group = nullptr;
  TEntityPtr<TRepTextPage> Page;
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
};

TEST_F(TextListTest, AListOfLinesWritesALineForEveryObjectAndAListOnALineKeepsToIt) {
  TClDataSource* clients = Source(Model.Client);
  Reread();
  // On the first line among labels: every row on that line, each followed by its separator.
  TRepTextLine* first = LineOf(Page.get(), 0);
  AddLabel(first, "[");
  TRepTextList* inLine = AddList(first, clients);
  AddRow(inLine, clients);
  AddLabel(inLine, ";");
  AddLabel(first, "]");
  Run();
  // On the second line a list of lines: a line of its own for every row.
  TRepTextList* ofLines = AddList(LineOf(Page.get(), 1), clients);
  TRepTextLine* inner = Drop<TRepTextLine>(ofLines);
  AddRow(inner, clients);
  LineOf(Page.get(), 1)->SetLineFeed(false);
  Run();
  const std::string rows[] = {Id(Model.Ivanov), Id(Model.Petrov), Id(Model.Sidorov)};
  EXPECT_EQ("[" + rows[0] + ";" + rows[1] + ";" + rows[2] + ";]\r\n" + rows[0] + "\r\n" +
                rows[1] + "\r\n" + rows[2] + "\r\n\r\n",
            Print());
}

TEST_F(TextListTest, AListWithoutRowsOrWithoutADataSourceWritesNothing) {
  TClDataSource* orders = Source(Model.Order);
  orders->SetUserFilterText("%{Сумма} > 1000");
  orders->SetUserFilterUsed(true);
  Reread();
  TRepTextList* empty = AddList(LineOf(Page.get(), 0), orders);
  TRepTextLine* inner = Drop<TRepTextLine>(empty);
  AddRow(inner, orders);
  TRepTextList* without = AddList(LineOf(Page.get(), 0), nullptr);
  AddLabel(without, "never");
  EXPECT_EQ("\r\n\r\n", Print());
  // Without a data source the block says "Список" with the list image.
  ASSERT_NE(nullptr, without->Control());
  EXPECT_TEXT_EQ("Список", without->Control()->HeaderLabel()->TextContainer()->Text());
  EXPECT_EQ("list", without->Control()->HeaderLabel()->ImageContainer()->ImageAddr());
  EXPECT_TEXT_EQ("Список", without->GetKindCaption());
  EXPECT_EQ(4, without->GetContainerKind());
  EXPECT_EQ(3, without->GetItemKind());
  // With one, the source's name.
  const std::string caption = empty->Control()->HeaderLabel()->TextContainer()->Text();
  EXPECT_EQ(0u, caption.find("Список \"")) << test::Utf8(caption);
  EXPECT_EQ("Список \"" + orders->GetDisplayName() + "\"", caption);
}

// An inner list over a dynamic link asks for a fresh selection at every row of the outer one.
TEST_F(TextListTest, ANestedListTakesAFreshSelectionForEveryOuterRow) {
  TClDataSource* clients = Source(Model.Client);
  TClDataSource* orders = Source(Model.Order);
  const TOMAttrAddr reference(Model.Client, Model.ClientOrders, 0);
  ASSERT_NE(nullptr, orders->AddMasterLink(clients, &reference, false));
  Reread();
  TRepTextList* outer = AddList(LineOf(Page.get(), 0), clients);
  AddRow(outer, clients);
  AddLabel(outer, ":");
  TRepTextList* inner = AddList(outer, orders);
  AddRow(inner, orders);
  AddLabel(inner, ",");
  AddLabel(outer, " ");
  LineOf(Page.get(), 1)->SetLineFeed(false);
  EXPECT_EQ(Id(Model.Ivanov) + ":" + Id(Model.IvanovOrders[0]) + "," + Id(Model.IvanovOrders[1]) +
                ", " + Id(Model.Petrov) + ": " + Id(Model.Sidorov) + ": \r\n",
            Print());
}

// A list whose rows never come ends as if there were none once the network time-out has passed
// on the window layer's clock, and says so in the client data sources' log.
TEST_F(TextListTest, AWaitForRowsThatTimesOutIsLoggedAndEndsTheList) {
  TClDataSource* clients = Source(Model.Client);
  TClDataSource* orders = Source(Model.Order);
  const TOMAttrAddr reference(Model.Client, Model.ClientOrders, 0);
  // A fixed master (a source of the form's directory): the list reads the rows already there,
  // and none are.
  TDSLink* link = orders->AddMasterLink(clients, &reference, false);
  ASSERT_NE(nullptr, link);
  link->SetStaticMasterIndex(1);
  ASSERT_FALSE(orders->HasOnlyDynamicLinks());
  Reread();
  TRepTextList* list = AddList(LineOf(Page.get(), 0), orders);
  AddRow(list, orders);
  AddLabel(LineOf(Page.get(), 0), "after");
  Script.Steps.push_back([this] { Clock->Advance(60000); });
  EXPECT_EQ("after\r\n\r\n", Print());
  const std::vector<std::string> lines = Lines("SC_ClientDS");
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                   std::string("Время ожидания отчетного ответа истекло")));
}

}  // namespace text_list_test
}  // namespace kr
