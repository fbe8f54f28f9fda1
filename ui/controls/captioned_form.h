// The captioned form: the form that users see as a window, with a caption bar on top and a
// client panel below it that holds the form's controls. The caption bar shows an icon button,
// title lines and its buttons (close, maximize, minimize, and any added later), moves the form
// when dragged, toggles maximize on a double click, highlights hot title lines under the mouse
// and edits its first title in place. The client panel of caption panels, which passes its input
// on to its parent, lives here too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/controls/text_container.h"

namespace kr {

class TKRForm;

// A title line of a caption bar; a hot line is highlighted while the mouse is over it.
class TKRHeaderTextContainer : public TKRTextContainer {
 public:
  bool Hot = false;
};

// Colours of the caption bar.
constexpr plat::TColor kHeaderColor = 0x808080;
constexpr plat::TColor kHeaderActiveColor = 0xE06828;
constexpr plat::TColor kHotTitleColor = 0x00FFFF;
constexpr plat::TColor kTitleColor = 0xFFDCC8;

class TKRFormHeader : public TKRCustomPanel {
 public:
  using TTitleEvent = std::function<void(TKRFormHeader* sender, TKRHeaderTextContainer* title)>;

  // Colour $808080, skin kind 4, frame width 0, double buffered, full repaint; an icon button
  // and the close (shown), maximize and minimize (hidden) buttons.
  explicit TKRFormHeader(plat::TComponent* owner = nullptr);
  ~TKRFormHeader() override;
  // Its gradient covers the bar, so the form leaves the bar to it.
  bool PaintsEveryPixel() override { return BackgroundFillsClient(); }

  // --- Titles ---
  // A new title line in "Tahoma", white, owned by the bar.
  TKRHeaderTextContainer* AddTitle();
  int TitleCount() const { return static_cast<int>(FTitles.size()); }
  TKRHeaderTextContainer* GetTitle(int index) const { return FTitles.at(static_cast<std::size_t>(index)).get(); }
  // The rectangle of a title line (client coordinates), as the last layout left it.
  plat::TRect TitleRect(int index) const { return FTitleRects.at(static_cast<std::size_t>(index)); }
  // The title line under a client point; nullptr for none.
  TKRHeaderTextContainer* TitleAt(plat::TPoint point);
  // The highlighted title (nullptr for none).
  TKRHeaderTextContainer* HotTitle() const { return FHotTitle; }

  // --- Buttons ---
  // A 17 x 17 unfocusable button with the picture and hint, placed first in the button row (so
  // later buttons stand left of earlier ones).
  TKRButton* AddButton(const std::string& imageAddr, const std::string& hint);
  TKRButton* IconButton() const { return FIconButton; }
  TKRButton* CloseButton() const { return FCloseButton; }
  TKRButton* MaximizeButton() const { return FMaximizeButton; }
  TKRButton* MinimizeButton() const { return FMinimizeButton; }
  const plat::TRect& IconRect() const { return FIconRect; }
  TKRLayout* TitleArea() const { return FTitleArea; }
  TKRLayout* ButtonRow() const { return FButtonRow; }

  // --- In-place editing of the first title ---
  // Starts editing the first title with all text selected and focuses the bar; nothing without
  // titles or while it is already being edited.
  void BeginCaptionEdit();
  // Accepts the edit and makes the bar unfocusable again.
  void EndCaptionEdit();
  bool CaptionEditing() const;

  // Dragging the bar moves its parent; when cleared, the mouse messages go to the parent too.
  bool Drag = true;
  // A blocked bar still lets its form be moved by a left press.
  bool ClickWhileBlocked = false;
  TTitleEvent OnTitleClick;
  TTitleEvent OnTitleDblClick;

  // Places the icon and the title lines inside the bar.
  void LayoutTitles();

  // --- Panel operations ---
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  void DoClick(const TKRClickRec& click) override;
  void DoDblClick(const TKRClickRec& click) override;
  plat::TSize GetMinSize() override;
  std::int32_t MeasureWidthSlack() override { return 0; }  // may follow any width
  void PaintFrame(plat::TCanvas& canvas) override;
  void DrawStateChanged(TDrawState changed) override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void DoExit() override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;

