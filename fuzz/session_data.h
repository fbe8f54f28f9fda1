// The data a fuzz target's server sessions work on, made once per run: a folder inside the
// run's scratch folder with its configuration (with more [common] lines where a target asks),
// the engine composed up to a module and installed with that configuration, and a designer's
// data start (metadata and the built-in users), stopped at the run's end as a program's end
// stops it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/actions/transact_actions.h"
#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "runtime/base/common_types.h"
#include "runtime/runtime_start.h"
#include "runtime/server/server_application.h"
#include "support/engine_fixture.h"
#include "fuzz_support.h"

namespace kr::fuzz {

// The run works in a scratch folder of its own (what a crashed run left there goes at the next),
// with the runtime's classes registered. For a target's start-up flag.
inline bool EnterSessionRunFolder(const char* name) {
  const std::filesystem::path folder = ProcessPath(name);
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  RegisterRuntimeClasses();
  return true;
}

struct TFuzzSessionData {
  TFuzzSessionData(const plat::TEngineModule& top, const std::string& commonLines = {}) {
    const std::string root = BaseFolder();
    const std::string config =
        "[meta]\npath=" + root + "/meta\nServerUpdatePath=" + root + "/Client/Update/meta\n" +
        "[blobs]\npath=" + root + "/blobs\n[standart_store]\nworkpath=" + root +
        "/krs/WorkArea\nclastersbybank=24\npointslimit=0\n[common]\nRollBackPointFrequency=0\n" +
        commonLines + "[scenario]\npath=" + root + "/scenario\n";
    std::filesystem::create_directories("scenario");
    plat::TFile(JoinPath(root, "config.ini"), plat::fmCreate).Write(config.data(), config.size());
    const plat::TEngineServices composed = test::ComposeEngineUpTo(top);
    TFoundationServices foundation = composed.Get<TFoundationServices>();
    std::unique_ptr<TAppConfig> settings = MakeAppConfig(root);
    settings->Load();
    foundation.Config = std::move(settings);
    Installed.emplace(composed.With(std::move(foundation)));
    DataStarter().BaseFolder = root;
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    std::atexit([] {
      if (DataStarter().Started()) DataStarter().Stop();
    });
    TReadBlock block(GlobalTransactionEngine());
    Admin = FindUserByLogin("admin");
    User = FindUserByLogin("user");
    if (Admin == 0 || User == 0) std::abort();
  }

  // Starts the application's session for "user" or "admin", as their login would; raises as
  // the application's StartSession does.
  void StartSession(TServerApplication& application, bool asUser) const {
    TUserLoginInfo login;
    login.UserName = asUser ? "user" : "admin";
    login.LoginKind = asUser ? lkUser : lkAdministrator;
    application.StartSession(login, asUser ? User : Admin);
  }

  std::optional<plat::TScopedEngineServices> Installed;
  TObjId Admin = 0;
  TObjId User = 0;
};

}  // namespace kr::fuzz
