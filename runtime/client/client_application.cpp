#include "runtime/client/client_application.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/long_job.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/config_store.h"
#include "platform/datetime.h"
#include "platform/gui/application.h"
#include "platform/handle_table.h"
#include "platform/stream.h"
#include "runtime/client/app_signals.h"
#include "runtime/session/client_plugins.h"
#include "runtime/session/client_session.h"
#include "runtime/transport/client_transport.h"
#include "runtime/client/main_form.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/transport.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/form.h"
#include "ui/dialogs/dialogs.h"
#include "ui/images/image.h"
#include "ui/images/image_import.h"
#include "ui/images/image_stores.h"

namespace kr {

namespace {

TClientApplication* GClientApplication = nullptr;

const TSysLog& ClientLog() {
  static const TSysLog log("SC_Client");
  return log;
}

// The program's icon (common\AppIcon): a picture file made the main form's icon and the
// window's. A file that cannot be read is logged and the program starts without an icon.
void LoadAppIcon(TKRMainForm& form) {
  const std::string fileName = TKRGlobalInfo().AppIcon();
  if (fileName.empty()) return;
  try {
    const int kind = TKRImageImport::ImageFileKind(fileName);
    plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    std::unique_ptr<plat::TBitmap> icon = TKRImageImport::LoadPictureStream(kind, stream);
    icon->SetPixelFormat(plat::pf32bit);
    plat::Application().Backend().SetIcon(*icon);
    form.SetIcon(std::move(icon));
  } catch (const std::exception& error) {
    ClientLog().Write("Иконка приложения \"" + fileName + "\" не загружена: " + error.what());
  }
}

// The platform exception event of one application; recognisable, so that the application takes
// it out again when it goes.
struct TExceptionForward {
  TCustomApplication* Application;
  void operator()(const std::exception& error) const {
    Application->DoApplicationException(Application, error);
  }
};

}  // namespace

TClientApplication* ClientApplication() { return GClientApplication; }

TClientSession* PluginClientSession(const TCoreClientPlugin& plugin) {
  TClientApplication* client = plugin.GetClientApplication();
  return dynamic_cast<TClientSession*>(client ? client->GetClientSession() : nullptr);
}

TClientApplication::TClientApplication(plat::TComponent* owner) : TCustomApplication(owner) {
  GClientApplication = this;
  FAppSignalConnections = std::make_unique<TSignalConnections>(this);
  FAppSignalConnections->Connect(AppSignals().MessageSignal(),
                                 SignalHandler<&TClientApplication::RouteAppMessage>(this));
  FMessageSignal = new TSignal(this);
  FLoopback = new TLoobBackTransport(this);
  FLoopback->RegisterObject(this, [this](void*, int command, TObjMaker& request, TObjMaker*) {
    HandleLoopbackCommand(command, request);
  });
  plat::Application().OnIdle = [this] { PostDeferredReleases(); };
  auto core = std::make_unique<TClientCoreTransport>();
  FCoreTransport = core.get();
  SetTransport(std::move(core));
  FCoreTransport->OnConnectionLost = [this](TClientCoreTransport&) { ConnectionLost(); };
  FAppConnection = std::make_unique<TTransportConnection>(FCoreTransport, "ClApp", "SrvApp",
                                                          TConnectionHandler());
  FPainterImage = std::make_unique<TDesktopPainterImage>();
}

TClientApplication::~TClientApplication() {
  plat::TApplication& loop = plat::Application();
  if (const auto* hook = loop.OnException.target<TExceptionForward>()) {
    if (hook->Application == this) loop.OnException = nullptr;
  }
  if (GClientApplication == this) loop.OnIdle = nullptr;
  FAppConnection.reset();
  if (FLoopback) {
    try {
      FLoopback->UnregisterObject(this);
    } catch (...) {
    }
  }
  try {
    StopSession();
  } catch (...) {
  }
  FAppSignalConnections.reset();
  if (FMainForm) {
    plat::TApplication& platform = plat::Application();
    if (platform.MainForm == FMainForm) platform.MainForm = nullptr;
    delete FMainForm;
    FMainForm = nullptr;
  }
  // Freeing a pending object notifies this application, which then must not find it listed.
  std::map<std::uint32_t, std::unique_ptr<plat::TObject>> pending = std::move(FPendingRelease);
  FPendingRelease.clear();
  // Their handles go with them: the table would otherwise keep them live, naming freed objects.
  for (const auto& entry : pending) plat::GlobalHandleTable().Remove(entry.first);
  pending.clear();
  FPainterImage.reset();
  if (GClientApplication == this) GClientApplication = nullptr;
}

void TClientApplication::Initialize() {
  TCustomApplication::Initialize();
  // Errors that escape a message handler of the loop reach HandleException.
  plat::Application().OnException = TExceptionForward{this};
  InstallAppSignals();
  if (FMainForm) RaiseError("Форма уже создана");
  LoadPainter();
  plat::TApplication& platform = plat::Application();
  FMainForm = new TKRMainForm();
  platform.MainForm = FMainForm;
  LoadAppIcon(*FMainForm);
  FMainForm->OnShow = [this](plat::TObject* sender) { MainFormShown(sender); };
  FMainForm->OnCloseQuery = [this](plat::TObject* sender, bool& mayClose) {
    MainFormCloseQuery(sender, mayClose);
  };
  FMainForm->SetPainter(FPainterImage.get());
  SetTitle(platform.Title);
  // The image manager and its stores live as long as the process: a later application of the
  // same process (tests) finds them registered.
  TKRImageMan& images = ImageMan();
  if (images.StoreCount() < 3 || !images.GetStore(2) || !images.GetStore(3)) {
    RegisterRegistryImageStores();
  }
  CreatePlugins(&TCoreCustomPlugin::ClassInfo());
  // The long-job manager's windows belong to the working panel.
  if (TMainPanel* panel = GetMainPanel()) {
    LongJobMan().SetMainWindow(static_cast<std::uint32_t>(panel->Handle()));
  }
}

TMainPanel* TClientApplication::GetMainPanel() const {
  return FMainForm ? FMainForm->GetMainPanel() : nullptr;
}

TKRActionList* TClientApplication::GetMainActions() const {
  TMainPanel* panel = GetMainPanel();
  return panel ? panel->GetActionList() : nullptr;
}

void TClientApplication::AddMainPanelActions(const std::vector<TKRCustomAction*>& actions) {
  TKRActionList* list = GetMainActions();
  if (!list) RaiseError("Нет главной формы");
  list->AddActions(actions);
}

void TClientApplication::SetTitle(const std::string& text) {
  std::string title = TKRGlobalInfo().AppTitle();
  if (title.empty()) title = text;
  plat::TApplication& platform = plat::Application();
  platform.Title = title;
  if (platform.Initialized()) platform.Backend().SetTitle(title);
  if (FMainForm) FMainForm->SetText(title);
}

void TClientApplication::Terminate() {
  FTerminating = true;
  plat::Application().Terminate();
}

void TClientApplication::PostCall(void (*procedure)(void*), void* argument) {
  AppSignals().PostCall(procedure, argument);
}

// --- Messages and the loopback ------------------------------------------------------------------

void TClientApplication::RouteAppMessage(TObject* /*sender*/, std::intptr_t parameter) {
  auto* appMessage = reinterpret_cast<TAppMessage*>(parameter);
  if (!appMessage) return;
  FMessageSignal->Fire(this, nullptr, parameter);
  if (appMessage->Handled) return;
  bool handled = false;
  FLoopback->HandleMessage(appMessage->Message, handled);
  if (!handled && FCoreTransport) FCoreTransport->HandleAppMessage(appMessage->Message, handled);
  if (handled) appMessage->Handled = true;
}

void TClientApplication::HandleLoopbackCommand(int command, TObjMaker& request) {
  switch (command) {
    case kAppLoopFreeObject: {
      // Only objects handed to ReleaseForm are freed: a handle that names nothing given here
      // (already freed, or never ours) does nothing.
      const auto handle = static_cast<std::uint32_t>(request.ReadInteger(1));
      auto found = FPendingRelease.find(handle);
      if (found == FPendingRelease.end()) return;
      // A call dispatching the queue while it waits may come here with the object still in use
      // further up the stack (a setting whose own request is being served): it waits for the
      // loop to idle outside every call.
      if (FCoreTransport && FCoreTransport->CallWaiting()) {
        FDeferredReleases.push_back(handle);
        return;
      }
      std::unique_ptr<plat::TObject> object = std::move(found->second);
      FPendingRelease.erase(found);
      plat::GlobalHandleTable().Remove(handle);
      object.reset();
      break;
    }
    case kAppLoopStart:
      Start();
      break;
    default:
      break;
  }
}

void TClientApplication::PostDeferredReleases() {
  if (FDeferredReleases.empty() || (FCoreTransport && FCoreTransport->CallWaiting())) return;
  for (const std::uint32_t handle : std::exchange(FDeferredReleases, {})) {
    FLoopback->PostToObject(this, kAppLoopFreeObject, {static_cast<std::int32_t>(handle)});
  }
}

void TClientApplication::FreePendingReleases() {
  // Their posted messages find nothing when the loop comes to them.
  FDeferredReleases.clear();
  // One at a time: freeing one may free another, which then leaves the list through its free
  // notification.
  while (!FPendingRelease.empty()) {
    const auto first = FPendingRelease.begin();
    const std::uint32_t handle = first->first;
    std::unique_ptr<plat::TObject> object = std::move(first->second);
    FPendingRelease.erase(first);
    plat::GlobalHandleTable().Remove(handle);
    object.reset();
  }
}

void TClientApplication::ReleaseForm(plat::TObject* entity) {
  if (!entity) return;
  for (const auto& pending : FPendingRelease) {
    if (pending.second.get() == entity) return;  // released already
  }
  if (auto* component = dynamic_cast<plat::TComponent*>(entity)) {
    if (component->Owner()) component->Owner()->RemoveComponent(component);
    // An open form of the session, whoever owned it, is no longer the session's to free.
    if (auto* session = dynamic_cast<TClientSession*>(Session())) session->TakeOutForm(component);
    // Whoever frees it before the loop comes to it (a setting closing its forms) takes it off
    // the list.
    component->FreeNotification(this);
  }
  std::unique_ptr<plat::TObject> owned(entity);
  const std::uint32_t handle = plat::GlobalHandleTable().Register(entity);
  FPendingRelease.emplace(handle, std::move(owned));
  FLoopback->PostToObject(this, kAppLoopFreeObject, {static_cast<std::int32_t>(handle)});
}

void TClientApplication::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomApplication::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  for (auto it = FPendingRelease.begin(); it != FPendingRelease.end(); ++it) {
    if (it->second.get() != static_cast<plat::TObject*>(component)) continue;
    // Freed elsewhere: no longer ours to free.
    static_cast<void>(it->second.release());
    plat::GlobalHandleTable().Remove(it->first);
    FPendingRelease.erase(it);
    return;
  }
}

