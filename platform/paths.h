// The path policy: how engine path texts become operating-system file names.
//
// Engine paths are 1251 text. "\" is read as "/". A drive prefix ("c:\temp\x") names a system
// folder: a first folder "temp" maps to the base folder's "temp", anything else to "/" plus the
// rest. Relative paths resolve against the base folder, the current directory read once.
// Multi-letter prefixes ("local:", "om:") are the engine's virtual drives and are not handled here.
#pragma once

#include <string>
#include <string_view>

namespace kr::plat {

// The base folder in engine form ("/" separators, 1251, no trailing "/" unless it is the root).
const std::string& BaseDirectory();

// Replaces every "\" by "/".
std::string NormalizeSeparators(std::string_view path);

// True for "x:" followed by nothing, "\" or "/", where x is an ASCII letter.
bool HasDriveLetter(std::string_view path);

// The absolute engine path: separators normalised, a drive prefix mapped, a relative path joined
// to the base folder, "." and ".." folded.
std::string ResolvePath(std::string_view path);

// The name to hand to the operating system (UTF-8) for an engine path. When the exact name does
// not exist, each missing component is looked up in its folder without regard to case; parts
// that are not found stay as written (so a file can be created under them).
std::string ToSystemPath(std::string_view path);

// A name the operating system gave (UTF-8) back to engine text.
std::string FromSystemPath(std::string_view systemPath);

}  // namespace kr::plat
