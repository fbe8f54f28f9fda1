// User help: forms and help buttons open a help document in the program that opens its kind of
// file. A form names a help file (directly, or "#n" for the key "helpfile<n>" of section
// "common") and an anchor; its "UserHelp" extension puts a header button and F1 into the form,
// and designers place help buttons and set the file in a settings panel.
//
// The "UserHelp" extension's record in the form (only when a file is set):
//   "FileName"     STR   the help reference
//   "Anchor"       STR   only when not empty
//   "BrowserMode"  BOOL  -1 for true
// Loading takes each present key of its kind; a missing key, or one of another kind, keeps the
// current value, and a record that does not open leaves the defaults.
//
// Help documents are started without a shell: the command line is split into its arguments
// (CommandLineToArgs) and the program started directly; a program that cannot start is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/form_entity.h"
#include "components/buttons/action_buttons.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClientSession;
class TKRAction;
class TKRCheckBox;
class TKRComboBox;
class TKREdit;
class TKRMemo;
class TKRPopupMenu;

inline constexpr const char* kUserHelpExtensionName = "UserHelp";
inline constexpr const char* kPlaceHelpButtonActionName = "PlaceHelpButtonAction";
inline constexpr const char* kHelpFileSection = "common";
inline constexpr const char* kHelpFileKeyFormat = "helpfile%s";
inline constexpr const char* kHelpFileMissing = "Файл \"%s\" не найден";
inline constexpr const char* kHelpFileHistoryKey = "FileCombo";
// Where the browser for HTML documents is looked for, under the programs folder.
inline constexpr const char* kHelpBrowserPath = "Internet Explorer\\iexplore.exe";

// --- Launcher operations ---------------------------------------------------------------------

// "#" and digits only: the configured file "helpfile<digits>" of section "common" (empty when
// the key is missing); any other text is the file name itself. Not made absolute here.
std::string ResolveHelpFile(std::string_view reference);
// The command template of a file extension (with its dot): the browser for ".htm"/".html" when
// it is installed, else the document opener followed by "%1" in quotes; empty without an opener.
std::string FindHelpOpenCommand(std::string_view extension);
// The absolute path, "#anchor" when there is one; in browser mode as a "file:///" URL with
// slashes.
std::string HelpTarget(std::string_view file, std::string_view anchor, bool browserMode);
// The command template with its first "%<digit>" (quoted or bare) replaced by the target in
// quotes, or, without one, the template, a blank and the quoted target. Quotes in the target,
// and backslashes before them, are escaped: the line splits back into the target whole.
std::string FillHelpCommand(std::string_view command, std::string_view target);
// FillHelpCommand of the template of the file's extension and HelpTarget; empty without a
// template.
std::string HelpCommandLine(std::string_view file, std::string_view anchor, bool browserMode);
// Nothing for an empty file; "Файл "%s" не найден" for a missing one; else starts the command
// line without a shell. A command line that is empty or cannot start is ignored.
void RunHelpFile(std::string_view file, std::string_view anchor, bool browserMode);
// ResolveHelpFile, then RunHelpFile when the name is not empty.
void OpenHelp(std::string_view reference, std::string_view anchor, bool browserMode);
// ResolveHelpFile, then HelpCommandLine; empty for an empty name.
std::string HelpCommandLineOf(std::string_view reference, std::string_view anchor,
                              bool browserMode);
// The arguments RunHelpFile starts (program first); empty when nothing would start.
std::vector<std::string> HelpCommandArgs(std::string_view commandLine);

// --- The help settings -----------------------------------------------------------------------

struct THelpSettings {
  std::string FileName;
  std::string Anchor;
  bool BrowserMode = true;
};

// --- The per-form extension ------------------------------------------------------------------

class TUserHelpFormPlugin : public TFormPlugin {
 public:
  // Named "UserHelp"; makes its three actions and its popup menu.
  TUserHelpFormPlugin();
  ~TUserHelpFormPlugin() override;

  THelpSettings& Settings() { return FSettings; }
  const THelpSettings& Settings() const { return FSettings; }

  TKRAction* HeaderAction() const { return FHeaderAction; }
  TKRAction* HelpAction() const { return FHelpAction; }
  TKRAction* ConfigureAction() const { return FConfigureAction; }
  TKRPopupMenu* PopupMenu() const { return FPopupMenu.get(); }

  // The help action while a file is set; the configure action in design mode; the header action
  // in design mode, and in run mode while a file is set.
  void UpdateVisibility();
  // In run mode the help action; in design mode the popup menu at the mouse.
  void HeaderExecute();
  void HelpExecute();
  // The settings panel in a modal dialog; OK takes its values. A test may answer the dialog.
  void ConfigureExecute();

  void LoadSettings(TComponentSaver& saver) override;
  void SaveSettings(TComponentSaver& saver) override;

 private:
  bool DesignMode() const;

