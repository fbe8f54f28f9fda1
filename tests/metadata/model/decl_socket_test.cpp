/*
 * Checks the socket slots of an attribute and the sockets in them. The fixture tests share one
 * declaration with one type and one attribute, and they recognise a freed socket by its UID no
 * longer being found in the declaration. The thread through them is ownership: the state of a slot
 * decides whether deleting or replacing frees the socket or leaves it to the ancestor. The
 * SocketTest cases work on sockets outside any slot and cover kinds, links, options and copying.
 */
#include "metadata/model/decl_socket.h"

#include <gtest/gtest.h>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddType;

// Built anew for each test, so slot numbers start from 1 every time. The pointers refer to objects
// owned by decl.
class SocketMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    type = AddType(decl, "T");
    attr = AddBaseAttr(*type, "a");
  }
  TDeclaration decl;
  TType* type = nullptr;
  TAttr* attr = nullptr;
};

// Deleting closes the gap, where MakeHole would leave the slot in place: s3 moves from 3 to 2, and
// s1, before the gap, keeps 1.
TEST_F(SocketMapTest, DeleteSlotRenumbersLaterBaseSockets) {
  TSocket* s1 = AddBaseSocket(*attr);
  TSocket* s2 = AddBaseSocket(*attr);
  TSocket* s3 = AddBaseSocket(*attr);
  // Read before the deletion, since s2 must not be touched afterwards.
  std::int32_t uid2 = s2->UID;
  attr->Sockets->DeleteSlot(2);
  ASSERT_EQ(2, attr->SocketCount());
  EXPECT_EQ(s1, attr->Sockets->SocketByIDS(1));
  EXPECT_EQ(s3, attr->Sockets->SocketByIDS(2));
  EXPECT_EQ(1, s1->IDS);
  EXPECT_EQ(2, s3->IDS);
  EXPECT_EQ(nullptr, decl.EntityByUID(uid2));  // the freed socket left the registry
}

TEST_F(SocketMapTest, DeleteSlotKeepsInheritedSockets) {
  TType* other = AddType(decl, "O");
  TAttr* foreignAttr = AddBaseAttr(*other, "f");
  TSocket* foreign = AddBaseSocket(*foreignAttr);
  attr->Sockets->AddSlot(srsInherited, foreign);
  AddBaseSocket(*attr);
  attr->Sockets->DeleteSlot(1);  // an inherited slot: the ancestor's socket is not freed
  // IDS is the number in the owner's attribute, so foreign keeps 1 after leaving this map. The
  // attribute's own socket moves from slot 2 to 1.
  EXPECT_EQ(1, foreign->IDS);
  EXPECT_EQ(foreign, foreignAttr->Sockets->SocketByIDS(1));
  EXPECT_EQ(1, attr->Sockets->SocketByIDS(1)->IDS);
}

TEST_F(SocketMapTest, SetSocketFreesOnlyOwnedSockets) {
  TSocket* s1 = AddBaseSocket(*attr);
  std::int32_t uid1 = s1->UID;
  // A hole that still holds a socket: the warning is logged and the old socket freed.
  attr->Sockets->SetState(1, srsHole);
  auto* fresh = new TSocket();
  attr->Sockets->SetSocket(1, fresh);
  EXPECT_EQ(nullptr, decl.EntityByUID(uid1));
  // SetSocket changes the socket and not the state, so the slot is a hole with a socket in it
  // until SetState makes it a base slot.
  EXPECT_EQ(srsHole, attr->Sockets->StateByIDS(1));
  EXPECT_EQ(1, fresh->IDS);
  attr->Sockets->SetState(1, srsBase);

  // An inherited slot frees nothing.
  TType* other = AddType(decl, "O");
  TAttr* foreignAttr = AddBaseAttr(*other, "f");
  TSocket* foreign = AddBaseSocket(*foreignAttr);
  std::int32_t ids = attr->Sockets->AddSlot(srsInherited, foreign);
  auto* own = new TSocket();
  // State and socket change in one call, but the old state has to decide about freeing. Judged by
  // the new srsBase, the slot would seem to own foreign and would free a socket that belongs to
  // foreignAttr.
  attr->Sockets->SetSlot(ids, srsBase, own);
  EXPECT_EQ(foreign, foreignAttr->Sockets->SocketByIDS(1));
  EXPECT_EQ(1, foreign->IDS);
  EXPECT_EQ(own, attr->Sockets->SocketByIDS(ids));

  // Setting the socket a slot already holds keeps it alive.
  attr->Sockets->SetSocket(ids, own);
  // AddSlot returned 2 here, the slot after the base socket, and own carries that number.
  EXPECT_EQ(ids, own->IDS);
}

