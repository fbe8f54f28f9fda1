// A small program that the process tests start: each mode does one thing the tests check.
//
//   print TEXT            writes TEXT to standard output
//   stderr TEXT           writes TEXT to standard error
//   echo                  copies standard input to standard output until it ends
//   exit CODE             ends with exit code CODE
//   sleep MS              sleeps MS milliseconds, then ends with 0
//   ignore-term           ignores SIGTERM, says "ready" on standard output, sleeps a minute
//   write-fd FD TEXT      writes TEXT to descriptor FD; exit code 3 when that fails
//   check-fd FD           exit code 0 when descriptor FD is open, 1 when it is not
//   cwd                   writes the current folder to standard output
//   env NAME              writes the value of environment variable NAME to standard output
//   args-to-file FILE ... writes each further argument to FILE, one a line
//   /PATH                 (a document opener) writes PATH into PATH.opened
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void SleepMs(long ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::string mode = argv[1];
  const std::string arg = argc > 2 ? argv[2] : "";
  if (mode == "print") return WriteAll(1, arg) ? 0 : 3;
  if (mode == "stderr") return WriteAll(2, arg) ? 0 : 3;
  if (mode == "echo") {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) return n == 0 ? 0 : 3;
      if (!WriteAll(1, std::string(buffer, static_cast<size_t>(n)))) return 3;
    }
  }
  if (mode == "exit") return std::atoi(arg.c_str());
  if (mode == "sleep") {
    SleepMs(std::atol(arg.c_str()));
    return 0;
  }
  if (mode == "ignore-term") {
    ::signal(SIGTERM, SIG_IGN);
    WriteAll(1, "ready");
    SleepMs(60000);
    return 0;
  }
  if (mode == "write-fd") return WriteAll(std::atoi(arg.c_str()), argc > 3 ? argv[3] : "") ? 0 : 3;
  if (mode == "check-fd") return ::fcntl(std::atoi(arg.c_str()), F_GETFD) != -1 ? 0 : 1;
  if (mode == "cwd") {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) && WriteAll(1, buffer) ? 0 : 3;
  }
  if (mode == "env") {
    const char* value = std::getenv(arg.c_str());
    return WriteAll(1, value ? value : "") ? 0 : 3;
  }
  if (mode == "args-to-file") {
    std::string text;
    for (int i = 3; i < argc; ++i) text += std::string(argv[i]) + "\n";
    const int fd = ::open(arg.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 3;
    const bool ok = WriteAll(fd, text);
    ::close(fd);
    return ok ? 0 : 3;
  }
  if (mode[0] == '/') {
    const int fd = ::open((mode + ".opened").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 3;
    const bool ok = WriteAll(fd, mode);
    ::close(fd);
    return ok ? 0 : 3;
  }
  return 100;
}
