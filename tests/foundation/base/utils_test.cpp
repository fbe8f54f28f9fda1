/*
 * These tests cover the small shared helpers: checksums, comparisons, GUID texts, masks, list
 * search, buffers, system texts, desktop hooks and colours. Many results are stored in files or
 * shown to the user, so exact values are expected rather than plausible ones. The desktop
 * functions look up their hooks in the installed engine services and use built-in answers where
 * there are none, so the tests run both without hooks and with a set installed for one scope.
 * Inputs at the edge of a type and failing inputs get cases of their own.
 */
#include "foundation/base/utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/foundation_services.h"
#include "foundation/containers/binary_find.h"
#include "foundation/base/errors.h"
#include "platform/regex.h"
#include "support/text_print.h"

namespace kr {
namespace {

TEST(BufferChecksum, RotateXorNeverZero) {
  // Each byte is XORed in and the sum is then rotated left by one: 97 becomes 194, with 98 it
  // gives 160 and then 320, and with 99 it gives 291 and then 582.
  EXPECT_EQ(582u, BufferChecksum("abc", 3));
  EXPECT_EQ(194u, BufferChecksum("a", 1));
  EXPECT_EQ(1u, BufferChecksum(nullptr, 0));  // no bytes
  EXPECT_EQ(1u, BufferChecksum("", 0));
  const std::uint8_t zero = 0;
  EXPECT_EQ(1u, BufferChecksum(&zero, 1));  // a sum of 0 is given as 1
  // A bit rotated out at the top comes back at the bottom: 0x80 moved 26 places is bit 1.
  std::uint8_t bytes[26] = {0x80};
  EXPECT_EQ(2u, BufferChecksum(bytes, sizeof bytes));
  // Every byte counts, and its place too.
  EXPECT_NE(BufferChecksum("ab", 2), BufferChecksum("ba", 2));
}

// The checksum byte by byte, as the stored records were first summed.
std::uint32_t ByteWiseChecksum(const std::uint8_t* p, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value ^= p[i];
    // A rotation by one place: the bit that leaves at the top returns as bit 0. With a plain
    // shift, the early bytes of a long record would drop out of the sum.
    value = value << 1 | value >> 31;
  }
  return value == 0 ? 1 : value;
}

// The block-wise sum gives the byte-wise value for every length, start and content: records
// already on disk are checked with it.
TEST(BufferChecksum, BlockWiseEqualsByteWise) {
  // The fixed seed gives the same bytes on each run, so a failing length and offset can be
  // repeated.
  std::mt19937 rnd(11);
  std::vector<std::uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rnd());
  std::vector<std::size_t> lengths;
  // The short lengths are tested without gaps, so whatever block size the fast sum uses up to 100,
  // each possible remainder after the blocks is met.
  for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (std::size_t n : {127u, 128u, 129u, 200u, 216u, 1023u, 4096u, 4999u, 5000u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    for (std::size_t offset : {0u, 1u, 3u}) {  // unaligned starts too
      // A length near the full size does not fit behind a shifted start: 4999 bytes fit from
      // offset 1 but not from offset 3.
      if (offset + n > bytes.size()) continue;
      EXPECT_EQ(ByteWiseChecksum(bytes.data() + offset, n), BufferChecksum(bytes.data() + offset, n))
          << "length " << n << ", offset " << offset;
    }
  }
  // Zero bytes leave the sum at 0 through each XOR and rotation, so the change from 0 to 1 must
  // happen once at the end, also when whole blocks are summed.
  const std::vector<std::uint8_t> zeros(64, 0);
  EXPECT_EQ(1u, BufferChecksum(zeros.data(), zeros.size()));
}

TEST(TicksBetween, CopesWithTheWrap) {
  EXPECT_EQ(10u, TicksBetween(10, 20));
  EXPECT_EQ(0u, TicksBetween(5, 5));
  // The step over the top of the counter is not counted: 4294967295 to 0 gives 0, and 4294967290
  // to 5 gives 5 + 5 = 10. Plain unsigned subtraction would give 1 and 11, so it can't replace
  // this function without changing results.
  EXPECT_EQ(0u, TicksBetween(4294967295u, 0));
  EXPECT_EQ(10u, TicksBetween(4294967290u, 5));
}

TEST(CompareBytes, UnsignedBytesThenLength) {
  struct Case {
    std::string a, b;
    int result;
  } cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"\xFF", "\x01", 254}, {"\x01", "\xFF", -254},
      {"ab", "abc", -1},  {"abc", "ab", 1},  {"abc", "abc", 0},     {"", "", 0},
      {"", "a", -1},      {"b", "abc", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
    // The first differing byte decides, and its difference is returned, so 0xFF against 0x01 gives
    // 254 and not just a sign. Length matters only when the shorter text is a prefix of the
    // longer: "b" comes after "abc".
    EXPECT_EQ(c.result, CompareBytes(c.a.data(), c.a.size(), c.b.data(), c.b.size()));
  }
  EXPECT_TRUE(AllBytesEqual("\x07\x07\x07", 3, 7));
  EXPECT_FALSE(AllBytesEqual("\x07\x07\x06", 3, 7));
  // With no bytes there is nothing that differs, so the answer is true and the null pointer must
  // not be read.
  EXPECT_TRUE(AllBytesEqual(nullptr, 0, 7));
}