TEST_F(SocketMapTest, SlotFieldsAndDamagedStates) {
  AddBaseSocket(*attr);
  // The values test the width of the fields: 0x81 has the top bit of a byte set, and 300 would
  // come back as 44 from a single byte.
  attr->Sockets->SetFlags(1, 0x81);
  attr->Sockets->SetVisitMark(1, 7);
  attr->Sockets->SetOrder(1, 300);
  TSocketsRec rec;
  attr->Sockets->GetSlot(1, rec);
  EXPECT_EQ(0x81, rec.Flags);
  EXPECT_EQ(7, rec.VisitMark);
  EXPECT_EQ(300, rec.Order);
  EXPECT_EQ(0x81, attr->Sockets->FlagsByIDS(1));
  // Slot numbers start at 1. For 0 the OrNil form answers null, while the plain form throws for 2,
  // one past the only slot.
  EXPECT_EQ(nullptr, attr->Sockets->SocketByIDSOrNil(0));
  EXPECT_THROW(attr->Sockets->SocketByIDS(2), plat::Exception);
  // The valid states are 0 to 2, which makes 3 the first number to be refused.
  EXPECT_THROW_MSG(attr->Sockets->SetState(1, static_cast<TSocketsRecState>(3)), EKRException,
                   "CASE OUT OF RANGE: AState");
  TSocketsRec damaged;
  damaged.State = static_cast<TSocketsRecState>(9);
  EXPECT_THROW_MSG(attr->Sockets->AddSlot(damaged), EKRException, "CASE OUT OF RANGE: AState");
  // The refused record must not stay behind as a half-made slot, so the count is still 1.
  EXPECT_EQ(1, attr->SocketCount());

  TSocketsRec old;
  TSocket* s1 = attr->Sockets->SocketByIDS(1);
  attr->Sockets->MakeHole(1, old);
  EXPECT_EQ(s1, old.Socket);
  EXPECT_EQ(srsHole, attr->Sockets->StateByIDS(1));
  // MakeHole passed the socket to the caller through old, and the slot will no longer free it.
  delete old.Socket;
}

// A socket of function kind 4 names the context entity by its entity number; any other socket,
// and a number that names nothing, has no context key.
TEST_F(SocketMapTest, ContextKeyIsTheEntityNamedByNumber) {
  TSocket* socket = AddBaseSocket(*attr);
  TAttr* context = AddBaseAttr(*type, "контекст");
  // With a UID of 0 the first row would be the same lookup as the row with number 0, which expects
  // null.
  ASSERT_NE(0, context->UID);
  const struct {
    std::uint8_t funcKind;
    std::int32_t paramNo;
    const TDeclEntity* key;
  } cases[] = {{4, context->UID, context},
               {2, context->UID, nullptr},
               {4, 0, nullptr},
               {4, -3, nullptr},
               {4, MaxDeclUID, nullptr}};
  // The same socket serves all rows, with both fields set in each pass. The last number is the top
  // of the UID range, which no entity has here, so the lookup must end in null.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paramNo);
    socket->FuncKind = c.funcKind;
    socket->ParamNo = c.paramNo;
    EXPECT_EQ(c.key, socket->ContextKey());
  }
  // A context attribute is found under its own entity.
  EXPECT_EQ(context, context->ContextKey());
}

