#include "designer_om/routes/route_scanner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/model/value_shapes.h"
#include "om_designer_fixture.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

// A condition answering a predicate over the element address (kinds 0 to 5) or the outgoing
// declaration (kinds 6 and 7), writing down what it was asked.
class TProbeCnd : public TCndCustom {
 public:
  KR_CLASS(TProbeCnd, TCndCustom)

  using TPredicate = std::function<bool(const TElemAddr*, const TOutFuncDecl*)>;

  TProbeCnd() = default;
  TProbeCnd(TPredicate predicate, std::vector<std::string>* asked)
      : FPredicate(std::move(predicate)), FAsked(asked) {}

  bool Test(TObject* object) override {
    const auto* address = dynamic_cast<const TElemAddr*>(object);
    const auto* decl = dynamic_cast<const TOutFuncDecl*>(object);
    if (FAsked) {
      if (address)
        FAsked->push_back(std::to_string(address->IDT) + "." + std::to_string(address->IDA) +
                          "[" + std::to_string(address->Element) + "]");
      else if (decl)
        FAsked->push_back("f" + std::to_string(decl->Index));
      else
        FAsked->push_back("?");
    }
    return FPredicate ? FPredicate(address, decl) : true;
  }

 private:
  TPredicate FPredicate;
  std::vector<std::string>* FAsked = nullptr;
};

std::unique_ptr<TCndCustom> Probe(TProbeCnd::TPredicate predicate,
                                  std::vector<std::string>* asked = nullptr) {
  return std::make_unique<TProbeCnd>(std::move(predicate), asked);
}
// Passes every attribute but the given one (by IDA, in any class).
std::unique_ptr<TCndCustom> NotAttr(std::int32_t ida) {
  return Probe([ida](const TElemAddr* a, const TOutFuncDecl*) { return !a || a->IDA != ida; });
}

class RouteScanerTest : public OmDesignerTest {
 protected:
  static constexpr std::int32_t kSuperobject = 4;  // every class's link to the superclass

  // A scanner over the fixture's model trying only the atom equality functional, with every
  // single simple or interval result allowed against the root type; the superclass link is not
  // stepped through, so the trees stay those of the model's own classes.
  std::unique_ptr<TRouteScaner> Scaner(std::int32_t start, bool skipSuperobject = true) {
    auto scaner = std::make_unique<TRouteScaner>(MC());
    scaner->StartType = start;
    scaner->TargetType = 1;
    scaner->ResultShapes = shSingleAny;
    scaner->FuncSet().Mode = ofmListed;
    scaner->FuncSet().Add(ofAtomEqual);
    if (skipSuperobject)
      scaner->AddCondition(rckDescent, NotAttr(kSuperobject), TCndList::opAnd, false);
    return scaner;
  }

  // The tree as one line: a leaf is its attribute's name, "[e]" for an element, "!" for the
  // whole-value flag, ":id" of its functional when funcs is set; a placeholder is "*". An interim
  // node is its attribute's name, "[e]" and "!" of the step, "~e2" and "~!" of the second
  // attribute, ">" and the class stepped into, "^" and the declaring class, "@" and the embedding
  // attribute's name, then its children in braces.
  std::string Text(const TMetaRouteTree& node, const TType& type, bool funcs = false) {
    std::string text;
    for (int i = 1; i <= node.Count(); ++i) {
      const TMetaRouteTree& child = *node.Child(i);
      if (!text.empty()) text += " ";
      if (const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(child.Unit.get())) {
        if (last->IDA == 0 && last->Element == 0 && last->OutFunc == 0 && last->ArrayFlag == 0) {
          text += "*";
          continue;
        }
        text += AttrName(type, last->IDA);
        if (last->Element) text += "[" + std::to_string(last->Element) + "]";
        if (last->ArrayFlag) text += "!";
        if (funcs) text += ":" + std::to_string(last->OutFunc);
        continue;
      }
      const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(child.Unit.get());
      if (!step) {
        text += "?";
        continue;
      }
      text += AttrName(type, step->IDA);
      if (step->GetElement) text += "[" + std::to_string(step->GetElement) + "]";
      if (step->GetArrayFlag) text += "!";
      if (step->SetElement) text += "~" + std::to_string(step->SetElement);
      if (step->SetArrayFlag) text += "~!";
      const TAttr* attr = type.AttrByIDAOrNil(step->IDA);
      const TType* next = step->GetType ? Decl().TypeByIDT(step->GetType)
                                        : (attr ? attr->AType : nullptr);
      text += ">" + (next ? next->Name : std::string("?"));
      if (step->SetType) text += "^" + DeclType(step->SetType).Name;
      if (step->BackIDA) text += "@" + (next ? AttrName(*next, step->BackIDA) : std::string("?"));
      text += "{" + (next ? Text(child, *next, funcs) : std::string("?")) + "}";
    }
    return text;
  }
  static std::string AttrName(const TType& type, std::int32_t ida) {
    const TAttr* attr = type.AttrByIDAOrNil(ida);
    return attr && !attr->Name.empty() ? attr->Name : "#" + std::to_string(ida);
  }
  std::string Run(TRouteScaner& scaner, bool funcs = false) {
    scaner.Run();
    if (!scaner.Tree()) return "<no tree>";
    if (scaner.Tree()->Count() == 0) return "";
    return Text(*scaner.Tree(), DeclType(scaner.StartType), funcs);
  }
};

