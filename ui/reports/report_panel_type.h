// The panel types of page-report panels, on their own so that the form components' services can
// name them without the report items.
#pragma once

#include <cstdint>

namespace kr {

enum TReportPanelType : std::uint8_t {
  rptNone,
  rptTopRunTitle,
  rptBottomRunTitle,
  rptHeader,
  rptMain,
  rptFooter,
  rptLine,
  rptFirstFooter
};

}  // namespace kr
