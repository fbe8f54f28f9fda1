// A container index keeper file of any bytes: it is refused, or every item and child record can
// be read in both pack modes without a crash; a failed read is an engine error, never a fault.
#include "foundation/registry/container_index_keeper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/exception.h"

namespace {

void ReadAll(kr::TContainerIndexKeeper& keeper) {
  const int count = keeper.GetCount();
  for (int i = 0; i <= count && i <= 64; ++i) {
    try {
      keeper.GetItemValue(i);
    } catch (const kr::plat::Exception&) {
    }
    char buffer[16];
    keeper.GetDataSize(i);
    keeper.ReadData(i, buffer, sizeof buffer);
  }
  const int last = keeper.GetLastIndex();
  for (int i = 1; i <= last && i <= 16; ++i) {
    const int records = keeper.GetItemCount(i);
    for (int j = 1; j <= records && j <= 16; ++j) {
      try {
        keeper.BeginChild(i, j);
      } catch (const kr::plat::Exception&) {
        continue;
      }
      try {
        keeper.GetCount();
        keeper.GetItemValue(1);
      } catch (const kr::plat::Exception&) {
      }
      keeper.EndChild();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    kr::CheckCellTreeBlock(data, size);
  } catch (const kr::plat::Exception&) {
    return 0;
  }
  for (std::uint8_t mode : {0, 1}) {
    void* block = std::malloc(size);
    if (!block) return 0;
    std::memcpy(block, data, size);
    auto keeper = kr::ContainerIndexKeeperOn(
        std::make_unique<kr::TObjMaker>(kr::TObjMaker::CreateOn, static_cast<kr::PCellTree>(block), true));
    keeper->SetPackMode(mode);
    ReadAll(*keeper);
  }
  return 0;
}
