// The script action: a user action of a scenario entity whose behaviour is a script kept inside
// the action. The scripts live in the action's own in-memory file store, whose main file
// "\main.krl" always exists; the store is mounted as the drive "local" of a file-store script
// context (drives "om", "file", "work") made on first use, so "local:\main.krl" names the main
// file for the editor and for scripts. Executed, the action parses and runs "\main.krl" under a
// long job, with the entity's data source under "datasource" and the entity under "entity".
// The entity hands both through the data-source action interface when it binds its actions.
//
// Stored form (the action's own record, keyed values): "Caption" and "ShortCut" (each only when
// set, as every stored user action keeps them), then "ScriptStore": the store's record (layout
// of TVFSLocal in storage/base/vfs.h) packed into one block. A stored store is input: it is
// checked whole (CheckedLocalFileTree) before it replaces the action's; a broken one fails the
// load and leaves the action with an empty "\main.krl" alone.
#pragma once

#include <memory>
#include <string>

#include "runtime/scenario/scenario_entity.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TContext;
class TScriptEditor;
class TVFSLocal;
class TVFSRoot;

inline constexpr const char* kActionScriptStoreKey = "ScriptStore";
inline constexpr const char* kActionScriptFile = "\\main.krl";
inline constexpr const char* kActionScriptDrive = "local";
inline constexpr const char* kActionScriptPath = "local:\\main.krl";
// The context items a script of the action finds (the data source's is kDataSourceKey).
inline constexpr const char* kActionEntityKey = "entity";
inline constexpr const char* kActionScriptJobId = "15DBA79A-6057-4E2D-85B5-C0F6D73E6F6D";
inline constexpr const char* kActionScriptJobCaption = "Выполнение... ";
inline constexpr const char* kActionScriptPanelCaption = "Пользовательское скриптовое действие";

class TKRActionScript : public TKRCustomAction, public IDataSourceAction {
 public:
  KR_CLASS(TKRActionScript, TKRCustomAction)
  // The store with an empty "\main.krl".
  explicit TKRActionScript(plat::TComponent* owner = nullptr);
  // Frees the context, then the store.
  ~TKRActionScript() override;

  TVFSLocal& ScriptStore() const { return *FStore; }
  // The text of "\main.krl".
  std::string ScriptText() const;
  void SetScriptText(const std::string& text);

  // The file-store context, made on first use with the store as its drive "local"; nil when no
  // file-store context can be made.
  TContext* GetContext();
  // The root held under "filestore" by that context; nil without a context.
  TVFSRoot* GetFileStoreRoot();

  // The data source the script works on; cleared when the data source is freed.
  TScenarioDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TScenarioDataSource* source);
  // The entity that owns the action; cleared when the entity is freed.
  TCustomScenarioEntity* Entity() const { return FEntity; }
  void SetEntity(TCustomScenarioEntity* entity);
  void SetActionDataSource(TScenarioDataSource* source) override { SetDataSource(source); }
  void SetActionEntity(TCustomScenarioEntity* entity) override { SetEntity(entity); }

  // Parses and runs "\main.krl"; errors of parsing and running pass to the caller.
  void RunScript();

  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Writes an empty "\main.krl" when the store has none.
  void EnsureMainFile();

  std::unique_ptr<TVFSLocal> FStore;
  std::unique_ptr<TObject> FContext;  // the file-store context (a TContext)
  TVFSRoot* FRoot = nullptr;          // held by the context
  TScenarioDataSource* FDataSource = nullptr;
  TCustomScenarioEntity* FEntity = nullptr;
};

// Edits one script action: its caption ("Название"), its hot key as text ("Горячая клавиша")
// and its scripts in a script editor ("Скрипт") over the action's file-store root. The editor
// is a control of the panel: closing the host without OK drops its changes without a question.
class TKRActionScriptPropPanel : public TKRPropPanelCustom {
 public:
  KR_ROOT_CLASS(TKRActionScriptPropPanel)
  explicit TKRActionScriptPropPanel(plat::TComponent* owner = nullptr);
  ~TKRActionScriptPropPanel() override;

  // The edited action (not owned); LoadValues reads it, ApplyValues writes it.
  TKRActionScript* Action() const { return FAction; }
  void SetAction(TKRActionScript* action) { FAction = action; }

  // Fills the edits and opens "local:\main.krl" in the editor.
  void LoadValues() override;
  // Caption, hot key (a text that is no shortcut gives none) and the editor's open files.
  void ApplyValues() override;

  TKREdit* CaptionEdit() const { return FCaptionEdit; }
  TKREdit* HotKeyEdit() const { return FHotKeyEdit; }
  TScriptEditor* Editor() const { return FEditor; }

 private:
  TKRActionScript* FAction = nullptr;
  TKREdit* FCaptionEdit = nullptr;  // children of the panel
  TKREdit* FHotKeyEdit = nullptr;
  TScriptEditor* FEditor = nullptr;
};

// Registers the action among the user-action classes and its panel among the stored classes;
// repeatable.
void RegisterActionScriptClasses();

}  // namespace kr
