// The check of an action's required parameters, shared by the action classes.
#pragma once

#include <string>
#include <string_view>

#include "data/actions/transact_actions.h"
#include "foundation/base/errors.h"

namespace kr {

// The parameter an action needs to run; a missing one raises "Действие [caption]: не задан
// <what>".
template <class T>
const T& RequireParam(const TOMDataAction& action, const T* value, std::string_view what) {
  if (!value) {
    std::string caption;
    action.GetCaption(caption);
    RaiseErrorFmt("Действие [%s]: не задан %s", {caption, what});
  }
  return *value;
}

}  // namespace kr
