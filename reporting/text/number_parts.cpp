/*
 * Implements two data parts that show running numbers in reports, one for pages and one for rows,
 * and the panel that sets up the row number. The page number is computed afresh from the report
 * page count at each page signal. The row number is a counter kept in the part's own value: a
 * change of its data source steps it, and a change of a second, resetting source puts it back to
 * the start number. The resetting source is chosen in the panel, restored from a stored directory
 * index, or found automatically among the masters outside design mode.
 */
#include "reporting/text/number_parts.h"

#include <cmath>
#include <mutex>

#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/reports/report_page.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

std::unique_ptr<TCustomVal> NumberHolder(long double value) {
  return TAtomVal::CreateAtom(TAtomFloat::CreateNum(value), nullptr);
}

// Puts the number into the part's holder (made when absent).
void HoldNumber(TCustomDataPart& part, long double value) {
  // Nothing is written when the part's value is not a floating number atom.
  if (auto* number = dynamic_cast<TAtomFloat*>(AtomOf(part.EnsureVal()))) {
    number->SetValue(value);
  }
}

long double HeldNumber(TCustomDataPart& part) {
  return TAtomFloat::GetValue(dynamic_cast<TAtomFloat*>(AtomOf(part.EnsureVal())));
}

}  // namespace

// --- TDPPrintPageNum -----------------------------------------------------------------------------

TDPPrintPageNum::TDPPrintPageNum(plat::TComponent* owner) : TDPCustomText(owner) {
  // Connected for the whole life of the part; the destructor disconnects the same handler.
  if (TSignalConnections* connections = GetConnections()) {
    connections->Connect(ReportPageSignal(), SignalHandler<&TDPPrintPageNum::PageSignalled>(this));
  }
}

TDPPrintPageNum::~TDPPrintPageNum() {
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPPrintPageNum::PageSignalled>(this));
  }
}

std::unique_ptr<TCustomVal> TDPPrintPageNum::CreateVal() { return NumberHolder(1); }

void TDPPrintPageNum::NotifyValueChanged() {
  TDPCustomText::NotifyValueChanged();
  // The count plus one: a count of 0 gives 1, which is also the value CreateVal starts with, and a
  // count of 4 gives 5.
  HoldNumber(*this, static_cast<long double>(ReportPageCount()) + 1);
}

void TDPPrintPageNum::PageSignalled(TObject*, std::intptr_t) { NotifyValueChanged(); }

std::string TDPPrintPageNum::GetDisplayName() { return "Номер страницы"; }
std::string TDPPrintPageNum::GetCaption() { return "Номер страницы"; }
std::string TDPPrintPageNum::ClassCaption() const { return "Номер страницы отчёта"; }
std::string TDPPrintPageNum::GetDescription() { return "Выдает номер страницы отчёта"; }

// --- TDPPrintLineNum -----------------------------------------------------------------------------

TDPPrintLineNum::TDPPrintLineNum(plat::TComponent* owner) : TDPCustomText(owner) {}

TDPPrintLineNum::~TDPPrintLineNum() {
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPPrintLineNum::Step>(this));
    connections->DisconnectMethod(SignalHandler<&TDPPrintLineNum::Reset>(this));
  }
  // The resetting source may live on, so it must not keep a notification entry for a destroyed
  // part.
  if (FResetSource) FResetSource->RemoveFreeNotification(this);
}

std::unique_ptr<TCustomVal> TDPPrintLineNum::CreateVal() { return NumberHolder(FStartFrom); }

// Each call moves the counter, whoever makes it, so this must not be used as a plain refresh. With
// a start number of 1, two calls after a reset leave 3.
void TDPPrintLineNum::NotifyValueChanged() {
  TDPCustomText::NotifyValueChanged();
  HoldNumber(*this, HeldNumber(*this) + 1);
}

void TDPPrintLineNum::Step(TObject*, std::intptr_t) { NotifyValueChanged(); }

// Writes the start number directly, because going through NotifyValueChanged would add one to it.
void TDPPrintLineNum::Reset(TObject*, std::intptr_t) { HoldNumber(*this, FStartFrom); }

void TDPPrintLineNum::BindDataSource(TClDataSource* oldSource) {
  TDPCustomText::BindDataSource(oldSource);
  TSignalConnections* connections = GetConnections();
  if (!connections) return;
  // The old step connection goes first, so a repeated binding cannot count one change twice. The
  // reset connection is a separate handler and stays as it is.
  connections->DisconnectMethod(SignalHandler<&TDPPrintLineNum::Step>(this));
  if (TClDataSource* source = DataSource()) {
    connections->Connect(source->ChangeSignal(), SignalHandler<&TDPPrintLineNum::Step>(this));
  }
}

