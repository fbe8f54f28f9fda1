/*
 * Builds a form that draws its own caption bar and hosts its content in a separate client panel.
 * The form splits its content area between the two parts, and the bar divides its own width among
 * an icon, stacked title lines and a row of buttons. Size changes run upwards: a changed title
 * realigns the bar, a bar of a new preferred height realigns the form, and the form changes its
 * own height so that the client area keeps its own. Input runs the other way, since presses on the
 * bar become clicks, drags or title edits, while the client panel hands its mouse, scroll and
 * key-down messages to its parent. Several handlers run while the parts are still being built, so
 * the part pointers double as signs of how far construction has come.
 */
#include "ui/controls/captioned_form.h"

#include <algorithm>

#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/region.h"
#include "platform/gui/screen.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

constexpr std::int32_t kHeaderMargin = 2;
constexpr std::int32_t kHeaderSpacing = 3;
constexpr std::int32_t kButtonSide = 17;
// Takes effect while the title lines add up to less than 16, because the icon's side is otherwise
// their sum plus 4.
constexpr std::int32_t kMinIconSide = 20;
constexpr TKRImageStyle kHeaderImageStyle = 9;  // stretched, proportional

// Hands a message to the parent's window procedure, a mouse point of the control's client area
// mapped into the parent's (the wheel's point is a screen point and stays); without a parent the
// message is dropped.
void PassToParent(plat::TControl& control, plat::TMessage& message) {
  plat::TWinControl* parent = control.Parent();
  if (!parent) return;
  const std::uint32_t msg = message.Msg;
  // A copy is sent on, so the caller's message keeps its own coordinates; the result alone is
  // carried back.
  plat::TMessage passed = message;
  if (msg >= plat::WM_MOUSEMOVE && msg < plat::WM_MOUSEWHEEL) {
    const plat::TPoint point = plat::LParamToPoint(message.LParam);
    passed.LParam = plat::PointToLParam(parent->ScreenToClient(control.ClientToScreen(point)));
  }
  parent->WndProc(passed);
  message.Result = passed.Result;
}

}  // namespace

// --- TKRFormHeader -------------------------------------------------------------------------------

TKRFormHeader::TKRFormHeader(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetColor(kHeaderColor);
  SetSkinType(4);
  SetFrameWidth(0);
  SetDoubleBuffered(true);
  SetOptions(Options() | poFullRepaint);

  FIconButton = new TKRButton(this);
  FIconButton->SetTransparent(true);
  FIconButton->Image().SetImageAddr("res>folder");
  FIconButton->Image().SetStyle(kHeaderImageStyle);
  FIconButton->Image().SetBorder(0);
  // The button's constructor switched poFocusable on; the bar's buttons give it up, as AddButton
  // does for the others.
  FIconButton->SetOptions(FIconButton->Options() & ~poFocusable);
  FIconButton->SetParent(this);

  TKRLayout* layout = TKRLayout::CreateFor(this, true, loHorizontal);
  layout->SetMargin(kHeaderMargin);
  layout->SetSpacing(kHeaderSpacing);
  FTitleArea = layout->AddSubLayout();
  // The title lines end where the title area ends, so they follow it whenever it is placed
  // anew: a button shown or hidden beside it moves it without aligning the bar.
  FTitleArea->OnRealign = [this](TKRLayout*) { TitleAreaPlaced(); };
  FButtonRow = layout->AddSubLayout();
  FButtonRow->SetSpacing(kHeaderSpacing);
  FButtonRow->SetHorzPolicy(spMinimum);
  layout->EndUpdate();

  // AddButton puts each new button at index 0, so adding close, maximize, minimize gives the row
  // order minimize, maximize, close.
  FCloseButton = AddButton("res>ctl_close", "Закрыть");
  FMaximizeButton = AddButton("res>ctl_maximize", "Развернуть");
  // Hidden until somebody shows it; DoDblClick also takes this visibility as the sign that a
  // double click may maximize.
  FMaximizeButton->SetVisible(false);
  FMinimizeButton = AddButton("res>ctl_scroll_down", "Свернуть");
  FMinimizeButton->SetVisible(false);
}

