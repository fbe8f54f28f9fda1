// The model half of the panel base: creation and destruction, options and state, painting
// through the skins, invalidation, sizing, emulated enabling, client alignment, layout links,
// the radio group of child buttons, life cycle and storage; also the library's globals and free
// functions. The input half is panel_input.cpp.
#include "ui/controls/panel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/screen.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Every panel alive, in the order they were made. Never destroyed: a panel may go after the
// statics do (a popup the window layer's application frees when it ends).
std::vector<TKRCustomPanel*>& Registry() {
  static auto* registry = new std::vector<TKRCustomPanel*>;
  return *registry;
}

bool gDesignMode = false;
bool gOutlineDrag = false;
plat::TControl* gCaptionEditor = nullptr;

TKRCustomPanel* AsPanel(plat::TControl* control) { return dynamic_cast<TKRCustomPanel*>(control); }

// A child that takes part in the radio group of its container (a button).
TKRCustomPanel* AsButton(plat::TControl* control) {
  TKRCustomPanel* panel = AsPanel(control);
  return panel && panel->IsRadioButton() ? panel : nullptr;
}

// The design frame: a dotted outline of design-aware controls that have no frame of their own.
bool DesignFrameShown(const TKRCustomPanel& panel) {
  if (!panel.HasOptions(poDesignAware) || !DesignMode()) return false;
  return panel.Transparent() || (panel.HasOptions(poDesignFrameFrameless) &&
                                 panel.Frame() == fsSolid && panel.FrameWidth() == 0);
}

// The parent form checks again which of its controls keeps the focus.
void RefocusParentForm(TKRCustomPanel* panel) {
  if (TKRCustomPanel* form = FindParentFormPanel(panel)) form->FormRefocusControl(panel);
}

// Transparent child panels show what lies behind them: they repaint with the area.
void InvalidateTransparentChildren(plat::TWinControl* control, const plat::TRect& rect) {
  for (int i = 0; i < control->ControlCount(); ++i) {
    // A child away from the area has nothing of it to show (a grid cell under the header).
    if (plat::IntersectRect(control->Controls(i)->BoundsRect(), rect).IsEmpty()) continue;
    TKRCustomPanel* child = AsPanel(control->Controls(i));
    if (!child || child->IsDestroying()) continue;
    const plat::TRect r = rect.Offset(-child->Left(), -child->Top());
    if (!child->Transparent()) continue;
    child->InvalidateRect(r);
    InvalidateTransparentChildren(child, r);
  }
}

// Client alignment: a child of a panel fills it through the panel's layout, a child of any
// other window through the window layer's alClient.
void ApplyAlignClient(TKRCustomPanel* panel) {
  if (!panel->AlignClient() || !panel->Parent() || panel->IsDestroying()) return;
  if (TKRCustomPanel* parent = AsPanel(panel->Parent())) {
    if (panel->Layout()) return;
    TKRLayout* layout = parent->OwnLayout();
    if (!layout) layout = TKRLayout::CreateFor(parent, false, loVertical);
    layout->SetMargin(0);
    layout->SetSpacing(0);
    panel->SetLayout(layout);
  } else {
    panel->SetAlign(plat::TAlign::alClient);
  }
}

// The object that hosts a layout: its first parent that is not a layout.
TObject* LayoutHost(TKRLayout* layout) {
  TObject* host = layout;
  while (auto* l = dynamic_cast<TKRLayout*>(host)) host = l->Parent();
  return host;
}

// Recomputes the layouts hosted by the panel and its child panels, depth first.
void RealignHostedLayouts(TKRCustomPanel* panel) {
  if (TKRLayout* layout = panel->OwnLayout()) layout->Realign();
  for (int i = 0; i < panel->ControlCount(); ++i) {
    if (TKRCustomPanel* child = AsPanel(panel->Controls(i))) RealignHostedLayouts(child);
  }
}

// Setters store a value only when it changed and say so.
template <class T>
bool StoreChanged(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The frame decides the content rectangle: the children are placed again and it repaints.
void FrameChanged(TKRCustomPanel& panel) {
  NewMeasureEpoch();
  panel.Realign();
  panel.Invalidate();
}

}  // namespace

// --- Creation and destruction ---

TKRCustomPanel::TKRCustomPanel(plat::TComponent* owner) : plat::TCustomControl(owner) {
  // The signals belong to the control as its components.
  FClickSignal = new TSignal(this);
  FBoundsSignal = new TSignal(this);
  FFontSignal = new TSignal(this);
  FProperties = CreateProperties();
  SetBounds(0, 0, 40, 40);
  FCursor = std::make_unique<TKRCursor>(this);
  Registry().push_back(this);
  // Clicks are made by the input half, not by the window layer.
  SetControlStyle(ControlStyle() & ~plat::csClickEvents);
  Font().SetName("Tahoma");
  Font().SetColor(0);
}

TKRCustomPanel::~TKRCustomPanel() {
  Destroying();
  DestructorStep([this] { CallFreeNotifications(); });
  DestructorStep([this] { RefocusParentForm(this); });
  DestructorStep([this] {
    if (DragSizing()) EndDragSize();
  });
  DestructorStep([this] {
    if (FProperties && FProperties->OnOwnerDestroy) FProperties->OnOwnerDestroy(this);
  });
  FProperties.reset();
  DestructorStep([this] { SetLayout(nullptr); });
  TKRLayout* ownLayout = FOwnLayout;
  FOwnLayout = nullptr;
  delete ownLayout;
  FCursor.reset();
  std::erase(Registry(), this);
  FDataObject.reset();
  TSizeEditor* editor = FSizeEditor;
  FSizeEditor = nullptr;
  delete editor;
  FPaintRegion.Clear();
  // A rubber band of a control that goes leaves the screen with it.
  DestructorStep([this] { CancelFrameSelect(); });
}

