/*
 * Checks the file choosers from three sides: the parsing of filter and name texts, the listing and
 * folder moves of a chooser built directly, and whole modal runs started with RunFileChooser or
 * through the GUI hooks. A modal run blocks its caller, so a test first queues its clicks, keys
 * and checks in Script.Steps and then starts the run, which consumes them in order. Input goes
 * through the headless backend, and time moves when a step advances the manual clock. Errors
 * raised inside a run reach the Errors list through the application's handler, while a chooser
 * called directly throws into the test.
 */
#include "ui/dialogs/file_chooser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/test_font.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "ui/controls/desktop.h"
#include "ui/controls/edit.h"
#include "ui/controls/form_fixture.h"
#include "ui/dialogs/main_desktop.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"
#include "ui/ui_module.h"

namespace kr::test {
namespace {

using Names = std::vector<std::string>;

// A folder of files on disk, the choosers on a headless desktop that is the main form, a script
// that drives their modal runs and the errors the application would show.
class FileChooserTest : public TempFolderTest {
 protected:
  // The files are chosen to tell the listing rules apart: an upper-case extension, a Cyrillic
  // name, a dot file, a non-empty sub-folder and an empty one. They must exist before a chooser
  // lists the folder. The application is initialized before the desktop is shown, and the script
  // is installed once both are there.
  void SetUp() override {
    TempFolderTest::SetUp();
    Put("a.txt", "a");
    Put("b.TXT", "b");
    Put("c.png", "c");
    Put("Отчёт.txt", "r");
    Put(".hidden.txt", "h");
    Put("sub/d.txt", "d");
    MakeFolder("Папка");
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    // The raw pointers are taken before the unique_ptrs are moved into the application, which owns
    // both objects from then on. They are for use by the steps and must not be used after
    // Finalize.
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    plat::Application().OnException = [this](const std::exception& error) {
      // An engine exception is recorded by its Message, the same engine text that plat::Format
      // builds, so tests can compare the two directly. Other exceptions give their what() text.
      const auto* engine = dynamic_cast<const plat::Exception*>(&error);
      Errors.push_back(engine ? engine->Message : error.what());
    };
    Desktop = ShowMainDesktop(640, 480, nullptr, false);
    Script.Install();
    RunMessages();
  }
  void TearDown() override {
    // The desktop is destroyed while the application is still initialized, and MainForm is cleared
    // next so that it does not keep pointing at the destroyed form. Finalize comes after both.
    Desktop.reset();
    plat::Application().MainForm = nullptr;
    FormManager().SetAppActive(true);
    plat::Application().Finalize();
    plat::UseTestFont(false);
    TempFolderTest::TearDown();
  }

  void RunMessages() { plat::Application().ProcessMessages(); }

  plat::TFileDialogOptions InFolder(const std::string& filter = {}) const {
    plat::TFileDialogOptions options;
    options.InitialDir = Path();
    options.Filter = filter;
    return options;
  }

  // The chooser that runs modally now; the steps fail when there is none.
  static TKRFileChooser* Modal() {
    if (auto* chooser = ModalFormOf<TKRFileChooser>()) return chooser;
    ADD_FAILURE() << "no chooser runs";
    return nullptr;
  }
  // The modal question over the chooser.
  static TKRCustomDialog* ModalQuestion() {
    // Looks through the registered panels for a form that is modal and is a dialog. The chooser
    // below the question is modal as well, so it has to be excluded by type. The result is null
    // when no question is up, and the caller must check it.
    for (TKRCustomPanel* panel : PanelRegistry()) {
      TKRCustomForm* form = panel->AsForm();
      if (form && form->IsModal() && !dynamic_cast<TKRFileChooser*>(form)) {
        if (auto* dialog = dynamic_cast<TKRCustomDialog*>(form)) return dialog;
      }
    }
    return nullptr;
  }

