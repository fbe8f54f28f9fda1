/*
 * Keeps the master-slave links between data sources and the numbered arrays that hold those
 * sources. Attaching a link gives it a node in the slave's record. A master id written there, by
 * either half, is looked up in the slave's group and becomes the master pointer, and the two ends'
 * lists follow that pointer. When a master moves, its slave list refreshes each link's cached
 * object and then tells the slave. A change of master is first checked against the chain of
 * masters above it, which keeps the graph free of cycles.
 */
#include "datasources/base/ds_links.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "data/session/data_session.h"
#include "datasources/base/ds_facade.h"
#include "datasources/base/ds_group.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

[[noreturn]] void RaiseDSIndex(std::int64_t index) {
  RaiseErrorFmt("Индекс источника данных вне допустимого диапазона: %d",
                {static_cast<std::int32_t>(index)});
}

// An attribute address read from a stored value cell; nil for none.
std::unique_ptr<TOMAttrAddr> DSLinkAddrFromCell(PConstCell cell, const char* name) {
  // An absent property gives a null address, while a present value of another class raises.
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CellToValue(cell);
  if (!dynamic_cast<TOMAttrAddr*>(value.get())) {
    RaiseErrorFmt("Неверный тип значения \"%s\"", {std::string(name)});
  }
  // The value is released only after the class check above, so the raising path still frees it.
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(value.release()));
}

// Whether the target is the data source or one of its masters, however far up: walked with a
// stack of its own and each data source once.
bool DSMastersReach(TCustomDataSource* source, const TCustomDataSource* target) {
  // A data source enters the stack when first seen, so shared masters cost one visit: if A follows
  // B and C, and both follow D, D is pushed once. The start counts as seen too.
  std::vector<TCustomDataSource*> pending{source};
  std::unordered_set<const TCustomDataSource*> seen{source};
  while (!pending.empty()) {
    TCustomDataSource* next = pending.back();
    pending.pop_back();
    // The start is compared as well, so a data source offered as its own master is caught on the
    // first pass.
    if (next == target) return true;
    const TDSMasterLinkList& links = next->MasterLinks();
    for (int i = 0; i < links.Count(); ++i) {
      TCustomDataSource* master = links.GetLink(i)->Master();
      if (master && seen.insert(master).second) pending.push_back(master);
    }
  }
  return false;
}

}  // namespace

// --- TDSLink ---------------------------------------------------------------------------------

TDSLink::TDSLink() : FRecord(std::make_unique<TDistributedMaker>()) {
  FRecord->OnField = [this](TConstRoute path) { FieldChanged(path); };
}

// The order matters. The master goes first, while the slave is still known and can be told of the
// change; then the record node is cleared. The handler is unset before the record is freed, so the
// record's teardown cannot call back into a dying link.
TDSLink::~TDSLink() {
  SetMaster(nullptr);
  SetOwnerDS(nullptr);
  FRecord->OnField = nullptr;
  FRecord.reset();
  FMasterObject.reset();
}

// Detaching clears the record but does not touch the slave's master-link list. That list has
// already taken the link out when it frees it.
void TDSLink::SetOwnerDS(TCustomDataSource* slave) {
  if (slave == FSlave) return;
  if (FSlave) {
    FRecord->Clear();
    FSlave = nullptr;
  }
  if (slave) Attach(slave, false);
}

void TDSLink::AttachForPeer(TCustomDataSource* slave) {
  if (slave == FSlave) return;
  if (FSlave) SetOwnerDS(nullptr);
  if (slave) Attach(slave, true);
}

