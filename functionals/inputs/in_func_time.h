// Incoming functionals that do arithmetic on dates, times, events (a date with a time of day, to
// the second) and numbers: a value shifted by years .. seconds, a date, time or event assembled
// from its parts, the distance between two values in the unit of the attribute's type, and a
// value rounded down or up to a calendar unit. Each result is computed from the current values of
// the inputs on every execution, whatever impulse started it. The shifts, assemblies and
// distances pass a value written into the attribute back into the input the engine asks for.
//
// The calendar itself (packed dates, event records, shifts and differences in units) is the data
// layer's (storage/base/exactness.h). A calendar unit is 0 century, 1 year, 2 month, 3 day,
// 4 hour, 5 minute, 6 second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "functionals/core/func_kinds.h"
#include "storage/base/exactness.h"

namespace kr {

class TSocket;

// The log channel of this group, "omIncomingTimeFunctionals" (the date loop writes to it).
const TSysLog& IncomingTimeFunctionalsLog();

// --- Shifts, assemblies and distances of single values ---------------------------------------

// The amounts of a shift by unit, [1] years .. [6] seconds. An absent amount is kept apart from
// 0: only the amounts given take part.
struct TShiftAmounts {
  bool Present[7] = {};
  long double Amount[7] = {};
  void Set(int unit, long double amount) {
    Present[unit] = true;
    Amount[unit] = amount;
  }
};

// The value moved by the amounts (backward: by their negation), in place. An empty or default
// value stays as it is; an interval moves both ends. A date moves by the calendar's fractional
// shift once per amount in the order years .. seconds (hours and less move it through the time
// of day and keep the date); a time moves around the clock by hours, minutes and seconds only;
// an event by every amount; a number by years × 100000 + months × 10000 + days × 1000 +
// hours × 100 + minutes × 10 + seconds. Any other kind raises "AtomValue_Shift"; a result
// outside the calendar raises ETimeLimitError.
void ShiftAtomValue(TAtomValue& value, const TShiftAmounts& amounts, bool backward);
// second − first in the unit 1 (years) .. 6 (seconds); 0 when either is empty or default; of
// intervals the distance of their first ends; numbers in the weights of ShiftAtomValue. Other
// kinds raise "AtomValue_Shift".
long double AtomValueDistance(const TAtomValue* first, const TAtomValue* second, int unit);

// Steps the iterator to the next socket of the attribute that carries the reverse option and
// concerns the element given by number (numbers outside 0..255 match none); at the end the
// iterator is nil and the answer false.
bool NextSocketOfKind(TSocket*& socket, const TAttr& attr, int number);

// A date, time, event or number (or an interval of them) moved by years .. seconds (inputs
// 2 .. 7); a reverse reaches the value (input 1) or any one amount.
class TInFunc_EventShiftCustom : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_EventShiftCustom, TAtomIncomingFunc)

  // Whether the amount input of the unit 1 (years) .. 6 (seconds) is declared: every one.
  virtual bool HasShiftUnit(int unit) const { return unit >= 1 && unit <= 6; }

  void FillDecl(TInFuncDecl& decl) const override;
  bool AcceptsSocketType(const TFuncPnt& point) const override;
  // Input 1 by the bound attribute's value type (date, event, time or the numeric types); the
  // amounts the numeric types.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // Input 1 the bound attribute's own shape; the amounts one simple value.
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  // A time attribute leaves out years, months and days.
  bool IsParamIgnored(const TFuncPnt& point, int n) const override;
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; }
  // No value for an absent, unset or empty input 1; a result outside the calendar fails the
  // write with "Функционал не смог вычислить новое значение: " and the calendar's message.
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
  // The written value moved back by the other amounts: input 1 takes it; an amount input takes
  // its distance from input 1 in its unit.
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;

 private:
  // The amounts of inputs 2 .. 7 read by `read`, leaving out input `skipped`.
  TShiftAmounts ReadAmounts(const std::function<std::unique_ptr<TCustomVal>(int)>& read,
                            int skipped) const;
};

// Older bindings of the shift, kept computing where they are bound.
#define KR_OLD_SHIFT(T)                                  \
  class T : public TInFunc_EventShiftCustom {            \
   public:                                               \
    KR_CLASS(T, TInFunc_EventShiftCustom)                \
    void FillDecl(TInFuncDecl& decl) const override;     \
    bool IsHidden() const override { return true; }      \
  };
KR_OLD_SHIFT(TInFunc_DataShift)
KR_OLD_SHIFT(TInFunc_TimeShift)
KR_OLD_SHIFT(TInFunc_EventShift)
#undef KR_OLD_SHIFT

// A date, time or event assembled from an event, a date, a time and year .. second (inputs
// 1 .. 9), each given part replacing that of the ones before it; a reverse hands each input its
// part of the written value.
class TInFunc_EventAssemblyCustom : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_EventAssemblyCustom, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  bool AcceptsSocketType(const TFuncPnt& point) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // A time attribute leaves out the event, the date, year, month and day; a date attribute the
  // event, the time, hour, minute and second.
  bool IsParamIgnored(const TFuncPnt& point, int n) const override;
  // A date or event attribute gets no value while the event, the date and the year are all
  // absent. Parts that make no valid event give the zero event.
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
};

