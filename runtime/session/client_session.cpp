#include "runtime/session/client_session.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "data/transactions/data_starter.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/config_store.h"
#include "metadata/addr/om_addr.h"
#include "platform/list.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/transport/client_transport.h"
#include "platform/engine_services.h"
#include "runtime/convert/scenario_conversion.h"
#include "runtime/client/docking.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/setting/custom_setting.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/transport/transport.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

// Frees the root of an open form: an entity through FreeEntity, so that its per-user settings
// are written; anything else a plug-in registered as a form is deleted.
void FreeFormRoot(plat::TComponent* form) {
  if (auto* entity = dynamic_cast<TCustomScenarioEntity*>(form)) {
    FreeEntity(entity);
  } else {
    delete form;
  }
}

}  // namespace

int UserKindOfLoginKind(std::uint8_t loginKind) {
  switch (loginKind) {
    case lkSystem:
      return 0;
    case lkUser:
      return 3;
    case lkDesigner:
      return 2;
    case lkAdministrator:
      return 1;
    default:
      return RaiseCaseOutOfRange("AUSerKind");
  }
}

void TMainTBEmulator::AddAction(TKRCustomAction* action) { FSession->AddToolbarActions({action}); }

// --- Life -----------------------------------------------------------------------------------------

TClientSession::TClientSession(const TUserLoginInfo& loginInfo, plat::TComponent* owner)
    : TCustomSession(loginInfo, owner) {
  FFormLoadSignal = new TSignal(this);
  FSaveSignal = new TSignal(this);
  FModeChangedSignal = new TSignal(this);
  FFormRegisteredSignal = new TSignal(this);
  FSelection = new TScenarioSelection(this);
  FActions = new TKRActionList(this);
  FDesignMenuConfig = std::make_unique<TDesignMenuConfig>();
  FToolbarManager = new TSCToolbarManager(this);
  FToolbarManager->AddTool(new TSpacerTool(FToolbarManager));
  FPainterImage = std::make_unique<TDesktopPainterImage>();
  FMainTB = std::make_unique<TMainTBEmulator>(this);
  UpdateRunMode();
}

TClientSession::~TClientSession() {
  FDestroying = true;
  try {
    SaveLayout();
  } catch (...) {
  }
  FreeForms();
  delete FSelection;
  FSelection = nullptr;
  FDesktopAddress.reset();
  // Closing while being freed: the data service stops and the facade closes.
  DeactivateQuietly();
  FMappers.clear();
  FContextActions.Clear();
  FDesignMenuConfig.reset();
  for (auto& menu : FDesignMenus) menu.reset();
  FFrameConnections.reset();
  delete FToolbarManager;
  FToolbarManager = nullptr;
  FreeDesktopArea();
  FPainterImage.reset();
  FMainTB.reset();
}

TClientApplication* TClientSession::GetClientApplication() const {
  return dynamic_cast<TClientApplication*>(Application());
}

bool TClientSession::IsDesignerSession() const { return LoginInfo().LoginKind == lkDesigner; }

void TClientSession::Open() {
  TCustomSession::Open();
  std::int32_t width = 0;
  std::int32_t height = 0;
  TKRGlobalInfo().DisplaySize(width, height);
  // The configured size is anyone's text: its tenfold is taken at most at the integer's limit.
  const auto tenfold = [](std::int32_t side) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{side} * 10, std::numeric_limits<std::int32_t>::max()));
  };
  SetReferenceDisplaySize(plat::TSize{tenfold(width), tenfold(height)});
  const int userKind = UserKindOfLoginKind(LoginInfo().LoginKind);
  TCustomApplication* application = Application();
  const bool local = application && application->IsLocal();

  TDataStarter& starter = DataStarter();
  FDataStarted = true;
  if (local) {
    starter.EnsureStarted(kStartModeLocal, static_cast<std::uint8_t>(userKind),
                          static_cast<std::uint8_t>(starter.Options() | 2));
  } else {
    starter.EnsureStarted(kStartModeClient, static_cast<std::uint8_t>(userKind), 2);
  }
  ConvertScenarios(userKind == kDesignerUserKind);
  FFacadeOpened = true;
  OMGlobal().Open(local && userKind == kDesignerUserKind ? 0 : 1, LoginInfo().FormConfigName);

  BuildDesktopArea();
  ConnectSizingFrames();
  if (IsDesignerSession()) OpenDesignerDesktop();

  TCustomTransport* transport = application ? application->Transport() : nullptr;
  FConnection = std::make_unique<TTransportConnection>(transport, "ClSession", "SrvSession",
                                                       TConnectionHandler());
  ConnectVariables(true);
  CreateActionMappers();
}

