// The server half of a data source: the list it walks, the filters that decide which objects
// count, the window of rows around the current object and the moves the client asks for.
//
// The window is built by walking the list outwards from the current object; the list is never
// read whole. Filters are tested per object, on the list's key alone when they need nothing
// else (index-only), and comparisons of the order attribute with constants narrow the walk to a
// range of positions found by seeking.
//
// Seek modes of the list: 0 the first element whose key is not below the key, 1 the last whose
// key is not above it, 2 the last below it, 3 the first above it.
//
// Navigation bits of the selection: 1 objects before the window, 2 objects after it, 4 can move
// up, 8 can move down; bits 1 and 2 of the known byte say that the matching bit is settled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/base/data_source.h"
#include "datasources/base/ds_group.h"
#include "datasources/base/ds_selection.h"
#include "datasources/filters/ds_filter.h"
#include "runtime/transport/command_table.h"
#include "storage/store/store_interface.h"

namespace kr {

class TCommandTable;
class TStrTreeWrite;
class TListVal;
class TSCSeance;
class TCustomTransactionAction;
class TCachedReader;
class TCortegeReader;
class TContext;
class TDSSortingProps;
class TStructVal;
class TAttr;
class TType;
class TValue;
class TModifyNotes;

// Filter flags.
constexpr std::uint8_t kDSFilterUser = 1, kDSFilterExtra = 2, kDSFilterExternal = 4,
                       kDSFilterClass = 8, kDSFilterElement = 16, kDSFilterRange = 32,
                       kDSFilterScript = 64;

class TSrvDataSource;

// How a request of the server halves runs beside the other connections' calls. The listener runs
// a logged-in peer's request whose row is Shared without the server's lock (runtime/
// server_listener.h). Such a request holds the model in use for its whole length, so that a
// designer's change of the declaration waits for it instead of changing the types and the facade
// objects under it. When its group needs what only the lock guards (TDSSrvGroup::
// NeedsServerLock) it takes the lock instead and runs as an Exclusive request does, giving the
// lock up where that one does (a script's yield, a wait for its client); holding the model then
// as well would keep a designer's change that took the lock meanwhile waiting for it, and it
// waiting for the lock. Nothing for an Exclusive row (the listener holds the lock for it).
class TSrvCallScope {
 public:
  // needsLock is asked only for a Shared row.
  TSrvCallScope(TCommandLock lock, const std::function<bool()>& needsLock);
  ~TSrvCallScope();
  TSrvCallScope(const TSrvCallScope&) = delete;
  TSrvCallScope& operator=(const TSrvCallScope&) = delete;

 private:
  bool FLocked = false;
  bool FInUse = false;
};

// The caller the server halves dispatch their requests as: the server's gate passes only a
// logged-in peer's requests to them (or the own process's, in local mode).
inline constexpr TCommandCaller kSrvDSCaller{false, true, 1};

// The data sources one client's group may hold on the server (request 100 past it is refused): a
// form uses tens, a session keeps a few forms open at once.
inline constexpr int kMaxConnectionDataSources = 1024;

// The server group: the data sources that must send a new selection after this request.
class TDSSrvGroup : public TDSGroup {
 public:
  // Once per source, in the group's order.
  void AddChanged(TCustomDataSource* source);
  const std::vector<TCustomDataSource*>& Changed() const { return FChanged; }
  bool IsChanged(const TCustomDataSource* source) const;
  void ClearChanged() { FChanged.clear(); }
  void DataSourceDestroyed(TCustomDataSource* source) override;

 private:
  std::vector<TCustomDataSource*> FChanged;

