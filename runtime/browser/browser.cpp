/*
 * Shows pages named by addresses of the form "scheme:rest" in a tabbed window. Provider classes
 * are registered under a scheme; a tab looks up the class for the address, creates a provider and
 * lets it build the view shown below the address bar. Links opened from a page travel from the
 * provider to the window as a pending address and a posted call, because navigating may delete the
 * very page that asked. Providers, posted calls and the plugin refer to a window by handle, so
 * that one closed meanwhile is simply not found. Each tab keeps its own history, and moving
 * through it or closing the tab first asks the page whether it may be left.
 */
#include "runtime/browser/browser.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/base/errors.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "ui/controls/button.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

// --- Addresses --------------------------------------------------------------------------------

std::string UrlScheme(const std::string& address) {
  // Only the first colon splits: "start:" gives the scheme "start" and an empty rest. An address
  // without a colon has no scheme.
  const std::size_t colon = address.find(':');
  return colon == std::string::npos ? std::string() : address.substr(0, colon);
}

// Later colons stay in the rest: "a:b:c" gives "b:c". Without a colon the result is empty, not the
// whole address.
std::string UrlRest(const std::string& address) {
  const std::size_t colon = address.find(':');
  return colon == std::string::npos ? std::string() : address.substr(colon + 1);
}

// Cuts out the middle, so that both the beginning and the end stay readable. With a limit of 10, 7
// bytes are kept, 4 from the head and 3 from the tail, and the dots bring the result to exactly
// 10. A limit of 3 or less leaves room for dots only.
std::string ShortenLink(const std::string& address, std::size_t limit) {
  if (address.size() <= limit) return address;
  static constexpr std::size_t kDots = 3;
  if (limit <= kDots) return std::string("...").substr(0, limit);
  const std::size_t kept = limit - kDots;
  const std::size_t head = (kept + 1) / 2;
  const std::size_t tail = kept - head;
  return address.substr(0, head) + "..." + address.substr(address.size() - tail);
}

// --- The provider registry ----------------------------------------------------------------------

namespace {

// Made on first call, so that a provider may register during static initialization whatever the
// order of the source files. Callers hold RegistryLock while they use the map.
std::map<TClass, std::string>& ProviderSchemes() {
  static std::map<TClass, std::string> schemes;
  return schemes;
}

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

TBrowserWindow* WindowOf(std::uint32_t handle) {
  return plat::GlobalHandleTable().Lookup<TBrowserWindow>(handle);
}

// The deferred steps carry the window's handle in the pointer-sized argument.
void* HandleArgument(std::uint32_t handle) {
  // Goes through uintptr_t because the handle has 32 bits and a pointer may have more;
  // HandleOfArgument narrows it back without loss.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}
std::uint32_t HandleOfArgument(void* argument) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument));
}

// Runs from the posted call, when the window may already be gone; then the lookup gives nothing
// and the navigation is dropped.
void RunPendingNavigation(void* argument) {
  if (TBrowserWindow* window = WindowOf(HandleOfArgument(argument))) window->NavigatePending();
}

void RunTabClose(void* argument) {
  if (TBrowserWindow* window = WindowOf(HandleOfArgument(argument))) window->CloseRequestedTab();
}

}  // namespace

TClassList& BrowserProviderList() {
  static TClassList list(&TBrowserCustom::ClassInfo());
  return list;
}

// The class list and the scheme map change under one lock, so a search never sees a class halfway
// registered. Registering a class again keeps its first scheme.
void RegisterBrowserProvider(TClass providerClass, const std::string& scheme) {
  const std::lock_guard<std::mutex> lock(RegistryLock());
  if (ProviderSchemes().count(providerClass)) return;  // registered already
  BrowserProviderList().RegisterClass(providerClass);
  ProviderSchemes()[providerClass] = scheme;
}

// Compares schemes exactly, case included. If two classes share a scheme, the one earlier in the
// list wins. LoadPage turns a null result into the error page.
TClass FindBrowserProvider(const std::string& scheme) {
  const std::lock_guard<std::mutex> lock(RegistryLock());
  TClassList& list = BrowserProviderList();
  for (int i = 0; i < list.Count(); ++i) {
    TClass candidate = list.ClassAt(i);
    auto found = ProviderSchemes().find(candidate);
    if (found != ProviderSchemes().end() && found->second == scheme) return candidate;
  }
  return nullptr;
}

