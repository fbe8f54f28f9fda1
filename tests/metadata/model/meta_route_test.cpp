/*
 * Tests the data that describes a way through attributes, from single units up to paths, routes,
 * route trees and embedding paths. A route is a path of interim steps plus one last unit. A tree
 * stores many routes with their common steps shared: Merge adds branches by matching equal units,
 * and MakeRoute turns one node back into a route by climbing to the root. Containers own their
 * units, so Assign and Clone have to make deep copies, which the tests show by comparing pointers
 * and by changing one side afterwards. Positions count from 1 throughout.
 */
#include "metadata/model/meta_route.h"

#include <gtest/gtest.h>

#include <iterator>
#include <typeinfo>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// --- units ---------------------------------------------------------------------------------

TEST(MetaRouteUnit, CreateFillsTheFieldsInTheirOrder) {
  // IDA, SetArrayFlag, SetType, SetElement, GetArrayFlag, GetType, GetElement
  TInterimMetaRouteUnit step(5, 1, 12, 3, 0, 14, 4);
  EXPECT_EQ(5, step.IDA);
  EXPECT_EQ(1, step.SetArrayFlag);
  EXPECT_EQ(12, step.SetType);
  EXPECT_EQ(3, step.SetElement);
  EXPECT_EQ(0, step.GetArrayFlag);
  EXPECT_EQ(14, step.GetType);
  EXPECT_EQ(4, step.GetElement);
  // BackIDA is no constructor argument. It starts at 0 and has to be set afterwards.
  EXPECT_EQ(0, step.BackIDA);

  // IDA, OutFunc, ArrayFlag, Element
  TLastMetaRouteUnit last(7, 40, 1, 2);
  EXPECT_EQ(7, last.IDA);
  EXPECT_EQ(40, last.OutFunc);
  EXPECT_EQ(1, last.ArrayFlag);
  EXPECT_EQ(2, last.Element);

  // IDT, IDE, IDA
  TEmbedMetaRouteUnit embed(33, 2, 6);
  EXPECT_EQ(33, embed.IDT);
  EXPECT_EQ(2, embed.IDE);
  EXPECT_EQ(6, embed.IDA);
}

