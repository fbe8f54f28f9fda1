// The readers of one date, time, event or number: the parts of a date (year, month, quarter,
// day, the first and last days of its month and year), of a time (hour, minute, second, after
// noon), the date and time of an event, and the number tests and steps. They keep no state; each
// result is a new value owned by the result.
#pragma once

#include <memory>

#include "functionals/core/func_kinds.h"

namespace kr {

// Readers of a number ("Число", one simple value).
class TOutFunc_CustomNumber : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_CustomNumber, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
};

// A logic answer about the number (0 for an absent source).
class TOutFunc_CustomNumberCompareWithZero : public TOutFunc_CustomNumber {
 public:
  KR_CLASS(TOutFunc_CustomNumberCompareWithZero, TOutFunc_CustomNumber)
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  virtual bool Test(long double number) const;
};

class TOutFunc_NumberEqualZero : public TOutFunc_CustomNumberCompareWithZero {
 public:
  KR_CLASS(TOutFunc_NumberEqualZero, TOutFunc_CustomNumberCompareWithZero)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 4; }
  bool Test(long double number) const override { return number == 0; }
};

// The number raised by one; the reverse lowers the written value by one.
class TOutFunc_NumberInc : public TOutFunc_CustomNumber {
 public:
  KR_CLASS(TOutFunc_NumberInc, TOutFunc_CustomNumber)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// The number lowered by one; the reverse raises the written value by one.
class TOutFunc_NumberDec : public TOutFunc_CustomNumber {
 public:
  KR_CLASS(TOutFunc_NumberDec, TOutFunc_CustomNumber)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// A part of a date; an absent source or an unset date gives no result. The part is a number
// unless the member answers a date (of the bound attribute's type).
class TOutFunc_CustomDateSource : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_CustomDateSource, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The new value of the part of the day number.
  virtual std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const;

 protected:
  // True for the members that answer a date of the bound attribute's type.
  virtual bool GivesDate() const { return false; }
  // A number of the declaration's number type.
  static std::unique_ptr<TCustomVal> Number(const TOutCalcRecord& record, long double number);
  // A date of the bound attribute's type.
  static std::unique_ptr<TCustomVal> Date(const TOutCalcRecord& record, int year, int month,
                                          int day);
};

class TOutFunc_DataYear : public TOutFunc_CustomDateSource {
 public:
  KR_CLASS(TOutFunc_DataYear, TOutFunc_CustomDateSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;
};

class TOutFunc_DataMonth : public TOutFunc_CustomDateSource {
 public:
  KR_CLASS(TOutFunc_DataMonth, TOutFunc_CustomDateSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;
};

class TOutFunc_DataKvartal : public TOutFunc_DataMonth {
 public:
  KR_CLASS(TOutFunc_DataKvartal, TOutFunc_DataMonth)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;
};

class TOutFunc_DataDay : public TOutFunc_CustomDateSource {
 public:
  KR_CLASS(TOutFunc_DataDay, TOutFunc_CustomDateSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;
};

// The first and last days of the date's month and year answer a date of the bound attribute's
// type.
class TOutFunc_DataMonthFirstDate : public TOutFunc_CustomDateSource {
 public:
  KR_CLASS(TOutFunc_DataMonthFirstDate, TOutFunc_CustomDateSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;

 protected:
  bool GivesDate() const override { return true; }
};

class TOutFunc_DataMonthLastDate : public TOutFunc_CustomDateSource {
 public:
  KR_CLASS(TOutFunc_DataMonthLastDate, TOutFunc_CustomDateSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;

 protected:
  bool GivesDate() const override { return true; }
};

class TOutFunc_DataYearFirstDate : public TOutFunc_CustomDateSource {
 public:
  KR_CLASS(TOutFunc_DataYearFirstDate, TOutFunc_CustomDateSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;

 protected:
  bool GivesDate() const override { return true; }
};

class TOutFunc_DataYearLastDate : public TOutFunc_CustomDateSource {
 public:
  KR_CLASS(TOutFunc_DataYearLastDate, TOutFunc_CustomDateSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t dayNum) const override;

 protected:
  bool GivesDate() const override { return true; }
};

// A part of a time of day; an absent source counts as 00:00:00.
class TOutFunc_CustomTimeSource : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_CustomTimeSource, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  virtual std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t timeNum) const;
};

class TOutFunc_TimeHour : public TOutFunc_CustomTimeSource {
 public:
  KR_CLASS(TOutFunc_TimeHour, TOutFunc_CustomTimeSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t timeNum) const override;
};

class TOutFunc_TimeMinute : public TOutFunc_CustomTimeSource {
 public:
  KR_CLASS(TOutFunc_TimeMinute, TOutFunc_CustomTimeSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t timeNum) const override;
};

class TOutFunc_TimeSecond : public TOutFunc_CustomTimeSource {
 public:
  KR_CLASS(TOutFunc_TimeSecond, TOutFunc_CustomTimeSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t timeNum) const override;
};

// True strictly after 12:00:00.
class TOutFunc_TimeIsAfterNoon : public TOutFunc_CustomTimeSource {
 public:
  KR_CLASS(TOutFunc_TimeIsAfterNoon, TOutFunc_CustomTimeSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int32_t timeNum) const override;
};

// A part of an event; an absent source counts as the event 0.
class TOutFunc_CustomEventSource : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_CustomEventSource, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // Abstract in the base.
  virtual std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int64_t event) const;

 protected:
  // The reverse: the source's current event (0 without one) turned into the new one by the
  // written value; the result becomes the modifier's value.
  void ReverseWith(TFullOutReverseExec& exec, TReverseImpulse& impulse,
                   std::int64_t (*combine)(std::int64_t current, TCustomVal* written));
};

// The event's date; the reverse keeps the event's time and takes the written date.
class TOutFunc_EventDate : public TOutFunc_CustomEventSource {
 public:
  KR_CLASS(TOutFunc_EventDate, TOutFunc_CustomEventSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int64_t event) const override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// The event's time of day; the reverse keeps the event's date and takes the written time.
class TOutFunc_EventTime : public TOutFunc_CustomEventSource {
 public:
  KR_CLASS(TOutFunc_EventTime, TOutFunc_CustomEventSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::unique_ptr<TCustomVal> Part(TOutCalcRecord& record, std::int64_t event) const override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// The state of one distribution: what remains of the base and of the value to spread, and
// whether the value was negative.
class TNumDistributionSafe : public TMemIterateSafe {
 public:
  long double BaseRemaining = 0;
  long double ValueRemaining = 0;
  bool Negative = false;
};

// Spreads the source number over the targets of one iteration in proportion to their bases: the
// near parameter ("База распределяемой суммы") is the base of the whole, each target's far
// parameter ("База итогового значения") its own. Each portion is rounded to the target's
// exactness and the last ones absorb the rounding, so the portions add up to the source number
// when the targets' bases add up to the whole. Calculating it outside an iteration is an
// abstract call.
class TOutFunc_NumDistribution : public TOutFunc_CustomEventSource {
 public:
  KR_CLASS(TOutFunc_NumDistribution, TOutFunc_CustomEventSource)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  // Both parameters: the numeric type, one simple value.
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // Starts a distribution of the source (SourceRef) over the base (NearRef): the state and a
  // new result value go into the params.
  void BeginIterate(TMemIterateParams& params) override;
  // The portion of the current target (base FarRef, exactness TargetExactness) into ResultVal.
  void EndIterate(TMemIterateParams& params) override;
};

}  // namespace kr