// --- Main form ----------------------------------------------------------------------------------

void TClientApplication::MainFormShown(plat::TObject* /*sender*/) {
  if (TMainPanel* panel = GetMainPanel()) {
    panel->Show();
    panel->BringToFront();
  }
  if ((State() & kAppStarted) == 0) FLoopback->PostToObject(this, kAppLoopStart);
}

void TClientApplication::MainFormCloseQuery(plat::TObject* /*sender*/, bool& mayClose) {
  if (OnCloseQuery) OnCloseQuery(*this, mayClose);
}

// --- Sessions -----------------------------------------------------------------------------------

std::unique_ptr<TCustomSession> TClientApplication::MakeClientSession(
    const TUserLoginInfo& loginInfo) {
  return std::make_unique<TClientSession>(loginInfo);
}

std::unique_ptr<TCustomSession> TClientApplication::MakeServerSession(
    const TUserLoginInfo& loginInfo) {
  return std::make_unique<TServerSession>(loginInfo);
}

void TClientApplication::StartSession(bool local, const TUserLoginInfo& loginInfo) {
  if (Session() || FServerSession) RaiseError("Повторный запуск сессии");
  try {
    FLocal = local;
    if (!TKRGlobalInfo().LockSyncTime()) SyncClockWithServer();
    WithSessionChangeBlocked([&] {
      if (local) {
        FServerSession = MakeServerSession(loginInfo);
        FServerSession->SetApplication(this);
      }
      std::unique_ptr<TCustomSession> session = MakeClientSession(loginInfo);
      TCustomSession* made = session.get();
      SetSession(std::move(session));
      made->SetApplication(this);
    });
    FCoreTransport->SetOpen(true);
    FCoreTransport->Local = IsLocal();
    // From the first request on, the in-process server half acts for the session's user.
    if (auto* server = dynamic_cast<TServerSession*>(FServerSession.get()))
      FCoreTransport->LocalRights = server->ClientRights();
    Session()->Activate();
    if (local) {
      StartServerPlugins(loginInfo);
      FServerSession->Activate();
    }
    SessionOpened();
    Session()->Opened();
    FSessionSignalled = true;
  } catch (...) {
    StopSession();
    throw;
  }
}

