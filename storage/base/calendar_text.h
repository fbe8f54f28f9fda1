// Text forms of the calendar records (packed_dates.h) and their readers.
//
// Written forms: a date "dd.mm.yyyy" ("15.03.2007", the zero date "01.01.1"), a time without
// padding ("9:5:0"), an event the two joined by a blank. An unknown part (255) is written "#"
// ("#.03.2007", "15.03.20#") and read back from "#".
//
// Readers work over a TKRParser. A date is day[.month[.year]], a time hour[:minute[:second]];
// the year's last two characters are the year of the century and the two before them the
// century ("07" is year 7 of century 0, "2007" year 7 of century 20). A part that is neither
// "#" nor an integer raises the run-time library's integer conversion error; nothing is tested
// for validity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/parser.h"
#include "storage/base/packed_dates.h"

namespace kr {

// "#" for 255; otherwise the decimal number with "0" in front up to the width.
std::string DatePartToStr(std::uint8_t part, int width);
// "#" for 255; otherwise the plain decimal number.
std::string TimePartToStr(std::uint8_t part);
// "dd.mm.year": the year as a plain number, or, when its century or year byte is unknown, the
// two bytes each by DatePartToStr (..., 2) ("20#", "#07").
std::string PackedDateToStr(TPackedDate date);
// "h:m:s" of TimePartToStr.
std::string TimeRecToStr(TTimeRec time);
// The date, a blank, the time.
std::string EventRecToStr(const TEventRec& event);

// Month names: form 0 nominative ("март"), 1 genitive ("марта"). An unknown month (255) reads
// "#"; any other month outside 1..12 raises ETimeLimitError "некорректная дата", a form outside
// 0..1 "CASE OUT OF RANGE: AForm".
std::string_view MonthName(int form, int month);
// The date as the user reads it at an exactness, with the month name in the given form:
// 0 "20 век"; 1 "2007 г."; 2 "март 2007 г."; 3 and finer "15 марта 2007 г." (form 1).
std::string PackedDateToStrByExactness(TPackedDate date, int form, TEventExactness exactness);

// 255 for exactly "#", otherwise the run-time library's integer conversion of the text (cut to
// its low byte).
std::uint8_t StrToDatePart(std::string_view text);

// The readers: true with the value read and the parser after it; false with the zero value and
// the parser back where it was. ParseDateText answers false at once when the parser's whole text
// holds ":" but no "." (it is a time).
bool ParseDateText(TKRParser& parser, TPackedDate& date);
bool ParseTimeText(TKRParser& parser, TTimeRec& time);

// The whole text as a date / as a time (a date in front is passed over: "15.03.2007 12:30" gives
// 12:30:00) / as an event (a date, a time or both; the parts not given are zero). Nothing
// recognised raises EKRException "Ошибка перевода".
TPackedDate StrToPackedDate(std::string_view text);
TTimeRec StrToTimeRec(std::string_view text);
TEventRec StrToEvent(std::string_view text);

}  // namespace kr
