// The report form in a running client: its pages as numbered tabs of the report window, pages
// added, inserted and deleted, the page properties of a sheet, and the generation: the report
// file written into "reports" of the form's folder with old reports rotated out, the viewer
// (the fake launcher) started on it, and the working panel and print manager back however the
// generation ends.
#include "reporting/page/report_form.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datasources/client/cl_fixture.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/process.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_prop_panels.h"
#include "reporting/page/report_sheet.h"
#include "reporting_fixture.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/control_interface.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/controls/button.h"
#include "platform/gui/keys.h"
#include "platform/gui/menus.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "support/scoped_env.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/tabs.h"
#include "ui/reports/report_page.h"

namespace kr {
namespace report_form_test {

namespace fs = std::filesystem;

// A text-report page as the text-report part makes them: its own page control on a tab; its
// printing is recorded.
class TFakeTextPage : public TScenarioEntity {
 public:
  explicit TFakeTextPage(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  void CreateView() override {
    TScenarioEntity::CreateView();
    FPage = new TKRReportPage(this);
    if (TKRCustomPanel* host = GetParentClientPanel()) FPage->SetParent(host);
    SetControl(FPage);
  }
  void DestroyView() override {
    TKRReportPage* page = FPage;
    FPage = nullptr;
    if (page && ControlInterface() && ControlInterface()->Control() == page) {
      if (ControlInterface()->GetEntity() == this) ControlInterface()->SetEntity(nullptr);
      ControlInterface()->SetControl(nullptr);
    }
    delete page;
    TScenarioEntity::DestroyView();
  }

 private:
  TKRReportPage* FPage = nullptr;
};

class ReportFormTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    if (HasFatalFailure()) return;
    char pattern[] = "/tmp/kr_report_form_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    Dir = pattern;
    fs::create_symlink(test::kFakeLauncher, Dir + "/listavo.exe");
    Log = Dir + "/launches.log";
    LogEnv.emplace("KR_FAKE_LAUNCH_LOG", Log);
    UseConfig("");
  }
  void TearDown() override {
    for (TReportForm* form : Forms) FreeEntity(form);
    Forms.clear();
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    Config.reset();
    Text.reset();
    LogEnv.reset();
    std::error_code ec;
    if (!Dir.empty()) fs::remove_all(Dir, ec);
    ReportingClientTest::TearDown();
  }

  // Makes the text the whole configuration the generation reads.
  void UseConfig(const std::string& text) {
    std::ofstream(Dir + "/config.ini", std::ios::binary | std::ios::trunc) << text;
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Dir);
    config->Load();
    TFoundationServices foundation = plat::ServicePart<TFoundationServices>();
    foundation.Config = std::move(config);
    Config.reset();
    Config.emplace(plat::EngineServices().With(std::move(foundation)));
  }
  // Text pages offered, made as fake ones whose printing is counted.
  void OfferTextPages() {
    TReportTextPageServices part;
    part.CreateTextPage = [](plat::TComponent* owner) { return new TFakeTextPage(owner); };
    part.PrintTextPage = [this](TCustomScenarioEntity& page, const std::string& baseFolder,
                                std::shared_ptr<void>& files) {
      // The pages of one generation share one state, made at the first of them.
      if (!files) files = std::make_shared<int>(static_cast<int>(TextPrinted.size()));
      TextPrinted.push_back(dynamic_cast<TFakeTextPage*>(&page) != nullptr);
      TextStates.push_back(*std::static_pointer_cast<int>(files));
      TextFolders.push_back(baseFolder);
    };
    Text.emplace(plat::EngineServices().With(std::move(part)));
  }

