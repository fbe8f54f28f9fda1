/*
 * Moves the stored data to a newer data version by running tasks made of numbered steps. Tasks
 * enter a shared registry when constructed, and the runner executes those whose scope fits the
 * current declaration, in registry order. Each task compares its steps with the declaration's
 * alteration count and the stored version, runs the ones still due and finally stores the highest
 * version reached. Steps reach the engine and declaration through their task, which holds them
 * only while it executes. A step that raises leaves the stored version unchanged.
 */
#include "data/transactions/version_tasks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "data/session/builtin_users.h"
#include "data/engine/data_engine.h"
#include "data/engine/om_readers.h"
#include "data/retail/retail_task.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"

namespace kr {

const TSysLog& DataVersionLog() {
  static const TSysLog log("DP_DataVersionAlteration");
  return log;
}

namespace {

// A function-local static, so it exists as soon as the first global task registers, whichever
// source file that task lives in, and it is destroyed after the global tasks that use it. The
// pointers are not owned.
std::vector<TTaskDVAlt*>& TaskRegistry() {
  static std::vector<TTaskDVAlt*> tasks;
  return tasks;
}

// The step that every small task starts with.
std::unique_ptr<TTaskDVAltFunc> PasswordStep() {
  // Required metadata version 0 sets no condition, and data version 1 makes the step due only
  // while the stored version is below 1.
  return std::make_unique<TTaskDVAltFunc>("Подготовка к работе с пользователями", 0, 1,
                                          ResetBuiltinPasswords, true, true);
}

}  // namespace

TTaskDVAltFunc::TTaskDVAltFunc(std::string caption, std::uint32_t requiredMetaVersion,
                               std::int32_t dataVersion, TStepMethod method, bool log,
                               bool ownTransaction)
    : RequiredMetaVersion(requiredMetaVersion),
      DataVersion(dataVersion),
      Caption(std::move(caption)),
      Method(std::move(method)),
      Log(log),
      OwnTransaction(ownTransaction) {}

// --- tasks ---------------------------------------------------------------------------------------

TTaskDVAlt::TTaskDVAlt() { TaskRegistry().push_back(this); }

// Leaves the registry, so that a later walk does not meet a pointer to a freed task.
TTaskDVAlt::~TTaskDVAlt() {
  std::vector<TTaskDVAlt*>& tasks = TaskRegistry();
  tasks.erase(std::remove(tasks.begin(), tasks.end(), this), tasks.end());
}

void TTaskDVAlt::AddStep(std::unique_ptr<TTaskDVAltFunc> step) { FSteps.push_back(std::move(step)); }

TTaskDVAltFunc& TTaskDVAlt::GetStep(int index) const {
  if (index < 1 || index > StepCount()) RaiseErrorFmt("неверный номер шага: %d", {index});
  return *FSteps[static_cast<std::size_t>(index - 1)];
}

// Set only while Execute runs; a step helper called at another time raises here.
TTransactionBlocks& TTaskDVAlt::Engine() const {
  if (!FEngine) RaiseError("задача версии данных не выполняется");
  return *FEngine;
}

TDeclaration& TTaskDVAlt::Declaration() const {
  TDeclaration* decl = Engine().CurrentDeclaration();
  if (!decl) RaiseError("нет метаданных");
  return *decl;
}

void TTaskDVAlt::RecalcSuperPath1(std::int32_t a) {
  QRecalcPathList(SuperObjectAddr(), *BuildAttrPath({a}, {0}));
}

void TTaskDVAlt::RecalcSuperPath2(std::int32_t a, std::int32_t b) {
  QRecalcPathList(SuperObjectAddr(), *BuildAttrPath({a, b}, {0, 0}));
}

void TTaskDVAlt::Execute(TTransactionBlocks& engine) {
  FEngine = &engine;
  // Resets the engine pointer on every way out, including a step that raises.
  struct TClearEngine {
    TTransactionBlocks*& Engine;
    ~TClearEngine() { Engine = nullptr; }
  } clear{FEngine};

  TDeclaration* decl = engine.CurrentDeclaration();
  TAttr* versionAttr = DataVersionAttrOf(decl);
  // Without a version attribute there is nowhere to record progress, so no step may run.
  if (!decl || decl->AlterationCount == 0 || !versionAttr) return;
  const auto alteration = static_cast<std::uint32_t>(decl->AlterationCount);

  std::int32_t stored = 0;
  {
    // The read block has to end before the steps start, because opening a write block inside a
    // pure read block raises.
    TReadBlock block(engine);
    stored = ReadStoredDataVersion(decl);
  }
  std::int32_t reached = stored;
  bool ran = false;
  {
    TLongJob job("{A047CEB0-3C4F-47B0-B3FA-A99B117E477C}", "Переход БД в новую версию.", 0, 0,
                 StepCount());
    for (int i = 1; i <= StepCount(); ++i) {
      TTaskDVAltFunc& step = GetStep(i);
      // Zero in either number means no condition. With alteration count 7 and stored version 1, a
      // step (0, 1) is skipped, (0, 4) runs and sets reached to 4, and (9, 5) is skipped because 9
      // exceeds 7. The comparison uses the stored version, not the one reached so far, so several
      // steps may share a data version and all run. A step with data version 0 runs on every
      // execution.
      if (step.RequiredMetaVersion != 0 && step.RequiredMetaVersion > alteration) continue;
      if (step.DataVersion != 0 && step.DataVersion <= stored) continue;
      reached = std::max(reached, step.DataVersion);
      ran = true;
      if (step.Log) DataVersionLog().Write("Автоматическая корректировка данных: " + step.Caption);
      TLongJob stepJob("{FAF6D75F-C0F2-4B6C-B28B-59228D2ACCE7}" + step.Caption, step.Caption, 0, 1,
                       0);
      if (step.OwnTransaction) {
        TWriteBlock block(engine);  // closed without commit when the step raises
        step.Method(*this);
        // Commits only if the step executed actions; a step that changed nothing ends its block
        // without a commit.
        block.End(SessionHasExecutedActions());
      } else {
        // Such a step runs with no write block opened here and has to arrange its own.
        step.Method(*this);
      }
      job.SetProgress(i, "");
    }
  }
  // The two are equal when only steps with data version 0 ran. Otherwise the version is written in
  // a block of its own after all steps, so if a later step raises, the committed work of earlier
  // ones stays while the version does not move; steps must therefore bear being run again.
  if (!ran || reached == stored) return;
  TWriteBlock block(engine);
  if (!QMakeObjectCurrent(kSuperObjectId) ||
      !QSetFloatValue(versionAttr->IDA, 0, static_cast<long double>(reached)))
    RaiseError("версия данных не записана");
  block.End(SessionHasExecutedActions());
  DataVersionLog().Write("Версия данных переведена в " + std::to_string(reached));
}

const std::vector<TTaskDVAlt*>& DataVersionTasks() { return TaskRegistry(); }

void RunDataVersionTasks(TTransactionBlocks& engine) {
  // A task made or freed by another task's step does not disturb the walk.
  const std::vector<TTaskDVAlt*> tasks = TaskRegistry();
  // All tasks share the one stored data version. If an earlier task raises it to 4, a later task
  // skips its steps numbered 1 to 4, so registration order and step numbers have to be planned
  // together.
  for (TTaskDVAlt* task : tasks) {
    const std::string scope = task->GetScope();
    // An empty scope turns the task off; any scope other than the for-all one must equal the
    // declaration's GUID exactly.
    if (scope.empty()) continue;
    if (scope != kScopeForAll) {
      TDeclaration* decl = engine.CurrentDeclaration();
      if (!decl || decl->GUID != scope) continue;
    }
    task->Execute(engine);
  }
}

TAttr* DataVersionAttrOf(const TDeclaration* declaration) {
  if (!declaration) return nullptr;
  // Uses the declaration's system classes when they are already set and searches for them
  // otherwise.
  return declaration->SystemClasses ? declaration->SystemClasses->DataVersion
                                    : FindSystemClasses(*declaration).DataVersion;
}

std::int32_t ReadStoredDataVersion(const TDeclaration* declaration) {
  TAttr* attr = DataVersionAttrOf(declaration);
  if (!attr) return 0;
  const long double number =
      std::trunc(ValToFloat(ReadObjAttrByID(kSuperObjectId, attr->IDA, 0).get()));
  // The fraction is cut first, so 3.9 reads as 3. Writing the test as a negated range also catches
  // NaN, which fails both comparisons, before a cast that would be undefined for it.
  if (!(number >= INT32_MIN && number <= INT32_MAX)) RaiseError("неверная версия данных");
  return static_cast<std::int32_t>(number);
}

// --- passwords -----------------------------------------------------------------------------------

void ResetUserPassword(TTaskDVAlt& task, std::string_view login) {
  // A missing login is only logged, so one absent built-in user does not stop the others from
  // being reset.
  const TObjId id = FindUserByLogin(login);
  if (id == 0) {
    task.Log().WriteFmt("Внимание! Пользователь \"%s\" не найден в базе.", {login});
    return;
  }
  const TUserEntities users = UserEntitiesOf(&task.Declaration());
  if (!users.PasswordAttr) RaiseError("в метаданных нет класса пользователей");
  // The write below names no object and works on the current one, so this has to succeed first.
  if (!QMakeObjectCurrent(id)) RaiseError("пользователь не найден: " + std::string(login));
  QSetStrByPath(kDefaultPassword, {users.PasswordAttr->IDA}, {0});
}

void ResetBuiltinPasswords(TTaskDVAlt& task) {
  for (int index : {kBuiltinAdmin, kBuiltinDesigner, kBuiltinSystem})
    ResetUserPassword(task, BuiltinUsers[static_cast<std::size_t>(index)].Login);
}

// --- the tasks of the program --------------------------------------------------------------------

TSysUserPasswVAlt::TSysUserPasswVAlt() { AddStep(PasswordStep()); }

TERPTaskDVAlt::TERPTaskDVAlt() { AddStep(PasswordStep()); }

const TSysLog& TERPTaskDVAlt::Log() const {
  static const TSysLog log("ERPTaskDVAlt");
  return log;
}

TPostSendingTaskDVAlt::TPostSendingTaskDVAlt() {
  AddStep(PasswordStep());
  // From stored version 0 both steps run; from 1 only this one does. The downcast holds because
  // the step is added only to this class and Execute passes the task itself.
  AddStep(std::make_unique<TTaskDVAltFunc>(
      "Пересборка списков 2", 0, 4,
      [](TTaskDVAlt& task) { static_cast<TPostSendingTaskDVAlt&>(task).RebuildLists2(); }, true,
      false));
}

const TSysLog& TPostSendingTaskDVAlt::Log() const {
  static const TSysLog log("PostSendingTaskDVAlt");
  return log;
}

// If one path raises, the version stays below 4 and the next run goes through the whole table
// again.
void TPostSendingTaskDVAlt::RebuildLists2() {
  // The attribute paths of that configuration, in their order (b 0: a one-step path).
  static constexpr std::pair<std::int32_t, std::int32_t> kPaths[] = {
      {12, 11}, {12, 12}, {12, 14}, {12, 15}, {12, 16}, {12, 25}, {16, 0},  {38, 0},  {37, 0},  {41, 0},
      {14, 17}, {14, 19}, {14, 15}, {14, 16}, {30, 14}, {30, 15}, {30, 17}, {4, 15},  {43, 9}};
  for (const auto& [a, b] : kPaths) {
    if (b == 0)
      RecalcSuperPath1(a);
    else
      RecalcSuperPath2(a, b);
  }
}

namespace {

// One instance of each task, made at program start in this order and freed at shutdown.
TSysUserPasswVAlt GSysUserPasswVAlt;
// Definition order within this file is construction order, and so also the order in which these
// tasks are registered and run.
TRetailMarketTaskDVAlt GRetailMarketTaskDVAlt;
TERPTaskDVAlt GERPTaskDVAlt;
TPostSendingTaskDVAlt GPostSendingTaskDVAlt;

}  // namespace

TRetailMarketTaskDVAlt& RetailMarketTask() { return GRetailMarketTaskDVAlt; }

}  // namespace kr
