/*
 * Checks the XML layer from both sides: documents parsed from text, bytes, streams and files, and
 * documents built node by node and written back. A TXmlDocument holds the tree, and TXmlNode
 * handles walk and edit it; an empty handle means that nothing was found. Text passed in and out
 * is in 1251, while the byte forms follow the encoding declared in the document. Refusals arrive
 * as EXmlError, and a failed load must leave the earlier tree in place. Several tests probe limits
 * on size, nesting and entities, with inputs chosen on either side of the border.
 */
#include "platform/xml.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/list.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

namespace fs = std::filesystem;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The message of the EXmlError a statement raises; empty when it raises none.
template <class F>
std::string XmlErrorOf(F&& f) {
  // Only EXmlError is turned into text; an exception of another type passes through and fails the
  // test.
  try {
    f();
  } catch (const EXmlError& e) {
    return e.Message;
  }
  return {};
}

TEST(XmlTest, WalksElementsAttributesAndText) {
  TXmlDocument doc;
  doc.LoadFromText("<a x='1' y=\"два\"><b>t</b><c/></a>");

  const TXmlNode top = doc.DocumentNode();
  EXPECT_EQ(TXmlNodeType::Document, top.NodeType());
  EXPECT_TEXT_EQ("#document", top.NodeName());
  ASSERT_EQ(1, top.ChildCount());
  const TXmlNode a = top.Child(0);
  // Handles compare by the node they refer to, not by the way it was reached.
  EXPECT_TRUE(a == doc.DocumentElement());
  EXPECT_TEXT_EQ("a", a.NodeName());
  EXPECT_EQ(TXmlNodeType::Element, a.NodeType());
  EXPECT_EQ(2, a.ChildCount());
  EXPECT_EQ(2, a.ElementCount());

  const TXmlNode b = a.FindElement("b");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b == a.ElementAt(0));
  EXPECT_TRUE(b.Parent() == a);
  // True for an element whose content is a single text, as in b; a holds elements instead.
  EXPECT_TRUE(b.IsTextElement());
  EXPECT_FALSE(a.IsTextElement());
  EXPECT_TEXT_EQ("t", b.Text());
  const TXmlNode text = b.FirstChild();
  EXPECT_EQ(TXmlNodeType::Text, text.NodeType());
  EXPECT_TEXT_EQ("#text", text.NodeName());
  EXPECT_TEXT_EQ("t", text.Text());
  EXPECT_TRUE(b.NextSibling() == a.FindElement("c"));
  EXPECT_FALSE(a.FindElement("z"));
  // Looking up an element by name or position answers with an empty handle when there is none,
  // also for a negative index.
  EXPECT_FALSE(a.ElementAt(2));
  EXPECT_FALSE(a.ElementAt(-1));
  EXPECT_EQ(2, a.ChildCount()) << "a failed lookup adds nothing";

  EXPECT_EQ(2, a.AttributeCount());
  EXPECT_TEXT_EQ("x", a.AttributeName(0));
  EXPECT_TEXT_EQ("1", a.AttributeValue(0));
  EXPECT_TEXT_EQ("два", a.AttributeValue(1));
  EXPECT_TRUE(a.HasAttribute("y"));
  EXPECT_FALSE(a.HasAttribute("z"));
  EXPECT_EQ(std::optional<std::string>("1"), a.Attribute("x"));
  // A missing attribute gives nullopt, which keeps it apart from one that is present but empty.
  EXPECT_EQ(std::nullopt, a.Attribute("z"));

  // Unlike ElementAt, access by child or attribute index treats a bad index as a caller's mistake
  // and throws.
  EXPECT_THROW(a.Child(2), EListError);
  EXPECT_THROW(a.Child(-1), EListError);
  EXPECT_THROW(a.AttributeName(2), EListError);
  EXPECT_THROW(b.AttributeValue(0), EListError);
}

