// The script highlighter's line protocol against a plain tokenizer loop, then the script in the
// text panel against a direct cairo and pango program drawing the same coloured lines; what it
// measures and its aims: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "designer/script/krl_highlighter.h"
#include "designer/script/script_text_panel.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/font.h"
#include "platform/gui/font_list.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "ui/controls/form.h"
#include "ui/editor/syn_edit.h"

namespace {

using namespace kr;

// Times two pairs of code that do the same work, after checking that they agree. main generates
// one script, runs HighlightPass and TokenizePass over it, and times them in alternating windows
// if their TCounts are equal. PanelBench then gives the script to a real editor and to one TPeer
// and takes both through the same steps, the editor first, because the peer is told the view the
// editor arrived at. TokenizeLine serves both halves: it is the baseline of the first and TPeer's
// tokenizer in the second. Line states pass from line to line, so scanning has to run from the top
// down.
constexpr char kUsage[] = R"usage(Usage: script_highlight_bench [--help] [--rounds N]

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

Then the same script in the script text panel, on a window filling a 1280 x 800 screen of the
headless back end, its editor focused. A round: the text put into the panel (the first frame);
Page Down, one screen per step, to the end (every frame); then the caret at line 5,000 on the
window's last whole line and the characters "(", "*", "*", ")" typed before its text and taken
back with Backspace, one frame each: they open and close a block comment that runs on below the
window. A frame is the input's messages run and the screen painted and composed (wall clock).
The lines the highlighter scans are counted by a highlighter that counts its SetLine calls.

The peer: a program drawing the same frames directly with cairo and pango on a 1280 x 800
surface: the gutter's gradient and line numbers, each line's face (the active line's colour on
the caret's line) and its text as one pango layout with a colour and style per token, and the
scroll bar. It loads the text by splitting it into lines, tokenizes lines with the plain loop
above as they come into view (carrying the state), and after a keystroke tokenizes and redraws
the edited line and the lines below it in the window whose start state changed. It is handed
the editor's places and metrics (taken outside the timing) and does no layout.

Both sides take each step in turn; the figures are the medians over the frames with their
spread, and the ratios are taken frame by frame.

Options:
  -h, --help        print this text and exit
  --rounds N        rounds of the text panel (default 5; one more runs first, not counted)

Environment: none.

Aims:
  the highlighter within 1.50x the time of the plain tokenizer;
  a frame of the text panel (first frame, scroll step, keystroke) within 1.5x the peer's and
  within 16 ms;
  no line scanned twice while scrolling (from the first frame to the end);
  a keystroke scans no line below the window.
)usage";

// Each side makes 9 windows of 20 passes over 10,000 lines, 1.8 million lines in all. The time of
// a window is divided by its 20 passes, so one figure stands for one pass.
constexpr int kLines = 10000;
constexpr int kWindows = 9;
constexpr int kPassesPerWindow = 20;
constexpr double kAimRatio = 1.5;

// The clock counts only the time this thread spends on a CPU, so waiting for other processes does
// not add to a window. Only the difference of two readings means anything.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The script: a cycle of line shapes; block comments and paths open on one line and close a few
// lines further down.
std::vector<std::string> GenerateScript(int count) {
  // The line number modulo 14 picks the shape. 10,000 = 14 * 714 + 4, so the script ends on the
  // fourth shape, outside any comment or path. The shapes depend on their order: the fifth opens a
  // block comment that the seventh closes, and the ninth opens a path that the tenth closes.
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

// Totals per token kind and per line-end state. Equality compares the totals and not the sequence
// of tokens, so two scans that give the same tokens in another order count as equal.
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
  // Every pass starts from a reset range, so a pass does not depend on how the one before it
  // ended.
  hl.ResetRange();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The range is set before the line because the start of the line can lie inside a comment or
    // path opened further up.
    hl.SetRange(range);
    hl.SetLine(lines[i], static_cast<int>(i));
    while (!hl.GetEol()) {
      ++counts.Kinds[static_cast<std::size_t>(hl.GetTokenKind())];
      hl.Next();
    }
    range = hl.GetRange();
    // The array has five slots; a range of 5 or more is counted under 0 instead of writing past
    // its end.
    ++counts.EndStates[range < 5 ? range : 0];
  }
  return counts;
}

// --- The plain tokenizer -------------------------------------------------------------------

