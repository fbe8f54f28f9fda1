// Property panels and their dialogs on the headless desktop: a panel shown alone in a host
// dialog (load, OK, Apply, Cancel, Escape, the caption bar's close), the tree page dialog with its
// page tree and the refusal of Apply while a page cannot apply, the wizard's navigation with its
// history, the list dialog and list panel, and the input dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/registry/registry.h"
#include "platform/gui/keys.h"
#include "ui/controls/form_fixture.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/images/image.h"
#include "ui/images/image_stores.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test::forms {
namespace {

// A property panel that records what its host asks of it, in one log shared by several panels.
class TProbePanel : public TKRPropPanelCustom {
 public:
  using TKRPropPanelCustom::TKRPropPanelCustom;
  // The count and the log entry come before the refusal is raised, so a refused apply still counts
  // as one: after one successful Apply and one refused OK, Applied is 2.
  void ApplyValues() override {
    ++Applied;
    if (Log) Log->push_back(Caption() + ":apply");
    if (!Refusal.empty()) RaiseError(Refusal);
  }
  void LoadValues() override {
    ++Loaded;
    if (Log) Log->push_back(Caption() + ":load");
  }
  // Cancels are counted but not logged, so a test that compares Log sees loads and applies alone
  // and has to check Cancelled separately.
  void CancelValues() override { ++Cancelled; }
  int Applied = 0;
  int Loaded = 0;
  int Cancelled = 0;
  // While this is empty, applying succeeds. A test can fill it in the middle of a modal run, and
  // the next ApplyValues then raises an error with this text.
  std::string Refusal;
  // Borrowed, not owned: the vector has to outlive the calls made on the panel. Null turns logging
  // off, and the counters work either way.
  std::vector<std::string>* Log = nullptr;
};

// Makes the desktop the application's main form and gathers the messages of errors that reach the
// application's handler. An error raised by an action during a modal run therefore ends up in
// Errors, where the test can read it, and the run goes on.
class PropDialogTest : public FormTest {
 protected:
  void SetUp() override {
    // The base goes first because the next line already reads Desktop.
    FormTest::SetUp();
    App().MainForm = Desktop.get();
    App().OnException = [this](const std::exception& error) { Errors.push_back(error.what()); };
  }
  void TearDown() override {
    // Cleared before the base tears down, so that the application does not go on pointing at a
    // desktop that is being taken apart.
    App().MainForm = nullptr;
    FormTest::TearDown();
  }

  // A dialog on the desktop filling the screen, so its buttons can be clicked.
  template <class T>
  T* AddDialog() {
    // The caller gets a plain pointer and deletes the dialog itself before the test ends, usually
    // after reading the counters of the panels inside it.
    auto* dialog = new T();
    dialog->SetParent(Desktop.get());
    dialog->SetBounds(0, 0, 200, 150);
    return dialog;
  }
  // Shows a dialog without a modal run: its first show loads it.
  void Show(TKRCustomForm* form) {
    form->SetLayoutVisible(true);
    Run();
  }
  void CtrlEnter() { Key(plat::VK_RETURN, plat::ssCtrl); }

