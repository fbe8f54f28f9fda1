// The choice, comparison, concatenation and small functionals computing attributes through real
// writes: each case writes the sources and reads what the functional made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "functionals/inputs/in_func_choice.h"
#include "functionals/inputs/in_func_small.h"
#include "foundation/base/byte_coding.h"
#include "platform/datetime.h"
#include "support/text_print.h"
#include "func_engine_fixture.h"

namespace kr {
namespace {

using test::FuncEngineTest;
using test::TFuncModel;

// Выбор picks one of the sources 1..4 and 75 by Номер.
TEST_F(FuncEngineTest, TheCasePicksTheSourceByTheRoundedNumber) {
  TFuncModel model;
  TAttr* number = model.Attr("Номер", 14);
  TAttr* choice = model.Attr("Выбор", 10);
  std::vector<std::pair<int, TAttr*>> sources;
  for (int k : {1, 2, 3, 4, 5, 75}) sources.emplace_back(k, model.Attr("И" + std::to_string(k), 10));
  model.Close();
  model.Bind(choice, "TInFunc_Case");
  model.Feed(number, choice, 1);
  // Source 5 is declared but left without a value.
  for (auto& [k, source] : sources) model.Feed(source, choice, k + 1);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  for (auto& [k, source] : sources)
    if (k != 5) Set(doc, source, ("s" + std::to_string(k)).c_str());

  struct {
    long double Number;
    const char* Expected;
  } const cases[] = {
      {3, "s3"},  {2.5, "s2"},  {3.5, "s4"}, {75, "s75"}, {76, "unset"}, {-1, "unset"},
      {1, "s1"},  {0.3, "unset"}, {5, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.Number));
    Num(doc, number, c.Number);
    const std::string got = ReadSet(doc, choice);
    EXPECT_TEXT_EQ(c.Expected, got);
    // A full recalculation gives what the impulse gave.
    Engine->RecalcAttr(doc, *choice, 0);
    EXPECT_TEXT_EQ(got, ReadSet(doc, choice));
  }
  // A source's change reaches the attribute while its number is chosen.
  Num(doc, number, 2);
  Set(doc, sources[1].second, "новое");
  EXPECT_TEXT_EQ("новое", Read(doc, choice));
  // Number 0: the attribute keeps its type but is emptied.
  Num(doc, number, 0);
  std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*doc.Addr);
  std::unique_ptr<TCustomVal> value = fresh->ReadAttr(choice->IDA, 0);
  EXPECT_TRUE(value == nullptr || TCustomVal::GetText(value.get()).empty());
}

TEST_F(FuncEngineTest, TheComparisonYieldsALogicValue) {
  TFuncModel model;
  TAttr* a = model.Attr("А", 14);
  TAttr* b = model.Attr("Б", 14);
  TAttr* op = model.Attr("Операция", 6);
  TAttr* result = model.Attr("Итог", 4);

  model.Close();
  model.Bind(result, "TInFunc_AnyComparison");
  model.Feed(a, result, 1);
  model.Feed(b, result, 2);
  model.Feed(op, result, 3);

  model.Finish();
  Start(model);

  TStructVal& doc = New();
  // An operation that holds no code is equality; B not written is an empty number.
  Num(doc, a, 5);
  EXPECT_TEXT_EQ("false", Read(doc, result));
  Op(doc, op, coMore);
  EXPECT_TEXT_EQ("true", Read(doc, result));
  Op(doc, op, coLess);
  EXPECT_TEXT_EQ("false", Read(doc, result));
  struct {
    long double B;
    std::uint8_t Op;
    const char* Expected;
  } const cases[] = {
      {5, coEqual, "true"},     {3, coEqual, "false"},   {3, coNotEqual, "true"},
      {3, coMore, "true"},      {5, coMoreEqual, "true"}, {7, coLess, "true"},
      {5, coLessEqual, "true"}, {7, 0, "false"},         {5, 0, "true"},  // 0 means equality
      {5, 1, "false"},          {5, 7, "false"},  // arithmetic and logic codes give false
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.B)) + " op " + std::to_string(c.Op));
    Num(doc, b, c.B);
    Op(doc, op, c.Op);
    EXPECT_TEXT_EQ(c.Expected, Read(doc, result));
  }
  EXPECT_THROW_MSG(Op(doc, op, 14), EKRException, "case Operation of: out of range");
  // An operation value that holds no code: equality.
  TAtomOperation empty;
  empty.SetUnset(true);
  SetAtom(doc, op, &empty);
  EXPECT_TEXT_EQ("true", Read(doc, result));
}

