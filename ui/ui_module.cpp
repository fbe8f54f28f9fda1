#include "ui/ui_module.h"

#include <iostream>
#include <utility>

#include "data/retail/retail_imports.h"
#include "foundation/base/foundation_services.h"
#include "metadata/model/metadata_services.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/gui_module.h"
#include "platform/gui/input.h"
#include "script/core/script_hooks.h"
#include "script/script_module.h"
#include "ui/controls/edit.h"
#include "ui/desktop_services.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/extctrls/video_capture.h"
#include "ui/images/image_icons.h"
#include "ui/images/image_import.h"

namespace kr {

namespace {

void AddUiServices(plat::TEngineServices& services) {
  TFoundationServices foundation = services.Get<TFoundationServices>();
  foundation.Desktop = WindowLayerDesktopHooks();
  services.Set(std::move(foundation));
  TRetailImportServices imports = services.Get<TRetailImportServices>();
  imports.Pictures = &ImagePictureLoader();
  services.Set(std::move(imports));
  TMetadataServices metadata = services.Get<TMetadataServices>();
  metadata.IconMaker = &ImageIconMaker();
  services.Set(std::move(metadata));
  TScriptHooks script = services.Get<TScriptHooks>();
  script.ShowInfoNotice = [](const std::string& text, const std::string& caption) {
    ShowInfoNotice(text, caption);
  };
  // The question is placed next to the control that has the keyboard focus.
  script.AskYesNo = [](const std::string& caption, const std::string& text) {
    return AskYesNo(caption, text, plat::GetFocus());
  };
  // Only the GUI thread runs the window layer's loop; a script of another thread finds nothing
  // to process.
  script.ProcessMessages = [] {
    plat::TApplication& application = plat::Application();
    if (application.IsGuiThread()) application.ProcessMessages();
  };
  services.Set(std::move(script));
  // The library's own choosers answer the file and folder hooks that nothing below filled.
  plat::TGuiHooks gui = WithFileChoosers(services.Get<plat::TGuiHooks>());
  gui.InputRefused = [](const std::string& text) { ShowWarningNotice(text, "Ввод"); };
  services.Set(std::move(gui));
  // The edits' and trees' notices, and the camera control's errors.
  services.Set(TNoticeServices{[](const std::string& title, const std::string& text) {
    ShowInfoNotice(text, title);
  }});
  services.Set(TCaptureServices{[](const std::string& text, const std::string& caption) {
    ShowErrorBox(text, caption);
  }});
}

void StartUi() {
  plat::Application().OnException = [](const std::exception& error) {
    // The handler runs inside the message loop's catch: it must not throw again.
    try {
      ShowErrorNotice(error.what(), std::string());
    } catch (const std::exception& failure) {
      std::cerr << plat::AnsiToUtf8(error.what()) << " (" << plat::AnsiToUtf8(failure.what())
                << ")\n";
    }
  };
}

}  // namespace

const plat::TEngineModule& UiModule() {
  static const plat::TEngineModule module{.Name = "ui",
                                          .Needs = {&plat::GuiModule(), &ScriptModule()},
                                          .AddServices = &AddUiServices,
                                          .Start = &StartUi};
  return module;
}

}  // namespace kr
