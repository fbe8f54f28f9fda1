/*
 * Carries a field's template between its published "Template", the property's value, the editors
 * and the stored record. The adapter builds the value from the object and its data part, and
 * SetValue announces a difference; ShowValue then fills an editor's template field with the change
 * handler detached. A user's change goes the other way: TakeFromField puts the text into the
 * property and calls NotifyEdited, and WriteProp stores it in the object. The value kind travels
 * with the template so that a mask made for one kind is not written to a field that now shows
 * another.
 */
#include "components/grid/io_templ_prop.h"

#include <algorithm>

#include "components/base/components_services.h"
#include "components/data/data_field.h"
#include "components/data/data_part.h"
#include "components/fields/edit_field.h"
#include "components/grid/grid_columns.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/engine_services.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/template_field.h"

namespace kr::comprops {

namespace {

constexpr const char* kIOTemplCaption = "Шаблон ввода/вывода";

// The editable data field with a data part that the object is; nil otherwise.
TEditableDataFieldCustom* FieldWithPart(TObject* object) {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(object);
  return field && field->DataPart() ? field : nullptr;
}

// A published "Template" that is not a string counts as absent: ReadProp then leaves the template
// empty and WriteProp writes nothing.
const plat::TPropInfo* TemplateProp(const TEditableDataFieldCustom& field) {
  const plat::TPropInfo* prop = field.PublishedType().Find("Template");
  return prop && prop->Kind == plat::TPropKind::String ? prop : nullptr;
}

// The walk goes from the object's own class up through its parents, so naming a base class in the
// services' list admits its descendants too. Names are compared exactly, letter case included.
bool ListedClass(const TObject* object) {
  const std::vector<std::string>& names =
      plat::ServicePart<TComponentsServices>().IOTemplClassNames;
  if (names.empty()) return false;
  const auto* field = dynamic_cast<const TEditableDataFieldCustom*>(object);
  if (!field) return false;
  for (const TClassInfo* c = &field->ClassType(); c; c = c->ClassParent()) {
    if (std::find(names.begin(), names.end(), c->ClassName()) != names.end()) return true;
  }
  return false;
}

[[noreturn]] void RaiseBadCell() {
  RaiseError("Значение шаблона ввода/вывода: ожидалась запись из шаблона (STR) и вида значения (INT)");
}

// Shows the value in the field with its change event detached meanwhile.
void ShowInField(TTemplateField& field, const TCIOTemplValue& value, plat::TNotifyEvent handler) {
  // A change event fired by one of the setters below would reach TakeFromField with the field half
  // filled, and that state would be stored as if the user had typed it.
  field.OnChange = nullptr;
  try {
    field.SetKind(static_cast<std::uint8_t>(value.ValueKind));
    field.SetDefaultTemplate(value.DefaultTemplate);
    field.SetTemplate(value.Template);
  } catch (...) {
    // The handler is put back on the failing path as well; otherwise the editor would ignore the
    // user's changes from then on.
    field.OnChange = std::move(handler);
    throw;
  }
  field.OnChange = std::move(handler);
}

// The user's change: the field's template text into the property's value, then NotifyEdited.
void TakeFromField(TComPropEditor& editor, TTemplateField& field) {
  auto* prop = dynamic_cast<TCPropIOTempl*>(editor.Prop());
  if (!prop) return;
  TCIOTemplValue value;
  // Starting from a copy keeps the value kind and the default template; only the text comes from
  // the field. The property holds the new value before NotifyEdited is called.
  value.Assign(prop->Value());
  value.Template = field.GetTemplate();
  prop->SetValue(value);
  editor.NotifyEdited();
}

}  // namespace

// --- TCPropIOTempl -------------------------------------------------------------------------------

void TCPropIOTempl::SetValue(const TCIOTemplValue& value) {
  if (FValue.Equals(value)) {
    // The inherited template is shown but not compared; keep it current all the same.
    FValue.DefaultTemplate = value.DefaultTemplate;
    return;
  }
  FValue.Assign(value);
  Changed();
}

TListPropEditor* TCPropIOTempl::CreateListEditor(plat::TComponent* owner) {
  return new TIOTemplListEditor(owner);
}

TTBPropEditor* TCPropIOTempl::CreateBarEditor(plat::TComponent* owner) {
  return new TIOTemplTBEditor(owner);
}

// The class is checked before anything is changed, so a refused assignment leaves the held value
// as it was.
void TCPropIOTempl::AssignValue(const TComPropCustom& other) {
  const auto* like = dynamic_cast<const TCPropIOTempl*>(&other);
  if (!like) RaiseInvalidCast();
  SetValue(like->FValue);
}

TCellHolder TCPropIOTempl::GetValueCell() const {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(1, FValue.Template);
  maker.WriteInteger(2, FValue.ValueKind);
  return TCellHolder(maker.DetachTree(true));
}

// The cell's kind and block are checked before its contents are followed. Both fields are
// optional: without a template the text is empty, without a kind the kind is 0. SetValue comes
// last, after every check, so a refused cell cannot leave the property half changed.
void TCPropIOTempl::SetValueCell(PConstCell cell) {
  if (CellKind(cell) != kCellTree) RaiseBadCell();
  CheckCellTreeBlock(cell, CellSize(cell));
  // The maker only reads here; the tree stays the caller's.
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(cell), false);
  // A record without a root holds no field; a root of another kind is no record.
  const PConstCell root = GetCellAtPath(cell, TConstRoute{nullptr});
  if (root && CellKind(root) != kCellNode) RaiseBadCell();
  const PCell templ = maker.CellAt(1);
  const PCell kind = maker.CellAt(2);
  // The integer must be exactly four bytes wide before CellToInteger reads it.
  if ((templ && CellKind(templ) != kCellStr) || (kind && CellKind(kind) != kCellInt) ||
      (kind && CellDataSize(kind) != 4)) {
    RaiseBadCell();
  }
  TCIOTemplValue value;
  value.Template = templ ? CellToString(templ) : std::string();
  value.ValueKind = kind ? CellToInteger(kind) : 0;
  // ShowInField later narrows the kind to one byte, where -1 would turn into 255 and 256 into 0;
  // the range is therefore checked here.
  if (value.ValueKind < 0 || value.ValueKind > 3) RaiseBadCell();
  // The record does not carry the inherited template, so the held one is kept; otherwise loading a
  // cell would blank it in the editors.
  value.DefaultTemplate = FValue.DefaultTemplate;
  SetValue(value);
}

