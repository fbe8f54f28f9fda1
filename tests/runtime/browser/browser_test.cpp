// The system browser on the headless back end: addresses, tabs and their history, the error
// page, the link menu and copying a link, closing tabs, the start page's tiles and the access
// roles with the role dialog. A test provider ("test:") shows a page whose leaving can be
// refused and whose building fails for the rest "fail".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "metadata/model/decl_role.h"
#include "omui/om_desktop_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "runtime/browser/browser.h"
#include "runtime/browser/browser_pages.h"
#include "runtime/client/app_signals.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

// The texts as UTF-8, for readable comparisons.
std::vector<std::string> Utf8All(const std::vector<std::string>& texts) {
  std::vector<std::string> shown;
  for (const std::string& text : texts) shown.push_back(test::Utf8(text));
  return shown;
}

// Whether the test pages may be left.
bool gMayLeave = true;

// The page shown by the test provider. It counts how often a provider is bound to it, so a missing
// or repeated binding shows as a number other than 1.
class TTestBrowserView : public TBrowserPage {
 public:
  using TBrowserPage::TBrowserPage;
  // Reads the flag on each call, so a test can forbid or allow leaving while the page is already
  // open.
  bool CanClose() override { return gMayLeave; }
  void ProviderAssigned() override { ++Assigned; }
  int Assigned = 0;
};

// The provider behind "test:" addresses. The static Scheme and the virtual GetScheme give the same
// text, so the scheme is written in one place.
class TTestBrowserPage : public TBrowserCustom {
 public:
  KR_CLASS(TTestBrowserPage, TBrowserCustom)
  using TBrowserCustom::TBrowserCustom;
  static std::string Scheme() { return "test"; }
  std::string GetScheme() const override { return Scheme(); }
  // The failure is raised before the view is created, so there is no half-built view to dispose
  // of. Otherwise the view is made as a child of host and returned.
  TKRCustomPanel* CreateView(const std::string& rest, TKRCustomPanel* host) override {
    if (rest == "fail") RaiseError("страница не строится");
    auto* view = new TTestBrowserView(this);
    // Gives the page a link that differs from its own address: "test:copy" carries
    // "test:copy/next", which the copying test looks for.
    view->Link = "test:" + rest + "/next";
    view->SetParent(host);
    return view;
  }
  std::string GetCaption() override { return "Тест"; }
  std::unique_ptr<TKRImage> GetImage() override { return ImageFromAddr("view"); }
};

// Puts one browser window on the headless desktop for each test and removes whatever windows and
// notice the test left. Tests navigate, let queued work run, then read the current tab.
class BrowserTest : public test::OmDesktopTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, as the window below is parented to Desktop.
    OmDesktopTest::SetUp();
    InstallAppSignals();
    RegisterBrowserClasses();
    RegisterBrowserProvider<TTestBrowserPage>();
    // The flag is a global and outlives a single test, so it is reset here whatever the test
    // before did with it.
    gMayLeave = true;
    Window = new TBrowserWindow(nullptr);
    Window->SetParent(Desktop.get());
    Window->SetBounds(0, 0, 320, 240);
    Window->SetVisible(true);
    Run();
  }
  void TearDown() override {
    gMayLeave = true;
    // Windows are gathered first and deleted afterwards, so the registry is not being walked while
    // panels go away. The search also finds windows that a test opened beside Window, and it ends
    // before the base tears the desktop down.
    std::vector<TBrowserWindow*> windows;
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* window = dynamic_cast<TBrowserWindow*>(panel)) windows.push_back(window);
    }
    for (TBrowserWindow* window : windows) delete window;
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    OmDesktopTest::TearDown();
  }

  // Looks the tab up on each call, so after a navigation that opens or closes tabs it answers for
  // the tab that is current then. History follows it in the same way.
  TBrowserTabPage* Tab() const { return Window->CurrentTab(); }
  std::string Caption(int index) const {
    return Window->Tabs()->GetTab(index)->Text().Text();
  }
  std::vector<std::string> History() const { return Tab()->History(); }
  // Runs a deferred step queued by a link or a close button.
  void Pump() { Run(); }

  TBrowserWindow* Window = nullptr;
};

