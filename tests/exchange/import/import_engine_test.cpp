// The import engine over a live store through the local transport: synchronising finds existing
// objects by the unique column and binds references and data links; applying writes one object
// per row, the referenced tables first, and stops the rows its notes stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace kr::test {
namespace import_engine_test {

// Runs import schemes end to end: tables written as text files are bound to classes and
// attributes, synchronised, their rows adjusted through EditRowState, then applied, and the store
// is read back. Synchronize fills the row states that ApplyAll acts on, so rows are edited between
// the two. Tables and columns are numbered from 1, rows from 0, and row numbers follow the
// synchronised list, which can differ from the file. Each scheme is local to its test body and is
// gone before TearDown checks that no index list stayed registered.
class ImportEngineTest : public ImportStoreTest {
 protected:
  // Orders (table 1) refer to clients (table 2) by name; the clients' names are unique.
  void OrdersAndClients(TImportDataScheme& scheme, bool uniqueClients) {
    Prepare(scheme);
    const int orders = scheme.AddTable(Path("Заказы.txt"));
    const int clients = scheme.AddTable(Path("Клиенты.txt"));
    // The temporary address dies at the end of the statement, so the pointer is good for this call
    // alone. The same holds for the attribute addresses below.
    scheme.SetTableClass(orders, std::make_unique<TOMTypeAddr>(Model.Order).get());
    scheme.SetTableClass(clients, std::make_unique<TOMTypeAddr>(Model.Client).get());
    scheme.SetColumnAttr(orders, 1, std::make_unique<TOMAttrAddr>(OrderTotalAddr()).get());
    // Column 2 of the orders is matched against column 1 of the clients. The reference sets the
    // column's kind by itself; the attribute given next says where the order keeps the object.
    scheme.SetColumnRef(orders, 2, clients, 1);
    scheme.SetColumnAttr(orders, 2, std::make_unique<TOMAttrAddr>(OrderClientAddr()).get());
    scheme.SetColumnAttr(clients, 1, std::make_unique<TOMAttrAddr>(ClientNameAddr()).get());
    if (uniqueClients) scheme.SetUnique(clients, 1, true);
    scheme.SetDataPath(Path());
  }
};

TEST_F(ImportEngineTest, ReferencedTablesAreAppliedFirstAndReferencesNameTheirObjects) {
  Table("Заказы.txt", {{"Сумма", "Клиент"}, {"100", "Кузнецов"}, {"200", "Иванов"}, {"300", "Кузнецов"}});
  Table("Клиенты.txt", {{"Имя"}, {"Иванов"}, {"Кузнецов"}, {"Иванов"}});
  TImportDataScheme scheme;
  OrdersAndClients(scheme, true);
  std::vector<std::string> captions;
  // Joining the total to the caption lets one comparison check both the order of the steps and how
  // many items each one covers.
  scheme.UI.BeginProgress = [&captions](const std::string& caption, int total, bool) {
    captions.push_back(caption + " " + std::to_string(total));
  };
  scheme.Synchronize();
  // The totals follow the data: 3 client rows are indexed, the repeated "Иванов" leaves 2 distinct
  // names to look up, and 3 orders are then bound.
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "Идет индексирование таблицы \"Клиенты\" 3",
                          "Поиск объектов в базе для колонки уникальности таблицы \"Клиенты\" 2",
                          "Идет связывание таблицы \"Заказы\" с \"Клиенты\" 3"}));
  // "Иванов" stands once and is found; the user skips it, as "Пропустить импортированные" does.
  ASSERT_EQ(scheme.RowCount(2), 2);
  EXPECT_EQ(scheme.RowState(2, 0).FoundObject(), Model.Ivanov);
  EXPECT_EQ(scheme.RowState(2, 1).FoundObject(), 0u);
  // Skipping stops the row from being written but leaves its found object in place, so the order
  // for "200" can still refer to Model.Ivanov.
  scheme.EditRowState(2, 0).SetAction(TRowState::kActionSkip);
  // An unfound unique value does not block applying: "Кузнецов" is simply a client to be created.
  ASSERT_TRUE(scheme.CanApplyAll());
  const std::vector<TObjId> ordersBefore = Objects(Model.Order);
  captions.clear();
  scheme.ApplyAll();
  // Clients come first although they are table 2, because the orders need the new client's object.
  // The skipped row still counts in the total of 2.
  EXPECT_EQ(captions, (std::vector<std::string>{"Импорт объектов в таблицу [Клиенты] 2",
                                                "Импорт объектов в таблицу [Заказы] 3"}));
  EXPECT_TRUE(Notices.empty()) << Utf8(Notices.empty() ? "" : Notices[0]);
  EXPECT_FALSE(scheme.Synchronized()) << "applying asks for a new synchronisation";

  // Only "Кузнецов" joins the three clients of the fixture, at the end of the list, although two
  // orders name him.
  EXPECT_EQ(ClientNames(), (std::vector<std::string>{"Иванов", "Петров", "Сидоров", "Кузнецов"}));
  const TObjId kuznetsov = scheme.RowState(2, 1).WrittenObject();
  ASSERT_NE(kuznetsov, 0u);
  EXPECT_EQ(scheme.RowState(2, 0).WrittenObject(), 0u) << "the skipped row";
  const std::vector<TObjId> orders = Objects(Model.Order);
  ASSERT_EQ(orders.size(), ordersBefore.size() + 3);
  const struct {
    int Row;
    const char* Total;
    TObjId Client;
  } expected[] = {{0, "100", kuznetsov}, {1, "200", Model.Ivanov}, {2, "300", kuznetsov}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Row);
    const TObjId order = scheme.RowState(1, e.Row).WrittenObject();
    ASSERT_NE(order, 0u);
    // After applying, a newly created object also counts as the row's found object.
    EXPECT_EQ(scheme.RowState(1, e.Row).FoundObject(), order);
    EXPECT_NE(std::find(orders.begin(), orders.end(), order), orders.end());
    EXPECT_TEXT_EQ(e.Total, Text(order, Model.OrderTotal));
    EXPECT_EQ(Ref(order, Model.OrderClient), e.Client);
  }
}

