// One-line text fields and the caption editor.
#include "ui/controls/edit.h"

#include <algorithm>
#include <utility>

#include "foundation/base/flag_scope.h"
#include "foundation/base/utils.h"
#include "foundation/text/string_tools.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"

namespace kr {

namespace {

// Longest text the copy notice shows; a longer one loses its middle.
constexpr int kCopyNoticeLength = 100;
constexpr int kShortenInMiddle = 1;

constexpr plat::TShiftState kModifierKeys = plat::ssShift | plat::ssCtrl | plat::ssAlt;

}  // namespace

const TNoticeHandler& NoticeHandler() { return plat::ServicePart<TNoticeServices>().Notice; }

// --- TKREdit ---

TKREdit::TKREdit(plat::TComponent* owner) : TKRImagePanel(owner) {
  SetTabStop(true);
  SetFrame(fsSunken);
  SetVertPolicy(spMinimum);
  SetDoubleBuffered(true);
  SetOptions(Options() | poFullRepaint | poFocusable);
  SetSkinType(1);
  Text().SetMargins({4, 0, 4, 0});
  Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  EditMode = 1;
  // The text keeps its own part of the content even while it is empty, so that the caret of an
  // empty field stands beside the picture.
  SplitAlways = true;
  plat::TSizeConstraints limits = Constraints();
  limits.MinHeight = 21;
  SetConstraints(limits);
  SetColor(0xFFFFFF);

  FCopyAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { Copy(); }, plat::ShortCut('C', plat::ssCtrl), "editcopy",
      "Скопировать");
  FCopyAction->AddShortCut(plat::ShortCut(plat::VK_INSERT, plat::ssCtrl));
  FPasteAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { Paste(); }, plat::ShortCut('V', plat::ssCtrl), "editpaste",
      "Вставить");
  FPasteAction->AddShortCut(plat::ShortCut(plat::VK_INSERT, plat::ssShift));
  AddActions({FCopyAction, FPasteAction});

  // The image panel listens to the text too; OnChange follows after it.
  auto panelHandler = std::move(Text().OnTextChanged);
  Text().OnTextChanged = [this, panelHandler](TKRTextContainer* container) {
    if (panelHandler) panelHandler(container);
    TextChanged(container);
  };
}

TKREdit::~TKREdit() = default;

void TKREdit::TextChanged(TKRTextContainer*) {
  if (!FChangeSuspended && !IsDestroying()) Changed();
}

void TKREdit::Changed() {
  if (OnChange) OnChange(this);
}

void TKREdit::SetSilently(const std::string& shown) {
  // Ending and starting it again would tell the edit's handlers of an end that nobody made, and
  // inside the handler of the edit's start (a field showing its value again as its source begins
  // a modification) the edit could not start again: the focused field would be left without it.
  if (Text().IsEditing() && !Text().Modified && Text().Text() == shown) return;
  TFlagScope suspended(FChangeSuspended, true);
  // An edit that ran on the former text would give it back on Esc: it starts again from the new.
  const bool editing = Text().IsEditing();
  if (editing) {
    TFlagScope blocked(FRestartBlocked, true);
    Text().CancelEdit();
  }
  try {
    Text().SetText(shown);
  } catch (...) {
    // A refused text leaves the former one, and the edit runs on it again.
    if (editing && !Text().IsEditing()) BeginTextEdit(1);
    throw;
  }
  Text().Modified = false;
  if (editing && !Text().IsEditing()) BeginTextEdit(1);
}

void TKREdit::SetTextSilently(const std::string& text) {
  SetSilently(text);
}

void TKREdit::SetFormattedTextSilently(const std::string& text) {
  // A text the template refuses raises here, before the running edit is touched.
  SetSilently(Text().FormattedText(text));
}

std::string TKREdit::TextToCopy() {
  std::string text = Text().GetSelectedText();
  return text.empty() ? Text().Text() : text;
}

void TKREdit::Copy() {
  // A password never leaves the field, whatever way the copy is asked for.
  if (Text().PasswordChar != 0) return;
  const std::string text = TextToCopy();
  if (text.empty()) return;
  CopyTextToClipboard(text);
  if (const TNoticeHandler& notice = NoticeHandler()) {
    notice("Скопировано в буфер обмена", ShortenText(text, kCopyNoticeLength, kShortenInMiddle));
  }
}

void TKREdit::Paste() {
  // A read-only field takes no text, also not by its shortcut.
  if (HasOptions(poReadOnly)) return;
  const std::string text = ClipboardText();
  if (text.empty()) return;
  if (!Text().IsEditing()) BeginTextEdit(1);
  // Typed at the caret as if from the keyboard.
  if (const plat::HWND handle = Handle()) PostTextAsChars(handle, text);
}

