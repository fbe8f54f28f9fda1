// The scheme's export over TCP: a client application of this process logged in to korvalenta-server
// sends the scheme on its export plug-in's channel; the server program's own plug-in walks the
// classes and posts the rows back, which the client's wizard writes, one table per class and none
// for a class without objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "exchange/exchange_module.h"
#include "exchange/export/export_dialog.h"
#include "exchange/export/export_plugin.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_type.h"
#include "remote_session.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

class RemoteExportTest : public RemoteSessionTest {
 protected:
  RemoteExportTest() {
    ExtendModel = [this](TMetaConstructor& constructor) {
      Empty = constructor.CreateType("Пустой", tkClass, 31)->IDT;
    };
  }
  void SetUp() override {
    // Both applications of the test make the export plug-in as they start.
    RegisterServerExchangeClasses();
    TAppExportPlugin::InstallClientSide();
    RemoteSessionTest::SetUp();
  }
  void TearDown() override {
    Dialog.reset();
    RemoteSessionTest::TearDown();
  }

  std::int32_t Empty = 0;
  std::unique_ptr<TKRExportDataDialog> Dialog;
};

TEST_F(RemoteExportTest, TheServerProgramPostsTheRowsOfEachClassToTheClientsWizard) {
  ASSERT_NO_FATAL_FAILURE(StartServerAndLogIn());
  auto* plugin =
      dynamic_cast<TAppExportPlugin*>(Remote->FindPluginByClass(&TAppExportPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  Dialog = std::make_unique<TKRExportDataDialog>();
  Dialog->SetPlugin(plugin);
  TExportDataScheme& scheme = Dialog->Scheme();
  scheme.SetFolder(Path());
  const int groups = scheme.AddClass(TOMTypeAddr(Model.Group), "Группы");
  scheme.AddAttr(groups, TOMAttrAddr(Model.Group, Model.GroupName, 0), "Название");
  scheme.AddClass(TOMTypeAddr(Empty), "Пустые");
  const int clients = scheme.AddClass(TOMTypeAddr(Model.Client), "Клиенты");
  scheme.AddAttr(clients, TOMAttrAddr(Model.Client, Model.ClientName, 0), "Имя");
  Dialog->Refresh();
  Dialog->Start({});
  // Posts that come after the call's answer reach the wizard through the message loop; the last
  // table is closed with the wizard.
  Run();
  EXPECT_TRUE(Remote->Shown.empty()) << Utf8(Remote->Shown.empty() ? "" : Remote->Shown[0]);
  Dialog.reset();
  EXPECT_TEXT_EQ("Название\r\nВсе\r\nОпт\r\n", Get("Группы.txt"));
  EXPECT_FALSE(OnDisk("Пустые.txt")) << "no objects, no file";
  const std::string table = Get("Клиенты.txt");
  EXPECT_EQ(table.rfind("Имя\r\nИванов\r\nПетров\r\n", 0), 0u) << Utf8(table);
}

}  // namespace
}  // namespace kr::test