// --- TBrowserCustom -----------------------------------------------------------------------------

TBrowserCustom::TBrowserCustom(plat::TComponent* owner) : TCoreComponent(owner) {
  // The three opening actions share this handler; OpenLinkAction tells them apart by comparing the
  // sender with the stored actions.
  auto mode = [this](TObject* sender) { OpenLinkAction(dynamic_cast<TKRCustomAction*>(sender)); };
  FOpenAction = TKRAction::Create(this, mode, "fileopen", "Открыть", "Открыть", "");
  FOpenTabAction =
      TKRAction::Create(this, mode, "fileopen", "Открыть во вкладке", "Открыть во вкладке", "");
  FOpenWindowAction = TKRAction::Create(this, mode, "fileopen", "Открыть в новом окне",
                                        "Открыть в новом окне", "");
  FCopyAction = TKRAction::Create(
      this, [this](TObject*) { CopyLink(); }, "editcopy", "Скопировать ссылку",
      "Скопировать ссылку", "");
}

TBrowserCustom::~TBrowserCustom() = default;

TBrowserWindow* TBrowserCustom::Window() const { return WindowOf(FWindow); }

// Keeps the handle rather than the pointer, so Window() returns null once the window has reset its
// handle, instead of a dangling pointer.
void TBrowserCustom::SetWindow(TBrowserWindow* window) { FWindow = window ? window->Handle() : 0; }

// Only a TBrowserPage can object to being left; other kinds of view are left without asking.
bool TBrowserCustom::CanLeave(plat::TControl* view) {
  if (auto* page = dynamic_cast<TBrowserPage*>(view)) return page->CanClose();
  return true;
}

// Does not navigate at once: opening in the same tab deletes this provider, whose own menu or link
// handler may still be running. The address waits in the window until the posted call picks it up.
void TBrowserCustom::OpenLink(const std::string& address, int mode) {
  TBrowserWindow* window = Window();
  if (!window) return;
  window->SetPending(address, mode);
  AppSignals().PostCall(&RunPendingNavigation, HandleArgument(window->Handle()));
}

// Built once and reused for later links. That works because the actions read FLink when they are
// executed, not when the menu is made.
void TBrowserCustom::BuildMenu() {
  if (FMenu) return;
  FMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FMenu, FOpenTabAction);
  TKRMenuItem::CreateForAction(FMenu, FOpenWindowAction);
  TKRMenuItem::CreateForAction(FMenu, FOpenAction);
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FCopyAction);
}

// The point (-1, -1) stands for "at the mouse cursor". FLink must be set before the menu pops up,
// since the chosen action works on it.
void TBrowserCustom::ShowLinkMenu(const std::string& address, plat::TPoint point) {
  FLink = address;
  BuildMenu();
  if (point.X == -1 && point.Y == -1) point = plat::GetCursorPos();
  FMenu->Popup(point.X, point.Y);
}

void TBrowserCustom::CopyLink() {
  plat::SetClipboardText(FLink);
  // Only the notice is shortened; the clipboard has received the full address.
  ShowInfoNotice(ShortenLink(FLink), "Скопировано в буфер обмена");
}

void TBrowserCustom::OpenLinkAction(TKRCustomAction* action) {
  if (action == FOpenAction) {
    OpenLink(FLink, kBrowseHere);
  } else if (action == FOpenTabAction) {
    OpenLink(FLink, kBrowseNewTab);
  } else if (action == FOpenWindowAction) {
    OpenLink(FLink, kBrowseNewWindow);
  }
}

// --- TBrowserPage -------------------------------------------------------------------------------

