// The client core transport over loopback TCP to the server's transport, beside a raw socket
// ping-pong of the same sizes in the same run:
//   - round trips: a call carrying one integer, answered with one integer; the raw peer sends a
//     framed 4-byte integer and gets one back;
//   - bulk: a call carrying one cell of 64 KB or 1 MB, answered with the cell; the raw peer sends
//     a framed block of the same size and gets it back.
// Each figure is the median (and spread) of several windows, ours and raw taken in turns, with the
// process's context switches per step (voluntary and involuntary, every thread: the client's and
// the serving thread's).
// Aims: round trips within 1.3x raw, bulk within 1.5x raw.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/transport/client_transport.h"
#include "runtime/server/server_application.h"
#include "runtime/transport/sock_transport.h"

namespace kr {
namespace {

constexpr const char* kUsage =
    "usage: transport_bench\n"
    "Round trips per second (one integer each way) and bulk throughput (calls carrying 64 KB\n"
    "and 1 MB cells, echoed back) of the client core transport over loopback TCP to the\n"
    "server's transport, beside a raw socket ping-pong of the same sizes, with the context\n"
    "switches per step. Aims: round trips within 1.3x raw, bulk within 1.5x raw.\n"
    "KR_BENCH_WINDOWS=n  windows per figure (default 7); KR_BENCH_WINDOW_MS=n  window length\n"
    "(default 300 ms).\n";

constexpr int kCmdInteger = 1;
constexpr int kCmdEcho = 2;

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  const int value = std::atoi(text);
  return value > 0 ? value : fallback;
}

// A listener on a free loopback port whose one connection is served on a thread of its own.
class TLoopbackServer {
 public:
  explicit TLoopbackServer(std::function<void(plat::TSocket, std::uint32_t, std::uint16_t)> serve)
      : FServe(std::move(serve)) {
    FListener = plat::SocketListen(plat::LoopbackAddress(), 0, 1);
    if (FListener == plat::INVALID_SOCKET) {
      std::fprintf(stderr, "transport_bench: cannot listen on loopback\n");
      std::exit(1);
    }
    FThread = std::thread([this] {
      std::uint32_t address = 0;
      std::uint16_t port = 0;
      const plat::TSocket socket = plat::SocketAccept(FListener, &address, &port);
      if (socket != plat::INVALID_SOCKET) FServe(socket, address, port);
    });
  }
  ~TLoopbackServer() {
    plat::SocketShutdown(FListener);
    plat::SocketClose(FListener);
    if (FThread.joinable()) FThread.join();
  }
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  std::string Address() const {
    return "127.0.0.1:" + std::to_string(plat::SocketLocalPort(FListener));
  }
  std::uint16_t Port() const { return plat::SocketLocalPort(FListener); }