  std::vector<std::string> Errors;
};

// --- A property panel shown alone ---

TEST_F(PropDialogTest, HostDialogEndsByButtonKeyOrCloseAndTellsThePanel) {
  // One row for each way of ending the dialog. Applied and Cancelled are the panel's counts after
  // the run. Cancel and Escape both give mrCancel without telling the panel, while the two closes
  // through the caption bar also give mrCancel but do call CancelValues once.
  struct TCase {
    const char* Name;
    std::function<void(TKRPropHostDialog*)> End;
    std::int32_t Result;
    int Applied, Cancelled;
  };
  const TCase cases[] = {
      {"OK button", [this](TKRPropHostDialog* d) { ClickStep(d->ButtonOk)(); }, mrOk, 1, 0},
      // The dialog's own shortcut goes through the panel's OK, so the panel applies first.
      {"Ctrl+Enter", [this](TKRPropHostDialog*) { CtrlEnter(); }, mrOk, 1, 0},
      {"Cancel button", [this](TKRPropHostDialog* d) { ClickStep(d->ButtonCancel)(); }, mrCancel,
       0, 0},
      {"Escape", [this](TKRPropHostDialog*) { Key(plat::VK_ESCAPE); }, mrCancel, 0, 0},
      {"caption bar close", [](TKRPropHostDialog* d) { EXPECT_TRUE(d->Close()); }, mrCancel, 0,
       1},
      // The button itself, clicked while the modal run blocks everything but the dialog.
      {"caption bar close button",
       [this](TKRPropHostDialog* d) { ClickStep(d->Header()->CloseButton())(); }, mrCancel, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* dialog = AddDialog<TKRPropHostDialog>();
    auto* panel = new TProbePanel(dialog);
    dialog->SetPanel(panel);
    // Queued before ShowModal, which does not return until the dialog has ended. Capturing by
    // reference is fine here because the step runs inside that call, while both c and dialog are
    // still alive.
    Script.Steps.push_back([&] { c.End(dialog); });
    EXPECT_EQ(dialog->ShowModal(), c.Result);
    EXPECT_FALSE(Script.Stalled);
    // Loading happens once per dialog however it ends: an OK that applies does not load the panel
    // again.
    EXPECT_EQ(panel->Loaded, 1);
    EXPECT_EQ(panel->Applied, c.Applied);
    EXPECT_EQ(panel->Cancelled, c.Cancelled);
    EXPECT_TRUE(Errors.empty());
    delete dialog;
  }
}

// Five steps share one modal run: Apply, a look at the state, a refused Ctrl+Enter, another look,
// and Cancel to get out. Each look has a step of its own so that it sees the dialog after the
// action before it has been dealt with.
TEST_F(PropDialogTest, HostDialogApplyKeepsItOpenWithoutReloadAndRefusalKeepsItOpen) {
  auto* dialog = AddDialog<TKRPropHostDialog>();
  auto* panel = new TProbePanel(dialog);
  dialog->SetPanel(panel);
  bool openAfterApply = false, openAfterRefusal = false;
  // Starts at a value no load count can have, so the comparison with 1 fails if the step that
  // fills it never runs.
  int loadsAfterApply = -1;
  Script.Steps.push_back([&] { panel->ApplyAction()->Execute(); });
  Script.Steps.push_back([&] {
    openAfterApply = dialog->IsModal() && dialog->ModalResult() == mrNone;
    loadsAfterApply = panel->Loaded;
    // Set after the first Apply has gone through, so that the first apply succeeds and the
    // Ctrl+Enter in the next step is the one refused.
    panel->Refusal = "Значение не принято";
  });
  Script.Steps.push_back([&] { CtrlEnter(); });
  Script.Steps.push_back([&] { openAfterRefusal = dialog->IsModal(); });
  Script.Steps.push_back(ClickStep(dialog->ButtonCancel));
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_TRUE(openAfterApply);
  EXPECT_EQ(loadsAfterApply, 1) << "Apply does not reload the panel";
  EXPECT_TRUE(openAfterRefusal) << "a refused OK never reaches the dialog's OK";
  // One from the Apply action and one from the refused OK, which is counted before it raises its
  // error.
  EXPECT_EQ(panel->Applied, 2);
  EXPECT_EQ(panel->Cancelled, 0);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "Значение не принято");
  delete dialog;
}

// Follows a panel through being set, set again, replaced and freed. The first panel's horizontal
// policy shows the path: spMinimum before, spHint while the dialog holds it unshown, and spMinimum
// again once the second panel takes its place.
TEST_F(PropDialogTest, HostDialogTakesThePanelsLooksAndActionsAndGivesThemBack) {
  auto* dialog = AddDialog<TKRPropHostDialog>();
  auto* first = new TProbePanel(dialog);
  first->SetCaption("Свойства");
  first->SetImageAddr("res>info");
  first->SetHorzPolicy(spMinimum);
  auto* second = new TProbePanel(dialog);
  dialog->SetPanel(first);
  dialog->SetPanel(first);  // the same panel again changes nothing
  EXPECT_EQ(dialog->GetCaption()->Text(), "Свойства");
  EXPECT_EQ(dialog->GetIcon()->ImageAddr(), "res>info");
  EXPECT_EQ(dialog->ButtonOk->Action(), first->OKAction());
  EXPECT_EQ(dialog->ButtonApply->Action(), first->ApplyAction());
  EXPECT_EQ(dialog->ButtonCancel->Action(), first->CancelAction());
  EXPECT_EQ(first->HorzPolicy(), spHint) << "the dialog takes the panel's size while it opens";
  EXPECT_EQ(dialog->StoredControls, std::vector<plat::TControl*>{first});

  // A disabled panel OK disables the dialog's OK button and its Ctrl+Enter.
  first->OKAction()->SetEnabled(false);
  // The button has no state of its own to set here: it shares the panel's OK action, so disabling
  // the action disables the button.
  EXPECT_FALSE(dialog->ButtonOk->GetEnabled());

  dialog->SetPanel(second);
  EXPECT_EQ(dialog->StoredControls, std::vector<plat::TControl*>{second});
  EXPECT_EQ(first->HorzPolicy(), spMinimum);
  // A replaced panel is let go completely: its host callback is emptied and its parent is null, so
  // its actions no longer reach this dialog.
  EXPECT_FALSE(first->OnAction);
  EXPECT_EQ(first->Parent(), nullptr);
  EXPECT_EQ(dialog->ButtonOk->Action(), second->OKAction());

  Show(dialog);
  EXPECT_EQ(second->Loaded, 1);
  EXPECT_EQ(first->Loaded, 0);
  EXPECT_EQ(second->HorzPolicy(), spStretch) << "first show gives the panel its policies back";
  delete first;

  // The shown panel freed by its owner leaves the dialog working on its own actions.
  delete second;
  EXPECT_EQ(dialog->Panel(), nullptr);
  EXPECT_TRUE(dialog->StoredControls.empty());
  // With no panel left, the button goes back to the dialog's own action, which is what lets the
  // Ctrl+Enter below still end the run with mrOk.
  EXPECT_EQ(dialog->ButtonOk->Action(), dialog->ActionOk);
  Script.Steps.push_back([&] { CtrlEnter(); });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  delete dialog;
}

// Each entry in heard pairs an action's caption with the apply count at the moment the host is
// told. OK gives 1, which shows that the values were applied before the callback; Apply gives 2;
// Cancel leaves it at 2 because it applies nothing.
TEST_F(PropDialogTest, PanelRunsApplyOnOkAndApplyThenTellsItsHostOfEveryAction) {
  // There is no host dialog here, so the test sets OnAction itself to stand where a host would
  // listen.
  TProbePanel panel;
  std::vector<std::string> heard;
  panel.OnAction = [&](TKRPropPanelCustom*, TKRAction* action) {
    heard.push_back(action->Caption() + "/" + std::to_string(panel.Applied));
  };
  panel.OKAction()->Execute();
  panel.ApplyAction()->Execute();
  panel.CancelAction()->Execute();
  EXPECT_EQ(heard, (std::vector<std::string>{"Ок/1", "Применить/2", "Отмена/2"}));
  EXPECT_EQ(panel.Caption(), "Редактор скрипта");

  // ExecuteApply answers whether the action ran.
  EXPECT_TRUE(panel.ExecuteApply());
  panel.ApplyAction()->SetEnabled(false);
  EXPECT_FALSE(panel.ExecuteApply());
  // Enabled again first, so that the next refusal comes from the hidden action alone.
  panel.ApplyAction()->SetEnabled(true);
  panel.ApplyAction()->SetVisible(false);
  EXPECT_FALSE(panel.ExecuteApply());
  // The OK, the Apply and the first ExecuteApply make three; the two refused calls never reached
  // ApplyValues.
  EXPECT_EQ(panel.Applied, 3);
}

// --- Tree page dialog ---

class TreePageTest : public PropDialogTest {
 protected:
  // Set by each test before it adds pages, since AddProbe and ItemOf go through it without a
  // check. A test that builds several dialogs in turn points it at the new one each time.
  TKRTreePageDialog* Dialog = nullptr;
  std::vector<std::string> Log;
  // A null parent puts the page at the top level, and another page's item nests it under that
  // page. The caption doubles as the prefix in the log, so page "1" writes "1:load". The log is
  // attached after AddPage returns, so nothing the page does while being added is recorded.
  TProbePanel* AddProbe(const std::string& caption, TKRCustomTreeItem* parent = nullptr) {
    auto* page = Dialog->PageControl()->AddPage<TProbePanel>(parent, caption);
    page->Log = &Log;
    return page;
  }
  // Gives null for a page whose tree item is gone, which is how a test can tell that a page has
  // outlived its item.
  TKRCustomTreeItem* ItemOf(plat::TControl* page) {
    return Dialog->PageControl()->PageItem(page);
  }
};

// The tree and its splitter depend on the number of pages: hidden with one, shown with two, and
// hidden again when a deletion brings the count back to one.
TEST_F(TreePageTest, SinglePageFillsTheControlAndASecondShowsTheTree) {
  Dialog = AddDialog<TKRTreePageDialog>();
  TKRTreePageControl* control = Dialog->PageControl();
  EXPECT_EQ(control->Header()->Text().Text(), "Страница не выбрана");
  EXPECT_EQ(control->Header()->Image().ImageAddr(), "res>info");

  TKRPanel* plain = control->AddPanelPage("Общие", "res>info", nullptr);
  EXPECT_FALSE(control->Tree()->Visible());
  EXPECT_FALSE(control->Splitter()->Visible());
  AddProbe("Доступ");
  EXPECT_TRUE(control->Tree()->Visible());
  EXPECT_TRUE(control->Splitter()->Visible());
  // The splitter is the one control whose state this dialog stores; the pages added to it are not
  // in the list.
  EXPECT_EQ(Dialog->StoredControls, std::vector<plat::TControl*>{control->Splitter()});

  Show(Dialog);
  EXPECT_EQ(control->ActivePage(), plain) << "first show selects the first page";
  EXPECT_TRUE(plain->Visible());
  EXPECT_EQ(control->Header()->Text().Text(), "Общие");
  EXPECT_TRUE(control->Tree()->SelectLine()) << "top-level pages keep the flat list";
  EXPECT_FALSE(control->Tree()->ShowLines());

  // Deleting a page takes its tree item along; one page left hides the tree again.
  delete plain;
  EXPECT_EQ(control->Tree()->Items()->Count(), 1);
  EXPECT_FALSE(control->Tree()->Visible());
  delete Dialog;
}

// A single nested page is enough to change the look of the whole tree: line selection goes off,
// and lines and buttons come on. Selecting an item then shows its page and hides the one shown
// before.
TEST_F(TreePageTest, NestedPageSwitchesToTreeLookAndSelectionShowsOnePage) {
  Dialog = AddDialog<TKRTreePageDialog>();
  TKRTreePageControl* control = Dialog->PageControl();
  TProbePanel* top = AddProbe("Верх");
  // The parent's item is looked up from its page, so the parent has to be added before its child.
  TProbePanel* child = AddProbe("Низ", ItemOf(top));
  EXPECT_EQ(ItemOf(child)->GetParentItem(), ItemOf(top));
  Show(Dialog);
  TKRTree* tree = control->Tree();
  EXPECT_FALSE(tree->SelectLine());
  EXPECT_TRUE(tree->ShowLines());
  EXPECT_TRUE(tree->ShowButtons());
  EXPECT_EQ(tree->Indent(), tree->ItemHeight());

  tree->SelectItem(ItemOf(child));
  EXPECT_EQ(control->ActivePage(), child);
  EXPECT_TRUE(child->Visible());
  EXPECT_FALSE(top->Visible());
  EXPECT_EQ(control->Header()->Text().Text(), "Низ");
  // With nothing selected no page shows, and the header falls back to its placeholder text.
  tree->SelectItem(nullptr);
  EXPECT_EQ(control->Header()->Text().Text(), "Страница не выбрана");
  EXPECT_FALSE(child->Visible());
  delete Dialog;
}

// A page freed while selected, with a page nested under it: the nested page loses its item
// with its parent's; the dialog goes on showing, applying and closing with what is left.
TEST_F(TreePageTest, PageWithANestedPageFreedWhileSelected) {
  Dialog = AddDialog<TKRTreePageDialog>();
  TKRTreePageControl* control = Dialog->PageControl();
  TProbePanel* top = AddProbe("Верх");
  TProbePanel* child = AddProbe("Низ", ItemOf(top));
  TProbePanel* other = AddProbe("Другая");
  Show(Dialog);
  EXPECT_EQ(control->ActivePage(), top);
  // Deleting the page removes its item and the item nested under it, so of the three items one is
  // left. The nested page itself still exists, but without an item it is neither shown nor
  // applied.
  delete top;
  EXPECT_EQ(ItemOf(child), nullptr);
  EXPECT_EQ(control->Tree()->Items()->Count(), 1);
  // The tree's selection moves on to the page left, which shows.
  EXPECT_EQ(control->ActivePage(), other);
  EXPECT_TRUE(other->Visible());
  EXPECT_FALSE(child->Visible());
  EXPECT_EQ(control->Header()->Text().Text(), "Другая");
  Script.Steps.push_back([&] { CtrlEnter(); });
  EXPECT_EQ(Dialog->ShowModal(), mrOk);
  EXPECT_EQ(other->Applied, 1);
  EXPECT_EQ(child->Applied, 0);
  // Losing its item did not free the page, so the test still holds a valid pointer and frees it by
  // hand before the dialog.
  delete child;
  delete Dialog;
}

// Each case runs a new dialog with page 2 nested under page 1 and page 3 hidden, blocks some of
// the Apply actions, and then presses Apply once. The log and the active page afterwards show
// whether anything was applied.
TEST_F(TreePageTest, ApplyIsRefusedWhileAVisiblePageCannotApply) {
  enum TBlock { kNone, kDisabled, kHidden };
  struct TCase {
    const char* Name;
    TBlock Second;       // how the second (visible) page's Apply is blocked
    bool ThirdDisabled;  // the hidden third page cannot apply either
    bool Refused;
  };
  const TCase cases[] = {
      {"all can apply", kNone, false, false},
      {"visible page disabled", kDisabled, false, true},
      {"visible page's Apply hidden", kHidden, false, true},
      {"only the hidden page disabled", kNone, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Log and Errors belong to the fixture and last through the loop, so entries from one case
    // would otherwise be counted in the next.
    Log.clear();
    Errors.clear();
    Dialog = AddDialog<TKRTreePageDialog>();
    Dialog->SetButtons(dbOk | dbApply | dbCancel);
    TProbePanel* first = AddProbe("1");
    TProbePanel* second = AddProbe("2", ItemOf(first));
    TProbePanel* third = AddProbe("3");
    Dialog->PageControl()->SetPageVisible(third, false);
    if (c.Second == kDisabled) second->ApplyAction()->SetEnabled(false);
    if (c.Second == kHidden) second->ApplyAction()->SetVisible(false);
    if (c.ThirdDisabled) third->ApplyAction()->SetEnabled(false);

    plat::TControl* activeAfterApply = nullptr;
    // The mark separates the loads of the first show from what Apply does. Moving to page 2 makes
    // the outcome visible: a reload selects page 1 again, while a refusal leaves page 2 active.
    Script.Steps.push_back([&] {
      Log.push_back("--");
      Dialog->PageControl()->Tree()->SelectItem(ItemOf(second));
    });
    Script.Steps.push_back([&] { Dialog->ActionApply->Execute(); });
    Script.Steps.push_back([&] {
      activeAfterApply = Dialog->PageControl()->ActivePage();
      Key(plat::VK_ESCAPE);
    });
    EXPECT_EQ(Dialog->ShowModal(), mrCancel);
    // A successful Apply loads again, which selects the first page again.
    EXPECT_EQ(activeAfterApply, c.Refused ? second : first);

    const std::vector<std::string> applied = {"1:load", "2:load", "--", "1:apply", "2:apply",
                                              "1:load", "2:load"};
    if (c.Refused) {
      // A refusal is all or nothing. Page 1 could apply and comes first in the tree, yet nothing
      // is logged after the mark, so the pages are checked before the first of them is applied.
      EXPECT_EQ(Log, (std::vector<std::string>{"1:load", "2:load", "--"}));
      EXPECT_EQ(Errors, std::vector<std::string>{kApplyRefused});
    } else {
      // Apply applies the visible pages in tree order, then loads them again; the hidden page
      // is never loaded nor applied.
      EXPECT_EQ(Log, applied);
      EXPECT_TRUE(Errors.empty());
    }
    EXPECT_EQ(third->Cancelled, 0) << "Escape ends the run without the close query";
    delete Dialog;
  }
}

// OK and the close treat a hidden page differently. OK applies the visible page and skips the
// hidden one, while the close cancels both, so a page can be told to cancel without ever having
// been shown.
TEST_F(TreePageTest, OkAppliesAndCloseCancelsEveryPageHiddenOnesToo) {
  Dialog = AddDialog<TKRTreePageDialog>();
  TProbePanel* first = AddProbe("1");
  TProbePanel* hidden = AddProbe("2");
  Dialog->PageControl()->SetPageVisible(hidden, false);
  EXPECT_FALSE(Dialog->PageControl()->IsPageVisible(hidden));
  Script.Steps.push_back([&] { CtrlEnter(); });
  EXPECT_EQ(Dialog->ShowModal(), mrOk);
  EXPECT_EQ(first->Applied, 1);
  EXPECT_EQ(hidden->Applied, 0);
  EXPECT_EQ(first->Cancelled + hidden->Cancelled, 0);
  delete Dialog;

  // A second dialog with new pages, so the counts for the close start at zero and the old
  // pointers, freed with the first dialog, are replaced.
  Dialog = AddDialog<TKRTreePageDialog>();
  first = AddProbe("1");
  hidden = AddProbe("2");
  Dialog->PageControl()->SetPageVisible(hidden, false);
  Script.Steps.push_back([&] { EXPECT_TRUE(Dialog->Close()); });
  EXPECT_EQ(Dialog->ShowModal(), mrCancel);
  EXPECT_EQ(first->Cancelled, 1);
  EXPECT_EQ(hidden->Cancelled, 1);
  EXPECT_EQ(first->Applied + hidden->Applied, 0);
  delete Dialog;
}

// A 320 x 240 screen with a desktop, for the picture of a tree page dialog.
class TreePagePictureTest : public UiTest {
 protected:
  // The base has already started the application with its own screen, so that is finalized before
  // it is started again at 320 x 240. The size and the manual clock are both fixed, so the picture
  // does not depend on the machine or the time of the run.
  void SetUp() override {
    UiTest::SetUp();
    // The tree's node buttons are the "sys" store's built-in picture: the store is there whether
    // or not a test before this one registered it.
    TKRImageMan& images = ImageMan();
    // The count is tested first, so that GetStore(2) is asked for only when there are at least two
    // stores.
    if (images.StoreCount() < 2 || !images.GetStore(2)) RegisterRegistryImageStores();
    App().Finalize();
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{320, 240});
    // The plain pointer is taken before the move below, which leaves the local unique_ptr empty.
    Backend = backend.get();
    App().Initialize(std::move(backend), std::make_unique<plat::TManualClock>(1000));
    Desktop = std::make_unique<TKRDesktopPanel>();
    Desktop->SetBounds(0, 0, 320, 240);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
  }
  void TearDown() override {
    // The desktop goes first, while the application it was shown on has not yet been torn down by
    // the base.
    Desktop.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<TKRDesktopPanel> Desktop;
};

TEST_F(TreePagePictureTest, TreePageDialogWithNestedPages) {
  auto* dialog = new TKRTreePageDialog();
  dialog->SetParent(Desktop.get());
  // Leaves a 10 pixel edge of desktop on every side: 10 + 300 is 310 of 320 across, and 10 + 220
  // is 230 of 240 down.
  dialog->SetBounds(10, 10, 300, 220);
  dialog->GetCaption()->SetText("Настройки");
  TKRTreePageControl* control = dialog->PageControl();
  TKRPanel* general = control->AddPanelPage("Общие", "res>info", nullptr);
  // Nested under the first page, so that the picture has the tree look with lines and node buttons
  // instead of the flat list.
  control->AddPanelPage("Доступ", "res>ok", control->PageItem(general));
  control->AddPanelPage("Вид", "res>apply", nullptr);
  dialog->SetLayoutVisible(true);
  dialog->SetActive(true);
  // Pending messages are handled before painting, so the picture is taken of a dialog that has
  // settled.
  App().ProcessMessages();
  App().Screen().PaintAndCompose();
  test::ExpectUiScreenEquals(App().Screen(), "tree_page_dialog.png");
  delete dialog;
}

// --- Wizard ---

// Pages in a fixed order; NextPage follows it from the current page.
class TTestWizard : public TKRMasterDialog {
 public:
  using TKRMasterDialog::TKRMasterDialog;
  std::vector<TKRMasterPage*> Order;
  // With no current page it offers the first in Order, or null when Order is empty. Otherwise it
  // offers the page after the current one: with A, B, C it gives C from B and null from C. A
  // current page that is not in Order also gives null. The bound is written as i + 1 < size
  // because size - 1 would wrap round for an empty vector.
  TKRMasterPage* NextPage() override {
    if (!CurrentPage()) return Order.empty() ? nullptr : Order.front();
    for (std::size_t i = 0; i + 1 < Order.size(); ++i) {
      if (Order[i] == CurrentPage()) return Order[i + 1];
    }
    return nullptr;
  }
};

class TLoggingPage : public TKRMasterPage {
 public:
  using TKRMasterPage::TKRMasterPage;
  // Log is used without a check here and in Leave, so it has to be set before the wizard first
  // shows the page.
  void Enter() override { Log->push_back("enter " + Caption); }
  void Leave() override { Log->push_back("leave " + Caption); }
  std::vector<std::string>* Log = nullptr;
};

// Six recorded steps walk A, B, C, back to B, back to A, and then forward twice to C; a seventh
// step finishes from C. Back takes the last page off the history, and going forward adds the page
// being left.
TEST_F(PropDialogTest, WizardWalksForwardAndBackAlongItsHistoryAndNextOnTheLastPageFinishes) {
  auto* wizard = AddDialog<TTestWizard>();
  std::vector<std::string> log;
  for (const char* caption : {"A", "B", "C"}) {
    auto* page = new TLoggingPage(wizard);
    page->Caption = caption;
    page->Log = &log;
    wizard->InsertPage(page);
    EXPECT_EQ(page->ForwardAction, wizard->ForwardAction());
    wizard->Order.push_back(page);
  }
  TKRMasterPage* a = wizard->Order[0];
  TKRMasterPage* b = wizard->Order[1];
  TKRMasterPage* c = wizard->Order[2];

  // A snapshot by value: the history is copied into it, so later moves of the wizard do not change
  // the states already recorded.
  struct TState {
    TKRMasterPage* Current;
    std::vector<TKRMasterPage*> History;
    bool BackEnabled, ForwardEnabled;
    std::string Header;
  };
  std::vector<TState> seen;
  auto record = [&] {
    seen.push_back({wizard->CurrentPage(), wizard->History(), wizard->BackAction()->Enabled(),
                    wizard->ForwardAction()->Enabled(), wizard->HeaderPanel()->Text().Text()});
  };
  Script.Steps.push_back(record);  // first show went forward to A
  Script.Steps.push_back([&] { wizard->ForwardAction()->Execute(); record(); });
  Script.Steps.push_back([&] { wizard->NextAction()->Execute(); record(); });
  Script.Steps.push_back([&] { wizard->BackAction()->Execute(); record(); });
  Script.Steps.push_back([&] { wizard->BackAction()->Execute(); record(); });
  // At A the history is empty, so Back answers false and changes nothing. The two Next calls then
  // go through B to C within one step, so a single state is recorded for both.
  Script.Steps.push_back([&] {
    EXPECT_FALSE(wizard->BackAction()->Execute()) << "no history: Back cannot run";
    wizard->NextAction()->Execute();
    wizard->NextAction()->Execute();
    record();
  });
  Script.Steps.push_back([&] { wizard->NextAction()->Execute(); });  // last page: finishes
  EXPECT_EQ(wizard->ShowModal(), mrOk);
  EXPECT_FALSE(Script.Stalled);

  using TPages = std::vector<TKRMasterPage*>;
  const TState expected[] = {
      {a, TPages{}, false, true, "A"},       {b, TPages{a}, true, true, "B"},
      {c, TPages{a, b}, true, false, "C"},   {b, TPages{a}, true, true, "B"},
      {a, TPages{}, false, true, "A"},       {c, TPages{a, b}, true, false, "C"},
  };
  // Stops the test here if a step did not record, because the loop below indexes expected by the
  // positions in seen.
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].Current, expected[i].Current);
    EXPECT_EQ(seen[i].History, expected[i].History);
    EXPECT_EQ(seen[i].BackEnabled, expected[i].BackEnabled);
    EXPECT_EQ(seen[i].ForwardEnabled, expected[i].ForwardEnabled);
    EXPECT_EQ(seen[i].Header, expected[i].Header);
  }
  // Each move leaves the old page before it enters the new one. The list ends with "enter C"
  // because finishing from the last page does not call its Leave.
  EXPECT_EQ(log, (std::vector<std::string>{"enter A", "leave A", "enter B", "leave B", "enter C",
                                           "leave C", "enter B", "leave B", "enter A", "leave A",
                                           "enter B", "leave B", "enter C"}));
  EXPECT_TRUE(wizard->BackAction()->Visible());
  delete wizard;
}

