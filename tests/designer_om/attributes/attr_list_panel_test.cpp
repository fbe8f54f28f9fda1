#include "designer_om/attributes/attr_list_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/relations/om_update.h"
#include "designer_om/relations/relation_panel.h"
#include "designer_om/relations/sortings.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/value_physics.h"
#include "platform/exception.h"
#include "relations/attr_panel_steps.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_dialogs.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// The designer fixture (its "Клиент" holds plain attributes, the list end "Заказы" of a single
// relation and the outgoing array end "Склады" of an embedding) with:
//   "Клиент"."Скрытый"  a hidden attribute;
//   "Сторона А", "Сторона Б"  each declares "Код" (string); "Союз" derives from both, so that
//              it holds two "Код" of different bases, which merge;
//   "Основа" with the subclasses "Левый" ("Цвет") and "Правый" ("Размер", at the id of "Цвет"),
//              so that "Цвет" raised into "Основа" takes a new id.
class AttrListTest : public AttrPanelTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    Hidden = mc.CreateAttr(Model.Client, "Скрытый", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    mc.HideAttr(Model.Client, Hidden);
    SideA = mc.CreateType("Сторона А", tkClass, 31)->IDT;
    SideB = mc.CreateType("Сторона Б", tkClass, 31)->IDT;
    mc.CreateAttr(SideA, "Код", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    mc.CreateAttr(SideB, "Код", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    Union = mc.CreateType("Союз", tkClass, SideA)->IDT;
    mc.AddAncestor(Union, SideB);
    Base = mc.CreateType("Основа", tkClass, 31)->IDT;
    Left = mc.CreateType("Левый", tkClass, Base)->IDT;
    Right = mc.CreateType("Правый", tkClass, Base)->IDT;
    Colour = mc.CreateAttr(Left, "Цвет", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Size = mc.CreateAttr(Right, "Размер", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
  }
  void SetUp() override {
    AttrPanelTest::SetUp();
    if (HasFatalFailure()) return;
    // A declaration made in memory gets a few fields (the GUID among them) when its record is
    // read: written and read back until it stands, so that comparisons see only the test's.
    for (int round = 0; round < 2; ++round) {
      Model.keeper.Save(Decl());
      Global().BeginUpdate();
      Global().CancelUpdate();
    }
  }
  void TearDown() override {
    Panel.reset();
    AttrPanelTest::TearDown();
  }

  TOMAttrListPanel& ListOf(std::int32_t idt, std::uint8_t flags) {
    Panel = std::make_unique<TOMAttrListPanel>();
    Panel->SetParent(Desktop.get());
    Panel->SetBounds(0, 0, 320, 240);
    Panel->OptionFlags = flags;
    Panel->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
    Panel->LoadValues();
    Run();
    return *Panel;
  }
  // The attribute ids the list shows, in item order (0 for an item of no attribute).
  std::vector<std::int32_t> Listed() const {
    std::vector<std::int32_t> idas;
    TKRTreeItemList* items = Panel->Tree()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      auto* address = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(items->GetItem(i)));
      idas.push_back(address ? address->IDA : 0);
    }
    return idas;
  }
  static bool Has(const std::vector<std::int32_t>& idas, std::int32_t ida) {
    return std::find(idas.begin(), idas.end(), ida) != idas.end();
  }
  static std::string Text(TKRCustomTreeItem* item, int column = 0) {
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    TKRItemValue* value = treeItem ? treeItem->ValueAt(column) : nullptr;
    TKRTextContainer* text = value ? value->TextContainer() : nullptr;
    return text ? text->Text() : std::string();
  }
  static std::string Image(TKRCustomTreeItem* item, int column) {
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    TKRItemValue* value = treeItem ? treeItem->ValueAt(column) : nullptr;
    TKRImageContainer* image =
        value && value->ImageCount() > 0 ? value->ImageContainer(0) : nullptr;
    return image ? image->ImageAddr() : std::string();
  }
  void Select(std::int32_t ida) {
    TKRCustomTreeItem* item = Panel->AttrItem(ida);
    ASSERT_NE(nullptr, item) << ida;
    Panel->Tree()->ClearSelection();
    Panel->Tree()->SelectItem(item);
  }
  std::int32_t IdaNamed(std::int32_t idt, const std::string& name) {
    TAttr* attr = DeclType(idt).AttrByName(name);
    return attr ? attr->IDA : 0;
  }
  // The running choice dialog fills the fixture's small screen, so that its rows and buttons
  // can be clicked.
  template <class T>
  void FitStep() {
    Step([] {
      T* dialog = ModalFormOf<T>();
      ASSERT_NE(nullptr, dialog);
      dialog->SetBounds(0, 0, 320, 240);
    });
  }
  // Clicks the item's row where the list shows it now, scrolled into view first.
  void ClickItemSteps(std::function<TKRTree*()> list, std::function<TKRCustomTreeItem*()> find) {
    Step([list, find] {
      TKRCustomTreeItem* item = find();
      ASSERT_NE(nullptr, item);
      list()->MakeItemVisible(item);
    });
    Step([this, list, find] {
      TKRCustomTreeItem* item = find();
      ASSERT_NE(nullptr, item);
      TKRTree* tree = list();
      const plat::TRect rect = tree->ItemDisplayRect(item);
      ClickNow(tree->ClientPanel()->ClientToScreen(
          {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2}));
    });
  }
  // The row of the attribute in the merge choice.
  void ChooseAttrSteps(std::int32_t ida) {
    FitStep<TOMSelectDialog>();
    ClickItemSteps([] { return ModalFormOf<TOMSelectDialog>()->Tree(); },
                   [ida]() -> TKRCustomTreeItem* {
                     TKRTreeItemList* items = ModalFormOf<TOMSelectDialog>()->Tree()->Items();
                     for (int i = 0; i < items->Count(); ++i) {
                       TKRCustomTreeItem* item = items->GetItem(i);
                       auto* held = dynamic_cast<TOMAttrAddr*>(ControlEntityAddr(item));
                       if (held && held->IDA == ida) return item;
                     }
                     return nullptr;
                   });
    Step([this] { ClickNow(Centre(ModalFormOf<TOMSelectDialog>()->ButtonOk)); });
  }
  // The row of the ancestor in the raise choice.
  void ChooseAncestorSteps(std::int32_t idt) {
    FitStep<TOMTypeAncestorSelectDialog>();
    ClickItemSteps([] { return ModalFormOf<TOMTypeAncestorSelectDialog>()->Tree(); },
                   [idt]() -> TKRCustomTreeItem* {
                     auto* dialog = ModalFormOf<TOMTypeAncestorSelectDialog>();
                     return FindEntityTreeItem(*dialog->Tree(), OMGlobal().TypeByIDT(idt));
                   });
    Step([this] {
      ClickNow(Centre(ModalFormOf<TOMTypeAncestorSelectDialog>()->ButtonOk));
    });
  }
  // The live declaration as its record reads back now.
  std::unique_ptr<TDeclaration> Snapshot() { return RoundTrip(Decl()); }

  std::unique_ptr<TOMAttrListPanel> Panel;
  std::int32_t Hidden = 0, SideA = 0, SideB = 0, Union = 0;
  std::int32_t Base = 0, Left = 0, Right = 0, Colour = 0, Size = 0;
};

// What the list shows and which actions it offers follow the option flags: plain attributes,
// relation ends or both; never a hidden attribute or a sorting.
TEST_F(AttrListTest, OptionFlagsChooseTheAttributesAndTheActions) {
  // A sorting of the client's orders.
  {
    TOMSortingPropPanel sorting;
    sorting.SetBaseAttr(std::make_unique<TOMAttrAddr>(Model.Client, Model.Orders, 0));
    sorting.SetKeyPreset(std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0));
    sorting.LoadValues();
    sorting.ApplyValues();
  }
  std::int32_t sortingIDA = 0;
  TAttr* attr = nullptr;
  while (DeclType(Model.Client).NextAttr(attr))
    if (TMetaConstructor::IsSortingAttr(attr)) sortingIDA = attr->IDA;
  ASSERT_NE(0, sortingIDA);

  const struct {
    std::uint8_t Flags;
    bool Plain, Relations, Columns;
    bool CreateAttr, Props, CreateRelation, RelationProps, Delete;
  } cases[] = {
      {7, true, false, false, true, true, false, false, true},
      {27, false, true, true, false, true, true, true, true},
      {15, true, true, false, true, true, true, true, true},
      {4, true, false, false, false, false, false, false, false},
      {9, false, true, false, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Flags));
    TOMAttrListPanel& panel = ListOf(Model.Client, c.Flags);
    const std::vector<std::int32_t> idas = Listed();
    for (std::int32_t plain : {Model.Name, Model.Marks, Model.Dotted, Model.Slashed})
      EXPECT_EQ(c.Plain, Has(idas, plain)) << plain;
    EXPECT_EQ(c.Relations, Has(idas, Model.Orders));
    EXPECT_EQ(c.Relations, Has(idas, Model.Stores));
    EXPECT_FALSE(Has(idas, Hidden));
    EXPECT_FALSE(Has(idas, sortingIDA));
    EXPECT_FALSE(Has(idas, 0));
    EXPECT_EQ(c.Columns, panel.Tree()->ShowColumns());
    EXPECT_EQ(c.Columns ? 2 : 0, panel.Tree()->ColumnCount());

    EXPECT_EQ(c.CreateAttr, panel.CreateAttrAction()->Visible());
    EXPECT_EQ(c.Props, panel.AttrPropsAction()->Visible());
    EXPECT_EQ(c.CreateRelation, panel.CreateRelationAction()->Visible());
    EXPECT_EQ(c.RelationProps, panel.RelationPropsAction()->Visible());
    EXPECT_EQ(c.Delete, panel.DeleteAction()->Visible());
    EXPECT_TRUE(panel.MergeAction()->Visible());
    EXPECT_TRUE(panel.RaiseAction()->Visible());
    // Nothing selected: only the create actions can run.
    EXPECT_TRUE(panel.CreateAttrAction()->Enabled());
    EXPECT_TRUE(panel.CreateRelationAction()->Enabled());
    for (TKRAction* action : {panel.AttrPropsAction(), panel.RelationPropsAction(),
                              panel.MergeAction(), panel.RaiseAction(), panel.DeleteAction()})
      EXPECT_FALSE(action->Enabled()) << Utf8(action->Caption());
  }
}

