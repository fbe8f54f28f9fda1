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

constexpr int kConstructorKind = 1;
constexpr int kDesignedKind = 2;
constexpr int kReportKind = 3;

// The control of an accepted entity outside constructor forms; nil for another object.
TObject* ControlOutsideConstructor(TObject* object) {
  TScenarioEntity* entity = AsVisualEntity(object);
  if (!entity || entity->GetDesignMenuKind() == kConstructorKind) return nullptr;
  return entity->GetControl();
}

// The control of an entity of that design-menu kind; nil otherwise.
TObject* ControlOfKind(TObject* object, int kind) {
  TScenarioEntity* entity = AsVisualEntity(object);
  if (!entity || entity->GetDesignMenuKind() != kind) return nullptr;
  return entity->GetControl();
}

// A 64-bit result brought into the 32 bits a coordinate has.
std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

template <class TProp>
TProp* Add(comprops::TComPropAdapter& adapter, std::unique_ptr<TProp> prop) {
  TProp* raw = prop.get();
  adapter.AddProp(std::move(prop));
  return raw;
}

template <class TProp>
TProp* Make(comprops::TComPropAdapter& adapter, const char* caption, const char* uid,
            const char* category, const char* icon = "") {
  return Add(adapter, std::make_unique<TProp>(uid, category, icon, caption));
}

// The index of the property in the array; -1 when it is none of them.
template <class TProp, std::size_t N>
int IndexIn(TProp* const (&props)[N], const comprops::TComPropCustom* prop) {
  for (std::size_t i = 0; i < N; ++i) {
    if (props[i] == prop) return static_cast<int>(i);
  }
  return -1;
}

std::uint8_t WithBit(std::uint8_t set, std::uint8_t bit, bool on) {
  return static_cast<std::uint8_t>(on ? (set | bit) : (set & ~bit));
}

constexpr const char* kVisual = "Визуальные";
constexpr const char* kSize = "Визуальные\\Размер";
constexpr const char* kFrame = "Визуальные\\Рамка";
constexpr const char* kAnchor = "Визуальные\\Якорь";
constexpr const char* kImageCategory = "Визуальные\\Изображение";
constexpr const char* kShapeCategory = "Визуальные\\Фигура";

// The frame side bits of the side properties: left, right, top, bottom.
constexpr TSkinBoxSides kSideBits[4] = {fsLeft, fsRight, fsTop, fsBottom};
// The window anchor bits of the anchor properties: left, top, right, bottom.
constexpr plat::TAnchors kAnchorBits[4] = {plat::akLeft, plat::akTop, plat::akRight,
                                           plat::akBottom};

}  // namespace

TScenarioEntity* AsVisualEntity(TObject* object) { return dynamic_cast<TScenarioEntity*>(object); }

TObject* VisualControlOf(TObject* object) {
  TScenarioEntity* entity = AsVisualEntity(object);
  return entity ? entity->GetControl() : nullptr;
}

// --- TBaseCtlVisualPropAdapter -------------------------------------------------------------------

TBaseCtlVisualPropAdapter::TBaseCtlVisualPropAdapter() {
  FTransparent =
      Make<TCPropBoolean>(*this, "Прозрачный фон", visualuid::kTransparent, kVisual, "transparent");
  FBackColor = Make<TCPropColor>(*this, "Цвет фона", visualuid::kBackColor, kVisual);
  FLeft = Make<TCPropInteger>(*this, "%01 Слева", visualuid::kLeft, kSize, "prop_left");
  FTop = Make<TCPropInteger>(*this, "%02 Сверху", visualuid::kTop, kSize, "prop_top");
  FWidth = Make<TCPropInteger>(*this, "%03 Ширина", visualuid::kWidth, kSize, "prop_width");
  FHeight = Make<TCPropInteger>(*this, "%04 Высота", visualuid::kHeight, kSize, "prop_height");
  FFrameColor = Make<TCPropColor>(*this, "%01 Цвет рамки", visualuid::kFrameColor, kFrame);
  FFrameStyle = Make<TCPropFrameStyle>(*this, "%02 Стиль рамки", visualuid::kFrameStyle, kFrame);
  FFrameWidth =
      Make<TCPropInteger>(*this, "%03 Ширина рамки", visualuid::kFrameWidth, kFrame, "line_width");
  FSides[0] =
      Make<TCPropBoolean>(*this, "%04 Левая граница", visualuid::kSideLeft, kFrame, "sides#0");
  FSides[1] =
      Make<TCPropBoolean>(*this, "%05 Правая граница", visualuid::kSideRight, kFrame, "sides#1");
  FSides[2] =
      Make<TCPropBoolean>(*this, "%06 Верхняя граница", visualuid::kSideTop, kFrame, "sides#2");
  FSides[3] =
      Make<TCPropBoolean>(*this, "%07 Нижняя граница", visualuid::kSideBottom, kFrame, "sides#3");
}

