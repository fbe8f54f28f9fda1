// The report button on the client card of a user's session: when it is enabled in run and in
// design mode, what a press does without a report form, with a modification pending, in design
// mode with the report form already open, and in run mode (the report form opened unseen,
// generated with the button's quick print, freed, the quick-print option back on its stack,
// also when the generation fails); its addresses and quick print kept across a save and a load
// and copied by its field table; its property panel; the report button's wizard run through the
// reports plug-in's action; and the table wizard.
#include "reporting/page/report_button.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "designer_om/forms/form_dialogs.h"
#include "designer_om/forms/form_select.h"
#include "foundation/containers/signals.h"
#include "platform/exception.h"
#include "platform/gui/free_watch.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_sheet.h"
#include "reporting/page/reports_plugin.h"
#include "components/data/ds_pickers.h"
#include "ui/reports/report_items.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "reporting/quickprint/quick_print.h"
#include "reporting_fixture.h"
#include "runtime/base/common_types.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_declarations.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "support/modal_forms.h"
#include "support/scoped_env.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/reports/report_page.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// Hears every form the session registers: a report form gets a labelled sheet and generates
// into the test's folder, and is watched so that the test can tell whether it was freed.
class TRegisteredForms : public TObject {
 public:
  std::string Folder;
  std::vector<TReportForm*> Forms;
  std::vector<std::unique_ptr<plat::TFreeWatch>> Watches;
  std::vector<bool> Visible;

  void Registered(TObject*, std::intptr_t parameter) {
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    auto* form = request ? dynamic_cast<TReportForm*>(request->Entity) : nullptr;
    if (!form) return;
    form->Folder = Folder;
    // A sheet whose main panel holds a label, so that the generation writes a page.
    TReportPage* sheet = form->AddSheet();
    auto* panel = new TReportPanel(sheet);
    panel->SetParentEntity(sheet);
    panel->SetPanelType(rptMain);
    panel->BuildView();
    auto* label = new TReportDecor(panel);
    label->SetParentEntity(panel);
    label->SetDecorType(dtText);
    label->BuildView();
    Forms.push_back(form);
    Watches.push_back(std::make_unique<plat::TFreeWatch>(form));
    Visible.push_back(form->Window() && form->Window()->Visible());
  }
  bool AllGone() const {
    for (const auto& watch : Watches) {
      if (!watch->Gone) return false;
    }
    return true;
  }
};

class ReportButtonTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    if (HasFatalFailure()) return;
    char pattern[] = "/tmp/kr_report_button_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    Dir = pattern;
    Log = Dir + "/launches.log";
    LogEnv.emplace("KR_FAKE_LAUNCH_LOG", Log);
    Listener.Folder = Dir;
    Session()->FormRegisteredSignal().Connect(
        SignalHandler<&TRegisteredForms::Registered>(&Listener));
    TOMType* client = OMGlobal().TypeByIDT(Model.Client);
    ASSERT_NE(nullptr, client);
    Report = CreateTypeForm(*client, "Карточка клиента для печати", ftReport, fkNone);
    ASSERT_NE(nullptr, Report);
    FormsBefore = Session()->GetFormCount();
  }
  void TearDown() override {
    if (Session()) {
      Session()->FormRegisteredSignal().DisconnectObject(&Listener);
      test::CloseFormsAfter(Session(), FormsBefore);
    }
    Run();
    LogEnv.reset();
    std::error_code ec;
    if (!Dir.empty()) fs::remove_all(Dir, ec);
    ReportingClientTest::TearDown();
  }

  // The viewer (the fake launcher) in the folder the report forms generate into.
  void OfferViewer() { fs::create_symlink(test::kFakeLauncher, Dir + "/listavo.exe"); }

  // The client card, on the object (0: none).
  TCustomScenarioEntity* OpenCard(TObjId object) {
    auto* card = dynamic_cast<TCustomScenarioEntity*>(OpenForm(*Model.ClientCard));
    Run();
    EXPECT_NE(nullptr, card);
    if (card && object != 0) {
      auto address = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(object));
      SourceOf(card)->GoToObject(address.get());
      Run();
    }
    return card;
  }
  static TClDataSource* SourceOf(TCustomScenarioEntity* form) {
    return form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr;
  }
  // A report button over the form's data source, its view built and shown.
  TDReportButton* AddButton(TCustomScenarioEntity* form, bool withReport = true) {
    auto* button = new TDReportButton(form);
    button->SetParentEntity(form);
    button->SetDataSource(form->DataSource());
    if (withReport) button->SetFormAddr(CloneOMAddr(Report.get()));
    button->BuildView();
    if (TKRButton* control = button->Button()) control->SetBounds(20, 100, 100, 30);
    button->ShowView();
    button->RefreshView();
    Run();
    return button;
  }
  void SetDesignMode(bool design) {
    Session()->SetEditMode(design);
    Run();
    ASSERT_EQ(!design, Session()->IsRunMode());
  }
  bool Enabled(TDReportButton* button) const {
    return button->Button() && button->Button()->Enabled();
  }
  // Answers the next question box, keeping its caption and text.
  void AnswerQuestion(bool yes, std::string& caption, std::string& text) {
    Script.Steps.push_back([this, yes, &caption, &text] {
      TKRMessageBox* box = nullptr;
      for (TKRCustomPanel* panel : PanelRegistry()) {
        if (auto* found = dynamic_cast<TKRMessageBox*>(panel); found && found->IsModal()) {
          box = found;
        }
      }
      ASSERT_NE(nullptr, box) << "no question was asked";
      caption = box->GetCaption()->Text();
      text = box->TextPanel->Text().Text();
      TKRButton* answer = yes ? box->ButtonYes : box->ButtonNo;
      Backend->Click(answer->ClientToScreen({answer->Width() / 2, answer->Height() / 2}));
      Clock->Advance(1000);
    });
  }

  std::string Dir;
  std::string Log;
  std::optional<test::TScopedEnv> LogEnv;
  TRegisteredForms Listener;
  std::unique_ptr<TOMFormAddr> Report;
  int FormsBefore = 0;
};

