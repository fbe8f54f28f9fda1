/*
 * Implements typed designer properties and the editors that show and change them. A property holds
 * one value; its setter, apart from the picture's, skips an equal value and otherwise stores it
 * and calls Changed. The value can also be exchanged as a cell or assigned from a property of the
 * same class. An editor gets its property from Prop, displays it in ShowValue, and on user input
 * writes the value and then calls NotifyEdited. FShowing or a silent setter keeps a value shown
 * from code from being taken for the user's edit.
 */
#include "designer/properties/typed_props.h"

#include <limits>
#include <utility>

#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "platform/numconv.h"
#include "runtime/client/docking.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/form.h"
#include "ui/dialogs/image_selector.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// The position table: style bits and picture of each of the nine positions.
struct TPositionRec {
  TTextStyle Style;
  const char* Image;
};
// Positions run row by row from the top left, so the index is row * 3 + column: row 1 and column 2
// give 5, the middle of the right side.
constexpr TPositionRec kPositions[kTextPositionCount] = {
    {tsVertAlignTop | tsHorizAlignLeft, "format-up-left"},
    {tsVertAlignTop | tsHorizAlignCenter, "format-up-center"},
    {tsVertAlignTop | tsHorizAlignRight, "format-up-right"},
    {tsVertAlignCenter | tsHorizAlignLeft, "format-left"},
    {tsVertAlignCenter | tsHorizAlignCenter, "format-center"},
    {tsVertAlignCenter | tsHorizAlignRight, "format-right"},
    {tsVertAlignBottom | tsHorizAlignLeft, "format-down-left"},
    {tsVertAlignBottom | tsHorizAlignCenter, "format-down-center"},
    {tsVertAlignBottom | tsHorizAlignRight, "format-down-right"},
};

// The style of a text edit showing one line: vertically centred, left, with an ellipsis.
constexpr TTextStyle kLineEditStyle = tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis;

// An icon given by the caller wins. A null default counts as empty text, so the result may be
// empty.
std::string IconOr(std::string icon, const char* defaultIcon) {
  return icon.empty() ? std::string(defaultIcon ? defaultIcon : "") : std::move(icon);
}

// The other property as this property's exact class; another class raises the invalid cast.
template <class T>
const T& SameClass(const comprops::TComPropCustom& self, const comprops::TComPropCustom& other) {
  // The classes must be identical, so a descendant is refused too, and the cast below cannot meet
  // a foreign object.
  if (&other.ClassType() != &self.ClassType()) RaiseInvalidCast();
  return static_cast<const T&>(other);
}

// An INT cell's value: nil reads 0, another kind raises the conversion error, another size the
// size error.
std::int32_t IntOfCell(PConstCell cell) {
  if (!cell) return 0;
  if (CellKind(cell) != kCellInt) RaiseError("Ячейка не является целым числом");
  if (CellDataSize(cell) != 4) RaiseError("Несовпадение размера данных");
  return CellToInteger(cell);
}

// A tool sizer of the width holding the control stretched over it.
TKRToolSizer* MakeSizer(plat::TComponent* owner, std::int32_t width, TKRCustomPanel* control) {
  auto* sizer = new TKRToolSizer(owner);
  // The height is copied from the control as it is now, so a caller that wants a certain height
  // sets it on the control before calling.
  sizer->SetBounds(0, 0, width, control->Height());
  control->SetParent(sizer);
  control->SetAlignClient(true);
  return sizer;
}

// The integer value of an integer-like property (integer, enumeration, frame style, font size).
std::int32_t IntValueOf(comprops::TComPropCustom* prop) {
  // Enumerations and frame styles derive from TCPropInteger and are caught by this cast, while the
  // font size is a separate class and needs the next one. A null property fails both and gives 0.
  if (auto* integer = dynamic_cast<TCPropInteger*>(prop)) return integer->Value();
  if (auto* size = dynamic_cast<TCPropFontSize*>(prop)) return size->Value();
  return 0;
}

// Writes the user's integer into the property; false for a property of another kind.
bool WriteIntOf(comprops::TComPropCustom* prop, std::int32_t value) {
  // A null property fails both casts, so an editor without a property gets false and does not
  // report an edit.
  if (auto* integer = dynamic_cast<TCPropInteger*>(prop)) {
    integer->WriteValue(value);
    return true;
  }
  if (auto* size = dynamic_cast<TCPropFontSize*>(prop)) {
    size->WriteValue(value);
    return true;
  }
  return false;
}

