// The base of both halves of a running reference setting: a number that the client session
// gives out, and a connection on the application transport from the half's handler name (its
// class name followed by the number: TClientSetting7, TServerSetting7) to its other half's.
//
// The halves themselves belong to the data sources, a layer above: the client session's
// CreateSetting and the server session's command 3 make them through TSettingServices, a part
// of the engine services record that the data sources' module record fills.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/containers/class_list.h"
#include "foundation/cells/obj_maker.h"
#include "runtime/base/bases.h"

namespace kr {

class TCustomTransport;
class TFormLoadParams;
class TTransportConnection;

// At most this many server halves live in one session at a time: a client that never frees its
// settings cannot make the server grow without end.
inline constexpr int kMaxSessionSettings = 64;

class TCustomSetting : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TCustomSetting)

  explicit TCustomSetting(plat::TComponent* owner = nullptr);
  // Frees the connection.
  ~TCustomSetting() override;

  int Number() const { return FNumber; }
  // A change reconnects.
  void SetNumber(int number);
  TCustomTransport* Transport() const { return FTransport; }
  // A change reconnects.
  void SetTransport(TCustomTransport* transport);
  TTransportConnection* Connection() const { return FConnection.get(); }
  // The data-source group of the session (not owned).
  TObject* DSGroup() const { return FDSGroup; }
  void SetDSGroup(TObject* group) { FDSGroup = group; }

  // The class name followed by the decimal number.
  std::string HandlerName() const;
  // The other half's handler name; empty in the base.
  virtual std::string GetPeerName() const { return std::string(); }
  // Frees the connection and, with a transport, opens one from the handler name to the peer
  // name with HandleCommand as its handler.
  virtual void Reconnect(TCustomTransport* oldTransport, TCustomTransport* newTransport);
  // The connection's handler; nothing in the base.
  virtual void HandleCommand(int command, TObjMaker& request, TObjMaker* answer);

 private:
  int FNumber = 0;
  TCustomTransport* FTransport = nullptr;
  std::unique_ptr<TTransportConnection> FConnection;
  TObject* FDSGroup = nullptr;
};

// What makes the two halves (filled by the data sources' module record; empty: no settings).
struct TSettingServices {
  // A new client half owned by the owner (the client session), with the number, the transport,
  // the session's data-source group and the form-open callback.
  std::function<TCustomSetting*(plat::TComponent* owner, int number, TCustomTransport* transport,
                                TObject* group, std::function<void(TFormLoadParams&)> openForm)>
      MakeClient;
  // A new server half owned by the owner (the server session), on the transport and group. A
  // number that is not above 0 or is in use, or one past kMaxSessionSettings, raises.
  std::function<TCustomSetting*(plat::TComponent* owner, int number, TCustomTransport* transport,
                                TObject* group)>
      MakeServer;
};

}  // namespace kr
