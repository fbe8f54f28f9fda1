// Any text parsed as a script: the parse gives a tree or EParse, never another error, a crash or
// unbounded recursion. The root is the client's global root with the units of the script
// library (SYSTEM, ERRORS, LIST). Each input parses in a fresh child of the root, so functions
// and units it attaches while parsing go with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "script/parser/script_parser.h"
#include "script/script_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr;
  static TContext* const root = [] {
    RegisterScriptUnits();
    RegisterClientUnits();
    return RootScriptContext();
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto run = TContext::CreateChild(root);
  TFunctionParser parser;
  try {
    TValueRef script(parser.Parse(run.get(), text));
    if (!script || script->GetInfoText().empty()) std::abort();
  } catch (const EParse& e) {
    if (e.Position < 1 || e.Position > static_cast<int>(size) + 2 || e.Message.empty()) std::abort();
  }
  if (TScriptNesting::ParseLevel != 0) std::abort();
  return 0;
}
