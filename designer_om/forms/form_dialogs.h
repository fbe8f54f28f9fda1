// The dialogs on one form of a class: creating a form (name, form type, view kind; the last
// chosen type and kind kept in the dialog's stored state as "Type" and "Kind", the positions of
// the chosen items), the form's properties (its name, its UID shown) and the export of a form
// to an exchange file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TConfigStore;
class TKRComboBox;
class TKRData;
class TKREdit;
class TOMType;

// The stored-state keys of the create dialog.
inline constexpr const char* kCreateTypeKey = "Type";
inline constexpr const char* kCreateKindKey = "Kind";
// The override question of the properties dialog.
inline constexpr const char* kOverrideQuestion = "Форма унаследована. Переопределить?";
inline constexpr const char* kOverrideQuestionTitle = "Применение изменений";

class TFormCreateDialog : public TKRPropDialog {
 public:
  explicit TFormCreateDialog(plat::TComponent* owner = nullptr);
  ~TFormCreateDialog() override;

  // The class the form is made for (not owned; nil: OK refuses).
  TOMType* Type = nullptr;
  // The form type and view kind chosen at first (0: the stored choice) and whether the user may
  // change them.
  int PresetType = 0;
  bool TypeChoosable = true;
  int PresetKind = 0;
  bool KindChoosable = true;

  // The new form's address after OK; nil before.
  const TOMFormAddr* ResultForm() const { return FResult.get(); }
  std::unique_ptr<TOMFormAddr> TakeResultForm() { return std::move(FResult); }

  TKREdit* NameEdit() const { return FName; }
  TKRComboBox* TypeCombo() const { return FType; }
  TKRComboBox* KindCombo() const { return FKind; }

  // The stored positions, then the presets, then the drop-down buttons by the choosable flags.
  void LoadValues() override;
  // Makes the form; its address becomes the result.
  void ApplyValues() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

 private:
  TKREdit* FName = nullptr;  // children of the dialog
  TKRComboBox* FType = nullptr;
  TKRComboBox* FKind = nullptr;
  std::unique_ptr<TOMFormAddr> FResult;
};

// A new form of the class made through the create dialog on the main window next to the target,
// its form type fixed and its view kind preset (0: the stored choice); the new form's address,
// nil when the dialog was cancelled.
std::unique_ptr<TOMFormAddr> CreateFormThroughDialog(TOMType& type, int formType, int viewKind,
                                                    TObject* target);

class TOMFormPropsDialog : public TKRPropDialog {
 public:
  explicit TOMFormPropsDialog(plat::TComponent* owner = nullptr);
  ~TOMFormPropsDialog() override;

  const TOMFormAddr* FormAddr() const { return FForm.get(); }
  // Takes the address over.
  void SetFormAddr(std::unique_ptr<TOMFormAddr> address);

  TKREdit* NameEdit() const { return FName; }
  TKREdit* UIDField() const { return FUID; }

  // The declaration's name and its GUID as 32 hexadecimal digits.
  void LoadValues() override;
  // An inherited form is overridden first when the user agrees (else nothing changes and the
  // dialog stays open); then the new name is saved.
  void ApplyValues() override;

 private:
  std::unique_ptr<TOMFormAddr> FForm;
  TKREdit* FName = nullptr;  // children of the dialog
  TKREdit* FUID = nullptr;
};

class TFormExportDialog : public TKRPropDialog {
 public:
  explicit TFormExportDialog(plat::TComponent* owner = nullptr);
  ~TFormExportDialog() override;

  const TOMFormAddr* FormAddr() const { return FForm.get(); }
  // Takes the address over.
  void SetFormAddr(std::unique_ptr<TOMFormAddr> address);

  TKREdit* FormField() const { return FFormField; }
  TKRData* FileField() const { return FFile; }
  // The absolute name of the file written by the last OK; empty before.
  const std::string& WrittenFile() const { return FWritten; }

  // The form's caption, and its name made a file name with ".krf".
  void LoadValues() override;
  // Writes the exchange file.
  void ApplyValues() override;
  // The file chooser on the current name.
  void ChooseFile();

 private:
  std::unique_ptr<TOMFormAddr> FForm;
  TKREdit* FFormField = nullptr;  // children of the dialog
  TKRData* FFile = nullptr;
  std::string FWritten;
};

// The file name proposed for a form's caption: characters a file name cannot hold become "_",
// then ".krf".
std::string ProposedFormFileName(const std::string& caption);
// The name a user gave, with ".krf" when it has no extension, made absolute.
std::string FormExportFileName(const std::string& given);

}  // namespace kr
