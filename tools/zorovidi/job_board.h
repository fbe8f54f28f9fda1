// The job manager's picture of the running jobs: one line per job, a progress bar with its
// caption and progress text, redrawn in place on a terminal.
//
// The terminal is shared with the program (and anything else writing to it), so the picture does
// not rely on where its own lines went: while jobs run it keeps the bottom rows of the
// screen for itself and confines the scrolling of all other output to the rows above them
// (a scroll region). Each redraw saves the cursor, writes the reserved rows by absolute position
// and restores the cursor, in one write, so the other output goes on where it was. The rows are
// given back (whole-screen scrolling, reserved rows blanked) when the last job ends, when the
// board is destroyed and, through GiveBackFromSignal, from a signal handler.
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
  ~TJobBoard();
  TJobBoard(const TJobBoard&) = delete;
  TJobBoard& operator=(const TJobBoard&) = delete;

  // Jobs of one kind may run at once under one id; progress and end name the latest of them.
  void Add(TJobLine job);
  void Progress(const std::string& jobId, const std::string& text, std::int32_t position);
  void Remove(const std::string& jobId);
  const std::vector<TJobLine>& Jobs() const { return FJobs; }

  // Redraws when something changed and the last picture is older than `minIntervalMs`.
  void Draw(std::uint32_t minIntervalMs);
  // Draws again at the next Draw, with the terminal's size read anew (after SIGWINCH).
  void Invalidate() { FChanged = true; }
  // Removes the picture from the terminal and gives its rows back; later draws do nothing.
  void Clear();
  // The same, async-signal-safe: for the handler of a signal that ends the process. The board
  // keeps signals blocked while it draws, so the handler never sees half a picture.
  static void GiveBackFromSignal();

  // One line of the picture (1251), at most `width` characters.
  static std::string FormatLine(const TJobLine& job, int width, pid_t ownPid);

 private:
  TJobLine* Latest(const std::string& jobId);
  void Write(const std::string& utf8);

  std::vector<TJobLine> FJobs;
  int FTerminal;
  pid_t FOwnPid;
  int FReserved = 0;      // bottom rows kept for the picture, 0: none
  int FScreenRows = 0;    // the terminal's height when they were reserved
  bool FChanged = false;
  std::uint32_t FLastDraw = 0;
};

}  // namespace kr::zorovidi
