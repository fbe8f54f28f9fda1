// The script language against Lua 5.4 on the same small programs; what it measures: kUsage below.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bench/bench_support.h"
#include "script/units/list_unit.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"

namespace {

using namespace kr;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: script_bench [--help]

The engine's script language against Lua 5.4 (embedded) on the same small programs, run side by
side in one process: a recursive Fibonacci through a user function (FUNC), a WHILE loop with
arithmetic, building a string with "+", list operations in loops (LIST::NEW, PUSH, GET, COUNT,
FOREACH) and the same list calls written out without a loop. A function's parameters are
read by their bare names (N, not $N), and the list programs attach LIST with USE, as the
client's root has only SYSTEM among its parents. Each program is parsed (or loaded)
once and run in several windows; the milliseconds per run (median and spread) are printed for
both with their ratio. Times are the
thread's CPU time, so that other work on a shared machine disturbs the two columns less. Before timing, each program's result in the script must equal Lua's;
a program the script cannot run yet is reported as not measured. The machine may be shared, so
compare the two columns of one run rather than runs with each other.

Options:
  -h, --help        print this text and exit

Environment: none.

Aims: each program within 5.00x the time of Lua.
)";

// Each window yields one Lua time, one script time and their ratio, so this is also the number of
// samples behind the printed figures.
constexpr int kWindows = 7;
// The usage text spells this limit out as 5.00x, so the two have to be changed together.
constexpr double kAimRatio = 5.0;

// Both texts must compute the same result, and it must read the same as text, since Measure
// compares the two strings before it times anything.
struct TProgram {
  const char* Name;
  std::string Script;
  std::string Lua;
  int Runs = 1;  // runs per window, so that a window lasts long enough to time
};

// For n = 2 the text pushes 0 and 1, reads items 0 and 1, and ends in LIST::COUNT($l), which gives
// 2. Each GET overwrites $s, so the comparison with Lua covers the count and not the values read.
std::string StraightLineScript(int n) {
  std::string text = "USE LIST; $l := LIST::NEW(); ";
  for (int i = 0; i < n; ++i) text += "LIST::PUSH($l, " + std::to_string(i) + "); ";
  text += "$s := 0; ";
  for (int i = 0; i < n; ++i) text += "$s := LIST::GET($l, " + std::to_string(i) + "); ";
  return text + "LIST::COUNT($l)";
}

// Lua tables count from 1, so GET of item i becomes l[i + 1]. The statements otherwise match the
// script's one for one, and the result is again n.
std::string StraightLineLua(int n) {
  std::string text = "local l = {} ";
  for (int i = 0; i < n; ++i) text += "l[#l + 1] = " + std::to_string(i) + " ";
  text += "local s = 0 ";
  for (int i = 0; i < n; ++i) text += "s = l[" + std::to_string(i + 1) + "] ";
  return text + "return #l";
}