// With the details flag, a relation end shows its direction's image and its kind with its
// multiplicity; a plain attribute shows nothing there. Captions carry the attribute's id.
TEST_F(AttrListTest, RelationEndsShowKindAndMultiplicity) {
  ListOf(Model.Client, 15 | kAttrListDetails);
  const struct {
    std::int32_t IDA;
    const char* Name;
    const char* Image;
    const char* Details;
  } cases[] = {
      {Model.Orders, "Заказы", "backref", "<унитарное-[кратн:1]>"},
      {Model.Stores, "Склады", "directref", "<вложение-[кратн:3]>"},
      {Model.Name, "Имя", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    TKRCustomTreeItem* item = Panel->AttrItem(c.IDA);
    ASSERT_NE(nullptr, item);
    TOMAttr* attr = TOMAttrListPanel::ItemAttr(item);
    ASSERT_NE(nullptr, attr);
    EXPECT_TEXT_EQ(c.Name, attr->Attr->Name);
    EXPECT_TEXT_EQ(std::to_string(c.IDA) + ". " + EntityCaption(attr), Text(item));
    EXPECT_EQ(c.Image, Image(item, 1));
    EXPECT_TEXT_EQ(c.Details, Text(item, 1));
  }
  // A relation end selected offers its relation's properties; a plain attribute does not.
  Select(Model.Stores);
  EXPECT_TRUE(Panel->RelationPropsAction()->Enabled());
  Select(Model.Name);
  EXPECT_FALSE(Panel->RelationPropsAction()->Enabled());
  EXPECT_TRUE(Panel->AttrPropsAction()->Enabled());
  // Without the flag the columns go again.
  Panel->OptionFlags = 15;
  Panel->LoadValues();
  EXPECT_EQ(0, Panel->Tree()->ColumnCount());
  EXPECT_FALSE(Panel->Tree()->ShowColumns());
}

// A refill keeps the items of attributes still listed (and the selection with them), drops the
// item of an attribute gone and puts a new one in declaration order.
TEST_F(AttrListTest, RefillKeepsTheItemsOfAttributesStillListed) {
  TOMAttrListPanel& panel = ListOf(Model.Client, 7);
  TKRCustomTreeItem* name = panel.AttrItem(Model.Name);
  TKRCustomTreeItem* slashed = panel.AttrItem(Model.Slashed);
  ASSERT_TRUE(name && slashed && panel.AttrItem(Model.Dotted));
  Select(Model.Slashed);
  std::int32_t added = 0;
  RunInOMUpdate([&] {
    TMetaConstructor& mc = *OMGlobal().Constructor();
    added = mc.CreateAttr(Model.Client, "Телефон", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    mc.DeleteAttr(Model.Client, Model.Dotted);
  });
  panel.Refill();
  EXPECT_EQ(name, panel.AttrItem(Model.Name));
  EXPECT_EQ(slashed, panel.AttrItem(Model.Slashed));
  EXPECT_EQ(slashed, panel.Tree()->FirstSelected());
  EXPECT_EQ(nullptr, panel.AttrItem(Model.Dotted));
  const std::vector<std::int32_t> idas = Listed();
  ASSERT_TRUE(Has(idas, added));
  EXPECT_EQ(added, idas.back());
  EXPECT_EQ(static_cast<int>(idas.size()), panel.Tree()->Items()->Count());
  // A class that is gone lists nothing and offers nothing to create.
  panel.SetTypeAddr(std::make_unique<TOMTypeAddr>(Model.Archive));
  EXPECT_EQ(0, panel.Tree()->Items()->Count());
  EXPECT_FALSE(panel.CreateAttrAction()->Enabled());
}

// "Создать атрибут" runs the creation dialog for the class; the new attribute's item is
// selected.
TEST_F(AttrListTest, CreatedAttributeIsSelected) {
  TOMAttrListPanel& panel = ListOf(Model.Client, 7);
  Select(Model.Name);
  Step([this] {
    TOMAttrCreateDialog* dialog = ModalFormOf<TOMAttrCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(dialog->OwnerType());
    EXPECT_EQ(Model.Client, dialog->OwnerType()->IDT);
    const TOMTypeAddr text(10);
    dialog->TypeCombo()->SetSelectedType(&text);
    dialog->NameEdit()->SetFocus();
  });
  Step([this] {
    Backend->TypeText(Utf8("Телефон"));
    Backend->Key(plat::VK_TAB);
  });
  Step([this] { ClickNow(Centre(ModalFormOf<TOMAttrCreateDialog>()->ButtonOk)); });
  ASSERT_TRUE(panel.CreateAttrAction()->Execute());
  EXPECT_FALSE(Script.Stalled);
  const std::int32_t created = IdaNamed(Model.Client, "Телефон");
  ASSERT_NE(0, created);
  ASSERT_NE(nullptr, panel.AttrItem(created));
  EXPECT_EQ(panel.AttrItem(created), panel.Tree()->FirstSelected());
  EXPECT_EQ(1, panel.Tree()->SelectedCount());
}

// Delete asks first: No changes nothing; Yes deletes the attribute, its item goes and the
// others stay as they were.
TEST_F(AttrListTest, DeleteAsksAndRemovesOnlyThatItem) {
  TOMAttrListPanel& panel = ListOf(Model.Client, 7);
  std::vector<TKRCustomTreeItem*> before;
  for (std::int32_t ida : {Model.Name, Model.Marks, Model.Slashed})
    before.push_back(panel.AttrItem(ida));
  const std::unique_ptr<TDeclaration> original = Snapshot();
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    Select(Model.Dotted);
    Step([this, yes] {
      TKRMessageBox* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      EXPECT_TEXT_EQ(kAttrDeleteQuestion, box->TextPanel->Text().Text());
      EXPECT_TEXT_EQ(kAttrDeleteCaption, box->GetCaption()->Text());
      ClickNow(Centre(yes ? box->ButtonYes : box->ButtonNo));
    });
    ASSERT_TRUE(panel.DeleteAction()->Execute());
    EXPECT_FALSE(Script.Stalled);
    if (!yes) {
      ExpectSameDeclaration(*original, *Snapshot());
      EXPECT_NE(nullptr, panel.AttrItem(Model.Dotted));
    }
  }
  EXPECT_EQ(nullptr, panel.AttrItem(Model.Dotted));
  EXPECT_TRUE(DeclType(Model.Client).AttrByIDAOrNil(Model.Dotted) == nullptr ||
              DeclAttr(Model.Client, Model.Dotted).Deleted);
  std::vector<TKRCustomTreeItem*> after;
  for (std::int32_t ida : {Model.Name, Model.Marks, Model.Slashed})
    after.push_back(panel.AttrItem(ida));
  EXPECT_EQ(before, after);
  ExpectStoredEqualsLive();
}

// A merge the metadata refuses raises its message and leaves the declaration as it was.
TEST_F(AttrListTest, RefusedMergeChangesNothing) {
  const struct {
    std::int32_t Selected, Chosen;
    const char* Message;
  } cases[] = {
      {Model.Name, Model.Name, "Передан тот же атрибут"},
      {Model.Name, Model.Marks, "атрибуты несовместимы по физике значения"},
      {Model.Name, Model.Dotted,
       "атрибуты не могут быть сведены, так как базы обявлены в одном типе"},
      {Model.Name, IDA_SELF, "Недопустимо для SELF атрибута"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Message));
    TOMAttrListPanel& panel = ListOf(Model.Client, 7);
    const std::unique_ptr<TDeclaration> original = Snapshot();
    Select(c.Selected);
    ChooseAttrSteps(c.Chosen);
    EXPECT_THROW_MSG(panel.MergeAction()->Execute(), plat::Exception, c.Message);
    EXPECT_FALSE(Script.Stalled);
    ExpectSameDeclaration(*original, *Snapshot());
    ExpectStoredEqualsLive();
    EXPECT_NE(nullptr, panel.AttrItem(c.Selected));
  }
}

