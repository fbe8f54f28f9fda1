/*
 * Keeps the state of a metadata alteration and passes the work on it to topic objects. The state
 * includes the current declaration, the numbering of conglomerates, the socket marking, the
 * activity lock and the table of property reductions. Conglomerate brackets, the deletion of a
 * whole conglomerate and the test of a value's physical form are done here; the forwarding members
 * further down build a topic object for the one call. Whatever has to last from one call to the
 * next must therefore be kept in this class.
 */
#include "metadata/alteration/struct_alteration.h"

#include <algorithm>
#include <exception>

#include "foundation/base/errors.h"
#include "metadata/alteration/attr_alteration.h"
#include "metadata/alteration/resource_alteration.h"
#include "metadata/alteration/role_alteration.h"
#include "metadata/alteration/socket_chains.h"
#include "metadata/alteration/struct_alteration_records.h"
#include "metadata/alteration/type_alteration.h"
#include "metadata/model/value_shapes.h"

namespace kr {

// A function static is built at the first call, so the log is ready even for a caller that runs
// during the static initialisation of another source file.
const TSysLog& StructAlterationLog() {
  static const TSysLog log("omMetaStructAlteration");
  return log;
}

// --- Session --------------------------------------------------------------------------------

bool LoadReductionTable(TPropMan& table, std::string_view fileName) {
  // A failure is logged and reported as false instead of being thrown, so the caller can go on
  // with the table as it stands. An empty file name appears in the message as
  // ReductionSettingsFileName.
  try {
    table.LoadReductionSettings(fileName);
    return true;
  } catch (const std::exception& error) {
    const std::string name(fileName.empty() ? ReductionSettingsFileName : fileName);
    StructAlterationLog().Write("ERROR: настройки редукции свойств \"" + name +
                                "\" не прочитаны, действуют исходные: " + error.what());
    return false;
  }
}

TMetaStructAlteration::TMetaStructAlteration(TCustomMetaDeclKeeper* keeper) : FKeeper(keeper) {
  // The result is not used: an alteration can be made even when the settings cannot be read, and
  // the log holds the reason.
  LoadReductionTable(FPropMan, {});
}

TMetaStructAlteration::~TMetaStructAlteration() {
  // A destructor is noexcept by default, so an exception leaving it would end the program; hence
  // the catch of everything around the wait. The keeper may be null.
  if (FKeeper) {
    try {
      FKeeper->WaitForSave();
    } catch (...) {
      // a failed save must not stop the teardown
    }
  }
}

void TMetaStructAlteration::CheckOpen() const {
  if (!IsOpen()) RaiseError("Сесиия модификации метаданных должна быть открыта (not hvAlteration)");
}

TDeclaration* TMetaStructAlteration::Declaration() const {
  return FMetaRef ? FMetaRef->Obj() : nullptr;
}

void TMetaStructAlteration::SetMetaRef(std::unique_ptr<TMetaObjectRef> ref) {
  // Takes over the new reference and drops the one held before. The conglomerate counter is left
  // alone; ResetConglomerateCounter reads it anew from the current declaration.
  FMetaRef = std::move(ref);
}

// Never returns null: a missing declaration, an unknown id and an empty slot all raise the same
// error. It suits callers for which the type has to exist.
TType* TMetaStructAlteration::TypeOf(std::int32_t idt) const {
  TDeclaration* decl = Declaration();
  TType* type = decl && decl->Types->HasIDT(idt) ? decl->TypeByIDT(idt) : nullptr;
  if (!type) RaiseErrorFmt("тип не найден: %d", {idt});
  return type;
}

// --- Conglomerates --------------------------------------------------------------------------

void TMetaStructAlteration::BeginConglomerate(std::int32_t cid) {
  // Brackets nest, and only the outermost begin chooses the CID; a cid given to an inner begin has
  // no effect.
  ++FConglomerateDepth;
  if (FConglomerateDepth > 1) return;
  TDeclaration* decl = Declaration();
  // Zero means the counter has not been set up, so it starts from the highest CID in the
  // declaration. If that is 7, a begin without a number gets 8; a begin with 12 uses 12 and makes
  // 13 the next new one; a begin with 3 uses 3 and leaves the counter at 7.
  if (FLastCID == 0 && decl) FLastCID = decl->MaxCID();
  if (cid != 0) {
    FCurrentCID = cid;
    FLastCID = std::max(FLastCID, cid);
  } else {
    FCurrentCID = ++FLastCID;
  }
  // Number 1 is accepted only for a declaration that has no types yet. It comes up when types
  // exist but the highest CID is 0, or when the caller asks for 1.
  if (decl && decl->Types->Count() > 0 && FCurrentCID == 1) {
    // Refused: the bracket is not open, so a later end does not unbalance it.
    FConglomerateDepth = 0;
    FCurrentCID = 0;
    RaiseError("Отсутствие CID.");
  }
}

// The depth is checked before the decrement, so it cannot go below zero. The current CID is
// cleared just at the outermost end; after two begins the first end leaves it in force.
void TMetaStructAlteration::EndConglomerate() {
  if (FConglomerateDepth == 0) RaiseError("ConglomerateLockDeep = 0");
  if (--FConglomerateDepth == 0) FCurrentCID = 0;
}

// Overwrites the CID the entity had. Outside a conglomerate that gives 0, the number
// DeleteConglomerate ignores.
void TMetaStructAlteration::StampCID(TDeclEntity* entity) const {
  if (entity) entity->CID = InConglomerate() ? FCurrentCID : 0;
}

// Needed when the declaration changes, because BeginConglomerate reads the highest CID only while
// the counter is 0. Without a declaration the counter returns to 0 and is set up at a later begin.
void TMetaStructAlteration::ResetConglomerateCounter() {
  TDeclaration* decl = Declaration();
  FLastCID = decl ? decl->MaxCID() : 0;
}

void TMetaStructAlteration::DeleteConglomerate(std::int32_t cid) {
  // CID 0 stands for entities stamped outside a conglomerate; deleting by it would take all of
  // them.
  if (cid == 0) return;
  TDeclaration* decl = Declaration();
  if (!decl) return;
  // Ids count from 1. For each type the type itself is handled first, then its attributes, then
  // the sockets in them; roles follow after all types. The counts are read again on each pass, so
  // slots added or dropped by a deletion are taken into account.
  for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
    TType* type = decl->TypeByIDT(idt);
    if (!type || type->Deleted) continue;
    // type is still read below, so DeleteType has to leave the object in place and not free it.
    if (type->CID == cid) DeleteType(type);
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida)) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (attr && !attr->Deleted && attr->CID == cid) DeleteAttr(type, ida);
    }
    // Sockets get a pass of their own, since an attribute from another conglomerate may hold a
    // socket of this one. For cid 5, an attribute with CID 2 stays but its socket with CID 5 goes.
    // Attributes are fetched again because DeleteAttr may have changed the slots.
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (type->Attrs->IsHole(ida)) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (!attr) continue;
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
        TSocket* socket = attr->Sockets->SocketByIDS(ids);
        if (socket && !socket->Deleted && socket->CID == cid) DeleteSocket(type, ida, ids, false);
      }
    }
  }
  for (int r = 1; r <= decl->Roles->Count(); ++r) {
    TRoleEntity* role = decl->Roles->RoleAt(r);
    if (role && !role->Deleted && role->CID == cid) DeleteRole(role);
  }
}

