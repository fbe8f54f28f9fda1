// The key lookups: outgoing functionals that read, from a keyed list, the element whose key
// equals a key given as the far parameter, or the nearest one below it; the current-value forms
// for a month or a year over date-keyed lists; and the relation lookup, which also asks the
// element's object address for a relation number.
//
// A lookup that accepts a smaller key steps back from where an exact locate leaves the list: a
// failed locate stands on the first element with a greater key (past the end when there is
// none), so the element before it is the last one with a smaller key.
#pragma once

#include <cstdint>
#include <memory>

#include "functionals/core/func_kinds.h"

namespace kr {

// Mode bits of a lookup.
inline constexpr int lkSmaller = 1;    // a smaller key is accepted: the element before the place
inline constexpr int lkEqual = 2;      // an equal key is accepted
inline constexpr int lkLastByNil = 4;  // an empty key takes the last element

// The far parameter ("ключ", required) is the key; the result is an owned copy of the element
// found, in the shape of one element of the bound list.
class TOutFunc_ValByKeyCustom : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ValByKeyCustom, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint8_t GetResultKind(const TFuncPnt& point) const override;
  // The list's key type, one simple value.
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;

  // The element of the source list for the key and the mode bits; with a relation number R
  // (not 0) an equal key counts only when the element's object address has R as its IDE.
  // Nothing for an absent or empty list, for an empty key without lkLastByNil, and when no
  // element answers.
  static std::unique_ptr<TOutResult> Lookup(TOutCalcRecord& record, const TAtomValue* key,
                                            int mode, std::uint32_t relation = 0);

  // The far parameter of the date forms: the date type (standard type 11), one simple value.
  static void DateFarParamInfo(const TFuncPnt& point, TOutParamInfo& info);
  // The date form's lookup: a copy of the key date moved to the first day of its month (of its
  // year when byYear), of the next month (year) when nextPeriod, then the last element with a
  // smaller key. A shift the calendar refuses raises.
  static std::unique_ptr<TOutResult> LookupBeforePeriod(TOutCalcRecord& record, bool byYear,
                                                        bool nextPeriod);

 protected:
  // The texts of a member: the hint and the short caption repeat the caption.
  static void Texts(TOutFuncDecl& decl, const char* caption);
};

// The lookups by the key as it is given, each with its mode bits.
#define KR_KEY_LOOKUP(T, Mode)                                               \
  class T : public TOutFunc_ValByKeyCustom {                                 \
   public:                                                                   \
    KR_CLASS(T, TOutFunc_ValByKeyCustom)                                     \
    void FillDecl(TOutFuncDecl& decl) const override;                        \
    std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override { \
      return Lookup(record, record.P4, Mode);                                \
    }                                                                        \
  };

KR_KEY_LOOKUP(TOutFunc_ValBySmalleKey, lkSmaller)
KR_KEY_LOOKUP(TOutFunc_ValByEqualOrSmalleKey, lkSmaller | lkEqual)
KR_KEY_LOOKUP(TOutFunc_ValByEqualKey, lkEqual)
KR_KEY_LOOKUP(TOutFunc_ValBySmalleKey_LastByNil, lkSmaller | lkLastByNil)
KR_KEY_LOOKUP(TOutFunc_ValByEqualOrSmalleKey_LastByNil, lkSmaller | lkEqual | lkLastByNil)

#undef KR_KEY_LOOKUP

// The lookup through a relation: an equal key whose element's object address carries the
// relation number (parameter 1 "№ реляции", 0, 1 or 2; 0 takes any) as its IDE. When nothing
// answers over a present list, the result is an empty value of the list's element kind.
class TOutFunc_FAR : public TOutFunc_ValByKeyCustom {
 public:
  KR_CLASS(TOutFunc_FAR, TOutFunc_ValByKeyCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 1; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;

  // One parameter, a number atom; any other number raises "CASE OUT OF RANGE: index".
  int GetParamCount() const override { return 1; }
  TAtomValue* GetParam(int n) const override;
  void SetParam(int n, std::unique_ptr<TAtomValue> value) override;
  std::string GetParamCaption(int n) const override;
  std::string GetParamDomainText(int n) const override;
  // A number atom 0.
  std::unique_ptr<TAtomValue> CreateParamValue(int n) const override;
};

// The current-value forms over a date-keyed list: the far parameter is a date (one simple value
// of the date type), moved to the start of its month (year) or of the next one, and the last
// element with a smaller key is read.
#define KR_DATE_KEY_LOOKUP(T, ByYear, NextPeriod)                                     \
  class T : public TOutFunc_ValByKeyCustom {                                          \
   public:                                                                            \
    KR_CLASS(T, TOutFunc_ValByKeyCustom)                                              \
    void FillDecl(TOutFuncDecl& decl) const override;                                 \
    void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override { \
      DateFarParamInfo(point, info);                                                  \
    }                                                                                 \
    std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {          \
      return LookupBeforePeriod(record, ByYear, NextPeriod);                          \
    }                                                                                 \
  };

// The last value recorded before the key's month begins.
KR_DATE_KEY_LOOKUP(TOutFunc_ValBySmalleKeyMonth, false, false)
// The last value recorded before the next month begins.
KR_DATE_KEY_LOOKUP(TOutFunc_ValBySmalleEqualKeyMonth, false, true)
KR_DATE_KEY_LOOKUP(TOutFunc_ValBySmalleKeyYear, true, false)
KR_DATE_KEY_LOOKUP(TOutFunc_ValBySmalleEqualKeyYear, true, true)

#undef KR_DATE_KEY_LOOKUP

}  // namespace kr
