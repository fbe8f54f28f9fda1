/*
 * Ties one client's socket, one server session and the "SrvApp" command handler together.
 * Initialize makes the transport and then the plug-ins; StartSession builds the session and the
 * application connection on that transport, so it has to come later. HandleCommand then either
 * stores an error snapshot on the disk or answers with the server's time. ReceivePacket reports
 * the start and end of its wait through OnBlockWait.
 */
#include "runtime/server_application.h"

#include <cstring>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "runtime/client_plugins.h"
#include "runtime/error_snap.h"
#include "runtime/server_session.h"
#include "runtime/sock_transport.h"

namespace kr {

// --- TServCoreTransport -------------------------------------------------------------------------

TServCoreTransport::TServCoreTransport(plat::TComponent* owner) : TCustomTransport(owner) {
  SetAnswerErrors(true);
}

TServCoreTransport::~TServCoreTransport() = default;

TTransportClient& TServCoreTransport::Client() {
  // Made on first use, so a caller that comes before Attach gets a client object without this
  // socket, not a null reference.
  if (!FClient) FClient = std::make_unique<TTransportClient>();
  return *FClient;
}

void TServCoreTransport::Attach(plat::TSocket socket, const TSockAddress& peer) {
  Client().Attach(socket, peer);
}

void TServCoreTransport::SendPacket(PCellTree& block, std::uint32_t /*callId*/) {
  Client().SendBlock(block);
}

PCellTree TServCoreTransport::ReceivePacket() {
  if (!OnBlockWait) return Client().ReadBlock();
  OnBlockWait(true);
  PCellTree block = nullptr;
  // The end of the wait is told on a failure too; otherwise whoever reacted to true would stay in
  // the waiting state.
  try {
    block = Client().ReadBlock();
  } catch (...) {
    OnBlockWait(false);
    throw;
  }
  // Kept outside the try, so that a raise from this telling does not cause a second one.
  OnBlockWait(false);
  return block;
}

// --- TServerApplication -------------------------------------------------------------------------

TServerApplication::TServerApplication(plat::TComponent* owner) : TCustomApplication(owner) {}

TServerApplication::~TServerApplication() {
  Destroying();
  // Goes before the session and the base, because the connection can call HandleCommand on this
  // object.
  FAppConnection.reset();
  SetSession(nullptr);
}

void TServerApplication::Initialize() {
  TCustomApplication::Initialize();
  SetTransport(std::make_unique<TServCoreTransport>());
  // The plug-ins that are their own counterparts first, then the server plug-ins.
  CreatePlugins(&TCoreNetworkPlugin::ClassInfo());
  CreatePlugins(&TCoreNetworkServerPlugin::ClassInfo());
}

int TServerApplication::StartSession(const TUserLoginInfo& loginInfo) {
  // Raised before the try, so a second start leaves the running session untouched.
  if (Session()) RaiseError("Повторный запуск сессии");
  try {
    WithSessionChangeBlocked([&] {
      auto session = std::make_unique<TServerSession>(loginInfo);
      // The session is moved away in the next step; this pointer still reaches it for
      // SetApplication.
      TServerSession* made = session.get();
      SetSession(std::move(session));
      made->SetApplication(this);
    });
    FAppConnection = std::make_unique<TTransportConnection>(Transport(), "SrvApp", "ClApp", this,
                                                            &TServerApplication::HandleCommand);
    Session()->Activate();
    SessionOpened();
    Session()->Opened();
  } catch (...) {
    // Undoes a start that failed halfway, so that a later StartSession does not find a leftover
    // session; the same exception then passes on.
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
      if (!record || CellKind(record) != kCellTree) break;
      StoreClientSnapshot(record);
      // Told only after the snapshot has been saved; a raise while storing skips it.
      if (OnSnapshotStored) OnSnapshotStored(*this);
      break;
    }
    case kSrvAppCmdServerTime:
      // Without an answer object there is nowhere to put the time, and the command does nothing.
      if (answer) {
        const double now = plat::Now();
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
  // The address stands beside the host name, so peers that share a name but not an address get
  // different folders.
  snap.Folder = JoinPath("Errors", ReplaceInvalidFileNameChars(
                                       peer.HostName + " (" + peer.Address + ")", '_'));
  const std::string logFile = GetLogFileName();
  // Both checks come first because a missing log must not keep the snapshot from being saved.
  if (!logFile.empty() && plat::FileExists(logFile)) snap.ReadLogExcerpt(logFile, "Server");
  snap.Save();
}

TServCoreTransport* TServerApplication::GetTransport() const {
  // Null for a missing transport or one of another type; StoreClientSnapshot uses the result
  // unchecked and so needs Initialize to have run.
  return dynamic_cast<TServCoreTransport*>(Transport());
}

TServerSession* TServerApplication::GetSession() const {
  return dynamic_cast<TServerSession*>(Session());
}

std::string TServerApplication::GetLogFileName() const { return SystemLogFileName(); }

}  // namespace kr
