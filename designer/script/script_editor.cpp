/*
 * Keeps a list of open files and a lazily loaded tree of the store in step with a stack of text
 * panels. An open row and its panel point at each other, the row through Data and the panel
 * through Tag, so showing, marking and saving can start from either end. Paths live in the rows:
 * an open row's text is the full path, while a store row's path is rebuilt from its ancestors.
 * Commands act on the store first and touch the tree afterwards, so an exception from the store
 * leaves the rows as they were. Without a store, loading and opening do nothing.
 */
#include "designer/script/script_editor.h"

#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/jobs/long_job.h"
#include "foundation/text/string_tools.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "platform/regex.h"
#include "platform/string_list.h"
#include "script/core/script_context.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// The context item that holds the store of a file-store context.
constexpr const char* kFileStoreItem = "filestore";
constexpr const char* kFolderImage = "res>folder";
constexpr const char* kFileImage = "list";
constexpr const char* kModifiedImage = "filesave";
// A store row's data: its kind.
constexpr std::intptr_t kFileRow = 0;
constexpr std::intptr_t kFolderRow = 1;
// Limits only the notice; the clipboard still gets the whole path.
constexpr int kCopiedPathMaximum = 100;

// An empty folder stands for the top level and gives the bare name. Both "C:" and "C:\" joined
// with "a.txt" give "C:\a.txt", since a trailing separator is not doubled.
std::string JoinStorePath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  if (path.back() != '\\') path += '\\';
  path += name;
  return path;
}

// The part of a path after its last separator or drive colon.
std::string FileNameOf(std::string_view path) {
  // In "C:\dir\a.txt" the last cut is at index 6, so the name starts at 7: "a.txt". A path with no
  // separator is returned whole, and one that ends in a separator gives an empty name.
  const size_t cut = path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A path the store cannot even resolve (no drive, a drive not mounted) is a path it lacks.
bool StoreHasFile(TVFSCustom& store, std::string_view path) {
  try {
    return store.FileExists(path);
  } catch (const EKRException&) {
    return false;
  }
}

// For rows of the open list only: store rows keep their kind in the same Data field, and casting
// that to a panel would give a wild pointer. Null is accepted, so results of a selection or a
// lookup can be passed on unchecked.
TScriptTextPanel* PanelOfRow(const TKRCustomTreeItem* row) {
  return row ? reinterpret_cast<TScriptTextPanel*>(row->Data) : nullptr;
}

}  // namespace

TScriptEditor::TScriptEditor(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption(kScriptEditorCaption);
  SetImageAddr("execution");

  FOpenAction = TKRAction::Create(this, [this](TObject*) { OpenSelectedFile(); }, "fileopen",
                                  "Открыть файл", "Открыть файл", "");
  FNewFolderAction = TKRAction::Create(this, [this](TObject*) { CreateFolder(); },
                                       "res>folder::::add", "Создать папку", "Создать папку", "");
  FNewFileAction = TKRAction::Create(this, [this](TObject*) { CreateFile(); }, "list:new",
                                     "Создать файл", "Создать файл", "");
  FDeleteAction = TKRAction::Create(this, [this](TObject*) { DeleteSelected(); }, "res>cancel",
                                    "Удалить", "Удалить", "");
  FCopyAction = TKRAction::Create(this, [this](TObject*) { CopySelectedPath(); }, "editcopy",
                                  "Скопировать", "Скопировать", "");
  FPasteAction = TKRAction::Create(this, [this](TObject*) { PasteFile(); }, "editpaste",
                                   "Вставить", "Вставить", "");

  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, 0, 0);
  FTabs = LayoutAddControl<TKRTabControl>();
  FTabs->SetVertPolicy(spStretch);
  FTabs->SetBounds(0, 0, 10, FTabs->Height());
  for (const char* image : {"edit", kFolderImage}) {
    TKRTab* tab = FTabs->AddPage(std::string(), image);
    // The limits are read, changed and set back as a whole, so the other constraints of the tab
    // keep their values.
    plat::TSizeConstraints limits = tab->Constraints();
    limits.MinWidth = 30;
    tab->SetConstraints(limits);
  }
  LayoutPush();
  LayoutBegin(FTabs->GetPage(0), loVertical, 2, -1);
  FOpenList = LayoutAddTree(true, std::string(), ckLeft);
  LayoutBegin(FTabs->GetPage(1), loVertical, 2, -1);
  FStoreTree = LayoutAddTree(false, std::string(), ckLeft);
  LayoutPop();
  FSplitter = LayoutAddSpacer(true);
  StoredControls.push_back(FSplitter);
  FPages = LayoutAddControl<TKRPageControl>();
  FPages->SetHorzPolicy(spStretch);
  FPages->SetVertPolicy(spStretch);
  // The label is a child of the page control like the text panels, so ShowSelectedFile can make it
  // the active page in the same way.
  FEmptyLabel = new TKRImagePanel(this);
  FEmptyLabel->Text().SetText(kNoFileSelected);
  FEmptyLabel->SetParent(FPages);

  FStoreMenu = new TKRPopupMenu(this);
  for (TKRAction* action : {FOpenAction, FNewFolderAction, FNewFileAction, FDeleteAction}) {
    TKRMenuItem::CreateForAction(FStoreMenu, action);
  }
  TKRMenuItem::CreateSeparator(FStoreMenu);
  for (TKRAction* action : {FCopyAction, FPasteAction}) {
    TKRMenuItem::CreateForAction(FStoreMenu, action);
  }
  FStoreTree->SetPopupMenu(FStoreMenu);
  FStoreTree->DblClickAction = FOpenAction;
  FStoreTree->EnterAction = FOpenAction;
  // The handlers are attached last because they use the pages, the label and the actions, which
  // must exist by then.
  FStoreTree->OnChange = [this](TObject*) { UpdateStoreActions(); };
  FStoreTree->OnFillBranch = [this](TKRCustomTreeItem* item) { LoadLevel(item); };
  FOpenList->OnChange = [this](TObject*) { ShowSelectedFile(); };
  // The open list is still empty and no selection change will come, so the first state of the page
  // and of the actions is set by hand.
  ShowSelectedFile();
}