TBrowserPage::TBrowserPage(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  FOpenAction = TKRAction::Create(
      this, [this](TObject*) { OpenIn(kBrowseHere); }, "fileopen", "Открыть", "Открыть", "");
  FOpenTabAction = TKRAction::Create(
      this, [this](TObject*) { OpenIn(kBrowseNewTab); }, "fileopen", "Открыть во вкладке",
      "Открыть во вкладке", "");
  FOpenWindowAction = TKRAction::Create(
      this, [this](TObject*) { OpenIn(kBrowseNewWindow); }, "fileopen", "Открыть в новом окне",
      "Открыть в новом окне", "");
  // Copying goes through the provider (its clipboard and notice) with this page's link.
  FCopyAction = TKRAction::Create(
      this,
      [this](TObject*) {
        if (!FProvider) return;
        FProvider->SetLink(Link);
        FProvider->CopyLink();
      },
      "editcopy", "Скопировать ссылку", "Скопировать ссылку", "");
}

// The field is set before ProviderAssigned is called, so an override can already use the provider.
void TBrowserPage::SetProvider(TBrowserCustom* provider) {
  FProvider = provider;
  ProviderAssigned();
}

void TBrowserPage::OpenIn(int mode) {
  if (FProvider) FProvider->OpenLink(Link, mode);
}

// --- TBrowserError ------------------------------------------------------------------------------

TKRCustomPanel* TBrowserError::CreateView(const std::string&, TKRCustomPanel* host) {
  auto* view = new TKRImagePanel(this);
  view->SetFrame(fsSunken);
  view->SetColor(plat::RGB(168, 168, 168));
  view->SetParent(host);
  return view;
}

std::unique_ptr<TKRImage> TBrowserError::GetImage() { return ImageFromAddr("res>error"); }

// --- TBrowserAddressBox -------------------------------------------------------------------------

TBrowserAddressBox::TBrowserAddressBox(plat::TComponent* owner) : TKRComboBox(owner) {
  SetEditable(true);
}

// Enter is remembered, then removed from the flags before the inherited handling sees them.
// OnEnter comes last, after the box has processed the edit.
void TBrowserAddressBox::TextEdited(std::uint8_t& flags) {
  const bool enter = (flags & efEnterKey) != 0;
  if (enter) flags &= static_cast<std::uint8_t>(~efEnterKey);  // the form gets no Enter
  TKRComboBox::TextEdited(flags);
  if (enter && OnEnter) OnEnter(GetText());
}

// --- TBrowserTabPage ----------------------------------------------------------------------------

TBrowserTabPage::TBrowserTabPage(TBrowserWindow* window, plat::TComponent* owner)
    : TKRCustomPanel(owner), FWindow(window) {
  SetFrame(fsSolid);
  SetFrameWidth(0);
  FBackAction = TKRAction::Create(this, [this](TObject*) { Back(); }, "left", "Назад", "Назад", "");
  FForwardAction =
      TKRAction::Create(this, [this](TObject*) { Forward(); }, "right", "Вперед", "Вперед", "");
  FRefreshAction = TKRAction::Create(this, [this](TObject*) { Refresh(); }, "res>apply",
                                     "Обновить", "Обновить", "");
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, 2);
    TKRToolBar* bar = LayoutAddToolBar(false, tbkMedium, 2);
    bar->AddActionButton(FBackAction);
    bar->AddActionButton(FForwardAction);
    FAddress = new TBrowserAddressBox(bar);
    FAddress->OnEnter = [this](const std::string& address) { Navigate(address); };
    bar->AddControl(FAddress);
    FAddress->SetHorzPolicy(spStretch);
    bar->AddActionButton(FRefreshAction);
    // The empty panel that receives the provider's view. Its layout is kept in FHostLayout because
    // LoadPage adds the view to it and FreeProvider takes it out again.
    FHost = LayoutAddControl<TKRPanel>();
    FHost->SetFrame(fsSolid);
    FHost->SetFrameWidth(0);
    FHost->SetHorzPolicy(spStretch);
    FHost->SetVertPolicy(spStretch);
    FHostLayout = LayoutBegin(FHost, loVertical, 0, 0);
  }
  UpdateActions();
}

TBrowserTabPage::~TBrowserTabPage() { FreeProvider(); }

