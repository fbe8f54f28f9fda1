// The path policy: how engine path texts become operating-system file names.
//
// Engine paths are 1251 text. A name with characters outside 1251 (or bytes that are not UTF-8)
// is written with escapes ("<U+65E5>.txt", see FileNameFromUtf8 in platform/codepage.h), so that
// every name the system lists round-trips. "\" is read as "/". A drive prefix ("c:\temp\x")
// names a system folder: a first folder "temp" maps to the base folder's "temp", anything else
// to "/" plus the rest. Relative paths resolve against the base folder, the current directory
// read once.
// Multi-letter prefixes ("local:", "om:") are the engine's virtual drives and are not handled here.
//
// Every path that reaches the operating system passes ResolvePath: a path holding a NUL byte, or
// longer than the system's limits, is refused there (EInOutError) before any check or call sees
// it cut short. Beyond that this bare layer reaches the whole file system by design: a drive or an
// absolute path names any file. A layer that takes names from data, scripts or peers keeps them
// below its own root with ConfinePath, and must not hand them to these routines unconfined.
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

// The longest path text the engine hands to the system, and the longest name in one folder
// (bytes, 1251, an escaped character counted as the bytes it stands for; the system form of a
// 1251 character takes up to three bytes).
inline constexpr size_t kMaxPathText = 4095;
inline constexpr size_t kMaxNameText = 255;

// At most the first few characters of a name, for an error message: a hostile name is never
// quoted whole. NUL and other control bytes are shown as "?".
std::string ShortName(std::string_view name);

// Raises EInOutError (EINVAL) for a path that holds a NUL byte, ENAMETOOLONG for one longer
// than kMaxPathText or with a part longer than kMaxNameText.
void CheckPathText(std::string_view path);

// The absolute engine path: separators normalised, a drive prefix mapped, a relative path joined
// to the base folder, "." and ".." folded. Checks the text first (CheckPathText).
std::string ResolvePath(std::string_view path);

// The name to hand to the operating system (UTF-8) for an engine path, escapes read back into
// the characters or bytes they stand for. When the exact name does not exist, each missing
// component is looked up in its folder without regard to case; parts that are not found stay as
// written (so a file can be created under them).
std::string ToSystemPath(std::string_view path);

// The engine path of `path` (an absolute path, or one relative to the base folder) when it lies
// at or below the folder `root` and no link on the way leaves it: a link inside the root is
// replaced by its target when that target lies inside the root too; a ".." that climbs above
// the root, a link whose target lies outside it or points nowhere raise EInOutError (EACCES).
// The parts below the root are looked up as ToSystemPath does (without regard to case), so
// the answer names the very entries the system calls will reach. Parts that do not exist yet
// stay as written (a file can be made there). The root itself is trusted as it is.
std::string ConfinePath(std::string_view root, std::string_view path);

// A name the operating system gave (UTF-8) back to engine text; ToSystemPath of the result names
// the same entry, whatever characters or bytes the name holds.
std::string FromSystemPath(std::string_view systemPath);

}  // namespace kr::plat