// Order stays empty, so NextPage gives null on the first show and the wizard has no page to enter,
// even though one was added to it. The header then shows the wizard's own title.
TEST_F(PropDialogTest, WizardWithoutPagesShowsNoneAndHidesBackAndForward) {
  auto* wizard = AddDialog<TTestWizard>();
  wizard->AddPage("Лишняя", "new");  // never offered by NextPage
  Show(wizard);
  EXPECT_EQ(wizard->CurrentPage(), nullptr);
  EXPECT_FALSE(wizard->BackAction()->Visible());
  EXPECT_FALSE(wizard->ForwardAction()->Visible());
  EXPECT_FALSE(wizard->ForwardAction()->Execute());
  EXPECT_EQ(wizard->HeaderPanel()->Text().Text(), "Мастер");
  EXPECT_EQ(wizard->GetCaption()->Text(), "Мастер");
  // Back and Forward stand first in the button row, before the filler and the dialog's buttons.
  EXPECT_EQ(wizard->ButtonRow()->IndexOf(wizard->BackButton()), 0);
  EXPECT_EQ(wizard->ButtonRow()->IndexOf(wizard->ForwardButton()), 1);
  EXPECT_LT(wizard->ButtonRow()->IndexOf(wizard->ForwardButton()),
            wizard->ButtonRow()->IndexOf(wizard->ButtonOk));
  delete wizard;
}

