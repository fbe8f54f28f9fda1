/*
 * Converts record headers to and from their 12 bytes, works out the clusters a record takes, and
 * checks a body against its header. Decoding comes first, then the free-run test, which settles
 * whether Size means clusters or body bytes. Body faults are returned as text, so the caller can
 * pass them on with the file position to be logged and raised.
 */
#include "storage/store/object_record.h"

#include <cstring>
#include <exception>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/format.h"
#include "storage/store/bank_file.h"
#include "storage/store/store_interface.h"

namespace kr {

void EncodeRecordHeader(const TRecordHeader& header, std::uint8_t (&bytes)[kRecordHeaderSize]) {
  StoreLE32(bytes, header.Size);
  StoreLE32(bytes + 4, header.Checksum);
  StoreLE32(bytes + 8, header.Id);
}

TRecordHeader DecodeRecordHeader(const std::uint8_t (&bytes)[kRecordHeaderSize]) {
  return {LoadLE32(bytes), LoadLE32(bytes + 4), LoadLE32(bytes + 8)};
}

bool IsFreeRun(const TRecordHeader& header) {
  return header.Checksum == kFreeRunChecksumTag && header.Id == kFreeRunIdTag;
}

TRecordHeader FreeRunHeader(std::uint32_t clusters) {
  return {clusters, kFreeRunChecksumTag, kFreeRunIdTag};
}

std::uint32_t ClustersOfSize(std::uint64_t packedSize, std::uint32_t clusterSize) {
  // Adding clusterSize - 1 rounds up: with 64-byte clusters, 52 packed bytes give 127 / 64 = 1 and
  // 53 give 128 / 64 = 2. The sum is 64-bit, and clusterSize must not be zero.
  return static_cast<std::uint32_t>((packedSize + kRecordHeaderSize + clusterSize - 1) /
                                    clusterSize);
}

std::uint32_t ClustersOf(PConstCellTree tree, std::uint32_t clusterSize) {
  return ClustersOfSize(CellTreePackedSize(tree), clusterSize);
}

std::uint32_t RecordClusters(const TRecordHeader& header, std::uint32_t clusterSize) {
  // A free run of Size 100 is 100 clusters, while a 100-byte tree in 64-byte clusters takes 2.
  return IsFreeRun(header) ? header.Size : ClustersOfSize(header.Size, clusterSize);
}

std::string RecordBodyFault(const TRecordHeader& header, const void* body) {
  // The caller must supply at least header.Size readable bytes.
  const std::uint32_t checksum = BufferChecksum(body, header.Size);
  if (checksum != header.Checksum)
    return plat::Format("контрольная сумма %u не совпадает с записанной %u",
                        {checksum, header.Checksum});
  try {
    CheckCellTreeBlock(body, header.Size);
  } catch (const std::exception& e) {
    return e.what();
  }
  // Read only after the block check passes, because the cast treats the bytes as a cell tree.
  const std::uint32_t head = TreeHeadNumber(static_cast<PConstCellTree>(body));
  if (head != header.Id)
    return plat::Format("номер %u в объекте не совпадает с номером %u в заголовке записи",
                        {head, header.Id});
  return {};
}

void RaiseCorruptRecord(std::string_view fileName, std::int64_t fileOffset,
                        std::string_view reason) {
  const std::string text = plat::Format("Повреждена запись в файле %s, смещение %d: %s",
                                        {fileName, fileOffset, reason});
  StoreEngineLog().Write(text);
  RaiseError(text);
}

}  // namespace kr
