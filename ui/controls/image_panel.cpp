// The image panel: the split of the content rectangle between the picture and the text, the
// minimum size measured from both, painting in the panel's draw state, the animation timer,
// in-place editing started by keys and the mouse, the caption editor, storage of both containers
// and the address text of a layered picture.
#include "ui/controls/image_panel.h"

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "storage/base/component_saver.h"
#include "ui/controls/edit.h"

namespace kr {

namespace {

// The index of the "sys" store, the one store whose names an address text gives without prefix.
constexpr std::int32_t kSystemImageStore = 2;

// Sets or clears image style bits while the container's change event is detached, so that a
// look taken on for one paint or one measurement announces nothing; the destructor puts back
// the bits that were added for the duration.
class TTemporaryImageStyle {
 public:
  explicit TTemporaryImageStyle(TKRImageContainer& image) : FImage(image) {}
  TTemporaryImageStyle(const TTemporaryImageStyle&) = delete;
  TTemporaryImageStyle& operator=(const TTemporaryImageStyle&) = delete;
  ~TTemporaryImageStyle() {
    if (FAdded == 0) return;
    try {
      Quietly([&] { FImage.SetStyle(FImage.Style() & ~FAdded); });
    } catch (...) {
      // Only the change event could raise, and it is detached.
    }
  }

  // Adds the bits for the duration only.
  void AddForDuration(TKRImageStyle bits) {
    const TKRImageStyle missing = bits & ~FImage.Style();
    if (missing == 0) return;
    Quietly([&] { FImage.SetStyle(FImage.Style() | missing); });
    FAdded |= missing;
  }
  // Sets or clears the bits for good.
  void Set(TKRImageStyle bits, bool on) {
    Quietly([&] { FImage.SetStyle(on ? FImage.Style() | bits : FImage.Style() & ~bits); });
  }
  void SetBorder(std::int32_t border) {
    Quietly([&] { FImage.SetBorder(border); });
  }

 private:
  template <class Step>
  void Quietly(Step step) {
    auto onChange = std::move(FImage.OnChange);
    FImage.OnChange = nullptr;
    try {
      step();
    } catch (...) {
      FImage.OnChange = std::move(onChange);
      throw;
    }
    FImage.OnChange = std::move(onChange);
  }

  TKRImageContainer& FImage;
  TKRImageStyle FAdded = 0;
};

// A text painted in another colour for the duration: the container's own text colour stands in
// for the font colour, so the shared font neither changes nor announces.
class TTemporaryTextColor {
 public:
  TTemporaryTextColor(TKRTextContainer& text, plat::TColor color)
      : FText(text), FUsed(text.UseTextColor), FColor(text.TextColor) {
    FText.UseTextColor = true;
    FText.TextColor = color;
  }
  TTemporaryTextColor(const TTemporaryTextColor&) = delete;
  TTemporaryTextColor& operator=(const TTemporaryTextColor&) = delete;
  ~TTemporaryTextColor() {
    FText.UseTextColor = FUsed;
    FText.TextColor = FColor;
  }

