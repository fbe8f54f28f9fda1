// Designer forms and desktops: the forms that designers build in the running client. An object
// form or a list form of a class opens in its own window (TDesignForm), a desktop in a panel of
// the session's desktop area (TDesignDesktop). Each form owns a data-source directory and the
// data sources of its entities, refreshes them on demand, by interval and (a desktop) once when
// it is loaded in run mode, closes with the apply-or-cancel decision and remembers its window
// size per form.
//
// Stored window size (only while CanResize is set): config store "UserForm" + the form GUID's
// braced text:
//   "Width", "Height"  INT   the normal (not maximized) bounds' size; a negative size stored as 0
//   "Maximized"        BOOL  the window was maximized
// Sizes read back are kept within the desktop panel.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/base/form_entity.h"
#include "foundation/containers/signals.h"
#include "platform/gui/types.h"
#include "platform/published.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TClientSetting;
class TConfigStore;
class TDSClGroup;
class TKRAction;
class TKRButton;
class TKRCheckBox;
class TKRDesktopPanel;
class TKRForm;
class TKRPopupMenu;
class TKRSpinEdit;
struct TKRClickRec;

namespace plat {
class TTimer;
}

// Captions, images and texts the users see.
inline constexpr const char* kRefreshDataCaption = "Обновить данные";
inline constexpr const char* kDataRefreshedText = "Данные обновлены";
inline constexpr const char* kConstructorFormCaption = "Конструкторская форма";
inline constexpr const char* kNoConstructFormText =
    "Форма не назначена и не найдено ни одной доступной у класса";
inline constexpr const char* kSaveCreatedObjectText = "Сохранить созданный объект ?";
inline constexpr const char* kCloseFormCaption = "Закрытие формы";
inline constexpr const char* kWelcomeCaption = "Добро пожаловать в ...";
// The store of a form's window size is this prefix followed by the form GUID's text.
inline constexpr const char* kUserFormStorePrefix = "UserForm";

// The class name of the grid a new list form starts with; it is made from the entity class list
// and left out while no class of that name is registered.
inline constexpr const char* kListFormGridClass = "TDGrid";

// --- The common base -----------------------------------------------------------------------------

class TDesignCustomForm : public TCustomFormEntity {
 public:
  KR_CLASS(TDesignCustomForm, TCustomFormEntity)
  KR_PUBLISHED(TDesignCustomForm, TCustomFormEntity,
               plat::IntegerProp<&TDesignCustomForm::FAutoUpdateInterval,
                                 &TDesignCustomForm::SetAutoUpdateInterval>("AutoUpdateInterval",
                                                                             0))

  // Its own data-source directory; follows its data source's changes.
  explicit TDesignCustomForm(plat::TComponent* owner = nullptr);
  ~TDesignCustomForm() override;

  // Milliseconds between automatic refreshes; 0 = off.
  std::int32_t AutoUpdateInterval() const { return FAutoUpdateInterval; }
  void SetAutoUpdateInterval(std::int32_t value);

  // Fired when the form closes (before it is handed away).
  TSignal& ClosingSignal() { return *FClosingSignal; }
  TKRAction* RefreshAction() const { return FRefreshAction; }
  plat::TTimer* RefreshTimer() const { return FTimer.get(); }
  TClientSetting* ClientSetting() const { return FClientSetting; }
  bool RefreshedOnce() const { return FRefreshedOnce; }
  bool Closing() const { return FClosing; }
  bool FirstFocusPending() const { return FFirstFocusPending; }

  // The client session of the form; nil when it has none.
  TClientSession* ClientSession() const;
  // The session's client data-source group; nil without one.
  TDSClGroup* ClGroup() const;
  // The client data sources of the form's directory, in index order.
  std::vector<TClDataSource*> ClientDataSources();

