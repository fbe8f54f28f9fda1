/*
 * Exercises stored forms, the dialog base, message boxes, the notice window and the progress
 * window by feeding mouse, keys and time into a headless backend with a manual clock. Most modal
 * tests queue their steps in Script first and then make the call that runs the modal loop, because
 * that call returns only when the loop ends; the loop takes the queued steps while it runs.
 * Outside a modal loop a test advances the clock or sends input itself and then calls Run so that
 * the messages are handled. The fixture owns the desktop, the painter and the script, while the
 * application owns the backend and the clock that the tests reach through plain pointers.
 */
#include "ui/dialogs/dialogs.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/headless.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "ui/dialogs/main_desktop.h"
#include "ui/ui_fixture.h"
#include "support/text_print.h"
#include "script/core/script_hooks.h"
#include "ui/controls/desktop.h"

// Present when a sanitizer's allocator replaces malloc (mallinfo2 then tells nothing).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#include "ui/controls/desktop_painter.h"
#include "ui/controls/edit.h"
#include "ui/controls/form_fixture.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"
#include "ui/ui_module.h"

namespace kr::test {
namespace {

using plat::TPoint;
using plat::TRect;

// A 640 x 480 screen whose work area ends at 450, a painted desktop panel as the application's
// main form,
// a registry file in a temporary folder and a script that drives the modal loops (a run whose
// steps are used up ends with kStalled instead of waiting).
class DialogsTest : public TempFolderTest {
 protected:
  static constexpr std::int32_t kStalled = forms::TModalScript::kStalled;

  // The registry file is opened first because stored forms read and write it, and the application
  // must be initialized before a desktop can be shown on its screen.
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480});
    // The plain pointer is taken before the move below hands the object to the application; the
    // clock is treated the same way. Neither may be deleted by the fixture.
    Backend = backend.get();
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    App().Initialize(std::move(backend), std::move(clock));
    App().Screen().SetWorkAreaRect({0, 0, 640, 450});
    Painter = std::make_unique<TDesktopPainterImage>();
    // The desktop receives a plain pointer to the painter, so the painter has to exist before this
    // call and outlive the desktop.
    Desktop = ShowMainDesktop(640, 450, Painter.get(), false);
    Script.Install();
    Run();
  }
  // Windows go before the things they lean on: the notice first, then the desktop once the
  // application no longer names it as main form, then its painter. The registry file is closed
  // after them, since a form that keeps its state writes it when deleted.
  void TearDown() override {
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    App().MainForm = nullptr;
    Desktop.reset();
    Painter.reset();
    App().Finalize();
    plat::UseTestFont(false);
    CloseRegistryFile();
    TempFolderTest::TearDown();
  }

  plat::TApplication& App() { return plat::Application(); }

 public:
  void Run() { App().ProcessMessages(); }
  // The result is in screen coordinates, as the backend's mouse calls take them. Halves are
  // rounded down: a 75 x 23 button gives the client point (37, 11).
  static TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  // Steps of the modal script.
  void Click(plat::TControl* control) {
    // The centre is worked out when the step runs, not when it is queued, because the dialog is
    // usually not yet shown and laid out at queueing time. The clock then moves a full second,
    // which keeps successive clicks well apart.
    Script.Steps.push_back([this, control] {
      Backend->Click(Centre(control));
      Clock->Advance(1000);
    });
  }
  // Only ssCtrl has an effect: it holds the Ctrl key down around the key press. Other bits in
  // shift press nothing.
  void Key(std::uint16_t key, plat::TShiftState shift = 0) {
    Script.Steps.push_back([this, key, shift] {
      if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
      Backend->Key(key);
      if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    });
  }
  // Steps often capture a test's locals by reference, so those locals must live until the modal
  // call has returned.
  void Do(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // One timer step of 100 ms, taken by the running loop.
  void Tick(int count = 1) {
    // Each 100 ms is a step of its own, so the loop can handle timers between them. Tick(60) is
    // therefore sixty steps and 6 s, not one jump of 6 s.
    for (int i = 0; i < count; ++i) Do([this] { Clock->Advance(100); });
  }
  // The same outside any modal loop.
  void TickNow(int count) {
    // Messages are run after each advance so that a timer sees every 100 ms step separately; a
    // single large advance would not count the same number of steps.
    for (int i = 0; i < count; ++i) {
      Clock->Advance(100);
      Run();
    }
  }

  // Not owned: the application holds the backend and the clock passed to Initialize.
  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  // Declared before Desktop, so that the automatic destruction in reverse order also removes the
  // desktop before the painter it uses.
  std::unique_ptr<TDesktopPainterImage> Painter;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  forms::TModalScript Script;
};

// --- Stored forms ----------------------------------------------------------------------------

// A stored form with a splitter between two panels and a tree of three columns, the splitter
// being child 2 of a panel that is child 0 of the client panel (child 1 of the form).
class TStoredTestForm : public TKRStoredForm {
 public:
  // The name matters beyond labelling: tests open a TConfigStore with the same name to find what
  // the form saved.
  explicit TStoredTestForm(bool keep, const std::string& name = "StoredTest") {
    KeepState = keep;
    SetName(name);
    TKRCustomPanel* host = GetChildHost();
    Box = new TKRCustomPanel(host);
    Box->SetParent(host);
    TKRLayout* row = TKRLayout::CreateFor(Box, false, loHorizontal);
    // The order in which children get their parent fixes their indices: left 0, Tree 1, Spacer 2,
    // right 3. The expected store keys contain these digits, so reordering the blocks changes the
    // keys.
    auto* left = new TKRCustomPanel(Box);
    left->SetParent(Box);
    left->SetLayout(row);
    Tree = new TKRTree(Box);
    Tree->SetParent(Box);
    Tree->SetLayout(row);
    Spacer = new TKRSpacer(Box);
    Spacer->SetParent(Box);
    Spacer->SetLayout(row);
    auto* right = new TKRCustomPanel(Box);
    right->SetParent(Box);
    right->SetLayout(row);
    // The width 50 is the starting value that later checks use to tell an untouched column from a
    // restored one.
    for (int i = 0; i < 3; ++i) Tree->AddColumn("К" + std::to_string(i), std::string(), 50);
    // Names the controls whose own state is stored along with the form's bounds: the spacer's
    // position and the tree's column widths.
    StoredControls = {Spacer, Tree};
  }
  TKRCustomPanel* Box;
  TKRSpacer* Spacer;
  TKRTree* Tree;
};

