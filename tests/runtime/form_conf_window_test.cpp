// Form configurations in a designer's session in the real window, and a user's session after it.
// A folder made as start.sh makes it, its users reading the designer's form store; the tool
// "Редактор конфигураций форм" stands on a tool bar at the top of the window (put there before
// the program starts). The designer's login by its quick button opens the example's desktop.
// - The tool opens "Конфигурации форм"; "Создать конфигурацию" under the base ("Базовая") opens
//   the new configuration's properties, where its name is typed; Enter on it in the tree and "Да"
//   make it current, and the desktop is opened again.
// - In design mode the form's menu offers "Добавить в конфигурацию: <name>"; "Да" copies the
//   desktop into the configuration and opens it again. A panel made on it ("Создать панель 1")
//   is saved into the configuration as design mode ends.
// - The configuration synchronises the base from it ("Синхронизировать с другой конфигурацией",
//   the base chosen): the desktop's row stands marked for copying as the newer form, and "Ок"
//   copies it. The configuration's properties list the form; Enter on it shows its history.
// After the program ends the store holds the base's copy with the configuration's history, as many
// entries as the history showed; a new start, logged in as the user (who works in the base
// configuration), shows the desktop with the panel. Everything is read off the screen: the menus'
// items and the lists' lines by the ink of their captions, the windows by their frames, the
// controls by colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "designer/configurations/res_conf.h"
#include "foundation/base/utils.h"
#include "design_steps.h"
#include "desktop_screen.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/string_list.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/convert/conv_map.h"
#include "screen_dialogs.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_declarations.h"
#include "support/build_paths.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

// The green of a tick: the current configuration's mark, the picture of "Ок".
bool IsTick(std::uint32_t p) {
  return Green(p) >= 120 && Red(p) < 100 && Blue(p) < 100 && Green(p) - Red(p) >= 60;
}

class FormConfWindowTest : public DesignStepsTest {
 protected:
  // The configuration's name as typed.
  static constexpr const char* kConfName = "Vitrina";
  // The class of the desktops.
  static constexpr std::int32_t kSuperclass = 30;

  // The dialogs of the screen that stand where none of `before` stood.
  static std::vector<TScreenDialog> NewDialogs(const std::vector<TScreenDialog>& now,
                                               const std::vector<TScreenDialog>& before) {
    std::vector<TScreenDialog> fresh;
    for (const TScreenDialog& d : now) {
      const bool old = std::any_of(before.begin(), before.end(), [&d](const TScreenDialog& b) {
        return b.Left == d.Left && b.Top == d.Top && b.Right == d.Right;
      });
      if (!old) fresh.push_back(d);
    }
    return fresh;
  }
  // A dialog that was not on the screen before comes (`what` in the engine's text).
  ::testing::AssertionResult WaitForNewDialog(TRunning& client, const std::string& what,
                                              const std::vector<TScreenDialog>& before,
                                              TScreenDialog& found) {
    return WaitForScreen(
        plat::AnsiToUtf8(what),
        [&](const std::vector<TScreenDialog>& d) {
          const std::vector<TScreenDialog> fresh = NewDialogs(d, before);
          if (fresh.empty()) return false;
          found = fresh.front();
          return true;
        },
        client, kStepLimit);
  }
  // The dialog is no longer on the screen.
  ::testing::AssertionResult WaitForGone(TRunning& client, const std::string& what,
                                         const TScreenDialog& dialog) {
    return WaitForScreen(
        what,
        [&](const std::vector<TScreenDialog>& d) { return NewDialogs({dialog}, d).size() == 1; },
        client, kStepLimit);
  }
  // The largest white panel inside a dialog: its tree or list.
  static bool FindListIn(const TScreenImage& image, const TScreenDialog& dialog,
                         TScreenBox& list) {
    bool found = false;
    for (const TScreenBox& box : FindWhitePanels(image, 60, 40)) {
      if (box.Left <= dialog.Left || box.Right >= dialog.Right || box.Top <= dialog.Top ||
          box.Bottom >= dialog.Bottom) {
        continue;
      }
      if (!found || box.Width() * box.Height() > list.Width() * list.Height()) list = box;
      found = true;
    }
    return found;
  }
  static TScreenBox Inside(const TScreenDialog& d) { return {d.Left, d.Top, d.Right, d.Bottom}; }

