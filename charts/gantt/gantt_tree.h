// The form component "Дерево с диаграммой Гантта": a data tree shown in a Gantt chart control.
// Its Gantt item templates (gantt_templates.h) turn every listed object into a row with bands
// and graphs; the component adds the chart's own state: the scale preset, a data part holding
// the current date (drawn as the current-date line, which the user may drag to write it back),
// zooming through the presets, scrolling to the current date, and the date range, recomputed
// from the rows' elements once per burst of row changes.
//
// Entity record, after the data tree's and the published properties (among them "Scale"):
//   "CurrentDP"  only while a current-date part is set: a record, 1 the part's class name (STR),
//                2 the part's own record
// Per-user setting (the entity keeps a GUID): "Scale" (INT), the preset the user last looked at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charts/gantt/time_scales.h"
#include "components/trees/tree_custom.h"
#include "platform/datetime.h"

namespace kr {

namespace plat {
class TTimer;
}

class TCustomDataPart;
class TKRAction;
class TKRGanttPanel;
class TKRGanttTreeCtrl;
class TKRGanttTreeItem;

inline constexpr const char* kGanttTreeCaption = "Дерево с диаграммой Гантта";
inline constexpr const char* kGanttCurrentDPKey = "CurrentDP";
inline constexpr const char* kGanttScaleSetting = "Scale";
inline constexpr const char* kGanttSetDateCaption = "Установить текущую дату";
inline constexpr const char* kGanttSetDateCaptionFmt = "Установить текущую дату: %s";
inline constexpr const char* kGanttZoomInCaption = "Увеличить масштаб";
inline constexpr const char* kGanttZoomOutCaption = "Уменьшить масштаб";
// How long after a run-mode refresh every range update also scrolls to the current date.
inline constexpr std::uint32_t kGanttScrollToCurrentInterval = 1000;
// The size of a tree made (not loaded).
inline constexpr std::int32_t kGanttTreeWidth = 150;
inline constexpr std::int32_t kGanttTreeHeight = 100;

// The scale presets' member names, as the record stores "Scale".
const plat::TEnumType& ScalePresetType();

class TDPGanttTree : public TDPTreeCustom {
 public:
  KR_CLASS(TDPGanttTree, TDPTreeCustom)
  KR_PUBLISHED(TDPGanttTree, TDPTreeCustom,
               plat::EnumProp<&TDPGanttTree::FScale, &TDPGanttTree::SetScale>(
                   "Scale", ScalePresetType(), tsDays))

  // The actions, the time panel's pop-up menu, the scroll timer (off), one column "Колонка 1",
  // columns visible 40 high, grey rows, whole-line selection, the scale in days; the entity
  // keeps a GUID for its per-user setting.
  explicit TDPGanttTree(plat::TComponent* owner = nullptr);
  ~TDPGanttTree() override;

  // --- State ---
  // Nil without a view.
  TKRGanttTreeCtrl* Ctrl() const { return FCtrl; }
  // The time panel of the control; nil without a view.
  TKRGanttPanel* Panel() const;
  TScalePreset Scale() const { return FScale; }
  // When it differs: stored and applied.
  void SetScale(TScalePreset preset);
  // Unless loading and while the view exists: the panel takes the scale.
  void ApplyScale();
  TCustomDataPart* CurrentDP() const { return FCurrentDP.get(); }
  // The old part freed, the new one bound and followed (nil: none).
  void SetCurrentDP(std::unique_ptr<TCustomDataPart> part);
  // Without a session: the entity's data source and session, then its context updated.
  void BindPart(TCustomDataPart* part);
  TKRAction* ZoomInAction() const { return FZoomInAction; }
  TKRAction* ZoomOutAction() const { return FZoomOutAction; }
  TKRAction* SetCurrentDateAction() const { return FSetCurrentDateAction; }
  TKRPopupMenu* GanttPopupMenu() const { return FGanttPopup; }
  plat::TTimer* ScrollToCurrentTimer() const { return FScrollToCurrentTimer.get(); }
  bool ScrollToCurrentPending() const { return FScrollToCurrentPending; }
  bool RangeUpdatePending() const { return FRangeUpdatePending; }
  // How many range updates ran (each rows' burst gives one).
  int RangeUpdateCount() const { return FRangeUpdateCount; }

  // --- Operations ---
  // Queues one deferred UpdateRange unless one is pending already.
  void RequestRangeUpdate();
  // The panel's range from the rows' elements; then, for a second after a run-mode refresh,
  // the view scrolls to the current date.
  void UpdateRange();
  // Scrolls so that the date is in view, centred when it was not.
  void ScrollToDate(TDateTime date);
  void ScrollToCurrentDate();
  // One preset finer (in) or coarser (out), keeping the date at the left edge; the stored Scale
  // stays.
  void Zoom(bool in);
  void UpdateZoomActions();
  // The pop-up point (panel coordinates) the set-date action and its caption use.
  plat::TPoint PopupPoint() const { return FPopupPoint; }
  void SetPopupPoint(plat::TPoint point) { FPopupPoint = point; }
  // The set-date action's caption for the pop-up point, as the part's type keeps the date.
  void UpdateSetDateCaption();
  // A double click at the point (client-panel coordinates): the row selected, so that its object
  // becomes current, and its template's default action run from the message queue; nothing off
  // the rows.
  void DoubleClickRow(plat::TPoint point);

  // --- Overrides ---
  void CreateView() override;
  void DestroyView() override;
  void ViewCreated() override;
  void ResolveLinks() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  bool IsInEditOrder() const override { return true; }
  void LoadConfig(TConfigStore& store) override;
  void SaveConfig(TConfigStore& store) override;
  void RefreshView() override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  std::string GetKindCaption() override;
  void ApplyVisualOptions() override;
  TKRCustomTree* TemplateTreeControl() override;

 private:
  // The panel's line moved by the user: written into the part, snapped to what it keeps, and
  // the form's data read again.
  void CurDateChangedByUser();
  // The part's value changed: the line follows; it may be dragged when the part can be edited.
  void CurrentDPChanged();
  void ConnectCurDate(bool on);
  static void DeferredUpdateRange(void* handle);
  static void DeferredDefaultAction(void* handle);

  TKRGanttTreeCtrl* FCtrl = nullptr;  // owned as a component of the entity
  bool FRangeUpdatePending = false;
  int FRangeUpdateCount = 0;
  TKRPopupMenu* FGanttPopup = nullptr;  // owned as components of the entity
  TKRAction* FZoomInAction = nullptr;
  TKRAction* FZoomOutAction = nullptr;
  TKRAction* FSetCurrentDateAction = nullptr;
  TScalePreset FScale = tsDays;
  std::unique_ptr<TCustomDataPart> FCurrentDP;
  std::unique_ptr<plat::TTimer> FScrollToCurrentTimer;
  bool FScrollToCurrentPending = false;
  plat::TPoint FPopupPoint;
  // The row of a double click whose default action is queued.
  TKRGanttTreeItem* FDblClickRow = nullptr;
  std::weak_ptr<const void> FDblClickLife;
};

}  // namespace kr
