// Picture files in and out of TBitmap.
//
// Windows bitmap (all integers little-endian):
//   file header, 14 bytes: "BM", file size (4, not trusted), 4 reserved, offset of the pixels (4)
//   info header: its size (4: 40, 52, 56, 108 or 124), width (i32), height (i32, negative for
//     top-down rows), planes (2), bits per pixel (2), compression (4: 0 plain, 3 bit fields),
//     image size, resolution x and y, colours used, colours important (4 each); headers of 52
//     bytes and more go on with the red, green, blue (and from 56 alpha) masks, a 40-byte header
//     with bit fields is followed by the three colour masks
//   rows: bottom row first unless top-down, each padded to 4 bytes
// Icon: directory of reserved (2) = 0, type (2) = 1, count (2), then per picture 16 bytes: width
//   and height (1 each, 0 for 256), colour count, reserved (1 each), planes, bits (2 each), bytes
//   in the picture and its offset in the file (4 each). A picture is a PNG file or an info header
//   of twice the picture's height followed by a colour table (colours used x 4 bytes), the colour
//   rows and the rows of the 1-bit mask (AND mask), both bottom-up and padded to 4 bytes.
//
// libpng and libjpeg report errors by longjmp. The calls into them are kept in small functions
// that own no C++ object with a destructor: each sets the jump point, makes its calls and answers
// false when the library gave up; the C++ caller then raises with the library's message.
#include "platform/gui/picture_files.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

// In this order: jpeglib.h needs <cstdio> before it, jerror.h needs jpeglib.h.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace kr::plat {

EInvalidGraphic::~EInvalidGraphic() = default;

namespace {

constexpr std::int64_t kMaxPictureSide =
    32767;  // the most a bitmap's cairo surface holds on a side
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;  // 64 megapixels: 256 MB at 32 bits

[[noreturn]] void Invalid(const char* kind, const std::string& reason) {
  throw EInvalidGraphic(std::string(kind) + " image is not valid: " + reason);
}

[[noreturn]] void Unsupported(const std::string& what) {
  throw EInvalidGraphic("Unsupported image format: " + what);
}

// Checked before anything is allocated for a picture.
void CheckPictureSize(const char* kind, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) Invalid(kind, "the picture has no pixels");
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPixels)
    Invalid(kind, "the picture is too large (" + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels)");
}

void CheckWritable(const TBitmap& bitmap) {
  if (bitmap.Empty()) throw EInvalidGraphic("Cannot save an empty picture");
}

// Rows decoded by libpng or libjpeg, kept apart from the bitmap until the whole file has decoded:
// the memory is left uninitialised, so a damaged file that claims a large picture costs only the
// rows it really held, not a bitmap of that size made and cleared first.
class TDecodedRows {
 public:
  TDecodedRows(std::int64_t width, std::int64_t height, int bytesPerPixel)
      : width_(width),
        height_(height),
        bytesPerPixel_(bytesPerPixel),
        data_(std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(width * height * bytesPerPixel))) {}

  // One pointer a row, top row first.
  std::vector<std::uint8_t*> Rows() const {
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height_));
    for (std::int64_t y = 0; y < height_; ++y) rows[y] = data_.get() + y * width_ * bytesPerPixel_;
    return rows;
  }

  // A bitmap of 3 bytes a pixel (pf24bit) or 4 (pf32bit); swapRedBlue turns red, green, blue
  // samples into the bitmap's blue, green, red.
  std::unique_ptr<TBitmap> ToBitmap(bool swapRedBlue) const {
    auto bitmap = std::make_unique<TBitmap>(static_cast<std::int32_t>(width_),
                                            static_cast<std::int32_t>(height_),
                                            bytesPerPixel_ == 4 ? pf32bit : pf24bit);
    const std::size_t rowBytes = static_cast<std::size_t>(width_ * bytesPerPixel_);
    for (std::int32_t y = 0; y < bitmap->Height(); ++y) {
      const std::uint8_t* from = data_.get() + y * rowBytes;
      std::uint8_t* to = bitmap->ScanLine(y);
      std::memcpy(to, from, rowBytes);
      if (swapRedBlue)
        for (std::size_t i = 0; i < rowBytes; i += bytesPerPixel_) std::swap(to[i], to[i + 2]);
    }
    return bitmap;
  }

 private:
  std::int64_t width_, height_;
  int bytesPerPixel_;
  std::unique_ptr<std::uint8_t[]> data_;
};

