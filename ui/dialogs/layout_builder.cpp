/*
 * Builds dialogs by adding controls one after another to a current layout. LayoutBegin and
 * LayoutBeginNested make a new layout current, LayoutAddControl finds the panel that hosts it,
 * creates the control there and joins it to the layout, and the typed helpers set up what comes
 * back. LayoutAddCaptioned wraps a control in a caption block before handing it over. The current
 * layout and the stack of saved ones are shared by all callers, so code that opens a layout and
 * must return to the former one uses TLayoutSaver or pairs LayoutPush with LayoutPop.
 */
#include "ui/dialogs/layout_builder.h"

#include <exception>
#include <memory>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "platform/list.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"

namespace kr {

namespace {

constexpr const char* kNoCurrentLayout = "Нет текущего лайаута";

// The builder's current layout and stack (GUI thread), kept beside the layout class so that a
// freed layout forgets itself there. The layouts the stack names belong to their host controls.
TKRLayout*& CurrentPlace() { return LayoutBuildPlaces().Current; }

std::vector<TKRLayout*>& LayoutStack() { return LayoutBuildPlaces().Saved; }

// The control that hosts the current layout: up through the parent layouts to a panel.
TKRCustomPanel* CurrentHost() {
  // Nothing can be hosted without a current layout, so this is an error and not a null result.
  if (!CurrentPlace()) RaiseError(kNoCurrentLayout);
  // Nested layouts have layouts as parents; the climb ends at the first parent that is not one,
  // which must be a panel. Its child host, not necessarily the panel itself, receives the
  // controls.
  TObject* up = CurrentPlace();
  while (auto* layout = dynamic_cast<TKRLayout*>(up)) up = layout->Parent();
  auto* panel = dynamic_cast<TKRCustomPanel*>(up);
  if (!panel) RaiseInvalidCast();
  return panel->GetChildHost();
}

// A hint policy of a control becomes minimum for the caption block around it.
std::uint8_t BlockPolicy(std::uint8_t policy) { return policy == spHint ? spMinimum : policy; }

void SetPolicies(TKRCustomPanel* control, std::uint8_t horz, std::uint8_t vert) {
  control->SetHorzPolicy(horz);
  control->SetVertPolicy(vert);
}

}  // namespace

TKRLayout* CurrentLayout() { return CurrentPlace(); }

void SetCurrentLayout(TKRLayout* layout) { CurrentPlace() = layout; }

int LayoutStackCount() { return static_cast<int>(LayoutStack().size()); }

// The count of exceptions in flight is kept so that the destructor can tell a new error from one
// that was already unwinding when the saver was made.
TLayoutSaver::TLayoutSaver() : FUncaught(std::uncaught_exceptions()) { LayoutPush(); }

// Destructors are noexcept by default, and LayoutPop raises on an empty stack; without
// noexcept(false) that error would end the program.
TLayoutSaver::~TLayoutSaver() noexcept(false) {
  // While an error unwinds, the pop must not raise in turn; a stack emptied meanwhile by a
  // misbehaving callee has nothing to restore.
  if (std::uncaught_exceptions() > FUncaught) {
    if (!LayoutStack().empty()) LayoutPop();
  } else {
    LayoutPop();
  }
}

// A negative margin or spacing keeps the layout's own value. The former current layout is replaced
// and not saved.
TKRLayout* LayoutBegin(TObject* owner, std::uint8_t orientation, std::int32_t margin,
                       std::int32_t spacing) {
  if (!owner) RaiseError("Передан nil");
  TKRLayout* layout = TKRLayout::CreateFor(owner, false, orientation);
  CurrentPlace() = layout;
  if (margin >= 0) layout->SetMargin(margin);
  if (spacing >= 0) layout->SetSpacing(spacing);
  return layout;
}

// The nested layout becomes current, so a sibling of it needs a step back with SetCurrentLayout or
// a saver first.
TKRLayout* LayoutBeginNested(std::uint8_t orientation, std::int32_t margin,
                             std::int32_t spacing) {
  if (!CurrentPlace()) RaiseError(kNoCurrentLayout);
  return LayoutBegin(CurrentPlace(), orientation, margin, spacing);
}

// A null current layout is saved too, so that the matching pop restores the state of having none.
void LayoutPush() { LayoutStack().push_back(CurrentPlace()); }

void LayoutPop() {
  std::vector<TKRLayout*>& stack = LayoutStack();
  if (stack.empty()) plat::TList::Error(plat::TList::SListIndexError, -1);
  CurrentPlace() = stack.back();
  stack.pop_back();
}

// The host is found before the constructor runs, because the constructor may change the current
// layout.
TKRCustomPanel* LayoutAddControl(const TKRPanelClass& panelClass) {
  TKRCustomPanel* control = nullptr;
  {
    // The constructor may build layouts of its own; the current layout comes back after it.
    TLayoutSaver saver;
    TKRCustomPanel* host = CurrentHost();
    control = panelClass(host);
    control->SetParent(host);
  }
  // Outside the saver's scope, so the control joins the caller's layout and not one its
  // constructor opened.
  control->SetLayout(CurrentPlace());
  return control;
}

// With ckLeft or ckTop the label and the control share a nested layout; with a group box the
// control goes into the box's layout. ckHint makes no block and turns the caption into a hint, and
// an empty caption adds nothing. The saver closes the block on return, so the next control lands
// beside it.
TKRCustomPanel* LayoutAddCaptioned(const TKRPanelClass& panelClass, const std::string& caption,
                                   std::uint8_t captionKind) {
  TLayoutSaver saver;
  // The caption block made so far: taken away again when the control cannot be made.
  std::unique_ptr<TKRLayout> ownedBlock;
  TKRLayout* block = nullptr;
  TKRCustomPanel* blockPanel = nullptr;  // the label or the group box
  TKRGroupBox* box = nullptr;
  try {
    if (!caption.empty()) {
      switch (captionKind) {
        case ckLeft:
          block = LayoutBeginNested(loHorizontal, 0, -1);
          blockPanel = LayoutAddLabel(caption, std::string(),
                                      tsVertAlignCenter | tsHorizAlignRight | tsWordWrap);
          break;
        case ckTop:
          block = LayoutBeginNested(loVertical, 0, 4);
          blockPanel = LayoutAddLabel(caption, std::string(), tsVertAlignCenter | tsHorizAlignLeft);
          blockPanel->SetVertPolicy(spMinimum);
          break;
        case ckGroupBox:
        case ckLightGroupBox:
          // The vertical flag opens a layout inside the box and makes it current, which is what
          // puts the control into the box.
          box = LayoutAddGroupBox(caption,
                                  captionKind == ckLightGroupBox ? gbVertical | gbLight : gbVertical);
          blockPanel = box;
          break;
        default:
          break;
      }
    }
    TKRCustomPanel* control = LayoutAddControl(panelClass);
    control->SetLayoutWidth(300);
    // The block stands in the outer layout in the control's stead, so it takes over the control's
    // policies.
    const std::uint8_t horz = BlockPolicy(control->HorzPolicy());
    const std::uint8_t vert = BlockPolicy(control->VertPolicy());
    if (block) {
      block->SetHorzPolicy(horz);
      block->SetVertPolicy(vert);
    } else if (box) {
      SetPolicies(box, horz, vert);
    }
    if (captionKind == ckHint && !caption.empty()) {
      control->SetHint(caption);
      control->SetShowHint(true);
    }
    return control;
  } catch (...) {
    // A caption without its control would stay in the dialog: the label goes before the
    // nested layout that holds it, the group box with what it holds.
    delete blockPanel;
    delete block;
    throw;
  }
}

TKRImagePanel* LayoutAddLabel(const std::string& text, const std::string& imageAddr,
                              std::uint16_t textStyle) {
  auto* label = LayoutAddControl<TKRImagePanel>();
  if (!imageAddr.empty()) label->Image().SetImageAddr(imageAddr);
  label->Image().SetStyle(isStretch | isProportional);
  label->Text().SetText(text);
  label->Text().SetTextStyle(textStyle);
  label->SetLayoutWidth(100);
  label->SetFrameWidth(0);
  label->SetOptions(label->Options() | poFullRepaint);
  return label;
}

// gbPushFirst saves the caller's layout before the box is made, so that one LayoutPop leads back
// out of the box. Without gbVertical or gbHorizontal no layout is opened and later controls go
// beside the box; with both, vertical wins.
TKRGroupBox* LayoutAddGroupBox(const std::string& caption, std::uint8_t flags) {
  if (flags & gbPushFirst) LayoutPush();
  auto* box = LayoutAddControl<TKRGroupBox>();
  box->Caption().SetText(caption);
  const bool light = (flags & gbLight) != 0;
  box->SetLightStyle(light);
  if (flags & (gbVertical | gbHorizontal)) {
    LayoutBegin(box, (flags & gbVertical) ? loVertical : loHorizontal, light ? 0 : 5, -1);
  }
  return box;
}

// Meant for a control captioned with ckLeft or ckTop, whose layout has the label as item 0. If the
// first item is another kind of control, this raises a cast error; null comes back only for no
// control or no layout.
TKRImagePanel* GetCaptionLabel(TKRCustomPanel* control) {
  if (!control) return nullptr;
  TKRLayout* layout = control->Layout();
  if (!layout) return nullptr;
  auto* label = dynamic_cast<TKRImagePanel*>(layout->GetItem(0).Item);
  if (!label) RaiseInvalidCast();
  return label;
}

TKREdit* LayoutAddEdit(const std::string& caption, std::uint8_t captionKind) {
  return LayoutAddCaptioned<TKREdit>(caption, captionKind);
}

TKRData* LayoutAddDataField(const std::string& imageAddr, const std::string& caption,
                            std::uint8_t captionKind, plat::TNotifyEvent onClick) {
  auto* field = LayoutAddCaptioned<TKRData>(caption, captionKind);
  // Either a picture or a handler is enough to show the button.
  if (!imageAddr.empty() || onClick) {
    field->SetShowButton(true);
    if (!imageAddr.empty()) field->GetButton()->Image().SetImageAddr(imageAddr);
    field->OnButtonClick = std::move(onClick);
  }
  return field;
}

TKRCheckBox* LayoutAddCheckBox(const std::string& text, plat::TNotifyEvent onChange) {
  auto* box = LayoutAddControl<TKRCheckBox>();
  box->Text().SetText(text);
  box->OnChange = std::move(onChange);
  box->SetVertPolicy(spMinimum);
  return box;
}

TKRRadioButton* LayoutAddRadioButton(const std::string& text, plat::TNotifyEvent onChange) {
  auto* button = LayoutAddControl<TKRRadioButton>();
  button->Text().SetText(text);
  button->OnChange = std::move(onChange);
  return button;
}

TKRComboBox* LayoutAddComboBox(const std::string& caption, std::uint8_t captionKind,
                               plat::TNotifyEvent onChange) {
  auto* combo = LayoutAddCaptioned<TKRComboBox>(caption, captionKind);
  combo->OnChange = std::move(onChange);
  return combo;
}

TKRTree* LayoutAddTree(bool listStyle, const std::string& caption, std::uint8_t captionKind) {
  auto* tree = LayoutAddCaptioned<TKRTree>(caption, captionKind);
  if (listStyle) tree->SetListStyle();
  return tree;
}

TKRToolBar* LayoutAddToolBar(bool vertical, std::uint8_t buttonKind, std::int32_t margin) {
  // A kind outside the tool bar's table is refused before anything is made.
  ToolButtonSize(buttonKind);
  auto* bar = LayoutAddControl<TKRToolBar>();
  bar->SetVertical(vertical);
  bar->SetButtonKind(buttonKind);
  // A negative margin keeps the bar's own.
  if (margin >= 0) bar->OwnLayout()->SetMargin(margin);
  return bar;
}

TKRSpacer* LayoutAddSpacer(bool skinned) {
  auto* spacer = LayoutAddControl<TKRSpacer>();
  spacer->SetSkinned(skinned);
  return spacer;
}

TKRSpinEdit* LayoutAddSpinEdit(const std::string& caption, std::uint8_t captionKind) {
  return LayoutAddCaptioned<TKRSpinEdit>(caption, captionKind);
}

// The size is applied after LayoutAddCaptioned returns, so a caption block keeps the policies the
// button had when it was created. A size kind outside the switch leaves size and policies
// untouched.
TKRButton* LayoutAddButton(std::uint8_t sizeKind, const std::string& text,
                           const std::string& imageAddr, std::uint8_t captionKind,
                           const std::string& caption, plat::TNotifyEvent onClick) {
  auto* button = LayoutAddCaptioned<TKRButton>(caption, captionKind);
  button->Text().SetText(text);
  if (!imageAddr.empty()) button->Image().SetImageAddr(imageAddr);
  button->Image().SetStyle(isStretch | isProportional);
  button->OnClick = std::move(onClick);
  switch (sizeKind) {
    case bskDialog: {
      button->SetLayoutHint({75, 23});
      SetPolicies(button, spMinimum, spHint);
      // The constraints are read, changed and written back, so that the other limits stay as they
      // were.
      plat::TSizeConstraints constraints = button->Constraints();
      constraints.MinWidth = 75;
      button->SetConstraints(constraints);
      break;
    }
    case bskLargeFlat:
    case bskSmallFlat: {
      const std::int32_t side = sizeKind == bskLargeFlat ? 30 : 25;
      button->SetLayoutHint({side, side});
      SetPolicies(button, spHint, spHint);
      button->SetFlat(true);
      button->SetParentColor(true);
      break;
    }
    case bskSmall:
      button->SetLayoutHint({25, 25});
      SetPolicies(button, spHint, spHint);
      break;
    default:
      break;
  }
  return button;
}

TKRMemo* LayoutAddMemo(bool editable, const std::string& caption, std::uint8_t captionKind) {
  auto* memo = LayoutAddCaptioned<TKRMemo>(caption, captionKind);
  if (!editable) memo->SetOptions(memo->Options() | poReadOnly);
  // Only with these captions is the memo's layout its own caption block. Otherwise it would be the
  // caller's layout or the one inside the group box, and its policy must not change.
  if (!caption.empty() && (captionKind == ckLeft || captionKind == ckTop)) {
    memo->Layout()->SetVertPolicy(spStretch);
  }
  return memo;
}

// The new layout does not become current; the caller passes it to SetCurrentLayout to fill it.
TKRLayout* LayoutNewSubLayout() {
  if (!CurrentPlace()) RaiseError(kNoCurrentLayout);
  auto layout = std::make_unique<TKRLayout>();
  layout->SetMargin(0);
  layout->SetSpacing(0);
  layout->SetWidth(300);
  // Joining makes the current layout its owner; until then an error frees it here.
  layout->SetParent(CurrentPlace());
  // The parent owns the layout by now, so the pointer is let go and not freed.
  return layout.release();
}

// The direction is set last, so a caption block carries the policies the bar had before
// SetVertical.
TKRProgressBar* LayoutAddProgressBar(bool vertical, const std::string& caption,
                                     std::uint8_t captionKind) {
  auto* bar = LayoutAddCaptioned<TKRProgressBar>(caption, captionKind);
  bar->SetVertical(vertical);
  return bar;
}

}  // namespace kr
