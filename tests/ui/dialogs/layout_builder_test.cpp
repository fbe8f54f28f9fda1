// The layout builder on the headless back end: the current layout and its stack with their
// misuse, every adding routine's control, caption placement and size kinds, nested building
// inside constructors, and what a failed call leaves behind (the current layout as it was, no
// half-built caption block).
#include "ui/dialogs/layout_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui_fixture.h"

namespace kr::test::layout_builder {
namespace {

using plat::TRect;
using plat::TSize;

// A control whose size policies a test chooses before it is made.
class TPolicyProbe : public TKRCustomPanel {
 public:
  // The adding routines construct the control themselves and hand it only an owner, so these
  // statics are the one way to give it policies. They are shared by all probes and keep their last
  // values, so set both before each creation.
  static inline std::uint8_t NextHorz = spStretch;
  static inline std::uint8_t NextVert = spStretch;
  explicit TPolicyProbe(plat::TComponent* owner) : TKRCustomPanel(owner) {
    SetHorzPolicy(NextHorz);
    SetVertPolicy(NextVert);
  }
};

// A control that builds its own content in its constructor, as composite controls do.
class TNestedBuilder : public TKRCustomPanel {
 public:
  // LayoutBegin makes Inner current and the constructor neither pushes nor restores, so it ends
  // with its own layout current. Whoever creates the control must bring the earlier layout back,
  // and the nested building test checks that LayoutAddControl does.
  explicit TNestedBuilder(plat::TComponent* owner) : TKRCustomPanel(owner) {
    Inner = LayoutBegin(this, loVertical, 0, 0);
    First = LayoutAddEdit("Внутри", ckLeft);
    Second = LayoutAddCheckBox("Флаг", nullptr);
  }
  TKRLayout* Inner = nullptr;
  TKREdit* First = nullptr;
  TKRCheckBox* Second = nullptr;
};

// A control whose constructor fails after it changed the builder's state.
class TFailingControl : public TKRCustomPanel {
 public:
  // Throws with its own new layout still current. The base panel is already built at that point,
  // so C++ destroys it while the exception leaves, and the caller is left with a current layout
  // that it did not choose.
  explicit TFailingControl(plat::TComponent* owner) : TKRCustomPanel(owner) {
    LayoutBegin(this, loVertical, 0, 0);
    throw plat::Exception("сбой конструктора");
  }
};

// Each test body starts with Root current: the layout of a 200 x 150 panel that fills a shown
// window of the same size. Tests that move the current layout go back to Root themselves before
// they add the next thing, because SetUp runs once per test and not per table case.
class LayoutBuilderTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Top = std::make_unique<plat::TWinControl>();
    Top->SetBounds(0, 0, 200, 150);
    Top->ShowOnScreen();
    Host = std::make_unique<TKRCustomPanel>();
    Host->SetParent(Top.get());
    Host->SetBounds(0, 0, 200, 150);
    SetCurrentLayout(nullptr);
    // The depth is recorded instead of taken as zero, so most stack checks are written relative to
    // it.
    StackAtStart = LayoutStackCount();
    // A negative margin or spacing leaves the layout's own value. The form test relies on the
    // resulting margin of 10 when it expects the last button to end at 200 - 10.
    Root = LayoutBegin(Host.get(), loVertical, -1, -1);
  }
  // The depth is checked with EXPECT, not ASSERT, so a test that left the stack unbalanced still
  // fails here but the entries are popped and the controls freed, and the next test does not
  // inherit them.
  void TearDown() override {
    // Every test leaves the stack as it found it.
    EXPECT_EQ(LayoutStackCount(), StackAtStart);
    while (LayoutStackCount() > StackAtStart) LayoutPop();
    SetCurrentLayout(nullptr);
    // The panel goes before the window it is parented to, so the child is never left standing in a
    // destroyed parent.
    Host.reset();
    Top.reset();
    UiTest::TearDown();
  }
  // Handles the queued messages. Geometry is read after Realign and this call, and a click posted
  // through the back end is expected to reach its handler only once this has run.
  void Run() { App().ProcessMessages(); }
  // The child controls of the host.
  int HostChildren() const { return Host->ControlCount(); }

  std::unique_ptr<plat::TWinControl> Top;
  std::unique_ptr<TKRCustomPanel> Host;
  TKRLayout* Root = nullptr;
  int StackAtStart = 0;
};

// --- The current layout and the stack ---

