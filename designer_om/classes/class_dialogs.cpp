/*
 * Implements the dialogs that create a class and edit an existing one, with the task combo both
 * use and the filter for attributes that can name or identify an object. The create dialog takes
 * an action and a base type, and its ApplyValues makes the class, an optional attribute and the
 * class properties within one update, cancelled if a step throws; FResult gets the new address
 * after the last step. The properties dialog holds an address and resolves it anew in each
 * operation. Its fields are written on Apply, while changes to the ancestors go to the metadata at
 * once.
 */
#include "designer_om/classes/class_dialogs.h"

#include <algorithm>
#include <string>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/new_class_ops.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/image_selector.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

// The attribute list page comes with the attribute list panel, when the library has it.
#if __has_include("designer_om/attributes/attr_list_panel.h")
#include "designer_om/attributes/attr_list_panel.h"
// Guards both the creation of the page in the constructor and its use in LoadValues. The two must
// stay under the same condition, because LoadValues casts FAttrPage without a check.
#define KR_CLASS_ATTR_LIST_PAGE 1
#endif

namespace kr {

namespace {

// These numbers must match the identifiers in the metadata. Type 4 and its descendants are refused
// as keys, 10 and 11 decide the suggested attribute name, and 31 lends its icon to new classes
// that are not subclasses.
constexpr std::int32_t kClassLogicIDT = 4;
constexpr std::int32_t kClassStringIDT = 10;
constexpr std::int32_t kClassDateIDT = 11;
constexpr std::int32_t kClassStandardIDT = 31;
constexpr plat::TColor kClassIconFillColor = 0xE0E0E0;
constexpr const char* kClassNameAttrDefault = "Наименование";
constexpr const char* kClassDateAttrName = "Дата";

// CaptionWord follows "Создание " in the dialog's title and so stands in the genitive, while
// DefaultName is the basic form from which a unique class name is made.
struct TClassCreateAction {
  std::uint8_t Action;
  const char* CaptionWord;
  const char* DefaultName;
};

// For ccaRole the title reads "Создание роли" and the name starts from "Роль". A new action needs
// a row here and a case in the create dialog's ApplyValues: without the row the title lacks its
// last word, and without the case the creation is refused.
constexpr TClassCreateAction kClassCreateActions[] = {
    {ccaSubclass, "наследника", "Наследник"},
    {ccaTopClass, "класса", "Класс"},
    {ccaSettings, "настройки", "Настройка"},
    {ccaRole, "роли", "Роль"},
    {ccaUnitary, "унитарного класса", "Класс"},
    {ccaTransfer, "передаточного класса", "Класс"},
};

// Returns null for an unknown action, which LoadValues covers with an empty word and the name
// "Класс".
const TClassCreateAction* FindClassCreateAction(std::uint8_t action) {
  for (const TClassCreateAction& entry : kClassCreateActions)
    if (entry.Action == action) return &entry;
  return nullptr;
}

// Null while no metadata is open. Callers that only read treat this as an empty model instead of
// an error.
TDeclaration* ClassFacadeDecl() {
  TOMGlobal& global = OMGlobal();
  return global.IsOpen() ? global.Declaration() : nullptr;
}

// Zero and negative identifiers mean "none", and a type marked deleted counts as absent, so
// callers get either a live type or null.
TType* ClassDeclTypeOrNil(std::int32_t idt) {
  TDeclaration* decl = ClassFacadeDecl();
  if (!decl || idt <= 0) return nullptr;
  TType* type = decl->TypeByIDT(idt);
  return type && !type->Deleted ? type : nullptr;
}

// The counterpart for code that writes: without a constructor there is nothing to go on with, so
// it raises an error instead of returning null.
TMetaConstructor& ClassFacadeConstructor() {
  TMetaConstructor* constructor = OMGlobal().Constructor();
  if (!constructor) RaiseError("нет метаданных");
  return *constructor;
}

// The type itself counts as well as its descendants. A missing type or a missing base gives false,
// so on incomplete metadata the special treatment is simply not applied.
bool ClassTypeIsOrDerives(const TType* type, std::int32_t idt) {
  const TType* base = ClassDeclTypeOrNil(idt);
  return type && base && (type == base || type->ISA(base));
}

// The caption is a separate control, so it is shown or hidden together with the field; otherwise a
// label without a field would remain.
void ShowClassRow(TKRCustomPanel* control, bool visible) {
  control->SetLayoutVisible(visible);
  if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetLayoutVisible(visible);
}

void MakeClassFieldReadOnly(TKREdit* edit) {
  edit->AutoEdit = false;
  edit->SetOptions(edit->Options() | poReadOnly);
}

// No value and an empty text are different results: a stored "" is returned as such and clears the
// control, while nullopt leaves the control as it is. A cell of another kind also reads as
// missing.
std::optional<std::string> ReadClassStoredText(TConfigStore& store, std::string_view valueName) {
  try {
    PConstCell cell = store.ReadCell(valueName);
    if (cell && CellKind(cell) == kCellStr) return CellToString(cell);
  } catch (const std::exception&) {
    // A damaged value reads as missing.
  }
  return std::nullopt;
}

void WriteClassStoredText(TConfigStore& store, std::string_view valueName, const std::string& text) {
  try {
    store.WriteCell(valueName, StringToCell(text));
  } catch (const std::exception&) {
    // A dialog's own state that cannot be written is dropped.
  }
}

// A copy of the stored icon cell; nil for none.
PCell CopyClassIcon(const TType* type) { return type && type->Icon ? CopyCell(type->Icon) : nullptr; }

// The selector's picture as a new cell; nil when it is empty.
PCell ClassSelectorIcon(const TKRImageSelector* selector) {
  std::unique_ptr<TKRImage> image = selector->GetImage();
  // release() ends the unique_ptr's hold, so from here on the caller is responsible for the cell.
  return image && !image->IsEmpty() ? image->SaveToCell().release() : nullptr;
}

void PrepareClassIconSelector(TKRImageSelector* selector) { selector->SetColor(kClassIconFillColor); }

}  // namespace

// --- TOMClassTaskCombo ---------------------------------------------------------------------------

TOMClassTaskCombo::TOMClassTaskCombo(plat::TComponent* owner) : TKRComboBox(owner) {
  // An editable combo lets the user type a task that no class has yet.
  SetEditable(true);
}

// The current text is taken first, because Clear empties the list and SetTask has to put the text
// back afterwards, even if no type uses that task any more.
void TOMClassTaskCombo::Refill() {
  const std::string kept = GetTask();
  Clear();
  if (TDeclaration* decl = ClassFacadeDecl()) {
    for (std::int32_t idt = 1; idt <= decl->Types->Count(); ++idt) {
      TType* type = decl->TypeByIDT(idt);
      // Gaps, deleted types and types without a task are passed over, and a task already listed is
      // not added again: types with the tasks "A", "B" and "A" give two items.
      if (!type || type->Deleted || type->Task.empty() || FindByText(type->Task)) continue;
      AddItem(type->Task);
    }
  }
  SetTask(kept);
}

std::string TOMClassTaskCombo::GetTask() const { return GetText(); }

void TOMClassTaskCombo::SetTask(const std::string& task) {
  // A listed task is selected as an item. Another one becomes free text, set after the selection
  // is dropped so that the change of selection cannot replace it.
  if (FindByText(task)) {
    SelectByText(task);
    return;
  }
  SetSelected(nullptr);
  Text().SetText(task);
}

// Collects the attributes that can serve as an object's name or primary key. The vector holds
// plain pointers to the facade's attributes and owns none of them.
std::vector<TOMAttr*> ClassKeyCandidates(TOMType& type) {
  std::vector<TOMAttr*> candidates;
  // NextAttr moves the pointer itself: it starts from null and the loop ends when the call returns
  // false.
  for (TOMAttr* attr = nullptr; type.NextAttr(attr);) {
    // The standard attributes (the object itself, its type, its deleted mark, its superobject)
    // are no names: the object itself as its own name would never end.
    if (!attr->Attr || attr->Owner.Type->IsStandardAttrID(attr->ID)) continue;
    const std::uint8_t physics = attr->Attr->Physic;
    // The three parts have to be 0 together: an array, another element kind or an interval does
    // not give one plain value. Logical types are refused as well.
    const bool singleSimple = Phys_Get_Array(physics) == 0 && Phys_Get_Element(physics) == 0 &&
                              Phys_Get_Complex(physics) == 0;
    if (!singleSimple || ClassTypeIsOrDerives(attr->Attr->ValueType(), kClassLogicIDT)) continue;
    candidates.push_back(attr);
  }
  return candidates;
}

// --- TOMClassCreateDialog ------------------------------------------------------------------------

TOMClassCreateDialog::TOMClassCreateDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  SetDesignerDialogLooks(this, "Создание класса", "new");
  SetWidth(300);
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckLeft);
  FIcon = LayoutAddCaptioned<TKRImageSelector>("Икона", ckLeft);
  PrepareClassIconSelector(FIcon);
  // Marks the picture as the user's own choice. LoadValues sets the picture too and therefore
  // clears the flag afterwards.
  FIcon->OnChange = [this](TObject*) { FIconChanged = true; };
  FCreateAttr = LayoutAddCheckBox("Создать атрибут", [this](TObject*) { UpdateAttrRows(); });
  FAttrGroup = LayoutAddGroupBox("", gbVertical | gbPushFirst);
  FAttrName = LayoutAddEdit("Имя", ckLeft);
  FAttrType = LayoutAddCaptioned<TOMTypesCombo>("Тип", ckLeft);
  FKey = LayoutAddCheckBox("Основной ключ", nullptr);
  // Closes the attribute group, so the task field stays visible when UpdateAttrRows hides the
  // group.
  LayoutPop();
  FTask = LayoutAddCaptioned<TOMClassTaskCombo>("Задача", ckLeft);
  FAttrType->OnChange = [this](TObject*) { AttrTypeChanged(); };
  SetFirstFocused(FName);
}

