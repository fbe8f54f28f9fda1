#include "job_board.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include "platform/codepage.h"
#include "platform/thread.h"

namespace kr::zorovidi {

namespace {

constexpr int kBarWidth = 20;
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 24;

struct TScreenSize {
  int Rows = kDefaultHeight;
  int Cols = kDefaultWidth;
};

TScreenSize ScreenSize(int fd) {
  TScreenSize result;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_row > 0) result.Rows = size.ws_row;
    if (size.ws_col > 0) result.Cols = size.ws_col;
  }
  return result;
}

// What gives the reserved rows back (cursor saved, whole-screen scrolling, reserved rows blanked,
// cursor restored), kept ready for a signal handler; its size is 0 while no rows are reserved.
// Once the rows are given back for good the board draws no more.
int gGiveBackFd = -1;
char gGiveBack[64];
volatile std::sig_atomic_t gGiveBackSize = 0;
volatile std::sig_atomic_t gClosed = 0;

// Keeps the signals that end the manager away while the picture and gGiveBack change.
class TSignalsHeld {
 public:
  TSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Async-signal-safe.
void WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away only loses the picture
    done += static_cast<std::size_t>(n);
  }
}

std::string Csi(const std::string& params, char command) { return "\x1b[" + params + command; }

std::string MoveTo(int row) { return Csi(std::to_string(row) + ";1", 'H'); }

const char* const kSaveCursor = "\x1b" "7";
const char* const kRestoreCursor = "\x1b" "8";

// Line breaks and tabs would break the picture apart.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

}  // namespace

TJobBoard::TJobBoard(int terminalFd, pid_t ownPid) : FTerminal(terminalFd), FOwnPid(ownPid) {}

TJobBoard::~TJobBoard() { Clear(); }

TJobLine* TJobBoard::Latest(const std::string& jobId) {
  for (auto it = FJobs.rbegin(); it != FJobs.rend(); ++it) {
    if (it->JobId == jobId) return &*it;
  }
  return nullptr;
}

void TJobBoard::Add(TJobLine job) {
  FJobs.push_back(std::move(job));
  FChanged = true;
}

void TJobBoard::Progress(const std::string& jobId, const std::string& text, std::int32_t position) {
  if (TJobLine* job = Latest(jobId)) {
    job->ProgressText = text;
    job->Position = position;
    FChanged = true;
  }
}

void TJobBoard::Remove(const std::string& jobId) {
  for (auto it = FJobs.rbegin(); it != FJobs.rend(); ++it) {
    if (it->JobId == jobId) {
      FJobs.erase(std::next(it).base());
      FChanged = true;
      return;
    }
  }
}

std::string TJobBoard::FormatLine(const TJobLine& job, int width, pid_t ownPid) {
  std::string bar(kBarWidth, '-');
  std::string amount;
  if (job.Maximum > 0) {
    const std::int64_t position = std::clamp<std::int64_t>(job.Position, 0, job.Maximum);
    const int filled = static_cast<int>(position * kBarWidth / job.Maximum);
    std::fill(bar.begin(), bar.begin() + filled, '#');
    amount = std::to_string(position * 100 / job.Maximum) + "%";
  } else {
    // No known range: a block that moves along with each step.
    const int at = static_cast<int>(static_cast<std::uint32_t>(job.Position) % (kBarWidth - 2));
    bar.replace(at, 3, "<=>");
    amount = std::to_string(job.Position);
  }
  std::string line = OneLine(job.Caption) + " [" + bar + "] " + amount;
  if (!job.ProgressText.empty()) line += " " + OneLine(job.ProgressText);
  if (job.Options & 4) line += " (стоп: kill -USR1 " + std::to_string(ownPid) + ")";
  if (width > 0 && static_cast<int>(line.size()) > width) line.resize(width);
  return line;
}

void TJobBoard::Write(const std::string& utf8) { WriteAll(FTerminal, utf8.data(), utf8.size()); }

void TJobBoard::Draw(std::uint32_t minIntervalMs) {
  if (FTerminal < 0 || !FChanged || gClosed) return;
  if (FJobs.empty() && FReserved == 0) {
    FChanged = false;
    return;
  }
  const std::uint32_t now = plat::GetTickCount();
  if (FReserved > 0 && plat::ElapsedTicks(FLastDraw, now) < minIntervalMs) return;
  const TScreenSize size = ScreenSize(FTerminal);
  // At least half of the screen stays for the other output; jobs beyond it are not shown.
  const int wanted = std::min(static_cast<int>(FJobs.size()), size.Rows / 2);
  const int width = size.Cols - 1;  // the last column would wrap on some terminals

  TSignalsHeld held;
  std::string out;
  if (FReserved > 0 && size.Rows != FScreenRows) {
    // The old rows are somewhere else now: reserve anew at the new bottom.
    out += kSaveCursor + Csi("", 'r') + kRestoreCursor;
    FReserved = 0;
  }
  if (wanted > FReserved) {
    // Push the other output up out of the rows to be reserved: index (which scrolls at the
    // bottom and keeps the column, unlike a line feed on a terminal that adds a carriage return)
    // once per new row, then back up to the same line of text.
    const int grow = wanted - FReserved;
    for (int i = 0; i < grow; ++i) out += "\x1b" "D";
    out += Csi(std::to_string(grow), 'A');
  }
  out += kSaveCursor;
  // Set every time: a program that reset the region gets it back at the next redraw.
  out += wanted > 0 ? Csi("1;" + std::to_string(size.Rows - wanted), 'r') : Csi("", 'r');
  if (wanted < FReserved) out += MoveTo(size.Rows - FReserved + 1) + Csi("", 'J');
  for (int i = 0; i < wanted; ++i) {
    out += MoveTo(size.Rows - wanted + 1 + i) + Csi("2", 'K');
    out += plat::AnsiToUtf8(FormatLine(FJobs[i], width, FOwnPid));
  }
  out += kRestoreCursor;
  Write(out);

  gGiveBackSize = 0;
  if (wanted > 0) {
    const std::string giveBack = kSaveCursor + Csi("", 'r') + MoveTo(size.Rows - wanted + 1) +
                                 Csi("", 'J') + kRestoreCursor;
    giveBack.copy(gGiveBack, sizeof gGiveBack);
    gGiveBackFd = FTerminal;
    gGiveBackSize = static_cast<std::sig_atomic_t>(std::min(giveBack.size(), sizeof gGiveBack));
  }
  FReserved = wanted;
  FScreenRows = size.Rows;
  FChanged = false;
  FLastDraw = now;
}

void TJobBoard::Clear() {
  if (FTerminal < 0) return;
  TSignalsHeld held;
  GiveBackFromSignal();
  FReserved = 0;
}

void TJobBoard::GiveBackFromSignal() {
  const int savedErrno = errno;
  if (gGiveBackSize > 0) WriteAll(gGiveBackFd, gGiveBack, static_cast<std::size_t>(gGiveBackSize));
  gGiveBackSize = 0;
  gClosed = 1;
  errno = savedErrno;
}

}  // namespace kr::zorovidi
