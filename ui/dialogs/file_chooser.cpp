/*
 * Lets the user pick files or a folder in a dialog made of the program's own controls, and puts
 * that dialog behind the platform's file dialog hooks. FFolder is the folder on show; changing it
 * or the active filter ends in FillList, which rebuilds the list from the disk. Selecting files
 * writes their names into the name edit, and acceptance reads that edit, not the list, except when
 * a folder is being chosen. An OK result passes through CheckModalResult, where ResolveChoice
 * either fills FFileNames or keeps the dialog open. FSelecting mutes the list's change handler
 * while code alters the selection.
 */
#include "ui/dialogs/file_chooser.h"

#include <memory>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/text/string_tools.h"
#include "platform/file.h"
#include "platform/folder_scan.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// Item data of the list's entries.
constexpr std::intptr_t kEntryParent = 1;
constexpr std::intptr_t kEntryFolder = 2;
constexpr std::intptr_t kEntryFile = 3;
constexpr std::intptr_t kEntryNote = 4;  // the line that says the listing was cut

constexpr const char* kParentName = "..";
// Names the one group made when the caller gives no filter; that group has no masks, so it matches
// any file.
constexpr const char* kAllFiles = "Все файлы (*.*)";

// Runs the step; its error goes to the application's error display.
template <class F>
void Guarded(F step) {
  try {
    step();
  } catch (...) {
    plat::Application().HandleException();
  }
}

const char* DefaultTitle(TFileChooserKind kind) {
  switch (kind) {
    case TFileChooserKind::fckOpen: return "Открыть файл";
    case TFileChooserKind::fckOpenMany: return "Открыть файлы";
    case TFileChooserKind::fckSave: return "Сохранить файл";
    case TFileChooserKind::fckFolder: return "Выбор папки";
  }
  return "";
}

// The folder above an absolute engine path; the root stays.
std::string ParentFolder(const std::string& folder) {
  std::string parent = ExtractFileDir(folder);
  return parent.empty() ? std::string("/") : parent;
}

std::vector<std::string> SplitMasks(std::string_view text) {
  std::vector<std::string> masks;
  std::size_t start = 0;
  // The bound is <= because a start equal to size() is still valid for substr and gives an empty
  // piece, which is dropped. So "*.a; *.b;" gives "*.a" and "*.b", and start then becomes size() +
  // 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view mask = TrimBlanks(text.substr(start, end - start));
    if (!mask.empty()) masks.emplace_back(mask);
    start = end + 1;
  }
  return masks;
}

}  // namespace

// --- Filters and names ---

bool TFileFilterGroup::Matches(std::string_view fileName) const {
  if (Masks.empty()) return true;
  for (const std::string& mask : Masks) {
    if (plat::MatchesFileMask(fileName, mask)) return true;
  }
  return false;
}

// Parts go in pairs, name then masks: "Text|*.txt;*.log|All|*.*" splits into four parts and gives
// two groups, the first with two masks. The result has at least one group, so index 0 is valid for
// the callers.
std::vector<TFileFilterGroup> ParseFileFilter(std::string_view filter) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= filter.size()) {
    std::size_t end = filter.find('|', start);
    if (end == std::string_view::npos) end = filter.size();
    parts.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  std::vector<TFileFilterGroup> groups;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    TFileFilterGroup group;
    group.Name = std::string(TrimBlanks(parts[i]));
    // With an odd number of parts the last name has no masks part and its group matches any file.
    if (i + 1 < parts.size()) group.Masks = SplitMasks(parts[i + 1]);
    // "a|*.a|" ends in an empty name of no masks: nothing the user could choose.
    if (group.Name.empty() && group.Masks.empty()) continue;
    // An empty name gets this far only with masks, and those came from parts[i + 1], so the index
    // is in range here.
    if (group.Name.empty()) group.Name = std::string(TrimBlanks(parts[i + 1]));
    groups.push_back(std::move(group));
  }
  if (groups.empty()) groups.push_back({kAllFiles, {}});
  return groups;
}