// In run mode the button needs an object to print; in design mode it is always enabled.
TEST_F(ReportButtonTest, InRunModeTheButtonNeedsACurrentObject) {
  TCustomScenarioEntity* card = OpenCard(0);
  ASSERT_NE(nullptr, card);
  TDReportButton* button = AddButton(card);
  ASSERT_NE(nullptr, button->Button());
  EXPECT_TEXT_EQ("printer", button->Button()->Image().ImageAddr());
  EXPECT_TEXT_EQ(EntityCaption(Report.get()), button->Button()->Text().Text());
  TDReportButton* alone = AddButton(card);
  alone->SetDataSource(nullptr);

  struct TCase {
    const char* Name;
    bool Design;
    TObjId Object;
    bool Enabled, AloneEnabled;
  };
  const TCase cases[] = {
      {"run mode without an object", false, 0, false, false},
      {"run mode on an object", false, Model.Ivanov, true, false},
      {"design mode", true, Model.Ivanov, true, true},
      {"back in run mode", false, Model.Petrov, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetDesignMode(c.Design);
    if (c.Object != 0) {
      auto address = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(c.Object));
      SourceOf(card)->GoToObject(address.get());
      Run();
    }
    button->RefreshView();
    alone->RefreshView();
    EXPECT_EQ(c.Enabled, Enabled(button));
    EXPECT_EQ(c.AloneEnabled, Enabled(alone));
  }
}

// Without a report form a press raises in either mode and opens nothing.
TEST_F(ReportButtonTest, APressWithoutAReportFormIsRefused) {
  TCustomScenarioEntity* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  TDReportButton* button = AddButton(card, false);
  for (bool design : {false, true}) {
    SCOPED_TRACE(design ? "design mode" : "run mode");
    SetDesignMode(design);
    const int before = Session()->GetFormCount();
    EXPECT_THROW_MSG(button->DoClick(), plat::Exception, "Отчётная форма не назначена");
    EXPECT_EQ(before, Session()->GetFormCount());
    EXPECT_TRUE(Listener.Forms.empty());
  }
}

// A press in run mode opens the report form unseen, generates with the button's quick print and
// frees the form; the quick-print option is back as it was. A pending modification is applied
// first when the user agrees; declining prints nothing. A generation that fails (no viewer)
// restores the option and frees the form as well.
TEST_F(ReportButtonTest, ARunModePressGeneratesAndFreesTheForm) {
  TCustomScenarioEntity* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  TClDataSource* source = SourceOf(card);
  TDReportButton* button = AddButton(card);
  TDPQuickPrint& quick = QuickPrintPlugin();
  struct TCase {
    const char* Name;
    bool Viewer;
    bool QuickPrint;
    int Modify;  // 0: none pending, 1: pending and applied, 2: pending and declined
    bool Printed;
  };
  const TCase cases[] = {
      {"printed and shown", true, false, 0, true},
      {"printed unseen", true, true, 0, true},
      {"applied first", true, false, 1, true},
      {"declined", true, false, 2, false},
      {"no viewer", false, true, 0, false},
  };
  std::size_t launched = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ec;
    fs::remove(Dir + "/listavo.exe", ec);
    if (c.Viewer) OfferViewer();
    button->SetQuickPrint(c.QuickPrint);
    Listener.Forms.clear();
    Listener.Watches.clear();
    Listener.Visible.clear();
    std::string caption, text;
    if (c.Modify != 0) {
      source->BeginModify(dmtEdit, nullptr, false);
      ASSERT_TRUE(source->IsModifying());
      AnswerQuestion(c.Modify == 1, caption, text);
    }
    const int before = Session()->GetFormCount();
    const int depth = quick.StackDepth();
    const bool mode = quick.QuickPrintMode();
    if (c.Viewer) {
      button->DoClick();
    } else {
      EXPECT_THROW_MSG(button->DoClick(), plat::Exception,
                       "Отсутствует утилита просмотра отчётов Listavo.exe");
    }
    Run();
    EXPECT_EQ(before, Session()->GetFormCount());
    EXPECT_EQ(depth, quick.StackDepth());
    EXPECT_EQ(mode, quick.QuickPrintMode());
    EXPECT_TRUE(Listener.AllGone()) << "the report form was freed";
    if (c.Modify != 0) {
      EXPECT_TEXT_EQ("Печать отчета", caption);
      EXPECT_TEXT_EQ("Необходимо применение изменений.\nПродолжить?", text);
      EXPECT_EQ(c.Modify == 2, source->IsModifying());
      if (source->IsModifying()) source->EndModify(false, false);
    }
    if (c.Modify == 2) {
      EXPECT_TRUE(Listener.Forms.empty()) << "no form was opened";
      continue;
    }
    ASSERT_EQ(1u, Listener.Forms.size());
    EXPECT_FALSE(Listener.Visible[0]) << "opened unseen";
    if (!c.Printed) continue;
    const std::vector<test::TFakeLaunch> launches = test::WaitForFakeLaunches(Log, ++launched);
    ASSERT_EQ(launched, launches.size());
    const std::vector<std::string>& args = launches.back().Args;
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(c.QuickPrint, args.front() == "-q");
  }
}

