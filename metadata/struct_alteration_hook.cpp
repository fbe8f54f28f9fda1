/*
 * Keeps the installed declarations hook in one process-wide pointer and derives value flags from a
 * physics byte.
 */
#include "metadata/struct_alteration_hook.h"

#include <atomic>

#include "metadata/value_physics.h"

namespace kr {

namespace {
std::atomic<const TFunctionalDecls*> gDecls{nullptr};
}  // namespace

TFunctionalDecls::~TFunctionalDecls() = default;

void SetFunctionalDecls(const TFunctionalDecls* decls) { gDecls.store(decls); }

const TFunctionalDecls* FunctionalDecls() { return gDecls.load(); }

std::uint32_t PhysValueFlags(std::uint8_t valPhys) {
  const std::uint8_t element = Phys_Get_Element(valPhys);
  // Element kinds 3 to 7 count as single: 0x30 gives 32 + 8 = 40.
  std::uint32_t flags = element == 1 || element == 2 ? vfList : vfSingle;
  flags |= Phys_Get_Complex(valPhys) ? vfInterval : vfSimple;
  return flags;
}

}  // namespace kr
