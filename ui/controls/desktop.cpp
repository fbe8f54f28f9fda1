// The form manager and the desktop panel.
#include "ui/controls/desktop.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "platform/list.h"
#include "ui/controls/desktop_painter.h"

namespace kr {

// --- The form manager ---

TKRFormManager::TKRFormManager() : FChangeSignal(std::make_unique<TSignal>()) {}

TKRFormManager::~TKRFormManager() = default;

void TKRFormManager::Activate(TKRCustomForm* form) {
  if (!form || form == FCurrentForm) return;
  // Stored before the signal goes out, so its handlers already see the new current form, and a
  // nested Activate of the same form returns at once.
  FCurrentForm = form;
  MoveToFront(form);
}

// A form not yet listed is simply added, since the erase then finds nothing. With A, B, C in the
// list, moving C gives C, A, B.
void TKRFormManager::MoveToFront(TKRCustomForm* form) {
  std::erase(FForms, form);
  FForms.insert(FForms.begin(), form);
  // The record lives on the stack for this call only, so a handler must copy what it needs and not
  // keep the pointer.
  TFormManagerChange change{form, fmcActivated};
  FChangeSignal->Emit(reinterpret_cast<std::intptr_t>(&change));
}

void TKRFormManager::Remove(TKRCustomForm* form) {
  const bool active = form && form->Active();
  const auto it = std::find(FForms.begin(), FForms.end(), form);
  if (it == FForms.end()) return;
  FForms.erase(it);
  // A form that goes away is never current any more, whatever its activity says.
  if (active || form == FCurrentForm) FCurrentForm = nullptr;
  // By now the form is off the list and cannot be chosen again. The current form was cleared
  // beforehand, so one that becomes current through this focus change is not wiped out.
  FocusNext();
  TFormManagerChange change{form, fmcRemoved};
  FChangeSignal->Emit(reinterpret_cast<std::intptr_t>(&change));
}

void TKRFormManager::SetAppActive(bool value) {
  if (value == FAppActive) return;
  // Changed before the form is told, so code reached from SetActive reads the new value.
  // FCurrentForm stays set while the program is inactive, which lets the same form be activated
  // again later.
  FAppActive = value;
  if (FCurrentForm) FCurrentForm->SetActive(value);
}

TKRCustomForm* TKRFormManager::GetForm(int index) const {
  if (index < 0 || index >= FormCount()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FForms[static_cast<std::size_t>(index)];
}

int TKRFormManager::IndexOf(const TKRCustomForm* form) const {
  const auto it = std::find(FForms.begin(), FForms.end(), form);
  return it == FForms.end() ? -1 : static_cast<int>(it - FForms.begin());
}

void TKRFormManager::FocusNext() {
  // By index: giving the focus activates forms, which reorders the list.
  for (std::size_t i = 0; i < FForms.size(); ++i) {
    TKRCustomForm* form = FForms[i];
    // Forms that cannot take the focus are passed over; when none can, nothing happens.
    if (form->CanFocus()) {
      form->SetFocus();
      return;
    }
  }
}

TKRFormManager& FormManager() {
  static TKRFormManager manager;
  return manager;
}

// --- The desktop panel ---

TKRDesktopPanel::TKRDesktopPanel(plat::TComponent* owner) : TKRSimpleForm(owner) {
  SetFrameWidth(0);
  SetColor(0x808080);
  SetFormOptions(FormOptions() | foKeepZOrder);
  SetOptions(Options() | poNoStoredBounds);
}

TKRDesktopPanel::~TKRDesktopPanel() {
  // No repaint is asked for once the desktop is going.
  FConnections.reset();
}

TDesktopPainterCustom* TKRDesktopPanel::Painter() const {
  return plat::GlobalHandleTable().Lookup<TDesktopPainterCustom>(FPainterHandle);
}

void TKRDesktopPanel::SetPainter(TDesktopPainterCustom* painter) {
  if (!painter) return;
  // Tests for a living painter, not for a stored handle, so a new painter may be set once the
  // first has been destroyed.
  if (Painter()) RaiseError("Нельзя переназначить Painter");
  FPainterHandle = painter->Handle();
  FConnections = std::make_unique<TSignalConnections>(this);
  FConnections->Connect(painter->ChangeSignal(),
                        SignalHandler<&TKRDesktopPanel::PainterChanged>(this));
  Invalidate();
}

void TKRDesktopPanel::PainterChanged(TObject* sender, std::intptr_t parameter) { Invalidate(); }

plat::TSize TKRDesktopPanel::GetMinSize() { return {0, 0}; }

void TKRDesktopPanel::PaintBackground(plat::TCanvas& canvas) {
  if (TDesktopPainterCustom* painter = Painter()) painter->Paint(canvas, GetContentRect());
}

void TKRDesktopPanel::SetDrawState(TDrawState value) {
  // The exclusive or leaves the bits that differ. If the disabled bit is among them, the whole
  // value is dropped, its other bits included.
  if ((value ^ DrawState()) & dsDisabled) return;
  TKRSimpleForm::SetDrawState(value);
}

}  // namespace kr