// Text that does not start with a quote is one name, blanks included: my file.txt stays whole.
// Text that starts with one is a list: "a b.txt" "c.txt" gives a b.txt and c.txt.
std::vector<std::string> SplitChosenNames(std::string_view text) {
  text = TrimBlanks(text);
  std::vector<std::string> names;
  if (text.empty()) return names;
  if (text.front() != '"') {
    names.emplace_back(text);
    return names;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    if (text[pos] != '"') {
      // A name outside quotes after quoted ones runs to the next blank.
      std::size_t end = text.find(' ', pos);
      if (end == std::string_view::npos) end = text.size();
      names.emplace_back(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    std::size_t end = text.find('"', pos + 1);
    // A missing closing quote lets the name run to the end of the text; pos then passes size() and
    // the loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(pos + 1, end - pos - 1);
    if (!name.empty()) names.emplace_back(name);
    pos = end + 1;
  }
  return names;
}

// --- The chooser ---

TKRFileChooser::TKRFileChooser(TFileChooserKind kind, const plat::TFileDialogOptions& options,
                               plat::TComponent* owner)
    : TKRCustomDialog(owner), FKind(kind) {
  GetCaption()->SetText(options.Title.empty() ? DefaultTitle(kind) : options.Title);
  SetBounds(Left(), Top(), 440, 340);
  // A folder chooser leaves FFilters empty, so code that indexes it must first rule that kind out,
  // as FillList does.
  if (kind != TFileChooserKind::fckFolder) FFilters = ParseFileFilter(options.Filter);

  // The starting folder: that of the file name (a relative one inside the options' folder),
  // else the options' folder, else the base folder; a missing one gives way to its nearest
  // existing parent.
  std::string start = options.InitialDir;
  std::string name = options.FileName;
  if (const std::string dir = ExtractFileDir(name); !dir.empty()) {
    // With InitialDir "/data" and FileName "maps/a.txt" the start becomes "/data/maps" and the
    // name edit gets "a.txt".
    start = IsRelativePath(dir) ? JoinPath(start, dir) : dir;
    name = ExtractFileName(name);
  }
  try {
    FFolder = plat::ResolvePath(start.empty() ? plat::BaseDirectory() : start);
  } catch (const plat::Exception&) {
    FFolder = plat::BaseDirectory();
  }
  while (FFolder != "/" && !plat::DirectoryExists(FFolder)) FFolder = ParentFolder(FFolder);

  // The controls must exist before FillList, which writes to the folder edit and the list without
  // testing them.
  BuildControls();
  if (FNameEdit) FNameEdit->SetTextSilently(name);
  FillList();
  SetFirstFocused(FNameEdit ? static_cast<plat::TWinControl*>(FNameEdit) : FList);
}

TKRFileChooser::~TKRFileChooser() = default;

// Relies on the base constructor leaving the content layout as the builder's current one. A folder
// chooser returns early, so FNameEdit and FFilterCombo stay unset there; code reached by that kind
// has to test them before use.
void TKRFileChooser::BuildControls() {
  TLayoutSaver saver;
  FFolderEdit = LayoutAddEdit("Папка", ckLeft);
  // An error of Enter goes to the application's display here, so that it does not break off
  // the edit's own ending of the edit.
  FFolderEdit->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
    // An edit that ends without Enter does not move the chooser; the typed folder stays in the
    // edit until ResolveChoice goes to it.
    if (!(flags & efEnterKey)) return;
    flags &= ~efEnterKey;  // the Enter opens the folder, not the dialog's default button
    Guarded([this] { FolderEdited(); });
  };
  FList = LayoutAddTree(true, std::string(), ckLeft);
  FList->SetVertPolicy(spStretch);
  FList->SetHorzPolicy(spStretch);
  FList->OnChange = [this](TObject*) { ListSelectionChanged(); };
  FOpenAction = TKRAction::Create(this, [this](TObject*) { EntryChosen(); }, "res>folder",
                                  "Открыть", "Открыть", "Диалог");
  FList->DblClickAction = FOpenAction;
  FList->EnterAction = FOpenAction;
  if (FKind == TFileChooserKind::fckFolder) return;
  FNameEdit = LayoutAddEdit("Имя файла", ckLeft);
  FNameEdit->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
    if (!(flags & efEnterKey)) return;
    flags &= ~efEnterKey;  // taken here, where an error cannot break off the edit's end
    Guarded([this] { ActionOk->Execute(); });
  };
  FFilterCombo = LayoutAddComboBox("Тип файлов", ckLeft, nullptr);
  for (const TFileFilterGroup& group : FFilters) FFilterCombo->AddItem(group.Name);
  // Done before OnChange is attached, so that picking the first group during construction does not
  // reach SetFilterIndex and fill the list early.
  FFilterCombo->SetItemIndex(0);
  FFilterCombo->OnChange = [this](TObject*) {
    if (FFilterCombo->GetItemIndex() >= 0) SetFilterIndex(FFilterCombo->GetItemIndex());
  };
}

