/*
 * Loads the engine's settings from the configuration and counts named occurrences, writing a log
 * line at regular intervals. ReadConfig stores plain settings directly and turns the two lock
 * texts into owned atom values through their setters. The counters share only the log channel with
 * the settings; a tick that completes an interval may also call the trace dumper registered in the
 * engine services.
 */
#include "data/session/engine_params.h"

#include <atomic>

#include "foundation/config/app_config.h"

namespace kr {

const TSysLog& DataEngineLog() {
  // Made at the first call; the language makes this initialisation safe when several threads
  // arrive together.
  static const TSysLog log("omDataEngine");
  return log;
}

TDataEngineParams::~TDataEngineParams() = default;

namespace {

// A new value of the class parsed from the text; the parse error passes on and nothing leaks.
std::unique_ptr<TAtomValue> ParseAtom(TClass atomClass, std::string_view text) {
  std::unique_ptr<TAtomValue> value = TAtomValue::Create(atomClass);
  value->SetText(text);
  return value;
}

}  // namespace

void TDataEngineParams::ReadConfig(TClass dateClass, TClass pathClass) {
  auto text = [](std::string_view section, std::string_view key) {
    return ConfigValueAsString(ConfigValue(section, key), "");
  };
  auto flag = [](std::string_view section, std::string_view key) {
    return ConfigValueAsBool(ConfigValue(section, key), false);
  };
  auto number = [](std::string_view section, std::string_view key, std::int32_t fallback) {
    return ConfigValueAsInt(ConfigValue(section, key), fallback);
  };

  SetErrorStr(text("locker", "errorstr"));
  SetEventAttr(number("locker", "eventattr", 0));
  // The parse finishes before the setter runs, so an error keeps the old path. Settings read above
  // are already stored by then, and those below stay unread.
  if (pathClass) {
    const std::string path = text("locker", "lockdatepath");
    if (!path.empty()) SetLockDatePath(ParseAtom(pathClass, path));
  }
  if (dateClass) {
    const std::string date = text("locker", "lockdate");
    if (!date.empty()) SetLockDate(ParseAtom(dateClass, date));
  }
  SetEventClass(number("locker", "eventclass", 0));
  LogDataModify = flag("debug", "LogDataModify");
  LogListDataModify = flag("debug", "LogListDataModify");
  LogInFuncCalcTime = number("debug", "LogInFuncCalcTime", 0);
  LogModifyBegin = flag("debug", "LogModifyBegin");
  LogDataModifySkipNum = flag("debug", "LogDataModifySkipNum");
  KeepMinimum = number("objtrash", "keepminimum", 1000);
  ClearMinimum = number("objtrash", "clearminimum", 200);
  LogActions = flag("debug", "actions");
  LogDomain = flag("debug", "domain");
}

void TDataEngineParams::SetLockDatePath(std::unique_ptr<TAtomValue> path) {
  // Both pointers own the same object here. Releasing the argument stops it from freeing the value
  // that the member still holds.
  if (path.get() == FLockDatePath.get()) {
    path.release();
    return;
  }
  FLockDatePath = std::move(path);
}

void TDataEngineParams::SetLockDate(std::unique_ptr<TAtomValue> date) {
  // Same rule as for the path: the argument must give up its claim, or the held date would be
  // freed on return.
  if (date.get() == FLockDate.get()) {
    date.release();
    return;
  }
  FLockDate = std::move(date);
}

TDECounter::~TDECounter() = default;

std::string CounterCountLine(std::string_view name, std::int32_t count) {
  return "cnt " + std::string(name) + " = " + std::to_string(count);
}

std::string CounterMessageLine(std::string_view name, std::string_view text) {
  return "cnt " + std::string(name) + " msg: " + std::string(text);
}

// The atomic add returns the old count, so 1 is added to get this tick's number: with Every at
// 100, the tick that finds 99 gets 100 and writes. After 2147483647 the count continues at
// -2147483648.
bool TDECounter::Tick(TDECounter* counter) {
  if (!counter) return false;
  // Wraps like the interlocked increment it stands for, without signed overflow.
  const std::int32_t count = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(counter->FCount.fetch_add(1, std::memory_order_relaxed)) + 1u);
  // Zero is tested first because the remainder would divide by it. The 64-bit operand keeps the
  // lowest 32-bit count from overflowing when Every is -1.
  if (counter->Every == 0 || static_cast<std::int64_t>(count) % counter->Every != 0) return false;
  DataEngineLog().Write(CounterCountLine(counter->Name, count));
  if (counter->DumpStack) {
    if (const TSessionTraceDumper dumper = plat::ServicePart<TSessionTraceServices>().Dumper) dumper();
  }
  return true;
}

bool TDECounter::TickMsg(std::string_view text) {
  // The text is written only on ticks that complete an interval, after the count line and any
  // trace; other texts are dropped.
  if (!Tick(this)) return false;
  DataEngineLog().Write(CounterMessageLine(Name, text));
  return true;
}

}  // namespace kr
