/*
 * Paints frames, backgrounds and gradients for controls and keeps the registry of skins that
 * supplies the painting tools. A control takes its tool from the current skin, binds a canvas,
 * paints once and unbinds it. In the base tool PaintFrame goes through DrawSides to DrawFrameLine,
 * which shades colours by the state left in FFrameState and tiles cached bitmaps for dotted and
 * dashed styles. Replacing the current skin destroys its tools, so a tool pointer must not be kept
 * across a skin change.
 */
#include "ui/skins/skin_tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <typeinfo>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/containers/str_map.h"
#include "platform/gui/bitmap.h"
#include "ui/skins/light_skin.h"
#include "ui/skins/standard_skin.h"

namespace kr {

namespace {

// The 8-pixel patterns of the patterned styles, first pixel in the high bit: 1 is the frame
// colour, 0 the gap colour.
std::uint8_t PatternBits(TFrameStyle style) {
  switch (style) {
    case fsDot: return 0b10101010;
    case fsDash: return 0b11110000;
    case fsLongDash: return 0b11111100;
    case fsDashDot: return 0b11110110;
    // Solid and bevel styles have no gaps; DrawFrameLine takes 0xFF as the sign to draw a plain
    // line.
    default: return 0xFF;
  }
}

// Must stay a multiple of 8, or the pattern would break where one copy meets the next.
constexpr std::int32_t kPatternLength = 32;  // the 8-pixel pattern four times

}  // namespace

// The cached pictures of patterned lines, one set per orientation so that the sides of a frame
// do not rebuild each other's. The pattern bitmap holds the pattern in the two colours of the
// line (the canvas has no monochrome colour mapping); it is rebuilt when the style or a colour
// changes, and the scaled bitmap (for lines thicker than one pixel) when the pattern or the
// thickness does.
struct TSkinToolCustom::TPatterns {
  struct TOrientation {
    plat::TBitmap Pattern;
    plat::TBitmap Scaled;
    // Lies outside the style values 0 to 6, so the first comparison fails and the pattern gets
    // built.
    std::uint8_t Style = 0xFF;  // 0xFF: not built
    plat::TColor Ones = plat::clNone;
    plat::TColor Zeros = plat::clNone;
    std::int32_t ScaledWidth = 0;  // 0: the scaled bitmap is not built
  };
  TOrientation Horizontal, Vertical;
};

bool PaintsSolidBackground(const TSkinToolCustom& tool) {
  // typeid on a reference to a polymorphic class gives the object's real class, so TSkinToolButton
  // does not match TSkinToolPanel here. A listed class whose PaintBackground stops being a solid
  // fill must leave this list.
  const std::type_info& type = typeid(tool);
  return type == typeid(TSkinToolCustom) || type == typeid(TNewPanelSkin) ||
         type == typeid(TPanelSkin) || type == typeid(TScrollBarSkin) ||
         type == typeid(TSkinToolPanel) || type == typeid(TSkinToolForm);
}

bool PaintsWholeBackground(const TSkinToolCustom& tool) {
  return PaintsSolidBackground(tool) || typeid(tool) == typeid(TFormCaptionSkin);
}

bool PaintsWholeGroupBox(const TSkinToolCustom& tool) {
  // Their frames fill the caption band and two pixels on each side around the content.
  const std::type_info& type = typeid(tool);
  return type == typeid(TGroupBoxSkin) || type == typeid(TSkinToolGroupBox);
}

bool PaintsWholeFormFrame(const TSkinToolCustom& tool, TFrameStyle style) {
  // Two bevels and then silver rings up to the inner rectangle, the frame's width plus two.
  const std::type_info& type = typeid(tool);
  return (type == typeid(TPanelSkin) || type == typeid(TSkinToolForm)) &&
         (style == fsRaised || style == fsSunken);
}

bool PaintsWholeEdit(const TSkinToolCustom& tool, TFrameStyle style, std::int32_t width,
                     TSkinBoxSides sides) {
  // Their bevel's outline and inner shadow fill the two pixels left and above and the one
  // right and below the content, which one pixel of width leaves.
  const std::type_info& type = typeid(tool);
  // The sides are masked before comparing, so extra bits in the set do not spoil the match.
  return (type == typeid(TEditSkin) || type == typeid(TRoundedEditSkin)) &&
         (style == fsRaised || style == fsSunken) && width <= 1 &&
         (sides & (fsLeft | fsTop | fsRight | fsBottom)) == (fsLeft | fsTop | fsRight | fsBottom);
}

TSkinToolCustom::TSkinToolCustom() = default;

TSkinToolCustom::~TSkinToolCustom() = default;

void TSkinToolCustom::BeginPaint(plat::TCanvas& canvas) {
  if (FCanvas) RaiseError("Попытка выполнить двойной BeginPaint");
  // The tool only borrows the canvas, which must stay alive until EndPaint.
  FCanvas = &canvas;
}

void TSkinToolCustom::EndPaint() {
  if (!FCanvas) RaiseError("Повторный вызов метода");
  FCanvas = nullptr;
}

plat::TCanvas& TSkinToolCustom::PaintCanvas() const {
  if (!FCanvas) RaiseError("Рисование без BeginPaint");
  return *FCanvas;
}

// The adjustments are applied in a fixed order, each on the result of the last: hot, focused,
// disabled. A disabled control is therefore greyed after any highlight.
plat::TColor TSkinToolCustom::StateColor(plat::TColor color, TDrawState state, double k) const {
  plat::TColor result = plat::ColorToRGB(color);
  if (state & dsHot) result = AdjustColorBrightness(result, 20);
  if (state & dsFocused) {
    // Frame lines pass k = 1 for a weight of 200; PaintBackground passes 0, so focus leaves the
    // background colour as it was.
    result = BlendColors(result, plat::ColorToRGB(HighlightColor),
                         static_cast<int>(std::lround(200 * k)));
  }
  if (state & dsDisabled) result = BlendColors(result, plat::clSilver, 100);
  return result;
}

void TSkinToolCustom::PaintBackground(const plat::TRect& rect, TDrawState state) {
  plat::TCanvas& canvas = PaintCanvas();
  canvas.Brush = plat::TBrush{StateColor(BackColor, state, 0), plat::bsSolid};
  canvas.FillRect(rect);
}

void TSkinToolCustom::PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                                 TSkinBoxSides sides, TDrawState state) {
  // The state holds only while this frame is painted.
  struct TStateScope {
    // Cleared by a destructor so that the shared tool does not carry one control's state to the
    // next, even when drawing throws.
    TDrawState& Slot;
    ~TStateScope() { Slot = 0; }
  } scope{FFrameState};
  FFrameState = state;
  // The base tool draws nothing for fsRaised and fsSunken; bevels are left to derived tools.
  if (style <= fsDashDot && width >= 1) DrawSides(rect, style, sides, width);
}

