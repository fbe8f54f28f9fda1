// The image panel, label and panel: the split of the content rectangle between picture and text,
// the minimum size from both parts, the disabled look, in-place editing started by a letter,
// Enter or a double click, the end of an edit on focus loss, container changes that resize the
// panel, the animation timer's life, storage of the parts named in StoredParts, and the address
// text of a layered picture.
#include "ui/controls/image_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/exception.h"
#include "platform/gui/keys.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/controls/panel_fixture.h"
#include "ui/images/image_fixture.h"

namespace kr::test::image_panel {
namespace {

using panel_model::PanelTest;
using plat::TColor;
using plat::TPoint;
using plat::TRect;
using plat::TSize;

// Red sits in the lowest byte of a TColor, so 0x0000FF is the colour that Bgra(0, 0, 255, 255)
// paints, although Bgra takes blue first.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kWhite = 0xFFFFFF;

// A picture of one opaque colour (blue, green, red, alpha).
std::unique_ptr<TKRImage> SolidImage(std::int32_t width, std::int32_t height,
                                     std::uint32_t bgra = Bgra(0, 0, 255, 255)) {
  // The default pixel is kRed on screen, which lets the pixel tests tell the picture from a white
  // panel and black text.
  TBitmapSpec spec;
  spec.Width = width;
  spec.Height = height;
  TCellHolder cell = MakeSolidCell(spec, bgra);
  auto image = std::make_unique<TKRImage>();
  // The cell is only lent to the frame here; the holder releases its own reference when the
  // function returns.
  image->AddFrame()->LoadFromCell(cell.get());
  return image;
}

// A picture of numbered frames that animates at the frame rate (frames per second), in a loop.
// Its pixels differ by frame rate: the source cache knows embedded pictures by their pixels.
std::unique_ptr<TKRImage> AnimatedImage(std::int32_t frameRate, std::int32_t frames = 4) {
  TBitmapSpec spec;
  spec.Frames = frames;
  spec.FrameRate = frameRate;
  spec.AnimationMode = 1;
  TCellHolder cell = MakeBitmapCell(
      spec, [frameRate](std::int32_t frame, std::int32_t, std::int32_t) {
        // Blue numbers the frames and the other two bytes hold the rate. At rate 1000 (0x3E8)
        // frame 2 has blue 80, green 232 and red 3, so pictures of different rates never share
        // their pixels.
        return Bgra(static_cast<std::uint8_t>(frame * 40), static_cast<std::uint8_t>(frameRate),
                    static_cast<std::uint8_t>(frameRate >> 8), 255);
      });
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell.get());
  return image;
}

// Counts the firings of a signal.
class TSignalCounter : public TObject {
 public:
  void Fired(TObject*, std::intptr_t) { ++Count; }
  // One counter may listen to several signals, and Count is then their sum. Only firings after
  // this call are counted, so tests connect it once their set-up is finished.
  void Listen(TSignal& signal) { signal.Connect(SignalHandler<&TSignalCounter::Fired>(this)); }
  int Count = 0;
};

// Places panels on the host of the panel fixture and reads what they painted back from the screen.
// The pixel helpers repaint first and take client coordinates: for a panel at (10, 10), client
// point (50, 20) is screen point (60, 30). Tests that loop over cases delete their panels at the
// end of each pass, because each new panel goes to the same place.
class ImagePanelTest : public PanelTest {
 protected:
  // Input sent through the backend waits in the queue, so its effects can be checked only after
  // this call.
  void Run() { App().ProcessMessages(); }

  // A panel on the host at (10, 10), white with black text; frame width 2 when framed, so that
  // the content rectangle is (2, 2, width - 2, height - 2).
  template <class T = TKRImagePanel>
  T* AddPanel(std::int32_t width = 100, std::int32_t height = 40, bool framed = true) {
    auto* panel = Add<T>(nullptr, plat::Bounds(10, 10, width, height));
    // A white ground and black text are what the pixel checks rely on: any further colour inside
    // the content must come from the picture or from a blend.
    panel->SetColor(kWhite);
    panel->Font().SetColor(0);
    if (framed) panel->SetFrameWidth(2);
    return panel;
  }

  // A panel that can take the focus and edit its text in place, focused.
  TKRImagePanel* AddEditablePanel(std::uint8_t mode, TPanelOptions extra = 0) {
    auto* panel = AddPanel<TKRLabel>();
    panel->Text().SetText("Abc");
    panel->EditMode = mode;
    // The new options are added to those the label already has. The panel must be focusable before
    // SetFocus, and the messages are run so that the focus is in place before a test types.
    panel->SetOptions(panel->Options() | poFocusable | extra);
    panel->SetFocus();
    Run();
    return panel;
  }