  // --- the client group's requests (srv_group.cpp) ---
 public:
  // The group owns its server halves: they die with it.
  TDSSrvGroup();
  ~TDSSrvGroup() override;
  // The seance whose user the sessions of data are opened for (not owned; nil: user 0).
  void SetSeance(TSCSeance* seance) { FSeance = seance; }
  TSCSeance* Seance() const { return FSeance; }
  std::uint32_t UserNumber() const;
  // Connects "SrvDSGroup" to "ClDSGroup" on the transport.
  void TransportChanged() override;
  // Requests 100, 101, 102 and 104; other numbers do nothing (a call gets an empty answer).
  // Request 100 past kMaxConnectionDataSources data sources raises "Слишком много источников
  // данных соединения: не более %d".
  void HandleGroupCommand(int command, TObjMaker& request, TObjMaker* answer);
  static const TCommandTable& GroupCommands();
  // Whether a request of the group must run under the server's lock although its row is Shared:
  // one of its data sources needs it (TSrvDataSource::NeedsServerLock). A request may reach
  // every data source of the group (a move re-reads the slaves, a refresh builds them).
  bool NeedsServerLock();
  // The group answer of request 102: the state number, then id and selection per changed
  // data source that built one; the list is emptied. The caller owns the cell.
  PCell BuildChanged(bool singleReResolve, bool ownSlavesOnly);
  TSrvDataSource* GetSrvSource(int id) const;

 private:
  void OnGroupCreate(TObjMaker& request, TObjMaker* answer);
  void OnGroupFree(TObjMaker& request, TObjMaker* answer);
  void OnGroupRefresh(TObjMaker& request, TObjMaker* answer);
  void OnGroupRecheck(TObjMaker& request, TObjMaker* answer);

  TSCSeance* FSeance = nullptr;
};

class TSrvDataSource : public TCustomDataSource {
 public:
  KR_CLASS(TSrvDataSource, TCustomDataSource)

  TSrvDataSource();
  ~TSrvDataSource() override;
 private:
  // The destructor's first step: batched, a running modification cancelled.
  void CancelOnDestroy();

 public:

  // --- where the list comes from ---
  // The parts ResolveList hands out.
  static constexpr int kPartOwner = 1, kPartListPath = 2, kPartOrderPath = 4, kPartOrderAddr = 8,
                       kPartLink = 16;
  struct TListParts {
    std::unique_ptr<TOMDObjAddr> Owner;      // the object holding the list
    std::unique_ptr<TOMAttrAddr> ListPath;   // on the owner's class
    std::unique_ptr<TOMAttrAddr> OrderPath;  // on the element class; nil unordered
    std::unique_ptr<TOMAttrAddr> OrderAddr;  // what the list is ordered by (a sorting or the key)
    TDSLink* Link = nullptr;
  };
  // The master link the list is reached through (it becomes the active one); nil when none.
  TDSLink* ChooseListLink();
  // "Не удалось получить список объектов" without a link; nothing but the link without a master
  // object on it.
  TListParts ResolveList(const TOMAttrAddr* sortAttr, int wanted);
  const TOMDObjAddr* ListOwner() const { return FOwner.get(); }
  const TOMAttrAddr* ListPath() const { return FListPath.get(); }
  // Builds the sortings that were found missing when a list was opened, in one write block;
  // "Список не удалось построить" when one fails.
  void RunListRecalcs();
  int PendingRecalcs() const { return static_cast<int>(FRecalcs.size()); }
  // The object of a single-object data source: the current one, or, re-resolving, the one its
  // masters give.
  std::vector<std::unique_ptr<TOMDObjAddr>> SingleObject(bool reResolve);
  // Objects opened for the list's reads since the data source was made (window and search
  // work must stay near a window's worth).
  int ObjectLoads() const { return FLoads; }
  // Handlers of the external filter; each may clear the flag to drop the object.
  std::vector<std::function<void(const TOMDObjAddr* object, bool& passes)>> ExternalFilter;
  // Handlers that describe the external filter: each adds its lines (the state tree shows them).
  std::vector<std::function<void(std::vector<std::string>& lines)>> ExternalFilterDescription;
  // The extra filter of the slot (0-based); nil when the slot is empty.
  TDSFilter* ExtraFilter(int slot);
  // A script context in which a script runs on the object: under the server session's root for
  // client scripts, with the data access record over the reader (not owned) and the object as
  // "__CUROBJECT".
  std::unique_ptr<TContext> CreateScriptContext(const TOMDObjAddr* object, TCachedReader* reader);

  // --- the list ---
  // "DS должен быть списковым" for a single-object data source; "Список уже открыт!" when a
  // list is held at open count 0; "Список не был открыт" closing at open count 0.
  void OpenList(bool position);
  void CloseList();
  void ResetList();
  TListVal* List() const { return FList.get(); }
  int OpenCount() const { return FOpenCount; }
  int Direction() const { return FDirection; }
  // Places the open list on the object (by its order key and address); the position is kept
  // when it is not there.
  bool PositionOn(const TOMDObjAddr& address);
  bool PositionOnCurrent();

