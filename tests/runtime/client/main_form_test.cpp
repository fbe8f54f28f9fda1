// The main form and the standard form on the headless screen: full screen over the work area by
// default and after every change of it, the placement kept in the "MainForm" store when full
// screen is off (damaged stored values skipped), Escape, the close query, the working panel's
// painter, activation and the focus hand-over to the library's forms.
#include "runtime/client/main_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "shell_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"

namespace kr::test {
namespace {

class MainFormTest : public ShellTest {
 public:
  std::unique_ptr<TKRMainForm> ShowMainForm() {
    auto form = std::make_unique<TKRMainForm>();
    App().MainForm = form.get();
    form->Show();
    App().ProcessMessages();
    return form;
  }
  void Store(const char* name, PCell cell) { TConfigStore(kMainFormStore).WriteCell(name, cell); }
  // The stored rectangle is the engine's kr::TRect, named in full: other tests of the program take
  // the window layer's TRect into their scope.
  static PCell RectCell(plat::TRect r) {
    return RectToCell(kr::TRect{r.Left, r.Top, r.Right, r.Bottom});
  }
};

TEST_F(MainFormTest, WithoutConfigurationCoversTheWorkAreaAndFollowsIt) {
  Backend->SetWorkArea({0, 30, 640, 480});  // a panel along the top
  App().ProcessMessages();
  auto form = ShowMainForm();
  EXPECT_TRUE(form->FullScreen());
  EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::bsNone);
  EXPECT_EQ(form->BoundsRect(), (plat::TRect{0, 30, 640, 480}));
  ASSERT_NE(dynamic_cast<TMainPanel*>(form->ClientPanel()), nullptr);
  // Without a border the working panel is the whole window.
  EXPECT_EQ(form->GetMainPanel()->BoundsRect(), (plat::TRect{0, 0, 640, 450}));
  EXPECT_TRUE(form->GetMainPanel()->Showing());