TEST_F(LayoutBuilderTest, BeginSetsMarginAndSpacingOnlyWhenNotNegative) {
  // Zero is a real value and any negative number means "leave it": {0, -5} gives margin 0 and
  // keeps the default spacing 10, while {-1, 4} keeps margin 10 and sets spacing 4.
  struct Case {
    std::int32_t Margin, Spacing;
    std::int32_t WantMargin, WantSpacing;
  };
  const Case cases[] = {{-1, 4, 10, 4}, {0, -5, 0, 10}, {3, 0, 3, 0}, {-1, -1, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Margin << " " << c.Spacing);
    TKRLayout* layout = LayoutBeginNested(loHorizontal, c.Margin, c.Spacing);
    EXPECT_EQ(CurrentLayout(), layout);
    EXPECT_EQ(layout->Parent(), Root);
    EXPECT_EQ(layout->Orientation(), loHorizontal);
    EXPECT_EQ(layout->Margin(), c.WantMargin);
    EXPECT_EQ(layout->Spacing(), c.WantSpacing);
    // LayoutBeginNested has made the new layout current. Without this step the next case would
    // nest inside it and the check that its parent is Root would fail.
    SetCurrentLayout(Root);
  }
  EXPECT_EQ(Root->Parent(), Host.get());
  EXPECT_EQ(Host->OwnLayout(), Root);
}

TEST_F(LayoutBuilderTest, PopRestoresInLastSavedOrderAndRefusesAnEmptyStack) {
  LayoutPush();
  TKRLayout* a = LayoutBeginNested(loHorizontal, -1, -1);
  LayoutPush();
  // This third layout is current but never saved. The stack holds Root and then a, so the first
  // pop drops it in favour of a and the second brings back Root.
  LayoutBeginNested(loVertical, -1, -1);
  EXPECT_EQ(LayoutStackCount(), StackAtStart + 2);
  LayoutPop();
  EXPECT_EQ(CurrentLayout(), a);
  LayoutPop();
  EXPECT_EQ(CurrentLayout(), Root);
  // The index in the message is the count less one, so -1 stands for an empty stack. This line
  // therefore also needs StackAtStart to be 0. The failed pop must leave the current layout alone.
  EXPECT_THROW_MSG(LayoutPop(), plat::Exception, "List index out of bounds (-1)");
  EXPECT_EQ(CurrentLayout(), Root);
}

