/*
 * Sizes and places the controls of a text report from the inside out: a block adds up its
 * children's content sizes, places them, takes the resulting size and tells its parent, until the
 * sheet stacks the lines and sizes itself around them. Placing a child can ask for another layout,
 * so the blocks and the sheet each hold a flag that turns such nested requests away. Drags run the
 * other way: the mover refuses the new rectangle, turns its centre into an index for the control
 * and its entity, then has the parent laid out again. Buttons and header labels are children too,
 * and must be listed as internal before they are attached, or they would count as content.
 */
#include "reporting/text/text_canvas.h"

#include <algorithm>
#include <utility>

#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/edit.h"
#include "ui/reports/report_input.h"

namespace kr {

namespace {

constexpr plat::TColor kWhite = plat::RGB(255, 255, 255);
constexpr plat::TColor kButtonColor = plat::RGB(224, 224, 224);
constexpr plat::TColor kSilver = plat::RGB(192, 192, 192);
constexpr std::int32_t kFrameWidth = 1;
// The header's inset from the block's edges, and the line strip's toggle button.
constexpr std::int32_t kHeaderInset = 2;
// Width of the toggle and the cap on its height; the strip's right margin of 150 leaves room for
// it.
constexpr std::int32_t kToggleSize = 80;
// The sheet's margin around the lines.
constexpr std::int32_t kSheetMargin = 30;

// A block or box of the canvas: stores nothing, frame of 1, no sizing handles.
void MakeCanvasItem(TKRReportItem& item) {
  item.StoredProps = 0;
  item.SetFrameWidth(kFrameWidth);
  item.SetSizableSides(0);
}

// A button of a strip or header: only its image, light grey, no frame, no handles.
TRepButton* NewButton(TKRReportItem* parent) {
  // The callers here pass a null parent and let AddInternal attach the button, so that it is
  // listed as internal before it becomes a child.
  auto* button = new TRepButton();
  button->SkinFrame = false;
  button->SkinFill = false;
  button->SetParentObject(parent);
  return button;
}


// Keeps the top-left corner and moves the right and bottom edges, so a block grows away from its
// place.
plat::TRect WithSize(const plat::TRect& rect, plat::TSize size) {
  return {rect.Left, rect.Top, rect.Left + size.cx, rect.Top + size.cy};
}

}  // namespace

// Takes the channels from bits 0, 8 and 16 and clamps each at 0: (200, 255, 200) with 100 gives
// (100, 155, 100). The upper end is not clamped, so amount must not be negative.
plat::TColor DarkerColor(plat::TColor color, int amount) {
  const auto channel = [&](int shift) {
    const int value = static_cast<int>((color >> shift) & 0xFF) - amount;
    return static_cast<std::uint8_t>(std::max(0, value));
  };
  return plat::RGB(channel(0), channel(8), channel(16));
}

// --- TRepButton --------------------------------------------------------------------------------

TRepButton::TRepButton() {
  StoredProps = 0;
  SetColor(kButtonColor);
  SetFrameWidth(0);
  SetSizableSides(0);
  // Hit by the page's mouse routing, which hands it the mouse instead of selecting it.
  Movable = false;
  Selectable = true;
  TakesMouse = true;
  SetImagePlacement(0);
}

// Gives a fresh button in its constructor's state; image, click handler and changed skin flags are
// not carried over.
std::unique_ptr<TKRReportItem> TRepButton::Create() const { return std::make_unique<TRepButton>(); }

void TRepButton::SetImage(const std::string& address) {
  ImageContainer()->SetImageAddr(address);
  Invalidate();
}

void TRepButton::Paint(plat::TCanvas& canvas, const plat::TRect& clip) {
  if (SkinFill || SkinFrame) {
    // Without a skin tool of their own the buttons show their state by their fill.
    const plat::TColor before = Color();
    // The darker fill is borrowed for this one paint, 224 becoming 184 per channel, and put back
    // afterwards; otherwise repeated paints would darken the button further and further.
    if (Pressed) SetColor(DarkerColor(before, 40));
    TKRCustomReportLabel::Paint(canvas, clip);
    if (Pressed) SetColor(before);
    return;
  }
  TKRCustomReportLabel::Paint(canvas, clip);
}

// Coordinates are the button's own and the far edges are outside: at a width of 45, x = 44 is over
// it and x = 45 is not.
bool TRepButton::Over(std::int32_t x, std::int32_t y) const {
  return x >= 0 && y >= 0 && x < Bounds().Width() && y < Bounds().Height();
}

void TRepButton::MouseDown(plat::TMouseButton button, plat::TShiftState, std::int32_t,
                           std::int32_t) {
  if (button != plat::TMouseButton::mbLeft) return;
  // Tracking lasts from press to release, while Pressed follows whether the pointer is over the
  // button. The capture keeps moves and the release coming here after the pointer has left.
  Pressed = true;
  Tracking = true;
  CaptureMouse(true);
  Invalidate();
}

void TRepButton::MouseMove(plat::TShiftState, std::int32_t x, std::int32_t y) {
  if (!Tracking) return;
  const bool over = Over(x, y);
  // Repaints when the pointer crosses the edge, not at every move.
  if (over != Pressed) {
    Pressed = over;
    Invalidate();
  }
}

void TRepButton::MouseUp(plat::TMouseButton button, plat::TShiftState, std::int32_t x,
                         std::int32_t y) {
  if (!Tracking || button != plat::TMouseButton::mbLeft) return;
  // State and capture are cleared before the click is raised, and nothing follows the handler, so
  // it finds the button at rest and may start a new layout. A release outside ends the press
  // without a click.
  Pressed = false;
  Tracking = false;
  CaptureMouse(false);
  Invalidate();
  if (Over(x, y) && OnClick) OnClick(this);
}

// --- TRepTextContainerCtlCustom ----------------------------------------------------------------

TRepTextContainerCtlCustom::TRepTextContainerCtlCustom() {
  MakeCanvasItem(*this);
  Movable = true;
}

// The first content item alone decides, and hidden ones count, so a collapsed block keeps its
// direction. A block without content is horizontal.
bool TRepTextContainerCtlCustom::IsVertical() {
  const std::vector<TKRReportItem*> items = ContentItems();
  return !items.empty() && dynamic_cast<TRepTextLineCtlCustom*>(items.front()) != nullptr;
}

bool TRepTextContainerCtlCustom::IsInternal(const TKRReportItem* item) const {
  return std::find(FInternal.begin(), FInternal.end(), item) != FInternal.end();
}

void TRepTextContainerCtlCustom::AddInternal(TKRReportItem* item) {
  // Listed first, because attaching the item can start a layout that asks ContentItems, which
  // would otherwise take it for content.
  FInternal.push_back(item);
  item->SetParentObject(this);
}

std::vector<TKRReportItem*> TRepTextContainerCtlCustom::ContentItems() const {
  std::vector<TKRReportItem*> items;
  for (int i = 0; i < GetChildCount(); ++i) {
    TKRReportItem* child = GetChild(i);
    if (child && !IsInternal(child)) items.push_back(child);
  }
  return items;
}

std::vector<TKRReportItem*> TRepTextContainerCtlCustom::ContentChildren() const {
  std::vector<TKRReportItem*> items = ContentItems();
  std::erase_if(items, [](TKRReportItem* item) { return !item->Properties()->IsVisible(); });
  return items;
}

// Sums along the direction and takes the maximum across it: children of 100x40 and 60x50 give
// 160x50 side by side and 100x90 stacked. EmptySize also applies when there are children but all
// are hidden.
plat::TSize TRepTextContainerCtlCustom::ContentSize() {
  const std::vector<TKRReportItem*> children = ContentChildren();
  if (children.empty()) return EmptySize;
  const bool vertical = IsVertical();
  plat::TSize total{0, 0};
  for (TKRReportItem* child : children) {
    plat::TSize size;
    child->GetContentSize(size);
    if (vertical) {
      total.cx = std::max(total.cx, size.cx);
      total.cy += size.cy;
    } else {
      total.cx += size.cx;
      total.cy = std::max(total.cy, size.cy);
    }
  }
  return total;
}

// Adds the margins around the content; an empty line strip comes to 300 + 10 + 150 by 50 + 10 +
// 10, that is 460x70.
void TRepTextContainerCtlCustom::GetContentSize(plat::TSize& size) {
  const plat::TSize content = ContentSize();
  size = {content.cx + MarginLeft + MarginRight, content.cy + MarginTop + MarginBottom};
}

void TRepTextContainerCtlCustom::RealignItems(TKRReportItem* changed) {
  // Placing children and setting the own bounds can lead back here; the running pass already
  // covers such a request.
  if (FLayingOut) return;
  FLayingOut = true;
  const plat::TRect before = Bounds();
  BeginUpdate();
  try {
    const std::vector<TKRReportItem*> children = ContentChildren();
    const bool vertical = IsVertical();
    const plat::TSize content = ContentSize();
    std::int32_t x = MarginLeft, y = MarginTop;
    for (TKRReportItem* child : children) {
      plat::TSize size;
      child->GetContentSize(size);
      if (vertical) {
        // Across the direction a child is stretched to the largest one, so stacked lines share a
        // width and boxes in a line share a height.
        PlaceReportChild(child, {x, y, x + std::max(content.cx, size.cx), y + size.cy});
        y += size.cy;
      } else {
        PlaceReportChild(child, {x, y, x + size.cx, y + std::max(content.cy, size.cy)});
        x += size.cx;
      }
    }
    // Without a changed child or a Relayout request the present bounds stay, so a size stretched
    // by the parent is not shrunk back to the content.
    if (changed || FTakeSize) {
      plat::TSize own;
      GetContentSize(own);
      SetBoundsRect(WithSize(Bounds(), own));
    }
    // Comes after the resize, because the internal parts are placed from the block's final bounds.
    PlaceInternals();
  } catch (...) {
    // A failure must release the flag and close the update, or later layouts of this block would
    // return at once.
    FLayingOut = false;
    SetRealignPending(false);
    EndUpdate();
    throw;
  }
  FLayingOut = false;
  // What the children asked for meanwhile is done; the parent hears of the block only when the
  // block took a new size of its own.
  SetRealignPending(false);
  EndUpdate();
  if ((changed || FTakeSize) && Bounds() != before) NotifyParent();
}

void TRepTextContainerCtlCustom::Relayout() {
  // Makes RealignItems take the content size although no child is named as changed; reset on
  // failure too, so that later passes do not resize the block unasked.
  FTakeSize = true;
  try {
    RealignItems(nullptr);
  } catch (...) {
    FTakeSize = false;
    throw;
  }
  FTakeSize = false;
  // Tells the parent even when the size came out the same, unlike RealignItems, which reports just
  // a change of bounds.
  NotifyParent();
}

void TRepTextContainerCtlCustom::ItemsChanged() {
  // The base goes first; then ContentChanged lets a block with a header match a new child to its
  // expanded state.
  TKRReportItem::ItemsChanged();
  ContentChanged();
}

// --- TRepTextContainerCtl ----------------------------------------------------------------------

TRepTextContainerCtl::TRepTextContainerCtl() {
  MarginLeft = 10;
  // The top margin holds the header, which HeaderRect derives from it: from 2 to 50 - 3 = 47, so
  // 45 high.
  MarginTop = 50;
  MarginRight = 10;
  MarginBottom = 10;
  FExpandButton = NewButton(nullptr);
  AddInternal(FExpandButton);
  FExpandButton->SetImage("res>ctl_scroll_down");
  FExpandButton->OnClick = [this](TObject*) { SetExpanded(!FExpanded); };
  FHeaderLabel = new TKRReportLabel();
  FHeaderLabel->StoredProps = 0;
  FHeaderLabel->SetFrameWidth(0);
  FHeaderLabel->SetTransparent(true);
  FHeaderLabel->SetSizableSides(0);
  FHeaderLabel->Movable = false;
  FHeaderLabel->Selectable = false;
  FHeaderLabel->EditOnEnter = false;
  FHeaderLabel->SetImagePlacement(1);
  FHeaderLabel->TextContainer()->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  AddInternal(FHeaderLabel);
}

TRepButton* TRepTextContainerCtl::AddHeaderButton() {
  TRepButton* button = NewButton(nullptr);
  FHeaderButtons.push_back(button);
  AddInternal(button);
  // Shares out the header again, since one more button shortens the caption. Buttons stand in the
  // order they were added, the newest at the right edge.
  PlaceInternals();
  return button;
}

void TRepTextContainerCtl::SetExpanded(bool value) {
  if (value == FExpanded) return;
  // Set before the children are shown or hidden, because ContentChanged brings them in line with
  // this flag.
  FExpanded = value;
  FExpandButton->SetImage(value ? "res>ctl_scroll_down" : "res>ctl_scroll_right");
  BeginUpdate();
  // Goes through ContentItems, not ContentChildren, which would leave out the hidden children that
  // expanding has to bring back. Their layout requests are dropped below, as one Relayout serves
  // them together. Collapsed, the block is 0 + 50 + 10 = 60 high, as its EmptySize is zero.
  for (TKRReportItem* child : ContentItems()) child->Properties()->SetVisible(value);
  SetRealignPending(false);
  EndUpdate();
  Relayout();
  Invalidate();
}

void TRepTextContainerCtl::ContentChanged() {
  // A child added to a collapsed block is hidden here; one already in the right state is left
  // untouched.
  for (TKRReportItem* child : ContentItems()) {
    if (child->Properties()->IsVisible() != FExpanded) child->Properties()->SetVisible(FExpanded);
  }
}

void TRepTextContainerCtl::SetCaption(const std::string& text) {
  FHeaderLabel->TextContainer()->SetText(text);
}

void TRepTextContainerCtl::SetHeaderImage(const std::string& address) {
  FHeaderLabel->ImageContainer()->SetImageAddr(address);
}

plat::TRect TRepTextContainerCtl::HeaderRect() const {
  return {kHeaderInset, kHeaderInset, Bounds().Width() - kHeaderInset, MarginTop - 3};
}

void TRepTextContainerCtl::GetContentSize(plat::TSize& size) {
  TRepTextContainerCtlCustom::GetContentSize(size);
  // The label is still null while the expand button is being attached in the constructor.
  if (!FHeaderLabel) return;
  // The caption and two square buttons fit in the header.
  plat::TSize caption;
  FHeaderLabel->GetContentSize(caption);
  // Each button is allowed a width of MarginTop: a caption of 200 needs at least 200 + 10 + 10 + 2
  // * 50 = 320, however narrow the content.
  size.cx = std::max(size.cx, caption.cx + MarginLeft + MarginRight + 2 * MarginTop);
}

void TRepTextContainerCtl::PlaceInternals() {
  // The parts are made one by one in the constructor, each laid out as it comes.
  if (!FExpandButton || !FHeaderLabel) return;
  // In a block 300 wide with one visible header button the header runs from 2 to 298 and a button
  // is 45 wide: expand button 2 to 47, caption 47 to 253, header button 253 to 298. Hidden buttons
  // take no room.
  const plat::TRect header = HeaderRect();
  const std::int32_t side = std::max(0, header.Height());
  PlaceReportChild(FExpandButton, {header.Left, header.Top, header.Left + side, header.Bottom});
  std::int32_t visible = 0;
  for (TRepButton* button : FHeaderButtons) {
    if (button->Properties()->IsVisible()) ++visible;
  }
  std::int32_t x = header.Right - visible * side;
  const std::int32_t labelRight = x;
  for (TRepButton* button : FHeaderButtons) {
    if (!button->Properties()->IsVisible()) continue;
    PlaceReportChild(button, {x, header.Top, x + side, header.Bottom});
    x += side;
  }
  // In a very narrow block the caption shrinks to zero width instead of getting its right edge
  // left of its left one.
  PlaceReportChild(FHeaderLabel, {header.Left + side, header.Top,
                           std::max(header.Left + side, labelRight), header.Bottom});
}

// --- Lists and XML containers ------------------------------------------------------------------

TRepTextListCtl::TRepTextListCtl() {
  SetCaption("Список");
  const plat::TColor color = plat::RGB(200, 255, 200);
  SetColor(color);
  SetFrameColor(DarkerColor(color, 100));
}

TRepTextXMLContCtl::TRepTextXMLContCtl() {
  FMultilineButton = AddHeaderButton();
  FMultilineButton->SetImage("newline_off");
  FMultilineButton->OnClick = [this](TObject*) { SetMultiline(!FMultiline); };
}

// Also stacks when the first item is another XML container, so nested tags stand one under
// another.
bool TRepTextXMLContCtl::IsVertical() {
  const std::vector<TKRReportItem*> items = ContentItems();
  if (items.empty()) return false;
  return dynamic_cast<TRepTextLineCtlCustom*>(items.front()) != nullptr ||
         dynamic_cast<TRepTextXMLContCtl*>(items.front()) != nullptr;
}

void TRepTextXMLContCtl::SetMultiline(bool value) {
  if (value == FMultiline) return;
  FMultiline = value;
  // The indent is 60; switching it off takes the right margin, 10, which equals the left margin
  // set at construction. The margin must change before Relayout, which measures with it.
  MarginLeft = value ? 60 : MarginRight;
  FMultilineButton->SetImage(value ? "newline" : "newline_off");
  Relayout();
  if (OnMultilineChanged) OnMultilineChanged(value);
}

// Keeps the bare tag and shows it in brackets: "item" is shown as "<item>". OnTagEdited is not
// raised, so setting the tag from code is not reported as a user's edit.
void TRepTextXMLContCtl::SetTagText(const std::string& text) {
  FTagText = text;
  SetCaption("<" + text + ">");
}

void TRepTextXMLContCtl::StartTagEdit() {
  TKRReportPageCustom* page = GetPage();
  if (!page || !page->ClientPanel()) return;
  plat::TWinControl* client = page->ClientPanel();
  auto* editor = new TKRCaptionEditor(page);
  editor->SetFrameWidth(1);
  editor->SetParent(client);
  // The label's pixel rectangle is relative to the client panel, while the editor is positioned in
  // screen coordinates.
  const plat::TRect pixels = HeaderLabel()->PixelRect();
  const plat::TPoint topLeft = client->ClientToScreen(pixels.TopLeft());
  editor->SetScreenBounds(plat::Bounds(topLeft.X, topLeft.Y, std::max(0, pixels.Width()),
                                       std::max(0, pixels.Height())));
  // The editor works on a container of its own holding the bare tag; a text written back
  // there is the accepted tag.
  FTagEdit = std::make_unique<TKRTextContainer>();
  // The editor is handed a plain pointer to this container, so the container has to last until the
  // editor closes.
  FTagEdit->SetText(FTagText);
  editor->SetTextContainer(FTagEdit.get());
  editor->OnEditorClose = [this](TObject*) {
    // An unchanged text, whether cancelled or accepted as it was, raises no event.
    if (!FTagEdit || FTagEdit->Text() == FTagText) return;
    SetTagText(FTagEdit->Text());
    if (OnTagEdited) OnTagEdited(FTagText);
  };
  editor->SetFocus();
  editor->BeginTextEdit(1);
  // Selects the tag so that typing replaces it, provided that editing really began.
  if (editor->Text().IsEditing()) editor->Text().SelectAll();
}

void TRepTextXMLContCtl::KeyDown(plat::TMessage& message) {
  TRepTextContainerCtl::KeyDown(message);
  // Plain Enter opens the tag editor; with Shift, Alt or Ctrl held the key is left to the base.
  if (message.Msg == plat::WM_KEYDOWN && message.WParam == plat::VK_RETURN &&
      !(plat::GetShiftState() & (plat::ssShift | plat::ssAlt | plat::ssCtrl))) {
    StartTagEdit();
  }
}

// --- Line strips -------------------------------------------------------------------------------

TRepTextLineCtlCustom::TRepTextLineCtlCustom() {
  MarginLeft = 10;
  MarginTop = 10;
  MarginRight = 150;
  MarginBottom = 10;
  EmptySize = {300, 50};
  const plat::TColor color = DarkerColor(kWhite, 20);
  SetColor(color);
  SetFrameColor(DarkerColor(color, 100));
  FToggleButton = NewButton(nullptr);
  AddInternal(FToggleButton);
  FToggleButton->SetImage("newline");
}

void TRepTextLineCtlCustom::PlaceInternals() {
  const std::int32_t height = Bounds().Height();
  // The toggle is as high as the strip up to 80 and centred beyond that: height 70 gives 70 at top
  // 0, height 100 gives 80 at top 10. Its width stays 80.
  const std::int32_t side = std::clamp(height, 0, kToggleSize);
  const std::int32_t top = (height - side) / 2;
  const std::int32_t right = Bounds().Width();
  PlaceReportChild(FToggleButton, {right - kToggleSize, top, right, top + side});
}

// --- Element boxes -----------------------------------------------------------------------------

TRepTextElemCtl::TRepTextElemCtl() {
  StoredProps = 0;
  SetSizableSides(0);
  SetFrameWidth(kFrameWidth);
  SetFrameColor(kSilver);
  SetTransparent(false);
  SetImagePlacement(1);
  EditOnEnter = true;
  TextContainer()->SetMargins({10, 10, 10, 10});
  TextContainer()->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
}

void TRepTextElemCtl::SetText(const std::string& text) { TextContainer()->SetText(text); }

std::string TRepTextElemCtl::Text() const { return TextContainer()->Text(); }

void TRepTextElemCtl::FitToContent() {
  plat::TSize size;
  GetContentSize(size);
  SetBoundsRect(WithSize(Bounds(), size));
}

void TRepTextElemCtl::TextChanged() {
  // The base runs first, so that the measuring below comes after its handling of the new text.
  TKRReportLabel::TextChanged();
  FitToContent();
}

// --- The sheet ---------------------------------------------------------------------------------

TRepTextPageCtl::TRepTextPageCtl(plat::TComponent* owner) : TKRReportPageCustom(owner) {
  DirectSelect = true;
  BackgroundColor = kWhite;
  SetColor(kWhite);
  // Clears the two centring bits and keeps the other options.
  SetPageOptions(PageOptions() & ~(rpoCenterHorz | rpoCenterVert));
  if (LevelPanel()) LevelPanel()->SetVisible(false);
}

void TRepTextPageCtl::LayoutItems() {
  if (FLayingOut) return;
  FLayingOut = true;
  // Clears the flag on every way out, an exception included, so that one failed pass does not
  // block later ones.
  struct TScope {
    bool& Flag;
    ~TScope() { Flag = false; }
  } scope{FLayingOut};
  // Two passes, because each line is given the width of the widest, known only after all are
  // measured. Lines of 460x70 and 300x50 stand at y 30 and 100, both 460 wide; the page becomes
  // 521x181 and the print rectangle runs from (30, 30) to (491, 151).
  plat::TSize content{0, 0};
  std::vector<TKRReportItem*> items;
  for (int i = 0; i < GetItemCount(); ++i) {
    TKRReportItem* item = GetItem(i);
    if (!item || !item->Properties()->IsVisible()) continue;
    items.push_back(item);
    plat::TSize size;
    item->GetContentSize(size);
    content.cx = std::max(content.cx, size.cx);
    content.cy += size.cy;
  }
  std::int32_t y = kSheetMargin;
  for (TKRReportItem* item : items) {
    plat::TSize size;
    item->GetContentSize(size);
    PlaceReportChild(item, {kSheetMargin, y, kSheetMargin + content.cx, y + size.cy});
    y += size.cy;
  }
  SetPageSize({content.cx + 2 * kSheetMargin + 1, content.cy + 2 * kSheetMargin + 1});
  SetPrintRect({kSheetMargin, kSheetMargin, kSheetMargin + 1 + content.cx,
                kSheetMargin + 1 + content.cy});
}

// Whichever item changed, the whole sheet is laid out, since one line can alter the common width
// and the places of those below it.
void TRepTextPageCtl::RealignItems(TKRReportItem*) { LayoutItems(); }

void RelayoutTextItem(TKRReportItem* item) {
  // Null is accepted: the mover passes a null parent for an item standing directly on the page.
  if (!item) return;
  if (auto* block = dynamic_cast<TRepTextContainerCtlCustom*>(item)) {
    block->Relayout();
  } else if (auto* box = dynamic_cast<TRepTextElemCtl*>(item)) {
    box->FitToContent();
    // A box has no layout pass of its own, so the block around it is told here to make room for
    // the new size.
    box->NotifyParent();
  } else {
    item->RealignSelf();
  }
}

// --- TRepElemMover -----------------------------------------------------------------------------

TRepElemMover::TRepElemMover(TCustomScenarioEntity* entity, TKRReportItem* control,
                             std::uint8_t ordering)
    : plat::TComponent(entity), FEntity(entity), FControl(control), FOrdering(ordering) {
  // A move by the user ends in a drop: the rectangle is taken as a place in the order, and the
  // control keeps its bounds until its block lays it out again.
  FControl->OnBoundsChanging = [this](TObject*, plat::TRect& rect) {
    // The rectangle is copied before it is overwritten with the current bounds, which cancels the
    // move itself.
    const plat::TRect dropped = rect;
    rect = FControl->Bounds();
    Dropped(dropped);
  };
}

TRepElemMover::~TRepElemMover() {
  // The handler captures this mover, so it is taken off before the mover goes; the control must
  // still exist then.
  if (FControl) FControl->OnBoundsChanging = nullptr;
}

void TRepElemMover::Dropped(const plat::TRect& rect) {
  if (auto* scenario = dynamic_cast<TScenarioEntity*>(FEntity)) {
    if (auto* session = dynamic_cast<TClientSession*>(scenario->GetSession())) {
      // Recorded before any index changes.
      session->RecordDesignChange(FEntity, "Перестановка");
    }
  }
  bool vertical = FOrdering == kVertical;
  TCustomScenarioEntity* parentEntity = FEntity->ParentEntity();
  if (parentEntity) {
    if (auto* block = dynamic_cast<TRepTextContainerCtlCustom*>(parentEntity->GetControl())) {
      // The block's present direction overrides the ordering given at construction, because it
      // depends on the block's first item. The given one serves when the parent entity's control
      // is no such block.
      vertical = block->IsVertical();
    }
  }
  const std::int32_t centreX = (rect.Left + rect.Right) / 2;
  const std::int32_t centreY = (rect.Top + rect.Bottom) / 2;
  std::vector<TKRReportItem*> siblings;
  if (auto* block = dynamic_cast<TRepTextContainerCtlCustom*>(FControl->GetParentItem())) {
    // Leaves out buttons and header labels, which are children but no places to drop on.
    siblings = block->ContentItems();
  } else if (TRepItemList* list = FControl->GetSiblingList()) {
    for (int i = 0; i < list->Count(); ++i) siblings.push_back(list->GetItem(i));
  }
  for (TKRReportItem* sibling : siblings) {
    const plat::TRect b = sibling->Bounds();
    // With boxes at 0-100, 100-200 and 200-300, a drop at 120-220 has its centre at 170: the first
    // ends before it and is passed over, the second is the target. If no sibling reaches beyond
    // the centre, the order stays.
    if (vertical ? b.Bottom <= centreY : b.Right <= centreX) continue;
    auto* siblingEntity = TCustomScenarioEntity::FindByControl(sibling);
    // Stops before either index is touched, so controls and entities cannot fall out of step.
    if (!siblingEntity) return;
    if (sibling != FControl) {
      // Two separate indexes: internal buttons are children of the block as well, so a control's
      // place need not equal its entity's. Dropped on its own place, the item keeps both and is
      // just laid out again.
      FControl->SetIndex(sibling->GetIndex());
      FEntity->SetIndex(siblingEntity->GetIndex());
    }
    RelayoutTextItem(FControl->GetParentItem());
    // An item directly on the page has no parent to lay out, so the page realigns its lines
    // instead.
    if (!FControl->GetParentItem()) {
      if (TKRReportPageCustom* page = FControl->GetPage()) page->RealignAll();
    }
    return;
  }
}

}  // namespace kr
