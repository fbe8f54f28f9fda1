// The standard typed properties through which the scenario designer edits entities: text, text
// alignment, font name, flag, font size, integer, enumeration, frame style, colour and image.
// Each class keeps one value, gives and takes it as one value cell, and makes two editors: a row
// of the property list (a list editor) and a tool of a tool bar (a toolbar editor; the image has
// none).
//
// Value cells: text and font name STR; alignment a FLAGS cell of the two style bytes; flag BOOL
// (True stored as -1); font size, integer, enumeration, frame style and colour INT; image the
// image cell of the picture (nil without a picture). A missing cell reads as False or 0 for the
// flag and the numbers, as empty text for the texts. A cell of another kind raises the cell's
// conversion error ("Ячейка не является ..."), an alignment cell of another size than two bytes
// "Несовпадение размера данных"; the value stays as it was then.
//
// Every editor follows one contract: ShowValue puts the value into the control with the control's
// change event held back (showing never writes back); a user's change is written straight into
// the property, without SetValue's comparison, and then NotifyEdited makes the adapter write it
// into the entity; UpdateState follows the property's enabled flag where the editor says so.
// An editor owns its control (made in its constructor); its host places the control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRComboButton;
class TKRData;
class TKREdit;
class TKRImage;
class TKRImageSelector;
class TKRSimpleGrid;
class TKRSpinEdit;
class TKRToolSizer;
class TColorButton;
class TColorCombo;
class TFontCombobox;

// --- Text positions ------------------------------------------------------------------------------

// The nine positions of a text in its box, row by row from the top left.
constexpr int kTextPositionCount = 9;
// The style bits of a position (vertical and horizontal alignment); 0 for another position.
TTextStyle TextPositionStyle(int position);
// The image of a position ("format-up-left" ...); empty for another position.
std::string TextPositionImage(int position);
// The position a style shows as: its alignment bits, top added without a middle or bottom bit
// and left without a centre or right bit, matched against the positions in order.
int TextStylePosition(TTextStyle style);

// The font sizes the font-size tool offers, smallest first.
const std::vector<std::int32_t>& StandardFontSizes();

// --- Value classes -------------------------------------------------------------------------------

class TCPropString : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropString, comprops::TComPropCustom)
  TCPropString();
  // An empty icon keeps the class's own ("caption").
  TCPropString(std::string uid, std::string category, std::string icon = {},
               std::string caption = {});

  const std::string& Value() const { return FValue; }
  // Stores a different value and refreshes the editors; the same value does nothing.
  void SetValue(const std::string& value);
  // Stores without comparing or refreshing: an editor's write of the user's change.
  void WriteValue(const std::string& value) { FValue = value; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  std::string FValue;
};

class TCPropTextAlign : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropTextAlign, comprops::TComPropCustom)
  TCPropTextAlign();
  TCPropTextAlign(std::string uid, std::string category, std::string icon = {},
                  std::string caption = {});

  TTextStyle Value() const { return FValue; }
  void SetValue(TTextStyle value);
  void WriteValue(TTextStyle value) { FValue = value; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  // A property of another class is ignored.
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  TTextStyle FValue = 0;
};

// A font name.
class TCPropTextFont : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropTextFont, comprops::TComPropCustom)
  TCPropTextFont();
  TCPropTextFont(std::string uid, std::string category, std::string icon = {},
                 std::string caption = {});

  const std::string& Value() const { return FValue; }
  void SetValue(const std::string& value);
  void WriteValue(const std::string& value) { FValue = value; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  std::string FValue;
};

class TCPropBoolean : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropBoolean, comprops::TComPropCustom)
  TCPropBoolean();
  // The tool's off-image is the icon (the class's own when none is given).
  TCPropBoolean(std::string uid, std::string category, std::string icon = {},
                std::string caption = {});

  bool Value() const { return FValue; }
  void SetValue(bool value);
  void WriteValue(bool value) { FValue = value; }
  // The tool's images while the value is off and on; an empty one is not used.
  std::string OffImage;
  std::string OnImage;

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  bool FValue = false;
};

class TCPropInteger : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropInteger, comprops::TComPropCustom)
  TCPropInteger();
  TCPropInteger(std::string uid, std::string category, std::string icon = {},
                std::string caption = {});

  std::int32_t Value() const { return FValue; }
  void SetValue(std::int32_t value);
  void WriteValue(std::int32_t value) { FValue = value; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 protected:
  TCPropInteger(std::string uid, std::string category, std::string icon, std::string caption,
                const char* defaultIcon);

 private:
  std::int32_t FValue = 0;
};

class TCPropFontSize : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropFontSize, comprops::TComPropCustom)
  TCPropFontSize();
  TCPropFontSize(std::string uid, std::string category, std::string icon = {},
                 std::string caption = {});

  std::int32_t Value() const { return FValue; }
  void SetValue(std::int32_t value);
  void WriteValue(std::int32_t value) { FValue = value; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  std::int32_t FValue = 0;
};

