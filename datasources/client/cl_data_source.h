// The client half of a data source: what forms see. It keeps the selection (the rows a form
// shows), the modification state and the auto-apply mode; every operation that touches objects
// becomes a numbered request to its server half (datasources/protocol/ds_protocol.h), and
// selections arrive only through the group's RefreshSources (or a server's command 3).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "datasources/base/data_source.h"
#include "datasources/base/ds_selection.h"
#include "datasources/base/ds_sorting.h"

namespace kr {

class TAtomVal;
class TAttrSelectionContext;
class TCommandTable;
class TCortegeReader;
class TCustomTransport;
class TCustomVal;
class TDSClGroup;
class TDSFilter;
class TDSSelectionImage;
class TOMType;
class TStrTreeRead;
class TValue;

enum TAutoApplyMode : std::uint8_t { aamOff = 0, aamApply = 1, aamApplyAndClose = 2 };

// Report state bits.
constexpr std::uint8_t kDSReportLoaded = 1, kDSReportEnd = 2, kDSReportHold = 4;

class TClDataSource : public TCustomDataSource {
 public:
  KR_CLASS(TClDataSource, TCustomDataSource)
  KR_FIELDS(TClDataSource, TCustomDataSource,
            plat::ByteField<&TClDataSource::FAutoApplyMode>("AutoApplyMode").OmitDefault(),
            plat::BooleanField<&TClDataSource::FDefInvertList>("DefInvertList").OmitDefault(),
            plat::TextField<&TClDataSource::FObjCreateString>("ObjCreateString").OmitDefault(),
            plat::BooleanField<&TClDataSource::FCreateAutoApply>("CreateAutoApply").OmitDefault())

  TClDataSource();
  ~TClDataSource() override;

  // --- Settings ---
  TAutoApplyMode AutoApplyMode() const { return static_cast<TAutoApplyMode>(FAutoApplyMode); }
  void SetAutoApplyMode(TAutoApplyMode mode) { FAutoApplyMode = mode; }
  bool DefInvertList() const { return FDefInvertList; }
  void SetDefInvertList(bool value) { FDefInvertList = value; }
  const std::string& ObjCreateString() const { return FObjCreateString; }
  void SetObjCreateString(std::string value) { FObjCreateString = std::move(value); }
  bool CreateAutoApply() const { return FCreateAutoApply; }
  void SetCreateAutoApply(bool value) { FCreateAutoApply = value; }
  TDSSortingProps& SortingProps() { return *FSorting; }

  // --- Signals (the change signal is the base's) ---
  // Fired with the apply flag before request 9.
  TSignal& ModifyEndingSignal() { return *FModifyEnding; }
  TSignal& BeforeMoveSignal() { return *FBeforeMove; }
  // Fired with the finish kind.
  TSignal& EditFinishedSignal() { return *FEditFinished; }
  TSignal& DestroyingSignal() { return *FDestroyingSignal; }
  // Fired with the address (const TOMAttrAddr*) of an empty required attribute.
  TSignal& RequiredFieldSignal() { return *FRequiredField; }
  // Fired with a pointer to a bool a handler sets when it closed the form.
  TSignal& ApplyAndCloseSignal() { return *FApplyAndClose; }
  TSignal& ClassChangedSignal() { return *FClassChanged; }
  TSignal& FreeingSignal() { return *FFreeing; }

  // --- State ---
  TDSSelection& Selection() { return *FSelection; }
  TDSClGroup* GetClGroup() const;
  bool HasCurrentObject() const;
  // Nil without a current row or object.
  const TOMDObjAddr* GetCurrentObjAddr() const;
  TDSModifyType ModifyType() const { return FModifyType; }
  bool IsModifying() const { return FModifyType != dmtNone; }
  bool IsChanged() const { return FChanged; }
  bool IsClosed() const { return FClosed; }
  int DataVersion() const { return FDataVersion; }
  bool FirstSync() const { return FFirstSync; }
  void ClearFirstSync() { FFirstSync = false; }
  bool RefreshPending() const { return FRefreshPending; }
  int UpdateLock() const { return FUpdateLock; }
  std::uint8_t ReportState() const { return FReportState; }
  // The master link the selection's list-link field names; nil for 0.
  TDSLink* GetListLink() const;
  // The script value of the context in the row (its packed atom cell), nil when absent.
  PConstCell ReadRowScriptCell(const TAttrSelectionContext& context, int row) const;

