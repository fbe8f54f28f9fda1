/*
 * Lets plug-ins reach their application and sessions, and gives network plug-ins the connection
 * over which one class serves as both ends. AfterConstruction builds that connection, whose
 * handler passes incoming commands to the virtual HandleCommand. An override there can call
 * DispatchCommand to run them through its command table. The getters look the application up on
 * every call and give nil when there is none.
 */
#include "runtime/session/client_plugins.h"

#include "foundation/base/errors.h"
#include "runtime/transport/transport.h"

namespace kr {

// --- Plug-ins --------------------------------------------------------------------------------

TCoreClientPlugin::TCoreClientPlugin(plat::TComponent* owner) : TCoreCustomPlugin(owner) {}

TCoreClientPlugin::~TCoreClientPlugin() = default;

TClientApplication* TCoreClientPlugin::GetClientApplication() const {
  return Application() ? Application()->AsClientApplication() : nullptr;
}

TCoreNetworkPlugin::TCoreNetworkPlugin(plat::TComponent* owner) : TCoreCustomPlugin(owner) {}

TCoreNetworkPlugin::~TCoreNetworkPlugin() = default;

void TCoreNetworkPlugin::AfterConstruction() {
  TCoreCustomPlugin::AfterConstruction();
  // The class name is known only now (a base constructor sees its own class).
  const std::string name(ClassType().ClassName());
  // In a client application its transport is the client core transport.
  TCustomTransport* transport = Application() ? Application()->Transport() : nullptr;
  // Commands() is virtual like the class name, so it too must wait until construction is over: in
  // the base constructor it would give this class's nil table instead of the derived one.
  FConnection = std::make_unique<TTransportConnection>(
      transport, name, name,
      [this](int command, TObjMaker& request, TObjMaker* answer) {
        HandleCommand(command, request, answer);
      },
      Commands());
}

void TCoreNetworkPlugin::DispatchCommand(int command, TObjMaker& request, TObjMaker* answer) {
  const TCommandTable* table = Commands();
  // FConnection is nil until AfterConstruction has run. The command is then dropped without an
  // error and the answer stays untouched.
  if (!table || !FConnection) return;
  table->Dispatch(*this, command, request, answer, FConnection->Transport()->RequestCaller());
}

bool TCoreNetworkPlugin::IsClientSide() const { return GetClientApplication() != nullptr; }

TClientApplication* TCoreNetworkPlugin::GetClientApplication() const {
  return Application() ? Application()->AsClientApplication() : nullptr;
}

TCustomApplication* TCoreNetworkPlugin::GetServerApplication() const {
  // Without an application IsClientSide() is false and the nil Application() is returned.
  return IsClientSide() ? nullptr : Application();
}

TCustomSession* TCoreNetworkPlugin::GetSession() const {
  return Application() ? Application()->ServingSession() : nullptr;
}

TCoreNetworkClientPlugin::TCoreNetworkClientPlugin(plat::TComponent* owner)
    : TCoreNetworkCustomPlugin(owner) {}

TCoreNetworkClientPlugin::~TCoreNetworkClientPlugin() = default;

TClientApplication* TCoreNetworkClientPlugin::GetClientApplication() const {
  return Application() ? Application()->AsClientApplication() : nullptr;
}

TCustomSession* TCoreNetworkClientPlugin::GetClientSession() const {
  return Application() ? Application()->Session() : nullptr;
}

}  // namespace kr
