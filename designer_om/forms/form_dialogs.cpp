/*
 * Creates, renames and exports a single form through three property dialogs. Each one builds its
 * fields in the constructor, fills them in LoadValues and does its work in ApplyValues, where a
 * raised error stops the work before a result is recorded. The properties and export dialogs own a
 * form address and look the form up again for each use, so they hold no form pointer between
 * calls. The create dialog instead borrows a class and hands out the address of the form it made.
 */
#include "designer_om/forms/form_dialogs.h"

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer_om/forms/form_list.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/config_store.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/form_files.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The create dialog's form types, in the order it lists them.
constexpr int kCreateTypes[] = {ftClass, ftConstruct, ftReport, ftDesktop, ftConstructDesktop};

// A type outside kCreateTypes gives an empty caption, so a type added there needs a case here too.
std::string CreateTypeCaption(int formType) {
  switch (formType) {
    case ftClass: return "Форма данных";
    case ftReport: return "Отчетная";
    case ftDesktop: return "Рабочий стол";
    case ftConstructDesktop: return "Конструкторский рабочий стол";
    case ftConstruct: return "Конструкторская";
    default: return std::string();
  }
}

std::string CreateTypeImage(int formType) {
  // The constructor desktop shows the plain desktop picture here.
  return formType == ftConstructDesktop ? "desktop" : FormTypeGroupImage(formType);
}

void MakeReadOnly(TKREdit* edit) {
  edit->AutoEdit = false;
  edit->SetOptions(edit->Options() | poReadOnly);
}

// A stored position; -1 when there is none or it is not an integer.
int StoredPosition(TConfigStore& store, const char* key) {
  try {
    PConstCell cell = store.ReadCell(key);
    // The kind is checked before the conversion, so a stored text such as "2" counts as no
    // position and gives -1.
    if (cell && CellKind(cell) == kCellInt) return CellToInteger(cell);
  } catch (...) {
    // A damaged value selects nothing.
  }
  return -1;
}

// Selects the item at the position; a position outside the items selects nothing.
void SelectPosition(TKRComboBox* combo, int position) {
  TKRTreeItemList* items = combo->GetItems();
  // With the five form types, positions 0 to 4 select an item; -1 and 5 leave the combo as it was.
  if (position >= 0 && items && position < items->Count()) combo->SetItemIndex(position);
}

// Null for a missing or invalid address and while the object model is closed, so callers need one
// test only. A non-null result also proves that the address may be dereferenced.
TOMForm* FacadeForm(const TOMFormAddr* address) {
  if (!TOMAddr::IsValid(address) || !OMGlobal().IsOpen()) return nullptr;
  return OMGlobal().FormByAddr(*address);
}

}  // namespace

// A caption "A/B" gives "A_B.krf"; an empty caption gives just ".krf".
std::string ProposedFormFileName(const std::string& caption) {
  return plat::Format("%s.krf", {ReplaceInvalidFileNameChars(caption, '_')});
}

std::string FormExportFileName(const std::string& given) {
  std::string name = given;
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.find_last_of('.');
  // A dot counts as an extension only after the last separator. In "out.v2/form" the dot is at 3
  // and the slash at 6, so ".krf" is added; "form.xml" keeps its own extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".krf";
  return MakeAbsolutePath(name);
}

// --- TFormCreateDialog ---------------------------------------------------------------------------

TFormCreateDialog::TFormCreateDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Создание формы");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("form::::new");
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Название", ckLeft);
  FType = LayoutAddComboBox("Тип", ckLeft, nullptr);
  // Each item carries its form type as data. ApplyValues reads that data, while the stored state
  // keeps the item's position.
  for (int formType : kCreateTypes)
    FType->AddItem(CreateTypeCaption(formType), CreateTypeImage(formType), formType);
  FKind = LayoutAddComboBox("Вид формы", ckLeft, nullptr);
  for (int formKind : {fkObject, fkList})
    FKind->AddItem(FormKindCaption(formKind), FormKindImage(formKind), formKind);
  FitToPreferredHeight();
  SetFirstFocused(FName);
}

// Called here while the object is still a TFormCreateDialog: virtual calls made from it still
// reach this class's overrides, which they would not from the base destructor.
TFormCreateDialog::~TFormCreateDialog() { BeforeDestruction(); }

void TFormCreateDialog::LoadValues() {
  // The stored positions are selected by LoadState, which the base runs once.
  TKRPropDialog::LoadValues();
  // A preset is applied after the stored choice and therefore wins over it; 0 leaves the stored
  // choice standing.
  if (PresetType != 0) FType->SelectByData(PresetType);
  if (PresetKind != 0) FKind->SelectByData(PresetKind);
  FType->SetShowButton(TypeChoosable);
  FKind->SetShowButton(KindChoosable);
}

void TFormCreateDialog::ApplyValues() {
  // Both refusals come before anything is created, so a refused OK leaves no form behind.
  if (!Type) RaiseError("Класс не передан");
  const auto formType = static_cast<TFormType>(FType->GetSelectedData());
  if (formType == ftNone) RaiseError("Не указан тип формы");
  const auto formKind = static_cast<TFormKind>(FKind->GetSelectedData());
  std::unique_ptr<TOMFormAddr> made = CreateTypeForm(*Type, FName->Text().Text(), formType,
                                                     formKind);
  // Reached only when the creation succeeded; if it throws, the earlier result is unchanged.
  FResult = std::move(made);
}

