// Atom values of the calendar and ranges.
//
// Raw values (little-endian): a date its day number (4 bytes, compared unsigned), a time its
// time number (4 bytes, seconds of the day), an event its event number (8 bytes, signed seconds
// from 1 January of year 1). A range is two values of one element class with a fixed raw size
// (key size k): the low bound's k raw bytes (zeros when it has none), then the high bound's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/values/fixed_atom.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/packed_dates.h"

namespace kr {

class TAtomDate : public TFixedAtom<TAtomDate, std::uint32_t> {
 public:
  KR_CLASS(TAtomDate, TAtomValue)

  static std::unique_ptr<TAtomDate> CreateDay(std::int32_t dayNum);
  static std::unique_ptr<TAtomDate> CreatePacked(TPackedDate date);
  // 0 for nil.
  static std::int32_t GetDayNum(const TAtomDate* value) { return value ? value->GetDayNum() : 0; }
  std::int32_t GetDayNum() const { return static_cast<std::int32_t>(FValue); }
  void SetDayNum(std::int32_t dayNum);
  TPackedDate GetPackedDate() const { return DaysToPackedDate(GetDayNum()); }
  void SetPackedDate(TPackedDate date) { SetDayNum(PackedDateToDays(date)); }
  plat::TDateTime AsDateTime() const { return PackedDateToDateTime(GetPackedDate()); }

  // "dd.dd.dddd" with a year of 2..4 digits, nothing more; usable from any thread.
  static bool IsDateText(std::string_view text);

  // "" gives day 0; "*" (trimmed) today; else the date the text reads as ("Ошибка перевода").
  void SetText(std::string_view text) override;
  bool IsValidText(std::string_view text) const override { return IsDateText(text); }
  // A set date moves to the first day of its unit at the exactness.
  void ApplyExactness(std::int16_t exactness) override;
  void DoSetFloat(long double x) override;
  // The event's date; its time is ignored.
  void DoSetEventRec(const TEventRec& event) override;

 protected:
  // "15.03.2007".
  std::string DoGetText() const override;
  // "2007.03.15".
  std::string DoGetSortText() const override;
};

class TAtomTime : public TFixedAtom<TAtomTime, std::uint32_t> {
 public:
  KR_CLASS(TAtomTime, TAtomValue)

  static std::unique_ptr<TAtomTime> CreateNum(std::int32_t timeNum);
  static std::unique_ptr<TAtomTime> CreateRec(TTimeRec time);
  // 0 for nil.
  static std::int32_t GetValue(const TAtomTime* value) { return value ? value->GetValue() : 0; }
  std::int32_t GetValue() const { return static_cast<std::int32_t>(FValue); }
  void SetValue(std::int32_t timeNum);
  TTimeRec GetTimeRec() const { return TimeNumToRec(GetValue()); }
  void SetTimeRec(TTimeRec time) { SetValue(TimeRecToTimeNum(time)); }

  // "dd:dd" or "dd:dd:dd"; usable from any thread.
  static bool IsTimeText(std::string_view text);

  // "*" (trimmed) the current time; else the time the text reads as (also the empty text).
  void SetText(std::string_view text) override;
  bool IsValidText(std::string_view text) const override { return IsTimeText(text); }
  void ApplyExactness(std::int16_t exactness) override;
  void DoSetFloat(long double x) override;
  // The event's time; its date is ignored.
  void DoSetEventRec(const TEventRec& event) override;

 protected:
  // "9:5:0".
  std::string DoGetText() const override;
  // "09.05.00".
  std::string DoGetSortText() const override;
};

class TAtomEvent : public TFixedAtom<TAtomEvent, std::int64_t> {
 public:
  KR_CLASS(TAtomEvent, TAtomValue)

  static std::unique_ptr<TAtomEvent> CreateSeconds(std::int64_t eventNum);
  static std::unique_ptr<TAtomEvent> CreateRec(const TEventRec& event);
  static std::unique_ptr<TAtomEvent> CreateDateTime(plat::TDateTime value);
  // 0 for nil.
  static std::int64_t GetValue(const TAtomEvent* value) { return value ? value->FValue : 0; }
  std::int64_t GetValue() const { return FValue; }
  void SetValue(std::int64_t eventNum);
  TEventRec GetEventRec() const { return SecondsToEventRec(FValue); }
  plat::TDateTime AsDateTime() const { return EventRecToDateTime(GetEventRec()); }

