/*
 * Holds the rules of a change wave as functions that keep no state between calls. The code that
 * SocketValueCode returns is the input SocketValueAbsent expects, so both must be asked with the
 * same phase, param and passed. The other functions name or normalize a phase, compare two atom
 * values, and turn a shape byte into result flags.
 */
#include "data/engine/wave_phases.h"

#include "foundation/base/errors.h"
#include "metadata/model/value_physics.h"

namespace kr {

std::string WavePhaseName(std::uint8_t phase) {
  static const char* const kNames[] = {"wpUnset", "wpResetNil", "wpSet", "wpUnsetNil", "wpReset"};
  if (phase > wpReset) RaiseCaseOutOfRangeProc("Phase");
  return kNames[phase];
}

TWavePhase UREventPhase(TWavePhase phase) {
  if (phase == wpResetNil) return wpReset;
  if (phase == wpUnsetNil) return wpUnset;
  return phase;
}

TSocketValueCode SocketValueCode(std::uint8_t phase, bool param, bool passed) {
  // [phase][param][passed]
  static const TSocketValueCode kTable[5][2][2] = {
      /* wpUnset    */ {{svcOld, svcOld}, {svcOld, svcNone}},
      /* wpResetNil */ {{svcNone, svcNone}, {svcNone, svcNone}},
      /* wpSet      */ {{svcOld, svcNew}, {svcNone, svcNone}},
      /* wpUnsetNil */ {{svcNone, svcNone}, {svcNone, svcNone}},
      /* wpReset    */ {{svcNew, svcNew}, {svcNone, svcNew}},
  };
  // The phase arrives as a plain byte, so it is checked before it indexes the table. In wpSet, for
  // example, a socket without param gets svcOld until the wave has passed it and svcNew
  // afterwards.
  if (phase > wpReset) RaiseCaseOutOfRangeProc("Phase");
  return kTable[phase][param ? 1 : 0][passed ? 1 : 0];
}

bool SocketValueAbsent(std::uint8_t phase, bool param, bool passed, bool primary,
                       TSocketValueCode code) {
  if (phase > wpReset) RaiseCaseOutOfRangeProc("Phase");
  if (primary) {
    // The Nil phases decide by param and passed alone, because SocketValueCode yields svcNone for
    // them in each case.
    switch (phase) {
      case wpResetNil: return param && passed;
      case wpSet: return false;
      case wpUnsetNil: return param && !passed;
      default: return code == svcNone;
    }
  }
  if (phase == wpResetNil || phase == wpUnsetNil) RaiseCaseOutOfRangeProc("Phase");
  return code == svcNone;
}

bool AtomValuesDiffer(const TAtomValue* oldValue, const TAtomValue* newValue) {
  if (!oldValue && !newValue) return false;
  if (!oldValue || !newValue) {
    const TAtomValue* present = oldValue ? oldValue : newValue;
    return !present->IsUnset();
  }
  if (!oldValue->IsEqual(*newValue)) return true;
  return oldValue->IsUnset() != newValue->IsUnset();
}

std::uint8_t AttrKindFlags(std::uint8_t shape, bool forceSingle) {
  const std::uint8_t element = Phys_Get_Element(shape);
  std::uint8_t flags = vkfAlways;
  // A simple shape with element kind 1 gives 128 + 16 + 8 = 152, and with forceSingle 128 + 32 + 8
  // = 168.
  if ((element == 1 || element == 2) && !forceSingle) flags |= vkfList;
  if (element == 0 || forceSingle) flags |= vkfSingle;
  flags |= Phys_Get_Complex(shape) == vcInterval ? vkfInterval : vkfSimple;
  return flags;
}

std::uint8_t ComplexKindFlag(std::uint8_t complex) {
  if (complex == 0) return vkfSimple;
  if (complex == 1) return vkfInterval;
  return RaiseCaseOutOfRange("AComplex");
}

}  // namespace kr