// In design mode a press opens the report form for editing and leaves it open; a second press
// only brings that window to the front.
TEST_F(ReportButtonTest, InDesignModeAnOpenReportFormIsOnlyBroughtToTheFront) {
  TCustomScenarioEntity* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  TDReportButton* button = AddButton(card);
  SetDesignMode(true);
  const int before = Session()->GetFormCount();
  const int depth = QuickPrintPlugin().StackDepth();
  button->DoClick();
  Run();
  ASSERT_EQ(1u, Listener.Forms.size());
  EXPECT_EQ(before + 1, Session()->GetFormCount());
  EXPECT_FALSE(Listener.Watches[0]->Gone) << "the form stays open for editing";
  EXPECT_EQ(depth, QuickPrintPlugin().StackDepth());
  EXPECT_TRUE(test::ReadFakeLaunches(Log).empty()) << "nothing generated";

  button->DoClick();
  Run();
  EXPECT_EQ(1u, Listener.Forms.size()) << "no second form";
  EXPECT_EQ(before + 1, Session()->GetFormCount());
  EXPECT_FALSE(Listener.Watches[0]->Gone);
}

// The addresses and quick print survive a save and a load; quick print is left out while off;
// a field-table copy owns copies of the addresses.
TEST_F(ReportButtonTest, TheAddressesAndQuickPrintAreStoredAndCopied) {
  TCustomScenarioEntity* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  struct TCase {
    const char* Name;
    bool Form, Link, QuickPrint;
  };
  const TCase cases[] = {
      {"nothing set", false, false, false},
      {"form only", true, false, false},
      {"everything", true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDReportButton* button = AddButton(card, c.Form);
    if (c.Link) {
      button->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
    }
    button->SetQuickPrint(c.QuickPrint);

    TObjMaker maker(TObjMaker::CreateNew);
    SaveEntity(maker, button, 0);
    PCellTree record = maker.DetachTree(true);
    TObjMaker reader(TObjMaker::CreateOn, record, true);
    std::uint8_t errors = 0;
    auto* loaded = dynamic_cast<TDReportButton*>(
        LoadEntity(reader, nullptr, errors, 0, card, card, Session()));
    Run();
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(0, errors);
    EXPECT_EQ(c.Form, loaded->FormAddr() != nullptr);
    if (c.Form) EXPECT_TRUE(loaded->FormAddr()->IsEqualTo(*Report.get()));
    EXPECT_EQ(c.Link, loaded->AttrAddr() != nullptr);
    if (c.Link) EXPECT_TRUE(loaded->AttrAddr()->IsEqualTo(*button->AttrAddr()));
    EXPECT_EQ(c.QuickPrint, loaded->QuickPrint());

    TDReportButton copy;
    plat::CopyFields(copy, *button, TDReportButton::ClassFields());
    EXPECT_EQ(c.QuickPrint, copy.QuickPrint());
    ASSERT_EQ(c.Form, copy.FormAddr() != nullptr);
    if (c.Form) {
      EXPECT_NE(button->FormAddr(), copy.FormAddr()) << "a copy of its own";
      EXPECT_TRUE(copy.FormAddr()->IsEqualTo(*Report.get()));
    }
    EXPECT_EQ(c.Link, copy.AttrAddr() != nullptr);
    FreeEntity(loaded);
    FreeEntity(button);
    Run();
  }
}

// The panel shows the button's values, offers report forms of the data source's class only and
// applies the choice, the link and quick print; its link button clears a set link.
TEST_F(ReportButtonTest, ThePropertyPanelShowsAndAppliesTheButtonsValues) {
  TCustomScenarioEntity* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  TDReportButton* button = AddButton(card);
  button->SetQuickPrint(true);
  std::vector<TClass> panels;
  button->GetPropPanelClasses(panels);
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(&TReportButtonPropPanel::ClassInfo(), panels.back());

  auto panel = std::make_unique<TReportButtonPropPanel>();
  panel->SetParent(App->GetMainPanel());
  EXPECT_TEXT_EQ("Свойства кнопки", panel->Caption());
  panel->SetEntity(button);
  Run();
  EXPECT_TRUE(panel->QuickPrintCheck()->Checked());
  EXPECT_EQ(nullptr, panel->Link());
  EXPECT_EQ(2, panel->FormCombo()->FormTypeFilter);
  EXPECT_FALSE(panel->FormCombo()->DefaultOption());
  std::unique_ptr<TOMFormAddr> selected = panel->FormCombo()->GetSelectedForm();
  ASSERT_NE(nullptr, selected);
  EXPECT_TRUE(selected->IsEqualTo(*Report.get()));

  panel->QuickPrintCheck()->SetChecked(false);
  panel->ApplyValues();
  EXPECT_FALSE(button->QuickPrint());
  ASSERT_NE(nullptr, button->FormAddr());
  EXPECT_TRUE(button->FormAddr()->IsEqualTo(*Report.get()));

  // A set link is shown and cleared by the link button.
  button->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0));
  panel->LoadValues();
  ASSERT_NE(nullptr, panel->Link());
  panel->LinkButtonClicked();
  EXPECT_EQ(nullptr, panel->Link());
  panel->ApplyValues();
  EXPECT_EQ(nullptr, button->AttrAddr());
  panel.reset();
  Run();
}

