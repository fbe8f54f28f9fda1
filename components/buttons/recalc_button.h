// The recalculation button: in run mode a click makes the server recompute stored attribute
// values of the current objects of data sources of its form, option by option (a data source
// with an edit in progress is applied first), then every data source of the session checks
// whether its data changed and reads again; in design mode a click opens the editor of the
// options. The designer places it with the plug-in's action "PlaceRecalcButton".
//
// Button record, after the action button's (action_buttons.h):
//   "Options"  the options' stored list (stored_list.h) as a packed cell tree; only while the
//              button has options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/buttons/action_buttons.h"
#include "components/buttons/stored_list.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TDSSelectCombo;
class TKRAction;
class TKRComboBox;
class TKRData;
class TKRPropHostDialog;
class TKRTree;
class TKRTreeItem;
class TScenarioDSDirectory;

inline constexpr const char* kRecalcOptionsKey = "Options";
inline constexpr const char* kPlaceRecalcButtonAction = "PlaceRecalcButton";
inline constexpr const char* kRecalcImage = "calc::::apply";
inline constexpr const char* kRecalcPropDialogName = "RecalcPropDialog";
// The long job of a run.
inline constexpr const char* kRecalcButtonJobId = "E09DE380C5AF4781BAEDD66D3A74CD76";
inline constexpr const char* kRecalcButtonJobCaption = "Пересчёт";
// The log channel and line of an option whose data source is not in the form.
inline constexpr const char* kRecalcLogChannel = "DP_Recalc";
inline constexpr const char* kRecalcMissingSource =
    "В настройках назначен отсутствующий источник данных";
// An option without a usable attribute stops the run.
inline constexpr const char* kRecalcBadAttr = "Адрес атрибута некорректный";

class TRecalcButton : public TDActionButton {
 public:
  KR_CLASS(TRecalcButton, TDActionButton)
  std::string GetKindCaption() override { return "Кнопка пересчёта"; }
  explicit TRecalcButton(plat::TComponent* owner = nullptr);
  ~TRecalcButton() override;

  // Nil while the button has none.
  TRecalcOptions* Options() const { return FOptions.get(); }
  // Replaces the options; the previous list is freed.
  void SetOptions(std::unique_ptr<TRecalcOptions> options);

  // Runs the options in order (the run-mode click): see the top of this header. An option
  // without a valid attribute raises kRecalcBadAttr and skips the rest; an option whose data
  // source is not in the form's directory is logged and skipped. Nothing without options.
  void RunRecalculation();
  // The options editor in a modal property host dialog next to the button (the design-mode
  // click); the dialog's modal result.
  int EditOptions();

  void CreateView() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void DoClick() override;

 private:
  std::unique_ptr<TRecalcOptions> FOptions;
};

// "Пересчёт": the options of the panel's button in a list, edited on a working copy that goes to
// the button only when applied.
class TRecalcPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TRecalcPropPanel)
  explicit TRecalcPropPanel(plat::TComponent* owner = nullptr);
  ~TRecalcPropPanel() override;

  TRecalcButton* Button() const;
  TKRTree* List() const { return FList; }
  TKRAction* AddAction() const { return FAddAction; }
  TKRAction* EditAction() const { return FEditAction; }
  TKRAction* DeleteAction() const { return FDeleteAction; }
  // The working copy.
  TRecalcOptions& WorkingOptions() const { return *FWorking; }

  // The working copy becomes a copy of the button's options, one row per option.
  void LoadValues() override;
  // The button's options become a copy of the working copy.
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

  // A new option on the button's own data source, edited in the option dialog: kept with a new,
  // selected row on OK, dropped on Cancel.
  void AddOption();
  // The selected row's option in the option dialog; the row is redrawn on OK.
  void EditOption();
  // The selected row's option and row go.
  void DeleteOption();

 private:
  // The option dialog on the option, placed next to the action; whether it ended with OK.
  bool RunOptionDialog(TRecalcOption& option, TKRAction* placedAt);
  void ShowRow(TKRTreeItem* row);
  TRecalcOption* SelectedOption() const;
  void UpdateActions();

  std::unique_ptr<TRecalcOptions> FWorking;
  TKRTree* FList = nullptr;  // children of the panel
  TKRAction* FAddAction = nullptr;  // owned by the panel as components
  TKRAction* FEditAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
};

// One option: its kind, its data source among those of the directory and its attribute, chosen
// on the data source's class. OK is enabled only while an attribute is chosen.
class TRecalcOptionDialog : public TKRPropDialog {
 public:
  explicit TRecalcOptionDialog(plat::TComponent* owner = nullptr);
  ~TRecalcOptionDialog() override;

  // What the dialog edits (not owned): the option and the directory whose data sources it
  // offers.
  void SetOption(TRecalcOption* option) { FOption = option; }
  void SetDirectory(TScenarioDSDirectory* directory) { FDirectory = directory; }

  TKRComboBox* KindCombo() const { return FKindCombo; }
  TDSSelectCombo* SourceCombo() const { return FSourceCombo; }
  TKRData* AttrField() const { return FAttrField; }
  // The attribute shown; nil when none.
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  // Shows the address (a copy), as a choice in the entity dialog does, and updates OK.
  void ShowAttr(const TOMAttrAddr* address);

  void LoadValues() override;
  // Writes the chosen data source's index, the kind and a copy of the attribute into the option.
  void ApplyValues() override;

  // The entity dialog rooted at the class of the chosen data source, next to the field's button;
  // "В источнике данных не назначен класс" without one.
  void ChooseAttr();

 private:
  void SelectionChanged();
  void UpdateOK();

  TRecalcOption* FOption = nullptr;
  TScenarioDSDirectory* FDirectory = nullptr;
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKRComboBox* FKindCombo = nullptr;  // children of the dialog
  TDSSelectCombo* FSourceCombo = nullptr;
  TKRData* FAttrField = nullptr;
  bool FLoading = false;
};

class TRecalcPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TRecalcPlugin, TCoreClientPlugin)
  explicit TRecalcPlugin(plat::TComponent* owner = nullptr);
  ~TRecalcPlugin() override;

  // Makes the design action (client applications only).
  void AfterConstruction() override;
  // Registers the action with the session.
  void SessionOpened() override;

  // "Перерасчет"; nil outside a client application.
  TDesignAction* Action() const { return FAction; }

  // A recalculation button on the session's selected entity, on the session's selected data
  // source, at the selection's point; nil without a selected entity. A failed step frees the
  // button and the error passes on.
  TRecalcButton* PlaceButton();

 private:
  TDesignAction* FAction = nullptr;  // owned by the plug-in as a component
};

// Offers "PlaceRecalcButton" on designer forms and desktops (item kinds 1 and 2).
class TRecalcActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TRecalcActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The button, its panel, the plug-in and the mapper (the module's start; repeatable).
void RegisterRecalcButtonClasses();

}  // namespace kr