// Insets only the sides that are present: 0,0,100,20 with left and top and a width of 2 gives
// 2,2,100,20. The result is not clamped, so a rectangle narrower than its frame comes out
// inverted.
void TSkinToolCustom::GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                                   std::int32_t width, TSkinBoxSides sides) {
  inner = rect;
  if (sides & fsLeft) inner.Left += width;
  if (sides & fsTop) inner.Top += width;
  if (sides & fsRight) inner.Right -= width;
  if (sides & fsBottom) inner.Bottom -= width;
}

void TSkinToolCustom::DrawSides(const plat::TRect& rect, TFrameStyle style, TSkinBoxSides sides,
                                std::int32_t width) {
  const std::int32_t height = rect.Bottom - rect.Top, length = rect.Right - rect.Left;
  // Each line runs the full side, so corners are painted twice, later sides over earlier ones.
  // Right and bottom lines start one width inside the edge to stay within the rectangle.
  if (sides & fsLeft) DrawFrameLine({rect.Left, rect.Top}, style, true, width, height);
  if (sides & fsTop) DrawFrameLine({rect.Left, rect.Top}, style, false, width, length);
  if (sides & fsRight) DrawFrameLine({rect.Right - width, rect.Top}, style, true, width, height);
  if (sides & fsBottom)
    DrawFrameLine({rect.Left, rect.Bottom - width}, style, false, width, length);
}