  TReportForm* NewForm(const std::string& name, int sheets = 0) {
    auto* form = new TReportForm();
    Forms.push_back(form);
    form->SetSession(Session());
    form->Folder = Dir;
    form->BuildView();
    form->ResolveLinks();
    form->Window()->GetCaption()->SetText(name);
    // The form's own data source stands for the object-model form; with no class here it is
    // left out of the preparation as a list.
    if (auto* source = dynamic_cast<TCustomDataSource*>(form->OwnDataSource(0))) {
      source->SetIsList(true);
    }
    for (int i = 0; i < sheets; ++i) Labelled(form->AddSheet());
    return form;
  }
  // The sheet with a main panel holding a text label ("Метка"), so that its page is written.
  static TReportPage* Labelled(TReportPage* sheet) {
    auto* panel = new TReportPanel(sheet);
    panel->SetParentEntity(sheet);
    panel->SetPanelType(rptMain);
    panel->BuildView();
    auto* label = new TReportDecor(panel);
    label->SetParentEntity(panel);
    label->SetDecorType(dtText);
    label->BuildView();
    return sheet;
  }
  static TKRTabControl* Tabs(TReportForm* form) { return form->Window()->Pages(); }
  // Tab captions in order, "|"-joined.
  static std::string Captions(TReportForm* form) {
    std::string text;
    for (TKRTab* tab : Tabs(form)->Tabs()) {
      text += (text.empty() ? "" : "|") + tab->Text().Text();
    }
    return text;
  }
  // Each page entity's index among the form's children matches its page's index.
  static void ExpectPagesInTabOrder(TReportForm* form) {
    ASSERT_EQ(form->GetChildCount(), Tabs(form)->PageCount());
    for (int i = 0; i < form->GetChildCount(); ++i) {
      EXPECT_EQ(static_cast<TObject*>(Tabs(form)->GetPage(i)), form->GetChild(i)->GetControl())
          << "page " << i;
    }
  }

  std::string ReportsPath(const std::string& name = {}) const {
    return name.empty() ? Dir + "/reports" : Dir + "/reports/" + name;
  }
  // The names in "reports", sorted, "|"-joined (system names as UTF-8).
  std::string ReportsListing() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ReportsPath(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : "|") + n;
    return text;
  }
  // A file of "reports" with the modification time `age` seconds in the past.
  void PutAged(const std::string& name, int age) const {
    fs::create_directories(ReportsPath());
    const std::string path = ReportsPath(name);
    std::ofstream(path, std::ios::binary) << name;
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= age;
    times[1] = times[0];
    ::utimes(path.c_str(), times);
  }

  std::vector<test::TFakeLaunch> Launches(std::size_t count) const {
    return test::WaitForFakeLaunches(Log, count);
  }

  std::string Dir;
  std::string Log;
  std::optional<test::TScopedEnv> LogEnv;
  std::optional<plat::TScopedEngineServices> Config;
  std::optional<plat::TScopedEngineServices> Text;
  std::vector<TReportForm*> Forms;  // freed by the test's end
  std::vector<bool> TextPrinted;
  std::vector<int> TextStates;  // the state each text page met: the first page's number
  std::vector<std::string> TextFolders;
};

// --- Pages as tabs -----------------------------------------------------------------------------

TEST_F(ReportFormTest, PagesAreNumberedTabsWithThePageMenu) {
  TReportForm* form = NewForm("Отчёт");
  EXPECT_EQ(0, Tabs(form)->TabCount());
  // The window makes no tab itself: the page control follows the page entities.
  for (int i = 0; i < 3; ++i) {
    TReportPage* sheet = form->AddSheet();
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(form, sheet->ParentEntity());
    // The new page's tab is the current one.
    EXPECT_EQ(i, Tabs(form)->TabIndex());
    EXPECT_EQ(sheet, form->CurrentPage());
  }
  EXPECT_EQ("1|2|3", Captions(form));
  ExpectPagesInTabOrder(form);
  for (TKRTab* tab : Tabs(form)->Tabs()) {
    EXPECT_EQ(form->PageMenu(), tab->PopupMenu());
    EXPECT_EQ("list", tab->Image().ImageAddr());
  }
  // The page menu inserts and deletes, the add menu adds a sheet or a text page.
  ASSERT_EQ(2, form->PageMenu()->Items()->Count());
  EXPECT_EQ(form->Window()->InsertPageAction, form->PageMenu()->Items()->Items(0)->Action());
  EXPECT_EQ(form->Window()->DeletePageAction, form->PageMenu()->Items()->Items(1)->Action());
  ASSERT_EQ(2, form->AddMenu()->Items()->Count());
  EXPECT_TEXT_EQ("Отчетную страницу", form->AddSheetAction()->Caption());
  EXPECT_TEXT_EQ("Текстовую страницу", form->AddTextPageAction()->Caption());
  EXPECT_EQ("list:printer", form->AddSheetAction()->ImageAddr());
  // Without the text-report part no text page is offered.
  EXPECT_FALSE(form->AddTextPageAction()->Enabled());
  EXPECT_EQ(nullptr, form->AddTextPage());
}

