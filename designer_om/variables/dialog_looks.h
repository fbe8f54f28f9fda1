// What every dialog of the object-model designer does before it is shown: its caption and icon,
// and its place (in the parent of the calling control's form, next to the calling control).
#pragma once

#include <string>

#include "platform/gui/control.h"

namespace kr {

class TKRCustomForm;

void SetDesignerDialogLooks(TKRCustomForm* form, const std::string& caption,
                            const std::string& imageAddr);
// The client application's main panel, else the program's main form; nil when neither exists.
plat::TWinControl* DesignerMainParent();
// Parent: the parent of the caller's form, else the main parent. A caller makes the dialog open
// next to it.
void PlaceDesignerDialog(TKRCustomForm* dialog, plat::TControl* caller);

}  // namespace kr
