// The application of the server half over a socket: one client connected through a
// TServCoreTransport, the application connection "SrvApp" -> "ClApp", one server session.
//
// The "SrvApp" handler takes two commands:
//   2  post; parameter 1 = the client's error snapshot record (a cell): stored under "Errors"
//      within the connection's quota (TSnapshotLimits); beyond it refused with the quota's
//      reason, written to the transport's log at most once a minute
//   3  call; answer field 1 = an 8-byte raw cell: the server's current date-time (a double)
// Any other command does nothing.
//
// The gate: until a user is authorised on the connection (the login plug-in's command 2), only
// the commands that a handler's command table (runtime/transport/command_table.h) lets come before login
// are served (the login plug-in's 2, authorize, and 5, challenge); any other call is answered
// with "Ошибка авторизации" and any other post is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/obj_maker.h"
#include "platform/socket.h"
#include "runtime/base/bases.h"
#include "runtime/base/error_snap.h"
#include "runtime/transport/transport.h"
#include "storage/store/store_interface.h"

namespace kr {

class TTransportClient;
struct TSockAddress;
class TServerSession;
class TServerApplication;
class TLoginThrottle;

constexpr int kSrvAppCmdErrorSnapshot = 2;
constexpr int kSrvAppCmdServerTime = 3;
// How long a call of the server to its client waits for each block of the answer.
inline constexpr std::uint32_t kServerCallTimeoutMs = 60000;

// The server's transport: blocks go over the socket client of the connected client; an error a
// handler raises in a call goes back in the answer.
class TServCoreTransport : public TCustomTransport {
 public:
  explicit TServCoreTransport(plat::TComponent* owner = nullptr);
  ~TServCoreTransport() override;

  void SendPacket(PCellTree& block, std::uint32_t callId) override;
  // A call to the client (a reference setting opening a form there, say): the base call, with
  // the wait for each block of the answer bounded by CallTimeoutMs; a client silent past it has
  // its connection closed ("Нет ответа за %d мс"). The shared lock is given up meanwhile, as in
  // every wait on the line.
  TObjMaker& Call(const std::string& handlerName, int command, TCallParams params = {}) override;
  bool SendsTrees() const override { return true; }
  // The server application's gate, asked before a request is served.
  void AdmitRequest(const std::string& handlerName, int command) override;
  // The connected client: authorised or not, and its user's login kind.
  TCommandCaller RequestCaller() const override;
  // The next block from the client; nil when the connection ended.
  PCellTree ReceivePacket() override;

  // The socket client of the connected client (owned); made on first use.
  TTransportClient& Client();
  // Takes an accepted client's socket and address as the socket client's connection, with
  // TCP_NODELAY set where the socket has it.
  void Attach(plat::TSocket socket, const TSockAddress& peer);

  // Told before (true) and after (false) every wait on the line, for the next block or for a
  // block to go out: the server program gives up the lock of its shared objects meanwhile.
  std::function<void(bool waiting)> OnBlockWait;
  // The application whose gate the transport keeps (set by TServerApplication::Initialize).
  TServerApplication* Application = nullptr;
  std::uint32_t CallTimeoutMs = kServerCallTimeoutMs;

 private:
  // Runs a wait on the line between the two tellings of OnBlockWait.
  template <typename TWait>
  auto WaitOnLine(TWait wait);

  std::unique_ptr<TTransportClient> FClient;
};

class TServerApplication : public TCustomApplication {
 public:
  using TSnapshotStored = std::function<void(TServerApplication& application)>;

  explicit TServerApplication(plat::TComponent* owner = nullptr);
  // Frees the application connection and the session before the base.
  ~TServerApplication() override;

  // The transport becomes a TServCoreTransport; then the network plug-ins and their server halves.
  void Initialize() override;
  // "Повторный запуск сессии" when a session exists. Makes the server session (the session-changed
  // signal fires once), the application connection, activates the session and tells the
  // session's opening. On any error the session is cleared and the error passes on. Returns 0.
  // A user object id other than 0 is taken as the session's authorised user (the password is not
  // checked again).
  int StartSession(const TUserLoginInfo& loginInfo, TObjId userIDO = 0);

  // The gate (see above): raises "Ошибка авторизации" for a request not admitted.
  void AdmitRequest(const std::string& handlerName, int command) const;
  // Whether a user is authorised on the connection, and who (the login's password left empty).
  bool IsAuthorised() const { return FAuthorisedUser != 0; }
  TObjId AuthorisedUser() const { return FAuthorisedUser; }
  const TUserLoginInfo& AuthorisedLogin() const { return FAuthorisedLogin; }
  // Set by the login plug-in when command 2 succeeded; the password is never kept. OnAuthorising
  // is asked first and may refuse by raising (then nothing changes).
  void SetAuthorisedUser(TObjId userIDO, const TUserLoginInfo& loginInfo);
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer);
  // Stores the client's error snapshot under "Errors/<host> (<address>)", with the server's log.
  void StoreClientSnapshot(PConstCell record);

  TServCoreTransport* GetTransport() const;
  TServerSession* GetSession() const;
  // The current log file's name; empty when none.
  std::string GetLogFileName() const;
  TTransportConnection* AppConnection() const { return FAppConnection.get(); }

  std::int32_t UserNumber = 0;
  TSnapshotStored OnSnapshotStored;
  // Asked with the user about to be authorised on the connection: the server program keeps its
  // slots for logged-in connections here (and raises why when none is free for the user).
  std::function<void(TObjId userIDO, const TUserLoginInfo& loginInfo)> OnAuthorising;
  // The throttle of this connection's failed logins (not owned); nil: the process's
  // (ServerLoginThrottle).
  TLoginThrottle* LoginThrottle = nullptr;

 private:
  std::unique_ptr<TTransportConnection> FAppConnection;
  TObjId FAuthorisedUser = 0;
  TUserLoginInfo FAuthorisedLogin;
  TSnapshotQuota FSnapshotQuota;
  TRefusalLog FSnapshotRefusals{TransportLog()};
};

}  // namespace kr