// --- The output-function set ---------------------------------------------------------------------

TEST(OutFuncSetTest, ModesAnswerTheirIdsAndRefuseWhatTheyCannot) {
  const int registered = FuncManager().OutFuncDecls().Count();
  ASSERT_GT(registered, 7);

  TOutFuncSet set;
  EXPECT_EQ(ofmNone, set.Mode);
  set.Add(7);
  EXPECT_EQ(0, set.Count()) << "ids count only when listed";
  EXPECT_THROW_MSG(set.IdAt(1), EKRException, "Mode = ofmNone");
  EXPECT_THROW_MSG(set.DeclAt(1), EKRException, "Mode = ofmNone");

  set.Mode = ofmAll;
  EXPECT_EQ(registered, set.Count());
  EXPECT_EQ(5, set.IdAt(5));
  ASSERT_TRUE(set.DeclAt(5));
  EXPECT_EQ(5, set.DeclAt(5)->Index);
  EXPECT_ANY_THROW(set.DeclAt(registered + 1));

  set.Mode = ofmListed;
  set.Add(2);
  set.Add(7);
  EXPECT_EQ(3, set.Count());
  EXPECT_EQ((std::vector<std::int32_t>{7, 2, 7}), set.Ids) << "in the order added, duplicates kept";
  EXPECT_EQ(2, set.IdAt(2));
  EXPECT_EQ(7, set.DeclAt(3)->Index);
  EXPECT_THROW_MSG(set.IdAt(4), EKRException, "List index out of bounds (4)");
  EXPECT_THROW_MSG(set.IdAt(0), EKRException, "List index out of bounds (0)");

  set.Mode = 3;
  EXPECT_THROW_MSG(set.Count(), EKRException, "CASE OUT OF RANGE: Mode");
  EXPECT_THROW_MSG(set.IdAt(1), EKRException, "CASE OUT OF RANGE: Mode");
  EXPECT_THROW_MSG(set.DeclAt(1), EKRException, "CASE OUT OF RANGE: Mode");
}

// --- Settings, conditions and runs ---------------------------------------------------------------

TEST_F(RouteScanerTest, NewScanerTriesEveryFunctionalAndDefaultsItsDepthsWhenRun) {
  TRouteScaner scaner(MC());
  EXPECT_EQ(ofmAll, scaner.FuncSet().Mode);
  EXPECT_EQ(0u, scaner.MaxDepth);
  EXPECT_EQ(0u, scaner.MinDepth());
  EXPECT_EQ(0, scaner.ResultShapes);
  EXPECT_FALSE(scaner.EmbedPath());
  EXPECT_FALSE(scaner.Tree());
  EXPECT_FALSE(scaner.TakeTree());
  for (int kind = 0; kind < RouteCndKindCount; ++kind) EXPECT_FALSE(scaner.Conditions(kind));

  scaner.StartType = Chain[0];
  scaner.Run();
  EXPECT_EQ(10u, scaner.MaxDepth);
  EXPECT_EQ(1u, scaner.MinDepth());
  ASSERT_TRUE(scaner.Tree());
}

