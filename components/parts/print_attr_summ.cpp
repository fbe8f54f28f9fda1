/*
 * Sums one attribute over the rows of a client data source for a printed report, and provides the
 * property panel that sets the sum up. A change signal of the source reaches SourceChanged and
 * then NotifyValueChanged, where RecalcSum writes the total into the part's own value before the
 * base handles the change. RecalcSum reads the whole selection anew, or, for a streamed report,
 * adds the current row to the total kept so far. The attribute address and the functional's index
 * live in the selection context, which is detached from the source before the part is destroyed.
 * The panel builds its function list and parameter fields from its own copy of the address, and
 * ApplyValues parses both parameters before it calls the part's setters.
 */
#include "components/parts/print_attr_summ.h"

#include <mutex>
#include <utility>

#include "components/base/components_services.h"
#include "components/data/out_func_choice.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "functionals/core/func_ex.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "storage/base/component_saver.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

constexpr const char* kAttrAddrKey = "AttrAddr";
constexpr const char* kNearParamKey = "OutFuncNearParam";
constexpr const char* kFarParamKey = "OutFuncFarParam";
constexpr const char* kNoSourceClassText = "В источнике данных не назначен класс";
constexpr const char* kNoFunctionText = "[Нет функции]";
// The context reads the attribute in every row of the selection: a sum over the list needs them
// all, not only the current row's.
constexpr std::uint8_t kEveryRow = 1;

// The result type of the outgoing functional at the attribute's functional point; nil when the
// index names none or it gives no type.
TType* OutFuncResultType(TOMAttr& attr, std::int32_t index) {
  std::unique_ptr<TFuncEx> made = MakeOutgoingFunc(index);
  if (!made) return nullptr;
  // The functional and the point are both destroyed on return, so the type handed back must not
  // belong to either of them; callers go on to read it.
  std::unique_ptr<TFuncPnt> point = attr.MakeFuncPnt(static_cast<std::uint8_t>(fmkOutgoing), 0);
  return static_cast<TOutgoingFunc&>(*made).ResultTypeFor(*point);
}

// The number a row's value adds to the sum; 0 for none.
long double NumberOf(TCustomVal* value) {
  TAtomValue* atom = AtomOf(value);
  // An unset atom is treated like a missing one, so empty rows and a freshly emptied sum both
  // count as 0.
  return atom && !atom->IsUnset() ? atom->DoAsFloat() : 0;
}


// Nil when the record has no address. A cell that cannot be read raises from here, which
// LoadFromMaker relies on to stop before it changes the part.
std::unique_ptr<TOMAttrAddr> ReadAttrAddr(TObjMaker& maker) {
  PCell cell = FindKeyedValue(maker, kAttrAddrKey);
  if (!cell) return nullptr;
  auto address = std::make_unique<TOMAttrAddr>();
  LoadValueFromCell(*address, cell);
  return address;
}

}  // namespace

// --- TDPPrintAttrSumm ----------------------------------------------------------------------------

TDPPrintAttrSumm::TDPPrintAttrSumm(plat::TComponent* owner)
    : TDPCustomText(owner), FContext(std::make_unique<TAttrSelectionContext>()) {
  FContext->SetMode(kEveryRow);
}

TDPPrintAttrSumm::~TDPPrintAttrSumm() {
  // Both handlers point at this object, so they must be gone before it is; a signal raised later
  // would otherwise call into a destroyed part.
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPPrintAttrSumm::SourceChanged>(this));
    connections->DisconnectMethod(SignalHandler<&TDPPrintAttrSumm::PageChanged>(this));
  }
  FContext->SetDataSource(nullptr);
}

const TOMAttrAddr* TDPPrintAttrSumm::GetAttrAddr() const { return FContext->AttrAddr(); }

void TDPPrintAttrSumm::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FContext->SetAttrAddr(std::move(address));
  // While loading, just the context takes the address: no template is worked out and no caption
  // change is announced.
  if (Loading()) return;
  UpdateTemplate();
  NotifyCaptionChanged();
}

