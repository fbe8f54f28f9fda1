/*
 * Edits an export scheme through a wizard page and runs the export from it. FScheme holds the
 * truth: the tree, name field and folder field are views of it, and an item's position among its
 * siblings, plus one, is its record number, so every change to the scheme is matched by one in the
 * tree in the same order. FLoading mutes the selection handler while the tree is being changed.
 * Start then either writes a data source's rows through FWriter at once or sends the scheme over
 * the plug-in, whose answers come back through HandleExportCommand.
 */
#include "exchange/export/export_dialog.h"

#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "exchange/export/data_source_rows.h"
#include "exchange/export/export_plugin.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "platform/gui/hooks.h"
#include "platform/file.h"
#include "platform/gui/application.h"
#include "reporting/quickprint/quick_print.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr const char* kDialogCaption = "Экспорт данных";
constexpr const char* kSchemeFilter = "Схемы экспорта данных (*.sde)|*.sde|Все файлы (*.*)|*.*";
constexpr const char* kRestrictedFolder = "C:\\Temp";

// The scheme file's name without folder and extension.
std::string SchemeTitle(const std::string& fileName) {
  // The extension is cut off by its length, so a name without one stays whole; the new scheme's
  // "Новое задание.sde" gives "Новое задание".
  std::string name = ExtractFileName(fileName);
  const std::string extension = ExtractFileExt(name);
  return name.substr(0, name.size() - extension.size());
}

// An empty name counts as a missing folder without asking the platform.
bool FolderExists(const std::string& folder) {
  return !folder.empty() && plat::DirectoryExists(folder);
}

}  // namespace

// FWriter is constructed from FScheme, so FScheme has to stay declared before it in the class.
TKRExportDataDialog::TKRExportDataDialog(plat::TComponent* owner)
    : TKRMasterDialog(owner), FWriter(FScheme) {
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("base::::up2");
  auto action = [this](const char* image, const char* hint, const char* caption, auto step) {
    // The step is copied into the handler, because the parameter is gone by the time the action
    // fires.
    TKRAction* made = TKRAction::Create(this, [step](TObject*) { step(); }, image, hint, caption, "");
    return made;
  };
  FNewAction = action("list:new", "Новое задание", "New", [this] { NewScheme(); });
  FOpenAction = action("fileopen", "Открыть задание", "Open", [this] { OpenScheme(); });
  FSaveAction = action("filesave", "Сохранить задание", "Save", [this] { SaveScheme(); });
  FAddClassAction = action("classes:add", "Добавить класс", "Add", [this] { AddClass(); });
  FAddAttrAction = action("attribute:add", "Добавить атрибут", "Add", [this] { AddAttr(); });
  FAutoFillAction = action("execution", "Автозаполнение", "Auto", [this] { AutoFill(); });
  FDeleteAction = action("delete", "Удалить", "Del", [this] { DeleteSelected(); });
  FStartAction = action("res>ok", "Запуск процесса экспорта", "Start", [this] { Start({}); });
  FStartExcelAction = action("object::::create_child_class", "Запуск процесса экспорта в Excel",
                             "Start", [this] { Start("xls"); });

  FPage = AddPage("Укажите экспортируемые значения", "base::::up2");
  {
    TLayoutSaver saver;
    LayoutBegin(FPage, loHorizontal, 5, 5);
    TKRToolBar* bar = LayoutAddToolBar(true, 0, -1);
    // Tool-bar buttons show the image only; the hint tells what they do.
    const TKRAction* groups[3][3] = {{FNewAction, FOpenAction, FSaveAction},
                                     {FAddClassAction, FAddAttrAction, FAutoFillAction},
                                     {FDeleteAction, FStartAction, FStartExcelAction}};
    for (int g = 0; g < 3; ++g) {
      // The separator goes before the second and third groups only, so the bar does not start with
      // one.
      if (g > 0) bar->AddSeparator();
      for (const TKRAction* a : groups[g]) {
        TKRButton* button = bar->AddActionButton(const_cast<TKRAction*>(a));
        // These two buttons are kept because AddClass and AddAttr place their selection dialogs at
        // them.
        if (a == FAddClassAction) FAddClassButton = button;
        if (a == FAddAttrAction) FAddAttrButton = button;
      }
    }
    LayoutBeginNested(loVertical, 0, 5);
    FNameEdit = LayoutAddEdit("Имя элемента для экспорта", ckTop);
    FTree = LayoutAddTree(false, "", ckLeft);
    FTree->SetLayoutWidth(150);
    FFolderField = LayoutAddDataField("view", "каталог экспорта", ckTop,
                                      [this](TObject*) { ChooseFolder(); });
    FProgress = LayoutAddProgressBar(false, "", ckLeft);
    FProgress->SetPosition(0);
  }
  // The handlers are connected once all controls exist, since SelectionChanged and NameEdited use
  // both the tree and the name field.
  FNameEdit->OnChange = [this](TObject*) { NameEdited(); };
  FTree->OnChange = [this](TObject*) { SelectionChanged(); };

  SetButtons(dbCancel);
  ActionCancel->SetCaption("Закрыть");
  // Each call moves the bar by one step; Start sets the maximum to the number of classes, so with
  // three classes the third call fills it.
  FWriter.OnProgress = [this] { FProgress->SetPosition(FProgress->Position() + 1); };
  SetBounds(Left(), Top(), 520, 420);
  SetFirstFocused(FTree);
  // The scheme and its file name must be set before Refresh, which reads both.
  FScheme.New();
  FSchemeFileName = kNewExportTask;
  Refresh();
}