  // The panel moves to the left: the settings change refits the window.
  Backend->SetWorkArea({60, 0, 640, 480});
  App().ProcessMessages();
  EXPECT_EQ(form->BoundsRect(), (plat::TRect{60, 0, 640, 480}));
  EXPECT_EQ(form->GetMainPanel()->BoundsRect(), (plat::TRect{0, 0, 580, 480}));
  // A settings change of another code leaves it.
  form->SetBoundsRect({0, 0, 100, 100});
  form->Perform(plat::WM_SETTINGCHANGE, 0);
  EXPECT_EQ(form->BoundsRect(), (plat::TRect{0, 0, 100, 100}));
  form->Perform(plat::WM_DISPLAYCHANGE, 32);
  EXPECT_EQ(form->BoundsRect(), (plat::TRect{60, 0, 640, 480}));
}

TEST_F(MainFormTest, BadFullScreenValueIsRefused) {
  UseConfig("[common]\nFullScreen=maybe\n");
  EXPECT_THROW(TKRMainForm(), std::exception);
}

TEST_F(MainFormTest, PlacementComesBackWhenFullScreenIsOff) {
  struct Case {
    const char* name;
    std::function<void(MainFormTest&)> stored;
    plat::TRect bounds;
    bool maximized;
    plat::TRect normal;
  };
  const plat::TRect placed{10, 20, 310, 220};
  const plat::TRect platform{0, 0, 480, 360};  // the platform's choice: 3/4 of the work area
  const plat::TRect work{0, 0, 640, 480};
  const Case cases[] = {
      {"nothing stored", [](MainFormTest&) {}, platform, false, platform},
      {"bounds", [&](MainFormTest& t) { t.Store("BoundsRect", RectCell(placed)); }, placed, false,
       placed},
      {"bounds, maximized",
       [&](MainFormTest& t) {
         t.Store("BoundsRect", RectCell(placed));
         t.Store("Maximized", BooleanToCell(-1));
       },
       work, true, placed},
      {"maximized only", [](MainFormTest& t) { t.Store("Maximized", BooleanToCell(-1)); }, work,
       true, platform},
      // Values read back from the file that are not what was written are skipped.
      {"bounds as text", [](MainFormTest& t) { t.Store("BoundsRect", StringToCell("10,20,30,40")); },
       platform, false, platform},
      {"bounds too short",
       [](MainFormTest& t) {
         const std::uint8_t eight[8] = {1, 0, 0, 0, 2, 0, 0, 0};
         t.Store("BoundsRect", MakeCell(kCellNone, eight, sizeof eight));
       },
       platform, false, platform},
      {"bounds without area",
       [](MainFormTest& t) { t.Store("BoundsRect", RectCell({300, 300, 100, 100})); }, platform,
       false, platform},
      // Bounds the window could not sensibly take: cut to the work area, or moved onto it.
      {"bounds larger than the work area",
       [](MainFormTest& t) { t.Store("BoundsRect", RectCell({20, 10, 100020, 90010})); },
       {20, 10, 660, 490}, false, {20, 10, 660, 490}},
      {"bounds beyond the work area",
       [](MainFormTest& t) { t.Store("BoundsRect", RectCell({5000, 40, 5100, 140})); },
       {0, 0, 100, 100}, false, {0, 0, 100, 100}},
      {"bounds of extreme numbers",
       [](MainFormTest& t) {
         t.Store("BoundsRect", RectCell({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
       },
       work, false, work},
      {"maximized as integer", [](MainFormTest& t) { t.Store("Maximized", IntegerToCell(1)); },
       platform, false, platform},
  };
  UseConfig("[common]\nFullScreen=false\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseRegistryFile();
    std::filesystem::remove(SystemPath("kr.krr"));
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    c.stored(*this);
    auto form = ShowMainForm();
    EXPECT_FALSE(form->FullScreen());
    EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::bsSizeable);
    EXPECT_EQ(form->BoundsRect(), c.bounds);
    EXPECT_EQ(form->WindowState() == TFormWindowState::wsMaximized, c.maximized);
    EXPECT_EQ(form->NormalBounds(), c.normal);
    App().MainForm = nullptr;
  }
}

TEST_F(MainFormTest, PlacementOfOneSessionComesBackInTheNext) {
  UseConfig("[common]\nFullScreen=no\n");
  {
    auto form = ShowMainForm();
    form->SetBoundsRect({40, 50, 440, 350});
  }
  {
    auto form = ShowMainForm();
    EXPECT_EQ(form->BoundsRect(), (plat::TRect{40, 50, 440, 350}));
    // Maximized at the end: the last normal bounds stay in the store.
    form->SetWindowState(TFormWindowState::wsMaximized);
    EXPECT_EQ(form->BoundsRect(), (plat::TRect{0, 0, 640, 480}));
  }
  TConfigStore store(kMainFormStore);
  const kr::TRect kept = CellToRect(store.ReadCell("BoundsRect"));
  EXPECT_EQ((plat::TRect{kept.Left, kept.Top, kept.Right, kept.Bottom}),
            (plat::TRect{40, 50, 440, 350}));
  EXPECT_TRUE(CellToBoolean(store.ReadCell("Maximized"), false));
  {
    auto form = ShowMainForm();
    EXPECT_EQ(form->WindowState(), TFormWindowState::wsMaximized);
    // A maximized window follows the work area too; restoring gives the kept bounds back.
    Backend->SetWorkArea({0, 0, 640, 440});
    App().ProcessMessages();
    EXPECT_EQ(form->BoundsRect(), (plat::TRect{0, 0, 640, 440}));
    form->SetWindowState(TFormWindowState::wsNormal);
    EXPECT_EQ(form->BoundsRect(), (plat::TRect{40, 50, 440, 350}));
  }
}

TEST_F(MainFormTest, BorderFramesTheClientPanel) {
  UseConfig("[common]\nFullScreen=0\n");
  auto form = ShowMainForm();
  form->SetBoundsRect({0, 0, 300, 200});
  EXPECT_EQ(form->ClientPanel()->BoundsRect(), (plat::TRect{4, 4, 296, 196}));
  App().ProcessMessages();
  // The ring around the client panel is the form's raised frame.
  plat::TScreen& screen = App().Screen();
  EXPECT_EQ(screen.Pixel(0, 0), plat::ColorToRGB(plat::clBtnHighlight));
  EXPECT_EQ(screen.Pixel(299, 199), plat::ColorToRGB(plat::clBtnShadow));
  EXPECT_EQ(screen.Pixel(2, 100), plat::ColorToRGB(plat::clBtnFace));
  const plat::TSize preferred = form->ClientPanel()->GetPreferredSize();
  EXPECT_EQ(form->MinTrackSize(), (plat::TSize{preferred.cx + 8, preferred.cy + 8}));
  form->SetBorderStyle(TFormBorderStyle::bsNone);
  EXPECT_EQ(form->ClientPanel()->BoundsRect(), (plat::TRect{0, 0, 300, 200}));
  EXPECT_EQ(form->MinTrackSize(), preferred);
}

// --- Escape and closing ---

struct EscapeCase {
  const char* name;
  bool mainForm;
  bool clearOption;
  std::uint16_t modifier;  // held while Escape is pressed; 0 for none
  bool fromChild;          // a focused panel inside the form has the key
  bool closes;
};

class EscapeTest : public ShellTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, ClosesOnlyAPlainStandardForm) {
  const EscapeCase& c = GetParam();
  std::unique_ptr<TKRStdForm> form =
      c.mainForm ? std::make_unique<TKRMainForm>() : std::make_unique<TKRStdForm>();
  if (c.mainForm) App().MainForm = form.get();
  if (c.clearOption) form->SetFormOptions(form->FormOptions() & ~sfoCloseOnEscape);
  int asked = 0;
  form->OnCloseQuery = [&](TObject*, bool&) { ++asked; };
  form->Show();
  if (c.fromChild) {
    auto* child = new TKRCustomPanel(form.get());
    child->SetParent(form->ClientPanel());
    child->SetOptions(child->Options() | poFocusable);
    child->SetFocus();
    ASSERT_EQ(plat::GetFocus(), child);
  }
  App().ProcessMessages();
  if (c.modifier) Backend->KeyDown(c.modifier);
  Backend->Key(plat::VK_ESCAPE);
  if (c.modifier) Backend->KeyUp(c.modifier);
  App().ProcessMessages();
  EXPECT_EQ(asked, c.closes ? 1 : 0);
  EXPECT_EQ(form->Visible(), !c.closes);
  EXPECT_FALSE(App().Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Shell, EscapeTest,
    ::testing::Values(EscapeCase{"StdForm", false, false, 0, false, true},
                      EscapeCase{"StdFormChildKey", false, false, 0, true, true},
                      EscapeCase{"StdFormShift", false, false, plat::VK_SHIFT, false, false},
                      EscapeCase{"StdFormCtrl", false, false, plat::VK_CONTROL, true, false},
                      EscapeCase{"StdFormAlt", false, false, plat::VK_MENU, false, false},
                      EscapeCase{"StdFormOptionCleared", false, true, 0, false, false},
                      EscapeCase{"MainForm", true, false, 0, false, false},
                      EscapeCase{"MainFormChildKey", true, false, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, CloseAsksTheCloseQuery) {
  TKRStdForm plain;
  plain.Show();
  bool allow = false;
  plain.OnCloseQuery = [&](TObject* sender, bool& canClose) {
    EXPECT_EQ(sender, &plain);
    canClose = allow;
  };
  EXPECT_FALSE(plain.Close());
  EXPECT_TRUE(plain.Visible());
  allow = true;
  EXPECT_TRUE(plain.Close());
  EXPECT_FALSE(plain.Visible());
  EXPECT_FALSE(App().Terminated());

  // The main form ends the message loop instead; the window's close button asks the same way.
  auto main = ShowMainForm();
  bool mayClose = false;
  main->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = mayClose; };
  plat::PostMessage(main->Handle(), plat::WM_CLOSE);
  App().ProcessMessages();
  EXPECT_FALSE(App().Terminated());
  mayClose = true;
  plat::PostMessage(main->Handle(), plat::WM_CLOSE);
  App().ProcessMessages();
  EXPECT_TRUE(App().Terminated());
}

TEST_F(MainFormTest, FirstShowRunsOnceAndOnShowEachTime) {
  UseConfig("[common]\nFullScreen=false\n");
  auto form = std::make_unique<TKRMainForm>();
  int shown = 0;
  form->OnShow = [&](TObject*) { ++shown; };
  form->Show();
  EXPECT_TRUE(form->FirstShowDone());
  form->SetBoundsRect({5, 5, 105, 105});
  form->Show();  // visible already: nothing again
  EXPECT_EQ(shown, 1);
  form->Hide();
  form->Show();  // no second placement
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(form->BoundsRect(), (plat::TRect{5, 5, 105, 105}));
}

// --- The working panel and its painter ---

class CountingPainter : public TDesktopPainterCustom {
 public:
  void SaveToMaker(TObjMaker&) override {}
  void LoadFromMaker(TObjMaker&) override {}
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect) override {
    ++Paints;
    Rect = rect;
  }
  int Paints = 0;
  plat::TRect Rect;
};

TEST_F(MainFormTest, WorkingPanelPaintsThroughItsOnePainter) {
  auto form = ShowMainForm();
  CountingPainter painter;
  CountingPainter other;
  form->SetPainter(nullptr);  // ignored
  EXPECT_EQ(form->GetMainPanel()->Painter(), nullptr);
  form->SetPainter(&painter);
  App().ProcessMessages();
  EXPECT_GE(painter.Paints, 1);
  EXPECT_EQ(painter.Rect, form->GetMainPanel()->GetContentRect());
  try {
    form->GetMainPanel()->SetPainter(&other);
    ADD_FAILURE() << "a second painter was taken";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "FPainter нельзя переназначить");
  }
  EXPECT_EQ(form->GetMainPanel()->Painter(), &painter);
  form->GetMainPanel()->SetPainter(nullptr);  // still ignored
  const int before = painter.Paints;
  painter.Changed();  // the painter's change signal repaints the panel
  App().ProcessMessages();
  EXPECT_GT(painter.Paints, before);
}

TEST_F(MainFormTest, APainterFreedBeforeTheFormIsNotUsedAgain) {
  auto form = ShowMainForm();
  auto painter = std::make_unique<CountingPainter>();
  form->SetPainter(painter.get());
  App().ProcessMessages();
  ASSERT_GE(painter->Paints, 1);
  painter.reset();
  EXPECT_EQ(form->GetMainPanel()->Painter(), nullptr);
  // The panel paints again with nothing to paint through.
  form->GetMainPanel()->Invalidate();
  App().ProcessMessages();
}

// --- Activation and focus ---

// The application's actions sit in the working panel's list (Ctrl+D, F5, Ctrl+Alt+B): their keys
// work wherever the keyboard is in the main window, also when no control inside holds the focus,
// and not while another window has it.
struct MainKeysCase {
  const char* name;
  enum TWhere { Nowhere, MainForm, DesktopControl, OtherWindow } where;
  bool runs;
};

class MainPanelKeysTest : public MainFormTest, public ::testing::WithParamInterface<MainKeysCase> {};

TEST_P(MainPanelKeysTest, ShortcutsOfTheWorkingPanelReachItsActions) {
  const MainKeysCase& c = GetParam();
  auto form = ShowMainForm();
  std::vector<std::string> log;
  for (const char* text : {"Ctrl+D", "F5", "Ctrl+Alt+B"}) {
    const std::string name = text;
    form->GetMainPanel()->AddActions({TKRAction::CreateWithShortCut(
        form.get(), [&log, name](TObject*) { log.push_back(name); }, plat::TextToShortCut(text),
        "", name)});
  }
  std::unique_ptr<TKRStdForm> other;
  switch (c.where) {
    case MainKeysCase::Nowhere:
      App().Input().SetFocus(nullptr);
      break;
    case MainKeysCase::MainForm:
      form->SetFocus();
      break;
    case MainKeysCase::DesktopControl: {
      auto* control = new TKRCustomPanel(form.get());
      control->SetParent(form->GetMainPanel());
      control->SetBounds(10, 10, 50, 20);
      control->SetOptions(control->Options() | poFocusable);
      control->SetFocus();
      break;
    }
    case MainKeysCase::OtherWindow: {
      other = std::make_unique<TKRStdForm>();
      other->Show();
      auto* control = new TKRCustomPanel(other.get());
      control->SetParent(other->ClientPanel());
      control->SetBounds(10, 10, 50, 20);
      control->SetOptions(control->Options() | poFocusable);
      control->SetFocus();
      break;
    }
  }
  App().ProcessMessages();
  Backend->KeyDown(plat::VK_CONTROL);
  Backend->Key('D');
  Backend->KeyUp(plat::VK_CONTROL);
  Backend->Key(plat::VK_F1 + 4);  // F5
  Backend->KeyDown(plat::VK_CONTROL);
  Backend->KeyDown(plat::VK_MENU);
  Backend->Key('B');
  Backend->KeyUp(plat::VK_MENU);
  Backend->KeyUp(plat::VK_CONTROL);
  App().ProcessMessages();
  // Each runs once: the form's key preview does not run them a second time.
  EXPECT_EQ(log, c.runs ? (std::vector<std::string>{"Ctrl+D", "F5", "Ctrl+Alt+B"})
                        : std::vector<std::string>{});
  EXPECT_TRUE(form->Visible());
}

INSTANTIATE_TEST_SUITE_P(
    Shell, MainPanelKeysTest,
    ::testing::Values(MainKeysCase{"NoFocus", MainKeysCase::Nowhere, true},
                      MainKeysCase{"FocusOnTheMainForm", MainKeysCase::MainForm, true},
                      MainKeysCase{"FocusOnADesktopControl", MainKeysCase::DesktopControl, true},
                      MainKeysCase{"FocusInAnotherWindow", MainKeysCase::OtherWindow, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, ActivationReachesTheFormManager) {
  auto form = ShowMainForm();
  form->Perform(plat::WM_ACTIVATE, plat::WA_INACTIVE);
  EXPECT_FALSE(FormManager().AppActive());
  form->Perform(plat::WM_ACTIVATE, plat::WA_ACTIVE);
  EXPECT_TRUE(FormManager().AppActive());
}

TEST_F(MainFormTest, FocusGoesToTheFirstFormThatCanTakeIt) {
  auto form = ShowMainForm();
  // Forms in activation order: a hidden one, then one with a remembered edit, then a plain one.
  auto* plain = new TKRSimpleForm(form.get());
  plain->SetParent(form->GetMainPanel());
  plain->SetLayoutVisible(true);
  auto* withControl = new TKRSimpleForm(form.get());
  withControl->SetParent(form->GetMainPanel());
  withControl->SetLayoutVisible(true);
  auto* control = new TKRCustomPanel(form.get());
  control->SetParent(withControl);
  control->SetOptions(control->Options() | poFocusable);
  auto* hidden = new TKRSimpleForm(form.get());
  hidden->SetParent(form->GetMainPanel());
  FormManager().MoveToFront(plain);
  FormManager().MoveToFront(withControl);
  FormManager().MoveToFront(hidden);
  withControl->SetFirstFocused(control);
  ASSERT_EQ(FormManager().GetForm(0), hidden);

  form->SetFocus();
  App().ProcessMessages();
  EXPECT_EQ(plat::GetFocus(), control);

  // The remembered control cannot take the focus: the form itself takes it.
  control->SetLayoutVisible(false);
  form->SetFocus();
  App().ProcessMessages();
  EXPECT_EQ(plat::GetFocus(), withControl);
  FormManager().Remove(plain);
  FormManager().Remove(withControl);
  FormManager().Remove(hidden);
}

}  // namespace
}  // namespace kr::test
