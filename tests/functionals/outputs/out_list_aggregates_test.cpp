// The list aggregate readers as the functional layer runs them from the registry: counts,
// extremes, first and last elements and keys, key positions over plain and keyed lists, and the
// array element reader through the data engine's read of a stored object.
#include "functionals/outputs/out_list_aggregates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_paths.h"
#include "functionals/func_engine_fixture.h"
#include "functionals/outputs/out_equal.h"
#include "metadata/model/decl_attr.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Registry positions of the readers.
enum : int {
  kCount = 8,
  kCountMoreZero = 11,
  kLastKey = 25,
  kLast = 28,
  kFirst = 29,
  kPosByKey = 57,
  kPosByMoreEqualKey = 58,
  kPosByMoreKey = 59,
  kSelByListLast = 23,
  kSelByListFirst = 24,
  kFirstKey = 66,
  kArrayByIndex = 103,
  kMax = 105,
  kMin = 106,
};

using test::Shown;

class OutListAggregatesTest : public test::FuncEngineTest {
 protected:
  OutListAggregatesTest() {
    Plain = Model.Attr("Числа", 14, PhysInnerList);
    Keyed = Model.mc->CreateAttr(Model.doc->IDT, "По ключам", 0, 0, {}, 0, 0, 14, "",
                                 PhysInnerList, 14);
    Marks = Model.mc->CreateAttr(Model.doc->IDT, "Оценки", 0, 0, {}, 4, 0, 0, "", PhysArray, 14);
    Sum = Model.Attr("Сумма", 15);
    Model.Close();
  }
  // A list of the attribute: "key:value" pairs for a keyed one, values for a plain one.
  std::unique_ptr<TCustomVal> List(TAttr* attr, std::initializer_list<std::pair<int, int>> items) {
    std::unique_ptr<TCustomVal> value = CreateValueForAttr(attr->ValueType(), PhysInnerList);
    auto& list = dynamic_cast<TListVal&>(*value);
    list.KeyType = attr->KeyType;
    for (auto [key, data] : items) {
      std::unique_ptr<TAtomFloat> k = TAtomFloat::CreateNum(key);
      std::unique_ptr<TAtomFloat> d = TAtomFloat::CreateNum(data);
      list.Insert(list.KeyType ? k.get() : nullptr, d.get());
    }
    return value;
  }
  // What the reader at the position gives for the source (nil: absent) and far parameter.
  std::string Read(int position, TAttr* attr, std::unique_ptr<TCustomVal> source,
                   TAtomValue* far = nullptr) {
    TOutCalcRecord record;
    record.Attr = attr;
    record.Source = std::move(source);
    record.P4 = far;
    std::unique_ptr<TCustomVal> value = EngineFunctionalsImpl().Calculate(position, record);
    return Shown(value.get());
  }
  // The key the reader's result carries: "no key" without a key reference.
  std::string KeyOf(TOutgoingFunc& functional, TAttr* attr, std::unique_ptr<TCustomVal> source) {
    TOutCalcRecord record;
    record.Attr = attr;
    record.Source = std::move(source);
    std::unique_ptr<TOutResult> result = functional.Calculate(record);
    if (!result || !result->KeyRef) return "no key";
    return Shown(result->KeyRef->Val);
  }

  test::TFuncModel Model;
  TAttr* Plain = nullptr;
  TAttr* Keyed = nullptr;
  TAttr* Marks = nullptr;
  TAttr* Sum = nullptr;
};