TEST_F(DialogsTest, ControlKeysCountChildIndicesUpToTheForm) {
  auto* form = new TStoredTestForm(true);
  form->SetParent(Desktop.get());
  ASSERT_EQ(form->GetChildHost()->Parent(), form);
  ASSERT_EQ(form->IndexOfControl(form->GetChildHost()), 1);
  // The digits run from the control outwards: the spacer is child 2 of Box, Box is child 0 of the
  // host, and the host is child 1 of the form, which gives 201.
  EXPECT_EQ(StoredControlKey(form->Spacer), "TKRSpacer201");
  EXPECT_EQ(StoredControlKey(form->Tree), "TKRTree101");
  // Without an enclosing form the indices go up to the top of the chain.
  TKRCustomPanel loose;
  auto* child = new TKRSpacer(&loose);
  child->SetParent(&loose);
  // The spacer is the only child of a panel without a parent, so the chain gives the single digit
  // 0.
  EXPECT_EQ(StoredControlKey(child), "TKRSpacer0");
  delete form;
}

TEST_F(DialogsTest, StoredStateRoundTripsThroughTheConfigurationStore) {
  struct Case {
    const char* Name;
    bool Keep;
    bool Maximize;
  };
  // The case name also serves as form name and store name, which keeps the three runs from reading
  // each other's state.
  const Case cases[] = {{"normal", true, false}, {"maximized", true, true}, {"not kept", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each run has a store of its own.
    {
      auto* form = new TStoredTestForm(c.Keep, c.Name);
      form->SetParent(Desktop.get());
      form->SetBounds(30, 40, 300, 200);
      form->Show();
      Run();
      // The later check compares with the position found in the store rather than with 2500, so
      // the test does not depend on how the spacer adjusts the requested value to the room it has.
      form->Spacer->SetPosition(2500);
      form->Tree->GetColumn(1)->SetWidth(77);
      if (c.Maximize) form->Maximize();
      // Deleting the form is what writes its state, so the store is examined only after this line.
      delete form;
    }
    TConfigStore store(c.Name);
    if (!c.Keep) {
      EXPECT_EQ(store.ReadCell("Maximized"), nullptr);
      EXPECT_EQ(store.ReadCell("Rect"), nullptr);
      EXPECT_EQ(store.ReadCell("TKRSpacer201"), nullptr);
      continue;
    }
    PConstCell maximized = store.ReadCell("Maximized");
    ASSERT_NE(maximized, nullptr);
    EXPECT_EQ(CellKind(maximized), kCellBool);
    // The fallback argument is the opposite of the expected value, so a cell that could not be
    // converted would fail the check instead of passing by luck.
    EXPECT_EQ(CellToBoolean(maximized, !c.Maximize), c.Maximize);
    PConstCell rect = store.ReadCell("Rect");
    ASSERT_NE(rect, nullptr);
    // Four 32-bit corners make 16 bytes; the size is checked before the cell is read as a
    // rectangle.
    ASSERT_EQ(CellDataSize(rect), 16u);
    const kr::TRect stored = CellToRect(rect);
    // SetBounds took left, top, width and height, while the store holds corners: 30 + 300 = 330
    // and 40 + 200 = 240.
    EXPECT_EQ((std::vector<int>{stored.Left, stored.Top, stored.Right, stored.Bottom}),
              (std::vector<int>{30, 40, 330, 240}));  // normal bounds also when maximized
    PConstCell spacer = store.ReadCell("TKRSpacer201");
    ASSERT_NE(spacer, nullptr);
    const std::int32_t savedPosition = CellToInteger(spacer);

    // A new form at another place takes the stored state when first shown.
    auto* again = new TStoredTestForm(true, c.Name);
    again->SetParent(Desktop.get());
    // Position and size both differ from the stored ones, so the checks below can tell which of
    // the two were restored.
    again->SetBounds(20, 30, 100, 100);
    again->Show();
    Run();
    if (c.Maximize) {
      EXPECT_TRUE(again->IsMaximized());
      // A maximized form takes the stored rectangle as its normal bounds, position included,
      // unlike the case below.
      const TRect normal = again->GetNormalBounds();
      EXPECT_EQ(normal, (TRect{30, 40, 330, 240}));
    } else {
      EXPECT_FALSE(again->IsMaximized());
      // Only the size comes from the store when the form is not maximized: 300 x 200 is applied at
      // the form's own corner (20, 30), giving the right edge 320 and the bottom edge 230.
      EXPECT_EQ(again->BoundsRect(), (TRect{20, 30, 320, 230}));
    }
    EXPECT_EQ(again->Spacer->GetPosition(), savedPosition);
    EXPECT_EQ(again->Tree->GetColumn(1)->Width(), 77);
    EXPECT_EQ(again->Tree->GetColumn(0)->Width(), 50);
    delete again;
  }
}

std::size_t AllocatedBytes() {
  // The function is declared weak, so its address is null when no sanitizer runtime is linked in.
  // The address must be tested before the call, as calling through null would crash.
  if (&__sanitizer_get_current_allocated_bytes != nullptr)
    return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

// Saving the column widths builds a tree whose cells live outside its block: every save frees
// them, so forms whose state is saved hold no more memory afterwards than forms that save none.
TEST_F(DialogsTest, SavedStateLeavesNothingBehind) {
  // What 200 forms opened and closed hold afterwards, with their state saved or not.
  const auto heldAfterRepeats = [this](bool keep) {
    // The form is never shown, so nothing is loaded and the repeats measure building, saving and
    // deleting alone.
    const auto openAndClose = [this, keep] {
      auto* form = new TStoredTestForm(keep, "Repeated");
      form->SetParent(Desktop.get());
      delete form;
    };
    openAndClose();  // the first save makes the store's section and keys
    const std::size_t before = AllocatedBytes();
    for (int i = 0; i < 200; ++i) openAndClose();
    const std::size_t after = AllocatedBytes();
    // The sizes are unsigned: if less is held after than before, the plain difference would wrap
    // to a huge number, so such a result counts as 0.
    return after > before ? after - before : 0;
  };
  // The run without saving is the baseline. Whatever building and deleting a form holds on to by
  // itself appears in both figures and cancels out.
  const std::size_t unsaved = heldAfterRepeats(false);
  const std::size_t saved = heldAfterRepeats(true);
  // The column widths each save left behind came to some 40 KB over the 200 saves.
  EXPECT_LT(saved, unsaved + 16384);
}

// Writes a column-width tree: node 1, child i the width of column i.
PCell WidthsCell(const std::vector<std::int32_t>& widths) {
  PCell tree = NewCellTree(0);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Children are numbered from 1 while the vector starts at 0. For the widths 0, -5 and 90 the
    // routes are {1, 1}, {1, 2} and {1, 3}. Each route is freed once its cell has been set.
    TRoute route = RouteFromArray({1u, static_cast<std::uint32_t>(i + 1)});
    SetCellAtPath(tree, route, IntegerToCell(widths[i]));
    FreeRoute(route);
  }
  // The packed cell stands apart from the tree it was made from, so the tree is freed here and
  // only the packed form is returned.
  PCell packed = PackCellTree(tree);
  FreeCellTree(tree);
  return packed;
}

TEST_F(DialogsTest, StoredValuesAreAppliedOnlyWhereTheyMakeSense) {
  {
    // The store is filled, and its object closed by the scope, before any form exists, so the form
    // finds these values when it is first shown. The tree's key is the one worked out from its
    // child indices.
    TConfigStore store("StoredTest");
    store.WriteCell("Rect", RectToCell({100, 100, 500, 400}));
    store.WriteCell("TKRTree101", WidthsCell({0, -5, 90}));
  }
  auto* form = new TStoredTestForm(true);
  form->SetParent(Desktop.get());
  form->SetBounds(20, 30, 100, 100);
  form->Show();
  Run();
  // The stored rectangle is 400 x 300. It keeps the form's corner (20, 30), so the opposite corner
  // becomes (420, 330).
  EXPECT_EQ(form->BoundsRect(), (TRect{20, 30, 420, 330}));
  EXPECT_EQ(form->Tree->GetColumn(0)->Width(), 50);  // 0 and below leave a column alone
  EXPECT_EQ(form->Tree->GetColumn(1)->Width(), 50);
  EXPECT_EQ(form->Tree->GetColumn(2)->Width(), 90);
  delete form;

  // A form that does not keep its state reads nothing either.
  auto* plain = new TStoredTestForm(false);
  // The store has the form's name and holds a size and column widths at this point, so staying at
  // 100 x 100 with a width of 50 shows that KeepState also governs reading.
  plain->SetParent(Desktop.get());
  plain->SetBounds(20, 30, 100, 100);
  plain->Show();
  Run();
  EXPECT_EQ(plain->BoundsRect(), (TRect{20, 30, 120, 130}));
  EXPECT_EQ(plain->Tree->GetColumn(2)->Width(), 50);
  delete plain;
}

TEST_F(DialogsTest, BrokenOrUnreachableStoresAreSwallowed) {
  // A "Rect" too short to read, one with its corners swapped, one whose width overflows and ones
  // larger than the screen (640 x 480): loading stops silently and the form keeps its size.
  struct Case {
    const char* Name;
    // A function rather than a ready cell, so that each cell is made just before it is written to
    // the store.
    std::function<PCell()> Rect;
  };
  // In the overflow case the width would be 2147483647 + 2147483648 = 4294967295, more than 32
  // bits with a sign can hold. The lowest integer is written as a subtraction because 2147483648
  // alone does not fit an int. The next case is 641 wide, one more than the screen.
  const Case cases[] = {
      {"too short", [] { return PairToCell(1, 2); }},
      {"corners swapped", [] { return RectToCell({500, 400, 100, 100}); }},
      {"width overflows", [] { return RectToCell({-2147483647 - 1, 0, 2147483647, 10}); }},
      {"wider than the screen", [] { return RectToCell({10, 10, 10 + 641, 110}); }},
      {"far beyond any screen", [] { return RectToCell({10, 10, 1325334728, 930245426}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // Written anew in every turn, because deleting the form at the end of a turn saves that
      // form's own bounds under the same name.
      TConfigStore store("StoredTest");
      store.WriteCell("Rect", c.Rect());
      // A nonzero flag is stored beside the bad rectangle, so a form that stays unmaximized shows
      // that loading stopped at the rectangle and did not go on to the flag.
      store.WriteCell("Maximized", BooleanToCell(-1));
    }
    auto* form = new TStoredTestForm(true);
    form->SetParent(Desktop.get());
    form->SetBounds(20, 30, 100, 100);
    EXPECT_NO_THROW({
      form->Show();
      Run();
    });
    EXPECT_EQ(form->BoundsRect(), (TRect{20, 30, 120, 130}));
    EXPECT_FALSE(form->IsMaximized());
    // The destructor saves the state, so it is checked for exceptions as well as the loading.
    EXPECT_NO_THROW(delete form);
  }

  // No registry file at all.
  CloseRegistryFile();
  // Both directions are covered here: showing tries to load and deleting tries to save, with no
  // file open for either.
  auto* orphan = new TStoredTestForm(true);
  orphan->SetParent(Desktop.get());
  EXPECT_NO_THROW({
    orphan->Show();
    Run();
    delete orphan;
  });
  // TearDown closes the registry file, so one has to be open again by the end of the test.
  ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
}

// --- The dialog base -------------------------------------------------------------------------

// A dialog with one edit in its content; its apply step can be made to fail.
class TTestDialog : public TKRCustomDialog {
 public:
  // Building a dialog adds its controls through the base's layout helpers, which place them in the
  // content area above the buttons.
  TTestDialog() {
    Edit = LayoutAddEdit("Имя", ckLeft);
    SetBounds(0, 0, 400, 160);
  }
  // Every attempt is counted, refused ones included. Fail resets itself before throwing, so
  // exactly one attempt is refused, and Applied changes only when an attempt succeeds.
  void ApplyValues() override {
    ++Applies;
    if (Fail) {
      Fail = false;
      // Deliberately a plain standard exception, not an engine one: the tests check that it comes
      // out of the dialog as an EKRException.
      throw std::runtime_error("Значение не принято");
    }
    Applied = Edit->Text().Text();
  }
  // The base loads first; the counter then lets a test see whether the Apply button made the
  // dialog reload its controls.
  void LoadValues() override {
    TKRCustomDialog::LoadValues();
    ++Loads;
  }
  TKREdit* Edit;
  bool Fail = false;
  int Applies = 0;
  int Loads = 0;
  std::string Applied;
};

TEST_F(DialogsTest, DialogBuildsItsContentAndButtonRow) {
  auto* dialog = new TTestDialog();
  dialog->SetParent(Desktop.get());
  // The descendant's edit went into the content layout, not into the button row.
  EXPECT_EQ(dialog->Edit->Layout()->Parent(), dialog->ContentLayout());
  EXPECT_EQ(dialog->ActionOk->ShortCut(), plat::scCtrl | plat::VK_RETURN);
  EXPECT_EQ(dialog->ActionOk->Category(), "Диалог");
  EXPECT_EQ(dialog->ButtonApply->Text().Text(), "Применить");
  struct Case {
    TDialogButtons Bits;
    bool Row;
    std::vector<bool> Shown;  // OK, Apply, Cancel, Yes, No
  };
  // The bits add up: 5 is OK with Cancel, 2 is Apply, and 24 is Yes with No, so 29 = 5 + 24 shows
  // four buttons without Apply.
  const Case cases[] = {
      {5, true, {true, false, true, false, false}},
      {29, true, {true, false, true, true, true}},
      {2, true, {false, true, false, false, false}},
      {0, false, {}},
  };
  dialog->Show();
  Run();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Bits));
    dialog->SetButtons(c.Bits);
    EXPECT_EQ(dialog->ButtonRow()->IsVisible(), c.Row);
    // With no bits set the whole row is hidden, so the state of the single buttons is not
    // examined.
    if (!c.Row) continue;
    const TKRButton* buttons[5] = {dialog->ButtonOk, dialog->ButtonApply, dialog->ButtonCancel,
                                   dialog->ButtonYes, dialog->ButtonNo};
    std::vector<bool> shown;
    for (const TKRButton* b : buttons) shown.push_back(b->Visible());
    EXPECT_EQ(shown, c.Shown);
  }
  delete dialog;
}

