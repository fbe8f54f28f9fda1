/*
 * Provides general services: a resizable memory block, text and search helpers, byte and number
 * routines, GUIDs, process and user queries, desktop access and colour arithmetic. GUID creation
 * draws on the system's random source and shares its hexadecimal helpers with parsing and
 * printing. Desktop calls first look for a hook installed in FoundationServices; without one they
 * use locally kept state, a default, or do nothing. That local state is the clipboard text and
 * last mouse position, guarded by one mutex which is not held while a hook runs. System failures
 * that raise go through one helper that turns an error code into a message.
 */
#include "foundation/base/utils.h"

#include <cxxabi.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/containers/binary_find.h"
#include "foundation/base/errors.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "platform/wallpaper.h"

namespace kr {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Accepts both letter cases; -1 marks anything that is not a hexadecimal digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads 2 × count hexadecimal digits at text[at] into bytes, most significant first.
bool ReadHexBytes(std::string_view text, std::size_t at, std::size_t count, std::uint8_t* bytes) {
  // The length check comes first so that the loop can't read past the text. A bad digit found
  // midway leaves the earlier bytes already written, so callers decode into temporaries.
  if (text.size() < at + 2 * count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int high = HexValue(text[at + 2 * i]);
    const int low = HexValue(text[at + 2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

// Reads count hexadecimal digits at text[at] as one number, the most significant digit first.
bool ReadHexNumber(std::string_view text, std::size_t at, std::size_t count, std::uint32_t& value) {
  // At most 8 digits fit: each step shifts the value left by 4 bits, so further digits would push
  // the first ones out. On a bad digit, value holds a partial result.
  if (text.size() < at + count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = HexValue(text[at + i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// Writes exactly the given number of digits, padding with zeros and dropping higher ones: 0x1F
// with 4 digits appends "001F".
void AppendHex(std::string& text, std::uint64_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    text += kHexDigits[(value >> shift) & 15];
}

// The stored byte order of a GUID: D1, D2, D3 little-endian, then D4.
void GuidToBytes(const TGUID& guid, std::uint8_t* bytes) {
  StoreLE32(bytes, guid.D1);
  StoreLE16(bytes + 4, guid.D2);
  StoreLE16(bytes + 6, guid.D3);
  std::memcpy(bytes + 8, guid.D4, 8);
}

[[noreturn]] void RaiseSystemError(int code) {
  char buffer[256];
  // This is the strerror_r form that returns the text, which need not be in buffer, so the
  // returned pointer is what must be used.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  RaiseErrorFmt("System Error.  Code: %d. %s", {code, plat::Utf8ToAnsi(message)});
}

// --- Desktop state -----------------------------------------------------------------------------

struct TDesktop {
  // Guards both fields below.
  std::mutex Lock;
  std::string Clipboard;  // the clipboard while no GUI layer keeps it
  TPoint LastMousePos;
};

TDesktop& Desktop() {
  // A function-local static is constructed on first use, and the language makes that safe when
  // several threads arrive together.
  static TDesktop desktop;
  return desktop;
}

// One of the installed desktop hooks; empty when the GUI layer has not installed it. Called
// outside the desktop's lock, so a hook may call back here.
template <class F>
const F& HookOf(F TDesktopHooks::*member) {
  return FoundationServices().Desktop.*member;
}

// Index 0 is red, 1 green, 2 blue and 3 the top byte. The unsigned cast keeps the shift from
// copying a sign bit.
std::uint8_t ColorByte(TColor color, int index) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(color) >> (8 * index));
}

// Red goes into the lowest byte: (255, 128, 0) gives 0x0080FF. Clamping each channel keeps it from
// spilling into its neighbour; the top byte is 0.
TColor RGB(int r, int g, int b) {
  return static_cast<TColor>(static_cast<std::uint32_t>(ClampByte(r)) |
                             static_cast<std::uint32_t>(ClampByte(g)) << 8 |
                             static_cast<std::uint32_t>(ClampByte(b)) << 16);
}

}  // namespace

// --- Lock counter and memory block -------------------------------------------------------------

void TAutoBuffer::TFree::operator()(std::uint8_t* p) const noexcept { std::free(p); }

// Size 0 frees the block. The first allocation is zero-filled, but bytes gained when realloc
// enlarges it have no defined content. FSize changes last, so a failed allocation leaves the old
// block and size in agreement.
void TAutoBuffer::SetSize(std::size_t n) {
  if (n == 0) {
    FMemory.reset();
    FSize = 0;
    return;
  }
  if (!FMemory) {
    void* block = std::calloc(n, 1);
    if (block == nullptr) throw std::bad_alloc();
    FMemory.reset(static_cast<std::uint8_t*>(block));
  } else {
    void* block = std::realloc(FMemory.get(), n);
    if (block == nullptr) throw std::bad_alloc();  // the old block is still there and still owned
    // realloc has already disposed of the old block, so ownership must be dropped without freeing;
    // a plain reset would free it twice.
    FMemory.release();
    FMemory.reset(static_cast<std::uint8_t*>(block));
  }
  FSize = n;
}

// Grows only; a smaller request keeps the block and its size.
void TAutoBuffer::EnsureSize(std::size_t n) {
  if (n > FSize) SetSize(n);
}

// --- Texts and searching -----------------------------------------------------------------------

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence the free after copying. If it fails, the
  // mangled name is used.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);

  // Template arguments at the end go first, then everything up to the last "::".
  if (!name.empty() && name.back() == '>') {
    // Scanning backwards with a depth count finds the "<" that matches the final ">", even around
    // nested arguments. Arguments must go before the search for "::", which could otherwise match
    // inside them: "kr::TFoo<std::string>" becomes "kr::TFoo", then "TFoo".
    int depth = 0;
    for (std::size_t i = name.size(); i-- > 0;) {
      if (name[i] == '>') ++depth;
      if (name[i] == '<' && --depth == 0) {
        name.resize(i);
        break;
      }
    }
  }
  const std::size_t colons = name.rfind("::");
  if (colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

std::string MaskToRegExpr(std::string_view mask) {
  // Matching ignores case and is anchored at the start, with no end anchor. The only wildcard is
  // "*": "a*.txt" becomes "(?i)^a.*\.txt", while "?" is escaped and stands for itself.
  std::string expr = "(?i)^";
  for (char c : mask) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      expr += c;
    } else if (c == '*') {
      expr += ".*";
    } else {
      expr += '\\';
      expr += c;
    }
  }
  return expr;
}

// Adapts the list and callback to the shared binary finder, with userData as the key. The list
// must already be sorted consistently with compare. The adapter holds references, which is enough
// because it lives no longer than this call.
bool ListBinarySearch(const plat::TList& list, const TListSearchCompare& compare, void* userData,
                      std::uint8_t mode, int& index) {
  class TListFind : public TCustomBinaryFind {
   public:
    TListFind(const plat::TList& list, const TListSearchCompare& compare)
        : list_(list), compare_(compare) {}
    int Compare(const void* key, int index) override {
      // The finder asks how the key compares with the item: the other way round.
      const int c = compare_(list_.Get(index), const_cast<void*>(key));
      // Reversed by sign rather than by negation, which would overflow for the smallest int.
      return c < 0 ? 1 : c > 0 ? -1 : 0;
    }
    int Count() override { return list_.Count(); }

   private:
    const plat::TList& list_;
    const TListSearchCompare& compare_;
  };
  TListFind find(list, compare);
  find.FindMode = mode;
  return find.Find(userData, index);
}

// --- Bytes and numbers ------------------------------------------------------------------------

int CompareBytes(const void* a, std::size_t lengthA, const void* b, std::size_t lengthB) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  // The first differing byte decides, and its difference is returned: {5} against {3,9} gives 2.
  // If one block is a prefix of the other, the shorter sorts first: {1,2} against {1,2,0} gives
  // -1.
  const std::size_t common = std::min(lengthA, lengthB);
  for (std::size_t i = 0; i < common; ++i) {
    if (x[i] != y[i]) return int{x[i]} - int{y[i]};
  }
  if (lengthA == lengthB) return 0;
  return lengthA > lengthB ? 1 : -1;
}

bool AllBytesEqual(const void* bytes, std::size_t length, std::uint8_t value) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // A length of 0 yields true, since no byte disagrees.
  return std::all_of(p, p + length, [value](std::uint8_t b) { return b == value; });
}

// Euclid's remainders give what repeated subtraction gives, without its billions of steps for
// numbers far apart.
std::int64_t GreatestCommonDivisor(std::int32_t a, std::int32_t b) {
  // Widening to 64 bits lets the magnitude of -2147483648 fit, and is why the result is 64-bit.
  // For 12 and 18, (x, y) runs (12,18), (18,12), (12,6), (6,0), giving 6. If one input is 0 the
  // result is the other's magnitude.
  std::int64_t x = std::llabs(a), y = std::llabs(b);
  while (y != 0) {
    const std::int64_t r = x % y;
    x = y;
    y = r;
  }
  return x;
}

std::int64_t LeastCommonMultiple(std::int32_t a, std::int32_t b) {
  if (a == 0 || b == 0) return 0;  // the divisor of 0 and 0 is 0: nothing to divide by
  // The 64-bit product can't overflow, being at most 2^62 in magnitude. Its sign is kept: -4 and 6
  // give -24 / 2 = -12.
  return std::int64_t{a} * b / GreatestCommonDivisor(a, b);
}

// The sum rotates one bit a byte, so every byte whose distance from the end is the same modulo
// 32 ends rotated alike: those bytes are combined by XOR first, 32 at a time, and each of the 32
// lanes is rotated once at the end.
std::uint32_t BufferChecksum(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // lanes[k]: the XOR of the bytes at index i with i mod 32 == k. Byte i ends rotated left by
  // (count - i) mod 32 bits.
  std::uint64_t lanes[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    std::uint64_t words[4];
    std::memcpy(words, p + i, 32);
    lanes[0] ^= words[0];
    lanes[1] ^= words[1];
    lanes[2] ^= words[2];
    lanes[3] ^= words[3];
  }
  std::uint8_t laneBytes[32];
  std::memcpy(laneBytes, lanes, 32);
  // Here i is a multiple of 32, so the remaining bytes start again at lane 0.
  for (std::size_t k = 0; i < count; ++i, ++k) laneBytes[k] ^= p[i];
  std::uint32_t value = 0;
  for (std::uint32_t k = 0; k < 32; ++k) {
    const std::uint32_t byte = laneBytes[k];
    // When count is below k the subtraction wraps, but its low 5 bits stay correct, and such a
    // lane holds 0 anyway. For the bytes {1,1}, lane 0 rotates by 2 and lane 1 by 1, giving 4 ^ 2
    // = 6.
    const std::uint32_t shift = static_cast<std::uint32_t>(count - k) & 31u;
    // A zero shift is handled apart because shifting a 32-bit value by 32 is undefined.
    value ^= shift == 0 ? byte : (byte << shift | byte >> (32 - shift));
  }
  // Zero is never returned; an empty buffer gives 1.
  return value == 0 ? 1 : value;
}

std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t end) {
  return end >= start ? end - start : (4294967295u - start) + end;
}

// --- GUIDs -----------------------------------------------------------------------------------

void FillRandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t filled = 0;
  while (filled < size) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is filled. Other errors raise.
    const ssize_t n = getrandom(bytes + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
}

TGUID NewGuid() {
  std::uint8_t bytes[16];
  FillRandomBytes(bytes, sizeof bytes);
  TGUID guid;
  guid.D1 = LoadLE32(bytes);
  guid.D2 = LoadLE16(bytes + 4);
  guid.D3 = LoadLE16(bytes + 6);
  std::memcpy(guid.D4, bytes + 8, 8);
  // These two masks fix 6 of the 128 bits. In printed form the third group starts with 4 and the
  // fourth with 8, 9, A or B.
  guid.D3 = static_cast<std::uint16_t>((guid.D3 & 0x0FFF) | 0x4000);   // version 4: random
  guid.D4[0] = static_cast<std::uint8_t>((guid.D4[0] & 0x3F) | 0x80);  // the standard variant
  return guid;
}

void ClearGuid(TGUID& guid) { guid = TGUID{}; }

bool SameGuid(const TGUID& a, const TGUID& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
}

bool IsNullGuid(const TGUID& guid) { return SameGuid(guid, TGUID{}); }

std::string Bytes16ToHex(const void* bytes16) {
  const auto* p = static_cast<const std::uint8_t*>(bytes16);
  std::string text;
  text.reserve(32);
  for (int i = 0; i < 16; ++i) AppendHex(text, p[i], 2);
  return text;
}

bool HexToBytes16(std::string_view hex, void* bytes16) {
  // Decoding into a local array leaves the caller's bytes untouched when a digit is invalid.
  std::uint8_t bytes[16];
  if (hex.size() != 32 || !ReadHexBytes(hex, 0, 16, bytes)) return false;
  std::memcpy(bytes16, bytes, 16);
  return true;
}

// D1 to D3 are printed as numbers, most significant digit first, unlike NewGuidHex, which prints
// the stored bytes: a D1 of 0x00112233 reads "00112233" here and "33221100" there.
std::string GuidToString(const TGUID& guid) {
  std::string text = "{";
  AppendHex(text, guid.D1, 8);
  text += '-';
  AppendHex(text, guid.D2, 4);
  text += '-';
  AppendHex(text, guid.D3, 4);
  text += '-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += '-';
    AppendHex(text, guid.D4[i], 2);
  }
  text += '}';
  return text;
}

bool TryStringToGuid(std::string_view text, TGUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
      text[24] != '-' || text[37] != '}') {
    return false;
  }
  // ReadHexNumber fills 32-bit values, so the two 16-bit fields pass through these. Four digits
  // can't exceed 0xFFFF, so narrowing them later loses nothing.
  std::uint32_t d2 = 0, d3 = 0;
  TGUID result;
  if (!ReadHexNumber(text, 1, 8, result.D1) || !ReadHexNumber(text, 10, 4, d2) ||
      !ReadHexNumber(text, 15, 4, d3) || !ReadHexBytes(text, 20, 2, result.D4) ||
      !ReadHexBytes(text, 25, 6, result.D4 + 2)) {
    return false;
  }
  result.D2 = static_cast<std::uint16_t>(d2);
  result.D3 = static_cast<std::uint16_t>(d3);
  // Assigned after every group has parsed, so a failed call leaves guid as it was.
  guid = result;
  return true;
}

