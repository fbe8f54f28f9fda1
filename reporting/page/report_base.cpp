/*
 * Builds the switches of an item on a report sheet, applies their values to the item's control,
 * and holds the print manager of the running generation. An item hands its five properties to the
 * property list and keeps plain pointers to them, so that ApplyReportSwitch can tell by identity
 * which switch it was given. ReportPrintManager and CurrentReportPageSignal give nil until a
 * TReportPrintScope is open.
 */
#include "reporting/page/report_base.h"

#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "storage/base/component_saver.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

// The manager of the generation under way (the main thread's; generations run there).
TReportPrintManager* gReportPrintManager = nullptr;

}  // namespace

// --- TReportItem ---------------------------------------------------------------------------------

TReportItem::TReportItem(plat::TComponent* owner) : TDPListEntity(owner) {
  std::vector<std::unique_ptr<TDPProp>> props;
  for (const TDPPropDecl* decl :
       {&kDPPropVisible, &kReportPropLeft, &kReportPropTop, &kReportPropRight, &kReportPropBottom}) {
    props.push_back(std::make_unique<TDPProp>(*decl));
  }
  // The indexes follow the order of the declarations in the loop above, so both must change
  // together. The pointers are taken before the move empties the vector, and they stay good
  // because the properties themselves do not move.
  FVisibleProp = props[0].get();
  FLeftProp = props[1].get();
  FTopProp = props[2].get();
  FRightProp = props[3].get();
  FBottomProp = props[4].get();
  GetPropList()->AddProps(std::move(props));
}

TReportItem::~TReportItem() { FPrintPart.reset(); }

void TReportItem::LoadFromMaker(TObjMaker& maker) {
  TDPListEntity::LoadFromMaker(maker);
  TComponentSaver(&maker).LoadFields(*this, Fields());
}

void TReportItem::SaveToMaker(TObjMaker& maker) {
  TDPListEntity::SaveToMaker(maker);
  TComponentSaver(&maker).SaveFields(*this, Fields());
}

void TReportItem::SetPrintPart(std::unique_ptr<TPrintPartCustom> part) {
  FPrintPart = std::move(part);
}

void ApplyReportSwitch(TKRReportItem& control, const TReportSwitches& switches,
                       TDPProp* prop) {
  if (!prop) return;
  if (prop == switches.Visible) {
    control.SetPrintable(prop->AsBoolean(true));
    return;
  }
  // Only one edge is replaced, so the item is resized rather than moved: with Left 100 and Right
  // 300, a left switch of 150 leaves a width of 150.
  plat::TRect bounds = control.Bounds();
  // A bound value beyond the page layer's coordinates is held at the bound, never wrapped.
  const std::int32_t value = RoundToCoord(static_cast<double>(prop->AsFloat()));
  if (prop == switches.Left) {
    bounds.Left = value;
  } else if (prop == switches.Top) {
    bounds.Top = value;
  } else if (prop == switches.Right) {
    bounds.Right = value;
  } else if (prop == switches.Bottom) {
    bounds.Bottom = value;
  } else {
    return;
  }
  control.SetBoundsRect(bounds);
}

// --- TReportPrintManager -------------------------------------------------------------------------

TReportPrintManager::TReportPrintManager() : FPageStarted(std::make_unique<TSignal>(this)) {}

TReportPrintManager::~TReportPrintManager() = default;

void TReportPrintManager::NotifyPageStarted() { FPageStarted->Fire(this, nullptr, 0); }

TReportPrintManager* ReportPrintManager() { return gReportPrintManager; }

TReportPrintScope::TReportPrintScope() {
  // Raises before anything is assigned, so the open generation keeps its manager; the destructor
  // of a scope whose constructor threw does not run and cannot clear the global.
  if (gReportPrintManager) RaiseError("Отчёт уже формируется");
  FManager = std::make_unique<TReportPrintManager>();
  gReportPrintManager = FManager.get();
}

// The global is cleared first, so that listeners freed with the manager see no generation.
TReportPrintScope::~TReportPrintScope() { gReportPrintManager = nullptr; }

TSignal* CurrentReportPageSignal() {
  return gReportPrintManager ? &gReportPrintManager->PageStarted() : nullptr;
}

}  // namespace kr
