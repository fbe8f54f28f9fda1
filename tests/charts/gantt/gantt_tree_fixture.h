// The Gantt tree's tests: the form components' session fixture (a user's local session on the
// headless back end with the manual clock, the main window shown), its model extended by deliveries, and a Gantt tree
// on the list form of "Клиент" over a second list data source of that form.
//
//   "Поставка"   "Начало", "Окончание" (dates), "Количество" (number), "Срочно" (logic).
//   Objects:     "Начало"      "Окончание"   "Количество"
//                01.03.2026    03.03.2026    5
//                10.03.2026    20.03.2026    7
//                02.04.2026    05.04.2026    1
//
// The tree is built through the API as a designer would leave it, with a Gantt template over the
// deliveries holding one band of "Начало" and "Окончание" (SetUp shows it; a suite may change the
// templates and Show again).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charts/charts_module.h"
#include "charts/gantt/gantt_control.h"
#include "charts/gantt/gantt_templates.h"
#include "charts/gantt/gantt_tree.h"
#include "components/attr/dp_attr.h"
#include "components/components_fixture.h"
#include "components/design/design_forms.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "designer/designer_fixture.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "support/engine_fixture.h"
#include "ui/controls/desktop.h"

namespace kr::test {

inline constexpr std::int32_t kDateTypeId = 11;
inline constexpr std::int32_t kLogicTypeId = 4;
inline constexpr std::int32_t kNumberTypeId = 15;

class GanttTreeFixture : public ComponentsTest {
 protected:
  GanttTreeFixture() {
    SessionKind = lkUser;
    ExtendModel = [this](TMetaConstructor& constructor) {
      Delivery = constructor.CreateType("Поставка", tkClass, 31)->IDT;
      const auto attr = [&](const char* name, std::int32_t type) {
        return constructor.CreateAttr(Delivery, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, type)
            ->IDA;
      };
      Start = attr("Начало", kDateTypeId);
      End = attr("Окончание", kDateTypeId);
      Amount = attr("Количество", kNumberTypeId);
      Urgent = attr("Срочно", kLogicTypeId);
    };
  }

  void SetUp() override {
    // The charts' classes are registered before the application starts, so that stored forms
    // may name them.
    const plat::TEngineServices composed = ComposeEngineUpTo(ChartsModule());
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    UseDesignerServices(Real, ChartsModule());
    // The application counts as started: the main window shows (no login runs), so that the
    // tree lays its rows out.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    MakeDeliveries();
    if (HasFatalFailure()) return;
    OpenTree();
  }
  void TearDown() override {
    if (Form) {
      FreeEntity(Form);
      Form = nullptr;
    }
    ComponentsTest::TearDown();
  }

  TDSClGroup& Group() const { return *dynamic_cast<TDSClGroup*>(Session()->GetDSGroup()); }
  void Refresh() {
    Group().RefreshAll();
    Run();
  }
  TKRGanttPanel* Panel() const { return Tree->Panel(); }
  TOMAttrAddr Addr(std::int32_t attr) const { return TOMAttrAddr(Delivery, attr, 0); }
  std::unique_ptr<TDPAttr> AttrPart(std::int32_t attr) const {
    auto part = std::make_unique<TDPAttr>();
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Addr(attr)));
    return part;
  }
  // A Gantt template over the deliveries with a band of "Начало" and "Окончание".
  std::unique_ptr<TDPTreeItemGantt> DeliveryTemplate() const {
    auto item = std::make_unique<TDPTreeItemGantt>();
    item->SetDataSource(DeliverySource);
    auto band = std::make_unique<TGanttBand>();
    band->Name = "план";
    band->SetPart(kGanttStartDP, AttrPart(Start));
    band->SetPart(kGanttEndDP, AttrPart(End));
    item->AddElement(std::move(band));
    return item;
  }
  void Show(std::unique_ptr<TDPTreeItemCustom> top) {
    auto root = std::make_unique<TDPTreeItemRoot>();
    root->AddChild(std::move(top));
    Tree->SetRootTemplate(std::move(root));
    Refresh();
  }
  // The rows of the top level, in order.
  std::vector<TKRGanttTreeItem*> Rows() const {
    std::vector<TKRGanttTreeItem*> rows;
    TKRTreeItemList* items = Tree->Ctrl()->Tree()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      if (auto* row = dynamic_cast<TKRGanttTreeItem*>(items->GetItem(i))) rows.push_back(row);
    }
    return rows;
  }
  static TKRGanttBand* BandOf(TKRGanttTreeItem* row, int index = 0) {
    return row ? dynamic_cast<TKRGanttBand*>(row->GetElement(index)) : nullptr;
  }
  static TDateTime Day(int year, int month, int day) { return plat::EncodeDate(year, month, day); }

  TDesignListForm* Form = nullptr;
  TDPGanttTree* Tree = nullptr;
  TClDataSource* DeliverySource = nullptr;
  std::int32_t Delivery = 0, Start = 0, End = 0, Amount = 0, Urgent = 0;
  std::vector<TObjId> Deliveries;

 private:
  void MakeDeliveries() {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TType& type = *engine.CurrentDeclaration()->TypeByIDT(Delivery);
    TWriteBlock block(engine);
    const struct {
      const char *From, *To;
      long double Amount;
    } rows[] = {{"01.03.2026", "03.03.2026", 5},
                {"10.03.2026", "20.03.2026", 7},
                {"02.04.2026", "05.04.2026", 1}};
    for (const auto& row : rows) {
      TObjId id = 0;
      ASSERT_TRUE(QCreateObject(type, &id));
      ASSERT_TRUE(QSetDateText(Start, row.From, 0));
      ASSERT_TRUE(QSetDateText(End, row.To, 0));
      ASSERT_TRUE(QSetFloatValue(Amount, 0, row.Amount));
      Deliveries.push_back(id);
    }
    block.End(true);
  }

  void OpenTree() {
    Form = dynamic_cast<TDesignListForm*>(OpenForm(*Model.ClientList));
    Run();
    ASSERT_NE(nullptr, Form) << "the list form did not open";
    DeliverySource = dynamic_cast<TClDataSource*>(Form->AddDataSource(true));
    ASSERT_NE(nullptr, DeliverySource);
    DeliverySource->SetClassAddr(std::make_unique<TOMTypeAddr>(Delivery));
    DeliverySource->SetIsList(true);
    Tree = new TDPGanttTree(Form);
    Tree->SetParentEntity(Form);
    Tree->BuildView();
    ASSERT_NE(nullptr, Tree->Ctrl());
    Tree->ShowView();
    Tree->Ctrl()->SetBounds(10, 10, 600, 300);
    Tree->ResolveLinks();
    Show(DeliveryTemplate());
  }
};

}  // namespace kr::test
