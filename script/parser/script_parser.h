// The parser of the script language: a text becomes a tree of values, a "SYSTEM::BLOCK" call over
// the list of its statements. Names are resolved against the contexts the parser is given, the
// arguments of every call are checked against its declaration, and the declarations' compile-time
// hooks run while parsing (USE attaches units, FUNC defines functions), so a script reaches only
// what is visible where it is parsed.
//
// Positions are 1-based character indexes of the text. Every error is an EParse with its message,
// position and the text; the partial tree is released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/core/script_units.h"
#include "script/parser/script_scanner.h"

namespace kr {

class TFunctionParser {
 public:
  TFunctionParser();
  ~TFunctionParser();
  TFunctionParser(const TFunctionParser&) = delete;
  TFunctionParser& operator=(const TFunctionParser&) = delete;

  // The script value (a new reference). Stores "ctxstart" over context (locally) when the chain
  // has none. What the compile-time hooks do to context stays.
  TValue* Parse(TContext* context, std::string_view text);

 private:
  class TRun;
  // The context names are resolved in; a declaration's CreateContext replaces it while that
  // call's arguments are parsed.
  TContext* FContext = nullptr;
};

}  // namespace kr