// Shared by both ways of attaching. The link joins the slave's list before its record node exists,
// and the node is the first free child under the slave's links field.
void TDSLink::Attach(TCustomDataSource* slave, bool quiet) {
  FSlave = slave;
  slave->MasterLinks().Add(this);
  TDistributedMaker& record = slave->Record();
  {
    // The scope puts the slave's record on the links field, so the free child is searched for
    // there and not at the top level. The braces end the scope before the link writes its own
    // fields.
    TMakerChildScope links(record, dsf::Links);
    FRecord->AssignNode(&record, record.FirstFreeField(), 0);
  }
  // A data-less cell, so that the node exists in the slave's record.
  if (!quiet) {
    FRecord->SetCellAt(lnkf::MasterRefAddr, MakeCell(kCellNone, nullptr, 0));
    return;
  }
  // The peer may have filled this field already, so the empty cell is written only when there is
  // none. The base class's setter is named explicitly to keep the write on this side.
  if (!FRecord->CellAt(lnkf::MasterRefAddr)) {
    FRecord->TObjAddrMaker::SetCellAt(lnkf::MasterRefAddr, MakeCell(kCellNone, nullptr, 0));
  }
  if (GetMasterId() != 0) ResolveMaster();
}

// Looks for the slave among the masters of the proposed master. If 3 follows 2 and 2 follows 1,
// making 3 the master of 1 walks 3, 2, 1 and finds the slave. A link without a slave, or a null
// master, closes nothing.
bool TDSLink::ClosesCycle(TCustomDataSource* master) const {
  return master && FSlave && DSMastersReach(master, FSlave);
}

void TDSLink::RaiseCycle(const TCustomDataSource& master) const {
  if (&master == FSlave) {
    RaiseErrorFmt("Источник данных %d не может быть мастером самому себе", {master.Id()});
  }
  RaiseErrorFmt("Связь источников данных замкнула бы цикл: источник %d уже подчинен источнику %d",
                {master.Id(), FSlave ? FSlave->Id() : 0});
}

void TDSLink::SetMaster(TCustomDataSource* master) {
  if (master == FMaster) return;
  // Checked before any state changes, so a refused master leaves the old one and both lists as
  // they were.
  if (ClosesCycle(master)) RaiseCycle(*master);
  // Forget, not Remove: removal from a slave list calls SetMaster(nullptr) on the link and would
  // re-enter this method.
  if (FMaster) FMaster->SlaveLinks().Forget(this);
  FMaster = master;
  // The cached object belonged to the previous master, so the next GetMasterObject must fetch it
  // again.
  FCacheValid = false;
  if (master) master->SlaveLinks().Add(this);
  if (FSlave) FSlave->CurrentChanged(this);
}

// Validates a field by number, since the other half can write it too. A missing cell is accepted
// as "not set", and field numbers not listed pass unchecked.
void TDSLink::CheckField(int n) const {
  PConstCell cell = FRecord->CellAt(n);
  if (!cell) return;
  bool sound = true;
  switch (n) {
    case lnkf::MasterRefAddr:
    case lnkf::SlaveRefAddr:
      // A cell without data is how "no address" is stored, so it is sound and is not decoded.
      if (CellDataSize(cell) == 0) break;
      try {
        std::unique_ptr<TCustomValue> value = CellToValue(cell);
        // The value is decoded in full to learn its class; a cell that cannot be decoded counts as
        // unsound instead of letting the decoder's error out.
        sound = value->ClassType().InheritsFrom(&TOMAttrAddr::ClassInfo());
      } catch (const std::exception&) {
        sound = false;
      }
      break;
    case lnkf::Blocked:
    case lnkf::Owner:
      sound = CellKind(cell) == kCellBool;
      break;
    case lnkf::MasterId:
    case lnkf::DynamicLevel:
      sound = CellKind(cell) == kCellInt && CellDataSize(cell) == 4;
      break;
    default:
      break;
  }
  if (!sound) RaiseErrorFmt("Неверное поле %d записи связи источников данных", {n});
}

// A missing cell, a data-less cell and a value of another class all read as null, so callers need
// only one test for "no address".
const TOMAttrAddr* TDSLink::RefAddr(int n) const {
  PConstCell cell = FRecord->CellAt(n);
  if (!cell || CellDataSize(cell) == 0) return nullptr;
  return dynamic_cast<const TOMAttrAddr*>(FRecord->AddrField(n));
}

