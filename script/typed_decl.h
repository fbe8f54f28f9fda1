// A function declaration whose parameter and result types are fixed when it is made: the
// parser checks calls against them, and the unit's functions only implement Execute.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_units.h"

namespace kr {

class TFD_Typed : public TFunctionDecl {
 public:
  // Parameters in declaration order with their types; a name not listed is unchecked.
  TFD_Typed(std::string_view name, std::string_view help,
            std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
            TValuePhys result)
      : FResult(std::move(result)) {
    std::vector<std::string> names;
    for (const auto& param : params) {
      names.emplace_back(param.first);
      FTypes.emplace(ScriptUpperCase(param.first), param.second);
    }
    Declare(name, help, names);
  }
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { phys = FResult; }
  void GetParamType(TContext*, std::string_view param, TValuePhys& phys) override {
    auto it = FTypes.find(param);
    phys = it == FTypes.end() ? TValuePhys{0, ""} : it->second;
  }

 private:
  TValuePhys FResult;
  std::map<std::string, TValuePhys, std::less<>> FTypes;
};

}  // namespace kr
