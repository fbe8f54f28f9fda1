#include "designer_om/variables/dialog_looks.h"

#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "ui/controls/form.h"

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

}  // namespace kr