TEST_F(DialogsTest, ModalResultsByClicksAndKeys) {
  struct Case {
    const char* Name;
    TDialogButtons Bits;
    // The fixture and the dialog come in as arguments because a fresh dialog is made for each
    // case, after the table has been built.
    std::function<void(DialogsTest*, TTestDialog*)> Input;
    std::int32_t Result;
    int Applies;
  };
  const Case cases[] = {
      {"click OK", 5, [](DialogsTest* t, TTestDialog* d) { t->Click(d->ButtonOk); }, mrOk, 1},
      {"click Cancel", 5, [](DialogsTest* t, TTestDialog* d) { t->Click(d->ButtonCancel); },
       mrCancel, 0},
      {"click Yes", 24, [](DialogsTest* t, TTestDialog* d) { t->Click(d->ButtonYes); }, mrYes, 0},
      {"click No", 24, [](DialogsTest* t, TTestDialog* d) { t->Click(d->ButtonNo); }, mrNo, 0},
      {"Escape", 5, [](DialogsTest* t, TTestDialog*) { t->Key(plat::VK_ESCAPE); }, mrCancel, 0},
      {"Ctrl+Enter in the edit", 5,
       [](DialogsTest* t, TTestDialog*) { t->Key(plat::VK_RETURN, plat::ssCtrl); }, mrOk, 1},
      {"Enter on the focused Cancel button", 5,
       [](DialogsTest* t, TTestDialog* d) {
         // Moving the focus must be a step of its own: the dialog puts the focus on the edit when
         // it starts, so a change made before ShowModal would not last.
         t->Do([d] { d->ButtonCancel->SetFocus(); });
         t->Key(plat::VK_RETURN);
       },
       mrCancel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* dialog = new TTestDialog();
    dialog->SetParent(Desktop.get());
    dialog->SetButtons(c.Bits);
    dialog->SetFirstFocused(dialog->Edit);
    // This only queues the input; it is played once ShowModal runs its loop.
    c.Input(this, dialog);
    EXPECT_EQ(dialog->ShowModal(), c.Result);
    // OK applies the values once, whether clicked or reached by Ctrl+Enter. Cancel, Yes and No end
    // the dialog without applying.
    EXPECT_EQ(dialog->Applies, c.Applies);
    // Steps left over from a dialog that ended early would otherwise be played into the next
    // case's dialog.
    Script.Steps.clear();
    delete dialog;
  }
}

// A dialog of the controls a keyboard user goes through: an edit, an editable combo box that
// leaves Enter to the dialog, a memo, an edit whose own end handler takes the Enter, and a flat
// button.
class TKeyDialog : public TKRCustomDialog {
 public:
  TKeyDialog() {
    Edit = LayoutAddEdit("Имя", ckLeft);
    Combo = LayoutAddComboBox("Список", ckLeft, nullptr);
    Combo->SetEditable(true);
    Combo->EnterClicksButton = false;
    Combo->AddStrings({"alpha", "beta"});
    Memo = LayoutAddMemo(true, "Текст", ckLeft);
    Folder = LayoutAddEdit("Папка", ckLeft);
    // Clearing efEnterKey tells the caller that the Enter has been dealt with, so it does not go
    // on to press the default button. Ends of editing without that flag are left alone.
    Folder->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
      if (!(flags & efEnterKey)) return;
      flags &= ~efEnterKey;
      ++FolderEnters;
    };
    Flat = LayoutAddButton(bskSmallFlat, "", "", ckHint, "Плоская", nullptr);
    SetBounds(0, 0, 400, 300);
  }
  void ApplyValues() override {
    ++Applies;
    // Both texts are joined with a bar so that one string shows which control was typed into: "a|"
    // for the edit, "|b" for the combo box.
    Applied = Edit->Text().Text() + "|" + Combo->GetText();
  }
  TKREdit* Edit;
  TKRComboBox* Combo;
  TKRMemo* Memo;
  TKREdit* Folder;
  TKRButton* Flat;
  int Applies = 0;
  int FolderEnters = 0;
  std::string Applied;
};