// --- Editors -------------------------------------------------------------------------------------

TIOTemplListEditor::TIOTemplListEditor(plat::TComponent* owner) : TListPropEditor(owner) {
  FField = new TTemplateField(this);
  FField->SetVertPolicy(spMinimum);
  FField->SetFrame(fsSolid);
  FField->SetSides(0);
  FField->SetHeight(21);
  FField->OnChange = [this](plat::TObject* sender) { FieldChanged(sender); };
}

TIOTemplListEditor::~TIOTemplListEditor() {
  // The handler captures this editor, so it is dropped before the editor goes and a late change
  // event cannot call into it.
  if (FField) FField->OnChange = nullptr;
}

void TIOTemplListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropIOTempl*>(Prop());
  if (!prop) return;
  ShowInField(*FField, prop->Value(),
              [this](plat::TObject* sender) { FieldChanged(sender); });
}

plat::TControl* TIOTemplListEditor::GetControl() { return FField; }

void TIOTemplListEditor::FieldChanged(plat::TObject* /*sender*/) { TakeFromField(*this, *FField); }

TIOTemplTBEditor::TIOTemplTBEditor(plat::TComponent* owner) : TTBPropEditor(owner) {
  FField = new TTemplateField(this);
  plat::TSizeConstraints limits;
  limits.MinWidth = 200;
  limits.MinHeight = 25;
  FField->SetConstraints(limits);
  FField->SetHint(kIOTemplCaption);
  FField->SetShowHint(true);
  FField->OnChange = [this](plat::TObject* sender) { FieldChanged(sender); };
}

