// Regular expressions in the dialect the engine's expressions are written in (that of the TRegExpr
// library), run by PCRE2.
//
// Texts are code page 1251 bytes, and PCRE2 runs on them in byte mode with character tables built
// for 1251: ignoring case folds the letters of the code page (Russian ones, ё/Ё included) exactly
// as AnsiUpperChar/AnsiLowerChar do. Byte mode was chosen over translating to UTF-8 because
// offsets, "\xhh" escapes and every byte of the text then mean what they mean in 1251, with no
// mapping back and forth.
//
// The dialect:
//  - a range а-я inside a character class also takes ё, А-Я also Ё, and А-я both (the expression
//    is rewritten before compiling; the ends may also be written as "\xhh" or "\x{hh}");
//  - defaults (rmDefault): case counts; "." matches line breaks too; "^" and "$" stand for the
//    start and the end of the whole text ("$" not before a final line break); line breaks are
//    CR, LF and CR LF;
//  - inline modifiers (?i) (?m) (?s) (?x) and their "-" forms switch the same modes;
//  - \w, \d, \s and \b know ASCII only (\w is [0-9A-Za-z_]);
//  - a backslash before a character that has no escape meaning takes it literally ("\И", "\q");
//  - at most MaxSubExpr groups; an expression with more fails to compile;
//  - "\G" anchors a match at the offset the search starts from.
// An empty expression matches the empty text anywhere.
//
// Positions are 0-based byte offsets into the text; callers that speak the run-time library's
// 1-based positions add 1. The text is the whole string, 0 bytes included.
//
// Failures raise ERegExpr: a bad expression "TRegExpr(comp): <PCRE2's reason> (pos <n>)", n being
// the 1-based position in the expression where compiling stopped; a failed run
// "TRegExpr(exec): <reason>". A run that backtracks too much (more than DefaultMatchLimit steps)
// or needs too much memory for its backtracking (more than MatchHeapLimitKiB) fails that way
// instead of running on without end.
//
// Threads: a TRegExpr keeps the text and the positions of its last run, so one object serves one
// thread at a time. Copies are cheap: they share the compiled expression, which is never changed
// after compiling and may be run from any number of threads at once, and carry their own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace kr::plat {

class ERegExpr : public Exception {
 public:
  ERegExpr(std::string message, int errorCode, int compilerErrorPos)
      : Exception(std::move(message)), ErrorCode(errorCode), CompilerErrorPos(compilerErrorPos) {}
  ~ERegExpr() override;

  // PCRE2's error number (positive for compiling, negative for running), 0 for this layer's own.
  int ErrorCode = 0;
  // The 0-based offset in the expression where compiling stopped; -1 for a failed run.
  int CompilerErrorPos = -1;
};

// Modes of an expression (the TRegExpr modifiers of the same letters).
enum TRegExprModifier : unsigned {
  rmIgnoreCase = 0x01,  // i: letter case ignored (1251 letters)
  rmMultiLine = 0x02,   // m: "^" and "$" also at every line start and line end
  rmDotAll = 0x04,      // s: "." matches CR and LF too
  rmExtended = 0x08,    // x: blanks and "#" comments in the expression are ignored
};
inline constexpr unsigned rmDefault = rmDotAll;

struct TRegExprProgram;  // the compiled expression, shared by copies

class TRegExpr {
 public:
  // Groups an expression may have; with the whole match, 15 sub-matches.
  static constexpr int MaxSubExpr = 14;
  // Backtracking steps one run may take (PCRE2's match limit).
  static constexpr std::uint32_t DefaultMatchLimit = 10'000'000;
  // Memory one run may use for its backtracking, in KiB.
  static constexpr std::uint32_t MatchHeapLimitKiB = 128 * 1024;

  TRegExpr();
  // Keeps the expression; it is compiled at the first run (or by Compile), so a bad expression
  // raises only then.
  explicit TRegExpr(std::string_view expression, unsigned modifiers = rmDefault);
  TRegExpr(const TRegExpr&);
  TRegExpr& operator=(const TRegExpr&);
  TRegExpr(TRegExpr&&) noexcept;
  TRegExpr& operator=(TRegExpr&&) noexcept;
  ~TRegExpr();

  const std::string& Expression() const { return FExpression; }
  unsigned Modifiers() const { return FModifiers; }
  // Either drops the compiled form and the last run's state.
  void SetExpression(std::string_view expression);
  void SetModifiers(unsigned modifiers);

  // Compiles the expression now when it is not compiled yet; raises ERegExpr for a bad one.
  void Compile();

  // Keeps a copy of the input and searches it from the 0-based offset for the first match.
  // An offset past the end finds nothing; a negative one raises.
  bool Exec(std::string_view input, int offset = 0);
  // Searches the kept input again from the offset.
  bool ExecPos(int offset);
  // Searches on after the last match; after an empty match, from one byte further. Without a
  // preceding successful run, false.
  bool ExecNext();

  const std::string& InputString() const { return FInput; }

  // After a match, the number of the highest group that took part (0 when none did); -1 when the
  // last run found nothing.
  int SubExprMatchCount() const;
  // Sub-match n (0 = the whole match) of the last run: 0-based position and length, or -1 when
  // there was no match, the group did not take part or n is out of range.
  int MatchPos(int n) const;
  int MatchLen(int n) const;
  // Its text; empty in the same cases.
  std::string Match(int n) const;

  // The template with the last match put in: "$&" and "$0" the whole match, "$n" (any number of
  // digits) and "${n}" sub-match n (empty when it did not take part or is out of range); "\"
  // takes the next character literally ("\$", "\\"); a "$" that starts none of these stays.
  std::string Substitute(std::string_view templ) const;

  // The input with every match replaced (searching as Exec, then ExecNext), by the replacement
  // itself or, with useSubstitution, by Substitute of it.
  std::string Replace(std::string_view input, std::string_view replacement, bool useSubstitution);

  // The parts of the input between the matches, and the part after the last one (so at least
  // one part).
  std::vector<std::string> Split(std::string_view input);

 private:
  const TRegExprProgram& Program();
  bool Run(int offset);
  void ClearMatch();

  std::string FExpression;
  unsigned FModifiers = rmDefault;
  std::shared_ptr<const TRegExprProgram> FProgram;
  std::string FInput;
  // Start and end offset of each sub-match of the last run; empty when it found nothing.
  std::vector<std::int64_t> FMatch;
  int FSubExprCount = -1;
};

}  // namespace kr::plat