// The table wizard by synthetic input: it starts at the source page with Next disabled, a chosen
// source enables Next, the parts page finishes with the chosen header and footer built under a
// table bound to the source; cancelling leaves no table.
TEST_F(ReportButtonTest, TheTableWizardBindsTheSourceAndBuildsTheChosenParts) {
  TOMType* client = OMGlobal().TypeByIDT(Model.Client);
  ASSERT_NE(nullptr, client);
  std::unique_ptr<TOMFormAddr> listReport =
      CreateTypeForm(*client, "Список клиентов для печати", ftReport, fkList);
  ASSERT_NE(nullptr, listReport);
  SetDesignMode(true);
  auto* form = dynamic_cast<TReportForm*>(OpenForm(*listReport));
  Run();
  ASSERT_NE(nullptr, form);
  TReportPage* sheet = form->AddSheet();
  ASSERT_NE(nullptr, sheet);
  auto* main = new TReportPanel(sheet);
  main->SetParentEntity(sheet);
  main->SetPanelType(rptMain);
  main->BuildView();
  main->ShowView();
  Run();
  auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
  ASSERT_NE(nullptr, source);
  ASSERT_TRUE(source->GetIsList());
  auto* reports = Plugin<TReportsPlugin>();
  ASSERT_NE(nullptr, reports);
  ASSERT_TRUE(static_cast<bool>(reports->TableWizard)) << "the wizard is connected";

  const auto wizard = [] {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* dialog = dynamic_cast<TReportPlaceTableDialog*>(panel);
          dialog && dialog->IsModal()) {
        return dialog;
      }
    }
    return static_cast<TReportPlaceTableDialog*>(nullptr);
  };
  const auto click = [this](plat::TControl* control) {
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Clock->Advance(1000);
  };
  struct TCase {
    const char* Name;
    bool Finish;
    bool Header, Footer;
    int Parts;  // the table's parts; -1: no table left
  };
  const TCase cases[] = {
      {"header only", true, true, false, 2},
      {"header and footer", true, true, true, 3},
      {"data row only", true, false, false, 1},
      {"cancelled", false, true, true, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Script.Steps.push_back([&] {
      TReportPlaceTableDialog* dialog = wizard();
      ASSERT_NE(nullptr, dialog);
      EXPECT_TEXT_EQ("Размещение таблицы", dialog->GetCaption()->Text());
      EXPECT_EQ(dialog->SourcePage(), dialog->CurrentPage());
      EXPECT_FALSE(dialog->ForwardAction()->Enabled()) << "nothing chosen yet";
      EXPECT_FALSE(dialog->ActionOk->Enabled());
      TDSListTree* tree = dialog->SourceTree();
      ASSERT_EQ(1u, tree->DSList().size());
      EXPECT_EQ(source, tree->DSList()[0]);
      auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(0));
      ASSERT_NE(nullptr, item);
      tree->MakeItemVisible(item);
      const plat::TRect row = item->RowRect();
      Backend->Click(
          tree->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2}));
      Clock->Advance(1000);
    });
    Script.Steps.push_back([&] {
      TReportPlaceTableDialog* dialog = wizard();
      ASSERT_NE(nullptr, dialog);
      ASSERT_EQ(source, dialog->ChosenDataSource());
      ASSERT_TRUE(dialog->ForwardAction()->Enabled()) << "a chosen source enables Next";
      click(dialog->ForwardButton());
    });
    Script.Steps.push_back([&] {
      TReportPlaceTableDialog* dialog = wizard();
      ASSERT_NE(nullptr, dialog);
      ASSERT_EQ(dialog->PartsPage(), dialog->CurrentPage());
      EXPECT_TRUE(dialog->HeaderCheck()->Checked()) << "checked at the start";
      EXPECT_FALSE(dialog->FooterCheck()->Checked());
      if (dialog->HeaderCheck()->Checked() != c.Header) click(dialog->HeaderCheck());
      if (dialog->FooterCheck()->Checked() != c.Footer) click(dialog->FooterCheck());
    });
    Script.Steps.push_back([&] {
      TReportPlaceTableDialog* dialog = wizard();
      ASSERT_NE(nullptr, dialog);
      EXPECT_EQ(c.Header, dialog->HeaderCheck()->Checked());
      EXPECT_EQ(c.Footer, dialog->FooterCheck()->Checked());
      click(c.Finish ? dialog->ButtonOk : dialog->ButtonCancel);
    });
    std::vector<TReportTable*> before;
    for (int i = 0; i < main->GetChildCount(); ++i) {
      if (auto* table = dynamic_cast<TReportTable*>(main->GetChild(i))) before.push_back(table);
    }
    Session()->Selection()->SetSelected(main);
    Session()->Selection()->Point = {10, 10};
    TScenarioEntity* placed = reports->PlaceTable();
    Run();
    EXPECT_TRUE(Script.Steps.empty()) << "every step ran";
    Script.Steps.clear();
    if (c.Parts < 0) {
      EXPECT_EQ(nullptr, placed);
      int tables = 0;
      for (int i = 0; i < main->GetChildCount(); ++i) {
        if (dynamic_cast<TReportTable*>(main->GetChild(i))) ++tables;
      }
      EXPECT_EQ(before.size(), static_cast<std::size_t>(tables));
      continue;
    }
    auto* table = dynamic_cast<TReportTable*>(placed);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(static_cast<TScenarioDataSource*>(source), table->DataSource());
    EXPECT_NE(nullptr, table->FindPart(rptLine));
    EXPECT_EQ(c.Header, table->FindPart(rptHeader) != nullptr);
    EXPECT_EQ(c.Footer, table->FindPart(rptFooter) != nullptr);
    if (TReportPanel* header = table->FindPart(rptHeader)) EXPECT_NE(nullptr, header->Panel());
    ASSERT_NE(nullptr, table->Panel());
    EXPECT_EQ(50 * c.Parts, table->Panel()->Bounds().Height());
  }
}


