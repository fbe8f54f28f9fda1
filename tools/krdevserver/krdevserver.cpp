// The program "krdevserver": the device access server that the script unit SHTRIHMFRK sends
// fiscal register commands to (see device_server.h), here over the register emulator
// libfrdrv.so of the program's folder.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "devices/adapters/frk_commands.h"
#include "foundation/foundation_module.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/format.h"
#include "runtime/app_start.h"
#include "tools/krdevserver/device_server.h"

namespace {

// The text is held in the engine's 1251 code page, so main passes it through AnsiToUtf8 before
// printing. Its defaults repeat by hand those of TDeviceServerOptions (60 seconds here is
// IdleLimitMs 60000 there), so change both together.
constexpr const char* kUsage =
    "usage: krdevserver [<settings file>]\n"
    "       krdevserver --help\n"
    "\n"
    "The device access server of the Korvalenta engine: runs the fiscal register\n"
    "commands that scripts send with SHTRIHMFRK, one request at a time per register.\n"
    "It runs in the current folder (the log krdevserver.log and the engine registry\n"
    "kr.krr are there) and reads its settings from the file given, else from\n"
    "krdevserver.ini there when it exists:\n"
    "  [server] Address (127.0.0.1), Port (11020), MaxConnections (16),\n"
    "           IdleTimeout (seconds a connection may stay silent, 60),\n"
    "           Devices (the registers' sections, comma separated; frk)\n"
    "  [frk]    Kind (the device kind; штрих-м фрк), Adapter (TkrShtrihMFrkAdapter),\n"
    "           port (1), rate (6), timeout (100)\n"
    "The register is the emulator libfrdrv.so beside the program; it keeps its\n"
    "registers and tapes in the folder FRDRV_STATE names (else frdrv here).\n"
    "It says on the standard output where it listens and when it stops.\n"
    "SIGINT (Ctrl+C) or SIGTERM stops it.\n"
    "\n"
    "exit codes: 0 stopped, 1 the start failed (its message on the error output),\n"
    "2 a bad command line\n";

// Built on the first call and kept until the process ends, so the reference and the pointer main
// takes from it stay valid. Its Register hook brings in the adapter classes that the configuration
// names.
const kr::plat::TEngineModule& DeviceServerModule() {
  static const kr::plat::TEngineModule module{.Name = "krdevserver",
                                              .Needs = {&kr::FoundationModule()},
                                              .Register = &kr::RegisterShtrihMFrkClasses};
  return module;
}

// Takes 1251 text; endl flushes each line, so a program reading the output through a pipe sees it
// at once.
void Say(const std::string& text) { std::cout << kr::plat::AnsiToUtf8(text) << std::endl; }

}  // namespace

int main(int argc, char** argv) {
  std::string settings = "krdevserver.ini";
  if (argc > 1) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::cout << kr::plat::AnsiToUtf8(kUsage);
      return 0;
    }
    // A leading dash is refused so that a mistyped option is not taken for a settings file; a file
    // named "-x" can still be given as "./-x".
    if (argc > 2 || arg.empty() || arg[0] == '-') {
      std::cerr << "krdevserver: unknown argument \"" << arg << "\"\n\n"
                << kr::plat::AnsiToUtf8(kUsage);
      return 2;
    }
    settings = arg;
  }
  // The stop signals are taken by sigwait below, in every thread made after this.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads inherit this mask, so it must be set before the modules and the server start any. A
  // stop signal that arrives during the start stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the peer has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Declared outside the try so that both the failing and the ordinary path can destroy it before
  // the modules stop.
  std::unique_ptr<kr::TDeviceAccessServer> server;
  try {
    kr::StartEngineModules({.Modules = {&kr::FoundationModule(), &DeviceServerModule()}});
    kr::TDeviceServerConfig config = kr::LoadDeviceServerConfig(kr::plat::Utf8ToAnsi(settings));
    // The kinds are copied first because the devices are moved into the server below.
    std::vector<std::string> kinds;
    for (const kr::TDeviceServerDevice& device : config.Devices) kinds.push_back(device.Kind);
    const kr::TDeviceServerOptions options = config.Options;
    server = std::make_unique<kr::TDeviceAccessServer>(options, std::move(config.Devices));
    server->Start();
    for (const std::string& kind : kinds) {
      const std::string line = "Регистратор \"" + kind +
                               "\": эмулятор регистратора (libfrdrv.so), его чеки не фискальные";
      kr::DeviceServerLog().Write(line);
      Say(line);
    }
    // The port is asked of the server after Start, since a configured 0 means any free port.
    const std::string listening = kr::plat::Format("Сервер устройств принимает соединения на %s:%d",
                                                   {options.Address, server->Port()});
    kr::DeviceServerLog().Write(listening);
    Say(listening);
  } catch (const std::exception& error) {
    std::cerr << "krdevserver: " << kr::plat::AnsiToUtf8(error.what()) << "\n";
    // The server owns the adapters, so it goes before the modules their classes come from; it is
    // still null when the failure came earlier.
    server.reset();
    try {
      kr::StopEngineModules();
    } catch (...) {
    }
    return 1;
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  Say("Останов сервера устройств");
  server.reset();
  Say("Сервер устройств остановлен");
  try {
    kr::StopEngineModules();
  } catch (...) {
  }
  return 0;
}
