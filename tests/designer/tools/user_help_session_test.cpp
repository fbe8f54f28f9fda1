// User help in a designer's session on the headless back end: the session's forms get their
// "UserHelp" extension with the header action by mode, F1 opens the form's help document
// through the document opener, and the design action places a help button that opens its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "designer/tools/user_help.h"
#include "components/base/form_entity.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "storage/base/component_saver.h"
#include "foundation/registry/config_store.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "designer_fixture.h"
#include "platform/gui/keys.h"
#include "platform/process.h"
#include "support/text_print.h"
#include "support/wait_until.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

class UserHelpSessionTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TUserHelpPlugin*>(
        App->FindPluginByClass(&TUserHelpPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    ShowMainWindow();
    std::ofstream(SystemPath("guide.htm")) << "<html></html>";
    std::ofstream(SystemPath("rec.sh"))
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << SystemPath("opened.txt").string() << "'\n";
    fs::permissions(SystemPath("rec.sh"), fs::perms::owner_all);
    plat::SetDocumentOpener(Path("rec.sh"));
  }
  void TearDown() override {
    plat::SetDocumentOpener("xdg-open");
    DesignerTest::TearDown();
  }
  std::vector<std::string> Opened(std::size_t count) const {
    std::vector<std::string> lines;
    test::WaitUntil([&] {
      lines.clear();
      std::ifstream in(SystemPath("opened.txt"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }

  TUserHelpPlugin* Plugin = nullptr;
};

TEST_F(UserHelpSessionTest, FormsGetTheirExtensionTheHeaderActionByModeAndF1) {
  TDesignAction* place = Plugin->PlaceAction();
  ASSERT_NE(nullptr, place);
  EXPECT_TEXT_EQ("PlaceHelpButtonAction", place->Name());
  EXPECT_TEXT_EQ("Кнопка \"Помощь\"", place->Caption());
  EXPECT_TEXT_EQ("button:res>help", place->ImageAddr());
  EXPECT_EQ(4, place->DesignKinds());

  ASSERT_TRUE(Session()->IsRunMode());
  auto* card = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
  Run();
  ASSERT_NE(nullptr, card);
  TUserHelpFormPlugin* help = FindUserHelp(card);
  ASSERT_NE(nullptr, help);
  // No help file: hidden in run mode, shown in design mode.
  EXPECT_FALSE(help->HeaderAction()->Visible());
  Session()->SetEditMode(true);
  Run();
  EXPECT_TRUE(help->HeaderAction()->Visible());
  EXPECT_TRUE(help->ConfigureAction()->Visible());
  EXPECT_FALSE(help->HelpAction()->Visible());

  help->Settings() = {Path("guide.htm"), "start", false};
  Session()->SetEditMode(false);
  Run();
  EXPECT_TRUE(help->HeaderAction()->Visible());
  EXPECT_TRUE(help->HelpAction()->Visible());
  EXPECT_FALSE(help->ConfigureAction()->Visible());

  // F1 in the form opens the document at its anchor.
  if (auto* control = dynamic_cast<plat::TWinControl*>(card->GetControl())) control->SetFocus();
  Run();
  Backend->Key(plat::VK_F1);
  Advance();
  Run();
  EXPECT_EQ(std::vector<std::string>{Path("guide.htm") + "#start"}, Opened(1));
  // The header action in run mode runs the help action.
  help->HeaderAction()->Execute();
  Run();
  EXPECT_EQ(2u, Opened(2).size());
}

// A form whose stored help settings are damaged opens with its help: keys of another kind are
// passed over (the others still read), and an entry that is no record leaves the defaults.
TEST_F(UserHelpSessionTest, DamagedHelpSettingsKeepTheDefaultsAndTheFormOpens) {
  const auto record = [](const std::function<void(TObjMaker&)>& keys) {
    TObjMaker help(TObjMaker::CreateNew);
    keys(help);
    return help.DetachTree(true);
  };
  const struct {
    const char* Name;
    PCell Entry;
    THelpSettings Expected;
  } cases[] = {
      {"keys of other kinds",
       record([](TObjMaker& m) {
         StoreKeyedValue(m, "FileName", IntegerToCell(12));
         StoreKeyedValue(m, "Anchor", StringToCell("part"));
         StoreKeyedValue(m, "BrowserMode", StringToCell("нет"));
       }),
       {"", "part", true}},
      {"a file and a mode of other kinds",
       record([](TObjMaker& m) {
         StoreKeyedValue(m, "FileName", StringToCell("a.htm"));
         StoreKeyedValue(m, "BrowserMode", IntegerToCell(0));
       }),
       {"a.htm", "", true}},
      {"no record", StringToCell("damaged"), {"", "", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker form(TObjMaker::CreateNew);
    form.WriteString(1, "TDesignObjectForm");
    form.EnterChild(2);
    TObjMaker settings(TObjMaker::CreateNew);
    StoreKeyedValue(settings, kUserHelpExtensionName, c.Entry);
    StoreKeyedValue(form, "Plugins", settings.DetachTree(true));
    form.LeaveChild();
    TCellHolder resource(form.DetachTree(true));
    bool errors = false;
    TCustomFormEntity* loaded =
        LoadFormResource(*Session(), resource.get(), Session(), false, errors);
    ASSERT_NE(nullptr, loaded);
    TUserHelpFormPlugin* help = nullptr;
    EXPECT_NO_THROW(help = Plugin->AttachTo(loaded));
    ASSERT_NE(nullptr, help);
    EXPECT_TEXT_EQ(c.Expected.FileName, help->Settings().FileName);
    EXPECT_TEXT_EQ(c.Expected.Anchor, help->Settings().Anchor);
    EXPECT_EQ(c.Expected.BrowserMode, help->Settings().BrowserMode);
    FreeEntity(loaded);
    Run();
  }
}

TEST_F(UserHelpSessionTest, ThePlacedHelpButtonOpensItsOwnDocument) {
  Session()->SetEditMode(true);
  Run();
  auto* card = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
  Run();
  ASSERT_NE(nullptr, card);
  // The designer's click on the card, without its design menu.
  auto* control = dynamic_cast<plat::TControl*>(card->GetControl());
  ASSERT_NE(nullptr, control);
  Session()->Selection()->SetSelected(card);
  Session()->Selection()->Point = control->ClientToScreen({30, 30});
  Run();
  auto* button = dynamic_cast<TUserHelpButton*>(Plugin->PlaceHelpButton(*Session()));
  Run();
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(card, button->ParentEntity());
  ASSERT_NE(nullptr, button->Button());
  EXPECT_EQ(40, button->Button()->Width());
  EXPECT_EQ(40, button->Button()->Height());
  EXPECT_TEXT_EQ("Кнопка помощи", button->GetDefaultHint());
  EXPECT_TRUE(button->Settings().BrowserMode);
  std::vector<TClass> panels;
  button->GetPropPanelClasses(panels);
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(&TUserHelpButtonPropPanel::ClassInfo(), panels.front());

  button->SetSettings({Path("guide.htm"), "", true});
  Session()->SetEditMode(false);
  Run();
  button->ExecuteClick();
  Run();
  EXPECT_EQ(std::vector<std::string>{"file://" + Path("guide.htm")}, Opened(1));
}

// The settings panel shows the command line of its values, keeps the file history in the
// configuration store, and the button's panel carries the button's values through it.
TEST_F(UserHelpSessionTest, TheSettingsPanelShowsTheCommandLineAndKeepsTheFileHistory) {
  {
    TConfigStore store("TUserHelpPropPanel");
    store.WriteCell(kHelpFileHistoryKey, StringToCell("old.htm\r\n#1\r\n"));
  }
  TUserHelpButton button;
  button.SetSettings({Path("guide.htm"), "top", false});
  TUserHelpButtonPropPanel host;
  EXPECT_TEXT_EQ("Настройка файла помощи", host.Caption());
  EXPECT_TEXT_EQ("res>help", host.ImageAddr());
  host.SetEntity(&button);
  host.LoadValues();
  TUserHelpPropPanel* panel = host.HelpPanel();
  EXPECT_TEXT_EQ(Path("guide.htm"), panel->FileCombo()->GetText());
  EXPECT_TEXT_EQ("top", panel->AnchorEdit()->Text().Text());
  EXPECT_FALSE(panel->BrowserCheck()->Checked());
  EXPECT_TEXT_EQ(HelpCommandLine(Path("guide.htm"), "top", false),
                 panel->CommandMemo()->Text().Text());
  std::vector<std::string> history;
  panel->FileCombo()->GetStrings(history);
  EXPECT_EQ((std::vector<std::string>{"old.htm", "#1"}), history);

  // A changed file text goes to the top of the history, once.
  panel->FileCombo()->SetTextSilently("#1");
  panel->TextChanged();
  history.clear();
  panel->FileCombo()->GetStrings(history);
  EXPECT_EQ((std::vector<std::string>{"#1", "old.htm"}), history);
  EXPECT_TEXT_EQ("", panel->CommandMemo()->Text().Text());  // no "helpfile1" configured

  panel->FileCombo()->SetTextSilently("  " + Path("guide.htm") + " ");
  panel->AnchorEdit()->SetTextSilently(" end ");
  panel->BrowserCheck()->SetChecked(true);
  host.ApplyValues();
  EXPECT_TEXT_EQ(Path("guide.htm"), button.Settings().FileName);
  EXPECT_TEXT_EQ("end", button.Settings().Anchor);
  EXPECT_TRUE(button.Settings().BrowserMode);
  TConfigStore store("TUserHelpPropPanel");
  EXPECT_TEXT_EQ("#1\r\nold.htm\r\n", CellToString(store.ReadCell(kHelpFileHistoryKey)));
}

}  // namespace
}  // namespace kr
