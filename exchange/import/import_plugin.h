// The import plug-in: the channel "DP_DataImport" between its two halves, on the application's
// transport of either program. The client's import engine sends each row's transaction (command
// 4) and asks for existing objects by a key (command 5); with local data the client's own
// instance answers them, with a server the server program's.
//
//   command  request fields                                 answer fields          who may call
//   4        1 = a stored transaction, packed (record;       2 = the object's id     designer
//                optional: absent is logged, answered 0)      or 3 = the error text
//   5        1 = class type number, 2 = attribute number,    1 = the object's id,    any user
//            3 = element number, 4 = the key text             0 when none
//
// Any other number is logged (source "DataImport"). Command 4 is checked whole before anything
// runs (srv_import.h) and acts as the caller's authorised user; command 5 only reads, in that
// user's name. Without such a user both are refused.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "exchange/import/import_scheme.h"
#include "runtime/session/client_plugins.h"
#include "runtime/transport/command_table.h"

namespace kr {

class TCustomTransport;
class TKRAction;
class TTransportConnection;

inline constexpr const char* kImportChannel = "DP_DataImport";
inline constexpr int kImportCmdApply = 4;
inline constexpr int kImportCmdFind = 5;

class TDataImportPlugin : public TCoreNetworkPlugin, public TImportLink {
 public:
  KR_CLASS(TDataImportPlugin, TCoreNetworkPlugin)

  explicit TDataImportPlugin(plat::TComponent* owner = nullptr);
  ~TDataImportPlugin() override;

  // The channel on the application's transport (the network base's own connection is not made);
  // on the client side also the action "Импорт данных" (Ctrl+Alt+I) in the main form's panel.
  void AfterConstruction() override;
  // Client side: the action on the session's main tool bar and enabled for a designer session,
  // disabled otherwise.
  void SessionOpened() override;
  void SessionClosing() override;
  TKRAction* Action() const { return FAction; }

  // Puts the client side (the action and the dialog it shows) in place for the process.
  static void InstallClientSide();

  static const TCommandTable& ImportCommands();
  const TCommandTable* Commands() const override { return &ImportCommands(); }
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;

  // Makes the channel on the transport in place of the one before.
  void OpenChannel(TCustomTransport* transport);
  TTransportConnection* Channel() const { return FChannel.get(); }

  // The user the data side writes in the name of: the session's authorised user; 0 when none
  // (command 4 is then refused). A test may name one.
  TObjId SessionUser() const;
  TObjId UserOverride = 0;

  // TImportLink: the two commands as calls to the counterpart.
  TObjId FindObjectByUnique(std::int32_t classIDT, std::int32_t ida, std::int32_t elem,
                            const std::string& key) override;
  TObjId ApplyTransaction(PCellTree packed, std::string& error) override;

 private:
  void ServeApply(TObjMaker& request, TObjMaker* answer);
  void ServeFind(TObjMaker& request, TObjMaker* answer);

  struct TClientSide {
    void (TDataImportPlugin::*AfterConstruction)();
    void (TDataImportPlugin::*SessionOpened)();
    void (TDataImportPlugin::*SessionClosing)();
  };
  static const TClientSide* ClientSide() { return FClientSide.load(); }
  static std::atomic<const TClientSide*> FClientSide;
  void ClientAfterConstruction();
  void ClientSessionOpened();
  void ClientSessionClosing();
  void ShowDialog();

  std::unique_ptr<TTransportConnection> FChannel;
  TKRAction* FAction = nullptr;  // owned as a component (client side)
};

// Registers the plug-in class (once however often it runs).
void RegisterImportPluginClass();

}  // namespace kr