std::int32_t TDPPrintAttrSumm::GetOutFunc() const { return FContext->FuncID(); }

void TDPPrintAttrSumm::SetOutFunc(std::int32_t index) {
  FContext->SetFuncID(index);
  // OutFunc is a published property, and LoadFromMaker sets the address after the base has read
  // the record. Renewing the template during loading would therefore work from the address held
  // before the load.
  if (!Loading()) UpdateTemplate();
}

void TDPPrintAttrSumm::SetOutFuncNearParam(std::unique_ptr<TCustomValue> value) {
  FNearParam = std::move(value);
}

void TDPPrintAttrSumm::SetOutFuncFarParam(std::unique_ptr<TCustomValue> value) {
  FFarParam = std::move(value);
}

TOMAttr* TDPPrintAttrSumm::AttrFacade() const { return PartAttrOf(GetAttrAddr()); }

// Without a functional the mask comes from the attribute's own value type, with one from the
// functional's result type, since that is what the sum then holds. If the attribute or the type
// cannot be found, the template becomes empty instead of keeping the mask of an earlier choice.
void TDPPrintAttrSumm::UpdateTemplate() {
  std::string text;
  if (TOMAttr* attr = AttrFacade(); attr && attr->Attr) {
    TType* type = GetOutFunc() != 0 ? OutFuncResultType(*attr, GetOutFunc())
                                    : attr->Attr->ValueType();
    if (type) text = type->IOMask;
  }
  SetTemplate(text);
}

// Looks through the signals this part is connected to for one that holds its PageChanged handler,
// so the answer comes from the live connections and no separate flag has to be kept in step.
bool TDPPrintAttrSumm::FollowsPageSignal() const {
  auto* self = const_cast<TDPPrintAttrSumm*>(this);
  TSignalConnections* connections = self->GetConnections();
  if (!connections) return false;
  const TSignalHandler handler = SignalHandler<&TDPPrintAttrSumm::PageChanged>(self);
  for (int i = 0; i < connections->SignalCount(); ++i) {
    if (connections->Signals(i)->IsConnected(handler)) return true;
  }
  return false;
}

// RecalcSum calls this on every recalculation in the report state, so the connection is made late,
// once a report is running, and the IsConnected test keeps it single. Without the hook, or when it
// gives no signal, nothing is connected and the sum is not reset by pages.
void TDPPrintAttrSumm::FollowPageSignal() {
  const auto& pageSignal = plat::ServicePart<TComponentsServices>().ReportPageSignal;
  TSignal* signal = pageSignal ? pageSignal() : nullptr;
  TSignalConnections* connections = GetConnections();
  if (!signal || !connections) return;
  const TSignalHandler handler = SignalHandler<&TDPPrintAttrSumm::PageChanged>(this);
  if (!signal->IsConnected(handler)) connections->Connect(*signal, handler);
}

void TDPPrintAttrSumm::PageChanged(TObject*, std::intptr_t) {
  // The next row starts the page's sum afresh.
  if (FClearOnPageChange) PutVal(nullptr);
}

void TDPPrintAttrSumm::SourceChanged(TObject*, std::intptr_t) { NotifyValueChanged(); }

// Makes an empty value of the type being summed: the functional's result type, or the attribute's
// own type when the index is 0. RecalcSum also takes its row holder from here, so a row is read
// into the same kind of value as the sum. Nil means the type cannot be determined, and RecalcSum
// then leaves the sum alone.
std::unique_ptr<TCustomVal> TDPPrintAttrSumm::CreateVal() {
  TOMAttr* attr = AttrFacade();
  if (!attr || !attr->Attr) return nullptr;
  if (GetOutFunc() != 0) {
    TType* result = OutFuncResultType(*attr, GetOutFunc());
    if (!result || !ValueClassOf(result)) return nullptr;
    return CreateAtomValForAttr(result, vcSimple, nullptr, 0);
  }
  TType* type = attr->Attr->ValueType();
  TClass valueClass = type ? ValueClassOf(type) : nullptr;
  if (!valueClass) return nullptr;
  return TAtomVal::CreateAtom(TAtomValue::Create(valueClass), type);
}

