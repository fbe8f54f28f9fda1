// Skins: every control paints its frame and background through the painting tool of its skin
// kind in the current skin. The skin manager registers skins by name and keeps the current one;
// a tool is shared by every control of its kind, so a caller sets the colours it owns before
// each painting call: GetTool, BeginPaint, colours, one painting call, EndPaint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/root_object.h"
#include "foundation/containers/signals.h"
#include "platform/gui/canvas.h"
#include "platform/gui/types.h"

namespace kr {

// Frame styles, in stored order (values 0 to 6).
enum TFrameStyle : std::uint8_t { fsSolid, fsDot, fsDash, fsLongDash, fsDashDot, fsRaised, fsSunken };

// Sides of a frame as a set of bits.
using TSkinBoxSides = std::uint8_t;
constexpr TSkinBoxSides fsLeft = 1;
constexpr TSkinBoxSides fsTop = 2;
constexpr TSkinBoxSides fsRight = 4;
constexpr TSkinBoxSides fsBottom = 8;
constexpr TSkinBoxSides fsAllSides = 15;

// Draw state bits that a control hands to its tool; the other bits are free for subclasses.
using TDrawState = std::uint8_t;
constexpr TDrawState dsPressed = 1;
constexpr TDrawState dsFocused = 2;
constexpr TDrawState dsHot = 4;
constexpr TDrawState dsDisabled = 8;

// Skin kinds.
constexpr std::uint8_t skPanel = 0;
constexpr std::uint8_t skEditor = 1;
constexpr std::uint8_t skButton = 2;
constexpr std::uint8_t skForm = 3;
constexpr std::uint8_t skFormHeader = 4;
constexpr std::uint8_t skTab = 5;
constexpr std::uint8_t skPage = 6;
constexpr std::uint8_t skItem = 7;
constexpr std::uint8_t skScrollBar = 8;
constexpr std::uint8_t skGridHeader = 9;
constexpr std::uint8_t skGroupBox = 10;
constexpr std::uint8_t skGroupBoxLight = 11;
constexpr std::uint8_t skSplitter = 12;

// One skin kind: its display name in the designers' style lists.
class TSkinDecl : public TObject {
 public:
  TSkinDecl(std::string name, std::uint8_t kind) : Name(std::move(name)), Kind(kind) {}
  std::string Name;
  std::uint8_t Kind;
};

// The painting tool of one skin kind.
class TSkinToolCustom : public TObject {
 public:
  TSkinToolCustom();
  ~TSkinToolCustom() override;

  // Binds the canvas: "Попытка выполнить двойной BeginPaint" when one is bound already.
  void BeginPaint(plat::TCanvas& canvas);
  // Unbinds it: "Повторный вызов метода" when none is bound.
  void EndPaint();
  plat::TCanvas* Canvas() const { return FCanvas; }

  virtual void PaintFrame(const plat::TRect& rect, TFrameStyle style, std::int32_t width,
                          TSkinBoxSides sides, TDrawState state);
  virtual void GetInnerRect(const plat::TRect& rect, TFrameStyle style, plat::TRect& inner,
                            std::int32_t width, TSkinBoxSides sides);
  virtual void PaintBackground(const plat::TRect& rect, TDrawState state);

  plat::TColor FrameColor = 0x000000;
  plat::TColor GapColor = 0xF0F0F0;
  plat::TColor BackColor = 0xC0C0C0;
  plat::TColor HighlightColor = 0xE06828;
  plat::TColor ParentColor = 0xC0C0C0;

 protected:
  // The colour C in a draw state: hot lightens, focused mixes in HighlightColor (weight
  // nearest 200·k of 256), disabled mixes in silver (100 of 256).
  plat::TColor StateColor(plat::TColor color, TDrawState state, double k) const;
  // The bound canvas; painting without BeginPaint raises "Рисование без BeginPaint".
  plat::TCanvas& PaintCanvas() const;
  void DrawSides(const plat::TRect& rect, TFrameStyle style, TSkinBoxSides sides, std::int32_t width);
  void DrawFrameLine(plat::TPoint start, TFrameStyle style, bool vertical, std::int32_t width,
                     std::int32_t length);
  // The draw state of the frame being painted.
  TDrawState FFrameState = 0;

 private:
  plat::TCanvas* FCanvas = nullptr;
  struct TPatterns;
  std::unique_ptr<TPatterns> FPatterns;  // pattern bitmaps, made on demand
};

// Tools of group boxes: the caption's place on the frame.
class TCustomGroupBoxSkin : public TSkinToolCustom {
 public:
  virtual void GetCaptionRect(const plat::TRect& rect, plat::TRect& caption);
  std::int32_t CaptionWidth = 0;
  std::int32_t CaptionHeight = 0;
  std::uint8_t CaptionAlign = 0;  // 0 left, 1 centre, 2 right
  std::int32_t CaptionIndent = 10;
};

// A skin: one tool per kind, made by the skin's constructor.
class TSkinCustom : public TObject {
 public:
  ~TSkinCustom() override;
  virtual std::string GetSkinName() const = 0;
  // Stores the tool at the kind (the skin owns it), growing the list as needed.
  void SetTool(std::uint8_t kind, std::unique_ptr<TSkinToolCustom> tool);
  TSkinToolCustom* GetTool(std::uint8_t kind) const;

