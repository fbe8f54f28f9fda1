// Choosing forms of a class: the form select combo (a combo box of the class's forms with the
// special items "[Форма запрещена]" and "[Форма по умолчанию]", and buttons to view the chosen
// form and create one) and the form-load options panel that sets, per class of a hierarchy,
// which form opens for each purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClassSpecForms;
class TFormLoadOptions;
class TKRButton;
class TKRComboBox;
class TKRTree;
class TKRTreeItem;
class TMetaConstructor;
class TOMForm;

// The special items of the combo and the data values they carry.
inline constexpr const char* kFormForbiddenItem = "[Форма запрещена]";
inline constexpr const char* kFormDefaultItem = "[Форма по умолчанию]";
inline constexpr std::intptr_t kForbiddenItemData = 1;
inline constexpr std::intptr_t kDefaultItemData = 2;
// The refusal to view a form while scenarios run.
inline constexpr const char* kViewInRunMode =
    "Нельзя открывать отчетную форму при исполнении. \rПерейдите в режим редакции";

class TFormSelectCombo : public TKRCustomPanel {
 public:
  explicit TFormSelectCombo(plat::TComponent* owner = nullptr);
  ~TFormSelectCombo() override;

  const TOMTypeAddr* TypeAddr() const { return FTypeAddr.get(); }
  // Takes the class address over; the list is filled again when the class changes.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);
  // The chosen form's address (a copy); nil for a special item or no choice.
  std::unique_ptr<TOMFormAddr> GetSelectedForm() const;
  // The item of the form; with nil "[Форма запрещена]" when the forbid option is on and the
  // enabled flag off, else "[Форма по умолчанию]". The change handler is not called.
  void SelectForm(const TOMFormAddr* form);

  // Form-type and view-kind filters (0: any); the purpose (0..4).
  std::uint8_t FormTypeFilter = 0;
  std::uint8_t FormKindFilter = 0;
  int Purpose = 0;
  bool EnabledFlag() const { return FEnabled; }
  void SetEnabledFlag(bool value);
  bool ForbidOption() const { return FForbid; }
  void SetForbidOption(bool value);
  bool DefaultOption() const { return FDefault; }
  void SetDefaultOption(bool value);
  // Called after every change of the choice by the user.
  plat::TNotifyEvent OnChange;

  // The class's forms again (the choice kept); the handler is not called meanwhile.
  void Refill();

  TKRComboBox* Combo() const { return FCombo; }
  TKRAction* ViewAction() const { return FView; }
  TKRAction* CreateAction() const { return FCreate; }
  TKRButton* ViewButton() const { return FViewButton; }
  TKRButton* CreateButton() const { return FCreateButton; }

  // The view kind the create dialog presets for the purpose and filter.
  int CreateKind() const;

 private:
  void ComboChanged();
  void UpdateView();
  void ViewForm();
  void CreateForm();
  void MetaChanged(TObject* sender, std::intptr_t parameter);
  void WatchConstructor();

  std::unique_ptr<TOMTypeAddr> FTypeAddr;
  bool FEnabled = true;
  bool FForbid = false;
  bool FDefault = true;
  bool FFilling = false;
  TKRComboBox* FCombo = nullptr;  // children of the panel
  TKRButton* FViewButton = nullptr;
  TKRButton* FCreateButton = nullptr;
  TKRAction* FView = nullptr;  // owned as components
  TKRAction* FCreate = nullptr;
  TMetaConstructor* FWatched = nullptr;
  std::unique_ptr<TSignalConnections> FConnections;
};

class TFormLoadOptPanel : public TKRPropPanelCustom {
 public:
  // The rows shown by default: purposes 0 to 3.
  static constexpr std::uint8_t kAllPurposes = 0x0F;

  explicit TFormLoadOptPanel(plat::TComponent* owner = nullptr);
  ~TFormLoadOptPanel() override;

  // The options edited in place (not owned); set before loading.
  TFormLoadOptions* Options = nullptr;
  // Bits over the purposes 0..4 whose rows are shown; set before loading.
  std::uint8_t Purposes = kAllPurposes;

  TKRTree* ClassTree() const { return FTree; }
  TKRSpacer* Splitter() const { return FSplitter; }
  TFormSelectCombo* Row(int purpose) const { return FRows[purpose]; }
  // The options of the selected class; nil when none is selected.
  TFormLoadOptions* SelectedOptions() const;

  void LoadValues() override;

 private:
  void FillTree();
  void BindRows();
  void RowChanged(int purpose);

  TKRTree* FTree = nullptr;  // children of the panel
  TKRSpacer* FSplitter = nullptr;
  TFormSelectCombo* FRows[4] = {};
};

}  // namespace kr
