// A constructor over a bootstrapped declaration (the standard types) with one session open;
// changes go straight into it, and the session is committed at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"

namespace kr::test {

class BootstrappedConstructorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
  }
  void TearDown() override {
    if (mc->AlterationDepth() > 0) mc->EndAlteration(true);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }
  // A user class under the given ancestor (the standard class by default).
  TType* UserClass(const char* name, std::int32_t ancestor = 31) {
    return mc->CreateType(name, tkClass, ancestor);
  }

  std::unique_ptr<TMetaConstructor> mc;
};

}  // namespace kr::test
