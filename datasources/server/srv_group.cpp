// The server group's requests (create, free, refresh, recheck) and the selection a server half
// builds for the group answer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "data/actions/om_actions.h"
#include "data/engine/tuple_reader.h"
#include "data/session/data_session.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_facade.h"
#include "datasources/base/ds_links.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/model_use.h"
#include "metadata/model/value_physics.h"
#include "runtime/server_listener.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/command_table.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

// One counter per process, shared by every server half: the client warns when numbers go back.
std::atomic<std::uint32_t> GSrvSelectionNumber{0};

const TSysLog& SrvGroupLog() {
  static const TSysLog log("SC_ServerDS");
  return log;
}

// The element number an object address carries (the side of a transfer relation); 0 when none.
std::uint32_t SrvSelAddrElement(const TOMDObjAddr& address) {
  const std::vector<std::uint8_t> bytes = address.DataAddrBytes();
  return bytes.size() >= 8 ? LoadLE<std::uint32_t>(bytes.data() + 4) : 0;
}

}  // namespace

std::uint32_t TSrvDataSource::LastSelectionNumber() { return GSrvSelectionNumber.load(); }

// --- how a request runs ----------------------------------------------------------------------------

TSrvCallScope::TSrvCallScope(TCommandLock lock, const std::function<bool()>& needsLock) {
  if (lock != TCommandLock::Shared) return;
  if (needsLock()) {
    ServerSharedLock().Enter();
    FLocked = true;
  } else {
    ModelUseLock().EnterUse();
    FInUse = true;
  }
}

TSrvCallScope::~TSrvCallScope() {
  if (FInUse) ModelUseLock().LeaveUse();
  if (FLocked) ServerSharedLock().Leave();
}

bool TDSSrvGroup::NeedsServerLock() {
  for (int id = 1; id <= GetCount(); ++id) {
    TSrvDataSource* source = GetSrvSource(id);
    if (source && source->NeedsServerLock()) return true;
  }
  return false;
}

// --- the group -------------------------------------------------------------------------------------

TDSSrvGroup::TDSSrvGroup() { Sources().SetOwnsItems(true); }

TDSSrvGroup::~TDSSrvGroup() {
  // Running modifications are cancelled while the engine is still there: a new object that was
  // never applied leaves the store.
  for (int id = 1; id <= GetCount(); ++id) {
    auto* source = dynamic_cast<TSrvDataSource*>(GetSource(id));
    if (!source || source->ModifyType() == dmtNone) continue;
    try {
      source->EndModify(false, false);
    } catch (const std::exception& error) {
      SrvGroupLog().Write(error.what());
    }
  }
  FChanged.clear();
}

std::uint32_t TDSSrvGroup::UserNumber() const {
  return FSeance ? static_cast<std::uint32_t>(FSeance->UserRef) : 0;
}

TSrvDataSource* TDSSrvGroup::GetSrvSource(int id) const {
  return dynamic_cast<TSrvDataSource*>(GetSource(id));
}

void TDSSrvGroup::TransportChanged() {
  SetConnection(nullptr);
  if (Transport()) {
    SetConnection(std::make_unique<TTransportConnection>(
        Transport(), kSrvDSGroupName, kClDSGroupName,
        [this](int command, TObjMaker& request, TObjMaker* answer) {
          HandleGroupCommand(command, request, answer);
        },
        &GroupCommands()));
  }
}

const TCommandTable& TDSSrvGroup::GroupCommands() {
  static const std::unique_ptr<TCommandTable> table = MakeDSCommandTable(
      kSrvDSGroupName, DSGroupRows(),
      {{dsc::GroupCreate, CommandMethod(&TDSSrvGroup::OnGroupCreate)},
       {dsc::GroupFree, CommandMethod(&TDSSrvGroup::OnGroupFree)},
       {dsc::GroupRefresh, CommandMethod(&TDSSrvGroup::OnGroupRefresh)},
       {dsc::GroupRecheck, CommandMethod(&TDSSrvGroup::OnGroupRecheck)}},
      {}, TCommandAccess::AnyUser);
  return *table;
}

void TDSSrvGroup::HandleGroupCommand(int command, TObjMaker& request, TObjMaker* answer) {
  if (!GroupCommands().Find(command)) return;
  const TSrvCallScope scope(GroupCommands().LockOf(command), [this] { return NeedsServerLock(); });
  try {
    GroupCommands().Dispatch(*this, command, request, answer, kSrvDSCaller);
  } catch (...) {
    // Whatever the request left open is closed before the next one.
    while (TSessionContext* ctx = CurrentSessionContext()) {
      if (ctx->IsReading()) {
        GlobalTransactionEngine().EndRead();
      } else if (ctx->IsModifying()) {
        GlobalTransactionEngine().EndWrite(false);
      } else {
        break;
      }
    }
    throw;
  }
}