TEST(Divisors, GreatestCommonDivisorAndLeastCommonMultiple) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(6, GreatestCommonDivisor(12, 18));
  EXPECT_EQ(6, GreatestCommonDivisor(-12, 18));
  EXPECT_EQ(5, GreatestCommonDivisor(0, -5));
  EXPECT_EQ(0, GreatestCommonDivisor(0, 0));
  // The size of the smallest 32-bit number is 2147483648, one more than a 32-bit signed result can
  // hold. The sign has to be removed in a wider type.
  EXPECT_EQ(2147483648, GreatestCommonDivisor(kMin, 0));
  EXPECT_EQ(1, GreatestCommonDivisor(2147483647, 1));  // far apart: no long subtraction
  EXPECT_EQ(12, LeastCommonMultiple(4, 6));
  // The divisor is never negative, but the multiple keeps the sign of the product: -4 × 6 ÷ 2 =
  // -12.
  EXPECT_EQ(-12, LeastCommonMultiple(-4, 6));
  EXPECT_EQ(0, LeastCommonMultiple(0, 5));
  EXPECT_EQ(0, LeastCommonMultiple(0, 0));  // no division by a zero divisor
  // Neighbouring numbers have no common divisor but 1, so the result is their whole product. It
  // needs 62 bits and would overflow in 32-bit arithmetic.
  EXPECT_EQ(4611686011984936962, LeastCommonMultiple(2147483647, 2147483646));
}

TEST(Guids, NewGuidsAreRandomAndMarkedAsSuch) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const TGUID g = NewGuid();
    EXPECT_FALSE(IsNullGuid(g));
    // The top four bits of D3 hold the version, 4 for random GUIDs, and the top two bits of D4[0]
    // hold the variant, binary 10. The remaining 122 bits are free.
    EXPECT_EQ(0x4000, g.D3 & 0xF000);
    EXPECT_EQ(0x80, g.D4[0] & 0xC0);
    seen.insert(GuidToString(g));
  }
  EXPECT_EQ(50u, seen.size());

  TGUID g = NewGuid();
  TGUID copy = g;
  EXPECT_TRUE(SameGuid(g, copy));
  // A single flipped bit in the last byte must be noticed, so the comparison has to reach the end
  // of the record.
  copy.D4[7] ^= 1;
  EXPECT_FALSE(SameGuid(g, copy));
  ClearGuid(g);
  EXPECT_TRUE(IsNullGuid(g));
}

TEST(Guids, HexTextsAreInMemoryOrder) {
  const std::string hex = NewGuidHex();
  ASSERT_EQ(32u, hex.size());
  EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF"));
  // D3 is written little-endian: its version nibble "4" is the 15th digit, not the 13th.
  EXPECT_EQ('4', hex[14]);
  // Character 16 begins byte 8, which is D4[0]. Its two top bits are 10, so the digit can only be
  // 8, 9, A or B.
  EXPECT_NE(std::string::npos, std::string("89AB").find(hex[16]));
}

TEST(Guids, Bytes16HexRoundTrip) {
  std::uint8_t bytes[16];
  // The bytes run 01, 12, 23 and so on, with two different digits in most of them, so swapped
  // digits would show. The last is 15 × 17 + 1 = 256, which the cast cuts to 00.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i * 17 + 1);
  const std::string hex = Bytes16ToHex(bytes);
  EXPECT_TEXT_EQ("0112233445566778899AABBCCDDEEF00", hex);
  std::uint8_t back[16] = {};
  ASSERT_TRUE(HexToBytes16(hex, back));
  EXPECT_EQ(0, std::memcmp(bytes, back, 16));
  ASSERT_TRUE(HexToBytes16("0112233445566778899aabbccddeef00", back));  // lower case too
  EXPECT_EQ(0, std::memcmp(bytes, back, 16));
}

