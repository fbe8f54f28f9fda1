// The tool-bar editor of the options dialog over the designer's session: tools moved between the
// available tree and a tool bar (the separator placed again and again, an action tool given back
// under its category), categories split into levels, tool bars added, edited and deleted through
// their dialogs, and the page without a session or after it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "designer/tools/toolbars_page.h"
#include "options_pages_fixture.h"
#include "platform/collation.h"
#include "runtime/client/docking.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

// Drives the tool-bar page with synthetic clicks, keys and text, then compares what its trees and
// combo show with the links and bars held by the session's manager. The helpers add tools and bars
// straight to that manager, and the tests do so before OpenPage because a page loads on its first
// show. Dialogs opened from the page block the click that opens them, so their handling is queued
// with Step beforehand. Fixtures derived from this one add parameters for the dialog's values, the
// position of the deleted bar, and a docked or floating panel.
class ToolbarsPageTest : public test::OptionsPagesTest {
 protected:
  // Asked from the current session at every call and never kept, so the helpers built on it reach
  // the new manager after a session restart.
  TSCToolbarManager* Manager() const { return Session()->ToolbarManager(); }
  // A session action of the category as a registered tool.
  TActionTool* AddActionTool(const std::string& caption, const std::string& category) {
    TKRAction* action =
        TKRAction::Create(Session(), [](TObject*) {}, "new", caption, caption, category);
    Session()->AddToolbarActions({action});
    // The new tool is taken to be the last one registered, so nothing may register another in
    // between. A last tool of another kind gives null, which some callers check.
    return dynamic_cast<TActionTool*>(Manager()->GetTool(Manager()->GetToolCount() - 1));
  }
  TSCToolbar* AddToolbar(const std::string& caption) {
    auto toolbar = std::make_unique<TSCToolbar>();
    toolbar->SetCaption(caption);
    // The move leaves the local pointer empty, so everything after it goes through the pointer the
    // manager returns.
    TSCToolbar* added = Manager()->AddToolbar(std::move(toolbar));
    // Shown as the session shows the tool bars it read.
    added->EnsurePanel();
    return added;
  }
  TSpacerTool* Spacer() const {
    // The first separator tool found is enough: one tool can carry many links, so placing it
    // repeatedly needs no second tool.
    for (int i = 0; i < Manager()->GetToolCount(); ++i) {
      if (auto* spacer = dynamic_cast<TSpacerTool*>(Manager()->GetTool(i))) return spacer;
    }
    return nullptr;
  }
  // The options dialog open on the tool-bar page; nil (and a failure) without it.
  TToolbarsPropPanel* OpenPage() {
    // Kept in the fixture as well, because tests later compare it with the plug-in's dialog or
    // press its buttons.
    Dialog = OpenOptions();
    if (!Dialog) return nullptr;
    auto* page = Page<TToolbarsPropPanel>(*Dialog);
    EXPECT_NE(nullptr, page);
    if (!page) return nullptr;
    ShowPage(*Dialog, page);
    return page;
  }
  // The texts of the item's category levels, top first, joined by "\".
  static std::string CategoryPath(TKRCustomTreeItem* item) {
    std::string path;
    // Starts at the parent, so the item's own caption is left out. A null item, as from a failed
    // lookup, gives an empty path instead of a crash.
    for (auto* level = item ? item->GetParentItem() : nullptr; level;
         level = level->GetParentItem()) {
      const std::string text = static_cast<TKRTreeItem*>(level)->Text();
      // Each higher level goes in front: "Группа" is read first, then "Тест" makes it
      // "Тест\Группа".
      path = path.empty() ? text : text + "\\" + path;
    }
    return path;
  }
  static int CountItemsOf(TKRTree* tree, std::intptr_t data) {
    int count = 0;
    TKRTreeItemList* roots = tree->Items();
    // Walks on from the first root with NextItem, which has to reach nested items as well, since
    // tools lie below their category items. A tree without roots counts 0.
    for (TKRCustomTreeItem* item = roots->Count() > 0 ? roots->GetItem(0) : nullptr; item;
         item = item->NextItem()) {
      // A tool's item carries the tool's address in Data, so callers pass the pointer cast to an
      // integer.
      if (item->Data == data) ++count;
    }
    return count;
  }
  static std::vector<std::string> ComboTexts(TKRComboBox* combo) {
    std::vector<std::string> texts;
    combo->GetStrings(texts);
    return texts;
  }

