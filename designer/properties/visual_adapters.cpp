/*
 * Lets a property manager read and change the visual settings of the controls behind scenario
 * entities, through one adapter class per group of settings. Accepts chooses entities by their
 * design-menu kind and control type, and one entity may suit several adapters: an image panel gets
 * both text and picture properties. Apart from the text adapters, which pass the work to a
 * TTextContainerProps object, the constructors create the properties and keep plain pointers to
 * them. ReadProp and WriteProp compare the given property with those pointers, find the control
 * again from Entity(), and copy one setting in or out. RegisterVisualPropAdapters makes the
 * classes known to the manager.
 */
#include "designer/properties/visual_adapters.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "designer/formdesign/shape.h"
#include "designer/properties/typed_props.h"
#include "platform/gui/control.h"
#include "runtime/scenario/scenario_entity.h"
#include "ui/controls/containers.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/grids/cell_grid.h"
#include "ui/images/image.h"
#include "ui/reports/report_items.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

// Values compared with GetDesignMenuKind(). Kind 1 shuts an entity out of the base, text, design
// panel and image adapters; kind 2 is required by the shape adapter and kind 3 by the report
// anchor adapter.
constexpr int kVAConstructorKind = 1;
constexpr int kVADesignedKind = 2;
constexpr int kVAReportKind = 3;

// The control of an accepted entity outside constructor forms; nil for another object.
TObject* ControlOutsideConstructor(TObject* object) {
  TScenarioEntity* entity = AsVisualEntity(object);
  if (!entity || entity->GetDesignMenuKind() == kVAConstructorKind) return nullptr;
  return entity->GetControl();
}

// The control of an entity of that design-menu kind; nil otherwise.
TObject* VisualControlOfKind(TObject* object, int kind) {
  TScenarioEntity* entity = AsVisualEntity(object);
  if (!entity || entity->GetDesignMenuKind() != kind) return nullptr;
  return entity->GetControl();
}

// A 64-bit result brought into the 32 bits a coordinate has.
std::int32_t VAClamp(std::int64_t value) {
  // The clamp has to come before the cast, which would otherwise wrap the number. For example
  // 2147483647 + 10, computed in 64 bits, becomes 2147483647 and not a large negative coordinate.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

// Creates a property, hands its ownership to the adapter and returns a plain pointer for the
// adapter's field. The pointer is taken before the move, since the unique_ptr is empty afterwards.
// Mind the order of the strings: the caption comes first here but last in the property's
// constructor.
template <class TProp>
TProp* VAProp(comprops::TComPropAdapter& adapter, const char* caption, const char* uid,
              const char* category, const char* icon = "") {
  auto prop = std::make_unique<TProp>(uid, category, icon, caption);
  TProp* raw = prop.get();
  adapter.AddProp(std::move(prop));
  return raw;
}

// The index of the property in the array; -1 when it is none of them.
template <class TProp, std::size_t N>
int VAIndexOf(TProp* const (&props)[N], const comprops::TComPropCustom* prop) {
  // Compares addresses, not values. The index found is used both for the property array and for
  // the table of bits that runs beside it, so the two must keep the same order.
  for (std::size_t i = 0; i < N; ++i) {
    if (props[i] == prop) return static_cast<int>(i);
  }
  return -1;
}

// Changes one flag and keeps the others: 0x05 with bit 0x02 on gives 0x07, and 0x05 with bit 0x04
// off gives 0x01. The cast is needed because the operators compute in int.
std::uint8_t VABit(std::uint8_t set, std::uint8_t bit, bool on) {
  return static_cast<std::uint8_t>(on ? (set | bit) : (set & ~bit));
}

constexpr const char* kVACategory = "Визуальные";
constexpr const char* kVASize = "Визуальные\\Размер";
constexpr const char* kVAFrame = "Визуальные\\Рамка";
constexpr const char* kVAAnchor = "Визуальные\\Якорь";
constexpr const char* kVAImage = "Визуальные\\Изображение";
constexpr const char* kVAShape = "Визуальные\\Фигура";

// The frame side bits of the side properties: left, right, top, bottom.
constexpr TSkinBoxSides kVASideBits[4] = {fsLeft, fsRight, fsTop, fsBottom};
// The window anchor bits of the anchor properties: left, top, right, bottom.
constexpr plat::TAnchors kVAAnchorBits[4] = {plat::akLeft, plat::akTop, plat::akRight,
                                             plat::akBottom};

}  // namespace