std::unique_ptr<TKRProperties> TKRCustomPanel::CreateProperties() {
  return std::make_unique<TKRProperties>(this);
}

// --- Frame and looks ---

void TKRCustomPanel::SetFrame(TFrameStyle value) {
  if (StoreChanged(FFrame, value)) FrameChanged(*this);
}

void TKRCustomPanel::SetFrameWidth(std::int32_t value) {
  if (StoreChanged(FFrameWidth, value)) FrameChanged(*this);
}

void TKRCustomPanel::SetSides(TSkinBoxSides value) {
  if (StoreChanged(FSides, value)) FrameChanged(*this);
}

void TKRCustomPanel::SetSkinType(std::uint8_t value) {
  if (StoreChanged(FSkinType, value)) FrameChanged(*this);
}

void TKRCustomPanel::SetHorzPolicy(std::uint8_t value) {
  if (StoreChanged(FHorzPolicy, value)) InvalidateMeasure();
}

void TKRCustomPanel::SetVertPolicy(std::uint8_t value) {
  if (StoreChanged(FVertPolicy, value)) InvalidateMeasure();
}

void TKRCustomPanel::SetFrameColor1(plat::TColor value) {
  if (StoreChanged(FFrameColor1, value)) Invalidate();
}

void TKRCustomPanel::SetFrameColor2(plat::TColor value) {
  if (StoreChanged(FFrameColor2, value)) Invalidate();
}

plat::TSize TKRCustomPanel::GetFrameMargins() {
  TSkinToolCustom* tool = SkinToolOf(FSkinType);
  if (!tool) return {};
  const plat::TRect box{0, 0, 1000, 1000};
  plat::TRect inner = box;
  tool->GetInnerRect(box, FFrame, inner, FFrameWidth, FSides);
  return {box.Width() - inner.Width(), box.Height() - inner.Height()};
}

// --- Options, state, draw state ---

void TKRCustomPanel::SetOptions(TPanelOptions value) {
  if (value == FOptions) return;
  const TPanelOptions changed = FOptions ^ value;
  FOptions = value;
  NewMeasureEpoch();
  OptionsChanged(changed);
}

void TKRCustomPanel::SetOption(int index, bool value) {
  if (index < 0 || index >= 32) return;
  const TPanelOptions bit = TPanelOptions{1} << index;
  SetOptions(value ? (FOptions | bit) : (FOptions & ~bit));
}

void TKRCustomPanel::SetState(TPanelState value) {
  if (value == FState) return;
  const TPanelState changed = FState ^ value;
  FState = value;
  StateChanged(changed);
}

bool TKRCustomPanel::HasState(int index) const {
  if (index < 0 || index > 15) return false;
  if ((index == 9 || index == 10) && HasOptions(poAlwaysFocused)) return true;
  return (FState >> index) & 1;
}

void TKRCustomPanel::SetDrawState(TDrawState value) {
  if (value == FDrawState) return;
  const TDrawState changed = FDrawState ^ value;
  FDrawState = value;
  DrawStateChanged(changed);
}

void TKRCustomPanel::OptionsChanged(TPanelOptions changed) {
  if (changed & poTransparent) {
    // What lies behind a transparent control shows through: it paints in place, unbuffered.
    if (Transparent()) SetDoubleBuffered(false);
    Invalidate();
  }
  if (changed & poAutoFit) AutoFit();
  if (changed & poFocusable) RefocusParentForm(this);
  if (changed & poDesignSelectable) {
    if (HasOptions(poDesignSelectable)) {
      if (!FSizeEditor && Focused()) AttachSizeEditor(this, true);
    } else if (FSizeEditor) {
      DetachSizeEditor(this);
    }
  }
  if (changed & poAlwaysFocused) FocusChanged();
}

// --- Virtual operations of the base ---

void TKRCustomPanel::FocusChanged() {
  if (IsDestroying()) return;
  UpdateFocusLook();
  if (OnFocusChange) OnFocusChange(this);
}

void TKRCustomPanel::DownButtonChanged() {
  if (OnDownButtonChange) OnDownButtonChange(this);
}

void TKRCustomPanel::ShowingChanged() {
  RefocusParentForm(this);
  if (!Showing()) return;
  RealignHostedLayouts(this);
  UpdateAutoSize();
}

void TKRCustomPanel::PropertiesNotify(std::uint8_t kind) {
  if (kind == 0) {
    TObject* parent = FProperties ? FProperties->ParentObject() : nullptr;
    if (!parent) {
      SetParent(nullptr);
      return;
    }
    auto* window = dynamic_cast<plat::TWinControl*>(parent);
    if (!window) throw plat::Exception("Invalid class typecast");
    SetParent(window);
  } else if (kind == 3 && FProperties) {
    SetLayoutVisible(FProperties->IsVisible());
  }
}

void TKRCustomPanel::DragSizeEnded(std::int32_t value) {
  if (OnDragSizeEnd) OnDragSizeEnd(this, value);
}

void TKRCustomPanel::DragSizeStarted(std::int32_t value) {
  if (OnDragSizeStart) OnDragSizeStart(this, value);
}

void TKRCustomPanel::BoundsChanged() {
  if (FBoundsSignal) FBoundsSignal->Emit(0);
}