 private:
  TKRTextContainer& FText;
  bool FUsed;
  plat::TColor FColor;
};

bool Overlaps(const plat::TRect& a, const plat::TRect& b) {
  return !plat::IntersectRect(a, b).IsEmpty();
}

bool IsNavigationKey(std::uint16_t key, TTextStyle style) {
  if (key == plat::VK_LEFT || key == plat::VK_RIGHT) return true;
  if (key == plat::VK_UP || key == plat::VK_DOWN) {
    return (style & (tsSemiMultiline | tsMultiline)) != 0;
  }
  return false;
}

// The six layer roles of an address text, in address order, told by a frame's placement.
using TRolePredicate = bool (*)(const TImagePart& p);
constexpr std::array<TRolePredicate, 6> kLayerRoles = {
    // base
    [](const TImagePart& p) {
      return p.Left == 0 && p.Top == 0 && p.Right == 1000 && p.Bottom == 1000;
    },
    // centre overlay
    [](const TImagePart& p) {
      return p.Left > 0 && p.Top > 0 && p.Right < 1000 && p.Bottom < 1000;
    },
    // top-left
    [](const TImagePart& p) {
      return p.Left == 0 && p.Top == 0 && p.Right < 1000 && p.Bottom < 1000;
    },
    // top-right
    [](const TImagePart& p) {
      return p.Left > 0 && p.Top == 0 && p.Right == 1000 && p.Bottom < 1000;
    },
    // bottom-right
    [](const TImagePart& p) {
      return p.Left > 0 && p.Top > 0 && p.Right == 1000 && p.Bottom == 1000;
    },
    // bottom-left
    [](const TImagePart& p) {
      return p.Left == 0 && p.Top > 0 && p.Right < 1000 && p.Bottom == 1000;
    },
};

}  // namespace

// --- Creation and destruction ---

TKRCustomImagePanel::TKRCustomImagePanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  // The signals belong to the panel as its components.
  FImageSignal = new TSignal(this);
  FImageStateSignal = new TSignal(this);
  FTextSignal = new TSignal(this);
  AutoSizeOnChange = true;
  FImage = std::make_unique<TKRImageContainer>();
  FImage->OnChange = [this](TKRCustomContainer* c) { ContainerChanged(c); };
  // What the panel shows counts for its own measure only: a new text or picture drops that one
  // (and the measures that take it in), not every kept measure, so a field whose value changes
  // is measured alone and the next layout of the window measures nothing else again.
  FImage->OnMeasureChange = [this] { InvalidateMeasure(); };
  FImage->OnImageChanged = [this](TKRCustomContainer* c) { ImageChanged(c); };
  FText = std::make_unique<TKRTextContainer>();
  FText->OnChange = [this](TKRCustomContainer* c) { ContainerChanged(c); };
  FText->OnMeasureChange = [this] { InvalidateMeasure(); };
  FText->OnTextChanged = [this](TKRTextContainer* c) { ContainerChanged(c); };
  FText->OnEditEnd = [this](TKRTextContainer*, std::uint8_t& flags) { TextEdited(flags); };
  FText->SetFont(&Font());
  FText->SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  FText->SetMargins({4, 0, 4, 0});
}

TKRCustomImagePanel::~TKRCustomImagePanel() {
  Destroying();
  // A caption editor over this panel edits its text container: it goes first.
  if (TKRCaptionEditor* editor = CaptionEditor(); editor && editor->Owner() == this) {
    delete editor;
  }
  FAnimationTimer.reset();
  FText->OnChange = nullptr;
  FText->OnMeasureChange = nullptr;
  FText->OnTextChanged = nullptr;
  FText->OnEditEnd = nullptr;
  FText.reset();
  FImage->OnChange = nullptr;
  FImage->OnMeasureChange = nullptr;
  FImage->OnImageChanged = nullptr;
  FImage.reset();
}

TKRLabel::TKRLabel(plat::TComponent* owner) : TKRImagePanel(owner) {
  Text().SetTextStyle(Text().TextStyle() | tsSemiMultiline);
}

void TKRCustomImagePanel::SetTextAlign(TIPTextAlign value) {
  if (value == FTextAlign) return;
  FTextAlign = value;
  Invalidate();
}

// --- Layout and size ---

void TKRCustomImagePanel::LayoutImageAndText() {
  const plat::TRect content = GetContentRect();
  FImageRect = content;
  FTextRect = content;
  if (!FImage || !FText) return;
  if (!SplitAlways && (FImage->IsEmpty() || FText->IsEmpty())) return;
  const std::int32_t w = FImage->GetSize(0, content.Height()).cx;
  switch (FTextAlign) {
    case itaRight:
      FImageRect.Right = content.Left + w;
      FTextRect.Left = content.Left + w;
      break;
    case itaLeft:
      FImageRect.Left = content.Right - w;
      FTextRect.Right = content.Right - w;
      break;
    case itaTop:
    case itaBottom:
      // Both parts share the content rectangle; each aligns itself inside it.
      break;
  }
}

