/*
 * Wraps a syntax-coloured editor with the commands for writing scripts: inserting references
 * picked in dialogs, checking syntax, function help, and search and replace with a dialog that
 * remembers its options. Editor events come in through handlers that capture the panel, and the
 * commands run as actions with shortcuts. Insertions all pass through InsertText, which pastes and
 * so adds an undo step, and that step sets the modified flag. The panel does not store its text
 * itself: Save only calls OnSave, and whoever handles it clears the flag. The help window is not
 * modal, so its pointers are dropped by Notification when it closes.
 */
#include "designer/script/script_text_panel.h"

#include <optional>
#include <utility>

#include "designer/script/insert_dialogs.h"
#include "designer/script/krl_highlighter.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/signals.h"
#include "foundation/jobs/long_job.h"
#include "foundation/registry/config_store.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "platform/format.h"
#include "platform/gui/keys.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "script/core/script_context.h"
#include "script/core/script_values.h"
#include "script/parser/script_parser.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

constexpr std::uint16_t kContextMenuKey = 93;
constexpr plat::TColor kActiveLineColor = 0xFEF5F5;  // RGB (245, 245, 254) as 0x00BBGGRR

// Counts from 1 as the key caps do: FKey(9) is VK_F1 + 8, which is F9, without modifiers.
plat::TShortCut FKey(int n) {
  return plat::ShortCut(static_cast<std::uint16_t>(plat::VK_F1 + n - 1), 0);
}

}  // namespace

// --- TSearchReplaceDialog ------------------------------------------------------------------------

TSearchReplaceDialog::TSearchReplaceDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  SetDesignerDialogLooks(this, "Поиск", "view");
  SetName("ScriptSearchDialog");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FSearchBox = LayoutAddCaptioned<TKRStoredTextComboBox>("Текст для поиска", ckTop);
  FSearchBox->StoreName = "SearchPattern";
  FReplaceBox = LayoutAddCaptioned<TKRStoredTextComboBox>("Текст для замены", ckTop);
  FReplaceBox->StoreName = "ReplacePattern";
  for (TKRStoredTextComboBox* box : {FSearchBox, FReplaceBox}) box->SetEditable(true);
  // Three pushes are matched by three pops below: one for the row, one for each of its two columns
  // of check boxes. An uneven count would put later controls in the wrong container.
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, 5);
  LayoutPush();
  LayoutBeginNested(loVertical, 0, 2);
  FMatchCase = LayoutAddCheckBox("Не игнорировать регистр", nullptr);
  FWholeWord = LayoutAddCheckBox("Слова целиком", nullptr);
  LayoutPop();
  LayoutPush();
  LayoutBeginNested(loVertical, 0, 2);
  FSelectedOnly = LayoutAddCheckBox("Искать в выделении", nullptr);
  FReplaceAll = LayoutAddCheckBox("Заменить все", nullptr);
  FPrompt = LayoutAddCheckBox("Подтверждение замены", nullptr);
  LayoutPop();
  LayoutPop();
  SetFirstFocused(FSearchBox);
  SetReplaceMode(false);
}

// Called while the object is still of this class; from a base destructor, virtual calls would no
// longer reach the overrides here.
TSearchReplaceDialog::~TSearchReplaceDialog() { BeforeDestruction(); }

void TSearchReplaceDialog::SetReplaceMode(bool on) {
  FReplaceMode = on;
  // The form name comes before the stored state is read, so each mode keeps its own options.
  SetName(on ? "ScriptReplaceDialog" : "ScriptSearchDialog");
  if (TKRTextContainer* caption = GetCaption()) caption->SetText(on ? "Замена" : "Поиск");
  for (plat::TControl* control :
       std::initializer_list<plat::TControl*>{FReplaceBox, FReplaceAll, FPrompt}) {
    control->SetVisible(on);
  }
  // The replace box stands in a captioned holder: hide that too.
  if (plat::TWinControl* holder = FReplaceBox->Parent(); holder && holder != PropClientPanel()) {
    holder->SetVisible(on);
  }
}

