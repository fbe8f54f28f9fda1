// List values: inner and outer lists through one cursor, their text, their points and storage,
// and the data engine's list actions carried out on them.
#include "data/values/list_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/values/data_list.h"
#include "data/session/data_session.h"
#include "data/engine/list_editing.h"
#include "data/actions/object_actions.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transactions.h"
#include "data/actions/value_actions.h"
#include "foundation/base/errors.h"
#include "metadata/meta_log_support.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::SmallObjServParams;

constexpr std::int32_t kTextIDT = 10;
constexpr std::int32_t kNumberIDT = 14;

// A class "Клиент" with a list attribute of every storage, keyed by a number or unkeyed, holding
// texts.
struct TListModel {
  TListModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    client = mc->CreateType("Клиент", tkClass, 31);
    auto list = [&](const char* name, std::uint8_t physics, std::int32_t keyIDT) {
      return mc->CreateAttr(client->IDT, name, 0, 0, {}, 0, 0, keyIDT, "", physics, kTextIDT)->IDA;
    };
    innerKeyed = list("Оценки", PhysInnerList, kNumberIDT);
    outerKeyed = list("Заказы", PhysOuterList, kNumberIDT);
    innerPlain = list("Метки", PhysInnerList, 0);
    outerPlain = list("Теги", PhysOuterList, 0);
    name = mc->CreateAttr(client->IDT, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, kTextIDT)->IDA;
    mc->EndAlteration(true);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }
  TAttr* Attr(std::int32_t ida) { return client->Attrs->AttrByIDA(ida); }
  TType* Type(std::int32_t idt) { return Decl().TypeByIDT(idt); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* client = nullptr;
  std::int32_t innerKeyed = 0, outerKeyed = 0, innerPlain = 0, outerPlain = 0, name = 0;
};

enum TListKind { kInner, kOuter };
const TListKind kKinds[] = {kInner, kOuter};
const char* KindName(TListKind kind) { return kind == kInner ? "inner" : "outer"; }

std::unique_ptr<TAtomValue> Num(long double value) { return TAtomFloat::CreateNum(value); }
std::unique_ptr<TAtomValue> Str(std::string_view text) { return TAtomString::CreateStr(text); }

// "key:value" of every element in list order ("-" for no key), the position left as it was.
std::string Contents(TListVal& list) {
  std::string text;
  list.PushPosition();
  for (int i = 0; i < list.Count(); ++i) {
    list.SetPosition(i);
    TAtomValue* key = list.CurrentKey();
    if (!text.empty()) text += " ";
    text += (key ? key->GetText() : std::string("-")) + ":" + list.CurrentValue()->GetText();
  }
  list.PopPosition();
  return text;
}

// A write session on an enterprise object service: the thread's open state for the list store.
class ListValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service = std::make_unique<TEnterpriseObjectService>(SmallObjServParams());
    Service->Start();
    Ctx = std::make_unique<TSessionContext>(0, 1, false);
    Ctx->ObjectService = Service.get();
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(false);
  }
  void TearDown() override {
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(false);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
    Service->Shutdown(false);
  }

  // An empty list of texts, keyed by numbers unless plain.
  std::unique_ptr<TListVal> MakeList(TListKind kind, bool keyed = true, bool unique = false) {
    std::unique_ptr<TListVal> list;
    if (kind == kInner)
      list = std::make_unique<TInnerListVal>();
    else
      list = std::make_unique<TOuterListVal>();
    list->Type = Model.Type(kTextIDT);
    list->KeyType = keyed ? Model.Type(kNumberIDT) : nullptr;
    list->Unique = unique ? 1 : 0;
    return list;
  }
  // Inserts "key:value" pairs ("-" for no key).
  void Fill(TListVal& list, const std::vector<std::pair<const char*, const char*>>& elements) {
    for (const auto& [key, value] : elements) {
      std::unique_ptr<TAtomValue> keyAtom;
      if (std::string_view(key) != "-") keyAtom = Num(std::stold(key));
      list.Insert(keyAtom.get(), Str(value).get());
    }
  }

  TListModel Model;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TSessionContext> Ctx;
};

TEST_F(ListValuesTest, KeysStayInOrderAndEqualKeysKeepTheirArrival) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    EXPECT_EQ(0, list->Count());
    EXPECT_TRUE(list->DoIsEmpty());
    list->Insert(Num(5).get(), Str("a").get());
    list->Insert(Num(3).get(), Str("b").get());
    EXPECT_EQ(0, list->Position());  // the new element
    list->Insert(Num(5).get(), Str("c").get());
    EXPECT_EQ(2, list->Position());
    EXPECT_TEXT_EQ("3:b 5:a 5:c", Contents(*list));
    // An element without key comes first.
    list->Insert(nullptr, Str("d").get());
    EXPECT_EQ(0, list->Position());
    EXPECT_EQ(4, list->Count());
    EXPECT_FALSE(list->DoIsEmpty());
  }
}

