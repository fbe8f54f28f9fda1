// The metadata's property records of a functional, read and bound through the functional
// registry: registered classes come back with their parameter values, unknown ones stay the
// metadata's placeholders.
#include "functionals/func_registry_hook.h"

#include <gtest/gtest.h>

#include "functionals/func_binding.h"
#include "metadata/prop_records.h"
#include "support/text_print.h"
#include "test_funcs.h"

namespace kr {
namespace {

// Checks that a functional's key and parameter texts survive the way from property records to a
// live functional and back. The fixture puts its own registry into the global slot before a test
// and empties the slot afterwards, so nothing made in a test may lean on the registry once that
// test is over. The tests fill a TFuncProps, let MakeFunctional build the functional for a kind,
// and read key and texts from the result.
class FuncRegistryHook : public ::testing::Test {
 protected:
  void SetUp() override { SetFunctionalRegistry(&registry_); }
  void TearDown() override { SetFunctionalRegistry(nullptr); }
  TFuncManagerRegistry registry_{test::TestFuncManager()};
};

TEST_F(FuncRegistryHook, RecordsBindRegisteredClassesWithTheirValues) {
  struct Case {
    const char* key;
    std::uint8_t kind;
    std::vector<std::string> params;
    std::vector<std::string> back;  // the texts the bound functional gives back
  } cases[] = {
      {"TTestCalcFunc", flkIncoming, {"имя", "2,5"}, {"имя", "2,5"}},
      {"TTestCalcFunc", flkIncoming, {"", "7"}, {"", "7"}},
      {"TTestOutFunc", flkOutgoing, {"true"}, {"true"}},
      {"TTestSourceFunc", flkSource, {"значение", "лишний"}, {"значение"}},  // beyond the count: dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TFuncProps props;
    props.Key = c.key;
    props.SetParamList(c.params);
    std::unique_ptr<TFunctional> bound(props.MakeFunctional(nullptr, c.kind));
    ASSERT_TRUE(bound);
    auto* func = dynamic_cast<TFuncEx*>(bound.get());
    ASSERT_TRUE(func) << "a registered class is made by the registry, not as a placeholder";
    EXPECT_FALSE(func->IsPlaceholder());
    EXPECT_EQ(c.back, FunctionalParams(bound.get()));
    EXPECT_TEXT_EQ(c.key, FunctionalKey(bound.get()));
    // Reading the functional into fresh records closes the circle; the text dropped for
    // TTestSourceFunc must stay dropped here too.
    TFuncProps again;
    again.ReadFrom(bound.get());
    EXPECT_TEXT_EQ(c.key, again.Key);
    EXPECT_EQ(c.back, again.Params());
  }
}

TEST_F(FuncRegistryHook, UnknownKeysStayPlaceholdersAndUnreadableTextsRaise) {
  TFuncProps props;
  props.Key = "TInFunc_Unheard";
  // The empty middle text keeps its place, so the placeholder gives back three texts and not two.
  props.SetParamList({"a", "", "c"});
  std::unique_ptr<TFunctional> bound(props.MakeFunctional(nullptr, flkIncoming));
  ASSERT_TRUE(dynamic_cast<TFuncPlaceholder*>(bound.get()));
  EXPECT_TEXT_EQ("TInFunc_Unheard", FunctionalKey(bound.get()));
  EXPECT_EQ((std::vector<std::string>{"a", "", "c"}), FunctionalParams(bound.get()));

  TFuncProps bad;
  bad.Key = "TTestCalcFunc";
  // The first table row has 2,5 accepted as the second parameter; a text that is no number must
  // raise there.
  bad.SetParamList({"x", "не число"});
  EXPECT_ANY_THROW(std::unique_ptr<TFunctional>(bad.MakeFunctional(nullptr, flkIncoming)));
}

TEST(FuncRegistryHookInstall, InstallsTheRegistryOfTheFunctionalManager) {
  InstallFunctionalRegistry();
  // Installing a second time must do no harm.
  InstallFunctionalRegistry();
  ASSERT_TRUE(FunctionalRegistry());
  EXPECT_FALSE(FunctionalRegistry()->CreateFunctional("TInFunc_NoSuchClass", flkIncoming));
  // No fixture clears the slot after this test, so it does that itself.
  SetFunctionalRegistry(nullptr);
}

}  // namespace
}  // namespace kr
