// Any text parsed as a script: the parse gives a tree or EParse, never another error, a crash or
// unbounded recursion. The root holds the test stand-in of the SYSTEM unit (operators, every
// construct, USE of a second unit, FUNC) from the script tests; the root with SYSTEM, ERRORS and
// LIST replaces it when those units exist. Each input parses in a fresh child of the root, so
// functions and units it attaches while parsing go with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "script/script_parser.h"
#include "tests/script/script_test_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kr;
  static test::TTestRoot* root = new test::TTestRoot();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto run = TContext::CreateChild(&root->Root);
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