TKRExportDataDialog::~TKRExportDataDialog() {
  // The controls are owned as components and outlive this class's own members, so a late change
  // event would otherwise run a handler on a scheme already destroyed.
  FNameEdit->OnChange = nullptr;
  FTree->OnChange = nullptr;
  // The plug-in is cleared only if it still points here, so that another dialog registered since
  // then keeps receiving its commands.
  if (FPlugin && FPlugin->OpenDialog() == this) FPlugin->SetOpenDialog(nullptr);
  FWriter.FreeDriver();
}

// --- Showing --------------------------------------------------------------------------------------

void TKRExportDataDialog::RestrictedPrefill() {
  // Runs before the form is shown. Without a data source the scheme stays as it was; a source
  // without a valid class raises, and the form does not open.
  if (!FDataSource) return;
  const TOMTypeAddr* classAddr = FDataSource->GetClassAddr();
  if (!TOMAddr::IsValid(classAddr)) RaiseError("Источник данных не указывает класс");
  TOMType* type = OMGlobal().TypeByIDT(classAddr->IDT);
  // A type that cannot be found still gives a class record, with an empty table name.
  const int record =
      FScheme.AddClass(TOMTypeAddr(classAddr->IDT), type && type->Type ? type->Type->Name : "");
  TASCList& contexts = FDataSource->Contexts();
  for (int i = 0; i < contexts.Count(); ++i) {
    TAttrSelectionContext* context = contexts.GetContext(i);
    const TOMAttrAddr* address = context ? context->AttrAddr() : nullptr;
    // Contexts without a valid attribute address are skipped, so context indexes and attribute
    // numbers may differ: with contexts 0 and 2 valid, context 2 supplies the second attribute.
    if (!TOMAddr::IsValid(address)) continue;
    FScheme.AddAttr(record, *address, AttrPathCaption(address));
  }
  std::string folder = kRestrictedFolder;
  if (!FolderExists(folder)) {
    // The fixed folder is missing, so the user is asked; cancelling leaves the scheme with an
    // empty folder.
    folder.clear();
    if (!plat::ExecuteSelectFolder("Папка для экспорта таблиц", folder)) folder.clear();
  }
  FScheme.SetFolder(folder);
}

bool TKRExportDataDialog::Execute() {
  if (FRestricted) RestrictedPrefill();
  return TKRMasterDialog::Execute();
}

