// The additive analytics through the data engine: amounts written into keyed lists reach the
// running totals element by element, the additive reader shows the totals as amounts again, and
// a second level of analytics fed through that reader keeps the same totals.
#include "functionals/formulas/additive_analytic.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/actions/transact_errors.h"
#include "functionals/func_engine_fixture.h"
#include "functionals/outputs/out_equal.h"
#include "metadata/model/decl_attr.h"
#include "storage/base/packed_dates.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr int kAdditiveReader = 45;  // registry position of TOutFunc_AdditiveAnalytic

// The day number of a day of March 2024.
std::int32_t March(int day) { return PackedDateToDays(EncodePackedDate(2024, 3, day)); }

// "dd.mm=value" per element of a keyed list of dates, in list order; "" for none.
std::string Elements(TCustomVal* value) {
  auto* list = dynamic_cast<TListVal*>(value);
  std::string text;
  for (int i = 0; list && i < list->Count(); ++i) {
    list->SetPosition(i);
    const TPackedDate date =
        DaysToPackedDate(static_cast<std::int32_t>(list->CurrentKey()->DoAsFloat()));
    text += (text.empty() ? "" : " ") + std::to_string(date.Day) + "=" +
            list->CurrentValue()->GetText();
  }
  return text;
}

//   Док.Приход (date -> number)  --A+------> Остаток (the analytics)
//   Док.Расход (date -> number)  --A+(neg)-^   Остаток --additive reader--> Остаток2
class AdditiveAnalyticTest : public test::FuncEngineTest {
 protected:
  AdditiveAnalyticTest() {
    const auto keyed = [&](const char* name) {
      return Model.mc->CreateAttr(Model.doc->IDT, name, 0, 0, {}, 0, 0, 11, "", PhysOuterList,
                                  15);
    };
    Income = keyed("Приход");
    Expense = keyed("Расход");
    Balance = keyed("Остаток");
    Balance2 = keyed("Остаток2");
    Model.Close();
    Model.Bind(Balance, "TInFunc_AdditiveAnalytic");
    Model.Bind(Balance2, "TInFunc_AdditiveAnalytic");
    Model.Feed(Income, Balance, 1);
    Model.Feed(Expense, Balance, 2);
    TSocket* second = Model.Feed(Balance, Balance2, 1);
    second->GetS->SetOutFunc(
        FuncManager().CreateByClassName(fmkOutgoing, "TOutFunc_AdditiveAnalytic").release());
  }
  // Binds and starts with the exactness of both analytics.
  void StartWith(std::uint16_t exactness) {
    Balance->Exactness = exactness;
    Balance2->Exactness = exactness;
    Model.Finish();
    Start(Model);
    Doc = &New();
    Ctx->SetCurObject(TStructVal::CreateByAddr(*Doc->Addr));
  }
  // An amount arrives at (or, with insert false, leaves) the list at a day of March.
  void Change(TAttr* list, bool insert, int day, long double amount) {
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(list->IDA), 0, 0);
    std::unique_ptr<TAtomDate> key = TAtomDate::CreateDay(March(day));
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(amount);
    const auto keySize = static_cast<std::uint32_t>(key->GetDataSize());
    const auto size = static_cast<std::uint32_t>(value->GetDataSize());
    if (insert)
      Engine->ListInsertByPath(path, key->GetData(), keySize, value->GetData(), size, 0);
    else
      Engine->ListDeleteByPath(path, key->GetData(), keySize, value->GetData(), size, 0);
  }
  std::string Stored(TAttr* attr) {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Doc->Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(attr->IDA, 0);
    return Elements(value.get());
  }
  // The totals as the additive reader shows them.
  std::string Amounts(TAttr* attr) {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Doc->Addr);
    std::unique_ptr<TCustomVal> value =
        Engine->ReadOutValue(*fresh, attr->IDA, nullptr, nullptr, kAdditiveReader, 0);
    EXPECT_NE(nullptr, dynamic_cast<TAdditiveList*>(value.get()));
    return Elements(value.get());
  }

  test::TFuncModel Model;
  TAttr* Income = nullptr;
  TAttr* Expense = nullptr;
  TAttr* Balance = nullptr;
  TAttr* Balance2 = nullptr;
  TStructVal* Doc = nullptr;
};

