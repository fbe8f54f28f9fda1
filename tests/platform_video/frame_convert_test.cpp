// Camera frames to 24-bit rows: every format's picture of colour bars comes out as those bars,
// exact values where the format is exact, padded rows read at the driver's row length, and
// every short, odd or damaged frame refused with the output emptied.
#include "platform/video/frame_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/fake_video.h"

namespace kr::test::frame_convert {
namespace {

using namespace kr::plat;

// Eight bars across 64 columns are 8 pixels wide each. Both sides are even, which the formats with
// shared colour samples need: an odd YUYV width or NV12 height is refused further down.
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 16;

struct TFormatCase {
  std::uint32_t FourCC;
  // A negative value marks the grey format: ExpectBars then compares with the bar's luminance and
  // allows no difference at all.
  int Tolerance;  // per colour byte
};

// The YUV layouts get 4 for the rounding of colours to luma and colour difference and back. MJPEG
// gets 40 because its compression is lossy.
const TFormatCase kFormats[] = {
    {kFourCC_YUYV, 4},  {kFourCC_YVYU, 4},  {kFourCC_UYVY, 4},  {kFourCC_RGB24, 0},
    {kFourCC_BGR24, 0}, {kFourCC_BGR32, 0}, {kFourCC_RGB565, 0}, {kFourCC_GREY, -1},
    {kFourCC_NV12, 4},  {kFourCC_NV21, 4},  {kFourCC_YU12, 4},  {kFourCC_MJPEG, 40},
    {kFourCC_DV, 0},
};

// The middle of each bar holds its colour; a grey frame holds the colour's luminance.
void ExpectBars(const std::vector<std::uint8_t>& bgr, const TFormatCase& format) {
  // This check has to be fatal, because the loops below index the buffer through a raw pointer.
  // The expected size is 64 * 16 * 3 = 3072 bytes.
  ASSERT_EQ(bgr.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
  for (std::int32_t bar = 0; bar < 8; ++bar) {
    // Bar 3 is sampled at 3 * 8 + 4 = 28, well away from the edges, where shared colour samples
    // and JPEG blocks could mix neighbouring bars.
    const std::int32_t x = bar * kWidth / 8 + kWidth / 16;
    const std::uint32_t c = FakeVideoBarColor(x, kWidth);
    // The colour has blue in its low byte and red on top, so taking it apart from the low end
    // gives the blue, green, red order of the output. The red shift has no mask and relies on the
    // top byte being zero.
    int want[3] = {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                   static_cast<int>(c >> 16)};
    int tolerance = format.Tolerance;
    if (tolerance < 0) {
      // The weights add up to 256, so the shift by 8 keeps white at 255; pure red gives 255 * 77
      // >> 8 = 76.
      const int luma = (want[2] * 77 + want[1] * 150 + want[0] * 29) >> 8;
      want[0] = want[1] = want[2] = luma;
      tolerance = 0;
    }
    // Rows 0, 8 and 15 cover both ends and the middle of the picture, so 24 pixels stand for the
    // whole frame.
    for (std::int32_t y : {0, kHeight / 2, kHeight - 1}) {
      const std::uint8_t* px = bgr.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::abs(px[i] - want[i]), tolerance)
            << VideoFourCCText(format.FourCC) << " bar " << bar << " row " << y << " byte " << i;
      }
    }
  }
}

TEST(FrameConvert, EveryFormatGivesTheBars) {
  for (const auto& format : kFormats) {
    SCOPED_TRACE(VideoFourCCText(format.FourCC));
    EXPECT_TRUE(CanConvertVideoFormat(format.FourCC));
    const auto frame = MakeFakeVideoFrame(format.FourCC, kWidth, kHeight);
    ASSERT_FALSE(frame.empty());
    std::vector<std::uint8_t> bgr;
    // A row length of 0 means that the rows are packed, with no padding between them.
    ASSERT_TRUE(ConvertVideoFrame(format.FourCC, kWidth, kHeight, 0, frame, bgr));
    ExpectBars(bgr, format);
  }
}

TEST(FrameConvert, StudioRangeAndPackedPixelsAreExact) {
  struct TCase {
    const char* Name;
    std::uint32_t FourCC;
    std::vector<std::uint8_t> Frame;  // two pixels
    std::vector<std::uint8_t> Bgr;
  };
  // Luma 16 is black and 235 is white, so 0 and 255 must be clamped and not wrap round. The RGB565
  // bytes are little-endian: 00 F8 is 0xF800, the five red bits, and they must widen to nearly
  // 255, since a plain shift to 248 would fail the check.
  const TCase cases[] = {
      {"YUYV black, white", kFourCC_YUYV, {16, 128, 235, 128}, {0, 0, 0, 255, 255, 255}},
      {"UYVY below black, above white", kFourCC_UYVY, {128, 0, 128, 255}, {0, 0, 0, 255, 255, 255}},
      {"YUYV pure red", kFourCC_YUYV, {81, 90, 81, 240}, {0, 0, 255, 0, 0, 255}},
      {"RGB24 swaps", kFourCC_RGB24, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"BGR32 drops x", kFourCC_BGR32, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
      {"RGB565 red, blue", kFourCC_RGB565, {0x00, 0xF8, 0x1F, 0x00}, {0, 0, 255, 255, 0, 0}},
      {"GREY", kFourCC_GREY, {0, 200}, {0, 0, 0, 200, 200, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> bgr;
    ASSERT_TRUE(ConvertVideoFrame(c.FourCC, 2, 1, 0, c.Frame, bgr));
    ASSERT_EQ(bgr.size(), c.Bgr.size());
    // The margin of 2 is for YUV rounding: with the usual BT.601 weights, pure red (81, 90, 240)
    // comes to about 254 and not 255.
    for (std::size_t i = 0; i < bgr.size(); ++i) EXPECT_LE(std::abs(bgr[i] - c.Bgr[i]), 2) << i;
  }
}

// A driver's rows may be longer than the pixels; the last row may end at its pixels.
TEST(FrameConvert, PaddedRowsReadAtTheDriversRowLength) {
  for (std::uint32_t fourCC : {kFourCC_YUYV, kFourCC_BGR24, kFourCC_NV12, kFourCC_YU12}) {
    SCOPED_TRACE(VideoFourCCText(fourCC));
    const auto packed = MakeFakeVideoFrame(fourCC, kWidth, kHeight);
    const std::size_t line = VideoMinBytesPerLine(fourCC, kWidth);
    const std::size_t padded = line + 16;
    std::vector<std::uint8_t> frame;
    // Re-lay every plane's rows at the longer length (planar colour planes at half of it).
    const bool planar = fourCC == kFourCC_YU12;
    const bool semi = fourCC == kFourCC_NV12;
    std::size_t at = 0;
    // Each call takes the next rows from the packed frame, and the read position carries over
    // between calls. The planes must therefore be copied in their memory order, luma first, with
    // the true packed length as the source length.
    auto copyRows = [&](std::size_t rows, std::size_t from, std::size_t to) {
      for (std::size_t r = 0; r < rows; ++r) {
        frame.insert(frame.end(), packed.begin() + at, packed.begin() + at + from);
        // The filler stands in for driver padding; a converter that took it for pixels would give
        // a picture different from the packed one.
        frame.insert(frame.end(), to - from, 0xEE);
        at += from;
      }
    };
    copyRows(kHeight, line, padded);
    if (semi) copyRows(kHeight / 2, line, padded);
    // YU12 has two colour planes of kHeight / 2 rows, so kHeight rows at half length cover both.
    // Halving the padded length widens their padding by 8 bytes a row, against 16 for luma.
    if (planar) copyRows(kHeight, line / 2, padded / 2);
    std::vector<std::uint8_t> want, got;
    ASSERT_TRUE(ConvertVideoFrame(fourCC, kWidth, kHeight, 0, packed, want));
    ASSERT_TRUE(ConvertVideoFrame(fourCC, kWidth, kHeight, static_cast<std::int32_t>(padded),
                                  frame, got));
    EXPECT_EQ(got, want);
    // Without the last row's padding the frame still holds every pixel.
    frame.resize(frame.size() - (planar ? 8 : 16));
    // The cut is 8 bytes for YU12, whose last row belongs to a half-length colour plane, and 16
    // for the others. A size check of row length times rows would wrongly refuse this frame.
    EXPECT_TRUE(ConvertVideoFrame(fourCC, kWidth, kHeight, static_cast<std::int32_t>(padded),
                                  frame, got));
  }
}

TEST(FrameConvert, RefusesWhatDoesNotHoldAFrame) {
  auto jpeg = MakeFakeVideoFrame(kFourCC_MJPEG, 16, 8);
  auto cutJpeg = jpeg;
  cutJpeg.resize(cutJpeg.size() / 2);
  struct TCase {
    const char* Name;
    std::uint32_t FourCC;
    std::int32_t Width, Height, BytesPerLine;
    std::vector<std::uint8_t> Frame;
  };
  // The short frames miss by one byte: 4x2 YUYV needs 16, BGR24 needs 24, and NV12 and YU12 need 8
  // + 4 = 12. The 64-byte buffers are larger than their pictures need, so only the geometry or the
  // format can be the reason for refusal. Likewise a row length of 11 is one below the 4 * 3 bytes
  // of a BGR24 row.
  const TCase cases[] = {
      {"unknown format", VideoFourCC('H', '2', '6', '4'), 4, 2, 0, std::vector<std::uint8_t>(64)},
      {"YUYV one byte short", kFourCC_YUYV, 4, 2, 0, std::vector<std::uint8_t>(15)},
      {"BGR24 one byte short", kFourCC_BGR24, 4, 2, 0, std::vector<std::uint8_t>(23)},
      {"NV12 colour plane short", kFourCC_NV12, 4, 2, 0, std::vector<std::uint8_t>(11)},
      {"YU12 colour planes short", kFourCC_YU12, 4, 2, 0, std::vector<std::uint8_t>(11)},
      {"YUYV odd width", kFourCC_YUYV, 3, 2, 0, std::vector<std::uint8_t>(64)},
      {"NV12 odd height", kFourCC_NV12, 4, 3, 0, std::vector<std::uint8_t>(64)},
      {"row length below the pixels", kFourCC_BGR24, 4, 2, 11, std::vector<std::uint8_t>(64)},
      {"negative row length", kFourCC_GREY, 4, 2, -4, std::vector<std::uint8_t>(64)},
      {"zero width", kFourCC_GREY, 0, 2, 0, std::vector<std::uint8_t>(64)},
      {"negative height", kFourCC_GREY, 4, -2, 0, std::vector<std::uint8_t>(64)},
      {"side beyond the limit", kFourCC_GREY, kMaxVideoSide + 1, 1, 0,
       std::vector<std::uint8_t>(kMaxVideoSide + 1)},
      {"empty frame", kFourCC_BGR32, 1, 1, 0, {}},
      {"MJPEG of another size", kFourCC_MJPEG, 16, 16, 0, jpeg},
      {"MJPEG cut in half", kFourCC_MJPEG, 16, 8, 0, cutJpeg},
      {"MJPEG of noise", kFourCC_MJPEG, 16, 8, 0, std::vector<std::uint8_t>(300, 0x5A)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The output starts with five bytes in it, so finding it empty proves that a refusal clears
    // old contents.
    std::vector<std::uint8_t> bgr(5, 1);
    EXPECT_FALSE(ConvertVideoFrame(c.FourCC, c.Width, c.Height, c.BytesPerLine, c.Frame, bgr));
    EXPECT_TRUE(bgr.empty());
  }
  std::vector<std::uint8_t> bgr;
  // The whole JPEG converts at its own size, which shows that the refusals above come from the
  // wrong size and the cut, not from a bad source picture.
  EXPECT_TRUE(ConvertVideoFrame(kFourCC_MJPEG, 16, 8, 0, jpeg, bgr));
}

}  // namespace
}  // namespace kr::test::frame_convert
