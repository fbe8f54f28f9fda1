// Reading and writing an open file at an offset, without using or moving its position: one call
// each, so that a stream that keeps its own position needs no seek. Errors as TFile's own reads
// and writes raise them, and the write faults that tests arm (file_faults.h) apply as to
// TFile::Write.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace kr::plat {

// Up to count bytes at the offset; fewer only at the end of the file.
int64_t FileReadAt(TFile& file, int64_t offset, void* buffer, int64_t count);
// All count bytes at the offset, or raises. `written`, when given, counts the bytes that reached
// the file, also when the write fails.
void FileWriteAt(TFile& file, int64_t offset, const void* buffer, int64_t count,
                 int64_t* written = nullptr);

}  // namespace kr::plat
