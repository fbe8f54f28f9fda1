/*
 * Checks the MD5 functions on strings, buffers, streams and files against fixed digests, and the
 * conversion of digests to and from hex text. Most results are compared as uppercase hex through
 * DigestToHex, so a fault in that function would show up in nearly every test. The stream and file
 * tests share the bytes made by AllByteValues.
 */
#include "foundation/text/md5.h"

#include <unistd.h>

#include <filesystem>

#include "foundation/base/errors.h"
#include "platform/file.h"
#include "support/text_print.h"

namespace kr {
namespace {

std::string HexOfString(std::string_view text) {
  TMD5Digest digest;
  MD5OfString(text, digest);
  return DigestToHex(digest);
}

TEST(MD5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      {"Привет, мир", "E6B06E8194EFDC7950D8CF54D550E6A5"},  // the 1251 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(c.hex, HexOfString(c.text)) << c.text;
}

TEST(MD5, PaddingBoundariesAndLongInput) {
  // MD5 works on blocks of 64 bytes and appends one marker byte and an 8-byte length. With 55
  // bytes that is 55 + 1 + 8 = 64, just one block; 56 bytes need a second one. The counts 63, 64
  // and 65 lie around the block edge itself.
  struct Case {
    size_t count;
    const char* hex;
  } cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"},  {56, "3B0C8AC703F828B04C6C197006D17218"},
      {63, "B06521F39153D618550606BE297466D5"},  {64, "014842D480B571495A4A0363793F7367"},
      {65, "C743A45E0D2E6A95CB859ADAE0248435"},  {128, "E510683B3F5FFE4093D021808BC6FF70"},
      {1000000, "7707D6AE4E027C70EEA2A935C2296F21"},
  };
  for (const auto& c : cases) {
    const std::string text(c.count, 'a');
    TMD5Digest digest;
    MD5OfBuffer(text.data(), text.size(), digest);
    EXPECT_EQ(c.hex, DigestToHex(digest)) << c.count;
  }
}

// Gives 300 * 256 = 76800 bytes in which every byte value occurs, zero included, so code that
// stops at a zero byte would be caught.
std::string AllByteValues() {
  std::string bytes;
  for (int r = 0; r < 300; ++r) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

TEST(MD5, StreamFromItsPosition) {
  const std::string bytes = AllByteValues();
  plat::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(100);
  TMD5Digest digest;
  // 70000 is 1093 blocks of 64 bytes and 48 bytes more.
  MD5OfStream(stream, 70000, digest);  // more than one read piece, not a whole block
  EXPECT_EQ("85CDF8428C77ED15817521D8169C94CD", DigestToHex(digest));
  // Exactly the requested bytes are consumed: 100 + 70000.
  EXPECT_EQ(70100, stream.Position());

  // A count of zero gives the digest of the empty text, wherever the stream stands.
  MD5OfStream(stream, 0, digest);
  EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", DigestToHex(digest));
  // Ten bytes are left and eleven are asked for: a short stream raises instead of giving a digest
  // of what was there.
  stream.SetPosition(static_cast<int64_t>(bytes.size()) - 10);
  EXPECT_THROW_MSG(MD5OfStream(stream, 11, digest), plat::EReadError, "Stream read error");
  EXPECT_THROW(MD5OfStream(stream, -1, digest), plat::EReadError);
}

TEST(MD5, File) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("kr_md5_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::string name = folder + "/данные.bin";
  const std::string bytes = AllByteValues();
  {
    // The block closes the file, so all bytes are written before it is read back.
    plat::TFile file(name, plat::fmCreate);
    file.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  TMD5Digest fromFile, fromBuffer;
  {
    // Another opener that writes does not stand in the way.
    plat::TFile writer(name, plat::fmOpenReadWrite | plat::fmShareDenyNone);
    MD5OfFile(name, fromFile);
  }
  MD5OfBuffer(bytes.data(), bytes.size(), fromBuffer);
  EXPECT_TRUE(SameDigest(fromBuffer, fromFile));
  EXPECT_THROW(MD5OfFile(folder + "/absent", fromFile), plat::EInOutError);
  std::filesystem::remove_all(folder);
}

TEST(MD5, HexTextAndComparisons) {
  TMD5Digest digest;
  MD5OfString("abc", digest);
  TMD5Digest back{};
  HexToDigest("900150983cd24fb0d6963f7d28e17f72", back);  // lowercase is read too
  EXPECT_TRUE(SameDigest(digest, back));
  HexToDigest("900150983CD24FB0D6963F7D28E17F72", back);
  EXPECT_TRUE(SameDigest(digest, back));
  // One changed bit in the last byte must be enough, so the comparison has to reach all sixteen
  // bytes.
  back[15] ^= 1;
  EXPECT_FALSE(SameDigest(digest, back));

  struct Bad {
    std::string text;
    const char* message;
  } bad[] = {
      {std::string(31, '0'), "Неверная длина входной строки"},
      {std::string(33, '0'), "Неверная длина входной строки"},
      {"", "Неверная длина входной строки"},
      {"g" + std::string(31, '0'), "Неверные символы во входной строке"},
      {std::string(31, '0') + "g", "Неверные символы во входной строке"},
      {std::string(30, '0') + " 1", "Неверные символы во входной строке"},
  };
  for (const auto& b : bad) {
    // The output starts with a valid digest. The text with its bad character in the last place
    // shows that nothing is stored until the whole text has been checked.
    TMD5Digest kept = digest;
    EXPECT_THROW_MSG(HexToDigest(b.text, kept), EKRException, b.message);
    EXPECT_TRUE(SameDigest(digest, kept)) << b.text;  // untouched
  }

  // Empty means that all bytes are zero; the digest of an empty text, D41D8C and so on, is a
  // different thing.
  EXPECT_TRUE(IsEmptyDigest(TMD5Digest{}));
  EXPECT_FALSE(IsEmptyDigest(digest));
  TMD5Digest zero;
  HexToDigest(std::string(32, '0'), zero);
  EXPECT_TRUE(IsEmptyDigest(zero));
}

}  // namespace
}  // namespace kr
