// The reports plug-in in a user's session: its five actions registered in order, the mapper's
// rows for every kind of report entity, the placing of main panels, labels, frames and tables
// with their sizes and announcements (run through the actions), the refusal of a wrong
// selection, and the report items the place-entity wizard gets from the module.
#include "reporting/page/reports_plugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/base/components_services.h"
#include "components/design/ds_props_plugin.h"
#include "components/design/place_entity.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/std_actions.h"
#include "data/facade/om_global.h"
#include "platform/engine_services.h"
#include "reporting/page/report_form.h"
#include "runtime/omui/entity_display.h"
#include "storage/forms/form_declarations.h"
#include "platform/exception.h"
#include "reporting/page/report_sheet.h"
#include "reporting_fixture.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_session.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {
namespace {

// Places report items on a live sheet and watches what the plug-in offers, builds and announces.
// SetUp makes an empty sheet in the client's session and hooks the plug-in's announcements into a
// list. Tests then add entities with Add, choose one with Select, and either ask Shown about an
// action or execute it. Select also remaps the context actions, so Shown answers for the latest
// mapping. Tests that place several items clear the announcement list between cases, which ties
// each count to one placing.
class ReportsPluginTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is tested here
    // before the session is used.
    if (HasFatalFailure()) return;
    Reports = Plugin<TReportsPlugin>();
    ASSERT_NE(nullptr, Reports);
    // The callback captures the fixture itself, so it must not stay in the plug-in after the test;
    // TearDown takes it off.
    Reports->OnAnnounce = [this](TObject* entity, const std::string& caption) {
      Announced.emplace_back(entity, caption);
    };
    Sheet = new TReportPage();
    Sheet->SetSession(Session());
    Sheet->BuildView();
  }
  void TearDown() override {
    if (Reports) Reports->OnAnnounce = nullptr;
    // The sheet works in the session that the base fixture set up, so it goes before the base
    // TearDown. It is null when SetUp stopped early.
    if (Sheet) FreeEntity(Sheet);
    Sheet = nullptr;
    ReportingClientTest::TearDown();
  }
  template <class T>
  T* Add(TCustomScenarioEntity* parent, const std::function<void(T*)>& setup = nullptr) {
    // BuildView comes last: setup has by then given the entity its properties, such as the panel
    // type, and the view is built from an entity that already knows its parent and session. The
    // parent also goes to the constructor, and no test frees the result itself.
    auto* entity = new T(parent);
    entity->SetParentEntity(parent);
    entity->SetSession(Session());
    if (setup) setup(entity);
    entity->BuildView();
    return entity;
  }
  TReportPanel* AddPanel(TCustomScenarioEntity* parent, TReportPanelType kind) {
    return Add<TReportPanel>(parent, [kind](TReportPanel* p) { p->SetPanelType(kind); });
  }
  // Selects the entity with the context menu's point (screen coordinates).
  void Select(TScenarioEntity* entity, plat::TPoint at = {0, 0}) {
    Session()->Selection()->SetSelected(entity);
    Session()->Selection()->Point = at;
    // Mapping follows the change of selection; without it Shown would still answer for the entity
    // selected before.
    Session()->MapContextActions();
  }
  // A null action counts as not shown, so asking about it does not crash.
  bool Shown(TKRCustomAction* action) {
    return action && Session()->ContextActions().IsVisible(action);
  }
  // Looks at direct children only and keeps their order, so panels inside a table are not found
  // from the sheet, and back() gives the last matching child.
  template <class T>
  std::vector<T*> ChildrenOf(TCustomScenarioEntity* parent) {
    std::vector<T*> found;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
      if (auto* child = dynamic_cast<T*>(parent->GetChild(i))) found.push_back(child);
    }
    return found;
  }

  TReportsPlugin* Reports = nullptr;
  // Made in SetUp and freed in TearDown; tests only borrow it.
  TReportPage* Sheet = nullptr;
  // The announced entity and its caption, in the order of the calls.
  std::vector<std::pair<TObject*, std::string>> Announced;
};