// A relative name is taken inside the folder on show, not the process's current directory: "a.txt"
// with FFolder "/data" resolves from "/data/a.txt".
std::string TKRFileChooser::FullPath(const std::string& name) const {
  return plat::ResolvePath(IsRelativePath(name) ? JoinPath(FFolder, name) : name);
}

// Accepts null, so callers can pass the result of a dynamic_cast straight in.
std::string TKRFileChooser::EntryName(TKRTreeItem* item) const {
  return item ? item->Text() : std::string();
}

void TKRFileChooser::OpenFolder(const std::string& folder) {
  const std::string path = FullPath(folder);
  // Raised before FFolder changes, so a failed attempt leaves the shown folder and its list as
  // they were.
  if (!plat::DirectoryExists(path)) RaiseErrorFmt(kFolderMissing, {folder});
  FFolder = path;
  FillList();
}

void TKRFileChooser::OpenParent() {
  if (FFolder == "/") return;
  FFolder = ParentFolder(FFolder);
  FillList();
}

void TKRFileChooser::Refresh() { FillList(); }

void TKRFileChooser::SetFilterIndex(int index) {
  if (index < 0 || index >= static_cast<int>(FFilters.size())) return;
  // If this raises the combo's OnChange, the nested call finds the combo already at the index,
  // stores it and fills the list; the outer call then stops at the next test, so the list is
  // filled once.
  if (FFilterCombo && FFilterCombo->GetItemIndex() != index) FFilterCombo->SetItemIndex(index);
  if (index == FFilterIndex) return;
  FFilterIndex = index;
  FillList();
}

void TKRFileChooser::FillList() {
  FFolderEdit->SetTextSilently(FFolder);
  // A folder of any size is not read whole: the list stops at its cap and says so.
  bool more = false;
  // The scan runs before FSelecting is set and the update begins, so an error in it leaves neither
  // of them stuck. The cap applies to the scan, ahead of the filter, so matching files beyond it
  // do not appear.
  const std::vector<plat::TSearchRec> entries =
      plat::ScanFolderUpTo(JoinPath(FFolder, "*"), plat::faDirectory, kMaxListedEntries, more);
  // Clearing and refilling may raise the list's OnChange, and ListSelectionChanged must not act on
  // a half-built list.
  FSelecting = true;
  FList->BeginUpdate();
  FList->SelectItem(nullptr);
  FList->Items()->Clear();
  auto add = [this](const std::string& text, std::intptr_t kind) {
    auto* item = new TKRTreeItem(FList, kind == kEntryFile ? "" : "res>folder", text);
    // The kind, not the text, decides what an entry does, since a note or parent line is otherwise
    // an item like the rest.
    item->Data = kind;
  };
  if (FFolder != "/") add(kParentName, kEntryParent);
  // Two passes over the same entries put the folders before the files, each group in the order of
  // the scan.
  for (const plat::TSearchRec& entry : entries) {
    if (entry.Attr & plat::faDirectory) add(entry.Name, kEntryFolder);
  }
  if (FKind != TFileChooserKind::fckFolder) {
    const TFileFilterGroup& filter = FFilters[FFilterIndex];
    for (const plat::TSearchRec& entry : entries) {
      if (entry.Attr & (plat::faDirectory | plat::faSysFile)) continue;
      if (filter.Matches(entry.Name)) add(entry.Name, kEntryFile);
    }
  }
  if (more) {
    auto* note = new TKRTreeItem(FList, "res>info",
                                 plat::Format(kListingCut, {std::int64_t{kMaxListedEntries}}));
    note->Data = kEntryNote;
  }
  FList->EndUpdate();
  FSelecting = false;
}

