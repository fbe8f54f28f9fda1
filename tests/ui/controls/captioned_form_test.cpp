// The captioned form on the headless back end: the caption bar's layout of icon, title lines and
// buttons; the form's header and client rectangles and its growth with the bar; the close and
// maximize buttons, drag-moving by the bar and the double click; hot titles; the active look;
// in-place title editing committed and cancelled; Esc as modal result 2; saving and loading; the
// client panel of caption panels; and a picture of a captioned form on the default desktop.
#include "ui/controls/captioned_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "storage/base/component_saver.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/edit.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

using plat::TPoint;
using plat::TRect;
using plat::TSize;

class CaptionedFormTest : public test::UiTest {
 protected:
  void SetUp() override {
    // A larger screen than the common fixture's, so that a form fits on the desktop.
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(TSize{480, 360});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    Painter = std::make_unique<TDesktopPainterImage>();
    Desktop = std::make_unique<TKRDesktopPanel>();
    Desktop->SetBounds(0, 0, 480, 360);
    Desktop->SetPainter(Painter.get());
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    Run();
  }
  void TearDown() override {
    Desktop.reset();
    Painter.reset();
    UiTest::TearDown();
  }

  void Run() { App().ProcessMessages(); }

  // A shown form on the desktop at (20, 30), 240 x 160 (owned by the desktop).
  TKRForm* AddForm() {
    auto* form = new TKRForm();
    form->SetParent(Desktop.get());
    form->SetBounds(20, 30, 240, 160);
    form->SetLayoutVisible(true);
    Run();
    return form;
  }
  // A screen point of a control's client point.
  static TPoint At(plat::TControl* control, TPoint client) { return control->ClientToScreen(client); }
  // A point of the bar's free part, right of the title text.
  static TPoint BarFreePoint(TKRForm* form) {
    const TRect r = form->Header()->TitleRect(0);
    return At(form->Header(), {r.Right - 4, r.Top + r.Height() / 2});
  }
  void Drag(TPoint from, TPoint to) {
    Backend->MouseDown(from);
    Backend->MouseMove({from.X + (to.X > from.X ? 5 : -5), from.Y});
    Backend->MouseMove(to);
    Backend->MouseUp(to);
    Run();
  }
  void DoubleClick(TPoint p) {
    Backend->Click(p);
    Backend->Click(p);
    Run();
  }
  void Key(std::uint16_t key) {
    Backend->Key(key);
    Run();
  }

  // Closed becomes true when the form is released (or freed otherwise).
  void WatchRelease(TKRCustomPanel* form) {
    Closed = false;
    form->AddFreeNotification(this, [this](TKRCustomPanel*) { Closed = true; });
  }

  std::unique_ptr<TDesktopPainterImage> Painter;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  bool Closed = false;
};

// --- The bar's layout ----------------------------------------------------------------------------

TEST_F(CaptionedFormTest, ANewFormHasItsBarAboveTheClientPanel) {
  auto form = std::make_unique<TKRForm>();
  EXPECT_EQ(form->SkinType(), 3);
  EXPECT_EQ(form->Frame(), fsRaised);
  EXPECT_EQ(form->FrameWidth(), 2);
  EXPECT_EQ(form->Width(), 400);
  EXPECT_EQ(form->Height(), 300);
  EXPECT_EQ(form->PositionMode(), pmNone);
  EXPECT_TRUE(form->HasOptions(poNoMinSizeShare | poGrowToPreferred | poFocusable));
  ASSERT_NE(form->GetCaption(), nullptr);
  EXPECT_EQ(form->GetCaption()->Text(), "Form");
  EXPECT_EQ(form->GetCaption()->TextStyle(), 130);
  EXPECT_TRUE(form->GetCaption()->Font()->Style().Contains(plat::fsBold));
  EXPECT_EQ(form->GetCaption()->Font()->Color(), plat::clWhite);
  EXPECT_EQ(form->GetIcon(), &form->Header()->IconButton()->Image());

  // The bar takes its preferred height from the top of the content (inside the frame, equal on
  // every side); the client panel the rest.
  const std::int32_t inset = form->Header()->Left();
  ASSERT_GT(inset, 0);
  const TRect content{inset, inset, 400 - inset, 300 - inset};
  const std::int32_t barHeight = form->Header()->GetPreferredSize().cy;
  EXPECT_EQ(barHeight, 21);  // the buttons' row with its margins
  EXPECT_EQ(form->HeaderRect(), (TRect{content.Left, content.Top, content.Right, content.Top + barHeight}));
  EXPECT_EQ(form->Header()->BoundsRect(), form->HeaderRect());
  EXPECT_EQ(form->ClientPanel()->BoundsRect(),
            (TRect{content.Left, content.Top + barHeight, content.Right, content.Bottom}));
  EXPECT_EQ(form->GetContentRect(), form->ClientPanel()->BoundsRect());
  // Child controls and layouts given to the form go into its client panel.
  EXPECT_EQ(form->GetChildHost(), form->ClientPanel());
  TKRLayout* layout = TKRLayout::CreateFor(form.get(), false, loVertical);
  EXPECT_EQ(form->ClientPanel()->OwnLayout(), layout);
}