TEST_F(RouteScanerTest, ConditionListIsMadeOnFirstUseAndKeepsItsOperation) {
  TRouteScaner scaner(MC());
  scaner.AddCondition(rckStep, NotAttr(1), TCndList::opOr, true);
  scaner.AddCondition(rckStep, NotAttr(2), TCndList::opAnd, false);
  TCndList* list = scaner.Conditions(rckStep);
  ASSERT_TRUE(list);
  EXPECT_EQ(TCndList::opOr, list->Operation());
  ASSERT_EQ(2, list->Count());
  EXPECT_TRUE(list->GetCondition(1)->Negate);
  EXPECT_FALSE(list->GetCondition(2)->Negate);

  for (int kind : {-1, 8, 100}) {
    EXPECT_THROW_MSG(scaner.AddCondition(kind, NotAttr(1), TCndList::opAnd, false), EKRException,
                     "CASE OUT OF RANGE: AKind");
    EXPECT_FALSE(scaner.Conditions(kind));
  }
  for (int kind = 0; kind < RouteCndKindCount; ++kind)
    EXPECT_EQ(kind == rckStep, scaner.Conditions(kind) != nullptr) << kind;
}

TEST_F(RouteScanerTest, EachRunMakesAFreshTreeThatCanBeHandedOver) {
  auto scaner = Scaner(Goods);
  scaner->MaxDepth = 1;
  const std::string first = Run(*scaner);
  EXPECT_EQ(first, Run(*scaner)) << "a second run replaces the tree, adding nothing to it";

  std::unique_ptr<TMetaRouteTree> taken = scaner->RunAndTakeTree();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->isTop());
  EXPECT_FALSE(scaner->Tree());
  EXPECT_FALSE(scaner->TakeTree());
  EXPECT_EQ(first, Text(*taken, DeclType(Goods)));
}

TEST_F(RouteScanerTest, ErrorDuringScanPassesOnAndEndsTheRun) {
  auto scaner = Scaner(Goods);
  scaner->AddCondition(rckLeaf, Probe([](const TElemAddr*, const TOutFuncDecl*) -> bool {
                         RaiseError("сбой условия");
                       }),
                       TCndList::opAnd, false);
  EXPECT_THROW_MSG(scaner->Run(), EKRException, "сбой условия");
  EXPECT_FALSE(scaner->Running());
}

// --- What the walk writes ------------------------------------------------------------------------

struct TWalkCase {
  const char* Name;
  std::function<void(RouteScanerTest&, TRouteScaner&)> Setup;
  std::string Expected;
};