// A null object gives null too, as dynamic_cast passes it through. VisualControlOf and the two
// lookups by kind build on this, so a ReadProp or WriteProp without an entity finds no control and
// does nothing.
TScenarioEntity* AsVisualEntity(TObject* object) { return dynamic_cast<TScenarioEntity*>(object); }

TObject* VisualControlOf(TObject* object) {
  TScenarioEntity* entity = AsVisualEntity(object);
  return entity ? entity->GetControl() : nullptr;
}

// --- TBaseCtlVisualPropAdapter -------------------------------------------------------------------

TBaseCtlVisualPropAdapter::TBaseCtlVisualPropAdapter() {
  namespace u = visualuid;
  FTransparent =
      VAProp<TCPropBoolean>(*this, "Прозрачный фон", u::kTransparent, kVACategory, "transparent");
  FBackColor = VAProp<TCPropColor>(*this, "Цвет фона", u::kBackColor, kVACategory);
  FLeft = VAProp<TCPropInteger>(*this, "%01 Слева", u::kLeft, kVASize, "prop_left");
  FTop = VAProp<TCPropInteger>(*this, "%02 Сверху", u::kTop, kVASize, "prop_top");
  FWidth = VAProp<TCPropInteger>(*this, "%03 Ширина", u::kWidth, kVASize, "prop_width");
  FHeight = VAProp<TCPropInteger>(*this, "%04 Высота", u::kHeight, kVASize, "prop_height");
  FFrameColor = VAProp<TCPropColor>(*this, "%01 Цвет рамки", u::kFrameColor, kVAFrame);
  FFrameStyle = VAProp<TCPropFrameStyle>(*this, "%02 Стиль рамки", u::kFrameStyle, kVAFrame);
  FFrameWidth =
      VAProp<TCPropInteger>(*this, "%03 Ширина рамки", u::kFrameWidth, kVAFrame, "line_width");
  // FSides must be filled in the order of kVASideBits: left, right, top, bottom. With two entries
  // swapped, the box for one border would switch another.
  FSides[0] = VAProp<TCPropBoolean>(*this, "%04 Левая граница", u::kSideLeft, kVAFrame, "sides#0");
  FSides[1] =
      VAProp<TCPropBoolean>(*this, "%05 Правая граница", u::kSideRight, kVAFrame, "sides#1");
  FSides[2] = VAProp<TCPropBoolean>(*this, "%06 Верхняя граница", u::kSideTop, kVAFrame, "sides#2");
  FSides[3] =
      VAProp<TCPropBoolean>(*this, "%07 Нижняя граница", u::kSideBottom, kVAFrame, "sides#3");
}

// Takes two unrelated families of controls, panels and report items, which is why ReadProp and
// WriteProp have a branch for each. A refused entity gives a null control, for which both casts
// fail.
bool TBaseCtlVisualPropAdapter::Accepts(TObject* object) const {
  TObject* control = ControlOutsideConstructor(object);
  return dynamic_cast<TKRCustomPanel*>(control) || dynamic_cast<TKRReportItem*>(control);
}