TOMClassCreateDialog::~TOMClassCreateDialog() {
  // The handler captures this dialog, so it is removed before the teardown begins and a late
  // change of the combo cannot reach it.
  FAttrType->OnChange = nullptr;
  BeforeDestruction();
}

void TOMClassCreateDialog::SetBaseType(std::unique_ptr<TOMTypeAddr> address) {
  FBaseType = std::move(address);
}

// Null for a missing or invalid address and for closed metadata, so the address is not looked up
// in a model that is not there.
TOMType* TOMClassCreateDialog::BaseFacade() const {
  if (!TOMAddr::IsValid(FBaseType.get()) || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().TypeByAddr(*FBaseType);
}

// Suggests a name that suits the chosen type: string types give "Наименование", date types "Дата",
// and other types leave the text alone. The suggestion replaces what the name field holds, which
// is why LoadValues detaches this handler while it restores the stored choice.
void TOMClassCreateDialog::AttrTypeChanged() {
  const TOMTypeAddr* chosen = FAttrType->GetSelectedType();
  const TType* type = TOMAddr::IsValid(chosen) ? ClassDeclTypeOrNil(chosen->IDT) : nullptr;
  if (ClassTypeIsOrDerives(type, kClassStringIDT)) {
    FAttrName->SetTextSilently(kClassNameAttrDefault);
  } else if (ClassTypeIsOrDerives(type, kClassDateIDT)) {
    FAttrName->SetTextSilently(kClassDateAttrName);
  }
}

// Shows the rows that suit the action. The changes are wrapped in one layout update, and the
// height is fitted after it ends, when the new set of rows is in force.
void TOMClassCreateDialog::UpdateAttrRows() {
  const bool topClass = Action == ccaTopClass;
  TKRLayout* layout = ContentLayout();
  if (layout) layout->BeginUpdate();
  FCreateAttr->SetLayoutVisible(topClass);
  // The attribute is made for a top-level class only: elsewhere its rows would do nothing.
  FAttrGroup->SetLayoutVisible(topClass && FCreateAttr->Checked());
  ShowClassRow(FAttrName, Action != ccaSubclass);
  ShowClassRow(FAttrType, Action != ccaSubclass);
  FKey->SetLayoutVisible(topClass);
  if (layout) layout->EndUpdate();
  FitToPreferredHeight();
}

// The order matters: the lists are filled first, then the base restores the stored choices into
// them, and only after that the preset task and the defaults are applied. The handler returns at
// the end, so that only later changes of the type rename the attribute.
void TOMClassCreateDialog::LoadValues() {
  const TClassCreateAction* action = FindClassCreateAction(Action);
  GetCaption()->SetText(std::string("Создание ") + (action ? action->CaptionWord : ""));
  FTask->Refill();
  // The handler would rename the attribute while the stored choice is put back.
  FAttrType->OnChange = nullptr;
  FAttrType->Refill();
  // The stored state is read by LoadState, which the base runs once.
  TKRPropDialog::LoadValues();
  // Set after the stored state has been read, so a task given by the caller wins over the
  // remembered one.
  if (PresetTask) FTask->SetTask(*PresetTask);

  TOMType* base = BaseFacade();
  // A subclass starts with the picture of its base class, the other actions with that of the
  // standard class.
  TOMType* iconSource = Action == ccaSubclass ? base : OMGlobal().TypeByIDT(kClassStandardIDT);
  std::unique_ptr<TKRImage> icon = EntityIcon(iconSource);
  FIcon->SetImage(icon.get());
  // Cleared after SetImage, because what is shown now is not the user's choice. ApplyValues relies
  // on this to copy the stored icon instead.
  FIconChanged = false;

  const std::string defaultName = action ? action->DefaultName : "Класс";
  TDeclaration* decl = ClassFacadeDecl();
  // The default goes through the model's list of types, which makes it unique. With no metadata
  // open the plain default is shown.
  FName->SetTextSilently(decl ? decl->Types->MakeUniqueTypeName(defaultName, nullptr)
                              : defaultName);
  // The defaults fill only what the stored state left open: an empty name and an unselected type.
  if (FAttrName->Text().Text().empty()) FAttrName->SetTextSilently(kClassNameAttrDefault);
  if (!FAttrType->GetSelectedType()) {
    const TOMTypeAddr stringType(kClassStringIDT);
    FAttrType->SetSelectedType(&stringType);
  }
  FAttrType->OnChange = [this](TObject*) { AttrTypeChanged(); };
  UpdateAttrRows();
  SetFirstFocused(FName);
}

void TOMClassCreateDialog::ApplyValues() {
  const std::string name = FName->Text().Text();
  TOMGlobal& global = OMGlobal();
  // The name and the attribute's data are checked before the update begins, so a refusal here has
  // nothing to cancel.
  global.CheckTypeName(name, false);
  const bool makeAttr = Action == ccaTopClass && FCreateAttr->Checked();
  const std::string attrName = FAttrName->Text().Text();
  const TOMTypeAddr* attrTypeAddr = FAttrType->GetSelectedType();
  TType* attrType =
      makeAttr && TOMAddr::IsValid(attrTypeAddr) ? ClassDeclTypeOrNil(attrTypeAddr->IDT) : nullptr;
  if (makeAttr && attrName.empty()) RaiseError("Не указано имя атрибута");
  if (makeAttr && !attrType) RaiseError("Не указан тип данных атрибута");
  const std::string task = FTask->GetTask();

  // Forgets the result of an earlier Apply, so that a failure below cannot leave an old address
  // looking like a new one.
  FResult.reset();
  global.BeginUpdate();
  try {
    TMetaConstructor& mc = ClassFacadeConstructor();
    TType* base = TOMAddr::IsValid(FBaseType.get()) ? ClassDeclTypeOrNil(FBaseType->IDT) : nullptr;
    // The base class is demanded only by the actions that use it. A settings class is made without
    // one, so the test cannot stand before the switch.
    auto needBase = [&]() -> const TType& {
      if (!base) RaiseError("Класс не передан");
      return *base;
    };
    // The branches return different things, but each ends in the new class's identifier, on which
    // all later steps work.
    std::int32_t idt = 0;
    switch (Action) {
      case ccaSubclass: idt = CreateSubclass(mc, needBase(), name)->IDT; break;
      case ccaTopClass: idt = CreateTopClass(mc, needBase(), name)->IDT; break;
      case ccaSettings: idt = mc.CreateSettingsClass(name); break;
      case ccaRole: idt = CreateRole(mc, needBase(), name)->IDT; break;
      case ccaUnitary: idt = CreateUnitaryClass(mc, needBase(), name)->IDT; break;
      case ccaTransfer: idt = CreateTransferClass(mc, needBase(), name)->IDT; break;
      // The error is thrown inside the try block, so the update opened above is cancelled like
      // after any other failure.
      default: RaiseError("Неверное действие для создания класса");
    }
    auto result = std::make_unique<TOMTypeAddr>(idt);

    std::int32_t attrIDA = 0;
    if (makeAttr) {
      // The attribute belongs to the class just created. It takes its precision from the chosen
      // type and holds a single value, which is also what ClassKeyCandidates asks of a key.
      std::unique_ptr<TVAttr> attr =
          TVAttr::CreateNew(&mc, true, attrType->Exactness, attrType->IDT, PhysSingle, attrName,
                            TTypeAddr::CreateForIDT(idt));
      if (!attr->Addr) RaiseError("атрибут не найден");
      attrIDA = attr->Addr->IDA;
    }

    // The properties are opened after the attribute exists, so that NameAttr and PrimaryAttr can
    // refer to it in the same save.
    std::unique_ptr<TVType> entity = TVType::CreateForIDT(&mc, true, idt);
    entity->Props->Task = task;
    // The picture shown at first stands for the base class's own icon (or none): unchanged, the
    // new class takes that, not a copy of a default picture.
    if (FIconChanged) {
      entity->Props->SetIcon(ClassSelectorIcon(FIcon));
    } else {
      entity->Props->SetIcon(CopyClassIcon(Action == ccaSubclass ? base
                                                            : ClassDeclTypeOrNil(kClassStandardIDT)));
    }
    // Zero means that no attribute was made. Otherwise it becomes the object's name in any case,
    // and the primary key only if the box is checked.
    if (attrIDA) {
      entity->Props->NameAttr = attrIDA;
      if (FKey->Checked()) entity->Props->PrimaryAttr = attrIDA;
    }
    entity->Save();

    if (Action == ccaSubclass) {
      // The constructor form inherited from the base class is the new class's own to change.
      TOMForm* form = FindTypeForm(*result, ftConstruct, fkNone);
      // Only an inherited form is switched; a form the class already has as its own is left alone.
      if (form && form->IsInherited()) form->SetOverridden(true);
    }
    // The last step of the block, so FResult is set only when the steps before it have succeeded.
    FResult = std::move(result);
  } catch (...) {
    FResult.reset();
    global.CancelUpdate();
    throw;
  }
  // Stands outside the try block, so an exception from EndUpdate is not followed by CancelUpdate.
  global.EndUpdate();
}

void TOMClassCreateDialog::SaveState(TConfigStore& store) {
  TKRPropDialog::SaveState(store);
  WriteStoredBool(store, kClassCreateNameAttrKey, FCreateAttr->Checked());
  WriteClassStoredText(store, kClassCreateAttrNameKey, FAttrName->Text().Text());
  const TOMTypeAddr* type = FAttrType->GetSelectedType();
  // Zero stands for no type, and LoadState reads zero or less as nothing to select.
  WriteStoredInt(store, kClassCreateAttrTypeKey, TOMAddr::IsValid(type) ? type->IDT : 0);
  WriteClassStoredText(store, kClassCreateTaskKey, FTask->GetTask());
  WriteStoredBool(store, kClassCreateAttrKeyKey, FKey->Checked());
}

// A missing checkbox value means unchecked, while a missing name or task keeps what the control
// has. LoadValues fills in the defaults afterwards.
void TOMClassCreateDialog::LoadState(TConfigStore& store) {
  TKRPropDialog::LoadState(store);
  FCreateAttr->SetChecked(ReadStoredBool(store, kClassCreateNameAttrKey).value_or(false));
  FKey->SetChecked(ReadStoredBool(store, kClassCreateAttrKeyKey).value_or(false));
  if (std::optional<std::string> name = ReadClassStoredText(store, kClassCreateAttrNameKey))
    FAttrName->SetTextSilently(*name);
  if (std::optional<std::string> task = ReadClassStoredText(store, kClassCreateTaskKey))
    FTask->SetTask(*task);
  const std::int32_t idt = ReadStoredInt(store, kClassCreateAttrTypeKey).value_or(0);
  if (idt <= 0) return;
  const TOMTypeAddr address(idt);
  // LoadValues has detached the type handler by now, so this selection does not overwrite the
  // attribute name restored above.
  FAttrType->SetSelectedType(&address);
  // A class chosen last is listed only among all types.
  if (!FAttrType->GetSelectedType() && ClassDeclTypeOrNil(idt)) {
    // The type exists but the short list did not accept it, so the list is widened and the
    // selection tried again. For a deleted type this is skipped and the string default is chosen
    // later.
    FAttrType->SetShowAllTypes(true);
    FAttrType->SetSelectedType(&address);
  }
}

// --- TOMClassPropsDialog -------------------------------------------------------------------------

TOMClassPropsDialog::TOMClassPropsDialog(plat::TComponent* owner) : TKRTreePageDialog(owner) {
  SetDesignerDialogLooks(this, "Свойства класса", "classes::::view");
  SetWidth(300);
  TKRTreePageControl* pages = PageControl();
  // One saver covers the layouts opened one after another for the panel pages below.
  TLayoutSaver saver;

  LayoutBegin(pages->AddPanelPage("Основные", "object", nullptr), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckLeft);
  FIcon = LayoutAddCaptioned<TKRImageSelector>("Иконка", ckGroupBox);
  PrepareClassIconSelector(FIcon);
  FIcon->OnChange = [this](TObject*) { FIconChanged = true; };
  FTask = LayoutAddCaptioned<TOMClassTaskCombo>("Задача", ckLeft);

  LayoutBegin(pages->AddPanelPage("Дополнительно", "execution", nullptr), loVertical, -1, -1);
  FObjectName = LayoutAddDataField("view", "Имя объекта", ckLeft,
                                   [this](TObject*) { ChooseObjectName(); });
  FPrimaryKey = LayoutAddDataField("view", "Основной ключ", ckLeft,
                                   [this](TObject*) { ChoosePrimaryKey(); });
  FIDT = LayoutAddDataField("", "IDT", ckLeft, nullptr);
  // These fields are not typed into. The name and key change through their buttons, and what
  // counts on Apply is the address attached to the field, not its text.
  for (TKRData* field : {FObjectName, FPrimaryKey, FIDT}) MakeClassFieldReadOnly(field);

#ifdef KR_CLASS_ATTR_LIST_PAGE
  auto* attrs = pages->AddPage<TOMAttrListPanel>();
  attrs->OptionFlags = kAttrListCreate | kAttrListModify | kAttrListPlain | kAttrListRelations;
  attrs->SetToolBarSide(2);
  FAttrPage = attrs;
#endif

  // Each ancestor action serves a tool bar button and a menu item, so UpdateAncestorActions
  // switches both by changing the action.
  FAddAncestor = TKRAction::Create(this, [this](TObject*) { AddAncestor(); }, "add",
                                   "Добавить предка", "Добавить предка", "");
  FDeleteAncestor = TKRAction::Create(this, [this](TObject*) { DeleteAncestor(); }, "delete",
                                      "Удалить предка", "Удалить предка", "");
  FDefaultAncestor = TKRAction::Create(this, [this](TObject*) { SetDefaultAncestor(); }, "ok",
                                       "Предок по умолчанию", "Предок по умолчанию", "");
  LayoutBegin(pages->AddPanelPage("Предки", "create_child_class", nullptr), loVertical, 4, 4);
  TKRToolBar* bar = LayoutAddToolBar(false, bskSmallFlat, 0);
  FAncestors = LayoutAddTree(true, std::string(), ckLeft);
  FAncestors->AddColumn("", "", 50);
  FAncestors->AddColumn("Класс", "", 200);
  bar->AddActionButton(FAddAncestor);
  bar->AddActionButton(FDeleteAncestor);
  bar->AddSeparator();
  bar->AddActionButton(FDefaultAncestor);
  FAncestorMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FAncestorMenu, FAddAncestor);
  TKRMenuItem::CreateForAction(FAncestorMenu, FDeleteAncestor);
  TKRMenuItem::CreateSeparator(FAncestorMenu);
  TKRMenuItem::CreateForAction(FAncestorMenu, FDefaultAncestor);
  FAncestors->SetPopupMenu(FAncestorMenu);
  FAncestors->OnChange = [this](TObject*) { UpdateAncestorActions(); };
  // The tree is still empty and has reported no change, so the first state of the actions is set
  // by hand.
  UpdateAncestorActions();
  SetFirstFocused(FName);
}