TEST(BrowserAddress, SchemeRestAndShortenedLinks) {
  struct Case {
    std::string Address, Scheme, Rest;
  };
  // The first colon ends the scheme, so "a:b:c" splits into "a" and "b:c". Without a colon both
  // parts are empty, and letter case is kept.
  for (const Case& c : std::vector<Case>{{"start:", "start", ""},
                                         {"data:7", "data", "7"},
                                         {"a:b:c", "a", "b:c"},
                                         {":x", "", "x"},
                                         {"nocolon", "", ""},
                                         {"", "", ""},
                                         {"Data:1", "Data", "1"}}) {
    SCOPED_TRACE(c.Address);
    EXPECT_EQ(c.Scheme, UrlScheme(c.Address));
    EXPECT_EQ(c.Rest, UrlRest(c.Address));
  }
  const std::string longLink = "data:" + std::string(145, '7');
  ASSERT_EQ(150u, longLink.size());
  const std::string shown = ShortenLink(longLink);
  // A shortened link has 100 characters: 97 from the link and 3 dots.
  EXPECT_EQ(100u, shown.size());
  const std::size_t dots = shown.find("...");
  ASSERT_NE(std::string::npos, dots);
  EXPECT_NEAR(static_cast<double>(dots), 48.0, 1.0) << "the dots sit in the middle";
  EXPECT_EQ(longLink.substr(0, dots), shown.substr(0, dots));
  // What the head does not use of the 97 goes to the tail. With the dots at 48, the last 49
  // characters of the link follow them, from offset 101 of 150.
  EXPECT_EQ(longLink.substr(longLink.size() - (97 - dots)), shown.substr(dots + 3));
  EXPECT_EQ("data:1", ShortenLink("data:1"));
  // Exactly 100 characters is still within the limit, so the text comes back unchanged.
  EXPECT_EQ(std::string(100, 'x'), ShortenLink(std::string(100, 'x')));
}

TEST_F(BrowserTest, StartMakesTheFirstTabAndANewTabModeAddsOne) {
  // A new window has no tab until a start page or an address is asked for.
  EXPECT_EQ(0, Window->TabCount());
  Window->EnsureStartPage();
  ASSERT_EQ(1, Window->TabCount());
  EXPECT_TEXT_EQ("Стартовая страница", Caption(0));
  EXPECT_NE(nullptr, dynamic_cast<TBrowserStartPage*>(Tab()->Provider()));
  Window->EnsureStartPage();
  EXPECT_EQ(1, Window->TabCount()) << "a window with a tab gets no second start page";

  Window->Navigate("test:7", kBrowseNewTab);
  ASSERT_EQ(2, Window->TabCount());
  EXPECT_EQ(1, Window->Tabs()->TabIndex()) << "the new tab is current";
  EXPECT_TEXT_EQ("Тест", Caption(1));
  EXPECT_EQ("test:7", Tab()->AddressBox()->GetText());
  auto* view = dynamic_cast<TTestBrowserView*>(Tab()->View());
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(1, view->Assigned) << "the provider is bound to a page view";
  // The binding holds both ways: the tab's provider is the one the view refers to.
  EXPECT_EQ(Tab()->Provider(), view->Provider());

  // Mode 0 replaces the current tab's page; an unknown mode does nothing.
  Window->Navigate("start:", kBrowseHere);
  EXPECT_EQ(2, Window->TabCount());
  EXPECT_TEXT_EQ("Стартовая страница", Caption(1));
  // The address itself could be built, so the null result is due to the mode alone.
  EXPECT_EQ(nullptr, Window->Navigate("test:1", 5));
  EXPECT_EQ(2, Window->TabCount());
}

