// Whole-file reads and crash-safe whole-file writes shared by the blob stores and the disk file
// system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// Writes the bytes to a new file beside the target (the target's name, a dot, a random part and
// ".tmp"), flushes it and renames it over the target in one atomic step, so that a crash leaves
// the old file or the new one whole, never half of one. With durable, the folder is flushed too.
// The target's folder must exist. On failure the temporary file is removed and the file layer's
// error passes on.
void WriteFileReplacing(std::string_view path, const void* data, std::size_t size, bool durable);

// The whole file's bytes; a file larger than limit bytes raises "Файл "%s" слишком велик".
// The file layer's error when it cannot be read.
std::string ReadWholeFile(std::string_view path, std::int64_t limit);

}  // namespace kr
