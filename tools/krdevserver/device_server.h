// The device access server: the program the script unit SHTRIHMFRK sends register commands to.
//
// It listens on one address and port (127.0.0.1 by default) and gives each connection a thread of
// its own, at most MaxConnections at once (one more is closed at once). On a connection a peer
// sends request blocks (framed as every transport block, runtime/transport/sock_transport.h), one
// TCmd record each (runtime/server/cmd_server.h): code 3, the body naming the device kind and
// carrying the command list record (devices/adapters/adapter_command.h). The server runs the
// commands in order on the adapter its configuration maps the device kind to, one request at a
// time per register, and answers the same record, code 3, the commands' results filled in. A
// command whose adapter raises gets result code -1 and the error's text; the ones after it still
// run.
//
// Refusals: an unknown device kind or command class, more than kMaxAdapterCommands commands, a
// code other than 3 or a damaged body is logged and answered (code 3) with every command of the
// request at result code -1 and the reason as its result text, the reason also as the record's
// text. A block that is no TCmd record at all (not a tree, damaged), a block larger than
// MaxBlockSize or one that does not arrive whole within BlockLimitMs closes that connection. A
// connection silent for IdleLimitMs between requests is closed.
//
// Configuration (an ini file, 1251 or UTF-8 with its byte order mark):
//   [server]  Address (127.0.0.1), Port (kDefaultDeviceServerPort; 0 any free one, which the
//             program prints), MaxConnections (16),
//             IdleTimeout (seconds, 60), Devices (the registers' sections, comma separated;
//             "frk" when absent)
//   [<register>]  Kind (the device kind; "штрих-м фрк"), Adapter (the adapter class;
//             "TkrShtrihMFrkAdapter"), and what the adapter's Configure reads from its section
//             (the Shtrih-M adapter: port 1, rate 6, timeout 100).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/adapters/adapter_command.h"
#include "foundation/cells/cell_tree.h"
#include "platform/socket.h"

namespace kr {

class TSysLog;
class TTransportClient;

inline constexpr int kDefaultDeviceServerPort = 11020;
inline constexpr const char* kDefaultDeviceKind = "штрих-м фрк";

// The server's log channel, "krDevServer".
const TSysLog& DeviceServerLog();

struct TDeviceServerOptions {
  std::string Address = "127.0.0.1";
  int Port = kDefaultDeviceServerPort;  // 0: any free port (tests)
  int MaxConnections = 16;
  std::uint32_t IdleLimitMs = 60000;
  std::uint32_t BlockLimitMs = 20000;
  std::uint32_t MaxBlockSize = 4u << 20;
};

// One register: its device kind and the adapter that drives it.
struct TDeviceServerDevice {
  std::string Kind;
  std::unique_ptr<TKRAdapterCustom> Adapter;
};

struct TDeviceServerConfig {
  TDeviceServerOptions Options;
  std::vector<TDeviceServerDevice> Devices;
};

// Reads the configuration file (none at the path: the defaults) and makes and configures each
// register's adapter from the adapter registry. An unknown adapter class, a kind named twice or a
// value out of range raises naming it.
TDeviceServerConfig LoadDeviceServerConfig(std::string_view fileName);

class TDeviceAccessServer {
 public:
  TDeviceAccessServer(TDeviceServerOptions options, std::vector<TDeviceServerDevice> devices);
  ~TDeviceAccessServer();
  TDeviceAccessServer(const TDeviceAccessServer&) = delete;
  TDeviceAccessServer& operator=(const TDeviceAccessServer&) = delete;

  // Binds and starts accepting; raises when the address cannot be listened on.
  void Start();
  // Closes the listener and every connection and waits for their threads.
  void Stop();
  // The port listened on (after Start).
  int Port() const { return FPort; }

  // The answer to one request block (a new packed record, the caller's). A block that is no
  // readable TCmd record raises: the connection is then closed.
  PCellTree Answer(PConstCell block);

  // Requests answered so far (refusals included).
  std::uint64_t RequestCount() const { return FRequests.load(); }
  int ConnectionCount();

 private:
  struct TDevice {
    std::string Kind;
    std::unique_ptr<TKRAdapterCustom> Adapter;
    std::mutex Lock;  // one request at a time on the register
  };
  struct TConnection {
    std::unique_ptr<TTransportClient> Client;
    std::mutex Lock;  // the line's shutdown against its close
    std::thread Thread;
    std::atomic<bool> Ended{false};
  };

  TDevice* FindDevice(std::string_view kind);
  PCellTree Refusal(std::string_view kind, PConstCellTree commands, const std::string& reason);
  void AcceptLoop();
  void Serve(TConnection& connection, const std::string& peer);
  void ReapEnded(bool all);

  TDeviceServerOptions FOptions;
  std::vector<std::unique_ptr<TDevice>> FDevices;
  plat::TSocket FListener = plat::INVALID_SOCKET;
  int FPort = 0;
  std::atomic<bool> FStopping{false};
  std::thread FAcceptThread;
  std::mutex FLock;  // the connection list
  std::list<std::unique_ptr<TConnection>> FConnections;
  std::atomic<std::uint64_t> FRequests{0};
};

}  // namespace kr