void TDSSrvGroup::OnGroupCreate(TObjMaker& request, TObjMaker*) {
  const std::int32_t id = request.ReadInteger(1);
  // A new id follows the ids in use: a forged one does not make the array grow far.
  if (id < 1 || id > GetCount() + 1)
    RaiseErrorFmt("Индекс источника данных вне допустимого диапазона: %d", {id});
  int held = 0;
  for (int n = 1; n <= GetCount(); ++n) held += GetSource(n) ? 1 : 0;
  if (held >= kMaxConnectionDataSources) {
    RaiseErrorFmt("Слишком много источников данных соединения: не более %d",
                  {kMaxConnectionDataSources});
  }
  CreateDataSource(&TSrvDataSource::ClassInfo(), id);
}

void TDSSrvGroup::OnGroupFree(TObjMaker& request, TObjMaker*) {
  const std::int32_t id = request.ReadInteger(1);
  TSrvDataSource* source = id >= 1 && id <= GetCount() ? GetSrvSource(id) : nullptr;
  if (!source) RaiseErrorFmt("Нет источника данных с индексом %d", {id});
  if (source->ModifyType() != dmtNone) {
    try {
      source->EndModify(false, false);
    } catch (const std::exception& error) {
      SrvGroupLog().Write(error.what());
    }
  }
  delete source;
}

void TDSSrvGroup::OnGroupRefresh(TObjMaker& request, TObjMaker* answer) {
  PConstCell ids = request.CellAt(1);
  std::vector<TSrvDataSource*> named;
  if (ids) {
    // The peer's packed tree is checked whole before it is read.
    if (CellKind(ids) != kCellTree) RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
    CheckCellTreeBlock(ids, CellSize(ids));
    TObjMaker list(TObjMaker::CreateOn, const_cast<PCell>(ids), false);
    const int count = list.ChildCount(0);
    if (count < 0 || count > kMaxDSSlots) RaiseError("Неверный список источников данных");
    for (int n = 1; n <= count; ++n) {
      PConstCell cell = list.CellAt(n);
      if (!cell || CellKind(cell) != kCellInt) RaiseError("Неверный список источников данных");
      const std::int32_t id = list.ReadInteger(n);
      TSrvDataSource* source = id >= 1 && id <= GetCount() ? GetSrvSource(id) : nullptr;
      if (!source) RaiseErrorFmt("Нет источника данных с индексом %d", {id});
      named.push_back(source);
    }
  }
  for (TSrvDataSource* source : named) AddChanged(source);
  PCell cell = BuildChanged(request.ReadBoolean(2), request.ReadBoolean(3));
  if (answer) {
    answer->SetCellAt(1, cell);
  } else {
    FreeCellAndNil(cell);
  }
}

void TDSSrvGroup::OnGroupRecheck(TObjMaker&, TObjMaker*) {
  for (int id = 1; id <= GetCount(); ++id) {
    if (TSrvDataSource* source = GetSrvSource(id)) source->CheckChanged();
  }
}

PCell TDSSrvGroup::BuildChanged(bool singleReResolve, bool ownSlavesOnly) {
  TCellWriteStream stream;
  {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    TSessionContext* ctx = CurrentSessionContext();
    // The number of the data's state the selections are read in: a newer one after each change.
    StreamWriteInt(stream, ctx ? static_cast<std::int32_t>(ctx->StateVersion) : 0);
  }
  try {
    while (!FChanged.empty()) {
      auto* source = dynamic_cast<TSrvDataSource*>(FChanged.front());
      FChanged.erase(FChanged.begin());
      if (!source) continue;
      // The id goes out only with its selection: the client reads one after every id.
      TCellWriteStream one;
      if (!source->BuildSelection(one, singleReResolve, ownSlavesOnly)) continue;
      // A list data source kept its versions while its window was built.
      if (!source->GetIsList()) source->KeepVersions();
      StreamWriteInt(stream, source->Id());
      PCell built = one.TakeCell();
      StreamWriteBytes(stream, CellData(built), CellDataSize(built));
      FreeCellAndNil(built);
    }
  } catch (...) {
    FChanged.clear();
    throw;
  }
  return stream.TakeCell();
}

// --- rights and selections -------------------------------------------------------------------------