TEST_F(ListValuesTest, PositionsAndMovesAlike) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    EXPECT_THROW_MSG(list->First(), EKRException, "Count = 0");
    EXPECT_THROW_MSG(list->Last(), EKRException, "Count = 0");
    EXPECT_EQ(0, list->Move(1));
    EXPECT_FALSE(list->Next(false));
    Fill(*list, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    list->Last();
    EXPECT_EQ(2, list->Position());
    EXPECT_TRUE(list->IsAtLast());
    EXPECT_TEXT_EQ("c", list->CurrentValue()->GetText());
    EXPECT_TEXT_EQ("3", list->CurrentKey()->GetText());
    // Strict: no step past the last element; otherwise on to the append position.
    EXPECT_FALSE(list->Next(true));
    EXPECT_EQ(2, list->Position());
    EXPECT_TRUE(list->Next(false));
    EXPECT_EQ(3, list->Position());
    EXPECT_FALSE(list->HasPosition());
    EXPECT_EQ(nullptr, list->CurrentValue());
    EXPECT_FALSE(list->Next(false));  // nothing beyond the append position
    EXPECT_EQ(3, list->Position());
    EXPECT_TRUE(list->Prev());
    EXPECT_EQ(2, list->Position());
    // Moves stay inside the elements and answer the steps made.
    list->First();
    EXPECT_TRUE(list->IsAtFirst());
    EXPECT_FALSE(list->Prev());
    EXPECT_EQ(2, list->Move(5));
    EXPECT_EQ(2, list->Position());
    EXPECT_EQ(-2, list->Move(-7));
    EXPECT_EQ(1, list->Move(1));
    // The append position is a position; one beyond it is not.
    list->SetPosition(3);
    EXPECT_EQ(3, list->Position());
    EXPECT_THROW_MSG(list->SetPosition(4), EKRException, "невозможно установить заданную позицию");
    EXPECT_THROW_MSG(list->SetPosition(-1), EKRException, "невозможно установить заданную позицию");
  }
}

// Keys 3, 5, 5, 7 with the values b, a, c, d.
TEST_F(ListValuesTest, TheFourLocateModesAlike) {
  struct TCase {
    int mode;
    long double key;
    const char* value;  // nil: by key only
    bool found;         // checked for the exact modes 0 and 1
    int position;
  } cases[] = {
      {0, 5, nullptr, true, 1},  {0, 4, nullptr, false, 1}, {0, 2, nullptr, false, 0},
      {0, 9, nullptr, false, 4}, {0, 5, "c", true, 2},      {0, 5, "x", false, 3},
      {1, 5, nullptr, true, 2},  {1, 4, nullptr, false, 0}, {1, 2, nullptr, false, 0},
      {1, 9, nullptr, false, 3}, {1, 5, "a", true, 1},      {1, 7, "d", true, 3},
      {2, 5, nullptr, false, 0}, {2, 6, nullptr, false, 2}, {2, 2, nullptr, false, 0},
      {2, 9, nullptr, false, 3}, {3, 5, nullptr, false, 3}, {3, 4, nullptr, false, 1},
      {3, 2, nullptr, false, 0}, {3, 9, nullptr, false, 4}, {3, 7, nullptr, false, 4},
  };
  for (TListKind kind : kKinds) {
    std::unique_ptr<TListVal> list = MakeList(kind);
    Fill(*list, {{"5", "a"}, {"3", "b"}, {"5", "c"}, {"7", "d"}});
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + " mode " + std::to_string(c.mode) + " key " +
                   std::to_string(static_cast<int>(c.key)) + (c.value ? std::string(" ") + c.value : ""));
      list->SetPosition(list->Count());
      std::unique_ptr<TAtomValue> value = c.value ? Str(c.value) : nullptr;
      const bool found = list->Locate(c.mode, Num(c.key).get(), value.get());
      if (c.mode <= 1) {
        EXPECT_EQ(c.found, found);
      }
      EXPECT_EQ(c.position, list->Position());
    }
    EXPECT_TRUE(list->LocateKey(Num(7).get()));
    EXPECT_TEXT_EQ("d", list->CurrentValue()->GetText());
    // By value alone: the element with that value wherever its key stands.
    EXPECT_TRUE(list->Locate(0, nullptr, Str("c").get()));
    EXPECT_EQ(2, list->Position());
    EXPECT_FALSE(list->Locate(0, nullptr, Str("z").get()));
    EXPECT_THROW(list->Locate(4, Num(5).get(), nullptr), EKRException);
  }
}