std::int32_t TruncatedSpin(double value) {
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

// --- Positions and sizes -------------------------------------------------------------------------

TTextStyle TextPositionStyle(int position) {
  // An index outside 0 to 8 gives a style without alignment bits instead of reading past the
  // table.
  if (position < 0 || position >= kTextPositionCount) return 0;
  return kPositions[position].Style;
}

std::string TextPositionImage(int position) {
  if (position < 0 || position >= kTextPositionCount) return {};
  return kPositions[position].Image;
}

// Finds the table position of a style from its low six bits. A missing vertical part counts as top
// and a missing horizontal part as left, so style 0 gives position 0 and tsVertAlignBottom alone
// gives 6. When a style names several alignments at once, the first matching row of the table
// wins.
int TextStylePosition(TTextStyle style) {
  TTextStyle s = style & 0x3F;
  if (!(s & (tsVertAlignCenter | tsVertAlignBottom))) s |= tsVertAlignTop;
  if (!(s & (tsHorizAlignCenter | tsHorizAlignRight))) s |= tsHorizAlignLeft;
  for (int position = 0; position < kTextPositionCount; ++position) {
    if ((s & kPositions[position].Style) == kPositions[position].Style) return position;
  }
  return 0;
}

// The list is built on the first call and then shared by reference. It ascends in steps of 1 up to
// 16 and in wider steps after that.
const std::vector<std::int32_t>& StandardFontSizes() {
  static const std::vector<std::int32_t> sizes{6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                               16, 18, 20, 22, 24, 26, 28, 32, 36, 40,
                                               44, 48, 54, 60, 66, 72, 80, 88, 96};
  return sizes;
}

// --- TCPropString --------------------------------------------------------------------------------

TCPropString::TCPropString() : TCPropString({}, {}) {}

// Here and in the other property classes, except TCPropTextAlign, an empty icon is replaced by a
// default of the class.
TCPropString::TCPropString(std::string uid, std::string category, std::string icon,
                           std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), IconOr(std::move(icon), "caption"),
                     std::move(caption)) {}

// An equal value ends the call early, so reading the same text again does not raise Changed. The
// new value is stored first, so code that runs inside Changed already sees it.
void TCPropString::SetValue(const std::string& value) {
  if (value == FValue) return;
  FValue = value;
  Changed();
}

comprops::TListPropEditor* TCPropString::CreateListEditor(plat::TComponent* owner) {
  return new TStringListEditor(owner);
}

comprops::TTBPropEditor* TCPropString::CreateBarEditor(plat::TComponent* owner) {
  return new TStringTBEditor(owner);
}

// SameClass raises the invalid cast before anything is altered, and going through SetValue means
// that an equal value causes no Changed.
void TCPropString::AssignValue(const comprops::TComPropCustom& other) {
  SetValue(SameClass<TCPropString>(*this, other).Value());
}

TCellHolder TCPropString::GetValueCell() const { return TCellHolder(StringToCell(FValue)); }

void TCPropString::SetValueCell(PConstCell cell) { SetValue(CellToString(cell)); }

// --- TCPropTextAlign -----------------------------------------------------------------------------

TCPropTextAlign::TCPropTextAlign() = default;

// No default icon is put in here: an empty one stays empty.
TCPropTextAlign::TCPropTextAlign(std::string uid, std::string category, std::string icon,
                                 std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), std::move(icon), std::move(caption)) {}

void TCPropTextAlign::SetValue(TTextStyle value) {
  if (value == FValue) return;
  FValue = value;
  Changed();
}

comprops::TListPropEditor* TCPropTextAlign::CreateListEditor(plat::TComponent* owner) {
  return new TTextAlignListEditor(owner);
}

comprops::TTBPropEditor* TCPropTextAlign::CreateBarEditor(plat::TComponent* owner) {
  return new TTextAlignTBEditor(owner);
}

void TCPropTextAlign::AssignValue(const comprops::TComPropCustom& other) {
  // A property of another class is ignored here, whereas the other property classes raise the
  // invalid cast through SameClass.
  if (&other.ClassType() != &ClassType()) return;
  SetValue(static_cast<const TCPropTextAlign&>(other).Value());
}

TCellHolder TCPropTextAlign::GetValueCell() const {
  // The flags go out low byte first, so 0x0102 is stored as the bytes 02 01 whatever the
  // processor's byte order. SetValueCell puts them together in the same order.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(FValue & 0xFF),
                                 static_cast<std::uint8_t>(FValue >> 8)};
  return TCellHolder(BytesToCell(bytes, sizeof bytes));
}

void TCPropTextAlign::SetValueCell(PConstCell cell) {
  // Only a present cell of another kind is refused here; a null cell goes on to the conversion
  // below.
  if (cell && CellKind(cell) != kCellFlags) RaiseError("Ячейка не является набором флагов");
  std::uint8_t bytes[2] = {0, 0};
  CellToBytes(cell, bytes, sizeof bytes);
  SetValue(static_cast<TTextStyle>(bytes[0] | (bytes[1] << 8)));
}

// --- TCPropTextFont ------------------------------------------------------------------------------

TCPropTextFont::TCPropTextFont() : TCPropTextFont({}, {}) {}