// The tree can outlive this class's part of the object, and its handler would then call a method
// of a dialog already half destroyed.
TOMClassPropsDialog::~TOMClassPropsDialog() { FAncestors->OnChange = nullptr; }

void TOMClassPropsDialog::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) {
  // If both pointers already hold the same object, the parameter gives it up without freeing it
  // and the member stays the only owner. A plain move would leave that object with no valid owner.
  if (address.get() == FTypeAddr.get()) {
    address.release();
    return;
  }
  FTypeAddr = std::move(address);
}

// The address is resolved on each call, because the type can be deleted or replaced while the
// dialog is open. Null stands for no usable class; most methods then do nothing, and ApplyValues
// raises an error.
TOMType* TOMClassPropsDialog::EditedType() const {
  if (!TOMAddr::IsValid(FTypeAddr.get()) || !OMGlobal().IsOpen()) return nullptr;
  TOMType* type = OMGlobal().TypeByAddr(*FTypeAddr);
  return type && type->Type && !type->IsDeleted() ? type : nullptr;
}

void TOMClassPropsDialog::ShowAttrOnField(TKRData* field, std::int32_t ida) {
  TOMType* type = EditedType();
  TOMAttr* attr = type && ida ? type->AttrByIDA(ida) : nullptr;
  if (attr && !attr->IsDeleted()) {
    ShowEntityOnControl(field, attr, kShowIcon | kShowCaption | kShowAddr);
    return;
  }
  // An attribute that is absent or deleted clears the picture, text and attached object together.
  // Were the object left, ClassFieldAttr could still read the earlier attribute and Apply would
  // write it.
  field->Image().Clear();
  field->SetTextSilently("");
  field->SetDataObject(nullptr);
}

