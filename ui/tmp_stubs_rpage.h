// TEMPORARY stand-ins, removed at merge
// The mover, the rubber band and the expander until report_mover.h lands; included only by the
// report page's own sources.
#pragma once

#include <limits>

#include "platform/gui/canvas.h"
#include "ui/reports/report_page.h"

namespace kr {

class TExpander {
 public:
  explicit TExpander(TObject* owner) : Owner(owner) {}
  TObject* Owner;
};

class TKRReportMover {};

class TReportSelector {
 public:
  TReportSelector(TKRReportPageCustom* page, plat::TPoint point)
      : Page(page), CurrentPoint(point), StartPoint(point) {}
  plat::TRect GetRect() const {
    return {std::min(StartPoint.X, CurrentPoint.X), std::min(StartPoint.Y, CurrentPoint.Y),
            std::max(StartPoint.X, CurrentPoint.X), std::max(StartPoint.Y, CurrentPoint.Y)};
  }
  void MoveTo(plat::TPoint point) { CurrentPoint = point; }
  void SetRect(const plat::TRect& rect) {
    StartPoint = rect.TopLeft();
    CurrentPoint = {rect.Right, rect.Bottom};
  }
  TKRReportPageCustom* Page;
  plat::TPoint CurrentPoint, StartPoint;
};

// The page's move operations (report_mover.cpp once it lands): no move ever starts.
inline bool TKRReportPageCustom::BeginItemDrag(plat::TPoint) { return false; }
inline void TKRReportPageCustom::DragItems(plat::TPoint) {}
inline void TKRReportPageCustom::EndItemDrag(plat::TPoint) {}
inline void TKRReportPageCustom::DrawDragOutlines(bool, const plat::TRect*) {}

}  // namespace kr
