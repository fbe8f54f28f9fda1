// The text-report plug-in in a user's session: its six actions with their names, registration
// order and menu kind, the mapper's rules for every kind of text-report entity, the handlers run
// through the actions (a new line below a selected line, elements and containers with their
// formulas, the list wizard confirmed and cancelled), and what the module adds to the services.
#include "reporting/text/text_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "components/base/components_services.h"
#include "components/design/ds_props_plugin.h"
#include "components/design/place_entity.h"
#include "components/grid/grid_plugin.h"
#include "components/parts/calc_part.h"
#include "datasources/client/cl_data_source.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/std_actions.h"
#include "designer/properties/dp_adapters.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "reporting/text/text_containers.h"
#include "reporting/text/text_fields.h"
#include "reporting/text/text_list.h"
#include "runtime/session/client_session.h"
#include "support/modal_forms.h"
#include "text_report_fixture.h"
#include "ui/actions/kr_action.h"

namespace kr {
namespace text_plugin_test {

using test::TEntityPtr;

// Each test drives the plug-in as a user would: select an entity, have the session map its context
// actions again, then run one of the plug-in's actions and look at the tree that results. The
// plug-in belongs to the session, while the page, the data sources and the log of announced
// changes belong to the fixture. The plug-in's two hooks, OnAnnounce and ListWizard, connect them:
// one records what each action announces, the other stands in for the list dialog. Run() comes
// after a change to the tree, so that deferred work such as the page's trailing line is settled
// before children are counted.
class TextPluginTest : public test::TextReportTest {
 protected:
  // A failed assertion in the base SetUp returns only from that function, hence the check before
  // the session is used. OnAnnounce captures the fixture, so TearDown has to clear it.
  void SetUp() override {
    TextReportTest::SetUp();
    if (HasFatalFailure()) return;
    Text = Plugin<TRepTextPlugin>();
    ASSERT_NE(nullptr, Text);
    Text->OnAnnounce = [this](TObject* entity, const std::string& caption) {
      Announced.emplace_back(entity, caption);
    };
    Page = NewPage();
    Run();
  }
  // Order matters. The hooks go first, since they hold the fixture and, in the wizard test, locals
  // of a test body that has already ended. The page and the sources follow while their session
  // still exists, and the base closes it last. Text is null when SetUp stopped early.
  void TearDown() override {
    if (Text) {
      Text->OnAnnounce = nullptr;
      Text->ListWizard = nullptr;
    }
    Page.reset();
    Sources.clear();
    TextReportTest::TearDown();
  }
  // Changing the selection is followed by an explicit mapping, and Shown reads the outcome of that
  // mapping. After changing an entity's contents, select it again before asking what is offered.
  void Select(TScenarioEntity* entity) {
    Session()->Selection()->SetSelected(entity);
    Session()->MapContextActions();
  }
  // A null action counts as hidden, so an expectation that something is shown also fails when the
  // action does not exist.
  bool Shown(TKRCustomAction* action) {
    return action && Session()->ContextActions().IsVisible(action);
  }
  // Null when the index is past the last child or the child there is not a line.
  TRepTextLine* Line(int index) { return LineOf(Page.get(), index); }

