/*
 * Checks how event impulses fold their phase, how the list impulse factory picks its class from
 * the modifier kind, and who owns what an impulse carries. Each case builds its impulses directly,
 * with no data engine behind them.
 */
#include "data/engine/impulses.h"

#include <gtest/gtest.h>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// wpResetNil reads back as wpReset and wpUnsetNil as wpUnset; the other three come back unchanged.
// One impulse serves all five, so each SetPhase must replace the phase before it.
TEST(Impulses, UnsetResetEventsFoldTheNilPhases) {
  TUREventIID impulse;
  const TWavePhase phases[] = {wpUnset, wpResetNil, wpSet, wpUnsetNil, wpReset};
  const TWavePhase kept[] = {wpUnset, wpReset, wpSet, wpUnset, wpReset};
  for (int i = 0; i < 5; ++i) {
    impulse.SetPhase(phases[i]);
    EXPECT_EQ(kept[i], impulse.Phase()) << WavePhaseName(phases[i]);
  }
}

TEST(Impulses, ListImpulseFollowsTheModifierKind) {
  auto data = TAtomString::CreateStr("data");
  auto key = TAtomString::CreateStr("key");
  std::unique_ptr<TListInsDelIID> insert = CreateListInsDelIID(lmkInsert, nullptr, data.get(), key.get());
  EXPECT_TRUE(insert->IsInsert());
  EXPECT_NE(nullptr, dynamic_cast<TListInsertIID*>(insert.get()));
  EXPECT_EQ(data.get(), insert->Data);
  EXPECT_EQ(key.get(), insert->Key);
  std::unique_ptr<TListInsDelIID> remove = CreateListInsDelIID(lmkDelete, nullptr, nullptr, nullptr);
  EXPECT_NE(nullptr, dynamic_cast<TListDeleteIID*>(remove.get()));
  // A kind that is neither insert nor delete raises instead of returning null.
  EXPECT_THROW_MSG(CreateListInsDelIID(3, nullptr, nullptr, nullptr), EKRException,
                   "CASE OUT OF RANGE: Rec.ListModifier.Kind");
  // Freeing the impulse leaves the values it names.
  insert.reset();
  EXPECT_EQ("data", data->GetText());
}

TEST(Impulses, IncomingImpulseOwnsItsData) {
  auto data = std::make_unique<TUREventIID>();
  data->SetPhase(wpReset);
  // The event is moved in, so the local pointer is null afterwards.
  TIncomingImpulse impulse(3, std::move(data), nullptr);
  EXPECT_EQ(3, impulse.Index);
  EXPECT_EQ(wpReset, dynamic_cast<TUREventIID&>(*impulse.Data).Phase());
}

}  // namespace
}  // namespace kr
