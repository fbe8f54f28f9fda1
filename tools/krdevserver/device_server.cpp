/*
 * Lets remote programs run commands on cash-desk devices over TCP. The configuration names the
 * devices, and each gets an adapter created by class name. One thread accepts connections and
 * gives each a thread of its own, which reads a block, has it answered and sends the reply until
 * the line ends, falls idle or the server stops. Answering unpacks the request, finds the device
 * by kind and runs the commands under that device's lock; a request that cannot be run returns
 * with a reason. Stopping ends the accept thread first, then the connections.
 */
#include "tools/krdevserver/device_server.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/text/string_tools.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/thread.h"
#include "runtime/server/cmd_server.h"
#include "runtime/transport/sock_transport.h"

namespace kr {

namespace {

// How often the accept loop looks at its stop flag and at ended connections.
constexpr std::uint32_t kAcceptPollMs = 200;
// The longest reason written into a log line.
constexpr std::size_t kMaxLoggedText = 300;

// Texts in a log line may come from a peer, so their length is bounded: the first 300 bytes, then
// three dots.
std::string Shortened(std::string_view text) {
  return text.size() <= kMaxLoggedText ? std::string(text)
                                       : std::string(text.substr(0, kMaxLoggedText)) + "...";
}

// A peer can make these lines as often as it likes: at most 20 a second reach the log.
TLogThrottle& PeerLines() {
  // One throttle serves all connections together, so opening more of them does not raise the
  // number of lines.
  static TLogThrottle throttle(20, 1000);
  return throttle;
}

std::string PeerText(std::uint32_t address, std::uint16_t port) {
  return plat::DottedAddressText(address) + ":" + std::to_string(port);
}

// A kind read from a file without its byte order mark may be UTF-8 all the same.
std::string KindText(std::string text) {
  std::u32string refused;
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  // Plain ASCII is the same in both encodings and needs no conversion.
  if (ascii) return text;
  const std::string converted = plat::Utf8ToAnsiRefusing(text, refused);
  // The conversion counts only if no character was refused and something came out; otherwise the
  // text is taken to be in the ANSI code page already.
  return refused.empty() && !converted.empty() ? converted : text;
}

}  // namespace

const TSysLog& DeviceServerLog() {
  // Created on first use, so it does not depend on the order in which static objects of other
  // files are initialised.
  static const TSysLog log("krDevServer");
  return log;
}

// --- configuration --------------------------------------------------------------------------------

TDeviceServerConfig LoadDeviceServerConfig(std::string_view fileName) {
  TDeviceServerConfig config;
  plat::TMemIniFile ini(plat::FileExists(fileName) ? std::string(fileName) : std::string());
  TDeviceServerOptions& options = config.Options;
  options.Address = ini.ReadString("server", "Address", options.Address);
  std::uint32_t address = 0;
  // Parsed here only to reject a bad address early; the text is what is kept, and Start parses it
  // again.
  if (!plat::ParseDottedAddress(options.Address, address)) {
    RaiseErrorFmt("[server] Address: ожидается адрес вида 127.0.0.1, а не \"%s\"",
                  {options.Address});
  }
  options.Port = ini.ReadInteger("server", "Port", options.Port);
  if (options.Port < 0 || options.Port > 65535) {
    RaiseErrorFmt("[server] Port: ожидается число от 0 (любой свободный) до 65535, а не %d",
                  {options.Port});
  }
  options.MaxConnections = ini.ReadInteger("server", "MaxConnections", options.MaxConnections);
  if (options.MaxConnections < 1 || options.MaxConnections > 256) {
    RaiseErrorFmt("[server] MaxConnections: ожидается число от 1 до 256, а не %d",
                  {options.MaxConnections});
  }
  const int idle = ini.ReadInteger("server", "IdleTimeout",
                                   static_cast<int>(options.IdleLimitMs / 1000));
  if (idle < 1 || idle > 3600) {
    RaiseErrorFmt("[server] IdleTimeout: ожидается число секунд от 1 до 3600, а не %d", {idle});
  }
  // The file counts seconds and the options milliseconds, so 60 becomes 60000. The range check
  // above keeps the product far from overflow.
  options.IdleLimitMs = static_cast<std::uint32_t>(idle) * 1000;

  plat::TStringList sections;
  sections.SetCommaText(ini.ReadString("server", "Devices", "frk"));
  for (int i = 0; i < sections.Count(); ++i) {
    const std::string section(TrimBlanks(sections.Strings(i)));
    // Empty items, such as those left by a doubled comma, are passed over.
    if (section.empty()) continue;
    TDeviceServerDevice device;
    device.Kind = KindText(ini.ReadString(section, "Kind", kDefaultDeviceKind));
    for (const TDeviceServerDevice& other : config.Devices) {
      // Compared without regard to case, as FindDevice does. That search returns the first match,
      // so a second device of the same kind could never be reached.
      if (plat::AnsiLowerCase(other.Kind) == plat::AnsiLowerCase(device.Kind)) {
        RaiseErrorFmt("[%s] Kind: тип устройства \"%s\" уже назначен", {section, device.Kind});
      }
    }
    const std::string adapterClass = ini.ReadString(section, "Adapter", "TkrShtrihMFrkAdapter");
    device.Adapter = TkrAdapters().FindClass(adapterClass)->CreateAs<TKRAdapterCustom>();
    // The adapter reads its own settings from the same section that named it.
    device.Adapter->Configure(ini, section);
    config.Devices.push_back(std::move(device));
  }
  return config;
}

// --- the server ------------------------------------------------------------------------------------

TDeviceAccessServer::TDeviceAccessServer(TDeviceServerOptions options,
                                         std::vector<TDeviceServerDevice> devices)
    : FOptions(std::move(options)) {
  for (TDeviceServerDevice& device : devices) {
    // Each device is allocated by itself: it holds a mutex, which cannot be moved, and the
    // pointers that FindDevice gives out must not change.
    auto own = std::make_unique<TDevice>();
    own->Kind = std::move(device.Kind);
    own->Adapter = std::move(device.Adapter);
    FDevices.push_back(std::move(own));
  }
}

// The threads use this object, so they must have ended before its members go.
TDeviceAccessServer::~TDeviceAccessServer() { Stop(); }

void TDeviceAccessServer::Start() {
  std::uint32_t address = 0;
  if (!plat::ParseDottedAddress(FOptions.Address, address)) {
    RaiseErrorFmt("Адрес \"%s\" не является адресом вида 127.0.0.1", {FOptions.Address});
  }
  FListener = plat::SocketListen(address, static_cast<std::uint16_t>(FOptions.Port), 16);
  if (FListener == plat::INVALID_SOCKET) {
    // Read straight after the failure, before another socket call can replace the code.
    const int code = plat::SocketLastError();
    RaiseErrorFmt("Не удалось принимать соединения на %s:%d: %s (%d)",
                  {FOptions.Address, FOptions.Port, WinsockErrorText(code), code});
  }
  // With port 0 in the options the system picks a free one; this is the real number.
  FPort = plat::SocketLocalPort(FListener);
  // Cleared before the thread starts, or a server started again after Stop would leave its accept
  // loop at once.
  FStopping = false;
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters: once the accept thread has ended, no connection can be added and nobody uses
// the listener, so it can be closed and the list walked to its end. A second call finds nothing
// left to do.
void TDeviceAccessServer::Stop() {
  FStopping = true;
  if (FAcceptThread.joinable()) FAcceptThread.join();
  if (FListener != plat::INVALID_SOCKET) {
    plat::SocketClose(FListener);
    FListener = plat::INVALID_SOCKET;
  }
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto& connection : FConnections) {
      // Serve disconnects under the same lock, so a line is not shut down in the middle of being
      // disconnected.
      std::lock_guard<std::mutex> line(connection->Lock);
      if (connection->Client) connection->Client->ShutdownLine();
    }
  }
  ReapEnded(true);
}

