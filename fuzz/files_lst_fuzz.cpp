// Arbitrary bytes as a file manifest, in the three ways one arrives from outside. The first byte
// chooses:
//   0  the rest is the cell tree of login command 7's answer (a sound tree, as the transport
//      hands it over): it is read into a list that already holds entries; a refusal must leave
//      them as they were, an accepted manifest must hold only safe names and sizes and come back
//      the same through its record form;
//   1  the rest is a "files.lst" file: whatever lines load must save and load again the same;
//   2  the rest is a file-part request (offset and size in the first 8 bytes, then the name):
//      an accepted name must be relative, without drive, empty, "." or ".." steps.
// Nothing may crash, leak or read out of bounds.
//
// Seeds: fuzz_seed_corpus writes a manifest record, a files.lst and requests (make_seeds.sh).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell.h"
#include "fuzz_support.h"
#include "runtime/transport/file_list.h"

namespace {

using namespace kr;

// The entries as one text: names, sizes, digests and the Init flag when asked.
std::string Describe(const TFileList& list, bool withInit) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    const TFileInfo* info = list.GetItem(i);
    text += info->Name;
    text += '\0';
    text += std::to_string(info->Size) + " " + DigestToHex(info->Digest);
    if (withInit) text += info->Init ? "+" : "-";
    text += '\n';
  }
  return text;
}

bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view step = name.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

void FuzzRecord(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint64_t> block = fuzz::SoundTreeBlock(data, size);
  if (block.empty()) return;
  auto* tree = reinterpret_cast<PCellTree>(block.data());
  TFileList list;
  auto kept = std::make_unique<TFileInfo>();
  kept->Name = "kept.txt";
  kept->Size = 3;
  list.AddItem(std::move(kept));
  const std::string before = Describe(list, true);
  try {
    list.ReadFromCell(tree);
  } catch (const std::exception&) {
    if (Describe(list, true) != before) std::abort();
    return;
  }
  for (int i = 0; i < list.Count(); ++i) {
    const TFileInfo* info = list.GetItem(i);
    if (info->Size < 0 || !SafeName(CheckRelativeFileName(info->Name))) std::abort();
  }
  TCellHolder written(list.WriteToCell());
  TFileList again;
  again.ReadFromCell(written.get());
  if (Describe(again, true) != Describe(list, true)) std::abort();
}

void FuzzText(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ProcessPath("files_lst", ".lst");
  fuzz::WriteFile(path, data, size);
  TFileList list;
  list.LoadFromFile(path);
  list.SaveToFile(path);
  TFileList again;
  again.LoadFromFile(path);
  if (Describe(again, false) != Describe(list, false)) std::abort();
}

void FuzzRequest(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  const auto offset = static_cast<std::int32_t>(LoadLE32(data));
  const auto length = static_cast<std::int32_t>(LoadLE32(data + 4));
  const std::string_view name(reinterpret_cast<const char*>(data + 8), size - 8);
  std::string safe;
  try {
    safe = CheckFilePartRequest(name, offset, length);
  } catch (const std::exception&) {
    return;
  }
  if (offset < 0 || length < 0 || length > kMaxFilePartSize || !SafeName(safe)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  switch (data[0] % 3) {
    case 0:
      FuzzRecord(data + 1, size - 1);
      break;
    case 1:
      FuzzText(data + 1, size - 1);
      break;
    default:
      FuzzRequest(data + 1, size - 1);
      break;
  }
  return 0;
}
