// What the group copy crash test's child and the test share: the forms written, their keys and
// the GUID of the external configuration they are copied into.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/base/utils.h"
#include "storage/forms/form_configurations.h"

namespace kr::test {

inline constexpr int kGroupCopyFormCount = 50;
inline constexpr const char* kGroupCopyTargetGUID = "6C0B9E1D2A3F4E5D8C7B6A5948372615";

// Form i (from 0): of the first class when i is even, else of the second; its GUID from i.
inline TFormKey GroupCopyFormKey(int i, std::int32_t first, std::int32_t second) {
  char hex[33];
  std::snprintf(hex, sizeof hex, "A5C0F1E2D3B4A596%016X", static_cast<unsigned>(i + 1));
  TGUID guid{};
  [[maybe_unused]] const bool parsed = HexToBytes16(hex, &guid);
  return MakeFormKey(i % 2 == 0 ? first : second, guid);
}

}  // namespace kr::test
