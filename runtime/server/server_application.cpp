/*
 * Holds the server's side of one client connection: a transport that carries blocks over the
 * client's socket, and an application that owns the session and answers "SrvApp" commands.
 * Initialize has to run first, because it makes the transport that StartSession, the gate and the
 * snapshot code reach through Transport(). The transport passes the question of admitting a
 * request to the application, whose answer hangs on FAuthorisedUser, set through
 * SetAuthorisedUser. Sends and receives both run inside WaitOnLine, so the owner of a shared lock
 * can give it up while the line is slow.
 */
#include "runtime/server/server_application.h"

#include <cstring>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "runtime/session/client_plugins.h"
#include "runtime/base/error_snap.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/sock_transport.h"

namespace kr {

// --- TServCoreTransport -------------------------------------------------------------------------

TServCoreTransport::TServCoreTransport(plat::TComponent* owner) : TCustomTransport(owner) {
  SetAnswerErrors(true);
}

// Defined here because the header only forward-declares TTransportClient, and the unique_ptr needs
// the complete type to delete it.
TServCoreTransport::~TServCoreTransport() = default;

TTransportClient& TServCoreTransport::Client() {
  if (!FClient) FClient = std::make_unique<TTransportClient>();
  return *FClient;
}

void TServCoreTransport::Attach(plat::TSocket socket, const TSockAddress& peer) {
  Client().Attach(socket, peer);
  // An answer goes out at once: without it the answer's last segment waits for the client's
  // delayed acknowledgement of the previous one. A socket without the option (a local pair)
  // needs none.
  plat::SocketSetNoDelay(socket, true);
}

template <typename TWait>
auto TServCoreTransport::WaitOnLine(TWait wait) {
  if (!OnBlockWait) return wait();
  OnBlockWait(true);
  // The destructor tells false on a return and on an exception alike, so a lock given up for the
  // wait is taken back before the caller goes on. It is built after the first telling: if that one
  // raises, no false follows.
  struct TBack {
    std::function<void(bool)>& Told;
    ~TBack() { Told(false); }
  } back{OnBlockWait};
  return wait();
}

void TServCoreTransport::SendPacket(PCellTree& block, std::uint32_t /*callId*/) {
  // A peer that reads nothing stalls the send once the line's buffers are full: the wait must
  // not hold up the other connections.
  WaitOnLine([&] { Client().SendTree(block); });
}

TObjMaker& TServCoreTransport::Call(const std::string& handlerName, int command,
                                     TCallParams params) {
  TTransportClient& client = Client();
  // Puts the former read limit back when the call ends, also when it ends by raising.
  struct TLimit {
    TTransportClient& Client;
    std::uint32_t Before;
    ~TLimit() { Client.SetReadLimitMs(Before); }
  } limit{client, client.ReadLimitMs()};
  // The limit is only ever lowered, and 0 counts as no limit. With CallTimeoutMs at 60000, a
  // former limit of 0 or 90000 becomes 60000 for this call, while 5000 stays as it is.
  if (limit.Before == 0 || limit.Before > CallTimeoutMs) client.SetReadLimitMs(CallTimeoutMs);
  return TCustomTransport::Call(handlerName, command, params);
}

PCellTree TServCoreTransport::ReceivePacket() {
  return WaitOnLine([&] { return Client().ReadBlock(); });
}

// A refusal comes out of the application as an exception; a plain return admits the request.
void TServCoreTransport::AdmitRequest(const std::string& handlerName, int command) {
  if (Application) Application->AdmitRequest(handlerName, command);
}

TCommandCaller TServCoreTransport::RequestCaller() const {
  if (!Application || !Application->IsAuthorised()) return TCommandCaller{};
  return TCommandCaller{.Authorised = true, .Kind = Application->AuthorisedLogin().LoginKind};
}

// --- TServerApplication -------------------------------------------------------------------------

TServerApplication::TServerApplication(plat::TComponent* owner) : TCustomApplication(owner) {}

TServerApplication::~TServerApplication() {
  Destroying();
  // The connection carries a pointer to this object and to HandleCommand, so it goes while the
  // members that a command uses are still alive.
  FAppConnection.reset();
  SetSession(nullptr);
}

void TServerApplication::Initialize() {
  TCustomApplication::Initialize();
  auto transport = std::make_unique<TServCoreTransport>();
  // Set before the transport is handed over, so the gate is in place before the plug-ins are made.
  transport->Application = this;
  SetTransport(std::move(transport));
  // The plug-ins that are their own counterparts first, then the server plug-ins.
  CreatePlugins(&TCoreNetworkPlugin::ClassInfo());
  CreatePlugins(&TCoreNetworkServerPlugin::ClassInfo());
}

void TServerApplication::AdmitRequest(const std::string& handlerName, int command) const {
  if (IsAuthorised()) return;
  // Before login only what a handler's table declares for it.
  const THandlerEntry* entry = Transport() ? Transport()->FindHandler(handlerName) : nullptr;
  // An unknown handler, a handler without a command table and a command that its table does not
  // admit all fall through to the error.
  if (entry && entry->Commands && entry->Commands->AdmitsBeforeLogin(command)) return;
  RaiseError("Ошибка авторизации");
}

void TServerApplication::SetAuthorisedUser(TObjId userIDO, const TUserLoginInfo& loginInfo) {
  if (OnAuthorising) OnAuthorising(userIDO, loginInfo);
  FAuthorisedUser = userIDO;
  FAuthorisedLogin = loginInfo;
  FAuthorisedLogin.Password.clear();
}

int TServerApplication::StartSession(const TUserLoginInfo& loginInfo, TObjId userIDO) {
  // Checked outside the try: inside it, the catch block would clear the session that is already
  // running.
  if (Session()) RaiseError("Повторный запуск сессии");
  try {
    WithSessionChangeBlocked([&] {
      auto session = std::make_unique<TServerSession>(loginInfo);
      if (userIDO != 0) session->SetUserRef(userIDO);
      // SetSession takes the ownership, so a plain pointer is kept to reach the session after the
      // move.
      TServerSession* made = session.get();
      SetSession(std::move(session));
      made->SetApplication(this);
    });
    FAppConnection = std::make_unique<TTransportConnection>(Transport(), "SrvApp", "ClApp", this,
                                                            &TServerApplication::HandleCommand);
    Session()->Activate();
    // The open session has authorised its user: the gate is open for the connection.
    if (FAuthorisedUser == 0) SetAuthorisedUser(GetSession()->GetUserRef(), loginInfo);
    SessionOpened();
    Session()->Opened();
  } catch (...) {
    // The connection is dropped before the session, the same order as in the destructor.
    FAppConnection.reset();
    SetSession(nullptr);
    throw;
  }
  return 0;
}

void TServerApplication::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  switch (command) {
    case kSrvAppCmdErrorSnapshot: {
      // Only a record is a snapshot; anything else a peer sends stores nothing.
      PConstCell record = request.ReadCell(1);
      // A missing parameter or another kind of cell ends here quietly, before the quota is asked.
      if (!record || CellKind(record) != kCellTree) break;
      // Kept on the server's disk: within the connection's quota only.
      const std::uint32_t now = plat::GetTickCount();
      // Admit gives the reason of a refusal, or an empty text when the record may be stored. The
      // size is that of the whole record cell.
      if (const std::string refused = FSnapshotQuota.Admit(CellSize(record), now);
          !refused.empty()) {
        // Written before the raise, which leaves the method.
        FSnapshotRefusals.Write(GetTransport()->Client().GetPeerInfo().Address + ": " + refused,
                                now);
        RaiseError(refused);
      }
      StoreClientSnapshot(record);
      if (OnSnapshotStored) OnSnapshotStored(*this);
      break;
    }
    case kSrvAppCmdServerTime:
      if (answer) {
        const double now = plat::Now();
        // The bytes of the double go out as they lie in memory, so the client must read them with
        // the same byte order and format.
        answer->WriteCell(1, BytesToCell(&now, sizeof now));
      }
      break;
    default:
      break;
  }
}

void TServerApplication::StoreClientSnapshot(PConstCell record) {
  TErrorSnap snap;
  snap.ReadFromRecord(record);
  const THostInfo peer = GetTransport()->Client().GetPeerInfo();
  // Only the peer's part goes through the replacement, before the join, so the separator after
  // "Errors" is left alone.
  snap.Folder = JoinPath("Errors", ReplaceInvalidFileNameChars(
                                       peer.HostName + " (" + peer.Address + ")", '_'));
  const std::string logFile = GetLogFileName();
  // The log excerpt is optional: with no current log file, or one that is not on the disk, the
  // snapshot is saved without it.
  if (!logFile.empty() && plat::FileExists(logFile)) snap.ReadLogExcerpt(logFile, "Server");
  snap.Save();
}

TServCoreTransport* TServerApplication::GetTransport() const {
  // Null when there is no transport or it is of another type. The callers in this class use the
  // result unchecked, so they count on Initialize having run.
  return dynamic_cast<TServCoreTransport*>(Transport());
}

TServerSession* TServerApplication::GetSession() const {
  return dynamic_cast<TServerSession*>(Session());
}

std::string TServerApplication::GetLogFileName() const { return SystemLogFileName(); }

}  // namespace kr