TScriptEditor::~TScriptEditor() {
  // The child controls outlive this body and go with the base class. Their handlers capture this
  // editor, so they are cut here, and the flag stops calls that still arrive by another way.
  FDestroying = true;
  FStoreTree->OnChange = nullptr;
  FStoreTree->OnFillBranch = nullptr;
  FOpenList->OnChange = nullptr;
  for (int i = 0; i < FOpenList->Items()->Count(); ++i) {
    if (TScriptTextPanel* panel = PanelOfRow(FOpenList->Items()->GetItem(i))) {
      panel->OnSave = nullptr;
      panel->OnModifiedChanged = nullptr;
    }
  }
}

TVFSCustom* TScriptEditor::GetFileStore() const {
  // Resolved anew on each call, so a changed FileStore or context takes effect at once. An item
  // that is no holder, or a held object that is no store, gives null, which callers have to check.
  if (FileStore) return FileStore;
  if (!ScriptContext) return nullptr;
  auto* holder = dynamic_cast<TRefObjCustom*>(ScriptContext->FindItem(kFileStoreItem));
  return holder ? dynamic_cast<TVFSCustom*>(GetHeldObject(holder)) : nullptr;
}

// --- The store tree ------------------------------------------------------------------------------

std::string TScriptEditor::RowPath(const TKRCustomTreeItem* item) {
  // The walk goes from the row up to the top, so the chain is joined in reverse: rows "C:", "dir"
  // and "a.txt" give "C:\dir\a.txt". A null row gives an empty path.
  std::vector<const TKRTreeItem*> chain;
  for (const TKRCustomTreeItem* row = item; row; row = row->GetParentItem()) {
    chain.push_back(static_cast<const TKRTreeItem*>(row));
  }
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path = JoinStorePath(path, (*it)->Text());
  }
  return path;
}

TKRTreeItem* TScriptEditor::FindStoreRow(std::string_view path) const {
  for (TKRCustomTreeItem* row = FStoreTree->Items()->Count() ? FStoreTree->Items()->GetItem(0)
                                                             : nullptr;
       row; row = row->NextItem()) {
    // The path is rebuilt for each row passed and compared exactly, case included.
    if (RowPath(row) == path) return static_cast<TKRTreeItem*>(row);
  }
  return nullptr;
}

TKRTreeItem* TScriptEditor::AddStoreRow(TObject* parent, const std::string& name,
                                        const std::string& path) {
  // The path must be the one RowPath will later rebuild from parent and name, or the commands
  // would act on another entry. Whatever the store does not report as a folder becomes a file row.
  TVFSCustom* store = GetFileStore();
  const bool folder = store && store->FolderExists(path);
  auto* row = new TKRTreeItem(parent, folder ? kFolderImage : kFileImage, name);
  row->Data = folder ? kFolderRow : kFileRow;
  // Only announces children; their rows are read when the tree asks for the branch through
  // OnFillBranch. A folder without entries is not announced.
  if (folder && VFSFolderHasEntries(*store, path)) row->SetHasChildren(true);
  return row;
}

