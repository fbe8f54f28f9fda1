// Typed reads of stored action parameters, shared by the action classes.
#pragma once

#include <memory>
#include <string_view>

#include "data/transact_actions.h"
#include "foundation/base/errors.h"

namespace kr {

// ReadAtomValue as the class T (an absent child gives an unset value).
template <class T>
std::unique_ptr<T> ReadAtomAs(const TActionParamPoint& point, std::uint32_t child,
                              std::uint32_t subchild = 0) {
  std::unique_ptr<TAtomValue> value = ReadAtomValue(point, &T::ClassInfo(), child, subchild);
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

// A copy of the value as the class T (nil for nil).
template <class T>
std::unique_ptr<T> CopyAtomAs(const T* value) {
  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(value);
  return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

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
