#include "components/data/data_part.h"

#include <exception>

#include "components/data/data_part_panels.h"
#include "data/values/atom_dates.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/text/parser.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "runtime/session/client_session.h"
#include "storage/base/calendar_text.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

bool IsCalendarClass(TClass valueClass) {
  return valueClass == &TAtomDate::ClassInfo() || valueClass == &TAtomTime::ClassInfo() ||
         valueClass == &TAtomEvent::ClassInfo();
}

}  // namespace

const plat::TEnumType& DPEditModeType() {
  static const plat::TEnumType type("TDPEditMode", {"dpemAuto", "dpemAlwaysOff", "dpemAlwaysOn"});
  return type;
}

// --- TDPAction -----------------------------------------------------------------------------------

TDPAction::TDPAction(plat::TComponent* owner) : TKRAction(owner) {}

TDPAction::~TDPAction() = default;

void TDPAction::SaveToMaker(TObjMaker& maker) {
  if (Name().empty()) RaiseError(kActionNameEmpty);
  TComponentSaver::SaveComponentProps(this, &maker);
}

void TDPAction::LoadFromMaker(TObjMaker& maker) {
  const std::string own = Name();
  // "Selected" is written only when set, so its absence means "not offered": a part that makes
  // an action offered from the start (the attribute part's "Select") must not offer it again
  // after the designer withdrew it.
  FSelected = false;
  TComponentSaver::LoadComponentProps(this, &maker);
  if (Name() != own) {
    // The part finds its actions by name: the action keeps the one it had.
    SetName(own);
    RaiseError(kActionNameMismatch);
  }
}

// --- TCustomDataPart -----------------------------------------------------------------------------

TCustomDataPart::TCustomDataPart(plat::TComponent* owner) : TCoreComponent(owner) {
  FActionList = new TKRActionList(this);
}

TCustomDataPart::~TCustomDataPart() {
  ForgetDataSource();
  if (FSession) RemoveFreeNotification(FSession);
  FVal.reset();
}

bool TCustomDataPart::IsSortKey() { return false; }
bool TCustomDataPart::CanSort() { return false; }
void TCustomDataPart::SetSortKey(bool) { RaiseError(kSortForbidden); }
bool TCustomDataPart::IsEditable() { return false; }
bool TCustomDataPart::IsDirectEdit() { return false; }
std::string TCustomDataPart::GetValueText() { return {}; }
void TCustomDataPart::SetValueText(const std::string&) {}
void TCustomDataPart::Recalculate() {}

void TCustomDataPart::ApplyValue() {
  // Starting a modification may refresh the part and make a new holder from the server's row;
  // the edited value must survive that, so it is held aside meanwhile.
  std::unique_ptr<TCustomVal> pending = std::move(FVal);
  try {
    EnsureModifying();
  } catch (...) {
    FVal = std::move(pending);
    throw;
  }
  FVal = std::move(pending);
}

std::string TCustomDataPart::GetDisplayName() { return {}; }
void TCustomDataPart::ListModeChanged() {}

void TCustomDataPart::BindDataSource(TClDataSource*) {
  TSignalConnections* connections = GetConnections();
  if (!connections) return;
  connections->DisconnectMethod(SignalHandler<&TCustomDataPart::DataSourceSignal>(this));
  if (FDataSource) {
    connections->Connect(FDataSource->ChangeSignal(),
                         SignalHandler<&TCustomDataPart::DataSourceSignal>(this));
  }
}

void TCustomDataPart::SettingStarted(TDPAction* action) {
  if (OnSettingStarted) OnSettingStarted(this, action);
}

void TCustomDataPart::SettingFinished(TDPAction* action, bool success) {
  if (OnSettingFinished) OnSettingFinished(this, action, success);
}

void TCustomDataPart::NotifyValueChanged() {
  if (OnValueChanged) OnValueChanged(this);
}

void TCustomDataPart::ResetCache() {}

void TCustomDataPart::NotifyCaptionChanged() {
  if (OnCaptionChanged) OnCaptionChanged(this);
}