TEST(Guids, BadHexTextsLeaveTheBytes) {
  // The cases are an empty text, 31 digits, 33 digits, a wrong letter near the end and braces that
  // bring 30 digits to the right length of 32. Checking the length alone would let the last two
  // pass.
  for (const char* text :
       {"", "0112233445566778899AABBCCDDEEFF", "0112233445566778899AABBCCDDEEFF00",
        "0112233445566778899AABBCCDDEEFG0", "{0112233445566778899AABBCCDDEEF}"}) {
    SCOPED_TRACE(text);
    std::uint8_t bytes[16] = {};
    EXPECT_FALSE(HexToBytes16(text, bytes));
    // In the case with the letter G, fifteen good bytes come before the bad one. They must not
    // reach the caller's array, so the result may be copied there only after the whole text was
    // read.
    EXPECT_TRUE(AllBytesEqual(bytes, 16, 0));
  }
}

TEST(Guids, BracedTextRoundTrip) {
  const TGUID g{0x8AB1D7E4, 0x0C3F, 0x4E7A, {0x9B, 0x2D, 0x1F, 0x00, 0xA5, 0xC3, 0xE6, 0xD2}};
  // The first three groups are written as numbers, high digit first, unlike the memory order of
  // NewGuidHex. D4 follows byte by byte, with a dash after its second byte.
  EXPECT_TEXT_EQ("{8AB1D7E4-0C3F-4E7A-9B2D-1F00A5C3E6D2}", GuidToString(g));
  TGUID back;
  ASSERT_TRUE(TryStringToGuid("{8ab1d7e4-0c3f-4e7a-9b2d-1f00a5c3e6d2}", back));
  EXPECT_TRUE(SameGuid(g, back));

  const std::string text = NewGuidString();
  ASSERT_TRUE(TryStringToGuid(text, back));
  EXPECT_TEXT_EQ(text, GuidToString(back));
}

TEST(Guids, BadBracedTextsLeaveTheGuid) {
  // One case has all its characters but a dash in the wrong place, so the dashes must be checked
  // by position. The others lack a brace or both, or contain a letter that is no hex digit.
  for (const char* text :
       {"", "8AB1D7E4-0C3F-4E7A-9B2D-1F00A5C3E6D2", "{8AB1D7E4-0C3F-4E7A-9B2D-1F00A5C3E6D2",
        "{8AB1D7E40C3F-4E7A-9B2D-1F00A5C3E6D2-}", "{8AB1D7E4-0C3F-4E7A-9B2D-1F00A5C3E6DX}"}) {
    SCOPED_TRACE(text);
    TGUID g;
    EXPECT_FALSE(TryStringToGuid(text, g));
    EXPECT_TRUE(IsNullGuid(g));
  }
}

TEST(MaskToRegExpr, EscapesEverythingButLettersDigitsAndStars) {
  // A question mark is not a wildcard in these masks: it is escaped and matches just itself. The
  // expression is tied to the start of the text but not to its end.
  EXPECT_TEXT_EQ("(?i)^a\\?\\.txt", MaskToRegExpr("a?.txt"));
  EXPECT_TEXT_EQ("(?i)^.*\\.Doc1", MaskToRegExpr("*.Doc1"));
  // Letters here means the Latin ones. A Cyrillic letter gets a backslash in front of the whole
  // character, not in front of each of its UTF-8 bytes, which would break the encoding.
  EXPECT_TEXT_EQ("(?i)^\\ф\\а\\й\\л.*", MaskToRegExpr("файл*"));
  EXPECT_TEXT_EQ("(?i)^", MaskToRegExpr(""));
  // The expressions run as meant in the engine's regular expressions.
  plat::TRegExpr r(MaskToRegExpr("ФАЙЛ*.t(x)t") + "$");
  // The added "$" makes the match run to the end of the text. Upper and lower case are equal for
  // Cyrillic too, and the brackets of the mask are matched literally, which is why the name
  // without them fails below.
  EXPECT_TRUE(r.Exec("файл 1.T(X)T"));
  EXPECT_FALSE(r.Exec("файл 1.txt"));
}