const TOMAttrAddr* TDSLink::GetMasterRefAddr() const { return RefAddr(lnkf::MasterRefAddr); }
void TDSLink::SetMasterRefAddr(std::unique_ptr<TOMAttrAddr> address) {
  if (address) {
    FRecord->SetAddrField(lnkf::MasterRefAddr, address.get());
  } else {
    // Clearing stores the same data-less cell that Attach writes, so the link's node keeps a field
    // in the slave's record.
    FRecord->SetCellAt(lnkf::MasterRefAddr, MakeCell(kCellNone, nullptr, 0));
  }
}
const TOMAttrAddr* TDSLink::GetSlaveRefAddr() const { return RefAddr(lnkf::SlaveRefAddr); }
void TDSLink::SetSlaveRefAddr(std::unique_ptr<TOMAttrAddr> address) {
  FRecord->SetAddrField(lnkf::SlaveRefAddr, address.get());
}

bool TDSLink::GetBlocked() const {
  CheckField(lnkf::Blocked);
  return FRecord->ReadBoolean(lnkf::Blocked);
}
// False is kept as the absence of the field, not as a stored false; the owner flag and the zero
// dynamic level work the same way.
void TDSLink::SetBlocked(bool value) {
  if (value) {
    FRecord->WriteBoolean(lnkf::Blocked, true);
  } else {
    FRecord->SetCellAt(lnkf::Blocked, nullptr);
  }
}
bool TDSLink::GetOwner() const {
  CheckField(lnkf::Owner);
  return FRecord->ReadBoolean(lnkf::Owner);
}
void TDSLink::SetOwner(bool value) {
  if (value) {
    FRecord->WriteBoolean(lnkf::Owner, true);
  } else {
    FRecord->SetCellAt(lnkf::Owner, nullptr);
  }
}
std::int32_t TDSLink::GetDynamicLevel() const {
  CheckField(lnkf::DynamicLevel);
  return FRecord->ReadInteger(lnkf::DynamicLevel);
}
void TDSLink::SetDynamicLevel(std::int32_t value) {
  if (value != 0) {
    FRecord->WriteInteger(lnkf::DynamicLevel, value);
  } else {
    FRecord->SetCellAt(lnkf::DynamicLevel, nullptr);
  }
}
std::int32_t TDSLink::GetMasterId() const {
  CheckField(lnkf::MasterId);
  return FRecord->ReadInteger(lnkf::MasterId);
}

// Looks the master up once to refuse a cycle before writing, then again in ResolveMaster to set
// it. An id with no data source in the group passes the check: it stays in the record while the
// link has no master.
void TDSLink::SetMasterId(std::int32_t id) {
  if (id == GetMasterId()) return;
  TDSGroup* group = FSlave ? FSlave->Group() : nullptr;
  if (TCustomDataSource* master = group && id > 0 ? group->GetSource(id) : nullptr;
      ClosesCycle(master)) {
    RaiseCycle(*master);
  }
  if (id != 0) {
    FRecord->WriteInteger(lnkf::MasterId, id);
  } else {
    FRecord->SetCellAt(lnkf::MasterId, nullptr);
  }
  ResolveMaster();
}

// Turns the stored id into the master pointer. Without a slave or group, or with an id that is not
// positive or not found, the master becomes null. It can be called again when the group's contents
// change, since SetMaster ignores an unchanged master.
void TDSLink::ResolveMaster() {
  TDSGroup* group = FSlave ? FSlave->Group() : nullptr;
  const std::int32_t id = GetMasterId();
  TCustomDataSource* master = group && id > 0 ? group->GetSource(id) : nullptr;
  if (ClosesCycle(master)) {
    // The peer's id is dropped on this side only, and the link keeps no master.
    FRecord->TObjAddrMaker::SetCellAt(lnkf::MasterId, nullptr);
    SetMaster(nullptr);
    RaiseCycle(*master);
  }
  SetMaster(master);
}

// Index 0 is in range and means no static master. Setting it does not clear the current master id,
// because the lookup then finds nothing and leaves the id alone.
void TDSLink::SetStaticMasterIndex(std::int32_t index) {
  if (index < 0 || index > kMaxDSSlots) RaiseDSIndex(index);
  if (index == FStaticMasterIndex) return;
  FStaticMasterIndex = index;
  ResolveStatic();
}