  // A step: a script action on the running chooser.
  template <class F>
  void Step(F action) {
    // The action is copied into the queued step, since it runs long after Step has returned.
    // Without a running chooser the test is marked as failed and the action is skipped, so an
    // action can rely on its reference.
    Script.Steps.push_back([action] {
      if (TKRFileChooser* chooser = Modal()) action(*chooser);
    });
  }
  // Steps that click (or double click) a list entry and let the list take it.
  void ClickEntry(const std::string& name, plat::TShiftState shift = 0, bool twice = false) {
    // Name and flags are captured by value because the step runs later, inside the modal run. The
    // entry is looked up at that moment too, so it may belong to a folder that an earlier step
    // opened.
    Script.Steps.push_back([this, name, shift, twice] {
      TKRFileChooser* chooser = Modal();
      if (!chooser) return;
      TKRTreeItem* item = chooser->FindEntry(name);
      if (!item) {
        ADD_FAILURE() << "no entry " << plat::AnsiToUtf8(name);
        return;
      }
      TKRTree* list = chooser->EntryList();
      // The row is scrolled into view before its rectangle is read, because a rectangle taken
      // earlier would give the place the row had before scrolling. VisibleItems is called here
      // although its result is dropped.
      list->MakeItemVisible(item);
      list->VisibleItems();
      const plat::TRect row = item->RowRect();
      // The point is 30 to the right of the row's left edge and halfway down: a row from 20 to 40
      // is clicked at 30. It is turned into screen coordinates, which is what the backend's Click
      // is given.
      const plat::TPoint p =
          list->ClientPanel()->ClientToScreen({row.Left + 30, (row.Top + row.Bottom) / 2});
      // Shift is held as a real key around the click and released afterwards, so that it does not
      // leak into later steps. Other flags in shift have no effect here.
      if (shift & plat::ssShift) Backend->KeyDown(plat::VK_SHIFT);
      Backend->Click(p);
      if (twice) Backend->Click(p);
      if (shift & plat::ssShift) Backend->KeyUp(plat::VK_SHIFT);
    });
    // Time passes in a step of its own. The two clicks of a double click share one clock reading,
    // while this advance keeps the next queued click from being paired with the last one.
    Script.Steps.push_back([this] { Clock->Advance(1000); });
  }
  void PressKey(std::uint16_t key, plat::TShiftState shift = 0) {
    Script.Steps.push_back([this, key, shift] {
      // Ctrl is the one modifier handled here; other flags are ignored. It goes down before the
      // key and up after it, so the next key is pressed without it.
      if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
      Backend->Key(key);
      if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    });
  }
  // Types engine text into the focused control.
  void Type(const std::string& text) {
    Script.Steps.push_back([this, text] { Backend->TypeText(plat::AnsiToUtf8(text)); });
  }
  // Accepts by Ctrl+Enter and so needs no button position. ClickOk covers the same action with the
  // mouse.
  void Ok() { PressKey(plat::VK_RETURN, plat::ssCtrl); }
  // A click on the chooser's OK button.
  void ClickOk() {
    Step([this](TKRFileChooser& chooser) {
      TKRButton* ok = chooser.ButtonOk;
      Backend->Click(ok->ClientToScreen({ok->Width() / 2, ok->Height() / 2}));
    });
    Script.Steps.push_back([this] { Clock->Advance(1000); });
  }
  void Cancel() { PressKey(plat::VK_ESCAPE); }

