/*
 * Decides whether work acts for an ordinary user and raises ETransactError for what such a user
 * may not do. The mark is either the thread-local value, set by nested scopes, or the rights of
 * the session itself. Each check asks ActsForOrdinaryUser first, so work with full rights leaves
 * at once; the write, create and read checks then compare the type or attribute with the user
 * entities of the session's declaration.
 */
#include "data/session/session_rights.h"

#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/engine/data_engine.h"
#include "data/actions/transact_errors.h"
#include "data/values/value_tree.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

constinit thread_local TUserRights tClientRights = TUserRights::Full;

// A missing type or a declaration without a user class answers false, so nothing counts as a user
// object then.
bool IsUserObjectType(const TType* type, const TUserEntities& users) {
  return type && users.UserClass && type->ISA(users.UserClass);
}

}  // namespace

TClientRightsScope::TClientRightsScope(TUserRights rights) : FPrevious(tClientRights) {
  // Full is never written: opened inside an Ordinary scope it changes nothing, saves Ordinary as
  // the previous value and restores Ordinary at its end.
  if (rights == TUserRights::Ordinary) tClientRights = TUserRights::Ordinary;
}

TClientRightsScope::~TClientRightsScope() { tClientRights = FPrevious; }

TUserRights ThreadClientRights() { return tClientRights; }

bool ActsForOrdinaryUser(const TSessionContext* ctx) {
  return tClientRights == TUserRights::Ordinary ||
         (ctx && ctx->Rights == TUserRights::Ordinary);
}

void CheckUserWriteRights(const TSessionContext& ctx, const TStructVal& object, const TAttr& attr) {
  if (!ActsForOrdinaryUser(&ctx)) return;
  const TUserEntities users = UserEntitiesOf(ctx.GetDeclaration());
  // Either the object is itself a user, or the attribute is the list of users on the super object.
  // The address is tested before its object ID is asked for.
  if (IsUserObjectType(object.Type, users) ||
      (users.UsersListAttr && attr.IDA == users.UsersListAttr->IDA && object.Addr &&
       object.Addr->GetObjectID() == kSuperObjectId))
    throw ETransactError(kNoRightsUsersText);
}

void CheckCreateRights(const TSessionContext& ctx, const TType& type) {
  if (!ActsForOrdinaryUser(&ctx)) return;
  if (IsUserObjectType(&type, UserEntitiesOf(ctx.GetDeclaration())))
    throw ETransactError(kNoRightsUsersText);
}

void CheckReadRights(const TSessionContext& ctx, const TStructVal& object, std::int32_t ida) {
  if (!ActsForOrdinaryUser(&ctx)) return;
  // Every read of an ordinary user's session passes here: the password's attribute is compared
  // first, and the user entities (with their list attribute) are looked up only for it.
  const TDeclaration* declaration = ctx.GetDeclaration();
  if (!declaration) return;
  const TAttr* password = declaration->SystemClasses
                              ? declaration->SystemClasses->Password
                              : UserEntitiesOf(declaration).PasswordAttr;
  if (!password || ida != password->IDA) return;
  if (IsUserObjectType(object.Type, UserEntitiesOf(declaration)))
    throw ETransactError(kNoRightsPasswordText);
}

void CheckTrashRights(const TSessionContext* ctx) {
  if (ActsForOrdinaryUser(ctx)) throw ETransactError(kNoRightsTrashText);
}

}  // namespace kr
