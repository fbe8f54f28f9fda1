/*
 * Implements the fields that fill a tree's columns from data parts, the column list, their packed
 * records and the dialogs that edit them. A field owns one data part and passes its data source
 * and session on to it; to show a value it moves the part to a row and writes the part's text into
 * the node's value at a column. Records name the class of a part or field, and the loaders create
 * the object through a class list, so RegisterTreeFieldClasses has to run before CreateItemField
 * can find the field classes by name. The dialogs edit working copies of the text look and write
 * them back in ApplyValues.
 */
#include "components/trees/tree_fields.h"

#include <cmath>
#include <exception>
#include <utility>

#include "components/base/components_services.h"
#include "components/data/data_part_panels.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/font.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The value holder shows nothing: missing, unset, or empty for its kind.
bool IsEmptyValue(TCustomVal* value) {
  // The null test has to come first, because both tests below call into the holder.
  if (!value) return true;
  return value->IsUnset() || value->DoIsEmpty();
}

// The value at the node's column, made when missing (a value of another kind is replaced).
TKRItemValue* NodeValue(TKRCustomTreeItem* node, int column) {
  // A TKRTreeItem makes the value itself; for other nodes the steps below do the same by hand, and
  // a value of another kind fails the cast and is replaced.
  if (auto* treeItem = dynamic_cast<TKRTreeItem*>(node)) return treeItem->GetValue(column);
  if (auto* value = dynamic_cast<TKRItemValue*>(node->GetValueAt(column))) return value;
  auto* value = new TKRItemValue();
  node->SetValue(column, value);
  return value;
}

// Points a maker at a packed record the caller keeps, after checking it is one.
void OpenRecord(PConstCell cell, TObjMaker& maker) { OpenCheckedRecord(cell, maker); }

}  // namespace

// --- TDPItemField --------------------------------------------------------------------------------

TDPItemField::TDPItemField(plat::TComponent* owner) : TCoreComponent(owner) {}

// The part is freed while the source link is still in place. Taking the field off the source's
// notification list keeps the source from later notifying a field that no longer exists.
TDPItemField::~TDPItemField() {
  FDataPart.reset();
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
}

// Takes over the part and frees the one held before; null leaves the field without a part. A new
// part is switched to list mode and then receives the source and session already kept here, so it
// does not matter whether those were set before or after the part.
void TDPItemField::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  if (part.get() == FDataPart.get()) return;
  FDataPart = std::move(part);
  if (!FDataPart) return;
  FDataPart->SetListMode(true);
  BindPart();
}

// UpdateContext comes last, when the part already has both the source and the session.
void TDPItemField::BindPart() {
  if (!FDataPart) return;
  FDataPart->SetDataSource(FDataSource);
  FDataPart->SetSession(FSession);
  FDataPart->UpdateContext();
}

// The same source returns early, so the field is not registered with it twice. On a change the old
// source is left before the pointer is overwritten, since afterwards it could no longer be
// reached.
void TDPItemField::SetDataSource(TClDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
  FDataSource = source;
  if (FDataSource) FDataSource->FreeNotification(this);
  if (FDataPart) FDataPart->SetDataSource(source);
}

// The session is kept even without a part, so that BindPart can give it to a part set later.
void TDPItemField::SetSession(TClientSession* session) {
  FSession = session;
  if (FDataPart) FDataPart->SetSession(session);
}

void TDPItemField::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  // The source is going away: clearing the pointer keeps SetDataSource and the destructor from
  // calling into a freed object.
  if (operation == plat::TOperation::opRemove && component == FDataSource) {
    FDataSource = nullptr;
  }
}

// Copies only the part. The field keeps its own source and session, and SetDataPart binds the
// clone to them. A source that is no item field changes nothing.
void TDPItemField::Assign(const TObject* source) {
  auto* field = dynamic_cast<const TDPItemField*>(source);
  if (!field) return;
  SetDataPart(CloneDataPart(field->DataPart()));
}

