#include "storage/object_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "foundation/utils.h"

namespace kr {
namespace {

// The block-wise checksum must give BufferChecksum's value for every length and content: records
// written before it came are checked with it, and the disk format stays the same.
TEST(RecordChecksumTest, EqualsBufferChecksum) {
  std::mt19937 rnd(11);
  std::vector<std::uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rnd());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (std::size_t n : {127u, 128u, 129u, 200u, 216u, 1023u, 4096u, 4999u, 5000u})
    lengths.push_back(n);
  for (std::size_t n : lengths) {
    // Unaligned starts too.
    for (std::size_t offset : {0u, 1u, 3u}) {
      if (offset + n > bytes.size()) continue;
      EXPECT_EQ(RecordChecksum(bytes.data() + offset, n), BufferChecksum(bytes.data() + offset, n))
          << "length " << n << ", offset " << offset;
    }
  }
  // A sum that comes out 0 reads 1, as BufferChecksum's does.
  const std::vector<std::uint8_t> zeros(64, 0);
  EXPECT_EQ(RecordChecksum(zeros.data(), zeros.size()), 1u);
  EXPECT_EQ(RecordChecksum(zeros.data(), 0), BufferChecksum(zeros.data(), 0));
}

}  // namespace
}  // namespace kr
