// The highlighter of the script language: it knows the language only lexically (its keywords,
// its two comment forms, strings and attribute-path references) and scans one line at a time.
//
// Token kinds (what GetTokenKind answers) and the attribute each is painted with:
//   0 comment        CommentAttri     "(*" ... "*)" over lines, "//" to the line's end
//   1 identifier     IdentifierAttri  a run of Latin letters and "_"; also a lone "%", "(", "/"
//   2 reserved word  KeyAttri         an identifier that is a keyword, letter case ignored
//   3 end of line    none
//   4 path           PathAttri        "%{" ... "}" over lines
//   5 string         StringAttri      '"' ... '"' or the line's end; no escapes
//   6 other          IdentifierAttri  any other single byte (blanks, digits, Cyrillic letters)
// Range states kept at a line's end: 0 nothing open, 1 inside a block comment, 2 a line comment
// was being scanned, 3 a string was being scanned, 4 inside a path. Only 1 and 4 carry over to
// the next line; 2 and 3 are dropped when scanning goes on.
#pragma once

#include <cstdint>
#include <string>

#include "ui/editor/syn_highlighter.h"

namespace kr {

// Token kinds.
constexpr int krlComment = 0;
constexpr int krlIdentifier = 1;
constexpr int krlKey = 2;
constexpr int krlNull = 3;
constexpr int krlPath = 4;
constexpr int krlString = 5;
constexpr int krlUnknown = 6;

// Range states.
constexpr TSynRange krlRangeNone = 0;
constexpr TSynRange krlRangeComment = 1;
constexpr TSynRange krlRangeLineComment = 2;
constexpr TSynRange krlRangeString = 3;
constexpr TSynRange krlRangePath = 4;

// The language name, the sample text and the default file filter the highlighter reports.
inline constexpr const char* kKRLLanguageName = "KRL Script";
inline constexpr const char* kKRLSampleSource = "Sample source for: \r\nSyntax Parser/Highlighter";
inline constexpr const char* kKRLDefaultFilter = "All files (*.*)|*.*";

class TSynKRLSyn : public TSynCustomHighlighter {
 public:
  KR_CLASS(TSynKRLSyn, TSynCustomHighlighter)

  // The five attributes, registered in the order comment, identifier, reserved word, path,
  // string.
  explicit TSynKRLSyn(plat::TComponent* owner = nullptr);
  ~TSynKRLSyn() override;

  TSynHighlighterAttributes* CommentAttri() const { return FCommentAttri; }
  TSynHighlighterAttributes* IdentifierAttri() const { return FIdentifierAttri; }
  TSynHighlighterAttributes* KeyAttri() const { return FKeyAttri; }
  TSynHighlighterAttributes* PathAttri() const { return FPathAttri; }
  TSynHighlighterAttributes* StringAttri() const { return FStringAttri; }

  // --- The line protocol ---
  void SetLine(const std::string& line, int lineNumber) override;
  void Next() override;
  bool GetEol() const override { return FTokenID == krlNull; }
  std::string GetToken() const override;
  int GetTokenKind() const override { return FTokenID; }
  int GetTokenPos() const override { return static_cast<int>(FTokenPos); }
  int GetTokenLen() const override { return static_cast<int>(FRun - FTokenPos); }
  TSynHighlighterAttributes* GetTokenAttribute() const override;
  TSynRange GetRange() const override { return FRange; }
  void SetRange(TSynRange range) override { FRange = range; }
  void ResetRange() override { FRange = krlRangeNone; }
  int LineNumber() const { return FLineNumber; }

  // --- What the highlighter tells about itself ---
  TSynHighlighterAttributes* GetDefaultAttribute(int index) const override;
  // The Latin letters and the underscore; digits are no word characters here.
  TSynIdentChars GetIdentChars() const override;
  std::string GetLanguageName() const override { return kKRLLanguageName; }
  std::string GetSampleSource() const override { return kKRLSampleSource; }
  bool IsFilterStored() const override { return DefaultFilter() != kKRLDefaultFilter; }

  // The keyword hash of an identifier: the sum of its letter values (A or a = 1 ... Z or z = 26,
  // "_" = 31, anything else 0), or 102 as soon as the sum passes the last slot (101).
  static int KeywordHash(const char* text, std::size_t length);
  // The token kind of an identifier: 2 when its slot holds a keyword of the same letters
  // (case ignored), else 1.
  static int IdentKind(const char* text, std::size_t length);

 private:
  // The end of the text, LF or CR: where a comment, a string or a path stops on this line. A
  // zero byte inside the line is an ordinary byte: the line ends where its text does.
  bool AtLineEnd() const {
    return FRun >= FLine.size() || FLine[FRun] == '\n' || FLine[FRun] == '\r';
  }
  // The routines of the dispatch table, one per kind of first byte of a token.
  void IdentProc();
  void StringProc();
  void PercentProc();
  void RoundOpenProc();
  void SlashProc();
  void CRProc();
  void LFProc();
  // A line end met inside an open comment or path: the same token as outside.
  void LineEndProc();
  // The body of a block comment or a path up to its closing text or the line's end.
  void CommentBody();
  void PathBody();

  std::string FLine;
  int FLineNumber = 0;
  std::size_t FRun = 0;
  std::size_t FTokenPos = 0;
  int FTokenID = krlNull;
  TSynRange FRange = krlRangeNone;

  TSynHighlighterAttributes* FCommentAttri = nullptr;  // owned by the base's list
  TSynHighlighterAttributes* FIdentifierAttri = nullptr;
  TSynHighlighterAttributes* FKeyAttri = nullptr;
  TSynHighlighterAttributes* FPathAttri = nullptr;
  TSynHighlighterAttributes* FStringAttri = nullptr;
};

// Makes the highlighter one a designer may place (the module's Register step).
void RegisterKRLHighlighter();

}  // namespace kr
