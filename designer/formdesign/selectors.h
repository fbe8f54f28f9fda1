// Selectors: small panels of the visual-properties editor, each editing one group of looks of a
// list of controls (background or frame colour, frame sides, line style and width,
// transparency, skin kind, text, font, text alignment, text margins, image, image mode).
//
// A selector loads its own controls from the first control of its list and, as soon as the user
// changes one of them, writes the value into every control of the list that has the property;
// a control without it is left alone. Nothing is buffered and there is no cancel.
//
// The controls are panels of the control library (TKRCustomPanel and descendants, forms, grid
// header columns) and items of report pages (TKRReportItem and descendants). A dialog that
// embeds a text selector on a working copy of a text may also put that bare text container into
// the list: it stands for itself.
//
// The selector registry is the ordered list of selector classes the editor considers; the
// designer's module fills it when the program starts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/list.h"
#include "ui/controls/panel.h"

namespace kr {

class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRImageContainer;
class TKRImageSelector;
class TKRMemo;
class TKRSpinEdit;
class TKRTextContainer;

// Page kinds of the editor; a selector class answers the set of kinds it applies to as bits
// (1 << kind).
constexpr std::uint8_t vpkNone = 0;
constexpr std::uint8_t vpkBackground = 1;  // "Фон"
constexpr std::uint8_t vpkFrame = 2;       // "Рамка"
constexpr std::uint8_t vpkCaption = 3;     // "Подпись"
constexpr std::uint8_t vpkImage = 4;       // "Изображение"
constexpr std::uint8_t kMaxPageKind = 4;
using TPageKinds = std::uint8_t;
constexpr TPageKinds PageKindBit(std::uint8_t kind) {
  return static_cast<TPageKinds>(1u << kind);
}

// The tab caption of a page kind; empty for kind 0 and unknown kinds.
std::string PageKindCaption(std::uint8_t kind);

// A plain list of controls (panels or report items, as object pointers); it owns nothing.
class TControlList : public plat::TList {
 public:
  TControlList() = default;
  TControlList(std::initializer_list<plat::TObject*> controls);
  int AddControl(plat::TObject* control) { return Add(control); }
  plat::TObject* Control(int index) const { return static_cast<plat::TObject*>(Get(index)); }
  // The first control; nil for an empty list.
  plat::TObject* First() const { return Count() > 0 ? Control(0) : nullptr; }
  // Replaces the items by those of the other list, in its order.
  void Assign(const TControlList& source);
};

// The parts of a control the text and image selectors work on; nil when it has none.
// Text: the caption of a form, the text of an image panel or a report label, the header text of
// a grid column, a bare text container itself. Image: the caption icon of a captioned form, the
// image of an image panel or a plain report label, the first left icon of a grid column.
// A grid column's first icon is made when asked for with `make` and none is there yet.
TKRTextContainer* ControlTextContainer(plat::TObject* control);
TKRImageContainer* ControlImageContainer(plat::TObject* control, bool make = true);

class TCustomSelector;

// The address of a frame of a picture ("sides#2").
std::string PictureFrameAddr(const std::string& image, int frame);
// A frameless transparent panel in the current layout holding a row of small sticky picture
// buttons, one per given frame of the image (spacing 2); as a radio group one of them is down
// at a time. The buttons are written to `buttons`.
TKRCustomPanel* AddPictureButtonRow(const std::string& image, const int* frames, int count,
                                    bool radioGroup, TKRButton** buttons);

// True while a selector writes into its controls: a listener to those controls' changes can
// tell them from changes made elsewhere.
bool SelectorApplying();
class TSelectorApplyScope {
 public:
  TSelectorApplyScope();
  ~TSelectorApplyScope();
  TSelectorApplyScope(const TSelectorApplyScope&) = delete;
  TSelectorApplyScope& operator=(const TSelectorApplyScope&) = delete;
};

// What the registry keeps of a selector class: its name, how to make one and which page kinds
// it applies to for a given control.
struct TSelectorClassRec {
  std::string Name;
  TCustomSelector* (*Create)(plat::TComponent* owner) = nullptr;
  TPageKinds (*PageKinds)(plat::TObject* control) = nullptr;
};
using TSelectorClass = const TSelectorClassRec*;

// The descriptor of a selector class T (one per class, compared by address).
template <class T>
TSelectorClass SelectorClassOf() {
  static const TSelectorClassRec rec{
      T::kClassName,
      [](plat::TComponent* owner) -> TCustomSelector* { return new T(owner); },
      &T::PageKinds};
  return &rec;
}

// --- The registry ---
// The registered classes in registration order.
const std::vector<TSelectorClass>& SelectorClasses();
// Appends the classes in array order.
void RegisterSelectorClasses(std::initializer_list<TSelectorClass> classes);
// Empties the registry (the program's end; tests that register their own).
void ClearSelectorClasses();
// Registers the eleven selectors of the editor in the editor's order, unless they already are.
void RegisterStandardSelectors();

class TCustomSelector : public TKRCustomPanel {
 public:
  static constexpr const char* kClassName = "TCustomSelector";