// Pages A and B made by the wizard, in that order.
TTestWizard* WithTwoPages(TTestWizard* wizard) {
  // The elements of a braced list are evaluated from left to right, so A is added before B;
  // arguments of an ordinary call would not promise that order.
  wizard->Order = {wizard->AddPage("A", "new"), wizard->AddPage("B", "new")};
  return wizard;
}

TEST_F(PropDialogTest, WizardApplyStaysOnItsPage) {
  auto* wizard = WithTwoPages(AddDialog<TTestWizard>());
  TKRMasterPage* a = wizard->Order[0];
  wizard->SetButtons(dbOk | dbApply | dbCancel);
  TKRMasterPage* afterApply = nullptr;
  // Apply runs on page A, and Escape follows in a step of its own, after the loading that Apply
  // brings about. If that loading went forward as the first show does, afterApply would be B.
  Script.Steps.push_back([&] { wizard->ActionApply->Execute(); });
  Script.Steps.push_back([&] {
    afterApply = wizard->CurrentPage();
    Key(plat::VK_ESCAPE);
  });
  EXPECT_EQ(wizard->ShowModal(), mrCancel);
  EXPECT_EQ(afterApply, a) << "the loading after Apply does not go forward again";
  EXPECT_TRUE(wizard->History().empty());
  delete wizard;
}

