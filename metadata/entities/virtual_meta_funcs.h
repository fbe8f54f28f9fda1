// The functional keys that the editable entities name themselves. What the entities ask of the
// functional layer (the outgoing functionals by their declaration index, the marks of functional
// declarations and parameters, whether a functional may be bound at a point) goes through the
// declaration hook of struct_alteration_hook.h and its wrappers OutFuncKeyOf and the others, which
// give the permissive answers (no index, no required parameters, activity allowed, every binding
// applicable) when no hook is installed.
#pragma once

#include <string_view>

#include "metadata/alteration/struct_alteration_hook.h"

namespace kr {

// Keys of the functionals the entities name themselves.
inline constexpr std::string_view kKeyInFuncDirect = "TInFunc_Direct";
inline constexpr std::string_view kKeyInFuncListOfValues = "TInFunc_ListOfValues";
inline constexpr std::string_view kKeyInFuncAnySimple = "TInFunc_AnySimpleEqualWithoutUnset";
inline constexpr std::string_view kKeyInFuncAtomBack = "TInFunc_AtomBack";
inline constexpr std::string_view kKeyOutFuncKeyLocker = "TOutFunc_EqualWithKeyAndLogicLocker";
inline constexpr std::string_view kKeyOutFuncFAR = "TOutFunc_FAR";
inline constexpr std::string_view kKeySourceFuncAtomConst = "TAtomConstSourceFunc";

// The default incoming functional: for lists, or for single values.
inline std::string_view DefaultIncomingKey(bool isList) {
  return isList ? kKeyInFuncListOfValues : kKeyInFuncAnySimple;
}

}  // namespace kr
