// The tree managers over the small object model of the fixture: which children the option bits
// list for a class, an attribute and an element; the disabled list, the no-element and flip lists;
// expand marks; the selection read back as addresses; the class tree's incremental refill and the
// ancestors tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "om_fixture.h"
#include "om_tree_text.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace {

using test::AddrText;
using test::ItemOf;
using test::Strings;

// Joins one tree and one attribute tree manager over the fixture's object model. Tests set
// options, lists or filters on the manager, fill the tree, and then read the items or the
// manager's selection. Those that need another tree or manager make their own beside these.
class TreeManagerTest : public test::OmTest {
 protected:
  void SetUp() override {
    OmTest::SetUp();
    Tree = std::make_unique<TKRTree>();
    Manager = std::make_unique<TOMTreeManager>();
    Manager->SetTree(Tree.get());
  }
  // The manager goes first, then the tree, and the object model they show is closed last by the
  // base. Resetting an already empty pointer does nothing, so a test may free the manager itself.
  void TearDown() override {
    Manager.reset();
    Tree.reset();
    OmTest::TearDown();
  }

  static Strings Texts(TKRTreeItemList* list) { return test::ItemTexts(list); }
  // Fills the tree under the class and answers the top items.
  std::vector<std::string> Top(std::int32_t idt, std::uint32_t options) {
    // The options and the root only take effect with the Refill. All three stay set on the
    // manager, so a test can change one of them afterwards and call Refill alone.
    Manager->Options = options;
    Manager->SetRootAddr(std::make_unique<TOMTypeAddr>(idt));
    Manager->Refill();
    return Texts(Tree->Items());
  }
  static std::string A(std::int32_t ida, std::int32_t elem = 0) { return test::AttrText(ida, elem); }
  // Element 0 stands for the whole attribute, and elements count from 1. The class is fixed to the
  // client, so attributes of other classes need an address of their own.
  std::unique_ptr<TOMAttrAddr> ClientAttr(std::int32_t ida, std::int32_t elem = 0) {
    return std::make_unique<TOMAttrAddr>(Model.Client, ida, elem);
  }

  std::unique_ptr<TKRTree> Tree;
  std::unique_ptr<TOMTreeManager> Manager;
};