TEST_F(PropDialogTest, WizardPageFreedEarlyLeavesTheHistory) {
  auto* wizard = WithTwoPages(AddDialog<TTestWizard>());
  TKRMasterPage* a = wizard->Order[0];
  TKRMasterPage* b = wizard->Order[1];
  Show(wizard);
  // The first show entered A, so this moves to B and puts A in the history.
  wizard->ForwardAction()->Execute();
  ASSERT_EQ(wizard->History(), std::vector<TKRMasterPage*>{a});
  // The test's own list drops A before it is deleted, so that NextPage cannot compare against or
  // return a freed page.
  wizard->Order = {b};
  delete a;
  EXPECT_TRUE(wizard->History().empty());
  EXPECT_FALSE(wizard->BackAction()->Execute());
  delete wizard;
}

// --- List dialog and list panel ---

TEST_F(PropDialogTest, ListDialogHoldsAToolBarOverAStoredFocusedTree) {
  auto* dialog = AddDialog<TKRCustomListDialog>();
  TKRLayout* content = dialog->ContentLayout();
  EXPECT_EQ(content->IndexOf(dialog->ToolBar()), 0);
  EXPECT_EQ(content->IndexOf(dialog->Tree()), 1);
  EXPECT_FALSE(dialog->ToolBar()->Vertical());
  // The tree is the one control stored, so the tool bar's state is not kept.
  EXPECT_EQ(dialog->StoredControls, std::vector<plat::TControl*>{dialog->Tree()});
  EXPECT_TRUE(dialog->Header()->MaximizeButton()->Visible());
  Show(dialog);
  dialog->SetActive(true);
  EXPECT_EQ(dialog->FocusedControl(), dialog->Tree());
  delete dialog;
}