  // Set by OpenPage and not cleared when the dialog closes, so use it only while that dialog is
  // open.
  TAppOptionsDialog* Dialog = nullptr;
};

// --- Moving tools -----------------------------------------------------------------------------

TEST_F(ToolbarsPageTest, TheSeparatorStaysOfferedAndAnActionToolComesBackUnderItsCategory) {
  TActionTool* tool = AddActionTool("Инструмент", "Тест\\Группа");
  TSCToolbar* toolbar = AddToolbar("Панель 1");
  TSpacerTool* spacer = Spacer();
  ASSERT_NE(nullptr, tool);
  ASSERT_NE(nullptr, spacer);
  TToolbarsPropPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  TKRTree* tools = page->ToolTree();
  // With a single bar the page chooses it on loading; the placements below rely on that choice.
  EXPECT_EQ(toolbar, page->SelectedToolbar());
  EXPECT_EQ((std::vector<std::string>{"Панель 1"}), ComboTexts(page->ToolbarCombo()));
  EXPECT_TEXT_EQ(kNoToolCategory, CategoryPath(page->FindToolItem(spacer)));
  EXPECT_TEXT_EQ("Тест\\Группа", CategoryPath(page->FindToolItem(tool)));
  EXPECT_FALSE(page->PlaceAction()->Enabled()) << "nothing selected";
  EXPECT_FALSE(page->UnplaceAction()->Enabled());

  // The separator three times by Enter: it stays in the tree, once.
  for (int i = 1; i <= 3; ++i) {
    // The item is looked up again in every round instead of being kept, and the click selects it
    // and brings the keyboard to the tree for the Enter that follows.
    ClickItem(tools, page->FindToolItem(spacer));
    ASSERT_TRUE(page->PlaceAction()->Enabled());
    Key(plat::VK_RETURN);
    ASSERT_EQ(i, toolbar->GetLinkCount());
    // Counting by data catches a second separator item, which FindToolItem alone would not reveal.
    EXPECT_EQ(1, CountItemsOf(tools, reinterpret_cast<std::intptr_t>(spacer)));
    EXPECT_EQ(i, page->PlacementList()->Items()->Count());
  }
  EXPECT_EQ(3, spacer->GetLinkCount());
  // Had Enter reached the dialog's default button, the dialog would have closed and the plug-in
  // would no longer report this one.
  ASSERT_EQ(Dialog, Options->Dialog()) << "the tree took the Enter, not the dialog";

  // The action tool leaves the tree when placed; its button stands on the shown panel.
  ClickItem(tools, page->FindToolItem(tool));
  Key(plat::VK_RETURN);
  ASSERT_EQ(4, toolbar->GetLinkCount());
  // The three separators hold links 0 to 2, so the action tool, placed last, is link 3.
  TToolLink* link = toolbar->GetLink(3);
  EXPECT_EQ(tool, link->Tool());
  EXPECT_EQ(nullptr, page->FindToolItem(tool));
  EXPECT_NE(nullptr, link->Component());
  ASSERT_NE(nullptr, toolbar->Panel());
  EXPECT_TRUE(toolbar->Panel()->Visible());
  // Placing also selects the new row in the placement list, which is why the take-off action is
  // enabled before anything is clicked there.
  TKRCustomTreeItem* placed = page->PlacementList()->FirstSelected();
  EXPECT_EQ(link, page->ItemLink(placed));

  // Taken off again: back under its category, selected; the placement is gone.
  ASSERT_TRUE(page->UnplaceAction()->Enabled());
  // This click moves the keyboard to the placement list, so the same Enter key now takes a tool
  // off instead of placing one.
  ClickItem(page->PlacementList(), placed);
  Key(plat::VK_RETURN);
  EXPECT_EQ(3, toolbar->GetLinkCount());
  EXPECT_EQ(0, tool->GetLinkCount());
  TKRTreeItem* back = page->FindToolItem(tool);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(back, tools->FirstSelected());
  EXPECT_TEXT_EQ("Тест\\Группа", CategoryPath(back));
  // The tool must return as one item; a leftover from before the placement would make this 2.
  EXPECT_EQ(1, CountItemsOf(tools, reinterpret_cast<std::intptr_t>(tool)));

  // A separator taken off leaves the one separator item as it was.
  ClickItem(page->PlacementList(), page->PlacementList()->Items()->GetItem(0));
  Key(plat::VK_RETURN);
  // Row 0 was one of the three separators left after the action tool went, so two links remain.
  EXPECT_EQ(2, toolbar->GetLinkCount());
  EXPECT_EQ(1, CountItemsOf(tools, reinterpret_cast<std::intptr_t>(spacer)));
}