bool TBaseCtlVisualPropAdapter::Accepts(TObject* object) const {
  TObject* control = ControlOutsideConstructor(object);
  return dynamic_cast<TKRCustomPanel*>(control) || dynamic_cast<TKRReportItem*>(control);
}

void TBaseCtlVisualPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  TObject* control = VisualControlOf(Entity());
  const int side = IndexIn(FSides, prop);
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
    if (side >= 0) FSides[side]->SetValue((panel->Sides() & kSideBits[side]) != 0);
  } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
    const plat::TRect& r = item->Bounds();
    if (prop == FLeft) FLeft->SetValue(r.Left);
    if (prop == FTop) FTop->SetValue(r.Top);
    // An item whose far side lies before its near one has no extent.
    if (prop == FWidth) {
      FWidth->SetValue(Clamp32(std::max<std::int64_t>(0, std::int64_t{r.Right} - r.Left)));
    }
    if (prop == FHeight) {
      FHeight->SetValue(Clamp32(std::max<std::int64_t>(0, std::int64_t{r.Bottom} - r.Top)));
    }
    if (prop == FBackColor) FBackColor->SetValue(item->Color());
    if (prop == FFrameColor) FFrameColor->SetValue(item->FrameColor());
    if (prop == FFrameStyle) FFrameStyle->SetValue(item->FrameStyle());
    if (prop == FFrameWidth) FFrameWidth->SetValue(item->FrameWidth());
    if (prop == FTransparent) FTransparent->SetValue(item->Transparent());
    if (side >= 0) FSides[side]->SetValue((item->FrameSides() & kSideBits[side]) != 0);
  }
}

void TBaseCtlVisualPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TObject* control = VisualControlOf(Entity());
  const int side = IndexIn(FSides, prop);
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
    if (side >= 0) {
      panel->SetSides(WithBit(panel->Sides(), kSideBits[side], FSides[side]->Value()));
    }
  } else if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
    plat::TRect r = item->Bounds();
    const std::int64_t width = std::int64_t{r.Right} - r.Left;
    const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
    if (prop == FLeft || prop == FTop || prop == FWidth || prop == FHeight) {
      // A move keeps the extent; a new extent keeps the near side.
      if (prop == FLeft) {
        r.Left = FLeft->Value();
        r.Right = Clamp32(r.Left + width);
      } else if (prop == FTop) {
        r.Top = FTop->Value();
        r.Bottom = Clamp32(r.Top + height);
      } else if (prop == FWidth) {
        r.Right = Clamp32(std::int64_t{r.Left} + FWidth->Value());
      } else {
        r.Bottom = Clamp32(std::int64_t{r.Top} + FHeight->Value());
      }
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
      item->SetFrameSides(WithBit(item->FrameSides(), kSideBits[side], FSides[side]->Value()));
    }
  }
}

// --- TTextConteinerVisualPropAdapterCustom -------------------------------------------------------

TTextConteinerVisualPropAdapterCustom::TTextConteinerVisualPropAdapterCustom()
    : FTextProps(
          std::make_unique<TTextContainerProps>(kAllTextProps, "Визуальные\\Текст", "", *this)) {}

TTextConteinerVisualPropAdapterCustom::~TTextConteinerVisualPropAdapterCustom() = default;

void TTextConteinerVisualPropAdapterCustom::ReadProp(comprops::TComPropCustom* prop) {
  if (!Entity()) return;
  if (TKRTextContainer* text = TextContainer()) FTextProps->ReadProp(prop, *text);
}

void TTextConteinerVisualPropAdapterCustom::WriteProp(comprops::TComPropCustom* prop) {
  if (!Entity()) return;
  if (TKRTextContainer* text = TextContainer()) FTextProps->WriteProp(prop, *text);
}

// --- TImageTextCtlVisualPropAdapter --------------------------------------------------------------

bool TImageTextCtlVisualPropAdapter::Accepts(TObject* object) const {
  TObject* control = ControlOutsideConstructor(object);
  return dynamic_cast<TKRCustomImagePanel*>(control) ||
         dynamic_cast<TKRCustomReportLabel*>(control) || dynamic_cast<TGridColumn*>(control);
}

