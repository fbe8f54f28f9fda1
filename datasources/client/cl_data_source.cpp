/*
 * Keeps the client side of a data source: it holds the rows of the last selection and passes every
 * change or move to the server over the connection. An operation usually ends the open
 * modifications of the slaves, calls the server and then asks the group for a refresh. The new
 * rows come back as a command, replace FSelection and are announced by SelectionLoaded. Values are
 * read from those rows, either as script cells or through a tuple reader whose query must match
 * the contexts sent. Report rows take another path: they queue up as they arrive and NextReportRow
 * loads them one at a time. FUpdateLock and FRefreshPending hold back or merge refreshes on the
 * way.
 */
#include "datasources/client/cl_data_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_facade.h"
#include "datasources/base/ds_group.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_group.h"
#include "datasources/filters/ds_filter.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "data/engine/tuple_reader.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_type.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/timers.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/transport/transport.h"
#include "script/core/script_values.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

const TSysLog& ClientDSLog() {
  static const TSysLog log("SC_ClientDS");
  return log;
}

// The number of the selection received last by any client data source of the process.
std::uint32_t& LastSelectionNumber() {
  // Starts at 0, and the number is unsigned, so the first selection of the process can't count as
  // out of order.
  static std::uint32_t number = 0;
  return number;
}

// The root of every class hierarchy; its standard attribute TYPE holds an object's type number.
constexpr std::int32_t kClClassRootIDT = 29;

// The tuple reader's modes of a client's rows: the shown and the edited values.
constexpr std::uint8_t kClRowQueryModes = 0x03;

// A null address becomes a null cell, so optional arguments, such as the class in BeginModify or
// the object in GetAttrValue, need no check at the call.
PCell ClAddrCell(const TCustomValue* address) { return address ? ValueToCell(address) : nullptr; }

// Keeps the update lock raised for a scope.
class TClUpdateLock {
 public:
  explicit TClUpdateLock(TClDataSource& source) : FSource(source) { FSource.BeginUpdate(); }
  ~TClUpdateLock() {
    try {
      // An exception that leaves a destructor during unwinding ends the process, so it has to stop
      // here.
      FSource.EndUpdate();
    } catch (const std::exception&) {
      // Sending the batch failed; the fields stay stored on this side.
    }
  }

 private:
  TClDataSource& FSource;
};

}  // namespace

// The signals, the selection and the sorting exist from construction on, which is why the methods
// below use them without a null test.
TClDataSource::TClDataSource()
    : FModifyEnding(std::make_unique<TSignal>(this)),
      FBeforeMove(std::make_unique<TSignal>(this)),
      FEditFinished(std::make_unique<TSignal>(this)),
      FDestroyingSignal(std::make_unique<TSignal>(this)),
      FRequiredField(std::make_unique<TSignal>(this)),
      FApplyAndClose(std::make_unique<TSignal>(this)),
      FClassChanged(std::make_unique<TSignal>(this)),
      FFreeing(std::make_unique<TSignal>(this)),
      FSelection(std::make_unique<TDSSelection>()),
      FSorting(std::make_unique<TDSSortingProps>()) {
  // Each data part owns its own contexts.
  Contexts().SetOwnsContexts(false);
}

TClDataSource::~TClDataSource() {
  // The destruction is announced first (no refresh can arrive after it), then the freeing.
  // A handler's error must not stop the data source from going.
  try {
    FDestroyingSignal->Emit();
  } catch (const std::exception&) {
  }
  FLoopback.reset();
  try {
    FFreeing->Emit();
  } catch (const std::exception&) {
  }
  FReportRows.clear();
}

// --- State ---------------------------------------------------------------------------------------

TDSClGroup* TClDataSource::GetClGroup() const { return dynamic_cast<TDSClGroup*>(Group()); }

// True only when there is a current row and that row has an object address; a row without an
// address counts as no object.
bool TClDataSource::HasCurrentObject() const { return GetCurrentObjAddr() != nullptr; }

// The address is borrowed from the current row and must not be kept past the next selection, which
// replaces the rows.
const TOMDObjAddr* TClDataSource::GetCurrentObjAddr() const {
  TDSSelectionRow* row = FSelection->GetCurrentRow();
  return row ? row->Object().Addr.get() : nullptr;
}

TDSLink* TClDataSource::GetListLink() const {
  // The position counts from 1, and 0 stands for no list link. With two master links, 1 and 2 give
  // GetLink(0) and GetLink(1), while 0 and 3 give null.
  const int position = FSelection->ActiveLinkPos;
  if (position < 1 || position > MasterLinks().Count()) return nullptr;
  return MasterLinks().GetLink(position - 1);
}

PConstCell TClDataSource::ReadRowScriptCell(const TAttrSelectionContext& context, int row) const {
  if (row < 0 || row >= FSelection->GetRowCount()) return nullptr;
  return FSelection->GetRow(row)->GetScriptValue(context.Number());
}

// The reader is made on the first read. Later its query is replaced in SendContexts, so contexts
// changed but not yet sent do not disturb the reading of rows that are already here.
TCortegeReader& TClDataSource::TupleReader() {
  if (!FReader) {
    FReader = std::make_unique<TCortegeReader>();
    FReader->SetQuery(BuildLinkQuery(kClRowQueryModes, GetListLink()));
  }
  return *FReader;
}

