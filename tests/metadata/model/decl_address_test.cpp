/*
 * Checks how address objects name types, attributes, sockets, array elements and roles by number,
 * and how they are looked up in a declaration. A type address may carry a path whose steps are
 * followed from its starting type, so two different addresses can reach one entity. The tests
 * share a small declaration built by the fixture and cover resolving, text output, assignment
 * between address classes, and lists of addresses. Missing targets give nil or placeholder text,
 * while unsuitable address classes raise an exception.
 */
#include "metadata/model/decl_address.h"

#include <gtest/gtest.h>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/meta_path.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddType;

// Строка (1), Заказ (2) with Клиент -> Клиент (3) with Имя -> Строка.
class DeclAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creation order fixes the numbers: the types get IDT 1, 2 and 3, and each attribute and
    // socket is the first of its owner, so the literal 1s in the tests refer to them.
    text_ = AddType(decl_, "Строка", tkAtomic);
    order_ = AddType(decl_, "Заказ");
    client_ = AddType(decl_, "Клиент");
    customer_ = AddBaseAttr(*order_, "Клиент", client_);
    name_ = AddBaseAttr(*client_, "Имя", text_);
    socket_ = AddBaseSocket(*customer_);
  }
  // GoogleTest builds a new fixture for each test, so changes to the declaration do not reach the
  // next one.
  TDeclaration decl_;
  // The pointers below refer to objects built into decl_; the fixture itself deletes none of them.
  TType* text_ = nullptr;
  TType* order_ = nullptr;
  TType* client_ = nullptr;
  TAttr* customer_ = nullptr;
  TAttr* name_ = nullptr;
  TSocket* socket_ = nullptr;
};

TEST_F(DeclAddressTest, ResolveFollowsPathsAndAnswersNilForMissingSlots) {
  TTypeAddr viaStep;
  viaStep.IDT = order_->IDT;
  viaStep.SetPath(std::make_unique<TMetaPath>());
  viaStep.Path->AddStep(customer_->IDA, 0);  // attribute step to the value type
  EXPECT_EQ(viaStep.ResolveType(decl_), client_);
  EXPECT_EQ(viaStep.ResolvedIDT(decl_), client_->IDT);
  // Resolving leaves the address alone: IDT still names the start of the path (2), while
  // ResolvedIDT gives its end (3).
  EXPECT_EQ(viaStep.IDT, order_->IDT);
  TTypeAddr viaJump;
  viaJump.IDT = order_->IDT;
  viaJump.SetPath(std::make_unique<TMetaPath>());
  viaJump.Path->AddStep(99, client_->IDT);  // a type jump ignores the attribute id
  EXPECT_EQ(viaJump.ResolveType(decl_), client_);
  // Different paths to the same type: not equal, but the same entity.
  EXPECT_FALSE(viaStep.IsEqual(viaJump));
  EXPECT_TRUE(viaStep.SameEntity(decl_, viaJump));

  EXPECT_EQ(TAttrAddr(client_->IDT, 1).Resolve(decl_), name_);
  EXPECT_EQ(TSocketAddr(order_->IDT, 1, 1).Resolve(decl_), socket_);
  // In turn: no type set, no attribute 7, no type 40, no socket 3, and no roles in the
  // declaration.
  const TDeclEntityAddr* missing[] = {new TTypeAddr(), new TAttrAddr(client_->IDT, 7), new TAttrAddr(40, 1),
                                      new TSocketAddr(order_->IDT, 1, 3), new TRoleAddr(2)};
  for (const TDeclEntityAddr* address : missing) {
    // A failed EXPECT does not leave the loop, so the delete below still runs for each address.
    EXPECT_EQ(address->Resolve(decl_), nullptr);
    delete address;
  }
  TTypeAddr broken;
  broken.IDT = client_->IDT;
  broken.SetPath(std::make_unique<TMetaPath>());
  broken.Path->AddStep(5, 0);  // no attribute 5
  // A step that cannot be followed makes the whole address nil; it does not fall back to the
  // starting type.
  EXPECT_EQ(broken.ResolveType(decl_), nullptr);

  // Nil addresses and paths.
  EXPECT_EQ(TTypeAddr::GetIDT(nullptr), 0);
  EXPECT_EQ(TTypeAddr::ResolveOrNil(nullptr, decl_), nullptr);
  EXPECT_EQ(TMetaPath::Count(nullptr), 0);
}

