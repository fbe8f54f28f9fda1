// Rights of an ordinary user's work in the data engine: users, passwords and the trash are out of
// its reach whether the thread's scope or the session says so; other objects are not.
#include "data/session/session_rights.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/actions/transact_errors.h"
#include "data/engine/tuple_reader.h"
#include "support/text_print.h"
#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

enum class TMark { None, ThreadScope, Session };

class SessionRightsTest : public OmDataTest {
 protected:
  void SetUp() override {
    OmDataTest::SetUp();
    Users = CreateUsers({{"admin", "250963"}, {"user", ""}});
    Goods = CreateGoods(1);
  }

  // Runs the step in a write block marked as asked (committed when it passes); the error's text,
  // "" when it passed.
  std::string Write(TMark mark, const std::function<void()>& step) {
    std::optional<TClientRightsScope> scope;
    if (mark == TMark::ThreadScope) scope.emplace(TUserRights::Ordinary);
    try {
      TWriteBlock block(*Blocks);
      if (mark == TMark::Session) RequireSession().Rights = TUserRights::Ordinary;
      step();
      block.End(true);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // The users' logins and passwords and the users list.
  std::vector<std::string> UsersNow() {
    std::vector<std::string> now;
    for (const TObjId id : Users) {
      now.push_back(ReadText(id, Model.users.LoginAttr->IDA));
      now.push_back(ReadText(id, Model.users.PasswordAttr->IDA));
    }
    TReadBlock block(*Blocks);
    now.push_back(std::to_string(GetUserIDList().size()));
    return now;
  }

  std::vector<TObjId> Users;
  std::vector<TObjId> Goods;
};

TEST_F(SessionRightsTest, AnOrdinaryUsersWorkCannotReachUsersOrTheTrash) {
  const TUserEntities& users = Model.users;
  const TObjId admin = Users[0];
  const TObjId user = Users[1];
  struct TCase {
    const char* Name;
    std::function<void()> Step;
    std::string Refusal;  // empty: an ordinary user may
  };
  const std::vector<TCase> cases = {
      {"read a password",
       [&] {
         std::unique_ptr<TStructVal> object = TStructVal::CreateByID(admin);
         ReadPathValue(*object, *BuildAttrPath({users.PasswordAttr->IDA}, {0}), 0, nullptr,
                       nullptr);
       },
       kNoRightsPasswordText},
      {"read a login",
       [&] {
         std::unique_ptr<TStructVal> object = TStructVal::CreateByID(admin);
         ReadPathValue(*object, *BuildAttrPath({users.LoginAttr->IDA}, {0}), 0, nullptr, nullptr);
       },
       ""},
      {"change a password",
       [&] {
         QMakeObjectCurrent(admin);
         QSetStrValue(users.PasswordAttr->IDA, 0, "x");
       },
       kNoRightsUsersText},
      {"rename oneself",
       [&] {
         QMakeObjectCurrent(user);
         QSetStrValue(users.LoginAttr->IDA, 0, "admin");
       },
       kNoRightsUsersText},
      {"make a user", [&] { QCreateObject(*users.UserClass); }, kNoRightsUsersText},
      {"release the trash", [&] { RequireSession().TrashRelease(1); }, kNoRightsTrashText},
      {"change goods",
       [&] {
         QMakeObjectCurrent(Goods[0]);
         QSetStrValue(Model.name, 0, "Хлеб");
       },
       ""},
      {"delete a user", [&] { QDeleteObject(admin); }, kNoRightsUsersText},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const TMark mark : {TMark::ThreadScope, TMark::Session}) {
      const std::vector<std::string> before = UsersNow();
      EXPECT_TEXT_EQ(c.Refusal, Write(mark, c.Step));
      EXPECT_EQ(before, UsersNow());
    }
    // Full rights: the engine's own work, an administrator's or a designer's.
    EXPECT_EQ("", Write(TMark::None, c.Step));
  }
  EXPECT_EQ(TUserRights::Full, ThreadClientRights());
}

// A scope inside an ordinary user's cannot widen the rights: whatever a client's request runs acts
// for that user; the rights come back as they were when the scopes end.
TEST(ClientRightsScope, NestedScopesNarrowAndNeverWiden) {
  EXPECT_EQ(TUserRights::Full, ThreadClientRights());
  {
    const TClientRightsScope outer(TUserRights::Ordinary);
    {
      const TClientRightsScope inner(TUserRights::Full);
      EXPECT_EQ(TUserRights::Ordinary, ThreadClientRights());
      EXPECT_TRUE(ActsForOrdinaryUser(nullptr));
    }
    EXPECT_EQ(TUserRights::Ordinary, ThreadClientRights());
  }
  EXPECT_EQ(TUserRights::Full, ThreadClientRights());
  {
    const TClientRightsScope outer(TUserRights::Full);
    const TClientRightsScope inner(TUserRights::Ordinary);
    EXPECT_EQ(TUserRights::Ordinary, ThreadClientRights());
  }
  EXPECT_EQ(TUserRights::Full, ThreadClientRights());
}

}  // namespace
}  // namespace kr