void TClDataSource::ReadRowValue(TAttrSelectionContext& context, int row, TCustomVal& holder) {
  if (row < 0 || row >= FSelection->GetRowCount()) {
    TCustomVal::Clear(&holder);
    return;
  }
  TDSSelectionRow* line = FSelection->GetRow(row);
  // A context with its own object address reads from that object's entry in the row, any other
  // from the row's main object. An entry without a tuple ends in a cleared holder, not in an
  // error.
  TDSSelectionObj* entry =
      context.ObjAddr() ? line->FindOrAddObject(*context.ObjAddr()) : &line->Object();
  const TAtomPath* path = context.GetAttrPath();
  if (!entry->Values || !path) {
    TCustomVal::Clear(&holder);
    return;
  }
  TCortegeReader& reader = TupleReader();
  reader.SetBuffer(entry->Values.get());
  // The buffer belongs to the row, which a later selection frees: the reader never keeps it.
  struct TDropBuffer {
    TCortegeReader& Reader;
    // Works as a scope guard: the buffer is detached on the normal path and also when ReadInto
    // throws.
    ~TDropBuffer() { Reader.SetBuffer(nullptr); }
  } drop{reader};
  reader.ReadInto(holder, context.GetColumnNumber(), context.FuncID(), *path);
}

void TClDataSource::ReadCurrentValue(TAttrSelectionContext& context, TCustomVal& holder) {
  if (!HasCurrentObject()) {
    TCustomVal::Clear(&holder);
    return;
  }
  ReadRowValue(context, FSelection->CurrentIndex, holder);
}

void TClDataSource::ReadRowAtomValue(const TAttrSelectionContext& context, int row,
                                     TAtomVal& holder) {
  PConstCell cell = ReadRowScriptCell(context, row);
  if (!cell || CellSize(cell) == 0) {
    TCustomVal::Clear(&holder);
    return;
  }
  // An atom already in the holder is loaded in place, so a caller can choose the type of the
  // result by preparing the holder. Only a failed load, or a holder without a usable atom, gives
  // it a new atom of the cell's own kind.
  if (holder.Atom && AtomClassCode(&holder.Atom->ClassType()) >= 0) {
    try {
      LoadAtomValueFromCell(*holder.Atom, cell);
      return;
    } catch (const std::exception&) {
      // Another kind than the holder's: the holder takes the cell's own kind below.
    }
  }
  holder.SetAtom(CellToAtomValue(cell));
}

void TClDataSource::ReadCurrentAtomValue(const TAttrSelectionContext& context, TAtomVal& holder) {
  if (!HasCurrentObject()) {
    TCustomVal::Clear(&holder);
    return;
  }
  ReadRowAtomValue(context, FSelection->CurrentIndex, holder);
}

// --- Filters -------------------------------------------------------------------------------------

std::unique_ptr<TDSFilter> TClDataSource::ReadUserFilter() {
  // The filter is rebuilt from the record on each call and is the caller's own copy. A change to
  // it takes effect only when it is written back to the record, as SetUserFilterText and Refresh
  // do.
  auto filter = std::make_unique<TDSFilter>();
  if (const TOMTypeAddr* type = GetClassAddr())
    filter->SetContextClass(std::make_unique<TOMTypeAddr>(type->IDT));
  filter->SetVarList(&Vars());
  PConstCell record = Record().CellAt(dsf::UserFilter);
  if (record && CellKind(record) == kCellTree) filter->ReadFromRecord(record);
  return filter;
}

std::string TClDataSource::GetUserFilterText() { return ReadUserFilter()->ItemsText(); }

void TClDataSource::SetUserFilterText(const std::string& text) {
  std::unique_ptr<TDSFilter> filter = ReadUserFilter();
  filter->SetRoot(nullptr);
  filter->SetText(text);
  Record().SetCellAt(dsf::UserFilter, filter->WriteToRecord());
}

void TClDataSource::StoreFilterSlot(std::size_t slot) {
  TDSFilter* filter = FExtraFilters[slot];
  TMakerChildScope filters(Record(), dsf::ExtraFilters);
  // Slots count from 0 and cells from 1, so slot 2 is stored in cell 3. An empty slot stores a
  // null cell, and the other filters keep their places.
  Record().SetCellAt(static_cast<int>(slot) + 1, filter ? filter->WriteToRecord() : nullptr);
}

void TClDataSource::StoreFilter(TDSFilter* filter) {
  auto found = std::find(FExtraFilters.begin(), FExtraFilters.end(), filter);
  if (!filter || found == FExtraFilters.end()) return;
  StoreFilterSlot(static_cast<std::size_t>(found - FExtraFilters.begin()));
}

