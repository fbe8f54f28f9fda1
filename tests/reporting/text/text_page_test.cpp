// The text page, its lines and labels: the trailing empty line and when the rule runs, the
// output of lines and labels (line feeds, the page's trailing line), what is stored, and the
// classes the reports' module registers.
#include "reporting/text/text_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "reporting/reporting_module.h"
#include "reporting/text/text_list.h"
#include "runtime/scenario/entity_tree_record.h"
#include "text_report_fixture.h"

namespace kr {
namespace text_page_test {

using test::TEntityPtr;

class TextPageTest : public test::TextReportTest {
 protected:
  void SetUp() override {
    TextReportTest::SetUp();
    if (HasFatalFailure()) return;
    Page = NewPage();
  }
  void TearDown() override {
    Page.reset();
    TextReportTest::TearDown();
  }

  TRepTextLine* Line(int index, TRepTextPage* page = nullptr) {
    return LineOf(page ? page : Page.get(), index);
  }
  // The child counts of the page's lines.
  std::vector<int> Shape(TRepTextPage* page = nullptr) {
    page = page ? page : Page.get();
    std::vector<int> shape;
    for (int i = 0; i < page->GetChildCount(); ++i) shape.push_back(page->GetChild(i)->GetChildCount());
    return shape;
  }
  std::string PrintPage(TRepTextPage& page, const std::string& file) {
    PrintTextReportPage(page, &*Files);
    return Base(file);
  }

