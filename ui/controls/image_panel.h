// The image panel: a panel that shows an image and a text side by side. It owns an image
// container and a text container, splits its content rectangle between them, measures itself
// from both, paints them in its draw state (disabled, focused), animates animated pictures,
// saves and loads both containers with its own settings, and edits its text in place or in a
// caption editor. Labels, panels, buttons, edits, tabs and data fields build on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/timers.h"
#include "ui/controls/containers.h"
#include "ui/controls/panel.h"
#include "ui/controls/text_container.h"

namespace kr {

class TKRCaptionEditor;

// Where the text stands relative to the image.
enum TIPTextAlign : std::uint8_t { itaLeft, itaTop, itaRight, itaBottom };

// StoredParts bits.
constexpr std::uint8_t spImagePart = 1;
constexpr std::uint8_t spTextPart = 2;

class TKRCustomImagePanel : public TKRCustomPanel {
 public:
  explicit TKRCustomImagePanel(plat::TComponent* owner = nullptr);
  ~TKRCustomImagePanel() override;

  TKRImageContainer& Image() { return *FImage; }
  TKRTextContainer& Text() { return *FText; }
  const plat::TRect& ImageRect() const { return FImageRect; }
  const plat::TRect& TextRect() const { return FTextRect; }
  TIPTextAlign TextAlign() const { return FTextAlign; }
  void SetTextAlign(TIPTextAlign value);
  std::uint8_t StoredParts = spImagePart | spTextPart;
  // 0 none, 1 in the panel with a caret, 2 in a caption editor over the panel.
  std::uint8_t EditMode = 0;
  bool SelectAllOnEdit = true;
  bool SplitAlways = false;

  std::function<void(TObject* sender, std::uint8_t& flags)> OnTextEdited;
  plat::TNotifyEvent OnEditStart;
  plat::TNotifyEvent OnBeforeEdit;
  TSignal& ImageSignal() { return *FImageSignal; }
  TSignal& ImageStateSignal() { return *FImageStateSignal; }
  TSignal& TextSignal() { return *FTextSignal; }

  // Computes the image and text rectangles.
  void LayoutImageAndText();
  // Starts an in-place edit of a panel in mode 1 or 2; true when it started.
  static bool BeginTextEdit(TKRCustomImagePanel* panel, std::uint8_t mode);
  bool BeginTextEdit(std::uint8_t mode) { return BeginTextEdit(this, mode); }
  // Opens a caption editor over a control, editing the container or the control's own text.
  static TKRCaptionEditor* StartCaptionEditor(plat::TControl* control,
                                              TKRTextContainer* container);
  // The address text of a layered picture whose frames all come from the "sys" store;
  // otherwise "Все части изображения должны быть из системного хранилища".
  static std::string ImageToAddr(TKRImage& image);
  // The animation timer (nullptr while the picture is not animated or the panel is hidden).
  plat::TTimer* AnimationTimer() const { return FAnimationTimer.get(); }

  // --- Virtual operations introduced here ---
  // An end that keeps the text marks it as changed from the default; then OnTextEdited.
  virtual void TextEdited(std::uint8_t& flags);
  // Fires OnEditStart.
  virtual void EditStarted();
  // Hands the message to the text container's edit handling.
  virtual void HandleEditMessage(plat::TMessage& message);

  // --- Overrides of the panel base ---
  void FocusChanged() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  plat::TSize GetMinSize() override;
  // A wrapped text's height follows the width: the slack is the room left beside the text on
  // one line; a stretched image beside a text follows it too.
  std::int32_t MeasureWidthSlack() override;
  void PaintFrame(plat::TCanvas& canvas) override;
  // The background is the panel base's, drawn before the image and the text: a label on a
  // filled parent spares the parent filling under it.
  bool PaintsEveryPixel() override { return BackgroundFillsClient(); }
  void WndProc(plat::TMessage& message) override;
  void ShowingChanged() override;

 protected:
  void DblClick() override;
  void KeyPress(char& key) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  // The containers' change handler: realign, autosize, repaint the part, fire its signal.
  void ContainerChanged(TKRCustomContainer* container);
  // The image container's image-changed handler: animation, image-state signal.
  void ImageChanged(TKRCustomContainer* container);
  void UpdateAnimation();
  void AnimationTimerFired();

 private:
  std::unique_ptr<TKRImageContainer> FImage;
  std::unique_ptr<TKRTextContainer> FText;
  plat::TRect FImageRect;
  plat::TRect FTextRect;
  TIPTextAlign FTextAlign = itaRight;
  std::unique_ptr<plat::TTimer> FAnimationTimer;
  bool FEditStarting = false;
  TSignal* FImageSignal = nullptr;  // owned as components of the panel
  TSignal* FImageStateSignal = nullptr;
  TSignal* FTextSignal = nullptr;
};

class TKRImagePanel : public TKRCustomImagePanel {
 public:
  using TKRCustomImagePanel::TKRCustomImagePanel;
};

// Its text is semi-multiline.
class TKRLabel : public TKRImagePanel {
 public:
  explicit TKRLabel(plat::TComponent* owner = nullptr);
};

class TKRPanel : public TKRLabel {
 public:
  using TKRLabel::TKRLabel;
};

}  // namespace kr
