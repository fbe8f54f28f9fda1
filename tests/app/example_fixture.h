// The example application in a data folder of the test's own: the designer's data start made
// there, then the example's two stages as the data start runs them, on the headless back end
// (the screen of the program's window). A test opens sessions on it as users log in.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "components/components_engine.h"
#include "components/base/components_services.h"
#include "data/engine/data_engine.h"
#include "reporting/page/report_form.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/registry/registry.h"
#include "metadata/constructor/meta_constructor.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/test_font.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "runtime/session_fixture.h"
#include "support/engine_fixture.h"

namespace kr::test {

class ExampleTest : public SessionDataTest {
 protected:
  ExampleTest() : SessionDataTest({1280, 800}) {}

  void SetUp() override {
    plat::UseTestFont(true);
    SessionDataTest::SetUp();
    Real.reset();
    // A session's table of object cells as large as a real folder's would be for the example's
    // transactions of a dozen products (the tests' default keeps it small).
    Configure(
        "[SESSION]\nWAIT_GETOBJECT=100\nWAIT_OPENSESSION=100\nWAIT_CLOSETS=20\n"
        "SES_CATABLESIZE=4096\nSES_SESSIONCOUNT=5\n");
    // The services of the program's modules up to the form components (the example has none),
    // with the designer's and the reports' parts of them: a field placed on a form gets its
    // caption label as the program's does, and a report form prints as the program's does.
    const plat::TEngineServices reports = ComposeEngineUpTo(ExampleModule());
    Real.emplace(ComponentsEngineServices()
                     .With(reports.Get<TComponentsServices>())
                     .With(reports.Get<TReportTextPageServices>()));
    if (!BuildInSetUp) return;
    OpenRegistry();
    // The standard data and the built-in users, as the designer's data start makes them.
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    DataStarter().Stop();
    BuildExample();
  }
  void OpenRegistry() {
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    RegistryOpen = true;
  }
  void TearDown() override {
    StopSession();
    if (RegistryOpen) CloseRegistryFile();
    OMGlobal().Close();
    SessionDataTest::TearDown();
    plat::UseTestFont(false);
  }

  void BuildExample() {
    BuildExampleData();
    BuildExampleForms();
    WriteExampleHelp();
  }

  void Run() { plat::Application().ProcessMessages(); }
  // Lets the timers that wait for a resize or an edit to rest run.
  void Settle() {
    Run();
    if (auto* clock = dynamic_cast<plat::TManualClock*>(&plat::Application().Clock())) {
      clock->Advance(1000);
    }
    Run();
  }

  // A local session of the built-in user (its login kind by its name), as the login starts it.
  TClientSession* StartSession(const std::string& login) {
    const std::uint8_t kind = login == "designer" ? lkDesigner : lkUser;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    App->StartSession(true, TUserLoginInfo{login, login == "designer" ? "250963" : "", kind, ""});
    Run();
    return Session();
  }
  void StopSession() {
    if (App) App->StopSession();
    App.reset();
  }
  TClientSession* Session() const {
    return App ? dynamic_cast<TClientSession*>(App->GetClientSession()) : nullptr;
  }

  // --- Reading the store (each in a block of its own; the data must be started) ---

  // The objects of the class by the text of one attribute.
  static std::multimap<std::string, TObjId> ObjectsByName(const char* className,
                                                          const char* nameAttr) {
    TReadBlock block(GlobalTransactionEngine());
    const TType* type = GlobalTransactionEngine().CurrentDeclaration()->Types->TypeByName(className);
    std::multimap<std::string, TObjId> objects;
    if (!type) return objects;
    const std::int32_t name = type->AttrByName(nameAttr)->IDA;
    std::unique_ptr<TCustomVal> list = ReadClassList(*type);
    for (int i = 0; list && i < ListCount(*list); ++i) {
      const TObjId id = AddrObjectID(ListElement(*list, i).Value.get());
      objects.emplace(ReadObjAttrStrByID(id, name, 0), id);
    }
    return objects;
  }
  static std::int32_t AttrIDA(const char* className, const char* attrName) {
    const TType* type = GlobalTransactionEngine().CurrentDeclaration()->Types->TypeByName(className);
    const TAttr* attr = type ? type->AttrByName(attrName) : nullptr;
    return attr ? attr->IDA : 0;
  }

  // The names of the not deleted forms of a class in the open facade, with repeats.
  static std::multiset<std::string> FormNames(TOMType& type) {
    std::multiset<std::string> names;
    TOMForm* form = nullptr;
    while (type.NextForm(form)) {
      const TFormDecl* decl = form->GetFormDecl();
      if (!form->IsDeleted() && decl) names.insert(decl->Name);
    }
    return names;
  }

  std::unique_ptr<TClientApplication> App;
  bool RegistryOpen = false;
  // Whether SetUp makes the standard data and the example in this process.
  bool BuildInSetUp = true;
};

}  // namespace kr::test
