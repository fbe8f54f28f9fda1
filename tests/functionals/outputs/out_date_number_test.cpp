// The date, time, event and number readers as the functional layer runs them from the registry:
// the parts of dates and times, the date and time of an event, the number test and steps, the
// reverses that carry a written value back to the source, and the readers' declarations.
#include "functionals/outputs/out_date_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "functionals/func_engine_fixture.h"
#include "functionals/outputs/out_equal.h"
#include "metadata/model/decl_attr.h"
#include "storage/base/packed_dates.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Registry positions of the readers.
enum : int {
  kDistribution = 9,
  kEqualZero = 10,
  kInc = 12,
  kDec = 13,
  kMonthFirst = 34,
  kMonthLast = 35,
  kYearFirst = 36,
  kYearLast = 37,
  kMonth = 46,
  kYear = 47,
  kDay = 48,
  kEventDate = 61,
  kHour = 62,
  kMinute = 63,
  kSecond = 64,
  kAfterNoon = 65,
  kEventTime = 69,
  kQuarter = 104,
};

using test::Shown;

std::int32_t Day(int year, int month, int day) {
  return PackedDateToDays(EncodePackedDate(year, month, day));
}

class OutDateNumberTest : public test::FuncEngineTest {
 protected:
  OutDateNumberTest() {
    // Dates known to the day, times and events to the second.
    Dates = Calendar("Дата", 3, 11);
    Times = Calendar("Время", 6, 12);
    Events = Calendar("Событие", 6, 13);
    Numbers = Model.Attr("Число", 15);
    // Copies of the sources through the readers, for the tests through the data engine.
    NextNumber = Model.Attr("Следующее число", 15);
    EventDay = Calendar("День события", 3, 11);
    EventClock = Calendar("Время события", 6, 12);
    DateQuarter = Model.Attr("Квартал", 15);
    Model.Close();
  }
  TAttr* Calendar(const char* name, std::int16_t exactness, std::int32_t idt) {
    return Model.mc->CreateAttr(Model.doc->IDT, name, 0, exactness, {}, 0, 0, 0, "", PhysSingle,
                                idt);
  }
  // Values of the attribute's type.
  std::unique_ptr<TCustomVal> Of(TAttr* attr, std::unique_ptr<TAtomValue> atom) {
    return TAtomVal::CreateAtom(std::move(atom), attr->ValueType());
  }
  std::unique_ptr<TCustomVal> DateVal(int year, int month, int day) {
    return Of(Dates, TAtomDate::CreateDay(Day(year, month, day)));
  }
  std::unique_ptr<TCustomVal> TimeVal(int hour, int minute, int second) {
    return Of(Times, TAtomTime::CreateNum(hour * 3600 + minute * 60 + second));
  }
  std::unique_ptr<TCustomVal> EventVal(int year, int month, int day, int hour, int minute,
                                       int second) {
    return Of(Events, TAtomEvent::CreateRec(EncodeEventRec(year, month, day, hour, minute, second)));
  }
  std::unique_ptr<TCustomVal> NumberVal(long double number) {
    return Of(Numbers, TAtomFloat::CreateNum(number));
  }
  // What the reader at the position gives, bound to the attribute, for the source (nil: absent).
  std::string Read(int position, TAttr* attr, std::unique_ptr<TCustomVal> source) {
    TOutCalcRecord record;
    record.Attr = attr;
    record.Source = std::move(source);
    return ReadOut(position, record);
  }
  // The source value the reverse of the functional makes from the written value, with the
  // source holding current (nil: nothing) before.
  std::string Reverse(TOutgoingFunc& functional, TAttr* source, std::unique_ptr<TCustomVal> current,
                      std::unique_ptr<TCustomVal> written) {
    return ReverseOut(functional, *Doc, *source, std::move(current), std::move(written));
  }
  void StartEngine() {
    Model.Finish();
    Start(Model);
    Doc = &New();
  }

  test::TFuncModel Model;
  TAttr* Dates = nullptr;
  TAttr* Times = nullptr;
  TAttr* Events = nullptr;
  TAttr* Numbers = nullptr;
  TAttr* NextNumber = nullptr;
  TAttr* EventDay = nullptr;
  TAttr* EventClock = nullptr;
  TAttr* DateQuarter = nullptr;
  TStructVal* Doc = nullptr;

