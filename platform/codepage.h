// Code page 1251 <-> UTF-8 and the 1251 case mapping.
//
// Engine strings hold code page 1251 bytes; UTF-8 appears only at the edges (file names handed to
// the operating system, the terminal, the log file, text drawn on screen). These are the only
// routines that cross that line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kr::plat {

// The code point of one 1251 byte (every byte has one; 0x98 passes through as U+0098).
char32_t AnsiCharToUnicode(unsigned char c);

// The 1251 byte of a code point, or -1 when 1251 has no such character.
int UnicodeToAnsiChar(char32_t cp);

// 1251 bytes to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to 1251 bytes. A character outside 1251 becomes "?", and so does every byte of a
// malformed sequence.
std::string Utf8ToAnsi(std::string_view utf8);
// As Utf8ToAnsi, but a character outside 1251 is left out and appended to `refused` (U+FFFD for
// each byte of a malformed sequence): typed text refuses it instead of storing a "?".
std::string Utf8ToAnsiRefusing(std::string_view utf8, std::u32string& refused);

// File names. A name the system gives may hold characters 1251 has not, or bytes that are not
// UTF-8; so that such a name still round-trips through engine text, FileNameFromUtf8 writes
// such a character as "<U+65E5>" (four hex digits, more only when needed, upper case) and
// such a byte as "<0xFC>", and a "<" that would read as one of these as "<U+003C>".
// FileNameToUtf8 reads back exactly these forms and takes everything else as 1251 text.
std::string FileNameFromUtf8(std::string_view utf8);
std::string FileNameToUtf8(std::string_view ansi);
// The length of the escape of a file name that starts at `pos` of the text, 0 when none does;
// `systemBytes` gets the length of what it stands for.
size_t FileNameEscapeAt(std::string_view text, size_t pos, size_t* systemBytes = nullptr);

// Case mapping of single 1251 bytes: Latin and Cyrillic letters (ё/Ё and the other Cyrillic
// letters of the code page included); every other byte maps to itself.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
bool AnsiIsUpper(char c);
bool AnsiIsLower(char c);
bool AnsiIsLetter(char c);

std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

}  // namespace kr::plat
