// Arbitrary bytes as what one client sends down its connection to the server program: a server
// application reads them as framed blocks from its socket and dispatches each through its gate,
// as a connection of the listener does; its answers go back down the socket and are dropped.
// The first byte chooses the connection's state, so that both sides of the gate and what lies
// behind a login are reached:
//   % 3 == 0  nobody has logged in
//   % 3 == 1  a user is authorised, but no session runs (only the gate is open)
//   % 3 == 2  logged in: a session runs for "admin" (bit 2 clear) or "user" (bit 2 set) on a data
//             folder made once per run, so posts to the shared records (the scenario variables),
//             error snapshots and the session's and plug-ins' commands reach their handlers
// Nothing may crash, hang, leak or read out of bounds; a damaged message or a refused request is
// an answer, not a failure.
//
// Seeds: fuzz_seed_corpus writes greetings, login calls and application calls (make_seeds.sh).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/foundation_services.h"
#include "foundation/cells/cell.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "runtime/base/common_types.h"
#include "runtime/session/login_throttle.h"
#include "runtime/runtime_module.h"
#include "runtime/runtime_start.h"
#include "runtime/server/server_application.h"
#include "runtime/server_listener.h"
#include "runtime/transport/sock_transport.h"
#include "support/engine_fixture.h"
#include "fuzz_support.h"
#include "session_data.h"

namespace {

using namespace kr;

// The most bytes one input sends: below what a local socket pair buffers, so the input is
// written whole before the server reads.
constexpr std::size_t kMaxInput = 64 * 1024;

// The snapshots, data and files the requests reach stay in a scratch folder of the run, removed
// at its end (and what a crashed run left, at the next).
const bool kPrepared = fuzz::EnterSessionRunFolder("serverconn");

// The data a logged-in connection works on, made at its first use, the engine composed up to
// the runtime.
fuzz::TFuzzSessionData& SessionData() {
  static auto* data = new fuzz::TFuzzSessionData(RuntimeModule());  // lives until the run ends
  return *data;
}

// Reads and drops what the server has sent so far.
void Drain(int socket) {
  char buffer[65536];
  while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  SessionData();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kPrepared;
  if (size < 1 || size > kMaxInput) return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  const int bufferSize = 4 * 1024 * 1024;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);

  // Failed logins counted for this input alone, their delays not waited.
  TLoginThrottle throttle({}, {}, [](std::uint32_t) {});
  auto application = std::make_unique<TServerApplication>();
  application->Initialize();
  application->LoginThrottle = &throttle;
  TServCoreTransport* transport = application->GetTransport();
  transport->Attach(pair[1], TSockAddress{plat::LoopbackAddress(), 1});
  transport->Client().SetMaxBlockSize(kMaxPreLoginBlock);
  const int state = data[0] % 3;
  // A logged-in connection takes blocks of any size, as the listener lets it.
  if (state != 0) transport->Client().SetMaxBlockSize(0);
  if (state == 1) {
    TUserLoginInfo login;
    login.UserName = "admin";
    login.LoginKind = lkAdministrator;
    application->SetAuthorisedUser(1, login);
  } else if (state == 2) {
    const bool asUser = (data[0] & 4) != 0;
    try {
      SessionData().StartSession(*application, asUser);
    } catch (const std::exception&) {
      std::abort();  // a session on sound data must open
    }
    Drain(pair[0]);
  }
  // The bytes, then the end of the stream: the server sees exactly this input.
  if (!plat::SocketSendAll(pair[0], data + 1, size - 1)) std::abort();
  ::shutdown(pair[0], SHUT_WR);

  for (;;) {
    PCellTree read = nullptr;
    try {
      read = transport->ReceivePacket();
    } catch (const std::exception&) {
      break;
    }
    if (!read) break;
    TCellHolder block(read);
    try {
      // As the listener serves a connection: what is refused before login is refused first.
      if (application->IsAuthorised() || !transport->DispatchRefused(block.get()))
        transport->DispatchPacket(block.get());
    } catch (const std::exception&) {
      // A damaged message or a post whose handler refused: the connection goes on.
    }
    Drain(pair[0]);
  }
  application.reset();
  ::close(pair[0]);
  if (state == 2) {
    // The snapshots a session stored (within its quota) go with it.
    std::error_code ignored;
    std::filesystem::remove_all("Errors", ignored);
  }
  return 0;
}
