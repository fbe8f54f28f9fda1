/*
 * Finds, checks and creates the users kept as objects of a declaration's user class. Most lookups
 * take one road: ReadableUsers gets the class and its attributes from the current session, the
 * super object's list gives the users in order, and logins and passwords are then read from the
 * objects. FindUserByLogin has a shorter road through the engine's login index, filled by
 * IndexUserLogins, and compares each hit with the stored login. Creation takes the declaration
 * from the global engine instead and acts only while the users list is empty.
 */
#include "data/session/builtin_users.h"

#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/engine/om_readers.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"

namespace kr {

const TSysLog& UsersLog() {
  static const TSysLog log("omUsers");
  return log;
}

bool SameLogin(std::string_view a, std::string_view b) {
  // Lengths are compared first, so logins of different length are told apart without building
  // upper-case copies. Nothing is trimmed: "Admin" matches "ADMIN", but "admin" with a trailing
  // space is another login.
  return a.size() == b.size() && plat::AnsiUpperCase(a) == plat::AnsiUpperCase(b);
}

int BuiltinUserIndex(std::string_view login) {
  for (int i = 0; i < kBuiltinUserCount; ++i)
    if (SameLogin(BuiltinUsers[static_cast<std::size_t>(i)].Login, login)) return i;
  return kBuiltinUser;
}

TUserEntities UserEntitiesOf(const TDeclaration* declaration) {
  TUserEntities users;
  if (!declaration) return users;
  // The classes already found for the declaration are used when it holds them; otherwise they are
  // searched for on this call, and the result is not stored back.
  const TSystemClasses classes =
      declaration->SystemClasses ? *declaration->SystemClasses : FindSystemClasses(*declaration);
  users.UserClass = classes.UserClass;
  users.LoginAttr = classes.Login;
  users.PasswordAttr = classes.Password;
  // The list attribute is derived from the user class, so it stays nil without one. Any of the
  // four entities can be nil; callers test those they use.
  if (users.UserClass) users.UsersListAttr = ClassListAttr(*users.UserClass);
  return users;
}

namespace {

// The users of the thread's session's declaration; nil entities when the session has no
// declaration or its store is still empty (no version yet, or the initial version of the first
// write).
TUserEntities ReadableUsers() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx || !ctx->HasVersion() || ctx->IsInitialVersion()) return {};
  return UserEntitiesOf(ctx->GetDeclaration());
}

// The strict counterpart of ReadableUsers, for creation: CreateBuiltinUser dereferences these
// entities without a test, so a missing one must raise here.
TUserEntities RequireUsers(const TDeclaration* declaration) {
  TUserEntities users = UserEntitiesOf(declaration);
  if (!users.UserClass || !users.LoginAttr || !users.PasswordAttr || !users.UsersListAttr)
    RaiseError("в метаданных нет класса пользователей");
  return users;
}

// Calls visit(object) for every user of the users list in list order until it answers false.
template <class TVisit>
void ForEachUser(const TUserEntities& users, TVisit visit) {
  std::unique_ptr<TCustomVal> list = ReadObjAttrByID(kSuperObjectId, users.UsersListAttr->IDA, 0);
  if (!list) return;
  const int count = ListCount(*list);
  for (int i = 0; i < count; ++i) {
    TListItem item = ListElement(*list, i);
    const TObjId id = AddrObjectID(item.Value.get());
    // Elements that address no object are passed over, so visit never receives the id 0.
    if (id == 0) continue;
    std::unique_ptr<TStructVal> user =
        TStructVal::CreateByAddr(*static_cast<TAtomDataAddr*>(item.Value.get()));
    if (!visit(*user, id)) return;
  }
}

}  // namespace

TOMUser::TOMUser(TObjId id) : ID(id) {
  // Id 0 is answered from the built-in table before the session is touched; any other id needs a
  // declaration with a login attribute.
  if (id == 0) {
    Login = BuiltinUsers[kBuiltinSystem].Login;
    return;
  }
  TUserEntities users = UserEntitiesOf(RequireSession().GetDeclaration());
  if (!users.LoginAttr) RaiseError("в метаданных нет класса пользователей");
  Login = ReadObjAttrStrByID(id, users.LoginAttr->IDA, 0);
}

bool SamePassword(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at; the difference is only gathered, never branched on.
  const std::size_t length = a.size() > b.size() ? a.size() : b.size();
  // Unequal lengths start the difference at 1. Otherwise "ab" and "ab" plus a zero byte would
  // match, as the missing byte is read as 0. The volatile keeps the compiler from ending the loop
  // early once the difference is set.
  volatile unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    const unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    difference = difference | (x ^ y);
  }
  return difference == 0;
}

