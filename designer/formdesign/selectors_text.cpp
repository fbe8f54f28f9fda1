// The selectors of a control's text: the text itself, its font, its alignment and line handling,
// and its margins. Each writes into the text container of every control that has one and sets
// the container's modify flag of the part it wrote, so that the part is stored.
#include <cmath>
#include <memory>

#include "designer/formdesign/selectors.h"
#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/grids/cell_grid.h"
#include "ui/reports/report_items.h"

namespace kr {

namespace {

// The controls whose text the font and alignment selectors offer to edit.
bool HasEditableText(plat::TObject* control) {
  // Forms count here, but TTextSelector leaves them out: a form's font and alignment can be edited
  // on this page, its text cannot. A null control gives false.
  return dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TKRCustomForm*>(control) ||
         dynamic_cast<TGridColumn*>(control) || dynamic_cast<TKRCustomReportLabel*>(control);
}

// The text containers of the controls, in order, leaving out the controls without one.
std::vector<TKRTextContainer*> TextContainersOf(const std::vector<plat::TObject*>& controls) {
  // Every Apply in this file and ChooseFont write through this list, so their loops need no null
  // test. The pointers are borrowed from the controls and are used only for the length of one such
  // loop.
  std::vector<TKRTextContainer*> containers;
  for (plat::TObject* control : controls) {
    if (TKRTextContainer* text = ControlTextContainer(control)) containers.push_back(text);
  }
  return containers;
}

}  // namespace

// --- TTextSelector ---

TTextSelector::TTextSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, -1);
  FMemo = LayoutAddMemo(true, "Текст", ckGroupBox);
  // The memo's size does not follow a long text.
  FMemo->Text().SetTextStyle(FMemo->Text().TextStyle() | tsIgnoreSize);
  FMemo->OnChange = [this](TObject*) {
    if (!Loading()) Apply();
  };
}

TPageKinds TTextSelector::PageKinds(plat::TObject* control) {
  const bool offered = dynamic_cast<TKRCustomImagePanel*>(control) ||
                       dynamic_cast<TGridColumn*>(control) ||
                       dynamic_cast<TKRCustomReportLabel*>(control);
  return offered ? PageKindBit(vpkCaption) : 0;
}

void TTextSelector::LoadFromControls() {
  WhileLoading([this] {
    TKRTextContainer* text = ControlTextContainer(FirstControl());
    // A missing container empties the memo instead of leaving the previous control's text in it.
    FMemo->SetTextSilently(text ? text->Text() : std::string());
  });
}

void TTextSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkCaption) return;
  // Taken once before the loop, so all containers receive the same text. An empty memo is written
  // as well and clears their texts.
  const std::string text = FMemo->Text().Text();
  for (TKRTextContainer* container : TextContainersOf(ListedControls())) {
    container->SetText(text);
    container->ModifyFlags |= tmfText;
  }
}

// --- TFontSelector ---

TFontSelector::TFontSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, 0, -1);
  LayoutAddLabel("", "font", 0);
  FButton = LayoutAddButton(0, "Font / Шрифт", "", ckLeft, "",
                            [this](TObject*) { ButtonClicked(); });
  SetVertPolicy(spMinimum);
}

TPageKinds TFontSelector::PageKinds(plat::TObject* control) {
  return HasEditableText(control) ? PageKindBit(vpkCaption) : 0;
}

void TFontSelector::LoadFromControls() {
  WhileLoading([this] {
    TKRTextContainer* text = ControlTextContainer(FirstControl());
    // A container may have no font of its own; the button then keeps the font it had.
    if (text && text->Font()) FButton->Font().Assign(*text->Font());
  });
}

