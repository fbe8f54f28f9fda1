// The Gantt chart control: a tree of rows on the left, a splitter, and on the right a scrolling
// time panel with a two-row date header, one chart row beside every tree row (its bands and
// graphs), grey stripes on alternate rows and a current-date line that the user may drag. The
// tree and the panel scroll vertically together; the control knows no data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "charts/gantt/gantt_rows.h"
#include "charts/gantt/time_scales.h"
#include "platform/gui/timers.h"
#include "ui/controls/scroll.h"
#include "ui/extctrls/splitter.h"
#include "ui/trees/tree_search.h"

namespace kr {

class TKRGanttTreeCtrl;

// Cursor kinds the panel shows (as TKRCursor::SetKind).
inline constexpr std::uint8_t kGanttCursorDefault = 0;
inline constexpr std::uint8_t kGanttCursorHand = 2;
inline constexpr std::uint8_t kGanttCursorWestEast = 4;
// The auto-scroll period while the current-date line is dragged outside the view.
inline constexpr std::uint32_t kGanttAutoScrollInterval = 50;

class TKRGanttTree : public TKRTree {
 public:
  using TKRTree::TKRTree;
  ~TKRGanttTree() override;

  plat::TNotifyEvent OnRecalc;
  plat::TNotifyEvent OnSelectionChanged;

  void Recalculate() override;
  void SelectionChanged() override;

 private:
  bool FDestroying = false;
};

class TKRGanttPanel : public TKRCustomScrollPanel {
 public:
  // Skin kind 1, header 40, preset tsDays, margin 20, current-date colour $C0C0C0, range
  // 01.06.2007 .. 05.03.2008.
  explicit TKRGanttPanel(plat::TComponent* owner = nullptr);
  ~TKRGanttPanel() override;

  std::int32_t HeaderHeight = 40;
  TDateTime EndDate = 0;
  TDateTime StartDate = 0;
  TScaleInfo* UpperScale() const { return FUpperScale.get(); }
  TScaleInfo* LowerScale() const { return FLowerScale.get(); }
  bool ScalesValid = false;
  std::uint8_t ScaleIndex = tsDays;
  plat::TNotifyEvent OnRecalc;
  TKRGanttTree* Tree() const { return FTree; }
  bool ShowGrayRows = false;
  std::int32_t Margin = 20;
  TDateTime CurrentDate = 0;
  bool DraggingCurrentDate = false;
  TDateTime DragDate = 0;
  std::int32_t GrabOffset = 0;
  plat::TColor CurDateColor = 0xC0C0C0;
  plat::TTimer* AutoScrollTimer() const { return FAutoScrollTimer.get(); }
  plat::TNotifyEvent OnCurDateChanged;
  // A left double click in the panel, with its point in client-panel coordinates; the rows do
  // not see that press.
  std::function<void(TKRGanttPanel* panel, plat::TPoint point)> OnRowDblClick;
  bool AllowMoveCurDate = false;
  TKRGanttTreeItem* HoverItem = nullptr;
  std::uint8_t CursorKind = kGanttCursorDefault;
  TKRGanttTreeItem* CapturedItem = nullptr;
  TKRGanttItemElemCustom* ClickedElement = nullptr;

  // HorzScroll position - Margin: scale pixel p lies at client x = p - ScrollOffset.
  std::int32_t ScrollOffset() const;
  // Rows laid out (their row rectangles computed) by the last paint.
  int RowsLaidOut() const { return FRowsLaidOut; }

  void SetScale(int preset);
  void SetStartDate(TDateTime date);
  void SetEndDate(TDateTime date);
  void EnsureScales();
  void SetCurrentDate(TDateTime date);
  void SetCurDateColor(plat::TColor color);
  void SetShowGrayRows(bool value);
  void SetTree(TKRGanttTree* tree);
  TDateTime DateAtX(std::int32_t x);
  TDateTime ViewStartDate();
  void ScrollDateToLeft(TDateTime date);
  TDateTime DateAtXClamped(std::int32_t x);
  plat::TRect CurrentDateRect(TDateTime date);
  // The row rectangle (client coordinates) of a row of the tree.
  plat::TRect ComputeRowRect(TKRGanttTreeItem* item);
  TKRGanttTreeItem* RowAt(plat::TPoint point);
  TKRGanttTreeItem* ItemAt(plat::TPoint point);
  void GetItemsDateRange(TDateTime& start, TDateTime& end);
  // A row or element is going away: the panel forgets it.
  void ItemGone(TKRGanttTreeItem* item);
  void ElementGone(TKRGanttItemElemCustom* element);

  void Recalculate() override;
  void ClientResized() override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;
  void PaintContent(plat::TCanvas& canvas) override;
  plat::TPoint GetTargetPoint() override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  bool DoMouseWheel(plat::TShiftState shift, int wheelDelta, plat::TPoint mousePos) override;

 private:
  void PaintHeader(plat::TCanvas& canvas, const plat::TRect& clipBox, const plat::TRect& content);
  // The date the dragged current-date line stands for with the mouse at x (client).
  TDateTime DragDateAt(std::int32_t x);
  void AutoScroll();
  void StopAutoScroll();
  void TreeSelectionChanged();

  std::unique_ptr<TScaleInfo> FUpperScale;
  std::unique_ptr<TScaleInfo> FLowerScale;
  TKRGanttTree* FTree = nullptr;
  std::unique_ptr<plat::TTimer> FAutoScrollTimer;
  int FRowsLaidOut = 0;
};

class TKRGanttTreeCtrl : public TKRCustomPanel {
 public:
  // "SpacerPos": the splitter's position (hundredths of a percent); "CurDateColor": the
  // current-date line's colour. Each is applied on load only when present.
  KR_FIELDS(TKRGanttTreeCtrl, TKRCustomPanel,
            plat::IntegerField<&TKRGanttTreeCtrl::StoredSpacerPos,
                               &TKRGanttTreeCtrl::LoadSpacerPos>("SpacerPos"),
            plat::IntegerField<&TKRGanttTreeCtrl::StoredCurDateColor,
                               &TKRGanttTreeCtrl::LoadCurDateColor>("CurDateColor"))

  explicit TKRGanttTreeCtrl(plat::TComponent* owner = nullptr);
  ~TKRGanttTreeCtrl() override;

  TKRGanttTree* Tree() const { return FTree; }
  TKRSpacer* Spacer() const { return FSpacer; }
  TKRGanttPanel* Panel() const { return FPanel; }
  bool ShowColumns() const { return FShowColumns; }
  void SetShowColumns(bool value);

  // The message hook of the three children: in design mode the whole control is selected and
  // moved as one piece.
  void DesignHook(TObject* sender, plat::TMessage& message);

 private:
  void SyncScrollBars();
  void SyncVertical(TKRCustomScrollBar* from, std::int32_t position);
  static std::int32_t StoredSpacerPos(const TKRGanttTreeCtrl& control);
  static void LoadSpacerPos(TKRGanttTreeCtrl& control, std::int32_t value);
  static std::int32_t StoredCurDateColor(const TKRGanttTreeCtrl& control);
  static void LoadCurDateColor(TKRGanttTreeCtrl& control, std::int32_t value);

  TKRGanttTree* FTree = nullptr;  // owned as child controls
  TKRSpacer* FSpacer = nullptr;
  TKRGanttPanel* FPanel = nullptr;
  bool FShowColumns = false;
  bool FSyncingVert = false;
};

}  // namespace kr