// A layout freed with its control while the builder still names it (current, or saved on the
// stack) is forgotten: building on goes no further than "no current layout".
TEST_F(LayoutBuilderTest, AFreedLayoutIsForgottenAsCurrentAndOnTheStack) {
  // Making and freeing are split so that the loop can push the layout in between, while it is
  // still alive.
  struct Case {
    const char* Name;
    // Makes a layout current and answers the function that frees it.
    std::function<std::function<void()>()> Make;
  };
  const std::vector<Case> cases = {
      {"the layout of a freed panel",
       [] {
         auto* panel = LayoutAddControl<TKRPanel>();
         // Adding the panel leaves Root current, so the panel's own layout has to be begun
         // explicitly before there is something to lose with the panel.
         LayoutBegin(panel, loVertical, -1, -1);
         return std::function<void()>([panel] { delete panel; });
       }},
      {"a layout nested in a freed panel's layout",
       [] {
         auto* panel = LayoutAddControl<TKRPanel>();
         LayoutBegin(panel, loVertical, -1, -1);
         LayoutBeginNested(loHorizontal, -1, -1);
         return std::function<void()>([panel] { delete panel; });
       }},
      {"the content of a freed dialog",
       [] {
         // Its constructor leaves its content layout current.
         auto* dialog = new TKRCustomDialog();
         return std::function<void()>([dialog] { delete dialog; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case ends with no current layout, and the panel cases could not add their panel
    // then.
    SetCurrentLayout(Root);
    std::function<void()> free = c.Make();
    // Guards the test itself: if Make left Root current, freeing the control would prove nothing.
    ASSERT_NE(CurrentLayout(), Root);
    // The same layout is now named twice, as current and in the saved entry, so a single free has
    // to clear both.
    LayoutPush();
    free();
    ASSERT_EQ(CurrentLayout(), nullptr);
    EXPECT_THROW_MSG(LayoutAddEdit("Имя", ckLeft), plat::Exception, "Нет текущего лайаута");
    // The saved entry still counts and can be popped, but it yields nil instead of a dangling
    // pointer. The stack depth thus stays balanced for callers whose layout died between push and
    // pop.
    LayoutPop();
    ASSERT_EQ(CurrentLayout(), nullptr);
    EXPECT_THROW_MSG(LayoutAddCheckBox("Флаг", nullptr), plat::Exception,
                     "Нет текущего лайаута");
  }
  SetCurrentLayout(Root);
}

TEST_F(LayoutBuilderTest, MisuseRaisesAndCreatesNothing) {
  // A layout that belongs to no control, and one nested in it: nothing hosts what would be
  // added to either.
  TKRLayout orphan;
  // This layout is the single item of orphan, which is why the loop expects an item count of 1
  // there after each failed call and 0 here.
  TKRLayout* nestedInOrphan = TKRLayout::CreateFor(&orphan, false, loVertical);
  struct Case {
    const char* Name;
    TKRLayout* Current;
    std::function<void()> Call;
    const char* Message;
  };
  // LayoutBegin itself needs no current layout, as SetUp shows by calling it with none, so in its
  // case the nil host alone is the error. The orphan cases do have a current layout and fail
  // later, when the host found by going up the parents turns out not to be a panel.
  const std::vector<Case> cases = {
      {"control without a current layout", nullptr, [] { LayoutAddControl<TKRPanel>(); },
       "Нет текущего лайаута"},
      {"captioned without a current layout", nullptr, [] { LayoutAddEdit("Имя", ckLeft); },
       "Нет текущего лайаута"},
      {"nested without a current layout", nullptr, [] { LayoutBeginNested(loVertical, 0, 0); },
       "Нет текущего лайаута"},
      {"sub-layout without a current layout", nullptr, [] { LayoutNewSubLayout(); },
       "Нет текущего лайаута"},
      {"begin on nil", nullptr, [] { LayoutBegin(nullptr, loVertical, 0, 0); }, "Передан nil"},
      {"host is no panel", &orphan, [] { LayoutAddControl<TKRPanel>(); },
       "Invalid class typecast"},
      {"host above a nested layout is no panel", nestedInOrphan,
       [] { LayoutAddControl<TKRPanel>(); }, "Invalid class typecast"},
      {"caption block on no panel", &orphan, [] { LayoutAddEdit("Имя", ckTop); },
       "Invalid class typecast"},
      {"group box on no panel", nestedInOrphan, [] { LayoutAddEdit("Имя", ckGroupBox); },
       "Invalid class typecast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetCurrentLayout(c.Current);
    EXPECT_THROW_MSG(c.Call(), plat::Exception, c.Message);
    // A failed call has to put back precisely what was current, nil included. The counts below
    // then show that neither a control nor a caption block was added on the way to the failure.
    EXPECT_EQ(CurrentLayout(), c.Current);
    EXPECT_EQ(orphan.ItemCount(), 1);
    EXPECT_EQ(nestedInOrphan->ItemCount(), 0);
    EXPECT_EQ(HostChildren(), 0);
  }
}

// --- Adding controls ---

TEST_F(LayoutBuilderTest, AddedControlIsOwnedAndParentedByTheHostOfTheCurrentLayout) {
  // Through nested layouts up to the host; a caption panel hosts in its client panel.
  LayoutBeginNested(loHorizontal, -1, -1);
  // Two layouts now lie between the new control and Host. The control joins the innermost one, but
  // its parent and owner are Host, since a layout is not a control and cannot be a parent.
  TKRLayout* deep = LayoutBeginNested(loVertical, -1, -1);
  // The class may be any maker of a control, here one that sizes it.
  TKRCustomPanel* panel = LayoutAddControl([](plat::TComponent* owner) -> TKRCustomPanel* {
    // The maker sets the size before it returns. The hint is taken when the control joins the
    // layout, so 77 x 33 is what the layout remembers.
    auto* made = new TKRPanel(owner);
    made->SetBounds(0, 0, 77, 33);
    return made;
  });
  EXPECT_EQ(panel->Owner(), Host.get());
  EXPECT_EQ(panel->Parent(), Host.get());
  EXPECT_EQ(panel->Layout(), deep);
  EXPECT_EQ(CurrentLayout(), deep);
  // Joined with its size at that moment as hint.
  EXPECT_EQ(panel->GetLayoutHint(), (TSize{77, 33}));

  SetCurrentLayout(Root);
  auto* captioned = LayoutAddControl<TKRCaptionPanel>();
  // The layout is begun on the caption panel, yet controls added to it get the client panel as
  // parent and owner. Code that looks for them among the direct children of the caption panel will
  // not find them there.
  LayoutBegin(captioned, loVertical, -1, -1);
  auto* inside = LayoutAddControl<TKRPanel>();
  EXPECT_EQ(inside->Parent(), captioned->ClientPanel());
  EXPECT_EQ(inside->Owner(), captioned->ClientPanel());
}

TEST_F(LayoutBuilderTest, NestedBuildingInAConstructorLeavesTheCurrentLayout) {
  auto* composite = LayoutAddControl<TNestedBuilder>();
  // The constructor ended with Inner current, so this holds only because the adding routine saves
  // the current layout before it makes the control and restores it afterwards.
  EXPECT_EQ(CurrentLayout(), Root);
  EXPECT_EQ(LayoutStackCount(), StackAtStart);
  EXPECT_EQ(composite->Layout(), Root);
  ASSERT_EQ(Root->ItemCount(), 1);
  // Its own content went into its own layout, on itself.
  EXPECT_EQ(composite->OwnLayout(), composite->Inner);
  EXPECT_EQ(composite->First->Parent(), composite);
  EXPECT_EQ(composite->Second->Layout(), composite->Inner);
  ASSERT_NE(GetCaptionLabel(composite->First), nullptr);
  EXPECT_TEXT_EQ("Внутри", GetCaptionLabel(composite->First)->Text().Text());

  // A constructor that fails after changing the current layout: it comes back all the same.
  for (std::uint8_t kind : {ckLeft, ckTop, ckGroupBox, ckHint}) {
    // The cast matters for the output: a std::uint8_t is printed as a character, not as a number.
    SCOPED_TRACE(int{kind});
    // The composite added above is still in Host, so the count is compared with its value before
    // the call and not with zero. A label or group box made before the constructor failed would
    // show up as a difference.
    const int children = HostChildren();
    EXPECT_THROW_MSG(LayoutAddCaptioned<TFailingControl>("Подпись", kind), plat::Exception,
                     "сбой конструктора");
    EXPECT_EQ(CurrentLayout(), Root);
    EXPECT_EQ(LayoutStackCount(), StackAtStart);
    // No caption block is left behind without its control.
    EXPECT_EQ(Root->ItemCount(), 1);
    EXPECT_EQ(HostChildren(), children);
  }
}

TEST_F(LayoutBuilderTest, CaptionKindsPlaceTheCaption) {
  struct Case {
    std::uint8_t Kind;
    // The caption block: a nested layout of that orientation, margin and spacing, or a group
    // box of that skin kind with an inner layout of that margin; none for the hint kind.
    std::uint8_t BlockOrientation;
    // In the loop BoxSkin tells the two caption block forms apart: non-zero means a group box,
    // zero a nested layout with a label. The label columns are read only for the latter.
    std::int32_t BlockMargin, BlockSpacing;
    std::uint8_t BoxSkin;
    TTextStyle LabelStyle;
    std::uint8_t LabelVertPolicy;
  };
  const Case cases[] = {
      {ckLeft, loHorizontal, 0, 10, 0, tsVertAlignCenter | tsHorizAlignRight | tsWordWrap,
       spStretch},
      {ckTop, loVertical, 0, 4, 0, tsVertAlignCenter | tsHorizAlignLeft, spMinimum},
      {ckGroupBox, loVertical, 5, 10, skGroupBox, 0, 0},
      {ckLightGroupBox, loVertical, 0, 10, skGroupBoxLight, 0, 0},
      {ckHint, loNone, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.Kind});
    // A fresh layout for each kind, so that its single item is exactly what this one call added:
    // the edit itself, a nested layout or a group box.
    TKRLayout* outer = LayoutBeginNested(loVertical, -1, -1);
    TKREdit* edit = LayoutAddEdit("Имя", c.Kind);
    EXPECT_EQ(CurrentLayout(), outer);
    EXPECT_EQ(edit->GetLayoutWidth(), 300);
    ASSERT_EQ(outer->ItemCount(), 1);
    // The layout that directly holds the edit depends on the kind: outer itself for a hint, the
    // box's own layout for a group box, and the nested block for a caption on the left or on top.
    TKRLayout* own = edit->Layout();
    if (c.Kind == ckHint) {
      EXPECT_EQ(own, outer);
      EXPECT_TEXT_EQ("Имя", edit->Hint());
      EXPECT_TRUE(edit->ShowHint());
    } else if (c.BoxSkin != 0) {
      auto* box = dynamic_cast<TKRGroupBox*>(outer->GetItem(0).Item);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->SkinType(), c.BoxSkin);
      EXPECT_TEXT_EQ("Имя", box->Caption().Text());
      EXPECT_EQ(own, box->OwnLayout());
      EXPECT_EQ(own->Orientation(), c.BlockOrientation);
      EXPECT_EQ(own->Margin(), c.BlockMargin);
      EXPECT_EQ(edit->Parent(), box);
      EXPECT_FALSE(edit->ShowHint());
    } else {
      EXPECT_EQ(own->Parent(), outer);
      EXPECT_EQ(own->Orientation(), c.BlockOrientation);
      EXPECT_EQ(own->Margin(), c.BlockMargin);
      EXPECT_EQ(own->Spacing(), c.BlockSpacing);
      ASSERT_EQ(own->ItemCount(), 2);
      // The label must come first and the control second, because GetCaptionLabel finds the label
      // as the first item of the control's layout.
      EXPECT_EQ(own->GetItem(1).Item, edit);
      TKRImagePanel* label = GetCaptionLabel(edit);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label, own->GetItem(0).Item);
      EXPECT_TEXT_EQ("Имя", label->Text().Text());
      EXPECT_EQ(label->Text().TextStyle(), c.LabelStyle);
      EXPECT_EQ(label->VertPolicy(), c.LabelVertPolicy);
      // The label sits in the nested block but is a child of Host, like the edit beside it.
      EXPECT_EQ(label->Parent(), Host.get());
    }
    SetCurrentLayout(Root);
  }
}

TEST_F(LayoutBuilderTest, EmptyCaptionAddsOnlyTheControl) {
  // The 9 is written as a std::uint8_t because the elements of a braced list must share one type
  // for the loop to deduce it. With an empty caption even this kind is accepted without an error.
  for (std::uint8_t kind : {ckLeft, ckTop, ckGroupBox, ckLightGroupBox, ckHint, std::uint8_t{9}}) {
    SCOPED_TRACE(int{kind});
    TKRLayout* outer = LayoutBeginNested(loVertical, -1, -1);
    TKREdit* edit = LayoutAddEdit("", kind);
    EXPECT_EQ(edit->Layout(), outer);
    EXPECT_EQ(outer->ItemCount(), 1);
    EXPECT_EQ(edit->GetLayoutWidth(), 300);
    EXPECT_FALSE(edit->ShowHint());
    SetCurrentLayout(Root);
  }
  // One edit for each of the six kinds. A label or a group box made for an empty caption would
  // raise the count, while the six nested layouts do not, since they are not child controls.
  EXPECT_EQ(HostChildren(), 6);
}

TEST_F(LayoutBuilderTest, CaptionBlockTakesTheControlsPoliciesWithHintAsMinimum) {
  struct Case {
    std::uint8_t Horz, Vert;
    std::uint8_t WantHorz, WantVert;
  };
  // Each axis is mapped on its own: spHint becomes spMinimum on the block, and the other policies
  // pass through unchanged. So {spHint, spStretch} on the control gives {spMinimum, spStretch} on
  // its block.
  const Case cases[] = {{spHint, spStretch, spMinimum, spStretch},
                        {spStretch, spHint, spStretch, spMinimum},
                        {spMinimum, spMinimum, spMinimum, spMinimum}};
  for (const Case& c : cases) {
    for (std::uint8_t kind : {ckLeft, ckTop, ckGroupBox, ckLightGroupBox}) {
      SCOPED_TRACE(testing::Message() << int{c.Horz} << int{c.Vert} << " kind " << int{kind});
      // Must be set before the call below, since the probe reads both values in its constructor.
      TPolicyProbe::NextHorz = c.Horz;
      TPolicyProbe::NextVert = c.Vert;
      auto* probe = LayoutAddCaptioned<TPolicyProbe>("Подпись", kind);
      // The control keeps its own policies.
      EXPECT_EQ(probe->HorzPolicy(), c.Horz);
      EXPECT_EQ(probe->VertPolicy(), c.Vert);
      // Blocks from earlier rounds stay in Root, so the one just added is the last item, not the
      // first.
      TObject* block = Root->GetItem(Root->ItemCount() - 1).Item;
      // Captions on the left or on top give a layout here and the group box kinds give a control,
      // so the cast picks which object carries the policies.
      if (auto* layout = dynamic_cast<TKRLayout*>(block)) {
        EXPECT_EQ(layout->HorzPolicy(), c.WantHorz);
        EXPECT_EQ(layout->VertPolicy(), c.WantVert);
      } else {
        auto* box = dynamic_cast<TKRGroupBox*>(block);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->HorzPolicy(), c.WantHorz);
        EXPECT_EQ(box->VertPolicy(), c.WantVert);
      }
    }
  }
}

TEST_F(LayoutBuilderTest, CaptionLabelIsTheFirstItemOfTheControlsLayout) {
  // Owned by Host but never added to a layout, so there is no first item to look at and the answer
  // is nil, the same as for a nil control.
  auto* loose = new TKRPanel(Host.get());
  EXPECT_EQ(GetCaptionLabel(loose), nullptr);
  EXPECT_EQ(GetCaptionLabel(nullptr), nullptr);
  // A layout that begins with a nested layout has no label.
  LayoutBeginNested(loVertical, -1, -1);
  // This filler takes the first place in the layout, and the edit, having no caption, joins the
  // same layout directly after it. GetCaptionLabel then meets a layout where it expects a label
  // and raises a cast error instead of answering nil.
  LayoutNewSubLayout();
  TKREdit* edit = LayoutAddEdit("", ckLeft);
  EXPECT_THROW_MSG(GetCaptionLabel(edit), plat::Exception, "Invalid class typecast");
}

TEST_F(LayoutBuilderTest, LabelShowsTextAndPicture) {
  TKRImagePanel* label = LayoutAddLabel("Текст", "res>ok", tsHorizAlignCenter);
  EXPECT_TEXT_EQ("Текст", label->Text().Text());
  EXPECT_EQ(label->Text().TextStyle(), tsHorizAlignCenter);
  EXPECT_EQ(label->Image().ImageAddr(), "res>ok");
  EXPECT_EQ(label->Image().Style(), isStretch | isProportional);
  EXPECT_EQ(label->GetLayoutWidth(), 100);
  EXPECT_EQ(label->FrameWidth(), 0);
  EXPECT_TRUE(label->HasOptions(poFullRepaint));
  EXPECT_EQ(label->Layout(), Root);
}

TEST_F(LayoutBuilderTest, GroupBoxFlags) {
  // InnerOrientation and InnerMargin are compared only when InnerCurrent is set. Without a
  // direction flag the box gets no layout to build in and Root stays current.
  struct Case {
    std::uint8_t Flags;
    std::uint8_t Skin;
    bool InnerCurrent;
    std::uint8_t InnerOrientation;
    std::int32_t InnerMargin;
    int Pushed;
  };
  const Case cases[] = {
      {0, skGroupBox, false, 0, 0, 0},
      {gbVertical, skGroupBox, true, loVertical, 5, 0},
      {gbHorizontal, skGroupBox, true, loHorizontal, 5, 0},
      {gbVertical | gbLight, skGroupBoxLight, true, loVertical, 0, 0},
      {gbHorizontal | gbLight, skGroupBoxLight, true, loHorizontal, 0, 0},
      {gbLight, skGroupBoxLight, false, 0, 0, 0},
      {gbVertical | gbPushFirst, skGroupBox, true, loVertical, 5, 1},
      {gbPushFirst, skGroupBox, false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.Flags});
    TKRGroupBox* box = LayoutAddGroupBox("Группа", c.Flags);
    EXPECT_TEXT_EQ("Группа", box->Caption().Text());
    EXPECT_EQ(box->SkinType(), c.Skin);
    EXPECT_EQ(box->Layout(), Root);
    // Pushing does not depend on a direction: gbPushFirst alone adds one entry although the
    // current layout does not change, so the caller owes a pop in that case too.
    EXPECT_EQ(LayoutStackCount(), StackAtStart + c.Pushed);
    if (c.InnerCurrent) {
      ASSERT_NE(box->OwnLayout(), nullptr);
      EXPECT_EQ(CurrentLayout(), box->OwnLayout());
      EXPECT_EQ(box->OwnLayout()->Orientation(), c.InnerOrientation);
      EXPECT_EQ(box->OwnLayout()->Margin(), c.InnerMargin);
      EXPECT_EQ(box->OwnLayout()->Spacing(), 10);
    } else {
      EXPECT_EQ(CurrentLayout(), Root);
    }
    // With flag 8 the caller's pop brings the layout before the box back.
    if (c.Pushed) LayoutPop();
    // Needed for the cases without a push, where the box's inner layout is still current. The next
    // box would otherwise land inside this one and its layout would not be Root.
    SetCurrentLayout(Root);
  }
}