TEST_F(ReportFormTest, InvisibleInRunModeAndReleasedWhenClosed) {
  struct Case {
    bool Design;
    bool Shown;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.Design);
    Session()->SetEditMode(c.Design);
    ASSERT_EQ(!c.Design, Session()->IsRunMode());
    TReportForm* form = NewForm("Отчёт", 1);
    form->ShowView();
    EXPECT_EQ(c.Shown, form->Window()->Visible());
    // The window never closes itself: the entity is handed over to be freed later.
    const int pending = App->PendingReleaseCount();
    EXPECT_FALSE(form->Window()->Close());
    EXPECT_EQ(pending + 1, App->PendingReleaseCount());
    Forms.pop_back();
  }
  Session()->SetEditMode(false);
}

// The window's tool button whose action is the one given; nil when none.
TKRButton* ActionButton(plat::TWinControl* parent, plat::TBasicAction* action) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    plat::TControl* child = parent->Controls(i);
    if (auto* button = dynamic_cast<TKRButton*>(child); button && button->Action() == action) {
      return button;
    }
    if (auto* inner = dynamic_cast<plat::TWinControl*>(child)) {
      if (TKRButton* found = ActionButton(inner, action)) return found;
    }
  }
  return nullptr;
}

TEST_F(ReportFormTest, TheAddButtonOffersSheetAndTextPage) {
  OfferTextPages();
  Session()->SetEditMode(true);
  TReportForm* form = NewForm("Отчёт", 1);
  form->ShowView();
  Run();
  TKRButton* add = ActionButton(form->Window(), form->Window()->NewPageAction);
  ASSERT_NE(nullptr, add);
  // The add menu opens at the button; its second item makes a text page.
  std::string items;
  Script.Steps.push_back([&] {
    plat::TPopupMenu* menu = plat::TPopupMenu::Tracking();
    if (menu != form->AddMenu()) return;
    for (int i = 0; i < menu->Items()->Count(); ++i) {
      auto* action = dynamic_cast<TKRAction*>(menu->Items()->Items(i)->Action());
      items += (items.empty() ? "" : "|") + (action ? action->Caption() : std::string("?"));
    }
  });
  Script.Steps.push_back([this] { Backend->Key(plat::VK_DOWN); });
  Script.Steps.push_back([this] { Backend->Key(plat::VK_DOWN); });
  Script.Steps.push_back([this] { Backend->Key(plat::VK_RETURN); });
  Script.Steps.push_back([] {
    if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) menu->CloseMenu();
  });
  ClickStep(add)();
  Run();
  EXPECT_TEXT_EQ("Отчетную страницу|Текстовую страницу", items);
  ASSERT_EQ(2, form->GetChildCount());
  TCustomScenarioEntity* added = form->GetChild(1);
  EXPECT_NE(nullptr, dynamic_cast<TFakeTextPage*>(added));
  EXPECT_EQ(added, form->CurrentPage());
  EXPECT_EQ("1|2", Captions(form));
  Session()->SetEditMode(false);
}

TEST_F(ReportFormTest, InsertPutsTheSheetAtTheCurrentTabAndRenumbers) {
  struct Case {
    int Current;
    int Expected;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
    SCOPED_TRACE(c.Current);
    TReportForm* form = NewForm("Отчёт", 3);
    std::vector<TCustomScenarioEntity*> before = form->Pages();
    Tabs(form)->SetTabIndex(c.Current);
    TReportPage* inserted = form->InsertSheet();
    EXPECT_EQ(c.Expected, inserted->GetIndex());
    EXPECT_EQ(c.Expected, Tabs(form)->TabIndex());
    EXPECT_EQ(inserted, form->CurrentPage());
    EXPECT_EQ("1|2|3|4", Captions(form));
    ExpectPagesInTabOrder(form);
    // The others keep their order around it.
    std::vector<TCustomScenarioEntity*> after = form->Pages();
    after.erase(after.begin() + c.Expected);
    EXPECT_EQ(before, after);
  }
}

