// Arbitrary bytes as what one client sends down its connection to the server program: a server
// application reads them as framed blocks from its socket and dispatches each through its gate,
// as a connection of the listener does; its answers go back down the socket and are dropped.
// The first byte chooses whether the connection counts as authorised (odd) or not, so that both
// sides of the gate are reached. Nothing may crash, hang, leak or read out of bounds; a damaged
// message or a refused request is an answer, not a failure.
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
#include <string>

#include "foundation/cells/cell.h"
#include "platform/socket.h"
#include "runtime/common_types.h"
#include "runtime/login_throttle.h"
#include "runtime/runtime_start.h"
#include "runtime/server_application.h"
#include "runtime/sock_transport.h"

namespace {

using namespace kr;

// The most bytes one input sends: below what a local socket pair buffers, so the input is
// written whole before the server reads.
constexpr std::size_t kMaxInput = 64 * 1024;

// The snapshots and files the requests reach stay in a scratch folder of the run.
const bool kPrepared = [] {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kr_serverconn_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  RegisterRuntimeClasses();
  return true;
}();

// Reads and drops what the server has sent so far.
void Drain(int socket) {
  char buffer[65536];
  while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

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
  if (data[0] & 1) {
    TUserLoginInfo login;
    login.UserName = "admin";
    login.LoginKind = lkAdministrator;
    application->SetAuthorisedUser(1, login);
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
      transport->DispatchPacket(block.get());
    } catch (const std::exception&) {
      // A damaged message or a post whose handler refused: the connection goes on.
    }
    Drain(pair[0]);
  }
  application.reset();
  ::close(pair[0]);
  return 0;
}
