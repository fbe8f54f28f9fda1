// The script highlighter's line protocol against a plain tokenizer loop; what it measures and
// its aim: kUsage below.
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "designer/script/krl_highlighter.h"

namespace {

using namespace kr;

constexpr char kUsage[] = R"(Usage: script_highlight_bench [--help]

The script-language highlighter against a plain tokenizer, side by side in one process, over a
generated script of 10,000 lines: keywords in several letter cases, identifiers, numbers,
strings (some unclosed), line comments, block comments and attribute paths that run over
several lines, Cyrillic text. The highlighter is driven as the editor drives it: every line
through its line protocol (set the range state of the previous line's end, set the line, take
the tokens up to the end of the line, read the range state), the state carried from line to
line. The plain tokenizer is one loop with a switch over the bytes that gives the same token
kinds; both count the tokens of each kind and the line-end states, and the counts must be equal
before anything is timed. Each side scans the whole script in several windows, in turns;
the milliseconds per pass (median and spread, the thread's CPU time) and their ratio are
printed. The machine may be shared: the load average is printed beside the figures, and the two
columns of one run compare better than runs with each other.

Options:
  -h, --help        print this text and exit

Environment: none.

Aims: the highlighter within 1.50x the time of the plain tokenizer.
)";

constexpr int kLines = 10000;
constexpr int kWindows = 9;
constexpr int kPassesPerWindow = 20;
constexpr double kAimRatio = 1.5;

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The script: a cycle of line shapes; block comments and paths open on one line and close a few
// lines further down.
std::vector<std::string> GenerateScript(int count) {
  static const char* const kShapes[] = {
      "func Посчитать(a, b) then",
      "  if $a > 10 do return $a + b_1 * 25;",
      "  WHILE $i < 100 DO $i := $i + 1; // счётчик строк",
      "  $name := \"Клиент \" + %{Клиент.Имя} + \" (\" + $code + \")\";",
      "(* Блок комментария: что делает функция,",
      "   зачем она нужна и кто её вызывает",
      "   -- конец блока *) $x := FOREACH($list, $item);",
      "  Else Break; Continue;",
      "  $path := %{Заказ.Клиент",
      "    .Адрес.Город} ; use LIST;",
      "  $s := \"незакрытая строка до конца линии",
      "  return LIST::PUSH($l, 3.1415, TRUE, FALSE); // /\\/\\/\\/\\ $after := 1;",
      "",
      "  $t := (a + b) / (c - d) % 7; ifthen iffy if1 _underscore",
  };
  constexpr int kShapeCount = static_cast<int>(sizeof kShapes / sizeof kShapes[0]);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) lines.emplace_back(kShapes[i % kShapeCount]);
  return lines;
}

struct TCounts {
  std::array<std::uint64_t, 7> Kinds{};
  std::array<std::uint64_t, 5> EndStates{};
  bool operator==(const TCounts&) const = default;
};

// --- The highlighter, as the editor drives it ------------------------------------------------

// Through the base, as the editor holds its highlighter.
TCounts HighlightPass(TSynCustomHighlighter& hl, const std::vector<std::string>& lines) {
  TCounts counts;
  TSynRange range = 0;
  hl.ResetRange();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    hl.SetRange(range);
    hl.SetLine(lines[i], static_cast<int>(i));
    while (!hl.GetEol()) {
      ++counts.Kinds[static_cast<std::size_t>(hl.GetTokenKind())];
      hl.Next();
    }
    range = hl.GetRange();
    ++counts.EndStates[range < 5 ? range : 0];
  }
  return counts;
}

// --- The plain tokenizer -------------------------------------------------------------------

bool IdentByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool SameWord(const char* text, std::size_t length, const char* keyword) {
  for (std::size_t i = 0; i < length; ++i) {
    if ((text[i] | 0x20) != keyword[i]) return false;
  }
  return true;
}

bool IsKeyword(const char* text, std::size_t length) {
  switch (length) {
    case 2: return SameWord(text, 2, "if") || SameWord(text, 2, "do");
    case 3: return SameWord(text, 3, "use");
    case 4:
      return SameWord(text, 4, "else") || SameWord(text, 4, "func") || SameWord(text, 4, "then");
    case 5: return SameWord(text, 5, "break") || SameWord(text, 5, "while");
    case 6: return SameWord(text, 6, "return");
    case 7: return SameWord(text, 7, "foreach");
    case 8: return SameWord(text, 8, "continue");
    default: return false;
  }
}