void TScriptEditor::LoadLevel(TKRCustomTreeItem* row) {
  // Only appends rows, so a second call for the same row would double them; LoadValues clears the
  // tree first for that reason.
  TVFSCustom* store = GetFileStore();
  if (!store) return;
  const TLongJob job(kScanFolderJobId, kScanFolderJobCaption, 0, 0, 0);
  const std::string folder = row ? RowPath(row) : std::string();
  plat::TStringList names;
  // Listed before BeginUpdate, so a store that fails here leaves no update to close.
  store->List(folder, names);
  TObject* parent = row ? static_cast<TObject*>(row) : static_cast<TObject*>(FStoreTree);
  FStoreTree->BeginUpdate();
  try {
    for (int i = 0; i < names.Count(); ++i) {
      AddStoreRow(parent, names.Strings(i), JoinStorePath(folder, names.Strings(i)));
    }
  } catch (...) {
    // BeginUpdate needs its EndUpdate on the failing way out too. Rows added before the exception
    // stay.
    FStoreTree->EndUpdate();
    throw;
  }
  FStoreTree->EndUpdate();
}

void TScriptEditor::ShowNewEntry(TKRCustomTreeItem* folder, const std::string& name,
                                 bool isFolder) {
  // A folder announced but never loaded gets its rows now, the new entry among them.
  FStoreTree->FillBranch(folder);
  // The fill may already have read the new entry from the store, and a paste may have replaced a
  // file that has a row, so a row is added only when no child has the name.
  TKRTreeItem* row = nullptr;
  for (int i = 0; i < folder->ChildCount(); ++i) {
    auto* child = static_cast<TKRTreeItem*>(folder->Child(i));
    if (child->Text() == name) row = child;
  }
  if (!row) {
    row = new TKRTreeItem(folder, isFolder ? kFolderImage : kFileImage, name);
    row->Data = isFolder ? kFolderRow : kFileRow;
  }
  folder->SetExpanded(true);
  row->ExpandParents();
  FStoreTree->SelectItem(row);
  FStoreTree->MakeItemVisible(row);
}

void TScriptEditor::UpdateStoreActions() {
  if (FDestroying) return;
  // Rows at level 0 can take new entries but cannot be opened or deleted. Copy and paste stay
  // enabled in any state: CopySelectedPath returns quietly without a selection, and PasteFile
  // reports what is missing.
  TKRCustomTreeItem* row = FStoreTree->FirstSelected();
  FOpenAction->SetEnabled(row && row->Level() > 0 && row->Data == kFileRow);
  FNewFolderAction->SetEnabled(row != nullptr);
  FNewFileAction->SetEnabled(row != nullptr);
  FDeleteAction->SetEnabled(row && row->Level() > 0);
  FCopyAction->SetEnabled(true);
  FPasteAction->SetEnabled(true);
}

// --- Open files ----------------------------------------------------------------------------------

int TScriptEditor::OpenFileCount() const { return FOpenList->Items()->Count(); }

TKRTreeItem* TScriptEditor::OpenRowOf(std::string_view path) const {
  TKRTreeItemList* rows = FOpenList->Items();
  for (int i = 0; i < rows->Count(); ++i) {
    auto* row = static_cast<TKRTreeItem*>(rows->GetItem(i));
    // The path text is the key that keeps a file from being opened twice, and it is compared
    // exactly.
    if (row->Text() == path) return row;
  }
  return nullptr;
}

TScriptTextPanel* TScriptEditor::FilePanel(std::string_view path) const {
  return PanelOfRow(OpenRowOf(path));
}

TScriptTextPanel* TScriptEditor::ShownPanel() const {
  return dynamic_cast<TScriptTextPanel*>(FPages->ActivePage());
}