TKRFormHeader::~TKRFormHeader() {
  // A title being edited lets go of the caret and the bar before the bar goes.
  FHotTitle = nullptr;
  // Both callbacks capture the bar, so they are cut before the titles are destroyed and cannot run
  // on a half-destroyed bar.
  for (auto& title : FTitles) {
    title->OnChange = nullptr;
    title->OnEditEnd = nullptr;
  }
  FTitles.clear();
}

// Title i is drawn and hit-tested in FTitleRects[i]. Both vectors get their entry before the
// callbacks are set and before Realign, so a callback finds a rectangle at the title's index. The
// rectangle stays empty until LayoutTitles fills it.
TKRHeaderTextContainer* TKRFormHeader::AddTitle() {
  auto title = std::make_unique<TKRHeaderTextContainer>();
  auto* font = new plat::TFont();
  font->SetName("Tahoma");
  font->SetColor(plat::clWhite);
  title->SetFont(font);
  title->OwnsFont = true;
  TKRHeaderTextContainer* result = title.get();
  FTitles.push_back(std::move(title));
  FTitleRects.emplace_back();
  // The captured pointer stays valid when FTitles grows: the vector moves the unique_ptrs, not the
  // titles.
  result->OnChange = [this, result](TKRCustomContainer*) { TitleChanged(result); };
  result->OnEditEnd = [this](TKRTextContainer* container, std::uint8_t& flags) {
    CaptionEditEnded(container, flags);
  };
  Realign();
  return result;
}

// Gives -1 for a title that is not in this bar; callers test for it before they index FTitleRects.
int TKRFormHeader::IndexOfTitle(const TKRTextContainer* title) const {
  for (std::size_t i = 0; i < FTitles.size(); ++i) {
    if (FTitles[i].get() == title) return static_cast<int>(i);
  }
  return -1;
}

void TKRFormHeader::TitleChanged(TKRHeaderTextContainer* title) {
  const int index = IndexOfTitle(title);
  // The old rectangle is invalidated before Realign replaces it, so that a text that becomes
  // shorter or moves leaves no remains behind.
  if (index >= 0) InvalidateArea(FTitleRects[static_cast<std::size_t>(index)]);
  Realign();
}

// Tests against the rectangles of the last LayoutTitles, in the bar's client coordinates. The
// first title hit wins, and null means the point is on no title.
TKRHeaderTextContainer* TKRFormHeader::TitleAt(plat::TPoint point) {
  for (std::size_t i = 0; i < FTitles.size(); ++i) {
    if (FTitles[i]->HitTest(Canvas(), FTitleRects[i], point)) return FTitles[i].get();
  }
  return nullptr;
}

TKRButton* TKRFormHeader::AddButton(const std::string& imageAddr, const std::string& hint) {
  auto* button = new TKRButton(this);
  button->Image().SetImageAddr(imageAddr);
  button->Image().SetBorder(0);
  button->Image().SetStyle(kHeaderImageStyle);
  button->SetHint(hint);
  button->SetShowHint(!hint.empty());
  button->SetOptions(button->Options() & ~poFocusable);
  button->SetHorzPolicy(spHint);
  button->SetVertPolicy(spHint);
  button->SetBounds(0, 0, kButtonSide, kButtonSide);
  button->SetParent(this);
  FButtonRow->AddItem(button);
  button->SetLayoutHint({kButtonSide, kButtonSide});
  FButtonRow->SetItemIndex(button, 0);
  // The row grew: the title area beside it must shrink, which only the bar's layout can do.
  Realign();
  return button;
}

void TKRFormHeader::LayoutTitles() {
  const plat::TRect r = GetContentRect();
  std::vector<std::int32_t> heights;
  heights.reserve(FTitles.size());
  std::int32_t sum = 0;
  for (auto& title : FTitles) {
    const std::int32_t h = title->MeasureText(Canvas(), r).cy;
    heights.push_back(h);
    sum += h;
  }
  const std::int32_t side = std::max(4 + sum, kMinIconSide);
  FIconRect = FIconButton->Visible() ? plat::TRect{r.Left, r.Top, r.Left + side, r.Top + side}
                                     : plat::TRect{};
  const std::int32_t left = (FIconButton->Visible() ? FIconRect.Right : r.Left) + 2;
  const std::int32_t right = FTitleArea->Bounds().Right;
  std::int32_t top = r.Top + 2;
  FTitleRects.resize(FTitles.size());
  for (std::size_t i = 0; i < FTitles.size(); ++i) {
    // When the title area ends left of the text's start, as in a very narrow bar, the line gets
    // width 0 instead of a negative one.
    FTitleRects[i] = {left, top, std::max(right, left), top + heights[i]};
    top += heights[i];
  }
}