// The property passed in equals at most one of the stored pointers, so a call fills in one value.
// A property belonging to another adapter matches nothing and is left alone.
void TBaseCtlVisualPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  TObject* control = VisualControlOf(Entity());
  const int side = VAIndexOf(FSides, prop);
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
    if (prop == FLeft) FLeft->SetValue(panel->Left());
    if (prop == FTop) FTop->SetValue(panel->Top());
    if (prop == FWidth) FWidth->SetValue(panel->Width());
    if (prop == FHeight) FHeight->SetValue(panel->Height());
    if (prop == FBackColor) FBackColor->SetValue(panel->Color());
    if (prop == FFrameColor) FFrameColor->SetValue(panel->FrameColor1());
    if (prop == FFrameStyle) FFrameStyle->SetValue(panel->Frame());
    if (prop == FFrameWidth) FFrameWidth->SetValue(panel->FrameWidth());
    if (prop == FTransparent) FTransparent->SetValue(panel->Transparent());
    if (side >= 0) FSides[side]->SetValue((panel->Sides() & kVASideBits[side]) != 0);
  } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
    // A report item keeps a rectangle and not an extent, so width and height are worked out from
    // its sides.
    const plat::TRect& r = item->Bounds();
    if (prop == FLeft) FLeft->SetValue(r.Left);
    if (prop == FTop) FTop->SetValue(r.Top);
    // An item whose far side lies before its near one has no extent.
    if (prop == FWidth) {
      // The subtraction is done in 64 bits because the sides may lie further apart than 32 bits
      // can hold: from -2000000000 to 2000000000 is 4000000000, shown as 2147483647. Sides of 50
      // and 20 give -30, shown as 0.
      FWidth->SetValue(VAClamp(std::max<std::int64_t>(0, std::int64_t{r.Right} - r.Left)));
    }
    if (prop == FHeight) {
      FHeight->SetValue(VAClamp(std::max<std::int64_t>(0, std::int64_t{r.Bottom} - r.Top)));
    }
    if (prop == FBackColor) FBackColor->SetValue(item->Color());
    if (prop == FFrameColor) FFrameColor->SetValue(item->FrameColor());
    if (prop == FFrameStyle) FFrameStyle->SetValue(item->FrameStyle());
    if (prop == FFrameWidth) FFrameWidth->SetValue(item->FrameWidth());
    if (prop == FTransparent) FTransparent->SetValue(item->Transparent());
    if (side >= 0) FSides[side]->SetValue((item->FrameSides() & kVASideBits[side]) != 0);
  }
}

// The reverse of ReadProp, with the same two branches. Only the setting that belongs to the given
// property is sent to the control, so the values held by the other properties are not applied
// along with it.
void TBaseCtlVisualPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TObject* control = VisualControlOf(Entity());
  const int side = VAIndexOf(FSides, prop);
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
    if (prop == FLeft) panel->SetLeft(FLeft->Value());
    if (prop == FTop) panel->SetTop(FTop->Value());
    if (prop == FWidth) panel->SetWidth(FWidth->Value());
    if (prop == FHeight) panel->SetHeight(FHeight->Value());
    if (prop == FBackColor) panel->SetColor(FBackColor->Value());
    if (prop == FFrameColor) panel->SetFrameColor1(FFrameColor->Value());
    if (prop == FFrameStyle) panel->SetFrame(static_cast<TFrameStyle>(FFrameStyle->GetStyle()));
    if (prop == FFrameWidth) panel->SetFrameWidth(FFrameWidth->Value());
    if (prop == FTransparent) panel->SetTransparent(FTransparent->Value());
    // The sides share one set, so the current set is read from the panel and a single bit in it
    // changed; the other three borders stay as they are.
    if (side >= 0) {
      panel->SetSides(VABit(panel->Sides(), kVASideBits[side], FSides[side]->Value()));
    }
  } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
    plat::TRect r = item->Bounds();
    // Both extents are taken before a side is changed, because a move overwrites the near side
    // first. They are in 64 bits and not cut off at 0, so a move keeps the distance between the
    // sides even when it is negative.
    const std::int64_t width = std::int64_t{r.Right} - r.Left;
    const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
    if (prop == FLeft || prop == FTop || prop == FWidth || prop == FHeight) {
      // A move keeps the extent; a new extent keeps the near side.
      if (prop == FLeft) {
        r.Left = FLeft->Value();
        // With sides at 10 and 110, a new left of 30 gives 30 + 100 = 130 for the right. The width
        // being 64-bit makes the sum 64-bit, and the clamp stops the far side at the 32-bit limit.
        r.Right = VAClamp(r.Left + width);
      } else if (prop == FTop) {
        r.Top = FTop->Value();
        r.Bottom = VAClamp(r.Top + height);
      } else if (prop == FWidth) {
        // The near side is widened before the addition so that the sum cannot overflow. A left of
        // 10 and a width of 50 put the right side at 60.
        r.Right = VAClamp(std::int64_t{r.Left} + FWidth->Value());
      } else {
        r.Bottom = VAClamp(std::int64_t{r.Top} + FHeight->Value());
      }
      // Reached only for the four position and size properties, so a change of colour or frame
      // does not set the bounds again.
      item->SetBoundsRect(r);
    }
    if (prop == FBackColor) item->SetColor(FBackColor->Value());
    if (prop == FFrameColor) item->SetFrameColor(FFrameColor->Value());
    if (prop == FFrameStyle) {
      item->SetFrameStyle(static_cast<TFrameStyle>(FFrameStyle->GetStyle()));
    }
    if (prop == FFrameWidth) item->SetFrameWidth(FFrameWidth->Value());
    if (prop == FTransparent) item->SetTransparent(FTransparent->Value());
    if (side >= 0) {
      item->SetFrameSides(VABit(item->FrameSides(), kVASideBits[side], FSides[side]->Value()));
    }
  }
}