TEST(XmlTest, NodesOtherThanElements) {
  TXmlDocument doc;
  doc.LoadFromText("<!--top--><a>lead<!--note--><?pi data?><![CDATA[x<y]]><b/></a>");
  const TXmlNode top = doc.DocumentNode();
  ASSERT_EQ(2, top.ChildCount());
  EXPECT_EQ(TXmlNodeType::Comment, top.Child(0).NodeType());
  EXPECT_TEXT_EQ("top", top.Child(0).Text());

  const TXmlNode a = doc.DocumentElement();
  // The children in order are the text "lead", the comment, the instruction, the CDATA section and
  // b. ChildCount counts every kind, ElementCount only b.
  ASSERT_EQ(5, a.ChildCount());
  EXPECT_EQ(1, a.ElementCount());
  // Element positions skip the other kinds, so position 0 here is child 4.
  EXPECT_TEXT_EQ("b", a.ElementAt(0).NodeName());
  EXPECT_TEXT_EQ("#comment", a.Child(1).NodeName());
  EXPECT_EQ(TXmlNodeType::ProcessingInstruction, a.Child(2).NodeType());
  EXPECT_TEXT_EQ("pi", a.Child(2).NodeName());
  EXPECT_TEXT_EQ("#cdata-section", a.Child(3).NodeName());
  EXPECT_TEXT_EQ("x<y", a.Child(3).Text());
  EXPECT_THROW(a.Text(), EXmlError) << "an element with more than a single text child";
}

TEST(XmlTest, WhitespaceBetweenElementsIsDropped) {
  TXmlDocument doc;
  doc.LoadFromText("<a>\n  <b/>\n  <c> </c>\n</a>");
  const TXmlNode a = doc.DocumentElement();
  // The three runs of blanks around b and c would otherwise count as text nodes and make five
  // children.
  EXPECT_EQ(2, a.ChildCount());
  EXPECT_TEXT_EQ(" ", a.FindElement("c").Text()) << "the only content of an element is kept";
}

TEST(XmlTest, RussianTextSurvivesBothEncodings) {
  // The literals are 1251 bytes, so this file declares and holds 1251.
  const std::string bytes1251 =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Корень имя=\"Ёлка\">Привет, мир</Корень>";
  TXmlDocument doc;
  // Loading bytes obeys the declaration and converts names, attributes and text to the 1251 form
  // used in memory.
  doc.LoadFromBytes(bytes1251.data(), bytes1251.size());
  const TXmlNode root = doc.DocumentElement();
  EXPECT_TEXT_EQ("Корень", root.NodeName());
  EXPECT_TEXT_EQ("Ёлка", *root.Attribute("имя"));
  EXPECT_TEXT_EQ("Привет, мир", root.Text());

  // Written back in the encoding it came in.
  const std::string again = doc.SaveToBytes();
  EXPECT_TRUE(Contains(again, "encoding=\"windows-1251\"")) << again;
  // The literal is compared without conversion, which works only because the output is 1251 again.
  EXPECT_TRUE(Contains(again, "Привет, мир"));

  // A new document is written in UTF-8.
  TXmlDocument utf8;
  utf8.DocumentNode().AddElement("Корень").SetText("Привет");
  const std::string written = utf8.SaveToBytes();
  EXPECT_TRUE(Contains(written, "encoding=\"UTF-8\""));
  // The output is UTF-8 here, so the expected 1251 literal has to be converted before the search.
  EXPECT_TRUE(Contains(written, AnsiToUtf8("<Корень>Привет</Корень>"))) << written;
  TXmlDocument back;
  back.LoadFromBytes(written.data(), written.size());
  EXPECT_TEXT_EQ("Привет", back.DocumentElement().Text());
}

TEST(XmlTest, TextInEngineFormIgnoresTheDeclaredEncoding) {
  TXmlDocument doc;
  // The text is already in its in-memory form, so the declaration no longer describes it; obeying
  // it would misread the bytes.
  doc.LoadFromText("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>Щука</a>");
  EXPECT_TEXT_EQ("Щука", doc.DocumentElement().Text());
  // The text form leaves out the declaration and ends with a line break.
  EXPECT_TEXT_EQ("<a>Щука</a>\n", doc.SaveToText());
}

TEST(XmlTest, MalformedDocumentsAreRefusedClearly) {
  // In order: no content, an unclosed element, a wrong closing tag, no element at all, a repeated
  // attribute, an undeclared entity, two top elements and a forbidden control character.
  const char* const cases[] = {
      "",
      "<a>",
      "<a></b>",
      "just text",
      "<a x='1' x='2'/>",
      "<a>&undefined;</a>",
      "<a/><b/>",
      "<a>\x01</a>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TXmlDocument doc;
    const std::string message = XmlErrorOf([&] { doc.LoadFromText(text); });
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_TRUE(message.rfind("Cannot parse XML: ", 0) == 0) << message;
    EXPECT_FALSE(doc.DocumentElement()) << "the document stays empty";
  }
  // Bytes that are not UTF-8 and declare no other encoding.
  const std::string bytes = "<a>\xCF\xF0\xE8</a>x";
  TXmlDocument doc;
  EXPECT_FALSE(XmlErrorOf([&] { doc.LoadFromBytes(bytes.data(), bytes.size()); }).empty());
}

