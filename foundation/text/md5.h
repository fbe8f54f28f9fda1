// MD5 digests (RFC 1321) of memory, strings, streams and files, and their hexadecimal text.
//
// A digest is 16 bytes in the order RFC 1321 gives (the state words A, B, C, D, each
// little-endian); all zeros stand for "no digest".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stream.h"

namespace kr {

using TMD5Digest = std::array<std::uint8_t, 16>;

void MD5OfBuffer(const void* buffer, std::size_t count, TMD5Digest& digest);
// The next count bytes of the stream from its position; a stream that ends sooner raises its
// read error ("Stream read error"), as does a negative count.
void MD5OfStream(plat::TStream& stream, std::int64_t count, TMD5Digest& digest);
void MD5OfString(std::string_view text, TMD5Digest& digest);
// The whole file, opened for reading while others may read and write it; the file layer's
// errors pass through.
void MD5OfFile(std::string_view fileName, TMD5Digest& digest);

// 32 uppercase hexadecimal digits, first byte first.
std::string DigestToHex(const TMD5Digest& digest);
// The reverse (either letter case). A text whose length is not 32 raises "Неверная длина входной
// строки"; one with a character that is no hexadecimal digit raises "Неверные символы во входной
// строке". The digest is left as it was when raising.
void HexToDigest(std::string_view text, TMD5Digest& digest);

bool SameDigest(const TMD5Digest& a, const TMD5Digest& b);
bool IsEmptyDigest(const TMD5Digest& digest);

}  // namespace kr
