// The server program of the kill test: "korvalenta-server" with a plug-in pair's server half
// "SrvStepCommit" whose call 1 (round, count, pause in ms) commits one transaction that makes
// `count` users named "step-<round>-<n>", pausing halfway for the test to kill the program inside
// the transaction. The answer (field 1: the round) is the acknowledgement of the commit.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_modules.h"
#include "data/session/builtin_users.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "runtime/base/bases.h"
#include "runtime/server_listener.h"
#include "runtime/session/server_session.h"

namespace {

using namespace kr;

class TStepCommitPlugin : public TCoreNetworkServerPlugin {
 public:
  KR_CLASS(TStepCommitPlugin, TCoreNetworkServerPlugin)
  TStepCommitPlugin() {
    FOwnName = "SrvStepCommit";
    FRemoteName = "ClStepCommit";
  }
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override {
    if (command != 1 || !answer) return;
    const std::int32_t round = request.ReadInteger(1);
    const std::int32_t count = request.ReadInteger(2);
    const std::int32_t pauseMs = request.ReadInteger(3);
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    TWriteBlock block(engine);
    for (std::int32_t n = 0; n < count; ++n) {
      if (n == count / 2) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      CreateBuiltinUser(users, "step-" + std::to_string(round) + "-" + std::to_string(n), "x");
    }
    block.End(true);
    answer->WriteInteger(1, round);
  }
};

// The plug-in joins the server program as a module above the runtime.
const plat::TEngineModule& StepCommitModule() {
  static const plat::TEngineModule module{
      .Name = "step_commit",
      .Needs = {&RuntimeModule()},
      .Register = [] { RegisterPluginClasses({&TStepCommitPlugin::ClassInfo()}); }};
  return module;
}

}  // namespace

int main() {
  std::vector<const plat::TEngineModule*> modules = ServerModules();
  modules.push_back(&StepCommitModule());
  return RunServerProgram({.Engine = {modules}});
}