// The list keeps plain pointers and never deletes them, so a filter must stay alive until
// RemoveFilter. Adding one that is already in the list only stores its present state again.
void TClDataSource::AddFilter(TDSFilter* filter) {
  if (!filter) return;
  if (std::find(FExtraFilters.begin(), FExtraFilters.end(), filter) != FExtraFilters.end()) {
    StoreFilter(filter);
    return;
  }
  // A slot emptied by RemoveFilter is used before the list grows: with slots 0 to 2 and slot 1
  // removed, the next filter goes into slot 1. The limit is therefore checked only when a new slot
  // is needed.
  auto empty = std::find(FExtraFilters.begin(), FExtraFilters.end(), nullptr);
  if (empty != FExtraFilters.end()) {
    *empty = filter;
  } else {
    if (FExtraFilters.size() >= static_cast<std::size_t>(kMaxDSSlots))
      RaiseError("Слишком много фильтров источника данных");
    FExtraFilters.push_back(filter);
  }
  StoreFilter(filter);
}

// The slot is set to null rather than erased, because erasing would move the later filters to
// other slots while the record still held them under their old cells.
void TClDataSource::RemoveFilter(TDSFilter* filter) {
  auto found = std::find(FExtraFilters.begin(), FExtraFilters.end(), filter);
  if (!filter || found == FExtraFilters.end()) return;
  *found = nullptr;
  StoreFilterSlot(static_cast<std::size_t>(found - FExtraFilters.begin()));
}

// The server calls of this class go through here, so a data source that is not connected raises an
// error instead of following a null pointer.
TTransportConnection& TClDataSource::RequireConnection() const {
  if (!Connection()) RaiseError("Источник данных не подключен");
  return *Connection();
}

// --- Internal steps ------------------------------------------------------------------------------

namespace {

// Whether the slave was walked already; marks it walked when not.
bool ClWalkedBefore(std::vector<const TCustomDataSource*>& walked, const TCustomDataSource* slave) {
  // Test and mark are one step, so a walk over links that form a ring ends, and a slave with
  // several masters is handled once.
  if (std::find(walked.begin(), walked.end(), slave) != walked.end()) return true;
  walked.push_back(slave);
  return false;
}

}  // namespace

void TClDataSource::ApplySlaves() {
  std::vector<const TCustomDataSource*> walked{this};
  ApplySlaves(walked);
}

// Ends the modifications of all client slaves reachable through links that are not blocked, each
// slave before its own slaves. The starting data source is in the list from the beginning, so a
// ring of links can't end its own modification.
void TClDataSource::ApplySlaves(std::vector<const TCustomDataSource*>& walked) {
  for (int i = 0; i < SlaveLinks().Count(); ++i) {
    TDSLink* link = SlaveLinks().GetLink(i);
    if (!link || link->GetBlocked()) continue;
    auto* slave = dynamic_cast<TClDataSource*>(link->Slave());
    if (!slave || ClWalkedBefore(walked, slave)) continue;
    // Applying runs the required-field check of the slave. An empty required field there raises an
    // error, which stops the master's operation before its own call reaches the server.
    if (slave->IsModifying()) slave->EndModify(true, false);
    slave->ApplySlaves(walked);
  }
}

void TClDataSource::SendContexts() {
  if (!Contexts().IsChanged()) return;
  TCellHolder record(Contexts().WriteToRecord());
  RequireConnection().Post(dsc::Contexts, {record.release()});
  // Lowered only after the post went through; if the post throws, the contexts still count as
  // changed and go out with the next attempt.
  Contexts().SetChanged(false);
  // The rows arrive with the columns of the contexts sent: the reader follows them.
  if (!FReader) FReader = std::make_unique<TCortegeReader>();
  FReader->SetQuery(BuildLinkQuery(kClRowQueryModes, GetListLink()));
}

void TClDataSource::SyncRecord() {
  // The writes below are made under the lock and go out as one batch when it is released at the
  // end of the method.
  TClUpdateLock update(*this);
  if (GlobalVars()) GlobalVars()->FlushChanges();
  Vars().FlushChanges();
  if (FFirstSync) SetInvertList(FDefInvertList);
  FlushAttrOptions();
  SendContexts();
  if (FSorting->IsChanged()) {
    Record().SetCellAt(dsf::SortingProps, FSorting->WriteToRecord());
    FSorting->SetChanged(false);
  }
  // The default attribute applies only while no sorting is chosen. The copy leaves FSorting with
  // its own address.
  if (FSorting->DefSortingAttr() && !GetSortAttr()) {
    SetSortAttr(CloneOMAddr(FSorting->DefSortingAttr()));
  }
}

void TClDataSource::SyncAll() {
  std::vector<const TCustomDataSource*> walked{this};
  SyncAll(walked);
}

// Each data source is synchronized before its slaves. Unlike ApplySlaves, this walk also follows
// blocked links.
void TClDataSource::SyncAll(std::vector<const TCustomDataSource*>& walked) {
  SyncRecord();
  for (int i = 0; i < SlaveLinks().Count(); ++i) {
    TDSLink* link = SlaveLinks().GetLink(i);
    auto* slave = link ? dynamic_cast<TClDataSource*>(link->Slave()) : nullptr;
    if (slave && !ClWalkedBefore(walked, slave)) slave->SyncAll(walked);
  }
}

// Does nothing while the update lock is raised or when there is no client group, so operations can
// call it without testing either.
void TClDataSource::NotifyChanged(bool withSlaves) {
  if (FUpdateLock > 0) return;
  if (TDSClGroup* group = GetClGroup()) group->RefreshSources({this}, withSlaves, false);
}

