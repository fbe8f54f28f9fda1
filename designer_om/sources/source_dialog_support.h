// What the value-source dialogs share: placing a dialog they open next to the pressed field, and
// one object-model update around a metadata edit.
#pragma once

#include <functional>

#include "ui/dialogs/dialogs.h"

namespace kr {

class TKRData;

// The caption of the source selection dialog that picks a value source's main route.
inline constexpr const char* kChooseSourceCaption = "Выбор источника значения";

// The dialog is parented as the calling dialog is and placed next to the field's button (the
// field when it shows none).
void PlaceSourceDialog(TKRCustomDialog& caller, TKRCustomDialog& dialog, TKRData* field);

// Runs the edit inside one object-model update: committed when it succeeds; on any error the
// update is cancelled and the error passes on.
void RunInUpdate(const std::function<void()>& edit);

}  // namespace kr