// --- The report button's wizard -----------------------------------------------------------------

class PlaceReportMasterTest : public ReportButtonTest {
 protected:
  void SetUp() override {
    ReportButtonTest::SetUp();
    if (HasFatalFailure()) return;
    Reports = Plugin<TReportsPlugin>();
    ASSERT_NE(nullptr, Reports);
    ASSERT_TRUE(static_cast<bool>(Reports->ButtonWizard)) << "the wizard is connected";
    Reports->OnAnnounce = [this](TObject*, const std::string& caption) {
      Announced.push_back(caption);
    };
    SetDesignMode(true);
  }
  void TearDown() override {
    if (Reports) Reports->OnAnnounce = nullptr;
    ReportButtonTest::TearDown();
  }

  static TPlaceReportMaster* Wizard() { return test::ModalFormOf<TPlaceReportMaster>(); }
  // The middle of the item's row, in screen coordinates.
  static plat::TPoint RowPoint(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    const plat::TRect row = item->RowRect();
    return tree->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2});
  }
  static TKRCustomTreeItem* ItemOf(TKRTree* tree, const TOMAddr& address) {
    return FindEntityTreeItem(*tree, const_cast<TOMAddr*>(&address));
  }
  // A click, or a double click, on the item's row.
  void ClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item, bool twice = false) {
    ASSERT_NE(nullptr, item);
    const plat::TPoint point = RowPoint(tree, item);
    Backend->MouseMove(point);
    Backend->Click(point);
    if (twice) Backend->Click(point);
    Clock->Advance(1000);
  }
  void ClickControl(plat::TControl* control) {
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Clock->Advance(1000);
  }
  static std::vector<std::string> Texts(TKRTree* tree) {
    std::vector<std::string> texts;
    for (int i = 0; i < tree->Items()->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(i));
      texts.push_back(item ? item->Text() : std::string());
    }
    return texts;
  }
  // Runs the plug-in's action on the form with the steps queued; the button placed, if any.
  TScenarioEntity* PlaceOn(TCustomScenarioEntity* form) {
    auto* target = dynamic_cast<TScenarioEntity*>(form);
    EXPECT_NE(nullptr, target);
    Session()->Selection()->SetSelected(target);
    Session()->Selection()->Point = {40, 160};
    TScenarioEntity* placed = Reports->PlaceReportButton();
    Run();
    EXPECT_TRUE(Script.Steps.empty()) << "every step ran";
    Script.Steps.clear();
    return placed;
  }
  int ReportButtons(TCustomScenarioEntity* form) const {
    int count = 0;
    for (int i = 0; i < form->GetChildCount(); ++i) {
      if (dynamic_cast<TDReportButton*>(form->GetChild(i))) ++count;
    }
    return count;
  }

  TReportsPlugin* Reports = nullptr;
  std::vector<std::string> Announced;
};