  // --- filters ---
  std::uint8_t FilterFlags();
  void ResetFilterFlags() { FFlagsKnown = false; }
  bool IndexOnly() const { return FIndexOnly; }
  int RangeFrom() const { return FRangeFrom; }
  int RangeTo() const { return FRangeTo; }
  // The object is remembered for the filters' attribute reads; nil under index-only.
  bool PassesFilters(const TOMDObjAddr* object);
  bool PassesFiltersAt(const TOMDObjAddr* address) { return PassesFilters(FIndexOnly ? nullptr : address); }
  std::unique_ptr<TAtomValue> ReadFormulaValue(TDataFormulaItem& item);
  TDSFilter* UserFilter();
  void NarrowRange();
  void CheckIndexOnly();

  // --- the window ---
  TDSSelection& Selection() { return *FSelection; }
  const std::vector<std::unique_ptr<TOMDObjAddr>>& LastWindow() const { return FLastWindow; }
  std::uint8_t Navigation() const { return FSelection->Navigation; }
  std::uint8_t KnownBits() const { return FKnown; }
  bool Moved() const { return FMoved; }
  // The addresses of the rows, also kept as the last window.
  std::vector<std::unique_ptr<TOMDObjAddr>> BuildWindow();
  // Move, GoToObject and Locate raise "Перемещение при модификации недопустимо" while a
  // modification runs.
  void Move(int kind, int count, bool reuse);
  void GoToObject(const TOMDObjAddr& address);
  bool HasRows();
  // Makes the first object of the list whose attribute matches the text current (by seeking
  // when the list is ordered by that attribute); false, the current object kept, when none.
  bool Locate(const TOMAttrAddr& attr, std::string_view text);
  bool Modifying() const { return FModifyType != dmtNone; }
  void SetModifyType(TDSModifyType type) { FModifyType = type; }
  TDSModifyType ModifyType() const { return FModifyType; }

  // --- overrides ---
  void ParamChanged(TConstRoute path) override;
  void CurrentChanged(TDSLink* link) override;
  void LinkChanged(TDSLink* link) override;
  void UpdateSlaves() override;

 protected:
  // The list value the data source reads (caller owns); nil when there is none. By default the
  // list attribute of the resolved owner, read in the calling thread's block of data.
  virtual std::unique_ptr<TListVal> ReadListValue();
  // The value of the attribute path on the object, with the outgoing functional (0 none).
  virtual std::unique_ptr<TAtomValue> ReadObjectValue(const TOMDObjAddr& object,
                                                      const TOMAttrAddr& attr, std::int32_t funcID);
  // The order attribute of the list (nil unordered).
  virtual const TOMAttrAddr* OrderAttr() const { return FOrderPath.get(); }
  // The class of the object; nil when it cannot be read.
  virtual TType* ReadObjectClass(const TOMDObjAddr& object);

 private:
  void RefuseMoveWhileModifying() const;
  int DisplayPos();
  bool StepDisplay(int sign);
  std::unique_ptr<TOMDObjAddr> AddrAtCursor();
  bool PassesAtCursor();
  bool HasFilters() { return FilterFlags() != 0; }
  int Walk(int steps, int sign, std::vector<std::unique_ptr<TOMDObjAddr>>* taken, bool* hitEnd);
  bool FindOneMore(int sign);
  bool SeekKey(int mode, const TAtomValue* key);
  void SettleBits(std::vector<std::unique_ptr<TOMDObjAddr>>& rows);
  void MoveRows(int count, bool reuse);
  void MoveToEnd(int count);
  void Scroll(int count);
  void SetCurrentFrom(const TOMDObjAddr* address);
  TStructVal* LoadObject(const TOMDObjAddr& object);
  void DropLoaded() { FLoaded.reset(); }
  bool PassesScriptFilter(const TOMDObjAddr* object);
  void ReadExtraFilter(int slot);
  const TDSSortingProps& SortingProps();