// --- Categories -------------------------------------------------------------------------------

struct CategoryCase {
  const char* name;
  const char* category;
  // Expected levels, top first. The list is never empty: a category with no usable part gives the
  // single level kNoToolCategory.
  std::vector<std::string> parts;
};

class ToolCategoryPartsTest : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(ToolCategoryPartsTest, SplitsAtBackslashesTrimsAndSkipsEmptyParts) {
  const CategoryCase& c = GetParam();
  // Compares the whole vector, so order, number and trimming of the levels are all checked at
  // once.
  EXPECT_EQ(c.parts, ToolCategoryParts(c.category));
}

INSTANTIATE_TEST_SUITE_P(
    Categories, ToolCategoryPartsTest,
    ::testing::Values(
        CategoryCase{"Empty", "", {kNoToolCategory}},
        CategoryCase{"One", "Тест", {"Тест"}},
        CategoryCase{"Two", "Тест\\Группа", {"Тест", "Группа"}},
        CategoryCase{"Trimmed", "  Тест  \\ Группа ", {"Тест", "Группа"}},
        CategoryCase{"EmptyBetween", "Тест\\\\Группа", {"Тест", "Группа"}},
        CategoryCase{"EmptyAtEnds", "\\Тест\\", {"Тест"}},
        CategoryCase{"BlanksOnlyBetween", "Тест\\   \\Группа", {"Тест", "Группа"}},
        CategoryCase{"OnlyBackslashes", "\\\\", {kNoToolCategory}},
        CategoryCase{"OnlyBlanks", "   ", {kNoToolCategory}}),
    [](const ::testing::TestParamInfo<CategoryCase>& info) {
      // The name becomes part of the test's name, so it must be unique in the list and made of
      // letters, digits or underscores.
      return std::string(info.param.name);
    });

TEST_F(ToolbarsPageTest, CategoriesWrittenDifferentlyShareTheirLevels) {
  TActionTool* first = AddActionTool("Первый", "Тест\\Группа");
  // Blanks around the parts and an empty part between two backslashes; after trimming and skipping
  // it equals the first tool's category.
  TActionTool* second = AddActionTool("Второй", " Тест \\\\ Группа ");
  TActionTool* top = AddActionTool("Верхний", "Тест");
  // A lone backslash has only empty parts, so this tool belongs under kNoToolCategory.
  TActionTool* blank = AddActionTool("Без уровня", "\\");
  TToolbarsPropPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  TKRTreeItem* firstItem = page->FindToolItem(first);
  TKRTreeItem* secondItem = page->FindToolItem(second);
  ASSERT_NE(nullptr, firstItem);
  ASSERT_NE(nullptr, secondItem);
  // Compares the item pointers, not the texts: two sibling groups with the same caption would pass
  // a text check but fail here.
  EXPECT_EQ(firstItem->GetParentItem(), secondItem->GetParentItem());
  EXPECT_TEXT_EQ("Тест\\Группа", CategoryPath(secondItem));
  // "Тест" holds both the group and a tool of its own, so the group's parent is the very item that
  // is the third tool's parent.
  EXPECT_EQ(firstItem->GetParentItem()->GetParentItem(),
            page->FindToolItem(top)->GetParentItem());
  EXPECT_TEXT_EQ(kNoToolCategory, CategoryPath(page->FindToolItem(blank)));
  // One top-level item per first level; sorted by caption, ignoring case.
  std::vector<std::string> roots;
  for (int i = 0; i < page->ToolTree()->Items()->Count(); ++i) {
    roots.push_back(static_cast<TKRTreeItem*>(page->ToolTree()->Items()->GetItem(i))->Text());
  }
  // A second root "Тест" would appear if levels were matched before trimming.
  EXPECT_EQ(1, std::count(roots.begin(), roots.end(), std::string("Тест")));
  EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    return plat::AnsiCompareText(a, b) < 0;
  }));
  // Within a level too.
  TKRCustomTreeItem* group = firstItem->GetParentItem();
  // Stops the test here on a wrong count, since both children are read by index below.
  ASSERT_EQ(2, group->ChildCount());
  // Registered second but shown first, because "В" sorts before "П"; registration order would give
  // the opposite.
  EXPECT_TEXT_EQ("Второй", static_cast<TKRTreeItem*>(group->Child(0))->Text());
  EXPECT_TEXT_EQ("Первый", static_cast<TKRTreeItem*>(group->Child(1))->Text());
}