TEST_F(ReportFormTest, DeleteAsksFirstAndRenumbers) {
  struct Case {
    std::int32_t Answer;
    bool Deleted;
  };
  for (const Case c : {Case{mrYes, true}, Case{mrNo, false}}) {
    SCOPED_TRACE(c.Answer);
    TReportForm* form = NewForm("Отчёт", 3);
    Tabs(form)->SetTabIndex(1);
    TCustomScenarioEntity* second = form->CurrentPage();
    TCustomScenarioEntity* third = form->GetChild(2);
    std::string question;
    Script.Steps.push_back([&question, answer = c.Answer] {
      if (auto* box = test::ModalFormOf<TKRCustomForm>()) {
        if (TKRTextContainer* caption = box->GetCaption()) question = caption->Text();
      }
      test::EndModalForms(answer);
    });
    EXPECT_EQ(c.Deleted, form->DeleteCurrentPage());
    EXPECT_TEXT_EQ("Удаление страницы", question);
    if (c.Deleted) {
      ASSERT_EQ(2, form->GetChildCount());
      EXPECT_EQ(third, form->GetChild(1));
      EXPECT_EQ("1|2", Captions(form));
    } else {
      ASSERT_EQ(3, form->GetChildCount());
      EXPECT_EQ(second, form->GetChild(1));
      EXPECT_EQ("1|2|3", Captions(form));
    }
    ExpectPagesInTabOrder(form);
  }
  // A form without pages asks nothing.
  TReportForm* empty = NewForm("Пусто");
  EXPECT_FALSE(empty->DeleteCurrentPage());
}

TEST_F(ReportFormTest, PagePropertiesEditTheCurrentSheetOnly) {
  OfferTextPages();
  TReportForm* form = NewForm("Отчёт", 2);
  TCustomScenarioEntity* text = form->AddTextPage();
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("1|2|3", Captions(form));
  // A text tab has no sheet properties: no dialog.
  EXPECT_EQ(0, form->ShowPageProperties());

  Tabs(form)->SetTabIndex(1);
  auto* sheet = dynamic_cast<TReportPage*>(form->CurrentPage());
  ASSERT_NE(nullptr, sheet);
  const plat::TSize portrait = sheet->Sheet()->PageSize();
  TReportPage* edited = nullptr;
  TReportPagePropPanel* panel = nullptr;
  Script.Steps.push_back([&] {
    auto* dialog = test::ModalFormOf<TKRPropHostDialog>();
    panel = dialog ? dynamic_cast<TReportPagePropPanel*>(dialog->Panel()) : nullptr;
    if (panel) edited = panel->Page();
  });
  Script.Steps.push_back([&] {
    if (panel) ClickStep(panel->LandscapeButton())();
  });
  Script.Steps.push_back([&] {
    if (panel) panel->OKAction()->Execute();
  });
  EXPECT_EQ(mrOk, form->ShowPageProperties());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(sheet, edited);
  EXPECT_EQ(1, sheet->Sheet()->Orientation());
  EXPECT_EQ(portrait.cy, sheet->Sheet()->PageSize().cx);
  EXPECT_EQ(portrait.cx, sheet->Sheet()->PageSize().cy);
}

// --- Generation --------------------------------------------------------------------------------

TEST_F(ReportFormTest, FileNameReplacesWhatNoFileNameHolds) {
  const std::pair<const char*, const char*> cases[] = {
      {"Прайс", "отчет_'Прайс'.krp"},
      {"A/B:C", "отчет_'A_B_C'.krp"},
      {"\"*/:<>?\\|", "отчет_'_________'.krp"},
      {"a'b.c", "отчет_'a'b.c'.krp"},
  };
  for (const auto& [name, file] : cases) EXPECT_TEXT_EQ(file, ReportFileName(name)) << name;
}