// One choice of an enumeration.
struct TPropEnumRec {
  std::int32_t Value = 0;
  std::string Caption;
  std::string ImageAddr;
};

class TCPropEnum : public TCPropInteger {
 public:
  KR_CLASS(TCPropEnum, TCPropInteger)
  TCPropEnum();
  TCPropEnum(std::string uid, std::string category, std::string icon = {},
             std::string caption = {});

  // Appends a choice.
  void AddItem(std::int32_t value, const std::string& caption, const std::string& imageAddr);
  const std::vector<TPropEnumRec>& Items() const { return FItems; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  // Takes the value and copies of the other's choices.
  void AssignValue(const comprops::TComPropCustom& other) override;

 protected:
  TCPropEnum(std::string uid, std::string category, std::string icon, std::string caption,
             const char* defaultIcon);

 private:
  std::vector<TPropEnumRec> FItems;
};

// A frame style 0..6 (solid, dot, dash, long dash, dash-dot, raised, sunken), offered as seven
// pictures "line_styles#<style>".
class TCPropFrameStyle : public TCPropEnum {
 public:
  KR_CLASS(TCPropFrameStyle, TCPropEnum)
  TCPropFrameStyle();
  TCPropFrameStyle(std::string uid, std::string category, std::string icon = {},
                   std::string caption = {});

  // The low byte of the value.
  std::uint8_t GetStyle() const { return static_cast<std::uint8_t>(Value() & 0xFF); }
  void SetStyle(std::uint8_t style) { SetValue(style); }

  void AssignValue(const comprops::TComPropCustom& other) override;

 private:
  void AddStyles();
};

// A colour $00BBGGRR.
class TCPropColor : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropColor, comprops::TComPropCustom)
  TCPropColor();
  TCPropColor(std::string uid, std::string category, std::string icon = {},
              std::string caption = {});

  std::int32_t Value() const { return FValue; }
  void SetValue(std::int32_t value);
  void WriteValue(std::int32_t value) { FValue = value; }

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  std::int32_t FValue = 0;
};

// A picture, owned; nil when there is none.
class TCPropImage : public comprops::TComPropCustom {
 public:
  KR_CLASS(TCPropImage, comprops::TComPropCustom)
  TCPropImage();
  TCPropImage(std::string uid, std::string category, std::string icon = {},
              std::string caption = {});
  ~TCPropImage() override;

  TKRImage* Image() const { return FImage.get(); }
  // Takes the picture over (nil allowed) and refreshes the editors every time.
  void SetImage(std::unique_ptr<TKRImage> image);
  // Takes the picture over without refreshing: an editor's write of the user's change.
  void WriteImage(std::unique_ptr<TKRImage> image);

