/*
 * Looks up attributes of a type with GetAttrIndexes, by store index or by attribute number as the
 * third argument says; on a miss the fourth argument chooses between an exception and a null Attr.
 * The fixture crosses the two numberings, so a lookup by the wrong one finds a different attribute
 * or none.
 */
#include "data/values/attr_steps.h"

#include <gtest/gtest.h>

#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A type of three slots: IDA 1 with IDV 2, IDA 2 a hole, IDA 3 with IDV 1.
class AttrIndexesTest : public ::testing::Test {
 protected:
  AttrIndexesTest() {
    first_ = new TAttr;
    third_ = new TAttr;
    type_.Attrs->AddSlot(amrsBase, first_, 40);
    type_.Attrs->AddSlot(amrsHole, nullptr, 40);
    type_.Attrs->AddSlot(amrsBase, third_, 40);
    type_.Attrs->SetIDV(1, 2);
    type_.Attrs->SetIDV(3, 1);
    // Done after both SetIDV calls, so that lookups by store index see the numbers just given.
    type_.RebuildIDVIndex();
  }
  TType type_;
  TAttr* first_;
  TAttr* third_;
};

TEST_F(AttrIndexesTest, ByStoreIndexAndByAttributeNumber) {
  TAttrIndexes byIdv = GetAttrIndexes(type_, 2, true, true);
  EXPECT_EQ(first_, byIdv.Attr);
  EXPECT_EQ(2, byIdv.StoreIndex);
  TAttrIndexes byIda = GetAttrIndexes(type_, 3, false, true);
  EXPECT_EQ(third_, byIda.Attr);
  EXPECT_EQ(1, byIda.StoreIndex);
}

TEST_F(AttrIndexesTest, MissingAttributes) {
  // Number 2 lies inside the range but is the hole, and it must fail like the numbers outside.
  for (std::int32_t value : {0, 2, 4, -1, 0x7FFFFFFF}) {
    EXPECT_EQ(nullptr, GetAttrIndexes(type_, value, false, false).Attr) << value;
    EXPECT_THROW_MSG(GetAttrIndexes(type_, value, false, true), EKRException,
                     "mep_GetIndexes: Индекс не получен");
  }
  for (std::int32_t value : {0, 3, 99, -5}) {
    EXPECT_EQ(nullptr, GetAttrIndexes(type_, value, true, false).Attr) << value;
    EXPECT_THROW(GetAttrIndexes(type_, value, true, true), EKRException);
  }
}

}  // namespace
}  // namespace kr
