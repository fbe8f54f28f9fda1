// The key lookups as the data engine reads them: over date-keyed lists of both storages with keys
// present and missing, by month and by year, the relation lookup over object addresses, the edge
// cases of empty keys and lists, and the declarations.
#include "functionals/outputs/out_key_lookups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "functionals/registry/func_binding.h"
#include "functionals/func_engine_fixture.h"
#include "functionals/outputs/out_equal.h"
#include "metadata/model/decl_attr.h"
#include "storage/base/packed_dates.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Registry positions of the lookups.
enum : int {
  kSmaller = 15,
  kEqualOrSmaller = 16,
  kSmallerLastByNil = 21,
  kEqualOrSmallerLastByNil = 22,
  kEqual = 26,
  kFar = 27,
  kMonthBefore = 41,
  kMonthCurrent = 42,
  kYearBefore = 43,
  kYearCurrent = 44,
};

using test::Shown;

std::unique_ptr<TAtomDate> Date(int year, int month, int day) {
  return TAtomDate::CreateDay(PackedDateToDays(EncodePackedDate(year, month, day)));
}

// A date "dd.mm.yyyy"; an empty text is no key.
std::unique_ptr<TAtomDate> DateOf(std::string_view text) {
  if (text.empty()) return nullptr;
  auto date = std::make_unique<TAtomDate>();
  date->SetText(text);
  return date;
}

class OutKeyLookupsTest : public test::FuncEngineTest {
 protected:
  OutKeyLookupsTest() {
    // Rates by date, kept inside the object and in the list store.
    InnerRates = Model.mc->CreateAttr(Model.doc->IDT, "Курс", 0, 3, {}, 0, 0, 11, "",
                                      PhysInnerList, 15);
    OuterRates = Model.mc->CreateAttr(Model.doc->IDT, "Курс в хранилище", 0, 3, {}, 0, 0, 11, "",
                                      PhysOuterList, 15);
    // Partners by a number, each an object address whose IDE is the relation it came by.
    Partners = Model.mc->CreateAttr(Model.doc->IDT, "Партнёры", 0, 0, {}, 0, 0, 14, "",
                                    PhysOuterListRef, Model.doc->IDT);
    Model.Close();
    Model.Finish();
  }
  void SetUp() override {
    test::FuncEngineTest::SetUp();
    Start(Model);
    Doc = &New();
  }
  // Inserts an element through the data engine's list operation on the document.
  void Insert(TAttr* attr, const TAtomValue& key, const TAtomValue& value) {
    Ctx->SetCurObject(TStructVal::CreateByID(Doc->Addr->GetObjectID()));
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(attr->IDA), 0, 0);
    Engine->ListInsertByPath(path, key.GetData(), static_cast<std::uint32_t>(key.GetDataSize()),
                             value.GetData(), static_cast<std::uint32_t>(value.GetDataSize()), 0);
  }
  void Rates(TAttr* attr) {
    for (auto [date, rate] : std::vector<std::pair<const char*, int>>{
             {"20.01.2024", 200}, {"15.12.2023", 50}, {"03.02.2024", 300}, {"05.01.2024", 100}})
      Insert(attr, *DateOf(date), *TAtomFloat::CreateNum(rate));
  }
  // What the lookup at the position reads from the document's attribute for the key.
  std::string Read(int position, TAttr* attr, const TAtomValue* key) {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Doc->Addr);
    std::unique_ptr<TCustomVal> value = Engine->ReadOutValue(
        *fresh, attr->IDA, const_cast<TAtomValue*>(key), nullptr, position, 0);
    return Shown(value.get());
  }
  // What the lookup at the position gives for a list of number keys made here (nil: absent).
  std::string ReadList(int position, std::unique_ptr<TCustomVal> source, const TAtomValue* key) {
    TOutCalcRecord record;
    record.Attr = InnerRates;
    record.Source = std::move(source);
    record.P4 = const_cast<TAtomValue*>(key);
    return Shown(EngineFunctionalsImpl().Calculate(position, record).get());
  }

  test::TFuncModel Model;
  TAttr* InnerRates = nullptr;
  TAttr* OuterRates = nullptr;
  TAttr* Partners = nullptr;
  TStructVal* Doc = nullptr;
};