// Two sources on one input of the comparison: the object's first calculation already meets two
// values there.
TEST_F(FuncEngineTest, TheComparisonTakesOneValuePerInput) {
  TFuncModel model;
  TAttr* c = model.Attr("В", 14);
  TAttr* d = model.Attr("Г", 14);
  TAttr* twice = model.Attr("Дважды", 4);
  model.Close();
  model.Bind(twice, "TInFunc_AnyComparison");
  model.Feed(c, twice, 1);
  model.Feed(d, twice, 1);
  model.Finish();
  Start(model);
  EXPECT_THROW_MSG(New(), EKRException, "assigned(Rec.ParamValue): ");
}

TEST_F(FuncEngineTest, TheConcatenationJoinsTheFedTexts) {
  TFuncModel model;
  TAttr* first = model.Attr("Первая", 10);
  TAttr* third = model.Attr("Третья", 14);
  TAttr* joined = model.Attr("Вместе", 10);
  model.Close();
  model.Bind(joined, "TInFunc_StrConcatenation");
  model.Feed(first, joined, 1);
  model.Feed(third, joined, 3);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  Engine->RecalcAttr(doc, *joined, 0);
  EXPECT_TEXT_EQ("", Read(doc, joined));  // an empty string, never unset
  Set(doc, first, "ab");
  Num(doc, third, 7);
  EXPECT_TEXT_EQ("ab7", Read(doc, joined));
  Set(doc, first, nullptr);
  EXPECT_TEXT_EQ("7", Read(doc, joined));
}

TEST_F(FuncEngineTest, TheChecksumOfAString) {
  TFuncModel model;
  TAttr* text = model.Attr("Текст", 10);
  TAttr* crc = model.Attr("КС", 14);
  model.Close();
  model.Bind(crc, "TInFunc_CRC");
  model.Feed(text, crc, 1);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {{"abc", "582"}, {"", "0"}, {"\x01", "2"}, {"\x80", "256"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Set(doc, text, c.Text);
    EXPECT_TEXT_EQ(c.Expected, Read(doc, crc));
  }
}

TEST_F(FuncEngineTest, TheFirstActualValueAndTheSignalEquality) {
  TFuncModel model;
  std::vector<TAttr*> inputs;
  for (int n = 1; n <= 10; ++n) inputs.push_back(model.Attr("В" + std::to_string(n), 10));
  TAttr* first = model.Attr("Первое", 10);
  TAttr* source = model.Attr("Источник", 10);
  TAttr* signal = model.Attr("Сигнал", 14);
  TAttr* copy = model.Attr("Копия", 10);
  model.Close();
  model.Bind(first, "TInFunc_FirstActualValue");
  for (int n = 0; n < 10; ++n) model.Feed(inputs[n], first, n + 1);
  model.Bind(copy, "TInFunc_SignalEqual");
  model.Feed(source, copy, 1);
  model.Feed(signal, copy, 2);
  model.Finish();
  Start(model);

  TStructVal& doc = New();
  Set(doc, inputs[9], "десятое");
  EXPECT_TEXT_EQ("десятое", Read(doc, first));
  Set(doc, inputs[2], "третье");
  EXPECT_TEXT_EQ("третье", Read(doc, first));
  Set(doc, inputs[2], nullptr);
  EXPECT_TEXT_EQ("десятое", Read(doc, first));
  Set(doc, inputs[9], nullptr);
  // None set: the modifier is left as it was, the attribute keeps its value.
  EXPECT_TEXT_EQ("десятое", Read(doc, first));

  // The copy follows its input; any change at the event input copies it again.
  Set(doc, source, "а");
  EXPECT_TEXT_EQ("а", Read(doc, copy));
  Set(doc, copy, "своё");
  Num(doc, signal, 1);
  EXPECT_TEXT_EQ("а", Read(doc, copy));
  Set(doc, source, nullptr);
  EXPECT_TEXT_EQ("unset", Read(doc, copy));
}

// Three changes within one block queue three recalculations; the attribute keeps its value
// until the block closes and then holds the input's last value.
TEST_F(FuncEngineTest, TheNoiseFilterPassesTheLastValueAfterTheAction) {
  TFuncModel model;
  TAttr* source = model.Attr("Источник", 10);
  TAttr* filtered = model.Attr("Фильтр", 10);
  model.Close();
  model.Bind(filtered, "TInFunc_BlinkLocker");
  model.Feed(source, filtered, 1);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  const int before = Ctx->CurrentBlock()->PendingActions.Count();
  for (const char* text : {"1", "2", "3"}) Set(doc, source, text);
  EXPECT_EQ(before + 3, Ctx->CurrentBlock()->PendingActions.Count());
  EXPECT_TEXT_EQ("unset", Read(doc, filtered));
  std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CopyDataAddr(doc.Addr.get());
  Objects.clear();
  Ctx->CloseWriteState(true);
  Ctx->OpenBlockState(false);
  std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*addr);
  std::unique_ptr<TCustomVal> value = fresh->ReadAttr(filtered->IDA, 0);
  EXPECT_TEXT_EQ("3", TCustomVal::GetText(value.get()));
}