// The two "Код" of different bases become one attribute with one new id, listed once.
TEST_F(AttrListTest, MergeGivesBothAttributesOneNewId) {
  std::vector<std::int32_t> codes;
  TAttr* attr = nullptr;
  while (DeclType(Union).NextAttr(attr))
    if (attr->Name == "Код") codes.push_back(attr->IDA);
  ASSERT_EQ(2u, codes.size());
  TOMAttrListPanel& panel = ListOf(Union, 7);
  Select(codes[0]);
  Step([] {
    TOMSelectDialog* dialog = ModalFormOf<TOMSelectDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TEXT_EQ(kAttrMergeChoiceCaption, dialog->GetCaption()->Text());
  });
  ChooseAttrSteps(codes[1]);
  ASSERT_TRUE(panel.MergeAction()->Execute());
  EXPECT_FALSE(Script.Stalled);
  const std::int32_t merged = IdaNamed(Union, "Код");
  EXPECT_GT(merged, std::max(codes[0], codes[1]));
  EXPECT_EQ(merged, IdaNamed(SideA, "Код"));
  EXPECT_EQ(merged, IdaNamed(SideB, "Код"));
  const std::vector<std::int32_t> idas = Listed();
  EXPECT_EQ(1, std::count(idas.begin(), idas.end(), merged));
  EXPECT_FALSE(Has(idas, codes[0]));
  EXPECT_FALSE(Has(idas, codes[1]));
  ExpectStoredEqualsLive();
}