TEST_F(TreeManagerTest, OptionBitsChooseTheAttributesOfAClass) {
  const auto& m = Model;
  // One row: the class used as the root, the option bits, and the exact top items in order.
  struct TCase {
    const char* Name;
    std::int32_t Class;
    std::uint32_t Options;
    Strings Expected;
  };
  // The bits add up. 0x12 is 0x10 for plain attributes plus 0x2 for the standard ones, here 1 to
  // 3. 0x28 is 0x20 for outgoing ends plus 0x8, which lets the superclass reference, attribute 4,
  // through. 0x120 is 0x20 plus 0x100 for the embedding end. The last row shows that a subclass
  // lists its inherited attributes before its own.
  const TCase cases[] = {
      {"plain attributes only", m.Client, 0x10, {A(m.Name), A(m.Marks), A(m.Dotted), A(m.Slashed)}},
      {"standard attributes too", m.Client, 0x12,
       {A(1), A(2), A(3), A(m.Name), A(m.Marks), A(m.Dotted), A(m.Slashed)}},
      // The superobject reference is an outgoing relation end to the superclass.
      {"superclass relation needs 0x8 and its end bit", m.Client, 0x20, {}},
      {"superclass relation shown", m.Client, 0x28, {A(4)}},
      {"incoming ends", m.Client, 0x40, {A(m.Orders)}},
      {"an embedding's outgoing end needs 0x100", m.Client, 0x120, {A(m.Stores)}},
      {"embedding end without its bit", m.Client, 0x20 | 0x200, {}},
      // A class lists attributes only with one of 0x10, 0x20, 0x40, 0x1000.
      {"single references alone list nothing", m.Order, 0x400, {}},
      {"single references with sortings", m.Order, 0x1400, {A(m.OrderClient)}},
      {"plain attributes and references", m.Order, 0x410, {A(m.Total), A(m.OrderClient)}},
      {"a reference is no plain attribute", m.Order, 0x10, {A(m.Total)}},
      {"inherited attributes", m.Vip, 0x10,
       {A(m.Name), A(m.Marks), A(m.Dotted), A(m.Slashed), A(m.Discount)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows share one tree, so a row that expects an empty list also checks that the items of
    // the row before it are gone.
    EXPECT_EQ(Top(c.Class, c.Options), c.Expected);
  }
}

TEST_F(TreeManagerTest, AttributesExpandByTheirKindAndTheExpandBits) {
  const auto& m = Model;
  auto orderClient = std::make_unique<TOMAttrAddr>(m.Order, m.OrderClient, 0);
  // A child reached through a relation is addressed by its path, so its text is the step, a slash
  // and then the attribute.
  const std::string via = A(m.OrderClient) + "/";
  const std::string viaOrders = A(m.Orders) + "/";
  struct TCase {
    const char* Name;
    const TOMAttrAddr* Address;
    std::uint32_t Options;
    Strings Expected;
  };
  // These own the addresses; the rows below only point at them, so they must live as long as the
  // table.
  auto marks = ClientAttr(m.Marks);
  auto marks2 = ClientAttr(m.Marks, 2);
  auto stores = ClientAttr(m.Stores);
  auto store2 = ClientAttr(m.Stores, 2);
  auto orders = ClientAttr(m.Orders);
  auto name = ClientAttr(m.Name);
  // Pairs of rows differ by the bit under test. For the embedding element, 0x2010 gives nothing,
  // and adding 0x8000 makes 0xA010, which lists the attributes of the store class. With 0xFFFFF
  // the name still has no children, so a plain attribute is closed by its kind and not by a
  // missing bit.
  const TCase cases[] = {
      {"a single reference expands with 0x400", orderClient.get(), 0x410,
       {via + A(m.Name), via + A(m.Marks), via + A(m.Dotted), via + A(m.Slashed)}},
      {"a single reference without 0x400", orderClient.get(), 0x10, {}},
      {"an array lists its elements with 0x80", marks.get(), 0x90, {A(m.Marks, 1), A(m.Marks, 2),
                                                                  A(m.Marks, 3)}},
      {"a plain array without 0x80 has nothing", marks.get(), 0x10, {}},
      {"a plain element leads nowhere", marks2.get(), 0x90, {}},
      {"a list end expands only with 0x4000", orders.get(), 0x410, {}},
      {"incoming end expanded", orders.get(), 0x4030,
       {viaOrders + A(m.Total), viaOrders + A(m.OrderClient)}},
      {"a plain attribute never expands", name.get(), 0xFFFFF, {}},
      {"embedding elements", stores.get(), 0x80 | 0x120, {A(m.Stores, 1), A(m.Stores, 2),
                                                           A(m.Stores, 3)}},
      // The embedding's outgoing end leads on only when 0x8000 allows it.
      {"an embedding element without 0x8000", store2.get(), 0x2010, {}},
      {"an embedding element expanded", store2.get(), 0xA010,
       {A(m.Stores, 2) + "/" + A(m.Address), A(m.Stores, 2) + "/" + A(m.Shelves),
        A(m.Stores, 2) + "/" + A(m.Owner)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Manager->Options = c.Options;
    std::vector<std::unique_ptr<TOMAddr>> children;
    // The children are asked for directly, without filling the tree, so the rows test the listing
    // rules alone.
    Manager->ListChildren(c.Address, children);
    Strings texts;
    for (const auto& child : children) texts.push_back(AddrText(child.get()));
    EXPECT_EQ(texts, c.Expected);
    // HasChildren must agree with ListChildren: a mark without children would open onto nothing,
    // and children without a mark could not be reached.
    EXPECT_EQ(Manager->HasChildren(c.Address), !c.Expected.empty());
  }
}

TEST_F(TreeManagerTest, DeletedOrUnknownEntitiesListNothingAndNilListsEveryLiveType) {
  // With the low 20 bits all set, an empty list can only come from the entity itself and not from
  // an option left out.
  Manager->Options = 0xFFFFF;
  // The three cases are a deleted class, a class id that does not exist, and an unknown attribute
  // of a live class.
  for (const TOMAddr* address :
       std::initializer_list<const TOMAddr*>{new TOMTypeAddr(Model.Archive),
                                             new TOMTypeAddr(999),
                                             new TOMAttrAddr(Model.Client, 99, 0)}) {
    // The list holds bare pointers from new, so each pass takes ownership of its address and frees
    // it at the end.
    std::unique_ptr<const TOMAddr> owned(address);
    std::vector<std::unique_ptr<TOMAddr>> children;
    Manager->ListChildren(address, children);
    EXPECT_TRUE(children.empty()) << AddrText(address);
  }
  // A null root means the whole type list, starting with type 1, and not an empty tree.
  Manager->SetRootAddr(nullptr);
  Manager->Refill();
  const Strings top = Texts(Tree->Items());
  EXPECT_EQ(top.front(), "T1");
  EXPECT_NE(std::find(top.begin(), top.end(), "T" + std::to_string(Model.Vip)), top.end());
  EXPECT_EQ(std::find(top.begin(), top.end(), "T" + std::to_string(Model.Archive)), top.end())
      << "a deleted class is no item";
}

TEST_F(TreeManagerTest, ExpandMarkOnlyWhereAChildSurvivesTheFilter) {
  Manager->Options = 0x10;
  const std::int32_t order = Model.Order;
  // Everything of the order class is filtered out.
  Manager->OnFilter = [order](const TOMAddr& address) {
    return !(address.GetKind() == TOMAttrAddr::kKind &&
             static_cast<const TOMAttrAddr&>(address).IDT == order);
  };
  Manager->SetRootAddr(nullptr);
  Manager->Refill();
  TKRCustomTreeItem* client = ItemOf(Tree->Items(), "T" + std::to_string(Model.Client));
  TKRCustomTreeItem* orderItem = ItemOf(Tree->Items(), "T" + std::to_string(order));
  ASSERT_TRUE(client && orderItem);
  EXPECT_TRUE(client->HasChildrenMark());
  // With 0x10 the order class would list only its Total. The filter refuses that one, no child is
  // left, and so there is no mark.
  EXPECT_FALSE(orderItem->HasChildrenMark());
  EXPECT_EQ(client->ChildCount(), 0) << "children are listed when the item opens";

  // Opening lists the children; an item whose children all went since loses its mark.
  client->SetExpanded(true);
  EXPECT_EQ(Texts(client->ChildList()),
            (Strings{A(Model.Name), A(Model.Marks), A(Model.Dotted), A(Model.Slashed)}));
  // Sets a mark that is no longer true, as if the children had gone after the last fill. Opening
  // the item finds nothing, so it stays closed and the mark is taken away.
  orderItem->SetHasChildren(true);
  orderItem->SetExpanded(true);
  EXPECT_FALSE(orderItem->Expanded());
  EXPECT_FALSE(orderItem->HasChildrenMark());
}

TEST_F(TreeManagerTest, DisabledEntitiesAreHiddenWithoutChildrenAndUnselectableWithThem) {
  // The manager is given a pointer to this list and does not own it, so the list has to stay alive
  // while the manager fills the tree.
  TValueList disabled;
  disabled.AddValue(ClientAttr(Model.Name));
  disabled.AddValue(ClientAttr(Model.Marks));
  Manager->DisabledList = &disabled;
  // 0x90 is 0x10 plus 0x80, so array elements are listed. The disabled name has no children and
  // disappears; the disabled array stays as the way to its three elements.
  EXPECT_EQ(Top(Model.Client, 0x90), (Strings{A(Model.Marks), A(Model.Dotted), A(Model.Slashed)}));
  TKRCustomTreeItem* marks = ItemOf(Tree->Items(), A(Model.Marks));
  ASSERT_TRUE(marks);
  EXPECT_TRUE(marks->IsUnselectable());
  EXPECT_TRUE(marks->HasChildrenMark());
  marks->SetExpanded(true);
  ASSERT_EQ(marks->ChildCount(), 3);
  // The disabled address is the whole array, element 0. Its elements have other addresses and can
  // still be chosen.
  EXPECT_FALSE(marks->Child(0)->IsUnselectable());
  // The request is refused without an error, and the selection stays empty.
  marks->SetSelected(true);
  EXPECT_EQ(Tree->SelectedCount(), 0);
  Tree->SelectItem(marks->Child(1));
  EXPECT_EQ(AddrText(Manager->GetSelectedAddr()), A(Model.Marks, 2));

  // Without the elements the disabled array has no children left and goes too.
  Manager->Options = 0x10;
  Manager->Refill();
  EXPECT_EQ(Texts(Tree->Items()), (Strings{A(Model.Dotted), A(Model.Slashed)}));
}

TEST_F(TreeManagerTest, ElementItemsAreNamedAndTheNoElementListKeepsAnArrayWhole) {
  // Elements of plain arrays need 0x80, and the embedding end needs 0x120 to be listed at all, so
  // both arrays appear and can be opened.
  Top(Model.Client, 0x80 | 0x120 | 0x10);
  TKRCustomTreeItem* marks = ItemOf(Tree->Items(), A(Model.Marks));
  TKRCustomTreeItem* stores = ItemOf(Tree->Items(), A(Model.Stores));
  ASSERT_TRUE(marks && stores);
  marks->SetExpanded(true);
  stores->SetExpanded(true);
  // The caption belongs to TKRTreeItem, while Child returns the more general item type, hence the
  // cast.
  auto text = [](TKRCustomTreeItem* item, int i) {
    return static_cast<TKRTreeItem*>(item->Child(i))->Text();
  };
  ASSERT_EQ(marks->ChildCount(), 3);
  EXPECT_TEXT_EQ("Первая", text(marks, 0));
  EXPECT_TEXT_EQ("Вторая", text(marks, 1));
  // Marks has three elements but only two names, so the third falls back to its number in angle
  // brackets.
  EXPECT_TEXT_EQ("<3>", text(marks, 2)) << "an element without a name";
  ASSERT_EQ(stores->ChildCount(), 3);
  EXPECT_TEXT_EQ("Запасной", text(stores, 1));

  TValueList whole;
  whole.AddValue(ClientAttr(Model.Marks));
  // Unlike a disabled array, one in this list stays as an item and only its elements are held
  // back.
  Manager->NoElementList = &whole;
  Manager->Refill();
  // The pointer from before the Refill is still good, because the item of an address that is still
  // listed is kept. Its mark goes although it was open with three children; stores is not in the
  // list and keeps its own.
  EXPECT_FALSE(marks->HasChildrenMark()) << "the array is kept and shown as one entity";
  EXPECT_TRUE(stores->HasChildrenMark());
}

TEST_F(TreeManagerTest, FlipElementComesFirstAndIsReadBackAsElementZero) {
  // The manager owns this list, unlike DisabledList and NoElementList, which point to lists of the
  // test.
  Manager->FlipList = std::make_unique<TValueList>();
  Manager->FlipList->AddValue(ClientAttr(Model.Stores));
  // Two items are chosen together below, which a tree with a single selection would not allow.
  Tree->MultiSelect = true;
  // 0xA000 with 0x10 lets an element of the embedding open onto the attributes of the store class;
  // 0x80 and 0x120 list the array and its elements.
  Top(Model.Client, 0x80 | 0x120 | 0xA000 | 0x10);
  TKRCustomTreeItem* stores = ItemOf(Tree->Items(), A(Model.Stores));
  ASSERT_TRUE(stores);
  stores->SetExpanded(true);
  // The extra element has the number -1 and stands before elements 1 to 3.
  EXPECT_EQ(Texts(stores->ChildList()),
            (Strings{A(Model.Stores, -1), A(Model.Stores, 1), A(Model.Stores, 2),
                     A(Model.Stores, 3)}));
  auto* flip = static_cast<TKRTreeItem*>(stores->Child(0));
  EXPECT_TEXT_EQ(kFlipElementCaption, flip->Text());

  // Below the flip element the path step carries -1 as well; both read back as 0.
  flip->SetExpanded(true);
  ASSERT_GT(flip->ChildCount(), 0);
  Tree->SelectItem(flip);
  // SetSelected adds to the selection, so the flip element chosen just before stays chosen. Child
  // 0 is the store's first attribute, its address.
  flip->Child(0)->SetSelected(true);
  const TValueList& chosen = Manager->GetSelectedAddrs();
  ASSERT_EQ(chosen.Count(), 2);
  EXPECT_EQ(AddrText(static_cast<TOMAddr*>(chosen.GetValue(0))), A(Model.Stores, 0));
  EXPECT_EQ(AddrText(static_cast<TOMAddr*>(chosen.GetValue(1))),
            A(Model.Stores, 0) + "/" + A(Model.Address));
  // The items keep their own -1.
  EXPECT_EQ(AddrText(ControlEntityAddr(flip)), A(Model.Stores, -1));
}

TEST_F(TreeManagerTest, SelectionCacheIsDroppedOnEveryChangeAndAnnounced) {
  Top(Model.Client, 0x10);
  int announced = 0;
  Manager->OnSelectionChanged = [&announced](TObject*) { ++announced; };
  // An empty selection gives an empty list, while the single address is null.
  EXPECT_EQ(Manager->GetSelectedAddrs().Count(), 0);
  EXPECT_EQ(Manager->GetSelectedAddr(), nullptr);
  Tree->SelectItem(Tree->Items()->GetItem(1));
  EXPECT_EQ(announced, 1);
  const TValueList* first = &Manager->GetSelectedAddrs();
  // The same list object comes back as long as the selection stands. A caller should fetch it
  // again after a change and not hold on to the reference.
  EXPECT_EQ(first, &Manager->GetSelectedAddrs()) << "kept until the selection changes";
  EXPECT_EQ(AddrText(Manager->GetSelectedAddr()), A(Model.Marks));
  Tree->SelectItem(Tree->Items()->GetItem(0));
  // Moving the choice from one item to another is announced once, not once for the item left and
  // once for the item taken.
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(AddrText(Manager->GetSelectedAddr()), A(Model.Name));

  // A manager moved to another tree listens there, and no longer to the old one.
  TKRTree other;
  Manager->SetTree(&other);
  // The options and root set earlier still apply, so the new tree gets the same four client
  // attributes.
  Manager->Refill();
  Tree->SelectItem(Tree->Items()->GetItem(2));
  // A selection in the old tree no longer reaches the handler, so the count stays at 2.
  EXPECT_EQ(announced, 2);
  // Item 3 is Slashed, after the name, the marks and Dotted.
  other.SelectItem(other.Items()->GetItem(3));
  EXPECT_EQ(announced, 3);
  EXPECT_EQ(AddrText(Manager->GetSelectedAddr()), A(Model.Slashed));
  Manager->SetTree(Tree.get());
}

TEST_F(TreeManagerTest, RootClassOnlyKeepsAttributesClosedAndSelectsAnAddressOnce) {
  Manager->RootClassOnly = true;
  Tree->MultiSelect = true;
  // 0x410 would normally let the single reference open onto the client's attributes; only
  // RootClassOnly keeps it closed here.
  Top(Model.Order, 0x410);
  TKRCustomTreeItem* client = ItemOf(Tree->Items(), A(Model.OrderClient));
  ASSERT_TRUE(client);
  EXPECT_FALSE(client->HasChildrenMark());
  // Two items showing one address (as a caller may add): the second is not selected.
  auto* twin = new TKRTreeItem(Tree.get());
  twin->SetDataObject(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
  client->SetSelected(true);
  twin->SetSelected(true);
  // MultiSelect is on, so the second item is refused for its repeated address and not because
  // another item is already chosen.
  EXPECT_EQ(Tree->SelectedCount(), 1);
  EXPECT_EQ(Manager->GetSelectedAddrs().Count(), 1);
}

TEST_F(TreeManagerTest, RefillKeepsItemsOfAddressesStillListedAndRenewsOpenOnes) {
  // 0x90 lists the array elements, so Marks can be opened here before a later fill takes the
  // elements away.
  Top(Model.Client, 0x90);
  TKRCustomTreeItem* dotted = ItemOf(Tree->Items(), A(Model.Dotted));
  TKRCustomTreeItem* marks = ItemOf(Tree->Items(), A(Model.Marks));
  marks->SetExpanded(true);
  ASSERT_EQ(marks->ChildCount(), 3);
  Tree->SelectItem(dotted);
  // Without 0x80 the open array has no elements any more.
  Manager->Options = 0x10;
  const std::int32_t client = Model.Client, name = Model.Name;
  // The cast has no kind check, unlike the filter of the expand mark test. It fits only because
  // the root is a class and the items below it are attributes; a tree that lists types needs the
  // check.
  Manager->OnFilter = [client, name](const TOMAddr& address) {
    const auto& a = static_cast<const TOMAttrAddr&>(address);
    return !(a.IDT == client && a.IDA == name);
  };
  Manager->Refill();
  EXPECT_EQ(Texts(Tree->Items()), (Strings{A(Model.Marks), A(Model.Dotted), A(Model.Slashed)}));
  // Comparing pointers shows that the items themselves were kept and not replaced by equal ones.
  // That is why the selection of Dotted survives the fill.
  EXPECT_EQ(ItemOf(Tree->Items(), A(Model.Marks)), marks);
  EXPECT_EQ(ItemOf(Tree->Items(), A(Model.Dotted)), dotted);
  EXPECT_TRUE(dotted->Selected());
  // The kept array was open, so its children are worked out again. Without 0x80 there are none,
  // and the item is emptied, closed and left without a mark.
  EXPECT_EQ(marks->ChildCount(), 0);
  EXPECT_FALSE(marks->Expanded());
  EXPECT_FALSE(marks->HasChildrenMark());
}

TEST_F(TreeManagerTest, ManagersWithoutATreeOrWithAnItemForTheAncestorsRaise) {
  TOMTreeManager loose;
  TOMTypeHierarchyTreeManager classes;
  TOMAncestorsTreeManager ancestors;
  // The three kinds of manager share this rule, so they are run through their common base.
  for (TCustomTreeManager* manager :
       std::initializer_list<TCustomTreeManager*>{&loose, &classes, &ancestors}) {
    try {
      manager->Refill();
      // Reached only when nothing was thrown; it records a failure and lets the loop go on to the
      // next manager.
      ADD_FAILURE() << "refilled without a tree";
    } catch (const plat::Exception& e) {
      EXPECT_TEXT_EQ("Не указано дерево", e.what());
    }
  }
  // The ancestors manager needs a tree first, or the missing tree would be reported instead of the
  // item.
  ancestors.SetTree(Tree.get());
  TKRTreeItem item(Tree.get());
  try {
    // The ancestors tree is filled from the top only, so any item given as the place to fill is an
    // error.
    ancestors.Fill(&item);
    ADD_FAILURE() << "filled below an item";
  } catch (const plat::Exception& e) {
    EXPECT_TEXT_EQ("Item <> nil", e.what());
  }
}

TEST_F(TreeManagerTest, ATreeFreedFirstIsForgotten) {
  auto tree = std::make_unique<TKRTree>();
  // Takes the manager off the fixture's tree, so the tree freed below is the only one it knows.
  Manager->SetTree(tree.get());
  Top(Model.Client, 0x10);
  tree.reset();
  // The manager drops its pointer when the tree goes, so asking for the selection afterwards gives
  // null and does not reach into freed memory.
  EXPECT_EQ(Manager->Tree(), nullptr);
  EXPECT_EQ(Manager->GetSelectedAddr(), nullptr);

  // A manager freed first leaves a tree that still opens and selects.
  Manager->SetTree(Tree.get());
  Top(Model.Order, 0x410);
  Manager.reset();
  // The order class lists Total and then its client reference, so item 1 is the one that can open.
  TKRCustomTreeItem* client = Tree->Items()->GetItem(1);
  // The manager that would have listed the children no longer exists. Opening must not call it,
  // and the item can still be selected.
  client->SetExpanded(true);
  Tree->SelectItem(client);
  EXPECT_TRUE(client->Selected());
}

TEST_F(TreeManagerTest, RelationInfoOptionAddsTheLinkImageAndTheTechnicalCaption) {
  // 0x41 is 0x40, which lists the incoming end Orders, plus 0x1, which adds the relation details
  // to the item.
  Top(Model.Client, 0x41);
  ASSERT_EQ(Tree->Items()->Count(), 1);
  auto* orders = static_cast<TKRTreeItem*>(Tree->Items()->GetItem(0));
  ASSERT_EQ(orders->FirstValue()->ImageCount(), 2);
  EXPECT_EQ(orders->FirstValue()->ImageContainer(1)->ImageAddr(), "link1") << "incoming end";
  EXPECT_TEXT_EQ(AttrElementDisplayName(Attr(Model.Client, Model.Orders), 0) +
                     " <унитарное-[level:0 SVC:0 кратн:1]>",
                 orders->Text());
  // Only the 0x1 bit is dropped. The item is kept, so its link image and caption suffix have to be
  // taken back and not just left unset on a new item.
  Top(Model.Client, 0x40);
  EXPECT_EQ(Tree->Items()->GetItem(0), orders) << "kept";
  EXPECT_EQ(orders->FirstValue()->ImageContainer(1)->ImageAddr(), "");
  EXPECT_TEXT_EQ(AttrElementDisplayName(Attr(Model.Client, Model.Orders), 0), orders->Text());
}

// --- The class tree and the ancestors tree ---

class ClassTreeTest : public TreeManagerTest {
 protected:
  // The tree is the class manager's alone.
  void SetUp() override {
    TreeManagerTest::SetUp();
    Manager->SetTree(nullptr);
  }
  static std::string T(std::int32_t idt) { return test::TypeText(idt); }
};

TEST_F(ClassTreeTest, HierarchyShowsSubtypesUnderTheRootAndHonoursTheFilter) {
  TOMTypeHierarchyTreeManager classes;
  classes.SetTree(Tree.get());
  classes.Refill();
  // Below "Класс": the superclass and the standard class, under which the user classes are.
  EXPECT_EQ(Texts(Tree->Items()), (Strings{T(30), T(31)}));
  TKRCustomTreeItem* standard = ItemOf(Tree->Items(), T(31));
  ASSERT_TRUE(standard);
  // The children are read without opening the item: the class tree is filled through all levels at
  // once, unlike the attribute tree, which lists children on opening.
  const Strings users = Texts(standard->ChildList());
  EXPECT_NE(std::find(users.begin(), users.end(), T(Model.Client)), users.end());
  EXPECT_EQ(std::find(users.begin(), users.end(), T(Model.Archive)), users.end());
  TKRCustomTreeItem* client = ItemOf(standard->ChildList(), T(Model.Client));
  EXPECT_EQ(Texts(client->ChildList()), (Strings{T(Model.Vip)}));

  // With ShowRoot the root class is itself the top item; without it the tree starts with the
  // subtypes.
  classes.ShowRoot = true;
  classes.SetRootAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  const std::int32_t vip = Model.Vip;
  // The filter receives the type object and returns true to keep it. The client's only live
  // subtype is refused, so the root is left without children.
  classes.OnFilterType = [vip](TOMType* type) { return type->ID != vip; };
  classes.Refill();
  ASSERT_EQ(Texts(Tree->Items()), (Strings{T(Model.Client)}));
  EXPECT_EQ(Tree->Items()->GetItem(0)->ChildCount(), 0);

  classes.OnFilterType = nullptr;
  classes.Refill();
  TOMTypeAddr vipAddr(Model.Vip);
  classes.SelectType(&vipAddr);
  EXPECT_EQ(AddrText(classes.GetSelectedType()), T(Model.Vip));
  EXPECT_TRUE(Tree->Items()->GetItem(0)->Expanded()) << "the parents open to show it";
  TOMTypeAddr archive(Model.Archive);
  // A deleted class has no item. Asking for it clears the choice and does not leave the earlier
  // one standing.
  classes.SelectType(&archive);
  EXPECT_EQ(classes.GetSelectedType(), nullptr);
}

TEST_F(ClassTreeTest, RefillAfterAClassWentRemovesOnlyItsItem) {
  Model.mc->BeginAlteration();
  // A second subtype of the client, made only to be deleted later. The change is closed with
  // EndAlteration before the tree is filled.
  const std::int32_t supplier = Model.mc->CreateType("Поставщик", tkClass, Model.Client)->IDT;
  Model.mc->EndAlteration(true);
  TOMTypeHierarchyTreeManager classes;
  classes.SetTree(Tree.get());
  classes.Refill();
  TKRCustomTreeItem* standard = ItemOf(Tree->Items(), T(31));
  TKRCustomTreeItem* client = ItemOf(standard->ChildList(), T(Model.Client));
  TKRCustomTreeItem* order = ItemOf(standard->ChildList(), T(Model.Order));
  ASSERT_TRUE(client && order);
  // Both levels are opened so that the checks at the end can tell whether the second fill closes
  // them.
  standard->SetExpanded(true);
  client->SetExpanded(true);
  EXPECT_EQ(Texts(client->ChildList()), (Strings{T(Model.Vip), T(supplier)}));
  TKRCustomTreeItem* vip = client->Child(0);

  Model.mc->BeginAlteration();
  Model.mc->DeleteType(supplier);
  Model.mc->EndAlteration(true);
  // The second fill compares with what is shown and takes away only the missing class. Rebuilding
  // the tree would yield the same texts but new items, which the pointer checks below would catch.
  classes.Refill();
  EXPECT_EQ(ItemOf(Tree->Items(), T(31)), standard);
  EXPECT_EQ(ItemOf(standard->ChildList(), T(Model.Client)), client);
  EXPECT_EQ(ItemOf(standard->ChildList(), T(Model.Order)), order);
  EXPECT_EQ(Texts(client->ChildList()), (Strings{T(Model.Vip)}));
  EXPECT_EQ(client->Child(0), vip);
  EXPECT_TRUE(standard->Expanded());
  EXPECT_TRUE(client->Expanded());
}

TEST_F(ClassTreeTest, AncestorsTreeListsEachAncestorWithItsOwn) {
  TOMAncestorsTreeManager ancestors;
  ancestors.SetTree(Tree.get());
  // The type itself is not shown; the tree starts with its direct ancestor.
  ancestors.SetType(std::make_unique<TOMTypeAddr>(Model.Vip));
  ancestors.Refill();
  // ВИП-клиент < Клиент < Стандартный класс < Класс < Структура < Типы данных.
  Strings chain;
  TKRTreeItemList* list = Tree->Items();
  while (list && list->Count() > 0) {
    // Each class here has one ancestor, so every level must hold a single item. A second one would
    // mean that ancestors were added side by side.
    ASSERT_EQ(list->Count(), 1);
    chain.push_back(AddrText(ControlEntityAddr(list->GetItem(0))));
    list = list->GetItem(0)->ChildList();
  }
  EXPECT_EQ(chain, (Strings{T(Model.Client), T(31), T(29), T(28), T(1)}));

  // Filling again starts from an empty tree.
  ancestors.SetType(std::make_unique<TOMTypeAddr>(Model.Order));
  ancestors.Refill();
  // Only T31 is left at the top. The client class from the first fill would still stand beside it
  // if the tree were not emptied.
  EXPECT_EQ(Texts(Tree->Items()), (Strings{T(31)}));
  // A null type is allowed and gives an empty tree, not an error.
  ancestors.SetType(nullptr);
  ancestors.Refill();
  EXPECT_EQ(Tree->Items()->Count(), 0);
}


// A damaged store that lists each ancestor of a long chain twice: every ancestor is shown once,
// not once per way of reaching it (which doubles the tree at each level).
TEST_F(ClassTreeTest, AncestorsListedTwiceAreShownOnce) {
  // Starts with the client and grows to 17 classes, each deriving from the one before it.
  std::vector<std::int32_t> chain{Model.Client};
  Model.mc->BeginAlteration();
  for (int i = 0; i < 16; ++i)
    chain.push_back(Model.mc->CreateType("Звено" + std::to_string(i), tkClass, chain.back())->IDT);
  Model.mc->EndAlteration(true);
  // Starts at 1, so the client keeps its single ancestor. The duplicates go straight into the
  // declaration, outside an alteration. With 16 doubled steps, following every entry would reach
  // the client 2^16 = 65,536 times.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    TType* type = Model.Decl().TypeByIDT(chain[i]);
    type->Ancestors->Add(type->Ancestors->TypeAt(1));
  }
  TOMAncestorsTreeManager ancestors;
  ancestors.SetTree(Tree.get());
  ancestors.SetType(std::make_unique<TOMTypeAddr>(chain.back()));
  ancestors.Refill();
  Strings shown;
  for (TKRTreeItemList* list = Tree->Items(); list && list->Count() > 0;
       list = list->GetItem(0)->ChildList()) {
    // Checked at every level, because a repeated ancestor would show up as a second item beside
    // the first.
    ASSERT_EQ(list->Count(), 1);
    shown.push_back(AddrText(ControlEntityAddr(list->GetItem(0))));
  }
  Strings expected;
  // The decrement happens in the condition, so with 17 entries the body runs for 15 down to 0.
  // That leaves out the type itself, begins with its direct ancestor and ends with the client; the
  // four built-in types follow, 20 in all.
  for (std::size_t i = chain.size() - 1; i-- > 0;) expected.push_back(T(chain[i]));
  for (std::int32_t idt : {31, 29, 28, 1}) expected.push_back(T(idt));
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace kr
