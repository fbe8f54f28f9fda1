// The place-entity wizard over the components fixture's client card: which kinds of entity the
// views offer for an attribute on a designer form and on report pages (a fake reporting module
// makes the report items), what each view creates, the wizard's pages and finishing rules,
// placing several attributes at once through the modal wizard driven by synthetic input, the
// refusals, and what the plug-in's mapper offers.
#include "components/design/place_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/data/ds_pickers.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "components/fields/fields_plugin.h"
#include "components/fields/ref_button.h"
#include "components/grid/grid.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "panel_input.h"
#include "platform/gui/input.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/om_tree_managers.h"
#include "support/text_print.h"
#include "test_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace place_entity_test {

constexpr std::int32_t kFuncEqual = 1;     // "Равно": the value itself
constexpr std::int32_t kFuncHasData = 4;   // "Наличие данных": a boolean result
constexpr std::int32_t kFuncInWords = 51;  // "Прописью": a string result
// How the attribute tree shows the two ends of the order's relation.
constexpr const char* kOrderClientItem = "Клиент_Клиент";
constexpr const char* kClientOrdersItem = "Заказ_Заказы";

// Stands for the scenario designer's decoration panel, known to the wizard by its class name.
class TDecorPanel : public TScenarioEntity {
 public:
  KR_CLASS(TDecorPanel, TScenarioEntity)
  explicit TDecorPanel(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  int GetItemKind() const override { return ParentEntity() ? ParentEntity()->GetItemKind() : 0; }
  void CreateView() override {
    TScenarioEntity::CreateView();
    test::MakeFocusablePanel(*this)->SetBounds(0, 0, 200, 120);
  }
};

// A page of a page report (design-menu kind 3) or of a text report (4), item kind 2.
class TTestReportPage : public TScenarioEntity {
 public:
  KR_CLASS(TTestReportPage, TScenarioEntity)
  explicit TTestReportPage(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  int MenuKind = 3;
  int GetContainerKind() const override { return MenuKind; }
  int GetItemKind() const override { return 2; }
  void CreateView() override {
    TScenarioEntity::CreateView();
    test::MakeFocusablePanel(*this)->SetBounds(0, 200, 600, 300);
  }
};

// A report item the fake reporting module makes: its kind and panel type.
class TTestReportItem : public TScenarioEntity {
 public:
  KR_CLASS(TTestReportItem, TScenarioEntity)
  explicit TTestReportItem(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  int Kind = 0;
  int PanelType = 0;
  int GetItemKind() const override { return 3; }
  void CreateView() override {
    TScenarioEntity::CreateView();
    test::MakeFocusablePanel(*this)->SetBounds(0, 0, 300, 20);
  }
};

// A field that counts the data-changed notifications it gets.
class TCountingField : public test::TTestField {
 public:
  KR_CLASS(TCountingField, test::TTestField)
  using test::TTestField::TTestField;
  int DataChangedCount = 0;
  void DataChanged() override {
    test::TTestField::DataChanged();
    ++DataChangedCount;
  }
};

class PlaceEntityTest : public test::PanelInputTest {
 protected:
  PlaceEntityTest() {
    SessionKind = lkUser;
    ExtendModel = [this](TMetaConstructor& constructor) {
      OrderDate = constructor.CreateAttr(Model.Order, "Дата заказа", 0, 0, {}, 0, 0, 0, "",
                                         PhysSingle, 11)->IDA;
    };
  }

  void SetUp() override {
    test::PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    Form = dynamic_cast<TDesignObjectForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Form);
    Clients = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, Clients);
    // A second source of the form, of the orders.
    Orders = dynamic_cast<TClDataSource*>(Form->AddDataSource(true));
    ASSERT_NE(nullptr, Orders);
    Orders->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    Session()->SetEditMode(true);
    Run();
    Views = MakePlaceViews();
    for (const auto& view : Views) ViewPointers.push_back(view.get());
    if (!ScenarioEntityClassList().Contains(&TTestReportItem::ClassInfo())) {
      RegisterScenarioEntityClasses({&TTestReportItem::ClassInfo()});
    }
  }
  void TearDown() override {
    Session()->Selection()->SetSelected(nullptr);
    ReportHook.reset();
    PropsHook.reset();
    SetDecorRegistered(false);
    test::PanelInputTest::TearDown();
  }