// --- TTextConteinerVisualPropAdapterCustom -------------------------------------------------------

TTextConteinerVisualPropAdapterCustom::TTextConteinerVisualPropAdapterCustom()
    : FTextProps(
          std::make_unique<TTextContainerProps>(kAllTextProps, "Визуальные\\Текст", "", *this)) {}

// Defaulted here and not in the header, because destroying the held object needs
// TTextContainerProps to be a complete type.
TTextConteinerVisualPropAdapterCustom::~TTextConteinerVisualPropAdapterCustom() = default;

void TTextConteinerVisualPropAdapterCustom::ReadProp(comprops::TComPropCustom* prop) {
  if (!Entity()) return;
  // The derived class decides through TextContainer() which text is meant. It is asked at each
  // call, so the adapter holds no pointer into a control between calls; a null answer means there
  // is no text to read.
  if (TKRTextContainer* text = TextContainer()) FTextProps->ReadProp(prop, *text);
}

void TTextConteinerVisualPropAdapterCustom::WriteProp(comprops::TComPropCustom* prop) {
  if (!Entity()) return;
  if (TKRTextContainer* text = TextContainer()) FTextProps->WriteProp(prop, *text);
}

// --- TImageTextCtlVisualPropAdapter --------------------------------------------------------------

bool TImageTextCtlVisualPropAdapter::Accepts(TObject* object) const {
  // The three types listed here are the ones TextContainer() can resolve. A type added in only one
  // of the two places would either be accepted without text to edit or never be offered.
  TObject* control = ControlOutsideConstructor(object);
  return dynamic_cast<TKRCustomImagePanel*>(control) ||
         dynamic_cast<TKRCustomReportLabel*>(control) || dynamic_cast<TGridColumn*>(control);
}

// Finds the text by the control's type: a panel's own text, a report label's container or a grid
// column's caption. The kind of the entity is not tested again, since Accepts has done that.
TKRTextContainer* TImageTextCtlVisualPropAdapter::TextContainer() const {
  TObject* control = VisualControlOf(Entity());
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) return &panel->Text();
  if (auto* label = dynamic_cast<TKRCustomReportLabel*>(control)) return label->TextContainer();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) return &column->Caption();
  return nullptr;
}

// --- TDesignPanelPropAdapter ---------------------------------------------------------------------

TDesignPanelPropAdapter::TDesignPanelPropAdapter() {
  namespace u = visualuid;
  // The order has to match kVAAnchorBits: left, top, right, bottom. It differs from that of the
  // frame sides, where right comes before top, so the two tables cannot be exchanged.
  FAnchors[0] = VAProp<TCPropBoolean>(*this, "%01 Слева", u::kAnchorLeft, kVAAnchor);
  FAnchors[1] = VAProp<TCPropBoolean>(*this, "%02 Сверху", u::kAnchorTop, kVAAnchor);
  FAnchors[2] = VAProp<TCPropBoolean>(*this, "%03 Справа", u::kAnchorRight, kVAAnchor);
  FAnchors[3] = VAProp<TCPropBoolean>(*this, "%04 Снизу", u::kAnchorBottom, kVAAnchor);
  FStyle = VAProp<TCPropEnum>(*this, "Оформление", u::kSkinStyle, kVACategory, "role");
  // The skin kinds a control may take; the splitter's (12) is not one of them.
  for (std::uint8_t kind = 0; kind < TSkinManager::MaxKind(); ++kind) {
    // The value of each choice is the skin kind itself, so ReadProp can show SkinType() directly
    // and WriteProp can pass the chosen value on. The loop stops before MaxKind().
    FStyle->AddItem(kind, SkinManager().GetSkinDecl(kind).Name, "");
  }
}

