// A functional registry for tests that knows every key: each key makes a functional that stands
// for the class registered under it and answers with that key.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "metadata/entities/prop_records.h"

namespace kr::test {

class TKeyedFunc : public TFunctionalClass<TKeyedFunc> {
 public:
  std::string Key;
  void GetText(std::string& text) const override { text = Key; }
  void CopyFrom(const TFunctional& source) override {
    if (auto* keyed = dynamic_cast<const TKeyedFunc*>(&source)) Key = keyed->Key;
  }
};

struct TKeyedRegistry : TFunctionalRegistry {
  std::unique_ptr<TFunctional> CreateFunctional(std::string_view key,
                                                std::uint8_t) const override {
    auto functional = std::make_unique<TKeyedFunc>();
    functional->Key = key;
    return functional;
  }
  std::string KeyOf(const TFunctional& functional) const override {
    auto* keyed = dynamic_cast<const TKeyedFunc*>(&functional);
    return keyed ? keyed->Key : std::string();
  }
  int ParamCount(const TFunctional&) const override { return 0; }
  std::string ParamText(const TFunctional&, int) const override { return {}; }
  void SetParamText(TFunctional&, int, std::string_view) const override {}
};

}  // namespace kr::test
