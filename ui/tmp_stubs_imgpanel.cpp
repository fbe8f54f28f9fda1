// TEMPORARY stand-ins, removed at merge
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/containers.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"

namespace kr {

// --- containers helper ---
TKRCustomContainer::TKRCustomContainer() = default;
TKRCustomContainer::~TKRCustomContainer() = default;
void TKRCustomContainer::DoChange() {
  if (OnChange) OnChange(this);
}
void TKRCustomContainer::BeginUpdate() { ++FUpdateCount; }
void TKRCustomContainer::EndUpdate(bool changed) {
  --FUpdateCount;
  if (changed) FPending = 1;
  if (FUpdateCount == 0 && FPending) {
    FPending = 0;
    Change();
  }
}
void TKRCustomContainer::Change() {
  if (!IsUpdating()) DoChange();
}
void TKRCustomContainer::LoadFromCell(PConstCell) {}
TCellHolder TKRCustomContainer::SaveToCell() { return nullptr; }

TKRImageContainer::TKRImageContainer() = default;
TKRImageContainer::~TKRImageContainer() = default;
void TKRImageContainer::SetStyle(TKRImageStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  Change();
}
void TKRImageContainer::SetBorder(std::int32_t value) {
  if (value == FBorder) return;
  FBorder = value;
  Change();
}
void TKRImageContainer::SetImage(std::unique_ptr<TKRImage> image) {
  FImage = std::move(image);
  DoImageChanged();
  Change();
}
void TKRImageContainer::SetImageAddr(const std::string& text) { SetImage(ImageFromAddr(text)); }
TKRBitmapInfo TKRImageContainer::GetImageInfo() { return {}; }
plat::TSize TKRImageContainer::GetSize(std::int32_t, std::int32_t) {
  return FImage ? FImage->GetSize() : plat::TSize{};
}
void TKRImageContainer::SaveToSaver(TComponentSaver&) {}
void TKRImageContainer::LoadFromSaver(TComponentSaver&) {}
void TKRImageContainer::Paint(plat::TCanvas&, const plat::TRect&) {}
void TKRImageContainer::Clear() { SetImage(nullptr); }
void TKRImageContainer::DoImageChanged() {
  if (OnImageChanged) OnImageChanged(this);
}

TKRTextContainer::TKRTextContainer() = default;
TKRTextContainer::~TKRTextContainer() = default;
void TKRTextContainer::SetText(const std::string& text) {
  if (text == FText) return;
  FText = text;
  Change();
}
void TKRTextContainer::SetTextStyle(TTextStyle value) {
  if (value == FTextStyle) return;
  FTextStyle = value;
  Change();
}
void TKRTextContainer::SetFont(plat::TFont* font) { FFont = font; }
void TKRTextContainer::SetMargins(const plat::TRect& value) { FMargins = value; }
TTextOwnerInfo& TKRTextContainer::GetOwnerInfo() {
  if (!FOwnerInfo) FOwnerInfo = std::make_unique<TTextOwnerInfo>();
  return *FOwnerInfo;
}
plat::TSize TKRTextContainer::MeasureText(plat::TCanvas&, const plat::TRect&) { return {}; }
void TKRTextContainer::Paint(plat::TCanvas&, const plat::TRect&) {}
void TKRTextContainer::Assign(const TObject*) {}
void TKRTextContainer::SaveToSaver(TComponentSaver&) {}
void TKRTextContainer::LoadFromSaver(TComponentSaver&) {}
void TKRTextContainer::DoChange() { TKRCustomContainer::DoChange(); }

// --- textedit helper ---
void TKRTextContainer::StartEdit() { FEditContext = std::make_unique<TTextEditContext>(); }
bool TKRTextContainer::EndEdit(std::uint8_t& flags) {
  if (!FEditContext) return false;
  FEditContext.reset();
  if (OnEditEnd) OnEditEnd(this, flags);
  return true;
}
bool TKRTextContainer::AcceptEdit() {
  std::uint8_t flags = efAccept;
  return EndEdit(flags);
}
void TKRTextContainer::SelectAll() {}
void TKRTextContainer::InsertText(std::string_view text) { FText = std::string(text); }
void TKRTextContainer::HandleMessage(plat::TMessage&) {}

void TKRTextContainer::SetFormattedText(const std::string& text) { SetText(text); }

// --- textedit helper (more) ---
bool TKRTextContainer::CancelEdit() {
  std::uint8_t flags = efCancel;
  return EndEdit(flags);
}
std::string TKRTextContainer::GetSelectedText() const { return std::string(); }

// --- actions helper ---
TKRCustomAction::TKRCustomAction(plat::TComponent* owner) : plat::TCustomAction(owner) {}
TKRCustomAction::~TKRCustomAction() = default;
bool TKRCustomAction::Execute() { return plat::TCustomAction::Execute(); }
void TKRCustomAction::Assign(const TObject* source) { plat::TCustomAction::Assign(source); }
void TKRCustomAction::AddShortCut(plat::TShortCut shortCut) { FShortCuts.push_back(shortCut); }
TKRAction* TKRAction::CreateWithShortCut(plat::TComponent* owner, plat::TNotifyEvent onExecute,
                                         plat::TShortCut shortCut, const std::string&,
                                         const std::string& caption) {
  auto* action = new TKRAction(owner);
  action->OnExecute = std::move(onExecute);
  action->SetShortCut(shortCut);
  action->SetCaption(caption);
  return action;
}

// --- menus helper ---
namespace plat {
TMenu::TMenu(TComponent* owner) : TComponent(owner) {}
TMenu::~TMenu() = default;
TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}
TPopupMenu::~TPopupMenu() = default;
void TPopupMenu::Popup(std::int32_t, std::int32_t) {}
void TMenuItem::SetVisible(bool) {}
}  // namespace plat
TKRPopupMenu::TKRPopupMenu(plat::TComponent* owner) : plat::TPopupMenu(owner) {}
TKRMenuItem* TKRMenuItem::CreateForAction(TObject*, TKRCustomAction*) { return nullptr; }

}  // namespace kr