TEST(ListBinarySearch, FindsHitsAndInsertionPlaces) {
  int values[] = {10, 20, 20, 30};
  plat::TList list;
  // The list stores addresses, so the loop variable must be a reference to the array element. With
  // a copy, all entries would point to the same dead local.
  for (int& v : values) list.Add(&v);
  const TListSearchCompare compare = [](void* item, void* key) {
    // Negative means that the item comes before the key, which fits the ascending order of the
    // list. The subtraction can't overflow with numbers this small.
    return *static_cast<int*>(item) - *static_cast<int*>(key);
  };
  struct Case {
    int key;
    std::uint8_t mode;
    bool found;
    int index;
  } cases[] = {
      {30, TCustomBinaryFind::bfExact, true, 3},
      {20, TCustomBinaryFind::bfFirstPlace, true, 1},
      {20, TCustomBinaryFind::bfLastPlace, true, 3},
      {25, TCustomBinaryFind::bfFirstPlace, false, 3},
      {25, TCustomBinaryFind::bfLastPlace, false, 3},
      {5, TCustomBinaryFind::bfFirstPlace, false, 0},
      {35, TCustomBinaryFind::bfLastPlace, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " mode " << int{c.mode});
    int key = c.key;
    // -1 is not a possible answer, so the comparison below also shows that the index is written
    // when nothing is found.
    int index = -1;
    // For the key 20, which stands at 1 and 2, the first place is 1 and the last place is 3, one
    // past the equal items. For a missing key both modes give the place to insert it, so 25 gives
    // 3.
    EXPECT_EQ(c.found, ListBinarySearch(list, compare, &key, c.mode, index));
    EXPECT_EQ(c.index, index);
  }
  plat::TList empty;
  int key = 1, index = -1;
  EXPECT_FALSE(ListBinarySearch(empty, compare, &key, TCustomBinaryFind::bfExact, index));
  EXPECT_EQ(0, index);
}

TEST(TLocker, CountsLocks) {
  TLocker locker;
  EXPECT_FALSE(locker.IsLocked());
  locker.Lock();
  locker.Lock();
  locker.Unlock();
  // Two locks and one unlock leave one lock open. A plain flag instead of a count would already
  // report the locker as free here.
  EXPECT_TRUE(locker.IsLocked());
  locker.Unlock();
  EXPECT_FALSE(locker.IsLocked());
}

TEST(TAutoBuffer, GrowsKeepsAndFrees) {
  TAutoBuffer buffer;
  EXPECT_EQ(nullptr, buffer.Memory());
  buffer.SetSize(10);
  ASSERT_NE(nullptr, buffer.Memory());
  EXPECT_TRUE(AllBytesEqual(buffer.Memory(), 10, 0));  // a new block is zero-filled
  std::memcpy(buffer.Memory(), "0123456789", 10);
  buffer.SetSize(20);
  EXPECT_EQ(0, std::memcmp(buffer.Memory(), "0123456789", 10));
  // EnsureSize only grows the buffer: a request for 5 leaves the size at 20. SetSize, in contrast,
  // also makes it smaller.
  buffer.EnsureSize(5);
  EXPECT_EQ(20u, buffer.Size());
  buffer.EnsureSize(30);
  // Growing goes to the exact size asked for, with no reserve reported in Size(). The block may
  // move, so pointers from Memory() must be fetched again after a change of size.
  EXPECT_EQ(30u, buffer.Size());
  EXPECT_EQ(0, std::memcmp(buffer.Memory(), "0123456789", 10));
  buffer.SetSize(4);
  EXPECT_EQ(0, std::memcmp(buffer.Memory(), "0123", 4));
  buffer.SetSize(0);
  EXPECT_EQ(nullptr, buffer.Memory());
  EXPECT_EQ(0u, buffer.Size());
}

TEST(SetProcessPriority, UnknownLevelsRaise) {
  for (int level : {4, -3, 100}) {
    SCOPED_TRACE(level);
    EXPECT_THROW_MSG(SetProcessPriority(level), EKRException, "Неверный приоритет");
  }
  EXPECT_NO_THROW(SetProcessPriority(0));
}

TEST(SystemTexts, UserNameAndLastError) {
  const std::string user = CurrentUserName();
  EXPECT_FALSE(user.empty());
  EXPECT_LE(user.size(), 99u);

  // errno keeps the value of the last failure, so it is cleared first. Otherwise an error from an
  // earlier call would show up in the text that should be empty.
  errno = 0;
  EXPECT_TEXT_EQ("", LastWin32ErrorText());
  errno = ENOENT;
  EXPECT_TEXT_EQ("Win32: No such file or directory", LastWin32ErrorText());
  errno = 0;

  // Both calls must answer with an empty text rather than raise, so callers can treat it as a
  // setting that is not there.
  EXPECT_TEXT_EQ("", ReadWindowsRegistryString(TRegistryRoot::CurrentUser, "Software\\X", "Y"));
  EXPECT_TEXT_EQ("", DesktopWallpaper());
  EXPECT_GE(WindowsMajorVersion(), 5);
}