TEST_F(OutListAggregatesTest, CountsExtremesAndEdgesOfEachList) {
  struct {
    const char* Name;
    bool Keyed;
    bool Absent;
    std::initializer_list<std::pair<int, int>> Items;
    const char* Count;
    const char* MoreZero;
    const char* Max;
    const char* Min;
    const char* First;
    const char* Last;
    const char* FirstKey;
    const char* LastKey;
  } const cases[] = {
      {"absent", false, true, {}, "0", "false", "nil", "nil", "nil", "nil", "nil", "nil"},
      {"empty", false, false, {}, "0", "false", "nil", "nil", "nil", "nil", "nil", "nil"},
      {"empty keyed", true, false, {}, "0", "false", "nil", "nil", "nil", "nil", "nil", "nil"},
      // A plain list puts each new element first; it has no keys.
      {"plain", false, false, {{0, 5}, {0, 9}, {0, 9}, {0, 2}}, "4", "true", "9", "2", "2", "5",
       "nil", "nil"},
      {"one element", false, false, {{0, -3}}, "1", "true", "-3", "-3", "-3", "-3", "nil", "nil"},
      // A keyed list stands in key order: the first element is the one with the smallest key.
      {"keyed", true, false, {{30, 1}, {10, 7}, {20, -4}}, "3", "true", "7", "-4", "7", "1", "10",
       "30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAttr* attr = c.Keyed ? Keyed : Plain;
    const auto source = [&] { return c.Absent ? nullptr : List(attr, c.Items); };
    EXPECT_TEXT_EQ(c.Count, Read(kCount, attr, source()));
    EXPECT_TEXT_EQ(c.MoreZero, Read(kCountMoreZero, attr, source()));
    EXPECT_TEXT_EQ(c.Max, Read(kMax, attr, source()));
    EXPECT_TEXT_EQ(c.Min, Read(kMin, attr, source()));
    EXPECT_TEXT_EQ(c.First, Read(kFirst, attr, source()));
    EXPECT_TEXT_EQ(c.Last, Read(kLast, attr, source()));
    EXPECT_TEXT_EQ(c.FirstKey, Read(kFirstKey, attr, source()));
    EXPECT_TEXT_EQ(c.LastKey, Read(kLastKey, attr, source()));
  }
}

// The first and last element readers carry the element's key; a plain list's key holds nothing.
TEST_F(OutListAggregatesTest, TheEdgeElementsCarryTheirKeys) {
  TOutFunc_ListFirstElement first;
  TOutFunc_ListLastElement last;
  EXPECT_TEXT_EQ("10", KeyOf(first, Keyed, List(Keyed, {{20, 2}, {10, 1}})));
  EXPECT_TEXT_EQ("20", KeyOf(last, Keyed, List(Keyed, {{20, 2}, {10, 1}})));
  EXPECT_TEXT_EQ("nil", KeyOf(first, Plain, List(Plain, {{0, 2}})));
  EXPECT_TEXT_EQ("no key", KeyOf(last, Plain, List(Plain, {})));
}

TEST_F(OutListAggregatesTest, PositionsOfAKeyFoundExactly) {
  struct {
    const char* Name;
    int Key;  // 0: no far parameter
    const char* ByKey;
    const char* MoreEqual;
  } const cases[] = {
      {"first", 10, "1", "1"},
      {"middle", 20, "2", "2"},
      {"last", 30, "3", "3"},
      // Only a key present in the list yields a position, also for the "greater" readers.
      {"between", 25, "nil", "nil"},
      {"below all", 5, "nil", "nil"},
      {"above all", 35, "nil", "nil"},
      {"no key given", 0, "nil", "nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(c.Key);
    TAtomValue* far = c.Key ? key.get() : nullptr;
    const auto source = [&] { return List(Keyed, {{30, 3}, {10, 1}, {20, 2}}); };
    EXPECT_TEXT_EQ(c.ByKey, Read(kPosByKey, Keyed, source(), far));
    EXPECT_TEXT_EQ(c.MoreEqual, Read(kPosByMoreEqualKey, Keyed, source(), far));
    EXPECT_TEXT_EQ("nil", Read(kPosByMoreKey, Keyed, source(), far));
  }
  // An absent or empty list has no positions.
  std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(10);
  EXPECT_TEXT_EQ("nil", Read(kPosByKey, Keyed, nullptr, key.get()));
  EXPECT_TEXT_EQ("nil", Read(kPosByKey, Keyed, List(Keyed, {}), key.get()));
}

// The element number is rounded half to even; the element is read from the stored object.
TEST_F(OutListAggregatesTest, TheArrayElementByNumber) {
  Model.Finish();
  Start(Model);
  TStructVal& doc = New();
  for (std::uint32_t element = 1; element <= 4; ++element) {
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(element * 10);
    Engine->SetAttrValue(doc, *Marks, nullptr, 0, nullptr, 0, value.get(), element);
  }
  struct {
    const char* Name;
    bool Given;
    long double Number;
    const char* Seen;
  } const cases[] = {
      {"1", true, 1, "10"},     {"2.5", true, 2.5L, "20"}, {"3.5", true, 3.5L, "40"},
      {"1.4", true, 1.4L, "10"}, {"4", true, 4, "40"},     {"0", true, 0, "nil"},
      {"5", true, 5, "nil"},     {"-1", true, -1, "nil"},  {"absent", false, 0, "nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateNum(c.Number);
    std::unique_ptr<TCustomVal> value = Engine->ReadOutValue(
        doc, Marks->IDA, c.Given ? number.get() : nullptr, nullptr, kArrayByIndex, 0);
    EXPECT_TEXT_EQ(c.Seen, Shown(value.get()));
  }
}

// The source value passes for the object that stands last (first) in the far list of addresses,
// which reaches the reader whole through the data engine's read.
TEST_F(OutListAggregatesTest, TheSourcePassesForTheObjectAtTheEdgeOfTheFarList) {
  Model.Finish();
  Start(Model);
  std::vector<TStructVal*> docs;
  auto addresses = std::make_unique<TInnerListVal>();
  addresses->Type = Model.doc;
  for (int i = 1; i <= 3; ++i) {
    TStructVal& doc = New();
    Num(doc, Sum, i * 10);
    addresses->Insert(nullptr, doc.Addr.get());
    docs.push_back(&doc);
  }
  addresses->Last();
  const std::unique_ptr<TAtomValue> last = TAtomValue::Copy(addresses->CurrentValue());
  const auto read = [&](int position, TStructVal& doc, TAtomValue* near, TCustomVal* far) {
    return Shown(Engine->ReadOutValue(doc, Sum->IDA, nullptr, near, position, 0, far).get());
  };
  for (TStructVal* doc : docs) {
    SCOPED_TRACE(doc->Addr->GetText());
    const bool isLast = doc->Addr->IsEqual(*last);
    addresses->First();
    const bool isFirst = doc->Addr->IsEqual(*addresses->CurrentValue());
    const std::string sum = Shown(doc->ReadAttr(Sum->IDA).get());
    EXPECT_TEXT_EQ(isLast ? sum : "nil", read(kSelByListLast, *doc, doc->Addr.get(), addresses.get()));
    EXPECT_TEXT_EQ(isFirst ? sum : "nil",
                   read(kSelByListFirst, *doc, doc->Addr.get(), addresses.get()));
    // The list is read where it stands.
    EXPECT_EQ(0, addresses->Position());
  }
  TStructVal& lastDoc = **std::find_if(docs.begin(), docs.end(),
                                       [&](TStructVal* doc) { return doc->Addr->IsEqual(*last); });
  // An unset address, no list or an empty one: nothing.
  TAtomDataAddr unset;
  EXPECT_TEXT_EQ("nil", read(kSelByListLast, lastDoc, &unset, addresses.get()));
  EXPECT_TEXT_EQ("nil", read(kSelByListLast, lastDoc, nullptr, addresses.get()));
  EXPECT_TEXT_EQ("nil", read(kSelByListLast, lastDoc, lastDoc.Addr.get(), nullptr));
  auto empty = std::make_unique<TInnerListVal>();
  empty->Type = Model.doc;
  EXPECT_TEXT_EQ("nil", read(kSelByListLast, lastDoc, lastDoc.Addr.get(), empty.get()));
  // The far parameter must be a list.
  EXPECT_THROW(Engine->ReadOutValue(lastDoc, Sum->IDA, lastDoc.Addr.get(), lastDoc.Addr.get(),
                                    kSelByListLast, 0),
               plat::Exception);
  std::unique_ptr<TCustomVal> single = TAtomVal::CreateAtom(lastDoc.Addr.get(), Model.doc);
  EXPECT_THROW(read(kSelByListLast, lastDoc, lastDoc.Addr.get(), single.get()), plat::Exception);
}

TEST_F(OutListAggregatesTest, TheDeclarationsOfTheReaders) {
  const TFuncManager& manager = FuncManager();
  const auto decl = [&](int position) {
    return dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(position));
  };
  struct {
    int Position;
    const char* Caption;
    const char* Short;
    int SourceType, Shapes, Whole, Keyed, Far;
  } const cases[] = {
      {kCount, "Количество элементов в списке", "Count", 1, 156, 1, 0, 0},
      {kCountMoreZero, "Количество элементов в списке больше нуля", "Count > 0", 1, 156, 1, 0, 0},
      {kMax, "Максимальный элемент списка", "name", 2, 156, 1, 0, 0},
      {kMin, "Минимальный элемент списка", "min", 2, 156, 1, 0, 0},
      {kLast, "Последний элемент списка", "Last", 1, 156, 1, 1, 0},
      {kFirst, "Первый элемент списка", "1st", 1, 156, 1, 1, 0},
      {kLastKey, "Значение последнего ключа", "Last Key", 1, 156, 1, 0, 0},
      {kFirstKey, "Значение первого ключа", "First Key", 1, 156, 1, 0, 0},
      {kPosByKey, "Позиция элемента в списке с заданым ключом", "Pos", 1, 156, 1, 0, 2},
      {kPosByMoreEqualKey, "Позиция элемента в списке с большим или равным ключом", "Pos", 1, 156,
       1, 0, 2},
      {kPosByMoreKey, "Позиция элемента в списке с большим ключом", "Pos", 1, 156, 1, 0, 2},
      {kArrayByIndex, "Значение элемента массива по номеру", "Custom исходящий функционал", 1, 104,
       0, 0, 2},
      {kSelByListLast, "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку",
       "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку", 1, 172, 0, 0, 2},
      {kSelByListFirst, "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку",
       "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку", 1, 172, 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    const TOutFuncDecl* d = decl(c.Position);
    ASSERT_NE(nullptr, d);
    EXPECT_TEXT_EQ(c.Caption, d->Caption);
    EXPECT_TEXT_EQ(c.Caption, d->Hint);
    EXPECT_TEXT_EQ(c.Short, d->ShortCaption);
    EXPECT_EQ(c.SourceType, d->SourceType);
    EXPECT_EQ(c.Shapes, d->Shapes);
    EXPECT_EQ(c.Whole, d->WholeValue);
    EXPECT_EQ(c.Keyed, d->KeyedResult);
    EXPECT_EQ(c.Far, d->FarParamMode);
    EXPECT_EQ(0, d->ReverseAllowed);
  }
  EXPECT_TEXT_EQ("Ключ", decl(kPosByKey)->FarParamCaption);
  EXPECT_TEXT_EQ("Номер элемента массива", decl(kArrayByIndex)->FarParamCaption);
  EXPECT_EQ(4u, decl(kCountMoreZero)->Prototype()->GetUsageFlags());

  // Result types and shapes at a binding point: a number, a logic value, one element, one key.
  Model.Finish();
  TDeclaration& d = Model.Decl();
  const auto at = [&](TAttr* attr) { return TFuncPnt(Model.doc, attr, fkCalc, 0); };
  const auto out = [&](int position) {
    return dynamic_cast<const TOutgoingFunc*>(decl(position)->Prototype());
  };
  EXPECT_EQ(d.Types->NumberType(), out(kCount)->GetResultType(at(Keyed)));
  EXPECT_EQ(168, out(kCount)->GetResultKind(at(Keyed)));
  EXPECT_EQ(d.Types->LogicType(), out(kCountMoreZero)->GetResultType(at(Keyed)));
  EXPECT_EQ(Keyed->ValueType(), out(kMax)->GetResultType(at(Keyed)));
  EXPECT_EQ(168, out(kMax)->GetResultKind(at(Keyed)));
  EXPECT_EQ(168, out(kFirst)->GetResultKind(at(Keyed)));
  EXPECT_EQ(Keyed->KeyType, out(kLastKey)->GetResultType(at(Keyed)));
  EXPECT_EQ(168, out(kFirstKey)->GetResultKind(at(Keyed)));
  EXPECT_EQ(d.Types->NumberType(), out(kPosByKey)->GetResultType(at(Keyed)));
  TOutParamInfo info;
  out(kPosByKey)->GetFarParamInfo(at(Keyed), info);
  EXPECT_EQ(Keyed->KeyType, info.Type);
  EXPECT_EQ(168, info.Shapes);
  out(kArrayByIndex)->GetFarParamInfo(at(Marks), info);
  EXPECT_EQ(d.Types->NumericType(), info.Type);
  // The selection by a list: one address near, a list of them far, both of the class root.
  for (int position : {kSelByListLast, kSelByListFirst}) {
    EXPECT_EQ(2, decl(position)->NearParamMode);
    EXPECT_TEXT_EQ("адрес объекта", decl(position)->NearParamCaption);
    EXPECT_TEXT_EQ("список/сортировка", decl(position)->FarParamCaption);
    out(position)->GetNearParamInfo(at(Sum), info, false);
    EXPECT_EQ(d.Types->TypeByIDT(29), info.Type);
    EXPECT_EQ(168, info.Shapes);
    out(position)->GetFarParamInfo(at(Sum), info);
    EXPECT_EQ(d.Types->TypeByIDT(29), info.Type);
    EXPECT_EQ(152, info.Shapes);
    EXPECT_EQ(Sum->ValueType(), out(position)->GetResultType(at(Sum)));
  }
}

}  // namespace
}  // namespace kr