void TDPPrintAttrSumm::RecalcSum() {
  TClDataSource* source = DataSource();
  // Without a source or a valid address the value stays as it was; it is not set to 0.
  if (!source || !TOMAddr::IsValid(GetAttrAddr())) return;
  const bool reportRow = (source->ReportState() & kDSReportLoaded) != 0;
  if (reportRow) FollowPageSignal();
  TCustomVal* sum = EnsureVal();
  TAtomValue* sumAtom = AtomOf(sum);
  if (!sumAtom) return;
  // Rows are read into a holder of their own, because in the report state the sum's holder still
  // carries the total to be added to.
  std::unique_ptr<TCustomVal> row = CreateVal();
  if (!row) return;
  // A row whose values do not carry the column yet adds nothing.
  const auto read = [&](int index) -> long double {
    try {
      if (index < 0) {
        source->ReadCurrentValue(*FContext, *row);
      } else {
        source->ReadRowValue(*FContext, index, *row);
      }
    } catch (const std::exception&) {
      // Returning here skips NumberOf, since the shared holder may still carry the number of the
      // row before, which would then be counted again.
      return 0;
    }
    return NumberOf(row.get());
  };
  long double total = 0;
  if (reportRow) {
    // The running sum: an empty holder (a new page) counts as 0, and so does the sum of a whole
    // list the report started from. A row is added once, however often its source tells of
    // changes while it is current.
    if (source->DataVersion() == FAddedVersion) return;
    // A version of 0 or more means the value already is a running sum. Say the loaded list summed
    // to 60 and the report then streams 10 and 20 with versions 5 and 6: at 5 nothing was started,
    // so the 60 is dropped and the total is 10; at 6 it is 10 + 20 = 30; a second notice at 6
    // returns above and leaves 30.
    const bool started = FAddedVersion >= 0;
    // Recorded before the read, so a row whose read fails counts as done and adds 0.
    FAddedVersion = source->DataVersion();
    total = (started ? NumberOf(sum) : 0) + read(-1);
  } else {
    // Back in the list state the running sum is over; -1 makes the next streamed report start from
    // 0 and not from this list's total.
    FAddedVersion = -1;
    const int count = source->Selection().GetRowCount();
    // Rows holding 10, nothing and 5 give 15; a failed read costs just its own row. The total is
    // built from 0 each time, so repeated notices do not change it.
    for (int i = 0; i < count; ++i) total += read(i);
  }
  // Written straight into the atom. NotifyValueChanged calls the base afterwards, so the base
  // already finds the new total.
  sumAtom->DoSetFloat(total);
}

void TDPPrintAttrSumm::NotifyValueChanged() {
  RecalcSum();
  TDPCustomText::NotifyValueChanged();
}

// The old connection is dropped by handler, not by source, so it goes even when there is no new
// source to follow. Dropping it before connecting also keeps a rebind to the same source from
// leaving two connections, which would run the recalculation twice per change.
void TDPPrintAttrSumm::BindDataSource(TClDataSource* oldSource) {
  TDPCustomText::BindDataSource(oldSource);
  if (TSignalConnections* connections = GetConnections()) {
    connections->DisconnectMethod(SignalHandler<&TDPPrintAttrSumm::SourceChanged>(this));
    if (TClDataSource* source = DataSource()) {
      connections->Connect(source->ChangeSignal(),
                           SignalHandler<&TDPPrintAttrSumm::SourceChanged>(this));
    }
  }
  UpdateContext();
}

void TDPPrintAttrSumm::UpdateContext() {
  // With no source this detaches the context, as DataSource() is nil then.
  FContext->SetDataSource(DataSource());
  FContext->SetMode(kEveryRow);
}