TEST_F(AdditiveAnalyticTest, TheDeclarationsAreThoseOfTheRegistry) {
  const auto* in = dynamic_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(39));
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(&TInFunc_AdditiveAnalytic::ClassInfo(), in->FuncClass);
  EXPECT_TEXT_EQ("Аддитивная аналитика", in->Caption);
  EXPECT_TEXT_EQ("A+", in->ShortCaption);
  EXPECT_EQ("func_analytic_add", in->IconKey);
  EXPECT_EQ(15, in->FixedType);
  EXPECT_EQ(152, in->Shapes);
  ASSERT_EQ(2, in->Params->Count());
  EXPECT_TEXT_EQ("A+(neg)", in->Params->GetParam(2)->Caption);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(1, in->Params->GetParam(n)->SeveralSources);
    EXPECT_EQ(1, in->Params->GetParam(n)->ListParam);
  }
  const auto* out =
      dynamic_cast<const TOutFuncDecl*>(FuncManager().OutFuncDecls().GetDecl(kAdditiveReader));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(&TOutFunc_AdditiveAnalytic::ClassInfo(), out->FuncClass);
  EXPECT_TEXT_EQ("аддитивная аналитика", out->Caption);
  EXPECT_EQ(15, out->SourceType);
  EXPECT_EQ(156, out->Shapes);
  EXPECT_EQ(1, out->ListTransport);
  EXPECT_EQ(1, out->KeyedResult);
  EXPECT_EQ(0, out->WholeValue);
  EXPECT_EQ(0, out->ReverseAllowed);
}

// The edge cases of the totals: each row is a sequence of amount changes (input, insert or
// delete, day, amount) from an empty list, the totals left and the amounts the reader shows.
TEST_F(AdditiveAnalyticTest, TheTotalsKeepOnlyTheKeysWhereTheBalanceChanges) {
  struct TStep {
    bool Negated;
    bool Insert;
    int Day;
    long double Amount;
  };
  struct {
    const char* Name;
    std::vector<TStep> Steps;
    const char* Totals;
    const char* Amounts;
  } const cases[] = {
      // The 0 at the 2nd stays: it differs from the total before it and is not first.
      {"amounts in any order", {{false, true, 1, 10}, {false, true, 3, 5}, {false, true, 2, -10}},
       "1=10 2=0 3=5", "1=10 2=-10 3=5"},
      {"the only amount of the first key leaves", {{false, true, 1, 10}, {false, false, 1, 10}},
       "", ""},
      {"the first key's amount leaves, the next becomes first",
       {{false, true, 1, 10}, {false, true, 3, 5}, {false, false, 1, 10}}, "3=5", "3=5"},
      // 10.4 rounds to the total before it: the 2nd is not stored.
      {"an amount below the exactness between two keys",
       {{false, true, 1, 10}, {false, true, 3, 5}, {false, true, 2, 0.4L}}, "1=10 3=15",
       "1=10 3=5"},
      {"an amount of 0 on an empty list", {{false, true, 1, 0}}, "", ""},
      {"the negated input lowers every later total",
       {{false, true, 1, 10}, {false, true, 5, 5}, {true, true, 3, 7}}, "1=10 3=3 5=8",
       "1=10 3=-7 5=5"},
      {"a negated amount cancels an amount at the same key",
       {{false, true, 1, 4}, {false, true, 2, 7}, {true, true, 2, 7}}, "1=4", "1=4"},
      // Back to 0 at the first key: the element goes, the later one stays with its total.
      {"the balance returns to 0 and the first key leaves",
       {{false, true, 2, 10}, {false, true, 4, -10}, {false, false, 2, 10}}, "4=-10", "4=-10"},
  };
  StartWith(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from empty lists: the previous case's amounts leave again first.
    for (TAttr* source : {Income, Expense}) {
      std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Doc->Addr);
      std::unique_ptr<TCustomVal> stored = fresh->ReadAttr(source->IDA, 0);
      auto* list = dynamic_cast<TListVal*>(stored.get());
      std::vector<std::pair<int, long double>> left;
      for (int i = 0; list && i < list->Count(); ++i) {
        list->SetPosition(i);
        left.emplace_back(
            DaysToPackedDate(static_cast<std::int32_t>(list->CurrentKey()->DoAsFloat())).Day,
                          list->CurrentValue()->DoAsFloat());
      }
      for (auto [day, amount] : left) Change(source, false, day, amount);
    }
    ASSERT_TEXT_EQ("", Stored(Balance));
    for (const TStep& step : c.Steps)
      Change(step.Negated ? Expense : Income, step.Insert, step.Day, step.Amount);
    EXPECT_TEXT_EQ(c.Totals, Stored(Balance));
    EXPECT_TEXT_EQ(c.Amounts, Amounts(Balance));
    // The second level sees the amounts, so it keeps the same totals.
    EXPECT_TEXT_EQ(c.Totals, Stored(Balance2));
  }
}