namespace {

// Reads the choice back from the address attached to the field. It counts only for a direct
// attribute of this class: with class 100, an address of type 100 and attribute 7 gives 7, while
// another type or an address with a path gives 0, which means none.
std::int32_t ClassFieldAttr(TKRData* field, const TOMTypeAddr* classAddr) {
  auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(field));
  if (!address || !classAddr || address->IDT != classAddr->IDT || address->PathCount() != 0)
    return 0;
  return address->IDA;
}

}  // namespace

std::int32_t TOMClassPropsDialog::ChosenObjectName() const {
  return ClassFieldAttr(FObjectName, FTypeAddr.get());
}

std::int32_t TOMClassPropsDialog::ChosenPrimaryKey() const {
  return ClassFieldAttr(FPrimaryKey, FTypeAddr.get());
}

// Zero means that no row is selected or that the row carries no type address; callers treat both
// as nothing to do.
std::int32_t TOMClassPropsDialog::SelectedAncestor() const {
  TKRCustomTreeItem* item = FAncestors->FirstSelected();
  auto* address = item ? dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(item)) : nullptr;
  return address ? address->IDT : 0;
}

void TOMClassPropsDialog::UpdateAncestorActions() {
  const bool selected = SelectedAncestor() != 0;
  FDeleteAncestor->SetEnabled(selected);
  FDefaultAncestor->SetEnabled(selected);
  FAddAncestor->SetEnabled(EditedType() != nullptr);
}

