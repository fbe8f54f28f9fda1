// The client's part of the runtime's start-up (runtime_start.h), apart from the value classes
// because it stands on the window layer: the server program links none of it.
#include <mutex>

#include "runtime/browser/browser.h"
#include "runtime/scenario/action_ref.h"
#include "runtime/session/login_plugin.h"
#include "runtime/runtime_start.h"

namespace kr {

void RegisterRuntimeClasses() {
  RegisterRuntimeValueClasses();
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterActionRefClasses();
    TAppLoginPlugin::InstallClientSide();
    RegisterBrowserClasses();
  });
}

}  // namespace kr