// Rates 15.12.2023: 50, 05.01.2024: 100, 20.01.2024: 200, 03.02.2024: 300.
TEST_F(OutKeyLookupsTest, DateKeyedListsOfBothStoragesByKeyMonthAndYear) {
  struct {
    const char* Key;
    const char* Equal;
    const char* EqualOrSmaller;
    const char* Smaller;
    const char* MonthCurrent;  // the last rate before the next month begins
    const char* MonthBefore;   // the last rate before the key's month begins
    const char* YearCurrent;
    const char* YearBefore;
  } const cases[] = {
      {"20.01.2024", "200", "200", "100", "200", "50", "300", "50"},
      {"05.01.2024", "100", "100", "50", "200", "50", "300", "50"},
      // Missing keys: the place of the key decides.
      {"10.01.2024", "nil", "100", "100", "200", "50", "300", "50"},
      {"10.02.2024", "nil", "300", "300", "300", "200", "300", "50"},
      {"01.01.2024", "nil", "50", "50", "200", "50", "300", "50"},
      {"01.12.2023", "nil", "nil", "nil", "50", "nil", "50", "nil"},
      {"01.03.2024", "nil", "300", "300", "300", "300", "300", "50"},
      {"31.12.2023", "nil", "50", "50", "50", "nil", "50", "nil"},
  };
  for (TAttr* attr : {InnerRates, OuterRates}) {
    SCOPED_TRACE(attr->Name);
    Rates(attr);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Key);
      std::unique_ptr<TAtomDate> key = DateOf(c.Key);
      EXPECT_TEXT_EQ(c.Equal, Read(kEqual, attr, key.get()));
      EXPECT_TEXT_EQ(c.EqualOrSmaller, Read(kEqualOrSmaller, attr, key.get()));
      EXPECT_TEXT_EQ(c.EqualOrSmaller, Read(kEqualOrSmallerLastByNil, attr, key.get()));
      EXPECT_TEXT_EQ(c.Smaller, Read(kSmaller, attr, key.get()));
      EXPECT_TEXT_EQ(c.Smaller, Read(kSmallerLastByNil, attr, key.get()));
      EXPECT_TEXT_EQ(c.MonthCurrent, Read(kMonthCurrent, attr, key.get()));
      EXPECT_TEXT_EQ(c.MonthBefore, Read(kMonthBefore, attr, key.get()));
      EXPECT_TEXT_EQ(c.YearCurrent, Read(kYearCurrent, attr, key.get()));
      EXPECT_TEXT_EQ(c.YearBefore, Read(kYearBefore, attr, key.get()));
    }
    // Without a key only the forms that take the last element answer.
    for (int position : {kEqual, kEqualOrSmaller, kSmaller, kMonthCurrent, kMonthBefore,
                         kYearCurrent, kYearBefore, kFar}) {
      SCOPED_TRACE(position);
      EXPECT_TEXT_EQ("nil", Read(position, attr, nullptr));
      EXPECT_TEXT_EQ("nil", Read(position, attr, std::make_unique<TAtomDate>().get()));
    }
    EXPECT_TEXT_EQ("300", Read(kSmallerLastByNil, attr, nullptr));
    EXPECT_TEXT_EQ("300", Read(kEqualOrSmallerLastByNil, attr, std::make_unique<TAtomDate>().get()));
  }
}

// The key's own date does not count for the month and year forms: a rate recorded on the first
// day of the next month is after the month.
TEST_F(OutKeyLookupsTest, ARateOnTheFirstDayOfTheNextPeriodIsNotTheCurrentOne) {
  Insert(InnerRates, *Date(2024, 1, 31), *TAtomFloat::CreateNum(1));
  Insert(InnerRates, *Date(2024, 2, 1), *TAtomFloat::CreateNum(2));
  Insert(InnerRates, *Date(2024, 12, 31), *TAtomFloat::CreateNum(3));
  Insert(InnerRates, *Date(2025, 1, 1), *TAtomFloat::CreateNum(4));
  EXPECT_TEXT_EQ("1", Read(kMonthCurrent, InnerRates, Date(2024, 1, 15).get()));
  EXPECT_TEXT_EQ("2", Read(kMonthBefore, InnerRates, Date(2024, 3, 1).get()));
  EXPECT_TEXT_EQ("1", Read(kMonthBefore, InnerRates, Date(2024, 2, 1).get()));
  // December moves on into the next year.
  EXPECT_TEXT_EQ("3", Read(kMonthCurrent, InnerRates, Date(2024, 12, 5).get()));
  EXPECT_TEXT_EQ("3", Read(kYearCurrent, InnerRates, Date(2024, 6, 1).get()));
  EXPECT_TEXT_EQ("3", Read(kYearBefore, InnerRates, Date(2025, 7, 1).get()));
  EXPECT_TEXT_EQ("4", Read(kYearCurrent, InnerRates, Date(2025, 7, 1).get()));
  EXPECT_TEXT_EQ("nil", Read(kYearBefore, InnerRates, Date(2024, 7, 1).get()));
}

