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

// Removes the temporary files that writes of WriteFileReplacing to the path left behind when they
// were killed: in the path's folder, the regular files named exactly like the temporaries of
// that path, that nobody holds open and that were last written more than a minute ago (a write
// running now holds its temporary open). Anything else in the folder is left alone, and so is a
// temporary that cannot be removed; nothing raises. At most `limit` of them are looked at.
void RemoveLeftoverTemporaries(std::string_view path, std::size_t limit = 64);

// The whole file's bytes; a file larger than limit bytes raises "Файл "%s" слишком велик".
// The file layer's error when it cannot be read.
std::string ReadWholeFile(std::string_view path, std::int64_t limit);

}  // namespace kr