void TFormCreateDialog::SaveState(TConfigStore& store) {
  TKRPropDialog::SaveState(store);
  try {
    // Positions are stored, not form types: 1 means ftConstruct only as long as kCreateTypes keeps
    // its order. Reordering that list changes what a stored choice selects.
    store.WriteCell(kCreateTypeKey, IntegerToCell(FType->GetItemIndex()));
    store.WriteCell(kCreateKindKey, IntegerToCell(FKind->GetItemIndex()));
  } catch (...) {
    // The choice is only a convenience: a store that refuses it loses nothing else.
  }
}

void TFormCreateDialog::LoadState(TConfigStore& store) {
  TKRPropDialog::LoadState(store);
  SelectPosition(FType, StoredPosition(store, kCreateTypeKey));
  SelectPosition(FKind, StoredPosition(store, kCreateKindKey));
}

std::unique_ptr<TOMFormAddr> CreateFormThroughDialog(TOMType& type, int formType, int viewKind,
                                                    TObject* target) {
  auto dialog = std::make_unique<TFormCreateDialog>();
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  dialog->SetTarget(target);
  dialog->Type = &type;
  // Only the form type is fixed; KindChoosable keeps its default, so the user may still change the
  // preset kind.
  dialog->TypeChoosable = false;
  dialog->PresetType = formType;
  dialog->PresetKind = viewKind;
  if (!dialog->Execute()) return nullptr;
  // The address is moved out because the dialog, which owns it, is destroyed on return.
  return dialog->TakeResultForm();
}

// --- TOMFormPropsDialog --------------------------------------------------------------------------

TOMFormPropsDialog::TOMFormPropsDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Свойства формы");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("form::::view");
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckLeft);
  FUID = LayoutAddEdit("UID", ckLeft);
  MakeReadOnly(FUID);
  FitToPreferredHeight();
  SetFirstFocused(FName);
}

TOMFormPropsDialog::~TOMFormPropsDialog() = default;

void TOMFormPropsDialog::SetFormAddr(std::unique_ptr<TOMFormAddr> address) {
  FForm = std::move(address);
}

void TOMFormPropsDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  TOMForm* form = FacadeForm(FForm.get());
  // A form that cannot be found, or has no declaration, shows as two empty fields instead of an
  // error; ApplyValues is where a missing form is refused.
  TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
  FName->Text().SetText(decl ? decl->Name : std::string());
  FUID->Text().SetText(decl ? Bytes16ToHex(&decl->GUID) : std::string());
}

void TOMFormPropsDialog::ApplyValues() {
  TOMForm* form = FacadeForm(FForm.get());
  if (!form) RaiseError("Форма не найдена");
  if (form->IsInherited()) {
    // A refusal leaves by exception, so neither the override nor the new name below is applied.
    if (!AskYesNo(kOverrideQuestionTitle, kOverrideQuestion, this)) plat::Abort();
    form->SetOverridden(true);
  }
  // Made after the override, so the name is written to a form that is already overridden. The
  // address is valid here because the form was found through it.
  TFormModifier modifier(OMGlobal(), *FForm);
  modifier.Decl->Name = FName->Text().Text();
  modifier.SaveDecl();
}

// --- TFormExportDialog ---------------------------------------------------------------------------

TFormExportDialog::TFormExportDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Экспорт формы");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("form::::arrows\\place");
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FFormField = LayoutAddEdit("Форма", ckLeft);
  MakeReadOnly(FFormField);
  // The field's button opens the file chooser; a name typed by hand goes the same way through
  // ApplyValues.
  FFile = LayoutAddDataField("view", "Имя файла формы", ckLeft, [this](TObject*) { ChooseFile(); });
  FitToPreferredHeight();
  SetFirstFocused(FFile);
}

TFormExportDialog::~TFormExportDialog() = default;

void TFormExportDialog::SetFormAddr(std::unique_ptr<TOMFormAddr> address) {
  FForm = std::move(address);
}

void TFormExportDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  TOMForm* form = FacadeForm(FForm.get());
  // Without a form the caption is empty, and the proposed name comes down to ".krf".
  const std::string caption = form ? EntityCaption(form) : std::string();
  FFormField->Text().SetText(caption);
  FFile->Text().SetText(ProposedFormFileName(caption));
}

void TFormExportDialog::ChooseFile() {
  plat::TFileDialogOptions options;
  options.Title = "Укажите файл или папку для экспорта формы";
  options.Filter = kFormFileFilter;
  options.FileName = FFile->Text().Text();
  // The chooser works on a copy, so cancelling leaves the field's text as it was.
  std::string fileName = options.FileName;
  if (plat::ExecuteSaveFileDialog(options, fileName)) FFile->Text().SetText(fileName);
}

void TFormExportDialog::ApplyValues() {
  if (!TOMAddr::IsValid(FForm.get())) RaiseError("Форма не найдена");
  const std::string given = FFile->Text().Text();
  // Tested before the name is completed: an empty name would otherwise become ".krf" in an
  // absolute path and pass as a real file name.
  if (given.empty()) RaiseError("Не указано имя файла формы");
  const std::string fileName = FormExportFileName(given);
  ExportFormToFile(*FForm, fileName);
  // Recorded only after the export has returned, so a failed export keeps the name of the last
  // file written.
  FWritten = fileName;
  ShowInfoNotice(fileName, "Форма экспортирована в файл");
}

}  // namespace kr