// With one data source the wizard starts at the class page; Next follows a chosen class item,
// OK a chosen report form (the data forms of the class are not offered). OK places a button with
// the choice and announces it; Cancel places nothing and announces nothing.
TEST_F(PlaceReportMasterTest, OneDataSourceStartsAtTheClassPageAndTheChoiceEnablesNextAndOK) {
  TCustomScenarioEntity* card = OpenCard(0);
  ASSERT_NE(nullptr, card);
  const TOMTypeAddr clientClass(Model.Client);
  struct TCase {
    const char* Name;
    bool Finish;
  };
  for (const TCase& c : {TCase{"confirmed", true}, TCase{"cancelled", false}}) {
    SCOPED_TRACE(c.Name);
    Announced.clear();
    const int before = ReportButtons(card);
    Script.Steps.push_back([&] {
      TPlaceReportMaster* wizard = Wizard();
      ASSERT_NE(nullptr, wizard);
      EXPECT_TEXT_EQ("Создание отчетной кнопки", wizard->GetCaption()->Text());
      EXPECT_EQ(wizard->ClassPage(), wizard->CurrentPage());
      EXPECT_TEXT_EQ("Укажите класс отчетной формы", wizard->HeaderPanel()->Text().Text());
      EXPECT_EQ(SourceOf(card), wizard->ChosenDataSource());
      // The class itself first, then its relations (not the super object's).
      TOMAttr* orders = OMGlobal().AttrByAddr(TOMAttrAddr(Model.Client, Model.ClientOrders, 0));
      ASSERT_NE(nullptr, orders);
      EXPECT_EQ((std::vector<std::string>{" Клиент", EntityCaption(orders)}),
                Texts(wizard->ClassTree()));
      EXPECT_FALSE(wizard->ForwardAction()->Enabled()) << "nothing chosen yet";
      EXPECT_FALSE(wizard->ActionOk->Enabled());
      ClickItem(wizard->ClassTree(), ItemOf(wizard->ClassTree(), clientClass));
    });
    Script.Steps.push_back([&] {
      TPlaceReportMaster* wizard = Wizard();
      ASSERT_NE(nullptr, wizard);
      EXPECT_TRUE(wizard->ForwardAction()->Enabled()) << "a chosen class enables Next";
      EXPECT_FALSE(wizard->ActionOk->Enabled());
      ClickControl(wizard->ForwardButton());
    });
    Script.Steps.push_back([&] {
      TPlaceReportMaster* wizard = Wizard();
      ASSERT_NE(nullptr, wizard);
      ASSERT_EQ(wizard->FormPage(), wizard->CurrentPage());
      EXPECT_EQ(nullptr, wizard->ChosenLink()) << "the class itself";
      EXPECT_EQ((std::vector<std::string>{EntityCaption(Report.get())}), Texts(wizard->FormTree()))
          << "the report forms of the class only";
      EXPECT_FALSE(wizard->ForwardAction()->Enabled());
      EXPECT_FALSE(wizard->ActionOk->Enabled()) << "no form chosen yet";
      ClickItem(wizard->FormTree(), ItemOf(wizard->FormTree(), *Report));
    });
    Script.Steps.push_back([&] {
      TPlaceReportMaster* wizard = Wizard();
      ASSERT_NE(nullptr, wizard);
      EXPECT_TRUE(wizard->ActionOk->Enabled()) << "a chosen form enables OK";
      ClickControl(c.Finish ? wizard->ButtonOk : wizard->ButtonCancel);
    });
    TScenarioEntity* placed = PlaceOn(card);
    if (!c.Finish) {
      EXPECT_EQ(nullptr, placed);
      EXPECT_EQ(before, ReportButtons(card)) << "nothing placed";
      EXPECT_TRUE(Announced.empty());
      continue;
    }
    auto* button = dynamic_cast<TDReportButton*>(placed);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(before + 1, ReportButtons(card));
    EXPECT_EQ(card, button->ParentEntity());
    EXPECT_EQ(static_cast<TScenarioDataSource*>(SourceOf(card)), button->DataSource());
    ASSERT_NE(nullptr, button->FormAddr());
    EXPECT_TRUE(button->FormAddr()->IsEqualTo(*Report));
    EXPECT_EQ(nullptr, button->AttrAddr());
    ASSERT_NE(nullptr, button->Button());
    EXPECT_TEXT_EQ(EntityCaption(Report.get()), button->Button()->Text().Text());
    EXPECT_EQ((std::vector<std::string>{"Создание отчетной кнопки"}), Announced);
  }
}

