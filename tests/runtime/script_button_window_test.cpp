// A designer's first script, written for a form's script button in the real window. A folder made
// as start.sh makes it; before the program starts, the example's desktop in the designers' form
// store gets a script button beside the grid's buttons, working on the grid's data source (the
// test's fixture form, made through the engine in this process). The designer's login by its
// quick button opens the desktop; F5 switches it to design mode. A click chooses the button; a
// second click opens its design menu and, once Escape closes the menu, its script editor on
// "local:\main.krl". The designer types a script that runs a server script through the button's
// data source, setting the product name of the current object: the attribute's path goes into
// the server script's string with Ctrl+Alt+A (Down to the row "Наименование" of the path
// dialog's tree, Enter); on the next line the data's refresh comes from the function help (F1 on
// the word typed and chosen, Enter on the help's row, which puts the call in the word's place),
// and the call's parameter is typed over. F9 shows the notice "Синтаксис корректен" (for two
// seconds, in the screen's lower left corner); Ctrl+S writes the file, so Escape closes the
// editor without a question. In run mode the button renames the grid's current product: the
// grid shows the name, and a session of this process reads it from the store after the program
// ends. Everything is read off the screen: the button by the ink of its caption, the dialogs by
// their frames, the script's string by its colour, the notice by its tint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "components/buttons/script_button.h"
#include "components/design/design_forms.h"
#include "components/grid/grid.h"
#include "components_engine.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "desktop_screen.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/paths.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "test_display.h"
#include "ui/controls/button.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture
using TPoint = TScreenPoint;

// The colour a script's strings are painted in.
bool IsStringInk(std::uint32_t p) { return Red(p) >= 180 && Green(p) < 80 && Blue(p) < 80; }
// The tint notices are painted on (pale yellow).
bool IsNoticeTint(std::uint32_t p) { return Red(p) >= 240 && Green(p) >= 240 && Blue(p) < 235; }
// The box of the notice in the screen's lower left quarter: the extent of its tint.
bool FindNotice(const TScreenImage& image, TScreenBox& notice) {
  notice = {image.Width, image.Height, -1, -1};
  int tinted = 0;
  for (int y = image.Height / 2; y < image.Height; ++y) {
    for (int x = 0; x < image.Width / 2; ++x) {
      if (!IsNoticeTint(image.At(x, y))) continue;
      ++tinted;
      notice = {std::min(notice.Left, x), std::min(notice.Top, y), std::max(notice.Right, x),
                std::max(notice.Bottom, y)};
    }
  }
  return tinted > 2000;
}
// The highlight of a chosen row.
bool IsRowHighlight(std::uint32_t p) { return Blue(p) >= 180 && Red(p) <= 120; }

// Whether two pictures show the same in the box.
bool SameBox(const TScreenImage& a, const TScreenImage& b, const TScreenBox& box) {
  for (int y = box.Top; y <= box.Bottom; ++y) {
    for (int x = box.Left; x <= box.Right; ++x) {
      if (a.At(x, y) != b.At(x, y)) return false;
    }
  }
  return true;
}

// The line of the box whose ink reads as the caption best, when it is near enough.
bool FindCaption(const TScreenImage& image, const TScreenBox& box, const std::string& caption,
                 TTextLine& found, double limit = 0.3) {
  const std::vector<int> ink = CaptionInk(caption);
  double best = limit;
  bool any = false;
  for (const TTextLine& line : ReadTextLines(image, box)) {
    const double distance = InkDistance(image, line, box.Right, ink);
    if (distance < best) {
      best = distance;
      found = line;
      any = true;
    }
  }
  return any;
}

class ScriptButtonWindowTest : public DesktopWindowTest {
 protected:
  // The new name the script gives the current product (typed, so plain ASCII).
  static constexpr const char* kNewName = "Scripted";
  // The notice of a script without errors.
  static constexpr const char* kSyntaxCorrect = "Синтаксис корректен";
  // The script button on the desktop, in the form's points: right of the grid's three buttons,
  // in their row (the example puts them at 300, 410 and 520, 100 wide, 26 high, top 570; the
  // tree at 10, 10).
  static constexpr int kButtonLeft = 630, kButtonTop = 570, kButtonWidth = 100,
                       kButtonHeight = 26;
  static constexpr int kTreeLeft = 10, kTreeTop = 10;
  // The first line of the text panel, above its white (the active line's tint).
  static constexpr int kActiveLine = 18;
  // Rows of the path dialog's tree that Down passes at the most.
  static constexpr int kRowsToName = 12;