// --- Little-endian fields --------------------------------------------------------------------

// True when count bytes from offset lie within size bytes.
bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t count) {
  return offset <= size && count <= size - offset;
}

std::uint16_t LE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t LE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t BE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

void PutLE16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutLE16(out, value & 0xFFFF);
  PutLE16(out, value >> 16);
}

// --- Device-independent bitmaps (the part shared by bitmap files and icons) ------------------

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

struct TDibHeader {
  std::uint32_t Size = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;  // as stored: negative for top-down rows
  std::uint16_t BitCount = 0;
  std::uint32_t Compression = 0;
  std::uint32_t ColorsUsed = 0;
  std::uint32_t Masks[4] = {};  // red, green, blue, alpha (bit fields only)
  std::uint64_t End = 0;        // offset past the header and the masks that follow it
};

// The info header at the start of dib (which runs to the end of the file).
TDibHeader ReadDibHeader(const char* kind, std::span<const std::uint8_t> dib) {
  if (dib.size() < 4) Invalid(kind, "the bitmap header is cut short");
  TDibHeader h;
  h.Size = LE32(dib.data());
  if (h.Size != 40 && h.Size != 52 && h.Size != 56 && h.Size != 108 && h.Size != 124)
    Unsupported("bitmap header of " + std::to_string(h.Size) + " bytes");
  if (dib.size() < h.Size) Invalid(kind, "the bitmap header is cut short");
  const std::uint8_t* p = dib.data();
  h.Width = static_cast<std::int32_t>(LE32(p + 4));
  h.Height = static_cast<std::int32_t>(LE32(p + 8));
  h.BitCount = LE16(p + 14);
  h.Compression = LE32(p + 16);
  h.ColorsUsed = LE32(p + 32);
  h.End = h.Size;
  if (h.Compression == kBiBitfields) {
    if (h.Size == 40) {
      if (dib.size() < 52) Invalid(kind, "the colour masks are cut short");
      h.End = 52;
    }
    for (int i = 0; i < 3; ++i) h.Masks[i] = LE32(p + 40 + 4 * i);
    if (h.Size >= 56) h.Masks[3] = LE32(p + 52);
  }
  return h;
}

// Which byte of a pixel holds each channel.
struct TLanes {
  int B = 0, G = 1, R = 2, A = 3;
};

// The byte a mask of 8 bits selects, or -1.
int MaskLane(std::uint32_t mask) {
  for (int lane = 0; lane < 4; ++lane)
    if (mask == 0xFFu << (8 * lane)) return lane;
  return -1;
}

// Bit fields of a 32-bit picture: each colour one whole byte; the alpha the byte its mask names
// or, without one, the byte left over (kept as it is, like the fourth byte of a plain picture).
TLanes BitfieldLanes(const TDibHeader& h) {
  TLanes lanes;
  lanes.R = MaskLane(h.Masks[0]);
  lanes.G = MaskLane(h.Masks[1]);
  lanes.B = MaskLane(h.Masks[2]);
  bool used[4] = {};
  for (int lane : {lanes.R, lanes.G, lanes.B}) {
    if (lane < 0 || used[lane]) Unsupported("bitmap with bit fields other than whole bytes");
    used[lane] = true;
  }
  if (h.Masks[3] != 0) {
    lanes.A = MaskLane(h.Masks[3]);
    if (lanes.A < 0 || used[lanes.A]) Unsupported("bitmap with bit fields other than whole bytes");
  } else {
    lanes.A = static_cast<int>(std::find(used, used + 4, false) - used);
  }
  return lanes;
}

