/*
 * Copies, compares and stores access roles. A role's state runs down through its entry list:
 * assigning a role clones the source's entries one by one, and comparing two roles walks both
 * lists in step and leaves the entry test to TAccessInfo. TDeclRoles gives a role its number from
 * the list position, then registers it with the declaration. Lookups and name checks walk that
 * list from 1 and pass over empty slots and roles marked deleted.
 */
#include "metadata/model/decl_role.h"

#include "metadata/model/decl_type.h"

namespace kr {

// --- TAccessInfo ----------------------------------------------------------------------------

bool TAccessInfo::Matches(const TAccessInfo&) const { return true; }

void TAccessInfo::Assign(const TAccessInfo& source) {
  Flag = source.Flag;
  Kind = source.Kind;
  Subject = source.Subject;
  Value = source.Value;
}

// Builds a plain TAccessInfo, so a descendant with fields of its own has to override this, or the
// copies made by TRoleEntity::Assign lose them.
std::unique_ptr<TAccessInfo> TAccessInfo::Clone() const {
  auto copy = std::make_unique<TAccessInfo>();
  copy->Assign(*this);
  return copy;
}

// Subjects are compared by address, not by GUID. Matches comes last and is asked of a alone, so a
// descendant's override runs after the four fields have agreed.
bool TAccessInfo::SameAccess(const TAccessInfo& a, const TAccessInfo& b) {
  return a.Flag == b.Flag && a.Kind == b.Kind && a.Value == b.Value && a.Subject == b.Subject &&
         a.Matches(b);
}

// A null Subject fails both casts and so takes the logging path too.
std::string TAccessInfo::SubjectGUID() const {
  if (auto* type = dynamic_cast<const TType*>(Subject)) return type->GUID;
  if (auto* role = dynamic_cast<const TRoleEntity*>(Subject)) return role->GUID;
  DeclarationLog().Write(
      "потенциальная алгоритмическая ошибка {84F44B71-D180-4D03-990C-A85649931EDC}");
  return std::string();
}

// --- TRoleEntity ----------------------------------------------------------------------------

void TRoleEntity::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  // A source that is no role throws std::bad_cast here, after the base fields were already copied.
  const auto& from = dynamic_cast<const TRoleEntity&>(source);
  Name = from.Name;
  GUID = from.GUID;
  // Without this exit a self-assignment would clear the very entries it is about to copy.
  if (&from == this) return;
  ClearAccess();
  for (int i = 1; i <= from.AccessCount(); ++i) {
    const TAccessInfo* info = from.AccessAt(i);
    AddAccess(info ? info->Clone() : nullptr);
  }
}

bool TRoleEntity::SameState(const TDeclEntity& other) const {
  const auto* role = dynamic_cast<const TRoleEntity*>(&other);
  if (!role || Name != role->Name || AccessCount() != role->AccessCount() || GUID != role->GUID)
    return false;
  for (int i = 1; i <= AccessCount(); ++i) {
    const TAccessInfo* a = AccessAt(i);
    const TAccessInfo* b = role->AccessAt(i);
    // Two empty entries at the same position count as equal, an empty one against a filled one
    // does not.
    if (!a || !b) {
      if (a != b) return false;
      continue;
    }
    if (!TAccessInfo::SameAccess(*a, *b)) return false;
  }
  return true;
}

int TRoleEntity::AddAccess(std::unique_ptr<TAccessInfo> info) {
  // Ownership is let go after Add has returned, so if Add throws, the unique_ptr still frees the
  // entry.
  int at = Access->Add(info.get());
  info.release();
  return at;
}

void TRoleEntity::SetAccessList(std::unique_ptr<TIndexList> list) {
  if (list.get() == Access.get()) return;
  if (!list) list = std::make_unique<TIndexList>(omObject);
  list->SetOwnMode(omObject);
  Access = std::move(list);
}

// --- TDeclRoles -----------------------------------------------------------------------------

TDeclRoles::~TDeclRoles() { Items.reset(); }

// A null role gives 0, which is no valid number in a 1-based list. Number and declaration are set
// before registration, because PlaceID() reports IDR and the entity should be complete when the
// declaration sees it. If registration throws, the role is gone for the caller as well.
std::int32_t TDeclRoles::Add(std::unique_ptr<TRoleEntity> role) {
  TRoleEntity* raw = role.get();
  if (!raw) return 0;
  std::int32_t idr = Items->Add(raw);
  role.release();
  raw->IDR = idr;
  raw->SetDeclaration(Declaration);
  if (Declaration) {
    try {
      Declaration->RegisterEntity(raw, 0);
    } catch (...) {
      Items->Delete(idr);  // the slot owned the role: refused, it leaves with it
      throw;
    }
  }
  return idr;
}

TRoleEntity* TDeclRoles::RoleByGUID(std::string_view guid) const {
  for (int i = 1; i <= Count(); ++i) {
    TRoleEntity* role = RoleAt(i);
    if (role && !role->Deleted && role->GUID == guid) return role;
  }
  return nullptr;
}

// A deleted role does not block its name, and except lets a role keep its current name during a
// rename. The comparison is exact, including case.
bool TDeclRoles::IsRoleNameFree(std::string_view name, const TRoleEntity* except) const {
  for (int i = 1; i <= Count(); ++i) {
    TRoleEntity* role = RoleAt(i);
    if (role && role != except && !role->Deleted && role->Name == name) return false;
  }
  return true;
}

std::string TDeclRoles::MakeUniqueRoleName(std::string_view name,
                                           const TRoleEntity* except) const {
  return MakeUniqueName(name, "Role",
                        [&](const std::string& n) { return IsRoleNameFree(n, except); });
}

void TDeclRoles::SetItems(std::unique_ptr<TIndexList> list) {
  if (list.get() == Items.get()) return;
  if (!list) list = std::make_unique<TIndexList>(omObject);
  // The mode is forced here, so the roles are freed with the list whatever mode the caller gave
  // it.
  list->SetOwnMode(omObject);
  // Swap first, then free the old roles: nothing reaches a half-freed list meanwhile.
  std::unique_ptr<TIndexList> old = std::move(Items);
  Items = std::move(list);
  old.reset();
}

}  // namespace kr
