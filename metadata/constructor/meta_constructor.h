// The metadata constructor: the one door through which the declared object model is changed.
//
// Every change runs inside an alteration session, a nested begin/end pair. The outermost begin
// takes the metadata lock (re-entrant for its owner) and keeps it until the outermost end, so the
// background save never builds an image of a half-changed declaration and sessions of different
// threads follow one another. Before the metadata lock it takes the model from data work
// (TModelUseLock, model_use.h): it waits for the data blocks of other threads to end and holds new
// ones back until the outermost end; the session's own thread may open blocks inside it, and may
// begin it inside a block of its own. The outermost end either commits (cached properties
// recomputed, listeners told, a background save requested) or rolls back by reloading the last
// saved declaration from the keeper.
//
// What the constructor needs of its keeper (TCustomMetaDeclKeeper, meta_holder.h):
//   Load        a new declaration built from the last saved state;
//   Save        request a background save of the declaration (returns at once);
//   WaitForSave return when no save is pending or running;
//   IsSaving    true while a save is pending or running.
// The keeper's save thread takes the metadata lock while it builds the image of the declaration.
//
// A new session waits for a pending save of the previous one instead of cancelling it: rolling
// the new session back reloads what was saved, and a cancelled save would lose the previous
// committed session.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/containers/signals.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/constructor/constructor_params.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/constructor/relation_ops.h"

namespace kr {

class TAtomValue;
class TVAttr;
class TVType;

// The constructor's log channel, "omMetaConstructor".
const TSysLog& MetaConstructorLog();

// The kinds of value source a functional's parameter takes (TMetaConstructor::AllowedSourceKinds).
inline constexpr std::uint8_t kSourceKindRoute = 1;
inline constexpr std::uint8_t kSourceKindConstant = 2;
inline constexpr std::uint8_t kSourceKindGrouping = 4;
inline constexpr std::uint8_t kSourceKindDirect = 8;

class TMetaConstructor : public TObject {
 public:
  // idvLock: value slot numbers are neither issued nor verified; idvSavePosition: when they are
  // converted, every attribute keeps its IDA as its slot number.
  explicit TMetaConstructor(bool idvLock = false, bool idvSavePosition = false);
  // Nil parameters give the plain set (both off).
  explicit TMetaConstructor(const TMetaConstructorParams* params);
  // Waits for the keeper's save first.
  ~TMetaConstructor() override;
  TMetaConstructor(const TMetaConstructor&) = delete;
  TMetaConstructor& operator=(const TMetaConstructor&) = delete;

  const bool IdvLock;
  const bool IdvSavePosition;
  std::uint32_t BeginTick = 0;
  std::uint32_t EndTick = 0;
  // After a rollback reload.
  TSignal& ReloadSignal() { return *FReloadSignal; }
  // After every committed session, every reload and every replacement of the reference.
  TSignal& ChangeSignal() { return *FChangeSignal; }
  // When the reference was replaced or the declaration reloaded without rollback.
  TSignal& MetaSetSignal() { return *FMetaSetSignal; }
  // Called after every outermost session that ended with commit, once the session is closed, on
  // the thread that committed (it may open data blocks of its own). Set while no session runs; it
  // must not raise: the session is committed whatever it does.
  std::function<void()> OnCommit;

  TMetaStructAlteration& Alteration() { return *FAlteration; }
  void SetKeeper(TCustomMetaDeclKeeper* keeper);
  TCustomMetaDeclKeeper* Keeper() const { return FAlteration->Keeper(); }
  // Hands the reference to the alteration (the previous one is freed), then NotifyMetaSet; both
  // inside a model change (metadata/model/model_use.h), as the declaration may go.
  void SetMetaRef(std::unique_ptr<TMetaObjectRef> ref);
  TMetaObjectRef* MetaRef() const { return FAlteration->MetaRef(); }
  // A new reference to a new holder of the declaration (owned or not), then NotifyMetaSet.
  void SetMetaObject(TDeclaration* declaration, bool owns);
  TDeclaration* GetDeclaration() const { return FAlteration->Declaration(); }
  TFuncPnt& FuncPnt() { return FAlteration->FuncPnt(); }

