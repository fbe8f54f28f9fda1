// Arbitrary bytes as the pages of a stored list, walked through the list cursor: the input is a
// run of frames, each a little-endian u32 length and that many bytes. A frame that is no
// well-formed cell tree is refused as the object service's readers refuse it; every other frame
// is stored in a write state of an enterprise object service on the memory store as a list page:
// under the id in its header when that is a list id not taken yet, else under the next free id
// of a fixed range (written into its header, as the service wants the two to agree). The first
// stored page is the root. The cursor then opens the list, reads its count, goes to every
// position (the first 300), locates the keys it read in every mode, moves, saves and restores
// its path, holds a snapshot, inserts and deletes, and destroys the list. A damaged list must
// raise an error; nothing may crash, hang or read out of bounds. The state is reset afterwards.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "data/values/data_list.h"
#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "storage/enterprise/enterprise_service.h"
#include "memory_store.h"
#include "fuzz_support.h"

namespace {

using namespace kr;

constexpr TObjId kFirstFuzzPageId = 0x60000000;
constexpr std::size_t kMaxPages = 64;
constexpr std::int32_t kMaxPositions = 300;

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

TEnterpriseObjectService& Service() {
  static TEnterpriseObjectService* service = [] {
    auto* made = new TEnterpriseObjectService(fuzz::MemoryStoreParams());  // lives for the whole run
    made->Start();
    return made;
  }();
  return *service;
}

void Walk(TState2& state, TObjId root) {
  TDataListMan manager;
  TDataList list(&manager);
  list.Name = "fuzz";
  try {
    list.Open(&state, root);
  } catch (const std::exception&) {
    return;
  }
  const std::int32_t count = list.Count();
  std::vector<TCellHolder> keys;
  std::vector<TCellHolder> data;
  for (std::int32_t p = 0; p <= count && p < kMaxPositions; ++p) {
    Try([&] {
      list.SetPosition(p);
      PConstCell key = list.CurrentKeyCell();
      PConstCell value = list.CurrentDataCell();
      if (keys.size() < 8 && key) keys.emplace_back(CopyCell(key));
      if (data.size() < 8 && value) data.emplace_back(CopyCell(value));
    });
  }
  Try([&] { (void)list.DumpText(); });
  for (std::uint8_t type = 0; type <= 4; ++type) {
    for (const TCellHolder& key : keys) {
      Try([&] { (void)list.Locate(type, key.get(), nullptr); });
      for (const TCellHolder& value : data) Try([&] { (void)list.Locate(type, key.get(), value.get()); });
    }
  }
  Try([&] { (void)list.Locate(0, nullptr, nullptr); });
  for (std::int32_t delta : {1, -1, 7, -7, 40, -40, count, -count}) {
    Try([&] { (void)list.Move(delta); });
    Try([&] { (void)list.MoveClamped(delta); });
  }
  Try([&] {
    list.SetPosition(count / 2);
    list.SavePath();
    list.SetPosition(0);
    list.RestorePath();
  });
  Try([&] {
    list.BeginSnapshot();
    list.SetPosition(count);
    list.EndSnapshot();
  });
  Try([&] { (void)list.SearchMode(); });
  Try([&] {
    list.Locate(kLocateInsertPos, keys.empty() ? nullptr : keys.front().get(), nullptr);
    list.Insert(keys.empty() ? nullptr : TCellHolder(CopyCell(keys.front().get())), nullptr);
  });
  Try([&] {
    list.SetPosition(0);
    list.Delete();
  });
  Try([&] { list.DestroyList(); });
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Service();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size > 0x40000) return 0;
  TEnterpriseObjectService& service = Service();
  std::unique_ptr<TState2> state = service.OpenState(false);
  auto& writer = dynamic_cast<TCustomWriteState2&>(*state);
  std::set<TObjId> taken;
  TObjId next = kFirstFuzzPageId;
  TObjId root = 0;
  std::size_t at = 0;
  while (at + 4 <= size && taken.size() < kMaxPages) {
    const std::uint32_t length = LoadLE32(input + at);
    at += 4;
    if (length > size - at) break;
    std::vector<std::uint8_t> block(input + at, input + at + length);
    at += length;
    try {
      CheckCellTreeBlock(block.data(), block.size());
    } catch (const std::exception&) {
      continue;  // the service's readers refuse such a record
    }
    auto* tree = reinterpret_cast<PCellTree>(block.data());
    TObjId id = CustomObjGetID(tree);
    if (id < kFirstListIdBound || id > kFirstListId || taken.count(id)) {
      while (taken.count(next)) ++next;
      id = next;
      try {
        SetObjHeaderWord(tree, kObjHeaderIdOffset, id);
      } catch (const std::exception&) {
        continue;  // no room for an id: not a record the service keeps
      }
    }
    try {
      writer.ObjPut(id, tree);
    } catch (const std::exception&) {
      continue;
    }
    taken.insert(id);
    if (!root) root = id;
  }
  if (root) Walk(*state, root);
  Try([&] { writer.Reset(); });
  return 0;
}