TSynSearchOptions TSearchReplaceDialog::BoxOptions() const {
  TSynSearchOptions options = 0;
  if (FMatchCase->Checked()) options |= ssoMatchCase;
  if (FWholeWord->Checked()) options |= ssoWholeWord;
  if (FSelectedOnly->Checked()) options |= ssoSelectedOnly;
  // The replace boxes count only in replace mode, so a hidden box that is still checked cannot
  // turn a search into a replacement.
  if (FReplaceMode) {
    options |= ssoReplace;
    if (FReplaceAll->Checked()) options |= ssoReplaceAll;
    if (FPrompt->Checked()) options |= ssoPrompt;
  }
  return options;
}

void TSearchReplaceDialog::LoadState(TConfigStore& store) {
  TKRPropDialog::LoadState(store);
  std::uint8_t options = 0;
  try {
    // With no stored value the boxes keep their state. The value is a single byte of flags;
    // ssoReplace is not read back, because the mode comes from SetReplaceMode.
    PConstCell cell = store.ReadCell(kSearchOptsKey);
    if (!cell) return;
    CellToBytes(cell, &options, 1);
  } catch (...) {
    // A damaged value keeps the boxes clear.
    return;
  }
  FMatchCase->SetChecked(options & ssoMatchCase);
  FWholeWord->SetChecked(options & ssoWholeWord);
  FSelectedOnly->SetChecked(options & ssoSelectedOnly);
  FReplaceAll->SetChecked(options & ssoReplaceAll);
  FPrompt->SetChecked(options & ssoPrompt);
}

void TSearchReplaceDialog::SaveState(TConfigStore& store) {
  TKRPropDialog::SaveState(store);
  // Narrowed to one byte, so the flags gathered by BoxOptions have to fit in the low eight bits to
  // be remembered.
  const std::uint8_t options = BoxOptions();
  try {
    // A failed write is ignored: it costs only the remembered options and should not disturb the
    // closing dialog.
    store.WriteCell(kSearchOptsKey, BytesToCell(&options, 1));
  } catch (...) {
  }
}

void TSearchReplaceDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  FSearchBox->LoadHistory();
  FReplaceBox->LoadHistory();
}

void TSearchReplaceDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  FSearchBox->SaveHistory();
  FReplaceBox->SaveHistory();
  // Copies the results out of the controls for the caller to read after the modal run. In search
  // mode the replacement is empty whatever the hidden box holds.
  FSearchText = FSearchBox->GetText();
  FReplaceText = FReplaceMode ? FReplaceBox->GetText() : std::string();
  FOptions = BoxOptions();
}

// --- TScriptTextPanel ----------------------------------------------------------------------------