  // The decoration panel's class in the entity class list, or not.
  static void SetDecorRegistered(bool on) {
    TClassList& list = ScenarioEntityClassList();
    if (on && !list.Contains(&TDecorPanel::ClassInfo())) list.RegisterClass(&TDecorPanel::ClassInfo());
    if (!on) list.UnregisterClass(&TDecorPanel::ClassInfo());
  }
  // The fake reporting module: items of the test class, owned by and placed under the parent.
  void InstallReportHook() {
    TComponentsServices part = plat::EngineServices().Get<TComponentsServices>();
    part.MakeReportItem = [this](int kind, TScenarioEntity* parent, int panelType) {
      auto* item = new TTestReportItem(parent);
      item->Kind = kind;
      item->PanelType = panelType;
      item->SetParentEntity(parent);
      ++ReportItemsMade;
      return item;
    };
    ReportHook.emplace(plat::EngineServices().With(part));
  }
  void InstallPropsHook(bool answer) {
    TComponentsServices part = plat::EngineServices().Get<TComponentsServices>();
    part.ShowEntityProps = [this, answer](TScenarioEntity* entity, plat::TObject* parent,
                                          const plat::TRect&) {
      PropsShown.push_back(entity);
      PropsParent = parent;
      return answer;
    };
    PropsHook.emplace(plat::EngineServices().With(part));
  }
  TTestReportPage* AddReportPage(int menuKind) {
    auto* page = new TTestReportPage(Form);
    page->MenuKind = menuKind;
    page->SetParentEntity(Form);
    page->BuildView();
    return page;
  }

  TOMAttrAddr Attr(std::int32_t idt, std::int32_t ida, std::int32_t elem = 0) const {
    return TOMAttrAddr(idt, ida, elem);
  }
  std::vector<std::string> Captions(const TOMAttrAddr& address, TCustomScenarioEntity* parent,
                                    std::int32_t func = 0, bool element = false) {
    std::vector<std::string> captions;
    for (TPlaceAttrView* view : SuitableViews(ViewPointers, address, element, parent, func))
      captions.push_back(view->GetCaption());
    return captions;
  }
  TPlaceAttrView* ViewOf(TClass viewClass) {
    for (TPlaceAttrView* view : ViewPointers)
      if (&view->ClassType() == viewClass) return view;
    return nullptr;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // The item with the text, at any level.
  static TKRTreeItem* ItemWithText(TKRTree* tree, const std::string& text) {
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      auto* shown = dynamic_cast<TKRTreeItem*>(item);
      if (shown && shown->Text() == text) return shown;
    }
    return nullptr;
  }
  static TKRTreeItem* ItemWithData(TKRTree* tree, std::intptr_t data) {
    TKRTreeItemList* items = tree->Items();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
      if (item && item->Data == data) return item;
    }
    return nullptr;
  }
  static std::vector<std::string> Texts(TKRTree* tree) {
    std::vector<std::string> texts;
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (auto* shown = dynamic_cast<TKRTreeItem*>(item)) texts.push_back(shown->Text());
    }
    return texts;
  }
  // Chooses the attributes of the wizard's tree, in order.
  static void ChooseAttrs(TOMDesignPlaceEntityDialog& dialog,
                          const std::vector<std::string>& names) {
    dialog.AttrTree()->ClearSelection();
    for (const std::string& name : names) {
      TKRTreeItem* item = ItemWithText(dialog.AttrTree(), name);
      ASSERT_NE(nullptr, item) << test::Utf8(name);
      item->SetSelected(true);
    }
  }
  // A wizard over the form's two sources, opened on the source.
  std::unique_ptr<TOMDesignPlaceEntityDialog> Wizard(TClDataSource* source,
                                                     TScenarioEntity* parent) {
    auto dialog = std::make_unique<TOMDesignPlaceEntityDialog>();
    dialog->SetDataSources({Clients, Orders});
    dialog->SetChosenSource(source);
    dialog->SetParentEntity(parent);
    dialog->SetViews(ViewPointers);
    dialog->LoadValues();
    return dialog;
  }
  static TOMDesignPlaceEntityDialog* RunningWizard() {
    return test::ModalFormOf<TOMDesignPlaceEntityDialog>();
  }
  void Select(TScenarioEntity* entity) {
    Session()->Selection()->SetSelected(entity);
    if (auto* control = entity ? dynamic_cast<plat::TControl*>(entity->GetControl()) : nullptr)
      Session()->Selection()->Point = control->ClientToScreen({40, 60});
    Session()->MapContextActions();
  }
  bool Offered(const char* name) {
    TKRCustomAction* action = Session()->SessionActions()->FindByName(name);
    return action && Session()->ContextActions().IsVisible(action);
  }

  std::int32_t OrderDate = 0;
  TDesignObjectForm* Form = nullptr;
  TClDataSource* Clients = nullptr;
  TClDataSource* Orders = nullptr;
  TPlaceViewList Views;
  std::vector<TPlaceAttrView*> ViewPointers;
  std::optional<plat::TScopedEngineServices> ReportHook, PropsHook;
  int ReportItemsMade = 0;
  std::vector<TScenarioEntity*> PropsShown;
  plat::TObject* PropsParent = nullptr;
  plat::TComponent Owner;
};

// --- What the views offer --------------------------------------------------------------------

