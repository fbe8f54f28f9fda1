// Tabs and the page control.
//
// A tab control (TKRTabControl) shows a row of tabs above a page area and keeps exactly one of
// its pages visible. Tabs and pages are its child controls: every TKRTab child is a tab, every
// other child a page, both in insertion order; page i belongs to tab i. The first child makes
// index 0 active; removing the active last page moves to the new last one. With AutoTabs every
// inserted page gets a tab of its own and takes it along when removed. Between BeginUpdate and
// EndUpdate the visible page is not switched; the last EndUpdate shows the active one.
//
// A page control (TKRPageControl) is the same without the tab row: something else chooses the
// page (wizards, option windows).
//
// A tab (TKRTab) is an image panel with the tab skin: active, it is the one tab stop of the row
// and has the pressed look; focusing it activates it; Left and Right move the focus round the row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"

namespace kr {

class TKRTabControl;

class TKRTab : public TKRImagePanel {
 public:
  // Tab skin, raised frame on the left, top and right sides, 50 x 20, focusable.
  explicit TKRTab(plat::TComponent* owner = nullptr);

  // Stored with the tab; the control library does not use it otherwise.
  bool Selected = false;

  // Index among its tab control's tabs; -1 when its parent is no tab control.
  int GetIndex() const;
  // Its parent when that is a tab control, else nullptr.
  TKRTabControl* GetTabControl() const;
  // The page at the tab's index (list index error when there is none).
  plat::TControl* GetPage() const;
  bool IsActive() const;

  // The active look: tab stop and the pressed draw-state bit when active, neither otherwise.
  void UpdateLook();

  void FocusChanged() override;
  void PaintFrame(plat::TCanvas& canvas) override;
  plat::TSize GetMinSize() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
};

class TKRTabControl : public TKRCustomPanel {
 public:
  // Panel skin, raised frame, no tab and no page, TabIndex -1, with the tab row.
  explicit TKRTabControl(plat::TComponent* owner = nullptr);
  ~TKRTabControl() override;

  const std::vector<TKRTab*>& Tabs() const { return FTabs; }
  const std::vector<plat::TControl*>& Pages() const { return FPages; }

  int TabIndex() const { return FTabIndex; }
  // Nothing when unchanged; else refreshes both tabs' looks, shows the page, fires OnChange.
  void SetTabIndex(int index);
  bool ShowTabs() const { return FShowTabs; }
  void SetShowTabs(bool value);
  bool AutoTabs() const { return FAutoTabs; }
  void SetAutoTabs(bool value) { FAutoTabs = value; }
  int UpdateCount() const { return FUpdateCount; }

  // The number of tabs; of pages when there is no tab row.
  int TabCount() const;
  // List index error outside the tabs.
  TKRTab* GetTab(int index) const;
  // The tab at TabIndex; nullptr for -1.
  TKRTab* ActiveTab() const;
  void SetActiveTab(TKRTab* tab);
  void BeginUpdate();
  void EndUpdate();

  // --- Pages (the page control's operations; they work on any tab control) ---
  int PageCount() const { return static_cast<int>(FPages.size()); }
  // List index error outside the pages.
  plat::TControl* GetPage(int index) const;
  int IndexOfPage(const plat::TControl* page) const;
  // The page at TabIndex; nullptr for -1 and when the active tab has no page.
  plat::TControl* ActivePage() const;
  void SetActivePage(plat::TControl* page);
  // Moves the page and the tab of the same index; TabIndex follows the active page. The
  // control must have as many tabs as pages (list index error otherwise).
  void MovePage(plat::TControl* page, int index);
  // A new tab with the text and image, and its page: a frameless TKRPanel of colour $F0F0F0,
  // visible when the new tab is the active one.
  TKRTab* AddPage(const std::string& text, const std::string& imageAddr);

  const plat::TRect& TabRowRect() const { return FTabRowRect; }
  const plat::TRect& PageRect() const { return FPageRect; }

  plat::TNotifyEvent OnChange;
  std::function<void(TObject* sender, plat::TControl* child)> OnControlInserted;

  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  plat::TRect GetContentRect() override;
  void PaintFrame(plat::TCanvas& canvas) override;
  void PaintBackground(plat::TCanvas& canvas) override;
  plat::TSize GetMinSize() override;
  std::int32_t MeasureWidthSlack() override { return 0; }  // may follow any width
  void WndProc(plat::TMessage& message) override;

 private:
  friend class TKRTab;
  void ChildInserted(plat::TControl* child);
  void ChildRemoved(plat::TControl* child);
  // Every page's layout visibility becomes (its index = TabIndex); nothing inside an update.
  void ShowActivePage();
  void RefreshActiveTabLook();
  // A tab's arrow key, after the focus moved: the control's own key handling.
  void TabKeyDown(std::uint16_t& key, plat::TShiftState shift) { KeyDown(key, shift); }
  std::int32_t TabRowHeight() const;
  // The tab row and page area rectangles of the current client rectangle.
  void UpdateAreas();

  std::vector<TKRTab*> FTabs;
  std::vector<plat::TControl*> FPages;
  int FTabIndex = -1;
  bool FShowTabs = true;
  bool FAutoTabs = false;
  int FUpdateCount = 0;
  bool FAligningTabs = false;
  bool FAddingPage = false;  // AddPage makes the page's tab itself
  plat::TRect FTabRowRect;
  plat::TRect FPageRect;
};

class TKRPageControl : public TKRTabControl {
 public:
  // Without the tab row; a solid frame of width 0.
  explicit TKRPageControl(plat::TComponent* owner = nullptr);
};

}  // namespace kr