// Moves the reset connection and the free notification from the old source to the new one. The
// stored index and the automatic flag are left to the callers, which is what separates a chosen
// source from an automatic one.
void TDPPrintLineNum::BindResetSource(TClDataSource* source) {
  if (FResetSource == source) return;
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPPrintLineNum::Reset>(this));
  }
  if (FResetSource) FResetSource->RemoveFreeNotification(this);
  FResetSource = source;
  if (!source) return;
  source->FreeNotification(this);
  if (TSignalConnections* connections = GetConnections()) {
    connections->Connect(source->ChangeSignal(), SignalHandler<&TDPPrintLineNum::Reset>(this));
  }
}

void TDPPrintLineNum::SetResetSource(TClDataSource* source) {
  // Chosen now, so no longer automatic: its index is stored even when the automatic rule had
  // bound the same source.
  FBoundAutomatically = false;
  BindResetSource(source);
  // A null source stores the automatic index. A caller that wants no reset at all must set its
  // index after this call, as the panel's ApplyValues does.
  FResetDSIndex = source ? source->GetDirectoryIndex() : kAutoReset;
}

// Null when the index is not positive, when there is no owner entity or directory, or when the
// found source is not a client one.
TClDataSource* TDPPrintLineNum::DirectorySource(std::int32_t index) const {
  auto* entity = dynamic_cast<TScenarioEntity*>(OwnerEntity());
  TScenarioDSDirectory* directory = entity ? entity->GetDirectory() : nullptr;
  return directory && index > 0 ? dynamic_cast<TClDataSource*>(directory->FindByIndex(index))
                                : nullptr;
}

void TDPPrintLineNum::OutFuncChanged() {
  TDPCustomText::OutFuncChanged();
  // A stored positive index can be resolved only once the part has an owner. If the source is not
  // found the index stays, so a later call tries again.
  if (FResetDSIndex <= 0 || FResetSource || !OwnerEntity()) return;
  if (TClDataSource* source = DirectorySource(FResetDSIndex)) {
    const std::int32_t index = FResetDSIndex;
    SetResetSource(source);
    // A source answering another index still keeps the index that was stored.
    FResetDSIndex = index;
  }
}

// Prefers the active master link, then the first link that has a master. It acts only when the
// index asks for the automatic choice and no source is bound yet.
void TDPPrintLineNum::ApplyAutoReset() {
  TClDataSource* source = DataSource();
  if (FResetDSIndex != kAutoReset || FResetSource || !source) return;
  TDSLink* link = source->GetActiveMasterLink();
  if (!link || !link->Master()) {
    // Cleared so that a link without a master is not used when the search below finds nothing.
    link = nullptr;
    TDSMasterLinkList& links = source->MasterLinks();
    for (int i = 0; i < links.Count(); ++i) {
      TDSLink* candidate = links.GetLink(i);
      if (candidate && candidate->Master()) {
        link = candidate;
        break;
      }
    }
  }
  auto* master = link ? dynamic_cast<TClDataSource*>(link->Master()) : nullptr;
  if (!master) return;
  // Bound without SetResetSource, so the stored index goes on saying automatic instead of naming
  // the source found here.
  BindResetSource(master);
  FBoundAutomatically = true;
}

void TDPPrintLineNum::RefreshState() {
  TDPCustomText::RefreshState();
  // A part without a session counts as not designing, so the automatic rule applies to it too.
  const bool designing = Session() && !Session()->IsRunMode();
  if (!designing) {
    ApplyAutoReset();
  } else if (FBoundAutomatically) {
    // Only a binding made by the automatic rule is undone on the way back to design mode; a source
    // chosen explicitly stays bound.
    BindResetSource(nullptr);
    FResetDSIndex = kAutoReset;
    FBoundAutomatically = false;
  }
}

void TDPPrintLineNum::Notification(plat::TComponent* component, plat::TOperation operation) {
  if (operation == plat::TOperation::opRemove && component == FResetSource) {
    // The freed source's signal goes with it; only the reference is dropped.
    if (TSignalConnections* connections = GetConnections()) {
      connections->DisconnectMethod(SignalHandler<&TDPPrintLineNum::Reset>(this));
    }
    // The index is kept, so a chosen source can be looked up again by OutFuncChanged and an
    // automatic one by RefreshState.
    FResetSource = nullptr;
    FBoundAutomatically = false;
  }
  TDPCustomText::Notification(component, operation);
}

