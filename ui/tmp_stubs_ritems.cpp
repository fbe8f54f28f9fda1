// TEMPORARY stand-ins, removed at merge
#include "ui/reports/report_items.h"

namespace kr {

// The expander of the mover's header, reduced to what the items need.
class TExpander {
 public:
  explicit TExpander(TObject* owner) : Owner(owner) {}
  TObject* Owner;
};

void TExpanderDeleter::operator()(TExpander* expander) const { delete expander; }

TExpander* TKRReportItem::GetExpander() {
  if (!FExpander) FExpander.reset(new TExpander(this));
  return FExpander.get();
}

}  // namespace kr

// --- The page of the page helper, reduced to what the items and their tests need ---
#include <cmath>

#include "ui/reports/report_page.h"

namespace kr {

class TReportSelector {};
class TKRReportMover {};

TKRReportPageCustom::TKRReportPageCustom(plat::TComponent* owner) : TKRScrollPanel(owner) {
  FUnitScaleX = FUnitScaleY = 0.4;
  UpdateScale();
  UpdateGridStep();
}

TKRReportPageCustom::~TKRReportPageCustom() {
  FDestroying = true;
  FItems.reset();
  FSelection.reset();
}

void TKRReportPageCustom::AddItem(TKRReportItem* item) {
  if (!FItems) FItems = std::make_unique<TRepItemList>(omObject);
  FItems->Add(static_cast<TObject*>(item));
  RequestRealign(item);
}

void TKRReportPageCustom::RemoveItem(TKRReportItem* item) {
  if (!FItems) return;
  const int index = FItems->IndexOf(static_cast<TObject*>(item));
  if (index >= 0) FItems->ExtractAt(index);
  RequestRealign(nullptr);
}

int TKRReportPageCustom::GetItemCount() const { return FItems ? FItems->Count() : 0; }
TKRReportItem* TKRReportPageCustom::GetItem(int index) const { return FItems->GetItem(index); }
TKRReportItem* TKRReportPageCustom::GetSelected(int index) const { return (*FSelection)[index]; }

void TKRReportPageCustom::AddSelected(TKRReportItem* item) {
  if (!FSelection) FSelection = std::make_unique<std::vector<TKRReportItem*>>();
  FSelection->push_back(item);
}

void TKRReportPageCustom::RemoveSelected(TKRReportItem* item) {
  if (!FSelection) return;
  std::erase(*FSelection, item);
}

void TKRReportPageCustom::ClearSelection() {
  if (!FSelection) return;
  while (!FSelection->empty()) FSelection->back()->SetSelected(false);
  FSelection.reset();
}

plat::TRect TKRReportPageCustom::ItemClientRect(TKRReportItem* item) const {
  plat::TRect r = PageRectToClient(item->GetAbsoluteRect());
  ++r.Right;
  ++r.Bottom;
  return r;
}

plat::TPoint TKRReportPageCustom::PageToClient(plat::TPoint p) const {
  return {static_cast<std::int32_t>(std::lrint(p.X * FScaleX)) + FPageRect.Left,
          static_cast<std::int32_t>(std::lrint(p.Y * FScaleY)) + FPageRect.Top};
}

plat::TRect TKRReportPageCustom::PageRectToClient(const plat::TRect& r) const {
  const plat::TPoint a = PageToClient({r.Left, r.Top});
  const plat::TPoint b = PageToClient({r.Right, r.Bottom});
  return {a.X, a.Y, b.X, b.Y};
}

double TKRReportPageCustom::GetZoom() { return FZoomMode == zmFixed ? FZoom : 1.0; }

void TKRReportPageCustom::SetScale(double zoom) {
  if (zoom == FZoom) return;
  FZoom = zoom;
  UpdateScale();
  UpdateGridStep();
}

void TKRReportPageCustom::SetUnitScale(double x, double y) {
  FUnitScaleX = x;
  FUnitScaleY = y;
  UpdateScale();
  UpdateGridStep();
}

void TKRReportPageCustom::UpdateScale() {
  FScaleX = GetZoom() * FUnitScaleX;
  FScaleY = GetZoom() * FUnitScaleY;
}

void TKRReportPageCustom::UpdateGridStep() {
  std::int32_t step = 1;
  while (step * FScaleX < 4 || step * FScaleY < 4) {
    step = step == 1 ? 2 : step == 2 ? 5 : step == 10 ? 25 : step * 2;
    if (step > (1 << 24)) break;
  }
  FGridStep = step;
}

void TKRReportPageCustom::RequestRealign(TKRReportItem* item) {
  if (UpdateCount != 0 || RealignSuspended) {
    RealignPending = true;
    return;
  }
  RealignItems(item);
  RealignPending = false;
}

void TKRReportPageCustom::InvalidateLevelPanel() {}
void TKRReportPageCustom::PaintGrid(plat::TCanvas&, const plat::TRect&) {}
void TKRReportPageCustom::SaveToMaker(TObjMaker& maker) { TKRScrollPanel::SaveToMaker(maker); }
void TKRReportPageCustom::LoadFromMaker(TObjMaker& maker) { TKRScrollPanel::LoadFromMaker(maker); }
void TKRReportPageCustom::Scrolled(TKRCustomScrollBar*, std::int32_t&) {}
void TKRReportPageCustom::PaintContent(plat::TCanvas&) {}
void TKRReportPageCustom::Recalculate() {}
void TKRReportPageCustom::DoDblClick(const TKRClickRec& click) { TKRScrollPanel::DoDblClick(click); }
void TKRReportPageCustom::WndProc(plat::TMessage& message) { TKRScrollPanel::WndProc(message); }
void TKRReportPageCustom::Resize() { TKRScrollPanel::Resize(); }
void TKRReportPageCustom::VisibleChanging() { TKRScrollPanel::VisibleChanging(); }
void TKRReportPageCustom::MouseDown(plat::TMouseButton b, plat::TShiftState s, int x, int y) {
  TKRScrollPanel::MouseDown(b, s, x, y);
}
void TKRReportPageCustom::MouseMove(plat::TShiftState s, int x, int y) {
  TKRScrollPanel::MouseMove(s, x, y);
}
void TKRReportPageCustom::MouseUp(plat::TMouseButton b, plat::TShiftState s, int x, int y) {
  TKRScrollPanel::MouseUp(b, s, x, y);
}

}  // namespace kr
