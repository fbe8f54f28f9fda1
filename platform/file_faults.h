// Injected file faults, for tests that check how the stores behave on a full, failing or flaky
// disk.
//
// Five kinds of calls are counted, each from 1 in the order they happen (all threads):
//   write     TFile::Write, and the content copy of CopyFile
//   sync      TFile::Flush and FlushFolder (counted even when disk sync is turned off)
//   rename    RenameFile, RenameFileReplace
//   create    an open that makes a file (fmCreate, or createMissing on a missing file), CreateDir,
//             every folder ForceDirectories makes
//   truncate  TFile::SetSize
// A test installs one TFileFaultScope at a time. Without a fault it only counts (to learn how
// many calls of each kind a run makes); with one, the fault's call fails with its error:
//   kOnce       that call fails and changes nothing; later calls work
//   kShort      a write writes the first half of its bytes, then fails (others: as kOnce)
//   kFull       that call and every later call of the kind fail (a disk that stays full)
//   kDropPages  a sync fails and the file loses what was written to it since its last good sync
//               (its bytes and size go back), as a kernel may drop dirty pages after a write-back
//               error and report it only once; later syncs work (others: as kOnce)
// A failed call raises or answers false exactly as the operating system's error would make it.
// With a path prefix only calls on paths that start with it are counted and failed.
//
// Without a scope every call pays one relaxed atomic load and a branch.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kr::plat {

enum class TFileCallKind : int { kWrite, kSync, kRename, kCreate, kTruncate };
inline constexpr int kFileCallKinds = 5;
// "write", "sync", ... for test names and messages.
const char* FileCallKindName(TFileCallKind kind);

enum class TFileFaultMode : int { kOnce, kShort, kFull, kDropPages };
const char* FileFaultModeName(TFileFaultMode mode);

struct TFileFault {
  TFileCallKind Kind = TFileCallKind::kWrite;
  // The call of the kind that fails, from 1; 0: none (the scope only counts).
  int64_t Index = 0;
  int Error = EIO;
  TFileFaultMode Mode = TFileFaultMode::kOnce;
  // Only calls on paths (engine paths, as given to the file layer) starting with this count.
  std::string PathPrefix;
};

class TFileFaultScope {
 public:
  // Counts only.
  TFileFaultScope();
  explicit TFileFaultScope(TFileFault fault);
  ~TFileFaultScope();
  TFileFaultScope(const TFileFaultScope&) = delete;
  TFileFaultScope& operator=(const TFileFaultScope&) = delete;

  // Calls of the kind so far (the failed ones included).
  int64_t Calls(TFileCallKind kind) const;
  // Calls that were made to fail so far.
  int64_t Failures() const;
  bool Fired() const { return Failures() > 0; }
  // The path of the first call that was made to fail; empty while none was.
  std::string FirstFailedPath() const;
  // From now on no call fails (a disk that was made free again); counting goes on. Pages noted
  // for dropping are forgotten.
  void Disarm();

  struct TState;

 private:
  std::unique_ptr<TState> State_;
};

// The file layer's side: what the routines of file.cpp and folder.cpp ask before they act.
namespace file_faults {

extern std::atomic<TFileFaultScope::TState*> Active;

inline bool Armed() noexcept {
  return Active.load(std::memory_order_relaxed) != nullptr;
}

// What a call must do: Error 0 go on, else fail with it; for a short write Short is set and the
// call writes half first. Drop: a failed sync must first drop the unsynced pages.
struct TDecision {
  int Error = 0;
  bool Short = false;
  bool Drop = false;
};
TDecision OnCall(TFileCallKind kind, std::string_view path);

// Page bookkeeping for kDropPages: before a write of count bytes at offset, before a resize,
// after a good sync, and on a failed one.
void NoteWrite(int fd, int64_t offset, int64_t count);
void NoteResize(int fd, int64_t newSize);
void NoteSynced(int fd);
void DropUnsynced(int fd);

}  // namespace file_faults
}  // namespace kr::plat
