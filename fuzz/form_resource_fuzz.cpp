// Arbitrary bytes three ways: as a form resource record converted in every mode (and a portable
// result resolved again), as a form override file read back, and as the data of a packed atom
// cell unpacked (and a value that unpacks packed again). Bad input raises an error, which is the
// answer; nothing may crash or read out of bounds.
//
// Override files live under the base folder: the target moves into a folder of its own under
// /tmp before anything reads the base folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/files/engine_paths.h"
#include "fuzz_support.h"
#include "om_fuzz_model.h"
#include "runtime/omui/form_files.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/omui/portable_addr.h"
#include "storage/base/atom_value_base.h"

namespace {

using namespace kr;

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

const TGUID kFormGUID = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzz::ProcessPath("form_resource");
  std::filesystem::create_directories(folder);
  if (::chdir(folder.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TOMGlobal& global = fuzz::OmFuzzFacade();
  if (size > kMaxCellSize) return 0;

  Try([&] {
    TCellHolder record(ReadCellFromBytes(data, size));
    for (int mode : {kFormAddrsToText, kFormAddrsFromText, kFormAddrsKeep}) {
      TCellHolder converted(ConvertFormAddrs(record.get(), mode, global));
      if (mode == kFormAddrsToText) TCellHolder back(ConvertFormAddrs(converted.get(), kFormAddrsFromText, global));
    }
  });

  // Only inside the target's own folder: the base folder was read before the move otherwise.
  static const bool ownFolder = BaseFolder().find("kr_form_resource_") != std::string::npos;
  if (ownFolder) {
    Try([&] {
      std::filesystem::create_directories(FormsFolder());
      fuzz::WriteFile(FormOverrideFileName(kFormGUID), data, size);
      TCellHolder cell(ReadFormOverrideFile(kFormGUID));
      if (cell) WriteFormOverrideFile(kFormGUID, cell.release());
    });
  }

  Try([&] {
    TCellHolder cell(MakeCell(kCellNone, data, size));
    std::unique_ptr<TAtomValue> value = CellToAtomValue(cell.get());
    (void)value->GetText();
    TCellHolder again(AtomValueToCell(*value));
    LoadAtomValueFromCell(*value, again.get());
  });
  return 0;
}
