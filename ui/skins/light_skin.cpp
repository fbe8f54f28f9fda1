/*
 * Gives the light skin its painting tools, mostly by passing the tool, its bound canvas and the
 * geometry to shared free functions such as PaintPanelFrame. Buttons, items and grid headers first
 * replace the style or width they are given. Painting needs a canvas bound by BeginPaint, while
 * the inner rectangles are requested without one. The skin's constructor assigns a tool to each
 * kind.
 */
#include "ui/skins/light_skin.h"

#include "ui/skins/standard_skin.h"

namespace kr {

// The tool passes itself along so that the shared routine can reach the colours the caller set on
// it.
void TSkinToolPanel::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                TSkinBoxSides sides, TDrawState state) {
  PaintPanelFrame(*this, PaintCanvas(), rect, style, width, sides, state);
}

void TSkinToolPanel::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                  std::int32_t width, TSkinBoxSides sides) {
  GetPanelInnerRect(*this, rect, style, inner, width, sides);
}

void TSkinToolButton::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                 TSkinBoxSides sides, TDrawState state) {
  // The caller's style and width are ignored. With pressed and hot set, state is 5 and 5 & 1 is
  // nonzero, so the frame is sunken.
  TSkinToolPanel::PaintFrame(rect, state & dsPressed ? fsSunken : fsRaised, 1, sides, state);
}

void TSkinToolButton::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                   std::int32_t width, TSkinBoxSides sides) {
  // Calls the base inset directly, bypassing the panel's routine. The fixed 1 must match the width
  // in PaintFrame: 0,0,80,24 with all sides gives 1,1,79,23.
  TSkinToolCustom::GetInnerRect(rect, style, inner, 1, sides);
}

void TSkinToolItem::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                               TSkinBoxSides sides, TDrawState state) {
  // GetInnerRect is inherited and still receives the caller's width, so content does not shift
  // when an item's state changes.
  TSkinToolPanel::PaintFrame(rect, style, state == 0 ? 0 : width, sides, state);
}

void TSkinToolHeader::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                 TSkinBoxSides sides, TDrawState state) {
  // A pressed header stays raised; the state is still handed on.
  TSkinToolPanel::PaintFrame(rect, fsRaised, 1, sides, state);
}

void TSkinToolHeader::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                   std::int32_t width, TSkinBoxSides sides) {
  TSkinToolCustom::GetInnerRect(rect, style, inner, 1, sides);
}

void TSkinToolForm::PaintBackground(const plat::TRect& rect, TDrawState state) {
  plat::TCanvas& canvas = PaintCanvas();
  // Neither BackColor nor the draw state matters here. PaintsSolidBackground lists this class, so
  // the fill must stay one solid colour.
  canvas.Brush = plat::TBrush{kSkinSilver, plat::bsSolid};
  canvas.FillRect(rect);
}

void TSkinToolForm::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                               TSkinBoxSides sides, TDrawState state) {
  PaintFormFrame(*this, PaintCanvas(), rect, style, width, sides, state);
}

void TSkinToolForm::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                 std::int32_t width, TSkinBoxSides sides) {
  GetFormInnerRect(*this, rect, style, inner, width, sides);
}

// Replaces the base tool's black default; a caller may still set another colour before painting.
TSkinToolGroupBox::TSkinToolGroupBox() { FrameColor = 0xE06828; }

void TSkinToolGroupBox::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                   TSkinBoxSides sides, TDrawState state) {
  // Only the rectangle counts for the frame: style, width, sides and state are not passed on.
  PaintGroupBoxFrame(*this, PaintCanvas(), rect, false);
}

void TSkinToolGroupBox::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                     std::int32_t width, TSkinBoxSides sides) {
  GetGroupBoxInnerRect(*this, rect, inner, sides);
}

TSkinToolGroupBoxLite::TSkinToolGroupBoxLite() { FrameColor = 0xE06828; }

void TSkinToolGroupBoxLite::PaintFrame(const plat::TRect& rect, TFrameStyle style,
                                       std::int32_t width, TSkinBoxSides sides, TDrawState state) {
  PaintLiteGroupBoxFrame(*this, PaintCanvas(), rect);
}

void TSkinToolGroupBoxLite::GetInnerRect(const plat::TRect& rect, TFrameStyle style,
                                         plat::TRect& inner, std::int32_t width,
                                         TSkinBoxSides sides) {
  GetLiteGroupBoxInnerRect(*this, rect, inner);
}

// Kinds that look alike still get separate objects, so colours set on the editor's tool do not
// leak into the panel's. Covers kinds 0 to 12, leaving no null tool.
TSkinLite::TSkinLite() {
  SetTool(skPanel, std::make_unique<TSkinToolPanel>());
  SetTool(skEditor, std::make_unique<TSkinToolPanel>());
  SetTool(skButton, std::make_unique<TSkinToolButton>());
  SetTool(skForm, std::make_unique<TSkinToolForm>());
  SetTool(skFormHeader, std::make_unique<TSkinToolPanel>());
  SetTool(skTab, std::make_unique<TSkinToolPanel>());
  SetTool(skPage, std::make_unique<TSkinToolPanel>());
  SetTool(skItem, std::make_unique<TSkinToolItem>());
  SetTool(skScrollBar, std::make_unique<TSkinToolPanel>());
  SetTool(skGridHeader, std::make_unique<TSkinToolHeader>());
  SetTool(skGroupBox, std::make_unique<TSkinToolGroupBox>());
  SetTool(skGroupBoxLight, std::make_unique<TSkinToolGroupBoxLite>());
  SetTool(skSplitter, std::make_unique<TSkinToolPanel>());
}

TSkinClass TSkinLite::SkinClass() {
  // The lambda captures nothing, so it converts to the plain function pointer in TSkinClass. Its
  // result must be exactly unique_ptr<TSkinCustom>, hence the explicit conversion.
  return {kName, [] { return std::unique_ptr<TSkinCustom>(std::make_unique<TSkinLite>()); }};
}

}  // namespace kr
