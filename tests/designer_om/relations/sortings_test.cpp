/*
 * Drives the sorting panel and the sortings list of the designer against the extended relation
 * model and checks what reaches the declaration. A sorting hangs on a base attribute, the list end
 * of a relation, and its key and filter are routes that start in the class of the list's elements.
 * Some tests use a panel directly, loading and applying it without a dialog. Others host it and
 * queue steps first; the steps then run inside ShowModal, so what they capture must live until
 * that call returns. Results are judged by the live declaration, the stored one and the collected
 * Errors.
 */
#include "designer_om/relations/sortings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "attr_panel_steps.h"
#include "data/facade/om_global.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "designer_om/routes/value_sources.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/meta_route.h"
#include "relations_model.h"
#include "runtime/omui/entity_display.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// Walks the top row and its following siblings, so nested rows are not listed. An empty tree gives
// an empty vector, because GetItem(0) is asked for only when the count is not zero.
std::vector<std::string> RowTexts(TKRCustomTree* tree) {
  std::vector<std::string> texts;
  for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
       item; item = item->NextItem())
    texts.push_back(dynamic_cast<TKRTreeItem*>(item)->Text());
  return texts;
}

// The modal form of the class that runs besides the given one; nil when none.
template <class T>
T* OtherModal(TKRCustomForm* besides) {
  // The first match in registry order wins. With T as TKRCustomForm the cast accepts whatever
  // modal form is found, which is how the delete test proves that no question was opened.
  for (TKRCustomPanel* panel : PanelRegistry()) {
    TKRCustomForm* form = panel->AsForm();
    if (form && form != besides && form->IsModal())
      if (auto* typed = dynamic_cast<T*>(form)) return typed;
  }
  return nullptr;
}

class SortingsTest : public AttrPanelTest {
 protected:
  // The identifiers in Rel are zero until this hook has run, so tests may use them only after
  // SetUp.
  void ExtendModel(TMetaConstructor& mc) override { Rel.Extend(mc, Model); }

  // Makes a fresh address on each call, because the panel setters take ownership of what they are
  // given.
  static std::unique_ptr<TOMAttrAddr> Addr(std::int32_t idt, std::int32_t ida,
                                           std::int32_t elem = 0) {
    return std::make_unique<TOMAttrAddr>(idt, ida, elem);
  }
  // The sorting attributes of the class, in declaration order.
  std::vector<std::int32_t> Sortings(std::int32_t idt) {
    std::vector<std::int32_t> idas;
    TAttr* attr = nullptr;
    // NextAttr moves attr on by reference: it starts from null and the loop ends when no attribute
    // follows.
    while (DeclType(idt).NextAttr(attr))
      if (TMetaConstructor::IsSortingAttr(attr)) idas.push_back(attr->IDA);
    return idas;
  }
  // A new sorting of the base made through the panel with presets; its IDA.
  std::int32_t MakeSorting(std::int32_t idt, std::int32_t base, const std::string& name,
                           std::int32_t key, std::int32_t filter) {
    // Taken before the panel saves, so that the size afterwards shows that exactly one sorting was
    // added.
    const std::vector<std::int32_t> before = Sortings(idt);
    TOMSortingPropPanel panel;
    panel.SetBaseAttr(Addr(idt, base));
    // A zero key or filter means no preset. The presets are addressed in the order class, so the
    // base has to be a list of orders: "Клиент"."Заказы" or "Деталь"."Заказы". They must be set
    // before LoadValues, which is where the panel takes them up and may refuse them.
    if (key) panel.SetKeyPreset(Addr(Model.Order, key));
    if (filter) panel.SetFilterPreset(Addr(Model.Order, filter));
    panel.LoadValues();
    panel.NameEdit()->Text().SetText(name);
    panel.ApplyValues();
    const std::vector<std::int32_t> after = Sortings(idt);
    // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(after.size(), before.size() + 1);
    // Relies on declaration order, in which the newly created attribute comes last.
    return after.empty() ? 0 : after.back();
  }
  // The route that the key (filter) tree of a new sorting of the base gives to the attribute.
  std::unique_ptr<TMetaRoute> TreeRoute(std::int32_t idt, std::int32_t base, bool key,
                                        std::int32_t ida) {
    // This sorting is never saved; it exists only to give the route trees a base to start from, so
    // the helper leaves the declaration's sortings as they were.
    std::unique_ptr<TSorting> sorting =
        TSorting::CreateNew(&MC(), std::make_unique<TAttrAddr>(idt, base));
    std::unique_ptr<TMetaRouteTree> tree =
        key ? SortingKeyRouteTree(*sorting, 1) : SortingFilterRouteTree(*sorting, 1);
    // Children are numbered from 1, hence the inclusive bound. Only direct children are searched,
    // so a route that goes on through a reference is not found; the result is null then, and also
    // when there is no tree.
    for (int i = 1; tree && i <= tree->Count(); ++i) {
      auto* last = dynamic_cast<TLastMetaRouteUnit*>(tree->Child(i)->Unit.get());
      if (last && last->IDA == ida) return TMetaRouteTree::MakeRoute(tree->Child(i));
    }
    return nullptr;
  }