plat::TPoint TKRCustomPanel::GetTargetPoint() {
  const plat::TRect r = GetContentRect();
  return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

void TKRCustomPanel::AutoFit() {
  if (Parent() && HasOptions(poAutoFit)) FitToPreferredSize();
}

plat::TRect TKRCustomPanel::GetContentRect() {
  const plat::TRect client = ClientRect();
  if (Transparent()) return client;
  TSkinToolCustom* tool = SkinToolOf(FSkinType);
  if (!tool) return client;
  plat::TRect inner = client;
  tool->GetInnerRect(client, FFrame, inner, FFrameWidth, FSides);
  return inner;
}

void TKRCustomPanel::DesignModeChanged() {
  if (HasOptions(poDesignAware)) Invalidate();
  if (HandleAllocated() && plat::Application().Initialized()) {
    UpdateCursor(ScreenToClient(plat::GetCursorPos()));
  }
}

void TKRCustomPanel::UpdateAutoSize() {
  const plat::TSize size = ApplySizePolicy({Width(), Height()});
  SetBounds(Left(), Top(), size.cx, size.cy);
}

// --- Painting ---

void TKRCustomPanel::Paint() {
  if (IsDestroying()) return;
  plat::TCanvas& canvas = Canvas();
  if (!Transparent()) PaintBackground(canvas);
  PaintFrame(canvas);
  if (HasOptions(poDesignGrid) && DesignMode()) {
    const plat::TColor dot = AdjustColorBrightness(plat::ColorToRGB(Color()), -30);
    canvas.SetPixelGrid(GetContentRect(), kDesignGridStep, dot);
  }
  if (DesignFrameShown(*this)) {
    const plat::TPen pen = canvas.Pen;
    const plat::TBrush brush = canvas.Brush;
    canvas.Pen = plat::TPen{plat::clBlack, 1, plat::psDot, plat::pmCopy};
    canvas.Brush.Style = plat::bsClear;
    canvas.Rectangle(ClientRect());
    canvas.Pen = pen;
    canvas.Brush = brush;
  }
}

void TKRCustomPanel::PaintBackground(plat::TCanvas& canvas) {
  if (HasOptions(poNoBackground)) return;
  TSkinToolCustom* tool = SkinToolOf(FSkinType);
  if (!tool) return;
  const plat::TRect content = GetContentRect();
  PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
    t.BackColor = plat::ColorToRGB(Color());
    t.PaintBackground(content, FDrawState);
  });
}

void TKRCustomPanel::PaintFrame(plat::TCanvas& canvas) {
  if (Transparent() || HasOptions(poNoFrame)) return;
  TSkinToolCustom* tool = SkinToolOf(FSkinType);
  if (!tool) return;
  PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
    t.FrameColor = plat::ColorToRGB(FFrameColor1);
    t.GapColor = plat::ColorToRGB(Color());
    if (Parent()) t.ParentColor = plat::ColorToRGB(Parent()->Color());
    t.PaintFrame(ClientRect(), FFrame, FFrameWidth, FSides, FDrawState);
  });
}

bool TKRCustomPanel::BackgroundFillsClient() {
  if (IsDestroying() || Transparent() || HasOptions(poNoBackground)) return false;
  TSkinToolCustom* tool = SkinToolOf(FSkinType);
  return tool && PaintsWholeBackground(*tool) && GetContentRect() == ClientRect();
}

plat::TRect TKRCustomPanel::GetRegionBox() const { return FPaintRegion.Box(); }

// --- Invalidation ---

void TKRCustomPanel::Invalidate() {
  if ((FState & psRepaintLocked) || !HandleAllocated()) return;
  InvalidateArea(ClientRect());
}

void TKRCustomPanel::InvalidateArea(const plat::TRect& rect) {
  if (HandleAllocated()) {
    if (Transparent() && Parent()) {
      const plat::TRect r = rect.Offset(Left(), Top());
      if (TKRCustomPanel* parent = AsPanel(Parent())) {
        parent->InvalidateArea(r);
      } else if (Parent()->HandleAllocated()) {
        Parent()->InvalidateRect(r);
      }
    }
    InvalidateRect(rect);
  }
  InvalidateTransparentChildren(this, rect);
}

void TKRCustomPanel::LockRepaint(bool lock, bool invalidateAfter) {
  if (lock) {
    ++FRepaintLock;
    SetState(FState | psRepaintLocked);
    return;
  }
  if (FRepaintLock > 0) --FRepaintLock;
  if (FRepaintLock > 0) return;
  SetState(FState & ~psRepaintLocked);
  if (invalidateAfter) Invalidate();
}

void TKRCustomPanel::Resize() {
  // Only a window is resized: a control without one is still being set up.
  if (HandleAllocated()) {
    if (HasOptions(poFullRepaint)) {
      Invalidate();
    } else {
      plat::TRect content = GetContentRect();
      if (DesignFrameShown(*this)) content = content.Inflate(-1, -1);
      // Only the band between the old and the new content changed its picture.
      if (!(FState & psRepaintLocked)) {
        plat::TRegion band(ClientRect());
        band.Subtract(plat::IntersectRect(content, FLastContentRect));
        for (const plat::TRect& r : band.Rects()) InvalidateRect(r);
      }
      FLastContentRect = content;
      SetState(FState | psResized);
    }
  }
  plat::TCustomControl::Resize();
}

// --- Sizing ---

plat::TRect TKRCustomPanel::GetClientRect() const { return plat::TCustomControl::GetClientRect(); }