TEST_F(ReportsPluginTest, TheFiveActionsAreRegisteredInOrder) {
  EXPECT_TEXT_EQ("Отчеты", Reports->Caption);
  EXPECT_TEXT_EQ("Предоставляет набор действий для работы с отчетами", Reports->Description);
  EXPECT_TEXT_EQ("Дизайн", Reports->Category);
  EXPECT_TEXT_EQ("list:printer", Reports->ImageName);
  struct TCase {
    const char* Name;
    const char* Caption;
    const char* Image;
    int Kind;
  };
  // Row i is compared with Action(i), so the rows must stay in the order of the plug-in's action
  // indexes.
  const TCase cases[] = {
      {"PlaceReportButton", "Кнопка отчета", "button:printer", 2},
      {"PlaceReportMainPanel", "Основная панель отчета", "print_panels#2", 3},
      {"PlaceReportLabel", "Метка", "caption", 3},
      {"PlaceReportPanel", "Панель", "panel", 3},
      {"PlaceReportTable", "Разместить отчетную таблицу", "grid", 3},
  };
  TKRActionList* actions = Session()->SessionActions();
  // Starts below the first valid index, so an action at position 0 still counts as later.
  int previous = -1;
  for (int i = 0; i < kReportsActionCount; ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    TKRCustomAction* action = actions->FindByName(c.Name);
    // Compares addresses: a different action registered under the same name would fail here.
    ASSERT_EQ(static_cast<TKRCustomAction*>(Reports->Action(i)), action);
    EXPECT_TEXT_EQ(c.Caption, Reports->Action(i)->Caption());
    EXPECT_TEXT_EQ(c.Image, Reports->Action(i)->ImageAddr());
    // Checks refusals as well as the offer: PlaceReportButton must answer true for kind 2 and
    // false for the other seven kinds.
    for (int kind = 0; kind < 8; ++kind) {
      EXPECT_EQ(kind == c.Kind, Reports->Action(i)->OffersKind(kind)) << kind;
    }
    // Only the order counts, not adjacency: positions 4, 7 and 8 would pass. An action missing
    // from the list keeps -1, which is never greater than previous.
    int at = -1;
    for (int j = 0; j < actions->Count(); ++j) {
      if (actions->GetAction(j) == action) at = j;
    }
    EXPECT_GT(at, previous);
    previous = at;
  }
}

