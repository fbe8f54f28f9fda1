// TEMPORARY stand-ins, removed at merge
#include "ui/reports/report_items.h"

namespace kr {

// The expander of the mover's header, reduced to what the items need.
class TExpander {
 public:
  explicit TExpander(TObject* owner) : Owner(owner) {}
  TObject* Owner;
};

void TExpanderDeleter::operator()(TExpander* expander) const { delete expander; }

TExpander* TKRReportItem::GetExpander() {
  if (!FExpander) FExpander.reset(new TExpander(this));
  return FExpander.get();
}

}  // namespace kr
