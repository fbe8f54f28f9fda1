// The tree control: a scroll panel that shows tree items as indented rows with connector lines,
// expand buttons, an optional header of resizable columns, grey alternate rows and whole-line
// selection. It keeps the selection list and the cursor (hot) item, keeps sibling lists sorted
// through a compare handler and announces each selection change once by an event and a signal.
// In list style the same control is the flat list of combo boxes and list dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/signals.h"
#include "ui/controls/scroll.h"
#include "ui/trees/tree_items.h"

namespace kr {

class TKRCustomTree;
class TKRCustomAction;

// Posted to the tree after a scroll: 2 repaints highlighted rows, 3 paints pending regions.
constexpr std::uint32_t WM_KR_TREE_SCROLLED = 0x0400 + 3;
// Grey rows and the highlight colour.
constexpr plat::TColor kTreeGrayRowColor = 0xF0F0F0;
constexpr plat::TColor kTreeHighlightColor = 0xE06828;
// Half the width of a column border's grip, and the narrowest column a drag leaves.
constexpr std::int32_t kColumnBorderGrip = 4;
constexpr std::int32_t kColumnMinWidth = 4;

using TKRTreeItems = std::vector<TKRCustomTreeItem*>;

// One column of the header row.
class TKRTreeColumn : public TObject {
 public:
  explicit TKRTreeColumn(TKRCustomTree* tree);
  ~TKRTreeColumn() override;

  TKRCustomTree* Tree() const { return FTree; }
  std::int32_t Width() const { return FWidth; }
  // A change drops the tree's column layout and in-view list and repaints.
  void SetWidth(std::int32_t value);
  TKRImageContainer& Image() { return *FImage; }
  TKRTextContainer& Caption() { return *FCaption; }
  // Laid out by the tree (content coordinates, header row at top 0).
  const plat::TRect& Rect() const { return FRect; }
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect);

 private:
  friend class TKRCustomTree;
  TKRCustomTree* FTree;
  std::int32_t FWidth = 100;
  std::unique_ptr<TKRImageContainer> FImage;
  std::unique_ptr<TKRTextContainer> FCaption;
  plat::TRect FRect{0, 0, 0, 0};
};

// A column border drag in progress.
struct TResizedColumn {
  TKRTreeColumn* Column = nullptr;
  plat::TPoint Press{0, 0};
  std::int32_t StartWidth = 0;
};

using TKRTreeSelectingEvent = std::function<void(TKRCustomTreeItem* item, bool& selected)>;
using TKRTreeExpandingEvent = std::function<void(TKRCustomTreeItem* item, bool& expanded)>;
using TKRTreeCompare = std::function<int(TKRCustomTreeItem* a, TKRCustomTreeItem* b)>;
using TKRTreeFillBranchEvent = std::function<void(TKRCustomTreeItem* item)>;

class TKRCustomTree : public TKRCustomScrollPanel {
 public:
  explicit TKRCustomTree(plat::TComponent* owner = nullptr);
  // No events fire while the tree goes away.
  ~TKRCustomTree() override;

  TKRTreeItemList* Items() const { return FItems.get(); }

  // --- Selection ---
  TKRCustomTreeItem* FirstSelected() const;
  // Makes the item hot and the only selected one; nil clears the selection and the hot item.
  void SelectItem(TKRCustomTreeItem* item);
  TKRCustomTreeItem* GetSelected(int index) const;
  int SelectedCount() const { return static_cast<int>(FSelection.size()); }
  void SelectFirstIfNone();
  void ClearSelection();
  // Every item, hidden and collapsed ones too.
  void SelectAll();
  void LockSelectionEvent() { ++FSelectionLock; }
  void UnlockSelectionEvent();
  TKRCustomTreeItem* HotItem() const { return FHotItem; }
  void SetHotItem(TKRCustomTreeItem* item);
  void MakeItemVisible(TKRCustomTreeItem* item);

  // Nestable: repainting locked and selection events held; the end reports once.
  void BeginUpdate();
  void EndUpdate();
  // Recomputes the caches and repaints at once, firing nothing.
  void UpdateView();

  // --- The cached lists ---
  const TKRTreeItems& AllItems();
  const TKRTreeItems& VisibleItemList();
  // The visible items whose rows meet the items area now.
  const TKRTreeItems& VisibleItems();
  // The position of the first of them in VisibleItemList (0 when none).
  int FirstInViewPosition() {
    VisibleItems();
    return FFirstInViewPosition;
  }
  plat::TSize MeasureContent();

