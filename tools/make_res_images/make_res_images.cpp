// Draws the program's built-in pictures and writes each as a bitmap cell file into the image
// folder given on the command line: the "res" store's pictures as "res/<name>.kri", the built-in
// system pictures of the "sys" store as "sys/<name>.kri" (a name's folders, "ext\login", become
// sub-folders). The files are kept in the repository (ui/images/) and built into the program;
// run this again after changing a picture here:
//
//   make_res_images ui/images
//
// The pictures are flat shapes drawn with 5 x 5 samples per pixel, 32-bit with straight alpha.
// A cell is written as the program's own resources are: bitmap cell version 513, pixels deflated
// at zlib level 9, the MD5 digest of the payload in the header.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/text/md5.h"

namespace {

using TShape = std::function<bool(double x, double y)>;

struct TColor {
  double R, G, B, A = 1.0;  // 0..1
};

TColor Hex(std::uint32_t rgb, double alpha = 1.0) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// A colour for each point of the picture.
using TPaint = std::function<TColor(double x, double y)>;

// From one colour at (x0, y0) to another at (x1, y1), even across the line between them.
TPaint Gradient(double x0, double y0, TColor c0, double x1, double y1, TColor c1) {
  return [=](double x, double y) {
    const double vx = x1 - x0, vy = y1 - y0;
    const double t = std::clamp(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return TColor{c0.R + (c1.R - c0.R) * t, c0.G + (c1.G - c0.G) * t, c0.B + (c1.B - c0.B) * t,
                  c0.A + (c1.A - c0.A) * t};
  };
}

// --- Shapes, in pixel units from the top-left corner -------------------------------------------

TShape Circle(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

TShape RoundRect(double x0, double y0, double x1, double y1, double radius) {
  return [=](double x, double y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const double dx = std::max({x0 + radius - x, 0.0, x - (x1 - radius)});
    const double dy = std::max({y0 + radius - y, 0.0, y - (y1 - radius)});
    return dx * dx + dy * dy <= radius * radius;
  };
}

// A stroke of the given width between two points, with round ends.
TShape Line(double ax, double ay, double bx, double by, double width) {
  return [=](double x, double y) {
    const double vx = bx - ax, vy = by - ay;
    const double length2 = vx * vx + vy * vy;
    double t = length2 > 0 ? ((x - ax) * vx + (y - ay) * vy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = x - (ax + t * vx), dy = y - (ay + t * vy);
    return dx * dx + dy * dy <= width * width / 4;
  };
}

TShape Ellipse(double cx, double cy, double rx, double ry) {
  return [=](double x, double y) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
  };
}

TShape Rect(double x0, double y0, double x1, double y1) { return RoundRect(x0, y0, x1, y1, 0); }

TShape Polygon(std::vector<std::pair<double, double>> points) {
  return [points = std::move(points)](double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const auto [xi, yi] = points[i];
      const auto [xj, yj] = points[j];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}

// A stroke along a circle from one angle to another (degrees, clockwise on the screen from
// the right), with round ends.
TShape Arc(double cx, double cy, double r, double width, double from, double to) {
  const double pi = std::acos(-1.0);
  const double a0 = from * pi / 180, a1 = to * pi / 180;
  TShape end0 = Circle(cx + r * std::cos(a0), cy + r * std::sin(a0), width / 2);
  TShape end1 = Circle(cx + r * std::cos(a1), cy + r * std::sin(a1), width / 2);
  return [=](double x, double y) {
    if (end0(x, y) || end1(x, y)) return true;
    const double d = std::hypot(x - cx, y - cy);
    if (std::abs(d - r) > width / 2) return false;
    double a = std::atan2(y - cy, x - cx);
    while (a < a0) a += 2 * pi;
    return a <= a1;
  };
}

TShape Union(std::vector<TShape> shapes) {
  return [shapes = std::move(shapes)](double x, double y) {
    for (const TShape& shape : shapes)
      if (shape(x, y)) return true;
    return false;
  };
}

TShape Minus(TShape a, TShape b) {
  return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

TShape Intersect(TShape a, TShape b) {
  return [=](double x, double y) { return a(x, y) && b(x, y); };
}

// A shape drawn for one place and size, moved to (left, top) and scaled by the factor.
TShape Place(TShape shape, double left, double top, double scale) {
  return [=](double x, double y) { return shape((x - left) / scale, (y - top) / scale); };
}

TShape Check(double x0, double y0, double x1, double y1, double x2, double y2, double width) {
  return Union({Line(x0, y0, x1, y1, width), Line(x1, y1, x2, y2, width)});
}

TShape Cross(double x0, double y0, double x1, double y1, double width) {
  return Union({Line(x0, y0, x1, y1, width), Line(x1, y0, x0, y1, width)});
}

// --- Pictures ----------------------------------------------------------------------------------

class TPicture {
 public:
  TPicture(std::string name, int width, int height, int frames = 1, int frameRate = 0)
      : Name(std::move(name)), Width(width), Height(height), Frames(frames), FrameRate(frameRate),
        FPixels(static_cast<std::size_t>(width) * height * frames * 4, 0.0) {}

  // Paints the shape over a frame ("over" with premultiplied sums, straight alpha at the end).
  void Fill(int frame, const TShape& shape, TColor color) {
    Fill(frame, shape, [color](double, double) { return color; });
  }
  // The same with a colour that changes across the picture (taken at the pixel's centre).
  void Fill(int frame, const TShape& shape, const TPaint& paint) {
    constexpr int kSamples = 5;
    for (int py = 0; py < Height; ++py) {
      for (int px = 0; px < Width; ++px) {
        int hits = 0;
        for (int sy = 0; sy < kSamples; ++sy)
          for (int sx = 0; sx < kSamples; ++sx)
            hits += shape(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples);
        if (hits == 0) continue;
        const TColor color = paint(px + 0.5, py + 0.5);
        const double a = color.A * hits / (kSamples * kSamples);
        double* p = Pixel(frame, px, py);
        p[0] = color.R * a + p[0] * (1 - a);
        p[1] = color.G * a + p[1] * (1 - a);
        p[2] = color.B * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
      }
    }
  }
  void FillAll(const TShape& shape, TColor color) {
    for (int f = 0; f < Frames; ++f) Fill(f, shape, color);
  }
  void FillAll(const TShape& shape, const TPaint& paint) {
    for (int f = 0; f < Frames; ++f) Fill(f, shape, paint);
  }

  // The pixel block: blue, green, red, alpha bytes, frames one after another. A pixel nobody
  // painted keeps the colour of the first shape so that resizing does not darken the edges.
  std::vector<std::uint8_t> Bytes(TColor background) const {
    std::vector<std::uint8_t> bytes(FPixels.size());
    for (std::size_t i = 0; i < FPixels.size(); i += 4) {
      const double a = FPixels[i + 3];
      const double r = a > 0 ? FPixels[i] / a : background.R;
      const double g = a > 0 ? FPixels[i + 1] / a : background.G;
      const double b = a > 0 ? FPixels[i + 2] / a : background.B;
      bytes[i] = ToByte(b);
      bytes[i + 1] = ToByte(g);
      bytes[i + 2] = ToByte(r);
      bytes[i + 3] = ToByte(a);
    }
    return bytes;
  }

  std::string Name;
  int Width, Height, Frames, FrameRate;

 private:
  static std::uint8_t ToByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  }
  double* Pixel(int frame, int x, int y) {
    return &FPixels[((static_cast<std::size_t>(frame) * Height + y) * Width + x) * 4];
  }
  std::vector<double> FPixels;  // premultiplied red, green, blue, alpha
};

const TColor kRed = Hex(0xD93B30);
const TColor kGreen = Hex(0x2E9E48);
const TColor kBlue = Hex(0x2F7ED8);
const TColor kIndigo = Hex(0x4F62C9);
const TColor kAmber = Hex(0xF2B51D);
const TColor kWhite = Hex(0xFFFFFF);
const TColor kInk = Hex(0x3A3A3A);
const TColor kControl = Hex(0x505050);
const TColor kFrame = Hex(0x8C8C8C);

// "i" in a circle of the size.
TShape LetterI(double s) {
  return Union({Circle(s * 0.5, s * 0.29, s * 0.075), Line(s * 0.5, s * 0.45, s * 0.5, s * 0.74, s * 0.13)});
}

TShape QuestionMark(double s) {
  return Union({Arc(s * 0.5, s * 0.38, s * 0.14, s * 0.11, 190, 410),
                Line(s * 0.5 + s * 0.14 * std::cos(0.87), s * 0.38 + s * 0.14 * std::sin(0.87),
                     s * 0.5, s * 0.6, s * 0.11),
                Circle(s * 0.5, s * 0.75, s * 0.07)});
}

TShape Exclamation(double s, double top, double bottom) {
  return Union({Line(s * 0.5, top, s * 0.5, bottom, s * 0.12), Circle(s * 0.5, bottom + s * 0.165, s * 0.07)});
}

std::vector<std::pair<TPicture, TColor>> DrawPictures() {
  std::vector<std::pair<TPicture, TColor>> all;
  auto add = [&all](TPicture picture, TColor edge) { all.emplace_back(std::move(picture), edge); };

  {  // apply: a white check on a green tile
    TPicture p("apply", 32, 32);
    p.FillAll(RoundRect(2, 2, 30, 30, 6), kGreen);
    p.FillAll(Check(8.5, 16.5, 13.5, 21.5, 23.5, 10.5, 3.6), kWhite);
    add(std::move(p), kGreen);
  }
  {  // cancel: a red cross
    TPicture p("cancel", 32, 32);
    p.FillAll(Cross(8, 8, 24, 24, 5), kRed);
    add(std::move(p), kRed);
  }
  {  // check box: an empty box, then the box checked
    TPicture p("ctl_checkbox", 16, 16, 2, 5);
    p.FillAll(RoundRect(1.5, 1.5, 14.5, 14.5, 2.5), kFrame);
    p.FillAll(RoundRect(2.5, 2.5, 13.5, 13.5, 1.5), kWhite);
    p.Fill(1, Check(4.6, 8.2, 7, 10.8, 11.6, 5.2, 2.1), kInk);
    add(std::move(p), kFrame);
  }
  {  // close: a thin cross
    TPicture p("ctl_close", 12, 12);
    p.FillAll(Cross(2.5, 2.5, 9.5, 9.5, 1.8), kControl);
    add(std::move(p), kControl);
  }
  {  // combo box button: a down arrow
    TPicture p("ctl_combo_down", 11, 11);
    p.FillAll(Polygon({{1.5, 3.5}, {9.5, 3.5}, {5.5, 8}}), kControl);
    add(std::move(p), kControl);
  }
  {  // maximize: a window outline with a thick title edge
    TPicture p("ctl_maximize", 12, 12);
    p.FillAll(Minus(RoundRect(1, 1, 11, 11, 0.5), RoundRect(2.3, 3.6, 9.7, 9.7, 0)), kControl);
    add(std::move(p), kControl);
  }
  {  // radio button: an empty circle, then the circle with its dot
    TPicture p("ctl_radio", 16, 16, 2, 5);
    p.FillAll(Circle(8, 8, 6.7), kFrame);
    p.FillAll(Circle(8, 8, 5.7), kWhite);
    p.Fill(1, Circle(8, 8, 2.8), kInk);
    add(std::move(p), kFrame);
  }
  {  // scroll arrows
    TPicture down("ctl_scroll_down", 9, 9);
    down.FillAll(Polygon({{1, 2.5}, {8, 2.5}, {4.5, 6.5}}), kControl);
    add(std::move(down), kControl);
    TPicture left("ctl_scroll_left", 9, 9);
    left.FillAll(Polygon({{6.5, 1}, {6.5, 8}, {2.5, 4.5}}), kControl);
    add(std::move(left), kControl);
    TPicture right("ctl_scroll_right", 9, 9);
    right.FillAll(Polygon({{2.5, 1}, {2.5, 8}, {6.5, 4.5}}), kControl);
    add(std::move(right), kControl);
  }
  {  // scroll thumbs: a grey bar with three grip lines across it
    const TColor bar = Hex(0xA6A6A6), grip = Hex(0xE6E6E6);
    TPicture horiz("ctl_scroll_thumb_horiz", 18, 10);
    horiz.FillAll(RoundRect(0.5, 0.5, 17.5, 9.5, 3), bar);
    for (double x : {6.5, 9.0, 11.5}) horiz.FillAll(Line(x, 3, x, 7, 1.1), grip);
    add(std::move(horiz), bar);
    TPicture vert("ctl_scroll_thumb_vert", 10, 18);
    vert.FillAll(RoundRect(0.5, 0.5, 9.5, 17.5, 3), bar);
    for (double y : {6.5, 9.0, 11.5}) vert.FillAll(Line(3, y, 7, y, 1.1), grip);
    add(std::move(vert), bar);
  }
  {
    TPicture up("ctl_scroll_up", 9, 9);
    up.FillAll(Polygon({{1, 6.5}, {8, 6.5}, {4.5, 2.5}}), kControl);
    add(std::move(up), kControl);
  }
  {  // error: a white cross in a red disc
    TPicture p("error", 64, 64);
    p.FillAll(Circle(32, 32, 29), kRed);
    p.FillAll(Cross(22, 22, 42, 42, 7), kWhite);
    add(std::move(p), kRed);
  }
  {  // folder: a back sheet with a tab and a lighter front
    TPicture p("folder", 65, 65);
    p.FillAll(Union({RoundRect(4, 10, 28, 22, 3), RoundRect(4, 15, 61, 56, 3)}), Hex(0xD99A1E));
    p.FillAll(Polygon({{4, 56}, {10, 25}, {63, 25}, {57.5, 56}}), Hex(0xF5C547));
    add(std::move(p), Hex(0xD99A1E));
  }
  {  // help: a white question mark in an indigo disc
    TPicture p("help", 64, 64);
    p.FillAll(Circle(32, 32, 29), kIndigo);
    p.FillAll(QuestionMark(64), kWhite);
    add(std::move(p), kIndigo);
  }
  {  // info: a white "i" in a blue disc
    TPicture p("info", 64, 64);
    p.FillAll(Circle(32, 32, 29), kBlue);
    p.FillAll(LetterI(64), kWhite);
    add(std::move(p), kBlue);
  }
  {  // ok: a green check
    TPicture p("ok", 32, 32);
    p.FillAll(Check(6, 16.5, 13, 23.5, 26.5, 9, 5), kGreen);
    add(std::move(p), kGreen);
  }
  {  // warning: a dark "!" in an amber triangle with rounded corners
    TPicture p("warning", 64, 64);
    const double r = 5;
    p.FillAll(Union({Polygon({{32, 6}, {60 - r * 0.2, 56}, {4 + r * 0.2, 56}}),
                     Line(32, 8, 58, 54, 2 * r * 0.8), Line(58, 54, 6, 54, 2 * r * 0.8),
                     Line(6, 54, 32, 8, 2 * r * 0.8)}),
              kAmber);
    p.FillAll(Exclamation(64, 23, 40), kInk);
    add(std::move(p), kAmber);
  }
  return all;
}

// --- System pictures ---------------------------------------------------------------------------
//
// The built-in pictures of the "sys" store: the icons the program's own dialogs and actions ask
// for (32 x 32, drawn in a 32-pixel box) and the pictures of the login (a banner for the top of
// the login dialog, the start picture of an automatic login).

const TColor kNavy = Hex(0x1D4FA8);
const TColor kPale = Hex(0xCFE0F6);
const TColor kGrey = Hex(0x8E98A4);
const TColor kWood = Hex(0x9A6232);
const TColor kLightWood = Hex(0xD9A566);
const TColor kDarkAmber = Hex(0xB7860B);

// A person from the shoulders up: a head above rounded shoulders, a gap between them; `grow`
// widens the outline (for the light rim that keeps the icon apart from a dark title bar).
TShape Person(double grow = 0) {
  return Union({Circle(16, 9.5, 6 + grow),
                Minus(Intersect(Ellipse(16, 29.5, 11.5 + grow, 11 + grow), Rect(0, 0, 32, 30 + grow)),
                      Circle(16, 9.5, 7.8 - grow))});
}

// The person of the icons that add a tool at the lower right: smaller and to the left.
TShape SidePerson(double grow = 0) { return Place(Person(grow / 0.85), -2, 3, 0.85); }

const TColor kRim = Hex(0xFFFFFF, 0.9);

// A key from its ring (upper left) to its bit (lower right), every stroke grown by `grow`.
TShape Key(double grow) {
  TShape ring = Circle(21, 19, 4.6 + grow);
  if (grow <= 0) ring = Minus(ring, Circle(21, 19, 1.7 - grow));
  return Union({ring, Line(23.5, 21.5, 29.3, 27.3, 2.8 + 2 * grow),
                Line(27.2, 25.2, 25.3, 27.1, 2.4 + 2 * grow),
                Line(29.2, 27.2, 27.7, 28.7, 2.4 + 2 * grow)});
}

// A pencil from its tip (lower left) up to the right: the painted body, the wooden point with
// its lead and the eraser; `grow` widens the whole outline (for the gap around it).
struct TPencil {
  TShape Body, Wood, Lead, Eraser, Outline;
};
TPencil Pencil(double grow) {
  const double tipX = 15.5, tipY = 30, halfWidth = 2.6;
  const double ux = std::sqrt(0.5), uy = -std::sqrt(0.5);  // along the pencil
  const double nx = std::sqrt(0.5), ny = std::sqrt(0.5);   // across it
  auto at = [&](double along, double across) {
    return std::pair{tipX + ux * along + nx * across, tipY + uy * along + ny * across};
  };
  auto band = [&](double from, double to, double w) {
    return Polygon({at(from, w), at(to, w), at(to, -w), at(from, -w)});
  };
  TPencil p;
  p.Wood = Polygon({at(0, 0), at(5, halfWidth), at(5, -halfWidth)});
  p.Lead = Polygon({at(0, 0), at(1.9, halfWidth * 0.38), at(1.9, -halfWidth * 0.38)});
  p.Body = band(5, 15, halfWidth);
  p.Eraser = band(15, 18, halfWidth);
  p.Outline = Union({Polygon({at(-grow * 1.6, 0), at(5, halfWidth + grow), at(5, -halfWidth - grow)}),
                     band(5, 18 + grow, halfWidth + grow)});
  return p;
}

// An arrow pointing right, its shaft from x0 and its point at x1, on the line y.
TShape ArrowRight(double x0, double x1, double y, double grow) {
  const double head = 7.5;
  return Union({Line(x0, y, x1 - head + 1, y, 3.4 + 2 * grow),
                Polygon({{x1 - head - grow, y - 6.5 - grow * 1.6},
                         {x1 + grow * 1.6, y},
                         {x1 - head - grow, y + 6.5 + grow * 1.6}})});
}

// A window of the program: a blue frame with its title band and a white inside.
void Window(TPicture& p, double x0, double y0, double x1, double y1) {
  p.FillAll(RoundRect(x0, y0, x1, y1, 2.5), Gradient(0, y0, kBlue, 0, y1, kNavy));
  p.FillAll(Rect(x0 + 2, y0 + 5, x1 - 2, y1 - 2), kWhite);
}

// A round clock face: a rim, ticks at the quarters, and hands at about ten past ten.
void ClockFace(TPicture& p, double cx, double cy, double r, TColor rim) {
  p.FillAll(Circle(cx, cy, r), rim);
  p.FillAll(Circle(cx, cy, r - 2), kWhite);
  for (int q = 0; q < 4; ++q) {
    const double a = q * std::acos(-1.0) / 2;
    p.FillAll(Line(cx + std::cos(a) * (r - 3), cy + std::sin(a) * (r - 3), cx + std::cos(a) * (r - 5),
                   cy + std::sin(a) * (r - 5), 1.5),
              kGrey);
  }
  p.FillAll(Union({Line(cx, cy, cx - r * 0.38, cy - r * 0.3, 2.1), Line(cx, cy, cx + r * 0.2, cy - r * 0.6, 1.7)}),
            kInk);
  p.FillAll(Circle(cx, cy, 1.5), kInk);
}

// The login's sign: a person with a key, on a white disc, centred at (cx, cy) with the radius.
void LoginEmblem(TPicture& p, double cx, double cy, double r) {
  p.FillAll(Circle(cx, cy, r), Hex(0xFFFFFF, 0.18));
  p.FillAll(Circle(cx, cy, r * 0.86), kWhite);
  const double scale = r * 1.5 / 32, left = cx - 16 * scale, top = cy - 17 * scale;
  p.FillAll(Place(Minus(SidePerson(), Key(1.4)), left, top, scale), kBlue);
  p.FillAll(Place(Key(0), left, top, scale), kDarkAmber);
  p.FillAll(Place(Key(-0.7), left, top, scale), kAmber);
}

std::vector<std::pair<TPicture, TColor>> DrawSystemPictures() {
  std::vector<std::pair<TPicture, TColor>> all;
  auto add = [&all](TPicture picture, TColor edge) { all.emplace_back(std::move(picture), edge); };

  // --- The login, the session and the desktop choice ---
  {  // accessuser: a person with a golden key
    TPicture p("accessuser", 32, 32);
    p.FillAll(Union({SidePerson(1.2), Key(1.2)}), kRim);
    p.FillAll(Minus(SidePerson(), Key(1.4)), kBlue);
    p.FillAll(Key(0), kDarkAmber);
    p.FillAll(Key(-0.7), kAmber);
    add(std::move(p), kBlue);
  }
  {  // designer: a person with a pencil
    TPicture p("designer", 32, 32);
    const TPencil pencil = Pencil(1.4);
    const TPencil shape = Pencil(0);
    p.FillAll(Union({SidePerson(1.2), Pencil(1.2).Outline}), kRim);
    p.FillAll(Minus(SidePerson(), pencil.Outline), kBlue);
    p.FillAll(shape.Wood, Hex(0xF3D3A1));
    p.FillAll(shape.Lead, kInk);
    p.FillAll(shape.Body, kAmber);
    p.FillAll(shape.Eraser, Hex(0xE06C6C));
    add(std::move(p), kBlue);
  }
  {  // exit: a red power sign
    TPicture p("exit", 32, 32);
    p.FillAll(Union({Arc(16, 17.5, 10.5, 3.6, -52, 232), Line(16, 3.5, 16, 15, 3.6)}), kRed);
    add(std::move(p), kRed);
  }
  {  // logout: a door with an arrow going out of it
    TPicture p("logout", 32, 32);
    p.FillAll(Minus(RoundRect(4, 3, 19, 29.5, 1.5), ArrowRight(13, 30, 16, 1.4)), kWood);
    p.FillAll(Minus(Rect(6.5, 5.5, 16.5, 27), ArrowRight(13, 30, 16, 1.4)), kLightWood);
    p.FillAll(Circle(14.2, 21, 1.3), kDarkAmber);
    p.FillAll(ArrowRight(13, 30, 16, 0), kGreen);
    add(std::move(p), kWood);
  }
  {  // user: a person
    TPicture p("user", 32, 32);
    p.FillAll(Person(1.2), kRim);
    p.FillAll(Person(), kBlue);
    add(std::move(p), kBlue);
  }
  {  // view: a window with a pane and lines of text
    TPicture p("view", 32, 32);
    Window(p, 2.5, 4, 29.5, 28);
    p.FillAll(Rect(6, 11.5, 12, 24), kPale);
    for (auto [y, x1] : {std::pair{13.5, 25.0}, {17.5, 25.0}, {21.5, 21.5}})
      p.FillAll(Line(15, y, x1, y, 2), kGrey);
    add(std::move(p), kBlue);
  }

  // --- The forms' buttons, check boxes and actions ---
  {  // apply: a white check on a green tile
    TPicture p("apply", 32, 32);
    p.FillAll(RoundRect(2, 2, 30, 30, 6), kGreen);
    p.FillAll(Check(8.5, 16.5, 13.5, 21.5, 23.5, 10.5, 3.6), kWhite);
    add(std::move(p), kGreen);
  }
  {  // cancel: a red cross
    TPicture p("cancel", 32, 32);
    p.FillAll(Cross(8, 8, 24, 24, 5), kRed);
    add(std::move(p), kRed);
  }
  {  // checkbox: an empty box, then the box checked (a grid's flag cells, the action lists)
    TPicture p("checkbox", 16, 16, 2, 5);
    p.FillAll(RoundRect(1.5, 1.5, 14.5, 14.5, 2.5), kFrame);
    p.FillAll(RoundRect(2.5, 2.5, 13.5, 13.5, 1.5), kWhite);
    p.Fill(1, Check(4.6, 8.2, 7, 10.8, 11.6, 5.2, 2.1), kInk);
    add(std::move(p), kFrame);
  }
  {  // date: a calendar sheet, its drop-down arrow at the lower right
    TPicture p("date", 32, 32);
    const TShape arrow = Polygon({{17, 20}, {31, 20}, {24, 28.5}});
    const TShape gap = Polygon({{14.5, 18.5}, {33.5, 18.5}, {24, 31}});
    p.FillAll(Minus(RoundRect(2, 4, 26, 26, 2.5), gap), kGrey);
    p.FillAll(Minus(Rect(3.5, 10.5, 24.5, 24.5), gap), kWhite);
    p.FillAll(Intersect(RoundRect(2, 4, 26, 26, 2.5), Rect(2, 4, 26, 10)), kRed);
    for (double x : {8.0, 20.0}) p.FillAll(Line(x, 1.5, x, 7, 2.2), kInk);
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 4; ++col) {
        const double x = 5.5 + col * 4.7, y = 12.5 + row * 4.2;
        p.FillAll(Minus(Rect(x, y, x + 2.8, y + 2.6), gap), row == 0 && col == 1 ? kBlue : kGrey);
      }
    }
    p.FillAll(arrow, kInk);
    add(std::move(p), kGrey);
  }
  {  // desktop: a screen on its stand, a window on it
    TPicture p("desktop", 32, 32);
    p.FillAll(Polygon({{13, 23}, {19, 23}, {21, 28.5}, {11, 28.5}}), kGrey);
    p.FillAll(RoundRect(2, 3.5, 30, 24, 2), kInk);
    p.FillAll(Rect(4, 5.5, 28, 22), Gradient(4, 5.5, Hex(0x6FA6E0), 28, 22, kNavy));
    p.FillAll(Rect(8, 9, 21, 18.5), kWhite);
    p.FillAll(Rect(8, 9, 21, 11), kBlue);
    add(std::move(p), kInk);
  }
  {  // down: an arrow pointing down
    TPicture p("down", 32, 32);
    p.FillAll(Union({Line(16, 4, 16, 19, 5), Polygon({{5, 16}, {27, 16}, {16, 28.5}})}), kBlue);
    add(std::move(p), kBlue);
  }
  {  // edit: a pencil writing on a sheet
    TPicture p("edit", 32, 32);
    const TPencil pencil = Pencil(0), gap = Pencil(1.4);
    p.FillAll(Minus(RoundRect(3, 2, 21, 26, 1.5), gap.Outline), kGrey);
    p.FillAll(Minus(Rect(4.5, 3.5, 19.5, 24.5), gap.Outline), kWhite);
    for (double y : {8.0, 12.0, 16.0}) p.FillAll(Minus(Line(7, y, 17, y, 1.6), gap.Outline), kPale);
    p.FillAll(pencil.Wood, Hex(0xF3D3A1));
    p.FillAll(pencil.Lead, kInk);
    p.FillAll(pencil.Body, kAmber);
    p.FillAll(pencil.Eraser, Hex(0xE06C6C));
    add(std::move(p), kGrey);
  }
  {  // new: a sheet with its corner turned down and a green plus
    TPicture p("new", 32, 32);
    const TShape plus = Union({Line(23, 15, 23, 29, 3.6), Line(16, 22, 30, 22, 3.6)});
    const TShape gap = Union({Line(23, 15, 23, 29, 6.4), Line(16, 22, 30, 22, 6.4)});
    p.FillAll(Minus(Polygon({{5, 2.5}, {17, 2.5}, {24, 9.5}, {24, 28}, {5, 28}}), gap), kGrey);
    p.FillAll(Minus(Polygon({{6.5, 4}, {16, 4}, {22.5, 10.5}, {22.5, 26.5}, {6.5, 26.5}}), gap),
              kWhite);
    p.FillAll(Polygon({{16, 3.5}, {16, 10.5}, {23, 10.5}}), kPale);
    p.FillAll(plus, kGreen);
    add(std::move(p), kGrey);
  }
  {  // ok: a green check
    TPicture p("ok", 32, 32);
    p.FillAll(Check(6, 16.5, 13, 23.5, 26.5, 9, 5), kGreen);
    add(std::move(p), kGreen);
  }
  {  // tree_status: a tree node's button, collapsed (a plus), then expanded (a minus)
    TPicture p("tree_status", 11, 11, 2, 5);
    p.FillAll(Rect(0.5, 0.5, 10.5, 10.5), kFrame);
    p.FillAll(Rect(1.5, 1.5, 9.5, 9.5), kWhite);
    p.FillAll(Rect(3, 5, 8, 6), kInk);
    p.Fill(0, Rect(5, 3, 6, 8), kInk);
    add(std::move(p), kFrame);
  }
  // --- The visual-properties editor: its window and the pictures of its selectors ---
  {  // visualeditor: a framed box with three colour stripes and a brush over it
    TPicture p("visualeditor", 32, 32);
    p.FillAll(RoundRect(3, 5, 27, 29, 2.5), kFrame);
    p.FillAll(Rect(5, 7, 25, 27), kWhite);
    p.FillAll(Rect(7, 9, 12, 25), kRed);
    p.FillAll(Rect(12.5, 9, 17.5, 25), kGreen);
    p.FillAll(Rect(18, 9, 23, 25), kBlue);
    p.FillAll(Line(17, 21, 29, 4, 3.2), kWood);
    p.FillAll(Polygon({{14, 25}, {16, 19.5}, {19.5, 22}}), kInk);
    add(std::move(p), kFrame);
  }
  // A horizontal line across the middle of a frame in one of the frame styles: solid, dot, dash,
  // long dash, dash-dot, raised (light over dark), sunken (dark over light).
  const auto styleLine = [](TPicture& p, int frame, int style) {
    const double y = 16, w = 2.4;
    const auto dashes = [&](std::vector<std::pair<double, double>> pattern) {
      std::vector<TShape> parts;
      double x = 2;
      for (std::size_t i = 0; x < 30; i = (i + 1) % pattern.size()) {
        parts.push_back(Line(x, y, std::min(30.0, x + pattern[i].first), y, w));
        x += pattern[i].first + pattern[i].second;
      }
      return Union(parts);
    };
    switch (style) {
      case 0: p.Fill(frame, Line(2, y, 30, y, w), kInk); break;
      case 1: p.Fill(frame, dashes({{0.1, 4}}), kInk); break;
      case 2: p.Fill(frame, dashes({{5, 3}}), kInk); break;
      case 3: p.Fill(frame, dashes({{10, 4}}), kInk); break;
      case 4: p.Fill(frame, dashes({{7, 3}, {0.1, 3}}), kInk); break;
      case 5:
        p.Fill(frame, Line(2, y - 1.2, 30, y - 1.2, 2), kWhite);
        p.Fill(frame, Line(2, y + 1.2, 30, y + 1.2, 2), kControl);
        break;
      default:
        p.Fill(frame, Line(2, y - 1.2, 30, y - 1.2, 2), kControl);
        p.Fill(frame, Line(2, y + 1.2, 30, y + 1.2, 2), kWhite);
        break;
    }
  };
  {  // line_style: three lines, solid, dashed and dotted
    TPicture p("line_style", 32, 32);
    p.FillAll(Line(4, 8, 28, 8, 2.6), kInk);
    p.FillAll(Union({Line(4, 16, 10, 16, 2.6), Line(13, 16, 19, 16, 2.6),
                     Line(22, 16, 28, 16, 2.6)}),
              kInk);
    p.FillAll(Union({Circle(5, 24, 1.4), Circle(11, 24, 1.4), Circle(17, 24, 1.4),
                     Circle(23, 24, 1.4)}),
              kInk);
    add(std::move(p), kInk);
  }
  {  // line_styles: one frame per frame style, in the order of the styles
    TPicture p("line_styles", 32, 32, 7);
    for (int style = 0; style < 7; ++style) styleLine(p, style, style);
    add(std::move(p), kInk);
  }
  {  // line_width: three lines, each thicker than the one above
    TPicture p("line_width", 32, 32);
    p.FillAll(Line(4, 7, 28, 7, 1.2), kInk);
    p.FillAll(Line(4, 15, 28, 15, 3), kInk);
    p.FillAll(Line(4, 24.5, 28, 24.5, 5.5), kInk);
    add(std::move(p), kInk);
  }
  {  // line_widths: frame i a line i pixels wide (frame 0 a faint dotted trace: no frame)
    TPicture p("line_widths", 32, 32, 6);
    for (int x = 3; x < 30; x += 4) p.Fill(0, Circle(x, 16, 0.7), kFrame);
    for (int width = 1; width < 6; ++width) {
      p.Fill(width, Line(2, 16, 30, 16, width * 1.2), kInk);
    }
    add(std::move(p), kInk);
  }
  {  // sides: a box whose left, right, top or bottom side is drawn strong
    TPicture p("sides", 32, 32, 4);
    p.FillAll(Minus(Rect(5, 5, 27, 27), Rect(6.2, 6.2, 25.8, 25.8)), kFrame);
    p.Fill(0, Line(5.5, 4, 5.5, 28, 3.5), kBlue);
    p.Fill(1, Line(26.5, 4, 26.5, 28, 3.5), kBlue);
    p.Fill(2, Line(4, 5.5, 28, 5.5, 3.5), kBlue);
    p.Fill(3, Line(4, 26.5, 28, 26.5, 3.5), kBlue);
    add(std::move(p), kFrame);
  }
  {  // transparent: a checkered square seen through (frame 0), a filled square (frame 1)
    TPicture p("transparent", 32, 32, 2);
    p.FillAll(Rect(5, 5, 27, 27), kFrame);
    p.FillAll(Rect(6, 6, 26, 26), kWhite);
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 5; ++column) {
        if ((row + column) % 2 == 0) continue;
        p.Fill(0, Rect(6 + column * 4, 6 + row * 4, 10 + column * 4, 10 + row * 4), kPale);
      }
    }
    p.Fill(1, Rect(6, 6, 26, 26), kBlue);
    add(std::move(p), kFrame);
  }
  {  // text_align: lines to the left, centre and right; a block at the top, middle and bottom
    TPicture p("text_align", 32, 32, 6);
    const double lengths[] = {24, 16, 20, 12};
    for (int frame = 0; frame < 3; ++frame) {
      for (int i = 0; i < 4; ++i) {
        const double y = 7 + i * 6, length = lengths[i];
        const double x0 = frame == 0 ? 4 : frame == 1 ? 16 - length / 2 : 28 - length;
        p.Fill(frame, Line(x0, y, x0 + length, y, 2.4), kInk);
      }
    }
    for (int frame = 3; frame < 6; ++frame) {
      p.Fill(frame, Minus(Rect(4, 3, 28, 29), Rect(5.2, 4.2, 26.8, 27.8)), kFrame);
      const double top = frame == 3 ? 7 : frame == 4 ? 13 : 19;
      p.Fill(frame, Union({Line(8, top, 24, top, 2.4), Line(8, top + 5, 20, top + 5, 2.4)}), kInk);
    }
    add(std::move(p), kInk);
  }
  {  // text_clip: a line running out of its box, a line cut by dots, lines wrapped
    TPicture p("text_clip", 32, 32, 3);
    p.FillAll(Minus(Rect(3, 6, 24, 26), Rect(4.2, 7.2, 22.8, 24.8)), kFrame);
    p.Fill(0, Line(6, 16, 30, 16, 2.4), kInk);
    p.Fill(1, Union({Line(6, 16, 14, 16, 2.4), Circle(16.5, 16, 1.2), Circle(19, 16, 1.2),
                     Circle(21.5, 16, 1.2)}),
           kInk);
    p.Fill(2, Union({Line(6, 11, 21, 11, 2.4), Line(6, 16, 21, 16, 2.4), Line(6, 21, 15, 21, 2.4)}),
           kInk);
    add(std::move(p), kInk);
  }
  {  // image_style: a small picture in its box, the picture scaled to the box, filling it
    TPicture p("image_style", 32, 32, 3);
    p.FillAll(Minus(Rect(3, 3, 29, 29), Rect(4.2, 4.2, 27.8, 27.8)), kFrame);
    const auto picture = [&p](int frame, double x0, double y0, double x1, double y1) {
      p.Fill(frame, Rect(x0, y0, x1, y1), kPale);
      p.Fill(frame, Polygon({{x0, y1}, {(x0 + x1) / 2, y0 + (y1 - y0) * 0.35}, {x1, y1}}), kGreen);
      p.Fill(frame, Circle(x1 - (x1 - x0) * 0.25, y0 + (y1 - y0) * 0.25, (x1 - x0) * 0.1), kAmber);
    };
    picture(0, 11, 11, 21, 21);
    picture(1, 6, 8, 26, 24);
    picture(2, 4.2, 4.2, 27.8, 27.8);
    add(std::move(p), kFrame);
  }
  {  // ext\login: the banner at the top of the login dialog
    TPicture p("ext\\login", 260, 60);
    p.FillAll(Rect(0, 0, 260, 60), Gradient(0, 0, kNavy, 260, 60, Hex(0x6FA6E0)));
    p.FillAll(Circle(236, -6, 54), Hex(0xFFFFFF, 0.08));
    p.FillAll(Circle(262, 70, 40), Hex(0xFFFFFF, 0.08));
    p.FillAll(Circle(176, 84, 46), Hex(0xFFFFFF, 0.06));
    p.FillAll(RoundRect(76, 17, 196, 25, 4), Hex(0xFFFFFF, 0.28));
    p.FillAll(RoundRect(76, 35, 160, 43, 4), Hex(0xFFFFFF, 0.28));
    LoginEmblem(p, 36, 30, 24);
    add(std::move(p), kNavy);
  }
  {  // ext\splash: the picture shown while an automatic login works
    TPicture p("ext\\splash", 400, 240);
    p.FillAll(Rect(0, 0, 400, 240), Gradient(0, 0, kNavy, 400, 240, Hex(0x6FA6E0)));
    p.FillAll(Circle(360, 10, 110), Hex(0xFFFFFF, 0.07));
    p.FillAll(Circle(40, 250, 90), Hex(0xFFFFFF, 0.07));
    p.FillAll(Circle(300, 260, 70), Hex(0xFFFFFF, 0.05));
    LoginEmblem(p, 200, 100, 56);
    p.FillAll(RoundRect(130, 184, 270, 192, 4), Hex(0xFFFFFF, 0.28));
    p.FillAll(RoundRect(130, 184, 196, 192, 4), Hex(0xFFFFFF, 0.75));
    add(std::move(p), kNavy);
  }

