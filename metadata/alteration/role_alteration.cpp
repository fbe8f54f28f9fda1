/*
 * Creates, rewrites and marks deleted the role records of the alteration's declaration; CheckOpen
 * comes first in each operation, before the declaration or a role is touched.
 */
#include "metadata/alteration/role_alteration.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"

namespace kr {

std::int32_t TRoleAlteration::CreateRole(const TRoleEntity& record) {
  FAlteration.CheckOpen();
  TDeclaration* decl = FAlteration.Declaration();
  if (!decl) RaiseError("нет метаданных");
  auto role = std::make_unique<TRoleEntity>();
  role->Assign(record);
  // Set after Assign, so the new role belongs to this declaration and starts with UID and IDR at
  // 0, whatever the record carried.
  role->SetDeclaration(decl);
  role->UID = 0;
  role->IDR = 0;
  TRoleEntity* raw = role.get();
  std::int32_t id = decl->Roles->Add(std::move(role));
  FAlteration.StampCID(raw);
  return id;
}

void TRoleAlteration::DeleteRole(TRoleEntity* role) {
  FAlteration.CheckOpen();
  if (!role || role->Deleted) return;
  // The role stays in the list with its mark, so a repeated delete returns above.
  role->Deleted = true;
  FAlteration.DeleteConglomerate(role->CID);
}

void TRoleAlteration::ChangeRole(std::int32_t roleID, const TRoleEntity& record) {
  FAlteration.CheckOpen();
  TDeclaration* decl = FAlteration.Declaration();
  TRoleEntity* role =
      decl && roleID >= 1 && roleID <= decl->Roles->Count() ? decl->Roles->RoleAt(roleID) : nullptr;
  if (!role) RaiseErrorFmt("роль не найдена: %d", {roleID});
  if (role->SameState(record) && role->Deleted == record.Deleted && role->Hidden == record.Hidden)
    return;
  // Identity must survive the copy, so UID, CID and IDR are saved and put back after Assign.
  std::int32_t uid = role->UID, cid = role->CID, idr = role->IDR;
  role->Assign(record);
  role->SetDeclaration(decl);
  role->UID = uid;
  role->CID = cid;
  role->IDR = idr;
}

}  // namespace kr
