// A stand-in for every outside program the engine starts (the document opener, the print spooler,
// the report viewer): it appends what it was started with to a log and exits, so that a test sees
// the program, its arguments and its current folder without a desktop or a printer.
//
//   KR_FAKE_LAUNCH_LOG   the log file; one record per start (see support/fake_launch_log.h)
//   KR_FAKE_LAUNCH_EXIT  the exit code (default 0)
//   KR_FAKE_LAUNCH_HOLD  while this file is missing, wait for it (at most two minutes), so that a
//                        test sees that its caller did not wait for the program to end
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Tabs, line breaks and backslashes are escaped, so that a record is one line of tab-separated
// fields whatever the arguments hold.
void AppendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  const std::string folder = std::filesystem::current_path(ec).string();
  std::string record;
  AppendEscaped(record, std::filesystem::path(argv[0]).filename().string());
  record += '\t';
  AppendEscaped(record, folder);
  for (int i = 1; i < argc; ++i) {
    record += '\t';
    AppendEscaped(record, argv[i]);
  }
  record += '\n';

  if (const char* log = std::getenv("KR_FAKE_LAUNCH_LOG"); log && *log) {
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 125;
    ::flock(fd, LOCK_EX);  // several starts at once each write one whole line
    const bool written = WriteAll(fd, record);
    ::close(fd);
    if (!written) return 125;
  }

  if (const char* hold = std::getenv("KR_FAKE_LAUNCH_HOLD"); hold && *hold) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::filesystem::exists(hold, ec) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  const char* code = std::getenv("KR_FAKE_LAUNCH_EXIT");
  return code && *code ? std::atoi(code) : 0;
}
