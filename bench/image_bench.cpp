// Resampling a picture down and back up through the engine's bitmap resampler against cairo's
// good and best filters (pixman's separable convolution) on the same sizes; what it measures and
// its aim: kUsage below.
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "ui/images/kr_bitmap.h"

namespace {

using kr::TKRBitmap;
using kr::bench::FormatFigures;
using kr::bench::Summarize;
using kr::bench::TWindowFigures;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: image_bench [--help]

Resamples a 1024 x 768 picture (32-bit pixels, smooth shading with fine detail) down to
256 x 192 and the result back up to 1024 x 768:

  engine      the bitmap resampler: Lanczos-3 down, Mitchell-Netravali up, two separable
              passes with single-precision sums (the engine's own filters, whatever cairo does)
  cairo BEST  cairo_paint of the picture scaled onto an image surface with CAIRO_FILTER_BEST
  cairo GOOD  the same with CAIRO_FILTER_GOOD (both go through pixman's separable convolution
              when shrinking)

Figures are megapixels of the large picture per second (read when shrinking, written when
enlarging), the median and spread of 7 windows, the three taking turns in each window.

Options:
  -h, --help        print this text and exit

Environment: none.

Aim:
  the engine's down-and-up rate within 3x cairo BEST's (at least a third of it).
)";

constexpr int kWidth = 1024, kHeight = 768, kSmallWidth = 256, kSmallHeight = 192;
constexpr int kWindows = 7;
constexpr int kRounds = 6;
// 1024 * 768 / 1e6 = 0.786432, the size of the large picture; it is the unit of work in both
// directions.
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// p must have room for kWidth * kHeight * 4 bytes, with the rows following each other without
// padding.
void FillPicture(std::uint8_t* p) {
  // A fixed start value gives the same picture in each run; the unsigned product simply wraps
  // round.
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x, p += 4) {
      noise = noise * 1103515245u + 12345u;
      // Takes bits 16 to 20, a value from 0 to 31, because the lowest bits of such a generator
      // repeat after short periods.
      const int fine = static_cast<int>((noise >> 16) & 31);
      p[0] = static_cast<std::uint8_t>((x / 4 + fine) & 255);
      p[1] = static_cast<std::uint8_t>((y / 3 + ((x ^ y) & 16)) & 255);
      p[2] = static_cast<std::uint8_t>(((x + y) / 7) & 255);
      // Fully opaque, so the colours are the same with and without premultiplied alpha, and the
      // bytes can be copied to cairo unchanged.
      p[3] = 255;
    }
}

// One direction through cairo: the source painted scaled onto a new surface of the target size.
void CairoResample(cairo_surface_t* source, int sourceW, int sourceH, cairo_surface_t* target, int targetW,
                   int targetH, cairo_filter_t filter) {
  cairo_t* cr = cairo_create(target);
  // Maps source pixels to target pixels, 256 / 1024 = 0.25 on the way down. It must precede
  // cairo_set_source_surface, which fixes the pattern to the transformation in force at that
  // moment.
  cairo_scale(cr, static_cast<double>(targetW) / sourceW, static_cast<double>(targetH) / sourceH);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  // Samples beyond the border repeat the edge pixels; otherwise the filter would mix transparency
  // into the rim.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // Replaces the target's pixels instead of blending over those left by the previous round.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
}

struct TContender {
  const char* Name;
  std::function<void()> Down;
  std::function<void()> Up;
  // One entry per window in each list, in megapixels per second.
  std::vector<double> DownRates, UpRates, RoundRates;
};