void TClDataSource::PostRefresh(std::uint8_t flags) {
  if (FUpdateLock > 0) return;
  // Requests made before the posted one has run are merged into it: flags 1 and then 2 leave 3 and
  // a single message in the loopback.
  if (FRefreshPending) {
    FRefreshFlags |= flags;
    return;
  }
  if (!FLoopback) RaiseError("Источник данных не подключен");
  FRefreshFlags = flags;
  // Raised before the post: should the command be handled within the post itself,
  // OnDeferredRefresh lowers the flag, and raising it afterwards would leave it up and swallow
  // later requests. A failed post lowers it again for the same reason.
  FRefreshPending = true;
  try {
    FLoopback->Post(dsc::DeferredRefresh, {});
  } catch (...) {
    FRefreshPending = false;
    throw;
  }
}

void TClDataSource::ReadChangedContexts() {
  // Version 0 means that no selection has been loaded yet, so there are no rows that new contexts
  // would have to complete.
  if (FDataVersion == 0 || !FLoopback || !Contexts().IsChanged()) return;
  PostRefresh(0);
}

void TClDataSource::SetLoopback(TCustomTransport* loopback) {
  // The old connection goes before the new one is made. With a null transport none is left, and
  // PostRefresh then raises an error unless the update lock is up.
  FLoopback.reset();
  FLoopbackTransport = loopback;
  if (loopback) FLoopback = TTransportConnection::CreateLocal(loopback, this, &TClDataSource::HandleLoopback);
}

// Common end of an ordinary selection and of a report row. The modification state is taken from
// the rows received and replaces the local one, and FChanged survives only while a modification
// goes on. The version grows before the signal, so listeners already see the new number.
void TClDataSource::SelectionLoaded() {
  FRefreshPending = false;
  FModifyType = FSelection->ModifyType;
  if (FModifyType == dmtNone) FChanged = false;
  ++FDataVersion;
  ChangeSignal().Emit();
}

// Only puts the rows in place; the version and the change signal wait for SelectionLoaded.
void TClDataSource::TakeSelection(TDSSelectionImage& image) { image.TakeInto(*FSelection); }

// --- Operations ----------------------------------------------------------------------------------

void TClDataSource::SetContextValue(const TAttrSelectionContext& context, PCell value, bool direct,
                                    bool raw) {
  // Owns the cell until the call takes it over, so the value is freed if applying the slaves or
  // sending the contexts throws.
  TCellHolder held(value);
  ApplySlaves();
  // The value is addressed by the context's number, so the server must have received the contexts
  // before the call.
  SendContexts();
  RequireConnection().Call(dsc::SetContextValue, {context.Number(), held.release(), direct, raw});
  FChanged = true;
}

void TClDataSource::SetAttrValue(const TOMAttrAddr& address, PCell value, bool quiet,
                                 int functional) {
  TCellHolder held(value);
  ApplySlaves();
  RequireConnection().Call(dsc::SetAttrValue,
                           {ClAddrCell(&address), held.release(), quiet, functional});
  // A quiet write leaves FChanged as it was, so it does not by itself make the data source look
  // edited.
  if (!quiet) FChanged = true;
}

// Writes to the object named by its address, not to the current row's, and so touches neither the
// slaves nor FChanged.
void TClDataSource::SetObjectAttrValue(const TOMDObjAddr& object, const TOMAttrAddr& address,
                                       PCell value, int functional) {
  TCellHolder held(value);
  RequireConnection().Call(dsc::SetObjectAttrValue,
                           {ClAddrCell(&object), ClAddrCell(&address), held.release(), functional});
}

void TClDataSource::ClearAttr(const TOMAttrAddr& address) {
  ApplySlaves();
  SendContexts();
  RequireConnection().Call(dsc::ClearAttr, {ClAddrCell(&address), true});
  FChanged = true;
}

bool TClDataSource::ApplyBeforeMove() {
  if (!IsModifying()) return false;
  RequiredCheck();
  // No reread is asked here: Move, GoToObject and Locate request a refresh themselves after their
  // own call, and one is enough.
  EndModifyCore(true, false, false);
  return true;
}

void TClDataSource::Move(int kind, int count) {
  ApplySlaves();
  // The rows the client holds are kept only when no modification changed them.
  const bool reuse = !ApplyBeforeMove();
  // Emitted after the modification has ended and before the server moves, so handlers still find
  // the old current row.
  FBeforeMove->Emit();
  RequireConnection().Call(dsc::Move, {kind, count, reuse});
  NotifyChanged(false);
}