// Runs from the title area's OnRealign, outside a full alignment of the bar. Comparing the
// rectangles keeps a placement that moved no title from repainting the bar.
void TKRFormHeader::TitleAreaPlaced() {
  if (IsDestroying() || !FIconButton) return;
  const std::vector<plat::TRect> before = FTitleRects;
  LayoutTitles();
  if (FTitleRects != before) Invalidate();
}

// The base aligns first because LayoutTitles reads the right edge of the title area. The parent is
// asked to realign just while the preferred height differs from the actual one, so the exchange
// between bar and form ends once the form has given the bar its height.
void TKRFormHeader::AlignControls(plat::TControl* control, plat::TRect& rect) {
  TKRCustomPanel::AlignControls(control, rect);
  // Alignment runs already while the constructor builds the bar.
  if (IsDestroying() || !FIconButton || !FTitleArea) return;
  LayoutTitles();
  if (FIconButton->Visible()) FIconButton->SetBoundsRect(FIconRect);
  // A new preferred height (a title added, a font changed) is the form's to place.
  if (Visible() && Parent() && GetPreferredSize().cy != Height()) Parent()->Realign();
}

plat::TSize TKRFormHeader::GetMinSize() {
  plat::TSize size = TKRCustomPanel::GetMinSize();
  // The buttons' row counts also before the bar has a window, so that its height does not
  // change (and change the form's) when the window is made.
  if (TKRLayout* layout = OwnLayout()) {
    const plat::TSize preferred = layout->GetPreferredSize();
    size.cx = std::max(size.cx, preferred.cx);
    size.cy = std::max(size.cy, preferred.cy);
  }
  std::int32_t lines = 0;
  const plat::TRect r = GetContentRect();
  for (auto& title : FTitles) lines += title->MeasureText(Canvas(), r).cy;
  // The 4 matches LayoutTitles: lines of 14 and 12 need at least 30. The titles' widths are not
  // counted, so a long caption does not widen the bar.
  size.cy = std::max(size.cy, 4 + lines);
  return size;
}

void TKRFormHeader::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomPanel::PaintFrame(canvas);
  // The titles go on top of the frame the base has just painted; the clear brush keeps their text
  // from filling its background over it.
  canvas.Brush.Style = plat::bsClear;
  for (std::size_t i = 0; i < FTitles.size(); ++i) FTitles[i]->Paint(canvas, FTitleRects[i]);
}

// The form passes its own draw state here when its activation changes, which is how the bar gets
// the active or the inactive colour.
void TKRFormHeader::DrawStateChanged(TDrawState changed) {
  if (changed & dsFocused) SetColor((DrawState() & dsFocused) ? kHeaderActiveColor : kHeaderColor);
  TKRCustomPanel::DrawStateChanged(changed);
}

// At most one title is hot. The early return keeps mouse moves within one title from repainting,
// and a change repaints the two titles concerned rather than the bar. Null just cools the current
// one.
void TKRFormHeader::SetHotTitle(TKRHeaderTextContainer* title) {
  if (title == FHotTitle) return;
  if (FHotTitle) {
    FHotTitle->Font()->SetColor(kTitleColor);
    const int index = IndexOfTitle(FHotTitle);
    if (index >= 0) InvalidateArea(FTitleRects[static_cast<std::size_t>(index)]);
  }
  FHotTitle = title;
  if (title) {
    title->Font()->SetColor(kHotTitleColor);
    const int index = IndexOfTitle(title);
    if (index >= 0) InvalidateArea(FTitleRects[static_cast<std::size_t>(index)]);
  }
}