  // Re-reads every data source of the directory (with slaves); the refresh action and the timer.
  void RefreshData();
  // The same refresh without slaves; the form counts as refreshed once afterwards.
  void RefreshFirst();
  // Not re-entrant: the closing signal, then DoClose; a declined DoClose leaves the form open.
  void Close();

  // The property panels the designer shows for the form, appended after the base ones:
  // TFormPropPanel, then the user-actions panel while a class of that name is registered in the
  // global class list.
  virtual void GetPropPanelClasses(std::vector<TClass>& classes);

  // --- Virtual operations introduced here ---
  // Hands the entity to the application to be freed later; whether the form closed.
  virtual bool DoClose();
  // The refresh action is shown only in run mode.
  virtual void UpdateActions();

  int GetContainerKind() const override { return 2; }
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  void RefreshView() override;
  void DataSourceChanged() override;

 protected:
  // The timer runs exactly in run mode with a positive interval.
  void UpdateTimer();
  // The data source's declaration class follows the form's class (a form of a descendant shows
  // its attributes).
  void SyncDataSourceEntity();
  // The first entity in edit order marked EditStop gets the focus, once.
  void FocusFirst();
  bool IsRunModeNow() const;
  // Unbinds the control from the entity before the view frees it.
  void DetachControl(TObject* control);

 private:
  void RefreshActionExecute(TObject* sender);
  static void DeferredFocusFirst(void* handle);

  plat::TObjectHandle<TDesignCustomForm> FHandle{this};
  std::int32_t FAutoUpdateInterval = 0;
  std::unique_ptr<TSignal> FClosingSignal;
  TKRAction* FRefreshAction = nullptr;  // owned as a component of the entity
  std::unique_ptr<plat::TTimer> FTimer;
  bool FClosing = false;
  bool FFirstFocusPending = true;
  bool FRefreshedOnce = false;
  bool FFocusPosted = false;
  TClientSetting* FClientSetting = nullptr;
};

// --- Forms with a window ---------------------------------------------------------------------------

class TDesignForm : public TDesignCustomForm {
 public:
  KR_CLASS(TDesignForm, TDesignCustomForm)
  std::string GetKindCaption() override { return "Форма"; }
  KR_PUBLISHED(TDesignForm, TDesignCustomForm,
               plat::BooleanProp<&TDesignForm::FCanResize, &TDesignForm::FCanResize>("CanResize",
                                                                                     false))

  explicit TDesignForm(plat::TComponent* owner = nullptr);
  ~TDesignForm() override;

  // Whether the user may resize the window in run mode and its size is remembered.
  bool CanResize() const { return FCanResize; }
  void SetCanResize(bool value) { FCanResize = value; }

  TKRForm* Window() const { return FWindow; }
  TKRButton* InheritedButton() const { return FInheritedButton; }
  TKRPopupMenu* HeaderMenu() const { return FHeaderMenu.get(); }
  TKRAction* ConstructorAction() const { return FConstructorAction; }

  // The window's close request: apply or cancel the data sources, then Close.
  void CloseQuery();
  // The window size from the store, and the store from the window (CanResize only).
  void RestoreSize();
  void SaveSize();
  // The header's system button: the single visible item at once in design mode, else the menu.
  void ShowHeaderMenu();
  void HeaderClick(const TKRClickRec& click);
  // The action "Конструкторская форма".
  void OpenConstructorForm();
  void OverrideInherited();
  void UpdateCaption();
  void UpdateInheritedButton();
  void ShowConfigurationHint();
  // Connects each client data source of the directory once to the closing handlers.
  void ConnectDataSources();