// The part's record holds its class name at 1 and its own record at 2. Without a part the key is
// not written at all, which LoadFromMaker accepts.
void TDPItemField::SaveToMaker(TObjMaker& maker) {
  if (!FDataPart) return;
  TObjMaker record(TObjMaker::CreateNew);
  record.WriteString(1, FDataPart->ClassType().ClassName());
  record.SetCellAt(2, FDataPart->SaveToCell());
  TComponentSaver(&maker).WriteValue(kItemFieldDataPartKey, record.DetachTree(true));
}

// A missing key leaves the current part in place. The new part is read completely before
// SetDataPart takes it, so an error on the way frees the half-read part and the field keeps the
// one it had.
void TDPItemField::LoadFromMaker(TObjMaker& maker) {
  PCell cell = TComponentSaver(&maker).ReadValue(kItemFieldDataPartKey);
  if (!cell) return;
  TObjMaker record;
  OpenRecord(cell, record);
  // The kind is checked before the cell is read as a string, so a missing name or one of another
  // kind raises an error here.
  PCell name = record.CellAt(1);
  if (!name || CellKind(name) != kCellStr) {
    RaiseError(plat::Format("Неверный тип значения \"%s\"", {kItemFieldDataPartKey}));
  }
  // The record is input: the name must be a class of the data-part class list.
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(CellToString(name));
  if (PCell own = record.CellAt(2)) part->LoadFromCell(own);
  // Loading mode ends before SetDataPart binds the part to its source and session.
  part->SetLoading(false);
  SetDataPart(std::move(part));
}

std::string TDPItemField::GetCaption() { return {}; }

void TDPItemField::ShowValue(int, int, TKRCustomTreeItem*) {}

// A field class without a dialog answers null, and EditItemField then returns false.
TDPFieldPropDialog* TDPItemField::CreatePropDialog(plat::TComponent*) { return nullptr; }

std::string TDPItemField::PartDisplayName() const {
  return FDataPart ? FDataPart->GetDisplayName() : std::string();
}

// --- TDPTextField --------------------------------------------------------------------------------

TDPTextField::TDPTextField(plat::TComponent* owner)
    : TDPItemField(owner), FTextOptions(std::make_unique<TKRTextContainer>()) {
  FTextOptions->SetMargins({4, 4, 4, 4});
  FTextOptions->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  // The defaults above are no settings of the user's.
  FTextOptions->ModifyFlags = 0;
}

TDPTextField::~TDPTextField() = default;

// The base copies the part from any item field; the template, the hide option and the text look
// follow only when the source is a text field too.
void TDPTextField::Assign(const TObject* source) {
  TDPItemField::Assign(source);
  auto* field = dynamic_cast<const TDPTextField*>(source);
  if (!field) return;
  FTemplate = field->FTemplate;
  FHideZeroValue = field->FHideZeroValue;
  FTextOptions->Assign(field->FTextOptions.get());
}

void TDPTextField::SaveToMaker(TObjMaker& maker) {
  TDPItemField::SaveToMaker(maker);
  TComponentSaver::SaveComponentProps(this, &maker);
  // Always written: an empty record when nothing of the look was set.
  TCellHolder text = FTextOptions->SaveToCell();
  if (!text) {
    TObjMaker empty(TObjMaker::CreateNew);
    text.reset(empty.DetachTree(true));
  }
  // release() gives the cell up to the saver, so the holder does not free it as well.
  TComponentSaver(&maker).WriteValue(kTextFieldTextOptsKey, text.release());
}

void TDPTextField::LoadFromMaker(TObjMaker& maker) {
  TDPItemField::LoadFromMaker(maker);
  TComponentSaver::LoadComponentProps(this, &maker);
  // A record without the text key leaves the current look unchanged.
  if (PCell text = TComponentSaver(&maker).ReadValue(kTextFieldTextOptsKey)) {
    FTextOptions->LoadFromCell(text);
  }
}

std::string TDPTextField::GetCaption() {
  const std::string name = PartDisplayName();
  if (name.empty()) return kTextFieldNoPartCaption;
  return plat::Format(kTextFieldCaption, {name});
}

