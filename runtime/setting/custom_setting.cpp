/*
 * Keeps a setting's transport connection in step with its number and transport: changing either
 * drops the connection and makes a new one, which passes commands to HandleCommand.
 */
#include "runtime/setting/custom_setting.h"

#include "runtime/transport/transport.h"

namespace kr {

TCustomSetting::TCustomSetting(plat::TComponent* owner) : TCoreComponent(owner) {}

// The connection's handler holds this object, so it goes first.
TCustomSetting::~TCustomSetting() { FConnection.reset(); }

void TCustomSetting::SetNumber(int number) {
  if (number == FNumber) return;
  FNumber = number;
  Reconnect(FTransport, FTransport);
}

void TCustomSetting::SetTransport(TCustomTransport* transport) {
  if (transport == FTransport) return;
  TCustomTransport* old = FTransport;
  FTransport = transport;
  Reconnect(old, transport);
}

std::string TCustomSetting::HandlerName() const {
  // Class "TFoo" with number 7 gives "TFoo7", so a new number needs a new connection.
  return ClassType().ClassName() + std::to_string(FNumber);
}

void TCustomSetting::Reconnect(TCustomTransport* /*oldTransport*/, TCustomTransport* newTransport) {
  FConnection.reset();
  // Without a transport the setting stays unconnected.
  if (!newTransport) return;
  FConnection = std::make_unique<TTransportConnection>(
      newTransport, HandlerName(), GetPeerName(),
      [this](int command, TObjMaker& request, TObjMaker* answer) {
        HandleCommand(command, request, answer);
      });
}

void TCustomSetting::HandleCommand(int, TObjMaker&, TObjMaker*) {}

}  // namespace kr