int TDeviceAccessServer::ConnectionCount() {
  std::lock_guard<std::mutex> guard(FLock);
  int count = 0;
  // An ended connection may stay listed until the next reaping; it no longer counts towards the
  // limit.
  for (auto& connection : FConnections) count += connection->Ended ? 0 : 1;
  return count;
}

// Takes ended connections, or all of them, off the list and joins their threads. Joining happens
// after the lock is released, since a thread may take long to finish and others need the list
// meanwhile.
void TDeviceAccessServer::ReapEnded(bool all) {
  std::list<std::unique_ptr<TConnection>> ended;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FConnections.begin(); it != FConnections.end();) {
      if (all || (*it)->Ended) {
        ended.push_back(std::move(*it));
        it = FConnections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : ended) {
    if (connection->Thread.joinable()) connection->Thread.join();
  }
}

void TDeviceAccessServer::AcceptLoop() {
  plat::TThread::NameThreadForDebugging("trdDevListener");
  while (!FStopping) {
    const int ready = plat::SocketWaitReadable(FListener, kAcceptPollMs);
    // Done on every turn, so finished threads are collected even when nobody connects.
    ReapEnded(false);
    if (FStopping) return;
    if (ready <= 0) {
      // A failed wait returns at once, so the pause keeps the loop from spinning; a plain timeout
      // has already waited.
      if (ready < 0) plat::Sleep(kAcceptPollMs);
      continue;
    }
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    const plat::TSocket socket = plat::SocketAccept(FListener, &address, &port);
    if (socket == plat::INVALID_SOCKET) continue;
    const std::string peer = PeerText(address, port);
    // Only this thread adds connections, so the number cannot grow between the check and the
    // addition.
    if (ConnectionCount() >= FOptions.MaxConnections) {
      plat::SocketClose(socket);
      PeerLines().Write(DeviceServerLog(),
                        plat::Format("Превышено число соединений (%d): соединение %s закрыто",
                                     {FOptions.MaxConnections, peer}));
      continue;
    }
    auto connection = std::make_unique<TConnection>();
    connection->Client = std::make_unique<TTransportClient>();
    try {
      connection->Client->Attach(socket, TSockAddress{address, port});
    } catch (const std::exception& error) {
      plat::SocketClose(socket);
      PeerLines().Write(DeviceServerLog(), peer + ": " + Shortened(error.what()));
      continue;
    }
    // Taken before the pointer is moved into the list. It stays valid for the thread because the
    // object is destroyed only after ReapEnded has joined that thread.
    TConnection* made = connection.get();
    {
      std::lock_guard<std::mutex> guard(FLock);
      // Listed before its thread starts, so Stop finds each connection that may be reading.
      FConnections.push_back(std::move(connection));
    }
    try {
      made->Thread = std::thread([this, made, peer] {
        Serve(*made, peer);
        // Set last, when Serve is done with the connection, as it allows the object to be reaped.
        made->Ended = true;
      });
    } catch (const std::exception& error) {
      // No thread to be had: the connection is closed, the server goes on.
      {
        std::lock_guard<std::mutex> line(made->Lock);
        made->Client->Disconnect();
      }
      // No thread exists to set the flag, so it is set here; the next reaping then drops the entry
      // without a join.
      made->Ended = true;
      PeerLines().Write(DeviceServerLog(), peer + ": " + Shortened(error.what()));
    }
  }
}