  std::unique_ptr<TListVal> FList;
  // Where in the list (raw index) an object was last found: an unordered list is searched
  // outward from here, as the window's objects stand next to each other.
  int FSeekHint = 0;
  int FOpenCount = 0;
  int FDirection = 1;
  std::uint8_t FFilterFlags = 0;
  bool FFlagsKnown = false;
  bool FIndexOnly = false;
  int FRangeFrom = 0, FRangeTo = 0;
  const TOMDObjAddr* FFilterObject = nullptr;
  std::unique_ptr<TDSFilter> FUserFilter;
  std::unique_ptr<TDSSelection> FSelection;
  std::vector<std::unique_ptr<TOMDObjAddr>> FLastWindow;
  // The object version of each row of the last window when it was read, and the list's.
  std::vector<std::uint32_t> FWindowVersions;
  std::uint32_t FListVersion = 0;
  std::uint8_t FKnown = 0;
  bool FMoved = false;
  // The selection's scroll map was made by a move since the last window: the next window is
  // built by its shift (once; a map kept after that only tells the selection what to send).
  bool FMapFresh = false;
  TDSModifyType FModifyType = dmtNone;

  // --- requests, modifications and selections (srv_requests.cpp, srv_group.cpp) ---
 public:
  TClass GetPeerClass() const override;
  // The client half's name, known without its class: the server program has no client half.
  std::string PeerClassName() const override;
  // Dispatches a request of the client half through ServerCommands; numbers that are not
  // requests do nothing. A post's error goes back as command 14; after every request but 5 a
  // session of data left open is logged and closed.
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;
  static const TCommandTable& ServerCommands();
  const TCommandTable* ServedCommands() const override { return &ServerCommands(); }
  // Whether the data source may reach what only the server's lock guards: the client's scripts
  // (a script filter, script columns), which may call anything in the process; reference
  // variables still to bind, read from the model's variables and the global variable list; a
  // running modification, whose apply may set off what its commit does; a sorted or filtered
  // list that may be resolved afresh (its first read, and a slave's after each move of its
  // master), which may add a sorting to the model.
  bool NeedsServerLock();
  TDSSrvGroup* SrvGroup() const;
  std::uint32_t UserNumber() const;

