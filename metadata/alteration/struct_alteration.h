// The structure alteration: every structural change of a declaration (types, attributes,
// sockets, resources, roles) and the inheritance bookkeeping that keeps a type family consistent
// while it changes.
//
// Inheritance works by sharing: an inherited slot holds the very object of the ancestor's slot,
// so a change of a shared object reaches every type that shares it. A type that needs a
// difference first takes its own copy (MakeAttrOwn, RedefineResource). Own copies follow a change
// of their source by the reduction table (TPropMan, meta_props.h): per property a level for the
// priority source (mode 0) and for the others (mode 1):
//   0 never copied (structure), 1 always copied, 2 never copied (identity),
//   3 copied only when the descendant still holds the value the source had before the change.
//
// Records: the alteration takes the new state of an entity as a detached entity of the same class
// (not placed in any slot; its references point into the same declaration). Records of another
// form are written into such a detached entity first.
//
// TMetaStructAlteration keeps the alteration's state (session, conglomerates, activity lock,
// marking) and is the one door to it; a block of members whose heading names a topic class
// forwards to that class (alteration_topic.h), which owns the logic.
//
// The alteration has no lock of its own: it runs on the thread that holds the metadata lock for
// the whole alteration session (the metadata constructor takes it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/jobs/sys_log.h"
#include "metadata/alteration/entity_records.h"
#include "metadata/alteration/socket_activity.h"
#include "metadata/alteration/socket_alteration.h"
#include "metadata/entities/meta_props.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/func_point.h"

namespace kr {

class TAttrProps;
class TAttrAlteration;
class TResourceAlteration;
class TRoleAlteration;
class TSocketChains;
class TStructAlterationRecords;
class TTypeAlteration;
class TEmbedPath;
class TRoleProps;
class TSocketProps;
class TTypeProps;

// The alteration log channel, "omMetaStructAlteration".
const TSysLog& StructAlterationLog();

// Loads the reduction settings into the table as the alteration does when it is made: a damaged
// file is written to the alteration log channel and the table keeps its levels. False then.
bool LoadReductionTable(TPropMan& table, std::string_view fileName);

class TMetaStructAlteration : public TObject {
 public:
  // The keeper may be nil; it is not owned.
  explicit TMetaStructAlteration(TCustomMetaDeclKeeper* keeper);
  // Waits for a running save of the keeper first.
  ~TMetaStructAlteration() override;
  TMetaStructAlteration(const TMetaStructAlteration&) = delete;
  TMetaStructAlteration& operator=(const TMetaStructAlteration&) = delete;

  // --- Session ---------------------------------------------------------------------------------
  // Raised and lowered by the metadata constructor's begin and end.
  std::int32_t AlterationDepth = 0;
  bool IsOpen() const { return AlterationDepth > 0; }
  // Raises "Сесиия модификации метаданных должна быть открыта (not hvAlteration)".
  void CheckOpen() const;

  TCustomMetaDeclKeeper* Keeper() const { return FKeeper; }
  void SetKeeper(TCustomMetaDeclKeeper* keeper) { FKeeper = keeper; }
  // The declaration under alteration; nil without a reference or object.
  TDeclaration* Declaration() const;
  TMetaObjectRef* MetaRef() const { return FMetaRef.get(); }
  // Replaces (and frees) the previous reference.
  void SetMetaRef(std::unique_ptr<TMetaObjectRef> ref);
  // The type with that IDT; raises "тип не найден: %d" for a bad IDT.
  TType* TypeOf(std::int32_t idt) const;

  bool PositionNumbering = false;
  TFuncPnt& FuncPnt() { return FFuncPnt; }
  TPropMan& PropMan() { return FPropMan; }

  // --- Conglomerates ---------------------------------------------------------------------------
  void BeginConglomerate(std::int32_t cid);
  void EndConglomerate();
  bool InConglomerate() const { return FConglomerateDepth > 0; }
  std::int32_t CurrentCID() const { return FCurrentCID; }
  std::int32_t LastCID() const { return FLastCID; }
  void StampCID(TDeclEntity* entity) const;
  void DeleteConglomerate(std::int32_t cid);
  // The last CID := the declaration's highest CID (after a reload).
  void ResetConglomerateCounter();

  // --- Types (TTypeAlteration, type_alteration.h) ----------------------------------------------
  // Returns the new IDT.
  std::int32_t CreateType(const TType& record);
  virtual void ChangeTypeProps(std::int32_t idt, const TType& record);
  void TakeAncestorTypeProps(std::int32_t idt, std::int32_t ancestorIDT);
  void DeleteType(TType* type);
  void PropagateTypePropsDown(TType* type, const TType& old);

