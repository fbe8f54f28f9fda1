// The integral weights read through the data engine from a stored date-keyed list: the weights
// over intervals, between dates and up to a date, and the inverses giving days or a date, each
// against the Part's cases and against a direct day-by-day sum over small random lists.
#include "functionals/outputs/out_integral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "functionals/func_engine_fixture.h"
#include "metadata/model/decl_attr.h"
#include "storage/base/packed_dates.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Registry positions.
enum : int {
  // These positions select the functional in both ReadOutValue and the registry's declaration
  // list. kUntil and kUntilAgain are two positions of one class, so both are read and must give
  // the same answer.
  kByInterval = 81,
  kSecondDate = 82,
  kByDates = 98,
  kUntil = 99,
  kUntilAgain = 100,
  kSecondDate2 = 101,
  kDays = 102,
};

// The day number of a day of March 2024; 0 and below count back into February.
std::int32_t IntegralMarch(int day) {
  // Day 1 is 1 March itself, hence the minus 1: day 0 is 29 February and day 32 is 1 April.
  return PackedDateToDays(EncodePackedDate(2024, 3, 1)) + day - 1;
}

using TSteps = std::vector<std::pair<int, int>>;  // (day of March, value), any order

// A date not given.
constexpr int kNone = -1000;

// Holds one document attribute, Rates, a list of numbers keyed by date. Tests fill it through
// Change and read it through Number or Day, so expectations are written in small day numbers
// instead of dates.
class OutIntegralTest : public test::FuncEngineTest {
 protected:
  OutIntegralTest() {
    // The attribute has to be in the model before Close and Finish, and the engine starts on the
    // finished model.
    Rates = Model.mc->CreateAttr(Model.doc->IDT, "Ставки", 0, 0, {}, 0, 0, 11, "",
                                 PhysOuterList, 15);
    Model.Close();
    Model.Finish();
    Start(Model);
  }
  // A new object whose list holds the steps.
  TStructVal& Holding(const TSteps& steps) {
    TStructVal& doc = New();
    Change(doc, {}, steps);
    return doc;
  }
  // The object's list loses the old steps and takes the new ones.
  void Change(TStructVal& doc, const TSteps& old, const TSteps& steps) {
    // The list operations take only a path, so the object they work on is set here as the
    // session's current one.
    Ctx->SetCurObject(TStructVal::CreateByAddr(*doc.Addr));
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(Rates->IDA), 0, 0);
    // Deletions run before insertions, so a day found in both lists loses its old value before it
    // takes the new one.
    for (const TSteps* part : {&old, &steps}) {
      for (auto [day, value] : *part) {
        std::unique_ptr<TAtomDate> key = TAtomDate::CreateDay(IntegralMarch(day));
        std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateNum(value);
        const auto keySize = static_cast<std::uint32_t>(key->GetDataSize());
        const auto size = static_cast<std::uint32_t>(number->GetDataSize());
        // The pass is told by the address of the list, not by its contents, so old and steps must
        // be two separate objects. A deletion passes key and value together, so old has to list
        // what was really inserted.
        if (part == &old)
          Engine->ListDeleteByPath(path, key->GetData(), keySize, number->GetData(), size, 0);
        else
          Engine->ListInsertByPath(path, key->GetData(), keySize, number->GetData(), size, 0);
      }
    }
  }
  std::unique_ptr<TCustomVal> Read(TStructVal& doc, int position, TAtomValue* far,
                                   TAtomValue* near = nullptr) {
    // The read goes through a new object made from the address, not through the caller's own
    // instance.
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*doc.Addr);
    return Engine->ReadOutValue(*fresh, Rates->IDA, far, near, position, 0);
  }
  // The number read; nullopt for no value.
  std::optional<long double> Number(TStructVal& doc, int position, TAtomValue* far,
                                    TAtomValue* near = nullptr) {
    std::unique_ptr<TCustomVal> value = Read(doc, position, far, near);
    // Both a null result and an unset value count as no value. A test can therefore tell "nothing"
    // from a number, but not these two from each other.
    if (!value || value->IsUnset()) return std::nullopt;
    return ValToFloat(value.get());
  }
  // The date read as a day of IntegralMarch (days after March go on: 32 is 1 April); nullopt for
  // none.
  std::optional<int> Day(TStructVal& doc, int position, TAtomValue* far,
                         TAtomValue* near = nullptr) {
    std::unique_ptr<TCustomVal> value = Read(doc, position, far, near);
    if (!value || value->IsUnset()) return std::nullopt;
    // The type is checked as well as the day, because a plain number would also convert to a day
    // number.
    EXPECT_NE(nullptr, dynamic_cast<TAtomDate*>(AtomOf(value.get())));
    return ValToDayNum(value.get()) - IntegralMarch(0);
  }
  static std::unique_ptr<TAtomDate> Date(int day) {
    return TAtomDate::CreateDay(IntegralMarch(day));
  }
  static std::unique_ptr<TAtomFloat> Num(long double x) { return TAtomFloat::CreateNum(x); }
  // A date interval; kNone leaves that bound unset.
  static std::unique_ptr<TAtomRange> Interval(int from, int to) {
    // A skipped bound stays as CreateOf made it. kNone lies far outside the days used in the
    // tests, so it can't be mistaken for a real bound.
    std::unique_ptr<TAtomRange> range = TAtomRange::CreateOf(&TAtomDate::ClassInfo());
    if (from != kNone) range->Low()->DoSetFloat(IntegralMarch(from));
    if (to != kNone) range->High()->DoSetFloat(IntegralMarch(to));
    return range;
  }

  test::TFuncModel Model;
  TAttr* Rates = nullptr;
};