TEST_F(PropDialogTest, TheFocusedTreeOfAListDialogKeepsItsArrowsAndTabLeavesIt) {
  auto* dialog = AddDialog<TKRCustomListDialog>();
  TKRTree* tree = dialog->Tree();
  // The items are made for the tree and not deleted by the test; they stay with the tree.
  for (int i = 0; i < 3; ++i) new TKRTreeItem(tree);
  Show(dialog);
  tree->SelectItem(tree->Items()->GetItem(0));
  tree->SetFocus();
  Run();
  struct TStep {
    std::uint16_t Key;
    int Selected;  // the selected row after the key
  };
  // Starting from row 0, the selection goes to 1, to 2 and back to 1. The focus is checked after
  // each key as well, since a dialog could use the same arrows to move between its controls.
  const TStep steps[] = {{plat::VK_DOWN, 1}, {plat::VK_DOWN, 2}, {plat::VK_UP, 1}};
  for (const TStep& step : steps) {
    Backend->Key(step.Key);
    Run();
    EXPECT_EQ(plat::GetFocus(), tree) << "an arrow moves in the list, not through the dialog";
    EXPECT_TRUE(tree->Items()->GetItem(step.Selected)->Selected()) << step.Selected;
  }
  Backend->Key(plat::VK_TAB);
  Run();
  EXPECT_EQ(plat::GetFocus(), dialog->ButtonOk);
  delete dialog;
}