TScriptTextPanel::TScriptTextPanel(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetFrame(fsSunken);
  SetSkinType(1);
  FInner = new TKRPanel(this);
  FInner->SetParent(this);
  FInner->SetAlignClient(true);
  FInner->SetFrameWidth(0);
  FHighlighter = new TSynKRLSyn(this);
  FSearchEngine = new TSynEditSearch(this);
  FEditor = new TSynEdit(this);
  FEditor->SetParent(FInner);
  FEditor->SetAlignClient(true);
  FEditor->SetBorderStyle(TSynBorderStyle::bsNone);
  FEditor->Font().SetName("Courier New");
  FEditor->Font().SetSize(10);
  FEditor->SetHighlighter(FHighlighter);
  FEditor->SetActiveLineColor(kActiveLineColor);
  FEditor->Gutter().ShowLineNumbers = true;
  FEditor->Gutter().Gradient = true;
  FEditor->Gutter().AutoSize = true;
  FEditor->GutterChanged();
  FEditor->SetTabWidth(2);
  FEditor->WantTabs = true;
  FEditor->SetSearchEngine(FSearchEngine);
  // An edit is noticed by the undo step it adds. Nothing here resets the flag when the edit is
  // undone; that takes a call to SetModified(false).
  FEditor->UndoList().OnAddedUndo = [this](TObject*) { SetModified(true); };
  FEditor->OnSpecialLineColors = [this](TObject*, int line, bool& special,
                                        plat::TColor& foreground, plat::TColor& background) {
    // Lines count from 1, so 0 can stand for no marked line.
    if (FErrorLine == 0 || line != FErrorLine) return;
    special = true;
    foreground = plat::clRed;
    background = plat::clWhite;
  };
  FEditor->OnReplaceText = [this](TObject*, const std::string&, const std::string&, int, int,
                                  TSynReplaceAction& action) { AskReplace(action); };
  FEditor->OnKeyDown = [this](TObject*, std::uint16_t& key, plat::TShiftState shift) {
    EditorKeyDown(key, shift);
  };
  FEditor->OnMouseDown = [this](TObject*, plat::TMouseButton button, plat::TShiftState shift,
                                int x, int y) { EditorMouseDown(button, shift, x, y); };
  FEditor->OnMouseUp = [this](TObject*, plat::TMouseButton button, plat::TShiftState shift, int x,
                              int y) { EditorMouseUp(button, shift, x, y); };

  const auto make = [this](plat::TNotifyEvent run, plat::TShortCut key, const char* image,
                           const char* caption) {
    return TKRAction::CreateWithShortCut(this, std::move(run), key, image, caption);
  };
  const plat::TShiftState ctrlAlt = plat::ssCtrl | plat::ssAlt;
  FAttrPath = make([this](TObject*) { InsertAttrPath(); }, plat::ShortCut('A', ctrlAlt),
                   "attribute", "Вставить путь к значению (атрибут)");
  FOutFunc = make([this](TObject*) { InsertOutFunc(); }, plat::ShortCut('F', ctrlAlt),
                  "function", "Вставить выходной функционал");
  FClass = make([this](TObject*) { InsertClass(); }, plat::ShortCut('T', ctrlAlt), "classes",
                "Вставить класс");
  FSyntax = make([this](TObject*) { CheckSyntax(); }, FKey(9), "res>ok", "Проверить синтаксис");
  FHelp = make([this](TObject*) { ShowFuncHelp(); }, FKey(1), "res>help", "Помощь по функциям");
  FSearch = make([this](TObject*) { Search(false); }, plat::ShortCut('F', plat::ssCtrl), "view",
                 "Поиск");
  FReplace = make([this](TObject*) { Search(true); }, plat::ShortCut('R', plat::ssCtrl), "view",
                  "Заменить");
  FSearchNext = make([this](TObject*) { SearchNext(); }, FKey(3), "", "Искать дальше");
  FSave = make([this](TObject*) { Save(); }, plat::ShortCut('S', plat::ssCtrl), "filesave",
               "Сохранить");
  // FSave gets no item in the popup menu below, so this list is the only place where it is
  // registered.
  GetActionList()->AddActions(
      {FAttrPath, FOutFunc, FClass, FSyntax, FHelp, FSearch, FReplace, FSearchNext, FSave});

  FMenu = new TKRPopupMenu(this);
  for (TKRAction* action : {FAttrPath, FOutFunc, FClass, FSyntax}) {
    TKRMenuItem::CreateForAction(FMenu, action);
  }
  TKRMenuItem::CreateSeparator(FMenu);
  for (TKRAction* action : {FSearch, FReplace, FSearchNext}) {
    TKRMenuItem::CreateForAction(FMenu, action);
  }
  TKRMenuItem::CreateSeparator(FMenu);
  TKRMenuItem::CreateForAction(FMenu, FHelp);
}

TScriptTextPanel::~TScriptTextPanel() {
  // Read by Notification, which must not move the focus while the panel is going away.
  FDestroying = true;
  if (FHelpPanel) {
    // The signal and the free notification are cut before the dialog is deleted, since deleting it
    // destroys the help panel, which would otherwise call back into this half-destroyed object.
    FHelpPanel->InsertSignal().DisconnectObject(this);
    FHelpPanel->RemoveFreeNotification(this);
    FHelpPanel = nullptr;
    // The help inserts into this panel only: it goes with it instead of staying open on its own.
    delete FHelpDialog;
    FHelpDialog = nullptr;
  }
  // The editor is freed later, with the other components, and these handlers capture this panel.
  FEditor->UndoList().OnAddedUndo = nullptr;
  FEditor->OnSpecialLineColors = nullptr;
  FEditor->OnReplaceText = nullptr;
  FEditor->OnKeyDown = nullptr;
  FEditor->OnMouseDown = nullptr;
  FEditor->OnMouseUp = nullptr;
}

void TScriptTextPanel::SetText(const std::string& text) {
  FEditor->SetText(text);
  // A mark left from the old text would colour an unrelated line of the new one.
  ClearErrorLine();
}

std::string TScriptTextPanel::GetText() const { return FEditor->GetText(); }

// The caller takes over the cell and has to release it; TScriptEditor puts it in a TCellHolder.
PCell TScriptTextPanel::GetTextCell() const { return StringToCell(GetText()); }

