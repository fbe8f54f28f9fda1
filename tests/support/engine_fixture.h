// The one helper through which test fixtures compose the engine's module records
// (platform/engine_modules.h) up to the layer they test:
//
//   plat::TScopedEngineServices installed(test::ComposeEngineUpTo(ScriptModule()));
//
// It registers the classes of the module and of every module it needs, lowest first, and
// answers their engine services record, which the fixture installs as it is or with a part
// replaced (With). The modules are not started: a fixture that needs what a start does (the
// registry, the log, the global script root) does it itself.
#pragma once

#include "platform/engine_modules.h"

namespace kr::test {

inline plat::TEngineServices ComposeEngineUpTo(const plat::TEngineModule& top) {
  const plat::TEngineComposition engine = plat::TEngineComposition::UpTo(top);
  engine.RegisterClasses();
  return engine.BuildServices();
}

}  // namespace kr::test
