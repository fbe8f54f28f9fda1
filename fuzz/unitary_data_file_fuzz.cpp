// Opens a unitary data file and its two index files made of arbitrary bytes, reads every object
// and list the index names, and compacts the store. Damaged input must end in an exception, never
// in a crash or an unbounded allocation.
//
// Input: u16 length of the data file part, u16 length of the objects index part, then the data
// file, the objects index and the lists index (the rest).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "foundation/base/byte_coding.h"
#include "fuzz_support.h"
#include "storage/personal/unitary_data_file.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = kr::fuzz::ProcessPath("unitary_fuzz");
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

// Entries read per kind: enough for every small input, bounded for a sparse index that a record
// with a large id makes.
constexpr std::uint32_t kReadLimit = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::size_t dataLength = kr::LoadLE16(data);
  std::size_t objectsLength = kr::LoadLE16(data + 2);
  data += 4;
  size -= 4;
  dataLength = std::min(dataLength, size);
  objectsLength = std::min(objectsLength, size - dataLength);

  std::filesystem::remove_all(Folder());
  std::filesystem::create_directories(Folder());
  const std::string path = Folder() + "/SDataStore.krb";
  kr::fuzz::WriteFile(path, data, dataLength);
  kr::fuzz::WriteFile(Folder() + "/Objs.dat", data + dataLength, objectsLength);
  kr::fuzz::WriteFile(Folder() + "/Lists.dat", data + dataLength + objectsLength,
            size - dataLength - objectsLength);
  try {
    kr::TUnitaryStore store(path, false);
    const std::uint32_t objects = store.Index.ObjectCount();
    const std::uint32_t lists = store.Index.ListCount();
    for (std::uint32_t n = 1; n <= std::min(objects, kReadLimit); ++n) {
      try {
        kr::TCellHolder tree(store.Read(kr::MakeId(kr::kObjectIdKind, n)));
      } catch (const std::exception&) {
      }
    }
    for (std::uint32_t n = 1; n <= std::min(lists, kReadLimit); ++n) {
      try {
        kr::TCellHolder tree(store.Read(kr::MakeId(kr::kListIdKind, n)));
      } catch (const std::exception&) {
      }
    }
    if (objects <= kReadLimit && lists <= kReadLimit) store.Compact();
  } catch (const std::exception&) {
  }
  return 0;
}
