#include "runtime/base/error_snap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/input.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "runtime/client/screenshot.h"
#include "foundation/cell_test_support.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The header line that introduces one log file's lines in an excerpt.
std::string HeaderLine(const std::string& header) {
  return "\n\r" + header + " [0] 00:00:00 : " + std::string(88, '=') + "\n\r";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

using TTree = test::TOwnedTree;

class ErrorSnapTest : public test::TempFolderTest {
 protected:
  // 13.12.2026 11:50:10.500: lines up to 11:50:08 are older than the error by 2 seconds.
  const plat::TDateTime ErrorTime = plat::EncodeDateTime(2026, 12, 13, 11, 50, 10, 500);
};

// Where the excerpt starts, walking from the last line: at the first line at least 2 seconds
// older than the error (in either time layout), or at the log's start line, whichever comes
// first; with neither, the whole file.
TEST_F(ErrorSnapTest, ExcerptStartsAtTheFirstOlderLineOrTheLastStart) {
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
    std::size_t first;  // the first line kept
  } cases[] = {
      {"start 10 minutes back, every line timed: the last 2 seconds and the first older line",
       {"== Log started", "[7] 11:40:10 : старт", "[7] 11:50:00 : a", "[7] 11:50:08 : старше",
        "[7] 11:50:09 : b", "[7] 11:50:10 : c", "[12] 11:50:11 : после ошибки"},
       3},
      {"the logging library's layout: date and time before the thread",
       {"== Log started 13.12.2026 11:40:10.000 [5]", "13.12.2026 11:49:00.100 [7] Main: a",
        "13.12.2026 11:50:08.999 [7] Main: старше", "13.12.2026 11:50:09.000 [7] Main: b",
        "13.12.2026 11:50:10.400 [7] Main: c"},
       2},
      {"a start line reached before any older line",
       {"[7] 11:50:00 : прошлый запуск", "== Log started 13.12.2026 11:50:09.000 [5]",
        "13.12.2026 11:50:09.100 [7] Main: a"},
       1},
      {"one-digit fields of the excerpt's layout",
       {"[7] 9:5:1 : утро", "[7] 11:50:9 : b"},
       0},
      {"neither times nor a start: everything",
       {"первая", "вторая", "", "четвертая"},
       0},
      {"a time that is not at a line's start in the library's layout does not count",
       {"== Log started", "x 13.12.2026 11:50:00.000 [7] Main: a", "b"},
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file;
    for (const std::string& line : c.lines) file += plat::AnsiToUtf8(line) + "\n";
    Put("app.log", file);
    TErrorSnap snap;
    snap.Time = ErrorTime;
    snap.ReadLogExcerpt(Path("app.log"), "Client");
    const std::vector<std::string> kept(c.lines.begin() + c.first, c.lines.end());
    EXPECT_TEXT_EQ(HeaderLine("Client") + Joined(kept), snap.LogExcerpt);
  }
}

// A second file's excerpt goes after the first under its own header; CR LF line ends are read
// as line ends; an empty file gives the header alone; a missing file raises.
TEST_F(ErrorSnapTest, ExcerptsOfSeveralFilesFollowEachOther) {
  Put("client.log", plat::AnsiToUtf8("[1] 11:50:09 : клиент\r\n"));
  Put("server.log", "");
  TErrorSnap snap;
  snap.Time = ErrorTime;
  snap.ReadLogExcerpt(Path("client.log"), "Client");
  snap.ReadLogExcerpt(Path("server.log"), "Server");
  EXPECT_TEXT_EQ(HeaderLine("Client") + "[1] 11:50:09 : клиент\r\n" + HeaderLine("Server"),
                 snap.LogExcerpt);
  EXPECT_THROW(snap.ReadLogExcerpt(Path("missing.log"), "Client"), plat::EInOutError);
}

// A log far longer than an excerpt holds: only its newest part is read, from a whole line on.
TEST_F(ErrorSnapTest, LongLogGivesItsNewestWholeLines) {
  std::string file;
  int count = 0;
  while (file.size() < kMaxLogExcerptBytes + 100000) file += "line " + std::to_string(++count) + "\n";
  Put("big.log", file);
  TErrorSnap snap;
  snap.Time = ErrorTime;
  snap.ReadLogExcerpt(Path("big.log"), "Client");
  const std::string header = HeaderLine("Client");
  ASSERT_EQ(0u, snap.LogExcerpt.find(header));
  EXPECT_LE(snap.LogExcerpt.size(), header.size() + kMaxLogExcerptBytes * 2);
  const std::string last = "line " + std::to_string(count) + "\r\n";
  EXPECT_EQ(snap.LogExcerpt.size() - last.size(), snap.LogExcerpt.rfind(last));
  // The first line kept is whole: it is the line after some line feed of the file.
  const std::string firstKept =
      snap.LogExcerpt.substr(header.size(), snap.LogExcerpt.find("\r\n", header.size()) - header.size());
  EXPECT_NE(std::string::npos, file.find("\n" + firstKept + "\n")) << firstKept;
}

// The excerpt of a file our logging library wrote: it ends the walk at the start line of the
// last run, or at the newest line when every line is older than the error by 2 seconds.
TEST_F(ErrorSnapTest, ExcerptOfAFileOurLoggingLibraryWrote) {
  LoadLogLibrary(test::kLogLibrary);
  ASSERT_TRUE(TSysLog::Enabled());
  InitSystemLog(3, Path("run.log"), "");
  TSysLog::WriteAs("Main", "первый запуск");
  ShutdownSystemLog();
  InitSystemLog(3, Path("run.log"), "");
  const std::string logFile = SystemLogFileName();
  TSysLog::WriteAs("Main", "второй запуск");
  TSysLog::WriteAs("Transport", "строка\r\nс переводом");
  ShutdownSystemLog();
  UnloadLogLibrary();

  TErrorSnap snap;
  snap.Time = plat::Now();
  snap.ReadLogExcerpt(logFile, "Client");
  const std::string& text = snap.LogExcerpt;
  const std::string header = HeaderLine("Client");
  ASSERT_EQ(0u, text.find(header + "== Log started ")) << plat::AnsiToUtf8(text);
  EXPECT_EQ(std::string::npos, text.find("первый запуск"));
  const std::size_t second = text.find("] Main: второй запуск\r\n");
  const std::size_t transport = text.find("] Transport: строка\\r\\nс переводом\r\n");
  EXPECT_NE(std::string::npos, second);
  EXPECT_NE(std::string::npos, transport);
  EXPECT_LT(second, transport);
  // The header's two line feeds and the three lines of the last run.
  EXPECT_EQ(5u, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));

  // An error well after the last line: the walk stops at once, at the newest line.
  TErrorSnap later;
  later.Time = plat::Now() + 10.0 / plat::SecsPerDay;
  later.ReadLogExcerpt(logFile, "Client");
  const std::string newest = text.substr(text.rfind("\r\n", text.size() - 3) + 2);
  EXPECT_NE(std::string::npos, newest.find("] Transport: "));
  EXPECT_TEXT_EQ(header + newest, later.LogExcerpt);
}

