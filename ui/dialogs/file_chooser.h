// The program's own file choosers, which stand in for the system's file dialogs behind the GUI
// hooks (platform/gui/hooks.h): an open-file chooser for one file or several, a save chooser and
// a folder chooser. Each is a dialog with a folder edit over a list of the folder's entries
// ("..", then the sub-folders, then the files that match the chosen filter group); the file
// choosers add a file name edit and a combo of the filter groups. A double click or Enter on a
// folder entry opens it; Enter in the folder edit goes to the typed folder. Selecting files
// writes their names into the name edit, several of them quoted ("a.txt" "b.txt"); OK takes the
// name edit's text, so a typed name or path serves as well as a chosen one.
//
// Names and paths are engine text (1251, "/" separators); the platform's folder layer converts
// them for the file system. A name with characters outside 1251 is listed with them written as
// "<U+65E5>" (platform/paths.h): the list shows every name apart from the others, and the path
// chosen from it opens that very entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/hooks.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

class TKREdit;
class TKRComboBox;
class TKRTree;
class TKRTreeItem;

// One group of a filter text "Pictures|*.png;*.jpg|All|*.*": the shown name and its masks.
struct TFileFilterGroup {
  std::string Name;
  std::vector<std::string> Masks;
  // Whether the name matches one of the masks (wildcards, ignoring case); a group without
  // masks matches every name.
  bool Matches(std::string_view fileName) const;
};

// The groups of a filter text, in order. Masks are separated by ";" with spaces around them
// ignored; a last name written without masks matches every file; an empty text gives one group
// of every file.
std::vector<TFileFilterGroup> ParseFileFilter(std::string_view filter);

// The names of a name edit's text: quoted names ("a.txt" "b c.txt") each without its quotes,
// else the whole trimmed text as one name; none for an empty text.
std::vector<std::string> SplitChosenNames(std::string_view text);

enum class TFileChooserKind : std::uint8_t { fckOpen, fckOpenMany, fckSave, fckFolder };

class TKRFileChooser : public TKRCustomDialog {
 public:
  static constexpr const char* kFolderMissing = "Папка \"%s\" не найдена";
  static constexpr const char* kFileMissing = "Файл \"%s\" не найден";
  static constexpr const char* kReplaceQuestion = "Файл \"%s\" уже существует.\nЗаменить его?";
  // The list shows at most this many entries of a folder; a last line then says so.
  static constexpr int kMaxListedEntries = 10000;
  static constexpr const char* kListingCut = "Показаны первые %d записей папки";

  // Starts in the folder of the options' file name (a relative one inside the options' folder),
  // else in the options' folder, else in the base folder; a folder that does not exist gives
  // way to its nearest existing parent. The file name's own
  // name goes into the name edit; the title becomes the caption.
  TKRFileChooser(TFileChooserKind kind, const plat::TFileDialogOptions& options,
                 plat::TComponent* owner = nullptr);
  ~TKRFileChooser() override;

  TFileChooserKind Kind() const { return FKind; }

  // The folder shown, as an absolute engine path.
  const std::string& Folder() const { return FFolder; }
  // Shows the folder (relative paths from the shown one); one that does not exist raises
  // kFolderMissing and the shown folder stays.
  void OpenFolder(const std::string& folder);
  // The folder above the shown one; nothing at the root.
  void OpenParent();
  // Reads the shown folder again.
  void Refresh();

  const std::vector<TFileFilterGroup>& Filters() const { return FFilters; }
  int FilterIndex() const { return FFilterIndex; }
  // Shows the files of the group; an index out of range is ignored.
  void SetFilterIndex(int index);

  // The entry of a name in the list (".." included); nullptr when it is not shown.
  TKRTreeItem* FindEntry(const std::string& name) const;
  // The names of the list's entries in their order.
  std::vector<std::string> EntryNames() const;

  // The chosen paths once OK was accepted: absolute engine paths, one for every kind but
  // several files.
  const std::vector<std::string>& FileNames() const { return FFileNames; }

  TKREdit* FolderEdit() const { return FFolderEdit; }
  TKRTree* EntryList() const { return FList; }
  // Both nullptr in the folder chooser.
  TKREdit* NameEdit() const { return FNameEdit; }
  TKRComboBox* FilterCombo() const { return FFilterCombo; }

  // OK first goes to a folder typed into the folder edit, or named in the name edit, and stays
  // open; a missing file to open raises kFileMissing and a file to save that exists is kept
  // only when the user agrees to replace it.
  void CheckModalResult(std::int32_t& result) override;

 private:
  void BuildControls();
  void FillList();
  void ListSelectionChanged();
  // The double click or Enter on an entry: a folder opens, a file accepts the dialog.
  void EntryChosen();
  void FolderEdited();
  // What OK chooses; false to stay open (a folder was opened or the user declined).
  bool ResolveChoice();
  // The absolute path of a typed or listed name, relative names taken from the shown folder.
  std::string FullPath(const std::string& name) const;
  std::string EntryName(TKRTreeItem* item) const;

  TFileChooserKind FKind;
  std::string FFolder;
  std::vector<TFileFilterGroup> FFilters;
  int FFilterIndex = 0;
  std::vector<std::string> FFileNames;
  TKREdit* FFolderEdit = nullptr;
  TKRTree* FList = nullptr;
  TKREdit* FNameEdit = nullptr;
  TKRComboBox* FFilterCombo = nullptr;
  TKRAction* FOpenAction = nullptr;
  bool FSelecting = false;
};

// Runs a chooser of the kind on the main form; true with the chosen paths when the user chose.
// False without a running GUI or its main form.
bool RunFileChooser(TFileChooserKind kind, const plat::TFileDialogOptions& options,
                    std::vector<std::string>& fileNames);

// The hooks with the choosers filling the open-file, several-files, save and folder hooks that
// are not already set.
plat::TGuiHooks WithFileChoosers(plat::TGuiHooks hooks);

}  // namespace kr
