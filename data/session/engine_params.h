// The data engine's settings, its log channel and the named counters that it and its neighbours
// tick from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/containers/class_list.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"
#include "platform/engine_services.h"
#include "storage/base/atom_value_base.h"

namespace kr {

// The engine's log channel, "omDataEngine".
const TSysLog& DataEngineLog();

// The engine's settings. The data starter makes them, fills them from the configuration
// (ReadConfig) and hands them to the engine, which owns them from then on.
class TDataEngineParams : public TObject {
 public:
  TDataEngineParams() = default;
  ~TDataEngineParams() override;
  TDataEngineParams(const TDataEngineParams&) = delete;
  TDataEngineParams& operator=(const TDataEngineParams&) = delete;

  // Reads sections "locker", "debug" and "objtrash" of the configuration (ConfigValue). A
  // non-empty "lockdate" becomes a new value of dateClass parsed from the text, a non-empty
  // "lockdatepath" a new value of pathClass; a text either class cannot read raises its parse
  // error and leaves what was set before. The classes are the date and path atom kinds; nil
  // skips the key.
  void ReadConfig(TClass dateClass, TClass pathClass);

  const std::string& ErrorStr() const { return FErrorStr; }
  void SetErrorStr(std::string_view text) { FErrorStr = std::string(text); }
  std::int32_t EventAttr() const { return FEventAttr; }
  void SetEventAttr(std::int32_t ida) { FEventAttr = ida; }
  std::int32_t EventClass() const { return FEventClass; }
  void SetEventClass(std::int32_t idt) { FEventClass = idt; }
  // The path, from object 1, of a date that closes earlier periods; nil for none.
  const TAtomValue* LockDatePath() const { return FLockDatePath.get(); }
  // Takes the path over and frees the previous one (setting the held one again keeps it).
  void SetLockDatePath(std::unique_ptr<TAtomValue> path);
  // A fixed date that closes earlier periods; nil for none.
  const TAtomValue* LockDate() const { return FLockDate.get(); }
  void SetLockDate(std::unique_ptr<TAtomValue> date);

  // Set directly by the data starter and the transaction engine.
  bool LogDataModify = false;
  bool LogListDataModify = false;
  std::int32_t LogInFuncCalcTime = 0;  // ms above which an incoming functional's run is logged
  bool LogModifyBegin = false;
  bool LogDataModifySkipNum = false;
  std::int32_t KeepMinimum = 1000;  // handed to the object trash
  std::int32_t ClearMinimum = 200;
  bool LogActions = false;
  bool NestedByStoreIndex = true;  // nested addresses by the attribute's store index (IDV)
  bool LogDomain = false;

 private:
  std::string FErrorStr;
  std::int32_t FEventAttr = 0;
  std::int32_t FEventClass = 0;  // 0 switches the closed-period lock off
  std::unique_ptr<TAtomValue> FLockDatePath;
  std::unique_ptr<TAtomValue> FLockDate;
};

// Writes the calling thread's session trace stack to the engine log: a part of the engine
// services record (platform/engine_services.h) that the data module fills with the session's
// dump. Nil: nothing written.
using TSessionTraceDumper = void (*)();
struct TSessionTraceServices {
  TSessionTraceDumper Dumper = nullptr;
};

// Counts one use into a counter of the shared declaration (an attribute's modifications, a
// type's created objects), which every session's thread counts into.
inline void CountUse(std::int32_t& counter) {
  std::atomic_ref<std::int32_t>(counter).fetch_add(1, std::memory_order_relaxed);
}

// A named counter ticked from any thread; every `every` ticks it writes "cnt <name> = <count>"
// to the engine log.
class TDECounter : public TObject {
 public:
  TDECounter(std::string name, bool dumpStack, std::int32_t every)
      : Name(std::move(name)), DumpStack(dumpStack), Every(every) {}
  ~TDECounter() override;

  // Counts one atomically. When every is not 0 and the new count is a multiple of it, writes the
  // count line (and, with dumpStack, the session's trace) and answers true. A nil counter answers
  // false.
  static bool Tick(TDECounter* counter);
  bool Tick() { return Tick(this); }
  // Tick, and on a tick that wrote the count line also "cnt <name> msg: <text>"; answers Tick's
  // answer.
  bool TickMsg(std::string_view text);
  // Starts again at 0 (atomically).
  void Reset() { FCount.store(0); }
  std::int32_t Count() const { return FCount.load(); }

  const std::string Name;
  const bool DumpStack;
  const std::int32_t Every;

 private:
  std::atomic<std::int32_t> FCount{0};
};

// The lines a counter writes.
std::string CounterCountLine(std::string_view name, std::int32_t count);
std::string CounterMessageLine(std::string_view name, std::string_view text);

}  // namespace kr