// The key lookups rely on it: an exact locate by key that finds nothing leaves every keyed list,
// whatever its storage, search mode, uniqueness and position before, on the first element with a
// greater key, or past the end when there is none.
TEST_F(ListValuesTest, AFailedExactLocateStandsOnTheFirstGreaterKey) {
  struct TKind {
    const char* Name;
    std::function<std::unique_ptr<TListVal>()> Make;
  };
  const auto searchModeZero = [&] {
    std::unique_ptr<TDataList> stored = TDataList::CreateNew(Ctx->GetOpenState(), nullptr);
    std::unique_ptr<TOuterListVal> list = TOuterListVal::Create(stored->IDL());
    list->Type = Model.Type(kTextIDT);
    list->KeyType = Model.Type(kNumberIDT);
    return std::unique_ptr<TListVal>(std::move(list));
  };
  const TKind kinds[] = {
      {"inner", [&] { return MakeList(kInner); }},
      {"outer", [&] { return MakeList(kOuter); }},
      {"inner unique", [&] { return MakeList(kInner, true, true); }},
      {"outer unique", [&] { return MakeList(kOuter, true, true); }},
      {"outer of search mode 0", searchModeZero},
  };
  // Keys 10, 20, 20, 30 (unique lists: 10, 20, 30).
  const struct {
    long double Key;
    int Position;        // of a list with the duplicate
    int UniquePosition;  // of a list without it
  } cases[] = {{5, 0, 0}, {15, 1, 1}, {25, 3, 2}, {35, 4, 3}, {-1, 0, 0}, {20.5L, 3, 2}};
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    std::unique_ptr<TListVal> list = kind.Make();
    const bool unique = list->Unique != 0;
    Fill(*list, {{"30", "d"}, {"20", "b"}, {"10", "a"}});
    if (!unique) Fill(*list, {{"20", "c"}});
    for (const auto& c : cases) {
      for (int start = 0; start <= list->Count(); ++start) {
        SCOPED_TRACE(std::to_string(static_cast<double>(c.Key)) + " from " + std::to_string(start));
        list->SetPosition(start);
        EXPECT_FALSE(list->LocateKey(Num(c.Key).get()));
        EXPECT_EQ(unique ? c.UniquePosition : c.Position, list->Position());
      }
    }
    // A key that is there: the first element with it.
    list->SetPosition(list->Count());
    EXPECT_TRUE(list->LocateKey(Num(20).get()));
    EXPECT_EQ(1, list->Position());
    EXPECT_TEXT_EQ("b", list->CurrentValue()->GetText());
  }
  // Across the pages of the list store: even keys 2 .. 400, every odd key missing.
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    for (int key = 400; key >= 2; key -= 2) list->Insert(Num(key).get(), Str("x").get());
    for (int key = 1; key <= 401; key += 2) {
      list->SetPosition((key * 7) % (list->Count() + 1));
      EXPECT_FALSE(list->LocateKey(Num(key).get()));
      EXPECT_EQ(key / 2, list->Position()) << key;
    }
  }
}

// The same random inserts, deletes and locates on an inner and an outer list (enough elements
// for the list store to split its pages) leave both alike. Values grow with every insert, so
// equal keys stand in arrival order in both.
TEST_F(ListValuesTest, RandomWorkLeavesBothStoragesAlike) {
  std::unique_ptr<TListVal> inner = MakeList(kInner);
  std::unique_ptr<TListVal> outer = MakeList(kOuter);
  std::mt19937 random(29);
  std::vector<std::pair<int, std::string>> inserted;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int action = static_cast<int>(random() % 10);
    const int key = static_cast<int>(random() % 40);
    if (action < 6 || inserted.empty()) {
      char value[8];
      std::snprintf(value, sizeof value, "%05d", step);
      inserted.emplace_back(key, value);
      for (TListVal* list : {inner.get(), outer.get()}) list->Insert(Num(key).get(), Str(value).get());
    } else if (action < 8) {
      const auto& [k, v] = inserted[random() % inserted.size()];
      bool deleted[2];
      int i = 0;
      for (TListVal* list : {inner.get(), outer.get()}) deleted[i++] = list->LocateAndDelete(Num(k).get(), Str(v).get(), false);
      EXPECT_EQ(deleted[0], deleted[1]);
    } else {
      const int mode = static_cast<int>(random() % 4);
      bool found[2];
      int position[2];
      int i = 0;
      for (TListVal* list : {inner.get(), outer.get()}) {
        found[i] = list->Locate(mode, Num(key).get(), nullptr);
        position[i++] = list->Position();
      }
      if (mode <= 1) {
        EXPECT_EQ(found[0], found[1]) << "mode " << mode << " key " << key;
      }
      EXPECT_EQ(position[0], position[1]) << "mode " << mode << " key " << key;
    }
    ASSERT_EQ(inner->Count(), outer->Count());
  }
  EXPECT_GT(outer->Count(), 100);
  EXPECT_EQ(Contents(*inner), Contents(*outer));
}

TEST_F(ListValuesTest, UnkeyedListsPlaceNewElementsByTheirStorage) {
  // An inner list puts every new element first; an outer list orders them by value.
  std::unique_ptr<TListVal> inner = MakeList(kInner, false);
  std::unique_ptr<TListVal> outer = MakeList(kOuter, false);
  for (TListVal* list : {inner.get(), outer.get()}) {
    Fill(*list, {{"-", "b"}, {"-", "c"}, {"-", "a"}});
    EXPECT_EQ(nullptr, list->CurrentKey());
    EXPECT_EQ(nullptr, list->NewKeyAtom(false));
    EXPECT_TRUE(list->Locate(0, nullptr, Str("c").get()));
    EXPECT_TEXT_EQ("c", list->CurrentValue()->GetText());
    // A key given to an unkeyed list is passed over; with nothing else nothing matches.
    EXPECT_TRUE(list->Locate(0, Num(1).get(), Str("b").get()));
    EXPECT_TEXT_EQ("b", list->CurrentValue()->GetText());
    EXPECT_FALSE(list->LocateKey(Num(1).get()));
    EXPECT_EQ(3, list->Position());
  }
  EXPECT_TEXT_EQ("-:a -:c -:b", Contents(*inner));
  EXPECT_TEXT_EQ("-:a -:b -:c", Contents(*outer));
}

