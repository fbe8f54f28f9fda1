// Data-version tasks: numbered steps compiled into the program that bring stored data up to what
// a newer program or newer metadata expects (passwords reset, lists rebuilt, values recalculated).
// A step carries the data version it leads to and runs only while the stored data version is
// below it (a step of version 0 runs every time and raises nothing); a step may also require a
// minimum alteration number of the metadata. After its steps a task writes the highest version
// reached back into the super object, so that the next start skips them.
//
// The data version is a number in the super object's data-version attribute (the system
// attribute the type list finds by its GUID); a configuration without that attribute has no data
// versions. A task belongs to one configuration, named by the model identity GUID of its
// declaration, or to every configuration ("ForAll"). The data starter runs the tasks once per
// start in server and local mode, after the built-in users and the start-up scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/actions/om_actions.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

class TAttr;
class TDeclaration;
class TTaskDVAlt;

// The module's log channel, "DP_DataVersionAlteration".
const TSysLog& DataVersionLog();

inline constexpr std::string_view kScopeForAll = "ForAll";

using TStepMethod = std::function<void(TTaskDVAlt& task)>;

// One step of a task.
class TTaskDVAltFunc : public TObject {
 public:
  TTaskDVAltFunc(std::string caption, std::uint32_t requiredMetaVersion, std::int32_t dataVersion,
                 TStepMethod method, bool log, bool ownTransaction);

  // The least alteration number of the declaration the step needs (0: none).
  std::uint32_t RequiredMetaVersion;
  // The version the step leads to (0: runs at every run and raises nothing).
  std::int32_t DataVersion;
  std::string Caption;
  TStepMethod Method;
  // Write "Автоматическая корректировка данных: " and the caption before the step runs.
  bool Log;
  // Run the step in a write block of its own.
  bool OwnTransaction;
};

class TTaskDVAlt : public TObject {
 public:
  // Registers the task; a subclass adds its steps in its constructor.
  TTaskDVAlt();
  // Leaves the registry.
  ~TTaskDVAlt() override;
  TTaskDVAlt(const TTaskDVAlt&) = delete;
  TTaskDVAlt& operator=(const TTaskDVAlt&) = delete;

  // The task's configuration: a model identity GUID, or "ForAll"; empty in the base.
  virtual std::string GetScope() const { return {}; }
  // Where the task writes its warnings; the module's channel in the base.
  virtual const TSysLog& Log() const { return DataVersionLog(); }

  // Runs the steps whose versions are above the stored data version (see the header comment) on
  // the engine, then writes the highest version reached. A step that raises ends the task: its
  // own block closes without commit, the version is not written, and the error passes on.
  void Execute(TTransactionBlocks& engine);

  void AddStep(std::unique_ptr<TTaskDVAltFunc> step);
  // 1-based.
  TTaskDVAltFunc& GetStep(int index) const;
  int StepCount() const { return static_cast<int>(FSteps.size()); }
  void SetSteps(std::vector<std::unique_ptr<TTaskDVAltFunc>> steps) { FSteps = std::move(steps); }

  // For step methods: the engine the task runs on and its declaration (raise when the task is not
  // running).
  TTransactionBlocks& Engine() const;
  TDeclaration& Declaration() const;

  // QRecalcPathList from the super object over (a, 0) and over (a, 0), (b, 0).
  void RecalcSuperPath1(std::int32_t a);
  void RecalcSuperPath2(std::int32_t a, std::int32_t b);

 private:
  std::vector<std::unique_ptr<TTaskDVAltFunc>> FSteps;
  TTransactionBlocks* FEngine = nullptr;
};

// The registered tasks in registration order (not owned).
const std::vector<TTaskDVAlt*>& DataVersionTasks();

// Runs every registered task whose scope is "ForAll" or equals (exactly) the model identity GUID
// of the engine's declaration; a task without a scope belongs to no configuration. An error ends
// the run and passes on.
void RunDataVersionTasks(TTransactionBlocks& engine);

// The super object's data-version attribute of the declaration; nil when it has none.
TAttr* DataVersionAttrOf(const TDeclaration* declaration);
// The stored data version: the truncated number in that attribute, 0 when empty or absent.
// Needs an open block.
std::int32_t ReadStoredDataVersion(const TDeclaration* declaration);

// The default password that ResetBuiltinPasswords gives back.
inline constexpr std::string_view kDefaultPassword = "250963";

// Step of the small tasks: the logins "admin", "designer" and "system" get the default password
// back; a login not found is logged on the task's channel and the others are still reset.
void ResetBuiltinPasswords(TTaskDVAlt& task);
// The same for one login.
void ResetUserPassword(TTaskDVAlt& task, std::string_view login);

// The tasks compiled into the program.
class TSysUserPasswVAlt : public TTaskDVAlt {
 public:
  TSysUserPasswVAlt();
  std::string GetScope() const override { return std::string(kScopeForAll); }
};

class TERPTaskDVAlt : public TTaskDVAlt {
 public:
  TERPTaskDVAlt();
  std::string GetScope() const override { return "{7821EEAF-007A-4A01-910D-9E8843719B7D}"; }
  const TSysLog& Log() const override;
};

class TPostSendingTaskDVAlt : public TTaskDVAlt {
 public:
  TPostSendingTaskDVAlt();
  std::string GetScope() const override { return "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}"; }
  const TSysLog& Log() const override;
  // Step 4: recalculates the configuration's lists from the super object.
  void RebuildLists2();
};

}  // namespace kr
