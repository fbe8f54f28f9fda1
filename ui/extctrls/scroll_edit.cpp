// The scrolling text edit.
#include "ui/extctrls/scroll_edit.h"

#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"

namespace kr {

namespace {

bool IsMouseMessage(std::uint32_t msg) {
  return msg >= plat::WM_MOUSEMOVE && msg < plat::WM_MOUSEWHEEL;
}

bool IsKeyMessage(std::uint32_t msg) {
  return msg == plat::WM_KEYDOWN || msg == plat::WM_SYSKEYDOWN || msg == plat::WM_CHAR ||
         msg == plat::WM_KEYUP;
}

}  // namespace

TKREdit3::TKREdit3(plat::TComponent* owner) : TKRCustomScrollPanel(owner) {
  SetSkinType(1);
  FText = std::make_unique<TKRTextContainer>();
  auto repaint = [this](auto*) {
    if (ClientPanel() && !IsDestroying()) ClientPanel()->Invalidate();
  };
  FText->OnChange = repaint;
  FText->OnTextChanged = repaint;
  FText->OnEditEnd = [this](TKRTextContainer*, std::uint8_t& flags) { EditEnded(flags); };
  SetOptions(Options() | poFocusable);
}

TKREdit3::~TKREdit3() {
  // The text goes before the panel, and tells it nothing on its way out.
  FText->OnChange = nullptr;
  FText->OnTextChanged = nullptr;
  FText->OnEditEnd = nullptr;
  FText.reset();
}

plat::TRect TKREdit3::GetEditRect() { return ClientPanel()->GetContentRect(); }

bool TKREdit3::BeginEdit() {
  if (FEditStarting || !FText || IsDestroying()) return false;
  FEditStarting = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FEditStarting};
  if (FText->IsEditing() || !HasOptions(poFocusable)) return false;
  if (!Focused()) SetFocus();
  TTextOwnerInfo& info = FText->GetOwnerInfo();
  info.Canvas = &ClientPanel()->Canvas();
  info.Window = ClientPanel();
  info.OnGetTextRect = [this](TKRTextContainer*, plat::TRect& rect) { rect = GetEditRect(); };
  FText->StartEdit();
  if (SelectAllOnEdit) FText->SelectAll();
  return true;
}

void TKREdit3::StartEditIfAllowed() {
  if (EditOnFocus && !HasOptions(poReadOnly)) BeginEdit();
}

void TKREdit3::FocusChanged() {
  // Leaving keeps what was typed and ends the edit: no caret is left in a window without focus.
  if (FText && !Focused() && FText->IsEditing()) FText->AcceptEdit();
  TKRCustomScrollPanel::FocusChanged();
  if (FText && Focused() && !IsDestroying()) StartEditIfAllowed();
}

void TKREdit3::EditEnded(std::uint8_t&) {
  if (FText && Focused() && !IsDestroying()) StartEditIfAllowed();
}

void TKREdit3::HandleEditMessage(plat::TMessage& message) {
  constexpr plat::TShiftState kModifiers = plat::ssShift | plat::ssCtrl | plat::ssAlt;
  // Esc on an untouched text is the form's (to cancel a dialog, say).
  const bool passEsc = message.Msg == plat::WM_KEYDOWN && message.WParam == plat::VK_ESCAPE &&
                       (plat::GetShiftState() & kModifiers) == 0 && EditOnFocus &&
                       !FText->Modified;
  const plat::TFreeWatch watch(this);
  FText->HandleMessage(message);
  if (!watch.Gone && passEsc) message.Result = 0;
}

void TKREdit3::WndProc(plat::TMessage& message) {
  // Tab and the arrows inside the edit never become key navigation.
  if (message.Msg == plat::CM_CHILDKEY) return;
  if (FText && FText->IsEditing() && !IsDestroying()) {
    // Keys reach the text before the panel base, whose key handling would hand Tab and the
    // arrows to the form's navigation first.
    if (IsKeyMessage(message.Msg)) {
      HandleEditMessage(message);
      if (message.Result != 0) return;
      TKRCustomScrollPanel::WndProc(message);
      return;
    }
    TKRCustomScrollPanel::WndProc(message);
    if (!FText || !FText->IsEditing() || IsDestroying()) return;
    if (!IsMouseMessage(message.Msg)) {
      HandleEditMessage(message);
      return;
    }
    // The text lies on the client panel: its points are the client panel's.
    plat::TMessage local = message;
    local.LParam = plat::PointToLParam(
        ClientPanel()->ParentToClient(plat::LParamToPoint(message.LParam)));
    local.Result = 0;
    HandleEditMessage(local);
    if (local.Result != 0) message.Result = local.Result;
    return;
  }
  TKRCustomScrollPanel::WndProc(message);
}

void TKREdit3::PaintContent(plat::TCanvas& canvas) {
  if (FText) FText->Paint(canvas, ClientPanel()->GetContentRect());
}

void TKREdit3::KeyDown(std::uint16_t& key, plat::TShiftState shift) {
  TKRCustomPanel::KeyDown(key, shift);
}

}  // namespace kr
