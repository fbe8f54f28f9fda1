// The client session: one logged-in user's working session in the client.
//
// The client application makes it when a session starts and frees it when the session stops. It
// opens the data service and the object-model facade, builds the desktop area of the main form's
// working panel (four dock hosts around the desktop panel), opens the desktop form, keeps the
// open forms and registers each newly loaded form through its form-load signal, builds and saves
// entity trees, keeps the session's actions, the designer's selection, context actions and design
// popup menus, and stores its layout between runs.
//
// Layout store: config store "TClientSession":
//   "DesignerMenus"        the design-menu configuration record (designer sessions only)
//   "Toolbars"             the toolbar manager's record
//   "DockHosts"            record: field 1 left, 2 top, 3 right, 4 bottom host, each the host's
//                          own state record
//   "Painter.<user name>"  the painter settings (only with the per-user painter flag)
//   "LastDesktop"          the last opened desktop address as a value cell (designer sessions)
//
// The designer half (run mode, selection, context actions, design menus, toolbar actions, the
// layout store and the designer desktop) lives in client_session_design.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/signals.h"
#include "platform/handle_table.h"
#include "runtime/base/bases.h"
#include "runtime/session/client_plugins.h"
#include "runtime/base/common_types.h"
#include "runtime/scenario/scenario_entity.h"

namespace kr {

class TClientApplication;
class TClientSession;
class TCustomValue;
class TDesktopPainterImage;
class TDockHostPanel;
class TKRActionList;
class TKRCustomAction;
class TKRCustomPanel;
class TKRDesktopPanel;
class TKRLayout;
class TKRPanel;
class TKRPopupMenu;
class TSCToolbarManager;
class TTransportConnection;
class TCustomTransport;

// The fixed docking identities of the session's four dock hosts.
inline constexpr const char* kDockHostTopName = "A1DB03A104724A399C6AD6ACFD0A5257";
inline constexpr const char* kDockHostLeftName = "4495EB45C90A43EBB03EF219661C0B03";
inline constexpr const char* kDockHostRightName = "F5604AEE472143808C3AF334BCC9B195";
inline constexpr const char* kDockHostBottomName = "0602B88699CB4E4A980C990BE135641C";

// The session's layout store and its keys.
inline constexpr const char* kSessionLayoutStore = "TClientSession";
inline constexpr const char* kLayoutDesignerMenus = "DesignerMenus";
inline constexpr const char* kLayoutToolbars = "Toolbars";
inline constexpr const char* kLayoutDockHosts = "DockHosts";
inline constexpr const char* kLayoutPainterPrefix = "Painter.";
inline constexpr const char* kLayoutLastDesktop = "LastDesktop";

// Name of the designer desktop made when a designer session finds none.
inline constexpr const char* kDesignerDesktopName = "Рабочий стол конструктора";

// Commands of the session connection ("ClSession" -> "SrvSession").
constexpr int kClSessionCmdSetting = 3;

// The user kind of the data service for a login kind: 0->0, 1->3, 2->2, 3->1; any other raises
// the case-out-of-range error named "AUSerKind".
int UserKindOfLoginKind(std::uint8_t loginKind);

// What plug-ins use to put their commands on the session's main toolbar.
class TMainTBEmulator : public TObject {
 public:
  explicit TMainTBEmulator(TClientSession* session) : FSession(session) {}

  TClientSession* Session() const { return FSession; }
  // The session's AddToolbarActions with that one action.
  void AddAction(TKRCustomAction* action);

 private:
  TClientSession* FSession;
};

// What the data sources give the client session (filled by their module record): the session's
// data-source group on a transport, and a new client data source of that group whose loopback
// connection runs on the loopback transport (nil: none).
struct TClientSessionDSServices {
  std::function<std::unique_ptr<TObject>(TCustomTransport* transport)> MakeGroup;
  std::function<std::unique_ptr<TScenarioDataSource>(TObject* group, TCustomTransport* loopback)>
      CreateSource;
};

class TClientSession : public TCustomSession, public IEntitySession {
 public:
  explicit TClientSession(const TUserLoginInfo& loginInfo, plat::TComponent* owner = nullptr);
  // Saves the layout (errors ignored), closes the session when open, frees the open forms (each
  // form entity freed), the desktop and everything else the session owns.
  ~TClientSession() override;

  // --- Session life ---
  void Open() override;
  // LoadLayout, the toolbars shown, base Opened, OpenDesktop.
  void Opened() override;
  void Close() override;

  TClientApplication* GetClientApplication() const;
  // Login kind 2.
  bool IsDesignerSession() const;