plat::TSize TKRCustomPanel::GetMinSize() {
  if (!HandleAllocated()) return {};
  plat::TSize size;
  const plat::TRect content = GetContentRect();
  for (int i = 0; i < ControlCount(); ++i) {
    plat::TControl* child = Controls(i);
    if (!child->Visible() || child->Align() != plat::TAlign::alNone) continue;
    if (child == CurrentCaptionEditor()) continue;
    if (TKRCustomPanel* panel = AsPanel(child)) {
      if (panel->IsCaptionEditor() || panel->Layout() || panel->HasOptions(poNoMinSizeShare)) {
        continue;
      }
    } else {
      // A plain control tells no moves: what it counts for is measured every time.
      FMeasureUnkept = true;
    }
    const plat::TRect bounds = child->BoundsRect();
    if (!(child->Anchors() & plat::akRight)) {
      size.cx = std::max(size.cx, bounds.Right - content.Left);
    }
    if (!(child->Anchors() & plat::akBottom)) {
      size.cy = std::max(size.cy, bounds.Bottom - content.Top);
    }
  }
  if (FOwnLayout) {
    const plat::TSize preferred = FOwnLayout->GetPreferredSize();
    size.cx = std::max(size.cx, preferred.cx);
    size.cy = std::max(size.cy, preferred.cy);
  }
  return size;
}

plat::TSize TKRCustomPanel::GetPreferredSize() {
  const plat::TSize now{Width(), Height()};
  const std::uint64_t skin = SkinManager().Changes();
  if (FPreferredKept && FKeptFor == now && FKeptEpoch == MeasureEpoch() && FKeptSkin == skin) {
    return FKeptPreferred;
  }
  FMeasureUnkept = false;
  const plat::TSize minimum = GetMinSize();
  const plat::TRect client = ClientRect();
  const plat::TRect content = GetContentRect();
  plat::TSize size{minimum.cx + client.Width() - content.Width(),
                   minimum.cy + client.Height() - content.Height()};
  size.cx = std::max(size.cx, Constraints().MinWidth);
  size.cy = std::max(size.cy, Constraints().MinHeight);
  FKeptSlack = MeasureWidthSlack();
  // Without a window nothing is measured yet; its making starts a new epoch.
  FPreferredKept = HandleAllocated() && !FMeasureUnkept;
  FKeptPreferred = size;
  FKeptFor = now;
  FKeptEpoch = MeasureEpoch();
  FKeptSkin = skin;
  return size;
}

std::int32_t TKRCustomPanel::WidthSlack() {
  GetPreferredSize();
  return FKeptSlack;
}

void TKRCustomPanel::KeptAcrossWidth(std::int64_t narrower) {
  if (FKeptSlack == kMaxInt || narrower == 0) return;
  // Narrower by d, the control may narrow by d less; wider by d, by d more (its measure held
  // over the whole span). The layouts around it take the smaller slack; a wider control leaves
  // theirs as they are, which only errs toward measuring again.
  FKeptSlack = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{FKeptSlack} - narrower, 0, kMaxInt - 1));
  if (narrower < 0) return;
  for (TKRCustomPanel* panel = this; panel && panel->FLayout;) {
    panel = panel->FLayout->LowerKeptSlack(FKeptSlack);
    if (panel) panel->FKeptSlack = std::min(panel->FKeptSlack, FKeptSlack);
  }
}

std::int32_t TKRCustomPanel::MeasureWidthSlack() {
  return FOwnLayout ? FOwnLayout->WidthSlack() : kMaxInt;
}

void TKRCustomPanel::InvalidateMeasure() {
  // Up the chain of measures: a control in a layout counts for the layouts around it and their
  // host; any other control for its parent panel's children.
  TKRCustomPanel* panel = this;
  while (panel) {
    panel->FPreferredKept = false;
    if (TKRLayout* layout = panel->FLayout) {
      panel = layout->DropKeptSize();
    } else {
      panel = AsPanel(panel->Parent());
    }
  }
}

void TKRCustomPanel::CreateHandle() {
  plat::TCustomControl::CreateHandle();
  NewMeasureEpoch();
}

void TKRCustomPanel::DestroyHandle() {
  NewMeasureEpoch();
  plat::TCustomControl::DestroyHandle();
}

plat::TSize TKRCustomPanel::GetMaxSize() {
  plat::TSize size{kMaxInt, kMaxInt};
  std::uint8_t edges = 0;
  if (DragSizing()) {
    edges = DragEdges();
  } else if (FSizeEditor) {
    // A sizing frame moving or resizing the control: the edges its drag moves.
    edges = FSizeEditor->DragEdges();
  }
  if (edges == 0 || !Parent()) return size;
  TKRCustomPanel* parentPanel = AsPanel(Parent());
  const plat::TRect limit = parentPanel ? parentPanel->GetContentRect() : Parent()->ClientRect();
  const plat::TRect bounds = BoundsRect();
  if (edges & edLeft) size.cx = std::min(size.cx, bounds.Right - limit.Left);
  if (edges & edTop) size.cy = std::min(size.cy, bounds.Bottom - limit.Top);
  if (edges & edRight) size.cx = std::min(size.cx, limit.Right - bounds.Left);
  if (edges & edBottom) size.cy = std::min(size.cy, limit.Bottom - bounds.Top);
  return size;
}

plat::TSize TKRCustomPanel::GetMaxSizeLimited() {
  plat::TSize size = GetMaxSize();
  if (Constraints().MaxWidth > 0) size.cx = std::min(size.cx, Constraints().MaxWidth);
  if (Constraints().MaxHeight > 0) size.cy = std::min(size.cy, Constraints().MaxHeight);
  return size;
}