// Does nothing without a part or a node, or for a negative column. Otherwise the part is moved to
// the row first, because GetVal and GetValueText below both read from that position, and the
// field's look and the value are then written as one update of the node's text.
void TDPTextField::ShowValue(int column, int row, TKRCustomTreeItem* node) {
  TCustomDataPart* part = DataPart();
  if (!part || !node || column < 0) return;
  TKRItemValue* value = NodeValue(node, column);
  part->SetIsCurrentRow(false);
  part->SetRow(row);
  TKRTextContainer* text = value->GetTextContainer();
  text->BeginUpdate();
  try {
    text->SetTextStyle(FTextOptions->TextStyle());
    text->SetMargins(FTextOptions->Margins());
    // A font the value does not own may be in use elsewhere, so it is replaced by an owned one
    // before Assign changes it. Later calls find the owned font and reuse it.
    if (plat::TFont* font = FTextOptions->Font()) {
      // The value keeps a font of its own, made once.
      if (!text->Font() || !text->OwnsFont) {
        text->SetFont(new plat::TFont());
        text->OwnsFont = true;
      }
      text->Font()->Assign(*font);
    }
    TCustomVal* holder = part->GetVal();
    // Only the hide option together with an empty holder leads to the clearing branch. For
    // example, a zero that its holder reports as empty shows nothing with the option on, but is
    // still formatted with the option off.
    if (!FHideZeroValue || !IsEmptyValue(holder)) {
      // With no template set, "*" is used, the same template that shows a refused value unchanged
      // below.
      text->DisplayTemplate = FTemplate.empty() ? std::string("*") : FTemplate;
      const std::string shown = part->GetValueText();
      try {
        text->SetFormattedText(shown);
      } catch (const std::exception&) {
        // A value its template refuses is shown as it is.
        text->DisplayTemplate = "*";
        // The refused template has already been replaced by "*" here, so it is not applied to this
        // text again.
        text->SetText(shown);
      }
    } else {
      text->DisplayTemplate = "*";
      // The node's value may still hold text from an earlier call, so it has to be cleared, not
      // just skipped.
      text->Clear();
    }
  } catch (...) {
    // BeginUpdate must be matched on the error path too, or the text would stay in its update
    // state after the exception leaves.
    text->EndUpdate(true);
    throw;
  }
  text->EndUpdate(true);
}

// The dialog keeps a plain pointer to this field, so the field has to outlive it. With a null
// owner the caller must free the dialog, as EditItemField does.
TDPFieldPropDialog* TDPTextField::CreatePropDialog(plat::TComponent* owner) {
  return new TDPTextFieldPropDialog(owner, this);
}

// --- TDPImageField -------------------------------------------------------------------------------

std::string TDPImageField::GetCaption() {
  const std::string name = PartDisplayName();
  if (name.empty()) return kImageFieldNoPartCaption;
  return plat::Format(kImageFieldCaption, {name});
}

// --- Field classes and records -------------------------------------------------------------------

std::unique_ptr<TDPItemField> CreateItemField(const std::string& className) {
  // The stored class list also holds classes that are not fields, such as the template root
  // TDPTreeItemRoot, so finding the name is not enough: the class must descend from TDPItemField
  // and be creatable before CreateAs is called.
  TClassList& list = StoredClassList();
  TClass found = list.FindClass(className);
  if (!found->InheritsFrom(&TDPItemField::ClassInfo()) || !found->CanCreate()) {
    // Another class of the list is no field: refused as the list refuses a name it lacks.
    RaiseError(plat::Format("Класс \"%s\" не зарегистрирован", {className}));
  }
  return found->CreateAs<TDPItemField>();
}

// The copy gets the runtime class of the original, so a text field stays a text field, and no
// class list is asked. Source and session are not copied; the new field has none until they are
// set.
std::unique_ptr<TDPItemField> CloneItemField(const TDPItemField* field) {
  if (!field) return nullptr;
  std::unique_ptr<TDPItemField> copy = field->ClassType().CreateAs<TDPItemField>();
  copy->Assign(field);
  return copy;
}

