// Report pages: the scrollable canvas that shows one printed page at a zoom, a white sheet with
// a shadow on a grey background, an optional grid, the printable area's outline, margin texts and
// a tree of report items drawn on it; and the report form that holds such pages as tabs.
//
// Page geometry is in page units of a tenth of a millimetre: a new page is an A4 sheet of
// 2100 x 2980 units with the printable rectangle (100, 100, 2000, 2880). Pixels per page unit at
// zoom 1 (the unit scale) come from the screen width divided by a reference display width that
// the runtime sets from its display-size setting.
//
// Mouse, keyboard, selection and the level panel are in report_input.cpp; the moving of items
// (BeginItemDrag, DragItems, EndItemDrag, DrawDragOutlines) lives with the mover in
// report_mover.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/signals.h"
#include "platform/gui/bitmap.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/scroll.h"

namespace kr {

class TKRReportItem;     // report items (report_items.h)
class TRepItemList;
class TExpander;         // the mover, the expander and the rubber band (report_mover.h)
class TKRReportMover;
class TReportSelector;
class TKRLevelPanel;     // report_input.h
class TKRReportForm;
class TKRTextContainer;
class TKRComboBox;
class TKRTabControl;
class TKRImagePanel;
class TKRAction;

// The default page, in page units.
constexpr std::int32_t kReportPageWidth = 2100;
constexpr std::int32_t kReportPageHeight = 2980;
constexpr plat::TRect kReportPrintRect{100, 100, 2000, 2880};
// Pixels of background kept around the sheet, and the two margin-text rows' slot count.
constexpr std::int32_t kReportPageMargin = 50;
constexpr int kReportHeaderSlots = 12;
// Pixels per inch of a font drawn at a page scale: pixels per page unit times this factor.
constexpr double kPageUnitsPerInch = 254.04157;

// Page option bits.
constexpr std::uint8_t rpoCenterHorz = 1;
constexpr std::uint8_t rpoCenterVert = 2;
constexpr std::uint8_t rpoShadow = 4;
constexpr std::uint8_t rpoGrid = 8;
constexpr std::uint8_t rpoPrintRect = 16;
constexpr std::uint8_t rpoNoDrag = 32;
constexpr std::uint8_t rpoBorder = 64;
constexpr std::uint8_t rpoArrowsAll = 128;
constexpr std::uint8_t kReportPageDefaultOptions = 95;

// Zoom modes.
constexpr std::uint8_t zmFixed = 0;
constexpr std::uint8_t zmWholePage = 1;
constexpr std::uint8_t zmPageWidth = 2;

// Pixel and page-unit results of the page's arithmetic are held within this many units of 0, so
// that extreme zooms, page sizes or a zero scale give huge but sound coordinates, and sums of a
// few of them stay inside 32 bits.
constexpr std::int32_t kReportCoordLimit = 1 << 29;
// Rounds half to even and holds the result within kReportCoordLimit; not-a-number gives 0.
std::int32_t RoundToCoord(double value);
std::int32_t ClampToCoord(std::int64_t value);

using TReportSelectionEvent =
    std::function<void(TObject* sender, TKRReportItem* item, bool selected)>;

// --- The default unit scale, shared by all pages ---
// Pixels per page unit: max(0, primary screen width) / the reference display width.
double DefaultUnitScale();
// The reference display size in page units; (3200, 2400) at start (the height is not used).
plat::TSize ReferenceDisplaySize();
// A width of 0 or below is ignored and the previous size kept.
void SetReferenceDisplaySize(plat::TSize size);
// Recomputes the default unit scale from the screen width now; pages made afterwards take it.
void UpdateScreenScale();

// --- Generation-wide page signal and counter of page reports ---
// The reports emit it before a report is produced and at every new printed page.
TSignal& ReportPageSignal();
// The page counter that goes with the signal (set by the reports; 0 at start).
std::int32_t& ReportPageCount();

class TKRReportPageCustom : public TKRScrollPanel {
 public:
  explicit TKRReportPageCustom(plat::TComponent* owner = nullptr);
  ~TKRReportPageCustom() override;

  // --- Items (called by the items when their parent becomes or stops being this page) ---
  void AddItem(TKRReportItem* item);
  void RemoveItem(TKRReportItem* item);
  int GetItemCount() const;
  TKRReportItem* GetItem(int index) const;
  TRepItemList* Items() const { return FItems.get(); }
  TExpander* GetExpander();