// --- Tool bars --------------------------------------------------------------------------------

struct ToolbarDialogCase {
  const char* name;
  // Chooses the button that closes the dialog; false also ends the test early, before any edit.
  bool ok;
  double size;
  // Not read when ok is false.
  int expectedSize;  // after OK
};

class ToolbarDialogTest : public ToolbarsPageTest,
                          public ::testing::WithParamInterface<ToolbarDialogCase> {};

// Runs the add dialog and, where it was accepted, the edit dialog on the same bar.
TEST_P(ToolbarDialogTest, AddingAToolbarTakesTheDialogsValuesWithTheSizeTruncated) {
  const ToolbarDialogCase& c = GetParam();
  AddToolbar("Старая");
  TToolbarsPropPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  // Also the index of the new bar later, since the manager appends it.
  const int before = Manager()->GetToolbarCount();
  // Set inside the step to prove that the dialog really came up; a step that never ran would
  // otherwise leave its checks silently unmade.
  bool shown = false;
  // Queued before the click on the add button, because that click returns only once the modal
  // dialog has closed. An ASSERT in here leaves just this lambda, not the test.
  Step([&] {
    auto* dialog = test::ModalFormOf<TToolbarPropDialog>();
    ASSERT_NE(nullptr, dialog);
    shown = true;
    EXPECT_TEXT_EQ("Свойства тулбара", dialog->GetCaption()->Text());
    // A new tool bar: no name, shown always, buttons of 30.
    EXPECT_TEXT_EQ("", dialog->NameEdit()->Text().Text());
    EXPECT_FALSE(dialog->AutoHideCheck()->Checked());
    EXPECT_EQ(kDefaultToolButtonSize, dialog->SizeEdit()->Value());
    TypeInto(dialog->NameEdit(), "Новая панель");
    Click(dialog->AutoHideCheck());
    dialog->SizeEdit()->SetValue(c.size);
  });
  // Finds the dialog again instead of sharing the first step's local pointer, which is gone by the
  // time this step runs.
  Step([&] {
    auto* dialog = test::ModalFormOf<TToolbarPropDialog>();
    ASSERT_NE(nullptr, dialog);
    Click(c.ok ? dialog->ButtonOk : dialog->ButtonCancel);
  });
  Click(page->AddButton());
  // Stalled would mean a modal form was still waiting after the queued steps ran out and had to be
  // ended by the script.
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TRUE(shown);
  if (!c.ok) {
    // Cancelling must discard the typed values: neither the manager nor the combo gains a bar.
    EXPECT_EQ(before, Manager()->GetToolbarCount());
    EXPECT_EQ((std::vector<std::string>{"Старая"}), ComboTexts(page->ToolbarCombo()));
    return;
  }
  ASSERT_EQ(before + 1, Manager()->GetToolbarCount());
  TSCToolbar* added = Manager()->GetToolbar(before);
  EXPECT_TEXT_EQ("Новая панель", added->Caption());
  EXPECT_TRUE(added->HideWhenEmpty());
  EXPECT_EQ(c.expectedSize, added->ButtonSize());
  // Its panel exists, hidden until a tool stands on it; the combo chose it.
  ASSERT_NE(nullptr, added->Panel());
  EXPECT_FALSE(added->Panel()->Visible());
  EXPECT_EQ(added, page->SelectedToolbar());
  EXPECT_EQ((std::vector<std::string>{"Старая", "Новая панель"}),
            ComboTexts(page->ToolbarCombo()));
  EXPECT_TRUE(page->EditToolbarAction()->Enabled());

  // Edited: the dialog shows the stored values; the new name goes to the combo, kept chosen.
  Step([&] {
    auto* dialog = test::ModalFormOf<TToolbarPropDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TEXT_EQ("Новая панель", dialog->NameEdit()->Text().Text());
    EXPECT_TRUE(dialog->AutoHideCheck()->Checked());
    EXPECT_EQ(c.expectedSize, dialog->SizeEdit()->Value());
    TypeInto(dialog->NameEdit(), "Правка");
    // 20.9 tells truncation from rounding: the bar must get 20, not 21.
    dialog->SizeEdit()->SetValue(20.9);
  });
  Step([&] { Click(test::ModalFormOf<TToolbarPropDialog>()->ButtonOk); });
  Click(page->EditButton());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("Правка", added->Caption());
  EXPECT_EQ(20, added->ButtonSize());
  // Refreshing the combo after the rename must keep the same bar chosen, not fall back to the
  // first.
  EXPECT_EQ(added, page->SelectedToolbar());
  EXPECT_EQ((std::vector<std::string>{"Старая", "Правка"}), ComboTexts(page->ToolbarCombo()));
}

