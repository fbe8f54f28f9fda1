// The script-language highlighter through the editor's line protocol: lines with the range state
// handed in, the tokens they give (kind, start, text and the range after each) and the state the
// line ends in.
#include "designer/script/krl_highlighter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "designer/designer_module.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// One token as the highlighter reports it. The defaulted equality lets a whole vector of tokens be
// compared in one expectation, so a difference in kind, place, text or state fails the line.
struct TTok {
  int Kind;
  int Pos;
  std::string Text;
  // Read while the token is current, so a token inside an open comment or path shows the open
  // state and the one that closes it shows 0.
  TSynRange Range;  // after the token
  bool operator==(const TTok&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of TTok. The cast prints the range as a number even if its type is a character type.
void PrintTo(const TTok& t, std::ostream* os) {
  *os << "{" << t.Kind << ", " << t.Pos << ", \"" << test::Utf8(t.Text) << "\", "
      << int(t.Range) << "}";
}

// End is kept apart from the tokens because it can differ from the last token's range: an unclosed
// string leaves 3 after its token, yet the line ends in 0.
struct TScan {
  std::vector<TTok> Tokens;
  TSynRange End = 0;
};

// Runs one line from a given state to its end. SetRange comes before SetLine because SetLine
// already makes the first token current: the loop reads a token before it calls Next. An empty
// line is at its end at once and gives no tokens.
TScan Scan(TSynKRLSyn& hl, TSynRange start, const std::string& line) {
  TScan scan;
  hl.SetRange(start);
  hl.SetLine(line, 1);
  // Every byte belongs to one token; a line gives at most one token per byte.
  for (std::size_t guard = 0; !hl.GetEol() && guard <= line.size(); ++guard) {
    // All four values describe the current token and must be taken before Next moves on.
    scan.Tokens.push_back({hl.GetTokenKind(), hl.GetTokenPos(), hl.GetToken(), hl.GetRange()});
    EXPECT_EQ(static_cast<int>(hl.GetToken().size()), hl.GetTokenLen());
    hl.Next();
  }
  // Tells a finished scan from one stopped by the guard, as happens when Next makes no progress.
  EXPECT_TRUE(hl.GetEol()) << "the scan did not end";
  EXPECT_EQ(nullptr, hl.GetTokenAttribute()) << "the end of the line has no attribute";
  scan.End = hl.GetRange();
  return scan;
}

constexpr int C = krlComment, I = krlIdentifier, K = krlKey, P = krlPath, S = krlString,
              U = krlUnknown;

// Start is the state handed in from the line before, End the one the following line would receive.
struct TLineCase {
  const char* Name;
  TSynRange Start;
  std::string Line;
  std::vector<TTok> Tokens;
  TSynRange End;
};

// States in the table: 0 nothing open, 1 block comment, 2 line comment, 3 string, 4 path. Only 1,
// 4 and 0 come out as line ends; 2 and 3 appear after a token but fall back to 0 when the line is
// over.
TEST(KRLHighlighterTest, LinesGiveTheirTokensAndRangeStates) {
  // Positions count bytes, and the literals must hold one byte per Cyrillic letter: the path row
  // has 2 + 6 + 1 + 3 + 1 = 13 bytes, so its plus sign stands at 13. With two bytes per letter it
  // would stand at 22.
  const TLineCase cases[] = {
      {"keywords in any case", 0, "IF If if",
       {{K, 0, "IF", 0}, {U, 2, " ", 0}, {K, 3, "If", 0}, {U, 5, " ", 0}, {K, 6, "if", 0}}, 0},
      {"a digit ends a keyword", 0, "if1", {{K, 0, "if", 0}, {U, 2, "1", 0}}, 0},
      {"a longer word is no keyword", 0, "iffy", {{I, 0, "iffy", 0}}, 0},
      {"TRUE and FALSE are identifiers", 0, "TRUE FALSE",
       {{I, 0, "TRUE", 0}, {U, 4, " ", 0}, {I, 5, "FALSE", 0}}, 0},
      {"a lone slash", 0, "a/b", {{I, 0, "a", 0}, {I, 1, "/", 0}, {I, 2, "b", 0}}, 0},
      {"a line comment", 0, "a//b", {{I, 0, "a", 0}, {C, 1, "//b", 2}}, 0},
      {"a line comment ended by four slash-backslash pairs", 0, "// a /\\/\\/\\/\\ b",
       {{C, 0, "// a /\\/\\/\\/\\", 0}, {U, 13, " ", 0}, {I, 14, "b", 0}}, 0},
      {"three pairs do not end it", 0, "// /\\/\\/\\ b", {{C, 0, "// /\\/\\/\\ b", 2}}, 0},
      {"an unclosed block comment", 0, "x (* abc",
       {{I, 0, "x", 0}, {U, 1, " ", 0}, {C, 2, "(* abc", 1}}, 1},
      {"the opening star does not close", 0, "(*)", {{C, 0, "(*)", 1}}, 1},
      {"a closed block comment", 0, "(* a *)b", {{C, 0, "(* a *)", 0}, {I, 7, "b", 0}}, 0},
      {"a comment's next line up to its end", 1, "c *) y",
       {{C, 0, "c *)", 0}, {U, 4, " ", 0}, {I, 5, "y", 0}}, 0},
      {"an empty line inside a comment", 1, "", {}, 1},
      {"a line break inside a comment", 1, "x\ny*)",
       {{C, 0, "x", 1}, {U, 1, "\n", 1}, {C, 2, "y*)", 0}}, 0},
      {"a lone parenthesis", 0, "(a", {{I, 0, "(", 0}, {I, 1, "a", 0}}, 0},
      {"a path", 0, "%{Клиент.Имя}+", {{P, 0, "%{Клиент.Имя}", 0}, {U, 13, "+", 0}}, 0},
      {"a percent sign before a letter", 0, "%a", {{I, 0, "%", 0}, {I, 1, "a", 0}}, 0},
      {"an unclosed path", 0, "%{abc", {{P, 0, "%{abc", 4}}, 4},
      {"a path's next line up to its brace", 4, "de} x",
       {{P, 0, "de}", 0}, {U, 3, " ", 0}, {I, 4, "x", 0}}, 0},
      {"a path line without a brace", 4, "(* //", {{P, 0, "(* //", 4}}, 4},
      {"no escapes in strings", 0, "\"a\\\"b\"",
       {{S, 0, "\"a\\\"", 0}, {I, 4, "b", 0}, {S, 5, "\"", 3}}, 0},
      {"an unclosed string ends with its line", 0, "x \"abc",
       {{I, 0, "x", 0}, {U, 1, " ", 0}, {S, 2, "\"abc", 3}}, 0},
      {"a string state is not carried", 3, "a\"", {{I, 0, "a", 0}, {S, 1, "\"", 3}}, 0},
      {"a line comment state is not carried", 2, "b", {{I, 0, "b", 0}}, 0},
      {"Cyrillic letters are single others", 0, "Имя",
       {{U, 0, "И", 0}, {U, 1, "м", 0}, {U, 2, "я", 0}}, 0},
      {"digits and the underscore", 0, "_x12",
       {{I, 0, "_x", 0}, {U, 2, "1", 0}, {U, 3, "2", 0}}, 0},
      {"CR LF is one token, a lone CR another", 0, "a\r\nb\rc",
       {{I, 0, "a", 0}, {U, 1, "\r\n", 0}, {I, 3, "b", 0}, {U, 4, "\r", 0}, {I, 5, "c", 0}}, 0},
      {"a zero byte is an ordinary byte", 0, std::string("a\0b", 3),
       {{I, 0, "a", 0}, {U, 1, std::string(1, '\0'), 0}, {I, 2, "b", 0}}, 0},
      {"an unknown state scans as nothing open", 9, "do", {{K, 0, "do", 0}}, 0},
  };
  // One highlighter serves all rows, so a state left by one row must not leak into the next.
  TSynKRLSyn hl;
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TScan scan = Scan(hl, c.Start, c.Line);
    EXPECT_EQ(c.Tokens, scan.Tokens);
    EXPECT_EQ(c.End, scan.End);
  }
}

// Any bytes from any state: the tokens cover the line one after another, each of a known kind
// and leaving a known state, and a line ends in a state the next line may carry.
TEST(KRLHighlighterTest, AnyBytesGiveContiguousTokensOfKnownKinds) {
  // Mostly delimiters, so that comments, paths and strings open and close often, with enough
  // letters to form "if" and "do" in mixed case.
  static const char kAlphabet[] = "(*)%{}/\\\"\r\n ifdoIF_ab1Яя";
  // A fixed seed gives the same lines on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods (the lowest simply alternates),
    // so they are dropped before the remainders are taken.
    return seed >> 8;
  };
  TSynKRLSyn hl;
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    // Lengths run from 0 to 23, so empty lines are tried too.
    const std::uint32_t length = next() % 24;
    for (std::uint32_t i = 0; i < length; ++i) {
      // About one byte in eight is drawn from all 256 values, which is how zero bytes get in; the
      // - 1 keeps the alphabet's terminating zero out of the other draws.
      line += next() % 8 == 0 ? static_cast<char>(next() % 256)
                              : kAlphabet[next() % (sizeof kAlphabet - 1)];
    }
    // Includes 2 and 3, which no line ends in but which a caller can still hand in.
    const TSynRange start = static_cast<TSynRange>(next() % 5);
    SCOPED_TRACE(testing::Message() << "line \"" << test::Utf8(line) << "\" from " << int(start));
    const TScan scan = Scan(hl, start, line);
    // Offset where the next token must start: after tokens of 2 and 1 bytes it is 3. A gap or an
    // overlap fails at the first token that is out of place.
    int at = 0;
    for (const TTok& t : scan.Tokens) {
      ASSERT_EQ(at, t.Pos);
      ASSERT_FALSE(t.Text.empty());
      ASSERT_TRUE(t.Kind >= 0 && t.Kind <= 6 && t.Kind != krlNull) << t.Kind;
      ASSERT_LE(t.Range, 4);
      at += static_cast<int>(t.Text.size());
    }
    // Catches bytes dropped after the last token, which the loop above cannot see.
    ASSERT_EQ(static_cast<int>(line.size()), at);
    ASSERT_TRUE(scan.End == 0 || scan.End == 1 || scan.End == 4) << int(scan.End);
  }
}