  void TearDown() override {
    CloseTheFolder();
    DesktopWindowTest::TearDown();
  }

  // --- The folder opened in this process ---

  // The store of "run" opened as the designer's local start opens it, with the engine's parts
  // of the form components.
  void OpenTheFolder() {
    const std::string run = Path("run");
    Put("probe/config.ini", "[meta]\npath=" + run + "/meta\nServerUpdatePath=" + run +
                                "/Client/Update/meta\n[blobs]\npath=" + run +
                                "/blobs\n[standart_store]\nworkpath=" + run +
                                "/krs/WorkArea\n[scenario]\npath=" + run + "\n");
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path("probe"));
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    Config_.emplace(plat::EngineServices().With(std::move(foundation)).With(TDataStartServices{}));
    Engine_.emplace(ComponentsEngineServices());
    RegisterTransactionActions();
    DataStarter().BaseFolder = run;
  }
  void CloseTheFolder() {
    if (App_) {
      App_->StopSession();
      App_.reset();
    }
    if (Registry_) CloseRegistryFile();
    Registry_ = false;
    OMGlobal().Close();
    if (DataStarter().Started()) DataStarter().Stop();
    DataStarter().BaseFolder = plat::BaseDirectory();
    if (Headless_) plat::Application().Finalize();
    Headless_ = false;
    Engine_.reset();
    Config_.reset();
  }

  // A designer's session of this process on the folder "run".
  void StartReadingSession() {
    ASSERT_NO_FATAL_FAILURE(OpenTheFolder());
    plat::Application().Initialize(
        std::make_unique<plat::THeadlessBackend>(plat::TSize{1280, 800}));
    Headless_ = true;
    RegisterRuntimeClasses();
    InstallAppSignals();
    ASSERT_TRUE(OpenRegistryFile(Path("run/kr.krr"), 0));
    Registry_ = true;
    App_ = std::make_unique<TClientApplication>();
    App_->Initialize();
    App_->StartSession(true, TUserLoginInfo{"designer", "250963", lkDesigner, ""});
    plat::Application().ProcessMessages();
  }
  // The fixture form: the designers' desktop with a script button on the grid's data source, as
  // a designer's session of this process saves it.
  void PutScriptButtonOnTheDesktop() {
    ASSERT_NO_FATAL_FAILURE(StartReadingSession());
    auto* session = dynamic_cast<TClientSession*>(App_->GetClientSession());
    ASSERT_NE(nullptr, session);
    // The session opens the desktop a designer saw last (the example's); without one it is
    // opened here.
    auto* desktop = dynamic_cast<TDesignCustomForm*>(session->DesktopEntity());
    const bool own = desktop == nullptr;
    if (own) {
      TOMType* superclass = OMGlobal().SuperclassType();
      ASSERT_NE(nullptr, superclass);
      TOMForm* found = nullptr;
      for (TOMForm* form = nullptr; superclass->NextForm(form);) {
        const TFormDecl* decl = form->GetFormDecl();
        if (!form->IsDeleted() && decl && decl->Name == example::kDesktopForm) found = form;
      }
      ASSERT_NE(nullptr, found) << "no desktop in the designers' form store";
      TFormLoadParams request;
      request.SetValue(found->FormAddr());
      session->RegisterForm(request);
      desktop = dynamic_cast<TDesignCustomForm*>(request.Entity);
      ASSERT_NE(nullptr, desktop);
    }
    TDGrid* grid = nullptr;
    for (int i = 0; i < desktop->GetChildCount() && !grid; ++i) {
      grid = dynamic_cast<TDGrid*>(desktop->GetChild(i));
    }
    auto* button = new TDScriptButton(desktop);
    button->SetParentEntity(desktop);
    button->SetDataSource(grid ? grid->DataSource() : nullptr);
    button->BuildView();
    button->Button()->SetBounds(kButtonLeft, kButtonTop, kButtonWidth, kButtonHeight);
    button->ShowView();
    desktop->SaveForm();
    if (own) FreeEntity(desktop);
    plat::Application().ProcessMessages();
    ASSERT_NE(nullptr, grid) << "the desktop has no grid";
    CloseTheFolder();
  }

  // The products' names in the store, read by a designer's session of this process.
  void ReadProductNames(std::multiset<std::string>& names) {
    ASSERT_NO_FATAL_FAILURE(StartReadingSession());
    TReadBlock block(GlobalTransactionEngine());
    const TType* type =
        GlobalTransactionEngine().CurrentDeclaration()->Types->TypeByName(example::kProductClass);
    ASSERT_NE(nullptr, type);
    const TAttr* name = type->AttrByName(example::kProductName);
    ASSERT_NE(nullptr, name);
    std::unique_ptr<TCustomVal> list = ReadClassList(*type);
    for (int i = 0; list && i < ListCount(*list); ++i) {
      names.insert(ReadObjAttrStrByID(AddrObjectID(ListElement(*list, i).Value.get()), name->IDA,
                                      0));
    }
  }

  // --- The screen ---

  // The dialogs on the screen now, as a count.
  ::testing::AssertionResult WaitForDialogs(const std::string& what, TRunning& designer,
                                            std::size_t count) {
    return WaitForScreen(
        what, [count](const std::vector<TScreenDialog>& d) { return d.size() == count; },
        designer, kStepLimit);
  }
  // A dialog over the editor (whose title bar greys then: it may not read as a dialog).
  ::testing::AssertionResult WaitForOtherDialog(const std::string& what, TRunning& designer,
                                                const TScreenDialog& editor,
                                                TScreenDialog& other) {
    return WaitForScreen(
        what,
        [&](const std::vector<TScreenDialog>& d) {
          for (const TScreenDialog& one : d) {
            if (one.Left != editor.Left || one.Top != editor.Top) {
              other = one;
              return true;
            }
          }
          return false;
        },
        designer, kStepLimit);
  }
  ::testing::AssertionResult WaitForEditorAlone(const std::string& what, TRunning& designer,
                                                const TScreenDialog& editor) {
    return WaitForScreen(
        what,
        [&](const std::vector<TScreenDialog>& d) {
          return d.size() == 1 && d.front().Left == editor.Left && d.front().Top == editor.Top;
        },
        designer, kStepLimit);
  }

  std::optional<plat::TScopedEngineServices> Config_, Engine_;
  std::unique_ptr<TClientApplication> App_;
  bool Registry_ = false, Headless_ = false;
};