// --- Other ----------------------------------------------------------------------------------

void TMetaStructAlteration::MarkDeleted(TDeclEntity* entity) {
  // Only sets the mark and removes nothing; loops such as those in DeleteConglomerate skip the
  // entity by this flag.
  if (entity) entity->Deleted = true;
}

// Both parts of the value must be allowed: the element part by sfSingle (0) or sfList (1 and 2),
// the complex part by sfSimple (0) or sfInterval (1). An element part of 1 with a complex part of
// 0 passes for sfList with sfSimple and fails for sfSingle with sfSimple. Flags with sfArrayElem
// are turned down whatever the value.
bool TMetaStructAlteration::PhysFitsFuncFlags(std::uint8_t valPhys, std::uint32_t flags) {
  if (flags & sfArrayElem) return false;
  switch (Phys_Get_Element(valPhys)) {
    case 0:
      if (!(flags & sfSingle)) return false;
      break;
    case 1:
    case 2:
      if (!(flags & sfList)) return false;
      break;
    default:
      RaiseCaseOutOfRangeProc("Phys_Get_Element(AValPhys)");
  }
  // Reached only when the element part is allowed, so an unknown complex part raises an error only
  // then; otherwise the answer is already false.
  switch (Phys_Get_Complex(valPhys)) {
    case 0:
      return (flags & sfSimple) != 0;
    case 1:
      return (flags & sfInterval) != 0;
    default:
      RaiseCaseOutOfRangeProc("Phys_Get_Complex(AValPhys)");
  }
}