// The comparison is exact, case included, and the first match wins; the parent entry and the note
// can be found too.
TKRTreeItem* TKRFileChooser::FindEntry(const std::string& name) const {
  TKRTreeItemList* items = FList->Items();
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    if (item && item->Text() == name) return item;
  }
  return nullptr;
}

// Gives the texts as listed, so ".." and the note about a cut listing are among them when present.
std::vector<std::string> TKRFileChooser::EntryNames() const {
  std::vector<std::string> names;
  TKRTreeItemList* items = FList->Items();
  for (int i = 0; i < items->Count(); ++i) {
    if (auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i))) names.push_back(item->Text());
  }
  return names;
}

void TKRFileChooser::ListSelectionChanged() {
  // SelectItem below can raise OnChange again; the flag stops that second entry.
  if (FSelecting) return;
  FSelecting = true;
  // The destructor clears the flag on each return path below, and also when an error passes
  // through.
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{FSelecting};
  // Only the several-files chooser keeps more than one entry selected.
  if (FKind != TFileChooserKind::fckOpenMany && FList->SelectedCount() > 1) {
    TKRCustomTreeItem* hot = FList->HotItem();
    FList->SelectItem(hot && hot->Selected() ? hot : FList->FirstSelected());
  }
  if (!FNameEdit) return;
  std::vector<std::string> names;
  for (int i = 0; i < FList->SelectedCount(); ++i) {
    TKRCustomTreeItem* item = FList->GetSelected(i);
    if (item->Data == kEntryFile) names.push_back(EntryName(dynamic_cast<TKRTreeItem*>(item)));
  }
  // A folder chosen in the list leaves a typed name alone.
  if (names.empty()) return;
  std::string text;
  // One name goes in bare and several go in quoted, which is the form SplitChosenNames reads back,
  // so a lone name with blanks survives.
  if (names.size() == 1) {
    text = names.front();
  } else {
    for (const std::string& name : names) {
      if (!text.empty()) text += ' ';
      text += '"' + name + '"';
    }
  }
  FNameEdit->SetTextSilently(text);
}

void TKRFileChooser::EntryChosen() {
  // Ctrl+Enter is the dialog's OK wherever the focus is.
  if (plat::GetShiftState() & plat::ssCtrl) {
    ActionOk->Execute();
    return;
  }
  auto* item = dynamic_cast<TKRTreeItem*>(FList->HotItem());
  // The hot item counts only while it is selected; otherwise the action does nothing.
  if (!item || !item->Selected()) return;
  switch (item->Data) {
    case kEntryParent:
      OpenParent();
      break;
    case kEntryFolder:
      OpenFolder(JoinPath(FFolder, item->Text()));
      break;
    case kEntryNote:
      break;
    // What remains is a file, whose name the selection handler has already put in the name edit
    // for OK to read.
    default:
      ActionOk->Execute();
      break;
  }
}

void TKRFileChooser::FolderEdited() {
  const std::string typed(TrimBlanks(FFolderEdit->Text().Text()));
  // Unchanged text is ignored, so Enter on the current folder does not scan it again.
  if (!typed.empty() && typed != FFolder) OpenFolder(typed);
}