std::string TDPPrintAttrSumm::GetDisplayName() {
  std::string caption;
  if (const TOMAttrAddr* address = GetAttrAddr(); TOMAddr::IsValid(address)) {
    try {
      caption = EntityCaption(const_cast<TOMAttrAddr*>(address));
    } catch (const std::exception&) {
      // No metadata open: the name shows without the attribute.
    }
  }
  // Without a usable caption the name is just the word and a trailing space.
  return plat::Format("Сумма %s", {caption});
}

std::string TDPPrintAttrSumm::GetCaption() {
  const TOMAttrAddr* address = GetAttrAddr();
  const std::string path = TOMAddr::IsValid(address) ? AttrPathCaption(address) : std::string();
  // The wording depends on the page switch, so a change of that switch changes the caption too.
  return FClearOnPageChange ? plat::Format("Сумма по странице \"%s\"", {path})
                            : plat::Format("Сумма \"%s\"", {path});
}

std::string TDPPrintAttrSumm::ClassCaption() const { return "Сумма по списку в отчете"; }

std::string TDPPrintAttrSumm::GetDescription() {
  return "Суммирует значение атрибута в списке в отчете. Возможен режим постраничного "
         "суммирования.";
}

TClass TDPPrintAttrSumm::GetPropPanelClass() { return &TDPPrintAttrSummPropPanel::ClassInfo(); }

void TDPPrintAttrSumm::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  // An empty address is left out like a missing one, and loading such a record gives a nil
  // address.
  if (const TOMAttrAddr* address = GetAttrAddr(); address && !address->IsEmpty()) {
    saver.WriteValue(kAttrAddrKey, ValueToCell(address));
  }
  if (FNearParam) saver.WriteValue(kNearParamKey, ValueToCell(FNearParam.get()));
  if (FFarParam) saver.WriteValue(kFarParamKey, ValueToCell(FFarParam.get()));
}

void TDPPrintAttrSumm::LoadFromMaker(TObjMaker& maker) {
  // Everything the record holds is read before the part changes: a damaged address or value
  // raises with the part as it was.
  std::unique_ptr<TOMAttrAddr> address = ReadAttrAddr(maker);
  PCell near = FindKeyedValue(maker, kNearParamKey);
  PCell far = FindKeyedValue(maker, kFarParamKey);
  // A missing key gives nil, so loading over a part that had parameters clears them.
  std::unique_ptr<TCustomValue> nearValue = near ? CellToValue(near) : nullptr;
  std::unique_ptr<TCustomValue> farValue = far ? CellToValue(far) : nullptr;
  TDPCustomText::LoadFromMaker(maker);
  // Goes to the context directly, not through SetAttrAddr, so no template renewal or caption
  // notice can happen here, whatever Loading() says.
  FContext->SetAttrAddr(std::move(address));
  FNearParam = std::move(nearValue);
  FFarParam = std::move(farValue);
}

// --- TDPPrintAttrSummPropPanel -------------------------------------------------------------------

TDPPrintAttrSummPropPanel::TDPPrintAttrSummPropPanel(plat::TComponent* owner)
    : TDataPartPropPanel(owner) {
  // The sum is never edited.
  SetEditBoxVisible(false);
  TLayoutSaver saver;
  SetCurrentLayout(OwnLayout());
  FPageBox = LayoutAddCheckBox("Сумма по листу", nullptr);
  FAttrEdit = LayoutAddEdit("Атрибут", ckLeft);
  FFuncGroup = LayoutAddGroupBox("Функция", gbVertical | gbPushFirst);
  FFuncCombo = LayoutAddComboBox("", ckLeft, [this](TObject*) { FunctionChanged(); });
  FNearEdit = LayoutAddEdit("Ближний параметр", ckLeft);
  FFarEdit = LayoutAddEdit("Дальний параметр", ckLeft);
  // Closes the function group, so controls added later do not land inside it.
  LayoutPop();
  // The text is just a caption of FAttrAddr. Typing into it would not change the address, so the
  // attribute is changed through the picker.
  FAttrEdit->SetOptions(FAttrEdit->Options() | poReadOnly);
  FAttrEdit->Image().SetImageAddr("view");
  FAttrEdit->OnClick = [this](TObject*) { ChooseAttr(); };
  // Comes last because it reaches ShowParams, which uses the combo and both parameter edits. No
  // address is set yet, so the list holds the "no function" item alone and the parameter fields
  // are hidden.
  FillFunctions(0);
}

