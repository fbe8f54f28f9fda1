// The one start routine of the engine's programs and of the tests that need the whole engine.
//
// StartEngineModules composes the module records the program lists (platform/engine_modules.h;
// the programs' lists are in app/engine_modules.h), lowest layer first: it registers their
// classes, installs the engine services record their parts make for the life of the process, and
// starts them (the foundation's start opens the engine registry "kr.krr" in the current folder,
// failing with EAbort "реестр не инициализирован: <file>: <reason>", and the system log).
// Classes are registered here, never through the order of static initializers. A layer above
// the runtime joins with a record of its own in the list.
//
// RunClientProgram (app_start_client.cpp, apart because it stands on the window layer, which the
// server program does not link) is the program's main block: configuration from the current
// folder, the process singleton of common\appname, the data of the folder when Login\LocalLogin
// says the logins use it (MissingDataText), the priority of common\Priority, the platform
// application (SDL2 on a display, or the given back end), the client application and its message
// loop. Start failures print their message and answer kExitStartFailed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine_modules.h"
#include "platform/thread.h"

namespace kr {

namespace plat {
class TBackend;
}
class TSysLog;

// The start's log channel, "Start".
const TSysLog& StartLog();

// Exit codes of the programs.
constexpr int kExitOk = 0;
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;  // a command line the program does not know

// The priority class of a common\Priority value; "Неверный приоритет" outside the table
// (0 normal, 1 above normal, 2 high, 3 realtime, -1 below normal, -2 idle).
plat::TPriorityClass PriorityClassOf(int value);
// Sets the process priority from common\Priority. A level the system refuses is logged and the
// program goes on; a value outside the table raises "Неверный приоритет: " and the setting.
void ApplyConfiguredPriority();

// The store's folders (from the data folder down to the work area) and its lock file need
// reading and writing, folders entering too: the first place on that way lacking a right,
// named with the rights missing and the command that gives them. Empty when all are there.
std::string StoreAccessText();
// What to run when the current folder has no data: the store's work folder
// ([standart_store] workpath, by default krs/WorkArea) is missing. Empty when it is there.
// A store the process may not use reads as StoreAccessText, not as missing.
std::string MissingDataText();
// The missing-metadata error of a store that has no declaration, with the same hint.
std::string MissingMetadataText(const std::string& systemText);

// A start failure on the error output, in UTF-8, its line breaks as the terminal's.
void PrintStartFailure(const std::string& text);

// What a program starts with.
struct TEngineStartOptions {
  // The module records of the program, lowest layer first (the client's composes the window
  // layer, the control library and the runtime's client part; the server's does not).
  std::vector<const plat::TEngineModule*> Modules;
};

// The start (see above). The composition is checked before any step runs (a module before one
// it needs, or without it, raises). Once started, a second call does nothing until
// StopEngineModules. When a module's start fails, the ones started before it are stopped, the
// record is taken away again and the error passes on.
void StartEngineModules(const TEngineStartOptions& options);
// The modules' stops, highest first (the foundation's last: the system log shut down, the
// symbol library unloaded, the registry closed), then the record is taken away.
void StopEngineModules();

struct TClientProgramOptions {
  TEngineStartOptions Engine;
  // The platform application's back end; nil: the display (SDL2), a start failure when none.
  std::function<std::unique_ptr<plat::TBackend>()> MakeBackend;
  // Runs after the client application is initialised, before the message loop (tests end the
  // loop from here).
  std::function<void()> OnStarted;
};

// The main block of the program "korvalenta"; the process exit code.
int RunClientProgram(const TClientProgramOptions& options);

}  // namespace kr