// Translates a position in the slave's directory into an id in the group. If slot 2 holds the data
// source with group id 5, index 2 leads to SetMasterId(5). An empty slot or a slave without a
// directory changes nothing.
void TDSLink::ResolveStatic() {
  TDSDirectory* directory = FSlave ? FSlave->Directory() : nullptr;
  TCustomDataSource* master = directory ? directory->GetItem(FStaticMasterIndex) : nullptr;
  if (master) SetMasterId(master->Id());
}

// Retries a static index that could not be resolved earlier, for instance because the master was
// not yet in the directory. A master id already present is kept.
void TDSLink::RefreshStatic() {
  if (FStaticMasterIndex != 0 && GetMasterId() == 0) ResolveStatic();
}

TOMDObjAddr* TDSLink::GetMasterObject() {
  if (!FCacheValid) RefreshMasterObject();
  return FMasterObject.get();
}

// A null address is a valid cached value too: the flag, not the pointer, decides whether to
// refresh.
void TDSLink::SetMasterObject(std::unique_ptr<TOMDObjAddr> address) {
  FMasterObject = std::move(address);
  FCacheValid = true;
}

void TDSLink::RefreshMasterObject() {
  FMasterObject = FMaster ? CloneOMAddr(FMaster->GetCurrentAddr()) : nullptr;
  FCacheValid = true;
}

void TDSLink::NotifyMasterMoved() {
  // The slave may switch the thread's session of data; the caller's comes back whatever it did.
  struct TKeepContext {
    TSessionContext* Saved = CurrentSessionContext();
    ~TKeepContext() { SetCurrentSessionContext(Saved); }
  } keep;
  // The cache is renewed before the slave is told, so a slave that asks for the master's object
  // inside LinkChanged gets the new one. The blocked flag is not tested here.
  RefreshMasterObject();
  if (FSlave) FSlave->LinkChanged(this);
}

// The relation counts in either direction: the master's class may descend from the slave's or the
// reverse.
bool TDSLink::ClassesRelated() const {
  if (!FMaster || !FSlave) return false;
  TOMType* master = FMaster->GetOMClass();
  TOMType* slave = FSlave->GetOMClass();
  return DSTypeIsA(master, slave) || DSTypeIsA(slave, master);
}

bool TDSLink::IsMasterRefIncoming() const {
  TOMAttr* attr = DSAttrOf(GetMasterRefAddr());
  return attr && attr->IsRelationIn();
}

// A link with no static index that neither owns nor is blocked gives "динамическая, активная".
std::string TDSLink::StateText() const {
  std::string text;
  auto add = [&text](const char* word) {
    if (!text.empty()) text += ", ";
    text += word;
  };
  if (!HasStaticMaster()) add("динамическая");
  if (GetOwner()) add("владеющая");
  if (!GetBlocked()) add("активная");
  return text;
}

// Reacts to direct fields only; longer and empty paths are ignored. Only the master id needs
// action, as the other fields are read from the record when asked for.
void TDSLink::FieldChanged(TConstRoute path) {
  if (RouteLength(path) != 1) return;
  const int n = static_cast<int>(RouteStep(path, 0));
  try {
    CheckField(n);
  } catch (...) {
    // The bad field is dropped through the base class's setter, on this side only, so later
    // getters do not raise over it again. The error still goes on to the caller.
    FRecord->TObjAddrMaker::SetCellAt(n, nullptr);
    throw;
  }
  if (n == lnkf::MasterId) ResolveMaster();
}

void TDSLink::SaveProps(TComponentSaver& saver) const {
  saver.SaveFields(*this, Fields());
  if (const TOMAttrAddr* address = GetMasterRefAddr()) saver.WriteValue("MasterRefAddr", ValueToCell(address));
  if (const TOMAttrAddr* address = GetSlaveRefAddr()) saver.WriteValue("SlaveRefAddr", ValueToCell(address));
}