// Returns true when the press became a drag, and the caller then does nothing more with it.
// Otherwise the click is made here, at the press and not at the release. A press on a title being
// edited returns false without a click and is left to the normal mouse handling.
bool TKRFormHeader::PressAt(plat::TMouseButton button, plat::TShiftState shift,
                            plat::TPoint point, bool& releaseTaken) {
  releaseTaken = false;
  TKRHeaderTextContainer* title = TitleAt(point);
  if (title && title->IsEditing()) return false;
  if (Drag && button == plat::TMouseButton::mbLeft) {
    const plat::TPoint screen = ClientToScreen(point);
    if (plat::Application().Input().DragDetect(this, screen)) {
      auto* parent = dynamic_cast<TKRCustomPanel*>(Parent());
      TKRCustomForm* form = parent ? parent->AsForm() : nullptr;
      // A maximized form is not moved, yet the press still counts as used, so such a drag does not
      // turn into a click.
      if (parent && !(form && form->IsMaximized())) parent->BeginDragSizeAt(edMove, screen);
      return true;
    }
    // If the button is already up when detection returns without a drag, detection consumed the
    // release. If it is still down, the ordinary release is yet to come.
    releaseTaken = !plat::Application().Input().KeyDown(plat::VK_LBUTTON);
  }
  TKRClickRec click;
  click.Sender = this;
  click.Button = button;
  click.Shift = shift;
  click.Client = point;
  click.Screen = ClientToScreen(point);
  DoClick(click);
  return false;
}

void TKRFormHeader::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  // The second press of a double click only makes the double click.
  if (shift & plat::ssDouble) {
    TKRCustomPanel::MouseDown(button, shift, x, y);
    return;
  }
  bool releaseTaken = false;
  if (PressAt(button, shift, {x, y}, releaseTaken)) return;
  TKRCustomPanel::MouseDown(button, shift, x, y);
  if (releaseTaken) {
    // The drag detection took the release: it comes again to end the press (and the capture),
    // and must not click a second time.
    FReleaseTaken = true;
    // Posted, not sent, so the release arrives after this press has been handled. WndProc then
    // finds FReleaseTaken and sets psClickSuppressed before the base sees the message.
    plat::PostMessage(Handle(), plat::WM_LBUTTONUP, 0, plat::PointToLParam({x, y}));
  }
}

// Over a hot title the base is skipped, so the hand cursor set here stands. Anywhere else the
// previous hot title gets its normal colour back first.
void TKRFormHeader::MouseMove(plat::TShiftState shift, int x, int y) {
  TKRHeaderTextContainer* title = TitleAt({x, y});
  if (title && title->Hot) {
    SetHotTitle(title);
    KRCursor().SetKind(ckHand);
    return;
  }
  SetHotTitle(nullptr);
  TKRCustomPanel::MouseMove(shift, x, y);
}

// The title is found from click.Client, which must therefore be in the bar's client coordinates,
// as PressAt fills it.
void TKRFormHeader::DoClick(const TKRClickRec& click) {
  TKRCustomPanel::DoClick(click);
  if (!OnTitleClick) return;
  if (TKRHeaderTextContainer* title = TitleAt(click.Client)) OnTitleClick(this, title);
}

void TKRFormHeader::DoDblClick(const TKRClickRec& click) {
  TKRCustomPanel::DoDblClick(click);
  if (OnTitleDblClick) {
    if (TKRHeaderTextContainer* title = TitleAt(click.Client)) OnTitleDblClick(this, title);
  }
  if (FMaximizeButton->Visible()) {
    // Goes through the button's own DoClick with the button as sender, so its handler runs as for
    // a real click and a disabled button does nothing.
    TKRClickRec buttonClick = click;
    buttonClick.Sender = FMaximizeButton;
    FMaximizeButton->DoClick(buttonClick);
  }
}

