// Synchronisation of two form configurations: the forms the source configuration holds itself,
// each compared with the destination by the forms' edit histories, the copies proposed from the
// comparison, changed by the designer and made on OK; and the side-by-side view of one form's
// two histories. Both dialogs name their configurations by GUID, resolved through the form
// configuration manager of the open object model each time they are used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/forms/form_configurations.h"
#include "storage/forms/form_declarations.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCustomTreeItem;
class TKRPopupMenu;
class TOMFormAddr;

// Long jobs of the synchronisation.
inline constexpr const char* kSyncListJobId = "CDC4BF6FA798406581FA23E6F655E8B7";
inline constexpr const char* kSyncListJobCaption = "Построение списка синхронизации";
inline constexpr const char* kSyncCopyJobId = "CD0A01968CDC480B949AAEF3ECCC0581";
inline constexpr const char* kCopyFormsJobCaption = "Копирование форм";

// The images of the comparison statuses 0 to 5; empty outside them.
std::string FormStatusImage(int status);

// --- One form across configurations named by GUID ---------------------------------------------

// The configuration of the GUID (empty: the active one) in the open object model's manager;
// "Неверный GUID конфигурации" when it has none.
TFRConfiguration& ConfigurationOfGUID(std::string_view guid);
// The comparison status 0..5 of the form's histories, the source compared with the destination.
int CompareFormInConfigurations(std::string_view sourceGUID, std::string_view destGUID,
                                const TFormKey& key);
// Nil when the configuration holds no such record.
std::unique_ptr<TFormDecl> LoadFormDeclFromConfiguration(std::string_view guid,
                                                         const TFormKey& key);
std::unique_ptr<TFormHistory> LoadFormHistoryFromConfiguration(std::string_view guid,
                                                               const TFormKey& key);
// "%s.%s": the class name and the caption of the declaration stored there.
std::string FormTitleInConfiguration(std::string_view guid, const TFormKey& key);
// Copies declaration, resources and history unless told not to.
void CopyFormBetweenConfigurations(std::string_view source, std::string_view destination,
                                   const TFormKey& key, bool withoutHistory);

// Opens the form in the designer through the session; a desktop form becomes the session's
// desktop entity. Nothing without a session; "Форма не загружена" passes on.
void OpenConfigurationForm(const TOMFormAddr& address);

// --- The synchronisation dialog -----------------------------------------------------------------

// One form row: its comparison status, its copy mark and its form key.
class TFSFormRec : public TObject {
 public:
  std::uint8_t Status = 0;
  std::uint8_t CopyMark = 0;
  TFormKey Key;
};

// The filter toggles, in the order of the tool bar.
enum TSyncFilter : int { sfEqual = 0, sfNew, sfNewer, sfOlder, kSyncFilterCount };

class TFormSyncDialog : public TKRCustomListDialog {
 public:
  explicit TFormSyncDialog(plat::TComponent* owner = nullptr);
  ~TFormSyncDialog() override;

  // Set by the opener before the dialog is shown.
  std::string SourceGUID;
  std::string DestinationGUID;

  TKRAction* CompareAction() const { return FCompare; }
  TKRAction* CopyAction() const { return FCopy; }
  TKRAction* CopyAllAction() const { return FCopyAll; }
  TKRAction* CancelAllAction() const { return FCancelAll; }
  TKRAction* ShowFormAction() const { return FShowForm; }
  TKRAction* FilterAction(int filter) const { return FFilters[filter]; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }

  // The form row's record; nil for a class item or none.
  TFSFormRec* RowRec(TKRCustomTreeItem* item) const;
  TFSFormRec* SelectedRec() const;
  // The form rows in list order.
  std::vector<TKRCustomTreeItem*> FormRows() const;

  // Builds the list inside the list-building job (first show, each toggle).
  void BuildList();
  // Every command action is enabled exactly while a form row is selected.
  void UpdateActions();
  // Builds the list on first show.
  void LoadValues() override;
  // Copies every marked form, in list order, inside the copying job.
  void ApplyValues() override;

 private:
  void ShowRow(TKRCustomTreeItem* item);
  void FlipMark();
  void SetMarks(bool marked);
  void ShowSelectedForm();
  void CompareHistories();

  TKRAction* FCompare = nullptr;  // owned as components
  TKRAction* FCopy = nullptr;
  TKRAction* FCopyAll = nullptr;
  TKRAction* FCancelAll = nullptr;
  TKRAction* FShowForm = nullptr;
  TKRAction* FFilters[kSyncFilterCount] = {};
  TKRPopupMenu* FMenu = nullptr;
  // The records of the rows shown; freed after the rows when the list is built again.
  std::vector<std::unique_ptr<TFSFormRec>> FRecs;
};

// --- The history comparison ---------------------------------------------------------------------

// One position of the two histories; the entries belong to the histories the dialog loaded.
class TFSHRec : public TObject {
 public:
  TFormHistoryRec* Source = nullptr;
  TFormHistoryRec* Destination = nullptr;
};

// The text of a history entry: its date and time, its checksum as eight hexadecimal digits and
// its author; a single blank for none.
std::string FormHistoryEntryText(const TFormHistoryRec* entry);
// The state image of a position: "equal", "res>cancel", "up2" or "down2_red".
std::string FormHistoryStateImage(const TFSHRec& rec);

class TFormSyncHistoryDialog : public TKRCustomListDialog {
 public:
  explicit TFormSyncHistoryDialog(plat::TComponent* owner = nullptr);
  ~TFormSyncHistoryDialog() override;

  // Set by the opener before the dialog is shown.
  std::string SourceGUID;
  std::string DestinationGUID;
  TFormKey Key;

  const std::vector<std::unique_ptr<TFSHRec>>& Rows() const { return FRows; }

  // Loads both histories and builds the list, once.
  void LoadValues() override;

 private:
  std::unique_ptr<TFormHistory> FSourceHistory;
  std::unique_ptr<TFormHistory> FDestinationHistory;
  std::vector<std::unique_ptr<TFSHRec>> FRows;
  bool FBuilt = false;
};

}  // namespace kr
