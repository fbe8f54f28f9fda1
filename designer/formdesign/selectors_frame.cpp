// The selectors of a control's box: background and frame colour, frame style and width, frame
// sides, transparency and skin kind, for panels and report items.
#include <string>

#include "designer/formdesign/selectors.h"
#include "ui/controls/button.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/reports/report_items.h"
#include "ui/skins/skin_tools.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// A null control gives false, since dynamic_cast of null is null. The colour, line style and frame
// sides selectors offer their pages by this test, and their LoadFromControls and Apply branch on
// the same two classes. A class added here needs a branch in each of them too, or its page would
// show and write nothing.
bool IsBoxedControl(plat::TObject* control) {
  return dynamic_cast<TKRCustomPanel*>(control) || dynamic_cast<TKRReportItem*>(control);
}

}  // namespace

// The caller's array must have room for count pointers. Button i shows picture frame frames[i], so
// callers work with the button's position and not with the frame number. The row goes into the
// layout that is current at the call, so the caller has to begin its own layout first.
TKRCustomPanel* AddPictureButtonRow(const std::string& image, const int* frames, int count,
                                    bool radioGroup, TKRButton** buttons) {
  auto* row = LayoutAddControl<TKRCustomPanel>();
  row->SetFrameWidth(0);
  // Rows with one choice out of several are radio groups and are read through DownButtonIndex. The
  // frame sides can be combined, so their row is built without poRadioButtons and each button is
  // read by itself.
  row->SetOptions(row->Options() | poTransparent | (radioGroup ? poRadioButtons : 0));
  row->SetVertPolicy(spMinimum);
  // Created after the row is added and before LayoutBegin turns to the row: when it goes out of
  // scope the caller's layout is current again. TTextAlignSelector counts on this when it adds
  // three rows and then a check box.
  TLayoutSaver saver;
  LayoutBegin(row, loHorizontal, 0, 2);
  for (int i = 0; i < count; ++i) {
    buttons[i] =
        LayoutAddButton(bskSmall, "", PictureFrameAddr(image, frames[i]), ckLeft, "", nullptr);
    buttons[i]->Sticky = true;
  }
  LayoutNewSubLayout();  // the buttons keep their size; the rest of the row stays empty
  return row;
}

// --- TColorSelector ---

TColorSelector::TColorSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, 0, -1);
  LayoutAddLabel("", "visualeditor", 0);
  FButton = LayoutAddButton(0, "", "", ckLeft, "", [this](TObject*) { ButtonClicked(); });
  FButton->SetLayoutWidth(200);
  // This is a copy; the minimum sizes take effect only with the SetConstraints call below.
  plat::TSizeConstraints constraints = FButton->Constraints();
  constraints.MinWidth = 40;
  // The button shows nothing but its colour: it keeps a button's height.
  constraints.MinHeight = 23;
  FButton->SetConstraints(constraints);
  SetVertPolicy(spMinimum);
}

// A boxed control gets both bits, so the selector can stand on either page. PageKind() then tells
// an instance which of the two colours it reads and writes.
TPageKinds TColorSelector::PageKinds(plat::TObject* control) {
  return IsBoxedControl(control) ? PageKindBit(vpkBackground) | PageKindBit(vpkFrame) : 0;
}

plat::TColor TColorSelector::SelectedColor() const { return FButton->Color(); }

// Only the first control's colour is shown, even if the others differ. With no control, or one of
// another class, the button keeps the colour it had.
void TColorSelector::LoadFromControls() {
  WhileLoading([this] {
    plat::TObject* first = FirstControl();
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(first)) {
      if (PageKind() == vpkBackground) FButton->SetColor(panel->Color());
      if (PageKind() == vpkFrame) FButton->SetColor(panel->FrameColor1());
    } else if (auto* item = dynamic_cast<TKRReportItem*>(first)) {
      if (PageKind() == vpkBackground) FButton->SetColor(item->Color());
      if (PageKind() == vpkFrame) FButton->SetColor(item->FrameColor());
    }
  });
}

// Reached from ButtonClicked once the dialog is accepted. The button is coloured first, so
// SelectedColor() already gives the new colour while the controls are being written.
void TColorSelector::ChooseColor(plat::TColor color) {
  FButton->SetColor(color);
  Apply(color);
}

void TColorSelector::Apply(plat::TColor color) {
  const TSelectorApplyScope applying;
  // With the other pages ruled out here, background being false below can only mean the frame
  // colour.
  if (PageKind() != vpkBackground && PageKind() != vpkFrame) return;
  const bool background = PageKind() == vpkBackground;
  for (plat::TObject* control : ListedControls()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
      if (background) {
        panel->SetColor(color);
      } else {
        panel->SetFrameColor1(color);
      }
    } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
      if (background) {
        item->SetColor(color);
      } else {
        item->SetFrameColor(color);
      }
    }
  }
}

