// The selectors' buttons that open the colour and the font dialog.
#include "designer/formdesign/selectors.h"

namespace kr {

void TColorSelector::ButtonClicked() {}

void TFontSelector::ButtonClicked() {}

}  // namespace kr
