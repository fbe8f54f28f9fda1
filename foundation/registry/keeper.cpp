/*
 * Implements the checked readers of a tagged value and the crash-proof saving and loading of a
 * keeper's file. A value carries one type code, and each reader tests that code before it touches
 * the field behind it. SaveToFile streams the keeper through WriteFileReplacing, which ends in
 * FinishFileReplacement. LoadFromFile calls the same FinishFileReplacement first, so a save that
 * was cut short is completed before the file is read.
 */
#include "foundation/registry/keeper.h"

#include <cerrno>
#include <limits>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/paths.h"

namespace kr {

namespace {

[[noreturn]] void RaiseInvalidConversion() {
  throw plat::EConvertError("Invalid variant type conversion");
}

// The folder that holds a file, for flushing its entries.
std::string FolderOfFile(std::string_view fileName) {
  // "/a/b.xml" gives "/a", and "/b.xml" gives "/" because cutting at slash 0 would leave an empty
  // path.
  const std::string path = plat::ResolvePath(fileName);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return plat::BaseDirectory();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

[[noreturn]] void RaiseMoveFailed(std::string_view from, std::string_view to, int error) {
  throw plat::EInOutError(
      plat::Format("Cannot move file \"%s\" to \"%s\". %s", {from, to, plat::FileErrorText(error)}), error);
}

}  // namespace

// --- TKeeperValue --------------------------------------------------------------------------

TKeeperValue TKeeperValue::Null() {
  TKeeperValue value;
  value.Type_ = varNull;
  return value;
}

TKeeperValue TKeeperValue::Date(plat::TDateTime date) {
  // The constructor tags by the C++ type of its argument, so the date tag has to be put on
  // afterwards.
  TKeeperValue value(date);
  value.Type_ = varDate;
  return value;
}

bool TKeeperValue::IsInteger() const {
  switch (Type_) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return true;
    default: return false;
  }
}

bool TKeeperValue::IsFloat() const { return Type_ == varSingle || Type_ == varDouble || Type_ == varDate; }

std::int64_t TKeeperValue::AsInteger() const {
  if (!IsInteger()) RaiseInvalidConversion();
  // Int_ holds an unsigned value as its bits: 2^63 is stored as a negative number and has no
  // signed equivalent.
  if (Type_ == varUInt64 && Int_ < 0) RaiseInvalidConversion();
  return Int_;
}

std::uint64_t TKeeperValue::AsUInt64() const {
  if (!IsInteger()) RaiseInvalidConversion();
  // A signed -1 raises, while a varUInt64 whose bits read as -1 is the valid value 2^64-1.
  if (Type_ != varUInt64 && Int_ < 0) RaiseInvalidConversion();
  return static_cast<std::uint64_t>(Int_);
}

double TKeeperValue::AsFloat() const {
  if (!IsFloat()) RaiseInvalidConversion();
  return Float_;
}

bool TKeeperValue::AsBoolean() const {
  if (Type_ != varBoolean) RaiseInvalidConversion();
  return Int_ != 0;
}

const std::string& TKeeperValue::AsString() const {
  if (Type_ != varOleStr) RaiseInvalidConversion();
  return Text_;
}

// Types are compared first, so an int32_t 1 differs from an int64_t 1. Two empty or two null
// values are equal through their zero Int_.
bool operator==(const TKeeperValue& a, const TKeeperValue& b) {
  if (a.Type_ != b.Type_) return false;
  if (a.Type_ == varOleStr) return a.Text_ == b.Text_;
  if (a.IsFloat()) return a.Float_ == b.Float_;
  return a.Int_ == b.Int_;
}

// --- Keepers -------------------------------------------------------------------------------

TKeeper::~TKeeper() = default;
TCustomStreamKeeper::~TCustomStreamKeeper() = default;
TCustomFileKeeper::~TCustomFileKeeper() = default;

void TCustomFileKeeper::SaveToFile() {
  WriteFileReplacing(GetFileName(), [this](plat::TStream& stream) { SaveToStream(stream); });
}

bool TCustomFileKeeper::LoadFromFile() {
  const std::string fileName = GetFileName();
  // This comes before the existence test: a crash during the very first save can leave a "new"
  // file and no file under the real name.
  FinishFileReplacement(fileName);
  if (!plat::FileExists(fileName)) return false;
  LoadFile(fileName);
  return true;
}

void TCustomFileKeeper::LoadFile(std::string_view fileName) {
  plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  LoadFromStream(file);
}

// --- Replacing files -----------------------------------------------------------------------

void FinishFileReplacement(std::string_view fileName) {
  const std::string next = std::string(fileName) + "new";
  if (!plat::FileExists(next)) return;
  if (!plat::RenameFileReplace(next, fileName)) RaiseMoveFailed(next, fileName, errno);
  plat::FlushFolder(FolderOfFile(fileName));
}

void WriteFileReplacing(std::string_view fileName, const std::function<void(plat::TStream&)>& write) {
  // An empty name would otherwise create files called just "tmp" and "new".
  if (fileName.empty()) {
    throw plat::EInOutError("Cannot create file \"\". " + plat::FileErrorText(ENOENT), ENOENT);
  }
  const std::string temporary = std::string(fileName) + "tmp";
  const std::string next = std::string(fileName) + "new";
  try {
    plat::TFileStream file(temporary, plat::fmCreate);
    write(file);
    // The content must reach the disk before the move, or a crash could leave a "new" file with
    // incomplete content.
    file.File().Flush();
  } catch (...) {
    plat::DeleteFile(temporary);
    throw;
  }
  if (!plat::RenameFileReplace(temporary, next)) {
    // The error is kept before DeleteFile, which may change errno.
    const int error = errno;
    plat::DeleteFile(temporary);
    RaiseMoveFailed(temporary, next, error);
  }
  plat::FlushFolder(FolderOfFile(fileName));
  FinishFileReplacement(fileName);
}

}  // namespace kr