  // The cross at the right of a dialog's title bar.
  void ClickCross(const TScreenDialog& dialog) {
    Display_.Click(dialog.Right - 13, dialog.Top + 12);
  }
  // The dialog made the active one by a click on its title, then closed by Esc.
  ::testing::AssertionResult CloseByEscape(TRunning& client, const TScreenDialog& dialog) {
    const auto active = [&dialog](const std::vector<TScreenDialog>& d) {
      return NewDialogs({dialog}, d).empty();
    };
    Display_.Click(dialog.Left + 150, dialog.Top + 12);
    auto shown = WaitForScreen("the dialog active after a click on its title", active, client,
                               kStepLimit);
    if (!shown) return shown;
    Display_.Press("Escape");
    return WaitForScreen(
        "the dialog closed by Esc",
        [&](const std::vector<TScreenDialog>& d) { return !active(d); }, client, kStepLimit);
  }
  // A click on a line of a list, and the list showing it chosen: the highlight behind it.
  ::testing::AssertionResult ChooseLine(TRunning& client, const TTextLine& line) {
    const TPoint at{line.Left + 10, (line.Top + line.Bottom) / 2};
    Display_.Click(at.X, at.Y);
    return WaitForPicture(
        "the line clicked chosen",
        [&](const TScreenImage& i) {
          return Count(i, {line.Left, at.Y, line.Left + 40, at.Y}, IsListHighlight) > 20;
        },
        client, kStepLimit);
  }
};

