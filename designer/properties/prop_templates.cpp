/*
 * Keeps named sets of property values, recognises which of them fits an entity, and applies a
 * chosen one to it. An adapter presents the values of an entity's other properties as one
 * property; the tool-bar combo compares that value with the plug-in's list, and a pick travels
 * back through the adapter into the entity's single properties. The plug-in reads the list when a
 * session opens and stores it when the session closes. After a change to the list its signal makes
 * the combos refill. The dialogs edit copies, which enter the plug-in's list once the modal run is
 * accepted. Stored records are read completely into new objects before they replace anything.
 */
#include "designer/properties/prop_templates.h"

#include <mutex>
#include <utility>

#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/application.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Serves both as the combo's minimum width and as its starting width, so the control never starts
// below its own constraint.
constexpr std::int32_t kToolMinWidth = 200;

// The log object is built on the first call, so it does not depend on the initialisation order of
// static objects in other modules.
const TSysLog& TemplateLog() {
  static const TSysLog log("SC_Client");
  return log;
}

// The place is a ready prefix that is either empty or ends in a colon and a space, so it is joined
// without a separator. Value 3 of template 2 reports "шаблон 2: значение 3: " and then the reason.
[[noreturn]] void RaiseDamaged(const std::string& where, const std::string& what) {
  RaiseError("Повреждена запись шаблонов свойств: " + where + what);
}

// Reads a value record at the maker's current node into a new value.
std::unique_ptr<TPropValue> ReadValueRecord(TObjMaker& maker, const std::string& where) {
  // Index 0 addresses the maker's current node itself, and its fields count from 1. Three fields
  // are demanded even of a value without a cell: Save then leaves field 2 unwritten but still
  // writes field 3, and the null cell is accepted below.
  const int count = maker.ChildCount(0);
  if (count != 3) {
    RaiseDamaged(where, "полей " + std::to_string(count) + " вместо 3");
  }
  PConstCell uid = maker.CellAt(1);
  if (!uid || CellKind(uid) != kCellStr) RaiseDamaged(where, "UID не является строкой");
  PConstCell cell = maker.CellAt(2);
  // A node's children are references into its tree: no property's value is one.
  if (cell && CellKind(cell) == kCellNode) RaiseDamaged(where, "значение является узлом");
  PConstCell used = maker.CellAt(3);
  // The size is checked along with the kind, so the conversion below gets a four-byte flag and its
  // false default does not hide a damaged one.
  if (!used || CellKind(used) != kCellBool || CellDataSize(used) != 4) {
    RaiseDamaged(where, "признак выбора не является логическим");
  }
  auto value = std::make_unique<TPropValue>();
  value->Uid = CellToString(uid);
  value->Used = CellToBoolean(used, false);
  // The cell found by the maker lies inside the tree being read. The value needs a copy of its own
  // because it outlives that tree. Without a cell the value simply stays empty.
  if (cell) value->SetCell(TCellHolder(CopyCell(cell)));
  return value;
}

// Reads a template record at the maker's current node into a new template.
std::unique_ptr<TComValues> ReadTemplateRecord(TObjMaker& maker, const std::string& where) {
  const int count = maker.ChildCount(0);
  if (count != 2) RaiseDamaged(where, "полей " + std::to_string(count) + " вместо 2");
  if (!maker.IsNode(1)) RaiseDamaged(where, "значения не являются списком");
  PConstCell name = maker.CellAt(2);
  if (!name || CellKind(name) != kCellStr) RaiseDamaged(where, "название не является строкой");
  auto templ = std::make_unique<TComValues>();
  templ->Name = CellToString(name);
  // From here the maker's indexes count inside field 1, so the name in field 2 has to be read
  // before this scope opens.
  TMakerChildScope values(maker, 1);
  const int valueCount = maker.ChildCount(0);
  for (int j = 1; j <= valueCount; ++j) {
    const std::string at = where + "значение " + std::to_string(j) + ": ";
    if (!maker.IsNode(j)) RaiseDamaged(at, "не является записью");
    TMakerChildScope child(maker, j);
    templ->Add(ReadValueRecord(maker, at));
  }
  return templ;
}

// The record holds the list of value records in field 1 and the name in field 2;
// ReadTemplateRecord expects exactly this shape.
void WriteTemplateRecord(TObjMaker& maker, const TComValues& templ) {
  // An empty node keeps a template without values a record of two fields.
  maker.WriteCell(1, MakeCell(kCellNode, nullptr, 0));
  // Both scopes are opened anew for each value: the first enters the list in field 1, the second
  // the value's record, so value 0 goes to child 1. They close in reverse order, which brings the
  // maker back to the template's own record before the name is written as field 2.
  for (int j = 0; j < templ.Count(); ++j) {
    TMakerChildScope values(maker, 1);
    TMakerChildScope child(maker, j + 1);
    templ.Value(j)->Save(maker);
  }
  maker.WriteCell(2, StringToCell(templ.Name));
}