// The user and the moment of the last modification come from the object's header.
TEST_F(FuncEngineTest, TheLastModificationComesFromTheHeader) {
  TFuncModel model;
  TAttr* event = model.Attr("Когда", 13);
  model.Close();
  TAttr* user = nullptr;
  TType* users = nullptr;
  {
    model.mc->BeginAlteration();
    users = model.Decl().Types->TypeByName("Пользователь");
    ASSERT_NE(nullptr, users);
    user = model.Attr("Кто", users->IDT, PhysSingleRef);
    model.mc->EndAlteration(true);
  }
  model.Bind(event, "TInFunc_LastModifyEvent");
  model.Bind(user, "TInFunc_LastModifyUser");
  model.Finish();
  Start(model);
  // The user functional is offered only for attributes of the user class.
  TFuncPnt point(model.doc, user, fkCalc, 0);
  EXPECT_TRUE(FuncManager().InFuncDecls().GetDecl(86)->Prototype() != nullptr);
  EXPECT_TRUE(static_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(86))
                  ->IsApplicable(point));
  TFuncPnt other(model.doc, event, fkCalc, 0);
  EXPECT_FALSE(static_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(86))
                   ->IsApplicable(other));

  TStructVal& doc = New();
  std::uint8_t* header = doc.GetHeaderPtr();
  const plat::TDateTime when = plat::EncodeDateTime(2024, 3, 5, 10, 20, 30, 0);
  std::memcpy(header + kHeaderLastTime, &when, sizeof when);
  Engine->RecalcAttr(doc, *event, 0);
  std::unique_ptr<TCustomVal> moment = doc.ReadAttr(event->IDA, 0);
  auto* atom = dynamic_cast<TAtomEvent*>(AtomOf(moment.get()));
  ASSERT_NE(nullptr, atom);
  EXPECT_NEAR(static_cast<double>(when), static_cast<double>(atom->AsDateTime()), 1e-6);

  Objects.push_back(Engine->CreateObject(*users, 0));
  const std::uint32_t userId = Objects.back()->Addr->GetObjectID();
  StoreLE32(header + kHeaderLastUser, userId);
  Engine->RecalcAttr(doc, *user, 0);
  std::unique_ptr<TCustomVal> who = doc.ReadAttr(user->IDA, 0);
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(who.get()));
  ASSERT_NE(nullptr, addr);
  EXPECT_EQ(userId, addr->GetObjectID());
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// Звенья lists the objects fed by Р1..Р4; in each, Пред points to the object before it (След is
// the other end of that relation). The links are set by actions that run when the block closes.
class ChainMakerTest : public FuncEngineTest {
 protected:
  void SetUp() override {
    FuncEngineTest::SetUp();
    prev = model.mc->CreateRelationEnd(model.doc, 0, 0, 0, 0, 1, 0, rkChain, "След", "Пред",
                                       model.doc);
    for (int n = 1; n <= 4; ++n)
      refs.push_back(model.Attr("Р" + std::to_string(n), model.doc->IDT, PhysSingleRef));
    links = model.Attr("Звенья", model.doc->IDT, PhysOuterListRef);
    model.Close();
    next = prev->Cached.OppositeAttr;
    model.Bind(links, "TInFunc_ListChainMaker");
    for (TAttr* ref : refs) model.Feed(ref, links, 1);
    model.Feed(prev, links, 2);
    model.Finish();
    Start(model);
    owner = Id(New());
    for (int n = 0; n < 4; ++n) items.push_back(Id(New()));
  }
  static std::uint32_t Id(TStructVal& object) { return object.Addr->GetObjectID(); }
  std::unique_ptr<TStructVal> Open(std::uint32_t id) {
    return TStructVal::CreateByAddr(*TAtomDataAddr::CreateID(id));
  }
  void Refer(std::uint32_t object, TAttr* attr, std::uint32_t target) {
    std::unique_ptr<TStructVal> value = Open(object);
    std::unique_ptr<TAtomDataAddr> ref = target ? TAtomDataAddr::CreateID(target) : nullptr;
    SetAtom(*value, attr, ref.get());
  }
  // The object the attribute refers to; 0 for none.
  std::uint32_t Referred(std::uint32_t object, TAttr* attr) {
    std::unique_ptr<TCustomVal> value = Open(object)->ReadAttr(attr->IDA, 0);
    auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    return addr && !addr->IsUnset() ? addr->GetObjectID() : 0;
  }
  int Pending() { return Ctx->CurrentBlock()->PendingActions.Count(); }
  // Runs the queued actions: the block closes and a new one opens.
  void RunQueued() {
    Objects.clear();
    Ctx->CloseWriteState(true);
    Ctx->OpenBlockState(false);
  }