// Here the clients' column is not unique, and "Новиков" stands only in the orders. Synchronising
// appends him after the file's own row "Орлов", so he is row 1 and both orders share the one
// object made from it.
TEST_F(ImportEngineTest, AMissingReferencedValueBecomesOneNewObject) {
  Table("Заказы.txt", {{"Сумма", "Клиент"}, {"1", "Новиков"}, {"2", "Новиков"}});
  Table("Клиенты.txt", {{"Имя"}, {"Орлов"}});
  TImportDataScheme scheme;
  OrdersAndClients(scheme, false);
  scheme.Synchronize();
  EXPECT_EQ(scheme.RowCount(2), 2) << "\"Новиков\" is added to the clients once";
  scheme.ApplyAll();
  EXPECT_EQ(ClientNames(), (std::vector<std::string>{"Иванов", "Петров", "Сидоров", "Орлов", "Новиков"}));
  const TObjId novikov = scheme.RowState(2, 1).WrittenObject();
  ASSERT_NE(novikov, 0u);
  for (int row = 0; row < 2; ++row) EXPECT_EQ(Ref(scheme.RowState(1, row).WrittenObject(), Model.OrderClient), novikov);
}

// Both client rows are skipped, but with different results: "Иванов" was found in the store, so
// order 1 has an object to refer to, while "Кузнецов" has neither a found nor a written object, so
// order 0 is stopped.
TEST_F(ImportEngineTest, AReferenceToARowWithoutObjectStopsItsRowWithANote) {
  Table("Заказы.txt", {{"Сумма", "Клиент"}, {"1", "Кузнецов"}, {"2", "Иванов"}});
  Table("Клиенты.txt", {{"Имя"}, {"Иванов"}, {"Кузнецов"}});
  TImportDataScheme scheme;
  OrdersAndClients(scheme, true);
  scheme.Synchronize();
  // "Кузнецов" is skipped: no object stands for its row.
  scheme.EditRowState(2, 0).SetAction(TRowState::kActionSkip);
  scheme.EditRowState(2, 1).SetAction(TRowState::kActionSkip);
  const std::size_t ordersBefore = Objects(Model.Order).size();
  scheme.ApplyAll();
  const TRowState& stopped = scheme.RowState(1, 0);
  // Masking checks the notes flag alone, whatever other flags the row carries.
  EXPECT_EQ(stopped.ErrorFlags() & TRowState::kErrorNotes, TRowState::kErrorNotes);
  // The note says column 1 for the client column, which the scheme's calls number 2.
  EXPECT_TEXT_EQ("[0]:  ... объект по ссылке = NO_INDEX в колонке 1", stopped.ErrorDescription());
  EXPECT_EQ(stopped.WrittenObject(), 0u);
  EXPECT_NE(scheme.RowState(1, 1).WrittenObject(), 0u);
  EXPECT_EQ(Objects(Model.Order).size(), ordersBefore + 1) << "only the order of \"Иванов\"";
  const std::vector<std::string> log = Lines("DataImport");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("таблица Заказы импорт строки [0] пропущен:") != std::string::npos;
  }));
}