void TKRExportDataDialog::LoadValues() {
  TKRMasterDialog::LoadValues();
  // The first load shows what Execute filled in after the constructor's Refresh. Later loads stop
  // here, because another Refresh would rebuild the tree and lose the selection.
  if (FShownOnce) return;
  FShownOnce = true;
  Refresh();
  if (FRestricted) {
    // The source's class is selected, so that its name can be edited at once.
    if (FTree->Items()->Count() > 0) FTree->SelectItem(FTree->Items()->GetItem(0));
    // What stays is adding attributes, deleting and the two start actions, as the class is set by
    // the data source.
    for (TKRAction* hidden : {FNewAction, FSaveAction, FOpenAction, FAddClassAction, FAutoFillAction}) {
      hidden->SetVisible(false);
    }
    FProgress->SetLayoutVisible(false);
    if (ButtonCancel) ButtonCancel->SetLayoutVisible(false);
  }
}

void TKRExportDataDialog::Refresh() {
  if (TKRTextContainer* caption = GetCaption()) {
    caption->SetText(plat::Format("%s - Экспорт данных", {SchemeTitle(FSchemeFileName)}));
  }
  HeaderPanel()->Text().SetText(kDialogCaption);
  // RebuildTree runs with the selection handler muted, so SelectionChanged has to be called
  // afterwards to bring the name field and the actions up to date.
  RebuildTree();
  ShowFolder();
  SelectionChanged();
}

void TKRExportDataDialog::ShowFolder() { FFolderField->Text().SetText(FScheme.Folder()); }

// --- Tree -----------------------------------------------------------------------------------------

TKRCustomTreeItem* TKRExportDataDialog::AddClassItem(int record) {
  // The new item goes to the end of the top level, so call this right after the record is added to
  // the scheme. A record without an address still gets an item, otherwise the items after it would
  // point at the wrong records.
  auto* item = new TKRTreeItem(FTree);
  if (TOMTypeAddr* address = const_cast<TOMTypeAddr*>(FScheme.ClassAddr(record))) {
    ShowEntityOnControl(item, address, kShowIcon | kShowCaption);
  }
  return item;
}

TKRCustomTreeItem* TKRExportDataDialog::AddAttrItem(TKRCustomTreeItem* classItem, int record,
                                                     int attr) {
  // Follows the same rule one level down: attribute record 3 must become the child at index 2.
  auto* item = new TKRTreeItem(classItem);
  if (TOMAttrAddr* address = const_cast<TOMAttrAddr*>(FScheme.AttrAddr(record, attr))) {
    ShowEntityOnControl(item, address, kShowIcon | kShowCaption);
  }
  return item;
}

void TKRExportDataDialog::RebuildTree() {
  // Clearing and filling would otherwise reach SelectionChanged while tree and scheme do not
  // match.
  FLoading = true;
  FTree->BeginUpdate();
  FTree->ClearSelection();
  FTree->Items()->Clear();
  // Records count from 1 and are added in order, which is what makes index plus one a valid record
  // number.
  for (int r = 1; r <= FScheme.ClassCount(); ++r) {
    TKRCustomTreeItem* classItem = AddClassItem(r);
    for (int a = 1; a <= FScheme.AttrCount(r); ++a) AddAttrItem(classItem, r, a);
  }
  FTree->EndUpdate();
  FLoading = false;
}

TKRCustomTreeItem* TKRExportDataDialog::SelectedItem() const { return FTree->FirstSelected(); }

bool TKRExportDataDialog::ClassSelected() const {
  TKRCustomTreeItem* item = SelectedItem();
  // Only class items have no parent, so the level alone tells a class from an attribute.
  return item && !item->GetParentItem();
}

int TKRExportDataDialog::SelectedClass() const {
  TKRCustomTreeItem* item = SelectedItem();
  if (!item) return 0;
  // For an attribute the parent's position counts: any attribute under the second class has a
  // parent at index 1 and gives 2.
  if (TKRCustomTreeItem* parent = item->GetParentItem()) return parent->GetIndex() + 1;
  return item->GetIndex() + 1;
}

