// A file stream whose changes reach the file only as a whole: the writes between two commits
// collect in a journal file beside it ("<file>.journal") and are copied into the file when
// Commit runs, so that a crash leaves the file as it was at one commit or the next, never in
// between. The structured storages of the form stores sit on it: their block writes are not
// ordered to survive a crash on their own (a folder file rewritten over several blocks, a chain
// grown before its entry's size).
//
// Journal file:
//   page images, 1024 bytes each, at 1024 * slot
//   then, once committed, the trailer:
//     count entries of {i64 page number, i64 slot}
//     i64 new size of the file, u32 count, u32 checksum (BufferChecksum of the entries and the
//     size), 8 bytes "KRJRNL01"
// A journal whose trailer is missing or does not check out is an unfinished change: it is
// dropped. A checked journal is copied into the file again (copying twice does no harm).
//
// Reads see the changes not yet committed. Nothing is cached in memory but the page index.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/stream.h"

namespace kr {

class TJournaledFileStream : public plat::TStream {
 public:
  static constexpr std::int64_t kPageSize = 1024;

  // Opens the file as plat::TFileStream would (a missing file with fmCreate), then finishes or
  // drops what the journal beside it holds.
  TJournaledFileStream(std::string_view fileName, std::uint32_t mode);
  // Commits what is pending; an error there is swallowed (the file keeps the last commit).
  ~TJournaledFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  // Copies the pending changes into the file through the journal and syncs both; nothing when
  // nothing is pending. When the copy into the file fails after the journal was completed, the
  // error passes on and the next call copies the journal again first (refusing the call while
  // that fails too); a crash before that leaves it to the next open.
  void Commit();
  // Forgets the changes since the last commit: the stream shows the file as it is.
  void Rollback();
  bool Pending() const { return !Pages_.empty() || Size_ != FileSize_ || Cut_ != FileSize_; }

  const std::string& FileName() const { return File_.FileName(); }
  const std::string& JournalName() const { return JournalName_; }
  plat::TFile& File() { return File_; }

  // What the journal beside a file holds is copied into it (when committed) and the journal
  // removed; false when there was nothing to finish.
  static bool Recover(plat::TFile& file, const std::string& journalName);

 private:
  // The journal slot of the page, made from the file's bytes on first change.
  std::int64_t SlotOf(std::int64_t page);
  void ReadPage(std::int64_t page, std::int64_t offset, std::uint8_t* buffer, std::int64_t count);
  void CheckUsable();

  plat::TFile File_;
  std::string JournalName_;
  std::unique_ptr<plat::TFile> Journal_;
  std::map<std::int64_t, std::int64_t> Pages_;  // page -> slot
  std::int64_t Size_ = 0;      // the size the stream shows
  std::int64_t FileSize_ = 0;  // the file's size at the last commit
  std::int64_t Cut_ = 0;       // the least size since then: the file's bytes from here are gone
  std::int64_t Position_ = 0;
  bool Broken_ = false;  // a completed journal is still to be copied into the file
};

}  // namespace kr
