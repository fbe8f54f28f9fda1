/*
 * Checks the script language's text functions by running small scripts and comparing the text of
 * their results. Nearly every test hands Check a table that pairs a script with its expected
 * result; a test whose scripts read $NAME variables fills Vars first. Expected results are plain
 * text, lists in angle brackets, "fails", or "error: " with the message. Eval is used directly
 * where one result must be compared with another or with the internal error text.
 */
#include "script/units/str_unit.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text_print.h"
#include "text_units_support.h"

namespace kr {
namespace {

using StrUnitTest = test::TextUnitsTest;

// Placeholders count from 1 and take all the digits that follow, so %10 picks the tenth item, not
// the first followed by a 0. A number with no item, or an item that is a list, puts #ошибка# in
// that one place and the rest of the text is still formatted.
TEST_F(StrUnitTest, FormatFillsNumberedPlaceholdersOnce) {
  // PCT serves twice: as an item whose own text looks like a placeholder, and as an atom passed
  // where LIST needs a list.
  Vars = {{"PCT", "%1"}};
  Check({
                 {"FORMAT(\"Hello, %1!\", LIST: [\"world\"])", "Hello, world!"},
                 {"FORMAT(\"100%%\", LIST: [])", "100%"},
                 {"FORMAT(\"%2 %1\", LIST: [\"a\", \"b\"])", "b a"},
                 {"FORMAT(\"%3\", LIST: [\"a\"])", "#ошибка#"},
                 {"FORMAT(\"%0\", LIST: [\"a\"])", "#ошибка#"},
                 {"FORMAT(\"%1\", LIST: [$PCT])", "%1"},  // a replacement is not scanned again
                 {"FORMAT(\"%10|\", LIST: [1, 2, 3, 4, 5, 6, 7, 8, 9, \"ten\"])", "ten|"},
                 {"FORMAT(\"%99999999999 ok\", LIST: [1])", "#ошибка# ok"},
                 {"FORMAT(\"%1 and %%1\")", "#ошибка# and %1"},  // no LIST
                 {"FORMAT(\"%1\", LIST: [[1]])", "#ошибка#"},    // an item that is a list
                 {"FORMAT(\"%1;%2\", LIST: [$NOSUCH, 2.5])", ";2,5"},  // nil gives the empty text
                 {"FORMAT(\"50% off %\", LIST: [1])", "50% off %"},  // a lone % stays
                 {"FORMAT(\"%1\", LIST: $PCT)", "fails"},  // LIST given but no list
                 {"FORMAT()", ""},
  });
}

// The separator goes in only once some text has been gathered: "a", "", "b" grows as "a", "a,",
// "a,,b", while a leading "" leaves no comma before "a". The condition is evaluated per item with
// $CUR set, and BREAK keeps what was joined before it.
TEST_F(StrUnitTest, JoinSkipsFalseConditionsAndStopsAtBreak) {
  Vars = {{"A", "a"}};
  Check({
                 {"JOIN([\"a\", \"\", \"b\"], \",\")", "a,,b"},
                 {"JOIN([\"\", \"a\"], \",\")", "a"},
                 {"JOIN([\"a\", \"b\", \"c\"], \"-\", $CUR <> \"b\")", "a-c"},
                 {"JOIN([\"a\", \"b\", \"c\"], \"-\", IF $CUR = \"b\" THEN BREAK ELSE TRUE)", "a"},
                 {"JOIN([\"a\", \"b\", \"c\"], \"-\", IF $CUR = \"b\" THEN CONTINUE ELSE TRUE)",
                  "a-c"},
                 {"JOIN([1, 2.5], \"; \")", "1; 2,5"},
                 {"ISNIL(JOIN())", "true"},
                 {"JOIN([\"a\", [\"b\"]], \",\")", "fails"},  // an item that is no atom
                 {"JOIN($A, \",\")", "fails"},
                 {"JOIN([\"a\"], \",\", $A)", "fails"},  // a condition that is no logic
                 {"JOIN([\"a\"], \",\", $CUR = \"a\"); $CUR", "<nil>"},  // CUR stays inside
  });
}

// Empty pieces are kept unless the last argument is FALSE. An empty text is therefore one empty
// piece by default and none with FALSE, which the COUNT rows show. Separators match from the left
// without overlap: "xaaay" cut by "aa" leaves "x" and "ay".
TEST_F(StrUnitTest, SplitAndLineSplit) {
  // Only a line feed ends a line. The last \r of LINES has none after it and stays in the third
  // item, which LIST::GET reaches as index 2; CRONLY remains one line.
  Vars = {{"LINES", "a\r\nb\nc\r"}, {"ENDLF", "a\n"}, {"CRONLY", "x\ry"}};
  Check({
                 {"SPLIT(\"a,,b\", \",\")", "<a; ; b>"},
                 {"SPLIT(\"a,,b\", \",\", FALSE)", "<a; b>"},
                 {"SPLIT(\"\", \",\")", "<>"},
                 {"LIST::COUNT(SPLIT(\"\", \",\"))", "1"},
                 {"LIST::COUNT(SPLIT(\"\", \",\", FALSE))", "0"},
                 {"SPLIT(\"abc\", \"\")", "<abc>"},
                 {"SPLIT(\"xaaay\", \"aa\")", "<x; ay>"},
                 {"SPLIT(\"a,b,\", \",\")", "<a; b; >"},
                 {"LIST::COUNT(LINESPLIT($LINES))", "3"},
                 {"LIST::GET(LINESPLIT($LINES), 2) = \"c\" + STR::CHR(13)", "true"},
                 {"LINESPLIT($ENDLF)", "<a; >"},
                 {"LINESPLIT($ENDLF, FALSE)", "<a>"},
                 {"LIST::COUNT(LINESPLIT($CRONLY))", "1"},
  });
}

// The functor argument is evaluated anew for each line, so its assignments add up in the outer $s
// or $n. The brackets in the CONTINUE row make two statements one argument.
TEST_F(StrUnitTest, EachLineRunsTheFunctorPerNonEmptyLine) {
  // BLANK is two spaces rather than an empty text, and still gives no rounds.
  Vars = {{"BLANK", "  "}, {"TEXT", "x\n\ny"}, {"THREE", "a\nb\nc"}};
  Check({
                 {"$n := 0; EACHLINE($BLANK, $n := $n + 1); $n", "0"},
                 {"EACHLINE($BLANK, \"\")", "OMVal=nil"},  // an atom value without an atom
                 {"$s := \"\"; EACHLINE($TEXT, $s := $s + \"[\" + $CUR + \"]\"); $s", "[x][y]"},
                 {"ISNIL(EACHLINE($TEXT, \"\"))", "true"},
                 {"$s := \"\"; EACHLINE($THREE, IF $CUR = \"b\" THEN BREAK ELSE $s := $s + $CUR); $s",
                  "a"},
                 {"$s := \"\"; EACHLINE($THREE, (IF $CUR = \"b\" THEN CONTINUE; $s := $s + $CUR)); $s",
                  "ac"},
                 {"EACHLINE($TEXT)", "error: EACHLINE: не задан функтор FUNCTOR"},
  });
}

// TRIMQM removes quotes only in pairs, so a single one stays, and spaces inside the quotes
// survive. NUM takes a comma or a point and ignores spaces, but letters after the number or a
// second point fail the call.
TEST_F(StrUnitTest, TrimQuotationMarksAndLooseNumbers) {
  // The NBSP literal is split because a hex escape takes every hex digit after it, and would
  // swallow the zeros.
  Vars = {{"QUOTED", "  \"abc\"  "}, {"NBSP", "1\xA0" "000"}};
  Check({
                 {"TRIMQM($QUOTED)", "abc"},
                 {"TRIMQM(\"''x''\")", "x"},
                 {"TRIMQM(\"[abc]\")", "[abc]"},
                 {"TRIMQM(\"«abc»\")", "«abc»"},
                 {"TRIMQM(\"\\\"abc\")", "\"abc"},
                 {"TRIMQM(\"\\\" a \\\"\")", " a "},
                 {"TRIMQM(\"\\\"\")", "\""},
                 {"NUM(\"1 234,5\")", "1234,5"},
                 {"NUM(\"12.50 \")", "12,5"},
                 {"NUM(\"\")", "0"},
                 {"NUM(\"--\")", "0"},
                 {"NUM(\"-7\")", "7"},
                 {"NUM(\"«15»\")", "15"},
                 {"NUM($NBSP)", "1000"},
                 {"NUM(\"2e3\")", "2000"},
                 {"NUM(\"1.2.3\")", "fails"},
                 {"NUM(\"INF\")", "fails"},
                 {"NUM(\"12 руб\")", "fails"},
  });
}

// Positions count from 1. COPY moves a start below 1 up to 1 without shortening the count, so -5
// with 2 gives "ab". PAST overwrites COUNT characters from POS; POS may be one past the end, which
// appends, and COUNT may not exceed the pasted text.
TEST_F(StrUnitTest, CutPasteAndSearch) {
  // CHAR rounds its position, so 2.5 reads character 2, while 3.5 becomes 4 and falls outside
  // "abc". REPLACE does not search its own replacements, or "a" to "aa" would never end.
  Check({
                 {"COPY(\"abcdef\", 0, 3)", "abc"},
                 {"COPY(\"abc\", 2, 100)", "bc"},
                 {"COPY(\"abc\", 5, 1)", ""},
                 {"COPY(\"abc\", 1, -1)", ""},
                 {"COPY(\"abc\", -5, 2)", "ab"},
                 {"PAST(\"abc\", \"XY\", 3, 2)", "abXY"},
                 {"PAST(\"abcdef\", \"XYZ\", 2, 2)", "aXYdef"},
                 {"PAST(\"abc\", \"XY\", 4, 2)", "abcXY"},
                 {"PAST(\"abc\", \"XY\", 2, 0)", "abc"},
                 {"PAST(\"\", \"XY\", 1, 1)", "X"},
                 {"PAST(\"abc\", \"XY\", 0, 1)", "error: PAST: позиция POS=0 вне строки STR длиной 3"},
                 {"PAST(\"abc\", \"XY\", 5, 1)", "error: PAST: позиция POS=5 вне строки STR длиной 3"},
                 {"PAST(\"abc\", \"XY\", 1, 3)",
                  "error: PAST: число символов COUNT=3 вне строки PAST длиной 2"},
                 {"PAST(\"abc\", \"XY\", 1, -1)",
                  "error: PAST: число символов COUNT=-1 вне строки PAST длиной 2"},
                 {"CHAR(\"abc\", 2)", "b"},
                 {"CHAR(\"abc\", 0)", ""},
                 {"CHAR(\"abc\", 4)", ""},
                 {"CHAR(\"\", 1)", ""},
                 {"CHAR(\"abc\", 2.5)", "b"},  // halves to even
                 {"CHAR(\"abc\", 3.5)", ""},
                 {"POS(\"\", \"abc\")", "0"},
                 {"POS(\"c\", \"abcabc\")", "3"},
                 {"POS(\"C\", \"abc\")", "0"},
                 {"POS(\"b\", \"\")", "0"},
                 {"LEN(\"\")", "0"},
                 {"LEN(\"абв\")", "3"},
                 {"REPLACE(\"aaa\", \"a\", \"aa\")", "aaaaaa"},
                 {"REPLACE(\"abab\", \"ab\", \"\")", ""},
                 {"REPLACE(\"abc\", \"\", \"x\")", "abc"},
                 {"REPLACE(\"a1b1\", 1, 2)", "a2b2"},  // unchecked: a number's text
                 {"REPLACE(\"Abc\", \"a\", \"x\")", "Abc"},
  });
}

// CHR keeps the low byte of the rounded code: 321 - 256 = 65 is "A", and -1 equals 255.
TEST_F(StrUnitTest, CharactersCaseAndConversions) {
  // The OEM bytes are letters in code page 866, and DOSTOWIN must turn them into "Ааё".
  Vars = {{"TAB", "a\tb"}, {"OEM", "\x80\xA0\xF1"}};
  Check({
                 {"CHR(321)", "A"},
                 {"CHR(65.5)", "B"},  // rounded, halves to even
                 {"LEN(CHR(0))", "1"},
                 {"CHR(-1) = CHR(255)", "true"},
                 {"LOWER(\"ABC Ёж ЯЩИК\")", "abc ёж ящик"},
                 {"UPPER(\"abc ёж ящик\")", "ABC ЁЖ ЯЩИК"},
                 {"TOREPORTVAL($TAB)", "a\\09b"},
                 {"TOREPORTVAL(\"x\\n\\\"\\\\\")", "x\\0d\\0a\\22\\5c"},
                 {"DOSTOWIN($OEM)", "Ааё"},
                 {"TEMPLATE(\"|n|990.00|\", \"5\")", "5,00"},
                 {"TEMPLATE(\"|s|(000) 000|\", \"(12\")", "(120) 000"},
                 {"LEN(GUID())", "32"},
  });
  // Two GUIDs differ and are written in uppercase hexadecimal.
  const std::string first = Eval("GUID()"), second = Eval("GUID()");
  // A GUID changes with every call, so the table can fix only its length.
  EXPECT_NE(first, second);
  // An empty text would pass here too; the LEN row, which wants 32, rules that out.
  EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789ABCDEF"));
}

TEST_F(StrUnitTest, TemplateErrorsFailTheCall) {
  EXPECT_EQ(InternalError(), Eval("TEMPLATE(\"|s|AAA|\", \"a1\")"));
  // The kind q, unlike n and s in the table above, gives the same error as a text that does not
  // fit its mask.
  EXPECT_EQ(InternalError(), Eval("TEMPLATE(\"|q|x|\", \"a\")"));
}

}  // namespace
}  // namespace kr
