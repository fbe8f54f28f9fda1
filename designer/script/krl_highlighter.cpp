#include "designer/script/krl_highlighter.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace kr {

namespace {

constexpr int kLastSlot = 101;

// The closing run of a line comment: four times a slash and a backslash.
constexpr char kLineCommentEnd[] = "/\\/\\/\\/\\";
constexpr std::size_t kLineCommentEndLength = sizeof kLineCommentEnd - 1;

}  // namespace

// The tables every scan reads: built once, on first use.
struct TKRLTables {
  TSynKRLSyn::TScanProc Procs[256];
  bool Ident[256];
  std::uint8_t Letter[256];
  // Per hash slot the keyword that falls on it; nil where any identifier is a plain one.
  const char* Slots[kLastSlot + 1];

  TKRLTables() {
    for (int c = 0; c < 256; ++c) {
      const bool upper = c >= 'A' && c <= 'Z';
      const bool lower = c >= 'a' && c <= 'z';
      Ident[c] = upper || lower || c == '_';
      Letter[c] = static_cast<std::uint8_t>(upper ? c - 'A' + 1 : lower ? c - 'a' + 1 : 0);
      Procs[c] = Ident[c] ? &TSynKRLSyn::IdentProc : &TSynKRLSyn::UnknownProc;
    }
    Letter[static_cast<unsigned char>('_')] = 31;
    Procs[static_cast<unsigned char>('"')] = &TSynKRLSyn::StringProc;
    Procs[static_cast<unsigned char>('%')] = &TSynKRLSyn::PercentProc;
    Procs[static_cast<unsigned char>('(')] = &TSynKRLSyn::RoundOpenProc;
    Procs[static_cast<unsigned char>('/')] = &TSynKRLSyn::SlashProc;
    Procs[static_cast<unsigned char>('\r')] = &TSynKRLSyn::CRProc;
    Procs[static_cast<unsigned char>('\n')] = &TSynKRLSyn::LFProc;
    for (const char*& slot : Slots) slot = nullptr;
    for (const char* keyword : {"if", "do", "break", "else", "func", "use", "then", "foreach",
                                "while", "return", "continue"}) {
      int hash = 0;
      for (const char* c = keyword; *c; ++c) hash += Letter[static_cast<unsigned char>(*c)];
      Slots[hash] = keyword;
    }
  }
};

namespace {

const TKRLTables& Tables() {
  static const TKRLTables tables;
  return tables;
}

std::unique_ptr<TSynHighlighterAttributes> NewAttribute(const char* storageName,
                                                        plat::TColor foreground,
                                                        plat::TFontStyles style = {}) {
  auto attribute = std::make_unique<TSynHighlighterAttributes>(storageName);
  attribute->SetForeground(foreground);
  attribute->SetStyle(style);
  return attribute;
}

}  // namespace

TSynKRLSyn::TSynKRLSyn(plat::TComponent* owner) : TSynCustomHighlighter(owner) {
  Tables();
  FCommentAttri = AddAttribute(NewAttribute("Comment", plat::RGB(0, 128, 0)));
  FIdentifierAttri = AddAttribute(NewAttribute("Identifier", plat::clNone));
  FKeyAttri = AddAttribute(NewAttribute("Reserved Word", plat::RGB(0, 0, 255)));
  FPathAttri =
      AddAttribute(NewAttribute("Path", plat::RGB(255, 0, 255), {plat::fsItalic}));
  FStringAttri = AddAttribute(NewAttribute("String", plat::RGB(255, 0, 0)));
  SetDefaultFilter(kKRLDefaultFilter);
}

TSynKRLSyn::~TSynKRLSyn() = default;

int TSynKRLSyn::KeywordHash(const char* text, std::size_t length) {
  const TKRLTables& tables = Tables();
  int hash = 0;
  for (std::size_t i = 0; i < length; ++i) {
    hash += tables.Letter[static_cast<unsigned char>(text[i])];
    if (hash > kLastSlot) return kLastSlot + 1;
  }
  return hash;
}

int TSynKRLSyn::IdentKind(const char* text, std::size_t length) {
  const int hash = KeywordHash(text, length);
  if (hash > kLastSlot) return krlIdentifier;
  const char* keyword = Tables().Slots[hash];
  if (!keyword || std::strlen(keyword) != length) return krlIdentifier;
  const TKRLTables& tables = Tables();
  for (std::size_t i = 0; i < length; ++i) {
    if (tables.Letter[static_cast<unsigned char>(text[i])] !=
        tables.Letter[static_cast<unsigned char>(keyword[i])]) {
      return krlIdentifier;
    }
  }
  return krlKey;
}

void TSynKRLSyn::SetLine(const std::string& line, int lineNumber) {
  FLine = line;
  FLineNumber = lineNumber;
  FRun = 0;
  Next();
}