void TClientApplication::StartServerPlugins(const TUserLoginInfo& loginInfo) {
  TClassList& classes = ServerPluginClassList();
  for (int i = 0; i < classes.Count(); ++i) {
    std::unique_ptr<TServerPlugin> plugin = classes.ClassAt(i)->CreateAs<TServerPlugin>();
    plugin->Designer = loginInfo.LoginKind == lkDesigner ? 1 : 0;
    FServerPlugins.push_back(std::move(plugin));
    FServerPlugins.back()->Start();
  }
}

void TClientApplication::ReleaseSessionStop() {
  if (FSessionStopHolds > 0) --FSessionStopHolds;
  if (FSessionStopHolds > 0 || !FSessionStopPending) return;
  FSessionStopPending = false;
  // Run after the holder has returned: the stop frees what the holder stood on.
  PostCall(
      [](void*) {
        if (TClientApplication* application = ClientApplication()) application->StopSession();
      },
      nullptr);
}

void TClientApplication::StopSession() {
  if (FSessionStopHolds > 0) {
    FSessionStopPending = true;
    return;
  }
  TLongJob job(kStopSessionJobId, "Завершение работы", 0, 0, 0);
  StopSessionSteps();
}

void TClientApplication::StopSessionSteps() {
  if (FCoreTransport) {
    FCoreTransport->SetOpen(false);
    FCoreTransport->LocalRights = TUserRights::Full;
  }
  // Forms closed just before the stop go first, while the session they point at still stands,
  // as the session's own open forms do.
  FreePendingReleases();
  FServerSession.reset();
  SetSession(nullptr);
  if (FSessionSignalled) {
    FSessionSignalled = false;
    SessionClosing();
  }
  FServerPlugins.clear();
  if (FCoreTransport) FCoreTransport->Close();
}