void TClDataSource::BeginModify(TDSModifyType kind, const TOMTypeAddr* classAddr, bool unlinked) {
  ApplySlaves();
  if (GetForceMasterModifyApply()) {
    for (int i = 0; i < MasterLinks().Count(); ++i) {
      TDSLink* link = MasterLinks().GetLink(i);
      auto* master = link ? dynamic_cast<TClDataSource*>(link->Master()) : nullptr;
      // The master is applied with keep set, before this data source begins its own modification.
      if (master && master->IsModifying()) master->EndModify(true, true);
    }
  }
  if (IsModifying()) RaiseError("Модификации уже идет");
  // Only an edit needs a current object; the other kinds can start on an empty list.
  if (kind == dmtEdit && !HasCurrentObject()) RaiseError("Нет объекта для модификации");
  FChanged = false;
  // The server must know the current variables, contexts and sorting before the modification
  // starts.
  SyncRecord();
  RequireConnection().Call(dsc::BeginModify, {static_cast<int>(kind), ClAddrCell(classAddr), unlinked});
  // Set only after the call has returned, so an error from the server leaves the data source out
  // of modification.
  FModifyType = kind;
  NotifyChanged(false);
}

void TClDataSource::EndModify(bool apply, bool keep) { EndModifyCore(apply, keep, true); }

void TClDataSource::EndModifyCore(bool apply, bool keep, bool reread) {
  if (!IsModifying()) RaiseError("Модификации не было");
  // Checked before the ending is announced and before the server is told, so a refused apply
  // leaves the modification open and the user can fill the field.
  if (apply) RequiredCheck();
  FModifyEnding->Emit(apply ? 1 : 0);
  RequireConnection().Call(dsc::EndModify, {apply, keep});
  FModifyType = dmtNone;
  FChanged = false;
  const bool applyAndClose = apply && AutoApplyMode() == aamApplyAndClose;
  if (applyAndClose) {
    bool closed = false;
    // Handlers get the address of a local flag and set it to say that they closed. The pointer is
    // valid only during the emit.
    FApplyAndClose->Emit(reinterpret_cast<std::intptr_t>(&closed));
    if (closed) FClosed = true;
  }
  // In the apply-and-close mode no refresh follows an apply, even if no handler closed anything. A
  // cancelled modification is still reread in that mode.
  if (reread && !applyAndClose) NotifyChanged(false);
}

void TClDataSource::FinishEdit(int kind) {
  ApplySlaves();
  if (IsModifying()) {
    // Kinds 0 and 1 apply, 2 and above discard; 0 and 2 also defer the list reading. So 1 applies
    // with an ordinary reread, and 3 discards with one.
    if (kind == 0 || kind == 2) SetDeferListRead(true);
    EndModify(kind < 2, false);
  }
  FEditFinished->Emit(kind);
}

void TClDataSource::GoToObject(const TOMDObjAddr* address) {
  ApplySlaves();
  // A null or invalid address only asks for a refresh; an open modification of this data source is
  // then left alone.
  if (address && TOMAddr::IsValid(address)) {
    ApplyBeforeMove();
    RequireConnection().Call(dsc::GoToObject, {ClAddrCell(address)});
  }
  NotifyChanged(false);
}

void TClDataSource::DeleteCurrent() {
  ApplySlaves();
  RequireConnection().Call(dsc::DeleteCurrent, {});
  NotifyChanged(false);
}

bool TClDataSource::Locate(const TOMAttrAddr& address, const std::string& text) {
  ApplyBeforeMove();
  const bool found =
      RequireConnection().Call(dsc::Locate, {ClAddrCell(&address), text}).ReadBoolean(1);
  NotifyChanged(false);
  return found;
}

bool TClDataSource::HasRows() {
  return RequireConnection().Call(dsc::HasRows, {}).ReadBoolean(1);
}

// Asks the server for a required attribute that is still empty. No cell in the answer means that
// all are filled; otherwise the method always ends in an error, and callers rely on that to stop.
void TClDataSource::RequiredCheck() {
  TObjMaker& answer = RequireConnection().Call(dsc::RequiredAttr, {});
  PConstCell cell = answer.CellAt(1);
  if (!cell) return;
  std::unique_ptr<TCustomValue> value = CellToValue(cell);
  auto* address = dynamic_cast<TOMAttrAddr*>(value.get());
  if (!address) RaiseError("Неверный ответ сервера: ожидался адрес атрибута");
  // Listeners hear of the field before the error is raised. The address belongs to this method and
  // is gone after it, so a handler has to copy what it keeps.
  FRequiredField->Emit(reinterpret_cast<std::intptr_t>(address));
  std::string caption;
  if (TOMAttr* attr = DSAttrOf(address)) caption = EntityCaption(reinterpret_cast<TObject*>(attr));
  RaiseErrorFmt("Применение невозможно:\rПоле \"%s\" не заполнено", {caption});
}

void TClDataSource::Recalculate(int kind, const TOMAttrAddr& address) {
  if (IsModifying()) RaiseError("Завершите модификацию перед пересчетом");
  RequireConnection().Call(dsc::Recalculate, {kind, ClAddrCell(&address)});
}

std::unique_ptr<TCustomVal> TClDataSource::GetAttrValue(const TOMAttrAddr& address,
                                                        int functional,
                                                        const TOMDObjAddr* object) {
  TObjMaker& answer =
      RequireConnection().Call(dsc::GetAttrValue, {ClAddrCell(&address), functional, ClAddrCell(object)});
  PConstCell cell = answer.CellAt(1);
  std::unique_ptr<TCustomValue> value = cell ? CellToValue(cell) : nullptr;
  // The wrapper is freed on return, so the inner value is taken out of it. An absent answer or one
  // of another type gives null, not an error.
  auto* wrapped = dynamic_cast<TOMValue*>(value.get());
  return wrapped ? wrapped->ExtractVal() : nullptr;
}

