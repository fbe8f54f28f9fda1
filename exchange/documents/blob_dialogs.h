// The document store's dialogs: the information dialog of one document (its name, state, the
// operations on it and its history), the catalogue of the store's documents (with a filter of
// the checked-out ones, by user) and the list of the documents one user holds. Each works
// through the client operations of the document store plug-in (blob_store_plugin.h); the
// store's refusals pass to the caller, and the dialog keeps its state.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TBlobStorePlugin;
class TKRAction;
class TKRCheckBox;
class TKRData;
class TKRImagePanel;
class TKRTree;

class TBlobInfoDialog : public TKRCustomDialog {
 public:
  TBlobInfoDialog(TBlobStorePlugin* plugin, std::int32_t id, plat::TComponent* owner = nullptr);
  ~TBlobInfoDialog() override;

  // Refreshes on first show.
  void LoadValues() override;
  // Reads the document again and sets the state text, the actions and the history.
  void Refresh();

  TKRData* NameField() const { return FNameField; }
  TKRImagePanel* StateLabel() const { return FState; }
  TKRTree* History() const { return FHistory; }
  TKRAction *ViewAction = nullptr, *ModifyAction = nullptr, *ApplyAction = nullptr,
            *CancelAction = nullptr, *TakeOverAction = nullptr, *VersionViewAction = nullptr,
            *RollbackAction = nullptr;

 private:
  void Rename();
  void TakeOver();
  void Rollback();
  void UpdateVersionActions();
  // The selected history row's version number (its index plus 1); 0 without a selection.
  std::int32_t SelectedVersion() const;

  TBlobStorePlugin* FPlugin;
  std::int32_t FId;
  TKRData* FNameField = nullptr;
  TKRImagePanel* FState = nullptr;
  TKRTree* FHistory = nullptr;
  bool FRead = false;
};

class TBlobListDialog : public TKRCustomListDialog {
 public:
  TBlobListDialog(TBlobStorePlugin* plugin, bool choose, plat::TComponent* owner = nullptr);
  ~TBlobListDialog() override;

  void LoadValues() override;
  void Refresh();
  // The selected row's document id; 0 without a selection.
  std::int32_t SelectedId() const;

  TKRCheckBox* OnlyCheckedOut() const { return FOnlyCheckedOut; }
  TKRData* UserField() const { return FUserField; }
  std::int32_t FilterUser() const { return FFilterUser; }
  // The user the filter is set to, shown by login (0: nobody, an empty field); then Refresh.
  void SetFilterUser(std::int32_t user);
  TKRAction *AddAction = nullptr, *ViewAction = nullptr;

 private:
  void View();
  void ChooseUser();

  TBlobStorePlugin* FPlugin;
  bool FChoose;
  TKRCheckBox* FOnlyCheckedOut = nullptr;
  TKRData* FUserField = nullptr;
  std::int32_t FFilterUser = 0;
  bool FRead = false;
};

class TUserBlobsObjectDialog : public TKRCustomListDialog {
 public:
  TUserBlobsObjectDialog(TBlobStorePlugin* plugin, std::int32_t user,
                         plat::TComponent* owner = nullptr);
  ~TUserBlobsObjectDialog() override;

  void LoadValues() override;
  void Refresh();

  TKRAction* OpenAction = nullptr;

 private:
  void Open();

  TBlobStorePlugin* FPlugin;
  std::int32_t FUser;
  bool FRead = false;
};

// Each makes its dialog on the main form's working panel, placed next to the target when one
// is given, runs it modally and frees it.
void ShowBlobInfo(TBlobStorePlugin* plugin, std::int32_t id, TObject* target);
// The chosen document's id when the dialog ends with OK in choose mode; otherwise 0.
std::int32_t ChooseBlob(TBlobStorePlugin* plugin, bool choose, TObject* target);
void ShowUserBlobs(TBlobStorePlugin* plugin, std::int32_t user);

// The login of a user for the dialogs: through the users plug-in's command 2 (so that a client
// of a remote server has it too); empty for 0.
std::string BlobUserLogin(std::int32_t user);

}  // namespace kr