plat::TSize TKRCustomImagePanel::GetMinSize() {
  const bool hasImage = !FImage->IsEmpty();
  const bool hasText = !FText->IsEmpty();
  const bool vertical = FTextAlign == itaTop || FTextAlign == itaBottom;
  plat::TSize image;
  plat::TSize text;
  {
    TTemporaryImageStyle style(*FImage);
    if (hasImage && hasText) style.AddForDuration(isProportional);
    if (hasImage) {
      if (!hasText || !(FImage->Style() & isStretch)) {
        image = FImage->GetSize(0, 0);
      } else if (vertical) {
        image = {0, FImage->GetSize(Width(), 0).cy};
      } else {
        image = {FImage->GetSize(0, Height()).cx, 0};
      }
    }
    if (hasText) {
      const plat::TRect content = GetContentRect();
      text = FText->MeasureText(
          Canvas(), {content.Left + image.cx, content.Top, content.Right, content.Bottom});
    }
  }
  const plat::TSize combined =
      vertical ? plat::TSize{std::max(image.cx, text.cx), image.cy + text.cy}
               : plat::TSize{image.cx + text.cx, std::max(image.cy, text.cy)};
  const plat::TSize base = TKRCustomPanel::GetMinSize();
  return {std::max(combined.cx, base.cx), std::max(combined.cy, base.cy)};
}

std::int32_t TKRCustomImagePanel::MeasureWidthSlack() {
  const std::int32_t slack = TKRCustomPanel::MeasureWidthSlack();
  if (FText->IsEmpty()) return slack;
  const bool hasImage = !FImage->IsEmpty();
  if (hasImage && (FImage->Style() & isStretch)) return 0;
  if (!(FText->TextStyle() & tsWordWrap) || FText->WholeTextMode) return slack;
  std::int32_t image = 0;
  if (hasImage && FTextAlign != itaTop && FTextAlign != itaBottom) {
    TTemporaryImageStyle style(*FImage);
    style.AddForDuration(isProportional);
    image = FImage->GetSize(0, 0).cx;
  }
  const plat::TRect& margins = FText->Margins();
  const std::int64_t room =
      std::int64_t{GetContentRect().Width()} - image - margins.Left - margins.Right;
  const std::int64_t line = FText->GetTextSize(Canvas()).cx;
  if (room <= line) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(slack, room - line));
}

// --- Painting ---

void TKRCustomImagePanel::PaintFrame(plat::TCanvas& canvas) {
  TKRCustomPanel::PaintFrame(canvas);
  if (IsDestroying()) return;
  LayoutImageAndText();
  const plat::TRect clip = canvas.ClipRect();
  const bool paintImage = Overlaps(FImageRect, clip);
  const bool paintText = Overlaps(FTextRect, clip);
  canvas.Brush.Style = plat::bsClear;
  const bool hasImage = !FImage->IsEmpty();
  const bool hasText = !FText->IsEmpty();
  const bool disabled = (DrawState() & dsDisabled) != 0;

  TTemporaryImageStyle style(*FImage);
  if (paintImage) {
    if (hasImage && hasText) style.AddForDuration(isProportional);
    if (hasImage) {
      style.Set(isDisabled, disabled);
      if (Transparent()) {
        style.Set(isSelected, HasState(9));  // psFocused
        style.SetBorder(0);
      }
    }
    FImage->Paint(canvas, FImageRect);
  }
  if (paintText && hasText) {
    if (disabled) {
      const plat::TColor blend = BlendColors(plat::ColorToRGB(Font().Color()),
                                             plat::ColorToRGB(Color()), 128);
      TTemporaryTextColor color(*FText, blend);
      FText->Paint(canvas, FTextRect);
    } else {
      FText->Paint(canvas, FTextRect);
    }
  }
}

// --- Container changes and animation ---

void TKRCustomImagePanel::ContainerChanged(TKRCustomContainer* container) {
  if (!FImage || !FText || IsDestroying()) return;
  AutoFit();
  if (HandleAllocated() && AutoSizeOnChange) UpdateAutoSize();
  LayoutImageAndText();
  const bool image = container == FImage.get();
  InvalidateArea(image ? FImageRect : FTextRect);
  (image ? FImageSignal : FTextSignal)->Emit();
}

void TKRCustomImagePanel::ImageChanged(TKRCustomContainer* container) {
  UpdateAnimation();
  FImageStateSignal->Emit();
}