  // --- Arrows, and the object-model designer's browser and lists ---
  // Composed addresses lay a second picture over a corner of the first ("classes:::::add" puts
  // "add" at the lower left of "classes"), so the marks (add, delete) read at 60 % too.
  {  // up, left, right: the arrow of "down" turned
    TPicture up("up", 32, 32);
    up.FillAll(Union({Line(16, 28, 16, 13, 5), Polygon({{5, 16}, {27, 16}, {16, 3.5}})}), kBlue);
    add(std::move(up), kBlue);
    TPicture left("left", 32, 32);
    left.FillAll(Union({Line(28, 16, 13, 16, 5), Polygon({{16, 5}, {16, 27}, {3.5, 16}})}), kBlue);
    add(std::move(left), kBlue);
    TPicture right("right", 32, 32);
    right.FillAll(Union({Line(4, 16, 19, 16, 5), Polygon({{16, 5}, {16, 27}, {28.5, 16}})}),
                  kBlue);
    add(std::move(right), kBlue);
    // left_fast, right_fast: two heads, a step of a year in the calendar
    TPicture leftFast("left_fast", 32, 32);
    leftFast.FillAll(Union({Polygon({{16, 5}, {16, 27}, {3, 16}}),
                            Polygon({{29, 5}, {29, 27}, {16, 16}})}),
                     kBlue);
    add(std::move(leftFast), kBlue);
    TPicture rightFast("right_fast", 32, 32);
    rightFast.FillAll(Union({Polygon({{3, 5}, {3, 27}, {16, 16}}),
                             Polygon({{16, 5}, {16, 27}, {29, 16}})}),
                      kBlue);
    add(std::move(rightFast), kBlue);
    TPicture arrowUp("arrows\\up", 32, 32);
    arrowUp.FillAll(Union({Line(16, 28, 16, 13, 5), Polygon({{5, 16}, {27, 16}, {16, 3.5}})}),
                    kGreen);
    add(std::move(arrowUp), kGreen);
    // arrows\down, arrows\move_left, arrows\move_right: the green arrow of "arrows\up" turned
    TPicture arrowDown("arrows\\down", 32, 32);
    arrowDown.FillAll(Union({Line(16, 4, 16, 19, 5), Polygon({{5, 16}, {27, 16}, {16, 28.5}})}),
                      kGreen);
    add(std::move(arrowDown), kGreen);
    TPicture arrowLeft("arrows\\move_left", 32, 32);
    arrowLeft.FillAll(Union({Line(28, 16, 13, 16, 5), Polygon({{16, 5}, {16, 27}, {3.5, 16}})}),
                      kGreen);
    add(std::move(arrowLeft), kGreen);
    TPicture arrowRight("arrows\\move_right", 32, 32);
    arrowRight.FillAll(Union({Line(4, 16, 19, 16, 5), Polygon({{16, 5}, {16, 27}, {28.5, 16}})}),
                       kGreen);
    add(std::move(arrowRight), kGreen);
    // arrows\place: the green arrow coming down into a frame, a thing put in its place
    TPicture place("arrows\\place", 32, 32);
    place.FillAll(Minus(Rect(3, 14, 29, 30), Rect(6, 17, 26, 27)), kInk);
    place.FillAll(Union({Line(16, 2, 16, 13, 5), Polygon({{7, 11}, {25, 11}, {16, 22}})}), kGreen);
    add(std::move(place), kGreen);
    // arrows\reference: a bent arrow turning back, the return to a former state (undo, the
    // default caption)
    TPicture back("arrows\\reference", 32, 32);
    back.FillAll(Union({Arc(17, 17, 9, 5, -90, 150), Polygon({{2, 8}, {15, 1}, {15, 15}})}),
                 kGreen);
    add(std::move(back), kGreen);
    // move_right: lines of a list with the arrow moving the upper one in, a level deeper
    TPicture nest("move_right", 32, 32);
    nest.FillAll(Union({Rect(3, 22, 29, 26), Rect(13, 13, 29, 17), Rect(3, 4, 29, 8)}), kInk);
    nest.FillAll(Union({Line(2, 15, 6, 15, 4), Polygon({{6, 9}, {6, 21}, {12, 15}})}), kBlue);
    add(std::move(nest), kBlue);
  }
  {  // eraser: a tilted block, red with a white rubber end
    TPicture p("eraser", 32, 32);
    p.FillAll(Polygon({{3, 21}, {17, 7}, {29, 19}, {15, 29}}), kInk);
    p.FillAll(Polygon({{12, 12}, {17.5, 6.5}, {28.5, 17.5}, {23, 23}}), kRed);
    p.FillAll(Polygon({{4.5, 21}, {12, 13.5}, {21.5, 23}, {14.5, 28}}), kWhite);
    add(std::move(p), kRed);
  }
  {  // calc: a calculator with its display and keys
    TPicture p("calc", 32, 32);
    p.FillAll(RoundRect(5, 2, 27, 30, 2.5), kInk);
    p.FillAll(Rect(8, 5, 24, 11), Hex(0xCFE8C8));
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        const double x = 8 + column * 5.5, y = 14 + row * 5.2;
        p.FillAll(Rect(x, y, x + 4, y + 3.6), column == 2 && row == 2 ? kAmber : kWhite);
      }
    }
    add(std::move(p), kInk);
  }
  {  // down2: two arrow heads down, the paste of a result
    TPicture p("down2", 32, 32);
    p.FillAll(Union({Polygon({{5, 4}, {27, 4}, {16, 15}}), Polygon({{5, 16}, {27, 16}, {16, 28}})}),
              kGreen);
    add(std::move(p), kGreen);
  }
  {  // add: a green plus
    TPicture p("add", 32, 32);
    p.FillAll(Union({Line(16, 5, 16, 27, 6.5), Line(5, 16, 27, 16, 6.5)}), kWhite);
    p.FillAll(Union({Line(16, 6.5, 16, 25.5, 4.5), Line(6.5, 16, 25.5, 16, 4.5)}), kGreen);
    add(std::move(p), kGreen);
  }
  {  // delete: a bold red cross with a light rim
    TPicture p("delete", 32, 32);
    p.FillAll(Cross(7, 7, 25, 25, 8), kWhite);
    p.FillAll(Cross(8, 8, 24, 24, 5.5), kRed);
    add(std::move(p), kRed);
  }
  {  // classes: a class above two classes
    TPicture p("classes", 32, 32);
    p.FillAll(Union({Line(16, 11, 16, 16, 1.6), Line(8, 16, 24, 16, 1.6), Line(8, 16, 8, 21, 1.6),
                     Line(24, 16, 24, 21, 1.6)}),
              kGrey);
    p.FillAll(RoundRect(10, 3, 22, 11, 1.5), kBlue);
    p.FillAll(RoundRect(2, 21, 14, 29, 1.5), kGreen);
    p.FillAll(RoundRect(18, 21, 30, 29, 1.5), kAmber);
    add(std::move(p), kGrey);
  }
  {  // attribute: a class's card with its fields, one of them marked
    TPicture p("attribute", 32, 32);
    p.FillAll(RoundRect(3, 3, 29, 29, 2.5), kBlue);
    p.FillAll(Rect(5, 9, 27, 27), kWhite);
    p.FillAll(Rect(7, 12, 25, 16), kAmber);
    for (double y : {19.5, 23.5}) p.FillAll(Line(8, y, 24, y, 1.8), kGrey);
    add(std::move(p), kBlue);
  }
  {  // directref, backref: a class and an arrow leaving it, or coming to it
    TPicture out("directref", 32, 32);
    out.FillAll(RoundRect(2, 9, 13, 23, 1.5), kBlue);
    out.FillAll(ArrowRight(11, 30, 16, 0), kGreen);
    add(std::move(out), kBlue);
    TPicture back("backref", 32, 32);
    back.FillAll(RoundRect(19, 9, 30, 23, 1.5), kBlue);
    back.FillAll(ArrowRight(2, 19, 16, 0), kAmber);
    add(std::move(back), kBlue);
  }
  {  // attr-merge: two fields joined into one
    TPicture p("attr-merge", 32, 32);
    p.FillAll(Union({Line(7, 7, 16, 17, 3), Line(25, 7, 16, 17, 3), Line(16, 17, 16, 22, 3)}),
              kGrey);
    p.FillAll(RoundRect(2, 3, 12, 9, 1.2), kBlue);
    p.FillAll(RoundRect(20, 3, 30, 9, 1.2), kBlue);
    p.FillAll(RoundRect(8, 22, 24, 29, 1.2), kGreen);
    add(std::move(p), kGrey);
  }
  {  // attr-raise: a field lifted into the class above it
    TPicture p("attr-raise", 32, 32);
    p.FillAll(RoundRect(3, 2.5, 29, 10, 1.5), kBlue);
    p.FillAll(RoundRect(9, 23, 23, 29.5, 1.2), kGreen);
    p.FillAll(Union({Line(16, 22, 16, 17, 3.4), Polygon({{9.5, 18}, {22.5, 18}, {16, 11.5}})}),
              kGreen);
    add(std::move(p), kBlue);
  }
  {  // unit: a value type, a cube
    TPicture p("unit", 32, 32);
    p.FillAll(Polygon({{16, 3}, {28.5, 9.5}, {16, 16}, {3.5, 9.5}}), kPale);
    p.FillAll(Polygon({{3.5, 9.5}, {16, 16}, {16, 29}, {3.5, 22.5}}), kBlue);
    p.FillAll(Polygon({{16, 16}, {28.5, 9.5}, {28.5, 22.5}, {16, 29}}), kNavy);
    add(std::move(p), kBlue);
  }
  {  // globalvar: a globe
    TPicture p("globalvar", 32, 32);
    p.FillAll(Circle(16, 16, 13), kBlue);
    const TShape meridian = Minus(Ellipse(16, 16, 6, 12), Ellipse(16, 16, 4.4, 11));
    p.FillAll(Minus(Circle(16, 16, 11.2),
                    Union({Line(16, 3, 16, 29, 1.6), Line(3, 16, 29, 16, 1.6), meridian})),
              kPale);
    add(std::move(p), kBlue);
  }
  {  // localvar: a box holding a value
    TPicture p("localvar", 32, 32);
    p.FillAll(RoundRect(4, 6, 28, 26, 3), kGreen);
    p.FillAll(RoundRect(6.5, 8.5, 25.5, 23.5, 1.8), kWhite);
    p.FillAll(Cross(11.5, 11.5, 20.5, 20.5, 3), kInk);
    add(std::move(p), kGreen);
  }
  {  // ref16: a link of a chain
    TPicture p("ref16", 32, 32);
    p.FillAll(Union({Minus(RoundRect(2, 9, 18, 23, 7), RoundRect(5.5, 12.5, 14.5, 19.5, 3.5)),
                     Minus(RoundRect(14, 9, 30, 23, 7), RoundRect(17.5, 12.5, 26.5, 19.5, 3.5))}),
              kGrey);
    add(std::move(p), kGrey);
  }
  {  // scroll: a sheet rolled at both ends
    TPicture p("scroll", 32, 32);
    p.FillAll(Rect(7, 6, 25, 26), Hex(0xF3E2B8));
    p.FillAll(Union({RoundRect(4, 3, 28, 8, 2.5), RoundRect(4, 24, 28, 29, 2.5)}), kLightWood);
    for (double y : {12.0, 16.0, 20.0}) p.FillAll(Line(10, y, 22, y, 1.6), kWood);
    add(std::move(p), kLightWood);
  }
  {  // form, forms: a form with captioned fields, and two forms one over the other
    TPicture one("form", 32, 32);
    Window(one, 2.5, 4, 29.5, 28);
    for (double y : {12.5, 19.0}) {
      one.FillAll(Line(6, y + 1.6, 11, y + 1.6, 1.8), kGrey);
      one.FillAll(Minus(Rect(13, y, 26, y + 4.2), Rect(14, y + 1, 25, y + 3.2)), kBlue);
    }
    add(std::move(one), kBlue);
    TPicture two("forms", 32, 32);
    Window(two, 9, 2, 30, 20);
    Window(two, 2, 11, 23, 30);
    for (double y : {18.5, 23.5}) two.FillAll(Line(6, y, 19, y, 1.8), kGrey);
    add(std::move(two), kBlue);
  }
  {  // font: a letter T
    TPicture p("font", 32, 32);
    p.FillAll(Union({Line(7, 7, 25, 7, 4), Line(16, 7, 16, 26, 4.2), Line(12, 27, 20, 27, 2.4)}),
              kInk);
    add(std::move(p), kInk);
  }
  {  // list: lines with bullets
    TPicture p("list", 32, 32);
    for (double y : {8.5, 16.0, 23.5}) {
      p.FillAll(Circle(6.5, y, 2.4), kBlue);
      p.FillAll(Line(12, y, 27, y, 2.6), kInk);
    }
    add(std::move(p), kBlue);
  }

  // --- The standard data types (types\...) ---
  {  // bookmark: a red ribbon
    TPicture p("types\\bookmark", 32, 32);
    p.FillAll(Polygon({{9, 3}, {23, 3}, {23, 29}, {16, 22.5}, {9, 29}}), kRed);
    add(std::move(p), kRed);
  }
  {  // classes: a class above two classes
    TPicture p("types\\classes", 32, 32);
    p.FillAll(Union({Line(16, 11, 16, 16, 1.6), Line(8, 16, 24, 16, 1.6), Line(8, 16, 8, 21, 1.6),
                     Line(24, 16, 24, 21, 1.6)}),
              kGrey);
    p.FillAll(RoundRect(10, 3, 22, 11, 1.5), kBlue);
    p.FillAll(RoundRect(2, 21, 14, 29, 1.5), kGreen);
    p.FillAll(RoundRect(18, 21, 30, 29, 1.5), kAmber);
    add(std::move(p), kGrey);
  }
  {  // clock: a clock face
    TPicture p("types\\clock", 32, 32);
    ClockFace(p, 16, 16, 13.5, kBlue);
    add(std::move(p), kBlue);
  }
  {  // colors: a painter's palette
    TPicture p("types\\colors", 32, 32);
    p.FillAll(Minus(Ellipse(16, 16.5, 14, 12), Circle(21.5, 22, 2.8)), kLightWood);
    const std::pair<std::pair<double, double>, TColor> dots[] = {
        {{9.5, 12.5}, kRed}, {{16, 9}, kGreen}, {{22.5, 11.5}, kBlue}, {{8.5, 19.5}, kAmber}};
    for (const auto& [at, colour] : dots) p.FillAll(Circle(at.first, at.second, 2.7), colour);
    add(std::move(p), kLightWood);
  }
  {  // create_child_class: a class, and a new class under it
    TPicture p("types\\create_child_class", 32, 32);
    p.FillAll(Union({Line(8, 11, 8, 21, 1.6), Line(8, 21, 14, 21, 1.6)}), kGrey);
    p.FillAll(RoundRect(2, 3, 14, 11, 1.5), kBlue);
    p.FillAll(RoundRect(14, 16, 28, 26, 1.5), Hex(0x6FA6E0));
    p.FillAll(Union({Line(25, 3, 25, 11, 2.8), Line(21, 7, 29, 7, 2.8)}), kGreen);
    add(std::move(p), kBlue);
  }
  {  // create_class: a class with a plus
    TPicture p("types\\create_class", 32, 32);
    const TShape plus = Union({Line(24, 15, 24, 29, 3.6), Line(17, 22, 31, 22, 3.6)});
    const TShape gap = Union({Line(24, 15, 24, 29, 6.4), Line(17, 22, 31, 22, 6.4)});
    p.FillAll(Minus(RoundRect(3, 5, 23, 23, 2), gap), kBlue);
    p.FillAll(Minus(Rect(5, 10, 21, 21), gap), kPale);
    p.FillAll(plus, kGreen);
    add(std::move(p), kBlue);
  }
  {  // date: a calendar sheet
    TPicture p("types\\date", 32, 32);
    p.FillAll(RoundRect(3, 5, 29, 29, 2.5), kGrey);
    p.FillAll(Rect(4.5, 12, 27.5, 27.5), kWhite);
    p.FillAll(Intersect(RoundRect(3, 5, 29, 29, 2.5), Rect(3, 5, 29, 11)), kRed);
    for (double x : {10.0, 22.0}) p.FillAll(Line(x, 2.5, x, 8, 2.2), kInk);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 4; ++col) {
        const double x = 7 + col * 5, y = 14 + row * 4.5;
        p.FillAll(Rect(x, y, x + 3, y + 2.8), row == 1 && col == 2 ? kBlue : kGrey);
      }
    }
    add(std::move(p), kGrey);
  }
  {  // font: a letter T
    TPicture p("types\\font", 32, 32);
    p.FillAll(Union({Line(7, 7, 25, 7, 4), Line(16, 7, 16, 26, 4.2), Line(12, 27, 20, 27, 2.4)}), kInk);
    add(std::move(p), kInk);
  }
  {  // fonts: a capital and a small letter a
    TPicture p("types\\fonts", 32, 32);
    p.FillAll(Union({Line(4, 27, 11, 6, 3), Line(11, 6, 18, 27, 3), Line(7, 20, 15, 20, 2.4)}), kInk);
    p.FillAll(Union({Arc(23.5, 22.7, 3.8, 2.4, 0, 360), Line(27.3, 17.5, 27.3, 27, 2.4)}), kBlue);
    add(std::move(p), kInk);
  }
  {  // form_obj: a form with captioned fields
    TPicture p("types\\form_obj", 32, 32);
    Window(p, 2.5, 4, 29.5, 28);
    for (double y : {12.5, 19.0}) {
      p.FillAll(Line(6, y + 1.6, 11, y + 1.6, 1.8), kGrey);
      p.FillAll(Minus(Rect(13, y, 26, y + 4.2), Rect(14, y + 1, 25, y + 3.2)), kBlue);
    }
    add(std::move(p), kBlue);
  }
  {  // kalarm: an alarm clock
    TPicture p("types\\kalarm", 32, 32);
    p.FillAll(Union({Circle(7.5, 7.5, 4), Circle(24.5, 7.5, 4)}), kRed);
    p.FillAll(Union({Line(9, 27, 6.5, 30, 2.4), Line(23, 27, 25.5, 30, 2.4)}), kInk);
    ClockFace(p, 16, 18, 11.5, kInk);
    add(std::move(p), kInk);
  }
  {  // karm: a stop watch
    TPicture p("types\\karm", 32, 32);
    p.FillAll(Union({Rect(13.5, 2, 18.5, 5), Line(16, 4, 16, 8, 2.4), Line(25, 8.5, 27, 6.5, 2.4)}), kInk);
    p.FillAll(Circle(16, 18.5, 12), kGreen);
    p.FillAll(Circle(16, 18.5, 10), kWhite);
    p.FillAll(Union({Line(16, 18.5, 21, 12.5, 2), Circle(16, 18.5, 1.5)}), kRed);
    for (int q = 0; q < 4; ++q) {
      const double a = q * std::acos(-1.0) / 2;
      p.FillAll(Circle(16 + std::cos(a) * 7.5, 18.5 + std::sin(a) * 7.5, 0.9), kGrey);
    }
    add(std::move(p), kGreen);
  }
  {  // kruler: a ruler with its marks
    TPicture p("types\\kruler", 32, 32);
    p.FillAll(RoundRect(2, 10, 30, 22, 1.5), kAmber);
    for (int i = 0; i < 9; ++i) {
      const double x = 5 + i * 2.75;
      p.FillAll(Line(x, 10, x, i % 2 == 0 ? 16 : 13.5, 1.1), kInk);
    }
    add(std::move(p), kAmber);
  }
  {  // ksokoban: a wooden crate
    TPicture p("types\\ksokoban", 32, 32);
    p.FillAll(RoundRect(4, 4, 28, 28, 2), kWood);
    p.FillAll(Rect(7, 7, 25, 25), kLightWood);
    p.FillAll(Intersect(Line(7, 25, 25, 7, 3.2), Rect(7, 7, 25, 25)), kWood);
    add(std::move(p), kWood);
  }
  {  // kthememgr: a screen in colours
    TPicture p("types\\kthememgr", 32, 32);
    p.FillAll(Polygon({{13, 22}, {19, 22}, {21, 28}, {11, 28}}), kGrey);
    p.FillAll(RoundRect(2.5, 4, 29.5, 23, 2), kInk);
    p.FillAll(Rect(4.5, 6, 27.5, 21), Gradient(4.5, 6, kBlue, 27.5, 21, kGreen));
    p.FillAll(Circle(22, 11, 2.6), kAmber);
    add(std::move(p), kInk);
  }
  {  // list: lines with bullets
    TPicture p("types\\list", 32, 32);
    for (double y : {8.5, 16.0, 23.5}) {
      p.FillAll(Circle(6.5, y, 2.4), kBlue);
      p.FillAll(Line(12, y, 27, y, 2.6), kInk);
    }
    add(std::move(p), kBlue);
  }
  {  // metric: a capital letter A on a sheet
    TPicture p("types\\metric", 32, 32);
    p.FillAll(RoundRect(3, 3, 29, 29, 3), kPale);
    p.FillAll(Union({Line(9, 25, 16, 7, 3.4), Line(16, 7, 23, 25, 3.4), Line(11.5, 19, 20.5, 19, 2.6)}), kNavy);
    add(std::move(p), kPale);
  }
  {  // network: three linked nodes
    TPicture p("types\\network", 32, 32);
    p.FillAll(Union({Line(16, 7, 7, 24, 2), Line(16, 7, 25, 24, 2), Line(7, 24, 25, 24, 2)}), kGrey);
    for (auto [x, y] : {std::pair{16.0, 7.0}, {7.0, 24.0}, {25.0, 24.0}}) p.FillAll(Circle(x, y, 4.5), kBlue);
    add(std::move(p), kBlue);
  }
  {  // nfs_unmount: a disk drive
    TPicture p("types\\nfs_unmount", 32, 32);
    p.FillAll(RoundRect(3, 9, 29, 24, 3), kGrey);
    p.FillAll(RoundRect(4.5, 10.5, 27.5, 16, 2), Hex(0xC4CBD3));
    p.FillAll(Line(7, 20, 18, 20, 1.6), kInk);
    p.FillAll(Circle(24, 20, 1.7), kGreen);
    add(std::move(p), kGrey);
  }
  {  // numbers 41: a number sign
    TPicture p("types\\numbers 41", 32, 32);
    p.FillAll(Union({Line(13, 4, 10, 28, 3), Line(22, 4, 19, 28, 3), Line(5, 11.5, 27, 11.5, 3),
                     Line(5, 20.5, 27, 20.5, 3)}),
              kNavy);
    add(std::move(p), kNavy);
  }
  {  // ok: a green check
    TPicture p("types\\ok", 32, 32);
    p.FillAll(Check(6, 16.5, 13, 23.5, 26.5, 9, 5), kGreen);
    add(std::move(p), kGreen);
  }
  {  // package_system: a closed box
    TPicture p("types\\package_system", 32, 32);
    p.FillAll(Polygon({{16, 4}, {28.5, 10}, {16, 16}, {3.5, 10}}), Hex(0xF5C547));
    p.FillAll(Polygon({{3.5, 10}, {16, 16}, {16, 29}, {3.5, 23}}), kAmber);
    p.FillAll(Polygon({{16, 16}, {28.5, 10}, {28.5, 23}, {16, 29}}), Hex(0xD99A1E));
    p.FillAll(Polygon({{9.2, 7.2}, {21.8, 13.2}, {21.8, 16.4}, {9.2, 10.4}}), Hex(0xFFFFFF, 0.55));
    add(std::move(p), kAmber);
  }
  {  // unit_count: an abacus
    TPicture p("types\\unit_count", 32, 32);
    p.FillAll(RoundRect(3, 4, 29, 28, 2), kWood);
    p.FillAll(Rect(5.5, 6.5, 26.5, 25.5), kWhite);
    const double rows[] = {11, 16, 21};
    const TColor beads[] = {kRed, kBlue, kGreen};
    const double firsts[] = {8, 13, 9};
    for (int r = 0; r < 3; ++r) {
      p.FillAll(Line(5.5, rows[r], 26.5, rows[r], 1), kGrey);
      for (int b = 0; b < 3; ++b) p.FillAll(Circle(firsts[r] + b * 4.4, rows[r], 2.1), beads[r]);
    }
    add(std::move(p), kWood);
  }
  {  // vector_active_right: an arrow to the right
    TPicture p("types\\vector_active_right", 32, 32);
    p.FillAll(Union({Line(4, 16, 20, 16, 5), Polygon({{17, 6}, {29, 16}, {17, 26}})}), kBlue);
    add(std::move(p), kBlue);
  }
  {  // vector_active_left: the arrow of "types\vector_active_right" turned
    TPicture p("vector_active_left", 32, 32);
    p.FillAll(Union({Line(28, 16, 12, 16, 5), Polygon({{15, 6}, {3, 16}, {15, 26}})}), kBlue);
    add(std::move(p), kBlue);
  }

  // --- The form designer's parts and the functionals' signs ---
  {  // attr_store_mode: one value, a few values, a list of values (a frame each)
    TPicture p("attr_store_mode", 32, 32, 3);
    p.Fill(0, RoundRect(9, 9, 23, 23, 2.5), kBlue);
    for (auto [x, y] : {std::pair{4.0, 4.0}, {12.0, 12.0}, {20.0, 20.0}}) {
      p.Fill(1, RoundRect(x - 0.5, y - 0.5, x + 8.5, y + 8.5, 2), kWhite);
      p.Fill(1, RoundRect(x, y, x + 8, y + 8, 1.5), kBlue);
    }
    for (double y : {5.0, 13.0, 21.0}) {
      p.Fill(2, RoundRect(3, y, 9, y + 6, 1.2), kBlue);
      p.Fill(2, Line(12, y + 3, 28, y + 3, 2.6), kInk);
    }
    add(std::move(p), kBlue);
  }
  {  // bell: a golden bell with its clapper
    TPicture p("bell", 32, 32);
    p.FillAll(Union({Circle(16, 5, 2.2), Polygon({{9, 11}, {23, 11}, {26, 23}, {6, 23}}),
                     Circle(16, 12, 7), RoundRect(3, 22, 29, 25.5, 1.5)}),
              Gradient(8, 0, kAmber, 24, 0, kDarkAmber));
    p.FillAll(Circle(16, 27.5, 2.6), kInk);
    add(std::move(p), kDarkAmber);
  }
  {  // button: a raised grey button with a caption line
    TPicture p("button", 32, 32);
    p.FillAll(RoundRect(2, 8, 30, 24, 3), kFrame);
    p.FillAll(RoundRect(3, 9, 29, 23, 2.2), Gradient(0, 9, kWhite, 0, 23, Hex(0xD6D6D6)));
    p.FillAll(Line(9, 16, 23, 16, 2.4), kInk);
    add(std::move(p), kFrame);
  }
  {  // panel: a sunken area with a frame
    TPicture p("panel", 32, 32);
    p.FillAll(RoundRect(2, 4, 30, 28, 2), kFrame);
    p.FillAll(Rect(4, 6, 28, 26), kPale);
    p.FillAll(Rect(4, 6, 28, 9), kBlue);
    add(std::move(p), kFrame);
  }
  {  // menuheader: the band of a menu's header, a colour fading across
    TPicture p("menuheader", 32, 16);
    p.FillAll(Rect(0, 0, 32, 16), Gradient(0, 0, kNavy, 32, 0, kBlue));
    add(std::move(p), kNavy);
  }
  {  // tree: a root with two branches and their nodes
    TPicture p("tree", 32, 32);
    p.FillAll(Union({Line(8, 8, 8, 24, 1.8), Line(8, 16, 18, 16, 1.8), Line(8, 24, 18, 24, 1.8)}), kGrey);
    p.FillAll(RoundRect(3, 3, 13, 11, 1.5), kBlue);
    p.FillAll(Union({RoundRect(17, 12.5, 29, 19.5, 1.5), RoundRect(17, 20.5, 29, 27.5, 1.5)}), kAmber);
    add(std::move(p), kBlue);
  }
  {  // tree_plus, tree_minus: a node's box, to open and to close
    for (const bool plus : {true, false}) {
      TPicture p(plus ? "tree_plus" : "tree_minus", 32, 32);
      p.FillAll(RoundRect(5, 5, 27, 27, 2.5), kFrame);
      p.FillAll(RoundRect(7, 7, 25, 25, 1.5), kWhite);
      p.FillAll(Line(10.5, 16, 21.5, 16, 3), kInk);
      if (plus) p.FillAll(Line(16, 10.5, 16, 21.5, 3), kInk);
      add(std::move(p), kFrame);
    }
  }
  {  // shadow: a letter with its grey shadow below and to the right
    TPicture p("shadow", 32, 32);
    auto letter = [](double dx, double dy) {
      return Union({Line(8 + dx, 26 + dy, 15 + dx, 6 + dy, 3.4), Line(15 + dx, 6 + dy, 22 + dx, 26 + dy, 3.4),
                    Line(10.5 + dx, 19 + dy, 19.5 + dx, 19 + dy, 2.6)});
    };
    p.FillAll(letter(3, 2.5), Hex(0x9A9A9A, 0.8));
    p.FillAll(letter(0, 0), kNavy);
    add(std::move(p), kNavy);
  }
  {  // hide_zero: a zero struck through
    TPicture p("hide_zero", 32, 32);
    p.FillAll(Minus(Ellipse(16, 16, 8.5, 12), Ellipse(16, 16, 5, 8.5)), kInk);
    p.FillAll(Line(6, 27, 26, 5, 3.2), kRed);
    add(std::move(p), kInk);
  }
  {  // format-up-left .. format-down-right: a box of nine places, the one meant filled
    const char* const kNames[3][3] = {
        {"format-up-left", "format-up-center", "format-up-right"},
        {"format-left", "format-center", "format-right"},
        {"format-down-left", "format-down-center", "format-down-right"}};
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        TPicture p(kNames[row][column], 32, 32);
        p.FillAll(Minus(RoundRect(2, 2, 30, 30, 2), Rect(4, 4, 28, 28)), kFrame);
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 3; ++c) {
            const double x = 6.5 + c * 7.5, y = 6.5 + r * 7.5;
            const bool meant = r == row && c == column;
            p.FillAll(RoundRect(x, y, x + 4.5, y + 4.5, 1), meant ? kBlue : Hex(0xD0D0D0));
          }
        }
        add(std::move(p), kFrame);
      }
    }
  }
  // The functionals' signs: a white sign on a coloured tile.
  const auto sign = [&add](const char* name, TColor tile, TShape mark) {
    TPicture p(name, 32, 32);
    p.FillAll(RoundRect(2, 2, 30, 30, 5), tile);
    p.FillAll(mark, kWhite);
    add(std::move(p), tile);
  };
  sign("func_add", kBlue, Union({Line(9, 16, 23, 16, 3.6), Line(16, 9, 16, 23, 3.6)}));
  sign("func_mult", kBlue, Cross(10, 10, 22, 22, 3.6));
  sign("func_div", kBlue, Union({Line(9, 16, 23, 16, 3.2), Circle(16, 9.5, 2.3), Circle(16, 22.5, 2.3)}));
  sign("func_equal", kGreen, Union({Line(9, 12.5, 23, 12.5, 3.2), Line(9, 19.5, 23, 19.5, 3.2)}));
  sign("func_compare", kGreen, Union({Line(14, 9, 7, 16, 2.8), Line(7, 16, 14, 23, 2.8),
                                      Line(18, 9, 25, 16, 2.8), Line(25, 16, 18, 23, 2.8)}));
  sign("func_totalize", kIndigo, Union({Line(22, 8, 10, 8, 3), Line(10, 8, 17, 16, 3),
                                        Line(17, 16, 10, 24, 3), Line(10, 24, 22, 24, 3)}));
  sign("func_case", kIndigo, Union({Line(7, 16, 14, 16, 3), Line(14, 16, 24, 8, 3),
                                    Line(14, 16, 24, 16, 3), Line(14, 16, 24, 24, 3)}));
  // func_analytic_add, func_analytic_equal: the sign beside the bars of a chart
  for (const bool add_sign : {true, false}) {
    TPicture p(add_sign ? "func_analytic_add" : "func_analytic_equal", 32, 32);
    p.FillAll(RoundRect(2, 2, 30, 30, 5), kAmber);
    p.FillAll(Union({Rect(6, 17, 9.5, 26), Rect(11, 11, 14.5, 26), Rect(16, 6, 19.5, 26)}), kInk);
    p.FillAll(add_sign ? Union({Line(21, 20, 28, 20, 2.6), Line(24.5, 16.5, 24.5, 23.5, 2.6)})
                       : Union({Line(21, 18, 28, 18, 2.4), Line(21, 23, 28, 23, 2.4)}),
              kWhite);
    add(std::move(p), kAmber);
  }
  return all;
}