TCPropTextFont::TCPropTextFont(std::string uid, std::string category, std::string icon,
                               std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), IconOr(std::move(icon), "types\\font"),
                     std::move(caption)) {}

void TCPropTextFont::SetValue(const std::string& value) {
  if (value == FValue) return;
  FValue = value;
  Changed();
}

void TCPropTextFont::AssignValue(const comprops::TComPropCustom& other) {
  SetValue(SameClass<TCPropTextFont>(*this, other).Value());
}

TCellHolder TCPropTextFont::GetValueCell() const { return TCellHolder(StringToCell(FValue)); }

void TCPropTextFont::SetValueCell(PConstCell cell) { SetValue(CellToString(cell)); }

// --- TCPropBoolean -------------------------------------------------------------------------------

TCPropBoolean::TCPropBoolean() : TCPropBoolean({}, {}) {}

TCPropBoolean::TCPropBoolean(std::string uid, std::string category, std::string icon,
                             std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), IconOr(std::move(icon), "types\\ok"),
                     std::move(caption)) {
  // Taken in the body, after the base has settled the icon, so the picture for the off state is
  // the default one when the caller gave none.
  OffImage = Icon();
}

void TCPropBoolean::SetValue(bool value) {
  if (value == FValue) return;
  FValue = value;
  Changed();
}

comprops::TListPropEditor* TCPropBoolean::CreateListEditor(plat::TComponent* owner) {
  return new TBooleanListEditor(owner);
}

comprops::TTBPropEditor* TCPropBoolean::CreateBarEditor(plat::TComponent* owner) {
  return new TBooleanTBEditor(owner);
}

void TCPropBoolean::AssignValue(const comprops::TComPropCustom& other) {
  SetValue(SameClass<TCPropBoolean>(*this, other).Value());
}

TCellHolder TCPropBoolean::GetValueCell() const {
  // True is written as -1, all bits set, so code that reads the raw number should test for nonzero
  // and not for 1.
  return TCellHolder(BooleanToCell(FValue ? -1 : 0));
}

void TCPropBoolean::SetValueCell(PConstCell cell) {
  // Only a boolean cell has its size checked, and it must be 4 bytes. A null cell and cells of
  // other kinds go straight to CellToBoolean.
  if (cell && CellKind(cell) == kCellBool && CellDataSize(cell) != 4) {
    RaiseError("Несовпадение размера данных");
  }
  SetValue(CellToBoolean(cell, false));
}

// --- TCPropInteger -------------------------------------------------------------------------------

TCPropInteger::TCPropInteger() : TCPropInteger({}, {}) {}

TCPropInteger::TCPropInteger(std::string uid, std::string category, std::string icon,
                             std::string caption)
    : TCPropInteger(std::move(uid), std::move(category), std::move(icon), std::move(caption),
                    "types\\NUMBERS 41") {}

// Takes the default icon as an argument so that a derived class can have its own; TCPropEnum
// passes one through here, and TCPropFrameStyle does so by way of TCPropEnum.
TCPropInteger::TCPropInteger(std::string uid, std::string category, std::string icon,
                             std::string caption, const char* defaultIcon)
    : TComPropCustom(std::move(uid), std::move(category), IconOr(std::move(icon), defaultIcon),
                     std::move(caption)) {}

void TCPropInteger::SetValue(std::int32_t value) {
  if (value == FValue) return;
  FValue = value;
  Changed();
}

comprops::TListPropEditor* TCPropInteger::CreateListEditor(plat::TComponent* owner) {
  return new TIntegerListEditor(owner);
}

comprops::TTBPropEditor* TCPropInteger::CreateBarEditor(plat::TComponent* owner) {
  return new TIntegerTBEditor(owner);
}

void TCPropInteger::AssignValue(const comprops::TComPropCustom& other) {
  SetValue(SameClass<TCPropInteger>(*this, other).Value());
}

TCellHolder TCPropInteger::GetValueCell() const { return TCellHolder(IntegerToCell(FValue)); }

// IntOfCell raises for a wrong kind or size before SetValue runs, so the old value stays in that
// case. A null cell sets 0.
void TCPropInteger::SetValueCell(PConstCell cell) { SetValue(IntOfCell(cell)); }

// --- TCPropFontSize ------------------------------------------------------------------------------

TCPropFontSize::TCPropFontSize() : TCPropFontSize({}, {}) {}

// This class stands beside TCPropInteger and does not derive from it, so a cast to TCPropInteger
// misses it. That is why IntValueOf and WriteIntOf test for both classes.
TCPropFontSize::TCPropFontSize(std::string uid, std::string category, std::string icon,
                               std::string caption)
    : TComPropCustom(std::move(uid), std::move(category),
                     IconOr(std::move(icon), "prop_font_size"), std::move(caption)) {}

void TCPropFontSize::SetValue(std::int32_t value) {
  if (value == FValue) return;
  FValue = value;
  Changed();
}