  TRelationsModel Rel;
};

// --- The sorting panel ------------------------------------------------------------------------------

TEST_F(SortingsTest, NewSortingWithPresetsIsSavedAndReloadsEqual) {
  // A hosted panel is created with new and not deleted by the test, whereas panels used without a
  // dialog live on the stack.
  auto* panel = new TOMSortingPropPanel();
  panel->SetBaseAttr(Addr(Model.Client, Model.Orders));
  panel->SetKeyPreset(Addr(Model.Order, Model.Total));
  panel->SetFilterPreset(Addr(Model.Order, Rel.Active));
  auto dialog = Host(panel);
  std::string keyText, filterText;
  // The texts are read while the dialog is shown and compared after it closes. The relation filter
  // is hidden because the opposite end, "Заказ"."Клиент", is a single reference with no elements
  // to choose from.
  Step([&] {
    keyText = panel->KeyData()->Text().Text();
    filterText = panel->FilterData()->Text().Text();
    EXPECT_FALSE(panel->RelFilterCombo()->Visible());
  });
  TypeSteps(panel->NameEdit(), "По сумме");
  ClickControlStep(panel->UniqueCheck());
  OkStep(dialog.get());
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  ASSERT_TRUE(Errors.empty()) << Utf8(Errors.front());

  // The expected routes are built apart from the panel, from the same trees that a new sorting
  // offers. The base lies in the client class, but the routes and their texts start from the order
  // class.
  const std::unique_ptr<TMetaRoute> key = TreeRoute(Model.Client, Model.Orders, true, Model.Total);
  const std::unique_ptr<TMetaRoute> filter =
      TreeRoute(Model.Client, Model.Orders, false, Rel.Active);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(filter, nullptr);
  TType* order = &DeclType(Model.Order);
  EXPECT_TEXT_EQ(keyText, GetMetaRouteText(order, key.get()));
  EXPECT_TEXT_EQ(filterText, GetMetaRouteText(order, filter.get()));

  const std::vector<std::int32_t> sortings = Sortings(Model.Client);
  ASSERT_EQ(sortings.size(), 1u);
  ExpectStoredEqualsLive();
  // Reads the sorting back through its address, so the checks below see what was saved and not
  // what the panel still holds.
  TSorting stored(&MC(), true, std::make_unique<TAttrAddr>(Model.Client, sortings[0]));
  EXPECT_TEXT_EQ(stored.Name, "По сумме");
  EXPECT_TRUE(stored.KeyUnique);
  EXPECT_EQ(stored.BaseAddr->IDA, Model.Orders);
  EXPECT_TRUE(TMetaRoute::SameRoute(stored.KeyRoute.get(), key.get(), false));
  EXPECT_TRUE(TMetaRoute::SameRoute(stored.FilterRoute.get(), filter.get(), false));
}

