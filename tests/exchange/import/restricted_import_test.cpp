// Restricted mode over a live data source: an import opened from a user's list form of clients
// writes each row through the form's client data source, a new object or the found one edited;
// a row its notes stop has the modification begun for it cancelled, so the next row goes on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/engine/om_readers.h"
#include "exchange/import/import_plugin.h"
#include "exchange/import/import_scheme.h"
#include "exchange/tables/table_driver.h"
#include "grid/grid_fixture.h"
#include "metadata/model/declaration.h"

namespace kr::test {
namespace restricted_import_test {

class RestrictedImportTest : public GridTest {
 protected:
  void SetUp() override {
    RegisterTableDriverClasses();
    RegisterImportPluginClass();
    GridTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TDataImportPlugin*>(App->FindPluginByClass(&TDataImportPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
  }
  void TearDown() override {
    EXPECT_EQ(IndexRegistryCount(), 0) << "an index list was left in the registry";
    GridTest::TearDown();
  }

  // Every client's name with its number.
  std::map<std::string, std::string> Numbers() const {
    TReadBlock block(GlobalTransactionEngine());
    const TType& type = *GlobalTransactionEngine().CurrentDeclaration()->TypeByIDT(Model.Client);
    std::unique_ptr<TCustomVal> list = ReadClassList(type);
    std::map<std::string, std::string> numbers;
    for (int i = 0; list && i < ListCount(*list); ++i) {
      TListItem item = ListElement(*list, i);
      auto* address = dynamic_cast<TAtomDataAddr*>(item.Value.get());
      if (!address) continue;
      const TObjId id = address->GetObjectID();
      numbers[TCustomVal::GetText(ReadPathValueByID(id, {Model.ClientName}, {0}).get())] =
          TCustomVal::GetText(ReadPathValueByID(id, {ClientNumber}, {0}).get());
    }
    return numbers;
  }

  TDataImportPlugin* Plugin = nullptr;
};

TEST_F(RestrictedImportTest, RowsGoThroughTheGridsDataSource) {
  Put("Клиенты.txt", "Имя\tНомер\r\nОрлов\t31\r\nПетров\t77\r\nЗайцев\t40\r\n");
  TImportDataScheme scheme;
  scheme.Link = Plugin;
  std::vector<std::string> notices;
  scheme.UI.ErrorNotice = [&notices](const std::string& caption, const std::string& text) {
    notices.push_back(caption + text);
  };
  const int t = scheme.AddTable(Path("Клиенты.txt"));
  scheme.SetTableClass(t, std::make_unique<TOMTypeAddr>(Model.Client).get());
  scheme.SetColumnAttr(t, 1, std::make_unique<TOMAttrAddr>(NameAddr()).get());
  scheme.SetColumnAttr(t, 2, std::make_unique<TOMAttrAddr>(NumberAddr()).get());
  scheme.SetUnique(t, 1, true);
  scheme.SetDataSource(t, Source);
  scheme.SetDataPath(Path());
  scheme.Synchronize();
  // Shown in the unique list's order: "Зайцев", "Орлов", "Петров".
  ASSERT_EQ(scheme.RowCount(t), 3);
  EXPECT_EQ(scheme.RowState(t, 2).FoundObject(), Model.Petrov);
  // "Зайцев" asks to write over an object that was not found: stopped, its edit cancelled.
  scheme.EditRowState(t, 0).SetAction(TRowState::kActionWriteOver);
  scheme.EditRowState(t, 2).SetAction(TRowState::kActionWriteOver);
  scheme.ApplyAll();
  Run();
  EXPECT_TRUE(notices.empty()) << Utf8(notices.empty() ? "" : notices[0]);
  EXPECT_FALSE(Source->IsModifying());

  EXPECT_EQ(scheme.RowState(t, 0).ErrorFlags() & TRowState::kErrorNotes, TRowState::kErrorNotes);
  EXPECT_EQ(scheme.RowState(t, 0).WrittenObject(), 0u);
  const TObjId orlov = scheme.RowState(t, 1).WrittenObject();
  EXPECT_NE(orlov, 0u);
  EXPECT_EQ(scheme.RowState(t, 1).FoundObject(), orlov);
  EXPECT_EQ(scheme.RowState(t, 2).WrittenObject(), Model.Petrov);

  const std::map<std::string, std::string> numbers = Numbers();
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kGridClients + 1)) << "one new client";
  EXPECT_EQ(numbers.count("Зайцев"), 0u);
  ASSERT_EQ(numbers.count("Орлов"), 1u);
  EXPECT_EQ(numbers.at("Орлов"), "31");
  EXPECT_EQ(numbers.at("Петров"), "77");
}

}  // namespace restricted_import_test
}  // namespace kr::test