TEST_F(ReportFormTest, GenerationWritesTheFileAndStartsTheViewer) {
  struct Case {
    bool Quick;
    std::vector<std::string> Args;  // the file's place as "%f"
  };
  const Case cases[] = {{false, {"%f"}}, {true, {"-q", "%f"}}};
  std::size_t launched = 0;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Quick);
    TReportForm* form = NewForm("A/B:C", 2);
    form->QuickPrint = c.Quick;
    form->GenerateReport();
    // The second report of the same name takes the next free name.
    const std::string name = round++ == 0 ? "отчет_'A_B_C'.krp" : "отчет_'A_B_C'_1.krp";
    const std::string file = ReportsPath(plat::AnsiToUtf8(name));
    EXPECT_EQ(file, plat::AnsiToUtf8(form->LastReportFile()));
    ASSERT_TRUE(fs::is_regular_file(file));
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Plain text: the report line with its name, and a page per sheet.
    EXPECT_NE(std::string::npos, text.find("report name=\"A/B:C\"")) << text.substr(0, 200);
    EXPECT_NE(std::string::npos, text.find("; страница 2"));
    EXPECT_EQ(std::string::npos, text.find("; страница 3"));
    EXPECT_NE(std::string::npos, text.find("Метка"));

    const std::vector<test::TFakeLaunch> launches = Launches(++launched);
    ASSERT_EQ(launched, launches.size());
    const test::TFakeLaunch& start = launches.back();
    EXPECT_EQ("listavo.exe", start.Program);
    EXPECT_EQ(Dir, start.Folder);
    std::vector<std::string> expected = c.Args;
    for (std::string& arg : expected) {
      if (arg == "%f") arg = file;
    }
    EXPECT_EQ(expected, start.Args);
    // Nothing of the generation is left behind.
    EXPECT_EQ(nullptr, ReportPrintManager());
  }
}

TEST_F(ReportFormTest, PageNumbersRunOnAcrossSheets) {
  TReportForm* form = NewForm("Листы", 2);
  std::vector<std::int32_t> numbers;
  std::vector<bool> managers;
  std::vector<bool> panelEnabled;
  TMainPanel* panel = App->GetMainPanel();
  ASSERT_NE(nullptr, panel);
  struct TWatch : TObject {
    void Fired(TObject*, std::intptr_t) {
      Numbers->push_back(ReportPageCount());
      Managers->push_back(ReportPrintManager() != nullptr);
      Enabled->push_back(Panel->Enabled());
    }
    std::vector<std::int32_t>* Numbers;
    std::vector<bool>* Managers;
    std::vector<bool>* Enabled;
    TMainPanel* Panel;
  } watch;
  watch.Numbers = &numbers;
  watch.Managers = &managers;
  watch.Enabled = &panelEnabled;
  watch.Panel = panel;
  ReportPageSignal().Connect(SignalHandler<&TWatch::Fired>(&watch));
  form->GenerateReport();
  ReportPageSignal().DisconnectObject(&watch);
  // The reset fires once with 0, then each printed page with its number.
  EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}), numbers);
  EXPECT_EQ((std::vector<bool>{true, true, true}), managers);
  EXPECT_EQ((std::vector<bool>{false, false, false}), panelEnabled);
  EXPECT_TRUE(panel->Enabled());
}

TEST_F(ReportFormTest, NothingToPrint) {
  struct Case {
    const char* Name;
    bool TextPage;
    const char* Notice;  // nullptr: none
  };
  const Case cases[] = {
      {"no pages", false, "Отчёт пока не реализован"},
      {"text pages only", true, nullptr},
  };
  OfferTextPages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    TextPrinted.clear();
    TextStates.clear();
    TextFolders.clear();
    TReportForm* form = NewForm("Пусто");
    if (c.TextPage) {
      form->AddTextPage();
      form->AddTextPage();
    }
    form->GenerateReport();
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    if (c.Notice) {
      ASSERT_NE(nullptr, notice);
      EXPECT_TEXT_EQ(c.Notice, notice->TextPanel()->Text().Text());
    } else {
      EXPECT_EQ(nullptr, notice);
    }
    EXPECT_EQ(c.TextPage ? 2u : 0u, TextPrinted.size());
    if (c.TextPage) {
      EXPECT_EQ((std::vector<int>{0, 0}), TextStates);
      EXPECT_EQ((std::vector<std::string>{Dir, Dir}), TextFolders);
    }
    // No page-report file and no viewer.
    EXPECT_FALSE(fs::exists(ReportsPath()) && !fs::is_empty(ReportsPath()));
    EXPECT_TRUE(form->LastReportFile().empty());
  }
  EXPECT_TRUE(test::ReadFakeLaunches(Log).empty());
}