TDPPrintAttrSummPropPanel::~TDPPrintAttrSummPropPanel() = default;

TDPPrintAttrSumm* TDPPrintAttrSummPropPanel::SummPart() const {
  return dynamic_cast<TDPPrintAttrSumm*>(DataPart());
}

TKRImagePanel* TDPPrintAttrSummPropPanel::NearParamLabel() const {
  return GetCaptionLabel(FNearEdit);
}

TKRImagePanel* TDPPrintAttrSummPropPanel::FarParamLabel() const {
  return GetCaptionLabel(FFarEdit);
}

void TDPPrintAttrSummPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  TDPPrintAttrSumm* part = SummPart();
  if (!part) return;
  // Must precede FillFunctions, which offers functions for the panel's address and not for the
  // part's.
  FAttrAddr = CloneOMAddr(part->GetAttrAddr());
  FAttrEdit->SetTextSilently(TOMAddr::IsValid(FAttrAddr.get()) ? AttrPathCaption(FAttrAddr.get())
                                                                : std::string());
  FillFunctions(part->GetOutFunc());
  FNearEdit->SetTextSilently(OutFuncParamText(part->GetOutFuncNearParam()));
  FFarEdit->SetTextSilently(OutFuncParamText(part->GetOutFuncFarParam()));
  FPageBox->SetChecked(part->ClearOnPageChange());
}

void TDPPrintAttrSummPropPanel::ApplyValues() {
  TDPPrintAttrSumm* part = SummPart();
  if (!part) return;
  // Everything that can fail is done before the part changes.
  const auto func = static_cast<std::int32_t>(FFuncCombo->GetSelectedData());
  // Stays empty without an attribute or a function, and both parameter types are then nil.
  TOutFuncChoice choice;
  if (TOMAttr* attr = PartAttrOf(FAttrAddr.get()); attr && func != 0) {
    choice = OutFuncChoiceFor(*attr, *part, func, false, false);
  }
  std::unique_ptr<TCustomValue> nearValue =
      ParseOutFuncParam(choice.NearType, FNearEdit->Text().Text());
  std::unique_ptr<TCustomValue> farValue =
      ParseOutFuncParam(choice.FarType, FFarEdit->Text().Text());
  // The address goes before the function: the template renewed here still uses the old function,
  // and the renewal in SetOutFunc then settles it from the new pair. A clone is passed so that the
  // panel keeps its own address and can apply again.
  part->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  part->SetOutFunc(func);
  part->SetOutFuncNearParam(std::move(nearValue));
  part->SetOutFuncFarParam(std::move(farValue));
  part->SetClearOnPageChange(FPageBox->Checked());
  // SetAttrAddr announced the caption before the page switch was set, and SetClearOnPageChange
  // announces nothing, so the final wording needs its own notice.
  part->NotifyCaptionChanged();
}

void TDPPrintAttrSummPropPanel::ChooseAttr() {
  TDPPrintAttrSumm* part = SummPart();
  TClDataSource* source = part ? part->DataSource() : nullptr;
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  // A missing part, source or class all end up here, before any dialog is made.
  if (!TOMAddr::IsValid(classAddr)) RaiseError(kNoSourceClassText);
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
  if (dialog->ShowModal() != mrOk) return;
  // Cancelling, or choosing something that is not an attribute, leaves the panel's attribute
  // unchanged. The address is cloned because the dialog is destroyed when this method returns.
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (chosen) SetAttr(CloneOMAddr(chosen));
}

