#include "storage/structured/journaled_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/utils.h"
#include "platform/folder.h"

namespace kr {

namespace {

constexpr char kJournalMagic[8] = {'K', 'R', 'J', 'R', 'N', 'L', '0', '1'};
constexpr std::int64_t kTrailerTail = 8 + 4 + 4 + 8;  // size, count, checksum, magic
constexpr std::int64_t kEntrySize = 16;

std::string FolderOf(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : fileName.substr(0, slash);
}

}  // namespace

TJournaledFileStream::TJournaledFileStream(std::string_view fileName, std::uint32_t mode)
    : File_(fileName, mode), JournalName_(std::string(fileName) + ".journal") {
  if (mode == plat::fmCreate)
    plat::DeleteFile(JournalName_);  // a journal of a file made anew belongs to nothing
  else if (File_.CanWrite())
    Recover(File_, JournalName_);
  Size_ = FileSize_ = Cut_ = File_.Size();
}

TJournaledFileStream::~TJournaledFileStream() {
  // A journal left behind is finished or dropped by the next open.
  try {
    Commit();
  } catch (...) {
  }
}

bool TJournaledFileStream::Recover(plat::TFile& file, const std::string& journalName) {
  if (!plat::FileExists(journalName)) return false;
  {
    plat::TFile journal(journalName, plat::fmOpenRead | plat::fmShareExclusive);
    const std::int64_t length = journal.Size();
    std::uint8_t tail[kTrailerTail];
    bool valid = length >= kTrailerTail &&
                 journal.ReadAt(length - kTrailerTail, tail, kTrailerTail) == kTrailerTail &&
                 std::memcmp(tail + 16, kJournalMagic, 8) == 0;
    std::vector<std::uint8_t> entries;
    std::int64_t newSize = 0;
    std::uint32_t count = 0;
    if (valid) {
      newSize = LoadLE<std::int64_t>(tail);
      count = LoadLE<std::uint32_t>(tail + 8);
      const std::uint32_t checksum = LoadLE<std::uint32_t>(tail + 12);
      const std::int64_t entryBytes = static_cast<std::int64_t>(count) * kEntrySize;
      valid = newSize >= 0 && entryBytes + kTrailerTail <= length;
      if (valid) {
        entries.resize(static_cast<std::size_t>(entryBytes + 8));
        const std::int64_t at = length - kTrailerTail - entryBytes;
        valid = journal.ReadAt(at, entries.data(), entryBytes + 8) == entryBytes + 8 &&
                BufferChecksum(entries.data(), entries.size()) == checksum;
        if (valid) {
          // Every slot lies before the entries, every page inside the new size.
          const std::int64_t slots = at / TJournaledFileStream::kPageSize;
          for (std::uint32_t i = 0; i < count && valid; ++i) {
            const auto page = LoadLE<std::int64_t>(entries.data() + kEntrySize * i);
            const auto slot = LoadLE<std::int64_t>(entries.data() + kEntrySize * i + 8);
            // page * kPageSize < newSize, without multiplying an unchecked number.
            const std::int64_t pages = newSize / TJournaledFileStream::kPageSize +
                                       (newSize % TJournaledFileStream::kPageSize != 0 ? 1 : 0);
            valid = page >= 0 && page < pages && slot >= 0 && slot < slots;
          }
        }
      }
    }
    if (valid) {
      std::vector<std::uint8_t> image(static_cast<std::size_t>(TJournaledFileStream::kPageSize));
      for (std::uint32_t i = 0; i < count; ++i) {
        const auto page = LoadLE<std::int64_t>(entries.data() + kEntrySize * i);
        const auto slot = LoadLE<std::int64_t>(entries.data() + kEntrySize * i + 8);
        const std::int64_t size =
            std::min(TJournaledFileStream::kPageSize, newSize - page * TJournaledFileStream::kPageSize);
        if (journal.ReadAt(slot * TJournaledFileStream::kPageSize, image.data(), size) != size)
          throw plat::EInOutError("Cannot read the journal \"" + journalName + "\": short read", EIO);
        file.WriteAt(page * TJournaledFileStream::kPageSize, image.data(), size);
      }
      file.SetSize(newSize);
      file.Flush();
    }
  }
  plat::DeleteFile(journalName);
  plat::FlushFolder(FolderOf(journalName));
  return true;
}

std::int64_t TJournaledFileStream::SlotOf(std::int64_t page) {
  const auto found = Pages_.find(page);
  if (found != Pages_.end()) return found->second;
  if (!Journal_) Journal_ = std::make_unique<plat::TFile>(JournalName_, plat::fmCreate);
  const auto slot = static_cast<std::int64_t>(Pages_.size());
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kPageSize), 0);
  const std::int64_t start = page * kPageSize;
  const std::int64_t kept = std::min(FileSize_, Cut_);
  if (start < kept) {
    const std::int64_t n = std::min(kPageSize, kept - start);
    if (File_.ReadAt(start, image.data(), n) != n)
      throw plat::EInOutError("Cannot read file \"" + File_.FileName() + "\": short read", EIO);
  }
  Journal_->WriteAt(slot * kPageSize, image.data(), kPageSize);
  Pages_.emplace(page, slot);
  return slot;
}