// Narrower than the base adapter: report items are refused here, and their anchors are handled by
// TReportPanelPropAdapter.
bool TDesignPanelPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TKRCustomPanel*>(ControlOutsideConstructor(object)) != nullptr;
}

void TDesignPanelPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(VisualControlOf(Entity()));
  if (!panel) return;
  if (const int anchor = VAIndexOf(FAnchors, prop); anchor >= 0) {
    // The panel keeps its anchors as one set of bits; the property shows whether its own bit is in
    // it.
    FAnchors[anchor]->SetValue((panel->Anchors() & kVAAnchorBits[anchor]) != 0);
  }
  if (prop == FStyle) FStyle->SetValue(panel->SkinType());
}

void TDesignPanelPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(VisualControlOf(Entity()));
  if (!panel) return;
  if (const int anchor = VAIndexOf(FAnchors, prop); anchor >= 0) {
    // Starts from the panel's present anchors and changes one bit. Building the set from the four
    // properties instead would depend on all of them having been read before.
    panel->SetAnchors(VABit(panel->Anchors(), kVAAnchorBits[anchor], FAnchors[anchor]->Value()));
  }
  if (prop == FStyle) {
    // The skin kind is stored in a byte. The mask does not alter the choices offered, whose kinds
    // are counted in a std::uint8_t.
    panel->SetSkinType(static_cast<std::uint8_t>(FStyle->Value() & 0xFF));
    // A style chosen in the designer is stored with the control, as the style selector's is.
    panel->SkinTypeAssigned = true;
  }
}

// --- TImagePropAdapter ---------------------------------------------------------------------------

TImagePropAdapter::TImagePropAdapter() {
  namespace u = visualuid;
  FImage = VAProp<TCPropImage>(*this, "Изображение", u::kImage, kVAImage);
  FBorder =
      VAProp<TCPropInteger>(*this, "Ширина границы", u::kImageBorder, kVAImage, "prop_width");
  FStretch = VAProp<TCPropBoolean>(*this, "Масштабирование", u::kImageStretch, kVAImage,
                                   "image_style#1");
  FProportional = VAProp<TCPropBoolean>(*this, "Пропорциональное масштабирование",
                                        u::kImageProportional, kVAImage, "image_style#1");
}

// The same controls as for the text adapter except report labels, for which Container() has no
// picture to give.
bool TImagePropAdapter::Accepts(TObject* object) const {
  TObject* control = ControlOutsideConstructor(object);
  return dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TGridColumn*>(control);
}

// Finds the picture the properties act on. ReadProp and WriteProp both test the result for null
// and then leave the property and the control unchanged.
TKRImageContainer* TImagePropAdapter::Container() const {
  TObject* control = VisualControlOf(Entity());
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) return &panel->Image();
  // A header column's picture is its first left icon, as the visual editor shows it.
  if (auto* column = dynamic_cast<TGridColumn*>(control)) return column->LeftIcons().GetIcon(0);
  return nullptr;
}

void TImagePropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  TKRImageContainer* image = Container();
  if (!image) return;
  // The property gets a copy, and WriteProp copies again on the way back, so this adapter never
  // gives both sides the same image object. An absent image is passed on as null, which also lets
  // a cleared property clear the picture.
  if (prop == FImage) FImage->SetImage(image->Image() ? image->Image()->Clone() : nullptr);
  if (prop == FBorder) FBorder->SetValue(image->Border());
  // Only isStretch counts as scaling; a style with isShrink alone is shown as off.
  if (prop == FStretch) FStretch->SetValue((image->Style() & isStretch) != 0);
  if (prop == FProportional) FProportional->SetValue((image->Style() & isProportional) != 0);
}

void TImagePropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TKRImageContainer* image = Container();
  if (!image) return;
  if (prop == FImage) {
    image->SetImage(FImage->Image() ? FImage->Image()->Clone() : nullptr);
    // Each write adds the flag of the part it changed and keeps those already set. Stretching and
    // proportional scaling both live in the style, so they share imfStyle.
    image->ModifyFlags |= imfImage;
  }
  if (prop == FBorder) {
    image->SetBorder(FBorder->Value());
    image->ModifyFlags |= imfBorder;
  }
  if (prop == FStretch) {
    // Scaling replaces both scaling bits: on stretches, off neither stretches nor shrinks.
    const TKRImageStyle style = image->Style() & ~(isStretch | isShrink);
    // From isShrink with isProportional, switching on gives isStretch with isProportional, and
    // switching off leaves isProportional alone. Bits other than the two scaling ones are carried
    // over.
    image->SetStyle(static_cast<TKRImageStyle>(style | (FStretch->Value() ? isStretch : 0)));
    image->ModifyFlags |= imfStyle;
  }
  // Touches only its own bit, so whether the image is stretched stays as it was.
  if (prop == FProportional) {
    const TKRImageStyle style = image->Style();
    image->SetStyle(static_cast<TKRImageStyle>(FProportional->Value() ? (style | isProportional)
                                                                      : (style & ~isProportional)));
    image->ModifyFlags |= imfStyle;
  }
}

// --- TReportPanelPropAdapter ---------------------------------------------------------------------

TReportPanelPropAdapter::TReportPanelPropAdapter() {
  namespace u = visualuid;
  // The index in this array is also the bit number in the item's Anchors: left is 1, top 2, right
  // 4 and bottom 8. Reordering the entries would change the meaning of every anchor read or
  // written. The identifiers differ from those of the design panel's anchors, although the
  // captions are the same.
  FAnchors[0] = VAProp<TCPropBoolean>(*this, "%01 Слева", u::kReportAnchorLeft, kVAAnchor);
  FAnchors[1] = VAProp<TCPropBoolean>(*this, "%02 Сверху", u::kReportAnchorTop, kVAAnchor);
  FAnchors[2] = VAProp<TCPropBoolean>(*this, "%03 Справа", u::kReportAnchorRight, kVAAnchor);
  FAnchors[3] = VAProp<TCPropBoolean>(*this, "%04 Снизу", u::kReportAnchorBottom, kVAAnchor);
}

// Requires the report kind exactly, while the base adapter takes a report item of any kind except
// the constructor's. A report item of another kind thus has size and frame properties but no
// anchors here.
bool TReportPanelPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TKRReportItem*>(VisualControlOfKind(object, kVAReportKind)) != nullptr;
}

void TReportPanelPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* item = dynamic_cast<TKRReportItem*>(VisualControlOf(Entity()));
  const int anchor = VAIndexOf(FAnchors, prop);
  // Properties outside the four anchors are turned away here, so the index is valid for the array
  // and the shift below.
  if (!item || anchor < 0) return;
  // For the bottom anchor the index is 3 and the mask 1 << 3 = 8, so Anchors of 9 shows left and
  // bottom as set.
  FAnchors[anchor]->SetValue((item->Anchors & (1u << anchor)) != 0);
}

void TReportPanelPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* item = dynamic_cast<TKRReportItem*>(VisualControlOf(Entity()));
  const int anchor = VAIndexOf(FAnchors, prop);
  if (!item || anchor < 0) return;
  // The anchors only steer the next layout: nothing is repainted.
  item->Anchors = VABit(item->Anchors, static_cast<std::uint8_t>(1u << anchor),
                        FAnchors[anchor]->Value());
}

// --- TShapeDecorPropAdapter ----------------------------------------------------------------------