// The record form: every field back as it was; an empty snapshot writes only its time.
TEST_F(ErrorSnapTest, RecordCarriesEveryPart) {
  TErrorSnap snap;
  snap.Message = "Ошибка";
  snap.LogExcerpt = HeaderLine("Client") + "строка\r\n";
  snap.Time = ErrorTime;
  const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
  snap.SetScreenshot(MakeCell(kCellNone, jpeg, sizeof jpeg));
  TTree record(snap.WriteToRecord());

  TErrorSnap back;
  back.ReadFromRecord(record.Tree);
  EXPECT_TEXT_EQ(snap.Message, back.Message);
  EXPECT_TEXT_EQ(snap.LogExcerpt, back.LogExcerpt);
  EXPECT_EQ(ErrorTime, back.Time);
  EXPECT_TRUE(SameCell(snap.Screenshot(), back.Screenshot()));
  EXPECT_TEXT_EQ("Errors", back.Folder);

  TErrorSnap empty;
  TTree emptyRecord(empty.WriteToRecord());
  TObjMaker reader(TObjMaker::CreateOn, emptyRecord.Tree, false);
  EXPECT_EQ(3, reader.ChildCount());
  EXPECT_EQ(8u, CellDataSize(reader.CellAt(3)));
}

// Records come from peers: a field of another kind or size is skipped (what the snapshot held
// stays), and so is a time that is no date.
TEST_F(ErrorSnapTest, RecordFieldsOfTheWrongKindOrSizeAreSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge = 1e300;
  const double later = ErrorTime + 1;
  struct TCase {
    const char* name;
    int field;
    PCell cell;
    bool taken;
  } cases[] = {
      {"message as an integer", 1, IntegerToCell(5), false},
      {"message as a record", 1, nullptr, false},  // a NODE, made below
      {"excerpt as raw bytes", 2, MakeCell(kCellNone, "abc", 3), false},
      {"time of 4 bytes", 3, MakeCell(kCellNone, "abcd", 4), false},
      {"time of 9 bytes", 3, MakeCell(kCellNone, "abcdefghi", 9), false},
      {"time as a string of 8 bytes", 3, StringToCell("1234567"), false},
      {"time that is NaN", 3, MakeCell(kCellNone, &nan, 8), false},
      {"time past the year 9999", 3, MakeCell(kCellNone, &huge, 8), false},
      {"screenshot as a string", 4, StringToCell("jpeg"), false},
      {"a good time", 3, MakeCell(kCellNone, &later, 8), true},
      {"a good message", 1, StringToCell("Другая"), true},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TObjMaker m(TObjMaker::CreateNew);
    if (c.cell) {
      m.WriteCell(c.field, c.cell);
    } else {
      m.EnterChild(c.field);
      m.WriteString(1, "внутри");
      m.LeaveChild();
    }
    TTree record(m.DetachTree(true));
    TErrorSnap snap;
    snap.Message = "Ошибка";
    snap.LogExcerpt = "журнал";
    snap.Time = ErrorTime;
    snap.ReadFromRecord(record.Tree);
    EXPECT_EQ(c.taken && c.field == 1, snap.Message != "Ошибка");
    EXPECT_TEXT_EQ("журнал", snap.LogExcerpt);
    EXPECT_EQ(c.taken && c.field == 3 ? later : ErrorTime, snap.Time);
    EXPECT_EQ(nullptr, snap.Screenshot());
  }
  // A root that is no record, and no tree at all, change nothing.
  TErrorSnap snap;
  snap.Message = "Ошибка";
  TTree leaf(NewCellTree(0));
  SetCellAtPath(leaf.Tree, nullptr, StringToCell("не запись"));
  snap.ReadFromRecord(leaf.Tree);
  snap.ReadFromRecord(nullptr);
  EXPECT_TEXT_EQ("Ошибка", snap.Message);
}