void TKRExportDataDialog::SelectionChanged() {
  if (FLoading) return;
  TKRCustomTreeItem* item = SelectedItem();
  FNameEdit->SetEnabled(item != nullptr);
  std::string name;
  if (item) {
    // With nothing selected the name stays empty and the field is disabled.
    name = item->GetParentItem()
               ? FScheme.ColumnName(SelectedClass(), item->GetIndex() + 1)
               : FScheme.TableName(SelectedClass());
  }
  // Showing a stored name must not come back through NameEdited as if the user had typed it.
  FNameEdit->SetTextSilently(name);
  UpdateActions();
}

void TKRExportDataDialog::NameEdited() {
  TKRCustomTreeItem* item = SelectedItem();
  if (!item) return;
  const std::string text = FNameEdit->Text().Text();
  // The text goes into the scheme at each change. The tree needs no update, since its items show
  // the class or attribute itself and not the export name.
  if (item->GetParentItem()) {
    FScheme.SetColumnName(SelectedClass(), item->GetIndex() + 1, text);
  } else {
    FScheme.SetTableName(SelectedClass(), text);
  }
}

void TKRExportDataDialog::UpdateActions() {
  TKRCustomTreeItem* item = SelectedItem();
  const bool classItem = ClassSelected();
  FAddAttrAction->SetEnabled(classItem);
  // Autofill works on a selected class (its attributes) or on no selection (all user classes), but
  // not on an attribute.
  FAutoFillAction->SetEnabled(!item || classItem);
  // In restricted mode the class itself cannot be deleted, only its attributes.
  FDeleteAction->SetEnabled(item && !(classItem && FRestricted));
}

// --- Scheme file ----------------------------------------------------------------------------------

void TKRExportDataDialog::NewScheme() {
  FScheme.New();
  FSchemeFileName = kNewExportTask;
  Refresh();
}

void TKRExportDataDialog::OpenScheme() {
  plat::TFileDialogOptions options{.Title = "Открытие схемы экспорта данных",
                                   .Filter = kSchemeFilter};
  std::string fileName;
  if (!plat::ExecuteOpenFileDialog(options, fileName)) return;
  // Only a name without an extension is completed: "plan" becomes "plan.sde", while "plan.txt"
  // stays.
  if (ExtractFileExt(fileName).empty()) fileName += ".sde";
  FScheme.Load(fileName);
  // The name is taken over after loading, so a load that raises leaves the former name in place.
  FSchemeFileName = fileName;
  Refresh();
}

void TKRExportDataDialog::SaveScheme() {
  plat::TFileDialogOptions options{.Title = "Сохранение схемы экспорта данных",
                                   .Filter = kSchemeFilter,
                                   .FileName = FSchemeFileName};
  std::string fileName;
  if (!plat::ExecuteSaveFileDialog(options, fileName)) return;
  if (ExtractFileExt(fileName).empty()) fileName += ".sde";
  FScheme.Save(fileName);
  FSchemeFileName = fileName;
  // Refresh puts the new name in the caption; it also rebuilds the tree, so the selection is lost.
  Refresh();
}

void TKRExportDataDialog::ChooseFolder() {
  std::string folder = FScheme.Folder();
  // A folder that no longer exists is not offered as the starting point. The scheme keeps its
  // folder if the user cancels, as only the local copy was changed.
  if (!FolderExists(folder)) folder.clear();
  if (!plat::ExecuteSelectFolder("Папка для экспорта таблиц", folder)) return;
  FScheme.SetFolder(folder);
  ShowFolder();
}

// --- Classes and attributes -----------------------------------------------------------------------