TEST_F(LayoutBuilderTest, AddingRoutinesMakeTheirControls) {
  int clicks = 0;
  int changes = 0;
  const auto click = [&](TObject*) { ++clicks; };
  const auto change = [&](TObject*) { ++changes; };

  TKRData* field = LayoutAddDataField("res>ok", "Поле", ckLeft, click);
  ASSERT_NE(field->GetButton(), nullptr);
  EXPECT_EQ(field->GetButton()->Image().ImageAddr(), "res>ok");
  field->ButtonClick();
  EXPECT_EQ(clicks, 1);
  // A data field of size hint policy gives its label block the minimum height.
  EXPECT_EQ(field->Layout()->VertPolicy(), spMinimum);
  // A button appears only if there is a reason for it. With neither picture nor handler there is
  // none, while the next line shows that a handler alone is enough.
  EXPECT_EQ(LayoutAddDataField("", "", ckLeft, nullptr)->GetButton(), nullptr);
  EXPECT_NE(LayoutAddDataField("", "", ckLeft, click)->GetButton(), nullptr);

  TKRCheckBox* check = LayoutAddCheckBox("Флаг", change);
  EXPECT_TEXT_EQ("Флаг", check->Text().Text());
  EXPECT_EQ(check->VertPolicy(), spMinimum);
  check->SetChecked(true);
  // The counter is shared by the check box, the radio button and the combo box, so the expected
  // values run 1, 2, 3. Each control adds one, also when its state is set from code and not by a
  // click.
  EXPECT_EQ(changes, 1);

  TKRRadioButton* radio = LayoutAddRadioButton("Выбор", change);
  EXPECT_TEXT_EQ("Выбор", radio->Text().Text());
  radio->SetChecked(true);
  EXPECT_EQ(changes, 2);

  TKRComboBox* combo = LayoutAddComboBox("Список", ckTop, change);
  combo->AddItem("один");
  // The item has to exist before index 0 can be chosen. Adding and choosing it together raise a
  // single change.
  combo->SetItemIndex(0);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(GetCaptionLabel(combo)->Text().Text(), "Список");

  // The first argument turns the tree into a plain list: no lines, no buttons and no indent. With
  // false the lines stay.
  TKRTree* list = LayoutAddTree(true, "", ckLeft);
  EXPECT_FALSE(list->ShowLines());
  EXPECT_FALSE(list->ShowButtons());
  EXPECT_EQ(list->Indent(), 0);
  TKRTree* tree = LayoutAddTree(false, "", ckLeft);
  EXPECT_TRUE(tree->ShowLines());

  EXPECT_TRUE(LayoutAddSpacer(true)->Skinned());
  EXPECT_FALSE(LayoutAddSpacer(false)->Skinned());

  TKRSpinEdit* spin = LayoutAddSpinEdit("Число", ckHint);
  EXPECT_TEXT_EQ("Число", spin->Hint());

  TKRProgressBar* bar = LayoutAddProgressBar(true, "", ckLeft);
  EXPECT_TRUE(bar->Vertical());
  EXPECT_FALSE(LayoutAddProgressBar(false, "", ckLeft)->Vertical());

  // Everything joined the root layout (captioned ones through their caption block).
  EXPECT_EQ(CurrentLayout(), Root);
  // Three data fields, the check box, the radio button, the combo box, two trees, two spacers, the
  // spin edit and two progress bars: 3 + 1 + 1 + 1 + 2 + 2 + 1 + 2 = 13. A captioned control
  // counts once, through its block, so a new call above changes this number.
  EXPECT_EQ(Root->ItemCount(), 13);
}