TEST_F(ScriptButtonWindowTest, ScriptIsWrittenInTheButtonsEditorWithAPathAndAHelpCall) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  ASSERT_NO_FATAL_FAILURE(PutScriptButtonOnTheDesktop());
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  TScreenBox tree;
  ASSERT_TRUE(FindTree(Shown_, tree));
  // The form's origin from the tree's white (inside its one-pixel frame).
  const TPoint form{tree.Left - 1 - kTreeLeft, tree.Top - 1 - kTreeTop};
  const TScreenBox buttonBox{form.X + kButtonLeft, form.Y + kButtonTop,
                             form.X + kButtonLeft + kButtonWidth - 1,
                             form.Y + kButtonTop + kButtonHeight - 1};
  const TPoint button{(buttonBox.Left + buttonBox.Right) / 2,
                      (buttonBox.Top + buttonBox.Bottom) / 2};
  TTextLine caption;
  ASSERT_TRUE(FindCaption(Shown_, buttonBox, "Скрипт", caption, 0.35))
      << "no script button at (" << buttonBox.Left << ", " << buttonBox.Top << ")";

  // Design mode: a click on the button opens its script editor, the one dialog on the screen.
  ASSERT_TRUE(Display_.FocusLargestWindow());
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, true));
  Display_.Click(button.X, button.Y);
  ASSERT_TRUE(WaitForPicture(
      "the button chosen: the green handles of its frame",
      [&](const TScreenImage& i) {
        return Count(i, {buttonBox.Left - 6, buttonBox.Top - 6, buttonBox.Right + 6,
                         buttonBox.Bottom + 6},
                     [](std::uint32_t c) { return c == 0x00FF00; }) >= 20;
      },
      designer, kStepLimit));
  Display_.Click(button.X, button.Y);
  Display_.Press("Escape");
  ASSERT_TRUE(WaitForDialogs("the script editor after a click on the chosen button", designer, 1));
  const TScreenDialog editor = Seen_.front();
  // The open files at the left, the text panel at the right.
  TScreenBox files, text;
  {
    std::vector<TScreenBox> white;
    for (const TScreenBox& box : FindWhitePanels(Shown_, 60, 60)) {
      if (box.Left > editor.Left && box.Right < editor.Right && box.Top > editor.Top &&
          box.Bottom < editor.Bottom) {
        white.push_back(box);
      }
    }
    ASSERT_GE(white.size(), 2u) << "the editor shows no list and no text panel";
    files = white.front();
    text = white.back();
    ASSERT_LT(files.Right, text.Left);
    // The white starts below the first line, which shows the active line's tint.
    text.Top -= kActiveLine;
  }
  Display_.Click(text.Left + 20, text.Top + 20);

  // The script: a server script that sets the path of the attribute to its parameter.
  Display_.Type("USE DS; DS::SCRIPTEXEC(\"USE DB; TRANSWRITE(DB::SET(");
  ASSERT_TRUE(WaitForPicture(
      "the typed text with its string", [&](const TScreenImage& i) {
        return Count(i, text, IsStringInk) > 50;
      },
      designer, kStepLimit));
  const TScreenImage beforePath = Shown_;
  // Ctrl+Alt+A: the path dialog over the editor, its row of the name chosen, Enter.
  Display_.PressWithBoth("Control_L", "Alt_L", "a");
  TScreenDialog pathDialog;
  ASSERT_TRUE(WaitForOtherDialog("the path dialog after Ctrl+Alt+A", designer, editor, pathDialog));
  TTextLine nameRow;
  ASSERT_TRUE(WaitForPicture(
      "the row \"" + plat::AnsiToUtf8(example::kProductName) + "\" in the path dialog",
      [&](const TScreenImage& i) {
        for (const TScreenBox& box : FindWhitePanels(i, 100, 80)) {
          if (box.Left < pathDialog.Left || box.Right > pathDialog.Right ||
              box.Top < pathDialog.Top || box.Bottom > pathDialog.Bottom) {
            continue;
          }
          if (FindCaption(i, box, example::kProductName, nameRow)) return true;
        }
        return false;
      },
      designer, kStepLimit));
  // The tree has the focus: Down goes to its first row, then down to the row of the name.
  const int nameY = (nameRow.Top + nameRow.Bottom) / 2;
  Display_.Press("Down");
  ASSERT_TRUE(WaitForPicture(
      "the first row of the path dialog's tree chosen",
      [&](const TScreenImage& i) {
        return Count(i, {pathDialog.Left, pathDialog.Top + 30, pathDialog.Right,
                         pathDialog.Bottom - 40}, IsRowHighlight) > 100;
      },
      designer, kStepLimit));
  for (int turn = 0; turn < kRowsToName; ++turn) {
    if (Count(Shown_, {nameRow.Left, nameY, pathDialog.Right - 30, nameY}, IsRowHighlight) >
        20) {
      break;
    }
    const TScreenImage before = Shown_;
    Display_.Press("Down");
    const TScreenBox tree{pathDialog.Left, pathDialog.Top, pathDialog.Right, pathDialog.Bottom};
    ASSERT_TRUE(WaitForPicture(
        "the next row chosen", [&](const TScreenImage& i) { return !SameBox(i, before, tree); },
        designer, kStepLimit));
  }
  ASSERT_TRUE(WaitForPicture(
      "the row \"" + plat::AnsiToUtf8(example::kProductName) + "\" chosen",
      [&](const TScreenImage& i) {
        return Count(i, {nameRow.Left, nameY, pathDialog.Right - 30, nameY}, IsRowHighlight) > 20;
      },
      designer, kStepLimit));
  Display_.Press("Return");
  ASSERT_TRUE(WaitForEditorAlone("the path dialog closed by Enter", designer, editor));
  ASSERT_TRUE(WaitForPicture(
      "the attribute's path inserted into the script's string",
      [&](const TScreenImage& i) {
        return !SameBox(i, beforePath, text) && Count(i, text, IsStringInk) > 50;
      },
      designer, kStepLimit));

  // The parameter and the new name; on the next line the data's refresh from the help: F1 on
  // the word (chosen, so that the call goes in its place), Enter on the help's row.
  Display_.Type(", $PARAM))\", \"" + std::string(kNewName) + "\");");
  Display_.Press("Return");
  Display_.Type("UPDATE");
  for (int i = 0; i < 6; ++i) Display_.PressWith("Shift_L", "Left");
  const TScreenImage beforeHelp = Display_.Grab();
  Display_.Press("F1");
  TScreenDialog help;
  ASSERT_TRUE(WaitForOtherDialog("the function help after F1", designer, editor, help));
  // The help's chosen row: its highlight band.
  ASSERT_TRUE(WaitForPicture(
      "the help's row of the word chosen",
      [&](const TScreenImage& i) {
        for (int y = help.Top + 30; y < help.Bottom; ++y) {
          if (Count(i, {help.Left, y, help.Right, y}, IsRowHighlight) > help.Width() / 3) {
            return true;
          }
        }
        return false;
      },
      designer, kStepLimit));
  Display_.Press("Return");
  // The call replaced the word: "DS::UPDATE( ALL )", and the editor is active again (the help
  // stays behind it); the call's parameter typed over.
  ASSERT_TRUE(WaitForPicture(
      "the call inserted", [&](const TScreenImage& i) { return !SameBox(i, beforeHelp, text); },
      designer, kStepLimit));
  ASSERT_TRUE(WaitForEditorAlone("the editor active again", designer, editor));
  Display_.Press("Left");
  Display_.Press("Left");
  for (int i = 0; i < 3; ++i) Display_.PressWith("Shift_L", "Left");
  const TScreenImage beforeTrue = Shown_;
  Display_.Type("TRUE");
  ASSERT_TRUE(WaitForPicture(
      "the parameter typed over",
      [&](const TScreenImage& i) { return !SameBox(i, beforeTrue, text); },
      designer, kStepLimit));

  // F9: the notice in the screen's lower left corner, on the tint of notices.
  Display_.Press("F9");
  ASSERT_TRUE(WaitForPicture(
      "the notice \"" + plat::AnsiToUtf8(kSyntaxCorrect) + "\" after F9",
      [&](const TScreenImage& i) {
        TScreenBox notice;
        TTextLine line;
        // Its text right of its countdown bar and its picture.
        return FindNotice(i, notice) &&
               FindCaption(i, {notice.Left + 62, notice.Top + 2, notice.Right - 2,
                               notice.Bottom - 2}, kSyntaxCorrect, line, 0.35);
      },
      designer, kStepLimit));
  // Ctrl+S writes the file: Escape then closes the editor without the question of unsaved
  // changes.
  Display_.PressWith("Control_L", "s");
  Display_.Press("Escape");
  ASSERT_TRUE(WaitForScreen(
      "the editor closed without a question",
      [&](const std::vector<TScreenDialog>& d) {
        return std::none_of(d.begin(), d.end(), [&](const TScreenDialog& one) {
          return one.Left == editor.Left && one.Top == editor.Top;
        });
      },
      designer, kStepLimit));
  // The function help stays open on its own: its close button.
  if (!Seen_.empty()) {
    ASSERT_EQ(1u, Seen_.size());
    ASSERT_EQ(help.Left, Seen_.front().Left);
    Display_.Click(help.Right - 13, help.Top + 13);
    ASSERT_TRUE(WaitForDialogs("the function help closed", designer, 0));
  }

  // Run mode: the button sets the name of the grid's current product, and the grid shows it.
  Display_.Press("F5");
  ASSERT_TRUE(WaitForMode(designer, false));
  Display_.Click(button.X, button.Y);
  const TScreenBox names{tree.Right + 12, tree.Top + 20, tree.Right + 320, buttonBox.Top - 10};
  TTextLine shown;
  ASSERT_TRUE(WaitForPicture(
      std::string("the grid's row reading ") + kNewName,
      [&](const TScreenImage& i) {
        return FindDialogs(i).empty() && FindCaption(i, names, kNewName, shown, 0.35);
      },
      designer, kStepLimit));
  // The grid's current product is its first row.
  EXPECT_LT(shown.Top, tree.Top + 40) << "the new name is not on the first row";
  ASSERT_TRUE(Quit(designer));

  // The stored name, read back in a session of its own after the program ended.
  std::multiset<std::string> stored;
  ASSERT_NO_FATAL_FAILURE(ReadProductNames(stored));
  EXPECT_EQ(1u, stored.count(kNewName));
}

}  // namespace
}  // namespace kr
