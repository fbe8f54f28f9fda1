/*
 * Gives designer forms and desktops their views, data sources, refresh timer and closing rules.
 * CreateView builds the window or panel and a default data source, ResolveLinks then connects the
 * sources, places and shows the view, and RefreshView adapts it whenever run and design mode
 * change. A window's close request goes through CloseQuery, which settles pending edits before
 * Close emits its signal and DoClose releases the form or leaves that to the client setting. Calls
 * posted to the application carry a handle instead of a pointer, so a form that has gone is simply
 * not found. The property panel at the end edits the two values that the forms read for resizing
 * and automatic refresh.
 */
#include "components/design/design_forms.h"

#include "components/base/components_services.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/settings/cl_setting.h"
#include "foundation/base/utils.h"
#include "foundation/base/errors.h"
#include "foundation/registry/config_store.h"
#include "metadata/addr/om_addr.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/timers.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_conf_manager.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/skins/skin_tools.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

namespace {

// The registered class of exactly that name; nil when the list holds none (a class that comes
// with a later part of the system may be missing).
TClass RegisteredClassNamed(const TClassList& list, std::string_view name) {
  // The comparison is exact and the first match wins; callers must be ready for nil.
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

std::string FormNameOf(const TOMFormAddr* address) {
  TFormDecl* decl = FindFormDecl(address);
  return decl ? decl->Name : std::string();
}

// Every data source's auto-apply mode is off while the user is asked, and back afterwards.
class TAutoApplyPause {
 public:
  // The mode saved at index i belongs to the source at index i, and the destructor restores by the
  // same index, also when the question ends with an exception.
  explicit TAutoApplyPause(const std::vector<TClDataSource*>& sources) : FSources(sources) {
    for (TClDataSource* source : FSources) {
      FModes.push_back(source->AutoApplyMode());
      source->SetAutoApplyMode(aamOff);
    }
  }
  ~TAutoApplyPause() {
    for (std::size_t i = 0; i < FSources.size(); ++i) FSources[i]->SetAutoApplyMode(FModes[i]);
  }
  TAutoApplyPause(const TAutoApplyPause&) = delete;
  TAutoApplyPause& operator=(const TAutoApplyPause&) = delete;

 private:
  // A reference, not a copy: the caller's vector must outlive the pause and keep its length and
  // order meanwhile.
  const std::vector<TClDataSource*>& FSources;
  std::vector<TAutoApplyMode> FModes;
};

}  // namespace

void TDesignCustomForm::DetachControl(TObject* control) {
  // The view's teardown reads the bound control after DestroyView: it must not meet a freed one.
  TControlInterface* binding = ControlInterface();
  // A binding that already holds another control is left alone, so a replaced view is not cut off
  // by the teardown of the old one.
  if (!control || !binding || binding->Control() != control) return;
  if (binding->GetEntity() == this) binding->SetEntity(nullptr);
  binding->SetControl(nullptr);
}

// --- TDesignCustomForm ------------------------------------------------------------------------

TDesignCustomForm::TDesignCustomForm(plat::TComponent* owner)
    : TCustomFormEntity(owner), FClosingSignal(std::make_unique<TSignal>(this)) {
  SetDirectory(std::make_unique<TDSDirectory>());
  FRefreshAction = new TKRAction(this);
  FRefreshAction->SetCaption(kRefreshDataCaption);
  FRefreshAction->SetImageAddr("res>apply");
  FRefreshAction->SetShortCut(plat::ShortCut('R', plat::ssCtrl));
  FRefreshAction->OnExecute = [this](TObject* sender) { RefreshActionExecute(sender); };
  SetOptions(Options() | kEntityFollowDataSource);
}

TDesignCustomForm::~TDesignCustomForm() {
  // The handle goes first, so a focus call still waiting in the queue finds no form. The timer
  // follows, so no tick can reach RefreshData during the rest of the destruction.
  FHandle.Reset();
  FTimer.reset();
}

TClientSession* TDesignCustomForm::ClientSession() const {
  return dynamic_cast<TClientSession*>(GetSession());
}

TDSClGroup* TDesignCustomForm::ClGroup() const {
  TClientSession* session = ClientSession();
  return session ? dynamic_cast<TDSClGroup*>(session->GetDSGroup()) : nullptr;
}

// Sources of other kinds are skipped and a missing directory gives an empty list. The vector is a
// fresh snapshot of pointers it does not own, so it must not be kept across changes to the
// directory without checking, as ConnectDataSources does.
std::vector<TClDataSource*> TDesignCustomForm::ClientDataSources() {
  std::vector<TClDataSource*> sources;
  TScenarioDSDirectory* directory = OwnDirectory();
  if (!directory) return sources;
  for (int i = 0; i < directory->DataSourceCount(); ++i) {
    if (auto* source = dynamic_cast<TClDataSource*>(directory->DataSourceAt(i))) {
      sources.push_back(source);
    }
  }
  return sources;
}

bool TDesignCustomForm::IsRunModeNow() const {
  IEntitySession* session = GetSession();
  // A form without a session counts as running, so design-only behaviour needs a session that says
  // so.
  return !session || session->IsRunMode();
}

void TDesignCustomForm::SetAutoUpdateInterval(std::int32_t value) {
  if (value == FAutoUpdateInterval) return;
  FAutoUpdateInterval = value;
  // While the form is loading the value is just stored; ResolveLinks starts the timer later.
  if (!IsLoading()) UpdateTimer();
}

void TDesignCustomForm::RefreshData() {
  TDSClGroup* group = ClGroup();
  if (!group) return;
  group->RefreshSources(ClientDataSources(), true, true);
}

void TDesignCustomForm::RefreshFirst() {
  if (TDSClGroup* group = ClGroup()) group->RefreshSources(ClientDataSources(), false, false);
  // Set even when there is no group to read from, so the first read counts as done after one call.
  FRefreshedOnce = true;
}

void TDesignCustomForm::RefreshActionExecute(TObject*) {
  RefreshData();
  ShowInfoNotice(kDataRefreshedText, std::string());
}

void TDesignCustomForm::Close() {
  // Receivers of the closing signal may ask for closing again, and the flag turns such nested
  // calls into nothing. It is cleared when DoClose returns false or something throws, so that the
  // form can be closed later. After a true result no member is touched, because the form may
  // already be released.
  if (FClosing) return;
  FClosing = true;
  try {
    FClosingSignal->Emit(0);
    if (!DoClose()) FClosing = false;
  } catch (...) {
    FClosing = false;
    throw;
  }
}

bool TDesignCustomForm::DoClose() {
  if (TClientApplication* application = ClientApplication()) {
    application->ReleaseForm(this);
  } else {
    Release();
  }
  return true;
}

void TDesignCustomForm::UpdateActions() { FRefreshAction->SetVisible(IsRunModeNow()); }

void TDesignCustomForm::UpdateTimer() {
  // There is no timer before CreateView or after DestroyView. An interval of 0 or less switches it
  // off, and so does design mode; the cast to unsigned comes after the test for a positive value,
  // so a negative number cannot turn into a huge interval.
  if (!FTimer) return;
  const bool run = IsRunModeNow() && FAutoUpdateInterval > 0;
  if (run) FTimer->SetInterval(static_cast<std::uint32_t>(FAutoUpdateInterval));
  FTimer->SetEnabled(run);
}

void TDesignCustomForm::SyncDataSourceEntity() {
  auto* source = dynamic_cast<TCustomDataSource*>(DataSource());
  if (!source || !source->GetClassAddr() || !FormAddr()) return;
  // The declaration follows the class the form was made for; none when that is the source's own.
  std::int32_t declared = FormAddr()->IDT;
  // With a form made for class 12, a source of class 12 gets 0, while a source of class 15 gets
  // 12. The setter is called only when the value differs.
  if (declared == source->GetClassAddr()->IDT) declared = 0;
  if (source->GetDeclClass() != declared) source->SetDeclClass(declared);
}

void TDesignCustomForm::FocusFirst() {
  if (!FFirstFocusPending) return;
  if (TCustomScenarioEntity* first = FindFirstEditStop()) {
    auto* control = dynamic_cast<plat::TWinControl*>(first->GetControl());
    auto* window = dynamic_cast<TKRCustomForm*>(GetControl());
    if (control && window) {
      // The control is recorded as the window's first focus even if it cannot take the focus yet.
      window->SetFirstFocused(control);
      if (control->CanFocus()) control->SetFocus();
    }
  }
  // Cleared whether or not a stop was found, so the search is made once and later data changes do
  // not pull the focus away from the user.
  FFirstFocusPending = false;
}

void TDesignCustomForm::DeferredFocusFirst(void* handle) {
  auto* self = plat::GlobalHandleTable().Lookup<TDesignCustomForm>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (!self) return;
  // Cleared before the focus is set, so a data change during FocusFirst is not blocked by a call
  // that has already run.
  self->FFocusPosted = false;
  self->FocusFirst();
}

void TDesignCustomForm::DataSourceChanged() {
  TCustomFormEntity::DataSourceChanged();
  // At most one focus call waits in the queue at a time. It is posted rather than made here, and
  // carries the handle's value because the form may be gone when its turn comes.
  if (!FFirstFocusPending || FFocusPosted) return;
  if (TClientApplication* application = ClientApplication()) {
    FFocusPosted = true;
    application->PostCall(&TDesignCustomForm::DeferredFocusFirst,
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
  }
}

void TDesignCustomForm::CreateView() {
  TCustomFormEntity::CreateView();
  // A form that already has a source of its own keeps it. Otherwise one is made for the form's
  // class, marked as a list when the declaration says so, and protected from deletion.
  if (OwnDataSourceCount() == 0) {
    if (auto* source = dynamic_cast<TCustomDataSource*>(AddDataSource(true))) {
      SetDataSource(source);
      if (TOMTypeAddr* classAddr = GetTypeAddr()) {
        source->SetClassAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
      }
      TFormDecl* decl = FindFormDecl(FormAddr());
      source->SetIsList(decl && decl->FormKind == fkList);
      source->SetDeleteProtect(true);
    }
  }
  if (TClientSession* session = ClientSession()) {
    if (TFormLoadParams* request = session->CurrentFormLoad()) {
      if (request->ClientSetting) FClientSetting = request->ClientSetting;
    }
  }
  UpdateActions();
  FTimer = std::make_unique<plat::TTimer>();
  // Created switched off: during loading the interval may not be known yet, and ResolveLinks calls
  // UpdateTimer once it is.
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this](TObject*) { RefreshData(); };
  if (!IsLoading()) UpdateTimer();
}

void TDesignCustomForm::DestroyView() {
  // Stopped before the base teardown, so no tick asks for a refresh while the view is being taken
  // apart.
  FTimer.reset();
  TCustomFormEntity::DestroyView();
}

void TDesignCustomForm::ResolveLinks() {
  TCustomFormEntity::ResolveLinks();
  UpdateTimer();
}

void TDesignCustomForm::RefreshView() {
  TCustomFormEntity::RefreshView();
  SyncDataSourceEntity();
  UpdateActions();
  UpdateTimer();
}

void TDesignCustomForm::GetPropPanelClasses(std::vector<TClass>& classes) {
  classes.push_back(&TFormPropPanel::ClassInfo());
  // The user actions panel is offered only when its class has been registered; the form's own
  // panel does not depend on that.
  if (TClass panel = RegisteredClassNamed(StoredClassList(), kUserActionsPanelClass)) {
    classes.push_back(panel);
  }
}

// --- TDesignForm ---------------------------------------------------------------------------------

TDesignForm::TDesignForm(plat::TComponent* owner) : TDesignCustomForm(owner) {
  FConstructorAction = new TKRAction(this);
  FConstructorAction->SetCaption(kConstructorFormCaption);
  FConstructorAction->SetImageAddr("form");
  FConstructorAction->OnExecute = [this](TObject*) { OpenConstructorForm(); };
  // Sources added to the directory outside loading are followed at once.
  if (auto* directory = dynamic_cast<TDSDirectory*>(OwnDirectory())) {
    directory->Items().OnChange = [this](TDSArray*) { DirectoryChanged(); };
  }
  SetOptions(Options() | kEntityFollowDataSource);
}

TDesignForm::~TDesignForm() {
  // Handle and change handler both lead to methods of this class, so they are cut before its part
  // of the object goes. The directory is held by the base and lives on after this destructor body.
  FHandle.Reset();
  if (auto* directory = dynamic_cast<TDSDirectory*>(OwnDirectory())) {
    directory->Items().OnChange = nullptr;
  }
  FHeaderMenu.reset();
}

void TDesignForm::DirectoryChanged() {
  // Changes during loading are left to ResolveLinks, and without a window there is no view to
  // serve.
  if (!IsLoading() && FWindow) ConnectDataSources();
}

void TDesignForm::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDesignCustomForm::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The inherited button sits in the window's header and goes with it, so both pointers are
  // dropped together.
  if (component == FWindow) {
    FWindow = nullptr;
    FInheritedButton = nullptr;
  }
}