TShapeDecorPropAdapter::TShapeDecorPropAdapter() {
  namespace u = visualuid;
  // The values given to AddItem are the shape constants themselves, the same numbers that ReadProp
  // takes from ShapeType() and Gradient(), so no translation table is needed in either direction.
  FType = VAProp<TCPropEnum>(*this, "Тип", u::kShapeType, kVAShape);
  FType->AddItem(kShapeRectangle, "Прямоугольник", "");
  FType->AddItem(kShapeEllipse, "Эллипс", "");
  FGradient = VAProp<TCPropEnum>(*this, "Градиент", u::kShapeGradient, kVAShape);
  FGradient->AddItem(kShapeSolid, "Не использовать", "");
  FGradient->AddItem(kShapeGradientHorizontal, "Горизонтальный", "");
  FGradient->AddItem(kShapeGradientVertical, "Вертикальный", "");
  FColor = VAProp<TCPropColor>(*this, "Цвет", u::kShapeColor, kVAShape);
  FColor2 = VAProp<TCPropColor>(*this, "Цвет2", u::kShapeColor2, kVAShape);
  FTransparency = VAProp<TCPropInteger>(*this, "Прозрачность", u::kShapeTransparency, kVAShape);
  FTransparency2 = VAProp<TCPropInteger>(*this, "Прозрачность2", u::kShapeTransparency2, kVAShape);
  FRoundSize = VAProp<TCPropInteger>(*this, "Размер скругления", u::kShapeRoundSize, kVAShape);
  FAntialiased = VAProp<TCPropBoolean>(*this, "Сгладить пикселы", u::kShapeAntialiased, kVAShape);
}

// Asks for kind 2 exactly, so a shape in a constructor form or a report does not get these
// properties.
bool TShapeDecorPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TKRShape*>(VisualControlOfKind(object, kVADesignedKind)) != nullptr;
}

// Each property mirrors one getter of the shape. The control is looked up and cast again on each
// call, and if it is not a shape the property keeps its value.
void TShapeDecorPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* shape = dynamic_cast<TKRShape*>(VisualControlOf(Entity()));
  if (!shape) return;
  if (prop == FType) FType->SetValue(shape->ShapeType());
  if (prop == FGradient) FGradient->SetValue(shape->Gradient());
  if (prop == FColor) FColor->SetValue(shape->ShapeColor());
  if (prop == FColor2) FColor2->SetValue(shape->ShapeColor2());
  if (prop == FTransparency) FTransparency->SetValue(shape->Transparency());
  if (prop == FTransparency2) FTransparency2->SetValue(shape->Transparency2());
  if (prop == FRoundSize) FRoundSize->SetValue(shape->RoundSize());
  if (prop == FAntialiased) FAntialiased->SetValue(shape->Antialiased());
}

void TShapeDecorPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* shape = dynamic_cast<TKRShape*>(VisualControlOf(Entity()));
  if (!shape) return;
  // The shape takes a byte for its type and its gradient, while the property holds a wider
  // integer, hence the mask and the cast. The other values are passed on as they are, without a
  // range check here.
  if (prop == FType) shape->SetShapeType(static_cast<std::uint8_t>(FType->Value() & 0xFF));
  if (prop == FGradient) shape->SetGradient(static_cast<std::uint8_t>(FGradient->Value() & 0xFF));
  if (prop == FColor) shape->SetShapeColor(FColor->Value());
  if (prop == FColor2) shape->SetShapeColor2(FColor2->Value());
  if (prop == FTransparency) shape->SetTransparency(FTransparency->Value());
  if (prop == FTransparency2) shape->SetTransparency2(FTransparency2->Value());
  if (prop == FRoundSize) shape->SetRoundSize(FRoundSize->Value());
  if (prop == FAntialiased) shape->SetAntialiased(FAntialiased->Value());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterVisualPropAdapters(comprops::TPropMan& manager) {
  // Classes are registered, not objects. TTextConteinerVisualPropAdapterCustom is left out because
  // it serves as a base; its descendant TImageTextCtlVisualPropAdapter is listed instead. A new
  // adapter has to be added here for this function to register it.
  for (TClass adapter : {&TBaseCtlVisualPropAdapter::ClassInfo(),
                         &TImageTextCtlVisualPropAdapter::ClassInfo(),
                         &TDesignPanelPropAdapter::ClassInfo(), &TImagePropAdapter::ClassInfo(),
                         &TReportPanelPropAdapter::ClassInfo(),
                         &TShapeDecorPropAdapter::ClassInfo()}) {
    // A class the manager already has is passed over, so calling this twice for the same manager
    // does not register an adapter a second time.
    if (!manager.Classes().Contains(adapter)) manager.RegisterAdapter(adapter);
  }
}

}  // namespace kr