// A maker reading the tree in the cell (not owned) after checking it as a whole.
void CheckTreeCell(PConstCell cell) {
  if (!cell) RaiseDamaged("", "нет ячейки");
  if (CellKind(cell) != kCellTree) RaiseDamaged("", "ячейка не является деревом");
  // This check has to come before a maker is set on the cell, since the maker follows the
  // structure inside the block. The kind is tested first because the block check is meant for
  // trees.
  CheckCellTreeBlock(cell, CellSize(cell));
}

// The dialog parented to the main form's working panel (or to the parent of the caller's form,
// a dialog of the designer's) and placed next to the calling control.
void PlaceTemplateDialog(TKRCustomForm& dialog, TObject* caller) {
  // The caller may be missing or may be an object that is no control; the cast gives nil in both
  // cases, and the placement gets that nil.
  auto* control = dynamic_cast<plat::TControl*>(caller);
  PlaceDesignerDialog(&dialog, control);
}

// Hides the separator line that a property dialog puts above its button row.
void HideButtonRowSeparator(TKRCustomDialog& dialog) {
  // The separator is recognised by its position: it is the first spacer that belongs to the layout
  // around the content layout. The dialogs call this before they add their own controls, so their
  // own spacers are not yet among the components.
  auto* main = dynamic_cast<TKRLayout*>(dialog.ContentLayout()->Parent());
  for (int i = 0; i < dialog.ComponentCount(); ++i) {
    auto* spacer = dynamic_cast<TKRSpacer*>(dialog.Components(i));
    if (spacer && spacer->Layout() == main) {
      spacer->SetVisible(false);
      return;
    }
  }
}

// Tree items carry the address of their template or value as an integer, so this finds the row
// that shows a given object.
TKRTreeItem* ItemOfData(TKRTree* tree, std::intptr_t data) {
  return dynamic_cast<TKRTreeItem*>(tree->Items()->FindByData(data));
}

// An item that stands in a list has to leave through that list, otherwise the list would keep a
// pointer to a freed item. Direct deletion is left for an item without a list.
void FreeItem(TKRCustomTreeItem* item) {
  if (TKRTreeItemList* list = item->SiblingList()) {
    list->Delete(item->GetIndex());
  } else {
    delete item;
  }
}

}  // namespace

// --- TPropValue ----------------------------------------------------------------------------------

TPropValue::TPropValue() = default;

// Takes the value the property holds at this moment. A caller who wants the entity's current value
// must have the property read it first, as CollectEntityValues does.
TPropValue::TPropValue(const comprops::TComPropCustom& prop)
    : Uid(prop.Uid()), FCell(prop.GetValueCell()) {}

// The TObject base is built fresh instead of being copied, and the cell is duplicated, so original
// and copy each free their own cell. An empty value stays empty.
TPropValue::TPropValue(const TPropValue& other)
    : TObject(), Uid(other.Uid), Used(other.Used),
      FCell(other.FCell ? CopyCell(other.FCell.get()) : nullptr) {}

TPropValue::~TPropValue() = default;

void TPropValue::Load(TObjMaker& maker) {
  // The record is read into a temporary first, so a damaged one raises before any field of this
  // value has changed.
  std::unique_ptr<TPropValue> read = ReadValueRecord(maker, "");
  Uid = std::move(read->Uid);
  Used = read->Used;
  FCell = std::move(read->FCell);
}

void TPropValue::Save(TObjMaker& maker) const {
  maker.WriteCell(1, StringToCell(Uid));
  // An empty value leaves field 2 unwritten; on reading, the null cell there makes the value empty
  // again.
  if (FCell) maker.WriteCell(2, CopyCell(FCell.get()));
  // True is stored as -1, not as 1.
  maker.WriteCell(3, BooleanToCell(Used ? -1 : 0));
}

// --- TComValues ----------------------------------------------------------------------------------

TComValues::TComValues() = default;

TComValues::~TComValues() = default;

// The returned pointer stays valid while further values are added: the vector may move its owning
// pointers, but not the values themselves. The edit dialog's rows rely on such addresses.
TPropValue* TComValues::Add(std::unique_ptr<TPropValue> value) {
  FValues.push_back(std::move(value));
  return FValues.back().get();
}

TPropValue* TComValues::AddFrom(const comprops::TComPropCustom& prop) {
  return Add(std::make_unique<TPropValue>(prop));
}

void TComValues::Assign(const TComValues& other) {
  if (&other == this) return;
  // The values are copied before anything is replaced, so an exception during copying leaves the
  // target as it was. Afterwards all its values are new objects, and pointers obtained earlier
  // from Value or Find are dangling.
  std::vector<std::unique_ptr<TPropValue>> values;
  values.reserve(other.FValues.size());
  for (const auto& value : other.FValues) values.push_back(std::make_unique<TPropValue>(*value));
  Name = other.Name;
  FValues = std::move(values);
}

// Nil gives nil, which lets callers tell "no values" from an empty set and pass an absent source
// straight through.
std::unique_ptr<TComValues> TComValues::Clone(const TComValues* values) {
  if (!values) return nullptr;
  auto clone = std::make_unique<TComValues>();
  clone->Assign(*values);
  return clone;
}

// The search is linear and compares the UID exactly; if a UID occurs twice, the first value wins.
TPropValue* TComValues::Find(const std::string& uid) const {
  for (const auto& value : FValues) {
    if (value->Uid == uid) return value.get();
  }
  return nullptr;
}

