// The server program's start: how soon "korvalenta-server" listens after it is started on a fresh
// data folder, and how much memory it holds idle, beside the physical limit: a trivial process
// (this program in its peer mode) that only opens a listening socket.
//
// Each window makes a fresh folder from the default configuration (app/default/config.ini, its
// port changed to a free one on the loopback address), gives it its data with "korvalenta
// --data-start --server" (not measured), then starts the server there and connects every
// millisecond until the connection is taken: the time from the start to that connection is the
// time to listening. A second later the resident memory (VmRSS) is read from /proc, and SIGTERM
// ends the program. The peer is measured the same way in the same window. Printed: both
// figures for both, and the aims: listening within 0.3 s of the start, at most 40 MB idle.
//
// The programs are looked for beside this one; KR_BENCH_DIR names the folder under which the
// benchmark makes (and removes) its own folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: server_start_bench [--windows N] [--config FILE]\n"
    "The server program's time to listening and idle memory on a fresh data folder, beside a\n"
    "process that only listens.\n"
    "  --windows  starts of each (default 3)\n"
    "  --config   the folder configuration to start from (default: app/default/config.ini\n"
    "             of the source tree two folders above this program)\n"
    "KR_BENCH_DIR names the folder for its files (default: here).\n";

constexpr const char* kPeerMode = "--listening-peer";

using Clock = std::chrono::steady_clock;

// A port nobody listens on now.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Connects(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The peer: listens on the port until a signal ends it.
int RunPeer(const char* portText) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(portText)));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0)
    return 1;
  for (;;) ::pause();
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& folder, const std::string& output) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  return pid;
}

// The exit status once the process ends, or -1 after `seconds`.
int WaitEnd(pid_t pid, double seconds) {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (Clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

double ResidentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  throw std::runtime_error("no VmRSS for the process");
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TStart {
  double SecondsToListen = 0;
  double IdleMegabytes = 0;
};

// Starts the program, waits until the port takes a connection, reads its memory a second later
// and ends it with SIGTERM.
TStart MeasureStart(const std::string& program, const std::vector<std::string>& args,
                    const std::string& folder, std::uint16_t port, const std::string& output) {
  TStart start;
  const Clock::time_point began = Clock::now();
  const pid_t pid = Spawn(program, args, folder, output);
  for (;;) {
    if (Connects(port)) break;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      throw std::runtime_error(program + " ended before it listened:\n" + ReadFile(output));
    if (Clock::now() - began > std::chrono::seconds(60)) {
      ::kill(pid, SIGKILL);
      WaitEnd(pid, 10);
      throw std::runtime_error(program + " did not listen within 60 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  start.SecondsToListen = std::chrono::duration<double>(Clock::now() - began).count();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  start.IdleMegabytes = ResidentMegabytes(pid);
  ::kill(pid, SIGTERM);
  if (WaitEnd(pid, 60) == -1) {
    ::kill(pid, SIGKILL);
    WaitEnd(pid, 10);
    throw std::runtime_error(program + " did not stop within 60 s of SIGTERM");
  }
  return start;
}

// A fresh data folder from the configuration, listening on the loopback address at `port`, with
// its data made by the designer's data start.
void MakeFolder(const fs::path& folder, const std::string& config, std::uint16_t port,
                const std::string& client) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string text = ReadFile(config);
  const std::size_t common = text.find("[common]\n");
  if (common == std::string::npos) throw std::runtime_error(config + " has no [common] section");
  text.insert(common + 9,
              "NetworkPort=" + std::to_string(port) + "\nListenAddress=127.0.0.1\n");
  std::ofstream(folder / "config.ini", std::ios::binary) << text;
  const std::string output = (folder / "data-start.out").string();
  const pid_t pid = Spawn(client, {"--data-start", "--server"}, folder.string(), output);
  const int status = WaitEnd(pid, 300);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the data start failed:\n" + ReadFile(output));
}

void PrintRow(const char* what, const std::vector<double>& values, int precision) {
  std::printf("  %-30s %s\n", what,
              kr::bench::FormatFigures(kr::bench::Summarize(values), precision).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kPeerMode) == 0) return RunPeer(argv[2]);
  kr::bench::AnswerHelp(argc, argv, kUsage);
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path bin = self.parent_path();
  int windows = 3;
  std::string config = (bin / "../../app/default/config.ini").lexically_normal().string();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--windows" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      windows = std::atoi(argv[++i]);
    } else if (arg == "--config" && i + 1 < argc) {
      config = argv[++i];
    } else {
      std::fprintf(stderr, "server_start_bench: unknown or incomplete argument %s\n\n%s", argv[i],
                   kUsage);
      return 2;
    }
  }
  const std::string server = (bin / "korvalenta-server").string();
  const std::string client = (bin / "korvalenta").string();
  const char* base = std::getenv("KR_BENCH_DIR");
  const fs::path root =
      fs::absolute(fs::path(base && *base ? base : ".") / "server_start_bench.tmp");
  std::printf("server_start_bench: %d starts of %s on a fresh data folder, beside a process "
              "that only listens; folder %s\n",
              windows, server.c_str(), root.c_str());
  std::printf("(the machine may be shared: compare the two within one run)\n");
  int result = 0;
  try {
    if (!fs::exists(config)) throw std::runtime_error("no configuration " + config);
    for (const std::string& program : {server, client}) {
      if (::access(program.c_str(), X_OK) != 0)
        throw std::runtime_error(program + " is missing: build it first");
    }
    std::vector<double> serverSeconds, serverMegabytes, peerSeconds, peerMegabytes;
    for (int w = 0; w < windows; ++w) {
      const fs::path folder = root / ("server" + std::to_string(w));
      const std::uint16_t port = FreePort();
      MakeFolder(folder, config, port, client);
      const TStart ours =
          MeasureStart(server, {}, folder.string(), port, (folder / "server.out").string());
      serverSeconds.push_back(ours.SecondsToListen);
      serverMegabytes.push_back(ours.IdleMegabytes);
      const std::uint16_t peerPort = FreePort();
      const TStart peer = MeasureStart(self.string(), {kPeerMode, std::to_string(peerPort)},
                                       folder.string(), peerPort, (folder / "peer.out").string());
      peerSeconds.push_back(peer.SecondsToListen);
      peerMegabytes.push_back(peer.IdleMegabytes);
      fs::remove_all(folder);
    }
    std::printf("korvalenta-server\n");
    PrintRow("s to listening", serverSeconds, 3);
    PrintRow("MB resident idle", serverMegabytes, 1);
    std::printf("a process that only listens\n");
    PrintRow("s to listening", peerSeconds, 3);
    PrintRow("MB resident idle", peerMegabytes, 1);
    const double seconds = kr::bench::Summarize(serverSeconds).Median;
    const double megabytes = kr::bench::Summarize(serverMegabytes).Median;
    kr::bench::PrintAim(seconds <= 0.3, "listening within 0.300 s of the start", "%.3f s, %.1fx the peer's",
                        seconds, seconds / kr::bench::Summarize(peerSeconds).Median);
    kr::bench::PrintAim(megabytes <= 40.0, "at most 40.0 MB resident idle", "%.1f MB, %.1fx the peer's",
                        megabytes, megabytes / kr::bench::Summarize(peerMegabytes).Median);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "server_start_bench: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return result;
}