  // The object under modification (nil without one).
  const TOMDObjAddr* ModifyObject() const { return FModifyObject.get(); }
  // The object under modification while one runs, else the current object.
  TOMDObjAddr* ActingAddr() const;
  // Whether an object made by a new-object modification waits for its apply.
  bool HoldsCreatedObject() const { return FCreatedObject != nullptr; }
  // The most stored elements one modification keeps the old values of for its cancel: writes
  // that would change more are refused, so that a peer writing to ever new places cannot grow
  // them without end.
  std::size_t MaxEditUndo = 65536;
  void BeginModify(TDSModifyType kind, const TOMTypeAddr* requested, bool unlinked);
  // A cancel puts back everything the modification changed in the store, on this object and on
  // any other (written over references, by request 28, by the waves and reverse writes of the
  // values written), in one write block. When that fails nothing is put back and the error passes
  // on; the modification stays open unless closeOnFailure (the closes that nobody can answer:
  // the data source or its group going away, a modification that could not begin).
  void EndModify(bool apply, bool keep, bool closeOnFailure = true);
  // "Текущий объект не определен", "Объект не может быть удален".
  void DeleteCurrent(bool checkOthers);
  // Sets the attribute on the acting object in one write block; counted values of a new
  // object keep it on apply.
  void SetAttr(const TOMAttrAddr& attr, const TAtomValue* value, bool counted, std::int32_t funcID);
  void SetObjAttr(const TOMDObjAddr& object, const TOMAttrAddr& attr, const TAtomValue* value,
                  std::int32_t funcID);
  // The value of the attribute path on the object (nil: the acting object); nil when none.
  std::unique_ptr<TOMValue> GetAttrValue(const TOMAttrAddr& attr, std::int32_t funcID,
                                         const TOMDObjAddr* object);
  // The first required attribute the data source shows that is empty on the acting object.
  std::unique_ptr<TOMAttrAddr> FirstEmptyRequired();
  // Applies the running modifications of the non-blocked slaves, deepest first, each once.
  void ApplySlaves();
  // Puts the data source on its group's changed list when its data may have changed since the
  // last selection: a filtered one unless its builds were slow, a list one when the list's
  // version moved, another when a row's object version moved. Nothing while modifying.
  void CheckChanged();
  // Keeps the versions of the rows a selection just showed (and of the list), for CheckChanged.
  // A single-object data source keeps its current object's; a list one keeps them as the window
  // is built.
  void KeepVersions();
  // Recalculation of request 19: 0 blink, 1 recalculation on the current object, 2 path
  // recalculation from the list owner (1 on a single-object data source).
  void Recalculate(std::int32_t kind, const TOMAttrAddr& attr);
  // The state tree of request 23 (caller owns the cell).
  PCell GetStateTree();
  // The durations of the last three selection builds, newest first (milliseconds).
  const std::uint32_t* BuildTimes() const { return FRingMs; }
  // Bit 0 add, bit 1 edit, bit 2 delete, as the data source allows them now.
  std::uint8_t ComputeRights(bool currentRow);
  // Whether the attribute may be written on the object: an attribute of the object's class, no
  // list, and the test of the editability marks (EditMark).
  bool AttrWritable(const TOMDObjAddr& object, const TOMAttrAddr& attr, std::int32_t funcID);
  // One selection into the stream; false, nothing written, while batched or without a class.
  bool BuildSelection(plat::TStream& stream, bool singleReResolve, bool ownSlavesOnly);
  void BeginBatch() { ++FBatch; }
  // "Лишний вызов" below 0.
  void EndBatch();
  int BatchCount() const { return FBatch; }
  // BeginBatch on this data source and on every data source below it through slave links, each
  // once; answers them, for EndBatchAll.
  std::vector<TSrvDataSource*> BeginBatchAll();
  // EndBatch on each data source BeginBatchAll answered. The caller ends the batch before any of
  // them can be freed (no request of the client runs in between).
  static void EndBatchAll(const std::vector<TSrvDataSource*>& raised);
  // The process-wide number of the last selection written.
  static std::uint32_t LastSelectionNumber();
  // The depth of the recursive list walk of the report being generated (0 at the top).
  int ReportLevel() const { return FReportLevel; }
  // Request 20: every passing object as command 21, then the end mark (command 21 without a
  // cell); the slaves post their rows after each row of their master.
  void RepSelectionGenerate();
  // How many report generations are running in the process (a master's report runs its slaves').
  static int ReportDepth();
  bool ReportGenerating() const { return FReportGenerating; }

 protected:
  // Runs the action on the object (nil: the acting object) after making it current, in one
  // write block; the action's own answer is not looked at.
  void RunActionOnObject(TCustomTransactionAction& action, const TOMDObjAddr* object);

