/*
 * Splits a line of script text into tokens for colouring, one per call of Next. A table built at
 * compile time maps a token's first byte to a scanning routine, which moves FRun past the token
 * and sets FTokenID; the token is then the text between FTokenPos and FRun. FRange carries an open
 * block comment or path from one line to the next, so a caller sets it before SetLine, which
 * already scans the first token. Keywords are found through a sum of letter values that picks one
 * slot, followed by a comparison with the keyword in it.
 */
#include "designer/script/krl_highlighter.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kr {

namespace {

// Equals the largest keyword sum, that of "continue": 3+15+14+20+9+14+21+5 = 101. A keyword such
// as "function" would sum to 102 and index past Slots, which stops the build because the tables
// are evaluated at compile time.
constexpr int kLastSlot = 101;

// The closing run of a line comment: four times a slash and a backslash.
constexpr char kLineCommentEnd[] = "/\\/\\/\\/\\";
// Leaves out the terminating zero, so that the search is for the 8 visible bytes alone.
constexpr std::size_t kLineCommentEndLength = sizeof kLineCommentEnd - 1;

// The scanning routines a token's first byte selects.
enum TKRLProc : std::uint8_t {
  kpUnknown,
  kpIdent,
  kpString,
  kpPercent,
  kpRoundOpen,
  kpSlash,
  kpCR,
  kpLF,
};

// The tables every scan reads, built once by the compiler.
struct TKRLTables {
  // The dispatch table: the routine of each first byte.
  TKRLProc Procs[256] = {};
  bool Ident[256] = {};
  std::uint8_t Letter[256] = {};
  // Per hash slot the keyword that falls on it; nil where any identifier is a plain one.
  const char* Slots[kLastSlot + 1] = {};
  // Compared before the letters in KRLSlotKind, which keeps its loop from reading past the
  // keyword's end.
  std::uint8_t SlotLengths[kLastSlot + 1] = {};

  constexpr TKRLTables() {
    for (int c = 0; c < 256; ++c) {
      const bool upper = c >= 'A' && c <= 'Z';
      const bool lower = c >= 'a' && c <= 'z';
      Ident[c] = upper || lower || c == '_';
      Letter[c] = static_cast<std::uint8_t>(upper ? c - 'A' + 1 : lower ? c - 'a' + 1 : 0);
      Procs[c] = Ident[c] ? kpIdent : kpUnknown;
    }
    // The loop above gives the underscore 0, which would end an identifier there. 31 lies outside
    // the letters' 1 to 26, so an underscore never compares equal to a letter.
    Letter[static_cast<unsigned char>('_')] = 31;
    // These entries must follow the loop, which has set all of them to kpUnknown.
    Procs[static_cast<unsigned char>('"')] = kpString;
    Procs[static_cast<unsigned char>('%')] = kpPercent;
    Procs[static_cast<unsigned char>('(')] = kpRoundOpen;
    Procs[static_cast<unsigned char>('/')] = kpSlash;
    Procs[static_cast<unsigned char>('\r')] = kpCR;
    Procs[static_cast<unsigned char>('\n')] = kpLF;
    for (const char* keyword : {"if", "do", "break", "else", "func", "use", "then", "foreach",
                                "while", "return", "continue"}) {
      int hash = 0;
      std::uint8_t length = 0;
      for (const char* c = keyword; *c; ++c, ++length)
        hash += Letter[static_cast<unsigned char>(*c)];
      // Keywords with equal sums would share a slot and the later one would replace the earlier,
      // as "fi" would replace "if" (6 + 9 = 15). The slot count checked below then falls short and
      // the build fails.
      Slots[hash] = keyword;
      SlotLengths[hash] = length;
    }
  }
};

constexpr TKRLTables kKRLTables;
// IdentProc reads only Letter and stops at the first 0, while the dispatch and GetIdentChars go by
// Ident, so both tables must mark the same bytes.
constexpr bool LetterValuesMarkIdentifiers() {
  for (int c = 0; c < 256; ++c)
    if (kKRLTables.Ident[c] != (kKRLTables.Letter[c] != 0)) return false;
  return true;
}
static_assert(LetterValuesMarkIdentifiers());
// Each keyword on a slot of its own.
constexpr bool EveryKeywordHasItsSlot() {
  int used = 0;
  for (const char* slot : kKRLTables.Slots) used += slot != nullptr;
  // The number of words in the constructor's list; it has to change together with that list.
  return used == 11;
}
static_assert(EveryKeywordHasItsSlot());

std::unique_ptr<TSynHighlighterAttributes> NewKRLAttribute(const char* storageName,
                                                           plat::TColor foreground,
                                                           plat::TFontStyles style = {}) {
  auto attribute = std::make_unique<TSynHighlighterAttributes>(storageName);
  attribute->SetForeground(foreground);
  attribute->SetStyle(style);
  return attribute;
}

}  // namespace