TOMType* TClDataSource::QueryObjectClass(const TOMAttrAddr* address, const TOMDObjAddr* object) {
  std::unique_ptr<TOMAttrAddr> query =
      address ? CloneOMAddr(address) : std::make_unique<TOMAttrAddr>(kClClassRootIDT, 0, 0);
  // Turns the address into a path to the type of what it points to: attribute 5 with element 0
  // becomes a step (5, 0), and TYPE becomes the last attribute. Without an attribute, the TYPE of
  // the object itself is asked.
  if (query->IDA != 0) query->AddStep(query->IDA, query->Elem);
  query->IDA = IDA_TYPE;
  query->Elem = 0;
  std::unique_ptr<TCustomVal> answer = GetAttrValue(*query, 0, object);
  TAtomValue* atom = answer ? AtomOf(answer.get()) : nullptr;
  if (!atom || atom->IsUnset()) return nullptr;
  const long double number = std::round(atom->DoAsFloat());
  // The negated form also rejects a NaN, for which both comparisons are false. The range keeps the
  // cast below defined; 0.4, for example, rounds to 0 and gives no class.
  if (!(number >= 1 && number <= static_cast<long double>(INT32_MAX))) return nullptr;
  return DSTypeByID(static_cast<std::int32_t>(number));
}

TValue* TClDataSource::EvaluateOnServer(const std::string& expression, TValue* value) {
  TCellHolder parameter(ScriptValueToCell(value));
  TObjMaker& answer = RequireConnection().Call(dsc::Evaluate, {expression, parameter.release()});
  PConstCell cell = answer.CellAt(1);
  // A missing cell is an error here, while RequestStateTree takes it as an empty tree.
  if (!cell || CellKind(cell) != kCellNone) RaiseError("Неверный ответ сервера: ожидался поток значения");
  return CellToScriptValue(cell);
}

void TClDataSource::SetPendingObject(const TOMDObjAddr* address) {
  ApplySlaves();
  RequireConnection().Call(dsc::SetPending, {ClAddrCell(address)});
  NotifyChanged(false);
}

bool TClDataSource::QueryPendingObject() {
  return RequireConnection().Call(dsc::QueryPending, {}).ReadBoolean(1);
}

std::unique_ptr<TStrTreeRead> TClDataSource::RequestStateTree() {
  TObjMaker& answer = RequireConnection().Call(dsc::StateTree, {});
  PConstCell cell = answer.CellAt(1);
  if (cell && CellKind(cell) != kCellNone) RaiseError("Неверный ответ сервера: ожидался поток");
  auto reader = std::make_unique<TStrTreeRead>();
  // The reader gets a copy because it lives longer than the connection's answer.
  reader->SetCell(cell ? CopyCell(cell) : nullptr);
  return reader;
}

// The link is named to the server by its side and its position there, so both halves must keep
// their links in the same order. Master links are searched first.
void TClDataSource::SetLinkMasterObject(TDSLink* link, const TOMDObjAddr* address) {
  int index = MasterLinks().IndexOf(link);
  bool masterSide = true;
  if (index < 0) {
    index = SlaveLinks().IndexOf(link);
    masterSide = false;
    if (index < 0) RaiseError("Связь не относится к этому источнику");
  }
  RequireConnection().Call(dsc::SetLinkMaster, {masterSide, index, ClAddrCell(address)});
}

void TClDataSource::DeleteMasterLink(TDSLink* link) {
  // Taken before the removal, since the server is told the position that the link had. A link that
  // is not among the masters is ignored.
  const int index = MasterLinks().IndexOf(link);
  if (index < 0) return;
  // The active link keeps its link, as the server half's does; the server hears of the removal
  // first, so that the new position names the same link there.
  TDSLink* active = GetActiveMasterLink();
  MasterLinks().Remove(link);
  RequireConnection().Post(dsc::DeleteMasterLink, {index});
  SetActiveMasterLink(active == link ? nullptr : active);
}

TDSLink* TClDataSource::CreateLink() {
  // The link's record travels as a part of the data source's record, which only a connected
  // data source sends: a link made without a connection would stay on this side for good.
  RequireConnection().Post(dsc::CreateLink, {});
  return TCustomDataSource::CreateLink();
}

void TClDataSource::RequestReportSelection() {
  SyncAll();
  // What an earlier report left behind is cleared before the request goes out, so that old rows,
  // flags or errors can't mix with the new ones.
  FReportRows.clear();
  FReportState = 0;
  FReportError.clear();
  FReportRequested = true;
  RequireConnection().Post(dsc::ReportSelection, {});
}

// --- Commands ------------------------------------------------------------------------------------

const TCommandTable& TClDataSource::ClientCommands() {
  static const std::unique_ptr<TCommandTable> table = MakeDSCommandTable(
      "TClDataSource", DSClientCommandRows(),
      {{dsc::Selection, CommandMethod(&TClDataSource::OnSelection)},
       {dsc::ServerError, CommandMethod(&TClDataSource::OnServerError)},
       {dsc::DeferredRefresh, CommandMethod(&TClDataSource::OnDeferredRefresh)},
       {dsc::ReportRow, CommandMethod(&TClDataSource::OnReportRow)}},
      {dsc::DeferredRefresh});
  return *table;
}

