// The standard skin ("Стандартный", current from start-up): bevelled, gradient-filled buttons
// and editors with rounded corners, gradient form headers and item selections, chamfered group
// boxes and dotted splitter grips. Also the drawing pieces that the light skin's tools share
// with these.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "platform/gui/bitmap.h"
#include "ui/skins/skin_tools.h"

namespace kr {

// Colours of the skins.
constexpr plat::TColor kSkinGrey = 0x808080;
constexpr plat::TColor kSkinSilver = 0xC0C0C0;
constexpr plat::TColor kSkinLight = 0xF0F0F0;

// --- Drawing shared by the tools of both skins ---

// The colour with n added to each of its R, G and B bytes, each kept within 0..255.
plat::TColor ShiftColor(plat::TColor color, int n);
// A 1-pixel pen polyline; the last point is left out.
void PaintPolyline(plat::TCanvas& canvas, plat::TColor color,
                   std::initializer_list<plat::TPoint> points);
// One-pixel lines on the sides in the set: left and top in one colour, right and bottom in the
// other (left (L, T)-(L, B), top (L, T)-(R, T), right (R-1, T)-(R-1, B), bottom (L, B-1)-(R, B-1)).
void PaintSideLines(plat::TCanvas& canvas, const plat::TRect& rect, TSkinBoxSides sides,
                    plat::TColor leftTop, plat::TColor rightBottom);
// The panel frame: patterned styles as the base tool; raised and sunken as one-pixel light and
// grey lines. Its inner rectangle: one pixel off each side for raised and sunken.
void PaintPanelFrame(TSkinToolCustom& tool, plat::TCanvas& canvas, const plat::TRect& rect,
                     TFrameStyle style, std::int32_t width, TSkinBoxSides sides, TDrawState state);
void GetPanelInnerRect(TSkinToolCustom& tool, const plat::TRect& rect, TFrameStyle style,
                       plat::TRect& inner, std::int32_t width, TSkinBoxSides sides);
// The form frame: raised and sunken as a two-pixel bevel on all four sides with the band inside
// outlined in silver; its inner rectangle: width + 2 off all four sides.
void PaintFormFrame(TSkinToolCustom& tool, plat::TCanvas& canvas, const plat::TRect& rect,
                    TFrameStyle style, std::int32_t width, TSkinBoxSides sides, TDrawState state);
void GetFormInnerRect(TSkinToolCustom& tool, const plat::TRect& rect, TFrameStyle style,
                      plat::TRect& inner, std::int32_t width, TSkinBoxSides sides);
// The group box frame around its caption, corners cut by two pixels when chamfered.
void PaintGroupBoxFrame(TCustomGroupBoxSkin& tool, plat::TCanvas& canvas, const plat::TRect& rect,
                        bool chamfered);
void GetGroupBoxInnerRect(const TCustomGroupBoxSkin& tool, const plat::TRect& rect,
                          plat::TRect& inner, TSkinBoxSides sides);
// The light-style group box: a line through the caption's middle.
void PaintLiteGroupBoxFrame(TCustomGroupBoxSkin& tool, plat::TCanvas& canvas,
                            const plat::TRect& rect);
void GetLiteGroupBoxInnerRect(TCustomGroupBoxSkin& tool, const plat::TRect& rect,
                              plat::TRect& inner);

// --- Tools of the standard skin ---

// Panels: raised and sunken as one-pixel light and grey lines.
class TNewPanelSkin : public TSkinToolCustom {
 public:
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Buttons: a vertical gradient by state and a two-pixel bevel.
class TButtonSkin : public TNewPanelSkin {
 public:
  void PaintBackground(const plat::TRect& rect, TDrawState state) override;
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Buttons and tabs with their corners cut in the parent's colour.
class TRoundedButtonSkin : public TButtonSkin {
 public:
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
};

// Grid headers: a button background with separators at the sides.
class TGridHeaderSkin : public TButtonSkin {
 public:
  TGridHeaderSkin();
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Splitters: a panel background with a grip of dots along the longer side.
class TSpacerSkin : public TNewPanelSkin {
 public:
  void PaintBackground(const plat::TRect& rect, TDrawState state) override;
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
};

// Edit fields: a focus mark in the lower-right corner and a sunken two-line frame.
class TEditSkin : public TSkinToolCustom {
 public:
  void PaintBackground(const plat::TRect& rect, TDrawState state) override;
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

class TRoundedEditSkin : public TEditSkin {
 public:
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
};

// Forms: silver with a two-pixel bevel.
class TPanelSkin : public TSkinToolCustom {
 public:
  void PaintBackground(const plat::TRect& rect, TDrawState state) override;
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

// Form headers: a vertical gradient whatever the state.
class TFormCaptionSkin : public TSkinToolCustom {
 public:
  void PaintBackground(const plat::TRect& rect, TDrawState state) override;
};

// Scroll bars: the base tool's looks.
class TScrollBarSkin : public TSkinToolCustom {};

// Items of lists, trees and menus: a gradient selection when focused, a grey one when pressed.
class TItemSkin : public TSkinToolCustom {
 public:
  TItemSkin();
  void PaintBackground(const plat::TRect& rect, TDrawState state) override;
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;

 private:
  plat::TBitmap FSelection{1, 40};  // focused look, built for FSelectionColor
  plat::TBitmap FPressed{1, 40};
  plat::TColor FSelectionColor;
};

class TGroupBoxSkin : public TCustomGroupBoxSkin {
 public:
  TGroupBoxSkin();
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

class TLiteGroupBoxSkin : public TCustomGroupBoxSkin {
 public:
  TLiteGroupBoxSkin();
  void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                  TSkinBoxSides sides, TDrawState state) override;
  void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                    std::int32_t width, TSkinBoxSides sides) override;
};

class TSkinStandart : public TSkinCustom {
 public:
  static constexpr const char* kName = "Стандартный";
  TSkinStandart();
  std::string GetSkinName() const override { return kName; }
  static TSkinClass SkinClass();
};

}  // namespace kr
