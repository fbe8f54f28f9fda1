// One-line text fields and the caption editor. An edit is an image panel whose text is edited in
// place with a caret while it has the focus, with a copy and paste menu and the usual clipboard
// shortcuts. The caption editor is a borderless edit that floats over another control to edit
// that control's text (a label, a tree item, a form title): one at a time; it commits on Enter or
// when it loses the focus, cancels on Esc, and then frees itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine_services.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/image_panel.h"

namespace kr {

// The program's notice of a short message under a title: a part of the engine services record
// (platform/engine_services.h) that the control library's module fills with the dialogs' notice
// window; nothing is shown while it is empty.
using TNoticeHandler = std::function<void(const std::string& title, const std::string& text)>;
struct TNoticeServices {
  TNoticeHandler Notice;
};
// The installed handler (empty when none is).
const TNoticeHandler& NoticeHandler();

class TKREdit : public TKRImagePanel {
 public:
  explicit TKREdit(plat::TComponent* owner = nullptr);
  ~TKREdit() override;

  plat::TNotifyEvent OnChange;
  bool AutoEdit = true;
  bool ContextMenuOnRightClick = true;
  TKRAction* CopyAction() const { return FCopyAction; }
  TKRAction* PasteAction() const { return FPasteAction; }
  // The context menu (nullptr until first built).
  TKRPopupMenu* ContextMenu() const { return FMenu; }

  // Sets the text with OnChange suspended and Modified cleared.
  void SetTextSilently(const std::string& text);
  void SetFormattedTextSilently(const std::string& text);
  // The handlers of the two actions.
  void Copy();
  void Paste();

  // Fires OnChange.
  virtual void Changed();

  void FocusChanged() override;
  void DoClick(const TKRClickRec& click) override;
  // After the base's hook (whose handler takes an Enter for itself by clearing efEnterKey) the
  // edit starts again, its text kept and the caret at its end.
  void TextEdited(std::uint8_t& flags) override;
  // A plain Enter that ended the edit of a one-line text, and that no handler of the end took,
  // goes on to the form as a dialog key (a dialog presses its default button); an Esc on an
  // untouched text goes on as the form's key.
  void HandleEditMessage(plat::TMessage& message) override;
  // Offers Enter to the enclosing form as a dialog key; true when the form took it.
  bool OfferEnterToForm();
  // A plain right click shows the edit's own menu: the parent's context menu stays closed.
  void WndProc(plat::TMessage& message) override;
  bool PaintsEveryPixel() override;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  // Whether an Enter that ended the edit goes on to the form (not when the control used it).
  virtual bool LeavesEnterToForm() const { return true; }
  // Builds the menu once and sets the items' visibility; then pops it up at the screen point.
  void PopupContextMenu(plat::TPoint screen);
  // A focused auto-editing edit that is not read-only starts editing when it is not already:
  // with all its text selected when the edit is entered, with the caret at the end of the text
  // when an edit that ended starts again.
  void RestartEditing(bool selectAll);
  // Set while editing must not start again by itself (the caption editor closing).
  bool FRestartBlocked = false;

 private:
  void TextChanged(TKRTextContainer* container);
  // Shows the text with OnChange suspended and Modified cleared; a running edit is started again
  // from the new text, so that Esc does not bring an older one back. An untouched running edit
  // that shows the text already runs on as it is.
  void SetSilently(const std::string& shown);
  // The selected text, or the whole text when nothing is selected.
  std::string TextToCopy();
  TKRAction* FCopyAction = nullptr;   // owned as components of the edit
  TKRAction* FPasteAction = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  bool FChangeSuspended = false;
  // Set when an edit ends by an Enter that the end's handlers left to the form.
  bool FEnterEnded = false;
};

class TKRCaptionEditor : public TKREdit {
 public:
  // Commits the caption editor that exists, then becomes the program's one caption editor.
  explicit TKRCaptionEditor(plat::TComponent* owner = nullptr);
  ~TKRCaptionEditor() override;

  plat::TControl* EditedControl() const { return FEditedControl; }
  void SetEditedControl(plat::TControl* control);
  TKRTextContainer* EditedText() const;
  void SetTextContainer(TKRTextContainer* container);
  // Unless closing: writes back and closes; exceptions inside are swallowed.
  void Commit();
  // Ends the editing without writing back.
  void Close();
  plat::TNotifyEvent OnEditorClose;
  bool Grow = true;
  bool PopupWindow = true;
  bool WriteBack = true;
  bool Closing() const { return FClosing; }
  bool TextChangedFlag() const { return FChanged; }

  bool IsCaptionEditor() const override { return true; }
  void Changed() override;
  plat::TSize GetMinSize() override;
  std::int32_t MeasureWidthSlack() override { return 0; }  // may follow any width
  void UpdateAutoSize() override;
  void TextEdited(std::uint8_t& flags) override;
  void WndProc(plat::TMessage& message) override;
  // A popup editor becomes a top-level window of its own, placed in screen coordinates, and
  // keeps the parent it was given only as its host.
  void SetParent(plat::TWinControl* parent) override;
  // The control the editor floats over: its parent, or the host of a popup editor.
  plat::TWinControl* Host() const;

 protected:
  // The edited control or the host going away leaves the editor closed without writing back.
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void LoadFromTarget();
  void WriteBackText();
  // The keys the editor takes before anything else; true when handled.
  bool EditorKeyDown(plat::TMessage& message);

  plat::TWinControl* FHost = nullptr;  // a popup editor's host
  plat::TControl* FEditedControl = nullptr;
  TKRTextContainer* FTextContainer = nullptr;
  bool FClosing = false;
  bool FChanged = false;
  bool FFocusLost = false;
  bool FEditEnded = false;
};

// The caption editor being shown, as the edit class (nullptr when none).
TKRCaptionEditor* CaptionEditor();

}  // namespace kr