void TDesignForm::ConnectDataSources() {
  // Sources that went away are forgotten first, so that a new source at the same address is
  // connected again.
  std::vector<TClDataSource*> sources = ClientDataSources();
  // With A and B connected, removing A and adding C leaves B in the list, and the loop below
  // connects C alone. This makes the method repeatable: ResolveLinks, ShowView and
  // DirectoryChanged may each call it without connecting a source twice.
  std::erase_if(FConnectedSources, [&](TClDataSource* source) {
    return std::find(sources.begin(), sources.end(), source) == sources.end();
  });
  for (TClDataSource* source : sources) {
    if (std::find(FConnectedSources.begin(), FConnectedSources.end(), source) !=
        FConnectedSources.end()) {
      continue;
    }
    GetConnections()->Connect(source->EditFinishedSignal(),
                              SignalHandler<&TDesignForm::EditFinished>(this));
    GetConnections()->Connect(source->ApplyAndCloseSignal(),
                              SignalHandler<&TDesignForm::ApplyAndClose>(this));
    FConnectedSources.push_back(source);
  }
}

void TDesignForm::EditFinished(TObject*, std::intptr_t kind) {
  // OK (0) and cancel (2) close the form; apply (1) keeps it open.
  if (kind == 0 || kind == 2) Close();
}