bool CheckUserLogin(std::string_view login, std::string_view password, TObjId* id) {
  const TUserEntities users = ReadableUsers();
  if (!users.UsersListAttr || !users.LoginAttr || !users.PasswordAttr) return false;
  bool result = false;
  ForEachUser(users, [&](TStructVal& user, TObjId userID) {
    if (!SameLogin(ReadObjAttrStr(user, users.LoginAttr->IDA, 0), login)) return true;
    // The first user with that login decides.
    result = SamePassword(ReadObjAttrStr(user, users.PasswordAttr->IDA, 0), password);
    // On failure the caller's variable keeps the value it had.
    if (result && id) *id = userID;
    return false;
  });
  return result;
}

std::vector<TObjId> GetUserIDList() {
  std::vector<TObjId> ids;
  const TUserEntities users = ReadableUsers();
  if (!users.UsersListAttr) return ids;
  try {
    std::unique_ptr<TCustomVal> list =
        ReadObjAttrByID(kSuperObjectId, users.UsersListAttr->IDA, 0);
    const int count = list ? ListCount(*list) : 0;
    // An element without an object stays in the result as 0, unlike in ForEachUser, so the loops
    // over this list skip zeros themselves.
    for (int i = 0; i < count; ++i) ids.push_back(AddrObjectID(ListElement(*list, i).Value.get()));
  } catch (const plat::Exception& e) {
    UsersLog().Write(e.Message);
    // Ids gathered before the error are dropped: the caller gets the whole list or an empty one,
    // never a part.
    ids.clear();
  }
  return ids;
}

std::string UserLoginByID(TObjId id) {
  TReadBlock block(GlobalTransactionEngine());
  return TOMUser(id).Login;
}

namespace {

// The first user of the users list with the login, read through the whole list.
TObjId ScanUsersForLogin(std::string_view login) {
  for (TObjId id : GetUserIDList()) {
    if (id != 0 && SameLogin(TOMUser(id).Login, login)) return id;
  }
  return 0;
}

}  // namespace

TObjId FindUserByLogin(std::string_view login) {
  const TUserEntities users = ReadableUsers();
  if (!users.LoginAttr) return 0;
  const TSessionContext& ctx = RequireSession();
  std::vector<TObjId> candidates;
  // When the index gives no answer for this version and login attribute, the users list is read
  // instead.
  if (!CurrentDataEngine().UserLogins().Candidates(login, ctx.StateVersion, users.LoginAttr->IDA,
                                                   candidates)) {
    return ScanUsersForLogin(login);
  }
  // With candidates 7 and 12, where only 12 still holds the login, the answer is 12 and the list
  // is not read. When both hold it, the scan decides.
  TObjId found = 0;
  for (TObjId id : candidates) {
    // A candidate holds the login at this version, or is passed over: it has another login by
    // now, or is deleted, or was never committed.
    try {
      std::unique_ptr<TStructVal> user = TStructVal::CreateByID(id);
      if (user->IsDeleted() || !SameLogin(ReadObjAttrStr(*user, users.LoginAttr->IDA, 0), login))
        continue;
    } catch (const plat::Exception&) {
      continue;
    }
    // Two users with one login: the list's order says which is first.
    if (found != 0) return ScanUsersForLogin(login);
    found = id;
  }
  return found;
}

void IndexUserLogins() {
  const TUserEntities users = ReadableUsers();
  if (!users.LoginAttr) return;
  std::vector<std::pair<std::string, TObjId>> logins;
  for (TObjId id : GetUserIDList()) {
    if (id != 0) logins.emplace_back(TOMUser(id).Login, id);
  }
  CurrentDataEngine().UserLogins().Build(logins, RequireSession().StateVersion,
                                         users.LoginAttr->IDA);
}

TObjId BuiltinUserID(int index) {
  if (index < 0 || index >= kBuiltinUserCount) return 0;
  const TUserInf& row = BuiltinUsers[static_cast<std::size_t>(index)];
  TObjId id = 0;
  // The row goes through the full login check, so a built-in user whose stored password no longer
  // equals the table's gives 0, just like a missing one.
  return CheckUserLogin(row.Login, row.Password, &id) ? id : 0;
}

void CreateBuiltinUser(const TUserEntities& users, std::string_view login,
                       std::string_view password) {
  // The two writes below name no object: they go to the current one, which this call has just
  // made, so nothing that changes the current object may come between.
  if (!QCreateObject(*users.UserClass)) RaiseError("not DoAction_CreateObject");
  QSetStrValue(users.LoginAttr->IDA, 0, login);
  QSetStrValue(users.PasswordAttr->IDA, 0, password);
}

void EnsureBuiltinUsers() {
  TTransactionBlocks& engine = GlobalTransactionEngine();
  // ReadableUsers cannot serve here, since it answers nil entities for a store that has no version
  // yet.
  const TUserEntities users = RequireUsers(engine.CurrentDeclaration());
  {
    // The read block has its own scope so that it is closed before the write block opens.
    TReadBlock block(engine);
    if (ReadObjListCountByID(kSuperObjectId, users.UsersListAttr->IDA, 0) != 0) return;
  }
  TWriteBlock block(engine);
  for (const TUserInf& row : BuiltinUsers) CreateBuiltinUser(users, row.Login, row.Password);
  block.End(true);
}

}  // namespace kr