// A raise the metadata refuses raises its message and leaves the declaration as it was.
TEST_F(AttrListTest, RefusedRaiseChangesNothing) {
  const struct {
    std::int32_t Class, IDA, Ancestor;
    const char* Message;
  } cases[] = {
      {Textbook, BookAuthor, Book, "Невозможно поднять атрибут в предка"},
      {Model.Order, Model.OrderClient, 31,
       "Алгоритм для ссылочных атрибутов возможен, но не реализован"},
      {Goods, GoodsPrice, 31, "Запрещено поднимать атрибуты в стандартный класс."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Message));
    TOMAttrListPanel& panel = ListOf(c.Class, 15);
    const std::unique_ptr<TDeclaration> original = Snapshot();
    Select(c.IDA);
    ChooseAncestorSteps(c.Ancestor);
    EXPECT_THROW_MSG(panel.RaiseAction()->Execute(), plat::Exception, c.Message);
    EXPECT_FALSE(Script.Stalled);
    ExpectSameDeclaration(*original, *Snapshot());
    ExpectStoredEqualsLive();
  }
}

// "Цвет" raised from "Левый" into "Основа" takes a new id there ("Правый" uses its old one);
// the list of "Левый" shows the raised attribute, inherited, and no item of the old id.
TEST_F(AttrListTest, RaisedAttributeStaysListedUnderItsNewId) {
  ASSERT_EQ(Colour, Size);
  TOMAttrListPanel& panel = ListOf(Left, 7);
  Select(Colour);
  Step([] {
    auto* dialog = ModalFormOf<TOMTypeAncestorSelectDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TEXT_EQ(kAttrRaiseChoiceCaption, dialog->GetCaption()->Text());
  });
  ChooseAncestorSteps(Base);
  ASSERT_TRUE(panel.RaiseAction()->Execute());
  EXPECT_FALSE(Script.Stalled);
  const std::int32_t raised = IdaNamed(Base, "Цвет");
  ASSERT_NE(0, raised);
  EXPECT_NE(Colour, raised);
  EXPECT_EQ(raised, IdaNamed(Left, "Цвет"));
  EXPECT_EQ(Size, IdaNamed(Right, "Размер"));
  EXPECT_EQ(nullptr, panel.AttrItem(Colour));
  ASSERT_NE(nullptr, panel.AttrItem(raised));
  TOMAttr* shown = TOMAttrListPanel::ItemAttr(panel.AttrItem(raised));
  ASSERT_NE(nullptr, shown);
  EXPECT_TRUE(shown->IsInherited());
  ExpectStoredEqualsLive();
}

