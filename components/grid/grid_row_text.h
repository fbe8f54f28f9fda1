// The text of a grid row on the clipboard: the texts of the cells from the current column to the
// last, each with its tabs and backslashes written as a backslash and the character's code in two
// upper-case hexadecimal digits ("\09", "\5C"), joined with one tab between each two. Pasted text
// is user input of any length and bytes: splitting and unescaping never read past it, and a
// backslash that starts no escape stays as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// The piece with every tab and backslash escaped.
std::string EscapeRowPiece(std::string_view piece);

// The piece with every backslash followed by two hexadecimal digits (either letter case) turned
// back into the character of that code; any other backslash stays.
std::string UnescapeRowPiece(std::string_view piece);

// The pieces joined with one tab between each two: empty pieces are kept, no tab at the end.
std::string JoinRowPieces(const std::vector<std::string>& pieces);

// The text split at every tab; an empty text gives no pieces, a text ending in a tab an empty
// last piece. At most `limit` pieces are made (the first ones): a paste needs no more pieces than
// there are columns, however many tabs the text holds.
std::vector<std::string> SplitRowText(std::string_view text,
                                      std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace kr