std::string NewGuidHex() {
  std::uint8_t bytes[16];
  GuidToBytes(NewGuid(), bytes);
  return Bytes16ToHex(bytes);
}

std::string NewGuidString() { return GuidToString(NewGuid()); }

// --- Process and system ------------------------------------------------------------------------

void SetProcessPriority(int level) {
  plat::TPriorityClass priorityClass;
  switch (level) {
    case 0:
      priorityClass = plat::TPriorityClass::Normal;
      break;
    case 1:
      priorityClass = plat::TPriorityClass::AboveNormal;
      break;
    case 2:
      priorityClass = plat::TPriorityClass::High;
      break;
    case 3:
      priorityClass = plat::TPriorityClass::RealTime;
      break;
    case -1:
      priorityClass = plat::TPriorityClass::BelowNormal;
      break;
    case -2:
      priorityClass = plat::TPriorityClass::Idle;
      break;
    default:
      // This must not return, because priorityClass has no value on this path.
      RaiseError("Неверный приоритет");
  }
  // The platform call reports failure through its return value, with 0 for success.
  if (const int error = plat::SetProcessPriorityClass(priorityClass); error != 0) {
    RaiseSystemError(error);
  }
}

int WindowsMajorVersion() { return 10; }

std::string DesktopWallpaper() { return plat::SystemWallpaperFile(); }