// The comparison is one-sided: only the template's used values count. A template with A = 5 used
// and B = 7 unused fits an entity with A = 5 and B = 9, but not one with A = 6 or without A. A
// template with nothing used fits every entity.
bool TComValues::Matches(const TComValues& templ, const TComValues& values) {
  for (const auto& value : templ.FValues) {
    if (!value->Used) continue;
    const TPropValue* other = values.Find(value->Uid);
    if (!other || !SameCell(value->Cell(), other->Cell())) return false;
  }
  return true;
}

void TComValues::Load(TObjMaker& maker) {
  // As with a single value, name and values are replaced only after the whole record has been read
  // without an error.
  std::unique_ptr<TComValues> read = ReadTemplateRecord(maker, "");
  Name = std::move(read->Name);
  FValues = std::move(read->FValues);
}

void TComValues::Save(TObjMaker& maker) const { WriteTemplateRecord(maker, *this); }

TCellHolder TComValues::SaveToCell() const {
  TObjMaker maker(TObjMaker::CreateNew);
  Save(maker);
  // Detaching hands the tree over to the holder, so it survives the maker, which goes out of scope
  // here.
  return TCellHolder(maker.DetachTree(true));
}

void TComValues::LoadFromCell(PConstCell cell) {
  CheckTreeCell(cell);
  TObjMaker maker;
  // The maker's interface wants a mutable cell, but this code only reads through it. Ownership is
  // switched off because the cell stays the caller's; otherwise the maker would free it at the end
  // of the function.
  maker.SetTree(const_cast<PCell>(cell));
  maker.SetOwnsTree(false);
  // An empty tree passes the check above but contains no template, so it is an error here. For a
  // whole list an empty tree is valid and means no templates.
  if (!GetCellAtPath(cell, nullptr)) RaiseDamaged("", "нет записи шаблона");
  if (!maker.IsNode(0)) RaiseDamaged("", "запись шаблона не является узлом");
  Load(maker);
}

// --- TTemplateList -------------------------------------------------------------------------------

TTemplateList::TTemplateList() : TObjList(omObject) {}

TTemplateList::~TTemplateList() = default;

TComValues* TTemplateList::Template(int index) const {
  // Add stores the pointer as a TObject, so it has to come back through the same type before the
  // cast down to the template.
  return static_cast<TComValues*>(static_cast<TObject*>(Get(index)));
}

TComValues* TTemplateList::Add(std::unique_ptr<TComValues> templ) {
  TComValues* added = templ.get();
  // The pointer is released only after the list has taken it. If adding throws, the smart pointer
  // still frees the template.
  TObjList::Add(static_cast<TObject*>(templ.get()));
  templ.release();
  return added;
}

void TTemplateList::Assign(const TTemplateList& other) {
  if (&other == this) return;
  // The old templates go and clones take their places, so addresses of templates in this list must
  // not be kept across the call.
  Clear();
  for (int i = 0; i < other.Count(); ++i) Add(TComValues::Clone(other.Template(i)));
}

void TTemplateList::LoadFromCell(PConstCell cell) {
  CheckTreeCell(cell);
  // Templates are gathered here first. If the third of five is damaged, the error leaves the
  // function before Clear, and the list keeps its previous content. A tree without a root skips
  // the reading and ends as an empty list.
  std::vector<std::unique_ptr<TComValues>> read;
  PConstCell root = GetCellAtPath(cell, nullptr);
  if (root) {
    if (CellKind(root) != kCellNode) RaiseDamaged("", "корень не является узлом");
    TObjMaker maker;
    maker.SetTree(const_cast<PCell>(cell));
    maker.SetOwnsTree(false);
    const int count = maker.ChildCount(0);
    for (int i = 1; i <= count; ++i) {
      const std::string where = "шаблон " + std::to_string(i) + ": ";
      if (!maker.IsNode(i)) RaiseDamaged(where, "не является записью");
      TMakerChildScope child(maker, i);
      read.push_back(ReadTemplateRecord(maker, where));
    }
  }
  Clear();
  for (auto& templ : read) Add(std::move(templ));
}

TCellHolder TTemplateList::SaveToCell() const {
  TObjMaker maker(TObjMaker::CreateNew);
  for (int i = 0; i < Count(); ++i) {
    // List positions count from 0 and record fields from 1, so template 0 is written as child 1.
    TMakerChildScope child(maker, i + 1);
    Template(i)->Save(maker);
  }
  return TCellHolder(maker.DetachTree(true));
}

// --- TCPropTemplate ------------------------------------------------------------------------------

TCPropTemplate::TCPropTemplate() = default;

TCPropTemplate::TCPropTemplate(std::string uid, std::string category, std::string icon,
                               std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), std::move(icon), std::move(caption)) {}

TCPropTemplate::~TCPropTemplate() = default;

void TCPropTemplate::SetValues(std::unique_ptr<TComValues> values) {
  // Nil is allowed and means that the property has no values, for example before anything has been
  // read.
  FValues = std::move(values);
  Changed();
}

