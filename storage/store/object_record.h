// The object record: how one stored object or transaction lies in a bank file's data area.
//
//   cluster start
//   +0   u32 size       bytes of the packed cell tree that follows
//   +4   u32 checksum   BufferChecksum of those bytes (never 0)
//   +8   u32 id         object id (object bank) or transaction number (transaction bank)
//   +12  size bytes     the packed cell tree; its first user-data number equals id
//
// All numbers little-endian. A record takes ceil((size + 12) / cluster size) clusters.
//
// A run of free clusters inside an object bank is marked by a free-run record: size = length of
// the run in clusters, checksum = 0xC51C7FED, id = 0x3AE38013 (both tags together mark it), no
// body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cell_tree.h"

namespace kr {

inline constexpr std::uint32_t kRecordHeaderSize = 12;
inline constexpr std::uint32_t kFreeRunChecksumTag = 0xC51C7FED;
inline constexpr std::uint32_t kFreeRunIdTag = 0x3AE38013;
// Sizes above this are refused before anything is read ("Слишком большой объект").
inline constexpr std::uint32_t kMaxRecordSize = 0xC800000;

struct TRecordHeader {
  std::uint32_t Size = 0;
  std::uint32_t Checksum = 0;
  std::uint32_t Id = 0;
};

void EncodeRecordHeader(const TRecordHeader& header, std::uint8_t (&bytes)[kRecordHeaderSize]);
TRecordHeader DecodeRecordHeader(const std::uint8_t (&bytes)[kRecordHeaderSize]);

bool IsFreeRun(const TRecordHeader& header);
TRecordHeader FreeRunHeader(std::uint32_t clusters);

// ceil((packedSize + 12) / clusterSize).
std::uint32_t ClustersOfSize(std::uint64_t packedSize, std::uint32_t clusterSize);
// ClustersOfSize of the tree's packed size.
std::uint32_t ClustersOf(PConstCellTree tree, std::uint32_t clusterSize);
// The size field of a free-run record, else the clusters of the record.
std::uint32_t RecordClusters(const TRecordHeader& header, std::uint32_t clusterSize);

// Why a record's body does not match its header: empty when it does. Checks the checksum, that
// the bytes form one well-formed cell tree of exactly the header's size, and that the tree's
// first user-data number is the header's id.
std::string RecordBodyFault(const TRecordHeader& header, const void* body);

// Raises the corruption error of a record: "Повреждена запись в файле <file>, смещение <offset>:
// <reason>" (offset counted from the start of the file), after logging the same line.
[[noreturn]] void RaiseCorruptRecord(std::string_view fileName, std::int64_t fileOffset,
                                     std::string_view reason);

}  // namespace kr