TEST_F(CaptionedFormTest, TheIconIsASquareOfTheTitleLinesAndTheLinesStandRightOfIt) {
  struct TCase {
    const char* What;
    std::vector<std::int32_t> FontHeights;  // one per title line
    bool IconVisible;
    std::int32_t IconSide;                  // 0: no icon rectangle
  };
  const TCase cases[] = {
      {"one line of 13", {13}, true, 20},
      {"two lines of 13", {13, 13}, true, 30},
      {"three lines of 10", {10, 10, 10}, true, 34},
      {"no lines", {}, true, 20},
      {"two lines, icon hidden", {13, 13}, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TKRFormHeader bar;
    bar.SetParent(Desktop.get());
    bar.SetBounds(0, 0, 300, 40);
    bar.IconButton()->SetVisible(c.IconVisible);
    for (std::int32_t height : c.FontHeights) bar.AddTitle()->Font()->SetHeight(height);
    bar.Realign();
    if (c.IconSide == 0) {
      EXPECT_TRUE(bar.IconRect().IsEmpty());
    } else {
      EXPECT_EQ(bar.IconRect(), (TRect{0, 0, c.IconSide, c.IconSide}));
      EXPECT_EQ(bar.IconButton()->BoundsRect(), bar.IconRect());
    }
    std::int32_t top = 2, sum = 0;
    const std::int32_t left = (c.IconVisible ? bar.IconRect().Right : 0) + 2;
    for (int i = 0; i < bar.TitleCount(); ++i) {
      const std::int32_t h = c.FontHeights[static_cast<std::size_t>(i)];
      EXPECT_EQ(bar.TitleRect(i), (TRect{left, top, bar.TitleArea()->Bounds().Right, top + h})) << i;
      top += h;
      sum += h;
    }
    // The bar is at least as high as its lines with 4 pixels to spare, and as its buttons.
    EXPECT_GE(bar.GetMinSize().cy, 4 + sum);
    EXPECT_GE(bar.GetMinSize().cy, 17 + 2 * 2);
  }
}

TEST_F(CaptionedFormTest, ButtonsReadMinimizeMaximizeCloseAndLaterOnesStandLeftOfThem) {
  TKRForm* form = AddForm();
  TKRFormHeader* bar = form->Header();
  bar->MaximizeButton()->SetVisible(true);
  bar->MinimizeButton()->SetVisible(true);
  TKRButton* help = bar->AddButton("res>help", "Справка");
  Run();
  struct TExpect {
    TKRButton* Button;
    const char* Hint;
  };
  const TExpect order[] = {{help, "Справка"},
                           {bar->MinimizeButton(), "Свернуть"},
                           {bar->MaximizeButton(), "Развернуть"},
                           {bar->CloseButton(), "Закрыть"}};
  std::int32_t lastRight = bar->TitleArea()->Bounds().Right;
  for (const TExpect& e : order) {
    SCOPED_TRACE(e.Hint);
    EXPECT_EQ(e.Button->Hint(), e.Hint);
    EXPECT_TRUE(e.Button->ShowHint());
    EXPECT_EQ(e.Button->Width(), 17);
    EXPECT_EQ(e.Button->Height(), 17);
    EXPECT_FALSE(e.Button->CanFocus());
    EXPECT_GT(e.Button->Left(), lastRight - 1);
    lastRight = e.Button->BoundsRect().Right;
  }
  // The close button ends the row at the bar's margin.
  EXPECT_EQ(bar->CloseButton()->BoundsRect().Right, bar->ClientWidth() - 2);
  // An empty hint shows none.
  EXPECT_FALSE(bar->AddButton("res>ok", "")->ShowHint());
}

TEST_F(CaptionedFormTest, TheTitleReachesTheButtonsWhateverChangesTheRowBesideIt) {
  // A title that fits is never cut: the title line ends where the title area ends, also after
  // a button of the bar was shown, hidden or added, before the form was first shown (as a
  // dialog's constructor does) or after.
  struct TCase {
    const char* What;
    std::function<void(TKRForm*)> Change;
  };
  const TCase cases[] = {
      {"nothing changed", [](TKRForm*) {}},
      {"the maximize button shown",
       [](TKRForm* form) { form->Header()->MaximizeButton()->Show(); }},
      {"the close button hidden", [](TKRForm* form) { form->Header()->CloseButton()->Hide(); }},
      {"a button added", [](TKRForm* form) { form->Header()->AddButton("res>help", "Справка"); }},
      {"the form made wider", [](TKRForm* form) { form->SetBounds(20, 30, 300, 160); }},
  };
  for (bool beforeShow : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.What << (beforeShow ? ", before the show" : ""));
      auto* form = new TKRForm();
      form->GetCaption()->SetText("Выбор рабочего стола");
      form->SetBounds(20, 30, 240, 160);
      if (beforeShow) c.Change(form);
      form->SetParent(Desktop.get());
      form->SetLayoutVisible(true);
      Run();
      if (!beforeShow) c.Change(form);
      Run();
      TKRFormHeader* bar = form->Header();
      const TRect title = bar->TitleRect(0);
      EXPECT_EQ(title.Right, bar->TitleArea()->Bounds().Right);
      const TSize text = form->GetCaption()->MeasureText(bar->Canvas(), bar->GetContentRect());
      EXPECT_GE(title.Width(), text.cx) << "the title has room for its whole text";
      delete form;
    }
  }
}