  // --- Selection (report_input.cpp) ---
  int GetSelectedCount() const { return static_cast<int>(FSelection ? FSelection->size() : 0); }
  TKRReportItem* GetSelected(int index) const;
  const std::vector<TKRReportItem*>* Selection() const { return FSelection.get(); }
  // Client pixels (a rubber band's rectangle).
  void SelectInRect(const plat::TRect& rect);
  void ClearSelection();
  // Called only by TKRReportItem::SetSelected.
  void AddSelected(TKRReportItem* item);
  void RemoveSelected(TKRReportItem* item);

  // --- Hit test and coordinates ---
  // The item under a point of the client panel; nullptr when none.
  TKRReportItem* ItemAt(plat::TPoint point);
  // The item's absolute rectangle in client pixels, Right and Bottom + 1.
  plat::TRect ItemClientRect(TKRReportItem* item) const;
  plat::TPoint ClientToPage(plat::TPoint point) const;
  plat::TPoint PageToClient(plat::TPoint point) const;
  plat::TRect ClientRectToPage(const plat::TRect& rect) const;
  plat::TRect PageRectToClient(const plat::TRect& rect) const;

  // --- Geometry and looks (each setter does nothing when the value is unchanged) ---
  plat::TSize PageSize() const { return FPageSize; }
  void SetPageSize(plat::TSize size);
  const plat::TRect& PrintRect() const { return FPrintRect; }
  void SetPrintRect(const plat::TRect& rect);
  std::uint8_t Orientation() const { return FOrientation; }
  void SetOrientation(std::uint8_t value);
  double Zoom() const { return FZoom; }
  void SetScale(double zoom);
  std::uint8_t ZoomMode() const { return FZoomMode; }
  void SetZoomMode(std::uint8_t mode);
  double UnitScaleX() const { return FUnitScaleX; }
  double UnitScaleY() const { return FUnitScaleY; }
  void SetUnitScale(double x, double y);
  std::int32_t PageMargin() const { return FPageMargin; }
  void SetPageMargin(std::int32_t pixels);
  std::uint8_t PageOptions() const { return FPageOptions; }
  void SetPageOptions(std::uint8_t options);
  // The name the reports use for the option byte.
  void SetCenterFlags(std::uint8_t options) { SetPageOptions(options); }
  plat::TColor BackgroundColor = 0x808080;
  // The effective zoom of the zoom mode.
  double GetZoom();
  double ScaleX() const { return FScaleX; }
  double ScaleY() const { return FScaleY; }
  std::int32_t GridStep() const { return FGridStep; }
  // The sheet's rectangle in client pixels as of the last paint (or ComputePageRect).
  const plat::TRect& PageRect() const { return FPageRect; }
  // Recomputes PageRect from the current scroll positions and client size.
  const plat::TRect& ComputePageRect();
  // The sheet in pixels at the effective zoom.
  plat::TSize SheetPixelSize();
  bool DoubleBuffered = true;
  const plat::TBitmap* BackBitmap() const { return FBackBitmap.get(); }

  // Margin text containers: slots 0..2 in the top margin, 3..5 in the bottom one; any index up
  // to 255 exists on request. Without create, nullptr when the slot was never made.
  TKRTextContainer* HeaderText(int index, bool create);

  // --- Realignment ---
  std::int32_t UpdateCount = 0;
  bool RealignPending = false;
  bool RealignSuspended = false;
  // Text-report pages select the clicked item itself, never a parent.
  bool DirectSelect = false;
  void RequestRealign(TKRReportItem* item);
  void RealignAll();
  // The reports' name of RealignAll.
  void RelayoutAll() { RealignAll(); }

  // --- Parts ---
  TKRLevelPanel* LevelPanel() const { return FLevelPanel; }
  void InvalidateLevelPanel();
  TKRReportForm* FindReportForm();
  std::int32_t PendingLevelScroll = 0;
  TReportSelector* Selector() const { return FSelector.get(); }
  TKRReportMover* Mover() const { return FMover.get(); }
  TKRReportItem* CapturedItem = nullptr;
  // Whether the item is still in this page's tree; compares pointers only, so a freed item's
  // address may be asked.
  bool HoldsItem(const TKRReportItem* item) const;
  // True while the destructor runs (items then neither repaint nor rebuild grips).
  bool Destroying() const { return FDestroying; }

  TReportSelectionEvent OnSelectionChange;
  plat::TNotifyEvent OnDragEnd;

  // Both passes over the items: drawing, then (with marks) the selection marks.
  void PaintItems(plat::TCanvas& canvas, const plat::TRect& clip, bool marks);