TEST_F(AdditiveAnalyticTest, TheTotalsAreRoundedToTheExactness) {
  StartWith(1);
  Change(Income, true, 1, 10);
  Change(Income, true, 2, 5);
  Change(Income, true, 3, 0.5L);
  EXPECT_TEXT_EQ("1=10 2=15 3=15,5", Stored(Balance));
  EXPECT_TEXT_EQ("1=10 2=5 3=0,5", Amounts(Balance));
  // 0.04 is below the exactness: neither its key nor the later totals move. The engine counts
  // the amount once for each level of analytics.
  const std::int32_t counted = Engine->AdditiveCounter.Count();
  Change(Income, true, 2, 0.04L);
  EXPECT_TEXT_EQ("1=10 2=15 3=15,5", Stored(Balance));
  EXPECT_EQ(counted + 2, Engine->AdditiveCounter.Count());
  // 0.05 rounds away from zero at its key and moves every later total by it.
  Change(Income, true, 1, 0.05L);
  EXPECT_TEXT_EQ("1=10,1 2=15,1 3=15,6", Stored(Balance));
}

// Amounts arrive, leave and move between keys in a seeded random order; after each change the
// totals are those computed directly from the amounts, the reader's amounts are the balance's
// changes, the second level agrees, and a full recalculation gives the same totals.
TEST_F(AdditiveAnalyticTest, RandomChangesKeepTheTotalsOfTheAmounts) {
  StartWith(0);
  std::mt19937 random(20240301);
  // The amounts held by each input: (day, amount) pairs.
  std::vector<std::pair<int, int>> held[2];
  const auto expected = [&] {
    std::map<int, long double> byDay;
    for (int input = 0; input < 2; ++input)
      for (auto [day, amount] : held[input]) byDay[day] += input == 0 ? amount : -amount;
    std::string totals, amounts;
    long double total = 0, previous = 0;
    for (auto [day, sum] : byDay) {
      total += sum;
      if (total == previous) continue;
      const auto text = [](long double x) {
        std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateNum(x);
        return atom->GetText();
      };
      totals += (totals.empty() ? "" : " ") + std::to_string(day) + "=" + text(total);
      amounts += (amounts.empty() ? "" : " ") + std::to_string(day) + "=" + text(total - previous);
      previous = total;
    }
    return std::make_pair(totals, amounts);
  };
  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int input = static_cast<int>(random() % 3 == 0);
    TAttr* source = input ? Expense : Income;
    auto& amounts = held[input];
    const int action = amounts.empty() ? 0 : static_cast<int>(random() % 3);
    if (action == 0) {  // arrives
      const int day = 1 + static_cast<int>(random() % 12);
      const int amount = static_cast<int>(random() % 21) - 10;
      Change(source, true, day, amount);
      amounts.emplace_back(day, amount);
    } else {
      const std::size_t at = random() % amounts.size();
      const auto [day, amount] = amounts[at];
      Change(source, false, day, amount);
      amounts.erase(amounts.begin() + static_cast<std::ptrdiff_t>(at));
      if (action == 2) {  // moves to another day
        const int to = 1 + static_cast<int>(random() % 12);
        Change(source, true, to, amount);
        amounts.emplace_back(to, amount);
      }
    }
    const auto [totals, changes] = expected();
    ASSERT_TEXT_EQ(totals, Stored(Balance));
    ASSERT_TEXT_EQ(changes, Amounts(Balance));
    ASSERT_TEXT_EQ(totals, Stored(Balance2));
  }
  const std::string before = Stored(Balance);
  std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Doc->Addr);
  Engine->RecalcAttr(*fresh, *Balance, 0);
  EXPECT_TEXT_EQ(before, Stored(Balance));
}