plat::TSize TKRCustomPanel::ApplySizePolicy(plat::TSize size) {
  const plat::TSizeConstraints& limits = Constraints();
  const plat::TSize minimum =
      Parent() ? GetPreferredSize() : plat::TSize{limits.MinWidth, limits.MinHeight};
  const plat::TSize maximum{limits.MaxWidth > 0 ? limits.MaxWidth : kMaxInt,
                            limits.MaxHeight > 0 ? limits.MaxHeight : kMaxInt};
  if (FHorzPolicy == spMinimum) size.cx = minimum.cx;
  if (FVertPolicy == spMinimum) size.cy = minimum.cy;
  size.cx = std::min(std::max(size.cx, minimum.cx), maximum.cx);
  size.cy = std::min(std::max(size.cy, minimum.cy), maximum.cy);
  return size;
}

void TKRCustomPanel::FitToPreferredSize() {
  const plat::TSize size = GetPreferredSize();
  SetBounds(Left(), Top(), size.cx, size.cy);
}

void TKRCustomPanel::FitToPreferredHeight() {
  SetBounds(Left(), Top(), Width(), GetPreferredSize().cy);
}

void TKRCustomPanel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height) {
  width = std::max(width, Constraints().MinWidth);
  height = std::max(height, Constraints().MinHeight);
  if (HasOptions(poGrowToPreferred) && HandleAllocated()) {
    const plat::TSize preferred = GetPreferredSize();
    width = std::max(width, preferred.cx);
    height = std::max(height, preferred.cy);
  }
  const plat::TRect old = BoundsRect();
  // Whether the parent's own measure counts this control's bounds (see GetMinSize).
  const bool boundsCounted =
      !FLayout && Align() == plat::TAlign::alNone && !HasOptions(poNoMinSizeShare);
  // A new width alone keeps the measure of a control whose measure it cannot change (within
  // its kept slack) where no parent counts its bounds: the measures above it stay kept, so a
  // resized dialog does not measure every control again.
  const std::int64_t narrower = std::int64_t{old.Width()} - width;
  const bool keep = width != old.Width() && height == old.Height() && !boundsCounted &&
                    FPreferredKept && FKeptSlack > 0 && narrower <= FKeptSlack &&
                    FKeptFor == plat::TSize{old.Width(), old.Height()} &&
                    FKeptEpoch == MeasureEpoch() && FKeptSkin == SkinManager().Changes();
  if (keep) FKeptFor = {width, height};
  plat::TCustomControl::SetBounds(left, top, width, height);
  const plat::TRect now = BoundsRect();
  const bool sizeChanged = now.Width() != old.Width() || now.Height() != old.Height();
  const bool kept = keep && now.Width() == width && now.Height() == old.Height() &&
                    FPreferredKept && FKeptFor == plat::TSize{now.Width(), now.Height()};
  if (kept) {
    KeptAcrossWidth(narrower);
  } else if (sizeChanged || (now != old && boundsCounted)) {
    // A new size changes the measures that take this control's in (a wrapped text's height
    // follows its width); so does a move where the parent counts the bounds.
    InvalidateMeasure();
  }
  // Without a window no position message comes to announce the change.
  if (!HandleAllocated() && now != old) BoundsChanged();
}

void TKRCustomPanel::ConstrainedResize() {
  NewMeasureEpoch();
  const plat::TSizeConstraints& limits = Constraints();
  std::int32_t width = std::max(Width(), limits.MinWidth);
  std::int32_t height = std::max(Height(), limits.MinHeight);
  if (limits.MaxWidth > 0) width = std::min(width, limits.MaxWidth);
  if (limits.MaxHeight > 0) height = std::min(height, limits.MaxHeight);
  SetBounds(Left(), Top(), width, height);
}

namespace {

// The own layout of a host keeps the measures of its preferred size for the scope (when asked),
// and drops them at its end, also after an error, unless the host holds another layout by then.
class TKeepLayoutMeasures {
 public:
  TKeepLayoutMeasures(TKRCustomPanel& host, bool keep)
      : FHost(host), FLayout(keep && host.Parent() ? host.OwnLayout() : nullptr) {
    if (FLayout) FLayout->SetKeepMeasures(true);
  }
  ~TKeepLayoutMeasures() {
    if (FLayout && FHost.OwnLayout() == FLayout) FLayout->SetKeepMeasures(false);
  }
  TKeepLayoutMeasures(const TKeepLayoutMeasures&) = delete;
  TKeepLayoutMeasures& operator=(const TKeepLayoutMeasures&) = delete;

 private:
  TKRCustomPanel& FHost;
  TKRLayout* FLayout;
};

}  // namespace

void TKRCustomPanel::AlignControls(plat::TControl* control, plat::TRect& rect) {
  plat::TCustomControl::AlignControls(control, rect);
  // The resizing below realigns the children again; it must not start itself once more.
  if (FAligning || IsDestroying()) return;
  FAligning = true;
  try {
    // Sizing to the own layout measures its items: its realign below places them by that.
    TKeepLayoutMeasures keep(*this, FHorzPolicy == spMinimum || FVertPolicy == spMinimum);
    if (FHorzPolicy == spMinimum || FVertPolicy == spMinimum) {
      const plat::TSize size = ApplySizePolicy({Width(), Height()});
      SetBounds(Left(), Top(), size.cx, size.cy);
    }
    if (Parent() && FOwnLayout) FOwnLayout->Realign();
    if (HasOptions(poGrowToPreferred) && !FLayout) {
      const plat::TSize preferred = GetPreferredSize();
      if (Width() < preferred.cx || Height() < preferred.cy) {
        SetBounds(Left(), Top(), std::max(Width(), preferred.cx),
                  std::max(Height(), preferred.cy));
      }
    }
  } catch (...) {
    FAligning = false;
    throw;
  }
  FAligning = false;
}

