// The data engine: turns transaction actions into changed object data. A session of data hands
// every action to ExecuteAction, which records it by the session's recording rules and runs its
// Execute; the action calls back one of the object operations below, and every single write goes
// the one write path: the outgoing functional's reverse execution fills a modifier inside a
// modification (modifications.h), whose end checks, propagates and stores the change. Reading
// goes the other way through ReadOutValue.
//
// The engine's bytes of the 32-byte object header (the rest belongs to the object service and
// the value tree): every executed action stamps the object it changed, so that an object's history
// can be followed backwards through the stored transactions, each action carrying the number of
// the one that changed the same object before it.
//   12-15  u32   number of the last action that changed the object
//   16-23  f64   time of that change (TDateTime)
//   24-27  u32   user object of that change
//   31     u8    non-zero once the object is destroyed
//
// The engine keeps no per-call state: the current object, the action stack, the recording list,
// the propagation depth and the trace indent live in the calling thread's session. It is shared
// by every session of its transaction engine and takes no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/action_engine.h"
#include "data/session/data_session.h"
#include "data/session/debug_events.h"
#include "data/session/engine_params.h"
#include "data/session/user_logins.h"
#include "data/engine/modifications.h"
#include "data/actions/transact_actions.h"
#include "data/values/value_tree.h"
#include "metadata/keeper/meta_holder.h"

namespace kr {

// The module's log channel is DataEngineLog() (engine_params.h), "omDataEngine".

// The fixed objects: 1 the super object, 2 and 3 the metadata record objects.
inline constexpr TObjId kSuperObjectId = 1;
inline constexpr TObjId kMetaRecordId2 = 2;
inline constexpr TObjId kMetaRecordId3 = 3;
// The address of object 1, shared by every reference to the super object.
const TAtomDataAddr& SuperObjectAddr();
inline constexpr std::uint32_t kHeaderLastAction = 12;
inline constexpr std::uint32_t kHeaderLastTime = 16;
inline constexpr std::uint32_t kHeaderLastUser = 24;
inline constexpr std::uint32_t kHeaderDestroyed = 31;
inline constexpr std::uint32_t kHeaderDeleted = 28;
// The standard superclass type.
inline constexpr std::int32_t kSuperclassIDT = 30;

class TDObjTrash;
class TModifyLocker;

class TDataEngine : public TSessionDataEngine, public TActionEngine {
 public:
  explicit TDataEngine(std::unique_ptr<TDataEngineParams> params);
  ~TDataEngine() override;
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // --- settings ---
  TDataEngineParams& Params() { return *FParams; }
  void SetParams(std::unique_ptr<TDataEngineParams> params);
  // The wave and guard parts (not owned); nil: the engine's own change waves (change_waves.h).
  void SetWaves(TEngineWaves* waves) { FWaves = waves; }
  TEngineWaves& Waves() { return FWaves ? *FWaves : *FOwnWaves; }
  void SetDebugHook(TDEDebugRoutine routine, void* owner) { FDebugHook.Set(routine, owner); }
  bool HasDebugHook() const { return FDebugHook.IsSet(); }
  TDEDebugHook& DebugHook() { return FDebugHook; }
  bool StatsEnabled() const;
  // The engine's object trash (object_trash.h) and closed-period lock (period_lock.h), made with
  // the engine.
  TDObjTrash& Trash() { return *FTrash; }
  // The users by login (user_logins.h), told of every login a user object takes here.
  TUserLoginIndex& UserLogins() { return FUserLogins; }
  TModifyLocker& ModifyLocker() { return *FLocker; }
  bool TraceModifications() const { return FTraceModify; }
  // Raises "пусто".
  [[noreturn]] void EmptyOperation() override;

