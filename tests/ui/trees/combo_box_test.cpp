// The drop-down controls on the headless back end: where a popup opens against the work area,
// how it routes the mouse to its content and when it closes; the combo button's latching; the
// combo box's picking by click, Enter and arrows, its type-ahead, and the stored texts' history.
#include "ui/trees/combo_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "support/temp_folder.h"
#include "ui/controls/edit.h"
#include "ui/ui_fixture.h"

namespace kr::test::combo {
namespace {

using plat::TPoint;
using plat::TRect;
using plat::TSize;

// A panel that records the mouse messages it gets, with their client points.
class TRecordingPanel : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  struct TCall {
    std::uint32_t Msg;
    TPoint Point;
  };
  std::vector<TCall> Calls;
  void WndProc(plat::TMessage& message) override {
    if ((message.Msg >= plat::WM_MOUSEMOVE && message.Msg <= plat::WM_MBUTTONUP) ||
        message.Msg == plat::WM_CAPTURECHANGED) {
      Calls.push_back({message.Msg, plat::LParamToPoint(message.LParam)});
    }
    TKRCustomPanel::WndProc(message);
  }
};

// A 400 x 300 screen whose work area ends at 280, a host window filling it, an anchor panel
// the popups open at, and a popup holding a content panel whose preferred size is 120 x 60
// (the popup's frame included).
class PopupTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    App().Screen().SetWorkAreaRect({0, 0, 400, 280});
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 400, 300);
    Top->ShowOnScreen();
    Anchor = new TKRCustomPanel();
    Anchor->SetParent(Top.get());
    Anchor->SetBounds(10, 20, 150, 20);
    Popup = std::make_unique<TKRCtlPopupPanel>();
    Content = new TRecordingPanel(Popup.get());
    Content->SetParent(Popup.get());
    Content->SetBounds(0, 0, 119, 59);
    Popup->SetBounds(0, 0, 120, 60);
    Popup->OnClose = [this](plat::TObject*) { ++Closes; };
  }
  void TearDown() override {
    Popup.reset();
    Top.reset();
    UiTest::TearDown();
  }
  void Run() { App().ProcessMessages(); }

  std::unique_ptr<plat::TWinControl> Top;
  TKRCustomPanel* Anchor = nullptr;
  std::unique_ptr<TKRCtlPopupPanel> Popup;
  TRecordingPanel* Content = nullptr;
  int Closes = 0;
};

