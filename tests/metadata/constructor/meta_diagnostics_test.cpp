/*
 * Checks the constructor's diagnostic and clean-up calls on small declarations built by hand: the
 * report of suspicious sources, the text that describes a socket, the removal of unused socket
 * slots, and the searches for parameter sockets and open contexts. Each test adds classes,
 * attributes and sockets and links incoming sockets to outgoing ones before it calls the
 * constructor. Attribute and socket numbers follow the order of adding, with a class's first
 * attribute at 4 and its first socket at 1, so reordering the set-up lines changes the numbers
 * that the checks rely on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "relation_ops_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddAttr;
using test::AddClass;
using test::AddSocket;
using test::LinkSource;
using test::NewStandardDeclaration;

// Owns a constructor with a standard declaration and no keeper set. The declaration is reached
// through the constructor on each call, so no second pointer to it is kept here.
struct TRig {
  TRig() : constructor(std::make_unique<TMetaConstructor>(true, false)) {
    constructor->SetMetaObject(NewStandardDeclaration(16).release(), true);
  }
  TDeclaration& Decl() { return *constructor->GetDeclaration(); }
  TType* Type(std::int32_t idt) { return Decl().TypeByIDT(idt); }
  std::unique_ptr<TMetaConstructor> constructor;
};

TEST(MetaDiagnosticsTest, CleanDeclarationHasNoFindings) {
  TRig rig;
  TType* type = AddClass(rig.Decl(), "A");
  TAttr* source = AddAttr(*type, "Цена", rig.Type(15));
  TAttr* fed = AddAttr(*type, "Сумма", rig.Type(15));
  // The two AddSocket calls may run in either order, which does no harm as each adds to a
  // different attribute.
  LinkSource(*AddSocket(*fed, skMain, svIn), source, AddSocket(*source, skMain, svOut));
  // Both outputs start with wrong values, so the report has to reset the flag and empty the list
  // itself, even when it finds nothing.
  bool found = true;
  std::vector<std::string> lines{"старое"};
  rig.constructor->CorrectionReport(true, found, &lines);
  EXPECT_FALSE(found);
  EXPECT_TRUE(lines.empty());
}

TEST(MetaDiagnosticsTest, EachSuspiciousSourceIsReportedOncePerSocket) {
  TRig rig;
  TType* type = AddClass(rig.Decl(), "A");
  // The last argument, 4, makes this an open context. Its two incoming sockets have no source and
  // are reported all the same, one line each.
  TAttr* open = AddAttr(*type, "Контекст", rig.Type(15), PhysSingle, 4);
  AddSocket(*open, skMain, svIn);
  AddSocket(*open, skMain, svIn);
  AddSocket(*open, skMain, svOut);  // outgoing: not an incoming connection
  TAttr* analytic = AddAttr(*type, "Анализ", rig.Type(15));
  // An additive analytic that is given no key, which is the third finding.
  analytic->SetCalcFunc(new TFuncPlaceholder(flkIncoming, "TInFunc_AdditiveAnalytic"));
  TAttr* dynamic = AddAttr(*type, "Итог", rig.Type(15), PhysSingle, 1);
  TSocket* active = AddSocket(*analytic, skMain, svOut);
  // Option 2 on the outgoing socket makes the source active. The finding belongs to the dynamic
  // attribute that reads it, not to the analytic.
  active->SetOption(2, true);
  LinkSource(*AddSocket(*dynamic, skMain, svIn), analytic, active);

  bool found = false;
  std::vector<std::string> lines;
  rig.constructor->CorrectionReport(true, found, &lines);
  EXPECT_TRUE(found);
  // Findings come in attribute order, and within an attribute one per offending socket.
  const std::vector<std::string> expected = {
      "A.Контекст: недопустимо входящее соединение у открытого контекста",
      "A.Контекст: недопустимо входящее соединение у открытого контекста",
      "A.Анализ: У аддитивной аналитики не задан ключ",
      "A.Итог: активный входящий источник у динамического атрибута"};
  ASSERT_EQ(expected.size(), lines.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TEXT_EQ(expected[i], lines[i]);
}

TEST(MetaDiagnosticsTest, ConnectionTextOfSockets) {
  TRig rig;
  TType* type = AddClass(rig.Decl(), "A");
  TAttr* source = AddAttr(*type, "Цена", rig.Type(15));
  TAttr* fed = AddAttr(*type, "Сумма", rig.Type(15));
  TSocket* out = AddSocket(*source, skMain, svOut);
  // The element number 3 appears in the text twice, before the kind and at the end of the address;
  // a socket without an element shows 0 in the address.
  TSocket* removed = AddSocket(*fed, skMain, svIn, 3);
  removed->Removed = true;
  LinkSource(*removed, source, out);
  AddSocket(*fed, skConstant, svIn);
  AddSocket(*fed, 7, svIn);
  TSocket* flagged = AddSocket(*fed, skTrpGet, svOut);
  // The two options together appear as "SR" in the text of socket 4.
  flagged->SetOption(2, true);
  flagged->SetOption(4, true);

  struct TCase {
    // Sockets of the fed attribute by order of adding: 1 removed, 2 constant, 3 of the unknown
    // kind, 4 flagged. Number 3 is checked separately after the loop.
    std::int32_t IDS;
    bool WithSource;
    const char* Expected;
  };
  const TCase cases[] = {
      {1, false, "[DELETED]!  3 основн  <- соединение к: [A.Сумма.3] "},
      {1, true, "[DELETED]!  3 основн  <- соединение к: [A.Сумма.3]  источник: [Цена]"},
      {2, true, "<-конст конст ? ? ?"},
      {4, false, "   трансп SR -> соединение к: [A.Сумма.0] "},
  };
  for (const TCase& c : cases) {
    std::string text;
    rig.constructor->ConnectionsText(type->IDT, 5, text, c.WithSource, c.IDS);
    EXPECT_TEXT_EQ(c.Expected, text);
  }
  // A socket kind outside the known ones: the description says so and does not raise.
  std::string text = "x";
  rig.constructor->ConnectionsText(type->IDT, 5, text, false, 3);
  // Position 0 means that the text begins with the error phrase, so the "x" put there before is
  // gone; what follows the phrase is not checked.
  EXPECT_EQ(0u, text.find(". Ошибка при получении опиcания - ")) << text;
}

// B (32) declares P (IDA 4) with socket 1 live and sockets 2 and 3 removed; C (33) derives from
// B and redefines P: socket 1 and 2 are B's, socket 3 its own live one.
struct TFamilyFixture {
  TFamilyFixture() {
    b = AddClass(rig.Decl(), "B");
    p = AddAttr(*b, "P", rig.Type(15));
    live = AddSocket(*p, skMain, svOut);
    TSocket* second = AddSocket(*p, skMain, svOut);
    second->Removed = true;
    AddSocket(*p, skMain, svOut)->Removed = true;
    c = AddClass(rig.Decl(), "C", b);
    own = new TAttr();
    own->Name = "P";
    own->AType = rig.Type(15);
    // The same number 4 as P in B, which together with the redefined state makes this the same
    // attribute in the derived class.
    c->Attrs->SetAttr(4, own);
    c->Attrs->SetState(4, amrsRedefined);
    // The inherited slots hold B's own socket objects, not copies. They must be added before C's
    // socket so that the slot numbers agree in both classes and C's socket becomes number 3.
    own->Sockets->AddSlot(srsInherited, live);
    own->Sockets->AddSlot(srsInherited, second);
    childLive = AddSocket(*own, skMain, svOut);
    // A socket elsewhere still names the removed socket 2.
    TAttr* reader = AddAttr(*b, "Читатель", rig.Type(15));
    linked = AddSocket(*reader, skMain, svIn);
    LinkSource(*linked, p, second);
  }
  TRig rig;
  TType* b;
  TType* c;
  TAttr* p;
  TAttr* own;
  TSocket* live;
  TSocket* childLive;
  TSocket* linked;
};

TEST(MetaDiagnosticsTest, OptimisationDropsSlotsThatNoFamilyMemberUses) {
  TFamilyFixture f;
  const std::int32_t count = f.rig.Decl().AlterationCount;
  f.rig.constructor->OptimizeSockets();
  // Slot 2 went in both types; slot 3 stays because C still uses it, now as slot 2.
  ASSERT_EQ(2, f.p->SocketCount());
  EXPECT_EQ(f.live, f.p->Sockets->SocketByIDS(1));
  // This is the former slot 3: removed in B, yet kept because a slot can go only when no class of
  // the family uses its number.
  EXPECT_TRUE(f.p->Sockets->SocketByIDS(2)->Removed);
  ASSERT_EQ(2, f.own->SocketCount());
  EXPECT_EQ(f.childLive, f.own->Sockets->SocketByIDS(2));
  // The socket's own number has to move with its slot, from 3 to 2.
  EXPECT_EQ(2, f.childLive->IDS);
  // The link to the freed socket is gone instead of dangling.
  EXPECT_EQ(nullptr, f.linked->GetS);
  // Both classes are cleaned up within one alteration, which is closed again when the call
  // returns.
  EXPECT_EQ(count + 1, f.rig.Decl().AlterationCount);
  EXPECT_EQ(0, f.rig.constructor->AlterationDepth());
}

TEST(MetaDiagnosticsTest, OptimisationThatRemovesNothingOpensNoAlteration) {
  TRig rig;
  TType* type = AddClass(rig.Decl(), "A");
  TAttr* attr = AddAttr(*type, "P", rig.Type(15));
  AddSocket(*attr, skMain, svOut);
  // Opening a session would change the version and the count, so equal values show that none was
  // opened.
  const std::string version = rig.Decl().Version;
  const std::int32_t count = rig.Decl().AlterationCount;
  rig.constructor->OptimizeSockets();
  EXPECT_TEXT_EQ(version, rig.Decl().Version);
  EXPECT_EQ(count, rig.Decl().AlterationCount);
  EXPECT_EQ(1, attr->SocketCount());
}

TEST(MetaDiagnosticsTest, SourceParameterSocketsByElementAndParameter) {
  TRig rig;
  TType* type = AddClass(rig.Decl(), "A");
  TAttr* attr = AddAttr(*type, "P", rig.Type(15));
  struct TSocketCase {
    std::uint8_t FuncKind;
    std::int32_t Element, ParamNo;
    bool Deleted = false;
  };
  // The last one was deleted: it closes nothing any more.
  const TSocketCase sockets[] = {{4, 0, 1}, {4, 2, 1}, {4, 3, 1}, {4, 0, 2}, {2, 0, 1},
                                 {4, 0, 1, true}};
  for (const TSocketCase& s : sockets) {
    TSocket* socket = AddSocket(*attr, skMain, svIn, s.Element);
    socket->FuncKind = s.FuncKind;
    socket->ParamNo = s.ParamNo;
    socket->Deleted = s.Deleted;
  }
  std::unique_ptr<TAddrList> list;
  // Asks for parameter 1 and element 2 of attribute 4. Socket 1 fits because element 0 stands for
  // no particular element, socket 2 because its element is equal; 3 has another element, 4 another
  // parameter, 5 another function kind, and 6 is deleted.
  rig.constructor->ListSourceParamSockets(type, 4, list, 1, 2);
  ASSERT_TRUE(list);
  ASSERT_EQ(2, list->Count());
  // Items are counted from 1.
  EXPECT_EQ(1, static_cast<TSocketAddr*>(list->Item(1))->IDS);
  EXPECT_EQ(2, static_cast<TSocketAddr*>(list->Item(2))->IDS);
  // The list from the first call is passed in again, not a fresh one, and its count goes from 2 to
  // 4.
  rig.constructor->ListSourceParamSockets(type, 4, list, 0, 0);
  EXPECT_EQ(4, list->Count());  // sockets 1 and 4 added
}

// Sum (IDA 6) is fed from Price (5), which is fed from the open context Ctx (4); Price also feeds
// Sum's sibling back (a cycle). The open context is found once; a source-function parameter
// naming it drops it when asked.
TEST(MetaDiagnosticsTest, OpenContextsReachableFromAnAttribute) {
  for (bool drop : {false, true}) {
    TRig rig;
    TType* type = AddClass(rig.Decl(), "A");
    TAttr* ctx = AddAttr(*type, "Ctx", rig.Type(15), PhysSingle, 4);
    TAttr* price = AddAttr(*type, "Price", rig.Type(15));
    TAttr* sum = AddAttr(*type, "Sum", rig.Type(15));
    TSocket* ctxOut = AddSocket(*ctx, skMain, svOut);
    TSocket* priceIn = AddSocket(*price, skMain, svIn);
    priceIn->FuncKind = 2;
    LinkSource(*priceIn, ctx, ctxOut);
    TSocket* sumOut = AddSocket(*sum, skMain, svOut);
    TSocket* priceBack = AddSocket(*price, skMain, svIn);
    priceBack->FuncKind = 1;
    // Closes the cycle: Price reads Sum here, and Sum reads Price through sumIn below. The search
    // has to end although it can come back to where it began.
    LinkSource(*priceBack, sum, sumOut);
    TSocket* priceOut = AddSocket(*price, skMain, svOut);
    TSocket* sumIn = AddSocket(*sum, skMain, svIn);
    sumIn->FuncKind = 2;
    LinkSource(*sumIn, price, priceOut);
    TSocket* param = AddSocket(*sum, skMain, svIn);
    param->FuncKind = 4;
    // The parameter names the context by its UID, not by its attribute number 4.
    param->ParamNo = ctx->UID;

    std::unique_ptr<TAddrList> list;
    // Starts at attribute 6, Sum, and reaches Ctx in two steps by way of Price.
    rig.constructor->CollectOpenContextAddrs(type, 6, nullptr, drop, list, 0);
    ASSERT_TRUE(list);
    if (drop) {
      // Dropping the only context leaves an empty list, not a null one.
      EXPECT_EQ(0, list->Count());
    } else {
      ASSERT_EQ(1, list->Count());
      EXPECT_EQ(4, static_cast<TAttrAddr*>(list->Item(1))->IDA);
    }
  }
}

}  // namespace
}  // namespace kr