// The pair of files: named after the time with the characters a file name may not hold replaced,
// the excerpt as lines in the log's encoding, the screenshot's bytes (none: an empty picture).
TEST_F(ErrorSnapTest, SaveWritesTheLogAndThePictureIntoAFolderItMakes) {
  TErrorSnap snap;
  snap.Folder = Path("Errors/Клиент (10.0.0.1)");
  snap.Time = plat::EncodeDateTime(2026, 12, 13, 9, 5, 7, 0);
  snap.LogExcerpt = "\n\rClient\r\nстрока";
  const std::uint8_t jpeg[] = {0xFF, 0xD8, 0x00, 0xFF, 0xD9};
  snap.SetScreenshot(MakeCell(kCellNone, jpeg, sizeof jpeg));
  EXPECT_TEXT_EQ("Ошибка в 13.12.2026 09_05_07", snap.FileTitle());
  snap.Save();
  const std::string base = "Errors/Клиент (10.0.0.1)/Ошибка в 13.12.2026 09_05_07";
  ASSERT_TRUE(OnDisk(base + ".log"));
  EXPECT_EQ(plat::AnsiToUtf8("\r\n\r\nClient\r\nстрока\r\n"), Get(base + ".log"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(jpeg), sizeof jpeg), Get(base + ".jpg"));

  // Saved again without a picture, the pair is replaced.
  snap.SetScreenshot(nullptr);
  snap.LogExcerpt.clear();
  snap.Save();
  EXPECT_EQ("", Get(base + ".log"));
  EXPECT_EQ("", Get(base + ".jpg"));

  // A folder that cannot be made raises.
  Put("file", "x");
  snap.Folder = Path("file/Errors");
  EXPECT_THROW(snap.Save(), Exception);
}

