/*
 * Writes the tree to a temporary file and starts xdg-open on it as a child process, which is
 * reaped either on the calling thread or on a detached one.
 */
#include "foundation/cells/cell_tree_show.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "foundation/base/errors.h"
#include "platform/paths.h"

extern char** environ;

namespace kr {

void ShowCellTree(PConstCellTree tree, bool wait) {
  try {
    if (!tree) RaiseError("Объект не передан");
    const char* temp = std::getenv("TMPDIR");
    std::string folder = plat::FromSystemPath(temp && *temp ? temp : "/tmp");
    if (folder.empty() || folder.back() != '/') folder += '/';
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds are cut to 32 bits and read as signed, so 3000000000 gives the name
    // -1294967296.kro.
    const auto ticks = static_cast<std::int32_t>(static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000));
    const std::string name = folder + std::to_string(ticks) + ".kro";
    SaveCellTreeToFile(tree, name);
    const std::string systemName = plat::ToSystemPath(name);
    char program[] = "xdg-open";
    std::string argument = systemName;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
    // The pid is captured by value because the detached thread can outlive this call. A wait
    // interrupted by a signal is repeated.
    auto reap = [pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    };
    if (wait) {
      // The file is deleted only after the child has ended, since the child is given its path.
      reap();
      ::unlink(systemName.c_str());
    } else {
      std::thread(reap).detach();  // no zombie is left behind
    }
  } catch (...) {
    // A debugging aid never disturbs the caller.
  }
}

}  // namespace kr