 private:
  void ReqContexts(TObjMaker& request, TObjMaker* answer);
  void ReqSetContextValue(TObjMaker& request, TObjMaker* answer);
  void ReqCreateLink(TObjMaker& request, TObjMaker* answer);
  void ReqDeleteMasterLink(TObjMaker& request, TObjMaker* answer);
  void ReqMove(TObjMaker& request, TObjMaker* answer);
  void ReqBeginModify(TObjMaker& request, TObjMaker* answer);
  void ReqEndModify(TObjMaker& request, TObjMaker* answer);
  void ReqGoToObject(TObjMaker& request, TObjMaker* answer);
  void ReqDeleteCurrent(TObjMaker& request, TObjMaker* answer);
  void ReqPing(TObjMaker& request, TObjMaker* answer);
  void ReqLocate(TObjMaker& request, TObjMaker* answer);
  void ReqSetAttrValue(TObjMaker& request, TObjMaker* answer);
  void ReqRequiredAttr(TObjMaker& request, TObjMaker* answer);
  void ReqClearAttr(TObjMaker& request, TObjMaker* answer);
  void ReqRecalculate(TObjMaker& request, TObjMaker* answer);
  void ReqReportSelection(TObjMaker& request, TObjMaker* answer);
  void ReqGetAttrValue(TObjMaker& request, TObjMaker* answer);
  void ReqStateTree(TObjMaker& request, TObjMaker* answer);
  void ReqSetLinkMaster(TObjMaker& request, TObjMaker* answer);
  void ReqQueryPending(TObjMaker& request, TObjMaker* answer);
  void ReqEvaluate(TObjMaker& request, TObjMaker* answer);
  void ReqSetPending(TObjMaker& request, TObjMaker* answer);
  void ReqSetObjectAttrValue(TObjMaker& request, TObjMaker* answer);
  void ReqHasRows(TObjMaker& request, TObjMaker* answer);
  void RunRequest(int command, TObjMaker& request, TObjMaker* answer);
  // ApplySlaves below the data sources already walked.
  void ApplySlaves(std::vector<const TCustomDataSource*>& walked);
  // The master link at a 0-based index of the client's master-link list: "Нет связи с мастером
  // с номером %d" for an index the client has no link at.
  TDSLink* ClientMasterLink(std::int32_t index);
  // Frees the link this half made for want of a link of the client's, so that the client's
  // links keep their positions in both halves' lists.
  void DropSuperLink();
  void SrvEmergencyCloseAfter(int command);
  void CreateObject(const TOMTypeAddr* requested, bool unlinked);
  // An applied new object joins the master objects whose reference leads to it.
  void LinkNewToMasters();
  // The new object's address with the element of the list owner's array reference it sits in;
  // the address unchanged when the list link's reference is no array or no element names it.
  std::unique_ptr<TOMDObjAddr> WithElement(const TOMDObjAddr& object);
  // The version of the list now open: its stored list's, else its owner's.
  std::uint32_t ListVersion();
  // The data version of the stored record (an object or a list's root page) as the thread's
  // open block sees it; 0 when there is none.
  static std::uint32_t RecordVersion(std::uint32_t id);
  void WriteCurObject(TStrTreeWrite& tree);
  void WriteListState(TStrTreeWrite& tree);
  // The class of the data source and its descendants, narrowed by the masters' references.
  std::vector<std::int32_t> CreatableClasses();
  // Checks that the attribute belongs to the acting object's class and passes the editability
  // test; raises a clear error otherwise.
  void CheckWritable(const TOMAttrAddr& attr, std::int32_t funcID);
  void WriteValue(const TOMAttrAddr& attr, const TAtomValue* value, std::int32_t funcID,
                  const TOMDObjAddr* object);
  // Clears the attribute on the object (nil: the one the data source works on).
  void ClearValue(const TOMAttrAddr& address, TAttr& attr, const TOMDObjAddr* object);
  // Puts back what the running modification changed, but for the object skip (0: none), in a
  // write block of its own.
  void PutBackChanges(TObjId skip);
  // Report rows (srv_report.cpp); nil posts the end mark.
  void PostReportRow(const TOMDObjAddr* object);
  std::unique_ptr<TOMDObjAddr> ReportSingleObject();
  void ReportSlaves();
  void ReportObject(const TOMDObjAddr& object);
  // The children along the recursive reference, depth first; path holds the objects above.
  void ReportChildren(const TOMDObjAddr& object, std::vector<std::uint32_t>& path);