TEST_F(LayoutBuilderTest, ToolBarTakesDirectionButtonKindAndMargin) {
  TKRToolBar* bar = LayoutAddToolBar(true, tbkLarge, 0);
  EXPECT_TRUE(bar->Vertical());
  EXPECT_EQ(bar->ButtonKind(), tbkLarge);
  EXPECT_EQ(bar->ButtonSize(), 35);
  EXPECT_EQ(bar->OwnLayout()->Margin(), 0);
  TKRToolBar* plain = LayoutAddToolBar(false, tbkSmall, -1);
  EXPECT_FALSE(plain->Vertical());
  EXPECT_EQ(plain->OwnLayout()->Margin(), 4);  // the tool bar's own
  // A kind the tool bar does not know makes nothing.
  const int items = Root->ItemCount();
  // The kind is refused without leaving a half-made bar: the item count is unchanged and Host
  // still has just the two bars from above.
  EXPECT_THROW_MSG(LayoutAddToolBar(false, 9, 0), plat::Exception, "Неверный размер кнопок: 9");
  EXPECT_EQ(Root->ItemCount(), items);
  EXPECT_EQ(HostChildren(), 2);
}

TEST_F(LayoutBuilderTest, ButtonSizeKinds) {
  struct Case {
    std::uint8_t Kind;
    TSize Hint;
    std::uint8_t Horz, Vert;
    bool Flat, ParentColor;
    std::int32_t MinWidth;
  };
  // The button's own defaults, for the kinds that leave them.
  TKRButton probe(nullptr);
  // The dialog kind alone has a minimum width and lets its text widen it, while the flat and small
  // kinds are fixed at their hint on both axes. Kinds 0 and 4 leave policies and height as the
  // button made them, so those are read from probe, and only the usual width 300 is set.
  const Case cases[] = {
      {bskDialog, {75, 23}, spMinimum, spHint, false, false, 75},
      {bskLargeFlat, {30, 30}, spHint, spHint, true, true, 0},
      {bskSmallFlat, {25, 25}, spHint, spHint, true, true, 0},
      {bskSmall, {25, 25}, spHint, spHint, false, false, 0},
      {0, {300, probe.Height()}, probe.HorzPolicy(), probe.VertPolicy(), false, false, 0},
      {4, {300, probe.Height()}, probe.HorzPolicy(), probe.VertPolicy(), false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.Kind});
    int clicks = 0;
    TKRButton* button = LayoutAddButton(c.Kind, "OK", "res>ok", ckLeft, "",
                                        [&](TObject*) { ++clicks; });
    EXPECT_TEXT_EQ("OK", button->Text().Text());
    EXPECT_EQ(button->Image().ImageAddr(), "res>ok");
    EXPECT_EQ(button->Image().Style(), isStretch | isProportional);
    EXPECT_EQ(button->GetLayoutHint(), c.Hint);
    EXPECT_EQ(button->HorzPolicy(), c.Horz);
    EXPECT_EQ(button->VertPolicy(), c.Vert);
    EXPECT_EQ(button->Flat(), c.Flat);
    EXPECT_EQ(button->ParentColor(), c.ParentColor);
    EXPECT_EQ(button->Constraints().MinWidth, c.MinWidth);
    // The click is delivered by a direct call, so this checks only that the handler was attached.
    // The button needs no position or visible area for it.
    TKRClickRec press;
    press.Sender = button;
    button->DoClick(press);
    EXPECT_EQ(clicks, 1);
  }
}

