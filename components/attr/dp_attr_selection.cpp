// The selection of a referenced object by the attribute data part.
#include "components/attr/dp_attr.h"

#include "foundation/base/errors.h"

namespace kr {

// ---- STUB: stands in until the selection road is written; replaced whole by it ----------------

void TDPAttr::SelectAction(TObject*) {}

void TDPAttr::StartSelection(const TOMAttrAddr&, TObject*, const TAtomValue*) {
  SettingStarted(FActSelect);
  SettingFinished(FActSelect, false);
  RaiseError("Не реализовано");
}

void TDPAttr::SelectionFinished(TObject*, std::intptr_t) {}

void TDPAttr::ReleaseSetting() { FSetting = nullptr; }

// ---- END OF STUB --------------------------------------------------------------------------------

}  // namespace kr