  // --- Moving the selected items (with the mover, report_mover.cpp) ---
  bool BeginItemDrag(plat::TPoint point);
  void DragItems(plat::TPoint point);
  void EndItemDrag(plat::TPoint point);
  // The extra rectangle is in page units; nullptr for none.
  void DrawDragOutlines(bool show, const plat::TRect* extra);

  // --- Virtual operations introduced here ---
  virtual void PaintGrid(plat::TCanvas& canvas, const plat::TRect& clip);
  // Lays out the top-level items; nothing in this class.
  virtual void RealignItems(TKRReportItem* changed) {}
  // Drawn after the sheet and before the grid; nothing here.
  virtual void PaintUnderlay(plat::TCanvas& canvas, const plat::TRect& clip) {}
  // Lays out the top-level items for the reports; nothing in the base.
  virtual void LayoutItems() {}

  // --- Overrides ---
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;
  void PaintContent(plat::TCanvas& canvas) override;
  void Recalculate() override;
  void DoDblClick(const TKRClickRec& click) override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void Resize() override;
  void VisibleChanging() override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

  void UpdateScale();
  void UpdateGridStep();

 private:
  friend class TKRLevelPanel;
  void PaintMarginTexts(plat::TCanvas& canvas);
  void InvalidateContent();
  // The keyboard commands of a key message; true when one applied (report_input.cpp).
  bool KeyCommand(plat::TMessage& message);
  void ItemKeys(plat::TMessage& message);
  // The item under a point for mouse routing: the captured item or ItemAt.
  TKRReportItem* MouseTarget(plat::TPoint point);
  // A client point as page units relative to the item's top-left corner.
  plat::TPoint ItemPoint(TKRReportItem* item, plat::TPoint client) const;
  void ShowPositionHint(TKRReportItem* item);

  std::unique_ptr<TExpander> FExpander;
  std::unique_ptr<TRepItemList> FItems;
  plat::TSize FPageSize{kReportPageWidth, kReportPageHeight};
  double FZoom = 1.0;
  double FScaleX = 0;
  double FScaleY = 0;
  std::unique_ptr<TReportSelector> FSelector;
  std::unique_ptr<TKRReportMover> FMover;
  plat::TRect FPageRect;
  std::unique_ptr<plat::TBitmap> FBackBitmap;
  plat::TRect FPrintRect = kReportPrintRect;
  std::unique_ptr<std::vector<TKRReportItem*>> FSelection;
  std::int32_t FGridStep = 1;
  TKRReportForm* FReportForm = nullptr;
  bool FReportFormLooked = false;
  TKRLevelPanel* FLevelPanel = nullptr;  // a child control
  std::uint8_t FOrientation = 0;
  std::uint8_t FZoomMode = zmFixed;
  std::int32_t FPageMargin = kReportPageMargin;
  std::uint8_t FPageOptions = kReportPageDefaultOptions;
  std::vector<std::unique_ptr<TKRTextContainer>> FHeaderTexts;
  double FUnitScaleX = 0;
  double FUnitScaleY = 0;
  bool FDestroying = false;
};

// The page of page reports: places report panels by their panel type.
class TKRReportPage : public TKRReportPageCustom {
 public:
  using TKRReportPageCustom::TKRReportPageCustom;
  void RealignItems(TKRReportItem* changed) override;
};

// The window that holds report pages as tabs, with a tool bar of page actions and a zoom box.
class TKRReportForm : public TKRForm {
 public:
  explicit TKRReportForm(plat::TComponent* owner = nullptr);
  ~TKRReportForm() override;

  TKRComboBox* ZoomBox() const { return FZoomBox; }
  TKRTabControl* Pages() const { return FPages; }
  TKRImagePanel* StatusLabel() const { return FStatusLabel; }
  TKRAction* NewPageAction = nullptr;        // owned as components of the form
  TKRAction* InsertPageAction = nullptr;
  TKRAction* DeletePageAction = nullptr;
  TKRAction* PagePropertiesAction = nullptr;

  // The report page of the active tab; nullptr when none.
  TKRReportPageCustom* ActivePage() const;
  // The zoom item of the active page's zoom, with the zoom box's handler detached meanwhile.
  void ActivePageChanged();
  // The zoom box's change: SetScale of the active page.
  void ZoomSelected();
  void SetStatusText(const std::string& text);
  std::string StatusText() const;

  TKRCustomPanel* GetChildHost() override;

 private:
  TKRComboBox* FZoomBox = nullptr;
  TKRTabControl* FPages = nullptr;
  TKRImagePanel* FStatusLabel = nullptr;
};

}  // namespace kr