// The edge cases of the walk over the fixture's model, each from the class its setup names.
TEST_F(RouteScanerTest, WalkEdgeCases) {
  const auto only = [](std::int32_t ida) {
    return [ida](const TElemAddr* a, const TOutFuncDecl*) { return !a || a->IDA == ida; };
  };
  const std::vector<TWalkCase> cases = {
      {"a class without attributes gives an empty root",
       [this](RouteScanerTest&, TRouteScaner& s) { s.StartType = 10; }, ""},
      {"a class the declaration lacks gives an empty root",
       [this](RouteScanerTest&, TRouteScaner& s) { s.StartType = 9999; }, ""},
      {"a deleted class gives an empty root",
       [this](RouteScanerTest&, TRouteScaner& s) { s.StartType = Model.Archive; }, ""},
      {"a target type the declaration lacks takes no leaf",
       [this](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Goods;
         s.MaxDepth = 1;
         s.TargetType = 9999;
       },
       "Курьеры[1]>Курьер{*} Курьеры[2]>Курьер{*}"},
      {"depth 1: leaves of the start class; each step holds a placeholder and stays; relation, "
       "embedding and plain steps, subclasses depth first, narrowed type",
       [this](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Order;
         s.MaxDepth = 1;
       },
       "Тип Удален Объект суперобъект Сумма Клиент Клиент>Клиент{*} Клиент>ВИП-клиент{*} "
       "Упаковка[1] Упаковка[1]>Ячейка^Заказ{*} Помощники[1] Помощники[2] "
       "Помощники[1]>Курьер{*} Помощники[2]>Курьер{*} Товар Товар>Товар{*} Товар>Книга{*} "
       "Товар>Учебник{*} Товар>Диск{*} Подарок Подарок>Книга{*} Подарок>Учебник{*}"},
      {"NoSubtypes: one node per step",
       [this](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Order;
         s.MaxDepth = 1;
         s.NoSubtypes = true;
         s.AddCondition(rckAttrLeaves, Probe([](auto*, auto*) { return false; }), 0, false);
       },
       "Клиент>Клиент{*} Упаковка[1]>Ячейка^Заказ{*} Помощники[1]>Курьер{*} "
       "Помощники[2]>Курьер{*} Товар>Товар{*} Подарок>Книга{*}"},
      {"MinDepth 2: no leaves on the start class, but the walk descends",
       [this](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Goods;
         s.MaxDepth = 2;
         s.SetMinDepth(2);
       },
       "Курьеры[1]>Курьер{Тип Удален Объект суперобъект Телефон} "
       "Курьеры[2]>Курьер{Тип Удален Объект суперобъект Телефон}"},
      {"array of 3: its elements only",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Client;
         s.MaxDepth = 1;
         s.AddCondition(rckAttrLeaves, Probe(only(Model.Marks)), 0, false);
       },
       "Оценки[1] Оценки[2] Оценки[3] Склады[1]>Склад^Клиент{*} Склады[2]>Склад^Клиент{*} "
       "Склады[3]>Склад^Клиент{*}"},
      {"array of 3 with AllowLists: the whole array too",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Client;
         s.MaxDepth = 1;
         s.AllowLists = true;
         s.AddCondition(rckAttrLeaves, Probe(only(Model.Marks)), 0, false);
         s.AddCondition(rckDescent, Probe(only(Model.Marks)), 0, false);
       },
       "Оценки! Оценки[1] Оценки[2] Оценки[3]"},
      {"array of 3 from a whole array: the whole array too, and whole steps",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Client;
         s.MaxDepth = 1;
         s.StartInWholeArray = true;
         s.AddCondition(rckAttrLeaves, Probe(only(Model.Marks)), 0, false);
       },
       "Оценки! Оценки[1] Оценки[2] Оценки[3] Склады!>Склад^Клиент{*} "
       "Склады[1]>Склад^Клиент{*} Склады[2]>Склад^Клиент{*} Склады[3]>Склад^Клиент{*}"},
      {"an array functional reads element 0 only, without the whole-value flag",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Client;
         s.MaxDepth = 1;
         s.ResultShapes = shAnything;
         s.AllowParamFuncs = true;
         s.FuncSet().Ids = {103};
         s.AddCondition(rckAttrLeaves, Probe(only(Model.Marks)), 0, false);
         s.AddCondition(rckDescent, Probe(only(Model.Marks)), 0, false);
       },
       "Оценки"},
      {"NoElementExpansion without AllowLists: the array of classes is not entered",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Order;
         s.MaxDepth = 1;
         s.NoElementExpansion = true;
         s.AddCondition(rckAttrLeaves, Probe(only(OrderHelpers)), 0, false);
         s.AddCondition(rckDescent, Probe(only(OrderHelpers)), 0, false);
       },
       "Помощники[1] Помощники[2]"},
      {"NoElementExpansion with AllowLists: the array of classes entered once, as a whole",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Order;
         s.MaxDepth = 1;
         s.NoElementExpansion = true;
         s.AllowLists = true;
         s.AddCondition(rckAttrLeaves, Probe(only(OrderHelpers)), 0, false);
         s.AddCondition(rckDescent, Probe(only(OrderHelpers)), 0, false);
       },
       "Помощники! Помощники[1] Помощники[2] Помощники!>Курьер{*}"},
      {"a list end whose other end is an array: a leaf per element of that array too",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Courier;
         s.MaxDepth = 1;
         s.AllowLists = true;
         s.ResultShapes = shAnything;
         s.FuncSet().Ids = {ofListEqual};
         s.AddCondition(rckDescent, Probe(only(0)), 0, false);
       },
       "Товары Товары[1] Товары[2]"},
      {"a relation step through a list whose other end is an array: whole and per element",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Courier;
         s.MaxDepth = 1;
         s.AllowLists = true;
         s.NoSubtypes = true;
         s.AddCondition(rckAttrLeaves, Probe(only(0)), 0, false);
       },
       "Товары~!>Товар{*} Товары~1>Товар{*} Товары~2>Товар{*}"},
      {"after a plain step the own path is left: no second whole flag, no declaring class",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Order;
         s.MaxDepth = 2;
         s.AllowLists = true;
         s.NoSubtypes = true;
         s.NoElementExpansion = true;
         s.AddCondition(rckAttrLeaves, Probe(only(0)), 0, false);
         s.AddCondition(rckDescent, Probe([this](const TElemAddr* a, auto*) {
                          return a->IDA == OrderHelpers || a->IDA == CourierGoods;
                        }),
                        0, false);
       },
       "Помощники!>Курьер{Товары>Товар{*}}"},
      {"a class embedded in two owners: one superobject step per owner, with its subclasses",
       [this](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Cell;
         s.MaxDepth = 1;
       },
       "Тип Удален Объект суперобъект Код MountPoint MountPoint~1>Заказ@Упаковка{*} "
       "MountPoint~1>Склад@Ячейка{*}"},
      {"an inherited step attribute names its class as the declaring one",
       [this, only](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Model.Vip;
         s.MaxDepth = 1;
         s.AllowLists = true;
         s.AddCondition(rckAttrLeaves, Probe(only(0)), 0, false);
         s.AddCondition(rckDescent, Probe(only(Model.Orders)), 0, false);
       },
       "Заказы>Заказ^ВИП-клиент{*}"},
      {"childless steps are pruned",
       [this](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Goods;
         s.MaxDepth = 2;
         s.AddCondition(rckLeaf, Probe([this](const TElemAddr* a, auto*) {
                          return a->IDT == Goods;
                        }),
                        0, false);
       },
       "Тип Удален Объект суперобъект Цена Курьеры[1] Курьеры[2]"},
      {"no functional to try: steps only",
       [this](RouteScanerTest&, TRouteScaner& s) {
         s.StartType = Goods;
         s.MaxDepth = 1;
         s.FuncSet().Mode = ofmNone;
       },
       "Курьеры[1]>Курьер{*} Курьеры[2]>Курьер{*}"},
  };
  for (const TWalkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto scaner = Scaner(Model.Client);
    c.Setup(*this, *scaner);
    EXPECT_TEXT_EQ(c.Expected, Run(*scaner));
    ASSERT_TRUE(scaner->Tree());
  }
}

