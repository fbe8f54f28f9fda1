// Custom controls (the VCL's TCustomControl): a windowed control that paints itself through a
// canvas. For each WM_PAINT the canvas is bound to the window's backing store at the control's
// client origin, clipped to the update region, and the virtual Paint draws; afterwards the
// canvas is unbound again, so outside painting it only measures text.
//
// Also here: the canvas painter and measurer of the hint window, which the application
// installs when it starts.
#pragma once

#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/win_control.h"

namespace kr::plat {

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner = nullptr);
  ~TCustomControl() override;

  // Pen, brush and font stay from one paint to the next; the clip is the update region anew.
  TCanvas& Canvas() { return FCanvas; }

  void PaintWindow(const TPaintContext& context) override;

 protected:
  // Draws the control on Canvas (client coordinates). The base draws nothing.
  virtual void Paint() {}
  // The paint in progress (nullptr outside painting): its update region, in client
  // coordinates, tells what needs drawing.
  const TPaintContext* PaintContext() const { return FPaintContext; }

 private:
  TCanvas FCanvas;
  const TPaintContext* FPaintContext = nullptr;
};

// The hint window's picture on the canvas: the tooltip colour inside a 1-pixel frame, the text
// (1251, several lines allowed) in the hint font at the padding.
void PaintHintWindow(const TPaintContext& context, const std::string& text);
// The hint window's size for a text: the text's extent (lines broken at the screen width) plus
// frame and padding.
TSize MeasureHintWindow(const std::string& text);

}  // namespace kr::plat