void TScriptEditor::OpenScriptFile(const std::string& path) {
  TKRTreeItem* row = OpenRowOf(path);
  if (!row) {
    TVFSCustom* store = GetFileStore();
    // A folder is no file to open.
    if (!store || !StoreHasFile(*store, path) || store->FolderExists(path)) return;
    // Read before the panel is made, so a failed read leaves neither a panel nor a row behind.
    const std::string text = CellToString(store->ReadFile(path).get());
    auto* panel = new TScriptTextPanel(this);
    // The panel gets an address of its own, built from the class's IDT. Panels already open keep
    // the class and context they were given.
    if (ClassEntity) panel->SetStartClass(std::make_unique<TOMTypeAddr>(ClassEntity->IDT));
    panel->ScriptContext = ScriptContext;
    panel->SetText(text);
    panel->SetParent(FPages);
    // Attached after the text is set, so filling the editor does not call back into this object.
    panel->OnModifiedChanged = [this, panel](TObject*) { UpdateModifiedMark(panel); };
    panel->OnSave = [this, panel](TObject*) { SavePanel(panel); };
    row = new TKRTreeItem(FOpenList, kFileImage, path);
    // Both links must be in place before the mark is updated: UpdateModifiedMark finds the row
    // through Tag, and PanelOfRow finds the panel through Data.
    row->Data = reinterpret_cast<std::intptr_t>(panel);
    panel->Tag = reinterpret_cast<std::intptr_t>(row);
    UpdateModifiedMark(panel);
  }
  // The selection change runs ShowSelectedFile, which brings the panel to the front; ShownPanel
  // below relies on that.
  FOpenList->SelectItem(row);
  FTabs->SetTabIndex(0);
  if (TScriptTextPanel* panel = ShownPanel()) {
    if (panel->Editor()->CanFocus()) panel->Editor()->SetFocus();
  }
}

void TScriptEditor::ShowSelectedFile() {
  if (FDestroying) return;
  TScriptTextPanel* panel = PanelOfRow(FOpenList->FirstSelected());
  FPages->SetActivePage(panel ? static_cast<plat::TControl*>(panel) : FEmptyLabel);
  UpdateStoreActions();
}

void TScriptEditor::UpdateModifiedMark(TScriptTextPanel* panel) {
  // Tag is zero until OpenScriptFile has linked the row, so an earlier change is ignored.
  if (FDestroying || !panel->Tag) return;
  auto* row = reinterpret_cast<TKRTreeItem*>(panel->Tag);
  row->FirstValue()->GetImageContainer(1)->SetImageAddr(panel->Modified() ? kModifiedImage : "");
  row->ValueChanged();
}

void TScriptEditor::RemoveOpenRow(TKRTreeItem* row) {
  // The panel is fetched first because the link goes with the row. Once the row is deleted the
  // panel's Tag dangles, and both handlers would follow it, so they are cleared before the panel
  // is deleted. Edits in it are dropped.
  TScriptTextPanel* panel = PanelOfRow(row);
  delete row;
  if (panel) {
    panel->OnSave = nullptr;
    panel->OnModifiedChanged = nullptr;
    delete panel;
  }
  // Run again so that the page and the actions are right whether or not deleting the row raised a
  // selection change.
  ShowSelectedFile();
}

// --- Saving --------------------------------------------------------------------------------------

bool TScriptEditor::WritePanel(TScriptTextPanel* panel) {
  const std::string path = static_cast<TKRTreeItem*>(
      reinterpret_cast<TKRCustomTreeItem*>(panel->Tag))->Text();
  // Kept outside the try so that the box is shown after the exception and the cell are gone.
  std::string reason;
  try {
    TVFSCustom* store = GetFileStore();
    // Raised inside the try, so that a missing store is reported like a failed write.
    if (!store) RaiseError("Хранилище файлов не задано");
    TCellHolder cell(panel->GetTextCell());
    store->WriteFile(path, cell.get());
    return true;
  } catch (const std::exception& error) {
    reason = error.what();
  }
  ShowErrorBox(plat::Format(kSaveFailed, {path}), reason);
  return false;
}

void TScriptEditor::SavePanel(TScriptTextPanel* panel) {
  // A failed write keeps the mark. Clearing it comes back through OnModifiedChanged to redraw the
  // row.
  if (WritePanel(panel)) panel->SetModified(false);
}

void TScriptEditor::ApplyValues() {
  TKRTreeItemList* rows = FOpenList->Items();
  for (int i = 0; i < rows->Count(); ++i) {
    // The result is ignored on purpose of the loop: a file that fails shows its own error box and
    // the remaining ones are still written.
    if (TScriptTextPanel* panel = PanelOfRow(rows->GetItem(i))) WritePanel(panel);
  }
}

