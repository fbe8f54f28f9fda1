// Objects read after their class's attributes changed under them: values stored before a change
// of an attribute's value physics read as no value; the readers never fail on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data/engine/om_readers.h"
#include "metadata/alteration/entity_records.h"
#include "metadata/model/decl_attr.h"
#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

class ChangedAttrReadsTest : public OmDataTest {
 protected:
  // A good with a name, a price and the first two of its marks.
  TObjId StoredGood() {
    const TObjId id = CreateGoods(1)[0];
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QMakeObjectCurrent(id));
    EXPECT_TRUE(QSetStrValue(Model.name, 0, "гвоздь"));
    EXPECT_TRUE(QSetFloatValue(Model.price, 0, 12.5L));
    EXPECT_TRUE(QSetFloatValue(Model.marks, 1, 4));
    EXPECT_TRUE(QSetFloatValue(Model.marks, 2, 5));
    block.End(true);
    return id;
  }
  void ChangePhysics(std::int32_t ida, std::uint8_t physic, std::int32_t elements) {
    Model.mc->Alter([&] {
      std::unique_ptr<TAttr> record = ReadAttrRecord(*Model.goods->Attrs->AttrByIDA(ida));
      record->Physic = physic;
      record->ElementCount = elements;
      Model.mc->WriteAttrChange(Model.goods->IDT, ida, *record);
    });
  }
  std::string Read(TObjId id, std::int32_t ida, std::uint32_t element) {
    TReadBlock block(*Blocks);
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(id, ida, element);
    if (!value || ReadObjAttrIsEmptyByID(id, ida, element)) return "";
    return TCustomVal::GetText(value.get());
  }
};

// A single number that became an array of numbers, and an array that became a single number:
// the stored bytes are not the new shape's, and the elements read empty.
TEST_F(ChangedAttrReadsTest, AValueThatNoLongerFitsItsPhysicsReadsEmpty) {
  const TObjId id = StoredGood();
  struct TCase {
    const char* Name;
    std::int32_t Ida;
    std::uint8_t Physic;
    std::int32_t Elements;
    std::uint32_t Element;
  };
  const TCase cases[] = {
      {"single to array", Model.price, PhysArray, 2, 1},
      {"array to single", Model.marks, PhysSingle, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ChangePhysics(c.Ida, c.Physic, c.Elements);
    EXPECT_EQ("", Read(id, c.Ida, c.Element));
    // A new value of the new shape is taken and read.
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(id));
    ASSERT_TRUE(QSetFloatValue(c.Ida, c.Element, 7));
    block.End(true);
    EXPECT_EQ("7", Read(id, c.Ida, c.Element));
  }
  EXPECT_TEXT_EQ("гвоздь", Read(id, Model.name, 0));
}

}  // namespace
}  // namespace kr
