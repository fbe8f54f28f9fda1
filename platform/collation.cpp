#include "platform/collation.h"

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/thread_exit.h"

#include <unicode/ucol.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace kr::plat {
namespace {

// The locale of the system collation. Stored sort orders depend on it: never change it.
constexpr const char* kSystemLocale = "ru";

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

CollatorPtr OpenCollator(const char* locale, UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(locale, &status));
  // A default warning means ICU fell back to the root collation, whose order differs; a stored
  // order must not silently change with the ICU data that happen to be installed.
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || !collator) {
    throw Exception(std::string("Cannot open the collation for locale \"") + locale +
                    "\": " + u_errorName(status));
  }
  ucol_setStrength(collator.get(), strength);
  return collator;
}

// The collators every thread clones. Built once; a failure raises on every use and is retried.
struct Prototypes {
  CollatorPtr cased = OpenCollator(kSystemLocale, UCOL_TERTIARY);
  CollatorPtr ignoreCase = OpenCollator(kSystemLocale, UCOL_SECONDARY);
};

// Never destroyed: texts may be compared after the statics go (by an exit handler).
const Prototypes& SharedPrototypes() {
  static const auto* prototypes = new Prototypes;
  return *prototypes;
}

CollatorPtr CloneCollator(const UCollator* prototype) {
  UErrorCode status = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
  CollatorPtr clone(ucol_clone(prototype, &status));
#else
  CollatorPtr clone(ucol_safeClone(prototype, nullptr, nullptr, &status));
#endif
  if (U_FAILURE(status) || !clone) {
    throw Exception(std::string("Cannot clone the system collation: ") + u_errorName(status));
  }
  return clone;
}

// ICU collators must not be used by two threads at once: each thread has clones of its own. They
// are reached through a plain pointer that stays readable to the thread's very end: on the main
// thread exit() destroys the thread's objects before it runs the exit handlers, and a handler may
// still compare texts (a session that ends there). The clones are freed with the thread's objects;
// after that each use makes a clone of its own.
struct ThreadCollators {
  CollatorPtr cased;
  CollatorPtr ignoreCase;
};
thread_local ThreadCollators* tCollators = nullptr;
struct CollatorsTag;
using CollatorsWatch = TThreadExitWatch<CollatorsTag>;

void FreeThreadCollators() {
  delete tCollators;
  tCollators = nullptr;
}

const UCollator* Prototype(bool ignoreCase) {
  const Prototypes& prototypes = SharedPrototypes();
  return ignoreCase ? prototypes.ignoreCase.get() : prototypes.cased.get();
}

// The thread's collator for one use.
class CollatorUse {
 public:
  explicit CollatorUse(bool ignoreCase) {
    if (CollatorsWatch::Gone()) {
      own_ = CloneCollator(Prototype(ignoreCase));
      collator_ = own_.get();
      return;
    }
    if (!tCollators) {
      CollatorsWatch::Arm(&FreeThreadCollators);
      tCollators = new ThreadCollators;  // freed at the thread's end
    }
    CollatorPtr& slot = ignoreCase ? tCollators->ignoreCase : tCollators->cased;
    if (!slot) slot = CloneCollator(Prototype(ignoreCase));
    collator_ = slot.get();
  }
  CollatorUse(const CollatorUse&) = delete;
  CollatorUse& operator=(const CollatorUse&) = delete;

  UCollator* get() const { return collator_; }

 private:
  CollatorPtr own_;
  UCollator* collator_ = nullptr;
};

// Every 1251 byte is one UTF-16 unit, so the conversion is a table lookup.
const std::array<char16_t, 256>& Utf16Table() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      t[b] = static_cast<char16_t>(AnsiCharToUnicode(static_cast<unsigned char>(b)));
    }
    return t;
  }();
  return table;
}

// The UTF-16 form of a 1251 text; short texts stay on the stack.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view ansi) {
    if (ansi.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      throw Exception("Text too long to collate");
    }
    char16_t* out = inline_;
    if (ansi.size() > kInline) {
      heap_.resize(ansi.size());
      out = heap_.data();
    }
    const auto& table = Utf16Table();
    for (size_t i = 0; i < ansi.size(); ++i) out[i] = table[static_cast<unsigned char>(ansi[i])];
    data_ = out;
    size_ = static_cast<int32_t>(ansi.size());
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  const UChar* data() const { return data_; }
  int32_t size() const { return size_; }

 private:
  static constexpr size_t kInline = 128;
  char16_t inline_[kInline];
  std::vector<char16_t> heap_;
  const char16_t* data_ = nullptr;
  int32_t size_ = 0;
};

int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

int Collate(std::string_view a, std::string_view b, bool ignoreCase) {
  if (a == b) return 0;
  const CollatorUse use(ignoreCase);
  UCollator* collator = use.get();
  const Utf16Text ua(a);
  const Utf16Text ub(b);
  const UCollationResult r = ucol_strcoll(collator, ua.data(), ua.size(), ub.data(), ub.size());
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  return ignoreCase ? 0 : Sign(a.compare(b));
}

}  // namespace

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Collate(a, b, false);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return Collate(a, b, true);
}

bool AnsiSameStr(std::string_view a, std::string_view b) {
  return a == b;  // equal under the tie-broken collation exactly when the bytes are equal
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  return Collate(a, b, true) == 0;
}

std::string CollationKey(std::string_view ansi, bool ignoreCase) {
  const CollatorUse use(ignoreCase);
  UCollator* collator = use.get();
  const Utf16Text text(ansi);

  // ICU reports the length it needs (with its terminating zero) when the buffer is too small.
  uint8_t stackBuffer[512];
  std::vector<uint8_t> heapBuffer;
  uint8_t* buffer = stackBuffer;
  int32_t capacity = sizeof stackBuffer;
  int32_t length = ucol_getSortKey(collator, text.data(), text.size(), buffer, capacity);
  if (length > capacity) {
    heapBuffer.resize(static_cast<size_t>(length));
    buffer = heapBuffer.data();
    capacity = length;
    length = ucol_getSortKey(collator, text.data(), text.size(), buffer, capacity);
  }
  if (length <= 0 || length > capacity) throw Exception("Cannot make a collation key");

  // ICU's key holds no zero byte before its terminator. The case-sensitive key keeps the
  // terminator and appends the text itself: equal collation keys then order by the bytes, the
  // tie-break AnsiCompareStr applies.
  std::string key;
  if (ignoreCase) {
    key.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length - 1));
  } else {
    key.reserve(static_cast<size_t>(length) + ansi.size());
    key.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    key.append(ansi);
  }
  return key;
}

int CompareStr(std::string_view a, std::string_view b) {
  return Sign(a.compare(b));
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

namespace detail {

void ProbeCollator(const char* locale) {
  OpenCollator(locale, UCOL_TERTIARY);
}

}  // namespace detail

}  // namespace kr::plat