void TSkinToolCustom::DrawFrameLine(plat::TPoint start, TFrameStyle style, bool vertical,
                                    std::int32_t width, std::int32_t length) {
  plat::TCanvas& canvas = PaintCanvas();
  if (width < 1 || length < 1) return;
  // Both colours are shaded before the cache is checked, so a change of draw state also counts as
  // a change of colour.
  const plat::TColor ones = StateColor(FrameColor, FFrameState, 1);
  const plat::TColor zeros = StateColor(GapColor, FFrameState, 1);
  if (style == fsSolid || PatternBits(style) == 0xFF) {
    if (width == 1) {
      canvas.Pen = plat::TPen{ones};
      canvas.MoveTo(start.X, start.Y);
      if (vertical) canvas.LineTo(start.X, start.Y + length);
      else canvas.LineTo(start.X + length, start.Y);
    } else {
      canvas.Brush = plat::TBrush{ones, plat::bsSolid};
      canvas.FillRect(vertical ? plat::Bounds(start.X, start.Y, width, length)
                               : plat::Bounds(start.X, start.Y, length, width));
    }
    return;
  }

  if (!FPatterns) FPatterns = std::make_unique<TPatterns>();
  // The tool is shared by all controls of its kind, so controls with different colours or styles
  // make this pattern rebuild in turn.
  TPatterns::TOrientation& p = vertical ? FPatterns->Vertical : FPatterns->Horizontal;
  if (p.Style != style || p.Ones != ones || p.Zeros != zeros) {
    const std::uint8_t bits = PatternBits(style);
    if (vertical) p.Pattern.SetSize(1, kPatternLength);
    else p.Pattern.SetSize(kPatternLength, 1);
    plat::TCanvas& pc = p.Pattern.Canvas();
    for (std::int32_t i = 0; i < kPatternLength; ++i) {
      // The high bit comes first. For fsDashDot, 11110110, pixels 0 to 3 are line, 4 is gap, 5 and
      // 6 are line and 7 is gap, then it repeats.
      const plat::TColor c = (bits >> (7 - i % 8)) & 1 ? ones : zeros;
      if (vertical) pc.SetPixel(0, i, c);
      else pc.SetPixel(i, 0, c);
    }
    p.Style = style;
    p.Ones = ones;
    p.Zeros = zeros;
    // The stretched copy was made from the old pattern, so it has to be rebuilt even at the same
    // width.
    p.ScaledWidth = 0;
  }

  // Thick lines copy the pattern stretched by the thickness, so dashes grow with it.
  plat::TBitmap* source = &p.Pattern;
  if (width >= 2) {
    if (p.ScaledWidth != width) {
      try {
        // The bitmap layer refuses sides above 32768 pixels; thicker lines fail here.
        if (width > 32768 / kPatternLength) throw std::length_error("pattern too thick");
        const std::int32_t along = kPatternLength * width;
        if (vertical) p.Scaled.SetSize(width, along);
        else p.Scaled.SetSize(along, width);
        p.Scaled.Canvas().StretchDraw({0, 0, p.Scaled.Width(), p.Scaled.Height()}, p.Pattern);
      } catch (const std::exception&) {
        // Marks the bitmap as not built, so the next call tries again instead of using a half-made
        // picture.
        p.ScaledWidth = 0;
        RaiseError(vertical ? "Не удалось прорисовать паттерн вертикальной линии"
                            : "Не удалось прорисовать паттерн горизонтальной линии");
      }
      p.ScaledWidth = width;
    }
    source = &p.Scaled;
  }

  const std::int32_t step = vertical ? source->Height() : source->Width();
  try {
    // Each copy starts at the beginning of the pattern and the last one is cut to fit. A width of
    // 3 gives a step of 96, so a line of 100 pixels takes pieces of 96 and 4.
    for (std::int32_t done = 0; done < length; done += step) {
      const std::int32_t part = std::min(step, length - done);
      if (vertical) canvas.BitBlt(start.X, start.Y + done, width, part, source->Canvas(), 0, 0);
      else canvas.BitBlt(start.X + done, start.Y, part, width, source->Canvas(), 0, 0);
    }
  } catch (const std::exception&) {
    RaiseError(vertical ? "Ошибка рисования вертикальной линии"
                        : "Ошибка рисования горизонтальной линии");
  }
}

// Relies on CaptionWidth and CaptionHeight set by the caller beforehand. In a box from 0 to 200
// with a caption 50 wide and an indent of 10, left alignment starts at 10, centre at 75 and right
// at 140. The indent does not affect centring, and a caption wider than the box is not clipped.
void TCustomGroupBoxSkin::GetCaptionRect(const plat::TRect& rect, plat::TRect& caption) {
  std::int32_t left;
  switch (CaptionAlign) {
    case 1: left = rect.Left + (rect.Right - rect.Left) / 2 - CaptionWidth / 2; break;
    case 2: left = rect.Right - CaptionIndent - CaptionWidth; break;
    default: left = rect.Left + CaptionIndent; break;
  }
  caption = plat::Bounds(left, rect.Top, CaptionWidth, CaptionHeight);
}

// --- Skins ---

TSkinCustom::~TSkinCustom() = default;

void TSkinCustom::SetTool(std::uint8_t kind, std::unique_ptr<TSkinToolCustom> tool) {
  // Kinds skipped while growing hold null, which GetTool returns just as it does for a kind past
  // the end.
  if (kind >= FTools.size()) FTools.resize(kind + 1u);
  FTools[kind] = std::move(tool);
}

TSkinToolCustom* TSkinCustom::GetTool(std::uint8_t kind) const {
  return kind < FTools.size() ? FTools[kind].get() : nullptr;
}

// --- The skin manager ---

namespace {

// A registry entry: the map owns it as an object.
class TSkinClassEntry : public TObject {
 public:
  explicit TSkinClassEntry(TSkinClass skinClass) : Class(std::move(skinClass)) {}
  TSkinClass Class;
};

}  // namespace

