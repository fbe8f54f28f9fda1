// The properties of one form configuration: its name, whether it lives in a file of its own, and
// the forms the configuration itself holds, from which the designer copies forms into another
// configuration with history checks, deletes them, opens one, views a form's edit history and
// packs the configuration's store. The history dialog lists one form's edit history.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/forms/form_configurations.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCheckBox;
class TKREdit;
class TKRPopupMenu;

// Long jobs of the form list.
inline constexpr const char* kConfCopyJobId = "1905B0F335534315B36CA33412FAEC79";
inline constexpr const char* kConfCopyJobCaption = "Копирование форм";
inline constexpr const char* kConfDeleteJobId = "E2A37FFD867C4CBFB46C34CCC130041B";
inline constexpr const char* kConfDeleteJobCaption = "Удаление форм";

// One form as stored in one configuration.
class TFormConfAddr : public TObject {
 public:
  TFormConfAddr(const TFormKey& key, std::string confGUID)
      : Key(key), ConfGUID(std::move(confGUID)) {}

  TFormKey Key;
  std::string ConfGUID;
};

// Indexes of the properties dialog's actions.
enum TConfPropsActionIndex : int {
  cpShowForm = 0,
  cpCopyForms,
  cpDeleteForms,
  cpHistory,
  cpPack,
  kConfPropsActionCount
};

class TConfProps : public TKRPropDialog {
 public:
  explicit TConfProps(plat::TComponent* owner = nullptr);
  ~TConfProps() override;

  // An existing configuration of the manager (not owned).
  void SetConfiguration(TFRConfiguration* configuration);
  // A new configuration, owned until the apply step hands it to the manager.
  void SetNewConfiguration(std::unique_ptr<TFRConfiguration> configuration);
  TFRConfiguration* Configuration() const { return FConfiguration; }
  bool IsNew() const { return FNew; }

  TKREdit* NameEdit() const { return FNameEdit; }
  TKRCheckBox* ExternalCheck() const { return FExternalCheck; }
  TKRButton* PackButton() const { return FPackButton; }
  TKRTree* FormTree() const { return FFormTree; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }
  TKRAction* Action(int index) const;

  // The forms the configuration itself holds, by class in declaration order.
  void FillFormList();
  // The selected form items' addresses, in selection order.
  std::vector<TFormConfAddr*> SelectedForms() const;
  void UpdateActions();

  // The actions' handlers.
  void ShowForm();
  // Copies the selected forms into a configuration the chooser gives; the number copied.
  int CopyForms();
  void DeleteForms();
  class TFormHistoryDialog* ShowHistory();
  void PackStore();

  void LoadValues() override;
  void ApplyValues() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TFRConfiguration* FConfiguration = nullptr;
  std::unique_ptr<TFRConfiguration> FNewConfiguration;
  bool FNew = false;
  TKREdit* FNameEdit = nullptr;  // children of the dialog
  TKRCheckBox* FExternalCheck = nullptr;
  TKRButton* FPackButton = nullptr;
  TKRTree* FFormTree = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  TKRAction* FActions[kConfPropsActionCount] = {};
};

// The edit history of one form in one configuration.
class TFormHistoryDialog : public TKRCustomListDialog {
 public:
  explicit TFormHistoryDialog(plat::TComponent* owner = nullptr);
  ~TFormHistoryDialog() override;

  // Takes the address over (the one held before is freed).
  void SetFormConfAddr(std::unique_ptr<TFormConfAddr> address);
  const TFormConfAddr* FormConfAddr() const { return FAddr.get(); }

  // First show: one row per history entry, in stored order.
  void LoadValues() override;

 private:
  std::unique_ptr<TFormConfAddr> FAddr;
  bool FRead = false;
};

}  // namespace kr
