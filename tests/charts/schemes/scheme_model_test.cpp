/*
 * Exercises the scheme object model, from making elements to deleting them and to the registries
 * of commands and entity classes. The manager's New functions return elements that belong to no
 * tree yet; Place hands them to the fixture's root, and the raw pointers it returns are valid
 * until the element, or an ancestor of it, is deleted. Elements refer to one another by id, so
 * selection, partner lookup and deletion depend on a search from the root. Captions are read from
 * the declaration that SetUp opens. The command and class registries are reached through static or
 * free functions, not through the fixture's objects.
 */
#include "charts/schemes/scheme_model.h"

#include <gtest/gtest.h>

#include <cctype>

#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "scheme_fixture.h"

namespace kr::test {
namespace {

// A class outside the scheme entities.
class TClassListTestForeign : public TObject {
 public:
  KR_ROOT_CLASS(TClassListTestForeign)
};

using SchemeModelTest = SchemeTest;

TEST_F(SchemeModelTest, NewIdsAreBracedUpperCaseGuidsOfThirtyEightCharacters) {
  auto a = M.NewElement(skRect);
  auto b = M.NewElement(skRect);
  for (const auto* element : {a.get(), b.get()}) {
    const std::string& id = element->Id();
    // Stops the test on a wrong length, because front, back and substr below need a string that is
    // not empty.
    ASSERT_EQ(38u, id.size()) << id;
    EXPECT_EQ('{', id.front());
    EXPECT_EQ('}', id.back());
    // Skips the two braces: 38 - 2 = 36 characters, which in a GUID are 32 hex digits and 4
    // dashes. A dash is accepted at any position. The cast matters because isdigit is undefined
    // for a negative char.
    for (char c : id.substr(1, 36))
      EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) ||
                  (c >= 'A' && c <= 'F'))
          << id;
  }
  // Ids have to differ even within one kind, since FindById, the selection and PartnerId tell
  // elements apart by nothing else.
  EXPECT_NE(a->Id(), b->Id());
}