TEST_F(ReportFormTest, TextPagesAreGeneratedInTabOrderBesideTheSheets) {
  OfferTextPages();
  TReportForm* form = NewForm("Смесь", 1);
  form->AddTextPage();
  Labelled(form->AddSheet());
  EXPECT_EQ("1|2|3", Captions(form));
  form->GenerateReport();
  EXPECT_EQ(1u, TextPrinted.size());
  std::ifstream in(plat::AnsiToUtf8(form->LastReportFile()), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("; страница 2"));
  EXPECT_EQ(std::string::npos, text.find("; страница 3"));
}

TEST_F(ReportFormTest, FailuresLeaveNothingOfTheGenerationBehind) {
  TMainPanel* panel = App->GetMainPanel();
  struct Case {
    const char* Name;
    const char* Error;
    bool FileWritten;
  };
  const Case cases[] = {
      {"layout", "Элемент отчёта не помещается на странице", false},
      {"no viewer", "Отсутствует утилита просмотра отчётов Listavo.exe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ec;
    fs::remove_all(ReportsPath(), ec);
    TReportForm* form = NewForm("Сбой", 1);
    if (std::string(c.Name) == "layout") {
      // A sheet with no room to print in.
      auto* sheet = dynamic_cast<TReportPage*>(form->GetChild(0));
      sheet->Sheet()->SetPrintRect({100, 100, 100, 100});
    } else {
      fs::remove(Dir + "/listavo.exe");
    }
    EXPECT_THROW_MSG(form->GenerateReport(), plat::Exception, c.Error);
    EXPECT_EQ(nullptr, ReportPrintManager());
    EXPECT_TRUE(panel->Enabled());
    EXPECT_EQ(c.FileWritten, fs::exists(ReportsPath(plat::AnsiToUtf8("отчет_'Сбой'.krp"))));
  }
  EXPECT_TRUE(test::ReadFakeLaunches(Log).empty());
}

TEST_F(ReportFormTest, LogoutDuringTheGenerationWaitsForItsAbort) {
  TReportForm* form = NewForm("Выход", 3);
  // The logout comes while the first page is built (as from the loop that waits for rows).
  struct TLogout : TObject {
    void Fired(TObject*, std::intptr_t page) {
      if (page != 1) return;
      App->StopSession();
      SessionKept = App->GetClientSession() != nullptr;
    }
    TClientApplication* App = nullptr;
    bool SessionKept = false;
  } logout;
  logout.App = App.get();
  ReportPageSignal().Connect(SignalHandler<&TLogout::Fired>(&logout));
  EXPECT_THROW(form->GenerateReport(), plat::EAbort);
  ReportPageSignal().DisconnectObject(&logout);
  EXPECT_TRUE(logout.SessionKept);
  // Stopped before the next page: nothing written, no viewer, nothing of the generation left.
  EXPECT_EQ(1, ReportPageCount());
  EXPECT_FALSE(fs::exists(ReportsPath()));
  EXPECT_EQ(nullptr, ReportPrintManager());
  EXPECT_TRUE(App->GetMainPanel()->Enabled());
  ASSERT_NE(nullptr, App->GetClientSession());
  FreeEntity(form);
  Forms.clear();
  // The logout itself runs from the message loop afterwards.
  Run();
  EXPECT_EQ(nullptr, App->GetClientSession());
}

TEST_F(ReportFormTest, FailedViewerStartRaises) {
  // A viewer that is there but cannot be run.
  fs::remove(Dir + "/listavo.exe");
  std::ofstream(Dir + "/listavo.exe") << "not a program";
  fs::permissions(Dir + "/listavo.exe", fs::perms::owner_read | fs::perms::owner_write);
  TReportForm* form = NewForm("Сбой", 1);
  EXPECT_THROW(form->GenerateReport(), plat::EProcessError);
  EXPECT_EQ(nullptr, ReportPrintManager());
  EXPECT_TRUE(App->GetMainPanel()->Enabled());
}

// --- Rotation ----------------------------------------------------------------------------------

TEST_F(ReportFormTest, RotationKeepsTheNewestReportsAndTouchesNothingElse) {
  struct Case {
    const char* Config;
    int Reports;           // older reports already there, r1 the oldest
    std::string Expected;  // the listing after one generation
  };
  // Every case has, beside the reports, a foreign file, a folder and links to a report and to
  // the folder (all older than any report); the PDF of r1 and r2 go with their reports.
  const std::string others = "link-dir|link-krp.krp|old.txt|sub.krp";
  const Case cases[] = {
      {"", 8, "r4.krp|r5.krp|r6.krp|r7.krp|r8.krp"},
      {"[reports]\nfilescount=3\n", 4, "r2.krp|r2.pdf|r3.krp|r4.krp"},
      {"[reports]\nfilescount=3\n", 2, "r1.krp|r1.pdf|r2.krp|r2.pdf"},
      {"[reports]\nfilescount=0\n", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Config + std::to_string(c.Reports));
    std::error_code ec;
    fs::remove_all(ReportsPath(), ec);
    UseConfig(c.Config);
    for (int i = 1; i <= c.Reports; ++i) {
      PutAged("r" + std::to_string(i) + ".krp", 1000 - i);
      if (i <= 2) PutAged("r" + std::to_string(i) + ".pdf", 1000 - i);
    }
    PutAged("old.txt", 5000);
    fs::create_directory(ReportsPath("sub.krp"));
    fs::create_symlink(ReportsPath("r1.krp"), ReportsPath("link-krp.krp"));
    fs::create_directory_symlink(ReportsPath("sub.krp"), ReportsPath("link-dir"));

    TReportForm* form = NewForm("Новый", 1);
    form->GenerateReport();
    const std::string fresh = plat::AnsiToUtf8("отчет_'Новый'.krp");
    // The listing sorted: links and the foreign file, then the reports, then the new one.
    std::vector<std::string> names;
    for (const std::string& part : {others, c.Expected}) {
      std::size_t start = 0;
      while (start < part.size()) {
        std::size_t bar = part.find('|', start);
        if (bar == std::string::npos) bar = part.size();
        if (bar > start) names.push_back(part.substr(start, bar - start));
        start = bar + 1;
      }
    }
    names.push_back(fresh);
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : "|") + n;
    EXPECT_EQ(joined, ReportsListing());
  }
}