// Both addresses are decoded before either is stored, so a value of the wrong class raises with
// the link unchanged. The plain fields come last: loading the static index may set the master and
// notify the slave, which then already finds the addresses in place.
void TDSLink::LoadProps(TComponentSaver& saver) {
  std::unique_ptr<TOMAttrAddr> masterRef =
      DSLinkAddrFromCell(saver.ReadValue("MasterRefAddr"), "MasterRefAddr");
  std::unique_ptr<TOMAttrAddr> slaveRef =
      DSLinkAddrFromCell(saver.ReadValue("SlaveRefAddr"), "SlaveRefAddr");
  SetMasterRefAddr(std::move(masterRef));
  SetSlaveRefAddr(std::move(slaveRef));
  saver.LoadFields(*this, Fields());
}

// --- Link lists ------------------------------------------------------------------------------

TDSLinkList::~TDSLinkList() = default;

TDSLink* TDSLinkList::GetLink(int index) const {
  if (index < 0 || index >= Count()) {
    RaiseErrorFmt("Индекс списка вне границ (%d)", {index});
  }
  return FItems[static_cast<std::size_t>(index)];
}

int TDSLinkList::IndexOfDS(const TCustomDataSource* source) const {
  for (int i = 0; i < Count(); ++i) {
    const TDSLink* link = FItems[static_cast<std::size_t>(i)];
    if (link->Master() == source || link->Slave() == source) return i;
  }
  return -1;
}