// The property offers no editor for a list of properties; its editor is the tool-bar combo made
// below.
comprops::TListPropEditor* TCPropTemplate::CreateListEditor(plat::TComponent*) { return nullptr; }

comprops::TTBPropEditor* TCPropTemplate::CreateBarEditor(plat::TComponent* owner) {
  return new TTemplateTBEditor(owner);
}

void TCPropTemplate::AssignValue(const comprops::TComPropCustom& other) {
  // The classes must be identical, so even a derived class is refused. This test is what makes the
  // static cast below valid.
  if (&other.ClassType() != &ClassType()) RaiseInvalidCast();
  SetValues(TComValues::Clone(static_cast<const TCPropTemplate&>(other).Values()));
}

TCellHolder TCPropTemplate::GetValueCell() const {
  // No values give an empty holder, and SetValueCell turns a null cell back into no values, so the
  // absent state survives the round trip.
  return FValues ? FValues->SaveToCell() : TCellHolder();
}

void TCPropTemplate::SetValueCell(PConstCell cell) {
  if (!cell) {
    SetValues(nullptr);
    return;
  }
  auto values = std::make_unique<TComValues>();
  // The cell is read into a separate object, so a damaged one raises while the property still
  // holds its old values.
  values->LoadFromCell(cell);
  SetValues(std::move(values));
}

// --- TTemplatePropAdapter ------------------------------------------------------------------------

TTemplatePropAdapter::TTemplatePropAdapter() {
  FProp = static_cast<TCPropTemplate*>(AddProp(std::make_unique<TCPropTemplate>(
      kTemplatePropUid, kTemplatePropCategory, std::string(), kTemplatePropCaption)));
}

void TTemplatePropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* templ = dynamic_cast<TCPropTemplate*>(prop);
  // An adapter without an entity, such as one made just to supply tools, leaves the property
  // untouched.
  if (!templ || !Entity()) return;
  templ->SetValues(CollectEntityValues(comprops::GlobalPropMan(), Entity()));
}

void TTemplatePropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* templ = dynamic_cast<TCPropTemplate*>(prop);
  if (!templ || !templ->Values() || !Entity()) return;
  // The fresh properties may refresh this one while they write: apply a copy.
  const std::unique_ptr<TComValues> values = TComValues::Clone(templ->Values());
  ApplyEntityValues(comprops::GlobalPropMan(), Entity(), *values);
}

// The result is never nil: without a manager or an entity it is an empty set.
std::unique_ptr<TComValues> CollectEntityValues(comprops::TPropMan* manager, TObject* entity) {
  auto values = std::make_unique<TComValues>();
  if (!manager || !entity) return values;
  std::unique_ptr<comprops::TPropList> props = manager->GetEntityProps(entity);
  for (int i = 0; i < props->Count(); ++i) {
    comprops::TComPropCustom* prop = props->GetPropAt(i);
    // The template property can be among the entity's own properties. Reading it here would start
    // collecting the same entity's values again, without end.
    if (dynamic_cast<TCPropTemplate*>(prop)) continue;
    // The freshly made property has to fetch the entity's value before the snapshot in the next
    // step is taken.
    prop->ReadValue();
    values->AddFrom(*prop);
  }
  return values;
}

void ApplyEntityValues(comprops::TPropMan* manager, TObject* entity, const TComValues& values) {
  if (!manager || !entity) return;
  std::unique_ptr<comprops::TPropList> props = manager->GetEntityProps(entity);
  // The order follows the entity's properties, not the template's values. A template value whose
  // UID the entity lacks is therefore passed over silently, which lets one template serve entities
  // of different kinds.
  for (int i = 0; i < props->Count(); ++i) {
    comprops::TComPropCustom* prop = props->GetPropAt(i);
    // Writing the template property from within its own application would apply a template again,
    // so it is left out here just as in collecting.
    if (dynamic_cast<TCPropTemplate*>(prop)) continue;
    const TPropValue* value = values.Find(prop->Uid());
    if (!value || !value->Used) continue;
    // The value is put into the property before the edit is announced, so whoever handles the edit
    // finds the new value.
    prop->SetValueCell(value->Cell());
    prop->NotifyEdited();
  }
}

// --- TPropTemplatePlugin -------------------------------------------------------------------------

namespace {
TPropTemplatePlugin* GTemplatePlugin = nullptr;
}  // namespace

TPropTemplatePlugin::TPropTemplatePlugin(plat::TComponent* owner)
    : TCoreClientPlugin(owner), FChanged(std::make_unique<TSignal>(this)) {
  GTemplatePlugin = this;
}

TPropTemplatePlugin::~TPropTemplatePlugin() {
  // A plug-in built later may already have taken this place; its pointer must survive the end of
  // the older one.
  if (GTemplatePlugin == this) GTemplatePlugin = nullptr;
}

TPropTemplatePlugin* TPropTemplatePlugin::Instance() { return GTemplatePlugin; }

void TPropTemplatePlugin::NotifyChanged() {
  // The flag is set before the signal. It also lets SessionClosing overwrite a stored list that
  // could not be read, because the user has made a new one since.
  FChangedSinceLoad = true;
  FChanged->Emit();
}

void TPropTemplatePlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  FChangedSinceLoad = false;
  try {
    LoadTemplates();
  } catch (const std::exception& error) {
    // A failed load leaves the list as it was, so templates of an earlier session could still be
    // in it. They are cleared, and the session opens with no templates instead of failing.
    FTemplates.Clear();
    TemplateLog().Write(std::string("Шаблоны свойств не прочитаны: ") + error.what());
  }
  // The signal is fired directly and not through NotifyChanged, because loading must not count as
  // a change made by the user.
  FChanged->Emit();
}

void TPropTemplatePlugin::SessionClosing() {
  TCoreClientPlugin::SessionClosing();
  // A stored list that could not be read stays until the user makes a new one.
  if (!FLoadError.empty() && !FChangedSinceLoad) return;
  // A failed save is logged and goes no further, so it does not stop the session from closing.
  try {
    SaveTemplates();
  } catch (const std::exception& error) {
    TemplateLog().Write(std::string("Шаблоны свойств не сохранены: ") + error.what());
  }
}

void TPropTemplatePlugin::LoadTemplates() {
  FLoadError.clear();
  try {
    TConfigStore store(kTemplateStoreName);
    PConstCell cell = store.ReadCell(kTemplateStoreValue);
    if (cell) FTemplates.LoadFromCell(cell);
  } catch (const std::exception& error) {
    // The text is kept besides being passed on: a non-empty error is what later stops
    // SessionClosing from writing over the unread list.
    FLoadError = error.what();
    throw;
  }
}

void TPropTemplatePlugin::SaveTemplates() {
  TConfigStore store(kTemplateStoreName);
  store.WriteCell(kTemplateStoreValue, FTemplates.SaveToCell().release());
  // The error is forgotten only after a successful write; if writing throws, it stays and keeps
  // its effect.
  FLoadError.clear();
}

// --- TTemplateTBEditor ---------------------------------------------------------------------------

TTemplateTBEditor::TTemplateTBEditor(plat::TComponent* owner)
    : TTBPropEditor(owner),
      FCombo(new TKRComboBox(this)),
      FConnections(std::make_unique<TSignalConnections>(this)) {
  plat::TSizeConstraints constraints = FCombo->Constraints();
  constraints.MinWidth = kToolMinWidth;
  FCombo->SetConstraints(constraints);
  FCombo->SetBounds(0, 0, kToolMinWidth, FCombo->Height());
  FCombo->SetHint(kTemplatePropCaption);
  FCombo->SetShowHint(true);
  // Selections made by Fill and ShowValue run with FShowing set, so Picked can tell them from a
  // choice of the user.
  FCombo->OnChange = [this](TObject*) { Picked(); };

  FEditButton = FCombo->AppendButton(dbsRight);
  FEditButton->Image().SetImageAddr("edit");
  FEditButton->SetHint("Редактирование шаблонов");
  FEditButton->SetShowHint(true);
  FEditButton->OnClick = [this](TObject*) { PopupMenu(); };

  FAddAction = TKRAction::Create(
      this, [this](TObject*) { AddTemplate(); }, "add", "Добавить шаблон", "Добавить шаблон",
      std::string());
  FListAction = TKRAction::Create(
      this, [this](TObject*) { EditTemplateList(); }, "configure",
      "Редактировать список шаблонов", "Редактировать список шаблонов", std::string());
  FMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FMenu, FAddAction);
  TKRMenuItem::CreateForAction(FMenu, FListAction);

  if (TPropTemplatePlugin* plugin = TPropTemplatePlugin::Instance()) {
    FConnections->Connect(plugin->ChangedSignal(),
                          SignalHandler<&TTemplateTBEditor::PluginChanged>(this));
  }
  Fill();
}

TTemplateTBEditor::~TTemplateTBEditor() {
  // The connections go first, so a change signal cannot call Fill on an editor that is being taken
  // apart.
  FConnections.reset();
  // The combo's change event must not reach an editor being freed.
  if (FCombo) FCombo->OnChange = nullptr;
}

void TTemplateTBEditor::Fill() {
  // The former state is restored instead of false, so a call made while the editor is already
  // showing something does not end the outer protection early.
  const bool before = FShowing;
  FShowing = true;
  try {
    FCombo->Clear();
    FCombo->AddItem(kNoTemplateText, std::string(), 0);
    if (TPropTemplatePlugin* plugin = TPropTemplatePlugin::Instance()) {
      TTemplateList& list = plugin->Templates();
      for (int i = 0; i < list.Count(); ++i) {
        // The item's data is the list index plus one, as 0 belongs to the "no template" entry. The
        // template at index 2 gets 3, and Picked subtracts the one again.
        FCombo->AddItem(list.Template(i)->Name, std::string(), i + 1);
      }
    }
    FCombo->SelectByData(0);
  } catch (...) {
    FShowing = before;
    throw;
  }
  FShowing = before;
}