TEST_F(CaptionedFormTest, TheFormGrowsWithItsBarAndTheClientAreaKeepsItsSize) {
  TKRForm* form = AddForm();
  EXPECT_EQ(form->Height(), 160);  // shown as placed: the bar kept its height
  // Two lines of 13 make the bar 4 + 26 high, above its buttons' row.
  form->GetCaption()->Font()->SetHeight(13);
  form->Header()->AddTitle()->Font()->SetHeight(13);
  Run();
  ASSERT_EQ(form->Header()->Height(), 30);
  const TRect client = form->ClientPanel()->BoundsRect();
  const std::int32_t height = form->Height();
  TKRHeaderTextContainer* third = form->Header()->AddTitle();
  third->Font()->SetHeight(13);
  third->SetText("Third");
  Run();
  EXPECT_EQ(form->Header()->Height(), 43);
  EXPECT_EQ(form->Height(), height + 13);
  EXPECT_EQ(form->ClientPanel()->BoundsRect(), client.Offset(0, 13));

  // A hidden bar gives its height back; shown again it takes it once more.
  const std::int32_t inset = form->Header()->Top();
  form->Header()->SetVisible(false);
  Run();
  EXPECT_EQ(form->Height(), height + 13 - 43);
  EXPECT_EQ(form->ClientPanel()->Top(), inset);
  EXPECT_EQ(form->ClientPanel()->Height(), client.Height());
  form->Header()->SetVisible(true);
  Run();
  EXPECT_EQ(form->Height(), height + 13);
  EXPECT_EQ(form->ClientPanel()->BoundsRect(), client.Offset(0, 13));
}

TEST_F(CaptionedFormTest, TheMinimumSizeIsTheClientsWidenedToTheBar) {
  TKRForm* form = AddForm();
  auto* inner = new TKRCustomPanel();
  inner->SetParent(form->GetChildHost());
  inner->SetBounds(0, 0, 50, 40);
  const TSize client = form->ClientPanel()->GetPreferredSize();
  const TSize bar = form->Header()->GetPreferredSize();
  EXPECT_EQ(form->GetMinSize(), (TSize{std::max(client.cx, bar.cx), client.cy}));
  // Hidden, the bar's width no longer counts.
  form->Header()->SetVisible(false);
  EXPECT_EQ(form->GetMinSize(), client);
}

// --- Buttons, dragging and the double click --------------------------------------------------

TEST_F(CaptionedFormTest, TheCloseButtonReleasesAModelessForm) {
  TKRForm* form = AddForm();
  WatchRelease(form);
  // A busy form refuses.
  form->BeginBusy();
  const TRect close = form->Header()->CloseButton()->ClientRect();
  Backend->Click(At(form->Header()->CloseButton(), TPoint{close.Width() / 2, close.Height() / 2}));
  Run();
  EXPECT_FALSE(Closed);
  form->EndBusy();
  Clock->Advance(1000);  // not a double click
  Backend->Click(At(form->Header()->CloseButton(), TPoint{close.Width() / 2, close.Height() / 2}));
  Run();
  EXPECT_TRUE(Closed);
  EXPECT_EQ(Desktop->ControlCount(), 0);
}

