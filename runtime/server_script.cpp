#include "runtime/server_script.h"

#include <string>
#include <string_view>

#include "script/script_root.h"
#include "script/script_units.h"
#include "script/system_unit.h"

namespace kr {

namespace {

// SYSTEM less the withheld functions, taken out of its context while it is built (before the
// context turns constant), under their plain and their qualified names.
class TServerSystemUnit : public TFuncUnitSystem {
 public:
  void RegisterFunctions() override {
    TFuncUnitSystem::RegisterFunctions();
    for (const char* name : kServerWithheldSystemFunctions) {
      OwnContext()->RemoveItem(std::string("funcs/") + name);
      OwnContext()->RemoveItem(std::string("funcs/SYSTEM::") + name);
    }
  }
};

}  // namespace

std::unique_ptr<TContext> CreateServerScriptRoot() {
  auto context = std::make_unique<TContext>();
  auto manager = std::make_unique<TFuncUnitMan>();
  manager->SetLocking(false);
  auto system = std::make_unique<TServerSystemUnit>();
  TFuncUnitCustom* systemUnit = system.get();
  manager->AddUnit(std::move(system));
  for (const char* name : kServerScriptUnitNames) {
    if (std::string_view(name) == "SYSTEM") continue;
    if (std::unique_ptr<TFuncUnitCustom> unit = CreateRegisteredFuncUnit(name)) {
      manager->AddUnit(std::move(unit));
    }
  }
  SetUnitManager(context.get(), manager.release(), true);
  context->AddParent(systemUnit->GetContext());
  return context;
}

}  // namespace kr
