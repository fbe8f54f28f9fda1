// Budgets of a script run: how many steps it may take (a step is a call of a function or a round
// of a loop), how much memory its strings and lists may hold at once, and how long it may run.
// A run that spends one fails with EScriptBudget; the budget stays spent, so a script that
// catches the error cannot go on (its next step fails again).
//
// A budget belongs to the thread that runs the script: TScriptBudget is made for the length of a
// run and is the thread's current budget meanwhile; a budget made inside another's run replaces
// it until it ends. The script runner gives a run the program's limits (TScriptLimits, a part of
// the engine services record) when no budget is current; the server gives a client's script the
// limits of its configuration.
//
// Memory is counted live: a string or list slot made while the budget is current is charged to
// it and given back when freed on the same thread while the budget still runs. What a run
// returns or leaves behind after it ended is no longer counted.
//
// A built-in function whose work grows with its input charges as it goes, so that no single call
// outlives the budget or holds more than it allows: steps for the bytes it walks and the items it
// makes (ScriptSteps, ScriptWalk), a check before a buffer of known size is made (ScriptCheckRoom),
// and its buffers that are no script values for as long as it holds them (TScriptHeldBytes).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine_services.h"
#include "script/core/script_values.h"

namespace kr {

struct TScriptLimits {
  // Steps of one run; 0: none.
  std::int64_t Steps = 100'000'000;
  // Bytes of strings and list slots held at once; 0: none.
  std::int64_t MemoryBytes = std::int64_t{1} << 30;
  // Milliseconds of one run; 0: none.
  std::int64_t Milliseconds = 0;
};

// What a run does between its steps now and then (once in every few thousand steps): the server
// program gives the lock of its shared objects over to the calls waiting for it, so that a long
// script holds up no other client. A part of the engine services record; nothing when empty.
struct TScriptYield {
  void (*Yield)() = nullptr;
};

// The limits a run gets when no budget is current: a part of the engine services record
// (platform/engine_services.h); the defaults when none is installed.
inline const TScriptLimits& ProgramScriptLimits() { return plat::ServicePart<TScriptLimits>(); }

// What a list slot costs the budget: the slot and the small value it usually holds.
inline constexpr std::int64_t kScriptListSlotBytes = 64;

// A spent budget.
class EScriptBudget : public EScript {
 public:
  using EScript::EScript;
  ~EScriptBudget() override;
};

class TScriptBudget {
 public:
  // Becomes the thread's current budget.
  explicit TScriptBudget(const TScriptLimits& limits);
  // The budget current before comes back.
  ~TScriptBudget();
  TScriptBudget(const TScriptBudget&) = delete;
  TScriptBudget& operator=(const TScriptBudget&) = delete;

  // One step; raises EScriptBudget when the steps or the time are spent, or the budget is.
  void Step() {
    if (++FSteps >= FNextCheck) CheckStep();
  }
  // Many steps at once: a built-in function's work in proportion to its input.
  void Steps(std::int64_t steps) {
    if (steps > 0) FSteps += steps < kMaxStepsAtOnce ? steps : kMaxStepsAtOnce;
    if (FSteps >= FNextCheck) CheckStep();
  }
  // Raises EScriptBudget when bytes more would be held than the limit allows; charges nothing.
  // A function that knows the size of what it is about to make asks before making it.
  void CheckRoom(std::int64_t bytes);
  // Charges bytes; raises EScriptBudget when more is held than the limit allows.
  void Charge(std::int64_t bytes);
  void Credit(std::int64_t bytes) { FMemory = bytes < FMemory ? FMemory - bytes : 0; }

  std::int64_t StepsTaken() const { return FSteps; }
  std::int64_t MemoryHeld() const { return FMemory; }
  bool Spent() const { return !FSpentText.empty(); }
  // Tells the values charged under this budget from others (never 0).
  std::uint32_t Id() const { return FId; }

 private:
  // Keeps the sum of steps far from overflowing whatever a caller passes.
  static constexpr std::int64_t kMaxStepsAtOnce = std::int64_t{1} << 40;

  void CheckStep();
  [[noreturn]] void Spend(std::string text);
  [[noreturn]] void SpendMemory();

  TScriptLimits FLimits;
  std::int64_t FSteps = 0;
  std::int64_t FNextCheck = 0;
  std::int64_t FMemory = 0;
  std::chrono::steady_clock::time_point FDeadline;
  std::string FSpentText;
  std::uint32_t FId = 0;
  TScriptBudget* FPrevious = nullptr;
};

// The thread's current budget; nil between runs. Kept here so that a step, taken by every call
// of a script, reads it in line.
struct TScriptBudgetSlot {
  static inline constinit thread_local TScriptBudget* Current = nullptr;
};
inline TScriptBudget* CurrentScriptBudget() { return TScriptBudgetSlot::Current; }

// One step of the thread's current budget, if any.
inline void ScriptStep() {
  if (TScriptBudget* budget = TScriptBudgetSlot::Current) budget->Step();
}

// Bytes of input a built-in function walks per step it is charged: about what a step of the
// script itself costs in time.
inline constexpr std::int64_t kScriptBytesPerStep = 1024;

// Steps of a built-in function's work, charged to the thread's current budget, if any.
inline void ScriptSteps(std::int64_t steps) {
  if (TScriptBudget* budget = TScriptBudgetSlot::Current) budget->Steps(steps);
}
// The steps of walking bytes of input (one at least): called per chunk of the walk.
inline void ScriptWalk(std::int64_t bytes) {
  if (TScriptBudget* budget = TScriptBudgetSlot::Current)
    budget->Steps(1 + (bytes > 0 ? bytes / kScriptBytesPerStep : 0));
}
// Refuses, before it is made, a buffer of bytes that the thread's current budget has no room
// for.
inline void ScriptCheckRoom(std::int64_t bytes) {
  if (TScriptBudget* budget = TScriptBudgetSlot::Current) budget->CheckRoom(bytes);
}

// Bytes a built-in function holds outside script values (the parts of a split before they become
// values, a parsed document), charged to the thread's current budget and given back when the
// holder goes or clears, if that budget still runs then; a charge under another budget is
// dropped with it. A holder made without a current budget charges nothing.
class TScriptHeldBytes {
 public:
  TScriptHeldBytes() = default;
  ~TScriptHeldBytes() { Clear(); }
  TScriptHeldBytes(const TScriptHeldBytes&) = delete;
  TScriptHeldBytes& operator=(const TScriptHeldBytes&) = delete;

  // Charges bytes more; raises EScriptBudget when the budget then holds more than its limit
  // (the bytes stay recorded and are given back with the rest).
  void Charge(std::int64_t bytes);
  // Gives part of the charge back.
  void Credit(std::int64_t bytes);
  // Gives the whole charge back.
  void Clear() { Credit(FBytes); }
  std::int64_t Bytes() const { return FBytes; }

 private:
  std::uint32_t FBudgetId = 0;
  std::int64_t FBytes = 0;
};

// The budget of a run: the thread's current one when there is one, else a new one with the
// program's limits for the length of the scope.
class TScriptRunBudget {
 public:
  TScriptRunBudget();
  ~TScriptRunBudget();
  TScriptRunBudget(const TScriptRunBudget&) = delete;
  TScriptRunBudget& operator=(const TScriptRunBudget&) = delete;

 private:
  std::optional<TScriptBudget> FOwn;
};

}  // namespace kr
