// The engine's path helpers: the base folder every relative path is resolved against, joining,
// absolute and relative paths, the temporary, program and special folders, and file-name parts.
//
// These routines work on path texts only (1251, "\" and "/" both taken as separators); the
// operating system is reached through platform/paths.h, which maps drive letters and reads "\" as
// "/". A path is absolute when it starts with "/" or "\" (so also "\\server\share") or with a
// drive letter and a colon; every other path, the empty one included, is relative. Joins insert
// "/", the engine's own separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// The base folder: the current directory as it was when the program started (engine form, no
// trailing separator unless it is the root).
const std::string& BaseFolder();
// JoinPath (BaseFolder, "temp").
std::string BaseTempFolder();

// True unless the path starts with "/", "\" or a drive letter and a colon.
bool IsRelativePath(std::string_view path);
// A relative path joined to the base folder (an empty one gives the base folder); any other path
// unchanged.
std::string MakeAbsolutePath(std::string_view path);
// A relative path joined to BaseTempFolder; any other path unchanged.
std::string TempPath(std::string_view path);

// The folder of the program file.
const std::string& ProgramFolder();
// A relative path joined to ProgramFolder; any other path unchanged.
std::string MakeProgramPath(std::string_view path);

// The folder and the name with exactly one separator between them: one trailing "/" or "\" of
// the folder and one leading "/" or "\" of the name are dropped, then "/" joins them. When either
// is empty the other is returned as it is.
std::string JoinPath(std::string_view folder, std::string_view name);
// JoinPath (the folder of the file, name).
std::string SiblingPath(std::string_view file, std::string_view name);

// The system's folder for temporary files ($TMPDIR, else "/tmp"), with a trailing "/".
std::string TempFolder();
// 0 the temporary folder (TempFolder), 1 the user's documents, 2 the user's application data,
// 3 the folder programs are installed in. Another kind raises "CASE OUT OF RANGE: SpecialFolder".
std::string SpecialFolder(int kind);

// The part after the last separator (the whole path when there is none).
std::string ExtractFileName(std::string_view path);
// The part before the last separator; a separator that is the first character or follows a drive
// letter's colon is kept ("/x" gives "/", "c:\x" gives "c:\"); empty when there is none.
std::string ExtractFileDir(std::string_view path);
// The extension of the file name, with its dot ("a.b.txt" gives ".txt"); empty when the name has
// no dot.
std::string ExtractFileExt(std::string_view path);
// The file name without folder and extension.
std::string ExtractFileTitle(std::string_view path);

// The text with each character a file name may not hold (the double quote, "*", "/", ":", "<",
// ">", "?", "\" and "|") replaced by the given character.
std::string ReplaceInvalidFileNameChars(std::string_view text, char replacement);

}  // namespace kr
