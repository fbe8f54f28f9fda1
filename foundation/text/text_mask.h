// TTextMaskMatch: the word-mask matcher of the text formulas and the lists' quick filters.
//
// The mask is cut at each "*" into pieces; a text matches when every piece occurs somewhere in it,
// letter case ignored (Russian letters included). The order of the pieces does not matter, so the
// mask "a*b" matches "ba"; an empty mask, or one of "*" alone, matches every text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kr {

class TTextMaskMatch {
 public:
  // A different mask replaces the old one; its pieces are cut at the next match.
  void SetMask(std::string_view mask);
  const std::string& Mask() const { return FMask; }

  bool Matches(std::string_view text);

 private:
  std::string FMask;
  bool FPiecesMade = false;
  std::vector<std::string> FPieces;  // lower-cased, none empty
};

}  // namespace kr