TEST(MetaRouteUnit, StepsDifferInAnyOfTheirEightFields) {
  const TInterimMetaRouteUnit base(5, 1, 12, 3, 0, 14, 4);
  using Change = void (*)(TInterimMetaRouteUnit&);
  // Each change moves one field off its base value, for example GetArrayFlag from 0 to 1. A new
  // field in the step needs a row here, or a comparison that misses it would go unnoticed.
  const Change changes[] = {
      [](TInterimMetaRouteUnit& u) { u.IDA = 6; },
      [](TInterimMetaRouteUnit& u) { u.GetType = 0; },
      [](TInterimMetaRouteUnit& u) { u.SetElement = 0; },
      [](TInterimMetaRouteUnit& u) { u.GetElement = 0; },
      [](TInterimMetaRouteUnit& u) { u.SetType = 0; },
      [](TInterimMetaRouteUnit& u) { u.GetArrayFlag = 1; },
      [](TInterimMetaRouteUnit& u) { u.SetArrayFlag = 0; },
      [](TInterimMetaRouteUnit& u) { u.BackIDA = 9; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    TInterimMetaRouteUnit other(5, 1, 12, 3, 0, 14, 4);
    EXPECT_TRUE(SameRouteUnit(&base, &other, false));
    changes[i](other);
    EXPECT_FALSE(SameRouteUnit(&base, &other, false));
    EXPECT_FALSE(SameRouteUnit(&base, &other, true));  // looseness is for last units only
    std::unique_ptr<TMetaRouteUnit> copy = CloneUnit(&other);
    EXPECT_TRUE(SameRouteUnit(&other, copy.get(), false));
  }
}

TEST(MetaRouteUnit, LastUnitsCompareOutFuncOnlyWhenNotLoose) {
  struct Case {
    TLastMetaRouteUnit b;
    bool strictSame;
    bool looseSame;
  };
  const TLastMetaRouteUnit a(7, 40, 1, 2);
  const Case cases[] = {
      {TLastMetaRouteUnit(7, 40, 1, 2), true, true},
      {TLastMetaRouteUnit(7, 41, 1, 2), false, true},
      {TLastMetaRouteUnit(8, 40, 1, 2), false, false},
      {TLastMetaRouteUnit(7, 40, 0, 2), false, false},
      {TLastMetaRouteUnit(7, 40, 1, 3), false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.b.IDA * 1000 + k.b.OutFunc * 10 + k.b.ArrayFlag);
    EXPECT_EQ(k.strictSame, SameRouteUnit(&a, &k.b, false));
    EXPECT_EQ(k.looseSame, SameRouteUnit(&a, &k.b, true));
  }
}

TEST(MetaRouteUnit, SameRouteUnitNeedsTwoUnitsOfOneClass) {
  const TInterimMetaRouteUnit step(1, 0, 0, 0, 0, 0, 0);
  const TLastMetaRouteUnit last(1, 0, 0, 0);
  const TEmbedMetaRouteUnit embed(0, 0, 1);
  const TMetaRouteUnit plain;
  EXPECT_FALSE(SameRouteUnit(nullptr, &step, false));
  EXPECT_FALSE(SameRouteUnit(&step, nullptr, false));
  // Two nulls are not the same unit, whereas SameRoute treats two null routes as the same.
  EXPECT_FALSE(SameRouteUnit(nullptr, nullptr, false));
  EXPECT_FALSE(SameRouteUnit(&step, &last, false));
  EXPECT_FALSE(SameRouteUnit(&last, &embed, true));
  EXPECT_FALSE(SameRouteUnit(&plain, &step, false));
  EXPECT_TRUE(SameRouteUnit(&plain, &plain, false));
  // Called directly across classes, SameAs of a descendant does not read the other's fields.
  EXPECT_FALSE(step.SameAs(last, false));
  EXPECT_TRUE(SameRouteUnit(&embed, CloneUnit(&embed).get(), false));
  EXPECT_FALSE(SameRouteUnit(&embed, std::make_unique<TEmbedMetaRouteUnit>(0, 1, 1).get(), false));
}

TEST(MetaRouteUnit, CloneKeepsTheClass) {
  EXPECT_EQ(nullptr, CloneUnit(nullptr));
  const TInterimMetaRouteUnit step(1, 0, 0, 0, 0, 0, 0);
  const TLastMetaRouteUnit last(1, 0, 0, 0);
  const TEmbedMetaRouteUnit embed(0, 0, 1);
  const TMetaRouteUnit plain;
  for (const TMetaRouteUnit* unit : {static_cast<const TMetaRouteUnit*>(&step),
                                     static_cast<const TMetaRouteUnit*>(&last),
                                     static_cast<const TMetaRouteUnit*>(&embed), &plain}) {
    std::unique_ptr<TMetaRouteUnit> copy = CloneUnit(unit);
    ASSERT_NE(nullptr, copy);
    // typeid of a dereferenced base pointer gives the run-time class, so a clone cut down to the
    // base would fail here.
    EXPECT_EQ(typeid(*unit), typeid(*copy));
    EXPECT_NE(unit, copy.get());
  }
}

// --- paths and routes ----------------------------------------------------------------------

TEST(MetaRoutePath, AddInsertFirstAndAssign) {
  TMetaRoutePath path;
  TInterimMetaRouteUnit* second = path.AddStep(2, 0, 0, 0, 0, 0, 0);
  // Positions start at 1, so 0 can report that nothing was added.
  EXPECT_EQ(0, path.Add(nullptr));
  path.InsertFirst(std::make_unique<TInterimMetaRouteUnit>(1, 0, 0, 0, 0, 0, 0));
  path.InsertFirst(nullptr);
  EXPECT_EQ(3, path.Add(std::make_unique<TInterimMetaRouteUnit>(3, 0, 0, 0, 0, 0, 0)));
  ASSERT_EQ(3, path.Count());
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(n, path.Item(n)->IDA);
  // The pointer from AddStep is still good after the insert moved its step from position 1 to 2.
  EXPECT_EQ(second, path.Item(2));
  EXPECT_THROW(path.Item(4), plat::Exception);
  EXPECT_THROW(path.Item(0), plat::Exception);

  second->BackIDA = 8;
  TMetaRoutePath copy;
  copy.AddStep(99, 0, 0, 0, 0, 0, 0);
  copy.Assign(path);
  ASSERT_EQ(3, copy.Count());
  EXPECT_NE(second, copy.Item(2));
  EXPECT_EQ(8, copy.Item(2)->BackIDA);
  copy.Assign(copy);  // assigning itself keeps the steps
  EXPECT_EQ(3, copy.Count());
}

// Заказ (order) --Клиент (IDA 5)--> Клиент --Адрес (IDA 6)--> Адрес, ending at Город (IDA 7).
std::unique_ptr<TMetaRoute> OrderCityRoute(std::int32_t outFunc = 0) {
  auto route = std::make_unique<TMetaRoute>(7, 0, outFunc, 0);
  route->Path->AddStep(5, 0, 0, 0, 0, 0, 0);
  route->Path->AddStep(6, 0, 0, 0, 0, 0, 0);
  // A value other than the default 0, so that tests can tell whether the count was copied.
  route->TransportCount = 1;
  return route;
}

TEST(MetaRoute, CreateAssignAndClone) {
  TMetaRoute empty;
  EXPECT_EQ(0, empty.Last->IDA);
  EXPECT_EQ(0, empty.Path->Count());
  EXPECT_EQ(0, empty.TransportCount);

  // The route takes the array flag before the functional, while TLastMetaRouteUnit takes the
  // functional first. So (4, 1, 40, 2) here equals (4, 40, 1, 2) there.
  TMetaRoute direct(4, 1, 40, 2);
  EXPECT_TRUE(SameRouteUnit(direct.Last.get(), std::make_unique<TLastMetaRouteUnit>(4, 40, 1, 2).get(),
                            false));
  EXPECT_EQ(0, direct.Path->Count());

  std::unique_ptr<TMetaRoute> route = OrderCityRoute(40);
  direct.Assign(*route);
  // The last argument of SameRoute means strict, the opposite of SameRouteUnit, where true means
  // loose. Check which one is called before changing a flag.
  EXPECT_TRUE(TMetaRoute::SameRoute(&direct, route.get(), true));
  EXPECT_EQ(1, direct.TransportCount);
  EXPECT_NE(route->Path->Item(1), direct.Path->Item(1));

  EXPECT_EQ(nullptr, TMetaRoute::Clone(nullptr));
  std::unique_ptr<TMetaRoute> clone = TMetaRoute::Clone(route.get());
  EXPECT_TRUE(TMetaRoute::SameRoute(clone.get(), route.get(), true));
  // SameRoute ignores TransportCount, so it needs its own check.
  EXPECT_EQ(1, clone->TransportCount);
  clone->Path->Item(2)->GetElement = 3;  // the copy is independent
  EXPECT_EQ(0, route->Path->Item(2)->GetElement);
}

TEST(MetaRoute, SameRoute) {
  struct Case {
    const char* what;
    void (*change)(TMetaRoute&);
    bool strictSame;
    bool looseSame;
  };
  const Case cases[] = {
      {"unchanged", [](TMetaRoute&) {}, true, true},
      {"other outgoing functional", [](TMetaRoute& r) { r.Last->OutFunc = 41; }, false, true},
      {"other end attribute", [](TMetaRoute& r) { r.Last->IDA = 8; }, false, false},
      {"other end element", [](TMetaRoute& r) { r.Last->Element = 1; }, false, false},
      {"other array flag", [](TMetaRoute& r) { r.Last->ArrayFlag = 1; }, false, false},
      {"a step more", [](TMetaRoute& r) { r.Path->AddStep(9, 0, 0, 0, 0, 0, 0); }, false, false},
      {"a step less", [](TMetaRoute& r) { r.Path->Items.Delete(2); }, false, false},
      {"other step", [](TMetaRoute& r) { r.Path->Item(1)->GetType = 3; }, false, false},
      {"other way back", [](TMetaRoute& r) { r.Path->Item(2)->BackIDA = 2; }, false, false},
      {"other transport count", [](TMetaRoute& r) { r.TransportCount = 2; }, true, true},
  };
  std::unique_ptr<TMetaRoute> a = OrderCityRoute(40);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::unique_ptr<TMetaRoute> b = OrderCityRoute(40);
    k.change(*b);
    EXPECT_EQ(k.strictSame, TMetaRoute::SameRoute(a.get(), b.get(), true));
    EXPECT_EQ(k.looseSame, TMetaRoute::SameRoute(a.get(), b.get(), false));
    EXPECT_EQ(k.looseSame, TMetaRoute::SameRoute(b.get(), a.get(), false));
  }
  EXPECT_TRUE(TMetaRoute::SameRoute(nullptr, nullptr, true));
  EXPECT_FALSE(TMetaRoute::SameRoute(a.get(), nullptr, false));
  EXPECT_FALSE(TMetaRoute::SameRoute(nullptr, a.get(), false));
}

