// Control containers: small owned parts of a control that hold one kind of content (a picture,
// a text), measure and paint it into a rectangle the control gives, save and load the settings
// that were changed from the control's defaults, and tell their owner of every change so that it
// can repaint or realign. The image container shows a picture chosen by an image address with
// scaling, centring and the disabled, hot, pressed and selected looks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "platform/gui/canvas.h"
#include "platform/published.h"
#include "storage/base/component_saver.h"
#include "ui/images/image.h"

namespace kr {

class TKRCustomContainer : public plat::TPersistent {
 public:
  TKRCustomContainer();
  ~TKRCustomContainer() override;

  // The owner's repaint or realign handler.
  std::function<void(TKRCustomContainer* container)> OnChange;
  // Set by an owner control whose own measure is the only one the content counts for: a change
  // drops that measure and those above it (TKRCustomPanel::InvalidateMeasure) rather than every
  // kept measure of the program. Without it a change starts a new measure epoch.
  std::function<void()> OnMeasureChange;

  // The base copies nothing and raises nothing.
  virtual void Assign(const TObject* source) {}
  // Fires OnChange when assigned.
  virtual void DoChange();
  // Named values through a component saver; the base writes and reads nothing.
  virtual void SaveToSaver(TComponentSaver& saver) {}
  virtual void LoadFromSaver(TComponentSaver& saver) {}
  // Paints the content into the rectangle; the base paints nothing.
  virtual void Paint(plat::TCanvas& canvas, const plat::TRect& rect) {}
  // Removes the content.
  virtual void Clear() = 0;
  // True when there is nothing to measure or paint; the base answers true.
  virtual bool IsEmpty() const { return true; }

  void BeginUpdate();
  // Lowers the counter ("Счетчик меньше нуля" below zero); `changed` remembers a change, which
  // is announced once when the counter reaches 0.
  void EndUpdate(bool changed);
  // The one way content changes are announced: DoChange when no update is open.
  void Change();
  bool IsUpdating() const { return FUpdateCount > 0; }

  // Reads the named values from a cell tree (nothing for a missing cell).
  void LoadFromCell(PConstCell cell);
  // Writes them into a new cell tree; nothing (nullptr) when nothing was written.
  TCellHolder SaveToCell();

 protected:
  // Clears OnChange: nothing is announced while the container is being freed. Owners of
  // derived containers call it from the derived destructor's start.
  void BeforeDestruction() {
    OnChange = nullptr;
    OnMeasureChange = nullptr;
  }
  // The stored forms of ModifyFlags (FLAGS, 1 byte) and of style sets (FLAGS, 2 bytes, LE); a
  // cell of another data size raises "Несовпадение размера данных".
  static PCell ByteToCell(std::uint8_t value);
  static std::uint8_t CellToByte(PConstCell cell);
  static PCell WordToCell(std::uint16_t value);
  static std::uint16_t CellToWord(PConstCell cell);

 private:
  std::int32_t FUpdateCount = 0;
  std::uint8_t FPending = 0;  // bit 0: a change was remembered during an update
};

// Image style flags (bits of TKRImageContainer::Style).
using TKRImageStyle = std::uint16_t;
constexpr TKRImageStyle isStretch = 1;
constexpr TKRImageStyle isShrink = 2;
constexpr TKRImageStyle isHideIfLarger = 4;
constexpr TKRImageStyle isProportional = 8;
constexpr TKRImageStyle isFill = 16;
constexpr TKRImageStyle isHighlight = 32;
constexpr TKRImageStyle isPressed = 64;
constexpr TKRImageStyle isDisabled = 128;
constexpr TKRImageStyle isSelected = 256;

// ModifyFlags bits of the image container.
constexpr std::uint8_t imfImage = 1;
constexpr std::uint8_t imfStyle = 2;
constexpr std::uint8_t imfBorder = 4;

class TKRImageContainer : public TKRCustomContainer {
 public:
  TKRImageContainer();
  // The image that ImageFromAddr builds from the address, and the style, without announcing;
  // ImageAddr stays empty.
  TKRImageContainer(std::string_view address, TKRImageStyle style);
  // Clears both events, then releases the image.
  ~TKRImageContainer() override;

  TKRImageStyle Style() const { return FStyle; }
  void SetStyle(TKRImageStyle value);
  std::int32_t Border() const { return FBorder; }
  void SetBorder(std::int32_t value);
  std::int32_t FrameIndex() const { return FFrameIndex; }
  // Limited to the frames of GetImageInfo (0 when there are none).
  void SetFrameIndex(std::int32_t value);
  std::int32_t Resolution() const { return FResolution; }
  void SetResolution(std::int32_t value);
  std::uint8_t ModifyFlags = 0;
  const std::string& ImageAddr() const { return FImageAddr; }
  // "address#frame"; see the implementation for the steps.
  void SetImageAddr(const std::string& text);
  TKRImage* Image() const { return FImage.get(); }
  // Takes the image (frees the held one) when it differs; DoImageChanged, then Change.
  void SetImage(std::unique_ptr<TKRImage> image);

  // The bitmap information of the image's first part; a zero record without an image.
  TKRBitmapInfo GetImageInfo();
  // The size the image needs, borders included; a caller passes 0 for the axis it wants.
  plat::TSize GetSize(std::int32_t width, std::int32_t height);
  // A copy of the other container's image and its FrameIndex; nullptr raises "Передан nil".
  void CopyFrom(const TKRImageContainer* source);
  // Reads the image from a cell (made when none is held), then DoImageChanged and Change.
  void LoadImageFromCell(PConstCell cell);

  void SaveToSaver(TComponentSaver& saver) override;
  void LoadFromSaver(TComponentSaver& saver) override;
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect) override;
  void Clear() override;
  bool IsEmpty() const override { return FImage == nullptr; }

  // Fired whenever the held image object is replaced or reloaded.
  std::function<void(TKRCustomContainer* container)> OnImageChanged;
  virtual void DoImageChanged();

 private:
  TKRImageStyle FStyle = 0;
  std::int32_t FBorder = 0;
  std::int32_t FFrameIndex = 0;
  std::int32_t FResolution = 96;
  std::string FImageAddr;
  std::unique_ptr<TKRImage> FImage;

  // Stores the value limited to the picture's frames; announces when it changed.
  void LimitFrameIndex(std::int32_t value);
};

// The integer nearest to x, a half going to the even neighbour (single precision input).
std::int32_t NearestEven(float x);

}  // namespace kr
