// How a report page reacts to the mouse and the keyboard (the handlers are members of the page,
// written in report_input.cpp), and the level panel: a narrow strip at the left of every page
// canvas that shows the chain of parents of the single selected item, each as a vertical strip
// with its caption turned by 90 degrees; a click on a strip selects that item.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/font.h"
#include "ui/controls/panel.h"

namespace kr {

class TKRReportItem;
class TKRReportPageCustom;

// The cursor kind of a grip's side mask (1 left, 2 top, 4 right, 8 bottom); 0 for none.
std::uint8_t GripCursorKind(std::uint8_t sides);

class TKRLevelPanel : public TKRCustomPanel {
 public:
  struct TEntry {
    TKRReportItem* Item = nullptr;
    plat::TRect Strip;  // panel client coordinates
  };

  // Frame on the right side only, width 1, minimum width 40, font size 8.
  explicit TKRLevelPanel(plat::TComponent* owner = nullptr);
  ~TKRLevelPanel() override;

  TKRReportPageCustom* Page = nullptr;
  const std::vector<TEntry>& Entries() const { return FEntries; }
  // Rebuilds the chain of the single selected item and its selectable parents (when visible).
  void Refresh();

  plat::TSize GetMinSize() override;
  void PaintFrame(plat::TCanvas& canvas) override;

 protected:
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  // The chain of the page's single selected item as it stands now.
  void CollectChain();
  // The panel's font turned by 90 degrees; made on first use.
  plat::TFont& VerticalFont();
  std::int32_t StripWidth();

  std::vector<TEntry> FEntries;
  std::int32_t FMinWidth = 40;  // grows with the chain, never shrinks
  std::unique_ptr<plat::TFont> FVerticalFont;
};

}  // namespace kr