TEST_F(RouteScanerTest, SubclassWithTwoAncestorsInTheTreeGetsOneNode) {
  MC().Alter([this] { MC().AddAncestor(Textbook, Disc); });
  auto scaner = Scaner(Model.Order);
  scaner->MaxDepth = 1;
  scaner->AddCondition(rckAttrLeaves, Probe([](auto*, auto*) { return false; }), 0, false);
  scaner->AddCondition(rckDescent, Probe([this](const TElemAddr* a, auto*) {
                         return a->IDA == OrderGoods;
                       }),
                       0, false);
  EXPECT_TEXT_EQ("Товар>Товар{*} Товар>Книга{*} Товар>Учебник{*} Товар>Диск{*}", Run(*scaner));
}

// The superclass lists the objects of every class; the lists of subclasses have no other end
// (the subclass's link to the superclass is its parent's).
TEST_F(RouteScanerTest, RelationEndWithoutOtherEndIsReadAndSteppedThrough) {
  std::int32_t vipList = 0;
  TAttr* attr = nullptr;
  while (DeclType(30).NextAttr(attr))
    if (attr->AType && attr->AType->IDT == Model.Vip && TMetaConstructor::IsRelationAttr(attr))
      vipList = attr->IDA;
  ASSERT_NE(0, vipList);
  auto scaner = Scaner(30);
  scaner->MaxDepth = 1;
  scaner->AllowLists = true;
  scaner->ResultShapes = shAnything;
  scaner->FuncSet().Ids = {ofListEqual};
  const auto only = [vipList](const TElemAddr* a, auto*) { return a->IDA == vipList; };
  scaner->AddCondition(rckAttrLeaves, Probe(only), 0, false);
  scaner->AddCondition(rckDescent, Probe(only), 0, false);
  const std::string name = "#" + std::to_string(vipList);
  EXPECT_TEXT_EQ(name + " " + name + ">ВИП-клиент{*}", Run(*scaner));
}