std::string CurrentUserName() {
  std::string name;
  // getpwuid_r puts the strings that entry points to in this buffer, so the name must be copied
  // out before the buffer goes away.
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  // Looks up the effective user. If there is no usable entry, the USER variable is tried, and
  // without that the name stays empty.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    name = found->pw_name;
  } else if (const char* user = std::getenv("USER"); user != nullptr) {
    name = user;
  }
  name = plat::Utf8ToAnsi(name);
  // Cut after the conversion, so the limit of 99 counts bytes of the converted text.
  if (name.size() > 99) name.resize(99);
  return name;
}

// Ignores its arguments and returns an empty text for every key.
std::string ReadWindowsRegistryString(TRegistryRoot, std::string_view, std::string_view) {
  return {};
}

std::string LastWin32ErrorText() {
  // Saved at once, because the calls below may change errno. A value of 0 means no error and gives
  // an empty text.
  const int code = errno;
  if (code == 0) return {};
  char buffer[256];
  std::string text = "Win32: ";
  text += plat::Utf8ToAnsi(strerror_r(code, buffer, sizeof buffer));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// --- Desktop -----------------------------------------------------------------------------------

void CopyTextToClipboard(const std::string& text) {
  // With a hook installed, the text goes to it alone and the local copy keeps its old value.
  if (const auto& hook = HookOf(&TDesktopHooks::SetClipboardText)) {
    hook(text);
    return;
  }
  TDesktop& d = Desktop();
  std::lock_guard<std::mutex> guard(d.Lock);
  d.Clipboard = text;
}

std::string ClipboardText() {
  if (const auto& hook = HookOf(&TDesktopHooks::GetClipboardText)) return hook();
  TDesktop& d = Desktop();
  std::lock_guard<std::mutex> guard(d.Lock);
  return d.Clipboard;
}

// The hook runs before the lock is taken. A successful answer is remembered; if the hook is absent
// or returns false, the last remembered position is returned, initially that of a default TPoint.
TPoint GetMousePos() {
  TDesktop& d = Desktop();
  if (const auto& hook = HookOf(&TDesktopHooks::GetMousePos)) {
    TPoint position;
    if (hook(position)) {
      std::lock_guard<std::mutex> guard(d.Lock);
      d.LastMousePos = position;
      return position;
    }
  }
  std::lock_guard<std::mutex> guard(d.Lock);
  return d.LastMousePos;
}

std::uint32_t CurrentShiftState() {
  if (const auto& hook = HookOf(&TDesktopHooks::GetShiftState)) {
    // The mask drops any other bits the hook may report, so callers see just Shift, Alt and Ctrl.
    return hook() & (kShiftStateShift | kShiftStateAlt | kShiftStateCtrl);
  }
  return 0;
}

void PostTextAsChars(TWindowHandle window, std::string_view text) {
  // Sends one byte per call, in text order. Without a hook the text is dropped silently.
  if (const auto& hook = HookOf(&TDesktopHooks::PostChar)) {
    for (char c : text) hook(window, c);
  }
}

TRect GetScreenRect(bool workArea) {
  // The fallback size is the same whether or not the work area was asked for.
  if (const auto& hook = HookOf(&TDesktopHooks::GetScreenRect)) return hook(workArea);
  return TRect{0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
}

// --- Methods ---------------------------------------------------------------------------------

bool SameMethod(const TMethod& a, const TMethod& b) { return a.Code == b.Code && a.Data == b.Data; }

std::string MethodPointerText(const TMethod& method) {
  if (method.Code == nullptr) return {};
  // The null test must come before typeid, which needs a real object to inspect. Without an object
  // the class part is empty.
  const std::string className = method.Data != nullptr ? ClassNameOf(typeid(*method.Data)) : "";
  return plat::Format("C: %s  O: $%p  M: $%p", {className, method.Data, method.Code});
}

// --- Colours ---------------------------------------------------------------------------------

std::uint8_t ClampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Adds amount to red, green and blue separately: -40 turns (30, 100, 200) into (0, 60, 160).
// Rebuilding through RGB clears the top byte.
TColor AdjustColorBrightness(TColor color, int amount) {
  // Widened so that no amount can overflow the sum before it is clamped.
  const auto add = [amount](std::uint8_t b) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(b) + amount, 0, 255));
  };
  return RGB(add(ColorByte(color, 0)), add(ColorByte(color, 1)), add(ColorByte(color, 2)));
}