class TInFunc_TimeAssembly : public TInFunc_EventAssemblyCustom {
 public:
  KR_CLASS(TInFunc_TimeAssembly, TInFunc_EventAssemblyCustom)
  bool IsHidden() const override { return true; }
};

class TInFunc_EventAssembly : public TInFunc_EventAssemblyCustom {
 public:
  KR_CLASS(TInFunc_EventAssembly, TInFunc_EventAssemblyCustom)
  bool IsHidden() const override { return true; }
};

// A date from a date, a year, a month and a day (inputs 1 .. 4); an invalid date gives
// 1 January of year 1.
class TInFunc_DataAssembly : public TInFunc_EventAssemblyCustom {
 public:
  KR_CLASS(TInFunc_DataAssembly, TInFunc_EventAssemblyCustom)

  bool IsHidden() const override { return true; }
  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool IsParamIgnored(const TFuncPnt&, int) const override { return false; }
  void CalcFull(TFullInExec& exec) override;
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
};

// The second value minus the first in the unit of the bound attribute's type (one of the
// time-discrete types: centuries .. seconds); a reverse moves the other value by the written
// distance.
class TInFunc_ValsRangeLenCustom : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_ValsRangeLenCustom, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // The atomic types.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
};

// The distances between dates, times and events: inputs of that type.
#define KR_VALUES_DISTANCE(T)                                              \
  class T : public TInFunc_ValsRangeLenCustom {                            \
   public:                                                                 \
    KR_CLASS(T, TInFunc_ValsRangeLenCustom)                                \
    void FillDecl(TInFuncDecl& decl) const override;                       \
    TType* GetParamType(int n, const TFuncPnt& point) const override;      \
  };
KR_VALUES_DISTANCE(TInFunc_DataRange)
KR_VALUES_DISTANCE(TInFunc_TimeRange)
KR_VALUES_DISTANCE(TInFunc_EventRange)
#undef KR_VALUES_DISTANCE

// --- Discretes: a value rounded down or up to a calendar unit ---------------------------------

// The unit of a discrete: one unit coarser than the exactness the bound attribute keeps (an
// attribute kept to days receives the bounds of its month). An attribute of exactness 0 keeps
// no unit: its values pass unchanged.
TEventExactness DiscreteUnitOf(const TFuncPnt& point);

// The discretes of one kind: one input of the bound attribute's declared type (of its value type
// for events), no value for an absent or unset input. IsUpperLimit is abstract in the three
// bases: false in the Low classes, true in the High ones.
#define KR_DISCRETE_LIMIT_BASE(T)                                         \
  class T : public TAtomIncomingFunc {                                    \
   public:                                                                \
    KR_CLASS(T, TAtomIncomingFunc)                                        \
    virtual bool IsUpperLimit() const;                                    \
    void FillDecl(TInFuncDecl& decl) const override;                      \
    TType* GetParamType(int n, const TFuncPnt& point) const override;     \
    void CalcFull(TFullInExec& exec) override;                            \
    void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); } \
    void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); } \
    void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }   \
  };
#define KR_DISCRETE_LIMIT(T, Base, Upper)                       \
  class T : public Base {                                       \
   public:                                                      \
    KR_CLASS(T, Base)                                           \
    void FillDecl(TInFuncDecl& decl) const override;            \
    bool IsUpperLimit() const override { return Upper; }        \
  };

KR_DISCRETE_LIMIT_BASE(TInFunc_DateDiscreteLimitCustom)
KR_DISCRETE_LIMIT(TInFunc_DateDiscreteLimitLow, TInFunc_DateDiscreteLimitCustom, false)
KR_DISCRETE_LIMIT(TInFunc_DateDiscreteLimitHigh, TInFunc_DateDiscreteLimitCustom, true)
KR_DISCRETE_LIMIT_BASE(TInFunc_TimeDiscreteLimitCustom)
KR_DISCRETE_LIMIT(TInFunc_TimeDiscreteLimitLow, TInFunc_TimeDiscreteLimitCustom, false)
KR_DISCRETE_LIMIT(TInFunc_TimeDiscreteLimitHigh, TInFunc_TimeDiscreteLimitCustom, true)
KR_DISCRETE_LIMIT_BASE(TInFunc_EventDiscreteLimitCustom)
KR_DISCRETE_LIMIT(TInFunc_EventDiscreteLimitLow, TInFunc_EventDiscreteLimitCustom, false)
KR_DISCRETE_LIMIT(TInFunc_EventDiscreteLimitHigh, TInFunc_EventDiscreteLimitCustom, true)

#undef KR_DISCRETE_LIMIT
#undef KR_DISCRETE_LIMIT_BASE

}  // namespace kr