void TDPPrintAttrSummPropPanel::SetAttr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
  FAttrEdit->SetTextSilently(TOMAddr::IsValid(FAttrAddr.get()) ? AttrPathCaption(FAttrAddr.get())
                                                                : std::string());
  // The functions on offer depend on the attribute, so the choice goes back to "no function".
  FillFunctions(0);
}

// Functional indices start at 1, and 0 is kept for "no function". Each item carries its index as
// data, because positions differ once unsuitable functionals are skipped: if 1 and 3 fit, the
// items carry 0, 1 and 3, and the third item means functional 3.
void TDPPrintAttrSummPropPanel::FillFunctions(std::int32_t selected) {
  FFuncCombo->Clear();
  FFuncCombo->AddItem(kNoFunctionText, std::string(), 0);
  TDPPrintAttrSumm* part = SummPart();
  TOMAttr* attr = PartAttrOf(FAttrAddr.get());
  if (part && attr && attr->Attr) {
    const int count = FuncManager().OutFuncDecls().Count();
    for (std::int32_t index = 1; index <= count; ++index) {
      const TOutFuncChoice choice = OutFuncChoiceFor(*attr, *part, index, true, false);
      if (!choice.Decl) continue;
      FFuncCombo->AddItem(choice.Decl->Caption, choice.Decl->IconKey, index);
    }
  }
  // An index that is not offered for this attribute falls back to 0, and applying the panel then
  // stores 0.
  if (!FFuncCombo->SelectByData(selected)) FFuncCombo->SelectByData(0);
  ShowParams();
}

// The texts were entered for the previous functional's parameter types, so they are not carried
// over to the new one.
void TDPPrintAttrSummPropPanel::FunctionChanged() {
  ShowParams();
  FNearEdit->SetTextSilently(std::string());
  FFarEdit->SetTextSilently(std::string());
}

// Fits the two parameter fields to the chosen functional. A field is shown when the functional
// gives it a type, so one with just a near parameter shows the first field and hides the second;
// with no function both are hidden.
void TDPPrintAttrSummPropPanel::ShowParams() {
  TOutFuncChoice choice;
  const auto func = static_cast<std::int32_t>(FFuncCombo->GetSelectedData());
  TDPPrintAttrSumm* part = SummPart();
  if (TOMAttr* attr = PartAttrOf(FAttrAddr.get()); attr && part && func != 0) {
    choice = OutFuncChoiceFor(*attr, *part, func, false, false);
  }
  struct TPicker {
    TKREdit* Edit;
    TType* Type;
    // Points into the functional's declaration, and is nil when there is none.
    const std::string* Caption;
  };
  const TPicker pickers[] = {
      {FNearEdit, choice.NearType, choice.Decl ? &choice.Decl->NearParamCaption : nullptr},
      {FFarEdit, choice.FarType, choice.Decl ? &choice.Decl->FarParamCaption : nullptr},
  };
  for (const TPicker& picker : pickers) {
    const bool shown = picker.Type && picker.Caption;
    TKRImagePanel* label = GetCaptionLabel(picker.Edit);
    picker.Edit->SetLayoutVisible(shown);
    if (label) label->SetLayoutVisible(shown);
    if (shown && label) {
      // A caption "Step" with a type named "INT" reads "Step (INT)", which tells the user what
      // kind of text the field takes.
      label->Text().SetText(plat::Format("%s (%s)", {*picker.Caption, picker.Type->Name}));
    }
  }
}

void RegisterPrintAttrSummClasses() {
  static std::once_flag once;
  // If registration throws, call_once lets a later call run the body again; the Contains test then
  // keeps a part that is already listed from being registered twice.
  std::call_once(once, [] {
    TClassList& parts = DataPartClassList();
    if (!parts.Contains(&TDPPrintAttrSumm::ClassInfo())) {
      parts.RegisterClass(&TDPPrintAttrSumm::ClassInfo());
    }
    StoredClassList().RegisterClass(&TDPPrintAttrSummPropPanel::ClassInfo());
  });
}

}  // namespace kr
