/*
 * Gathers an error's message, time, screenshot and log excerpt into a snapshot, converts it to and
 * from a cell-tree record, and saves it as a log and a picture. ReadLogExcerpt picks its lines by
 * comparing their time of day with Time, so Time must be set first. The excerpt it adds is held in
 * ANSI, while log files are read and written as UTF-8. A separate quota decides whether one more
 * snapshot may be stored, judging by those it admitted before.
 */
#include "runtime/base/error_snap.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "platform/regex.h"

namespace kr {

namespace {

// A line's time of day in the layout the excerpt's format names ("[thread] hh:nn:ss") and in the
// one our logging library writes ("dd.mm.yyyy hh:nn:ss.zzz [thread] ...").
const char* const kTimePatterns[] = {
    "^\\d{1,2}\\.\\d{1,2}\\.\\d{4} (\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.\\d+)? \\[\\d+\\]",
    "\\[\\d+\\] (\\d{1,2}):(\\d{1,2}):(\\d{1,2})",
};
constexpr std::string_view kLogStarted = "== Log started";
// Lines older than the error by this much end the excerpt.
constexpr std::int64_t kExcerptLeadMs = 2000;
constexpr int kHeaderRuleWidth = 88;

// The time of day of a log line in milliseconds; -1 when the line carries none.
std::int64_t LineTimeOfDay(std::vector<plat::TRegExpr>& patterns, const std::string& line) {
  for (plat::TRegExpr& pattern : patterns) {
    if (!pattern.Exec(line)) continue;
    std::int64_t ms = 0;
    for (int group = 1; group <= 3; ++group) {
      // Folds hours, minutes and seconds in base 60: 10:05:30 gives 10, 605, then 36330, returned
      // as 36330000. Fractions of a second are not captured, so a line's time is rounded down.
      ms = ms * 60 + std::stoi(pattern.Match(group));
    }
    return ms * 1000;
  }
  return -1;
}

// The lines of the newest kMaxLogExcerptBytes of the file (UTF-8 as written, CR LF or LF).
std::vector<std::string> ReadTailLines(std::string_view fileName) {
  // Denies nothing to others, so the log can be read while a logger still has it open for writing.
  plat::TFile file(fileName, plat::fmOpenRead | plat::fmShareDenyNone);
  const std::int64_t size = file.Size();
  const std::int64_t start =
      size > static_cast<std::int64_t>(kMaxLogExcerptBytes) ? size - kMaxLogExcerptBytes : 0;
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  file.Seek(start, 0);
  // Read may return fewer bytes than asked for; the zero filling must not end up as log text.
  bytes.resize(static_cast<std::size_t>(file.Read(bytes.data(), size - start)));
  std::size_t at = 0;
  if (start > 0) {
    // The first line read is cut: it starts after the first line feed.
    const std::size_t feed = bytes.find('\n');
    // With no line feed in the whole tail there is no complete line start, and the result is
    // empty.
    at = feed == std::string::npos ? bytes.size() : feed + 1;
  }
  std::vector<std::string> lines;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::size_t stop = end;
    if (stop > at && bytes[stop - 1] == '\r') --stop;
    lines.emplace_back(bytes, at, stop - at);
    at = end + 1;
  }
  return lines;
}

// Refuses NaN and infinity as well as dates outside the platform's range, because the number is
// copied from raw record bytes.
bool ValidTime(double time) {
  return std::isfinite(time) && time >= plat::MinDateTime && time <= plat::MaxDateTime;
}

}  // namespace

std::string TSnapshotQuota::Admit(std::size_t bytes, std::uint32_t nowTicks) {
  constexpr std::uint32_t kMinuteMs = 60000;
  // Ticks are appended in order of admission, so the oldest is in front and the loop may stop at
  // the first recent one. With admissions at 1000 and 30000, a call at 61000 drops the first,
  // exactly 60000 old, and keeps the second.
  while (!FRecent.empty() && plat::ElapsedTicks(FRecent.front(), nowTicks) >= kMinuteMs) {
    FRecent.pop_front();
  }
  const auto number = [](std::size_t n) { return static_cast<std::int64_t>(n); };
  if (bytes > FLimits.MaxRecordBytes) {
    return plat::Format("Снимок ошибки отклонен: %d байт, больше допустимых %d",
                        {number(bytes), number(FLimits.MaxRecordBytes)});
  }
  if (FCount >= FLimits.MaxCount) {
    return plat::Format("Снимок ошибки отклонен: соединение уже сохранило %d снимков",
                        {FCount});
  }
  // Written as a subtraction because FBytes + bytes could wrap for a huge size. With a limit of
  // 100 and 70 used, 30 more are admitted and 31 refused.
  if (bytes > FLimits.MaxTotalBytes - FBytes) {
    return plat::Format(
        "Снимок ошибки отклонен: снимки соединения заняли бы больше %d байт",
        {number(FLimits.MaxTotalBytes)});
  }
  if (static_cast<int>(FRecent.size()) >= FLimits.MaxPerMinute) {
    return plat::Format("Снимок ошибки отклонен: не больше %d снимков в минуту",
                        {FLimits.MaxPerMinute});
  }
  // Counted only after every check has passed, so a refused snapshot uses up no quota. The empty
  // string means admitted.
  ++FCount;
  FBytes += bytes;
  FRecent.push_back(nowTicks);
  return std::string();
}

