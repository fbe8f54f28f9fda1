// The users of the object model: the table of the four built-in users, the user object wrapper,
// the login check and the creation of the built-in users on a store that has no user yet.
//
// Users are objects of the user class; their login and password are the class's two text
// attributes, and the super object's list attribute at the other end of the class's link to the
// super object lists every user. Logins compare without regard to letter case (1251 case
// mapping: Latin and Cyrillic, ё/Ё included); passwords compare exactly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/actions/om_actions.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

class TAttr;
class TDeclaration;
class TType;

// The module's log channel, "omUsers".
const TSysLog& UsersLog();

struct TUserInf {
  std::string_view Login;
  std::string_view Password;
};

// The built-in users; the position is the built-in user index. Stored data and logins rely on
// these rows: they never change.
inline constexpr int kBuiltinUserCount = 4;
inline constexpr std::array<TUserInf, kBuiltinUserCount> BuiltinUsers{{
    {"system", "250963"},
    {"admin", "250963"},
    {"designer", "250963"},
    {"user", ""},
}};
inline constexpr int kBuiltinSystem = 0;
inline constexpr int kBuiltinAdmin = 1;
inline constexpr int kBuiltinDesigner = 2;
inline constexpr int kBuiltinUser = 3;

// Whether two logins are the same login: equal after 1251 upper-case mapping.
bool SameLogin(std::string_view a, std::string_view b);

// The index of the first row whose login is the same login; kBuiltinUser when none matches.
int BuiltinUserIndex(std::string_view login);

// The user entities of a declaration (nil where the declaration has none).
struct TUserEntities {
  TType* UserClass = nullptr;
  TAttr* LoginAttr = nullptr;
  TAttr* PasswordAttr = nullptr;
  // The super object's list of every user.
  TAttr* UsersListAttr = nullptr;
};
TUserEntities UserEntitiesOf(const TDeclaration* declaration);

// A user of the object model built from the user object's id. Needs an open block.
class TOMUser : public TObject {
 public:
  // For an id other than 0 reads the user's login; for 0 the login is "system".
  explicit TOMUser(TObjId id);

  TObjId ID = 0;
  std::string Login;
};

// True when a user with that login has exactly that password; the user's id goes to `id` then.
// Only the first user of the users list with that login is tried. False without a session or a
// declaration and on an empty store (state version 0, or 1 in its first write).
// Needs an open block.
bool CheckUserLogin(std::string_view login, std::string_view password, TObjId* id = nullptr);
// Whether two passwords are equal, in a time that depends on their lengths only, never on where
// they first differ (the password check uses it).
bool SamePassword(std::string_view a, std::string_view b);

// The ids of every user in the users list, in list order. Empty without a declaration, on an
// empty store, and when the list cannot be read (logged). Needs an open block.
std::vector<TObjId> GetUserIDList();

// The login of the user, read in a read block of the global engine.
std::string UserLoginByID(TObjId id);

// The first user of the users list whose login is the same login; 0 when none. Needs an open
// block. Once the engine's logins are indexed (IndexUserLogins) it reads only the users that
// have held the login, not the list (the list again when two users share it).
TObjId FindUserByLogin(std::string_view login);
// Indexes the logins of the users list for FindUserByLogin, at the block's version. Needs an
// open block.
void IndexUserLogins();

// The id that the login check gives for the row's login and password; 0 when it fails or the
// index is outside the table. Needs an open block.
TObjId BuiltinUserID(int index);

// Creates one user with the login and password: the new user becomes current. Needs a write
// block.
void CreateBuiltinUser(const TUserEntities& users, std::string_view login,
                       std::string_view password);

// On a store whose users list is empty, creates the four built-in users in table order in one
// write block of the global engine; with any user there, creates nothing. An error closes the
// block without commit and propagates.
void EnsureBuiltinUsers();

}  // namespace kr