void TDesignForm::ApplyAndClose(TObject*, std::intptr_t closed) {
  Close();
  // The parameter carries the address of the sender's bool, or 0 when no answer is wanted. After
  // Close it is the only thing written, since the form itself may be gone.
  if (closed) *reinterpret_cast<bool*>(closed) = true;
}

void TDesignForm::ApplyAll(bool apply) {
  for (TClDataSource* source : ClientDataSources()) {
    if (!source->IsModifying()) continue;
    // The deferral is taken back when EndModify throws, because the exception also leaves
    // CloseQuery before Close and the form stays open. Sources without an edit in progress are not
    // touched.
    source->SetDeferListRead(true);
    try {
      source->EndModify(apply, false);
    } catch (...) {
      source->SetDeferListRead(false);
      throw;
    }
  }
}

void TDesignForm::CloseQuery() {
  if (Closing()) return;
  if (!IsRunModeNow() && !ConfirmClose()) return;
  std::vector<TClDataSource*> sources = ClientDataSources();
  // Without changes the open edits are ended unapplied. With changes they are applied, and the
  // user is asked only when a source being edited also has a pending object; other changes are
  // saved without a question.
  bool apply = false;
  if (std::any_of(sources.begin(), sources.end(),
                  [](TClDataSource* source) { return source->IsChanged(); })) {
    apply = true;
    bool pending = false;
    for (TClDataSource* source : sources) {
      if (source->IsModifying() && source->QueryPendingObject()) {
        pending = true;
        break;
      }
    }
    if (pending) {
      int answer;
      {
        // The inner block ends the pause as soon as the answer is in, so the sources have their
        // own modes back before ApplyAll runs.
        TAutoApplyPause pause(sources);
        answer = ShowMessageBox("res>help", kCloseFormCaption, kSaveCreatedObjectText,
                                dbYes | dbNo | dbCancel, FWindow, 0);
      }
      if (answer == mrNo) {
        // One answer serves the whole form: No drops the edits of every source being modified, and
        // anything other than Yes or No keeps the form open.
        apply = false;
      } else if (answer != mrYes) {
        return;
      }
    }
  }
  // Edits are settled first, because Close may release the form together with its sources.
  ApplyAll(apply);
  Close();
}