void TOMClassPropsDialog::FillAncestors() {
  // Read before the rows are cleared, since the selection is lost with them.
  const std::int32_t kept = SelectedAncestor();
  TKRTreeUpdateScope update(FAncestors);
  FAncestors->Items()->Clear();
  TOMType* type = EditedType();
  if (type) {
    TOMType* prior = type->PriorAncestor();
    const TTypeList& ancestors = *type->Type->Ancestors;
    // The ancestor list counts from 1. An ancestor that cannot be resolved gets no row.
    for (int i = 1; i <= ancestors.Count(); ++i) {
      TType* ancestorDecl = ancestors.TypeAt(i);
      TOMType* ancestor = ancestorDecl ? OMGlobal().TypeByIDT(ancestorDecl->IDT) : nullptr;
      if (!ancestor) continue;
      auto* item = new TKRTreeItem(FAncestors);
      // Attaches only the address to the row, which SelectedAncestor reads later. The picture and
      // caption are placed in column 1 by hand, as column 0 is kept for the mark.
      ShowEntityOnControl(item, ancestor, kShowAddr);
      // The first column sizes the row: it is made for every row, marked on the priority one.
      TKRItemValue* mark = item->GetValue(0);
      if (ancestor == prior) mark->GetImageContainer(0)->SetImageAddr("ok");
      TKRItemValue* value = item->GetValue(1);
      value->GetImageContainer(0)->SetImage(EntityIcon(ancestor));
      value->GetTextContainer()->SetText(EntityCaption(ancestor));
      // The earlier choice is selected again if it is still an ancestor. After a removal no row
      // matches, and the delete and default actions become disabled below.
      if (ancestor->ID == kept) FAncestors->SelectItem(item);
    }
  }
  UpdateAncestorActions();
}

