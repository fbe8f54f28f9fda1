// A script function declaration whose parameter and result types are fixed when it is made, and
// the types the function units declare most.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/core/script_units.h"

namespace kr {

inline const TValuePhys kPhysAny{7, ""};
inline const TValuePhys kPhysUnchecked{0, ""};
inline const TValuePhys kPhysAtom{1, ""};
inline const TValuePhys kPhysLogic{1, "TAtomLogic"};
inline const TValuePhys kPhysNumber{1, "TAtomFloat"};
inline const TValuePhys kPhysString{1, "TAtomString"};
inline const TValuePhys kPhysDate{1, "TAtomDate"};

class TFD_Typed : public TFunctionDecl {
 public:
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
  // Puts a parameter of the type before the declared ones (the object a family of functions
  // acts on).
  void PrependParam(std::string_view param, TValuePhys type) {
    std::vector<std::string> names{ScriptUpperCase(param)};
    if (const std::vector<std::string>* declared = ParamNames())
      names.insert(names.end(), declared->begin(), declared->end());
    FTypes.insert_or_assign(names.front(), std::move(type));
    Declare(Name(), Help(), names);
  }
  // Parameters not declared are unchecked.
  void GetParamType(TContext*, std::string_view param, TValuePhys& phys) override {
    auto it = FTypes.find(param);
    phys = it == FTypes.end() ? kPhysUnchecked : it->second;
  }

 private:
  TValuePhys FResult;
  std::map<std::string, TValuePhys, std::less<>> FTypes;
};

// A new atom value over the atom.
inline TValue* NewAtomValue(std::unique_ptr<TAtomValue> atom) {
  return new TValueAtom(std::move(atom));
}

}  // namespace kr