// --- Topics: each member below forwards to the topic class that owns its logic --------------

TSocketAlteration TMetaStructAlteration::Sockets() const {
  // The topic class takes a non-const alteration, while const members such as MaxSocketCount need
  // it too; hence the cast. A write through it is valid only if the alteration object itself was
  // not defined const. FMarking is passed by reference, so the depth and the list outlive the
  // short-lived topic object.
  auto& self = const_cast<TMetaStructAlteration&>(*this);
  return TSocketAlteration(self, self.FMarking);
}

TSocketActivity TMetaStructAlteration::SocketActivity() const {
  // FActivityLock is kept here for the same reason as FMarking: UnlockActivity works through a
  // topic object that is new at each call.
  auto& self = const_cast<TMetaStructAlteration&>(*this);
  return TSocketActivity(self, self.FActivityLock);
}

TSocketChains TMetaStructAlteration::SocketChains() const {
  return TSocketChains(const_cast<TMetaStructAlteration&>(*this));
}

// Serves the overloads that take TTypeProps, TAttrProps, TSocketProps or TRoleProps; the compiler
// picks between them and the entity overloads by the record's type.
TStructAlterationRecords TMetaStructAlteration::Records() {
  return TStructAlterationRecords(*this);
}

TTypeAlteration TMetaStructAlteration::Types() { return TTypeAlteration(*this); }

TAttrAlteration TMetaStructAlteration::Attrs() const {
  return TAttrAlteration(const_cast<TMetaStructAlteration&>(*this));
}

TResourceAlteration TMetaStructAlteration::Resources() { return TResourceAlteration(*this); }

TRoleAlteration TMetaStructAlteration::Roles() { return TRoleAlteration(*this); }

// TTypeAlteration (type_alteration.h)

std::int32_t TMetaStructAlteration::CreateType(const TType& record) {
  return Types().CreateType(record);
}

void TMetaStructAlteration::ChangeTypeProps(std::int32_t idt, const TType& record) {
  Types().ChangeTypeProps(idt, record);
}

void TMetaStructAlteration::PropagateTypePropsDown(TType* type, const TType& old) {
  Types().PropagateTypePropsDown(type, old);
}

void TMetaStructAlteration::TakeAncestorTypeProps(std::int32_t idt, std::int32_t ancestorIDT) {
  Types().TakeAncestorTypeProps(idt, ancestorIDT);
}

void TMetaStructAlteration::DeleteType(TType* type) { Types().DeleteType(type); }

// TAttrAlteration (attr_alteration.h)

std::int32_t TMetaStructAlteration::MaxAttrCount(const TType* type) const {
  return Attrs().MaxAttrCount(type);
}

void TMetaStructAlteration::EnsureAttrCapacity(TType* type, std::int32_t count) {
  Attrs().EnsureAttrCapacity(type, count);
}

void TMetaStructAlteration::AssignAttrPosition(TType* type, std::int32_t ida) {
  Attrs().AssignAttrPosition(type, ida);
}

TAttr* TMetaStructAlteration::MakeAttrOwn(TType* type, std::int32_t ida, TAttrsRecState newState) {
  return Attrs().MakeAttrOwn(type, ida, newState);
}

bool TMetaStructAlteration::PropagateAttrProps(TType* source, std::int32_t a, TType* descendant,
                                               std::int32_t b, const TAttr& old) {
  return Attrs().PropagateAttrProps(source, a, descendant, b, old);
}

