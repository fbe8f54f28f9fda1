// The three windows of the login: the login dialog (server, user name and password, with the
// two quick buttons "Пользователь" and "Дизайнер"), the desktop selection dialog (the desktop
// forms of the superclass, optionally limited to given UIDs) and the start picture that shows
// while the automatic login runs.
//
// Their settings come from section "Login" (ShowUserButtons, ShowUserLogin, User, Password,
// Server), read each time they are needed, and from the configuration store of the class name:
//   "TLoginDialog"          "ServerCombo" / "NameCombo": the last text of the combo box;
//                           "ServerComboList" / "NameComboList": its items, one a line.
//   "TSelectDesktopDialog"  "Selected": the selected desktop's address (a value cell).
//
// The dialogs are modal control-library forms: Execute runs them and answers true on OK. Tests
// answer them as any modal form (an idle script that fills the controls and presses a button).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialogs/prop_dialogs.h"

namespace kr {

namespace plat {
class TStringList;
class TTimer;
}  // namespace plat
class TKRComboBox;
class TOMFormAddr;
class TSignalConnections;

// Section of the configuration that the login windows read.
inline constexpr const char* kLoginConfigSection = "Login";
// The names of the dialogs' configuration stores.
inline constexpr const char* kLoginDialogStore = "TLoginDialog";
inline constexpr const char* kSelectDesktopStore = "TSelectDesktopDialog";
// The user names of the two quick buttons.
inline constexpr const char* kQuickUserName = "user";
inline constexpr const char* kQuickDesignerName = "designer";

class TLoginDialog : public TKRPropDialog {
 public:
  // Empty caption (the caption bar shows the icon alone), icon "accessuser", the picture
  // "ext\login" over a splitter (both hidden when the picture is missing), the rows "Сервер",
  // "Имя" (editable combo boxes) and "Пароль" (masked edit), and the two quick buttons before
  // the standard ones. Enter in any row is OK. The password edit takes the first focus, the
  // name combo box when no name is known.
  explicit TLoginDialog(plat::TComponent* owner = nullptr);
  ~TLoginDialog() override;

  // What the dialog took on OK.
  const std::string& UserName() const { return FUserName; }
  const std::string& Password() const { return FPassword; }
  const std::string& Server() const { return FServer; }

  TKRImagePanel* PictureLabel() const { return FPicture; }
  TKRSpacer* PictureSplitter() const { return FSplitter; }
  TKRComboBox* ServerCombo() const { return FServerCombo; }
  TKRComboBox* NameCombo() const { return FNameCombo; }
  TKREdit* PasswordEdit() const { return FPasswordEdit; }
  TKRButton* UserButton() const { return FUserButton; }
  TKRButton* DesignerButton() const { return FDesignerButton; }

  // The quick buttons' work: "user" with an empty password, or "designer"; then OK.
  void LoginAsUser();
  void LoginAsDesigner();

  // Loads both histories (failures ignored), puts the configured server (Login\Server) into an
  // empty server field and shows the rows and buttons the configuration asks for.
  void LoadValues() override;
  // Takes server, user and password (from the configuration when the name rows are hidden) and
  // saves both histories.
  void ApplyValues() override;

 private:
  // Shows the picture and its splitter exactly when the picture has a size; true on a change.
  bool ShowPictureRow();

  TKRImagePanel* FPicture = nullptr;  // children of the dialog
  TKRSpacer* FSplitter = nullptr;
  TKRComboBox* FServerCombo = nullptr;
  TKRComboBox* FNameCombo = nullptr;
  TKREdit* FPasswordEdit = nullptr;
  TKRButton* FUserButton = nullptr;
  TKRButton* FDesignerButton = nullptr;
  std::string FUserName;
  std::string FPassword;
  std::string FServer;
};

// A combo box's history in a configuration store: `name` holds the last text, `name` + "List"
// the items as lines. Loading adds every non-empty line as an item and sets the text; saving
// writes the items in order and appends the current text when no item equals it without regard
// to case.
void LoadComboHistory(TKRComboBox& combo, const std::string& storeName, const std::string& name);
void SaveComboHistory(TKRComboBox& combo, const std::string& storeName, const std::string& name);

class TSelectDesktopDialog : public TKRCustomListDialog {
 public:
  // Caption "Выбор рабочего стола", icon "view", width 300, a flat list; a double click and
  // Enter on the list execute OK, which is enabled only while an item is selected.
  explicit TSelectDesktopDialog(plat::TComponent* owner = nullptr);
  ~TSelectDesktopDialog() override;

  // The UIDs (32 hexadecimal digits) of the desktops to offer; nil offers every desktop. Not
  // owned; read when the dialog is shown.
  void SetDesktopUIDs(const plat::TStringList* uids) { FDesktopUIDs = uids; }
  const plat::TStringList* DesktopUIDs() const { return FDesktopUIDs; }

  // The selected desktop's address (held by its row); nil when none is selected.
  TOMFormAddr* GetSelectedAddr() const;

  // Lists the desktop forms of the superclass in form order and selects the stored one, else
  // the first.
  void LoadValues() override;
  // Stores the selected address.
  void ApplyValues() override;

 private:
  void UpdateOK();

  const plat::TStringList* FDesktopUIDs = nullptr;
};

// Ticks of the start picture before it hides by itself, and their interval.
inline constexpr int kSplashTicks = 20;
inline constexpr std::uint32_t kSplashTickMs = 100;

class TSplashWindow : public TKRForm {
 public:
  // A top-level pop-up without caption bar and frame, holding one picture label.
  explicit TSplashWindow(plat::TComponent* owner = nullptr);
  ~TSplashWindow() override;

  // The picture's image address (the `Image` key of section "Login").
  void SetImage(const std::string& imageAddr);
  const std::string& ImageAddr() const;
  TKRImagePanel* Picture() const { return FPicture; }

  // Shows the window centred on the screen, top-most, starts the 100 ms tick and processes
  // pending messages.
  void ShowSplash();
  // Hides the window and stops the tick.
  void HideSplash();
  // Ticks counted since ShowSplash.
  int Ticks() const { return FTicks; }

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  void Tick();
  // Another form brought to the front hides the picture.
  void FormsChanged(TObject* sender, std::intptr_t parameter);

  TKRImagePanel* FPicture = nullptr;  // child of the window
  plat::TTimer* FTimer = nullptr;     // owned as a component
  std::unique_ptr<TSignalConnections> FConnections;
  int FTicks = 0;
};

}  // namespace kr
