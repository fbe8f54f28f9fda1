/*
 * Supplies the script functions that parse texts into dates, times and events, take dates apart,
 * count the days of a month, shift or assemble a date, and hand a computed attribute's script its
 * functional's parameters. A function object states its name, parameters and result type on
 * construction; Execute then reads the arguments through the inherited helpers and wraps the
 * result in a new value. SHIFT and MAKE share one Execute and differ in Compute, while DAY, MONTH
 * and YEAR share one that reads a byte chosen at construction. The two RegisterFunctions methods
 * pass the objects to their unit's own context. The OMPARAMS functions take no arguments: they
 * find their source in a context item.
 */
#include "script/units/date_unit.h"

#include <string>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "functionals/inputs/in_func_script.h"
#include "platform/format.h"
#include "storage/base/calendar_text.h"
#include "storage/base/exactness.h"
#include "storage/base/packed_dates.h"
#include "script/core/typed_decl.h"

namespace kr {

namespace {

TValue* NewNumber(long double value) { return NewNumberValue(value); }

// Reads the argument as a day number and packs it afterwards, so the functions that need single
// date bytes follow the same argument rules as DAYSINMONTH2, which uses the day number as it is.
TPackedDate ParamDate(TParams* args, TContext* context) {
  return DayNumToPackedDate(TFunctionDecl::GetParamDayNum(args, context, "DATE"));
}

std::int32_t ParamCount(TParams* args, TContext* context, const char* name) {
  return TFunctionDecl::GetParamInt(args, context, name);
}

class TFD_StrToEvent : public TFD_Typed {
 public:
  TFD_StrToEvent()
      : TFD_Typed("STRTOEVENT", "Преобразование строки STR в событие (дата и время).",
                  {{"STR", kPhysString}}, {1, "TAtomEvent"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // No check is made here: what an unreadable text leads to is decided by StrToEvent. STRTODATE
    // and STRTOTIME follow the same pattern with their own parsers.
    return NewAtomValue(TAtomEvent::CreateRec(StrToEvent(GetParamStr(args, context, "STR"))));
  }
};

class TFD_StrToDate : public TFD_Typed {
 public:
  TFD_StrToDate()
      : TFD_Typed("STRTODATE", "Преобразование строки STR в дату.", {{"STR", kPhysString}},
                  kPhysDate) {}
  TValue* Execute(TContext* context, TParams* args) override {
    return NewAtomValue(TAtomDate::CreatePacked(StrToPackedDate(GetParamStr(args, context, "STR"))));
  }
};

class TFD_StrToTime : public TFD_Typed {
 public:
  TFD_StrToTime()
      : TFD_Typed("STRTOTIME", "Преобразование строки STR во время .", {{"STR", kPhysString}},
                  {1, "TAtomTime"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    return NewAtomValue(TAtomTime::CreateRec(StrToTimeRec(GetParamStr(args, context, "STR"))));
  }
};

class TFD_DayOfWeek : public TFD_Typed {
 public:
  TFD_DayOfWeek()
      : TFD_Typed("DAYOFWEEK",
                  "Возвращает номер дня недели, полученный из даты Date. 1 - понедельник, 7 - "
                  "воскресенье.",
                  {{"DATE", kPhysAny}}, kPhysNumber) {}
  // A date, a time or an event; without one there is no day to tell.
  TValue* Execute(TContext* context, TParams* args) override {
    // The reference keeps the evaluated argument alive until the call ends; the atom pointer taken
    // from it below is only borrowed.
    TValueRef value(TParams::EvalParam(args, "DATE", context));
    TValueAtomCustom* atom = AsAtomValue(value.Get());
    // Two failures are told apart: a value that is no atom value is a cast error, while an absent
    // value or an atom value holding no atom gets the message that names DATE.
    if (value && !atom) RaiseInvalidCast();
    if (!atom || !atom->GetAtom())
      RaiseScriptError("DAYOFWEEK: не задана дата DATE");
    // GetEventRec brings the different atom kinds to one event record, so a single calculation
    // serves them all.
    return NewNumber(EventRecDayOfWeek(GetEventRec(atom->GetAtom())));
  }
};

// SHIFT and MAKE: DATE and the counts DAYS, MONTHS and YEARS (0 when absent).
class TFD_DateCounts : public TFD_Typed {
 public:
  TFD_DateCounts(std::string_view name, std::string_view help)
      : TFD_Typed(name, help,
                  {{"DATE", kPhysDate}, {"DAYS", kPhysNumber}, {"MONTHS", kPhysNumber},
                   {"YEARS", kPhysNumber}},
                  kPhysDate) {}
  // Evaluates the arguments in the order DATE, DAYS, MONTHS, YEARS and leaves the arithmetic to
  // Compute, so a new function of this shape needs only its own Compute.
  TValue* Execute(TContext* context, TParams* args) override {
    const TPackedDate date = ParamDate(args, context);
    const std::int32_t days = ParamCount(args, context, "DAYS");
    const std::int32_t months = ParamCount(args, context, "MONTHS");
    const std::int32_t years = ParamCount(args, context, "YEARS");
    return NewAtomValue(TAtomDate::CreatePacked(Compute(date, days, months, years)));
  }
  // Gets the counts as the script gave them, unchecked; range rules belong in the override.
  virtual TPackedDate Compute(TPackedDate date, std::int32_t days, std::int32_t months,
                              std::int32_t years) = 0;
};

class TFD_DayShift : public TFD_DateCounts {
 public:
  TFD_DayShift() : TFD_DateCounts("SHIFT", "Сместить дату") {}
  const char* ClassName() const override { return "TFD_DayShift"; }
  // Years, then months, then days.
  TPackedDate Compute(TPackedDate date, std::int32_t days, std::int32_t months,
                      std::int32_t years) override {
    // The order changes the result. For 15 January of a common year with MONTHS 1 and DAYS 20, the
    // month step gives 15 February and the day step 7 March; days first would give 4 February and
    // then 4 March.
    date = PackedDateShift(date, etnYear, false, nullptr, years);
    date = PackedDateShift(date, etnMonth, false, nullptr, months);
    return PackedDateShift(date, etnDay, false, nullptr, days);
  }
};

// DAY, MONTH and YEAR: one byte of the packed date (YEAR the year within its century).
class TFD_DatePart : public TFD_Typed {
 public:
  TFD_DatePart(std::string_view name, std::string_view help, std::uint8_t TPackedDate::*part)
      : TFD_Typed(name, help, {{"DATE", kPhysDate}}, kPhysNumber), FPart(part) {}
  TValue* Execute(TContext* context, TParams* args) override {
    return NewNumber(ParamDate(args, context).*FPart);
  }

