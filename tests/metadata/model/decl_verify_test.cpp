/*
 * Builds small declarations in memory, damages a number or a slot, and compares the text that
 * VerifyPlacementMaps and SearchUID produce with exact expected lines. A verification hands its
 * lines to a callback, errors first and a closing summary last; a search starts with a header line
 * and can also gather its findings in a string. An inherited attribute is one object shared by the
 * slots of ancestor and descendant, so a change made to it shows up through both types, and
 * several of the expected line counts follow from that.
 */
#include "metadata/model/decl_verify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decl_test_support.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddType;
using test::InheritSlots;

// Тип (IDT 1) with attributes a1 (sockets 1, 2) and a2 and one form; Потомок (IDT 2) inherits
// both attributes. The maps are consistent until a case breaks them.
struct Sample {
  // The attributes have to exist before InheritSlots, which fills the child's slots from the
  // parent's. The form is not carried over: the child's resource map stays empty, so a slot added
  // there later gets position 1.
  Sample() {
    type = AddType(decl, "Тип");
    a1 = AddBaseAttr(*type, "a1");
    s1 = AddBaseSocket(*a1);
    s2 = AddBaseSocket(*a1);
    a2 = AddBaseAttr(*type, "a2");
    form = new TResource();
    form->Name = "Форма";
    type->Resources->AddSlot(rrsBase, form);
    child = AddType(decl, "Потомок", tkClass, type);
    InheritSlots(*child, *type);
  }

  // The report lines of a verification; the error count checked against the number of lines.
  std::vector<std::string> Verify() {
    std::vector<std::string> lines;
    std::int32_t count = -1;
    VerifyPlacementMaps(decl, true, &count,
                        [&](std::string_view line) { lines.emplace_back(line); });
    // Without this check an empty report would slip through: zero lines minus one is -1, the value
    // count starts with.
    EXPECT_FALSE(lines.empty());
    // The closing line is not an error, hence the minus one.
    EXPECT_EQ(static_cast<std::int32_t>(lines.size()) - 1, count);
    return lines;
  }

  TDeclaration decl;
  TType* type = nullptr;
  TType* child = nullptr;
  TAttr* a1 = nullptr;
  TAttr* a2 = nullptr;
  TSocket* s1 = nullptr;
  TSocket* s2 = nullptr;
  TResource* form = nullptr;
};

class VerifyTest : public ::testing::Test, public Sample {};

TEST_F(VerifyTest, ConsistentDeclarationGivesOnlyTheClosingLine) {
  std::vector<std::string> lines = Verify();
  ASSERT_EQ(1u, lines.size());
  // The closing line ends with a space after the number.
  EXPECT_TEXT_EQ("проверка завершена ... количество ошибок 0 ", lines[0]);
}

