// Opens arbitrary bytes as a ".stg" structured storage (from memory) and walks every folder, file
// and attribute; a damaged file must raise, never crash, loop or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "storage/structured/structured_storage.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  plat::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  try {
    auto storage = CreateStructuredStorage();
    storage->InitializeStream(stream);
    std::vector<std::string> folders{"\\"};
    std::vector<char> buffer(4096);
    int steps = 0;
    while (!folders.empty() && ++steps < 10000) {
      const std::string folder = folders.back();
      folders.pop_back();
      plat::TStringList names;
      auto folderInfo = storage->FileInfo(folder);
      if (folderInfo) {
        folderInfo->AttributeNames(names);
        for (int i = 0; i < names.Count(); ++i) folderInfo->GetAttribute(names.Strings(i));
      }
      storage->FileNames(folder, names);
      for (int i = 0; i < names.Count(); ++i) {
        const std::string path = folder + names.Strings(i);
        auto file = storage->OpenFile(path, plat::fmOpenRead);
        while (file->Read(buffer.data(), static_cast<std::int64_t>(buffer.size())) > 0) {
        }
        if (auto info = storage->FileInfo(path)) {
          plat::TStringList attributes;
          info->AttributeNames(attributes);
          for (int j = 0; j < attributes.Count(); ++j) info->GetAttribute(attributes.Strings(j));
        }
      }
      storage->FolderNames(folder, names);
      for (int i = 0; i < names.Count(); ++i) folders.push_back(folder + names.Strings(i) + "\\");
    }
    // A change and a compaction of what opened must keep working too.
    storage->OpenFile("\\fuzz\\new", plat::fmCreate)->WriteBuffer("x", 1);
    storage->Delete("\\fuzz\\");
  } catch (const std::exception&) {
  }
  return 0;
}