void TKRCustomImagePanel::UpdateAnimation() {
  if (!FImage || !Visible()) return;
  TKRImage* image = FImage->Image();
  if (!image || image->IsEmpty() || !image->IsAnimated()) {
    FAnimationTimer.reset();
    return;
  }
  if (!FAnimationTimer) {
    FAnimationTimer = std::make_unique<plat::TTimer>();
    FAnimationTimer->OnTimer = [this](TObject*) { AnimationTimerFired(); };
  }
  // A tick rate above 1000 per second still ticks every millisecond.
  const std::int32_t rate = std::max(image->GetTickRate(), 1);
  FAnimationTimer->SetInterval(static_cast<std::uint32_t>(std::max(1000 / rate, 1)));
  FAnimationTimer->SetEnabled(Showing());
}

void TKRCustomImagePanel::AnimationTimerFired() {
  TKRImage* image = FImage->Image();
  if (!image || image->IsEmpty()) return;
  image->AnimationTick();
  Invalidate();
}

void TKRCustomImagePanel::ShowingChanged() {
  TKRCustomPanel::ShowingChanged();
  // A hidden panel keeps its timer but does not tick.
  if (FAnimationTimer) FAnimationTimer->SetEnabled(Showing());
}

// --- Editing ---

void TKRCustomImagePanel::TextEdited(std::uint8_t& flags) {
  if (flags & efKeepText) FText->ModifyFlags |= tmfText;
  if (OnTextEdited) OnTextEdited(this, flags);
}

void TKRCustomImagePanel::EditStarted() {
  if (OnEditStart) OnEditStart(this);
}

void TKRCustomImagePanel::HandleEditMessage(plat::TMessage& message) {
  FText->HandleMessage(message);
}

bool TKRCustomImagePanel::BeginTextEdit(TKRCustomImagePanel* panel, std::uint8_t mode) {
  if (!panel || panel->FEditStarting || panel->FText->IsEditing()) return false;
  if (TKRCaptionEditor* editor = CaptionEditor();
      editor && !editor->Closing() && editor->EditedControl() == panel) {
    return false;
  }
  if (!panel->HasOptions(poFocusable)) return false;
  panel->FEditStarting = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{panel->FEditStarting};

  if (panel->OnBeforeEdit) panel->OnBeforeEdit(panel);
  bool started = false;
  if (mode == 1) {
    if (!panel->Focused()) panel->SetFocus();
    TTextOwnerInfo& info = panel->FText->GetOwnerInfo();
    info.Canvas = &panel->Canvas();
    info.Window = panel;
    info.OnGetTextRect = [panel](TKRTextContainer*, plat::TRect& rect) {
      panel->LayoutImageAndText();
      rect = panel->FTextRect;
    };
    panel->FText->StartEdit();
    if (panel->SelectAllOnEdit) panel->FText->SelectAll();
    started = panel->FText->IsEditing();
  } else if (mode == 2) {
    TKRCaptionEditor* editor = StartCaptionEditor(panel, nullptr);
    editor->OnTextEdited = [panel](TObject*, std::uint8_t& flags) { panel->TextEdited(flags); };
    started = true;
  }
  if (started) panel->EditStarted();
  return started;
}

TKRCaptionEditor* TKRCustomImagePanel::StartCaptionEditor(plat::TControl* control,
                                                          TKRTextContainer* container) {
  plat::TRect area = control->ClientRect();
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) area = panel->GetContentRect();
  const plat::TPoint topLeft = control->ClientToScreen(area.TopLeft());
  const plat::TRect screen = plat::Bounds(topLeft.X, topLeft.Y, std::max(area.Width(), 0),
                                          std::max(area.Height(), 0));
  auto* parent = dynamic_cast<plat::TWinControl*>(control);
  auto* editor = new TKRCaptionEditor(control);
  editor->SetParent(parent ? parent : control->Parent());
  editor->SetScreenBounds(screen);
  if (container) {
    editor->SetTextContainer(container);
  } else {
    editor->SetEditedControl(control);
  }
  editor->SetFocus();
  BeginTextEdit(editor, 1);
  if (editor->Text().IsEditing()) editor->Text().SelectAll();
  return editor;
}

void TKRCustomImagePanel::FocusChanged() {
  // Leaving the panel keeps what was typed.
  if (!Focused() && FText->IsEditing()) FText->AcceptEdit();
  TKRCustomPanel::FocusChanged();
}