void TKREdit::RestartEditing(bool selectAll) {
  if (FRestartBlocked || IsDestroying() || !AutoEdit || HasOptions(poReadOnly)) return;
  if (!Focused() || Text().IsEditing()) return;
  if (selectAll) {
    BeginTextEdit(1);
    return;
  }
  // What was typed stays as it is: the next key must not replace it.
  {
    TFlagScope noSelection(SelectAllOnEdit, false);
    BeginTextEdit(1);
  }
  // Caret positions count from 1; the one after the last character ends the text.
  if (Text().IsEditing()) {
    Text().SetCaretToPos(static_cast<std::int32_t>(Text().Text().size()) + 1);
  }
}

void TKREdit::FocusChanged() {
  TKRImagePanel::FocusChanged();
  RestartEditing(true);
}

void TKREdit::TextEdited(std::uint8_t& flags) {
  TKRImagePanel::TextEdited(flags);
  if ((flags & efEnterKey) && !IsCaptionEditor()) FEnterEnded = true;
  RestartEditing(false);
}

bool TKREdit::OfferEnterToForm() {
  TKRCustomPanel* form = FindParentFormPanel(this);
  return form && form != this && form->Perform(plat::CM_DIALOGKEY, plat::VK_RETURN, 0) != 0;
}

void TKREdit::HandleEditMessage(plat::TMessage& message) {
  const bool modified = Text().Modified;
  const bool keyDown = message.Msg == plat::WM_KEYDOWN;
  const bool plain = (plat::GetShiftState() & kModifierKeys) == 0;
  const bool oneLine = (Text().TextStyle() & (tsMultiline | tsSemiMultiline)) == 0;
  FEnterEnded = false;
  const plat::TFreeWatch watch(this);
  TKRImagePanel::HandleEditMessage(message);
  if (watch.Gone) return;
  // Esc on an untouched auto-editing field is the form's: it goes on as a dialog key.
  if (keyDown && message.WParam == plat::VK_ESCAPE && AutoEdit && !modified && plain) {
    message.Result = 0;
  }
  if (keyDown && message.WParam == plat::VK_RETURN && plain && oneLine &&
      std::exchange(FEnterEnded, false) && LeavesEnterToForm()) {
    OfferEnterToForm();
  }
}

void TKREdit::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  if (key == plat::VK_ESCAPE && Text().IsEditing()) {
    if (!AutoEdit) {
      Text().CancelEdit();
      key = 0;
    } else if (Text().Modified) {
      // The first Esc only gives the text back; editing goes on.
      Text().CancelEdit();
      if (!HasOptions(poReadOnly) && !Text().IsEditing()) BeginTextEdit(1);
      key = 0;
    }
  }
  if (key == plat::VK_APPS) {
    const plat::TRect screen = GetScreenRect();
    PopupContextMenu({(screen.Left + screen.Right) / 2, (screen.Top + screen.Bottom) / 2});
    key = 0;
  }
  if (key == 0) return;
  if (key == plat::VK_ESCAPE && !AutoEdit && Text().Modified) {
    key = 0;
    return;
  }
  TKRImagePanel::KeyDown(key, shift);
}

bool TKREdit::PaintsEveryPixel() {
  if (IsDestroying() || Transparent() || HasOptions(poNoBackground) || HasOptions(poNoFrame)) {
    return false;
  }
  TSkinToolCustom* tool = SkinToolOf(SkinType());
  if (!tool || !PaintsWholeEdit(*tool, Frame(), FrameWidth(), Sides())) return false;
  // The background fills the content: the one inside the tool's frame (a class with a content
  // of its own is not vouched for).
  const plat::TRect client = ClientRect();
  plat::TRect inner = client;
  tool->GetInnerRect(client, Frame(), inner, FrameWidth(), Sides());
  return GetContentRect() == inner;
}

void TKREdit::WndProc(plat::TMessage& message) {
  // The system asks for the context menu of a right click before the release reaches the
  // click, which pops the edit's own menu up; the request must not go on to the parent.
  if (message.Msg == plat::WM_CONTEXTMENU && ContextMenuOnRightClick &&
      message.LParam != plat::MakeLParam(-1, -1) &&
      (plat::GetShiftState() & kModifierKeys) == 0) {
    message.Result = 1;
    return;
  }
  TKRImagePanel::WndProc(message);
}

void TKREdit::DoClick(const TKRClickRec& click) {
  TKRImagePanel::DoClick(click);
  if (IsDestroying() || !ContextMenuOnRightClick) return;
  if (click.Button == plat::TMouseButton::mbRight && (click.Shift & kModifierKeys) == 0) {
    PopupContextMenu(click.Screen);
  }
}