// Every program assigns its variables before reading them, because Measure repeats it in one
// context. Results can be large: the list loops add 0 to 49999 twice, 2 * 1249975000 = 2499950000,
// which is beyond a signed 32-bit integer. Only the last entry sets Runs, as its 2000 pushes and
// 2000 reads are short work; the others keep 1.
std::vector<TProgram> Programs() {
  return {
      {"recursive Fibonacci (FUNC)",
       "FUNC FIB(N)(IF N < 2 THEN N ELSE FIB(N - 1) + FIB(N - 2)); FIB(22)",
       "local function fib(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end "
       "return fib(22)"},
      {"WHILE loop with arithmetic",
       "$i := 0; $s := 0; WHILE $i < 200000 DO ($s := $s + $i * 3 - 1; $i := $i + 1); $s",
       "local i = 0 local s = 0 while i < 200000 do s = s + i * 3 - 1 i = i + 1 end return s"},
      {"string building with \"+\"",
       "$i := 0; $s := \"\"; WHILE $i < 20000 DO ($s := $s + \"ab\"; $i := $i + 1); $s",
       "local i = 0 local s = '' while i < 20000 do s = s .. 'ab' i = i + 1 end return s"},
      {"list operations in loops",
       "USE LIST; $l := LIST::NEW(); $i := 0; "
       "WHILE $i < 50000 DO (LIST::PUSH($l, $i); $i := $i + 1); "
       "$s := 0; $i := 0; WHILE $i < LIST::COUNT($l) DO ($s := $s + LIST::GET($l, $i); "
       "$i := $i + 1); FOREACH $l DO $s := $s + $CUR; $s",
       "local l = {} local i = 0 while i < 50000 do l[#l + 1] = i i = i + 1 end "
       "local s = 0 i = 0 while i < #l do s = s + l[i + 1] i = i + 1 end "
       "for _, v in ipairs(l) do s = s + v end return s"},
      {"list calls without a loop", StraightLineScript(2000), StraightLineLua(2000), 30},
  };
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The CPU time this thread has used: both columns run on this thread.
Clock::duration ThreadCpuTime() {
  // Only the difference of two readings means anything. Time spent waiting, or used by other
  // threads, is not in it.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The root scripts are parsed in: the client's global root with the units of this build.
struct TBenchRoot {
  // Registration comes before the first call of Root(), so the units are known when Measure makes
  // its contexts and parses.
  TBenchRoot() {
    RegisterScriptUnits();
    RegisterClientUnits();
  }
  // The contexts Measure creates are children of this root and end with each call, so none is left
  // when the root is freed.
  ~TBenchRoot() { FreeRootScriptContext(); }
  TContext* Root() const { return RootScriptContext(); }
};

// Owns one Lua state, closed exactly once, hence no copying. Load must succeed before Run, and
// both leave the Lua stack as they found it.
class TLua {
 public:
  // The list program calls ipairs, which comes from the standard libraries opened here.
  TLua() : FState(luaL_newstate()) { luaL_openlibs(FState); }
  ~TLua() { lua_close(FState); }
  TLua(const TLua&) = delete;
  TLua& operator=(const TLua&) = delete;

  // Loads the chunk; false with the message when it does not compile.
  bool Load(const std::string& text, std::string& error) {
    if (luaL_loadstring(FState, text.c_str()) != LUA_OK) {
      // The message is copied before the pop, as Lua may free the string once it is off the stack.
      error = lua_tostring(FState, -1);
      lua_pop(FState, 1);
      return false;
    }
    // luaL_ref takes the compiled function off the stack and keeps it in the registry, safe from
    // garbage collection, so repeated runs do not compile again.
    FChunk = luaL_ref(FState, LUA_REGISTRYINDEX);
    return true;
  }
  // Runs the loaded chunk; its result as text.
  std::string Run() {
    lua_rawgeti(FState, LUA_REGISTRYINDEX, FChunk);
    if (lua_pcall(FState, 0, 1, 0) != LUA_OK) {
      std::string error = std::string("error: ") + lua_tostring(FState, -1);
      lua_pop(FState, 1);
      return error;
    }
    // luaL_tolstring pushes the text above the result itself, so two values are popped.
    std::string result = luaL_tolstring(FState, -1, nullptr);
    lua_pop(FState, 2);
    return result;
  }

 private:
  lua_State* FState;
  int FChunk = LUA_NOREF;
};

// Runs the parsed script once; its result as text, or the error.
std::string RunScript(TValue* script, TContext* context) {
  // The conversion to text is part of the timed work, as it is in TLua::Run. A result that is not
  // an atom comes back as its description in parentheses.
  try {
    TValueRef result(script->Evaluate(context));
    auto* atom = dynamic_cast<TValueAtomCustom*>(result.Get());
    return atom ? ValueText(result.Get()) : "(" + ValueInfoText(result.Get()) + ")";
  } catch (Exception& e) {
    return "error: " + e.Message;
  }
}

// Cut text is 37 bytes and three dots, 40 in all; the string program's result has 40000.
std::string Shorten(const std::string& text) {
  return text.size() <= 40 ? text : text.substr(0, 37) + "...";
}

// Loads and parses once, compares one untimed run of each side, then times. Any failure on the way
// prints the aim as not measured and returns, so the remaining programs still run.
void Measure(const TProgram& program, TBenchRoot& root) {
  char aim[160];
  std::snprintf(aim, sizeof aim, "%s at most %.2fx Lua", program.Name, kAimRatio);
  std::printf("%s\n", program.Name);

  TLua lua;
  std::string error;
  if (!lua.Load(program.Lua, error)) {
    bench::PrintAimNotMeasured(aim, ("Lua: " + error).c_str());
    return;
  }
  // Each program gets its own child context, used both for parsing and for every run.
  auto context = TContext::CreateChild(root.Root());
  TValueRef script;
  try {
    TFunctionParser parser;
    script.Reset(parser.Parse(context.get(), program.Script));
  } catch (Exception&) {
    bench::PrintAimNotMeasured(aim, "the script does not parse with the functions of this build");
    return;
  }
  const std::string expected = lua.Run();
  const std::string got = RunScript(script.Get(), context.get());
  // rfind from position 0 can match only at the start, so this tests for the prefix RunScript puts
  // before an error.
  if (got != expected) {
    // The script's own messages are in the engine's code page: named, not printed.
    const std::string gotText = got.rfind("error: ", 0) == 0 ? "an error" : Shorten(got);
    bench::PrintAimNotMeasured(aim, ("the script gives " + gotText + ", Lua " +
                                     Shorten(expected) +
                                     ": not every function it uses runs in this build")
                                        .c_str());
    return;
  }

  std::vector<double> luaTimes;
  std::vector<double> scriptTimes;
  std::vector<double> ratios;
  // The sides alternate within a window, so a slow spell of the machine tends to touch both halves
  // of a ratio.
  for (int window = 0; window < kWindows; ++window) {
    auto start = ThreadCpuTime();
    for (int run = 0; run < program.Runs; ++run) lua.Run();
    const double luaMs = Millis(ThreadCpuTime() - start) / program.Runs;
    start = ThreadCpuTime();
    for (int run = 0; run < program.Runs; ++run) RunScript(script.Get(), context.get());
    const double scriptMs = Millis(ThreadCpuTime() - start) / program.Runs;
    luaTimes.push_back(luaMs);
    scriptTimes.push_back(scriptMs);
    ratios.push_back(scriptMs / luaMs);
  }
  // The aim is judged by the median of the window ratios, not the ratio of medians. With Lua 1, 2,
  // 4 and script 4, 6, 20 the ratios are 4, 3, 5 and their median is 4, while the medians give 6 /
  // 2 = 3.
  const bench::TWindowFigures ratio = bench::Summarize(ratios);
  const std::string scriptFigures = bench::FormatFigures(bench::Summarize(scriptTimes), 3);
  const std::string luaFigures = bench::FormatFigures(bench::Summarize(luaTimes), 3);
  std::printf("  script ms/run: %s\n", scriptFigures.c_str());
  std::printf("  Lua ms/run:    %s\n", luaFigures.c_str());
  std::printf("  ratio:         %s\n", bench::FormatFigures(ratio).c_str());
  bench::PrintAim(ratio.Median <= kAimRatio, aim, "%.2fx", ratio.Median);
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  TBenchRoot root;
  for (const TProgram& program : Programs()) Measure(program, root);
  // A missed or unmeasured aim shows only in the printed text; the exit code stays 0.
  return 0;
}