int TDSLinkList::IndexOf(const TDSLink* link) const {
  auto it = std::find(FItems.begin(), FItems.end(), link);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TDSLinkList::Remove(TDSLink* link) {
  const int index = IndexOf(link);
  if (index >= 0) Delete(index);
}

void TDSLinkList::Extract(TDSLink* link) {
  auto it = std::find(FItems.begin(), FItems.end(), link);
  if (it != FItems.end()) FItems.erase(it);
}

// The link leaves the vector before Removed runs, because Removed may free it or change its master
// and the list must not hold it by then.
void TDSLinkList::Delete(int index) {
  TDSLink* link = GetLink(index);
  FItems.erase(FItems.begin() + index);
  Removed(link);
}

// Tests for emptiness on every pass instead of counting, so it also copes with a removal that
// shortens the list further.
void TDSLinkList::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

// Each derived list clears itself in its own destructor, since Removed is virtual and its override
// is gone once the base destructor runs.
TDSMasterLinkList::~TDSMasterLinkList() { Clear(); }

void TDSMasterLinkList::Removed(TDSLink* link) { delete link; }

TDSSlaveLinkList::~TDSSlaveLinkList() { Clear(); }

void TDSSlaveLinkList::Removed(TDSLink* link) {
  // The link is no longer in this list, so SetMaster finds nothing to take out.
  link->SetMaster(nullptr);
}

void TDSSlaveLinkList::Forget(TDSLink* link) { Extract(link); }

// Notified slaves may drop links while the loop runs, so the index is checked against the current
// count each time. With three links, if the call for index 2 leaves only one, index 1 is skipped
// and index 0 is still notified.
void TDSSlaveLinkList::NotifySlaves() {
  for (int i = Count() - 1; i >= 0; --i) {
    if (i < Count()) GetLink(i)->NotifyMasterMoved();
  }
}

// --- TDSArray --------------------------------------------------------------------------------

TDSArray::~TDSArray() { Clear(); }

TCustomDataSource* TDSArray::GetItem(int index) const {
  if (index < 1 || index > GetCount()) return nullptr;
  return FItems[static_cast<std::size_t>(index - 1)];
}

void TDSArray::PutItem(int index, TCustomDataSource* source) {
  if (index < 1 || index > kMaxDSSlots) RaiseDSIndex(index);
  // Slots skipped by growth are empty: storing at 5 in an array of two leaves 3 and 4 null.
  if (index > GetCount()) FItems.resize(static_cast<std::size_t>(index), nullptr);
  TCustomDataSource*& slot = FItems[static_cast<std::size_t>(index - 1)];
  TCustomDataSource* old = slot;
  // The slot holds the new value before the old data source is freed, so a destructor that looks
  // here does not find itself. Storing the same pointer again frees nothing.
  slot = source;
  if (FOwnsItems && old && old != source) delete old;
  if (OnChange) OnChange(this);
}

// Reuses gaps, unlike NextIndex: with slots 1 and 3 taken, this gives 2 and NextIndex gives 4.
int TDSArray::NextFreeIndex() const {
  for (int i = 1; i <= GetCount(); ++i) {
    if (!FItems[static_cast<std::size_t>(i - 1)]) return i;
  }
  return GetCount() + 1;
}

void TDSArray::Clear() {
  std::vector<TCustomDataSource*> items;
  // The slots are swapped out first, so a data source being destroyed finds the array empty and
  // cannot disturb the loop. Those owned are freed last first, and OnChange is not called.
  items.swap(FItems);
  if (!FOwnsItems) return;
  for (auto it = items.rbegin(); it != items.rend(); ++it) delete *it;
}

// --- TDSDirectory ----------------------------------------------------------------------------

TDSDirectory::~TDSDirectory() {
  for (int i = 1; i <= FArray.GetCount(); ++i) {
    if (TCustomDataSource* source = FArray.GetItem(i)) source->ForgetDirectory();
  }
}

TCustomDataSource* TDSDirectory::FindByClass(const TOMTypeAddr* classAddr, bool inherits) const {
  TOMType* wanted = DSTypeOf(classAddr);
  if (!wanted) return nullptr;
  for (int i = 1; i <= FArray.GetCount(); ++i) {
    TCustomDataSource* source = FArray.GetItem(i);
    if (!source) continue;
    TOMType* type = DSTypeOf(source->GetClassAddr());
    if (inherits ? DSTypeIsA(wanted, type) : DSSameType(wanted, type)) return source;
  }
  return nullptr;
}

// Only fills the slot; the upper limit of the index is enforced by PutItem.
void TDSDirectory::Register(TCustomDataSource* source) {
  const int index = source->GetDirectoryIndex();
  if (index == 0) RaiseError("DS.DirectoryIndex не присвоен");
  if (FArray.GetItem(index)) RaiseError("DS с заданным индексом уже зарегистрирован");
  FArray.PutItem(index, source);
}

void TDSDirectory::Unregister(TCustomDataSource* source) {
  const int index = source->GetDirectoryIndex();
  if (!FArray.GetItem(index)) RaiseError("DS с заданным индексом не зарегистрирован");
  FArray.PutItem(index, nullptr);
}

void TDSDirectory::RegisterDataSource(TScenarioDataSource* source, bool freshIndex) {
  auto* typed = dynamic_cast<TCustomDataSource*>(source);
  if (!typed) RaiseError("Неверный класс источника данных");
  if (freshIndex) {
    // The data source leaves its directory before its index changes, because Unregister finds the
    // slot by the current index. The new index lies past the last slot, so gaps are not reused.
    typed->SetDirectory(nullptr);
    typed->SetDirectoryIndex(FArray.NextIndex());
  }
  typed->SetDirectory(this);
}

int TDSDirectory::DataSourceCount() const {
  int count = 0;
  for (int i = 1; i <= FArray.GetCount(); ++i) count += FArray.GetItem(i) ? 1 : 0;
  return count;
}

// Counts occupied slots from zero, unlike GetItem. With data sources only in slots 2 and 4, index
// 1 gives the one in slot 4, and index 2 or a negative index raises.
TScenarioDataSource* TDSDirectory::DataSourceAt(int index) const {
  int seen = 0;
  for (int i = 1; i <= FArray.GetCount(); ++i) {
    TCustomDataSource* source = FArray.GetItem(i);
    if (!source) continue;
    if (seen++ == index) return source;
  }
  RaiseErrorFmt("Индекс списка вне границ (%d)", {index});
}

// The name and the list flag are compared first, so a class cell is built only for data sources
// that match on both.
TScenarioDataSource* TDSDirectory::FindByReference(const std::string& name, PConstCell classAddress,
                                                   bool list) const {
  for (int i = 1; i <= FArray.GetCount(); ++i) {
    TCustomDataSource* source = FArray.GetItem(i);
    if (!source || source->GetName() != name || source->GetIsList() != list) continue;
    TCellHolder own(source->ClassAddressCell());
    if (SameCell(own.get(), classAddress)) return source;
  }
  return nullptr;
}

}  // namespace kr
