// Arbitrary bytes as the binary form of an object-model value, as it comes in a value cell from
// a file or a peer, read over the standard declaration. A form that reads is written and read
// again and must give the same value; a damaged one raises, which is the answer. Nothing may
// crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "data/values/value_tree.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"
#include "runtime/base/om_value.h"
#include "runtime/runtime_start.h"

namespace {

using namespace kr;

class TFuzzSession : public TValueSession {
 public:
  TFuzzSession() : Decl(CreateStandardDeclaration(nullptr)) {}
  TDeclaration* Declaration() override { return Decl.get(); }
  TObjId CurrentUserObject() override { return 0; }
  std::unique_ptr<TDeclaration> Decl;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzSession* session = [] {
    auto* made = new TFuzzSession;
    SetValueSession(made);
    RegisterRuntimeClasses();
    return made;
  }();
  (void)session;
  // An exact-size copy, so that a read past the end is caught.
  std::vector<std::uint8_t> bytes(data, data + size);
  TOMValue value;
  const std::uint8_t* place = bytes.data();
  try {
    value.ReadBinary(place, bytes.data() + bytes.size());
  } catch (const std::exception&) {
    return 0;
  }
  if (place < bytes.data() || place > bytes.data() + bytes.size()) std::abort();
  try {
    const std::string text = TCustomVal::GetText(value.GetVal());
    std::vector<std::uint8_t> again(value.DataSize());
    std::uint8_t* out = again.data();
    value.WriteBinary(out);
    if (out != again.data() + again.size()) std::abort();
    TOMValue back;
    const std::uint8_t* in = again.data();
    back.ReadBinary(in, again.data() + again.size());
    if (in != again.data() + again.size()) std::abort();
    if (back.TypeId() != value.TypeId() || back.PhysKind() != value.PhysKind()) std::abort();
    if (TCustomVal::GetText(back.GetVal()) != text) std::abort();
  } catch (const std::exception&) {
    // A value the atom layer cannot write back (an atom whose bytes it refuses) raises cleanly.
  }
  return 0;
}