  // --- Geometry (client-panel coordinates) ---
  plat::TRect ItemsRect();
  // Content coordinates, top 0.
  plat::TRect ItemRect(TKRCustomTreeItem* item);
  plat::TRect ItemDisplayRect(TKRCustomTreeItem* item);
  TKRCustomTreeItem* ItemAt(plat::TPoint point);
  // The column whose border is within the grip of the point in the shown header row.
  TKRTreeColumn* ColumnBorderAt(plat::TPoint point);

  // --- Columns ---
  TKRTreeColumn* AddColumn(const std::string& caption, const std::string& imageAddr,
                           std::int32_t width);
  void ClearColumns();
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  // Raises the list's index error outside the list.
  TKRTreeColumn* GetColumn(int index) const;
  void SetColumnCount(int count);
  const TResizedColumn* ResizedColumn() const { return FResize.get(); }
  // A column's width or the column list changed: layout, content and view follow.
  void ColumnWidthChanged();

  // --- Settings ---
  bool ShowColumns() const { return FShowColumns; }
  void SetColumnsVisible(bool value);
  std::int32_t ColumnsHeight() const { return FColumnsHeight; }
  void SetColumnsHeight(std::int32_t value);
  bool ShowLines() const { return FShowLines; }
  void SetShowLines(bool value);
  bool ShowButtons() const { return FShowButtons; }
  void SetShowButtons(bool value);
  std::int32_t Indent() const { return FIndent; }
  void SetIndent(std::int32_t value);
  std::int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(std::int32_t value);
  bool SelectLine() const { return FSelectLine; }
  void SetSelectLine(bool value);
  bool ShowGrayRows() const { return FShowGrayRows; }
  void SetShowGrayRows(bool value);
  // No lines, no buttons, indent 0, whole-line selection.
  void SetListStyle();
  bool MultiSelect = false;
  // Whether the recalculation shows and hides each scroll bar; off, the bar is its owner's
  // (a control that scrolls the tree together with another panel).
  bool DecideHorzBar = true;
  bool DecideVertBar = true;

  TKRImageContainer& StatusImage() { return *FStatusImage; }

  // --- Expanding, sorting, expand state ---
  void ExpandAll(bool expanded);
  void FullExpand() { ExpandAll(true); }
  bool Sorting() const { return static_cast<bool>(OnCompare); }
  void SortItemList(TKRTreeItemList* list, bool relayout);
  void ResortItemList(TKRTreeItemList* list) { SortItemList(list, true); }
  void SortItemTree(TKRTreeItemList* list);
  void SortAll() { SortItemTree(FItems.get()); }
  void SaveExpandState();
  void RestoreExpandState();

  // --- Branches filled on demand ---
  // An item marked as having children while it holds none gets them from OnFillBranch when it
  // opens and when a search must see every item; a branch left empty loses its mark.
  void FillBranch(TKRCustomTreeItem* item);
  // Fills every marked branch, those filled on the way too.
  void FillAllBranches();

  // --- Events ---
  plat::TNotifyEvent OnChange;
  TKRTreeSelectingEvent OnSelecting;
  TKRTreeExpandingEvent OnExpanding;
  TKRTreeFillBranchEvent OnFillBranch;
  // Sorting is on while it is set.
  TKRTreeCompare OnCompare;
  TKRCustomAction* DblClickAction = nullptr;
  TKRCustomAction* EnterAction = nullptr;
  // Emitted with nil after OnChange on every selection change.
  TSignal& SelectionSignal() { return *FSelectionSignal; }

  // --- Notifications from the items ---
  void ItemChanged(TKRCustomTreeItem* item, bool hiddenChanged = false);
  void ItemInserted(TKRCustomTreeItem* item);
  void ItemExpandedChanged(TKRCustomTreeItem* item);
  void ItemSelectionChanged(TKRCustomTreeItem* item);
  void DoSelecting(TKRCustomTreeItem* item, bool& selected);
  void RepaintItem(TKRCustomTreeItem* item);

  // --- Virtual operations introduced here ---
  virtual void DoExpanding(TKRCustomTreeItem* item, bool& expanded);
  // The item has already left its sibling list.
  virtual void ItemRemoved(TKRCustomTreeItem* item);
  // Runs after item changes once repainting is allowed.
  virtual void ItemsChanged() {}
  // OnChange, then SelectionSignal.
  virtual void SelectionChanged();