class DesktopHooks : public testing::Test {};

TEST_F(DesktopHooks, WorkWithoutAGuiLayer) {
  CopyTextToClipboard("Скопировано");
  // With no clipboard hook, the text is kept by the engine itself and can be read back, so copy
  // and paste still work inside the program.
  EXPECT_TEXT_EQ("Скопировано", ClipboardText());
  EXPECT_EQ(0u, CurrentShiftState());
  const TRect screen = GetScreenRect(false);
  EXPECT_EQ(0, screen.Left);
  EXPECT_EQ(kDefaultScreenWidth, screen.Right);
  EXPECT_EQ(kDefaultScreenHeight, GetScreenRect(true).Bottom);
  EXPECT_NO_THROW(PostTextAsChars(1, "abc"));
}

TEST_F(DesktopHooks, GoThroughTheHooksOnceInstalled) {
  std::string clipboard, posted;
  bool mouseWorks = true;
  TDesktopHooks hooks;
  // The hooks hold references to the locals above. They may be called only while these locals
  // exist, which holds because the object that installs them is declared later and so destroyed
  // earlier.
  hooks.SetClipboardText = [&](const std::string& text) { clipboard = "[" + text + "]"; };
  hooks.GetClipboardText = [&] { return clipboard; };
  hooks.GetMousePos = [&](TPoint& p) {
    // On failure the hook still writes a point, (-1, -1). This way the test notices code that uses
    // the point without looking at the returned flag.
    p = mouseWorks ? TPoint{7, 8} : TPoint{-1, -1};
    return mouseWorks;
  };
  // The extra bit 0x100 stands for state the engine does not ask for, and CurrentShiftState has to
  // mask it out.
  hooks.GetShiftState = [] { return kShiftStateCtrl | kShiftStateShift | 0x100u; };
  hooks.GetScreenRect = [](bool workArea) {
    return workArea ? TRect{0, 0, 800, 560} : TRect{0, 0, 800, 600};
  };
  hooks.PostChar = [&](TWindowHandle window, char c) {
    posted += std::to_string(window);
    posted += c;
  };
  TFoundationServices foundation;
  foundation.Desktop = hooks;
  // The services are replaced as a whole: a copy of the current set is made with the new
  // foundation part and stays installed for the life of this object.
  plat::TScopedEngineServices installed(plat::EngineServices().With(foundation));

  CopyTextToClipboard("x");
  // The brackets are added by the hook, so their presence proves that the text went through it and
  // not into the engine's own store.
  EXPECT_TEXT_EQ("[x]", ClipboardText());
  // This successful call must come before the failing one, because it is what leaves (7, 8) behind
  // as the last known position.
  EXPECT_EQ(7, GetMousePos().X);
  // The call fails: the last known position stands in.
  mouseWorks = false;
  const TPoint p = GetMousePos();
  EXPECT_EQ(7, p.X);
  EXPECT_EQ(8, p.Y);
  EXPECT_EQ(kShiftStateCtrl | kShiftStateShift, CurrentShiftState());  // only the three keys
  EXPECT_EQ(560, GetScreenRect(true).Bottom);
  EXPECT_EQ(600, GetScreenRect(false).Bottom);
  PostTextAsChars(5, "ab");
  // The hook is called once per character and in order, each time with the window 5.
  EXPECT_TEXT_EQ("5a5b", posted);
}

class TSampleObject : public plat::TObject {};

TEST(Methods, SameMethodAndItsText) {
  TSampleObject object, other;
  // Stands in for the address of a method. It is only compared and printed, not called, so the
  // address of any static object will do.
  static int code;
  const TMethod m{&code, &object};
  EXPECT_TRUE(SameMethod(m, TMethod{&code, &object}));
  EXPECT_FALSE(SameMethod(m, TMethod{&code, &other}));
  EXPECT_FALSE(SameMethod(m, TMethod{nullptr, &object}));

  const std::string text = MethodPointerText(m);
  EXPECT_EQ(0u, text.find("C: TSampleObject  O: $")) << text;
  EXPECT_NE(std::string::npos, text.find("  M: $")) << text;
  // Without a code address there is no method to describe, so the text is empty even though an
  // object is set. Without an object the text is still written, with the class name left blank.
  EXPECT_TEXT_EQ("", MethodPointerText(TMethod{nullptr, &object}));
  EXPECT_EQ(0u, MethodPointerText(TMethod{&code, nullptr}).find("C:   O: $"));
}

