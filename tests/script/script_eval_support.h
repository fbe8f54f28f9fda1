// A script text parsed and run in a context, its result shown as a short text: the way the unit
// tests compare what a script gives.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text/string_tools.h"
#include "script/parser/script_parser.h"

namespace kr::test {

// The result's info text with the list and atom class prefixes cut; "error: message" for a
// script error (with " @position" when asked), "parse error: message" when the text does not
// parse.
inline std::string EvalScriptInfo(TContext* run, std::string_view text, bool withPosition) {
  TFunctionParser parser;
  TValueRef script;
  try {
    script.Reset(parser.Parse(run, text));
  } catch (EParse& e) {
    return "parse error: " + e.Message;
  }
  try {
    TValueRef result(script->Evaluate(run));
    std::string info = ValueInfoText(result.Get());
    for (const char* prefix :
         {"TValueListSimple: ", "TAtomFloat: ", "TAtomString: ", "TAtomLogic: "})
      info = ReplaceAll(info, prefix, "");
    return info;
  } catch (EScript& e) {
    return "error: " + e.Message + (withPosition ? " @" + std::to_string(e.Position) : "");
  }
}

}  // namespace kr::test