void TCustomDataPart::EditModeChanged() {}
void TCustomDataPart::DataSourceChanged() {}
void TCustomDataPart::OutFuncChanged() {}
std::string TCustomDataPart::ClassCaption() const { return ClassType().ClassName(); }
std::string TCustomDataPart::GetDescription() { return {}; }
TClass TCustomDataPart::GetPropPanelClass() { return nullptr; }

void TCustomDataPart::SaveToMaker(TObjMaker& maker) {
  TComponentSaver::SaveComponentProps(this, &maker);
  const int count = FActionList->Count();
  if (count == 0) return;
  TObjMaker list(TObjMaker::CreateNew);
  for (int i = 0; i < count; ++i) {
    auto* action = dynamic_cast<TDPAction*>(FActionList->GetAction(i));
    if (!action) continue;
    TMakerChildScope child(list, i + 1);
    action->SaveToMaker(list);
  }
  TComponentSaver(&maker).WriteValue(kDataPartActionsKey, list.DetachTree(true));
}

void TCustomDataPart::LoadFromMaker(TObjMaker& maker) {
  // Subclass setters only store what they read; the owner clears the flag once the whole form is
  // read and the part brings its derived state up to date (OutFuncChanged).
  FLoading = true;
  TComponentSaver::LoadComponentProps(this, &maker);
  PCell actions = TComponentSaver(&maker).ReadValue(kDataPartActionsKey);
  if (!actions) return;
  TObjMaker list;
  OpenCheckedRecord(actions, list);
  const int count = list.ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    if (!list.IsNode(i)) continue;
    TMakerChildScope child(list, i);
    const std::string name = CellToString(FindKeyedValue(list, "Name"));
    // A child naming no action of this part (an older or foreign record) is passed over.
    auto* action =
        name.empty() ? nullptr : dynamic_cast<TDPAction*>(FActionList->FindByName(name));
    if (action) action->LoadFromMaker(list);
  }
}

void TCustomDataPart::UpdateContext() {}
std::string TCustomDataPart::GetTemplate() { return {}; }
void TCustomDataPart::SetValue(const TOMDObjAddr*, TCustomVal*) {}
void TCustomDataPart::UpdateActions() {}
bool TCustomDataPart::CanWrite() { return false; }
bool TCustomDataPart::FindText(const std::string&) { return false; }
bool TCustomDataPart::HasFilter() { return false; }
void TCustomDataPart::ClearFilter() {}
std::string TCustomDataPart::GetCaption() { return ClassType().ClassName(); }
void TCustomDataPart::RefreshState() { UpdateActions(); }
void TCustomDataPart::DataChanged() { UpdateActions(); }

// --- The value ---

TCustomVal* TCustomDataPart::GetVal() {
  EnsureVal();
  if (FVal) Recalculate();
  return FVal.get();
}

TCustomVal* TCustomDataPart::EnsureVal() {
  if (!FVal) FVal = CreateVal();
  return FVal.get();
}

TAtomValue* TCustomDataPart::GetAtomValue() {
  auto* holder = dynamic_cast<TAtomVal*>(GetVal());
  return holder ? holder->GetAtom() : nullptr;
}

void TCustomDataPart::SetVal(std::unique_ptr<TCustomVal> value) {
  FVal = std::move(value);
  ValueEdited();
}

void TCustomDataPart::ValueEdited() {
  ApplyValue();
  if (OnValueApplied) OnValueApplied(this);
}

bool TCustomDataPart::CanEdit() { return FEditMode != dpemAlwaysOff && IsEditable(); }

void TCustomDataPart::EnsureModifying() {
  if (!FSession || !FSession->IsRunMode()) RaiseError(kModifyForbidden);
  if (FAutoModify && FDataSource && !FDataSource->IsModifying()) {
    FDataSource->BeginModify(dmtEdit, nullptr, false);
  }
}

void TCustomDataPart::PutVal(std::unique_ptr<TCustomVal> value) { FVal = std::move(value); }

// --- Properties ---

void TCustomDataPart::SetRow(std::int32_t row) {
  if (row == FRow) return;
  FRow = row;
  ResetCache();
}

void TCustomDataPart::SetDataSource(TClDataSource* source) {
  if (source == FDataSource) return;
  TClDataSource* old = FDataSource;
  if (old) RemoveFreeNotification(old);
  FDataSource = source;
  if (source) FreeNotification(source);
  BindDataSource(old);
}

