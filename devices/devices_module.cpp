/*
 * Puts the register's adapter classes and both script units into the process registries when the
 * engine runs the record's Register step. Merely asking for the record registers nothing.
 */
#include "devices/devices_module.h"

#include "devices/adapters/frk_commands.h"
#include "devices/script/fr_unit.h"
#include "devices/script/shtrihmfrk_unit.h"
#include "foundation/jobs/debug_hooks.h"
#include "runtime/runtime_module.h"
#include "script/script_root.h"

namespace kr {

namespace {

void RegisterDevices() {
  RegisterShtrihMFrkClasses();
  RegisterFuncUnit("FR", [] { return std::make_unique<frunit::TFuncUnitFR>(); });
  RegisterFuncUnit("SHTRIHMFRK", [] { return std::make_unique<shtrihmfrk::TFuncUnitShtrihMFRK>(); });
  // A refused register command is the script's business, not the exception log's.
  AddSilentExceptionClass<frunit::EScriptFR>();
  AddSilentExceptionClass<shtrihmfrk::EScriptFR>();
}

}  // namespace

const plat::TEngineModule& DevicesModule() {
  // Built on the first call and kept for the rest of the process, so the reference stays valid.
  // Calling ClientRuntimeModule() here and not at namespace scope avoids relying on the order of
  // static initialisation between sources.
  static const plat::TEngineModule module{.Name = "devices",
                                          .Needs = {&ClientRuntimeModule()},
                                          .Register = &RegisterDevices};
  return module;
}

}  // namespace kr