TEST_F(DeclAddressTest, Texts) {
  EXPECT_TEXT_EQ(TTypeAddr().Text(decl_), "[тип не задан]");
  // The missing type ends the text, so attribute number 2 is not mentioned.
  EXPECT_TEXT_EQ(TAttrAddr(0, 2).Text(decl_), "[тип не задан]");
  EXPECT_TEXT_EQ(TTypeAddr::CreateForIDT(order_->IDT)->Text(decl_), "Заказ");
  EXPECT_TEXT_EQ(TAttrAddr(client_->IDT, 1).Text(decl_), "Клиент.Имя");
  EXPECT_TEXT_EQ(TAttrAddr(client_->IDT, 0).Text(decl_), "Клиент.[атрибут не занан]");
  // The text of this socket address stops at the attribute and shows no socket number.
  EXPECT_TEXT_EQ(TSocketAddr(order_->IDT, 1, 1).Text(decl_), "Заказ.Клиент");
  auto role = std::make_unique<TRoleEntity>();
  role->Name = "Кассир";
  // The first role added gets number 1, which the address below relies on.
  decl_.Roles->Add(std::move(role));
  EXPECT_TEXT_EQ(TRoleAddr(1).Text(decl_), "Кассир");
}

TEST_F(DeclAddressTest, AssignCopiesOnlyWhatTheSourceHas) {
  TAttrAddr attr(order_->IDT, 5);
  TTypeAddr plain;
  plain.IDT = client_->IDT;
  plain.SetPath(std::make_unique<TMetaPath>());
  plain.Path->AddStep(1, 0);
  attr.Assign(plain);
  EXPECT_EQ(attr.IDT, client_->IDT);
  EXPECT_EQ(attr.IDA, 5);  // kept
  ASSERT_EQ(TMetaPath::Count(attr.Path.get()), 1);
  EXPECT_NE(attr.Path.get(), plain.Path.get());  // a deep copy

  TSocketAddr socket(1, 2, 3);
  socket.Assign(TElemAddr(4, 5, 6));
  // Only the part both classes share is taken over: IDA becomes 5, while the element number 6 does
  // not land in IDS, which stays 3.
  EXPECT_EQ(socket.IDA, 5);
  EXPECT_EQ(socket.IDS, 3);

  TRoleAddr role(4);
  role.Assign(plain);  // another class changes nothing
  EXPECT_EQ(role.RoleID, 4);

  // A less derived address cannot stand for a more derived one.
  EXPECT_THROW_MSG(TAttrAddr(1, 1).IsEqual(plain), plat::Exception, "Invalid class typecast");
  // The rule has a direction: a role address ignores a type address, but a type address refuses a
  // role address.
  EXPECT_THROW_MSG(plain.Assign(role), plat::Exception, "Invalid class typecast");
  EXPECT_THROW_MSG(TSocketAddr(1, 1, 1).SameEntity(decl_, TAttrAddr(1, 1)), plat::Exception,
                   "Invalid class typecast");

  // Clones keep the class; the type-part clone does not.
  std::unique_ptr<TDeclEntityAddr> clone = TElemAddr(2, 1, 3).Clone();
  EXPECT_NE(dynamic_cast<TElemAddr*>(clone.get()), nullptr);
  EXPECT_TRUE(clone->IsEqual(TElemAddr(2, 1, 3)));
  std::unique_ptr<TTypeAddr> typePart = TTypeAddr::Clone(TElemAddr(2, 1, 3));
  EXPECT_EQ(typeid(*typePart), typeid(TTypeAddr));
  EXPECT_EQ(typePart->IDT, 2);
  // The socket number 3 is not reused as an element number; the element starts at 0.
  EXPECT_EQ(MakeElemAddrFrom(TSocketAddr(2, 1, 3))->Element, 0);
  EXPECT_EQ(TSocketAddr::CreateFromAttrAddr(TAttrAddr(2, 1), 4)->IDS, 4);
  EXPECT_EQ(TAttrAddr::CreateFromTypeAddr(plain, 3)->ResolveAttr(decl_), nullptr);  // Клиент->Строка.3
}

