// The rows of the Gantt chart: every row is a tree item carrying chart elements at fixed
// positions. A band is a coloured bar from a start date to an end date with an optional label,
// which the user stretches by an edge or moves whole with the mouse; a graph is a step histogram
// of dated values over the whole date range of the row. Elements paint in list order, and the
// mouse finds the last element under it first, so later elements lie on top.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "charts/gantt/chart_primitives.h"
#include "charts/gantt/time_scales.h"
#include "foundation/containers/obj_list.h"
#include "ui/controls/text_container.h"
#include "ui/trees/tree_items.h"

namespace kr {

class TKRGanttPanel;
class TKRGanttTreeItem;

class TKRGanttItemElemCustom : public TObject {
 public:
  explicit TKRGanttItemElemCustom(TKRGanttTreeItem* item);
  ~TKRGanttItemElemCustom() override;

  std::int32_t Index = 0;  // the position in the row's Elements
  TKRGanttTreeItem* Item = nullptr;
  plat::TRect LastPaintRect{};  // empty when nothing was painted
  bool MouseTransparent = false;

  // Everything the element paints, in the panel's client coordinates.
  virtual void GetFullRect(plat::TCanvas& canvas, plat::TRect& rect) = 0;
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  // Coordinates are relative to the element's rectangle.
  virtual void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {}
  virtual void MouseMove(plat::TShiftState shift, int x, int y) {}
  virtual void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {}
  virtual void Paint(plat::TCanvas& canvas, const plat::TRect& clipRect) = 0;
  // The rectangle in row coordinates; the base gives an empty one.
  virtual void GetRect(plat::TRect& rect) { rect = {}; }
  virtual TDateTime GetStartDate() = 0;
  virtual TDateTime GetEndDate() = 0;

  // The row's panel; nil while the row is in no Gantt control.
  TKRGanttPanel* Panel() const;
  // GetRect moved by the row rectangle's left and top: client coordinates.
  plat::TRect GetPanelRect();
  // Repaints the last painted rectangle and the full rectangle.
  void Changed();
};

using TKRGanttBandMovedEvent = std::function<void(class TKRGanttBand* band, std::uint8_t dragMode)>;

// Drag modes and allowed moves: bit 1 the left edge, bit 2 the right edge.
inline constexpr std::uint8_t kBandLeftEdge = 1;
inline constexpr std::uint8_t kBandRightEdge = 2;
// A press this close to an edge takes that edge.
inline constexpr std::int32_t kBandEdgeGrip = 10;

class TKRGanttBand : public TKRGanttItemElemCustom {
 public:
  // Label centred both ways with an ellipsis, label right of the bar, label and bar shown.
  explicit TKRGanttBand(TKRGanttTreeItem* item);
  ~TKRGanttBand() override;

  TDateTime EndDate = 0;
  TDateTime StartDate = 0;
  plat::TColor Color = 0;
  std::int32_t VertRange[2] = {0, 0};  // percent of the row height; (0, 0) automatic
  TKRTextContainer& Label() { return *FLabel; }
  std::uint8_t LabelPlace = 1;  // 0 left of the bar, 1 right of it, 2 inside
  bool ShowLabel = true;
  bool ShowBand = true;
  bool Hot = false;
  std::uint8_t AllowedMoves = 0;
  std::uint8_t DragMode = 0;
  plat::TRect DragRect{};    // client coordinates
  plat::TPoint DragStart{};  // element coordinates
  std::int32_t CaptureCount = 0;
  TKRGanttBandMovedEvent OnMoved;

  void SetStartDate(TDateTime value);
  void SetEndDate(TDateTime value);
  void SetColor(plat::TColor value);
  void SetVertRange(std::int32_t top, std::int32_t bottom);
  void SetLabelPlace(std::uint8_t value);
  void SetShowLabel(bool value);
  void SetShowBand(bool value);
  void SetHot(bool value);

  // The label's rectangle beside or inside the band rectangle (client coordinates).
  plat::TRect GetLabelRect(plat::TCanvas& canvas, const plat::TRect& bandRect);
  // 1 left edge, 2 right edge, 3 middle, masked with AllowedMoves.
  std::uint8_t HitZone(int x);
  void Capture();
  void Release();
  // Three nested XOR focus rectangles at DragRect; drawing twice erases.
  void DrawDragFrame();