// Partners keyed 1 (two, by relations 1 and 2) and 2 (one, without relation).
TEST_F(OutKeyLookupsTest, TheRelationLookupTakesTheElementOfItsRelation) {
  std::vector<std::unique_ptr<TAtomDataAddr>> partner;
  for (std::uint32_t ide : {2u, 1u, 0u}) {
    TStructVal& other = New();
    partner.push_back(TAtomDataAddr::CopyDataAddr(other.Addr.get()));
    partner.back()->SetIDE(ide);
  }
  Insert(Partners, *TAtomFloat::CreateNum(1), *partner[0]);
  Insert(Partners, *TAtomFloat::CreateNum(1), *partner[1]);
  Insert(Partners, *TAtomFloat::CreateNum(2), *partner[2]);
  std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*Doc->Addr);
  const auto far = [&](long double relation, long double key) {
    TOutFunc_FAR functional;
    functional.AfterConstruction();
    functional.SetParamValue(1, TAtomFloat::CreateNum(relation));
    TOutCalcRecord record;
    record.Object = fresh.get();
    record.Attr = Partners;
    record.Source = Engine->ReadStoredValue(*fresh, *Partners, nullptr, 0);
    std::unique_ptr<TAtomFloat> k = TAtomFloat::CreateNum(key);
    record.P4 = k.get();
    std::unique_ptr<TOutResult> result = functional.Calculate(record);
    return Shown(result && result->ValueRef ? result->ValueRef->Val : nullptr);
  };
  const auto text = [](const TAtomDataAddr& address) { return address.GetText(); };
  EXPECT_TEXT_EQ(text(*partner[1]), far(1, 1));
  EXPECT_TEXT_EQ(text(*partner[0]), far(2, 1));
  // The relation number rounds half to even.
  EXPECT_TEXT_EQ(text(*partner[0]), far(2.5L, 1));
  EXPECT_TEXT_EQ(text(*partner[0]), far(1.5L, 1));
  // Relation 0 takes the first element of the key.
  EXPECT_TEXT_EQ(far(0, 1), Read(kFar, Partners, TAtomFloat::CreateNum(1).get()));
  EXPECT_TEXT_EQ(text(*partner[2]), far(0, 2));
  // No element of the key and relation: an empty address, not nothing.
  EXPECT_TEXT_EQ("unset", far(1, 2));
  EXPECT_TEXT_EQ("unset", far(0, 7));
  EXPECT_TEXT_EQ("unset", Read(kFar, Partners, TAtomFloat::CreateNum(7).get()));
}

TEST_F(OutKeyLookupsTest, TheRelationNumberIsOneNumberParameter) {
  TOutFunc_FAR functional;
  functional.AfterConstruction();
  EXPECT_EQ(1, functional.GetParamCount());
  EXPECT_TEXT_EQ("№ реляции", functional.GetParamCaption(1));
  EXPECT_TEXT_EQ("0 OR 1 OR 2", functional.GetParamDomainText(1));
  EXPECT_TEXT_EQ("0", functional.GetParam(1)->GetText());
  EXPECT_THROW_MSG(functional.GetParam(2), EKRException, "CASE OUT OF RANGE: index");
  EXPECT_THROW_MSG(functional.SetParam(0, TAtomFloat::CreateNum(1)), EKRException,
                   "CASE OUT OF RANGE: index");
  EXPECT_THROW_MSG(functional.GetParamCaption(2), EKRException, "CASE OUT OF RANGE: index");
  EXPECT_THROW(functional.SetParam(1, TAtomString::CreateStr("1")), EKRException);
  EXPECT_EQ(1u, functional.GetUsageFlags());
  // A stored binding keeps the number as its text and reads it back.
  std::unique_ptr<TFuncEx> stored =
      FunctionalFromBinding({"TOutFunc_FAR", {"2"}}, fmkOutgoing, "Док.Партнёры");
  ASSERT_NE(nullptr, stored);
  EXPECT_TEXT_EQ("2", stored->GetParam(1)->GetText());
  EXPECT_EQ((TFuncBinding{"TOutFunc_FAR", {"2"}}), FuncBindingOf(*stored));
  EXPECT_THROW(FunctionalFromBinding({"TOutFunc_FAR", {"два"}}, fmkOutgoing, "Док.Партнёры"),
               plat::Exception);
}

