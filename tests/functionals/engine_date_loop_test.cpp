// The date loop through the data engine: a period object rebuilds its list of day objects (the
// reverse list of the days' reference to their period) whenever one of the loop's inputs is
// written, and refuses, with its log line, what it cannot loop over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/engine/om_readers.h"
#include "foundation/cells/cell.h"
#include "functionals/func_engine_fixture.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "storage/service/data_object_base.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr const char* kZeroStep = "TInFunc_DateLoop.Calc_Again: шаг цикла = 0, поэтому функционал не отрабатывает";

class DateLoopTest : public test::FuncEngineTest {
 public:
  void SetUp() override {
    test::FuncEngineTest::SetUp();
    // The model is made with the real functionals installed, so that the constructor binds the
    // upkeep of the system lists and of the relation's reverse list.
    Made = std::make_unique<test::TFuncModel>();
    test::TFuncModel& Model = *Made;
    TMetaConstructor& mc = *Model.mc;
    TType* period = Model.doc;
    Day = mc.CreateType("День", tkClass, 31);
    const auto attr = [&](TType* type, const char* name, int idt, std::int16_t exactness) {
      return mc.CreateAttr(type->IDT, name, 0, exactness, {}, 0, 0, 0, "", PhysSingle, idt);
    };
    First = attr(period, "Начало", 11, 3);
    Last = attr(period, "Конец", 11, 3);
    for (const char* name : {"Шаг лет", "Шаг месяцев", "Шаг дней", "Шаг часов", "Шаг минут",
                             "Шаг секунд"})
      Steps.push_back(attr(period, name, 15, 4));
    ListUID = attr(period, "UID списка", 15, 0);
    Relation = attr(period, "Реляция", 15, 0);
    LoopUID = attr(period, "UID даты", 15, 0);
    LoopElement = attr(period, "Элемент даты", 15, 0);
    Loop = attr(period, "Цикл", 11, 3);
    NotList = attr(period, "Дата", 11, 3);
    Dates = mc.CreateAttr(period->IDT, "Даты", 0, 3, {}, 0, 0, 0, "", PhysInnerList, 11);
    DayDate = attr(Day, "Дата", 11, 3);
    DayNumber = attr(Day, "Номер", 15, 0);
    TAttr* ref = mc.CreateRelationEnd(Day, 0, 0, 0, 0, 1, 0, rkSingle, "Дни", "Период", period);
    Model.Close();
    List = mc.OppositeAttr(Day, ref->IDA);
    ASSERT_NE(nullptr, List);

    Model.Bind(Loop, "TInFunc_DateLoop");
    std::vector<TAttr*> inputs{First, Last};
    inputs.insert(inputs.end(), Steps.begin(), Steps.end());
    for (TAttr* input : {ListUID, Relation, LoopUID, LoopElement}) inputs.push_back(input);
    for (std::size_t n = 0; n < inputs.size(); ++n)
      Model.Feed(inputs[n], Loop, static_cast<std::int32_t>(n + 1));
    Model.Finish();
    Start(Model);
    // Object 1 with the trash that deleted days go to.
    std::unique_ptr<TAtomString> image = TAtomString::CreateStr("образ");
    PCell cell = MakeCell(kDataStateValue, image->GetData(), image->GetDataSize());
    Engine->InitMetaData(cell, static_cast<std::uint32_t>(CellSize(cell)));
    FreeCellAndNil(cell);
    Period = &New();
    Log.Open();
  }

  void Put(TAttr* attr, const char* text) {
    if (!text) return SetAtom(*Period, attr, nullptr);
    std::unique_ptr<TAtomValue> atom = CreateAtomForAttr(attr->ValueType(), 0, nullptr, 0);
    atom->SetText(text);
    SetAtom(*Period, attr, atom.get());
  }
  // Names the list and the days' date attribute by UID, with a step of days.
  void Prepare(const char* days) {
    Num(*Period, ListUID, List->UID);
    Num(*Period, LoopUID, DayDate->UID);
    Put(Steps[2], days);
  }
  // The dates of the days the list holds, in list order ("-" for a day without one).
  std::vector<std::string> Listed() {
    std::vector<std::string> dates;
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Period->Addr);
    std::unique_ptr<TCustomVal> list = fresh->ReadAttr(List->IDA, 0);
    const int count = list ? ListCount(*list) : 0;
    for (int i = 0; i < count; ++i) {
      TListItem item = ListElement(*list, i);
      std::unique_ptr<TStructVal> day =
          TStructVal::CreateByAddr(*static_cast<TAtomDataAddr*>(item.Value.get()));
      std::unique_ptr<TCustomVal> date = day->ReadAttr(DayDate->IDA, 0);
      dates.push_back(date && !date->IsUnset() ? TCustomVal::GetText(date.get()) : "-");
    }
    return dates;
  }
  std::vector<std::string> LogLines() { return Log.Lines("omIncomingTimeFunctionals"); }

  std::unique_ptr<test::TFuncModel> Made;
  test::TTestLog Log;
  TType* Day = nullptr;
  TAttr *First, *Last, *ListUID, *Relation, *LoopUID, *LoopElement, *Loop, *NotList, *Dates;
  TAttr *DayDate, *DayNumber, *List = nullptr;
  std::vector<TAttr*> Steps;
  TStructVal* Period = nullptr;
};