  TEntityPtr<TRepTextPage> Page;
};

TEST_F(TextPageTest, ANewPageShowsOneEmptyLineAndADropIntoItMakesTheNext) {
  EXPECT_EQ(std::vector<int>{0}, Shape());
  ASSERT_NE(nullptr, Page->Canvas());
  EXPECT_EQ(1, Page->Canvas()->GetItemCount());
  EXPECT_EQ(Line(0)->Control(), Page->Canvas()->GetItem(0));
  EXPECT_EQ(4, Page->GetContainerKind());
  EXPECT_EQ(kEntityShownAsForm | kEntityForm, Page->State() & (kEntityShownAsForm | kEntityForm));
  EXPECT_TEXT_EQ("Страница текстового отчёта", Page->GetKindCaption());
  EXPECT_EQ(2, Line(0)->GetItemKind());
  EXPECT_TEXT_EQ("Строка текстового отчёта", Line(0)->GetKindCaption());

  TRepTextLabel* label = AddLabel(Line(0));
  EXPECT_TEXT_EQ("Метка", label->Text());
  EXPECT_TEXT_EQ("Текстовая метка", label->GetKindCaption());
  EXPECT_EQ(std::vector<int>{1}, Shape()) << "the rule waits until the change is over";
  Run();
  EXPECT_EQ((std::vector<int>{1, 0}), Shape());
  ASSERT_NE(nullptr, Line(1)->Control());
  EXPECT_EQ(2, Page->Canvas()->GetItemCount());
}

// The rule keeps exactly one empty line at the end, whatever the change that left more or none.
TEST_F(TextPageTest, TheTrailingLineRuleAfterDeletingAndRemoving) {
  TRepTextLabel* first = AddLabel(Line(0), "a");
  Run();
  TRepTextLabel* second = AddLabel(Line(1), "b");
  Run();
  ASSERT_EQ((std::vector<int>{1, 1, 0}), Shape());
  // Deleting the last element of the second-to-last line leaves two empty lines: one goes.
  FreeEntity(second);
  EXPECT_EQ((std::vector<int>{1, 0, 0}), Shape());
  Run();
  EXPECT_EQ((std::vector<int>{1, 0}), Shape());
  // An empty line in the middle stays.
  AddLine(Page.get(), 0);
  Run();
  EXPECT_EQ((std::vector<int>{0, 1, 0}), Shape());
  // Removing the trailing line by hand is undone.
  FreeEntity(Line(2));
  EXPECT_EQ((std::vector<int>{0, 1}), Shape());
  Run();
  EXPECT_EQ((std::vector<int>{0, 1, 0}), Shape());
  // Many empty lines at the end shrink to one; the first label's line is kept.
  for (int i = 0; i < 3; ++i) AddLine(Page.get(), Page->GetChildCount() - 1);
  Run();
  EXPECT_EQ((std::vector<int>{0, 1, 0}), Shape());
  EXPECT_EQ(Line(1), first->ParentEntity());
  EXPECT_EQ(3, Page->Canvas()->GetItemCount());
}

// A page whose tree is read makes nothing while loading: the lines stored come back as they were
// (the trailing one included), with the labels' texts and the line feeds.
TEST_F(TextPageTest, AStoredPageLoadsWithoutExtraLinesAndKeepsTextsAndLineFeeds) {
  AddLabel(Line(0), "Цена");
  Run();
  Line(1)->SetLineFeed(false);
  AddLabel(Line(1), "итог");
  Run();
  ASSERT_EQ((std::vector<int>{1, 1, 0}), Shape());
  TObjMaker maker(TObjMaker::CreateNew);
  SaveEntity(maker, Page.get(), 0);
  std::uint8_t errors = 0;
  TEntityPtr<TRepTextPage> loaded(dynamic_cast<TRepTextPage*>(
      LoadEntity(maker, nullptr, errors, 0, nullptr, nullptr, Session())));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(0, errors);
  Run();
  EXPECT_EQ((std::vector<int>{1, 1, 0}), Shape(loaded.get()));
  EXPECT_TRUE(Line(0, loaded.get())->LineFeed());
  EXPECT_FALSE(Line(1, loaded.get())->LineFeed());
  auto* label = dynamic_cast<TRepTextLabel*>(Line(1, loaded.get())->GetChild(0));
  ASSERT_NE(nullptr, label);
  EXPECT_TEXT_EQ("итог", label->Text());
  EXPECT_FALSE(Line(0, loaded.get())->Control()->Loading);
  EXPECT_FALSE(loaded->Canvas()->Loading);
  EXPECT_EQ(3, loaded->Canvas()->GetItemCount());
  // Only the label's text part is stored of the controls.
  EXPECT_EQ(0, Line(0)->Control()->StoredProps);
}

TEST_F(TextPageTest, LinesWriteTheirElementsAndALineFeedAndThePagesTrailingLineEndsTheFile) {
  struct TCase {
    const char* Name;
    std::vector<std::vector<const char*>> Lines;  // "" a name element, else a label's text
    std::vector<bool> Feeds;                       // per line; the trailing line's last
    const char* Expected;
  };
  const TCase cases[] = {
      {"a label", {{"", "abc"}}, {true, true}, "abc\r\n\r\n"},
      {"two labels on a line", {{"", "a", "b"}}, {true, true}, "ab\r\n\r\n"},
      {"a line feed off joins the lines", {{"", "a"}, {"b"}}, {false, true, true}, "ab\r\n\r\n"},
      {"an empty line in the middle", {{"", "a"}, {}, {"b"}}, {true, true, true, true},
       "a\r\n\r\nb\r\n\r\n"},
      {"an empty middle line without its feed", {{"", "a"}, {}, {"b"}},
       {true, false, true, false}, "a\r\nb\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEntityPtr<TRepTextPage> page = NewPage();
    for (std::size_t i = 0; i < c.Lines.size(); ++i) {
      TRepTextLine* line = Line(static_cast<int>(i), page.get());
      for (const char* text : c.Lines[i]) {
        if (*text) {
          AddLabel(line, text);
        } else {
          AddName(line, std::string(c.Name) + ".txt");
        }
      }
      Run();
      if (c.Lines[i].empty()) AddLine(page.get(), static_cast<int>(i));
    }
    Run();
    ASSERT_EQ(c.Feeds.size(), static_cast<std::size_t>(page->GetChildCount()));
    for (std::size_t i = 0; i < c.Feeds.size(); ++i) {
      Line(static_cast<int>(i), page.get())->SetLineFeed(c.Feeds[i]);
    }
    EXPECT_EQ(c.Expected, PrintPage(*page, std::string(c.Name) + ".txt"));
  }
  // The file of the spec's example: abc, its line's CR LF and the trailing line's: seven bytes.
  EXPECT_EQ(7u, Base("a label.txt").size());
}

TEST_F(TextPageTest, APageOfOnlyItsTrailingLineFailsAndWithoutItsFeedWritesNoFile) {
  EXPECT_THROW_MSG(PrintTextReportPage(*Page, &*Files), plat::Exception,
                   "Имя файла текстового отчёта не задано");
  Line(0)->SetLineFeed(false);
  PrintTextReportPage(*Page, &*Files);
  EXPECT_TRUE(Files->Announced().empty());
  EXPECT_TRUE(test::ReadFakeLaunches(LaunchLog).empty());
}

TEST_F(TextPageTest, AChildWithoutTheTextInterfaceContributesNothing) {
  AddName(Line(0), "plain.txt");
  auto* other = new TScenarioEntity(Line(0));
  other->SetParentEntity(Line(0));
  AddLabel(Line(0), "x");
  auto* onPage = new TScenarioEntity(Page.get());
  onPage->SetParentEntity(Page.get());
  PrintTextReportPage(*Page, &*Files);
  EXPECT_EQ("x\r\n", Base("plain.txt"));
}

TEST_F(TextPageTest, TheLineFeedToggleShowsItsStateAndAClickSwitchesIt) {
  TRepTextLineCtl* strip = Line(0)->Control();
  ASSERT_NE(nullptr, strip);
  EXPECT_EQ("newline", strip->ToggleButton()->ImageContainer()->ImageAddr());
  strip->ToggleButton()->OnClick(strip->ToggleButton());
  EXPECT_FALSE(Line(0)->LineFeed());
  EXPECT_EQ("newline_off", strip->ToggleButton()->ImageContainer()->ImageAddr());
  Line(0)->SetLineFeed(true);
  EXPECT_EQ("newline", strip->ToggleButton()->ImageContainer()->ImageAddr());
}

TEST(TextReportClassesTest, TheReportsModuleRegistersThePageLineLabelAndList) {
  (void)test::ComposeEngineUpTo(ReportingModule());
  for (const char* name : {"TRepTextPage", "TRepTextLine", "TRepTextLabel", "TRepTextList"}) {
    EXPECT_NE(nullptr, ScenarioEntityClassList().FindClass(name)) << name;
  }
}

}  // namespace text_page_test
}  // namespace kr