  // Page kind 1, no frame.
  explicit TCustomSelector(plat::TComponent* owner = nullptr);
  ~TCustomSelector() override;

  // The descriptor of the selector's own class.
  virtual TSelectorClass ClassRef() const { return SelectorClassOf<TCustomSelector>(); }

  std::uint8_t PageKind() const { return FPageKind; }
  void SetPageKind(std::uint8_t value) { FPageKind = value; }
  TControlList* Controls() const { return FControls; }
  // Takes the list (not owned) and loads from it when it differs from the current one.
  void SetControls(TControlList* list);

  // Fills the selector's own controls from the first control of the list (nothing in the base).
  virtual void LoadFromControls() {}
  // The base applies to no control.
  static TPageKinds PageKinds(plat::TObject* control) { return 0; }

 protected:
  // True while LoadFromControls fills the selector's controls: their change events apply
  // nothing then.
  bool Loading() const { return FLoading > 0; }
  // Runs the load with the change events held back.
  template <class F>
  void WhileLoading(F load) {
    ++FLoading;
    try {
      load();
    } catch (...) {
      --FLoading;
      throw;
    }
    --FLoading;
  }
  // The controls of the list in order (none without a list).
  std::vector<plat::TObject*> ListedControls() const;
  plat::TObject* FirstControl() const;

 private:
  std::uint8_t FPageKind = vpkBackground;
  TControlList* FControls = nullptr;
  int FLoading = 0;
};

// Background colour (kind 1) or first frame colour (kind 2) of panels and report items,
// chosen through the colour dialog from a button showing the current colour.
class TColorSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TColorSelector";
  explicit TColorSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TColorSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRButton* ColorButton() const { return FButton; }
  plat::TColor SelectedColor() const;
  // What a confirmed colour dialog does: the button takes the colour and it is applied.
  void ChooseColor(plat::TColor color);

 private:
  void ButtonClicked();
  void Apply(plat::TColor color);
  TKRButton* FButton = nullptr;
};

// Frame style and frame width (kind 2) of panels and report items.
class TLineStyleSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TLineStyleSelector";
  // The styles offered (every TFrameStyle) and the widths offered (0 .. kWidthCount - 1).
  static constexpr int kStyleCount = 7;
  static constexpr int kWidthCount = 6;
  explicit TLineStyleSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TLineStyleSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRComboBox* StyleList() const { return FStyles; }
  TKRComboBox* WidthList() const { return FWidths; }

 private:
  void Apply();
  TKRComboBox* FStyles = nullptr;
  TKRComboBox* FWidths = nullptr;
};

// Frame sides (kind 2) of panels and report items: toggle buttons for the left, right, top and
// bottom sides.
class TFrameSidesSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TFrameSidesSelector";
  explicit TFrameSidesSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TFrameSidesSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  // The buttons in the order left, right, top, bottom.
  TKRButton* SideButton(int index) const { return FButtons[index]; }
  // The side bit a button stands for.
  static std::uint8_t SideOfButton(int index);

 private:
  void Apply();
  TKRButton* FButtons[4] = {};
};

// Opaque or transparent (kind 1): offered for image panels and report items, applied to every
// panel and report item.
class TTransparentSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TTransparentSelector";
  explicit TTransparentSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TTransparentSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  // The row of the two buttons: index 0 opaque, 1 transparent.
  TKRCustomPanel* ButtonRow() const { return FRow; }
  TKRButton* Button(int index) const { return FButtons[index]; }

 private:
  void Apply();
  TKRCustomPanel* FRow = nullptr;
  TKRButton* FButtons[2] = {};
};