// A double click opens the attribute's properties modelessly, owned by the panel; the list is
// refilled when the dialog closes, so that a change made meanwhile shows on the same item.
TEST_F(AttrListTest, AttributePropertiesAreModelessAndRefillOnClose) {
  TOMAttrListPanel& panel = ListOf(Model.Client, 7);
  TKRCustomTreeItem* item = panel.AttrItem(Model.Name);
  DoubleClickItem(panel.Tree(), item);
  TOMAttrPropDialog* dialog = panel.OpenAttrPropDialog();
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(&panel, dialog->Owner());
  EXPECT_FALSE(dialog->IsModal());
  ASSERT_TRUE(dialog->AttrAddr());
  EXPECT_EQ(Model.Client, dialog->AttrAddr()->IDT);
  EXPECT_EQ(Model.Name, dialog->AttrAddr()->IDA);
  RunInOMUpdate([this] { MC().SetAttrName(Model.Client, Model.Name, "Фамилия"); });
  EXPECT_EQ(std::string::npos, Text(item).find("Фамилия"));
  // The dialog is taller than the fixture's screen: Escape cancels it.
  dialog->SetFocus();
  Run();
  Backend->Key(plat::VK_ESCAPE);
  Run();
  EXPECT_EQ(nullptr, panel.OpenAttrPropDialog());
  EXPECT_EQ(item, panel.AttrItem(Model.Name));
  EXPECT_TEXT_EQ(std::to_string(Model.Name) + ". Фамилия", Text(item));
}

