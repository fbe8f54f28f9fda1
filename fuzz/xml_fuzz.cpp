// XML of any bytes: parsing either fails with EXmlError or gives a tree that can be walked, and
// the document written out parses again to the same text.
#include "platform/xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/exception.h"

namespace {

// Reads every name, text and attribute below the node, to a bounded number of nodes.
void Walk(const kr::plat::TXmlNode& node, int& budget) {
  for (kr::plat::TXmlNode child = node.FirstChild(); child && budget > 0; child = child.NextSibling()) {
    --budget;
    child.NodeName();
    if (child.NodeType() == kr::plat::TXmlNodeType::Element) {
      for (int i = 0; i < child.AttributeCount(); ++i) {
        child.AttributeName(i);
        child.AttributeValue(i);
      }
      if (child.IsTextElement() || !child.FirstChild()) child.Text();
      Walk(child, budget);
    } else {
      child.Text();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kr::plat::TXmlDocument doc;
  try {
    doc.LoadFromBytes(data, size);
  } catch (const kr::plat::EXmlError&) {
    return 0;
  }
  int budget = 10000;
  Walk(doc.DocumentNode(), budget);

  std::string bytes;
  try {
    bytes = doc.SaveToBytes();
  } catch (const kr::plat::EXmlError&) {
    return 0;  // an encoding that can be read but not written
  }
  kr::plat::TXmlDocument again;
  again.LoadFromBytes(bytes.data(), bytes.size());  // what was written must read back
  if (again.SaveToBytes() != bytes) std::abort();
  return 0;
}