TEST_F(RouteScanerTest, DefaultDepthCutsTheChainWithAPlaceholderAtTen) {
  auto scaner = Scaner(Chain[0]);
  scaner->Run();
  const TMetaRouteTree* node = scaner->Tree();
  for (int level = 1; level <= 10; ++level) {
    ASSERT_TRUE(node);
    const TMetaRouteTree* next = nullptr;
    int leaves = 0;
    for (int i = 1; i <= node->Count(); ++i) {
      const TMetaRouteTree* child = node->Child(i);
      if (const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(child->Unit.get())) {
        EXPECT_EQ(ChainNext[level - 1], step->IDA) << level;
        next = child;
      } else {
        ++leaves;
      }
    }
    EXPECT_EQ(6, leaves) << "the link's own attributes, its reference too, at level " << level;
    node = next;
  }
  ASSERT_TRUE(node) << "the tenth step";
  ASSERT_EQ(1, node->Count());
  const auto* placeholder = dynamic_cast<const TLastMetaRouteUnit*>(node->Child(1)->Unit.get());
  ASSERT_TRUE(placeholder);
  EXPECT_TRUE(SameRouteUnit(placeholder, std::make_unique<TLastMetaRouteUnit>().get(), false));
}

// Kinds 0 to 5 are asked about element addresses, 6 and 7 about declarations, each at its point.
TEST_F(RouteScanerTest, EachConditionKindIsAskedAtItsPoint) {
  const auto at = [this](std::int32_t ida) {
    return std::to_string(Courier) + "." + std::to_string(ida) + "[0]";
  };
  const std::vector<std::string> all = {at(1), at(2), at(3), at(4), at(5), at(6)};
  const std::vector<std::string> leaves = {at(1), at(2), at(3), at(4), at(5)};
  const std::vector<std::vector<std::string>> expected = {
      all,                               // 0: every attribute, before its leaves
      leaves,                            // 1: every leaf
      all,                               // 2: every attribute at depth 1
      leaves,                            // 3: every leaf at depth 1
      {at(3), at(4), at(6)},             // 4: the class-valued attributes
      {at(4)},                           // 5: the one step taken (SELF and the list are not)
      {"f1", "f1", "f1", "f1", "f1"},    // 6: the functional, where it fits the attribute
      {"f1", "f1", "f1", "f1", "f1", "f1"},  // 7: the functional, for every attribute
  };
  for (int kind = 0; kind < RouteCndKindCount; ++kind) {
    SCOPED_TRACE(kind);
    std::vector<std::string> asked;
    auto scaner = Scaner(Courier, false);
    scaner->MaxDepth = 1;
    scaner->AddCondition(kind, Probe(nullptr, &asked), TCndList::opAnd, false);
    scaner->Run();
    EXPECT_EQ(expected[static_cast<std::size_t>(kind)], asked);
  }

  // Deeper: kinds 2 and 3 stay on the start class; kind 0 waits for MinDepth.
  const std::string goods = std::to_string(Goods) + ".";
  const auto classesAsked = [&](int kind, std::uint32_t minDepth) {
    std::vector<std::string> asked;
    auto scaner = Scaner(Goods);
    scaner->MaxDepth = 2;
    scaner->SetMinDepth(minDepth);
    scaner->AddCondition(kind, Probe(nullptr, &asked), TCndList::opAnd, false);
    scaner->Run();
    std::set<std::string> classes;
    for (const std::string& a : asked) classes.insert(a.substr(0, a.find('.') + 1));
    return classes;
  };
  const std::string courier = std::to_string(Courier) + ".";
  EXPECT_EQ((std::set<std::string>{goods, courier}), classesAsked(rckAttrLeaves, 1));
  EXPECT_EQ((std::set<std::string>{goods, courier}), classesAsked(rckLeaf, 1));
  EXPECT_EQ((std::set<std::string>{goods}), classesAsked(rckTopAttr, 1));
  EXPECT_EQ((std::set<std::string>{goods}), classesAsked(rckTopLeaf, 1));
  EXPECT_EQ((std::set<std::string>{courier}), classesAsked(rckAttrLeaves, 2));
}