void TKRFormHeader::WndProc(plat::TMessage& message) {
  // While the first title is being edited it sees each message first; a nonzero result means it
  // has dealt with the message and the bar stays out of it.
  if (!FTitles.empty() && FTitles.front()->IsEditing()) {
    FTitles.front()->HandleMessage(message);
    if (message.Result != 0) return;
  }
  // No further mouse move reaches the bar after the mouse has left, so the hot title has to be
  // reset here.
  if (message.Msg == plat::CM_MOUSELEAVE) SetHotTitle(nullptr);
  if (message.Msg == plat::WM_LBUTTONUP && FReleaseTaken) {
    // The release that the drag detection took: the press already clicked.
    FReleaseTaken = false;
    SetState(State() | psClickSuppressed);
  }
  TKRCustomPanel::WndProc(message);
  const std::uint32_t msg = message.Msg;
  if (msg == plat::WM_LBUTTONDOWN && IsBlocked() && ClickWhileBlocked && !IsDestroying()) {
    // The form of a blocked window can still be moved by its caption bar.
    bool releaseTaken = false;
    PressAt(plat::TMouseButton::mbLeft, plat::KeysToShiftState(message.WParam),
            plat::LParamToPoint(message.LParam), releaseTaken);
  }
  // A bar that is not draggable also lets the parent see the mouse input, after handling it
  // itself. The parent's result then replaces the bar's.
  if (!Drag && msg >= plat::WM_MOUSEMOVE && msg <= plat::WM_MOUSEWHEEL) PassToParent(*this, message);
}

void TKRFormHeader::DoExit() {
  // Losing the focus accepts the edited text, just as Enter does.
  if (CaptionEditing()) EndCaptionEdit();
  TKRCustomPanel::DoExit();
}

void TKRFormHeader::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  // Enter with any modifier goes on to the base; a plain one is cleared so that nobody handles it
  // again.
  if (key == plat::VK_RETURN && shift == 0 && CaptionEditing()) {
    EndCaptionEdit();
    key = 0;
    return;
  }
  TKRCustomPanel::KeyDown(key, shift);
}

// --- In-place editing ---

bool TKRFormHeader::CaptionEditing() const {
  return !FTitles.empty() && FTitles.front()->IsEditing();
}

// Starts editing the first title; without titles, or during an edit, it does nothing. The bar is
// focusable just for the length of the edit: poFocusable is added before SetFocus and removed in
// CaptionEditEnded.
void TKRFormHeader::BeginCaptionEdit() {
  if (FTitles.empty() || FTitles.front()->IsEditing()) return;
  TKRHeaderTextContainer* title = FTitles.front().get();
  TTextOwnerInfo& info = title->GetOwnerInfo();
  info.Canvas = &Canvas();
  info.Window = this;
  // The rectangle is looked up at each request, so the editor follows a title that LayoutTitles
  // moves while it is being edited.
  info.OnGetTextRect = [this](TKRTextContainer* container, plat::TRect& rect) {
    const int index = IndexOfTitle(container);
    if (index >= 0) rect = FTitleRects[static_cast<std::size_t>(index)];
  };
  TKRCustomForm* form = FindParentForm(this);
  plat::TWinControl* focused = form ? form->FocusedControl() : nullptr;
  // The window handle is kept instead of the pointer, because the control may be freed during the
  // edit; looking the handle up afterwards then yields null. 0 means nothing was focused.
  FFocusBeforeEdit = focused && focused->HandleAllocated() ? focused->Handle() : 0;
  // This records that a form was found, whether or not one of its controls had the focus.
  FHadFocusBeforeEdit = form != nullptr;
  title->StartEdit();
  title->SelectAll();
  SetOptions(Options() | poFocusable);
  SetFocus();
}

void TKRFormHeader::EndCaptionEdit() {
  if (!CaptionEditing()) return;
  FTitles.front()->AcceptEdit();
}

void TKRFormHeader::CaptionEditEnded(TKRTextContainer* title, std::uint8_t& flags) {
  // AddTitle connects every title to this handler, but just the first one can be edited in place.
  if (IndexOfTitle(title) != 0) return;
  // A renamed title is a setting of its own from now on, saved with the form.
  if (flags & efKeepText) title->ModifyFlags |= tmfText;
  SetOptions(Options() & ~poFocusable);
  if (IsDestroying() || !FHadFocusBeforeEdit) return;
  // Cleared before the focus moves, so the focus is given back once per edit.
  FHadFocusBeforeEdit = false;
  TKRCustomForm* form = FindParentForm(this);
  if (!form || form->IsDestroying()) return;
  // The focus goes back where it was before the edit (the form itself when nothing was
  // remembered).
  plat::TWinControl* previous = FFocusBeforeEdit ? plat::FindControl(FFocusBeforeEdit) : nullptr;
  FFocusBeforeEdit = 0;
  // If the user has meanwhile focused another control of the form, that choice stays as long as
  // the remembered control still exists. If the bar is still the focused control, or there is
  // nothing to go back to, the form's record is replaced, by null in the latter case.
  if (form->FocusedControl() == this || previous == nullptr) form->SetFocusedControl(previous);
  if (Focused()) {
    plat::TWinControl* target = previous && previous->CanFocus() ? previous : form;
    // The qualified call runs the base SetFocus directly, past any override in the target's class.
    target->plat::TWinControl::SetFocus();
  }
}