TEST_F(ListValuesTest, AUniqueListRefusesASecondEqualKeyButNotElementsWithoutKey) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind, true, true);
    Fill(*list, {{"1", "a"}, {"-", "x"}, {"-", "y"}});
    try {
      list->Insert(Num(1).get(), Str("b").get());
      ADD_FAILURE() << "no uniqueness error";
    } catch (const TTR_List_Unique_Violation& e) {
      EXPECT_TEXT_EQ("Повтор значения", e.MessageText());
      ASSERT_NE(nullptr, e.Key());
      EXPECT_TEXT_EQ("1", e.Key()->GetText());
      ASSERT_NE(nullptr, e.Data());
      EXPECT_TEXT_EQ("b", e.Data()->GetText());
    }
    // A key without value counts as no key.
    std::unique_ptr<TAtomValue> unset = Num(0);
    unset->Clear();
    list->Insert(unset.get(), Str("z").get());
    EXPECT_EQ(4, list->Count());
    // A list that is not unique takes any number of equal keys.
    list->Unique = 0;
    list->Insert(Num(1).get(), Str("c").get());
    EXPECT_EQ(5, list->Count());
  }
}

TEST_F(ListValuesTest, DeletingKeepsThePositionOnAnElement) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    EXPECT_THROW_MSG(list->DeleteCurrent(), EKRException, "Удалять уже нечего");
    Fill(*list, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    list->SetPosition(1);
    list->DeleteCurrent();
    EXPECT_EQ(1, list->Position());
    EXPECT_TEXT_EQ("c", list->CurrentValue()->GetText());
    list->DeleteCurrent();  // the last: the position falls back onto the new last element
    EXPECT_EQ(0, list->Position());
    EXPECT_TEXT_EQ("1:a", Contents(*list));
    // Deleting what locate finds, and only that.
    EXPECT_FALSE(list->LocateAndDelete(Num(1).get(), Str("z").get(), false));
    EXPECT_THROW_MSG(list->LocateAndDelete(Num(2).get(), nullptr, true), EKRException,
                     "элемент не найден");
    EXPECT_EQ(1, list->Count());
    EXPECT_TRUE(list->LocateAndDelete(Num(1).get(), Str("a").get(), true));
    EXPECT_EQ(0, list->Count());
    EXPECT_EQ(0, list->Position());
    list->SetPosition(0);
    Fill(*list, {{"4", "d"}, {"5", "e"}});
    list->DeleteAll();
    EXPECT_EQ(0, list->Count());
  }
}

TEST_F(ListValuesTest, ThePositionStackRestoresWithinTheElements) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    Fill(*list, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    list->SetPosition(1);
    list->PushPosition();
    list->SetPosition(2);
    list->PushPosition();
    list->First();
    list->PopPosition();
    EXPECT_EQ(2, list->Position());
    list->DeleteCurrent();
    list->DeleteCurrent();
    list->PopPosition();  // position 1 of a list of one: the append position
    EXPECT_EQ(1, list->Position());
    EXPECT_THROW(list->PopPosition(), EKRException);
  }
}

TEST_F(ListValuesTest, TextOutAndIn) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> keyed = MakeList(kind);
    EXPECT_TEXT_EQ("Count=0", TCustomVal::GetText(keyed.get()));
    // Value, tab, key; blanks around the parts go; a line without tab is the value untrimmed.
    TCustomVal::SetText(keyed.get(), " a \t 2 \r\nb\t1\n c \r\n");
    keyed->SetPosition(1);
    EXPECT_TEXT_EQ("Count=3\r\n  /   c \r\n1  /  b\r\n2  /  a\r\n", TCustomVal::GetText(keyed.get()));
    EXPECT_EQ(1, keyed->Position());

    std::unique_ptr<TListVal> plain = MakeList(kind, false);
    TCustomVal::SetText(plain.get(), "a\t5");
    EXPECT_TEXT_EQ("-:a", Contents(*plain));
    EXPECT_TEXT_EQ("Count=1\r\n[nil]  /  a\r\n", TCustomVal::GetText(plain.get()));
    // A value the atoms cannot read is refused.
    keyed->Type = Model.Type(kNumberIDT);
    EXPECT_THROW(TCustomVal::SetText(keyed.get(), "не число"), plat::Exception);
  }
}

TEST_F(ListValuesTest, CurrentAtomsComeOutAsValues) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    list->ValMethod = vmOutside;
    std::unique_ptr<TAtomVal> empty = list->GetValueVal();
    EXPECT_TRUE(TCustomVal::IsEmpty(empty.get()));
    Fill(*list, {{"4", "d"}});
    list->First();
    std::unique_ptr<TAtomVal> value = list->GetValueVal();
    std::unique_ptr<TAtomVal> key = list->GetKeyVal();
    EXPECT_TEXT_EQ("d", TCustomVal::GetText(value.get()));
    EXPECT_TEXT_EQ("4", TCustomVal::GetText(key.get()));
    EXPECT_EQ(vmOutside, value->ValMethod);
    EXPECT_EQ(Model.Type(kNumberIDT), key->Type);
    // Copies: the list's own atoms move on with it.
    list->Insert(Num(1).get(), Str("a").get());
    list->First();
    EXPECT_TEXT_EQ("d", TCustomVal::GetText(value.get()));
  }
}