  // --- Reading values of the rows (no request) ---
  // The context's value in the row, read from the row's values tree by the context's column
  // (number, attribute path, outgoing functional). A context with an object address of its own
  // reads that object's entry of the row (added empty on first use). The holder is cleared for a
  // row outside the selection or an entry without values; a values tree without the column
  // raises the tuple reader's error.
  void ReadRowValue(TAttrSelectionContext& context, int row, TCustomVal& holder);
  // The same for the current row; cleared without a current object.
  void ReadCurrentValue(TAttrSelectionContext& context, TCustomVal& holder);
  // The context's script value in the row unpacked into the holder's atom; cleared when absent.
  void ReadRowAtomValue(const TAttrSelectionContext& context, int row, TAtomVal& holder);
  void ReadCurrentAtomValue(const TAttrSelectionContext& context, TAtomVal& holder);
  // The query the rows are read with; rebuilt whenever changed contexts are sent.
  TCortegeReader& TupleReader();

  // --- Filters ---
  // The user filter (record field 8) as text, printed and parsed against the class and the own
  // variables; "" for none. A text that does not parse raises and leaves the field as it was.
  std::string GetUserFilterText();
  void SetUserFilterText(const std::string& text);
  // The extra filters (not owned: the data parts that add them own them); slot i is stored in
  // child i + 1 of record field 13. A filter not in the list is ignored by Store and Remove.
  void StoreFilter(TDSFilter* filter);
  // Into the first empty slot, else appended; then stored.
  void AddFilter(TDSFilter* filter);
  // Its slot and the slot's child are emptied.
  void RemoveFilter(TDSFilter* filter);
  int ExtraFilterCount() const { return static_cast<int>(FExtraFilters.size()); }
  TDSFilter* ExtraFilter(int slot) const { return FExtraFilters.at(static_cast<std::size_t>(slot)); }

  // --- Operations that make requests ---
  void SetContextValue(const TAttrSelectionContext& context, PCell value, bool direct, bool raw);
  void SetAttrValue(const TOMAttrAddr& address, PCell value, bool quiet, int functional);
  void SetObjectAttrValue(const TOMDObjAddr& object, const TOMAttrAddr& address, PCell value,
                          int functional);
  void ClearAttr(const TOMAttrAddr& address);
  void Move(int kind, int count);
  // classAddr: the class of the object to make for dmtNew (nil: the first creatable class).
  void BeginModify(TDSModifyType kind, const TOMTypeAddr* classAddr, bool unlinked);
  void EndModify(bool apply, bool keep);
  void Apply() { EndModify(true, false); }
  // 0 OK, 1 apply, 2 cancel.
  void FinishEdit(int kind);
  // GoToObject, Locate and Move apply a running modification first.
  void GoToObject(const TOMDObjAddr* address);
  void DeleteCurrent();
  bool Locate(const TOMAttrAddr& address, const std::string& text);
  bool HasRows();
  void RequiredCheck();
  void Recalculate(int kind, const TOMAttrAddr& address);
  // The value object of the answered value (caller owns); nil when no value came.
  std::unique_ptr<TCustomVal> GetAttrValue(const TOMAttrAddr& address, int functional,
                                             const TOMDObjAddr* object);
  // The class of the object the attribute address leads to from the object (the object's own
  // class for nil): its type attribute read on the server. Nil when the answer holds no type
  // number or the number names no type.
  TOMType* QueryObjectClass(const TOMAttrAddr* address, const TOMDObjAddr* object);
  // The result (a new reference, nil for none).
  TValue* EvaluateOnServer(const std::string& expression, TValue* value);
  void SetPendingObject(const TOMDObjAddr* address);
  bool QueryPendingObject();
  std::unique_ptr<TStrTreeRead> RequestStateTree();
  void SetLinkMasterObject(TDSLink* link, const TOMDObjAddr* address);
  void DeleteMasterLink(TDSLink* link);
  // The server half makes its own link first; a data source that is not connected has no server
  // half to carry the link later and refuses it ("Источник данных не подключен").
  TDSLink* CreateLink() override;
  void RequestReportSelection();

