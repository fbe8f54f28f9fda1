// Regular expressions of the engine's dialect and texts of any bytes (expressions come from
// scripts and stored parameters): compiling and running either fails with ERegExpr or gives a
// match or none, whose positions lie inside the text; never a crash, and no run goes on past
// the match limit (a run that would is refused with ERegExpr, so every run ends quickly).
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/regex.h"

namespace {

using kr::plat::ERegExpr;
using kr::plat::TRegExpr;

// Far more than a run within the match limit takes, far less than libFuzzer's own timeout.
constexpr auto kMaxRun = std::chrono::seconds(5);

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "regex_fuzz: %s\n", what);
    std::abort();
  }
}

// The last run's sub-matches lie inside the input and read as its bytes.
void CheckMatch(const TRegExpr& engine) {
  const std::string& input = engine.InputString();
  const int count = engine.SubExprMatchCount();
  Require(count >= 0 && count <= TRegExpr::MaxSubExpr, "sub-match count out of range");
  for (int n = 0; n <= TRegExpr::MaxSubExpr + 1; ++n) {
    const int pos = engine.MatchPos(n);
    const int len = engine.MatchLen(n);
    if (pos < 0) {
      Require(len < 0 && engine.Match(n).empty(), "a missing group has a length or text");
      Require(n != 0, "a match without its whole match");
      continue;
    }
    Require(n <= TRegExpr::MaxSubExpr, "a group past the limit");
    Require(len >= 0 && static_cast<std::size_t>(pos) + static_cast<std::size_t>(len) <= input.size(),
            "a group outside the text");
    Require(engine.Match(n) == input.substr(static_cast<std::size_t>(pos),
                                            static_cast<std::size_t>(len)),
            "a group's text differs from the input");
  }
}

// Runs one step and checks it ended in time; ERegExpr is an accepted end.
template <class TStep>
bool Timed(TStep&& step) {
  const auto start = std::chrono::steady_clock::now();
  bool result = false;
  try {
    result = step();
  } catch (const ERegExpr&) {
    result = false;
  }
  Require(std::chrono::steady_clock::now() - start < kMaxRun, "a run went on past the limit");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const unsigned modifiers = input.ConsumeIntegral<std::uint8_t>() & 0x0F;
  const int offset = input.ConsumeIntegralInRange<int>(-1, 64);
  const std::string expression = input.ConsumeRandomLengthString(256);
  std::string text = input.ConsumeRemainingBytesAsString();
  if (text.size() > 4096) text.resize(4096);

  TRegExpr engine(expression, modifiers);
  try {
    engine.Compile();
  } catch (const ERegExpr& e) {
    Require(e.CompilerErrorPos >= -1, "a compile error without a position");
    return 0;
  }

  // As REGEXP::EXEC runs it: the text up to its first character of code 0.
  std::string scriptText = text.substr(0, text.find('\0'));
  if (Timed([&] { return engine.Exec(scriptText); })) CheckMatch(engine);
  for (int n = -1; n <= TRegExpr::MaxSubExpr + 1; ++n) engine.Match(n);

  // The whole text, from an offset, and on through its further matches.
  if (Timed([&] { return engine.Exec(text, offset); })) {
    CheckMatch(engine);
    engine.Substitute(expression);
    for (int step = 0; step < 32; ++step) {
      if (!Timed([&] { return engine.ExecNext(); })) break;
      CheckMatch(engine);
    }
  }

  // The copy shares the compiled form and keeps a state of its own.
  TRegExpr copy(engine);
  if (text.size() <= 512) {
    Timed([&] {
      copy.Replace(text, expression, true);
      return true;
    });
    Timed([&] {
      Require(!copy.Split(text).empty(), "a split without parts");
      return true;
    });
  }
  return 0;
}