TEST_F(OutIntegralTest, TheDeclarationsAreThoseOfTheRegistry) {
  struct {
    int Position;
    TClass Class;
    const char* Caption;
    std::uint8_t SourceType;
    std::uint8_t FarMode, NearMode;
    const char* Far;
    const char* Near;
  } const cases[] = {
      {kByInterval, &TOutFunc_IntegralWeightByInterval::ClassInfo(),
       "Интеграл за период (по дням)", 14, 2, 0, "Интервал", ""},
      {kSecondDate, &TOutFunc_IntegralGetSecondDate::ClassInfo(),
       "Вычисление второго предела интеграла от начала функции", 2, 2, 0,
       "Вес от начала аналитики", ""},
      {kByDates, &TOutFunc_IntegralWeightByDates::ClassInfo(),
       "Интеграл между датами (даты в днях)", 14, 2, 2, "Начальная дата", "Конечная дата"},
      {kUntil, &TOutFunc_IntegralWeightUntil::ClassInfo(), "Интеграл до даты (по дням)", 14, 2,
       0, "Дата", ""},
      {kUntilAgain, &TOutFunc_IntegralWeightUntil::ClassInfo(), "Интеграл до даты (по дням)", 14,
       2, 0, "Дата", ""},
      {kSecondDate2, &TOutFunc_IntegralGetSecondDate2::ClassInfo(),
       "Вычисление второго предела интеграла от первого предела", 2, 2, 2, "Значение интеграла",
       "Первый предел"},
      {kDays, &TOutFunc_IntegralGetDays::ClassInfo(),
       "Вычисление дельты по оси Х от первого предела и веса.", 2, 2, 2, "Значение интеграла",
       "Первый предел"},
  };
  // The short caption repeats the caption, and shapes and reverse are the same for all seven
  // positions, so those are checked against constants and not kept in the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    const auto* decl =
        dynamic_cast<const TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(c.Position));
    ASSERT_NE(nullptr, decl);
    EXPECT_EQ(c.Class, decl->FuncClass);
    EXPECT_TEXT_EQ(c.Caption, decl->Caption);
    EXPECT_TEXT_EQ(c.Caption, decl->ShortCaption);
    EXPECT_EQ(c.SourceType, decl->SourceType);
    EXPECT_EQ(152, decl->Shapes);
    EXPECT_EQ(0, decl->ReverseAllowed);
    EXPECT_EQ(c.FarMode, decl->FarParamMode);
    EXPECT_EQ(c.NearMode, decl->NearParamMode);
    EXPECT_TEXT_EQ(c.Far, decl->FarParamCaption);
    EXPECT_TEXT_EQ(c.Near, decl->NearParamCaption);
  }
  EXPECT_TEXT_EQ(
      "Вычисление дельты по оси Х от первого предела и веса.Если первый предел не задан, то "
      "возвращается пустое значение. Только для дат / Вычисление количества дней по заданному "
      "весу.",
      FuncManager().OutFuncDecls().GetDecl(kDays)->Hint);
  // The older stored names read as the classes that replaced them.
  EXPECT_EQ(kByInterval, FuncManager().IndexOfClassName("TOutFunc_WeightByInterval", fmkOutgoing));
  EXPECT_EQ(kSecondDate, FuncManager().IndexOfClassName("TOutFunc_GetDateByWeight", fmkOutgoing));
}