std::uint8_t TSrvDataSource::ComputeRights(bool currentRow) {
  std::uint8_t rights = kDSCanCreate | kDSCanEdit | kDSCanDelete;
  if (FModifyType == dmtNew) return 0;
  if (FModifyType == dmtEdit) return kDSCanDelete;
  TDSLink* listLink = GetActiveMasterLink();
  if (GetIsList() && listLink && !TOMAddr::IsValid(listLink->GetMasterObject()))
    rights &= static_cast<std::uint8_t>(~kDSCanCreate);
  for (int i = 0; i < MasterLinks().Count(); ++i) {
    TDSLink* link = MasterLinks().GetLink(i);
    if (!link || !link->HasStaticMaster() || link->ClassesRelated()) continue;
    if (!link->GetSlaveRefAddr()) continue;
    if (TOMAddr::IsValid(link->GetMasterObject())) continue;
    auto* master = dynamic_cast<TSrvDataSource*>(link->Master());
    if (GetForceMasterModifyApply() && master && master->ModifyType() == dmtNew) continue;
    rights &= static_cast<std::uint8_t>(~kDSCanCreate);
    break;
  }
  if (!currentRow) rights &= kDSCanCreate;
  return rights;
}

void TSrvDataSource::RebuildReaders(bool force) {
  TDSLink* listLink = GetActiveMasterLink();
  if (!force && !FReadersStale && FReaderLink == listLink && FCurRowReader && FRowReader) return;
  FCurRowReader = std::make_unique<TCortegeReader>();
  FCurRowReader->SetQuery(BuildLinkQuery(0x03, listLink));
  FRowReader = std::make_unique<TCortegeReader>();
  FRowReader->SetQuery(BuildLinkQuery(0x02, listLink));
  FReaderLink = listLink;
  FReadersStale = false;
}

PCellTree TSrvDataSource::ReadRowTuple(TCortegeReader& reader, const TOMDObjAddr& object,
                                       bool& loaded) {
  TStructVal* value = LoadObject(object);
  loaded = value != nullptr;
  if (!value) return nullptr;
  // Over a transfer relation named without its side the row reads the side facing the object.
  const TOMAttrAddr* slaveRef = FReaderLink ? FReaderLink->GetSlaveRefAddr() : nullptr;
  if (slaveRef && slaveRef->Elem == 0 && DSIsRelationOfKind(DSAttrOf(slaveRef), rkTransfer)) {
    const std::uint32_t side = SrvSelAddrElement(object);
    reader.RowElement = side == 1 || side == 2 ? 3 - side : 0;
  } else {
    reader.RowElement = 0;
  }
  PCellTree values = reader.ReadRow(*value);
  // The row travels as one block; a row past the cell limit fails with the packer's error.
  try {
    if (values) PackCellTreeInPlace(values);
  } catch (...) {
    FreeCellTree(values);
    throw;
  }
  return values;
}

