#include "data/engine/modify_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/session/session_rights.h"
#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

// Notes taken over write blocks of their own, as a data source's modification takes them, and
// put back in one more.
class ModifyNotesTest : public OmDataTest {
 protected:
  // Sets the good's name (and its price when given) in a write block with the notes installed.
  void Write(TModifyNotes& notes, TObjId good, const std::string& name, long double price = -1) {
    TModifyNotesScope scope(&notes);
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QSetCurrentObject(good));
    ASSERT_TRUE(QSetStrValue(Model.name, 0, name));
    if (price >= 0) ASSERT_TRUE(QSetFloatValue(Model.price, 0, price));
    block.End(true);
  }
  void PutBack(TModifyNotes& notes, TObjId skip = 0) {
    TWriteBlock block(*Blocks);
    notes.PutBack(skip);
    block.End(true);
  }
};

// Each element keeps the value it held before its first change, whatever object it is on and
// however often it was written; putting back restores them all and leaves the objects the
// modification made and the one to skip alone.
TEST_F(ModifyNotesTest, PutBackRestoresTheFirstOldValueOfEveryElement) {
  const std::vector<TObjId> goods = CreateGoods(3);
  {
    TWriteBlock block(*Blocks);
    for (TObjId good : goods) {
      ASSERT_TRUE(QSetCurrentObject(good));
      ASSERT_TRUE(QSetStrValue(Model.name, 0, "был " + std::to_string(good)));
    }
    block.End(true);
  }
  TModifyNotes notes(100);
  Write(notes, goods[0], "один", 5);
  Write(notes, goods[0], "два");
  Write(notes, goods[1], "три");
  Write(notes, goods[2], "пропущен");
  TObjId made = 0;
  {
    TModifyNotesScope scope(&notes);
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QCreateObject(*Model.goods, &made));
    ASSERT_TRUE(QSetStrValue(Model.name, 0, "новый"));
    block.End(true);
  }
  EXPECT_TRUE(notes.Created(made));
  PutBack(notes, goods[2]);
  EXPECT_TEXT_EQ("был " + std::to_string(goods[0]), ReadText(goods[0], Model.name));
  EXPECT_EQ(0.0L, ReadNumber(goods[0], Model.price));
  EXPECT_TEXT_EQ("был " + std::to_string(goods[1]), ReadText(goods[1], Model.name));
  EXPECT_TEXT_EQ("пропущен", ReadText(goods[2], Model.name));
  EXPECT_TEXT_EQ("новый", ReadText(made, Model.name));
  // Put back again, nothing differs: nothing is written.
  const int commits = Blocks->Commits;
  PutBack(notes, goods[2]);
  EXPECT_EQ(commits, Blocks->Commits);
}

// Past the limit a change of one more element is refused; elements noted already may change on.
TEST_F(ModifyNotesTest, AChangeOfAnElementPastTheLimitIsRefused) {
  const std::vector<TObjId> goods = CreateGoods(2);
  TModifyNotes notes(2);
  Write(notes, goods[0], "один", 1);
  Write(notes, goods[0], "два", 2);
  EXPECT_EQ(2u, notes.Count());
  {
    TModifyNotesScope scope(&notes);
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QSetCurrentObject(goods[1]));
    EXPECT_THROW_MSG(QSetStrValue(Model.name, 0, "три"), plat::Exception,
                     "Слишком много изменений в одной модификации");
  }
  EXPECT_EQ("", ReadText(goods[1], Model.name));
  PutBack(notes);
  EXPECT_EQ("", ReadText(goods[0], Model.name));
}

// A put-back that cannot be done raises, and the caller's block, not committed, leaves every
// element as the modification left it: all of them go back, or none.
TEST_F(ModifyNotesTest, APutBackThatFailsChangesNothing) {
  const std::vector<TObjId> goods = CreateGoods(1);
  const std::vector<TObjId> users = CreateUsers({{"кассир", "1"}});
  TModifyNotes notes(100);
  Write(notes, goods[0], "один");
  {
    TModifyNotesScope scope(&notes);
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QSetCurrentObject(users[0]));
    ASSERT_TRUE(QSetStrValue(Model.users.LoginAttr->IDA, 0, "старший кассир"));
    block.End(true);
  }
  {
    // The cancel acts for an ordinary user, who may not change a user.
    TClientRightsScope rights(TUserRights::Ordinary);
    EXPECT_THROW_MSG(PutBack(notes), plat::Exception, kNoRightsUsersText);
  }
  EXPECT_TEXT_EQ("один", ReadText(goods[0], Model.name));
  EXPECT_TEXT_EQ("старший кассир", ReadText(users[0], Model.users.LoginAttr->IDA));
  PutBack(notes);
  EXPECT_EQ("", ReadText(goods[0], Model.name));
  EXPECT_TEXT_EQ("кассир", ReadText(users[0], Model.users.LoginAttr->IDA));
}

}  // namespace
}  // namespace kr