  // The colours painted inside a rectangle of the panel's client area, apart from `except`.
  std::set<TColor> ColoursIn(TKRCustomPanel* panel, const TRect& rect, TColor except) {
    // The repaint makes the screen current before it is read. Right and bottom edges are excluded,
    // so an empty rectangle gives an empty set, and a comparison with a one-colour set also proves
    // that something was painted.
    panel->Repaint();
    const TPoint origin = panel->ClientOrigin();
    std::set<TColor> colours;
    for (std::int32_t y = rect.Top; y < rect.Bottom; ++y) {
      for (std::int32_t x = rect.Left; x < rect.Right; ++x) {
        const TColor c = App().Screen().Pixel(origin.X + x, origin.Y + y);
        if (c != except) colours.insert(c);
      }
    }
    return colours;
  }
  TColor PixelAt(TKRCustomPanel* panel, TPoint point) {
    panel->Repaint();
    const TPoint origin = panel->ClientOrigin();
    return App().Screen().Pixel(origin.X + point.X, origin.Y + point.Y);
  }
};

// --- Split of the content rectangle -------------------------------------------------------------

TEST_F(ImagePanelTest, LayoutSplitsByTextAlignAndOnlyWhenBothPartsArePresent) {
  // The default panel of 100 x 40 less a frame of 2 on every side.
  const TRect content{2, 2, 98, 38};
  struct Case {
    const char* what;
    TIPTextAlign align;
    bool image, text, splitAlways;
    std::int32_t border;
    TRect imageRect, textRect;
  };
  // The picture is 16 wide. On the left it ends at 2 + 16 = 18, on the right it starts at 98 - 16
  // = 82, and a border of 3 on both sides makes it 22 wide, ending at 24. With no picture but a
  // forced split its part has zero width, from 98 to 98.
  const Case cases[] = {
      {"right", itaRight, true, true, false, 0, {2, 2, 18, 38}, {18, 2, 98, 38}},
      {"left", itaLeft, true, true, false, 0, {82, 2, 98, 38}, {2, 2, 82, 38}},
      {"top: shared", itaTop, true, true, false, 0, content, content},
      {"bottom: shared", itaBottom, true, true, false, 0, content, content},
      {"border widens the image part", itaRight, true, true, false, 3, {2, 2, 24, 38},
       {24, 2, 98, 38}},
      {"image only", itaRight, true, false, false, 0, content, content},
      {"image only, split always", itaRight, true, false, true, 0, {2, 2, 18, 38},
       {18, 2, 98, 38}},
      {"text only", itaLeft, false, true, false, 0, content, content},
      {"text only, split always", itaLeft, false, true, true, 0, {98, 2, 98, 38}, content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* panel = AddPanel();
    // Keeps the panel at 100 x 40 when the picture and text are set, as the expected rectangles
    // are fixed numbers.
    panel->AutoSizeOnChange = false;
    panel->SetTextAlign(c.align);
    panel->SplitAlways = c.splitAlways;
    panel->Image().SetBorder(c.border);
    if (c.image) panel->Image().SetImage(SolidImage(16, 16));
    if (c.text) panel->Text().SetText("Ab");
    // The rectangles are read without any paint, so the layout is requested explicitly.
    panel->LayoutImageAndText();
    EXPECT_EQ(panel->ImageRect(), c.imageRect);
    EXPECT_EQ(panel->TextRect(), c.textRect);
    delete panel;
  }
}

// The same two probe points swap their colours when the split is forced, which shows where the
// picture went.
TEST_F(ImagePanelTest, AnImageWithoutTextIsPaintedInTheWholeContentUnlessSplitAlways) {
  auto* panel = AddPanel();
  panel->Image().SetImage(SolidImage(16, 16));
  // Centred in the content rectangle (2, 2, 98, 38).
  EXPECT_EQ(PixelAt(panel, {50, 20}), kRed);
  // The 16 x 16 picture centred in the 96 x 36 content covers x from 42 to 58, so x 10 lies
  // outside it.
  EXPECT_EQ(PixelAt(panel, {10, 20}), kWhite);

  panel->SplitAlways = true;
  panel->Invalidate();
  EXPECT_EQ(PixelAt(panel, {50, 20}), kWhite);
  // With the split forced, the picture keeps to its own part from x 2 to 18, whose centre is x 10,
  // and the empty text part leaves x 50 white.
  EXPECT_EQ(PixelAt(panel, {10, 20}), kRed);
}

// --- Minimum size ---------------------------------------------------------------------------------

TEST_F(ImagePanelTest, MinimumSizeCombinesImageAndTextByTextAlign) {
  // A case gives only the picture's contribution. The text's size depends on the font, so it is
  // measured in the loop and combined with the picture's there.
  struct Case {
    const char* what;
    TIPTextAlign align;
    bool image, text;
    TKRImageStyle style;
    TSize imagePart;  // what the picture contributes
  };
  // A 16 x 12 picture; a stretched one keeps its proportions while text stands beside it: at
  // the panel's width 60 it needs 45 pixels of height, at the height 30 it needs 40 of width.
  const Case cases[] = {
      {"image only", itaRight, true, false, 0, {16, 12}},
      {"text only", itaRight, false, true, 0, {0, 0}},
      {"right", itaRight, true, true, 0, {16, 12}},
      {"left", itaLeft, true, true, 0, {16, 12}},
      {"top", itaTop, true, true, 0, {16, 12}},
      {"bottom", itaBottom, true, true, 0, {16, 12}},
      {"stretched, top", itaTop, true, true, isStretch, {0, 45}},
      {"stretched, right", itaRight, true, true, isStretch, {40, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a frame the content is the full 60 x 30, which the stretched cases divide by the
    // picture's proportions: 60 * 12 / 16 = 45 and 30 * 16 / 12 = 40.
    auto* panel = AddPanel(60, 30, false);
    panel->AutoSizeOnChange = false;
    panel->SetTextAlign(c.align);
    if (c.image) panel->Image().SetImage(SolidImage(16, 12));
    panel->Image().SetStyle(c.style);
    if (c.text) panel->Text().SetText("Ab");
    // Connected after all the set-up, so that only a notice caused by GetMinSize itself can be
    // counted.
    TSignalCounter imageChanges;
    imageChanges.Listen(panel->ImageSignal());

    // The text is measured in what the picture leaves, starting at x 16 for a plain picture and x
    // 40 for the one stretched beside the text.
    const TSize text = c.text ? panel->Text().MeasureText(
                                    panel->Canvas(), {c.imagePart.cx, 0, 60, 30})
                              : TSize{};
    const bool vertical = c.align == itaTop || c.align == itaBottom;
    // Sizes add up along the direction of the split, and the larger one counts across it. With a
    // text of 20 x 14, a 16 x 12 picture beside it needs 36 x 14, and one stacked with it needs 20
    // x 26.
    const TSize expected =
        vertical ? TSize{std::max(c.imagePart.cx, text.cx), c.imagePart.cy + text.cy}
                 : TSize{c.imagePart.cx + text.cx, std::max(c.imagePart.cy, text.cy)};
    EXPECT_EQ(panel->GetMinSize(), expected);
    // The proportional look was taken for the measurement only, without a change notice.
    EXPECT_EQ(panel->Image().Style(), c.style);
    EXPECT_EQ(imageChanges.Count, 0);
    delete panel;
  }
}

TEST_F(ImagePanelTest, TopTextMinimumIsTheSumOfHeightsAndTheLargerWidth) {
  auto* panel = AddPanel(100, 60, false);
  panel->AutoSizeOnChange = false;
  panel->SetTextAlign(itaTop);
  panel->Image().SetImage(SolidImage(30, 20));
  panel->Text().SetText("A");
  const TSize text = panel->Text().MeasureText(panel->Canvas(), {30, 0, 100, 60});
  // If the text were as wide as the picture or wider, the expected width of 30 would no longer
  // show that the picture decides it, so the test stops here.
  ASSERT_LT(text.cx, 30);
  EXPECT_EQ(panel->GetMinSize(), (TSize{30, 20 + text.cy}));
}

TEST_F(ImagePanelTest, ChildControlsWinOverSmallerParts) {
  auto* panel = AddPanel(100, 60, false);
  panel->AutoSizeOnChange = false;
  panel->Image().SetImage(SolidImage(16, 12));
  // A child reaching to (70, 50) asks for more than the 16 x 12 picture in both directions.
  Add(panel, {0, 0, 70, 50});
  EXPECT_EQ(panel->GetMinSize(), (TSize{70, 50}));
  panel->Image().SetImage(SolidImage(90, 12));
  // Width and height are decided separately: the wider picture now sets 90, while the child still
  // sets 50.
  EXPECT_EQ(panel->GetMinSize(), (TSize{90, 50}));
}

// --- Disabled look -------------------------------------------------------------------------------

TEST_F(ImagePanelTest, DisabledPanelBlendsTheTextColourAndFadesTheImageUntilReenabled) {
  auto* panel = AddPanel();
  panel->Image().SetImage(SolidImage(16, 16));
  panel->Text().SetText("HH");
  panel->LayoutImageAndText();
  const TRect textRect = panel->TextRect();
  // The middle of the picture's part, which spans x 2 to 18 and y 2 to 38.
  const TPoint imageCentre{10, 20};
  // One counter for both containers, so a notice from either would show in the final zero.
  TSignalCounter changes;
  changes.Listen(panel->ImageSignal());
  changes.Listen(panel->TextSignal());

  // Exactly one colour besides white means that the text is painted without smoothed edges, which
  // is what allows the exact comparison with the blended colour below.
  EXPECT_EQ(ColoursIn(panel, textRect, kWhite), std::set<TColor>{0x000000});
  EXPECT_EQ(PixelAt(panel, imageCentre), kRed);

  panel->SetEnabled(false);
  // The even blend of black and white.
  EXPECT_EQ(ColoursIn(panel, textRect, kWhite), std::set<TColor>{0x7F7F7F});
  const TColor faded = PixelAt(panel, imageCentre);
  // The faded shade itself is not pinned down, only that it is neither the full red nor the bare
  // background.
  EXPECT_NE(faded, kRed);
  EXPECT_NE(faded, kWhite);
  EXPECT_TRUE(panel->Image().Style() & isDisabled);
  // The blend belongs to the painting alone. The font keeps its own black, so enabling the panel
  // again has the right colour to return to.
  EXPECT_EQ(panel->Font().Color(), 0);

  panel->SetEnabled(true);
  EXPECT_EQ(ColoursIn(panel, textRect, kWhite), std::set<TColor>{0x000000});
  EXPECT_EQ(PixelAt(panel, imageCentre), kRed);
  EXPECT_FALSE(panel->Image().Style() & isDisabled);
  // The looks of a paint announce nothing.
  EXPECT_EQ(changes.Count, 0);
}

TEST_F(ImagePanelTest, TransparentPanelShowsItsFocusAsASelectedImageWithoutBorder) {
  auto* panel = AddPanel();
  panel->SetTransparent(true);
  panel->SetOptions(panel->Options() | poFocusable);
  panel->Image().SetImage(SolidImage(16, 16));
  panel->Image().SetBorder(3);
  // A second focusable panel is needed only to take the focus away from the first one later.
  auto* other = AddPanel();
  other->SetOptions(other->Options() | poFocusable);

  panel->SetFocus();
  // The picture's look follows the focus when the panel paints, so each check of the style comes
  // after a repaint.
  panel->Repaint();
  EXPECT_TRUE(panel->Image().Style() & isSelected);
  EXPECT_EQ(panel->Image().Border(), 0);
  other->SetFocus();
  panel->Repaint();
  EXPECT_FALSE(panel->Image().Style() & isSelected);

  // An opaque panel keeps its image plain and its border.
  auto* opaque = AddPanel();
  opaque->SetOptions(opaque->Options() | poFocusable);
  opaque->Image().SetImage(SolidImage(16, 16));
  opaque->Image().SetBorder(3);
  opaque->SetFocus();
  opaque->Repaint();
  EXPECT_FALSE(opaque->Image().Style() & isSelected);
  EXPECT_EQ(opaque->Image().Border(), 3);
}

// --- Starting an edit ----------------------------------------------------------------------------

TEST_F(ImagePanelTest, EditStartsByLetterEnterOrDoubleClickOnlyWhenAllowed) {
  // The three triggers share one check: both the before and the start event come exactly once when
  // an edit begins, and neither comes when it is refused.
  enum Trigger { Letter, Enter, DoubleClick };
  struct Case {
    const char* what;
    Trigger trigger;
    std::uint8_t mode;
    TPanelOptions options;  // besides poFocusable
    bool starts;
  };
  const Case cases[] = {
      {"letter", Letter, 1, 0, true},
      {"Enter", Enter, 1, 0, true},
      {"double click", DoubleClick, 1, 0, true},
      {"letter, read-only", Letter, 1, poReadOnly, false},
      {"Enter, read-only", Enter, 1, poReadOnly, false},
      {"double click, read-only", DoubleClick, 1, poReadOnly, false},
      {"letter, no edit mode", Letter, 0, 0, false},
      {"Enter, no edit mode", Enter, 0, 0, false},
      {"double click, no edit mode", DoubleClick, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The focus is already on the panel when the counters are hung on, so they count only what the
    // trigger causes.
    auto* panel = AddEditablePanel(c.mode, c.options);
    int before = 0, started = 0;
    panel->OnBeforeEdit = [&](TObject*) { ++before; };
    panel->OnEditStart = [&](TObject*) { ++started; };
    switch (c.trigger) {
      case Letter:
        Backend->TypeText("x");
        break;
      case Enter:
        Backend->Key(plat::VK_RETURN);
        break;
      case DoubleClick:
        // Both clicks hit the panel, which covers (10, 10) to (110, 50) on the screen. The clock
        // does not move between them, so they make one double click.
        Backend->Click({30, 30});
        Backend->Click({30, 30});
        break;
    }
    Run();
    EXPECT_EQ(panel->Text().IsEditing(), c.starts);
    EXPECT_EQ(before, c.starts ? 1 : 0);
    EXPECT_EQ(started, c.starts ? 1 : 0);
    if (c.starts) {
      // Neither the letter nor the Enter's own character reached the edit as text yet.
      EXPECT_TEXT_EQ(c.trigger == Letter ? "x" : "Abc", panel->Text().Text());
    }
    delete panel;
    Clock->Advance(1000);  // the next case's clicks make no double click with these
  }
}

TEST_F(ImagePanelTest, BeginTextEditRefusesAPanelThatCannotTakeTheFocusOrIsAlreadyEditing) {
  auto* panel = AddPanel<TKRLabel>();
  panel->Text().SetText("Abc");
  // The label has not been made focusable yet, and the refusal must leave its text untouched by
  // any edit.
  EXPECT_FALSE(panel->BeginTextEdit(1));
  EXPECT_FALSE(panel->Text().IsEditing());

  panel->SetOptions(panel->Options() | poFocusable);
  int started = 0;
  panel->OnEditStart = [&](TObject*) { ++started; };
  EXPECT_TRUE(panel->BeginTextEdit(1));
  // The caller did not set the focus: a successful start brings it to the panel itself.
  EXPECT_TRUE(panel->Focused());
  // The running edit is not restarted, so the start event below is still counted once.
  EXPECT_FALSE(panel->BeginTextEdit(1));
  EXPECT_EQ(started, 1);
  // The editor measures the text where the panel paints it.
  TRect rect;
  // Asks for the rectangle through the callback that the panel gave its text container, which is
  // the way an editor learns where the text stands.
  panel->Text().GetOwnerInfo().OnGetTextRect(&panel->Text(), rect);
  EXPECT_EQ(rect, panel->TextRect());
}

TEST_F(ImagePanelTest, TypedLetterBecomesTheFirstCharacterOfTheEdit) {
  auto* panel = AddEditablePanel(1);
  Backend->TypeText("x");
  Run();
  ASSERT_TRUE(panel->Text().IsEditing());
  // The whole text was selected, so the letter replaces it.
  EXPECT_TEXT_EQ("x", panel->Text().Text());

  // This panel takes the focus from the first one, whose edit was still running, so the next
  // letter is sent to the read-only panel.
  auto* readOnly = AddEditablePanel(1, poReadOnly);
  Backend->TypeText("x");
  Run();
  EXPECT_FALSE(readOnly->Text().IsEditing());
  EXPECT_TEXT_EQ("Abc", readOnly->Text().Text());
}

TEST_F(ImagePanelTest, LettersTypedInOneTurnKeepTheirOrderWhenTheFirstStartsTheEdit) {
  // A quick typist's letters are all in the queue before the first one starts the edit.
  for (std::uint8_t mode : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto* panel = AddEditablePanel(mode);
    Backend->TypeText("xyz");
    Run();
    TKRCaptionEditor* editor = CaptionEditor();
    // Mode 1 edits inside the panel and must open no editor, while mode 2 must open one. The
    // assertion also protects the pointer used on the next lines.
    ASSERT_EQ(mode == 2, editor != nullptr);
    // The typed text is looked for in whichever object runs the edit; the cast gives both branches
    // the common base type.
    TKRCustomImagePanel* typedInto = mode == 1 ? static_cast<TKRCustomImagePanel*>(panel) : editor;
    EXPECT_TEXT_EQ("xyz", typedInto->Text().Text());
    delete panel;  // takes a caption editor along
    Run();
  }
}

// --- Caption editor ------------------------------------------------------------------------------

TEST_F(ImagePanelTest, CaptionEditorCoversTheContentRectangleOnTheScreen) {
  struct Case {
    const char* what;
    bool panel;  // else a window control of the window layer
    TRect bounds;  // in the host, at the screen's origin
    std::int32_t frame;
    TRect editor;  // on the screen
  };
  // A panel at (10, 10) with frame 2 gives an editor at (12, 12) of 100 - 4 by 40 - 4 pixels. At 3
  // x 3 the same frame would leave -1, which counts as no size.
  const Case cases[] = {
      {"framed", true, plat::Bounds(10, 10, 100, 40), 2, plat::Bounds(12, 12, 96, 36)},
      {"frameless", true, plat::Bounds(30, 20, 60, 25), 0, plat::Bounds(30, 20, 60, 25)},
      // The frame leaves no content: the editor starts without a size and grows to its text.
      {"narrower than its frame", true, plat::Bounds(10, 10, 3, 3), 2, plat::Bounds(12, 12, 0, 0)},
      {"no panel: the whole client area", false, plat::Bounds(40, 30, 70, 30), 0,
       plat::Bounds(40, 30, 70, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::TWinControl* control = nullptr;
    if (c.panel) {
      auto* panel = Add<TKRImagePanel>(nullptr, c.bounds);
      // Setting the text must not resize the panel, or the expected editor rectangles would no
      // longer fit the bounds of the case.
      panel->AutoSizeOnChange = false;
      panel->SetFrameWidth(c.frame);
      panel->Text().SetText("Abc");
      control = panel;
    } else {
      control = new plat::TCustomControl();
      control->SetParent(Host.get());
      control->SetBoundsRect(c.bounds);
    }
    // With no container given, the editor works on the panel's own text, as the check of
    // EditedText shows. A plain window control has no such text, so only the geometry and the
    // links are checked for it.
    TKRCaptionEditor* editor = TKRCustomImagePanel::StartCaptionEditor(control, nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(CaptionEditor(), editor);
    EXPECT_EQ(editor->Owner(), control);
    EXPECT_EQ(editor->GetScreenRect().TopLeft(), c.editor.TopLeft());
    const TSize grown = editor->GetPreferredSize();
    // The editor is never smaller than the content rectangle, but grows to its preferred size
    // where the text needs more. Width and height are compared separately for that reason.
    EXPECT_EQ(editor->Width(), std::max(c.editor.Width(), grown.cx));
    EXPECT_EQ(editor->Height(), std::max(c.editor.Height(), grown.cy));
    EXPECT_EQ(editor->EditedControl(), control);
    if (c.panel) {
      EXPECT_EQ(editor->EditedText(), &static_cast<TKRImagePanel*>(control)->Text());
    }
    delete control;  // takes its editor along
    EXPECT_EQ(CaptionEditor(), nullptr);
  }
}

TEST_F(ImagePanelTest, CaptionEditorEditsTheGivenContainerWithTheFocusAndAllSelected) {
  auto* panel = AddPanel();
  // The container lives in the test and not in the panel, so the editor has to be closed before it
  // goes out of scope.
  TKRTextContainer column;
  column.SetText("Column");
  TKRCaptionEditor* editor = TKRCustomImagePanel::StartCaptionEditor(panel, &column);
  Run();
  EXPECT_EQ(editor->EditedText(), &column);
  EXPECT_TRUE(editor->Focused());
  ASSERT_TRUE(editor->Text().IsEditing());
  // The whole text is selected from the start, so the first typed letter would replace it.
  EXPECT_TEXT_EQ("Column", editor->Text().GetSelectedText());
  editor->Close();
  Run();
}

TEST_F(ImagePanelTest, EditModeTwoOpensACaptionEditorThatTakesTheTypedLetter) {
  auto* panel = AddEditablePanel(2);
  int started = 0;
  panel->OnEditStart = [&](TObject*) { ++started; };
  std::vector<std::uint8_t> ends;
  // The flags come by reference, but the handler only records them and leaves the result of the
  // edit alone.
  panel->OnTextEdited = [&](TObject*, std::uint8_t& flags) { ends.push_back(flags); };
  Backend->TypeText("x");
  Run();
  TKRCaptionEditor* editor = CaptionEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->EditedControl(), panel);
  EXPECT_EQ(started, 1);
  // In this mode the panel's own text is not being edited; the letter went to the editor and
  // reaches the panel only when the edit is accepted.
  EXPECT_FALSE(panel->Text().IsEditing());
  EXPECT_TEXT_EQ("x", editor->Text().Text());
  // A second start while the editor runs is refused.
  EXPECT_FALSE(panel->BeginTextEdit(2));

  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(CaptionEditor(), nullptr);
  EXPECT_TEXT_EQ("x", panel->Text().Text());
  // The editor's end reaches the panel once, as its own end of an edit: the commit and the
  // close that follow it end nothing more.
  ASSERT_EQ(ends.size(), 1u);
  // Compared as a whole value and not bit by bit, so an additional flag would fail the test as
  // well.
  EXPECT_EQ(ends[0], efAcceptEnter);
  // The accepted text is marked as changed by the user, and a panel saves its text under that
  // mark.
  EXPECT_TRUE(panel->Text().ModifyFlags & tmfText);
}

// --- Ending an edit ------------------------------------------------------------------------------

TEST_F(ImagePanelTest, LosingTheFocusAcceptsTheEditAndMarksAChangedTextForStorage) {
  struct Case {
    const char* what;
    const char* typed;
    bool keeps;
  };
  const Case cases[] = {{"changed", "Z", true}, {"unchanged", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* panel = AddEditablePanel(1);
    std::vector<std::uint8_t> ends;
    // The handler also checks that the event names the panel as its sender, not the text container
    // inside it.
    panel->OnTextEdited = [&](TObject* sender, std::uint8_t& flags) {
      EXPECT_EQ(sender, panel);
      ends.push_back(flags);
    };
    ASSERT_TRUE(panel->BeginTextEdit(1));
    // The whole text is selected when the edit starts, so the inserted "Z" replaces "Abc" instead
    // of joining it. The second case types nothing.
    if (*c.typed) panel->Text().InsertText(c.typed);
    auto* other = AddPanel();
    other->SetOptions(other->Options() | poFocusable);
    // Moving the focus to another panel is the only thing that ends the edit here; no key is sent.
    other->SetFocus();
    Run();
    EXPECT_FALSE(panel->Text().IsEditing());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0] & efAccepted);
    // Both cases are accepted, but only a changed text carries the flag to keep it and the mark
    // for storage. An unchanged one stays "Abc" without either.
    EXPECT_EQ((ends[0] & efKeepText) != 0, c.keeps);
    EXPECT_EQ((panel->Text().ModifyFlags & tmfText) != 0, c.keeps);
    EXPECT_TEXT_EQ(c.keeps ? c.typed : "Abc", panel->Text().Text());
    delete other;
    delete panel;
  }
}

TEST_F(ImagePanelTest, CaretKeysOfChildrenStayWithARunningEdit) {
  // Left and right belong to a running edit in either kind of panel, while up and down do so only
  // where the text can have several lines. Tab, and any key without an edit, goes on to the
  // parent.
  struct Case {
    const char* what;
    bool label;  // semi-multiline text
    bool editing;
    std::uint16_t key;
    bool reachesParent;
  };
  const Case cases[] = {
      {"left while editing", false, true, plat::VK_LEFT, false},
      {"right while editing", false, true, plat::VK_RIGHT, false},
      {"up in a single line", false, true, plat::VK_UP, true},
      {"up in a label", true, true, plat::VK_UP, false},
      {"down in a label", true, true, plat::VK_DOWN, false},
      {"tab while editing", true, true, plat::VK_TAB, true},
      {"left without an edit", true, false, plat::VK_LEFT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cast gives the conditional one common type, as the label and the panel are created as
    // different classes.
    TKRCustomImagePanel* panel = c.label ? static_cast<TKRCustomImagePanel*>(AddPanel<TKRLabel>())
                                         : AddPanel<TKRImagePanel>();
    panel->Text().SetText("Abc");
    panel->SetOptions(panel->Options() | poFocusable);
    if (c.editing) {
      ASSERT_TRUE(panel->BeginTextEdit(1));
    }
    int seen = 0;
    // The host is the panel's parent, so a child key message seen here is one that the panel
    // passed on.
    Host->MessageHook = [&](TObject*, plat::TMessage& m) {
      if (m.Msg == plat::CM_CHILDKEY) ++seen;
    };
    auto* child = Add(panel, {0, 0, 10, 10});
    // Sent directly with the child as its parameter, so the answer is known on return without
    // running the queue.
    panel->Perform(plat::CM_CHILDKEY, c.key, reinterpret_cast<plat::LPARAM>(child));
    EXPECT_EQ(seen != 0, c.reachesParent);
    // The hook refers to the local counter, so it is removed before the panel's deletion can send
    // more messages and before the counter goes out of scope.
    Host->MessageHook = nullptr;
    delete panel;
  }
}

// --- Container changes ---------------------------------------------------------------------------

TEST_F(ImagePanelTest, ImageChangeResizesAMinimumSizedPanelWithAutoSizeOnChange) {
  auto* panel = AddPanel();  // frame 2 on every side
  // With the minimum policy in both directions the panel takes exactly the size its content needs.
  panel->SetHorzPolicy(spMinimum);
  panel->SetVertPolicy(spMinimum);
  TSignalCounter images, states;
  images.Listen(panel->ImageSignal());
  states.Listen(panel->ImageStateSignal());

  panel->Image().SetImage(SolidImage(16, 12));
  // The 16 x 12 picture plus 2 pixels of frame on each side makes 20 x 16, and the 30 x 20 one
  // below makes 34 x 24. The position stays at (10, 10).
  EXPECT_EQ(panel->BoundsRect(), plat::Bounds(10, 10, 20, 16));
  panel->Image().SetImage(SolidImage(30, 20));
  EXPECT_EQ(panel->BoundsRect(), plat::Bounds(10, 10, 34, 24));
  EXPECT_EQ(images.Count, 2);
  EXPECT_EQ(states.Count, 2);

  panel->AutoSizeOnChange = false;
  panel->Image().SetImage(SolidImage(8, 8));
  // The 8 x 8 picture would need only 12 x 12, but the size stays. The image signal still fires,
  // so the switch governs the resize and not the notice.
  EXPECT_EQ(panel->BoundsRect(), plat::Bounds(10, 10, 34, 24));
  EXPECT_EQ(images.Count, 3);
}

TEST_F(ImagePanelTest, FontChangeResizesAMinimumSizedPanelToItsText) {
  auto* panel = AddPanel();
  panel->SetHorzPolicy(spMinimum);
  panel->SetVertPolicy(spMinimum);
  panel->Text().SetText("HH");
  const plat::TRect before = panel->BoundsRect();
  TSignalCounter texts;
  texts.Listen(panel->TextSignal());
  // The height is changed on a copy, so the panel sees a single font change and exactly one text
  // signal follows. Doubling enlarges the font whether its height is stored as positive or
  // negative.
  plat::TFont bigger = panel->Font();
  bigger.SetHeight(bigger.Height() * 2);
  panel->SetFont(bigger);
  EXPECT_EQ(texts.Count, 1);
  EXPECT_GT(panel->Width(), before.Width());
  EXPECT_GT(panel->Height(), before.Height());
}

TEST_F(ImagePanelTest, TextChangeFiresTheTextSignalAndRepaintsTheText) {
  auto* panel = AddPanel();
  TSignalCounter texts, images;
  texts.Listen(panel->TextSignal());
  images.Listen(panel->ImageSignal());
  panel->Text().SetText("HH");
  // Only a lower bound is required for the text signal, while the image signal must stay silent.
  EXPECT_GE(texts.Count, 1);
  EXPECT_EQ(images.Count, 0);
  Run();
  // Brings the text rectangle up to date before it is searched for black pixels.
  panel->LayoutImageAndText();
  EXPECT_EQ(ColoursIn(panel, panel->TextRect(), kWhite), std::set<TColor>{0x000000});
}

// --- Animation -----------------------------------------------------------------------------------

TEST_F(ImagePanelTest, AnimationTimerLivesWhileAVisiblePanelHoldsAnAnimatedImage) {
  auto* panel = AddPanel();
  EXPECT_EQ(panel->AnimationTimer(), nullptr);

  panel->Image().SetImage(AnimatedImage(10));
  ASSERT_NE(panel->AnimationTimer(), nullptr);
  // Ten frames per second give 1000 / 10 = 100 ms, so each advance of 100 ms below moves the
  // picture by one frame.
  EXPECT_EQ(panel->AnimationTimer()->Interval(), 100u);
  EXPECT_TRUE(panel->AnimationTimer()->Enabled());
  // A borrowed pointer: it is used only until the picture is replaced further down.
  TKRImage* image = panel->Image().Image();
  EXPECT_EQ(image->GetFrame(0)->Frame(), 0);
  Clock->Advance(100);
  Run();
  EXPECT_EQ(image->GetFrame(0)->Frame(), 1);
  Clock->Advance(100);
  Run();
  EXPECT_EQ(image->GetFrame(0)->Frame(), 2);

  // A hidden panel keeps its timer without ticking.
  panel->Hide();
  EXPECT_FALSE(panel->AnimationTimer()->Enabled());
  Clock->Advance(100);
  Run();
  // A full interval has passed, but the picture stands where it was hidden, so showing the panel
  // continues from frame 2.
  EXPECT_EQ(image->GetFrame(0)->Frame(), 2);
  panel->Show();
  EXPECT_TRUE(panel->AnimationTimer()->Enabled());

  panel->Image().SetImage(SolidImage(4, 4));
  // A still picture removes the timer altogether, unlike hiding, which only stops it. Clearing the
  // container does the same below.
  EXPECT_EQ(panel->AnimationTimer(), nullptr);
  panel->Image().SetImage(AnimatedImage(10));
  ASSERT_NE(panel->AnimationTimer(), nullptr);
  panel->Image().Clear();
  EXPECT_EQ(panel->AnimationTimer(), nullptr);
}

TEST_F(ImagePanelTest, AnimationIntervalIsAtLeastOneMillisecond) {
  struct Case {
    std::int32_t frameRate;
    std::uint32_t interval;
  };
  // The interval is 1000 divided by the rate in whole numbers: 3 gives 333, and 2000 would give 0
  // but is raised to 1.
  const Case cases[] = {{1, 1000u}, {3, 333u}, {1000, 1u}, {2000, 1u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameRate);
    auto* panel = AddPanel();
    panel->Image().SetImage(AnimatedImage(c.frameRate));
    ASSERT_NE(panel->AnimationTimer(), nullptr);
    EXPECT_EQ(panel->AnimationTimer()->Interval(), c.interval);
    delete panel;
  }
}

TEST_F(ImagePanelTest, InvisiblePanelGetsNoTimerUntilItsImageChangesWhileVisible) {
  auto* panel = AddPanel();
  panel->Hide();
  panel->Image().SetImage(AnimatedImage(10));
  EXPECT_EQ(panel->AnimationTimer(), nullptr);
  panel->Show();
  // Showing the panel does not create the missing timer; it takes a change of the picture while
  // the panel is visible.
  EXPECT_EQ(panel->AnimationTimer(), nullptr);
  // A different rate gives a picture with other pixels and another interval, 1000 / 20 = 50 ms.
  panel->Image().SetImage(AnimatedImage(20));
  ASSERT_NE(panel->AnimationTimer(), nullptr);
  EXPECT_EQ(panel->AnimationTimer()->Interval(), 50u);
}

// --- Storage -------------------------------------------------------------------------------------

TEST_F(ImagePanelTest, StoredPartsDecideWhichContainersAreSavedAndLoaded) {
  // The parts are bits: 1 stands for the image and 2 for the text, so 3 stores both and 0 neither.
  struct Case {
    std::uint8_t parts;
    bool text, image;
  };
  const Case cases[] = {{3, true, true}, {2, true, false}, {1, false, true}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.parts));
    auto* source = AddPanel();
    source->Text().SetText("Saved");
    // The marks are set by hand, because content assigned by the program alone is not saved,
    // whatever the stored parts say.
    source->Text().ModifyFlags = tmfText;
    source->Image().SetImage(SolidImage(6, 5));
    source->Image().ModifyFlags = imfImage;
    source->StoredParts = c.parts;
    TObjMaker maker(TObjMaker::CreateNew);
    source->SaveToMaker(maker);
    EXPECT_EQ(FindKeyedValue(maker, "Text") != nullptr, c.text);
    EXPECT_EQ(FindKeyedValue(maker, "Image") != nullptr, c.image);
    // The panel base's keys are there as well.
    EXPECT_NE(FindKeyedValue(maker, "Color"), nullptr);

    auto* target = AddPanel();
    target->AutoSizeOnChange = false;
    // A text of its own shows whether loading replaced it or left it alone when the key is
    // missing.
    target->Text().SetText("Kept");
    target->LoadFromMaker(maker);
    EXPECT_TEXT_EQ(c.text ? "Saved" : "Kept", target->Text().Text());
    // An assertion, because the size check below follows the pointer. The unequal sides of 6 and 5
    // would also reveal a swapped width and height.
    ASSERT_EQ(target->Image().Image() != nullptr, c.image);
    if (c.image) {
      EXPECT_EQ(target->Image().Image()->GetSize(), (TSize{6, 5}));
    }
    delete source;
    delete target;
  }
}

TEST_F(ImagePanelTest, LoadingHonoursTheLoadingPanelsStoredParts) {
  auto* source = AddPanel();
  source->Text().SetText("Saved");
  source->Text().ModifyFlags = tmfText;
  TObjMaker maker(TObjMaker::CreateNew);
  source->SaveToMaker(maker);

  auto* target = AddPanel();
  // The saved data does hold a text, but the target accepts only the image part, so the choice of
  // the loading panel decides and not that of the saving one.
  target->StoredParts = spImagePart;
  target->Text().SetText("Kept");
  target->LoadFromMaker(maker);
  EXPECT_TEXT_EQ("Kept", target->Text().Text());
}

TEST_F(ImagePanelTest, NothingChangedFromTheDefaultsSavesNoContainerKey) {
  auto* panel = AddPanel();
  panel->Text().SetText("Caption");  // set by the program, not changed by the user
  TObjMaker maker(TObjMaker::CreateNew);
  panel->SaveToMaker(maker);
  // No mark was set on either container, so both keys are missing although a text is present and
  // both parts are stored by default.
  EXPECT_EQ(FindKeyedValue(maker, "Text"), nullptr);
  EXPECT_EQ(FindKeyedValue(maker, "Image"), nullptr);
}

TEST_F(ImagePanelTest, AStoredTextTheContainerCannotReadRaisesItsError) {
  TObjMaker maker(TObjMaker::CreateNew);
  {
    // The inner block ends the saver before the panel reads the maker.
    TComponentSaver saver(&maker);
    // An integer stands under the key where the text container expects its own data. The error
    // must come out of LoadFromMaker and not be swallowed.
    saver.WriteValue("Text", IntegerToCell(5));
  }
  auto* panel = AddPanel();
  EXPECT_THROW(panel->LoadFromMaker(maker), plat::Exception);
}

// --- Address text of a layered picture -----------------------------------------------------------

TEST_F(ImagePanelTest, ImageToAddrJoinsTheLayerRolesAndDropsTrailingColons) {
  struct Case {
    const char* address;  // parsed with "sys" as the default store
    const char* expected;
  };
  // Colons separate six positions. Empty ones in the middle are kept, as they tell which layer a
  // name belongs to: in "view:::::tree_plus" the name after five colons is the sixth. Empty ones
  // at the end say nothing and are dropped, so "base:::::" becomes "base".
  const Case cases[] = {
      {"view", "view"},
      {"view:::::tree_plus", "view:::::tree_plus"},
      {"form:help", "form:help"},
      {"classes::::edit", "classes::::edit"},
      {"::::new", "::::new"},
      {":::image::image", ":::image::image"},
      {"a:b:c:d:e:f", "a:b:c:d:e:f"},
      {"base:::::", "base"},
      {"base::tl", "base::tl"},
      // Layers beyond the sixth cover the whole area: the first whole-area frame is the base.
      {"a::::::g", "a"},
      {"::::::g", "g"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::unique_ptr<TKRImage> image = TKRImage::CreateFromAddr(c.address, 2);
    EXPECT_TEXT_EQ(c.expected, TKRCustomImagePanel::ImageToAddr(*image));
  }
}

TEST_F(ImagePanelTest, ImageToAddrRefusesFramesFromAnotherStore) {
  const std::string message = "Все части изображения должны быть из системного хранилища";
  // The first layer comes from the default store and only the second names another one, so a
  // single foreign frame is enough for the refusal.
  std::unique_ptr<TKRImage> fromRes = TKRImage::CreateFromAddr("base:res>help", 2);
  EXPECT_THROW_MSG(TKRCustomImagePanel::ImageToAddr(*fromRes), EKRException, message);
  // This picture was loaded from pixels and names no store at all, which is refused with the same
  // message.
  std::unique_ptr<TKRImage> embedded = SolidImage(4, 4);
  EXPECT_THROW_MSG(TKRCustomImagePanel::ImageToAddr(*embedded), EKRException, message);
}

// --- Opacity --------------------------------------------------------------------------------------

// On the skin in use (not the recording one): a label whose own background covers its client
// tells its parent so, and the parent leaves that area to it; every pixel there must then be the
// label's, as a hole would show the blank store. A label that leaves pixels to its parent says no.
class ImagePanelOpacityTest : public UiTest {};

TEST_F(ImagePanelOpacityTest, ALabelThatCoversItsClientIsLeftToPaintItAlone) {
  // Whole and Inside are independent: the framed label fills its content with red but does not
  // claim the whole client, because its frame is there as well.
  struct Case {
    const char* Name;
    bool Transparent;
    TPanelOptions Options;
    std::int32_t FrameWidth;
    bool Whole;        // answers that it paints every pixel
    TColor Inside;     // every pixel of its content
  };
  const Case cases[] = {
      {"plain", false, 0, 0, true, kRed},
      {"transparent", true, 0, 0, false, kWhite},
      {"without background", false, poNoBackground, 0, false, kWhite},
      {"framed", false, 0, 2, false, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The white host is the parent behind the red label, so white inside the content means that
    // the parent shows through.
    TKRCustomPanel host;
    host.SetBounds(0, 0, 200, 150);
    host.SetColor(kWhite);
    host.ShowOnScreen();
    auto* label = new TKRImagePanel();
    label->SetParent(&host);
    label->SetBounds(20, 30, 80, 24);
    label->SetColor(kRed);
    label->SetFrameWidth(c.FrameWidth);
    label->SetTransparent(c.Transparent);
    label->SetOptions(label->Options() | c.Options);
    // The paint has to be finished before the screen is read; nothing below repaints the label.
    App().ProcessMessages();
    EXPECT_EQ(label->PaintsEveryPixel(), c.Whole);
    // Only the content is examined, without the frame: 80 x 24 pixels, or 76 x 20 with a frame of
    // 2.
    const TRect content = label->GetContentRect();
    const TPoint origin = label->ClientOrigin();
    std::set<TColor> seen;
    for (std::int32_t y = content.Top; y < content.Bottom; ++y) {
      for (std::int32_t x = content.Left; x < content.Right; ++x) {
        seen.insert(App().Screen().Pixel(origin.X + x, origin.Y + y));
      }
    }
    // Every pixel of the content must have the one expected colour. A single unpainted pixel would
    // add a second one to the set.
    EXPECT_EQ(seen, std::set<TColor>{c.Inside});
  }
}

}  // namespace
}  // namespace kr::test::image_panel