comprops::TListPropEditor* TCPropFontSize::CreateListEditor(plat::TComponent* owner) {
  return new TFontSizeListEditor(owner);
}

comprops::TTBPropEditor* TCPropFontSize::CreateBarEditor(plat::TComponent* owner) {
  return new TFontSizeTBEditor(owner);
}

void TCPropFontSize::AssignValue(const comprops::TComPropCustom& other) {
  SetValue(SameClass<TCPropFontSize>(*this, other).Value());
}

TCellHolder TCPropFontSize::GetValueCell() const { return TCellHolder(IntegerToCell(FValue)); }

void TCPropFontSize::SetValueCell(PConstCell cell) { SetValue(IntOfCell(cell)); }

// --- TCPropEnum ----------------------------------------------------------------------------------

TCPropEnum::TCPropEnum() : TCPropEnum({}, {}) {}

TCPropEnum::TCPropEnum(std::string uid, std::string category, std::string icon,
                       std::string caption)
    : TCPropInteger(std::move(uid), std::move(category), std::move(icon), std::move(caption),
                    "types\\NUMBERS 41") {}

TCPropEnum::TCPropEnum(std::string uid, std::string category, std::string icon,
                       std::string caption, const char* defaultIcon)
    : TCPropInteger(std::move(uid), std::move(category), std::move(icon), std::move(caption),
                    defaultIcon) {}

// Items keep the order in which they are added, which is also the order the tool bar's combo lists
// them in.
void TCPropEnum::AddItem(std::int32_t value, const std::string& caption,
                         const std::string& imageAddr) {
  FItems.push_back({value, caption, imageAddr});
}

comprops::TTBPropEditor* TCPropEnum::CreateBarEditor(plat::TComponent* owner) {
  return new TEnumTBEditor(owner);
}

void TCPropEnum::AssignValue(const comprops::TComPropCustom& other) {
  const auto& source = SameClass<TCPropEnum>(*this, other);
  // The choices are replaced before the value is set, so code that runs inside Changed already
  // finds the item belonging to the new value.
  FItems = source.FItems;
  SetValue(source.Value());
}

// --- TCPropFrameStyle ----------------------------------------------------------------------------

TCPropFrameStyle::TCPropFrameStyle() : TCPropFrameStyle({}, {}) {}

TCPropFrameStyle::TCPropFrameStyle(std::string uid, std::string category, std::string icon,
                                   std::string caption)
    : TCPropEnum(std::move(uid), std::move(category), std::move(icon), std::move(caption),
                 "line_style") {
  AddStyles();
}

// Adds seven styles, 0 to 6, without captions. The picture's index equals the value, so style 3
// shows line_styles#3.
void TCPropFrameStyle::AddStyles() {
  for (std::int32_t style = 0; style <= 6; ++style) {
    AddItem(style, std::string(), "line_styles#" + plat::IntToStr(style));
  }
}

// The base replaces the item list and does not add to it, so the seven styles made by the
// constructor are not doubled.
void TCPropFrameStyle::AssignValue(const comprops::TComPropCustom& other) {
  TCPropEnum::AssignValue(other);
}

// --- TCPropColor ---------------------------------------------------------------------------------

TCPropColor::TCPropColor() : TCPropColor({}, {}) {}

TCPropColor::TCPropColor(std::string uid, std::string category, std::string icon,
                         std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), IconOr(std::move(icon), "colors"),
                     std::move(caption)) {}

void TCPropColor::SetValue(std::int32_t value) {
  if (value == FValue) return;
  FValue = value;
  Changed();
}

void TCPropColor::AssignValue(const comprops::TComPropCustom& other) {
  SetValue(SameClass<TCPropColor>(*this, other).Value());
}

TCellHolder TCPropColor::GetValueCell() const { return TCellHolder(IntegerToCell(FValue)); }

// A colour travels as a plain 32-bit integer cell and is held to the same checks of kind and size
// as a number.
void TCPropColor::SetValueCell(PConstCell cell) { SetValue(IntOfCell(cell)); }

// --- TCPropImage ---------------------------------------------------------------------------------

TCPropImage::TCPropImage() : TCPropImage({}, {}) {}

TCPropImage::TCPropImage(std::string uid, std::string category, std::string icon,
                         std::string caption)
    : TComPropCustom(std::move(uid), std::move(category), IconOr(std::move(icon), "image"),
                     std::move(caption)) {}

TCPropImage::~TCPropImage() = default;

// Takes ownership of the picture, and null removes the present one. Pictures are not compared, so
// every call raises Changed, even when the new picture looks the same.
void TCPropImage::SetImage(std::unique_ptr<TKRImage> image) {
  FImage = std::move(image);
  Changed();
}

// Stores the picture without raising Changed. The list editor uses it and then reports the edit
// itself through NotifyEdited.
void TCPropImage::WriteImage(std::unique_ptr<TKRImage> image) { FImage = std::move(image); }