TEST(XmlTest, FailedLoadKeepsThePreviousDocument) {
  TXmlDocument doc;
  doc.LoadFromText("<old/>");
  // The opening tag is read before the missing end is noticed, so the old tree may be replaced
  // only once the parse has succeeded.
  EXPECT_THROW(doc.LoadFromText("<new>"), EXmlError);
  EXPECT_TEXT_EQ("old", doc.DocumentElement().NodeName());
}

TEST(XmlTest, EntityDeclarationsAndExternalResourcesAreNotUsed) {
  const char* const refused[] = {
      // Exponential expansion.
      "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>",
      // An external entity pointing at a local file.
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
      // A parameter entity.
      "<!DOCTYPE a [<!ENTITY % p \"\">]><a/>",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    TXmlDocument doc;
    EXPECT_THROW_MSG(doc.LoadFromText(text), EXmlError,
                     "XML documents with entity declarations are not accepted");
  }
  // A document type naming an outside DTD is read without fetching it.
  TXmlDocument doc;
  doc.LoadFromText("<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a>1</a>");
  EXPECT_TEXT_EQ("1", doc.DocumentElement().Text());
}

// Ten levels of ten references each: expanded, the last entity would be 10^10 copies of "lol".
// The parse stops at the first declaration, before any expansion, in both ways of loading.
TEST(XmlTest, EntityBombIsRefusedBeforeExpansion) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int level = 1; level <= 9; ++level) {
    bomb += "<!ENTITY lol" + std::to_string(level) + " \"";
    // Each entity is ten references to the one a level below, so lol3 is ten times &lol2;. Level 1
    // refers to the base entity, which has no number.
    for (int i = 0; i < 10; ++i)
      bomb += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
    bomb += "\">";
  }
  bomb += "]><lolz>&lol9;</lolz>";
  // The input is tiny, so its size cannot be what gets it refused.
  ASSERT_LT(bomb.size(), 1024u);
  TXmlDocument doc;
  doc.LoadFromText("<kept/>");
  EXPECT_THROW_MSG(doc.LoadFromBytes(bomb.data(), bomb.size()), EXmlError,
                   "XML documents with entity declarations are not accepted");
  EXPECT_THROW_MSG(doc.LoadFromText(bomb), EXmlError,
                   "XML documents with entity declarations are not accepted");
  EXPECT_TEXT_EQ("kept", doc.DocumentElement().NodeName());

  // A file names itself in the refusal.
  char pattern[] = "/tmp/kr_xml_bomb_XXXXXX";
  // mkstemp writes the final name into the array, which is why it is not a string constant and can
  // be used as the path below.
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(bomb.size()), write(fd, bomb.data(), bomb.size()));
  close(fd);
  try {
    doc.LoadFromFile(pattern);
    // Records the failure without leaving the test, so the file is still removed.
    ADD_FAILURE() << "the bomb loaded";
  } catch (const EXmlError& e) {
    EXPECT_NE(std::string(e.what()).find("declares entities"), std::string::npos) << e.what();
  }
  unlink(pattern);
}

