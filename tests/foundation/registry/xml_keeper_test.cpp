/*
 * Checks how TXMLFileKeeper and the TKeeper nodes it hands out build, read, save and load an XML
 * document. The fixture tests work on real files in a test folder and either compare raw bytes or
 * reload through a second keeper; the value tests stay in memory and feed text through RootOf.
 * Values go in typed and come back as text, so what is expected after a write is a string value.
 * The saving and loading tests also fix the part played by two side files, named by adding "tmp"
 * and "new" to the full file name.
 */
#include "foundation/registry/xml_keeper.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "cell_test_support.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

class XmlKeeperTest : public test::TempFolderTest {
 protected:
  // Engine path of a file in the test folder.
  std::string File(const std::string& name) const { return Path(name); }
  // Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
  // so the file is complete before a keeper opens it.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a match with non-empty bytes also
  // proves that the file exists.
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return fs::exists(Path(name)); }
};

// A keeper over the document element of a text.
std::unique_ptr<TKeeper> RootOf(TXMLFileKeeper& file, const std::string& text) {
  plat::TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Writing leaves the position behind the last byte; the rewind lets the load meet the whole
  // text.
  stream.SetPosition(0);
  file.LoadFromStream(stream);
  return file.GetRoot();
}

TEST_F(XmlKeeperTest, NewKeeperWritesADocumentOfTopAlone) {
  TXMLFileKeeper keeper(File("settings.xml"));
  EXPECT_TEXT_EQ(File("settings.xml"), keeper.GetFileName());
  EXPECT_TEXT_EQ("Top", keeper.GetRoot()->GetName());
  keeper.SaveToFile();
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Top/>\n", Get("settings.xml"));
  // Neither side file may stay after a good save: a left-over "new" file would replace
  // settings.xml at the next load.
  EXPECT_FALSE(Exists("settings.xmltmp"));
  EXPECT_FALSE(Exists("settings.xmlnew"));

  // The root of a document that has one is that element; nothing is added.
  TXMLFileKeeper other;
  EXPECT_TEXT_EQ("Config", RootOf(other, "<Config><a/></Config>")->GetName());
  // Two children here would mean that GetRoot had put a Top beside Config.
  EXPECT_EQ(1, other.Document().DocumentNode().ChildCount());
}

TEST_F(XmlKeeperTest, NestedValuesWithRussianTextRoundTrip) {
  {
    // This keeper lives in a block of its own, so the second one below can get its data from the
    // file alone.
    TXMLFileKeeper keeper(File("Настройки.xml"));
    auto root = keeper.GetRoot();
    auto form = root->AddChild("Форма");
    form->SetAttribute("Имя", "Главная форма");
    form->SetAttribute("Версия", 3);
    form->SetChildValue("Заголовок", "Учёт товаров «Север»");
    form->SetChildValue("Ширина", 640);
    form->SetChildValue("Видима", true);
    auto columns = form->AddChild("Колонки");
    // AddChild makes a new element even when the name is already in use, which gives three Колонка
    // elements; SetChildValue reuses the one it finds.
    for (const char* caption : {"Код", "Наименование", "Цена, руб."}) columns->AddChild("Колонка")->SetValue(caption);
    form->SetChildValue("Ширина", 800);  // the existing child is changed, not doubled
    keeper.SaveToFile();
  }

  TXMLFileKeeper keeper(File("Настройки.xml"));
  ASSERT_TRUE(keeper.LoadFromFile());
  auto root = keeper.GetRoot();
  EXPECT_EQ(1, root->GetChildCount());
  auto form = root->FindChild("Форма");
  ASSERT_TRUE(form);
  EXPECT_EQ(2, form->GetAttributeCount());
  EXPECT_EQ(TKeeperValue("Главная форма"), form->GetAttribute("Имя"));
  // The number 3 comes back as the text "3": the document keeps no value types.
  EXPECT_EQ(TKeeperValue("3"), form->GetAttribute("Версия"));
  EXPECT_EQ(TKeeperValue("Учёт товаров «Север»"), form->GetChildValue("Заголовок"));
  EXPECT_EQ(TKeeperValue("800"), form->GetChildValue("Ширина"));
  EXPECT_EQ(TKeeperValue("true"), form->GetChildValue("Видима"));
  // Заголовок, Ширина, Видима and Колонки make four; a doubled Ширина would make five. Child
  // numbers start at 1, so GetChild(4) is the last one.
  EXPECT_EQ(4, form->GetChildCount());
  auto columns = form->GetChild(4);
  ASSERT_TRUE(columns);
  EXPECT_TEXT_EQ("Колонки", columns->GetName());
  ASSERT_EQ(3, columns->GetChildCount());
  EXPECT_EQ(TKeeperValue("Наименование"), columns->GetChild(2)->GetValue());
  EXPECT_EQ(TKeeperValue("Цена, руб."), columns->GetChild(3)->GetValue());

  // The file is indented UTF-8.
  const std::string bytes = Get(plat::AnsiToUtf8("Настройки.xml"));
  // The literals are 1251 and the file is UTF-8, hence the conversion. Four blanks stand before an
  // element two levels below the root.
  EXPECT_NE(std::string::npos, bytes.find(plat::AnsiToUtf8("\n    <Заголовок>Учёт товаров «Север»</Заголовок>\n")))
      << bytes;
}