TEST_F(PopupTest, OpensBelowOrAboveWithinTheWorkArea) {
  struct TCase {
    const char* Name;
    std::int32_t AnchorTop;
    std::int32_t AskedHeight;  // through OnGetSize; 0 keeps the popup's own size
    TRect Expected;            // screen bounds
  };
  const std::vector<TCase> cases = {
      {"room below", 20, 0, {10, 40, 160, 100}},
      {"bottom exactly on the work area's end", 200, 0, {10, 220, 160, 280}},
      {"one pixel past the work area opens above", 201, 0, {10, 141, 160, 201}},
      {"near the screen's bottom", 250, 0, {10, 190, 160, 250}},
      {"a taller asked size is kept", 20, 100, {10, 40, 160, 140}},
      {"a smaller asked size grows to the content", 20, 10, {10, 40, 160, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Anchor->SetBounds(10, c.AnchorTop, 150, 20);
    Popup->OnGetSize = [&](TKRCtlPopupPanel*, TSize& size) {
      if (c.AskedHeight) size.cy = c.AskedHeight;
    };
    Popup->ShowAt(Anchor);
    Run();
    EXPECT_TRUE(Popup->IsTopLevel());
    EXPECT_TRUE(Popup->TopMost());
    EXPECT_TRUE(Popup->Visible());
    EXPECT_EQ(Popup->BoundsRect(), c.Expected);
    EXPECT_EQ(plat::GetCapture(), Popup.get());
    EXPECT_EQ(Popup->ContentPanel(), Content);
    EXPECT_TRUE(Content->HasOptions(poAlwaysFocused));
    EXPECT_FALSE(Content->HasOptions(poFocusable));
    Popup->CloseUp();
    Popup->SetBounds(0, 0, 120, 60);
  }
  EXPECT_EQ(Closes, static_cast<int>(cases.size()));
}

TEST_F(PopupTest, DropShadowFollowsThePopup) {
  Popup->ShowAt(Anchor);  // screen bounds (10, 40, 160, 100)
  Run();
  // Below and right of the popup, not left of it.
  EXPECT_EQ(App().Screen().Pixel(161, 101), 0x808080u);
  EXPECT_EQ(App().Screen().Pixel(20, 101), 0x808080u);
  EXPECT_NE(App().Screen().Pixel(11, 101), 0x808080u);
  Popup->CloseUp();
  Run();
  EXPECT_NE(App().Screen().Pixel(161, 101), 0x808080u);
}

TEST_F(PopupTest, RoutesTheMouseToTheChildThatTookThePress) {
  Popup->ShowAt(Anchor);  // screen bounds (10, 40, 160, 100), content at the popup's origin
  Run();
  const TPoint origin = Content->ClientToScreen({0, 0});
  Backend->MouseMove({origin.X + 5, origin.Y + 6});
  Backend->MouseDown({origin.X + 7, origin.Y + 8});
  // Dragged outside the content: the target keeps getting the mouse, in its own coordinates.
  Backend->MouseMove({origin.X + 200, origin.Y + 8});
  Backend->MouseUp({origin.X + 20, origin.Y + 9});
  Run();
  ASSERT_EQ(Content->Calls.size(), 5u);
  EXPECT_EQ(Content->Calls[0].Msg, plat::WM_MOUSEMOVE);
  EXPECT_EQ(Content->Calls[0].Point, (TPoint{5, 6}));
  EXPECT_EQ(Content->Calls[1].Msg, plat::WM_LBUTTONDOWN);
  EXPECT_EQ(Content->Calls[1].Point, (TPoint{7, 8}));
  EXPECT_EQ(Content->Calls[2].Point, (TPoint{200, 8}));
  EXPECT_EQ(Content->Calls[3].Msg, plat::WM_LBUTTONUP);
  // The release ends the target: it hears that the mouse went to no child.
  EXPECT_EQ(Content->Calls[4].Msg, plat::WM_CAPTURECHANGED);
  EXPECT_EQ(Popup->MouseTarget(), nullptr);
  EXPECT_TRUE(Popup->IsOpen());
  EXPECT_EQ(Closes, 0);
}

TEST_F(PopupTest, ClosesOnAReleaseOutsideOrWhenTheCaptureGoes) {
  struct TCase {
    const char* Name;
    bool TakeCapture;  // else a click outside
  };
  for (const TCase c : {TCase{"click outside", false}, TCase{"capture taken", true}}) {
    SCOPED_TRACE(c.Name);
    Closes = 0;
    Popup->ShowAt(Anchor);
    Run();
    if (c.TakeCapture) {
      plat::SetCapture(Anchor);
    } else {
      Backend->Click({300, 250});
    }
    Run();
    EXPECT_FALSE(Popup->IsOpen());
    EXPECT_FALSE(Popup->Visible());
    EXPECT_NE(plat::GetCapture(), Popup.get());
    EXPECT_EQ(Closes, 1);
    plat::ReleaseCapture();
  }
  // Closing a closed popup fires nothing.
  Popup->CloseUp();
  EXPECT_EQ(Closes, 1);
}

TEST_F(PopupTest, ComboButtonLatchesWhileItsPopupIsOpen) {
  auto* button = new TKRComboButton();
  button->SetParent(Top.get());
  button->SetBounds(10, 220, 40, 20);
  int closedUps = 0;
  auto* content = new TKRCustomPanel(button->Popup());
  content->SetParent(button->Popup());
  content->SetBounds(0, 0, 79, 49);
  button->Popup()->SetBounds(0, 0, 80, 50);
  button->Popup()->OnClose = [&, inner = button->Popup()->OnClose](plat::TObject* s) {
    inner(s);
    ++closedUps;
  };
  Backend->MouseDown({15, 225});
  Run();
  EXPECT_TRUE(button->Popup()->IsOpen());
  EXPECT_TRUE(button->Down());
  // 240 + 50 passes 280: the popup opens above the button, at least as wide as it.
  EXPECT_EQ(button->Popup()->BoundsRect(), (TRect{10, 170, 90, 220}));
  // The release of the press that opened it keeps it open; a click outside closes it.
  Backend->MouseUp({15, 225});
  Run();
  EXPECT_TRUE(button->Popup()->IsOpen());
  Backend->Click({300, 250});
  Run();
  EXPECT_FALSE(button->Popup()->IsOpen());
  EXPECT_FALSE(button->Down());
  EXPECT_FALSE(button->Sticky);
  EXPECT_EQ(closedUps, 1);
}

// Freeing a popup while it is open, alone or with the control that owns it, lets the mouse go
// and calls nothing back into the owner that goes away.
TEST_F(PopupTest, FreeingAnOpenPopupCallsNothingBack) {
  struct TCase {
    const char* Name;
    int Kind;  // 0 the popup alone, 1 a combo button, 2 a combo box
  };
  for (const TCase c : {TCase{"popup", 0}, TCase{"combo button", 1}, TCase{"combo box", 2}}) {
    SCOPED_TRACE(c.Name);
    Closes = 0;
    if (c.Kind == 0) {
      Popup->ShowAt(Anchor);
      Run();
      ASSERT_EQ(plat::GetCapture(), Popup.get());
      Popup.reset();
    } else {
      std::unique_ptr<TKRCustomPanel> owner;
      TKRCtlPopupPanel* popup = nullptr;
      if (c.Kind == 1) {
        auto button = std::make_unique<TKRComboButton>();
        button->SetParent(Top.get());
        button->SetBounds(10, 100, 40, 20);
        auto* content = new TKRCustomPanel(button->Popup());
        content->SetParent(button->Popup());
        content->SetBounds(0, 0, 79, 49);
        Backend->MouseDown({15, 105});
        popup = button->Popup();
        owner = std::move(button);
      } else {
        auto combo = std::make_unique<TKRComboBox>();
        combo->SetParent(Top.get());
        combo->SetBounds(10, 100, 150, 20);
        combo->AddStrings({"alpha", "beta"});
        combo->DropDown();
        popup = combo->Popup();
        owner = std::move(combo);
      }
      Run();
      ASSERT_TRUE(popup->IsOpen());
      ASSERT_EQ(plat::GetCapture(), popup);
      owner.reset();
      Backend->MouseUp({15, 105});
      Run();
    }
    EXPECT_EQ(plat::GetCapture(), nullptr);
    EXPECT_EQ(Closes, 0);
  }
}

// A 400 x 300 screen whose work area ends at 280 and a registry in a temporary folder; a combo
// box of 150 x 20 on a host window with the items "alpha", "beta", "gamma" (data 10, 20, 30).
class ComboTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(TSize{400, 300});
    Backend = backend.get();
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    plat::Application().Screen().SetWorkAreaRect({0, 0, 400, 280});
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 400, 300);
    Top->ShowOnScreen();
    Combo = MakeCombo<TKRComboBox>();
    Combo->AddStrings({"alpha", "beta", "gamma"});
    for (int i = 0; i < 3; ++i) Combo->GetItems()->GetItem(i)->Data = 10 * (i + 1);
    Combo->OnChange = [this](plat::TObject*) { ++Changes; };
  }
  void TearDown() override {
    Top.reset();
    plat::Application().Finalize();
    plat::UseTestFont(false);
    CloseRegistryFile();
    TempFolderTest::TearDown();
  }
  template <class T>
  T* MakeCombo() {
    auto* combo = new T();
    combo->SetParent(Top.get());
    combo->SetBounds(10, 20, 150, 20);
    return combo;
  }
  void Run() { plat::Application().ProcessMessages(); }
  // The screen point of the middle of a list row.
  TPoint RowPoint(int index) {
    TKRTree* list = Combo->List();
    const TRect row = list->Items()->GetItem(index)->RowRect();
    return list->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2});
  }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<plat::TWinControl> Top;
  TKRComboBox* Combo = nullptr;
  int Changes = 0;
};