// Handles one connection until it ends. Requests are taken strictly in turn: the next block is
// read only after the reply to the last one has been sent.
void TDeviceAccessServer::Serve(TConnection& connection, const std::string& peer) {
  plat::TThread::NameThreadForDebugging("trdDevConnection");
  TTransportClient& client = *connection.Client;
  try {
    client.SetKeepAliveEnabled(false);
    client.SetReadLimitMs(FOptions.BlockLimitMs);
    client.SetSendStallLimitMs(FOptions.BlockLimitMs);
    client.SetMaxBlockSize(FOptions.MaxBlockSize);
    while (!FStopping) {
      TReadStop stop = TReadStop::None;
      const TCellHolder block(client.ReadBlockOrStop(FOptions.IdleLimitMs, false, stop));
      // Only running into the idle limit is logged; other ends of reading close the connection
      // without a line.
      if (!block) {
        if (stop == TReadStop::TimedOut) {
          PeerLines().Write(DeviceServerLog(),
                            plat::Format("%s: нет запросов %d мс, соединение закрыто",
                                         {peer, static_cast<std::int32_t>(FOptions.IdleLimitMs)}));
        }
        break;
      }
      PCellTree reply = nullptr;
      try {
        // Answer turns most faults into a refusal. What it still raises, such as a damaged command
        // record, gets no reply and ends the connection.
        reply = Answer(block.get());
      } catch (const std::exception& error) {
        PeerLines().Write(DeviceServerLog(), peer + ": нечитаемый запрос, соединение закрыто: " +
                                                 Shortened(error.what()));
        break;
      }
      const TCellHolder answer(reply);
      client.SendBlock(answer.get());
    }
  } catch (const std::exception& error) {
    // A line that failed while a block came or went: only this connection ends.
    PeerLines().Write(DeviceServerLog(), peer + ": " + Shortened(error.what()));
  }
  // Stop may be shutting down this same line from another thread, so the two take turns.
  std::lock_guard<std::mutex> line(connection.Lock);
  try {
    client.Disconnect();
  } catch (...) {
  }
}

