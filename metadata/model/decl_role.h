// Access roles and their access entries.
//
// The declaration keeps its roles in a list (`TDeclRoles`, 1-based by IDR). A role holds an
// ordered list of access entries, each naming a subject: a type or another role.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "metadata/model/declaration.h"

namespace kr {

// The base of entities that can be subjects of access entries.
class TAccessSubjectEntity : public TDeclEntity {};

class TAccessInfo : public TObject {
 public:
  TAccessInfo() = default;
  // Value starts at 0.
  TAccessInfo(bool flag, TDeclEntity* subject, std::uint8_t kind)
      : Flag(flag), Kind(kind), Subject(subject) {}

  // Kept, copied and compared here; their meaning belongs to the access subsystem.
  bool Flag = false;
  std::uint8_t Kind = 0;
  TDeclEntity* Subject = nullptr;  // a TType or a TRoleEntity, not owned
  std::int32_t Value = 0;

  // Further comparison of descendants; true in the base.
  virtual bool Matches(const TAccessInfo& other) const;
  // Copies the four fields.
  virtual void Assign(const TAccessInfo& source);
  // A new entry of the same class with Assign.
  virtual std::unique_ptr<TAccessInfo> Clone() const;

  // Flag, Kind and Value equal, the same subject object, and a.Matches(b).
  static bool SameAccess(const TAccessInfo& a, const TAccessInfo& b);
  // The GUID of the subject (type or role). Any other subject gives empty text and a line in
  // the declaration log.
  std::string SubjectGUID() const;
};

class TRoleEntity : public TAccessSubjectEntity {
 public:
  TRoleEntity() = default;

  std::unique_ptr<TIndexList> Access = std::make_unique<TIndexList>(omObject);  // 1-based
  std::string Name;
  std::int32_t IDR = 0;
  std::string GUID;

  std::int32_t PlaceID() const override { return IDR; }
  // The base fields, Name and GUID, and a copy of each of the source's entries in order.
  void Assign(const TDeclEntity& source) override;
  // Same Name and GUID, and entry by entry equal (SameAccess) in the same order.
  bool SameState(const TDeclEntity& other) const override;

  // Appends; the role owns the entry. Returns the position.
  int AddAccess(std::unique_ptr<TAccessInfo> info);
  TAccessInfo* AccessAt(int n) const { return static_cast<TAccessInfo*>(Access->GetItem(n)); }
  int AccessCount() const { return Access->GetCount(); }
  void ClearAccess() { Access->Clear(); }
  // Replaces the entry list (it must own its items); the old list is freed. Nil leaves an
  // empty list.
  void SetAccessList(std::unique_ptr<TIndexList> list);
};

class TDeclRoles : public TObject {
 public:
  explicit TDeclRoles(TDeclaration* declaration) : Declaration(declaration) {}
  ~TDeclRoles() override;
  TDeclRoles(const TDeclRoles&) = delete;
  TDeclRoles& operator=(const TDeclRoles&) = delete;

  TDeclaration* Declaration;  // the owner
  std::unique_ptr<TIndexList> Items = std::make_unique<TIndexList>(omObject);  // 1-based by IDR

  // Appends the role, gives it its IDR and registers it; returns the IDR.
  std::int32_t Add(std::unique_ptr<TRoleEntity> role);
  TRoleEntity* RoleAt(int n) const { return static_cast<TRoleEntity*>(Items->GetItem(n)); }
  int Count() const { return Items->GetCount(); }
  // The first non-deleted role with exactly that GUID text, nil when none.
  TRoleEntity* RoleByGUID(std::string_view guid) const;
  bool IsRoleNameFree(std::string_view name, const TRoleEntity* except) const;
  // The unique-name scheme of the declaration with the default "Role".
  std::string MakeUniqueRoleName(std::string_view name, const TRoleEntity* except) const;
  // Replaces the role list (it must own its items); the old list and its roles are freed. Nil
  // leaves an empty list.
  void SetItems(std::unique_ptr<TIndexList> list);
};

}  // namespace kr