std::unique_ptr<TOMAddr> TKRExportDataDialog::SelectEntity(const std::string& caption,
                                                           const TOMAddr* root,
                                                           bool userTypesOnly,
                                                           plat::TObject* near) {
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  dialog->SetParent(plat::Application().MainForm);
  if (near) dialog->SetTarget(near);
  if (TKRTextContainer* text = dialog->GetCaption()) text->SetText(caption);
  dialog->SetBounds(dialog->Left(), dialog->Top(), 300, dialog->Height());
  // The manager gets its own copy, because the caller's root may be a local variable, as in
  // AddAttr.
  if (root) dialog->Manager()->SetRootAddr(CloneOMAddr(root));
  if (userTypesOnly) {
    dialog->Manager()->OnItemSelectable = [](TKRCustomTreeItem* item) {
      const TOMAddr* address = ControlEntityAddr(item);
      // Selectable are type addresses without a path and with a number above 31: 31 is refused, 32
      // is accepted.
      return address && address->GetKind() == TOMTypeAddr::kKind &&
             static_cast<const TOMTypeAddr*>(address)->PathCount() == 0 &&
             static_cast<const TOMTypeAddr*>(address)->IDT > 31;
    };
  }
  if (dialog->ShowModal() != mrOk) return nullptr;
  TOMAddr* chosen = dialog->GetSelectedAddr();
  // The dialog is destroyed on return, so the caller gets a copy; null means cancelled or nothing
  // chosen.
  return chosen ? CloneOMAddr(chosen) : nullptr;
}

void TKRExportDataDialog::AddClass() {
  std::unique_ptr<TOMAddr> chosen = SelectEntity("Добавление класса", nullptr, true, FAddClassButton);
  auto* type = dynamic_cast<TOMTypeAddr*>(chosen.get());
  // The cast of a null address is null, so this also covers cancelling. The conditions on kind and
  // number are checked again on the result.
  if (!type || type->GetKind() != TOMTypeAddr::kKind || type->IDT <= 31) return;
  TOMType* entity = OMGlobal().TypeByIDT(type->IDT);
  const int record = FScheme.AddClass(TOMTypeAddr(type->IDT),
                                      entity && entity->Type ? entity->Type->Name : "");
  // One item is appended in place of a full rebuild, which keeps the other items as they are.
  TKRCustomTreeItem* item = AddClassItem(record);
  FTree->SelectItem(item);
}

void TKRExportDataDialog::AddAttr() {
  // The action is disabled without a class, but the method is public and can be called directly.
  if (!ClassSelected()) RaiseError("Необходимо указать класс");
  const int record = SelectedClass();
  TKRCustomTreeItem* classItem = SelectedItem();
  const TOMTypeAddr* classAddr = FScheme.ClassAddr(record);
  if (!classAddr) return;
  const TOMTypeAddr root(classAddr->IDT);
  std::unique_ptr<TOMAddr> chosen = SelectEntity("Добавление атрибута", &root, false, FAddAttrButton);
  // Null after cancelling and also when the chosen entity is not an attribute; the scheme is then
  // left alone.
  auto* attr = dynamic_cast<TOMAttrAddr*>(chosen.get());
  if (!attr) return;
  const int number = FScheme.AddAttr(record, *attr, AttrPathCaption(attr));
  TKRCustomTreeItem* item = AddAttrItem(classItem, record, number);
  // The class is opened so that the new attribute can be seen when it is selected.
  classItem->SetExpanded(true);
  FTree->SelectItem(item);
}