void TTemplateTBEditor::ShowValue() {
  std::intptr_t data = 0;
  auto* prop = dynamic_cast<TCPropTemplate*>(Prop());
  TPropTemplatePlugin* plugin = TPropTemplatePlugin::Instance();
  if (prop && prop->Values() && plugin) {
    TTemplateList& list = plugin->Templates();
    for (int i = 0; i < list.Count(); ++i) {
      // The first fitting template in list order is shown, so of two that both fit the earlier one
      // wins. If the second of three fits first, the data becomes 2; if none fits, it stays 0.
      if (TComValues::Matches(*list.Template(i), *prop->Values())) {
        data = i + 1;
        break;
      }
    }
  }
  const bool before = FShowing;
  FShowing = true;
  TKRTreeItem* item = FCombo->SelectByData(data);
  // The combo may lack an entry for this number when the list has grown since the last Fill; the
  // "no template" entry is shown then.
  if (!item) FCombo->SelectByData(0);
  FShowing = before;
}

void TTemplateTBEditor::UpdateState() { FCombo->SetEnabled(IsPropEnabled()); }

plat::TControl* TTemplateTBEditor::GetControl() { return FCombo; }

void TTemplateTBEditor::Picked() {
  if (FShowing) return;
  const std::intptr_t data = FCombo->GetSelectedData();
  TPropTemplatePlugin* plugin = TPropTemplatePlugin::Instance();
  auto* prop = dynamic_cast<TCPropTemplate*>(Prop());
  // Picking the "no template" entry has data 0 and changes nothing: the entity keeps the values it
  // has.
  if (data <= 0 || !plugin || !prop) return;
  TTemplateList& list = plugin->Templates();
  // The combo's entries may be older than the list, so the number is checked again before it
  // serves as an index.
  if (data > list.Count()) return;
  // The property receives a copy, so later reads or edits of its values cannot alter the template
  // in the list.
  prop->WriteValues(TComValues::Clone(list.Template(static_cast<int>(data - 1))));
  NotifyEdited();
}

void TTemplateTBEditor::PopupMenu() {
  const plat::TRect rect = FEditButton->GetScreenRect();
  FMenu->SetPopupComponent(FCombo);
  FMenu->Popup(rect.Left, rect.Bottom);
}

void TTemplateTBEditor::PluginChanged(TObject*, std::intptr_t) {
  // Fill has to come first: it rebuilds the entries and leaves "no template" selected, and
  // ShowValue then looks for the fitting one among them.
  Fill();
  ShowValue();
}

void TTemplateTBEditor::AddTemplate() {
  if (!TPropTemplatePlugin::Instance()) return;
  auto* prop = dynamic_cast<TCPropTemplate*>(Prop());
  // The new template starts from the values of the current entity. Without them it starts empty,
  // so the dialog always has an object to edit.
  std::unique_ptr<TComValues> clone = TComValues::Clone(prop ? prop->Values() : nullptr);
  if (!clone) clone = std::make_unique<TComValues>();
  auto dialog = std::make_unique<TTemplateEditDialog>();
  PlaceTemplateDialog(*dialog, FEditButton);
  dialog->SetTemplate(clone.get());
  // The modal run may outlive this editor: nothing of it is used after the run.
  if (!dialog->Execute()) return;
  // The dialog still points to the clone, so it is freed before the clone is moved into the list.
  dialog.reset();
  // The plug-in is looked up afresh, because the pointer tested at the start may no longer be
  // valid after the modal run.
  TPropTemplatePlugin* plugin = TPropTemplatePlugin::Instance();
  if (!plugin) return;
  plugin->Templates().Add(std::move(clone));
  plugin->NotifyChanged();
}

void TTemplateTBEditor::EditTemplateList() {
  TPropTemplatePlugin* plugin = TPropTemplatePlugin::Instance();
  if (!plugin) return;
  // The dialog works on this copy, so cancelling it discards every creation, change and deletion
  // made inside it at once.
  TTemplateList copy;
  copy.Assign(plugin->Templates());
  auto* prop = dynamic_cast<TCPropTemplate*>(Prop());
  auto dialog = std::make_unique<TTemplListDialog>();
  PlaceTemplateDialog(*dialog, FEditButton);
  dialog->SetList(&copy);
  dialog->SetSource(prop ? prop->Values() : nullptr);
  if (!dialog->Execute()) return;
  dialog.reset();
  plugin = TPropTemplatePlugin::Instance();
  if (!plugin) return;
  // The whole list is replaced by clones, so no template address from before the dialog stays
  // valid.
  plugin->Templates().Assign(copy);
  plugin->NotifyChanged();
}

// --- TTemplateEditDialog -------------------------------------------------------------------------

TTemplateEditDialog::TTemplateEditDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  GetCaption()->SetText("Редакция шаблона");
  GetIcon()->SetImageAddr("edit");
  HideButtonRowSeparator(*this);
  FSelectAction = TKRAction::Create(
      this, [this](TObject*) { MoveSelected(true); }, "right", "Выбрать свойство",
      "Выбрать свойство", std::string());
  FUnselectAction = TKRAction::Create(
      this, [this](TObject*) { MoveSelected(false); }, "left", "Отменить выбор",
      "Отменить выбор", std::string());

  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Название шаблона", ckGroupBox);
  LayoutBeginNested(loHorizontal, 0, -1);
  FAvailable = LayoutAddTree(true, "Доступные свойства", ckTop);
  TKRSpacer* splitter = LayoutAddSpacer(true);
  LayoutBeginNested(loHorizontal, 0, 4);
  TKRToolBar* bar = LayoutAddToolBar(true, bskSmallFlat, 0);
  FSelected = LayoutAddTree(true, "Выбранные свойства", ckTop);
  FSelectButton = bar->AddActionButton(FSelectAction);
  FUnselectButton = bar->AddActionButton(FUnselectAction);
  StoredControls.push_back(splitter);

  FAvailable->DblClickAction = FSelectAction;
  FAvailable->EnterAction = FSelectAction;
  FSelected->DblClickAction = FUnselectAction;
  FSelected->EnterAction = FUnselectAction;
  FAvailable->OnChange = [this](TObject*) { UpdateActions(); };
  FSelected->OnChange = [this](TObject*) { UpdateActions(); };
  SetFirstFocused(FName);
  UpdateActions();
}

