// The import over TCP: a client application of this process logged in to korvalenta-server
// synchronises a two-table scheme (command 5 answered by the server program's plug-in) and
// applies it, one transaction per row (command 4); the server's store then holds the objects,
// the orders referring to the clients written for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/engine/om_readers.h"
#include "exchange/exchange_module.h"
#include "exchange/import/import_plugin.h"
#include "exchange/import/import_scheme.h"
#include "metadata/model/declaration.h"
#include "remote_session.h"
#include "support/text_print.h"

namespace kr::test {
namespace remote_import_test {

class RemoteImportTest : public RemoteSessionTest {
 protected:
  void SetUp() override {
    // Both applications of the test make the import plug-in as they start.
    RegisterServerExchangeClasses();
    RemoteSessionTest::SetUp();
  }
};

TEST_F(RemoteImportTest, TheServerProgramWritesTheRowsAndFindsTheExistingObjects) {
  ASSERT_NO_FATAL_FAILURE(StartServerAndLogIn());
  auto* plugin = dynamic_cast<TDataImportPlugin*>(Remote->FindPluginByClass(&TDataImportPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  Put("Заказы.txt", "Сумма\tКлиент\r\n11\tПетров\r\n12\tЛебедев\r\n");
  Put("Клиенты.txt", "Имя\r\nПетров\r\nЛебедев\r\n");
  TImportDataScheme scheme;
  scheme.Link = plugin;
  std::vector<std::string> notices;
  scheme.UI.ErrorNotice = [&notices](const std::string& caption, const std::string& text) {
    notices.push_back(caption + text);
  };
  const int orders = scheme.AddTable(Path("Заказы.txt"));
  const int clients = scheme.AddTable(Path("Клиенты.txt"));
  scheme.SetTableClass(orders, std::make_unique<TOMTypeAddr>(Model.Order).get());
  scheme.SetTableClass(clients, std::make_unique<TOMTypeAddr>(Model.Client).get());
  scheme.SetColumnAttr(orders, 1, std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0).get());
  scheme.SetColumnRef(orders, 2, clients, 1);
  scheme.SetColumnAttr(orders, 2, std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0).get());
  scheme.SetColumnAttr(clients, 1, std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0).get());
  scheme.SetUnique(clients, 1, true);
  scheme.SetDataPath(Path());
  scheme.Synchronize();
  // Shown sorted: "Лебедев" (new), "Петров" (found on the server, skipped).
  ASSERT_EQ(scheme.RowCount(clients), 2);
  EXPECT_EQ(scheme.RowState(clients, 0).FoundObject(), 0u);
  EXPECT_EQ(scheme.RowState(clients, 1).FoundObject(), Model.Petrov);
  scheme.EditRowState(clients, 1).SetAction(TRowState::kActionSkip);
  scheme.ApplyAll();
  EXPECT_TRUE(notices.empty()) << Utf8(notices.empty() ? "" : notices[0]);
  const TObjId lebedev = scheme.RowState(clients, 0).WrittenObject();
  ASSERT_NE(lebedev, 0u);
  const TObjId first = scheme.RowState(orders, 0).WrittenObject();
  const TObjId second = scheme.RowState(orders, 1).WrittenObject();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  ASSERT_NO_FATAL_FAILURE(StopServerAndStartItsStore());
  {
    TReadBlock block(GlobalTransactionEngine());
    const auto text = [](TObjId id, std::int32_t ida) {
      return TCustomVal::GetText(ReadPathValueByID(id, {ida}, {0}).get());
    };
    const auto ref = [&text](TObjId id, std::int32_t ida) {
      const std::string held = text(id, ida);
      return held.empty() ? TObjId(0) : static_cast<TObjId>(std::stoul(held));
    };
    EXPECT_TEXT_EQ("Лебедев", text(lebedev, Model.ClientName));
    EXPECT_EQ(text(first, Model.OrderTotal), "11");
    EXPECT_EQ(text(second, Model.OrderTotal), "12");
    EXPECT_EQ(ref(first, Model.OrderClient), Model.Petrov);
    EXPECT_EQ(ref(second, Model.OrderClient), lebedev);
  }
  DataStarter().Stop();
}

}  // namespace remote_import_test
}  // namespace kr::test