// The GUI on the headless back end, for the screenshot.
class ScreenShotTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{200, 150});
    Backend = backend.get();
    plat::Application().Initialize(std::move(backend), std::make_unique<plat::TManualClock>(1000));
  }
  void TearDown() override {
    plat::Application().Finalize();
    plat::UseTestFont(false);
    test::TempFolderTest::TearDown();
  }

  plat::THeadlessBackend* Backend = nullptr;
};

// Brightness of a pixel of a decoded picture (its three colour bytes).
std::array<int, 3> PixelOf(plat::TBitmap& picture, int x, int y) {
  const std::uint8_t* row = picture.ScanLine(y);
  const int size = picture.PixelFormat() == plat::pf24bit ? 3 : 4;
  return {row[size * x + 2], row[size * x + 1], row[size * x]};  // red, green, blue
}

// A snapshot made on the error, saved, read back from its record: its picture decodes to the
// screen's size, shows what the screen showed and the arrow cursor with its tip at the mouse.
TEST_F(ScreenShotTest, SnapshotSavedAndReadBackShowsTheScreenAndTheCursor) {
  plat::TScreen& screen = plat::Application().Screen();
  {
    plat::TCanvas canvas(screen.Surface(), {0, 0}, plat::TRect{0, 0, 200, 150});
    canvas.Brush.Color = plat::clRed;
    canvas.FillRect({0, 0, 100, 150});
  }
  Backend->MouseMove({150, 40});
  plat::Application().ProcessMessages();
  ASSERT_EQ((plat::TPoint{150, 40}), plat::GetCursorPos());
  Put("app.log", plat::AnsiToUtf8("[1] 0:00:00 : старая строка\n"));

  std::unique_ptr<TErrorSnap> snap = TErrorSnap::CreateFor("Ошибка", Path("app.log"), "Client");
  ASSERT_NE(nullptr, snap->Screenshot());
  EXPECT_EQ(kCellNone, CellKind(snap->Screenshot()));
  EXPECT_TEXT_EQ("Ошибка", snap->Message);
  EXPECT_LT(std::fabs(plat::Now() - snap->Time), 60.0 / plat::SecsPerDay);
  EXPECT_TEXT_EQ(HeaderLine("Client") + "[1] 0:00:00 : старая строка\r\n", snap->LogExcerpt);

  TTree record(snap->WriteToRecord());
  TErrorSnap back;
  back.ReadFromRecord(record.Tree);
  back.Folder = Path("Errors");
  back.Save();
  const std::string jpeg = Get("Errors/" + back.FileTitle() + ".jpg");
  std::unique_ptr<plat::TBitmap> picture = plat::ReadJpeg(
      std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
  ASSERT_EQ(200, picture->Width());
  ASSERT_EQ(150, picture->Height());

  struct TProbe {
    const char* what;
    int x, y;
    bool red, bright;
  } probes[] = {
      {"the red half of the screen", 40, 80, true, false},
      {"the dark half", 180, 120, false, false},
      {"the cursor's white body", 153, 52, false, true},
      {"left of the cursor's tip", 145, 45, false, false},
  };
  for (const TProbe& p : probes) {
    SCOPED_TRACE(p.what);
    const auto [r, g, b] = PixelOf(*picture, p.x, p.y);
    EXPECT_EQ(p.red, r > 180 && g < 80 && b < 80) << r << "," << g << "," << b;
    EXPECT_EQ(p.bright, r > 180 && g > 180 && b > 180) << r << "," << g << "," << b;
  }
}

// Without the window layer there is no screenshot, and the snapshot is still made.
TEST_F(ErrorSnapTest, SnapshotWithoutScreenOrLogKeepsTheRest) {
  EXPECT_THROW(TScreenShot::Shared().Capture(), EKRException);
  std::unique_ptr<TErrorSnap> snap = TErrorSnap::CreateFor("Сбой", Path("missing.log"), "Client");
  EXPECT_TEXT_EQ("Сбой", snap->Message);
  EXPECT_TEXT_EQ("", snap->LogExcerpt);
  EXPECT_EQ(nullptr, snap->Screenshot());
  snap->Folder = Path("Errors");
  snap->Save();
  EXPECT_EQ("", Get("Errors/" + snap->FileTitle() + ".jpg"));
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// A connection's quota of stored snapshots: a run of posts of one size at one pace, each cap
// reached in its own case.
TEST(SnapshotQuota, PostsBeyondSizeCountBytesOrRateAreRefused) {
  constexpr std::size_t kFourMB = 4000000;
  struct TCase {
    const char* Label;
    std::size_t Bytes;
    std::uint32_t StepMs;  // between two posts
    std::uint32_t Start;   // the first post's ticks
    int Stored;            // of 25 posts
    const char* Refusal;   // the last refusal's text
  } const cases[] = {
      {"25 posts of 4 MB at once", kFourMB, 0, 1000, 3,
       "Снимок ошибки отклонен: не больше 3 снимков в минуту"},
      {"25 posts of 4 MB, one a minute", kFourMB, 60000, 1000, 4,
       "Снимок ошибки отклонен: снимки соединения заняли бы больше 16777216 байт"},
      {"25 small posts, one a minute", 10000, 60000, 1000, 10,
       "Снимок ошибки отклонен: соединение уже сохранило 10 снимков"},
      {"25 small posts, one every 20 s", 10000, 20000, 1000, 10,
       "Снимок ошибки отклонен: соединение уже сохранило 10 снимков"},
      {"the tick count wraps meanwhile", 10000, 30000, 0xFFFF0000u, 10,
       "Снимок ошибки отклонен: соединение уже сохранило 10 снимков"},
      {"25 posts over the record size", 4 * 1024 * 1024 + 1, 60000, 1000, 0,
       "Снимок ошибки отклонен: 4194305 байт, больше допустимых 4194304"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TSnapshotQuota quota;
    int stored = 0;
    std::string refusal;
    std::uint32_t now = c.Start;
    for (int post = 0; post < 25; ++post, now += c.StepMs) {
      const std::string reason = quota.Admit(c.Bytes, now);
      if (reason.empty()) {
        ++stored;
      } else {
        refusal = reason;
      }
    }
    EXPECT_EQ(c.Stored, stored);
    EXPECT_EQ(c.Stored, quota.Count());
    EXPECT_EQ(c.Bytes * static_cast<std::size_t>(c.Stored), quota.Bytes());
    EXPECT_TEXT_EQ(c.Refusal, refusal);
  }
}

// The rate is a sliding minute: a refused post takes no place in it.
TEST(SnapshotQuota, TheMinuteSlides) {
  TSnapshotQuota quota;
  for (std::uint32_t at : {0u, 10000u, 20000u}) EXPECT_TEXT_EQ("", quota.Admit(1, at));
  EXPECT_NE("", quota.Admit(1, 59999));
  EXPECT_TEXT_EQ("", quota.Admit(1, 60000));  // the first left the minute
  EXPECT_NE("", quota.Admit(1, 69999));
  EXPECT_TEXT_EQ("", quota.Admit(1, 70000));
  EXPECT_EQ(5, quota.Count());
}

}  // namespace
}  // namespace kr
