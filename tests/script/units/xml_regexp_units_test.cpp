/*
 * Checks the XML and REGEXP functions of the script language mostly from the outside: a test puts
 * texts into Vars, evaluates short scripts that use them as $ names, and compares the result as
 * text. The last expression of a script gives its result, and the word "fails" in a table stands
 * for the internal error. The plain TEST cases work beneath the scripts, on the loader and the two
 * value classes, to check lifetime, evaluation and cloning directly.
 */
#include "script/units/xml_regexp_units.h"

#include <gtest/gtest.h>

#include <string>

#include "text_units_support.h"

namespace kr {
namespace {

using XmlUnitTest = test::TextUnitsTest;
using RegExpUnitTest = test::TextUnitsTest;

// Element "a" has two children, "b" at index 0 and the empty "c" at index 1, and one attribute.
// The counts and the index limits in the rows below come from this shape.
const char* const kSmallXml = "<a x='1'><b>t</b><c/></a>";

TEST_F(XmlUnitTest, WalksTheNodesOfADocument) {
  Vars = {{"X", kSmallXml}};
  // Script prefixes: the first leaves the document in $d and element "a" in $a, the second adds
  // $b. Each row loads the document again, so no row depends on the one before it.
  const std::string a = "$d := XML::LOAD_FROM_TEXT($X); $a := XML::GET_CHILD_BY_NAME($d, \"a\"); ";
  const std::string b = a + "$b := XML::GET_CHILD_BY_NAME($a, \"b\"); ";
  struct TRow {
    std::string Text;
    std::string Result;
  };
  const TRow rows[] = {
      {"$d := XML::LOAD_FROM_TEXT($X); XML::GET_CHILD_COUNT($d)", "1"},
      {"$d := XML::LOAD_FROM_TEXT($X); XML::GET_NAME($d)", "#document"},
      {"$d := XML::LOAD_FROM_TEXT($X); XML::GET_NAME(XML::GET_CHILD($d, 0))", "a"},
      {a + "XML::GET_NAME(XML::GET_CHILD_BY_NAME($a, \"b\"))", "b"},
      {a + "ISNIL(XML::GET_CHILD_BY_NAME($a, \"z\"))", "true"},
      {a + "XML::GET_CHILD_BY_NAME($a, \"z\"); XML::GET_CHILD_COUNT($a)", "2"},
      {b + "XML::HAS_TEXT($b)", "true"},
      {a + "XML::HAS_TEXT($a)", "false"},
      {b + "XML::HAS_TEXT(XML::GET_CHILD($b, 0))", "true"},
      {b + "XML::GET_TEXT($b)", "t"},
      {b + "XML::GET_TEXT(XML::GET_CHILD($b, 0))", "t"},
      {b + "XML::GET_NAME(XML::GET_CHILD($b, 0))", "#text"},
      {a + "XML::GET_ATTR_BY_NAME($a, \"x\")", "1"},
      {a + "ISNIL(XML::GET_ATTR_BY_NAME($a, \"y\"))", "true"},
      {a + "XML::GET_ATTR_COUNT($a)", "1"},
      {a + "XML::GET_ATTR_NAME($a, 0)", "x"},
      {a + "XML::GET_ATTR_VALUE($a, 0)", "1"},
      {a + "XML::IS_NODE($a)", "true"},
      {b + "XML::IS_NODE(XML::GET_CHILD($b, 0))", "false"},
      {a + "XML::GET_TEXT(XML::GET_CHILD($a, 1))", ""},  // an empty element
      // Absent nodes give nil; indexes outside the lists and texts of mixed elements fail.
      {"XML::GET_NAME()", "<nil>"},
      {"XML::GET_CHILD_COUNT($NOSUCH)", "<nil>"},
      {a + "XML::GET_CHILD($a, 2)", "fails"},
      {a + "XML::GET_CHILD($a, -1)", "fails"},
      {a + "XML::GET_ATTR_NAME($a, 1)", "fails"},
      {a + "XML::GET_ATTR_VALUE($a, -1)", "fails"},
      {a + "XML::GET_TEXT($a)", "fails"},
      {"XML::GET_NAME($X)", "fails"},  // not a node
      {"XML::LOAD_FROM_TEXT(\"<a><b></a>\")", "fails"},
      {"XML::LOAD_FROM_TEXT(\"<a>1</a>\")", "XML=<a>1</a>\n"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Text);
    // "fails" is a mark of this table, not an expected text; it is exchanged for InternalError()
    // before the comparison.
    EXPECT_TEXT_EQ(row.Result == "fails" ? InternalError() : row.Result, Eval(row.Text));
  }
}

// The spelling of the encoding decides who converts the text, yet LOWER and UPPER must give the
// same letters. NONE shows that 1251 text cannot do without its declaration.
TEST_F(XmlUnitTest, TheCp1251DeclarationIsReadAsEngineText) {
  Vars = {{"LOWER", "<?xml version=\"1.0\" encoding=\"cp1251\"?><a n=\"ёж\">Привет, мир</a>"},
          {"UPPER", "<?xml version=\"1.0\" encoding=\"CP1251\"?><a n=\"ёж\">Привет, мир</a>"},
          {"NONE", "<a>Привет</a>"}};
  Check({
      {"XML::GET_TEXT(XML::GET_CHILD_BY_NAME(XML::LOAD_FROM_TEXT($LOWER), \"a\"))", "Привет, мир"},
      {"XML::GET_ATTR_BY_NAME(XML::GET_CHILD_BY_NAME(XML::LOAD_FROM_TEXT($LOWER), \"a\"), \"n\")",
       "ёж"},
      // Another spelling goes to the parser as bytes, which reads the declaration itself.
      {"XML::GET_TEXT(XML::GET_CHILD_BY_NAME(XML::LOAD_FROM_TEXT($UPPER), \"a\"))", "Привет, мир"},
      // Bytes without a declaration are UTF-8: 1251 letters do not read.
      {"XML::LOAD_FROM_TEXT($NONE)", "fails"},
  });
}

// A document far longer than the declaration expression's match limit loads like a small one.
TEST(XmlScriptTextTest, ALargeDocumentWithADeclarationLoads) {
  // Makes four text runs of a million characters, each ended by a "b" element. With the closing
  // "c" the root has 4 + 4 + 1 = 9 children, so a cut or split text would show in the count.
  std::string body;
  for (int i = 0; i < 4; ++i) body += std::string(1'000'000, 'x') + "<b/>";
  for (const char* encoding : {" encoding=\"cp1251\"", ""}) {
    SCOPED_TRACE(encoding);
    // Without a declared encoding the bytes are read as UTF-8, where a single 1251 letter is
    // invalid; that pass uses an ASCII letter instead.
    const std::string letter = *encoding ? "ж" : "z";
    const std::string text = std::string("<?xml version=\"1.0\"") + encoding + "?><a>" + body +
                             "<c>" + letter + "</c></a>";
    auto document = LoadXmlScriptText(text);
    plat::TXmlNode root = document->DocumentElement();
    EXPECT_EQ(9, root.ChildCount());
    EXPECT_EQ(letter, root.FindElement("c").Text());
  }
}

TEST(XmlNodeValueTest, NodesKeepTheirDocumentAndAreNeverCopied) {
  // Lives outside the block, so that both the document pointer and the root value are gone when
  // the node is read. The child value alone must then keep the tree alive.
  TValueRef child;
  {
    auto document = LoadXmlScriptText(kSmallXml);
    TValueRef root(new TValueXMLNode(document, document->DocumentNode()));
    child.Reset(static_cast<TValueXMLNode*>(root.Get())
                    ->NodeValue(document->DocumentElement().FindElement("b")));
  }
  auto* node = static_cast<TValueXMLNode*>(child.Get());
  EXPECT_EQ("t", node->Node().Text());
  // The info text shows the whole document, although the node is "b", and writes attributes in
  // double quotes whatever the source had.
  EXPECT_EQ("XML=<a x=\"1\"><b>t</b><c/></a>\n", node->GetInfoText());
  TValuePhys phys;
  node->GetPhys(nullptr, phys);
  EXPECT_EQ(1, phys.Kind);
  EXPECT_EQ("XMLNODE", phys.ClassName);
  // Evaluating a node value hands back the same object; a copy here would run into the refusal of
  // Clone below.
  TValueRef same(node->Evaluate(nullptr));
  EXPECT_EQ(node, same.Get());
  // The failure line is reached only when Clone returns; the expected way out is the exception,
  // whose message is compared too.
  try {
    TValueRef copy(node->Clone());
    ADD_FAILURE() << "a node value was copied";
  } catch (const Exception& e) {
    EXPECT_TEXT_EQ("Не реализовано", e.Message);
  }
}

TEST_F(RegExpUnitTest, RunsAndHandsOutMatches) {
  // ZERO is given its length of 5, since a plain literal would end at the zero character and lose
  // "cd". Expressions with backslashes come in through Vars, which spares them the escapes of
  // script literals.
  Vars = {{"NUMS", "(\\d+)-(\\d+)"}, {"BAD", "(ab"}, {"ZERO", std::string("ab\0cd", 5)},
          {"RU", "^[а-я]+$"}, {"ANY", "a.b"}, {"CRLF", "a\r\nb"}};
  // After this prefix group 0 is "12-345", group 1 is "12" and group 2 is "345". The rows that
  // follow ask for indexes inside and outside that range; those outside give an empty text, not an
  // error.
  const std::string nums = "$r := REGEXP::NEW($NUMS); REGEXP::EXEC($r, \"ab 12-345\"); ";
  Check({
      {"REGEXP::EXEC(REGEXP::NEW($NUMS), \"ab 12-345\")", "true"},
      {(nums + "REGEXP::MATCH($r, 0)").c_str(), "12-345"},
      {(nums + "REGEXP::MATCH($r, 1.9)").c_str(), "12"},  // truncated toward zero
      {(nums + "REGEXP::MATCH($r, 2)").c_str(), "345"},
      {(nums + "REGEXP::MATCH($r, 3)").c_str(), ""},
      {(nums + "REGEXP::MATCH($r, 15)").c_str(), ""},
      {(nums + "REGEXP::MATCH($r, -1)").c_str(), ""},
      {(nums + "REGEXP::EXEC($r, \"none\"); REGEXP::MATCH($r, 0)").c_str(), ""},
      {"REGEXP::MATCH(REGEXP::NEW($NUMS), 0)", ""},  // before any run
      {"REGEXP::EXEC(REGEXP::NEW(\"ABC\"), \"abc\")", "false"},
      {"REGEXP::EXEC(REGEXP::NEW(\"(?i)ABC\"), \"abc\")", "true"},
      {"REGEXP::EXEC(REGEXP::NEW($RU), \"ёжик\")", "true"},
      {"REGEXP::EXEC(REGEXP::NEW($ANY), \"a\\nb\")", "false"},  // "\n" is CR LF: two characters
      {"REGEXP::EXEC(REGEXP::NEW(\"a.b\"), \"a\\tb\")", "true"},
      // The text ends at its first character of code 0.
      {"REGEXP::EXEC(REGEXP::NEW(\"cd\"), $ZERO)", "false"},
      {"REGEXP::EXEC(REGEXP::NEW(\"b$\"), $ZERO)", "true"},
      // A bad expression is refused at its first run, not when it is made.
      {"$r := REGEXP::NEW($BAD); 1", "1"},
      {"REGEXP::EXEC(REGEXP::NEW($BAD), \"ab\")", "fails"},
      {"REGEXP::EXEC(STR: \"ab\")", "error: Не передано регулярное выражение REGEXP"},
      {"REGEXP::MATCH(NUM: 0)", "error: Не передано регулярное выражение REGEXP"},
      {"REGEXP::EXEC($NUMS, \"ab\")", "fails"},  // a text is no expression
      {"REGEXP::NEW(\"a+\")", "RX=a+"},
  });
}

TEST(RegExpValueTest, ACloneHasTheExpressionWithoutTheMatch) {
  TValueRef value(new TValueRegExp("(b)"));
  auto* regexp = static_cast<TValueRegExp*>(value.Get());
  ASSERT_TRUE(regexp->Engine().Exec("abc"));
  EXPECT_EQ("b", regexp->Engine().Match(1));
  TValueRef copy(regexp->Clone());
  auto* cloned = static_cast<TValueRegExp*>(copy.Get());
  EXPECT_EQ("RX=(b)", cloned->GetInfoText());
  // The copy has not run yet, so its group is empty, while the original still answers "b": the two
  // do not share match state.
  EXPECT_EQ("", cloned->Engine().Match(1));
  EXPECT_EQ("b", regexp->Engine().Match(1));
  TValuePhys phys;
  cloned->GetPhys(nullptr, phys);
  EXPECT_EQ(1, phys.Kind);
  EXPECT_EQ("RegExp", phys.ClassName);
}

}  // namespace
}  // namespace kr
