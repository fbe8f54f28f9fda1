// Links between data sources, and the arrays that hold data sources by number.
//
// A link (TDSLink) belongs to its slave data source: it sits in the slave's master-link list,
// which frees it, and its settings are a sub-record of the slave's shared record, so both halves
// see the same links. Its master knows it through the master's slave-link list, which only lets
// it go (the link then has no master). Links never close a cycle: a data source is never its own
// master, however far up, so walks down the slaves end.
//
// Shared record of a link (child k of field 5 of the slave's record):
//
//   1  value cell  MasterRefAddr: the attribute of the master's class the slave follows over
//                  (none: the classes are related and the slave follows the master's object)
//   2  value cell  SlaveRefAddr: the attribute of the slave's class at the other end
//   4  BOOL        Blocked: the link does not make the slave re-read when the master moves
//   5  BOOL        Owner: an owning link (kept and shown only)
//   6  INT         master id: the master's id in the group, 0 = none
//   7  INT         DynamicLevel: how many links the dependency was derived through
//
// A link's stored form (the slave's child 2) is its keyed published properties:
// "StaticMasterIndex" (INT), "MasterRefAddr" and "SlaveRefAddr" (value cells), "Blocked" and
// "Owner" (BOOL).
//
// TDSArray holds data sources by a 1-based index with empty slots; TDSDirectory is the array in
// which a form keeps its data sources by DirectoryIndex. Neither takes an index beyond
// kMaxDSSlots ("Индекс источника данных вне допустимого диапазона: %d").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datasources/base/data_source.h"
#include "foundation/cells/route.h"
#include "metadata/addr/om_addr.h"
#include "platform/published.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/transport/distributed_maker.h"

namespace kr {

class TComponentSaver;

namespace lnkf {
constexpr int MasterRefAddr = 1, SlaveRefAddr = 2, Blocked = 4, Owner = 5, MasterId = 6,
              DynamicLevel = 7;
}  // namespace lnkf

class TDSLink : public plat::TPersistent, public plat::TFieldOwner {
 public:
  KR_FIELDS(TDSLink, plat::TFieldOwner,
            plat::IntegerField<&TDSLink::GetStaticMasterIndex, &TDSLink::SetStaticMasterIndex>(
                "StaticMasterIndex"),
            plat::BooleanField<&TDSLink::GetBlocked, &TDSLink::SetBlocked>("Blocked"),
            plat::BooleanField<&TDSLink::GetOwner, &TDSLink::SetOwner>("Owner"))

  TDSLink();
  // Leaves its master and its slave, frees its record and the cached master object.
  ~TDSLink() override;
  TDSLink(const TDSLink&) = delete;
  TDSLink& operator=(const TDSLink&) = delete;

  TCustomDataSource* Master() const { return FMaster; }
  TCustomDataSource* Slave() const { return FSlave; }
  TDistributedMaker* Record() const { return FRecord.get(); }

  // Attaches the link to a slave: appended to its master-link list, its record the first free
  // child of field 5 of the slave's record. Nil detaches it (while it is being freed).
  void SetOwnerDS(TCustomDataSource* slave);
  // Attaches the link to a slave as SetOwnerDS does, for the link the slave's other half has
  // just made there: both halves take the same child, and nothing is sent back, since a copy of
  // the empty first field would reach the peer after its own fields and clear them. A master
  // the peer already named is resolved.
  void AttachForPeer(TCustomDataSource* slave);
  // Leaves the old master's slave-link list, joins the new one's, then the slave's
  // CurrentChanged. A master that is the slave or one of the slave's slaves, however far down,
  // raises "Связь источников данных замкнула бы цикл: ..." ("Источник данных %d не может быть
  // мастером самому себе") and changes nothing.
  void SetMaster(TCustomDataSource* master);

  const TOMAttrAddr* GetMasterRefAddr() const;
  void SetMasterRefAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* GetSlaveRefAddr() const;
  void SetSlaveRefAddr(std::unique_ptr<TOMAttrAddr> address);
  bool GetBlocked() const;
  void SetBlocked(bool value);
  bool GetOwner() const;
  void SetOwner(bool value);
  std::int32_t GetDynamicLevel() const;
  void SetDynamicLevel(std::int32_t value);
  std::int32_t GetMasterId() const;
  // When different from field 6: writes it and resolves the master. An id whose data source
  // would close a cycle raises as SetMaster does, before anything is written.
  void SetMasterId(std::int32_t id);
  // The master becomes the data source of the slave's group with the id in field 6. One that
  // would close a cycle (the peer's write) is refused as SetMaster does: field 6 is dropped on
  // this side and the link is left without a master.
  void ResolveMaster();

  std::int32_t GetStaticMasterIndex() const { return FStaticMasterIndex; }
  // When different: stores it and resolves the static master. "Индекс источника данных вне
  // допустимого диапазона: %d" outside 0..kMaxDSSlots.
  void SetStaticMasterIndex(std::int32_t index);
  void ResolveStatic();
  void RefreshStatic();
  bool HasStaticMaster() const { return FStaticMasterIndex != 0; }

  // The cached copy of the master's current object, refreshed when not valid.
  TOMDObjAddr* GetMasterObject();
  void SetMasterObject(std::unique_ptr<TOMDObjAddr> address);
  void RefreshMasterObject();
  void InvalidateMasterObject() { FCacheValid = false; }
  void NotifyMasterMoved();