  // The portions of one distribution over numbers of the attribute "Число": the source spread
  // over the targets' bases, each portion rounded to the target's exactness.
  std::vector<std::string> Distribute(long double source, long double whole,
                                      const std::vector<long double>& bases, int exactness) {
    TOutFunc_NumDistribution functional;
    TOutCalcRecord point;
    point.Attr = Numbers;
    TMemIterateParams params;
    params.SetPoint(&point, false);
    const auto number = [&](long double x) {
      return std::make_unique<TValRef>(NumberVal(x).release(), true);
    };
    params.SetSourceRef(number(source));
    params.SetNearRef(number(whole));
    functional.BeginIterate(params);
    std::vector<std::string> portions;
    for (long double base : bases) {
      params.SetFarRef(number(base));
      params.TargetExactness = static_cast<std::uint16_t>(exactness);
      functional.EndIterate(params);
      portions.push_back(Shown(params.TakeResultVal().get()));
    }
    return portions;
  }
};

TEST_F(OutDateNumberTest, ThePartsOfADate) {
  struct {
    const char* Name;
    int Y, M, D;
    const char* Year;
    const char* Month;
    const char* Quarter;
    const char* DayOf;
    const char* MonthFirst;
    const char* MonthLast;
    const char* YearFirst;
    const char* YearLast;
  } const cases[] = {
      {"year end", 2023, 12, 31, "2023", "12", "4", "31", "01.12.2023", "31.12.2023", "01.01.2023",
       "31.12.2023"},
      {"leap day", 2024, 2, 29, "2024", "2", "1", "29", "01.02.2024", "29.02.2024", "01.01.2024",
       "31.12.2024"},
      {"common February", 2023, 2, 10, "2023", "2", "1", "10", "01.02.2023", "28.02.2023",
       "01.01.2023", "31.12.2023"},
      {"century not leap", 1900, 2, 1, "1900", "2", "1", "1", "01.02.1900", "28.02.1900",
       "01.01.1900", "31.12.1900"},
      {"quarter edges", 2023, 4, 1, "2023", "4", "2", "1", "01.04.2023", "30.04.2023",
       "01.01.2023", "31.12.2023"},
      {"third quarter end", 2023, 9, 30, "2023", "9", "3", "30", "01.09.2023", "30.09.2023",
       "01.01.2023", "31.12.2023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto source = [&] { return DateVal(c.Y, c.M, c.D); };
    EXPECT_TEXT_EQ(c.Year, Read(kYear, Dates, source()));
    EXPECT_TEXT_EQ(c.Month, Read(kMonth, Dates, source()));
    EXPECT_TEXT_EQ(c.Quarter, Read(kQuarter, Dates, source()));
    EXPECT_TEXT_EQ(c.DayOf, Read(kDay, Dates, source()));
    EXPECT_TEXT_EQ(c.MonthFirst, Read(kMonthFirst, Dates, source()));
    EXPECT_TEXT_EQ(c.MonthLast, Read(kMonthLast, Dates, source()));
    EXPECT_TEXT_EQ(c.YearFirst, Read(kYearFirst, Dates, source()));
    EXPECT_TEXT_EQ(c.YearLast, Read(kYearLast, Dates, source()));
  }
  // An absent source or an unset date gives no result.
  for (int position : {kYear, kMonth, kQuarter, kDay, kMonthFirst, kMonthLast, kYearFirst,
                       kYearLast}) {
    SCOPED_TRACE(position);
    EXPECT_TEXT_EQ("nil", Read(position, Dates, nullptr));
    EXPECT_TEXT_EQ("nil", Read(position, Dates, CreateValueForAttr(Dates->ValueType(), PhysSingle)));
  }
}

TEST_F(OutDateNumberTest, ThePartsOfATime) {
  struct {
    const char* Name;
    bool Absent;
    int H, M, S;
    const char* Hour;
    const char* Minute;
    const char* Second;
    const char* AfterNoon;
  } const cases[] = {
      {"absent is midnight", true, 0, 0, 0, "0", "0", "0", "false"},
      {"morning", false, 9, 5, 7, "9", "5", "7", "false"},
      {"noon is not after noon", false, 12, 0, 0, "12", "0", "0", "false"},
      {"a second past noon", false, 12, 0, 1, "12", "0", "1", "true"},
      {"last second", false, 23, 59, 59, "23", "59", "59", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto source = [&] { return c.Absent ? nullptr : TimeVal(c.H, c.M, c.S); };
    EXPECT_TEXT_EQ(c.Hour, Read(kHour, Times, source()));
    EXPECT_TEXT_EQ(c.Minute, Read(kMinute, Times, source()));
    EXPECT_TEXT_EQ(c.Second, Read(kSecond, Times, source()));
    EXPECT_TEXT_EQ(c.AfterNoon, Read(kAfterNoon, Times, source()));
  }
}

TEST_F(OutDateNumberTest, TheDateAndTimeOfAnEvent) {
  EXPECT_TEXT_EQ("29.02.2024", Read(kEventDate, Events, EventVal(2024, 2, 29, 23, 59, 58)));
  EXPECT_TEXT_EQ("23:59:58", Read(kEventTime, Events, EventVal(2024, 2, 29, 23, 59, 58)));
  // An absent source is the event 0: the first day, midnight.
  EXPECT_TEXT_EQ("01.01.1", Read(kEventDate, Events, nullptr));
  EXPECT_TEXT_EQ("0:0:0", Read(kEventTime, Events, nullptr));
}

TEST_F(OutDateNumberTest, TheNumberTestAndSteps) {
  struct {
    const char* Name;
    bool Absent;
    long double X;
    const char* Zero;
    const char* Inc;
    const char* Dec;
  } const cases[] = {
      {"absent is 0", true, 0, "true", "1", "-1"},
      {"zero", false, 0, "true", "1", "-1"},
      {"fraction", false, 0.5L, "false", "1,5", "-0,5"},
      {"negative", false, -1, "false", "0", "-2"},
      {"tiny is not zero", false, 1e-12L, "false", "1", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto source = [&] { return c.Absent ? nullptr : NumberVal(c.X); };
    EXPECT_TEXT_EQ(c.Zero, Read(kEqualZero, Numbers, source()));
    EXPECT_TEXT_EQ(c.Inc, Read(kInc, Numbers, source()));
    EXPECT_TEXT_EQ(c.Dec, Read(kDec, Numbers, source()));
  }
}

// A value written to the result reaches the source with the step undone; an event keeps the part
// that was not written.
TEST_F(OutDateNumberTest, TheReversesCarryTheWrittenValueBack) {
  StartEngine();
  TOutFunc_NumberInc inc;
  TOutFunc_NumberDec dec;
  EXPECT_TEXT_EQ("9", Reverse(inc, Numbers, NumberVal(3), NumberVal(10)));
  EXPECT_TEXT_EQ("11", Reverse(dec, Numbers, nullptr, NumberVal(10)));

  TOutFunc_EventDate date;
  TOutFunc_EventTime time;
  EXPECT_TEXT_EQ("15.03.2007 9:5:0",
                 Reverse(date, Events, EventVal(2001, 1, 2, 9, 5, 0), DateVal(2007, 3, 15)));
  EXPECT_TEXT_EQ("02.01.2001 13:30:15",
                 Reverse(time, Events, EventVal(2001, 1, 2, 9, 5, 0), TimeVal(13, 30, 15)));
  // Without a current event the other part is the event 0's.
  EXPECT_TEXT_EQ("15.03.2007 0:0:0", Reverse(date, Events, nullptr, DateVal(2007, 3, 15)));
}

// Through the data engine: a write to the source reaches the bound attributes through the
// readers of their sockets.
TEST_F(OutDateNumberTest, WritesReachTheBoundAttributesThroughTheReaders) {
  const struct {
    TAttr* Source;
    TAttr* Target;
    const char* Reader;
  } bindings[] = {{Numbers, NextNumber, "TOutFunc_NumberInc"},
                  {Events, EventDay, "TOutFunc_EventDate"},
                  {Events, EventClock, "TOutFunc_EventTime"},
                  {Dates, DateQuarter, "TOutFunc_DataKvartal"}};
  for (const auto& b : bindings) {
    Model.Bind(b.Target, "TInFunc_AnySimpleEqual");
    Model.Feed(b.Source, b.Target, 1)
        ->GetS->SetOutFunc(FuncManager().CreateByClassName(fmkOutgoing, b.Reader).release());
  }
  StartEngine();
  Num(*Doc, Numbers, 41);
  std::unique_ptr<TCustomVal> event = EventVal(2024, 2, 29, 13, 5, 9);
  SetAtom(*Doc, Events, AtomOf(event.get()));
  std::unique_ptr<TCustomVal> date = DateVal(2023, 8, 31);
  SetAtom(*Doc, Dates, AtomOf(date.get()));
  EXPECT_TEXT_EQ("42", test::FuncEngineTest::Read(*Doc, NextNumber));
  EXPECT_TEXT_EQ("29.02.2024", test::FuncEngineTest::Read(*Doc, EventDay));
  EXPECT_TEXT_EQ("13:5:9", test::FuncEngineTest::Read(*Doc, EventClock));
  EXPECT_TEXT_EQ("3", test::FuncEngineTest::Read(*Doc, DateQuarter));
}

TEST_F(OutDateNumberTest, TheDistributionOverTheTargetsOfAnIteration) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"3", "4", "3"}), Distribute(10, 3, {1, 1, 1}, 0));
  EXPECT_EQ((V{"-3", "-4", "-3"}), Distribute(-10, 3, {1, 1, 1}, 0));
  EXPECT_EQ((V{"3,33", "3,34", "3,33"}), Distribute(10, 3, {1, 1, 1}, 2));
  EXPECT_EQ((V{"10", "20", "30", "40"}), Distribute(100, 10, {1, 2, 3, 4}, 0));
  // A negative exactness rounds to hundreds.
  EXPECT_EQ((V{"300", "400", "300"}), Distribute(1000, 3, {1, 1, 1}, -2));
  // Bases beyond the whole: once the value is spent the rest get nothing.
  EXPECT_EQ((V{"5", "5", "0"}), Distribute(10, 2, {1, 1, 1}, 0));
  // A portion rounded past what remains gives back one unit of the exactness.
  EXPECT_EQ((V{"7", "5"}), Distribute(10, 3, {2, 2}, 0));
  // No whole to spread over, or nothing to spread: every portion is 0.
  EXPECT_EQ((V{"0", "0"}), Distribute(10, 0, {1, 1}, 0));
  EXPECT_EQ((V{"0", "0"}), Distribute(0, 2, {1, 1}, 0));
}