// What a refusing condition of each kind takes out of the walk from "Товар" with lists allowed.
TEST_F(RouteScanerTest, EachConditionKindPrunesAtItsPoint) {
  const std::string all =
      "Тип Удален Объект суперобъект Цена Курьеры! Курьеры[1] Курьеры[2] Курьеры!>Курьер{*} "
      "Курьеры[1]>Курьер{*} Курьеры[2]>Курьер{*}";
  const std::string steps = "Курьеры!>Курьер{*} Курьеры[1]>Курьер{*} Курьеры[2]>Курьер{*}";
  const auto notCouriers = [this](const TElemAddr* a, const TOutFuncDecl*) {
    return a->IDA != GoodsCouriers;
  };
  const auto notSecond = [this](const TElemAddr* a, const TOutFuncDecl*) {
    return a->IDA != GoodsCouriers || a->Element != 2;
  };
  const auto notFirst = [this](const TElemAddr* a, const TOutFuncDecl*) {
    return a->IDA != GoodsCouriers || a->Element != 1;
  };
  const auto noDecl = [](const TElemAddr*, const TOutFuncDecl* d) { return d == nullptr; };
  struct TCase {
    int Kind;
    TProbeCnd::TPredicate Refuse;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {rckAttrLeaves, notCouriers, "Тип Удален Объект суперобъект Цена " + steps},
      {rckLeaf, notSecond,
       "Тип Удален Объект суперобъект Цена Курьеры! Курьеры[1] " + steps},
      {rckTopAttr, notCouriers, "Тип Удален Объект суперобъект Цена"},
      {rckTopLeaf, notSecond,
       "Тип Удален Объект суперобъект Цена Курьеры! Курьеры[1] " + steps},
      {rckDescent, notCouriers,
       "Тип Удален Объект суперобъект Цена Курьеры! Курьеры[1] Курьеры[2]"},
      {rckStep, notFirst,
       "Тип Удален Объект суперобъект Цена Курьеры! Курьеры[1] Курьеры[2] "
       "Курьеры!>Курьер{*} Курьеры[2]>Курьер{*}"},
      {rckFuncResult, noDecl, steps},
      {rckFunc, noDecl, steps},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    auto scaner = Scaner(Goods);
    scaner->MaxDepth = 1;
    scaner->AllowLists = true;
    EXPECT_TEXT_EQ(all, Run(*scaner));
    scaner->AddCondition(c.Kind, Probe(c.Refuse), TCndList::opAnd, false);
    EXPECT_TEXT_EQ(c.Expected, Run(*scaner));
  }
}

TEST_F(RouteScanerTest, AttributeAskedAsAWholeDoesNotSeeTheElementOfTheAttributeBefore) {
  // "Оценки" leaves end at element 3 and "Склады" steps at element 3: the next attributes are
  // still asked about as a whole.
  std::vector<std::string> asked;
  auto scaner = Scaner(Model.Client);
  scaner->MaxDepth = 1;
  scaner->AddCondition(rckAttrLeaves, Probe(nullptr, &asked), TCndList::opAnd, false);
  scaner->AddCondition(rckDescent, Probe(nullptr, &asked), TCndList::opAnd, false);
  scaner->Run();
  ASSERT_FALSE(asked.empty());
  for (const std::string& a : asked) EXPECT_EQ("[0]", a.substr(a.find('['))) << a;
}