// "Свойства отношения" is modeless, owned by the panel; applying a new name and closing refills
// the list. The creation of a relation runs modally under the panel class's name.
TEST_F(AttrListTest, RelationDialogsRefillTheList) {
  TOMAttrListPanel& panel = ListOf(Model.Client, 27);
  Select(Model.Stores);
  ASSERT_TRUE(panel.RelationPropsAction()->Execute());
  TKRPropHostDialog* host = panel.OpenRelationDialog();
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(&panel, host->Owner());
  EXPECT_FALSE(host->IsModal());
  EXPECT_EQ("TOMRelationPropPanel", host->StateSection());
  Run();
  auto* relation = dynamic_cast<TOMRelationPropPanel*>(host->Panel());
  ASSERT_NE(nullptr, relation);
  relation->FirstNameEdit()->SetFocus();
  Backend->TypeText(Utf8("Хранилища"));
  Backend->Key(plat::VK_TAB);
  Run();
  ClickNow(Centre(host->ButtonOk));
  Run();
  EXPECT_EQ(nullptr, panel.OpenRelationDialog());
  EXPECT_TEXT_EQ("Хранилища", DeclAttr(Model.Client, Model.Stores).Name);
  TOMAttr* renamed = TOMAttrListPanel::ItemAttr(panel.AttrItem(Model.Stores));
  ASSERT_NE(nullptr, renamed);
  EXPECT_TEXT_EQ(std::to_string(Model.Stores) + ". " + EntityCaption(renamed),
                 Text(panel.AttrItem(Model.Stores)));
  EXPECT_NE(std::string::npos, Text(panel.AttrItem(Model.Stores)).find("Хранилища"));

  const std::size_t count = Listed().size();
  Step([this] {
    auto* dialog = ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("TOMRelationPropPanel", dialog->StateSection());
    auto* panel = dynamic_cast<TOMRelationPropPanel*>(dialog->Panel());
    ASSERT_NE(nullptr, panel);
    EXPECT_TEXT_EQ("Создание нового отношения", panel->Caption());
    EXPECT_EQ("scroll::::new", panel->ImageAddr());
    ShowEntityOnControl(panel->SecondClassField(), OMGlobal().TypeByIDT(Courier),
                        kShowCaption | kShowAddr);
  });
  Step([] {
    auto* dialog = ModalFormOf<TKRPropHostDialog>();
    static_cast<TOMRelationPropPanel*>(dialog->Panel())->FirstNameEdit()->SetFocus();
  });
  Step([this] {
    Backend->TypeText(Utf8("Курьер"));
    Backend->Key(plat::VK_TAB);
  });
  Step([this] { ClickNow(Centre(ModalFormOf<TKRPropHostDialog>()->ButtonOk)); });
  ASSERT_TRUE(panel.CreateRelationAction()->Execute());
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(std::vector<std::string>{}, Errors);
  const std::int32_t made = IdaNamed(Model.Client, "Курьер");
  ASSERT_NE(0, made);
  EXPECT_NE(nullptr, panel.AttrItem(made));
  EXPECT_EQ(count + 1, Listed().size());
}

}  // namespace
}  // namespace kr::test