// --- Bitmap cell -------------------------------------------------------------------------------

constexpr std::uint8_t kBitmapCellKind = 4;
constexpr std::int32_t kResourceCellVersion = 513;
constexpr std::uint8_t kAlphaFlag = 1;

std::vector<std::uint8_t> BitmapCell(const TPicture& picture, const std::vector<std::uint8_t>& pixels) {
  const std::vector<std::uint8_t> payload = kr::ZCompressBuffer(pixels.data(), pixels.size(), 3);
  kr::TMD5Digest digest{};
  kr::MD5OfBuffer(payload.data(), payload.size(), digest);

  std::vector<std::uint8_t> cell(4 + 50 + payload.size(), 0);
  std::uint8_t* p = cell.data();
  const auto total = static_cast<std::uint32_t>(cell.size());
  kr::StoreLE32(p, total | (std::uint32_t{kBitmapCellKind} << 24));
  std::uint8_t* data = p + 4;
  std::memcpy(data, "kri", 4);
  kr::StoreLE32(data + 4, kResourceCellVersion);
  std::uint8_t* info = data + 8;  // width, height, flags, 8 reserved, frames, rate, mode
  kr::StoreLE32(info, static_cast<std::uint32_t>(picture.Width));
  kr::StoreLE32(info + 4, static_cast<std::uint32_t>(picture.Height));
  info[8] = kAlphaFlag;
  kr::StoreLE32(info + 17, static_cast<std::uint32_t>(picture.Frames));
  kr::StoreLE32(info + 21, static_cast<std::uint32_t>(picture.FrameRate));
  info[25] = 0;
  std::memcpy(data + 34, digest.data(), digest.size());
  std::memcpy(data + 50, payload.data(), payload.size());
  return cell;
}

// Writes the pictures into the folder, "\" in a name making sub-folders.
bool WritePictures(const std::vector<std::pair<TPicture, TColor>>& pictures,
                   const std::filesystem::path& folder) {
  for (const auto& [picture, edge] : pictures) {
    std::string relative = picture.Name + ".kri";
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = folder / relative;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::vector<std::uint8_t> cell = BitmapCell(picture, picture.Bytes(edge));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cell.data()), static_cast<std::streamsize>(cell.size()));
    if (!out) {
      std::fprintf(stderr, "make_res_images: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_res_images <image folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  if (!WritePictures(DrawPictures(), folder / "res")) return 1;
  if (!WritePictures(DrawSystemPictures(), folder / "sys")) return 1;
  return 0;
}
