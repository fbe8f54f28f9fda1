// The scenario designer's tests: the form components' session fixture (a designer's local
// session on the headless back end with the manual clock, the small model and its forms), with
// the engine services composed up to the designer's module, so that the form components reach
// the designer's entries (caption labels and their texts).
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "components/base/components_services.h"
#include "components_engine.h"
#include "components_fixture.h"
#include "designer/designer_module.h"
#include "platform/engine_services.h"
#include "support/engine_fixture.h"

namespace kr::test {

// Installs the form components' part as the designer's module fills it, over the services a
// form components' fixture installed in real (after that fixture's SetUp).
inline void UseDesignerServices(std::optional<plat::TScopedEngineServices>& real) {
  const plat::TEngineServices composed = ComposeEngineUpTo(DesignerModule());
  real.reset();
  real.emplace(ComponentsEngineServices().With(composed.Get<TComponentsServices>()));
}

class DesignerTest : public ComponentsTest {
 protected:
  void SetUp() override {
    // Registers the designer's classes (and those of every module below) before the
    // application starts, so that stored forms can name them.
    const plat::TEngineServices composed = ComposeEngineUpTo(DesignerModule());
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    UseDesignerServices(Real);
  }

  // Synthetic input: each step after a second of the manual clock, the messages run after it.
  void Advance() { Clock->Advance(1000); }
};

}  // namespace kr::test