// The view leaves the layout while it still exists, and the fields are cleared before the provider
// is deleted, so code reached during the deletion finds no provider here.
void TBrowserTabPage::FreeProvider() {
  if (!FProvider) return;
  if (FView && FHostLayout) FHostLayout->RemoveItem(FView);
  TBrowserCustom* provider = FProvider;
  FProvider = nullptr;
  FView = nullptr;
  delete provider;
}

// Replaces the tab's content without touching the history, which is why Back and Forward can share
// it with Navigate. The previous provider is freed first, so callers must have asked CanLeave
// beforehand where the page may object.
void TBrowserTabPage::LoadPage(const std::string& address) {
  FreeProvider();
  FAddress->Text().SetText(address);
  TKRCustomPanel* view = nullptr;
  try {
    TClass providerClass = FindBrowserProvider(UrlScheme(address));
    if (!providerClass) RaiseError("Нет страницы для адреса");
    std::unique_ptr<TBrowserCustom> provider = providerClass->CreateAs<TBrowserCustom>();
    // The unique_ptr still owns the provider if the insertion throws; ownership is released only
    // afterwards.
    InsertComponent(provider.get());
    FProvider = provider.release();
    // The window is set before CreateView, so that the provider can already reach it while
    // building its view.
    FProvider->SetWindow(FWindow);
    view = FProvider->CreateView(UrlRest(address), FHost);
  } catch (const std::exception&) {
    // The error itself is not shown: the tab shows the error page instead.
    if (FProvider) {
      // CreateView may have failed with the provider already stored. It is removed so that the
      // test below falls through to the error provider.
      delete FProvider;
      FProvider = nullptr;
    }
    view = nullptr;
  }
  if (!FProvider) {
    FProvider = new TBrowserError(this);
    FProvider->SetWindow(FWindow);
    view = FProvider->CreateView(UrlRest(address), FHost);
  }
  FView = view;
  // A provider may return no view: the host then stays empty, and CanLeave allows leaving because
  // FView is null.
  if (view) {
    view->SetParent(FHost);
    view->SetHorzPolicy(spStretch);
    view->SetVertPolicy(spStretch);
    FHostLayout->AddItem(view);
    // Done last, so ProviderAssigned runs on a page that already has its parent and its place in
    // the layout.
    if (auto* page = dynamic_cast<TBrowserPage*>(view)) page->SetProvider(FProvider);
  }
  UpdateTab();
}

// Runs after every load, so the caption and image are renewed each time, while the close button is
// added only if the tab has none yet. Does nothing while the page is not among the window's tabs.
void TBrowserTabPage::UpdateTab() {
  TKRTabControl* tabs = FWindow ? FWindow->Tabs() : nullptr;
  if (!tabs || !FProvider) return;
  const int index = tabs->IndexOfPage(this);
  if (index < 0 || index >= tabs->TabCount()) return;
  TKRTab* tab = tabs->GetTab(index);
  tab->Text().SetText(FProvider->GetCaption());
  tab->Text().SetMargins({4, 0, 16, 0});
  tab->Image().SetImage(FProvider->GetImage());
  // The close button sits in the right margin of the tab's text.
  for (int i = 0; i < tab->ControlCount(); ++i) {
    if (dynamic_cast<TKRButton*>(tab->Controls(i))) return;
  }
  auto* close = new TKRButton(tab);
  close->SetFlat(true);
  close->Image().SetImageAddr("res>cancel");
  close->SetParent(tab);
  // The button spans from 15 to 3 pixels before the right edge, inside the 16 pixel text margin
  // set above. In a tab 24 high its top is at 6, which centres it.
  close->SetBounds(tab->Width() - 15, (tab->Height() - 12) / 2, 12, 12);
  close->SetAnchors(plat::akRight | plat::akTop);
  // Tabs closed one after another in quick succession each take their click.
  close->SetControlStyle(close->ControlStyle() & ~plat::csDoubleClicks);
  close->OnClick = [this](TObject*) {
    if (FWindow) FWindow->RequestCloseTab(this);
  };
}

// Cuts off everything ahead of the current position: with a, b, c, d and b current, opening x
// moves the position to 2, shrinks the list to three entries and leaves a, b, x. An address that
// ended in the error page is recorded too.
void TBrowserTabPage::Navigate(const std::string& address) {
  LoadPage(address);
  ++FHistoryPos;
  FHistory.resize(static_cast<std::size_t>(FHistoryPos) + 1);
  FHistory[static_cast<std::size_t>(FHistoryPos)] = address;
  UpdateActions();
}

