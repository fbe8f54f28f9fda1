// Helpers for the structured-storage tests: raw looks at the bytes of a storage stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "platform/stream.h"

namespace kr::test {

inline uint32_t StgU32(plat::TMemoryStream& s, int64_t at) {
  return LoadLE32(s.Memory() + at);
}

inline void StgPutU32(plat::TMemoryStream& s, int64_t at, uint32_t v) {
  StoreLE32(s.Memory() + at, v);
}

// Header field i (-6 .. 0) lies at byte 1020 + 4 * i.
inline uint32_t StgHeader(plat::TMemoryStream& s, int index) { return StgU32(s, 1020 + 4 * index); }

// The FAT entry of data block b.
inline uint32_t StgFAT(plat::TMemoryStream& s, int32_t b) {
  const int32_t j = (b - 1) / 257, k = (b - 1) % 257;
  return StgU32(s, (1 + 257 * static_cast<int64_t>(j)) * 1024 + 4 * (k - 1));
}

inline void StgSetFAT(plat::TMemoryStream& s, int32_t b, uint32_t v) {
  const int32_t j = (b - 1) / 257, k = (b - 1) % 257;
  StgPutU32(s, (1 + 257 * static_cast<int64_t>(j)) * 1024 + 4 * (k - 1), v);
}

// The free list from the header, stopping after `limit` steps.
inline std::vector<int32_t> StgFreeList(plat::TMemoryStream& s, size_t limit = 100000) {
  std::vector<int32_t> out;
  for (uint32_t b = StgHeader(s, -3); b != 0 && out.size() < limit; b = StgFAT(s, static_cast<int32_t>(b)))
    out.push_back(static_cast<int32_t>(b));
  return out;
}

inline std::string StgRead(plat::TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

}  // namespace kr::test