TEST_F(ComboTest, DropDownStaysInTheWorkAreaAndIsNeverNarrowerThanTheCombo) {
  struct TCase {
    const char* Name;
    std::int32_t Top;
    int ExtraItems;
    const char* ExtraText;
    bool Above;
    bool Wider;  // the list's content and its bar are wider than the combo box
  };
  const std::vector<TCase> cases = {
      {"room below", 20, 0, "", false, false},
      {"near the screen's bottom", 250, 0, "", true, false},
      {"many items are cut at half the work area", 20, 60, "item", false, false},
      {"a long text widens the list", 20, 1, "a text far longer than the combo box is wide", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Combo->SetBounds(10, c.Top, 150, 20);
    for (int i = 0; i < c.ExtraItems; ++i) Combo->AddItem(c.ExtraText);
    Combo->DropDown();
    Run();
    const TRect popup = Combo->Popup()->BoundsRect();
    EXPECT_TRUE(Combo->DroppedDown());
    EXPECT_TRUE(Combo->GetButton()->Down());
    // As wide as the combo box, or as the content with the list's vertical bar and the frame.
    const std::int32_t wide = Combo->List()->MeasureContent().cx +
                              Combo->List()->VertScrollBar()->Thickness() + 2;
    EXPECT_EQ(popup.Width(), c.Wider ? wide : 150);
    // The list fills the popup inside its frame.
    EXPECT_EQ(Combo->List()->BoundsRect(), Combo->Popup()->GetContentRect());
    EXPECT_LE(popup.Height(), 140);
    EXPECT_GT(popup.Height(), 2);
    if (c.Above) {
      EXPECT_EQ(popup.Bottom, c.Top);
    } else {
      EXPECT_EQ(popup.Top, Combo->ClientToScreen({0, Combo->Height()}).Y);
      EXPECT_LE(popup.Bottom, 280);
    }
    Combo->CloseUp();
    EXPECT_FALSE(Combo->GetButton()->Down());
  }
}

// A pick by click is one change, also the pick of the item already selected, and the change
// sees the picked text (the field is never emptied on the way). An editable combo box with the
// focus, editing in place as the template field's does, reports no end of a text edit for it.
TEST_F(ComboTest, PickByClickFiresChangeOnceAlsoForTheSameItem) {
  for (bool editable : {false, true}) {
    SCOPED_TRACE(editable ? "editable" : "pick only");
    Combo->SetSelected(nullptr);
    Combo->SetEditable(editable);
    Combo->SetFocus();
    Run();
    std::vector<std::string> seen;
    int edits = 0;
    Combo->OnChange = [&](plat::TObject*) { seen.push_back(Combo->GetText()); };
    Combo->OnTextEdited = [&](plat::TObject*, std::uint8_t& flags) {
      if (flags & efKeepText) ++edits;
    };
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      Clock->Advance(1000);  // no double click
      Combo->DropDown();
      Run();
      Backend->MouseMove(RowPoint(1));
      Backend->Click(RowPoint(1));
      Run();
      EXPECT_EQ(Combo->GetItemIndex(), 1);
      EXPECT_EQ(Combo->GetText(), "beta");
      EXPECT_EQ(Combo->GetSelectedData(), 20);
      EXPECT_FALSE(Combo->DroppedDown());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"beta", "beta"}));
    EXPECT_EQ(edits, 0);
    Combo->OnChange = nullptr;
    Combo->OnTextEdited = nullptr;
  }
}

