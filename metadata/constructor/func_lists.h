// The functionals the metadata constructor offers for new bindings. The registry's declarations
// are read through the declaration hook (struct_alteration_hook.h); without one no declaration
// is known and every offer is empty. TMetaConstructor (meta_constructor.h) forwards its members
// of the same names here.
#pragma once

#include <cstdint>
#include <vector>

#include "metadata/constructor/constructor_topic.h"
#include "metadata/model/func_point.h"

namespace kr {

class TType;

// Made for one call of the constructor.
class TFuncLists : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  std::vector<std::int32_t> ListInFuncs(const TFuncPnt& point, bool limiting) const;
  bool IsInFuncApplicable(const TFuncPnt& point, std::int32_t index, bool allowExcluded,
                          bool excludeFlagged) const;
  std::vector<std::int32_t> ListOutFuncs(std::uint8_t physics, const TType* type) const;
  bool IsOutFuncApplicable(std::uint8_t physics, const TType* type, std::int32_t index) const;
  static std::int32_t DirectParamNumber(std::int32_t funcIndex, std::uint8_t relKind);
  static std::uint8_t AllowedSourceKinds(std::int32_t funcIndex, std::int32_t paramNo);
};

}  // namespace kr