bool TDesignForm::DoClose() {
  if (TClientSetting* setting = ClientSetting()) {
    // The setting decides; it frees the form through its state signal.
    setting->PostAction(2);
    // False makes Close reset its flag. The release itself comes through SettingFormState, which
    // calls the base DoClose directly and so does not post the action again.
    return false;
  }
  if (FWindow) FWindow->Hide();
  return TDesignCustomForm::DoClose();
}

std::unique_ptr<TConfigStore> TDesignForm::SizeStore() const {
  const TOMFormAddr* address = FormAddr();
  if (!address) return nullptr;
  // The key is the form's GUID, so windows of the same form share one stored size. Without an
  // address there is no store, and both size methods then do nothing.
  return std::make_unique<TConfigStore>(kUserFormStorePrefix + GuidToString(address->FormGUID));
}

void TDesignForm::RestoreSize() {
  if (!FCanResize || !FWindow) return;
  std::unique_ptr<TConfigStore> store = SizeStore();
  if (!store) return;
  // The current size stands in for a missing cell, so width and height may be stored
  // independently.
  std::int32_t width = FWindow->Width();
  std::int32_t height = FWindow->Height();
  if (PConstCell cell = store->ReadCell("Width")) width = CellToInteger(cell);
  if (PConstCell cell = store->ReadCell("Height")) height = CellToInteger(cell);
  // A stored size never takes the window beyond the desktop it lives on.
  width = std::max(width, 0);
  height = std::max(height, 0);
  // A stored 1600 × 900 on a desktop with a client area of 1280 × 1024 becomes 1280 × 900.
  if (plat::TWinControl* parent = FWindow->Parent()) {
    width = std::min(width, parent->ClientWidth());
    height = std::min(height, parent->ClientHeight());
  }
  // A maximized window is restored before it gets its bounds, and maximized again last, so the
  // size set here is the one it later returns to.
  if (FWindow->IsMaximized()) FWindow->Restore();
  FWindow->SetBounds(FWindow->Left(), FWindow->Top(), width, height);
  PConstCell maximized = store->ReadCell("Maximized");
  if (maximized && CellToBoolean(maximized, false)) FWindow->Maximize();
}

void TDesignForm::SaveSize() {
  if (!FCanResize || !FWindow) return;
  std::unique_ptr<TConfigStore> store = SizeStore();
  if (!store) return;
  // The normal bounds are stored even for a maximized window, and the maximized state goes into a
  // cell of its own.
  const plat::TRect bounds = FWindow->GetNormalBounds();
  store->WriteCell("Width", IntegerToCell(std::max(bounds.Width(), 0)));
  store->WriteCell("Height", IntegerToCell(std::max(bounds.Height(), 0)));
  store->WriteCell("Maximized", BooleanToCell(FWindow->IsMaximized() ? -1 : 0));
}

void TDesignForm::AddFormAction(TKRCustomAction* action, std::uint8_t placement) {
  TDesignCustomForm::AddFormAction(action, placement);
  if (!FWindow || !action) return;
  // Placement is a set of bits: 1 puts a button in the header, 2 an item in the header menu, 3
  // both. The window's action list receives the action in each case, even with 0.
  if (placement & 1) {
    TKRButton* button = FWindow->Header()->AddButton(action->ImageAddr(), action->Hint());
    button->SetAction(action);
  }
  if (placement & 2) {
    if (!FHeaderMenu) FHeaderMenu = std::make_unique<TKRPopupMenu>();
    TKRMenuItem::CreateForAction(FHeaderMenu.get(), action);
  }
  FWindow->GetActionList()->AddAction(action);
}