 private:
  // The byte of the packed date this object reads, fixed by the subclass constructor; one Execute
  // thus serves every part.
  std::uint8_t TPackedDate::*FPart;
};

class TFD_Day : public TFD_DatePart {
 public:
  TFD_Day() : TFD_DatePart("DAY", "День даты", &TPackedDate::Day) {}
  const char* ClassName() const override { return "TFD_Day"; }
};
class TFD_DateMonth : public TFD_DatePart {
 public:
  TFD_DateMonth() : TFD_DatePart("MONTH", "Месяц даты", &TPackedDate::Month) {}
  const char* ClassName() const override { return "TFD_DateMonth"; }
};
class TFD_DateYear : public TFD_DatePart {
 public:
  TFD_DateYear() : TFD_DatePart("YEAR", "Год даты", &TPackedDate::Year) {}
  const char* ClassName() const override { return "TFD_DateYear"; }
};

class TFD_DaysInMonth : public TFD_Typed {
 public:
  TFD_DaysInMonth()
      : TFD_Typed("DAYSINMONTH", "Дней в месяце", {{"YEAR", kPhysNumber}, {"MONTH", kPhysNumber}},
                  kPhysNumber) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // The cast keeps the low 16 bits of the number, so 67560 is passed on as 2024 (67560 - 65536).
    // MONTH goes through unnarrowed.
    const auto year = static_cast<std::uint16_t>(ParamCount(args, context, "YEAR"));
    return NewNumber(DaysInMonthOf(year, ParamCount(args, context, "MONTH")));
  }
};

class TFD_DaysInMonth2 : public TFD_Typed {
 public:
  TFD_DaysInMonth2()
      : TFD_Typed("DAYSINMONTH2", "Дней в месяце", {{"DATE", kPhysDate}}, kPhysNumber) {}
  TValue* Execute(TContext* context, TParams* args) override {
    return NewNumber(DaysInMonthOfDayNum(GetParamDayNum(args, context, "DATE")));
  }
};

class TFD_DayMake : public TFD_DateCounts {
 public:
  TFD_DayMake() : TFD_DateCounts("MAKE", "Собрать дату") {}
  const char* ClassName() const override { return "TFD_DayMake"; }
  // A non-zero part replaces DATE's byte with its low 8 bits. The assembled date must exist: an
  // impossible one (month 13, 31 April) would be stored and shown as garbage.
  TPackedDate Compute(TPackedDate date, std::int32_t days, std::int32_t months,
                      std::int32_t years) override {
    // Zero means "keep DATE's part", so a part cannot be set to zero. With DATE 15 March, MONTHS 4
    // and DAYS 0 give 15 April, while MONTHS 4 and DAYS 31 give 31 April, which the check below
    // rejects.
    if (years != 0) date.Year = static_cast<std::uint8_t>(years);
    if (months != 0) date.Month = static_cast<std::uint8_t>(months);
    if (days != 0) date.Day = static_cast<std::uint8_t>(days);
    // Runs after all three replacements, because a part is valid only together with the others:
    // day 31 fits March but not April. It also sees the narrowed bytes, so a MONTHS of 268 is
    // judged as 12.
    if (!IsValidPackedDate(date, false))
      RaiseScriptError(plat::Format("MAKE: недопустимая дата (месяц %d, день %d)",
                                    {static_cast<int>(date.Month), static_cast<int>(date.Day)}));
    return date;
  }
};

// The number stays in the name as it is and does not restart within a kind: 6 gives "PARAMNUM6",
// and 11 gives "PARAMDATE11".
std::string OMParamName(std::int32_t number) {
  const char* kind = number >= 1 && number <= 5     ? "PARAMSTR"
                     : number >= 6 && number <= 10  ? "PARAMNUM"
                     : number >= 11 && number <= 15 ? "PARAMDATE"
                     : number >= 16 && number <= 20 ? "PARAMLOGIC"
                                                    : nullptr;
  // Must raise before the return below, which would otherwise join a null pointer to the number's
  // text.
  if (!kind) RaiseCaseOutOfRangeProc("AFuncNum");
  return kind + std::to_string(number);
}

}  // namespace

// A function class is visible to scripts only once it is registered here; each object is handed
// over as a unique_ptr.
void TFuncUnitDate::RegisterFunctions() {
  TContext* context = OwnContext();
  RegisterScriptFunction(context, std::make_unique<TFD_StrToEvent>());
  RegisterScriptFunction(context, std::make_unique<TFD_StrToDate>());
  RegisterScriptFunction(context, std::make_unique<TFD_StrToTime>());
  RegisterScriptFunction(context, std::make_unique<TFD_DayOfWeek>());
  RegisterScriptFunction(context, std::make_unique<TFD_DayShift>());
  RegisterScriptFunction(context, std::make_unique<TFD_Day>());
  RegisterScriptFunction(context, std::make_unique<TFD_DateMonth>());
  RegisterScriptFunction(context, std::make_unique<TFD_DateYear>());
  RegisterScriptFunction(context, std::make_unique<TFD_DaysInMonth>());
  RegisterScriptFunction(context, std::make_unique<TFD_DaysInMonth2>());
  RegisterScriptFunction(context, std::make_unique<TFD_DayMake>());
}

// --- OMPARAMS ----------------------------------------------------------------------------------

TFD_OMParamsParam::TFD_OMParamsParam(std::int32_t number) : FNumber(number) {
  // The parameter list is empty because the value comes from the context, not from the call. A
  // number outside the known ranges raises here, so no object with such a number comes into being.
  Declare(OMParamName(number), "Параметр, передаваемый функционалу объектной модели.", {});
}

TValue* TFD_OMParamsParam::Execute(TContext* context, TParams*) {
  // The cast gives null both for a missing item and for an item of another type, so both end in
  // the same error below.
  auto* record = dynamic_cast<TScriptGetParamRec*>(context->FindItem(kOMGetParamsKey));
  if (!record || !record->Exec || !record->Func)
    RaiseScriptError(Name() + ": параметры функционала доступны только в скрипте вычисляемого "
                              "атрибута");
  // The shift by one skips input 1: function 1 reads input 2 and function 20 reads input 21. The
  // kind in the function's name is not compared with what the input holds.
  std::unique_ptr<TCustomVal> value = record->Func->GetParamValue(*record->Exec, FNumber + 1);
  if (!value) return nullptr;
  auto* atom = dynamic_cast<TAtomVal*>(value.get());
  if (!atom) RaiseInvalidCast();
  // The node is freed when this call returns, so the result is built on the atom taken out of it.
  return NewAtomValue(atom->ExtractAtom());
}

void TFuncUnitOMParamsString::RegisterFunctions() {
  for (std::int32_t n = 1; n <= 20; ++n)
    RegisterScriptFunction(OwnContext(), std::make_unique<TFD_OMParamsParam>(n));
}

}  // namespace kr
