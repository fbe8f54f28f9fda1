/*
 * Replaces files by writing a temporary beside the target and renaming it over, clears away
 * temporaries whose writer was killed, and reads files back in one piece. The writer and the
 * cleanup agree only through the name pattern: both build on the same tag size and ending, so a
 * change to the naming must reach both. The functions keep no state between calls.
 */
#include "storage/blob/blob_file_io.h"

#include <cctype>
#include <chrono>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/folder_scan.h"

namespace kr {

namespace {

// The temporaries of a path: its name, a dot, kTemporaryTagSize hexadecimal digits, ".tmp".
constexpr std::size_t kTemporaryTagSize = 8;
constexpr std::string_view kTemporaryEnd = ".tmp";

// The length is compared first, which keeps the later index and substr calls inside the name. For
// "a.bin" a temporary has 5 + 1 + 8 + 4 = 18 characters, as in "a.bin.0f3A9c21.tmp";
// "a.bin.old.tmp" has 13 and fails at once.
bool IsTemporaryOf(std::string_view name, std::string_view fileName) {
  if (name.size() != fileName.size() + 1 + kTemporaryTagSize + kTemporaryEnd.size()) return false;
  if (name.substr(0, fileName.size()) != fileName || name[fileName.size()] != '.') return false;
  if (name.substr(name.size() - kTemporaryEnd.size()) != kTemporaryEnd) return false;
  for (char c : name.substr(fileName.size() + 1, kTemporaryTagSize)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

void RemoveLeftoverTemporaries(std::string_view path, std::size_t limit) {
  const std::string target(path);
  const std::string folder = ExtractFileDir(target);
  const std::string fileName = ExtractFileName(target);
  // A name with wildcards would widen the scan's mask past the file's own temporaries.
  if (fileName.empty() || fileName.find_first_of("*?") != std::string::npos) return;
  constexpr std::int64_t kMinuteNs = 60LL * 1000 * 1000 * 1000;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  bool more = false;
  const std::string mask = JoinPath(folder, fileName + ".*" + std::string(kTemporaryEnd));
  for (const plat::TSearchRec& entry : plat::ScanFolderUpTo(mask, plat::faAnyFile, limit, more)) {
    // The mask "a.bin.*.tmp" also matches names of other shapes, so each entry is tested against
    // the exact pattern.
    if (!IsTemporaryOf(entry.Name, fileName)) continue;
    if ((entry.Attr & (plat::faDirectory | plat::faSymLink | plat::faSysFile)) != 0) continue;
    // A time in the future gives a negative age, which is below a minute too, so such a file
    // stays.
    if (now - entry.Time < kMinuteNs) continue;
    const std::string temporary = JoinPath(folder, entry.Name);
    try {
      // A writer holds its temporary exclusively until it is renamed: one that opens exclusively
      // has no writer.
      plat::TFile held(temporary, plat::fmOpenRead | plat::fmShareExclusive);
      plat::DeleteFile(temporary);
    } catch (const std::exception&) {
      // Held by a write that is running, or gone meanwhile.
    }
  }
}

void WriteFileReplacing(std::string_view path, const void* data, std::size_t size, bool durable) {
  const std::string target(path);
  const std::string temporary =
      target + "." + NewGuidHex().substr(0, kTemporaryTagSize) + std::string(kTemporaryEnd);
  try {
    plat::TFile file(temporary, plat::fmCreate);
    if (size) file.Write(data, static_cast<std::int64_t>(size));
    file.Flush();
    // Closed before the rename, since some platforms refuse to rename an open file.
    file.Close();
    if (!plat::RenameFileReplace(temporary, target)) {
      // Saved at once, because building the message may overwrite errno.
      const int error = errno;
      throw plat::EInOutError("Cannot rename \"" + temporary + "\" to \"" + target + "\". " +
                                  plat::FileErrorText(error),
                              error);
    }
  } catch (...) {
    // A failed rename ends up here as well as a failed write.
    plat::DeleteFile(temporary);
    throw;
  }
  if (durable) {
    const std::string folder = ExtractFileDir(target);
    // The rename changes the folder's entries, so it is sure to outlast a power loss only once the
    // folder is flushed. The target is already replaced here, so an error from this step does not
    // undo the write.
    plat::FlushFolder(folder.empty() ? BaseFolder() : folder);
  }
}

std::string ReadWholeFile(std::string_view path, std::int64_t limit) {
  plat::TFile file(path, plat::fmOpenRead | plat::fmShareDenyWrite);
  const std::int64_t size = file.Size();
  // Tested before the buffer is allocated; a file of exactly limit bytes still passes.
  if (size > limit) RaiseErrorFmt("Файл \"%s\" слишком велик", {path});
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Without this check a short read would return a tail of zero bytes as if it were content.
  if (size && file.Read(bytes.data(), size) != size) {
    throw plat::EInOutError("Cannot read file \"" + std::string(path) + "\": short read", EIO);
  }
  return bytes;
}

}  // namespace kr