bool TSrvDataSource::BuildSelection(plat::TStream& stream, bool singleReResolve, bool ownSlavesOnly) {
  if (FBatch > 0 || !TOMAddr::IsValid(GetClassAddr())) return false;
  // The rows show the data as they are now, not as an object read before showed them.
  DropLoaded();
  struct TDropLoaded {
    TSrvDataSource& Source;
    ~TDropLoaded() { Source.DropLoaded(); }
  } dropLoaded{*this};
  const auto started = std::chrono::steady_clock::now();
  SetSlavesSuppressed(ownSlavesOnly);
  std::unique_ptr<TOMDObjAddr> current;
  try {
    BindReferenceVariables();
    // Sortings queued while the list was resolved are built first, in a write block of their own.
    RunListRecalcs();
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    TDSSelection& selection = Selection();
    std::vector<std::unique_ptr<TOMDObjAddr>> window;
    if (GetIsList()) {
      const int pageSize = std::clamp(GetPageSize(), 1, kMaxDSSlots);
      selection.SetRowCount(pageSize);
      selection.CurrentIndex = std::clamp(selection.CurrentIndex, 0, pageSize - 1);
      window = BuildWindow();
    } else {
      // The object held, or the one the masters give when the master moved.
      window = SingleObject(singleReResolve);
      selection.CurrentIndex = 0;
      selection.CurrentPos = 0;
      selection.TotalCount = 1;
    }
    if (FHasPending) {
      const int at = std::clamp(selection.CurrentIndex, 0, static_cast<int>(window.size()));
      if (TOMAddr::IsValid(FPending.get())) {
        auto copy = std::make_unique<TOMDObjAddr>();
        copy->CopyFrom(*FPending);
        if (at < static_cast<int>(window.size())) {
          window[static_cast<std::size_t>(at)] = std::move(copy);
        } else {
          window.push_back(std::move(copy));
        }
      } else if (at < static_cast<int>(window.size())) {
        window.erase(window.begin() + at);
      }
    }
    if (FModifyType == dmtNew && FModifyObject) {
      // The new object stands right after the current row and becomes the current row.
      int index = selection.CurrentIndex;
      const int pageSize = GetIsList() ? std::max(GetPageSize(), 1) : 1;
      for (std::size_t i = 0; i < window.size(); ++i) {
        if (window[i]->ObjectID() == FModifyObject->ObjectID()) {
          window.erase(window.begin() + static_cast<std::ptrdiff_t>(i));
          if (static_cast<int>(i) < index) --index;
          break;
        }
      }
      auto made = std::make_unique<TOMDObjAddr>();
      made->CopyFrom(*FModifyObject);
      if (window.empty()) {
        window.push_back(std::move(made));
        index = 0;
      } else {
        index = std::clamp(index, 0, static_cast<int>(window.size()) - 1) + 1;
        window.insert(window.begin() + index, std::move(made));
        if (static_cast<int>(window.size()) > pageSize) {
          window.erase(window.begin());
          --index;
        }
      }
      selection.CurrentIndex = index;
    }
    // A pending or new object changes the window's rows after the map was made: every row goes.
    if (FHasPending || (FModifyType == dmtNew && FModifyObject)) selection.SetScrollMap(nullptr);
    const int rows = static_cast<int>(window.size());
    selection.SetRowCount(rows);
    if (rows == 0) {
      selection.CurrentIndex = 0;
    } else {
      selection.CurrentIndex = std::clamp(selection.CurrentIndex, 0, rows - 1);
    }
    RebuildReaders(false);
    const TDSScrollMap* scroll = selection.ScrollMap();
    // The selection travels as one cell: the rows read are counted against its limit, and a
    // selection that would pass it fails before more rows are read.
    std::size_t bytes = 0;
    for (int i = 0; i < rows; ++i) {
      TDSSelectionRow* row = selection.GetRow(i);
      row->Object().Values.reset();
      for (int n = 1; n <= row->ScriptCount(); ++n) row->SetScriptValue(n, nullptr);
      const TOMDObjAddr& object = *window[static_cast<std::size_t>(i)];
      auto address = std::make_unique<TOMDObjAddr>();
      address->CopyFrom(object);
      row->Object().Addr = std::move(address);
      // A row the client keeps from the page before is not read again; the current row always is.
      const bool isCurrent = i == selection.CurrentIndex;
      if (scroll && i < scroll->Count() && !scroll->GetMark(i) && !isCurrent) continue;
      TCortegeReader& reader = isCurrent ? *FCurRowReader : *FRowReader;
      bool loaded = false;
      PCellTree values = ReadRowTuple(reader, object, loaded);
      if (!loaded) continue;
      row->Object().Values.reset(values);
      ScriptValues(object, ScriptReader(), *row);
      if (values) bytes += CellSize(values);
      for (int n = 1; n <= row->ScriptCount(); ++n) {
        if (PConstCell script = row->GetScriptValue(n)) bytes += CellSize(script);
      }
      if (bytes > kMaxCellSize) {
        RaiseErrorFmt(
            "Выборка источника данных больше предельного размера ячейки: прочитано строк %d из %d",
            {i + 1, rows});
      }
    }
    if (rows > 0) {
      current = std::make_unique<TOMDObjAddr>();
      current->CopyFrom(*window[static_cast<std::size_t>(selection.CurrentIndex)]);
    }
    selection.ModifyType = FModifyType;
    if (GetIsList()) {
      if (selection.CurrentIndex > 0 || (selection.Navigation & kDSNavBefore))
        selection.Navigation |= kDSNavPrev;
      if (selection.CurrentIndex < rows - 1 || (selection.Navigation & kDSNavAfter))
        selection.Navigation |= kDSNavNext;
    } else {
      selection.Navigation = 0;
    }
    selection.ActiveLinkPos = GetActiveMasterLink() ? MasterLinks().IndexOf(GetActiveMasterLink()) + 1 : 0;
    selection.Permissions = ComputeRights(rows > 0);
    ComputeMarks(FModifyType != dmtNone && FModifyObject ? FModifyObject.get() : current.get());
    selection.Serial = ++GSrvSelectionNumber;
    WriteSelection(stream, selection);
    // A scroll map is used once.
    selection.SetScrollMap(nullptr);
  } catch (...) {
    SetSlavesSuppressed(false);
    throw;
  }
  SetSlavesSuppressed(false);
  const bool hadCurrent = TOMAddr::IsValid(GetCurrentAddr());
  if (current) {
    SetCurrentObjAddr(std::move(current));
  } else if (!hadCurrent) {
    UpdateSlaves();
  } else {
    ClearCurrent();
    UpdateSlaves();
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  FRingMs[2] = FRingMs[1];
  FRingMs[1] = FRingMs[0];
  FRingMs[0] = static_cast<std::uint32_t>(elapsed.count());
  return true;
}

}  // namespace kr
