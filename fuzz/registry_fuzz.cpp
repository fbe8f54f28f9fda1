// Registry files of any bytes: opening refuses exactly the files the image check refuses, and an
// opened file can be walked key by key with every value read; a write and a delete afterwards
// leave a sound file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/registry/registry_keys.h"
#include "fuzz_support.h"

namespace {

const std::string& FilePath() {
  static const std::string path = kr::fuzz::ProcessPath("registry_fuzz", ".krr");
  return path;
}

// A name that OpenKey and CreateKey take as one part of this file's key (a "\" would make it a
// path, which may lead through a link entry into another file).
bool PlainName(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos;
}

void Walk(kr::TRegistry& registry) {
  std::vector<std::int32_t> keys{0};
  int budget = 20000;  // duplicate names make a key reachable more than once
  while (!keys.empty() && budget > 0) {
    const std::int32_t key = keys.back();
    keys.pop_back();
    kr::TRegEnumState state;
    for (bool more = registry.EnumFirst(key, state); more && budget-- > 0;
         more = registry.EnumNext(state)) {
      kr::TRegValueInfo info;
      const bool known = registry.ValueInfo(key, state.Name, info);
      const std::int32_t size = registry.ValueSize(key, state.Name);
      if (known != (size >= 0)) std::abort();
      std::int32_t integer = 0;
      registry.ReadInteger(key, state.Name, integer);
      std::string text;
      if (registry.ReadString(key, state.Name, text) &&
          static_cast<std::int32_t>(text.size()) != size) {
        std::abort();
      }
      std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
      registry.ReadData(key, state.Name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      // The first entry of a name is the one found by name; it may not be the one listed.
      if (state.Kind == kr::kRegKindKey && known && info.Kind == kr::kRegKindKey &&
          PlainName(state.Name) && state.Name.size() < kr::kRegMaxNameLength) {
        const std::int32_t sub = registry.OpenKey(key, state.Name);
        if (sub < 0) std::abort();  // a sub-key of that name was just found
        keys.push_back(sub);
      }
    }
    if (key != 0) registry.CloseKey(key);
  }
}

bool Sound(kr::TRegistry& registry) {
  const kr::TMemMgr& heap = registry.File().Heap();
  return kr::CheckRegistryImage(heap.Base() - kr::kRegHeaderSize,
                                heap.HeapSize() + kr::kRegHeaderSize)
      .empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kr::fuzz::WriteFile(FilePath(), data, size);
  const bool sound = size == 0 || kr::CheckRegistryImage(data, size).empty();
  {
    kr::TRegistry registry(nullptr, "");
    registry.FileName = FilePath();
    registry.GrowStep = 256;
    try {
      if (!registry.Open()) std::abort();
    } catch (const kr::ERegistry&) {
      if (sound) std::abort();
      return 0;
    }
    if (!sound) std::abort();
    if (!registry.Check()) std::abort();
    Walk(registry);

    registry.WriteString(0, "fuzz", std::string(300, 'v'));
    kr::TRegEnumState state;
    if (registry.EnumFirst(0, state)) registry.DeleteValue(0, state.Name);
    kr::TRegValueInfo info;
    if (!registry.ValueInfo(0, "fuzzkey", info) || info.Kind == kr::kRegKindKey) {
      const std::int32_t key = registry.CreateKey(0, "fuzzkey");
      if (key >= 0) registry.WriteInteger(key, "n", 1);
    }
    if (!registry.Check() || !Sound(registry)) std::abort();
  }
  // What was written opens again.
  kr::TRegistry again(nullptr, "");
  again.FileName = FilePath();
  try {
    again.Open();
  } catch (const kr::ERegistry&) {
    std::abort();
  }
  return 0;
}
