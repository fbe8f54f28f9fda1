// The shape control: a filled figure (a rectangle with rounded or sharp corners, or an ellipse)
// inside a panel's content rectangle, in one colour or a linear gradient of two, each with its
// own opacity. Decoration shapes on designed forms show it.
//
// Stored settings: the panel's keys, then (INT cells, "Antialiased" a BOOL cell):
//   "ShapeColor"    colour of the figure, the start of a gradient     default $808080
//   "Transparency"  opacity of that colour, 0 invisible .. 255 opaque  default 255
//   "RoundSize"     corner radius of a rectangle in pixels; 0 sharp   default 20
//   "ShapeType"     0 rectangle, 1 ellipse; another value: no figure  default 0
//   "Antialiased"   smoothed edges                                    default true
//   "Gradient"      0 solid, 1 left to right, 2 top to bottom         default 0
//   "ShapeColor2"   end colour of a gradient                          default 0
//   "Transparency2" opacity of the end colour                         default 0
// A stored opacity outside 0..255 loads as the default; a missing key leaves the value as it is.
#pragma once

#include <cstdint>

#include "platform/gui/types.h"
#include "ui/controls/panel.h"

namespace kr {

// ShapeType values.
inline constexpr std::uint8_t kShapeRectangle = 0;
inline constexpr std::uint8_t kShapeEllipse = 1;
// Gradient values.
inline constexpr std::uint8_t kShapeSolid = 0;
inline constexpr std::uint8_t kShapeGradientHorizontal = 1;
inline constexpr std::uint8_t kShapeGradientVertical = 2;

class TKRShape : public TKRCustomPanel {
 public:
  explicit TKRShape(plat::TComponent* owner = nullptr);

  plat::TColor ShapeColor() const { return FShapeColor; }
  std::int32_t Transparency() const { return FTransparency; }
  std::int32_t RoundSize() const { return FRoundSize; }
  std::uint8_t ShapeType() const { return FShapeType; }
  bool Antialiased() const { return FAntialiased; }
  std::uint8_t Gradient() const { return FGradient; }
  plat::TColor ShapeColor2() const { return FShapeColor2; }
  std::int32_t Transparency2() const { return FTransparency2; }

  // Each stores the value and repaints only when it changed. An opacity is kept within 0..255.
  void SetShapeColor(plat::TColor value);
  void SetTransparency(std::int32_t value);
  void SetRoundSize(std::int32_t value);
  void SetShapeType(std::uint8_t value);
  void SetAntialiased(bool value);
  void SetGradient(std::uint8_t value);
  void SetShapeColor2(plat::TColor value);
  void SetTransparency2(std::int32_t value);

  // Whether the next paint draws through an off-screen picture of the content rectangle
  // (smoothed or not fully opaque) rather than on the canvas directly.
  bool DrawsOffScreen() const { return FAntialiased || FTransparency < 255; }

  KR_FIELDS(TKRShape, TKRCustomPanel,
            plat::IntegerField<&TKRShape::ShapeColor, &TKRShape::SetShapeColor>("ShapeColor"),
            plat::IntegerField<&TKRShape::Transparency, &TKRShape::SetTransparency>(
                "Transparency")
                .Default(255)
                .Range(0, 255),
            plat::IntegerField<&TKRShape::RoundSize, &TKRShape::SetRoundSize>("RoundSize")
                .Default(20),
            plat::IntegerField<&TKRShape::ShapeType, &TKRShape::SetShapeType>("ShapeType")
                .Range(0, 255),
            plat::BooleanField<&TKRShape::Antialiased, &TKRShape::SetAntialiased>(
                "Antialiased")
                .Default(1),
            plat::IntegerField<&TKRShape::Gradient, &TKRShape::SetGradient>("Gradient")
                .Range(0, 255),
            plat::IntegerField<&TKRShape::ShapeColor2, &TKRShape::SetShapeColor2>(
                "ShapeColor2"),
            plat::IntegerField<&TKRShape::Transparency2, &TKRShape::SetTransparency2>(
                "Transparency2")
                .Range(0, 255))

 protected:
  // The panel's background and frame, then the figure in the content rectangle.
  void Paint() override;

 private:
  plat::TColor FShapeColor = 0x808080;
  std::int32_t FTransparency = 255;
  std::int32_t FRoundSize = 20;
  std::uint8_t FShapeType = kShapeRectangle;
  bool FAntialiased = true;
  std::uint8_t FGradient = kShapeSolid;
  plat::TColor FShapeColor2 = 0;
  std::int32_t FTransparency2 = 0;
};

}  // namespace kr