TEST_F(PropDialogTest, ListPanelPutsItsToolBarOnEachSide) {
  // Sides 0 and 2 lay the panel out horizontally with an upright bar, and sides 1 and 3 vertically
  // with a flat one. On sides 0 and 1 the bar comes before the tree, and on 2 and 3 after it.
  struct TCase {
    std::uint8_t Side;
    std::uint8_t Orientation;
    bool VerticalBar;
    int BarIndex;
  };
  const TCase cases[] = {
      {0, loHorizontal, true, 0},
      {1, loVertical, false, 0},
      {2, loHorizontal, true, 1},
      {3, loVertical, false, 1},
      {1, loVertical, false, 0},  // back to the start from the bottom
  };
  TKRListPropPanel panel;
  EXPECT_EQ(panel.ToolBarSide(), 1);
  EXPECT_EQ(panel.GetStoredControls(), std::vector<plat::TControl*>{panel.Tree()});
  // Fetched once and used for all cases: changing the side turns and reorders this same layout
  // instead of putting the tree into a new one.
  TKRLayout* layout = panel.Tree()->Layout();
  EXPECT_EQ(layout->Spacing(), 4);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Side);
    panel.SetToolBarSide(c.Side);
    EXPECT_EQ(panel.ToolBarSide(), c.Side);
    EXPECT_EQ(layout->Orientation(), c.Orientation);
    EXPECT_EQ(panel.ToolBar()->Vertical(), c.VerticalBar);
    EXPECT_EQ(layout->IndexOf(panel.ToolBar()), c.BarIndex);
    EXPECT_EQ(layout->IndexOf(panel.Tree()), 1 - c.BarIndex);
  }
  // Four is just past the last side. The call throws and leaves the panel as it was, which is side
  // 1 from the last case.
  EXPECT_THROW(panel.SetToolBarSide(4), std::exception);
  EXPECT_EQ(panel.ToolBarSide(), 1);
}

// --- Stored state of a panel's controls ---

// A registry in a folder of its own, so stored dialogs keep their state between two dialogs.
class StoredPanelTest : public PropDialogTest {
 protected:
  // The registry is open before the dialogs' own set-up begins. An ASSERT that fails here returns
  // at once, so the steps after it are not reached without a folder or a registry.
  void SetUp() override {
    // A writable array, not a pointer to a literal, because mkdtemp puts the name it has made into
    // this buffer.
    char pattern[] = "/tmp/kr_propdlg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder = pattern;
    ASSERT_TRUE(OpenRegistryFile(Folder + "/kr.krr", 0));
    PropDialogTest::SetUp();
  }
  void TearDown() override {
    // The reverse of SetUp: the desktop goes while the registry is still open, then the registry
    // is closed, and its folder is removed last.
    PropDialogTest::TearDown();
    CloseRegistryFile();
    std::filesystem::remove_all(Folder);
  }
  std::string Folder;
};

// A host dialog that keeps its state, showing a list panel whose tree has two columns.
class TStoredHost : public TKRPropHostDialog {
 public:
  // Both dialogs of the test get the same name, so the second finds what the first one stored. The
  // columns are there before the panel is set, so the widths being restored have columns to go to.
  TStoredHost() {
    SetName("PropHostProbe");
    KeepState = true;
    List = new TKRListPropPanel(this);
    List->Tree()->AddColumn("Имя", "", 100);
    List->Tree()->AddColumn("Тип", "", 100);
    SetPanel(List);
  }
  TKRListPropPanel* List;
};

TEST_F(StoredPanelTest, HostDialogKeepsTheColumnWidthsOfItsPanelsTree) {
  auto* first = AddDialog<TStoredHost>();
  Show(first);
  first->List->Tree()->GetColumn(0)->SetWidth(70);
  first->List->Tree()->GetColumn(1)->SetWidth(130);
  delete first;

  auto* second = AddDialog<TStoredHost>();
  // Still the width from the constructor: stored state comes back with the first show, not when
  // the dialog is created. A width set between the two would be replaced.
  EXPECT_EQ(second->List->Tree()->GetColumn(0)->Width(), 100);
  Show(second);
  EXPECT_EQ(second->List->Tree()->GetColumn(0)->Width(), 70);
  EXPECT_EQ(second->List->Tree()->GetColumn(1)->Width(), 130);
  delete second;
}

// A tree page dialog that keeps its state, with two pages so that its splitter shows.
class TStoredPages : public TKRTreePageDialog {
 public:
  TStoredPages() {
    SetName("TreePagesProbe");
    KeepState = true;
    PageControl()->AddPanelPage("1", "", nullptr);
    PageControl()->AddPanelPage("2", "", nullptr);
  }
};

