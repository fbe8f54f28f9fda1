// Form buttons: TDActionButton is the base of every button a form shows. It owns a push button
// control, three data-bound switches (the caption, the visibility and the unlocked state), a
// notifier with a before-message and an after-message, and one user action "Click". A click in
// run mode shows the before-message (a question answered No stops everything), runs the
// descendant's action for a left click or a key, then shows the after-message; in design mode no
// message is shown and the descendant decides what a click means. TDModalFormButton opens
// another form through the modal form caller. The property panels of the buttons live here too.
//
// Button record, after the list entity's (dp_prop.h):
//   "ValueChangeNotifier"  the notifier's stored form (scenario_notifier.h); only when the
//                          notifier is not empty.
// Modal-form button record, besides:
//   the published properties "Modal" (BOOL, default true) and "UpdateAfterClose" (BOOL,
//   default false);
//   "FormOptions"  the form options' record (storage/forms/form_load_options.h) as a packed cell
//                  tree; only when options exist and are not empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/data/dp_prop.h"
#include "components/data/modal_caller.h"
#include "components/data/scenario_notifier.h"
#include "storage/forms/form_load_options.h"
#include "ui/controls/properties.h"

namespace kr {

class TClDataSource;
class TKRButton;
class TKRCheckBox;
class TKRPanel;

// The stored keys.
inline constexpr const char* kButtonNotifierKey = "ValueChangeNotifier";
inline constexpr const char* kButtonFormOptionsKey = "FormOptions";
// The user action that clicks the button.
inline constexpr const char* kButtonClickActionName = "Click";
inline constexpr const char* kButtonClickActionCaption = "Нажатие кнопки";
// The design caption's line with the button text.
inline constexpr const char* kButtonDesignCaption = "%s\rПодпись: %s";
// The size of a new button (a loaded one keeps its stored bounds).
inline constexpr std::int32_t kNewButtonWidth = 70;
inline constexpr std::int32_t kNewButtonHeight = 25;

// The purposes of the forms a modal-form button may choose per class (bits of a set).
enum TFormPurpose : std::uint8_t {
  fpCreate = 0,  // "Создание объекта"
  fpModify = 1,  // "Модификация объекта"
  fpList = 2,    // "Список объектов"
  fpChoose = 3   // "Выбор объекта"
};
using TFormPurposes = std::uint8_t;  // bit n: purpose n
inline constexpr TFormPurposes FormPurposeBit(TFormPurpose purpose) {
  return static_cast<TFormPurposes>(1u << purpose);
}

// --- The base button -----------------------------------------------------------------------------

class TDActionButton : public TDPListEntity {
 public:
  KR_CLASS(TDActionButton, TDPListEntity)
  std::string GetKindCaption() override { return "Кнопка"; }

  // The three switches (caption, visibility, unlocked), the notifier and the "Click" action.
  explicit TDActionButton(plat::TComponent* owner = nullptr);
  // Frees the notifier.
  ~TDActionButton() override;

  // --- State ---
  // The push button; nil outside CreateView .. DestroyView.
  TKRButton* Button() const { return FButton; }
  TDPProp* CaptionProp() const { return FCaptionProp; }
  TDPProp* VisibleProp() const { return FVisibleProp; }
  TDPProp* UnlockedProp() const { return FUnlockedProp; }
  TKRAction* ClickAction() const { return FClickAction; }
  TScenarioNotifier& Notifier() const { return *FNotifier; }
  // The designed caption kept while a bound caption overrides the button text in run mode.
  const std::string& StoredCaption() const { return FStoredCaption; }
  // The last value of the unlocked switch (true until it has a value).
  bool Unlocked() const { return FUnlocked; }
  // The entity's data source as the client data source it is; nil when none.
  TClDataSource* ClientDataSource() const;

  // --- The click road ---
  // The button control's click: in run mode PrepareNotifier and the before-message (No stops);
  // a left click (or a key) runs DoClick; in run mode the after-message.
  void HandleClick(const TKRClickRec& click);
  // What the "Click" action does: a left click at the centre of the control through HandleClick.
  void ExecuteClick();
  // Enables the control by IsButtonEnabled; nothing without a control.
  void UpdateButtonEnabled();

  // --- Virtual operations introduced here ---
  // Whether the control is enabled; the unlocked flag here.
  virtual bool IsButtonEnabled();
  // The button's own action; empty here.
  virtual void DoClick() {}
  // Gives the notifier its target (the bound control); descendants also set its context text.
  virtual void PrepareNotifier();