void TClientSession::Opened() {
  LoadLayout();
  FToolbarManager->ShowToolbars();
  TCustomSession::Opened();
  OpenDesktop();
}

void TClientSession::Close() {
  TCustomSession::Close();
  FConnection.reset();
  ConnectVariables(false);
  TCustomApplication* application = Application();
  TOMGlobal& global = OMGlobal();
  if (FFacadeOpened) {
    FFacadeOpened = false;
    if (application && application->IsLocal() && GetCurrentDeclaration() && global.IsOpen()) {
      try {
        global.SaveVars();
      } catch (...) {
      }
    }
    global.Close();
  }
  if (FDataStarted) {
    FDataStarted = false;
    if (DataStarter().Started()) DataStarter().Stop();
  }
}

void TClientSession::ConnectVariables(bool connect) {
  TDistributedMaker& record = VarList()->Record();
  if (!connect) {
    record.SetTransport(nullptr);
    return;
  }
  TCustomApplication* application = Application();
  record.PeerName = "SrvGlobalVars";
  record.SetTransport(application ? application->Transport() : nullptr);
  record.SetName("ClGlobalVars");
}

void TClientSession::CreateActionMappers() {
  FMappers.clear();
  FMappers = kr::CreateActionMappers(this, &FContextActions);
}

TCustomActionMapper* TClientSession::Mapper(int index) const {
  return FMappers.at(static_cast<std::size_t>(index)).get();
}

// --- The desktop area -----------------------------------------------------------------------------

void TClientSession::BuildDesktopArea() {
  TClientApplication* application = GetClientApplication();
  TMainPanel* workPanel = application ? application->GetMainPanel() : nullptr;
  // Without a main window (a session of a program without one) there is no desktop area.
  if (!workPanel || FDesktopArea) return;
  TLayoutSaver saver;
  if (TKRLayout* own = workPanel->OwnLayout()) {
    SetCurrentLayout(own);
  } else {
    LayoutBegin(workPanel, loVertical, 0, 0);
  }
  auto* area = LayoutAddControl<TKRPanel>();
  FDesktopArea = area;
  area->FreeNotification(this);
  area->SetFrameWidth(0);
  TKRLayout* areaLayout = LayoutBegin(area, loVertical, 0, 0);

  const auto makeHost = [this](const char* name, std::uint8_t orientation,
                               TSkinBoxSides framedSide) {
    auto* host = LayoutAddControl<TDockHostPanel>();
    host->SetHostName(name);
    host->SetOrientation(orientation);
    host->SetSides(framedSide);
    if (orientation == doHorizontal) {
      host->SetVertPolicy(spMinimum);
    } else {
      host->SetHorzPolicy(spMinimum);
    }
    host->FreeNotification(this);
    return host;
  };
  FDockTop = makeHost(kDockHostTopName, doHorizontal, fsBottom);
  {
    TLayoutSaver row;
    LayoutBeginNested(loHorizontal, 0, 0);
    FDockLeft = makeHost(kDockHostLeftName, doVertical, fsRight);
    FDesktopPanel = LayoutAddControl<TKRDesktopPanel>();
    FDesktopPanel->FreeNotification(this);
    FDesktopPanel->SetOptions(FDesktopPanel->Options() & ~poFocusable);
    FDesktopPanel->GetCaption()->SetText(std::string());
    FDesktopPanel->SetPainter(FPainterImage.get());
    // A form starts hidden; the desktop shows its painter from the start.
    FDesktopPanel->SetLayoutVisible(true);
    {
      TLayoutSaver desktop;
      FDesktopLayout = LayoutBegin(FDesktopPanel, loVertical, 0, 0);
    }
    FDockRight = makeHost(kDockHostRightName, doVertical, fsLeft);
  }
  FDockBottom = makeHost(kDockHostBottomName, doHorizontal, fsTop);
  FDockTop->BringToFront();
  FDockLeft->BringToFront();
  // The hosts took their policies after they joined: the area is placed again with them, so
  // that empty hosts keep to their frames and the desktop gets the room.
  areaLayout->Realign();
}

void TClientSession::FreeDesktopArea() {
  TKRPanel* area = FDesktopArea;
  if (!area) return;
  delete area;  // the hosts and the desktop panel with it; the notification clears the fields
  FDesktopArea = nullptr;
  FDesktopPanel = nullptr;
  FDesktopLayout = nullptr;
  FDockLeft = FDockTop = FDockRight = FDockBottom = nullptr;
}

