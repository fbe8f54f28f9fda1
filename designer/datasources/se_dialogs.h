// The properties dialog of one scenario entity of a form: a tree of pages that the entity names
// (its property-panel classes), and the two pages many entity kinds name: the general page (data
// source, hint, identifying name) and the page of the entity's user actions (script actions and
// references to the actions of other entities).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TCustomDataSource;
class TCustomScenarioEntity;
class TDSSelectCombo;
class TKRActionEntityRef;
class TKRCustomAction;
class TKREdit;
class TScenarioDataSource;
class TScenarioEntity;

// The refusal of an identifying name that another entity of the form has.
inline constexpr const char* kSEDuplicateName = "Сущность с таким именем уже существует";
// The stored names of the action dialogs of the user-actions page.
inline constexpr const char* kScriptActionDialogName = "UserActionScriptEdit";
inline constexpr const char* kActionRefDialogName = "UserActionRefEdit";

// The script actions of the user-actions page: the script-action topic makes them and their
// editing panel and fills this part from the designer's module record. While it is empty
// "Добавить действие" makes nothing and a script action is edited nowhere.
struct TSEScriptActionServices {
  // A new script action (no owner) whose data source is the given one (nil: none).
  std::function<std::unique_ptr<TKRCustomAction>(TScenarioDataSource* source)> NewScriptAction;
  // The panel, owned by the owner, that edits the script action; nil for an action of another
  // kind.
  std::function<TKRPropPanelCustom*(plat::TComponent* owner, TKRCustomAction* action)>
      MakeScriptActionPanel;
};

// "Свойства сущности": a page per property-panel class of the entity that is a scenario-entity
// panel, each bound to the entity; the bounds are stored per entity class.
class TSEPropDialog : public TKRTreePageDialog {
 public:
  explicit TSEPropDialog(plat::TComponent* owner = nullptr);
  ~TSEPropDialog() override;

  TScenarioEntity* Entity() const { return FEntity; }
  // A differing entity (not owned) is stored and its pages are built.
  void SetEntity(TScenarioEntity* entity);

 private:
  // The pages of another entity go first.
  void BuildPages();

  TScenarioEntity* FEntity = nullptr;
  std::vector<TSEPropPanel*> FPages;  // owned by the page control
};

// "Общие свойства": the entity's data source, hint and identifying name.
class TSEDSPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TSEDSPropPanel)
  explicit TSEDSPropPanel(plat::TComponent* owner = nullptr);
  ~TSEDSPropPanel() override;

  TDSSelectCombo* DSCombo() const { return FCombo; }
  TKRAction* ShowDSAction() const { return FShowDS; }
  TKRButton* ShowDSButton() const { return FShowDSButton; }
  TKREdit* HintEdit() const { return FHint; }
  TKREdit* NameEdit() const { return FName; }

  void LoadValues() override;
  // A name another entity of the form has is refused before anything is written; then the data
  // source, the hint and the name, in this order.
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

  // "Показать источник данных": the properties of the selected source; nothing without one.
  void ShowDataSource();

 private:
  TCustomScenarioEntity* CustomEntity() const;

  TDSSelectCombo* FCombo = nullptr;  // children of the panel
  TKRButton* FShowDSButton = nullptr;
  TKREdit* FHint = nullptr;
  TKREdit* FName = nullptr;
  TKRAction* FShowDS = nullptr;  // owned by the panel as a component
  // The offered sources: made on each load.
  std::unique_ptr<std::vector<TCustomDataSource*>> FDSList;
};

// "Пользовательские действия": one row per user action of the entity; every command changes the
// entity's actions at once.
class TSEUserActionsPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TSEUserActionsPanel)
  explicit TSEUserActionsPanel(plat::TComponent* owner = nullptr);
  ~TSEUserActionsPanel() override;

  TKRTree* Tree() const { return FTree; }
  TKRToolBar* ToolBar() const { return FToolBar; }
  TKRAction* AddScriptAction() const { return FAddScript; }
  TKRAction* AddRefAction() const { return FAddRef; }
  TKRAction* EditAction() const { return FEdit; }
  TKRAction* DeleteAction() const { return FDelete; }

  void LoadValues() override;
  void EntityChanged() override { LoadValues(); }

  // The action a row holds; nil for none.
  static TKRCustomAction* RowAction(TKRCustomTreeItem* row);
  TKRCustomAction* SelectedAction() const;

  void AddScript();
  void AddReference();
  void EditSelected();
  void DeleteSelected();

 private:
  TCustomScenarioEntity* CustomEntity() const;
  void Refill();
  TKRTreeItem* AddRow(TKRCustomAction* action);
  static void FillRow(TKRTreeItem* row, TKRCustomAction* action);
  void UpdateActions();
  // The action in its dialog of its kind, modal; true on OK.
  bool EditScript(TKRCustomAction* action);
  bool EditReference(TKRActionEntityRef* action);

  TKRTree* FTree = nullptr;  // children of the panel
  TKRToolBar* FToolBar = nullptr;
  TKRAction* FAddScript = nullptr;  // owned by the panel as components
  TKRAction* FAddRef = nullptr;
  TKRAction* FEdit = nullptr;
  TKRAction* FDelete = nullptr;
};

// The properties of a data source seen from the entity, parented to the control and next to the
// target. For now the data-source list of the entity's form stands for the data source's own
// properties dialog.
void ShowEntityDSProps(TCustomDataSource* source, TCustomScenarioEntity* entity,
                       plat::TObject* parentControl, TObject* target);

// The entity's properties dialog, modal, in the parent control, next to the rectangle (screen
// coordinates); true on OK. The form components' "SEPropsAction" runs it.
bool ShowSEPropDialog(TScenarioEntity* entity, plat::TObject* parentControl,
                      const plat::TRect& near);

// The two pages in the stored class list, where entities find them by name; repeatable.
void RegisterSEPanelClasses();

}  // namespace kr
