// The system browser: a designer's window of tabs in which every page is named by a text address
// "scheme:rest". A page provider class is registered per scheme; the tab finds the provider of
// the address's scheme, lets it build the page's view from the rest and keeps a back and forward
// history. Pages offer links that open in the same tab, in a new tab or in a new window, or go to
// the clipboard. An address whose page cannot be built (no provider for its scheme, or the
// provider raised) shows the error page in that tab; the history still records it.
//
// Deferred steps (a link opened from a page, a tab closed by its button) run from the message
// loop through the window's handle, so a window freed meanwhile is simply not reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/class_list.h"
#include "platform/handle_table.h"
#include "runtime/base/bases.h"
#include "runtime/session/client_plugins.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/tabs.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"

namespace kr {

class TBrowserWindow;
class TBrowserTabPage;

// Navigation modes.
constexpr int kBrowseHere = 0;
constexpr int kBrowseNewTab = 1;
constexpr int kBrowseNewWindow = 2;

// The part before the first ":" and the part after it; both empty without a ":".
std::string UrlScheme(const std::string& address);
std::string UrlRest(const std::string& address);
// The address as a notice shows it: at most `limit` characters, the cut part replaced by "..."
// in the middle.
std::string ShortenLink(const std::string& address, std::size_t limit = 100);

// A page provider: one instance per open page, owned by its tab page; it owns its view.
class TBrowserCustom : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TBrowserCustom)
  explicit TBrowserCustom(plat::TComponent* owner = nullptr);
  ~TBrowserCustom() override;

  TBrowserWindow* Window() const;
  void SetWindow(TBrowserWindow* window);

  TKRAction* OpenAction() const { return FOpenAction; }
  TKRAction* OpenTabAction() const { return FOpenTabAction; }
  TKRAction* OpenWindowAction() const { return FOpenWindowAction; }
  TKRAction* CopyAction() const { return FCopyAction; }
  // The link menu (nil until first shown) and the link it acts on.
  TKRPopupMenu* LinkMenu() const { return FMenu; }
  const std::string& Link() const { return FLink; }
  void SetLink(const std::string& link) { FLink = link; }

  // --- Virtual operations ---
  // A view that is a browser page decides itself (its CanClose); any other view may be left.
  virtual bool CanLeave(plat::TControl* view);
  // The scheme this provider serves (the class's; see RegisterBrowserProvider).
  virtual std::string GetScheme() const = 0;
  // The view of the address rest, owned by the provider and parented to the host.
  virtual TKRCustomPanel* CreateView(const std::string& rest, TKRCustomPanel* host) = 0;
  virtual std::string GetCaption() = 0;
  virtual std::unique_ptr<TKRImage> GetImage() = 0;

  // --- Links ---
  // Keeps the address and mode as the window's pending navigation and posts its run.
  void OpenLink(const std::string& address, int mode);
  // Remembers the address and pops the menu up at the screen point; (-1, -1): at the cursor.
  void ShowLinkMenu(const std::string& address, plat::TPoint point);
  // The remembered link to the clipboard, and a notice that shows it shortened.
  void CopyLink();
  // OpenLink of the remembered link in the action's mode.
  void OpenLinkAction(TKRCustomAction* action);

 private:
  void BuildMenu();

  std::uint32_t FWindow = 0;  // the window's handle: the window may go first
  TKRAction* FOpenAction = nullptr;  // owned as components
  TKRAction* FOpenTabAction = nullptr;
  TKRAction* FOpenWindowAction = nullptr;
  TKRAction* FCopyAction = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  std::string FLink;
};

// The base of views that show links: the same open and copy actions over its own link, opening
// through its provider.
class TBrowserPage : public TKRPropPanelCustom {
 public:
  explicit TBrowserPage(plat::TComponent* owner = nullptr);

  TKRAction* OpenAction() const { return FOpenAction; }
  TKRAction* OpenTabAction() const { return FOpenTabAction; }
  TKRAction* OpenWindowAction() const { return FOpenWindowAction; }
  TKRAction* CopyAction() const { return FCopyAction; }
  std::string Link;
  TBrowserCustom* Provider() const { return FProvider; }
  // Binds the provider, then ProviderAssigned.
  void SetProvider(TBrowserCustom* provider);

  // True here.
  virtual bool CanClose() { return true; }
  // Empty here.
  virtual void ProviderAssigned() {}

 private:
  void OpenIn(int mode);

  TBrowserCustom* FProvider = nullptr;
  TKRAction* FOpenAction = nullptr;
  TKRAction* FOpenTabAction = nullptr;
  TKRAction* FOpenWindowAction = nullptr;
  TKRAction* FCopyAction = nullptr;
};

// The page shown for an address that has no page: an empty sunken grey panel.
class TBrowserError : public TBrowserCustom {
 public:
  KR_CLASS(TBrowserError, TBrowserCustom)
  using TBrowserCustom::TBrowserCustom;
  static std::string Scheme() { return "error"; }
  std::string GetScheme() const override { return Scheme(); }
  TKRCustomPanel* CreateView(const std::string& rest, TKRCustomPanel* host) override;
  std::string GetCaption() override { return "Ошибка"; }
  std::unique_ptr<TKRImage> GetImage() override;
};