// Each keyword falls on its slot; other words on the same slot, or beyond the last slot, are
// identifiers.
TEST(KRLHighlighterTest, KeywordSlots) {
  struct TSlot {
    const char* Word;
    int Hash;
    int Kind;
  };
  // The slot is the sum of the letters' places in the alphabet, ignoring case, with 31 for the
  // underscore: "if" is 9 + 6 = 15, "i_f" is 46. The sum ignores order, so "fi" shares slot 15 and
  // only a comparison of the text tells them apart. Sums above 101, the slot of "continue", come
  // out as 102: "zzzz" adds up to 104, "continuez" to 127.
  const TSlot slots[] = {
      {"if", 15, K},      {"do", 19, K},      {"break", 37, K},    {"else", 41, K},
      {"func", 44, K},    {"use", 45, K},     {"then", 47, K},     {"foreach", 56, K},
      {"while", 57, K},   {"return", 96, K},  {"continue", 101, K}, {"CONTINUE", 101, K},
      {"fi", 15, I},      {"od", 19, I},      {"eslE", 41, I},      {"seu", 45, I},
      {"i_f", 46, I},     {"_", 31, I},       {"zzzz", 102, I},     {"continuez", 102, I},
      {"ifif", 30, I},
  };
  TSynKRLSyn hl;
  for (const TSlot& s : slots) {
    SCOPED_TRACE(s.Word);
    EXPECT_EQ(s.Hash, TSynKRLSyn::KeywordHash(s.Word, std::strlen(s.Word)));
    const TScan scan = Scan(hl, 0, s.Word);
    // Stops this test before the first token is indexed; it also shows that the word was not
    // split.
    ASSERT_EQ(1u, scan.Tokens.size());
    EXPECT_EQ(s.Kind, scan.Tokens[0].Kind);
    // Scan leaves the highlighter at the end of the line, where the attribute is null, so the
    // lambda sets the word again to stand on its first token.
    EXPECT_EQ(s.Kind == K ? hl.KeyAttri() : hl.IdentifierAttri(), [&] {
      hl.SetRange(0);
      hl.SetLine(s.Word, 0);
      return hl.GetTokenAttribute();
    }());
  }
}