void TDesignForm::CreateView() {
  TDesignCustomForm::CreateView();
  TClientSession* session = ClientSession();
  TKRForm* window = MakeFormEntityWindow(*this, session, [this] { CloseQuery(); });
  // Set before the AddFormAction calls below, which would otherwise find no window and add neither
  // menu items nor window actions.
  FWindow = window;
  TKRFormHeader* header = window->Header();
  header->IconButton()->OnClick = [this](TObject*) { ShowHeaderMenu(); };
  GetConnections()->Connect(header->ClickSignal(), SignalHandler<&TDesignForm::HeaderClicked>(this));
  SetControl(window);
  FInheritedButton = header->AddButton("res>warning", "Форма предка!\rНажмите чтобы переопределить.");
  FInheritedButton->SetShowHint(true);
  FInheritedButton->OnClick = [this](TObject*) { OverrideInherited(); };
  // The setting was taken from the load request by the base CreateView, which is why that call
  // comes first.
  if (TClientSetting* setting = ClientSetting()) {
    GetConnections()->Connect(setting->FormSignal(),
                              SignalHandler<&TDesignForm::SettingFormState>(this));
  }
  AddFormAction(FConstructorAction, 2);
  AddFormAction(RefreshAction(), 2);
  UpdateCaption();
}

void TDesignForm::SettingFormState(TObject*, std::intptr_t parameter) {
  const auto* state = reinterpret_cast<const TSettingFormState*>(parameter);
  // The signal can report on other forms too, and such states are ignored. State 1 keeps the
  // window visible but disabled, and an unknown state changes nothing.
  if (!state || state->Form != this || !FWindow) return;
  switch (state->State) {
    case 0:
      FWindow->Show();
      FWindow->SetEnabled(true);
      break;
    case 1:
      FWindow->Show();
      FWindow->SetEnabled(false);
      break;
    case 2:
      FWindow->Hide();
      break;
    case 3:
      // The setting let the form go: released as a form without a setting closes.
      TDesignCustomForm::DoClose();
      break;
    default:
      break;
  }
}

void TDesignForm::DestroyView() {
  // The size has to be read while the window still exists.
  if (IsRunModeNow()) SaveSize();
  FHeaderMenu.reset();
  FConnectedSources.clear();
  // The member is cleared before the base teardown, so methods called from there see no window.
  // The binding is then detached from the window before the delete, so it is not left pointing at
  // freed memory.
  TKRForm* window = FWindow;
  FWindow = nullptr;
  FInheritedButton = nullptr;
  TDesignCustomForm::DestroyView();
  DetachControl(window);
  delete window;
}

void TDesignForm::BeforeDestruction() {
  if (FWindow && IsRunModeNow()) {
    try {
      SaveSize();
    } catch (const std::exception&) {
      // A size that could not be stored is only lost.
    }
  }
  TDesignCustomForm::BeforeDestruction();
}

void TDesignForm::ResolveLinks() {
  TDesignCustomForm::ResolveLinks();
  TClientSession* session = ClientSession();
  TFormLoadParams* request = session ? session->CurrentFormLoad() : nullptr;
  // A position of (-1, -1) means that the opener asked for none. On a desktop 1000 wide, a window
  // 400 wide may start at 600 at most, so 750 becomes 600; a window wider than the desktop starts
  // at 0, and the maximum with 0 keeps the clamp's bounds in order.
  if (FWindow && request && !(request->Position.X == -1 && request->Position.Y == -1)) {
    plat::TPoint point = request->Position;
    if (plat::TWinControl* parent = FWindow->Parent()) {
      if (auto* panel = dynamic_cast<TKRCustomPanel*>(parent)) point = panel->ScreenToClient(point);
      const std::int32_t maxX = std::max(0, parent->ClientWidth() - FWindow->Width());
      const std::int32_t maxY = std::max(0, parent->ClientHeight() - FWindow->Height());
      point.X = std::clamp(point.X, 0, maxX);
      point.Y = std::clamp(point.Y, 0, maxY);
    }
    FWindow->SetBounds(point.X, point.Y, FWindow->Width(), FWindow->Height());
  }
  ConnectDataSources();
  if (!IsRunModeNow() && FWindow) {
    if (TCustomScenarioEntity* first = FindFirstEditStop()) {
      if (auto* control = dynamic_cast<plat::TWinControl*>(first->GetControl())) {
        FWindow->SetFirstFocused(control);
      }
    }
  }
  // Shown after the placement, so the window does not appear at its old position first.
  if (FWindow) FWindow->Show();
  if (session && session->IsDesignerSession()) {
    if (TClientApplication* application = ClientApplication()) {
      application->PostCall(&TDesignForm::DeferredConfigurationHint,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHandle.Value())));
    }
  }
}

void TDesignForm::ShowView() {
  TDesignCustomForm::ShowView();
  // Catches sources added since the last call; those already connected are skipped.
  ConnectDataSources();
}

