// Form configurations in the designer: the plug-in with the configurations editor and the two
// design actions that add the form being designed to the active configuration or remove it from
// there, their action mapper, the configurations dialog (create, edit, delete and switch
// configurations, start a synchronisation or a group copy), the configuration chooser, and the
// operations other dialogs reuse (open a form for the designer, close a form entity, the form
// operations across configurations named by GUID).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"
#include "storage/forms/form_configurations.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClientSession;
class TConfProps;
class TCustomFormEntity;
class TFRConfManager;
class TFormConfsTree;
class TOMFormAddr;

// The refusal to copy forms into the active configuration.
inline constexpr const char* kCopyToActiveRefusal =
    "Нельзя копировать формы в активную конфигурацию. \r\nСперва переключитесь на другую "
    "конфигурацию.";
// The error of a switch that finds no desktop to show.
inline constexpr const char* kNoDesktopError = "Не найдено ни одного рабочего стола для показа";
// The notice of a removed form that no ancestor configuration holds.
inline constexpr const char* kRemovedNotReloaded =
    "Форма удалена, но перезагрузить не \r\nполучилось по причине отсутствия формы.";

// --- Operations --------------------------------------------------------------------------------

// The form configurations of the open object model; "Нет конфигураций форм" without them.
TFRConfManager& FormConfManager();
// The configuration of the GUID (empty: the active one); "Неверный GUID конфигурации" when the
// manager has none.
TFRConfiguration& ConfigurationOfGUID(std::string_view guid);
// The comparison status 0..5 of the form's histories, the source compared with the destination.
int CompareFormInConfigurations(std::string_view sourceGUID, std::string_view destGUID,
                                const TFormKey& key);

// Opens the form for the designer through the session's form-open request; a desktop form
// becomes the session's desktop entity. "Нет сессии" without a client session.
TCustomFormEntity* OpenFormByAddress(const TOMFormAddr& address);
// A designer form window is asked to close (its own questions may keep it open); any other form
// entity is freed. Whether the form is gone or on its way out.
bool CloseFormEntity(TCustomFormEntity* form);
// One pass over the window layer's pending messages.
void ProcessPendingMessages();
// Switches the active configuration and reopens the session's desktop: the remembered desktop
// form as the new configuration resolves it, else the first desktop form of the superclass of
// the remembered type, of the user desktop type, of the constructor desktop type; none raises
// kNoDesktopError and leaves the session without a desktop.
void SwitchConfiguration(TClientSession* session, TFRConfiguration* configuration);

// --- The plug-in ---------------------------------------------------------------------------------

inline constexpr const char* kResConfEditorActionName = "A0C105682FA7C4D05B73A5A43E48CCA3A";
inline constexpr const char* kResConfAddActionName = "A7871EC61E4174B5EB1CE3D53CA9F5B8C";
inline constexpr const char* kResConfRemoveActionName = "AF805AC7E985B45719A161A532AA3C3AE";
inline constexpr const char* kResConfAddCaption = "Добавить в конфигурацию";
inline constexpr const char* kResConfRemoveCaption = "Удалить из конфигурации";
// The design-menu kinds of the two design actions.
inline constexpr std::uint8_t kResConfDesignKinds = 30;

class TResConfDialog;

class TResConfPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TResConfPlugin, TCoreClientPlugin)

  explicit TResConfPlugin(plat::TComponent* owner = nullptr);
  ~TResConfPlugin() override;

  // Makes the editor action and the two design actions (client applications only).
  void AfterConstruction() override;
  // A designer session gets the editor action on its tool bar; every session the design actions.
  void SessionOpened() override;

  TKRAction* EditorAction() const { return FEditorAction; }
  TDesignAction* AddAction() const { return FAddAction; }
  TDesignAction* RemoveAction() const { return FRemoveAction; }
  // The configurations dialog while it is open; nil otherwise.
  TResConfDialog* Dialog() const { return FDialog; }

  // The editor action: the configurations dialog, shown without waiting.
  TResConfDialog* OpenEditor();
  // The design actions on the session's selected entity.
  void AddToConfiguration();
  void RemoveFromConfiguration();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClientSession* CurrentSession() const;

  TKRAction* FEditorAction = nullptr;  // owned as components
  TDesignAction* FAddAction = nullptr;
  TDesignAction* FRemoveAction = nullptr;
  TResConfDialog* FDialog = nullptr;  // followed by free notification
};

