// A line index over a text: each line is known by its 1-based start in the text and its length,
// so callers cut the lines they need without the text being split.
//
// Lines end at CR LF, a lone CR or a lone LF. A text that ends right after CR or CR LF has one
// more empty line at its end; one that ends in a lone LF has none; an empty text has no lines.
// A 0 byte ends the text as far as the index is concerned.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/root_object.h"
#include "foundation/containers/record_array.h"

namespace kr {

// One line of a TSimpleStringList.
struct TSimpleStringEntry {
  std::int32_t Start;   // 1-based position of the line's first character in the text
  std::int32_t Length;  // without the line end
};

class TSimpleStringList : public TObject {
 public:
  TSimpleStringList();
  explicit TSimpleStringList(const std::string& text);

  const std::string& Text() const { return FText; }
  // When the text differs, keeps it and rebuilds the line index.
  void SetText(const std::string& text);
  // The number of lines.
  int Count() const { return FLines.Count(); }
  // The line at the 0-based index; outside the record array's index errors.
  TSimpleStringEntry GetEntry(int index) const;

 private:
  void BuildIndex();

  std::string FText;
  TRecordArray FLines{static_cast<int>(sizeof(TSimpleStringEntry))};
};

}  // namespace kr
