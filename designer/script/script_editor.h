// The script editor: the property panel in which designers edit the files of a script store. On
// the left, two image-only tabs: the open files (one row per file, its full path as text, a
// second "filesave" image while the file is modified) and the store tree (drives, folders and
// files, each folder loaded when first expanded). On the right, the text panel of the selected
// open file, or a label while none is selected.
//
// Owners set FileStore (or a ScriptContext holding the store under "filestore"), ClassEntity
// and ScriptContext, call LoadValues, open the file to show and later apply. Saving one file
// (its Ctrl+S) clears its modified mark; Apply writes every open file and keeps the marks, so
// closing the host afterwards still asks, once, about the files not saved on their own.
#pragma once

#include <string>
#include <string_view>

#include "designer/script/script_text_panel.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TContext;
class TKRPopupMenu;
class TKRTree;
class TKRTreeItem;
class TKRCustomTreeItem;
class TKRImagePanel;
class TType;
class TVFSCustom;

inline constexpr const char* kScriptEditorCaption = "Редактор скрипта";
inline constexpr const char* kScanFolderJobId = "C9FA9D209FCE453EAB262CB191DEFA53";
inline constexpr const char* kScanFolderJobCaption = "Сканирование каталога";
inline constexpr const char* kPasteFileJobId = "40D9FA377ACF4AEAA64008B08D4339BC";
inline constexpr const char* kPasteFileJobCaption = "Копирование файла";
inline constexpr const char* kNoFileSelected = "Файл не выбран";
inline constexpr const char* kNewFilePrompt = "Укажите имя нового файла";
inline constexpr const char* kNewFolderPrompt = "Укажите имя новой папки";
inline constexpr const char* kDeleteCaption = "Удаление";
inline constexpr const char* kDeleteQuestion = "Удалить файл \"%s\" ?";
inline constexpr const char* kCopiedNotice = "Скопировано в буфер обмена";
inline constexpr const char* kBadClipboardPath = "В буфере обмена некорректное имя файла";
inline constexpr const char* kPasteNotFound = "Файл не найден \"%s\"";
inline constexpr const char* kPasteFolder = "Каталоги копировать не умею. Проси аффтара.";
inline constexpr const char* kPasteNeedsFolder = "Для вставки щелкните по папке.";
inline constexpr const char* kSaveFailed = "Не удалось сохранить \"%s\"";
inline constexpr const char* kCloseCaption = "Закрытие редактора";
inline constexpr const char* kCloseQuestion = "Есть не сохраненные файлы. Сохранить?";

class TScriptEditor : public TKRPropPanelCustom {
 public:
  explicit TScriptEditor(plat::TComponent* owner = nullptr);
  ~TScriptEditor() override;

  // Set by the owner before loading; none is owned.
  TVFSCustom* FileStore = nullptr;
  const TType* ClassEntity = nullptr;
  TContext* ScriptContext = nullptr;

  // FileStore when set, else the store held under "filestore" of ScriptContext, else nil.
  TVFSCustom* GetFileStore() const;
  // Selects the open file of the path, or opens it when the store has it; a path the store
  // lacks changes nothing.
  void OpenScriptFile(const std::string& path);

  // Reloads the top of the store tree; the open files stay.
  void LoadValues() override;
  // Writes every open file; the modified marks stay.
  void ApplyValues() override;
  // Asks once whether to save when a file is modified.
  void CancelValues() override;

  // --- The store commands ---
  void OpenSelectedFile();
  void CreateFolder();
  void CreateFile();
  void DeleteSelected();
  void CopySelectedPath();
  void PasteFile();

  // --- Parts for the owner and for tests ---
  TKRTabControl* Tabs() const { return FTabs; }
  TKRTree* OpenList() const { return FOpenList; }
  TKRTree* StoreTree() const { return FStoreTree; }
  TKRPageControl* Pages() const { return FPages; }
  TKRImagePanel* EmptyLabel() const { return FEmptyLabel; }
  TKRPopupMenu* StoreMenu() const { return FStoreMenu; }
  TKRAction* OpenAction() const { return FOpenAction; }
  TKRAction* NewFolderAction() const { return FNewFolderAction; }
  TKRAction* NewFileAction() const { return FNewFileAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  TKRAction* CopyAction() const { return FCopyAction; }
  TKRAction* PasteAction() const { return FPasteAction; }

  int OpenFileCount() const;
  // The text panel of the open file with exactly that path; nil when it is not open.
  TScriptTextPanel* FilePanel(std::string_view path) const;
  // The panel shown on the right; nil while the label shows.
  TScriptTextPanel* ShownPanel() const;
  // The full path of a store row: the texts from the top row down joined by "\".
  static std::string RowPath(const TKRCustomTreeItem* item);
  // The store row of the path among the rows loaded so far; nil when none.
  TKRTreeItem* FindStoreRow(std::string_view path) const;

 private:
  // Adds the rows of the folder's entries under the row (the top level for nil).
  void LoadLevel(TKRCustomTreeItem* row);
  TKRTreeItem* AddStoreRow(TObject* parent, const std::string& name, const std::string& path);
  TKRTreeItem* OpenRowOf(std::string_view path) const;
  void UpdateModifiedMark(TScriptTextPanel* panel);
  // Writes the panel's text to its path; false after the error box.
  bool WritePanel(TScriptTextPanel* panel);
  void SavePanel(TScriptTextPanel* panel);
  void CreateEntry(bool folder);
  // Expands the folder row (loading it when needed) and shows the entry's row there.
  void ShowNewEntry(TKRCustomTreeItem* folder, const std::string& name, bool isFolder);
  void ShowSelectedFile();
  void UpdateStoreActions();
  void RemoveOpenRow(TKRTreeItem* row);

  TKRTabControl* FTabs = nullptr;  // children of the panel
  TKRTree* FOpenList = nullptr;
  TKRTree* FStoreTree = nullptr;
  TKRSpacer* FSplitter = nullptr;
  TKRPageControl* FPages = nullptr;
  TKRImagePanel* FEmptyLabel = nullptr;  // the first page of the page control
  TKRPopupMenu* FStoreMenu = nullptr;  // owned as components
  TKRAction* FOpenAction = nullptr;
  TKRAction* FNewFolderAction = nullptr;
  TKRAction* FNewFileAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FCopyAction = nullptr;
  TKRAction* FPasteAction = nullptr;
  bool FDestroying = false;
};

}  // namespace kr