 private:
  std::vector<std::unique_ptr<TSkinToolCustom>> FTools;
};

// What the registry keeps of a skin class: its name and how to make one.
struct TSkinClass {
  std::string Name;
  std::unique_ptr<TSkinCustom> (*Create)() = nullptr;
};

class TSkinManager : public TObject {
 public:
  TSkinManager();
  ~TSkinManager() override;

  // Enters the class under its name; a later class of the same name replaces the earlier one.
  void RegisterSkin(const TSkinClass& skinClass);
  // Frees the current skin, makes the given one current and fires the change signal.
  void SetSkin(std::unique_ptr<TSkinCustom> skin);
  // Makes a skin of the registered class current unless it is current already; an unknown name
  // changes nothing.
  void SelectSkin(const std::string& name);
  std::string GetCurrentName() const;
  TSkinCustom* CurrentSkin() const { return FCurrent.get(); }
  // Registered skins in the registry's order (sorted by name).
  int Count() const;
  const TSkinClass& GetSkinClass(int index) const;
  // The current skin's tool of the kind (nullptr without a skin).
  TSkinToolCustom* GetTool(std::uint8_t kind) const;
  // "Неопределенный тип скина" outside 0..MaxKind.
  const TSkinDecl& GetSkinDecl(std::uint8_t kind);
  static constexpr std::uint8_t MaxKind() { return 12; }
  // Fired after the current skin changed.
  TSignal& ChangeSignal() { return *FChangeSignal; }
  // How many times the current skin changed: sizes measured under another skin are stale.
  std::uint64_t Changes() const { return FChanges; }

 private:
  struct TRegistry;
  std::unique_ptr<TRegistry> FRegistry;
  std::unique_ptr<TSkinCustom> FCurrent;
  std::vector<std::unique_ptr<TSkinDecl>> FDecls;
  std::unique_ptr<TSignal> FChangeSignal;
  std::uint64_t FChanges = 0;
};

// The one skin manager of the program, made at the first call with the standard skin current
// and the light skin registered.
TSkinManager& SkinManager();

// Whether the tool's PaintBackground fills its rectangle with one solid colour: the tools known
// to, not classes derived from them, which may paint otherwise.
bool PaintsSolidBackground(const TSkinToolCustom& tool);
// Whether the tool's PaintBackground sets every pixel of its rectangle: the solid ones above
// and the form header's gradient (the same exact-type rule).
bool PaintsWholeBackground(const TSkinToolCustom& tool);
// Whether the group-box tool's background and frame together fill every pixel of the box: the
// framed tools known to (not the light ones, not derived classes).
bool PaintsWholeGroupBox(const TSkinToolCustom& tool);
// Whether the form tool's frame of this style fills every pixel between the control's edge and
// its inner rectangle: the form tools known to, with a bevel (their rings fill the width).
bool PaintsWholeFormFrame(const TSkinToolCustom& tool, TFrameStyle style);
// Whether the edit tool's background and frame of this style, width and sides together fill
// every pixel: the edit tools known to, with a bevel of one pixel on all four sides.
bool PaintsWholeEdit(const TSkinToolCustom& tool, TFrameStyle style, std::int32_t width,
                     TSkinBoxSides sides);

// The current skin's tool of the kind; nullptr without a skin or for a kind no skin has.
inline TSkinToolCustom* SkinToolOf(std::uint8_t kind) {
  return kind <= TSkinManager::MaxKind() ? SkinManager().GetTool(kind) : nullptr;
}

// The skin tool stays bound to one canvas for one painting call only, also when it fails.
template <class Paint>
void PaintWithTool(TSkinToolCustom& tool, plat::TCanvas& canvas, Paint paint) {
  tool.BeginPaint(canvas);
  try {
    paint(tool);
  } catch (...) {
    tool.EndPaint();
    throw;
  }
  tool.EndPaint();
}

// Linear gradient: direction 0 left to right, 1 top to bottom; negative sizes count as 0.
void FillGradient(plat::TCanvas& canvas, const plat::TRect& rect, plat::TColor first,
                  std::uint8_t direction, plat::TColor second);
// The whole bitmap top to bottom.
void FillBitmapGradient(plat::TColor top, plat::TColor bottom, plat::TBitmap& bitmap);

}  // namespace kr