TEST(SocketTest, KindsLinksAndOptions) {
  const struct {
    std::uint8_t kind;
    bool main, param, get, set, transport, constant;
  } cases[] = {{skMain, true, false, false, false, false, false},
               {skParam, false, true, false, false, false, false},
               {skTrpGet, false, false, true, false, true, false},
               {skTrpSet, false, false, false, true, true, false},
               {skConstant, false, false, false, false, false, true}};
  // IsTransport holds for the get and the set kind alike, while each of the other questions is
  // true for a single kind.
  for (auto c : cases) {
    TSocket s;
    s.Kind = c.kind;
    EXPECT_EQ(c.main, s.IsMain());
    EXPECT_EQ(c.param, s.IsParam());
    EXPECT_EQ(c.get, s.IsTrpGet());
    EXPECT_EQ(c.set, s.IsTrpSet());
    EXPECT_EQ(c.transport, s.IsTransport());
    EXPECT_EQ(c.constant, s.IsConstant());
  }

  TAttr a0, a1, a2, a3;
  TSocket s0, s1, s2, s3;
  TSocket s;
  s.GetA = &a0;
  s.GetS = &s0;
  s.SetA = &a1;
  s.SetS = &s1;
  s.GetCtxA = &a2;
  s.GetCtxS = &s2;
  s.SetCtxA = &a3;
  s.SetCtxS = &s3;
  // The order of the arrays is the numbering of directions: 0 get, 1 set, 2 get context, 3 set
  // context.
  TAttr* attrs[] = {&a0, &a1, &a2, &a3};
  TSocket* sockets[] = {&s0, &s1, &s2, &s3};
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(attrs[d], s.AttrByDirection(d));
    EXPECT_EQ(sockets[d], s.SocketByDirection(d));
  }
  EXPECT_THROW_MSG(s.AttrByDirection(4), EKRException, "CASE OUT OF RANGE: ADirection");
  EXPECT_THROW_MSG(s.SocketByDirection(-1), EKRException, "CASE OUT OF RANGE: ADirection");
  // The chain calls choose among the context links: true takes the set side, direction 3, and
  // false the get side, direction 2.
  EXPECT_EQ(&a3, s.ChainAttr(true));
  EXPECT_EQ(&s2, s.ChainSocket(false));

  s.Element = 4;
  EXPECT_EQ(4, s.ElementFor(9));
  // With option 0 on, ElementFor returns its argument 9 in place of the socket's own Element 4.
  s.SetOption(0, true);
  EXPECT_EQ(9, s.ElementFor(9));
  // Only bit 0 is set, and 16 must not wrap round to it.
  EXPECT_FALSE(s.HasOption(16));

  TDeclaration decl;
  TType* declared = AddType(decl, "D");
  TType* narrowed = AddType(decl, "N");
  // The target is the set end, a1 with s1. The attribute's type answers as long as s1 has no
  // ValueType; once set, the socket's type takes precedence.
  a1.AType = declared;
  EXPECT_EQ(declared, s.TargetValueType());
  s1.ValueType = narrowed;
  EXPECT_EQ(narrowed, s.TargetValueType());
}

TEST(SocketTest, AssignSkipsPriorityRemovedAndReverse) {
  TSocket src;
  src.Kind = skTrpSet;
  src.Vector = svIn;
  src.Element = 3;
  src.ParamNo = 5;
  src.FuncKind = 2;
  src.ModeByte = 9;
  src.Priority = 7;
  src.Removed = true;
  // Sets all eight bits, 0xFF. Bits 5 and 6 together are 0x60, and 0xFF without them is the 0x9F
  // expected below.
  for (int bit : {0, 1, 2, 3, 4, 5, 6, 7}) src.SetOption(bit, true);
  TSocket dst;
  dst.Assign(src);
  EXPECT_EQ(skTrpSet, dst.Kind);
  EXPECT_EQ(svIn, dst.Vector);
  EXPECT_EQ(3, dst.Element);
  EXPECT_EQ(5, dst.ParamNo);
  EXPECT_EQ(2, dst.FuncKind);
  EXPECT_EQ(9, dst.ModeByte);
  // dst was new, so 0 and false here show that Assign left these fields alone, not that it resets
  // them.
  EXPECT_EQ(0, dst.Priority);
  EXPECT_FALSE(dst.Removed);
  EXPECT_EQ(0x9F, dst.Options);  // bits 0-4 and 7; not the reverse bit 5 (nor 6)
}

}  // namespace
}  // namespace kr