// The steps are inserted latest first on purpose: the weights must follow the order of the keys.
// The function is 2 a day from 1 March and 5 a day from 11 March.
TEST_F(OutIntegralTest, TheWeightsOfTheStepFunction) {
  TStructVal& doc = Holding({{11, 5}, {1, 2}});
  TStructVal& none = Holding({});
  // A missing date is passed as a null parameter here, while byInterval passes a range with one
  // bound unset. Both must give no value.
  const auto byDates = [&](TStructVal& on, int from, int to) {
    std::unique_ptr<TAtomDate> first = from != kNone ? Date(from) : nullptr;
    std::unique_ptr<TAtomDate> second = to != kNone ? Date(to) : nullptr;
    return Number(on, kByDates, first.get(), second.get());
  };
  const auto byInterval = [&](TStructVal& on, int from, int to) {
    std::unique_ptr<TAtomRange> range = Interval(from, to);
    return Number(on, kByInterval, range.get());
  };
  // The end day is not counted. From 6 to 16, days 6 to 10 give 5 * 2 and days 11 to 15 give 5 *
  // 5, in all 35. Days before the first key add nothing, so -10 to 3 counts only days 1 and 2 and
  // gives 4.
  struct {
    const char* Name;
    int From, To;
    std::optional<long double> Weight;
  } const cases[] = {
      {"across the step", 6, 16, 2 * 5 + 5 * 5},
      {"the second key not counted", 1, 11, 20},
      {"reversed dates", 11, 1, std::nullopt},
      {"equal dates", 6, 6, std::nullopt},
      {"before the first key", -10, 1, std::nullopt},
      {"from before the first key", -10, 3, 4},
      {"inside one step", 2, 4, 4},
      {"after the last key", 20, 22, 10},
      {"a missing date", kNone, 5, std::nullopt},
      {"a missing end", 5, kNone, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Weight, byDates(doc, c.From, c.To));
    EXPECT_EQ(c.Weight, byInterval(doc, c.From, c.To));
    EXPECT_EQ(std::nullopt, byDates(none, c.From, c.To));
  }
  EXPECT_EQ(std::nullopt, Number(doc, kByInterval, nullptr));
  std::unique_ptr<TAtomDate> first = Date(1), sixteenth = Date(16);
  // Up to 1 March no day with a value has passed, so there is no weight. Up to 16 March it is 10 *
  // 2 + 5 * 5 = 45.
  EXPECT_EQ(std::nullopt, Number(doc, kUntil, first.get()));
  EXPECT_EQ(45, Number(doc, kUntil, sixteenth.get()));
  EXPECT_EQ(45, Number(doc, kUntilAgain, sixteenth.get()));
  EXPECT_EQ(std::nullopt, Number(doc, kUntil, nullptr));
}

