// Arbitrary bytes as a form exchange file (".krf"), taken through what the import does before it
// changes anything: the file is read and checked whole, and its resource is converted in the mode
// the metadata identity gives (and in the resolving mode as well), then compressed as the import
// stores it. A bad file raises an error, which is the answer; nothing may crash or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "data/facade/om_global.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/compressed_cell.h"
#include "fuzz_support.h"
#include "om_fuzz_model.h"
#include "runtime/omui/form_files.h"
#include "runtime/omui/portable_addr.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TOMGlobal& global = fuzz::OmFuzzFacade();
  static const std::string file = fuzz::ProcessPath("form_exchange", ".krf");
  fuzz::WriteFile(file, data, size);
  try {
    const TFormExchangeRecord record = ReadFormExchangeFile(file);
    const bool same = !record.MetaIdentity.empty() && record.MetaIdentity == MetaIdentity(global);
    for (int mode : {same ? kFormAddrsFromText : kFormAddrsKeep, kFormAddrsFromText}) {
      TCellHolder converted(ConvertFormAddrs(record.Resource.get(), mode, global));
      TCellHolder compressed(ZCompressCell(converted.get(), kCellZip));
    }
  } catch (const std::exception&) {
  }
  return 0;
}