std::uint64_t DibStride(std::int64_t width, int bitCount) {
  return (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
}

// Copies rows of 24 or 32 bits into the bitmap: 24 bits into pf24bit rows as they are, or into
// pf32bit rows with alpha 0; 32 bits through the lanes. Row y of the picture starts at
// first + y * stride (a negative stride for bottom-up rows).
void CopyDibRows(const std::uint8_t* first, std::int64_t stride, int bitCount, const TLanes& lanes,
                 TBitmap& to) {
  const std::int32_t w = to.Width();
  for (std::int32_t y = 0; y < to.Height(); ++y) {
    const std::uint8_t* from = first + y * stride;
    std::uint8_t* row = to.ScanLine(y);
    if (bitCount == 24 && to.PixelFormat() == pf24bit) {
      std::memcpy(row, from, static_cast<std::size_t>(w) * 3);
    } else if (bitCount == 24) {
      for (std::int32_t x = 0; x < w; ++x, row += 4, from += 3) {
        row[0] = from[0];
        row[1] = from[1];
        row[2] = from[2];
        row[3] = 0;
      }
    } else {
      for (std::int32_t x = 0; x < w; ++x, row += 4, from += 4) {
        row[0] = from[lanes.B];
        row[1] = from[lanes.G];
        row[2] = from[lanes.R];
        row[3] = from[lanes.A];
      }
    }
  }
}

// The start of the picture's top row and the step to the next row down.
std::pair<const std::uint8_t*, std::int64_t> TopRow(const std::uint8_t* pixels,
                                                    std::uint64_t stride, std::int64_t rows,
                                                    bool topDown) {
  const auto s = static_cast<std::int64_t>(stride);
  if (topDown) return {pixels, s};
  return {pixels + (rows - 1) * s, -s};
}

// --- PNG -------------------------------------------------------------------------------------

struct TPngContext {
  std::jmp_buf Jump;
  char Message[200] = {};
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Pos = 0;
  std::vector<std::uint8_t>* Out = nullptr;
};

void PngError(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<TPngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->Message, sizeof ctx->Message, "%s", message);
  std::longjmp(ctx->Jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep to, std::size_t count) {
  auto* ctx = static_cast<TPngContext*>(png_get_io_ptr(png));
  if (count > ctx->Size - ctx->Pos) png_error(png, "the file ends early");
  std::memcpy(to, ctx->Data + ctx->Pos, count);
  ctx->Pos += count;
}

void PngWriteData(png_structp png, png_bytep from, std::size_t count) {
  auto* ctx = static_cast<TPngContext*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    ctx->Out->insert(ctx->Out->end(), from, from + count);
  } catch (...) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

struct TPngHeader {
  png_uint_32 Width = 0;
  png_uint_32 Height = 0;
  bool Alpha = false;
  std::uint64_t FileBitsPerPixel = 0;  // as stored, before the conversions
  std::size_t RowBytes = 0;
};

// Reads up to the pixels and sets the conversions to 8-bit blue, green, red (and alpha).
bool PngReadHeader(png_structp png, png_infop info, TPngContext* ctx, TPngHeader* header) {
  if (setjmp(ctx->Jump)) return false;
  png_set_read_fn(png, ctx, PngReadData);
  png_set_chunk_malloc_max(png, 16u << 20);
  png_read_info(png, info);
  header->Width = png_get_image_width(png, info);
  header->Height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  header->FileBitsPerPixel =
      std::uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
  header->Alpha =
      (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);  // palette to colours, gray of 1 to 4 bits to 8, transparency to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->RowBytes = png_get_rowbytes(png, info);
  return true;
}

bool PngReadRows(png_structp png, TPngContext* ctx, png_bytepp rows) {
  if (setjmp(ctx->Jump)) return false;
  png_read_image(png, rows);
  return true;
}

bool PngWriteRows(png_structp png, png_infop info, TPngContext* ctx, const TPngHeader* header,
                  png_bytepp rows) {
  if (setjmp(ctx->Jump)) return false;
  png_set_write_fn(png, ctx, PngWriteData, PngFlush);
  png_set_IHDR(png, info, header->Width, header->Height, 8,
               header->Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// --- JPEG ------------------------------------------------------------------------------------

constexpr long kJpegMemory = 768L << 20;  // the decoder's working memory (progressive files)
constexpr int kJpegMaxScans = 500;        // a file of endless scans would decode for ever

struct TJpegErrors {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX] = {};
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<TJpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->Message);
  std::longjmp(errors->Jump, 1);
}

// Warnings are not shown, but one is an error: entropy data that ends before the picture does
// (a file cut short, padded up to its end marker).
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER) (*cinfo->err->error_exit)(cinfo);
}

void JpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kJpegMaxScans) return;
  auto* errors = reinterpret_cast<TJpegErrors*>(cinfo->err);
  std::snprintf(errors->Message, sizeof errors->Message, "too many scans");
  std::longjmp(errors->Jump, 1);
}

// The whole file in memory; its end is an error (a cut file is refused, not padded).
void JpegSourceInit(j_decompress_ptr) {}
boolean JpegSourceFill(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EOF);
  return FALSE;
}
void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  if (static_cast<unsigned long>(count) > cinfo->src->bytes_in_buffer)
    ERREXIT(cinfo, JERR_INPUT_EOF);
  cinfo->src->next_input_byte += count;
  cinfo->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}
void JpegSourceTerm(j_decompress_ptr) {}

// Written bytes gather in a buffer and go to the vector a buffer at a time.
struct TJpegDestination {
  jpeg_destination_mgr Pub;
  std::vector<std::uint8_t>* Out = nullptr;
  std::array<JOCTET, 65536> Buffer;
};

bool JpegAppend(TJpegDestination* dest, std::size_t count) {
  try {
    dest->Out->insert(dest->Out->end(), dest->Buffer.data(), dest->Buffer.data() + count);
    return true;
  } catch (...) {
    return false;
  }
}
void JpegDestinationInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
  dest->Pub.next_output_byte = dest->Buffer.data();
  dest->Pub.free_in_buffer = dest->Buffer.size();
}
boolean JpegDestinationEmpty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
  if (!JpegAppend(dest, dest->Buffer.size())) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  JpegDestinationInit(cinfo);
  return TRUE;
}
void JpegDestinationTerm(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
  if (!JpegAppend(dest, dest->Buffer.size() - dest->Pub.free_in_buffer))
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

bool JpegCreateDecompress(j_decompress_ptr cinfo, TJpegErrors* errors) {
  if (setjmp(errors->Jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kJpegMemory;
  return true;
}

bool JpegCreateCompress(j_compress_ptr cinfo, TJpegErrors* errors) {
  if (setjmp(errors->Jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

bool JpegReadHeader(j_decompress_ptr cinfo, TJpegErrors* errors) {
  if (setjmp(errors->Jump)) return false;
  jpeg_read_header(cinfo, TRUE);
  return true;
}

// Decodes into rows of 3 bytes (red, green, blue); CMYK pictures go through cmyk (4 x width
// bytes) and are turned to red, green, blue on the way.
bool JpegReadRows(j_decompress_ptr cinfo, TJpegErrors* errors, JSAMPROW* rows, JSAMPROW cmyk) {
  if (setjmp(errors->Jump)) return false;
  const bool fromCmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = fromCmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(cinfo);
  // Adobe's CMYK files store the inks inverted.
  const bool inverted = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = rows[cinfo->output_scanline];
    if (!fromCmyk) {
      jpeg_read_scanlines(cinfo, &row, 1);
      continue;
    }
    jpeg_read_scanlines(cinfo, &cmyk, 1);
    for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
      const JSAMPLE* ink = cmyk + 4 * x;
      const unsigned k = inverted ? ink[3] : 255u - ink[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned v = inverted ? ink[c] : 255u - ink[c];
        row[3 * x + c] = static_cast<JSAMPLE>((v * k + 127) / 255);
      }
    }
  }
  return true;
}

// Writes rows of blue, green, red (bytesPerPixel 3 or 4) as a JPEG of 24-bit colour.
bool JpegWriteRows(j_compress_ptr cinfo, TJpegErrors* errors, const std::uint8_t* const* rows,
                   int bytesPerPixel, int quality, JSAMPROW rgb) {
  if (setjmp(errors->Jump)) return false;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    const std::uint8_t* from = rows[cinfo->next_scanline];
    for (JDIMENSION x = 0; x < cinfo->image_width; ++x, from += bytesPerPixel) {
      rgb[3 * x] = from[2];
      rgb[3 * x + 1] = from[1];
      rgb[3 * x + 2] = from[0];
    }
    jpeg_write_scanlines(cinfo, &rgb, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

// --- Windows bitmaps -------------------------------------------------------------------------

std::unique_ptr<TBitmap> ReadBmp(std::span<const std::uint8_t> data) {
  constexpr const char* kKind = "Bitmap";
  if (data.size() < 14 || data[0] != 'B' || data[1] != 'M') Invalid(kKind, "no bitmap file header");
  const std::uint32_t pixelOffset = LE32(&data[10]);
  const TDibHeader h = ReadDibHeader(kKind, data.subspan(14));
  if (h.BitCount != 24 && h.BitCount != 32)
    Unsupported("bitmap of " + std::to_string(h.BitCount) + " bits per pixel");
  if (h.Compression != kBiRgb && !(h.Compression == kBiBitfields && h.BitCount == 32))
    Unsupported("bitmap compression " + std::to_string(h.Compression));
  const bool topDown = h.Height < 0;
  const std::int64_t height = topDown ? -h.Height : h.Height;
  CheckPictureSize(kKind, h.Width, height);
  const TLanes lanes = h.Compression == kBiBitfields ? BitfieldLanes(h) : TLanes{};
  const std::uint64_t stride = DibStride(h.Width, h.BitCount);
  if (pixelOffset < 14 + h.End) Invalid(kKind, "the pixels start inside the headers");
  if (!Fits(data.size(), pixelOffset, stride * static_cast<std::uint64_t>(height)))
    Invalid(kKind, "the pixels run past the end of the file");

  auto bitmap = std::make_unique<TBitmap>(static_cast<std::int32_t>(h.Width),
                                          static_cast<std::int32_t>(height),
                                          h.BitCount == 24 ? pf24bit : pf32bit);
  const auto [first, step] = TopRow(data.data() + pixelOffset, stride, height, topDown);
  CopyDibRows(first, step, h.BitCount, lanes, *bitmap);
  return bitmap;
}

std::vector<std::uint8_t> WriteBmp(const TBitmap& bitmap) {
  CheckWritable(bitmap);
  // 24 bits: the plain 40-byte header. 32 bits: the 124-byte header with bit fields that name
  // the alpha byte, so that other programs take the alpha as it is meant.
  const bool alpha = bitmap.PixelFormat() == pf32bit;
  const std::uint32_t headerSize = alpha ? 124 : 40;
  const std::uint64_t rowBytes = DibStride(bitmap.Width(), alpha ? 32 : 24);
  const std::uint64_t imageSize = rowBytes * static_cast<std::uint64_t>(bitmap.Height());
  const std::uint64_t fileSize = 14 + headerSize + imageSize;
  if (fileSize > 0xFFFFFFFFu) throw EInvalidGraphic("The picture is too large for a bitmap file");

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(fileSize));
  out.push_back('B');
  out.push_back('M');
  PutLE32(out, static_cast<std::uint32_t>(fileSize));
  PutLE32(out, 0);
  PutLE32(out, 14 + headerSize);
  PutLE32(out, headerSize);
  PutLE32(out, static_cast<std::uint32_t>(bitmap.Width()));
  PutLE32(out, static_cast<std::uint32_t>(bitmap.Height()));  // bottom-up
  PutLE16(out, 1);
  PutLE16(out, alpha ? 32 : 24);
  PutLE32(out, alpha ? kBiBitfields : kBiRgb);
  PutLE32(out, static_cast<std::uint32_t>(imageSize));
  PutLE32(out, 2835);  // 72 dots per inch
  PutLE32(out, 2835);
  PutLE32(out, 0);
  PutLE32(out, 0);
  if (alpha) {
    for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
      PutLE32(out, mask);
    PutLE32(out, 0x73524742);          // colour space "sRGB"
    out.resize(out.size() + 36 + 12);  // end points and gamma: unused for sRGB
    PutLE32(out, 4);                   // intent: pictures
    out.resize(out.size() + 12);       // profile data, profile size, reserved
  }
  for (std::int32_t y = bitmap.Height() - 1; y >= 0; --y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    out.insert(out.end(), row, row + rowBytes);  // pf24bit rows are padded as in the file
  }
  return out;
}

// --- Icons -----------------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct TIconEntry {
  std::span<const std::uint8_t> Bytes;
  bool Png = false;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  int BitCount = 0;
  bool Readable = false;
};

TIconEntry InspectIconEntry(std::span<const std::uint8_t> bytes) {
  constexpr const char* kKind = "Icon";
  TIconEntry e;
  e.Bytes = bytes;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
    // The size from the PNG's header chunk; the PNG reader checks the rest.
    if (bytes.size() < 24) Invalid("PNG", "the file ends early");
    e.Png = true;
    e.Width = BE32(bytes.data() + 16);
    e.Height = BE32(bytes.data() + 20);
    e.BitCount = 32;
    e.Readable = true;
    return e;
  }
  const TDibHeader h = ReadDibHeader(kKind, bytes);
  e.Width = h.Width;
  e.Height = h.Height / 2;  // the colour rows and the mask rows
  e.BitCount = h.BitCount;
  e.Readable = (h.BitCount == 24 || h.BitCount == 32) && h.Compression == kBiRgb;
  return e;
}

TIconPicture ReadIconDib(const TIconEntry& entry) {
  constexpr const char* kKind = "Icon";
  const TDibHeader h = ReadDibHeader(kKind, entry.Bytes);
  if (h.Height <= 0) Invalid(kKind, "the picture's height is not positive");
  CheckPictureSize(kKind, entry.Width, entry.Height);
  const std::uint64_t colorStride = DibStride(entry.Width, h.BitCount);
  const std::uint64_t maskStride = DibStride(entry.Width, 1);
  const std::uint64_t rows = static_cast<std::uint64_t>(entry.Height);
  const std::uint64_t colorOffset = h.End + std::uint64_t{h.ColorsUsed} * 4;
  if (!Fits(entry.Bytes.size(), colorOffset, colorStride * rows))
    Invalid(kKind, "the colour rows run past the end of the picture");
  const std::uint64_t maskOffset = colorOffset + colorStride * rows;
  // A 32-bit picture carries its own alpha; some writers leave its mask out.
  const bool hasMask = Fits(entry.Bytes.size(), maskOffset, maskStride * rows);
  if (!hasMask && h.BitCount != 32) Invalid(kKind, "the mask rows run past the end of the picture");

  const auto width = static_cast<std::int32_t>(entry.Width);
  const auto height = static_cast<std::int32_t>(entry.Height);
  TIconPicture picture;
  picture.Color = std::make_unique<TBitmap>(width, height, pf32bit);
  const auto [first, step] = TopRow(entry.Bytes.data() + colorOffset, colorStride, height, false);
  CopyDibRows(first, step, h.BitCount, TLanes{}, *picture.Color);
  if (hasMask) {
    picture.Mask = std::make_unique<TBitmap>(width, height, pf32bit);
    const auto [maskFirst, maskStep] =
        TopRow(entry.Bytes.data() + maskOffset, maskStride, height, false);
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* bits = maskFirst + y * maskStep;
      std::uint8_t* row = picture.Mask->ScanLine(y);
      for (std::int32_t x = 0; x < width; ++x)
        if (bits[x >> 3] & (0x80 >> (x & 7))) std::memset(row + 4 * x, 0xFF, 4);
    }
  }
  return picture;
}

}  // namespace

TIconPicture ReadIco(std::span<const std::uint8_t> data) {
  constexpr const char* kKind = "Icon";
  if (data.size() < 6 || LE16(&data[0]) != 0 || LE16(&data[2]) != 1)
    Invalid(kKind, "no icon directory");
  const std::uint32_t count = LE16(&data[4]);
  if (count == 0) Invalid(kKind, "the icon holds no pictures");
  if (!Fits(data.size(), 6, std::uint64_t{count} * 16))
    Invalid(kKind, "the directory is cut short");

  std::vector<TIconEntry> entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* d = &data[6 + 16 * i];
    const std::uint32_t size = LE32(d + 8), offset = LE32(d + 12);
    if (!Fits(data.size(), offset, size))
      Invalid(kKind, "picture " + std::to_string(i + 1) + " lies outside the file");
    if (size < 8) Invalid(kKind, "picture " + std::to_string(i + 1) + " is too short");
    entries.push_back(InspectIconEntry(data.subspan(offset, size)));
  }
  auto area = [](const TIconEntry& e) {
    return std::clamp<std::int64_t>(e.Width, 0, kMaxPictureSide + 1) *
           std::clamp<std::int64_t>(e.Height, 0, kMaxPictureSide + 1);
  };
  auto larger = [&](const TIconEntry& a, const TIconEntry& b) {
    return area(a) != area(b) ? area(a) > area(b) : a.BitCount > b.BitCount;
  };
  const TIconEntry* best = nullptr;
  const TIconEntry* largest = nullptr;
  for (const TIconEntry& e : entries) {
    if (!largest || larger(e, *largest)) largest = &e;
    if (e.Readable && (!best || larger(e, *best))) best = &e;
  }
  if (!best) {
    if (largest->BitCount == 1) Unsupported("monochrome icon");
    Unsupported("icon of " + std::to_string(largest->BitCount) + " bits per pixel");
  }
  if (!best->Png) return ReadIconDib(*best);
  TIconPicture picture;
  picture.Color = ReadPng(best->Bytes);
  picture.Color->SetPixelFormat(pf32bit);  // a PNG without alpha becomes opaque
  return picture;
}