void TMetaStructAlteration::InheritAttr(std::int32_t ida, TType* source, TType* descendant,
                                        const TAttr* old, bool adding) {
  Attrs().InheritAttr(ida, source, descendant, old, adding);
}

void TMetaStructAlteration::ChangeAttrProps(std::int32_t idt, std::int32_t ida,
                                            const TAttr& record) {
  Attrs().ChangeAttrProps(idt, ida, record);
}

std::int32_t TMetaStructAlteration::CreateAttr(std::int32_t idt, const TAttr& record,
                                               std::int32_t ida) {
  return Attrs().CreateAttr(idt, record, ida);
}

bool TMetaStructAlteration::IsEquivalentAttr(const TAttr* own, const TAttr* source) const {
  return Attrs().IsEquivalentAttr(own, source);
}

void TMetaStructAlteration::ReplaceAttrRefs(TAttr* from, TAttr* to) {
  Attrs().ReplaceAttrRefs(from, to);
}

void TMetaStructAlteration::MoveAttr(TType* type, std::int32_t from, std::int32_t to) {
  Attrs().MoveAttr(type, from, to);
}

void TMetaStructAlteration::DeleteAttr(TType* type, std::int32_t ida) {
  Attrs().DeleteAttr(type, ida);
}

void TMetaStructAlteration::DetachAncestorAttr(TType* type, TType* ancestor, std::int32_t ida) {
  Attrs().DetachAncestorAttr(type, ancestor, ida);
}

// TResourceAlteration (resource_alteration.h)

void TMetaStructAlteration::EnsureResourceCapacity(TType* type, std::int32_t count) {
  Resources().EnsureResourceCapacity(type, count);
}

TResource* TMetaStructAlteration::RedefineResource(TType* type, std::int32_t idf) {
  return Resources().RedefineResource(type, idf);
}

void TMetaStructAlteration::InheritResource(std::int32_t idf, TType* source, TType* descendant) {
  Resources().InheritResource(idf, source, descendant);
}

void TMetaStructAlteration::HoleResource(TType* type, std::int32_t idf) {
  Resources().HoleResource(type, idf);
}

void TMetaStructAlteration::MoveResource(TType* type, std::int32_t idf, std::int32_t newIDF) {
  Resources().MoveResource(type, idf, newIDF);
}

// TRoleAlteration (role_alteration.h)

std::int32_t TMetaStructAlteration::CreateRole(const TRoleEntity& record) {
  return Roles().CreateRole(record);
}

void TMetaStructAlteration::DeleteRole(TRoleEntity* role) { Roles().DeleteRole(role); }

void TMetaStructAlteration::ChangeRole(std::int32_t roleID, const TRoleEntity& record) {
  Roles().ChangeRole(roleID, record);
}

// TSocketAlteration (socket_alteration.h)

std::int32_t TMetaStructAlteration::CreateSocket(std::int32_t idt, std::int32_t ida,
                                                 const TSocket& record, std::int32_t ids) {
  return Sockets().CreateSocket(idt, ida, record, ids);
}

void TMetaStructAlteration::ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                              const TSocket& record) {
  Sockets().ChangeSocketProps(idt, ida, ids, record);
}

void TMetaStructAlteration::DeleteSocket(TType* type, std::int32_t ida, std::int32_t ids,
                                         bool keepConglomerate) {
  Sockets().DeleteSocket(type, ida, ids, keepConglomerate);
}

std::int32_t TMetaStructAlteration::MaxSocketCount(const TType* type, std::int32_t ida) const {
  return Sockets().MaxSocketCount(type, ida);
}

void TMetaStructAlteration::EnsureSocketCapacity(TType* type, std::int32_t ida,
                                                 std::int32_t count) {
  Sockets().EnsureSocketCapacity(type, ida, count);
}

void TMetaStructAlteration::InheritSocket(TType* source, TType* descendant, std::int32_t ida,
                                          std::int32_t ids) {
  Sockets().InheritSocket(source, descendant, ida, ids);
}

void TMetaStructAlteration::InheritSocketDown(TType* type, std::int32_t ida, std::int32_t ids) {
  Sockets().InheritSocketDown(type, ida, ids);
}