// --- Geometry ---

plat::TRect TKRCustomPanel::GetScreenRect() const {
  const plat::TPoint origin = ClientOrigin();
  return plat::Bounds(origin.X, origin.Y, Width(), Height());
}

void TKRCustomPanel::SetScreenBounds(const plat::TRect& rect) {
  const plat::TPoint topLeft = Parent() ? Parent()->ScreenToClient(rect.TopLeft()) : rect.TopLeft();
  SetBounds(topLeft.X, topLeft.Y, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
}

plat::TPoint TKRCustomPanel::MapPointFrom(plat::TWinControl* control, plat::TPoint point) const {
  return ScreenToClient(control->ClientToScreen(point));
}

// --- Enabling and blocking ---

bool TKRCustomPanel::GetEnabled() const { return (FState & psDisabled) == 0; }

void TKRCustomPanel::SetEnabled(bool value) {
  if (value != GetEnabled()) {
    if (value) {
      SetState(FState & ~psDisabled);
      Block(true, 1);
    } else {
      SetState(FState | psDisabled);
      Block(false, 1);
    }
  }
  // The window itself stays enabled: blocked controls drop the input themselves.
  plat::TCustomControl::SetEnabled(true);
}

void TKRCustomPanel::Block(bool unblock, std::int32_t count) {
  if (count == 0) return;
  if (!unblock) {
    FBlockCount += count;
  } else if (FBlockCount > 0) {
    FBlockCount = std::max(FBlockCount - count, 0);
  }
  BlockedChanged(!unblock);
  for (int i = 0; i < ControlCount(); ++i) {
    if (TKRCustomPanel* child = AsPanel(Controls(i))) child->Block(unblock, 1);
  }
}

void TKRCustomPanel::BlockedChanged(bool blocked) {
  if (!IsBlocked()) {
    SetDrawState(FDrawState & ~dsDisabled);
    return;
  }
  SetDrawState(FDrawState & ~dsHot);
  if (HandleAllocated() && plat::Application().Initialized()) {
    UpdateCursor(ScreenToClient(plat::GetCursorPos()));
  }
  // A blocked group shows the disabled look once, on its topmost blocked control: a control
  // whose parent panel became blocked after it hands the look on to that parent.
  TKRCustomPanel* parent = AsPanel(Parent());
  if (parent && !parent->IsBlocked()) {
    SetDrawState(FDrawState | dsDisabled);
  } else {
    SetDrawState(FDrawState & ~dsDisabled);
  }
}

void TKRCustomPanel::SetParent(plat::TWinControl* parent) {
  if (parent == Parent()) {
    plat::TCustomControl::SetParent(parent);
    return;
  }
  // A panel is blocked once for every blocking of the panels above it, its own child panels too:
  // the parent's count is taken and given back one step at a time.
  if (TKRCustomPanel* old = AsPanel(Parent())) {
    for (std::int32_t i = old->FBlockCount; i > 0; --i) Block(true, 1);
  }
  ApplyAlignClient(this);
  plat::TCustomControl::SetParent(parent);
  TKRCustomPanel* now = AsPanel(parent);
  if (now) {
    for (std::int32_t i = now->FBlockCount; i > 0; --i) Block(false, 1);
  }
  // A control filling its parent leaves the layout of the parent it left, to join the new one.
  if (FAlignClient && FLayout && (!now || LayoutHost(FLayout) != now->GetChildHost())) {
    SetLayout(nullptr);
  }
  ApplyAlignClient(this);
}

// --- Layout ---

void TKRCustomPanel::SetLayout(TKRLayout* layout) {
  if (layout == FLayout) return;
  NewMeasureEpoch();
  if (layout && layout->LiesInside(this))
    RaiseError("Компонент содержит этот layout и не может быть его элементом");
  // The link changes first, so that a layout calling back finds it already changed.
  TKRLayout* old = FLayout;
  FLayout = nullptr;
  if (old && old->IndexOf(this) >= 0) old->RemoveItem(this);
  FLayout = layout;
  if (layout && layout->IndexOf(this) < 0) layout->AddItem(this);
  LayoutChanged();
}

void TKRCustomPanel::SetOwnLayout(TKRLayout* layout) {
  if (layout == FOwnLayout) return;
  if (layout && FOwnLayout) RaiseError("Layout компоненту уже назначен");
  FOwnLayout = layout;
  NewMeasureEpoch();
}

int TKRCustomPanel::LayoutIndex() const {
  if (!FLayout) RaiseError("Не в лайауте!");
  return FLayout->IndexOf(this);
}

void TKRCustomPanel::SetLayoutIndex(int index) {
  if (!FLayout) RaiseError("Не в лайауте!");
  FLayout->SetItemIndex(this, index);
}

plat::TSize TKRCustomPanel::GetLayoutHint() const {
  if (!FLayout) return {};
  const int index = FLayout->IndexOf(this);
  if (index < 0) return {};
  const TKRLayout::TItem& item = std::as_const(*FLayout).GetItem(index);
  return {item.HintWidth, item.HintHeight};
}

void TKRCustomPanel::SetLayoutHint(plat::TSize hint) {
  const int index = FLayout ? FLayout->IndexOf(this) : -1;
  if (index < 0) RaiseError("Layout не назначен");
  TKRLayout::TItem& item = FLayout->GetItem(index);
  if (item.HintWidth == hint.cx && item.HintHeight == hint.cy) return;
  item.HintWidth = hint.cx;
  item.HintHeight = hint.cy;
  InvalidateMeasure();
  FLayout->Realign();
}

void TKRCustomPanel::SetLayoutWidth(std::int32_t value) {
  SetLayoutHint({value, GetLayoutHint().cy});
}

void TKRCustomPanel::SetLayoutHeight(std::int32_t value) {
  SetLayoutHint({GetLayoutHint().cx, value});
}

void TKRCustomPanel::SetAlignClient(bool value) {
  if (value == FAlignClient) return;
  FAlignClient = value;
  NewMeasureEpoch();
  if (value) {
    ApplyAlignClient(this);
  } else {
    SetAlign(plat::TAlign::alNone);
    SetLayout(nullptr);
  }
}

void TKRCustomPanel::SetLayoutVisible(bool value) {
  if (value == Visible()) return;
  NewMeasureEpoch();
  if (value) {
    // The layout counts a control being shown already, so it makes room before it appears.
    SetState(FState | psShowing);
    if (FLayout) FLayout->Realign();
  }
  SetVisible(value);
  RefocusParentForm(this);
  if (FProperties) FProperties->SetVisible(Visible());
  if (Visible()) SetState(FState & ~psShowing);
}

void TKRCustomPanel::VisibleChanging() {
  if (Visible()) {
    SetState(FState | psHiding);
    RefocusParentForm(this);
  } else {
    SetState(FState & ~psHiding);
  }
  plat::TCustomControl::VisibleChanging();
}

// --- Data, notifications, life cycle ---

void TKRCustomPanel::AddFreeNotification(const void* key, TFreeNotify method) {
  FFreeNotifications.push_back({key, std::move(method)});
}

void TKRCustomPanel::RemoveFreeNotification(const void* key) {
  for (auto it = FFreeNotifications.rbegin(); it != FFreeNotifications.rend(); ++it) {
    if (it->Key == key) {
      FFreeNotifications.erase(std::next(it).base());
      return;
    }
  }
  // One of the notifications being called: a method not called yet is called no more; the one
  // running or one already called is simply let go.
  if (FCallingNotifications) {
    auto& calling = *FCallingNotifications;
    const auto pending = std::find_if(calling.rbegin(), calling.rend(), [key](const auto& rec) {
      return rec.Key == key && rec.Method;
    });
    if (pending != calling.rend()) {
      pending->Method = nullptr;
      return;
    }
    const auto called = [key](const auto& rec) { return rec.Key == key; };
    if (std::any_of(calling.begin(), calling.end(), called)) return;
  }
  RaiseError("Событие не зарегистрировано");
}

void TKRCustomPanel::RemoveFreeNotification(plat::TComponent* component) {
  const void* key = component;
  const auto keyed = [key](const auto& rec) { return rec.Key == key; };
  const bool calling = FCallingNotifications &&
                       std::any_of(FCallingNotifications->begin(), FCallingNotifications->end(),
                                   keyed);
  if (calling ||
      std::any_of(FFreeNotifications.begin(), FFreeNotifications.end(), keyed)) {
    RemoveFreeNotification(key);
  } else {
    plat::TComponent::RemoveFreeNotification(component);
  }
}

void TKRCustomPanel::CallFreeNotifications() {
  // The list is dropped before the calls: a method may register others meanwhile, or remove
  // itself or others of the list being called.
  std::vector<TFreeNotifyRec> list = std::move(FFreeNotifications);
  FFreeNotifications.clear();
  std::vector<TFreeNotifyRec>* const outer = FCallingNotifications;
  FCallingNotifications = &list;
  try {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (!it->Method) continue;
      const TFreeNotify method = std::exchange(it->Method, nullptr);
      method(this);
    }
  } catch (...) {
    FCallingNotifications = outer;
    throw;
  }
  FCallingNotifications = outer;
}

