// Takes arbitrary bytes as an attribute-path text typed or stored by a user and reads it against
// the classes of the small test model. A text that reads must write back to a text that reads
// as the same address; any other text must fail with the engine's error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "data/facade/om_global.h"
#include "runtime/omui/attr_path.h"
#include "tests/runtime/omui/om_model.h"

using namespace kr;

namespace {

struct TFuzzModel {
  TFuzzModel() { OMGlobal().OpenOn(Model.mc.get(), 2, ""); }
  test::TOmModel Model;
};

TFuzzModel& FuzzModel() {
  static TFuzzModel* model = new TFuzzModel;  // lives for the process
  return *model;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const test::TOmModel& m = FuzzModel().Model;
  const std::int32_t classes[] = {m.Client, m.Order, m.Store, m.Vip, m.Archive, 9999};
  const TOMTypeAddr classAddr(classes[data[0] % std::size(classes)]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<TOMAttrAddr> read;
  try {
    read = ParseAttrPath(text, classAddr);
  } catch (const std::exception&) {
    return 0;
  }
  if (!read) std::abort();
  const std::string written = AttrPathText(read.get());
  (void)AttrPathCaption(read.get());
  std::unique_ptr<TOMAttrAddr> again;
  try {
    again = ParseAttrPath(written, classAddr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "written text does not read back: %s\n", error.what());
    std::abort();
  }
  if (!again || !again->IsEqualTo(*read) || again->IDT != read->IDT) {
    std::fprintf(stderr, "written text reads as another address\n");
    std::abort();
  }
  return 0;
}