TEST_F(ReportsPluginTest, TheMapperOffersAndHidesByTheSelectedEntity) {
  auto* std = Plugin<TStdScenarioActionsPlugin>();
  auto* dsProps = Plugin<TDSPropsPlugin>();
  auto* placer = Plugin<TDesignOMEntityPlugin>();
  ASSERT_NE(nullptr, std);
  ASSERT_NE(nullptr, placer);
  TReportPanel* main = AddPanel(Sheet, rptMain);
  TReportPanel* top = AddPanel(Sheet, rptTopRunTitle);
  TReportPanel* header = AddPanel(Sheet, rptHeader);
  auto* decor = Add<TReportDecor>(main, [](TReportDecor* d) { d->SetDecorType(dtText); });
  auto* table = Add<TReportTable>(main);
  // The data row hangs in the table, while the three panels above hang directly on the sheet.
  TReportPanel* line = AddPanel(table, rptLine);

  // Columns: main panel, label, frame, table of the reports plug-in; Delete; ShowDSProps;
  // PlaceAction.
  struct TCase {
    const char* Name;
    TScenarioEntity* Entity;
    bool MainPanel, Decor, Delete, DSProps, Place;
  };
  const TCase cases[] = {
      {"sheet", Sheet, true, false, false, true, false},
      {"main panel", main, false, true, true, true, true},
      {"top running title", top, false, true, true, true, true},
      {"header", header, false, true, true, false, true},
      {"data row", line, false, true, false, false, true},
      {"decoration", decor, false, true, true, false, true},
      {"table", table, false, false, true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Select(c.Entity);
    EXPECT_EQ(c.MainPanel, Shown(Reports->Action(raPlaceMainPanel)));
    // One column covers three actions because they appear and vanish together: all three on the
    // header, none on the table. The index is printed since the trace names only the entity.
    for (int index : {raPlaceLabel, raPlacePanel, raPlaceTable}) {
      EXPECT_EQ(c.Decor, Shown(Reports->Action(index))) << index;
    }
    EXPECT_FALSE(Shown(Reports->Action(raPlaceButton))) << "no form item";
    // Delete is offered by the standard mapper for report items; the data row and the sheet
    // hide it.
    if (!c.Delete) EXPECT_FALSE(Shown(std->Action(saDelete)));
    // This plug-in or its action may be absent, and then the column is not checked; the other two
    // plug-ins are asserted above.
    if (dsProps && dsProps->Action()) EXPECT_EQ(c.DSProps, Shown(dsProps->Action()));
    EXPECT_EQ(c.Place, Shown(placer->PlaceAction()));
  }
  // A form in the forms' design menu (kind 2, an object form's item kind 1) gets the report
  // button.
  auto* card = dynamic_cast<TScenarioEntity*>(OpenForm(*Model.ClientCard));
  ASSERT_NE(nullptr, card);
  // A precondition for the checks below: the button is offered for kind 2 alone, so a card of
  // another kind would fail them for a misleading reason.
  ASSERT_EQ(2, card->GetDesignMenuKind());
  Select(card);
  EXPECT_TRUE(Shown(Reports->Action(raPlaceButton)));
  EXPECT_FALSE(Shown(Reports->Action(raPlaceLabel)));
  // Nothing selected: nothing offered.
  Session()->Selection()->SetSelected(nullptr);
  // Clearing the selection does not go through Select, so the remap is asked for here; otherwise
  // the card's button could still be shown.
  Session()->MapContextActions();
  for (int i = 0; i < kReportsActionCount; ++i) EXPECT_FALSE(Shown(Reports->Action(i)));
}

TEST_F(ReportsPluginTest, LabelsAndFramesArePlacedAtTheMenuPointWithTheirLooks) {
  TReportPanel* main = AddPanel(Sheet, rptMain);
  struct TCase {
    int Action;
    TDecorType Type;
    plat::TPoint At;
  };
  const TCase cases[] = {{raPlaceLabel, dtText, {20, 10}}, {raPlacePanel, dtFrame, {40, 30}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Action);
    Announced.clear();
    Select(main, c.At);
    ASSERT_TRUE(Shown(Reports->Action(c.Action)));
    // The panel is shared by both cases, so the count is relative: the label takes it from 0 to 1,
    // the frame from 1 to 2.
    const std::size_t before = ChildrenOf<TReportDecor>(main).size();
    ASSERT_TRUE(Reports->Action(c.Action)->Execute());
    Run();
    std::vector<TReportDecor*> decors = ChildrenOf<TReportDecor>(main);
    ASSERT_EQ(before + 1, decors.size());
    TReportDecor* decor = decors.back();
    EXPECT_EQ(c.Type, decor->DecorType());
    EXPECT_EQ(main, decor->Owner());
    TKRReportLabel* label = decor->Label();
    ASSERT_NE(nullptr, label);
    // The label's control sits in the view of the panel it was placed on, which is why that panel
    // needs a built view first.
    EXPECT_EQ(main->Panel(), label->ParentObject());
    // The two kinds share a class and differ in looks: a frame is checked by its size and line
    // width, a label by its default text.
    if (c.Type == dtFrame) {
      EXPECT_EQ(200, label->Bounds().Width());
      EXPECT_EQ(200, label->Bounds().Height());
      EXPECT_EQ(2, label->FrameWidth());
    } else {
      EXPECT_TEXT_EQ("Метка", label->TextContainer()->Text());
    }
    ASSERT_EQ(1u, Announced.size());
    // The announcement names the panel that receives the item, not the new item, and a frame is
    // announced with the same caption as a label.
    EXPECT_EQ(main, Announced[0].first);
    EXPECT_TEXT_EQ("Создание метки", Announced[0].second);
  }
}

TEST_F(ReportsPluginTest, AMainPanelGoesOnASheetOnly) {
  Select(Sheet);
  ASSERT_TRUE(Reports->Action(raPlaceMainPanel)->Execute());
  Run();
  std::vector<TReportPanel*> panels = ChildrenOf<TReportPanel>(Sheet);
  ASSERT_EQ(1u, panels.size());
  EXPECT_EQ(rptMain, panels[0]->PanelType());
  EXPECT_NE(nullptr, panels[0]->Panel());
  ASSERT_EQ(1u, Announced.size());
  EXPECT_TEXT_EQ("Создание основной панели", Announced[0].second);

  // A wrong selection ends the action with the invalid-cast error, before any announcement.
  struct TCase {
    const char* Name;
    // Calls the plug-in's method directly, since the mapper hides the matching action for such a
    // selection.
    std::function<TScenarioEntity*()> Place;
    TScenarioEntity* Selected;
  };
  // The first row needs the panel placed above as its wrong target, so the successful placing has
  // to come before the table.
  const TCase cases[] = {
      {"main panel on a panel", [this] { return Reports->PlaceMainPanel(); }, panels[0]},
      {"label on no report item", [this] { return Reports->PlaceDecor(false); }, Sheet},
      {"table on no report item", [this] { return Reports->PlaceTable(); }, Sheet},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Also drops the entry left by the successful placing, which would otherwise break the empty
    // check below.
    Announced.clear();
    Select(c.Selected);
    EXPECT_THROW_MSG(c.Place(), plat::Exception, "Invalid class typecast");
    EXPECT_TRUE(Announced.empty());
  }
}

TEST_F(ReportsPluginTest, ATableIsFiftyUnitsPerPartAndCancellingLeavesNone) {
  TReportPanel* main = AddPanel(Sheet, rptMain);
  struct TCase {
    const char* Name;
    bool Confirm;
    bool HeaderAndFooter;
    int Height;  // -1: no table left
  };
  const TCase cases[] = {
      {"confirmed with header and footer", true, true, 150},
      {"confirmed with the data row only", true, false, 50},
      {"cancelled", false, true, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Announced.clear();
    // Tables of earlier cases stay on the panel. The cancelled case therefore starts with two and
    // must end with two.
    const std::size_t before = ChildrenOf<TReportTable>(main).size();
    int wizardRuns = 0;
    // Stands in for the wizard's dialog. It refers to locals of this pass, so each case installs
    // its own.
    Reports->TableWizard = [&](TReportTable& table) {
      ++wizardRuns;
      EXPECT_EQ(1u, ChildrenOf<TReportPanel>(&table).size()) << "the data row comes first";
      if (c.HeaderAndFooter) {
        AddPanel(&table, rptHeader);
        AddPanel(&table, rptFooter);
      }
      // The answer decides whether the table stays: false makes the plug-in remove it, together
      // with parts added here.
      return c.Confirm;
    };
    Select(main, {10, 10});
    ASSERT_TRUE(Reports->Action(raPlaceTable)->Execute());
    Run();
    EXPECT_EQ(1, wizardRuns);
    ASSERT_EQ(1u, Announced.size());
    // Checked before the branch on height, so a cancelled table must be announced too, and its
    // action still returns true.
    EXPECT_TEXT_EQ("Создание таблицы", Announced[0].second);
    std::vector<TReportTable*> tables = ChildrenOf<TReportTable>(main);
    if (c.Height < 0) {
      EXPECT_EQ(before, tables.size());
      continue;
    }
    ASSERT_EQ(before + 1, tables.size());
    TReportTable* table = tables.back();
    ASSERT_NE(nullptr, table->Panel());
    // The parts added by the wizard count: header, data row and footer give 3 x 50 = 150, the data
    // row alone gives 1 x 50 = 50.
    EXPECT_EQ(c.Height, table->Panel()->Bounds().Height());
    EXPECT_NE(nullptr, table->FindPart(rptLine));
  }
  // The last wizard refers to locals that are gone by now, so the plug-in must not keep it.
  Reports->TableWizard = nullptr;
}

// A form declared as a report opens as a report form entity made by the plug-in; a data form is
// left to the form designer's plug-in.
TEST_F(ReportsPluginTest, OnlyReportFormsAreLoadedAsReportForms) {
  TOMType* client = OMGlobal().TypeByIDT(Model.Client);
  ASSERT_NE(nullptr, client);
  std::unique_ptr<TOMFormAddr> report = CreateTypeForm(*client, "Отчет", ftReport, fkNone);
  ASSERT_NE(nullptr, report);
  struct TCase {
    const char* Name;
    // Borrowed: the report's address is owned by the local pointer above, the object form's by the
    // model, and both outlive the loop.
    const TOMFormAddr* Form;
    bool Report;
  };
  const TCase cases[] = {{"report", report.get(), true}, {"object form", Model.ClientCard.get(), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = Session()->GetFormCount();
    plat::TComponent* opened = OpenForm(*c.Form, true);
    ASSERT_NE(nullptr, opened);
    EXPECT_EQ(c.Report, dynamic_cast<TReportForm*>(opened) != nullptr);
    EXPECT_EQ(before + 1, Session()->GetFormCount()) << "opened once";
    // Closes what this case opened, so the next one starts from the same number of forms.
    test::CloseFormsAfter(Session(), before);
    Run();
  }
}

TEST_F(ReportsPluginTest, ThePlaceEntityWizardGetsReportTablesAndPanels) {
  const auto& make = plat::ServicePart<TComponentsServices>().MakeReportItem;
  // Calling an empty std::function would throw, so the hook is checked first; its conversion to
  // bool is explicit, hence the cast.
  ASSERT_TRUE(static_cast<bool>(make));
  TReportPanel* main = AddPanel(Sheet, rptMain);
  TScenarioEntity* table = make(rikReportTable, main, 0);
  ASSERT_NE(nullptr, dynamic_cast<TReportTable*>(table));
  EXPECT_EQ(main, table->ParentEntity());
  EXPECT_EQ(main, table->Owner());
  // Unlike Add, the factory leaves building the view to its caller.
  EXPECT_FALSE(table->ViewBuilt());
  for (TReportPanelType type : {rptHeader, rptLine, rptFooter}) {
    // For a panel the last argument is the panel type; the table above is made with 0.
    auto* panel = dynamic_cast<TReportPanel*>(make(rikReportPanel, table, type));
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(type, panel->PanelType());
    EXPECT_EQ(table, panel->ParentEntity());
  }
  // Exactly the three made here: the factory adds no data row of its own, whereas the place-table
  // action has one ready before its wizard runs.
  EXPECT_EQ(3u, ChildrenOf<TReportPanel>(table).size());
  EXPECT_EQ(nullptr, MakeReportPlaceItem(rikTextList, main, 0)) << "text lists are made apart";
}

}  // namespace
}  // namespace kr