// --- PNG -------------------------------------------------------------------------------------

namespace {

// Owns libpng's structures; a null structure is one libpng could not make.
struct TPngReadStructs {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPngReadStructs() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};
struct TPngWriteStructs {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPngWriteStructs() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
};

}  // namespace

std::unique_ptr<TBitmap> ReadPng(std::span<const std::uint8_t> data) {
  constexpr const char* kKind = "PNG";
  if (data.size() < 8 || std::memcmp(data.data(), kPngSignature, 8) != 0)
    Invalid(kKind, "no PNG signature");
  TPngContext ctx;
  ctx.Data = data.data();
  ctx.Size = data.size();
  TPngReadStructs s;
  s.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
  if (s.Png) s.Info = png_create_info_struct(s.Png);
  if (!s.Png || !s.Info) throw std::bad_alloc();

  TPngHeader header;
  if (!PngReadHeader(s.Png, s.Info, &ctx, &header)) Invalid(kKind, ctx.Message);
  CheckPictureSize(kKind, header.Width, header.Height);
  // Deflate packs at most 1032 bytes into one: a file too short to hold its pixels is refused
  // before the bitmap is made.
  const std::uint64_t pixelBytes =
      (std::uint64_t{header.Width} * header.Height * header.FileBitsPerPixel + 7) / 8;
  if (pixelBytes / 1032 > data.size()) Invalid(kKind, "the file is too short for its pixels");
  const int bytesPerPixel = header.Alpha ? 4 : 3;
  if (header.RowBytes != std::size_t{header.Width} * bytesPerPixel)
    Invalid(kKind, "unexpected row layout");
  const TDecodedRows decoded(header.Width, header.Height, bytesPerPixel);
  std::vector<png_bytep> rows = decoded.Rows();
  if (!PngReadRows(s.Png, &ctx, rows.data())) Invalid(kKind, ctx.Message);
  return decoded.ToBitmap(false);
}