 private:
  // The press handling of the bar: a drag moves the parent (true: the press ends there), else
  // the press is a click; `releaseTaken` tells that the drag detection took the release.
  bool PressAt(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point,
               bool& releaseTaken);
  // Highlights the title (nullptr: none), repainting the lines that change.
  void SetHotTitle(TKRHeaderTextContainer* title);
  void TitleChanged(TKRHeaderTextContainer* title);
  // The title area got new bounds: the title lines are laid out again.
  void TitleAreaPlaced();
  // The first title's edit ended (however): the bar gives the focus back and is unfocusable.
  void CaptionEditEnded(TKRTextContainer* title, std::uint8_t& flags);
  int IndexOfTitle(const TKRTextContainer* title) const;

  plat::TRect FIconRect;
  std::vector<plat::TRect> FTitleRects;
  TKRButton* FIconButton = nullptr;  // children of the bar
  TKRButton* FCloseButton = nullptr;
  TKRButton* FMinimizeButton = nullptr;
  TKRButton* FMaximizeButton = nullptr;
  std::vector<std::unique_ptr<TKRHeaderTextContainer>> FTitles;
  TKRHeaderTextContainer* FHotTitle = nullptr;
  TKRLayout* FTitleArea = nullptr;  // owned by the bar's own layout
  TKRLayout* FButtonRow = nullptr;
  // The control the form remembered when the edit began, given the focus back at its end.
  plat::HWND FFocusBeforeEdit = 0;  // by handle: the control may go during the edit
  bool FHadFocusBeforeEdit = false;
  // A press clicked after the drag detection took its release; the release is posted again.
  bool FReleaseTaken = false;
};

// The client area of a captioned form: a plain panel.
class TKRFormClientPanel : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  bool PaintsEveryPixel() override { return BackgroundFillsClient(); }
};

// The client area of a caption panel: its keys, scrolls, mouse input, capture changes, child
// keys and control changes go to its parent (mouse points in the parent's coordinates); without
// a parent they are dropped.
class TKRClientPanel : public TKRCustomPanel {
 public:
  using TKRCustomPanel::TKRCustomPanel;
  void WndProc(plat::TMessage& message) override;
};

class TKRForm : public TKRCustomForm {
 public:
  // Skin kind 3, raised frame of width 2, 400 x 300, position mode 0; a caption bar whose first
  // title says "Form", whose close button closes and whose maximize button toggles maximize;
  // a client panel that holds the form's controls.
  explicit TKRForm(plat::TComponent* owner = nullptr);
  ~TKRForm() override;

  TKRFormHeader* Header() const { return FHeader; }
  TKRFormClientPanel* ClientPanel() const { return FClientPanel; }
  const plat::TRect& HeaderRect() const { return FHeaderRect; }
  const plat::TRect& ClientRectOfForm() const { return FClientRect; }

  // The first title line (nullptr when the bar has none).
  TKRTextContainer* GetCaption() override;
  // The icon button's picture.
  TKRImageContainer* GetIcon() override;

  void ActiveChanged() override;
  // Marks the activation that comes with being shown (see ActiveChanged).
  void ShowingChanged() override;
  // The form's own pixels show its draw state, not the client panel's controls.
  void DrawStateChanged(TDrawState changed) override;
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  void CursorChanged() override;
  // The content rectangle below the caption bar: the form's own layout works inside it.
  plat::TRect GetContentRect() override;
  // Nothing: the client panel paints the client area.
  void PaintBackground(plat::TCanvas& canvas) override;
  // Its frame, when the skin's form frame fills it, around the content.
  bool PaintsEveryPixelOutside(plat::TRect& inner) override;
  plat::TSize GetMinSize() override;
  std::int32_t MeasureWidthSlack() override { return 0; }  // may follow any width
  void SaveToMaker(TObjMaker& maker) override;
  // After loading, a size beyond the desktop work area is cut to it.
  void LoadFromMaker(TObjMaker& maker) override;
  // Child controls and layouts given to the form go into its client panel.
  TKRCustomPanel* GetChildHost() override;
  void WndProc(plat::TMessage& message) override;

 protected:
  // Esc sets modal result 2 on a modal form or one with EscapeCancels.
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;

 private:
  // The header and client rectangles from the current content rectangle.
  void ComputeRects();
  void ToggleMaximize();
  // Repaints the form's own pixels: its frame around the bar and the client panel.
  void InvalidateOwnPixels();

  TKRFormClientPanel* FClientPanel = nullptr;  // children of the form
  plat::TRect FClientRect;
  TKRFormHeader* FHeader = nullptr;
  bool FHeaderPlaced = false;
  std::int32_t FPlacedHeaderHeight = 0;
  plat::TRect FHeaderRect;
  bool FCreating = true;
  bool FPlacingParts = false;
  bool FShowingNow = false;  // ShowingChanged runs for a form that has just come into view
};

}  // namespace kr
