// What the object-model designer's fuzz targets run in, made once per process: the engine composed
// up to the designer's module, the application on the headless back end with a desktop as its
// main form, the engine registry on a file of the process's own under /tmp (the dialogs keep their
// settings there), and the facade open on the designer tests' model
// (tests/designer_om/om_designer_model.h) without a form store.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/om_designer_model.h"
#include "foundation/registry/registry.h"
#include "fuzz_support.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/omui/om_model.h"
#include "runtime/runtime_start.h"
#include "support/engine_fixture.h"
#include "ui/controls/desktop.h"

namespace kr::fuzz {

// A target's own additions to the model, set before the setting is first made; they run in the
// same model session, after the designer tests' classes.
inline std::function<void(TMetaConstructor&)>& DesignerFuzzModelExtension() {
  static std::function<void(TMetaConstructor&)> extend;
  return extend;
}

struct TDesignerFuzzSetting {
  TDesignerFuzzSetting() : Services(test::ComposeEngineUpTo(DesignerOMModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    Folder = ProcessPath("designer_fuzz");
    std::filesystem::create_directories(Folder);
    OpenRegistryFile(RegistryPath(), 0);
    Model = std::make_unique<test::TOmModel>();
    Ids.ExtendOmModel(*Model, DesignerFuzzModelExtension());
    OMGlobal().OpenWithStore(Model->mc.get(), 2, {}, {}, {});
    Desktop = new TKRDesktopPanel();
    Desktop->SetBounds(0, 0, 640, 480);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    plat::Application().MainForm = Desktop;
  }

  std::string RegistryPath() const { return Folder + "/kr.krr"; }
  void Run() { plat::Application().ProcessMessages(); }

  plat::TScopedEngineServices Services;
  std::string Folder;
  std::unique_ptr<test::TOmModel> Model;
  test::TOmDesignerModel Ids;
  TKRDesktopPanel* Desktop = nullptr;  // lives for the process
};

inline TDesignerFuzzSetting& DesignerFuzzSetting() {
  static TDesignerFuzzSetting* setting = new TDesignerFuzzSetting;
  return *setting;
}

}  // namespace kr::fuzz