void TClientSession::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomSession::Notification(component, operation);
  if (operation != plat::TOperation::opRemove || !component) return;
  const auto form = std::find(FForms.begin(), FForms.end(), component);
  if (form != FForms.end()) FForms.erase(form);
  if (component == FDesktopEntity) FDesktopEntity = nullptr;
  if (component == FDesktopArea) {
    FDesktopArea = nullptr;
    FDesktopPanel = nullptr;
    FDesktopLayout = nullptr;
    FDockLeft = FDockTop = FDockRight = FDockBottom = nullptr;
  }
  if (component == FDesktopPanel) {
    FDesktopPanel = nullptr;
    FDesktopLayout = nullptr;
  }
  if (component == FDockLeft) FDockLeft = nullptr;
  if (component == FDockTop) FDockTop = nullptr;
  if (component == FDockRight) FDockRight = nullptr;
  if (component == FDockBottom) FDockBottom = nullptr;
}

// --- Forms ------------------------------------------------------------------------------------------

void TClientSession::RegisterForm(TFormLoadParams& request) {
  if (!TryRegisterForm(request)) RaiseError("Форма не загружена");
}

bool TClientSession::TryRegisterForm(TFormLoadParams& request) {
  struct TCurrentRequest {
    TFormLoadParams*& Slot;
    TFormLoadParams* Previous;
    ~TCurrentRequest() { Slot = Previous; }
  } current{FCurrentFormLoad, FCurrentFormLoad};
  FCurrentFormLoad = &request;
  FFormLoadSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(&request));
  plat::TComponent* entity = request.Entity;
  if (!entity) return false;
  if (std::find(FForms.begin(), FForms.end(), entity) == FForms.end()) {
    FForms.push_back(entity);
    entity->FreeNotification(this);
  }
  FFormRegisteredSignal->Fire(this, nullptr, reinterpret_cast<std::intptr_t>(&request));
  // A handler may have closed the form already: then the request names nothing.
  if (std::find(FForms.begin(), FForms.end(), entity) == FForms.end()) request.Entity = nullptr;
  return true;
}

void TClientSession::TakeOutForm(plat::TComponent* form) {
  if (!form) return;
  const auto found = std::find(FForms.begin(), FForms.end(), form);
  if (found == FForms.end() && form != FDesktopEntity) return;
  if (found != FForms.end()) FForms.erase(found);
  if (form == FDesktopEntity) FDesktopEntity = nullptr;
  form->RemoveFreeNotification(this);
}