void TKREdit::PopupContextMenu(plat::TPoint screen) {
  if (!FMenu) {
    FMenu = new TKRPopupMenu(this);
    TKRMenuItem::CreateForAction(FMenu, FCopyAction);
    TKRMenuItem::CreateForAction(FMenu, FPasteAction);
  }
  plat::TMenuItem* copyItem = FMenu->Items()->Items(0);
  plat::TMenuItem* pasteItem = FMenu->Items()->Items(1);
  copyItem->SetVisible(Text().PasswordChar == 0 && !TextToCopy().empty());
  pasteItem->SetVisible(!HasOptions(poReadOnly));
  if (!copyItem->Visible() && !pasteItem->Visible()) return;
  FMenu->SetPopupComponent(this);
  FMenu->Popup(screen.X, screen.Y);
}

// --- TKRCaptionEditor ---

TKRCaptionEditor* CaptionEditor() {
  return dynamic_cast<TKRCaptionEditor*>(CurrentCaptionEditor());
}

TKRCaptionEditor::TKRCaptionEditor(plat::TComponent* owner) : TKREdit(owner) {
  if (TKRCaptionEditor* former = CaptionEditor()) former->Commit();
  SetCurrentCaptionEditor(this);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  SetVertPolicy(spStretch);
  SetDoubleBuffered(true);
  plat::TSizeConstraints limits = Constraints();
  limits.MinHeight = 0;
  SetConstraints(limits);
  SetHeight(0);
  Text().SetTextStyle(Text().TextStyle() | tsSemiMultiline);
}

TKRCaptionEditor::~TKRCaptionEditor() {
  Destroying();
  if (CurrentCaptionEditor() == this) SetCurrentCaptionEditor(nullptr);
}

plat::TWinControl* TKRCaptionEditor::Host() const { return Parent() ? Parent() : FHost; }

void TKRCaptionEditor::SetParent(plat::TWinControl* parent) {
  if (!PopupWindow) {
    TKREdit::SetParent(parent);
    return;
  }
  if (parent == FHost) return;
  if (FHost && FHost != FEditedControl) FHost->RemoveFreeNotification(this);
  FHost = parent;
  if (FHost) FHost->FreeNotification(this);
  if (FHost && !IsTopLevel()) {
    ShowOnScreen(true);
  } else if (!FHost && IsTopLevel()) {
    RemoveFromScreen();
  }
}

void TKRCaptionEditor::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKREdit::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  bool lost = false;
  if (component == FEditedControl) {
    // The target went with its control; nothing is left to write into.
    FEditedControl = nullptr;
    FTextContainer = nullptr;
    lost = true;
  }
  if (component == FHost) {
    FHost = nullptr;
    lost = true;
  }
  if (lost && !IsDestroying()) {
    FFocusLost = true;  // the focus cannot go back to a control that is gone
    Close();
  }
}

void TKRCaptionEditor::SetEditedControl(plat::TControl* control) {
  if (control == FEditedControl) return;
  // The link goes both ways: it stays while the host is the same control.
  if (FEditedControl && FEditedControl != FHost) FEditedControl->RemoveFreeNotification(this);
  FEditedControl = control;
  if (FEditedControl) FEditedControl->FreeNotification(this);
  LoadFromTarget();
}

TKRTextContainer* TKRCaptionEditor::EditedText() const {
  if (FTextContainer) return FTextContainer;
  auto* panel = dynamic_cast<TKRCustomImagePanel*>(FEditedControl);
  return panel ? &panel->Text() : nullptr;
}

void TKRCaptionEditor::SetTextContainer(TKRTextContainer* container) {
  if (container == FTextContainer) return;
  FTextContainer = container;
  LoadFromTarget();
}

void TKRCaptionEditor::LoadFromTarget() {
  if (TKRTextContainer* target = EditedText()) {
    TKRTextContainer& own = Text();
    own.BeginUpdate();
    try {
      own.SetText(target->Text());
      own.SetTextStyle((target->TextStyle() & ~tsShadow) | tsSemiMultiline);
      if (const plat::TFont* font = target->Font()) {
        plat::TFont copy(*font);
        copy.SetColor(0);
        copy.SetPixelsPerInch(font->PixelsPerInch());
        copy.SetSize(font->Size());
        SetParentFont(false);
        SetFont(copy);
      }
      own.SetMargins(target->Margins());
    } catch (...) {
      own.EndUpdate(true);
      throw;
    }
    own.EndUpdate(true);
  }
  FChanged = false;
}

void TKRCaptionEditor::Changed() {
  TKREdit::Changed();
  if (Host() && Grow) {
    const plat::TSize preferred = GetPreferredSize();
    SetBounds(Left(), Top(), std::max(Width(), preferred.cx), std::max(Height(), preferred.cy));
  }
  FChanged = true;
}

plat::TSize TKRCaptionEditor::GetMinSize() {
  plat::TSize size = TKREdit::GetMinSize();
  const plat::TSize text = Text().MeasureText(Canvas(), GetContentRect());
  return {std::max(size.cx, text.cx), std::max(size.cy, text.cy)};
}