std::vector<std::uint8_t> WritePng(const TBitmap& bitmap) {
  CheckWritable(bitmap);
  std::vector<std::uint8_t> out;
  TPngContext ctx;
  ctx.Out = &out;
  TPngWriteStructs s;
  s.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
  if (s.Png) s.Info = png_create_info_struct(s.Png);
  if (!s.Png || !s.Info) throw std::bad_alloc();

  TPngHeader header;
  header.Width = static_cast<png_uint_32>(bitmap.Width());
  header.Height = static_cast<png_uint_32>(bitmap.Height());
  header.Alpha = bitmap.PixelFormat() == pf32bit;
  // libpng copies each row before it converts it, so the rows are only read.
  std::vector<png_bytep> rows(header.Height);
  for (std::int32_t y = 0; y < bitmap.Height(); ++y)
    rows[y] = const_cast<png_bytep>(bitmap.ScanLine(y));
  if (!PngWriteRows(s.Png, s.Info, &ctx, &header, rows.data()))
    throw EInvalidGraphic(std::string("Cannot write the PNG picture: ") + ctx.Message);
  return out;
}

// --- JPEG ------------------------------------------------------------------------------------

namespace {

void InitJpegErrors(TJpegErrors& errors) {
  jpeg_std_error(&errors.Pub);
  errors.Pub.error_exit = JpegErrorExit;
  errors.Pub.emit_message = JpegEmitMessage;
}

struct TJpegDecompress {
  jpeg_decompress_struct Info{};
  ~TJpegDecompress() { jpeg_destroy_decompress(&Info); }
};
struct TJpegCompress {
  jpeg_compress_struct Info{};
  ~TJpegCompress() { jpeg_destroy_compress(&Info); }
};

}  // namespace