bool TBrowserTabPage::CanLeave() {
  if (!FView) return true;
  return !FProvider || FProvider->CanLeave(FView);
}

// The position moves only once the page agrees to be left, so a refusal changes nothing. LoadPage
// is used instead of Navigate to keep the entries ahead for Forward.
void TBrowserTabPage::Back() {
  if (FHistoryPos <= 0 || !CanLeave()) return;
  --FHistoryPos;
  LoadPage(FHistory[static_cast<std::size_t>(FHistoryPos)]);
  UpdateActions();
}

void TBrowserTabPage::Forward() {
  if (FHistoryPos + 1 >= static_cast<int>(FHistory.size()) || !CanLeave()) return;
  ++FHistoryPos;
  LoadPage(FHistory[static_cast<std::size_t>(FHistoryPos)]);
  UpdateActions();
}

// Loads the text now in the address box, which may have been edited since the last load. Going
// through Navigate, it adds a history entry and drops those ahead.
void TBrowserTabPage::Refresh() {
  if (!CanLeave()) return;
  Navigate(FAddress->GetText());
}

void TBrowserTabPage::UpdateActions() {
  FBackAction->SetEnabled(FHistoryPos > 0);
  // The size is cast before subtracting: for an empty history an unsigned 0 - 1 would wrap to a
  // huge number and enable the action.
  FForwardAction->SetEnabled(FHistoryPos < static_cast<int>(FHistory.size()) - 1);
}

// --- TBrowserWindow -----------------------------------------------------------------------------

TBrowserWindow::TBrowserWindow(plat::TComponent* owner) : TKRStoredForm(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Системный браузер");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetBounds(Left(), Top(), 640, 480);
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 2, 0);
    FTabs = LayoutAddControl<TKRTabControl>();
    FTabs->SetAutoTabs(true);
    FTabs->SetHorzPolicy(spStretch);
    FTabs->SetVertPolicy(spStretch);
  }
}

TBrowserWindow::~TBrowserWindow() {
  // Deferred steps posted for this window find nothing from now on.
  FHandle.Reset();
  BeforeDestruction();
}

TBrowserTabPage* TBrowserWindow::TabPage(int index) const {
  return dynamic_cast<TBrowserTabPage*>(FTabs->GetPage(index));
}

TBrowserTabPage* TBrowserWindow::CurrentTab() const {
  return dynamic_cast<TBrowserTabPage*>(FTabs->ActivePage());
}

TBrowserTabPage* TBrowserWindow::NewTab() {
  auto* page = new TBrowserTabPage(this, FTabs);
  page->SetParent(FTabs);
  return page;
}

// Returns the window in which the address was opened, which is another one for kBrowseNewWindow,
// or null for an unknown mode.
TBrowserWindow* TBrowserWindow::Navigate(const std::string& address, int mode) {
  switch (mode) {
    case kBrowseHere: {
      TBrowserTabPage* page = CurrentTab();
      if (!page) page = NewTab();
      page->Navigate(address);
      return this;
    }
    case kBrowseNewTab: {
      TBrowserTabPage* page = NewTab();
      FTabs->SetActivePage(page);
      page->Navigate(address);
      return this;
    }
    case kBrowseNewWindow: {
      TBrowserWindow* window = CreateShown(Parent());
      // The new window has no tabs yet, so opening "here" makes its first one.
      window->Navigate(address, kBrowseHere);
      return window;
    }
    default:
      return nullptr;
  }
}

// Keeps the window from standing without tabs; called when the plugin opens it and after tabs were
// closed.
void TBrowserWindow::EnsureStartPage() {
  if (TabCount() == 0) Navigate("start:", kBrowseHere);
}

void TBrowserWindow::SetPending(const std::string& address, int mode) {
  FPendingAddress = address;
  FPendingMode = mode;
}

void TBrowserWindow::NavigatePending() { Navigate(FPendingAddress, FPendingMode); }

