/*
 * Exercises a scheme editor against real files in the test folder: its starting state, its
 * navigation list, its enabled commands, and loading that either replaces the shown scheme or
 * changes nothing. The fixture gives the editor a store of its own, set to the folder the
 * fixture's store saves into, so a scheme saved through one is found through the other. The
 * navigation list is also tested alone, without an editor or files.
 */
#include "charts/schemes/scheme_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/base/errors.h"
#include "scheme_fixture.h"

namespace kr::test {
namespace {

class SchemeEditorTest : public SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    // The editor takes ownership of its store, so it gets a separate one, and the fixture's Store
    // stays usable for saving.
    auto store = std::make_unique<TKrschemeStdStore>();
    store->SetFolder(Path());
    Editor.SetStore(std::move(store));
  }
  // Saves the fixture's root with a class in it as "Схема.krs".
  void SaveFixtureScheme() {
    PutClass(Model.Client);
    auto keeper = Store.NewKeeper();
    Root->SaveTo(Store, *keeper);
  }

  TKrschemeEditorCustom Editor;
};

TEST_F(SchemeEditorTest, ANewEditorShowsTheUnnamedScheme) {
  EXPECT_TEXT_EQ("Новая схема", Editor.GetSchemeName());
  ASSERT_EQ(1, Editor.Navigation().Count());
  EXPECT_TEXT_EQ("Новая схема", *Editor.Navigation().Current());
  EXPECT_TRUE(Editor.Root().IsScheme());
}

TEST(SchemeNavigationTest, PushAppendsUnlessTheLastEntryHasTheName) {
  struct Case {
    std::vector<std::string> pushed;
    int count;
  };
  // Only the last entry is compared, and by exact case: A, B, A keeps three entries, and A, a
  // keeps two.
  const Case cases[] = {{{}, 0}, {{"A", "A"}, 1}, {{"A", "B", "A"}, 3}, {{"A", "a"}, 2}};
  for (const Case& c : cases) {
    TKrschemeNavigationList list;
    for (const auto& name : c.pushed) list.Push(name);
    EXPECT_EQ(c.count, list.Count());
    if (c.pushed.empty()) {
      EXPECT_EQ(nullptr, list.Current());
      EXPECT_EQ(nullptr, list.Last());
    } else {
      EXPECT_EQ(c.pushed.back(), *list.Current());
      EXPECT_EQ(c.pushed.back(), *list.Last());
    }
  }
}

// Enabled exactly when the selection holds the wanted number of elements, so a test can switch it
// by selecting.
class TSelectionCommand : public TKrschAction {
 public:
  explicit TSelectionCommand(int wanted) : FWanted(wanted) {}
  bool IsEnabled(TKrschActionParams& params) override {
    return params.SelectedCount() == FWanted;
  }
  void Execute(TKrschActionParams&) override {}

 private:
  int FWanted;
};

TEST_F(SchemeEditorTest, RefreshCommandsListsTheEnabledOnesInRegistrationOrder) {
  TKrschemeManager::RegisterCommand(std::make_unique<TSelectionCommand>(0), "TEditorTestNone",
                                    "Без выбора", "");
  TKrschemeManager::RegisterCommand(std::make_unique<TSelectionCommand>(1), "TEditorTestOne",
                                    "Один", "");
  Editor.RefreshCommands();
  EXPECT_NE(nullptr, Editor.FindEnabledCommand("TEditorTestNone"));
  EXPECT_EQ(nullptr, Editor.FindEnabledCommand("TEditorTestOne"));  // registered, disabled
  EXPECT_EQ(nullptr, Editor.FindEnabledCommand("TNoSuchCommand"));
  ASSERT_NE(nullptr, Editor.Params());
  EXPECT_EQ(&Editor.Root(), Editor.Params()->Root);

  // One selected id makes the count 1, so after the next refresh the two commands swap places.
  Editor.Selection().Add(Editor.Root().Id());
  Editor.RefreshCommands();
  EXPECT_EQ(nullptr, Editor.FindEnabledCommand("TEditorTestNone"));
  EXPECT_NE(nullptr, Editor.FindEnabledCommand("TEditorTestOne"));
}

TEST_F(SchemeEditorTest, NavigateLoadsTheSchemeAndPushesItsName) {
  SaveFixtureScheme();
  // A leftover selection, so that the zero count below proves that navigating clears it.
  Editor.Selection().Add("{X}");
  TKRSchemeElementCustom* shown = &Editor.Root();
  Editor.Navigate("Схема.krs");
  // The load refills the existing root object, so pointers to it stay valid; the loaded children
  // must therefore point to this object as their parent.
  EXPECT_EQ(shown, &Editor.Root());
  EXPECT_EQ(&Editor.Root(), Editor.Root().Child(1)->Parent());
  EXPECT_TEXT_EQ("Схема.krs", Editor.GetSchemeName());
  EXPECT_EQ(Root->Id(), Editor.Root().Id());
  EXPECT_EQ(1, Editor.Root().ChildCount());
  EXPECT_EQ(0, Editor.Selection().Count());
  ASSERT_EQ(2, Editor.Navigation().Count());
  EXPECT_TEXT_EQ("Схема.krs", *Editor.Navigation().Current());
}

TEST_F(SchemeEditorTest, AnAbsoluteNameIgnoresTheStoresFolder) {
  SaveFixtureScheme();
  auto store = std::make_unique<TKrschemeStdStore>();
  // The scheme is not in this folder, so the load succeeds only if the absolute name is used as it
  // is.
  store->SetFolder(Path("other"));
  Editor.SetStore(std::move(store));
  Editor.LoadScheme(Path("Схема.krs"));
  EXPECT_EQ(Root->Id(), Editor.Root().Id());
}

TEST_F(SchemeEditorTest, AFailedLoadLeavesTheShownSchemeAsItWas) {
  SaveFixtureScheme();
  Editor.LoadScheme("Схема.krs");
  TKRSchemeElementCustom* shown = &Editor.Root();
  Editor.Selection().Add(shown->Child(1)->Id());
  // The first 40 bytes only: this file exists but cannot be read, while the other name has no file
  // at all.
  Put("bad.krs", Get("Схема.krs").substr(0, 40));
  for (const char* name : {"Нет.krs", "bad.krs"}) {
    SCOPED_TRACE(Utf8(name));
    EXPECT_THROW(Editor.Navigate(name), Exception);
    EXPECT_EQ(shown, &Editor.Root());
    EXPECT_TEXT_EQ("Схема.krs", Editor.GetSchemeName());
    EXPECT_EQ(1, Editor.Root().ChildCount());
    EXPECT_EQ(1, Editor.Selection().Count());
    // Still one entry: LoadScheme pushed nothing, and the failed Navigate must not push either.
    EXPECT_EQ(1, Editor.Navigation().Count());
  }
  EXPECT_THROW_MSG(Editor.LoadScheme("Нет.krs"), Exception, "Нет такой схемы: Нет.krs");
}

}  // namespace
}  // namespace kr::test