TEST_F(BrowserTest, PagesThatCannotBeBuiltShowTheErrorPage) {
  // Each address fails for its own reason: no colon, a scheme with no provider, a build that
  // raises, a rest that the roles page does not take, a scheme in the wrong letter case, and an
  // empty text.
  for (const char* address : {"nocolon", "unknown:1", "test:fail", "omaccess:x", "Start:", ""}) {
    SCOPED_TRACE(address);
    Window->Navigate(address, kBrowseHere);
    EXPECT_TEXT_EQ("Ошибка", Caption(0));
    auto* error = dynamic_cast<TBrowserError*>(Tab()->Provider());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("error", error->GetScheme());
    auto* view = dynamic_cast<TKRCustomPanel*>(Tab()->View());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(plat::RGB(168, 168, 168), view->Color());
    EXPECT_EQ(address, History().back()) << "the history records the address all the same";
    EXPECT_EQ(address, Tab()->AddressBox()->GetText());
  }
  // The first navigation made the tab although the window had none, and the later ones reused it.
  EXPECT_EQ(1, Window->TabCount());
  // A page that builds again after the error page.
  Window->Navigate("test:ok", kBrowseHere);
  EXPECT_TEXT_EQ("Тест", Caption(0));
}

TEST_F(BrowserTest, HistoryGoesBackAndForwardAndANewAddressDropsTheForwardEntries) {
  Window->Navigate("test:a", kBrowseHere);
  // With a single entry there is nowhere to go in either direction.
  EXPECT_FALSE(Tab()->BackAction()->Enabled());
  EXPECT_FALSE(Tab()->ForwardAction()->Enabled());
  Window->Navigate("test:b", kBrowseHere);
  Window->Navigate("test:c", kBrowseHere);
  EXPECT_EQ((std::vector<std::string>{"test:a", "test:b", "test:c"}), History());
  EXPECT_TRUE(Tab()->BackAction()->Enabled());

  // The tool row's buttons, pressed with the mouse.
  ASSERT_TRUE(Tab()->BackAction()->Execute());
  ASSERT_TRUE(Tab()->BackAction()->Execute());
  // Three entries put the position at 2, and two steps back bring it to 0. The step forward below
  // makes it 1.
  EXPECT_EQ(0, Tab()->HistoryPos());
  EXPECT_EQ("test:a", Tab()->AddressBox()->GetText());
  EXPECT_FALSE(Tab()->BackAction()->Enabled());
  EXPECT_TRUE(Tab()->ForwardAction()->Enabled());
  ASSERT_TRUE(Tab()->ForwardAction()->Execute());
  EXPECT_EQ("test:b", Tab()->AddressBox()->GetText());
  EXPECT_EQ(3u, History().size()) << "moving does not change the history";

  // The position is 1, so "test:c" at index 2 is dropped and "test:d" takes its place, leaving
  // nothing ahead.
  Window->Navigate("test:d", kBrowseHere);
  EXPECT_EQ((std::vector<std::string>{"test:a", "test:b", "test:d"}), History());
  EXPECT_FALSE(Tab()->ForwardAction()->Enabled());

  // A page that may not be left stays: back, refresh and the tab's close do nothing.
  gMayLeave = false;
  Tab()->Back();
  EXPECT_EQ(2, Tab()->HistoryPos());
  Tab()->Refresh();
  // A refresh adds an entry when it goes through, as the end of this test shows, so an unchanged
  // count of 3 means it was refused.
  EXPECT_EQ(3u, History().size());
  // Starts as true, so a false afterwards can only have been set by the query.
  bool canClose = true;
  Window->CloseQuery(canClose);
  EXPECT_FALSE(canClose);
  gMayLeave = true;
  // Refresh opens the typed address as a new entry.
  Tab()->AddressBox()->Text().SetText("test:e");
  Tab()->Refresh();
  EXPECT_EQ((std::vector<std::string>{"test:a", "test:b", "test:d", "test:e"}), History());
}

TEST_F(BrowserTest, EnterInTheAddressBoxNavigates) {
  Window->Navigate("test:a", kBrowseHere);
  TBrowserAddressBox* box = Tab()->AddressBox();
  // Typed keys go to the focused control, so the box needs the focus before the back end sends
  // text.
  box->SetFocus();
  Run();
  Backend->TypeText("test:typed");
  Backend->Key(plat::VK_RETURN);
  Run();
  // The entry is the typed text alone, so typing replaced the "test:a" that was in the box and was
  // not added to it.
  EXPECT_EQ((std::vector<std::string>{"test:a", "test:typed"}), History());
  EXPECT_TEXT_EQ("Тест", Caption(0));
}

