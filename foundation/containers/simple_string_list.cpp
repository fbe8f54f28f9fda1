/*
 * Indexes the lines of a text as records of 1-based start and length instead of cutting copies.
 * SetText stores the text and has BuildIndex rescan it from the beginning; GetEntry then copies
 * one record out of the raw record array. The records hold positions only, so a caller needs them
 * together with the text they were built from.
 */
#include "foundation/containers/simple_string_list.h"

#include <cstring>
#include <limits>

#include "foundation/base/errors.h"

namespace kr {

TSimpleStringList::TSimpleStringList() = default;

TSimpleStringList::TSimpleStringList(const std::string& text) {
  SetText(text);
}

void TSimpleStringList::SetText(const std::string& text) {
  if (text == FText) return;
  // Positions are 32-bit; a longer text cannot be indexed.
  if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    RaiseError("Текст слишком велик для построчного индекса");
  }
  FText = text;
  BuildIndex();
}

void TSimpleStringList::BuildIndex() {
  FLines.Clear();
  const char* s = FText.c_str();
  const std::size_t zero = FText.find('\0');
  const std::size_t end = zero == std::string::npos ? FText.size() : zero;
  std::size_t p = 0;
  bool endsAfterCr = false;
  while (p < end) {
    const std::size_t start = p;
    while (p < end && s[p] != '\n' && s[p] != '\r') ++p;
    // For "ab\r\nc" the records are {1, 2} and {5, 1}: the two break bytes count in positions but
    // not in lengths.
    const TSimpleStringEntry entry{static_cast<std::int32_t>(start + 1),
                                   static_cast<std::int32_t>(p - start)};
    FLines.Add(&entry);
    endsAfterCr = false;
    if (p < end && s[p] == '\r') {
      ++p;
      if (p < end && s[p] == '\n') ++p;
      endsAfterCr = true;
    } else if (p < end && s[p] == '\n') {
      ++p;
    }
  }
  // "a\r\n" gives {1, 1} and then {4, 0}, whose start lies one past the text.
  if (endsAfterCr) {
    const TSimpleStringEntry last{static_cast<std::int32_t>(end + 1), 0};
    FLines.Add(&last);
  }
}

TSimpleStringEntry TSimpleStringList::GetEntry(int index) const {
  TSimpleStringEntry entry;
  std::memcpy(&entry, FLines.GetRecord(index), sizeof entry);
  return entry;
}

}  // namespace kr