// The base is a list of orders, so only attributes that belong to the order class itself can be
// presets.
TEST_F(SortingsTest, PresetsOutsideTheValueClassAreRefusedOnFirstShow) {
  struct TCase {
    const char* name;
    std::unique_ptr<TOMAttrAddr> preset;
    bool key;
  };
  auto throughReference = Addr(Model.Order, Model.Name);
  // This address starts in the right class and leaves it by the reference to the client, so
  // comparing the starting class alone would not refuse it.
  throughReference->AddStep(Model.OrderClient, 0);
  TCase cases[] = {{"key through a reference", std::move(throughReference), true},
                   {"filter of another class", Addr(Model.Client, Model.Name), false},
                   {"key of another class", Addr(Model.Client, Model.Name), true}};
  // The cases are not const because each preset is moved out into the panel.
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOMSortingPropPanel panel;
    panel.SetBaseAttr(Addr(Model.Client, Model.Orders));
    if (c.key) {
      panel.SetKeyPreset(std::move(c.preset));
    } else {
      panel.SetFilterPreset(std::move(c.preset));
    }
    // The setters accept the address without complaint; the refusal comes when the values are
    // first loaded.
    EXPECT_THROW_MSG(panel.LoadValues(), plat::Exception,
                     "Допустимы только атрибуты собственного класса");
  }
}

