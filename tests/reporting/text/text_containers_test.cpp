// The XML and logical containers: tags with and without multiline, the tag and empty switches,
// nested indentation, a tag edited with a quote and a tab, the stored settings, a false logical
// container still walking its list, and the XML panel.
#include "reporting/text/text_containers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/parts/calc_part.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"
#include "storage/base/component_saver.h"
#include "test_data_part.h"
#include "text_report_fixture.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {
namespace text_containers_test {

using test::TEntityPtr;
using test::TTestDataPart;

// Counts how often it is printed; writes nothing.
class TCountElement : public TScenarioEntity, public IRepTextPrintable {
 public:
  // The list test reads this count after printing, because an element that writes nothing leaves
  // no trace in the file.
  int Printed = 0;
  void Print(TRTPrintContextCustom&) override { ++Printed; }
};

class TextContainersTest : public test::TextReportTest {
 protected:
  // A fatal assertion in the base SetUp only leaves that function, so the failure has to be looked
  // for here before the fixture's objects are used.
  void SetUp() override {
    TextReportTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
  }
  // The page goes before the data sources, since a list on it may still hold a plain pointer to
  // one of them. Both go before the base fixture takes down the session they were made in.
  void TearDown() override {
    Page.reset();
    Sources.clear();
    TextReportTest::TearDown();
  }
  // A fresh page whose first line names the file and holds "[" <the container> "]"; no line
  // feeds, so the file holds exactly what is written between the brackets.
  template <class T>
  T* NewContainer(TClass holder, const std::string& value, bool withPart = true) {
    // Replacing the page frees the one of the previous case, so a container returned by an earlier
    // call must not be used after this. Files is built anew as well, and no output state carries
    // over from one case to the next.
    Page = NewPage();
    Files.emplace(Path("base"));
    TRepTextLine* line = LineOf(Page.get(), 0);
    AddName(line, "c.txt");
    AddLabel(line, "[");
    T* container = Container<T>(line, holder, value, withPart);
    AddLabel(line, "]");
    line->SetLineFeed(false);
    Run();
    // The page's empty trailing line is reached only after Run. It would write a line feed of its
    // own, and the file would end in "]\r\n" instead of "]".
    LineOf(Page.get(), 1)->SetLineFeed(false);
    return container;
  }
  template <class T>
  T* Container(TCustomScenarioEntity* parent, TClass holder, const std::string& value,
               bool withPart = true) {
    // The plain pointer is for the test's use only; the container stays with its parent and is
    // freed with the page.
    auto* container = new T(parent);
    container->SetParentEntity(parent);
    // The part gets its class and text before it is moved into the container, and BuildView comes
    // last so that the block is built with its value already there. Without a part the container
    // is left in the state that several cases test on purpose.
    if (withPart) {
      auto part = std::make_unique<TTestDataPart>();
      part->HolderClass = holder;
      part->InitialText = value;
      container->SetDataPart(std::move(part));
    }
    container->BuildView();
    return container;
  }
  // A line in the container writing the text, its line feed on.
  TRepTextLine* ContentLine(TCustomScenarioEntity* container, const std::string& text) {
    // With an empty text no label is added, and the line then writes just its line feed.
    TRepTextLine* line = Drop<TRepTextLine>(container);
    if (!text.empty()) AddLabel(line, text);
    return line;
  }
  // Run comes first so that pending work on the page is done before it is printed. The result is
  // read back from the disk, so it is the finished file that gets compared.
  std::string Print() {
    Run();
    PrintTextReportPage(*Page, &*Files);
    return Base("c.txt");
  }