// A stream that never ends: an opening tag, then blanks.
class TEndlessStream : public TStream {
 public:
  // Fills the whole request and never returns 0, so a reader that waits for the end of the data
  // would not stop; only its own limit can end the loop.
  int64_t Read(void* buffer, int64_t count) override {
    std::memset(buffer, ' ', static_cast<size_t>(count));
    if (position_ == 0 && count >= 3) std::memcpy(buffer, "<a>", 3);
    position_ += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Moves nothing and reports the bytes handed out so far, so seeking to the end does not reveal a
  // size.
  int64_t Seek(int64_t offset, TSeekOrigin) override { return position_; }

  int64_t position_ = 0;
};

TEST(XmlTest, InputAboveTheLimitIsNotRead) {
  TEndlessStream stream;
  TXmlDocument doc;
  EXPECT_TRUE(Contains(XmlErrorOf([&] { doc.LoadFromStream(stream); }), "larger than"));
  // The reader may notice the excess only after a whole block, so up to 64 KiB beyond the limit is
  // tolerated.
  EXPECT_LE(stream.position_, kMaxXmlSize + 65536);

  char pattern[] = "/tmp/kr_xml_test_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::string file = std::string(pattern) + "/big.xml";
  {
    // The temporary stream is closed at the end of the statement, so the file exists when it is
    // resized.
    std::ofstream(file) << "<a>";
  }
  // One byte above the limit is enough to be refused.
  fs::resize_file(file, kMaxXmlSize + 1);  // sparse: nothing is written
  const std::string message = XmlErrorOf([&] { doc.LoadFromFile(FromSystemPath(file)); });
  EXPECT_TRUE(Contains(message, "big.xml")) << message;
  EXPECT_TRUE(Contains(message, "larger than")) << message;
  fs::remove_all(pattern);
}

TEST(XmlTest, OnePartIsBoundByTheParserLimit) {
  // One text, attribute or CDATA section of 9 MB loads. One of 12 MB lies beyond the parser's
  // 10 MB limit where the parser keeps one (attributes and CDATA sections): it is refused with
  // the parser's reason, or loads whole, never cut short.
  for (const std::size_t megabytes : {9u, 12u}) {
    const std::string big(megabytes * 1024 * 1024, 'x');
    for (const std::string& bytes :
         {"<a>" + big + "</a>", "<a b=\"" + big + "\"/>", "<a><![CDATA[" + big + "]]></a>"}) {
      // Shows only the first 12 bytes, since the input is megabytes long.
      SCOPED_TRACE(std::to_string(megabytes) + " MB: " + bytes.substr(0, 12));
      TXmlDocument doc;
      try {
        doc.LoadFromBytes(bytes.data(), bytes.size());
      } catch (const EXmlError& e) {
        // A refusal is acceptable only for the 12 MB inputs; 9 MB has to load.
        EXPECT_GT(megabytes, 10u) << e.what();
        EXPECT_NE(std::string::npos, std::string(e.what()).find("Cannot parse XML")) << e.what();
        continue;
      }
      const TXmlNode root = doc.DocumentElement();
      // The payload sits either in the text or in attribute b and the other part counts as 0, so
      // the sum must equal the full length, 9437184 for 9 MB.
      EXPECT_EQ(big.size(), root.Text().size() + root.Attribute("b").value_or("").size());
    }
  }
}

// Nesting loads up to the layer's depth (the object documents need more than the parser's
// default of 256 levels) and is refused clearly beyond it.
TEST(XmlTest, NestingIsBoundedAtTwoThousandLevels) {
  // 1500 lies above the parser's default of 256 but below the bound of 2048, and 3000 lies above
  // both.
  for (const int depth : {1500, 3000}) {
    SCOPED_TRACE(depth);
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    TXmlDocument doc;
    if (depth < 2048) {
      doc.LoadFromText(text);
      int levels = 0;
      // Each element has the next one as its only child, and the innermost has none, so the empty
      // handle ends the walk after exactly depth steps.
      for (TXmlNode node = doc.DocumentElement(); node; node = node.FirstChild()) ++levels;
      EXPECT_EQ(depth, levels);
    } else {
      EXPECT_THROW(doc.LoadFromText(text), EXmlError);
    }
  }
}

TEST(XmlTest, MalformedFileNamesTheFile) {
  char pattern[] = "/tmp/kr_xml_test_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::string file = std::string(pattern) + "/bad.xml";
  std::ofstream(file) << "<a>\n<b>\n</a>";
  TXmlDocument doc;
  const std::string message = XmlErrorOf([&] { doc.LoadFromFile(FromSystemPath(file)); });
  EXPECT_TRUE(message.rfind("Cannot parse XML file \"", 0) == 0) << message;
  EXPECT_TRUE(Contains(message, "bad.xml")) << message;
  EXPECT_TRUE(Contains(message, "(line 3")) << message;
  fs::remove_all(pattern);
}

TEST(XmlTest, BuildsAndWritesIndented) {
  TXmlDocument doc;
  doc.SetAutoIndent(true);
  EXPECT_FALSE(doc.DocumentElement());
  TXmlNode top = doc.DocumentNode().AddElement("Top");
  // A document has a single top element, so a second one is refused when it is added, not when the
  // document is saved.
  EXPECT_THROW(doc.DocumentNode().AddElement("Second"), EXmlError);
  TXmlNode item = top.AddElement("Item");
  item.SetAttribute("name", "a\"b<c>&d\te\nf");
  item.SetText("x < y & z");
  top.AddElement("Empty");

  // Tab and line break are written as &#9; and &#10; because a parser turns raw ones in an
  // attribute into spaces. Item stays on one line, since indentation inside it would change its
  // text.
  EXPECT_TEXT_EQ("<Top>\n  <Item name=\"a&quot;b&lt;c&gt;&amp;d&#9;e&#10;f\">x &lt; y &amp; z</Item>\n  <Empty/>\n</Top>\n",
                 doc.SaveToText());
  TXmlDocument back;
  const std::string bytes = doc.SaveToBytes();
  back.LoadFromBytes(bytes.data(), bytes.size());
  const TXmlNode again = back.DocumentElement().FindElement("Item");
  EXPECT_TEXT_EQ("a\"b<c>&d\te\nf", *again.Attribute("name"));
  EXPECT_TEXT_EQ("x < y & z", again.Text());
}

TEST(XmlTest, SetTextAndAttributesReplace) {
  TXmlDocument doc;
  doc.LoadFromText("<a k='1'><b>old</b><c/></a>");
  TXmlNode a = doc.DocumentElement();
  a.SetAttribute("k", "2");
  EXPECT_EQ(1, a.AttributeCount());
  EXPECT_TEXT_EQ("2", *a.Attribute("k"));
  TXmlNode b = a.FindElement("b");
  // Taken before the change, to show that a handle to the text node stays valid across SetText.
  const TXmlNode text = b.FirstChild();
  b.SetText("new");
  EXPECT_TEXT_EQ("new", b.Text());
  EXPECT_TEXT_EQ("new", text.Text()) << "the text node is kept and changed";
  TXmlNode c = a.FindElement("c");
  c.SetText("");
  // Empty text leaves no text node behind, so the element remains without children.
  EXPECT_EQ(0, c.ChildCount());
  c.SetText("filled");
  EXPECT_TEXT_EQ("filled", c.Text());
  EXPECT_THROW(a.SetText("x"), EXmlError) << "an element with child elements";
  // The grandparent of the text is a, whose child elements make reading its text as invalid as
  // setting it.
  EXPECT_THROW(text.Parent().Parent().Text(), EXmlError);
}

TEST(XmlTest, InvalidNamesAndCharactersAreRefused) {
  TXmlDocument doc;
  TXmlNode top = doc.DocumentNode().AddElement("Top");
  for (const char* name : {"", "1a", "a b", "<", "a>"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(top.AddElement(name), EXmlError);
    EXPECT_THROW(top.SetAttribute(name, "v"), EXmlError);
  }
  // The explicit length keeps the zero byte in the name; a plain literal would end at "a", which
  // is valid.
  EXPECT_THROW(top.AddElement(std::string_view("a\0b", 3)), EXmlError);
  EXPECT_THROW(top.SetText("bell\x07"), EXmlError);
  EXPECT_THROW(top.SetAttribute("a", std::string_view("\0", 1)), EXmlError);
  // Refused calls must leave nothing half added.
  EXPECT_EQ(0, top.ChildCount());
  EXPECT_EQ(0, top.AttributeCount());
  top.AddElement("Имя_1.x-y");  // Cyrillic letters make a valid name
  EXPECT_EQ(1, top.ElementCount());
}

TEST(XmlTest, NodesKeepTheirDocumentAlive) {
  TXmlNode node;
  {
    auto doc = std::make_unique<TXmlDocument>();
    doc->LoadFromText("<a><b>kept</b></a>");
    node = doc->DocumentElement().FindElement("b");
    // The handle now outlives first the tree it came from, replaced by this load, and then the
    // document object itself.
    doc->LoadFromText("<other/>");
    doc.reset();
  }
  EXPECT_TEXT_EQ("kept", node.Text());
  // Moving up still works, so the handle keeps the surrounding tree alive and not just its own
  // node.
  EXPECT_TEXT_EQ("a", node.Parent().NodeName());
}

}  // namespace
}  // namespace kr::plat
