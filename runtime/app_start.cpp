#include "runtime/app_start.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/config/app_config.h"
#include "foundation/config/global_info.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "storage/store/standard_store.h"

namespace kr {

namespace {

// The composition the start routine started and the engine services record it installed.
struct TStartedEngine {
  std::unique_ptr<plat::TEngineComposition> Engine;
  std::unique_ptr<plat::TScopedEngineServices> Services;
};
std::optional<TStartedEngine>& StartedEngine() {
  static std::optional<TStartedEngine> started;
  return started;
}

// The command that makes the data of a folder.
constexpr const char* kDataStartCommand = "korvalenta --data-start";

}  // namespace

void PrintStartFailure(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone CR would put the cursor back over the message's start.
    if (text[i] == '\r') {
      lines += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  std::cerr << plat::AnsiToUtf8(lines) << std::endl;
}

std::string StoreAccessText() {
  namespace fs = std::filesystem;
  const std::string store = GlobalInfo().WorkPath();
  // The way to the store, outermost first: the data folder and every folder below it down to
  // the work area (only the work area's own folder when the store lies elsewhere), then the
  // work area's lock file, the first file the store opens.
  std::vector<std::string> way;
  const fs::path base = fs::path(BaseFolder()).lexically_normal();
  const fs::path inner = fs::path(store).lexically_normal();
  const fs::path below = inner.lexically_relative(base);
  if (!below.empty() && *below.begin() != "..") {
    fs::path step = base;
    way.push_back(step.string());
    for (const fs::path& part : below) {
      if (part.empty() || part == ".") continue;
      step /= part;
      way.push_back(step.string());
    }
  } else {
    way.push_back(inner.parent_path().string());
    way.push_back(inner.string());
  }
  way.push_back((inner / kStoreLockFile).string());

  for (const std::string& path : way) {
    const std::optional<plat::TAccessCheck> check = plat::MissingAccess(path);
    // What does not exist yet the data start makes, inside a folder checked before it.
    if (!check) return {};
    if (check->Missing == 0) continue;
    std::string rights;
    std::string letters;
    const auto name = [&](int right, const char* text, char letter) {
      if ((check->Missing & right) == 0) return;
      rights += (rights.empty() ? "" : ", ") + std::string(text);
      letters += letter;
    };
    name(R_OK, "чтение", 'r');
    name(W_OK, "запись", 'w');
    name(X_OK, "вход в папку", 'x');
    const std::string user = plat::ProcessUserName();
    const std::string kind = check->Folder ? "папку" : "файл";
    const std::string fix =
        check->Owned ? "chmod u+" + letters + " \"" + path + "\""
                     : "sudo chown " + std::string(check->Folder ? "-R " : "") + user + " \"" +
                           path + "\"";
    return "Нет прав на " + kind + " хранилища \"" + path + "\": пользователю \"" + user +
           "\" не хватает прав: " + rights + ". Дайте их командой " + fix;
  }
  return {};
}

std::string MissingDataText() {
  if (std::string denied = StoreAccessText(); !denied.empty()) return denied;
  const std::string store = GlobalInfo().WorkPath();
  if (plat::DirectoryExists(store)) return {};
  return "В папке \"" + BaseFolder() + "\" нет данных (нет хранилища \"" + store +
         "\"): сначала выполните в ней " + kDataStartCommand;
}

std::string MissingMetadataText(const std::string& systemText) {
  return systemText + ": сначала выполните в папке \"" + BaseFolder() + "\" " + kDataStartCommand;
}

const TSysLog& StartLog() {
  static const TSysLog log("Start");
  return log;
}

plat::TPriorityClass PriorityClassOf(int value) {
  switch (value) {
    case 0:
      return plat::TPriorityClass::Normal;
    case 1:
      return plat::TPriorityClass::AboveNormal;
    case 2:
      return plat::TPriorityClass::High;
    case 3:
      return plat::TPriorityClass::RealTime;
    case -1:
      return plat::TPriorityClass::BelowNormal;
    case -2:
      return plat::TPriorityClass::Idle;
    default:
      RaiseError("Неверный приоритет");
  }
}

void ApplyConfiguredPriority() {
  const int value = TKRGlobalInfo().Priority();
  plat::TPriorityClass priorityClass{};
  try {
    priorityClass = PriorityClassOf(value);
  } catch (const EKRException& error) {
    RaiseError(error.Message + ": " + ConfigSettingText(ConfigValue("common", "Priority")) +
               " (допустимо от -2 до 3)");
  }
  if (const int error = plat::SetProcessPriorityClass(priorityClass)) {
    StartLog().Write(plat::Format("Приоритет %d не установлен: ошибка системы %d", {value, error}));
  }
}

void StartEngineModules(const TEngineStartOptions& options) {
  if (StartedEngine()) return;
  if (options.Modules.empty()) throw plat::Exception("Не задан состав модулей движка");
  auto engine = std::make_unique<plat::TEngineComposition>(options.Modules);
  engine->RegisterClasses();
  auto services = std::make_unique<plat::TScopedEngineServices>(engine->BuildServices());
  engine->Start();
  StartedEngine().emplace(TStartedEngine{std::move(engine), std::move(services)});
}

void StopEngineModules() {
  if (!StartedEngine()) return;
  // The record stays installed while the modules stop, and goes even when a stop fails.
  TStartedEngine started = std::move(*StartedEngine());
  StartedEngine().reset();
  started.Engine->Stop();
}

}  // namespace kr
