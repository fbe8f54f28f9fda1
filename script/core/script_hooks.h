// What the function units reach of subsystems built above the script layer: a part of the engine
// services record (platform/engine_services.h), filled at the wiring point by the subsystems that
// implement it. A member left empty means the subsystem is not there: the function that needs it
// raises EScript with a text that says so. Tests install fakes:
//
//   TScriptHooks hooks = ScriptHooks();
//   hooks.ImageCellOfPart = [](const void* data, std::size_t size) { ... };
//   plat::TScopedEngineServices installed(plat::EngineServices().With(hooks));
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/cells/cell.h"
#include "platform/engine_services.h"
#include "script/core/script_values.h"

namespace kr {

struct TScriptHooks {
  // The image library: a new image whose first frame is loaded from the bytes of a stored image
  // part (a blob value), saved whole to a cell (DB::GETIMAGEFORREPORT hands a report its hex
  // text).
  std::function<TCellHolder(const void* part, std::size_t size)> ImageCellOfPart;

  // The data sources (the DS functions). Each gets the object held under "datasource" (nil when
  // there is none); the first four raise when it is not a client data source.
  // Runs the script on the server for the source with PARAM (lent, may be nil); the result is a
  // new reference or nil.
  std::function<TValue*(TObject* source, const std::string& script, TValue* param)> DSScriptExec;
  // Refreshes the source (and its slaves), or with all every source of its form in one request.
  std::function<void(TObject* source, bool all)> DSUpdate;
  // Fires the source's closing signal: the form bound to it closes.
  std::function<void(TObject* source)> DSClose;
  // Ends editing and applies.
  std::function<void(TObject* source)> DSApply;
  // The recursion level of report printing of a server data source; false for any other object.
  std::function<bool(TObject* source, std::int32_t& level)> DSRepRecursLevel;

  // The user interface (the DIALOGS unit and EXECKRP).
  // Shows the program's single notice window with the information image; returns at once.
  std::function<void(const std::string& text, const std::string& caption)> ShowInfoNotice;
  // The modal question box with Yes and No, placed next to the control that has the keyboard
  // focus; true when the answer is Yes.
  std::function<bool(const std::string& caption, const std::string& text)> AskYesNo;
  // The platform's simple message box.
  std::function<void(const std::string& text)> ShowMessage;
  // The message pump of the window layer (DIALOGS::APPMSGS): handles what waits in its queue
  // when called on its GUI thread, nothing elsewhere.
  std::function<void()> ProcessMessages;
  // Gives the input focus to the control of the entity that bears the identifying name in the
  // tree of the nearest directory owner of the entity (the one held under "entity"); false when
  // no entity bears it.
  std::function<bool(TObject* entity, const std::string& name)> FocusEntity;
};

// The installed hooks; an empty record when none are installed.
inline const TScriptHooks& ScriptHooks() { return plat::ServicePart<TScriptHooks>(); }

}  // namespace kr
