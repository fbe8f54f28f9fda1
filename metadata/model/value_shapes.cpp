/*
 * Derives a value's two shape flags from its physics byte: 0x14, an interval inner list, gives 16
 * + 4 = 20.
 */
#include "metadata/model/value_shapes.h"

#include "metadata/model/value_physics.h"

namespace kr {

std::uint32_t PhysValueFlags(std::uint8_t valPhys) {
  const std::uint8_t element = Phys_Get_Element(valPhys);
  std::uint32_t flags = element == 1 || element == 2 ? sfList : sfSingle;
  flags |= Phys_Get_Complex(valPhys) ? sfInterval : sfSimple;
  return flags;
}

}  // namespace kr
