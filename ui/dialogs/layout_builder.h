// The layout builder: free functions with which dialogs, property panels and tool windows are
// built in code. The builder keeps a current layout; each adding routine makes a control, parents
// it to the control that hosts the current layout and appends it there, often together with a
// caption (a label on the left or on top, a group box, or the control's hint). A stack of saved
// current layouts lets a routine open nested layouts and come back; every routine that pushes
// pops again also after an error, so a failed call leaves the current layout as it was.
//
// The current layout and the stack are globals of the GUI thread. The stack holds no ownership:
// layouts belong to their host controls.
//
// A typical call site:
//   LayoutBegin(dialogContent, loVertical, -1, -1);
//   TKREdit* name = LayoutAddEdit("Имя", ckLeft);
//   LayoutAddGroupBox("Вид", gbVertical | gbPushFirst);
//   LayoutAddCheckBox("Показывать", nullptr);
//   LayoutPop();
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/control.h"
#include "ui/controls/layout.h"

namespace kr {

class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRCustomPanel;
class TKRData;
class TKREdit;
class TKRGroupBox;
class TKRImagePanel;
class TKRMemo;
class TKRProgressBar;
class TKRRadioButton;
class TKRSpacer;
class TKRSpinEdit;
class TKRToolBar;
class TKRTree;

// Caption kinds of the captioned routines. An empty caption adds nothing, whatever the kind.
constexpr std::uint8_t ckLeft = 0;         // a label on the left, in a nested horizontal layout
constexpr std::uint8_t ckTop = 1;          // a label on top, in a nested vertical layout
constexpr std::uint8_t ckGroupBox = 2;     // a group box with the caption around the control
constexpr std::uint8_t ckLightGroupBox = 3;  // the same group box in the light style
constexpr std::uint8_t ckHint = 4;         // the caption becomes the control's shown hint

// Flags of LayoutAddGroupBox.
constexpr std::uint8_t gbVertical = 1;     // a vertical layout inside becomes current
constexpr std::uint8_t gbHorizontal = 2;   // a horizontal layout inside becomes current
constexpr std::uint8_t gbLight = 4;        // the light style (skin kind 11)
constexpr std::uint8_t gbPushFirst = 8;    // the current layout is pushed first; the caller pops

// Size kinds of LayoutAddButton; any other kind leaves the button's sizes alone.
constexpr std::uint8_t bskDialog = 1;      // 75 x 23, never narrower than 75
constexpr std::uint8_t bskLargeFlat = 2;   // 30 x 30, flat, parent colour
constexpr std::uint8_t bskSmallFlat = 3;   // 25 x 25, flat, parent colour
constexpr std::uint8_t bskSmall = 5;       // 25 x 25 (a small button beside a field)

// A control class: the virtual constructor that makes a control of the class with an owner.
using TKRPanelClass = std::function<TKRCustomPanel*(plat::TComponent* owner)>;

template <class T>
TKRPanelClass PanelClassOf() {
  return [](plat::TComponent* owner) -> TKRCustomPanel* { return new T(owner); };
}

// --- The current layout and the stack ---
// The layout that the next added control joins (nullptr before the first LayoutBegin).
TKRLayout* CurrentLayout();
// Makes an existing layout (or none) current without touching the stack.
void SetCurrentLayout(TKRLayout* layout);
// The number of layouts saved by LayoutPush and not yet popped.
int LayoutStackCount();

// LayoutPush now and LayoutPop when the scope ends, also after an error: the protected block
// around building that must leave the current layout as it found it.
class TLayoutSaver {
 public:
  TLayoutSaver();
  ~TLayoutSaver() noexcept(false);
  TLayoutSaver(const TLayoutSaver&) = delete;
  TLayoutSaver& operator=(const TLayoutSaver&) = delete;