  // --- Overrides ---
  void DrawStateChanged(TDrawState changed) override;
  plat::TPoint GetTargetPoint() override;
  void DoClick(const TKRClickRec& click) override;
  void DoDblClick(const TKRClickRec& click) override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;
  void PaintContent(plat::TCanvas& canvas) override;
  void ClientResized() override;
  void Recalculate() override;
  void WndProc(plat::TMessage& message) override;

 protected:
  // While ItemRemoved runs: false when the item only moves to another list of this tree.
  bool ItemLeavesTree() const { return FRemovedLeavesTree; }
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;

 private:
  friend class TKRCustomTreeItem;
  // Runs the step on each item the tree holds now, passing over those a step removed.
  void ForEachItemOnce(const std::function<void(TKRCustomTreeItem*)>& step);
  void ForEachLiveItem(TKRTreeItems items, const std::function<void(TKRCustomTreeItem*)>& step);
  void DropAllCaches();
  void DropVisible();
  void DropContentSize();
  void DropInView() { FInViewValid = false; }
  void DropColumnLayout() { FColumnLayoutValid = false; }
  void LayoutColumns();
  void AfterItemsChange();
  void NotifyItemsChanged();
  bool RepaintLocked() const;
  std::int32_t HorzPos() const;
  std::int32_t VertPos() const;
  plat::TPoint ToClient(int x, int y) const;
  void PaintRow(plat::TCanvas& canvas, const plat::TRect& paintBox, TKRCustomTreeItem* item,
                int position);
  void PaintLines(plat::TCanvas& canvas, const plat::TRect& paintBox, TKRCustomTreeItem* item,
                  const plat::TRect& row);
  void MoveCursor(TKRCustomTreeItem* item, std::uint16_t key, plat::TShiftState shift);
  TKRCustomTreeItem* PageFrom(TKRCustomTreeItem* item, bool down);

  std::unique_ptr<TKRTreeItemList> FItems;
  std::vector<std::unique_ptr<TKRTreeColumn>> FColumns;
  bool FShowColumns = true;
  std::int32_t FColumnsHeight = 20;
  bool FShowLines = true;
  bool FShowButtons = true;
  std::int32_t FIndent = 24;
  std::int32_t FItemHeight = 24;
  bool FSelectLine = false;
  bool FShowGrayRows = false;
  TKRCustomTreeItem* FHotItem = nullptr;
  std::unique_ptr<TKRImageContainer> FStatusImage;
  TKRTreeItems FSelection;
  std::int32_t FSelectionLock = 0;
  bool FSelectionChangedMark = false;
  bool FItemsChangedMark = false;
  std::int32_t FUpdateCount = 0;
  bool FDestroying = false;
  TSignal* FSelectionSignal = nullptr;  // owned as a component of the tree
  // Caches.
  TKRTreeItems FAllItems, FVisibleItems, FInView;
  bool FAllValid = false, FVisibleValid = false, FInViewValid = false;
  bool FContentValid = false, FColumnLayoutValid = false;
  plat::TSize FContentSize{0, 0};
  int FFirstInViewPosition = 0;
  std::unique_ptr<std::vector<int>> FExpandState;
  std::unique_ptr<TResizedColumn> FResize;
  // Where the item ItemRemoved is told of stood, for the cursor's new place.
  TKRTreeItemList* FRemovedFrom = nullptr;
  int FRemovedIndex = 0;
  // False while an item only moves within the tree: its descendants stay selected.
  bool FRemovedLeavesTree = true;
};

// Holds a tree's update (BeginUpdate) for a scope and releases it on every way out; nothing for
// no tree.
class TKRTreeUpdateScope {
 public:
  explicit TKRTreeUpdateScope(TKRCustomTree* tree) : FTree(tree) {
    if (FTree) FTree->BeginUpdate();
  }
  ~TKRTreeUpdateScope() {
    if (FTree) FTree->EndUpdate();
  }
  TKRTreeUpdateScope(const TKRTreeUpdateScope&) = delete;
  TKRTreeUpdateScope& operator=(const TKRTreeUpdateScope&) = delete;

 private:
  TKRCustomTree* FTree;
};

}  // namespace kr
