// What every dialog of the object-model designer does before it is shown: its caption and icon,
// and its place (in the parent of the calling control's form, next to the calling control); and
// what its rows do: hide with their captions, show an entity in a data field.
#pragma once

#include <string>

#include "foundation/containers/root_object.h"
#include "platform/gui/control.h"

namespace kr {

class TKRCustomForm;
class TKRCustomPanel;
class TKRData;

void SetDesignerDialogLooks(TKRCustomForm* form, const std::string& caption,
                            const std::string& imageAddr);
// The client application's main panel, else the program's main form; nil when neither exists.
plat::TWinControl* DesignerMainParent();
// Parent: the parent of the caller's form, else the main parent. A caller makes the dialog open
// next to it.
void PlaceDesignerDialog(TKRCustomForm* dialog, plat::TControl* caller);

// Hides or shows a control together with the caption the layout builder put beside it (and the
// builder's row, when the control is the row's second item).
void SetRowVisible(TKRCustomPanel* control, bool on);
// Shows the entity in the data field with its icon, caption and address bound; nil clears the
// field (its object, tag, image and text).
void ShowInField(TKRData* field, TObject* entity);

}  // namespace kr