// 41.7 is cut to 41 and 12 stays 12. 0.4 would be cut to 0, so it is raised to the smallest size,
// 1. The cancelled case returns before its expected 0 is looked at.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ToolbarDialogTest,
    ::testing::Values(ToolbarDialogCase{"Fraction", true, 41.7, 41},
                      ToolbarDialogCase{"Whole", true, 12, 12},
                      ToolbarDialogCase{"BelowOne", true, 0.4, 1},
                      ToolbarDialogCase{"Cancelled", false, 41.7, 0}),
    [](const ::testing::TestParamInfo<ToolbarDialogCase>& info) {
      return std::string(info.param.name);
    });

struct DeleteCase {
  const char* name;
  int toolbars;
  // Zero-based position of the bar to delete; must be below toolbars, as it indexes the vector
  // directly.
  int selected;
  int expectedIndex;  // chosen after the delete; -1 for none
};

class DeleteToolbarTest : public ToolbarsPageTest,
                          public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteToolbarTest, DeletingChoosesTheSamePositionOrTheLastAndGivesTheToolsBack) {
  const DeleteCase& c = GetParam();
  TActionTool* tool = AddActionTool("На панели", "Тест");
  std::vector<TSCToolbar*> toolbars;
  for (int i = 0; i < c.toolbars; ++i) {
    toolbars.push_back(AddToolbar("Панель " + std::to_string(i + 1)));
  }
  // The link enters itself in both the tool and the bar, as the counts below show, so no pointer
  // is kept here. It is made before the page opens, so the page loads with the tool already
  // placed.
  new TToolLink(tool, toolbars[c.selected]);
  TToolbarsPropPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(nullptr, page->FindToolItem(tool)) << "placed already";
  page->ToolbarCombo()->SetItemIndex(c.selected);
  Run();
  // Only the selected bar has a link, so one row here proves that the page followed the combo.
  ASSERT_EQ(1, page->PlacementList()->Items()->Count());

  // "Нет" keeps it.
  Step([&] {
    auto* box = test::ModalFormOf<TKRMessageBox>();
    ASSERT_NE(nullptr, box);
    EXPECT_TEXT_EQ("Удаление панели", box->GetCaption()->Text());
    Click(box->ButtonNo);
  });
  Click(page->DeleteButton());
  EXPECT_EQ(c.toolbars, Manager()->GetToolbarCount());

  // Queued only after the first box has closed, so that the refusal and the consent each meet
  // their own message box.
  Step([&] { Click(test::ModalFormOf<TKRMessageBox>()->ButtonYes); });
  Click(page->DeleteButton());
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(c.toolbars - 1, Manager()->GetToolbarCount());
  // Deleting the bar must also remove its links; otherwise the tool would still count as placed
  // and not be offered again.
  EXPECT_EQ(0, tool->GetLinkCount());
  EXPECT_EQ(c.toolbars - 1, page->ToolbarCombo()->GetItems()->Count());
  EXPECT_EQ(c.expectedIndex, page->ToolbarCombo()->GetItemIndex());
  // The index is applied to the manager after the delete, which also checks that combo and manager
  // keep the same order.
  TSCToolbar* chosen = c.expectedIndex >= 0 ? Manager()->GetToolbar(c.expectedIndex) : nullptr;
  EXPECT_EQ(chosen, page->SelectedToolbar());
  // The bars left have no links, so the list must be empty; the deleted bar's row would show up
  // here.
  EXPECT_EQ(chosen ? chosen->GetLinkCount() : 0, page->PlacementList()->Items()->Count());
  EXPECT_NE(nullptr, page->FindToolItem(tool)) << "offered again";
  EXPECT_EQ(chosen != nullptr, page->DeleteToolbarAction()->Enabled());
  EXPECT_EQ(chosen != nullptr, page->EditToolbarAction()->Enabled());
  EXPECT_TRUE(page->AddToolbarAction()->Enabled());
}