// "Создать отчет" offers a report form of the class in question whose view kind follows the
// link: an object form for an object source without a link and for a link to one object, a list
// form for a list source without a link and for a link to a list. The new form is listed,
// chosen, and the button takes it with the link.
TEST_F(PlaceReportMasterTest, ANewReportFormsViewKindFollowsTheLink) {
  TOMType* order = OMGlobal().TypeByIDT(Model.Order);
  ASSERT_NE(nullptr, order);
  std::unique_ptr<TOMFormAddr> orderCard =
      CreateTypeForm(*order, "Карточка заказа", ftClass, fkObject);
  ASSERT_NE(nullptr, orderCard);
  struct TCase {
    const char* Name;
    const TOMFormAddr* Form;  // the data form the button goes on
    std::int32_t LinkType, LinkAttr;  // 0: the class itself
    std::int32_t FormClass;
    int Kind;
  };
  const TCase cases[] = {
      {"object source, no link", Model.ClientCard.get(), 0, 0, Model.Client, fkObject},
      {"list source, no link", Model.ClientList.get(), 0, 0, Model.Client, fkList},
      {"link to a list", Model.ClientCard.get(), Model.Client, Model.ClientOrders, Model.Order,
       fkList},
      {"link to one object", orderCard.get(), Model.Order, Model.OrderClient, Model.Client,
       fkObject},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = dynamic_cast<TCustomScenarioEntity*>(OpenForm(*c.Form));
    Run();
    ASSERT_NE(nullptr, form);
    const std::string name = "Отчет " + std::to_string(++n);
    // The class page's item: the relation attribute, or the class of the form's source.
    std::unique_ptr<TOMAddr> pick;
    if (c.LinkAttr != 0) {
      pick = std::make_unique<TOMAttrAddr>(c.LinkType, c.LinkAttr, 0);
    } else {
      pick = std::make_unique<TOMTypeAddr>(SourceOf(form)->GetClassAddr()->IDT);
    }
    std::unique_ptr<TOMFormAddr> created;
    Script.Steps.push_back([&] {
      TPlaceReportMaster* wizard = Wizard();
      ASSERT_NE(nullptr, wizard);
      ASSERT_EQ(wizard->ClassPage(), wizard->CurrentPage());
      ClickItem(wizard->ClassTree(), ItemOf(wizard->ClassTree(), *pick));
    });
    Script.Steps.push_back([&] { ClickControl(Wizard()->ForwardButton()); });
    Script.Steps.push_back([&] {
      TPlaceReportMaster* wizard = Wizard();
      ASSERT_NE(nullptr, wizard);
      ASSERT_EQ(wizard->FormPage(), wizard->CurrentPage());
      EXPECT_EQ(c.LinkAttr != 0, wizard->ChosenLink() != nullptr);
      std::unique_ptr<TOMTypeAddr> formClass = wizard->FormClass();
      ASSERT_NE(nullptr, formClass);
      EXPECT_EQ(c.FormClass, formClass->IDT);
      EXPECT_EQ(c.Kind, wizard->NewFormKind());
      ASSERT_TRUE(wizard->CreateReportAction()->Enabled());
      // The tool bar's button of "Создать отчет".
      ASSERT_NE(nullptr, wizard->CreateReportButton());
      ClickControl(wizard->CreateReportButton());
    });
    Script.Steps.push_back([&] {
      auto* dialog = test::ModalFormOf<TFormCreateDialog>();
      ASSERT_NE(nullptr, dialog);
      EXPECT_EQ(ftReport, dialog->TypeCombo()->GetSelectedData());
      EXPECT_FALSE(dialog->TypeCombo()->ShowDropButton()) << "the form type is fixed";
      EXPECT_EQ(c.Kind, dialog->KindCombo()->GetSelectedData());
      dialog->NameEdit()->SetFocus();
      Backend->TypeText(test::Utf8(name));
    });
    Script.Steps.push_back([&] { ClickControl(test::ModalFormOf<TFormCreateDialog>()->ButtonOk); });
    Script.Steps.push_back([&] {
      TPlaceReportMaster* wizard = Wizard();
      ASSERT_NE(nullptr, wizard);
      ASSERT_NE(nullptr, wizard->ChosenForm()) << "the new form is chosen";
      created = CloneOMAddr(wizard->ChosenForm());
      EXPECT_NE(nullptr, ItemOf(wizard->FormTree(), *created)) << "and listed";
      EXPECT_TRUE(wizard->ActionOk->Enabled());
      ClickControl(wizard->ButtonOk);
    });
    auto* button = dynamic_cast<TDReportButton*>(PlaceOn(form));
    ASSERT_NE(nullptr, created);
    TFormDecl* decl = FindFormDecl(created.get());
    ASSERT_NE(nullptr, decl);
    EXPECT_TEXT_EQ(name, decl->Name);
    EXPECT_EQ(ftReport, decl->FormType);
    EXPECT_EQ(c.Kind, decl->FormKind);
    EXPECT_EQ(c.FormClass, created->IDT);
    ASSERT_NE(nullptr, button);
    ASSERT_NE(nullptr, button->FormAddr());
    EXPECT_TRUE(button->FormAddr()->IsEqualTo(*created));
    EXPECT_EQ(c.LinkAttr != 0, button->AttrAddr() != nullptr);
    if (c.LinkAttr != 0 && button->AttrAddr()) EXPECT_TRUE(button->AttrAddr()->IsEqualTo(*pick));
    test::CloseFormsAfter(Session(), FormsBefore);
    Run();
  }
}