void TClientApplication::ConnectionLost() {
  ShowConnectionLost("Произошел разрыв соединения с сервером.");
  StopSession();
  CancelModalForms();
}

void TClientApplication::CancelModalForms() {
  std::vector<TKRCustomForm*> running;
  for (TKRCustomPanel* panel : PanelRegistry()) {
    TKRCustomForm* form = panel->AsForm();
    if (form && form->IsModal()) running.push_back(form);
  }
  for (TKRCustomForm* form : running) {
    // A form that the cancel of another one freed is no longer registered.
    const auto& live = PanelRegistry();
    if (std::find(live.begin(), live.end(), form) == live.end() || !form->IsModal()) continue;
    form->SetModalResult(mrCancel);
  }
}

void TClientApplication::ShowConnectionLost(const std::string& text) {
  ShowErrorBox(text, "Ошибка");
}

void TClientApplication::SyncClockWithServer() {
  if (IsLocal() || !FCoreTransport || !FCoreTransport->IsConnected()) return;
  TObjMaker& answer = FAppConnection->CallNoArgs(kAppCmdServerTime);
  PConstCell cell = answer.ReadCell(1);
  if (!cell || CellDataSize(cell) != sizeof(double)) return;
  double serverTime = 0;
  std::memcpy(&serverTime, CellData(cell), sizeof serverTime);
  if (!std::isfinite(serverTime)) return;
  const double difference = (serverTime - plat::Now()) * 86400.0;
  ClientLog().Write("Время сервера " + plat::FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", serverTime) +
                    ", разница с местным " + plat::Format("%.3f", {difference}) + " с");
}

// --- Errors -------------------------------------------------------------------------------------

void TClientApplication::HandleException(const std::exception& error) {
  if (dynamic_cast<const plat::EAbort*>(&error)) return;
  const auto* engineError = dynamic_cast<const EKRException*>(&error);
  if (!engineError || !engineError->Quiet) {
    try {
      ReportErrorSnapshot();
    } catch (...) {
    }
  }
  ShowErrorMessage(error.what());
}

void TClientApplication::ShowErrorMessage(const std::string& text) {
  ShowErrorNotice(text, "Ошибка");
}

void TClientApplication::ReportErrorSnapshot() {
  // The error snapshot module plugs in here once it is part of the build.
}

// --- Painter ------------------------------------------------------------------------------------

void TClientApplication::LoadPainter() {
  TConfigStore store("TClientApplication");
  PConstCell cell = store.ReadCell("Painter");
  if (!cell) return;
  try {
    FPainterImage->LoadFromCell(cell);
  } catch (const std::exception& error) {
    ClientLog().Write(std::string("Настройки фона не прочитаны: ") + error.what());
  }
}

void TClientApplication::SavePainter() {
  TConfigStore store("TClientApplication");
  store.WriteCell("Painter", FPainterImage->SaveToCell().release());
}

}  // namespace kr