  // --- Internal steps (public for the group and the data parts) ---
  // Ends the running modifications of the non-blocked slaves, however far down, each once.
  void ApplySlaves();
  void SendContexts();
  void SyncRecord();
  // SyncRecord here and on every slave, however far down, each once.
  void SyncAll();
  void NotifyChanged(bool withSlaves);
  void PostRefresh(std::uint8_t flags);
  // A context that joined or changed after the source read gets its value and editability only
  // with a read that carries it: posts one refresh (however many parts change meanwhile).
  // Nothing before the first read or while no context changed.
  void ReadChangedContexts();
  void LockUpdates() { ++FUpdateLock; }
  void UnlockUpdates() {
    if (FUpdateLock > 0) --FUpdateLock;
  }
  // Frees the old loopback connection; with a transport makes the local one for command 16.
  void SetLoopback(TCustomTransport* loopback);
  TTransportConnection* LoopbackConnection() const { return FLoopback.get(); }

  // Called after a selection arrived.
  virtual void SelectionLoaded();
  // Takes a selection read from the server (kept rows from the current one).
  void TakeSelection(TDSSelectionImage& image);

  // --- Report rows ---
  bool ReadReportRow();
  void DropReportRow();
  // Reads and drops the next report row; when one was read, the same for every single-object
  // slave, however far down (one reached through two masters once for each, as the server sends
  // its rows; never one already on the way down).
  bool NextReportRow();
  void HoldReportRow() { FReportState |= kDSReportHold; }
  int QueuedReportRows() const { return static_cast<int>(FReportRows.size()); }

  // --- Overrides ---
  // The base, then the sorting settings re-target themselves to the class.
  void Refresh() override;
  void ClassAddrChanged() override;
  TClass GetPeerClass() const override;
  // "TSrvDataSource" also where the process holds no server half (a remote client).
  std::string PeerClassName() const override { return "TSrvDataSource"; }
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;
  void RefreshLinks() override;
  void SaveToMaker(TComponentSaver& saver) override;
  void LoadFromMaker(TComponentSaver& saver) override;
  void AssignFrom(const TClDataSource& source);

  // The commands the client half accepts (3, 14 and 21 from the server, 16 on the loopback).
  static const TCommandTable& ClientCommands();

 private:
  // The walks of ApplySlaves and SyncAll below the data sources already walked, and of
  // NextReportRow below the data sources on the way down.
  void ApplySlaves(std::vector<const TCustomDataSource*>& walked);
  void SyncAll(std::vector<const TCustomDataSource*>& walked);
  bool NextReportRow(std::vector<const TCustomDataSource*>& walked);
  void HandleLoopback(int command, TObjMaker& request, TObjMaker* answer);
  void OnSelection(TObjMaker& request, TObjMaker* answer);
  void OnServerError(TObjMaker& request, TObjMaker* answer);
  void OnDeferredRefresh(TObjMaker& request, TObjMaker* answer);
  void OnReportRow(TObjMaker& request, TObjMaker* answer);
  TTransportConnection& RequireConnection() const;
  void EndModifyCore(bool apply, bool keep, bool reread);
  // A move of the current row (Move, GoToObject, Locate) first applies the running modification,
  // after its required check: the form never shows one object while the writes reach another.
  // True when one was applied.
  bool ApplyBeforeMove();
  std::int32_t ReportWaitMs();
  // The user filter read from field 8 against the class and the own variables.
  std::unique_ptr<TDSFilter> ReadUserFilter();
  void StoreFilterSlot(std::size_t slot);

  bool FFirstSync = true;
  bool FRefreshPending = false;
  std::uint8_t FRefreshFlags = 0;
  int FUpdateLock = 0;
  std::unique_ptr<TSignal> FModifyEnding, FBeforeMove, FEditFinished, FDestroyingSignal,
      FRequiredField, FApplyAndClose, FClassChanged, FFreeing;
  std::unique_ptr<TCortegeReader> FReader;
  std::vector<TDSFilter*> FExtraFilters;  // not owned; nil for an empty slot
  int FDataVersion = 0;
  std::uint8_t FAutoApplyMode = aamOff;
  TCustomTransport* FLoopbackTransport = nullptr;
  std::unique_ptr<TTransportConnection> FLoopback;
  TDSModifyType FModifyType = dmtNone;
  std::unique_ptr<TDSSelection> FSelection;
  std::deque<TCellHolder> FReportRows;  // nil: the end mark
  std::unique_ptr<TDSSortingProps> FSorting;
  bool FChanged = false;
  bool FDefInvertList = false;
  std::uint8_t FReportState = 0;
  std::int32_t FReportWait = -1;
  // A report was requested and its end mark not read yet; the server's error for it, if any.
  bool FReportRequested = false;
  std::string FReportError;
  bool FClosed = false;
  std::string FObjCreateString;
  bool FCreateAutoApply = false;
};

}  // namespace kr