// --- route trees ---------------------------------------------------------------------------

std::unique_ptr<TMetaRouteTree> StepNode(std::int32_t ida) {
  return std::make_unique<TMetaRouteTree>(
      std::make_unique<TInterimMetaRouteUnit>(ida, 0, 0, 0, 0, 0, 0));
}

std::unique_ptr<TMetaRouteTree> LastNode(std::int32_t ida, std::int32_t outFunc = 0) {
  return std::make_unique<TMetaRouteTree>(std::make_unique<TLastMetaRouteUnit>(ida, outFunc, 0, 0));
}

// The IDAs of a tree's units in pre-order, with "(" and ")" around children: 0(5(7 8) 6).
std::string Shape(const TMetaRouteTree& node) {
  // The text marks a last unit with an L, a missing unit as 0 and a unit of another class as a
  // question mark. It leaves out OutFunc, so last units that differ only there look alike.
  std::string text;
  if (const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(node.Unit.get()))
    text = std::to_string(step->IDA);
  else if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node.Unit.get()))
    text = "L" + std::to_string(last->IDA);
  else
    text = node.Unit ? "?" : "0";
  if (node.Count() == 0) return text;
  text += "(";
  for (int n = 1; n <= node.Count(); ++n) {
    const TMetaRouteTree* child = node.Child(n);
    // Each call also checks the links of the whole subtree: every child must point back to its
    // parent and hold its 1-based position. A test that compares shapes therefore checks these
    // too.
    EXPECT_EQ(&node, child->Parent);
    EXPECT_EQ(n, child->Index);
    text += (n > 1 ? " " : "") + Shape(*child);
  }
  return text + ")";
}

