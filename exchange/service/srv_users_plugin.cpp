// The users plug-in's part that both programs share (users_plugin.h): the channel, the command
// table and the server half of commands 1 and 2. Nothing here names the window layer.
#include <algorithm>
#include <mutex>

#include "data/actions/om_actions.h"
#include "data/session/builtin_users.h"
#include "exchange/service/users_plugin.h"
#include "foundation/base/errors.h"
#include "foundation/containers/obj_list.h"
#include "foundation/jobs/sys_log.h"
#include "runtime/transport/transport.h"

namespace kr {

const TSysLog& UsersPluginLog() {
  static const TSysLog log("DP_Users");
  return log;
}

// Stays null until InstallClientSide stores its table, so a program that never calls it runs the
// server half alone. AfterConstruction and SessionOpened each load it once and skip the client
// step on null.
std::atomic<const TDPUsers::TClientSide*> TDPUsers::FClientSide{nullptr};

TDPUsers::TDPUsers(plat::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = "Текущий пользователь";
  Description = "Текущий пользователь";
  Category = "Системные";
  ImageName = "accessuser";
}

TDPUsers::~TDPUsers() = default;

void TDPUsers::AfterConstruction() {
  // The channel is named "DP_CurrentUser" on both sides rather than after the class.
  TCoreCustomPlugin::AfterConstruction();
  // Without an application the channel is still made, on a null transport; HandleCommand and the
  // client calls test Transport() before they use it.
  OpenChannel(Application() ? Application()->Transport() : nullptr);
  if (const TClientSide* side = FClientSide.load()) (this->*side->AfterConstruction)();
}

void TDPUsers::OpenChannel(TCustomTransport* transport) {
  // Frees the old connection first: make_unique would otherwise build the new one while the old
  // one still held the same channel name.
  FChannel.reset();
  FChannel = std::make_unique<TTransportConnection>(
      transport, kUsersChannel, kUsersChannel,
      [this](int command, TObjMaker& request, TObjMaker* answer) {
        HandleCommand(command, request, answer);
      },
      &UsersCommands());
}

void TDPUsers::SessionOpened() {
  TCoreNetworkPlugin::SessionOpened();
  if (const TClientSide* side = FClientSide.load()) (this->*side->SessionOpened)();
}

const TCommandTable& TDPUsers::UsersCommands() {
  // Built once, on the first call. The field numbers here must agree with the ones ServeList and
  // ServeLogin read and write.
  static const TCommandTable table(
      kUsersChannel,
      {
          {.Number = kUsersCmdList,
           .Answer = {{1, cfkRecord, "пользователи"}},
           .Handler = CommandMethod(&TDPUsers::ServeList)},
          {.Number = kUsersCmdLogin,
           .Request = {{1, cfkInteger, "пользователь"}},
           .Answer = {{1, cfkString, "имя"}},
           .Handler = CommandMethod(&TDPUsers::ServeLogin)},
      });
  return table;
}

void TDPUsers::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  // Returns before the answer is touched, which is what leaves it empty for an unknown number.
  if (!UsersCommands().Find(command)) return;
  if (!FChannel || !FChannel->Transport()) return;
  UsersCommands().Dispatch(*this, command, request, answer, FChannel->Transport()->RequestCaller());
}

void TDPUsers::ServeList(TObjMaker& /*request*/, TObjMaker* answer) {
  std::vector<TObjId> users;
  {
    // The block covers only the reading; the ids are in a local vector by the time the answer is
    // written.
    TReadBlock block(GlobalTransactionEngine());
    users = GetUserIDList();
  }
  if (!answer) return;
  TIndexList list;
  // An id travels as the pointer value itself, so user 7 is stored as address 7 and must not be
  // dereferenced. GetUserIDs casts it back.
  for (TObjId user : users) list.Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(user)));
  answer->WriteIntegerList(1, &list);
}

void TDPUsers::ServeLogin(TObjMaker& request, TObjMaker* answer) {
  const auto user = static_cast<TObjId>(request.ReadInteger(1));
  // Only a user's login is read: an id of another object is refused.
  bool known = false;
  // Id 0 skips the search and ends in the same error as an unknown id.
  if (user != 0) {
    TReadBlock block(GlobalTransactionEngine());
    const std::vector<TObjId> users = GetUserIDList();
    known = std::find(users.begin(), users.end(), user) != users.end();
  }
  if (!known) RaiseErrorFmt("Пользователь %d не найден", {static_cast<std::int32_t>(user)});
  const std::string login = UserLoginByID(user);
  if (answer) answer->WriteString(1, login);
}

void RegisterUsersPluginClass() {
  static std::mutex lock;
  // Makes the check and the registration one step, so two threads cannot both find the class
  // absent and register it twice.
  const std::lock_guard<std::mutex> guard(lock);
  if (!PluginClassList().Contains(&TDPUsers::ClassInfo())) {
    RegisterPluginClasses({&TDPUsers::ClassInfo()});
  }
}

}  // namespace kr