// The inner list layout: element p at child p + 1, its key at child 1, its value at child 2.
TEST_F(ListValuesTest, BothStoragesSaveTheirElementsInline) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    Fill(*list, {{"2", "b"}, {"1", "a"}});
    auto target = HDSPPtr::CreateEmpty();
    target->SetDataAt(9, 0, "old", 3);
    target->Push(9);
    TCustomVal::SaveToPoint(list.get(), *target);
    target->Pop();
    ASSERT_EQ(2, target->ChildCountAt(9));
    std::unique_ptr<TAtomValue> key = Num(0);
    std::uint32_t size = 0;
    target->Push(9);
    const std::uint8_t* data = target->GetDataAt(1, 1, &size);
    ASSERT_NE(nullptr, data);
    key->SetData(data, size);
    data = target->GetDataAt(2, 2, &size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("b", std::string(reinterpret_cast<const char*>(data), size));
    target->Pop();
    EXPECT_TEXT_EQ("1", key->GetText());
    // Read back as an inner list: the same elements in the same order.
    target->Push(9);
    auto copy = TInnerListVal::CreateCopyOf(*target);
    target->Pop();
    copy->Type = list->Type;
    copy->KeyType = list->KeyType;
    EXPECT_TEXT_EQ("1:a 2:b", Contents(*copy));
  }
}

TEST_F(ListValuesTest, AnOuterListGetsItsIdOnTheFirstInsertAndSharesIt) {
  std::unique_ptr<TListVal> made = MakeList(kOuter);
  auto& outer = static_cast<TOuterListVal&>(*made);
  EXPECT_TRUE(TCustomVal::IsEmpty(&outer));
  EXPECT_FALSE(outer.Locate(0, Num(1).get(), nullptr));
  EXPECT_EQ(0, outer.Position());
  Fill(outer, {{"2", "b"}, {"1", "a"}});
  ASSERT_NE(0u, outer.IDL);
  EXPECT_EQ(1u, outer.SearchMode());
  EXPECT_FALSE(outer.IsUnkeyed());
  // A copy shares the stored list; changes through one are seen through the other.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(&outer, true);
  auto& shared = static_cast<TOuterListVal&>(*copy);
  EXPECT_EQ(outer.IDL, shared.IDL);
  EXPECT_TEXT_EQ("1:a 2:b", Contents(shared));
  shared.Insert(Num(3).get(), Str("c").get());
  outer.ResetCache();
  EXPECT_EQ(3, outer.Count());
  // The node of an outer list holds its id; loading reads it back.
  auto point = HDSPPtr::CreateEmpty();
  std::uint8_t bytes[4];
  StoreLE32(bytes, outer.IDL);
  point->SetDataState(bytes, 4, kDataStateValue);
  std::unique_ptr<TListVal> loaded = MakeList(kOuter);
  TCustomVal::LoadFromPoint(loaded.get(), std::move(point), true);
  EXPECT_TEXT_EQ("1:a 2:b 3:c", Contents(*loaded));
  // Cleared, the value forgets its list; the stored list stays.
  TCustomVal::Clear(&outer);
  EXPECT_EQ(0u, outer.IDL);
  EXPECT_EQ(0, outer.Count());
  EXPECT_EQ(3, loaded->Count());
}

TEST_F(ListValuesTest, AnInnerListCopiesAnyListInItsOrder) {
  for (TListKind kind : kKinds) {
    for (bool keyed : {true, false}) {
      SCOPED_TRACE(std::string(KindName(kind)) + (keyed ? " keyed" : " unkeyed"));
      std::unique_ptr<TListVal> source = MakeList(kind, keyed);
      Fill(*source, {{keyed ? "2" : "-", "b"}, {keyed ? "1" : "-", "c"}, {keyed ? "3" : "-", "a"}});
      source->SetPosition(1);
      const std::string expected = Contents(*source);
      TInnerListVal copy;
      copy.Assign(*source, true);
      EXPECT_EQ(source->KeyType, copy.KeyType);
      EXPECT_TEXT_EQ(expected, Contents(copy));
      EXPECT_EQ(1, source->Position());
      // The copy is a list of its own.
      copy.First();
      copy.DeleteCurrent();
      EXPECT_EQ(3, source->Count());
    }
  }
}

TEST_F(ListValuesTest, FreeStorageWantsAnEmptyListAndKeepsListsOfItsOwnSearch) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list = MakeList(kind);
    list->FreeStorage();  // nothing stored yet
    Fill(*list, {{"1", "a"}});
    if (kind == kOuter) {
      EXPECT_THROW_MSG(list->ListCleared(), EKRException, "count <> 0");
    } else {
      list->FreeStorage();
    }
    EXPECT_EQ(1, list->Count());
    list->DeleteAll();
    list->ListCleared();
    EXPECT_EQ(0, list->Count());
  }
  // A list made by an outer list value keeps its id; one of search mode 0 gives its pages back.
  std::unique_ptr<TListVal> made = MakeList(kOuter);
  auto& own = static_cast<TOuterListVal&>(*made);
  Fill(own, {{"1", "a"}});
  own.DeleteAll();
  own.FreeStorage();
  EXPECT_NE(0u, own.IDL);
  std::unique_ptr<TDataList> stored = TDataList::CreateNew(Ctx->GetOpenState(), nullptr);
  const TObjId idl = stored->IDL();
  stored.reset();
  std::unique_ptr<TOuterListVal> other = TOuterListVal::Create(idl);
  other->Type = Model.Type(kTextIDT);
  EXPECT_EQ(0u, other->SearchMode());
  other->FreeStorage();
  EXPECT_EQ(0u, other->IDL);
  EXPECT_EQ(0, other->Count());
}