// The form entity the selection stands for: the nearest form entity enclosing the selected
// entity (a report page stands for its parent); nil without one.
TCustomFormEntity* SelectedFormEntity(TClientSession* session);

// Offers "add" for a form from another configuration than the active one and "remove" for a
// form of the active configuration when that is not the base.
class TActionResConfMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TActionResConfMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// --- The configurations dialog ---------------------------------------------------------------

// Indexes of the dialog's actions, in their order.
enum TResConfActionIndex : int {
  rcCreate = 0,
  rcEdit,
  rcDelete,
  rcSetCurrent,
  rcSynchronize,
  rcGroupCopy,
  kResConfActionCount
};

class TResConfDialog : public TKRStoredForm {
 public:
  explicit TResConfDialog(plat::TComponent* owner = nullptr);
  ~TResConfDialog() override;

  TFormConfsTree* Tree() const { return FTree; }
  TKRAction* Action(int index) const;
  TKRPopupMenu* PopupMenu() const { return FMenu; }
  // The configuration of the selected tree item; nil when none.
  TFRConfiguration* SelectedConf() const;
  // The properties dialogs opened for editing, still open.
  std::vector<TConfProps*> PropsDialogs() const;

  // What opens the synchronisation of the source with the chosen destination (both GUIDs), and
  // the group copy of forms (placed next to the target); both dialogs come with their own topics.
  std::function<void(TResConfDialog& dialog, const std::string& sourceGUID,
                     const std::string& destGUID)>
      OnSynchronize;
  std::function<void(TResConfDialog& dialog, TObject* target)> OnGroupCopy;

  // First show: the tree refilled, the actions updated.
  void LoadValues() override;
  void UpdateActions();

  // The actions' handlers.
  void CreateConfiguration();
  TConfProps* EditConfiguration();
  void DeleteConfiguration();
  void SetCurrentConfiguration();
  void Synchronize();
  void GroupCopy();
  // The destination of a synchronisation of the selected configuration: the chooser runs;
  // empty on Cancel; the active configuration is refused.
  std::string ChooseSyncTarget();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  struct TOpenProps {
    plat::TComponent* Dialog;  // the same object, compared while it is being destroyed
    TConfProps* Props;
    TFRConfiguration* Configuration;
  };
  TClientSession* Session() const;
  void RefreshMarks();

  TFormConfsTree* FTree = nullptr;  // child of the form
  TKRAction* FActions[kResConfActionCount] = {};
  TKRPopupMenu* FMenu = nullptr;
  std::vector<TOpenProps> FPropsDialogs;  // owned as components, followed by free notification
};

// --- The configuration chooser -----------------------------------------------------------------

class TConfSelectDialog : public TKRPropDialog {
 public:
  explicit TConfSelectDialog(plat::TComponent* owner = nullptr);
  ~TConfSelectDialog() override;

  TFormConfsTree* Tree() const { return FTree; }
  // The selected configuration; nil when none.
  TFRConfiguration* SelectedConf() const;

  // First show: the tree refilled, the first item selected when none is, OK updated.
  void LoadValues() override;
  // OK only while a configuration other than the active one is selected.
  void UpdateOK();

 private:
  TFormConfsTree* FTree = nullptr;  // child of the client panel
};

// The plug-in and the mapper in their class lists (the module's registration; repeatable).
void RegisterResConfClasses();

}  // namespace kr