TEST_F(CaptionedFormTest, MaximizeButtonAndDoubleClickToggleMaximizeOnlyWhenTheButtonShows) {
  TKRForm* form = AddForm();
  const TRect normal = form->BoundsRect();
  // Hidden maximize button: the double click changes nothing.
  DoubleClick(BarFreePoint(form));
  EXPECT_FALSE(form->IsMaximized());
  EXPECT_EQ(form->BoundsRect(), normal);

  form->Header()->MaximizeButton()->SetVisible(true);
  Run();
  Backend->Click(At(form->Header()->MaximizeButton(), {8, 8}));
  Run();
  EXPECT_TRUE(form->IsMaximized());
  EXPECT_EQ(form->BoundsRect(), Desktop->ClientRect());
  DoubleClick(BarFreePoint(form));
  EXPECT_FALSE(form->IsMaximized());
  EXPECT_EQ(form->BoundsRect(), normal);
  DoubleClick(BarFreePoint(form));
  EXPECT_TRUE(form->IsMaximized());
}

TEST_F(CaptionedFormTest, DraggingTheBarMovesTheFormUnlessItIsMaximized) {
  TKRForm* form = AddForm();
  const TRect start = form->BoundsRect();
  const TPoint from = BarFreePoint(form);
  Drag(from, {from.X + 40, from.Y + 25});
  EXPECT_EQ(form->BoundsRect(), start.Offset(40, 25));
  EXPECT_FALSE(form->DragSizing());
  EXPECT_EQ(plat::GetCapture(), nullptr);

  // A blocked form (behind a modal one) is still moved by its bar.
  form->Block(false, 1);
  const TPoint again = BarFreePoint(form);
  Drag(again, {again.X - 30, again.Y});
  EXPECT_EQ(form->BoundsRect(), start.Offset(10, 25));
  form->Block(true, 1);

  form->Header()->MaximizeButton()->SetVisible(true);
  form->Maximize();
  Run();
  const TRect maximized = form->BoundsRect();
  const TPoint bar = BarFreePoint(form);
  Drag(bar, {bar.X + 40, bar.Y + 40});
  EXPECT_EQ(form->BoundsRect(), maximized);
  EXPECT_FALSE(form->DragSizing());

  // Without the drag flag the bar does not move the form.
  form->Restore();
  form->Header()->Drag = false;
  Run();
  const TRect restored = form->BoundsRect();
  const TPoint still = BarFreePoint(form);
  Drag(still, {still.X + 40, still.Y + 40});
  EXPECT_EQ(form->BoundsRect(), restored);
}

TEST_F(CaptionedFormTest, AnOutlineDragPlacesTheFormOnRelease) {
  SetOutlineDrag(true);
  TKRForm* form = AddForm();
  const TRect start = form->BoundsRect();
  const TPoint from = BarFreePoint(form);
  Backend->MouseDown(from);
  Backend->MouseMove({from.X + 5, from.Y});
  Backend->MouseMove({from.X + 30, from.Y + 20});
  Run();
  EXPECT_TRUE(form->DragSizing());
  EXPECT_EQ(form->BoundsRect(), start);  // only the outline follows the mouse
  Backend->MouseUp({from.X + 30, from.Y + 20});
  Run();
  SetOutlineDrag(false);
  EXPECT_FALSE(form->DragSizing());
  EXPECT_EQ(form->BoundsRect(), start.Offset(30, 20));
}

TEST_F(CaptionedFormTest, WithoutTheDragFlagTheBarsMouseMessagesReachTheForm) {
  TKRForm* form = AddForm();
  std::vector<TPoint> moves;
  form->OnMouseMove = [&moves](TObject*, plat::TShiftState, int x, int y) { moves.push_back({x, y}); };
  TKRFormHeader* bar = form->Header();
  const TPoint inBar{60, 5};
  Backend->MouseMove(At(bar, inBar));
  Run();
  EXPECT_TRUE(moves.empty());
  bar->Drag = false;
  Backend->MouseMove(At(bar, {inBar.X + 1, inBar.Y}));
  Run();
  // In the form's own coordinates: the bar lies inside the form's frame.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], (TPoint{bar->Left() + inBar.X + 1, bar->Top() + inBar.Y}));
}