void TCustomDataPart::SetIsCurrentRow(bool value) { FIsCurrentRow = value; }

void TCustomDataPart::SetListMode(bool value) {
  if (value == FListMode) return;
  FListMode = value;
  ListModeChanged();
}

void TCustomDataPart::SetSession(TClientSession* session) {
  if (session == FSession) return;
  if (FSession) RemoveFreeNotification(FSession);
  FSession = session;
  if (session) FreeNotification(session);
}

void TCustomDataPart::SetEditMode(TDPEditMode mode) {
  if (mode == FEditMode) return;
  FEditMode = mode;
  EditModeChanged();
}

void TCustomDataPart::SetOwnerEntity(plat::TComponent* entity) {
  if (entity == FOwnerEntity) return;
  if (FOwnerEntity && FOwnerEntity != Owner()) RemoveFreeNotification(FOwnerEntity);
  FOwnerEntity = entity;
  if (entity && entity != Owner()) FreeNotification(entity);
}

void TCustomDataPart::SetActionsHidden(bool value) {
  if (value == FActionsHidden) return;
  FActionsHidden = value;
  UpdateActions();
}

bool TCustomDataPart::AcceptsValueType(const TDPValueType& valueType) const {
  return !ValueTypeFilter || ValueTypeFilter(valueType);
}

// --- Records ---

PCell TCustomDataPart::SaveToCell() {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveToMaker(maker);
  return maker.DetachTree(true);
}

void TCustomDataPart::LoadFromCell(PConstCell cell) {
  TObjMaker maker;
  OpenCheckedRecord(cell, maker);
  LoadFromMaker(maker);
}

void TCustomDataPart::Assign(const TObject* source) {
  auto* part = dynamic_cast<const TCustomDataPart*>(source);
  if (!part) RaiseInvalidCast();
  // Saving does not change the part; the record writer is the only way to reach every
  // subclass's stored state.
  TObjMaker maker(TObjMaker::CreateNew);
  const_cast<TCustomDataPart*>(part)->SaveToMaker(maker);
  // A copy is no form being read: nobody would clear the loading flag afterwards, so the part
  // leaves it as it was and, outside loading, brings its derived state up to date itself.
  const bool wasLoading = FLoading;
  try {
    LoadFromMaker(maker);
  } catch (...) {
    FLoading = wasLoading;
    throw;
  }
  FLoading = wasLoading;
  if (!wasLoading) OutFuncChanged();
}

void TCustomDataPart::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FSession) FSession = nullptr;
  if (component == FOwnerEntity) FOwnerEntity = nullptr;
  if (component == FDefaultAction) FDefaultAction = nullptr;
  if (component != FDataSource) return;
  // The source is going: the part unbinds as if switched to no source, so that nothing it took
  // from the source (its filter, a value read from it) outlives it. The going source itself is
  // not handed on, being half destroyed already.
  FDataSource = nullptr;
  if (IsDestroying()) return;
  try {
    BindDataSource(nullptr);
  } catch (const std::exception&) {
    // The source is gone whatever the part makes of it; the error must not stop its freeing.
  }
}

TDPAction* TCustomDataPart::AddAction(TDPAction* action) {
  FActionList->AddAction(action);
  return action;
}

void TCustomDataPart::DataSourceSignal(TObject*, std::intptr_t) { DataSourceChanged(); }

void TCustomDataPart::ForgetDataSource() {
  if (!FDataSource) return;
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TCustomDataPart::DataSourceSignal>(this));
  }
  RemoveFreeNotification(FDataSource);
  FDataSource = nullptr;
}

// --- TDPCustomText -------------------------------------------------------------------------------

void TDPCustomText::SetTemplate(const std::string& value) {
  if (value == FTemplate) return;
  FTemplate = value;
  NotifyCaptionChanged();
}

std::string TDPCustomText::GetTemplate() { return FTemplate; }

std::string TDPCustomText::GetValueText() { return TCustomVal::GetText(GetVal()); }

