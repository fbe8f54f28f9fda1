// Quick print: hands a produced file (a text report, an exported table) to an outside program.
//
// In quick-print mode the program and its parameters come from the settings file
// "QuickPrintSettings.kro" of the base folder, one record per file extension; otherwise, and when
// no record names a program, a file of a few known kinds is opened the way the desktop opens it
// (the document opener), and a page report ".krp" goes to the report viewer of the base folder.
// The plug-in also offers the dialog in which the settings are edited as text.
//
// The settings file is a packed cell tree: its root holds one node per record, numbered from 1 in
// the order of entry, and each record node holds three strings (the fields of
// TDPQuickPrintRecord):
//   1  the file extension with its dot, as typed (".txt")
//   2  the program to run (a path, or a name looked up in PATH); may be empty
//   3  the parameters: a format in which every "%s" stands for the full name of the file
// A root child that is no node, a record with more than three children or a child that is no
// string is refused; a missing string reads as empty. The file is replaced whole (written under
// a temporary name, flushed and renamed), so a crash leaves the old settings or the new ones.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "platform/published.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

class TKRAction;
class TKRMemo;

inline constexpr const char* kQuickPrintSettingsFile = "QuickPrintSettings.kro";
inline constexpr const char* kQuickPrintCaption = "Быстрая печать";
inline constexpr const char* kQuickPrintHint = "Настройка быстрой печати";
inline constexpr const char* kQuickPrintCategory = "Системные";
inline constexpr const char* kQuickPrintImage = "printer";
inline constexpr const char* kQuickPrintDialogCaption = "Настройки быстрой печати";
inline constexpr const char* kQuickPrintSave = "Сохранить";
inline constexpr const char* kQuickPrintClose = "Закрыть";
// The settings action's component name, which names its tool on stored tool bars.
inline constexpr const char* kQuickPrintActionName = "A7D3E1B5C92F046A8B1D3F5E7C9A2B4D6";

// One record of the settings: the stored strings of a record node.
class TDPQuickPrintRecord : public plat::TObject, public plat::TFieldOwner {
 public:
  KR_FIELDS(TDPQuickPrintRecord, plat::TFieldOwner,
            plat::TextField<&TDPQuickPrintRecord::Extension>().At(1),
            plat::TextField<&TDPQuickPrintRecord::Program>().At(2),
            plat::TextField<&TDPQuickPrintRecord::Parameters>().At(3))

  std::string Extension;
  std::string Program;
  std::string Parameters;
};

// The settings in memory: a maker over a cell tree of its own.
class TDPQuickPrintSettings : public plat::TObject {
 public:
  TDPQuickPrintSettings();
  ~TDPQuickPrintSettings() override;

  void AddRecord(const std::string& extension, const std::string& program,
                 const std::string& parameters);
  void Clear();
  int Count() const;
  // Record `n` (1-based); a number outside 1 .. Count raises the list index error.
  std::string GetExtension(int n) const;
  std::string GetProgram(int n) const;
  std::string GetParameters(int n) const;
  // The first record whose extension equals the given one, ASCII letters lower-cased on both
  // sides; 0 when there is none.
  int FindExtension(std::string_view extension) const;
  bool FindExtension(std::string_view extension, int& index) const {
    index = FindExtension(extension);
    return index != 0;
  }

  // Reads the file when it exists (a damaged one raises the cell-file error or a clear refusal
  // and leaves the settings empty); a missing file gives empty settings.
  void LoadFromFile(const std::string& path);
  // Makes the file's folder with its missing parents and replaces the file whole.
  void SaveToFile(const std::string& path) const;

  // Three lines per record: the extension, the program, the parameters. A missing last line of
  // the last triple counts as empty; a break at the very end starts no new line.
  void FromText(std::string_view text);
  // Lines ended by CR LF, the last one too.
  std::string ToText() const;

 private:
  TDPQuickPrintRecord Record(int n) const;
  // Refuses a tree that is not the settings' shape.
  void CheckShape() const;

  std::unique_ptr<TObjMaker> FMaker;
};

// The settings dialog: the settings as text in a memo, "Сохранить" on its tool bar writes them at
// once, "Закрыть" closes it and drops what was not saved.
class TDPQuickPrintDialog : public TKRCustomDialog {
 public:
  explicit TDPQuickPrintDialog(plat::TComponent* owner = nullptr);
  ~TDPQuickPrintDialog() override;

  // The settings file the dialog shows and writes.
  std::string SettingsPath;

  // The memo shows the file's text form; empty when there is no file.
  void LoadSettings();
  // The memo's text parsed and written to the file; the dialog stays open.
  void SaveSettings();

  TKRMemo* Memo() const { return FMemo; }
  TKRAction* SaveAction() const { return FSaveAction; }

 private:
  TKRMemo* FMemo = nullptr;            // a child of the dialog
  TKRAction* FSaveAction = nullptr;    // owned by the dialog
};

class TDPQuickPrint : public TCoreClientPlugin {
 public:
  KR_CLASS(TDPQuickPrint, TCoreClientPlugin)
  explicit TDPQuickPrint(plat::TComponent* owner = nullptr);
  ~TDPQuickPrint() override;

  // The settings action on the main working panel (in client applications).
  void AfterConstruction() override;
  // The settings action among the session's tools, for its tool bars.
  void SessionOpened() override;

  TKRAction* SettingsAction() const { return FAction; }

  // The folder of the settings file and of the report viewer: the base folder unless set.
  void SetFolder(std::string folder) { FFolder = std::move(folder); }
  std::string Folder() const;
  std::string SettingsPath() const;
  std::string ViewerPath() const;

  bool QuickPrintMode() const { return FMode; }
  // The current mode onto the stack, then the given one.
  void PushSettings(bool mode);
  // The last pushed mode back; an empty stack raises.
  void PopSettings();
  int StackDepth() const { return static_cast<int>(FModeStack.size()); }

  // Starts the program for the file without waiting for it; false when there is none for it.
  // A start that fails, a settings file that cannot be read and a parameter format that does
  // not take the one file name raise, and nothing is started.
  bool PrintFile(const std::string& fileName);

  // The settings action's handler: the dialog on the main panel, shown modally.
  void ShowQuickPrintSettings();

 private:
  TKRAction* FAction = nullptr;  // owned by the plug-in as a component
  bool FMode = false;
  std::vector<bool> FModeStack;
  std::string FFolder;
};

// The running application's quick-print plug-in; raises when there is none.
TDPQuickPrint& QuickPrintPlugin();
bool QuickPrintFile(const std::string& fileName);
void QuickPrintPushSettings(bool mode);
void QuickPrintPopSettings();

// The quick-print plug-in in the client plug-in class list.
void RegisterQuickPrintClasses();

}  // namespace kr
