/*
 * Exercises the constructor's operations on attributes, roles, reversed sockets and user
 * variables, both the checks that explain a refusal and the changes themselves. The fixtures build
 * on one another: the base one opens a session over the standard types, AttrChangesTest adds short
 * helpers, and ReverseSocketTest and UserVarTest install fake services that decide what
 * functionals allow. Changes show in the declaration while the session is still open, so tests
 * read them back at once. They mostly keep numbers (IDT, IDA, IDS) and look the objects up again
 * after a change. The first own attribute of a user class gets IDA 5, which is where the slot
 * arithmetic below begins.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "decl_test_support.h"
#include "metadata/constructor/attr_changes.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/constructor/standard_types.h"
#include "platform/exception.h"
#include "bootstrapped_constructor.h"
#include "keyed_registry_fake.h"
#include "metadata_services_scope.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The helpers reduce a check to its message, so a test compares one string: an empty result means
// that the operation is allowed.
class AttrChangesTest : public test::BootstrappedConstructorTest {
 protected:
  // Creates an attribute with storage 0 and value type 10, the plain case from which the merge
  // tests deviate one property at a time.
  TAttr* Simple(TType* type, const char* name, std::int32_t valueType = 10) {
    return mc->CreateSimpleAttr(type->IDT, name, 0, 0, valueType);
  }
  // Also verifies that the result and the message agree, so that a refusal without an explanation,
  // or a success with one, fails the test that called it.
  std::string CanMerge(TType* type, std::int32_t ida1, std::int32_t ida2) {
    std::string message;
    bool ok = mc->CanMergeAttrs(type->IDT, ida1, message, ida2);
    EXPECT_EQ(ok, message.empty());
    return message;
  }
  std::string CanLift(TType* type, std::int32_t ida, TType* ancestor) {
    std::string message;
    bool ok = mc->CanLiftAttr(type->IDT, ida, message, ancestor->IDT);
    EXPECT_EQ(ok, message.empty());
    return message;
  }

};

// An IDA is shared down the whole subtree, so a new slot in A has to be free in B as well. A alone
// would offer 6, but B uses 6 to 12, and the attribute goes to 1 + 12 = 13.
TEST_F(AttrChangesTest, ANewAttributeNeverCollidesWithASubclassSlot) {
  TType* a = UserClass("A");
  TType* b = UserClass("B", a->IDT);
  Simple(a, "a5");
  for (int i = 6; i <= 12; ++i) Simple(b, ("b" + std::to_string(i)).c_str());
  ASSERT_EQ(5, a->AttrCount());
  ASSERT_EQ(12, b->AttrCount());
  TAttr* fresh = Simple(a, "новый");
  EXPECT_EQ(13, fresh->IDA);
  // The subclass sees the attribute under the same number, as an inherited slot.
  EXPECT_EQ(amrsInherited, b->Attrs->StateByIDA(13));
}

TEST_F(AttrChangesTest, CreationWithAPropertySet) {
  TType* a = UserClass("A");
  TType* key = UserClass("Ключ");
  TAttr* attr = mc->CreateAttr(a->IDT, "Цены", 0, 2, {"от", "до"}, 2, 1, key->IDT, "",
                               PhysOuterListRef, key->IDT);
  EXPECT_TEXT_EQ("Цены", attr->Name);
  EXPECT_EQ(2, attr->Exactness);
  EXPECT_EQ(2, attr->ElementCount);
  // Element names are numbered from 1, so 2 is the last of the two.
  EXPECT_TEXT_EQ("до", attr->GetElementName(2));
  EXPECT_EQ(key, attr->KeyType);
  EXPECT_EQ(1, attr->KeyComplex);
  EXPECT_EQ(PhysOuterListRef, attr->Physic);
  EXPECT_EQ(nullptr, attr->CalcFunc);
  // A functional class that nothing registered is an error, not a silently unset binding.
  EXPECT_THROW_MSG(mc->CreateAttr(a->IDT, "x", 0, 0, {}, 0, 0, 0, "TInFunc_Unknown", PhysSingle, 10),
                   plat::Exception, "функционал не зарегистрирован: TInFunc_Unknown");
  // The result of this variant is not used here; the attribute is found by its name. It also shows
  // that the session stays usable after the failed creation above.
  mc->CreateAttrOnly(a->IDT, "Только", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
  ASSERT_NE(nullptr, a->AttrByName("Только"));
  EXPECT_EQ(10, TDeclEntity::GetID(a->AttrByName("Только")->AType));
}

TEST_F(AttrChangesTest, SinglePropertyChanges) {
  TType* a = UserClass("A");
  TType* b = UserClass("B", a->IDT);
  TAttr* attr = Simple(a, "Имя");
  std::int32_t ida = attr->IDA;
  mc->SetAttrStorage(a->IDT, ida, 1);
  mc->SetAttrName(a->IDT, ida, "Наименование");
  mc->HideAttr(a->IDT, ida);
  // Read again by number after the three changes, instead of relying on the pointer from the
  // creation.
  TAttr* now = a->Attrs->AttrByIDA(ida);
  EXPECT_EQ(1, now->Store);
  EXPECT_TEXT_EQ("Наименование", now->Name);
  EXPECT_TRUE(now->Hidden);
  // The inherited slot of B holds the same object as A, so a change made in A needs no copying to
  // reach the subclass.
  EXPECT_EQ(now, b->Attrs->AttrByIDA(ida));
  mc->SetAttrName(a->IDT, ida, "");
  EXPECT_EQ("", a->Attrs->AttrByIDA(ida)->Name);
  // The kind is checked against its range before anything is bound: 4 is refused, while 2 below is
  // accepted.
  EXPECT_THROW_MSG(mc->SetAttrFunc(a->IDT, ida, 4, ""), plat::Exception,
                   "CASE OUT OF RANGE: AFuncKind");
  mc->SetAttrFunc(a->IDT, ida, 2, "");
  EXPECT_EQ(nullptr, a->Attrs->AttrByIDA(ida)->CalcFunc);
  // The message names the place as IDT.IDA, with the number that was asked for.
  EXPECT_THROW_MSG(mc->SetAttrStorage(a->IDT, 99, 0), plat::Exception,
                   "атрибут не найден: " + std::to_string(a->IDT) + ".99");
}

// Nearly all partners differ from s1, or from keyX1, in one property, so a row can fail on one
// rule only. s1 and s2 differ in nothing and therefore get through to the last rule, the one about
// the declaring class.
TEST_F(AttrChangesTest, MergeChecksGiveTheirMessages) {
  TType* a = UserClass("A");
  TType* x = UserClass("X");
  TType* y = UserClass("Y");
  // Numbers are kept rather than pointers, because the attributes created next and the record
  // change below work on the same class.
  std::int32_t s1 = Simple(a, "s1")->IDA;
  std::int32_t s2 = Simple(a, "s2")->IDA;
  std::int32_t stored = mc->CreateSimpleAttr(a->IDT, "dyn", 1, 0, 10)->IDA;
  std::int32_t number = Simple(a, "num", 14)->IDA;
  std::int32_t list = mc->CreateAttr(a->IDT, "list", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 10)->IDA;
  std::int32_t keyX1 = mc->CreateAttr(a->IDT, "kx1", 0, 0, {}, 0, 0, x->IDT, "", PhysSingle, 10)->IDA;
  std::int32_t keyX2 = mc->CreateAttr(a->IDT, "kx2", 0, 0, {}, 0, 1, x->IDT, "", PhysSingle, 10)->IDA;
  std::int32_t keyY = mc->CreateAttr(a->IDT, "ky", 0, 0, {}, 0, 0, y->IDT, "", PhysSingle, 10)->IDA;
  std::int32_t ref = mc->CreateAttr(a->IDT, "ref", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
  {
    // The record is a copy of the attribute. Only its link properties are altered before it is
    // written back whole, so everything else still matches s1.
    std::unique_ptr<TAttr> record = ReadAttrRecord(*a->Attrs->AttrByIDA(ref));
    record->X1 = SetLinkRole(SetLinkRelKind(0, rkSingle), lrRelationEnd);
    mc->WriteAttrChange(a->IDT, ref, *record);
  }
  struct {
    std::int32_t IDA1, IDA2;
    const char* Message;
  } const rows[] = {
      {s1, s1, "Передан тот же атрибут"},
      {s1, 99, "атрибут не передан"},
      {IDA_SELF, s1, "Недопустимо для SELF атрибута"},
      {s1, IDA_TYPE, "Недопустимо для TYPE атрибута"},
      {IDA_DELETED, s1, "Недопустимо для DELETED атрибута"},
      {s1, stored, "Системы хранения сводимых атрибутов должны совпадать"},
      {s1, list, "атрибуты несовместимы по физике значения"},
      {s1, number, "атрибуты несовместимы по типу значения"},
      {s1, ref, "атрибуты несовместимы свойствам ссылки"},
      {keyX1, keyY, "атрибуты несовместимы по типу ключа"},
      {keyX1, s1, "атрибуты несовместимы по типу ключа"},
      {keyX1, keyX2, "атрибуты несовместимы по комплексу ключа"},
      // Both declared by A: nothing to merge.
      {s1, s2, "атрибуты не могут быть сведены, так как базы обявлены в одном типе"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.IDA1) + "/" + std::to_string(row.IDA2));
    EXPECT_TEXT_EQ(row.Message, CanMerge(a, row.IDA1, row.IDA2));
  }
  // The operation applies the same check and raises its message, so a caller that skipped
  // CanMergeAttrs cannot merge incompatible attributes.
  EXPECT_THROW_MSG(mc->MergeAttrs(a->IDT, s1, s2), plat::Exception,
                   "атрибуты не могут быть сведены, так как базы обявлены в одном типе");
}

// Slot by slot: x and y both start at 5 in unrelated classes. When D gets both ancestors, x moves
// to 6 and y stays at 5. The merge then puts both into 7, one past the widest class, and leaves 5
// and 6 empty.
TEST_F(AttrChangesTest, MergingAttributesOfSiblingClassesGivesThemOneFreshSlot) {
  TType* a1 = UserClass("A1");
  TType* a2 = UserClass("A2");
  TAttr* x = Simple(a1, "x");
  TAttr* y = Simple(a2, "y");
  ASSERT_EQ(5, x->IDA);
  // Equal numbers are no conflict yet, since the classes have no common descendant. D creates the
  // conflict.
  ASSERT_EQ(5, y->IDA);
  TType* d = UserClass("D", a1->IDT);
  // D's own family (A1) moves out of A2's way: x goes to 1 + the widest of them (5 slots).
  mc->AddAncestor(d->IDT, a2->IDT);
  ASSERT_EQ(6, a1->AttrCount());
  ASSERT_TEXT_EQ("x", a1->Attrs->AttrByIDA(6)->Name);
  ASSERT_TEXT_EQ("y", d->Attrs->AttrByIDA(5)->Name);
  std::string message;
  // The message is streamed into the assertion so that a refusal here states its reason.
  ASSERT_TRUE(mc->CanMergeAttrs(d->IDT, 6, message, 5)) << message;
  mc->MergeAttrs(d->IDT, 6, 5);
  // 1 + the largest width of the families (A1 and D have 6 slots).
  EXPECT_TEXT_EQ("x", a1->Attrs->AttrByIDA(7)->Name);
  EXPECT_TEXT_EQ("y", a2->Attrs->AttrByIDA(7)->Name);
  // The old slots become holes instead of being cut out, because removing them would shift the
  // numbers of the attributes behind them.
  EXPECT_TRUE(a1->Attrs->IsHole(6));
  EXPECT_TRUE(a2->Attrs->IsHole(5));
  // Checked first, and fatally, because the next lines address slot 7.
  ASSERT_GE(d->AttrCount(), 7);
  EXPECT_FALSE(d->Attrs->IsHole(7));
  EXPECT_TRUE(d->Attrs->IsHole(5));
  // D inherited both originals, so it loses both old slots and keeps the merged one.
  EXPECT_TRUE(d->Attrs->IsHole(6));
}

TEST_F(AttrChangesTest, LiftChecksGiveTheirMessages) {
  TType* base = UserClass("Base");
  TType* a = UserClass("A", base->IDT);
  TType* other = UserClass("Other");
  std::int32_t plain = Simple(a, "plain")->IDA;
  // Declared by the ancestor, so A merely inherits it and has nothing to lift. It gets 6 rather
  // than 5, because A already uses 5 for its own attribute.
  std::int32_t taken = Simple(base, "taken")->IDA;
  TAttr refRecord;
  refRecord.Name = "ref";
  refRecord.Physic = PhysSingleRef;
  refRecord.AType = other;
  // The role marks the attribute as one end of a relation; such an attribute is refused even for a
  // proper ancestor.
  refRecord.X1 = SetLinkRole(SetLinkRelKind(0, rkSingle), lrRelationEnd);
  std::int32_t ref = mc->WriteNewAttr(a->IDT, refRecord);
  EXPECT_TEXT_EQ("Переданные типы не находятся в прямородственном отношении",
                 CanLift(a, plain, other));
  EXPECT_TEXT_EQ("Невозможно поднять атрибут в предка", CanLift(a, taken, base));
  EXPECT_TEXT_EQ("Алгоритм для ссылочных атрибутов возможен, но не реализован",
                 CanLift(a, ref, base));
  // Type 31 is the direct ancestor of Base, so the kinship rule is satisfied and the refusal comes
  // from the rule about the standard class alone.
  EXPECT_TEXT_EQ("Запрещено поднимать атрибуты в стандартный класс.",
                 CanLift(base, Simple(base, "b")->IDA, Decl().TypeByIDT(31)));
  // The same attribute was refused for Other above and passes for Base, so the earlier answer
  // depended on the target and not on the attribute.
  EXPECT_TEXT_EQ("", CanLift(a, plain, base));
  EXPECT_THROW_MSG(mc->LiftAttr(a->IDT, ref, base->IDT), plat::Exception,
                   "Алгоритм для ссылочных атрибутов возможен, но не реализован");
}

TEST_F(AttrChangesTest, LiftedAttributeIsDeclaredByTheAncestorAndInheritedBelow) {
  TType* base = UserClass("Base");
  TType* a = UserClass("A", base->IDT);
  TType* sibling = UserClass("Sibling", base->IDT);
  std::int32_t ida = Simple(a, "Цена", 14)->IDA;
  // The third argument leaves A out of the search. A itself occupies the number, and without the
  // exception an attribute could not keep its IDA when lifted.
  EXPECT_TRUE(mc->IsIDAFreeBelow(base, ida, a->IDT));
  mc->LiftAttr(a->IDT, ida, base->IDT);
  ASSERT_GE(base->AttrCount(), ida);
  EXPECT_EQ(amrsBase, base->Attrs->StateByIDA(ida));
  EXPECT_TEXT_EQ("Цена", base->Attrs->AttrByIDA(ida)->Name);
  // Only the loss of the declaring role is required of A; its sibling gains the attribute as an
  // ordinary inherited slot.
  EXPECT_NE(amrsBase, a->Attrs->StateByIDA(ida));
  EXPECT_EQ(amrsInherited, sibling->Attrs->StateByIDA(ida));
}

// Both subclasses use 5 for attributes of their own. Lifting x under that number would push it
// onto the sibling's s, so it moves to 5 + 1 = 6 in Base and in A.
TEST_F(AttrChangesTest, LiftingPastASiblingThatUsesTheIDATakesAFreshOne) {
  TType* base = UserClass("Base");
  TType* a = UserClass("A", base->IDT);
  TType* sibling = UserClass("Sibling", base->IDT);
  std::int32_t ida = Simple(a, "x")->IDA;
  Simple(sibling, "s");
  ASSERT_EQ(ida, sibling->AttrCount());
  EXPECT_FALSE(mc->IsIDAFreeBelow(base, ida, a->IDT));
  mc->LiftAttr(a->IDT, ida, base->IDT);
  std::int32_t fresh = ida + 1;
  ASSERT_GE(base->AttrCount(), fresh);
  EXPECT_TEXT_EQ("x", base->Attrs->AttrByIDA(fresh)->Name);
  EXPECT_TEXT_EQ("x", a->Attrs->AttrByIDA(fresh)->Name);
  EXPECT_TRUE(a->Attrs->IsHole(ida));
  // The sibling must not be renumbered because of a change that started in another branch.
  EXPECT_TEXT_EQ("s", sibling->Attrs->AttrByIDA(ida)->Name);
}

TEST_F(AttrChangesTest, RolesAreCreatedWithAGUIDChangedAndRemovedOnce) {
  TRoleEntity record;
  record.Name = "Кассир";
  std::int32_t id = mc->CreateRole(record);
  TRoleEntity* role = Decl().Roles->RoleAt(id);
  ASSERT_NE(nullptr, role);
  // A GUID in text form: 32 digits, 4 hyphens and 2 braces make 38 characters. The record had
  // none, so creation supplied it.
  ASSERT_EQ(38u, role->GUID.size());
  EXPECT_EQ('{', role->GUID.front());
  record.Name = "Старший кассир";
  // The record written by the change is complete, so the generated GUID is copied into it first.
  record.GUID = role->GUID;
  mc->ChangeRole(id, record);
  EXPECT_TEXT_EQ("Старший кассир", Decl().Roles->RoleAt(id)->Name);
  mc->DeleteRole(id);
  // Deletion only sets a mark, and the role can still be found under its number. That is also why
  // a second deletion is harmless.
  EXPECT_TRUE(Decl().Roles->RoleAt(id)->Deleted);
  mc->DeleteRole(id);
  EXPECT_TRUE(Decl().Roles->RoleAt(id)->Deleted);
}

// An empty functional: it only has to exist, since the tests take its abilities from the marks
// below.
class TTestFunc : public TFunctionalClass<TTestFunc> {};

// Gives one answer for whatever functional and parameter it is asked about. The fields are read at
// the time of the call, so a test can change a rule between two checks. The defaults allow a
// direct source but not one reached through a list.
struct TFakeReverseMarks : TFunctionalDecls {
  bool Reversible = true;
  bool Iterative = false;
  bool Accepts = true;
  bool Several = false;
  // Class relations feed the superclass's list of a class through a list parameter.
  bool IsListParam(const TFunctional&, int) const override { return true; }
  bool IsReversibleParam(const TFunctional&, int) const override { return Reversible; }
  bool AllowsReverseOnListChains(const TFunctional&, int) const override {
    return Iterative;
  }
  bool AcceptsReverse(const TFunctional*) const override { return Accepts; }
  bool AllowsSeveralReversed(const TFunctional&) const override { return Several; }
};

// Class A with a source attribute S (one out main socket with an outgoing functional) and a
// calculated attribute T whose in main sockets read S; a list attribute L offers a transport.
class ReverseSocketTest : public AttrChangesTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the attributes below need its open session.
    AttrChangesTest::SetUp();
    // The services hold a pointer to marks. That field is declared before installed_, so it also
    // outlives it when the fixture is destroyed.
    installed_.emplace(test::WithFunctionalDecls(&marks));
    a = UserClass("A");
    TAttr* s = Simple(a, "S");
    TAttr record;
    record.Name = "T";
    record.SetCalcFunc(new TTestFunc());
    // WriteNewAttr returns the number of the new attribute, so the object is looked up by it.
    TAttr* t = a->Attrs->AttrByIDA(mc->WriteNewAttr(a->IDT, record));
    TAttr* l = mc->CreateAttr(a->IDT, "L", 0, 0, {}, 0, 0, 0, "", PhysOuterListRef, a->IDT);
    sIDA = s->IDA;
    tIDA = t->IDA;
    source = test::AddBaseSocket(*s);
    source->Kind = skMain;
    source->Vector = svOut;
    source->SetOutFunc(new TTestFunc());
    // This gives the path socket 3, transport on L, source on S. Since L is a list, the path
    // counts as iterative, unlike the direct one of sockets 1 and 2.
    transport = test::AddBaseSocket(*l);
    transport->Kind = skTrpGet;
    transport->Vector = svIn;
    transport->ValueType = a;
    transport->GetA = s;
    transport->GetS = source;
    // All three sockets feed parameter 1, so they compete for the single reversed place of one
    // element. Their numbers IDS run from 1 to 3.
    for (int i = 0; i < 3; ++i) {
      TSocket* in = test::AddBaseSocket(*t);
      in->Kind = skMain;
      in->Vector = svIn;
      in->FuncKind = fkCalc;
      in->ParamNo = 1;
      in->GetA = s;
      in->GetS = source;
    }
    // Socket 3 reads S through the list transport.
    t->Sockets->SocketByIDS(3)->GetA = l;
    t->Sockets->SocketByIDS(3)->GetS = transport;
  }
  void TearDown() override {
    // The fake is withdrawn before the base fixture commits the session, if one is still open.
    installed_.reset();
    AttrChangesTest::TearDown();
  }
  // Looked up on every call, so a test does not hold on to a socket across sessions.
  TSocket* In(std::int32_t ids) { return a->Attrs->AttrByIDA(tIDA)->Sockets->SocketByIDS(ids); }
  std::string CanReverse(std::int32_t ida, std::int32_t ids) {
    std::string message;
    bool ok = mc->CanSetSocketReverse(a->IDT, ida, message, ids);
    EXPECT_EQ(ok, message.empty());
    return message;
  }

  TFakeReverseMarks marks;
  std::optional<plat::TScopedEngineServices> installed_;
  TType* a = nullptr;
  TSocket* source = nullptr;
  TSocket* transport = nullptr;
  std::int32_t sIDA = 0;
  std::int32_t tIDA = 0;
};

// Each step breaks one rule, reads the message and restores the rule before the next step;
// otherwise an earlier failure would hide the later one. S serves the first case, as its socket 1
// is an outgoing one.
TEST_F(ReverseSocketTest, ChecksGiveTheFirstFailingRule) {
  EXPECT_TEXT_EQ("", CanReverse(tIDA, 1));
  EXPECT_TEXT_EQ("только для входящего main сокета", CanReverse(sIDA, 1));
  In(1)->FuncKind = fkInit;
  EXPECT_TEXT_EQ("только для Calc функции", CanReverse(tIDA, 1));
  In(1)->FuncKind = fkCalc;
  marks.Reversible = false;
  EXPECT_TEXT_EQ("параметр не может отработать реверс", CanReverse(tIDA, 1));
  marks.Reversible = true;
  marks.Accepts = false;
  EXPECT_TEXT_EQ("исходящий функционал не может принять реверс", CanReverse(tIDA, 1));
  marks.Accepts = true;
  EXPECT_TEXT_EQ(
      "путь к источнику идет через списковый транспорт, но параметр не поддерживает итеративный "
      "реверс",
      CanReverse(tIDA, 3));
  marks.Iterative = true;
  EXPECT_TEXT_EQ("", CanReverse(tIDA, 3));
  // Replaces the services of the fixture until the end of the test. The missing service is
  // reported as an ordinary refusal message, not as an exception.
  plat::TScopedEngineServices withoutDecls(test::WithFunctionalDecls(nullptr));
  EXPECT_TEXT_EQ("не установлена служба метаданных: TFunctionalDecls", CanReverse(tIDA, 1));
}

TEST_F(ReverseSocketTest, ASourceChainThatRunsInACircleHasNoSourceToReverseInto) {
  // The transport reads from itself: walking up the chain never reaches a source.
  transport->GetA = a->Attrs->AttrByIDA(In(3)->GetA->IDA);
  transport->GetS = transport;
  // The list rule is lifted so that it cannot be the reason for the refusal, and Accepts stays
  // true. What remains is that the walk ends without a source.
  marks.Iterative = true;
  EXPECT_TEXT_EQ("исходящий функционал не может принять реверс", CanReverse(tIDA, 3));
}

TEST_F(ReverseSocketTest, OneReversedSocketPerElementUnlessTheFunctionalAllowsMore) {
  // Closes the session of the fixture, so that the calls below have to open and commit their own;
  // TearDown then finds depth 0 and has nothing to close.
  mc->EndAlteration(true);
  mc->SetSocketReverse(a->IDT, tIDA, 1);
  EXPECT_TRUE(In(1)->HasOption(soReverse));
  // Both sockets feed the same parameter, so reversing the second one takes the mark from the
  // first within the same call.
  mc->SetSocketReverse(a->IDT, tIDA, 2);
  EXPECT_FALSE(In(1)->HasOption(soReverse));
  EXPECT_TRUE(In(2)->HasOption(soReverse));
  marks.Several = true;
  mc->SetSocketReverse(a->IDT, tIDA, 1);
  EXPECT_TRUE(In(1)->HasOption(soReverse));
  // With several allowed, the earlier mark survives the same kind of call that removed it above.
  EXPECT_TRUE(In(2)->HasOption(soReverse));
  mc->ClearSocketReverse(a->IDT, tIDA, 2);
  EXPECT_FALSE(In(2)->HasOption(soReverse));
  // The calls must leave no session open behind them.
  EXPECT_EQ(0, mc->AlterationDepth());
}

TEST_F(ReverseSocketTest, RequestsForTheStateAlreadyThereOpenNoSession) {
  mc->EndAlteration(true);
  mc->SetSocketReverse(a->IDT, tIDA, 1);
  // Taken after the one call that really changes something, so any later growth would come from
  // the requests that should do nothing.
  std::int32_t count = Decl().AlterationCount;
  mc->SetSocketReverse(a->IDT, tIDA, 1);    // already reverse: only logged
  mc->ClearSocketReverse(a->IDT, tIDA, 2);  // not reverse: only logged
  // A refused reversal leaves the declaration alone and raises nothing, unlike MergeAttrs and
  // LiftAttr, which throw the message of their check.
  marks.Reversible = false;
  mc->SetSocketReverse(a->IDT, tIDA, 2);  // refused by the check: only logged
  EXPECT_EQ(count, Decl().AlterationCount);
  EXPECT_TRUE(In(1)->HasOption(soReverse));
  EXPECT_FALSE(In(2)->HasOption(soReverse));
}

using test::TKeyedFunc;
using test::TKeyedRegistry;

class UserVarTest : public AttrChangesTest {
 protected:
  void SetUp() override {
    // Installed before the base fixture, in contrast to ReverseSocketTest, so that the registry is
    // available while the standard and system classes are being created.
    installed_.emplace(test::WithMetadata([this](TMetadataServices& metadata) {
      metadata.Registry = &registry;
      metadata.SetFunctionalDecls(&marks);
    }));
    AttrChangesTest::SetUp();
    // The system classes are created outside the session of the fixture, after which a new one is
    // opened for the test.
    mc->EndAlteration(true);
    mc->CreateSystemClasses();
    mc->BeginAlteration();
  }
  void TearDown() override {
    // The last commit runs while the services are still installed; only then are they removed.
    AttrChangesTest::TearDown();
    installed_.reset();
  }
  TKeyedRegistry registry;
  TFakeReverseMarks marks;
  std::optional<plat::TScopedEngineServices> installed_;
};

// The value moves into a shared class of local variables: a new attribute of the same name appears
// there, the user class gets a link attribute to it, and the original changes its storage to 1.
// Ancestor 29 makes the class a free one, which the operation requires.
TEST_F(UserVarTest, AnAttributeOfAFreeUserClassBecomesAUserVariableOnce) {
  TType* free = UserClass("Журнал", 29);
  std::int32_t ida = Simple(free, "Фильтр")->IDA;
  TType* localVars = FindSystemClasses(Decl()).LocalVarsClass;
  // Remembered before the change, so that the growth by exactly one can be checked.
  std::int32_t localAttrs = localVars->AttrCount();
  ASSERT_FALSE(mc->IsUserVar(free, ida));
  mc->MakeUserVar(free, ida);
  EXPECT_TRUE(mc->IsUserVar(free, ida));
  TAttr* link = nullptr;
  ASSERT_TRUE(mc->FindUserVarsLink(free, link));
  EXPECT_EQ(3, link->Store);
  EXPECT_EQ(localVars, link->AType);
  EXPECT_EQ(localAttrs + 1, localVars->AttrCount());
  // The new variable is appended, so the attribute count is also its IDA.
  EXPECT_TEXT_EQ("Фильтр", localVars->Attrs->AttrByIDA(localVars->AttrCount())->Name);
  EXPECT_EQ(1, free->Attrs->AttrByIDA(ida)->Store);

  // A repeated request is an error, unlike the repeated deletion of a role.
  EXPECT_THROW_MSG(mc->MakeUserVar(free, ida), plat::Exception,
                   "атрибут не может стать пользовательской переменной");

  // A second variable of the class reuses the link.
  std::int32_t second = Simple(free, "Период")->IDA;
  // Measured after the second attribute was created but before it is converted. An unchanged width
  // then means that no second link was added.
  std::int32_t width = free->AttrCount();
  mc->MakeUserVar(free, second);
  EXPECT_TRUE(mc->IsUserVar(free, second));
  EXPECT_EQ(width, free->AttrCount());

  mc->UnmakeUserVar(free, ida);
  EXPECT_FALSE(mc->IsUserVar(free, ida));
  // Going back also removes the calculation, so the attribute no longer takes its value from the
  // variable.
  EXPECT_EQ(nullptr, free->Attrs->AttrByIDA(ida)->CalcFunc);
}

// The two refusals have separate messages: the first depends on the attribute, and is given even
// in a free class, the second on the class, here one under the standard ancestor.
TEST_F(UserVarTest, SystemAttributesAndStandardClassesAreRefused) {
  TType* free = UserClass("Журнал", 29);
  TType* standard = UserClass("Документ");
  std::int32_t ida = Simple(standard, "Номер")->IDA;
  EXPECT_THROW_MSG(mc->MakeUserVar(free, IDA_SELF), plat::Exception,
                   "системный атрибут не может стать пользовательской переменной");
  EXPECT_THROW_MSG(mc->MakeUserVar(standard, ida), plat::Exception,
                   "атрибут не может стать пользовательской переменной");
}

TEST_F(UserVarTest, TheEqualityFedFromALogicLockerIsCorrectedAutomatically) {
  TType* a = UserClass("A");
  TAttr* s = Simple(a, "S");
  TAttr* t = Simple(a, "T");
  std::int32_t tIDA = t->IDA;
  // Binds the functional whose later replacement is the subject of the test. The attribute is
  // fetched again afterwards, before sockets are added to it.
  mc->SetAttrFunc(a->IDT, tIDA, fkCalc, kKeyInFuncAnySimple);
  t = a->Attrs->AttrByIDA(tIDA);
  TSocket* source = test::AddBaseSocket(*s);
  source->Vector = svOut;
  source->SetOutFunc(registry.CreateFunctional(kOutFuncEqualWithLogicLocker, 1).release());
  TSocket* in = test::AddBaseSocket(*t);
  in->Vector = svIn;
  in->FuncKind = fkCalc;
  in->ParamNo = 1;
  in->GetA = s;
  in->GetS = source;

  EXPECT_TRUE(mc->NeedsFuncCorrection(a, tIDA, 1));
  // A place is type, attribute and socket number. The whole list is compared, so an extra finding
  // elsewhere in the declaration would fail too.
  EXPECT_EQ((std::vector<TSocketPlace>{{a->IDT, tIDA, 1}}), mc->ListFuncCorrections());
  // Each condition matters.
  source->GetS = source;
  EXPECT_FALSE(mc->NeedsFuncCorrection(a, tIDA, 1));
  source->GetS = nullptr;
  // The cast relies on the fake registry having created the functional as a TKeyedFunc.
  static_cast<TKeyedFunc*>(source->OutFunc.get())->Key = "TOutFunc_Other";
  EXPECT_FALSE(mc->NeedsFuncCorrection(a, tIDA, 1));
  static_cast<TKeyedFunc*>(source->OutFunc.get())->Key = kOutFuncEqualWithLogicLocker;
  in->Vector = svOut;
  EXPECT_FALSE(mc->NeedsFuncCorrection(a, tIDA, 1));
  in->Vector = svIn;

  mc->CorrectFuncIfNeeded(a, tIDA, 1);
  t = a->Attrs->AttrByIDA(tIDA);
  EXPECT_EQ(kInFuncAnySimpleEqual, FunctionalKey(t->CalcFunc.get()));
  // The socket stays in place and is only flagged as inactive, while the equality moves into the
  // calculating functional.
  EXPECT_NE(0, t->Sockets->FlagsByIDS(1) & SocketInactiveFlag);
  // The corrected place no longer meets the conditions, so a second pass over the declaration
  // would find nothing to do.
  EXPECT_FALSE(mc->NeedsFuncCorrection(a, tIDA, 1));
  EXPECT_TRUE(mc->ListFuncCorrections().empty());
}

}  // namespace
}  // namespace kr
