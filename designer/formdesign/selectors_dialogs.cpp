// The selectors' buttons that open the colour and the font dialog. The dialogs run over the
// window that holds the selector's window (the visual editor's parent), so that they are not
// cut to the selector's window; errors of the dialogs are not caught here.
#include "designer/formdesign/selectors.h"
#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/dialogs/font_dialog.h"

namespace kr {

namespace {

// The window a dialog opened from the control runs over; nil: the application's main window.
plat::TWinControl* DialogParentOf(plat::TControl* control) {
  TKRCustomForm* form = FindParentForm(control);
  if (!form) return nullptr;
  if (plat::TWinControl* outer = form->Parent()) return outer;
  return form;
}

}  // namespace

void TColorSelector::ButtonClicked() {
  TKRColorDialog dialog;
  dialog.Color = FButton->Color();
  dialog.Options = cdFullOpen | cdAnyColor;
  dialog.Parent = DialogParentOf(this);
  if (dialog.Execute()) ChooseColor(dialog.Color);
}

void TFontSelector::ButtonClicked() {
  TKRFontDialog dialog;
  dialog.Font.Assign(FButton->Font());
  dialog.Parent = DialogParentOf(this);
  if (dialog.Execute()) ChooseFont(dialog.Font);
}

}  // namespace kr