  // --- Forms and entity trees ---
  // Fires the form-load signal with the request as the current one; the request's entity joins
  // the open forms and the form-registered signal fires. "Форма не загружена" when no plug-in
  // built it. A form that a handler of the form-registered signal closed leaves the request
  // without an entity.
  void RegisterForm(TFormLoadParams& request);
  // RegisterForm that answers false, rather than raising, when no plug-in built the form.
  bool TryRegisterForm(TFormLoadParams& request);
  // The request RegisterForm is answering; nil outside it.
  TFormLoadParams* CurrentFormLoad() const { return FCurrentFormLoad; }
  TSignal& FormLoadSignal() { return *FFormLoadSignal; }
  // Fired with the request (as the parameter) after a form was registered.
  TSignal& FormRegisteredSignal() { return *FFormRegisteredSignal; }
  TSignal& SaveSignal() { return *FSaveSignal; }

  // Builds an entity tree from the record at the maker's current node (entity_tree_record.h).
  TCustomScenarioEntity* LoadEntity(TObjMaker& maker, TCustomScenarioEntity* existingRoot,
                                    std::uint8_t& errorFlags, std::uint8_t loadFlags,
                                    plat::TComponent* owner, TCustomScenarioEntity* parent);
  void SaveEntity(TObjMaker& maker, TCustomScenarioEntity* entity, std::uint8_t flags);

  int GetFormCount() const { return static_cast<int>(FForms.size()); }
  plat::TComponent* GetForm(int index) const;

  TCustomValue* DesktopAddress() const { return FDesktopAddress.get(); }
  plat::TComponent* DesktopEntity() const { return FDesktopEntity; }
  // Only when open and a desktop address is set: the current desktop freed, the address's form
  // registered as the new desktop, the application titled with the form's name. While nothing
  // listens to the form-load signal (a program without the form components) no form is asked
  // for: the desktop stays empty and the address is kept.
  void OpenDesktop();
  // Takes the address; when it differs from the current one the old one is freed and the
  // desktop opened. With a desktop open (the call may come from a handler running inside it) the
  // change runs from the message loop as a deferred call, after that handler has returned; the
  // address reads as the new one at once.
  void SetDesktop(std::unique_ptr<TCustomValue> address);
  // Frees the previous desktop entity (when it differs) and takes this one.
  void SetDesktopEntity(plat::TComponent* entity);
  // The form leaves the open forms (and the desktop reference) without being freed: someone else
  // frees it now, such as the application's deferred free.
  void TakeOutForm(plat::TComponent* form);
  void OpenDesignerDesktop();

  // --- Actions and designer ---
  void RegisterAction(TKRCustomAction* action);
  void RegisterActions(const std::vector<TKRCustomAction*>& actions);
  void AddToolbarActions(const std::vector<TKRCustomAction*>& actions);
  // Asked for while an entity is being freed, the mapping runs from the loop after the free.
  void MapContextActions();
  void BuildDesignMenus();
  void UpdateDesignMenuCaption();
  // Takes the configuration and marks the menus dirty.
  void SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config);
  TDesignMenuConfig* DesignMenuConfig() const { return FDesignMenuConfig.get(); }
  // The design popup menu of the kind (0..4); nil before it was built.
  TKRPopupMenu* DesignMenu(int kind) const;
  void SetEditMode(bool value);
  void SetDesignerDesktop(bool value);
  bool EditMode() const { return FEditMode != 0; }
  bool DesignerDesktop() const { return FDesignerDesktop != 0; }
  void UpdateRunMode();
  void SetPerUserPainter(bool value);
  bool PerUserPainter() const { return FPerUserPainter != 0; }
  // Called before design changes; an empty hook.
  void RecordDesignChange(TObject* entity, const std::string& caption);

  TKRActionList* SessionActions() const { return FActions; }
  TContextActions& ContextActions() { return FContextActions; }
  int MapperCount() const { return static_cast<int>(FMappers.size()); }
  TCustomActionMapper* Mapper(int index) const;
  TSCToolbarManager* ToolbarManager() const { return FToolbarManager; }
  TMainTBEmulator* MainTBEmulator() const { return FMainTB.get(); }
  TDesktopPainterImage* PainterImage() const { return FPainterImage.get(); }

  // --- Data ---
  // The session's data-source group on the session's transport, made on first use by the data
  // sources' part (TClientSessionDSServices); nil without it.
  TObject* GetDSGroup() const;
  // A new client setting with the next number; its server half is asked for with session
  // command 3.
  TObject* CreateSetting();
  int SettingCounter() const { return FSettingCounter; }
  void LinkEntitySources(TCustomScenarioEntity* entity, TScenarioDataSource* master,
                         const TCustomValue* attrAddress);
  TScenarioDataSource* GetSelectedDataSource();