comprops::TListPropEditor* TCPropImage::CreateListEditor(plat::TComponent* owner) {
  return new TImageListEditor(owner);
}

// A picture has no tool bar editor, so the caller gets null here and has to allow for it.
comprops::TTBPropEditor* TCPropImage::CreateBarEditor(plat::TComponent*) { return nullptr; }

void TCPropImage::AssignValue(const comprops::TComPropCustom& other) {
  const auto& source = SameClass<TCPropImage>(*this, other);
  // The picture is cloned so that each property owns its own copy. An empty source empties this
  // property too.
  SetImage(source.FImage ? source.FImage->Clone() : nullptr);
}

TCellHolder TCPropImage::GetValueCell() const {
  if (!FImage) return TCellHolder();
  return FImage->SaveToCell();
}

void TCPropImage::SetValueCell(PConstCell cell) {
  const std::uint8_t kind = CellKind(cell);
  // Picture cells and picture address cells are both taken. A null cell is refused with the same
  // error as a wrong kind, so a picture cannot be removed this way.
  if (!cell || (kind != kCellImage && kind != kCellImageAddress)) {
    RaiseError("Ячейка не является ресурсом изображения");
  }
  // Built aside: a damaged cell leaves the picture as it was.
  SetImage(TKRImage::CreateFromCell(cell));
}

// --- TStringListEditor ---------------------------------------------------------------------------

TStringListEditor::TStringListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FEdit(new TKREdit(this)) {
  FEdit->SetBounds(0, 0, FEdit->Width(), 21);
  FEdit->Text().SetTextStyle(kLineEditStyle);
  FEdit->OnTextEdited = [this](TObject*, std::uint8_t& flags) { Edited(flags); };
}

void TStringListEditor::ShowValue() {
  // The silent setter is used so that showing the property's text does not come back through
  // Edited as the user's input.
  if (auto* prop = dynamic_cast<TCPropString*>(Prop())) FEdit->SetTextSilently(prop->Value());
}

plat::TControl* TStringListEditor::GetControl() { return FEdit; }

void TStringListEditor::Edited(std::uint8_t flags) {
  auto* prop = dynamic_cast<TCPropString*>(Prop());
  // Reports without efAccepted are passed over, so the property is written only for text that was
  // accepted.
  if (!prop || !(flags & efAccepted)) return;
  const std::string text = FEdit->Text().Text();
  // Accepting the text the property already holds writes nothing and sends no edit notice, unlike
  // in the tool bar editor.
  if (text == prop->Value()) return;
  prop->WriteValue(text);
  NotifyEdited();
}

// --- TStringTBEditor -----------------------------------------------------------------------------

TStringTBEditor::TStringTBEditor(plat::TComponent* owner) : TTBPropEditor(owner) {
  FEdit = new TKREdit(this);
  // The size is set before MakeSizer runs, because the sizer takes its height of 20 from the edit.
  FEdit->SetBounds(0, 0, 200, 20);
  FEdit->Text().SetTextStyle(kLineEditStyle);
  FEdit->OnTextEdited = [this](TObject*, std::uint8_t& flags) { Edited(flags); };
  FSizer = MakeSizer(this, 200, FEdit);
  FSizer->SetHint("Текст компонента");
  FSizer->SetShowHint(true);
  FEdit->SetHint("Текст компонента");
  FEdit->SetShowHint(true);
}

void TStringTBEditor::ShowValue() {
  if (auto* prop = dynamic_cast<TCPropString*>(Prop())) FEdit->SetTextSilently(prop->Value());
}

void TStringTBEditor::UpdateState() {
  const bool enabled = IsPropEnabled();
  // A disabled tool shows no text, so that no old value stays visible. Enabling does not bring the
  // text back here; the next ShowValue does.
  if (!enabled) FEdit->SetTextSilently(std::string());
  FEdit->SetEnabled(enabled);
}

plat::TControl* TStringTBEditor::GetControl() { return FSizer; }

void TStringTBEditor::Edited(std::uint8_t flags) {
  auto* prop = dynamic_cast<TCPropString*>(Prop());
  if (!prop || !(flags & efAccepted)) return;
  // The tool writes every accepted text, an unchanged one too: Enter re-applies it.
  prop->WriteValue(FEdit->Text().Text());
  NotifyEdited();
}

// --- TTextAlignListEditor ------------------------------------------------------------------------

TTextAlignListEditor::TTextAlignListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FCombo(new TKRComboBox(this)) {
  FCombo->SetBounds(0, 0, FCombo->Width(), 21);
  for (int position = 0; position < kTextPositionCount; ++position) {
    // The item's data is the position plus one, so the centre, position 4, carries 5. ShowValue
    // adds the one and Picked takes it off again, so the three places have to agree.
    FCombo->AddItem(std::string(), TextPositionImage(position), position + 1);
  }
  FCombo->OnChange = [this](TObject*) { Picked(); };
}

void TTextAlignListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropTextAlign*>(Prop());
  if (!prop) return;
  // Selecting from code may fire OnChange. The flag makes Picked ignore it, since otherwise
  // showing a value would write it back as an edit and could drop bits the nine positions do not
  // cover.
  FShowing = true;
  try {
    FCombo->SelectByData(TextStylePosition(prop->Value()) + 1);
  } catch (...) {
    // The flag is cleared on failure too; left set, it would make Picked ignore the user's choices
    // from then on.
    FShowing = false;
    throw;
  }
  FShowing = false;
}

plat::TControl* TTextAlignListEditor::GetControl() { return FCombo; }

void TTextAlignListEditor::Picked() {
  auto* prop = dynamic_cast<TCPropTextAlign*>(Prop());
  if (FShowing || !prop || !FCombo->Selected()) return;
  // Data 7 becomes position 6, bottom left. The value written holds that position's alignment bits
  // and no others.
  prop->WriteValue(TextPositionStyle(static_cast<int>(FCombo->GetSelectedData()) - 1));
  NotifyEdited();
}

// --- TBooleanListEditor --------------------------------------------------------------------------

TBooleanListEditor::TBooleanListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FCheck(new TKRCheckBox(this)) {
  FCheck->Text().SetText(" ");
  FCheck->OnChange = [this](TObject*) { Toggled(); };
}

void TBooleanListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropBoolean*>(Prop());
  if (!prop) return;
  // The check box has one handler for a click and for a change from code, and the flag lets
  // Toggled tell them apart.
  FShowing = true;
  try {
    FCheck->SetChecked(prop->Value());
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

plat::TControl* TBooleanListEditor::GetControl() { return FCheck; }

void TBooleanListEditor::Toggled() {
  auto* prop = dynamic_cast<TCPropBoolean*>(Prop());
  if (FShowing || !prop) return;
  prop->WriteValue(FCheck->Checked());
  NotifyEdited();
}

// --- TBooleanTBEditor ----------------------------------------------------------------------------

TBooleanTBEditor::TBooleanTBEditor(plat::TComponent* owner)
    : TTBPropEditor(owner), FButton(TDockToolbar::CreateButton(0)) {
  // The button comes from a factory call that is given no owner, so it is attached to this editor
  // here.
  InsertComponent(FButton);
  FButton->Sticky = true;
  FButton->SetShowHint(true);
  FButton->OnChange = [this](TObject*) { Toggled(); };
}

// Chooses the button's picture and hint from the current value. The on picture is used when the
// value is true and one is set; otherwise the off picture serves, and if that is empty, res>ok.
// The down state is left alone, which is why UpdateState can call this without setting FShowing.
void TBooleanTBEditor::ShowLooks() {
  auto* prop = dynamic_cast<TCPropBoolean*>(Prop());
  if (!prop) return;
  std::string image = prop->Value() && !prop->OnImage.empty() ? prop->OnImage : prop->OffImage;
  if (image.empty()) image = "res>ok";
  FButton->Image().SetImageAddr(image);
  FButton->SetHint(prop->GetCaption() + ": " + (prop->Value() ? "Включено" : "Выключено"));
}

void TBooleanTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropBoolean*>(Prop());
  if (!prop) return;
  FShowing = true;
  try {
    // The down state is set under the flag, so Toggled does not write the shown value back.
    FButton->SetDown(prop->Value());
    ShowLooks();
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

void TBooleanTBEditor::UpdateState() {
  FButton->SetEnabled(IsPropEnabled());
  ShowLooks();
}

plat::TControl* TBooleanTBEditor::GetControl() { return FButton; }

void TBooleanTBEditor::Toggled() {
  auto* prop = dynamic_cast<TCPropBoolean*>(Prop());
  if (FShowing || !prop) return;
  prop->WriteValue(FButton->Down());
  // Code outside the editor may run here and detach the property, so Prop is asked again
  // afterwards and the pointer above is not used any more.
  NotifyEdited();
  // The adapter may have refused or changed the value: the button shows what the property holds.
  if (Prop()) ShowValue();
}

// --- Integer editors -----------------------------------------------------------------------------

TIntegerListEditor::TIntegerListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FSpin(new TKRSpinEdit(this)) {
  // The lower limit is the smallest 32-bit number, so negative values such as a margin of -5 can
  // be entered. Values beyond the upper end are clamped by TruncatedSpin.
  FSpin->MinValue = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  FSpin->OnChange = [this](TObject*) {
    // An edit is reported only when a value was really written; a missing property or one of
    // another kind is passed over.
    if (WriteIntOf(Prop(), TruncatedSpin(FSpin->Value()))) NotifyEdited();
  };
}

void TIntegerListEditor::ShowValue() {
  // IntValueOf lets the editor show integer-like properties and the font size alike. The silent
  // setter keeps OnChange from writing the number back.
  if (Prop()) FSpin->SetValueSilently(IntValueOf(Prop()));
}

plat::TControl* TIntegerListEditor::GetControl() { return FSpin; }

TIntegerTBEditor::TIntegerTBEditor(plat::TComponent* owner) : TTBPropEditor(owner) {
  FSpin = new TKRSpinEdit(this);
  FSpin->MinValue = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  FSpin->OnChange = [this](TObject*) {
    if (WriteIntOf(Prop(), TruncatedSpin(FSpin->Value()))) NotifyEdited();
  };
  // No bounds are set on the spin edit beforehand, so the sizer copies its natural height and
  // gives it a width of 100.
  FSizer = MakeSizer(this, 100, FSpin);
}

void TIntegerTBEditor::ShowValue() {
  if (Prop()) FSpin->SetValueSilently(IntValueOf(Prop()));
}

void TIntegerTBEditor::UpdateState() { FSpin->SetEnabled(IsPropEnabled()); }

plat::TControl* TIntegerTBEditor::GetControl() { return FSizer; }

// --- TFontSizeTBEditor ---------------------------------------------------------------------------

TFontSizeTBEditor::TFontSizeTBEditor(plat::TComponent* owner)
    : TTBPropEditor(owner), FCombo(new TKRComboBox(this)) {
  // At least 50 wide: the width a tool bar's layout takes as the tool's hint.
  FCombo->SetBounds(0, 0, 50, FCombo->Height());
  FCombo->SetHint("Размер шрифта");
  FCombo->SetShowHint(true);
  FCombo->SetEditable(true);
  // Enter ends the typing of a size; it does not open the list.
  FCombo->EnterClicksButton = false;
  for (std::int32_t size : StandardFontSizes()) FCombo->AddItem(plat::IntToStr(size), {}, size);
  // A pick from the list arrives through OnChange and typed text through OnTextEdited, and both
  // end in Apply. Typed text that is not accepted yet is ignored.
  FCombo->OnChange = [this](TObject*) { Apply(); };
  FCombo->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
    if (flags & efAccepted) Apply();
  };
}

void TFontSizeTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropFontSize*>(Prop());
  if (!prop) return;
  FShowing = true;
  // The text is set and no item is selected, so a size the list does not offer, such as 17, can be
  // shown too.
  FCombo->SetTextSilently(plat::IntToStr(prop->Value()));
  FShowing = false;
}

