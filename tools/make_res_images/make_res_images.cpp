// Draws the program's built-in pictures (the "res" image store) and writes each as a bitmap cell
// file, "<name>.kri", into the folder given on the command line. The files are kept in the
// repository (ui/images/res/) and built into the program; run this again after changing a
// picture here:
//
//   make_res_images ui/images/res
//
// The pictures are flat shapes drawn with 5 x 5 samples per pixel, 32-bit with straight alpha.
// A cell is written as the program's own resources are: bitmap cell version 513, pixels deflated
// at zlib level 9, the MD5 digest of the payload in the header.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    constexpr int kSamples = 5;
    for (int py = 0; py < Height; ++py) {
      for (int px = 0; px < Width; ++px) {
        int hits = 0;
        for (int sy = 0; sy < kSamples; ++sy)
          for (int sx = 0; sx < kSamples; ++sx)
            hits += shape(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples);
        if (hits == 0) continue;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_res_images <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const auto& [picture, edge] : DrawPictures()) {
    const std::vector<std::uint8_t> cell = BitmapCell(picture, picture.Bytes(edge));
    const std::string path = folder + "/" + picture.Name + ".kri";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cell.data()), static_cast<std::streamsize>(cell.size()));
    if (!out) {
      std::fprintf(stderr, "make_res_images: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