void TKRCustomPanel::Release() {
  if (FState & psReleased) return;
  if (const plat::HWND handle = Handle()) plat::PostMessage(handle, WM_KR_RELEASE);
  // The message needs a window; without one (no parent has any yet), or when the window goes
  // before its message is handled, the application frees the control once the message being
  // handled is over, and at the latest when it stops.
  plat::Application().ReleaseLater(this);
  SetState(FState | psReleased);
  CallFreeNotifications();
}

void TKRCustomPanel::ReleaseMessage() {
  if (!IsDestroying()) delete this;
}

void TKRCustomPanel::FreeChildren() {
  TKRCustomPanel* host = GetChildHost();
  while (host->ControlCount() > 0) delete host->Controls(host->ControlCount() - 1);
}

void TKRCustomPanel::PostChar(char c) {
  if (const plat::HWND handle = Handle()) {
    plat::PostMessage(handle, plat::WM_CHAR, static_cast<unsigned char>(c));
  }
}

// --- Radio group of child buttons ---

plat::TControl* TKRCustomPanel::DownButton() {
  for (int i = 0; i < ControlCount(); ++i) {
    TKRCustomPanel* button = AsButton(Controls(i));
    if (button && button->ButtonDown()) return button;
  }
  return nullptr;
}

int TKRCustomPanel::DownButtonIndex() {
  int index = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TKRCustomPanel* button = AsButton(Controls(i));
    if (!button) continue;
    if (button->ButtonDown()) return index;
    ++index;
  }
  return -1;
}