void TFontSizeTBEditor::UpdateState() {
  // Change events that arrive while the combo is being enabled or disabled are ignored by Apply;
  // without the flag its text could be written as a new size.
  FShowing = true;
  try {
    FCombo->SetEnabled(IsPropEnabled());
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

plat::TControl* TFontSizeTBEditor::GetControl() { return FCombo; }

// Reads the combo's text and not its selected item, so a picked size and a typed one are handled
// alike, and 17 is taken although the list goes from 16 to 18.
void TFontSizeTBEditor::Apply() {
  auto* prop = dynamic_cast<TCPropFontSize*>(Prop());
  if (FShowing || !prop) return;
  std::int32_t size = 0;
  if (!plat::TryStrToInt(FCombo->GetText(), size)) {
    // Not a number: the current size is shown again and nothing is written.
    ShowValue();
    return;
  }
  prop->WriteValue(size);
  NotifyEdited();
}

// --- TEnumTBEditor -------------------------------------------------------------------------------

TEnumTBEditor::TEnumTBEditor(plat::TComponent* owner) : TTBPropEditor(owner) {
  FCombo = new TKRComboBox(this);
  FCombo->OnChange = [this](TObject*) { Picked(); };
  FSizer = MakeSizer(this, 100, FCombo);
}

void TEnumTBEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropEnum*>(Prop());
  if (!prop) return;
  FShowing = true;
  try {
    // The choices belong to the property, which the constructor does not have yet, so they are
    // filled in at the first showing. The test on the count keeps later showings from adding them
    // again.
    if (FCombo->GetItems()->Count() == 0) {
      for (const TPropEnumRec& item : prop->Items()) {
        FCombo->AddItem(item.Caption, item.ImageAddr, item.Value);
      }
    }
    // A value no choice has leaves the choice shown before.
    FCombo->SelectByData(prop->Value());
  } catch (...) {
    FShowing = false;
    throw;
  }
  FShowing = false;
}

void TEnumTBEditor::UpdateState() { FCombo->SetEnabled(IsPropEnabled()); }

plat::TControl* TEnumTBEditor::GetControl() { return FSizer; }

void TEnumTBEditor::Picked() {
  auto* prop = dynamic_cast<TCPropEnum*>(Prop());
  // Without a selected item there is no data to write, and a change made by ShowValue is not the
  // user's.
  if (FShowing || !prop || !FCombo->Selected()) return;
  // The item's data is the enumeration value itself, without the offset of one that the alignment
  // editor uses.
  prop->WriteValue(static_cast<std::int32_t>(FCombo->GetSelectedData()));
  NotifyEdited();
}

// --- TImageListEditor ----------------------------------------------------------------------------

TImageListEditor::TImageListEditor(plat::TComponent* owner)
    : TListPropEditor(owner), FField(new TKRData(this)) {
  FField->SetBounds(0, 0, FField->Width(), 21);
  // The field shows a picture; there is no text to type.
  FField->AutoEdit = false;
  // The numbers 0 and 1 given to the two buttons are the ones ChooseButton and ClearButton look
  // them up by, so they have to match there.
  TKRButton* choose = FField->AddButton(dbsRight, 0);
  choose->Image().SetImageAddr("view");
  choose->SetHint("Выбор");
  choose->SetShowHint(true);
  // The button is captured as well because Choose hands it to the call that places the dialog.
  choose->OnClick = [this, choose](TObject*) { Choose(choose); };
  TKRButton* clear = FField->AddButton(dbsRight, 1);
  clear->Image().SetImageAddr("eraser");
  clear->SetHint("Очистка");
  clear->SetShowHint(true);
  clear->OnClick = [this](TObject*) { ClearImage(); };
}

TKRButton* TImageListEditor::ChooseButton() const { return FField->GetRightButton(0); }

TKRButton* TImageListEditor::ClearButton() const { return FField->GetRightButton(1); }

void TImageListEditor::ShowValue() {
  auto* prop = dynamic_cast<TCPropImage*>(Prop());
  if (!prop) return;
  // The field gets a clone, so the property keeps its own picture and the two can be freed
  // independently.
  FField->Image().SetImage(prop->Image() ? prop->Image()->Clone() : nullptr);
}

plat::TControl* TImageListEditor::GetControl() { return FField; }

void TImageListEditor::ClearImage() {
  auto* prop = dynamic_cast<TCPropImage*>(Prop());
  if (!prop) return;
  // The property and the field are both emptied before NotifyEdited, so code that runs inside it
  // finds them in agreement.
  prop->WriteImage(nullptr);
  FField->Image().Clear();
  NotifyEdited();
}

// Lets the user pick a picture in a dialog that starts with the property's current one. A
// cancelled dialog returns before anything is written, so the property and the field keep their
// picture.
void TImageListEditor::Choose(TKRButton* button) {
  if (!dynamic_cast<TCPropImage*>(Prop())) return;
  auto dialog = std::make_unique<TImageSelectDialog>();
  PlaceDesignerDialog(dialog.get(), button);
  dialog->SetImage(static_cast<TCPropImage*>(Prop())->Image());
  if (!dialog->Execute()) return;
  // The result is taken out while the dialog still exists, and the dialog is gone before the
  // property changes and the edit is reported.
  std::unique_ptr<TKRImage> chosen = dialog->GetImage();
  dialog.reset();
  // The dialog's run may have outlived the property.
  auto* prop = dynamic_cast<TCPropImage*>(Prop());
  if (!prop) return;
  // The clone has to be made before the next line, where the move leaves chosen empty.
  FField->Image().SetImage(chosen ? chosen->Clone() : nullptr);
  prop->WriteImage(std::move(chosen));
  NotifyEdited();
}

// --- TImageSelectDialog --------------------------------------------------------------------------

TImageSelectDialog::TImageSelectDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  KeepState = true;
  GetCaption()->SetText("Редакция картинки");
  GetIcon()->SetImageAddr("image");
  TLayoutSaver saved;
  LayoutBeginNested(loVertical, -1, -1);
  // The selector holds the dialog's picture: Choose fills it through SetImage before Execute and
  // reads it through GetImage afterwards.
  FSelector = LayoutAddControl<TKRImageSelector>();
}

void TImageSelectDialog::SetImage(const TKRImage* image) { FSelector->SetImage(image); }

std::unique_ptr<TKRImage> TImageSelectDialog::GetImage() const { return FSelector->GetImage(); }

// --- The typed property of a field form ----------------------------------------------------------

std::unique_ptr<comprops::TComPropCustom> MakeTypedPropOfForm(
    plat::TFieldForm form, const comprops::TPropIdentityText& id) {
  // Integer and byte fields share the integer property. A form that has no case here gives null,
  // so the caller has to test the result before using it.
  switch (form) {
    case plat::TFieldForm::Integer:
    case plat::TFieldForm::Byte:
      return std::make_unique<TCPropInteger>(id.Uid, id.Category, id.Icon, id.Caption);
    case plat::TFieldForm::Boolean:
      return std::make_unique<TCPropBoolean>(id.Uid, id.Category, id.Icon, id.Caption);
    case plat::TFieldForm::Text:
      return std::make_unique<TCPropString>(id.Uid, id.Category, id.Icon, id.Caption);
    default:
      return nullptr;
  }
}

}  // namespace kr