  // --- Sessions --------------------------------------------------------------------------------
  void BeginAlteration();
  void EndAlteration(bool commit);
  // Runs change inside a session: kept when it returns, rolled back when it throws.
  template <class F>
  void Alter(F&& change) {
    BeginAlteration();
    try {
      change();
    } catch (...) {
      EndAlteration(false);
      throw;
    }
    EndAlteration(true);
  }
  // The depth of the calling thread's session (0 when it has none).
  std::int32_t AlterationDepth() const;
  bool InSession() const;
  void ReloadFromKeeper(bool notifyReloaded) { ReloadFrom(Keeper(), notifyReloaded); }
  void ReloadFrom(TCustomMetaDeclKeeper* keeper, bool notifyReloaded);
  void WaitForSave();
  bool IsSaving();

  void NotifyMetaSet();
  void NotifyChanged();
  void NotifyReloaded();
  // The cached properties of the declaration (TCacheRecalc, cached_props.h); with final set the
  // cache-valid flag is set at the end.
  void RecalcCache(bool final);
  void EnsureDeclGUID();

  // Every member below forwards to the topic class that owns its logic, named in the heading of
  // its block; the topic's header says how it works.

  // --- Changes of whole records (TRecordChanges, record_changes.h), each inside a session ------
  // Ancestors added or removed first, then the properties.
  void WriteTypeChange(std::int32_t idt, const TType& record);
  void DeleteType(std::int32_t idt);
  // The inheritance itself, without the designer's rules (AddAncestor and RemoveAncestor check
  // first): attributes, sockets, resources and type properties taken over or given back.
  void AttachAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  void DetachAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  // IDA = the highest slot count of the family plus 1.
  std::int32_t WriteNewAttr(std::int32_t idt, const TAttr& record);
  void WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttr& record);
  // The same from the editable attribute's and socket's property records.
  std::int32_t WriteNewAttr(std::int32_t idt, const TAttrProps& record);
  void WriteAttrChange(std::int32_t idt, std::int32_t ida, const TAttrProps& record);
  void DeleteAttr(std::int32_t idt, std::int32_t ida);
  // IDS = the highest socket count of the family plus 1.
  std::int32_t WriteNewSocket(std::int32_t idt, std::int32_t ida, const TSocket& record);
  void WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocket& record);
  std::int32_t WriteNewSocket(std::int32_t idt, std::int32_t ida, const TSocketProps& record);
  void WriteSocketChange(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocketProps& record);
  void DeleteSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  // A form of the type: IDF = the highest resource count of the family plus 1, inherited by the
  // descendants. Returns the IDF.
  std::int32_t CreateResource(std::int32_t idt, const TResource& record);
  // An inherited form is redefined in the type first.
  void ChangeResource(std::int32_t idt, std::int32_t idf, const TResource& record);
  void DeleteResource(std::int32_t idt, std::int32_t idf);
  // An empty GUID gets a new one. Returns the role id.
  std::int32_t CreateRole(const TRoleEntity& record);
  void ChangeRole(std::int32_t roleID, const TRoleEntity& record);
  void DeleteRole(std::int32_t roleID);

 private:
  void StampAlteration();
  // The outermost end: commit or rollback, then the session closed.
  void EndOutermost(bool commit);
  void CheckPlacementMaps();
  void OpenSession();
  void CloseSession();
  // The topics take the constructor as a whole; a const member forwards to a const member of
  // its topic, which changes nothing.
  TMetaConstructor& Self() const { return const_cast<TMetaConstructor&>(*this); }

  std::unique_ptr<TMetaStructAlteration> FAlteration;
  std::unique_ptr<TSignal> FReloadSignal;
  std::unique_ptr<TSignal> FChangeSignal;
  std::unique_ptr<TSignal> FMetaSetSignal;
  // The thread whose session is open (none when closed); written under the metadata lock.
  std::atomic<std::thread::id> FSessionOwner{};
  // A loaded declaration kept for a holder that does not own its object.
  std::unique_ptr<TDeclaration> FLoaded;

 public:
  // --- Relations, value sources, sortings and groupings (TRelationOps, relation_ops.h) ---------
  // Link descriptor accessors; nil gives false and 0.
  static bool IsReferenceAttr(const TAttr* attr);
  static bool IsRelationAttr(const TAttr* attr);
  static bool IsSortingAttr(const TAttr* attr);
  static bool IsSortingBase(const TAttr* attr);
  static std::uint8_t RelationMultiplicity(const TAttr* attr);
  static std::uint8_t RelationKind(const TAttr* attr);
  static std::uint8_t RelationDirection(const TAttr* attr);
  static std::uint8_t RelationRole(const TAttr* attr);
  // The socket of a reference attribute that carries its relation; nil when none.
  TSocket* RelationSocket(TType* type, std::int32_t ida) const;
  // The IDA of the relation's other end; 0 when there is no relation socket.
  std::int32_t OppositeIDA(TType* type, std::int32_t ida) const;
  std::int32_t OppositeIDAByIDT(std::int32_t idt, std::int32_t ida) const;
  std::int32_t OppositeIDAOfAddr(const TAttrAddr& address) const;
  // The other end in the attribute's declared type (that type into oppositeType when given).
  TAttr* OppositeAttr(TType* type, std::int32_t ida, TType** oppositeType = nullptr) const;
  TAttr* OppositeAttrOfAddr(const TAttrAddr& address) const;
  // To the opposite end and back: for a sorting its base list. Nil when the way is broken.
  TAttr* BaseOfSorting(TType* type, std::int32_t ida) const;
  static bool IsValueTypeCompatible(const TType* target, const TType* source);
  // The ends of a socket's source and target chains (the socket itself when it has none).
  TSocketPlace SourceEnd(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  TSocketPlace TargetEnd(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  // The meta route read along the socket's transport-get chain; nil for no socket.
  std::unique_ptr<TMetaRoute> BuildSocketRoute(std::int32_t idt, std::int32_t ida,
                                               std::int32_t ids) const;
  TRouteStepData RouteStep(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                           std::int32_t steps) const;
  TType* RouteTargetType(TType* type, const TMetaRoute* route, TAttr** endAttr = nullptr) const;
  bool RouteBreaksAtNonRef(TType* type, const TMetaRoute* route) const;
  void AutoCorrectActivity(TEditableConnection& connection, bool& changed);
  // The IDAs of the type's sortings of a base list.
  std::vector<std::int32_t> ListSortings(TType* type, std::int32_t ida) const;
  void SyncSortingValueTypes(TType* type, std::int32_t ida);

  // --- Structure upgrades (TStructUpgrades, struct_upgrades.h) ---------------------------------
  // The stored structure version up to CurrentStructureVersion.
  static constexpr std::int32_t CurrentStructureVersion = 16;
  void UpgradeStructure();
  void CompactConglomerates();
  void FixEventDiscreteAncestor();
  void ConvertOldGroupings();
  void RestampOldConglomerates();
  void FixConnectionActivity();
  void ClearRelationEndNames();
  void FixCurrentUserStorage();
  void ClearOldPhysicsBits();
  void FixSelfValueTypes();
  void SyncAllSortingValueTypes();
  void FixSelfChainParams();
  void HideTrash();
  void RecomputeRestoreTriggers();
  void ActivateDynamicSources();
  void FixAdditiveAnalyticSources();
  void CorrectAllFuncs();
  void SetInternalNames();
  void ConvertSlotNumbers();
  void SetStandardGUIDs();

  // --- Diagnostics (TMetaDiagnostics, meta_diagnostics.h) --------------------------------------
  // The correction report (its lines into `lines` when given), the one-line
  // description of a socket, the socket optimisation.
  void CorrectionReport(bool writeToLog, bool& found, std::vector<std::string>* lines = nullptr);
  void ConnectionsText(std::int32_t idt, std::int32_t ida, std::string& text, bool withSource,
                       std::int32_t ids);
  void OptimizeSockets();
  void ListSourceParamSockets(TType* type, std::int32_t ida, std::unique_ptr<TAddrList>& list,
                              std::int32_t paramNo, std::int32_t element);
  // The addresses of the open-context attributes that the attribute's values come from (nil
  // visited: a list of its own).
  void CollectOpenContextAddrs(TType* type, std::int32_t ida, std::vector<const TAttr*>* visited,
                               bool drop, std::unique_ptr<TAddrList>& list,
                               std::int32_t element);
  // --- Standard types and system classes (TStandardTypes, standard_types.h) --------------------
  // The bootstrap of an empty declaration, in its own session.
  void CreateStandardTypes();
  // Finds (by GUID) or creates the system classes and attributes; opens a session only when
  // something has to be created. FindSystemClasses (standard_types.h) gives them afterwards.
  void CreateSystemClasses();
  TType* CreateTypeWithGUID(std::string_view name, std::string_view guid, std::int32_t ancestorIDT,
                            std::uint8_t kind);
  void SetTypeGUID(std::int32_t idt, std::string_view guid);
  void SetAttrGUID(std::int32_t idt, std::int32_t ida, std::string_view guid);
  void SetTypeGUIDByName(std::string_view typeName, std::string_view guid);
  void SetAttrGUIDByName(std::string_view typeName, std::string_view attrName,
                         std::string_view guid);
  void SetAttrGUIDOnType(std::int32_t idt, std::string_view attrName, std::string_view guid);
  // --- Class changes (TClassChanges, class_changes.h) ------------------------------------------
  // A new editable type with one ancestor (0: none), saved (through WriteNewType). CreateType
  // writes the same type from a record with the kind as given and returns it.
  std::unique_ptr<TVType> CreateTypeEntity(std::string_view name, std::uint8_t kind,
                                           std::int32_t ancestorIDT);
  TType* CreateType(std::string_view name, std::uint8_t kind, std::int32_t ancestorIDT);
  // A new type from the record: ancestors added with their checks, the standard attributes of the
  // class root, the superobject link or the superclass list. Returns the IDT.
  std::int32_t WriteNewType(const TType& record);
  bool IsFreeUserType(const TType* type) const;
  bool CanAddAncestor(std::int32_t idt, std::int32_t ancestorIDT, std::string& message);
  // Raises the check's message; colliding slots of the child are renumbered first.
  void AddAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  bool CanRemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT, std::string& message);
  void RemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  void SetClassNameAttr(TType* type, std::int32_t ida);
  bool CanCreateMountPoint(std::int32_t idt);
  TAttr* MountPointAttr(std::int32_t idt);
  TAttr* CreateMountPoint(std::int32_t idt);
  // Returns the new class's IDT.
  std::int32_t CreateSettingsClass(std::string_view name);
  std::int32_t CreateSettingsClassWithGUID(std::string_view name, std::string_view guid);
  void FixSelfValueType(TType* type);
  static bool AllowsFieldValueType(const TType* type);
  static bool IsSuperOrUserClass(const TType* type);
  static bool IsUserClassOnly(const TType* type);
  static bool IsSuperOrPlainUserClass(const TType* type);
  static bool IsSuperclassType(const TType* type);
  // --- Attribute changes (TAttrChanges, attr_changes.h) ----------------------------------------
  // Attributes, made as editable attributes and saved. keyTypeIDT and valueTypeIDT 0: none;
  // calcFunc: the registry key of the calculating functional's class (empty: none). CreateAttr
  // returns the new attribute, CreateAttrOnly frees the entity.
  std::unique_ptr<TVAttr> CreateAttrEntity(
      std::int32_t idt, std::string_view name, std::uint8_t store, std::int16_t exactness,
      const std::vector<std::string>& elementNames, std::int32_t elementCount,
      std::uint8_t keyComplex, std::int32_t keyTypeIDT, std::string_view calcFunc,
      std::uint8_t physics, std::int32_t valueTypeIDT);
  void CreateAttrOnly(std::int32_t idt, std::string_view name, std::uint8_t store,
                      std::int16_t exactness, const std::vector<std::string>& elementNames,
                      std::int32_t elementCount, std::uint8_t keyComplex, std::int32_t keyTypeIDT,
                      std::string_view calcFunc, std::uint8_t physics, std::int32_t valueTypeIDT);
  TAttr* CreateAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                    std::int16_t exactness, const std::vector<std::string>& elementNames,
                    std::int32_t elementCount, std::uint8_t keyComplex, std::int32_t keyTypeIDT,
                    std::string_view calcFunc, std::uint8_t physics, std::int32_t valueTypeIDT);
  TAttr* CreateSimpleAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                          std::int16_t exactness, std::int32_t valueTypeIDT);
  // Kind 1 initialising, 2 calculating, 3 limiting; an empty key clears the binding.
  void SetAttrFunc(std::int32_t idt, std::int32_t ida, std::uint8_t kind, std::string_view funcClass);
  void SetAttrStorage(std::int32_t idt, std::int32_t ida, std::uint8_t store);
  void SetAttrName(std::int32_t idt, std::int32_t ida, std::string_view name);
  void HideAttr(std::int32_t idt, std::int32_t ida);
  bool CanMergeAttrs(std::int32_t idt, std::int32_t ida1, std::string& message, std::int32_t ida2);
  void MergeAttrs(std::int32_t idt, std::int32_t ida1, std::int32_t ida2);
  bool CanLiftAttr(std::int32_t idt, std::int32_t ida, std::string& message,
                   std::int32_t ancestorIDT);
  void LiftAttr(std::int32_t idt, std::int32_t ida, std::int32_t ancestorIDT);
  bool IsIDAFreeBelow(const TType* type, std::int32_t ida, std::int32_t excludedIDT) const;
  // --- Socket changes (TSocketChanges, socket_changes.h) ---------------------------------------
  // Reverse sockets. The setters log instead of raising when the socket is
  // already in the requested state or cannot take the reverse; each runs in its own session.
  bool CanSetSocketReverse(std::int32_t idt, std::int32_t ida, std::string& message,
                           std::int32_t ids);
  void SetSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  void ClearSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  // User variables: an attribute of a free user class whose value lives in the user's local
  // variables and is written back there through a reverse socket.
  bool IsUserVar(TType* type, std::int32_t ida);
  void MakeUserVar(TType* type, std::int32_t ida);
  void UnmakeUserVar(TType* type, std::int32_t ida);
  bool FindUserVarsLink(TType* type, TAttr*& link);
  TAttr* CreateUserVarsLink(TType* type);
  // The activation mark of a source socket, for the type and its descendants.
  void SetSourceActive(TType* type, std::int32_t ida, bool log, bool active, std::int32_t ids);
  // The automatic correction of one functional combination (socket_changes.h).
  bool NeedsFuncCorrection(TType* type, std::int32_t ida, std::int32_t ids);
  void CorrectFunc(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  void CorrectFuncIfNeeded(TType* type, std::int32_t ida, std::int32_t ids);
  std::vector<TSocketPlace> ListFuncCorrections();

  // --- Relations and connections made, socket sources, sortings (TSourceOps, source_ops.h) -----
  // A relation between class A (its own side) and class B, saved in the open session. An element
  // attribute IDA of 0 gives that side no element address. An embedding relation first gives the
  // embedded class its mount point. Returns the entity when keep is set, else nil.
  std::unique_ptr<TRelation> CreateRelation(bool keep, TType* classA, std::int32_t elementA,
                                            std::int32_t elementAttrA, std::int32_t elementB,
                                            std::int32_t elementAttrB, std::uint8_t multiplicity,
                                            std::uint8_t direction, std::uint8_t kind,
                                            std::string_view nameB, std::string_view nameA,
                                            TType* classB);
  // The same; returns the relation's end in class A.
  TAttr* CreateRelationEnd(TType* classA, std::int32_t elementA, std::int32_t elementAttrA,
                           std::int32_t elementB, std::int32_t elementAttrB,
                           std::uint8_t multiplicity, std::uint8_t direction, std::uint8_t kind,
                           std::string_view nameB, std::string_view nameA, TType* classB);
  // A connection feeding element `element` of attribute (idt, ida), saved in the open session.
  // Its main route reads attribute endIDA of the same object (element endElement, final-socket
  // option 0 outFlag, outgoing functional outFunc, 0 for none); the two routes given (nil: none)
  // become its target-parameter and source-parameter routes. Returns its target socket.
  TSocketPlace CreateConnection(std::uint8_t activity, std::int32_t idt, std::uint8_t funcKind,
                                std::unique_ptr<TMetaRoute> targetParamRoute,
                                std::unique_ptr<TMetaRoute> sourceParamRoute,
                                std::uint8_t outFlag, std::int32_t outFunc,
                                std::int32_t endElement, std::int32_t endIDA,
                                std::uint8_t arrayFlag, std::int32_t paramNo,
                                std::int32_t element, std::int32_t ida);
  // A connection of activity 2 into a source functional (kind 4), without further routes.
  TSocketPlace CreateSourceFuncConnection(std::int32_t paramNo, std::int32_t idt,
                                          std::uint8_t outFlag, std::uint8_t arrayFlag,
                                          std::int32_t endElement, std::int32_t endIDA,
                                          std::int32_t element, std::int32_t ida);
  // Closes the open parameter (an attribute of storage kind 4, its address given) for attribute
  // ida, element `element`, of class idt with the value of attribute chosenIDA, element
  // chosenElement, of the same object: a source-function connection feeding the parameter's
  // number. wholeArray: the sourced element is a whole array; single: the chosen attribute is
  // read as one value (otherwise element 0 of an array is read whole). A parameter that is no
  // open parameter raises "атрибут не является открытым параметром"; what the connection itself
  // refuses passes on. Returns the new target socket.
  TSocketPlace CloseOpenParameter(const TAttrAddr& parameter, std::int32_t idt, bool single,
                                  bool wholeArray, std::int32_t chosenElement,
                                  std::int32_t chosenIDA, std::int32_t element, std::int32_t ida);
  // The editable source of a source socket, loaded: edit::TSourceFunc, TGrouping, TDirect or
  // TConnection by the socket's kind and the parameter it feeds.
  std::unique_ptr<TCustomSource> SourceEntityFor(const TSocketAddr& address);
  void DeleteSource(const TSocketAddr& address);
  TSocketObjects SourceEndObjects(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  // A bound editable socket for the end of the socket's source chain.
  std::unique_ptr<TVSocket> SourceSocketEntity(const TTypeAddr& typeAddr, std::int32_t ida,
                                               std::int32_t ids);
  bool MatchesEmbedPath(TType* type, std::int32_t ida, const TEmbedPath* path,
                        std::int32_t ids) const;
  // The key of a keyed reference list and its element: a sorting's key-route end, a relation
  // end's class-name attribute of its value class; 0 and 0 for an attribute that is no keyed
  // reference list.
  std::int32_t SortingBaseID(TType* type, std::int32_t ida, std::int32_t& element);
  // The first sorting of the type over the base list with that filter and key attribute (by
  // IDA, none counting 0); nil when none.
  TAttr* FindSorting(TType* type, const TAttr* base, const TAttr* filterAttr,
                     const TAttr* keyAttr);
  // The sorting of the list for that filter and key attribute; nil when none, and nil without
  // both (no sorting is made here: a sorting is a designer's metadata change).
  TAttr* FindOrCreateSorting(TType* type, const TAttr* base, const TAttr* filterAttr,
                             const TAttr* keyAttr);
  // The same by routes from the list's value type, compared as atom paths are: step by step the
  // attribute and element, then the end attribute and element.
  TAttr* FindSortingByPaths(TType* type, const TAttr* base, const TMetaRoute* filterPath,
                            const TMetaRoute* keyPath);
  // The same with the data side's attribute paths (atom path values): a sorting matches when
  // each given path equals (IsEqual) the atom path of its route, one step per route unit (its
  // attribute and element) and one for the end.
  TAttr* FindSortingByPaths(TType* type, const TAttr* base, const TAtomValue* filterPath,
                            const TAtomValue* keyPath);

  // --- Functional lists (TFuncLists, func_lists.h) ---------------------------------------------
  // The functionals offered for new bindings, as positions in
  // the registry's incoming or outgoing list, in registry order.
  // The incoming declarations applicable at the point: the limit functionals when limiting is
  // set, otherwise the others; hidden and flagged classes left out.
  std::vector<std::int32_t> ListInFuncs(const TFuncPnt& point, bool limiting) const;
  // A position outside the list raises the list's index error; a reserved one gives false.
  bool IsInFuncApplicable(const TFuncPnt& point, std::int32_t index, bool allowExcluded,
                          bool excludeFlagged) const;
  // The outgoing declarations whose type the given type is or inherits from and whose shapes
  // take the physics; none for a nil type.
  std::vector<std::int32_t> ListOutFuncs(std::uint8_t physics, const TType* type) const;
  bool IsOutFuncApplicable(std::uint8_t physics, const TType* type, std::int32_t index) const;
  // The parameter number a socket of the direct functional takes for the relation kind; 3 for
  // any other functional.
  static std::int32_t DirectParamNumber(std::int32_t funcIndex, std::uint8_t relKind);
  // The kinds of source (kSourceKind* bits above) the designer may add to parameter
  // paramNo of the incoming functional at registry position funcIndex: route or constant for
  // any functional but the direct one, whose parameters each take their own kind.
  static std::uint8_t AllowedSourceKinds(std::int32_t funcIndex, std::int32_t paramNo);
};

// Recomputes the cached properties of a declaration that came from elsewhere, with a temporary
// constructor that does not take the declaration over.
void RecalcDeclarationCache(TDeclaration* declaration);

}  // namespace kr