TEST_F(FormConfWindowTest, DesktopChangedInANewConfigurationReachesTheBaseBySynchronisation) {
  // The folder's users read the designer's form store, as start.sh makes it.
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  ASSERT_NO_FATAL_FAILURE(PlaceToolOnTopBar(
      "run", std::string(TActionTool::kGUIDPrefix) + kResConfEditorActionName, "Конфигурации"));
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  TScreenBox tree;
  ASSERT_TRUE(FindTree(Shown_, tree));
  TScreenBox room;
  ASSERT_NO_FATAL_FAILURE(MakeRoomUnderGrid(designer, tree, room));
  // The panel's place in the room made under the grid, from the tree (a user's desktop may
  // stand lower, without the tool bar).
  const TPoint fromTree{room.Left + 80 - tree.Left, room.Top + 50 - tree.Top};
  const TPoint panel{tree.Left + fromTree.X, tree.Top + fromTree.Y};
  const TScreenBox panelInside{panel.X + 8, panel.Y + 8, panel.X + 31, panel.Y + 31};
  ASSERT_GT(Share(Shown_, {panel.X, panel.Y - 30, panel.X + 120, panel.Y + 40}, IsDesktop), 0.99)
      << "the desktop is not free at (" << panel.X << ", " << panel.Y << ")";
  TPoint tool;
  ASSERT_TRUE(FindToolButton(Shown_, tree, tool)) << "no tool on a tool bar above the desktop";

  // The configurations dialog; the base configuration, chosen as it opens, gets a new one.
  Display_.Click(tool.X, tool.Y);
  TScreenDialog confs;
  ASSERT_TRUE(WaitForNewDialog(designer, "the dialog \"Конфигурации форм\"", {}, confs));
  TScreenBox confsTree;
  ASSERT_TRUE(FindListIn(Shown_, confs, confsTree)) << "no tree in the configurations dialog";
  // The base's line, the tree's first, chosen as the dialog opens: its menu.
  const TPoint base{confsTree.Left + 60, confsTree.Top + 11};
  ASSERT_TRUE(ChooseFromMenu(designer, base, "Создать конфигурацию", 3, 80));
  TScreenDialog props;
  ASSERT_TRUE(WaitForNewDialog(designer, "the new configuration's properties", {confs}, props));
  // The name's edit has the focus.
  Display_.PressWith("Control_L", "a");
  Display_.Type(kConfName);
  TPoint ok;
  ASSERT_TRUE(FindOkButton(Shown_, props, ok)) << "no button OK on the properties";
  Display_.Click(ok.X, ok.Y);
  TTextLine line;
  ASSERT_TRUE(WaitForPicture(
      "the new configuration in the tree",
      [&](const TScreenImage& i) { return FindLine(i, Inside(confs), kConfName, line); },
      designer, kStepLimit));

  // Enter on the new configuration makes it current after "Да": the current mark moves to it
  // (where its text began), and the desktop opens again.
  ASSERT_TRUE(ChooseLine(designer, line));
  Display_.Press("Return");
  ASSERT_TRUE(WaitForSmallDialog(plat::AnsiToUtf8("the question \"Смена конфигурации\""), designer,
                                 true));
  Display_.Press("Return");
  ASSERT_TRUE(WaitForPicture(
      "the current mark beside the new configuration",
      [&](const TScreenImage& i) {
        return Count(i, {line.Left - 4, line.Top, line.Left + 30, line.Bottom}, IsTick) > 10 &&
               Count(i, {confsTree.Left, confsTree.Top, confsTree.Right, line.Top - 4},
                     IsTick) == 0;
      },
      designer, kStepLimit));
  ClickCross(confs);
  ASSERT_TRUE(WaitForMode(designer, false));

  // Design mode: the desktop added to the configuration, a panel made on it, saved as design
  // mode ends.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));
  ASSERT_TRUE(ChooseFromMenu(designer, panel,
                             std::string("Добавить в конфигурацию: ") + kConfName));
  ASSERT_TRUE(WaitForSmallDialog(
      plat::AnsiToUtf8("the question \"Добавление в конфигурацию\""), designer, true));
  Display_.Press("Return");
  ASSERT_TRUE(WaitForSmallDialog("the question answered", designer, false));
  ASSERT_TRUE(WaitForMode(designer, true));
  ASSERT_TRUE(ChooseFromMenu(designer, panel, "Создать панель 1"));
  ASSERT_TRUE(WaitForPicture(
      "the new panel's grey",
      [&](const TScreenImage& i) { return Share(i, panelInside, IsPanelGrey) > 0.8; }, designer,
      kStepLimit));
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false));

  // The configuration synchronises the base from it: the chooser offers the base first.
  Display_.Click(tool.X, tool.Y);
  ASSERT_TRUE(WaitForNewDialog(designer, "the dialog \"Конфигурации форм\" again", {}, confs));
  ASSERT_TRUE(WaitForLine(designer, Inside(confs), kConfName, line));
  const TPoint conf{line.Left + 10, (line.Top + line.Bottom) / 2};
  ASSERT_TRUE(ChooseLine(designer, line));
  ASSERT_TRUE(ChooseFromMenu(designer, conf, "Синхронизировать с другой конфигурацией", 3, 80));
  TScreenDialog chooser;
  ASSERT_TRUE(WaitForNewDialog(designer, "the chooser \"Выбор конфигурации\"", {confs}, chooser));
  Display_.Press("Return");
  TScreenDialog sync;
  ASSERT_TRUE(WaitForNewDialog(designer, "the dialog \"Синхронизация конфигураций\"",
                               {confs, chooser}, sync));
  // Its list: the desktops' class and the desktop, marked for copying (the arrow in the column
  // "Действие", the third: 150 and 40 pixels of the first two in).
  TScreenBox syncList;
  ASSERT_TRUE(FindListIn(Shown_, sync, syncList)) << "no list in the synchronisation";
  const std::vector<TTextLine> rows = ReadTextLines(Shown_, syncList);
  ASSERT_EQ(2u, rows.size()) << "the synchronisation lists " << rows.size() << " lines";
  EXPECT_GT(Count(Shown_, {syncList.Left + 190, rows[1].Top, syncList.Left + 230, rows[1].Bottom},
                  IsColoured),
            10)
      << "the desktop's row is not marked for copying";
  ASSERT_TRUE(FindOkButton(Shown_, sync, ok)) << "no button OK on the synchronisation";
  Display_.Click(ok.X, ok.Y);
  ASSERT_TRUE(WaitForGone(designer, "the synchronisation closed by OK", sync));

  // The configuration's properties list the desktop; Enter on it shows its history.
  ASSERT_TRUE(ChooseFromMenu(designer, conf, "Редактировать свойства конфигурации", 3, 80));
  ASSERT_TRUE(WaitForNewDialog(designer, "the configuration's properties", {confs}, props));
  TScreenBox formList;
  ASSERT_TRUE(FindListIn(Shown_, props, formList)) << "no form list in the properties";
  // The list: the desktops' class, the desktop under it.
  std::vector<TTextLine> listed = ReadTextLines(Shown_, formList);
  ASSERT_EQ(2u, listed.size()) << "the properties list " << listed.size() << " lines";
  Display_.Click(listed[1].Left + 10, (listed[1].Top + listed[1].Bottom) / 2);
  Display_.Press("Return");
  TScreenDialog history;
  ASSERT_TRUE(WaitForNewDialog(designer, "the dialog \"История изменения формы\"",
                               {confs, props}, history));
  TScreenBox historyList;
  ASSERT_TRUE(FindListIn(Shown_, history, historyList)) << "no list in the history";
  const TScreenImage historyShown = Shown_;
  const std::vector<TTextLine> entries = ReadTextLines(historyShown, historyList);

  // The history, the properties and the configurations dialog closed by Esc, each made the
  // active one first by a click on its title.
  for (const TScreenDialog* open : {&history, &props, &confs}) {
    ASSERT_TRUE(CloseByEscape(designer, *open));
  }
  ASSERT_TRUE(WaitForPicture(
      "the desktop's tree uncovered",
      [&](const TScreenImage& i) {
        TScreenBox now;
        return Seen_.empty() && FindTree(i, now) && now.Left == tree.Left && now.Top == tree.Top;
      },
      designer, kStepLimit));
  ASSERT_TRUE(Quit(designer));

  // The store: the base holds the desktop with the configuration's history, the one the dialog
  // showed.
  {
    TFRConfManager manager(Path("run/ScenarioDesigner.stg"), Path("run/FormsDesigner"));
    TFRConfiguration* made = manager.ConfigurationByName(kConfName);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(manager.BaseConfiguration()->GUID, made->ParentGUID);
    EXPECT_EQ(0, made->Type);
    EXPECT_EQ(manager.BaseConfiguration(), manager.ActiveConfiguration());
    plat::TStringList forms;
    manager.ListFormRecords(kFormRecordDecl, kSuperclass, made->GUID, forms);
    ASSERT_EQ(1, forms.Count());
    TGUID guid;
    ASSERT_TRUE(HexToBytes16(forms.Strings(0), &guid));
    const TFormKey key = MakeFormKey(kSuperclass, guid);
    EXPECT_EQ(kHistoriesEqual, CompareFormHistories(*made, *manager.BaseConfiguration(), key));
    std::unique_ptr<TFormHistory> stored = ReadConfigurationFormHistory(*made, key);
    ASSERT_NE(nullptr, stored);
    ASSERT_EQ(static_cast<std::size_t>(stored->Count()), entries.size());
    // The last entry is the designer's save: its date and time as the dialog's last line.
    const std::string saved = plat::DateTimeToStr(stored->GetRec(stored->Count() - 1)->Saved);
    EXPECT_LT(InkDistance(historyShown, entries.back(), historyList.Right, CaptionInk(saved)),
              0.3)
        << "the history's last line differs from " << saved;
  }

  // The user's session opens the base configuration: the desktop shows the panel.
  TRunning& user = Start("korvalenta-user", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsUser(user));
  ASSERT_TRUE(WaitForMode(user, false));
  ASSERT_TRUE(FindTree(Shown_, tree));
  const TPoint usersPanel{tree.Left + fromTree.X, tree.Top + fromTree.Y};
  EXPECT_TRUE(WaitForPicture(
      "the user's desktop with the panel",
      [&](const TScreenImage& i) {
        return Share(i, {usersPanel.X + 8, usersPanel.Y + 8, usersPanel.X + 31, usersPanel.Y + 31},
                     IsPanelGrey) > 0.8;
      },
      user, kStepLimit));
}

}  // namespace
}  // namespace kr