// Every kind offered for an attribute, by where it goes: fields first (by their order), a class
// panel only for a reference and while the decoration panel's class is known, a grid only for a
// list on a designer form, the report views only on their report pages and while the reporting
// module makes report items.
TEST_F(PlaceEntityTest, TheOfferedKindsFollowTheValueAndThePlace) {
  TTestReportPage* pageReport = AddReportPage(3);
  TTestReportPage* textReport = AddReportPage(4);
  struct Case {
    const char* Name;
    TOMAttrAddr Address;
    TCustomScenarioEntity* Parent;
    bool Decor, Reports;
    std::vector<std::string> Offered, NotOffered;
    const char* First;  // nil: nothing is offered
  };
  const Case cases[] = {
      {"a string", Attr(Model.Client, Model.ClientName), Form, true, true,
       {"Текстовое поле"}, {"Панель класса", "Таблица", "Кнопка класса"}, "Текстовое поле"},
      {"a date", Attr(Model.Order, OrderDate), Form, true, true,
       {"Текстовое поле"}, {"Чекбокс", "Таблица"}, "Текстовое поле"},
      {"a reference", Attr(Model.Order, Model.OrderClient), Form, true, true,
       {"Кнопка класса", "Панель класса"}, {"Таблица", "Текстовое поле"}, "Кнопка класса"},
      {"a reference without the decoration panel", Attr(Model.Order, Model.OrderClient), Form,
       false, true, {"Кнопка класса"}, {"Панель класса"}, "Кнопка класса"},
      {"a list on a form", Attr(Model.Client, Model.ClientOrders), Form, true, true,
       {"Таблица"}, {"Отчетная таблица", "Вертикальный список"}, nullptr},
      {"a list on a page report", Attr(Model.Client, Model.ClientOrders), pageReport, true, true,
       {"Отчетная таблица"}, {"Таблица", "Вертикальный список", "Кнопка класса"},
       "Отчетная таблица"},
      {"a list on a text report", Attr(Model.Client, Model.ClientOrders), textReport, true, true,
       {"Вертикальный список"}, {"Таблица", "Отчетная таблица"}, "Вертикальный список"},
      {"a list on a page report without the reporting module",
       Attr(Model.Client, Model.ClientOrders), pageReport, true, false, {},
       {"Отчетная таблица"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetDecorRegistered(c.Decor);
    if (c.Reports) {
      InstallReportHook();
    } else {
      ReportHook.reset();
    }
    const std::vector<std::string> offered = Captions(c.Address, c.Parent);
    for (const std::string& caption : c.Offered) EXPECT_TRUE(Has(offered, caption)) << test::Utf8(caption);
    for (const std::string& caption : c.NotOffered) EXPECT_FALSE(Has(offered, caption)) << test::Utf8(caption);
    if (c.First) {
      ASSERT_FALSE(offered.empty());
      EXPECT_TEXT_EQ(c.First, offered.front());
    }
    // The order is ascending.
    const std::vector<TPlaceAttrView*> views =
        SuitableViews(ViewPointers, c.Address, false, c.Parent, 0);
    EXPECT_TRUE(std::is_sorted(views.begin(), views.end(), [](auto* a, auto* b) {
      return a->GetOrder() < b->GetOrder();
    }));
  }
}

// An outgoing functional offers the kinds that show its result, not the attribute's value; an
// element of an attribute that is no array is refused.
TEST_F(PlaceEntityTest, AFunctionalChangesTheOfferedKinds) {
  const TOMAttrAddr total = Attr(Model.Order, Model.OrderTotal);
  struct Case {
    const char* Name;
    std::int32_t Func;
    std::vector<std::string> Offered, NotOffered;
  };
  const Case cases[] = {
      {"none: a number", 0, {"Текстовое поле"}, {"Чекбокс"}},
      {"the value itself", kFuncEqual, {"Текстовое поле"}, {"Чекбокс"}},
      {"a boolean result", kFuncHasData, {"Чекбокс"}, {"Текстовое поле"}},
      {"a string result", kFuncInWords, {"Текстовое поле"}, {"Чекбокс"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> offered = Captions(total, Form, c.Func);
    for (const std::string& caption : c.Offered) EXPECT_TRUE(Has(offered, caption)) << test::Utf8(caption);
    for (const std::string& caption : c.NotOffered) EXPECT_FALSE(Has(offered, caption)) << test::Utf8(caption);
  }
  for (const TOMAttrAddr& address :
       {Attr(Model.Client, Model.ClientName, 1), Attr(Model.Client, Model.ClientOrders, 1)}) {
    EXPECT_THROW_MSG(SuitableViews(ViewPointers, address, true, Form, 0), EKRException,
                     "IDE <> 0 and Struct <> vsArray");
  }
}

// --- What the views create -------------------------------------------------------------------

// A field gets an attribute part for the attribute, the master as its data source and the
// functional; a date's field offers the calendar; a reference field takes the refined class.
TEST_F(PlaceEntityTest, AFieldIsMadeWithItsAttributePart) {
  const TOMTypeAddr vip(Model.Vip);
  struct Case {
    const char* Name;
    TOMAttrAddr Address;
    TClass FieldClass;
    const TOMTypeAddr* Refined;
    std::int32_t Func;
    bool DateChoice;
  };
  const Case cases[] = {
      {"a date", Attr(Model.Order, OrderDate), &TDEditField::ClassInfo(), nullptr, 0, true},
      {"a number through a functional", Attr(Model.Order, Model.OrderTotal),
       &TDEditField::ClassInfo(), nullptr, kFuncInWords, false},
      {"a reference refined", Attr(Model.Order, Model.OrderClient), &TDRefButton::ClassInfo(),
       &vip, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDFView> view = TDFView::Create(c.FieldClass);
    ASSERT_NE(nullptr, view);
    const int children = Form->GetChildCount();
    TScenarioEntity* made =
        view->CreateEntity({Orders, Form, &c.Address, c.Refined, c.Func});
    auto* field = dynamic_cast<TEditableDataFieldCustom*>(made);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(c.FieldClass, &field->ClassType());
    EXPECT_EQ(Form, field->ParentEntity());
    EXPECT_EQ(Form, field->Owner());
    EXPECT_EQ(children + 1, Form->GetChildCount());
    EXPECT_TRUE(field->ViewBuilt());
    EXPECT_EQ(Orders, field->DataSource());
    auto* part = dynamic_cast<TDPAttr*>(field->DataPart());
    ASSERT_NE(nullptr, part);
    ASSERT_NE(nullptr, part->GetAttrAddr());
    EXPECT_EQ(c.Address.IDA, part->GetAttrAddr()->IDA);
    EXPECT_EQ(c.Func, part->GetOutFunc());
    EXPECT_EQ(c.DateChoice, part->SelectDateAction()->Selected());
    if (auto* reference = dynamic_cast<TDCustomRefButton*>(field)) {
      ASSERT_NE(nullptr, reference->SuccTypeAddr());
      EXPECT_EQ(Model.Vip, reference->SuccTypeAddr()->IDT);
    }
    FreeEntity(field);
  }
}

// A class panel, a grid and the report items show the attribute's objects through a new data
// source linked to the master over the attribute: a list for a list attribute, the refined
// class when one was chosen.
TEST_F(PlaceEntityTest, PanelsGridsAndReportItemsGetALinkedSource) {
  SetDecorRegistered(true);
  InstallReportHook();
  TTestReportPage* pageReport = AddReportPage(3);
  TTestReportPage* textReport = AddReportPage(4);
  const TOMTypeAddr vip(Model.Vip);
  struct Case {
    const char* Name;
    TClass ViewClass;
    TOMAttrAddr Address;
    TClDataSource* Master;
    TScenarioEntity* Parent;
    const TOMTypeAddr* Refined;
    std::int32_t SourceClass;
    bool IsList;
    bool SourceShown;  // the new source is the entity's data source
  };
  const Case cases[] = {
      {"a class panel", &TDFClassPanel::ClassInfo(), Attr(Model.Order, Model.OrderClient),
       Orders, Form, nullptr, Model.Client, false, true},
      {"a refined class panel", &TDFClassPanel::ClassInfo(),
       Attr(Model.Order, Model.OrderClient), Orders, Form, &vip, Model.Vip, false, true},
      {"a class panel over a list", &TDFClassPanel::ClassInfo(),
       Attr(Model.Client, Model.ClientOrders), Clients, Form, nullptr, Model.Order, true, true},
      {"a grid", &TDFGrid::ClassInfo(), Attr(Model.Client, Model.ClientOrders), Clients, Form,
       nullptr, Model.Order, true, true},
      {"a report table", &TDFReportGrid::ClassInfo(), Attr(Model.Client, Model.ClientOrders),
       Clients, pageReport, nullptr, Model.Order, true, false},
      {"a vertical list", &TDFRepTextVertTable::ClassInfo(),
       Attr(Model.Client, Model.ClientOrders), Clients, textReport, nullptr, Model.Order, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlaceAttrView* view = ViewOf(c.ViewClass);
    ASSERT_NE(nullptr, view);
    const int formSources = Form->OwnDataSourceCount();
    TScenarioEntity* made = view->CreateEntity({c.Master, c.Parent, &c.Address, c.Refined, 0});
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(c.Parent, made->ParentEntity());
    EXPECT_TRUE(made->ViewBuilt());
    // The grid's source belongs to the form, every other one to the new entity.
    TScenarioDataSource* own = nullptr;
    if (c.ViewClass == &TDFGrid::ClassInfo()) {
      EXPECT_EQ(formSources + 1, Form->OwnDataSourceCount());
      own = Form->OwnDataSource(Form->OwnDataSourceCount() - 1);
    } else {
      EXPECT_EQ(formSources, Form->OwnDataSourceCount());
      ASSERT_EQ(1, made->OwnDataSourceCount());
      own = made->OwnDataSource(0);
    }
    auto* source = dynamic_cast<TClDataSource*>(own);
    ASSERT_NE(nullptr, source);
    EXPECT_NE(0, source->DirectoryIndex()) << "registered in the directory";
    ASSERT_NE(nullptr, source->GetClassAddr());
    EXPECT_EQ(c.SourceClass, source->GetClassAddr()->IDT);
    EXPECT_EQ(c.IsList, source->GetIsList());
    ASSERT_EQ(1, source->MasterLinks().Count());
    EXPECT_EQ(c.Master, source->MasterLinks().GetLink(0)->Master());
    if (c.SourceShown) EXPECT_EQ(source, made->DataSource());
    FreeEntity(made);
    if (c.ViewClass == &TDFGrid::ClassInfo()) Form->ExtractDataSource(own).reset();
  }
}

// The report table: height 150, then a header, a line and a footer panel, in that order, each
// 50 high.
TEST_F(PlaceEntityTest, AReportTableHasAHeaderALineAndAFooter) {
  InstallReportHook();
  TTestReportPage* page = AddReportPage(3);
  const TOMAttrAddr orders = Attr(Model.Client, Model.ClientOrders);
  auto* table = dynamic_cast<TTestReportItem*>(
      ViewOf(&TDFReportGrid::ClassInfo())->CreateEntity({Clients, page, &orders, nullptr, 0}));
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(rikReportTable, table->Kind);
  EXPECT_EQ(150, dynamic_cast<plat::TControl*>(table->GetControl())->Height());
  std::vector<int> types;
  for (int i = 0; i < table->GetChildCount(); ++i) {
    auto* panel = dynamic_cast<TTestReportItem*>(table->GetChild(i));
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(rikReportPanel, panel->Kind);
    EXPECT_TRUE(panel->ViewBuilt());
    EXPECT_EQ(50, dynamic_cast<plat::TControl*>(panel->GetControl())->Height());
    types.push_back(panel->PanelType);
  }
  EXPECT_EQ((std::vector<int>{rptHeader, rptLine, rptFooter}), types);
  EXPECT_EQ((std::vector<int>{3, 6, 5}), types);
}

// A functional cannot go into a panel or a table: refused, and nothing is left behind.
TEST_F(PlaceEntityTest, PanelsAndTablesRefuseAFunctional) {
  SetDecorRegistered(true);
  InstallReportHook();
  TTestReportPage* pageReport = AddReportPage(3);
  TTestReportPage* textReport = AddReportPage(4);
  const TOMAttrAddr reference = Attr(Model.Order, Model.OrderClient);
  const TOMAttrAddr orders = Attr(Model.Client, Model.ClientOrders);
  struct Case {
    TClass ViewClass;
    const TOMAttrAddr* Address;
    TClDataSource* Master;
    TScenarioEntity* Parent;
    const char* Message;
  };
  const Case cases[] = {
      {&TDFClassPanel::ClassInfo(), &reference, Orders, Form, kPanelWithFunction},
      {&TDFGrid::ClassInfo(), &orders, Clients, Form, kTableWithFunction},
      {&TDFReportGrid::ClassInfo(), &orders, Clients, pageReport, kTableWithFunction},
      {&TDFRepTextVertTable::ClassInfo(), &orders, Clients, textReport, kTableWithFunction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ViewClass->ClassName());
    const int children = c.Parent->GetChildCount();
    const int sources = Form->GetDirectory()->DataSourceCount();
    const int made = ReportItemsMade;
    EXPECT_THROW_MSG(
        ViewOf(c.ViewClass)->CreateEntity({c.Master, c.Parent, c.Address, nullptr, kFuncEqual}),
        EKRException, c.Message);
    EXPECT_EQ(children, c.Parent->GetChildCount());
    EXPECT_EQ(sources, Form->GetDirectory()->DataSourceCount());
    EXPECT_EQ(made, ReportItemsMade);
  }
}

// --- The wizard ------------------------------------------------------------------------------

// The attribute tree shows the chosen source's class; choosing attributes fills the functionals
// and the field types; "Дополнительно" shows the functionals; another source rebuilds the tree.
TEST_F(PlaceEntityTest, TheWizardsListsFollowTheChoice) {
  std::unique_ptr<TOMDesignPlaceEntityDialog> dialog = Wizard(Orders, Form);
  EXPECT_EQ(dialog->AttrPage(), dialog->CurrentPage());
  EXPECT_EQ(Orders, dialog->ChosenSource());
  const std::vector<std::string> attrs = Texts(dialog->AttrTree());
  for (const char* name : {"Сумма", kOrderClientItem, "Дата заказа"})
    EXPECT_TRUE(Has(attrs, name)) << test::Utf8(name);
  EXPECT_EQ((std::vector<std::string>{"[Нет функции]"}), Texts(dialog->FuncList()));
  EXPECT_EQ(0, dialog->TypeList()->Items()->Count());
  EXPECT_FALSE(dialog->ActionOk->Enabled()) << "nothing chosen";
  EXPECT_FALSE(dialog->FuncList()->Parent()->Visible()) << "hidden without more";

  ChooseAttrs(*dialog, {"Сумма"});
  EXPECT_GT(dialog->FuncList()->Items()->Count(), 1);
  ASSERT_NE(nullptr, ItemWithData(dialog->FuncList(), kFuncHasData));
  EXPECT_EQ(0, dialog->ChosenFunc());
  EXPECT_TRUE(Has(Texts(dialog->TypeList()), "Текстовое поле"));
  ASSERT_NE(nullptr, dialog->ChosenView()) << "the first type is chosen";
  EXPECT_TEXT_EQ("Текстовое поле", dialog->ChosenView()->GetCaption());
  EXPECT_TRUE(dialog->ActionOk->Enabled());

  dialog->MoreCheck()->SetChecked(true);
  EXPECT_TRUE(dialog->FuncList()->Parent()->Visible());
  EXPECT_TRUE(dialog->AttrManager()->Options & omtoSuperclassRelations);
  ChooseAttrs(*dialog, {"Сумма"});
  dialog->FuncList()->SelectItem(ItemWithData(dialog->FuncList(), kFuncHasData));
  EXPECT_EQ(kFuncHasData, dialog->ChosenFunc());
  EXPECT_TRUE(Has(Texts(dialog->TypeList()), "Чекбокс"));
  EXPECT_FALSE(Has(Texts(dialog->TypeList()), "Текстовое поле"));
  dialog->MoreCheck()->SetChecked(false);
  EXPECT_FALSE(dialog->AttrManager()->Options & omtoSuperclassRelations);

  // Two attributes: no functionals, no field types, and finishing is allowed.
  ChooseAttrs(*dialog, {"Сумма", "Дата заказа"});
  EXPECT_EQ((std::vector<std::string>{"[Нет функции]"}), Texts(dialog->FuncList()));
  EXPECT_EQ(0, dialog->TypeList()->Items()->Count());
  EXPECT_TRUE(dialog->ActionOk->Enabled());

  dialog->SourceCombo()->SelectDataSource(Clients);
  EXPECT_EQ(Clients, dialog->ChosenSource());
  EXPECT_TRUE(Has(Texts(dialog->AttrTree()), "Имя"));
  EXPECT_FALSE(Has(Texts(dialog->AttrTree()), "Сумма"));
  EXPECT_TRUE(dialog->ChosenAttrs().empty());
  EXPECT_FALSE(dialog->ActionOk->Enabled());
}

// A reference to a class with subclasses needs the second page: finishing waits until a class
// is chosen there; the page lists the class and its subclasses, the first chosen.
TEST_F(PlaceEntityTest, ARefinedClassIsChosenOnTheSecondPage) {
  std::unique_ptr<TOMDesignPlaceEntityDialog> dialog = Wizard(Orders, Form);
  ChooseAttrs(*dialog, {"Сумма"});
  EXPECT_FALSE(dialog->NeedsRefinement()) << "a number";
  EXPECT_EQ(nullptr, dialog->NextPage());

  ChooseAttrs(*dialog, {kOrderClientItem});
  EXPECT_TRUE(dialog->NeedsRefinement());
  EXPECT_NE(nullptr, dialog->ChosenView());
  EXPECT_FALSE(dialog->ActionOk->Enabled()) << "no class chosen yet";
  EXPECT_TRUE(dialog->ForwardAction()->Enabled());
  dialog->ForwardAction()->Execute();
  EXPECT_EQ(dialog->ClassPage(), dialog->CurrentPage());
  EXPECT_EQ((std::vector<std::string>{"Клиент", "ВИП-клиент"}), Texts(dialog->ClassTree()));
  ASSERT_NE(nullptr, dialog->RefinedClass());
  EXPECT_EQ(Model.Client, dialog->RefinedClass()->IDT);
  EXPECT_TRUE(dialog->ActionOk->Enabled());
  TKRTreeItem* vip = ItemWithText(dialog->ClassTree(), "ВИП-клиент");
  ASSERT_NE(nullptr, vip);
  dialog->ClassTree()->SelectItem(vip);
  EXPECT_EQ(Model.Vip, dialog->RefinedClass()->IDT);
  dialog->ClassTree()->ClearSelection();
  EXPECT_FALSE(dialog->ActionOk->Enabled());

  dialog->ClassTree()->SelectItem(vip);

  // Back on the first page the class chosen stands until other attributes are chosen.
  dialog->BackAction()->Execute();
  EXPECT_EQ(dialog->AttrPage(), dialog->CurrentPage());
  EXPECT_TRUE(dialog->ActionOk->Enabled());
  ChooseAttrs(*dialog, {"Сумма"});
  ChooseAttrs(*dialog, {kOrderClientItem});
  EXPECT_EQ(nullptr, dialog->RefinedClass());
  EXPECT_FALSE(dialog->ActionOk->Enabled()) << "waits for the class again";
}

// --- Placing -----------------------------------------------------------------------------------

// Several attributes chosen in the modal wizard: one entity each, the first suitable kind, side
// by side in one row, the last one focused; Cancel places nothing.
TEST_F(PlaceEntityTest, SeveralAttributesArePlacedSideBySide) {
  Select(Form);
  const int children = Form->GetChildCount();
  Step([] {
    TOMDesignPlaceEntityDialog* dialog = RunningWizard();
    ASSERT_NE(nullptr, dialog);
    dialog->SourceCombo()->SelectDataSource(dialog->ChosenSource());
    ChooseAttrs(*dialog, {"Имя", kClientOrdersItem});
  });
  Step([this] { ClickNow(Centre(RunningWizard()->ButtonOk)); });
  const std::vector<TScenarioEntity*> placed = PlaceEntity(*Session());
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(2u, placed.size());
  EXPECT_EQ(children + 2, Form->GetChildCount());
  EXPECT_NE(nullptr, dynamic_cast<TDEditField*>(placed[0]));
  EXPECT_NE(nullptr, dynamic_cast<TDRefButton*>(placed[1])) << "the first kind for a list";
  const auto bounds = [](TScenarioEntity* entity) {
    return dynamic_cast<plat::TControl*>(entity->GetControl())->BoundsRect();
  };
  EXPECT_EQ(bounds(placed[0]).Top, bounds(placed[1]).Top);
  EXPECT_LT(bounds(placed[0]).Right, bounds(placed[1]).Left);
  for (TScenarioEntity* entity : placed) {
    EXPECT_EQ(Clients, entity->DataSource());
    EXPECT_TRUE(entity->ViewBuilt());
  }
  auto* last = dynamic_cast<plat::TControl*>(placed[1]->GetControl());
  ASSERT_NE(nullptr, last);
  bool inLast = false;
  for (plat::TControl* control = plat::GetFocus(); control; control = control->Parent())
    inLast = inLast || control == last;
  EXPECT_TRUE(inLast) << "the last one has the focus";

  Step([this] { ClickNow(Centre(RunningWizard()->ButtonCancel)); });
  EXPECT_TRUE(PlaceEntity(*Session()).empty());
  EXPECT_EQ(children + 2, Form->GetChildCount());
}

// One attribute: the chosen kind, the functional and the refined class reach the entity; the
// wizard opens where the designer clicked.
TEST_F(PlaceEntityTest, OneAttributeTakesTheChosenKindAndRefinement) {
  Select(Form);
  plat::TPoint opened;
  Step([&] {
    TOMDesignPlaceEntityDialog* dialog = RunningWizard();
    ASSERT_NE(nullptr, dialog);
    opened = dialog->BoundsRect().TopLeft();
    dialog->SourceCombo()->SelectDataSource(Orders);
    ChooseAttrs(*dialog, {kOrderClientItem});
    dialog->TypeList()->SelectItem(ItemWithText(dialog->TypeList(), "Кнопка класса"));
  });
  Step([this] { ClickNow(Centre(RunningWizard()->ForwardButton())); });
  Step([this] {
    TOMDesignPlaceEntityDialog* dialog = RunningWizard();
    dialog->ClassTree()->SelectItem(ItemWithText(dialog->ClassTree(), "ВИП-клиент"));
    ClickNow(Centre(dialog->ButtonOk));
  });
  const std::vector<TScenarioEntity*> placed = PlaceEntity(*Session());
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(1u, placed.size());
  auto* button = dynamic_cast<TDRefButton*>(placed[0]);
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(Orders, button->DataSource());
  ASSERT_NE(nullptr, button->SuccTypeAddr());
  EXPECT_EQ(Model.Vip, button->SuccTypeAddr()->IDT);
  const plat::TPoint at =
      plat::Application().MainForm->ScreenToClient(Session()->Selection()->Point);
  EXPECT_EQ(at.X, opened.X);
  EXPECT_EQ(at.Y, opened.Y);
}

// Several attributes on a page report: the list gets a report table; a string has no kind there,
// which is refused, and the table placed before it stays.
TEST_F(PlaceEntityTest, AnAttributeWithoutASuitableKindStopsThePlacing) {
  InstallReportHook();
  TTestReportPage* page = AddReportPage(3);
  Select(page);
  Step([] {
    TOMDesignPlaceEntityDialog* dialog = RunningWizard();
    ASSERT_NE(nullptr, dialog);
    ChooseAttrs(*dialog, {kClientOrdersItem, "Имя"});
  });
  Step([this] { ClickNow(Centre(RunningWizard()->ButtonOk)); });
  EXPECT_THROW_MSG(PlaceEntity(*Session()), EKRException,
                   "Не удалось найти поле ввода/вывода подходящего типа");
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(1, page->GetChildCount());
  auto* table = dynamic_cast<TTestReportItem*>(page->GetChild(0));
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(rikReportTable, table->Kind);
  EXPECT_EQ(3, table->GetChildCount());
}

TEST_F(PlaceEntityTest, PlacingWithoutADataSourceIsRefused) {
  Select(nullptr);
  EXPECT_THROW_MSG(PlaceEntity(*Session()), EKRException, "Нет источника данных");
  test::TTestStop lone;
  Select(&lone);
  EXPECT_THROW_MSG(PlaceEntity(*Session()), EKRException, "Нет источника данных");
  Select(nullptr);
}

// --- The plug-in and its mapper ------------------------------------------------------------------

// "PlaceAction" on an entity with an item kind and a data source around it; "SEPropsAction" on
// an entity with property panels while the dialog can be shown; the decoration actions by name
// on forms and panels.
TEST_F(PlaceEntityTest, TheMapperOffersWhatFits) {
  auto* plugin = dynamic_cast<TDesignOMEntityPlugin*>(
      App->FindPluginByClass(&TDesignOMEntityPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, Session()->SessionActions()->FindByName(kPlaceEntityAction));
  EXPECT_EQ(nullptr, Session()->SessionActions()->FindByName(kEntityPropsAction))
      << "not registered without the dialog";

  test::RegisterTestFields();
  auto* field = new test::TTestField(Form);
  field->SetParentEntity(Form);
  field->BuildView();
  auto* grid = new TDGrid(Form);
  grid->SetParentEntity(Form);
  auto* panel = new TDecorPanel(Form);
  panel->SetParentEntity(Form);
  test::TTestStop lone;
  const std::vector<const char*> decorations = {kCreatePanelAction, kCreateImageAction,
                                                kCreateLabelAction, kCreateShapeAction};

  struct Case {
    const char* Name;
    TScenarioEntity* Entity;
    bool Props, Designer;
    bool Place, PropsOffered, Decorations;
  };
  const Case cases[] = {
      {"a form", Form, false, false, true, false, false},
      {"a form, the designer's actions registered", Form, true, true, true, true, true},
      {"a field", field, true, true, false, true, false},
      {"a field without the dialog", field, false, true, false, false, false},
      {"a grid, whose panels the grid tools register", grid, true, true, true, true, false},
      {"a decoration panel", panel, true, true, true, false, true},
      {"an entity without a kind or a form", &lone, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PropsHook.reset();
    if (c.Props) {
      InstallPropsHook(true);
      Session()->RegisterAction(plugin->PropsAction());
    }
    if (c.Designer && !Session()->SessionActions()->FindByName(kCreatePanelAction)) {
      for (const char* name : decorations)
        Session()->RegisterAction(new TDesignAction(&Owner, 0, nullptr, "", "", name, name, 4));
    }
    Select(c.Entity);
    EXPECT_EQ(c.Place, Offered(kPlaceEntityAction));
    EXPECT_EQ(c.PropsOffered, Offered(kEntityPropsAction));
    // The fields' own mapper offers the label action on a field as well.
    for (const char* name : decorations) {
      if (name != kCreateLabelAction || c.Decorations) EXPECT_EQ(c.Decorations, Offered(name)) << name;
    }
  }
  Select(nullptr);
  FreeEntity(panel);
  FreeEntity(grid);
  FreeEntity(field);
}

// The properties dialog is shown for the selected entity on the main panel; only its OK
// notifies the entity of changed data.
TEST_F(PlaceEntityTest, ThePropertiesDialogIsShownForTheSelection) {
  auto* field = new TCountingField(Form);
  field->SetParentEntity(Form);
  field->BuildView();
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    InstallPropsHook(ok);
    PropsShown.clear();
    const int before = field->DataChangedCount;
    Select(field);
    ShowSelectedEntityProps(*Session());
    ASSERT_EQ(1u, PropsShown.size());
    EXPECT_EQ(field, PropsShown[0]);
    EXPECT_EQ(static_cast<plat::TObject*>(App->GetMainPanel()), PropsParent);
    EXPECT_EQ(before + (ok ? 1 : 0), field->DataChangedCount);
  }
  Select(nullptr);
  ShowSelectedEntityProps(*Session());
  EXPECT_EQ(1u, PropsShown.size()) << "nothing without a selection";
  FreeEntity(field);
}

}  // namespace place_entity_test
}  // namespace kr