// Answers true only with FFileNames filled. False means the dialog stays open, after moving to a
// folder, an empty name or a refused replacement; a missing file or folder raises an error
// instead.
bool TKRFileChooser::ResolveChoice() {
  // A folder typed and not yet gone to is gone to first.
  const std::string typedFolder(TrimBlanks(FFolderEdit->Text().Text()));
  if (!typedFolder.empty() && typedFolder != FFolder) {
    OpenFolder(typedFolder);
    // The first OK only goes to the typed folder; it takes another to accept something in it.
    return false;
  }
  if (FKind == TFileChooserKind::fckFolder) {
    std::string chosen = FFolder;
    TKRCustomTreeItem* item = FList->FirstSelected();
    // A selected subfolder wins over the folder on show: in "/data" with "maps" selected the
    // answer is "/data/maps". With ".." or nothing selected it is "/data".
    if (item && item->Data == kEntryFolder) {
      chosen = JoinPath(FFolder, EntryName(dynamic_cast<TKRTreeItem*>(item)));
    }
    if (!plat::DirectoryExists(chosen)) RaiseErrorFmt(kFolderMissing, {chosen});
    FFileNames.assign(1, chosen);
    return true;
  }

  const std::string text = FNameEdit->Text().Text();
  std::vector<std::string> names = SplitChosenNames(text);
  // Kinds that take one name treat a quoted list as a single literal name, quotes included. One
  // quoted name has already lost its quotes and is not touched here.
  if (FKind != TFileChooserKind::fckOpenMany && names.size() > 1) {
    names.assign(1, std::string(TrimBlanks(text)));
  }
  if (names.empty()) return false;
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(FullPath(name));
  // One name of a folder opens it.
  if (paths.size() == 1 && plat::DirectoryExists(paths.front())) {
    OpenFolder(paths.front());
    FNameEdit->SetTextSilently(std::string());
    return false;
  }
  if (FKind == TFileChooserKind::fckSave) {
    const std::string& path = paths.front();
    // The file need not exist when saving, but its folder must; the question is asked only when
    // the file is already there.
    const std::string folder = ParentFolder(path);
    if (!plat::DirectoryExists(folder)) RaiseErrorFmt(kFolderMissing, {folder});
    if (plat::FileExists(path) &&
        !AskYesNo(GetCaption()->Text(), plat::Format(kReplaceQuestion, {names.front()}), this)) {
      return false;
    }
  } else {
    // All the paths are checked before FFileNames is assigned, so a missing file among several
    // leaves the earlier result alone. names and paths run in parallel, and the error shows the
    // name as typed.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!plat::FileExists(paths[i])) RaiseErrorFmt(kFileMissing, {names[i]});
    }
  }
  FFileNames = std::move(paths);
  return true;
}

void TKRFileChooser::CheckModalResult(std::int32_t& result) {
  // Results other than OK skip the resolving, so Cancel works with an invalid name. The base call
  // comes after it, so the apply step runs only once the choice is settled.
  if (result == mrOk && !ResolveChoice()) {
    result = mrNone;
    return;
  }
  TKRCustomDialog::CheckModalResult(result);
}

// --- Running and installing ---

bool RunFileChooser(TFileChooserKind kind, const plat::TFileDialogOptions& options,
                    std::vector<std::string>& fileNames) {
  // Without a main form the chooser could not be seen, and its run would wait for ever.
  plat::TApplication& app = plat::Application();
  if (!app.Initialized() || !app.MainForm) return false;
  auto chooser = std::make_unique<TKRFileChooser>(kind, options);
  chooser->SetParent(app.MainForm);
  // A cancelled run leaves the caller's fileNames as they were.
  if (!chooser->Execute()) return false;
  fileNames = chooser->FileNames();
  return !fileNames.empty();
}

namespace {

bool RunForOne(TFileChooserKind kind, const plat::TFileDialogOptions& options,
               std::string& fileName) {
  std::vector<std::string> names;
  if (!RunFileChooser(kind, options, names)) return false;
  // front() is valid because RunFileChooser answers true only for a list that is not empty; on
  // false the caller's fileName is unchanged.
  fileName = names.front();
  return true;
}

}  // namespace

// Fills only the hooks that are empty, so a handler already set by the caller stays in force.
plat::TGuiHooks WithFileChoosers(plat::TGuiHooks hooks) {
  if (!hooks.OpenFile) {
    hooks.OpenFile = [](const plat::TFileDialogOptions& options, std::string& fileName) {
      return RunForOne(TFileChooserKind::fckOpen, options, fileName);
    };
  }
  if (!hooks.OpenFiles) {
    hooks.OpenFiles = [](const plat::TFileDialogOptions& options,
                         std::vector<std::string>& fileNames) {
      return RunFileChooser(TFileChooserKind::fckOpenMany, options, fileNames);
    };
  }
  if (!hooks.SaveFile) {
    hooks.SaveFile = [](const plat::TFileDialogOptions& options, std::string& fileName) {
      return RunForOne(TFileChooserKind::fckSave, options, fileName);
    };
  }
  if (!hooks.SelectFolder) {
    hooks.SelectFolder = [](const std::string& title, std::string& folder) {
      plat::TFileDialogOptions options;
      options.Title = title;
      // folder serves both ways: it gives the starting folder and, on acceptance, receives the
      // chosen one.
      options.InitialDir = folder;
      return RunForOne(TFileChooserKind::fckFolder, options, folder);
    };
  }
  return hooks;
}

}  // namespace kr