// The button doubles as the preview of the font, so it is updated before the page is checked and
// changes even if nothing is written to the controls.
void TFontSelector::ChooseFont(const plat::TFont& font) {
  const TSelectorApplyScope applying;
  FButton->Font().Assign(font);
  // The caption in the new font can need another size, so the old measure is discarded before the
  // layout is realigned; the other way round, the realignment could still use the old size.
  FButton->InvalidateMeasure();
  if (TKRLayout* layout = OwnLayout()) layout->Realign();
  if (PageKind() != vpkCaption) return;
  for (TKRTextContainer* container : TextContainersOf(ListedControls())) {
    // An existing font is changed in place, so the container keeps the same font object and its
    // OwnsFont flag is not touched.
    if (plat::TFont* own = container->Font()) {
      own->Assign(font);
    } else {
      // A text without a font of its own gets a copy that it owns.
      container->SetFont(new plat::TFont(font));
      // The font is allocated anew on each pass of the loop, so no two containers own the same
      // object.
      container->OwnsFont = true;
      container->DropLayout();
    }
    container->ModifyFlags |= tmfFont;
  }
}

// --- TTextAlignSelector ---

TTextAlignSelector::TTextAlignSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 2);
  // Both alignment rows take their frames from one picture, the second going on at frame 3; the
  // clip row starts at 0 in another picture. The button order in each row must agree with the
  // columns of kRowFlags.
  static constexpr int kAlignFrames[2][3] = {{0, 1, 2}, {3, 4, 5}};
  static constexpr int kClipFrames[3] = {0, 1, 2};
  for (int row = 0; row < 3; ++row) {
    FRows[row] = row < 2 ? AddPictureButtonRow("text_align", kAlignFrames[row], 3, true,
                                               FButtons[row])
                         : AddPictureButtonRow("text_clip", kClipFrames, 3, true, FButtons[row]);
    FRows[row]->OnDownButtonChange = [this](TObject*) {
      if (!Loading()) Apply();
    };
  }
  FShadow = LayoutAddCheckBox("Отображать тень", [this](TObject*) {
    if (!Loading()) Apply();
  });
  SetVertPolicy(spMinimum);
}

TPageKinds TTextAlignSelector::PageKinds(plat::TObject* control) {
  return HasEditableText(control) ? PageKindBit(vpkCaption) : 0;
}

namespace {

// Rows are the selector's button rows and columns the button positions. The 0 stands for text with
// neither ellipsis nor wrapping; no bit test can find it, so LoadFromControls treats the third row
// apart from the other two.
constexpr TTextStyle kRowFlags[3][3] = {
    {tsHorizAlignLeft, tsHorizAlignCenter, tsHorizAlignRight},
    {tsVertAlignTop, tsVertAlignCenter, tsVertAlignBottom},
    {0, tsEllipsis, tsWordWrap}};

}  // namespace

void TTextAlignSelector::LoadFromControls() {
  WhileLoading([this] {
    TKRTextContainer* text = ControlTextContainer(FirstControl());
    const TTextStyle style = text ? text->TextStyle() : 0;
    // The first flag found of each alignment row is pressed; none when the style has none.
    for (int row = 0; row < 2; ++row) {
      int pressed = -1;
      for (int i = 0; i < 3 && pressed < 0; ++i) {
        if (style & kRowFlags[row][i]) pressed = i;
      }
      if (pressed >= 0) {
        FRows[row]->SetDownButtonIndex(pressed);
      } else {
        FRows[row]->SetDownButton(nullptr);
      }
    }
    // The ellipsis wins when both flags are set, pressing button 1. With neither flag button 0 is
    // pressed, so unlike the alignment rows this one is not left without a choice.
    FRows[2]->SetDownButtonIndex((style & tsEllipsis) ? 1 : (style & tsWordWrap) ? 2 : 0);
    FShadow->SetChecked((style & tsShadow) != 0);
  });
}

// A row with no button down adds no flag. Buttons 2, 0 and 1 with the shadow checked give
// tsHorizAlignRight | tsVertAlignTop | tsEllipsis | tsShadow.
std::uint16_t TTextAlignSelector::ChosenStyle() const {
  TTextStyle style = 0;
  for (int row = 0; row < 3; ++row) {
    const int pressed = FRows[row]->DownButtonIndex();
    if (pressed >= 0 && pressed < 3) style |= kRowFlags[row][pressed];
  }
  if (FShadow->Checked()) style |= tsShadow;
  return style;
}

void TTextAlignSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkCaption) return;
  const TTextStyle chosen = ChosenStyle();
  for (TKRTextContainer* container : TextContainersOf(ListedControls())) {
    // The kept bits are read from each container separately, so those parts of the style survive
    // and may still differ between controls, while the chosen flags become the same for all.
    container->SetTextStyle(static_cast<TTextStyle>(chosen | (container->TextStyle() & kKeptBits)));
    container->ModifyFlags |= tmfTextStyle;
  }
}

// --- TTextBorderSelector ---

TTextBorderSelector::TTextBorderSelector(plat::TComponent* owner) : TCustomSelector(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, -1);
  LayoutAddGroupBox("Отступы (см)", gbVertical | gbPushFirst);
  const auto addEdit = [this](const char* hint) {
    TKRSpinEdit* edit = LayoutAddSpinEdit(hint, ckHint);
    // Two decimals are as fine as the margins get, since they are stored in whole hundredths; one
    // step of 0.05 moves a margin by 5.
    edit->SetDecimals(2);
    edit->Step = 0.05;
    edit->MinValue = 0.0;
    edit->MaxValue = 100.0;
    edit->SetLayoutWidth(70);
    edit->SetHorzPolicy(spMinimum);
    edit->OnChange = [this](TObject*) {
      if (!Loading()) Apply();
    };
    return edit;
  };
  // A cross: the top edit alone, the left and right ones, the bottom one alone.
  const auto row = [](const auto& fill) {
    // Lives for one row only, so the next row starts below this one. The edits must be added
    // inside fill, while the nested layout is current.
    TLayoutSaver saved;
    LayoutBeginNested(loHorizontal, 0, -1);
    fill();
  };
  row([&] {
    // The empty sub-layouts on both sides hold the single edit in the middle of its row.
    LayoutNewSubLayout();
    FTop = addEdit("Верхний");
    LayoutNewSubLayout();
  });
  row([&] {
    FLeft = addEdit("Левый");
    LayoutNewSubLayout();
    FRight = addEdit("Правый");
  });
  row([&] {
    LayoutNewSubLayout();
    FBottom = addEdit("Нижний");
    LayoutNewSubLayout();
  });
  LayoutPop();
  SetVertPolicy(spMinimum);
}

TPageKinds TTextBorderSelector::PageKinds(plat::TObject* control) {
  return dynamic_cast<TKRCustomReportLabel*>(control) ? PageKindBit(vpkCaption) : 0;
}

void TTextBorderSelector::LoadFromControls() {
  WhileLoading([this] {
    TKRTextContainer* text = ControlTextContainer(FirstControl());
    const plat::TRect margins = text ? text->Margins() : plat::TRect{0, 0, 0, 0};
    // Dividing by 100.0 keeps the fraction: a stored 125 shows as 1.25, where an integer division
    // would give 1.
    FLeft->SetValueSilently(margins.Left / 100.0);
    FTop->SetValueSilently(margins.Top / 100.0);
    FRight->SetValueSilently(margins.Right / 100.0);
    FBottom->SetValueSilently(margins.Bottom / 100.0);
  });
}

void TTextBorderSelector::Apply() {
  const TSelectorApplyScope applying;
  if (PageKind() != vpkCaption) return;
  const auto hundredths = [](const TKRSpinEdit* edit) {
    // Rounding is needed because the product can fall just below the whole number: 0.29 * 100.0
    // comes out slightly under 29, and a plain cast would store 28.
    return static_cast<std::int32_t>(std::lround(edit->Value() * 100.0));
  };
  // The values must be in the order left, top, right, bottom. A change in one edit writes all four
  // margins to every listed label.
  const plat::TRect margins{hundredths(FLeft), hundredths(FTop), hundredths(FRight),
                            hundredths(FBottom)};
  for (TKRTextContainer* container : TextContainersOf(ListedControls())) {
    container->SetMargins(margins);
    container->ModifyFlags |= tmfMargins;
  }
}

}  // namespace kr