TEST(KRLHighlighterTest, AttributesAndWhatTheHighlighterTells) {
  TSynKRLSyn hl;
  struct TAttr {
    TSynHighlighterAttributes* Attr;
    const char* Name;
    plat::TColor Foreground;
    bool Italic;
  };
  // The row order is part of the check: row i must be the attribute registered at index i.
  const TAttr attrs[] = {
      {hl.CommentAttri(), "Comment", plat::RGB(0, 128, 0), false},
      {hl.IdentifierAttri(), "Identifier", plat::clNone, false},
      {hl.KeyAttri(), "Reserved Word", plat::RGB(0, 0, 255), false},
      {hl.PathAttri(), "Path", plat::RGB(255, 0, 255), true},
      {hl.StringAttri(), "String", plat::RGB(255, 0, 0), false},
  };
  // Fatal, because the loop below indexes the attributes up to 4.
  ASSERT_EQ(5, hl.AttrCount());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(attrs[i].Name);
    EXPECT_EQ(attrs[i].Attr, hl.Attribute(i)) << "registered in the table's order";
    EXPECT_EQ(attrs[i].Name, attrs[i].Attr->Name());
    EXPECT_EQ(attrs[i].Foreground, attrs[i].Attr->Foreground());
    EXPECT_EQ(plat::clNone, attrs[i].Attr->Background());
    EXPECT_EQ(attrs[i].Italic, attrs[i].Attr->Style().Contains(plat::fsItalic));
    EXPECT_FALSE(attrs[i].Attr->Style().Contains(plat::fsBold));
  }
  // Default attributes by kind: none for whitespace and symbols.
  EXPECT_EQ(hl.CommentAttri(), hl.GetDefaultAttribute(SYN_ATTR_COMMENT));
  EXPECT_EQ(hl.IdentifierAttri(), hl.GetDefaultAttribute(SYN_ATTR_IDENTIFIER));
  EXPECT_EQ(hl.KeyAttri(), hl.GetDefaultAttribute(SYN_ATTR_KEYWORD));
  EXPECT_EQ(hl.StringAttri(), hl.GetDefaultAttribute(SYN_ATTR_STRING));
  EXPECT_EQ(nullptr, hl.GetDefaultAttribute(SYN_ATTR_WHITESPACE));
  EXPECT_EQ(nullptr, hl.GetDefaultAttribute(SYN_ATTR_SYMBOL));
  // Token attributes: others take the identifier's.
  hl.SetLine("(*c*)a if%{p}\"s\"1", 0);
  // The line splits into seven tokens: comment, "a", space, "if", path, string and "1". The space
  // and the digit are of the unknown kind and are painted as identifiers. No range is set first,
  // as a new highlighter starts with nothing open.
  std::vector<TSynHighlighterAttributes*> painted;
  for (; !hl.GetEol(); hl.Next()) painted.push_back(hl.GetTokenAttribute());
  EXPECT_EQ((std::vector<TSynHighlighterAttributes*>{
                hl.CommentAttri(), hl.IdentifierAttri(), hl.IdentifierAttri(), hl.KeyAttri(),
                hl.PathAttri(), hl.StringAttri(), hl.IdentifierAttri()}),
            painted);
  // Word characters: Latin letters and the underscore only.
  for (int c = 0; c < 256; ++c) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // Values from 128 up become negative where char is signed, so the check also covers bytes that
    // would go wrong as a table index.
    EXPECT_EQ(word, hl.IsIdentChar(static_cast<char>(c))) << c;
  }
  EXPECT_EQ("KRL Script", hl.GetLanguageName());
  EXPECT_EQ("Sample source for: \r\nSyntax Parser/Highlighter", hl.GetSampleSource());
  EXPECT_EQ("All files (*.*)|*.*", hl.DefaultFilter());
  // The filter counts as stored only once it differs from the built-in one.
  EXPECT_FALSE(hl.IsFilterStored());
  hl.SetDefaultFilter("Скрипты (*.krl)|*.krl");
  EXPECT_TRUE(hl.IsFilterStored());
  hl.ResetRange();
  EXPECT_EQ(0, hl.GetRange());
}

TEST(KRLHighlighterTest, TheDesignersModuleMakesItPlaceable) {
  const plat::TEngineComposition engine = plat::TEngineComposition::UpTo(DesignerModule());
  // The placeable list is read after the classes are registered, since the highlighter gets there
  // through the designer's module.
  engine.RegisterClasses();
  EXPECT_TRUE(GetPlaceableHighlighters().Contains(&TSynKRLSyn::ClassInfo()));
  // A class list makes it by name, as a stored form names it.
  std::unique_ptr<TSynCustomHighlighter> made =
      TSynKRLSyn::ClassInfo().CreateAs<TSynCustomHighlighter>();
  ASSERT_NE(nullptr, made);
  // Called through the base class, so the answer shows that the object made is really the script
  // highlighter.
  EXPECT_EQ("KRL Script", made->GetLanguageName());
}

}  // namespace
}  // namespace kr