// Outside an iteration the distribution has no calculation of its own.
TEST_F(OutDateNumberTest, TheDistributionReadOutsideAnIterationIsAnAbstractCall) {
  StartEngine();
  Num(*Doc, Numbers, 10);
  std::unique_ptr<TAtomFloat> base = TAtomFloat::CreateNum(1);
  EXPECT_THROW_MSG(Engine->ReadOutValue(*Doc, Numbers->IDA, base.get(), base.get(),
                                        kDistribution, 0),
                   EKRException, "вызов абстрактной функции");
  // Nor can an iteration end that never began.
  TOutFunc_NumDistribution functional;
  TMemIterateParams params;
  EXPECT_THROW_MSG(functional.EndIterate(params), EKRException, "вызов абстрактной функции");
}

// Through the data engine's wave: an account's total is spread over the shares of its lines in
// proportion to their weights, the account's base read at the socket's chain end on its side and
// each line's weight at the chain end on the line's side.
class DistributionWaveTest : public test::FuncEngineTest {
 protected:
  DistributionWaveTest() {
    using test::AddSocket;
    TMetaConstructor& mc = *Model.mc;
    TType* line = mc.CreateType("Строка", tkClass, 31);
    Total = Model.Attr("Итог", 15);
    Whole = Model.Attr("База", 15);
    Lines = Model.Attr("Строки", line->IDT, PhysOuterListRef);
    Weight = mc.CreateAttr(line->IDT, "Вес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 15);
    Share = mc.CreateAttr(line->IDT, "Доля", 0, 0, {}, 0, 0, 0, "", PhysSingle, 15);
    Model.Close();
    Line = line;
    Model.Bind(Share, "TInFunc_AnySimpleEqual");
    // Итог --out (распределение)--> Строки ==hop==> Строка.Доля
    TSocket* out = AddSocket(Total, skMain, svOut, {2});
    out->SetOutFunc(FuncManager().CreateByClassName(fmkOutgoing, "TOutFunc_NumDistribution").release());
    TSocket* hop = AddSocket(Lines, skTrpSet, svOut, {});
    TSocket* in = AddSocket(Share, skMain, svIn, {}, fkCalc, 1);
    out->SetA = Lines;
    out->SetS = hop;
    hop->SetA = Share;
    hop->SetS = in;
    // The near value: the account's base; the far one: the line's weight.
    out->GetCtxA = Whole;
    out->GetCtxS = AddSocket(Whole, skMain, svOut, {});
    in->GetCtxA = Weight;
    in->GetCtxS = AddSocket(Weight, skMain, svOut, {});
    TAttr* attr = nullptr;
    while (line->NextAttr(attr)) attr->RebuildSocketOrder();
    Model.Finish();
  }
  void SetUp() override {
    test::FuncEngineTest::SetUp();
    Start(Model);
  }
  // An account with lines of the weights.
  TStructVal& Account(long double whole, const std::vector<long double>& weights) {
    TStructVal& account = New();
    Num(account, Whole, whole);
    Ctx->SetCurObject(TStructVal::CreateByID(account.Addr->GetObjectID()));
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(Lines->IDA), 0, 0);
    for (long double weight : weights) {
      TStructVal& line = New(Line);
      Num(line, Weight, weight);
      LineObjects.push_back(&line);
      Ctx->SetCurObject(TStructVal::CreateByID(account.Addr->GetObjectID()));
      Engine->ListInsertByPath(path, nullptr, 0, line.Addr->GetData(),
                               static_cast<std::uint32_t>(line.Addr->GetDataSize()), 0);
    }
    return account;
  }
  std::vector<std::string> Shares() {
    std::vector<std::string> shares;
    for (TStructVal* line : LineObjects) shares.push_back(Read(*line, Share));
    return shares;
  }

