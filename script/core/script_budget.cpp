/*
 * Counts a run's steps and memory against its limits. Steps take a cheap path until the count
 * reaches FNextCheck, where CheckStep looks at the limits and the clock, yields and sets the next
 * stop; memory is compared on every charge. The first overrun stores its text, and later steps and
 * charges throw it again. Budgets nest through the thread's slot, so they must end in reverse
 * order of their making.
 */
#include "script/core/script_budget.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace kr {

namespace {

// The clock is read once in this many steps.
constexpr std::int64_t kStepsPerClockCheck = 4096;

std::uint32_t NewBudgetId() {
  static std::atomic<std::uint32_t> last{0};
  std::uint32_t id = last.fetch_add(1, std::memory_order_relaxed) + 1;
  // The counter can wrap; 0 is skipped because TScriptHeldBytes uses it for no budget yet.
  if (id == 0) id = last.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

}  // namespace

EScriptBudget::~EScriptBudget() = default;

TScriptBudget::TScriptBudget(const TScriptLimits& limits)
    : FLimits(limits), FId(NewBudgetId()), FPrevious(TScriptBudgetSlot::Current) {
  if (FLimits.Milliseconds > 0)
    FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FLimits.Milliseconds);
  // With a limit of 10 the check falls on step 11, so ten steps pass.
  FNextCheck = FLimits.Steps > 0 ? FLimits.Steps + 1 : std::numeric_limits<std::int64_t>::max();
  if ((FLimits.Milliseconds > 0 || plat::ServicePart<TScriptYield>().Yield) &&
      FNextCheck > kStepsPerClockCheck)
    FNextCheck = kStepsPerClockCheck;
  TScriptBudgetSlot::Current = this;
}

TScriptBudget::~TScriptBudget() { TScriptBudgetSlot::Current = FPrevious; }

void TScriptBudget::CheckStep() {
  if (!FSpentText.empty()) throw EScriptBudget(FSpentText);
  if (FLimits.Steps > 0 && FSteps > FLimits.Steps)
    Spend("Превышен лимит шагов исполнения скрипта (" + std::to_string(FLimits.Steps) + ")");
  const auto yield = plat::ServicePart<TScriptYield>().Yield;
  if (yield) yield();
  if (FLimits.Milliseconds > 0 || yield) {
    if (FLimits.Milliseconds > 0 && std::chrono::steady_clock::now() >= FDeadline)
      Spend("Превышено время исполнения скрипта (" + std::to_string(FLimits.Milliseconds) +
            " мс)");
    FNextCheck = FSteps + kStepsPerClockCheck;
    // With a limit of 5000, the check at 4096 would set 8192; this pulls it back to 5001.
    if (FLimits.Steps > 0 && FNextCheck > FLimits.Steps + 1) FNextCheck = FLimits.Steps + 1;
  } else {
    FNextCheck = FLimits.Steps > 0 ? FLimits.Steps + 1 : std::numeric_limits<std::int64_t>::max();
  }
}

void TScriptBudget::Charge(std::int64_t bytes) {
  // Added before the checks, so a charge that throws still counts until credited.
  FMemory += bytes;
  if (!FSpentText.empty()) throw EScriptBudget(FSpentText);
  if (FLimits.MemoryBytes > 0 && FMemory > FLimits.MemoryBytes) SpendMemory();
}

void TScriptBudget::CheckRoom(std::int64_t bytes) {
  if (!FSpentText.empty()) throw EScriptBudget(FSpentText);
  // Subtracting from the limit keeps a huge request from overflowing a sum.
  if (FLimits.MemoryBytes > 0 && bytes > FLimits.MemoryBytes - FMemory) SpendMemory();
}

void TScriptBudget::SpendMemory() {
  Spend("Превышен лимит памяти скрипта (" + std::to_string(FLimits.MemoryBytes) + " байт)");
}

void TScriptBudget::Spend(std::string text) {
  FSpentText = std::move(text);
  // Every later step goes the slow way and fails again.
  FNextCheck = 0;
  throw EScriptBudget(FSpentText);
}

void TScriptHeldBytes::Charge(std::int64_t bytes) {
  TScriptBudget* budget = CurrentScriptBudget();
  if (!budget || bytes <= 0) return;
  // Compared by id, since a later budget may sit at the same address.
  if (FBudgetId != budget->Id()) {
    // A charge under a budget that no longer runs here is no longer counted.
    FBudgetId = budget->Id();
    FBytes = 0;
  }
  FBytes += bytes;
  budget->Charge(bytes);
}

void TScriptHeldBytes::Credit(std::int64_t bytes) {
  if (bytes <= 0 || FBytes == 0) return;
  // Never more than was charged: crediting 150 of 100 held gives back 100.
  const std::int64_t given = std::min(bytes, FBytes);
  FBytes -= given;
  TScriptBudget* budget = CurrentScriptBudget();
  if (budget && budget->Id() == FBudgetId) budget->Credit(given);
}

TScriptRunBudget::TScriptRunBudget() {
  // A nested run spends the outer run's budget and gets no fresh allowance.
  if (!TScriptBudgetSlot::Current) FOwn.emplace(ProgramScriptLimits());
}

TScriptRunBudget::~TScriptRunBudget() = default;

}  // namespace kr
