// The client program's whole list of module records (app/engine_modules.h), composed and started
// as the program's start does it, over the example's data folder: a designer's session opens on
// it, and the properties of every adapter that the modules' starts register make one catalogue in
// which each UID stands once (a designer session's property tools are made from that catalogue,
// and a tool bar refuses a second tool of one GUID with "Повторный GUID").
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/engine_modules.h"
#include "components/base/com_props.h"
#include "components/base/components_services.h"
#include "data/engine/modifications.h"
#include "datasources/base/data_source.h"
#include "example_fixture.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/metadata_services.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "reporting/quickprint/quick_print.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "runtime/session/server_session.h"
#include "runtime/setting/custom_setting.h"
#include "support/build_paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

class ProgramCompositionTest : public test::ExampleTest {
 protected:
  void SetUp() override {
    // The classes of every record before the application starts, as the program's start
    // registers them.
    Engine.emplace(ClientModules());
    Engine->RegisterClasses();
    test::ExampleTest::SetUp();
    if (HasFatalFailure()) return;
    // The parts the program's records make, over the data folder of the test.
    const plat::TEngineServices composed = Engine->BuildServices();
    Real.reset();
    Real.emplace(plat::EngineServices()
                     .With(composed.Get<TMetadataServices>())
                     .With(composed.Get<TDataServices>())
                     .With(composed.Get<TClientSessionDSServices>())
                     .With(composed.Get<TServerSessionServices>())
                     .With(composed.Get<TSettingServices>())
                     .With(composed.Get<TDataSourceDisplayServices>())
                     .With(composed.Get<TComponentsServices>()));
    // The log in the test's folder, so that the foundation's start keeps it there.
    LoadLogLibrary(test::kLogLibrary);
    InitSystemLog(3, Path("test.log"), "");
    Engine->Start();
    Started = true;
  }
  void TearDown() override {
    test::ExampleTest::TearDown();
    if (Started) Engine->Stop();
    UnloadLogLibrary();
  }

  std::optional<plat::TEngineComposition> Engine;
  bool Started = false;
};

TEST_F(ProgramCompositionTest, ADesignerSessionOpensAndEveryPropertyUidStandsOnce) {
  TClientSession* session = StartSession("designer");
  ASSERT_NE(nullptr, session);
  EXPECT_TRUE(session->IsDesignerSession());

  comprops::TPropMan* manager = comprops::GlobalPropMan();
  ASSERT_NE(nullptr, manager);
  // The designer's visual adapters are among those registered.
  std::set<std::string> classes;
  for (int i = 0; i < manager->Classes().Count(); ++i) {
    classes.insert(manager->Classes().ClassAt(i)->ClassName());
  }
  for (const char* name : {"TBaseCtlVisualPropAdapter", "TImageTextCtlVisualPropAdapter",
                           "TDesignPanelPropAdapter", "TImagePropAdapter",
                           "TReportPanelPropAdapter", "TShapeDecorPropAdapter"}) {
    EXPECT_EQ(1u, classes.count(name)) << name;
  }
  std::unique_ptr<comprops::TPropList> all;
  try {
    all = manager->GetAllProps();
  } catch (const std::exception& error) {
    FAIL() << test::Utf8(error.what());
  }
  ASSERT_NE(nullptr, all);
  EXPECT_GT(all->Count(), 0);
}

// A user's session of the client has the reports' quick print, its settings among the tools.
TEST_F(ProgramCompositionTest, AUsersSessionHasQuickPrintAmongItsTools) {
  TClientSession* session = StartSession("user");
  ASSERT_NE(nullptr, session);
  auto* plugin = dynamic_cast<TDPQuickPrint*>(App->FindPluginByClass(&TDPQuickPrint::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  EXPECT_EQ(plugin, &QuickPrintPlugin());
  const std::string guid = std::string(TActionTool::kGUIDPrefix) + kQuickPrintActionName;
  int found = 0;
  for (int i = 0; i < session->ToolbarManager()->GetToolCount(); ++i) {
    found += session->ToolbarManager()->GetTool(i)->GUID() == guid ? 1 : 0;
  }
  EXPECT_EQ(1, found);
}

}  // namespace
}  // namespace kr