  // --- Attributes (TAttrAlteration, attr_alteration.h) -----------------------------------------
  // Creates at IDA (0: the next free slot); returns the IDA.
  std::int32_t CreateAttr(std::int32_t idt, const TAttr& record, std::int32_t ida = 0);
  void ChangeAttrProps(std::int32_t idt, std::int32_t ida, const TAttr& record);
  void InheritAttr(std::int32_t ida, TType* source, TType* descendant, const TAttr* old,
                   bool adding);
  // Reconciles slot b of the descendant with slot a of the source; true when it changed.
  bool PropagateAttrProps(TType* source, std::int32_t a, TType* descendant, std::int32_t b,
                          const TAttr& old);
  void MoveAttr(TType* type, std::int32_t from, std::int32_t to);
  void DeleteAttr(TType* type, std::int32_t ida);
  void DetachAncestorAttr(TType* type, TType* ancestor, std::int32_t ida);
  TAttr* MakeAttrOwn(TType* type, std::int32_t ida, TAttrsRecState newState);
  void ReplaceAttrRefs(TAttr* from, TAttr* to);
  bool IsEquivalentAttr(const TAttr* own, const TAttr* source) const;
  void EnsureAttrCapacity(TType* type, std::int32_t count);
  void AssignAttrPosition(TType* type, std::int32_t ida);
  // The highest attribute slot count of the type and its descendants.
  std::int32_t MaxAttrCount(const TType* type) const;

  // --- Resources (TResourceAlteration, resource_alteration.h) ----------------------------------
  void InheritResource(std::int32_t idf, TType* source, TType* descendant);
  void MoveResource(TType* type, std::int32_t idf, std::int32_t newIDF);
  TResource* RedefineResource(TType* type, std::int32_t idf);
  void HoleResource(TType* type, std::int32_t idf);
  void EnsureResourceCapacity(TType* type, std::int32_t count);

  // --- Roles (TRoleAlteration, role_alteration.h) ----------------------------------------------
  // Returns the new role id.
  std::int32_t CreateRole(const TRoleEntity& record);
  void DeleteRole(TRoleEntity* role);
  void ChangeRole(std::int32_t roleID, const TRoleEntity& record);

  // --- Property records (TStructAlterationRecords, struct_alteration_records.h) ----------------
  // The same operations for records that name other entities by identifiers: each record is
  // written into a detached entity first.
  std::int32_t CreateType(const TTypeProps& record);
  void ChangeTypeProps(std::int32_t idt, const TTypeProps& record);
  std::int32_t CreateAttr(std::int32_t idt, const TAttrProps& record, std::int32_t ida = 0);
  void ChangeAttrProps(std::int32_t idt, std::int32_t ida, const TAttrProps& record);
  std::int32_t CreateSocket(std::int32_t idt, std::int32_t ida, const TSocketProps& record,
                            std::int32_t ids);
  void ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocketProps& record);
  std::int32_t CreateRole(const TRoleProps& record);
  void ChangeRole(std::int32_t roleID, const TRoleProps& record);

  // --- Other -----------------------------------------------------------------------------------
  static void MarkDeleted(TDeclEntity* entity);
  static bool PhysFitsFuncFlags(std::uint8_t valPhys, std::uint32_t flags);

