/*
 * Computes MD5 digests and converts them to and from hexadecimal text. The public functions differ
 * only in where the bytes come from: each feeds a TMD5Context through Update, in one call or piece
 * by piece, and then calls Final once. The context collects bytes into 64-byte blocks and mixes
 * each block into four state words, so the way the input is cut into pieces does not affect the
 * digest.
 */
#include "foundation/text/md5.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "platform/file.h"

namespace kr {
namespace {

// Per-step shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// n must be 1 to 31, since a shift by 32 is undefined; the table holds 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The running state of one digest, for input that comes in pieces.
class TMD5Context {
 public:
  void Update(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Taken before length_ grows: the old length modulo 64 is the number of bytes waiting in
    // buffer_.
    std::size_t used = static_cast<std::size_t>(length_ % 64);
    length_ += count;
    if (used > 0) {
      // Tops up the waiting block first. With 60 bytes waiting and 10 arriving, 4 complete the
      // block and the other 6 end up at the start of buffer_.
      const std::size_t take = std::min(count, 64 - used);
      std::memcpy(buffer_ + used, p, take);
      used += take;
      p += take;
      count -= take;
      // The block is still incomplete, so it must wait for more input; transforming it now would
      // mix in stale bytes.
      if (used < 64) return;
      Transform(buffer_);
    }
    // Whole blocks are hashed straight from the caller's memory without passing through buffer_.
    for (; count >= 64; p += 64, count -= 64) Transform(p);
    if (count > 0) std::memcpy(buffer_, p, count);
  }

  void Final(TMD5Digest& digest) {
    // Must be saved before the padding goes through Update, which adds to length_ as well.
    const std::uint64_t bits = length_ * 8;
    // 0x80, zeros up to 56 bytes modulo 64, then the length in bits, little-endian.
    std::uint8_t padding[72] = {0x80};
    const std::size_t used = static_cast<std::size_t>(length_ % 64);
    // The length field needs the last 8 bytes of a block. With 55 bytes used, 1 byte of padding is
    // enough; with 56 it no longer fits, so 64 bytes run into the next block. That is the maximum,
    // and with the 8 length bytes it fills the 72-byte array.
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    StoreLE64(padding + padLength, bits);
    // Brings the total to a multiple of 64, so the last block is transformed here and state_ is
    // final before it is copied out.
    Update(padding, padLength + 8);
    for (int w = 0; w < 4; ++w) StoreLE32(&digest[4 * w], state_[w]);
  }

 private:
  void Transform(const std::uint8_t* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = LoadLE32(block + 4 * i);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int step = 0; step < 64; ++step) {
      std::uint32_t f;
      int word;
      switch (step / 16) {
        case 0:
          f = (b & c) | (~b & d);
          word = step;
          break;
        case 1:
          f = (d & b) | (~d & c);
          // Each round visits all 16 words in its own order: this one starts 1, 6, 11, 0, the next
          // 5, 8, 11, 14, and the last 0, 7, 14, 5.
          word = (5 * step + 1) % 16;
          break;
        case 2:
          f = b ^ c ^ d;
          word = (3 * step + 5) % 16;
          break;
        default:
          f = c ^ (b | ~d);
          word = (7 * step) % 16;
          break;
      }
      // The sums rely on unsigned arithmetic wrapping modulo 2^32.
      const std::uint32_t next = b + RotateLeft(a + f + kSine[step] + m[word], kShift[step]);
      a = d;
      d = c;
      c = b;
      b = next;
    }
    // The block's result is added to the earlier state, not stored over it, which chains each
    // block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  // The starting values of RFC 1321. Nothing resets them, so each digest needs a new context.
  std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint64_t length_ = 0;  // bytes so far
  // Only the first length_ % 64 bytes are meaningful between calls.
  std::uint8_t buffer_[64] = {};
};

// Input is read in pieces of this size (a multiple of the 64-byte block).
constexpr std::int64_t kReadPiece = 64 * 1024;

int DigestHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void MD5OfBuffer(const void* buffer, std::size_t count, TMD5Digest& digest) {
  TMD5Context context;
  context.Update(buffer, count);
  context.Final(digest);
}

void MD5OfStream(plat::TStream& stream, std::int64_t count, TMD5Digest& digest) {
  // Checked before the buffer is sized, because a negative count cast to size_t would become a
  // huge allocation.
  if (count < 0) throw plat::EReadError("Stream read error");
  TMD5Context context;
  // A count of 0 gives an empty buffer, skips the loop and yields the digest of empty input.
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(count, kReadPiece)));
  while (count > 0) {
    const std::int64_t n = std::min(count, kReadPiece);
    // If this raises, Final is never reached and the caller's digest stays unchanged.
    stream.ReadBuffer(piece.data(), n);
    context.Update(piece.data(), static_cast<std::size_t>(n));
    count -= n;
  }
  context.Final(digest);
}

void MD5OfString(std::string_view text, TMD5Digest& digest) {
  MD5OfBuffer(text.data(), text.size(), digest);
}

void MD5OfFile(std::string_view fileName, TMD5Digest& digest) {
  plat::TFile file(fileName, plat::fmOpenRead | plat::fmShareDenyNone);
  TMD5Context context;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(kReadPiece));
  // The whole file as it is now: read to its end, whatever size it had at the open.
  for (;;) {
    const std::int64_t n = file.Read(piece.data(), kReadPiece);
    if (n <= 0) break;
    // Only the n bytes actually read are hashed, since the rest of the buffer may hold an earlier
    // piece.
    context.Update(piece.data(), static_cast<std::size_t>(n));
  }
  context.Final(digest);
}

std::string DigestToHex(const TMD5Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (std::uint8_t b : digest) {
    // High half first: the byte 0x3A becomes "3A".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

void HexToDigest(std::string_view text, TMD5Digest& digest) {
  if (text.size() != 32) RaiseError("Неверная длина входной строки");
  // Filled separately so that a bad character late in the text cannot leave the caller's digest
  // half overwritten.
  TMD5Digest result;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = DigestHexDigit(text[2 * i]);
    const int low = DigestHexDigit(text[2 * i + 1]);
    // Tested before combining, because -1 would otherwise blend into a plausible byte. For "3A"
    // the halves 3 and 10 give 58.
    if (high < 0 || low < 0) RaiseError("Неверные символы во входной строке");
    result[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  digest = result;
}

bool SameDigest(const TMD5Digest& a, const TMD5Digest& b) { return a == b; }

bool IsEmptyDigest(const TMD5Digest& digest) { return digest == TMD5Digest{}; }

}  // namespace kr