TEST_F(LayoutBuilderTest, DialogButtonIsNeverNarrowerThan75AndExactly23High) {
  // A row of buttons whose text needs less than 75 pixels, in rows of several heights.
  for (std::int32_t rowHeight : {15, 40, 100}) {
    SCOPED_TRACE(rowHeight);
    // Host becomes 45, 70 and 130 pixels high in turn. Rows from earlier rounds stay in Root and
    // share that height, so the button row is squeezed as well as stretched.
    Host->SetBounds(0, 0, 200, 30 + rowHeight);
    LayoutBeginNested(loHorizontal, 0, 0);
    TKRButton* ok = LayoutAddButton(bskDialog, "OK", "", ckLeft, "", nullptr);
    TKRButton* wide = LayoutAddButton(bskDialog, "Применить все изменения", "", ckLeft, "",
                                      nullptr);
    Root->Realign();
    Run();
    // 75 is a floor and not a fixed width: the short text may stay at it, while the long text next
    // to it must go beyond it. The height is compared for equality because it follows neither the
    // row nor the text.
    EXPECT_GE(ok->Width(), 75);
    EXPECT_EQ(ok->Height(), 23);
    EXPECT_GT(wide->Width(), 75);
    EXPECT_EQ(wide->Height(), 23);
    SetCurrentLayout(Root);
  }
}