TEST_F(DeclAddressTest, WholeArrayAddress) {
  // The attribute must be an array for the first check to hold. Element 0 then stands for the
  // whole array and element 2 for a single item; the last address fails because its attribute is
  // not an array.
  name_->Physic = PhysArray;
  EXPECT_TRUE(IsWholeArrayAddr(TElemAddr(client_->IDT, 1, 0), decl_));
  EXPECT_FALSE(IsWholeArrayAddr(TElemAddr(client_->IDT, 1, 2), decl_));
  EXPECT_FALSE(IsWholeArrayAddr(TElemAddr(order_->IDT, 1, 0), decl_));
}

TEST_F(DeclAddressTest, AddressListKeepsOwnershipRules) {
  TAddrList list;
  list.Add(std::make_unique<TAttrAddr>(client_->IDT, 1));
  list.Add(std::make_unique<TAttrAddr>(order_->IDT, 1));
  list.Add(std::make_unique<TAttrAddr>(client_->IDT, 1));
  std::unique_ptr<TTypeAddr> same = std::make_unique<TAttrAddr>(client_->IDT, 1);
  // The pointer is passed by reference and is emptied only when the address is accepted, so a
  // rejected duplicate remains with the caller.
  EXPECT_FALSE(list.AddUnique(same));
  ASSERT_NE(same, nullptr);  // still the caller's
  std::unique_ptr<TTypeAddr> other = std::make_unique<TSocketAddr>(order_->IDT, 1, 1);
  // A socket address counts as new although item 2 has the same type and attribute numbers.
  EXPECT_TRUE(list.AddUnique(other));
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(list.Count(), 4);
  int index = 0;
  EXPECT_TRUE(list.IndexOf(*same, index));
  // Positions start at 1, and the first of the two equal items (1 and 3) is found.
  EXPECT_EQ(index, 1);
  // The last item that resolves to the entity with that number.
  EXPECT_TRUE(list.FindByNumber(decl_, name_->UID, index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.FindByNumber(decl_, 9999, index));
  list.Delete(1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_THROW(list.Item(4), plat::Exception);
}

TEST_F(DeclAddressTest, TypeAddressListAgainstTypeLists) {
  TTypeAddrL list;
  // Type number 0 and a null type are silently dropped, so the list stays empty.
  list.AddIDT(0);
  list.AddType(nullptr);
  EXPECT_EQ(list.Count(), 0);
  TTypeList empty;
  EXPECT_TRUE(list.SameAsTypeList(&empty));
  // A null type list compares like an empty one.
  EXPECT_TRUE(list.SameAsTypeList(nullptr));

  TTypeList types;
  types.Add(order_);
  types.Add(client_);
  list.SetFromTypeList(&types);
  EXPECT_EQ(list.IndexOfIDT(client_->IDT), 2);
  TTypeList reversed;
  reversed.Add(client_);
  reversed.Add(order_);
  // Order does not matter: 2, 3 matches 3, 2.
  EXPECT_TRUE(list.SameAsTypeList(&reversed));
  reversed.Delete(1);
  EXPECT_FALSE(list.SameAsTypeList(&reversed));

  std::unique_ptr<TTypeAddrL> copy = list.Copy();
  // The second argument decides what a missing type does: true raises an exception, false lets the
  // call pass quietly. Removing from the copy leaves the source list at two items.
  copy->Remove(order_->IDT, true);
  EXPECT_EQ(copy->Count(), 1);
  EXPECT_THROW_MSG(copy->Remove(order_->IDT, true), EKRException, "тип в списке не найден");
  copy->Remove(order_->IDT, false);
  EXPECT_EQ(list.Count(), 2);

  list.AddIDT(77);  // names no type: passed over when filling
  TTypeList filled;
  // This entry must be gone afterwards: filling replaces the old contents rather than appending to
  // them.
  filled.Add(text_);
  list.FillTypeList(decl_, filled);
  EXPECT_TEXT_EQ(TypeListText(&filled), TypeListText(&types));
}

}  // namespace
}  // namespace kr