 private:
  std::function<void(plat::TSocket, std::uint32_t, std::uint16_t)> FServe;
  plat::TSocket FListener = plat::INVALID_SOCKET;
  std::thread FThread;
};

// --- Ours: the server's transport answering the client core transport --------------------------

void ServeTransport(plat::TSocket socket, std::uint32_t address, std::uint16_t port) {
  TServCoreTransport server;
  TSockAddress peer;
  peer.Address = address;
  peer.Port = port;
  server.Attach(socket, peer);
  server.RegisterHandler("Bench", [](void*, int command, TObjMaker& request, TObjMaker* answer) {
    if (!answer) return;
    if (command == kCmdInteger) {
      answer->WriteInteger(1, request.ReadInteger(1) + 1);
    } else if (command == kCmdEcho) {
      PConstCell cell = request.ReadCell(1);
      if (cell) answer->WriteCell(1, CopyCell(cell));
    }
  });
  // The greeting, then every block dispatched until the client closes.
  TCellHolder greeting(server.ReceivePacket());
  if (!greeting) return;
  for (;;) {
    TCellHolder block(server.ReceivePacket());
    if (!block) break;
    server.DispatchPacket(block.get());
  }
}

// --- Raw: framed blocks echoed over plain blocking sockets -------------------------------------

// Reads one framed block into `buffer` (grown as needed); its whole size, or 0 at the end.
std::size_t ReceiveFramed(plat::TSocket socket, std::vector<std::uint8_t>& buffer) {
  std::uint8_t header[4];
  if (!plat::SocketRecvAll(socket, header, 4)) return 0;
  const std::size_t size = LoadLE32(header) & 0xFFFFFF;
  if (size < 4) return 0;
  if (buffer.size() < size) buffer.resize(size);
  std::memcpy(buffer.data(), header, 4);
  if (!plat::SocketRecvAll(socket, buffer.data() + 4, size - 4)) return 0;
  return size;
}

void ServeRaw(plat::TSocket socket, std::uint32_t, std::uint16_t) {
  plat::SocketSetNoDelay(socket, true);
  std::vector<std::uint8_t> buffer;
  for (;;) {
    const std::size_t size = ReceiveFramed(socket, buffer);
    if (size == 0 || !plat::SocketSendAll(socket, buffer.data(), size)) break;
  }
  plat::SocketClose(socket);
}

class TRawClient {
 public:
  explicit TRawClient(std::uint16_t port) {
    FSocket = plat::SocketCreate();
    if (FSocket == plat::INVALID_SOCKET ||
        !plat::SocketConnect(FSocket, plat::LoopbackAddress(), port)) {
      std::fprintf(stderr, "transport_bench: raw connect failed\n");
      std::exit(1);
    }
    plat::SocketSetNoDelay(FSocket, true);
  }
  ~TRawClient() {
    plat::SocketShutdown(FSocket);
    plat::SocketClose(FSocket);
  }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  // Sends the framed block and reads the echo back.
  void RoundTrip(const std::vector<std::uint8_t>& block) {
    if (!plat::SocketSendAll(FSocket, block.data(), block.size()) ||
        ReceiveFramed(FSocket, FBuffer) != block.size()) {
      std::fprintf(stderr, "transport_bench: raw round trip failed\n");
      std::exit(1);
    }
  }

 private:
  plat::TSocket FSocket = plat::INVALID_SOCKET;
  std::vector<std::uint8_t> FBuffer;
};

// A framed block of `payload` bytes as our blocks are framed (the header word carries the size).
std::vector<std::uint8_t> RawBlock(std::size_t payload) {
  std::vector<std::uint8_t> block(payload + 4, 0x5A);
  StoreLE32(block.data(), static_cast<std::uint32_t>(block.size()) | (kCellStr << 24));
  return block;
}

// --- Windows ------------------------------------------------------------------------------------

using TClock = std::chrono::steady_clock;

// The context switches of the whole process so far.
std::int64_t ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_nvcsw) + usage.ru_nivcsw;
}

struct TWindow {
  double Rate = 0;      // steps per second
  double Switches = 0;  // context switches per step
};

// Runs `step` repeatedly for one window.
TWindow RunWindow(int windowMs, const std::function<void()>& step) {
  const std::int64_t switches = ContextSwitches();
  const TClock::time_point start = TClock::now();
  const TClock::time_point end = start + std::chrono::milliseconds(windowMs);
  std::int64_t steps = 0;
  TClock::time_point now;
  do {
    step();
    ++steps;
    now = TClock::now();
  } while (now < end);
  return {static_cast<double>(steps) / std::chrono::duration<double>(now - start).count(),
          static_cast<double>(ContextSwitches() - switches) / static_cast<double>(steps)};
}

struct TPairFigures {
  bench::TWindowFigures Ours;
  bench::TWindowFigures Raw;
  bench::TWindowFigures Ratio;  // our time per step / raw time per step, window by window
  bench::TWindowFigures OurSwitches;
  bench::TWindowFigures RawSwitches;
};

TPairFigures Measure(int windows, int windowMs, const std::function<void()>& ours,
                     const std::function<void()>& raw) {
  // A short warm-up of each, so that the first window pays no first-touch costs.
  RunWindow(windowMs / 4 + 1, ours);
  RunWindow(windowMs / 4 + 1, raw);
  std::vector<double> ourRates, rawRates, ratios, ourSwitches, rawSwitches;
  for (int i = 0; i < windows; ++i) {
    const TWindow o = RunWindow(windowMs, ours);
    const TWindow r = RunWindow(windowMs, raw);
    ourRates.push_back(o.Rate);
    rawRates.push_back(r.Rate);
    ratios.push_back(r.Rate / o.Rate);
    ourSwitches.push_back(o.Switches);
    rawSwitches.push_back(r.Switches);
  }
  return {bench::Summarize(ourRates), bench::Summarize(rawRates), bench::Summarize(ratios),
          bench::Summarize(ourSwitches), bench::Summarize(rawSwitches)};
}