void TKRExportDataDialog::AutoFill() {
  if (ClassSelected()) {
    const int record = SelectedClass();
    TKRCustomTreeItem* classItem = SelectedItem();
    const TOMTypeAddr* classAddr = FScheme.ClassAddr(record);
    TOMType* type = classAddr ? OMGlobal().TypeByIDT(classAddr->IDT) : nullptr;
    if (!type) return;
    // NextAttr moves attr forward itself: null asks for the first attribute, and a false result
    // ends the loop.
    for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
      // Left out are entries without a declaration, the attributes numbered 1 and 2, and
      // relations.
      if (!attr->Attr || attr->Attr->IDA == 1 || attr->Attr->IDA == 2 || attr->IsRelation()) {
        continue;
      }
      const int number =
          FScheme.AddAttr(record, TOMAttrAddr(type->Type->IDT, attr->Attr->IDA, 0), attr->Attr->Name);
      AddAttrItem(classItem, record, number);
    }
    classItem->SetExpanded(true);
    return;
  }
  // Any selection left at this point is an attribute, for which there is nothing to fill in.
  if (SelectedItem()) return;
  const std::int32_t count = OMGlobal().TypeCount();
  // Type numbers run from 1 to the count inclusive; numbers without a type, deleted types and
  // those that are not user classes are passed over.
  for (std::int32_t idt = 1; idt <= count; ++idt) {
    TOMType* type = OMGlobal().TypeByIDT(idt);
    if (!type || !type->Type || !type->Type->IsUserClass() || type->Type->Deleted) continue;
    const int record = FScheme.AddClass(TOMTypeAddr(idt), type->Type->Name);
    AddClassItem(record);
  }
  // With the first class selected, the next autofill adds that class's attributes.
  if (FTree->Items()->Count() > 0) FTree->SelectItem(FTree->Items()->GetItem(0));
}

void TKRExportDataDialog::DeleteSelected() {
  TKRCustomTreeItem* item = SelectedItem();
  if (!item) return;
  // The scheme record goes first, while the item still has the position that names it: the child
  // at index 2 under the class at index 0 is attribute 3 of class 1.
  if (TKRCustomTreeItem* parent = item->GetParentItem()) {
    FScheme.DeleteAttr(parent->GetIndex() + 1, item->GetIndex() + 1);
  } else {
    if (FRestricted) return;
    FScheme.DeleteClass(item->GetIndex() + 1);
  }
  // Deleting the selected item may fire the tree's change event halfway through, so it is muted
  // and SelectionChanged is called once at the end.
  FLoading = true;
  delete item;
  FLoading = false;
  SelectionChanged();
}

// --- Export ---------------------------------------------------------------------------------------

void TKRExportDataDialog::SetRunning(bool running) {
  // Disabled during a run are the actions that would replace the scheme or start a second export.
  for (TKRAction* a : {FNewAction, FOpenAction, FStartAction, FStartExcelAction}) {
    a->SetEnabled(!running);
  }
}

void TKRExportDataDialog::Start(std::string_view extension) {
  SetRunning(true);
  FProgress->SetPosition(0);
  FProgress->SetMax(FScheme.ClassCount());
  // Cleared first, so that after a failed run LastFile does not name the file of an earlier one.
  FLastFile.clear();
  try {
    // The data source decides the path here, not the restricted flag.
    if (FDataSource) {
      TDataSourceRows rows(*FDataSource);
      FLastFile = FWriter.ExportRows(rows, extension);
      // An empty file name means the source had no rows, so there is nothing to print.
      if (FLastFile.empty()) {
        ShowInfoNotice(kExportNoRows, kDialogCaption);
      } else if (OnQuickPrint) {
        OnQuickPrint(FLastFile);
      } else {
        QuickPrintFile(FLastFile);
      }
    } else {
      if (!FPlugin) RaiseError("Модуль экспорта данных не загружен");
      // The dialog must be registered before sending, because the plug-in passes the returned
      // class headers and rows to its open dialog. It stays registered after Start, until it is
      // replaced or the destructor clears it.
      FPlugin->SetOpenDialog(this);
      FPlugin->SendScheme(FScheme.Tree());
    }
  } catch (...) {
    // A failed export takes the same closing steps as a finished one, so the driver is released
    // and the actions work again; the error then goes on to the caller.
    FWriter.FreeDriver();
    SetRunning(false);
    throw;
  }
  FWriter.FreeDriver();
  SetRunning(false);
}

void TKRExportDataDialog::HandleExportCommand(int command, TObjMaker& params) {
  // Errors from the writer are not caught here and go to whoever delivered the command.
  FWriter.HandleExportCommand(command, params);
}

}  // namespace kr