void TOMClassPropsDialog::LoadValues() {
  TOMType* type = EditedType();
  FTask->Refill();
  if (type) {
    FName->SetTextSilently(type->Type->Name);
    std::unique_ptr<TKRImage> icon = EntityIcon(type);
    FIcon->SetImage(icon.get());
    FTask->SetTask(type->Type->Task);
    FIDT->SetTextSilently(std::to_string(type->ID));
    ShowAttrOnField(FObjectName, TDeclEntity::GetID(type->Type->NameAttr));
    const std::int32_t key = TDeclEntity::GetID(type->Type->PrimaryAttr);
    ShowAttrOnField(FPrimaryKey, key);
    // Remembers whether the stored class had a key on load. This hides the choice button and makes
    // ChoosePrimaryKey return at once.
    FHadPrimaryKey = key != 0;
  } else {
    FName->SetTextSilently("");
    FIcon->SetImage(nullptr);
    FTask->SetTask("");
    FIDT->SetTextSilently("");
    ShowAttrOnField(FObjectName, 0);
    ShowAttrOnField(FPrimaryKey, 0);
    FHadPrimaryKey = false;
  }
  // Cleared after the picture has been set, so that loading does not count as a change by the
  // user.
  FIconChanged = false;
  // A key once set cannot be changed.
  FPrimaryKey->SetShowButton(!FHadPrimaryKey);
#ifdef KR_CLASS_ATTR_LIST_PAGE
  // The page receives its own copy of the address, so the dialog and the page can each free
  // theirs. It is set before the base load, which fills the page from it.
  static_cast<TOMAttrListPanel*>(FAttrPage)->SetTypeAddr(
      FTypeAddr ? std::make_unique<TOMTypeAddr>(*FTypeAddr) : nullptr);
#endif
  FillAncestors();
  // The pages (the attribute list) load in the base.
  TKRTreePageDialog::LoadValues();
}