void TJournaledFileStream::ReadPage(std::int64_t page, std::int64_t offset, std::uint8_t* buffer,
                                    std::int64_t count) {
  const auto found = Pages_.find(page);
  if (found != Pages_.end()) {
    if (Journal_->ReadAt(found->second * kPageSize + offset, buffer, count) != count)
      throw plat::EInOutError("Cannot read the journal \"" + JournalName_ + "\": short read", EIO);
    return;
  }
  const std::int64_t at = page * kPageSize + offset;
  const std::int64_t inFile = std::clamp<std::int64_t>(std::min(FileSize_, Cut_) - at, 0, count);
  if (inFile > 0 && File_.ReadAt(at, buffer, inFile) != inFile)
    throw plat::EInOutError("Cannot read file \"" + File_.FileName() + "\": short read", EIO);
  std::memset(buffer + inFile, 0, static_cast<std::size_t>(count - inFile));
}

int64_t TJournaledFileStream::Read(void* buffer, int64_t count) {
  CheckUsable();
  count = std::clamp<std::int64_t>(Size_ - Position_, 0, std::max<std::int64_t>(count, 0));
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t page = (Position_ + done) / kPageSize;
    const std::int64_t offset = (Position_ + done) % kPageSize;
    const std::int64_t n = std::min(count - done, kPageSize - offset);
    ReadPage(page, offset, out + done, n);
    done += n;
  }
  Position_ += count;
  return count;
}

int64_t TJournaledFileStream::Write(const void* buffer, int64_t count) {
  CheckUsable();
  if (count <= 0) return 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t page = (Position_ + done) / kPageSize;
    const std::int64_t offset = (Position_ + done) % kPageSize;
    const std::int64_t n = std::min(count - done, kPageSize - offset);
    const std::int64_t slot = SlotOf(page);
    Journal_->WriteAt(slot * kPageSize + offset, in + done, n);
    done += n;
  }
  Position_ += count;
  Size_ = std::max(Size_, Position_);
  return count;
}

int64_t TJournaledFileStream::Seek(int64_t offset, plat::TSeekOrigin origin) {
  std::int64_t result = offset;
  if (origin == plat::TSeekOrigin::soCurrent) result += Position_;
  if (origin == plat::TSeekOrigin::soEnd) result += Size_;
  if (result < 0) throw plat::EStreamError("Seek before the start of the stream");
  Position_ = result;
  return Position_;
}

int64_t TJournaledFileStream::Size() { return Size_; }