TEST_F(SortingsTest, RefusedSavesLeaveTheDeclarationEqual) {
  // The last case needs a stored sorting with a key. It is made before the snapshot, so the
  // snapshot contains it and the comparisons still hold.
  const std::int32_t existing = MakeSorting(Model.Client, Model.Orders, "", Model.Total, 0);
  ASSERT_NE(existing, 0);
  const std::unique_ptr<TDeclaration> before = Stored();
  struct TCase {
    const char* name;
    // A factory and not a ready panel, so that each panel is created in its own round, after the
    // dialog of the previous case has finished.
    std::function<TOMSortingPropPanel*()> make;
    const char* error;
  };
  const TCase cases[] = {
      {"neither key nor filter",
       [&] {
         auto* panel = new TOMSortingPropPanel();
         panel->SetBaseAttr(Addr(Model.Client, Model.Orders));
         return panel;
       },
       "ключ или блокиратор должен быть указан"},
      {"a base that is no list",
       [&] {
         auto* panel = new TOMSortingPropPanel();
         panel->SetBaseAttr(Addr(Model.Order, Model.OrderClient));
         return panel;
       },
       "в качестве базового атрибута должен быть выбран список"},
      {"a base that is no relation end",
       [&] {
         auto* panel = new TOMSortingPropPanel();
         panel->SetBaseAttr(Addr(Model.Client, Model.Name));
         return panel;
       },
       "сортировка строится только относительно базового атрибута отношения"},
      {"a stored sorting given another key",
       [&] {
         // SetAttrAddr opens an existing sorting, while SetBaseAttr in the other cases starts a
         // new one. The key was saved as "Сумма", so presetting "Оплачен" would change a fixed
         // route.
         auto* panel = new TOMSortingPropPanel();
         panel->SetAttrAddr(Addr(Model.Client, existing));
         panel->SetKeyPreset(Addr(Model.Order, Rel.Paid));
         return panel;
       },
       kSortingRoutesFixed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Errors gathers over the whole test; without clearing, the count of one below would fail from
    // the second case on.
    Errors.clear();
    TOMSortingPropPanel* panel = c.make();
    auto dialog = Host(panel);
    OkStep(dialog.get());
    // An empty step gives the dialog one more turn after the refused OK before Cancel is clicked.
    Step([] {});
    CancelStep(dialog.get());
    // The refused OK must leave the dialog open, so it is Cancel that ends the modal run.
    EXPECT_NE(dialog->ShowModal(), mrOk);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TEXT_EQ(Errors[0], c.error);
    ExpectSameDeclaration(*Stored(), *before);
    // The cancelled update reloads the declaration, which then takes a new identity of its own
    // until a commit stores one: everything else reads back as it was.
    std::unique_ptr<TDeclaration> live = RoundTrip(Decl());
    live->GUID = before->GUID;
    ExpectSameDeclaration(*live, *before);
  }
}

// The choices come from the end opposite to the base. For "Деталь"."Заказы" that is
// "Заказ"."Позиции" with 3 named elements, which makes 4 rows with the one for no filter; for
// "Клиент"."Заказы" it is a single reference and the combo stays hidden.
TEST_F(SortingsTest, RelationFilterOffersTheElementsOfTheOppositeEnd) {
  struct TCase {
    const char* name;
    std::int32_t idt, ida;
    std::vector<std::string> items;  // none: the combo is hidden
  };
  const TCase cases[] = {
      {"multiplicity 1", Model.Client, Model.Orders, {}},
      {"multiplicity 3",
       Rel.Enumeration.SecondIDT,
       Rel.Enumeration.SecondIDA,
       {"[ Без фильтрации ]", "Первая", "Вторая", "Третья"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOMSortingPropPanel panel;
    panel.SetBaseAttr(Addr(c.idt, c.ida));
    panel.LoadValues();
    TKRComboBox* combo = panel.RelFilterCombo();
    EXPECT_EQ(combo->Visible(), !c.items.empty());
    if (c.items.empty()) continue;
    std::vector<std::string> texts;
    combo->GetStrings(texts);
    EXPECT_EQ(texts, c.items);
    // Zero stands for no filter and is what a new sorting starts with.
    EXPECT_EQ(combo->GetSelectedData(), 0);
  }
}

TEST_F(SortingsTest, RelationFilterTheListBaseCannotKeepIsRefused) {
  const std::int32_t idt = Rel.Enumeration.SecondIDT, ida = Rel.Enumeration.SecondIDA;
  const std::unique_ptr<TDeclaration> before = Stored();
  auto* panel = new TOMSortingPropPanel();
  panel->SetBaseAttr(Addr(idt, ida));
  panel->SetKeyPreset(Addr(Model.Order, Model.Total));
  auto dialog = Host(panel);
  // Row 0 is the one for no filter, so 2 picks "Вторая".
  ChooseSteps(panel->RelFilterCombo(), 2);
  OkStep(dialog.get());
  Step([] {});
  // Without the filter the same sorting is saved.
  ChooseSteps(panel->RelFilterCombo(), 0);
  OkStep(dialog.get());
  // One modal run covers both attempts: the refused OK keeps the dialog open, and the second one
  // closes it with mrOk. Errors therefore holds just the message of the first.
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_TEXT_EQ(Errors[0], kSortingRelFilterLost);
  const std::vector<std::int32_t> sortings = Sortings(idt);
  ASSERT_EQ(sortings.size(), 1u);
  ExpectStoredEqualsLive();
  TSorting stored(&MC(), true, std::make_unique<TAttrAddr>(idt, sortings[0]));
  EXPECT_EQ(stored.Element, 0);
}

TEST_F(SortingsTest, KeyPickedInTheSourceSelectionDialog) {
  auto* panel = new TOMSortingPropPanel();
  panel->SetBaseAttr(Addr(Model.Client, Model.Orders));
  auto dialog = Host(panel);
  // Found in one step and used by later ones. A failed ASSERT leaves only the lambda it stands in,
  // so the following steps still run and each checks the pointer again.
  TOMRouteTreeDialog* picker = nullptr;
  ClickControlStep(panel->KeyData()->GetButton());
  Step([&] {
    picker = ModalFormOf<TOMRouteTreeDialog>();
    ASSERT_NE(picker, nullptr);
    // The picker starts in the class of the list's elements, not in the client class that holds
    // the base.
    EXPECT_EQ(picker->StartType, Model.Order);
  });
  Step([&] {
    ASSERT_NE(picker, nullptr);
    picker->SetBounds(0, 0, 320, 240);
    // The class's own attributes: the view the designer picks on the dialog's tool bar.
    picker->OwnAction()->Execute();
  });
  // The source item of "Сумма" is selected (the screen is too small to show the dialog's
  // sources tree at full height); its functions fill the function list, the first selected.
  Step([&] {
    ASSERT_NE(picker, nullptr);
    TKRTree* sources = picker->SourcesTree();
    for (TKRCustomTreeItem* item = sources->Items()->Count() ? sources->Items()->GetItem(0)
                                                             : nullptr;
         item; item = item->NextItem()) {
      if (dynamic_cast<TKRTreeItem*>(item)->Text() != "Сумма") continue;
      sources->ClearSelection();
      sources->SelectItem(item);
      return;
    }
    ADD_FAILURE() << "no source item of the attribute";
  });
  Step([&] {
    ASSERT_NE(picker, nullptr);
    ASSERT_GT(picker->FuncList()->Items()->Count(), 0);
    // A row of the function list carries a route tree node. Its unit must be a last one, since
    // only that names the attribute at which the route ends.
    TMetaRouteTree* node = TOMRouteTreeDialog::ItemNode(picker->FuncList()->FirstSelected());
    auto* last = node ? dynamic_cast<TLastMetaRouteUnit*>(node->Unit.get()) : nullptr;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->IDA, Model.Total);
    ClickNow(Centre(picker->ButtonOk));
  });
  // "[nil]" is the text of a source that has not been chosen.
  Step([&] { EXPECT_NE(panel->KeyData()->Text().Text(), std::string("[nil]")); });
  OkStep(dialog.get());
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  ASSERT_TRUE(Errors.empty()) << Utf8(Errors.front());
  const std::vector<std::int32_t> sortings = Sortings(Model.Client);
  ASSERT_EQ(sortings.size(), 1u);
  TSorting stored(&MC(), true, std::make_unique<TAttrAddr>(Model.Client, sortings[0]));
  ASSERT_NE(stored.KeyRoute, nullptr);
  EXPECT_EQ(stored.KeyRoute->Last->IDA, Model.Total);
  // A key alone is enough for a sorting; the filter that was never picked is stored as no route at
  // all.
  EXPECT_EQ(stored.FilterRoute, nullptr);
  ExpectStoredEqualsLive();
}

// --- The sortings list --------------------------------------------------------------------------------

TEST_F(SortingsTest, ListShowsTheBasesOwnSortingsOnly) {
  // The foreign sorting is created between the two of this base, and the second has a filter but
  // no key, so the list has to select by base whatever the kind of sorting and keep declaration
  // order.
  const std::int32_t first = MakeSorting(Model.Client, Model.Orders, "Первая", Model.Total, 0);
  const std::int32_t other =
      MakeSorting(Rel.Enumeration.SecondIDT, Rel.Enumeration.SecondIDA, "Чужая", Model.Total, 0);
  const std::int32_t second = MakeSorting(Model.Client, Model.Orders, "Вторая", 0, Rel.Paid);
  ASSERT_NE(first, 0);
  ASSERT_NE(other, 0);
  ASSERT_NE(second, 0);
  TOMSortingsPanel panel(Desktop.get());
  panel.SetAttrAddr(Addr(Model.Client, Model.Orders));
  panel.LoadValues();
  EXPECT_EQ(RowTexts(panel.Tree()),
            (std::vector<std::string>{"Первая (IDA=" + std::to_string(first) + ")",
                                      "Вторая (IDA=" + std::to_string(second) + ")"}));
  // Nothing is selected after loading, so only adding is possible.
  EXPECT_FALSE(panel.EditAction()->Enabled());
  EXPECT_FALSE(panel.DeleteAction()->Enabled());
  EXPECT_TRUE(panel.AddAction()->Enabled());

  // A base keyed by a type of its own is listed too, at its place among the attributes (with the
  // caption of a reference: its class, then its name).
  TAttr& base = DeclAttr(Model.Client, Model.Orders);
  base.KeyType = Decl().TypeByIDT(10);  // the string type
  panel.LoadValues();
  EXPECT_EQ(RowTexts(panel.Tree()),
            (std::vector<std::string>{"Заказ (Заказы) (IDA=" + std::to_string(Model.Orders) + ")",
                                      "Первая (IDA=" + std::to_string(first) + ")",
                                      "Вторая (IDA=" + std::to_string(second) + ")"}));
  // Undoes the change made directly in the live declaration.
  base.KeyType = nullptr;
}

TEST_F(SortingsTest, DeleteRemovesTheSortingAtOnceWithoutAQuestion) {
  const std::int32_t first = MakeSorting(Model.Client, Model.Orders, "Первая", Model.Total, 0);
  const std::int32_t second = MakeSorting(Model.Client, Model.Orders, "Вторая", 0, Rel.Paid);
  ASSERT_NE(second, 0);
  auto* panel = new TOMSortingsPanel();
  panel->SetAttrAddr(Addr(Model.Client, Model.Orders));
  auto dialog = Host(panel);
  // The row must be selected first, as Delete is disabled without a selection. The item is looked
  // up by a function because the row is wanted when the step runs, not when it is queued.
  ClickRowSteps(panel->Tree(), [panel] { return panel->Tree()->Items()->GetItem(0); });
  ClickControlStep(panel->DeleteButton());
  Step([&] {
    EXPECT_EQ(OtherModal<TKRCustomForm>(dialog.get()), nullptr);  // no question on top
    EXPECT_EQ(RowTexts(panel->Tree()),
              (std::vector<std::string>{"Вторая (IDA=" + std::to_string(second) + ")"}));
  });
  CancelStep(dialog.get());
  dialog->ShowModal();
  ASSERT_TRUE(Errors.empty()) << Utf8(Errors.front());
  // Cancel closes the list but brings nothing back: the deletion took effect when the button was
  // clicked.
  EXPECT_EQ(Sortings(Model.Client), std::vector<std::int32_t>{second});
  EXPECT_TRUE(DeclAttr(Model.Client, first).Deleted || !DeclType(Model.Client).AttrByIDAOrNil(first));
  ExpectStoredEqualsLive();
}

TEST_F(SortingsTest, EditInAHostDialogRenamesAndRefillsTheList) {
  const std::int32_t ida = MakeSorting(Model.Client, Model.Orders, "Старое", Model.Total, 0);
  ASSERT_NE(ida, 0);
  auto* panel = new TOMSortingsPanel();
  panel->SetAttrAddr(Addr(Model.Client, Model.Orders));
  auto dialog = Host(panel);
  TKRPropHostDialog* editor = nullptr;
  ClickRowSteps(panel->Tree(), [panel] { return panel->Tree()->Items()->GetItem(0); });
  ClickControlStep(panel->EditButton());
  Step([&] {
    // The list's own host is passed as the form to skip, so that the search finds the editor
    // opened on top of it.
    editor = OtherModal<TKRPropHostDialog>(dialog.get());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, dialog.get());
    auto* sorting = dynamic_cast<TOMSortingPropPanel*>(editor->Panel());
    ASSERT_NE(sorting, nullptr);
    EXPECT_TEXT_EQ(sorting->Caption(), "Сортировка");
    EXPECT_TEXT_EQ(sorting->NameEdit()->Text().Text(), "Старое");
    // Placed next to the action, partly off the small screen.
    editor->SetBounds(0, 0, 320, 240);
    sorting->NameEdit()->SetFocus();
  });
  // Typing needs the focus set in the step before. Tab then leaves the field before OK is clicked
  // in a step of its own.
  Step([&] {
    Backend->TypeText(Utf8("Новое"));
    Backend->Key(plat::VK_TAB);
  });
  Step([&] {
    ASSERT_NE(editor, nullptr);
    ClickNow(Centre(editor->ButtonOk));
  });
  // The list is refilled while its dialog is still open, and the IDA is the old one: the sorting
  // was renamed, not replaced.
  Step([&] {
    EXPECT_EQ(RowTexts(panel->Tree()),
              (std::vector<std::string>{"Новое (IDA=" + std::to_string(ida) + ")"}));
  });
  CancelStep(dialog.get());
  dialog->ShowModal();
  ASSERT_TRUE(Errors.empty()) << Utf8(Errors.front());
  EXPECT_TEXT_EQ(DeclAttr(Model.Client, ida).Name, "Новое");
  ExpectStoredEqualsLive();
}

TEST_F(SortingsTest, AddOpensACreationPanelOnTheBase) {
  auto* panel = new TOMSortingsPanel();
  panel->SetAttrAddr(Addr(Model.Client, Model.Orders));
  auto dialog = Host(panel);
  ClickControlStep(panel->AddButton());
  // The caption and the unset key tell a new sorting from an edited one, whose caption is
  // "Сортировка". The base is already filled in with an attribute address, taken over from the
  // list.
  Step([&] {
    auto* editor = OtherModal<TKRPropHostDialog>(dialog.get());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, dialog.get());
    auto* sorting = dynamic_cast<TOMSortingPropPanel*>(editor->Panel());
    ASSERT_NE(sorting, nullptr);
    EXPECT_TEXT_EQ(sorting->Caption(), "Создание сортировки");
    EXPECT_TEXT_EQ(sorting->ImageAddr(), "scroll::::new");
    EXPECT_TEXT_EQ(sorting->KeyData()->Text().Text(), "[nil]");
    EXPECT_EQ(ControlEntityAddr(sorting->BaseData())->GetKind(), TOMAttrAddr::kKind);
    ClickNow(Centre(editor->ButtonCancel));
  });
  CancelStep(dialog.get());
  dialog->ShowModal();
  // Opening the creation panel must not create anything by itself: after Cancel the class has no
  // sorting.
  EXPECT_TRUE(Sortings(Model.Client).empty());
}

}  // namespace
}  // namespace kr::test