TEST_F(BrowserTest, TheLinkMenuOpensInANewTabOrANewWindowAndCopies) {
  Window->Navigate("test:a", kBrowseHere);
  // Kept from the first tab. It stays usable below because links opened in a new tab or window
  // leave this tab's page in place.
  TBrowserCustom* provider = Tab()->Provider();
  // The first item ("Открыть во вкладке") by the keyboard.
  Script.Steps.push_back([this] {
    Backend->Key(plat::VK_DOWN);
    Backend->Key(plat::VK_RETURN);
  });
  // The key presses were queued beforehand, because they have to arrive while the menu is open.
  provider->ShowLinkMenu("test:menu", {-1, -1});
  // Choosing the item only queues the opening, so the new tab can be checked once the queue has
  // run.
  Pump();
  // The menu object can still be read after it has closed, which lets the captions be checked
  // here.
  ASSERT_NE(nullptr, provider->LinkMenu());
  std::vector<std::string> captions;
  plat::TMenuItem* items = provider->LinkMenu()->Items();
  for (int i = 0; i < items->Count(); ++i) {
    auto* item = static_cast<TKRMenuItem*>(items->Items(i));
    captions.push_back(item->IsSeparator() ? "-" : item->CaptionContainer().Text());
  }
  EXPECT_EQ(Utf8All({"Открыть во вкладке", "Открыть в новом окне", "Открыть", "-",
                     "Скопировать ссылку"}),
            Utf8All(captions));
  ASSERT_EQ(2, Window->TabCount());
  EXPECT_EQ(1, Window->Tabs()->TabIndex());
  EXPECT_EQ("test:menu", Tab()->AddressBox()->GetText());

  // Each link action of the provider with the remembered link.
  provider->SetLink("test:win");
  provider->OpenWindowAction()->Execute();
  Pump();
  EXPECT_EQ(2, Window->TabCount()) << "a new window, not a tab";
  // The new window is not returned by the action, so it is looked up in the panel registry as the
  // browser window that is not the fixture's own.
  TBrowserWindow* other = nullptr;
  for (TKRCustomPanel* panel : PanelRegistry()) {
    if (auto* window = dynamic_cast<TBrowserWindow*>(panel); window && window != Window) {
      other = window;
    }
  }
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(Desktop.get(), other->Parent());
  ASSERT_EQ(1, other->TabCount());
  EXPECT_EQ("test:win", other->CurrentTab()->AddressBox()->GetText());

  provider->SetLink("test:here");
  provider->OpenAction()->Execute();
  Pump();
  EXPECT_EQ("test:here", Tab()->AddressBox()->GetText());
  // The count stays at 2, so the link replaced a page and did not add a tab.
  EXPECT_EQ(2, Window->TabCount());

  // Copying a long link: the clipboard gets it whole, the notice shows it shortened.
  const std::string link = "test:" + std::string(145, 'q');
  Window->Navigate("test:copy", kBrowseHere);
  // The provider is fetched anew, because navigating here has just replaced the page of the
  // current tab.
  Tab()->Provider()->SetLink(link);
  Tab()->Provider()->CopyAction()->Execute();
  // No queue is run in between: copying takes effect at once, unlike opening a link. The clipboard
  // holds all 150 characters, while the notice shows 100.
  EXPECT_EQ(link, Backend->Clipboard);
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice);
  EXPECT_TEXT_EQ("Скопировано в буфер обмена", notice->TitlePanel()->Text().Text());
  EXPECT_EQ(ShortenLink(link), notice->TextPanel()->Text().Text());
  EXPECT_EQ(100u, notice->TextPanel()->Text().Text().size());

  // A page view copies its own link through its provider.
  auto* view = dynamic_cast<TTestBrowserView*>(Tab()->View());
  ASSERT_NE(nullptr, view);
  view->CopyAction()->Execute();
  EXPECT_EQ("test:copy/next", Backend->Clipboard);
  view->OpenTabAction()->Execute();
  Pump();
  EXPECT_EQ(3, Window->TabCount());
  EXPECT_EQ("test:copy/next", Tab()->AddressBox()->GetText());
}