// Lists of search mode 0 are made by the list store itself: a keyed one keeps key and value
// cells, an unkeyed one keeps the value in the key cell; the cursor's own search finds them.
TEST_F(ListValuesTest, ListsOfTheCursorsSearchAreReadAndChangedThroughIt) {
  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
    std::unique_ptr<TDataList> stored = TDataList::CreateNew(Ctx->GetOpenState(), nullptr);
    const TObjId idl = stored->IDL();
    stored.reset();
    std::unique_ptr<TOuterListVal> list = TOuterListVal::Create(idl);
    list->Type = Model.Type(kTextIDT);
    list->KeyType = keyed ? Model.Type(kNumberIDT) : nullptr;
    EXPECT_EQ(!keyed, list->IsUnkeyed());
    Fill(*list, {{keyed ? "2" : "-", "b"}, {keyed ? "1" : "-", "c"}, {keyed ? "3" : "-", "a"}});
    EXPECT_TEXT_EQ(keyed ? "1:c 2:b 3:a" : "-:a -:b -:c", Contents(*list));
    // Without key (or, unkeyed, without value) an element goes first.
    list->Insert(nullptr, keyed ? Str("d").get() : nullptr);
    list->First();
    EXPECT_TEXT_EQ(keyed ? "d" : "", list->CurrentValue()->GetText());
    list->DeleteCurrent();
    if (keyed) {
      EXPECT_TRUE(list->Locate(0, Num(2).get(), Str("b").get()));
      EXPECT_EQ(1, list->Position());
      EXPECT_TRUE(list->Locate(1, Num(3).get(), nullptr));
      EXPECT_EQ(2, list->Position());
    } else {
      EXPECT_TRUE(list->Locate(0, nullptr, Str("b").get()));
      EXPECT_EQ(1, list->Position());
      EXPECT_TEXT_EQ("b", list->CurrentValue()->GetText());
    }
    list->DeleteAll();
    list->FreeStorage();
    EXPECT_EQ(0u, list->IDL);
  }
}

TEST_F(ListValuesTest, ASnapshotKeepsReadingTheListAsItWasAndRefusesChanges) {
  std::unique_ptr<TListVal> made = MakeList(kOuter);
  auto& reader = static_cast<TOuterListVal&>(*made);
  Fill(reader, {{"1", "a"}, {"2", "b"}});
  std::unique_ptr<TOuterListVal> writer = TOuterListVal::Create(reader.IDL);
  writer->Type = reader.Type;
  writer->KeyType = reader.KeyType;
  reader.BeginSnapshot();
  reader.BeginSnapshot();  // nested
  writer->Insert(Num(3).get(), Str("c").get());
  EXPECT_EQ(3, writer->Count());
  EXPECT_TEXT_EQ("1:a 2:b", Contents(reader));
  EXPECT_THROW_MSG(reader.Insert(Num(4).get(), Str("d").get()), EKRException,
                   "Нельзя модифицировать заблокированный на модификацию список");
  reader.EndSnapshot();
  reader.EndSnapshot();
  reader.ResetCache();
  EXPECT_TEXT_EQ("1:a 2:b 3:c", Contents(reader));
  // An inner list has nothing to hold.
  std::unique_ptr<TListVal> inner = MakeList(kInner);
  inner->BeginSnapshot();
  Fill(*inner, {{"1", "a"}});
  inner->EndSnapshot();
}

// An inner list node read from damaged bytes raises on the element, never reads beyond it.
TEST_F(ListValuesTest, ADamagedInnerElementRaisesWhenRead) {
  auto point = HDSPPtr::CreateEmpty();
  point->SetDataAt(1, 1, "\x01\x02", 2);          // a key too short for a number
  point->SetDataAt(2, 2, nullptr, 0);
  point->Push(2, 2);
  point->SetDataAt(1, 0, "x", 1);                   // a container where a value belongs
  point->Pop();
  point->SetDataAt(3, 0, "y", 1);                   // an element that is no container
  std::unique_ptr<TListVal> list = MakeList(kInner);
  TCustomVal::LoadFromPoint(list.get(), std::move(point), true);
  ASSERT_EQ(3, list->Count());
  list->SetPosition(0);
  EXPECT_THROW(list->CurrentKey(), plat::Exception);
  list->SetPosition(1);
  EXPECT_THROW(list->CurrentValue(), EKRException);
  list->SetPosition(2);
  ASSERT_NE(nullptr, list->CurrentValue());
  EXPECT_TRUE(list->CurrentValue()->IsUnset());
  EXPECT_THROW(TCustomVal::GetText(list.get()), plat::Exception);
  EXPECT_EQ(2, list->Position());
}

