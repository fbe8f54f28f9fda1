/*
 * Computes a field's value from a formula over the attributes and variables of its data source.
 * Binding hands the source to the formula, which passes it on to the selection contexts of its
 * attribute items; these contexts are made while the formula is prepared. For a row, Recalculate
 * sets the row choice, has the formula evaluated, and copies the result into the part's own value,
 * while EvalOperation fetches the operands from the source. The display template is derived from
 * the formula and worked out again after each change of it. The property panel edits the formula
 * as text, whereas saving and loading use its record.
 */
#include "components/parts/calc_part.h"

#include <exception>
#include <mutex>
#include <utility>

#include "components/base/components_services.h"
#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/class_list.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/engine_services.h"
#include "runtime/base/om_value.h"
#include "runtime/scenario/sc_var_list.h"
#include "storage/base/component_saver.h"
#include "ui/controls/panel.h"
#include "ui/controls/layout.h"

namespace kr {

namespace {

// The text template of the attribute's value: its own, else its type's.
std::string AttrTemplate(const TOMAttrAddr* address) {
  // The template only affects how the value looks, so a closed model, an invalid address or a
  // failed lookup gives an empty text and no error.
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return {};
  TOMAttr* attr = nullptr;
  try {
    attr = OMGlobal().AttrByAddr(*address);
  } catch (const std::exception&) {
    return {};
  }
  if (!attr || !attr->Attr) return {};
  if (!attr->Attr->IOMask.empty()) return attr->Attr->IOMask;
  return attr->ValueType && attr->ValueType->Type ? attr->ValueType->Type->IOMask : std::string();
}

}  // namespace

// --- TClientValueItem ----------------------------------------------------------------------------

TClientValueItem::TClientValueItem() = default;
TClientValueItem::~TClientValueItem() = default;

void TClientValueItem::SetContext(std::unique_ptr<TAttrSelectionContext> context) {
  FContext = std::move(context);
}

void TClientValueItem::SetHolder(std::unique_ptr<TCustomVal> holder) {
  FHolder = std::move(holder);
}

// --- TClientValueFormula -------------------------------------------------------------------------

TClientValueFormula::TClientValueFormula() = default;

TClientValueFormula::~TClientValueFormula() {
  // The items' contexts leave the source's list before the items go.
  SetRoot(nullptr);
}

// Visits attribute items only: operations and variables have no context and are passed over. The
// visitor must not change the tree during the walk.
template <class Visit>
void TClientValueFormula::ForEachContext(Visit&& visit) {
  ForEachPostOrder([&](TCustomFormulaItem& base) {
    auto* item = dynamic_cast<TClientValueItem*>(&base);
    if (item && item->Context()) visit(*item->Context());
  });
}

// PrepareItem makes contexts without a source; this is the step that connects them, and it also
// moves existing ones when the source changes.
void TClientValueFormula::MoveContexts() {
  ForEachContext([this](TAttrSelectionContext& context) { context.SetDataSource(FDataSource); });
}

void TClientValueFormula::SetDataSource(TClDataSource* source) {
  if (source == FDataSource) return;
  // The field is set before MoveContexts, which hands exactly this pointer to the contexts. With a
  // nil source the variable list, the context class and the contexts' source all become nil.
  FDataSource = source;
  SetVarList(source ? &source->Vars() : nullptr);
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  SetContextClass(classAddr ? CloneOMAddr(classAddr) : nullptr);
  MoveContexts();
}

// For a source that is being removed: nothing is asked of it, and the contexts just drop their
// list owner. Once FDataSource is nil, a later evaluation gives empty operands and does not reach
// for the removed source. The context class stays as it was.
void TClientValueFormula::ForgetDataSource() {
  ForEachContext([](TAttrSelectionContext& context) { context.SetListOwner(nullptr); });
  FDataSource = nullptr;
  SetVarList(nullptr);
}

void TClientValueFormula::SetListMode(bool value) {
  if (value == FListMode) return;
  FListMode = value;
  // Contexts that exist already are switched here; those made later take the mode from FListMode
  // in PrepareItem.
  ForEachContext([value](TAttrSelectionContext& context) { context.SetMode(value ? 1 : 0); });
}

void TClientValueFormula::SetFormulaText(const std::string& text) {
  // A formula read from its record has no text to go back to: its record stands in.
  const bool fromRecord = Text().empty() && Root();
  // The record has to be taken before SetText runs, because afterwards the old items may be gone.
  // When the formula has a text, no record is made.
  TCellHolder previous(fromRecord ? WriteToRecord() : nullptr);
  try {
    SetText(text);
  } catch (...) {
    if (fromRecord) ReadFromRecord(previous.get());
    throw;
  }
}

// Both ways out connect the contexts, since PrepareItem may have made some of them before the
// failure.
void TClientValueFormula::Prepare() {
  // Also after a refused text was put back: the items made again read through the source.
  try {
    TDataValueFormula::Prepare();
  } catch (...) {
    MoveContexts();
    throw;
  }
  MoveContexts();
}

// Only attribute items get a context; variables are looked up directly in EvalOperation. An item
// that already has one keeps it, so preparing again does not replace it. The cast requires the
// tree's items to be TClientValueItem objects.
void TClientValueFormula::PrepareItem(TCustomFormulaItem& base) {
  TDataValueFormula::PrepareItem(base);
  auto& item = static_cast<TClientValueItem&>(base);
  auto* address = dynamic_cast<TOMAttrAddr*>(item.Addr());
  if (item.IsOperation() || !address || item.Context()) return;
  // The context gets a copy of the address, so it does not depend on the item's own one.
  auto context = std::make_unique<TAttrSelectionContext>(nullptr, CloneOMAddr(address));
  context->SetMode(FListMode ? 1 : 0);
  context->SetFuncID(item.FuncID);
  item.SetContext(std::move(context));
}

void TClientValueFormula::EvalOperation(TCustomFormulaItem& base) {
  TDataValueFormula::EvalOperation(base);
  auto& item = static_cast<TClientValueItem&>(base);
  // For an operation the base class's result stands; the rest of the method only fills operands.
  if (item.IsOperation()) return;
  if (TAttrSelectionContext* context = item.Context()) {
    // The holder is made at the first evaluation and then reused for every row, with an atom of
    // the item's value class when that is known.
    if (!item.Holder()) {
      auto holder = std::make_unique<TAtomVal>();
      if (item.ValueClass) holder->Atom = TAtomValue::Create(item.ValueClass);
      item.SetHolder(std::move(holder));
    }
    TCustomVal* holder = item.Holder();
    // Without a source the holder is emptied, or the reused holder would still show the row read
    // before.
    if (!FDataSource) {
      TCustomVal::Clear(holder);
    } else if (ReadCurrentRow) {
      FDataSource->ReadCurrentValue(*context, *holder);
    } else {
      FDataSource->ReadRowValue(*context, RowIndex, *holder);
    }
    // The item takes a copy, because the next read overwrites the holder.
    item.SetValue(TAtomValue::Copy(AtomOf(holder)));
  } else if (auto* var = dynamic_cast<TOMVarAddr*>(item.Addr())) {
    // Without a source, or when the source gives no value for the variable, nil is passed on in
    // its place.
    TOMValue* value = FDataSource ? FDataSource->GetVarValue(var) : nullptr;
    item.SetValue(TAtomValue::Copy(value ? AtomOf(value->GetVal()) : nullptr));
  }
}

// --- TDPCalc -------------------------------------------------------------------------------------

TDPCalc::TDPCalc(plat::TComponent* owner)
    : TCustomDataPart(owner), FFormula(std::make_unique<TClientValueFormula>()) {}

TDPCalc::~TDPCalc() = default;

void TDPCalc::SetFormula(const std::string& text) {
  // A refused text throws here, before the template and the caption are touched.
  FFormula->SetFormulaText(text);
  UpdateTemplate();
  if (!Loading()) NotifyCaptionChanged();
}

void TDPCalc::UpdateTemplate() {
  // Cleared first, so a formula whose result class is unknown or cannot be worked out is left
  // without a template and does not keep the previous one.
  FTemplate.clear();
  TClass result = nullptr;
  try {
    result = FFormula->ResultClass();
  } catch (const std::exception&) {
    return;
  }
  if (!result) return;
  // The result shows in the template of the first attribute whose value is of its kind.
  std::string found;
  bool done = false;
  const auto visit = [&](TCustomFormulaItem* item) {
    auto* data = static_cast<TDataFormulaItem*>(item);
    // An attribute of another value class than the result is skipped: for a comparison of two
    // numbers, a number's mask would not suit the result if that is of a different class.
    if (done || data->IsOperation() || data->ValueClass != result) return;
    if (auto* attr = dynamic_cast<TOMAttrAddr*>(data->Addr()); attr && data->FuncID == 0) {
      found = AttrTemplate(attr);
      // The search ends at the first match even if that attribute has no mask; the template is
      // then empty and later attributes are not tried.
      done = true;
    }
  };
  std::vector<TCustomFormulaItem*> stack;
  if (FFormula->Root()) stack.push_back(FFormula->Root());
  while (!stack.empty()) {
    TCustomFormulaItem* item = stack.back();
    stack.pop_back();
    visit(item);
    // The second operand is pushed before the first, so the first is popped first and the items
    // are visited from left to right. In "a + b", with both of the result's class, a supplies the
    // template.
    if (item->Second()) stack.push_back(item->Second());
    if (item->First()) stack.push_back(item->First());
  }
  FTemplate = found;
}

void TDPCalc::Notification(plat::TComponent* component, plat::TOperation operation) {
  // The component is only compared by address. The formula lets go of the source before the base
  // class handles the removal.
  if (operation == plat::TOperation::opRemove && component == FFormula->DataSource())
    FFormula->ForgetDataSource();
  TCustomDataPart::Notification(component, operation);
}

std::unique_ptr<TCustomVal> TDPCalc::CreateVal() { return std::make_unique<TAtomVal>(); }

void TDPCalc::Recalculate() {
  auto* holder = dynamic_cast<TAtomVal*>(Val());
  if (!holder) return;
  // The row choice must be set before GetResult, because EvalOperation reads it when it fetches
  // the operands.
  FFormula->ReadCurrentRow = IsCurrentRow();
  FFormula->RowIndex = Row();
  try {
    // The part keeps a copy, so evaluating the formula for another row does not alter the value
    // held here.
    holder->Atom = TAtomValue::Copy(FFormula->GetResult());
  } catch (const std::exception&) {
    // A row that does not carry a column yet, or operands the operation does not take (an
    // empty number divided, a text compared with a date): the field shows nothing.
    holder->Atom.reset();
  }
}

std::string TDPCalc::GetValueText() { return TCustomVal::GetText(GetVal()); }

std::string TDPCalc::GetDisplayName() {
  const std::string& text = FFormula->Text();
  // A formula loaded from its record has no text, so one is put together from its items; the panel
  // shows this text for editing.
  return text.empty() ? FFormula->ItemsText() : text;
}

void TDPCalc::ListModeChanged() {
  TCustomDataPart::ListModeChanged();
  // The formula is told after the base class has taken the change, so its contexts follow the
  // part's new mode.
  FFormula->SetListMode(ListMode());
}

void TDPCalc::BindDataSource(TClDataSource* oldSource) {
  TCustomDataPart::BindDataSource(oldSource);
  // Only the new source matters here: SetDataSource moves every context over and does nothing when
  // the source is the same.
  FFormula->SetDataSource(DataSource());
}

void TDPCalc::DataSourceChanged() {
  TCustomDataPart::DataSourceChanged();
  NotifyValueChanged();
}

std::string TDPCalc::ClassCaption() const { return "Вычислитель"; }

std::string TDPCalc::GetDescription() {
  return "Производит простые вычислительные операции над данными для отображения";
}

TClass TDPCalc::GetPropPanelClass() { return &TDPCalcPropPanel::ClassInfo(); }

void TDPCalc::SaveToMaker(TObjMaker& maker) {
  TCustomDataPart::SaveToMaker(maker);
  PCellTree record = FFormula->WriteToRecord();
  // A formula that gives no record writes no key, and LoadFromMaker accepts a missing key by
  // leaving the formula alone.
  if (!record) return;
  TComponentSaver saver(&maker);
  saver.WriteValue(kCalcFormulaKey, record);
}

void TDPCalc::LoadFromMaker(TObjMaker& maker) {
  TCustomDataPart::LoadFromMaker(maker);
  PCell cell = FindKeyedValue(maker, kCalcFormulaKey);
  if (!cell) return;
  // A damaged record leaves the formula empty (the record reader's rule).
  FFormula->ReadFromRecord(cell);
  // The template is not saved by this class, so it is derived again from the formula just read.
  UpdateTemplate();
}

// --- TDPCalcPropPanel ----------------------------------------------------------------------------

TDPCalcPropPanel::TDPCalcPropPanel(plat::TComponent* owner) : TDataPartPropPanel(owner) {
  // The part is never editable: the switch would promise what it cannot do.
  SetEditBoxVisible(false);
  const auto& make = plat::ServicePart<TComponentsServices>().MakeFormulaEditor;
  // Without a formula editor from the services the panel still works as a plain part panel;
  // LoadValues and ApplyValues then leave the formula alone.
  if (!make) return;
  FEditor = make(this);
  if (!FEditor || !FEditor->Control()) return;
  FEditor->Control()->SetParent(this);
  if (TKRLayout* layout = OwnLayout()) layout->AddItem(FEditor->Control());
}

TDPCalcPropPanel::~TDPCalcPropPanel() = default;

TDPCalc* TDPCalcPropPanel::CalcPart() const { return dynamic_cast<TDPCalc*>(DataPart()); }

void TDPCalcPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  TDPCalc* part = CalcPart();
  if (!FEditor || !part) return;
  // The source goes in before the text, so the editor already has it when the formula arrives.
  FEditor->SetDataSource(part->DataSource());
  FEditor->SetText(part->GetDisplayName());
}

void TDPCalcPropPanel::ApplyValues() {
  TDPCalc* part = CalcPart();
  if (!FEditor || !part) return;
  // If the text is refused, the error passes on to the caller of ApplyValues.
  part->SetFormula(FEditor->Text());
}

void RegisterCalcPartClasses() {
  // The flag makes repeated calls harmless, also from several threads: the classes are registered
  // once.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDataPartClasses({&TDPCalc::ClassInfo()});
    StoredClassList().RegisterClass(&TDPCalcPropPanel::ClassInfo());
  });
}

}  // namespace kr
