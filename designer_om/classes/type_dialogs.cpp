/*
 * Provides the dialog that creates or edits a value type and the list panel that opens it. The
 * dialog serves both uses: if FTypeAddr leads to a type, that type is edited, otherwise a new one
 * is derived from the type at FAncestorAddr. The panel hands it copies of the selected address,
 * and after OK reads TypeAddr back to select the result, which for a new type was set by
 * ApplyValues. Changes to the model run between BeginUpdate and EndUpdate, with CancelUpdate and a
 * rethrow on an exception.
 */
#include "designer_om/classes/type_dialogs.h"

#include "data/facade/om_global.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/form.h"
#include "ui/dialogs/image_selector.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The type at the root of the list panel's tree.
constexpr std::int32_t kAtomicTypeIDT = 2;

void ShowTypeRow(TKRCustomPanel* control, bool visible) {
  control->SetLayoutVisible(visible);
  // The caption is a separate control, so hiding the field alone would leave its text standing in
  // the layout.
  if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetLayoutVisible(visible);
}

// The type's own stored picture on the selector (cleared when it has none).
void ShowStoredIcon(TKRImageSelector* selector, const TOMType* type) {
  // Stays empty when the type has no picture, and is set all the same, so a picture shown earlier
  // doesn't remain.
  TKRImage image;
  if (type && type->Type && type->Type->Icon) image.LoadFromCell(type->Type->Icon);
  selector->SetImage(&image);
}

}  // namespace

// --- TOMTypeDialog -----------------------------------------------------------------------------

TOMTypeDialog::TOMTypeDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckLeft);
  FIcon = LayoutAddCaptioned<TKRImageSelector>("Икона", ckLeft);
  FExactness = LayoutAddCaptioned<TExactnessCombo>("Точность", ckLeft);
  FAncestor = LayoutAddDataField("", "Предок", ckLeft, nullptr);
  // For display only: ApplyValues takes the ancestor from FAncestorAddr and does not read this
  // field.
  FAncestor->SetOptions(FAncestor->Options() | poReadOnly);
  FTemplate = LayoutAddCaptioned<TTemplateField>("Шаблон", ckLeft);
  SetFirstFocused(FName);
}

TOMTypeDialog::~TOMTypeDialog() = default;

TOMType* TOMTypeDialog::EditedType() const {
  // Resolved on each call, so a type that has gone gives nil even though its address is still
  // held; LoadValues and ApplyValues then treat the dialog as one for a new type.
  return TOMAddr::IsValid(FTypeAddr.get()) ? OMGlobal().TypeByAddr(*FTypeAddr) : nullptr;
}

TOMType* TOMTypeDialog::AncestorType() const {
  return TOMAddr::IsValid(FAncestorAddr.get()) ? OMGlobal().TypeByAddr(*FAncestorAddr) : nullptr;
}

// Answers from the flag LoadValues set, not from the control, so ApplyValues goes by the same
// decision that showed or hid the row.
bool TOMTypeDialog::ExactnessShown() const { return FExactnessShown; }

void TOMTypeDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  TOMType* edited = EditedType();
  // A value type has exactly one ancestor.
  TOMType* ancestor = edited ? edited->PriorAncestor() : AncestorType();
  // The type whose settings the controls start from: the edited type, or the ancestor of a new
  // one (the new type takes its kind and atom class).
  TOMType* model = edited ? edited : ancestor;
  if (edited) {
    SetDesignerDialogLooks(this, "Свойства типа", "unit::::view");
    FName->SetTextSilently(edited->Type ? edited->Type->Name : std::string());
  } else {
    SetDesignerDialogLooks(this, "Создание нового типа", "unit::::new");
    TDeclaration* decl = OMGlobal().Declaration();
    const std::string base = ancestor && ancestor->Type ? ancestor->Type->Name : std::string();
    // The ancestor's name is the starting point for a free one; with no declaration at hand it is
    // proposed unchanged.
    FName->SetTextSilently(decl ? decl->Types->MakeUniqueTypeName(base, nullptr) : base);
  }
  // A new type starts with its ancestor's picture, and as ApplyValues saves whatever the selector
  // holds, it gets a copy of its own unless the user changes it.
  ShowStoredIcon(FIcon, model);
  if (model && model->Type) {
    // The list is refilled for the model type before a value is chosen, since the choice is made
    // among its entries.
    FExactness->Refill(model->ID);
    FExactness->SetExactness(model->Type->Exactness);
  }
  FExactnessShown = model && model->IsUnboundedNonString();
  ShowTypeRow(FExactness, FExactnessShown);
  if (ancestor) {
    ShowEntityOnControl(FAncestor, ancestor, kShowIcon | kShowCaption);
  } else {
    FAncestor->SetTextSilently("");
  }
  FTemplate->SetKind(static_cast<std::uint8_t>(TypeAtomClassKind(model ? model->Type : nullptr)));
  FTemplate->SetDefaultTemplate("");
  // Unlike picture and exactness, the mask is not taken from the ancestor: a new type starts with
  // an empty one.
  FTemplate->SetTemplate(edited && edited->Type ? edited->Type->IOMask : std::string());
}

