#include "data/session/builtin_users.h"

#include <gtest/gtest.h>

#include "om_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::OmDataTest;

TEST(BuiltinUsers, TheTableStaysAsStoredDataAndLoginsRelyOnIt) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"system", "250963"}, {"admin", "250963"}, {"designer", "250963"}, {"user", ""}};
  ASSERT_EQ(4, kBuiltinUserCount);
  for (int i = 0; i < kBuiltinUserCount; ++i) {
    EXPECT_EQ(rows[i].first, BuiltinUsers[static_cast<std::size_t>(i)].Login);
    EXPECT_EQ(rows[i].second, BuiltinUsers[static_cast<std::size_t>(i)].Password);
  }
}

TEST(BuiltinUsers, TheIndexOfALoginIgnoresLetterCase) {
  const std::pair<std::string_view, int> cases[] = {
      {"ADMIN", 1}, {"admin", 1}, {"System", 0}, {"DESIGNER", 2}, {"user", 3},
      {"USER", 3},  {"гость", 3}, {"", 3},       {"admin ", 3},   {"adm", 3},
  };
  for (const auto& [login, index] : cases) EXPECT_EQ(index, BuiltinUserIndex(login)) << login;
}

TEST(BuiltinUsers, LoginsCompareWith1251CaseFolding) {
  struct TCase {
    std::string_view A, B;
    bool Same;
  };
  const TCase cases[] = {
      {"Иванов", "иВАНОВ", true}, {"ёлка", "ЁЛКА", true}, {"Admin", "aDMIN", true},
      {"елка", "ёлка", false},    {"Иванов", "Иванова", false}, {"", "", true},
      {"a b", "A B", true},       {"ab", "a b", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Same, SameLogin(c.A, c.B)) << c.A << " / " << c.B;
}

class BuiltinUsersTest : public OmDataTest {};

TEST_F(BuiltinUsersTest, TheLoginCheckFindsTheFirstUserByLoginAndComparesThePasswordExactly) {
  const std::vector<TObjId> ids = CreateUsers({{"Админ", "Пароль"},
                                               {"Петров", "1"},
                                               {"ПЕТРОВ", "2"},
                                               {"user", ""}});
  TReadBlock block(*Blocks);
  struct TCase {
    std::string_view Login, Password;
    bool Ok;
    TObjId Id;
  };
  const TCase cases[] = {
      {"Админ", "Пароль", true, ids[0]},
      // The login in another letter case is the same login.
      {"аДМИН", "Пароль", true, ids[0]},
      // The password is not.
      {"Админ", "пароль", false, 0},
      {"Админ", "", false, 0},
      // Two users with one login: only the first is tried.
      {"петров", "1", true, ids[1]},
      {"петров", "2", false, 0},
      {"user", "", true, ids[3]},
      {"гость", "", false, 0},
      {"", "", false, 0},
  };
  for (const TCase& c : cases) {
    TObjId id = 9999;
    EXPECT_EQ(c.Ok, CheckUserLogin(c.Login, c.Password, &id)) << c.Login << " / " << c.Password;
    EXPECT_EQ(c.Ok ? c.Id : 9999u, id) << c.Login;
  }
  EXPECT_TRUE(CheckUserLogin("user", ""));
  EXPECT_EQ(ids, GetUserIDList());
  EXPECT_EQ(ids[1], FindUserByLogin("ПЕТРОВ"));
  EXPECT_EQ(0u, FindUserByLogin("Сидоров"));
}

// Once the logins are indexed a login reads the users that have held it, not the users list: the
// list made unreadable changes nothing for it, and the index follows the users made and renamed
// after it was built. Two users with one login are told apart by the list.
TEST_F(BuiltinUsersTest, AnIndexedLoginFindsItsUserWithoutTheList) {
  const std::vector<TObjId> made = CreateUsers({{"Админ", "1"}, {"Петров", "2"}});
  {
    TReadBlock block(*Blocks);
    IndexUserLogins();
  }
  const std::vector<TObjId> later = CreateUsers({{"Сидоров", "3"}});
  {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(made[1]));
    ASSERT_TRUE(QSetStrValue(Model.users.LoginAttr->IDA, 0, "Петренко"));
    block.End(true);
  }
  {
    // A rename that is cancelled leaves the login where it was.
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(made[0]));
    ASSERT_TRUE(QSetStrValue(Model.users.LoginAttr->IDA, 0, "Временный"));
    block.End(false);
  }
  {
    TWriteBlock block(*Blocks);
    LinkList(kSuperObjectId, Model.users.UsersListAttr->IDA, kMissingListIDL);
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    block.End(true);
  }
  TReadBlock block(*Blocks);
  ASSERT_TRUE(GetUserIDList().empty());  // the list cannot be read
  struct TCase {
    std::string_view Login;
    TObjId Id;
  };
  const TCase cases[] = {
      {"аДМИН", made[0]},   {"Сидоров", later[0]}, {"петренко", made[1]},
      {"Петров", 0},        {"Временный", 0},      {"Никто", 0},
      {"", 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Id, FindUserByLogin(c.Login)) << test::Utf8(c.Login);
  // Only the one failed read of the list above was logged.
  EXPECT_EQ(1u, Lines("omUsers").size());
}

TEST_F(BuiltinUsersTest, AnIndexedLoginHeldByTwoUsersFindsTheFirstOfTheList) {
  const std::vector<TObjId> made = CreateUsers({{"Иванов", "1"}, {"Петров", "2"}});
  {
    TReadBlock block(*Blocks);
    IndexUserLogins();
  }
  {
    // The first of the list takes the second's login after it.
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(made[0]));
    ASSERT_TRUE(QSetStrValue(Model.users.LoginAttr->IDA, 0, "ПЕТРОВ"));
    block.End(true);
  }
  TReadBlock block(*Blocks);
  EXPECT_EQ(made[0], FindUserByLogin("петров"));
  EXPECT_EQ(0u, FindUserByLogin("Иванов"));
}