TEST_F(DialogsTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
  // The values index the focus array in the loop below, so the two must keep the same order.
  enum TFocus { fEdit, fCombo, fMemo, fFolder };
  struct Case {
    const char* Name;
    TDialogButtons Bits;
    TFocus Focus;
    const char* Typed;
    std::vector<std::uint16_t> Keys;
    std::int32_t Result;
    int Applies;
    const char* Applied;
  };
  using plat::VK_ESCAPE;
  using plat::VK_RETURN;
  // With the bits 24 OK is hidden and Enter falls to Yes, which applies nothing. In the memo and
  // folder cases the Enter must not close the dialog, so Escape has to follow and the result is
  // mrCancel.
  const Case cases[] = {
      {"Enter in the edit presses OK", 5, fEdit, "a", {VK_RETURN}, mrOk, 1, "a|"},
      {"Enter in the combo box presses OK", 5, fCombo, "b", {VK_RETURN}, mrOk, 1, "|b"},
      {"Enter presses Yes where OK is hidden", 24, fEdit, "", {VK_RETURN}, mrYes, 0, ""},
      {"Escape in the edit cancels", 5, fEdit, "", {VK_ESCAPE}, mrCancel, 0, ""},
      {"Escape in the combo box cancels", 5, fCombo, "", {VK_ESCAPE}, mrCancel, 0, ""},
      {"Enter in the memo breaks its line", 5, fMemo, "", {VK_RETURN, VK_ESCAPE, VK_ESCAPE},
       mrCancel, 0, ""},
      {"an Enter that the edit's end handler took stays there", 5, fFolder, "",
       {VK_RETURN, VK_ESCAPE}, mrCancel, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = std::make_unique<TKeyDialog>();
    dialog->SetParent(Desktop.get());
    dialog->SetButtons(c.Bits);
    TKRCustomPanel* const focus[] = {dialog->Edit, dialog->Combo, dialog->Memo, dialog->Folder};
    dialog->SetFirstFocused(focus[c.Focus]);
    const std::string typed = c.Typed;
    // An empty text queues no step, so the first step is then the first key.
    if (!typed.empty()) Do([this, typed] { Backend->TypeText(typed); });
    for (std::uint16_t key : c.Keys) Key(key);
    EXPECT_EQ(dialog->ShowModal(), c.Result);
    EXPECT_EQ(dialog->Applies, c.Applies);
    if (c.Applies > 0) {
      EXPECT_EQ(dialog->Applied, c.Applied);
    }
    // Only the folder edit has the handler that takes the Enter, so its counter must stay at 0 in
    // the other cases.
    EXPECT_EQ(dialog->FolderEnters, c.Focus == fFolder ? 1 : 0);
    Script.Steps.clear();
  }
}

TEST_F(DialogsTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled) {
  auto dialog = std::make_unique<TKeyDialog>();
  dialog->SetParent(Desktop.get());
  dialog->SetFirstFocused(dialog->Edit);
  // The action is disabled rather than the button, which also covers the path by which Enter
  // reaches the button's action.
  dialog->ActionOk->SetEnabled(false);
  bool stillOpen = false;
  Key(plat::VK_RETURN);
  // Runs between the Enter and the Escape. It records that the dialog was still open without a
  // result, which the final mrCancel alone could not prove.
  Do([&] { stillOpen = dialog->IsModal() && dialog->ModalResult() == mrNone; });
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(dialog->Applies, 0);
}

TEST_F(DialogsTest, TabWalksTheControlsInOrderAndMarksTheFocusedOne) {
  auto dialog = std::make_unique<TKeyDialog>();
  dialog->SetParent(Desktop.get());
  dialog->SetFirstFocused(dialog->Edit);
  dialog->SetLayoutVisible(true);
  Run();
  // The first control is repeated at the end to check that Tab wraps around from Cancel to the
  // edit. The hidden buttons do not take part in the walk.
  const std::vector<TKRCustomPanel*> order = {dialog->Edit,   dialog->Combo, dialog->Memo,
                                              dialog->Folder, dialog->Flat,  dialog->ButtonOk,
                                              dialog->ButtonCancel, dialog->Edit};
  EXPECT_EQ(dialog->Flat->SkinType(), 0) << "a flat button looks flat while nothing marks it";
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    // The first entry is the control that has the focus from the start, so no Tab is sent for it.
    if (i > 0) {
      Backend->Key(plat::VK_TAB);
      Run();
    }
    TKRCustomPanel* focused = order[i];
    EXPECT_EQ(plat::GetFocus(), focused);
    EXPECT_NE(focused->DrawState() & dsFocused, 0) << "the focus is drawn";
    if (focused == dialog->Flat) {
      EXPECT_EQ(dialog->Flat->SkinType(), 2);
    }
  }
  // The walk has wrapped back to the edit by now, so the flat button has lost the focus and must
  // look flat again.
  EXPECT_EQ(dialog->Flat->SkinType(), 0);
  // Shift+Tab walks back.
  Backend->KeyDown(plat::VK_SHIFT);
  Backend->Key(plat::VK_TAB);
  Backend->KeyUp(plat::VK_SHIFT);
  Run();
  // From the edit, the first control, the backward step wraps to the last one.
  EXPECT_EQ(plat::GetFocus(), dialog->ButtonCancel);
}

