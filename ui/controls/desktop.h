// The desktop: the form manager, one object for the program, keeps the forms in the order they
// were last activated, knows the current form, hands the focus to the most recent form when the
// current one goes away and signals these changes; the desktop panel is the form without
// caption bar that fills the main window, holds the forms as its children and paints the
// background through a desktop painter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/signals.h"
#include "ui/controls/form.h"

namespace kr {

class TDesktopPainterCustom;

// The parameter of the manager's change signal points at this record.
constexpr std::int32_t fmcRemoved = 0;    // the form left the list
constexpr std::int32_t fmcActivated = 1;  // the form was activated and moved to the front
struct TFormManagerChange {
  TKRCustomForm* Form = nullptr;
  std::int32_t Kind = fmcRemoved;
};

class TKRFormManager {
 public:
  TKRFormManager();
  ~TKRFormManager();
  TKRFormManager(const TKRFormManager&) = delete;
  TKRFormManager& operator=(const TKRFormManager&) = delete;

  // Makes the form current and moves it to the front; nothing for the current form.
  void Activate(TKRCustomForm* form);
  // The form goes to index 0; signals (form, 1).
  void MoveToFront(TKRCustomForm* form);
  // Takes the form out (nothing when it is not listed), clears the current form when it was
  // active, focuses the next form and signals (form, 0).
  void Remove(TKRCustomForm* form);
  bool AppActive() const { return FAppActive; }
  // The main window's activation: a changed value goes to the current form's SetActive.
  void SetAppActive(bool value);
  int FormCount() const { return static_cast<int>(FForms.size()); }
  // Index 0 is the most recently activated form.
  TKRCustomForm* GetForm(int index) const;
  int IndexOf(const TKRCustomForm* form) const;
  TKRCustomForm* CurrentForm() const { return FCurrentForm; }
  // The first form of the list that can take the focus gets it.
  void FocusNext();
  TSignal& ChangeSignal() { return *FChangeSignal; }

 private:
  std::vector<TKRCustomForm*> FForms;
  bool FAppActive = true;
  TKRCustomForm* FCurrentForm = nullptr;
  std::unique_ptr<TSignal> FChangeSignal;
};

// The form manager of the program.
TKRFormManager& FormManager();

class TKRDesktopPanel : public TKRSimpleForm {
 public:
  // Frame width 0, colour $808080, KeepZOrder, no stored bounds.
  explicit TKRDesktopPanel(plat::TComponent* owner = nullptr);
  ~TKRDesktopPanel() override;

  // Nil once the painter is gone.
  TDesktopPainterCustom* Painter() const;
  // Set once ("Нельзя переназначить Painter" for a second one while the first lives; nullptr is
  // ignored); every change of the painter repaints the desktop. The painter stays its owner's.
  void SetPainter(TDesktopPainterCustom* painter);

  // Always 0 x 0: the desktop never asks the main window's layout for room.
  plat::TSize GetMinSize() override;
  void PaintBackground(plat::TCanvas& canvas) override;
  // Takes a draw state only when its disabled bit is the current one, never with the focused
  // bit: the desktop shows itself neither focused nor blocked.
  void SetDrawState(TDrawState value) override;

 private:
  void PainterChanged(TObject* sender, std::intptr_t parameter);

  // The painter's handle: the painter may go before the desktop.
  std::uint32_t FPainterHandle = 0;
  std::unique_ptr<TSignalConnections> FConnections;
};

}  // namespace kr