plat::TComponent* TClientSession::GetForm(int index) const {
  if (index < 0 || index >= GetFormCount()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FForms[static_cast<std::size_t>(index)];
}

void TClientSession::FreeForms() {
  // The desktop entity is the session's even when it was given without being registered.
  plat::TComponent* desktop = FDesktopEntity;
  FDesktopEntity = nullptr;
  if (desktop && std::find(FForms.begin(), FForms.end(), desktop) == FForms.end()) {
    FForms.insert(FForms.begin(), desktop);
  }
  // One at a time, the last first: a form that another form's destructor frees leaves the list
  // through its free notification before its turn comes.
  while (!FForms.empty()) {
    plat::TComponent* form = FForms.back();
    FForms.pop_back();
    form->RemoveFreeNotification(this);
    FreeFormRoot(form);
  }
}

TCustomScenarioEntity* TClientSession::LoadEntity(TObjMaker& maker,
                                                  TCustomScenarioEntity* existingRoot,
                                                  std::uint8_t& errorFlags, std::uint8_t loadFlags,
                                                  plat::TComponent* owner,
                                                  TCustomScenarioEntity* parent) {
  return kr::LoadEntity(maker, existingRoot, errorFlags, loadFlags, owner, parent, this);
}

void TClientSession::SaveEntity(TObjMaker& maker, TCustomScenarioEntity* entity,
                                std::uint8_t flags) {
  kr::SaveEntity(maker, entity, flags);
}

void TClientSession::ShowLoadNotice(const std::string& text) { ShowErrorNotice(text, "Ошибка"); }

// --- The desktop ------------------------------------------------------------------------------------

void TClientSession::OpenDesktop() {
  if (!IsOpen() || !FDesktopAddress) return;
  if (!FFormLoadSignal->HasConnections()) {
    // A program without the form components builds no form: the session runs with the desktop
    // chosen and an empty desktop panel, rather than failing a login that has nothing wrong.
    SetDesktopEntity(nullptr);
    TSysLog::WriteAs("SC_Client", "Рабочий стол не открыт: в программе нет модуля форм");
  } else {
    TKRLayout* layout = FDesktopLayout;
    if (layout) layout->BeginUpdate();
    try {
      SetDesktopEntity(nullptr);
      TFormLoadParams request;
      request.SetValue(FDesktopAddress->Clone());
      // A desktop of a kind that no form module of the program builds (the visual class
      // constructor's, while the program has no constructor) leaves the desktop panel empty, as
      // a program without form modules does, rather than failing the login.
      if (!TryRegisterForm(request)) {
        TSysLog::WriteAs("SC_Client", "Рабочий стол не открыт: ни один модуль форм его не строит");
      }
      SetDesktopEntity(request.Entity);
    } catch (...) {
      if (layout && FDesktopLayout == layout) layout->EndUpdate();
      throw;
    }
    if (layout && FDesktopLayout == layout) layout->EndUpdate();
  }

  if (auto* address = dynamic_cast<const TOMFormAddr*>(FDesktopAddress.get())) {
    TOMForm* form = OMGlobal().IsOpen() ? OMGlobal().FormByAddr(*address) : nullptr;
    TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
    if (TClientApplication* application = GetClientApplication(); application && decl) {
      application->SetTitle(decl->Name);
    }
  }
  if (IsDesignerSession()) {
    TConfigStore store(kSessionLayoutStore);
    store.WriteCell(kLayoutLastDesktop, ValueToCell(FDesktopAddress.get()));
  }
}

void TClientSession::SetDesktop(std::unique_ptr<TCustomValue> address) {
  if (TCustomValue::SameAs(address.get(), FDesktopAddress.get())) return;
  FDesktopAddress = std::move(address);
  // Opening frees the open desktop, whose handler may be the caller: the loop opens the new one
  // once that handler has returned. A second choice before then is the one opened.
  if (FDesktopEntity &&
      AppSignals().PostCallOnce(&TClientSession::DeferredOpenDesktop,
                                reinterpret_cast<void*>(
                                    static_cast<std::uintptr_t>(FHandle.Value()))) >= 0) {
    return;
  }
  OpenDesktop();
}

void TClientSession::DeferredOpenDesktop(void* handle) {
  // The session may have gone meanwhile: its handle then reads as nil.
  auto* self = plat::GlobalHandleTable().Lookup<TClientSession>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (self && !self->FDestroying) self->OpenDesktop();
}

void TClientSession::SetDesktopEntity(plat::TComponent* entity) {
  plat::TComponent* previous = FDesktopEntity;
  if (previous == entity) return;
  FDesktopEntity = entity;
  if (entity) entity->FreeNotification(this);
  if (previous) FreeFormRoot(previous);
}

// --- Data ---------------------------------------------------------------------------------------------

TObject* TClientSession::GetDSGroup() const {
  if (!FDSGroup) {
    const TClientSessionDSServices& part = plat::ServicePart<TClientSessionDSServices>();
    if (!part.MakeGroup) return nullptr;
    FDSGroup = part.MakeGroup(FConnection ? FConnection->Transport() : nullptr);
  }
  return FDSGroup.get();
}

std::unique_ptr<TScenarioDataSource> TClientSession::CreateDataSource() {
  const TClientSessionDSServices& part = plat::ServicePart<TClientSessionDSServices>();
  if (!part.CreateSource) RaiseError("Не реализовано");
  TClientApplication* application = ClientApplication();
  TCustomTransport* loopback = application ? application->LoopbackTransport() : nullptr;
  return part.CreateSource(GetDSGroup(), loopback);
}

TObject* TClientSession::CreateSetting() {
  ++FSettingCounter;
  // The halves come with the data sources; without them no setting is made, but the number and
  // the request are kept so that both sides count alike.
  TObject* setting = nullptr;
  if (const auto& make = plat::ServicePart<TSettingServices>().MakeClient) {
    TCustomApplication* application = Application();
    setting = make(this, FSettingCounter, application ? application->Transport() : nullptr,
                   GetDSGroup(), [this](TFormLoadParams& request) { RegisterForm(request); });
  }
  if (FConnection) FConnection->Post(kClSessionCmdSetting, {FSettingCounter});
  return setting;
}

void TClientSession::LinkEntitySources(TCustomScenarioEntity* entity,
                                       TScenarioDataSource* master,
                                       const TCustomValue* attrAddress) {
  if (!entity || !master) return;
  TScenarioDSDirectory* directory = entity->GetDirectory();
  if (!directory) return;
  // The sources are gathered first: linking may add links but never sources.
  std::vector<TScenarioDataSource*> sources;
  for (int i = 0; i < directory->DataSourceCount(); ++i) sources.push_back(directory->DataSourceAt(i));
  for (TScenarioDataSource* source : sources) {
    if (source != master) source->LinkToMaster(master, attrAddress);
  }
}

TScenarioDataSource* TClientSession::GetSelectedDataSource() {
  TScenarioEntity* selected = FSelection ? FSelection->Selected() : nullptr;
  if (!selected) return nullptr;
  if (TScenarioDataSource* source = selected->DataSource()) return source;
  const std::vector<TScenarioDataSource*> own = selected->GetDataSources(true);
  return own.empty() ? nullptr : own.front();
}

}  // namespace kr
