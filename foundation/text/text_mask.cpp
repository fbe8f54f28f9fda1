/*
 * Keeps the mask cut into lower-cased pieces between calls, so that matching many texts against
 * one mask cuts it once: SetMask drops the pieces when the mask differs and the next Matches cuts
 * them again.
 */
#include "foundation/text/text_mask.h"

#include "platform/codepage.h"

namespace kr {

void TTextMaskMatch::SetMask(std::string_view mask) {
  if (mask == FMask) return;
  FMask = mask;
  FPiecesMade = false;
  FPieces.clear();
}

bool TTextMaskMatch::Matches(std::string_view text) {
  if (!FPiecesMade) {
    const std::string lower = plat::AnsiLowerCase(FMask);
    std::size_t start = 0;
    while (start <= lower.size()) {
      std::size_t star = lower.find('*', start);
      if (star == std::string::npos) star = lower.size();
      if (star > start) FPieces.push_back(lower.substr(start, star - start));
      // For "a*b" start runs 0, 2, 4, and 4 is past size 3.
      start = star + 1;
    }
    FPiecesMade = true;
  }

  const std::string lowerText = plat::AnsiLowerCase(text);
  for (const std::string& piece : FPieces) {
    if (lowerText.find(piece) == std::string::npos) return false;
  }
  return true;
}

}  // namespace kr