// The caller takes over the detached record.
PCell SaveItemFieldToCell(TDPItemField& field) {
  TObjMaker maker(TObjMaker::CreateNew);
  field.SaveToMaker(maker);
  return maker.DetachTree(true);
}

void LoadItemFieldFromCell(TDPItemField& field, PConstCell cell) {
  TObjMaker maker;
  OpenRecord(cell, maker);
  field.LoadFromMaker(maker);
}

// --- TDPTreeColumn -------------------------------------------------------------------------------

TDPTreeColumn::TDPTreeColumn() : FText(std::make_unique<TKRTextContainer>()) {
  // The default style is not a user setting, so the flags are cleared after it is set, as in the
  // text field's constructor.
  FText->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  FText->ModifyFlags = 0;
}

TDPTreeColumn::~TDPTreeColumn() = default;

void TDPTreeColumn::Assign(const TDPTreeColumn& source) {
  FWidth = source.FWidth;
  FText->Assign(source.FText.get());
}

void TDPTreeColumn::SaveToMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  saver.WriteValue(kTreeColumnWidthKey, IntegerToCell(FWidth));
  TCellHolder text = FText->SaveToCell();
  // A look with nothing set saves as null; an empty record is written instead, so the text key is
  // present in every column record.
  if (!text) {
    TObjMaker empty(TObjMaker::CreateNew);
    text.reset(empty.DetachTree(true));
  }
  saver.WriteValue(kTreeColumnTextKey, text.release());
}

// Missing keys keep the values the column already has. A width of another kind raises an error
// before the text is read.
void TDPTreeColumn::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (PCell width = saver.ReadValue(kTreeColumnWidthKey)) {
    if (CellKind(width) != kCellInt) {
      RaiseError(plat::Format("Неверный тип значения \"%s\"", {kTreeColumnWidthKey}));
    }
    FWidth = CellToInteger(width);
  }
  if (PCell text = saver.ReadValue(kTreeColumnTextKey)) FText->LoadFromCell(text);
}

// --- TDPTreeColumns ------------------------------------------------------------------------------

TDPTreeColumns::TDPTreeColumns() : TObjList(omObject) {}

TDPTreeColumns::~TDPTreeColumns() = default;

// The pointer is taken first because release() leaves the argument empty. The list takes over the
// column, and the returned pointer is only borrowed.
TDPTreeColumn* TDPTreeColumns::AddColumn(std::unique_ptr<TDPTreeColumn> column) {
  TDPTreeColumn* added = column.get();
  Add(column.release());
  return added;
}

void TDPTreeColumns::SaveToMaker(TObjMaker& maker) {
  for (int i = 0; i < Count(); ++i) {
    // Children are numbered from 1, so column 0 goes to child 1. The scope enters the child and
    // returns to the list's node at the end of each pass.
    TMakerChildScope child(maker, i + 1);
    Column(i)->SaveToMaker(maker);
  }
}

void TDPTreeColumns::LoadFromMaker(TObjMaker& maker) {
  // Clearing first means that a record without children empties the list.
  Clear();
  const int count = maker.ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    // Children that are not nodes are skipped and leave no gap: if child 2 of 3 is no node,
    // children 1 and 3 become columns 0 and 1.
    if (!maker.IsNode(i)) continue;
    auto column = std::make_unique<TDPTreeColumn>();
    {
      // The inner block ends the scope before the next pass, because IsNode(i) must be asked at
      // the list's node and not inside a child.
      TMakerChildScope child(maker, i);
      column->LoadFromMaker(maker);
    }
    AddColumn(std::move(column));
  }
}

PCell TDPTreeColumns::SaveToCell() {
  TObjMaker maker(TObjMaker::CreateNew);
  SaveToMaker(maker);
  return maker.DetachTree(true);
}