  // --- TSessionDataEngine ---
  void ExecuteAction(TOMDataAction& action, int mode) override;
  std::uint32_t StampTarget(TStructVal* curObject, const TAtomValue* address,
                            std::uint32_t actionNo, std::uint32_t user) override;
  // The metadata holder (TMetaObj; owned when flag is set) replaces the previous one; anything
  // else is refused (and freed when given with ownership).
  void InstallMetadata(TObject* meta, bool flag) override;
  // The installed holder's declaration, else the one given directly (not owned).
  TDeclaration* GetDeclaration() override;
  // The trash's count and release, under the trash's lock, in the calling thread's session.
  std::int32_t TrashObjCount() override;
  std::int32_t TrashRelease(std::int32_t n) override;
  // The reference to the installed holder; nil when none.
  TMetaObjectRef* MetadataRef() const { return FMetadata.get(); }
  void SetDeclaration(TDeclaration* decl) { FDeclaration = decl; }

  // Appends to the sub-actions of the action on top of the session's action stack; they run
  // right after its Execute. The 1-based position.
  int AddSubAction(std::unique_ptr<TOMDataAction> action);
  int QueueAction(std::unique_ptr<TOMDataAction> action) { return AddSubAction(std::move(action)); }

  // --- object operations of the actions (TActionEngine; on the session's current object) ---
  bool SetCurrentObject(const TAtomDataAddr& address) override;
  std::uint32_t CreateObjectOfType(std::int32_t idt, std::uint32_t ido) override;
  void SetValueByPath(const TAtomPath& path, const void* data, std::uint32_t size,
                      std::int32_t func, bool& changed) override;
  void SetObjAttrValue(const TAtomDataAddr& address, const TAtomPath& path, std::int32_t func,
                       std::uint32_t size, const void* data, bool& changed) override;
  void ListInsertByPath(const TAtomPath& path, const void* key, std::uint32_t keySize,
                        const void* data, std::uint32_t dataSize, std::int32_t func) override;
  void ListDeleteByPath(const TAtomPath& path, const void* key, std::uint32_t keySize,
                        const void* data, std::uint32_t dataSize, std::int32_t func) override;
  bool RecalcByPath(const TAtomPath& path) override;
  bool RecalcByAddr(const TAtomDataAddr& address, const TAtomPath& path) override;
  void RecalcOnPath(const TAtomDataAddr& address, const TAtomPath& path,
                    std::int32_t idt) override;
  void ClearOnPath(const TAtomDataAddr& address, const TAtomPath& path, std::int32_t idt) override;
  bool ClearByPath(const TAtomPath& path, std::int32_t mode) override;
  bool BlinkValue(const TAtomDataAddr& address, const TAtomPath& path) override;
  bool FillEmpty(const TAtomDataAddr& address, const TAtomPath& path) override;
  void DeleteObject(const TAtomDataAddr& address, bool optional) override;
  void RestoreObject(const TAtomDataAddr& address) override;
  void DestroyObject(const TAtomDataAddr& address) override;
  void ApplyObjectState(const TAtomDataAddr& address, bool deleted) override;
  void LateFillObject(const TAtomDataAddr& address) override;
  void InitObject(TStructVal* object) override;
  void DisappearObject(std::uint32_t ido, TOMDataAction& action) override;
  void SetValueStateCur(std::int32_t ida, std::int32_t element, std::uint8_t state) override;
  void ClearElement(std::int32_t ida, std::int32_t element, const TAtomValue* key,
                    const TAtomValue* data) override;
  void InitMetaData(PConstCell image, std::uint32_t size) override;
  void InitSuperObject() override;

