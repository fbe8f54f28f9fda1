// The screen: one in-memory picture (cairo ARGB32 of the back end's size) that composes every
// top-level window of the process (the main window, popups, menus, the notice window, drag
// images) in z-order with a topmost layer above the normal one. Each top-level window paints
// into a backing store of its own; composing copies them through their window regions, then
// XOR outlines drawn "on the screen" and the caret go on top. A window that lies whole on the
// screen, with no region and no window above it, paints straight into the screen's pixels
// instead (its store is a view of them), so that composing it copies nothing. System metrics
// and the desktop work area are answered here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/cursors.h"
#include "platform/gui/region.h"
#include "platform/gui/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kr::plat {

class TControl;
class TWinControl;

class TScreen {
 public:
  explicit TScreen(TSize size);
  ~TScreen();
  TScreen(const TScreen&) = delete;
  TScreen& operator=(const TScreen&) = delete;

  std::int32_t Width() const { return FSize.cx; }
  std::int32_t Height() const { return FSize.cy; }
  // The desktop work area (the screen less task bars); the whole screen unless set.
  TRect WorkAreaRect() const { return FWorkArea; }
  void SetWorkAreaRect(const TRect& rect) { FWorkArea = rect; }
  // Gives the screen a new size (the program's window was resized): the picture is composed
  // anew whole, each window repainting itself; the work area becomes the whole new screen
  // until set again. At least one pixel each way.
  void SetSize(TSize size);

  // The cursor shown over every window while not crDefault (the VCL's Screen.Cursor).
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor cursor);
  // The cursor the screen shows now.
  TCursor ShownCursor() const { return FShownCursor; }
  void ShowCursorKind(TCursor cursor);

  // --- Top-level windows (bottom first; the topmost layer after the normal one) ---
  void AddWindow(TWinControl* window);
  void RemoveWindow(TWinControl* window);
  void BringToFront(TWinControl* window);
  void SendToBack(TWinControl* window);
  void LayerChanged(TWinControl* window);
  const std::vector<TWinControl*>& Windows() const { return FWindows; }
  // The top-level window under a screen point (its window region counted, windows that answer
  // WM_NCHITTEST with HTTRANSPARENT looked through); nullptr for none.
  TWinControl* WindowAt(TPoint screenPoint) const;
  // The control under a screen point (the deepest enabled and visible one).
  TControl* ControlAt(TPoint screenPoint) const;

  // --- Painting ---
  // Marks a rectangle of a top-level window (its own coordinates) for repainting.
  void InvalidateWindowRect(TWinControl* window, const TRect& rect);
  // Marks a screen rectangle for composing again (a window moved, was shown or hidden).
  void InvalidateScreenRect(const TRect& rect);
  bool NeedsPaint() const;
  // Paints every marked area (each control's WM_PAINT in tree order, parents first), composes
  // and presents to the back end.
  void PaintAndCompose();
  // Paints one window's marked area now (the control's Update): only its part inside `within`
  // (window coordinates) when given, the rest staying marked for the next pass.
  void PaintWindowNow(TWinControl* window, const TRect* within = nullptr);
  // Moves the painted pixels of a top-level window's backing store by (dx, dy): the pixels of
  // `source` that are up to date (not marked for repainting) go to where the move puts them,
  // as far as that lies inside `within` (window coordinates). Answers the part of `within` that
  // got such pixels; the caller marks the rest of what it scrolled for repainting.
  TRegion ScrollWindowPixels(TWinControl* window, const TRegion& source, std::int32_t dx,
                             std::int32_t dy, const TRegion& within);

  // What the windows painted since the last ResetPainted (screen coordinates): the tests and
  // benchmarks read what a change repainted.
  const TRegion& Painted() const { return FPainted; }
  void ResetPainted() { FPainted.Clear(); }

  // --- Drawing on the screen ---
  // Draws a dotted focus rectangle with XOR in screen coordinates; drawing the same rectangle
  // again erases it.
  void DrawFocusRectXor(const TRect& screenRect);
  // The caret: a rectangle of screen coordinates shown inverted while `visible`.
  void SetCaretRect(const TRect& screenRect, bool visible);

  // The composed picture (ARGB32); composing first when something is marked.
  cairo_surface_t* Surface();
  // Writes the composed screen as a PNG (file name in UTF-8); false when it cannot be written.
  bool SaveToPng(const std::string& fileName);
  // The colour of a composed pixel; clNone outside the screen.
  TColor Pixel(std::int32_t x, std::int32_t y);

 private:
  struct TWindowStore;
  TWindowStore* StoreOf(TWinControl* window) const;
  void PaintWindow(TWindowStore& store, const TRect* within = nullptr);
  void Compose();
  // Turns the stores that may paint straight into the screen into views of it, and back into
  // stores of their own those that no longer may (moved, hidden, covered, given a region).
  void SyncDirectStores();
  bool MayPaintDirect(const TWindowStore& store, std::size_t zOrder) const;
  // Whether the window at zOrder lies whole on the screen, with no region and no window above.
  bool FreeToPaintDirect(std::size_t zOrder) const;
  // Makes the store a view of the screen's pixels at rect (of the store's new size).
  void ViewScreenAt(TWindowStore& store, const TRect& rect);
  // XORs the marks (outlines and caret) that the screen's pixels carry now within `within` of
  // `surface`, whose (0, 0) lies at `origin` on the screen: on the screen itself this takes
  // them off or puts them back.
  void ToggleShownMarks(cairo_surface_t* surface, TPoint origin, TSize size, const TRegion& within) const;
  static TRect WindowScreenRect(TWinControl* window);

  TSize FSize;
  TRect FWorkArea;
  cairo_surface_t* FSurface = nullptr;
  std::vector<TWinControl*> FWindows;
  std::vector<std::unique_ptr<TWindowStore>> FStores;
  TRegion FScreenDirty;
  TRegion FPainted;
  TRegion FPresentDirty;  // changed on the screen outside composing (a window made direct)
  std::vector<TRect> FXorRects;
  TRect FCaret;
  bool FCaretVisible = false;
  // The marks as the screen's pixels carry them (as of the last compose).
  std::vector<TRect> FShownXorRects;
  TRect FShownCaret;
  bool FShownCaretVisible = false;
  TCursor FCursor = crDefault;
  TCursor FShownCursor = crArrow;
};

// System metrics (GetSystemMetrics numbers and the classic values).
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
int GetSystemMetrics(int index);

}  // namespace kr::plat