  // "*" (trimmed) the current date and time to the second; else the event the text reads as.
  void SetText(std::string_view text) override;
  void ApplyExactness(std::int16_t exactness) override;
  void DoSetFloat(long double x) override;
  void DoSetEventRec(const TEventRec& event) override { SetValue(EventToSeconds(event)); }

 protected:
  // "15.03.2007 9:5:0".
  std::string DoGetText() const override;
  // "2007.03.15 09.05.00".
  std::string DoGetSortText() const override;
};

// An interval: two owned values of one element class with a fixed raw size. A range made by
// Create has no element class and no bounds until SetElementClass; raw data or text given to it
// raises "Не задан тип границ диапазона".
class TAtomRange : public TAtomValue {
 public:
  KR_CLASS(TAtomRange, TAtomValue)

  TAtomRange();
  ~TAtomRange() override;

  static std::unique_ptr<TAtomRange> CreateOf(TClass elementClass);
  // Each bound from its bytes (key size of them; unset for nil).
  static std::unique_ptr<TAtomRange> CreateFromBytes(TClass elementClass, const void* low,
                                                     const void* high);
  // The low bound from the first key-size bytes, the high bound from the next; both unset for nil.
  static std::unique_ptr<TAtomRange> CreateFromData(TClass elementClass, const void* data);

  TClass GetElementClass() const { return FElementClass; }
  // Nothing for the current class; else new unset bounds of the class. A class without a fixed
  // raw size raises "Тип границ диапазона без постоянного размера: %s".
  void SetElementClass(TClass elementClass);
  TAtomValue* Low() const { return FLow.get(); }
  TAtomValue* High() const { return FHigh.get(); }

  // The high bound's number minus the low bound's (days, seconds, ...).
  long double GetLength() const;
  bool IsReversed() const { return !(GetLength() >= 0); }
  bool HasEmptyBound() const;

  // Both bounds unset (the range's own flag is not used).
  bool IsUnset() const override;
  bool IsEmpty() const override;
  // "low..high"; the empty text gives both bounds the empty text; without ".." raises
  // "разделитель не найден".
  void SetText(std::string_view text) override;
  void ApplyExactness(std::int16_t exactness) override;
  bool IsOrderable() const override { return false; }

 protected:
  void DoAssign(const TAtomValue& source) override;
  // The low bounds, then the high bounds.
  std::uint8_t DoCompare(const TAtomValue& other) const override;
  std::size_t DoGetDataSize() const override { return FBuffer.size(); }
  const void* DoGetData() const override;
  // With bytes the size must be twice the key size ("передан некорректный размер данных").
  void DoSetData(const void* bytes, std::size_t size) override;
  std::string DoGetText() const override;

 private:
  void RequireElementClass() const;
  std::size_t KeySize() const { return FBuffer.size() / 2; }

  TClass FElementClass = nullptr;
  std::unique_ptr<TAtomValue> FLow;
  std::unique_ptr<TAtomValue> FHigh;
  mutable std::string FBuffer;  // the raw value, filled by DoGetData
};

// The calendar operations on atom values; a value of another kind than the one named raises the
// invalid-cast error.
// The zero date for nil, else the date value's packed date / day number.
TPackedDate AsPackedDate(const TAtomValue* value);
std::int32_t AsDayNum(const TAtomValue* value);
void SetPackedDate(TAtomValue* value, TPackedDate date);
// The zero time for nil, else the time value's record.
TTimeRec GetTimeRec(const TAtomValue* value);
void SetTimeRec(TAtomValue* value, TTimeRec time);
// The zero event for nil; an event its record; a date at the zero time; a time on the zero date;
// any other kind raises "Несоответствие типов".
TEventRec GetEventRec(const TAtomValue* value);
// The value must be an event value.
void SetEventRec(TAtomValue* value, const TEventRec& event);

// A new value of the first kind among date, time, logic and number whose text test accepts the
// text, else a text value, read from the text; a text it cannot read raises.
std::unique_ptr<TAtomValue> AtomFromText(std::string_view text);

}  // namespace kr
