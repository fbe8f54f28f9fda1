// Small shared tools of the foundation: a lock counter, a growable memory block, and stateless
// operations on bytes, GUIDs, colours, ticks and the desktop.
//
// The desktop services (clipboard, mouse, keyboard state, screen, posting characters to a window)
// belong to the GUI layer. Until it installs its hooks (TFoundationServices::Desktop, in
// foundation_services.h) they work on their own:
// the clipboard is a text kept in this process, the mouse stays at its last known place, no key is
// held, the screen is kDefaultScreenWidth × kDefaultScreenHeight and characters go nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/base/foundation_services.h"
#include "foundation/cells/cell.h"
#include "platform/list.h"
#include "platform/object.h"

namespace kr {

// --- Lock counter and memory block -------------------------------------------------------------

class TLocker {
 public:
  void Lock() { ++FLockCount; }
  void Unlock() { --FLockCount; }
  bool IsLocked() const { return FLockCount > 0; }

 private:
  std::int32_t FLockCount = 0;
};

// A block of bytes that grows on demand and is freed with the object.
class TAutoBuffer {
 public:
  TAutoBuffer() = default;
  TAutoBuffer(const TAutoBuffer&) = delete;
  TAutoBuffer& operator=(const TAutoBuffer&) = delete;

  // n > 0: a zero-filled block when there is none, else the block resized (bytes added by a resize
  // are not cleared); 0 frees the block. Raises std::bad_alloc when memory runs out.
  void SetSize(std::size_t n);
  // Resizes only when n is above the size.
  void EnsureSize(std::size_t n);

  std::uint8_t* Memory() { return FMemory.get(); }
  const std::uint8_t* Memory() const { return FMemory.get(); }
  std::size_t Size() const { return FSize; }

 private:
  struct TFree {
    void operator()(std::uint8_t* p) const noexcept;
  };
  std::unique_ptr<std::uint8_t, TFree> FMemory;
  std::size_t FSize = 0;
};

// --- Texts and searching -----------------------------------------------------------------------

// The class's name without namespaces or template arguments ("TStoreOptimizer").
std::string ClassNameOf(const std::type_info& type);

// The regular expression of a file mask: "(?i)^", then ASCII letters and digits as they are, "*"
// as ".*" and every other character after a backslash; no end anchor. "a?.txt" gives
// "(?i)^a\?\.txt".
std::string MaskToRegExpr(std::string_view mask);

// Negative, zero or positive as the item sorts before, with or after the key (userData).
using TListSearchCompare = std::function<int(void* item, void* userData)>;

// Binary search over a sorted list with the modes of TCustomBinaryFind (bfExact, bfFirstPlace,
// bfLastPlace): answers whether an item compared equal; index is the hit or the insertion place.
bool ListBinarySearch(const plat::TList& list, const TListSearchCompare& compare, void* userData,
                      std::uint8_t mode, int& index);

// --- Bytes and numbers ------------------------------------------------------------------------

// The difference of the first differing bytes (unsigned); when one run is a prefix of the other,
// 1 or −1 for the longer or shorter; 0 when equal.
int CompareBytes(const void* a, std::size_t lengthA, const void* b, std::size_t lengthB);
// Every byte equals the value (true for no bytes).
bool AllBytesEqual(const void* bytes, std::size_t length, std::uint8_t value);

// Of the absolute values; when one is 0, the other's absolute value.
std::int64_t GreatestCommonDivisor(std::int32_t a, std::int32_t b);
// a × b ÷ GreatestCommonDivisor (a, b); 0 when either is 0.
std::int64_t LeastCommonMultiple(std::int32_t a, std::int32_t b);

// The store's checksum: from 0, each byte xored in and the value rotated left by one bit; a final
// 0 is given as 1, so a checksum is never 0 ("abc" gives 582, no bytes give 1).
std::uint32_t BufferChecksum(const void* bytes, std::size_t count);

// The ticks from start to end of the wrapping 32-bit tick count: end − start, or
// (4294967295 − start) + end once the count has wrapped.
std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t end);

// --- GUIDs -----------------------------------------------------------------------------------

// Fills the buffer with bytes of the system's cryptographic random source.
void FillRandomBytes(void* buffer, std::size_t size);
// A new random GUID (version 4).
TGUID NewGuid();
void ClearGuid(TGUID& guid);
bool SameGuid(const TGUID& a, const TGUID& b);
bool IsNullGuid(const TGUID& guid);

