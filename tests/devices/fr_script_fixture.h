// The fiscal script units' test helpers: scripts run under the client's root with the devices
// composed, the register emulator's state in the test's folder, and device access servers in
// process over the emulator.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/adapters/frk_commands.h"
#include "devices/adapters/shtrihm_adapter.h"
#include "devices/driver/drv_fr.h"
#include "devices_fixture.h"
#include "platform/codepage.h"
#include "script/core/script_values.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tools/krdevserver/device_server.h"

namespace kr::test {

class FrScriptTest : public TempFolderTest {
 protected:
  static void SetUpTestSuite() { (void)ComposeEngineUpTo(DevicesModule()); }

  void SetUp() override {
    TempFolderTest::SetUp();
    State = std::make_unique<TScopedEnv>("FRDRV_STATE", dir_);
    FreeRootScriptContext();
    RegisterClientUnits();
  }
  void TearDown() override {
    for (auto& server : Servers) server->Stop();
    Servers.clear();
    FreeRootScriptContext();
    State.reset();
    TempFolderTest::TearDown();
  }

  // The script's result (a new reference), both units in use; an error raises.
  static TValueRef RunValue(std::string_view text) {
    auto scope = TContext::CreateChild(RootScriptContext());
    TFunctionParser parser;
    TValueRef script(parser.Parse(scope.get(), "USE FR, SHTRIHMFRK; " + std::string(text)));
    auto run = TContext::CreateChild(scope.get());
    return TValueRef(RunScriptFunction(run.get(), script.Get(), ""));
  }
  // The result's text, "nil", or "error: message".
  static std::string Run(std::string_view text) {
    try {
      TValueRef result = RunValue(text);
      return result ? ValueText(result.Get()) : "nil";
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  // The texts of a list's items.
  static std::vector<std::string> Items(std::string_view text) {
    TValueRef result = RunValue(text);
    std::vector<std::string> items;
    auto* list = dynamic_cast<TValueListCustom*>(result.Get());
    if (!list) {
      ADD_FAILURE() << "no list";
      return items;
    }
    for (int i = 0; i < list->Count(); ++i) {
      TValueRef item(list->GetItem(i));  // a new reference
      items.push_back(ValueText(item.Get()));
    }
    return items;
  }

  // A device access server in process on a free port of 127.0.0.1, its registers the emulator's
  // ports, each under its kind ("штрих-м фрк" for the first).
  TDeviceAccessServer& StartServer(std::vector<std::pair<std::string, int>> registers = {
                                       {kDefaultDeviceKind, 1}},
                                   TDeviceServerOptions options = {}) {
    options.Port = 0;
    std::vector<TDeviceServerDevice> devices;
    for (const auto& [kind, port] : registers) {
      auto adapter = std::make_unique<TkrShtrihMFrkAdapter>(CreateDrvFR(kFrDriverLibrary));
      TFRDC_Connect connect(port, 6, 100, "");
      adapter->Execute(connect);
      devices.push_back({kind, std::move(adapter)});
    }
    Servers.push_back(std::make_unique<TDeviceAccessServer>(options, std::move(devices)));
    Servers.back()->Start();
    return *Servers.back();
  }
  static std::string HostOf(const TDeviceAccessServer& server) {
    return "127.0.0.1:" + std::to_string(server.Port());
  }

  // The port's tape and log as engine text.
  std::string Tape(int port = 1) const { return FileOf("port" + std::to_string(port) + ".tape"); }
  std::string EmulatorLog(int port = 1) const {
    return FileOf("port" + std::to_string(port) + ".log");
  }
  std::string FileOf(const std::string& name) const { return OnDisk(name) ? Get(name) : ""; }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }

  std::unique_ptr<TScopedEnv> State;
  std::vector<std::unique_ptr<TDeviceAccessServer>> Servers;
};

}  // namespace kr::test