TSynKRLSyn::TSynKRLSyn(plat::TComponent* owner) : TSynCustomHighlighter(owner) {
  FCommentAttri = AddAttribute(NewKRLAttribute("Comment", plat::RGB(0, 128, 0)));
  FIdentifierAttri = AddAttribute(NewKRLAttribute("Identifier", plat::clNone));
  FKeyAttri = AddAttribute(NewKRLAttribute("Reserved Word", plat::RGB(0, 0, 255)));
  FPathAttri = AddAttribute(NewKRLAttribute("Path", plat::RGB(255, 0, 255), {plat::fsItalic}));
  FStringAttri = AddAttribute(NewKRLAttribute("String", plat::RGB(255, 0, 0)));
  SetDefaultFilter(kKRLDefaultFilter);
}

TSynKRLSyn::~TSynKRLSyn() = default;

namespace {

// Stops adding once the sum passes the last slot, so a long text cannot overflow the int. Empty
// text gives 0, a slot without a keyword.
int KRLHash(const TKRLTables& tables, const char* text, std::size_t length) {
  int hash = 0;
  for (std::size_t i = 0; i < length; ++i) {
    hash += tables.Letter[static_cast<unsigned char>(text[i])];
    if (hash > kLastSlot) return kLastSlot + 1;
  }
  return hash;
}

// The slot's test: the same length and the same letter values, so letter case does not count.
int KRLSlotKind(const TKRLTables& tables, int hash, const char* text, std::size_t length) {
  const char* keyword = tables.Slots[hash];
  if (!keyword || tables.SlotLengths[hash] != length) return krlIdentifier;
  // The sum ignores the order of letters: "fi" gives 15 and has length 2 just like "if", and only
  // this loop tells them apart, at 6 against 9.
  for (std::size_t i = 0; i < length; ++i) {
    if (tables.Letter[static_cast<unsigned char>(text[i])] !=
        tables.Letter[static_cast<unsigned char>(keyword[i])]) {
      return krlIdentifier;
    }
  }
  return krlKey;
}

int KRLIdentKind(const TKRLTables& tables, const char* text, std::size_t length) {
  const int hash = KRLHash(tables, text, length);
  return hash > kLastSlot ? krlIdentifier : KRLSlotKind(tables, hash, text, length);
}

}  // namespace

int TSynKRLSyn::KeywordHash(const char* text, std::size_t length) {
  return KRLHash(kKRLTables, text, length);
}

int TSynKRLSyn::IdentKind(const char* text, std::size_t length) {
  return KRLIdentKind(kKRLTables, text, length);
}

// Leaves FRange alone, so the open comment or path goes on after the break. The size is tested
// first because FRun may stand behind the last byte.
inline void TSynKRLSyn::LineEndProc() {
  if (FRun >= FLine.size()) {
    FTokenID = krlNull;
  } else if (FLine[FRun] == '\r') {
    CRProc();
  } else {
    LFProc();
  }
}

// Starts behind the opening "(*" or wherever a continued comment resumes, so "(*)" stays open: its
// star has already been passed. Without a closing "*)" FRange keeps krlRangeComment and Next comes
// back here.
inline void TSynKRLSyn::CommentBody() {
  while (!AtLineEnd()) {
    if (FLine[FRun] == '*' && FRun + 1 < FLine.size() && FLine[FRun + 1] == ')') {
      FRun += 2;
      FRange = krlRangeNone;
      break;
    }
    ++FRun;
  }
  FTokenID = krlComment;
}

// FRun moves before the byte is judged, so the closing brace belongs to the path token. The first
// brace ends the path; nested ones are not counted.
inline void TSynKRLSyn::PathBody() {
  while (!AtLineEnd()) {
    if (FLine[FRun++] == '}') {
      FRange = krlRangeNone;
      break;
    }
  }
  FTokenID = krlPath;
}

inline void TSynKRLSyn::IdentProc() {
  // The letter values are summed while the run is scanned: the sum is the keyword hash.
  const TKRLTables& tables = kKRLTables;
  const char* text = FLine.data();
  const std::size_t size = FLine.size();
  const std::size_t start = FRun;
  // Every identifier byte, and no other, has a letter value above 0.
  std::uint64_t hash = 0;
  while (FRun < size) {
    const std::uint8_t value = tables.Letter[static_cast<unsigned char>(text[FRun])];
    if (value == 0) break;
    hash += value;
    ++FRun;
  }
  const std::size_t length = FRun - start;
  // The run is summed to its end, since FRun must pass the whole identifier. The comparison comes
  // before the cast, so only a sum up to 101 reaches Slots.
  FTokenID = hash > kLastSlot ? krlIdentifier
                              : KRLSlotKind(tables, static_cast<int>(hash), text + start, length);
}

inline void TSynKRLSyn::StringProc() {
  // Stays set when the line ends before a closing quote; the following Next drops it, so a string
  // does not continue on another line.
  FRange = krlRangeString;
  // Steps over the opening quote, which the loop would otherwise take for the closing one.
  ++FRun;
  while (!AtLineEnd()) {
    if (FLine[FRun++] == '"') {
      FRange = krlRangeNone;
      break;
    }
  }
  FTokenID = krlString;
}

inline void TSynKRLSyn::PercentProc() {
  if (FRun + 1 < FLine.size() && FLine[FRun + 1] == '{') {
    FRun += 2;
    FRange = krlRangePath;
    PathBody();
    return;
  }
  ++FRun;
  FTokenID = krlIdentifier;
}