TEST_F(DialogsTest, ApplyErrorKeepsTheDialogOpenWithTheOldResult) {
  auto* dialog = new TTestDialog();
  dialog->SetParent(Desktop.get());
  dialog->SetButtons(dbOk | dbApply | dbCancel);
  std::vector<std::string> errors;
  bool engineError = false;
  App().OnException = [&](const std::exception& error) {
    errors.push_back(error.what());
    // The dialog threw a std::runtime_error, so this is true only if the error was turned into an
    // engine exception, with its text kept, on the way here.
    engineError = dynamic_cast<const EKRException*>(&error) != nullptr;
  };
  int loadsBeforeApply = -1;
  // The count is taken inside the run, because showing the dialog loads the values too and would
  // upset a count taken earlier.
  Do([&] {
    loadsBeforeApply = dialog->Loads;
    dialog->Fail = true;
    dialog->Edit->Text().SetText("первое");
  });
  Click(dialog->ButtonOk);  // refused
  Do([&] {
    EXPECT_TRUE(dialog->IsModal());
    EXPECT_EQ(dialog->ModalResult(), mrNone);
    EXPECT_EQ(dialog->Applied, "");
  });
  Click(dialog->ButtonApply);  // applied, stays open, the controls reload
  Do([&] {
    EXPECT_TRUE(dialog->IsModal());
    EXPECT_EQ(dialog->ModalResult(), mrNone);
    EXPECT_EQ(dialog->Applied, "первое");
    // One more load than before, although two attempts have been made: the refused OK did not
    // reload the controls.
    EXPECT_EQ(dialog->Loads, loadsBeforeApply + 1);
    dialog->Edit->Text().SetText("второе");
  });
  Click(dialog->ButtonOk);
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(errors, (std::vector<std::string>{"Значение не принято"}));
  EXPECT_TRUE(engineError);
  // The three attempts are the refused OK, the Apply and the final OK; only the first reported an
  // error.
  EXPECT_EQ(dialog->Applies, 3);
  EXPECT_EQ(dialog->Applied, "второе");
  delete dialog;
}

// A dialog that is not modal: a refused OK leaves it on the desktop; Escape closes it.
TEST_F(DialogsTest, ModelessDialogStaysWhenItsApplyFailsAndEscapeClosesIt) {
  auto* dialog = new TTestDialog();
  dialog->SetParent(Desktop.get());
  dialog->Show();
  dialog->Edit->SetFocus();
  Run();
  dialog->Fail = true;
  // The action is executed directly, so its exception reaches this line instead of the
  // application's handler.
  EXPECT_THROW(dialog->ActionOk->Execute(), EKRException);
  Run();
  const auto& live = PanelRegistry();
  // Compares addresses only and does not touch the dialog, which may already be freed when this is
  // called. The registry is held by reference, so each call sees its current contents.
  auto alive = [&] { return std::find(live.begin(), live.end(), dialog) != live.end(); };
  ASSERT_TRUE(alive());
  EXPECT_TRUE(dialog->Visible());
  // A refused OK must not have put the dialog on the way to being released.
  EXPECT_FALSE(dialog->State() & psReleased);
  EXPECT_EQ(dialog->Applies, 1);

  Backend->Key(plat::VK_ESCAPE);
  Run();
  EXPECT_FALSE(alive());
  // Escape has normally freed the dialog already; deleting it without this test would free it
  // twice.
  if (alive()) delete dialog;
}

