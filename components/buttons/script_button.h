// The script button: a form button that runs a script kept inside it. The script is the file
// "\main.krl" of the button's own in-memory file tree, which the button mounts as the drive
// "local" in the root of a file-store script context made on first use, so that "local:\main.krl"
// names it for the editor. In run mode a click parses and runs the text in that context with
// "datasource" (the button's data source) and "entity" (the button) at hand, under a long job
// while ShowJob is set; in design mode it opens the script editor of the scenario designer (the
// script-editor hook of components_services.h; without it nothing opens).
//
// Script button record, after the action button's (action_buttons.h):
//   the published property "ShowJob" (BOOL, default true);
//   "Script"  the file tree's record as a packed cell tree, always written. Tree layout as in
//             storage/base/vfs.h (TVFSLocal): a folder record holds entries; an entry holds its
//             name (STR) and either the file's cell (child 2) or its folder record (child 3).
//             The whole record is checked before it replaces the tree (CheckedLocalFileTree,
//             with "main.krl" as the text that must be one): a record that is no sound cell
//             tree or no sound folder tree fails the load and leaves the tree as it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/buttons/action_buttons.h"
#include "storage/base/vfs.h"

namespace kr {

class TContext;
class TKRCheckBox;
class TKRPanel;
class TKRPropHostDialog;
class TScriptTextEditor;
class TVFSLocal;
class TVFSRoot;

// The stored key of the file tree and the script's names.
inline constexpr const char* kScriptButtonScriptKey = "Script";
inline constexpr const char* kScriptFileName = "\\main.krl";
inline constexpr const char* kScriptDriveName = "local";

// A new file-store context of the client scripts with the store mounted as the drive, its root
// in `root`; nil (and `root` untouched) when no such context can be made.
std::unique_ptr<TObject> CreateLocalScriptContext(TVFSLocal& store, const std::string& drive,
                                                  TVFSRoot*& root);
inline constexpr const char* kScriptFilePath = "local:\\main.krl";
// The context items a button's script finds.
inline constexpr const char* kScriptEntityKey = "entity";
// The long job of a run.
inline constexpr const char* kScriptJobGUID = "15DBA79A-6057-4E2D-85B5-C0F6D73E6F6D";
inline constexpr const char* kScriptJobCaption = "Выполнение... ";
// The name of the design-mode editor dialog.
inline constexpr const char* kScriptEditorDialogName = "ButtonScriptEditor";
// Errors of a stored tree.
inline constexpr const char* kBadScriptTree = kBadFileTree;

class TDScriptButton : public TDActionButton {
 public:
  KR_CLASS(TDScriptButton, TDActionButton)
  std::string GetKindCaption() override { return "Кнопка сценария"; }
  KR_PUBLISHED(TDScriptButton, TDActionButton,
               plat::BooleanProp<&TDScriptButton::FShowJob, &TDScriptButton::FShowJob>("ShowJob",
                                                                                      true))

  explicit TDScriptButton(plat::TComponent* owner = nullptr);
  // Frees the script context, then the file tree.
  ~TDScriptButton() override;

  bool ShowJob() const { return FShowJob; }
  void SetShowJob(bool value) { FShowJob = value; }
  TVFSLocal& Files() const { return *FFiles; }
  // The text of "\main.krl"; empty when there is no such file.
  std::string ScriptText() const;
  // Writes the text as "\main.krl".
  void SetScriptText(const std::string& text);
  // Writes an empty "\main.krl" when the tree has none.
  void EnsureScriptFile();

  // The file-store context (made on first use, with the file tree as the drive "local" of its
  // root); nil when no file-store context can be made.
  TContext* ScriptContext();
  // The root found in the context; nil when none.
  TVFSRoot* FileRoot();
  // The design-mode editor last opened; nil when none is open.
  TKRPropHostDialog* EditorDialog() const { return FEditorDialog; }

  // Design mode: the script editor; run mode: the script runs.
  void DoClick() override;
  // The left button's click opens the script editor, with no design menu first.
  bool TakesDesignClick(const TKRClickRec& click) override;
  void CreateView() override;
  void ResolveLinks() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Parses and runs the script (run mode).
  void RunScript();
  // Opens the editor dialog (design mode).
  void OpenEditor();

  bool FShowJob = true;
  std::unique_ptr<TVFSLocal> FFiles;
  std::unique_ptr<TObject> FContext;  // the file-store context (a TContext)
  TVFSRoot* FRoot = nullptr;          // held by the context
  TKRPropHostDialog* FEditorDialog = nullptr;  // owned as a component, watched
  std::unique_ptr<TScriptTextEditor> FEditor;  // the editor of that dialog
};

// "Скрипт": the script editor (the scenario designer's, absent without it) and the check box
// "Отображать длительную работу".
class TScriptPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TScriptPropPanel)
  explicit TScriptPropPanel(plat::TComponent* owner = nullptr);
  ~TScriptPropPanel() override;

  // The editor; nil without the scenario designer's hook.
  TScriptTextEditor* Editor() const { return FEditor.get(); }
  TKRCheckBox* ShowJobCheck() const { return FShowJobCheck; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDScriptButton* ScriptButton() const;

  std::unique_ptr<TScriptTextEditor> FEditor;  // its control is a child of the panel
  TKRCheckBox* FShowJobCheck = nullptr;
};

// Registers the script button and its panel (repeatable).
void RegisterScriptButtonClasses();

}  // namespace kr