TEST_F(LayoutBuilderTest, MemoIsReadOnlyUnlessEditableAndItsCaptionBlockStretches) {
  struct Case {
    bool Editable;
    std::uint8_t Kind;
    const char* Caption;
  };
  const Case cases[] = {{false, ckLeft, "Текст"}, {true, ckTop, "Текст"}, {true, ckLeft, ""},
                        {false, ckGroupBox, "Текст"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Editable << " kind " << int{c.Kind});
    TKRMemo* memo = LayoutAddMemo(c.Editable, c.Caption, c.Kind);
    EXPECT_EQ(memo->HasOptions(poReadOnly), !c.Editable);
    EXPECT_EQ(memo->GetLayoutWidth(), 300);
    // Selects the kinds whose caption block is a nested layout, which relies on ckLeft and ckTop
    // being numbered before ckGroupBox. An empty caption makes no block, so the {true, ckLeft, ""}
    // case is left out.
    if (c.Kind <= ckTop && c.Caption[0]) {
      EXPECT_NE(memo->Layout(), Root);
      EXPECT_EQ(memo->Layout()->VertPolicy(), spStretch);
    }
  }
}

TEST_F(LayoutBuilderTest, SubLayoutIsAStretchingFillerThatDoesNotBecomeCurrent) {
  TKRLayout* sub = LayoutNewSubLayout();
  EXPECT_EQ(CurrentLayout(), Root);
  EXPECT_EQ(sub->Parent(), Root);
  EXPECT_EQ(sub->Orientation(), loNone);
  EXPECT_EQ(sub->Margin(), 0);
  EXPECT_EQ(sub->Spacing(), 0);
  EXPECT_EQ(sub->HorzPolicy(), spStretch);
  EXPECT_EQ(sub->VertPolicy(), spStretch);
  ASSERT_EQ(Root->ItemCount(), 1);
  // The 300 x 50 hint is kept in Root's item for the sub-layout, not in the sub-layout itself.
  EXPECT_EQ(Root->GetItem(0).HintWidth, 300);
  EXPECT_EQ(Root->GetItem(0).HintHeight, 50);
  // Controls go into it once it is made current.
  SetCurrentLayout(sub);
  auto* inner = LayoutAddControl<TKRPanel>();
  EXPECT_EQ(inner->Layout(), sub);
  EXPECT_EQ(inner->Parent(), Host.get());
}

