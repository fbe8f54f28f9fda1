/*
 * Decides which file calls fail for a test, and can put a file back to how it was at its last good
 * sync. A scope publishes its state through one atomic pointer, where the file layer's calls find
 * it. Those calls take the shared gate first, load the pointer again, and only then lock the
 * state's own mutex; keep that order. OnCall counts calls and picks the failing one, NoteWrite and
 * NoteResize save what a change is about to destroy, and DropUnsynced undoes the saved changes.
 */
#include "platform/file_faults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kr::plat {

struct TFileFaultScope::TState {
  // Set before the state is published and not changed afterwards, so OnCall may read it without
  // Lock.
  TFileFault Fault;
  std::mutex Lock;
  int64_t Calls[kFileCallKinds] = {};
  int64_t Failures = 0;
  std::string FirstFailedPath;
  bool Disarmed = false;

  // What one write or resize changed, to take it back: the size before it and the bytes it
  // overwrote (for a resize that cut the file: the bytes cut off).
  struct TUndo {
    int64_t SizeBefore;
    int64_t Offset;
    std::string Bytes;
  };
  // Per file (device, inode), the changes since its last good sync, oldest first.
  std::map<std::pair<dev_t, ino_t>, std::vector<TUndo>> Unsynced;

  // Old bytes are saved only for a fault that can drop them. Call with Lock held, because Disarm
  // changes the flag.
  bool KeepsPages() const {
    return Fault.Mode == TFileFaultMode::kDropPages && Fault.Kind == TFileCallKind::kSync &&
           !Disarmed;
  }
};

