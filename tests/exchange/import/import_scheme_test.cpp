// The import scheme without a store: its records after the scheme operations, the rows it shows
// (duplicates hidden by a unique column, appended rows of bound references), row states, data-link
// conflicts, the order tables are applied in, ".sdi" files and the damaged ones refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "exchange/import/import_scheme.h"
#include "exchange_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "platform/exception.h"

namespace kr::test {
namespace import_scheme_test {

// The data side as a table of keys: (class, attribute, key) -> object; every question noted.
struct TFakeLink : TImportLink {
  // Notes the question as "class.attribute.element=key", for example "40.5.0=x", but looks the
  // object up by the key alone. An unknown key gives 0.
  TObjId FindObjectByUnique(std::int32_t idt, std::int32_t ida, std::int32_t elem,
                            const std::string& key) override {
    Asked.push_back(std::to_string(idt) + "." + std::to_string(ida) + "." + std::to_string(elem) + "=" + key);
    const auto it = Objects.find(key);
    return it == Objects.end() ? 0 : it->second;
  }
  // Takes over the packed tree and frees it, then refuses with a text and object 0, so nothing is
  // ever applied through this link.
  TObjId ApplyTransaction(PCellTree packed, std::string& error) override {
    FreeCellTree(packed);
    error = "нет";
    return 0;
  }
  // Left empty, it makes every lookup answer 0.
  std::map<std::string, TObjId> Objects;
  std::vector<std::string> Asked;
};

class ImportSchemeTest : public ExchangeTest {
 protected:
  // A text table: the header, then the rows, fields separated by TAB.
  void Table(const std::string& name, const std::vector<std::vector<std::string>>& lines) {
    std::string text;
    for (const auto& line : lines) {
      // Puts a TAB before each field but the first; {"x", "y"} becomes "x", TAB, "y" and the line
      // end.
      for (std::size_t i = 0; i < line.size(); ++i) text += (i ? "\t" : "") + line[i];
      text += "\r\n";
    }
    Put(name, text);
  }
  // The texts of a column of a table's shown rows.
  static std::vector<std::string> Column(TImportDataScheme& scheme, int table, int column) {
    // Rows are counted from 0 and columns from 1, and the row count is that of the shown rows, so
    // hidden duplicates are left out.
    std::vector<std::string> texts;
    for (int r = 0; r < scheme.RowCount(table); ++r) texts.push_back(scheme.CellText(table, r, column));
    return texts;
  }
  // A member of the fixture, so it outlives the schemes, which are local to the tests and hold
  // just its address.
  TFakeLink Link;
};

TEST_F(ImportSchemeTest, AddingATableTakesItsColumnsFromTheFileAndRefusesAFileWithoutDriver) {
  Table("Клиенты.txt", {{"Код", "Имя", "Город"}, {"1", "Иванов", "Тверь"}});
  TImportDataScheme scheme;
  int changes = 0;
  // Counts the notifications, to show that a successful addition gives exactly one and a refused
  // one none.
  scheme.OnChanged = [&changes] { ++changes; };
  const int t = scheme.AddTable(Path("Клиенты.txt"));
  // Table numbers start at 1; 0 stands for "no table" in references.
  EXPECT_EQ(t, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_TEXT_EQ("Клиенты", scheme.TableName(t));
  EXPECT_TEXT_EQ(TTextTableDriver::FormatName(), scheme.FormatName(t));
  EXPECT_TEXT_EQ("Клиенты.txt", scheme.FileName(t));
  EXPECT_TEXT_EQ(Path("Клиенты.txt"), scheme.FilePath(t));
  ASSERT_EQ(scheme.ColumnCount(t), 3);
  for (int c = 1; c <= 3; ++c) {
    // Columns of the scheme count from 1 and those of the file from 0, so column 3 reads file
    // column 2.
    EXPECT_EQ(scheme.FileColumn(t, c), c - 1);
    EXPECT_EQ(scheme.AssignedKind(t, c), ickNone);
  }
  EXPECT_TEXT_EQ("Город", scheme.ColumnName(t, 3));

  Put("Клиенты.csv", "Код;Имя\r\n");
  EXPECT_THROW_MSG(scheme.AddTable(Path("Клиенты.csv")), Exception,
                   "Нет драйвера таблиц для файла " + Path("Клиенты.csv"));
  // The missing driver has to be noticed before the record is made, or a table without a reader
  // would stay in the scheme.
  EXPECT_EQ(scheme.TableCount(), 1) << "nothing is added";
  EXPECT_EQ(changes, 1);
}

// The cases reuse one column, and each sets both the address and the reference, so nothing of the
// case before it remains.
TEST_F(ImportSchemeTest, AColumnsKindFollowsItsReferenceAndAddress) {
  Table("a.txt", {{"x"}});
  TImportDataScheme scheme;
  const int t = scheme.AddTable(Path("a.txt"));
  // The same file may be added twice; the second table serves as the target of the references.
  const int u = scheme.AddTable(Path("a.txt"));
  const TOMAttrAddr direct(40, 5, 0);
  TOMAttrAddr linked(40, 3, 0);
  // The added step is what turns the address into a link: attribute 3 of the class leads to
  // another object and attribute 7 is taken there.
  linked.AddStep(7, 0);
  const struct {
    const char* Name;
    const TOMAttrAddr* Address;
    int RefTable;
    TImportColumnKind Kind;
  } cases[] = {
      {"nothing", nullptr, 0, ickNone},
      {"an attribute of the class", &direct, 0, ickAttribute},
      {"an attribute through a reference", &linked, 0, ickDataLink},
      {"a reference without attribute", nullptr, u, ickReference},
      {"a reference beats an address", &direct, u, ickReference},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    scheme.SetColumnAttr(t, 1, c.Address);
    // Table 0 takes the reference away, and the column then goes to 0 with it.
    scheme.SetColumnRef(t, 1, c.RefTable, c.RefTable ? 1 : 0);
    EXPECT_EQ(scheme.AssignedKind(t, 1), c.Kind);
  }
}

TEST_F(ImportSchemeTest, OperationsChangeTheRecordsAndClearTheSynchronisedFlag) {
  Table("Заказы.txt", {{"Номер", "Клиент"}, {"1", "Иванов"}});
  TImportDataScheme scheme;
  scheme.Link = &Link;
  const int orders = scheme.AddTable(Path("Заказы.txt"));
  // Makes a table out of column 2: it is named after that column, reads the same file, and has a
  // single column that is already the unique one. Its file column is 1, counted from 0, which is
  // "Клиент" again.
  const int clients = scheme.CreateRefTable(orders, 2);
  EXPECT_TEXT_EQ("Клиент", scheme.TableName(clients));
  EXPECT_TEXT_EQ("Заказы.txt", scheme.FileName(clients));
  ASSERT_EQ(scheme.ColumnCount(clients), 1);
  EXPECT_TEXT_EQ("Наименование", scheme.ColumnName(clients, 1));
  EXPECT_EQ(scheme.FileColumn(clients, 1), 1);
  EXPECT_EQ(scheme.UniqueColumn(clients), 1);

  scheme.SetColumnRef(orders, 2, clients, 1);
  // The address object lives until the end of this statement, so the test keeps no pointer to it.
  scheme.SetColumnAttr(orders, 2, std::make_unique<TOMAttrAddr>(40, 9, 0).get());
  scheme.SetUnique(orders, 2, true);
  scheme.SetUnique(orders, 1, true);
  // Marking column 1 took the mark off column 2, so the last call wins.
  EXPECT_EQ(scheme.UniqueColumn(orders), 1) << "one unique column per table";
  EXPECT_FALSE(scheme.Unique(orders, 2));

  EXPECT_FALSE(scheme.CanSynchronize()) << "no data folder";
  // Path() without a name gives the folder the test's tables were written to, which synchronising
  // needs in order to read them.
  scheme.SetDataPath(Path());
  ASSERT_TRUE(scheme.CanSynchronize());
  scheme.Synchronize();
  EXPECT_TRUE(scheme.Synchronized());
  // A scheme that is already synchronised cannot be synchronised again until something changes.
  EXPECT_FALSE(scheme.CanSynchronize());

  // Deleting the referenced table takes the reference, its attribute and its mark away.
  scheme.SetUnique(orders, 2, true);
  // Synchronises once more after the change of the unique column, so that the cleared flag below
  // can be put down to DeleteTable.
  scheme.Synchronize();
  scheme.DeleteTable(clients);
  EXPECT_FALSE(scheme.Synchronized());
  // A deleted table keeps its number and record and is left out of Tables(); Tables(true) still
  // lists it, and RestoreTable brings it back under the same number.
  EXPECT_TRUE(scheme.Deleted(clients));
  EXPECT_EQ(scheme.RefTable(orders, 2), 0);
  EXPECT_EQ(scheme.ColumnAttr(orders, 2), nullptr);
  EXPECT_FALSE(scheme.Unique(orders, 2));
  EXPECT_EQ(scheme.Tables(), std::vector<int>{orders});
  EXPECT_EQ(scheme.Tables(true), (std::vector<int>{orders, clients}));
  scheme.RestoreTable(clients);
  EXPECT_EQ(scheme.Tables(), (std::vector<int>{orders, clients}));
}

TEST_F(ImportSchemeTest, SynchronisingTwiceOrWithoutDataIsAMessageAndChangesNothing) {
  Table("a.txt", {{"x"}, {"1"}});
  TImportDataScheme scheme;
  scheme.Link = &Link;
  std::vector<std::string> messages;
  scheme.UI.Message = [&messages](const std::string& text) { messages.push_back(text); };
  scheme.AddTable(Path("a.txt"));
  // No data folder is set yet, so this call gives the first message.
  scheme.Synchronize();
  EXPECT_FALSE(scheme.Synchronized());
  scheme.SetDataPath(Path());
  scheme.Synchronize();
  scheme.Synchronize();
  // Of the three calls the middle one succeeds and says nothing; the first lacks data and the last
  // finds the work done, which makes two messages.
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& text : messages)
    EXPECT_TEXT_EQ("Схема не может быть синхронизирована. (Синхронизация уже проведена или данные не доступны)",
                   text);
}

TEST_F(ImportSchemeTest, AUniqueColumnHidesDuplicatesAndRowStatesSurvive) {
  Table("t.txt", {{"Ключ", "Значение"}, {"a", "1"}, {"b", "2"}, {"a", "3"}});
  TImportDataScheme scheme;
  scheme.Link = &Link;
  const int t = scheme.AddTable(Path("t.txt"));
  scheme.SetDataPath(Path());
  // The header line is not a row, so four lines give three rows.
  EXPECT_EQ(scheme.RowCount(t), 3) << "all rows before the unique list";
  scheme.SetUnique(t, 1, true);
  std::vector<std::string> progress;
  scheme.UI.BeginProgress = [&progress](const std::string& caption, int total, bool) {
    progress.push_back(caption + " " + std::to_string(total));
  };
  scheme.Synchronize();
  // The total is the number of rows read, 3, not the 2 keys that remain.
  EXPECT_EQ(progress, std::vector<std::string>{"Идет индексирование таблицы \"t\" 3"});
  EXPECT_TRUE(scheme.ShowByUnique(t));
  // Shown rows 0 and 1 are file rows 0 and 1; file row 2 repeats the key "a" and is hidden along
  // with its value "3".
  EXPECT_EQ(Column(scheme, t, 1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Column(scheme, t, 2), (std::vector<std::string>{"1", "2"})) << "the first of each key";

  // A row without a state reads as the shared one, which refuses changes.
  EXPECT_EQ(&scheme.RowState(t, 1), &TRowStateList::SharedEmpty());
  // The cast gets past the const reference, to show that the shared object refuses changes itself;
  // a change there would show in every row without a state of its own.
  EXPECT_THROW_MSG(const_cast<TRowState&>(scheme.RowState(t, 1)).SetAction(1), Exception,
                   "Допустимо только чтение");
  // EditRowState gives a state that belongs to the row and may be changed, unlike RowState.
  scheme.EditRowState(t, 1).SetAction(TRowState::kActionSkip);
  scheme.EditRowState(t, 0).SetValueFlags(2, TRowState::kSkipValue);
  // Reads repeatedly, since reading must neither drop a state nor alter the list of shown rows.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(scheme.RowState(t, 1).Action(), TRowState::kActionSkip);
    EXPECT_TRUE(scheme.RowState(t, 0).ValueSkipped(2));
    EXPECT_EQ(Column(scheme, t, 1), (std::vector<std::string>{"a", "b"}));
  }
  // A table shown by its unique list takes no writes; the file's rows never do.
  EXPECT_THROW_MSG(scheme.SetCell(t, 0, 1, StringToCell("z")), Exception,
                   "В таблицу, основанную на сортировке нельзя писать");
  // Goes to the row source directly, past the check for the unique list, and meets its own
  // protection of the file's rows; hence the other message.
  EXPECT_THROW_MSG(scheme.RowSource(t).SetCell(0, 0, StringToCell("z")), Exception,
                   "Запись в защищенную область списка запрещена");
  // A new data folder frees the readers and the unique list; the states stay.
  scheme.SetDataPath(Path());
  // The path is the same as before, yet setting it resets the readers.
  EXPECT_FALSE(scheme.ShowByUnique(t));
  // Row 1 is "b" with or without the unique list, since the hidden duplicate comes after it, so
  // the state still belongs to the same data.
  EXPECT_EQ(scheme.RowState(t, 1).Action(), TRowState::kActionSkip);
}

TEST_F(ImportSchemeTest, AMissingReferencedValueAddsOneRowOnce) {
  Table("Заказы.txt", {{"Номер", "Клиент"}, {"1", "Петров"}, {"2", "Иванов"}, {"3", "Петров"},
                       {"4", "Сидоров"}});
  Table("Клиенты.txt", {{"Имя"}, {"Иванов"}});
  TImportDataScheme scheme;
  scheme.Link = &Link;
  const int orders = scheme.AddTable(Path("Заказы.txt"));
  const int clients = scheme.AddTable(Path("Клиенты.txt"));
  // The texts in column 2 of the orders are looked up in column 1 of the clients.
  scheme.SetColumnRef(orders, 2, clients, 1);
  scheme.SetDataPath(Path());
  std::vector<std::string> progress;
  scheme.UI.BeginProgress = [&progress](const std::string& caption, int, bool) { progress.push_back(caption); };
  scheme.Synchronize();
  // The referenced table is indexed first, because linking looks its values up in that index.
  EXPECT_EQ(progress, (std::vector<std::string>{"Индексируется таблица \"Клиенты\"",
                                                "Идет связывание таблицы \"Заказы\" с \"Клиенты\""}));
  // "Петров" is missing and is appended at the first order; the third order finds the appended
  // row, so it is not added again. "Сидоров" follows from the fourth.
  EXPECT_EQ(Column(scheme, clients, 1), (std::vector<std::string>{"Иванов", "Петров", "Сидоров"}));
  TTableIndexList* index = scheme.ColumnIndex(orders, 2);
  ASSERT_NE(index, nullptr);
  std::vector<std::int64_t> rows;
  for (int i = 0; i < index->Count(); ++i) rows.push_back(index->Items(i));
  // One entry per order, giving the client's row: "Петров" 1, "Иванов" 0, "Петров" 1 again and
  // "Сидоров" 2.
  EXPECT_EQ(rows, (std::vector<std::int64_t>{1, 0, 1, 2}));
  // The appended rows are the row source's own: writing them works, the file's rows do not.
  EXPECT_NO_THROW(scheme.SetCell(clients, 2, 1, StringToCell("Сидоров-2")));
  EXPECT_THROW_MSG(scheme.SetCell(clients, 0, 1, StringToCell("x")), Exception,
                   "Запись в защищенную область списка запрещена");

  // A referenced table shown by its unique list cannot take the missing value.
  TImportDataScheme sorted;
  sorted.Link = &Link;
  const int o2 = sorted.AddTable(Path("Заказы.txt"));
  const int c2 = sorted.AddTable(Path("Клиенты.txt"));
  sorted.SetColumnRef(o2, 2, c2, 1);
  // The unique mark makes the clients appear through a sorted list, which has no place for
  // appended rows.
  sorted.SetUnique(c2, 1, true);
  sorted.SetDataPath(Path());
  // The first order already asks for "Петров", which the file lacks, so the attempt to append it
  // ends the synchronisation with an exception.
  EXPECT_THROW_MSG(sorted.Synchronize(), Exception, "В таблицу, основанную на сортировке нельзя писать");
}

// A link that finds no object blocks the whole application until the user has decided about every
// such row.
TEST_F(ImportSchemeTest, AnUnfoundDataLinkIsAConflictUntilItsRowOrCellIsSkipped) {
  Table("Заказы.txt", {{"Сумма", "Клиент"}, {"10", "Иванов"}, {"20", "Никто"}});
  TImportDataScheme scheme;
  scheme.Link = &Link;
  const int t = scheme.AddTable(Path("Заказы.txt"));
  // The address goes through a reference, so column 2 is a data link whose texts have to be found
  // as objects.
  TOMAttrAddr linked(40, 3, 0);
  linked.AddStep(7, 0);
  scheme.SetColumnAttr(t, 2, &linked);
  scheme.SetDataPath(Path());
  scheme.Synchronize();
  // Without a declaration the linked class is unknown and nothing is found.
  ASSERT_NE(scheme.ColumnIndex(t, 2), nullptr);
  EXPECT_TRUE(scheme.CellConflict(t, 1, 2));
  // Column 1 has no address, so there is nothing to look up and no conflict.
  EXPECT_FALSE(scheme.CellConflict(t, 1, 1));
  EXPECT_TEXT_EQ(" / Есть конфликты в ячейках", scheme.ConflictText(t, 1));
  // With true, conflicts that are already resolved are left out; the end of this test shows the
  // difference.
  EXPECT_TRUE(scheme.HasConflicts(t, true));
  EXPECT_FALSE(scheme.CanApplyAll());

  const struct {
    const char* Name;
    std::function<void(TRowState&)> Resolve;
  } resolutions[] = {
      {"the row skipped", [](TRowState& s) { s.SetAction(TRowState::kActionSkip); }},
      {"the cell skipped", [](TRowState& s) { s.SetValueFlags(2, TRowState::kSkipValue); }},
  };
  for (const auto& r : resolutions) {
    SCOPED_TRACE(r.Name);
    // Puts both rows back to their unresolved state, so the second way of resolving is tested
    // without help from the first.
    for (int row = 0; row < 2; ++row) {
      TRowState& state = scheme.EditRowState(t, row);
      state.SetAction(TRowState::kActionNormal);
      state.SetValueFlags(2, 0);
    }
    EXPECT_FALSE(scheme.CanApplyAll());
    // Both rows need it: with the linked class unknown, "Иванов" is not found either.
    for (int row = 0; row < 2; ++row) r.Resolve(scheme.EditRowState(t, row));
    bool has = false, resolved = false;
    // A skipped conflict is still reported as one, but as resolved, so a view can go on showing it
    // while CanApplyAll lets the import run.
    scheme.RowConflicts(t, 1, has, resolved);
    EXPECT_TRUE(has);
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(scheme.HasConflicts(t));
    EXPECT_FALSE(scheme.HasConflicts(t, true));
    EXPECT_TRUE(scheme.CanApplyAll());
  }
}

// A referenced table has to come first, since its objects must exist before others can point to
// them; with a cycle no such order exists.
TEST_F(ImportSchemeTest, TablesAreOrderedAfterTheTablesTheyReferAndCyclesStop) {
  Table("a.txt", {{"x", "y"}});
  const struct {
    const char* Name;
    std::vector<std::pair<int, int>> References;  // table -> referenced table (column 1)
    // Table numbers in the order of application. For the chain 1 to 2 to 3 it is 3, 2, 1; tables
    // that do not depend on each other keep their numbers' order, as in 3, 1, 2.
    std::vector<int> Order;
    std::string Error;
  } cases[] = {
      {"no references", {}, {1, 2, 3}, ""},
      {"chain", {{1, 2}, {2, 3}}, {3, 2, 1}, ""},
      {"two on one", {{1, 3}, {2, 3}}, {3, 1, 2}, ""},
      {"itself", {{2, 2}}, {}, "Ссылка в колонке 1 в таблице \"T2\" ссылается на свою же таблицу"},
      {"two tables", {{1, 2}, {2, 1}}, {}, "Ссылки между таблицами образуют цикл: \"T1\", \"T2\", \"T1\""},
      {"three tables", {{1, 2}, {2, 3}, {3, 1}}, {},
       "Ссылки между таблицами образуют цикл: \"T1\", \"T2\", \"T3\", \"T1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TImportDataScheme scheme;
    for (int t = 1; t <= 3; ++t) {
      scheme.AddTable(Path("a.txt"));
      // The three tables come from one file, so they get names of their own for the messages to
      // tell them apart.
      scheme.SetTableName(t, "T" + std::to_string(t));
    }
    // The reference sits in column 1 and points to column 2, so a table that refers to itself
    // still uses two different columns.
    for (const auto& [from, to] : c.References) scheme.SetColumnRef(from, 1, to, 2);
    if (c.Error.empty()) {
      EXPECT_EQ(scheme.DependencyOrder(), c.Order);
    } else {
      EXPECT_THROW_MSG(scheme.DependencyOrder(), Exception, c.Error);
      // The same check guards ApplyAll: it stops with the cycle's message although this scheme has
      // neither a link nor a data folder.
      EXPECT_THROW_MSG(scheme.ApplyAll(), Exception, c.Error);
    }
  }
}

TEST_F(ImportSchemeTest, ASchemeGoesThroughItsFileUnchanged) {
  Table("Заказы.txt", {{"Номер", "Клиент"}});
  TImportDataScheme scheme;
  const int orders = scheme.AddTable(Path("Заказы.txt"));
  const int clients = scheme.CreateRefTable(orders, 2);
  scheme.SetTableClass(orders, std::make_unique<TOMTypeAddr>(41).get());
  scheme.DeleteTable(clients);
  scheme.RestoreTable(clients);
  // Set after the deletion and restoring above, because deleting a table takes away the references
  // to it.
  scheme.SetColumnRef(orders, 2, clients, 1);
  TOMAttrAddr linked(41, 3, 0);
  // The step carries a nonzero element, so a file that lost the element would differ when saved
  // again.
  linked.AddStep(7, 2);
  scheme.SetColumnAttr(orders, 1, &linked);
  scheme.Save(Path("Импорт.sdi"));

  TImportDataScheme opened;
  opened.Load(Path("Импорт.sdi"));
  ASSERT_EQ(opened.TableCount(), 2);
  // Saves the loaded scheme under another name and compares the bytes, which covers the fields
  // that are not checked one by one below.
  EXPECT_EQ(Get("Импорт.sdi"), [&] {
    opened.Save(Path("again.sdi"));
    return Get("again.sdi");
  }());
  EXPECT_EQ(opened.TableClass(orders)->IDT, 41);
  EXPECT_EQ(opened.AssignedKind(orders, 1), ickDataLink);
  EXPECT_EQ(opened.AssignedKind(orders, 2), ickReference);
  // The mark set by CreateRefTable has to survive the deletion, the restoring and the file.
  EXPECT_EQ(opened.UniqueColumn(clients), 1);
  EXPECT_TRUE(opened.DataPath().empty()) << "the data folder is not kept in the file";
}

// Load has to check the whole file before it replaces anything, so that a refused file leaves the
// open scheme as it was.
TEST_F(ImportSchemeTest, DamagedFilesAreRefusedAndTheSchemeKept) {
  Table("a.txt", {{"x", "y"}});
  // Builds a sound scheme of two tables, overwrites one cell at the given path and returns the
  // saved bytes. The steps run from the table list down: {1, 1, 5, 1, 3} is table 1, its columns
  // in field 5, column 1, and there field 3, the referenced table.
  const auto damaged = [this](std::initializer_list<std::uint32_t> steps, PCell cell) {
    TImportDataScheme scheme;
    scheme.AddTable(Path("a.txt"));
    scheme.AddTable(Path("a.txt"));
    // Gives column 1 of table 1 a valid reference, so that the cases changing its table or column
    // number spoil just that one part.
    scheme.SetColumnRef(1, 1, 2, 1);
    scheme.SetColumnAttr(1, 2, std::make_unique<TOMAttrAddr>(40, 3, 0).get());
    scheme.SetTableClass(1, std::make_unique<TOMTypeAddr>(40).get());
    TRoute route = RouteFromArray(steps);
    // Writes straight into the tree, past the scheme's own operations, which would not produce
    // such records.
    SetCellAtPath(scheme.Tree(), route, cell);
    FreeRoute(route);
    scheme.Save(Path("bad.sdi"));
    // The next case overwrites the same file, so the bytes are kept in memory.
    return Get("bad.sdi");
  };
  const std::string prefix = "Файл " + Path("bad.sdi") + " не является схемой импорта данных: ";
  const struct {
    const char* Name;
    std::string Content;
    std::string Message;
  } cases[] = {
      {"tables not a node", damaged({1}, StringToCell("x")), "список таблиц не является узлом"},
      {"table not a record", damaged({1, 2}, IntegerToCell(3)), "таблица 2 не является записью"},
      {"name of another kind", damaged({1, 1, 1}, IntegerToCell(3)), "поле 1 таблицы 1 другого вида"},
      {"deleted of another kind", damaged({1, 2, 7}, StringToCell("да")), "поле 7 таблицы 2 другого вида"},
      {"unknown format", damaged({1, 1, 2}, StringToCell("Формат")), "формат таблицы 1 неизвестен"},
      {"file name with a folder", damaged({1, 1, 4}, StringToCell("../x.txt")),
       "имя файла таблицы 1 содержит каталог"},
      {"class that is a text", damaged({1, 1, 6}, StringToCell("x")),
       "класс таблицы 1 не является адресом типа"},
      {"a table without class", damaged({1, 1, 6}, nullptr), ""},
      {"columns not a node", damaged({1, 2, 5}, IntegerToCell(1)), "поле 5 таблицы 2 другого вида"},
      {"column not a record", damaged({1, 1, 5, 2}, IntegerToCell(1)),
       "колонка 2 таблицы 1 не является записью"},
      {"negative file column", damaged({1, 1, 5, 1, 2}, IntegerToCell(-1)),
       "колонка 1 таблицы 1: неверный номер колонки файла"},
      {"huge file column", damaged({1, 1, 5, 1, 2}, IntegerToCell(1 << 30)),
       "колонка 1 таблицы 1: неверный номер колонки файла"},
      {"reference past the tables", damaged({1, 1, 5, 1, 3}, IntegerToCell(3)),
       "колонка 1 таблицы 1 ссылается на таблицу 3"},
      {"reference past the columns", damaged({1, 1, 5, 1, 4}, IntegerToCell(9)),
       "колонка 1 таблицы 1 ссылается на колонку 9 таблицы 2"},
      {"referenced column 0", damaged({1, 1, 5, 1, 4}, IntegerToCell(0)),
       "колонка 1 таблицы 1 ссылается на колонку 0 таблицы 2"},
      {"referenced column without table", damaged({1, 2, 5, 1, 4}, IntegerToCell(1)),
       "колонка 1 таблицы 2: колонка ссылки без таблицы"},
      {"address that is a text", damaged({1, 1, 5, 2, 5}, StringToCell("x")),
       "колонка 2 таблицы 1: адрес атрибута неверен"},
      {"two unique columns",
       [&] {
         // Called for the file it writes, not for its result: a scheme with one unique column,
         // which still loads.
         damaged({1, 1, 5, 1, 6}, BooleanToCell(true));
         TImportDataScheme scheme;
         scheme.Load(Path("bad.sdi"));
         TRoute route = RouteFromArray({1, 1, 5, 2, 6});
         // Sets the second mark in the tree, because SetUnique would take the first one away.
         SetCellAtPath(scheme.Tree(), route, BooleanToCell(true));
         FreeRoute(route);
         scheme.Save(Path("bad.sdi"));
         return Get("bad.sdi");
       }(),
       "в таблице 1 больше одной уникальной колонки"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The table of cases is complete by now, and building it left other bytes in bad.sdi, so the
    // content is written again for each case.
    Put("bad.sdi", c.Content);
    TImportDataScheme scheme;
    // The scheme holds one table and the files two, so a failed load that replaced anything would
    // show in the count.
    scheme.AddTable(Path("a.txt"));
    if (c.Message.empty()) {
      // A table without class is a scheme still being built: loaded.
      EXPECT_NO_THROW(scheme.Load(Path("bad.sdi")));
      continue;
    }
    EXPECT_THROW_MSG(scheme.Load(Path("bad.sdi")), Exception, prefix + c.Message);
    EXPECT_EQ(scheme.TableCount(), 1) << "the scheme is kept";
  }
  // Bytes that are no cell tree, and a tree with more tables than a scheme may hold.
  std::vector<std::string> garbage = {std::string(), std::string("abc"), std::string(64, '\xFF')};
  {
    TImportDataScheme many;
    // One entry more than the limit. The entries are plain numbers, not records, as only the start
    // of the message is compared below.
    for (int t = 1; t <= kMaxImportTables + 1; ++t) {
      TRoute route = RouteFromArray({1, static_cast<std::uint32_t>(t)});
      SetCellAtPath(many.Tree(), route, IntegerToCell(0));
      FreeRoute(route);
    }
    many.Save(Path("many.sdi"));
    garbage.push_back(Get("many.sdi"));
  }
  for (const std::string& bytes : garbage) {
    Put("bad.sdi", bytes);
    TImportDataScheme scheme;
    // EXPECT_THROW_MSG compares whole messages, but here the reason after the prefix may differ,
    // so the exception is caught by hand.
    try {
      scheme.Load(Path("bad.sdi"));
      ADD_FAILURE() << "loaded " << bytes.size() << " bytes";
    } catch (const Exception& error) {
      // rfind from position 0 can match at the start alone, so this asks whether the message
      // begins with the prefix.
      EXPECT_EQ(error.Message.rfind(prefix, 0), 0u) << Utf8(error.Message);
    }
    // The scheme was empty before, so a count of 0 shows that no part of the damaged file was
    // taken over.
    EXPECT_EQ(scheme.TableCount(), 0);
  }
}

}  // namespace import_scheme_test
}  // namespace kr::test