TTemplateEditDialog::~TTemplateEditDialog() {
  // The handlers capture this dialog and reach its trees and actions, so they are removed before
  // the destruction goes on.
  FAvailable->OnChange = nullptr;
  FSelected->OnChange = nullptr;
  BeforeDestruction();
}

void TTemplateEditDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  Fill();
}

void TTemplateEditDialog::ApplyValues() {
  // Only the name waits for acceptance. The used flags are changed directly in the template as
  // rows are moved, which is why callers pass in a clone and drop it when the dialog is cancelled.
  if (FTemplate) FTemplate->Name = FName->Text().Text();
}

std::string TTemplateEditDialog::ValueCaption(const TPropValue& value) const {
  const comprops::TComPropCustom* prop = FAllProps ? FAllProps->FindProp(value.Uid) : nullptr;
  // A value whose property is not known in this program is still listed, under its UID.
  return prop ? prop->GetCaption() : value.Uid;
}

void TTemplateEditDialog::Fill() {
  if (!FAllProps) {
    comprops::TPropMan* manager = comprops::GlobalPropMan();
    // The properties are gathered once per dialog for their captions. Without a manager an empty
    // list is kept, so the lookup is not repeated at each fill.
    FAllProps = manager ? manager->GetAllProps() : std::make_unique<comprops::TPropList>();
  }
  {
    TKRTreeUpdateScope available(FAvailable);
    TKRTreeUpdateScope selected(FSelected);
    // The selections are dropped before the rows, so neither tree keeps a selected item that has
    // been removed.
    FAvailable->ClearSelection();
    FSelected->ClearSelection();
    FAvailable->Items()->Clear();
    FSelected->Items()->Clear();
    for (int i = 0; FTemplate && i < FTemplate->Count(); ++i) {
      TPropValue* value = FTemplate->Value(i);
      TKRTree* list = value->Used ? FSelected : FAvailable;
      auto* item = new TKRTreeItem(list, std::string(), ValueCaption(*value));
      // Each row points straight at a value of the template, so values must not be removed or
      // replaced while the rows exist.
      item->Data = reinterpret_cast<std::intptr_t>(value);
    }
    FName->SetTextSilently(FTemplate ? FTemplate->Name : std::string());
  }
  UpdateActions();
}

void TTemplateEditDialog::MoveSelected(bool select) {
  TKRTree* from = select ? FAvailable : FSelected;
  TKRTree* to = select ? FSelected : FAvailable;
  TKRCustomTreeItem* item = from->FirstSelected();
  if (!item) return;
  // The value's address is taken before the row is freed, since the row that carries it is gone
  // after the next step.
  auto* value = reinterpret_cast<TPropValue*>(item->Data);
  FreeItem(item);
  if (value) {
    value->Used = select;
    auto* moved = new TKRTreeItem(to, std::string(), ValueCaption(*value));
    moved->Data = reinterpret_cast<std::intptr_t>(value);
    // The moved row becomes the selection of the other tree, so the opposite action can take it
    // straight back.
    to->SelectItem(moved);
  }
  UpdateActions();
}

void TTemplateEditDialog::UpdateActions() {
  FSelectAction->SetEnabled(FAvailable->FirstSelected() != nullptr);
  FUnselectAction->SetEnabled(FSelected->FirstSelected() != nullptr);
}

// --- TTemplListDialog ----------------------------------------------------------------------------

TTemplListDialog::TTemplListDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  GetCaption()->SetText("Список шаблонов");
  GetIcon()->SetImageAddr("configure");
  HideButtonRowSeparator(*this);
  FCreateAction = TKRAction::Create(
      this, [this](TObject*) { CreateTemplate(); }, "add", "Создать шаблон", "Создать шаблон",
      std::string());
  FEditAction = TKRAction::Create(
      this, [this](TObject*) { EditTemplate(); }, "edit", "Изменить шаблон", "Изменить шаблон",
      std::string());
  FDeleteAction = TKRAction::Create(
      this, [this](TObject*) { DeleteTemplate(); }, "delete", "Удалить шаблон",
      "Удалить шаблон", std::string());

  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  TKRToolBar* bar = LayoutAddToolBar(false, bskSmallFlat, 0);
  FNames = LayoutAddTree(true, std::string(), ckLeft);
  auto* menu = new TKRPopupMenu(this);
  for (TKRAction* action : {FCreateAction, FEditAction, FDeleteAction}) {
    FButtons.push_back(bar->AddActionButton(action));
    TKRMenuItem::CreateForAction(menu, action);
  }
  FNames->SetPopupMenu(menu);
  FNames->DblClickAction = FEditAction;
  FNames->EnterAction = FEditAction;
  FNames->OnChange = [this](TObject*) { UpdateActions(); };
  SetFirstFocused(FNames);
  UpdateActions();
}