TEST_F(CaptionedFormTest, APressWithoutDragIsOneClickOnTheTitleUnderIt) {
  TKRForm* form = AddForm();
  TKRFormHeader* bar = form->Header();
  std::vector<TKRHeaderTextContainer*> clicks, doubles;
  int barClicks = 0;
  bar->OnTitleClick = [&](TKRFormHeader*, TKRHeaderTextContainer* title) { clicks.push_back(title); };
  bar->OnTitleDblClick = [&](TKRFormHeader*, TKRHeaderTextContainer* title) { doubles.push_back(title); };
  bar->Properties()->OnItemClick = [&](TObject*, const TKRClickRec&) { ++barClicks; };
  const TRect line = bar->TitleRect(0);
  const TPoint onTitle = At(bar, {line.Left + 3, line.Top + line.Height() / 2});
  Backend->Click(onTitle);
  Run();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], bar->GetTitle(0));
  EXPECT_EQ(barClicks, 1);
  // The press is over: no capture is left and the button state is clear.
  EXPECT_EQ(plat::GetCapture(), nullptr);
  EXPECT_FALSE(bar->State() & psLeftDown);

  // Off the title the bar clicks without a title.
  Clock->Advance(1000);
  Backend->Click(At(bar, {bar->ClientWidth() - 30, bar->ClientHeight() - 1}));
  Run();
  EXPECT_EQ(clicks.size(), 1u);
  EXPECT_EQ(barClicks, 2);

  Clock->Advance(1000);
  DoubleClick(onTitle);
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_EQ(doubles[0], bar->GetTitle(0));
}

// --- Looks ---------------------------------------------------------------------------------------

TEST_F(CaptionedFormTest, AHotTitleLightsUpUnderTheMouse) {
  TKRForm* form = AddForm();
  TKRFormHeader* bar = form->Header();
  TKRHeaderTextContainer* hot = bar->AddTitle();
  hot->SetText("Link");
  hot->Hot = true;
  Run();
  const TRect line = bar->TitleRect(1);
  Backend->MouseMove(At(bar, {line.Left + 2, line.Top + 1}));
  Run();
  EXPECT_EQ(bar->HotTitle(), hot);
  EXPECT_EQ(hot->Font()->Color(), kHotTitleColor);
  EXPECT_EQ(bar->KRCursor().Kind(), ckHand);
  // The first title is not hot: over it the highlight goes.
  const TRect first = bar->TitleRect(0);
  Backend->MouseMove(At(bar, {first.Left + 2, first.Top + 1}));
  Run();
  EXPECT_EQ(bar->HotTitle(), nullptr);
  EXPECT_EQ(hot->Font()->Color(), kTitleColor);
  // Leaving the bar clears it too.
  Backend->MouseMove(At(bar, {line.Left + 2, line.Top + 1}));
  Run();
  EXPECT_EQ(bar->HotTitle(), hot);
  Backend->MouseMove(At(form->ClientPanel(), {50, 50}));
  Run();
  EXPECT_EQ(bar->HotTitle(), nullptr);
}

TEST_F(CaptionedFormTest, TheBarAndTheClientPanelShowWhetherTheFormIsActive) {
  TKRForm* first = AddForm();
  TKRForm* second = AddForm();
  second->SetBounds(200, 150, 200, 150);
  second->SetActive(true);
  Run();
  EXPECT_EQ(second->Header()->Color(), kHeaderActiveColor);
  EXPECT_TRUE(second->ClientPanel()->State() & psFocused);
  EXPECT_EQ(first->Header()->Color(), kHeaderColor);
  EXPECT_FALSE(first->ClientPanel()->State() & psFocused);
  first->SetActive(true);
  Run();
  EXPECT_EQ(first->Header()->Color(), kHeaderActiveColor);
  EXPECT_EQ(second->Header()->Color(), kHeaderColor);
  EXPECT_FALSE(second->ClientPanel()->State() & psFocused);
}