namespace file_faults {

std::atomic<TFileFaultScope::TState*> Active{nullptr};

namespace {

// Held shared by every call that uses the installed state and exclusively by a scope that goes,
// so that no call is left holding a state that was destroyed.
std::shared_mutex& Gate() {
  static std::shared_mutex gate;
  return gate;
}

// Device and inode identify the file itself, so changes made through different descriptors or
// names share one history.
bool FileKey(int fd, std::pair<dev_t, ino_t>& key, int64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  size = st.st_size;
  return true;
}

// The bytes of [offset, offset + count) that exist in the file.
std::string ReadExisting(int fd, int64_t offset, int64_t count, int64_t size) {
  std::string bytes;
  if (offset >= size || count <= 0) return bytes;
  // With size 10, offset 8 and count 5, only the 2 bytes at 8 and 9 are read; the rest did not
  // exist yet.
  bytes.resize(static_cast<size_t>(std::min(count, size - offset)));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Must run before the change, while the old size and bytes are still in the file. The pointer is
// loaded again under the gate because the scope may have gone since the caller's Armed check.
void Note(int fd, int64_t offset, int64_t count) {
  std::shared_lock<std::shared_mutex> gate(Gate());
  TFileFaultScope::TState* state = Active.load(std::memory_order_acquire);
  if (state == nullptr) return;
  std::lock_guard<std::mutex> guard(state->Lock);
  if (!state->KeepsPages()) return;
  std::pair<dev_t, ino_t> key;
  int64_t size = 0;
  if (!FileKey(fd, key, size)) return;
  state->Unsynced[key].push_back({size, offset, ReadExisting(fd, offset, count, size)});
}

}  // namespace

TDecision OnCall(TFileCallKind kind, std::string_view path) {
  TDecision decision;
  std::shared_lock<std::shared_mutex> gate(Gate());
  TFileFaultScope::TState* state = Active.load(std::memory_order_acquire);
  if (state == nullptr) return decision;
  const TFileFault& fault = state->Fault;
  if (!fault.PathPrefix.empty() && path.substr(0, fault.PathPrefix.size()) != fault.PathPrefix)
    return decision;
  std::lock_guard<std::mutex> guard(state->Lock);
  // Counted before the disarmed and kind checks, so every kind is counted and counting continues
  // after Disarm.
  const int64_t index = ++state->Calls[static_cast<int>(kind)];
  if (state->Disarmed || fault.Index <= 0 || kind != fault.Kind) return decision;
  // With Index 3, call 3 fails in each mode, and calls 4, 5 and so on fail only with kFull.
  const bool fails = index == fault.Index || (fault.Mode == TFileFaultMode::kFull && index > fault.Index);
  if (!fails) return decision;
  if (state->Failures++ == 0) state->FirstFailedPath = std::string(path);
  decision.Error = fault.Error;
  decision.Short = fault.Mode == TFileFaultMode::kShort && kind == TFileCallKind::kWrite;
  decision.Drop = state->KeepsPages();
  return decision;
}

void NoteWrite(int fd, int64_t offset, int64_t count) { Note(fd, offset, count); }

// The count reaches as far as it can without overflowing; ReadExisting limits it to the file.
// Cutting 10 bytes to 4 saves bytes 4 to 9.
void NoteResize(int fd, int64_t newSize) {
  // Only a cut loses bytes; growing is taken back by the size alone.
  Note(fd, newSize, std::numeric_limits<int64_t>::max() - newSize);
}

void NoteSynced(int fd) {
  std::shared_lock<std::shared_mutex> gate(Gate());
  TFileFaultScope::TState* state = Active.load(std::memory_order_acquire);
  if (state == nullptr) return;
  std::lock_guard<std::mutex> guard(state->Lock);
  if (state->Unsynced.empty()) return;
  std::pair<dev_t, ino_t> key;
  int64_t size = 0;
  if (FileKey(fd, key, size)) state->Unsynced.erase(key);
}

// Example: a 10-byte file gets 4 bytes at offset 8, then 3 at 12. Undoing sets the size to 12,
// then to 10, and writes the two old bytes back at 8.
void DropUnsynced(int fd) {
  std::shared_lock<std::shared_mutex> gate(Gate());
  TFileFaultScope::TState* state = Active.load(std::memory_order_acquire);
  if (state == nullptr) return;
  std::lock_guard<std::mutex> guard(state->Lock);
  std::pair<dev_t, ino_t> key;
  int64_t size = 0;
  if (!FileKey(fd, key, size)) return;
  const auto found = state->Unsynced.find(key);
  if (found == state->Unsynced.end()) return;
  // Newest first: each step gives back the size and the bytes from before its change.
  for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
    // The size goes first: after a cut this grows the file again, and the saved bytes then fill
    // the regained range.
    while (::ftruncate(fd, it->SizeBefore) != 0 && errno == EINTR) {
    }
    size_t done = 0;
    while (done < it->Bytes.size()) {
      const ssize_t n = ::pwrite(fd, it->Bytes.data() + done, it->Bytes.size() - done,
                                 static_cast<off_t>(it->Offset + static_cast<int64_t>(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // The file is back at its synced state, so a later drop must not undo these changes again.
  state->Unsynced.erase(found);
}

}  // namespace file_faults

const char* FileCallKindName(TFileCallKind kind) {
  switch (kind) {
    case TFileCallKind::kWrite: return "write";
    case TFileCallKind::kSync: return "sync";
    case TFileCallKind::kRename: return "rename";
    case TFileCallKind::kCreate: return "create";
    case TFileCallKind::kTruncate: return "truncate";
  }
  return "?";
}

const char* FileFaultModeName(TFileFaultMode mode) {
  switch (mode) {
    case TFileFaultMode::kOnce: return "once";
    case TFileFaultMode::kShort: return "short";
    case TFileFaultMode::kFull: return "full";
    case TFileFaultMode::kDropPages: return "drop";
  }
  return "?";
}

TFileFaultScope::TFileFaultScope() : TFileFaultScope(TFileFault{}) {}

TFileFaultScope::TFileFaultScope(TFileFault fault) : State_(std::make_unique<TState>()) {
  State_->Fault = std::move(fault);
  TState* expected = nullptr;
  // Only an empty slot is taken. On a throw the destructor does not run, so the scope already
  // installed stays in place.
  if (!file_faults::Active.compare_exchange_strong(expected, State_.get()))
    throw std::logic_error("TFileFaultScope: another scope is installed");
}

TFileFaultScope::~TFileFaultScope() {
  // Waits for calls still using the state. State_ is freed after this body, when later calls can
  // only find null.
  std::unique_lock<std::shared_mutex> gate(file_faults::Gate());
  file_faults::Active.store(nullptr, std::memory_order_release);
}

int64_t TFileFaultScope::Calls(TFileCallKind kind) const {
  std::lock_guard<std::mutex> guard(State_->Lock);
  return State_->Calls[static_cast<int>(kind)];
}

int64_t TFileFaultScope::Failures() const {
  std::lock_guard<std::mutex> guard(State_->Lock);
  return State_->Failures;
}

std::string TFileFaultScope::FirstFailedPath() const {
  std::lock_guard<std::mutex> guard(State_->Lock);
  return State_->FirstFailedPath;
}

// The flag and the clearing share one lock, so no change is recorded between them and nothing is
// left to undo.
void TFileFaultScope::Disarm() {
  std::lock_guard<std::mutex> guard(State_->Lock);
  State_->Disarmed = true;
  State_->Unsynced.clear();
}

}  // namespace kr::plat