// A left press on the field opens the list, except on a combo box that takes part in design
// mode while it is on, and on an editable one (no drop on click).
TEST_F(ComboTest, APressOnTheFieldOpensTheListOutsideDesignMode) {
  struct TCase {
    const char* Name;
    bool Design;
    bool Aware;
    bool Editable;
    bool Opens;
  };
  const TCase cases[] = {
      {"run mode", false, false, false, true},
      {"run mode, design aware", false, true, false, true},
      {"design mode, not design aware", true, false, false, true},
      {"design mode, design aware", true, true, false, false},
      {"editable", false, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Combo->SetOptions(c.Aware ? Combo->Options() | poDesignAware
                              : Combo->Options() & ~poDesignAware);
    Combo->SetEditable(c.Editable);
    SetDesignMode(c.Design);
    Clock->Advance(1000);  // no double click
    Backend->Click(Combo->ClientToScreen({20, Combo->Height() / 2}));
    Run();
    EXPECT_EQ(Combo->DroppedDown(), c.Opens);
    EXPECT_EQ(Combo->GetButton()->Down(), c.Opens);
    Combo->CloseUp();
    SetDesignMode(false);
    Run();
  }
}

// The selected item that leaves the list, freed or taken elsewhere, is no longer selected: the
// field empties and OnChange fires; moves within the list and other items' removal keep it.
TEST_F(ComboTest, TheSelectedItemLeavingTheListIsDeselected) {
  struct TCase {
    const char* Name;
    std::function<void(TKRComboBox*)> Change;
    const char* Text;
    int Changes;
  };
  TKRTree elsewhere;
  const TCase cases[] = {
      {"freed", [](TKRComboBox* c) { delete c->GetItems()->GetItem(1); }, "", 1},
      {"taken to another tree",
       [&](TKRComboBox* c) { c->GetItems()->GetItem(1)->SetParentItem(&elsewhere); }, "", 1},
      {"the list cleared", [](TKRComboBox* c) { c->GetItems()->Clear(); }, "", 1},
      {"moved within the list", [](TKRComboBox* c) { c->GetItems()->GetItem(1)->SetIndex(0); },
       "beta", 0},
      {"another item freed", [](TKRComboBox* c) { delete c->GetItems()->GetItem(2); }, "beta", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Combo->Clear();
    elsewhere.Items()->Clear();
    Combo->AddStrings({"alpha", "beta", "gamma"});
    Combo->SetItemIndex(1);
    Changes = 0;
    c.Change(Combo);
    EXPECT_EQ(Combo->GetText(), c.Text);
    EXPECT_EQ(Changes, c.Changes);
    EXPECT_EQ(Combo->Selected() != nullptr, *c.Text != 0);
    // Opening the list and stepping through it reach only items it holds.
    Combo->DropDown();
    Run();
    Combo->CloseUp();
    Backend->Key(plat::VK_DOWN);
    Run();
  }
}

TEST_F(ComboTest, EnterAndArrowsStepThroughTheItems) {
  struct TCase {
    const char* Name;
    int Start;  // -1: nothing selected
    std::vector<std::uint16_t> Keys;
    int Expected;
    bool Open;
  };
  using plat::VK_DOWN;
  using plat::VK_RETURN;
  using plat::VK_UP;
  const std::vector<TCase> cases = {
      {"down from nothing takes the first", -1, {VK_DOWN}, 0, false},
      {"up from nothing takes the first", -1, {VK_UP}, 0, false},
      {"down steps on", 0, {VK_DOWN, VK_DOWN}, 2, false},
      {"down on the last changes nothing", 2, {VK_DOWN}, 2, false},
      {"up on the first changes nothing", 0, {VK_UP}, 0, false},
      {"enter opens the list", 0, {VK_RETURN}, 0, true},
      {"arrows go to the open list, enter picks its item", 0, {VK_RETURN, VK_DOWN, VK_RETURN}, 1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Combo->SetItemIndex(c.Start);
    Combo->SetFocus();
    Run();
    for (std::uint16_t key : c.Keys) Backend->Key(key);
    Run();
    EXPECT_EQ(Combo->GetItemIndex(), c.Expected);
    EXPECT_EQ(Combo->DroppedDown(), c.Open);
    Combo->CloseUp();
  }
}

TEST_F(ComboTest, F4AndAltArrowsOpenAndCloseTheList) {
  struct TCase {
    const char* Name;
    bool Editable;
    std::uint16_t Key;
    bool Alt;
  };
  const TCase cases[] = {
      {"F4", false, plat::VK_F1 + 3, false},
      {"Alt+Down", false, plat::VK_DOWN, true},
      {"Alt+Up", false, plat::VK_UP, true},
      {"F4 while the text is typed", true, plat::VK_F1 + 3, false},
      {"Alt+Down while the text is typed", true, plat::VK_DOWN, true},
  };
  const auto press = [this](std::uint16_t key, bool alt) {
    if (alt) Backend->KeyDown(plat::VK_MENU);
    Backend->Key(key);
    if (alt) Backend->KeyUp(plat::VK_MENU);
    Run();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Combo->SetEditable(c.Editable);
    Combo->SetItemIndex(1);
    Combo->SetFocus();
    Run();
    press(c.Key, c.Alt);
    EXPECT_TRUE(Combo->DroppedDown());
    press(c.Key, c.Alt);
    EXPECT_FALSE(Combo->DroppedDown());
    EXPECT_EQ(Combo->GetItemIndex(), 1) << "opening and closing picks nothing";
  }
}

TEST_F(ComboTest, EnterInAnEditableComboWithItsListOpenKeepsOrPicks) {
  Combo->SetEditable(true);
  Combo->SetFocus();
  Run();
  Backend->TypeText("delta");
  Backend->Key(plat::VK_F1 + 3);
  Run();
  ASSERT_TRUE(Combo->DroppedDown());
  // Nothing highlighted: the typed text stays.
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_FALSE(Combo->DroppedDown());
  EXPECT_EQ(Combo->GetText(), "delta");
  // A highlighted item is picked.
  Backend->Key(plat::VK_F1 + 3);
  Backend->Key(plat::VK_DOWN);
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_FALSE(Combo->DroppedDown());
  EXPECT_EQ(Combo->GetText(), "alpha");
}

TEST_F(ComboTest, SelectionByIndexDataAndTextAndItsErrors) {
  EXPECT_EQ(Combo->GetSelectedData(), 0);
  EXPECT_EQ(Combo->SelectByData(30), Combo->GetItems()->GetItem(2));
  EXPECT_EQ(Combo->GetText(), "gamma");
  EXPECT_EQ(Combo->SelectByData(99), nullptr);
  EXPECT_EQ(Combo->SelectByText("Beta"), nullptr);  // exact comparison
  EXPECT_EQ(Combo->GetItemIndex(), 2);
  EXPECT_ANY_THROW(Combo->SetItemIndex(3));
  EXPECT_EQ(Combo->GetItemIndex(), 2);
  Combo->SetItemIndex(-1);
  EXPECT_EQ(Combo->GetText(), "");
  Combo->SelectFirst();
  Combo->Clear();
  EXPECT_EQ(Combo->GetItems()->Count(), 0);
  EXPECT_EQ(Combo->GetItemIndex(), -1);
  EXPECT_EQ(Combo->GetText(), "");
}

TEST_F(ComboTest, TypeAheadSearchesTheListThroughACaptionEditor) {
  Combo->SetFocus();
  Run();
  Backend->TypeText("am");
  Run();
  ASSERT_NE(Combo->TypeAheadEditor(), nullptr);
  EXPECT_EQ(CaptionEditor(), Combo->TypeAheadEditor());
  EXPECT_EQ(Combo->TypeAheadEditor()->Text().Text(), "am");
  EXPECT_TRUE(Combo->DroppedDown());
  EXPECT_EQ(Combo->List()->FirstSelected(), Combo->GetItems()->GetItem(2));
  EXPECT_EQ(Combo->GetItemIndex(), -1);
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(Combo->GetItemIndex(), 2);
  EXPECT_EQ(Combo->GetText(), "gamma");
  EXPECT_FALSE(Combo->DroppedDown());
  EXPECT_EQ(Combo->TypeAheadEditor(), nullptr);
}

// Typing on at once after a pick (the keys already queued behind the Enter) starts a new
// search: the editor of the finished one is on its way out and must not swallow the key.
TEST_F(ComboTest, TypingRightAfterAPickStartsANewSearch) {
  Combo->SetFocus();
  Run();
  Backend->TypeText("b");
  Backend->Key(plat::VK_RETURN);
  Backend->TypeText("g");
  Run();
  EXPECT_EQ(Combo->GetText(), "beta");
  ASSERT_NE(Combo->TypeAheadEditor(), nullptr);
  EXPECT_EQ(Combo->TypeAheadEditor()->Text().Text(), "g");
  EXPECT_TRUE(Combo->DroppedDown());
  EXPECT_EQ(Combo->List()->FirstSelected(), Combo->GetItems()->GetItem(2));
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(Combo->GetText(), "gamma");
  EXPECT_EQ(Changes, 2);
}

// An OnChange handler may refill the list the pick came from.
TEST_F(ComboTest, ChangeHandlerRefillsTheListOfThePick) {
  Combo->OnChange = [this](plat::TObject*) {
    ++Changes;
    if (Combo->GetItems()->Count() == 3) {
      const std::string picked = Combo->GetText();
      Combo->Clear();
      Combo->AddStrings({picked, "other"});
    }
  };
  Combo->DropDown();
  Run();
  Backend->MouseMove(RowPoint(1));
  Backend->Click(RowPoint(1));
  Run();
  EXPECT_FALSE(Combo->DroppedDown());
  EXPECT_EQ(Combo->GetItems()->Count(), 2);
  EXPECT_EQ(Combo->List()->HotItem(), nullptr);
}

// A combo box freed while its type-ahead editor and its list are open takes them along; the
// keys that follow reach nothing of it.
TEST_F(ComboTest, FreedWhileTypingAheadLeavesNothingBehind) {
  Combo->SetFocus();
  Run();
  Backend->TypeText("b");
  Run();
  ASSERT_NE(Combo->TypeAheadEditor(), nullptr);
  ASSERT_TRUE(Combo->DroppedDown());
  delete Combo;
  Combo = nullptr;
  EXPECT_EQ(CaptionEditor(), nullptr);
  EXPECT_EQ(plat::GetCapture(), nullptr);
  Backend->TypeText("e");
  Backend->Key(plat::VK_RETURN);
  Backend->Click({100, 100});
  Run();
  EXPECT_EQ(Changes, 0);
}

TEST_F(ComboTest, EditableClosedComboTakesTypingItself) {
  Combo->SetEditable(true);
  EXPECT_FALSE(Combo->DropOnClick());
  EXPECT_FALSE(Combo->HasOptions(poReadOnly));
  Combo->SetFocus();
  Run();
  Backend->TypeText("x");
  Run();
  EXPECT_EQ(Combo->TypeAheadEditor(), nullptr);
  EXPECT_FALSE(Combo->DroppedDown());
}

// Typing with the list open edits the field, whose text was selected on entry: the typed text
// replaces it and Enter takes it, also when it is no item or only the start of one.
TEST_F(ComboTest, EditableOpenComboTakesTypingIntoItsOwnText) {
  Combo->SetEditable(true);
  for (const char* typed : {"delta", "al"}) {
    SCOPED_TRACE(typed);
    Combo->SetItemIndex(1);
    Combo->SetFocus();
    Run();
    Backend->Key(plat::VK_F1 + 3);
    Run();
    ASSERT_TRUE(Combo->DroppedDown());
    Backend->TypeText(typed);
    Run();
    EXPECT_EQ(Combo->TypeAheadEditor(), nullptr);
    EXPECT_FALSE(Combo->DroppedDown());
    Backend->Key(plat::VK_RETURN);
    Run();
    EXPECT_EQ(Combo->GetText(), typed);
    // Outside a dialog Enter opens the list again.
    Combo->CloseUp();
    Combo->SetItemIndex(-1);
  }
}

TEST_F(ComboTest, StoredTextsAreTrimmedAddedOnTopAndSavedUpToEleven) {
  auto* stored = MakeCombo<TKRStoredTextComboBox>();
  stored->StoreName = "Find";
  EXPECT_TRUE(stored->Editable());
  struct TCase {
    const char* Entered;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"  one  ", {"one"}},
      {"two", {"two", "one"}},
      {"one", {"two", "one"}},  // already there: keeps its place
      {"   ", {"two", "one"}},
      {"", {"two", "one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entered);
    stored->Text().SetText(c.Entered);
    std::uint8_t flags = efAccept;
    stored->TextEdited(flags);
    std::vector<std::string> texts;
    stored->GetStrings(texts);
    EXPECT_EQ(texts, c.Expected);
  }
  // A cancelled edit stores nothing.
  stored->Text().SetText("three");
  std::uint8_t cancelled = 0;
  stored->TextEdited(cancelled);
  EXPECT_EQ(stored->GetItems()->Count(), 2);

  for (int i = 3; i <= 15; ++i) stored->AddItem("t" + std::to_string(i));
  stored->SaveHistory();
  auto* loaded = MakeCombo<TKRStoredTextComboBox>();
  loaded->StoreName = "Find";
  loaded->AddItem("kept");
  loaded->LoadHistory();
  std::vector<std::string> texts;
  loaded->GetStrings(texts);
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts[0], "kept");
  EXPECT_EQ(texts[1], "two");
  EXPECT_EQ(texts[11], "t11");
}

// A stored value that is no tree of texts (written by something else) loads nothing and
// breaks nothing; empty slots read as empty texts.
TEST_F(ComboTest, LoadingAHistoryThatIsNoTreeLoadsNothing) {
  struct TCase {
    const char* Name;
    PCell Value;
  };
  const TCase cases[] = {
      {"a text", StringToCell("alpha")},
      {"an integer", IntegerToCell(3)},
      {"an empty tree", NewCellTree(0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConfigStore("Combo_Odd").WriteCell("Items", c.Value);
    auto* stored = MakeCombo<TKRStoredTextComboBox>();
    stored->StoreName = "Odd";
    try {
      stored->LoadHistory();
    } catch (const plat::Exception&) {
    }
    EXPECT_EQ(stored->GetItems()->Count(), 0);
    delete stored;
  }
}

TEST_F(ComboTest, LoadingAHistoryOfNonTextsRaises) {
  PCellTree tree = NewCellTree(0);
  NewNodeAtPath(tree, nullptr, 1);
  TRoute route = RouteFromArray({1u});
  SetCellAtPath(tree, route, IntegerToCell(5));
  FreeRoute(route);
  PackCellTreeInPlace(tree);
  TConfigStore("Combo_Bad").WriteCell("Items", tree);
  auto* stored = MakeCombo<TKRStoredTextComboBox>();
  stored->StoreName = "Bad";
  EXPECT_ANY_THROW(stored->LoadHistory());
}

}  // namespace
}  // namespace kr::test::combo
