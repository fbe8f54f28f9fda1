// What every benchmark program shares: answering its command line from its usage text, and
// printing whether each of its aims was met, one line per aim in one format:
//   aim met: commits/s at least 1.00x SQLite (1.12x)
//   aim NOT met: ns/read at most 1.50x LMDB (1.73x)
//   aim not measured: commits/s at least 1.00x SQLite (SQLite not run)
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace kr::bench {

// The "config.ini" text of a local data folder whose model, blobs and store (and, with scenario,
// its form store) lie under dir.
inline std::string LocalFolderConfigText(const std::string& dir, bool scenario = false) {
  std::string text = "[meta]\npath=" + dir + "/meta\nServerUpdatePath=" + dir +
                     "/update\n[blobs]\npath=" + dir + "/blobs\n[standart_store]\nworkpath=" + dir +
                     "/krs/WorkArea\n";
  if (scenario) text += "[scenario]\npath=" + dir + "/scenario\n";
  return text;
}

// Writes that text as the "config.ini" of dir; false when the file cannot be written.
inline bool WriteLocalFolderConfig(const std::string& dir, bool scenario = false) {
  std::FILE* f = std::fopen((dir + "/config.ini").c_str(), "w");
  if (!f) return false;
  const std::string text = LocalFolderConfigText(dir, scenario);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

// --help or -h anywhere on the command line: prints `usage` and exits with 0.
inline void AnswerHelp(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      std::exit(0);
    }
  }
}

// A count argument, a whole number from 1 to `limit`; anything else prints `usage` to stderr and
// exits with 2.
inline int ParseCount(const char* text, int limit, const char* usage) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > limit) {
    std::fprintf(stderr, "%s is not a count from 1 to %d\n\n%s", text, limit, usage);
    std::exit(2);
  }
  return static_cast<int>(value);
}

// Any argument left on the command line: names it, prints `usage` to stderr and exits with 2.
inline void RejectArguments(int argc, char** argv, const char* usage) {
  if (argc <= 1) return;
  std::fprintf(stderr, "%s: unknown argument %s\n\n", argv[0], argv[1]);
  std::fputs(usage, stderr);
  std::exit(2);
}

// The command line of a program that takes no arguments but --help.
inline void HandleCommandLine(int argc, char** argv, const char* usage) {
  AnswerHelp(argc, argv, usage);
  RejectArguments(argc, argv, usage);
}

// One aim's verdict: `aim` says what was aimed at, `figure` (printf format) what was measured.
[[gnu::format(printf, 3, 4)]] inline void PrintAim(bool met, const char* aim, const char* figure, ...) {
  std::printf("aim %s: %s (", met ? "met" : "NOT met", aim);
  va_list args;
  va_start(args, figure);
  std::vprintf(figure, args);
  va_end(args);
  std::printf(")\n");
}

// An aim this run could not judge, and why (a store left out, ...).
inline void PrintAimNotMeasured(const char* aim, const char* why) {
  std::printf("aim not measured: %s (%s)\n", aim, why);
}

// The figures of one quantity measured in several windows: a single window is at the mercy of
// whatever else the machine does, so aims are judged on the median and the spread is printed
// beside it.
struct TWindowFigures {
  double Median = 0;
  double Low = 0;
  double High = 0;
  size_t Windows = 0;
};

inline TWindowFigures Summarize(std::vector<double> values) {
  TWindowFigures figures;
  if (values.empty()) return figures;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  figures.Median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  figures.Low = values.front();
  figures.High = values.back();
  figures.Windows = n;
  return figures;
}

// "7.12 (6.90-7.35 over 5 windows)", with `precision` digits after the point.
inline std::string FormatFigures(const TWindowFigures& figures, int precision = 2) {
  char text[128];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f over %zu windows)", precision, figures.Median,
                precision, figures.Low, precision, figures.High, figures.Windows);
  return text;
}

}  // namespace kr::bench