// --- TLineStyleSelector ---

TLineStyleSelector::TLineStyleSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, -1);
  // Item i shows frame i and carries i as its data. LoadFromControls selects by data while Apply
  // reads the item's index and writes it as the value, so position and data must stay equal: a
  // control with style 2 selects the item with data 2, and choosing that item writes style 2 back.
  // Inserting an item in the middle would shift the values written.
  const auto addList = [this](const char* icon, const char* frames, int count) {
    // Ends with each call of the lambda, so the second list starts a row of its own below the
    // first instead of continuing beside it.
    TLayoutSaver row;
    LayoutBeginNested(loHorizontal, 0, -1);
    LayoutAddLabel("", icon, 0);
    TKRComboBox* list = LayoutAddComboBox("", ckLeft, [this](TObject*) {
      if (!Loading()) Apply();
    });
    for (int i = 0; i < count; ++i) list->AddItem(std::string(), PictureFrameAddr(frames, i), i);
    list->SetLayoutWidth(200);
    plat::TSizeConstraints constraints = list->Constraints();
    constraints.MinWidth = 100;
    list->SetConstraints(constraints);
    return list;
  };
  FStyles = addList("line_style", "line_styles", kStyleCount);
  FWidths = addList("line_width", "line_widths", kWidthCount);
  SetVertPolicy(spMinimum);
}

TPageKinds TLineStyleSelector::PageKinds(plat::TObject* control) {
  return IsBoxedControl(control) ? PageKindBit(vpkFrame) : 0;
}

void TLineStyleSelector::LoadFromControls() {
  WhileLoading([this] {
    plat::TObject* first = FirstControl();
    // The items' data start at 0, so -1 matches none and both lists end up without a selection
    // when there is no boxed control.
    std::int32_t style = -1;
    std::int32_t width = -1;
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(first)) {
      style = panel->Frame();
      width = panel->FrameWidth();
    } else if (auto* item = dynamic_cast<TKRReportItem*>(first)) {
      style = item->FrameStyle();
      width = item->FrameWidth();
    }
    // A value beyond the offered items shows none: the lists keep it as it is.
    if (!FStyles->SelectByData(style)) FStyles->SetSelected(nullptr);
    if (!FWidths->SelectByData(width)) FWidths->SetSelected(nullptr);
  });
}

// A change in either list writes both values to all listed controls. A list without a selection
// has a negative index and leaves its property alone: choosing a style for a control whose width
// is not offered keeps that width.
void TLineStyleSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkFrame) return;
  const int style = FStyles->GetItemIndex();
  const int width = FWidths->GetItemIndex();
  for (plat::TObject* control : ListedControls()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
      if (style >= 0) panel->SetFrame(static_cast<TFrameStyle>(style));
      if (width >= 0) panel->SetFrameWidth(width);
    } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
      if (style >= 0) item->SetFrameStyle(static_cast<TFrameStyle>(style));
      if (width >= 0) item->SetFrameWidth(width);
    }
  }
}

// --- TFrameSidesSelector ---

TFrameSidesSelector::TFrameSidesSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  static constexpr int kFrames[4] = {0, 1, 2, 3};
  AddPictureButtonRow("sides", kFrames, 4, false, FButtons);
  for (TKRButton* button : FButtons) {
    // The row is no radio group, so every button reports its own change; the radio rows report
    // through the row's OnDownButtonChange instead.
    button->OnChange = [this](TObject*) {
      if (!Loading()) Apply();
    };
  }
  SetVertPolicy(spMinimum);
}

TPageKinds TFrameSidesSelector::PageKinds(plat::TObject* control) {
  return IsBoxedControl(control) ? PageKindBit(vpkFrame) : 0;
}

// The order has to match the frames of the "sides" picture, as both loading and applying go
// through this mapping. An index outside 0 to 3 gives 0, which adds no side.
std::uint8_t TFrameSidesSelector::SideOfButton(int index) {
  static constexpr std::uint8_t kSides[4] = {fsLeft, fsRight, fsTop, fsBottom};
  return index >= 0 && index < 4 ? kSides[index] : 0;
}

void TFrameSidesSelector::LoadFromControls() {
  WhileLoading([this] {
    plat::TObject* first = FirstControl();
    TSkinBoxSides sides = 0;
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(first)) {
      sides = panel->Sides();
    } else if (auto* item = dynamic_cast<TKRReportItem*>(first)) {
      sides = item->FrameSides();
    }
    // Sides of fsLeft | fsTop press buttons 0 and 2 and release 1 and 3. With no boxed control
    // sides stays 0 and all four are released.
    for (int i = 0; i < 4; ++i) FButtons[i]->SetDown((sides & SideOfButton(i)) != 0);
  });
}

void TFrameSidesSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkFrame) return;
  // The set is built anew from all four buttons and replaces the controls' old sets, so controls
  // that differed have the same sides afterwards. No button down means no sides.
  TSkinBoxSides sides = 0;
  for (int i = 0; i < 4; ++i) {
    if (FButtons[i]->Down()) sides |= SideOfButton(i);
  }
  for (plat::TObject* control : ListedControls()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
      panel->SetSides(sides);
    } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
      item->SetFrameSides(sides);
    }
  }
}

// --- TTransparentSelector ---

TTransparentSelector::TTransparentSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  // Frame 1 of the picture is the opaque look, frame 0 the transparent one.
  static constexpr int kFrames[2] = {1, 0};
  FRow = AddPictureButtonRow("transparent", kFrames, 2, true, FButtons);
  FRow->OnDownButtonChange = [this](TObject*) {
    if (!Loading()) Apply();
  };
  SetVertPolicy(spMinimum);
}

// The page is offered by TKRCustomImagePanel, while LoadFromControls and Apply look for the wider
// TKRCustomPanel.
TPageKinds TTransparentSelector::PageKinds(plat::TObject* control) {
  const bool offered =
      dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TKRReportItem*>(control);
  return offered ? PageKindBit(vpkBackground) : 0;
}

void TTransparentSelector::LoadFromControls() {
  WhileLoading([this] {
    plat::TObject* first = FirstControl();
    bool transparent = false;
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(first)) {
      transparent = panel->Transparent();
    } else if (auto* item = dynamic_cast<TKRReportItem*>(first)) {
      transparent = item->Transparent();
    }
    FRow->SetDownButtonIndex(transparent ? 1 : 0);
  });
}

void TTransparentSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkBackground) return;
  const int index = FRow->DownButtonIndex();
  // No button is down, so there is no choice to write.
  if (index < 0) return;
  // The index is the button's position, not the picture's frame: button 1 shows frame 0, the
  // transparent look. LoadFromControls presses the buttons by the same rule.
  const bool transparent = index == 1;
  for (plat::TObject* control : ListedControls()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
      panel->SetTransparent(transparent);
    } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
      item->SetTransparent(transparent);
    }
  }
}

// --- TStyleSelector ---

TStyleSelector::TStyleSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, -1);
  LayoutAddGroupBox("Визуальный стиль", gbVertical | gbPushFirst);
  // The list and the check box share this handler, so a change of one also writes the state of the
  // other.
  const plat::TNotifyEvent changed = [this](TObject*) {
    if (!Loading()) Apply();
  };
  FStyles = LayoutAddComboBox("", ckLeft, changed);
  for (int kind = 0; kind < kOfferedKinds; ++kind) {
    const TSkinDecl& decl = SkinManager().GetSkinDecl(static_cast<std::uint8_t>(kind));
    // The item's data is the kind from the declaration. Loading and applying both go by this data
    // and not by the position, so the items could be reordered without changing what is written.
    FStyles->AddItem(decl.Name, std::string(), decl.Kind);
  }
  FAlignClient = LayoutAddCheckBox("Растянуть внутри родителя", changed);
  LayoutPop();
  SetVertPolicy(spMinimum);
}

TPageKinds TStyleSelector::PageKinds(plat::TObject* control) {
  return dynamic_cast<TKRCustomPanel*>(control) ? PageKindBit(vpkBackground) : 0;
}

void TStyleSelector::LoadFromControls() {
  WhileLoading([this] {
    auto* panel = dynamic_cast<TKRCustomPanel*>(FirstControl());
    // Without a panel the list and the check box keep what they showed.
    if (!panel) return;
    if (!FStyles->SelectByData(panel->SkinType())) FStyles->SetSelected(nullptr);
    FAlignClient->SetChecked(panel->AlignClient());
  });
}

void TStyleSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkBackground) return;
  const bool chosen = FStyles->Selected() != nullptr;
  // Used only when chosen is true; without a selection this value stands for no kind.
  const auto kind = static_cast<std::uint8_t>(FStyles->GetSelectedData());
  const bool alignClient = FAlignClient->Checked();
  for (plat::TObject* control : ListedControls()) {
    auto* panel = dynamic_cast<TKRCustomPanel*>(control);
    if (!panel) continue;
    if (chosen) {
      panel->SetSkinType(kind);
      // The chosen kind is the panel's own from now on and is stored with it.
      panel->SkinTypeAssigned = true;
    }
    // Written even when no kind is selected, so the check box also works for a panel whose kind
    // the list does not offer; that panel's kind and its SkinTypeAssigned stay untouched.
    panel->SetAlignClient(alignClient);
  }
}

}  // namespace kr
