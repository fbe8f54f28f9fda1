// Arbitrary bytes as what a server sends down a client connection: the socket client reads them
// as framed blocks over a loopback TCP pair, and each block is dispatched into a transport that
// holds a handler of its own, a shared record and a variable list. A broken frame ends the
// connection, a damaged message raises; nothing may crash, hang, leak or read out of bounds.
//
// Seeds: fuzz_seed_corpus writes framed messages for each of the three receivers (make_seeds.sh).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/socket.h"
#include "runtime/transport/distributed_maker.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/transport/sock_transport.h"
#include "runtime/transport/transport.h"

namespace {

using namespace kr;

// The most bytes one input sends: far below what the loopback connection buffers, so the input
// is written whole before the client reads.
constexpr std::size_t kMaxInput = 1 << 20;

// Answers and the records' own posts are built in full and then dropped.
class TSinkTransport : public TCustomTransport {
 public:
  void SendPacket(PCellTree& /*block*/, std::uint32_t /*callId*/) override {}
};

plat::TSocket Listener() {
  static const plat::TSocket listener = [] {
    const plat::TSocket made = plat::SocketListen(plat::LoopbackAddress(), 0, 4);
    if (made == plat::INVALID_SOCKET) std::abort();
    return made;
  }();
  return listener;
}

// A handler that reads its request the ways handlers do and writes an answer.
void ReadingHandler(void*, int command, TObjMaker& request, TObjMaker* answer) {
  const int count = request.ChildCount();
  std::int32_t sum = command;
  for (int n = 1; n <= count && n <= 8; ++n) {
    if (request.IsNode(n)) {
      request.EnterChild(n);
      sum += request.ChildCount();
      request.LeaveChild();
      continue;
    }
    switch (CellKind(request.CellAt(n))) {
      case kCellInt: sum += request.ReadInteger(n); break;
      case kCellBool: sum += request.ReadBoolean(n) ? 1 : 0; break;
      case kCellStr: sum += static_cast<std::int32_t>(request.ReadString(n).size()); break;
      default: break;
    }
  }
  if (answer != nullptr) {
    answer->WriteInteger(1, sum);
    answer->WriteString(2, "ok");
  }
  if (command == 13) RaiseError("отказ обработчика", true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const plat::TSocket listener = Listener();

  TSinkTransport transport;
  transport.SetAnswerErrors(true);
  transport.RegisterHandler("Fz", ReadingHandler);
  TDistributedMaker shared;
  shared.PeerName = "PeerShared";
  shared.SetName("Shared");
  shared.SetTransport(&transport);
  TSCVarList vars;
  vars.Record().PeerName = "PeerVars";
  vars.Record().SetName("Vars");
  vars.Record().SetTransport(&transport);

  TTransportClient client;
  client.Connect("127.0.0.1:" + std::to_string(plat::SocketLocalPort(listener)));
  const plat::TSocket server = plat::SocketAccept(listener);
  if (server == plat::INVALID_SOCKET) std::abort();
  // The bytes, then the end of the stream: the reader sees exactly this input.
  if (!plat::SocketSendAll(server, data, size)) std::abort();
  plat::SocketShutdown(server);

  while (PCell read = client.ReadBlock()) {
    TCellHolder block(read);
    try {
      transport.DispatchPacket(block.get());
    } catch (const std::exception&) {
      // A damaged message or a handler's refusal: the answer, not a failure.
    }
  }
  if (client.Connected()) std::abort();  // the stream ended, so must the connection
  plat::SocketClose(server);

  shared.SetTransport(nullptr);
  vars.Record().SetTransport(nullptr);
  return 0;
}