void TKRCustomImagePanel::KeyPress(char& key) {
  TKRCustomPanel::KeyPress(key);
  const auto code = static_cast<unsigned char>(key);
  if (code < 32 || EditMode == 0 || HasOptions(poReadOnly)) return;
  if (!BeginTextEdit(EditMode)) return;
  // The character that started the edit becomes its first typed character, handed to the edit
  // at once: characters typed right after it may be waiting in the queue already, and a posted
  // one would come after them.
  if (EditMode == 1) {
    Perform(plat::WM_CHAR, code);
  } else if (TKRCaptionEditor* editor = CaptionEditor()) {
    editor->Perform(plat::WM_CHAR, code);
  }
  key = 0;
}

void TKRCustomImagePanel::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  const plat::TShiftState modifiers = plat::ssShift | plat::ssCtrl | plat::ssAlt;
  if (key == plat::VK_RETURN && !(shift & modifiers) && EditMode != 0 &&
      !HasOptions(poReadOnly) && !FText->IsEditing()) {
    // The Enter's own character must not reach the new edit.
    const char skip = FText->SkipChar;
    FText->SkipChar = '\r';
    if (BeginTextEdit(EditMode)) {
      key = 0;
      return;
    }
    FText->SkipChar = skip;
  }
  TKRCustomPanel::KeyDown(key, shift);
}

void TKRCustomImagePanel::DblClick() {
  TKRCustomPanel::DblClick();
  if (EditMode != 0 && !HasOptions(poReadOnly)) BeginTextEdit(EditMode);
}

void TKRCustomImagePanel::WndProc(plat::TMessage& message) {
  if (FText && FText->IsEditing()) {
    // An edit step runs the change handlers, which may free the panel.
    const plat::TFreeWatch watch(this);
    HandleEditMessage(message);
    if (watch.Gone || message.Result != 0) return;
    // The caret keys stay with the editor instead of moving the focus.
    if (message.Msg == plat::CM_CHILDKEY &&
        IsNavigationKey(static_cast<std::uint16_t>(message.WParam), FText->TextStyle())) {
      return;
    }
  }
  TKRCustomPanel::WndProc(message);
  // The text container shares the panel's font without listening to it: a new font means a new
  // layout, size and picture of the text.
  if (message.Msg == plat::CM_FONTCHANGED && FText && !IsDestroying()) FText->DropLayout();
}

// --- Storage ---

// Besides the panel base's keys: "Text" and "Image", each the container's own keyed record
// (a cell tree), written only for a part named in StoredParts that has anything to save.
void TKRCustomImagePanel::SaveToMaker(TObjMaker& maker) {
  TKRCustomPanel::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  if (StoredParts & spTextPart) {
    if (TCellHolder cell = FText->SaveToCell()) saver.WriteValue("Text", cell.release());
  }
  if (StoredParts & spImagePart) {
    if (TCellHolder cell = FImage->SaveToCell()) saver.WriteValue("Image", cell.release());
  }
}

void TKRCustomImagePanel::LoadFromMaker(TObjMaker& maker) {
  {
    TComponentSaver saver(&maker);
    if (StoredParts & spTextPart) {
      if (PCell cell = saver.ReadValue("Text")) FText->LoadFromCell(cell);
    }
    if (StoredParts & spImagePart) {
      if (PCell cell = saver.ReadValue("Image")) FImage->LoadFromCell(cell);
    }
  }
  TKRCustomPanel::LoadFromMaker(maker);
}

// --- Address text of a layered picture ---

std::string TKRCustomImagePanel::ImageToAddr(TKRImage& image) {
  for (int i = 0; i < image.FrameCount(); ++i) {
    const TKRImageSource source = image.GetFrame(i)->GetSource();
    if (source.Embedded || source.StoreIndex != kSystemImageStore) {
      RaiseError("Все части изображения должны быть из системного хранилища");
    }
  }
  std::string address;
  for (std::size_t role = 0; role < kLayerRoles.size(); ++role) {
    if (role > 0) address += ':';
    for (int i = 0; i < image.FrameCount(); ++i) {
      const TImagePart& part = *image.GetFrame(i);
      if (kLayerRoles[role](part)) {
        address += part.GetSource().Name;
        break;
      }
    }
  }
  while (!address.empty() && address.back() == ':') address.pop_back();
  return address;
}

}  // namespace kr
