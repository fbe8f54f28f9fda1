#include "storage/blob/blob_file_io.h"

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/base/utils.h"
#include "platform/file.h"
#include "platform/folder.h"

namespace kr {

void WriteFileReplacing(std::string_view path, const void* data, std::size_t size, bool durable) {
  const std::string target(path);
  const std::string temporary = target + "." + NewGuidHex().substr(0, 8) + ".tmp";
  try {
    plat::TFile file(temporary, plat::fmCreate);
    if (size) file.Write(data, static_cast<std::int64_t>(size));
    file.Flush();
    file.Close();
    if (!plat::RenameFileReplace(temporary, target)) {
      const int error = errno;
      throw plat::EInOutError("Cannot rename \"" + temporary + "\" to \"" + target + "\". " +
                                  plat::FileErrorText(error),
                              error);
    }
  } catch (...) {
    plat::DeleteFile(temporary);
    throw;
  }
  if (durable) {
    const std::string folder = ExtractFileDir(target);
    plat::FlushFolder(folder.empty() ? BaseFolder() : folder);
  }
}

std::string ReadWholeFile(std::string_view path, std::int64_t limit) {
  plat::TFile file(path, plat::fmOpenRead | plat::fmShareDenyWrite);
  const std::int64_t size = file.Size();
  if (size > limit) RaiseErrorFmt("Файл \"%s\" слишком велик", {path});
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size && file.Read(bytes.data(), size) != size) {
    throw plat::EInOutError("Cannot read file \"" + std::string(path) + "\": short read", EIO);
  }
  return bytes;
}

}  // namespace kr