// --- Message boxes ---------------------------------------------------------------------------

// The box now running (the one modal form).
TKRMessageBox* RunningBox() {
  // Finds the box through the panel registry because the message box routines do not hand it out.
  // The result is nullptr when no message box is modal, which also serves as the sign that a box
  // has closed.
  for (TKRCustomPanel* panel : PanelRegistry()) {
    if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
  }
  return nullptr;
}

TEST_F(DialogsTest, MessageBoxRoutinesAnswerTheirResults) {
  struct Case {
    const char* Name;
    // Yes-or-no answers are turned into 1 and 0 so that all cases can share one integer result.
    std::function<std::int32_t()> Show;
    // The button is picked from the box at the time of the step, since the box is created only
    // inside Show.
    std::function<TKRButton*(TKRMessageBox*)> Press;  // nullptr: Escape
    std::int32_t Result;
  };
  const Case cases[] = {
      {"AskYesNo, Yes", [] { return AskYesNo("Вопрос", "Удалить?", nullptr) ? 1 : 0; },
       [](TKRMessageBox* b) { return b->ButtonYes; }, 1},
      {"AskYesNo, No", [] { return AskYesNo("Вопрос", "Удалить?", nullptr) ? 1 : 0; },
       [](TKRMessageBox* b) { return b->ButtonNo; }, 0},
      {"AskYesNo, Escape", [] { return AskYesNo("Вопрос", "Удалить?", nullptr) ? 1 : 0; },
       nullptr, 0},
      {"ShowMessageBox 29, Yes",
       [] { return ShowMessageBox("res>info", "Замена", "Заменить?", 29, nullptr, 0); },
       [](TKRMessageBox* b) { return b->ButtonYes; }, mrYes},
      {"ShowErrorBox", [] { ShowErrorBox("Сбой", "Ошибка"); return 0; },
       [](TKRMessageBox* b) { return b->ButtonOk; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRMessageBox* seen = nullptr;
    std::vector<bool> shown;
    Do([&] {
      seen = RunningBox();
      // An ASSERT inside a lambda leaves only that lambda. The check on seen after the run is the
      // one that ends the test.
      ASSERT_NE(seen, nullptr);
      for (TKRButton* b : {seen->ButtonOk, seen->ButtonCancel, seen->ButtonYes, seen->ButtonNo})
        shown.push_back(b->Visible());
      if (c.Press) {
        Backend->Click(Centre(c.Press(seen)));
      } else {
        Backend->Key(plat::VK_ESCAPE);
      }
    });
    EXPECT_EQ(c.Show(), c.Result);
    // A run that merely used up its steps would be marked as stalled, so this shows that the input
    // itself closed the box.
    EXPECT_FALSE(Script.Stalled);
    // Only the pointer's value is examined here, as the box has closed by this time.
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(RunningBox(), nullptr);
    Script.Steps.clear();
  }
}

TEST_F(DialogsTest, MessageBoxShowsItsTextImageAndCaption) {
  std::string text, caption, icon, image;
  bool iconShown = true;
  TRect bounds, okBounds;
  int hostWidth = 0;
  // Everything is copied out while the box is open, because it is gone once ShowErrorBox returns.
  Do([&] {
    TKRMessageBox* box = RunningBox();
    ASSERT_NE(box, nullptr);
    text = box->TextPanel->Text().Text();
    caption = box->GetCaption()->Text();
    image = box->ImagePanel->Image().ImageAddr();
    icon = box->GetIcon()->ImageAddr();
    iconShown = box->Header()->IconButton()->Visible();
    // Sized to hold the text and the centred OK button, placed at the centre of the desktop.
    bounds = box->BoundsRect();
    okBounds = box->ButtonOk->BoundsRect();
    hostWidth = box->ButtonOk->Parent()->Width();
    box->SetModalResult(mrOk);
  });
  ShowErrorBox("Файл не найден", "Ошибка");
  EXPECT_EQ(text, "Файл не найден");
  EXPECT_EQ(caption, "Ошибка");
  EXPECT_EQ(image, "res>error");
  EXPECT_EQ(icon, "res>error");
  // The icon has an image set but its header button stays hidden, so the two are checked
  // separately.
  EXPECT_FALSE(iconShown);
  // The desktop is 640 x 450, so its centre is (320, 225). The tolerance of 1 covers the halving
  // of odd sizes.
  EXPECT_NEAR(bounds.Left + bounds.Width() / 2, 320, 1);
  EXPECT_NEAR(bounds.Top + bounds.Height() / 2, 225, 1);
  EXPECT_EQ(okBounds.Width(), 75);
  EXPECT_EQ(okBounds.Height(), 23);
  EXPECT_NEAR(okBounds.Left + okBounds.Width() / 2, hostWidth / 2, 1);
}

// The picture of a message box with its image, text, countdown bar and centred buttons.
TEST_F(DialogsTest, MessageBoxLooksAsStored) {
  // The pointer is parked in the lower right corner, away from the box, because resting on the box
  // would stop its countdown.
  Do([&] {
    Backend->MouseMove({630, 470});
    Clock->Advance(100);
  });
  // Together with the 100 ms above this makes 600 ms of the 2000 ms timeout, so the picture shows
  // a partly run countdown bar.
  Tick(5);
  Do([&] {
    // Messages still waiting are handled first, so that the composed picture reflects the state
    // after the last tick.
    Run();
    App().Screen().PaintAndCompose();
    ExpectUiScreenEquals(App().Screen(), "dialogs_message_box.png");
    RunningBox()->SetModalResult(mrOk);
  });
  EXPECT_EQ(ShowMessageBox("res>info", "Сведения", "Документ сохранён", dbOk | dbCancel, nullptr,
                           2000),
            mrOk);
}

TEST_F(DialogsTest, MessageBoxCountdownPausesUnderThePointer) {
  std::vector<bool> open;
  TKRMessageBox* box = nullptr;
  Do([&] {
    box = RunningBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->CountdownBar()->Visible());
    Backend->MouseMove(Centre(box));
  });
  Tick(60);  // 6 s with the pointer resting on the box
  Do([&] {
    open.push_back(RunningBox() != nullptr);
    // Sixty ticks are twice the timeout of 3000 ms, yet none may count while the pointer is on the
    // box.
    EXPECT_EQ(box->Counted(), 0u);
    Backend->MouseMove({630, 470});
  });
  // Thirty ticks of 100 ms equal the 3000 ms. The bar has reached 0, but the box closes only when
  // the time is exceeded.
  Tick(30);  // exactly the timeout: not yet over it
  Do([&] {
    open.push_back(RunningBox() != nullptr);
    EXPECT_EQ(box->CountdownBar()->Position(), 0);
  });
  Tick(2);
  // A step with the box still there would show in `open`; the run ends by itself.
  Do([&] { open.push_back(RunningBox() != nullptr); });
  // A box that runs out of time answers mrCancel even though it has only an OK button.
  EXPECT_EQ(ShowMessageBox("res>info", "Сведения", "Готово", dbOk, nullptr, 3000), mrCancel);
  EXPECT_FALSE(Script.Stalled);
  // Two entries mean that the last step never found the box open: the loop had ended during the
  // final ticks.
  EXPECT_EQ(open, (std::vector<bool>{true, true}));
}

TEST_F(DialogsTest, MessageBoxWithoutTimeoutNeverClosesByItself) {
  bool barShown = true;
  Do([&] { barShown = RunningBox()->CountdownBar()->Visible(); });
  Tick(100);
  // After 10 s of ticks the run ends only because the script has no more steps, which is what
  // kStalled reports; a timeout of 0 means no countdown at all.
  EXPECT_EQ(ShowMessageBox("", "Сведения", "Готово", dbOk, nullptr, 0), kStalled);
  EXPECT_FALSE(barShown);
}

// --- The notice window -----------------------------------------------------------------------

TEST_F(DialogsTest, NoticeIsPlacedAtTheLowerLeftWithoutTakingTheFocus) {
  auto* form = new TTestDialog();
  form->SetParent(Desktop.get());
  form->Show();
  form->Edit->SetFocus();
  Run();
  ASSERT_TRUE(form->Edit->Focused());

  // The text comes first and the caption second, the same order as in ShowErrorBox.
  ShowErrorNotice("Нет связи с сервером", "Ошибка");
  Run();
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->Visible());
  EXPECT_TRUE(notice->IsTopLevel());
  EXPECT_TRUE(notice->TopMost());
  EXPECT_EQ(notice->Left(), 10);
  // The work area ends at 450, so a bottom edge of 440 leaves the same margin of 10 as on the
  // left.
  EXPECT_EQ(notice->Top() + notice->Height(), 440);
  EXPECT_GE(notice->Height(), 80);
  EXPECT_EQ(notice->TitlePanel()->Text().Text(), "Ошибка");
  EXPECT_EQ(notice->TextPanel()->Text().Text(), "Нет связи с сервером");
  EXPECT_EQ(notice->GetImage()->ImageAddr(), "res>error");
  EXPECT_TRUE(form->Edit->Focused());
  EXPECT_FALSE(notice->State() & psFocused);

  // Without a caption the title is hidden.
  ShowWarningNotice("Осторожно", "");
  // The window is reused for the next notice, so the pointer obtained above stays valid.
  EXPECT_EQ(TKRPopupWindow::Instance(), notice);
  EXPECT_FALSE(notice->TitlePanel()->Visible());
  EXPECT_EQ(notice->GetImage()->ImageAddr(), "res>warning");
  delete form;
}

