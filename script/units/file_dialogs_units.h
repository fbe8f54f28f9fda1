// The FILE unit (loads and saves texts, opens a file with its default program, hands a page
// report to the report viewer) and the DIALOGS unit (a notice, a yes/no question, the file
// chooser, the message pump and the focus of a named entity). Both are for client scripts: the
// client's root holds them, the root of attribute scripts does not.
//
// The chooser and the message pump are the platform's (plat::ExecuteOpenFileDialog,
// TApplication::ProcessMessages); the notice, the question, the message box and the focus belong
// to the user interface above this layer and are reached through TScriptHooks (script_hooks.h).
// Until the user interface fills them, the functions that need them raise EScript.
#pragma once

#include <string>
#include <string_view>

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitFile : public TFuncUnitCustom {
 public:
  TFuncUnitFile() : TFuncUnitCustom("FILE") {}
  void RegisterFunctions() override;
};

class TFuncUnitDialogs : public TFuncUnitCustom {
 public:
  TFuncUnitDialogs() : TFuncUnitCustom("DIALOGS") {}
  void RegisterFunctions() override;
};

// The context key of the scenario entity whose script runs: a TRefObj over the entity.
inline constexpr const char* kEntityKey = "entity";
// The report viewer, looked for in the base folder, and the file EXECKRP hands it.
inline constexpr const char* kReportViewer = "listavo.exe";
inline constexpr const char* kReportFile = "reports/Report.krp";

inline constexpr const char* kNoUIHooks = "Функции интерфейса пользователя не подключены";

// The path a file chooser answered, as LOAD and SAVE take it: written with "\" and, when it is a
// system path ("/x/a.txt"), in drive form ("c:\x\a.txt"), so that the file store's local disk
// and the path layer map it back to the same file; then MakeFileURL ("file:\c\x\a.txt").
std::string ChosenFileURL(std::string_view chosen);

}  // namespace kr