// The deletion is put off because the request comes from a button that sits on the tab being
// closed. A page that refuses to be left is not queued, and one already waiting is not queued
// twice.
void TBrowserWindow::RequestCloseTab(TBrowserTabPage* page) {
  const int index = FTabs->IndexOfPage(page);
  if (index < 0 || !page->CanLeave()) return;
  if (std::find(FClosing.begin(), FClosing.end(), page) != FClosing.end()) return;
  // Every click counts: a second tab asked for before the call runs is closed too.
  FClosing.push_back(page);
  // Only the first entry posts a call; pages added before it runs are handled by the same one.
  if (FClosing.size() == 1) AppSignals().PostCall(&RunTabClose, HandleArgument(Handle()));
}

void TBrowserWindow::CloseRequestedTab() {
  // The list is taken over before anything is deleted, so a request made during the deletions
  // starts a new list and posts its own call.
  const std::vector<TBrowserTabPage*> closing = std::move(FClosing);
  FClosing.clear();
  // A page no longer among the tabs went otherwise meanwhile.
  for (TBrowserTabPage* page : closing)
    if (FTabs->IndexOfPage(page) >= 0) delete page;
  EnsureStartPage();
}

// The inherited answer comes first, then the tabs in order; the first refusal ends the loop, and
// later pages are not asked.
void TBrowserWindow::CloseQuery(bool& canClose) {
  TKRStoredForm::CloseQuery(canClose);
  for (int i = 0; canClose && i < TabCount(); ++i) {
    if (TBrowserTabPage* page = TabPage(i)) canClose = page->CanLeave();
  }
}

TBrowserWindow* TBrowserWindow::CreateShown(plat::TWinControl* parent) {
  auto* window = new TBrowserWindow(nullptr);
  if (parent) window->SetParent(parent);
  window->SetVisible(true);
  window->BringToFront();
  return window;
}

// --- TBrowserPlugin -----------------------------------------------------------------------------

TBrowserPlugin::TBrowserPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Браузер";
  Description = "Браузер различных данных программы";
  ImageName = "view";
  Category = "Системные";
}

TBrowserPlugin::~TBrowserPlugin() = default;

// Without a client application FAction stays null, which the session methods check for. The action
// starts disabled and waits for SessionOpened.
void TBrowserPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  TClientApplication* client = GetClientApplication();
  if (!client) return;
  FAction = TKRAction::CreateNamed(
      this, [this](TObject* sender) { ActionExecute(sender); }, "view", "Системный браузер",
      "Системный браузер", "Администратор", "SystemBrowser");
  FAction->SetShortCut(plat::TextToShortCut("Ctrl+Alt+B"));
  FAction->SetEnabled(false);
  if (client->GetMainActions()) client->AddMainPanelActions({FAction});
}

// Only a designer login enables the action. The toolbar button is added just for a TClientSession;
// with other session kinds the action is enabled without it.
void TBrowserPlugin::SessionOpened() {
  if (!FAction) return;
  TClientApplication* client = GetClientApplication();
  TCustomSession* session = client ? client->GetClientSession() : nullptr;
  const bool designer = session && session->LoginInfo().LoginKind == lkDesigner;
  FAction->SetEnabled(designer);
  if (!designer) return;
  if (auto* clientSession = dynamic_cast<TClientSession*>(session)) {
    clientSession->AddToolbarActions({FAction});
  }
}

void TBrowserPlugin::SessionClosing() {
  if (FAction) FAction->SetEnabled(false);
}

TBrowserWindow* TBrowserPlugin::LastWindow() const { return WindowOf(FLastWindow); }

// Each execution opens another window, placed in the client's main panel or, without one, in the
// main form. Only the handle of the newest is kept, so LastWindow gives null after that window is
// destroyed.
void TBrowserPlugin::ActionExecute(TObject*) {
  TClientApplication* client = GetClientApplication();
  plat::TWinControl* parent = client ? client->GetMainPanel() : nullptr;
  if (!parent) parent = plat::Application().MainForm;
  TBrowserWindow* window = TBrowserWindow::CreateShown(parent);
  FLastWindow = window->Handle();
  window->EnsureStartPage();
}

}  // namespace kr