TEST_F(SchemeModelTest, KindsGiveTheirEntityCaptionAndDefaultSize) {
  struct Case {
    std::uint8_t kind;
    const char* caption;
    double width, height;
  };
  // NewElement gets only a kind, so the class and the attribute have no IDT or IDA to look up and
  // their captions are empty. The scheme reference shows its bare prefix, trailing space included,
  // for want of a file name.
  const Case cases[] = {{skScheme, "Новая схема", 50, 50}, {skRect, "Text", 200, 50},
                        {skClass, "", 500, 300},           {skAttr, "", 300, 60},
                        {skSchemeRef, "Переход: ", 500, 50}, {skRelationPoint1, "", 60, 60},
                        {skRelationPoint2, "", 60, 60},     {skArrow, "Arrow", 50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto element = M.NewElement(c.kind);
    EXPECT_EQ(c.kind, element->Kind());
    EXPECT_TEXT_EQ(c.caption, element->Entity()->GetCaption());
    EXPECT_EQ(c.width, element->Entity()->GetDefaultWidth());
    EXPECT_EQ(c.height, element->Entity()->GetDefaultHeight());
  }
  // The kind is a plain byte, so a value without an element can be passed in; 0 and 255 are the
  // limits of its range. The answer is an exception, not a null element.
  for (std::uint8_t kind : {0, 5, 10, 255})
    EXPECT_THROW_MSG(M.NewElement(kind), Exception, "Не реализовано");
}

TEST_F(SchemeModelTest, ClassesAndAttributesAreCaptionedFromTheCurrentDeclaration) {
  auto cls = M.NewClass(P, Model.Client);
  EXPECT_TEXT_EQ("Клиент", cls->Name());
  struct Case {
    std::int32_t idt, ida, element;
    const char* caption;
  };
  // Element 0 stands for the attribute as a whole; element 2 of "Оценки" adds a dot and the
  // element's own name. Ids that lead to nothing give an empty text and raise nothing.
  const Case cases[] = {
      {Model.Client, Model.Name, 0, "Имя"},
      {Model.Client, Model.Marks, 0, "Оценки"},
      {Model.Client, Model.Marks, 2, "Оценки.Вторая"},
      {Model.Client, 9999, 0, ""},       // no such attribute
      {9999, Model.Name, 0, ""},         // no such class
      {Model.Archive, 1, 0, ""},         // a deleted class
  };
  for (const Case& c : cases) {
    // A bare entity, with no element or manager around it, is enough: the caption follows from
    // these three numbers and the open declaration.
    TKRSchemeEntityAttr attr;
    attr.IDT = c.idt;
    attr.IDA = c.ida;
    attr.Element = c.element;
    EXPECT_TEXT_EQ(c.caption, attr.GetCaption()) << c.idt << "/" << c.ida << "/" << c.element;
  }
  TKRSchemeEntityClass archive;
  archive.IDT = Model.Archive;
  EXPECT_TEXT_EQ("", archive.GetCaption());
  EXPECT_TEXT_EQ("Имя", M.NewAttr(P, Model.Client, Model.Name)->Name());
}

TEST_F(SchemeModelTest, SchemeReferenceKeepsTheFirstThirtyEightCharacters) {
  const std::string longName(50, 'x');
  // The cut counts the extension too: 50 + 4 = 54 characters go in and the first 38 stay, all of
  // them 'x', so ".krs" is lost. The caption is built from the shortened name.
  auto ref = M.NewSchemeRef(P, longName + ".krs");
  const auto* entity = static_cast<TKRSchemeEntitySchemeRef*>(ref->Entity());
  EXPECT_EQ(longName.substr(0, 38), entity->FileName);
  EXPECT_TEXT_EQ("Переход: " + longName.substr(0, 38), ref->Name());
}

TEST_F(SchemeModelTest, PlacedElementsKnowTheirParentAndAreFoundByExactId) {
  auto* cls = PutClass(Model.Client);
  auto* attr = PutAttr(cls, Model.Name);
  EXPECT_EQ(Root.get(), cls->Parent());
  EXPECT_EQ(Root->Id(), cls->ParentId());
  EXPECT_EQ(cls, attr->Parent());
  EXPECT_EQ(cls->Id(), attr->ParentId());

  // The search goes down through the levels, here root, class, attribute, and the next line shows
  // that it also tests the element it starts from.
  EXPECT_EQ(attr, M.FindById(Root.get(), attr->Id()));
  EXPECT_EQ(Root.get(), M.FindById(Root.get(), Root->Id()));
  std::string lower = attr->Id();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_NE(lower, attr->Id());  // a GUID has letters
  // Ids are compared with case and at full length: neither the lower-case form nor the first 37 of
  // the 38 characters finds the element.
  EXPECT_EQ(nullptr, M.FindById(Root.get(), lower));
  EXPECT_EQ(nullptr, M.FindById(Root.get(), attr->Id().substr(0, 37)));
}

TEST_F(SchemeModelTest, SelectionResolvesFromTheRootAndCountsDescendants) {
  auto* cls = PutClass(Model.Client);
  for (std::int32_t ida : {Model.Name, Model.Marks, Model.Dotted}) PutAttr(cls, ida);
  auto* text = Place(M.NewText(P));

  Select({cls});
  EXPECT_EQ(cls, P.FirstSelected());
  EXPECT_EQ(nullptr, P.SecondSelected());
  // The total takes in what lies under the selected element: the class and its three attributes
  // make 4. Selecting the text as well makes 5 below.
  EXPECT_EQ(4, P.SelectedTotal());

  Select({cls, text});
  EXPECT_EQ(text, P.SecondSelected());
  EXPECT_EQ(5, P.SelectedTotal());

  Selection.Clear();
  // The selection stores ids, not pointers, so it can hold one that no element has. Such an id
  // still counts as 1 in both SelectedCount and SelectedTotal, while FirstSelected gives null.
  Selection.Add("{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(1, P.SelectedCount());
  EXPECT_EQ(nullptr, P.FirstSelected());
  EXPECT_EQ(1, P.SelectedTotal());
  Selection.Clear();
  EXPECT_EQ(nullptr, P.FirstSelected());
  EXPECT_EQ(0, P.SelectedTotal());
}

TEST_F(SchemeModelTest, RelationEndsNameTheReverseAttributeAndEachOther) {
  // Only the first end's class and attribute are passed in. Those of the second come from the
  // declaration, where "Клиент"."Заказы" is the reverse of "Заказ"."Клиент"; the element number 2
  // is copied to both ends.
  auto ends = M.NewRelation(Model.Order, Model.OrderClient, 2);
  const auto* p1 = static_cast<TKRSchemeEntityRelationPoint*>(ends.first->Entity());
  const auto* p2 = static_cast<TKRSchemeEntityRelationPoint*>(ends.second->Entity());
  EXPECT_EQ(skRelationPoint1, ends.first->Kind());
  EXPECT_EQ(skRelationPoint2, ends.second->Kind());
  EXPECT_EQ(Model.Order, p1->IDT);
  EXPECT_EQ(Model.OrderClient, p1->IDA);
  EXPECT_EQ(Model.Client, p2->IDT);
  EXPECT_EQ(Model.Orders, p2->IDA);
  EXPECT_EQ(2, p1->Element);
  EXPECT_EQ(2, p2->Element);
  // The ends carry each other's id from the moment they are made, so PutRelation only has to place
  // them and does no linking.
  EXPECT_EQ(ends.second->Id(), p1->PartnerId);
  EXPECT_EQ(ends.first->Id(), p2->PartnerId);
  EXPECT_EQ("", ends.first->Name());

  // Not a relation end: no reverse attribute to make the second end from.
  EXPECT_THROW(M.NewRelation(Model.Client, Model.Name, 0), Exception);
  // An unknown class raises here, whereas GetCaption answers it with an empty text.
  EXPECT_THROW(M.NewRelation(9999, 1, 0), Exception);
}

// Which element of the fixture's relation scheme is deleted.
enum class Victim { End1, End2, ClassOfEnd1, ClassOfEnd2, BothEnds };

TEST_F(SchemeModelTest, DeletingEitherSideOfARelationRemovesTheWholeRelation) {
  for (Victim victim :
       {Victim::End1, Victim::End2, Victim::ClassOfEnd1, Victim::ClassOfEnd2, Victim::BothEnds}) {
    SCOPED_TRACE(static_cast<int>(victim));
    // Each round starts from an empty root; the element pointers of the round before are dead from
    // here on.
    Root->ClearChildren();
    auto* order = PutClass(Model.Order);
    auto* client = PutClass(Model.Client);
    // These two attributes take no part in the relation and show that a deletion removes no more
    // than it should.
    auto* total = PutAttr(order, Model.Total);
    auto* name = PutAttr(client, Model.Name);
    auto [end1, end2] = PutRelation(order, Model.OrderClient, client);
    switch (victim) {
      case Victim::End1: M.Delete(*Root, end1); break;
      case Victim::End2: M.Delete(*Root, end2); break;
      case Victim::ClassOfEnd1: M.Delete(*Root, order); break;
      case Victim::ClassOfEnd2: M.Delete(*Root, client); break;
      case Victim::BothEnds: {
        // The id is copied first because deleting end1 frees end2 as well, and end2 must not be
        // read after that.
        const std::string second = end2->Id();
        M.Delete(*Root, end1);
        // The second is gone with the first: its id names nothing any more.
        EXPECT_EQ(nullptr, M.FindById(Root.get(), second));
        break;
      }
    }
    const bool orderGone = victim == Victim::ClassOfEnd1;
    const bool clientGone = victim == Victim::ClassOfEnd2;
    // The flags count as 0 or 1: deleting a class leaves 2 - 1 = 1 child, deleting an end leaves
    // both classes.
    EXPECT_EQ(2 - orderGone - clientGone, Root->ChildCount());
    // A deleted class leaves a dangling pointer, so only a surviving one is looked into. It must
    // have lost its relation end and kept its plain attribute; Child counts from 1.
    if (!orderGone) {
      ASSERT_EQ(1, order->ChildCount());
      EXPECT_EQ(total, order->Child(1));
    }
    if (!clientGone) {
      ASSERT_EQ(1, client->ChildCount());
      EXPECT_EQ(name, client->Child(1));
    }
  }
}

TEST_F(SchemeModelTest, APartnerIdThatNamesNoOtherRelationEndIsNoPartner) {
  // A damaged scheme can name anything as partner: the element itself, its own class, the root,
  // a class. None of these is taken along, and the deletion frees the end alone.
  struct Case {
    const char* what;
    int target;  // 0 itself, 1 its class, 2 the root, 3 another class
  };
  for (const Case& c : {Case{"itself", 0}, Case{"its class", 1}, Case{"the root", 2},
                        Case{"another class", 3}}) {
    SCOPED_TRACE(c.what);
    Root->ClearChildren();
    auto* cls = PutClass(Model.Order);
    auto* other = PutClass(Model.Client);
    auto* end = Place(M.NewElement(skRelationPoint1), cls);
    auto* point = static_cast<TKRSchemeEntityCutomPoint*>(end->Entity());
    const TKRSchemeElementCustom* targets[] = {end, cls, Root.get(), other};
    point->PartnerId = targets[c.target]->Id();
    EXPECT_EQ(nullptr, M.FindPartner(*Root, *end));
    M.Delete(*Root, end);
    // Both classes stay, though in three of the cases the partner id named one of them or the root
    // above them.
    EXPECT_EQ(2, Root->ChildCount());
    EXPECT_EQ(0, cls->ChildCount());
  }
  // Two ends that name each other inside one class: both go, the class stays.
  Root->ClearChildren();
  auto* cls = PutClass(Model.Order);
  auto* a = Place(M.NewElement(skRelationPoint1), cls);
  auto* b = Place(M.NewElement(skRelationPoint2), a);  // nested: a is b's ancestor
  static_cast<TKRSchemeEntityCutomPoint*>(a->Entity())->PartnerId = b->Id();
  static_cast<TKRSchemeEntityCutomPoint*>(b->Entity())->PartnerId = a->Id();
  EXPECT_EQ(b, M.FindPartner(*Root, *a));
  // The ids are mutual but the answer is not: b lies inside a, and an ancestor is not accepted as
  // a partner.
  EXPECT_EQ(nullptr, M.FindPartner(*Root, *b));
  // Here b is reached in two ways, as the partner of a and as its child, and still may be freed
  // only once.
  M.Delete(*Root, a);
  EXPECT_EQ(0, cls->ChildCount());
  M.Delete(*Root, Root.get());  // the root is never deleted
  EXPECT_EQ(1, Root->ChildCount());
}

TEST_F(SchemeModelTest, ChildrenOfKindsKeepChildOrderWithoutTheExcluded) {
  auto* a = PutClass(Model.Order);
  Place(M.NewText(P));
  auto* b = PutClass(Model.Client);
  auto* c = PutClass(Model.Store);
  EXPECT_EQ((std::vector<TKRSchemeElementCustom*>{a, b, c}), M.ChildrenOfKinds(*Root, {skClass}));
  // The third argument leaves out given elements, the second selects by kind; the text placed
  // between a and b is dropped by its kind.
  EXPECT_EQ((std::vector<TKRSchemeElementCustom*>{a, c}),
            M.ChildrenOfKinds(*Root, {skClass}, {b}));
  EXPECT_TRUE(M.ChildrenOfKinds(*Root, {skRelationPoint1, skRelationPoint2}).empty());
}

TEST_F(SchemeModelTest, MarkToShowListsParentsBeforeChildren) {
  auto* cls = PutClass(Model.Client);
  auto* name = PutAttr(cls, Model.Name);
  auto* inner = Place(M.NewText(P), name);
  auto* marks = PutAttr(cls, Model.Marks);
  M.MarkToShow(*cls, P, false);
  ASSERT_EQ(1, P.ToShowCount());
  EXPECT_EQ(cls, P.ToShow(1));
  // The marks are kept in P, so they are emptied for the next count to cover the second call
  // alone.
  P.ClearToShow();
  M.MarkToShow(*cls, P, true);
  ASSERT_EQ(4, P.ToShowCount());
  // The order is depth first, not level by level: inner, a child of name, comes before marks, the
  // class's second attribute.
  const TKRSchemeElementCustom* order[] = {cls, name, inner, marks};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(order[i - 1], P.ToShow(i)) << i;
}

// A command without effect, so that the test below sees only how the registry treats names,
// captions and categories.
class TNeverCommand : public TKrschAction {
 public:
  bool IsEnabled(TKrschActionParams&) override { return false; }
  void Execute(TKrschActionParams&) override {}
};

TEST_F(SchemeModelTest, ARepeatedRegistrationKeepsTheFirstCommand) {
  // The registry is static and may already hold commands, so the test counts from here. As
  // commands are numbered from 1, before + 1 is both the expected count and the new command's
  // index.
  const int before = TKrschemeManager::CommandCount();
  TKrschemeManager::RegisterCommand(std::make_unique<TNeverCommand>(), "TModelTestCommand",
                                    "Первая", "Main");
  // The name alone decides what is a repeat: the caption and category differ here, yet this
  // command is dropped without an exception.
  TKrschemeManager::RegisterCommand(std::make_unique<TNeverCommand>(), "TModelTestCommand",
                                    "Вторая", "");
  ASSERT_EQ(before + 1, TKrschemeManager::CommandCount());
  TKrschAction* command = TKrschemeManager::Command(before + 1);
  EXPECT_EQ("TModelTestCommand", command->Name());
  EXPECT_TEXT_EQ("Первая", command->Caption());
  EXPECT_EQ("Main", command->Category());
}

// The module's start fills the kinds' class list: each kind's entity is made from its class name
// with its kind byte; the two point bases are listed but make nothing; other classes are refused.
TEST_F(SchemeModelTest, TheKindsClassListMakesEachKindByName) {
  TClassList& list = SchemeEntityClassList();
  const std::pair<const char*, std::uint8_t> kinds[] = {
      {"TKRSchemeEntityScheme", skScheme},          {"TKRSchemeEntityRect", skRect},
      {"TKRSchemeEntityClass", skClass},            {"TKRSchemeEntityAttr", skAttr},
      {"TKRSchemeEntitySchemeRef", skSchemeRef},    {"TKRSchemeEntityRelationPoint1", skRelationPoint1},
      {"TKRSchemeEntityRelationPoint2", skRelationPoint2}, {"TKRSchemeEntityArrow", skArrow}};
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    std::unique_ptr<TKRSchemeEntity> entity = list.FindClass(name)->CreateAs<TKRSchemeEntity>();
    ASSERT_NE(nullptr, entity);
    EXPECT_EQ(kind, entity->Kind());
    // Checks the opposite direction too: the entity made from the kind byte reports the very name
    // it is listed under.
    EXPECT_EQ(NewSchemeEntity(kind)->ClassType().ClassName(), name);
  }
  // Eight kinds from the table plus the two point bases make 10, so a new kind has to change both
  // this number and the table.
  EXPECT_EQ(10, list.Count());
  EXPECT_NE(nullptr, list.FindClass("TKRSchemeEntityRelationPoint"));
  // The common base is not listed, and an unlisted name raises instead of giving null.
  EXPECT_THROW(list.FindClass("TKRSchemeEntity"), Exception);
  // The refusal must also leave the list as it was, which the count of 10 below confirms.
  EXPECT_THROW(list.RegisterClass(&TClassListTestForeign::ClassInfo()), Exception);
  RegisterSchemeEntityClasses();
  EXPECT_EQ(10, list.Count()) << "a repeated start registers nothing twice";
}

}  // namespace
}  // namespace kr::test