// Ignores case and gives null when no device has the kind.
TDeviceAccessServer::TDevice* TDeviceAccessServer::FindDevice(std::string_view kind) {
  const std::string wanted = plat::AnsiLowerCase(kind);
  for (auto& device : FDevices) {
    if (plat::AnsiLowerCase(device->Kind) == wanted) return device.get();
  }
  return nullptr;
}

// Builds a reply in the shape of a normal one, with the reason both as the reply's text and as the
// result of each command. Without commands the list is empty.
PCellTree TDeviceAccessServer::Refusal(std::string_view kind, PConstCellTree commands,
                                       const std::string& reason) {
  PeerLines().Write(DeviceServerLog(), "Запрос отклонён: " + Shortened(reason));
  // Every command the request names, as far as its list can be walked, comes back unexecuted.
  TObjMaker list(TObjMaker::CreateNew);
  try {
    if (commands && CellKind(commands) == kCellTree) {
      TObjMaker request(TObjMaker::CreateOn, const_cast<PCellTree>(commands), false);
      // The list holds pairs, a name at 2i - 1 and its record at 2i, so the third command lies at
      // 5 and 6. An unpaired last cell is ignored, and the adapter's command limit bounds the
      // work.
      const int pairs = std::min(request.ChildCount(0) / 2, kMaxAdapterCommands);
      for (int i = 1; i <= pairs; ++i) {
        const PCell name = request.CellAt(2 * i - 1);
        list.WriteString(2 * i - 1,
                         name && CellKind(name) == kCellStr ? CellToString(name) : std::string());
        TKRAdapterCommand refused;
        refused.SetResultCode(-1);
        refused.SetResultText(reason);
        list.SetCellAt(2 * i, refused.WriteToRecord());
      }
    }
  } catch (const std::exception&) {
    // The list was walked as far as it could be; the rest stays out.
  }
  const TCellHolder record(list.DetachTree(true));
  const TCmd reply(kCmdToDevice, reason,
                   TCmdBodyTodevice::PackToDeviceBody(kind, record.get()));
  return reply.AsRecord();
}

// Returns the reply to one block. A block that is no command record raises, while a readable
// command that cannot be run comes back through Refusal.
PCellTree TDeviceAccessServer::Answer(PConstCell block) {
  if (!block || CellKind(block) != kCellTree) RaiseError("Запрос не является записью команды");
  const TCmd request(block);  // a damaged record raises here: the connection closes
  ++FRequests;
  if (request.Code != kCmdToDevice) {
    return Refusal("", nullptr, "Неизвестный код команды: " + std::to_string(request.Code));
  }
  std::unique_ptr<TCmdBodyTodevice> body;
  try {
    if (!request.Body || CellKind(request.Body) != kCellTree) {
      RaiseError("тело запроса не является записью");
    }
    body = std::make_unique<TCmdBodyTodevice>(request.Body);
  } catch (const std::exception& error) {
    // The body could not be read, so neither the device name nor the commands are known for the
    // reply.
    return Refusal("", nullptr, std::string("Повреждённый запрос: ") + error.what());
  }
  TDevice* device = FindDevice(body->DeviceName);
  if (!device) {
    return Refusal(body->DeviceName, body->Commands,
                   "Неизвестный тип устройства: \"" + body->DeviceName + "\"");
  }
  TKRAdapterCommands commands;
  try {
    // The whole list is read before the first command runs, so a damaged list executes nothing.
    commands.ReadFromRecord(body->Commands);
  } catch (const std::exception& error) {
    return Refusal(body->DeviceName, body->Commands, error.what());
  }
  {
    // Held for the whole list, so commands of two connections do not mix on one device; requests
    // to different devices run side by side.
    std::lock_guard<std::mutex> guard(device->Lock);
    for (int i = 1; i <= commands.GetCount(); ++i) {
      TKRAdapterCommand& command = *commands.GetCommandAt(i);
      try {
        device->Adapter->Execute(command);
      } catch (const std::exception& error) {
        // A failure belongs to its command alone: it gets -1 and the text, and the loop goes on
        // with the next.
        command.SetResultCode(-1);
        command.SetResultText(error.what());
        PeerLines().Write(DeviceServerLog(),
                          command.ClassType().ClassName() + ": " + Shortened(error.what()));
      }
    }
  }
  const TCellHolder record(commands.WriteToRecord());
  // The empty text marks a request that was carried out; results of single commands, failed ones
  // too, are in the list.
  const TCmd reply(kCmdToDevice, std::string(),
                   TCmdBodyTodevice::PackToDeviceBody(body->DeviceName, record.get()));
  return reply.AsRecord();
}

}  // namespace kr