// --- TKRClientPanel ------------------------------------------------------------------------------

void TKRClientPanel::WndProc(plat::TMessage& message) {
  // The listed messages go to the parent instead of being handled here, so input on the panel's
  // empty area acts as input to the form. The rest, such as painting, stays with the panel.
  const std::uint32_t msg = message.Msg;
  const bool passed = msg == plat::WM_KEYDOWN || msg == plat::WM_HSCROLL || msg == plat::WM_VSCROLL ||
                      (msg >= plat::WM_MOUSEMOVE && msg <= plat::WM_MOUSEWHEEL) ||
                      msg == plat::WM_CAPTURECHANGED || msg == plat::CM_CHILDKEY ||
                      msg == plat::CM_CONTROLCHANGE;
  if (!passed) {
    TKRCustomPanel::WndProc(message);
    return;
  }
  PassToParent(*this, message);
}

// --- TKRForm -------------------------------------------------------------------------------------

TKRForm::TKRForm(plat::TComponent* owner) : TKRCustomForm(owner) {
  SetSkinType(3);
  SetFrame(fsRaised);
  SetFrameWidth(2);
  SetPositionMode(pmNone);
  SetOptions(Options() | poNoMinSizeShare | poGrowToPreferred);

  FHeader = new TKRFormHeader(this);
  // Both parts are placed by the form's AlignControls from the rectangles of ComputeRects.
  FHeader->SetAlign(plat::TAlign::alCustom);
  FHeader->ClickWhileBlocked = true;
  TKRHeaderTextContainer* title = FHeader->AddTitle();
  title->Font()->SetStyle({plat::fsBold});
  title->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  title->SetText("Form");
  FHeader->CloseButton()->OnClick = [this](TObject*) { Close(); };
  FHeader->MaximizeButton()->OnClick = [this](TObject*) { ToggleMaximize(); };
  FHeader->SetParent(this);

  FClientPanel = new TKRFormClientPanel(this);
  FClientPanel->SetAlign(plat::TAlign::alCustom);
  FClientPanel->SetFrameWidth(0);
  FClientPanel->SetColor(Color());
  FClientPanel->KRCursor().SetName(KRCursor().Name());
  // Reads OnClick at the time of the click, so a handler assigned later works, and it gets the
  // form as sender, not the panel.
  FClientPanel->OnClick = [this](TObject*) {
    if (OnClick) OnClick(this);
  };
  FClientPanel->SetParent(this);

  SetBounds(Left(), Top(), 400, 300);
  FCreating = false;
  Realign();
}

TKRForm::~TKRForm() = default;

// Null while there is no bar or no title; saving and loading check for that.
TKRTextContainer* TKRForm::GetCaption() {
  return FHeader && FHeader->TitleCount() > 0 ? FHeader->GetTitle(0) : nullptr;
}

TKRImageContainer* TKRForm::GetIcon() { return FHeader ? &FHeader->IconButton()->Image() : nullptr; }

// Until the client panel exists the form is its own host, which lets the bar and the panel
// themselves become direct children.
TKRCustomPanel* TKRForm::GetChildHost() {
  if (FClientPanel) return FClientPanel;
  return this;
}

void TKRForm::ToggleMaximize() {
  if (IsMaximized()) {
    Restore();
  } else {
    Maximize();
  }
}

void TKRForm::ActiveChanged() {
  TKRCustomForm::ActiveChanged();
  if (IsDestroying() || !FHeader) return;
  // Setting the draw state makes the bar choose its colour in its DrawStateChanged.
  FHeader->SetDrawState(DrawState());
  FHeader->Invalidate();
  // A form that has just come into view is painted whole by the next pass: painting its bar at
  // once would paint everything the showing left to paint, the client area's controls too,
  // which that pass then paints again.
  if (!FShowingNow) FHeader->Update();
  if (Active()) {
    FClientPanel->SetState(FClientPanel->State() | psFocused);
  } else {
    FClientPanel->SetState(FClientPanel->State() & ~psFocused);
  }
  InvalidateOwnPixels();
}