TEST(MetaRouteTree, ChildrenKeepParentAndIndex) {
  TMetaRouteTree root;
  EXPECT_TRUE(root.isTop());
  EXPECT_EQ(nullptr, root.LastChild());
  root.RemoveLastChild();  // nothing to remove
  EXPECT_EQ(nullptr, root.AddChild(nullptr));
  // The tree owns its nodes and these pointers only borrow them. The first must not be used after
  // DeleteChild(1), nor seven after RemoveLastChild().
  TMetaRouteTree* five = root.AddChild(StepNode(5));
  root.AddChild(StepNode(6));
  TMetaRouteTree* seven = root.AddChild(StepNode(7));
  EXPECT_FALSE(five->isTop());
  EXPECT_EQ(seven, root.LastChild());
  EXPECT_EQ("0(5 6 7)", Shape(root));
  root.DeleteChild(1);
  EXPECT_EQ("0(6 7)", Shape(root));  // Index follows the move
  root.RemoveLastChild();
  EXPECT_EQ("0(6)", Shape(root));
  EXPECT_THROW(root.Child(2), plat::Exception);
  // Having no parent is not enough to be top; a root that gets a unit stops being one.
  root.SetUnit(std::make_unique<TInterimMetaRouteUnit>(1, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(root.isTop());
}

TEST(MetaRouteTree, MakeRoute) {
  TMetaRouteTree root;
  TMetaRouteTree* client = root.AddChild(StepNode(5));
  TMetaRouteTree* address = client->AddChild(StepNode(6));
  TMetaRouteTree* city = address->AddChild(LastNode(7, 40));

  // MakeRoute starts at a node and climbs to the root, yet the steps must come out root first.
  // From city it meets 7, 6 and 5, giving the path 5, 6 and the last unit 7 with functional 40.
  std::unique_ptr<TMetaRoute> route = TMetaRouteTree::MakeRoute(city);
  EXPECT_TRUE(TMetaRoute::SameRoute(route.get(), OrderCityRoute(40).get(), true));
  EXPECT_EQ(0, route->TransportCount);

  // A step directly under the root: that single step, last IDA 0.
  route = TMetaRouteTree::MakeRoute(client);
  ASSERT_EQ(1, route->Path->Count());
  EXPECT_EQ(5, route->Path->Item(1)->IDA);
  EXPECT_EQ(0, route->Last->IDA);

  // A last unit directly under the root: no steps.
  route = TMetaRouteTree::MakeRoute(root.AddChild(LastNode(3)));
  EXPECT_EQ(0, route->Path->Count());
  EXPECT_EQ(3, route->Last->IDA);

  EXPECT_EQ(nullptr, TMetaRouteTree::MakeRoute(nullptr));
  // The root gives an empty route, while a null node gives null.
  route = TMetaRouteTree::MakeRoute(&root);
  EXPECT_EQ(0, route->Path->Count());
  EXPECT_EQ(0, route->Last->IDA);
}

TEST(MetaRouteTree, MakeRouteRefusesAUnitThatIsNoStepOnTheWayUp) {
  TMetaRouteTree root;
  // An embedding unit may sit in a tree, but the path of a route takes interim steps. The climb
  // from 7 passes step 5 and then fails on the class of the embedding unit.
  TMetaRouteTree* embed = root.AddChild(
      std::make_unique<TMetaRouteTree>(std::make_unique<TEmbedMetaRouteUnit>(1, 1, 1)));
  TMetaRouteTree* step = embed->AddChild(StepNode(5));
  EXPECT_THROW_MSG(TMetaRouteTree::MakeRoute(step->AddChild(LastNode(7))), plat::Exception,
                   "Invalid class typecast");
  // A last unit is accepted at the node where the climb starts; as an ancestor it is refused like
  // the embedding unit above.
  TMetaRouteTree* lastAbove = root.AddChild(LastNode(2));
  EXPECT_THROW_MSG(TMetaRouteTree::MakeRoute(lastAbove->AddChild(LastNode(7))), plat::Exception,
                   "Invalid class typecast");
}

TEST(MetaRouteTree, MergeSharesSameStepsAndCopiesOthers) {
  TMetaRouteTree target;
  TMetaRouteTree* t5 = target.AddChild(StepNode(5));
  t5->AddChild(LastNode(7));

  TMetaRouteTree source;
  TMetaRouteTree* s5 = source.AddChild(StepNode(5));
  s5->AddChild(LastNode(7));
  s5->AddChild(LastNode(8));
  TMetaRouteTree* s6 = source.AddChild(StepNode(6));
  s6->AddChild(LastNode(9));

  // The two roots are both tops, so their children are matched. The 5s are equal and are merged
  // one level down, where L7 is found and L8 is added; 6 has no match and is copied with its
  // child.
  EXPECT_TRUE(TMetaRouteTree::Merge(target, source));
  EXPECT_EQ("0(5(L7 L8) 6(L9))", Shape(target));
  EXPECT_EQ("0(5(L7 L8) 6(L9))", Shape(source));
  EXPECT_EQ(t5, target.Child(1));       // shared, not replaced
  EXPECT_NE(s6, target.Child(2));       // a copy
  s6->Child(1)->SetUnit(nullptr);       // the copy is deep
  EXPECT_EQ("0(5(L7 L8) 6(L9))", Shape(target));

  // Merging again adds nothing; merging a tree into itself adds nothing.
  s6->Child(1)->SetUnit(std::make_unique<TLastMetaRouteUnit>(9, 0, 0, 0));
  // The source's 9 was put back just before, so that it equals the target's L9 again. Left empty,
  // it would match nothing there and the shape would grow.
  EXPECT_TRUE(TMetaRouteTree::Merge(target, source));
  EXPECT_TRUE(TMetaRouteTree::Merge(target, target));
  EXPECT_EQ("0(5(L7 L8) 6(L9))", Shape(target));

  // Last units with another outgoing functional are other units.
  TMetaRouteTree other;
  // A merge matches last units strictly: 7 with functional 40 is not 7 with functional 0, so it
  // becomes a third child, printed as L7 again.
  other.AddChild(StepNode(5))->AddChild(LastNode(7, 40));
  EXPECT_TRUE(TMetaRouteTree::Merge(target, other));
  EXPECT_EQ("0(5(L7 L8 L7) 6(L9))", Shape(target));
}

TEST(MetaRouteTree, MergeOfNodes) {
  TMetaRouteTree root;
  std::unique_ptr<TMetaRouteTree> five = StepNode(5);
  five->AddChild(LastNode(7));
  std::unique_ptr<TMetaRouteTree> six = StepNode(6);
  six->AddChild(LastNode(8));

  // One tree is a top and the other is not, which is refused in either order. Two tops, or two
  // nodes with units, are accepted.
  EXPECT_THROW_MSG(TMetaRouteTree::Merge(root, *five), EKRException, "ATree.isTop or isTop");
  EXPECT_THROW_MSG(TMetaRouteTree::Merge(*five, root), EKRException, "ATree.isTop or isTop");
  // For two nodes with units, the units themselves must be equal. 5 and 6 differ, so the result is
  // false and the target keeps its shape.
  EXPECT_FALSE(TMetaRouteTree::Merge(*five, *six));
  EXPECT_EQ("5(L7)", Shape(*five));

  std::unique_ptr<TMetaRouteTree> otherFive = StepNode(5);
  otherFive->AddChild(LastNode(8));
  EXPECT_TRUE(TMetaRouteTree::Merge(*five, *otherFive));
  EXPECT_EQ("5(L7 L8)", Shape(*five));
}

TEST(MetaRouteTree, CloneAndAssignAreDeep) {
  EXPECT_EQ(nullptr, TMetaRouteTree::Clone(nullptr));
  TMetaRouteTree root;
  TMetaRouteTree* five = root.AddChild(StepNode(5));
  five->AddChild(LastNode(7));
  root.AddChild(StepNode(6));

  std::unique_ptr<TMetaRouteTree> copy = TMetaRouteTree::Clone(&root);
  EXPECT_EQ("0(5(L7) 6)", Shape(*copy));
  EXPECT_EQ(nullptr, copy->Parent);
  five->DeleteChild(1);
  EXPECT_EQ("0(5(L7) 6)", Shape(*copy));
  EXPECT_EQ("0(5 6)", Shape(root));

  // Assigning an ancestor's content into its own descendant copies it first.
  TMetaRouteTree* six = root.Child(2);
  six->AddChild(LastNode(9));
  // The target lies inside the source, so clearing it before reading would lose L9. The root's
  // content is 0(5 6(L9)); this node gives up its unit 6 and takes those children, which gives 0(5
  // 0(5 6(L9))).
  six->Assign(root);
  EXPECT_EQ("0(5 0(5 6(L9)))", Shape(root));
  root.Assign(root);
  EXPECT_EQ("0(5 0(5 6(L9)))", Shape(root));
}

// --- embedding paths -----------------------------------------------------------------------

TEST(EmbedPath, StepsAndText) {
  TEmbedPath path;
  EXPECT_EQ(0, path.Len());
  EXPECT_TEXT_EQ("TEmbedPath: ", path.GetText());
  // AddStep takes IDA before IDE, but the unit's constructor takes IDE before IDA. That is why (7,
  // 3, 1) prints ida=3, ide=1, and (40, 2, 5) below prints ida=5, ide=2.
  TEmbedMetaRouteUnit* step = path.AddStep(7, 3, 1);  // IDT, IDA, IDE
  EXPECT_EQ(7, step->IDT);
  EXPECT_EQ(3, step->IDA);
  EXPECT_EQ(1, step->IDE);
  EXPECT_TEXT_EQ("TEmbedPath: idt=7, ida=3, ide=1;  ", path.GetText());
  EXPECT_EQ(2, path.Add(std::make_unique<TEmbedMetaRouteUnit>(40, 2, 5)));
  EXPECT_EQ(0, path.Add(nullptr));
  // Each step ends with a semicolon and two spaces, the last one too, so the exact text includes
  // trailing blanks.
  EXPECT_TEXT_EQ("TEmbedPath: idt=7, ida=3, ide=1;  idt=40, ida=5, ide=2;  ", path.GetText());
  EXPECT_THROW(path.Item(3), plat::Exception);

  EXPECT_EQ(nullptr, TEmbedPath::Clone(nullptr));
  std::unique_ptr<TEmbedPath> copy = TEmbedPath::Clone(&path);
  EXPECT_TEXT_EQ(path.GetText(), copy->GetText());
  EXPECT_NE(path.Item(1), copy->Item(1));
  copy->Item(1)->IDT = 8;
  EXPECT_EQ(7, path.Item(1)->IDT);
  copy->Assign(*copy);
  EXPECT_EQ(2, copy->Len());
  path.Assign(TEmbedPath());
  EXPECT_EQ(0, path.Len());
}

}  // namespace
}  // namespace kr