// The provider registry: classes descending from TBrowserCustom, each with its scheme.
TClassList& BrowserProviderList();
void RegisterBrowserProvider(TClass providerClass, const std::string& scheme);
template <class T>
void RegisterBrowserProvider() {
  RegisterBrowserProvider(&T::ClassInfo(), T::Scheme());
}
// The registered class serving exactly that scheme; nil when none.
TClass FindBrowserProvider(const std::string& scheme);

// The address entry of a tab: Enter navigates to the typed text.
class TBrowserAddressBox : public TKRComboBox {
 public:
  explicit TBrowserAddressBox(plat::TComponent* owner = nullptr);
  std::function<void(const std::string& address)> OnEnter;
  void TextEdited(std::uint8_t& flags) override;
};

// One tab: a tool row (back, forward, the address, refresh) over the host of the page's view.
class TBrowserTabPage : public TKRCustomPanel {
 public:
  explicit TBrowserTabPage(TBrowserWindow* window, plat::TComponent* owner = nullptr);
  ~TBrowserTabPage() override;

  TBrowserWindow* Window() const { return FWindow; }
  TBrowserCustom* Provider() const { return FProvider; }
  // The view the host shows; nil when none.
  plat::TControl* View() const { return FView; }
  TKRCustomPanel* Host() const { return FHost; }
  TBrowserAddressBox* AddressBox() const { return FAddress; }
  TKRAction* BackAction() const { return FBackAction; }
  TKRAction* ForwardAction() const { return FForwardAction; }
  TKRAction* RefreshAction() const { return FRefreshAction; }
  const std::vector<std::string>& History() const { return FHistory; }
  int HistoryPos() const { return FHistoryPos; }

  // Loads the page of the address (the error page when it cannot be built) without touching
  // the history.
  void LoadPage(const std::string& address);
  // A new history entry after the current one (forward entries are dropped), then its page.
  void Navigate(const std::string& address);
  void Back();
  void Forward();
  // Navigates to the text of the address box.
  void Refresh();
  bool CanLeave();
  void UpdateActions();

 private:
  void FreeProvider();
  void UpdateTab();

  TBrowserWindow* FWindow;
  TBrowserCustom* FProvider = nullptr;  // owned as a component
  plat::TControl* FView = nullptr;       // owned by the provider
  TKRCustomPanel* FHost = nullptr;
  TKRLayout* FHostLayout = nullptr;
  TBrowserAddressBox* FAddress = nullptr;
  TKRAction* FBackAction = nullptr;
  TKRAction* FForwardAction = nullptr;
  TKRAction* FRefreshAction = nullptr;
  std::vector<std::string> FHistory;
  int FHistoryPos = -1;
};

class TBrowserWindow : public TKRStoredForm {
 public:
  explicit TBrowserWindow(plat::TComponent* owner = nullptr);
  ~TBrowserWindow() override;

  // The window's handle for deferred steps (plat::GlobalHandleTable, as TBrowserWindow).
  std::uint32_t Handle() const { return FHandle.Value(); }
  TKRTabControl* Tabs() const { return FTabs; }
  int TabCount() const { return FTabs->PageCount(); }
  TBrowserTabPage* TabPage(int index) const;
  // The tab page of the active tab; nil without tabs.
  TBrowserTabPage* CurrentTab() const;

  // 0: in the current tab (a first one is made when none); 1: in a new tab, made current; 2: in
  // a new window shown over the main panel; other modes: nothing. Answers the window the page
  // opened in (nil for other modes).
  TBrowserWindow* Navigate(const std::string& address, int mode);
  void EnsureStartPage();
  // The pending navigation that a link's deferred call runs.
  void SetPending(const std::string& address, int mode);
  void NavigatePending();
  const std::string& PendingAddress() const { return FPendingAddress; }
  // A tab's close button: when its page may be left, remembers the index and posts the close.
  void RequestCloseTab(TBrowserTabPage* page);
  // Frees the tab page at the remembered index and opens the start page when none remains.
  void CloseRequestedTab();

  // A new browser window parented to the control (the main panel), shown.
  static TBrowserWindow* CreateShown(plat::TWinControl* parent);

  void CloseQuery(bool& canClose) override;

 private:
  TBrowserTabPage* NewTab();

  plat::TObjectHandle<TBrowserWindow> FHandle{this};
  TKRTabControl* FTabs = nullptr;
  std::string FPendingAddress;
  int FPendingMode = 0;
  // Tabs whose close was asked for, closed by the deferred call in the order asked.
  std::vector<TBrowserTabPage*> FClosing;
};

// The plug-in that offers the browser to designers: one action, Ctrl+Alt+B.
class TBrowserPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TBrowserPlugin, TCoreClientPlugin)
  explicit TBrowserPlugin(plat::TComponent* owner = nullptr);
  ~TBrowserPlugin() override;

  void AfterConstruction() override;
  void SessionOpened() override;
  void SessionClosing() override;

  TKRAction* BrowserAction() const { return FAction; }
  // The window the action opened last; nil when it was closed.
  TBrowserWindow* LastWindow() const;

 private:
  void ActionExecute(TObject* sender);

  TKRAction* FAction = nullptr;
  std::uint32_t FLastWindow = 0;
};

// The browser's classes: the plug-in, and the providers of the start page and the access roles.
void RegisterBrowserClasses();

}  // namespace kr