// One line from the state given; counts its tokens and answers the state at its end.
int TokenizeLine(const std::string& line, int state, TCounts& counts) {
  const char* p = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
  const auto lineEnd = [&](std::size_t at) { return at >= n || p[at] == '\n' || p[at] == '\r'; };
  for (;;) {
    if (state == 1 || state == 4) {
      if (lineEnd(i)) {
        if (i >= n) return state;
        i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
        ++counts.Kinds[6];
        continue;
      }
      const bool path = state == 4;
      while (!lineEnd(i)) {
        if (path ? p[i] == '}' : (p[i] == '*' && i + 1 < n && p[i + 1] == ')')) {
          i += path ? 1 : 2;
          state = 0;
          break;
        }
        ++i;
      }
      ++counts.Kinds[path ? 4 : 0];
      continue;
    }
    state = 0;
    if (i >= n) return 0;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    switch (c) {
      case '"':
        ++i;
        while (!lineEnd(i) && p[i] != '"') ++i;
        if (!lineEnd(i)) ++i;
        ++counts.Kinds[5];
        break;
      case '%':
        if (i + 1 < n && p[i + 1] == '{') {
          i += 2;
          state = 4;
          while (!lineEnd(i)) {
            if (p[i++] == '}') {
              state = 0;
              break;
            }
          }
          ++counts.Kinds[4];
        } else {
          ++i;
          ++counts.Kinds[1];
        }
        break;
      case '(':
        if (i + 1 < n && p[i + 1] == '*') {
          i += 2;
          state = 1;
          while (!lineEnd(i)) {
            if (p[i] == '*' && i + 1 < n && p[i + 1] == ')') {
              i += 2;
              state = 0;
              break;
            }
            ++i;
          }
          ++counts.Kinds[0];
        } else {
          ++i;
          ++counts.Kinds[1];
        }
        break;
      case '/':
        if (i + 1 < n && p[i + 1] == '/') {
          const std::size_t start = i;
          while (!lineEnd(i)) ++i;
          const char* end = static_cast<const char*>(
              memmem(p + start, i - start, "/\\/\\/\\/\\", 8));
          if (end) i = static_cast<std::size_t>(end - p) + 8;
          ++counts.Kinds[0];
        } else {
          ++i;
          ++counts.Kinds[1];
        }
        break;
      case '\r':
        i += (i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
        ++counts.Kinds[6];
        break;
      default:
        if (IdentByte(c)) {
          const std::size_t start = i;
          while (i < n && IdentByte(static_cast<unsigned char>(p[i]))) ++i;
          ++counts.Kinds[IsKeyword(p + start, i - start) ? 2 : 1];
        } else {
          ++i;
          ++counts.Kinds[6];
        }
        break;
    }
  }
}

TCounts TokenizePass(const std::vector<std::string>& lines) {
  TCounts counts;
  int state = 0;
  for (const std::string& line : lines) {
    state = TokenizeLine(line, state, counts);
    ++counts.EndStates[static_cast<std::size_t>(state)];
  }
  return counts;
}

void PrintCounts(const char* side, const TCounts& counts) {
  std::printf("  %-12s tokens by kind:", side);
  for (std::uint64_t n : counts.Kinds) std::printf(" %llu", static_cast<unsigned long long>(n));
  std::printf("; line-end states:");
  for (std::uint64_t n : counts.EndStates) std::printf(" %llu", static_cast<unsigned long long>(n));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  const std::vector<std::string> lines = GenerateScript(kLines);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  TSynKRLSyn hl;

  const TCounts highlighted = HighlightPass(hl, lines);
  const TCounts tokenized = TokenizePass(lines);
  std::printf("script_highlight_bench: %d lines, %zu bytes\n", kLines, bytes);
  PrintCounts("highlighter", highlighted);
  PrintCounts("tokenizer", tokenized);
  if (!(highlighted == tokenized)) {
    std::printf("the two sides disagree on the tokens: nothing timed\n");
    kr::bench::PrintAimNotMeasured("highlighter within 1.50x the plain tokenizer",
                                   "token counts differ");
    return 1;
  }

  std::vector<double> highlightMs, tokenizeMs, ratios;
  std::uint64_t sink = 0;
  for (int w = 0; w < kWindows; ++w) {
    double start = ThreadCpuMs();
    for (int pass = 0; pass < kPassesPerWindow; ++pass) sink += HighlightPass(hl, lines).Kinds[1];
    const double highlight = (ThreadCpuMs() - start) / kPassesPerWindow;
    start = ThreadCpuMs();
    for (int pass = 0; pass < kPassesPerWindow; ++pass) sink += TokenizePass(lines).Kinds[1];
    const double tokenize = (ThreadCpuMs() - start) / kPassesPerWindow;
    highlightMs.push_back(highlight);
    tokenizeMs.push_back(tokenize);
    ratios.push_back(tokenize > 0 ? highlight / tokenize : 0);
  }
  double load[3] = {0, 0, 0};
  const int loads = getloadavg(load, 3);
  const auto ratio = kr::bench::Summarize(ratios);
  std::printf("  ms per pass, highlighter: %s\n",
              kr::bench::FormatFigures(kr::bench::Summarize(highlightMs), 3).c_str());
  std::printf("  ms per pass, tokenizer:   %s\n",
              kr::bench::FormatFigures(kr::bench::Summarize(tokenizeMs), 3).c_str());
  std::printf("  ratio:                    %s\n", kr::bench::FormatFigures(ratio).c_str());
  if (loads > 0) std::printf("  load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink));
  kr::bench::PrintAim(ratio.Median <= kAimRatio, "highlighter within 1.50x the plain tokenizer",
                      "%.2fx", ratio.Median);
  return 0;
}