  TEntityPtr<TRepTextPage> Page;
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
};

TEST_F(TextContainersTest, AnXMLContainerWrapsItsContentByItsSwitches) {
  // cNone puts no line into the container, while cBreak puts in one without text. The two look
  // alike on the page but differ for SkipEmpty.
  enum TContent { cNone, cLine, cBreak };
  struct TCase {
    const char* Name;
    TContent Content;
    bool Multiline, First, Last, SkipEmpty;
    const char* Written;
  };
  // The closing tag takes just the first word of the value: "item id=5" closes as "</item>".
  // Without multiline the content loses its last line break, so "x\r\n" is written as "x" and the
  // break follows the closing tag instead. The lone line break of the last two cases counts as
  // content, so SkipEmpty does not drop the tags, although in one-line mode nothing remains
  // between them.
  const TCase cases[] = {
      {"multiline", cLine, true, true, true, false, "<item id=5>\r\n  x\r\n</item>\r\n"},
      {"one line", cLine, false, true, true, false, "<item id=5>x</item>\r\n"},
      {"empty, skipped", cNone, false, true, true, true, ""},
      {"empty, multiline skipped", cNone, true, true, true, true, ""},
      {"empty", cNone, false, true, true, false, "<item id=5></item>\r\n"},
      {"empty, multiline", cNone, true, true, true, false, "<item id=5>\r\n</item>\r\n"},
      {"no opening tag", cLine, false, false, true, false, "x</item>\r\n"},
      {"no tags", cLine, false, false, false, false, "x"},
      {"a line break is content", cBreak, false, true, true, true, "<item id=5></item>\r\n"},
      {"a line break, multiline", cBreak, true, true, true, true,
       "<item id=5>\r\n  \r\n</item>\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* xml = NewContainer<TRepTextXMLContainer>(&TAtomString::ClassInfo(), "item id=5");
    if (c.Content != cNone) ContentLine(xml, c.Content == cLine ? "x" : "");
    xml->SetMultiline(c.Multiline);
    xml->SetFirstTagEnabled(c.First);
    xml->SetLastTagEnabled(c.Last);
    xml->SetSkipEmpty(c.SkipEmpty);
    // The brackets around the container show exactly where its output begins and ends, including a
    // break too many or too few.
    EXPECT_EQ("[" + std::string(c.Written) + "]", Print());
  }
  // Without a data part nothing is written, not even the content.
  auto* bare = NewContainer<TRepTextXMLContainer>(nullptr, "", false);
  ContentLine(bare, "x");
  EXPECT_EQ("[]", Print());
  // With no part to supply a tag, the display falls back to a fixed caption.
  EXPECT_TEXT_EQ("XML", bare->TagText());
}

TEST_F(TextContainersTest, NestedMultilineContainersIndentTheirContentTwice) {
  auto* outer = NewContainer<TRepTextXMLContainer>(&TAtomString::ClassInfo(), "a");
  // The inner container is made with the outer one as its parent, not by NewContainer, which would
  // replace the page and free the outer one.
  auto* inner = Container<TRepTextXMLContainer>(outer, &TAtomString::ClassInfo(), "b k=\"1\"");
  ContentLine(inner, "x");
  outer->SetMultiline(true);
  inner->SetMultiline(true);
  inner->SetIdent("\t");
  // The outer indent goes before each line the inner container writes, its tags included. The
  // inner indent is added after it, so "x" gets two spaces and then the tab.
  EXPECT_EQ("[<a>\r\n  <b k=\"1\">\r\n  \tx\r\n  </b>\r\n</a>\r\n]", Print());
  // The block follows the setting; a toggle on the block comes back into the setting.
  EXPECT_TRUE(inner->Control()->Multiline());
  inner->Control()->SetMultiline(false);
  EXPECT_FALSE(inner->Multiline());
}

TEST_F(TextContainersTest, AnEditedTagBecomesAnEscapedStringFormulaAndShowsAgain) {
  auto* xml = NewContainer<TRepTextXMLContainer>(&TAtomString::ClassInfo(), "old");
  ContentLine(xml, "x");
  // The text holds the three characters that need care inside a quoted formula: the quote, the tab
  // and the backslash.
  const std::string edited = "row \"q\"\tz\\";
  xml->SetTagText(edited);
  auto* calc = dynamic_cast<TDPCalc*>(xml->DataPart());
  ASSERT_NE(nullptr, calc);
  // Each special character becomes a backslash and its two-digit hexadecimal code: the quote \22,
  // the tab \09, the backslash itself \5c. The outer quotes make the whole a string constant, and
  // reading the tag back undoes the escapes.
  EXPECT_EQ("\"row \\22q\\22\\09z\\5c\"", calc->Formula().Text());
  EXPECT_EQ(edited, xml->TagText());
  EXPECT_TEXT_EQ("<" + edited + ">", xml->Control()->HeaderLabel()->TextContainer()->Text());
  // The formula part keeps being used; a plain tag prints as written.
  xml->SetTagText("item id=5");
  // The same pointer shows that a second edit changes the formula in the existing part and does
  // not put a new part in its place.
  EXPECT_EQ(calc, xml->DataPart());
  EXPECT_EQ("[<item id=5>x</item>\r\n]", Print());
}

TEST_F(TextContainersTest, TheSettingsAreStoredOnlyWhenTheyDifferFromTheDefault) {
  auto* xml = NewContainer<TRepTextXMLContainer>(&TAtomString::ClassInfo(), "a");
  const char* keys[] = {"Ident", "FirstTagEnabled", "LastTagEnabled", "Multiline", "SkipEmpty"};
  {
    // The container has been placed and built but no setting was touched, so none of the keys may
    // appear.
    TObjMaker maker(TObjMaker::CreateNew);
    xml->SaveToMaker(maker);
    for (const char* key : keys) EXPECT_EQ(nullptr, FindKeyedValue(maker, key)) << key;
  }
  // Each value is the opposite of its default, or in the case of the indent four spaces instead of
  // two, so each key has to be written.
  xml->SetIdent("    ");
  xml->SetFirstTagEnabled(false);
  xml->SetLastTagEnabled(false);
  xml->SetMultiline(true);
  xml->SetSkipEmpty(true);
  TObjMaker maker(TObjMaker::CreateNew);
  xml->SaveToMaker(maker);
  for (const char* key : keys) EXPECT_NE(nullptr, FindKeyedValue(maker, key)) << key;
  // A Boolean cell holding -1, as every stored Boolean.
  EXPECT_TRUE(SameCell(TCellHolder(BooleanToCell(-1)).get(), FindKeyedValue(maker, "Multiline")));
  // A new container starts with the defaults, so the values checked below can only have come from
  // the maker.
  TEntityPtr<TRepTextXMLContainer> loaded(new TRepTextXMLContainer());
  loaded->LoadFromMaker(maker);
  EXPECT_EQ("    ", loaded->Ident());
  EXPECT_FALSE(loaded->FirstTagEnabled());
  EXPECT_FALSE(loaded->LastTagEnabled());
  EXPECT_TRUE(loaded->Multiline());
  EXPECT_TRUE(loaded->SkipEmpty());
}

TEST_F(TextContainersTest, ALogicalContainerWritesOnlyWhileItsConditionHolds) {
  struct TCase {
    const char* Name;
    bool WithPart;
    TClass Holder;
    const char* Value;
    const char* Written;
  };
  // A missing part counts as a condition that holds, unlike in the XML container, where it
  // suppresses the content. A part with an empty logical value counts as false.
  const TCase cases[] = {
      {"no data part", false, nullptr, "", "[x\r\n]"},
      {"true", true, &TAtomLogic::ClassInfo(), "true", "[x\r\n]"},
      {"false", true, &TAtomLogic::ClassInfo(), "false", "[]"},
      {"empty", true, &TAtomLogic::ClassInfo(), "", "[]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* logical = NewContainer<TRepTextBoolContainer>(c.Holder, c.Value, c.WithPart);
    ContentLine(logical, "x");
    EXPECT_EQ(c.Written, Print());
  }
  // A value of another class is refused.
  auto* text = NewContainer<TRepTextBoolContainer>(&TAtomString::ClassInfo(), "true");
  ContentLine(text, "x");
  Run();
  // The text reads "true", but its class is a string, and the class decides. Run stands outside
  // the check so that only the printing can satisfy it.
  EXPECT_THROW(PrintTextReportPage(*Page, &*Files), plat::Exception);
  EXPECT_TEXT_EQ("Логический контейнер",
                 NewContainer<TRepTextBoolContainer>(nullptr, "", false)
                     ->Control()->HeaderLabel()->TextContainer()->Text());
}

TEST_F(TextContainersTest, AFalseLogicalContainerStillWalksItsList) {
  auto* logical = NewContainer<TRepTextBoolContainer>(&TAtomLogic::ClassInfo(), "false");
  // The fixture owns the source, and the list below gets a plain pointer to it.
  Sources.push_back(Session()->CreateDataSource());
  auto* clients = dynamic_cast<TClDataSource*>(Sources.back().get());
  ASSERT_NE(nullptr, clients);
  clients->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  clients->SetIsList(true);
  clients->SetPageSize(10);
  // The refresh and the Run after it bring the rows in before anything is printed.
  dynamic_cast<TDSClGroup*>(Session()->GetDSGroup())->RefreshAll();
  Run();
  auto* list = Drop<TRepTextList>(logical);
  list->SetDataSource(clients);
  auto* counter = new TCountElement();
  // The counter is created without an owner, so the list takes it over here. Setting the parent
  // entity then makes it a child that is printed.
  list->InsertComponent(counter);
  counter->SetParentEntity(list);
  AddLabel(list, "row");
  EXPECT_EQ("[]", Print());
  // The count is three, one for each row of the list, although neither "row" nor anything else
  // reached the file.
  EXPECT_EQ(3, counter->Printed);
}

TEST_F(TextContainersTest, TheXMLPanelLoadsAndAppliesTheSettings) {
  auto* xml = NewContainer<TRepTextXMLContainer>(&TAtomString::ClassInfo(), "a");
  auto host = std::make_unique<TKRPropHostDialog>();
  host->SetParent(App->GetMainPanel());
  // The panel is created with the host as its owner and is not freed here.
  auto* panel = new TRepTextXMLContainerPropPanel(host.get());
  panel->SetEntity(xml);
  host->SetPanel(panel);
  host->SetBounds(0, 0, 500, 400);
  host->Show();
  Run();
  panel->LoadValues();
  EXPECT_TRUE(panel->FirstTagCheck()->Checked());
  EXPECT_TRUE(panel->LastTagCheck()->Checked());
  EXPECT_FALSE(panel->SkipEmptyCheck()->Checked());
  EXPECT_FALSE(panel->MultilineCheck()->Checked());
  EXPECT_EQ("  ", panel->IdentEdit()->Text().Text());
  // The last-tag box is left out on purpose: it must still be on after the values are applied.
  for (TKRCheckBox* box : {panel->FirstTagCheck(), panel->SkipEmptyCheck(),
                           panel->MultilineCheck()}) {
    Backend->Click(box->ClientToScreen({8, box->Height() / 2}));
    // A second passes between clicks, so that two of them are not taken for a double click.
    Clock->Advance(1000);
    Run();
  }
  panel->IdentEdit()->SetFocus();
  // End puts the caret behind the two spaces already there, so the typed character is appended and
  // the indent becomes "  -".
  Backend->Key(plat::VK_END);
  Backend->TypeText("-");
  Run();
  panel->ApplyValues();
  EXPECT_FALSE(xml->FirstTagEnabled());
  EXPECT_TRUE(xml->LastTagEnabled());
  EXPECT_TRUE(xml->SkipEmpty());
  EXPECT_TRUE(xml->Multiline());
  EXPECT_TRUE(xml->Control()->Multiline());
  EXPECT_EQ("  -", xml->Ident());
}

}  // namespace text_containers_test
}  // namespace kr