// An update or event of a phase other than an arrival or a departure is refused; nothing is
// applied.
TEST_F(AdditiveAnalyticTest, UpdatesOfAnotherPhaseAreRefused) {
  StartWith(0);
  auto* analytic = dynamic_cast<TInFunc_AdditiveAnalytic*>(Balance->CalcFunc.get());
  ASSERT_NE(nullptr, analytic);
  const auto run = [&](std::unique_ptr<TInImpulseData> data) {
    std::unique_ptr<TModifyCustom> point = Engine->BeginModify(*Doc, *Balance, false, false, 0);
    TFullIncomingImpulse impulse(Doc, std::move(data), 0, nullptr, 1, nullptr);
    TFullInExec exec(*point, fkCalc, &impulse);
    std::string message = "no error";
    try {
      analytic->Execute(exec, imImpulse);
    } catch (const EKRException& e) {
      message = e.Message;
    }
    Engine->EndModify(point, false, nullptr, nullptr, false);
    return message;
  };
  std::unique_ptr<TCustomVal> amount = TAtomVal::CreateAtom(TAtomFloat::CreateNum(5), nullptr);
  EXPECT_TEXT_EQ("CASE OUT OF RANGE: D.Phase",
                 run(std::make_unique<TURDataIID>(wpSet, true, TValRef::Borrow(nullptr),
                                                  nullptr)));
  auto event = std::make_unique<TUREventIID>();
  event->SetPhase(wpSet);
  EXPECT_TEXT_EQ("CASE OUT OF RANGE: UR.Phase", run(std::move(event)));
  // An amount without a key moves nothing.
  EXPECT_TEXT_EQ("no error", run(std::make_unique<TURDataIID>(
                                 wpReset, true, std::make_unique<TValRef>(amount.get(), false),
                                 nullptr)));
  EXPECT_TEXT_EQ("", Stored(Balance));
}

// A change of the totals (pass marker 0) passes every reader but the additive one; a change of
// the amounts (marker 1) passes the additive reader alone.
TEST(AdditiveAnalyticReaders, ThePassMarkerChoosesTheReader) {
  TOutFunc_AdditiveAnalytic additive;
  TOutFunc_ListEqual list;
  TOutFunc_AtomEqual atom;
  TListModifier modifier;
  for (std::uint8_t marker : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(marker));
    modifier.PassMarker = marker;
    EXPECT_EQ(marker == 1, additive.AcceptsModifier(modifier));
    EXPECT_EQ(marker == 0, list.AcceptsModifier(modifier));
    EXPECT_EQ(marker == 0, atom.AcceptsModifier(modifier));
  }
}