TIOTemplTBEditor::~TIOTemplTBEditor() {
  if (FField) FField->OnChange = nullptr;
}

void TIOTemplTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropIOTempl*>(Prop());
  if (!prop) return;
  ShowInField(*FField, prop->Value(),
              [this](plat::TObject* sender) { FieldChanged(sender); });
}

void TIOTemplTBEditor::UpdateState() {
  const bool enabled = IsPropEnabled();
  if (!enabled) {
    // Clearing must not count as the user's edit: with the handler attached, the empty text could
    // be stored in the property. The property keeps its value, and ShowValue is what fills the
    // field again.
    FField->OnChange = nullptr;
    FField->SetDefaultTemplate(std::string());
    FField->SetTemplate(std::string());
    FField->OnChange = [this](plat::TObject* sender) { FieldChanged(sender); };
  }
  FField->SetEnabled(enabled);
}

plat::TControl* TIOTemplTBEditor::GetControl() { return FField; }

void TIOTemplTBEditor::FieldChanged(plat::TObject* /*sender*/) { TakeFromField(*this, *FField); }

// --- TIOTemplPropAdapter -------------------------------------------------------------------------

int IOTemplValueKind(TObject* object) {
  TEditableDataFieldCustom* field = FieldWithPart(object);
  if (!field) return -1;
  return AtomClassKind(field->DataPart()->ValueClass());
}

TIOTemplPropAdapter::TIOTemplPropAdapter() {
  // AddProp takes over the property; FProp is a plain pointer for recognising it later and owns
  // nothing.
  FProp = static_cast<TCPropIOTempl*>(AddProp(
      std::make_unique<TCPropIOTempl>(kIOTemplPropUid, "Общие", std::string(), kIOTemplCaption)));
}

// FProp is compared with the properties still listed and not dereferenced, because it may point to
// one that has already gone. ReadProp and WriteProp go through this check before they use it.
TCPropIOTempl* TIOTemplPropAdapter::Prop() const {
  for (int i = 0; i < GetPropCount(); ++i) {
    if (GetProp(i) == FProp) return FProp;
  }
  return nullptr;
}

// The data part is required first, so even a class named in the services' list is refused while
// its object has no part.
bool TIOTemplPropAdapter::Accepts(TObject* object) const {
  if (!FieldWithPart(object)) return false;
  return dynamic_cast<TDEditField*>(object) || dynamic_cast<TDGridColumn*>(object) ||
         ListedClass(object);
}

void TIOTemplPropAdapter::ReadProp(TComPropCustom* prop) {
  if (!prop || prop != Prop()) return;
  TEditableDataFieldCustom* field = FieldWithPart(Entity());
  if (!field) return;
  TCIOTemplValue value;
  value.DefaultTemplate = field->DataPart()->GetTemplate();
  value.ValueKind = AtomClassKind(field->DataPart()->ValueClass());
  // An object without a usable published "Template" still gets its kind and inherited template
  // shown, with an empty template of its own.
  if (const plat::TPropInfo* templ = TemplateProp(*field)) value.Template = templ->GetStr(*field);
  FProp->SetValue(value);
}

// The kinds differ when the part has got another value class since ReadProp: a template read for a
// number (kind 2) is dropped if the part now shows a date (kind 3).
void TIOTemplPropAdapter::WriteProp(TComPropCustom* prop) {
  if (!prop || prop != Prop()) return;
  TEditableDataFieldCustom* field = FieldWithPart(Entity());
  if (!field) return;
  // A template of another value kind than the part now shows would not fit it.
  if (AtomClassKind(field->DataPart()->ValueClass()) != FProp->Value().ValueKind) return;
  if (const plat::TPropInfo* templ = TemplateProp(*field)) {
    templ->SetStr(*field, FProp->Value().Template);
  }
}

}  // namespace kr::comprops