void TMetaStructAlteration::InheritSocketFamily(TType* source, TType* descendant, std::int32_t ida,
                                                std::int32_t ids) {
  Sockets().InheritSocketFamily(source, descendant, ida, ids);
}

void TMetaStructAlteration::InheritSockets(TType* ancestor, TType* type, std::int32_t ida) {
  Sockets().InheritSockets(ancestor, type, ida);
}

void TMetaStructAlteration::SocketOwnerGroup(TType* type, std::int32_t ida, std::int32_t ids,
                                             TTypeList& result) const {
  Sockets().SocketOwnerGroup(type, ida, ids, result);
}

void TMetaStructAlteration::RenumberSocketGroups(TTypeList& list, TType* type, std::int32_t ida,
                                                 std::int32_t ids, TType* other) {
  Sockets().RenumberSocketGroups(list, type, ida, ids, other);
}

void TMetaStructAlteration::MoveSocket(TType* type, std::int32_t ida, std::int32_t oldIDS,
                                       std::int32_t newIDS) {
  Sockets().MoveSocket(type, ida, oldIDS, newIDS);
}

void TMetaStructAlteration::HoleSocket(TType* type, std::int32_t ida, std::int32_t ids) {
  Sockets().HoleSocket(type, ida, ids);
}

void TMetaStructAlteration::MoveAttrSockets(TType* type, std::int32_t from, std::int32_t to) {
  Sockets().MoveAttrSockets(type, from, to);
}

void TMetaStructAlteration::ExtractAncestorSocket(TType* type, TType* ancestor, std::int32_t ida,
                                                  std::int32_t ids) {
  Sockets().ExtractAncestorSocket(type, ancestor, ida, ids);
}

// Begin and end run on different topic objects, as each call makes a new one; they meet in
// FMarking, whose depth lets the brackets nest.
void TMetaStructAlteration::BeginSocketMarking() { Sockets().BeginSocketMarking(); }

void TMetaStructAlteration::EndSocketMarking() { Sockets().EndSocketMarking(); }

void TMetaStructAlteration::MarkNewSocket(TSocket* socket) { Sockets().MarkNewSocket(socket); }

// TSocketActivity (socket_activity.h)

void TMetaStructAlteration::UnlockActivity() { SocketActivity().UnlockActivity(); }

void TMetaStructAlteration::RecalcSocketActivity(TType* type, std::int32_t ida, std::int32_t ids) {
  SocketActivity().RecalcSocketActivity(type, ida, ids);
}

void TMetaStructAlteration::RecalcSocketActivityDown(TType* type, std::int32_t ida,
                                                     std::int32_t ids) {
  SocketActivity().RecalcSocketActivityDown(type, ida, ids);
}

bool TMetaStructAlteration::CanSocketBeActive(TType* type, std::int32_t ida, std::int32_t ids) {
  return SocketActivity().CanSocketBeActive(type, ida, ids);
}

// Called on the class, without a topic object, so it works without this alteration's declaration
// or activity lock; IsEmbeddedClassAttr and TypeFitsParam do the same.
std::uint8_t TMetaStructAlteration::ChainMode(const TSocket* socket) {
  return TSocketActivity::ChainMode(socket);
}

bool TMetaStructAlteration::IsEmbeddedClassAttr(const TAttr* attr) {
  return TSocketActivity::IsEmbeddedClassAttr(attr);
}

bool TMetaStructAlteration::SourceFitsParam(TType* type, std::int32_t ida, std::int32_t ids) {
  return SocketActivity().SourceFitsParam(type, ida, ids);
}

void TMetaStructAlteration::SetSocketInactiveDown(TType* type, std::int32_t ida, std::int32_t ids,
                                                  bool inactive) {
  SocketActivity().SetSocketInactiveDown(type, ida, ids, inactive);
}

void TMetaStructAlteration::SetSocketInactive(TType* type, std::int32_t ida, std::int32_t ids,
                                              bool inactive, bool log) {
  SocketActivity().SetSocketInactive(type, ida, ids, inactive, log);
}

bool TMetaStructAlteration::AreIndependentSources(TType* type, std::int32_t ida, std::int32_t ids1,
                                                  std::int32_t ids2) const {
  return SocketActivity().AreIndependentSources(type, ida, ids1, ids2);
}