  // --- Overrides ---
  void CreateView() override;
  void ResolveLinks() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // A button that follows its data source (kEntityFollowDataSource) enables itself anew on every
  // refresh and every change of the source.
  void RefreshView() override;
  void DataSourceChanged() override;
  std::string GetDesignCaption() override;
  TKRImage* GetImage() override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void UserHintChanged() override;
  void PropChanged(TDPProp* prop) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void ButtonClicked(TObject* sender, std::intptr_t parameter);

  TKRButton* FButton = nullptr;        // owned by the entity as a component
  TDPProp* FCaptionProp = nullptr;     // owned by the property list
  TDPProp* FVisibleProp = nullptr;
  TDPProp* FUnlockedProp = nullptr;
  TKRAction* FClickAction = nullptr;   // owned by the user actions list
  std::unique_ptr<TScenarioNotifier> FNotifier;
  std::string FStoredCaption;
  bool FCaptionOverridden = false;  // a bound value replaced the designed caption in run mode
  bool FUnlocked = true;
};

// --- The button that opens a form --------------------------------------------------------------

class TDModalFormButton : public TDActionButton {
 public:
  KR_CLASS(TDModalFormButton, TDActionButton)
  KR_PUBLISHED(TDModalFormButton, TDActionButton,
               plat::BooleanProp<&TDModalFormButton::FModal, &TDModalFormButton::FModal>(
                   "Modal", true),
               plat::BooleanProp<&TDModalFormButton::FUpdateAfterClose,
                                 &TDModalFormButton::FUpdateAfterClose>("UpdateAfterClose",
                                                                        false))

  // The caller, with this button as its entity; when the opened form has gone the button
  // control takes the focus.
  explicit TDModalFormButton(plat::TComponent* owner = nullptr);
  ~TDModalFormButton() override;

  bool Modal() const { return FModal; }
  void SetModal(bool value) { FModal = value; }
  bool UpdateAfterClose() const { return FUpdateAfterClose; }
  void SetUpdateAfterClose(bool value) { FUpdateAfterClose = value; }
  TSCModalFormCaller& Caller() const { return *FCaller; }
  // The form options; nil until made or loaded.
  TFormLoadOptions* FormOptions() const { return FFormOptions.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);
  // Makes the options for the class of the data source when there are none; the options (nil
  // when there are none and no class to make them for).
  TFormLoadOptions* EnsureFormOptions();
  // Counts every replacement of the options (made, loaded, set or dropped), so that an editor
  // of former options can tell that they are gone.
  std::uint32_t FormOptionsGeneration() const { return FOptionsGeneration; }

  // --- Virtual operation introduced here ---
  // The purposes for which the forms panel offers a form choice; none here.
  virtual TFormPurposes GetFormPurposes() const { return 0; }

  // --- Overrides ---
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  std::string GetDefaultHint() override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  // The caller runs with the form options, Modal and UpdateAfterClose.
  void DoClick() override;

 private:
  bool FModal = true;
  bool FUpdateAfterClose = false;
  TSCModalFormCaller* FCaller = nullptr;  // owned as a component
  std::unique_ptr<TFormLoadOptions> FFormOptions;
  std::uint32_t FOptionsGeneration = 0;
};

// --- Panels ------------------------------------------------------------------------------------

// Hosts the notifier panel on the button's notifier, with its caption and image.
class TABNotifyPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TABNotifyPropPanel)
  explicit TABNotifyPropPanel(plat::TComponent* owner = nullptr);

  TScenarioNotifierPropPanel* NotifierPanel() const { return FNotifierPanel; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TScenarioNotifierPropPanel* FNotifierPanel = nullptr;  // child of the panel
};

// "Формы": the form options (the object-model designer's panel, absent without it) and the
// check boxes "Показывать форму модально" and "Обновить исходную форму после закрытия".
class TButtonsFormPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TButtonsFormPanel)
  explicit TButtonsFormPanel(plat::TComponent* owner = nullptr);
  ~TButtonsFormPanel() override;

  // The options panel; nil without the designer's hook or without options.
  TKRPropPanelCustom* OptionsPanel() const { return FOptionsPanel; }
  TKRCheckBox* ModalCheck() const { return FModalCheck; }
  TKRCheckBox* UpdateCheck() const { return FUpdateCheck; }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

 private:
  TDModalFormButton* FormButton() const;

  TKRPanel* FOptionsHost = nullptr;             // children of the panel
  TKRPropPanelCustom* FOptionsPanel = nullptr;  // child of the host
  std::uint32_t FShownGeneration = 0;          // the options the options panel edits
  TKRCheckBox* FModalCheck = nullptr;
  TKRCheckBox* FUpdateCheck = nullptr;
};

// Registers the base buttons' classes and panels (repeatable).
void RegisterActionButtonClasses();

}  // namespace kr
