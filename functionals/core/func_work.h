// The work of a functional's computation, charged to the script that runs it.
//
// A script that changes data runs the functionals its change sets off on its own thread, under
// its budget. A functional whose work grows with its inputs (a joined set of strings, a format
// that repeats its inputs, a file's text) charges as it goes, so that no data change a script
// makes outlives the script's budget or holds more than it allows. The script layer fills the
// part in its module record; without it, and when no script runs, nothing is charged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

struct TFuncWorkServices {
  // Steps for bytes walked; raises the running script's budget error when it is spent.
  void (*Walk)(std::int64_t bytes) = nullptr;
  // Refuses, before it is made, a text of bytes the running script's budget has no room for.
  void (*CheckRoom)(std::int64_t bytes) = nullptr;
};

void FuncWorkWalk(std::int64_t bytes);
void FuncWorkCheckRoom(std::int64_t bytes);

// A text a functional builds piece by piece, charged as it grows (FuncWorkWalk and
// FuncWorkCheckRoom for each piece with what the text holds already).
void FuncWorkAppend(std::string& text, std::string_view piece);

}  // namespace kr
