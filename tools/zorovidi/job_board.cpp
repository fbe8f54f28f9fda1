#include "job_board.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/codepage.h"
#include "platform/thread.h"

namespace kr::zorovidi {

namespace {

constexpr int kBarWidth = 20;
constexpr int kDefaultWidth = 80;

int TerminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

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

void TJobBoard::Write(const std::string& utf8) {
  std::size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t n = ::write(FTerminal, utf8.data() + done, utf8.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away only loses the picture
    done += static_cast<std::size_t>(n);
  }
}

void TJobBoard::Draw(std::uint32_t minIntervalMs) {
  if (FTerminal < 0 || !FChanged) return;
  if (FJobs.empty() && FDrawnLines == 0) {
    FChanged = false;
    return;
  }
  const std::uint32_t now = plat::GetTickCount();
  if (FDrawnLines > 0 && plat::ElapsedTicks(FLastDraw, now) < minIntervalMs) return;
  const int width = TerminalWidth(FTerminal) - 1;  // the last column would wrap on some terminals
  std::string out;
  if (FDrawnLines > 0) out += "\x1b[" + std::to_string(FDrawnLines) + "A";
  out += "\r\x1b[J";
  for (const TJobLine& job : FJobs) out += plat::AnsiToUtf8(FormatLine(job, width, FOwnPid)) + "\n";
  Write(out);
  FDrawnLines = static_cast<int>(FJobs.size());
  FChanged = false;
  FLastDraw = now;
}

void TJobBoard::Clear() {
  if (FTerminal < 0 || FDrawnLines == 0) return;
  Write("\x1b[" + std::to_string(FDrawnLines) + "A\r\x1b[J");
  FDrawnLines = 0;
}

}  // namespace kr::zorovidi