  test::TFuncModel Model;
  TType* Line = nullptr;
  TAttr *Total = nullptr, *Whole = nullptr, *Lines = nullptr, *Weight = nullptr, *Share = nullptr;
  std::vector<TStructVal*> LineObjects;
};

TEST_F(DistributionWaveTest, AWrittenTotalIsSpreadOverTheLinesOfTheAccount) {
  using V = std::vector<std::string>;
  TStructVal& account = Account(3, {1, 1, 1});
  Num(account, Total, 10);
  EXPECT_EQ((V{"3", "4", "3"}), Shares());
  Num(account, Total, -10);
  EXPECT_EQ((V{"-3", "-4", "-3"}), Shares());
  Num(account, Total, 0);
  EXPECT_EQ((V{"0", "0", "0"}), Shares());
  // Another account: its own lines only, by their weights.
  LineObjects.clear();
  TStructVal& other = Account(4, {2, 1, 1});
  Num(other, Total, 9);
  EXPECT_EQ((V{"5", "2", "2"}), Shares());
}

TEST_F(OutDateNumberTest, TheDeclarationsOfTheReaders) {
  const TFuncManager& manager = FuncManager();
  const auto decl = [&](int position) {
    return dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(position));
  };
  struct {
    int Position;
    const char* Caption;
    const char* Hint;
    const char* Short;
    int SourceType, Reverse;
  } const cases[] = {
      {kEqualZero, "Равно ли число нулю?", "Равно ли число нулю?", "=0?", 15, 0},
      {kInc, "+1", "+1", "+1", 15, 1},
      {kDec, "-1", "-1", "-1", 15, 1},
      {kYear, "Номер года", "Номер года", "Номер года", 11, 0},
      {kMonth, "Номер месяца", "Номер месяца", "Номер месяца", 11, 0},
      {kQuarter, "Номер квартала", "Номер квартала", "Номер квартала", 11, 0},
      {kDay, "Номер дня", "Номер дня", "Номер дня", 11, 0},
      {kMonthFirst, "Начало месяца", "Начало месяца", "Начало месяца", 11, 0},
      {kMonthLast, "Конец месяца", "Конец месяца", "Конец месяца", 11, 0},
      {kYearFirst, "Начало года", "Начало года", "Начало года", 11, 0},
      {kYearLast, "Конец года", "Конец года", "Конец года", 11, 0},
      {kHour, "Час", "Час", "Час", 12, 0},
      {kMinute, "Минута", "Минута", "Минута", 12, 0},
      {kSecond, "Секунда", "Секунда", "Секунда", 12, 0},
      {kAfterNoon, "После полудня", "После полудня", "После полудня", 12, 0},
      {kEventDate, "Дата", "Возвращает дату из события", "Дата", 13, 1},
      {kEventTime, "Время", "Возвращает время из события", "Время", 13, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    const TOutFuncDecl* d = decl(c.Position);
    ASSERT_NE(nullptr, d);
    EXPECT_TEXT_EQ(c.Caption, d->Caption);
    EXPECT_TEXT_EQ(c.Hint, d->Hint);
    EXPECT_TEXT_EQ(c.Short, d->ShortCaption);
    EXPECT_EQ(c.SourceType, d->SourceType);
    EXPECT_EQ(168, d->Shapes);
    EXPECT_EQ(c.Reverse, d->ReverseAllowed);
    EXPECT_EQ(0, d->FarParamMode + d->NearParamMode + d->WholeValue);
  }
  EXPECT_EQ(4u, decl(kEqualZero)->Prototype()->GetUsageFlags());
  // The distribution: iterated, over a number, with both bases required.
  const TOutFuncDecl* distribution = decl(kDistribution);
  EXPECT_TEXT_EQ("распределение", distribution->Caption);
  EXPECT_TEXT_EQ("распределение", distribution->Hint);
  EXPECT_TEXT_EQ("распределение", distribution->ShortCaption);
  EXPECT_EQ(15, distribution->SourceType);
  EXPECT_EQ(1, distribution->IterativeMemory);
  EXPECT_EQ(2, distribution->NearParamMode);
  EXPECT_EQ(2, distribution->FarParamMode);
  EXPECT_TEXT_EQ("База распределяемой суммы", distribution->NearParamCaption);
  EXPECT_TEXT_EQ("База итогового значения", distribution->FarParamCaption);

  // Result types at a binding point: numbers, logic values, dates of the attribute's type or of
  // the standard date type, times.
  Model.Finish();
  TDeclaration& d = Model.Decl();
  const auto at = [&](TAttr* attr) { return TFuncPnt(Model.doc, attr, fkCalc, 0); };
  const auto result = [&](int position, TAttr* attr) {
    return dynamic_cast<const TOutgoingFunc*>(decl(position)->Prototype())->GetResultType(at(attr));
  };
  EXPECT_EQ(d.Types->LogicType(), result(kEqualZero, Numbers));
  EXPECT_EQ(d.Types->NumberType(), result(kInc, Numbers));
  EXPECT_EQ(d.Types->NumberType(), result(kQuarter, Dates));
  EXPECT_EQ(Numbers->ValueType(), result(kMonthLast, Numbers));
  EXPECT_EQ(d.Types->NumberType(), result(kHour, Times));
  EXPECT_EQ(d.Types->LogicType(), result(kAfterNoon, Times));
  EXPECT_EQ(d.Types->DateType(), result(kEventDate, Events));
  EXPECT_EQ(d.Types->TimeType(), result(kEventTime, Events));
  EXPECT_EQ(d.Types->NumberType(), result(kDistribution, Numbers));
  const auto* distributor = dynamic_cast<const TOutgoingFunc*>(distribution->Prototype());
  TOutParamInfo info;
  distributor->GetNearParamInfo(at(Numbers), info, false);
  EXPECT_EQ(d.Types->NumericType(), info.Type);
  EXPECT_EQ(168, info.Shapes);
  distributor->GetFarParamInfo(at(Numbers), info);
  EXPECT_EQ(d.Types->NumericType(), info.Type);
  EXPECT_EQ(168, info.Shapes);
}

}  // namespace
}  // namespace kr
