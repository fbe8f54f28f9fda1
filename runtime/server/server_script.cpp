/*
 * Prepares what a client's script text needs to run on the server: a context with a limited set of
 * units, and a budget. The root gets its own trimmed SYSTEM first, then the other listed units
 * from the registry. The budget is read from the configuration separately, and the caller brings
 * the two together.
 */
#include "runtime/server/server_script.h"

#include <string>
#include <string_view>

#include "foundation/config/app_config.h"
#include "script/script_root.h"
#include "script/core/script_units.h"
#include "script/units/system_unit.h"

namespace kr {

namespace {

// SYSTEM less the withheld functions, taken out of its context while it is built (before the
// context turns constant), under their plain and their qualified names.
class TServerSystemUnit : public TFuncUnitSystem {
 public:
  void RegisterFunctions() override {
    // The base registers first, since only items already in the context can be taken out.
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
  // Kept for the parent link below, as the unique_ptr is moved into the manager.
  TFuncUnitCustom* systemUnit = system.get();
  manager->AddUnit(std::move(system));
  for (const char* name : kServerScriptUnitNames) {
    // The trimmed SYSTEM is already in; the registry's own would bring the withheld functions
    // back.
    if (std::string_view(name) == "SYSTEM") continue;
    if (std::unique_ptr<TFuncUnitCustom> unit = CreateRegisteredFuncUnit(name)) {
      manager->AddUnit(std::move(unit));
    }
  }
  SetUnitManager(context.get(), manager.release(), true);
  context->AddParent(systemUnit->GetContext());
  return context;
}

TScriptLimits ClientScriptLimits() {
  const auto setting = [](const char* key, std::int32_t defaultValue) -> std::int64_t {
    const std::int32_t value = ConfigValueAsInt(ConfigValue("common", key), defaultValue);
    // A negative setting counts as 0, which lifts the limit.
    return value > 0 ? value : 0;
  };
  TScriptLimits limits;
  limits.Steps = setting("ScriptSteps", kClientScriptSteps);
  // The lambda returns 64 bits, so the product does not overflow: 256 gives 268435456 bytes, and
  // 4096 gives 4294967296, beyond 32 bits.
  limits.MemoryBytes = setting("ScriptMemoryMB", kClientScriptMemoryMB) * 1024 * 1024;
  limits.Milliseconds = setting("ScriptSeconds", kClientScriptSeconds) * 1000;
  return limits;
}

}  // namespace kr