// The weights add up to 1, so white stays 255. Red 100, green 200, blue 50 gives 30 + 100 + 10 =
// 140.
std::uint8_t ColorToGray(TColor color) {
  const double gray =
      0.3 * ColorByte(color, 0) + 0.5 * ColorByte(color, 1) + 0.2 * ColorByte(color, 2);
  return ClampByte(static_cast<int>(std::nearbyint(gray)));
}

// Weight 0 gives a and 256 gives b. All four bytes are mixed, including the top one. Each product
// is truncated on its own, so blending 255 with 255 at 128 gives 127 + 127 = 254; the sum can't
// exceed 255 and spill into the next byte.
TColor BlendColors(TColor a, TColor b, int w) {
  w = std::clamp(w, 0, 256);
  std::uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t mixed = ColorByte(a, i) * static_cast<std::uint32_t>(256 - w) / 256 +
                                ColorByte(b, i) * static_cast<std::uint32_t>(w) / 256;
    result |= mixed << (8 * i);
  }
  return static_cast<TColor>(result);
}

// Hue, lightness and saturation all run 0 to 255, so a third of the hue circle is 85 and a sixth
// is 42.5. m1 and m2 are the low and high channel levels. For h 0, l 127, s 255, m2 is 254.5 and
// m1 is -0.5, which round to pure red (255, 0, 0).
TColor HLSToRGB(std::uint8_t h, std::uint8_t l, std::uint8_t s) {
  if (s == 0) return RGB(l, l, l);
  const double L = l, S = s;
  const double m2 = L <= 127.5 ? (L * (S + 255) + 127.5) / 255 : L + S - (L * S + 127.5) / 255;
  const double m1 = 2 * L - m2;
  const auto hue = [m1, m2](double x) {
    // One correction is enough, since a hue shifted by 85 either way stays between -85 and 340.
    if (x < 0) x += 255;
    if (x > 255) x -= 255;
    if (x < 42.5) return m1 + ((m2 - m1) * x + 21.25) / 42.5;
    if (x < 127.5) return m2;
    if (x < 170) return m1 + ((m2 - m1) * (170 - x) + 21.25) / 42.5;
    return m1;
  };
  const auto channel = [&hue](double x) {
    return static_cast<int>(std::nearbyint((hue(x) * 255 + 127.5) / 255));
  };
  const double H = h;
  // Red and blue read the same curve a third of the circle ahead of and behind green.
  return RGB(channel(H + 85), channel(H), channel(H - 85));
}

TRGBTriple MakeRGBTriple(TColor color) {
  return {ColorByte(color, 0), ColorByte(color, 1), ColorByte(color, 2)};
}

TColor ColorToRGB24(TColor color) {
  return static_cast<TColor>(static_cast<std::uint32_t>(color) & 0x00FFFFFFu);
}

}  // namespace kr