void TScriptTextPanel::SetModified(bool value) {
  // Each undo step sets the flag again, so only a real change may reach the handler.
  if (value == FModified) return;
  FModified = value;
  if (OnModifiedChanged) OnModifiedChanged(this);
}

void TScriptTextPanel::SetStartClass(std::unique_ptr<TOMTypeAddr> address) {
  FStartClass = std::move(address);
}

void TScriptTextPanel::ClearErrorLine() {
  // Runs on every key press and mouse click, so the repaint is skipped when no line is marked.
  if (FErrorLine == 0) return;
  FErrorLine = 0;
  FEditor->Invalidate();
}

void TScriptTextPanel::MarkErrorPosition(std::int32_t position) {
  // Positions count from 1 and the editor's character index from 0, so position 1 becomes index 0.
  // Zero or less means no position and only removes the mark.
  if (position <= 0) {
    FErrorLine = 0;
  } else {
    const TBufferCoord at = FEditor->CharIndexToRowCol(position - 1);
    FEditor->SetCaretXY(at);
    if (FEditor->CanFocus()) FEditor->SetFocus();
    FErrorLine = at.Line;
  }
  FEditor->Invalidate();
}

void TScriptTextPanel::CheckSyntax() {
  {
    // The script is parsed in a child of the panel's context. The block ends the value, the parser
    // and the context, in that order, before the notice is shown.
    const std::unique_ptr<TContext> context = TContext::CreateChild(ScriptContext);
    TFunctionParser parser;
    try {
      TValueRef value(parser.Parse(context.get(), GetText()));
    } catch (const EParse& error) {
      // Marks the place, then passes the error on so that its message is still reported; the
      // success notice is skipped. Other exceptions leave the text unmarked.
      MarkErrorPosition(error.Position);
      throw;
    }
  }
  ShowInfoNotice(kSyntaxCorrect, std::string());
}

void TScriptTextPanel::InsertText(const std::string& text) {
  if (FEditor->CanFocus()) FEditor->SetFocus();
  // The text travels through the clipboard and replaces what the user had there. Pasting puts it
  // at the caret, or over the selection, as an ordinary edit.
  CopyTextToClipboard(text);
  FEditor->PasteFromClipboard();
}

void TScriptTextPanel::InsertAttrPath() {
  auto dialog = std::make_unique<TSelectAttrPathDialog>();
  // The dialog gets a copy, so the panel keeps its start class for the next call.
  dialog->SetStartClass(CloneOMAddr(FStartClass.get()));
  PlaceDesignerDialog(dialog.get(), FEditor);
  if (dialog->ShowModal() != mrOk || !dialog->Result()) return;
  // Refers to the dialog's result, so the dialog has to live until the text is built.
  const TOMAttrAddr& address = *dialog->Result();
  // The doubled percent sign prints one: caption C and path P give "(*C*)%{P}".
  InsertText(plat::Format("(*%s*)%%{%s}", {AttrPathCaption(&address),
                                          AttrAddrAtomPathText(address)}));
}

void TScriptTextPanel::InsertOutFunc() {
  auto dialog = std::make_unique<TSelectOutFuncDialog>();
  dialog->SetStartClass(CloneOMAddr(FStartClass.get()));
  PlaceDesignerDialog(dialog.get(), FEditor);
  if (dialog->ShowModal() != mrOk || dialog->FuncID() <= 0) return;
  const TFuncDelcList& decls = FuncManager().OutFuncDecls();
  // IDs run from 1 to Count. With 40 declarations, 41 gives null and nothing is inserted; zero and
  // below were turned away above.
  const TFuncDecl* decl =
      dialog->FuncID() <= decls.Count() ? decls.GetDecl(dialog->FuncID()) : nullptr;
  if (!decl) return;
  const std::string name = decl->ShortCaption.empty() ? decl->Caption : decl->ShortCaption;
  // ID 12 with the short caption "Sum" gives "(*Sum*)12"; the long caption is used when there is
  // no short one.
  InsertText(plat::Format("(*%s*)%d", {name, dialog->FuncID()}));
}

