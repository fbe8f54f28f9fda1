// A stand-in for the server program on loopback TCP, for tests of the client's remote mode.
//
// It listens on a free port, accepts one connection, reads the greeting block (a STR cell
// "client") and then runs a server-side transport over the socket on its own thread: every block
// that comes is dispatched (calls are answered, errors go back in the answer), and what its
// handlers send goes out as framed blocks. Handlers are registered on Server before Start; after
// Start only the peer's thread touches Server.
//
//   TTestServerPeer peer;
//   peer.Server.RegisterHandler("Srv", ...);
//   peer.Start();
//   client.Connect(peer.Address());
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "platform/socket.h"
#include "runtime/server/server_application.h"
#include "runtime/transport/sock_transport.h"
#include "runtime/transport/transport.h"

namespace kr::test {

// Framed blocks over a plain socket, with the reader's limits; nil when the stream ends or
// breaks. Keep-alive words (header 0) are skipped.
inline PCellTree ReceiveFramedBlock(plat::TSocket socket) {
  std::uint8_t header[4];
  std::uint32_t word = 0;
  do {
    if (!plat::SocketRecvAll(socket, header, 4)) return nullptr;
    word = header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t(header[3]) << 24;
  } while (word == 0);
  const std::uint32_t size = word & 0xFFFFFF;
  if (size < 4 || size > kMaxCellSize) return nullptr;
  TCellHolder block(MakeCell(header[3], nullptr, size - 4));
  if (!plat::SocketRecvAll(socket, CellData(block.get()), size - 4)) return nullptr;
  return block.release();
}

// The server half's transport over the accepted socket (used on the peer's thread only; Post
// may also come from another thread of the test, as a server's own posts would).
class TSocketPeerTransport : public TCustomTransport {
 public:
  plat::TSocket Socket = plat::INVALID_SOCKET;

  void SendPacket(PCellTree& block, std::uint32_t /*callId*/) override {
    std::lock_guard lock(FSendLock);  // whole blocks, also from two threads
    if (!plat::SocketSendAll(Socket, block, CellSize(block))) RaiseError("peer: send failed");
  }
  PCellTree ReceivePacket() override { return ReceiveFramedBlock(Socket); }

 private:
  std::mutex FSendLock;
};

class TTestServerPeer {
 public:
  TTestServerPeer() {
    FListener = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
    FPort = plat::SocketLocalPort(FListener);
    Server.SetAnswerErrors(true);
  }
  ~TTestServerPeer() {
    Drop();
    if (FListener != plat::INVALID_SOCKET) {
      plat::SocketShutdown(FListener);
      plat::SocketClose(FListener);
    }
    if (FThread.joinable()) FThread.join();
    if (Server.Socket != plat::INVALID_SOCKET) plat::SocketClose(Server.Socket);
  }
  TTestServerPeer(const TTestServerPeer&) = delete;
  TTestServerPeer& operator=(const TTestServerPeer&) = delete;

  std::uint16_t Port() const { return FPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }

  void Start() {
    FThread = std::thread([this] { Run(); });
  }
  // Ends the connection from the server's side, as a server that went away (any thread).
  void Drop() {
    const plat::TSocket socket = FSocket.load();
    if (socket != plat::INVALID_SOCKET) plat::SocketShutdown(socket);
  }
  // Waits until the peer's thread has ended (the client closed or the peer dropped).
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

  // Handlers run on the peer's thread.
  TSocketPeerTransport Server;
  // Set once the greeting block "client" came first.
  std::atomic<bool> Greeted{false};
  // Blocks dispatched (requests, posts and stray answers).
  std::atomic<int> Dispatched{0};

 private:
  void Run() {
    const plat::TSocket socket = plat::SocketAccept(FListener);
    if (socket == plat::INVALID_SOCKET) return;
    plat::SocketSetNoDelay(socket, true);  // as the real server: small blocks go out at once
    Server.Socket = socket;
    FSocket.store(socket);
    TCellHolder greeting(ReceiveFramedBlock(socket));
    if (!greeting || CellKind(greeting.get()) != kCellStr ||
        CellToString(greeting.get()) != "client")
      return;
    Greeted.store(true);
    for (;;) {
      TCellHolder block(ReceiveFramedBlock(socket));
      if (!block) break;
      try {
        Server.DispatchPacket(block.get());
      } catch (...) {
        // A post's handler error has nobody to go to; the peer goes on like a server.
      }
      ++Dispatched;
    }
  }

  plat::TSocket FListener = plat::INVALID_SOCKET;
  std::atomic<plat::TSocket> FSocket{plat::INVALID_SOCKET};
  std::uint16_t FPort = 0;
  std::thread FThread;
};

// A server application on one end of a loopback TCP connection whose other end is the peer: for
// tests that speak to the server's dispatch as a client would. False when a socket step fails.
inline bool AttachServerApp(plat::TSocket& listener, TSocketPeerTransport& peer,
                            std::unique_ptr<TServerApplication>& app) {
  listener = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
  if (listener == plat::INVALID_SOCKET) return false;
  peer.Socket = plat::SocketCreate();
  if (!plat::SocketConnect(peer.Socket, plat::LoopbackAddress(), plat::SocketLocalPort(listener)))
    return false;
  TSockAddress address;
  const plat::TSocket accepted = plat::SocketAccept(listener, &address.Address, &address.Port);
  if (accepted == plat::INVALID_SOCKET) return false;
  app = std::make_unique<TServerApplication>();
  app->Initialize();
  app->GetTransport()->Attach(accepted, address);
  return true;
}

// The application freed first, then both sockets.
inline void DetachServerApp(plat::TSocket& listener, TSocketPeerTransport& peer,
                            std::unique_ptr<TServerApplication>& app) {
  app.reset();
  if (peer.Socket != plat::INVALID_SOCKET) plat::SocketClose(peer.Socket);
  if (listener != plat::INVALID_SOCKET) plat::SocketClose(listener);
}

}  // namespace kr::test
