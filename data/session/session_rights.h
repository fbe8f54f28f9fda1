// The rights under which work on object data acts. Work done for a client (a script text it sent,
// a request or change its data sources forward) acts for the client's user: an ordinary user may
// not read users' passwords, change, create or delete user objects or the list of users, release
// the object trash or change the running metadata. Administrators and designers may; so does the
// engine's own work (start-up scripts, computed attributes and triggers outside a client's
// request), which acts with full rights.
//
// Two things mark work as an ordinary user's: a scope on the thread for the length of a client's
// request (TClientRightsScope, set by the layer that serves the client), and the rights of a
// session of data made for such a client (TSessionContext::Rights). The checks below stand in the
// data engine where every write, object creation and attribute read passes, so whatever reaches
// the data later through these paths is checked too.
#pragma once

#include <cstdint>

namespace kr {

class TAttr;
class TSessionContext;
class TStructVal;
class TType;

enum class TUserRights : std::uint8_t {
  Full = 0,
  // An ordinary user's: no users, passwords, trash release or metadata.
  Ordinary = 1,
};

inline constexpr const char* kNoRightsUsersText = "Недостаточно прав для изменения пользователей";
inline constexpr const char* kNoRightsPasswordText =
    "Недостаточно прав для чтения пароля пользователя";
inline constexpr const char* kNoRightsTrashText =
    "Недостаточно прав для освобождения корзины объектов";
inline constexpr const char* kNoRightsMetadataText = "Недостаточно прав для изменения метаданных";

// The work on the calling thread acts with the rights for the length of the scope. Scopes nest
// and only narrow: full rights inside an ordinary user's scope stay an ordinary user's, so that
// nothing a client's request runs can widen the rights its connection entered.
class TClientRightsScope {
 public:
  explicit TClientRightsScope(TUserRights rights);
  ~TClientRightsScope();
  TClientRightsScope(const TClientRightsScope&) = delete;
  TClientRightsScope& operator=(const TClientRightsScope&) = delete;

 private:
  TUserRights FPrevious;
};

// The rights of the calling thread's scope; full outside any.
TUserRights ThreadClientRights();

// Whether work in the session (nil: none) acts under an ordinary user's rights: the session's or
// the thread's scope say so.
bool ActsForOrdinaryUser(const TSessionContext* ctx);

// The checks: each raises ETransactError with its text when the work acts for an ordinary user.
// A change of an attribute of a user object, or of the list of users.
void CheckUserWriteRights(const TSessionContext& ctx, const TStructVal& object, const TAttr& attr);
// A new object of the type (the user class or one derived from it).
void CheckCreateRights(const TSessionContext& ctx, const TType& type);
// A read of the object's attribute (a user's password).
void CheckReadRights(const TSessionContext& ctx, const TStructVal& object, std::int32_t ida);
void CheckTrashRights(const TSessionContext* ctx);

}  // namespace kr