TEST_F(OutIntegralTest, TheDaysAndTheDateAWeightReaches) {
  TStructVal& doc = Holding({{1, 2}, {11, 5}});
  TStructVal& none = Holding({});
  // Weight 25 from day 1 uses 20 in the ten days at 2 and the remaining 5 in one day at 5, so 11
  // days and 12 March. Weight 23.5 leaves 3.5 / 5 = 0.7 of a day, which keeps the date on the
  // 11th; 24 leaves 0.8 and moves it to the 12th.
  struct {
    const char* Name;
    int Start;
    long double Weight;
    std::optional<long double> Days;
    std::optional<int> Date;  // day of March
  } const cases[] = {
      {"through the step", 1, 25, 11, 12},
      {"a fraction below 0.75 stays on its day", 1, 23.5L, 10.7L, 11},
      {"a fraction of 0.75 and more is the next day", 1, 24, 10.8L, 12},
      {"within the first step", 1, 5, 2.5L, 3},
      {"exactly the first step", 1, 20, 10, 11},
      {"a negative weight runs to the last key", 1, -5, 10, 11},
      {"a weight of 0", 1, 0, std::nullopt, std::nullopt},
      // A start between keys counts from the key of the element in effect there.
      {"a start between keys", 5, 25, 11, 12},
      {"a start after the last key", 20, 25, 5, 16},
      {"a start before the first key", -3, 25, 11, 12},
      {"no start", kNone, 25, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TAtomFloat> weight = Num(c.Weight);
    std::unique_ptr<TAtomDate> start = c.Start != kNone ? Date(c.Start) : nullptr;
    const std::optional<long double> days = Number(doc, kDays, weight.get(), start.get());
    // This is fatal on a mismatch, since the comparison below dereferences both optionals.
    ASSERT_EQ(c.Days.has_value(), days.has_value());
    if (days) {
      EXPECT_NEAR(static_cast<double>(*c.Days), static_cast<double>(*days), 1e-9);
    }
    EXPECT_EQ(c.Date, Day(doc, kSecondDate2, weight.get(), start.get()));
    EXPECT_EQ(std::nullopt, Number(none, kDays, weight.get(), start.get()));
    EXPECT_EQ(std::nullopt, Day(none, kSecondDate2, weight.get(), start.get()));
  }
  // From the first key whatever the start.
  std::unique_ptr<TAtomFloat> weight = Num(25);
  // Only the weight is passed: counting starts at the key of 1 March, and 11 days lead to the
  // 12th.
  EXPECT_EQ(12, Day(doc, kSecondDate, weight.get()));
  EXPECT_EQ(std::nullopt, Day(doc, kSecondDate, nullptr));
  EXPECT_EQ(std::nullopt, Day(none, kSecondDate, weight.get()));
  // A date beyond the calendar gives none.
  std::unique_ptr<TAtomFloat> huge = Num(1e12L);
  // At 5 a day this weight needs about 2 * 10^11 days.
  EXPECT_EQ(std::nullopt, Day(doc, kSecondDate, huge.get()));
}

// Direct models over the steps, day by day.
struct TStepFunction {
  // ValueOn and InEffect keep the last match, so they rely on the ascending order. InEffect and
  // Days also need at least one step.
  std::vector<std::pair<int, int>> Steps;  // ascending days, unique

  // The value in effect on the day: 0 before the first key.
  int ValueOn(int day) const {
    // Later matches overwrite earlier ones, which leaves the value of the latest key not after the
    // day.
    int value = 0;
    for (auto [key, v] : Steps)
      if (key <= day) value = v;
    return value;
  }
  // Sums from inclusive to to exclusive, as the functionals do; with from at or after to the sum
  // is 0.
  long double Weight(int from, int to) const {
    long double sum = 0;
    for (int day = from; day < to; ++day) sum += ValueOn(day);
    return sum;
  }
  // The index of the element in effect at the day, the first one before every key.
  std::size_t InEffect(int day) const {
    // Starting at index 0 makes a day before every key fall on the first element, where ValueOn
    // would give 0.
    std::size_t e = 0;
    for (std::size_t i = 0; i < Steps.size(); ++i)
      if (Steps[i].first <= day) e = i;
    return e;
  }
  // Days from the start element's key until the weight is reached; the last value holds on.
  long double Days(long double weight, int start) const {
    // Counting begins at the element's key, not at the start day: with keys 1 and 11, a start on
    // day 5 counts from day 1.
    const int from = Steps[InEffect(start)].first;
    const int last = Steps.back().first;
    // The sign is fixed from the whole weight, as it decides which way the remainder must cross
    // zero.
    const bool positive = weight > 0;
    long double rest = weight, days = 0;
    // Adds the part of a day still needed, but only if the value is not zero and has the sign of
    // the remainder. Otherwise the weight can't be reached and the whole days so far are the
    // answer, as with weight -5 over positive values.
    const auto fraction = [&](long double v) {
      if (std::fabs(v) > 1e-10L && (rest > 0) == (v > 0)) days += rest / v;
      return days;
    };
    for (int day = from; day < last; ++day) {
      if (std::fabs(rest) <= 1e-10L) return days;
      const long double v = ValueOn(day);
      // The day is split when its full value would carry the remainder past zero. Weight 5 at 2 a
      // day leaves 1 after two days, and 1 - 2 is below 0, so the result is 2 + 1 / 2 = 2.5. A
      // value of the opposite sign makes the remainder grow and the walk goes on.
      if (positive ? rest - v < 0 : rest - v > 0) return fraction(v);
      rest -= v;
      days += 1;
    }
    // From the last key on the value no longer changes, so one division replaces the daily walk.
    if (std::fabs(rest) <= 1e-10L) return days;
    return fraction(Steps.back().second);
  }
};

TEST_F(OutIntegralTest, RandomListsAgreeWithADayByDaySum) {
  // The fixed seed, with plain remainders in place of library distributions, gives the same lists
  // and queries on every run.
  std::mt19937 random(1103);
  // One object whose list is changed for each round.
  TStructVal& doc = Holding({});
  // What the stored list contains now, so that the next round can delete exactly that.
  TSteps held;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("list " + std::to_string(round));
    TStepFunction f;
    const int count = 1 + static_cast<int>(random() % 4);
    std::vector<int> days;
    // Draws days from 1 to 25 until there are enough different ones, since the model needs unique
    // keys.
    while (static_cast<int>(days.size()) < count) {
      const int day = 1 + static_cast<int>(random() % 25);
      if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
    }
    std::sort(days.begin(), days.end());
    // Values run from -3 to 5, so zero and negative steps occur too and weights can cancel out.
    for (int day : days) f.Steps.emplace_back(day, static_cast<int>(random() % 9) - 3);
    Change(doc, held, f.Steps);
    held = f.Steps;
    for (int query = 0; query < 12; ++query) {
      // Days from -5 to 29 reach before the first possible key and after the last, and from may be
      // later than to.
      const int from = static_cast<int>(random() % 35) - 5;
      const int to = static_cast<int>(random() % 35) - 5;
      SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
      std::unique_ptr<TAtomDate> first = Date(from), second = Date(to);
      const long double weight = from < to ? f.Weight(from, to) : 0;
      // A weight of 0 is read as no value, also when positive and negative days cancel. The sums
      // are whole numbers, so exact comparison is enough.
      const std::optional<long double> expected =
          weight == 0 ? std::nullopt : std::optional<long double>(weight);
      EXPECT_EQ(expected, Number(doc, kByDates, first.get(), second.get()));
      std::unique_ptr<TAtomRange> range = Interval(from, to);
      EXPECT_EQ(expected, Number(doc, kByInterval, range.get()));
      // Up to a date: from long before the first key.
      const long double until = f.Weight(-40, to);
      EXPECT_EQ(until == 0 ? std::nullopt : std::optional<long double>(until),
                Number(doc, kUntil, second.get()));

      // Whole weights from -20 to 40, zero included.
      const long double target = static_cast<int>(random() % 61) - 20;
      std::unique_ptr<TAtomFloat> w = Num(target);
      const long double reach = target == 0 ? 0 : f.Days(target, from);
      const std::optional<long double> read = Number(doc, kDays, w.get(), first.get());
      // A reach of 0 days is read as no value, also for a nonzero weight. That happens when
      // counting starts at the last key and its value is zero or of the opposite sign.
      ASSERT_EQ(reach != 0, read.has_value()) << static_cast<double>(target);
      if (read) {
        // Parts of a day such as 1 / 3 are not exact, hence the tolerance.
        EXPECT_NEAR(static_cast<double>(reach), static_cast<double>(*read), 1e-9);
      }
      // The dates: from the element in effect at the start, and from the first key.
      const auto dateFrom = [&](int key, long double days) {
        // Taking off 0.24 before rounding moves the date on only from about three quarters of a
        // day: 10.7 becomes 10.46 and gives 10, 10.8 becomes 10.56 and gives 11. With 0 days the
        // date is the key itself, although the days form then gives no value.
        const long double date = key + std::nearbyint(days - 0.24L);
        return target == 0 || IntegralMarch(0) + date <= 0 ? std::nullopt
                                                   : std::optional<int>(static_cast<int>(date));
      };
      EXPECT_EQ(dateFrom(f.Steps[f.InEffect(from)].first, reach),
                Day(doc, kSecondDate2, w.get(), first.get()));
      const int firstKey = f.Steps.front().first;
      // The days are counted again from the first key, because reach was counted from the element
      // in effect at the random start.
      EXPECT_EQ(dateFrom(firstKey, target == 0 ? 0 : f.Days(target, firstKey)),
                Day(doc, kSecondDate, w.get()));
    }
  }
}

}  // namespace
}  // namespace kr