  // --- for functionals, data sources and other parts ---
  // The single write path: an atom value or raw bytes (neither: an empty value).
  void SetAttrValue(TStructVal& object, TAttr& attr, bool* changed, int funcIndex,
                    const void* bytes, std::size_t size, const TAtomValue* atom,
                    std::uint32_t element);
  // The read entry: the element computed by the outgoing functional (0: the default) with the far
  // (p4) and near (p1) parameter atoms; a far parameter that is a whole value (a list) comes as
  // farVal.
  std::unique_ptr<TCustomVal> ReadOutValue(TStructVal& object, std::int32_t ida, TAtomValue* p4,
                                           TAtomValue* p1, int funcIndex, std::uint32_t element,
                                           TCustomVal* farVal = nullptr);
  // The stored value of an element (a copy of the session modifier's value while one holds it).
  std::unique_ptr<TCustomVal> ReadStoredValue(TStructVal& object, TAttr& attr, bool* notReady,
                                              std::uint32_t element);
  // The stored value as the socket sees it (value_iterators.cpp): nil for element 0 of an array
  // through a socket that names no element and for a hidden element through a transport socket;
  // under a session modifier the value the wave's phase shows the socket (not-ready when it
  // shows none yet). A nil socket: the plain stored value.
  std::unique_ptr<TCustomVal> ReadStoredValue(TStructVal& object, TAttr& attr, bool* notReady,
                                              TSocket* socket, std::uint32_t element);
  // The first value reached from the element through the socket's chain; nil when none.
  std::unique_ptr<TValRef> ReadThroughSocket(TStructVal& object, TAttr& attr, bool* notReady,
                                             std::uint32_t element, TSocket* socket);
  // ReadStoredValue on the record's object and attribute through the record's socket.
  std::unique_ptr<TCustomVal> ReadStoredValueAt(TOutCalcRecord& record, std::uint32_t element);
  // A copy of the first non-empty value the socket's sources give; nil when none.
  std::unique_ptr<TCustomVal> FirstSourceValue(TStructVal& object, TAttr& attr, TSocket& socket,
                                               std::uint32_t element);
  std::unique_ptr<TStructVal> OpenSuperObject();
  // The value factory: the value of a stored node (the point is taken) with the shape given;
  // nil for an absent nested object.
  std::unique_ptr<TCustomVal> MakeNodeValue(const TAtomDataAddr* address,
                                            std::unique_ptr<THDSPoint> point, TType* valueType,
                                            TValMethod method, std::uint8_t complex,
                                            std::uint8_t elementKind, TType* keyType,
                                            std::uint8_t keyComplex, std::uint8_t unique,
                                            std::int32_t ida, std::uint32_t element);
  bool RecalcAttr(TStructVal& object, TAttr& attr, std::uint32_t element);
  bool ClearAttr(TStructVal& object, TAttr& attr, int mode, std::uint32_t element);
  // Whether clearing is allowed by the attribute's computing sources.
  bool ClearAllowed(TStructVal* object, TAttr& attr, int mode, std::uint32_t element);
  TType* TypeByNumber(TCustomVal* value);
  std::int32_t ReadDataVersion();
  // Diagnostics for a debugger: the element's value text, and a computation whose result is
  // dropped; both log an error instead of passing it on.
  void DebugLogAttr(TObjId ido, std::int32_t ida, std::uint32_t element);
  void DebugCalcAttr(TObjId ido, std::int32_t ida, std::uint32_t element);

  // --- object creation (object_creation.cpp) ---
  std::unique_ptr<TStructVal> CreateObject(TType& type, TObjId requested);
  void InitObjectAttrs(TStructVal& object, int mode);
  void InitAttr(TStructVal& object, TAttr& attr, int mode);
  void InitAttrElem(TStructVal& object, TAttr& attr, int mode, TIncomingImpulse* impulse,
                    std::uint32_t element);
  void CreateAndLink(const TAtomDataAddr& address, const TAtomPath& path, std::int32_t idt);