TEST_F(BrowserTest, ClosingTabsAndTheLastOneBringsTheStartPageBack) {
  Window->Navigate("test:a", kBrowseHere);
  Window->Navigate("test:b", kBrowseNewTab);
  Run();
  // The close button of the second tab, clicked with the mouse.
  auto closeButton = [this](int index) -> TKRButton* {
    // The first button found among the tab header's children is taken as its close button; a
    // header without one gives null.
    TKRTab* tab = Window->Tabs()->GetTab(index);
    for (int i = 0; i < tab->ControlCount(); ++i) {
      if (auto* button = dynamic_cast<TKRButton*>(tab->Controls(i))) return button;
    }
    return nullptr;
  };
  TKRButton* close = closeButton(1);
  ASSERT_NE(nullptr, close);
  EXPECT_TRUE(close->Visible());
  gMayLeave = false;
  Window->RequestCloseTab(Window->TabPage(1));
  // The close is deferred, so the queue must run before the count of 2 can show that the page
  // refused.
  Run();
  EXPECT_EQ(2, Window->TabCount()) << "a page that may not be left keeps its tab";
  gMayLeave = true;
  // ClickStep returns a callable step, and the second pair of parentheses runs it right away.
  ClickStep(close)();
  Run();
  ASSERT_EQ(1, Window->TabCount());
  EXPECT_EQ("test:a", Tab()->AddressBox()->GetText());
  close = closeButton(0);
  ASSERT_NE(nullptr, close);
  ClickStep(close)();
  Run();
  ASSERT_EQ(1, Window->TabCount());
  EXPECT_TEXT_EQ("Стартовая страница", Caption(0));
  // The replacement tab begins with its own history; "test:a" from the closed tab is not in it.
  EXPECT_EQ((std::vector<std::string>{"start:"}), History());
}

// Two tabs asked to close before the deferred close runs both close; a tab asked twice closes once.
TEST_F(BrowserTest, EveryTabAskedToCloseBeforeTheCloseRunsCloses) {
  Window->Navigate("test:a", kBrowseHere);
  Window->Navigate("test:b", kBrowseNewTab);
  Window->Navigate("test:c", kBrowseNewTab);
  Run();
  ASSERT_EQ(3, Window->TabCount());
  // All three requests come before the queue runs, so indexes 1 and 2 still name the tabs of
  // "test:b" and "test:c". Were the first close immediate, index 2 would no longer exist for the
  // next call.
  Window->RequestCloseTab(Window->TabPage(1));
  Window->RequestCloseTab(Window->TabPage(2));
  Window->RequestCloseTab(Window->TabPage(2));
  Run();
  ASSERT_EQ(1, Window->TabCount());
  EXPECT_EQ("test:a", Tab()->AddressBox()->GetText());
}