TEST_F(DialogsTest, NoticeCountdownIsReplacedPausedAndEnded) {
  // The notice appears at the lower left, so a pointer at the upper right does not pause it.
  Backend->MouseMove({630, 10});
  ShowInfoNotice("Первое", "");
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(notice, nullptr);
  const int firstHeight = notice->Height();
  // Part of the countdown is used up first, so that the full bar checked below proves a restart.
  TickNow(15);
  // The second replaces the first in the same window, placed again for its size, and restarts.
  ShowInfoNotice("Второе, гораздо более длинное сообщение,\nв три строки\nтекста", "Заголовок");
  ASSERT_EQ(TKRPopupWindow::Instance(), notice);
  EXPECT_EQ(notice->TextPanel()->Text().Text().substr(0, 6), "Второе");
  EXPECT_GT(notice->Height(), firstHeight);
  // The bottom edge stays at 440, so a taller notice grows upwards.
  EXPECT_EQ(notice->Top() + notice->Height(), 440);
  EXPECT_EQ(notice->CountdownBar()->Position(), 20);
  // The pointer over it pauses the countdown.
  Backend->MouseMove(Centre(notice));
  TickNow(50);
  // Fifty ticks would be more than enough to close the notice; with the pointer on it none of them
  // counts.
  EXPECT_EQ(notice->Steps(), 0);
  EXPECT_TRUE(notice->Visible());
  Backend->MouseMove({630, 10});
  TickNow(20);
  // All 20 steps of the bar are used and the window is still there; closing takes one step more.
  EXPECT_EQ(notice->Steps(), 20);
  EXPECT_EQ(TKRPopupWindow::Instance(), notice);
  EXPECT_TRUE(notice->Visible());
  TickNow(1);  // the 21st pointer-free step closes it; the released window goes
  Run();
  EXPECT_EQ(TKRPopupWindow::Instance(), nullptr);

  // The next notice builds a new window; a press on it closes it at once.
  ShowInfoNotice("Третье", "");
  notice = TKRPopupWindow::Instance();
  ASSERT_NE(notice, nullptr);
  // The press lands on the text panel, so a press on a child of the window must also close it.
  Backend->Click(Centre(notice->TextPanel()));
  Run();
  EXPECT_EQ(TKRPopupWindow::Instance(), nullptr);
}

TEST_F(DialogsTest, NoticeDuringAModalRunShowsAndClosesByItself) {
  Backend->MouseMove({630, 10});
  std::vector<bool> visible;
  Do([&] {
    ShowInfoNotice("Сохранено", "");
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    // A modal run blocks other windows; the notice must stay usable, hence the check on IsBlocked.
    visible.push_back(notice && notice->Visible() && !notice->IsBlocked());
  });
  // The same 21 steps as outside a modal run, here driven by the message box's loop.
  Tick(21);
  Do([&] {
    visible.push_back(TKRPopupWindow::Instance() != nullptr);
    RunningBox()->SetModalResult(mrOk);
  });
  EXPECT_EQ(ShowMessageBox("", "", "Идёт работа", dbOk, nullptr, 0), mrOk);
  EXPECT_EQ(visible, (std::vector<bool>{true, false}));
}