void TClDataSource::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  // The base class sees each command first; the client's table is consulted after it.
  TCustomDataSource::HandleCommand(command, request, answer);
  // Any other number is not the client's: ignored.
  if (!ClientCommands().Find(command)) return;
  ClientCommands().Dispatch(*this, command, request, answer, TCommandCaller{});
}

void TClDataSource::HandleLoopback(int command, TObjMaker& request, TObjMaker* answer) {
  if (!ClientCommands().Find(command)) return;
  TCommandCaller caller;
  // Tells the dispatch that the command came through this data source's own loopback, while
  // HandleCommand passes a default caller.
  caller.Loopback = true;
  ClientCommands().Dispatch(*this, command, request, answer, caller);
}

void TClDataSource::OnSelection(TObjMaker& request, TObjMaker*) {
  TCellReadStream stream(request.CellAt(1));
  std::unique_ptr<TDSSelectionImage> image = ReadSelection(stream, false);
  // Read before TakeInto, which moves the contents of the image into FSelection.
  const std::uint32_t number = image->Selection().Serial;
  image->TakeInto(*FSelection);
  if (number < LastSelectionNumber()) {
    ClientDSLog().Write("Внимание! Нарушение чередования выборок.");
  }
  // Follows the number received even when it went back: after 8, a 7 is logged and loaded, and the
  // next 8 is in order again.
  LastSelectionNumber() = number;
  SelectionLoaded();
}

void TClDataSource::OnServerError(TObjMaker& request, TObjMaker*) {
  const std::string message = request.ReadString(1);
  // While the report's rows are awaited the error ends the report: no row follows it.
  if (FReportRequested) FReportError = message;
  ShowErrorNotice(message, "Сервер :");
}

void TClDataSource::OnDeferredRefresh(TObjMaker&, TObjMaker*) {
  // The pending flag is still up during the refresh, so a PostRefresh made meanwhile adds its
  // flags instead of posting another command, unless a selection has loaded and lowered it.
  NotifyChanged(false);
  FRefreshPending = false;
}

void TClDataSource::OnReportRow(TObjMaker& request, TObjMaker*) {
  PConstCell cell = request.CellAt(1);
  // A request without a cell is queued as a null entry, which ReadReportRow takes for the end of
  // the report.
  FReportRows.emplace_back(cell ? CopyCell(cell) : nullptr);
}

// --- Report rows ---------------------------------------------------------------------------------

std::int32_t TClDataSource::ReportWaitMs() {
  // A negative value means not determined yet. A negative timeout becomes 0, and an empty queue is
  // then not waited for.
  if (FReportWait < 0) FReportWait = std::max<std::int32_t>(0, GlobalInfo().NetworkTimeout());
  return FReportWait;
}

// Loads the first queued row into FSelection but leaves it in the queue; DropReportRow removes it.
// Returns false at the end of the report, on a timeout or when the application terminates.
bool TClDataSource::ReadReportRow() {
  // A held row is already in FSelection, so the queue is not touched and the earlier result is
  // repeated.
  if (FReportState & kDSReportHold) return (FReportState & kDSReportLoaded) != 0;
  if (FReportRows.empty()) {
    plat::TApplication& application = plat::Application();
    if (!application.Initialized()) {
      ClientDSLog().Write("Время ожидания отчетного ответа истекло");
      return false;
    }
    const std::int32_t wait = ReportWaitMs();
    const std::int64_t start = application.Clock().NowMs();
    // A timer at the deadline wakes a loop that would otherwise wait for an event.
    const auto timerId = reinterpret_cast<std::uintptr_t>(this);
    application.Timers().Set(application.Handle(), timerId, static_cast<std::uint32_t>(wait), start);
    struct TKillTimer {
      plat::TApplication& App;
      std::uintptr_t Id;
      // Kills the timer on every way out of the wait, including a raised error.
      ~TKillTimer() { App.Timers().Kill(App.Handle(), Id); }
    } killTimer{application, timerId};
    while (FReportRows.empty()) {
      // Looked at only while the queue is empty, so rows that came before the error are still
      // delivered. The exchange empties the text, and the error is raised once.
      if (!FReportError.empty()) {
        FReportRequested = false;
        RaiseError(std::exchange(FReportError, std::string()));
      }
      if (application.Terminated()) return false;
      if (application.Clock().NowMs() - start >= wait) {
        FReportRequested = false;
        ClientDSLog().Write("Время ожидания отчетного ответа истекло");
        return false;
      }
      // Handling messages is what lets OnReportRow fill the queue during the wait. Other handlers
      // can run here too, so the state is tested anew on each pass.
      application.HandleMessage();
    }
  }
  PConstCell cell = FReportRows.front().get();
  if (!cell) {
    FReportRequested = false;
    FReportState = static_cast<std::uint8_t>((FReportState | kDSReportEnd) & ~kDSReportLoaded);
    return false;
  }
  if (CellKind(cell) != kCellNone) RaiseError("Ошибка в потоке выборки: строка отчета не является потоком");
  TCellReadStream stream(cell);
  std::unique_ptr<TDSSelectionImage> image = ReadSelection(stream, true);
  image->TakeInto(*FSelection);
  // A single object's report is its one row: no end mark follows.
  if (!GetIsList()) FReportRequested = false;
  // Marked before the listeners hear of the row: they tell a report row from a whole selection.
  FReportState = static_cast<std::uint8_t>((FReportState | kDSReportLoaded) & ~kDSReportEnd);
  SelectionLoaded();
  return true;
}