void TJournaledFileStream::SetSize(int64_t size) {
  CheckUsable();
  if (size < 0) throw plat::EStreamError("Negative stream size");
  if (size < Size_) {
    // What is cut off reads as zeros when the stream grows again: the file's bytes from the cut
    // on are no longer read, pages past it are forgotten, and the tail of the page it splits is
    // cleared.
    Cut_ = std::min(Cut_, size);
    const std::int64_t splitPage = size / kPageSize;
    const std::int64_t keep = size % kPageSize;
    for (auto it = Pages_.lower_bound(keep == 0 ? splitPage : splitPage + 1); it != Pages_.end();)
      it = Pages_.erase(it);
    const auto split = Pages_.find(splitPage);
    if (keep != 0 && split != Pages_.end()) {
      std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kPageSize - keep), 0);
      Journal_->WriteAt(split->second * kPageSize + keep, zeros.data(), kPageSize - keep);
    }
  }
  Size_ = size;
}

void TJournaledFileStream::Commit() {
  CheckUsable();
  if (!Pending()) return;
  // The file's pages between a cut and the size the stream grew back to hold zeros now.
  if (Cut_ < FileSize_) {
    for (std::int64_t page = Cut_ / kPageSize; page * kPageSize < std::min(Size_, FileSize_); ++page)
      SlotOf(page);
  }
  if (!Journal_) Journal_ = std::make_unique<plat::TFile>(JournalName_, plat::fmCreate);
  // Pages past the end are not copied; the size cuts them.
  std::vector<std::uint8_t> trailer;
  std::uint32_t count = 0;
  for (const auto& [page, slot] : Pages_) {
    if (page * kPageSize >= Size_) continue;
    std::uint8_t entry[kEntrySize];
    StoreLE<std::int64_t>(entry, page);
    StoreLE<std::int64_t>(entry + 8, slot);
    trailer.insert(trailer.end(), entry, entry + kEntrySize);
    ++count;
  }
  std::uint8_t size[8];
  StoreLE<std::int64_t>(size, Size_);
  trailer.insert(trailer.end(), size, size + 8);
  const std::uint32_t checksum = BufferChecksum(trailer.data(), trailer.size());
  std::uint8_t tail[16];
  StoreLE<std::uint32_t>(tail, count);
  StoreLE<std::uint32_t>(tail + 4, checksum);
  std::memcpy(tail + 8, kJournalMagic, 8);
  trailer.insert(trailer.end(), tail, tail + 16);
  const std::int64_t at = static_cast<std::int64_t>(Pages_.size()) * kPageSize;
  Journal_->SetSize(at);
  Journal_->WriteAt(at, trailer.data(), static_cast<std::int64_t>(trailer.size()));
  Journal_->Flush();
  plat::FlushFolder(FolderOf(JournalName_));
  // From here the change is made: a crash finishes it at the next open. When copying it into
  // the file fails, the journal must stay as it is for that open: the stream takes no more work.
  Journal_.reset();
  Pages_.clear();
  try {
    Recover(File_, JournalName_);
  } catch (...) {
    Broken_ = true;
    throw;
  }
  FileSize_ = Size_ = Cut_ = File_.Size();
}

void TJournaledFileStream::Rollback() {
  Pages_.clear();
  Journal_.reset();
  // A completed journal is a change made: it stays for the next call or the next open.
  if (!Broken_) plat::DeleteFile(JournalName_);
  Size_ = Cut_ = FileSize_;
}

// After a failed copy the completed journal is copied again before any more work (copying it
// twice does no harm): a passing fault of the disk costs one operation, not the stream.
void TJournaledFileStream::CheckUsable() {
  if (!Broken_) return;
  try {
    Recover(File_, JournalName_);
  } catch (const plat::Exception& e) {
    throw plat::EInOutError("The changes of \"" + File_.FileName() +
                                "\" wait in its journal for the next open. " + e.Message,
                            EIO);
  }
  Broken_ = false;
  FileSize_ = Size_ = Cut_ = File_.Size();
}
}  // namespace kr
