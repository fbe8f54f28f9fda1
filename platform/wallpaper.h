// The system's desktop wallpaper: the picture file the desktop behind the program shows. This
// platform has no desktop whose wallpaper a program can read, so the query answers none; a part
// of the engine services record may answer instead (a test substitutes a file through it).
#pragma once

#include <functional>
#include <string>

#include "platform/engine_services.h"

namespace kr::plat {

struct TWallpaperQuery {
  // The wallpaper file as an engine path (1251); empty when none is set.
  std::function<std::string()> WallpaperFile;
};

// The installed answer, else none (an empty text).
inline std::string SystemWallpaperFile() {
  const TWallpaperQuery& query = ServicePart<TWallpaperQuery>();
  return query.WallpaperFile ? query.WallpaperFile() : std::string();
}

}  // namespace kr::plat