  bool ClassesRelated() const;
  bool IsMasterRefIncoming() const;
  // "динамическая", "владеющая", "активная" as they apply, joined by ", ".
  std::string StateText() const;

  // The peer changed a field of the link's record.
  void FieldChanged(TConstRoute path);

  // The keyed published properties, addresses included.
  void SaveProps(TComponentSaver& saver) const;
  void LoadProps(TComponentSaver& saver);

 private:
  const TOMAttrAddr* RefAddr(int n) const;
  bool ClosesCycle(TCustomDataSource* master) const;
  [[noreturn]] void RaiseCycle(const TCustomDataSource& master) const;
  void CheckField(int n) const;
  // SetOwnerDS's attaching; quiet: the node is the peer's, nothing is sent.
  void Attach(TCustomDataSource* slave, bool quiet);

  TCustomDataSource* FMaster = nullptr;
  TCustomDataSource* FSlave = nullptr;
  std::unique_ptr<TDistributedMaker> FRecord;
  std::int32_t FStaticMasterIndex = 0;
  std::unique_ptr<TOMDObjAddr> FMasterObject;
  bool FCacheValid = false;
};

// A list of links in order.
class TDSLinkList {
 public:
  virtual ~TDSLinkList();
  int Count() const { return static_cast<int>(FItems.size()); }
  TDSLink* GetLink(int index) const;
  // The position of the first link whose master or slave is the data source; -1 when none.
  int IndexOfDS(const TCustomDataSource* source) const;
  int IndexOf(const TDSLink* link) const;
  void Add(TDSLink* link) { FItems.push_back(link); }
  // Takes the link out of the list and does what the list does with a removed link.
  void Remove(TDSLink* link);
  void Delete(int index);
  // Takes the link out without the removal's consequence.
  void Extract(TDSLink* link);
  // Removes every link, last first.
  void Clear();

 protected:
  // What a removal does to the link.
  virtual void Removed(TDSLink* link) = 0;

 private:
  std::vector<TDSLink*> FItems;
};

// A slave's links to its masters: a link removed from it is freed.
class TDSMasterLinkList : public TDSLinkList {
 public:
  ~TDSMasterLinkList() override;

 protected:
  void Removed(TDSLink* link) override;
};

// A master's links to its slaves: a link removed from it loses its master.
class TDSSlaveLinkList : public TDSLinkList {
 public:
  ~TDSSlaveLinkList() override;
  // NotifyMasterMoved on every link, last first.
  void NotifySlaves();
  // Takes the link out without touching it (the link is changing its master itself).
  void Forget(TDSLink* link);

 protected:
  void Removed(TDSLink* link) override;
};

class TDSArray : public TObject {
 public:
  TDSArray() = default;
  ~TDSArray() override;
  TDSArray(const TDSArray&) = delete;
  TDSArray& operator=(const TDSArray&) = delete;

  int GetCount() const { return static_cast<int>(FItems.size()); }
  // Nil for index 0 or beyond the count.
  TCustomDataSource* GetItem(int index) const;
  // Grows the slots to at least the index, stores, then OnChange. An index below 1 or above
  // kMaxDSSlots raises "Индекс источника данных вне допустимого диапазона: %d".
  void PutItem(int index, TCustomDataSource* source);
  // The first empty slot, or count + 1.
  int NextFreeIndex() const;
  int NextIndex() const { return GetCount() + 1; }
  bool GetOwnsItems() const { return FOwnsItems; }
  void SetOwnsItems(bool value) { FOwnsItems = value; }
  // Frees the data sources it owns and empties the slots.
  void Clear();

  std::function<void(TDSArray* array)> OnChange;

 protected:
  std::vector<TCustomDataSource*> FItems;
  bool FOwnsItems = false;
};

class TDSDirectory : public TScenarioDSDirectory {
 public:
  TDSDirectory() = default;
  // Every registered data source forgets the directory; none is freed.
  ~TDSDirectory() override;

  TDSArray& Items() { return FArray; }
  const TDSArray& Items() const { return FArray; }
  int GetCount() const { return FArray.GetCount(); }
  TCustomDataSource* GetItem(int index) const { return FArray.GetItem(index); }
  int NextIndex() const { return FArray.NextIndex(); }

  // The first data source in index order of the class (inherits: or of a class the given one
  // is or descends from); nil when none.
  TCustomDataSource* FindByClass(const TOMTypeAddr* classAddr, bool inherits) const;
  // "DS.DirectoryIndex не присвоен" without an index; "DS с заданным индексом уже
  // зарегистрирован" for an occupied slot.
  void Register(TCustomDataSource* source);
  // "DS с заданным индексом не зарегистрирован" for an empty slot.
  void Unregister(TCustomDataSource* source);

  // --- TScenarioDSDirectory ---
  void RegisterDataSource(TScenarioDataSource* source, bool freshIndex) override;
  // Over the registered data sources, in index order.
  int DataSourceCount() const override;
  TScenarioDataSource* DataSourceAt(int index) const override;
  TScenarioDataSource* FindByIndex(int index) const override { return GetItem(index); }
  TScenarioDataSource* FindByReference(const std::string& name, PConstCell classAddress,
                                       bool list) const override;

 private:
  TDSArray FArray;
};

}  // namespace kr