void TDesignForm::DeferredConfigurationHint(void* handle) {
  auto* self = plat::GlobalHandleTable().Lookup<TDesignForm>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (self) self->ShowConfigurationHint();
}

void TDesignForm::RefreshView() {
  TDesignCustomForm::RefreshView();
  if (FWindow) {
    TKRFormHeader* header = FWindow->Header();
    if (IsRunModeNow()) {
      // Run mode brings back the user's stored size and allows resizing only when the form permits
      // it.
      RestoreSize();
      header->MaximizeButton()->SetVisible(FCanResize);
      if (FCanResize) {
        FWindow->SetOptions(FWindow->Options() | poSizableEdges);
      } else {
        FWindow->SetOptions(FWindow->Options() & ~poSizableEdges);
      }
    } else {
      // Design mode saves the user's size before Restore, which would lose the maximized state.
      // The edges are then sizable whatever the form's own setting is.
      SaveSize();
      if (FWindow->IsMaximized()) FWindow->Restore();
      header->MaximizeButton()->SetVisible(false);
      FWindow->SetOptions(FWindow->Options() | poSizableEdges);
    }
    header->IconButton()->SetShowHint(!IsRunModeNow());
  }
  UpdateCaption();
}

void TDesignForm::DataChanged() {
  TDesignCustomForm::DataChanged();
  UpdateCaption();
  ShowConfigurationHint();
}

void TDesignForm::UpdateCaption() {
  if (FWindow) {
    // The class icon is used only when the form has no image of its own.
    if (!Image()) {
      std::unique_ptr<TKRImage> icon = EntityIcon(GetTypeAddr());
      if (icon) FWindow->GetIcon()->SetImage(std::move(icon));
    }
    if (TKRTextContainer* caption = FWindow->GetCaption()) {
      caption->SetText(FormAddr() ? EntityCaption(const_cast<TOMFormAddr*>(FormAddr()))
                                  : std::string());
    }
  }
  UpdateInheritedButton();
  FConstructorAction->SetVisible(!IsRunModeNow());
}

void TDesignForm::UpdateInheritedButton() {
  if (!FInheritedButton) return;
  // Run mode is treated like a missing form, so the button can show only in design mode and only
  // for an inherited form.
  TOMForm* form = IsRunModeNow() ? nullptr : FindForm(FormAddr());
  FInheritedButton->SetVisible(form && form->IsInherited());
}

void TDesignForm::OverrideInherited() {
  if (!AskYesNo("Переопределить форму", "Продолжить ?", FInheritedButton)) return;
  // The form is looked up again after the question instead of being held while the dialog is open.
  if (TOMForm* form = FindForm(FormAddr())) form->SetOverridden(true);
  UpdateInheritedButton();
}

void TDesignForm::ShowConfigurationHint() {
  if (!FWindow) return;
  TFRConfManager* configs = OMGlobal().FormConfigs();
  TFRConfiguration* configuration = configs ? configs->ConfigurationByGUID(ConfigID()) : nullptr;
  // Without a known configuration the header keeps the hint it had.
  if (!configuration) return;
  FWindow->Header()->SetHint("Конфигурация: " + configuration->Name);
  FWindow->Header()->SetShowHint(true);
}

void TDesignForm::ShowHeaderMenu() {
  if (!FHeaderMenu) return;
  if (!IsRunModeNow()) {
    int visible = 0;
    plat::TMenuItem* single = nullptr;
    for (int i = 0; i < FHeaderMenu->Items()->Count(); ++i) {
      plat::TMenuItem* item = FHeaderMenu->Items()->Items(i);
      if (item->Visible()) {
        ++visible;
        single = item;
      }
    }
    // In design mode a menu with exactly one visible item is not opened: the item runs at once.
    // The pointer holds the last visible item, so it is used only when the count is 1. With none
    // or several, and always in run mode, the menu pops up at the cursor.
    if (visible == 1) {
      if (plat::TBasicAction* action = single->Action()) {
        action->Execute();
      } else {
        single->Click();
      }
      return;
    }
  }
  const plat::TPoint point = plat::GetCursorPos();
  FHeaderMenu->Popup(point.X, point.Y);
}

void TDesignForm::HeaderClicked(TObject*, std::intptr_t parameter) {
  if (const auto* click = reinterpret_cast<const TKRClickRec*>(parameter)) HeaderClick(*click);
}

void TDesignForm::HeaderClick(const TKRClickRec& click) {
  // Header clicks act in design mode and without modifier keys: the middle button opens the form's
  // properties beside the header, the right one selects the form in the session.
  if (IsRunModeNow() || click.Shift != 0) return;
  if (click.Button == plat::TMouseButton::mbMiddle) {
    const auto& showProps = plat::ServicePart<TComponentsServices>().ShowFormProps;
    if (!showProps || !FormAddr() || !FWindow) return;
    const plat::TPoint origin = FWindow->Header()->ClientToScreen({0, 0});
    const plat::TRect near{origin.X, origin.Y, origin.X + FWindow->Header()->Width(),
                           origin.Y + FWindow->Header()->Height()};
    if (showProps(*FormAddr(), near)) {
      ShowConfigurationHint();
      UpdateCaption();
      UpdateActions();
      FWindow->Header()->SetHint(std::string());
    }
  } else if (click.Button == plat::TMouseButton::mbRight) {
    if (IEntitySession* session = GetSession()) session->SelectEntity(this, click.Screen, click.Screen);
  }
}

