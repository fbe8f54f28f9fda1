// Integral weights: a date-keyed list of numbers read as a step function over days (element i
// holds from its key up to the next key, exclusive; the last holds without end) and integrated.
// The weight members give value × days over an interval, between two dates or up to a date, the
// integral over [first date, second date); the inverse members give, from a start and a weight,
// the number of days or the date at which the accumulated weight is reached.
//
// A start date is taken to the element in effect at it: the last element whose key is on or
// before it, the first element for a date before every key. They keep no state; each result is a
// new value owned by the result, and "empty" means no result.
#pragma once

#include <memory>

#include "functionals/core/func_kinds.h"

namespace kr {

// The weight over the far parameter's date interval ("Интервал").
class TOutFunc_IntegralWeightByInterval : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_IntegralWeightByInterval, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// The weight from the far date ("Начальная дата") to the near one ("Конечная дата").
class TOutFunc_IntegralWeightByDates : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_IntegralWeightByDates, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// The weight from 1 January of year 1 to the far date ("Дата").
class TOutFunc_IntegralWeightUntil : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_IntegralWeightUntil, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// The date at which the far weight ("Вес от начала аналитики") is reached from the first key; a
// fraction of a day of 0.75 and more counts as the next day.
class TOutFunc_IntegralGetSecondDate : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_IntegralGetSecondDate, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The list's key type.
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// The same from the element in effect at the near date ("Первый предел").
class TOutFunc_IntegralGetSecondDate2 : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_IntegralGetSecondDate2, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// The days (fractional) in which the far weight ("Значение интеграла") is reached from the
// element in effect at the near date ("Первый предел").
class TOutFunc_IntegralGetDays : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_IntegralGetDays, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The numeric type (standard type 14).
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

}  // namespace kr
