// The metadata constructor: the one door through which the declared object model is changed.
//
// Every change runs inside an alteration session, a nested begin/end pair. The outermost begin
// takes the metadata lock (re-entrant for its owner) and keeps it until the outermost end, so the
// background save never builds an image of a half-changed declaration and sessions of different
// threads follow one another. The outermost end either commits (cached properties recomputed,
// listeners told, a background save requested) or rolls back by reloading the last saved
// declaration from the keeper.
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
#include <memory>
#include <string>
#include <thread>

#include "foundation/signals.h"
#include "foundation/sys_log.h"
#include "metadata/constructor_params.h"
#include "metadata/meta_holder.h"
#include "metadata/struct_alteration.h"

namespace kr {

// The constructor's log channel, "omMetaConstructor".
const TSysLog& MetaConstructorLog();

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

  TMetaStructAlteration& Alteration() { return *FAlteration; }
  void SetKeeper(TCustomMetaDeclKeeper* keeper);
  TCustomMetaDeclKeeper* Keeper() const { return FAlteration->Keeper(); }
  // Hands the reference to the alteration (the previous one is freed), then NotifyMetaSet.
  void SetMetaRef(std::unique_ptr<TMetaObjectRef> ref);
  TMetaObjectRef* MetaRef() const { return FAlteration->MetaRef(); }
  // A new reference to a new holder of the declaration (owned or not), then NotifyMetaSet.
  void SetMetaObject(TDeclaration* declaration, bool owns);
  TDeclaration* GetDeclaration() const { return FAlteration->Declaration(); }
  TFuncPnt& FuncPnt() { return FAlteration->FuncPnt(); }

  // --- Sessions --------------------------------------------------------------------------------
  void BeginAlteration();
  void EndAlteration(bool commit);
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
  // The cached properties of the declaration (cached_props.cpp); with final set the cache-valid
  // flag is set at the end.
  void RecalcCache(bool final);
  void EnsureDeclGUID();

  // --- Changes (each inside a session) ---------------------------------------------------------
  // A new type from the record; its ancestors are added one by one (attributes, sockets,
  // resources and type properties inherited). Returns the IDT.
  std::int32_t CreateType(const TType& record);
  // Ancestors added or removed first, then the properties.
  void ChangeType(std::int32_t idt, const TType& record);
  void DeleteType(std::int32_t idt);
  void AddAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  void RemoveAncestor(std::int32_t idt, std::int32_t ancestorIDT);
  // IDA = the highest slot count of the family plus 1.
  std::int32_t CreateAttr(std::int32_t idt, const TAttr& record);
  void ChangeAttr(std::int32_t idt, std::int32_t ida, const TAttr& record);
  void DeleteAttr(std::int32_t idt, std::int32_t ida);
  // IDS = the highest socket count of the family plus 1.
  std::int32_t CreateSocket(std::int32_t idt, std::int32_t ida, const TSocket& record);
  void ChangeSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids, const TSocket& record);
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
  void CheckPlacementMaps();
  void OpenSession();
  void CloseSession();
  TType* TypeOf(std::int32_t idt) const { return FAlteration->TypeOf(idt); }

  std::unique_ptr<TMetaStructAlteration> FAlteration;
  std::unique_ptr<TSignal> FReloadSignal;
  std::unique_ptr<TSignal> FChangeSignal;
  std::unique_ptr<TSignal> FMetaSetSignal;
  // The thread whose session is open (none when closed); written under the metadata lock.
  std::atomic<std::thread::id> FSessionOwner{};
  // A loaded declaration kept for a holder that does not own its object.
  std::unique_ptr<TDeclaration> FLoaded;
};

// Recomputes the cached properties of a declaration that came from elsewhere, with a temporary
// constructor that does not take the declaration over.
void RecalcDeclarationCache(TDeclaration* declaration);

}  // namespace kr