std::string TDPPrintLineNum::GetDisplayName() { return "Номер строки"; }
std::string TDPPrintLineNum::GetCaption() { return "Номер строки"; }
std::string TDPPrintLineNum::ClassCaption() const { return "Номер строки"; }
std::string TDPPrintLineNum::GetDescription() { return "Выдает номер строки таблицы"; }
TClass TDPPrintLineNum::GetPropPanelClass() { return &TDPPrintLineNumPropPanel::ClassInfo(); }

// --- TDPPrintLineNumPropPanel --------------------------------------------------------------------

TDPPrintLineNumPropPanel::TDPPrintLineNumPropPanel(plat::TComponent* owner)
    : TDataPartPropPanel(owner) {
  SetEditBoxVisible(false);
  TLayoutSaver saver;
  SetCurrentLayout(OwnLayout());
  FResetCombo = LayoutAddComboBox("Управляющий источник, сбрасывающий значение", ckTop, nullptr);
  FStartEdit = LayoutAddSpinEdit("Начинать нумерацию с", ckLeft);
  FStartEdit->MinValue = -1000000;
  FStartEdit->MaxValue = 1000000;
}

TDPPrintLineNumPropPanel::~TDPPrintLineNumPropPanel() = default;

TDPPrintLineNum* TDPPrintLineNumPropPanel::LinePart() const {
  return dynamic_cast<TDPPrintLineNum*>(DataPart());
}

void TDPPrintLineNumPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  // Cleared first because the panel can be loaded again. Each entry carries a reset index as its
  // data: the two special values here, a directory index for the masters below.
  FResetCombo->Clear();
  FResetCombo->AddItem("Не использовать", std::string(), TDPPrintLineNum::kNoReset);
  FResetCombo->AddItem("Авто (ближайший управляющий)", std::string(), TDPPrintLineNum::kAutoReset);
  TDPPrintLineNum* part = LinePart();
  // With no line number part the combo box still offers the two fixed choices.
  if (!part) return;
  if (TClDataSource* source = part->DataSource()) {
    TDSMasterLinkList& links = source->MasterLinks();
    for (int i = 0; i < links.Count(); ++i) {
      TDSLink* link = links.GetLink(i);
      TCustomDataSource* master = link ? link->Master() : nullptr;
      if (!master) break;
      TKRTreeItem* item =
          FResetCombo->AddItem(EntityCaption(master), std::string(), master->GetDirectoryIndex());
      if (std::unique_ptr<TKRImage> icon = EntityIcon(master); icon && item) {
        item->GetImageContainer()->SetImage(std::move(icon));
      }
    }
  }
  FResetCombo->SelectByData(part->ResetDSIndex());
  FStartEdit->SetValueSilently(part->StartFrom());
}

void TDPPrintLineNumPropPanel::ApplyValues() {
  TDataPartPropPanel::ApplyValues();
  TDPPrintLineNum* part = LinePart();
  if (!part) return;
  // No selected entry is treated as the automatic choice.
  const std::int32_t chosen =
      FResetCombo->GetItemIndex() < 0 ? TDPPrintLineNum::kAutoReset
                                      : static_cast<std::int32_t>(FResetCombo->GetSelectedData());
  TClDataSource* source = chosen > 0 ? part->DirectorySource(chosen) : nullptr;
  if (source) {
    part->SetResetSource(source);
    // Set after the source, because SetResetSource stores the source's own index over it.
    part->SetResetDSIndex(chosen);
  } else {
    // Unbinds the old source first; the index that call stores is then replaced on the next line.
    // A positive choice whose source is not found falls back to automatic, while the special
    // values are kept as chosen.
    part->SetResetSource(nullptr);
    part->SetResetDSIndex(chosen > 0 ? TDPPrintLineNum::kAutoReset : chosen);
  }
  // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3. The limits set on
  // the edit, one million either way, fit the 32-bit type.
  part->SetStartFrom(static_cast<std::int32_t>(std::lround(FStartEdit->Value())));
  part->NotifyCaptionChanged();
}

void RegisterNumberPartClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    TClassList& parts = DataPartClassList();
    for (TClass part : {&TDPPrintPageNum::ClassInfo(), &TDPPrintLineNum::ClassInfo()}) {
      // Skips a part class that is already in the list, while the surrounding call_once makes
      // repeated calls harmless.
      if (!parts.Contains(part)) parts.RegisterClass(part);
    }
    StoredClassList().RegisterClass(&TDPPrintLineNumPropPanel::ClassInfo());
  });
}

}  // namespace kr