TEST(VerifyPlacementMaps, EachFaultGivesItsLine) {
  // breakIt is a plain function pointer, so the lambdas below capture nothing and reach the
  // entities through the Sample they are given.
  struct Case {
    const char* what;
    void (*breakIt)(Sample&);
    const char* line;
  };
  // The expected positions follow from the Sample. Тип already has a1 and a2, so an empty
  // attribute slot added to it lands at pos=3; a2 has no sockets, so an empty socket slot there is
  // IDS=1. A slot without an entity is an error unless its state is a hole. For resources the
  // number is printed under the label IDA, although it comes from IDF.
  const Case cases[] = {
      {"type number", [](Sample& t) { t.child->IDT = 7; },
       "несоответствие индекса типа name=Потомок Pos=2 IDT=7"},
      {"attribute number", [](Sample& t) { t.a2->IDA = 9; },
       // the attribute is inherited, so the descendant's slot shows it too
       "ERROR: несоответствие индекса атрибута name=Тип.a2 IDT=1 pos=2 IDA=9"},
      {"empty attribute slot not a hole",
       [](Sample& t) { t.type->Attrs->AddSlot(amrsBase, nullptr, 1); },
       "ERROR: состояние атрибута не соответствует содержанию name=Тип. pos=3"},
      {"socket number", [](Sample& t) { t.s2->IDS = 5; },
       "ERROR: несоответствие индекса сокета name=Тип.a1 IDT=1 IDA=1 pos=2 IDS=5"},
      {"empty socket slot not a hole",
       [](Sample& t) { t.a2->Sockets->AddSlot(srsBase, nullptr); },
       "ERROR: состояние сокета не соответствует содержанию name=Тип.a2 IDA=2 IDS=1"},
      {"resource number", [](Sample& t) { t.form->IDF = 4; },
       "ERROR: несоответствие индекса ресурса name=Тип IDT=1 pos=1 IDA=4"},
      {"empty resource slot not a hole",
       [](Sample& t) { t.child->Resources->AddSlot(rrsInherited, nullptr); },
       "ERROR: состояние ресурса не соответствует содержанию name=Потомок pos=1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case damages its own declaration, so the changes do not add up.
    Sample sample;
    k.breakIt(sample);
    std::vector<std::string> lines = sample.Verify();
    // More than one error line is allowed, because damage to a shared attribute is reported again
    // for the descendant. The first line is compared in full, and the total in the closing line is
    // checked against the lines received.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TEXT_EQ(k.line, lines[0]);
    EXPECT_TEXT_EQ(
        "проверка завершена ... количество ошибок " + std::to_string(lines.size() - 1) + " ",
        lines.back());
  }
}

TEST_F(VerifyTest, InheritedSlotsShowTheAncestorsFaultOncePerType) {
  // Slot 2 of both types points at this one attribute, so a single assignment gives two errors:
  // one as Тип.a2 and one as Потомок.a2. With the closing line that makes three.
  a2->IDA = 9;
  std::vector<std::string> lines = Verify();
  ASSERT_EQ(3u, lines.size());
  EXPECT_TEXT_EQ("ERROR: несоответствие индекса атрибута name=Тип.a2 IDT=1 pos=2 IDA=9", lines[0]);
  EXPECT_TEXT_EQ("ERROR: несоответствие индекса атрибута name=Потомок.a2 IDT=2 pos=2 IDA=9",
                 lines[1]);
}

TEST_F(VerifyTest, DeletedTypeSocketsArePassedOverButAttributeSlotsCompared) {
  child->Deleted = true;
  s2->IDS = 5;  // seen through Тип only
  // An inherited state without an attribute contradicts itself. It lands at position 3, after the
  // two inherited slots, and is reported although the type is deleted. Together with the socket
  // line from Тип and the closing line this gives three lines.
  child->Attrs->AddSlot(amrsInherited, nullptr, 1);
  std::vector<std::string> lines = Verify();
  ASSERT_EQ(3u, lines.size());
  EXPECT_TEXT_EQ("ERROR: несоответствие индекса сокета name=Тип.a1 IDT=1 IDA=1 pos=2 IDS=5",
                 lines[0]);
  EXPECT_TEXT_EQ("ERROR: состояние атрибута не соответствует содержанию name=Потомок. pos=3",
                 lines[1]);
}

TEST_F(VerifyTest, HolesPassAndNothingIsRepaired) {
  // A null entity is accepted when the state says hole. Тип now has three attribute slots and
  // Потомок two, and this difference in length is not counted as an error either.
  type->Attrs->AddSlot(amrsHole, nullptr, 0);
  a1->Sockets->AddSlot(srsHole, nullptr);
  type->Resources->AddSlot(rrsHole, nullptr);
  std::int32_t count = -1;
  // With reporting off the callback must not be called, yet the count is still written: it goes
  // from -1 to 0.
  VerifyPlacementMaps(decl, false, &count, [](std::string_view) { FAIL() << "no report asked"; });
  EXPECT_EQ(0, count);

  a1->IDA = 6;
  VerifyPlacementMaps(decl, false, &count, [](std::string_view) { FAIL() << "no report asked"; });
  EXPECT_EQ(2, count);  // Тип and Потомок
  // Verification compares and counts but leaves the mismatching number as it was.
  EXPECT_EQ(6, a1->IDA);
  VerifyPlacementMaps(decl, false);  // the count may be left out
}

// Тип's attribute a1 is inherited by two descendants; Третий redefines a2 with inherited
// socket slots.
class SearchUIDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = AddType(decl, "Тип");
    a1 = AddBaseAttr(*base, "a1");
    s1 = AddBaseSocket(*a1);
    a2 = AddBaseAttr(*base, "a2");
    s2 = AddBaseSocket(*a2);
    form = new TResource();
    base->Resources->AddSlot(rrsBase, form);
    first = AddType(decl, "Первый", tkClass, base);
    InheritSlots(*first, *base);
    // The form is placed in Первый by hand and not in Второй, so a search for it finds two slots,
    // not three.
    first->Resources->AddSlot(rrsInherited, form);
    second = AddType(decl, "Второй", tkClass, base);
    InheritSlots(*second, *base);
  }

  std::vector<std::string> Search(std::int32_t uid, std::string* text = nullptr) {
    std::vector<std::string> lines;
    SearchUID(decl, uid, true, text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
  }

  TDeclaration decl;
  TType *base = nullptr, *first = nullptr, *second = nullptr;
  TAttr *a1 = nullptr, *a2 = nullptr;
  TSocket *s1 = nullptr, *s2 = nullptr;
  TResource* form = nullptr;
};