// The skin kind and the fill-the-parent flag (kind 1) of panels.
class TStyleSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TStyleSelector";
  // Skin kinds 0 .. 11; the separator kind 12 is not offered.
  static constexpr int kOfferedKinds = 12;
  explicit TStyleSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TStyleSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRComboBox* StyleList() const { return FStyles; }
  TKRCheckBox* AlignClientBox() const { return FAlignClient; }

 private:
  void Apply();
  TKRComboBox* FStyles = nullptr;
  TKRCheckBox* FAlignClient = nullptr;
};

// The text (kind 3) of every control with a text container.
class TTextSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TTextSelector";
  explicit TTextSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TTextSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRMemo* Memo() const { return FMemo; }

 private:
  void Apply();
  TKRMemo* FMemo = nullptr;
};

// The font (kind 3) of every control with a text container, chosen through the font dialog
// from a button that shows its caption in the current font.
class TFontSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TFontSelector";
  explicit TFontSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TFontSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRButton* FontButton() const { return FButton; }
  // What a confirmed font dialog does: the button takes the font and it is applied.
  void ChooseFont(const plat::TFont& font);

 private:
  void ButtonClicked();
  TKRButton* FButton = nullptr;
};

// Horizontal and vertical alignment, line handling and shadow (kind 3) of the text of every
// control with a text container. The other style bits of each text are kept.
class TTextAlignSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TTextAlignSelector";
  // The style bits a change keeps from each control's own style: tsActive, tsIgnoreSize,
  // tsSemiMultiline, tsMultiline, tsVertical and bits 14 and 15.
  static constexpr std::uint16_t kKeptBits = 0xF700;
  explicit TTextAlignSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TTextAlignSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  // Row 0 horizontal (left, centre, right), 1 vertical (top, centre, bottom), 2 line handling
  // (none, ellipsis, word wrap).
  TKRCustomPanel* Row(int row) const { return FRows[row]; }
  TKRButton* Button(int row, int index) const { return FButtons[row][index]; }
  TKRCheckBox* ShadowBox() const { return FShadow; }
  // The style bits the pressed buttons and the check box stand for.
  std::uint16_t ChosenStyle() const;

 private:
  void Apply();
  TKRCustomPanel* FRows[3] = {};
  TKRButton* FButtons[3][3] = {};
  TKRCheckBox* FShadow = nullptr;
};

// Text margins in centimetres (kind 3), offered for report labels, applied to every control
// with a text container (stored in hundredths of a centimetre).
class TTextBorderSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TTextBorderSelector";
  explicit TTextBorderSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TTextBorderSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRSpinEdit* TopEdit() const { return FTop; }
  TKRSpinEdit* LeftEdit() const { return FLeft; }
  TKRSpinEdit* RightEdit() const { return FRight; }
  TKRSpinEdit* BottomEdit() const { return FBottom; }

 private:
  void Apply();
  TKRSpinEdit* FTop = nullptr;
  TKRSpinEdit* FLeft = nullptr;
  TKRSpinEdit* FRight = nullptr;
  TKRSpinEdit* FBottom = nullptr;
};

// The image (kind 4) of every control with an image container, chosen in an image picker.
class TImageSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TImageSelector";
  explicit TImageSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TImageSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRImageSelector* Picker() const { return FPicker; }

 private:
  void Apply();
  TKRImageSelector* FPicker = nullptr;
};

// How the image is fitted (kind 4): as it is, scaled to the control, or at the control's size;
// applied to image panels, report labels and captioned forms. The other style bits are kept.
class TImageModeSelector : public TCustomSelector {
 public:
  static constexpr const char* kClassName = "TImageModeSelector";
  // The style bits a change keeps (all but isStretch and isFill).
  static constexpr std::uint16_t kKeptBits = 0xFFEE;
  explicit TImageModeSelector(plat::TComponent* owner = nullptr);
  TSelectorClass ClassRef() const override { return SelectorClassOf<TImageModeSelector>(); }
  static TPageKinds PageKinds(plat::TObject* control);
  void LoadFromControls() override;

  TKRCustomPanel* ButtonRow() const { return FRow; }
  TKRButton* Button(int index) const { return FButtons[index]; }

 private:
  void Apply();
  TKRCustomPanel* FRow = nullptr;
  TKRButton* FButtons[3] = {};
};

}  // namespace kr