// The controls of the client area are painted once when the form comes into view (its activation
// then paints nothing at once), and not again when the form loses the activation: that repaints
// its bar and frame only.
TEST_F(CaptionedFormTest, ShowingPaintsTheClientAreasControlsOnceAndActivationLeavesThem) {
  // A panel counting its paints.
  class TPaintCounter : public TKRCustomPanel {
   public:
    int Paints = 0;

   protected:
    void Paint() override {
      ++Paints;
      TKRCustomPanel::Paint();
    }
  };
  TKRForm* other = AddForm();
  other->SetBounds(260, 200, 200, 150);
  auto* form = new TKRForm();
  form->SetParent(Desktop.get());
  form->SetBounds(20, 30, 240, 160);
  std::vector<TPaintCounter*> controls;
  for (int i = 0; i < 4; ++i) {
    auto* control = new TPaintCounter();
    control->SetParent(form->GetChildHost());
    control->SetBounds(5 + i * 50, 5, 40, 20);
    controls.push_back(control);
  }
  form->SetLayoutVisible(true);
  Run();
  ASSERT_TRUE(form->Active());
  for (std::size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(1, controls[i]->Paints) << i;

  // Another form taking the activation changes this one's bar and frame only.
  for (TPaintCounter* control : controls) control->Paints = 0;
  other->SetActive(true);
  Run();
  EXPECT_FALSE(form->Active());
  EXPECT_EQ(kHeaderColor, form->Header()->Color());
  for (std::size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(0, controls[i]->Paints) << i;
}

TEST_F(CaptionedFormTest, ColourCursorAndClicksOfTheClientAreaFollowTheForm) {
  TKRForm* form = AddForm();
  EXPECT_EQ(form->ClientPanel()->Color(), form->Color());
  EXPECT_EQ(form->ClientPanel()->FrameWidth(), 0);
  form->SetColor(0x00FF00);
  EXPECT_EQ(form->ClientPanel()->Color(), 0x00FF00);
  form->KRCursor().SetName("crHandPoint");
  EXPECT_EQ(form->ClientPanel()->KRCursor().Name(), "crHandPoint");
  int formClicks = 0;
  form->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, form);
    ++formClicks;
  };
  Backend->Click(At(form->ClientPanel(), {30, 30}));
  Run();
  EXPECT_EQ(formClicks, 1);
}

// --- Editing the title in place --------------------------------------------------------------

