// The foundation's part of the engine services record (platform/engine_services.h): the desktop
// hooks that the GUI layer installs, and the configuration a program or a test puts in place of
// the one loaded from the base folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "platform/engine_services.h"

namespace kr {

class TAppConfig;

using TWindowHandle = std::uintptr_t;

// What the GUI layer installs for the desktop services of utils.h; an empty member keeps the
// built-in behaviour for that service.
struct TDesktopHooks {
  std::function<void(const std::string& text)> SetClipboardText;
  std::function<std::string()> GetClipboardText;
  // False when the position cannot be had.
  std::function<bool(kr::TPoint& position)> GetMousePos;
  std::function<std::uint32_t()> GetShiftState;
  std::function<kr::TRect(bool workArea)> GetScreenRect;
  std::function<void(TWindowHandle window, char c)> PostChar;
};

struct TFoundationServices {
  TDesktopHooks Desktop;
  // The configuration ConfigValue reads, used as it is (loaded already); nil: the one loaded
  // from the base folder at the first lookup (app_config.h).
  std::shared_ptr<const TAppConfig> Config;
};

// The installed part; empty members when none is installed.
inline const TFoundationServices& FoundationServices() {
  return plat::ServicePart<TFoundationServices>();
}

}  // namespace kr
