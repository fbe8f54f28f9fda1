// The editing surface of one script file: the code editor with the script highlighter, the
// designer's commands on hot keys (syntax check, function help, insertion of object-model
// references, search and replace, save), the line of the last syntax error marked in red, and a
// modified flag with change and save events for its owner. The panel never touches a file: its
// owner loads and saves the text.
//
// TSearchReplaceDialog is the small dialog behind search and replace. Its stored state is only
// the options byte, under "Opts" of the section of its form name ("ScriptSearchDialog" or
// "ScriptReplaceDialog"), so each mode keeps its own options.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/editor/syn_edit.h"

namespace kr {

class TContext;
class TFuncHelpPanel;
class TKRAction;
class TKRCheckBox;
class TKRPanel;
class TKRPopupMenu;
class TKRPropHostDialog;
class TKRStoredTextComboBox;
class TSynKRLSyn;

// The texts the panel shows and the long job of the function help.
inline constexpr const char* kSyntaxCorrect = "Синтаксис корректен";
inline constexpr const char* kFuncHelpJobId = "FBEE6AD9FFCD4D0DB7A806F16CCF2802";
inline constexpr const char* kFuncHelpJobCaption = "Идет поиск подсказки";
inline constexpr const char* kFuncHelpDialogName = "FuncHelpDialog";
inline constexpr const char* kSearchOptsKey = "Opts";

class TSearchReplaceDialog : public TKRPropDialog {
 public:
  explicit TSearchReplaceDialog(plat::TComponent* owner = nullptr);
  ~TSearchReplaceDialog() override;

  // Set before the dialog is shown: the caption, the form name and the visible controls follow.
  bool ReplaceMode() const { return FReplaceMode; }
  void SetReplaceMode(bool on);

  // After OK.
  const std::string& SearchText() const { return FSearchText; }
  const std::string& ReplaceText() const { return FReplaceText; }
  TSynSearchOptions Options() const { return FOptions; }

  TKRStoredTextComboBox* SearchBox() const { return FSearchBox; }
  TKRStoredTextComboBox* ReplaceBox() const { return FReplaceBox; }
  TKRCheckBox* MatchCaseBox() const { return FMatchCase; }
  TKRCheckBox* WholeWordBox() const { return FWholeWord; }
  TKRCheckBox* SelectedOnlyBox() const { return FSelectedOnly; }
  TKRCheckBox* ReplaceAllBox() const { return FReplaceAll; }
  TKRCheckBox* PromptBox() const { return FPrompt; }

  void LoadState(TConfigStore& store) override;
  void SaveState(TConfigStore& store) override;
  void LoadValues() override;
  void ApplyValues() override;

 private:
  // The options the check boxes show, with the replace bit of the mode.
  TSynSearchOptions BoxOptions() const;

  bool FReplaceMode = false;
  std::string FSearchText;
  std::string FReplaceText;
  TSynSearchOptions FOptions = 0;
  TKRStoredTextComboBox* FSearchBox = nullptr;  // children of the client panel
  TKRStoredTextComboBox* FReplaceBox = nullptr;
  TKRCheckBox* FMatchCase = nullptr;
  TKRCheckBox* FWholeWord = nullptr;
  TKRCheckBox* FSelectedOnly = nullptr;
  TKRCheckBox* FReplaceAll = nullptr;
  TKRCheckBox* FPrompt = nullptr;
};

class TScriptTextPanel : public TKRCustomPanel {
 public:
  explicit TScriptTextPanel(plat::TComponent* owner = nullptr);
  ~TScriptTextPanel() override;

  TSynEdit* Editor() const { return FEditor; }
  TSynKRLSyn* Highlighter() const { return FHighlighter; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }

  // --- The owner's operations ---
  // Puts the text into the editor; the modified flag stays.
  void SetText(const std::string& text);
  std::string GetText() const;
  // The text as a new STR cell the caller frees.
  PCell GetTextCell() const;
  bool Modified() const { return FModified; }
  // Stores the flag; OnModifiedChanged fires when it changed. Every edit sets it.
  void SetModified(bool value);
  // A 1-based character position of the text: its line is marked and the caret goes there;
  // 0 or less clears the mark.
  void MarkErrorPosition(std::int32_t position);
  // The marked line (1-based), 0 for none.
  int ErrorLine() const { return FErrorLine; }

  // The class the path and functional dialogs start from (owned; the former one is freed).
  const TOMTypeAddr* StartClass() const { return FStartClass.get(); }
  void SetStartClass(std::unique_ptr<TOMTypeAddr> address);
  // The syntax check's and the function help's context (not owned).
  TContext* ScriptContext = nullptr;

  plat::TNotifyEvent OnModifiedChanged;
  plat::TNotifyEvent OnSave;

  // --- Commands (the actions' effects) ---
  // Raises the parse error after marking its line; a correct text shows kSyntaxCorrect.
  void CheckSyntax();
  void InsertAttrPath();
  void InsertOutFunc();
  void InsertClass();
  void ShowFuncHelp();
  void Search(bool replace);
  // Runs the last search or replace again; nothing while none is stored.
  void SearchNext();
  void Save();
  // Puts the text on the clipboard and pastes it at the caret (the editor focused first).
  void InsertText(const std::string& text);

  // The open help window's panel; nil when none is open.
  TFuncHelpPanel* HelpPanel() const { return FHelpPanel; }
  const std::string& LastSearch() const { return FSearchText; }
  TSynSearchOptions LastOptions() const { return FSearchOptions; }

  TKRAction* AttrPathAction() const { return FAttrPath; }
  TKRAction* OutFuncAction() const { return FOutFunc; }
  TKRAction* ClassAction() const { return FClass; }
  TKRAction* SyntaxAction() const { return FSyntax; }
  TKRAction* HelpAction() const { return FHelp; }
  TKRAction* SearchAction() const { return FSearch; }
  TKRAction* ReplaceAction() const { return FReplace; }
  TKRAction* SearchNextAction() const { return FSearchNext; }
  TKRAction* SaveAction() const { return FSave; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;
  void BlockedChanged(bool blocked) override;

 private:
  void ClearErrorLine();
  void PopupAt(plat::TPoint screen);
  void EditorKeyDown(std::uint16_t& key, plat::TShiftState shift);
  void EditorMouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y);
  void EditorMouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y);
  void AskReplace(TSynReplaceAction& action);
  void HelpInserted(TObject* sender, std::intptr_t parameter);

  TKRPanel* FInner = nullptr;  // child of the panel; the editor is its child
  TSynEdit* FEditor = nullptr;
  TSynKRLSyn* FHighlighter = nullptr;  // owned by the panel as components
  TSynEditSearch* FSearchEngine = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  TKRAction* FAttrPath = nullptr;
  TKRAction* FOutFunc = nullptr;
  TKRAction* FClass = nullptr;
  TKRAction* FSyntax = nullptr;
  TKRAction* FHelp = nullptr;
  TKRAction* FSearch = nullptr;
  TKRAction* FReplace = nullptr;
  TKRAction* FSearchNext = nullptr;
  TKRAction* FSave = nullptr;

  std::unique_ptr<TOMTypeAddr> FStartClass;
  int FErrorLine = 0;
  bool FModified = false;
  std::string FSearchText;
  std::string FReplaceText;
  TSynSearchOptions FSearchOptions = 0;
  // The help window's panel, known through a free notification.
  TFuncHelpPanel* FHelpPanel = nullptr;
  TKRPropHostDialog* FHelpDialog = nullptr;
  bool FDestroying = false;
};

}  // namespace kr