// The choice changes only the field; ApplyValues reads it from there and writes it. Cancelling the
// selection leaves the field as it was.
void TOMClassPropsDialog::ChooseObjectName() {
  TOMType* type = EditedType();
  if (!type) return;
  const std::vector<TOMAttr*> candidates = ClassKeyCandidates(*type);
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->GetCaption()->SetText(kObjectNameTitle);
  dialog->SetEntities(std::vector<TObject*>(candidates.begin(), candidates.end()));
  PlaceDesignerDialog(dialog.get(), FObjectName);
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (chosen) ShowAttrOnField(FObjectName, chosen->IDA);
}

void TOMClassPropsDialog::ChoosePrimaryKey() {
  TOMType* type = EditedType();
  // A key already stored is final, so the method returns before asking, even when it is called by
  // something other than the hidden button.
  if (!type || FHadPrimaryKey) return;
  if (!AskYesNo(kPrimaryKeyTitle, kPrimaryKeyChoiceQuestion, FPrimaryKey)) return;
  const std::vector<TOMAttr*> candidates = ClassKeyCandidates(*type);
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->GetCaption()->SetText(kPrimaryKeyTitle);
  dialog->SetEntities(std::vector<TObject*>(candidates.begin(), candidates.end()));
  PlaceDesignerDialog(dialog.get(), FPrimaryKey);
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (chosen) ShowAttrOnField(FPrimaryKey, chosen->IDA);
}

