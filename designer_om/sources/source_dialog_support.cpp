/*
 * Places a dialog beside the button or field it was opened from, and brackets a metadata edit
 * between the begin and the end or cancel of a global update.
 */
#include "designer_om/sources/source_dialog_support.h"

#include "data/facade/om_global.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

void PlaceSourceDialog(TKRCustomDialog& caller, TKRCustomDialog& dialog, TKRData* field) {
  if (plat::TWinControl* parent = caller.Parent()) dialog.SetParent(parent);
  TObject* target = field;
  if (field && field->GetButton()) target = field->GetButton();
  if (target) dialog.SetTarget(target);
}

void RunInUpdate(const std::function<void()>& edit) {
  TOMGlobal& om = OMGlobal();
  om.BeginUpdate();
  try {
    edit();
  } catch (...) {
    om.CancelUpdate();
    throw;
  }
  // Outside the try, so an error raised by EndUpdate itself passes on without a CancelUpdate.
  om.EndUpdate();
}

}  // namespace kr