// 16 bytes as 32 upper-case hexadecimal digits, in memory order / back (either case accepted);
// HexToBytes16 answers false and leaves the bytes alone unless the text is 32 hexadecimal digits.
std::string Bytes16ToHex(const void* bytes16);
[[nodiscard]] bool HexToBytes16(std::string_view hex, void* bytes16);

// The braced text form "{8AB1D7E4-0C3F-4E7A-9B2D-1F00A5C3E6D2}" / back (either case accepted;
// false and the GUID left alone for any other text).
std::string GuidToString(const TGUID& guid);
[[nodiscard]] bool TryStringToGuid(std::string_view text, TGUID& guid);

// A new GUID as 32 hexadecimal digits of its 16 bytes in memory order (D1, D2, D3 little-endian,
// then D4) / in the braced form.
std::string NewGuidHex();
std::string NewGuidString();

// --- Process and system ------------------------------------------------------------------------

// The process priority class by level: 0 normal, 1 above normal, 2 high, 3 real time, −1 below
// normal, −2 idle. Another level raises "Неверный приоритет"; a change the system refuses raises
// the system error.
void SetProcessPriority(int level);

// The Windows version this platform layer stands in for (10).
int WindowsMajorVersion();
// The desktop wallpaper file (platform/wallpaper.h); empty when there is none.
std::string DesktopWallpaper();

// The login name of the user running the process (at most 99 characters).
std::string CurrentUserName();

enum class TRegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
// A string value of the Windows registry. This system has no such registry: always empty, as for
// a key that does not open.
std::string ReadWindowsRegistryString(TRegistryRoot root, std::string_view key,
                                      std::string_view valueName);

// "Win32: " and the system's message for the calling thread's last error (errno), trailing
// blanks and line breaks removed; empty when there is no error.
std::string LastWin32ErrorText();

// --- Desktop -----------------------------------------------------------------------------------

constexpr std::int32_t kDefaultScreenWidth = 1920;
constexpr std::int32_t kDefaultScreenHeight = 1080;

// Shift-state bits of CurrentShiftState.
constexpr std::uint32_t kShiftStateShift = 1u << 0;
constexpr std::uint32_t kShiftStateAlt = 1u << 1;
constexpr std::uint32_t kShiftStateCtrl = 1u << 2;

// Puts the text on the clipboard (the GUI layer hands it on with the user's locale).
void CopyTextToClipboard(const std::string& text);
// The clipboard's text; empty when there is none.
std::string ClipboardText();
// The cursor position; the last position known when it cannot be had. The point and rectangle
// types are named with their namespace here and in the hooks, so that a file that takes the
// window layer's types of the same names into its own scope can still include these headers.
kr::TPoint GetMousePos();
// Shift, Alt and Ctrl held now: kShiftStateShift | kShiftStateAlt | kShiftStateCtrl.
std::uint32_t CurrentShiftState();
// Posts one character message per character of the text to the window.
void PostTextAsChars(TWindowHandle window, std::string_view text);
// The work area of the primary screen, or the whole primary screen from (0, 0).
kr::TRect GetScreenRect(bool workArea);

// --- Methods ---------------------------------------------------------------------------------

// A method reference: the code and the object it runs on.
struct TMethod {
  const void* Code = nullptr;
  const plat::TObject* Data = nullptr;
};
bool SameMethod(const TMethod& a, const TMethod& b);
// "C: <class>  O: $<object>  M: $<code>"; empty when there is no code.
std::string MethodPointerText(const TMethod& method);

// --- Colours ---------------------------------------------------------------------------------

// A colour: red in the low byte, then green, then blue.
using TColor = std::int32_t;

struct TRGBTriple {
  std::uint8_t R = 0, G = 0, B = 0;
};

std::uint8_t ClampByte(int value);
// The amount added to each of red, green and blue, each clamped to 0..255.
TColor AdjustColorBrightness(TColor color, int amount);
// round(0.3 R + 0.5 G + 0.2 B), clamped to 0..255.
std::uint8_t ColorToGray(TColor color);
// Per byte a × (256 − w) ÷ 256 + b × w ÷ 256, each term rounded down; w is kept within 0..256.
TColor BlendColors(TColor a, TColor b, int w);
// Hue, lightness and saturation, each 0..255, as a colour.
TColor HLSToRGB(std::uint8_t h, std::uint8_t l, std::uint8_t s);
TRGBTriple MakeRGBTriple(TColor color);
// The colour with its high byte cleared.
TColor ColorToRGB24(TColor color);

}  // namespace kr