TEST_F(SearchUIDTest, EachKindOfEntity) {
  struct Case {
    const char* what;
    std::int32_t uid;
    std::vector<std::string> lines;
  };
  const std::string header = "----------------------------------------";
  // A search gives one line for each slot that holds the entity, in IDT order. The socket of a2
  // shows srsBase under all three types because they share the attribute, and with it the
  // attribute's own socket map. An unknown UID is no error: the header comes alone and the text
  // stays empty.
  const Case cases[] = {
      {"type", second->UID, {"ТИП ДАННЫХ ... name=Второй IDT=3"}},
      {"inherited attribute",
       a1->UID,
       {"АТРИБУТ ... name=Тип.a1 IDT=1 IDA=1 state=amrsBase",
        "АТРИБУТ ... name=Первый.a1 IDT=2 IDA=1 state=amrsInherited",
        "АТРИБУТ ... name=Второй.a1 IDT=3 IDA=1 state=amrsInherited"}},
      {"socket of an inherited attribute",
       s2->UID,
       {"COKET ... name=Тип.a2 IDT=1 IDA=2 IDS=1 state=srsBase",
        "COKET ... name=Первый.a2 IDT=2 IDA=2 IDS=1 state=srsBase",
        "COKET ... name=Второй.a2 IDT=3 IDA=2 IDS=1 state=srsBase"}},
      {"resource",
       form->UID,
       {"РЕСУРС ... Тип IDT=1 IDF=1 state=rrsBase",
        "РЕСУРС ... Первый IDT=2 IDF=1 state=rrsInherited"}},
      {"unknown", 9999, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string text;
    std::vector<std::string> lines = Search(k.uid, &text);
    ASSERT_EQ(k.lines.size() + 1, lines.size());
    EXPECT_TEXT_EQ("поиск uid=" + std::to_string(k.uid) + header, lines[0]);
    std::string joined;
    for (std::size_t i = 0; i < k.lines.size(); ++i) {
      EXPECT_TEXT_EQ(k.lines[i], lines[i + 1]);
      // Findings are separated by CR LF, with none after the last one.
      joined += (i ? "\r\n" : "") + k.lines[i];
    }
    EXPECT_TEXT_EQ(joined, text);  // the header is not part of the text
  }
}

TEST_F(SearchUIDTest, RedefinedAttributeListsItsInheritedSockets) {
  std::unique_ptr<TAttr> copy = a2->CloneForDescendant();
  copy->Name = "a2x";
  TAttr* redefined = copy.release();
  TAttrsRec old;
  // The slot is emptied before the clone goes in. What comes back in old is a2, which Тип still
  // holds, so it must not be deleted here.
  second->Attrs->MakeHole(2, old);
  second->Attrs->SetAttr(2, redefined);
  second->Attrs->SetState(2, amrsRedefined);
  std::vector<std::string> lines = Search(s2->UID);
  // The clone's socket slot refers to the same s2 with state srsInherited. The search therefore
  // gives the header, Тип.a2, Первый.a2 and, last, Второй.a2x.
  ASSERT_EQ(4u, lines.size());
  EXPECT_TEXT_EQ("COKET ... name=Второй.a2x IDT=3 IDA=2 IDS=1 state=srsInherited", lines[3]);
  lines = Search(redefined->UID);
  // The clone has a UID of its own and sits in one slot, so one finding follows the header.
  ASSERT_EQ(2u, lines.size());
  EXPECT_TEXT_EQ("АТРИБУТ ... name=Второй.a2x IDT=3 IDA=2 state=amrsRedefined", lines[1]);
}

TEST_F(SearchUIDTest, WithoutReportNothingIsWritten) {
  std::string text;
  // Turning the report off silences the callback only; the text is still filled.
  SearchUID(decl, base->UID, false, &text, [](std::string_view) { FAIL() << "no report asked"; });
  EXPECT_TEXT_EQ("ТИП ДАННЫХ ... name=Тип IDT=1", text);
}

TEST(DeclStateNames, AllStates) {
  EXPECT_TEXT_EQ("amrsRedefined", AttrsRecStateName(amrsRedefined));
  EXPECT_TEXT_EQ("amrsHole", AttrsRecStateName(amrsHole));
  EXPECT_TEXT_EQ("srsHole", SocketsRecStateName(srsHole));
  EXPECT_TEXT_EQ("rrsRedefined", ResRecStateName(rrsRedefined));
  // A number without a named state gives a placeholder text.
  EXPECT_TEXT_EQ("<?>", AttrsRecStateName(4));
}

}  // namespace
}  // namespace kr