  TRepTextPlugin* Text = nullptr;
  TEntityPtr<TRepTextPage> Page;
  // The entity and caption of each announced change, in order. Tests clear it just before an
  // action so that a size of 1 means that action announced exactly once.
  std::vector<std::pair<TObject*, std::string>> Announced;
  // Owns the data sources a test creates; the tests keep plain pointers into it.
  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
};

TEST_F(TextPluginTest, TheSixActionsAreRegisteredInOrderUnderTheirNames) {
  EXPECT_TEXT_EQ("Текстовые отчеты", Text->Caption);
  EXPECT_TEXT_EQ("Работа с отчетами, выгружаемыми в текстовом виде", Text->Description);
  EXPECT_TEXT_EQ("Дизайн", Text->Category);
  EXPECT_TEXT_EQ("list:printer", Text->ImageName);
  struct TCase {
    int Index;
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Image;
  };
  // In the order of registration.
  const TCase cases[] = {
      {rtaLabel, "D94EDA72D2E04986BD8460323D743EE9", "Текстовая метка",
       "Метка в текстовом отчёте", "caption"},
      {rtaSpecSymbol, "CAC408AE55234277B0B303A01DAB9F8D", "Специальный символ", "", "metric"},
      {rtaNewLine, "A3CB82990C3D144219C55D249DF9BC726", "Новая строка", "",
       "attr_store_mode::::new"},
      {rtaList, "A1DD58815C87F4CE6B04F5996C1BDA44D", "Список", "", "scroll"},
      {rtaXMLContainer, "BE026CBE4A5D4442A6AAF6C6DE357B38", "XML контейнер", "",
       "object::::create_child_class"},
      {rtaBoolContainer, "BB6B648FE47D45BE924BF5AD81DA63A2", "Логический контейнер", "",
       "object::::question2"},
  };
  TKRActionList* actions = Session()->SessionActions();
  int previous = -1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRCustomAction* action = actions->FindByName(c.Name);
    // Ties the three ways to reach an action together: the name, the plug-in's index and the
    // session's list must all give the same object.
    ASSERT_EQ(static_cast<TKRCustomAction*>(Text->Action(c.Index)), action);
    EXPECT_TEXT_EQ(c.Caption, Text->Action(c.Index)->Caption());
    EXPECT_TEXT_EQ(c.Hint, Text->Action(c.Index)->Hint());
    EXPECT_TEXT_EQ(c.Image, Text->Action(c.Index)->ImageAddr());
    // Of the kinds 0 to 7 only 4 may be offered, which is also what a text page returns as its
    // container kind.
    for (int kind = 0; kind < 8; ++kind) {
      EXPECT_EQ(kind == 4, Text->Action(c.Index)->OffersKind(kind)) << kind;
    }
    // Stays -1 when the action is not in the list, and since previous starts at -1 too, even the
    // first case then fails. Positions must rise but need not be adjacent, so other plug-ins'
    // actions may lie between.
    int at = -1;
    for (int j = 0; j < actions->Count(); ++j) {
      if (actions->GetAction(j) == action) at = j;
    }
    EXPECT_GT(at, previous);
    previous = at;
  }
  // These two names are 33 characters long while the other four have 32. Actions are looked up by
  // name, so shortening either to match the rest would break the lookup.
  EXPECT_EQ(33u, std::string(kRepTextNewLineAction).size());
  EXPECT_EQ(33u, std::string(kRepTextListAction).size());
}

// The first thing put into a list or container decides what it takes next: empty, it is offered
// both elements and lines; holding a label, only elements; holding a line, only lines. A page's
// line is offered both even with elements in it, because a new line then goes below it rather than
// inside.
TEST_F(TextPluginTest, TheMapperOffersElementsOrLinesByWhatAContainerHolds) {
  auto* std = Plugin<TStdScenarioActionsPlugin>();
  auto* dsProps = Plugin<TDSPropsPlugin>();
  auto* placer = Plugin<TDesignOMEntityPlugin>();
  auto* decor = Plugin<TDecorEntityPlugin>();
  ASSERT_NE(nullptr, std);
  ASSERT_NE(nullptr, placer);
  TRepTextLine* line = Line(0);
  AddLabel(line, "a");
  Run();
  auto* emptyList = Drop<TRepTextList>(line);
  auto* elementList = Drop<TRepTextList>(line);
  AddLabel(elementList, "e");
  auto* lineList = Drop<TRepTextList>(line);
  Drop<TRepTextLine>(lineList);
  auto* xml = Drop<TRepTextXMLContainer>(line);
  auto* logical = Drop<TRepTextBoolContainer>(line);
  Drop<TRepTextLine>(logical);
  // The label added first is child 0; the lists and containers dropped later come after it.
  auto* label = dynamic_cast<TScenarioEntity*>(line->GetChild(0));
  Run();

  // Columns: the elements (and PlaceAction), the new line, Delete hidden, ShowDSProps.
  struct TCase {
    const char* Name;
    TScenarioEntity* Entity;
    bool Elements, NewLine, NoDelete, DSProps;
  };
  const TCase cases[] = {
      {"page", Page.get(), false, false, true, true},
      {"line", line, true, true, false, true},
      {"empty list", emptyList, true, true, false, true},
      {"list of elements", elementList, true, false, false, true},
      {"list of lines", lineList, false, true, false, true},
      {"empty XML container", xml, true, true, false, false},
      {"logical container of lines", logical, false, true, false, false},
      {"label", label, false, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Select(c.Entity);
    for (int index : {rtaLabel, rtaSpecSymbol, rtaList, rtaXMLContainer, rtaBoolContainer}) {
      EXPECT_EQ(c.Elements, Shown(Text->Action(index))) << index;
    }
    EXPECT_EQ(c.Elements, Shown(placer->PlaceAction()));
    EXPECT_EQ(c.NewLine, Shown(Text->Action(rtaNewLine)));
    // Checked in one direction only: the page must not offer Delete, while the other rows say
    // nothing about it.
    if (c.NoDelete) EXPECT_FALSE(Shown(std->Action(saDelete)));
    if (dsProps && dsProps->Action()) EXPECT_EQ(c.DSProps, Shown(dsProps->Action()));
    // Inside a text report the visual properties and new panels are never offered.
    EXPECT_FALSE(Shown(std->Action(saVisualProps)));
    if (decor) EXPECT_FALSE(Shown(decor->CreateAction(0)));
  }
  // With nothing selected there is no target, so none of the plug-in's actions may remain from the
  // previous mapping.
  Select(nullptr);
  for (int i = 0; i < kRepTextActionCount; ++i) EXPECT_FALSE(Shown(Text->Action(i)));
}

TEST_F(TextPluginTest, ANewLineGoesBelowASelectedLineElseToTheEndOfTheTarget) {
  AddLabel(Line(0), "a");
  Run();
  AddLabel(Line(1), "b");
  Run();
  // Two lines with labels plus the trailing empty one. The new line makes four, and being in the
  // middle it is not removed by the trailing-line rule.
  ASSERT_EQ(3, Page->GetChildCount());
  TRepTextLine* first = Line(0);
  Select(first);
  Announced.clear();
  ASSERT_TRUE(Text->Action(rtaNewLine)->Execute());
  Run();
  ASSERT_EQ(4, Page->GetChildCount());
  auto* inserted = Line(1);
  ASSERT_NE(nullptr, inserted);
  EXPECT_EQ(0, inserted->GetChildCount());
  // The strips' order on the canvas is checked apart from the order of the children: the new strip
  // must come directly after the selected line's.
  EXPECT_EQ(1, inserted->Control()->GetIndex() - first->Control()->GetIndex());
  ASSERT_EQ(1u, Announced.size());
  // The change is announced for the selected line, not for the line being created.
  EXPECT_EQ(first, Announced[0].first);
  EXPECT_TEXT_EQ("Создание строки в текстовом отчёте", Announced[0].second);
  // A list selected: the new line goes at its end.
  auto* list = Drop<TRepTextList>(Line(0));
  Drop<TRepTextLine>(list);
  Run();
  Select(list);
  ASSERT_TRUE(Text->Action(rtaNewLine)->Execute());
  Run();
  // Both lines of the list are empty and both remain after Run(), so the page's rule of a single
  // trailing empty line does not apply inside a list.
  EXPECT_EQ(2, list->GetChildCount());
  EXPECT_NE(nullptr, dynamic_cast<TRepTextLine*>(list->GetChild(1)));
}

TEST_F(TextPluginTest, ElementsAndContainersArePlacedInTheSelectedLine) {
  struct TCase {
    int Action;
    const char* Change;
    const char* Formula;  // nil: no data part
  };
  const TCase cases[] = {
      {rtaLabel, "Создание метки в текстовом отчёте", nullptr},
      {rtaSpecSymbol, "Создание специального символа", nullptr},
      {rtaXMLContainer, "Размещение XML контейнера в текстовом отчёте", "\"XML_тег\""},
      {rtaBoolContainer, "Размещение логического контейнера в текстовом отчёте", "true"},
  };
  TRepTextLine* line = Line(0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    // Selected anew in each round, so the target does not depend on what the previous placement
    // left selected.
    Select(line);
    Announced.clear();
    ASSERT_TRUE(Shown(Text->Action(c.Action)));
    ASSERT_TRUE(Text->Action(c.Action)->Execute());
    Run();
    auto* placed = dynamic_cast<TScenarioEntity*>(line->GetChild(line->GetChildCount() - 1));
    ASSERT_NE(nullptr, placed);
    // A placed element must arrive complete, with its view built and the session set, not merely
    // attached to the line.
    EXPECT_TRUE(placed->ViewBuilt());
    EXPECT_EQ(Session(), placed->GetSession());
    ASSERT_EQ(1u, Announced.size());
    EXPECT_TEXT_EQ(c.Change, Announced[0].second);
    // The XML container's formula is a quoted string literal, so the quotes belong to the formula
    // text but not to the tag, which reads XML_тег below.
    if (c.Formula) {
      auto* field = dynamic_cast<TEditableDataFieldCustom*>(placed);
      ASSERT_NE(nullptr, field);
      auto* calc = dynamic_cast<TDPCalc*>(field->DataPart());
      ASSERT_NE(nullptr, calc);
      EXPECT_TEXT_EQ(c.Formula, calc->Formula().Text());
    }
  }
  // The child indexes follow the order of the cases above; reordering the table means changing
  // these lines too.
  EXPECT_TEXT_EQ("Метка", dynamic_cast<TRepTextLabel*>(line->GetChild(0))->Text());
  EXPECT_TEXT_EQ("<TAB>", dynamic_cast<TRepTextSpecSymbol*>(line->GetChild(1))->Control()->Text());
  EXPECT_TEXT_EQ("XML_тег", dynamic_cast<TRepTextXMLContainer*>(line->GetChild(2))->TagText());
}

TEST_F(TextPluginTest, TheListWizardOffersListSourcesAndCancellingMakesNothing) {
  Sources.push_back(Session()->CreateDataSource());
  auto* clients = dynamic_cast<TClDataSource*>(Sources.back().get());
  ASSERT_NE(nullptr, clients);
  clients->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  clients->SetIsList(true);
  std::vector<TClDataSource*> offered;
  TClDataSource* answer = nullptr;
  // Both locals are captured by reference: offered keeps the candidates of the latest call, and
  // changing answer later changes the reply without installing the hook again. A null answer means
  // cancelled.
  Text->ListWizard = [&](TClientSession&, const std::vector<TClDataSource*>& candidates) {
    offered = candidates;
    return answer;
  };
  TRepTextLine* line = Line(0);
  Select(line);
  Announced.clear();
  ASSERT_TRUE(Text->Action(rtaList)->Execute());
  Run();
  EXPECT_EQ(0, line->GetChildCount()) << "cancelled";
  // The change is announced even though the wizard was cancelled and nothing was made.
  ASSERT_EQ(1u, Announced.size());
  EXPECT_TEXT_EQ("Размещение списка в текстовом отчёте", Announced[0].second);
  for (TClDataSource* source : offered) EXPECT_TRUE(source->GetIsList());

  answer = clients;
  ASSERT_TRUE(Text->Action(rtaList)->Execute());
  Run();
  ASSERT_EQ(1, line->GetChildCount());
  auto* list = dynamic_cast<TRepTextList*>(line->GetChild(0));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(clients, list->DataSource());
  EXPECT_TRUE(list->ViewBuilt());

  // The real wizard, left with Escape, makes nothing either.
  Text->ListWizard = nullptr;
  // A newly built plug-in supplies the hook it starts with, undoing the stub installed above.
  TRepTextPlugin fresh;
  Text->ListWizard = fresh.ListWizard;
  // The step has to be queued before Execute, which does not return until the modal dialog is
  // closed.
  Script.Steps.push_back([this] {
    ASSERT_NE(nullptr, test::ModalFormOf<TGridPlaceDialog>());
    Backend->Key(plat::VK_ESCAPE);
    Clock->Advance(1000);
  });
  ASSERT_TRUE(Text->Action(rtaList)->Execute());
  Run();
  EXPECT_FALSE(Script.Stalled);
  // Still the one list from the confirmed run.
  EXPECT_EQ(1, line->GetChildCount());
}

TEST_F(TextPluginTest, TheModuleMakesVerticalListsAndGivesTheOutputFieldItsProperties) {
  // Kept in a local for the whole test, because the references taken below point into it.
  const plat::TEngineServices services = test::ComposeEngineUpTo(ReportingModule());
  const TComponentsServices& components = services.Get<TComponentsServices>();
  const std::vector<std::string>& names = components.IOTemplClassNames;
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "TRepTextField"));
  const std::vector<TClass>& hideZero = services.Get<TDPAdapterServices>().HideZeroClasses;
  EXPECT_NE(hideZero.end(),
            std::find(hideZero.begin(), hideZero.end(), &TRepTextField::ClassInfo()));
  ASSERT_TRUE(static_cast<bool>(components.MakeReportItem));
  // The factory sets parent and owner but leaves the view unbuilt, so building it is up to the
  // caller, unlike placement through an action.
  TScenarioEntity* made = components.MakeReportItem(rikTextList, Line(0), 0);
  auto* list = dynamic_cast<TRepTextList*>(made);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(Line(0), list->ParentEntity());
  EXPECT_EQ(Line(0), list->Owner());
  EXPECT_FALSE(list->ViewBuilt());
  // Fields and containers with a data part must be in both class lists; the special symbol, which
  // has none, is checked only among the scenario entities.
  for (TClass c : {&TRepTextFileField::ClassInfo(), &TRepTextField::ClassInfo(),
                   &TRepTextImageField::ClassInfo(), &TRepTextXMLContainer::ClassInfo(),
                   &TRepTextBoolContainer::ClassInfo()}) {
    EXPECT_TRUE(ScenarioEntityClassList().Contains(c)) << c->ClassName();
    EXPECT_TRUE(DataFieldClassList().Contains(c)) << c->ClassName();
  }
  EXPECT_TRUE(ScenarioEntityClassList().Contains(&TRepTextSpecSymbol::ClassInfo()));
}

}  // namespace text_plugin_test
}  // namespace kr