  comprops::TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  // None: an image is not edited on a tool bar.
  comprops::TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  // Takes a copy of the other's picture.
  void AssignValue(const comprops::TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  // A cell that is neither a stored picture nor an image address (nil included) raises
  // "Ячейка не является ресурсом изображения".
  void SetValueCell(PConstCell cell) override;

 private:
  std::unique_ptr<TKRImage> FImage;
};

// --- Editors -------------------------------------------------------------------------------------

// A text in a one-line edit: written when an accepted edit changed it (Esc writes nothing).
class TStringListEditor : public comprops::TListPropEditor {
 public:
  explicit TStringListEditor(plat::TComponent* owner = nullptr);
  TKREdit* Edit() const { return FEdit; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Edited(std::uint8_t flags);
  TKREdit* FEdit = nullptr;
};

// A text in an edit inside a tool sizer: every accepted edit writes, also an unchanged text.
class TStringTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TStringTBEditor(plat::TComponent* owner = nullptr);
  TKREdit* Edit() const { return FEdit; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void Edited(std::uint8_t flags);
  TKRToolSizer* FSizer = nullptr;
  TKREdit* FEdit = nullptr;
};

// Nine pictures of positions in a combo box; the chosen one replaces the whole style value.
class TTextAlignListEditor : public comprops::TListPropEditor {
 public:
  explicit TTextAlignListEditor(plat::TComponent* owner = nullptr);
  TKRComboBox* Combo() const { return FCombo; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Picked();
  TKRComboBox* FCombo = nullptr;
  bool FShowing = false;
};

// A drop-down button with a 3 x 3 grid of position pictures.
class TTextAlignTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TTextAlignTBEditor(plat::TComponent* owner = nullptr);
  TKRComboButton* Button() const { return FButton; }
  TKRSimpleGrid* Grid() const { return FGrid; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void GridClicked();
  TKRComboButton* FButton = nullptr;
  TKRSimpleGrid* FGrid = nullptr;
};

class TTextFontListEditor : public comprops::TListPropEditor {
 public:
  explicit TTextFontListEditor(plat::TComponent* owner = nullptr);
  TFontCombobox* Combo() const { return FCombo; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Picked();
  TFontCombobox* FCombo = nullptr;
};

class TTextFontTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TTextFontTBEditor(plat::TComponent* owner = nullptr);
  TFontCombobox* Combo() const { return FCombo; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void Picked();
  void Attach(bool on);
  TKRToolSizer* FSizer = nullptr;
  TFontCombobox* FCombo = nullptr;
};

class TBooleanListEditor : public comprops::TListPropEditor {
 public:
  explicit TBooleanListEditor(plat::TComponent* owner = nullptr);
  TKRCheckBox* CheckBox() const { return FCheck; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Toggled();
  TKRCheckBox* FCheck = nullptr;
  bool FShowing = false;
};

// A square flat toggle button of the tool bar's size kind 0.
class TBooleanTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TBooleanTBEditor(plat::TComponent* owner = nullptr);
  TKRButton* Button() const { return FButton; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void Toggled();
  void ShowLooks();
  TKRButton* FButton = nullptr;
  bool FShowing = false;
};

// An integer in a spin edit (also the font size's list editor).
class TIntegerListEditor : public comprops::TListPropEditor {
 public:
  explicit TIntegerListEditor(plat::TComponent* owner = nullptr);
  TKRSpinEdit* Spin() const { return FSpin; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  TKRSpinEdit* FSpin = nullptr;
};

class TFontSizeListEditor : public TIntegerListEditor {
 public:
  using TIntegerListEditor::TIntegerListEditor;
};

// A spin edit in a tool sizer.
class TIntegerTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TIntegerTBEditor(plat::TComponent* owner = nullptr);
  TKRSpinEdit* Spin() const { return FSpin; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  TKRToolSizer* FSizer = nullptr;
  TKRSpinEdit* FSpin = nullptr;
};

// An editable combo box of the standard font sizes; a typed text that is no integer is replaced
// by the current size.
class TFontSizeTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TFontSizeTBEditor(plat::TComponent* owner = nullptr);
  TKRComboBox* Combo() const { return FCombo; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void Apply();
  TKRComboBox* FCombo = nullptr;
  bool FShowing = false;
};

// The choices of an enumeration in a colour combo (caption and picture side by side).
class TEnumListEditor : public comprops::TListPropEditor {
 public:
  explicit TEnumListEditor(plat::TComponent* owner = nullptr);
  TColorCombo* Combo() const { return FCombo; }
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Picked();
  TColorCombo* FCombo = nullptr;
  bool FShowing = false;
};

class TEnumTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TEnumTBEditor(plat::TComponent* owner = nullptr);
  TKRComboBox* Combo() const { return FCombo; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void Picked();
  TKRToolSizer* FSizer = nullptr;
  TKRComboBox* FCombo = nullptr;
  bool FShowing = false;
};

// The palette's colours in a colour combo with a button "Выбрать цвет" for the colour dialog.
class TColorListEditor : public comprops::TListPropEditor {
 public:
  explicit TColorListEditor(plat::TComponent* owner = nullptr);
  TColorCombo* Combo() const { return FCombo; }
  TKRButton* ChooseButton() const { return FChoose; }
  const std::string& Palette() const { return FPalette; }
  // Reads the stored palette and rebuilds the items.
  void Fill();
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Picked();
  void ChooseClicked();
  TColorCombo* FCombo = nullptr;
  TKRButton* FChoose = nullptr;
  std::string FPalette;
  bool FShowing = false;
};

class TColorTBEditor : public comprops::TTBPropEditor {
 public:
  explicit TColorTBEditor(plat::TComponent* owner = nullptr);
  TColorButton* Button() const { return FButton; }
  void ShowValue() override;
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void ColorChanged();
  TColorButton* FButton = nullptr;
  bool FShowing = false;
};

// A data field showing the picture, with the buttons "Выбор" (the picture dialog) and "Очистка".
class TImageListEditor : public comprops::TListPropEditor {
 public:
  explicit TImageListEditor(plat::TComponent* owner = nullptr);
  TKRData* Field() const { return FField; }
  TKRButton* ChooseButton() const;
  TKRButton* ClearButton() const;
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void Choose(TKRButton* button);
  void ClearImage();
  TKRData* FField = nullptr;
};

// The picture dialog of the image editor: one image selector.
class TImageSelectDialog : public TKRCustomDialog {
 public:
  explicit TImageSelectDialog(plat::TComponent* owner = nullptr);
  TKRImageSelector* Selector() const { return FSelector; }
  // Gives the selector the picture (nil: none).
  void SetImage(const TKRImage* image);
  // A copy of the selector's picture without its empty parts; the caller owns it.
  std::unique_ptr<TKRImage> GetImage() const;

 private:
  TKRImageSelector* FSelector = nullptr;
};

// The typed property of a field form with the identity: Integer and Byte an integer, Boolean a
// flag, Text a text; nil for another form.
std::unique_ptr<comprops::TComPropCustom> MakeTypedPropOfForm(
    plat::TFieldForm form, const comprops::TPropIdentityText& identity);

}  // namespace kr
