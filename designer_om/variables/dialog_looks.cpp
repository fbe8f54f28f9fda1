/*
 * Gives designer dialogs their caption, icon, parent and target, and hides rows or shows entities
 * on fields. A parent is sought in steps: that of the caller's form, then the client's main panel,
 * then the application's main form; if none is found the dialog's parent is left as it was.
 */
#include "designer_om/variables/dialog_looks.h"

#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

void SetDesignerDialogLooks(TKRCustomForm* form, const std::string& caption,
                            const std::string& imageAddr) {
  if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

plat::TWinControl* DesignerMainParent() {
  if (TClientApplication* app = ClientApplication())
    if (TMainPanel* panel = app->GetMainPanel()) return panel;
  return plat::Application().MainForm;
}

void PlaceDesignerDialog(TKRCustomForm* dialog, plat::TControl* caller) {
  plat::TWinControl* parent = nullptr;
  if (caller) {
    if (TKRCustomForm* form = FindParentForm(caller)) parent = form->Parent();
  }
  if (!parent) parent = DesignerMainParent();
  if (parent) dialog->SetParent(parent);
  if (caller) dialog->SetTarget(caller);
}

void SetRowVisible(TKRCustomPanel* control, bool on) {
  TKRLayout* row = control->Layout();
  // The control standing at index 1 marks a builder row; in any other layout the row is left
  // alone, so that hiding one control does not hide its neighbours.
  if (row && row->ItemCount() > 1 && row->GetItem(1).Item == control) {
    if (TKRImagePanel* label = GetCaptionLabel(control)) label->SetVisible(on);
    row->SetVisible(on);
  }
  control->SetVisible(on);
}

void ShowInField(TKRData* field, TObject* entity) {
  if (entity) {
    ShowEntityOnControl(field, entity, kShowIcon | kShowCaption | kShowAddr);
    return;
  }
  // The object and tag go along with the image and text, so a later read of the field does not
  // find the previous entity.
  field->SetDataObject(nullptr);
  field->Tag = 0;
  field->Image().SetImage(nullptr);
  field->SetTextSilently(std::string());
}

}  // namespace kr
