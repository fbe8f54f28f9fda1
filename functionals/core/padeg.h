// The name declension library: an outside shared library ("libpadeg.so") loaded from the
// program's folder that puts a Russian full name into a grammatical case and tells the sex by the
// patronymic. Its call contract:
//   int GetFIOPadeg(...)                 looked up only; its presence makes the library ready
//   int GetFIOPadegFSAS(const char* name, int caseNumber, char* buffer, int* length)
//       name and result are zero-terminated 1251 texts; caseNumber 2 genitive, 3 dative,
//       4 accusative, 5 instrumental; *length comes in as the buffer's size and goes out as the
//       result's length. A negative answer is an error: -1 bad case, -2 bad sex, -3 the result
//       does not fit the buffer (nothing is written then).
//   int GetSex(const char* text)         0 female, -1 undetermined, positive male
// Without the library names pass unchanged and every name counts as male.
#pragma once

#include <string>
#include <string_view>

namespace kr {

inline constexpr std::string_view kPadegLibraryName = "libpadeg.so";

// Loads the library (systemPath empty: kPadegLibraryName beside the program); a library already
// loaded is unloaded first. Ready only when GetFIOPadeg is exported; otherwise it is unloaded.
void LoadPadegLibrary(std::string_view systemPath = {});
void UnloadPadegLibrary();
bool PadegReady();

// The name in the case (2..5). Raises "Библиотека Padeg не инициализирована. ..." when the
// library is not ready and the messages of the negative result codes.
std::string PadegDeclineFIO(std::string_view name, int caseNumber);
// True for a male (or undetermined) full name or patronymic.
bool PadegIsMale(std::string_view text);

}  // namespace kr
