// The desktop options over the designer's session: the options page's two painters (applied,
// stored, left alone without a session), the picture loaded from a chosen file or the system's
// wallpaper, and the right-click "Настройка" of a desktop in run mode with its dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/design/design_forms.h"
#include "designer/tools/desktop_opts.h"
#include "foundation/registry/config_store.h"
#include "options_pages_fixture.h"
#include "platform/engine_services.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/hooks.h"
#include "platform/gui/menus.h"
#include "platform/gui/picture_files.h"
#include "platform/wallpaper.h"
#include "runtime/session/client_session.h"
#include "support/text_print.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/extctrls/tabs.h"
#include "ui/images/image.h"
#include "ui/images/image_import.h"

namespace kr {
namespace {

// Shared helpers for the tests below. Pictures are real PNG files in the test's folder, so loading
// one goes through the import, and the options dialog is worked through its own buttons. A painter
// exists in two places, live in the application or session and stored in the configuration; the
// helpers reach the stored one separately, so a test can tell a change that was only shown from
// one that was kept.
class DesktopOptsTest : public test::OptionsPagesTest {
 protected:
  // A PNG file of one colour in the test's folder; its engine path.
  std::string WritePicture(const std::string& name, plat::TColor color, int side = 8) {
    // The side is what identifies a picture later: the tests tell the previous picture from a new
    // one by its size (4 against 16, for example), so pictures used together need different sides.
    plat::TBitmap bitmap(side, side);
    bitmap.Canvas().Brush.Color = color;
    bitmap.Canvas().FillRect({0, 0, side, side});
    const std::vector<std::uint8_t> bytes = plat::WritePng(bitmap);
    // The stream takes the system path while the caller gets the engine path of the same name. The
    // stream closes on return, so the file is complete before the caller loads it.
    std::ofstream out(SystemPath(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  static std::unique_ptr<TKRImage> ImageOf(const std::string& path) {
    auto image = std::make_unique<TKRImage>();
    // The imported cell is a temporary that lives until the end of this statement, which is long
    // enough for the frame to load from it.
    image->AddFrame()->LoadFromCell(TKRImageImport::LoadImageFile(path).get());
    return image;
  }
  // Null when the panel shows no picture. The pointer is borrowed from the panel, so the tests ask
  // for it again after each click instead of keeping it.
  static TKRImage* Shown(TDesktopOptions* options) {
    return options->PicturePanel()->Image().Image();
  }
  // The options dialog on the desktop page; nil (and a failure) without it.
  TDesktopAppOptPanel* OpenPage() {
    // Kept in the fixture because the tests press the dialog's Apply and OK after this method has
    // returned the page.
    Dialog = OpenOptions();
    if (!Dialog) return nullptr;
    auto* page = Page<TDesktopAppOptPanel>(*Dialog);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the null return lets the caller's own ASSERT_NE stop the test.
    EXPECT_NE(nullptr, page);
    if (!page) return nullptr;
    ShowPage(*Dialog, page);
    return page;
  }
  // The painter stored for the system in the configuration store; nil when none is.
  static std::unique_ptr<TDesktopPainterImage> StoredSystemPainter() {
    TConfigStore store("TClientApplication");
    PConstCell cell = store.ReadCell("Painter");
    if (!cell) return nullptr;
    // A new painter filled from the stored cell, so what the tests read from it cannot come from
    // the live painter.
    auto painter = std::make_unique<TDesktopPainterImage>();
    painter->LoadFromCell(cell);
    return painter;
  }

  // Null until OpenPage runs, and not owned here. After OK the tests ask Options->Dialog() whether
  // the dialog is gone and leave this pointer alone.
  TAppOptionsDialog* Dialog = nullptr;
};

// --- The options page -------------------------------------------------------------------------

struct ClearCase {
  // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
  // letters, digits or underscores.
  const char* name;
  bool user;  // the user tab, else the system tab
};

class ClearPictureTest : public DesktopOptsTest, public ::testing::WithParamInterface<ClearCase> {
};

// Runs once for each tab. Both painters start with a picture and only one tab is cleared, so the
// test can see both the removal and that the other painter keeps its own.
TEST_P(ClearPictureTest, ApplyingAnEmptyPictureRemovesThePaintersImage) {
  const ClearCase& c = GetParam();
  // The two lines mirror each other: for "User" the painter under test is the session's and the
  // other is the application's, and for "System" they swap.
  TDesktopPainterImage* painter = c.user ? Session()->PainterImage() : App->PainterImage();
  TDesktopPainterImage* other = c.user ? App->PainterImage() : Session()->PainterImage();
  ASSERT_NE(nullptr, painter);
  painter->SetImage(ImageOf(WritePicture("pic.png", 0x0000FF)));
  other->SetImage(ImageOf(WritePicture("other.png", 0x00FF00)));
  // A recognisable colour, set before the page opens so that the page picks it up. It must survive
  // the clearing, which shows that only the picture is removed.
  painter->SetColor1(0x102030);
  TDesktopAppOptPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  TDesktopOptions* options = c.user ? page->UserOptions() : page->SystemOptions();
  // The user tab has index 0 and the system tab 1. The tab has to be in front before its Clear
  // button can be clicked.
  page->Tabs()->SetTabIndex(c.user ? 0 : 1);
  Run();
  EXPECT_TEXT_EQ("Пользовательский", page->Tabs()->GetTab(0)->Text().Text());
  EXPECT_TEXT_EQ("Системный", page->Tabs()->GetTab(1)->Text().Text());
  // A copy of the painter's picture and its colours.
  ASSERT_NE(nullptr, Shown(options));
  // A different object from the painter's, which is why clearing the tab leaves the painter
  // untouched until Apply.
  EXPECT_NE(painter->Image(), Shown(options));
  EXPECT_EQ(0x102030, options->Color1Button()->Color());
  EXPECT_EQ(painter->Color2(), options->Color2Button()->Color());

  Click(options->ClearButton());
  EXPECT_EQ(nullptr, Shown(options));
  ASSERT_NE(nullptr, painter->Image()) << "nothing reaches the painter before Apply";
  Click(Dialog->ButtonApply);
  EXPECT_EQ(nullptr, painter->Image());
  EXPECT_EQ(0x102030, painter->Color1());
  EXPECT_NE(nullptr, other->Image()) << "the other tab applied its own picture again";
  // The two painters are kept in different places: the session's is marked as per-user, while the
  // system's is read back from the configuration store.
  if (c.user) {
    EXPECT_TRUE(Session()->PerUserPainter()) << "kept with the layout";
  } else {
    std::unique_ptr<TDesktopPainterImage> stored = StoredSystemPainter();
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(nullptr, stored->Image());
    EXPECT_EQ(0x102030, stored->Color1());
  }
}

INSTANTIATE_TEST_SUITE_P(Tabs, ClearPictureTest,
                         ::testing::Values(ClearCase{"User", true}, ClearCase{"System", false}),
                         [](const ::testing::TestParamInfo<ClearCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DesktopOptsTest, WithoutASessionOnlyTheSystemPainterChanges) {
  // Stopped before the page opens, so the user tab finds no painter to edit while the system tab
  // still has the application's.
  App->StopSession();
  Run();
  TDesktopAppOptPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  TDesktopOptions* user = page->UserOptions();
  TDesktopOptions* system = page->SystemOptions();
  EXPECT_EQ(nullptr, user->Painter());
  EXPECT_EQ(App->PainterImage(), system->Painter());
  EXPECT_EQ(nullptr, Shown(user));

  // Colours picked in both tabs through the colour dialog.
  auto pick = [this](TKRButton* button, plat::TColor color) {
    // The steps are set up before the click because the button opens a modal dialog, and they act
    // while it is up: the first chooses the colour, the second presses OK. An ASSERT inside a step
    // leaves only that step, not the test.
    Step([color] {
      auto* dialog = test::ModalFormOf<TKRColorDialogForm>();
      ASSERT_NE(nullptr, dialog);
      dialog->SetChosenColor(color);
    });
    Step([this] { Click(test::ModalFormOf<TKRColorDialogForm>()->ButtonOk); });
    Click(button);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_EQ(color, button->Color());
  };
  page->Tabs()->SetTabIndex(1);
  Run();
  pick(system->Color1Button(), 0x336699);
  page->Tabs()->SetTabIndex(0);
  Run();
  // Picked on the tab that has no painter. The button still takes the colour, but there is nowhere
  // to apply it.
  pick(user->Color2Button(), 0x112233);

  Click(Dialog->ButtonOk);
  EXPECT_EQ(nullptr, Options->Dialog());
  EXPECT_EQ(0x336699, App->PainterImage()->Color1());
  std::unique_ptr<TDesktopPainterImage> stored = StoredSystemPainter();
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(0x336699, stored->Color1());
  // The user tab's colour must not leak into the system painter, neither the stored one nor the
  // live one checked next.
  EXPECT_NE(0x112233, stored->Color2());
  EXPECT_NE(0x112233, App->PainterImage()->Color2());
}

// --- Pictures ---------------------------------------------------------------------------------

TEST_F(DesktopOptsTest, LoadTakesTheChosenPictureAndADamagedOneKeepsThePrevious) {
  const std::string path = WritePicture("chosen.png", 0xFF0000, 12);
  std::vector<plat::TFileDialogOptions> asked;
  // The hook reads this by reference, so the test changes the dialog's answer between clicks:
  // first a good path, then empty for a cancel, then a path without a file.
  std::string answer = path;
  // A copy of the current hooks with only OpenFile replaced, so the rest keep working.
  plat::TGuiHooks hooks = plat::GuiHooks();
  hooks.OpenFile = [&](const plat::TFileDialogOptions& options, std::string& fileName) {
    asked.push_back(options);
    if (answer.empty()) return false;
    fileName = answer;
    return true;
  };
  // Declared after the variables the hook refers to, so it is destroyed before them and the hook
  // never outlives what it captured.
  plat::TScopedEngineServices installed(plat::EngineServices().With(hooks));
  TDesktopAppOptPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  TDesktopOptions* user = page->UserOptions();
  Click(user->LoadButton());
  // One click asks once. This has to be an ASSERT because the next lines read asked[0].
  ASSERT_EQ(1u, asked.size());
  EXPECT_TEXT_EQ(kDesktopPictureTitle, asked[0].Title);
  EXPECT_TEXT_EQ(kDesktopPictureFilter, asked[0].Filter);
  ASSERT_NE(nullptr, Shown(user));
  EXPECT_EQ(1, Shown(user)->FrameCount());
  EXPECT_EQ((plat::TSize{12, 12}), Shown(user)->GetSize());

  // Cancelled, or a file that is gone: the picture stays.
  answer.clear();
  Click(user->LoadButton());
  answer = Path("gone.png");
  Click(user->LoadButton());
  ASSERT_NE(nullptr, Shown(user));
  EXPECT_EQ((plat::TSize{12, 12}), Shown(user)->GetSize());
  // A picture that does not decode raises the import's error; the picture stays.
  {
    // The inner block closes the stream, so the text is on disk before the file is loaded.
    std::ofstream out(SystemPath("broken.png"), std::ios::binary);
    out << "not a picture";
  }
  // Called directly, not through the button, so that the exception arrives here where it can be
  // checked.
  EXPECT_ANY_THROW(user->LoadPictureFile(Path("broken.png")));
  ASSERT_NE(nullptr, Shown(user));
  EXPECT_EQ((plat::TSize{12, 12}), Shown(user)->GetSize());

  Click(Dialog->ButtonApply);
  ASSERT_NE(nullptr, Session()->PainterImage()->Image());
  EXPECT_EQ((plat::TSize{12, 12}), Session()->PainterImage()->Image()->GetSize());
  EXPECT_NE(Shown(user), Session()->PainterImage()->Image()) << "the painter has a copy";
}

// The settings dialog shows the picture at a size that shows it, beside the column of its
// buttons and inside the dialog, which is as large as its panel asks.
TEST_F(DesktopOptsTest, TheSettingsDialogGivesThePictureRoomBesideItsButtons) {
  auto* plugin = dynamic_cast<TDesktopUserOptPlugin*>(
      App->FindPluginByClass(&TDesktopUserOptPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  // Set at the end of the checks inside the step. Without it the test would pass even if the
  // dialog never appeared, since none of the checks would have run.
  bool seen = false;
  Step([&] {
    auto* dialog = test::ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(nullptr, dialog);
    auto* options = dynamic_cast<TDesktopOptions*>(dialog->Panel());
    ASSERT_NE(nullptr, options);
    auto* picture = options->PicturePanel();
    EXPECT_GE(picture->Width(), kDesktopPictureMinWidth);
    EXPECT_GE(picture->Height(), kDesktopPictureMinHeight);
    // All three rectangles are in screen coordinates, so controls with different parents can be
    // compared directly.
    const plat::TRect shown = picture->GetScreenRect();
    const plat::TRect frame = dialog->GetScreenRect();
    const plat::TRect load = options->LoadButton()->GetScreenRect();
    EXPECT_LE(shown.Right, load.Left) << "the buttons stand over the picture";
    EXPECT_TRUE(shown.Left >= frame.Left && load.Right <= frame.Right &&
                shown.Top >= frame.Top && shown.Bottom <= frame.Bottom)
        << "the picture or its buttons are cut off by the dialog";
    seen = true;
    Click(dialog->ButtonCancel);
  });
  plugin->Action()->Execute();
  EXPECT_TRUE(seen);
}

struct WallpaperCase {
  const char* name;
  // Must not be null: the test looks at its first character to tell whether there is an answer at
  // all.
  const char* file;  // the query's answer: "" none, else a name in the test's folder
  bool write;        // the file exists
  bool loaded;
};

class WallpaperTest : public DesktopOptsTest,
                      public ::testing::WithParamInterface<WallpaperCase> {};

TEST_P(WallpaperTest, TheWallpaperButtonLoadsOnlyAnExistingWallpaper) {
  const WallpaperCase& c = GetParam();
  // The platform's own query gives nothing here, so the "NoWallpaper" case can run without
  // installing a query.
  EXPECT_TEXT_EQ("", plat::SystemWallpaperFile()) << "this platform tells none";
  const std::string before = WritePicture("before.png", 0x00FF00, 4);
  std::string answer;
  // "Picture" writes a 16 by 16 file and answers with its path; "FileGone" answers with the path
  // of the same name but writes nothing.
  if (*c.file) answer = c.write ? WritePicture(c.file, 0x0000FF, 16) : Path(c.file);
  // Optional so that the query is installed only when the case has an answer, yet stays installed
  // until the test ends.
  std::optional<plat::TScopedEngineServices> installed;
  if (*c.file) {
    installed.emplace(plat::EngineServices().With(
        plat::TWallpaperQuery{[answer] { return answer; }}));
  }
  TDesktopAppOptPanel* page = OpenPage();
  ASSERT_NE(nullptr, page);
  TDesktopOptions* user = page->UserOptions();
  // Gives the tab a 4 by 4 picture to lose, so a refused wallpaper shows as 4 by 4 and a loaded
  // one as 16 by 16.
  user->LoadPictureFile(before);
  Click(user->WallpaperButton());
  ASSERT_NE(nullptr, Shown(user));
  const plat::TSize expected = c.loaded ? plat::TSize{16, 16} : plat::TSize{4, 4};
  EXPECT_EQ(expected, Shown(user)->GetSize());
}

INSTANTIATE_TEST_SUITE_P(Answers, WallpaperTest,
                         ::testing::Values(WallpaperCase{"NoWallpaper", "", false, false},
                                           WallpaperCase{"FileGone", "wall.png", false, false},
                                           WallpaperCase{"Picture", "wall.png", true, true}),
                         [](const ::testing::TestParamInfo<WallpaperCase>& info) {
                           return std::string(info.param.name);
                         });

// --- The desktop's right click ----------------------------------------------------------------

struct RightClickCase {
  const char* name;
  bool designMode;
  int button;            // 0 left, 1 right
  std::uint16_t holdKey;  // held during the click; 0 none
  bool menu;
};

class DesktopClickTest : public DesktopOptsTest,
                         public ::testing::WithParamInterface<RightClickCase> {};

TEST_P(DesktopClickTest, OnlyAPlainRightClickInRunModeOffersTheSettings) {
  const RightClickCase& c = GetParam();
  auto* desktop = dynamic_cast<TDesignDesktop*>(OpenForm(*Model.Desktop1));
  Run();
  ASSERT_NE(nullptr, desktop);
  ASSERT_NE(nullptr, desktop->Panel());
  // Switched after the desktop is open; the check below makes sure the mode took effect before the
  // click is judged by it.
  Session()->SetEditMode(c.designMode);
  Run();
  ASSERT_EQ(!c.designMode, Session()->IsRunMode());
  auto* plugin = dynamic_cast<TDesktopUserOptPlugin*>(
      App->FindPluginByClass(&TDesktopUserOptPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);

  // The menu that pops up (the design menu may, in design mode), and whether it offers ours.
  bool offered = false;
  // Runs while a popup menu is tracking and does nothing if there is none, which leaves offered
  // false. The items are searched by action because in design mode the menu may be a different
  // one.
  Step([&] {
    plat::TPopupMenu* menu = plat::TPopupMenu::Tracking();
    if (!menu) return;
    for (int i = 0; i < menu->Items()->Count(); ++i) {
      offered |= menu->Items()->Items(i)->Action() == plugin->Action();
    }
    if (menu == plugin->Menu()) {
      ASSERT_EQ(1, menu->Items()->Count());
      auto* item = dynamic_cast<TKRMenuItem*>(menu->Items()->Items(0));
      ASSERT_NE(nullptr, item);
      EXPECT_TEXT_EQ("Настройка", item->CaptionContainer().Text());
    }
  });
  TKRDesktopPanel* panel = desktop->Panel();
  // A point inside the panel: a panel of 900 by 600 would be clicked at 300, 200.
  const plat::TPoint at = panel->ClientToScreen({panel->Width() / 3, panel->Height() / 3});
  // The key goes down before the click and up after it, so it counts as held for the whole click.
  if (c.holdKey) Backend->KeyDown(c.holdKey);
  ClickAt(at, c.button);
  if (c.holdKey) Backend->KeyUp(c.holdKey);
  Run();
  EXPECT_EQ(c.menu, offered);
  EXPECT_EQ(c.menu, plugin->Menu() != nullptr) << "the menu is made on the first offer";
}

// "RunMode" is the one row that expects the menu. Each other row changes a single input of it, the
// mode, the held key or the button, so a failure points at that condition.
INSTANTIATE_TEST_SUITE_P(
    Clicks, DesktopClickTest,
    ::testing::Values(RightClickCase{"RunMode", false, 1, 0, true},
                      RightClickCase{"DesignMode", true, 1, 0, false},
                      RightClickCase{"WithCtrl", false, 1, plat::VK_CONTROL, false},
                      RightClickCase{"WithShift", false, 1, plat::VK_SHIFT, false},
                      RightClickCase{"LeftButton", false, 0, 0, false}),
    [](const ::testing::TestParamInfo<RightClickCase>& info) {
      return std::string(info.param.name);
    });

// The dialog is run twice with the same picture, first cancelled and then accepted, so the
// difference in the session's painter comes from the button alone. The saved layout is then read
// back.
TEST_F(DesktopOptsTest, TheSettingsDialogEditsTheSessionsPainterKeptWithTheLayout) {
  auto* plugin = dynamic_cast<TDesktopUserOptPlugin*>(
      App->FindPluginByClass(&TDesktopUserOptPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, plugin->Action());
  EXPECT_TEXT_EQ("Настройка", plugin->Action()->Caption());
  const std::string path = WritePicture("user.png", 0x00FFFF, 10);
  bool cancelled = false;
  // Cancel changes nothing.
  Step([&] {
    auto* dialog = test::ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(std::string("DesktopPropDialog"), dialog->Name());
    auto* options = dynamic_cast<TDesktopOptions*>(dialog->Panel());
    ASSERT_NE(nullptr, options);
    // The dialog works on the session's painter, not the application's.
    EXPECT_EQ(Session()->PainterImage(), options->Painter());
    options->LoadPictureFile(path);
    Click(dialog->ButtonCancel);
    cancelled = true;
  });
  plugin->Action()->Execute();
  ASSERT_TRUE(cancelled);
  // The painter had no picture before, so null here means the cancelled one did not reach it.
  EXPECT_EQ(nullptr, Session()->PainterImage()->Image());
  EXPECT_FALSE(Session()->PerUserPainter());

  Step([&] {
    auto* dialog = test::ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(nullptr, dialog);
    auto* options = dynamic_cast<TDesktopOptions*>(dialog->Panel());
    ASSERT_NE(nullptr, options);
    options->LoadPictureFile(path);
    Click(dialog->ButtonOk);
  });
  plugin->Action()->Execute();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_NE(nullptr, Session()->PainterImage()->Image());
  EXPECT_TRUE(Session()->PerUserPainter());
  // The layout now holds the user's painter with its picture, for the next session.
  Session()->SaveLayout();
  TConfigStore store(kSessionLayoutStore);
  // The key is the prefix followed by the login's user name, so each user name has its own entry.
  PConstCell cell = store.ReadCell(kLayoutPainterPrefix + Session()->LoginInfo().UserName);
  ASSERT_NE(nullptr, cell);
  // A fresh painter, so the 10 by 10 picture can only have come from the stored layout.
  TDesktopPainterImage next;
  next.LoadFromCell(cell);
  ASSERT_NE(nullptr, next.Image());
  EXPECT_EQ((plat::TSize{10, 10}), next.Image()->GetSize());
}

}  // namespace
}  // namespace kr