  std::unique_ptr<TOMDObjAddr> FModifyObject;
  std::unique_ptr<TOMDObjAddr> FCreatedObject;
  std::unique_ptr<TOMDObjAddr> FPending;
  bool FHasPending = false;
  bool FNewSingleKept = false;
  // The running new object was made without its links' values.
  bool FModifyUnlinked = false;
  int FBatch = 0;
  std::int32_t FValuesSet = 0;
  // A modification writes each value at once, each in a write block of its own; the notes keep
  // what the stored elements held before, for its cancel (nil outside a modification).
  std::unique_ptr<TModifyNotes> FNotes;
  std::int32_t FModifyClass = 0;
  std::uint32_t FRingMs[3] = {0, 0, 0};
  int FReportLevel = 0;
  bool FReportGenerating = false;
  std::unique_ptr<TOMDObjAddr> FOwner;
  std::unique_ptr<TOMAttrAddr> FListPath, FOrderPath, FOrderAddr;
  TDSLink* FListLink = nullptr;
  // The link this half made itself to list the class's objects in the superclass object, for
  // want of a link of the client's; always the last master link, and unknown to the client.
  TDSLink* FSuperLink = nullptr;
  bool FResolved = false;
  std::vector<std::pair<std::unique_ptr<TOMDObjAddr>, std::unique_ptr<TOMAttrAddr>>> FRecalcs;
  TType* FNarrowClass = nullptr;
  std::int32_t FNarrowElem = 0;
  std::vector<std::unique_ptr<TDSFilter>> FExtraFilters;
  struct TScriptFilter;
  std::unique_ptr<TScriptFilter> FScript;
  std::unique_ptr<TDSSortingProps> FSortingProps;
  // The object read last, kept for the reads of the same block only: a value loaded in an
  // earlier block shows the data as they were then (DropLoaded at each request's and selection's
  // ends; the state and its version tell blocks apart within one).
  std::unique_ptr<TStructVal> FLoaded;
  const void* FLoadedState = nullptr;
  std::int32_t FLoadedVersion = 0;
  int FLoads = 0;
  // The selection's row readers: the current row with the contexts of modes 0 and 1, the other
  // rows with those of mode 1; made again when the contexts or the list link change.
  std::unique_ptr<TCortegeReader> FCurRowReader, FRowReader;
  const TDSLink* FReaderLink = nullptr;
  bool FReadersStale = true;

  // --- script values, editability marks, reference variables (srv_script.cpp) ---
 public:
  // The script values of the row: for every context with a script text, the script run on the
  // object, its atom result as script value number + 1 (a packed atom cell), or the text
  // "### ошибка вычисления" when it fails. A script is parsed again only when its text changed.
  void ScriptValues(const TOMDObjAddr& object, TCachedReader& reader, TDSSelectionRow& row);
  // The reader the script values of the rows read through (cleared per row).
  TCachedReader& ScriptReader();
  // The selection's marks: per context with an edit address, whether it may be edited on the
  // object (nil or an invalid address: every mark cleared).
  void ComputeMarks(const TOMDObjAddr* object);
  // Whether the attribute may be edited on the object through the functional (0 none): an
  // outgoing relation only without a functional and when the user may choose its value; any
  // other attribute when every step of its path exists on the object, the functional writes
  // back and the data engine lets the value be set. An error answers false.
  bool EditMark(const TOMDObjAddr& object, const TOMAttrAddr& attr, std::int32_t funcID);
  // Once, before the first selection or report: each own variable that refers to a global one
  // takes its value (mode 0 from the global variable, mode 1 from the nearest master holding
  // it, else the global one); the own variables then send their changes.
  void BindReferenceVariables();
  bool VariablesBound() const { return FVarsBound; }
  // Request 26: the expression run in a script context of the acting object with PARAM bound
  // to the value (lent, may be nil); the result is a new reference or nil.
  TValue* Evaluate(std::string_view text, TValue* param);
  // How many context scripts were parsed since the data source was made.
  int ScriptParses() const { return FScriptParses; }

 private:
  struct TScriptState;
  struct TScriptStateFree {
    void operator()(TScriptState* state) const;
  };
  TScriptState& Scripts();
  TContext* ScriptBase();
  // The row readers over the list link, made again when stale, when the link changed or when
  // forced (srv_group.cpp).
  void RebuildReaders(bool force);
  // The packed row the reader reads on the object (nil when the reader has no query); loaded
  // tells whether the object could be opened.
  PCellTree ReadRowTuple(TCortegeReader& reader, const TOMDObjAddr& object, bool& loaded);
  std::unique_ptr<TScriptState, TScriptStateFree> FScriptState;
  int FScriptParses = 0;
  bool FVarsBound = false;
};

// A batch for the life of a scope: of the data source alone, or of it and every data source below
// it (BeginBatchAll). An error of the end is logged, not raised.
class TSrvBatchScope {
 public:
  enum TReach : std::uint8_t { kSourceOnly, kWithSlaves };
  TSrvBatchScope(TSrvDataSource& source, bool active, TReach reach = kSourceOnly);
  ~TSrvBatchScope();
  TSrvBatchScope(const TSrvBatchScope&) = delete;
  TSrvBatchScope& operator=(const TSrvBatchScope&) = delete;

 private:
  std::vector<TSrvDataSource*> FRaised;
};

}  // namespace kr