using TDates = std::vector<std::string>;

TEST_F(DateLoopTest, MakesOneDayPerStepUpToTheLastDate) {
  Prepare("1");
  Put(First, "01.01.2006");
  Put(Last, "04.01.2006");
  EXPECT_EQ((TDates{"01.01.2006", "02.01.2006", "03.01.2006"}), Listed());
  // Each write rebuilds the list: the old days go, the new ones come.
  Put(Last, "03.01.2006");
  EXPECT_EQ((TDates{"01.01.2006", "02.01.2006"}), Listed());
  Put(Steps[2], "0,5");
  EXPECT_EQ((TDates{"01.01.2006", "01.01.2006", "02.01.2006", "02.01.2006"}), Listed());
  // The loop writes no value of its own.
  EXPECT_EQ("unset", ReadSet(*Period, Loop));
}

TEST_F(DateLoopTest, StepsByMonthsWithoutALoopAttributeMakeUndatedDays) {
  Num(*Period, ListUID, List->UID);
  Put(Steps[1], "1");
  Put(First, "31.01.2006");
  Put(Last, "01.05.2006");
  EXPECT_EQ((TDates{"-", "-", "-"}), Listed());
}

TEST_F(DateLoopTest, AStepThatDoesNotMoveForwardDeletesAndMakesNothing) {
  struct {
    const char* Step;
    const char* First;
    const char* Last;
    bool Logged;
  } const cases[] = {
      {"0", "01.01.2006", "04.01.2006", true},
      {"-1", "01.01.2006", "04.01.2006", true},
      // First and last the same day: nothing to loop over.
      {"1", "04.01.2006", "04.01.2006", false},
      {"1", "05.01.2006", "04.01.2006", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Step);
    Prepare("1");
    Put(First, "01.01.2006");
    Put(Last, "03.01.2006");
    ASSERT_EQ(2u, Listed().size());
    const std::size_t before = LogLines().size();
    Put(Steps[2], c.Step);
    Put(First, c.First);
    Put(Last, c.Last);
    EXPECT_EQ(TDates{}, Listed());
    const std::vector<std::string> lines = LogLines();
    if (c.Logged) {
      ASSERT_LT(before, lines.size());
      EXPECT_TEXT_EQ(kZeroStep, lines.back());
    } else {
      EXPECT_EQ(before, lines.size());
    }
  }
}

TEST_F(DateLoopTest, NothingChangesWhileTheSessionRunsAgainOrSuppressesCreation) {
  Prepare("1");
  Put(First, "01.01.2006");
  Put(Last, "03.01.2006");
  for (std::uint8_t TSessionContext::*flag :
       {&TSessionContext::Reexecution, &TSessionContext::SuppressCreation}) {
    Ctx.get()->*flag = 1;
    Put(Last, "06.01.2006");
    Ctx.get()->*flag = 0;
    EXPECT_EQ((TDates{"01.01.2006", "02.01.2006"}), Listed());
  }
}

TEST_F(DateLoopTest, RefusesWhatItCannotLoopOver) {
  struct {
    const char* Name;
    TAttr* DateLoopTest::*ListAttr;  // nil: UID 0
    TAttr* DateLoopTest::*LoopAttr;  // nil: UID 0
    const char* Line;
  } const cases[] = {
      {"no list", nullptr, nullptr,
       "TInFunc_DateLoop.Calc_Again: необходим списковый атрибут, функционал не отрабатывает"},
      {"not a list", &DateLoopTest::NotList, nullptr,
       "TInFunc_DateLoop.Calc_Again: необходим списковый атрибут, функционал не отрабатывает"},
      // The days' own date: the period's attribute of that number is no list.
      {"an attribute of the days", &DateLoopTest::DayDate, nullptr,
       "TInFunc_DateLoop.Calc_Again: необходим списковый атрибут, функционал не отрабатывает"},
      {"a list of dates", &DateLoopTest::Dates, nullptr,
       "TInFunc_DateLoop.Calc_Again: ожидался список класса"},
      {"a number to loop", &DateLoopTest::List, &DateLoopTest::DayNumber,
       "TInFunc_DateLoop.Calc_Again: атрибут цикла несоответствующего типа"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Period = &New();
    Num(*Period, ListUID, c.ListAttr ? (this->*c.ListAttr)->UID : 0);
    Num(*Period, LoopUID, c.LoopAttr ? (this->*c.LoopAttr)->UID : 0);
    Put(Steps[2], "1");
    Put(First, "01.01.2006");
    Put(Last, "03.01.2006");
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TEXT_EQ(c.Line, lines.back());
    EXPECT_EQ(TDates{}, Listed());
  }
}

}  // namespace
}  // namespace kr