// Kept out of the header so that the map type stays private to the implementation.
struct TSkinManager::TRegistry {
  TStrMap Classes{omObject};  // skin name -> TSkinClassEntry, sorted by name
};

TSkinManager::TSkinManager()
    : FRegistry(std::make_unique<TRegistry>()), FChangeSignal(std::make_unique<TSignal>(this)) {}

TSkinManager::~TSkinManager() = default;

void TSkinManager::RegisterSkin(const TSkinClass& skinClass) {
  auto entry = std::make_unique<TSkinClassEntry>(skinClass);
  // A throw here still frees the entry through the unique_ptr; release comes only after the map
  // has taken it.
  FRegistry->Classes.SetObject(skinClass.Name, entry.get());
  entry.release();  // the map owns it now
}

void TSkinManager::SetSkin(std::unique_ptr<TSkinCustom> skin) {
  // The old skin and its tools are destroyed before the new one is in place. A null skin is
  // accepted and leaves GetTool returning nullptr.
  FCurrent.reset();
  FCurrent = std::move(skin);
  // Counted before the signal, so a handler that compares Changes() already sees the new number.
  ++FChanges;
  FChangeSignal->Emit();
}

void TSkinManager::SelectSkin(const std::string& name) {
  // Returning early spares a needless rebuild and keeps the change signal quiet.
  if (FCurrent && name == FCurrent->GetSkinName()) return;
  const auto* entry = static_cast<TSkinClassEntry*>(FRegistry->Classes.GetObject(name));
  if (!entry || !entry->Class.Create) return;
  // The new skin is made before SetSkin runs, so a failing constructor leaves the current skin
  // untouched.
  SetSkin(entry->Class.Create());
}

std::string TSkinManager::GetCurrentName() const {
  return FCurrent ? FCurrent->GetSkinName() : std::string();
}

int TSkinManager::Count() const { return FRegistry->Classes.Count(); }

const TSkinClass& TSkinManager::GetSkinClass(int index) const {
  return static_cast<const TSkinClassEntry*>(FRegistry->Classes.GetEntry(index)->Value)->Class;
}

TSkinToolCustom* TSkinManager::GetTool(std::uint8_t kind) const {
  return FCurrent ? FCurrent->GetTool(kind) : nullptr;
}

const TSkinDecl& TSkinManager::GetSkinDecl(std::uint8_t kind) {
  if (kind > MaxKind()) RaiseError("Неопределенный тип скина");
  if (FDecls.empty()) {
    // The order must follow the sk constants: index 9 is the grid header. Raising MaxKind without
    // adding a name would leave a null pointer, from which std::string cannot be built.
    static constexpr std::array<const char*, MaxKind() + 1> kNames = {
        "Панель", "Редактор", "Кнопка", "Форма", "Заголовок формы", "Закладка", "Страница",
        "Элемент", "Полоса прокрутки", "Заголовок сетки", "Панель группировки",
        "Панель группировки (легкий стиль)", "Разделитель"};
    for (std::uint8_t k = 0; k <= MaxKind(); ++k) {
      // Each declaration is a separate heap object, so references handed out do not depend on the
      // vector's storage.
      FDecls.push_back(std::make_unique<TSkinDecl>(kNames[k], k));
    }
  }
  return *FDecls[kind];
}

namespace {

// Runs inside the static initialisation of SkinManager(), so the skin built here must not call
// SkinManager() from its constructors. The initial SetSkin counts as a change, so Changes() starts
// at 1.
std::unique_ptr<TSkinManager> MakeSkinManager() {
  auto manager = std::make_unique<TSkinManager>();
  manager->RegisterSkin(TSkinStandart::SkinClass());
  manager->SetSkin(std::make_unique<TSkinStandart>());
  manager->RegisterSkin(TSkinLite::SkinClass());
  return manager;
}

}  // namespace

TSkinManager& SkinManager() {
  static const std::unique_ptr<TSkinManager> manager = MakeSkinManager();
  return *manager;
}

// --- Gradients ---

void FillGradient(plat::TCanvas& canvas, const plat::TRect& rect, plat::TColor first,
                  std::uint8_t direction, plat::TColor second) {
  plat::TRect r = rect;
  // An inverted rectangle collapses to zero size at its left or top edge: Left 10 and Right 4
  // become 10 and 10.
  r.Right = std::max(r.Right, r.Left);
  r.Bottom = std::max(r.Bottom, r.Top);
  // Only direction 1 runs top to bottom; every other value is treated as left to right.
  canvas.GradientFill(r, plat::ColorToRGB(first), plat::ColorToRGB(second), direction == 1);
}

void FillBitmapGradient(plat::TColor top, plat::TColor bottom, plat::TBitmap& bitmap) {
  FillGradient(bitmap.Canvas(), {0, 0, bitmap.Width(), bitmap.Height()}, top, 1, bottom);
}

}  // namespace kr
