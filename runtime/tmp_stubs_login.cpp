// TEMPORARY stand-ins, removed at merge
#include <memory>
#include <string>

#include "runtime/client_application.h"
#include "runtime/login_plugin.h"

namespace kr {

// Answers false and leaves the login record untouched, so a caller must not expect entered data in
// it.
bool RunLoginDialog(TClientApplication*, TLoginInfoRec&) { return false; }
std::unique_ptr<TCustomValue> RunSelectDesktopDialog(TClientApplication*, const std::string&) {
  return nullptr;
}
std::unique_ptr<plat::TComponent> MakeSplash(const std::string&) { return nullptr; }

}  // namespace kr