 private:
  int FUncaught;
};

// A new layout on a control or inside a layout (TKRLayout::CreateFor, not updating); it becomes
// current. A margin or spacing of 0 or more is set; a negative one keeps the default 10. A nil
// owner raises "Передан nil".
TKRLayout* LayoutBegin(TObject* owner, std::uint8_t orientation, std::int32_t margin,
                       std::int32_t spacing);
// LayoutBegin inside the current layout.
TKRLayout* LayoutBeginNested(std::uint8_t orientation, std::int32_t margin, std::int32_t spacing);
// Saves the current layout on the stack.
void LayoutPush();
// The layout saved last becomes current again and leaves the stack; an empty stack raises the
// list's index error.
void LayoutPop();

// --- Adding controls ---
// A control of the class, owned by and parented to the host of the current layout (found by
// climbing from the current layout through its parent layouts; it must be a panel, else the
// type-cast error and nothing is made), joined to the current layout with its current size as
// hint. The current layout is saved around the construction, so a control that builds layouts
// of its own in its constructor leaves it unchanged.
TKRCustomPanel* LayoutAddControl(const TKRPanelClass& panelClass);
template <class T>
T* LayoutAddControl() {
  return static_cast<T*>(LayoutAddControl(PanelClassOf<T>()));
}

// LayoutAddControl with a caption of a caption kind; the control gets hint width 300. For kinds
// 0 to 3 the caption block (the nested layout or the group box) takes the control's size
// policies, a hint policy becoming minimum. The current layout is the same after the call.
TKRCustomPanel* LayoutAddCaptioned(const TKRPanelClass& panelClass, const std::string& caption,
                                   std::uint8_t captionKind);
template <class T>
T* LayoutAddCaptioned(const std::string& caption, std::uint8_t captionKind) {
  return static_cast<T*>(LayoutAddCaptioned(PanelClassOf<T>(), caption, captionKind));
}

// An image panel with the picture of the address (stretched proportionally), the text and the
// text style; hint width 100, no frame, full repaint.
TKRImagePanel* LayoutAddLabel(const std::string& text, const std::string& imageAddr,
                              std::uint16_t textStyle);
// A group box with the caption; see the gb* flags.
TKRGroupBox* LayoutAddGroupBox(const std::string& caption, std::uint8_t flags);
// The caption label that a captioned routine put before the control: the first item of the
// control's layout, which must be an image panel (else the type-cast error); nullptr when the
// control is in no layout.
TKRImagePanel* GetCaptionLabel(TKRCustomPanel* control);

TKREdit* LayoutAddEdit(const std::string& caption, std::uint8_t captionKind);
// With an image address or a handler the field shows its own button with that picture, and the
// handler runs on the button's click (and on Enter).
TKRData* LayoutAddDataField(const std::string& imageAddr, const std::string& caption,
                            std::uint8_t captionKind, plat::TNotifyEvent onClick);
// Vertical policy minimum.
TKRCheckBox* LayoutAddCheckBox(const std::string& text, plat::TNotifyEvent onChange);
TKRRadioButton* LayoutAddRadioButton(const std::string& text, plat::TNotifyEvent onChange);
TKRComboBox* LayoutAddComboBox(const std::string& caption, std::uint8_t captionKind,
                               plat::TNotifyEvent onChange);
// With list style the tree looks like a flat list.
TKRTree* LayoutAddTree(bool listStyle, const std::string& caption, std::uint8_t captionKind);
// A margin of 0 or more is set on the tool bar's own layout.
TKRToolBar* LayoutAddToolBar(bool vertical, std::uint8_t buttonKind, std::int32_t margin);
// A movable splitter when skinned, else a fixed separator line.
TKRSpacer* LayoutAddSpacer(bool skinned);
TKRSpinEdit* LayoutAddSpinEdit(const std::string& caption, std::uint8_t captionKind);
// A button with the text, the picture (stretched proportionally) and the click handler, sized
// by the size kind (bsk* constants).
TKRButton* LayoutAddButton(std::uint8_t sizeKind, const std::string& text,
                           const std::string& imageAddr, std::uint8_t captionKind,
                           const std::string& caption, plat::TNotifyEvent onClick);
// Read-only unless editable; with a label caption (kind 0 or 1) the caption block stretches
// vertically with the memo.
TKRMemo* LayoutAddMemo(bool editable, const std::string& caption, std::uint8_t captionKind);
// A new layout (orientation 0, margin 0, spacing 0, width 300) in the current layout, which
// stays current; without items it is a stretching filler.
TKRLayout* LayoutNewSubLayout();
TKRProgressBar* LayoutAddProgressBar(bool vertical, const std::string& caption,
                                     std::uint8_t captionKind);

}  // namespace kr