bool TMetaStructAlteration::TypeFitsParam(const TType* paramType, const TType* sourceType) {
  return TSocketActivity::TypeFitsParam(paramType, sourceType);
}

// TSocketChains (socket_chains.h)

TSocket* TMetaStructAlteration::SocketByIDs(std::int32_t idt, std::int32_t ida,
                                            std::int32_t ids) const {
  return SocketChains().SocketByIDs(idt, ida, ids);
}

// The ids are references handed straight on: a step that succeeds overwrites the caller's
// variables, one that fails leaves them.
bool TMetaStructAlteration::ChainStepUp(std::int32_t& idt, std::int32_t& ida,
                                        std::int32_t& ids) const {
  return SocketChains().ChainStepUp(idt, ida, ids);
}

bool TMetaStructAlteration::ChainStepDown(std::int32_t& idt, std::int32_t& ida,
                                          std::int32_t& ids) const {
  return SocketChains().ChainStepDown(idt, ida, ids);
}

// True means that at least one step was made. A caller that needs the socket itself uses
// ChainOriginSocket, which stops at the last place where one exists.
bool TMetaStructAlteration::ChainOrigin(std::int32_t& idt, std::int32_t& ida,
                                        std::int32_t& ids) const {
  return SocketChains().ChainOrigin(idt, ida, ids);
}

bool TMetaStructAlteration::ChainEnd(std::int32_t& idt, std::int32_t& ida,
                                     std::int32_t& ids) const {
  return SocketChains().ChainEnd(idt, ida, ids);
}

TSocket* TMetaStructAlteration::ChainOriginSocket(std::int32_t idt, const TSocket* socket,
                                                  TAttr** attr, TType** type) const {
  return SocketChains().ChainOriginSocket(idt, socket, attr, type);
}

// All three out parameters are set to null first, so after false none of them holds an old value.
bool TMetaStructAlteration::ChainEndSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                           TType*& type, TAttr*& attr, TSocket*& socket) const {
  return SocketChains().ChainEndSocket(idt, ida, ids, type, attr, socket);
}

bool TMetaStructAlteration::ChainMatchesEmbedPath(TType* type, std::int32_t ida, std::int32_t ids,
                                                  const TEmbedPath* path) const {
  // A null or empty path raises an error rather than giving false, so the caller has to rule it
  // out before the call.
  return SocketChains().ChainMatchesEmbedPath(type, ida, ids, path);
}

std::int32_t TMetaStructAlteration::MaxChainElementCount(const TAttr* attr,
                                                         const TSocket* socket) const {
  return SocketChains().MaxChainElementCount(attr, socket);
}

// TStructAlterationRecords (struct_alteration_records.h)

std::int32_t TMetaStructAlteration::CreateType(const TTypeProps& record) {
  return Records().CreateType(record);
}

void TMetaStructAlteration::ChangeTypeProps(std::int32_t idt, const TTypeProps& record) {
  Records().ChangeTypeProps(idt, record);
}

std::int32_t TMetaStructAlteration::CreateAttr(std::int32_t idt, const TAttrProps& record,
                                               std::int32_t ida) {
  return Records().CreateAttr(idt, record, ida);
}

void TMetaStructAlteration::ChangeAttrProps(std::int32_t idt, std::int32_t ida,
                                            const TAttrProps& record) {
  Records().ChangeAttrProps(idt, ida, record);
}

std::int32_t TMetaStructAlteration::CreateSocket(std::int32_t idt, std::int32_t ida,
                                                 const TSocketProps& record, std::int32_t ids) {
  return Records().CreateSocket(idt, ida, record, ids);
}

void TMetaStructAlteration::ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                                              const TSocketProps& record) {
  Records().ChangeSocketProps(idt, ida, ids, record);
}

std::int32_t TMetaStructAlteration::CreateRole(const TRoleProps& record) {
  return Records().CreateRole(record);
}

void TMetaStructAlteration::ChangeRole(std::int32_t roleID, const TRoleProps& record) {
  Records().ChangeRole(roleID, record);
}

}  // namespace kr