TEST_F(BuiltinUsersTest, UsersAreKnownByIdAndTheBuiltinRowsByTheirCheck) {
  const std::vector<TObjId> ids = CreateUsers({{"admin", "250963"}, {"system", "другой"}});
  // UserLoginByID opens and closes its own read block.
  EXPECT_TEXT_EQ("admin", UserLoginByID(ids[0]));
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_TEXT_EQ("system", UserLoginByID(0));
  // Without a session there is no one to find.
  EXPECT_FALSE(CheckUserLogin("admin", "250963"));
  EXPECT_TRUE(GetUserIDList().empty());
  TReadBlock block(*Blocks);
  EXPECT_TEXT_EQ("system", TOMUser(0).Login);
  EXPECT_EQ(0u, TOMUser(0).ID);
  EXPECT_TEXT_EQ("system", TOMUser(ids[1]).Login);
  EXPECT_EQ(ids[0], BuiltinUserID(kBuiltinAdmin));
  // A changed password fails the check; so do rows that are not there.
  EXPECT_EQ(0u, BuiltinUserID(kBuiltinSystem));
  EXPECT_EQ(0u, BuiltinUserID(kBuiltinDesigner));
  EXPECT_EQ(0u, BuiltinUserID(4));
  EXPECT_EQ(0u, BuiltinUserID(-1));
}

TEST_F(BuiltinUsersTest, AnUnreadableUsersListGivesNoUsers) {
  CreateUsers({{"admin", "250963"}});
  {
    TWriteBlock block(*Blocks);
    LinkList(kSuperObjectId, Model.users.UsersListAttr->IDA, kMissingListIDL);
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    block.End(true);
  }
  TReadBlock block(*Blocks);
  EXPECT_TRUE(GetUserIDList().empty());
  EXPECT_THROW(CheckUserLogin("admin", "250963"), EKRException);
  const std::string idl = std::to_string(kMissingListIDL);
  EXPECT_EQ(std::vector<std::string>{"Список поврежден (IDL=" + idl + "): страница " + idl +
                                     ": страница не найдена"},
            Lines("omUsers"));
}

TEST_F(BuiltinUsersTest, AStoreAtItsInitialVersionHasNoUsers) {
  // A second, empty store under the same data engine.
  auto service = std::make_unique<TEnterpriseObjectService>(test::SmallObjServParams());
  service->Start();
  test::TTestBlocks fresh(*Engine, *service);
  {
    // Its first write sees the initial version.
    TWriteBlock block(fresh);
    ASSERT_TRUE(RequireSession().IsInitialVersion());
    EXPECT_FALSE(CheckUserLogin("admin", "250963"));
    EXPECT_TRUE(GetUserIDList().empty());
    EXPECT_EQ(0u, FindUserByLogin("admin"));
  }
  {
    // A read sees no version at all: the store is just as empty.
    TReadBlock block(fresh);
    ASSERT_FALSE(RequireSession().HasVersion());
    EXPECT_FALSE(CheckUserLogin("admin", "250963"));
    EXPECT_TRUE(GetUserIDList().empty());
  }
  service->Shutdown(false);
}

TEST_F(BuiltinUsersTest, TheBuiltinUsersAreMadeOnlyOnAStoreWithoutUsers) {
  EnsureBuiltinUsers();
  EXPECT_EQ(1, Blocks->Commits);
  EXPECT_EQ(nullptr, CurrentSessionContext());
  const std::vector<TObjId> made = StoredUsers(100);
  ASSERT_EQ(4u, made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_TEXT_EQ(BuiltinUsers[i].Login, ReadText(made[i], Model.users.LoginAttr->IDA));
    EXPECT_TEXT_EQ(BuiltinUsers[i].Password, ReadText(made[i], Model.users.PasswordAttr->IDA));
  }

  // With one user listed nothing more is made.
  {
    TWriteBlock block(*Blocks);
    ListUsers({made[1]});
    ASSERT_TRUE(QMakeObjectCurrent(made[1]));  // something to commit
    block.End(true);
  }
  EnsureBuiltinUsers();
  EXPECT_EQ(4u, StoredUsers(100).size());
  EXPECT_EQ(2, Blocks->Commits);
}

TEST_F(BuiltinUsersTest, AnErrorWhileEnsuringPassesOnAndMakesNothing) {
  // The users' list names a list id that the list store does not hold.
  {
    TWriteBlock block(*Blocks);
    LinkList(kSuperObjectId, Model.users.UsersListAttr->IDA, kMissingListIDL);
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    block.End(true);
  }
  EXPECT_THROW(EnsureBuiltinUsers(), EKRException);
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_TRUE(StoredUsers(100).empty());
}

TEST(SamePassword, EqualOnlyWhenEveryByteAndTheLengthAgree) {
  struct TCase {
    std::string_view A, B;
    bool Same;
  };
  const TCase cases[] = {
      {"", "", true},
      {"secret", "secret", true},
      {"secret", "secreT", false},
      {"secret", "secre", false},
      {"", "x", false},
      {std::string_view("a\0", 2), "a", false},
      {"\xFF", "\x7F", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SamePassword(c.A, c.B), c.Same) << c.A << " / " << c.B;
    EXPECT_EQ(SamePassword(c.B, c.A), c.Same) << c.B << " / " << c.A;
  }
}

}  // namespace
}  // namespace kr