  int GetItemKind() const override { return 2; }
  bool DoClose() override;
  void AddFormAction(TKRCustomAction* action, std::uint8_t placement) override;
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  // The base, then the data sources are followed (a default form is shown without resolving).
  void ShowView() override;
  void RefreshView() override;
  void DataChanged() override;
  void BeforeDestruction() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  std::unique_ptr<TConfigStore> SizeStore() const;
  // Ends every modification: apply or cancel; a failure leaves DeferListRead cleared and passes
  // on.
  void ApplyAll(bool apply);
  void DirectoryChanged();
  void EditFinished(TObject* sender, std::intptr_t kind);
  void ApplyAndClose(TObject* sender, std::intptr_t closed);
  void SettingFormState(TObject* sender, std::intptr_t state);
  void HeaderClicked(TObject* sender, std::intptr_t parameter);
  static void DeferredConfigurationHint(void* handle);

  plat::TObjectHandle<TDesignForm> FHandle{this};
  bool FCanResize = false;
  TKRForm* FWindow = nullptr;  // owned as a component of the entity
  TKRButton* FInheritedButton = nullptr;
  std::unique_ptr<TKRPopupMenu> FHeaderMenu;
  TKRAction* FConstructorAction = nullptr;  // owned as a component of the entity
  std::vector<TClDataSource*> FConnectedSources;
};

class TDesignObjectForm : public TDesignForm {
 public:
  KR_CLASS(TDesignObjectForm, TDesignForm)
  std::string GetKindCaption() override { return "Форма объекта"; }
  using TDesignForm::TDesignForm;
};

class TDesignListForm : public TDesignForm {
 public:
  KR_CLASS(TDesignListForm, TDesignForm)
  std::string GetKindCaption() override { return "Форма списка"; }
  using TDesignForm::TDesignForm;

  // A new list form (not a loaded one) gets a grid inset by 10 in its window's client area.
  void CreateView() override;
};

// --- Desktops --------------------------------------------------------------------------------------

class TDesignDesktop : public TDesignCustomForm {
 public:
  KR_CLASS(TDesignDesktop, TDesignCustomForm)
  std::string GetKindCaption() override { return "Рабочий стол"; }

  explicit TDesignDesktop(plat::TComponent* owner = nullptr);
  ~TDesignDesktop() override;

  TKRDesktopPanel* Panel() const { return FPanel; }
  // "Рабочий стол "<form name>"" on the panel.
  void UpdateDesktopCaption();

  int GetItemKind() const override { return 1; }
  void AddFormAction(TKRCustomAction* action, std::uint8_t placement) override;
  void CreateView() override;
  void DestroyView() override;
  void ResolveLinks() override;
  // In run mode the data of a desktop refreshed once are read again; a desktop shown in design
  // mode first (opened there) gets its first refresh as run mode begins.
  void RefreshView() override;
  void BeforeDestruction() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRDesktopPanel* FPanel = nullptr;  // owned by the entity
  bool FShownInDesign = false;  // a view refreshed in design mode before any data were read
};

// --- The designer's property panel -------------------------------------------------------------

// "Свойства формы": CanResize (forms only) and AutoUpdateInterval.
class TFormPropPanel : public TSEPropPanel {
 public:
  // Panels are named by class name in the global class list.
  KR_ROOT_CLASS(TFormPropPanel)

  explicit TFormPropPanel(plat::TComponent* owner = nullptr);
  ~TFormPropPanel() override;

  TKRCheckBox* CanResizeBox() const { return FCanResize; }
  TKRSpinEdit* IntervalEdit() const { return FInterval; }

  void EntityChanged() override;
  void LoadValues() override;
  void ApplyValues() override;

 private:
  TKRCheckBox* FCanResize = nullptr;  // children of the panel
  TKRSpinEdit* FInterval = nullptr;
};

// A form entity's window as designed forms make it: owned by the entity, which is told when it
// goes; hidden, on the session's desktop panel, placed by the control that opened the form;
// sizable, Escape cancels, and it never closes by itself: `closeQuery` decides.
TKRForm* MakeFormEntityWindow(TCustomFormEntity& entity, TClientSession* session,
                              std::function<void()> closeQuery);

// The class name of the scenario designer's user-actions panel.
inline constexpr const char* kUserActionsPanelClass = "TSEUserActionsPanel";

}  // namespace kr