TTemplListDialog::~TTemplListDialog() {
  FNames->OnChange = nullptr;
  BeforeDestruction();
}

void TTemplListDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  Fill();
}

void TTemplListDialog::Fill() {
  {
    TKRTreeUpdateScope update(FNames);
    FNames->ClearSelection();
    FNames->Items()->Clear();
    for (int i = 0; FList && i < FList->Count(); ++i) {
      TComValues* templ = FList->Template(i);
      auto* item = new TKRTreeItem(FNames, std::string(), templ->Name);
      item->Data = reinterpret_cast<std::intptr_t>(templ);
    }
  }
  UpdateActions();
}

void TTemplListDialog::UpdateActions() {
  const bool selected = FNames->FirstSelected() != nullptr;
  FCreateAction->SetEnabled(true);
  FEditAction->SetEnabled(selected);
  FDeleteAction->SetEnabled(selected);
}

TKRTreeItem* TTemplListDialog::SelectedItem(int& position) const {
  position = -1;
  auto* item = dynamic_cast<TKRTreeItem*>(FNames->FirstSelected());
  if (!item || !FList) return nullptr;
  // The position is the template's index in the list, found by address and not by the row's place
  // in the tree. A row whose template is not in the list gives nil and position -1.
  position = FList->IndexOf(reinterpret_cast<TObject*>(item->Data));
  return position >= 0 ? item : nullptr;
}

void TTemplListDialog::CreateTemplate() {
  if (!FList) return;
  // The source values are cloned for every new template, so several can be created from the same
  // source without affecting each other.
  std::unique_ptr<TComValues> clone = TComValues::Clone(FSource.get());
  if (!clone) clone = std::make_unique<TComValues>();
  {
    auto dialog = std::make_unique<TTemplateEditDialog>();
    // The dialog is placed next to the control that triggered the action; when the action has no
    // source object, the list of names serves instead.
    PlaceTemplateDialog(*dialog, FCreateAction->SourceObject() ? FCreateAction->SourceObject()
                                                                : static_cast<TObject*>(FNames));
    dialog->SetTemplate(clone.get());
    if (!dialog->Execute()) return;
  }
  // The dialog has been freed by the end of the block above, so nothing points to the clone any
  // more when the list takes it.
  TComValues* added = FList->Add(std::move(clone));
  auto* item = new TKRTreeItem(FNames, std::string(), added->Name);
  item->Data = reinterpret_cast<std::intptr_t>(added);
  FNames->SelectItem(item);
  UpdateActions();
}

void TTemplListDialog::EditTemplate() {
  int position = -1;
  TKRTreeItem* item = SelectedItem(position);
  if (!item) return;
  std::unique_ptr<TComValues> clone = TComValues::Clone(FList->Template(position));
  {
    auto dialog = std::make_unique<TTemplateEditDialog>();
    PlaceTemplateDialog(*dialog, FEditAction->SourceObject() ? FEditAction->SourceObject()
                                                              : static_cast<TObject*>(FNames));
    dialog->SetTemplate(clone.get());
    if (!dialog->Execute()) return;
  }
  // The item and its template are looked up again after the modal run.
  if (position >= FList->Count()) return;
  // The row is found through the template's address, because the one selected before the dialog
  // opened need not exist any longer.
  TKRTreeItem* shown =
      ItemOfData(FNames, reinterpret_cast<std::intptr_t>(FList->Template(position)));
  if (!shown) return;
  // The existing template object is overwritten instead of exchanged, so its address, which the
  // row carries as data, stays right.
  FList->Template(position)->Assign(*clone);
  shown->GetTextContainer()->SetText(clone->Name);
  FNames->Invalidate();
}

void TTemplListDialog::DeleteTemplate() {
  int position = -1;
  TKRTreeItem* item = SelectedItem(position);
  if (!item) return;
  // The row goes before the template it points to, so no row refers to a freed template. The
  // position was determined beforehand, as it can no longer be found from the row.
  FreeItem(item);
  FList->DeleteTemplate(position);
  UpdateActions();
}

// --- Registration --------------------------------------------------------------------------------

void RegisterTemplatePropAdapter(comprops::TPropMan& manager) {
  // A repeated call must not register the class again: two adapters of this class would supply
  // properties with the same UID.
  if (!manager.Classes().Contains(&TTemplatePropAdapter::ClassInfo())) {
    manager.RegisterAdapter(&TTemplatePropAdapter::ClassInfo());
  }
}

void RegisterTemplatePluginClasses() {
  // Further calls do nothing, even when several threads make them at the same time.
  static std::once_flag once;
  std::call_once(once, [] { RegisterPluginClasses({&TPropTemplatePlugin::ClassInfo()}); });
}

}  // namespace kr