// With several data sources the wizard starts at the source page; a double click acts as Next
// on the source and class pages and as OK on the form page.
TEST_F(PlaceReportMasterTest, SeveralSourcesStartAtTheSourcePageAndADoubleClickActsAsNext) {
  TCustomScenarioEntity* card = OpenCard(0);
  ASSERT_NE(nullptr, card);
  auto* second = dynamic_cast<TClDataSource*>(card->AddDataSource(true));
  ASSERT_NE(nullptr, second);
  second->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  second->SetName("Заказы клиента");
  const TOMTypeAddr orderClass(Model.Order);
  TOMType* order = OMGlobal().TypeByIDT(Model.Order);
  ASSERT_NE(nullptr, order);
  std::unique_ptr<TOMFormAddr> orderReport =
      CreateTypeForm(*order, "Заказ для печати", ftReport, fkObject);
  ASSERT_NE(nullptr, orderReport);

  Script.Steps.push_back([&] {
    TPlaceReportMaster* wizard = Wizard();
    ASSERT_NE(nullptr, wizard);
    ASSERT_EQ(wizard->SourcePage(), wizard->CurrentPage());
    EXPECT_EQ(2u, wizard->SourceTree()->DSList().size());
    EXPECT_FALSE(wizard->ForwardAction()->Enabled());
    TKRCustomTreeItem* row = nullptr;
    for (int i = 0; i < wizard->SourceTree()->Items()->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(wizard->SourceTree()->Items()->GetItem(i));
      if (item && item->Text() == "Заказы клиента") row = item;
    }
    ClickItem(wizard->SourceTree(), row, true);
  });
  Script.Steps.push_back([&] {
    TPlaceReportMaster* wizard = Wizard();
    ASSERT_NE(nullptr, wizard);
    ASSERT_EQ(wizard->ClassPage(), wizard->CurrentPage()) << "the double click went on";
    EXPECT_EQ(second, wizard->ChosenDataSource());
    ClickItem(wizard->ClassTree(), ItemOf(wizard->ClassTree(), orderClass), true);
  });
  Script.Steps.push_back([&] {
    TPlaceReportMaster* wizard = Wizard();
    ASSERT_NE(nullptr, wizard);
    ASSERT_EQ(wizard->FormPage(), wizard->CurrentPage()) << "the double click went on";
    EXPECT_EQ(2u, wizard->History().size());
    ClickItem(wizard->FormTree(), ItemOf(wizard->FormTree(), *orderReport), true);
  });
  auto* button = dynamic_cast<TDReportButton*>(PlaceOn(card));
  ASSERT_NE(nullptr, button) << "the double click on a form finished the wizard";
  EXPECT_EQ(static_cast<TScenarioDataSource*>(second), button->DataSource());
  ASSERT_NE(nullptr, button->FormAddr());
  EXPECT_TRUE(button->FormAddr()->IsEqualTo(*orderReport));
}

// The table wizard's tree sorts the list sources by their captions (letter case ignored) and a
// double click on a source goes on to the parts page.
TEST_F(ReportButtonTest, TheTableWizardSortsItsSourcesAndADoubleClickActsAsNext) {
  TOMType* client = OMGlobal().TypeByIDT(Model.Client);
  ASSERT_NE(nullptr, client);
  std::unique_ptr<TOMFormAddr> listReport =
      CreateTypeForm(*client, "Клиенты по алфавиту", ftReport, fkList);
  ASSERT_NE(nullptr, listReport);
  SetDesignMode(true);
  auto* form = dynamic_cast<TReportForm*>(OpenForm(*listReport));
  Run();
  ASSERT_NE(nullptr, form);
  std::vector<TClDataSource*> added;
  for (const char* name : {"Бета", "альфа"}) {
    auto* source = dynamic_cast<TClDataSource*>(form->AddDataSource(true));
    ASSERT_NE(nullptr, source);
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
    source->SetIsList(true);
    source->SetName(name);
    added.push_back(source);
  }
  TReportPage* sheet = form->AddSheet();
  ASSERT_NE(nullptr, sheet);
  auto* main = new TReportPanel(sheet);
  main->SetParentEntity(sheet);
  main->SetPanelType(rptMain);
  main->BuildView();
  main->ShowView();
  Run();
  auto* reports = Plugin<TReportsPlugin>();
  ASSERT_NE(nullptr, reports);
  const auto wizard = [] { return test::ModalFormOf<TReportPlaceTableDialog>(); };
  Script.Steps.push_back([&] {
    TReportPlaceTableDialog* dialog = wizard();
    ASSERT_NE(nullptr, dialog);
    TDSListTree* tree = dialog->SourceTree();
    EXPECT_TRUE(tree->Sorted());
    ASSERT_EQ(3, tree->Items()->Count());
    std::vector<std::string> texts;
    for (int i = 0; i < tree->Items()->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(i));
      ASSERT_NE(nullptr, item);
      texts.push_back(item->Text());
      if (i > 0) {
        EXPECT_LE(TKRTree::CompareItems(tree->Items()->GetItem(i - 1), item), 0)
            << "sorted by caption";
      }
    }
    const auto at = [&](const char* text) {
      return std::find(texts.begin(), texts.end(), std::string(text)) - texts.begin();
    };
    EXPECT_LT(at("альфа"), at("Бета")) << "case ignored, not the code order";
    // A double click on "альфа" goes on.
    auto* alpha = tree->Items()->GetItem(static_cast<int>(at("альфа")));
    tree->MakeItemVisible(alpha);
    const plat::TRect row = alpha->RowRect();
    const plat::TPoint point =
        tree->ClientPanel()->ClientToScreen({row.Left + 20, (row.Top + row.Bottom) / 2});
    Backend->MouseMove(point);
    Backend->Click(point);
    Backend->Click(point);
    Clock->Advance(1000);
  });
  Script.Steps.push_back([&] {
    TReportPlaceTableDialog* dialog = wizard();
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(dialog->PartsPage(), dialog->CurrentPage()) << "the double click went on";
    EXPECT_EQ(added[1], dialog->ChosenDataSource());
    Backend->Click(dialog->ButtonOk->ClientToScreen({5, 5}));
    Clock->Advance(1000);
  });
  Session()->Selection()->SetSelected(main);
  Session()->Selection()->Point = {10, 10};
  auto* table = dynamic_cast<TReportTable*>(reports->PlaceTable());
  Run();
  EXPECT_TRUE(Script.Steps.empty()) << "every step ran";
  Script.Steps.clear();
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(static_cast<TScenarioDataSource*>(added[1]), table->DataSource());
}

}  // namespace
}  // namespace kr