// Without a main form to own it, the notice window still goes when the window layer stops,
// whether it is showing or was closed and its release message was not handled yet.
TEST_F(DialogsTest, NoticeWithoutAMainFormGoesWhenTheWindowLayerStops) {
  struct TCase {
    const char* Name;
    bool Dismissed;
  };
  const TCase cases[] = {{"still showing", false}, {"closed, its release not handled", true}};
  App().MainForm = nullptr;
  Desktop.reset();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each turn starts its own window layer because Finalize ends it below. The fixture's Backend
    // and Clock do not point at these new objects and must not be used here.
    App().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                     std::make_unique<plat::TManualClock>(1000));
    ShowInfoNotice("Сохранено", "");
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    ASSERT_NE(notice, nullptr);
    // The watch records the freeing of the window, so the test can ask about it afterwards without
    // touching the window itself.
    const plat::TFreeWatch watch(notice);
    // No messages are run after this, so the release is still waiting when Finalize begins.
    if (c.Dismissed) notice->Dismiss();
    App().Finalize();
    EXPECT_TRUE(watch.Gone);
    EXPECT_EQ(TKRPopupWindow::Instance(), nullptr);
  }
}

// --- Wiring ----------------------------------------------------------------------------------

TEST_F(DialogsTest, ApplicationErrorsAndEditNoticesGoToTheNoticeWindow) {
  // The services must be in place before the module starts, and they stay installed until the end
  // of the test.
  plat::TScopedEngineServices services(test::ComposeEngineUpTo(UiModule()));
  UiModule().Start();
  try {
    RaiseError("Нарушена целостность");
  } catch (...) {
    // The handler takes no argument, so it has to be called inside the catch block, while the
    // exception is the current one.
    App().HandleException();
  }
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->TextPanel()->Text().Text(), "Нарушена целостность");
  EXPECT_EQ(notice->GetImage()->ImageAddr(), "res>error");

  // The handler takes the title first and the text second, the reverse of ShowErrorNotice.
  NoticeHandler()("Скопировано в буфер обмена", "текст");
  EXPECT_EQ(TKRPopupWindow::Instance(), notice);
  EXPECT_EQ(notice->TitlePanel()->Text().Text(), "Скопировано в буфер обмена");
  EXPECT_EQ(notice->TextPanel()->Text().Text(), "текст");
  EXPECT_EQ(notice->GetImage()->ImageAddr(), "res>info");
}

TEST_F(DialogsTest, ScriptHooksReachTheNoticeAndTheQuestion) {
  const plat::TEngineServices services = test::ComposeEngineUpTo(UiModule());
  // The hooks are a reference into services, which must therefore stay alive as long as they are
  // used.
  const TScriptHooks& hooks = services.Get<TScriptHooks>();
  ASSERT_TRUE(hooks.ShowInfoNotice);
  ASSERT_TRUE(hooks.AskYesNo);
  hooks.ShowInfoNotice("Готово", "Скрипт");
  ASSERT_NE(TKRPopupWindow::Instance(), nullptr);
  EXPECT_EQ(TKRPopupWindow::Instance()->GetImage()->ImageAddr(), "res>info");
  // Queued before the hook is called, because AskYesNo returns only after the question has been
  // answered.
  Do([&] { Backend->Click(Centre(RunningBox()->ButtonYes)); });
  EXPECT_TRUE(hooks.AskYesNo("Вопрос", "Продолжить?"));
}

// --- The progress window ---------------------------------------------------------------------

TEST_F(DialogsTest, ProgressCountsLiveInTheBar) {
  std::unique_ptr<TKRProgressDialog> progress(TKRProgressDialog::CreateShown("Загрузка"));
  EXPECT_TRUE(progress->Visible());
  EXPECT_FALSE(progress->DetailRow()->IsVisible());
  progress->SetShowDetails(true);
  // Moves well past the 100 ms limit on refreshes, so that the next call may update the labels.
  Clock->Advance(2000);
  progress->SetProgress(5, 10);
  EXPECT_TRUE(progress->DetailRow()->IsVisible());
  EXPECT_EQ(progress->TotalLabel()->Text().Text(), "9");  // the bar's maximum, Total - 1
  EXPECT_EQ(progress->DoneLabel()->Text().Text(), "5");
  EXPECT_EQ(progress->Total(), 10);
  EXPECT_EQ(progress->Done(), 5);
  // A refresh within 100 ms of the last changes no label.
  Clock->Advance(50);
  progress->SetDone(7);
  EXPECT_EQ(progress->DoneLabel()->Text().Text(), "5");
  Clock->Advance(100);
  // 150 ms have passed since the labels last changed, so this refresh goes through and the skipped
  // 7 is never shown.
  progress->SetDone(8);
  EXPECT_EQ(progress->DoneLabel()->Text().Text(), "8");
  // Switching details off keeps the row shown.
  progress->SetShowDetails(false);
  EXPECT_TRUE(progress->DetailRow()->IsVisible());

  struct Case {
    std::int32_t Done, Total, ExpectTotal;
  };
  // Totals below 1 are raised to 1, so 0 and -4 both give 1, while 1 and 6 stay as they are.
  // SetTotal keeps the same lower limit.
  const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {3, -4, 1}, {2, 6, 6}};
  for (const Case& c : cases) {
    progress->SetProgress(c.Done, c.Total);
    EXPECT_EQ(progress->Total(), c.ExpectTotal) << c.Done << "/" << c.Total;
  }
  progress->SetTotal(-3);
  EXPECT_EQ(progress->Total(), 1);
  progress->SetTotal(4);
  EXPECT_EQ(progress->Total(), 4);
}

// The window of a job that ends at once is let go before it has been shown: showing it fills the
// detail labels without running the messages, so the release comes after the showing is done.
TEST_F(DialogsTest, AProgressWindowLetGoBeforeItShowsIsFreedAfterTheShowing) {
  auto* progress = new TKRProgressDialog();
  progress->SetParent(Desktop.get());
  progress->SetShowDetails(true);
  progress->SetProgress(3, 10);
  Clock->Advance(1000);
  const plat::TFreeWatch watch(progress);
  // Release only asks for the window to be freed; the freeing waits until messages are handled, so
  // Show may still be called on it.
  progress->Release();
  progress->Show();
  // This check must stop the test on failure, because the lines after it read from the window.
  ASSERT_FALSE(watch.Gone);
  EXPECT_TRUE(progress->Visible());
  EXPECT_TRUE(progress->DetailRow()->IsVisible());
  EXPECT_EQ(progress->DoneLabel()->Text().Text(), "3");
  // Handling the messages carries out the release. The window is freed here, so the test does not
  // delete it.
  Run();
  EXPECT_TRUE(watch.Gone);
}

}  // namespace
}  // namespace kr::test