// Deleting index 2 of three leaves 0 and 1, so the last, 1, is chosen. Deleting index 1 leaves the
// former third bar at 1, which is chosen. Deleting the only bar leaves nothing, hence -1.
INSTANTIATE_TEST_SUITE_P(Positions, DeleteToolbarTest,
                         ::testing::Values(DeleteCase{"LastOfThree", 3, 2, 1},
                                           DeleteCase{"MiddleOfThree", 3, 1, 1},
                                           DeleteCase{"TheOnlyOne", 1, 0, -1}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Without a session ------------------------------------------------------------------------

TEST_F(ToolbarsPageTest, WithoutASessionThePageIsNotOfferedAndStaysDisabled) {
  AddActionTool("Инструмент", "Тест");
  AddToolbar("Панель");
  TToolbarsPropPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  ASSERT_NE(nullptr, page->Manager());
  // Shows that the tree was filled, so the zero counts after the session ends mean something.
  ASSERT_GT(page->ToolTree()->Items()->Count(), 0);

  // The session ends while the page is open: the page lets go of its tools and tool bars.
  App->StopSession();
  Run();
  EXPECT_EQ(nullptr, page->Manager());
  EXPECT_EQ(0, page->ToolTree()->Items()->Count());
  EXPECT_EQ(0, page->PlacementList()->Items()->Count());
  EXPECT_EQ(0, page->ToolbarCombo()->GetItems()->Count());
  Click(Options->Dialog()->ButtonCancel);
  // The old dialog must be gone, so that the next opening builds its list of pages afresh without
  // a session.
  ASSERT_EQ(nullptr, Options->Dialog());

  EXPECT_FALSE(TToolbarsPropPanel::IsAvailable());
  TAppOptionsDialog* dialog = OpenOptions();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(nullptr, Page<TToolbarsPropPanel>(*dialog));

  // A page made all the same is fully disabled, and its steps do nothing.
  TToolbarsPropPanel orphan;
  // Called by hand, since no dialog shows this page and so nothing else would load it.
  orphan.LoadValues();
  EXPECT_EQ(nullptr, orphan.Manager());
  for (TKRAction* action : {orphan.PlaceAction(), orphan.UnplaceAction(),
                            orphan.AddToolbarAction(), orphan.EditToolbarAction(),
                            orphan.DeleteToolbarAction()}) {
    EXPECT_FALSE(action->Enabled()) << test::Utf8(action->Caption());
  }
  EXPECT_FALSE(orphan.ToolTree()->Enabled());
  EXPECT_FALSE(orphan.PlacementList()->Enabled());
  EXPECT_FALSE(orphan.ToolbarCombo()->Enabled());
  // Called directly, past the disabled actions, so each method must itself cope with having no
  // manager.
  orphan.PlaceSelected();
  orphan.UnplaceSelected();
  orphan.AddToolbar();
  orphan.EditToolbar();
  orphan.DeleteToolbar();
  // No steps are queued in this test, so any modal form would have stalled the script.
  EXPECT_FALSE(Script.Stalled) << "no dialog was shown";
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// --- The next session -------------------------------------------------------------------------

class NextSessionTest : public ToolbarsPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NextSessionTest, ANewToolbarWithToolsIsShownAndComesBackInTheNextSession) {
  const bool docked = GetParam();
  // The options command's tool: every session registers it again.
  auto optionsTool = [this]() -> TActionTool* {
    for (int i = 0; i < Manager()->GetToolCount(); ++i) {
      auto* tool = dynamic_cast<TActionTool*>(Manager()->GetTool(i));
      // Matched by action: the plug-in and its action outlive the session, while the tool is
      // registered anew, so the lambda is called again after the restart.
      if (tool && tool->Action() == Options->Action()) return tool;
    }
    return nullptr;
  };
  TActionTool* tool = optionsTool();
  ASSERT_NE(nullptr, tool);
  TToolbarsPropPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  Step([&] {
    auto* dialog = test::ModalFormOf<TToolbarPropDialog>();
    ASSERT_NE(nullptr, dialog);
    TypeInto(dialog->NameEdit(), "Моя панель");
    Click(dialog->ButtonOk);
  });
  Click(page->AddButton());
  TSCToolbar* toolbar = page->SelectedToolbar();
  ASSERT_NE(nullptr, toolbar);
  // The options tool goes first and the separator second; the links read back at the end must keep
  // that order.
  ClickItem(page->ToolTree(), page->FindToolItem(tool));
  Key(plat::VK_RETURN);
  ClickItem(page->ToolTree(), page->FindToolItem(Spacer()));
  Key(plat::VK_RETURN);
  ASSERT_EQ(2, toolbar->GetLinkCount());
  Click(Dialog->ButtonOk);
  // Without this step the panel stays floating, which the check of IsDocked below confirms for the
  // other case.
  if (docked) {
    toolbar->Panel()->DockTo(Session()->DockHostTop());
    Run();
  }
  auto shownOnScreen = [this, docked](TSCToolbar* bar) {
    TDockToolbar* panel = bar->Panel();
    ASSERT_NE(nullptr, panel);
    // Goes up through all parents, because a visible panel inside a hidden one would still not be
    // seen.
    for (plat::TControl* control = panel; control; control = control->Parent()) {
      EXPECT_TRUE(control->Visible()) << typeid(*control).name();
    }
    const plat::TRect rect = panel->GetScreenRect();
    const plat::TRect main = App->GetMainPanel()->GetScreenRect();
    EXPECT_GT(rect.Width(), 0);
    EXPECT_GT(rect.Height(), 0);
    // Only the top left corner has to lie within the main window; the panel may reach beyond its
    // other edges.
    EXPECT_TRUE(main.Contains({rect.Left, rect.Top})) << rect.Left << "," << rect.Top;
    EXPECT_EQ(docked, panel->IsDocked());
  };
  shownOnScreen(toolbar);

  // From here on the first session's tool and bar pointers are not used; everything is fetched
  // again from the new session.
  App->StopSession();
  Run();
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""});
  Run();
  ASSERT_NE(nullptr, Session());
  // Exactly one: the bar must be restored, and not twice.
  ASSERT_EQ(1, Manager()->GetToolbarCount());
  TSCToolbar* again = Manager()->GetToolbar(0);
  EXPECT_TEXT_EQ("Моя панель", again->Caption());
  ASSERT_EQ(2, again->GetLinkCount());
  // Compared with the tool registered by the new session, so the restored link must have been tied
  // to it and not merely carry a matching caption.
  EXPECT_EQ(optionsTool(), again->GetLink(0)->Tool());
  EXPECT_EQ(Spacer(), again->GetLink(1)->Tool());
  EXPECT_NE(nullptr, again->GetLink(0)->Component());
  shownOnScreen(again);
}

INSTANTIATE_TEST_SUITE_P(Places, NextSessionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Turns the flag into a readable test name: true is the docked run,
                           // false the floating one.
                           return std::string(info.param ? "Docked" : "Floating");
                         });

}  // namespace
}  // namespace kr