TEST(ListEditing, InsertsAndDeletesOnlyWhatItIsAskedTo) {
  TInnerListVal list;
  TListModel model;
  list.Type = model.Type(kTextIDT);
  TListValEditing& editing = ListValEditing();
  std::unique_ptr<TAtomValue> a = Str("a");
  std::unique_ptr<TAtomValue> b = Str("b");
  EXPECT_TRUE(editing.Apply(list, lmkInsert, nullptr, a.get()));
  EXPECT_FALSE(editing.Apply(list, lmkNone, nullptr, a.get()));
  EXPECT_FALSE(editing.ContainsExact(list, nullptr, b.get()));
  EXPECT_FALSE(editing.Apply(list, lmkDelete, nullptr, b.get()));
  EXPECT_FALSE(editing.RemoveExact(list, nullptr, b.get()));
  EXPECT_TRUE(editing.ContainsExact(list, nullptr, a.get()));
  EXPECT_EQ(1, list.Count());
  EXPECT_TRUE(editing.Apply(list, lmkDelete, nullptr, a.get()));
  EXPECT_EQ(0, list.Count());
  EXPECT_THROW_MSG(editing.Apply(list, 3, nullptr, a.get()), EKRException, "CASE OUT OF RANGE: Kind");
  TAtomVal atom;
  EXPECT_THROW(editing.ContainsExact(atom, nullptr, a.get()), EKRException);
  // Element by element, 1-based, as copies.
  editing.Apply(list, lmkInsert, nullptr, b.get());
  editing.Apply(list, lmkInsert, nullptr, a.get());
  EXPECT_EQ(2, editing.ElementCount(list));
  EXPECT_EQ(0, editing.ElementCount(atom));
  std::unique_ptr<TAtomValue> data;
  std::unique_ptr<TAtomValue> key;
  EXPECT_FALSE(editing.ElementAt(list, 0, data, key));
  EXPECT_FALSE(editing.ElementAt(list, 3, data, key));
  ASSERT_TRUE(editing.ElementAt(list, 2, data, key));
  EXPECT_TEXT_EQ("b", data->GetText());
  EXPECT_EQ(nullptr, key);
  list.First();
  list.DeleteCurrent();
  EXPECT_TEXT_EQ("b", data->GetText());
}

// --- The data engine's list actions ------------------------------------------------------------

// The list equality as the functional layer does it: a plain write copies the value, a list
// impulse becomes the insert or the delete of its element (a delete of an element the list does
// not hold is refused).
class TListEqualFunctionals : public TEngineFunctionals {
 public:
  std::unique_ptr<TCustomVal> Calculate(int, TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    if (auto* single = dynamic_cast<TSingleReverseImpulse*>(&impulse)) {
      dynamic_cast<TSingleModifier&>(exec.GetModifier()).NewVal = TCustomVal::Copy(single->Value, true);
      return;
    }
    auto& iterate = dynamic_cast<TIterateListReverseImpulse&>(impulse);
    auto& modifier = dynamic_cast<TListModifier&>(exec.GetModifier());
    const bool insert = dynamic_cast<TInsertListReverseImpulse*>(&impulse) != nullptr;
    if (!insert && !ListEditing().ContainsExact(*modifier.List, iterate.First, iterate.Second))
      RaiseError("Элемент списка не найден");
    modifier.Kind = insert ? lmkInsert : lmkDelete;
    modifier.Key = TAtomValue::Copy(iterate.First);
    modifier.Data = TAtomValue::Copy(iterate.Second);
  }
  void ExecuteIncoming(TFunctional&, TFullInExec&) override { RaiseError("не ожидался"); }
  bool CheckLimit(TFunctional&, TModifyCustom&, std::string&) override { return true; }
};

// Records the list changes that reach the sockets.
class TListWaves : public TEngineWaves {
 public:
  void Propagate(TModifyCustom& point, int, TSkipSource*) override {
    Changes.push_back(point.Attr.Name + " " + ModifierText(&point.GetModifier()));
  }
  std::vector<std::string> Changes;
};

std::vector<std::uint8_t> BytesOf(const TAtomValue* atom) {
  if (!atom || atom->GetDataSize() == 0) return {};
  const auto* data = static_cast<const std::uint8_t*>(atom->GetData());
  return std::vector<std::uint8_t>(data, data + atom->GetDataSize());
}

class ListActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    data.Lists = &ListValEditing();
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
    Service = std::make_unique<TEnterpriseObjectService>(SmallObjServParams());
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&Model.Decl());
    Engine->SetWaves(&Waves);
  }
  void TearDown() override {
    Close(false);
    Service->Shutdown(false);
    Installed.reset();
  }

  TSessionContext& Open(bool write, bool tolerant = false) {
    Close(false);
    Ctx = std::make_unique<TSessionContext>(0, 1, tolerant);
    Ctx->DataEngine = Engine.get();
    Ctx->ObjectService = Service.get();
    if (write) Ctx->Transaction = TTransaction::CreateNew(1, 0);
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(!write);
    return *Ctx;
  }
  void Close(bool commit) {
    if (!Ctx) return;
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(commit);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
  }
  TObjId CreateClient() {
    TActionCreateNewObject create;
    create.SetObjClass(Model.client->IDT);
    EXPECT_TRUE(Ctx->ExecuteAction(create));
    return create.ObjID;
  }
  static std::unique_ptr<TAtomPath> PathOf(std::int32_t ida) {
    auto path = std::make_unique<TAtomPath>();
    path->AddStepParts(static_cast<std::uint16_t>(ida), 0, 0);
    return path;
  }
  bool Change(bool insert, std::int32_t ida, const TAtomValue* key, const char* value) {
    std::unique_ptr<TActionListCustom> action;
    if (insert)
      action = std::make_unique<TActionListInsert>();
    else
      action = std::make_unique<TActionListDelete>();
    action->SetAttrPath(PathOf(ida));
    action->Key = BytesOf(key);
    action->Data = BytesOf(Str(value).get());
    return Ctx->ExecuteAction(*action);
  }
  // On the session's current object, as the clearing action does.
  void ClearElement(std::int32_t ida, const TAtomValue* key, const char* value) {
    Engine->ClearElement(ida, 0, key, Str(value).get());
  }
  std::string Read(TObjId id, std::int32_t ida) {
    std::unique_ptr<TCustomVal> value = TStructVal::CreateByID(id)->ReadAttr(ida);
    auto* list = dynamic_cast<TListVal*>(value.get());
    return list ? Contents(*list) : "?";
  }

  TListModel Model;
  TListEqualFunctionals Functionals;
  TListWaves Waves;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TSessionContext> Ctx;
};