// The record is checked before LoadFromMaker clears the list, so a refused record leaves the
// columns as they were.
void TDPTreeColumns::LoadFromCell(PConstCell cell) {
  TObjMaker maker;
  OpenRecord(cell, maker);
  LoadFromMaker(maker);
}

// --- TDPFieldPropDialog --------------------------------------------------------------------------

TDPFieldPropDialog::TDPFieldPropDialog(plat::TComponent* owner, TDPItemField* field)
    : TKRTreePageDialog(owner), FField(field) {
  GetCaption()->SetText("Свойства поля");
  GetIcon()->SetImageAddr("view");
  FPartPage = PageControl()->AddPage<TSelectDataPartPropPanel>();
  FPartPage->SetDefaultDataSource(field ? field->DataSource() : nullptr);
  FPartPage->SetDataPart(field ? field->DataPart() : nullptr);
}

TDPFieldPropDialog::~TDPFieldPropDialog() = default;

TCustomDataPart* TDPFieldPropDialog::ChosenPart() const { return FPartPage->WorkingPart(); }

void TDPFieldPropDialog::ApplyValues() {
  TKRTreePageDialog::ApplyValues();
  if (!FField) return;
  // A null result means there is no part to take over, and the field keeps its current one.
  // Otherwise SetDataPart binds the part to the field's own source and session.
  std::unique_ptr<TCustomDataPart> part = FPartPage->TakeDataPart();
  if (part) FField->SetDataPart(std::move(part));
}

// --- TDPTextFieldViewPanel -----------------------------------------------------------------------

TDPTextFieldViewPanel::TDPTextFieldViewPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner), FWorkText(std::make_unique<TKRTextContainer>()) {
  SetCaption("Отображение");
  SetImageAddr("image");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FTemplate = LayoutAddCaptioned<TTemplateField>("Шаблон", ckLeft);
  FHideZero = LayoutAddCheckBox("Скрыть нулевые значения", nullptr);
  // The look selectors come from a service that may not be set. Without it the group is left out,
  // and the working text is still copied in and out by the dialog without being edited.
  const auto& makeSelectors = plat::ServicePart<TComponentsServices>().MakeTextLookSelectors;
  if (makeSelectors) {
    FLookGroup = LayoutAddGroupBox("Визуальные свойства", gbVertical | gbPushFirst);
    makeSelectors(FLookGroup, *FWorkText, false);
    LayoutPop();
  }
}

TDPTextFieldViewPanel::~TDPTextFieldViewPanel() = default;

// --- TDPTextFieldPropDialog ----------------------------------------------------------------------

TDPTextFieldPropDialog::TDPTextFieldPropDialog(plat::TComponent* owner, TDPTextField* field)
    : TDPFieldPropDialog(owner, field) {
  GetCaption()->SetText("Свойства текстового поля");
  FViewPage = PageControl()->AddPage<TDPTextFieldViewPanel>();
  // The template field follows a new kind of part; the page's own handler runs first.
  TKRComboBox* kinds = PartPage()->KindCombo();
  // The capture copies the old handler before the assignment replaces it. It runs first so that
  // UpdateTemplateKind asks for the chosen part after the page has dealt with the change.
  kinds->OnChange = [this, previous = kinds->OnChange](TObject* sender) {
    if (previous) previous(sender);
    UpdateTemplateKind();
  };
}

TDPTextFieldPropDialog::~TDPTextFieldPropDialog() = default;

TDPTextField* TDPTextFieldPropDialog::TextField() const {
  return dynamic_cast<TDPTextField*>(Field());
}

// Fits the template editor to the value class and default template of the chosen part; without a
// part the kind is 0 and the default is empty.
void TDPTextFieldPropDialog::UpdateTemplateKind() {
  TCustomDataPart* part = ChosenPart();
  TTemplateField* templ = FViewPage->TemplateField();
  templ->SetKind(static_cast<std::uint8_t>(part ? AtomClassKind(part->ValueClass()) : 0));
  templ->SetDefaultTemplate(part ? part->GetTemplate() : std::string());
}

