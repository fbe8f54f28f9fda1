// The job manager's picture of the running jobs: one line per job, a progress bar with its
// caption and progress text, redrawn in place on a terminal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kr::zorovidi {

struct TJobLine {
  std::string JobId;  // 1251, as the program sent them
  std::string Caption;
  std::string ProgressText;
  std::uint8_t DisplayKind = 0;
  std::uint8_t Options = 0;
  std::int32_t Maximum = 0;
  std::int32_t Position = 0;
};

class TJobBoard {
 public:
  // `terminalFd` is where the lines are drawn (UTF-8, redrawn in place), or -1 to draw nothing.
  // `ownPid` is shown to the user as the process to signal when a job may be stopped.
  TJobBoard(int terminalFd, pid_t ownPid);

  // Jobs of one kind may run at once under one id; progress and end name the latest of them.
  void Add(TJobLine job);
  void Progress(const std::string& jobId, const std::string& text, std::int32_t position);
  void Remove(const std::string& jobId);
  const std::vector<TJobLine>& Jobs() const { return FJobs; }

  // Redraws when something changed and the last picture is older than `minIntervalMs`.
  void Draw(std::uint32_t minIntervalMs);
  // Removes the picture from the terminal.
  void Clear();

  // One line of the picture (1251), at most `width` characters.
  static std::string FormatLine(const TJobLine& job, int width, pid_t ownPid);

 private:
  TJobLine* Latest(const std::string& jobId);
  void Write(const std::string& utf8);

  std::vector<TJobLine> FJobs;
  int FTerminal;
  pid_t FOwnPid;
  int FDrawnLines = 0;
  bool FChanged = false;
  std::uint32_t FLastDraw = 0;
};

}  // namespace kr::zorovidi