// Gives the total time of kRounds calls, not the time of one, so callers multiply the work by
// kRounds as well.
double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);

  TKRBitmap picture;
  picture.SetSize(kWidth, kHeight);
  FillPicture(picture.FramePtr(0));
  // Made before any contender runs, since the engine's Up reads through this pointer.
  std::unique_ptr<TKRBitmap> small = picture.Resample(0, kSmallWidth, kSmallHeight);
  std::unique_ptr<TKRBitmap> large;

  cairo_surface_t* cairoLarge = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_surface_flush(cairoLarge);
  // Copied row by row, because cairo chooses its own stride, which need not equal kWidth * 4.
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(cairo_image_surface_get_data(cairoLarge) + y * cairo_image_surface_get_stride(cairoLarge),
                picture.FramePtr(0) + y * kWidth * 4, kWidth * 4);
  // The pixels were written behind cairo's back, so it has to be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(cairoLarge);
  cairo_surface_t* cairoSmall = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSmallWidth, kSmallHeight);
  cairo_surface_t* cairoBack = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);

  std::vector<TContender> contenders;
  // The engine must stay first, with BEST and GOOD after it: the ratios at the end pick them by
  // index. Its calls return a new bitmap each time, while the cairo ones paint into surfaces made
  // once.
  contenders.push_back({"engine", [&] { small = picture.Resample(0, kSmallWidth, kSmallHeight); },
                        [&] { large = small->Resample(0, kWidth, kHeight); }, {}, {}, {}});
  // The filter is captured by value, as the loop variable is gone by the time the lambdas run.
  for (const auto& [name, filter] : {std::pair{"cairo BEST", CAIRO_FILTER_BEST}, std::pair{"cairo GOOD", CAIRO_FILTER_GOOD}}) {
    contenders.push_back({name,
                          [&, filter] { CairoResample(cairoLarge, kWidth, kHeight, cairoSmall, kSmallWidth, kSmallHeight, filter); },
                          [&, filter] { CairoResample(cairoSmall, kSmallWidth, kSmallHeight, cairoBack, kWidth, kHeight, filter); },
                          {}, {}, {}});
  }

  // Besides warming up, this fills cairoSmall before the first timed way up.
  for (TContender& c : contenders) {  // warm-up
    c.Down();
    c.Up();
  }
  for (int window = 0; window < kWindows; ++window) {
    // Taking turns within a window spreads a slow spell of the machine over all contenders.
    for (TContender& c : contenders) {
      const double down = Seconds(c.Down);
      const double up = Seconds(c.Up);
      c.DownRates.push_back(kRounds * kMegapixels / down);
      c.UpRates.push_back(kRounds * kMegapixels / up);
      // Total work over total time, not the mean of the two rates: with 0.02 s down and 0.03 s up,
      // 2 * 6 * 0.786432 / 0.05 is about 188.7, while the plain mean would be 196.6.
      c.RoundRates.push_back(2 * kRounds * kMegapixels / (down + up));
    }
  }
  // Checks the result of the last way up, so that no figures are printed for an engine that gave
  // nothing or a wrong size.
  if (!large || large->Width() != kWidth || large->Height() != kHeight) {
    std::fprintf(stderr, "image_bench: the engine gave no picture\n");
    return 1;
  }

  std::printf("%d x %d -> %d x %d -> %d x %d, megapixels of the large picture per second\n", kWidth, kHeight,
              kSmallWidth, kSmallHeight, kWidth, kHeight);
  std::vector<TWindowFigures> rounds;
  for (TContender& c : contenders) {
    rounds.push_back(Summarize(c.RoundRates));
    std::printf("  %-11s down %s\n", c.Name, FormatFigures(Summarize(c.DownRates), 1).c_str());
    std::printf("  %-11s up   %s\n", "", FormatFigures(Summarize(c.UpRates), 1).c_str());
    std::printf("  %-11s both %s\n", "", FormatFigures(rounds.back(), 1).c_str());
  }
  // These are rates, so above 1 the engine is faster. The aim needs a third: against 300 for BEST,
  // the engine has to reach 100.
  const double best = rounds[0].Median / rounds[1].Median;
  const double good = rounds[0].Median / rounds[2].Median;
  std::printf("engine / cairo BEST: %.2fx the rate; engine / cairo GOOD: %.2fx the rate\n", best, good);
  kr::bench::PrintAim(best >= 1.0 / 3, "down and up within 3x cairo BEST's rate", "%.2fx its rate", best);

  cairo_surface_destroy(cairoLarge);
  cairo_surface_destroy(cairoSmall);
  cairo_surface_destroy(cairoBack);
  return 0;
}