  THelpSettings FSettings;
  plat::TComponent* FActionOwner = nullptr;  // owns the actions; freed with the extension
  TKRAction* FHeaderAction = nullptr;
  TKRAction* FHelpAction = nullptr;
  TKRAction* FConfigureAction = nullptr;
  std::unique_ptr<TKRPopupMenu> FPopupMenu;
};

// The extension attached to the form, nil when it has none.
TUserHelpFormPlugin* FindUserHelp(TCustomFormEntity* form);

// --- The plug-in -----------------------------------------------------------------------------

class TUserHelpPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TUserHelpPlugin, TCoreClientPlugin)
  explicit TUserHelpPlugin(plat::TComponent* owner = nullptr);
  ~TUserHelpPlugin() override;

  // The design action (client applications only).
  void AfterConstruction() override;
  // Registers the design action and follows the session's opened forms and its mode.
  void SessionOpened() override;
  void SessionClosing() override;

  TDesignAction* PlaceAction() const { return FPlaceAction; }
  // Gives the form its extension (settings loaded), its header button and F1; nil for no form
  // or a form without a view. A form that has one keeps it.
  TUserHelpFormPlugin* AttachTo(TCustomFormEntity* form);
  // A new help button on the session's selected entity, placed at the selection's point.
  TScenarioEntity* PlaceHelpButton(TClientSession& session);

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void FormOpened(TObject* sender, std::intptr_t parameter);
  void ModeChanged(TObject* sender, std::intptr_t parameter);

  TDesignAction* FPlaceAction = nullptr;  // owned as a component
  TClientSession* FSession = nullptr;
};

class TUserHelpActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TUserHelpActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;
  // The place action for a selected entity of design menu kind 2 and item kind 1 or 2.
  void MapActions() override;
};

// --- The help button -------------------------------------------------------------------------

class TUserHelpButton : public TDActionButton {
 public:
  KR_CLASS(TUserHelpButton, TDActionButton)
  KR_PUBLISHED(TUserHelpButton, TDActionButton,
               plat::StringProp<&TUserHelpButton::FFileName, &TUserHelpButton::FFileName>(
                   "FileName"),
               plat::StringProp<&TUserHelpButton::FAnchor, &TUserHelpButton::FAnchor>("Anchor"),
               plat::BooleanProp<&TUserHelpButton::FBrowserMode,
                                 &TUserHelpButton::FBrowserMode>("BrowserMode", true))

  explicit TUserHelpButton(plat::TComponent* owner = nullptr);
  ~TUserHelpButton() override;

  THelpSettings Settings() const { return {FFileName, FAnchor, FBrowserMode}; }
  void SetSettings(const THelpSettings& settings);

  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  // The picture "res>help" at 40 x 40.
  void CreateView() override;
  std::string GetDefaultHint() override;
  // Opens the button's help document.
  void DoClick() override;

 private:
  std::string FFileName;
  std::string FAnchor;
  bool FBrowserMode = true;
};

// --- Panels ----------------------------------------------------------------------------------

class TUserHelpPropPanel : public TKRPropPanelCustom {
 public:
  KR_ROOT_CLASS(TUserHelpPropPanel)
  explicit TUserHelpPropPanel(plat::TComponent* owner = nullptr);
  ~TUserHelpPropPanel() override;

  THelpSettings& Values() { return FValues; }

  TKRComboBox* FileCombo() const { return FFileCombo; }
  TKREdit* AnchorEdit() const { return FAnchorEdit; }
  TKRCheckBox* BrowserCheck() const { return FBrowserCheck; }
  TKRMemo* CommandMemo() const { return FCommandMemo; }

  // Reads the file history, fills the controls and shows the command line.
  void LoadValues() override;
  // The trimmed texts and the check box into the values; writes the history.
  void ApplyValues() override;

  // The command line of the current control values into the memo.
  void RefreshCommandLine();
  // A change of the file or anchor: the file text to the top of the history, the command line.
  void TextChanged();
  // The file-open dialog; the chosen name becomes the file text.
  void ChooseFile();
  // Opens the document of the current control values.
  void TestOpen();

 private:
  THelpSettings FValues;
  TKRComboBox* FFileCombo = nullptr;
  TKREdit* FAnchorEdit = nullptr;
  TKRCheckBox* FBrowserCheck = nullptr;
  TKRMemo* FCommandMemo = nullptr;
  bool FLoading = false;
};

class TUserHelpButtonPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TUserHelpButtonPropPanel)
  explicit TUserHelpButtonPropPanel(plat::TComponent* owner = nullptr);

  TUserHelpPropPanel* HelpPanel() const { return FHelpPanel; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TUserHelpPropPanel* FHelpPanel = nullptr;
};

// The plug-in, its mapper, the help button and the panels in their class lists (repeatable).
void RegisterUserHelpClasses();

}  // namespace kr
