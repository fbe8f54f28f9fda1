// listavo: the report viewer. Reads a page-report file (plain or "KRZL"), draws all its pages
// into one PDF beside it (the same name with ".pdf") and hands the PDF to the desktop's document
// opener ("xdg-open"), or with -q prints it unseen through "lp". The engine starts it as
// "listavo.exe" from the base folder.
//
//   listavo.exe [-q] <file>
//   listavo.exe [--pdf <out>] [--png <prefix> [--dpi <n>]] [--test-font] <file>
//
// The options of the second form are for tests and the bench: the PDF goes to <out>, each page
// to "<prefix>-<n>.png", --test-font draws text with the fixed-metric test face; nothing is
// opened or printed then. Errors are one line on standard error; the exit code is 1 for a
// refused file, 2 for a bad command line, 3 when the opener or "lp" fails.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/test_font.h"
#include "tools/listavo/krp_draw.h"
#include "tools/listavo/krp_file.h"

extern char** environ;

namespace {

using namespace kr::listavo;

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLaunch = 3;
// How long the opener or "lp" may take to hand the file on before the viewer stops waiting.
constexpr auto kLaunchWait = std::chrono::seconds(60);

struct TOptions {
  bool Quiet = false;
  std::string File;
  std::string Pdf;
  std::string Png;
  int Dpi = 96;
  bool DpiGiven = false;
  bool TestFont = false;
};

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "listavo: %s\n", message.c_str());
  return code;
}

bool ParseArgs(int argc, char** argv, TOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "-q") {
      options.Quiet = true;
    } else if (arg == "--pdf") {
      const char* v = value("--pdf");
      if (!v) return false;
      options.Pdf = v;
    } else if (arg == "--png") {
      const char* v = value("--png");
      if (!v) return false;
      options.Png = v;
    } else if (arg == "--dpi") {
      const char* v = value("--dpi");
      if (!v) return false;
      char* end = nullptr;
      errno = 0;
      const long dpi = std::strtol(v, &end, 10);
      if (errno != 0 || end == v || *end != '\0' || dpi < kMinDpi || dpi > kMaxDpi) {
        error = "--dpi takes a number from " + std::to_string(kMinDpi) + " to " +
                std::to_string(kMaxDpi);
        return false;
      }
      options.Dpi = static_cast<int>(dpi);
      options.DpiGiven = true;
    } else if (arg == "--test-font") {
      options.TestFont = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (options.File.empty()) {
      options.File = arg;
    } else {
      error = "more than one file given";
      return false;
    }
  }
  if (options.File.empty()) {
    error = "no report file given";
    return false;
  }
  if (options.DpiGiven && options.Png.empty()) {
    error = "--dpi goes with --png";
    return false;
  }
  const bool ownOutput = !options.Pdf.empty() || !options.Png.empty() || options.TestFont;
  if (options.Quiet && ownOutput) {
    error = "-q prints the report: it does not go with --pdf, --png or --test-font";
    return false;
  }
  return true;
}

std::string PdfBeside(const std::string& file) {
  std::filesystem::path path(file);
  path.replace_extension(".pdf");
  if (path == std::filesystem::path(file)) path = file + ".pdf";
  return path.string();
}

// Starts the program found in PATH with the file and waits for it to hand the file on.
int Launch(const std::string& program, const std::string& file) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                             nullptr};
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (started != 0) {
    return Fail(kExitLaunch, "cannot start " + program + ": " + std::strerror(started));
  }
  const auto deadline = std::chrono::steady_clock::now() + kLaunchWait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
      if (WIFEXITED(status)) {
        return Fail(kExitLaunch,
                    program + " failed with exit code " + std::to_string(WEXITSTATUS(status)));
      }
      return Fail(kExitLaunch, program + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (done < 0 && errno != EINTR) return Fail(kExitLaunch, program + ": " + std::strerror(errno));
    // A program that keeps running has the file: the viewer does not wait for it to end.
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  std::string error;
  if (!ParseArgs(argc, argv, options, error)) {
    return Fail(kExitUsage, error + " (usage: listavo.exe [-q] <file>)");
  }
  if (options.TestFont) kr::plat::UseTestFont(true);
  TKrpReport report;
  try {
    report = ReadKrpFile(options.File);
    CheckReport(report);
  } catch (const kr::plat::Exception& e) {
    return Fail(kExitRefused, options.File + ": " + kr::plat::AnsiToUtf8(e.Message));
  }
  const bool ownOutput = !options.Pdf.empty() || !options.Png.empty() || options.TestFont;
  const std::string pdf = !options.Pdf.empty() ? options.Pdf
                          : options.Png.empty() ? PdfBeside(options.File)
                                                : std::string();
  try {
    if (!pdf.empty()) WritePdf(report, pdf);
    if (!options.Png.empty()) WritePngs(report, options.Png, options.Dpi);
  } catch (const std::exception& e) {
    return Fail(kExitRefused, options.File + ": " + kr::plat::AnsiToUtf8(e.what()));
  }
  if (ownOutput) return 0;
  return Launch(options.Quiet ? "lp" : "xdg-open", pdf);
}