// The client column is bound by a path through the order's client to the client's name, which
// makes it a data link: the name is looked up in the store and no client table is needed. An
// unfound name is a conflict, not a new client.
TEST_F(ImportEngineTest, ADataLinkFindsTheExistingObjectAndAnUnfoundOneIsResolvedBySkipping) {
  Table("Заказы.txt", {{"Сумма", "Клиент"}, {"5", "Петров"}, {"6", "Никто"}, {"7", "Никто"}});
  const struct {
    const char* Name;
    std::function<void(TImportDataScheme&)> Resolve;
    std::vector<std::string> Totals;  // of the new orders, in order
    std::vector<TObjId> Clients;
  } cases[] = {
      {"the rows skipped",
       [](TImportDataScheme& s) {
         // Skipping the rows drops both orders, leaving only the one with total 5.
         s.EditRowState(1, 1).SetAction(TRowState::kActionSkip);
         s.EditRowState(1, 2).SetAction(TRowState::kActionSkip);
       },
       {"5"}, {0}},
      {"the cells skipped",
       [](TImportDataScheme& s) {
         // Skipping just the cells keeps the orders: 6 and 7 are written with an empty client.
         s.EditRowState(1, 1).SetValueFlags(2, TRowState::kSkipValue);
         s.EditRowState(1, 2).SetValueFlags(2, TRowState::kSkipValue);
       },
       {"5", "6", "7"}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TImportDataScheme scheme;
    Prepare(scheme);
    const int orders = scheme.AddTable(Path("Заказы.txt"));
    scheme.SetTableClass(orders, std::make_unique<TOMTypeAddr>(Model.Order).get());
    scheme.SetColumnAttr(orders, 1, std::make_unique<TOMAttrAddr>(OrderTotalAddr()).get());
    scheme.SetColumnAttr(orders, 2, std::make_unique<TOMAttrAddr>(OrderClientByName()).get());
    ASSERT_EQ(scheme.AssignedKind(orders, 2), ickDataLink);
    scheme.SetDataPath(Path());
    scheme.Synchronize();
    EXPECT_FALSE(scheme.CellConflict(orders, 0, 2));
    EXPECT_TRUE(scheme.CellConflict(orders, 1, 2));
    // The conflicts in rows 1 and 2 hold back the whole import until each is resolved.
    EXPECT_FALSE(scheme.CanApplyAll());
    c.Resolve(scheme);
    ASSERT_TRUE(scheme.CanApplyAll());
    // Taken anew for each case, since the store keeps the orders written by the case before; the
    // loop below passes over these and collects just the new ones.
    const std::vector<TObjId> before = Objects(Model.Order);
    scheme.ApplyAll();
    std::vector<std::string> totals;
    std::vector<TObjId> clients;
    for (TObjId id : Objects(Model.Order)) {
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      totals.push_back(Text(id, Model.OrderTotal));
      clients.push_back(Ref(id, Model.OrderClient));
    }
    EXPECT_EQ(totals, c.Totals);
    std::vector<TObjId> want = c.Clients;
    // The first new order is the one for "Петров" in both cases, so its expected client is set
    // here from the model.
    want[0] = Model.Petrov;
    EXPECT_EQ(clients, want);
  }
}

TEST_F(ImportEngineTest, WritingOverNeedsAFoundObject) {
  Table("Клиенты.txt", {{"Имя"}, {"Петров"}, {"Зайцев"}});
  TImportDataScheme scheme;
  Prepare(scheme);
  const int t = scheme.AddTable(Path("Клиенты.txt"));
  scheme.SetTableClass(t, std::make_unique<TOMTypeAddr>(Model.Client).get());
  scheme.SetColumnAttr(t, 1, std::make_unique<TOMAttrAddr>(ClientNameAddr()).get());
  scheme.SetUnique(t, 1, true);
  scheme.SetDataPath(Path());
  scheme.Synchronize();
  // Shown in the unique list's order: "Зайцев", then "Петров".
  EXPECT_EQ(scheme.RowState(t, 0).FoundObject(), 0u);
  EXPECT_EQ(scheme.RowState(t, 1).FoundObject(), Model.Petrov);
  // Both rows get the same action, so the outcome depends only on whether synchronising found an
  // object.
  scheme.EditRowState(t, 0).SetAction(TRowState::kActionWriteOver);
  scheme.EditRowState(t, 1).SetAction(TRowState::kActionWriteOver);
  scheme.ApplyAll();
  // The written object is the existing one, so writing over keeps the object's identity.
  EXPECT_EQ(scheme.RowState(t, 1).WrittenObject(), Model.Petrov);
  EXPECT_EQ(scheme.RowState(t, 0).WrittenObject(), 0u);
  EXPECT_EQ(scheme.RowState(t, 0).ErrorFlags() & TRowState::kErrorNotes, TRowState::kErrorNotes);
  EXPECT_EQ(ClientNames(), (std::vector<std::string>{"Иванов", "Петров", "Сидоров"}))
      << "nothing new: the found object is written over, the unfound row is stopped";
}

TEST_F(ImportEngineTest, AReferenceColumnWithoutAttributeIsPassedOverAndItsTableStillGetsItsRows) {
  Table("Заказы.txt", {{"Сумма", "Клиент"}, {"8", "Орлов"}});
  Table("Клиенты.txt", {{"Имя"}});
  TImportDataScheme scheme;
  OrdersAndClients(scheme, false);
  // Takes away the attribute that OrdersAndClients set; the column stays a reference, as the next
  // check shows.
  scheme.SetColumnAttr(1, 2, nullptr);
  ASSERT_EQ(scheme.AssignedKind(1, 2), ickReference);
  scheme.Synchronize();
  scheme.ApplyAll();
  // The clients' file holds only its header, so "Орлов" comes from the order's cell alone: the
  // reference still feeds its table without an attribute to store it in.
  EXPECT_EQ(ClientNames(), (std::vector<std::string>{"Иванов", "Петров", "Сидоров", "Орлов"}));
  const TObjId order = scheme.RowState(1, 0).WrittenObject();
  ASSERT_NE(order, 0u);
  // The column is passed over silently: the order is written with no error flags and its client
  // stays empty.
  EXPECT_EQ(scheme.RowState(1, 0).ErrorFlags(), 0);
  EXPECT_EQ(Ref(order, Model.OrderClient), 0u);
}

}  // namespace import_engine_test
}  // namespace kr::test