void TKRForm::DrawStateChanged(TDrawState) {
  if (!FClientPanel) {
    Invalidate();
    return;
  }
  InvalidateOwnPixels();
}

void TKRForm::InvalidateOwnPixels() {
  // The client panel's controls keep their looks through the form's activation and draw state,
  // so they are not painted again.
  if ((State() & psRepaintLocked) || !HandleAllocated()) return;
  // For a 400 by 300 form with its client panel at (2, 22) to (398, 298), the region left is the
  // bar and the frame around both parts. A hidden panel is not subtracted, so its area is
  // repainted too.
  plat::TRegion own(ClientRect());
  if (FClientPanel && FClientPanel->Visible()) own.Subtract(FClientPanel->BoundsRect());
  for (const plat::TRect& r : own.Rects()) InvalidateArea(r);
}

void TKRForm::ShowingChanged() {
  // FShowingNow is true just while the base handles the form's coming into view, and ActiveChanged
  // reads it there. The earlier value is put back on both ways out, so a nested call does not end
  // the outer one's state.
  const bool showing = FShowingNow;
  FShowingNow = Showing();
  try {
    TKRCustomForm::ShowingChanged();
  } catch (...) {
    FShowingNow = showing;
    throw;
  }
  FShowingNow = showing;
}

void TKRForm::ComputeRects() {
  // The base version is named explicitly: the form's own GetContentRect calls this method and
  // would recurse without end.
  const plat::TRect content = TKRCustomPanel::GetContentRect();
  const std::int32_t height =
      FHeader && FHeader->Visible() ? FHeader->GetPreferredSize().cy : 0;
  // With a content of (2, 2) to (398, 298) and a bar 20 high, the bar gets y 2 to 22 and the
  // client area 22 to 298. A hidden bar has height 0 and leaves everything to the client area. If
  // the content is lower than the bar, the client area becomes empty rather than negative.
  FHeaderRect = {content.Left, content.Top, content.Right, content.Top + height};
  FClientRect = {content.Left, FHeaderRect.Bottom, content.Right,
                 std::max(content.Bottom, FHeaderRect.Bottom)};
}

plat::TRect TKRForm::GetContentRect() {
  ComputeRects();
  return FClientRect;
}

void TKRForm::AlignControls(plat::TControl* control, plat::TRect& rect) {
  // Placing the bar and the client panel realigns the form again: that pass has nothing to do.
  if (FPlacingParts || !FHeader || !FClientPanel) {
    TKRCustomPanel::AlignControls(control, rect);
    return;
  }
  ComputeRects();
  // The first placement just records the bar's height, since there is no earlier one to compare
  // with.
  if (FHeaderPlaced && !FCreating && !IsDestroying()) {
    // The client area keeps its height when the bar grows or shrinks: the form changes instead.
    // Measured against the height the bar was given last: a bar that is shown again sizes
    // itself before the form hears of it.
    const std::int32_t delta = FHeaderRect.Height() - FPlacedHeaderHeight;
    if (delta != 0) {
      // SetBounds aligns the form again from within; the flag sends that inner pass down the short
      // path above. It must be cleared on an exception too, or the parts would never be placed
      // again.
      FPlacingParts = true;
      try {
        // A bar going from 20 to 34 gives delta 14, so a form 300 high becomes 314 and the client
        // area stays as it was. Hiding a bar of 20 makes the form 20 lower.
        SetBounds(Left(), Top(), Width(), Height() + delta);
      } catch (...) {
        FPlacingParts = false;
        throw;
      }
      FPlacingParts = false;
      // The form's new height moved the content's bottom edge, so the rectangles computed before
      // are out of date.
      ComputeRects();
    }
  }
  TKRCustomPanel::AlignControls(control, rect);
  FPlacingParts = true;
  try {
    FHeader->SetBoundsRect(FHeaderRect);
    FHeaderPlaced = true;
    // Recorded as soon as the bar is placed, so that the next pass sees delta 0 and does not
    // resize the form a second time.
    FPlacedHeaderHeight = FHeaderRect.Height();
    FClientPanel->SetBoundsRect(FClientRect);
  } catch (...) {
    FPlacingParts = false;
    throw;
  }
  FPlacingParts = false;
  Invalidate();
}