void TDPCustomText::SetValueText(const std::string& text) {
  TCustomVal* holder = EnsureVal();
  if (!holder) return;
  TAtomValue* atom = AtomOf(holder);
  const bool calendar = atom && IsCalendarClass(&atom->ClassType());
  try {
    if (calendar) {
      // The typed text is completed from the old value into a fresh holder; the old one stays
      // in place when anything fails.
      std::unique_ptr<TCustomVal> fresh = CreateVal();
      TAtomValue* freshAtom = AtomOf(fresh.get());
      if (!freshAtom) RaiseError(kBadValueKind);
      freshAtom->SetText(CompleteDateTimeText(text, atom, &freshAtom->ClassType()));
      PutVal(std::move(fresh));
    } else {
      TCustomVal::SetText(holder, text);
    }
  } catch (const plat::EConvertError& e) {
    // The user typed it: the refusal names the field it was typed into.
    const std::string name = GetDisplayName();
    if (name.empty()) throw;
    throw plat::EConvertError(plat::Format("Поле \"%s\": %s", {name, std::string(e.what())}));
  }
  ValueEdited();
}

std::string CompleteDateTimeText(const std::string& text, const TAtomValue* oldValue,
                                 TClass targetClass) {
  if (!IsCalendarClass(targetClass)) RaiseError(kBadValueKind);
  const bool hasOld = oldValue && !oldValue->IsUnset();
  TClass oldClass = hasOld ? &oldValue->ClassType() : nullptr;
  if (hasOld && !IsCalendarClass(oldClass)) RaiseError(kBadValueKind);

  TKRParser parser;
  parser.SetText(text);
  TPackedDate date;
  const bool hasDate = ParseDateText(parser, date);
  parser.SkipSpaces();
  TTimeRec time;
  const bool hasTime = ParseTimeText(parser, time);
  if (!hasDate && !hasTime) StrToEvent(text);  // raises the parser's error

  if (hasOld) {
    const bool oldHasDate = oldClass != &TAtomTime::ClassInfo();
    const bool oldHasTime = oldClass != &TAtomDate::ClassInfo();
    const TEventRec old = GetEventRec(oldValue);
    if (!hasDate && oldHasDate) date = old.Date;
    if (!hasTime && oldHasTime) time = TTimeRec{old.Hour, old.Minute, old.Second};
  }
  if (targetClass == &TAtomDate::ClassInfo()) return PackedDateToStr(date);
  if (targetClass == &TAtomTime::ClassInfo()) return TimeRecToStr(time);
  return EventRecToStr(TEventRec{date, time.Hour, time.Minute, time.Second});
}

// --- Records --------------------------------------------------------------------------------------

void OpenCheckedRecord(PConstCell cell, TObjMaker& maker) {
  if (CellKind(cell) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  }
  CheckCellTreeBlock(cell, CellSize(cell));
  maker.SetTree(const_cast<PCell>(cell));
  maker.SetOwnsTree(false);
}

// --- Copies and the class list -------------------------------------------------------------------

std::unique_ptr<TCustomDataPart> CloneDataPart(const TCustomDataPart* part) {
  if (!part) return nullptr;
  std::unique_ptr<TCustomDataPart> copy = part->ClassType().CreateAs<TCustomDataPart>();
  copy->Assign(part);  // a failure frees the copy on the way out
  return copy;
}

TClassList& DataPartClassList() {
  static TClassList list(&TCustomDataPart::ClassInfo());
  return list;
}

void RegisterDataPartClasses(std::initializer_list<TClass> classes) {
  DataPartClassList().RegisterClasses(classes);
}

std::unique_ptr<TCustomDataPart> CreateDataPart(const std::string& className) {
  return DataPartClassList().FindClass(className)->CreateAs<TCustomDataPart>();
}

void RegisterDataPartBaseClasses() {
  // The panels are named by class name in the global class list; registering is repeatable.
  TClassList& stored = StoredClassList();
  for (TClass panel :
       {&TDataPartPropPanel::ClassInfo(), &TSelectDataPartPropPanel::ClassInfo()}) {
    if (!stored.Contains(panel)) stored.RegisterClass(panel);
  }
}

bool ValueShowsNothing(TCustomVal* value) {
  if (!value) return true;
  return value->IsUnset() || value->DoIsEmpty();
}

}  // namespace kr