bool IdentByte(unsigned char c) {
  // Digits and bytes above 0x7F are not part of a word. "b_1" therefore gives the word "b_" and a
  // separate token for "1", and "if1" gives the keyword "if" followed by "1".
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool SameWord(const char* text, std::size_t length, const char* keyword) {
  for (std::size_t i = 0; i < length; ++i) {
    // Setting bit 0x20 turns A-Z into a-z, so keywords match in any letter case. Only letters and
    // underscores get here; the underscore becomes 0x7F, which equals no keyword letter. The
    // keyword must be in lower case and have at least length characters.
    if ((text[i] | 0x20) != keyword[i]) return false;
  }
  return true;
}

bool IsKeyword(const char* text, std::size_t length) {
  // The length picks the few candidates first, so most words are settled with one or two
  // comparisons. "iffy" has four letters and is never compared with "if".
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

// One line from the state given; hands every token to emit(kind, start, end) and answers the
// state at its end.
template <class TEmit>
int TokenizeLine(const std::string& line, int state, TEmit&& emit) {
  const char* p = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
  // A line ends at its last byte or at a CR or LF inside the string, whichever comes first.
  const auto lineEnd = [&](std::size_t at) { return at >= n || p[at] == '\n' || p[at] == '\r'; };
  for (;;) {
    const std::size_t start = i;
    // State 1 is an open block comment and state 4 an open path; both go on from the previous
    // line. Every pass of the outer loop handles one token, or returns at the end of the string.
    if (state == 1 || state == 4) {
      if (lineEnd(i)) {
        // An empty line inside a comment or path emits no token and hands the state on unchanged.
        if (i >= n) return state;
        i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
        emit(6, start, i);
        continue;
      }
      const bool path = state == 4;
      while (!lineEnd(i)) {
        // A path closes at "}" and a comment at "*)". The closing bytes belong to the token, and
        // the rest of the line is then read as code: from "    .Адрес.Город} ; use LIST;" in state
        // 4 the path token ends after the brace and "use" still counts as a keyword.
        if (path ? p[i] == '}' : (p[i] == '*' && i + 1 < n && p[i + 1] == ')')) {
          i += path ? 1 : 2;
          state = 0;
          break;
        }
        ++i;
      }
      emit(path ? 4 : 0, start, i);
      continue;
    }
    state = 0;
    if (i >= n) return 0;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    switch (c) {
      case '"':
        // An unclosed string stops at the end of the line and leaves state 0, so the next line
        // starts as code.
        ++i;
        while (!lineEnd(i) && p[i] != '"') ++i;
        if (!lineEnd(i)) ++i;
        emit(5, start, i);
        break;
      case '%':
        if (i + 1 < n && p[i + 1] == '{') {
          i += 2;
          // The state is set to open before the search and cleared only when the brace is found.
          // If the line runs out first, state 4 is what the next line receives.
          state = 4;
          while (!lineEnd(i)) {
            if (p[i++] == '}') {
              state = 0;
              break;
            }
          }
          emit(4, start, i);
        } else {
          ++i;
          emit(1, start, i);
        }
        break;
      case '(':
        if (i + 1 < n && p[i + 1] == '*') {
          // Both opening bytes are skipped before the search, so the star of "(*" cannot also
          // serve as the star of "*)". "(*)" leaves the comment open, while "(**)" closes it.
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
          emit(0, start, i);
        } else {
          ++i;
          emit(1, start, i);
        }
        break;
      case '/':
        if (i + 1 < n && p[i + 1] == '/') {
          while (!lineEnd(i)) ++i;
          const char* end = static_cast<const char*>(
              memmem(p + start, i - start, "/\\/\\/\\/\\", 8));
          if (end) i = static_cast<std::size_t>(end - p) + 8;
          emit(0, start, i);
        } else {
          ++i;
          emit(1, start, i);
        }
        break;
      case '\r':
        i += (i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
        emit(6, start, i);
        break;
      default:
        if (IdentByte(c)) {
          while (i < n && IdentByte(static_cast<unsigned char>(p[i]))) ++i;
          emit(IsKeyword(p + start, i - start) ? 2 : 1, start, i);
        } else {
          // Any other byte is a token of its own: "100" gives three tokens of kind 6. No path
          // through the function emits kind 3.
          ++i;
          emit(6, start, i);
        }
        break;
    }
  }
}

TCounts TokenizePass(const std::vector<std::string>& lines) {
  TCounts counts;
  int state = 0;
  for (const std::string& line : lines) {
    state = TokenizeLine(line, state, [&counts](int kind, std::size_t, std::size_t) {
      ++counts.Kinds[static_cast<std::size_t>(kind)];
    });
    // TokenizeLine returns only 0, 1 or 4, so the index stays within the five slots.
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

// --- The script in the text panel ------------------------------------------------------------

using Clock = std::chrono::steady_clock;
constexpr int kScreenW = 1280, kScreenH = 800;
constexpr int kEditLine = 5000;
constexpr double kAimMs = 16.0;

// Wall-clock time, unlike ThreadCpuMs: a frame also includes whatever time the thread spends
// waiting.
double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// std::exit does not unwind the stack, so the form, the peer and the application in PanelBench are
// not torn down on this path.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "script_highlight_bench: %s\n", what.c_str());
  std::exit(1);
}

// The script highlighter counting the lines it is handed: how often each line was scanned, and
// the lines of the step under way.
class TCountingSyn : public TSynKRLSyn {
 public:
  explicit TCountingSyn(plat::TComponent* owner) : TSynKRLSyn(owner) {}
  void SetLine(const std::string& line, int lineNumber) override {
    // A negative line number has no slot in Scans, but the call still adds to StepLines. The table
    // grows when a line beyond its end is handed in.
    if (lineNumber >= 0) {
      if (static_cast<std::size_t>(lineNumber) >= Scans.size()) {
        Scans.resize(static_cast<std::size_t>(lineNumber) + 1, 0);
      }
      ++Scans[static_cast<std::size_t>(lineNumber)];
    }
    ++StepLines;
    StepLast = std::max(StepLast, lineNumber);
    // The counting comes on top of the normal work; the base class still has to receive the line,
    // or the editor would get no tokens for it.
    TSynKRLSyn::SetLine(line, lineNumber);
  }
  void StartStep() {
    StepLines = 0;
    StepLast = -1;
  }
  // Scans per 0-based line since the round began. PanelBench clears it before each SetText, while
  // StartStep leaves it alone and resets only the two step fields.
  std::vector<std::uint32_t> Scans;
  int StepLines = 0;
  int StepLast = -1;  // the lowest line (0-based) scanned in the step
};

struct TRgb {
  double R = 0, G = 0, B = 0;
};
TRgb Rgb(plat::TColor color) {
  const plat::TColor c = plat::ColorToRGB(color);
  // Red is in the lowest byte and blue in the third, and cairo wants fractions: 0x0080FF becomes R
  // 1.0, G about 0.502, B 0.
  return {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0};
}

// Where the editor draws (screen coordinates) and with what, taken from the panel once.
struct TPeerPlaces {
  plat::TRect Text;     // the text area right of the gutter
  plat::TRect Gutter;
  plat::TRect Bar;      // the vertical scroll bar
  int LineHeight = 16;
  int CharWidth = 8;
  int Lines = 0;        // whole lines in the window
  std::string Family;   // UTF-8
  int Em = 13;
  TRgb Face, ActiveLine, Plain, GutterStart, GutterEnd, Numbers;
  // These three arrays are indexed by the kind TokenizeLine emits. A colour is filled in only
  // where KindPlain is false; the other kinds are drawn in Plain.
  std::array<TRgb, 7> KindColor;
  std::array<bool, 7> KindItalic{};
  std::array<bool, 7> KindPlain{};
};

// The direct program: the lines, their end states as far as it has tokenized, one layout for
// the line texts and one for the numbers.
class TPeer {
 public:
  explicit TPeer(const TPeerPlaces& places) : P(places) {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string(P.Family.c_str());
    // The size is absolute, in device pixels times PANGO_SCALE, so the screen's resolution does
    // not scale it as it would a size in points.
    pango_font_description_set_absolute_size(FFont, P.Em * PANGO_SCALE);
    FLine = pango_cairo_create_layout(FCr);
    // Pango copies the description into the layout, so FFont still belongs to the peer and is
    // freed in the destructor.
    pango_layout_set_font_description(FLine, FFont);
    FNumber = pango_cairo_create_layout(FCr);
    pango_layout_set_font_description(FNumber, FFont);
  }
  ~TPeer() {
    g_object_unref(FLine);
    g_object_unref(FNumber);
    pango_font_description_free(FFont);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }

  // Loads the text: the lines, nothing tokenized yet; the first screen drawn.
  void Load(const std::string& text, int caretLine) {
    FLines.clear();
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = text.find("\r\n", from);
      // PanelBench joins the lines with the same CRLF, so the split gives back exactly the lines
      // it started from. Even an empty text yields one line, which keeps FLines from being empty
      // once loaded.
      FLines.push_back(text.substr(from, at == std::string::npos ? at : at - from));
      if (at == std::string::npos) break;
      from = at + 2;
    }
    // The zeros are only placeholders. An entry of FEnds counts once FScanned has passed it.
    FEnds.assign(FLines.size(), 0);
    FScanned = 0;
    FTop = 0;
    FCaret = caretLine;
    DrawScreen();
  }
  // One screen down (as Page Down: the caret moves with the view).
  void PageDown(int top, int caretLine) {
    FTop = top;
    FCaret = caretLine;
    DrawScreen();
  }
  // The view and caret set without a frame (the bench moves them outside the timing).
  void MoveTo(int top, int caretLine) {
    FTop = top;
    FCaret = caretLine;
    // This draws as well, so the surface already shows the lines around the caret when the first
    // keystroke is timed.
    DrawScreen();
  }
  // A character typed at the caret (0-based line and byte), or the one before it taken back
  // (ch == 0).
  void Edit(int line, int at, char ch) {
    // The column is the caret's place before the key: a typed character goes in at that byte, and
    // Backspace removes the byte in front of it, so the column must be at least 1 when ch is 0.
    std::string& text = FLines[static_cast<std::size_t>(line)];
    if (ch) {
      text.insert(static_cast<std::size_t>(at), 1, ch);
    } else {
      text.erase(static_cast<std::size_t>(at - 1), 1);
    }
    // The edited line and those below it in the window whose start state changes.
    const int bottom = std::min(static_cast<int>(FLines.size()) - 1, FTop + P.Lines);
    for (int i = line; i <= bottom; ++i) {
      // The old state has to be read before DrawLine, which overwrites it.
      const std::uint8_t old = FEnds[static_cast<std::size_t>(i)];
      DrawLine(i);
      // An unchanged end state means the next line starts as before, so nothing further down can
      // differ. Typing "(" redraws one line; the "*" after it turns end state 0 into 1, and the
      // loop goes on to the line below.
      if (FEnds[static_cast<std::size_t>(i)] == old) return;
    }
    // The state changed at the window's end: what lies below waits for a new scan.
    FScanned = std::min(FScanned, bottom + 1);
  }
  // Called before the clock is read, so that drawing cairo still holds back is counted in the
  // frame.
  void Flush() { cairo_surface_flush(FSurface); }

 private:
  // Brings the known end states up to, but not including, line upTo. Each line needs the end state
  // of the one above, so there is no skipping ahead; the tokens are dropped because only the state
  // matters. Does nothing when the states already reach that far.
  void CatchUp(int upTo) {
    for (; FScanned < upTo; ++FScanned) {
      const std::size_t i = static_cast<std::size_t>(FScanned);
      FEnds[i] = static_cast<std::uint8_t>(TokenizeLine(
          FLines[i], i ? FEnds[i - 1] : 0, [](int, std::size_t, std::size_t) {}));
    }
  }

  void DrawScreen() {
    // Lines above the view are tokenized without being drawn, since the first visible line needs
    // its start state. DrawLine does the same job for the lines in view.
    CatchUp(FTop);
    cairo_t* cr = FCr;
    const plat::TRect& g = P.Gutter;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(g.Left, 0, g.Right, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, P.GutterStart.R, P.GutterStart.G,
                                     P.GutterStart.B);
    cairo_pattern_add_color_stop_rgb(gradient, 1, P.GutterEnd.R, P.GutterEnd.G, P.GutterEnd.B);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, g.Left, g.Top, g.Width(), g.Height());
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    const int last = std::min(static_cast<int>(FLines.size()) - 1, FTop + P.Lines);
    // The gutter has just been painted in full, so the lines are drawn with alone false and leave
    // its gradient as it is.
    for (int i = FTop; i <= last; ++i) DrawLine(i, false);
    // At the end of the text there may be no line for the partly visible row. With 45 whole lines
    // and FTop 9955, last is 9999; the strip under those 45 lines is filled here, or it would keep
    // the previous frame's text.
    const int below = P.Text.Top + (last - FTop + 1) * P.LineHeight;
    if (below < P.Text.Bottom) {
      cairo_set_source_rgb(cr, P.Face.R, P.Face.G, P.Face.B);
      cairo_rectangle(cr, P.Text.Left, below, P.Text.Width(), P.Text.Bottom - below);
      cairo_fill(cr);
    }
    // The scroll bar: its track and its thumb.
    const plat::TRect& b = P.Bar;
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_rectangle(cr, b.Left, b.Top, b.Width(), b.Height());
    cairo_fill(cr);
    // A double, so the divisions below keep their fractions. On a bar 800 pixels high, FTop 5000
    // of 10,000 lines puts the thumb 400 pixels down; 45 visible lines would make it 3.6 pixels
    // high, so the minimum of 8 applies.
    const double total = static_cast<double>(FLines.size());
    const double thumbTop = b.Top + b.Height() * (FTop / total);
    const double thumbH = std::max(8.0, b.Height() * (P.Lines / total));
    cairo_set_source_rgb(cr, 0.83, 0.82, 0.78);
    cairo_rectangle(cr, b.Left + 1, thumbTop, b.Width() - 2, thumbH);
    cairo_fill(cr);
  }

  // One line: its face, its tokens in their colours, its number in the gutter (the gutter's
  // face under the number only when drawn alone).
  void DrawLine(int index, bool alone = true) {
    // Makes the end state of the line above valid before it is used as this line's start state.
    CatchUp(index);
    cairo_t* cr = FCr;
    const int top = P.Text.Top + (index - FTop) * P.LineHeight;
    // A clip can only be narrowed, so it has to be undone by the restore at the end; otherwise the
    // next line would be clipped to nothing. It keeps long texts off the scroll bar and the glyphs
    // within their own row.
    cairo_save(cr);
    cairo_rectangle(cr, P.Gutter.Left, top, P.Text.Right - P.Gutter.Left, P.LineHeight);
    cairo_clip(cr);
    // After an edit the old number is still on the surface. Drawing it again without repainting
    // the gutter would lay its smoothed edges over each other. The gradient runs over the full
    // gutter width, so it matches the one in DrawScreen.
    if (alone) {
      cairo_pattern_t* gradient =
          cairo_pattern_create_linear(P.Gutter.Left, 0, P.Gutter.Right, 0);
      cairo_pattern_add_color_stop_rgb(gradient, 0, P.GutterStart.R, P.GutterStart.G,
                                       P.GutterStart.B);
      cairo_pattern_add_color_stop_rgb(gradient, 1, P.GutterEnd.R, P.GutterEnd.G,
                                       P.GutterEnd.B);
      cairo_set_source(cr, gradient);
      cairo_rectangle(cr, P.Gutter.Left, top, P.Gutter.Width(), P.LineHeight);
      cairo_fill(cr);
      cairo_pattern_destroy(gradient);
    }
    const TRgb& face = index == FCaret ? P.ActiveLine : P.Face;
    cairo_set_source_rgb(cr, face.R, face.G, face.B);
    cairo_rectangle(cr, P.Text.Left, top, P.Text.Width(), P.LineHeight);
    cairo_fill(cr);

    const std::size_t at = static_cast<std::size_t>(index);
    const std::string& line = FLines[at];
    FUtf8.clear();
    PangoAttrList* attrs = pango_attr_list_new();
    // Drawing and tokenizing are one pass, and the new end state is stored on the way. Edit relies
    // on this to see whether the state changed.
    FEnds[at] = static_cast<std::uint8_t>(TokenizeLine(
        line, index ? FEnds[at - 1] : 0, [&](int kind, std::size_t from, std::size_t to) {
          // Pango counts attribute ranges in bytes of the UTF-8 text, while from and to count
          // bytes of the source line. A Cyrillic letter takes two bytes in UTF-8, so the range is
          // taken from the size of FUtf8 before and after the token is appended.
          const auto start = static_cast<guint>(FUtf8.size());
          FUtf8 += plat::AnsiToUtf8(std::string_view(line).substr(from, to - from));
          const auto end = static_cast<guint>(FUtf8.size());
          const std::size_t k = static_cast<std::size_t>(kind);
          if (!P.KindPlain[k]) {
            const TRgb& c = P.KindColor[k];
            PangoAttribute* colour = pango_attr_foreground_new(
                static_cast<guint16>(c.R * 65535), static_cast<guint16>(c.G * 65535),
                static_cast<guint16>(c.B * 65535));
            colour->start_index = start;
            colour->end_index = end;
            // The list takes ownership of the attribute, so it is not freed here.
            pango_attr_list_insert(attrs, colour);
          }
          if (P.KindItalic[k]) {
            PangoAttribute* italic = pango_attr_style_new(PANGO_STYLE_ITALIC);
            italic->start_index = start;
            italic->end_index = end;
            pango_attr_list_insert(attrs, italic);
          }
        }));
    // Records that this line's state is known, so CatchUp does not tokenize it again for the next
    // line.
    FScanned = std::max(FScanned, index + 1);
    pango_layout_set_text(FLine, FUtf8.data(), static_cast<int>(FUtf8.size()));
    pango_layout_set_attributes(FLine, attrs);
    // The layout holds its own reference to the list; this gives up the one from
    // pango_attr_list_new.
    pango_attr_list_unref(attrs);
    // The source colour applies to the tokens that carry no foreground attribute.
    cairo_set_source_rgb(cr, P.Plain.R, P.Plain.G, P.Plain.B);
    cairo_move_to(cr, P.Text.Left, top);
    pango_cairo_show_layout(cr, FLine);

    const std::string number = std::to_string(index + 1);
    pango_layout_set_text(FNumber, number.data(), static_cast<int>(number.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(FNumber, &w, &h);
    cairo_set_source_rgb(cr, P.Numbers.R, P.Numbers.G, P.Numbers.B);
    // Right-aligned, two pixels short of the text area: with the gutter ending at 40 and a number
    // 24 wide, it starts at 14.
    cairo_move_to(cr, P.Gutter.Right - 2 - w, top);
    pango_cairo_show_layout(cr, FNumber);
    cairo_restore(cr);
  }

  TPeerPlaces P;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  PangoFontDescription* FFont = nullptr;
  PangoLayout* FLine = nullptr;
  PangoLayout* FNumber = nullptr;
  std::vector<std::string> FLines;
  std::vector<std::uint8_t> FEnds;
  int FScanned = 0;  // lines tokenized from the top, their end states known
  int FTop = 0;
  int FCaret = 0;
  std::string FUtf8;
};

// Only the top left corner is converted; the size is carried over unchanged.
plat::TRect ScreenRect(plat::TControl* c, const plat::TRect& client) {
  const plat::TPoint p = c->ClientToScreen({client.Left, client.Top});
  return {p.X, p.Y, p.X + client.Width(), p.Y + client.Height()};
}

// Reads the editor's finished layout and colours, so it must run after the editor has been shown
// and has its final size.
TPeerPlaces PeerPlaces(TScriptTextPanel& panel) {
  TSynEdit& e = *panel.Editor();
  TSynKRLSyn& hl = *panel.Highlighter();
  TPeerPlaces p;
  const plat::TRect content = ScreenRect(e.ClientPanel(), e.ClientPanel()->GetContentRect());
  const int gutter = e.GutterWidth();
  p.Gutter = {content.Left, content.Top, content.Left + gutter, content.Bottom};
  p.Text = {content.Left + gutter, content.Top, content.Right, content.Bottom};
  TKRPanelScroll* bar = e.VertScrollBar();
  p.Bar = ScreenRect(bar, {0, 0, bar->Width(), bar->Height()});
  p.LineHeight = e.LineHeight();
  p.CharWidth = e.CharWidth();
  p.Lines = e.LinesInWindow();
  p.Family = plat::AnsiToUtf8(plat::MonospacedFontFamily(e.Font().Name()));
  const int height = e.Font().Height();
  // A negative height is the em size itself, so -13 gives 13. A positive one is the height of the
  // whole cell and is reduced to 87 percent with rounding: 16 gives (1392 + 50) / 100 = 14. The
  // result is at least 1.
  p.Em = height < 0 ? -height : std::max(1, (height * 87 + 50) / 100);
  p.Face = Rgb(e.Color());
  p.ActiveLine = Rgb(e.ActiveLineColor());
  p.Plain = Rgb(e.Font().Color());
  p.GutterStart = Rgb(e.Gutter().GradientStartColor);
  p.GutterEnd = Rgb(e.Gutter().GradientEndColor);
  p.Numbers = Rgb(e.Gutter().NumberColor);
  // The order follows the token kinds. Kind 3 has no attributes, and kinds 1 and 6 share those of
  // the identifiers.
  TSynHighlighterAttributes* kinds[7] = {hl.CommentAttri(), hl.IdentifierAttri(), hl.KeyAttri(),
                                         nullptr,           hl.PathAttri(),       hl.StringAttri(),
                                         hl.IdentifierAttri()};
  for (std::size_t k = 0; k < 7; ++k) {
    TSynHighlighterAttributes* a = kinds[k];
    // The null test comes first, so kind 3 becomes plain without its attributes being read.
    p.KindPlain[k] = !a || a->Foreground() == plat::clNone;
    if (!p.KindPlain[k]) p.KindColor[k] = Rgb(a->Foreground());
    p.KindItalic[k] = a && a->Style().Contains(plat::fsItalic);
  }
  return p;
}

struct TStepFigures {
  std::vector<double> Panel, Peer, Ratio, Scanned;
  void Add(double panel, double peer, int scanned) {
    Panel.push_back(panel);
    Peer.push_back(peer);
    // The ratio is taken within one frame pair; a peer time of 0 gives 0 instead of a division by
    // zero.
    Ratio.push_back(peer > 0 ? panel / peer : 0);
    Scanned.push_back(scanned);
  }
};

void PrintStep(const char* name, const TStepFigures& f) {
  std::printf("  %-10s panel %s ms, peer %s ms, ratio %s\n", name,
              kr::bench::FormatFigures(kr::bench::Summarize(f.Panel), 3).c_str(),
              kr::bench::FormatFigures(kr::bench::Summarize(f.Peer), 3).c_str(),
              kr::bench::FormatFigures(kr::bench::Summarize(f.Ratio), 2).c_str());
  std::printf("  %-10s lines scanned per frame: %s, at most %.0f\n", "",
              kr::bench::FormatFigures(kr::bench::Summarize(f.Scanned), 0).c_str(),
              f.Scanned.empty() ? 0.0 : *std::max_element(f.Scanned.begin(), f.Scanned.end()));
}

// The panel's rounds beside the peer, and their figures and aims.
void PanelBench(const std::vector<std::string>& lines, int rounds) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The separator goes between lines only; one after the last line would add an empty line and
    // fail the line count check.
    if (i) text += "\r\n";
    text += lines[i];
  }
  plat::Application().Initialize(
      std::make_unique<plat::THeadlessBackend>(plat::TSize{kScreenW, kScreenH}));
  // The concrete back end is needed for Key and TypeText, which feed the input of every step.
  auto* backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
  plat::TScreen& screen = plat::Application().Screen();
  const auto run = [] { plat::Application().ProcessMessages(); };
  auto form = std::make_unique<TKRForm>();
  form->SetBounds(0, 0, kScreenW, kScreenH);
  form->GetCaption()->SetText("Скрипт");
  auto* panel = new TScriptTextPanel(form.get());
  panel->SetParent(form->GetChildHost());
  panel->SetAlignClient(true);
  auto* counting = new TCountingSyn(panel);
  TSynEdit& editor = *panel->Editor();
  // Set before any text arrives, so that the scans of the first frame are counted too.
  editor.SetHighlighter(counting);
  form->ShowOnScreen();
  form->Show();
  run();
  editor.SetFocus();
  run();
  // One frame is painted before the rounds, so that showing the window is not part of the first
  // timed frame.
  screen.PaintAndCompose();

  TStepFigures first, scroll, typed;
  int scannedTwice = 0, belowWindow = 0, lowestBelow = 0, scrollSteps = 0;
  std::unique_ptr<TPeer> peer;
  // Round -1 is the warm-up: it does every step but adds no times. The counts of lines scanned
  // twice and of scans below the window do include it.
  for (int round = -1; round < rounds; ++round) {
    // The first frame.
    counting->Scans.assign(lines.size(), 0);
    counting->StartStep();
    auto t0 = Clock::now();
    panel->SetText(text);
    run();
    screen.PaintAndCompose();
    const double firstMs = Ms(t0);
    if (editor.LineCount() != static_cast<int>(lines.size())) Fail("the panel lost lines");
    // Created once, after the panel's first frame and with no clock running, then reused by later
    // rounds through Load.
    if (!peer) peer = std::make_unique<TPeer>(PeerPlaces(*panel));
    t0 = Clock::now();
    peer->Load(text, 0);
    peer->Flush();
    if (round >= 0) first.Add(firstMs, Ms(t0), counting->StepLines);

    // One screen per step to the end.
    for (int steps = 0;; ++steps) {
      // Every step should move the view or the caret, so more steps than lines means the loop is
      // stuck.
      if (steps > editor.LineCount()) Fail("Page Down never reaches the end");
      const int top = editor.TopLine();
      counting->StartStep();
      t0 = Clock::now();
      backend->Key(plat::VK_NEXT);
      run();
      screen.PaintAndCompose();
      const double ms = Ms(t0);
      // An unmoved view alone does not prove the end, because the last Page Down may move just the
      // caret. The step that changes nothing is dropped from the figures.
      if (editor.TopLine() == top && editor.CaretY() == editor.LineCount()) break;
      t0 = Clock::now();
      // The editor counts lines from 1 and the peer from 0.
      peer->PageDown(editor.TopLine() - 1, editor.CaretY() - 1);
      peer->Flush();
      if (round >= 0) {
        scroll.Add(ms, Ms(t0), counting->StepLines);
        ++scrollSteps;
      }
    }
    // Counted before the typing starts, because keystrokes rightly scan lines again. A line
    // scanned three times in a round still adds one.
    for (std::uint32_t n : counting->Scans) scannedTwice += n > 1 ? 1 : 0;

    // The caret at line 5,000 on the window's last whole line, outside the timing: the comment
    // the typing opens runs on below the window.
    editor.SetTopLine(kEditLine - editor.LinesInWindow() + 1);
    editor.SetCaretXY({1, kEditLine});
    run();
    screen.PaintAndCompose();
    peer->MoveTo(editor.TopLine() - 1, kEditLine - 1);
    const std::string typedText = "(**)";
    for (int k = 0; k < 8; ++k) {
      const bool typing = k < 4;
      counting->StartStep();
      t0 = Clock::now();
      if (typing) {
        backend->TypeText(std::string(1, typedText[static_cast<std::size_t>(k)]));
      } else {
        backend->Key(plat::VK_BACK);
      }
      run();
      screen.PaintAndCompose();
      const double ms = Ms(t0);
      const int windowLast = editor.TopLine() - 1 + editor.LinesInWindow();
      if (counting->StepLast > windowLast) {
        ++belowWindow;
        lowestBelow = std::max(lowestBelow, counting->StepLast - windowLast);
      }
      t0 = Clock::now();
      // The caret column before the key: 0 to 3 while typing, then 4 down to 1 for the four
      // Backspaces.
      const int column = typing ? k : 8 - k;
      peer->Edit(kEditLine - 1, column, typing ? typedText[static_cast<std::size_t>(k)] : 0);
      peer->Flush();
      if (round >= 0) typed.Add(ms, Ms(t0), counting->StepLines);
      // Shows that the keys really reached the editor; without focus, the keystroke frames would
      // measure nothing.
      if (k == 3 && editor.Line(kEditLine - 1) != typedText + lines[kEditLine - 1]) {
        Fail("the typed characters are not in the line");
      }
    }
    if (editor.Line(kEditLine - 1) != lines[kEditLine - 1]) Fail("the typing was not taken back");
  }

  double load[3] = {0, 0, 0};
  const int loads = getloadavg(load, 3);
  std::printf("script text panel: %zu lines, %d x %d, %d lines in the window, %d rounds "
              "(%d scroll steps)\n",
              lines.size(), kScreenW, kScreenH, editor.LinesInWindow(), rounds, scrollSteps);
  std::printf("ms per frame, median (spread over frames):\n");
  PrintStep("first", first);
  PrintStep("scroll", scroll);
  PrintStep("keystroke", typed);
  if (loads > 0) std::printf("  load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  // The first entry spells out its pair type and the rest of the list takes it from there.
  for (const auto& [name, f] : {std::pair<const char*, const TStepFigures*>{"first", &first},
                                {"scroll step", &scroll},
                                {"keystroke", &typed}}) {
    // The median of the ratios of single frames, which is not the same as the ratio of the two
    // medians printed above.
    const double ratio = kr::bench::Summarize(f->Ratio).Median;
    const double median = kr::bench::Summarize(f->Panel).Median;
    std::string aim = std::string("a ") + name + " frame within 1.5x the peer";
    kr::bench::PrintAim(ratio <= 1.5, aim.c_str(), "%.2fx", ratio);
    aim = std::string("a ") + name + " frame within 16 ms";
    kr::bench::PrintAim(median <= kAimMs, aim.c_str(), "%.3f ms", median);
  }
  kr::bench::PrintAim(scannedTwice == 0, "no line scanned twice while scrolling",
                      "%d lines scanned twice", scannedTwice);
  kr::bench::PrintAim(belowWindow == 0, "a keystroke scans no line below the window",
                      "%d keystrokes scanned below it, at most %d lines below", belowWindow,
                      lowestBelow);
  peer.reset();
  // The form goes while the application is still initialized, since its controls were created
  // under it.
  form.reset();
  plat::Application().Finalize();
}

int main(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    // "--rounds" as the last argument has no value and falls through to the unknown argument
    // message.
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so such a value, like 0 or a negative one,
      // ends up as one round.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n\n", argv[0], argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const std::vector<std::string> lines = GenerateScript(kLines);
  std::size_t bytes = 0;
  // Two bytes more per line stand for a CRLF, the last line included.
  for (const std::string& line : lines) bytes += line.size() + 2;
  TSynKRLSyn hl;

  const TCounts highlighted = HighlightPass(hl, lines);
  const TCounts tokenized = TokenizePass(lines);
  std::printf("script_highlight_bench: %d lines, %zu bytes\n", kLines, bytes);
  PrintCounts("highlighter", highlighted);
  PrintCounts("tokenizer", tokenized);
  // Unequal totals mean the two sides did different work and a ratio would say nothing, so the
  // panel part is skipped as well.
  if (!(highlighted == tokenized)) {
    std::printf("the two sides disagree on the tokens: nothing timed\n");
    kr::bench::PrintAimNotMeasured("highlighter within 1.50x the plain tokenizer",
                                   "token counts differ");
    return 1;
  }

  std::vector<double> highlightMs, tokenizeMs, ratios;
  // Collects a result from every pass and is printed at the end, so the compiler cannot drop the
  // timed work as unused.
  std::uint64_t sink = 0;
  // Both sides run in every window, so a change in the machine's speed affects them about equally,
  // and the ratio is taken per window.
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
  // getloadavg returns the number of samples it got, or -1 if it cannot tell; then no line is
  // printed.
  if (loads > 0) std::printf("  load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("  (checksum %llu)\n", static_cast<unsigned long long>(sink));
  kr::bench::PrintAim(ratio.Median <= kAimRatio, "highlighter within 1.50x the plain tokenizer",
                      "%.2fx", ratio.Median);
  PanelBench(lines, rounds);
  return 0;
}