void TKRForm::CursorChanged() {
  TKRCustomForm::CursorChanged();
  if (FClientPanel) FClientPanel->KRCursor().SetName(KRCursor().Name());
}

// Nothing is filled here: the bar and the client panel are laid out to cover the content area
// between them.
void TKRForm::PaintBackground(plat::TCanvas&) {}

// True promises that the skin paints everything outside inner, which is set just in that case. A
// transparent or frameless form, or a skin tool that does not cover the whole frame, cannot
// promise it.
bool TKRForm::PaintsEveryPixelOutside(plat::TRect& inner) {
  if (IsDestroying() || Transparent() || HasOptions(poNoFrame)) return false;
  TSkinToolCustom* tool = SkinToolOf(SkinType());
  if (!tool || !PaintsWholeFormFrame(*tool, Frame())) return false;
  inner = TKRCustomPanel::GetContentRect();
  return true;
}

plat::TSize TKRForm::GetMinSize() {
  plat::TSize size = FClientPanel ? FClientPanel->GetPreferredSize() : plat::TSize{};
  // The bar counts for its width alone, as the content area starts below it.
  if (FHeader && FHeader->Visible()) size.cx = std::max(size.cx, FHeader->GetPreferredSize().cx);
  if (TKRLayout* layout = OwnLayout()) {
    const plat::TSize minimum = layout->GetPreferredSize();
    size.cx = std::max(size.cx, minimum.cx);
    size.cy = std::max(size.cy, minimum.cy);
  }
  return size;
}

void TKRForm::SaveToMaker(TObjMaker& maker) {
  TComponentSaver saver(&maker);
  if (TKRTextContainer* caption = GetCaption()) {
    // An empty cell is not written; release hands the cell over to WriteValue.
    if (TCellHolder cell = caption->SaveToCell()) saver.WriteValue("Caption", cell.release());
  }
  if (TKRImageContainer* icon = GetIcon()) {
    if (TCellHolder cell = icon->SaveToCell()) saver.WriteValue("Icon", cell.release());
  }
  TKRCustomForm::SaveToMaker(maker);
}

void TKRForm::LoadFromMaker(TObjMaker& maker) {
  {
    // The inner block ends this saver before the base reads from the same maker. A value that is
    // absent leaves the current caption or icon as it is.
    TComponentSaver saver(&maker);
    if (PCell cell = saver.ReadValue("Caption")) {
      if (TKRTextContainer* caption = GetCaption()) caption->LoadFromCell(cell);
    }
    if (PCell cell = saver.ReadValue("Icon")) {
      if (TKRImageContainer* icon = GetIcon()) icon->LoadFromCell(cell);
    }
  }
  TKRCustomForm::LoadFromMaker(maker);
  if (!plat::Application().Initialized()) return;
  const plat::TRect work = plat::Application().Screen().WorkAreaRect();
  const std::int32_t maxWidth = std::max(work.Width(), 0);
  const std::int32_t maxHeight = std::max(work.Height(), 0);
  if (Width() > maxWidth || Height() > maxHeight) {
    // A saved size is cut to the work area: 2500 by 900 on a work area of 1920 by 1040 becomes
    // 1920 by 900. The position is kept.
    SetBounds(Left(), Top(), std::min(Width(), maxWidth), std::min(Height(), maxHeight));
  }
}

void TKRForm::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  // The base goes first and may clear the key, in which case Escape no longer cancels the form.
  TKRCustomForm::KeyDown(key, shift);
  if (key == plat::VK_ESCAPE && (IsModal() || (FormOptions() & foEscapeCancels))) {
    key = 0;
    SetModalResult(mrCancel);
  }
}

void TKRForm::WndProc(plat::TMessage& message) {
  TKRCustomForm::WndProc(message);
  // The base runs first, then the panel takes over the form's colour, which the constructor copied
  // just once.
  if (message.Msg == plat::CM_COLORCHANGED && FClientPanel) FClientPanel->SetColor(Color());
}

}  // namespace kr
