// Report pages on the headless back end: a host panel on the screen holding one page with a
// fixed unit scale, so that sheet pixels are known, and a way to run the message loop.
#pragma once

#include <memory>

#include "foundation/base/foundation_services.h"
#include "platform/engine_services.h"
#include "ui/controls/panel.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"
#include "ui/ui_fixture.h"

namespace kr::test::reports {

// The screen width that the default unit scale reads, for the length of a scope.
class TScopedScreenWidth {
 public:
  explicit TScopedScreenWidth(std::int32_t width)
      : FInstalled(plat::EngineServices().With(Foundation(width))) {}

 private:
  static TFoundationServices Foundation(std::int32_t width) {
    TFoundationServices foundation;
    foundation.Desktop.GetScreenRect = [width](bool) { return kr::TRect{0, 0, width, 768}; };
    return foundation;
  }
  plat::TScopedEngineServices FInstalled;
};

class ReportPageTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Host = std::make_unique<TKRCustomPanel>();
    Host->SetBounds(0, 0, 200, 150);
    Host->SetColor(plat::clWhite);
    Host->ShowOnScreen();
  }
  void TearDown() override {
    Host.reset();
    UiTest::TearDown();
  }

  // A page filling the host, with `unitScale` pixels per page unit at zoom 1 (0.05: the sheet is
  // 105 x 149 pixels).
  template <class T = TKRReportPage>
  T* AddPage(double unitScale = 0.05, plat::TRect bounds = {0, 0, 200, 150}) {
    auto* page = new T(Host.get());
    page->SetParent(Host.get());
    page->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    page->SetUnitScale(unitScale, unitScale);
    Run();
    return page;
  }

  // An item of the class on a parent (a page or an item) with bounds in the parent's units.
  template <class T = TKRReportItem>
  T* AddItem(TObject* parent, plat::TRect bounds) {
    auto* item = new T();
    item->SetParentObject(parent);
    item->SetBoundsRect(bounds);
    return item;
  }

  void Run() { App().ProcessMessages(); }

  std::unique_ptr<TKRCustomPanel> Host;
};

// One page of the class at 0.05 pixels per unit (20 units a pixel, grid step 100) with a margin
// of 10 pixels: the sheet is 105 x 149 pixels, 10 pixels below the top, centred across.
template <class TPage>
class SinglePageTest : public ReportPageTest {
 protected:
  void SetUp() override {
    ReportPageTest::SetUp();
    Page = AddPage<TPage>(0.05);
    Page->SetPageMargin(10);
    Page->Recalculate();
    Run();
  }

  // The screen point of a point in page units.
  plat::TPoint Screen(plat::TPoint units) {
    Page->ComputePageRect();
    return Page->ClientPanel()->ClientToScreen(Page->PageToClient(units));
  }

  TPage* Page = nullptr;
};

}  // namespace kr::test::reports