// --- TErrorSnap ----------------------------------------------------------------------------------

TErrorSnap::TErrorSnap() = default;

TErrorSnap::~TErrorSnap() { FreeCellAndNil(FScreenshot); }

// Takes ownership of the cell. It must not be the one already held, since that is freed first.
void TErrorSnap::SetScreenshot(PCell cell) {
  FreeCellAndNil(FScreenshot);
  FScreenshot = cell;
}

void TErrorSnap::ReadFromRecord(PConstCellTree record) {
  const TCellTreeReader reader(record);
  PConstCell root = reader.Root();
  // A root of another kind leaves the object unchanged; likewise, a child that is absent or of the
  // wrong kind leaves its field as it was.
  if (CellKind(root) != kCellNode) return;
  if (PConstCell cell = reader.Child(root, 1); CellKind(cell) == kCellStr) {
    Message = CellToString(cell);
  }
  if (PConstCell cell = reader.Child(root, 2); CellKind(cell) == kCellStr) {
    LogExcerpt = CellToString(cell);
  }
  if (PConstCell cell = reader.Child(root, 3);
      CellKind(cell) == kCellNone && CellDataSize(cell) == sizeof(double)) {
    double time = 0;
    std::memcpy(&time, CellData(cell), sizeof time);
    if (ValidTime(time)) Time = time;
  }
  if (PConstCell cell = reader.Child(root, 4); cell && CellKind(cell) == kCellNone) {
    // Copied because SetScreenshot takes ownership, while this cell belongs to the record.
    SetScreenshot(CopyCell(cell));
  }
}

// The child numbers must match those in ReadFromRecord. Empty texts and a missing screenshot are
// left out; the time is written in every case.
PCellTree TErrorSnap::WriteToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  if (!Message.empty()) maker.WriteString(1, Message);
  if (!LogExcerpt.empty()) maker.WriteString(2, LogExcerpt);
  maker.WriteCell(3, MakeCell(kCellNone, &Time, sizeof Time));
  if (FScreenshot) maker.WriteCell(4, CopyCell(FScreenshot));
  return maker.DetachTree(true);
}

void TErrorSnap::ReadLogExcerpt(std::string_view logFile, std::string_view header) {
  const std::vector<std::string> lines = ReadTailLines(logFile);
  std::vector<plat::TRegExpr> patterns;
  for (const char* pattern : kTimePatterns) patterns.emplace_back(pattern);

  int hour = 0, minute = 0, second = 0, msec = 0;
  plat::DecodeTime(Time, hour, minute, second, msec);
  // For an error at 10:00:05.500 the limit is 36005500 - 2000 = 36003500. A line of 10:00:03
  // (36003000) is old enough to end the search, one of 10:00:04 is not.
  const std::int64_t limit =
      ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + msec - kExcerptLeadMs;

  std::size_t first = 0;
  // Searches from the end for the nearest line that is old enough, or for a log start, so the
  // excerpt does not reach into an earlier run. Lines without a time give -1 and are passed over
  // but still kept in the excerpt. If nothing matches, first stays 0 and the whole tail is taken.
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::int64_t lineTime = LineTimeOfDay(patterns, lines[i]);
    if ((lineTime >= 0 && limit >= lineTime) || lines[i].starts_with(kLogStarted)) {
      first = i;
      break;
    }
  }

  std::string excerpt = "\n\r";
  excerpt += header;
  excerpt += " [0] 00:00:00 : ";
  excerpt.append(kHeaderRuleWidth, '=');
  excerpt += "\n\r";
  for (std::size_t i = first; i < lines.size(); ++i) {
    excerpt += plat::Utf8ToAnsi(lines[i]);
    excerpt += "\r\n";
  }
  // Appended, so calls for several log files collect under their own headers.
  LogExcerpt += excerpt;
}

std::string TErrorSnap::FileTitle() const {
  // The date text can hold characters such as colons that file names do not allow.
  return ReplaceInvalidFileNameChars("Ошибка в " + plat::DateTimeToStr(Time), '_');
}

void TErrorSnap::Save() const {
  const std::string folder = MakeAbsolutePath(Folder);
  if (!plat::ForceDirectories(folder)) RaiseErrorFmt("Не удалось создать папку %s", {folder});
  const std::string base = JoinPath(folder, FileTitle());
  // The excerpt came from the log file and goes back to a log file, in its encoding.
  SaveTextLines(base + ".log", plat::AnsiToUtf8(LogExcerpt));
  plat::TFile picture(base + ".jpg", plat::fmCreate);
  if (FScreenshot) picture.Write(CellData(FScreenshot), CellDataSize(FScreenshot));
}

}  // namespace kr