void TOMClassPropsDialog::AddAncestor() {
  TOMType* type = EditedType();
  if (!type) return;
  // The identifier is kept, not the type pointer, because the modal dialog and the alteration
  // below come before its use.
  const std::int32_t idt = type->ID;
  auto dialog = std::make_unique<TKRTypeHierarchySelectDialog>();
  dialog->GetCaption()->SetText(kAncestorChoiceTitle);
  PlaceDesignerDialog(dialog.get(), FAncestors);
  if (dialog->ShowModal() != mrOk) return;
  TOMTypeAddr* chosen = dialog->GetSelectedType();
  if (!TOMAddr::IsValid(chosen)) return;
  const std::int32_t ancestor = chosen->IDT;
  TMetaConstructor& mc = ClassFacadeConstructor();
  // Written at once, independent of OK or Apply, so cancelling the dialog later does not take the
  // ancestor away.
  mc.Alter([&] { mc.AddAncestor(idt, ancestor); });
  FillAncestors();
  TOMTypeAddr added(ancestor);
  if (TKRCustomTreeItem* item = FindEntityTreeItem(*FAncestors, &added)) {
    // FillAncestors has selected the earlier row again. It is deselected first, so that only the
    // added one is selected.
    FAncestors->ClearSelection();
    FAncestors->SelectItem(item);
  }
  UpdateAncestorActions();
}

void TOMClassPropsDialog::DeleteAncestor() {
  TOMType* type = EditedType();
  const std::int32_t ancestor = SelectedAncestor();
  if (!type || !ancestor) return;
  const std::int32_t idt = type->ID;
  TMetaConstructor& mc = ClassFacadeConstructor();
  mc.Alter([&] { mc.RemoveAncestor(idt, ancestor); });
  // The rebuilt list no longer holds the removed ancestor, so nothing is selected and the actions
  // are updated with it.
  FillAncestors();
}

// Stores the selected ancestor as the priority one in an update of its own, effective at once like
// adding and removing. The refill then moves the "ok" mark to the new row and keeps the selection.
void TOMClassPropsDialog::SetDefaultAncestor() {
  TOMType* type = EditedType();
  const std::int32_t ancestor = SelectedAncestor();
  if (!type || !ancestor) return;
  const std::int32_t idt = type->ID;
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    std::unique_ptr<TVType> entity = TVType::CreateForIDT(&ClassFacadeConstructor(), true, idt);
    entity->Props->PriorAnc = ancestor;
    entity->Save();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
  FillAncestors();
}

// The questions and name checks come first, and the metadata is opened for change only when they
// have passed. An exception inside the update, from a page too, cancels the whole of it and is
// passed on.
void TOMClassPropsDialog::ApplyValues() {
  TOMType* type = EditedType();
  if (!type) RaiseError("Класс не передан");
  const std::int32_t idt = type->ID;
  const std::int32_t nameAttr = ChosenObjectName();
  const std::int32_t key = ChosenPrimaryKey();
  // Asks only when a key is set for the first time: a stored 0 with a chosen 12 leads to the
  // question, while a class that already has a key is saved without it.
  if (key && !type->Type->PrimaryAttr) {
    const TOMAttrAddr keyAddr(idt, key, 0);
    const std::string question = plat::Format(kPrimaryKeyApplyQuestion, {AttrPathCaption(&keyAddr)});
    // Declined: nothing is written and the dialog stays open.
    if (!AskYesNo(kPrimaryKeyTitle, question, this)) plat::Abort();
  }
  const std::string name = FName->Text().Text();
  TOMGlobal& global = OMGlobal();
  global.CheckTypeName(name, true);
  // Its own name is no clash; any other type's is.
  TDeclaration* decl = global.Declaration();
  if (decl && !decl->Types->IsTypeNameFree(name, type->Type)) RaiseError("Имя не уникально");

  global.BeginUpdate();
  try {
    std::unique_ptr<TVType> entity = TVType::CreateForIDT(&ClassFacadeConstructor(), true, idt);
    entity->Props->Name = name;
    // The picture shown stands for the stored icon (or none) until the user changes it.
    if (FIconChanged) entity->Props->SetIcon(ClassSelectorIcon(FIcon));
    entity->Props->Task = FTask->GetTask();
    // Both numbers come from the fields, so an empty field writes 0, which means no such
    // attribute.
    entity->Props->NameAttr = nameAttr;
    entity->Props->PrimaryAttr = key;
    entity->Save();
    // The type is looked up again by its identifier after Save, instead of using the pointer taken
    // before the update.
    if (TOMType* published = global.TypeByIDT(idt)) published->Publish();
    // Runs inside the update, so the pages' own changes are cancelled together with the properties
    // if one of them fails.
    TKRTreePageDialog::ApplyValues();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
}

}  // namespace kr