// Over number keys 10: a, 20: b, 20: c, 30: d (in that order) and lists without elements.
TEST_F(OutKeyLookupsTest, TheEdgesOfTheLookups) {
  const auto list = [&](bool filled) {
    std::unique_ptr<TCustomVal> value = CreateValueForAttr(InnerRates->ValueType(), PhysInnerList);
    auto& l = dynamic_cast<TListVal&>(*value);
    l.KeyType = Model.Decl().Types->NumericType();
    if (filled)
      for (auto [key, data] : std::vector<std::pair<int, int>>{{20, 2}, {30, 4}, {10, 1}, {20, 3}})
        l.Insert(TAtomFloat::CreateNum(key).get(), TAtomFloat::CreateNum(data).get());
    return value;
  };
  struct {
    int Position;
    int Key;  // 0: no key
    const char* Seen;
  } const cases[] = {
      // Equal keys: the first of them is found, the one before them is the smaller.
      {kEqual, 20, "2"},
      {kEqualOrSmaller, 20, "2"},
      {kSmaller, 20, "1"},
      {kSmaller, 10, "nil"},
      {kEqualOrSmaller, 25, "3"},
      {kEqual, 25, "nil"},
      {kEqualOrSmaller, 5, "nil"},
      {kSmaller, 99, "4"},
      {kSmallerLastByNil, 0, "4"},
      {kEqualOrSmallerLastByNil, 0, "4"},
      {kSmaller, 0, "nil"},
      {kEqual, 0, "nil"},
      {kFar, 20, "2"},
      {kFar, 0, "nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Position) + " key " + std::to_string(c.Key));
    std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(c.Key);
    EXPECT_TEXT_EQ(c.Seen, ReadList(c.Position, list(true), c.Key ? key.get() : nullptr));
  }
  // An absent or empty list gives nothing, also to the forms that take the last element; the
  // relation lookup makes an empty value when the list is there.
  std::unique_ptr<TAtomFloat> key = TAtomFloat::CreateNum(10);
  for (int position : {kEqual, kEqualOrSmaller, kSmaller, kSmallerLastByNil,
                       kEqualOrSmallerLastByNil, kFar}) {
    SCOPED_TRACE(position);
    EXPECT_TEXT_EQ("nil", ReadList(position, nullptr, key.get()));
    EXPECT_TEXT_EQ(position == kFar ? "unset" : "nil", ReadList(position, list(false), key.get()));
    EXPECT_TEXT_EQ("nil", ReadList(position, list(false), nullptr));
  }
}

TEST_F(OutKeyLookupsTest, TheDeclarationsOfTheLookups) {
  const TFuncManager& manager = FuncManager();
  const auto decl = [&](int position) {
    return dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(position));
  };
  struct {
    int Position;
    const char* Caption;
  } const cases[] = {
      {kSmaller, "значение с меньшим ключом"},
      {kEqualOrSmaller, "значение с равным или меньшим ключом"},
      {kEqual, "значение с равным ключом"},
      {kSmallerLastByNil,
       "значение с равным ключом, при пустом ключе берется последний элемент списка"},
      {kEqualOrSmallerLastByNil,
       "значение с равным или меньшим ключом, при пустом ключе берется последний элемент списка"},
      {kFar, "FAR (значение с равным ключом)"},
      {kMonthBefore, "текущее значение предыдущего месяца"},
      {kMonthCurrent, "текущее значение месяца"},
      {kYearBefore, "текущее значение предыдущего года"},
      {kYearCurrent, "текущее значение года"},
  };
  const auto at = [&](TAttr* attr) { return TFuncPnt(Model.doc, attr, fkCalc, 0); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    const TOutFuncDecl* d = decl(c.Position);
    ASSERT_NE(nullptr, d);
    EXPECT_TEXT_EQ(c.Caption, d->Caption);
    EXPECT_TEXT_EQ(c.Caption, d->Hint);
    EXPECT_TEXT_EQ(c.Caption, d->ShortCaption);
    EXPECT_EQ(1, d->SourceType);
    EXPECT_EQ(156, d->Shapes);
    EXPECT_EQ(1, d->WholeValue);
    EXPECT_EQ(2, d->FarParamMode);
    EXPECT_TEXT_EQ("ключ", d->FarParamCaption);
    EXPECT_EQ(0, d->ReverseAllowed + d->NearParamMode + d->IterativeMemory);
    const auto* out = dynamic_cast<const TOutgoingFunc*>(d->Prototype());
    EXPECT_EQ(InnerRates->ValueType(), out->GetResultType(at(InnerRates)));
    EXPECT_EQ(168, out->GetResultKind(at(InnerRates)));
    TOutParamInfo info;
    out->GetFarParamInfo(at(Partners), info);
    const bool byDate = c.Position >= kMonthBefore && c.Position <= kYearCurrent;
    EXPECT_EQ(byDate ? Model.Decl().Types->DateType() : Partners->KeyType, info.Type);
    EXPECT_EQ(168, info.Shapes);
  }
}

}  // namespace
}  // namespace kr
