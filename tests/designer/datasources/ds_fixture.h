// The data-source dialogs' tests: the designer's session fixture whose model gains a store
// embedding three cells, couriers delivering orders in pairs and the orders' logic attribute
// "Оплачен", and the client list form opened with its data source of clients.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/value_physics.h"
#include "prop_host_fixture.h"

namespace kr::test {

class DSDialogsTest : public PropHostTest {
 protected:
  DSDialogsTest() {
    ExtendModel = [this](TMetaConstructor& mc) {
      TType* store = mc.CreateType("Склад", tkClass, 31);
      TType* cell = mc.CreateType("Ячейка", tkClass, 31);
      Store = store->IDT;
      Cell = cell->IDT;
      CellCode = mc.CreateAttr(Cell, "Код", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
      StoreCells = mc.CreateRelationEnd(store, 0, 0, 0, 0, 3, 0, rkEmbedding, "Склад ячейки",
                                        "Ячейки", cell)->IDA;
      TType* courier = mc.CreateType("Курьер", tkClass, 31);
      Courier = courier->IDT;
      TType* order = mc.GetDeclaration()->TypeByIDT(Model.Order);
      OrderCouriers = mc.CreateRelationEnd(order, 0, 0, 0, 0, 2, 0, rkTransfer, "Доставки",
                                           "Курьеры", courier)->IDA;
      CourierOrders = mc.OppositeIDAByIDT(order->IDT, OrderCouriers);
      OrderPaid = mc.CreateAttr(Model.Order, "Оплачен", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                4)->IDA;
    };
  }

  void SetUp() override {
    PropHostTest::SetUp();
    if (HasFatalFailure()) return;
    Form = dynamic_cast<TDesignListForm*>(OpenForm(*Model.ClientList));
    Run();
    ASSERT_NE(nullptr, Form) << "the list form did not open";
    Clients = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, Clients);
  }

  // Input is queued inside a step and handled after it, by the loop that runs the steps: a
  // click that opens a modal dialog does not hold the step up.
  void Press(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Clock->Advance(1000);
  }
  void Press(plat::TControl* control) { Press(Centre(control)); }
  void PressKey(std::uint16_t key) { Backend->Key(key); }
  void TypeText(plat::TWinControl* edit, const std::string& text) {
    edit->SetFocus();
    Backend->TypeText(Utf8(text));
    Backend->Key(plat::VK_TAB);
  }
  static plat::TPoint ItemPoint(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    const plat::TRect rect = tree->ItemDisplayRect(item);
    return tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2});
  }
  void PressItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_NE(nullptr, item);
    Press(ItemPoint(tree, item));
  }

  static TOMType* Type(std::int32_t idt) { return OMGlobal().TypeByIDT(idt); }
  // A new data source of the form of the class (0: none) in the mode, with the name.
  TClDataSource* AddSource(std::int32_t idt, bool list, const std::string& name) {
    auto* source = dynamic_cast<TClDataSource*>(Form->AddDataSource(true));
    EXPECT_NE(nullptr, source);
    if (!source) return nullptr;
    if (idt) source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(list);
    source->SetName(name);
    return source;
  }

  std::int32_t Store = 0, Cell = 0, CellCode = 0, StoreCells = 0, Courier = 0,
               OrderCouriers = 0, CourierOrders = 0, OrderPaid = 0;
  TDesignListForm* Form = nullptr;
  TClDataSource* Clients = nullptr;
};

}  // namespace kr::test
