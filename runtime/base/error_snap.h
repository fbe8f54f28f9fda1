// The error snapshot: what the program looked like when an unexpected error happened (message,
// time, an excerpt of the log, a screenshot). Saved as a pair of files in a folder, "Errors" by
// default, or carried to the server as a record.
//
// Record (numbered fields, each read only when present and of its kind; a record may come from a
// peer):
//   1  message      STR
//   2  log excerpt  STR
//   3  time         raw cell of the 8 bytes of the date-time (a double of days)
//   4  screenshot   the cell holding the JPEG bytes
//
// Files: "<folder>/Ошибка в <date time>.log" (the excerpt) and ".jpg" (the screenshot's bytes,
// empty without one), the date and time in the locale's format with the characters a file name
// may not hold replaced by "_".
//
// The server program keeps the snapshots its clients send; taking one of this program, with the
// screenshot, is the client's (CreateFor and TakeScreenShot, error_snap_capture.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell_tree.h"
#include "platform/datetime.h"
#include "foundation/containers/root_object.h"

namespace kr {

// The most of one log file that an excerpt reads (the newest part of a longer file), so that a
// snapshot's record stays within one cell.
inline constexpr std::size_t kMaxLogExcerptBytes = 2 * 1024 * 1024;

// What one connection may have the server keep of the snapshots its client sends: each record
// (its whole cell) at most MaxRecordBytes, at most MaxCount records and MaxTotalBytes in all, and
// at most MaxPerMinute within any minute.
struct TSnapshotLimits {
  std::size_t MaxRecordBytes = 4 * 1024 * 1024;
  int MaxCount = 10;
  std::size_t MaxTotalBytes = 16 * 1024 * 1024;
  int MaxPerMinute = 3;
};

// A connection's account of the snapshots it stored, against the limits.
class TSnapshotQuota {
 public:
  explicit TSnapshotQuota(TSnapshotLimits limits = {}) : FLimits(limits) {}

  // Empty when a record of this many bytes may be stored at the time given (plat::GetTickCount),
  // and it is counted; otherwise why it is refused ("Снимок ошибки отклонен: ..."), counting
  // nothing.
  std::string Admit(std::size_t bytes, std::uint32_t nowTicks);

  int Count() const { return FCount; }
  std::size_t Bytes() const { return FBytes; }
  const TSnapshotLimits& Limits() const { return FLimits; }

 private:
  TSnapshotLimits FLimits;
  int FCount = 0;
  std::size_t FBytes = 0;
  std::deque<std::uint32_t> FRecent;  // when the snapshots of the last minute were stored
};

class TErrorSnap : public TObject {
 public:
  // Empty, folder "Errors".
  TErrorSnap();
  ~TErrorSnap() override;
  TErrorSnap(const TErrorSnap&) = delete;
  TErrorSnap& operator=(const TErrorSnap&) = delete;

  // Message, the time now, the excerpt of the log file under the header and a screenshot; a
  // failure of the excerpt or of the screenshot leaves that part empty.
  static std::unique_ptr<TErrorSnap> CreateFor(std::string_view message, std::string_view logFile,
                               std::string_view header);

  void ReadFromRecord(PConstCellTree record);
  // A new tree (the caller owns it).
  PCellTree WriteToRecord() const;

  // Appends the lines of the log file written since shortly before the snapshot's time (or since
  // the log's last start), introduced by a header line. Raises the file layer's errors.
  void ReadLogExcerpt(std::string_view logFile, std::string_view header);
  // The screenshot becomes a new capture of the shared TScreenShot.
  void TakeScreenShot();
  // Writes the ".log" and ".jpg" pair into the folder (made with its parents when missing).
  // Raises the file system's errors.
  void Save() const;

  // The file name both files share (without folder and extension).
  std::string FileTitle() const;

  std::string Message;
  std::string LogExcerpt;
  plat::TDateTime Time = 0;
  // Relative paths are taken against the base folder.
  std::string Folder = "Errors";

  PConstCell Screenshot() const { return FScreenshot; }
  // Takes the cell over (nil clears).
  void SetScreenshot(PCell cell);

 private:
  PCell FScreenshot = nullptr;
};

}  // namespace kr