inline void TSynKRLSyn::RoundOpenProc() {
  if (FRun + 1 < FLine.size() && FLine[FRun + 1] == '*') {
    FRun += 2;
    FRange = krlRangeComment;
    CommentBody();
    return;
  }
  ++FRun;
  FTokenID = krlIdentifier;
}

inline void TSynKRLSyn::SlashProc() {
  if (FRun + 1 >= FLine.size() || FLine[FRun + 1] != '/') {
    ++FRun;
    FTokenID = krlIdentifier;
    return;
  }
  FRange = krlRangeLineComment;
  FTokenID = krlComment;
  const std::size_t start = FRun;
  while (!AtLineEnd()) ++FRun;
  // A run of four slash-backslash pairs inside the comment ends it; scanning goes on after it.
  const std::string_view comment(FLine.data() + start, FRun - start);
  // The search begins at the opener, whose second slash may already start the closing run: closing
  // is then 1 and the token is 1 + 8 = 9 bytes long.
  const std::size_t closing = comment.find(std::string_view(kLineCommentEnd,
                                                            kLineCommentEndLength));
  if (closing != std::string_view::npos) {
    FRun = start + closing + kLineCommentEndLength;
    FRange = krlRangeNone;
  }
}

inline void TSynKRLSyn::CRProc() {
  ++FRun;
  // CR and LF together make one token.
  if (FRun < FLine.size() && FLine[FRun] == '\n') ++FRun;
  FTokenID = krlUnknown;
}

inline void TSynKRLSyn::LFProc() {
  ++FRun;
  FTokenID = krlUnknown;
}

// A call either moves FRun by at least one byte or reports krlNull, so a loop until GetEol ends.
void TSynKRLSyn::Next() {
  FTokenPos = FRun;
  if (FRange != krlRangeNone) {
    // Tested before the dispatch, or the inside of a comment or path would be scanned as code.
    if (FRange == krlRangeComment || FRange == krlRangePath) {
      if (AtLineEnd()) {
        LineEndProc();
      } else if (FRange == krlRangeComment) {
        CommentBody();
      } else {
        PathBody();
      }
      return;
    }
    FRange = krlRangeNone;
  }
  if (FRun >= FLine.size()) {
    FTokenID = krlNull;
    return;
  }
  const TKRLProc proc = kKRLTables.Procs[static_cast<unsigned char>(FLine[FRun])];
  if (proc == kpUnknown) {
    // The most frequent token (blanks, digits, Cyrillic letters), taken before the dispatch.
    // Code page 1251 has no lead bytes: every other byte is a token of its own.
    ++FRun;
    FTokenID = krlUnknown;
    return;
  }
  switch (proc) {
    case kpIdent: IdentProc(); break;
    case kpString: StringProc(); break;
    case kpPercent: PercentProc(); break;
    case kpRoundOpen: RoundOpenProc(); break;
    case kpSlash: SlashProc(); break;
    case kpCR: CRProc(); break;
    // Takes kpLF; a new routine without a case of its own would land here too.
    default: LFProc(); break;
  }
}

void TSynKRLSyn::SetLine(const std::string& line, int lineNumber) {
  FLine = line;
  FLineNumber = lineNumber;
  FRun = 0;
  Next();
}

// At the end of the line both positions equal the line's size, and the result is empty.
std::string TSynKRLSyn::GetToken() const { return FLine.substr(FTokenPos, FRun - FTokenPos); }

TSynHighlighterAttributes* TSynKRLSyn::GetTokenAttribute() const {
  switch (FTokenID) {
    case krlComment: return FCommentAttri;
    case krlIdentifier: return FIdentifierAttri;
    case krlKey: return FKeyAttri;
    case krlPath: return FPathAttri;
    case krlString: return FStringAttri;
    case krlUnknown: return FIdentifierAttri;
    // krlNull has no attribute, so callers must expect null at the end of a line.
    default: return nullptr;
  }
}

TSynHighlighterAttributes* TSynKRLSyn::GetDefaultAttribute(int index) const {
  switch (index) {
    case SYN_ATTR_COMMENT: return FCommentAttri;
    case SYN_ATTR_IDENTIFIER: return FIdentifierAttri;
    case SYN_ATTR_KEYWORD: return FKeyAttri;
    case SYN_ATTR_STRING: return FStringAttri;
    // The path attribute has no index here; it is reached through PathAttri or a path token.
    default: return nullptr;
  }
}

TSynIdentChars TSynKRLSyn::GetIdentChars() const {
  // The table is fixed, and the editor asks for it with every character it looks at: made once.
  static const TSynIdentChars chars = [] {
    TSynIdentChars made;
    const bool* ident = kKRLTables.Ident;
    for (int c = 0; c < 256; ++c) made.set(static_cast<std::size_t>(c), ident[c]);
    return made;
  }();
  return chars;
}

void RegisterKRLHighlighter() {
  RegisterPlaceableHighlighter(&TSynKRLSyn::ClassInfo());
}

}  // namespace kr