  // --- Sockets (TSocketAlteration, socket_alteration.h) ----------------------------------------
  // Returns the IDS.
  std::int32_t CreateSocket(std::int32_t idt, std::int32_t ida, const TSocket& record,
                            std::int32_t ids);
  void ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocket& record);
  void DeleteSocket(TType* type, std::int32_t ida, std::int32_t ids, bool keepConglomerate);
  std::int32_t MaxSocketCount(const TType* type, std::int32_t ida) const;
  void EnsureSocketCapacity(TType* type, std::int32_t ida, std::int32_t count);

  void InheritSockets(TType* ancestor, TType* type, std::int32_t ida);
  void InheritSocket(TType* source, TType* descendant, std::int32_t ida, std::int32_t ids);
  void InheritSocketDown(TType* type, std::int32_t ida, std::int32_t ids);
  void InheritSocketFamily(TType* source, TType* descendant, std::int32_t ida, std::int32_t ids);
  void MoveSocket(TType* type, std::int32_t ida, std::int32_t oldIDS, std::int32_t newIDS);
  void HoleSocket(TType* type, std::int32_t ida, std::int32_t ids);
  void RenumberSocketGroups(TTypeList& list, TType* type, std::int32_t ida, std::int32_t ids,
                            TType* other);
  void SocketOwnerGroup(TType* type, std::int32_t ida, std::int32_t ids, TTypeList& result) const;
  void MoveAttrSockets(TType* type, std::int32_t from, std::int32_t to);
  void ExtractAncestorSocket(TType* type, TType* ancestor, std::int32_t ida, std::int32_t ids);

  // --- Activity of sources (TSocketActivity, socket_activity.h) --------------------------------
  void LockActivity() { ++FActivityLock.Depth; }
  void UnlockActivity();
  bool IsActivityLocked() const { return FActivityLock.Depth > 0; }
  const std::vector<TSocketPlace>& DeferredActivity() const { return FActivityLock.Deferred; }
  void RecalcSocketActivity(TType* type, std::int32_t ida, std::int32_t ids);
  void RecalcSocketActivityDown(TType* type, std::int32_t ida, std::int32_t ids);
  bool CanSocketBeActive(TType* type, std::int32_t ida, std::int32_t ids);
  bool SourceFitsParam(TType* type, std::int32_t ida, std::int32_t ids);
  // The inactive flag of the socket in the type and every descendant, without the source checks
  // of SetSocketInactive.
  void SetSocketInactiveDown(TType* type, std::int32_t ida, std::int32_t ids, bool inactive);
  void SetSocketInactive(TType* type, std::int32_t ida, std::int32_t ids, bool inactive, bool log);
  bool AreIndependentSources(TType* type, std::int32_t ida, std::int32_t ids1,
                             std::int32_t ids2) const;
  static bool TypeFitsParam(const TType* paramType, const TType* sourceType);
  // 2 for a constant socket; otherwise 0 when the last socket towards the origin carries
  // option 2, 1 when a transport socket on the chain carries option 3 or 4, else 2.
  static std::uint8_t ChainMode(const TSocket* socket);
  // A class-valued attribute whose objects live inside their owner (value method vmInside).
  static bool IsEmbeddedClassAttr(const TAttr* attr);

  // Marking of new sockets (TSocketAlteration).
  void BeginSocketMarking();
  void EndSocketMarking();
  void MarkNewSocket(TSocket* socket);
  bool IsMarkingSockets() const { return FMarking.Depth > 0; }

  // --- Data-source chains (TSocketChains, socket_chains.h) -------------------------------------

  bool ChainStepUp(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  bool ChainStepDown(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  // Step to the last socket; false when not even one step was possible.
  bool ChainOrigin(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  bool ChainEnd(std::int32_t& idt, std::int32_t& ida, std::int32_t& ids) const;
  TSocket* SocketByIDs(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  // The last socket up the chain, starting from the socket's direction-0 attribute and socket in
  // the type idt; nil when the socket has no direction-0 socket. The origin's attribute and type
  // are given when asked for (nil pointers are not written).
  TSocket* ChainOriginSocket(std::int32_t idt, const TSocket* socket, TAttr** attr = nullptr,
                             TType** type = nullptr) const;
  // The last socket down the chain from (idt, ida, ids); the start itself when no step is
  // possible. False (and nils) when the start socket does not exist. In both walks a hop that
  // leads to no socket ends the walk at the last socket reached.
  bool ChainEndSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids, TType*& type,
                      TAttr*& attr, TSocket*& socket) const;
  // Whether the chain of an in main socket passes the embedding steps of the path in order. A nil
  // or empty path raises "(not assigned(AEmbed)) or (AEmbed.Len = 0)".
  bool ChainMatchesEmbedPath(TType* type, std::int32_t ida, std::int32_t ids,
                             const TEmbedPath* path) const;
  std::int32_t MaxChainElementCount(const TAttr* attr, const TSocket* socket) const;

 private:
  // The topics, made for one call each. They take the alteration as a whole; a const member
  // forwards to a const member of its topic, which changes nothing.
  TSocketAlteration Sockets() const;
  TSocketActivity SocketActivity() const;
  TSocketChains SocketChains() const;
  TStructAlterationRecords Records();
  TTypeAlteration Types();
  TAttrAlteration Attrs() const;
  TResourceAlteration Resources();
  TRoleAlteration Roles();

  TCustomMetaDeclKeeper* FKeeper = nullptr;
  std::unique_ptr<TMetaObjectRef> FMetaRef;
  TFuncPnt FFuncPnt;
  TPropMan FPropMan;
  TActivityLock FActivityLock;
  TSocketMarking FMarking;
  std::int32_t FConglomerateDepth = 0;
  std::int32_t FLastCID = 0;
  std::int32_t FCurrentCID = 0;
};

}  // namespace kr
