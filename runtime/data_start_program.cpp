#include "runtime/data_start_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/transactions/data_starter.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/process_singleton.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/paths.h"
#include "runtime/app_start.h"
#include "runtime/session/login_plugin.h"
#include "ui/images/image.h"
#include "ui/images/image_stores.h"

namespace kr {

namespace {

// The designer start's option byte, as the designer's login gives it.
constexpr std::uint8_t kDataStartOptions = 3;

// Letters and digits without the ones read for each other (0 O o, 1 l I).
constexpr std::string_view kPasswordLetters =
    "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kRandomPasswordLength = 16;

// Gives the user object its password. Needs a write block.
void SetUserPassword(TObjId user, std::string_view password) {
  const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
  if (!users.PasswordAttr) RaiseError("в метаданных нет класса пользователей");
  if (!QSetCurrentObject(user) || !QSetStrValue(users.PasswordAttr->IDA, 0, password)) {
    RaiseError("Пароль пользователя не изменен");
  }
}

// Writes a file that only its owner may read, in place of any file or link of that name, and
// makes it durable.
void WriteOwnerOnlyFile(const std::string& path, const std::string& text) {
  const std::string system = plat::ToSystemPath(path);
  const auto failed = [&](const char* what) {
    const int code = errno;
    RaiseErrorFmt("Не удалось записать файл \"%s\": %s: %s", {path, what, std::strerror(code)});
  };
  if (::unlink(system.c_str()) != 0 && errno != ENOENT) failed("unlink");
  const int fd = ::open(system.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) failed("open");
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t written = 0;
  while (ok && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int code = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(system.c_str());
    errno = code;
    failed("write");
  }
}

// A server folder's users that still have their built-in password get random ones: the file
// first, then the commit (a failed commit takes the file back), then the terminal.
void GiveServerPasswords() {
  std::vector<std::pair<std::string, std::string>> given;
  TWriteBlock block(GlobalTransactionEngine());
  for (const char* login : kServerPasswordUsers) {
    const TObjId user = BuiltinUserID(BuiltinUserIndex(login));
    if (user == 0) continue;  // its password was changed: it stays
    given.emplace_back(login, RandomPassword());
    SetUserPassword(user, given.back().second);
  }
  if (given.empty()) return;
  const std::string path = JoinPath(BaseFolder(), kServerPasswordsFile);
  std::string text =
      "# Пароли пользователей сервера, заданные при первом запуске его данных.\n"
      "# Смените их (korvalenta --set-password <имя>) и удалите этот файл.\n";
  for (const auto& [login, password] : given) text += login + "=" + password + "\n";
  WriteOwnerOnlyFile(path, plat::AnsiToUtf8(text));
  try {
    block.End(true);
  } catch (...) {
    ::unlink(plat::ToSystemPath(path).c_str());
    throw;
  }
  std::string shown = "Пароли пользователей сервера (показаны один раз; они же в файле \"" + path +
                      "\", доступном только владельцу):\n";
  for (const auto& [login, password] : given) shown += "  " + login + ": " + password + "\n";
  std::cout << plat::AnsiToUtf8(shown) << std::flush;
}

// The new password of the user from the first line of the standard input.
void SetPasswordFromInput(const std::string& login) {
  if (const std::string missing = MissingDataText(); !missing.empty()) RaiseError(missing);
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string password = plat::Utf8ToAnsi(line);
  TAppLoginPlugin::Wipe(line);
  if (IsDefaultPassword(password)) {
    RaiseError("Новый пароль пуст или совпадает с паролем по умолчанию: пароль не изменен");
  }
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDataStartOptions);
  {
    TWriteBlock block(GlobalTransactionEngine());
    const TObjId user = FindUserByLogin(login);
    if (user == 0) RaiseErrorFmt("Пользователь \"%s\" не найден: пароль не изменен", {login});
    SetUserPassword(user, password);
    TAppLoginPlugin::Wipe(password);
    block.End(true);
  }
  std::cout << plat::AnsiToUtf8("Пароль пользователя \"" + login + "\" изменен") << std::endl;
}

}  // namespace

std::string RandomPassword() {
  // Bytes past the last whole multiple of the alphabet are drawn again, so every letter is as
  // likely as any other.
  const unsigned limit = 256 - 256 % kPasswordLetters.size();
  std::string password;
  while (password.size() < kRandomPasswordLength) {
    std::uint8_t bytes[32];
    FillRandomBytes(bytes, sizeof bytes);
    for (std::uint8_t byte : bytes) {
      if (byte >= limit || password.size() == kRandomPasswordLength) continue;
      password.push_back(kPasswordLetters[byte % kPasswordLetters.size()]);
    }
  }
  return password;
}

int RunDataStartProgram(const TEngineStartOptions& options, const TDataStartRequest& request) {
  int exitCode = kExitOk;
  try {
    StartEngineModules(options);
    // The standard types take their icons from the system pictures, as at a designer's login.
    TKRImageMan& images = ImageMan();
    if (images.StoreCount() < 3 || !images.GetStore(2) || !images.GetStore(3)) {
      RegisterRegistryImageStores();
    }
    // The program of the folder's name holds its data while it runs: the data start waits for
    // its end rather than work on a store in use (that one is asked to come forward).
    // A store the user may not use fails here in words, before the store's own English error.
    if (const std::string denied = StoreAccessText(); !denied.empty()) RaiseError(denied);
    const std::string name = ConfigValueAsString(ConfigValue("common", "appname"), "korvalenta");
    TProcessSingleton singleton(name);
    if (!singleton.HoldsMarker() && singleton.ActivateOther()) {
      RaiseErrorFmt("Программа \"%s\" уже запущена: её данные не изменены", {name});
    }
    try {
      if (!request.SetPasswordOf.empty()) {
        SetPasswordFromInput(plat::Utf8ToAnsi(request.SetPasswordOf));
      } else {
        DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDataStartOptions);
        if (request.ServerFolder) GiveServerPasswords();
        DataStarter().Stop();
        if (const auto& after = plat::ServicePart<TDataStartProgramServices>().AfterStandardData) after();
      }
      if (DataStarter().Started()) DataStarter().Stop();
    } catch (...) {
      if (DataStarter().Started()) DataStarter().Stop();
      throw;
    }
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    exitCode = kExitStartFailed;
  }
  try {
    StopEngineModules();
  } catch (const std::exception& error) {
    PrintStartFailure(error.what());
    exitCode = kExitStartFailed;
  }
  return exitCode;
}

}  // namespace kr
