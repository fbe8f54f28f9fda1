// Calendar records print as their numbers in failure messages ("2007-3-15 9:5:0").
#pragma once

#include <ostream>

#include "storage/base/packed_dates.h"

namespace kr {

// Century 20 and year 7 print as 20 * 100 + 7 = 2007. The conversions to int keep byte fields from
// printing as characters.
inline void PrintTo(const TPackedDate& date, std::ostream* out) {
  *out << int{date.Century} * 100 + int{date.Year} << "-" << int{date.Month} << "-"
       << int{date.Day};
  // Such parts blur the sum: century 255 with year 7 gives 25507, so "(255/7)" is added.
  if (date.Century == 255 || date.Year > 99) *out << " (" << int{date.Century} << "/" << int{date.Year} << ")";
}

inline void PrintTo(const TTimeRec& time, std::ostream* out) {
  *out << int{time.Hour} << ":" << int{time.Minute} << ":" << int{time.Second};
}

inline void PrintTo(const TEventRec& event, std::ostream* out) {
  PrintTo(event.Date, out);
  *out << " ";
  PrintTo(EventRecTime(event), out);
}

}  // namespace kr