// A value becomes text when it is stored. Floating-point numbers get no more digits than they
// need, so 0.1f gives 0.1 and not the long digits of its double value, and a date shows
// milliseconds only when they are not zero.
TEST(XmlKeeperValueTest, ValuesAreWrittenAsText) {
  struct Case {
    TKeeperValue value;
    const char* text;
  } const cases[] = {
      {TKeeperValue(), ""},
      {TKeeperValue::Null(), ""},
      {true, "true"},
      {false, "false"},
      {std::int16_t{-7}, "-7"},
      {std::int32_t{123456}, "123456"},
      {std::int64_t{-9000000000}, "-9000000000"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::uint8_t{255}, "255"},
      {0.1f, "0.1"},
      {0.1, "0.1"},
      {-2.5e300, "-2.5e+300"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NaN"},
      {TKeeperValue::Date(plat::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "2024-03-05T14:07:09"},
      {TKeeperValue::Date(plat::EncodeDateTime(1899, 12, 30, 0, 0, 0, 5)), "1899-12-30T00:00:00.005"},
      {"Текст", "Текст"},
  };
  TXMLFileKeeper keeper;
  auto root = keeper.GetRoot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each pass overwrites the same attribute, so no case depends on the one before.
    root->SetAttribute("v", c.value);
    EXPECT_EQ(TKeeperValue(c.text), root->GetAttribute("v"));
  }
}

TEST(XmlKeeperValueTest, MissingAndEmptyNodesReadAsNull) {
  TXMLFileKeeper keeper;
  auto root = RootOf(keeper, "<Top a=''><Empty/><Full>1</Full><Parent><x/></Parent></Top>");
  EXPECT_TRUE(root->GetChildValue("Missing").IsNull());
  EXPECT_TRUE(root->GetAttribute("missing").IsNull());
  EXPECT_FALSE(root->HasAttribute("missing"));
  // HasAttribute tells an attribute with empty text from a missing one.
  EXPECT_TRUE(root->HasAttribute("a"));
  EXPECT_EQ(TKeeperValue(""), root->GetAttribute("a"));
  EXPECT_TRUE(root->GetChildValue("Empty").IsNull());
  EXPECT_EQ(TKeeperValue("1"), root->GetChildValue("Full"));
  EXPECT_THROW(root->GetChildValue("Parent"), plat::EXmlError) << "an element holding elements has no value";
  EXPECT_THROW(root->GetValue(), plat::EXmlError);
  EXPECT_EQ(3, root->GetChildCount()) << "reading added nothing";
}

TEST(XmlKeeperValueTest, ChildrenAreElementsOnly) {
  TXMLFileKeeper keeper;
  auto root = RootOf(keeper, "<Top>lead text<!--comment--><?pi x?><first/>\n  <second/>\n  <third/>\n</Top>");
  // Numbers run from 1 and count elements alone: the text, the comment, the instruction and the
  // blanks between tags are passed over. Numbers outside 1 to 3 give a null keeper instead of an
  // error.
  EXPECT_EQ(3, root->GetChildCount());
  ASSERT_TRUE(root->GetChild(1));
  EXPECT_TEXT_EQ("first", root->GetChild(1)->GetName());
  EXPECT_TEXT_EQ("third", root->GetChild(3)->GetName());
  EXPECT_FALSE(root->GetChild(4));
  EXPECT_FALSE(root->GetChild(0));
  EXPECT_FALSE(root->HasChild("fourth"));
  EXPECT_TRUE(root->HasChild("second"));
  // The document does hold a comment, but even the DOM's own name for such a node does not find
  // it.
  EXPECT_FALSE(root->FindChild("#comment"));

  // A keeper outlives the file keeper that made it.
  std::unique_ptr<TKeeper> child;
  {
    TXMLFileKeeper temporary;
    // The root keeper dies at the end of this statement and the file keeper at the end of the
    // block; the child has to stay readable after both.
    child = RootOf(temporary, "<Top><a>value</a></Top>")->FindChild("a");
  }
  EXPECT_EQ(TKeeperValue("value"), child->GetValue());
}

TEST(XmlKeeperValueTest, InvalidNamesRaise) {
  TXMLFileKeeper keeper;
  auto root = keeper.GetRoot();
  EXPECT_THROW(root->AddChild("two words"), plat::EXmlError);
  EXPECT_THROW(root->SetChildValue("1st", 1), plat::EXmlError);
  EXPECT_THROW(root->SetAttribute("", 1), plat::EXmlError);
  // The names are refused before anything is added, so a failed call leaves no half-made child.
  EXPECT_EQ(0, root->GetChildCount());
}

TEST_F(XmlKeeperTest, MalformedFileIsRefused) {
  Put("bad.xml", "<Top><a></Top>");
  TXMLFileKeeper keeper(File("bad.xml"));
  try {
    keeper.LoadFromFile();
    FAIL() << "no error";
  } catch (const plat::EXmlError& e) {
    // The error has to carry both the file name and the reason.
    EXPECT_NE(std::string::npos, e.Message.find("bad.xml")) << e.Message;
    EXPECT_NE(std::string::npos, e.Message.find("mismatch")) << e.Message;
  }
  EXPECT_EQ(0, keeper.GetRoot()->GetChildCount()) << "the keeper stays empty";
}

TEST_F(XmlKeeperTest, MissingFileLoadsNothing) {
  TXMLFileKeeper keeper(File("absent.xml"));
  keeper.GetRoot()->AddChild("kept");
  // False reports that there was no file, which is not an error, and the document in memory stays
  // as it was.
  EXPECT_FALSE(keeper.LoadFromFile());
  EXPECT_TRUE(keeper.GetRoot()->HasChild("kept"));
}

TEST_F(XmlKeeperTest, NewFileLeftByACrashReplacesTheFileAtOpen) {
  Put("s.xml", "<Top><old/></Top>");
  Put("s.xmlnew", "<Top><new/></Top>");
  Put("s.xmltmp", "<Top><unfin");  // a write that never finished is ignored
  TXMLFileKeeper keeper(File("s.xml"));
  ASSERT_TRUE(keeper.LoadFromFile());
  EXPECT_TRUE(keeper.GetRoot()->HasChild("new"));
  // The exact bytes show that the "new" file was taken over as it stands; a save by the keeper
  // would have put the XML declaration in front.
  EXPECT_EQ("<Top><new/></Top>", Get("s.xml"));
  EXPECT_FALSE(Exists("s.xmlnew"));

  // Only a "new" file: it becomes the file.
  Put("only.xmlnew", "<Top><fresh/></Top>");
  TXMLFileKeeper fresh(File("only.xml"));
  ASSERT_TRUE(fresh.LoadFromFile());
  EXPECT_TRUE(fresh.GetRoot()->HasChild("fresh"));
}

// A keeper whose writing fails half-way.
class TFailingKeeper : public TCustomFileKeeper {
 public:
  explicit TFailingKeeper(std::string fileName) : FileName_(std::move(fileName)) {}
  void LoadFromStream(plat::TStream&) override {}
  void SaveToStream(plat::TStream& stream) override {
    // All ten bytes of the literal reach the stream before the throw, so the failure comes with
    // output already begun.
    stream.WriteBuffer("<Top><half", 10);
    throw plat::Exception("disk full");
  }
  std::unique_ptr<TKeeper> GetRoot() override { return nullptr; }
  std::string GetFileName() const override { return FileName_; }

 private:
  std::string FileName_;
};

TEST_F(XmlKeeperTest, FailedSaveLeavesTheOldFile) {
  Put("s.xml", "<Top><old/></Top>");
  TFailingKeeper keeper(File("s.xml"));
  EXPECT_THROW(keeper.SaveToFile(), plat::Exception);
  // The partial text must not reach s.xml, and a left-over s.xmlnew would be taken for the newer
  // file at the next load.
  EXPECT_EQ("<Top><old/></Top>", Get("s.xml"));
  EXPECT_FALSE(Exists("s.xmltmp"));
  EXPECT_FALSE(Exists("s.xmlnew"));

  TXMLFileKeeper nameless;
  // A keeper made without a file name has nowhere to save and reports that as a file error.
  EXPECT_THROW(nameless.SaveToFile(), plat::EInOutError);
}

TEST_F(XmlKeeperTest, SaveReplacesAnExistingFile) {
  Put("s.xml", "<Top><old/></Top>");
  TXMLFileKeeper keeper(File("s.xml"));
  // This keeper never loaded s.xml, so its document starts empty and the save replaces the old
  // content instead of merging with it.
  keeper.GetRoot()->SetChildValue("Значение", "Ж");
  keeper.SaveToFile();
  TXMLFileKeeper again(File("s.xml"));
  ASSERT_TRUE(again.LoadFromFile());
  EXPECT_FALSE(again.GetRoot()->HasChild("old"));
  EXPECT_EQ(TKeeperValue("Ж"), again.GetRoot()->GetChildValue("Значение"));
}

}  // namespace
}  // namespace kr