TEST_F(CaptionedFormTest, TheTitleEditIsCommittedByEnterOrLeavingAndCancelledByEsc) {
  TKRForm* form = AddForm();
  auto* edit = new TKREdit();
  edit->SetParent(form->GetChildHost());
  edit->SetBounds(10, 10, 100, 20);
  auto* other = new TKREdit();
  other->SetParent(form->GetChildHost());
  other->SetBounds(10, 40, 100, 20);
  Run();
  edit->SetFocus();
  Run();
  ASSERT_EQ(form->FocusedControl(), edit);
  TKRFormHeader* bar = form->Header();
  TKRTextContainer* title = form->GetCaption();

  struct TCase {
    const char* What;
    std::vector<std::uint16_t> Keys;  // after typing "Ab" over the selected title
    bool LeaveBar;                    // the focus goes to the other edit
    const char* Text;
  };
  const TCase cases[] = {
      {"Enter commits", {plat::VK_RETURN}, false, "Ab"},
      {"Esc cancels", {plat::VK_ESCAPE}, false, "Form"},
      {"arrows stay in the title, then Enter", {plat::VK_LEFT, plat::VK_DOWN, plat::VK_RETURN}, false,
       "Ab"},
      {"leaving the bar commits", {}, true, "Ab"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    title->SetText("Form");
    bar->BeginCaptionEdit();
    Run();
    ASSERT_TRUE(bar->CaptionEditing());
    EXPECT_TRUE(bar->Focused());
    Backend->TypeText("Ab");
    Run();
    for (std::uint16_t key : c.Keys) Key(key);
    if (c.LeaveBar) {
      other->SetFocus();
      Run();
    }
    EXPECT_FALSE(bar->CaptionEditing());
    EXPECT_EQ(title->Text(), c.Text);
    EXPECT_FALSE(bar->HasOptions(poFocusable));
    // The focus goes back to the control that had it (or where the user took it).
    EXPECT_TRUE((c.LeaveBar ? other : edit)->Focused());
    EXPECT_EQ(form->FocusedControl(), c.LeaveBar ? other : edit);
    // Nothing of the edit reached the form: it is still open and has no result.
    EXPECT_EQ(form->ModalResult(), 0);
    if (c.LeaveBar) {
      edit->SetFocus();
      Run();
    }
  }
  // A committed title is saved with the form.
  EXPECT_TRUE(title->ModifyFlags & tmfText);

  // The control that had the focus before the edit is freed meanwhile: the focus goes to the
  // form instead.
  bar->BeginCaptionEdit();
  Run();
  delete edit;
  Key(plat::VK_RETURN);
  EXPECT_FALSE(bar->CaptionEditing());
  EXPECT_TRUE(form->Focused());

  // Nothing to edit without titles.
  TKRFormHeader empty;
  empty.SetParent(Desktop.get());
  empty.BeginCaptionEdit();
  EXPECT_FALSE(empty.CaptionEditing());
  EXPECT_FALSE(empty.HasOptions(poFocusable));
}

// --- Esc and modal results ------------------------------------------------------------------

TEST_F(CaptionedFormTest, EscEndsAModalRunWithCancel) {
  TKRForm* form = AddForm();
  form->SetLayoutVisible(false);
  Run();
  Backend->Key(plat::VK_ESCAPE);
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_FALSE(form->Visible());
}

TEST_F(CaptionedFormTest, EscOnAModelessFormClosesItOnlyWithEscapeCancels) {
  struct TCase {
    const char* What;
    TFormOptions Options;
    bool Refuse;  // the close query says no
    bool Closed;
  };
  const TCase cases[] = {{"plain", 0, false, false},
                         {"EscapeCancels", foEscapeCancels, false, true},
                         {"EscapeCancels, refused", foEscapeCancels, true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TKRForm* form = AddForm();
    form->SetFormOptions(c.Options);
    if (c.Refuse) form->OnCloseQuery = [](TKRCustomForm*, bool& canClose) { canClose = false; };
    auto* edit = new TKREdit();
    edit->SetParent(form->GetChildHost());
    edit->SetBounds(10, 10, 100, 20);
    edit->SetFocus();
    Run();
    WatchRelease(form);
    Key(plat::VK_ESCAPE);
    EXPECT_EQ(Closed, c.Closed);
    if (!Closed) {
      // A form that stays open keeps no result.
      EXPECT_EQ(form->ModalResult(), 0);
      form->RemoveFreeNotification(this);
      delete form;
    }
    Run();
  }
}

// --- Saving and loading ---------------------------------------------------------------------

TEST_F(CaptionedFormTest, CaptionAndIconAreSavedAndASizeBeyondTheWorkAreaIsCut) {
  App().Screen().SetWorkAreaRect({0, 0, 480, 330});
  TKRForm source;
  source.GetCaption()->SetText("Заказы");
  source.GetCaption()->ModifyFlags |= tmfText;
  source.GetIcon()->SetImageAddr("res>ok");
  source.GetIcon()->ModifyFlags |= imfImage;
  source.SetBounds(0, 0, 600, 200);
  TObjMaker maker(TObjMaker::CreateNew);
  source.SaveToMaker(maker);
  ASSERT_NE(FindKeyedValue(maker, "Caption"), nullptr);
  ASSERT_NE(FindKeyedValue(maker, "Icon"), nullptr);

  struct TCase {
    const char* What;
    TSize Saved;
    TSize Loaded;
  };
  const TCase cases[] = {
      {"wider than the work area", {600, 200}, {480, 200}},
      {"higher than the work area", {300, 400}, {300, 330}},
      {"inside", {300, 200}, {300, 200}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    source.SetBounds(0, 0, c.Saved.cx, c.Saved.cy);
    TObjMaker record(TObjMaker::CreateNew);
    source.SaveToMaker(record);
    TKRForm loaded;
    loaded.LoadFromMaker(record);
    EXPECT_EQ(loaded.GetCaption()->Text(), "Заказы");
    ASSERT_NE(loaded.GetIcon()->Image(), nullptr);
    EXPECT_TRUE(SameCell(loaded.GetIcon()->Image()->SaveToCell().get(),
                         source.GetIcon()->Image()->SaveToCell().get()));
    EXPECT_EQ(loaded.Width(), c.Loaded.cx);
    EXPECT_EQ(loaded.Height(), c.Loaded.cy);
  }
}

// --- The client panel of caption panels -------------------------------------------------------

// A panel that records the messages it receives.
class TMessageProbe : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  void WndProc(plat::TMessage& message) override {
    if (message.Msg != plat::WM_PAINT && message.Msg != plat::WM_ERASEBKGND) {
      Messages.push_back(message);
    }
    TKRCustomPanel::WndProc(message);
  }
  std::vector<plat::TMessage> Messages;
};

TEST_F(CaptionedFormTest, TheClientPanelPassesItsInputToItsParent) {
  auto* parent = new TMessageProbe();
  parent->SetParent(Desktop.get());
  parent->SetBounds(10, 10, 200, 150);
  auto* client = new TKRClientPanel();
  client->SetParent(parent);
  client->SetBounds(20, 30, 100, 80);
  Run();
  struct TCase {
    const char* What;
    std::uint32_t Msg;
    plat::LPARAM LParam;
    bool Passed;
    plat::LPARAM PassedLParam;
  };
  const TCase cases[] = {
      {"mouse move, mapped", plat::WM_MOUSEMOVE, plat::PointToLParam({5, 6}), true,
       plat::PointToLParam({25, 36})},
      {"press, mapped", plat::WM_LBUTTONDOWN, plat::PointToLParam({1, 2}), true,
       plat::PointToLParam({21, 32})},
      {"wheel, a screen point", plat::WM_MOUSEWHEEL, plat::PointToLParam({300, 300}), true,
       plat::PointToLParam({300, 300})},
      {"key", plat::WM_KEYDOWN, 0, true, 0},
      {"vertical scroll", plat::WM_VSCROLL, 0, true, 0},
      {"capture change", plat::WM_CAPTURECHANGED, 0, true, 0},
      {"control change", plat::CM_CONTROLCHANGE, 0, true, 0},
      {"a size message stays", plat::WM_SIZE, 0, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    parent->Messages.clear();
    client->Perform(c.Msg, 0, c.LParam);
    bool seen = false;
    for (const plat::TMessage& m : parent->Messages) {
      if (m.Msg == c.Msg) {
        seen = true;
        EXPECT_EQ(m.LParam, c.PassedLParam);
      }
    }
    EXPECT_EQ(seen, c.Passed);
  }
  // Without a parent the messages are dropped, and nothing fails.
  client->SetParent(nullptr);
  EXPECT_EQ(client->Perform(plat::WM_MOUSEMOVE, 0, 0), 0);
  delete client;
}

// --- Picture --------------------------------------------------------------------------------

TEST_F(CaptionedFormTest, ACaptionedFormOnTheDefaultDesktop) {
  TKRForm* back = AddForm();
  back->SetBounds(250, 170, 210, 150);
  back->GetCaption()->SetText("Справочник");
  TKRForm* form = AddForm();
  form->GetCaption()->SetText("Заказы клиентов");
  form->Header()->MaximizeButton()->SetVisible(true);
  form->SetActive(true);
  Run();
  App().Screen().PaintAndCompose();
  test::ExpectUiScreenEquals(App().Screen(), "captioned_form.png");
}

}  // namespace
}  // namespace kr

namespace kr::test {
namespace {

class FormOnScreenTest : public UiTest {};

// A form alone on the screen paints straight into it; resized in place, its frame is not blanked
// first (its rings set every pixel there), and it shows what a fresh form of that size shows.
TEST_F(FormOnScreenTest, AFormResizedInPlaceShowsWhatAFreshOneShows) {
  const auto picture = [this](TKRForm& form) {
    std::vector<plat::TColor> pixels;
    for (std::int32_t y = 0; y < form.Height(); ++y) {
      for (std::int32_t x = 0; x < form.Width(); ++x) pixels.push_back(App().Screen().Pixel(x, y));
    }
    return pixels;
  };
  const auto show = [this](TKRForm& form, plat::TSize size) {
    form.SetBounds(0, 0, size.cx, size.cy);
    form.ShowOnScreen();
    form.Show();
    App().ProcessMessages();
  };
  for (const plat::TSize size : {plat::TSize{150, 110}, plat::TSize{190, 140}}) {
    SCOPED_TRACE(size.cx);
    auto fresh = std::make_unique<TKRForm>();
    show(*fresh, size);
    const std::vector<plat::TColor> want = picture(*fresh);
    fresh.reset();
    App().ProcessMessages();

    TKRForm form;
    show(form, {170, 120});
    plat::TRect inner;
    ASSERT_TRUE(form.PaintsEveryPixelOutside(inner));
    EXPECT_EQ(inner, plat::TRect(4, 4, 166, 116));
    for (const plat::TSize step : {plat::TSize{120, 100}, plat::TSize{180, 130}, size}) {
      form.SetBounds(0, 0, step.cx, step.cy);
      App().ProcessMessages();
    }
    EXPECT_EQ(picture(form), want);
  }
  // Without its frame the form says nothing of its edge.
  TKRForm bare;
  bare.SetOptions(bare.Options() | poNoFrame);
  plat::TRect inner;
  EXPECT_FALSE(bare.PaintsEveryPixelOutside(inner));
}

}  // namespace
}  // namespace kr::test
