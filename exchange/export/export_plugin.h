// The export plug-in: the action "Экспорт данных" of designer sessions and the channel
// "DP_ExportPlugin" between its two halves. The client half sends the scheme (command 1, a call);
// the server half exports every object of each class of it and posts a class header (command 2)
// and one row per object (command 3), which the client half hands to its open dialog.
//
//   command  direction, kind        request fields                               who may call
//   1        client -> server call  1 = the scheme, a packed cell tree (record)   designer
//   2        server -> client post  1 = class number from 1, 2 = object count     any user
//   3        server -> client post  1 = the row, a packed cell tree (record),      any user
//                                   2 = the object's position in its list
//
// Any other number is written to the log (source "DP_Export") and ignored. Command 1 acts with
// the rights the transport entered for the caller; it reads, and widens nothing.
//
// One class serves both programs: this file's methods (srv_export_plugin.cpp) name nothing of the
// window layer; the action and the dialog are the client's (export_plugin_client.cpp), reached
// through the steps InstallClientSide puts in place.
#pragma once

#include <atomic>
#include <memory>

#include "runtime/session/client_plugins.h"
#include "runtime/transport/command_table.h"

namespace kr {

class TKRAction;
class TCustomTransport;
class TKRExportDataDialog;
class TTransportConnection;

// The channel's name on both sides and the command numbers.
inline constexpr const char* kExportChannel = "DP_ExportPlugin";
inline constexpr int kExportCmdScheme = 1;
inline constexpr int kExportCmdClassHeader = 2;
inline constexpr int kExportCmdRow = 3;

class TAppExportPlugin : public TCoreNetworkPlugin {
 public:
  KR_CLASS(TAppExportPlugin, TCoreNetworkPlugin)

  explicit TAppExportPlugin(plat::TComponent* owner = nullptr);
  ~TAppExportPlugin() override;

  // The channel "DP_ExportPlugin" on the application's transport; on the client side also the
  // action, in the main form's working panel.
  void AfterConstruction() override;
  // Client side: the action on the session's main tool bar and enabled for a designer session,
  // disabled otherwise.
  void SessionOpened() override;
  void SessionClosing() override;

  // The commands of the channel, one table for the process.
  static const TCommandTable& ExportCommands();
  const TCommandTable* Commands() const override { return &ExportCommands(); }
  // Unknown numbers are logged; the others go through the table with the connection's caller.
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;

  // Makes the channel on the transport in place of the one before (AfterConstruction does so on
  // the application's transport).
  void OpenChannel(TCustomTransport* transport);
  // The channel (nil before AfterConstruction).
  TTransportConnection* Channel() const { return FChannel.get(); }
  TKRAction* Action() const { return FAction; }
  // The dialog the action shows, while it is shown (it gets commands 2 and 3).
  TKRExportDataDialog* OpenDialog() const { return FOpenDialog; }
  void SetOpenDialog(TKRExportDataDialog* dialog) { FOpenDialog = dialog; }

  // Sends the scheme (a tree, not taken) as command 1 and waits for the answer; the server's
  // error raises here.
  void SendScheme(PConstCellTree scheme);

  // Puts the client side in place for the process (the exchange's client module does).
  static void InstallClientSide();

 private:
  void ServeScheme(TObjMaker& request, TObjMaker* answer);
  void ServeClassHeader(TObjMaker& request, TObjMaker* answer);
  void ServeRow(TObjMaker& request, TObjMaker* answer);

  struct TClientSide {
    void (TAppExportPlugin::*AfterConstruction)();
    void (TAppExportPlugin::*SessionOpened)();
    void (TAppExportPlugin::*SessionClosing)();
    // Commands 2 and 3 for the open dialog.
    void (TAppExportPlugin::*DialogCommand)(int command, TObjMaker& request);
  };
  static const TClientSide* ClientSide() { return FClientSide.load(); }
  static std::atomic<const TClientSide*> FClientSide;
  void ClientAfterConstruction();
  void ClientSessionOpened();
  void ClientSessionClosing();
  void ClientDialogCommand(int command, TObjMaker& request);
  void ShowDialog();

  std::unique_ptr<TTransportConnection> FChannel;
  TKRAction* FAction = nullptr;  // owned as a component (client side)
  TKRExportDataDialog* FOpenDialog = nullptr;
};

// Registers the plug-in class (once however often it runs).
void RegisterExportPluginClass();

}  // namespace kr
