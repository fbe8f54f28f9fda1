/*
 * Checks how service parts are looked up by type in a record, and how installing a record makes it
 * the one that ServicePart reads until the installer's scope ends. A part that was not set reads
 * as its default value. The tests read after the closing braces because that is where the previous
 * record comes back.
 */
#include "platform/engine_services.h"

#include <gtest/gtest.h>

#include <string>

namespace kr::plat {
namespace {

struct TLowerPart {
  int Value = 0;
  std::string Name;
};
struct THigherPart {
  const int* Hook = nullptr;
};

TEST(EngineServices, WithoutAnInstalledRecordEveryPartIsEmpty) {
  EXPECT_EQ(nullptr, EngineServices().Find<TLowerPart>());
  EXPECT_EQ(0, ServicePart<TLowerPart>().Value);
  EXPECT_EQ(nullptr, ServicePart<THigherPart>().Hook);
}

TEST(EngineServices, InstallersNestAndPutThePreviousRecordBack) {
  const int hook = 7;
  TEngineServices outer;
  outer.Set(TLowerPart{1, "outer"});
  outer.Set(THigherPart{&hook});
  {
    TScopedEngineServices installedOuter(outer);
    EXPECT_EQ(1, ServicePart<TLowerPart>().Value);
    {
      // A record with one part replaced keeps the other parts of the installed one.
      TScopedEngineServices installedInner(EngineServices().With(TLowerPart{2, "inner"}));
      EXPECT_EQ(2, ServicePart<TLowerPart>().Value);
      EXPECT_EQ("inner", ServicePart<TLowerPart>().Name);
      EXPECT_EQ(&hook, ServicePart<THigherPart>().Hook);
    }
    EXPECT_EQ(1, ServicePart<TLowerPart>().Value);
    EXPECT_EQ("outer", ServicePart<TLowerPart>().Name);
  }
  // With the outer installer gone the defaults are back, so nothing leaks into a later test.
  EXPECT_EQ(0, ServicePart<TLowerPart>().Value);
  EXPECT_EQ(nullptr, ServicePart<THigherPart>().Hook);
}

TEST(EngineServices, RecordsAreValuesAndTheInstalledOneIsTheInstallersCopy) {
  TEngineServices first;
  first.Set(TLowerPart{1, "first"});
  TEngineServices second = first;
  second.Set(TLowerPart{2, "second"});
  EXPECT_EQ(1, first.Get<TLowerPart>().Value);
  EXPECT_EQ(2, second.Get<TLowerPart>().Value);
  EXPECT_EQ(0, first.Get<THigherPart>().Hook == nullptr ? 0 : 1);

  TScopedEngineServices installed(first);
  // Changes the caller's record after the install; the installed copy must still read 1.
  first.Set(TLowerPart{3, "changed after"});
  EXPECT_EQ(1, ServicePart<TLowerPart>().Value);
}

}  // namespace
}  // namespace kr::plat