  // Queue the steps before calling this, for it returns when the modal run has ended. The steps
  // must also end the run, by a choice or by Cancel; otherwise the script runs dry and Stalled
  // fails the test.
  bool Choose(TFileChooserKind kind, const plat::TFileDialogOptions& options, Names& names) {
    const bool chosen = RunFileChooser(kind, options, names);
    EXPECT_FALSE(Script.Stalled) << "the chooser waited for more than the script gave";
    return chosen;
  }

  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  forms::TModalScript Script;
  Names Errors;
};

// --- Filter texts and chosen names ---

TEST(FileFilter, GroupsOfFilterTexts) {
  struct Case {
    const char* Filter;
    std::vector<std::pair<std::string, Names>> Groups;
  };
  // A filter is a row of name|masks pairs, with masks parted by ";". An empty filter still gives
  // one group, so a chooser has something to show. An empty mask list stands for every file, as
  // the group of the empty text and the last group without masks show.
  const Case cases[] = {
      {"", {{"Все файлы (*.*)", {}}}},
      {"Картинки|*.png;*.jpg|Все|*.*", {{"Картинки", {"*.png", "*.jpg"}}, {"Все", {"*.*"}}}},
      // Blanks around masks and empty masks go; a trailing "|" adds nothing.
      {" Тексты | *.txt ; ;*.log |", {{"Тексты", {"*.txt", "*.log"}}}},
      // A last name without masks shows every file.
      {"Тексты|*.txt|Прочие", {{"Тексты", {"*.txt"}}, {"Прочие", {}}}},
      // A group without a name is named after its masks.
      {"|*.kri", {{"*.kri", {"*.kri"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::AnsiToUtf8(c.Filter));
    const std::vector<TFileFilterGroup> groups = ParseFileFilter(c.Filter);
    // The sizes are asserted, not just expected, because the loop below indexes both lists by the
    // same i.
    ASSERT_EQ(groups.size(), c.Groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].Name, c.Groups[i].first);
      EXPECT_EQ(groups[i].Masks, c.Groups[i].second);
    }
  }
}

TEST(FileFilter, MatchingIgnoresCaseAlsoOfCyrillicNames) {
  struct Case {
    const char* Masks;
    const char* Name;
    bool Matches;
  };
  // A mask has to cover the whole name: "*.txt" rejects "a.txt.bak", and "?" takes exactly one
  // character, so "data12.tbl" fails. "*.*" also takes a name without a dot, such as README. Case
  // is folded but letters are not merged, so "е" in a mask does not match "Ё".
  const Case cases[] = {
      {"*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG;*.KRI", "photo.jpeg", true},
      {"*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG;*.KRI", "photo.jpe", false},
      {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.*", "README", true},
      {"отчёт*.txt", "ОТЧЁТ за май.TXT", true},
      {"отчет*.txt", "ОТЧЁТ.txt", false},
      {"data?.tbl", "data1.tbl", true},
      {"data?.tbl", "data12.tbl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::AnsiToUtf8(std::string(c.Masks) + " / " + c.Name));
    // The "x|" in front gives the masks a group name, which makes the text a filter of exactly one
    // group.
    const std::vector<TFileFilterGroup> groups = ParseFileFilter(std::string("x|") + c.Masks);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].Matches(c.Name), c.Matches);
  }
}

TEST(FileFilter, NamesOfTheNameEdit) {
  struct Case {
    const char* Text;
    Names Expected;
  };
  // Text without quotes is one name, inner blanks included, with the outer blanks cut. Once quotes
  // appear, each quoted part is a name, an empty pair is dropped and a bare rest such as d.txt
  // counts as a name of its own.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {" мой файл.txt ", {"мой файл.txt"}},
      {"\"a.txt\" \"b c.txt\"", {"a.txt", "b c.txt"}},
      {"\"a.txt\"\"b.txt\"", {"a.txt", "b.txt"}},
      {"\"a.txt\" \"\" d.txt", {"a.txt", "d.txt"}},
      // An unclosed quote runs to the end.
      {"\"a.txt\" \"b.txt", {"a.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::AnsiToUtf8(c.Text));
    EXPECT_EQ(SplitChosenNames(c.Text), c.Expected);
  }
}

// --- The list ---

TEST_F(FileChooserTest, ListShowsFoldersThenTheFilesOfTheChosenGroup) {
  TKRFileChooser chooser(TFileChooserKind::fckOpen,
                         InFolder("Тексты|*.txt|Картинки|*.png;*.jpg|Прочие"));
  EXPECT_EQ(chooser.Folder(), Path());
  EXPECT_EQ(chooser.FolderEdit()->Text().Text(), Path());
  struct Case {
    int Group;
    Names Entries;
  };
  // Hidden entries never show; Cyrillic names come after Latin ones as their letters do.
  const Case cases[] = {
      {0, {"..", "sub", "Папка", "a.txt", "b.TXT", "Отчёт.txt"}},
      {1, {"..", "sub", "Папка", "c.png"}},
      {2, {"..", "sub", "Папка", "a.txt", "b.TXT", "c.png", "Отчёт.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Group);
    // Changing the combo box is enough to refill the list; no Refresh is called. In group 0 c.png
    // goes away while b.TXT stays, and the folders stay in all three groups because masks apply to
    // files.
    chooser.FilterCombo()->SetItemIndex(c.Group);
    EXPECT_EQ(chooser.FilterIndex(), c.Group);
    EXPECT_EQ(chooser.EntryNames(), c.Entries);
  }
  // Index 7 lies beyond the three groups, and the chooser ends on a valid index, the last one.
  chooser.SetFilterIndex(7);
  EXPECT_EQ(chooser.FilterIndex(), 2);

  TKRFileChooser folders(TFileChooserKind::fckFolder, InFolder("Тексты|*.txt"));
  // A folder chooser leaves files out even when a filter is given, and it has neither a name edit
  // nor a filter box. Both accessors return null for this kind, so code shared between kinds must
  // check them. The extra parentheses keep the commas of the list from splitting the macro's
  // arguments.
  EXPECT_EQ(folders.EntryNames(), (Names{"..", "sub", "Папка"}));
  EXPECT_EQ(folders.NameEdit(), nullptr);
  EXPECT_EQ(folders.FilterCombo(), nullptr);
}

TEST_F(FileChooserTest, StartingFolder) {
  struct Case {
    const char* Name;
    std::string InitialDir;
    std::string FileName;
    std::string Folder;
    std::string Edit;
  };
  // The folder part of FileName is joined to InitialDir unless it is absolute, in which case it
  // replaces it; the last part goes to the name edit. For a missing folder the chooser climbs
  // until one exists: sub/нет/глубже, then sub/нет, then sub. The file name survives that climb.
  const Case cases[] = {
      {"the initial folder", Path("sub"), "", Path("sub"), ""},
      {"a relative file name in the initial folder", Path("sub"), "d.txt", Path("sub"), "d.txt"},
      {"a relative folder of the file name inside the initial one", Path(), "sub/d.txt",
       Path("sub"), "d.txt"},
      {"an absolute folder of the file name wins", Path("sub"), Path("Папка/x.txt"),
       Path("Папка"), "x.txt"},
      {"the folder of the file name", "", Path("Папка/новый.txt"), Path("Папка"), "новый.txt"},
      {"a missing folder gives way to its nearest parent", Path("sub/нет/глубже"), "x.txt",
       Path("sub"), "x.txt"},
      {"a folder written with backslashes", Path() + "\\Папка", "", Path("Папка"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TFileDialogOptions options;
    options.InitialDir = c.InitialDir;
    options.FileName = c.FileName;
    TKRFileChooser chooser(TFileChooserKind::fckSave, options);
    EXPECT_EQ(chooser.Folder(), c.Folder);
    EXPECT_EQ(chooser.NameEdit()->Text().Text(), c.Edit);
  }
}

TEST_F(FileChooserTest, FolderNavigation) {
  TKRFileChooser chooser(TFileChooserKind::fckOpen, InFolder());
  // OpenFolder takes a name relative to the shown folder as well as an absolute path, as the next
  // call with Path("sub") shows. An empty folder still lists "..".
  chooser.OpenFolder("Папка");
  EXPECT_EQ(chooser.Folder(), Path("Папка"));
  EXPECT_EQ(chooser.EntryNames(), Names{".."});
  chooser.OpenParent();
  EXPECT_EQ(chooser.Folder(), Path());
  chooser.OpenFolder(Path("sub"));
  EXPECT_EQ(chooser.EntryNames(), (Names{"..", "d.txt"}));

  // A missing folder is refused and the shown one stays.
  try {
    // The message repeats the text as it was passed, not the resolved path. The check happens
    // before the chooser changes its state, so folder and list are both as they were.
    chooser.OpenFolder("../нет");
    ADD_FAILURE() << "a missing folder was opened";
  } catch (const plat::Exception& error) {
    EXPECT_EQ(error.Message, plat::Format(TKRFileChooser::kFolderMissing, {"../нет"}));
  }
  EXPECT_EQ(chooser.Folder(), Path("sub"));
  EXPECT_EQ(chooser.EntryNames(), (Names{"..", "d.txt"}));

  // A file made meanwhile shows after a refresh; the root has no way up.
  Put("sub/e.txt", "e");
  chooser.Refresh();
  EXPECT_EQ(chooser.EntryNames(), (Names{"..", "d.txt", "e.txt"}));
  chooser.OpenFolder("/");
  EXPECT_EQ(chooser.Folder(), "/");
  EXPECT_EQ(chooser.FindEntry(".."), nullptr);
  // Going up from the root is a quiet no-op, not an error.
  chooser.OpenParent();
  EXPECT_EQ(chooser.Folder(), "/");
}

// A folder of any size is not read whole: the list stops at its cap, and a last line says so; a
// folder that fits has no such line, and choosing the line does nothing.
TEST_F(FileChooserTest, AHugeFolderIsListedUpToItsCapWithALineThatSaysSo) {
  const int cap = TKRFileChooser::kMaxListedEntries;
  MakeFolder("many");
  // The loop runs to cap inclusive and so makes cap + 1 files, one too many. With a cap of 3 that
  // is 4 files and 5 names: "..", three entries and the closing line.
  for (int i = 0; i <= cap; ++i) Put("many/" + std::to_string(i) + ".txt", "");
  TKRFileChooser chooser(TFileChooserKind::fckOpen, InFolder());
  chooser.OpenFolder("many");
  Names names = chooser.EntryNames();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(cap) + 2);  // "..", the entries, the line
  const std::string line = plat::Format(TKRFileChooser::kListingCut, {std::int64_t{cap}});
  EXPECT_EQ(names.back(), line);
  EXPECT_EQ(names.front(), "..");

  // With one file less the folder holds exactly cap files. In the example with a cap of 3 the list
  // is then ".." and three entries, 4 names, and the last one is a real file.
  ASSERT_TRUE(plat::DeleteFile(Path("many/0.txt")));
  chooser.Refresh();
  names = chooser.EntryNames();
  EXPECT_EQ(names.size(), static_cast<std::size_t>(cap) + 1);
  EXPECT_NE(names.back(), line);
}

// --- Modal runs ---

TEST_F(FileChooserTest, DoubleClickOnAFileChoosesIt) {
  Names names;
  // No OK step follows, because the double click on a file ends the run by itself.
  ClickEntry("Отчёт.txt", 0, true);
  EXPECT_TRUE(Choose(TFileChooserKind::fckOpen, InFolder(), names));
  EXPECT_EQ(names, Names{Path("Отчёт.txt")});
  EXPECT_TRUE(Errors.empty());
}

TEST_F(FileChooserTest, DoubleClicksGoThroughFoldersAndUp) {
  Names names;
  ClickEntry("sub", 0, true);
  ClickEntry("..", 0, true);
  ClickEntry("Папка", 0, true);
  Step([this](TKRFileChooser& chooser) { EXPECT_EQ(chooser.Folder(), Path("Папка")); });
  ClickEntry("..", 0, true);
  ClickEntry("sub", 0, true);
  // A single click selects the file and leaves the chooser open, so this run needs the OK button
  // to end.
  ClickEntry("d.txt");
  ClickOk();
  EXPECT_TRUE(Choose(TFileChooserKind::fckOpen, InFolder(), names));
  EXPECT_EQ(names, Names{Path("sub/d.txt")});
}

TEST_F(FileChooserTest, SeveralFilesAtOnce) {
  struct Case {
    const char* Name;
    TFileChooserKind Kind;
    Names Chosen;
  };
  const Case cases[] = {
      {"several files", TFileChooserKind::fckOpenMany,
       {Path("a.txt"), Path("c.png"), Path("Отчёт.txt")}},
      {"one file keeps the last pressed", TFileChooserKind::fckOpen, {Path("Отчёт.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClickEntry("a.txt");
    // A Shift click adds the one clicked entry and does not select a range: b.TXT is listed
    // between a.txt and c.png and is still missing from the expected names.
    ClickEntry("c.png", plat::ssShift);
    // A folder among them is no file chosen.
    ClickEntry("sub", plat::ssShift);
    ClickEntry("Отчёт.txt", plat::ssShift);
    // Capturing c by reference is fine since the step runs inside Choose, in the same round of the
    // loop. The name edit quotes names when several may be chosen and shows a plain name
    // otherwise.
    Step([&c](TKRFileChooser& chooser) {
      const std::string expected = c.Kind == TFileChooserKind::fckOpenMany
                                       ? "\"a.txt\" \"c.png\" \"Отчёт.txt\""
                                       : "Отчёт.txt";
      EXPECT_EQ(chooser.NameEdit()->Text().Text(), expected);
    });
    Ok();
    Names names;
    EXPECT_TRUE(Choose(c.Kind, InFolder("Все|*.*"), names));
    EXPECT_EQ(names, c.Chosen);
  }
}

TEST_F(FileChooserTest, CancelChoosesNothing) {
  const TFileChooserKind kinds[] = {TFileChooserKind::fckOpen, TFileChooserKind::fckOpenMany,
                                    TFileChooserKind::fckSave, TFileChooserKind::fckFolder};
  for (TFileChooserKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ClickEntry("..");
    Cancel();
    // The list starts with a marker to show that a cancelled run leaves the caller's names
    // untouched, not emptied.
    Names names{"kept"};
    EXPECT_FALSE(Choose(kind, InFolder(), names));
    EXPECT_EQ(names, Names{"kept"});
  }
}

TEST_F(FileChooserTest, WithoutAMainFormNothingIsShown) {
  // The script has no steps here, so a chooser that did open would stall it. RunFileChooser has to
  // return false before any modal run starts.
  plat::Application().MainForm = nullptr;
  Names names;
  EXPECT_FALSE(RunFileChooser(TFileChooserKind::fckOpen, InFolder(), names));
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TRUE(names.empty());
}

TEST(FileChooserWithoutGui, ChoosesNothing) {
  // This test uses no fixture and needs an application that is not initialized. That holds after
  // fixture tests as well, because their TearDown finalizes it.
  ASSERT_FALSE(plat::Application().Initialized());
  Names names;
  EXPECT_FALSE(RunFileChooser(TFileChooserKind::fckOpen, {}, names));
  EXPECT_TRUE(names.empty());
}

TEST_F(FileChooserTest, FolderChoice) {
  struct Case {
    const char* Name;
    std::function<void()> Script;
    std::string Chosen;
  };
  // Each script only queues steps, and the loop adds the OK that ends the run. A selected
  // sub-folder is preferred to the shown folder, but a selected ".." is not and leaves the shown
  // folder as the choice.
  const Case cases[] = {
      {"the shown folder", [] {}, Path()},
      {"the selected sub-folder", [this] { ClickEntry("Папка"); }, Path("Папка")},
      {"the folder gone into", [this] { ClickEntry("sub", 0, true); }, Path("sub")},
      {"the parent entry is no choice", [this] { ClickEntry(".."); }, Path()},
      {"a folder typed into the folder edit, then OK",
       [this] {
         // This case takes two OKs. The first finds a new folder in the edit and just goes there,
         // which the step after it checks on the still running chooser; the OK added by the loop
         // then chooses that folder.
         Step([this](TKRFileChooser& chooser) {
           chooser.FolderEdit()->SetTextSilently(Path("Папка"));
         });
         Ok();
         Step([this](TKRFileChooser& chooser) { EXPECT_EQ(chooser.Folder(), Path("Папка")); });
       },
       Path("Папка")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Script();
    Ok();
    // The string works both ways: it carries the starting folder in and the chosen folder out.
    std::string folder = Path();
    plat::TGuiHooks hooks = WithFileChoosers({});
    ASSERT_TRUE(hooks.SelectFolder("Выбор", folder));
    EXPECT_EQ(folder, c.Chosen);
  }
}

TEST_F(FileChooserTest, NamesTypedIntoTheEdits) {
  struct Case {
    const char* Name;
    std::string Typed;
    std::string Chosen;
  };
  const Case cases[] = {
      {"a Cyrillic name", "Отчёт.txt", Path("Отчёт.txt")},
      {"a relative path", "sub/d.txt", Path("sub/d.txt")},
      {"an absolute path", Path("sub/d.txt"), Path("sub/d.txt")},
      {"a quoted name", "\"a.txt\"", Path("a.txt")},
      {"a name the filter hides", "c.png", Path("c.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // No step sets the focus, so the text lands in the control focused when the chooser opens,
    // which is the name edit. Enter then accepts it. The filter limits what is listed, not what
    // may be typed, so c.png is accepted under a *.txt filter.
    Type(c.Typed);
    PressKey(plat::VK_RETURN);
    Names names;
    EXPECT_TRUE(Choose(TFileChooserKind::fckOpen, InFolder("Тексты|*.txt"), names));
    EXPECT_EQ(names, Names{c.Chosen});
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(FileChooserTest, AFolderNamedInTheNameEditIsOpened) {
  // Enter on the name of a folder goes into it and clears the edit, so the next text does not have
  // to replace the old one. From Папка, "../sub" resolves to the sibling sub, and d.txt is then
  // looked up there.
  Type("Папка");
  PressKey(plat::VK_RETURN);
  Step([this](TKRFileChooser& chooser) {
    EXPECT_EQ(chooser.Folder(), Path("Папка"));
    EXPECT_EQ(chooser.NameEdit()->Text().Text(), "");
  });
  Type("../sub");
  PressKey(plat::VK_RETURN);
  Type("d.txt");
  PressKey(plat::VK_RETURN);
  Names names;
  EXPECT_TRUE(Choose(TFileChooserKind::fckOpen, InFolder(), names));
  EXPECT_EQ(names, Names{Path("sub/d.txt")});
}

TEST_F(FileChooserTest, MissingNamesKeepTheChooserOpen) {
  struct Case {
    const char* Name;
    TFileChooserKind Kind;
    std::function<void(TKRFileChooser&)> Fill;
    std::string Error;
  };
  // One missing name refuses the whole choice: with "a.txt" and "нет.txt" the error names the
  // second, and a.txt is not returned either. When saving, the file itself may be missing but its
  // folder may not.
  const Case cases[] = {
      {"a file to open", TFileChooserKind::fckOpen,
       [](TKRFileChooser& chooser) { chooser.NameEdit()->SetTextSilently("нет.txt"); },
       plat::Format(TKRFileChooser::kFileMissing, {"нет.txt"})},
      {"one of several files", TFileChooserKind::fckOpenMany,
       [](TKRFileChooser& chooser) {
         chooser.NameEdit()->SetTextSilently("\"a.txt\" \"нет.txt\"");
       },
       plat::Format(TKRFileChooser::kFileMissing, {"нет.txt"})},
      {"the folder of a file to save", TFileChooserKind::fckSave,
       [](TKRFileChooser& chooser) { chooser.NameEdit()->SetTextSilently("нет/x.txt"); },
       plat::Format(TKRFileChooser::kFolderMissing, {Path("нет")})},
      {"a folder typed into the folder edit", TFileChooserKind::fckFolder,
       [this](TKRFileChooser& chooser) {
         chooser.FolderEdit()->SetTextSilently(Path("нет"));
       },
       plat::Format(TKRFileChooser::kFolderMissing, {Path("нет")})},
      {"a chosen sub-folder removed meanwhile", TFileChooserKind::fckFolder,
       [this](TKRFileChooser& chooser) {
         // The entry is selected first and its folder removed from disk afterwards, so the list
         // still shows it. The failure therefore has to come from a check made at OK. Папка is
         // empty, as remove requires of a directory.
         chooser.EntryList()->SelectItem(chooser.FindEntry("Папка"));
         std::filesystem::remove(SystemPath("Папка"));
       },
       plat::Format(TKRFileChooser::kFolderMissing, {Path("Папка")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeFolder("Папка");
    // The step below expects exactly one error, so messages from the previous case must be gone.
    Errors.clear();
    Step(c.Fill);
    Ok();
    Step([this, &c](TKRFileChooser& chooser) {
      EXPECT_EQ(Errors, Names{c.Error});
      EXPECT_TRUE(chooser.IsModal());
      // A refused choice leaves the modal result at mrNone, and this is what keeps the run going
      // until Cancel ends it.
      EXPECT_EQ(chooser.ModalResult(), mrNone);
      EXPECT_EQ(chooser.Folder(), Path());
    });
    Cancel();
    Names names;
    EXPECT_FALSE(Choose(c.Kind, InFolder(), names));
    EXPECT_TRUE(names.empty());
  }
}

TEST_F(FileChooserTest, AMissingFolderTypedIntoTheFolderEditIsRefused) {
  Step([this](TKRFileChooser& chooser) {
    // Type sends text to the focused control, so the folder edit takes the focus first. It is
    // emptied so that the typed path does not join the old one.
    chooser.FolderEdit()->SetFocus();
    chooser.FolderEdit()->SetTextSilently("");
  });
  Type(Path("нет"));
  PressKey(plat::VK_RETURN);
  Step([this](TKRFileChooser& chooser) {
    EXPECT_EQ(Errors, Names{plat::Format(TKRFileChooser::kFolderMissing, {Path("нет")})});
    EXPECT_EQ(chooser.Folder(), Path());
    // Under the *.txt filter the six entries are "..", sub, Папка, a.txt, b.TXT and Отчёт.txt, the
    // untouched list of the starting folder.
    EXPECT_EQ(chooser.EntryNames().size(), 6u);
    chooser.FolderEdit()->SetTextSilently(Path("sub"));
  });
  PressKey(plat::VK_RETURN);
  Step([this](TKRFileChooser& chooser) {
    EXPECT_EQ(chooser.Folder(), Path("sub"));
    EXPECT_EQ(chooser.EntryNames(), (Names{"..", "d.txt"}));
  });
  Cancel();
  Names names;
  EXPECT_FALSE(Choose(TFileChooserKind::fckOpen, InFolder("Тексты|*.txt"), names));
}

TEST_F(FileChooserTest, SaveAsksBeforeReplacingAFile) {
  struct Case {
    const char* Name;
    std::string FileName;
    std::vector<bool> Answers;  // to the replace question, in turn
    bool Chosen;
  };
  const Case cases[] = {
      {"a new file", "новый.txt", {}, true},
      {"an existing file replaced", "Отчёт.txt", {true}, true},
      {"declined, then cancelled", "Отчёт.txt", {false}, false},
      {"declined, then agreed", "a.txt", {false, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool answer : c.Answers) {
      // Each answer needs an OK of its own, since the question is raised by accepting the name.
      // For {false, true} the steps are OK, No, a check that the chooser still runs, OK, Yes.
      Ok();
      // The question is a second modal run on top of the chooser's, so this step looks for it
      // through ModalQuestion. A failed ASSERT leaves just this step, before the null pointer
      // would be used.
      Script.Steps.push_back([this, answer, &c] {
        auto* question = dynamic_cast<TKRMessageBox*>(ModalQuestion());
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->TextPanel->Text().Text(),
                  plat::Format(TKRFileChooser::kReplaceQuestion, {c.FileName}));
        TKRButton* button = answer ? question->ButtonYes : question->ButtonNo;
        Backend->Click(button->ClientToScreen({button->Width() / 2, button->Height() / 2}));
      });
      Script.Steps.push_back([this] { Clock->Advance(1000); });
      if (!answer) {
        Step([](TKRFileChooser& chooser) { EXPECT_EQ(chooser.ModalResult(), mrNone); });
      }
    }
    // A new name raises no question and one OK ends the run. A question that came up anyway would
    // find no step to answer it, and the Stalled check below would fail.
    if (c.Answers.empty()) Ok();
    if (!c.Chosen) Cancel();
    plat::TFileDialogOptions options = InFolder("Тексты|*.txt");
    options.FileName = c.FileName;
    std::string chosen;
    plat::TGuiHooks hooks = WithFileChoosers({});
    EXPECT_EQ(hooks.SaveFile(options, chosen), c.Chosen);
    EXPECT_EQ(chosen, c.Chosen ? Path(c.FileName) : std::string());
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TRUE(Errors.empty());
  }
}

// --- The hooks ---

TEST_F(FileChooserTest, ChoosersFillOnlyTheHooksNotInstalled) {
  plat::TGuiHooks own;
  own.OpenFile = [](const plat::TFileDialogOptions&, std::string& fileName) {
    fileName = "own";
    return true;
  };
  // A hook that is already set is kept, and the empty ones are filled with choosers. A hook that
  // is not set tests false, which the check of the other three relies on.
  plat::TGuiHooks hooks = WithFileChoosers(own);
  std::string fileName;
  EXPECT_TRUE(hooks.OpenFile({}, fileName));
  EXPECT_EQ(fileName, "own");
  EXPECT_TRUE(hooks.OpenFiles && hooks.SaveFile && hooks.SelectFolder);

  plat::TEngineServices services = test::ComposeEngineUpTo(UiModule());
  const plat::TGuiHooks wired = services.Get<plat::TGuiHooks>();
  EXPECT_TRUE(wired.OpenFile && wired.OpenFiles && wired.SaveFile && wired.SelectFolder);

  // A test that answers a hook directly keeps its answer through the installed record.
  plat::TScopedEngineServices installed(services.With(own));
  EXPECT_TRUE(plat::ExecuteOpenFileDialog({}, fileName));
  EXPECT_EQ(fileName, "own");
  // Several files fall back on the one-file chooser installed.
  Names names;
  EXPECT_TRUE(plat::ExecuteOpenFilesDialog({}, names));
  EXPECT_EQ(names, Names{"own"});
}

TEST_F(FileChooserTest, SeveralFilesThroughTheInstalledHooks) {
  plat::TScopedEngineServices installed(test::ComposeEngineUpTo(UiModule()));
  ClickEntry("b.TXT");
  ClickEntry("Отчёт.txt", plat::ssShift);
  Ok();
  Names names;
  plat::TFileDialogOptions options = InFolder("Тексты|*.txt");
  options.Title = "Добавление таблицы";
  // Put at the front of the queue, this step runs before the clicks queued above it. It shows that
  // the call reached a chooser for several files and that the title from the options became its
  // caption.
  Script.Steps.push_front([] {
    if (TKRFileChooser* chooser = Modal()) {
      EXPECT_EQ(chooser->Kind(), TFileChooserKind::fckOpenMany);
      EXPECT_EQ(chooser->GetCaption()->Text(), "Добавление таблицы");
    }
  });
  EXPECT_TRUE(plat::ExecuteOpenFilesDialog(options, names));
  EXPECT_EQ(names, (Names{Path("b.TXT"), Path("Отчёт.txt")}));
}

// --- Names in any characters ---

const char* FromU8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The content of the file an engine path opens; "(none)" when it opens nothing.
std::string ContentAt(const std::string& path) {
  plat::TFile file;
  if (file.TryOpen(path, plat::fmOpenRead) != 0) return "(none)";
  std::string content(256, '\0');
  // Read returns the number of bytes it got, and the buffer is cut to that. Content past 256 bytes
  // would be dropped; the files read here hold a few words.
  content.resize(static_cast<std::size_t>(file.Read(content.data(), 256)));
  return content;
}

// Whatever characters a name on disk holds, the list shows it under a text of its own (the
// characters outside 1251 written as "<U+65E5>"), and choosing it gives a path that opens
// the very file.
TEST_F(FileChooserTest, NamesOutside1251AreShownApartAndChosenPathsOpenTheirFiles) {
  struct Case {
    const char* Label;
    std::string File;  // the system's (UTF-8) name
    std::string Shown;
  } const cases[] = {
      {"ASCII", "plain.txt", "plain.txt"},
      {"Cyrillic", FromU8(u8"Отчёт.txt"), "Отчёт.txt"},
      {"CJK", FromU8(u8"日本.txt"), "<U+65E5><U+672C>.txt"},
      {"other CJK of the same length", FromU8(u8"中文.txt"), "<U+4E2D><U+6587>.txt"},
      {"Greek", FromU8(u8"Ελλάδα.txt"), "<U+0395><U+03BB><U+03BB><U+03AC><U+03B4><U+03B1>.txt"},
      {"a diaeresis", FromU8(u8"über.txt"), "<U+00FC>ber.txt"},
      {"mixed", FromU8(u8"Отчёт_ü_日本.txt"), "Отчёт_<U+00FC>_<U+65E5><U+672C>.txt"},
      {"not UTF-8", "\xFC.txt", "<0xFC>.txt"},
  };
  for (const Case& c : cases) {
    // Each file contains its own label, so reading it back tells which file a chosen path really
    // opened. The temporary stream closes the file at the end of the statement.
    std::ofstream(std::filesystem::path(dir_) / c.File, std::ios::binary) << c.Label;
  }
  {
    TKRFileChooser chooser(TFileChooserKind::fckOpen, InFolder());
    for (const Case& c : cases) {
      EXPECT_NE(chooser.FindEntry(c.Shown), nullptr) << c.Label;
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Names names;
    ClickEntry(c.Shown, 0, true);
    ASSERT_TRUE(Choose(TFileChooserKind::fckOpen, InFolder(), names));
    ASSERT_EQ(names.size(), 1u);
    // The chosen path keeps the escaped text, and ToSystemPath turns it back into the name on
    // disk: <U+65E5><U+672C>.txt becomes 日本.txt again.
    EXPECT_EQ(names[0], Path(c.Shown));
    EXPECT_EQ(plat::ToSystemPath(names[0]), (std::filesystem::path(dir_) / c.File).string());
    EXPECT_EQ(ContentAt(names[0]), c.Label);
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(FileChooserTest, FoldersOutside1251AreGoneIntoAndChosen) {
  const std::filesystem::path greek = std::filesystem::path(dir_) / FromU8(u8"Ελλάδα");
  const std::filesystem::path japan = greek / FromU8(u8"日本");
  std::filesystem::create_directories(japan);
  std::ofstream(japan / FromU8(u8"über.txt")) << "inside";
  // The Greek name is converted by the engine, while the Japanese one below is written out by
  // hand, so the exact escaped form is checked as well.
  const std::string greekShown = plat::FromSystemPath(greek.filename().string());
  const std::string japanShown = "<U+65E5><U+672C>";

  // Through both folders by double clicks to the file, then OK; the several-files chooser too.
  for (TFileChooserKind kind : {TFileChooserKind::fckOpen, TFileChooserKind::fckOpenMany}) {
    Names names;
    ClickEntry(greekShown, 0, true);
    ClickEntry(japanShown, 0, true);
    ClickEntry("<U+00FC>ber.txt");
    ClickOk();
    ASSERT_TRUE(Choose(kind, InFolder(), names));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(ContentAt(names[0]), "inside");
  }

  // The folder chooser gives the selected folder, and a file saved into it lands there.
  ClickEntry(greekShown, 0, true);
  // One click selects the inner folder without going into it, and OK then returns the selection,
  // not the Greek folder being shown.
  ClickEntry(japanShown);
  Ok();
  std::string folder = Path();
  ASSERT_TRUE(WithFileChoosers({}).SelectFolder("Выбор", folder));
  EXPECT_EQ(plat::ToSystemPath(folder), japan.string());
  // Escapes work for a file that does not exist yet: <U+65B0> in the engine path creates 新.txt on
  // disk, inside folders whose own names are escaped in the same path.
  plat::TFile(folder + "/<U+65B0>.txt", plat::fmCreate).Close();
  const std::filesystem::path made = japan / FromU8(u8"新.txt");
  EXPECT_TRUE(std::filesystem::exists(made));
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
}  // namespace kr::test
