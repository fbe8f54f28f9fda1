// An attribute switched to computed on read against objects made before: each read runs its
// source on the object as it now is.
#include <gtest/gtest.h>

#include "om_data_fixture.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using ComputedDataTest = OmDesignerDataTest;

// "Распределено", kept with the object, is given a source from "Лимит" of the same client and
// switched to computed on read: the clients made before read their own limits at once (the VIP
// client through the inherited socket) and follow a change of the limit, with nothing
// recalculated.
TEST_F(ComputedDataTest, AnAttributeSwitchedToComputedReadsOnOldObjects) {
  EXPECT_EQ("", Read(Objects.Ivanov, Spread));
  MC().Alter([&] {
    MC().RecalcCache(false);
    MC().CreateConnection(0, Model.Client, 2, nullptr, nullptr, 0, ofAtomEqual, 0, Limit, 0, 1,
                          0, Spread);
    MC().SetAttrStorage(Model.Client, Spread, 1);
  });
  EXPECT_TEXT_EQ("7", Read(Objects.Ivanov, Spread));
  EXPECT_TEXT_EQ("3", Read(Objects.Petrov, Spread));
  EXPECT_TEXT_EQ("11", Read(Objects.Sidorov, Spread));
  SetNumber(Objects.Petrov, Limit, 8);
  EXPECT_TEXT_EQ("8", Read(Objects.Petrov, Spread));
  EXPECT_TEXT_EQ("7", Read(Objects.Ivanov, Spread));
}

}  // namespace
}  // namespace kr::test
