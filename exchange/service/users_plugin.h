// The users plug-in: the channel "DP_CurrentUser" through which the client asks the data side
// for the list of users and for a user's login, the user list dialog (to look at the users or to
// choose one) and the designers' action "Текущий пользователь", which shows the documents the
// current user holds in the document store.
//
//   command  request fields  answer fields
//   1        -               1 the ids of every user of the data (a list: children of field 1)
//   2        1 user id       1 that user's login
//
// Both are for authorised callers and only read; a user id that is not a user's is refused.
// Other numbers get an empty answer.
//
// One class serves both programs: the server half (srv_users_plugin.cpp) names nothing of the
// window layer; the action and the dialog are the client's (users_plugin_client.cpp), reached
// through the steps InstallClientSide puts in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/session/client_plugins.h"
#include "runtime/transport/command_table.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRAction;
class TSysLog;
class TTransportConnection;

inline constexpr const char* kUsersChannel = "DP_CurrentUser";
inline constexpr int kUsersCmdList = 1;
inline constexpr int kUsersCmdLogin = 2;

// The channel "DP_Users".
const TSysLog& UsersPluginLog();

// One user as the dialogs show it.
struct TUserInfo {
  std::string Login;
};

class TDPUsers : public TCoreNetworkPlugin {
 public:
  KR_CLASS(TDPUsers, TCoreNetworkPlugin)

  explicit TDPUsers(plat::TComponent* owner = nullptr);
  ~TDPUsers() override;

  // The channel "DP_CurrentUser" on the application's transport; on the client side also the
  // action (Ctrl+Alt+U) in the main form's working panel.
  void AfterConstruction() override;
  // Client side: the action enabled, and on the session's main tool bar, in a designer session.
  void SessionOpened() override;

  static const TCommandTable& UsersCommands();
  const TCommandTable* Commands() const override { return &UsersCommands(); }
  // Numbers without a row get an empty answer; the others go through the table.
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;

  void OpenChannel(TCustomTransport* transport);
  TTransportConnection* Channel() const { return FChannel.get(); }
  TKRAction* Action() const { return FAction; }

  // --- Client operations ---
  std::vector<std::int32_t> GetUserIDs();
  // "AIDO = ni" for 0.
  std::string GetUserLogin(std::int32_t user);
  // The action's step: the documents the current user holds.
  void ShowCurrentUserBlobs();

  static void InstallClientSide();

 private:
  void ServeList(TObjMaker& request, TObjMaker* answer);
  void ServeLogin(TObjMaker& request, TObjMaker* answer);

  struct TClientSide {
    void (TDPUsers::*AfterConstruction)();
    void (TDPUsers::*SessionOpened)();
  };
  static std::atomic<const TClientSide*> FClientSide;
  void ClientAfterConstruction();
  void ClientSessionOpened();

  std::unique_ptr<TTransportConnection> FChannel;
  TKRAction* FAction = nullptr;  // owned as a component (client side)
};

// The plug-in of the client application whose class is exactly TDPUsers; nil when none.
TDPUsers* FindUsersPlugin();

// The user list: "Список пользователей", or in choose mode "Выбор пользователя".
class TUserList : public TKRCustomListDialog {
 public:
  TUserList(TDPUsers* plugin, bool choose, plat::TComponent* owner = nullptr);
  ~TUserList() override;

  // Fills the list on first show.
  void LoadValues() override;
  // The selected row's user id; 0 without a selection.
  std::int32_t SelectedUser() const;

 private:
  TDPUsers* FPlugin;
  bool FChoose;
  bool FRead = false;
};

// The user list on the main form's working panel, next to the target when one is given, run
// modally: the selected row's user id when it ends with OK, else 0.
std::int32_t ShowUserList(bool choose, TObject* target);

void RegisterUsersPluginClass();

}  // namespace kr