TEST_F(ListActionsTest, InsertDeleteAndClearReachBothStoragesAndOutliveTheSession) {
  for (const std::int32_t ida : {Model.innerKeyed, Model.outerKeyed}) {
    SCOPED_TRACE(Model.Attr(ida)->Name);
    Open(true, true);
    const TObjId id = CreateClient();
    Waves.Changes.clear();
    EXPECT_TRUE(Change(true, ida, Num(5).get(), "a"));
    EXPECT_TRUE(Change(true, ida, Num(3).get(), "b"));
    EXPECT_TRUE(Change(true, ida, Num(5).get(), "c"));
    EXPECT_TRUE(Change(false, ida, Num(5).get(), "a"));
    EXPECT_EQ(4u, Waves.Changes.size());
    EXPECT_EQ(0u, Waves.Changes.back().find(Model.Attr(ida)->Name + " Kind=lmkDelete"));
    // Deleting an element the list does not hold fails; the tolerant session rolls back and
    // replays what it did so far.
    EXPECT_FALSE(Change(false, ida, Num(3).get(), "zz"));
    EXPECT_TEXT_EQ("3:b 5:c", Read(id, ida));
    // Clearing removes only the element its key and value name exactly.
    ClearElement(ida, Num(3).get(), "c");
    ClearElement(ida, Num(9).get(), "b");
    EXPECT_TEXT_EQ("3:b 5:c", Read(id, ida));
    ClearElement(ida, Num(3).get(), "b");
    Close(true);

    Open(false);
    EXPECT_TEXT_EQ("5:c", Read(id, ida));
    Close(false);
  }
}

TEST_F(ListActionsTest, AUniqueListAttributeRefusesADuplicateThroughTheAction) {
  Model.Attr(Model.outerKeyed)->SetOption(aoKeyUnique, true);
  Model.Attr(Model.innerKeyed)->SetOption(aoKeyUnique, true);
  for (const std::int32_t ida : {Model.innerKeyed, Model.outerKeyed}) {
    SCOPED_TRACE(Model.Attr(ida)->Name);
    Open(true);
    CreateClient();
    EXPECT_TRUE(Change(true, ida, Num(1).get(), "a"));
    EXPECT_THROW(Change(true, ida, Num(1).get(), "b"), TTR_List_Unique_Violation);
    Close(false);
    // A tolerant session rolls the failed action back and goes on.
    Open(true, true);
    const TObjId other = CreateClient();
    EXPECT_TRUE(Change(true, ida, Num(1).get(), "a"));
    EXPECT_FALSE(Change(true, ida, Num(1).get(), "b"));
    EXPECT_TRUE(Change(true, ida, Num(2).get(), "b"));
    EXPECT_TEXT_EQ("1:a 2:b", Read(other, ida));
    Close(true);
  }
}

TEST_F(ListActionsTest, UnkeyedListsTakeElementsWithoutKey) {
  for (const std::int32_t ida : {Model.innerPlain, Model.outerPlain}) {
    SCOPED_TRACE(Model.Attr(ida)->Name);
    Open(true);
    const TObjId id = CreateClient();
    EXPECT_TRUE(Change(true, ida, nullptr, "b"));
    EXPECT_TRUE(Change(true, ida, nullptr, "a"));
    EXPECT_TRUE(Change(false, ida, nullptr, "b"));
    ClearElement(ida, nullptr, "a");
    EXPECT_TEXT_EQ("", Read(id, ida));
    Close(true);
  }
}

// Re-executing stored transactions, a duplicate key of a unique list is logged, not refused.
class ListReexecutionTest : public test::MetaLogTest {
 protected:
  void SetUp() override {
    test::MetaLogTest::SetUp();
    Service = std::make_unique<TEnterpriseObjectService>(SmallObjServParams());
    Service->Start();
    Ctx = std::make_unique<TSessionContext>(0, 1, false);
    Ctx->ObjectService = Service.get();
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(false);
  }
  void TearDown() override {
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(false);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
    Service->Shutdown(false);
    test::MetaLogTest::TearDown();
  }
  TListModel Model;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TSessionContext> Ctx;
};

TEST_F(ListReexecutionTest, ADuplicateKeyIsLoggedAndInserted) {
  for (TListKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    std::unique_ptr<TListVal> list;
    if (kind == kInner)
      list = std::make_unique<TInnerListVal>();
    else
      list = std::make_unique<TOuterListVal>();
    list->Type = Model.Type(kTextIDT);
    list->KeyType = Model.Type(kNumberIDT);
    list->Unique = 1;
    list->Insert(Num(1).get(), Str("a").get());
    Ctx->Reexecution = 1;
    list->Insert(Num(1).get(), Str("b").get());
    Ctx->Reexecution = 0;
    EXPECT_TEXT_EQ("1:a 1:b", Contents(*list));
  }
  const std::vector<std::string> lines = Lines("ValueEngine");
  ASSERT_EQ(2u, lines.size());
  EXPECT_TEXT_EQ("Нарушение уникальности списка... key=1 val=b", lines[0]);
}

}  // namespace
}  // namespace kr
