// The one start routine of the engine's programs and of the tests that need the whole engine.
//
// StartEngineModules runs the module initializations in order: the engine registry "kr.krr" in
// the current folder (failure: EAbort "реестр не инициализирован: <file>: <reason>"), the
// system log with the address of common\LogInitAddr, the exception log hook with the quiet-error
// filter, the runtime's classes that every program has (the value classes and the login
// plug-in), the registrations given to it, and the engine services record the options name (the
// script layer's by default: a program without windows). Classes are registered here, never
// through the order of static initializers. The client adds its own through
// ClientEngineOptions; the higher layers add theirs through the registration list.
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

#include "platform/engine_services.h"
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

// What to run when the current folder has no data: the store's work folder
// ([standart_store] workpath, by default krs/WorkArea) is missing. Empty when it is there.
std::string MissingDataText();
// The missing-metadata error of a store that has no declaration, with the same hint.
std::string MissingMetadataText(const std::string& systemText);

// A start failure on the error output, in UTF-8, its line breaks as the terminal's.
void PrintStartFailure(const std::string& text);

// What a program starts with.
struct TEngineStartOptions {
  // Open the registry file and the system log (the program); tests that bring their own leave
  // them off.
  bool OpenRegistry = true;
  bool OpenSystemLog = true;
  // Class registrations of the program and of the layers above the runtime, run in order after
  // the runtime's own.
  std::vector<std::function<void()>> Registrations;
  // The installer of the engine services record the program installs (its highest layer's);
  // none: the script layer's record (BuildScriptEngineServices), without the window layer.
  std::function<plat::TEngineServices()> Services;
};

// The client program's start (RunClientProgram and the designer's data start): the options with
// the control library's full record (BuildUiEngineServices) unless they name one, and the
// client's runtime classes (RegisterRuntimeClasses) before their registrations.
TEngineStartOptions ClientEngineOptions(TEngineStartOptions options);

// The module initializations (see above); each runs once per process however often this is
// called (the registry and the log only while none is open).
void StartEngineModules(const TEngineStartOptions& options = {});
// Module ends: the system log shut down, the symbol library unloaded, the registry closed.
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
int RunClientProgram(const TClientProgramOptions& options = {});

}  // namespace kr