  TFuncModel model;
  TAttr *prev = nullptr, *next = nullptr, *links = nullptr;
  std::vector<TAttr*> refs;
  std::uint32_t owner = 0;
  std::vector<std::uint32_t> items;
};

TEST_F(ChainMakerTest, AppendedObjectsAreChainedAndAMiddleOneIsCutOut) {
  ASSERT_NE(nullptr, next);
  ASSERT_TRUE(prev->IsSingle() && next->IsSingle());
  const int before = Pending();
  for (int n = 0; n < 3; ++n) Refer(owner, refs[n], items[n]);
  // The first object has nothing before it; the next two each queue their link.
  EXPECT_EQ(before + 2, Pending());
  RunQueued();
  EXPECT_EQ(0u, Referred(items[0], prev));
  EXPECT_EQ(items[0], Referred(items[1], prev));
  EXPECT_EQ(items[1], Referred(items[2], prev));
  // The other end of the relation as its upkeep would keep it.
  Refer(items[0], next, items[1]);
  Refer(items[1], next, items[2]);

  // An object whose Пред is set already keeps it.
  Refer(items[3], prev, owner);
  const int set = Pending();
  Refer(owner, refs[3], items[3]);
  EXPECT_EQ(set, Pending());
  // Taking out the last one repairs nothing.
  Refer(owner, refs[3], 0);
  EXPECT_EQ(set, Pending());
  RunQueued();
  EXPECT_EQ(owner, Referred(items[3], prev));

  // The middle one: the one before it is joined to the one after it, its own link cleared.
  const int middle = Pending();
  Refer(owner, refs[1], 0);
  EXPECT_EQ(middle + 2, Pending());
  RunQueued();
  EXPECT_EQ(items[2], Referred(items[0], next));
  EXPECT_EQ(0u, Referred(items[1], next));
}

// A tolerant session keeps the list but queues no links.
TEST_F(ChainMakerTest, ATolerantSessionQueuesNoLinks) {
  CloseSession(true);
  OpenSession(true);
  const int before = Pending();
  for (int n = 0; n < 3; ++n) Refer(owner, refs[n], items[n]);
  EXPECT_EQ(before, Pending());
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// The constructor offers the built classes where their declarations apply: by the fixed type of
// the attribute, and the limits apart from the computing functionals.
TEST_F(FuncEngineTest, TheConstructorOffersTheBuiltClassesWhereTheyApply) {
  TFuncModel model;
  TAttr* text = model.Attr("Текст", 10);
  TAttr* number = model.Attr("Число", 15);
  TAttr* flag = model.Attr("Флаг", 4);
  model.Close();
  const auto offers = [&](TAttr* attr, bool limits) {
    TFuncPnt point(model.doc, attr, limits ? fkLimit : fkCalc, 0);
    std::vector<std::string> names;
    for (std::int32_t position : model.mc->ListInFuncs(point, limits))
      names.push_back(FuncManager().InFuncDecls().GetDecl(position)->FuncClass->ClassName());
    return names;
  };
  const auto has = [](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const std::vector<std::string> forText = offers(text, false);
  EXPECT_TRUE(has(forText, "TInFunc_StrFormat"));
  EXPECT_TRUE(has(forText, "TInFunc_StrConcatenation"));
  EXPECT_TRUE(has(forText, "TInFunc_Case"));
  EXPECT_FALSE(has(forText, "TInFunc_CRC"));
  EXPECT_FALSE(has(forText, "TInFunc_AnyComparison"));
  EXPECT_FALSE(has(forText, "TInLimit_NumInterval"));
  const std::vector<std::string> forNumber = offers(number, false);
  EXPECT_TRUE(has(forNumber, "TInFunc_CRC"));
  EXPECT_FALSE(has(forNumber, "TInFunc_RegExpr"));
  EXPECT_TRUE(has(offers(flag, false), "TInFunc_AnyComparison"));
  const std::vector<std::string> numberLimits = offers(number, true);
  EXPECT_TRUE(has(numberLimits, "TInLimit_NumMoreEqualZero"));
  EXPECT_TRUE(has(numberLimits, "TInLimit_NumInterval"));
  EXPECT_TRUE(has(numberLimits, "TInLimit_RelativeControl"));
  EXPECT_FALSE(has(numberLimits, "TInFunc_CRC"));
  EXPECT_FALSE(has(offers(text, true), "TInLimit_NumInterval"));
}

}  // namespace
}  // namespace kr
