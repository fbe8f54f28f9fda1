// A text edit on a scroll panel: one text container painted and edited in place on the client
// panel. While the edit has the focus it is always editing: an edit starts when the focus
// arrives and again whenever one ends while the focus stays. Esc on an unchanged text ends the
// edit and travels on to the form (to cancel a dialog, say).
#pragma once

#include <cstdint>
#include <memory>

#include "ui/controls/scroll.h"
#include "ui/controls/text_container.h"

namespace kr {

class TKREdit3 : public TKRCustomScrollPanel {
 public:
  explicit TKREdit3(plat::TComponent* owner = nullptr);
  ~TKREdit3() override;

  // The text; its style (alignment, multi-line) is the user's choice.
  TKRTextContainer& Text() { return *FText; }
  bool EditOnFocus = true;
  bool SelectAllOnEdit = true;

  // Starts editing in place; true when it started.
  bool BeginEdit();
  bool IsEditing() const { return FText && FText->IsEditing(); }
  void StartEditIfAllowed();

  // --- Virtual operations introduced here ---
  virtual void HandleEditMessage(plat::TMessage& message);
  // The text container's end of an edit.
  virtual void EditEnded(std::uint8_t& flags);

  void WndProc(plat::TMessage& message) override;
  void FocusChanged() override;
  void PaintContent(plat::TCanvas& canvas) override;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;

 private:
  plat::TRect GetEditRect();

  std::unique_ptr<TKRTextContainer> FText;
  bool FEditStarting = false;
};

}  // namespace kr