std::unique_ptr<TBitmap> ReadJpeg(std::span<const std::uint8_t> data) {
  constexpr const char* kKind = "JPEG";
  TJpegErrors errors;
  InitJpegErrors(errors);
  TJpegDecompress d;
  d.Info.err = &errors.Pub;
  if (!JpegCreateDecompress(&d.Info, &errors)) throw std::bad_alloc();
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegProgress;
  d.Info.progress = &progress;
  jpeg_source_mgr source{};
  source.init_source = JpegSourceInit;
  source.fill_input_buffer = JpegSourceFill;
  source.skip_input_data = JpegSourceSkip;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = JpegSourceTerm;
  source.next_input_byte = data.data();
  source.bytes_in_buffer = data.size();
  d.Info.src = &source;

  if (!JpegReadHeader(&d.Info, &errors)) Invalid(kKind, errors.Message);
  CheckPictureSize(kKind, d.Info.image_width, d.Info.image_height);
  const TDecodedRows decoded(d.Info.image_width, d.Info.image_height, 3);
  std::vector<JSAMPROW> rows = decoded.Rows();
  std::vector<JSAMPLE> cmyk(std::size_t{d.Info.image_width} * 4);
  if (!JpegReadRows(&d.Info, &errors, rows.data(), cmyk.data())) Invalid(kKind, errors.Message);
  return decoded.ToBitmap(true);  // libjpeg gives red, green, blue
}