TEST_F(BrowserTest, StartPageTilesOpenTheirLinksAndShowTheLinkMenu) {
  Window->EnsureStartPage();
  Run();
  auto* start = dynamic_cast<TBrowserStartPage*>(Tab()->Provider());
  ASSERT_NE(nullptr, start);
  std::vector<std::string> links;
  for (TBrowserTile* tile : start->Tiles()) {
    links.push_back(tile->Link());
    EXPECT_EQ(tile->Link(), tile->Hint());
    EXPECT_EQ(80, tile->Width());
    EXPECT_EQ(80, tile->Height());
    EXPECT_TRUE(tile->Visible());
  }
  EXPECT_EQ((std::vector<std::string>{"data:1", "omscheme:", "start:", "omaccess:"}), links);
  ASSERT_EQ(4u, start->Tiles().size());
  // A right click shows the link menu for the tile's link (closed with Esc).
  Script.Steps.push_back([this] { Backend->Key(plat::VK_ESCAPE); });
  TBrowserTile* data = start->Tiles()[0];
  // Tiles are 80 by 80, so 40, 40 is the middle. It is converted because the back end's click gets
  // a screen position.
  const plat::TPoint centre = data->ClientToScreen({40, 40});
  Backend->Click(centre, 1);
  Run();
  // Showing the menu stores the tile's link in the provider, where the menu's actions pick it up.
  EXPECT_EQ("data:1", start->Link());
  EXPECT_EQ(1u, History().size()) << "the right click opens nothing";
  // A right click with a modifier shows no menu.
  TKRClickRec withShift{.Sender = data, .Button = plat::TMouseButton::mbRight,
                        .Shift = plat::ssShift, .Client = {40, 40}, .Screen = centre};
  // Clears the link left by the first right click, so that a menu shown by the next one would be
  // noticed.
  start->SetLink("");
  data->DoClick(withShift);
  EXPECT_EQ("", start->Link());
  // "Классы" opens the start page itself in the same tab.
  TBrowserTile* classes = start->Tiles()[2];
  classes->DoClick({.Sender = classes, .Button = plat::TMouseButton::mbLeft});
  Run();
  EXPECT_EQ(1, Window->TabCount());
  // Opening the address that is already shown still adds an entry; equal neighbours are not
  // merged.
  EXPECT_EQ((std::vector<std::string>{"start:", "start:"}), History());
  EXPECT_TEXT_EQ("Стартовая страница", Caption(0));
  // A left click with the mouse opens the tile's link in the same tab.
  start = dynamic_cast<TBrowserStartPage*>(Tab()->Provider());
  // The navigation replaced the tab's page, so the provider is looked up again and the tile
  // pointers taken earlier are not used after it.
  ASSERT_NE(nullptr, start);
  ClickStep(start->Tiles()[0])();
  Run();
  EXPECT_EQ((std::vector<std::string>{"start:", "start:", "data:1"}), History());
}

TEST_F(BrowserTest, ARoleMadeInTheDialogShowsWhenThePageOpensAgain) {
  auto roleNames = [this] {
    // Gives an empty list when the current tab shows some other page, so a wrong page appears as a
    // mismatch and not as a null access.
    auto* view = dynamic_cast<TBrowserRolesView*>(Tab()->View());
    std::vector<std::string> names;
    if (!view) return names;
    for (int i = 0; i < view->Tree()->Items()->Count(); ++i) {
      names.push_back(static_cast<TKRTreeItem*>(view->Tree()->Items()->GetItem(i))->Text());
    }
    return Utf8All(names);
  };
  Window->Navigate("omaccess:", kBrowseHere);
  EXPECT_TEXT_EQ("Права доступа", Caption(0));
  // The declaration may hold roles already, so the test compares with this list and does not
  // assume an empty tree.
  const std::vector<std::string> before = roleNames();
  auto* view = dynamic_cast<TBrowserRolesView*>(Tab()->View());
  ASSERT_NE(nullptr, view);
  view->AddRoleAction()->Execute();
  Run();
  TOMRolePropPanel* dialog = view->Dialog();
  ASSERT_NE(nullptr, dialog);
  // The dialog is not modal, so the call that opened it has returned and the test can fill it in
  // directly.
  EXPECT_FALSE(dialog->IsModal());
  EXPECT_TEXT_EQ("Создание роли доступа", dialog->GetCaption()->Text());
  dialog->NameEdit()->Text().SetText("Кассиры");
  dialog->ActionOk->Execute();
  Run();
  EXPECT_EQ(nullptr, view->Dialog()) << "OK closes the dialog";
  EXPECT_EQ(before, roleNames()) << "the open page is not refreshed";
  bool found = false;
  TDeclRoles& roles = *Global().Declaration()->Roles;
  // Roles are numbered from 1 to Count inclusive, not from 0. This looks in the declaration
  // itself, so the role is known to exist before the page is opened again.
  for (int n = 1; n <= roles.Count(); ++n) found = found || roles.RoleAt(n)->Name == "Кассиры";
  EXPECT_TRUE(found);
  Window->Navigate("omaccess:", kBrowseHere);
  std::vector<std::string> after = before;
  // The new role is expected last, after the ones that were there, so the order of the tree is
  // checked too.
  after.push_back(test::Utf8("Кассиры"));
  EXPECT_EQ(after, roleNames());
}

}  // namespace
}  // namespace kr