void TKRCustomPanel::SetDownButton(plat::TControl* button) {
  plat::TControl* old = DownButton();
  if (old == button) return;
  if (TKRCustomPanel* up = AsButton(old)) up->SetButtonDown(false);
  if (TKRCustomPanel* down = AsButton(button)) down->SetButtonDown(true);
  DownButtonChanged();
}

void TKRCustomPanel::SetDownButtonIndex(int index) {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TKRCustomPanel* button = AsButton(Controls(i));
    if (!button) continue;
    if (n++ == index) {
      SetDownButton(button);
      return;
    }
  }
}

// --- Storage ---

void TKRCustomPanel::SaveToMaker(TObjMaker& maker) {
  TComponentSaver(&maker).SaveFields(*this, Fields());
}

void TKRCustomPanel::LoadFromMaker(TObjMaker& maker) {
  TComponentSaver(&maker).LoadFields(*this, Fields());
}

bool TKRCustomPanel::BoundsStored(const TKRCustomPanel& panel) {
  return !panel.HasOptions(poNoStoredBounds);
}

plat::TRect TKRCustomPanel::StoredBounds(const TKRCustomPanel& panel) {
  const plat::TRect bounds = panel.BoundsRect();
  return panel.HasOptions(poRelativeBounds) ? bounds.Offset(-bounds.Left, -bounds.Top) : bounds;
}

void TKRCustomPanel::LoadStoredBounds(TKRCustomPanel& panel, plat::TRect r) {
  if (!BoundsStored(panel)) return;
  const bool relative = panel.HasOptions(poRelativeBounds);
  panel.SetBounds(relative ? panel.Left() : r.Left, relative ? panel.Top() : r.Top,
                  r.Right - r.Left, r.Bottom - r.Top);
}

std::string TKRCustomPanel::CursorName(const TKRCustomPanel& panel) {
  return panel.FCursor->Name();
}

void TKRCustomPanel::SetCursorName(TKRCustomPanel& panel, const std::string& name) {
  panel.FCursor->SetName(name);
}

bool TKRCustomPanel::SkinTypeStored(const TKRCustomPanel& panel) {
  return panel.SkinTypeAssigned;
}

void TKRCustomPanel::LoadSkinType(TKRCustomPanel& panel, std::uint8_t kind) {
  panel.SkinTypeAssigned = true;
  panel.SetSkinType(kind);
}

// --- Globals ---

const std::vector<TKRCustomPanel*>& PanelRegistry() { return Registry(); }

bool DesignMode() { return gDesignMode; }

void SetDesignMode(bool value) {
  if (value == gDesignMode) return;
  gDesignMode = value;
  NewMeasureEpoch();
  // By index: a panel may be made or freed while the change goes round.
  const auto& registry = Registry();
  for (std::size_t i = 0; i < registry.size(); ++i) registry[i]->DesignModeChanged();
}

bool OutlineDrag() { return gOutlineDrag; }
void SetOutlineDrag(bool value) { gOutlineDrag = value; }

plat::TControl* CurrentCaptionEditor() { return gCaptionEditor; }
void SetCurrentCaptionEditor(plat::TControl* editor) {
  if (editor != gCaptionEditor) NewMeasureEpoch();
  gCaptionEditor = editor;
}

// --- Free functions ---

TKRCustomPanel* FindParentFormPanel(plat::TControl* control) {
  for (plat::TControl* c = control; c; c = c->Parent()) {
    TKRCustomPanel* panel = AsPanel(c);
    if (panel && panel->AsForm()) return panel;
  }
  return nullptr;
}

TKRCustomForm* FindParentForm(plat::TControl* control) {
  TKRCustomPanel* panel = FindParentFormPanel(control);
  return panel ? panel->AsForm() : nullptr;
}

plat::TWinControl* FindFocusableParent(plat::TControl* control) {
  for (plat::TControl* c = control; c; c = c->Parent()) {
    auto* window = dynamic_cast<plat::TWinControl*>(c);
    if (window && window->CanFocus()) return window;
  }
  return nullptr;
}

bool IsShowingChain(plat::TControl* control) {
  for (plat::TControl* c = control; c; c = c->Parent()) {
    if (!c->Visible()) return false;
  }
  return true;
}

plat::TPoint GetTargetScreenPoint(TObject* component) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(component)) {
    return panel->ClientToScreen(panel->GetTargetPoint());
  }
  if (auto* window = dynamic_cast<plat::TWinControl*>(component)) {
    const plat::TRect r = window->ClientRect();
    return window->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  if (auto* item = dynamic_cast<TKRObject*>(component)) return item->GetTargetPoint();
  RaiseError("Неизвестный компонент target");
}

plat::TControl* ChildWindowAtScreenPoint(plat::TPoint point) {
  if (!plat::Application().Initialized()) return nullptr;
  plat::TWinControl* window = plat::Application().Screen().WindowAt(point);
  if (!window) return nullptr;
  plat::TControl* hit = window->ControlAtPos(window->ScreenToClient(point));
  // The window of a control that has none of its own is its parent's.
  while (hit && !dynamic_cast<plat::TWinControl*>(hit)) hit = hit->Parent();
  return hit ? hit : window;
}

void DestructorStep(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    if (plat::Application().Initialized()) plat::Application().HandleException();
  }
}

}  // namespace kr