void TKRCaptionEditor::UpdateAutoSize() {
  // An editor that must not grow keeps the size it was given.
  if (!Grow) return;
  if (!IsTopLevel()) {
    TKREdit::UpdateAutoSize();
    return;
  }
  // A top-level editor has no parent to take its preferred size from: it is asked here, and
  // the screen position stays.
  const plat::TSize preferred = GetPreferredSize();
  const plat::TSize size =
      ApplySizePolicy({std::max(Width(), preferred.cx), std::max(Height(), preferred.cy)});
  SetBounds(Left(), Top(), size.cx, size.cy);
}

void TKRCaptionEditor::WriteBackText() {
  if (!FChanged) return;
  Text().AcceptEdit();
  FChanged = false;
  if (!WriteBack) return;
  if (TKRTextContainer* target = EditedText()) {
    target->SetText(Text().Text());
    target->ModifyFlags |= tmfText;
  }
}

void TKRCaptionEditor::Commit() {
  if (FClosing) return;
  // Nothing that goes wrong while writing keeps the editor open.
  try {
    WriteBackText();
  } catch (...) {
  }
  try {
    Close();
  } catch (...) {
  }
}

void TKRCaptionEditor::Close() {
  const bool focusLost = std::exchange(FFocusLost, false);
  if (FClosing) return;
  FClosing = true;
  FRestartBlocked = true;
  Text().CancelEdit();
  if (OnEditorClose) OnEditorClose(this);
  if (CurrentCaptionEditor() == this) SetCurrentCaptionEditor(nullptr);
  if (!focusLost) {
    // An edited container has no control of its own: the focus goes to the one it floated over.
    auto* window = FEditedControl ? dynamic_cast<plat::TWinControl*>(FEditedControl) : Host();
    if (window && window->CanFocus()) window->SetFocus();
  }
  Release();
}

void TKRCaptionEditor::TextEdited(std::uint8_t& flags) {
  FEditEnded = true;
  // The first end of the editor's edit is its one end: the commit or close that follows must
  // not restart an edit and end it again, which would tell the edited control a second time
  // (and last of all as a cancel).
  FRestartBlocked = true;
  TKREdit::TextEdited(flags);
  if (AutoEdit || FClosing) return;
  if (flags & efKeepText) {
    Commit();
  } else {
    Close();
  }
}

bool TKRCaptionEditor::EditorKeyDown(plat::TMessage& message) {
  const auto key = static_cast<std::uint16_t>(message.WParam);
  const plat::TShiftState shift = plat::GetShiftState();
  const bool semiMultiline = (Text().TextStyle() & tsSemiMultiline) != 0;
  switch (key) {
    case plat::VK_RETURN: {
      if (shift & plat::ssCtrl) {
        if (semiMultiline) {
          // A line break of the text.
          if (Text().IsEditing()) HandleEditMessage(message);
        } else {
          std::uint8_t flags = efAccept;
          Text().EndEdit(flags);
          Commit();
          // Asked after the commit: a control freed meanwhile is no longer known here.
          plat::TControl* target = FEditedControl ? FEditedControl : Host();
          if (target) target->Perform(plat::WM_KEYDOWN, message.WParam, message.LParam);
        }
      } else {
        std::uint8_t flags = efAcceptEnter;
        if (Text().EndEdit(flags)) Commit();
      }
      message.Result = 1;
      return true;
    }
    case plat::VK_ESCAPE: {
      std::uint8_t flags = efCancel;
      if (Text().EndEdit(flags)) Close();
      message.Result = 1;
      return true;
    }
    case plat::VK_UP:
    case plat::VK_DOWN:
      // A tree or a grid moves on while its item is being edited.
      if (!semiMultiline) {
        if (auto* panel = dynamic_cast<TKRCustomPanel*>(FEditedControl ? FEditedControl : Host())) {
          panel->Perform(plat::WM_KEYDOWN, message.WParam, message.LParam);
        }
      }
      // The editor's own handling; the keys stay away from the parent's key navigation.
      if (Text().IsEditing()) HandleEditMessage(message);
      message.Result = 1;
      return true;
    default:
      return false;
  }
}

void TKRCaptionEditor::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case plat::WM_KEYDOWN:
      if (!IsDestroying() && EditorKeyDown(message)) return;
      break;
    case plat::WM_KILLFOCUS:
      if (!FClosing && !IsDestroying() && message.WParam != HandleIfAllocated()) {
        // Set before the base handling, whose end of the edit may already close the editor.
        FFocusLost = true;
        TKREdit::WndProc(message);
        Commit();
        return;
      }
      break;
    default:
      break;
  }
  TKREdit::WndProc(message);
}

}  // namespace kr
