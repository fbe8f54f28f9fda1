// Attribute, socket and role changes of the metadata constructor. The operations are members of
// TMetaConstructor (meta_constructor.h). What the reverse-socket rules read of the functional
// declarations comes through the declaration hook (struct_alteration_hook.h): the reversible and
// list-iterative marks of the calculating functional's parameter, whether the outgoing functional
// accepts a value flowing back, and whether several reversed sockets may share an element.
// Without the hook no socket can be made reverse.
//
// A reverse socket (option 5) is an in main socket of a calculating functional through which a
// value written into the attribute flows back to its source.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/alteration/struct_alteration_hook.h"

namespace kr {

inline constexpr int soReverse = 5;

// The functional combination that the automatic correction replaces: a calculating
// kKeyInFuncAnySimple fed straight from a kOutFuncEqualWithLogicLocker source
// becomes kInFuncAnySimpleEqual, and the source is switched off.
inline constexpr std::string_view kInFuncAnySimpleEqual = "TInFunc_AnySimpleEqual";
inline constexpr std::string_view kOutFuncEqualWithLogicLocker = "TOutFunc_EqualWithLogicLocker";

}  // namespace kr
