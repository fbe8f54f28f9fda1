// The designer tests of a class's forms: the designer fixture with a second subclass of "Клиент"
// ("Оптовый клиент", Wholesale) and these forms besides those of the object-model fixture
// ("Клиент": "Карточка" object, an unnamed list, an unnamed report, the deleted "Старая";
// "ВИП-клиент": an unnamed desktop):
//   "Клиент"      "Журнал" (Journal), a second list form, and a resource of "Карточка";
//   "ВИП-клиент"  "Карточка" overridden (own declaration, same GUID);
//   "Оптовый клиент"  "Заявка" (Request), an own object form.
// So "ВИП-клиент" shows an overridden data form, inherited data and report forms and its own
// desktop; "Оптовый клиент" its own form beside the inherited ones.
#pragma once

#include <cstdint>
#include <string>

#include "data/facade/om_forms.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "om_designer_fixture.h"
#include "runtime/omui/entity_display.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class FormsTest : public OmDesignerTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    Wholesale = mc.CreateType("Оптовый клиент", tkClass, Model.Client)->IDT;
  }
  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    // The metadata carries its identity, so an exchange file made here is read back as its own.
    Model.mc->EnsureDeclGUID();
    Journal = NewForm(Model.Client, "Журнал", ftClass, fkList, 104);
    Request = NewForm(Wholesale, "Заявка", ftClass, fkObject, 105);
    Form(Model.Client, CardForm).WriteResources(Resource("карточка").get());
    Global().ResetFormCaches();
    Form(Model.Vip, CardForm).SetOverridden(true);
    Global().ResetFormCaches();
  }

  // A small resource record: 1 a caption, 2 the class "Заказ".
  TCellHolder Resource(const std::string& caption) {
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, caption);
    maker.SetCellAt(2, ValueToCell(std::make_unique<TOMTypeAddr>(Model.Order).get()));
    TCellHolder tree(maker.DetachTree(true));
    return TCellHolder(ZCompressCell(tree.get(), kCellZip));
  }
  static TCellHolder StoredResource(TOMForm& form) {
    TCellHolder stored(form.ReadResources());
    if (stored && CellKind(stored.get()) == kCellZip) stored.reset(ZDecompressCell(stored.get()));
    return stored;
  }
  std::unique_ptr<TOMTypeAddr> ClassAddr(std::int32_t idt) {
    return std::make_unique<TOMTypeAddr>(idt);
  }
  std::unique_ptr<TOMFormAddr> FormAddr(std::int32_t idt, const TGUID& guid) {
    return std::make_unique<TOMFormAddr>(idt, guid);
  }

  // The tree item showing the form; nil when none does.
  static TKRCustomTreeItem* ItemOf(TKRCustomTree& tree, std::int32_t idt, const TGUID& guid) {
    TOMFormAddr address(idt, guid);
    return FindEntityTreeItem(tree, &address);
  }
  static std::string ItemText(TKRCustomTreeItem* item) {
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    return treeItem ? treeItem->Text() : std::string("<none>");
  }

  std::int32_t Wholesale = 0;
  TGUID Journal, Request;
};

}  // namespace kr::test