// The end of the text, LF or CR: where a comment, a string or a path stops on this line. A zero
// byte inside the line is an ordinary byte: the line ends where its text does.
bool TSynKRLSyn::AtLineEnd() const {
  return FRun >= FLine.size() || FLine[FRun] == '\n' || FLine[FRun] == '\r';
}

void TSynKRLSyn::Next() {
  FTokenPos = FRun;
  if (FRange == krlRangeComment) {
    if (AtLineEnd()) {
      LineEndProc();
    } else {
      CommentBody();
    }
    return;
  }
  if (FRange == krlRangePath) {
    if (AtLineEnd()) {
      LineEndProc();
    } else {
      PathBody();
    }
    return;
  }
  FRange = krlRangeNone;
  if (FRun >= FLine.size()) {
    FTokenID = krlNull;
    return;
  }
  (this->*Tables().Procs[static_cast<unsigned char>(FLine[FRun])])();
}

void TSynKRLSyn::LineEndProc() {
  if (FRun >= FLine.size()) {
    FTokenID = krlNull;
  } else if (FLine[FRun] == '\r') {
    CRProc();
  } else {
    LFProc();
  }
}

void TSynKRLSyn::CommentBody() {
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

void TSynKRLSyn::PathBody() {
  while (!AtLineEnd()) {
    if (FLine[FRun++] == '}') {
      FRange = krlRangeNone;
      break;
    }
  }
  FTokenID = krlPath;
}

void TSynKRLSyn::IdentProc() {
  const bool* ident = Tables().Ident;
  const std::size_t start = FRun;
  while (FRun < FLine.size() && ident[static_cast<unsigned char>(FLine[FRun])]) ++FRun;
  FTokenID = IdentKind(FLine.data() + start, FRun - start);
}

void TSynKRLSyn::StringProc() {
  FRange = krlRangeString;
  ++FRun;
  while (!AtLineEnd()) {
    if (FLine[FRun++] == '"') {
      FRange = krlRangeNone;
      break;
    }
  }
  FTokenID = krlString;
}

void TSynKRLSyn::PercentProc() {
  if (FRun + 1 < FLine.size() && FLine[FRun + 1] == '{') {
    FRun += 2;
    FRange = krlRangePath;
    PathBody();
    return;
  }
  ++FRun;
  FTokenID = krlIdentifier;
}

void TSynKRLSyn::RoundOpenProc() {
  if (FRun + 1 < FLine.size() && FLine[FRun + 1] == '*') {
    FRun += 2;
    FRange = krlRangeComment;
    CommentBody();
    return;
  }
  ++FRun;
  FTokenID = krlIdentifier;
}

void TSynKRLSyn::SlashProc() {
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
  const std::size_t closing = comment.find(std::string_view(kLineCommentEnd,
                                                            kLineCommentEndLength));
  if (closing != std::string_view::npos) {
    FRun = start + closing + kLineCommentEndLength;
    FRange = krlRangeNone;
  }
}

void TSynKRLSyn::CRProc() {
  ++FRun;
  if (FRun < FLine.size() && FLine[FRun] == '\n') ++FRun;
  FTokenID = krlUnknown;
}

void TSynKRLSyn::LFProc() {
  ++FRun;
  FTokenID = krlUnknown;
}

void TSynKRLSyn::UnknownProc() {
  // Code page 1251 has no lead bytes: every other byte is a token of its own.
  ++FRun;
  FTokenID = krlUnknown;
}

std::string TSynKRLSyn::GetToken() const { return FLine.substr(FTokenPos, FRun - FTokenPos); }

TSynHighlighterAttributes* TSynKRLSyn::GetTokenAttribute() const {
  switch (FTokenID) {
    case krlComment: return FCommentAttri;
    case krlIdentifier: return FIdentifierAttri;
    case krlKey: return FKeyAttri;
    case krlPath: return FPathAttri;
    case krlString: return FStringAttri;
    case krlUnknown: return FIdentifierAttri;
    default: return nullptr;
  }
}

TSynHighlighterAttributes* TSynKRLSyn::GetDefaultAttribute(int index) const {
  switch (index) {
    case SYN_ATTR_COMMENT: return FCommentAttri;
    case SYN_ATTR_IDENTIFIER: return FIdentifierAttri;
    case SYN_ATTR_KEYWORD: return FKeyAttri;
    case SYN_ATTR_STRING: return FStringAttri;
    default: return nullptr;
  }
}

TSynIdentChars TSynKRLSyn::GetIdentChars() const {
  TSynIdentChars chars;
  const bool* ident = Tables().Ident;
  for (int c = 0; c < 256; ++c) chars.set(static_cast<std::size_t>(c), ident[c]);
  return chars;
}

void RegisterKRLHighlighter() {
  Tables();
  RegisterPlaceableHighlighter(&TSynKRLSyn::ClassInfo());
}

}  // namespace kr