void TDesignForm::OpenConstructorForm() {
  if (IsRunModeNow()) return;
  TOMTypeAddr* classAddr = GetTypeAddr();
  TOMForm* form = classAddr ? FindTypeForm(*classAddr, ftConstruct, fkNone) : nullptr;
  // The code below relies on RaiseError throwing, as it uses the form without another test.
  if (!form) RaiseError(kNoConstructFormText);
  std::unique_ptr<TOMFormAddr> address = form->FormAddr();
  // A constructor form that is already open is brought forward, so a second copy is not created.
  if (BringOpenFormToFront(address.get())) return;
  TClientSession* session = ClientSession();
  if (!session) return;
  TFormLoadParams request;
  request.SetValue(std::move(address));
  // MakeFormEntityWindow takes this control from the request as the target of the window it
  // builds.
  request.OpeningControl = FWindow ? static_cast<TObject*>(FWindow->Header()) : nullptr;
  session->RegisterForm(request);
}

// --- TDesignListForm -----------------------------------------------------------------------------

void TDesignListForm::CreateView() {
  TDesignForm::CreateView();
  // A form being loaded gets no extra grid; one is added only to a form created anew.
  if (IsLoading() || !Window()) return;
  // The grid class comes with a later part of the components; until it is registered a new list
  // form opens without one.
  TClass gridClass = RegisteredClassNamed(ScenarioEntityClassList(), kListFormGridClass);
  if (!gridClass) return;
  std::unique_ptr<TCustomScenarioEntity> grid = gridClass->CreateAs<TCustomScenarioEntity>();
  // From here the form owns the grid as a component while the smart pointer still holds it, so the
  // pointer has to let go on both paths: after success, and before FreeEntity on failure.
  InsertComponent(grid.get());
  try {
    grid->SetParentEntity(this);
    // The default source made by the base CreateView, or the form's first one. It is set before
    // BuildView, so the grid's view is built with its parent and source in place.
    if (OwnDataSourceCount() > 0) grid->SetDataSource(OwnDataSource(0));
    grid->BuildView();
    plat::TRect bounds = Window()->ClientPanel()->GetContentRect();
    // A margin of 10 on each side: a content area of {0, 0, 400, 300} gives {10, 10, 390, 290}.
    bounds = {bounds.Left + 10, bounds.Top + 10, bounds.Right - 10, bounds.Bottom - 10};
    if (TControlInterface* control = grid->ControlInterface()) control->SetBoundsRect(bounds);
    grid.release();
  } catch (...) {
    FreeEntity(grid.release());
    throw;
  }
}

// --- TDesignDesktop ------------------------------------------------------------------------------

TDesignDesktop::TDesignDesktop(plat::TComponent* owner) : TDesignCustomForm(owner) {}

TDesignDesktop::~TDesignDesktop() = default;

void TDesignDesktop::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDesignCustomForm::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FPanel) FPanel = nullptr;
}

void TDesignDesktop::AddFormAction(TKRCustomAction* action, std::uint8_t placement) {
  TDesignCustomForm::AddFormAction(action, placement);
  // A desktop has neither header buttons nor a header menu here, so bit 1 has no effect and bit 2
  // adds the action to the panel's list.
  if (FPanel && action && (placement & 2)) FPanel->GetActionList()->AddAction(action);
}

void TDesignDesktop::CreateView() {
  TClientSession* session = ClientSession();
  // Cleared as the form desktop takes over, because TDesignFormActionMapper offers nothing while
  // this flag is on.
  if (session) session->SetDesignerDesktop(false);
  TDesignCustomForm::CreateView();
  TKRDesktopPanel* panel = nullptr;
  if (session && session->DesktopLayout()) {
    TLayoutSaver saver;
    SetCurrentLayout(session->DesktopLayout());
    // The panel is the entity's, placed in the session's desktop layout.
    panel = static_cast<TKRDesktopPanel*>(LayoutAddControl(
        [this](plat::TComponent*) -> TKRCustomPanel* { return new TKRDesktopPanel(this); }));
  } else {
    panel = new TKRDesktopPanel(this);
  }
  FPanel = panel;
  // Asks to be told when the panel is freed elsewhere, so that Notification can clear the pointer
  // before DestroyView would delete it again.
  panel->FreeNotification(this);
  panel->Show();
  panel->SetOptions(0x800020);
  panel->SetFrame(fsSolid);
  panel->SetSides(fsAllSides);
  panel->SetFrameWidth(0);
  if (session && session->PainterImage()) panel->SetPainter(session->PainterImage());
  panel->GetIcon()->SetImageAddr("desktop");
  AddFormAction(RefreshAction(), 2);
  SetControl(panel);
  if (!IsLoading()) UpdateDesktopCaption();
}