// An update carrying no amount is ignored; any other impulse with data passes.
TEST(AdditiveAnalyticImpulses, AnUpdateWithoutAnAmountIsRefused) {
  const auto update = [](std::unique_ptr<TCustomVal> value) {
    return std::make_unique<TURDataIID>(wpReset, true,
                                        value ? std::make_unique<TValRef>(value.release(), true)
                                              : nullptr,
                                        nullptr);
  };
  const auto number = [](long double x) {
    return TAtomVal::CreateAtom(TAtomFloat::CreateNum(x), nullptr);
  };
  struct {
    const char* Name;
    std::unique_ptr<TInImpulseData> Data;
    bool Accepted;
  } cases[] = {
      {"no data", nullptr, false},
      {"an update without a value", update(nullptr), false},
      {"an update of 0", update(number(0)), false},
      {"an update of an empty amount view", update(std::make_unique<TAdditiveList>()), false},
      {"an update of 5", update(number(5)), true},
      {"an event", std::make_unique<TUREventIID>(), true},
  };
  TInFunc_AdditiveAnalytic analytic;
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIncomingImpulse impulse(1, std::move(c.Data), nullptr);
    EXPECT_EQ(c.Accepted, analytic.AcceptsImpulse(impulse));
  }
}

// The amount view reads the differences of the totals and refuses every write.
TEST_F(AdditiveAnalyticTest, TheAmountViewReadsDifferencesAndRefusesWrites) {
  std::unique_ptr<TCustomVal> made = CreateValueForAttr(Balance->ValueType(), PhysInnerList);
  std::unique_ptr<TListVal> totals(dynamic_cast<TListVal*>(made.release()));
  ASSERT_NE(nullptr, totals);
  totals->KeyType = Balance->KeyType;
  for (auto [day, total] : {std::pair{1, 10.0L}, {2, 15.0L}, {3, 15.5L}}) {
    std::unique_ptr<TAtomDate> key = TAtomDate::CreateDay(March(day));
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(total);
    totals->Insert(key.get(), value.get());
  }
  TAdditiveList view(std::move(totals));
  ASSERT_EQ(3, view.Count());
  EXPECT_EQ(-1, view.Position());
  EXPECT_EQ(nullptr, view.CurrentValue());
  std::vector<long double> amounts;
  for (view.First(); view.Position() < view.Count(); view.Next()) {
    amounts.push_back(view.CurrentValue()->DoAsFloat());
    EXPECT_EQ(view.Position(), view.Totals()->Position());
  }
  EXPECT_EQ((std::vector<long double>{10, 5, 0.5L}), amounts);
  view.Last();
  EXPECT_EQ(0.5L, view.CurrentValue()->DoAsFloat());
  view.SetPosition(3);  // the append position
  EXPECT_EQ(nullptr, view.CurrentValue());

  const auto message = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const ETransactError& e) {
      return e.MessageText();
    } catch (const EKRException& e) {
      return e.Message;
    }
    return "no error";
  };
  std::unique_ptr<TAtomFloat> one = TAtomFloat::CreateNum(1);
  EXPECT_TEXT_EQ("невозможно установить заданную позицию", message([&] { view.SetPosition(4); }));
  EXPECT_TEXT_EQ("невозможно установить заданную позицию", message([&] { view.SetPosition(-2); }));
  EXPECT_TEXT_EQ("недопустимый вызов", message([&] { view.Insert(nullptr, one.get()); }));
  EXPECT_TEXT_EQ("недопустимый вызов", message([&] { view.DeleteCurrent(); }));
  EXPECT_TEXT_EQ("Недопустимый вызов", message([&] { TCustomVal::Clear(&view); }));
  TAdditiveList empty;
  EXPECT_TEXT_EQ("Count = 0", message([&] { empty.First(); }));
  EXPECT_TEXT_EQ("Count = 0", message([&] { empty.Last(); }));
  std::unique_ptr<TCustomVal> plain = CreateValueForAttr(Balance->ValueType(), PhysInnerList);
  EXPECT_TEXT_EQ("недопустимый вызов", message([&] { empty.Assign(*plain, true); }));

  // A deep copy takes its own copy of the totals.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(&view, true);
  auto* copied = dynamic_cast<TAdditiveList*>(copy.get());
  ASSERT_NE(nullptr, copied);
  EXPECT_NE(view.Totals(), copied->Totals());
  copied->SetPosition(1);
  EXPECT_EQ(5, copied->CurrentValue()->DoAsFloat());
}

}  // namespace
}  // namespace kr