  // --- Layout ---
  void SaveLayout();
  void LoadLayout();
  // Fires the save signal, then SaveLayout.
  void QuickSave();
  bool LayoutLoaded() const { return FLayoutLoaded != 0; }

  // --- Desktop area ---
  TTransportConnection* SessionConnection() const { return FConnection.get(); }
  TKRDesktopPanel* DesktopPanel() const { return FDesktopPanel; }
  TKRLayout* DesktopLayout() const { return FDesktopLayout; }
  TDockHostPanel* DockHostLeft() const { return FDockLeft; }
  TDockHostPanel* DockHostTop() const { return FDockTop; }
  TDockHostPanel* DockHostRight() const { return FDockRight; }
  TDockHostPanel* DockHostBottom() const { return FDockBottom; }

  // --- IEntitySession ---
  plat::TComponent* EntityOwner() override { return this; }
  std::string EntityUserName() const override { return LoginInfo().UserName; }
  bool IsRunMode() const override { return FRunMode != 0; }
  TSignal& ModeChangedSignal() override { return *FModeChangedSignal; }
  TScenarioSelection* Selection() override { return FSelection; }
  void SelectEntity(TScenarioEntity* entity, plat::TPoint point,
                    plat::TPoint secondPoint) override;
  // A new client data source of the group on the application's loopback transport; "Не
  // реализовано" without the data sources' part.
  std::unique_ptr<TScenarioDataSource> CreateDataSource() override;
  void ShowLoadNotice(const std::string& text) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Open's steps.
  void BuildDesktopArea();
  void FreeDesktopArea();
  // The design sizing frames' signals (the designer half).
  void ConnectSizingFrames();
  void SizingFrameSelection(TObject* sender, std::intptr_t parameter);
  void SizingFrameApplied(TObject* sender, std::intptr_t parameter);
  void CreateActionMappers();
  void ConnectVariables(bool connect);
  void FreeForms();
  // The deferred call of SetDesktop, with the session's handle as its argument.
  static void DeferredOpenDesktop(void* handle);
  // The mapping asked for while an entity was being freed, with the session's handle.
  static void DeferredMapContextActions(void* handle);

  plat::TObjectHandle<TClientSession> FHandle{this};

  std::unique_ptr<TMainTBEmulator> FMainTB;
  TKRLayout* FDesktopLayout = nullptr;  // the desktop panel's layout, owned by the panel
  TSignal* FFormLoadSignal;             // signals are owned as components
  std::unique_ptr<TCustomValue> FDesktopAddress;
  plat::TComponent* FDesktopEntity = nullptr;  // one of the open forms
  // The root entities of the open forms (desktop included), owned (freed as entities); a form
  // freed elsewhere is taken out through the free notification.
  std::vector<plat::TComponent*> FForms;
  TScenarioSelection* FSelection;  // owned as a component
  TSignal* FSaveSignal;
  std::uint8_t FRunMode = 0;
  std::uint8_t FEditMode = 0;
  std::uint8_t FDesignerDesktop = 0;
  TSignal* FModeChangedSignal;
  TKRActionList* FActions;  // owned as a component
  TFormLoadParams* FCurrentFormLoad = nullptr;
  // The action mappers in the mapper class list's order.
  std::vector<std::unique_ptr<TCustomActionMapper>> FMappers;
  int FSettingCounter = 0;
  mutable std::unique_ptr<TObject> FDSGroup;
  std::unique_ptr<TDesignMenuConfig> FDesignMenuConfig;
  std::uint8_t FDesignMenusDirty = 0;
  std::unique_ptr<TKRPopupMenu> FDesignMenus[TDesignMenuConfig::kMenuKinds];
  std::uint8_t FLayoutLoaded = 0;
  std::unique_ptr<TTransportConnection> FConnection;
  TContextActions FContextActions;
  TSCToolbarManager* FToolbarManager;  // owned as a component
  // The desktop area, made by Open in the working panel and freed by Close.
  TKRPanel* FDesktopArea = nullptr;
  TKRDesktopPanel* FDesktopPanel = nullptr;
  TDockHostPanel* FDockLeft = nullptr;
  TDockHostPanel* FDockTop = nullptr;
  TDockHostPanel* FDockRight = nullptr;
  TDockHostPanel* FDockBottom = nullptr;
  TSignal* FFormRegisteredSignal;
  std::unique_ptr<TDesktopPainterImage> FPainterImage;
  std::uint8_t FPerUserPainter = 0;
  // Set while the facade was opened by this session (Close then closes it).
  bool FFacadeOpened = false;
  bool FDataStarted = false;
  bool FDestroying = false;
  std::unique_ptr<TSignalConnections> FFrameConnections;
};

}  // namespace kr