void TClDataSource::DropReportRow() {
  // Only the hold is lifted: the held row was not read from the queue this time, so the entry at
  // the front belongs to the next read.
  if (FReportState & kDSReportHold) {
    FReportState &= static_cast<std::uint8_t>(~kDSReportHold);
    return;
  }
  if (!FReportRows.empty()) FReportRows.pop_front();
}

bool TClDataSource::NextReportRow() {
  std::vector<const TCustomDataSource*> path{this};
  return NextReportRow(path);
}

bool TClDataSource::NextReportRow(std::vector<const TCustomDataSource*>& walked) {
  // Taken before DropReportRow clears the flag. The slaves are advanced only for a row newly read,
  // since for a held one they have already moved.
  const bool held = (FReportState & kDSReportHold) != 0;
  const bool read = ReadReportRow();
  DropReportRow();
  if (read && !held) {
    for (int i = 0; i < SlaveLinks().Count(); ++i) {
      TDSLink* link = SlaveLinks().GetLink(i);
      auto* slave = link ? dynamic_cast<TClDataSource*>(link->Slave()) : nullptr;
      // A slave reached through two masters reads a row for each, as the server sends them; one
      // already on the way down is not entered again.
      if (!slave || slave->GetIsList() ||
          std::find(walked.begin(), walked.end(), slave) != walked.end()) {
        continue;
      }
      walked.push_back(slave);
      slave->NextReportRow(walked);
      // The list holds only the current path down, not every slave met, unlike the lists of
      // ApplySlaves and SyncAll.
      walked.pop_back();
    }
  }
  return read;
}

// --- Overrides -----------------------------------------------------------------------------------

void TClDataSource::Refresh() {
  TCustomDataSource::Refresh();
  PConstCell record = Record().CellAt(dsf::UserFilter);
  if (record && CellKind(record) == kCellTree) {
    std::unique_ptr<TDSFilter> filter = ReadUserFilter();
    // The record is written only when RebaseAddrs returns true, which spares it a needless change.
    if (filter->RebaseAddrs()) Record().SetCellAt(dsf::UserFilter, filter->WriteToRecord());
  }
  FSorting->Rebase(GetClassAddr());
}

void TClDataSource::ClassAddrChanged() {
  TCustomDataSource::ClassAddrChanged();
  // Listeners hear of the new class before Refresh rebases the user filter and the sorting to it.
  FClassChanged->Emit();
  Refresh();
}

// The peer is looked up by its stored name, so the client code needs no declaration of the server
// class.
TClass TClDataSource::GetPeerClass() const { return StoredClassList().FindClass("TSrvDataSource"); }

void TClDataSource::RefreshLinks() {
  TCustomDataSource::RefreshLinks();
  Refresh();
}

void TClDataSource::SaveToMaker(TComponentSaver& saver) {
  TCustomDataSource::SaveToMaker(saver);
  if (PConstCell filter = Record().CellAt(dsf::UserFilter)) saver.WriteValue("UserFilter", CopyCell(filter));
  saver.WriteValue("SortingProps", FSorting->WriteToRecord());
}

void TClDataSource::LoadFromMaker(TComponentSaver& saver) {
  TCustomDataSource::LoadFromMaker(saver);
  if (PCell filter = saver.ReadValue("UserFilter")) Record().SetCellAt(dsf::UserFilter, CopyCell(filter));
  if (PCell sorting = saver.ReadValue("SortingProps")) FSorting->ReadFromRecord(sorting);
  // Read after SortingProps, so when both are present this attribute becomes the default sorting.
  // A value that is not an attribute address is ignored.
  if (PCell old = saver.ReadValue("DefSortingAttrAddr")) {
    std::unique_ptr<TCustomValue> value = CellToValue(old);
    if (auto* address = dynamic_cast<TOMAttrAddr*>(value.get())) {
      FSorting->SetDefSortingAttr(CloneOMAddr(address));
    }
  }
}

void TClDataSource::AssignFrom(const TClDataSource& source) {
  // Holds back refreshes until everything is copied, so no one reads a half-assigned data source.
  TClUpdateLock update(*this);
  Assign(source);
  FAutoApplyMode = source.FAutoApplyMode;
  FDefInvertList = source.FDefInvertList;
  PConstCell filter = const_cast<TClDataSource&>(source).Record().CellAt(dsf::UserFilter);
  // A source without a user filter clears the one here. Filters added through AddFilter are not
  // touched by this method.
  Record().SetCellAt(dsf::UserFilter, filter ? CopyCell(filter) : nullptr);
  FSorting->Assign(*source.FSorting);
}

}  // namespace kr