void TOMTypeDialog::ApplyValues() {
  TOMGlobal& global = OMGlobal();
  TOMType* edited = EditedType();
  TOMType* ancestor = edited ? nullptr : AncestorType();
  // This and the name checks come before BeginUpdate, so a refusal leaves no open update to
  // cancel.
  if (!edited && !ancestor) RaiseError("Передан nil");
  const std::string name = FName->Text().Text();
  if (edited) {
    global.CheckTypeName(name, true);
    // Its own name is no clash; any other type's is.
    TDeclaration* decl = global.Declaration();
    if (decl && !decl->Types->IsTypeNameFree(name, edited->Type)) RaiseError("Имя не уникально");
  } else {
    global.CheckTypeName(name, false);
  }
  TMetaConstructor* constructor = global.Constructor();

  global.BeginUpdate();
  try {
    std::unique_ptr<TVType> entity;
    if (edited) {
      entity = TVType::CreateForIDT(constructor, true, edited->ID);
    } else {
      // A new type takes exactness and kind from its ancestor; the exactness may be replaced below
      // by the user's choice.
      entity = TVType::CreateNew(constructor, false, ancestor->Type->Exactness, {ancestor->ID},
                                 ancestor->Type->Kind, name);
    }
    entity->Props->Name = name;
    // A hidden row, or a type whose exactness the combo does not list, keeps the exactness it
    // has: a string's length must not become 0 because its row is not shown.
    if (ExactnessShown() && FExactness->GetSelectedData() != 0)
      entity->Props->Exactness = static_cast<std::int16_t>(FExactness->GetExactness());
    std::unique_ptr<TKRImage> icon = FIcon->GetImage();
    // An empty picture stores nil, which removes the icon a type had. Otherwise release() gives up
    // the cell, so the properties have to take it over.
    entity->Props->SetIcon(icon && !icon->IsEmpty() ? icon->SaveToCell().release() : nullptr);
    entity->Props->IOMask = FTemplate->GetTemplate();
    entity->Save();
    // Recorded so that the panel can select the new type, and so that a further apply of this
    // dialog would edit it instead of creating a second one.
    if (!edited && entity->Addr) FTypeAddr = std::make_unique<TOMTypeAddr>(entity->Addr->IDT);
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
}

// --- TOMTypeListPanel --------------------------------------------------------------------------

TOMTypeListPanel::TOMTypeListPanel(plat::TComponent* owner) : TKRListPropPanel(owner) {
  FManager = new TOMTypeHierarchyTreeManager(this);
  // The root is set before the tree is attached, so the manager already knows its starting type.
  FManager->SetRootAddr(std::make_unique<TOMTypeAddr>(kAtomicTypeIDT));
  FManager->SetTree(Tree());

  FCreate = TKRAction::Create(this, [this](TObject*) { CreateType(); }, "unit::::add",
                              "Создать новый тип", "Создать тип", "");
  FProps = TKRAction::Create(this, [this](TObject*) { EditType(); }, "view", "Свойства типа",
                             "Свойства типа", "");
  FDelete = TKRAction::Create(this, [this](TObject*) { DeleteType(); }, "unit::::delete",
                              "Удалить тип", "Удалить тип", "");
  ToolBar()->AddActionButton(FCreate);
  ToolBar()->AddActionButton(FProps);
  ToolBar()->AddSeparator();
  ToolBar()->AddActionButton(FDelete);
  FMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FMenu, FCreate);
  TKRMenuItem::CreateForAction(FMenu, FProps);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FDelete);
  Tree()->SetPopupMenu(FMenu);
  Tree()->DblClickAction = FProps;
  Tree()->EnterAction = FProps;
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

TOMTypeListPanel::~TOMTypeListPanel() = default;

void TOMTypeListPanel::LoadValues() {
  TKRListPropPanel::LoadValues();
  FManager->Refill();
  UpdateActions();
}

void TOMTypeListPanel::UpdateActions() {
  const bool selected = FManager->GetSelectedType() != nullptr;
  // Creating needs a selection too, because the selected type becomes the new one's ancestor.
  for (TKRAction* action : {FCreate, FProps, FDelete}) action->SetEnabled(selected);
}

void TOMTypeListPanel::ShowType(const TOMTypeAddr* address) {
  // A refill replaces the items, so the type is selected again by address and its parents are
  // opened to bring it into view. If it isn't found, nothing is expanded.
  FManager->Refill();
  FManager->SelectType(address);
  if (TKRCustomTreeItem* item = Tree()->FirstSelected()) item->ExpandParents();
  UpdateActions();
}

void TOMTypeListPanel::CreateType() {
  TOMTypeAddr* selected = FManager->GetSelectedType();
  if (!selected) return;
  auto dialog = std::make_unique<TOMTypeDialog>();
  // The dialog gets its own copy, because the selected address belongs to the manager and may
  // change while the dialog is open.
  dialog->SetAncestor(CloneOMAddr(selected));
  PlaceDesignerDialog(dialog.get(), this);
  if (dialog->ShowModal() != mrOk) return;
  ShowType(dialog->TypeAddr());
}

void TOMTypeListPanel::EditType() {
  TOMTypeAddr* selected = FManager->GetSelectedType();
  if (!selected) return;
  auto dialog = std::make_unique<TOMTypeDialog>();
  dialog->SetTypeAddr(CloneOMAddr(selected));
  PlaceDesignerDialog(dialog.get(), this);
  if (dialog->ShowModal() != mrOk) return;
  // The whole list is refilled even after a plain edit, as a new name or icon has to appear on the
  // type's item.
  ShowType(dialog->TypeAddr());
}

void TOMTypeListPanel::DeleteType() {
  TOMTypeAddr* selected = FManager->GetSelectedType();
  if (!selected) return;
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    // If the type has gone meanwhile, nothing is deleted, yet the update is still closed below.
    if (TOMType* type = global.TypeByAddr(*selected)) type->Delete();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
  // Reached only on success, and it ends the use of the selected address, which belonged to the
  // old selection. After an exception the list stays as it was.
  FManager->Refill();
  UpdateActions();
}

}  // namespace kr
