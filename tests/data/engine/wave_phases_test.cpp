/*
 * Pins down the decisions behind a value wave: which value (old, new or none) a socket sees in a
 * phase, when a value counts as absent, which phase an impulse gets, whether two atoms differ and
 * which flags a shape maps to. The calls need only plain arguments and atoms, so no engine or
 * session is set up. Tables hold the cases where arguments combine, and codes outside the known
 * range must raise EKRException.
 */
#include "data/engine/wave_phases.h"

#include <gtest/gtest.h>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "metadata/model/value_physics.h"

namespace kr {
namespace {

TEST(WavePhases, SocketValueTable) {
  struct TCase {
    TWavePhase Phase;
    TSocketValueCode Codes[4];  // (not param, not passed), (not param, passed), (param, not
                                // passed), (param, passed)
  };
  const TCase cases[] = {
      {wpUnset, {svcOld, svcOld, svcOld, svcNone}},
      {wpResetNil, {svcNone, svcNone, svcNone, svcNone}},
      {wpSet, {svcOld, svcNew, svcNone, svcNone}},
      {wpUnsetNil, {svcNone, svcNone, svcNone, svcNone}},
      {wpReset, {svcNew, svcNew, svcNone, svcNew}},
  };
  for (const TCase& c : cases) {
    // The index packs both flags: i >= 2 means a parameter, an odd i means passed. For wpReset, i
    // = 2 is a parameter not passed and gives svcNone, while i = 3 gives svcNew.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(c.Codes[i], SocketValueCode(c.Phase, i >= 2, i % 2 == 1))
          << WavePhaseName(c.Phase) << " case " << i;
    }
  }
  // The table covers five phases; a value beyond them must raise, not fall back to some code.
  EXPECT_THROW(SocketValueCode(5, false, false), EKRException);
}

TEST(WavePhases, InSetAParameterSeesNothingAndAMainSocketSeesByPassage) {
  EXPECT_EQ(svcNone, SocketValueCode(wpSet, true, false));
  EXPECT_EQ(svcNone, SocketValueCode(wpSet, true, true));
  EXPECT_EQ(svcNew, SocketValueCode(wpSet, false, true));
  EXPECT_EQ(svcOld, SocketValueCode(wpSet, false, false));
}

TEST(WavePhases, AbsentFlag) {
  // Primary attribute: decided by the phase alone in the Nil phases and in wpSet.
  EXPECT_TRUE(SocketValueAbsent(wpResetNil, true, true, true, svcNone));
  // Only the third argument differs from the call above, so it alone turns the answer in
  // wpResetNil.
  EXPECT_FALSE(SocketValueAbsent(wpResetNil, true, false, true, svcNone));
  // For a primary attribute svcNone does not mean absent in wpSet; the same call with the fourth
  // argument false, further down, gives true.
  EXPECT_FALSE(SocketValueAbsent(wpSet, true, true, true, svcNone));
  EXPECT_TRUE(SocketValueAbsent(wpUnsetNil, true, false, true, svcNone));
  // Here the second argument turns the answer, unlike in wpResetNil.
  EXPECT_FALSE(SocketValueAbsent(wpUnsetNil, false, false, true, svcNone));
  EXPECT_TRUE(SocketValueAbsent(wpUnset, true, true, true, svcNone));
  EXPECT_FALSE(SocketValueAbsent(wpReset, false, false, true, svcNew));
  // Other attributes: by the code; the Nil phases are no phases of theirs.
  EXPECT_TRUE(SocketValueAbsent(wpSet, true, true, false, svcNone));
  EXPECT_FALSE(SocketValueAbsent(wpSet, false, true, false, svcNew));
  EXPECT_THROW(SocketValueAbsent(wpResetNil, false, false, false, svcNone), EKRException);
  EXPECT_THROW(SocketValueAbsent(wpUnsetNil, false, false, false, svcNone), EKRException);
  EXPECT_THROW(SocketValueAbsent(9, false, false, true, svcNone), EKRException);
}

TEST(WavePhases, NamesAndImpulsePhases) {
  EXPECT_EQ("wpUnsetNil", WavePhaseName(wpUnsetNil));
  EXPECT_THROW(WavePhaseName(5), EKRException);
  // The Nil phases fold into their plain counterparts, while wpSet maps to itself.
  EXPECT_EQ(wpReset, UREventPhase(wpResetNil));
  EXPECT_EQ(wpUnset, UREventPhase(wpUnsetNil));
  EXPECT_EQ(wpSet, UREventPhase(wpSet));
}

TEST(WavePhases, AtomValuesDiffer) {
  auto five = TAtomFloat::CreateNum(5);
  auto fiveAgain = TAtomFloat::CreateNum(5);
  auto six = TAtomFloat::CreateNum(6);
  TAtomFloat unset;
  TAtomFloat unsetToo;
  auto zero = TAtomFloat::CreateNum(0);
  struct TCase {
    const TAtomValue* Old;
    const TAtomValue* New;
    bool Differ;
  };
  // A null pointer and an unset atom count as the same value, in either order, but an unset atom
  // differs from a stored 0. Equal numbers in separate atoms do not differ, so contents are
  // compared and not addresses.
  const TCase cases[] = {
      {nullptr, nullptr, false},  {nullptr, &unset, false},     {&unset, nullptr, false},
      {nullptr, five.get(), true}, {five.get(), nullptr, true},  {five.get(), fiveAgain.get(), false},
      {five.get(), six.get(), true}, {&unset, &unsetToo, false}, {&unset, zero.get(), true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Differ, AtomValuesDiffer(c.Old, c.New))
        << (c.Old ? c.Old->GetText() : "nil") << " -> " << (c.New ? c.New->GetText() : "nil");
  }
}

TEST(WavePhases, ShapeFlags) {
  struct TCase {
    std::uint8_t Shape;
    bool ForceSingle;
    std::uint8_t Flags;
  };
  // ForceSingle overrides the list shape: PhysOuterList gives vkfSingle where the other list
  // shapes here give vkfList.
  const TCase cases[] = {
      {PhysSingle, false, vkfAlways | vkfSingle | vkfSimple},
      {PhysInterval, false, vkfAlways | vkfSingle | vkfInterval},
      {PhysInnerList, false, vkfAlways | vkfList | vkfSimple},
      {PhysOuterListRef, false, vkfAlways | vkfList | vkfSimple},
      {PhysOuterList, true, vkfAlways | vkfSingle | vkfSimple},
      {PhysArray, false, vkfAlways | vkfSingle | vkfSimple},  // an array tells nothing more
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Flags, AttrKindFlags(c.Shape, c.ForceSingle)) << int(c.Shape);
  EXPECT_EQ(vkfSimple, ComplexKindFlag(0));
  EXPECT_EQ(vkfInterval, ComplexKindFlag(1));
  EXPECT_THROW(ComplexKindFlag(2), EKRException);
  // The mask 0x11 needs both of its bits: 0x31 has them, 0x21 has only 0x01 and so passes
  // HasAnyBit alone. An empty mask is satisfied by any value, even 0.
  EXPECT_TRUE(AllBitsSet(0x31, 0x11));
  EXPECT_TRUE(AllBitsSet(0, 0));
  EXPECT_FALSE(AllBitsSet(0x21, 0x11));
  EXPECT_TRUE(HasAnyBit(0x21, 0x11));
  EXPECT_FALSE(HasAnyBit(0x20, 0x11));
  std::uint8_t value = 0x01;
  // Bits are added and the earlier 0x01 stays, giving 0x31.
  SetBits(value, 0x30);
  EXPECT_EQ(0x31, value);
}

}  // namespace
}  // namespace kr