void TDesignDesktop::DestroyView() {
  TKRDesktopPanel* panel = FPanel;
  // Unlike a window form, the panel goes before the base teardown. Detaching it first keeps that
  // teardown from reading a freed control.
  FPanel = nullptr;
  DetachControl(panel);
  delete panel;
  TDesignCustomForm::DestroyView();
}

void TDesignDesktop::ResolveLinks() {
  TDesignCustomForm::ResolveLinks();
  if (FPanel) FPanel->Show();
  if (IsRunModeNow()) ShowInfoNotice(FormNameOf(FormAddr()), kWelcomeCaption);
  UpdateDesktopCaption();
}

// A desktop read in run mode and switched to design leaves FShownInDesign false, and the return to
// run mode refreshes the whole group. One opened in design sets it to true, so the first run
// refresh reads its own sources and later ones the group. A run refresh before any read does
// nothing, which avoids reading twice during loading.
void TDesignDesktop::RefreshView() {
  TDesignCustomForm::RefreshView();
  if (!IsRunModeNow()) {
    FShownInDesign = !RefreshedOnce();
    return;
  }
  if (RefreshedOnce()) {
    if (TDSClGroup* group = ClGroup()) group->RefreshAll();
  } else if (FShownInDesign) {
    // Opened in design mode (a desktop reopened from another form configuration), it meets run
    // mode here: its data are read now, or it stays empty. One opened in run mode is read once
    // by its loading.
    RefreshFirst();
  }
}

void TDesignDesktop::BeforeDestruction() {
  // Asked before the base destruction, so a refusal is already recorded when that runs. Run mode
  // asks nothing.
  if (!IsRunModeNow() && !ConfirmSave()) SetSaveDeclined(true);
  TDesignCustomForm::BeforeDestruction();
}

void TDesignDesktop::UpdateDesktopCaption() {
  if (!FPanel || !FormAddr()) return;
  FPanel->GetCaption()->SetText("Рабочий стол \"" + FormNameOf(FormAddr()) + "\"");
}

// --- TFormPropPanel ------------------------------------------------------------------------------

TFormPropPanel::TFormPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Свойства формы");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  FCanResize = LayoutAddCheckBox("Пользователь может изменять размер", nullptr);
  FInterval = LayoutAddSpinEdit("Интервал автообновления (0 - выключено)", ckLeft);
}

TFormPropPanel::~TFormPropPanel() = default;

void TFormPropPanel::EntityChanged() {
  // A desktop has no window to resize.
  FCanResize->SetVisible(dynamic_cast<TDesignForm*>(Entity()) != nullptr);
  LoadValues();
}

void TFormPropPanel::LoadValues() {
  if (auto* form = dynamic_cast<TDesignForm*>(Entity())) FCanResize->SetChecked(form->CanResize());
  // The interval belongs to windows and desktops alike, so a desktop fills this field and skips
  // the check box above.
  if (auto* form = dynamic_cast<TDesignCustomForm*>(Entity())) {
    FInterval->SetValueSilently(form->AutoUpdateInterval());
  }
}

void TFormPropPanel::ApplyValues() {
  if (auto* form = dynamic_cast<TDesignForm*>(Entity())) form->SetCanResize(FCanResize->Checked());
  if (auto* form = dynamic_cast<TDesignCustomForm*>(Entity())) {
    // The setter updates the timer at once when the form is not loading, so a new interval takes
    // effect without reopening the form.
    form->SetAutoUpdateInterval(static_cast<std::int32_t>(FInterval->Value()));
  }
}

TKRForm* MakeFormEntityWindow(TCustomFormEntity& entity, TClientSession* session,
                              std::function<void()> closeQuery) {
  auto* window = new TKRForm(&entity);
  // The entity both owns the window and is told when it is freed, and can then drop its own
  // pointer to it.
  window->FreeNotification(&entity);
  // Kept hidden while it is being built; the form shows it once it is placed.
  window->Hide();
  // The desktop panel becomes the parent whose client area later limits the window's position and
  // restored size.
  if (session && session->DesktopPanel()) window->SetParent(session->DesktopPanel());
  window->SetPositionMode(pmNone);
  if (session && session->CurrentFormLoad() && session->CurrentFormLoad()->OpeningControl) {
    window->SetTarget(session->CurrentFormLoad()->OpeningControl);
  }
  window->OnCloseQuery = [closeQuery = std::move(closeQuery)](TKRCustomForm*, bool& canClose) {
    // The window is never allowed to close by itself. The callback decides, and a form that agrees
    // releases itself along with the window.
    canClose = false;
    closeQuery();
  };
  window->SetOptions(window->Options() | poSizableEdges);
  window->SetFormOptions(window->FormOptions() | foEscapeCancels);
  window->ClientPanel()->SetOptions(window->ClientPanel()->Options() | 0x800060);
  return window;
}

}  // namespace kr