TEST_F(StoredPanelTest, TreePageDialogKeepsItsSplitterPosition) {
  auto* first = AddDialog<TStoredPages>();
  Show(first);
  first->PageControl()->Splitter()->SetPosition(3000);
  // The position is read back instead of assuming 3000, so the test compares what the splitter
  // really held with what the second dialog restores.
  const std::int32_t stored = first->PageControl()->Splitter()->GetPosition();
  delete first;

  auto* second = AddDialog<TStoredPages>();
  Show(second);
  EXPECT_EQ(second->PageControl()->Splitter()->GetPosition(), stored);
  EXPECT_NE(stored, 5000);
  delete second;
}

// --- Input dialog ---

// The input dialog that ShowInputDialog is running.
TKRInputDialog* RunningInputDialog() {
  // ShowInputDialog does not hand out its dialog, so the steps look for it among the registered
  // panels. The cast drops panels of other kinds, and IsModal picks the one being run. The answer
  // is null when no input dialog is running, which tests also use to see that one has ended.
  for (TKRCustomPanel* panel : PanelRegistry()) {
    auto* dialog = dynamic_cast<TKRInputDialog*>(panel);
    if (dialog && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

TEST_F(PropDialogTest, InputDialogOptionOneKeepsOkDisabledWhileTheTextIsEmpty) {
  std::string result = "прежнее";
  // Each flag starts at the opposite of what is expected, so a step that never runs makes its
  // check fail.
  bool okAtStart = true, openAfterCtrlEnter = false, okAfterTyping = false;
  Script.Steps.push_back([&] {
    TKRInputDialog* dialog = RunningInputDialog();
    ASSERT_NE(dialog, nullptr);
    okAtStart = dialog->ActionOk->Enabled();
    EXPECT_EQ(dialog->FocusedControl(), dialog->Edit());
  });
  Script.Steps.push_back([&] { CtrlEnter(); });
  // A step of its own, so that it looks after Ctrl+Enter has been handled. Finding the dialog
  // still running shows that the disabled OK did not end it.
  Script.Steps.push_back([&] { openAfterCtrlEnter = RunningInputDialog() != nullptr; });
  Script.Steps.push_back([&] { Backend->TypeText("ab"); });
  Script.Steps.push_back([&] {
    okAfterTyping = RunningInputDialog()->ActionOk->Enabled();
    CtrlEnter();
  });
  // The text starts empty while result holds an older value, so "ab" at the end can have come only
  // from the typing.
  EXPECT_TRUE(ShowInputDialog("Имя", "", result, nullptr, idoNonEmpty));
  EXPECT_FALSE(okAtStart);
  EXPECT_TRUE(openAfterCtrlEnter) << "Ctrl+Enter does nothing while OK is disabled";
  EXPECT_TRUE(okAfterTyping);
  EXPECT_EQ(result, "ab");
}

// The target starts as one text and the edit as another, so the outcome is easy to tell apart: an
// accepted run gives the edit's text, for example with the typed "+" at its end, and a cancelled
// one leaves the target untouched.
TEST_F(PropDialogTest, InputDialogGivesItsTextOnlyOnOk) {
  struct TCase {
    const char* Name;
    std::uint8_t Options;
    std::function<void()> End;
    bool Answer;
    std::string Result;
  };
  const TCase cases[] = {
      {"OK keeps the initial text", 0, [this] { CtrlEnter(); }, true, "начало"},
      {"typed then OK", 0,
       [this] {
         Backend->TypeText("+");
         // Lets the typed character reach the edit before the key that ends the dialog is sent.
         Run();
         CtrlEnter();
       },
       true, "начало+"},
      {"typed then Cancel", idoNonEmpty,
       [this] {
         Backend->TypeText("+");
         Run();
         RunningInputDialog()->ActionCancel->Execute();
       },
       false, "прежнее"},
      {"Escape", idoNonEmpty, [this] { Key(plat::VK_ESCAPE); }, false, "прежнее"},
      // The first Escape after typing only takes the typing back; the next one closes.
      {"typed then Escape twice", 0,
       [this] {
         Backend->TypeText("+");
         Run();
         Key(plat::VK_ESCAPE);
         Run();
         TKRInputDialog* dialog = RunningInputDialog();
         ASSERT_NE(dialog, nullptr);
         // After the first Escape the dialog has no result yet and the edit is back at its initial
         // text, so the second Escape has no typing left to undo and closes it.
         EXPECT_EQ(dialog->ModalResult(), mrNone);
         EXPECT_EQ(dialog->Edit()->Text().Text(), "начало");
         Key(plat::VK_ESCAPE);
       },
       false, "прежнее"},
      {"closed by the caption bar", 0, [] { RunningInputDialog()->Close(); }, false, "прежнее"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set anew for each case, so that a text accepted in one case cannot pass for the untouched
    // value in the next.
    std::string result = "прежнее";
    // This step checks the starting state before the case's own End runs as the next one. With a
    // text present OK is enabled from the start, also in the cases that pass idoNonEmpty.
    Script.Steps.push_back([&] {
      TKRInputDialog* dialog = RunningInputDialog();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->Edit()->Text().Text(), "начало");
      EXPECT_EQ(dialog->GetCaption()->Text(), "Ввод");
      EXPECT_TRUE(dialog->ActionOk->Enabled());
      // The caret to the end of the text, so typing appends.
      Key(plat::VK_END);
    });
    Script.Steps.push_back(c.End);
    // The options-before-target order of other callers gives the same run.
    EXPECT_EQ(ShowInputDialog("Ввод", "начало", result, c.Options, nullptr), c.Answer);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(RunningInputDialog(), nullptr);
  }
}

}  // namespace
}  // namespace kr::test::forms
