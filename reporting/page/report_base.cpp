#include "reporting/page/report_base.h"

#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "storage/base/component_saver.h"
#include "ui/reports/report_dump.h"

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

// --- TReportPrintManager -------------------------------------------------------------------------

TReportPrintManager::TReportPrintManager() : FPageStarted(std::make_unique<TSignal>(this)) {}

TReportPrintManager::~TReportPrintManager() = default;

void TReportPrintManager::NotifyPageStarted() { FPageStarted->Fire(this, nullptr, 0); }

TReportPrintManager* ReportPrintManager() { return gReportPrintManager; }

TReportPrintScope::TReportPrintScope() {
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