void TScriptTextPanel::InsertClass() {
  auto dialog = std::make_unique<TSelectTypeDialog>();
  PlaceDesignerDialog(dialog.get(), FEditor);
  if (dialog->ShowModal() != mrOk || !dialog->Result()) return;
  auto address = CloneOMAddr(dialog->Result());
  InsertText(plat::Format("(*%s*)%d", {EntityCaption(address.get()), dialog->Result()->IDT}));
}

void TScriptTextPanel::ShowFuncHelp() {
  const TLongJob job(kFuncHelpJobId, kFuncHelpJobCaption, 0, 0, 0);
  // A panel has at most one help window. While it is open, a further call only focuses it and
  // starts a new search.
  if (FHelpPanel) {
    FHelpPanel->SetFocus();
  } else {
    auto* dialog = new TKRPropHostDialog();
    dialog->SetName(kFuncHelpDialogName);
    dialog->KeepState = true;
    dialog->SetButtons(0);
    dialog->SetSplitterVisible(false);
    auto* panel = new TFuncHelpPanel(dialog);
    panel->SetScriptContext(ScriptContext);
    dialog->SetPanel(panel);
    PlaceDesignerDialog(dialog, FEditor);
    FHelpDialog = dialog;
    FHelpPanel = panel;
    panel->InsertSignal().Connect(SignalHandler<&TScriptTextPanel::HelpInserted>(this));
    // Tells this panel when the help is destroyed, so that Notification can drop both pointers
    // before they dangle.
    panel->FreeNotification(this);
    // Not modal: the dialog is released when the user closes it.
    dialog->Show();
  }
  // The word at the caret: digits, the colon and every character above code 64.
  const std::string& line = FEditor->Line(FEditor->CaretY() - 1);
  // The test above 64 also takes in bytes from 128 up, which keeps multi-byte letters whole. The
  // unsigned cast is needed because such bytes are negative where char is signed.
  const auto wordChar = [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return (c >= '0' && c <= '9') || c == ':' || code > 64;
  };
  // The caret column counts from 1 and may lie past the end of the line, hence the two limits. In
  // "x:=Sum(1)" with the caret at column 6, the index is 5; the start moves back to 3, as "=" is
  // no word character, and the end stops at "(", giving "Sum*".
  std::size_t start = static_cast<std::size_t>(std::max(0, FEditor->CaretX() - 1));
  start = std::min(start, line.size());
  std::size_t end = start;
  while (start > 0 && wordChar(line[start - 1])) --start;
  while (end < line.size() && wordChar(line[end])) ++end;
  // With no word at the caret the pattern is just "*".
  FHelpPanel->Search(line.substr(start, end - start) + "*");
}

void TScriptTextPanel::HelpInserted(TObject*, std::intptr_t) {
  if (!FHelpPanel) return;
  const std::string call = FHelpPanel->GetCallText();
  // Without a call text the script stays as it is, but the editor still gets the focus back.
  if (!call.empty()) InsertText(call);
  if (FEditor->CanFocus()) FEditor->SetFocus();
}

void TScriptTextPanel::Search(bool replace) {
  auto dialog = std::make_unique<TSearchReplaceDialog>();
  dialog->SetReplaceMode(replace);
  PlaceDesignerDialog(dialog.get(), FEditor);
  if (dialog->ShowModal() != mrOk) return;
  // Kept in the panel so that SearchNext can repeat the search without the dialog.
  FSearchText = dialog->SearchText();
  FReplaceText = dialog->ReplaceText();
  FSearchOptions = dialog->Options();
  // Closed before the search starts, because a replacement with confirmation opens its own
  // question through AskReplace.
  dialog.reset();
  FEditor->SearchReplace(FSearchText, FReplaceText, FSearchOptions);
  if (FEditor->CanFocus()) FEditor->SetFocus();
}

void TScriptTextPanel::SearchNext() {
  // An empty text means there is nothing to repeat. Otherwise the last options apply again, those
  // for replacing included.
  if (FSearchText.empty()) return;
  FEditor->SearchReplace(FSearchText, FReplaceText, FSearchOptions);
  if (FEditor->CanFocus()) FEditor->SetFocus();
}

void TScriptTextPanel::Save() {
  // The modified flag is left alone here, because only the handler knows whether the write
  // succeeded.
  if (OnSave) OnSave(this);
}