  void GetFullRect(plat::TCanvas& canvas, plat::TRect& rect) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void Paint(plat::TCanvas& canvas, const plat::TRect& clipRect) override;
  void GetRect(plat::TRect& rect) override;
  TDateTime GetStartDate() override { return StartDate; }
  TDateTime GetEndDate() override { return EndDate; }

 private:
  std::unique_ptr<TKRTextContainer> FLabel;
  bool FFrameShown = false;
};

// A chart scale that places values as dates on a time scale; Length is ignored.
class TGraphicGanttScale : public TGraphicScale {
 public:
  TScaleInfo* ScaleInfo = nullptr;  // not owned
  std::int32_t ValueToPixel(std::int32_t length, double value) override;
  double PixelToValue(std::int32_t pixel, std::int32_t length) override;
};

class TKRGanttGraphic : public TKRGanttItemElemCustom {
 public:
  explicit TKRGanttGraphic(TKRGanttTreeItem* item);

  TGraphic& Chart() { return *FChart; }
  TGraphicGanttScale* DateScale() const { return FDateScale; }
  TGraphicHistogramm* Curve() const { return FCurve; }
  TGraphicZeroLine* ZeroLine() const { return FZeroLine; }
  // Frees the old curve and adds the new one to the chart.
  void SetCurve(std::unique_ptr<TGraphicHistogramm> curve);
  plat::TPen& ZeroLinePen() { return FZeroLine->Pen; }
  TGraphicScale& VertScale() { return *FChart->VertScale(); }

  void GetFullRect(plat::TCanvas& canvas, plat::TRect& rect) override { rect = {}; }
  void Paint(plat::TCanvas& canvas, const plat::TRect& clipRect) override;
  void GetRect(plat::TRect& rect) override;
  TDateTime GetStartDate() override;
  TDateTime GetEndDate() override;

 private:
  std::unique_ptr<TGraphic> FChart;
  TGraphicGanttScale* FDateScale = nullptr;  // owned by the chart
  TGraphicHistogramm* FCurve = nullptr;      // owned by the chart
  TGraphicZeroLine* FZeroLine = nullptr;     // owned by the chart
};

class TKRGanttTreeItem : public TKRTreeItem {
 public:
  explicit TKRGanttTreeItem(TObject* parent = nullptr, const std::string& text = std::string());
  ~TKRGanttTreeItem() override;

  // The Gantt panel of the row's control (found on first use, then kept).
  TKRGanttPanel* Panel();
  TObjList& Elements() { return FElements; }
  int ElementCount() const { return FElements.Count(); }
  // Nil at or past the count, and for an empty position.
  TKRGanttItemElemCustom* GetElement(int index) const;
  // Stores the element (owned) at the position, growing the list with empty positions and
  // freeing an element held there; sets the element's Index.
  void PutElement(int index, TKRGanttItemElemCustom* element);

  // The row in the panel's client coordinates, set by the panel on every paint (the tree's own
  // row rectangle is TKRCustomTreeItem::RowRect).
  const plat::TRect& RowRect() const { return FGanttRowRect; }
  void SetGanttRowRect(const plat::TRect& rect) { FGanttRowRect = rect; }
  // The row's height in the tree.
  std::int32_t RowHeight();

  TKRGanttItemElemCustom* HoverElement = nullptr;
  TKRGanttItemElemCustom* CapturedElement = nullptr;

  // The captured element, else the last element (not mouse-transparent) whose rectangle holds
  // the point (row coordinates).
  TKRGanttItemElemCustom* ElementAt(plat::TPoint point);
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point);
  void MouseMove(plat::TShiftState shift, plat::TPoint point);
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point);
  void MouseLeave();
  void Paint(plat::TCanvas& canvas, const plat::TRect& clipRect);
  // An element is going away: the row and the panel forget it.
  void ElementGone(TKRGanttItemElemCustom* element);

 private:
  TObjList FElements{omObject};
  plat::TRect FGanttRowRect{};
  TKRGanttPanel* FPanel = nullptr;
};

}  // namespace kr