std::vector<std::uint8_t> WriteJpeg(const TBitmap& bitmap, int quality) {
  CheckWritable(bitmap);
  std::vector<std::uint8_t> out;
  TJpegErrors errors;
  InitJpegErrors(errors);
  TJpegCompress c;
  c.Info.err = &errors.Pub;
  if (!JpegCreateCompress(&c.Info, &errors)) throw std::bad_alloc();
  auto dest = std::make_unique<TJpegDestination>();
  dest->Out = &out;
  dest->Pub.init_destination = JpegDestinationInit;
  dest->Pub.empty_output_buffer = JpegDestinationEmpty;
  dest->Pub.term_destination = JpegDestinationTerm;
  c.Info.dest = &dest->Pub;
  c.Info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  c.Info.image_height = static_cast<JDIMENSION>(bitmap.Height());

  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(bitmap.Height()));
  for (std::int32_t y = 0; y < bitmap.Height(); ++y) rows[y] = bitmap.ScanLine(y);
  std::vector<JSAMPLE> rgb(static_cast<std::size_t>(bitmap.Width()) * 3);
  const int bytesPerPixel = bitmap.PixelFormat() == pf32bit ? 4 : 3;
  if (!JpegWriteRows(&c.Info, &errors, rows.data(), bytesPerPixel, std::clamp(quality, 1, 100),
                     rgb.data()))
    throw EInvalidGraphic(std::string("Cannot write the JPEG picture: ") + errors.Message);
  return out;
}

}  // namespace kr::plat