TEST(ClassNameOf, DropsNamespacesAndTemplateArguments) {
  EXPECT_TEXT_EQ("TSampleObject", ClassNameOf(typeid(TSampleObject)));
  // The template argument contains namespace marks of its own. The arguments have to be cut off
  // before the last "::" is looked for, or the name would come from inside the brackets.
  EXPECT_TEXT_EQ("vector", ClassNameOf(typeid(std::vector<std::string>)));
  EXPECT_TEXT_EQ("TGUID", ClassNameOf(typeid(TGUID)));
}

TEST(Colours, ClampAdjustGrayAndBlend) {
  EXPECT_EQ(0, ClampByte(-5));
  EXPECT_EQ(255, ClampByte(300));
  EXPECT_EQ(7, ClampByte(7));

  // 80 is 0x50 and is added to each channel separately. The full channel stays at 0xFF instead of
  // carrying into its neighbour, and the two empty ones become 0x50.
  EXPECT_EQ(0xFF5050, AdjustColorBrightness(0xFF0000, 80));
  EXPECT_EQ(0x000010, AdjustColorBrightness(0x102030, -0x20));
  // 128 plus the largest int does not fit an int, so the change must be limited or widened before
  // the addition. The result still has to end at white, and at black for the smallest int.
  EXPECT_EQ(0xFFFFFF, AdjustColorBrightness(0x808080, std::numeric_limits<int>::max()));
  EXPECT_EQ(0, AdjustColorBrightness(0x808080, std::numeric_limits<int>::min()));

  EXPECT_EQ(140, ColorToGray(100 | 200 << 8 | 50 << 16));  // R 100, G 200, B 50
  EXPECT_EQ(255, ColorToGray(0xFFFFFF));
  EXPECT_EQ(0, ColorToGray(0));

  // White with 10/256 of blue: (245, 245, 254).
  EXPECT_EQ(0xFEF5F5, BlendColors(0xFFFFFF, 0xFF0000, 10));
  EXPECT_EQ(0x123456, BlendColors(0x123456, 0xFFFFFF, 0));
  EXPECT_EQ(0xFFFFFF, BlendColors(0x123456, 0xFFFFFF, 256));
  EXPECT_EQ(0xFFFFFF, BlendColors(0x123456, 0xFFFFFF, 1000));  // the weight is kept to 0..256
  EXPECT_EQ(0x123456, BlendColors(0x123456, 0xFFFFFF, -5));
}

TEST(Colours, HLSToRGB) {
  struct Case {
    std::uint8_t h, l, s;
    TColor rgb;
  } cases[] = {
      {0, 100, 0, 0x646464},                               // no saturation: grey of the lightness
      {200, 255, 0, 0xFFFFFF},   {0, 128, 255, 0x0202FF},  // red
      {85, 128, 255, 0x02FF02},                            // green
      {170, 128, 255, 0xFF0202},                           // blue
  };
  for (const auto& c : cases) {
    // std::uint8_t is a character type for streams, so the values are turned into int to be
    // printed as numbers.
    SCOPED_TRACE(testing::Message() << int{c.h} << " " << int{c.l} << " " << int{c.s});
    // The hue circle is spread over 0 to 255, with green at a third (85) and blue at two thirds
    // (170). Lightness 128 is just above the middle, which is why the other channels are 0x02 and
    // not 0.
    EXPECT_EQ(c.rgb, HLSToRGB(c.h, c.l, c.s));
  }
}

TEST(Colours, TriplesAndRgb24) {
  // A TColor keeps red in its lowest byte and blue in the third, so 0x332211 splits into R 0x11, G
  // 0x22 and B 0x33.
  const TRGBTriple t = MakeRGBTriple(0x00332211);
  EXPECT_EQ(0x11, t.R);
  EXPECT_EQ(0x22, t.G);
  EXPECT_EQ(0x33, t.B);
  // The top byte is dropped and the rest is taken as it is. The cast is needed because 0x80000005
  // is too large for a positive 32-bit signed number.
  EXPECT_EQ(5, ColorToRGB24(static_cast<TColor>(0x80000005u)));
  EXPECT_EQ(0x123456, ColorToRGB24(0x7F123456));
}

}  // namespace
}  // namespace kr