// Which functionals make leaves on one attribute of "Клиент" (depth 1).
TEST_F(RouteScanerTest, FunctionalTests) {
  struct TCase {
    const char* Name;
    std::int32_t Attr;
    std::vector<std::int32_t> Ids;
    std::function<void(TRouteScaner&)> Setup;
    std::string Expected;
  };
  const std::int32_t name = Model.Name, marks = Model.Marks;
  const std::vector<TCase> cases = {
      {"usage flags 1 and 4 are never tried, 2 is", name, {1, 4, 10, 20, 27}, nullptr,
       "Имя:1 Имя:4"},
      {"input type: a string functional on a string, not on numbers", name, {76, 51}, nullptr,
       "Имя:76"},
      {"input type: a number functional on numbers, not on a string", marks, {76, 51}, nullptr,
       "Оценки[1]:51 Оценки[2]:51 Оценки[3]:51"},
      {"value shape: a list functional on a single value", name, {ofListEqual, 4}, nullptr,
       "Имя:4"},
      {"target type: a string result where numbers are asked", name, {1},
       [](TRouteScaner& s) { s.TargetType = 14; }, ""},
      {"target type: a number result where numbers are asked", marks, {1},
       [](TRouteScaner& s) { s.TargetType = 14; }, "Оценки[1]:1 Оценки[2]:1 Оценки[3]:1"},
      {"no target type: any result", name, {1}, [](TRouteScaner& s) { s.TargetType = 0; },
       "Имя:1"},
      {"result shape outside ResultShapes", name, {1},
       [](TRouteScaner& s) { s.ResultShapes = shListSimple; }, ""},
      {"ContextOnly: only functionals with the context flag", name, {1, 3, 71},
       [](TRouteScaner& s) {
         s.ContextOnly = true;
         s.AllowParamFuncs = true;
       },
       "Имя:3 Имя:71"},
      {"functionals with near or far parameters only when allowed", name, {4, 3, 6, 84},
       nullptr, "Имя:4"},
      {"functionals with near or far parameters, allowed", name, {4, 3, 6, 84},
       [](TRouteScaner& s) { s.AllowParamFuncs = true; }, "Имя:4 Имя:3 Имя:6 Имя:84"},
      {"listed ids are tried in their order, duplicates too", name, {4, 1, 4}, nullptr,
       "Имя:4 Имя:1 Имя:4"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto scaner = Scaner(Model.Client);
    scaner->MaxDepth = 1;
    scaner->FuncSet().Ids = c.Ids;
    const std::int32_t attr = c.Attr;
    scaner->AddCondition(rckAttrLeaves,
                         Probe([attr](const TElemAddr* a, auto*) { return a->IDA == attr; }), 0,
                         false);
    scaner->AddCondition(rckDescent, Probe([](auto*, auto*) { return false; }), 0, false);
    if (c.Setup) c.Setup(*scaner);
    EXPECT_TEXT_EQ(c.Expected, Run(*scaner, true));
  }
}

// An embedding path pins, per depth, the class, attribute and element a route may take.
TEST_F(RouteScanerTest, EmbeddingPath) {
  struct TCase {
    const char* Name;
    std::int32_t Start;
    std::function<std::unique_ptr<TEmbedPath>(RouteScanerTest&)> Path;
    bool Lists;
    std::string Expected;
  };
  const auto path = [](std::int32_t idt, std::int32_t ida, std::int32_t ide) {
    return [=](RouteScanerTest&) {
      auto p = std::make_unique<TEmbedPath>();
      p->AddStep(idt, ida, ide);
      return p;
    };
  };
  const std::vector<TCase> cases = {
      {"no path: both owners", Cell, nullptr, false,
       "MountPoint~1>Заказ@Упаковка{*} MountPoint~1>Склад@Ячейка{*}"},
      {"the owner and attribute of the path", Cell, path(Model.Store, StoreCell, 1), false,
       "MountPoint~1>Склад@Ячейка{*}"},
      {"an owner class descending from the path's class passes", Cell, path(31, StoreCell, 1),
       false, "MountPoint~1>Склад@Ячейка{*}"},
      {"the path's element 0: the whole array only", Cell, path(Model.Store, StoreCell, 0), true,
       "MountPoint~!>Склад@Ячейка{*}"},
      {"the path's element: the whole array still passes, another element does not", Cell,
       path(Model.Store, StoreCell, 2), true, "MountPoint~!>Склад@Ячейка{*}"},
      {"the right class through another attribute fails", Cell,
       path(Model.Store, Model.Address, 1), false, ""},
      {"descent passes through the relation end whose opposite is the path's attribute",
       Model.Order, path(Cell, CellOwner, 1), false, "Упаковка[1]>Ячейка^Заказ{*}"},
      {"a path of another class lets no relation through", Model.Order,
       path(Courier, CellOwner, 1), false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto scaner = Scaner(c.Start);
    scaner->MaxDepth = 1;
    scaner->AllowLists = c.Lists;
    scaner->NoSubtypes = true;
    scaner->AddCondition(rckAttrLeaves, Probe([](auto*, auto*) { return false; }), 0, false);
    if (c.Path) scaner->SetEmbedPath(c.Path(*this));
    EXPECT_TEXT_EQ(c.Expected, Run(*scaner));
  }

  // The path covers its own depths only: one step long, it leaves depth 2 free.
  auto scaner = Scaner(Model.Order);
  scaner->MaxDepth = 2;
  scaner->NoSubtypes = true;
  scaner->AddCondition(rckAttrLeaves, Probe([](auto*, auto*) { return false; }), 0, false);
  scaner->SetEmbedPath(path(Cell, CellOwner, 1)(*this));
  EXPECT_TEXT_EQ("Упаковка[1]>Ячейка^Заказ{MountPoint~1>Заказ@Упаковка{*} "
                 "MountPoint~1>Склад@Ячейка{*}}",
                 Run(*scaner));
}

}  // namespace
}  // namespace kr::test