namespace {

// The replace question knows whether its Cancel button was pressed: closing it another way
// replaces the occurrence.
class TReplaceQuestion : public TKRMessageBox {
 public:
  void ActionExecuted(TKRCustomAction* action) override {
    // Noted before the base class handles the action, since that may end the dialog.
    if (action == ActionCancel) CancelPressed = true;
    TKRMessageBox::ActionExecuted(action);
  }
  bool CancelPressed = false;
};

}  // namespace

void TScriptTextPanel::AskReplace(TSynReplaceAction& action) {
  auto box = std::make_unique<TReplaceQuestion>();
  box->SetTarget(this);
  box->ImagePanel->Image().SetImageAddr("res>help");
  box->GetIcon()->SetImageAddr("res>help");
  box->TextPanel->Text().SetText("Что делать?");
  // The standard buttons are reused under other captions: Ok replaces this occurrence, Yes all of
  // them, No skips it and Cancel ends the run.
  box->SetButtons(dbOk | dbCancel | dbYes | dbNo);
  box->GetCaption()->SetText("Замена");
  box->ActionOk->SetCaption("Заменить");
  box->ActionYes->SetCaption("Заменить все");
  box->ActionNo->SetCaption("Пропустить");
  box->ActionCancel->SetCaption("Отменить");
  PlaceDesignerDialog(box.get(), this);
  box->FitToPreferredSize();
  switch (box->ShowModal()) {
    case mrYes:
      action = TSynReplaceAction::raReplaceAll;
      break;
    case mrNo:
      action = TSynReplaceAction::raSkip;
      break;
    case mrCancel:
      // The modal result alone does not tell the Cancel button from closing the window, so the
      // flag decides.
      action = box->CancelPressed ? TSynReplaceAction::raCancel : TSynReplaceAction::raReplace;
      break;
    default:
      action = TSynReplaceAction::raReplace;
      break;
  }
  if (FEditor->CanFocus()) FEditor->SetFocus();
}

void TScriptTextPanel::PopupAt(plat::TPoint screen) { FMenu->Popup(screen.X, screen.Y); }

void TScriptTextPanel::EditorKeyDown(std::uint16_t& key, plat::TShiftState shift) {
  // Any key removes the error mark, even one that changes no text.
  ClearErrorLine();
  if (key != kContextMenuKey || shift != 0) return;
  // Zero marks the key as handled, so the editor does not process it further.
  key = 0;
  const plat::TPoint at = FEditor->RowColumnToPixels(FEditor->CaretXY());
  // One line height is added so that the menu opens below the caret's line instead of covering it.
  PopupAt(FEditor->ClientPanel()->ClientToScreen({at.X, at.Y + FEditor->LineHeight()}));
}

void TScriptTextPanel::EditorMouseDown(plat::TMouseButton button, plat::TShiftState, int x,
                                       int y) {
  ClearErrorLine();
  if (button != plat::TMouseButton::mbRight) return;
  // The caret moves to the clicked place before the menu opens, so that its insert commands work
  // there. The mouse position is relative to the editor, so the client panel's offset is taken
  // off: x 100 with the panel at 40 gives 60.
  FEditor->SetCaretXY(FEditor->PixelsToRowColumn(x - FEditor->ClientPanel()->Left(),
                                                 y - FEditor->ClientPanel()->Top()));
  if (FEditor->CanFocus()) FEditor->SetFocus();
}

void TScriptTextPanel::EditorMouseUp(plat::TMouseButton button, plat::TShiftState shift, int x,
                                     int y) {
  if (button != plat::TMouseButton::mbRight) return;
  // The menu opens on release, after the press has placed the caret, and not when Shift, Ctrl or
  // Alt is held.
  if (shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) return;
  PopupAt(FEditor->ClientToScreen({x, y}));
}

void TScriptTextPanel::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomPanel::Notification(component, operation);
  // Reacts only to the removal of the help panel. With both pointers cleared, the next
  // ShowFuncHelp builds a new window.
  if (operation != plat::TOperation::opRemove || component != FHelpPanel) return;
  FHelpPanel = nullptr;
  FHelpDialog = nullptr;
  if (!FDestroying && FEditor->CanFocus()) FEditor->SetFocus();
}

void TScriptTextPanel::BlockedChanged(bool blocked) {
  TKRCustomPanel::BlockedChanged(blocked);
  // Asks for the state after the base class has handled the change instead of relying on the
  // argument.
  FEditor->SetEnabled(!IsBlocked());
}

}  // namespace kr