TKRTextContainer* TImageTextCtlVisualPropAdapter::TextContainer() const {
  TObject* control = VisualControlOf(Entity());
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) return &panel->Text();
  if (auto* label = dynamic_cast<TKRCustomReportLabel*>(control)) return label->TextContainer();
  if (auto* column = dynamic_cast<TGridColumn*>(control)) return &column->Caption();
  return nullptr;
}

// --- TDesignPanelPropAdapter ---------------------------------------------------------------------

TDesignPanelPropAdapter::TDesignPanelPropAdapter() {
  FAnchors[0] = Make<TCPropBoolean>(*this, "%01 Слева", visualuid::kAnchorLeft, kAnchor);
  FAnchors[1] = Make<TCPropBoolean>(*this, "%02 Сверху", visualuid::kAnchorTop, kAnchor);
  FAnchors[2] = Make<TCPropBoolean>(*this, "%03 Справа", visualuid::kAnchorRight, kAnchor);
  FAnchors[3] = Make<TCPropBoolean>(*this, "%04 Снизу", visualuid::kAnchorBottom, kAnchor);
  FStyle = Make<TCPropEnum>(*this, "Оформление", visualuid::kSkinStyle, kVisual, "role");
  // The skin kinds a control may take; the splitter's (12) is not one of them.
  for (std::uint8_t kind = 0; kind < TSkinManager::MaxKind(); ++kind) {
    FStyle->AddItem(kind, SkinManager().GetSkinDecl(kind).Name, "");
  }
}

bool TDesignPanelPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TKRCustomPanel*>(ControlOutsideConstructor(object)) != nullptr;
}

void TDesignPanelPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(VisualControlOf(Entity()));
  if (!panel) return;
  if (const int anchor = IndexIn(FAnchors, prop); anchor >= 0) {
    FAnchors[anchor]->SetValue((panel->Anchors() & kAnchorBits[anchor]) != 0);
  }
  if (prop == FStyle) FStyle->SetValue(panel->SkinType());
}

void TDesignPanelPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(VisualControlOf(Entity()));
  if (!panel) return;
  if (const int anchor = IndexIn(FAnchors, prop); anchor >= 0) {
    panel->SetAnchors(WithBit(panel->Anchors(), kAnchorBits[anchor], FAnchors[anchor]->Value()));
  }
  if (prop == FStyle) {
    panel->SetSkinType(static_cast<std::uint8_t>(FStyle->Value() & 0xFF));
    // A style chosen in the designer is stored with the control, as the style selector's is.
    panel->SkinTypeAssigned = true;
  }
}

// --- TImagePropAdapter ---------------------------------------------------------------------------

TImagePropAdapter::TImagePropAdapter() {
  FImage = Make<TCPropImage>(*this, "Изображение", visualuid::kImage, kImageCategory);
  FBorder = Make<TCPropInteger>(*this, "Ширина границы", visualuid::kImageBorder, kImageCategory,
                                "prop_width");
  FStretch = Make<TCPropBoolean>(*this, "Масштабирование", visualuid::kImageStretch,
                                 kImageCategory, "image_style#1");
  FProportional =
      Make<TCPropBoolean>(*this, "Пропорциональное масштабирование",
                          visualuid::kImageProportional, kImageCategory, "image_style#1");
}

bool TImagePropAdapter::Accepts(TObject* object) const {
  TObject* control = ControlOutsideConstructor(object);
  return dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TGridColumn*>(control);
}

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
  if (prop == FImage) FImage->SetImage(image->Image() ? image->Image()->Clone() : nullptr);
  if (prop == FBorder) FBorder->SetValue(image->Border());
  if (prop == FStretch) FStretch->SetValue((image->Style() & isStretch) != 0);
  if (prop == FProportional) FProportional->SetValue((image->Style() & isProportional) != 0);
}

void TImagePropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  TKRImageContainer* image = Container();
  if (!image) return;
  if (prop == FImage) {
    image->SetImage(FImage->Image() ? FImage->Image()->Clone() : nullptr);
    image->ModifyFlags |= imfImage;
  }
  if (prop == FBorder) {
    image->SetBorder(FBorder->Value());
    image->ModifyFlags |= imfBorder;
  }
  if (prop == FStretch) {
    // Scaling replaces both scaling bits: on stretches, off neither stretches nor shrinks.
    const TKRImageStyle style = image->Style() & ~(isStretch | isShrink);
    image->SetStyle(static_cast<TKRImageStyle>(style | (FStretch->Value() ? isStretch : 0)));
    image->ModifyFlags |= imfStyle;
  }
  if (prop == FProportional) {
    const TKRImageStyle style = image->Style();
    image->SetStyle(static_cast<TKRImageStyle>(FProportional->Value() ? (style | isProportional)
                                                                      : (style & ~isProportional)));
    image->ModifyFlags |= imfStyle;
  }
}

// --- TReportPanelPropAdapter ---------------------------------------------------------------------

TReportPanelPropAdapter::TReportPanelPropAdapter() {
  FAnchors[0] = Make<TCPropBoolean>(*this, "%01 Слева", visualuid::kReportAnchorLeft, kAnchor);
  FAnchors[1] = Make<TCPropBoolean>(*this, "%02 Сверху", visualuid::kReportAnchorTop, kAnchor);
  FAnchors[2] = Make<TCPropBoolean>(*this, "%03 Справа", visualuid::kReportAnchorRight, kAnchor);
  FAnchors[3] = Make<TCPropBoolean>(*this, "%04 Снизу", visualuid::kReportAnchorBottom, kAnchor);
}

bool TReportPanelPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TKRReportItem*>(ControlOfKind(object, kReportKind)) != nullptr;
}

void TReportPanelPropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* item = dynamic_cast<TKRReportItem*>(VisualControlOf(Entity()));
  const int anchor = IndexIn(FAnchors, prop);
  if (!item || anchor < 0) return;
  FAnchors[anchor]->SetValue((item->Anchors & (1u << anchor)) != 0);
}

void TReportPanelPropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* item = dynamic_cast<TKRReportItem*>(VisualControlOf(Entity()));
  const int anchor = IndexIn(FAnchors, prop);
  if (!item || anchor < 0) return;
  // The anchors only steer the next layout: nothing is repainted.
  item->Anchors = WithBit(item->Anchors, static_cast<std::uint8_t>(1u << anchor),
                          FAnchors[anchor]->Value());
}

// --- TShapeDecorPropAdapter ----------------------------------------------------------------------

TShapeDecorPropAdapter::TShapeDecorPropAdapter() {
  FType = Make<TCPropEnum>(*this, "Тип", visualuid::kShapeType, kShapeCategory);
  FType->AddItem(kShapeRectangle, "Прямоугольник", "");
  FType->AddItem(kShapeEllipse, "Эллипс", "");
  FGradient = Make<TCPropEnum>(*this, "Градиент", visualuid::kShapeGradient, kShapeCategory);
  FGradient->AddItem(kShapeSolid, "Не использовать", "");
  FGradient->AddItem(kShapeGradientHorizontal, "Горизонтальный", "");
  FGradient->AddItem(kShapeGradientVertical, "Вертикальный", "");
  FColor = Make<TCPropColor>(*this, "Цвет", visualuid::kShapeColor, kShapeCategory);
  FColor2 = Make<TCPropColor>(*this, "Цвет2", visualuid::kShapeColor2, kShapeCategory);
  FTransparency =
      Make<TCPropInteger>(*this, "Прозрачность", visualuid::kShapeTransparency, kShapeCategory);
  FTransparency2 =
      Make<TCPropInteger>(*this, "Прозрачность2", visualuid::kShapeTransparency2, kShapeCategory);
  FRoundSize =
      Make<TCPropInteger>(*this, "Размер скругления", visualuid::kShapeRoundSize, kShapeCategory);
  FAntialiased =
      Make<TCPropBoolean>(*this, "Сгладить пикселы", visualuid::kShapeAntialiased, kShapeCategory);
}

bool TShapeDecorPropAdapter::Accepts(TObject* object) const {
  return dynamic_cast<TKRShape*>(ControlOfKind(object, kDesignedKind)) != nullptr;
}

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
  for (TClass adapter : {&TBaseCtlVisualPropAdapter::ClassInfo(),
                         &TImageTextCtlVisualPropAdapter::ClassInfo(),
                         &TDesignPanelPropAdapter::ClassInfo(), &TImagePropAdapter::ClassInfo(),
                         &TReportPanelPropAdapter::ClassInfo(),
                         &TShapeDecorPropAdapter::ClassInfo()}) {
    if (!manager.Classes().Contains(adapter)) manager.RegisterAdapter(adapter);
  }
}

}  // namespace kr