void TDPTextFieldPropDialog::LoadValues() {
  TDPFieldPropDialog::LoadValues();
  TDPTextField* field = TextField();
  if (!field) return;
  // The kind and default are set before the field's own template, so the stored template is what
  // remains in the editor.
  UpdateTemplateKind();
  FViewPage->TemplateField()->SetTemplate(field->Template());
  FViewPage->HideZeroBox()->SetChecked(field->HideZeroValue());
  FViewPage->WorkText().Assign(&field->TextOptions());
}

// The base class hands the chosen part to the field first; then the template, the hide option and
// the edited copy of the look follow.
void TDPTextFieldPropDialog::ApplyValues() {
  TDPFieldPropDialog::ApplyValues();
  TDPTextField* field = TextField();
  if (!field) return;
  field->SetTemplate(FViewPage->TemplateField()->GetTemplate());
  field->SetHideZeroValue(FViewPage->HideZeroBox()->Checked());
  field->TextOptions().Assign(&FViewPage->WorkText());
}

bool EditItemField(TDPItemField& field, TObject* target) {
  // Created without a component owner, so this pointer alone frees the dialog.
  std::unique_ptr<TDPFieldPropDialog> dialog(field.CreatePropDialog(nullptr));
  if (!dialog) return false;
  // Without a main form the dialog is shown with no parent set.
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  dialog->SetTarget(target);
  return dialog->ShowModal() == mrOk;
}

// --- TDPColumnPropDialog -------------------------------------------------------------------------

TDPColumnPropDialog::TDPColumnPropDialog(plat::TComponent* owner, TDPTreeColumn* column)
    : TKRPropDialog(owner), FColumn(column), FWorkText(std::make_unique<TKRTextContainer>()) {
  GetCaption()->SetText("Свойства колонки");
  GetIcon()->SetImageAddr("view");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FWidth = LayoutAddSpinEdit("Ширина колонки", ckLeft);
  FWidth->Step = 10;
  FWidth->MaxValue = 10000;
  // As in the text field's view panel, the look group appears only when the service provides the
  // selectors, which work on FWorkText and not on the column itself.
  const auto& makeSelectors = plat::ServicePart<TComponentsServices>().MakeTextLookSelectors;
  if (makeSelectors) {
    FTextGroup = LayoutAddGroupBox("Настройка текста", gbVertical | gbPushFirst);
    makeSelectors(FTextGroup, *FWorkText, true);
    LayoutPop();
  }
}

TDPColumnPropDialog::~TDPColumnPropDialog() = default;

void TDPColumnPropDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  if (!FColumn) return;
  FWidth->SetValueSilently(FColumn->Width());
  // The dialog works on a copy, so the column's text stays untouched until ApplyValues.
  FWorkText->Assign(&FColumn->Text());
}

void TDPColumnPropDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!FColumn) return;
  // The editor's value is a floating-point number and the width an integer, so it is rounded to
  // the nearest: 120.4 gives 120 and 120.5 gives 121.
  FColumn->SetWidth(static_cast<std::int32_t>(std::lround(FWidth->Value())));
  FColumn->Text().Assign(FWorkText.get());
}

// The dialog holds a plain pointer to the column but is freed on return, so the column only has to
// live through this call. Any result other than mrOk counts as not confirmed.
bool EditTreeColumn(TDPTreeColumn& column, TObject* target) {
  auto dialog = std::make_unique<TDPColumnPropDialog>(nullptr, &column);
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  dialog->SetTarget(target);
  return dialog->ShowModal() == mrOk;
}

// --- Registration --------------------------------------------------------------------------------

void RegisterTreeFieldClasses() {
  TClassList& list = StoredClassList();
  for (TClass fieldClass : {&TDPTextField::ClassInfo(), &TDPImageField::ClassInfo()}) {
    // The test lets this function run more than once without registering a class twice.
    if (!list.Contains(fieldClass)) list.RegisterClass(fieldClass);
  }
}

}  // namespace kr