TEST_F(LayoutBuilderTest, AFormBuiltInCodeLaysOutAsDescribed) {
  // A small dialog body: captioned edit on the left, a light group box with two check boxes,
  // and a row of buttons on the right.
  TKREdit* name = LayoutAddEdit("Имя", ckLeft);
  // gbPushFirst saves Root before the box's inner layout becomes current, so the two check boxes
  // below go into the box without any further call.
  TKRGroupBox* box = LayoutAddGroupBox("Параметры", gbVertical | gbLight | gbPushFirst);
  TKRCheckBox* first = LayoutAddCheckBox("Первый", nullptr);
  TKRCheckBox* second = LayoutAddCheckBox("Второй", nullptr);
  // Brings back Root. Without it the row of buttons would be nested in the group box.
  LayoutPop();
  LayoutBeginNested(loHorizontal, 0, -1);
  // The filler stretches and the buttons do not, so it takes up the free width of the row and
  // moves them to the right end. It has to be added before them.
  LayoutNewSubLayout();
  int okClicks = 0;
  TKRButton* ok =
      LayoutAddButton(bskDialog, "OK", "", ckLeft, "", [&](TObject*) { ++okClicks; });
  TKRButton* cancel = LayoutAddButton(bskDialog, "Отмена", "", ckLeft, "", nullptr);
  SetCurrentLayout(Root);
  Root->Realign();
  Run();

  TKRImagePanel* label = GetCaptionLabel(name);
  EXPECT_LT(label->BoundsRect().Right, name->Left());
  // Caption and edit are compared by their middle lines, since the label is stretched to the
  // block's height and its text is centred vertically, so their tops need not agree.
  EXPECT_EQ(label->Top() + label->Height() / 2, name->Top() + name->Height() / 2);
  EXPECT_LT(name->BoundsRect().Bottom, box->Top());
  // These two can be compared with each other because both are children of the box. Their
  // positions are relative to it and not to Host, unlike those of the edit, the box and the
  // buttons.
  EXPECT_LE(first->BoundsRect().Bottom, second->Top());
  EXPECT_EQ(first->Parent(), box);
  EXPECT_EQ(second->Parent(), box);
  EXPECT_LT(box->BoundsRect().Bottom, ok->Top());
  // The buttons sit at the right end, OK before Cancel, within the host's margin.
  EXPECT_LT(ok->BoundsRect().Right, cancel->Left());
  // The right edge of the last button is the host's width less Root's margin: 200 - 10 = 190. The
  // row itself was begun with margin 0, so nothing more is taken off.
  EXPECT_EQ(cancel->BoundsRect().Right, 200 - 10);
  EXPECT_EQ(ok->Height(), 23);
  // A click where the layout put the button runs its handler.
  Backend->Click(ok->ClientToScreen({ok->Width() / 2, ok->Height() / 2}));
  Run();
  EXPECT_EQ(okClicks, 1);
}

}  // namespace
}  // namespace kr::test::layout_builder