void TScriptEditor::CancelValues() {
  TKRTreeItemList* rows = FOpenList->Items();
  bool modified = false;
  // One modified file is enough to ask; a yes then writes all open files, modified or not. The
  // method returns nothing, so the answer cannot stop the closing.
  for (int i = 0; i < rows->Count() && !modified; ++i) {
    const TScriptTextPanel* panel = PanelOfRow(rows->GetItem(i));
    modified = panel && panel->Modified();
  }
  if (modified && AskYesNo(kCloseCaption, kCloseQuestion, this)) ApplyValues();
}

void TScriptEditor::LoadValues() {
  // Clearing also drops the selected store row, so the actions are refreshed at the end through
  // ShowSelectedFile.
  FStoreTree->Items()->Clear();
  LoadLevel(nullptr);
  ShowSelectedFile();
}

// --- Store commands ------------------------------------------------------------------------------

void TScriptEditor::OpenSelectedFile() {
  TKRCustomTreeItem* row = FStoreTree->FirstSelected();
  // Repeats the test behind the action's enabled state, since this public method can be called
  // without the action.
  if (row && row->Level() > 0 && row->Data == kFileRow) OpenScriptFile(RowPath(row));
}

void TScriptEditor::CreateFolder() { CreateEntry(true); }

void TScriptEditor::CreateFile() { CreateEntry(false); }

void TScriptEditor::CreateEntry(bool folder) {
  TKRCustomTreeItem* row = FStoreTree->FirstSelected();
  TVFSCustom* store = GetFileStore();
  if (!row || !store) return;
  std::string name;
  if (!ShowInputDialog(folder ? kNewFolderPrompt : kNewFilePrompt, std::string(), name, this,
                       idoNonEmpty)) {
    return;
  }
  const std::string path = JoinStorePath(RowPath(row), name);
  if (folder) {
    store->CreateFolder(path);
  } else {
    // A file is created by writing an empty text. If the store raises here or above, ShowNewEntry
    // is not reached and the tree stays unchanged.
    const TCellHolder empty(StringToCell(std::string()));
    store->WriteFile(path, empty.get());
  }
  ShowNewEntry(row, name, folder);
}

void TScriptEditor::DeleteSelected() {
  auto* row = static_cast<TKRTreeItem*>(FStoreTree->FirstSelected());
  TVFSCustom* store = GetFileStore();
  if (!row || row->Level() == 0 || !store) return;
  // Taken before anything is deleted, as it is rebuilt from the row and its parents.
  const std::string path = RowPath(row);
  if (!AskYesNo(kDeleteCaption, plat::Format(kDeleteQuestion, {path}), this)) return;
  // The store goes first: a refused delete leaves the open file and its edits alone.
  store->Delete(path);
  if (TKRTreeItem* open = OpenRowOf(path)) RemoveOpenRow(open);
  delete row;
  UpdateStoreActions();
}

void TScriptEditor::CopySelectedPath() {
  TKRCustomTreeItem* row = FStoreTree->FirstSelected();
  if (!row) return;
  const std::string path = RowPath(row);
  CopyTextToClipboard(path);
  ShowInfoNotice(ShortenText(path, kCopiedPathMaximum, 1), kCopiedNotice);
}

void TScriptEditor::PasteFile() {
  const TLongJob job(kPasteFileJobId, kPasteFileJobCaption, 0, 0, 0);
  const std::string source = ClipboardText();
  // The clipboard holds a path, not contents. Word characters, a colon and a backslash must lead:
  // "C:\a.txt" and "work:\a.txt" pass, "a.txt" and "C:a.txt" do not. All checks come before the
  // write, so a refused paste changes nothing.
  plat::TRegExpr drivePattern("(?i)^\\w+:\\\\");
  if (!drivePattern.Exec(source)) RaiseError(kBadClipboardPath);
  TVFSCustom* store = GetFileStore();
  if (!store || !StoreHasFile(*store, source)) {
    RaiseError(plat::Format(kPasteNotFound, {source}));
  }
  // Has an effect only when FileExists also answers true for a folder.
  if (store->FolderExists(source)) RaiseError(kPasteFolder);
  TKRCustomTreeItem* folder = FStoreTree->FirstSelected();
  if (!folder || folder->Data != kFolderRow) RaiseError(kPasteNeedsFolder);
  const std::string name = FileNameOf(source);
  const TCellHolder cell = store->ReadFile(source);
  // The file keeps its name: "C:\a\x.txt" pasted on the row "D:\b" is written to "D:\b\x.txt".
  store->WriteFile(JoinStorePath(RowPath(folder), name), cell.get());
  ShowNewEntry(folder, name, false);
}

}  // namespace kr