  // --- modifications (modifications.cpp) ---
  std::unique_ptr<TModifyCustom> BeginModify(TStructVal& object, TAttr& attr, bool readOld,
                                             bool stateModify, std::uint32_t element);
  // Ends and frees the point; changed is only ever raised.
  void EndModify(std::unique_ptr<TModifyCustom>& point, bool apply, bool* changed,
                 TSkipSource* skip, bool withReverse);
  std::unique_ptr<TModifier> MakeModifier(TStructVal& object, TAttr& attr, TModifier*& previous,
                                          bool readOld, bool state, std::uint32_t element);
  void RecalcThrough(TStructVal& object, TAttr& attr, bool check, TIncomingImpulse* impulse,
                     std::uint8_t kind, TFunctional& functional, std::uint32_t element);
  void ReverseOut(TStructVal& object, TAttr& attr, bool* changed, TSkipSource* skip,
                  TReverseImpulse& impulse, int funcIndex, std::uint32_t element);
  void ReverseWithFunc(TStructVal& object, TAttr& attr, bool* changed, int funcIndex,
                       TCustomVal* value, std::uint32_t element);
  void SetValueState(TStructVal& object, std::int32_t ida, std::uint8_t state,
                     std::uint32_t element);
  void FinishInExec(TFullInExec& exec);
  void FinishOutReverse(TFullOutReverseExec& exec);
  void CheckLimitOnPoint(TModifyCustom& point);
  // "Нарушение ограничения значения: " + text; only logged in re-execution mode.
  void RaiseLimitViolation(TStructVal& object, TAttr& attr, std::string_view text);
  void RaiseLimitError(TStructVal& object, TAttr& attr, std::string_view text) {
    RaiseLimitViolation(object, attr, text);
  }
  std::unique_ptr<TCustomVal> ComputeIncoming(TStructVal& object, TAttr& attr,
                                              std::uint32_t element);

  // --- counters ---
  TDECounter ModifyCounter{"modify", false, 5000};
  TDECounter EmptyModifyCounter{"empty modify", false, 5000};
  TDECounter ActionsCounter{"actions", false, 100};
  TDECounter CreatedCounter{"obj created", false, 100};
  // Every amount the additive analytics apply.
  TDECounter AdditiveCounter{"additive", false, 0};

 private:
  void RunSubActions(TSessionContext& ctx);
  void ResetElement(TStructVal& object, TAttr& attr, std::uint32_t element);
  void RecordObjectStateChange(TModifyCustom& point);
  // A changed single value stored: when it is a user object's login, the index learns it.
  void NoteUserLogin(TModifyCustom& point);
  void PropagateHierarchy(TModifyCustom& point);
  // An internal relation changed: the object takes the hierarchy-entry attributes of the object
  // it now refers to (emptied without one).
  void SyncHierarchyEntries(TModifyCustom& point);
  // The type's event functionals of event 1 (before an attribute changes).
  void RunBeforeModifyEvents(TModifyCustom& point);
  void CreateNested(TStructVal& holder, TAttr& attr, std::uint32_t element);
  void ListChangeByPath(bool insert, const TAtomPath& path, const void* key,
                        std::uint32_t keySize, const void* data, std::uint32_t dataSize,
                        int funcIndex);
  // The objects reached along the path whose last attribute is the target.
  void CollectPathTargets(TStructVal& object, const TAtomPath& path, std::uint32_t depth,
                          std::int32_t idt, std::vector<std::unique_ptr<TAtomDataAddr>>& targets);
  void ForPathTargets(const TAtomDataAddr& address, const TAtomPath& path, std::int32_t idt,
                      bool recalc);
  // Frees what a released object keeps outside its record: the pages of its outer lists, and
  // those of its nested objects.
  void ReleaseObjectParts(TStructVal& object);
  void DestroyOuterList(TStructVal& object, TAttr& attr, std::uint32_t element);

  std::unique_ptr<TDObjTrash> FTrash;
  std::unique_ptr<TModifyLocker> FLocker;
  std::unique_ptr<TDataEngineParams> FParams;
  std::unique_ptr<TMetaObjectRef> FMetadata;  // the installed metadata holder
  TDeclaration* FDeclaration = nullptr;
  TEngineWaves* FWaves = nullptr;
  std::unique_ptr<TEngineWaves> FOwnWaves;
  TDEDebugHook FDebugHook;
  bool FTraceModify = false;
  TUserLoginIndex FUserLogins;
};

// The session's engine as a data engine; raises "Движок данных сессии не задан" when the
// calling thread's session has none of this class.
TDataEngine& CurrentDataEngine();
// The thread's session; raises "Нет текущей сессии данных" without one.
TSessionContext& RequireSession();

}  // namespace kr
