/*
 * Fills the callbacks of a TComponentsServices with lambdas that build the dialogs, chooser and
 * panels for forms. The two dialog entries create a dialog, place it near a rectangle and hand it
 * a copy of the form's address before executing it. The two panel entries return controls built
 * with the given owner, while the chooser entry returns an adapter object around a combo that
 * belongs to that owner.
 */
#include "designer_om/forms/form_services.h"

#include <memory>

#include "components/base/components_services.h"
#include "designer_om/forms/form_dialogs.h"
#include "designer_om/forms/form_list.h"
#include "designer_om/forms/form_select.h"
#include "platform/gui/application.h"
#include "storage/forms/form_declarations.h"

namespace kr {

namespace {

// The designer's form combo as the components' form chooser.
class TFormSelectChooser : public TFormChooser {
 public:
  TFormSelectChooser(plat::TComponent* owner, int viewKind) {
    FCombo = new TFormSelectCombo(owner);
    FCombo->FormKindFilter = static_cast<std::uint8_t>(viewKind);
    // The chooser may go before the combo, which its owner frees: the combo then calls nothing.
    FSelf = std::make_shared<TFormSelectChooser*>(this);
    FCombo->OnChange = [self = FSelf](TObject*) {
      if (*self && (*self)->OnChange) (*self)->OnChange();
    };
  }
  // Clears the shared cell and leaves the combo alone; the handler's own copy of FSelf keeps the
  // cell readable afterwards.
  ~TFormSelectChooser() override { *FSelf = nullptr; }
  TKRCustomPanel* Control() const override { return FCombo; }
  void SetTypeAddr(const TOMTypeAddr* classAddr) override {
    FCombo->SetTypeAddr(CloneOMAddr(classAddr));
  }
  void SelectForm(const TOMFormAddr* form) override { FCombo->SelectForm(form); }
  std::unique_ptr<TOMFormAddr> GetSelectedForm() const override {
    return FCombo->GetSelectedForm();
  }

 private:
  TFormSelectCombo* FCombo = nullptr;  // owned by the owner given
  std::shared_ptr<TFormSelectChooser*> FSelf;
};

// A dialog over the main form at the lower left of the rectangle.
void PlaceNear(TKRCustomForm& dialog, const plat::TRect& near) {
  if (plat::TWinControl* main = plat::Application().MainForm) dialog.SetParent(main);
  // A rectangle with neither positive width nor positive height leaves the dialog where it is.
  if (near.Right > near.Left || near.Bottom > near.Top) {
    plat::TPoint point{near.Left, near.Bottom};
    // The corner arrives in screen coordinates, while bounds count from the parent, so the parent
    // has to be set before this step.
    if (plat::TWinControl* parent = dialog.Parent()) point = parent->ScreenToClient(point);
    const plat::TPoint fitted = dialog.FitPointInParent(point, {dialog.Width(), dialog.Height()});
    dialog.SetBounds(fitted.X, fitted.Y, dialog.Width(), dialog.Height());
  }
}

}  // namespace

std::uint8_t FormOptionsPurposes(int mode) {
  // 0x0E is binary 1110: bit 0 is off and bits 1 to 3 stay on. Any mode other than 2 gets the full
  // set, including values the components do not use.
  return mode == 2 ? 0x0E : TFormLoadOptPanel::kAllPurposes;
}

void AddFormComponentsServices(TComponentsServices& part) {
  part.ShowFormProps = [](const TOMFormAddr& form, const plat::TRect& near) {
    auto dialog = std::make_unique<TOMFormPropsDialog>();
    PlaceNear(*dialog, near);
    // The caller keeps its address, so the dialog gets a copy of its own.
    dialog->SetFormAddr(CloneOMAddr(&form));
    return dialog->Execute();
  };
  part.ShowFormExport = [](const TOMFormAddr& form, const plat::TRect& near) {
    auto dialog = std::make_unique<TFormExportDialog>();
    PlaceNear(*dialog, near);
    dialog->SetFormAddr(CloneOMAddr(&form));
    dialog->Execute();
  };
  part.MakeFormChooser = [](plat::TComponent* owner,
                            int viewKind) -> std::unique_ptr<TFormChooser> {
    return std::make_unique<TFormSelectChooser>(owner, viewKind);
  };
  part.MakeFormOptionsPanel = [](plat::TComponent* owner, TFormLoadOptions* options,
                                 int mode) -> TKRPropPanelCustom* {
    auto* panel = new TFormLoadOptPanel(owner);
    panel->Options = options;
    panel->Purposes = FormOptionsPurposes(mode);
    return panel;
  };
  part.MakeFormListPanel = [](plat::TComponent* owner,
                              const TOMTypeAddr& classAddr) -> TKRPropPanelCustom* {
    auto* panel = new TOMFormListPanel(owner);
    panel->SetTypeAddr(CloneOMAddr(&classAddr));
    return panel;
  };
}

}  // namespace kr
