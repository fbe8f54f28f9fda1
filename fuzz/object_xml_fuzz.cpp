// Arbitrary text as an XML object dump (the clipboard form of copied form elements). A text that
// is no dump raises an error, which is the answer; one that reads gives a tree whose dump reads
// back to the same dump. Nothing may crash, read out of bounds or run out of stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runtime/scenario/xml_dump.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)IsObjectXML(text);
  PCellTree read = nullptr;
  try {
    read = XMLToCellTree(text);
  } catch (const std::exception&) {
    return 0;
  }
  const fuzz::TTreeGuard first(read);
  // What the reader made, the writer writes, and that reads back to the same dump.
  const std::string dump = CellTreeToXML(first.Tree);
  const fuzz::TTreeGuard second(XMLToCellTree(dump));
  if (CellTreeToXML(second.Tree) != dump) std::abort();
  return 0;
}