int Run() {
  const int windows = EnvInt("KR_BENCH_WINDOWS", 7);
  const int windowMs = EnvInt("KR_BENCH_WINDOW_MS", 300);

  // As the programs start: freed blocks stay for reuse.
  plat::KeepFreedHeapBlocks();
  // The client core transport posts what comes between calls to the application's queue.
  plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{100, 100}));

  TLoopbackServer oursServer(ServeTransport);
  TLoopbackServer rawServer(ServeRaw);
  {
    TClientCoreTransport client;
    client.Connect(oursServer.Address());
    TRawClient raw(rawServer.Port());

    std::printf("transport_bench: %d windows of %d ms each, ours and raw in turns\n", windows,
                windowMs);

    // Round trips.
    std::int32_t counter = 0;
    const std::vector<std::uint8_t> rawInteger = RawBlock(4);
    const TPairFigures trips = Measure(
        windows, windowMs,
        [&] {
          const std::int32_t answer = client.Call("Bench", kCmdInteger, {counter}).ReadInteger(1);
          if (answer != counter + 1) {
            std::fprintf(stderr, "transport_bench: wrong answer %d\n", answer);
            std::exit(1);
          }
          ++counter;
        },
        [&] { raw.RoundTrip(rawInteger); });
    std::printf("round trips/s: ours %s, raw %s\n", bench::FormatFigures(trips.Ours, 0).c_str(),
                bench::FormatFigures(trips.Raw, 0).c_str());
    std::printf("  time of ours / raw %s\n", bench::FormatFigures(trips.Ratio).c_str());
    std::printf("  context switches per round trip: ours %s, raw %s\n",
                bench::FormatFigures(trips.OurSwitches).c_str(),
                bench::FormatFigures(trips.RawSwitches).c_str());
    std::vector<std::pair<std::string, double>> bulkRatios;

    // Bulk.
    for (const std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20}) {
      const std::vector<std::uint8_t> payload(size, 0xA5);
      const std::vector<std::uint8_t> rawBlock = RawBlock(size);
      const TPairFigures bulk = Measure(
          windows, windowMs,
          [&] {
            TObjMaker& answer =
                client.Call("Bench", kCmdEcho, {BytesToCell(payload.data(), payload.size())});
            PConstCell echoed = answer.ReadCell(1);
            if (!echoed || CellDataSize(echoed) != size) {
              std::fprintf(stderr, "transport_bench: wrong echo\n");
              std::exit(1);
            }
          },
          [&] { raw.RoundTrip(rawBlock); });
      // Both ways: the cell goes out and comes back.
      const double megabytes = 2.0 * static_cast<double>(size) / (1 << 20);
      auto throughput = [megabytes](bench::TWindowFigures figures) {
        figures.Median *= megabytes;
        figures.Low *= megabytes;
        figures.High *= megabytes;
        return figures;
      };
      const std::string label = size < (1u << 20) ? "64 KB" : "1 MB";
      std::printf("bulk %s, MB/s both ways: ours %s, raw %s\n", label.c_str(),
                  bench::FormatFigures(throughput(bulk.Ours), 0).c_str(),
                  bench::FormatFigures(throughput(bulk.Raw), 0).c_str());
      std::printf("  time of ours / raw %s\n", bench::FormatFigures(bulk.Ratio).c_str());
      std::printf("  context switches per call: ours %s, raw %s\n",
                  bench::FormatFigures(bulk.OurSwitches).c_str(),
                  bench::FormatFigures(bulk.RawSwitches).c_str());
      bulkRatios.emplace_back(label, bulk.Ratio.Median);
    }
    client.Close();
    bench::PrintAim(trips.Ratio.Median <= 1.3, "round trips within 1.30x raw", "%.2fx",
                    trips.Ratio.Median);
    for (const auto& [label, ratio] : bulkRatios) {
      bench::PrintAim(ratio <= 1.5, ("bulk " + label + " calls within 1.50x raw").c_str(), "%.2fx",
                      ratio);
    }
  }
  plat::Application().Finalize();
  return 0;
}

}  // namespace
}  // namespace kr

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kr::kUsage);
  return kr::Run();
}
