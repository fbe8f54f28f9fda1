// Attribute, socket and role changes of the metadata constructor. The operations are members of
// TMetaConstructor (meta_constructor.h); this header holds what the reverse-socket rules read of
// the functional declarations, served by the functional layer through a hook.
//
// A reverse socket (option 5) is an in main socket of a calculating functional through which a
// value written into the attribute flows back to its source.
#pragma once

#include <cstdint>
#include <string_view>

namespace kr {

class TFunctional;

inline constexpr int soReverse = 5;

// The functional combination that the automatic correction replaces: a calculating
// kInFuncAnySimpleEqualWithoutUnset fed straight from a kOutFuncEqualWithLogicLocker source
// becomes kInFuncAnySimpleEqual, and the source is switched off.
inline constexpr std::string_view kInFuncAnySimpleEqual = "TInFunc_AnySimpleEqual";
inline constexpr std::string_view kOutFuncEqualWithLogicLocker = "TOutFunc_EqualWithLogicLocker";

class TReverseMarks {
 public:
  virtual ~TReverseMarks();
  // Parameter paramNo of the calculating functional's declaration can take a reverse.
  virtual bool IsParamReversible(const TFunctional& calcFunc, std::int32_t paramNo) const = 0;
  // The parameter can also take a reverse that iterates over a list transport.
  virtual bool IsParamIterativeReversible(const TFunctional& calcFunc,
                                          std::int32_t paramNo) const = 0;
  // The outgoing functional accepts a value flowing back. Nil: the source socket has none of its
  // own and reads through the built-in equality functional.
  virtual bool AcceptsReverse(const TFunctional* outFunc) const = 0;
  // The calculating functional allows several reversed sockets for one element.
  virtual bool AllowsSeveralReversed(const TFunctional& calcFunc) const = 0;
};

// Not owned; nil removes it. Without it no socket can be made reverse.
void SetReverseMarks(const TReverseMarks* marks);
const TReverseMarks* ReverseMarks();

}  // namespace kr