// --- The data sources positioned first -------------------------------------------------------

class ReportObjectSourcesTest : public test::ClDsTest {
 protected:
  void SetUp() override {
    ClDsTest::SetUp();
    if (HasFatalFailure()) return;
    Installed.reset();
    Installed =
        std::make_unique<plat::TScopedEngineServices>(test::ComposeEngineUpTo(ReportingModule()));
  }
  TClDataSource* Source(const char* name, bool list, TClDataSource* master = nullptr,
                        bool isStatic = false) {
    TClDataSource* source = NewSource();
    source->SetIsList(list);
    if (master) {
      const TOMAttrAddr reference(3, 4, 0);
      TDSLink* link = source->AddMasterLink(master, &reference, isStatic);
      EXPECT_NE(nullptr, link) << name;
      // Outside a form's directory the master has no index of its own: a slot stands for it.
      if (link && isStatic) link->SetStaticMasterIndex(1);
      EXPECT_EQ(isStatic, link && link->HasStaticMaster()) << name;
    }
    Names[source] = name;
    return source;
  }
  std::string Order(const std::vector<TScenarioDataSource*>& given) {
    std::string text;
    for (TClDataSource* source : ReportObjectSources(given)) text += Names[source];
    return text;
  }
  std::map<const TClDataSource*, std::string> Names;
};

TEST_F(ReportObjectSourcesTest, SingleObjectSourcesAndTheirSingleObjectSlavesEachOnce) {
  TClDataSource* a = Source("a", false);
  TClDataSource* b = Source("b", true);
  TClDataSource* c = Source("c", false, a);
  TClDataSource* d = Source("d", false, a, true);  // fixed to a master object of its own
  TClDataSource* e = Source("e", false, c);
  TClDataSource* f = Source("f", false, b);  // a single object below a list
  TClDataSource* g = Source("g", true, c);
  Pump();
  struct Case {
    std::vector<TScenarioDataSource*> Given;
    const char* Expected;
  };
  const Case cases[] = {
      {{a, b, c, d, e, f, g}, "acef"},
      {{e, c, a}, "eca"},
      {{b, g, d}, ""},
      {{d, e}, "e"},
  };
  for (const Case& c2 : cases) EXPECT_EQ(c2.Expected, Order(c2.Given));
}

}  // namespace report_form_test
}  // namespace kr
