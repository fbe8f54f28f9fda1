// The editable type, attribute, socket and role entities: each holds a property record and an
// address (none while new), checks the record against the rules of the model and applies it
// through the metadata constructor inside the caller's alteration session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/model/decl_address.h"
#include "metadata/entities/prop_records.h"
#include "metadata/entities/virtual_meta.h"

namespace kr {

class TAttr;
class TRoleEntity;
class TSocket;
class TType;

// System-building mode of a declaration: set while the standard declarations are built; the
// entities then skip the checks that protect the standard part of the model.
bool InSystemBuilding(const TDeclaration& declaration);
class TSystemBuildingScope {
 public:
  explicit TSystemBuildingScope(const TDeclaration& declaration);
  ~TSystemBuildingScope();
  TSystemBuildingScope(const TSystemBuildingScope&) = delete;
  TSystemBuildingScope& operator=(const TSystemBuildingScope&) = delete;

 private:
  const TDeclaration* FDeclaration;
};

// The trigger table of relation attributes: which of the values 0..7 each trigger (0 delete,
// 1 delete-restore, 2 lack-restore) allows, as a bit mask, and its default, by relation kind
// and direction. A kind above 9 or a direction above 1 allows nothing and defaults to 0.
std::uint8_t TriggerMask(std::uint8_t kind, std::uint8_t direction, int trigger);
std::uint8_t TriggerDefault(std::uint8_t kind, std::uint8_t direction, int trigger);
inline std::uint8_t DeleteRestoreTriggerFor(std::uint8_t kind, std::uint8_t direction) {
  return TriggerDefault(kind, direction, 1);
}
inline std::uint8_t LackRestoreTriggerFor(std::uint8_t kind, std::uint8_t direction) {
  return TriggerDefault(kind, direction, 2);
}

// The exactness rules: the error text for an exactness that does not suit the type (number,
// date, time, event, in that order); empty when it suits.
std::string ExactnessError(const TType* type, std::int16_t exactness);

class TVType : public TVirtualMeta {
 public:
  TVType(TMetaConstructor* constructor, bool load, std::unique_ptr<TTypeAddr> address);
  static std::unique_ptr<TVType> CreateForIDT(TMetaConstructor* constructor, bool load,
                                              std::int32_t idt);
  // A new type entity: name, kind, exactness, the ancestors (IDTs) and no PriorAnc; saved at once
  // when apply is set.
  static std::unique_ptr<TVType> CreateNew(TMetaConstructor* constructor, bool apply,
                                           std::int16_t exactness,
                                           const std::vector<std::int32_t>& ancestors,
                                           std::uint8_t kind, const std::string& name);

  std::unique_ptr<TTypeAddr> Addr;  // nil while new
  std::unique_ptr<TTypeProps> Props;
  std::int32_t OldPrimaryAttr = 0;

  // Nil while new.
  TType* GetType() const;

  void LoadFromMeta() override;
  void WriteToMeta() override;
  void DeleteFromMeta() override;
  void Validate() override;
  void AfterWrite() override;
};

class TVAttr : public TVirtualMeta {
 public:
  TVAttr(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> address);
  // A new attribute entity with name, physics, value type and exactness; saved at once when
  // apply is set.
  static std::unique_ptr<TVAttr> CreateNew(TMetaConstructor* constructor, bool apply,
                                           std::int16_t exactness, std::int32_t valueTypeIDT,
                                           std::uint8_t physic, const std::string& name,
                                           std::unique_ptr<TTypeAddr> ownerType);

  std::unique_ptr<TAttrAddr> Addr;        // nil while new
  std::unique_ptr<TTypeAddr> OwnerType;
  std::unique_ptr<TAttrProps> Props;

  // Nil while new.
  TAttr* GetAttr() const;
  TType* GetOwnerType() const;
  void SetOwnerType(std::unique_ptr<TTypeAddr> address) { OwnerType = std::move(address); }

  // The four parts of the link descriptor.
  std::uint8_t Multiplicity() const;
  std::uint8_t RelationKind() const;
  std::uint8_t Direction() const;
  std::uint8_t Role() const;
  void SetMultiplicity(std::uint8_t value);
  void SetRelationKind(std::uint8_t value);
  void SetDirection(std::uint8_t value);
  void SetRole(std::uint8_t value);
  bool IsRelation() const { return Props->X1 != 0; }
  bool IsSorting() const { return Role() == lrSorting; }
  // The three triggers := the table's defaults for the relation kind and direction.
  void SetTriggerDefaults();

  void LoadFromMeta() override;
  void WriteToMeta() override;
  void DeleteFromMeta() override;
  void Validate() override;

 private:
  void CopyDomainsToSortings(TType* type, std::int32_t baseIDA);
};

class TVSocket : public TVirtualMeta {
 public:
  // An empty entity with a fresh record; a new one needs an attribute address before it is
  // saved.
  TVSocket(TMetaConstructor* constructor, bool isNew);
  TVSocket(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> address);

  std::unique_ptr<TSocketProps> Props;
  std::unique_ptr<TSocketAddr> Addr;      // nil while new
  std::unique_ptr<TAttrAddr> AttrAddr;

  // Binds the entity (not new from then on) and reads the socket when load is set.
  void Bind(std::unique_ptr<TSocketAddr> address, bool load);
  void SetAttrAddr(std::unique_ptr<TAttrAddr> address) { AttrAddr = std::move(address); }
  // Nil while new.
  TSocket* GetSocket() const;

  void LoadFromMeta() override;
  void WriteToMeta() override;
  void DeleteFromMeta() override;
};

class TVRole : public TVirtualMeta {
 public:
  // New without an address, bound with one.
  TVRole(TMetaConstructor* constructor, bool load, std::unique_ptr<TRoleAddr> address);

  std::unique_ptr<TRoleProps> Props;
  std::unique_ptr<TRoleAddr> Addr;  // nil while new

  TRoleEntity* GetRole() const;

  void LoadFromMeta() override;
  void WriteToMeta() override;
  void DeleteFromMeta() override;
  void Validate() override;
};

// The IDA of the base list attribute of a sorting attribute (the first step of the connection
// that fills it); 0 when it has none.
std::int32_t SortingBaseIDA(const TType* type, const TAttr* sorting);

}  // namespace kr
